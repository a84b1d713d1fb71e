// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uPageCheckForSBEs.h"

#include "misc/uMiscMessages.h"
#include "misc/uPostedMessage.h"
#include "tools/uConsoleCheckForSBEs.h"
#include "tools/uFileCheck.h"
#include "tools/uToolFolder.h"
#include "uPageFixSBEs.h"
#include "uPageHost.h"

#include <QBoxLayout>
#include <QPushButton>
#include <QTreeView>

namespace {

// Checks audio files for sector boundary errors and can hand a fully checked list on to the page
// that fixes them. FilesAtOnce decides how a run works and must come before StartWorker: files are
// checked either in the GUI thread with the one console that SetUpTask made, or on worker threads
// that each make their own. Both ways leave the verdict as a text colour in the file's record,
// which UpdateGUI sorts into FProcessed and FResults. CanFixSBEs reads these counts to enable the
// fix button.
enum TSBEClass { sbePassed = 0, sbeFailed = 1, sbeErrors = 2 };

// The page's per-file step on a thread of its own: the verdict goes into a
// copy of the file's record and comes back as the file's final status.
class TThreadCheckForSBEs final : public TConsoleTaskWorker {
public:
    TThreadCheckForSBEs(TSetup ASetup, TAudioFile AFile)
        : TConsoleTaskWorker(std::move(ASetup)), FFile(std::move(AFile))
    {
    }

private:
    TToolStatus Run() override
    {
        // The console is local to this run, so workers running side by side share none. It gets
        // the cancel flag itself, which is why the check below is passed false where the GUI
        // thread path passes the current cancel state.
        TConsoleCheckForSBEs console(FDirThirdPartyStuff);
        console.SetHandleOwner(FSetup.Window);
        console.SetCancel(FSetup.Cancel);
        CheckFileForSBEs(console, FFile, FSetup.Window, false);
        return {FFile.StatusMessage, FFile.TextColor};
    }

    TAudioFile FFile;
};

} // namespace

TPageCheckForSBEs::TPageCheckForSBEs(IPageHost &AMain) : TListPage(AMain, PageDescription(trCheckForSBEs))
{
    btnPassListInitFixSBEs = new QPushButton(QStringLiteral("Fix SBEs..."), this);
    btnPassListInitFixSBEs->setObjectName(QStringLiteral("btnPassListInitFixSBEs"));
    AddToButtonRow(btnPassListInitFixSBEs);
    connect(btnPassListInitFixSBEs, &QPushButton::clicked, this, [this] { btnPassListInitFixSBEsClick(); });
    AddSaveButton();
}

TPageCheckForSBEs::~TPageCheckForSBEs() = default;

void TPageCheckForSBEs::btnPassListInitFixSBEsClick()
{
    // The conditions are tested again on the click, so a list that is not ready or a running task
    // stops the hand-over whatever the button shows.
    if (!CanFixSBEs() || Main().TaskRunning() != trNone)
        return;
    auto *fix = dynamic_cast<TPageFixSBEs *>(Main().Page(trFixSBEs));
    // The cast gives null when there is no such page or when another kind of page is installed in
    // its place.
    if (fix == nullptr) {
        DebugErrorMessageBox(Main().Window(), s_InvalidParameter,
                             QStringLiteral("btnPassListInitFixSBEsClick"));
        return;
    }
    QList<TAudioFile> tracks;
    QList<bool> failed;
    // The tracks are copied before the page is switched. The flags run parallel to them: three
    // tracks of which the second failed give false, true, false.
    for (int i = 0; i < FFiles.Count(); ++i) {
        tracks << FFiles[i];
        failed << (FFiles[i].TextColor == CL_Failed);
    }
    Main().SwitchPage(trFixSBEs, false);
    fix->TakeCheckedSet(tracks, failed);
}

bool TPageCheckForSBEs::CanFixSBEs() const
{
    // Every file must have a verdict, none may have ended in an error and at least one must have
    // failed. With 10 files, 9 processed is not enough; 10 processed with 1 failed and no errors
    // is.
    return !FFiles.IsEmpty() && FProcessed.Count() == FFiles.Count() && ResultCount(sbeErrors) == 0 &&
           ResultCount(sbeFailed) > 0;
}

void TPageCheckForSBEs::SetObjStatePage(bool AState)
{
    TListPage::SetObjStatePage(AState);
    btnPassListInitFixSBEs->setVisible(FView == 0);
    btnPassListInitFixSBEs->setEnabled(AState && CanFixSBEs());
}

bool TPageCheckForSBEs::AreThirdPartyToolsAvailable()
{
    return IsThirdPartyStuffAvailable(Main().Window(), trCheckForSBEs);
}

bool TPageCheckForSBEs::SetUpTask()
{
    FConsoleCheckForSBEs = std::make_unique<TConsoleCheckForSBEs>();
    FConsoleCheckForSBEs->SetHandleOwner(Main().Window());
    return true;
}

void TPageCheckForSBEs::CleanUpTask()
{
    FConsoleCheckForSBEs.reset();
    TListPage::CleanUpTask();
}

int TPageCheckForSBEs::FilesAtOnce()
{
    const int filesAtOnce = TListPage::FilesAtOnce();
    // Remembered for StartWorker, so both agree on the number: 1 means the GUI thread, 2 or more
    // means workers.
    FOnWorkers = filesAtOnce > 1;
    return filesAtOnce;
}

void TPageCheckForSBEs::StartWorker(int AIndex, const QVariant &)
{
    if (FOnWorkers) {
        StartFileWorker(AIndex, [this, AIndex](const QString &APath, TToolStatus &) {
            TConsoleTaskWorker::TSetup setup;
            setup.Window = Main().Window();
            setup.Cancel = FProtocol.CancelFlag();
            setup.PathFileName = APath;
            setup.DoneMessage = FSetup.Task().Messages.Done;
            return std::make_unique<TThreadCheckForSBEs>(std::move(setup), FFiles[AIndex]);
        });
        return;
    }
    if (FConsoleCheckForSBEs)
        CheckFileForSBEs(*FConsoleCheckForSBEs, FFiles[AIndex], Main().Window(), FProtocol.CancelRequested());
    // Posted even when there is no console, so the run still gets its done message for this file.
    PostMessage(Main().Window(), FSetup.Task().Messages.Done);
}

void TPageCheckForSBEs::UpdateGUI(int AIndex, const TMessagePayload *)
{
    const TColor color = FFiles[AIndex].TextColor;
    // A cancelled file is left out of FProcessed, which keeps CanFixSBEs false until it has been
    // checked.
    if (color != CL_Cancelled) {
        FProcessed.Add(AIndex);
        const int resultClass = ResultClassOf(color);
        // The class is an index into FResults, so a negative one must not reach the cast.
        if (resultClass >= 0)
            FResults[static_cast<size_t>(resultClass)].Add(AIndex);
        else if (color != CL_Queued)
            DebugErrorMessageBox(Main().Window(), QStringLiteral("Invalid text color value"),
                                 QStringLiteral("CheckAudioFilesForSBEs"));
    }
    FModel->RowChanged(AIndex);
    if (FView == 0)
        FListView->scrollTo(FModel->index(AIndex, 0));
    UpdateStatusBarData();
}
