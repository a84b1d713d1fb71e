// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uPageCheckTorrent.h"

#include "app/uConfigData.h"
#include "app/uMemIniFiles.h"
#include "files/uAddOptions.h"
#include "misc/uMiscMessages.h"
#include "misc/uPostedMessage.h"
#include "torrent/uTorrentFile.h"
#include "uBrowseDialogs.h"
#include "uPageHost.h"
#include "uProcessLog.h"
#include "uStatusBarTasks.h"
#include "uTorrentPropertiesView.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// Decodes a torrent file and then checks local data against it, with one worker thread for
// decoding and another for checking. Adding a file posts WM_LOADDECODETORRENTFILE; the decode
// thread fills FTorrentFile, sets FDecodeSuccess and posts the same message back with another
// WParam. A check passes through the start, process and finish steps of WM_CHECKTORRENT, while its
// thread sends log changes and percents to the GUI as WM_UPDATEGUICHECKTORRENT payloads. Both
// paths end in NS_FinishProcessing, which ends the task. The workers hold plain pointers, so a
// thread is released before the object it works on.
enum TUpdateMode { umLogChange, umUpdateProgress, umThreadDone };

// A change of the check page's log or gauge, posted by the check thread.
class TDataGUICheckTorrent final : public TMessagePayload {
public:
    // Tells which other field counts: Change for umLogChange, Value for umUpdateProgress, neither
    // for umThreadDone.
    TUpdateMode Mode = umLogChange;
    TLogChange Change;
    int Value = 0;
};

namespace {

const QString s_Section = u"CheckTorrent"_s;
constexpr WPARAM i_LoadRequest = 0;
constexpr WPARAM i_DecodeDone = 1;
// The opening and the decoding line stay when a check starts.
constexpr int i_FirstCheckLine = 2;

void PostUpdate(QObject *AWnd, std::unique_ptr<TDataGUICheckTorrent> AData)
{
    PostMessage(AWnd, WM_UPDATEGUICHECKTORRENT, 0, 0, std::move(AData));
}

} // namespace

TPageCheckTorrent::TPageCheckTorrent(IPageHost &AMain)
    : TTaskPageWidget(AMain, trCheckTorrent, u"tsCheckTorrent"_s),
      FTorrentFile(std::make_unique<TTorrentFile>())
{
    auto *layout = new QVBoxLayout(this);
    auto *fileRow = new QHBoxLayout;
    lblTorrentFileCheckTorrent = new QLabel(u"Torrent file:"_s, this);
    edTorrentFileCheckTorrent = new QLineEdit(this);
    edTorrentFileCheckTorrent->setObjectName(u"edTorrentFileCheckTorrent"_s);
    edTorrentFileCheckTorrent->setReadOnly(true);
    btnAddCheckTorrent = new QPushButton(u"Add..."_s, this);
    btnAddCheckTorrent->setObjectName(u"btnAddCheckTorrent"_s);
    fileRow->addWidget(lblTorrentFileCheckTorrent);
    fileRow->addWidget(edTorrentFileCheckTorrent, 1);
    fileRow->addWidget(btnAddCheckTorrent);
    layout->addLayout(fileRow);
    FTorrentProperties = new TTorrentPropertiesView(this);
    // The properties keep their share of the page's height; the log takes the rest.
    layout->addWidget(FTorrentProperties, 3);
    // ToggleLogSize passes this list on, so a widget added above the log has to be entered here
    // too.
    FUpperControls = {lblTorrentFileCheckTorrent, edTorrentFileCheckTorrent, btnAddCheckTorrent,
                      FTorrentProperties};

    const TProcessLogBox logBox =
        CreateProcessLogBox(this, FLog, u"CheckTorrent"_s, u"btnCheckCancelCheckTorrent"_s, u"Check"_s);
    gbLogCheckTorrent = logBox.Box;
    reLogCheckTorrent = logBox.Log;
    btnCheckCancelCheckTorrent = logBox.ActionButton;
    btnSizeLogCheckTorrent = logBox.SizeButton;
    btnSaveLogCheckTorrent =
        AddSaveLogButton(logBox, u"CheckTorrent"_s, [this](bool AToFile) { SaveResults(AToFile); });
    layout->addWidget(gbLogCheckTorrent, 2);

    tmDecodeDotsCheckTorrent = new QTimer(this);
    tmDecodeDotsCheckTorrent->setObjectName(u"tmDecodeDotsCheckTorrent"_s);
    tmDecodeDotsCheckTorrent->setInterval(1000);
    // The dot goes to whatever line is last. The timer therefore starts after the decoding line is
    // logged and stops before the next one is added.
    connect(tmDecodeDotsCheckTorrent, &QTimer::timeout, this,
            [this] { FLog.AppendToLine(FLog.LineCount() - 1, u"."_s); });
    connect(btnAddCheckTorrent, &QPushButton::clicked, this, &TPageCheckTorrent::AddClicked);
    connect(btnCheckCancelCheckTorrent, &QPushButton::clicked, this, &TPageCheckTorrent::CheckCancelClicked);
    connect(btnSizeLogCheckTorrent, &QPushButton::clicked, this, &TPageCheckTorrent::ToggleLogSize);
}

// Both workers are told to stop before their threads are released. The explicit resets matter:
// members are destroyed in reverse order of declaration, which would destroy FCheck before
// FCheckThread, although that thread works through a plain pointer to FCheck.
TPageCheckTorrent::~TPageCheckTorrent()
{
    FCancelCheckTorrent = true;
    if (FCheck)
        FCheck->Cancel();
    FDecodeThread.reset();
    FCheckThread.reset();
}

void TPageCheckTorrent::InitPage()
{
    FTorrentProperties->InitPage();
    FToCheckTorrentAgainst.clear();
}

QWidget *TPageCheckTorrent::InitialFocusControl()
{
    return btnAddCheckTorrent;
}

// Needs both a successful Load and an empty error text. The Check button and the start of a check
// depend on it.
bool TPageCheckTorrent::TorrentLoaded() const
{
    return FDecodeSuccess && FTorrentFile->Error().isEmpty();
}

int TPageCheckTorrent::FileCount() const
{
    return FTorrentFileName.isEmpty() ? 0 : 1;
}

void TPageCheckTorrent::SetObjStatePage(bool AState)
{
    // False while the tags describe a check (FTagAdd 0, FTagCheck 1). With both tags 0, as
    // NS_FinishProcessing leaves them, it is true and the focus may move.
    const bool preCheck = FTagAdd == 1 || FTagCheck != 1;
    edTorrentFileCheckTorrent->setEnabled(AState);
    lblTorrentFileCheckTorrent->setEnabled(AState);
    btnAddCheckTorrent->setEnabled(AState);
    btnSizeLogCheckTorrent->setEnabled(AState);
    // SaveResults reports an empty log as a program error, so the button stays off until there is
    // a line to save.
    btnSaveLogCheckTorrent->setEnabled(AState && !LogLines(reLogCheckTorrent).isEmpty());
    FTorrentProperties->SetObjStateTorrentProperties(AState);
    if (AState) {
        btnCheckCancelCheckTorrent->setText(u"Check"_s);
        btnCheckCancelCheckTorrent->setEnabled(TorrentLoaded());
        if (preCheck && !FCancelCheckTorrent)
            btnAddCheckTorrent->setFocus();
    } else {
        btnCheckCancelCheckTorrent->setText(u"Cancel"_s);
        btnCheckCancelCheckTorrent->setEnabled(true);
        if (preCheck)
            btnCheckCancelCheckTorrent->setFocus();
    }
}

QString TPageCheckTorrent::ProposedLogName() const
{
    // Strips the last extension alone: "a.b.torrent" gives "a.b.check.txt". Before a torrent file
    // was chosen the name is "SNQ.check.txt".
    const QString name = QFileInfo(FTorrentFileName).completeBaseName();
    return (name.isEmpty() ? u"SNQ"_s : name) + u".check.txt"_s;
}

bool TPageCheckTorrent::SaveResults(bool AToFile)
{
    const QStringList lines = LogLines(reLogCheckTorrent);
    if (lines.isEmpty()) {
        DebugErrorMessageBox(Main().Window(),
                             u"The 'Save...' button must not be enabled (there aren't any results to save)"_s,
                             u"SaveProcessLogCheckTorrent"_s);
        return true;
    }
    ExportLines(Main().Window(), lines, AToFile,
                {u"sdSaveProcessLog"_s, u" Save process log as"_s, QString(), u"text file (*.txt)"_s,
                 u"txt"_s, ProposedLogName()},
                u"Process log"_s);
    return true;
}

void TPageCheckTorrent::ToggleLogSize()
{
    ToggleProcessLogSize(btnSizeLogCheckTorrent, FUpperControls, FLogExpanded);
}

void TPageCheckTorrent::UpdateStatusBarData()
{
    if (TStatusBarTasks *bar = Main().StatusBar()) {
        bar->SetGauge(true, 100);
        bar->SetGaugeValue(FProgressValueCheckTorrent);
    }
}

// The value is stored even when another page is active, but the status bar is left alone then;
// UpdateStatusBarData can show the stored value later.
void TPageCheckTorrent::SetProgressValue(int AValue)
{
    FProgressValueCheckTorrent = AValue;
    if (Main().ActivePageIndex() == PageIndex())
        UpdateStatusBarData();
}

bool TPageCheckTorrent::ReadInclPiecesOutOfPos()
{
    return ReadConfigFlag(Main().ConfigData(), s_Section, u"InclPiecesOutOfPos"_s, false, false,
                          Main().Window(), u"CheckTorrent -> ReadInteger"_s);
}

void TPageCheckTorrent::AddClicked()
{
    FTagAdd = 1;
    FTagCheck = 0;
    Main().BrowseForFiles(1);
}

// Empties both lists whatever the outcome, so the caller has nothing left to add itself. Exactly
// one file and no folder leads to a load, and that is posted rather than run inside this call.
void TPageCheckTorrent::AddSources(QStringList &AFiles, QStringList &AFolders)
{
    const QStringList files = AFiles;
    const bool folders = !AFolders.isEmpty();
    AFiles.clear();
    AFolders.clear();
    if (folders && !files.isEmpty()) {
        ShowStandardBox(Main().Window(), s_CaptionSonoquill,
                        u"You have selected both a file and a folder.\r\rPlease select only one file."_s,
                        TMsgIcon::Error);
    } else if (folders) {
        ShowStandardBox(Main().Window(), s_CaptionSonoquill,
                        u"You have selected one or more folders.\r\rPlease select a single torrent file."_s,
                        TMsgIcon::Error);
    } else if (files.size() > 1) {
        ShowStandardBox(Main().Window(), s_CaptionSonoquill,
                        u"You have selected more than one file.\r\rPlease select a single torrent file."_s,
                        TMsgIcon::Error);
    } else if (files.isEmpty()) {
        MsgBoxInformationInvalidFileExtension(Main().Window(), u"Check torrent"_s);
    } else {
        const QString path = QFileInfo(files.first()).absoluteFilePath();
        if (path == FTorrentFileName &&
            ShowStandardBox(
                Main().Window(), s_CaptionSonoquill,
                u"The torrent file to be added is already loaded.\r\rDo you want to re-load/re-decode "
                "the torrent file anyway?"_s,
                TMsgIcon::Question, TMsgButtons::YesNo, TMsgResult::Yes) != TMsgResult::Yes)
            return;
        PostMessage(Main().Window(), WM_LOADDECODETORRENTFILE, i_LoadRequest, 0,
                    std::make_unique<TTextPayload>(path));
    }
}

bool TPageCheckTorrent::event(QEvent *AEvent)
{
    if (AEvent->type() == TMessageEvent::EventType()) {
        auto *msg = static_cast<TMessageEvent *>(AEvent);
        switch (msg->Msg) {
        case WM_CHECKTORRENT:
            WMCheckTorrent(msg->WParam);
            return true;
        case WM_LOADDECODETORRENTFILE:
            // A message with another WParam counts as a load request, but without a text payload
            // it is dropped.
            if (msg->WParam == i_DecodeDone) {
                DecodeThreadDone();
            } else if (const auto *payload = dynamic_cast<const TTextPayload *>(msg->Payload.get())) {
                WMLoadDecodeTorrentFile(payload->Text);
            }
            return true;
        case WM_UPDATEGUICHECKTORRENT:
            if (const auto *data = dynamic_cast<const TDataGUICheckTorrent *>(msg->Payload.get()))
                WMUpdateGUICheckTorrent(*data);
            return true;
        default:
            break;
        }
    }
    return TTaskPageWidget::event(AEvent);
}

// The tags are set before BeginTask, so a SetObjStatePage called from there sees which kind of
// task starts. The cancel flag is cleared before either worker is created; a leftover true would
// stop the new one.
void TPageCheckTorrent::StartTask(bool APreCheck)
{
    FTagAdd = APreCheck ? 1 : 0;
    FTagCheck = APreCheck ? 0 : 1;
    Main().BeginTask(trCheckTorrent);
    FCancelCheckTorrent = false;
}

void TPageCheckTorrent::WMCheckTorrent(WPARAM AStep)
{
    switch (AStep) {
    case NS_StartProcessing:
        // Tested again although CheckAgainst did so, because another task may have started while
        // the message was waiting in the queue.
        if (Main().TaskRunning() != trNone || !TorrentLoaded())
            return;
        StartTask(false);
        PostMessage(Main().Window(), WM_CHECKTORRENT, NS_ProcessFiles);
        break;
    case NS_ProcessFiles:
        CheckTorrent();
        break;
    case NS_FinishProcessing:
        // A finish message that arrives without a running check or decode must not end some other
        // page's task.
        if (Main().TaskRunning() != trCheckTorrent)
            return;
        FCancelCheckTorrent = false;
        FTagAdd = 0;
        FTagCheck = 0;
        Main().EndTask();
        break;
    default:
        DebugErrorMessageBox(Main().Window(), s_InvalidParameter, u"WMCheckTorrent"_s);
    }
}

void TPageCheckTorrent::WMLoadDecodeTorrentFile(const QString &APathFileName)
{
    if (Main().TaskRunning() != trNone)
        return;
    LoadTorrentFileToCheck(APathFileName);
}

void TPageCheckTorrent::LoadTorrentFileToCheck(const QString &APathFileName)
{
    FTorrentProperties->ClearDataPagesTorrentFileProperties();
    FTorrentProperties->ShowPage(tppSummary);
    FLog.Clear();
    SetProgressValue(0);
    FTorrentFile->Clear();
    FDecodeSuccess = false;
    FToCheckTorrentAgainst.clear();
    FTorrentFileName = APathFileName;
    edTorrentFileCheckTorrent->setText(APathFileName);
    edTorrentFileCheckTorrent->setToolTip(APathFileName);
    btnCheckCancelCheckTorrent->setEnabled(false);

    FFileStream = std::make_unique<QFile>();
    // The file is opened before StartTask, so a failure leaves no task to end. The page then stays
    // without a loaded torrent, as the state was reset above.
    if (QString error; !LogOpenTorrentFile(FLog, *FFileStream, APathFileName, error)) {
        FFileStream.reset();
        DebugErrorMessageBox(Main().Window(), error, u"DecodeTorrentFileData -> TFileStream.Create"_s);
        return;
    }

    StartTask(true);
    LogDecodingTorrentFile(FLog);
    tmDecodeDotsCheckTorrent->start();
    FThreadRunningDecodeTorrentFile = true;
    QFile *stream = FFileStream.get();
    TTorrentFile *torrent = FTorrentFile.get();
    QObject *wnd = Main().Window();
    FDecodeThread = StartOwnedThread(
        [this, stream, torrent, wnd] {
            // The result is stored before the message is posted, so DecodeThreadDone finds it set.
            // The stream and the torrent object must stay alive until that method has released the
            // thread.
            FDecodeSuccess = torrent->Load(stream, &FCancelCheckTorrent);
            PostMessage(wnd, WM_LOADDECODETORRENTFILE, i_DecodeDone);
        },
        u"TThreadDecodeTorrentFile"_s);
}

void TPageCheckTorrent::DecodeThreadDone()
{
    if (!FDecodeThread)
        return;
    // The thread goes first, the stream it reads from after it. A second done message stops at the
    // test above.
    FDecodeThread.reset();
    tmDecodeDotsCheckTorrent->stop();
    FFileStream.reset();
    // Filling the views lets pending events run; "Cancel" still stops the load.
    if (FDecodeSuccess)
        FTorrentProperties->SetDataPagesTorrentFileProperties(*FTorrentFile, &FCancelCheckTorrent);
    // Stays true until the views are filled: CheckCancelClicked looks at it to decide that a click
    // cancels the load without asking.
    FThreadRunningDecodeTorrentFile = false;
    const bool loaded = FDecodeSuccess;
    if (FDecodeSuccess && FCancelCheckTorrent) {
        FDecodeSuccess = false;
        FTorrentProperties->ClearDataPagesTorrentFileProperties();
    }
    // The last two arguments tell three outcomes apart: true and false for a loaded torrent, false
    // and false for a failed or stopped decode, true and true for a decode that succeeded but was
    // cancelled by the time the views were filled.
    LogTorrentFileDecoded(FLog, *FTorrentFile, loaded, loaded && !FDecodeSuccess);
    PostMessage(Main().Window(), WM_CHECKTORRENT, NS_FinishProcessing);
}

void TPageCheckTorrent::CheckCancelClicked()
{
    if (FThreadRunningDecodeTorrentFile) {
        // Decoding stops before its next value; no question asked.
        FCancelCheckTorrent = true;
        return;
    }
    if (FCheckThread != nullptr) {
        // FCheck is tested after the question, since the check may have ended and been released
        // while the question was open.
        if (!FCancelCheckTorrent && Main().AskReallyCancel() && FCheck) {
            FCancelCheckTorrent = true;
            FCheck->Cancel();
        }
        return;
    }
    if (!TorrentLoaded() || Main().TaskRunning() != trNone)
        return;
    const bool multifile = FTorrentFile->Multifile();
    QString chosen;
    const QString startDir = Main().StartFolderToAddFrom();
    if (multifile) {
        QStringList folders;
        bool includeSubfolders = false;
        // Of several chosen folders the last one is used; the subfolder setting is not passed on.
        if (ExecBrowseForFolders(Main().Window(), trCheckTorrent, startDir, folders, includeSubfolders) &&
            !folders.isEmpty())
            chosen = folders.last();
    } else {
        const TBrowseFilesSetup setup = GetBrowseFilesSetup(trCheckTorrent, 0, 1, Main().Window());
        QStringList files;
        int filterIndex = 1;
        if (setup.Ok && ExecBrowseForFiles(Main().Window(), setup, startDir, filterIndex, files) &&
            !files.isEmpty())
            chosen = files.first();
    }
    if (chosen.isEmpty())
        return;
    Main().AddedFrom(multifile ? chosen : QFileInfo(chosen).absolutePath() + u'/');
    CheckAgainst(chosen);
}

void TPageCheckTorrent::CheckAgainst(const QString &APath)
{
    if (!TorrentLoaded() || Main().TaskRunning() != trNone)
        return;
    FToCheckTorrentAgainst = APath;
    // A multi-file torrent is checked against a folder path ending in a slash: "/music/show"
    // becomes "/music/show/". A single file's path stays as it is.
    if (FTorrentFile->Multifile() && !FToCheckTorrentAgainst.endsWith(u'/'))
        FToCheckTorrentAgainst += u'/';
    PostMessage(Main().Window(), WM_CHECKTORRENT, NS_StartProcessing);
}

void TPageCheckTorrent::CheckTorrent()
{
    const bool inclPiecesOutOfPos = ReadInclPiecesOutOfPos();
    // Drops the lines of an earlier check, so a repeated check starts right below the decoding
    // line.
    FLog.RemoveLinesFrom(i_FirstCheckLine);
    SetProgressValue(0);

    FCheck = std::make_unique<TCheckTorrent>(*FTorrentFile, FToCheckTorrentAgainst, inclPiecesOutOfPos);
    QObject *wnd = Main().Window();
    TProcessLog &checkLog = FCheck->Log();
    // The change is taken from the worker's log here and travels in the payload, so the GUI thread
    // doesn't read that log while the check writes to it. The reference stays valid as long as
    // FCheck lives.
    checkLog.SetChangeHandler([wnd, &checkLog](int AIndex) {
        auto data = std::make_unique<TDataGUICheckTorrent>();
        data->Change = TakeLogChange(checkLog, AIndex);
        PostUpdate(wnd, std::move(data));
    });
    // Kept behind a shared pointer because the handler is a const callable and may be copied; its
    // copies then count on the same value.
    auto lastPercent = std::make_shared<int>(0);
    FCheck->SetProgressHandler([wnd, lastPercent, hook = FCheckProgressHook](qint64 AValue, qint64 AMaximum) {
        if (hook)
            hook();
        // 150 of 400 bytes give 37; a value above the maximum gives 100, a maximum of 0 gives 0.
        // Only a higher percent is posted, so a check sends at most 100 progress messages, and 0
        // is not sent because the gauge was reset above.
        const int percent = AMaximum > 0 ? int(std::min(AValue, AMaximum) * 100 / AMaximum) : 0;
        if (percent <= *lastPercent)
            return;
        *lastPercent = percent;
        auto data = std::make_unique<TDataGUICheckTorrent>();
        data->Mode = umUpdateProgress;
        data->Value = percent;
        PostUpdate(wnd, std::move(data));
    });
    // The thread captures this pointer and the window instead of the page; CheckThreadDone must
    // release the thread before FCheck.
    TCheckTorrent *check = FCheck.get();
    FCheckThread = StartOwnedThread(
        [check, wnd] {
            check->Run();
            auto data = std::make_unique<TDataGUICheckTorrent>();
            data->Mode = umThreadDone;
            PostUpdate(wnd, std::move(data));
        },
        u"TThreadCheckTorrent"_s);
}

void TPageCheckTorrent::WMUpdateGUICheckTorrent(const TDataGUICheckTorrent &AData)
{
    switch (AData.Mode) {
    case umUpdateProgress:
        SetProgressValue(AData.Value);
        return;
    case umThreadDone:
        CheckThreadDone();
        return;
    default:
        break;
    }
    ApplyLogChange(FLog, AData.Change, i_FirstCheckLine);
}

void TPageCheckTorrent::CheckThreadDone()
{
    if (!FCheckThread)
        return;
    // Releases the thread before the check object it ran on. Finishing is posted, so it is handled
    // after this message.
    FCheckThread.reset();
    FCheck.reset();
    QScrollBar *scrollBar = reLogCheckTorrent->verticalScrollBar();
    scrollBar->setValue(scrollBar->maximum());
    PostMessage(Main().Window(), WM_CHECKTORRENT, NS_FinishProcessing);
}
