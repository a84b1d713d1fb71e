// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uPageShowFileProperties.h"

#include "ListBoxExt.h"
#include "app/uMemIniFiles.h"
#include "misc/uMiscFunc.h"
#include "misc/uMiscMessages.h"
#include "tools/uShntool.h"
#include "tools/uToolFolder.h"
#include "uListPage.h"
#include "uPageHost.h"
#include "uProcessLog.h"
#include "uStatusBarTasks.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The style hint makes Qt pick another fixed-width font where Courier New is not installed.
// Columns lined up with spaces need equal character widths.
QFont LogFont()
{
    QFont font(u"Courier New"_s, 8);
    font.setStyleHint(QFont::Monospace);
    return font;
}

// Resolves the colour against the palette of the given edit, so the format belongs to the palette
// at the time of the call. A later palette change does not recolour text that was already
// inserted.
QTextCharFormat CharFormat(const QTextEdit *AEdit, TColor AColor)
{
    QTextCharFormat format;
    format.setForeground(ToQColor(AColor, AEdit->palette()));
    return format;
}

} // namespace

// Legend window.

TfrmLegendLenMode::TfrmLegendLenMode(QWidget *AParent) : QDialog(AParent)
{
    setObjectName(u"frmLegendLenMode"_s);
    setWindowTitle(u" Summary mode:  one-character abbreviations"_s);
    // CustomizeWindowHint drops the default title bar buttons and WindowTitleHint brings back just
    // the title. The dialog is left with the Close button or the Escape key.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);
    // Above 96 dots per inch the fixed width gains 20 pixels: at 96 it is 494, at 120 it is 514.
    // Without a parent there is no screen to ask, and the width stays 494.
    const bool highDpi = AParent && AParent->screen() && AParent->screen()->logicalDotsPerInchX() > 96;
    setFixedSize(494 + (highDpi ? 20 : 0), 380);
    FText = new QTextEdit(this);
    FText->setObjectName(u"reLegendLenMode"_s);
    FText->setReadOnly(true);
    FText->setLineWrapMode(QTextEdit::NoWrap);
    FText->setFont(LogFont());
    // Lets eventFilter() see the focus events of the text, which it passes on to the Close button.
    FText->installEventFilter(this);
    FBtnClose = new QPushButton(u"Close"_s, this);
    FBtnClose->setObjectName(u"btnCloseLegendLenMode"_s);
    FBtnClose->setDefault(true);
    connect(FBtnClose, &QPushButton::clicked, this, &QDialog::accept);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(FText);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(FBtnClose);
    layout->addLayout(buttons);

    QTextCursor cursor(FText->document());
    const QTextCharFormat plain = CharFormat(FText, CL_SystemWindowText);
    const QTextCharFormat blue = CharFormat(FText, CL_LogBlue);
    const QTextCharFormat red = CharFormat(FText, CL_LogRed);
    // Writes one legend row and leaves the cursor at the start of a new, empty line, so calls can
    // simply follow each other.
    auto code = [&](const QString &ACode, const QString &AMeaning) {
        cursor.insertText(u"   "_s, plain);
        cursor.insertText(ACode, red);
        cursor.insertText(u"   "_s + AMeaning, plain);
        cursor.insertBlock();
    };
    // The cursor already stands on an empty line when this is called, so the first insertBlock()
    // leaves that line blank above the heading. The two at the end finish the heading and leave
    // one blank line below it.
    auto group = [&](const QString &AColumn) {
        cursor.insertBlock();
        cursor.insertText(u" "_s, plain);
        cursor.insertText(AColumn, blue);
        cursor.insertText(u" column:"_s, plain);
        cursor.insertBlock();
        cursor.insertBlock();
    };
    cursor.insertText(u" All three columns "_s, plain);
    cursor.insertText(u"cdr"_s, blue);
    cursor.insertText(u", "_s, plain);
    cursor.insertText(u"WAVE"_s, blue);
    cursor.insertText(u", "_s, plain);
    cursor.insertText(u"problems"_s, blue);
    cursor.insertText(u":"_s, plain);
    cursor.insertBlock();
    cursor.insertBlock();
    code(u"-"_s, u"particular entry is OK or normal"_s);
    code(u"x"_s, u"particular entry is not applicable or cannot be determined"_s);
    group(u"cdr"_s);
    code(u"c"_s, u"WAVE data is not CD-quality"_s);
    code(u"b"_s, u"CD-quality WAVE data is not cut on a sector boundary"_s);
    code(u"s"_s, u"CD-quality WAVE data is too short to be burned"_s);
    group(u"WAVE"_s);
    code(u"h"_s, u"WAVE header is not canonical"_s);
    code(u"e"_s, u"WAVE file contains extra RIFF chunks"_s);
    group(u"problems"_s);
    code(u"3"_s, u"file contains an ID3v2 tag"_s);
    code(u"a"_s, u"audio data is not block-aligned"_s);
    code(u"i"_s, u"WAVE header is inconsistent about data size and/or file size"_s);
    code(u"t"_s, u"WAVE file seems to be truncated"_s);
    code(u"j"_s, u"WAVE file seems to have junk appended to it"_s);
    FBtnClose->setFocus();
}

// Keeps the keyboard focus on the Close button, so that Enter closes the window and no caret stays
// in the text. The move is put off with a zero timer until the current focus change is finished,
// and the event itself still goes on to the base class.
bool TfrmLegendLenMode::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == FText && AEvent->type() == QEvent::FocusIn)
        QTimer::singleShot(0, FBtnClose, qOverload<>(&QWidget::setFocus));
    return QDialog::eventFilter(AWatched, AEvent);
}

// The page.

TPageShowFileProperties::TPageShowFileProperties(IPageHost &AMain)
    : TTaskPageWidget(AMain, trShowFileProperties, u"tsShowFileProperties"_s),
      FLog(FAudioFilesListShowFileProperties, AMain.Window())
{
    auto makeButton = [](QWidget *AParent, const QString &AName, const QString &ACaption) {
        auto *button = new QPushButton(ACaption, AParent);
        button->setObjectName(AName);
        return button;
    };
    gbFilesShowFileProperties = new QGroupBox(u" Audio files "_s, this);
    gbFilesShowFileProperties->setObjectName(u"gbFilesShowFileProperties"_s);
    lbxFilesShowFileProperties = new TListBoxExt(gbFilesShowFileProperties);
    lbxFilesShowFileProperties->setObjectName(u"lbxFilesShowFileProperties"_s);
    lbxFilesShowFileProperties->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lbxFilesShowFileProperties->setUniformItemSizes(true);
    btnAddShowFileProperties =
        makeButton(gbFilesShowFileProperties, u"btnAddShowFileProperties"_s, u"Add..."_s);
    btnRemoveShowFileProperties =
        makeButton(gbFilesShowFileProperties, u"btnRemoveShowFileProperties"_s, u"Remove"_s);
    btnClearShowFileProperties =
        makeButton(gbFilesShowFileProperties, u"btnClearShowFileProperties"_s, u"Clear"_s);
    btnShowCancelShowFileProperties =
        makeButton(gbFilesShowFileProperties, u"btnShowCancelShowFileProperties"_s, u"Show"_s);
    rbLenModeShowFileProperties = new QRadioButton(u"Summary"_s, gbFilesShowFileProperties);
    rbLenModeShowFileProperties->setObjectName(u"rbLenModeShowFileProperties"_s);
    // Set before the toggled signal is connected further down, so the handler does not run here
    // and FModeShowFileProperties keeps the value it was initialised with.
    rbLenModeShowFileProperties->setChecked(true);
    rbInfoModeShowFileProperties = new QRadioButton(u"Details"_s, gbFilesShowFileProperties);
    rbInfoModeShowFileProperties->setObjectName(u"rbInfoModeShowFileProperties"_s);

    auto *side = new QVBoxLayout;
    side->addWidget(btnAddShowFileProperties);
    side->addWidget(btnRemoveShowFileProperties);
    side->addWidget(btnClearShowFileProperties);
    side->addStretch();
    side->addWidget(rbLenModeShowFileProperties);
    side->addWidget(rbInfoModeShowFileProperties);
    side->addStretch();
    side->addWidget(btnShowCancelShowFileProperties);
    auto *files = new QHBoxLayout(gbFilesShowFileProperties);
    files->addWidget(lbxFilesShowFileProperties, 1);
    files->addLayout(side);

    gbLogShowFileProperties = new QGroupBox(u" Process log "_s, this);
    gbLogShowFileProperties->setObjectName(u"gbLogShowFileProperties"_s);
    reLogShowFileProperties = new QTextEdit(gbLogShowFileProperties);
    reLogShowFileProperties->setObjectName(u"reLogShowFileProperties"_s);
    InitProcessLog(reLogShowFileProperties);
    // Comes after InitProcessLog() so that the fixed-width font has the last word.
    reLogShowFileProperties->setFont(LogFont());
    FLogView = new TProcessLogView(reLogShowFileProperties, FLog.Log(), false);
    btnLegendShowFileProperties =
        makeButton(gbLogShowFileProperties, u"btnLegendShowFileProperties"_s, u"Legend"_s);
    btnSaveLogShowFileProperties =
        makeButton(gbLogShowFileProperties, u"btnSaveLogShowFileProperties"_s, u"Save..."_s);
    btnSizeLogShowFileProperties =
        makeButton(gbLogShowFileProperties, u"btnSizeLogShowFileProperties"_s, u"Expand"_s);
    auto *logButtons = new QVBoxLayout;
    logButtons->addWidget(btnLegendShowFileProperties);
    logButtons->addStretch();
    logButtons->addWidget(btnSaveLogShowFileProperties);
    logButtons->addWidget(btnSizeLogShowFileProperties);
    auto *log = new QHBoxLayout(gbLogShowFileProperties);
    log->addWidget(reLogShowFileProperties, 1);
    log->addLayout(logButtons);

    auto *layout = new QVBoxLayout(this);
    // The stretch factors share the height 2 to 3 while both groups are visible: of 500 spare
    // pixels about 200 go to the files and 300 to the log. ToggleLogSize() hides the first group,
    // and the log then takes all of it.
    layout->addWidget(gbFilesShowFileProperties, 2);
    layout->addWidget(gbLogShowFileProperties, 3);

    FFlushTimer = new QTimer(this);
    // During a run the log is drawn at most about ten times a second by this timer, however many
    // lines arrive in between. The timer is started in RunShowFileProperties() and stopped in
    // ThreadDone().
    FFlushTimer->setInterval(100);
    connect(FFlushTimer, &QTimer::timeout, this, &TPageShowFileProperties::FlushLog);

    // FLog does not know the page; it asks for the progress timer and for a status bar update
    // through these two callbacks. Both capture the page, so they are valid just as long as it
    // exists.
    FLog.OnProgressTimer = [this](bool AEnable) { ProgressTimer(AEnable); };
    FLog.OnStatsChanged = [this] { UpdateStatusBarData(); };

    auto *addMenu = new QMenu(this);
    QAction *addFiles = addMenu->addAction(u"Add individual supported audio files..."_s);
    QAction *addFolders = addMenu->addAction(u"Add all supported audio files located in a folder..."_s);
    connect(addFiles, &QAction::triggered, this, [this] { Main().BrowseForFiles(); });
    connect(addFolders, &QAction::triggered, this, [this] { Main().BrowseForFolders(); });
    btnAddShowFileProperties->setContextMenuPolicy(Qt::CustomContextMenu);
    // A left click browses for files at once, a right click opens this menu. The position arrives
    // in button coordinates and has to be mapped to the screen for popup().
    connect(
        btnAddShowFileProperties, &QWidget::customContextMenuRequested, this,
        [this, addMenu](const QPoint &APos) { addMenu->popup(btnAddShowFileProperties->mapToGlobal(APos)); });
    connect(btnAddShowFileProperties, &QPushButton::clicked, this, [this] { Main().BrowseForFiles(); });
    connect(btnRemoveShowFileProperties, &QPushButton::clicked, this, [this] { RemoveSelectedFiles(); });
    connect(btnClearShowFileProperties, &QPushButton::clicked, this, [this] { ClearFileList(); });
    connect(btnShowCancelShowFileProperties, &QPushButton::clicked, this, [this] { StartCancelClicked(); });
    // The two radio buttons exclude each other, so this one signal covers both directions: 1
    // stands for Summary, 0 for Details. The log is emptied because its lines belong to the former
    // mode, and the page state is refreshed because the Legend button depends on the mode.
    connect(rbLenModeShowFileProperties, &QRadioButton::toggled, this, [this](bool AChecked) {
        FModeShowFileProperties = AChecked ? 1 : 0;
        FLog.ClearLog();
        FlushLog();
        SetObjStatePage(Main().TaskRunning() == trNone);
    });
    connect(btnLegendShowFileProperties, &QPushButton::clicked, this, [this] { ShowLegend(); });
    connect(btnSizeLogShowFileProperties, &QPushButton::clicked, this, [this] { ToggleLogSize(); });

    auto *saveMenu = new QMenu(this);
    saveMenu->addAction(u"Save to file..."_s, this, [this] { SaveResults(true); });
    saveMenu->addAction(u"Copy to clipboard"_s, this, [this] { SaveResults(false); });
    connect(btnSaveLogShowFileProperties, &QPushButton::clicked, this, [this, saveMenu] {
        // Opens the menu at the lower left corner of the button, like a drop-down.
        saveMenu->popup(
            btnSaveLogShowFileProperties->mapToGlobal(QPoint(0, btnSaveLogShowFileProperties->height())));
    });
}

// Disconnects before terminating, so the finished signal of the worker can no longer call
// ThreadDone() on a page that is being destroyed.
TPageShowFileProperties::~TPageShowFileProperties()
{
    if (FThreadOutputShntool) {
        FThreadOutputShntool->disconnect(this);
        FThreadOutputShntool->Terminate();
        FThreadOutputShntool.reset();
    }
}

void TPageShowFileProperties::InitPage()
{
    SetObjStatePage(true);
}

// True means idle, false means a task is running. The Show button serves both states: it turns
// into Cancel and stays enabled while the other controls are locked. StartCancelClicked() does not
// look at the caption but at the running task, so the two have to be kept in step by calling this
// whenever a task begins or ends.
void TPageShowFileProperties::SetObjStatePage(bool AState)
{
    if (AState) {
        const bool hasFiles = !FAudioFilesListShowFileProperties.IsEmpty();
        btnAddShowFileProperties->setEnabled(true);
        rbLenModeShowFileProperties->setEnabled(true);
        rbInfoModeShowFileProperties->setEnabled(true);
        btnSizeLogShowFileProperties->setEnabled(true);
        btnRemoveShowFileProperties->setEnabled(hasFiles);
        btnClearShowFileProperties->setEnabled(hasFiles);
        btnShowCancelShowFileProperties->setText(u"Show"_s);
        btnShowCancelShowFileProperties->setEnabled(hasFiles);
        btnLegendShowFileProperties->setEnabled(FModeShowFileProperties == 1);
        btnSaveLogShowFileProperties->setEnabled(FLog.LineCount() > 0);
        // A hidden page must not take the focus from the page in front. Focus goes to the next
        // useful step: Show if there are files, otherwise Add.
        if (isVisible())
            (hasFiles ? btnShowCancelShowFileProperties : btnAddShowFileProperties)->setFocus();
    } else {
        // The list box is not among these, so it can still be scrolled during a task. A Delete key
        // pressed there is stopped by the task check in RemoveSelectedFiles().
        for (QWidget *control : std::initializer_list<QWidget *>{
                 btnAddShowFileProperties, btnRemoveShowFileProperties, btnClearShowFileProperties,
                 rbLenModeShowFileProperties, rbInfoModeShowFileProperties, btnLegendShowFileProperties,
                 btnSaveLogShowFileProperties, btnSizeLogShowFileProperties})
            control->setEnabled(false);
        lbxFilesShowFileProperties->clearSelection();
        btnShowCancelShowFileProperties->setText(u"Cancel"_s);
        btnShowCancelShowFileProperties->setEnabled(true);
    }
}

QWidget *TPageShowFileProperties::InitialFocusControl()
{
    return btnAddShowFileProperties;
}

void TPageShowFileProperties::showEvent(QShowEvent *AEvent)
{
    TTaskPageWidget::showEvent(AEvent);
    // A log left expanded is folded back, so the file list is visible each time the page is shown.
    if (FLogExpanded)
        ToggleLogSize();
}

void TPageShowFileProperties::UpdateStatusBarData()
{
    // The pages share one status bar, so a page in the background must not write to it.
    if (Main().ActivePageIndex() != PageIndex())
        return;
    TStatusBarTasks *statusBar = Main().StatusBar();
    const TStatsShowFileProperties &stats = FLog.Stats();
    const int total = FAudioFilesListShowFileProperties.Count();
    const bool anyFiles = total > 0;
    // Properties and Errors depend on at least one processed file, Processed just on a non-empty
    // list. With 5 files and none processed yet, the first two panels get true and the last two
    // false.
    const bool anyProcessed = anyFiles && stats.Processed > 0;
    statusBar->SetPanelText(0, PanelCountText(u"Total"_s, total, true));
    statusBar->SetPanelText(1, PanelCountText(u"Processed"_s, stats.Processed, anyFiles));
    statusBar->SetPanelText(2, PanelCountText(u"Properties"_s, stats.Properties, anyProcessed));
    statusBar->SetPanelText(3, PanelCountText(u"Errors"_s, stats.Errors, anyProcessed));
}

// The statistics are reset before the status bar is updated, and the log is emptied before it is
// rendered; the other way round the old content would stay on screen.
void TPageShowFileProperties::ClearLogAndStats()
{
    FLog.ClearLog();
    FLog.Stats() = {};
    FlushLog();
    UpdateStatusBarData();
}

// Row i of the list box shows file i of the list. RemoveSelectedFiles() uses row numbers as file
// indexes, so this order must be kept. Updates are switched off meanwhile to avoid a repaint for
// each added item.
void TPageShowFileProperties::RebuildFileList()
{
    lbxFilesShowFileProperties->setUpdatesEnabled(false);
    lbxFilesShowFileProperties->Clear();
    for (int i = 0; i < FAudioFilesListShowFileProperties.Count(); ++i)
        lbxFilesShowFileProperties->AddItem(FAudioFilesListShowFileProperties.GetPathFileName(i));
    lbxFilesShowFileProperties->setUpdatesEnabled(true);
}

// Returns the number of files that were really added. If it is 0, the list box, log and statistics
// stay untouched. AFiles is emptied in either case, so the caller cannot read its paths
// afterwards.
int TPageShowFileProperties::AddFiles(QStringList &AFiles)
{
    const int added = FAudioFilesListShowFileProperties.Add(AFiles);
    if (added > 0) {
        FAudioFilesListShowFileProperties.ResetStatusMessages(QString(), CL_Queued);
        RebuildFileList();
        lbxFilesShowFileProperties->scrollToBottom();
        ClearLogAndStats();
    }
    AFiles.clear();
    return added;
}

void TPageShowFileProperties::FilesAdded(bool)
{
    UpdateStatusBarData();
    SetObjStatePage(true);
}

QString TPageShowFileProperties::CommandCaption() const
{
    return u"Show audio file &properties"_s;
}

void TPageShowFileProperties::AppendFiles(const QStringList &APaths)
{
    // Add() takes a list it may change, hence the copy of the constant argument.
    QStringList files = APaths;
    FAudioFilesListShowFileProperties.Add(files);
    FAudioFilesListShowFileProperties.ResetStatusMessages(QString(), CL_Queued);
    RebuildFileList();
    ClearLogAndStats();
    SetObjStatePage(true);
}

void TPageShowFileProperties::ClearFileList()
{
    // A folder search clears the list once it has found files for it.
    const TTaskRunning running = Main().TaskRunning();
    if (running != trNone && running != trEnumFiles)
        return;
    FAudioFilesListShowFileProperties.Clear();
    lbxFilesShowFileProperties->Clear();
    ClearLogAndStats();
    // After a folder search the page stays locked here, because that task is still running.
    // FilesAdded() unlocks it.
    SetObjStatePage(running == trNone);
}

// Works in the idle state and needs a selection, otherwise it reports an error. If every file is
// selected it hands over to ClearFileList(), which also resets the log, statistics and buttons.
void TPageShowFileProperties::RemoveSelectedFiles()
{
    if (Main().TaskRunning() != trNone)
        return;
    std::vector<int> rows;
    for (const QModelIndex &index : lbxFilesShowFileProperties->selectionModel()->selectedRows())
        rows.push_back(index.row());
    if (rows.empty()) {
        MsgBoxErrorNoFilesSelected(Main().Window());
        return;
    }
    FLog.ClearLog();
    FlushLog();
    if (static_cast<int>(rows.size()) == FAudioFilesListShowFileProperties.Count()) {
        ClearFileList();
        return;
    }
    const int scroll = lbxFilesShowFileProperties->verticalScrollBar()->value();
    // Deletes from the bottom up, since each deletion moves the rows below it. With rows 1 and 3
    // selected, 3 goes first and 1 is still right; starting with 1 would turn the old row 3 into
    // row 2 and remove the wrong file.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int row : rows) {
        FAudioFilesListShowFileProperties.Delete(row);
        lbxFilesShowFileProperties->DeleteItem(row);
    }
    lbxFilesShowFileProperties->clearSelection();
    // Restores the position taken before the deletions, so the view does not jump.
    lbxFilesShowFileProperties->verticalScrollBar()->setValue(scroll);
    FLog.Stats() = {};
    UpdateStatusBarData();
    SetObjStatePage(true);
}

void TPageShowFileProperties::DeleteKeyReleased()
{
    // On an empty list the key does nothing, instead of bringing up the message about missing
    // selection.
    if (!FAudioFilesListShowFileProperties.IsEmpty())
        RemoveSelectedFiles();
}

// Draws what FLog has collected so far. The Save button is tied to the idle state as well as to
// the line count, so the flushes during a run do not enable it.
void TPageShowFileProperties::FlushLog()
{
    FLogView->Render();
    btnSaveLogShowFileProperties->setEnabled(Main().TaskRunning() == trNone && FLog.LineCount() > 0);
}

QStringList TPageShowFileProperties::LogText()
{
    // Lines that arrived since the last timer tick are not in the text edit yet, so it is brought
    // up to date before it is read.
    FlushLog();
    return LogLines(reLogShowFileProperties);
}

bool TPageShowFileProperties::ProgressDot()
{
    FLog.AppendToLastLine(u"."_s);
    FlushLog();
    return true;
}

// Starts or stops the timer owned by the main window, which may not exist.
void TPageShowFileProperties::ProgressTimer(bool AEnable)
{
    auto *timer = Main().ProgressTimer();
    if (timer == nullptr)
        return;
    if (!AEnable) {
        timer->stop();
        return;
    }
    // An interval of 0 would make the timer fire whenever the event loop is idle, so it is
    // replaced by one second. An interval set elsewhere is kept.
    if (timer->interval() == 0)
        timer->setInterval(1000);
    timer->start();
}

bool TPageShowFileProperties::SaveResults(bool AToFile)
{
    FlushLog();
    const bool sameDir = FLog.FilesInSameDir();
    // The folder name is passed on just when all the files share one folder, in which case the
    // first file can speak for the rest. Otherwise, or with an empty list, it stays empty.
    const QString lastDir =
        sameDir && !FAudioFilesListShowFileProperties.IsEmpty()
            ? GetLastSubDir(QFileInfo(FAudioFilesListShowFileProperties.GetPathFileName(0)).absolutePath())
            : QString();
    SaveProcessLog(Main().Window(), reLogShowFileProperties, AToFile, FModeShowFileProperties == 0, sameDir,
                   lastDir);
    return true;
}

// Receives the steps of the run and the progress of the worker as posted messages. An event of
// this type counts as handled even if its message matches neither case; other event types go to
// the base class.
bool TPageShowFileProperties::event(QEvent *AEvent)
{
    if (AEvent->type() != TMessageEvent::EventType())
        return TTaskPageWidget::event(AEvent);
    auto *msg = static_cast<TMessageEvent *>(AEvent);
    if (msg->Msg == WM_SHOWAUDIOFILEPROPERTIES)
        WMShowAudioFileProperties(msg->WParam);
    else if (msg->Msg == WM_PROGRESSSHOWFILEPROPERTIESTHREAD)
        FLog.HandleProgress(*msg);
    return true;
}

void TPageShowFileProperties::StartCancelClicked()
{
    IPageHost &main = Main();
    if (main.TaskRunning() == trNone) {
        // The run is started by a posted message and not by a direct call, so the click handler
        // returns first.
        if (IsThirdPartyStuffAvailable(main.Window(), trShowFileProperties))
            PostMessage(main.Window(), WM_SHOWAUDIOFILEPROPERTIES, 1);
        else
            MsgBoxErrorMissingThirdPartyBinary(main.Window());
        return;
    }
    // Ignores the click if another task is running, if cancelling was already confirmed, or if the
    // worker has gone.
    if (main.TaskRunning() != trShowFileProperties || FCancelShowAudioFileProperties || !FThreadOutputShntool)
        return;
    // The worker is held while the question is open, and the progress timer is stopped with it so
    // no dots are added. Whether the timer was active is remembered, so that it is not started on
    // return if it was idle before.
    FThreadOutputShntool->SuspendWork();
    auto *timer = main.ProgressTimer();
    const bool timerWasActive = timer != nullptr && timer->isActive();
    if (timerWasActive)
        timer->stop();
    const bool cancel = main.AskReallyCancel();
    // The event loop runs while the question is open, so ThreadDone() may have released the worker
    // in the meantime. The pointer has to be checked again before it is used.
    if (!FThreadOutputShntool)
        return;
    if (cancel) {
        // Set before the worker is let go, so ThreadDone() finds it and passes it to FinishRun().
        FCancelShowAudioFileProperties = true;
        FThreadOutputShntool->ResumeWork();
        FThreadOutputShntool->Terminate();
    } else {
        if (timerWasActive)
            timer->start();
        FThreadOutputShntool->ResumeWork();
    }
}

// Runs a task in three posted steps: 1 reserves the task and resets the state, 2 starts the
// worker, 3 releases the task and unlocks the page. Step 1 posts step 2, while step 3 is posted by
// ThreadDone() when the worker has finished. If BeginTask() refuses, nothing has been changed yet.
void TPageShowFileProperties::WMShowAudioFileProperties(WPARAM AStep)
{
    IPageHost &main = Main();
    switch (AStep) {
    case 1:
        if (!main.BeginTask(trShowFileProperties))
            return;
        ClearLogAndStats();
        FAudioFilesListShowFileProperties.ResetStatusMessages(QString(), CL_Queued);
        FCancelShowAudioFileProperties = false;
        PostMessage(main.Window(), WM_SHOWAUDIOFILEPROPERTIES, 2);
        return;
    case 2:
        RunShowFileProperties();
        return;
    case 3:
        FCancelShowAudioFileProperties = false;
        // The task ends before the page is unlocked, so that FlushLog() and the buttons agree on
        // the idle state.
        main.EndTask();
        SetObjStatePage(true);
        return;
    default:
        DebugErrorMessageBox(main.Window(), s_InvalidParameter, u"WMShowAudioFileProperties"_s);
    }
}

void TPageShowFileProperties::RunShowFileProperties()
{
    IPageHost &main = Main();
    // The mode is read once here and used for both the log and the worker, so the two cannot
    // differ within a run.
    const bool summary = FModeShowFileProperties == 1;
    FLog.BeginRun(summary);
    FlushLog();
    QString fileUnit;
    QString totalUnit;
    // The size units matter for the summary; in Details mode both strings are passed on empty.
    if (summary)
        ReadSizeUnits(*main.ConfigData(), main.Window(), fileUnit, totalUnit);
    FThreadOutputShntool.reset(new TThreadOutputShntool(main.Window()));
    // Connected before start(), so even a very short run cannot finish unnoticed. The queued
    // connection makes ThreadDone() run from the event loop of the page's thread, where it may
    // touch widgets.
    connect(FThreadOutputShntool.get(), &QThread::finished, this, &TPageShowFileProperties::ThreadDone,
            Qt::QueuedConnection);
    SetUpPropertiesRun(*FThreadOutputShntool, FAudioFilesListShowFileProperties, summary, fileUnit,
                       totalUnit);
    FThreadOutputShntool->start();
    FThreadRunningShowFileProperties = true;
    FFlushTimer->start();
}

// Reached after a complete run and after a cancelled one alike. Both timers are stopped first,
// then FinishRun() closes the log, and the last FlushLog() shows the lines that came after the
// final timer tick. The cancel flag is still needed here, which is why it is cleared no earlier
// than step 3.
void TPageShowFileProperties::ThreadDone()
{
    FThreadOutputShntool.reset();
    FFlushTimer->stop();
    ProgressTimer(false);
    FLog.FinishRun(FCancelShowAudioFileProperties);
    FlushLog();
    UpdateStatusBarData();
    FThreadRunningShowFileProperties = false;
    PostMessage(Main().Window(), WM_SHOWAUDIOFILEPROPERTIES, 3);
}

void TPageShowFileProperties::ToggleLogSize()
{
    FLogExpanded = !FLogExpanded;
    gbFilesShowFileProperties->setVisible(!FLogExpanded);
    btnSizeLogShowFileProperties->setText(FLogExpanded ? u"Collapse"_s : u"Expand"_s);
    // The height of the log has changed, so it is scrolled to the end again to keep the newest
    // lines in view.
    if (FLog.LineCount() > 0)
        reLogShowFileProperties->verticalScrollBar()->setValue(
            reLogShowFileProperties->verticalScrollBar()->maximum());
}

void TPageShowFileProperties::ShowLegend()
{
    TfrmLegendLenMode legend(Main().Window());
    // Blocks until the window is closed, so the dialog can live on the stack.
    legend.exec();
}
