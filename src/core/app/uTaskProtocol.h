// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "misc/uMiscConstType.h"
#include "misc/uPostedMessage.h"

#include <QString>
#include <QVariant>

#include <atomic>
#include <map>
#include <memory>

class QObject;
class TTaskFileList;

// Which files a run takes, and what its worker gets besides the file: all
// files from FirstIndex on, or only that one.
struct TTaskRunPlan {
    int FirstIndex = 0;
    bool OneFile = false;
    QVariant Argument;
};

// The four messages of one list task.
struct TTaskMessages {
    unsigned Task; // wParam: NS_StartProcessing, NS_ProcessFiles, NS_FinishProcessing
    unsigned PerFile;
    unsigned NextFile;
    unsigned Done; // posted by the page's worker
};

// What the main window offers every task: it owns the task state, the menus
// and the cursor. Every task, list task or a page's own, begins and ends
// through BeginTask and EndTask, and asks the cancel question through
// AskReallyCancel.
class ITaskHost {
public:
    virtual ~ITaskHost() = default;
    virtual QObject *WndHandle() = 0;
    virtual TTaskRunning TaskRunning() const = 0;
    virtual bool IsPageCommandEnabled(int APage) const = 0;

    // The task runs from now on: menus and page controls off, busy cursor.
    // False (and nothing changed) while another task runs.
    bool BeginTask(TTaskRunning ATask);
    // All of it back; no task runs afterwards.
    void EndTask();
    // "Really cancel?"; true when the user says yes. While the question is
    // open a finished file does not start the next one.
    bool AskReallyCancel();
    bool ReallyCancelQuestionOpen() const { return FQuestionOpen; }
    // A worker of the running task is busy with a file.
    bool ProcessingFile() const { return FProcessingFile; }
    void SetProcessingFile(bool AProcessing) { FProcessingFile = AProcessing; }

protected:
    virtual void SetTaskRunning(TTaskRunning ATask) = 0;
    virtual void SetStateMenuItems(bool AState) = 0;
    virtual void SetStatePageControls(bool AState) = 0;
    virtual void SetCursorBusyProcess() = 0;
    virtual void RestoreScreenCursor() = 0;

private:
    bool FQuestionOpen = false;
    bool FProcessingFile = false;
};

// What a list page plugs into the protocol.
class ITaskPage {
public:
    virtual ~ITaskPage() = default;
    virtual TTaskRunning Task() const = 0;
    virtual TTaskMessages Messages() const = 0;
    virtual TTaskFileList &Files() = 0;
    virtual bool AreThirdPartyToolsAvailable() { return true; }
    // Result lists emptied, statistics zeroed and shown, list at its top.
    virtual void ResetStats() = 0;
    // Task set-up (step 2); false after the page has shown its error.
    virtual bool SetUpTask() { return true; }
    virtual void CleanUpTask() {}
    // Starts the worker for file AIndex with the run's argument; it reports
    // with WM_LOGSTATUS and posts the done message.
    virtual void StartWorker(int AIndex, const QVariant &AArgument) = 0;
    // How many workers may run side by side in this run (asked after
    // SetUpTask). With more than one, every worker's messages carry its file
    // (lParam = index + 1).
    virtual int FilesAtOnce() { return 1; }
    // Classifies the finished file by its colour and redraws (UpdateGUI);
    // APayload is the done message's payload (may be null).
    virtual void UpdateGUI(int AIndex, const TMessagePayload *APayload) = 0;
    // A status arrived for file AIndex while it runs.
    virtual void StatusChanged(int AIndex) = 0;
    // All rows changed (queued or terminated); scroll to the last row if asked.
    virtual void FilesChanged(bool AScrollToLast) = 0;
};

// The step protocol every list task runs: a chain of posted messages, so the
// window stays responsive and a cancel request is seen between files.
class TTaskProtocol {
public:
    TTaskProtocol(ITaskHost &AHost, ITaskPage &APage) : FHost(AHost), FPage(APage) {}

    bool IsRunning() const { return FHost.TaskRunning() == FPage.Task(); }
    bool CancelRequested() const { return FCancel; }
    // The cancel flag, read by the page's workers while their tool runs.
    const std::atomic<bool> *CancelFlag() const { return &FCancel; }

    // The start button; reads "Cancel" while the task runs. A run takes the
    // files of APlan.
    void StartCancelClicked(const TTaskRunPlan &APlan = {});

    // Returns false when the message is not one of this task's. A done
    // message whose file has to wait for the files before it gives its
    // payload to the protocol until then.
    bool HandleMessage(TMessageEvent &AMsg);

    // WM_LOGSTATUS for the file of ALParam (see FileOfMessage).
    void LogStatus(TColor AColor, const QString &AText, LPARAM ALParam = 0);

    // The file a worker's message names: lParam holds its index + 1 (a
    // file's verdict in WM_LOGSTATUS: negated); 0 is the file started last
    // (a run of one file at a time).
    int FileOfMessage(LPARAM ALParam) const;
    // A worker runs for file AIndex (its done message has not arrived).
    bool IsFileRunning(int AIndex) const;
    // The first file of the run whose results are not delivered yet; the
    // files before it have their final statuses.
    int DeliveryIndex() const { return FHead; }
    // How many files this run checks at once.
    int FilesAtOnce() const { return FLimit; }

private:
    void Post(unsigned AMsg, int AWParam = 0);
    void StartProcessing();
    void ProcessFiles();
    void ProcessFile();
    void FileDone(int AIndex, std::unique_ptr<TMessagePayload> APayload);
    void StartFile(int AIndex);
    // The files of the plan: [first, end).
    int PlanEnd() const;
    void NextFile();
    void FinishProcessing();

    ITaskHost &FHost;
    ITaskPage &FPage;
    std::atomic<bool> FCancel = false;
    TTaskRunPlan FPlan;
    // A done message arrived while the cancel question was open and did not
    // post the next file.
    bool FNextFileHeldBack = false;

    // A file whose worker runs, or that is done and waits for the files
    // before it.
    struct TFileInWork {
        bool Done = false;
        // The row's status before the latest one; a file that has to wait
        // shows it while its verdict is held back.
        QString ShownText;
        TColor ShownColor = CL_Queued;
        bool VerdictHeld = false;
        QString VerdictText;
        TColor VerdictColor = CL_Queued;
        std::unique_ptr<TMessagePayload> Payload;
    };
    std::map<int, TFileInWork> FInWork;
    int FLimit = 1;
    int FNext = 0; // the next file to start
    int FHead = 0; // the next file to deliver
    int FRunning = 0;
    int FLastStarted = 0;
    bool FFinishing = false;
};
