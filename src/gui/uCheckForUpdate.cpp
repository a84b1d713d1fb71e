// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uCheckForUpdate.h"

#include "app/uAppPaths.h"
#include "app/uUpdateClient.h"
#include "misc/uMiscConstType.h"
#include "misc/uMiscMessages.h"
#include "misc/uPostedMessage.h"
#include "uBrowseDialogs.h"
#include "uProcessLog.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Checks for a newer release, downloads its installer, verifies it and hands it to the desktop to
// run. Check, Download and CheckFileIntegrity each start a job through RunWorker; the job touches
// no widget but posts step and result codes, which event() receives in the dialog's thread and
// Report turns into log lines. When the thread ends, WorkerDone uses FPhase to decide what
// follows: a finished download leads straight to the integrity check, and a passed check enables
// Update. The reports must be handled before WorkerDone, which reads the fields they set. FCancel
// is the one signal from the dialog to a running job.
enum TStep {
    pcdCalculateMD5Failed = 0,
    pcdCancelledByUser = 1,
    pcdCheckingInstallerFileForIntegrity = 2,
    pcdCheckFileIntegrityCancelled = 3,
    pcdCheckForUpdateCancelled = 4,
    pcdCheckForUpdateFailed = 5,
    pcdCheckForUpdateResult = 6,
    pcdCheckingConnectionToUpdateServer = 7,
    pcdCheckingInternetConnectivity = 8,
    pcdCheckIntegrityOfInstallerFailed = 9,
    pcdCheckIntegrityOfInstallerSuccess = 10,
    pcdDownloadInstallerCancelled = 11,
    pcdDownloadInstallerFailed = 12,
    pcdLoadingInstallerFileFromServer = 13,
    pcdReadingUpdateInfoFromServer = 14,
    pcdSearchingForWinInetDLL = 15,
};

// Red is the lowest byte in these values: 0x0000FF is red and 0xFF0000 is blue.
constexpr TColor CL_LogGreen = 0x008000;
constexpr TColor CL_LogRed = 0x0000FF;
constexpr TColor CL_LogBlue = 0xFF0000;
const QString s_Product = u"Sonoquill"_s;

// The release record and the received size travel with the reports.
struct TReleasePayload final : TMessagePayload {
    TInfoLatestRelease Release;
    // Stays -1 in a payload that carries a release; event() uses the sign to tell which of the two
    // fields counts.
    qint64 Size = -1;
};

// Gives a text only for steps that do work. Report relies on the empty result to recognise a
// closing message, so a new working step needs an entry here.
QString TaskText(int AStep)
{
    switch (AStep) {
    case pcdSearchingForWinInetDLL:
        return u"Searching for the network backend ..."_s;
    case pcdCheckingInternetConnectivity:
        return u"Checking Internet connectivity ..."_s;
    case pcdCheckingConnectionToUpdateServer:
        return u"Checking connection to update server ..."_s;
    case pcdReadingUpdateInfoFromServer:
        return u"Reading update info from server ..."_s;
    case pcdLoadingInstallerFileFromServer:
        return u"Loading installer file from server ..."_s;
    case pcdCheckingInstallerFileForIntegrity:
        return u"Checking integrity of downloaded file ..."_s;
    default:
        return {};
    }
}

QString NetworkError(int AStep, int ACode)
{
    // Codes -13 to -15 depend on the step: -14 reads "update info file cannot be found" while
    // reading the update info, but "file cannot be found" while loading the installer.
    const bool info = AStep == pcdReadingUpdateInfoFromServer;
    switch (ACode) {
    case -2:
        return u"unable to initialize use of the network backend"_s;
    case -3:
        return u"failed to open HTTP session for update server"_s;
    case -4:
        return u"failed to create HTTP request handle"_s;
    case -5:
        return u"send HTTP request failed"_s;
    case -6:
        return u"failed to retrieve header information from HTTP request"_s;
    case -7:
        return u"user authentication required"_s;
    case -8:
        return u"server status 'forbidden'"_s;
    case -9:
        return u"update info file cannot be found"_s;
    case -10:
        return u"server timed out waiting for request"_s;
    case -11:
        return u"internal server error"_s;
    case -12:
        return u"reading data from update server failed"_s;
    case -13:
        return info ? u"download of update info file failed"_s
                    : u"failed to retrieve file size from HTTP request"_s;
    case -14:
        return info ? u"update info file cannot be found"_s : u"file cannot be found"_s;
    case -15:
        return info ? u"update info file is corrupt"_s : u"download of a chunk of file data failed"_s;
    case -16:
        return u"access to target directory is denied"_s;
    case -17:
        return u"unable to write the specified number of bytes"_s;
    case -18:
        return u"the server redirected to another host or to plain HTTP"_s;
    default:
        return u"unknown error"_s;
    }
}

// For the working steps 1 means success and other codes an error. The two versions are used only
// in the text about a newer release, so Report can pass empty ones for a cancel.
QString ResultText(int AStep, int ACode, const QString &AInstalled, const QString &ALatest)
{
    switch (AStep) {
    case pcdSearchingForWinInetDLL:
        return ACode == 1 ? u"the network backend is available."_s
                          : u"error (the network backend is missing)."_s;
    case pcdCheckingInternetConnectivity:
        return ACode == 1 ? u"local system is connected to the Internet."_s
                          : u"error (local system seems to be not connected to the Internet)."_s;
    case pcdCheckingConnectionToUpdateServer:
        return ACode == 1 ? u"update server is connectable."_s
                          : u"error (update server is not connectable)."_s;
    case pcdReadingUpdateInfoFromServer:
        return ACode == 1 ? u"update info file was successfully downloaded."_s
                          : u"error (%1)."_s.arg(NetworkError(AStep, ACode));
    case pcdLoadingInstallerFileFromServer:
        return ACode == 1 ? u"file was successfully downloaded."_s
                          : u"error (%1)."_s.arg(NetworkError(AStep, ACode));
    case pcdCheckingInstallerFileForIntegrity:
        switch (ACode) {
        case 1:
            return u"recalculated checksum matches master checksum"_s;
        case -1:
            return u"error (recalculated checksum does not match master checksum)."_s;
        case -2:
            return u"error (file is missing or cannot be opened for reading)."_s;
        default:
            return u"error (failed to read data from file)."_s;
        }
    case pcdCancelledByUser:
        return u"??? (cancelled)"_s;
    case pcdCheckForUpdateCancelled:
        return u"Check for update cancelled by user."_s;
    case pcdCheckForUpdateFailed:
        return u"Check for update failed."_s;
    case pcdCheckForUpdateResult:
        // 10 means the installed release is current and -10 that its version is unknown; other
        // codes give the text about a newer release. The line breaks in these texts are split up
        // again by Report.
        if (ACode == 10)
            return u"You already have the latest release of %1 installed."_s.arg(s_Product);
        if (ACode == -10)
            return u"The version of the installed release of %1 cannot be determined\r(configuration data is "
                   u"missing "
                   "or corrupt)."_s.arg(s_Product);
        return u"The installed version of %1 (v%2) is out-of-date.\r\nA newer release (v%3) is available."_s
            .arg(s_Product, AInstalled, ALatest);
    case pcdDownloadInstallerCancelled:
        return u"Download of installer file cancelled by user."_s;
    case pcdDownloadInstallerFailed:
        return u"Download of installer file failed."_s;
    case pcdCalculateMD5Failed:
    case pcdCheckIntegrityOfInstallerFailed:
        return u"Downloaded installer file failed integrity check."_s;
    case pcdCheckFileIntegrityCancelled:
        return u"Check integrity of installer file cancelled by user."_s;
    case pcdCheckIntegrityOfInstallerSuccess:
        return u"Downloaded installer file passed integrity check."_s;
    default:
        return {};
    }
}

} // namespace

TfrmCheckForUpdate::TfrmCheckForUpdate(QWidget *AOwner, const QString &AVersionBuildInstalled,
                                       bool AAutoCheck, const TInfoLatestRelease &ARelease)
    : QDialog(AOwner), FVersionBuildInstalled(AVersionBuildInstalled), FInfoLatestRelease(ARelease)
{
    setObjectName(u"frmCheckForUpdate"_s);
    setWindowTitle(u" Check for update"_s);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    FDownloadFolder = GetPathDefaultFolderInstaller(this);
    auto *layout = new QVBoxLayout(this);
    auto *box = new QGroupBox(u" Process log "_s, this);
    auto *boxLayout = new QVBoxLayout(box);
    reLog = new QTextEdit(box);
    reLog->setObjectName(u"reLogCheckForUpdate"_s);
    InitProcessLog(reLog);
    // After the constructor, log output goes to FLog only, and reLog is not written to directly.
    new TProcessLogView(reLog, FLog, true);
    boxLayout->addWidget(reLog);
    layout->addWidget(box, 1);
    auto *buttons = new QHBoxLayout;
    const auto button = [this, buttons](const QString &AName, const QString &ACaption) {
        auto *b = new QPushButton(ACaption, this);
        b->setObjectName(AName);
        // Push buttons in a dialog are auto-default unless told otherwise, and Enter could then
        // press one of them unasked.
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    btnCheck = button(u"btnCheck"_s, u"Check"_s);
    btnDownload = button(u"btnDownload"_s, u"Download"_s);
    btnUpdate = button(u"btnUpdate"_s, u"Update"_s);
    buttons->addStretch();
    btnCancel = button(u"btnCancel"_s, u"Cancel"_s);
    layout->addLayout(buttons);
    // With AAutoCheck the caller passes in a release it has already found, so it can be downloaded
    // without pressing Check first.
    btnDownload->setEnabled(AAutoCheck);
    btnUpdate->setEnabled(false);
    tmDots = new QTimer(this);
    tmDots->setInterval(1000);
    // Adds a dot to the last log line every second, so the timer may run only while the waiting
    // step is that last line. ReplaceLast stops it before it writes the result.
    connect(tmDots, &QTimer::timeout, this, [this] { FLog.AppendToLine(FLog.LineCount() - 1, u"."_s); });
    connect(btnCheck, &QPushButton::clicked, this, &TfrmCheckForUpdate::Check);
    connect(btnDownload, &QPushButton::clicked, this, &TfrmCheckForUpdate::Download);
    connect(btnUpdate, &QPushButton::clicked, this, &TfrmCheckForUpdate::Update);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmCheckForUpdate::CancelOrClose);
    resize(560, 360);
}

TfrmCheckForUpdate::~TfrmCheckForUpdate()
{
    // The flag is set first so that a running job can stop early; the jobs use the dialog and its
    // FCancel, which must not go away under them.
    FCancel = true;
    FWorker.reset();
}

// Shows a result the caller already has, without starting a check. It calls Report directly and so
// belongs in the dialog's thread.
void TfrmCheckForUpdate::ShowResult(int ACode)
{
    Report(pcdCheckForUpdateResult, ACode);
}

// The way for a worker to report: posting moves the work on log and buttons into the dialog's
// thread and hands over ownership of the payload.
void TfrmCheckForUpdate::PostReport(int AStep, int ACode, std::unique_ptr<TMessagePayload> APayload)
{
    PostMessage(this, WM_PROGRESSCHECKDOWNLOADTHREAD, WPARAM(AStep), LPARAM(ACode), std::move(APayload));
}

// Expects that no other job is running, since there is one FWorker and one FCancel. FPhase has to
// be set before the call, because WorkerDone reads it at the end.
void TfrmCheckForUpdate::RunWorker(std::function<void()> AJob)
{
    // Must be cleared before the thread starts, or an earlier cancel would end the new job at
    // once.
    FCancel = false;
    FCanClose = false;
    // Paired with the restore in WorkerDone, since Qt keeps override cursors on a stack.
    QApplication::setOverrideCursor(Qt::BusyCursor);
    FWorker.reset(QThread::create(std::move(AJob)));
    // Connected before start, so that even a very short job is noticed. The queued connection runs
    // WorkerDone in the dialog's thread, where the thread object can be deleted and the buttons
    // changed.
    connect(FWorker.get(), &QThread::finished, this, &TfrmCheckForUpdate::WorkerDone, Qt::QueuedConnection);
    FWorker->start();
}

void TfrmCheckForUpdate::WorkerDone()
{
    // Without a worker there is nothing to finish, and the cursor must not be restored a second
    // time.
    if (!FWorker)
        return;
    // Has to come before the switch, because CheckFileIntegrity may put the next worker into
    // FWorker.
    FWorker.reset();
    FCanClose = true;
    QApplication::restoreOverrideCursor();
    tmDots->stop();
    btnCheck->setEnabled(true);
    btnCancel->setEnabled(true);
    switch (FPhase) {
    case phCheck:
        // Check has reset the release, and only the report of a newer one fills it again. An
        // MD5Installer of "@" keeps Download disabled.
        btnDownload->setEnabled(FInfoLatestRelease.MD5Installer != u"@"_s);
        (btnDownload->isEnabled() ? btnDownload : btnCancel)->setFocus();
        return;
    case phDownload:
        btnDownload->setEnabled(true);
        // Download sets the size to -1 and only the success report replaces it, so a failed or
        // cancelled download does not go on to the integrity check.
        if (FSizeDownloadedInstaller >= 0)
            CheckFileIntegrity();
        else
            btnCancel->setFocus();
        return;
    case phDigest:
        btnDownload->setEnabled(true);
        // Set by Report when the success message of the digest job came in.
        btnUpdate->setEnabled(FReadyToUpdate);
        (FReadyToUpdate ? btnUpdate : btnCancel)->setFocus();
        return;
    }
}

void TfrmCheckForUpdate::Check()
{
    btnCheck->setEnabled(false);
    btnDownload->setEnabled(false);
    btnUpdate->setEnabled(false);
    btnCancel->setFocus();
    FLog.Clear();
    // Drops the release of an earlier check, so that a failed one leaves no old data to download.
    FInfoLatestRelease = {};
    FReadyToUpdate = false;
    FPhase = phCheck;
    // The job gets its own copy and does not read the dialog's field from the other thread.
    const QString installed = FVersionBuildInstalled;
    RunWorker([this, installed] {
        const auto report = [this](int AStep, int ACode,
                                   std::unique_ptr<TMessagePayload> APayload = nullptr) {
            PostReport(AStep, ACode, std::move(APayload));
        };
        const TUpdateServer server = DefaultUpdateServer();
        TUpdateClient client(server, &FCancel);
        const bool ok = CheckConnections(client, server);
        TInfoLatestRelease release;
        // Stays -1 when the connection steps fail, which leads to the "failed" message below.
        int code = -1;
        if (ok && !FCancel) {
            report(pcdReadingUpdateInfoFromServer, 0);
            code = client.DownloadInfoLatestRelease(release);
            // A cancel is tested before the code, since the return value of an interrupted request
            // says nothing useful. Otherwise 1 is passed on, 0 becomes -15 ("update info file is
            // corrupt") and the negative codes go through unchanged.
            if (FCancel)
                report(pcdCancelledByUser, -1);
            else
                report(pcdReadingUpdateInfoFromServer, code == 1 ? 1 : code == 0 ? -15 : code);
        }
        // Closes the log with the outcome. The order matters: cancel comes before failure, and the
        // versions are compared only when the release was read and the installed version is known.
        if (FCancel) {
            report(pcdCheckForUpdateCancelled, 0);
        } else if (code != 1) {
            report(pcdCheckForUpdateFailed, 0);
        } else if (installed.isEmpty()) {
            report(pcdCheckForUpdateResult, -10);
            report(pcdCheckForUpdateFailed, 0);
        } else if (GetBuild(installed) >= GetBuild(release.VersionSonoQ)) {
            report(pcdCheckForUpdateResult, 10);
        } else {
            // The release travels with the message, and event() stores it before Report reads its
            // version for the text.
            auto payload = std::make_unique<TReleasePayload>();
            payload->Release = release;
            report(pcdCheckForUpdateResult, 11, std::move(payload));
        }
    });
}

bool TfrmCheckForUpdate::CheckConnections(TUpdateClient &AClient, const TUpdateServer &AServer)
{
    // No test happens for this step: 0 opens its log line and 1 completes it at once.
    PostReport(pcdSearchingForWinInetDLL, 0);
    PostReport(pcdSearchingForWinInetDLL, 1);
    // Runs one step and returns true only if the address was reached. The && below skips the
    // second step when the first one fails.
    const auto step = [&](int AStep, const QUrl &AUrl) {
        // Cancelled before the step began: no line is open, so nothing is reported and the caller
        // writes the closing message.
        if (FCancel)
            return false;
        PostReport(AStep, 0);
        const bool reachable = AClient.Reachable(AUrl);
        if (FCancel) {
            // The step's line is already open here, so the cancel mark has to replace its waiting
            // text.
            PostReport(pcdCancelledByUser, -1);
            return false;
        }
        PostReport(AStep, reachable ? 1 : -1);
        return reachable;
    };
    return step(pcdCheckingInternetConnectivity, AServer.ConnectivityCheck) &&
           step(pcdCheckingConnectionToUpdateServer, AServer.Base);
}

void TfrmCheckForUpdate::Download()
{
    btnCheck->setEnabled(false);
    btnDownload->setEnabled(false);
    btnUpdate->setEnabled(false);
    // Cancel stays disabled while the folder dialog is open and is enabled again as soon as it
    // returns.
    btnCancel->setEnabled(false);
    const QString name = InstallerFileName(FInfoLatestRelease.VersionSonoQ);
    QString folder;
    const bool chosen = ExecBrowseForOutputFolder(
        this, u"Select (or create) the folder the installer file will be saved to."_s, FDownloadFolder,
        folder);
    btnCancel->setEnabled(true);
    // Nothing was started, so only the buttons are put back; the log and the fields of an earlier
    // run stay as they are.
    if (!chosen) {
        btnCheck->setEnabled(true);
        btnDownload->setEnabled(true);
        btnDownload->setFocus();
        return;
    }
    btnCancel->setFocus();
    FDownloadFolder = folder;
    FInstallerSaveAs = folder + name;
    FLog.Clear();
    // Marks "nothing received yet" for WorkerDone; a size left from an earlier download would
    // start the integrity check after a failure.
    FSizeDownloadedInstaller = -1;
    FReadyToUpdate = false;
    FPhase = phDownload;
    const QString target = FInstallerSaveAs;
    RunWorker([this, name, target] {
        const auto report = [this](int AStep, int ACode,
                                   std::unique_ptr<TMessagePayload> APayload = nullptr) {
            PostReport(AStep, ACode, std::move(APayload));
        };
        const TUpdateServer server = DefaultUpdateServer();
        TUpdateClient client(server, &FCancel);
        if (!CheckConnections(client, server)) {
            // CheckConnections returns false for both a cancel and a failure; FCancel tells them
            // apart.
            report(FCancel ? pcdDownloadInstallerCancelled : pcdDownloadInstallerFailed, 0);
            return;
        }
        if (FCancel) {
            report(pcdDownloadInstallerCancelled, 0);
            return;
        }
        // Opens the log line that the percentages and the result then overwrite.
        report(pcdLoadingInstallerFileFromServer, 0);
        qint64 received = 0;
        const int code = client.GetInstaller(name, target, received, [this](int APercent) {
            PostMessage(this, WM_PROGRESSFILEDOWNLOAD, WPARAM(APercent));
        });
        if (FCancel) {
            report(pcdCancelledByUser, -1);
            report(pcdDownloadInstallerCancelled, 0);
        } else if (code != 1) {
            report(pcdLoadingInstallerFileFromServer, code);
            report(pcdDownloadInstallerFailed, 0);
        } else {
            // Only success carries a size, and even 0 bytes counts as one. No closing message
            // follows, because WorkerDone goes on to the integrity check.
            auto payload = std::make_unique<TReleasePayload>();
            payload->Size = received;
            report(pcdLoadingInstallerFileFromServer, 1, std::move(payload));
        }
    });
}

// Called by WorkerDone in the dialog's thread. It compares sizes first, which needs no reading of
// the file, and starts a worker for the digests only if they agree.
void TfrmCheckForUpdate::CheckFileIntegrity()
{
    FLog.AddLine(TaskText(pcdCheckingInstallerFileForIntegrity));
    if (FSizeDownloadedInstaller != qint64(FInfoLatestRelease.SizeInstaller)) {
        ReplaceLast(TaskText(pcdCheckingInstallerFileForIntegrity), -1,
                    u"error (file size does not match)."_s);
        FLog.AddLine();
        FLog.AddLine(u"Downloaded installer is corrupt."_s);
        // remove returns false when the file could not be deleted, and the log then says so.
        FLog.AddLine(QFile::remove(FInstallerSaveAs) ? u"File was removed from target directory."_s
                                                     : u"Unable to remove file from target directory."_s);
        btnCancel->setFocus();
        return;
    }
    // From here on WorkerDone has to treat the end of the job as the end of the digest check; with
    // phDownload it would start this check again.
    FPhase = phDigest;
    btnCheck->setEnabled(false);
    btnDownload->setEnabled(false);
    const QString path = FInstallerSaveAs;
    const TInfoLatestRelease release = FInfoLatestRelease;
    RunWorker([this, path, release] {
        const int result = CompareInstallerDigests(
            path, release.MD5Installer, release.SHA256Installer, &FCancel,
            [this](int APercent) { PostMessage(this, WM_PROGRESSGENERATEMD5, WPARAM(APercent)); });
        const auto report = [this](int AStep, int ACode) {
            PostMessage(this, WM_PROGRESSCOMPAREMD5THREAD, WPARAM(AStep), LPARAM(ACode));
        };
        switch (result) {
        case drCancelled:
            report(pcdCancelledByUser, -1);
            report(pcdCheckFileIntegrityCancelled, 0);
            return;
        case drMatch:
            report(pcdCheckingInstallerFileForIntegrity, 1);
            // The code has to be other than 0: for 0 Report returns after one line, without
            // setting FReadyToUpdate or showing the Update hint.
            report(pcdCheckIntegrityOfInstallerSuccess, 10);
            return;
        case drMismatch:
            report(pcdCheckingInstallerFileForIntegrity, -1);
            report(pcdCheckIntegrityOfInstallerFailed, 0);
            return;
        case drCannotOpen:
        case drReadFailed:
            // -2 and -3 choose the texts for a file that cannot be opened and one that cannot be
            // read.
            report(pcdCheckingInstallerFileForIntegrity, result == drCannotOpen ? -2 : -3);
            report(pcdCalculateMD5Failed, 0);
            return;
        }
    });
}

void TfrmCheckForUpdate::Update()
{
    // If the desktop takes the installer, the dialog closes and the program quits. Otherwise the
    // dialog stays open and the box names the path, so that the user can start it by hand.
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(FInstallerSaveAs))) {
        FCanClose = true;
        accept();
        QCoreApplication::quit();
        return;
    }
    ShowStandardBox(
        this, u" Run installer"_s,
        u"The desktop has no program to open '%1'.\r\rFailed to execute the installer. Try to run the "
        "installer manually."_s.arg(FInstallerSaveAs),
        TMsgIcon::Error);
}

void TfrmCheckForUpdate::CancelOrClose()
{
    // While a job runs, the button only asks it to stop; the dialog stays open. WorkerDone enables
    // the button again, and the next press closes the dialog.
    if (FWorker) {
        FCanClose = false;
        btnCancel->setEnabled(false);
        FCancel = true;
        return;
    }
    FCanClose = true;
    QDialog::reject();
}

// Ignored while a job runs and does not cancel it: among the dialog's controls only the Cancel
// button sets FCancel.
void TfrmCheckForUpdate::reject()
{
    // Esc and the window's close button: closing waits for the worker.
    if (!FWorker && FCanClose)
        QDialog::reject();
}

// Completes the step in the last log line. Writing the task text anew drops the dots and
// percentages added meanwhile; code 1 is green and any other red.
void TfrmCheckForUpdate::ReplaceLast(const QString &ATask, int ACode, const QString &AResult)
{
    tmDots->stop();
    FLog.ReplaceLine(FLog.LineCount() - 1, ATask + u' ', ACode == 1 ? CL_LogGreen : CL_LogRed, AResult);
}

// The code and the step's text decide what is written: a working step with 0 opens a line, with
// another code it completes that line, and a step without a task text adds a closing message below
// a blank line. A start must therefore be reported before its result.
void TfrmCheckForUpdate::Report(int AStep, int ACode)
{
    const QString task = TaskText(AStep);
    const QString latest = FInfoLatestRelease.VersionSonoQ;
    if (AStep == pcdCancelledByUser) {
        // The task's "..." stays, a progress figure goes.
        const QString last = FLog.LineText(FLog.LineCount() - 1);
        const qsizetype dot = last.indexOf(u'.');
        // Cuts after the first three dots: "Loading installer file from server ... 42%" becomes
        // "Loading installer file from server ..." before the cancel mark is added. A line without
        // a dot is kept whole.
        ReplaceLast(dot >= 0 ? last.left(dot + 3) : last, -1, ResultText(AStep, ACode, {}, {}));
        return;
    }
    if (ACode == 0 && !task.isEmpty()) {
        FLog.AddLine(task);
        // Only the steps that wait without a percentage get running dots; the download and digest
        // lines are rewritten by their progress messages instead.
        if (AStep == pcdCheckingConnectionToUpdateServer || AStep == pcdCheckingInternetConnectivity ||
            AStep == pcdReadingUpdateInfoFromServer)
            tmDots->start();
        return;
    }
    const QString result = ResultText(AStep, ACode, FVersionBuildInstalled, latest);
    if (!task.isEmpty() && ACode != 0) {
        // ReplaceLast only tells 1 from the rest, so a code such as -7 is passed as -1; its
        // meaning is already in the result text.
        ReplaceLast(task, ACode == 1 ? 1 : -1, result);
        return;
    }
    FLog.AddLine();
    const TColor colour = ACode < 0 ? CL_LogRed : CL_LogBlue;
    if (ACode == 0) {
        FLog.AddLine(result, AStep == pcdCheckIntegrityOfInstallerSuccess ? CL_LogBlue : CL_SystemWindowText);
        return;
    }
    // "\r\n" stands first in the pattern, so that the pair counts as one break and leaves no empty
    // line between the two parts.
    for (const QString &line : result.split(QRegularExpression(u"\\r\\n|\\r"_s)))
        FLog.AddLine(line, colour);
    // Check sends 11 for a newer release; a caller can bring either code in through ShowResult.
    if (AStep == pcdCheckForUpdateResult && (ACode == 11 || ACode == 12)) {
        FLog.AddLine();
        FLog.AddLine(u"To download the installer of the lastest release press the Download button."_s);
        FLog.AddLine(u"Otherwise press Cancel to close the dialog."_s);
        btnCheck->setEnabled(false);
        btnDownload->setEnabled(true);
        btnDownload->setFocus();
    }
    if (AStep == pcdCheckIntegrityOfInstallerSuccess) {
        // WorkerDone reads this to enable Update, so this message has to be handled before the end
        // of the thread is.
        FReadyToUpdate = true;
        FLog.AddLine();
        FLog.AddLine(
            u"To run the downloaded installer press the Update button. Otherwise press Cancel to close the "
            "dialog."_s);
    }
}

bool TfrmCheckForUpdate::event(QEvent *AEvent)
{
    if (AEvent->type() != TMessageEvent::EventType())
        return QDialog::event(AEvent);
    const auto &msg = *static_cast<TMessageEvent *>(AEvent);
    // Stored before the switch, because Report takes the latest version from FInfoLatestRelease. A
    // message without a payload gives a null pointer here and changes nothing.
    if (const auto *payload = dynamic_cast<const TReleasePayload *>(msg.Payload.get())) {
        if (payload->Size >= 0)
            FSizeDownloadedInstaller = payload->Size;
        else
            FInfoLatestRelease = payload->Release;
    }
    switch (msg.Msg) {
    case WM_PROGRESSCHECKDOWNLOADTHREAD:
    case WM_PROGRESSCOMPAREMD5THREAD:
        Report(int(msg.WParam), int(msg.LParam));
        return true;
    case WM_PROGRESSFILEDOWNLOAD:
        // Replaces the whole last line, so each percentage overwrites the one before it.
        FLog.SetLine(FLog.LineCount() - 1, {TLogPart{TaskText(pcdLoadingInstallerFileFromServer) + u' ' +
                                                     QString::number(msg.WParam) + u'%'}});
        return true;
    case WM_PROGRESSGENERATEMD5:
        FLog.SetLine(FLog.LineCount() - 1, {TLogPart{TaskText(pcdCheckingInstallerFileForIntegrity) + u' ' +
                                                     QString::number(msg.WParam) + u'%'}});
        return true;
    default:
        return QDialog::event(AEvent);
    }
}
