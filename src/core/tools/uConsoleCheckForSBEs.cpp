// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "tools/uConsoleCheckForSBEs.h"

#include "files/uAudioFilesList.h"
#include "misc/uMiscMessages.h"
#include "tools/uFileCheck.h"
#include "tools/uShntool.h"
#include "tools/uStrShntool.h"
#include "tools/uToolFolder.h"
#include "tools/uToolRunner.h"

#include <QStringList>

namespace {

// Runs shntool's information mode on one audio file and turns the text it prints into a status
// text and colour in the file's record. CheckFileForSBEs turns away cancelled files and files that
// fail the type check, then lends the record to the console object. ExecConApp tests its
// preconditions, runs the tool and hands the captured text to AnalyseConOut, which is static and
// judges that text alone. The record must stay alive until ExecConApp returns.
const QString s_StatusNoOutput =
    QStringLiteral("file is truncated and/or corrupt (failed to read/decode audio data)");
const QString s_StatusUnexpectedOutput = QStringLiteral("internal error (unexpected 'shntool' output)");

// A line ends at a line feed; carriage returns and the other control
// characters except the tab are dropped, and text after the last line feed
// is ignored. Through a pipe the tools here end their lines with a bare line
// feed, so it counts as a line end whether a carriage return came before it
// or not.
QStringList SplitConOut(const QString &AText)
{
    QStringList lines;
    QString line;
    for (const QChar ch : AText) {
        if (ch == u'\n') {
            // Blank lines stay in the list as empty entries: "a\r\n\nb" gives "a" and "", and "b"
            // is dropped because no line feed follows it.
            lines << line.trimmed();
            line.clear();
        } else if (ch.unicode() >= 32 || ch == u'\t') {
            line += ch;
        }
    }
    return lines;
}

// The word that ends just before the line's last blank.
QString WordBeforeLastBlank(const QString &ALine)
{
    const qsizetype lastBlank = ALine.lastIndexOf(u' ');
    if (lastBlank < 0)
        return {};
    // For "x = 1234 bytes" the last blank is at 8 and the one before at 3, so four characters from
    // index 4 give "1234". A blank at index 0 needs the guard: a search from -1 would start at the
    // end of the line and find the same blank again.
    const qsizetype previousBlank = lastBlank > 0 ? ALine.lastIndexOf(u' ', lastBlank - 1) : -1;
    return ALine.mid(previousBlank + 1, lastBlank - previousBlank - 1);
}

bool StartsWith(const QString &ALine, QStringView AText)
{
    return ALine.startsWith(AText, Qt::CaseInsensitive);
}

bool EndsWith(const QString &ALine, QStringView AText)
{
    return ALine.endsWith(AText, Qt::CaseInsensitive);
}

} // namespace

// The default folder is looked up once, here. It may still come back empty, which ExecConApp
// reports before any tool runs.
TConsoleCheckForSBEs::TConsoleCheckForSBEs(QString AToolFolder)
    : FDirThirdPartyStuff(AToolFolder.isEmpty() ? GetDirThirdPartyStuff() : std::move(AToolFolder))
{
}

void TConsoleCheckForSBEs::ExecConApp()
{
    // The owner is required as well as the record, so SetHandleOwner has to come before the first
    // run.
    if (FFileRecord == nullptr || FFileRecord->PathFileName.isEmpty() || FHandleOwner == nullptr) {
        DebugErrorMessageBox(FHandleOwner, s_MsgParameterNotInitialized, QStringLiteral("ExecConApp"));
        if (FFileRecord != nullptr) {
            FFileRecord->StatusMessage = s_StatusInternalError;
            FFileRecord->TextColor = CL_Error;
        }
        return;
    }
    // Linux tools take any path as it is: no short form is needed.
    FPathFileName = FFileRecord->PathFileName;
    // One object can serve many files. Clearing here keeps OutputString from returning the
    // previous file's text when a check below returns before the tool runs.
    FOutputString.clear();
    FFileRecord->StatusMessage.clear();

    auto setStatus = [this](const QString &AText) {
        FFileRecord->StatusMessage = AText;
        FFileRecord->TextColor = CL_Error;
    };
    if (FDirThirdPartyStuff.isEmpty()) {
        setStatus(s_StatusToolFolderMissing);
        return;
    }
    // Debian's shntool swallows a missing decoder's error, so the helper is
    // looked for before shntool runs.
    if (const QString helper = MissingShntoolHelper(FPathFileName, FFormatIsDeprecated, FDirThirdPartyStuff);
        !helper.isEmpty()) {
        setStatus(HelperProgramMissingStatus(helper));
        return;
    }

    TToolRunOptions options;
    options.Mode = tcmOnePipe;
    options.Argv = QStringList{FDirThirdPartyStuff + s_ToolShntool} +
                   ShntoolArgsInfoFile(FPathFileName, FFormatIsDeprecated);
    options.ToolFolder = FDirThirdPartyStuff;
    // AnalyseConOut compares English phrases, so the tool must not translate its messages.
    options.Environment = {QStringLiteral("LC_ALL=C")};
    options.Owner = FHandleOwner;
    options.Cancel = FCancel;
    TToolRunner runner(std::move(options));
    const TToolRunResult result = runner.Run();
    // Stored before the outcome is tested, so OutputString also has the text of a cancelled or
    // failed run.
    FOutputString = result.Text;
    if (result.Cancelled) {
        FFileRecord->StatusMessage = s_StatusCancelled;
        FFileRecord->TextColor = CL_Cancelled;
        return;
    }
    if (!result.Status.isEmpty()) {
        setStatus(result.Status);
        return;
    }
    const TToolStatus status = AnalyseConOut(FOutputString, FHandleOwner);
    // With an empty verdict the message stays empty, as cleared above.
    if (!status.Text.isEmpty()) {
        FFileRecord->StatusMessage = status.Text;
        FFileRecord->TextColor = status.Color;
    }
}

TToolStatus TConsoleCheckForSBEs::AnalyseConOut(const QString &AOutputString, QObject *AHandleOwner)
{
    const QStringList lines = SplitConOut(AOutputString);
    if (lines.isEmpty())
        return {s_StatusNoOutput, CL_Error};
    const QString &first = lines.first();
    // A first line with this prefix is a message from shntool itself instead of file information.
    // A known message gets its fixed status text, any other is shown in shntool's own words; both
    // take the error colour.
    if (StartsWith(first, u"shntool [info]:")) {
        const TToolStatus status = uStrShntool::GetStatus(first);
        if (status.Text != s_StatusUnrecognised)
            return {status.Text, CL_Error};
        return {uStrShntool::ExtractShntoolMessage(first), CL_Error};
    }

    TCutOnSectorBoundary state = cosUnknown;
    QString misalignment;
    // Starts at 1 because the first line was judged above.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString &line = lines[i];
        if (StartsWith(line, u"Cut on sector boundary:")) {
            if (EndsWith(line, u"yes")) {
                state = cosYes;
            } else if (EndsWith(line, u"no")) {
                state = cosNo;
                // The byte count stands on the line after this one: a line ending in "1234 bytes"
                // yields "1234". If no line follows, the count is left empty.
                misalignment = i + 1 < lines.size() ? WordBeforeLastBlank(lines[i + 1]) : QString();
            } else if (EndsWith(line, u"n/a")) {
                state = cosNA;
            } else {
                DebugErrorMessageBox(AHandleOwner, QStringLiteral("Unexpected 'shntool' output"),
                                     QStringLiteral("AnalyseConOut"));
                return {s_StatusUnexpectedOutput, CL_Error};
            }
        } else if (StartsWith(line, u"File probably truncated:")) {
            // This line settles the verdict, so only a boundary line read earlier counts. Any
            // ending but "unknown" or "no" means possible truncation and outranks the sector
            // boundary result.
            if (!EndsWith(line, u"unknown") && !EndsWith(line, u"no"))
                return {s_StatusPossiblyTruncated, CL_Error};
            switch (state) {
            case cosNo:
                return {FormatStatusText(s_StatusSectorBoundaryNotCut, {misalignment}), CL_Failed};
            case cosNA:
                return {s_StatusNotCDQuality, CL_Error};
            case cosUnknown:
            case cosYes:
                return {s_StatusSectorBoundaryCut, CL_Passed};
            }
        }
    }
    return {};
}

void CheckFileForSBEs(TConsoleCheckForSBEs &AConsole, TAudioFile &AFile, QObject *AOwner, bool ACancelled)
{
    if (ACancelled) {
        AFile.StatusMessage = s_StatusTerminated;
        AFile.TextColor = CL_Cancelled;
        return;
    }
    bool wavPackPreV4 = false;
    const TErrorFileCheck check = CheckFileType(AFile.PathFileName, AOwner, wavPackPreV4);
    if (check != efcSuccess) {
        // The enum value is the index into the message table, so the two must keep the same order.
        AFile.StatusMessage = arrs_ErrMsgFileCheck[check];
        AFile.TextColor = CL_Error;
        return;
    }
    // AOwner serves only the file check; the console uses the owner it was given through
    // SetHandleOwner.
    AConsole.SetFileRecord(&AFile);
    AConsole.SetFormatIsDeprecated(wavPackPreV4);
    AConsole.ExecConApp();
    // The console outlives this call, so it must not keep a pointer to a record the caller may
    // free. A later ExecConApp without a new record stops at its first check.
    AConsole.SetFileRecord(nullptr);
}
