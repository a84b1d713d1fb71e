// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "tools/uConsoleTaskWorker.h"

#include "misc/uMiscMessages.h"
#include "misc/uPostedMessage.h"
#include "tools/uToolFolder.h"
#include "tools/uToolRunner.h"

#include <QFileInfo>

// Takes one file through a task's console tools and reports to the window by posted messages, on
// its own thread after Start or on the caller's when Execute is called directly. Execute checks
// the path and tool folder, calls the derived class's Run, then posts the verdict and the done
// message. RunTool gives Run either a failure status or the tool's rows.
TConsoleTaskWorker::TConsoleTaskWorker(TSetup ASetup)
    : FSetup(std::move(ASetup)), FPathFileName(FSetup.PathFileName), FDirThirdPartyStuff(FSetup.ToolFolder)
{
}

TConsoleTaskWorker::~TConsoleTaskWorker()
{
    // Destroying a std::thread that is still joinable ends the program. Without a Start there is
    // nothing to join.
    if (FThread.joinable())
        FThread.join();
}

void TConsoleTaskWorker::Start()
{
    // Call this once per object, since assigning to a joinable thread also ends the program. Set
    // the file index first, because Execute reads it on the new thread.
    FThread = std::thread([this] { Execute(); });
}

QString TConsoleTaskWorker::FileName() const
{
    return QFileInfo(FPathFileName).fileName();
}

void TConsoleTaskWorker::LogStatus(const QString &AText, TColor AColor)
{
    // The first file (index 0) is sent as 1 here and as -1 with the verdict; without the added
    // one, zero could not carry a sign.
    PostMessage(FSetup.Window, WM_LOGSTATUS, AColor, FileLParam(), std::make_unique<TTextPayload>(AText));
}

void TConsoleTaskWorker::Progress(bool AOn)
{
    if (FSetup.ProgressMessage != 0)
        PostMessage(FSetup.Window, FSetup.ProgressMessage, AOn ? 1 : 0, FileLParam());
}

void TConsoleTaskWorker::Execute()
{
    if (FPathFileName.isEmpty()) {
        DebugErrorMessageBox(FSetup.Window, s_MsgParameterNotInitialized, QStringLiteral("Execute"));
        FVerdict = {s_StatusInternalError, FSetup.ErrorColor};
    } else {
        if (FDirThirdPartyStuff.isEmpty())
            FDirThirdPartyStuff = GetDirThirdPartyStuff();
        FVerdict =
            FDirThirdPartyStuff.isEmpty() ? TToolStatus{s_StatusToolFolderMissing, FSetup.ErrorColor} : Run();
    }
    // Sent on every path, even if no dots were started, so they are off before the verdict
    // arrives.
    Progress(false);
    // The verdict names its file negated: a file checked beside others keeps
    // it back until the files before it are done.
    PostMessage(FSetup.Window, WM_LOGSTATUS, FVerdict.Color, -FileLParam(),
                std::make_unique<TTextPayload>(FVerdict.Text));
    // Posted last, so the verdict is already queued when the window learns that the run is over.
    PostMessage(FSetup.Window, FSetup.DoneMessage, 0, FileLParam(), DonePayload());
}

std::optional<TToolStatus> TConsoleTaskWorker::RunTool(const QString &ATool, const QStringList &AArguments,
                                                       const QString &AStartStatus, TColor AStartColor,
                                                       const TRowRule &ARule, QStringList &ARows,
                                                       bool AProgressDots, const QStringList &AOtherNames)
{
    TToolRunOptions options;
    options.Mode = tcmConsole;
    options.Argv = QStringList{FDirThirdPartyStuff + ATool} + AArguments;
    options.ToolFolder = FDirThirdPartyStuff;
    options.Environment = {QStringLiteral("LC_ALL=C")};
    options.Cancel = FSetup.Cancel;
    options.Owner = FSetup.Window;
    options.OnStarted = [this, AStartStatus, AStartColor, AProgressDots] {
        LogStatus(AStartStatus, AStartColor);
        if (AProgressDots)
            Progress(true);
    };
    options.RowRule = ARule;
    TToolRunner runner(std::move(options));
    TToolRunResult result = runner.Run();
    // Comes before the outcome tests so that no early return leaves the dots running.
    if (AProgressDots)
        Progress(false);
    // The order ranks the outcomes: a cancelled run counts as cancelled whatever else is set, and
    // a crash takes CrashColor instead of ErrorColor.
    if (result.Cancelled)
        return TToolStatus{s_StatusCancelled, CL_Cancelled};
    if (result.Crashed)
        return TToolStatus{s_StatusCrashed, FSetup.CrashColor};
    if (!result.Status.isEmpty())
        return TToolStatus{result.Status, FSetup.ErrorColor};
    // Replaces what ARows held; after a failure the caller's rows are left as they were.
    ARows = TrimmedOutputLines(result.Rows, QStringList{FPathFileName, FileName()} + AOtherNames);
    return std::nullopt;
}
