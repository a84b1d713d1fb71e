// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uMain.h"

#include "uAbout.h"
#include "uAddFilesPipeline.h"
#include "uCheckForUpdate.h"
#include "uGuiFunc.h"
#include "uPageDescriptions.h"
#include "uScreenshot.h"

#include "app/uAppPaths.h"
#include "app/uCopyData.h"
#include "app/uMemIniFiles.h"
#include "app/uSingleInstance.h"
#include "app/uUpdateClient.h"
#include "files/uAddOptions.h"
#include "files/uSupportedFiles.h"
#include "files/uThrdEnumFiles.h"
#include "misc/uMiscFunc.h"
#include "misc/uMiscMessages.h"
#include "misc/uPostedMessage.h"
#include "tools/uToolFolder.h"
#include "uAddOptions.h"
#include "uBrowseDialogs.h"
#include "uInfoSearchingForAudioFiles.h"
#include "uPages.h"
#include "uPreferencesDialog.h"
#include "uStatusBarTasks.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLocalSocket>
#include <QMenuBar>
#include <QMimeData>
#include <QRadioButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QUrl>

namespace {

// Runs the main window: it reads the configuration, builds the stack of pages and the menu
// commands that switch between them, and hands posted messages, key releases, drops and status bar
// clicks on to a page or to the add-files pipeline. FTaskRunning is the state most of it shares:
// trNone means idle, and its other values block clicks, the Delete key and new drags. Screenshots
// and the silent update check finish outside the call that starts them and report back through a
// posted message or a queued signal. Nearly everything needs FConfigData, so FormCreate loads it
// first and FormDestroy frees it near its end, after the timer, the update check and the pipeline
// have been stopped.
const QString s_CaptionPrefix = QStringLiteral("  Sonoquill");

// Show commands of a stored window placement.
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
// Replaces a stored minimized state in RestoreWindowPlacement. ShowWindow tests only for the
// maximized state, so this value leads to a plain show().
constexpr int SW_RESTORE = 9;

// An outer size with frame and menu. FormCreate takes 8 x 58 off and adds the real menu bar
// height, because Qt's minimum size leaves out the frame: with a menu bar 22 high the result is
// 634 x 429.
const QSize s_MinimumWindowSize(642, 465);

} // namespace

TfrmSonoQ3::TfrmSonoQ3(const QStringList &AArguments, const QString &AAppDataFolder,
                       const QString &AProgramFolder, QWidget *AParent)
    : QMainWindow(AParent)
{
    // All setup is in FormCreate, which may return early. The window object then exists without
    // configuration, pages or menus.
    setObjectName(QStringLiteral("frmSonoQ3"));
    FormCreate(AArguments, AAppDataFolder, AProgramFolder);
}

TfrmSonoQ3::~TfrmSonoQ3()
{
    // Does nothing when closeEvent has already run it; this call covers a window that is destroyed
    // without having been closed.
    FormDestroy();
}

// The order matters: the configuration comes first because later steps read it, and the pages,
// menu actions and status bar must exist before SetStartupPage, which triggers a page command that
// uses all three.
void TfrmSonoQ3::FormCreate(const QStringList &AArguments, const QString &AAppDataFolder,
                            const QString &AProgramFolder)
{
    TConfigurationData data;
    if (!GetConfigurationData(data, AAppDataFolder, AProgramFolder, this)) {
        TMessageBoxRequest request;
        request.Caption = QStringLiteral(" Error getting configuration data");
        request.Text = QStringLiteral("Required configuration data cannot be read (most likely the "
                                      "Sonoquill binary is corrupt).\r\rThe application cannot be started.");
        request.Icon = TMsgIcon::Error;
        ShowMessageBox(request);
        // FConfigData is still null here. FormDestroy tests for that and returns, so it does not
        // touch the timer and the pipeline, which have not been made yet.
        return;
    }
    FConfigData = std::move(data.FConfigData);
    FPathAppData = data.FPathAppData;
    FInfoTrackerListFile = data.FInfoTrackerListFile;

    // IsTimeElapsed runs first: it marks a never-checked configuration even
    // when the switch is given.
    const bool elapsed = IsTimeElapsed(*FConfigData, QDate::currentDate(), this);
    // mid(1) skips the program's own path. The flag only requests the check; event() starts it
    // when the window is first activated.
    FCheckForUpdate = elapsed && !AArguments.mid(1).contains(QStringLiteral("/SkipUpgradeCheck"));

    FTaskRunning = trNone;
    setWindowTitle(s_CaptionPrefix);
    setMinimumSize(s_MinimumWindowSize - QSize(8, 58) + QSize(0, menuBar()->sizeHint().height()));

    pcTasks = new QStackedWidget(this);
    pcTasks->setObjectName(QStringLiteral("pcTasks"));
    setCentralWidget(pcTasks);
    sbStatusTasks = new TStatusBarTasks(this);
    setStatusBar(sbStatusTasks);
    // Panel clicks are dropped while any task runs, since a page may react to them by changing
    // what its list shows.
    connect(sbStatusTasks, &TStatusBarTasks::PanelClicked, this, [this](int APanel) {
        if (FTaskRunning == trNone)
            Page(ActivePageIndex())->StatusBarClicked(APanel);
    });
    FAddFiles = std::make_unique<TAddFilesPipeline>(*this);
    tmProgress = new QTimer(this);
    tmProgress->setObjectName(QStringLiteral("tmProgress"));
    connect(tmProgress, &QTimer::timeout, this, &TfrmSonoQ3::tmProgressTimer);

    for (int i = 0; i < i_PageCount; ++i) {
        // The stack becomes the owner through addWidget, so FPages holds plain pointers that must
        // not be deleted separately. Adding the pages in index order makes the stack index equal
        // to the page index, which ActivePageIndex and RunPageCommand rely on.
        FPages[static_cast<size_t>(i)] = CreatePage(*this, i).release();
        pcTasks->addWidget(FPages[static_cast<size_t>(i)]);
    }
    CreateMenus();

    // These are starting values; RunPageCommand replaces an entry with the widget that last had
    // the focus when its page is left.
    for (int i = 0; i < i_PageCount; ++i)
        FActiveControls[static_cast<size_t>(i)] = FPages[static_cast<size_t>(i)]->InitialFocusControl();
    InitPages();
    SetStartupPage();
    FDPI = GetDPI();

    FCanClose = true;
    // With this system's fonts the pages may need more room than those sizes
    // give; the window never gets smaller than its pages' layouts need.
    setMinimumSize(minimumSize().expandedTo(minimumSizeHint()));
    // Comes before the stored placement is read, so that a restored geometry replaces this size
    // and the size stays when there is none.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        resize(FirstWindowSize(minimumSize(), screen->availableGeometry()));
    // A missing or unreadable key gives -1 and counts as switched off; the same holds for drag and
    // drop below.
    if (FConfigData->ReadInteger(QStringLiteral("WindowPlacement"), QStringLiteral("Restore"), -1) == 1)
        RestoreWindowPlacement();
    if (FConfigData->ReadInteger(QStringLiteral("DataTransfer"), QStringLiteral("DragDrop"), -1) == 1)
        setAcceptDrops(true);

    FHelpFile = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Manual/index.html"));
}

// Builds the menu bar. The page commands come from the page descriptions, so a page's menu,
// caption, shortcut and object name are changed there and not here.
void TfrmSonoQ3::CreateMenus()
{
    QMenuBar *bar = menuBar();
    QMenu *mnuFormat = bar->addMenu(QStringLiteral("&Format"));
    actExit = mnuFormat->addAction(QStringLiteral("E&xit"));
    actExit->setObjectName(QStringLiteral("actExit"));
    actExit->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    connect(actExit, &QAction::triggered, this, &QWidget::close);

    QMenu *mnuChecksum = bar->addMenu(MenuCaption(pmChecksum));

    // An exclusive group keeps just one page command checked, the one triggered last, whether by
    // the user or by code.
    FPageCommands = new QActionGroup(this);
    FPageCommands->setExclusive(true);
    QMenu *mnuTorrent = bar->addMenu(MenuCaption(pmTorrent));
    QMenu *mnuAnalysis = bar->addMenu(MenuCaption(pmAnalysis));
    QMenu *mnuTools = bar->addMenu(MenuCaption(pmTools));
    // Starts at 1 because page 0 has no command; PageCommand returns null for it.
    for (int page = 1; page < i_PageCount; ++page) {
        const TPageDescription &description = PageDescription(page);
        auto *action = new QAction(description.CommandCaption, this);
        action->setObjectName(QString::fromLatin1(description.CommandName));
        action->setCheckable(true);
        if (!description.Shortcut.isEmpty())
            action->setShortcut(QKeySequence(description.Shortcut, QKeySequence::PortableText));
        FPageCommands->addAction(action);
        connect(action, &QAction::triggered, this, [this, page] { RunPageCommand(page); });
        FPageActions[static_cast<size_t>(page)] = action;
        // These go in front of "Exit", which keeps them in index order and "Exit" last.
        // SeparatorBefore has no effect in this menu.
        if (description.Menu == pmFormat) {
            mnuFormat->insertAction(actExit, action);
            continue;
        }
        // A Menu value that is none of the three tested here ends up under "Tools".
        QMenu *menu = description.Menu == pmChecksum   ? mnuChecksum
                      : description.Menu == pmTorrent  ? mnuTorrent
                      : description.Menu == pmAnalysis ? mnuAnalysis
                                                       : mnuTools;
        if (description.SeparatorBefore)
            menu->addSeparator();
        menu->addAction(action);
    }
    // With "Exit" as the only entry there is nothing to separate, so the count must be above 1.
    if (mnuFormat->actions().size() > 1)
        mnuFormat->insertSeparator(actExit);
    mnuTools->addSeparator();
    actScreenshot = mnuTools->addAction(QStringLiteral("&Screenshot..."));
    actScreenshot->setObjectName(QStringLiteral("actScreenshot"));
    // Shift+Print works in every window of the program; the menu shows it.
    actScreenshot->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Print));
    actScreenshot->setShortcutContext(Qt::ApplicationShortcut);
    connect(actScreenshot, &QAction::triggered, this, [this] { TakeSaveAppScreenshot(); });

    QMenu *mnuOptions = bar->addMenu(QStringLiteral("&Options"));
    actPreferences = mnuOptions->addAction(QStringLiteral("&Preferences..."));
    actPreferences->setObjectName(QStringLiteral("actPreferences"));
    connect(actPreferences, &QAction::triggered, this, [this] { OpenPreferencesDlg(); });

    QMenu *mnuHelp = bar->addMenu(QStringLiteral("&Help"));
    actUserManual = mnuHelp->addAction(QStringLiteral("User &manual"));
    actUserManual->setObjectName(QStringLiteral("actUserManual"));
    actUserManual->setShortcut(QKeySequence(Qt::Key_F1));
    connect(actUserManual, &QAction::triggered, this, [this] { OpenUserManual(this, FHelpFile); });
    mnuHelp->addSeparator();
    actCheckForUpdate = mnuHelp->addAction(QStringLiteral("&Check for update..."));
    actCheckForUpdate->setObjectName(QStringLiteral("actCheckForUpdate"));
    connect(actCheckForUpdate, &QAction::triggered, this, [this] { OpenCheckForUpdateDlg(); });
    mnuHelp->addSeparator();
    actAbout = mnuHelp->addAction(QStringLiteral("&About..."));
    actAbout->setObjectName(QStringLiteral("actAbout"));
    connect(actAbout, &QAction::triggered, this, [this] {
        TfrmAbout about(this);
        about.exec();
    });

    // Offered by the popup menu of a page's "Save..." button.
    actSaveResultsToFile = new QAction(QStringLiteral("Save to file..."), this);
    actSaveResultsToFile->setObjectName(QStringLiteral("actSaveResultsToFile"));
    connect(actSaveResultsToFile, &QAction::triggered, this, [this] { SaveResults(true); });
    actCopyResultsToClipboard = new QAction(QStringLiteral("Copy to clipboard"), this);
    actCopyResultsToClipboard->setObjectName(QStringLiteral("actCopyResultsToClipboard"));
    connect(actCopyResultsToClipboard, &QAction::triggered, this, [this] { SaveResults(false); });
}

// The dialog starts from the preferences read here, and they are written back to FConfigData only
// when it is accepted. Without a configuration the command does nothing.
void TfrmSonoQ3::OpenPreferencesDlg()
{
    if (!FConfigData)
        return;
    TfrmPreferences preferences(this, ReadPreferences(*FConfigData), GetDirThirdPartyStuff());
    if (preferences.exec() != QDialog::Accepted)
        return;
    WritePreferences(*FConfigData, preferences.Preferences());
    // A changed preset shows at the next add, not only after a restart.
    FAddFiles->ForgetIncludeSubfoldersChoice();
}

// Shared by both results actions. A page that returns false causes a debug message naming the
// action, so a page should return false only when it could not handle the command.
void TfrmSonoQ3::SaveResults(bool AToFile)
{
    if (!Page(ActivePageIndex())->SaveResults(AToFile))
        DebugErrorMessageBox(this, s_InvalidParameter,
                             AToFile ? QStringLiteral("actSaveResultsToFileExecute")
                                     : QStringLiteral("actCopyResultsToClipboardExecute"));
}

void TfrmSonoQ3::ControlProgressTimer(bool AEnable, int AIntervalMs)
{
    if (AEnable) {
        // start() on a timer that is already running restarts it, so enabling again with another
        // interval takes effect at once.
        tmProgress->setInterval(AIntervalMs);
        tmProgress->start();
    } else {
        tmProgress->stop();
    }
}

void TfrmSonoQ3::tmProgressTimer()
{
    // Works because a task's number is also the index of its page. A number outside the page range
    // gives null and ends the timer below.
    TTaskPageWidget *page = Page(FTaskRunning);
    if (page == nullptr || !page->ProgressDot()) {
        // Stopped before the message appears, so that no further ticks arrive and open more
        // messages while it is on screen.
        tmProgress->stop();
        DebugErrorMessageBox(this, s_InvalidParameter, QStringLiteral("tmProgressTimer"));
    }
}

void TfrmSonoQ3::InitPages()
{
    for (int page = 1; page < i_PageCount; ++page)
        FPages[static_cast<size_t>(page)]->InitPage();
}

// Makes a page current. The focused widget is recorded for the page being left, and this must
// happen before the switch, because hiding that page moves the focus away. Needs an index of at
// least 1, since the title is taken from the page's action.
void TfrmSonoQ3::RunPageCommand(int APageIndex)
{
    if (QWidget *focused = focusWidget(); focused != nullptr && pcTasks->currentIndex() >= 0)
        FActiveControls[static_cast<size_t>(pcTasks->currentIndex())] = focused;
    pcTasks->setCurrentIndex(APageIndex);
    AssembleStatusBarPanels();
    ShowPageName(FPageActions[static_cast<size_t>(APageIndex)]->text());
}

// Rebuilds the status bar for the current page, so it must run after the stack has switched.
void TfrmSonoQ3::AssembleStatusBarPanels()
{
    const int page = ActivePageIndex();
    sbStatusTasks->SetPanels(page == i_PageNone
                                 ? QList<TStatusPanel>()
                                 : StatusPanelsForPage(page, sbStatusTasks->fontMetrics(), this));
    if (page == trCreateTorrent || page == trCheckTorrent)
        sbStatusTasks->SetGauge(true, page == trCreateTorrent ? 1000 : 100);
    // The panels must be in place first, as the page fills them here.
    Page(page)->UpdateStatusBarData();
}

// Turns a menu caption into the window title: "&Make list..." becomes "  Sonoquill  ::  Make
// list". An empty name leaves the prefix alone.
void TfrmSonoQ3::ShowPageName(const QString &AName)
{
    if (AName.isEmpty()) {
        setWindowTitle(s_CaptionPrefix);
        return;
    }
    QString name = QString(AName).remove(u'&');
    // A command that opens a page names it without the menu's ellipsis.
    if (name.endsWith(QStringLiteral("...")))
        name.chop(3);
    setWindowTitle(s_CaptionPrefix + QStringLiteral("  ::  ") + name);
}

// Opens a page from code through its menu command, so that the check mark, remembered focus,
// status bar and title change just as they do for the user. With AClearList the page's files are
// removed, also when it was already the current one.
void TfrmSonoQ3::SwitchPage(int APageIndex, bool AClearList)
{
    if (!IsPageWithFiles(APageIndex)) {
        DebugErrorMessageBox(this, s_InvalidParameter, QStringLiteral("SwitchPage"));
        QCoreApplication::processEvents();
        return;
    }
    if (ActivePageIndex() != APageIndex) {
        QAction *action = PageCommand(APageIndex);
        const bool wasEnabled = action->isEnabled();
        // QAction::trigger does nothing on a disabled action, and the page commands are disabled
        // while files are added. The command is therefore enabled for the call and then put back
        // as it was.
        action->setEnabled(true);
        action->trigger();
        action->setEnabled(wasEnabled);
    }
    if (AClearList)
        Page(APageIndex)->ClearFileList();
    // Lets the switch be painted before the caller goes on. Other waiting events run here too, so
    // callers must not assume that the window's state is unchanged afterwards.
    QCoreApplication::processEvents();
}

// Accepts 0 for the empty page and 1 to 7 for a page command. Any other value triggers no command,
// so the stack stays on its first page.
void TfrmSonoQ3::SetStartupPage()
{
    const QString section = QStringLiteral("Other");
    const int page = FConfigData->ReadInteger(section, QStringLiteral("StartPage"), -1);
    if (page == -1)
        DebugErrorMessageBox(this, UnreadableKeyMessage(QStringLiteral("StartPage"), section),
                             QStringLiteral("SetStartupPage -> ReadInteger"));
    if (page == 0) {
        pcTasks->setCurrentIndex(i_PageNone);
        ShowPageName();
    } else if (page >= 1 && page <= 7) {
        PageCommand(page)->trigger();
    } else {
        DebugErrorMessageBox(this, s_InvalidParameter, QStringLiteral("SetStartupPage"));
    }
}

// Locks or unlocks the menus together with closing: while AState is false, closeEvent refuses to
// close. The screenshot action is left out on purpose of use, as it must also work during a task.
void TfrmSonoQ3::SetStateMenuItems(bool AState)
{
    FCanClose = AState;
    actExit->setEnabled(AState);
    for (int i = 1; i < i_PageCount; ++i)
        FPageActions[static_cast<size_t>(i)]->setEnabled(AState);
    actUserManual->setEnabled(AState);
    actCheckForUpdate->setEnabled(AState);
    actAbout->setEnabled(AState);
    actPreferences->setEnabled(AState);
}

void TfrmSonoQ3::SetStatePageControls(bool AState)
{
    const int page = ActivePageIndex();
    if (!IsPageWithFiles(page)) {
        DebugErrorMessageBox(this, s_InvalidParameter, QStringLiteral("SetStatePageControls"));
        return;
    }
    Page(page)->SetObjStatePage(AState);
}

// Gives a page its remembered focus back. A control that has since been disabled or hidden is
// skipped and the focus stays where it is.
void TfrmSonoQ3::SetActiveControl(int APageIndex)
{
    if (APageIndex < 0 || APageIndex >= i_PageCount)
        return;
    QWidget *control = FActiveControls[static_cast<size_t>(APageIndex)];
    if (control == nullptr || !control->isEnabled() || !control->isVisible())
        return;
    // Tab focus makes check boxes, combo boxes and radio buttons show their focus frame.
    const bool tabFocus = qobject_cast<QCheckBox *>(control) || qobject_cast<QComboBox *>(control) ||
                          qobject_cast<QRadioButton *>(control);
    control->setFocus(tabFocus ? Qt::TabFocusReason : Qt::OtherFocusReason);
}

// Qt keeps override cursors on a stack. FBusyCursors counts the ones pushed here, so
// RestoreScreenCursor never pops a cursor that other code has set; each call needs one matching
// restore.
void TfrmSonoQ3::SetCursorBusyProcess()
{
    QApplication::setOverrideCursor(Qt::BusyCursor);
    ++FBusyCursors;
}

void TfrmSonoQ3::RestoreScreenCursor()
{
    if (FBusyCursors == 0)
        return;
    --FBusyCursors;
    QApplication::restoreOverrideCursor();
}

bool TfrmSonoQ3::IsPageCommandEnabled(int APage) const
{
    QAction *action = PageCommand(APage);
    return action != nullptr && action->isEnabled();
}

// Before FormCreate has made the stack this reports the empty page instead of reading a null
// pointer.
int TfrmSonoQ3::ActivePageIndex() const
{
    return pcTasks != nullptr ? pcTasks->currentIndex() : i_PageNone;
}

// Returns null outside 0 to i_PageCount - 1. The page still belongs to the stack, and InstallPage
// deletes the one it replaces, so callers must not keep the pointer across that.
TTaskPageWidget *TfrmSonoQ3::Page(int APageIndex) const
{
    if (APageIndex < 0 || APageIndex >= i_PageCount)
        return nullptr;
    return FPages[static_cast<size_t>(APageIndex)];
}

QAction *TfrmSonoQ3::PageCommand(int APageIndex) const
{
    if (APageIndex < 1 || APageIndex >= i_PageCount)
        return nullptr;
    return FPageActions[static_cast<size_t>(APageIndex)];
}

// Replaces a page and takes over the new one. The index is not checked, so it must be a valid page
// index.
void TfrmSonoQ3::InstallPage(int APageIndex, std::unique_ptr<TTaskPageWidget> APage)
{
    const auto slot = static_cast<size_t>(APageIndex);
    const bool current = pcTasks->currentIndex() == APageIndex;
    TTaskPageWidget *old = FPages[slot];
    // Inserting first moves the old page one place up, and removing it then moves the later pages
    // back, so every other page keeps its index.
    pcTasks->insertWidget(APageIndex, APage.get());
    pcTasks->removeWidget(old);
    // removeWidget only takes the widget out of the stack and does not delete it.
    delete old;
    FPages[slot] = APage.release();
    // The old entry may point into the page just deleted, so it has to be replaced before
    // SetActiveControl can use it.
    FActiveControls[slot] = FPages[slot]->InitialFocusControl();
    FPages[slot]->InitPage();
    // Removing the old page made the stack choose another current one, so the new page has to be
    // selected again.
    if (current)
        pcTasks->setCurrentIndex(APageIndex);
}

QString TfrmSonoQ3::GetVersionBuild()
{
    return ::GetVersionBuild(*FConfigData, this);
}

// Applies the stored normal rectangle at once but leaves maximizing to ShowWindow, so that a
// maximized window still knows the size to go back to. Without a usable placement the first-start
// size remains.
void TfrmSonoQ3::RestoreWindowPlacement()
{
    static_assert(i_MaxWindowCoordinate == QWIDGETSIZE_MAX);
    const std::optional<TWindowPlacement> placement = ReadWindowPlacement(*FConfigData);
    if (!placement)
        return;
    setGeometry(placement->Normal);
    FRestoredPlacement = true;
    // A window closed while minimized opens at its normal size, not as a mere task bar entry.
    FRestoredShowState = placement->ShowState == SW_SHOWMINIMIZED ? SW_RESTORE : placement->ShowState;
}

void TfrmSonoQ3::SaveWindowPlacement()
{
    // For a maximized or minimized window normalGeometry is the rectangle it returns to. Where the
    // platform does not supply one, the current geometry is used.
    const QRect normal = normalGeometry().isValid() ? normalGeometry() : geometry();
    int showState = SW_SHOWNORMAL;
    // Tested first because a window can be minimized and maximized at the same time; such a window
    // is stored as minimized.
    if (isMinimized())
        showState = SW_SHOWMINIMIZED;
    else if (isMaximized())
        showState = SW_SHOWMAXIMIZED;
    const QString section = QStringLiteral("WindowPlacement");
    FConfigData->WriteInteger(section, QStringLiteral("ShowState"), showState);
    FConfigData->WriteInteger(section, QStringLiteral("Left"), normal.left());
    FConfigData->WriteInteger(section, QStringLiteral("Top"), normal.top());
    FConfigData->WriteInteger(section, QStringLiteral("Width"), normal.width());
    FConfigData->WriteInteger(section, QStringLiteral("Height"), normal.height());
}

// Shows the window for the first time: a restored placement is kept, otherwise the size is worked
// out again with the frame included and the window is centred.
void TfrmSonoQ3::ShowWindow()
{
    if (!FRestoredPlacement) {
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            // The frame counts against the screen too; the platform window, made here, knows it
            // where the desktop tells it before the window shows.
            winId();
            // With a frame 2 wider and 30 higher than the content, an available area of 1920 x
            // 1040 leaves 1918 x 1010 for the content. An unknown frame gives 0 x 0 and the whole
            // area is used.
            const QSize border = frameGeometry().size() - size();
            const QRect available = screen->availableGeometry();
            resize(
                FirstWindowSize(minimumSize(), available.adjusted(0, 0, -border.width(), -border.height())));
            QRect frame(QPoint(), size() + border);
            frame.moveCenter(available.center());
            // move() places the frame and not the content, so the rectangle centred here includes
            // the border. Content of 1000 x 700 with that border lands at 459, 155 on a screen
            // area starting at 0, 0.
            move(frame.topLeft());
        }
    }
    if (FRestoredPlacement && FRestoredShowState == SW_SHOWMAXIMIZED)
        showMaximized();
    else
        show();
}

void TfrmSonoQ3::AttachInstance(TSingleInstance &AInstance)
{
    connect(&AInstance, &TSingleInstance::RaiseRequested, this, &TfrmSonoQ3::BringToFront);
    // Every received line is answered: "1" only if it could be decoded and the pipeline took it,
    // otherwise "0". A line that cannot be decoded never reaches the pipeline.
    connect(&AInstance, &TSingleInstance::LineReceived, this,
            [this](const QString &ALine, QLocalSocket *AClient) {
                QString text;
                const bool accepted = DecodeCopyDataLine(ALine, text) && WMCopyData(text) == 1;
                TSingleInstance::Reply(AClient, accepted ? QStringLiteral("1") : QStringLiteral("0"));
            });
}

void TfrmSonoQ3::BringToFront()
{
    // show() and raise() leave a minimized window minimized, so it has to be restored first.
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

// Entry point for posted messages, which are fully handled here and do not reach QMainWindow.
bool TfrmSonoQ3::event(QEvent *AEvent)
{
    if (AEvent->type() == TMessageEvent::EventType()) {
        DispatchMessage(*static_cast<TMessageEvent *>(AEvent));
        return true;
    }
    if (AEvent->type() == QEvent::WindowActivate && FCheckForUpdate) {
        // Cleared first, so later activations do not start another check. The message is posted so
        // that the activation is finished before the check begins.
        FCheckForUpdate = false;
        PostMessage(this, WM_CHECKFORUPDATE, 0, 0);
    }
    return QMainWindow::event(AEvent);
}

// Offers a message to the pipeline first, then to the window's own handlers, then to the page it
// belongs to. A message without a page is dropped.
void TfrmSonoQ3::DispatchMessage(TMessageEvent &AMsg)
{
    if (FAddFiles->Dispatch(AMsg))
        return;
    switch (AMsg.Msg) {
    case WM_LOGSTATUS:
        WMLogStatus(AMsg);
        return;
    case WM_SCREENSHOTTHREADDONE:
        WMScreenshotThreadDone(AMsg);
        return;
    case WM_CHECKFORUPDATE:
        CheckForUpdateSilently();
        return;
    default:
        break;
    }
    // Every other message belongs to one page, as its description says.
    if (const int page = PageOfMessage(AMsg.Msg); page >= 0)
        QCoreApplication::sendEvent(Page(page), &AMsg);
}

void TfrmSonoQ3::WMLogStatus(TMessageEvent &AMsg)
{
    // The payload is optional: a missing one, or one of another type, gives an empty text.
    const auto *payload = dynamic_cast<const TTextPayload *>(AMsg.Payload.get());
    const QString text = payload ? payload->Text : QString();
    // The status belongs to the file the running list task processes.
    if (IsListTask(TaskRecord(FTaskRunning))) {
        if (TTaskProtocol *protocol = Page(FTaskRunning)->Protocol()) {
            protocol->LogStatus(static_cast<TColor>(AMsg.WParam), text, AMsg.LParam);
            return;
        }
    }
    DebugErrorMessageBox(this, QStringLiteral("Invalid parameter  %1").arg(static_cast<int>(FTaskRunning)),
                         QStringLiteral("WMLogStatus"));
}

// Closing is refused as long as SetStateMenuItems(false) is in force. Otherwise the cleanup runs
// here, while the pages and the window's geometry can still be read for saving.
void TfrmSonoQ3::closeEvent(QCloseEvent *AEvent)
{
    if (!FCanClose) {
        AEvent->ignore();
        return;
    }
    FormDestroy();
    AEvent->accept();
}

void TfrmSonoQ3::keyReleaseEvent(QKeyEvent *AEvent)
{
    if (AEvent->key() == Qt::Key_Delete && FTaskRunning == trNone) {
        const int page = ActivePageIndex();
        if (PageDescription(page).DeleteKey)
            Page(page)->DeleteKeyReleased();
    }
    QMainWindow::keyReleaseEvent(AEvent);
}

// Runs once, from closeEvent or the destructor, whichever comes first. FDestroyed is set before
// anything is stopped, so an update result that is still waiting gives up. The check and the
// pipeline must end before the configuration is freed.
void TfrmSonoQ3::FormDestroy()
{
    if (FDestroyed || !FConfigData)
        return;
    FDestroyed = true;
    StopSilentCheck();
    tmProgress->stop();
    FAddFiles->Stop();
    StoreAndFreeConfigData();
    while (FBusyCursors > 0)
        RestoreScreenCursor();
}

// Writes the last values to the configuration, saves it if it has a file name, and frees it in any
// case. No code that reads FConfigData may run afterwards.
void TfrmSonoQ3::StoreAndFreeConfigData()
{
    const TConfigurationWrite writing;
    if (!FConfigData->FileName().isEmpty()) {
        for (int page :
             {trCheckForLossyArtifacts, trCheckForSBEs, trCreateSeekTables, trStripHeader, trTestEncodedAudio,
              trVerifyChecksums, trCreateChecksums, trCheckShows, trFixSBEs, trConvert}) {
            TTaskPageWidget *widget = Page(page);
            // A page that reports no width stores -1.
            int width0 = -1;
            int width1 = -1;
            widget->GetColumnWidths(width0, width1);
            FConfigData->WriteInteger(widget->ColumnsSection(), QStringLiteral("Col0"), width0);
            FConfigData->WriteInteger(widget->ColumnsSection(), QStringLiteral("Col1"), width1);
        }
        // The screenshot folder is remembered for one session only: TakeSaveAppScreenshot takes
        // "-1" to mean the default pictures folder.
        FConfigData->WriteString(QStringLiteral("Directories"), QStringLiteral("Screenshot"),
                                 QStringLiteral("-1"));
        if (FConfigData->ReadInteger(QStringLiteral("WindowPlacement"), QStringLiteral("Restore"), -1) == 1)
            SaveWindowPlacement();
        // Must come after the last value is written and directly before UpdateFile, so that the
        // checksum fits what is saved. A new setting has to be written above this line.
        UpdateConfigFileChecksum(*FConfigData);
        if (!FConfigData->UpdateFile())
            DebugErrorMessageBox(this, FConfigData->LastError(),
                                 QStringLiteral("StoreAndFreeConfigData -> UpdateFile"));
    }
    FConfigData->Clear();
    FConfigData.reset();
}

// A drag that is not accepted here brings no drop, so this is also what keeps files from being
// dropped during a task.
void TfrmSonoQ3::dragEnterEvent(QDragEnterEvent *AEvent)
{
    if (FTaskRunning == trNone && AEvent->mimeData()->hasUrls())
        AEvent->acceptProposedAction();
}

void TfrmSonoQ3::dropEvent(QDropEvent *AEvent)
{
    QStringList paths;
    for (const QUrl &url : AEvent->mimeData()->urls()) {
        // Web addresses are left out, since only local paths can be added; the resulting list may
        // be empty.
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    AEvent->acceptProposedAction();
    WMDropFiles(paths);
}

void TfrmSonoQ3::BrowseForFiles(int AAddTag)
{
    FAddFiles->BrowseForFiles(AAddTag);
}

void TfrmSonoQ3::BrowseForFolders()
{
    FAddFiles->BrowseForFolders();
}

void TfrmSonoQ3::WMDropFiles(const QStringList &APaths)
{
    FAddFiles->WMDropFiles(APaths);
}

// Returns the pipeline's answer; AttachInstance treats only 1 as accepted.
int TfrmSonoQ3::WMCopyData(const QString &AText)
{
    return FAddFiles->WMCopyData(AText);
}

bool TfrmSonoQ3::IsSearchingFolders() const
{
    return FAddFiles->IsSearchingFolders();
}

void TfrmSonoQ3::SetFolderReadHook(std::function<void(const QString &)> AHook)
{
    FAddFiles->SetFolderReadHook(std::move(AHook));
}

QString TfrmSonoQ3::StartFolderToAddFrom()
{
    return FAddFiles->StartFolder();
}

void TfrmSonoQ3::AddedFrom(const QString &AFolder)
{
    FAddFiles->AddedFrom(AFolder);
}

// Marks the window as busy for ATask and locks the menus and closing. Every call needs a matching
// EndAdding, or the window could no longer be closed.
void TfrmSonoQ3::BeginAdding(TTaskRunning ATask)
{
    FTaskRunning = ATask;
    SetStateMenuItems(false);
}

void TfrmSonoQ3::EndAdding()
{
    SetStateMenuItems(true);
    FTaskRunning = trNone;
}

// Asks for a file name, then has the target window captured. The screenshot state set here lasts
// beyond the return, until WMScreenshotThreadDone ends it; cancelling the dialog ends it at once.
void TfrmSonoQ3::TakeSaveAppScreenshot()
{
    // The command stays enabled and its shortcut works throughout the program, so it can arrive
    // again while the save dialog is open or a picture is being written.
    if (FTakingScreenshot)
        return;
    FTakingScreenshot = true;
    // A running task keeps running and reporting; only an idle window marks the screenshot.
    FScreenshotMarkedTask = FTaskRunning == trNone;
    if (FScreenshotMarkedTask)
        FTaskRunning = trTakeScreenshot;
    // A dialog of ours in front is what the user wants to capture.
    QWidget *target = QApplication::activeModalWidget();
    if (target == nullptr)
        target = QApplication::activeWindow();
    if (target == nullptr)
        target = this;
    // During a task the menus are already locked. EndScreenshot uses this to avoid unlocking them
    // too early; "Exit" stands for all of them because SetStateMenuItems switches them together.
    FMenusBeforeScreenshot = actExit->isEnabled();
    SetStateMenuItems(false);

    QString folder =
        FConfigData->ReadString(QStringLiteral("Directories"), QStringLiteral("Screenshot"), QString());
    if (folder.isEmpty())
        DebugErrorMessageBox(
            this, UnreadableKeyMessage(QStringLiteral("Screenshot"), QStringLiteral("Directories")),
            QStringLiteral("InitPropertiesSaveScreenshotAsDialog -> ReadString"));
    // "-1" is what the last close left behind. A folder that no longer exists is replaced by the
    // default in the same way.
    if (folder.isEmpty() || folder == QStringLiteral("-1") || !QFileInfo(folder).isDir())
        folder = GetPathDefaultFolderPictures(this);
    QString path;
    if (!ExecSaveFileDialog(target,
                            {QStringLiteral("sdSaveScreenshot"), QStringLiteral(" Save screenshot as"),
                             folder, QStringLiteral("png image (*.png)"), QStringLiteral("png"),
                             DefaultScreenshotName(QDateTime::currentDateTime())},
                            path)) {
        EndScreenshot();
        target->activateWindow();
        return;
    }
    path = ScreenshotPathWithSuffix(path);
    // Stored before the capture, so the next dialog opens in this folder even if saving the
    // picture fails.
    FConfigData->WriteString(QStringLiteral("Directories"), QStringLiteral("Screenshot"),
                             QFileInfo(path).absolutePath() + u'/');
    // The save dialog took the activation away; the target gets it back so that it is captured as
    // the active window.
    target->activateWindow();
    CaptureWindowLater(target, path, this, FScreenshotWriter);
}

// Undoes only what TakeSaveAppScreenshot changed: the menus are unlocked if they were enabled
// before, and FTaskRunning is reset only if it still holds the screenshot mark, so a real task is
// left alone.
void TfrmSonoQ3::EndScreenshot()
{
    if (FMenusBeforeScreenshot)
        SetStateMenuItems(true);
    FTakingScreenshot = false;
    if (FScreenshotMarkedTask && FTaskRunning == trTakeScreenshot)
        FTaskRunning = trNone;
    FScreenshotMarkedTask = false;
}

void TfrmSonoQ3::WMScreenshotThreadDone(TMessageEvent &AMsg)
{
    FScreenshotWriter.reset();
    // Comes before any message box, so that the screenshot state does not last as long as the box
    // is open.
    EndScreenshot();
    // 0 means that the window's size was unknown, 2 that saving failed, with the reason as
    // payload. Other values end without a message.
    if (AMsg.WParam == 0) {
        ShowStandardBox(
            this, s_CaptionSonoquill,
            QStringLiteral("The dimensions of the active window could not be determined. Therefore, "
                           "taking a screenshot of this window failed."),
            TMsgIcon::Error);
    } else if (AMsg.WParam == 2) {
        const auto *reason = dynamic_cast<const TTextPayload *>(AMsg.Payload.get());
        ShowStandardBox(this, s_CaptionSonoquill,
                        QStringLiteral("The screenshot could not be saved (%1).")
                            .arg(ConvertFirstCharToLowerCase(reason ? reason->Text : QString())),
                        TMsgIcon::Error);
    }
}

void TfrmSonoQ3::OpenCheckForUpdateDlg()
{
    const QString installed = GetVersionBuild();
    if (installed.isEmpty()) {
        ShowStandardBox(
            this, s_CaptionSonoquill,
            QStringLiteral(
                "Required configuration data cannot be read (most likely the configuration data "
                "file is corrupt).\r\rThe check whether an update is available cannot be started."),
            TMsgIcon::Error);
        return;
    }
    TfrmCheckForUpdate dialog(this, installed);
    dialog.exec();
}

// Looks for an update in a thread while the window stays usable. A thread object in FSilentCheck
// means that a check is under way, and a second request is ignored.
void TfrmSonoQ3::CheckForUpdateSilently()
{
    if (FSilentCheck || FDestroyed)
        return;
    const QString installed = GetVersionBuild();
    SetCursorBusyProcess();
    struct TResult {
        int Code = -1;
        TInfoLatestRelease Release;
    };
    // Shared by the thread, which fills it, and the queued handler, which reads it only after the
    // thread has finished, so no lock is needed. Code stays -1 until the download returns.
    auto result = std::make_shared<TResult>();
    // StopSilentCheck leaves this set, also after a normal end, so it has to be cleared before
    // each start.
    FCancelSilentCheck = false;
    FSilentCheck.reset(
        QThread::create([result, server = DefaultUpdateServer(), cancel = &FCancelSilentCheck] {
            TUpdateClient client(server, cancel);
            result->Code = client.DownloadInfoLatestRelease(result->Release);
        }));
    // finished is emitted in the worker thread; the queued connection brings SilentCheckDone into
    // the window's thread, where it may delete the thread object and open dialogs.
    connect(
        FSilentCheck.get(), &QThread::finished, this,
        [this, result, installed] { SilentCheckDone(result->Code, result->Release, installed); },
        Qt::QueuedConnection);
    FSilentCheck->start();
}

// Ends a running check and takes back its busy cursor. The early return keeps cursor calls paired
// when there is no check.
void TfrmSonoQ3::StopSilentCheck()
{
    if (!FSilentCheck)
        return;
    // Set before the thread object is released, so that a download still in progress can give up.
    FCancelSilentCheck = true;
    FSilentCheck.reset();
    RestoreScreenCursor();
}

void TfrmSonoQ3::SilentCheckDone(int ACode, const TInfoLatestRelease &ARelease, const QString &AInstalled)
{
    // Stopped at the close, with its end still queued.
    if (!FSilentCheck)
        return;
    StopSilentCheck();
    // Only a received info file, valid or not, moves the date of the last check.
    if (ACode == 0 || ACode == 1)
        FConfigData->WriteString(QStringLiteral("UpdateCheck"), QStringLiteral("Last"),
                                 QLocale(QLocale::English, QLocale::UnitedStates)
                                     .toString(QDate::currentDate(), QStringLiteral("M/d/yyyy")));
    // Stays silent unless a valid file names a higher build: with 120 installed, 121 is announced
    // and 120 is not.
    if (ACode != 1 || AInstalled.isEmpty() || GetBuild(AInstalled) >= GetBuild(ARelease.VersionSonoQ))
        return;
    ShowUpdateWhenIdle(ARelease, AInstalled);
}

// Shows the result at once if the window is idle, otherwise tries again every 500 ms. The lambda
// copies its arguments, because the references are gone by the time the timer fires.
void TfrmSonoQ3::ShowUpdateWhenIdle(const TInfoLatestRelease &ARelease, const QString &AInstalled)
{
    // The window object may outlive its closing, so a retry can still arrive after FormDestroy.
    if (FDestroyed)
        return;
    // The window was usable during the check: the result waits for a running
    // task or an open dialog to end.
    if (FTaskRunning != trNone || QApplication::activeModalWidget() != nullptr) {
        QTimer::singleShot(500, this,
                           [this, ARelease, AInstalled] { ShowUpdateWhenIdle(ARelease, AInstalled); });
        return;
    }
    TfrmCheckForUpdate dialog(this, AInstalled, true, ARelease);
    dialog.ShowResult(12);
    dialog.exec();
}
