// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "app/uUpdateInfo.h"
#include "misc/uLogModel.h"
#include "misc/uOwnedThread.h"
#include "misc/uPostedMessage.h"

#include <QDialog>

#include <atomic>
#include <memory>

class QPushButton;
class TUpdateClient;
struct TUpdateServer;
class QTextEdit;
class QThread;
class QTimer;

// "Check for update": asks the update server for its latest release, logs
// every step, downloads a newer installer into a folder the user picks,
// checks its size and digests and opens it with the desktop's installer.
class TfrmCheckForUpdate final : public QDialog {
    Q_OBJECT
public:
    // AAutoCheck: the automatic check found ARelease already.
    TfrmCheckForUpdate(QWidget *AOwner, const QString &AVersionBuildInstalled, bool AAutoCheck = false,
                       const TInfoLatestRelease &ARelease = {});
    ~TfrmCheckForUpdate() override;

    QPushButton *CheckButton() const { return btnCheck; }
    QPushButton *DownloadButton() const { return btnDownload; }
    QPushButton *UpdateButton() const { return btnUpdate; }
    QPushButton *CancelButton() const { return btnCancel; }
    QStringList LogLines() const { return FLog.PlainLines(); }
    QString InstallerPath() const { return FInstallerSaveAs; }
    bool WorkerRunning() const { return FWorker != nullptr; }
    // Shows the result of a check made elsewhere (the automatic check).
    void ShowResult(int ACode);

protected:
    bool event(QEvent *AEvent) override;
    void reject() override;

private:
    void Check();
    void Download();
    void Update();
    void CancelOrClose();
    void Report(int AStep, int ACode);
    void RunWorker(std::function<void()> AJob);
    // A worker's report (step, code) to the log; any thread.
    void PostReport(int AStep, int ACode, std::unique_ptr<TMessagePayload> APayload = nullptr);
    void WorkerDone();
    // On the worker: the network, the Internet and the update server, each
    // step logged; false when one failed or the user cancelled.
    bool CheckConnections(TUpdateClient &AClient, const TUpdateServer &AServer);
    void CheckFileIntegrity();
    void ReplaceLast(const QString &ATask, int ACode, const QString &AResult);

    QString FVersionBuildInstalled;
    TInfoLatestRelease FInfoLatestRelease;
    QString FDownloadFolder;
    QString FInstallerSaveAs;
    qint64 FSizeDownloadedInstaller = -1;
    bool FReadyToUpdate = false;
    bool FCanClose = true;
    std::atomic<bool> FCancel = false;
    TOwnedThread FWorker;
    enum TPhase { phCheck, phDownload, phDigest } FPhase = phCheck;
    TProcessLog FLog;
    QTextEdit *reLog = nullptr;
    QTimer *tmDots = nullptr;
    QPushButton *btnCheck = nullptr;
    QPushButton *btnDownload = nullptr;
    QPushButton *btnUpdate = nullptr;
    QPushButton *btnCancel = nullptr;
};
