// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "app/uTaskProtocol.h"

#include "app/uPreferences.h"
#include "files/uAudioFilesList.h"
#include "misc/uMiscMessages.h"
#include "misc/uPostedMessage.h"

#include <algorithm>

// Runs a list task as a chain of posted messages and gives out its results in list order, even
// when workers finish out of order. A click posts the start, set-up posts the first per-file
// message, and a done message leads to a next-file message until nothing is left to start and no
// worker runs; then the run is closed and the host released. The host's running task is the lock:
// BeginTask refuses while one is set. Files from FHead up to FNext are started but not delivered,
// and FInWork keeps their state.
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

void ITaskHost::EndTask()
{
    SetStateMenuItems(true);
    SetStatePageControls(true);
    RestoreScreenCursor();
    FQuestionOpen = false;
    FProcessingFile = false;
    // Cleared last, so that BeginTask refuses a new task until the menus and controls are back.
    SetTaskRunning(trNone);
}

bool ITaskHost::AskReallyCancel()
{
    // FileDone reads this flag: a file that ends while the question is open is still recorded, but
    // its next-file message is left for StartCancelClicked to post.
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
    // A yes alone does not set the flag: the host's command state is asked once the question has
    // closed, as the run may have moved on meanwhile.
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

bool TTaskProtocol::HandleMessage(TMessageEvent &AMsg)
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
        FileDone(FileOfMessage(AMsg.LParam), std::move(AMsg.Payload));
    } else if (AMsg.Msg == msgs.NextFile) {
        NextFile();
    } else {
        return false;
    }
    return true;
}

void TTaskProtocol::StartProcessing()
{
    // Two quick clicks can both post a start, since the task counts as running only from here on;
    // the second one ends at this test.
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
    FInWork.clear();
    FRunning = 0;
    FFinishing = false;
    Post(FPage.Messages().Task, NS_ProcessFiles);
}

void TTaskProtocol::ProcessFiles()
{
    if (!IsRunning())
        return;
    // A failed set-up skips CleanUpTask; the empty plan below comes after a successful one and so
    // does clean up.
    if (!FPage.SetUpTask()) {
        Post(FPage.Messages().Task, NS_FinishProcessing);
        return;
    }
    FHead = FNext = FLastStarted = std::max(FPlan.FirstIndex, 0);
    FPage.Files().Tag = FHead;
    // The lower bound matters: with a limit of 0 ProcessFile would start nothing, no done message
    // would follow and the run would never end.
    FLimit = FPlan.OneFile ? 1 : std::clamp(FPage.FilesAtOnce(), 1, i_MaxFilesAtOnce);
    if (FHead >= PlanEnd()) {
        FPage.CleanUpTask();
        Post(FPage.Messages().Task, NS_FinishProcessing);
        return;
    }
    Post(FPage.Messages().PerFile);
}

void TTaskProtocol::StartFile(int AIndex)
{
    const TAudioFile &file = FPage.Files().Item(AIndex);
    // The entry must exist before the worker starts, or FileDone would drop its done message as
    // unknown. It remembers the row's present status in case the verdict has to wait.
    TFileInWork &work = FInWork[AIndex];
    work.ShownText = file.StatusMessage;
    work.ShownColor = file.TextColor;
    ++FRunning;
    FLastStarted = AIndex;
    FHost.SetProcessingFile(true);
    FPage.StartWorker(AIndex, FPlan.Argument);
}

void TTaskProtocol::ProcessFile()
{
    if (!IsRunning() || FFinishing)
        return;
    // The first start does not look at the cancel flag: with one file at a
    // time this message only comes when the next file is due.
    if (FRunning >= FLimit || FNext >= PlanEnd())
        return;
    StartFile(FNext++);
    // Fills the free slots: with a limit of 3 and five files, the first message starts files 0, 1
    // and 2, and file 3 follows when one of them is done.
    while (FRunning < FLimit && FNext < PlanEnd() && !FCancel && IsRunning())
        StartFile(FNext++);
}

// Capped at the list's size: one file from index 4 gives the end 5 in a list of ten, but 3 in a
// list of three, so nothing is started.
int TTaskProtocol::PlanEnd() const
{
    const int count = FPage.Files().Count();
    return FPlan.OneFile ? std::min(FPlan.FirstIndex + 1, count) : count;
}

int TTaskProtocol::FileOfMessage(LPARAM ALParam) const
{
    if (ALParam == 0)
        return FLastStarted;
    // Index 4 travels as 5, or as -5 for a verdict; the offset keeps file 0 apart from a plain 0.
    return static_cast<int>((ALParam > 0 ? ALParam : -ALParam) - 1);
}

bool TTaskProtocol::IsFileRunning(int AIndex) const
{
    const auto found = FInWork.find(AIndex);
    return found != FInWork.end() && !found->second.Done;
}

void TTaskProtocol::FileDone(int AIndex, std::unique_ptr<TMessagePayload> APayload)
{
    if (!IsRunning())
        return;
    const auto found = FInWork.find(AIndex);
    // An unknown file or a second done message must not lower FRunning again, or too many workers
    // would be started.
    if (found == FInWork.end() || found->second.Done)
        return;
    TFileInWork &work = found->second;
    work.Done = true;
    work.Payload = std::move(APayload);
    --FRunning;
    TTaskFileList &files = FPage.Files();
    if (AIndex != FHead && !work.VerdictHeld) {
        // A verdict the page wrote itself waits for the files before it
        // too; the row keeps showing what it showed while the tool ran.
        work.VerdictHeld = true;
        TAudioFile &file = files.Item(AIndex);
        work.VerdictText = file.StatusMessage;
        work.VerdictColor = file.TextColor;
        file.StatusMessage = work.ShownText;
        file.TextColor = work.ShownColor;
        FPage.StatusChanged(AIndex);
    }
    // Delivers the unbroken row of done files from FHead on. If file 1 ends before file 0, nothing
    // is delivered at first; when file 0 ends, both go out in order and FHead becomes 2.
    for (auto head = FInWork.find(FHead); head != FInWork.end() && head->second.Done;
         head = FInWork.find(FHead)) {
        TFileInWork delivered = std::move(head->second);
        // Taken out before UpdateGUI runs, so a status logged from there goes straight to the row.
        FInWork.erase(head);
        const int index = FHead++;
        if (delivered.VerdictHeld) {
            TAudioFile &file = files.Item(index);
            file.StatusMessage = delivered.VerdictText;
            file.TextColor = delivered.VerdictColor;
        }
        FPage.UpdateGUI(index, delivered.Payload.get());
        files.Tag = FHead;
    }
    if (FRunning == 0)
        FHost.SetProcessingFile(false);
    if (FHost.ReallyCancelQuestionOpen())
        FNextFileHeldBack = true;
    else
        Post(FPage.Messages().NextFile);
}

void TTaskProtocol::NextFile()
{
    if (!IsRunning() || FFinishing)
        return;
    const int end = PlanEnd();
    if (FNext < end && !FCancel) {
        // With all slots taken nothing is posted; the next done message brings another call.
        if (FRunning < FLimit)
            Post(FPage.Messages().PerFile);
        return;
    }
    // The files still running end (cancelled or done) before the rest is
    // marked and the run closes.
    if (FRunning > 0)
        return;
    TTaskFileList &files = FPage.Files();
    if (FNext < end) {
        for (int i = FNext; i < end; ++i) {
            files.Item(i).StatusMessage = s_StatusTerminated;
            files.Item(i).TextColor = CL_Cancelled;
        }
        FPage.FilesChanged(true);
    }
    files.Tag = FNext;
    // Several next-file messages may be queued at once; this keeps a later one from cleaning up
    // and closing the run twice.
    FFinishing = true;
    FPage.CleanUpTask();
    Post(FPage.Messages().Task, NS_FinishProcessing);
}

void TTaskProtocol::FinishProcessing()
{
    if (!IsRunning())
        return;
    FCancel = false;
    FFinishing = false;
    FInWork.clear();
    FHost.EndTask();
}

void TTaskProtocol::LogStatus(TColor AColor, const QString &AText, LPARAM ALParam)
{
    TTaskFileList &files = FPage.Files();
    const int index = FileOfMessage(ALParam);
    if (index < 0 || index >= files.Count())
        return;
    TAudioFile &file = files.Item(index);
    if (const auto found = FInWork.find(index); found != FInWork.end()) {
        // A status that comes after the done message would overwrite the verdict, so it is
        // dropped.
        if (found->second.Done)
            return;
        if (ALParam < 0 && index != FHead) {
            found->second.VerdictHeld = true;
            found->second.VerdictText = AText;
            found->second.VerdictColor = AColor;
            return;
        }
        // Keeps the text about to be replaced: if the new one proves to be the verdict of a file
        // that must wait, FileDone puts this one back.
        found->second.ShownText = file.StatusMessage;
        found->second.ShownColor = file.TextColor;
    }
    file.StatusMessage = AText;
    file.TextColor = AColor;
    FPage.StatusChanged(index);
}
