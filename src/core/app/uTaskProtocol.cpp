// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "app/uTaskProtocol.h"

#include "files/uAudioFilesList.h"
#include "misc/uMiscMessages.h"
#include "misc/uPostedMessage.h"

#include <algorithm>

bool ITaskHost::BeginTask(TTaskRunning ATask)
{
    if (TaskRunning() != trNone)
        return false;
    SetTaskRunning(ATask);
    SetStatePageControls(false);
    SetStateMenuItems(false);
    SetCursorBusyProcess();
    FQuestionOpen = false;
    FProcessingFile = false;
    return true;
}

// The task state is cleared last, so BeginTask still refuses a new task while the menus and
// controls are being switched back on.
void ITaskHost::EndTask()
{
    SetStateMenuItems(true);
    SetStatePageControls(true);
    RestoreScreenCursor();
    FQuestionOpen = false;
    FProcessingFile = false;
    SetTaskRunning(trNone);
}

bool ITaskHost::AskReallyCancel()
{
    FQuestionOpen = true;
    const bool cancel = MsgBoxQuestionReallyCancel(WndHandle());
    FQuestionOpen = false;
    return cancel;
}

void TTaskProtocol::Post(unsigned AMsg, int AWParam)
{
    PostMessage(FHost.WndHandle(), AMsg, static_cast<WPARAM>(AWParam));
}

void TTaskProtocol::StartCancelClicked(const TTaskRunPlan &APlan)
{
    if (!IsRunning()) {
        if (FHost.TaskRunning() != trNone)
            return;
        FPlan = APlan;
        if (FPage.AreThirdPartyToolsAvailable())
            Post(FPage.Messages().Task, NS_StartProcessing);
        else
            MsgBoxErrorMissingThirdPartyBinary(FHost.WndHandle());
        return;
    }
    if (FCancel)
        return;
    // The run can end while the question is open, if its next-file message was already on its way.
    // So a yes counts only while the page's command is still disabled.
    if (FHost.AskReallyCancel())
        FCancel = !FHost.IsPageCommandEnabled(FPage.Task());
    // Only a done message that was held back while the question was open
    // leaves the chain without its next message; any other moment has one on
    // its way, and a second would skip a file.
    if (FNextFileHeldBack && IsRunning()) {
        FNextFileHeldBack = false;
        Post(FPage.Messages().NextFile);
    }
}

bool TTaskProtocol::HandleMessage(const TMessageEvent &AMsg)
{
    const TTaskMessages msgs = FPage.Messages();
    if (AMsg.Msg == msgs.Task) {
        switch (static_cast<int>(AMsg.WParam)) {
        case NS_StartProcessing:
            StartProcessing();
            break;
        case NS_ProcessFiles:
            ProcessFiles();
            break;
        case NS_FinishProcessing:
            FinishProcessing();
            break;
        default:
            DebugErrorMessageBox(FHost.WndHandle(), s_InvalidParameter,
                                 QStringLiteral("TTaskProtocol.HandleMessage"));
        }
    } else if (AMsg.Msg == msgs.PerFile) {
        ProcessFile();
    } else if (AMsg.Msg == msgs.Done) {
        FileDone(AMsg.Payload.get());
    } else if (AMsg.Msg == msgs.NextFile) {
        NextFile();
    } else {
        return false;
    }
    return true;
}

void TTaskProtocol::StartProcessing()
{
    // Checked again here because another task may have begun between the click and this message.
    if (!FHost.BeginTask(FPage.Task()))
        return;
    TTaskFileList &files = FPage.Files();
    for (int i = std::max(FPlan.FirstIndex, 0); i < PlanEnd(); ++i) {
        files.Item(i).StatusMessage = s_StatusQueued;
        files.Item(i).TextColor = CL_Queued;
    }
    FPage.ResetStats();
    FPage.FilesChanged(false);
    FCancel = false;
    FNextFileHeldBack = false;
    Post(FPage.Messages().Task, NS_ProcessFiles);
}

void TTaskProtocol::ProcessFiles()
{
    if (!IsRunning())
        return;
    if (!FPage.SetUpTask()) {
        // CleanUpTask is not called after a failed set-up.
        Post(FPage.Messages().Task, NS_FinishProcessing);
        return;
    }
    FPage.Files().Tag = std::max(FPlan.FirstIndex, 0);
    if (FPage.Files().Tag >= PlanEnd()) {
        FPage.CleanUpTask();
        Post(FPage.Messages().Task, NS_FinishProcessing);
        return;
    }
    Post(FPage.Messages().PerFile);
}

void TTaskProtocol::ProcessFile()
{
    if (!IsRunning())
        return;
    FHost.SetProcessingFile(true);
    FPage.StartWorker(FPage.Files().Tag, FPlan.Argument);
}

// First index 2 in a list of 5 gives end 3 for one file and 5 otherwise. An index past the list
// cannot push the end above the count, so ProcessFiles then finds nothing to do.
int TTaskProtocol::PlanEnd() const
{
    const int count = FPage.Files().Count();
    return FPlan.OneFile ? std::min(FPlan.FirstIndex + 1, count) : count;
}

void TTaskProtocol::FileDone(const TMessagePayload *APayload)
{
    if (!IsRunning())
        return;
    FPage.UpdateGUI(FPage.Files().Tag, APayload);
    FHost.SetProcessingFile(false);
    if (FHost.ReallyCancelQuestionOpen())
        FNextFileHeldBack = true;
    else
        Post(FPage.Messages().NextFile);
}

void TTaskProtocol::NextFile()
{
    if (!IsRunning())
        return;
    TTaskFileList &files = FPage.Files();
    files.Tag = files.Tag + 1;
    const int end = PlanEnd();
    if (files.Tag < end && !FCancel) {
        Post(FPage.Messages().PerFile);
        return;
    }
    // With 5 files and a cancel during file 1, Tag is now 2 and rows 2 to 4 are marked. A cancel
    // during the last file finds Tag at the end and marks none.
    if (files.Tag < end) {
        for (int i = files.Tag; i < end; ++i) {
            files.Item(i).StatusMessage = s_StatusTerminated;
            files.Item(i).TextColor = CL_Cancelled;
        }
        FPage.FilesChanged(true);
    }
    FPage.CleanUpTask();
    Post(FPage.Messages().Task, NS_FinishProcessing);
}

void TTaskProtocol::FinishProcessing()
{
    if (!IsRunning())
        return;
    FCancel = false;
    FHost.EndTask();
}

void TTaskProtocol::LogStatus(TColor AColor, const QString &AText)
{
    TTaskFileList &files = FPage.Files();
    // After the last file NextFile leaves Tag at the end of the plan, which may be one past the
    // list; a late status is then dropped.
    if (files.Tag < 0 || files.Tag >= files.Count())
        return;
    files.Item(files.Tag).StatusMessage = AText;
    files.Item(files.Tag).TextColor = AColor;
    FPage.StatusChanged(files.Tag);
}
