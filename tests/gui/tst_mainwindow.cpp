// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "TestSupport.h"

#include "app/uAppPaths.h"
#include "app/uConfigData.h"
#include "app/uMemIniFiles.h"
#include "misc/uLinks.h"
#include "misc/uPostedMessage.h"
#include "uAbout.h"
#include "uMain.h"
#include "uPages.h"
#include "uScreenshot.h"

#include <QAction>
#include <QActionGroup>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A user's folders for one window: application data and the program folder.
struct TUserFolders {
    // Members are constructed before this body runs, so Program already has a path although it is
    // declared further down.
    TUserFolders()
    {
        QFile record(Program.filePath(s_InstallerTaskRecord));
        // The record is flushed and closed when the local QFile goes out of scope, so it is
        // complete before Open() can build a window. exitSavesConfiguration expects DragDrop to
        // read 1 with this record in place.
        if (record.open(QIODevice::WriteOnly))
            record.write("dragdrop shellintegration\n");
    }
    // QTemporaryDir::path() ends without a slash, so one is added here.
    QString AppData() const { return Folder.path() + u'/'; }
    QString IniFile() const { return Folder.filePath(QStringLiteral("SNQ3/sonoq.ini")); }

    // Each call builds a new window over the same two folders, so a test can edit the settings,
    // open, destroy and open again. The caller owns the window and must let it go before this
    // object, whose destruction deletes the folders; declaring the folders first in a test gives
    // that order.
    std::unique_ptr<TfrmSonoQ3> Open() const
    {
        return std::make_unique<TfrmSonoQ3>(QStringList{QStringLiteral("sonoq")}, AppData(), Program.path());
    }

    // Changes a value and writes the file with a fresh digest, as the program would.
    void Edit(const QString &ASection, const QString &AKey, const QString &AValue) const
    {
        // A failed QVERIFY returns only from Edit: the test is marked as failed, but its caller
        // carries on with the next line.
        TConfigurationData data;
        QVERIFY(GetConfigurationData(data, AppData(), Program.path(), nullptr));
        data.FConfigData->WriteString(ASection, AKey, AValue);
        // The digest has to be taken after the value is changed and before the file is written. A
        // changed value under an old digest stops the program from starting, as
        // corruptConfigurationStopsStart shows.
        UpdateConfigFileChecksum(*data.FConfigData);
        QVERIFY(data.FConfigData->UpdateFile());
    }

    QTemporaryDir Folder;
    QTemporaryDir Program;
};

// Flattens a menu into one string per action so that a whole menu can be compared at once. A
// separator becomes "-", and a shortcut follows its text after a tab, as in "E&xit\tAlt+F4".
QStringList MenuEntries(QMenu *AMenu)
{
    QStringList entries;
    for (QAction *action : AMenu->actions()) {
        QString entry = action->isSeparator() ? QStringLiteral("-") : action->text();
        // shortcut() gives just the first key of an action; further keys do not show up in the
        // entry.
        if (!action->shortcut().isEmpty())
            entry += QStringLiteral("\t") + action->shortcut().toString();
        entries << entry;
    }
    return entries;
}

} // namespace

// Qt Test runs the private slots in order of declaration, and a slot ending in _data fills the
// table for the slot of the same name without that ending. Each test creates its own TUserFolders,
// so no settings carry over from one to the next.
class TstMainWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void menusLeftToRight();
    void pageCommandsSwitchPagesAsOneRadioGroup();
    void fixSectorBoundaryErrorsOpensItsPage();
    void startupPage_data();
    void startupPage();
    void switchPageRejectsUnknownPages();
    void busyWindowRefusesToClose();
    void logStatusWithoutTaskIsInvalid();
    void exitSavesConfiguration();
    void corruptConfigurationStopsStart();
    void screenshot();
    void aboutBox();
    void windowPlacement_data();
    void windowPlacement();
    void placementBeyondTheCoordinatesOpensCentred_data();
    void placementBeyondTheCoordinatesOpensCentred();
};

// The ampersands are part of the comparison, so a changed mnemonic fails the test just like a
// changed text or order.
void TstMainWindow::menusLeftToRight()
{
    TUserFolders user;
    auto form = user.Open();
    QStringList titles;
    for (QAction *action : form->menuBar()->actions())
        titles << action->text();
    QCOMPARE(titles,
             (QStringList{QStringLiteral("&Format"), QStringLiteral("&Checksum"), QStringLiteral("To&rrent"),
                          QStringLiteral("&Analysis"), QStringLiteral("&Tools"), QStringLiteral("&Options"),
                          QStringLiteral("&Help")}));
    // The indices 0 to 6 used below are in range because the comparison of the seven titles has
    // already returned from the test if it failed.
    const QList<QAction *> menus = form->menuBar()->actions();
    QCOMPARE(MenuEntries(menus[0]->menu()),
             (QStringList{QStringLiteral("C&onvert lossless files"), QStringLiteral("-"),
                          QStringLiteral("E&xit\tAlt+F4")}));
    QCOMPARE(MenuEntries(menus[1]->menu()),
             (QStringList{QStringLiteral("&Verify checksum files...\tCtrl+Shift+V"),
                          QStringLiteral("&Create checksum files...\tCtrl+Shift+C"),
                          QStringLiteral("Check &downloaded shows...\tCtrl+Shift+D")}));
    // No key does two things.
    QStringList shortcuts;
    // findChildren() searches the whole object tree of the window, so actions that sit in no menu
    // count too, and shortcuts() covers second keys that MenuEntries leaves out.
    for (const QAction *action : form->findChildren<QAction *>()) {
        for (const QKeySequence &key : action->shortcuts()) {
            QVERIFY2(!shortcuts.contains(key.toString()), qPrintable(key.toString()));
            shortcuts << key.toString();
        }
    }
    QCOMPARE(MenuEntries(menus[2]->menu()),
             (QStringList{QStringLiteral("C&reate torrent file"), QStringLiteral("C&heck torrent")}));
    QCOMPARE(MenuEntries(menus[3]->menu()),
             (QStringList{QStringLiteral("Show audio file &properties"), QStringLiteral("-"),
                          QStringLiteral("&Test lossless encoded audio files"),
                          QStringLiteral("Check audio files for &sector boundary errors"),
                          QStringLiteral("-"), QStringLiteral("Perform spectral &analysis"),
                          QStringLiteral("Check WAVE files for &lossy artifacts")}));
    QCOMPARE(MenuEntries(menus[4]->menu()),
             (QStringList{QStringLiteral("&Fix sector boundary errors"),
                          QStringLiteral("Strip audio file &header"), QStringLiteral("-"),
                          QStringLiteral("&Create seek tables for Shorten files"), QStringLiteral("-"),
                          QStringLiteral("&Screenshot...\tShift+Print")}));
    QCOMPARE(MenuEntries(menus[5]->menu()), QStringList{QStringLiteral("&Preferences...")});
    QCOMPARE(MenuEntries(menus[6]->menu()),
             (QStringList{QStringLiteral("User &manual\tF1"), QStringLiteral("-"),
                          QStringLiteral("&Check for update..."), QStringLiteral("-"),
                          QStringLiteral("&About...")}));
}

void TstMainWindow::pageCommandsSwitchPagesAsOneRadioGroup()
{
    TUserFolders user;
    auto form = user.Open();
    form->ShowWindow();
    // Page 0 is the empty page; it adds nothing to the window title.
    QCOMPARE(form->ActivePageIndex(), 0);
    QCOMPARE(form->windowTitle(), QStringLiteral("  Sonoquill"));
    // Page 8 is missing from this list and has its own test, fixSectorBoundaryErrorsOpensItsPage.
    for (int page : {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12}) {
        form->PageCommand(page)->trigger();
        QCOMPARE(form->ActivePageIndex(), page);
        // The title is derived from the menu text without its mnemonic and dots: "&Verify checksum
        // files..." becomes "Verify checksum files". text() returns a copy, so the action keeps
        // its own text.
        QCOMPARE(form->windowTitle(),
                 QStringLiteral("  Sonoquill  ::  ") +
                     form->PageCommand(page)->text().remove(u'&').remove(QStringLiteral("...")));
        // All commands are looked at after each switch, including page 8, which is never triggered
        // here and has to stay unchecked.
        for (int other = 1; other < i_PageCount; ++other)
            QCOMPARE(form->PageCommand(other)->isChecked(), other == page);
    }
    form->PageCommand(4)->trigger();
    // Focus may arrive only once events have been processed, hence the retrying comparison. It
    // also needs a shown window, which is why ShowWindow() comes first.
    QTRY_COMPARE(QApplication::focusWidget(), form->Page(4)->InitialFocusControl());
}

void TstMainWindow::fixSectorBoundaryErrorsOpensItsPage()
{
    TUserFolders user;
    auto form = user.Open();
    // Starting from page 5 gives the switch a checked command to clear; the last line of the test
    // checks that it did.
    form->PageCommand(5)->trigger();
    TMessageBoxRecorder boxes;
    form->PageCommand(8)->trigger();
    // The recorder was created after the first switch, so it holds only boxes raised by opening
    // page 8. Their joined texts become the failure message.
    QVERIFY2(boxes.Texts.isEmpty(), qPrintable(boxes.Texts.join(u'|')));
    QCOMPARE(form->ActivePageIndex(), 8);
    QCOMPARE(form->windowTitle(), QStringLiteral("  Sonoquill  ::  Fix sector boundary errors"));
    QVERIFY(form->PageCommand(8)->isChecked());
    QVERIFY(!form->PageCommand(5)->isChecked());
}

void TstMainWindow::startupPage_data()
{
    QTest::addColumn<QString>("startPage");
    QTest::addColumn<int>("page");
    QTest::addColumn<QStringList>("boxes");
    // The two expected texts are built up front because the last row needs both of them.
    const QString invalid = DebugErrorMessageText(s_InvalidParameter, QStringLiteral("SetStartupPage"));
    const QString unreadable =
        DebugErrorMessageText(UnreadableKeyMessage(QStringLiteral("StartPage"), QStringLiteral("Other")),
                              QStringLiteral("SetStartupPage -> ReadInteger"));
    // Start pages are kept as strings, so that a value which is no number can be stored as well.
    QTest::newRow("empty page") << QStringLiteral("0") << 0 << QStringList();
    QTest::newRow("torrent page") << QStringLiteral("2") << 2 << QStringList();
    QTest::newRow("lossy check") << QStringLiteral("7") << 7 << QStringList();
    // Pages 8 and 9 exist and can be opened by command, but they are refused as start pages: one
    // box appears and the window opens on page 0.
    QTest::newRow("fix page") << QStringLiteral("8") << 0 << QStringList{invalid};
    QTest::newRow("strip page") << QStringLiteral("9") << 0 << QStringList{invalid};
    // Two boxes are expected, in this order: reading the key fails first, and then the value that
    // results from it is refused as a start page.
    QTest::newRow("not a number") << QStringLiteral("four") << 0 << QStringList{unreadable, invalid};
}

void TstMainWindow::startupPage()
{
    QFETCH(QString, startPage);
    QFETCH(int, page);
    QFETCH(QStringList, boxes);
    TUserFolders user;
    // The start page is read while the window is being constructed, so it must be in the file
    // before Open().
    user.Edit(QStringLiteral("Other"), QStringLiteral("StartPage"), startPage);
    // The recorder has to exist before Open(), since the boxes appear during construction.
    TMessageBoxRecorder recorder;
    auto form = user.Open();
    // A bad start page is reported but does not count as a failed start.
    QVERIFY(form->StartedOk());
    QCOMPARE(recorder.Texts, boxes);
    QCOMPARE(form->ActivePageIndex(), page);
    if (page == 0)
        QCOMPARE(form->windowTitle(), QStringLiteral("  Sonoquill"));
}

void TstMainWindow::switchPageRejectsUnknownPages()
{
    TUserFolders user;
    auto form = user.Open();
    TMessageBoxRecorder boxes;
    form->SwitchPage(i_PageNone, false);
    // Page indices end at i_PageCount - 1, so i_PageCount itself is the first value past the end.
    form->SwitchPage(i_PageCount, true);
    // Each of the two calls raises the same box, so the text is expected twice, and the active
    // page stays at 0.
    QCOMPARE(boxes.Texts,
             QStringList(2, DebugErrorMessageText(s_InvalidParameter, QStringLiteral("SwitchPage"))));
    QCOMPARE(form->ActivePageIndex(), 0);

    // A disabled command still switches, and stays disabled.
    form->PageCommand(9)->setEnabled(false);
    // The switch is called directly because trigger() does nothing on a disabled action.
    form->SwitchPage(9, true);
    QCOMPARE(form->ActivePageIndex(), 9);
    QVERIFY(!form->PageCommand(9)->isEnabled());
}

void TstMainWindow::busyWindowRefusesToClose()
{
    TUserFolders user;
    auto form = user.Open();
    form->ShowWindow();
    // Disabling the menu items puts the window in its busy state without a real task having to
    // run.
    form->SetStateMenuItems(false);
    // close() returns false when the window ignores the close event, and the window must then
    // still be visible.
    QVERIFY(!form->close());
    QVERIFY(form->isVisible());
    QVERIFY(!form->actExit->isEnabled());
    QVERIFY(!form->actAbout->isEnabled());
    for (int page = 1; page <= 10; ++page)
        QVERIFY(!form->PageCommand(page)->isEnabled());
    // The screenshot command is the exception: it stays usable while the other commands tested
    // here are disabled.
    QVERIFY(form->actScreenshot->isEnabled());
    // Enabling the items again is enough to make the window closable.
    form->SetStateMenuItems(true);
    QVERIFY(form->close());
}

void TstMainWindow::logStatusWithoutTaskIsInvalid()
{
    TUserFolders user;
    auto form = user.Open();
    TMessageBoxRecorder boxes;
    // The payload's ownership passes into the call. The message is handled later by the event
    // loop, so the resulting box is waited for instead of being compared at once.
    PostMessage(form.get(), WM_LOGSTATUS, CL_Passed, 0,
                std::make_unique<TTextPayload>(QStringLiteral("passed")));
    QTRY_COMPARE(boxes.Texts, QStringList{DebugErrorMessageText(QStringLiteral("Invalid parameter  0"),
                                                                QStringLiteral("WMLogStatus"))});
}

void TstMainWindow::exitSavesConfiguration()
{
    TUserFolders user;
    {
        // The inner scope destroys the window before the file is examined.
        auto form = user.Open();
        QVERIFY(form->StartedOk());
        QCOMPARE(form->GetVersionBuild(), QStringLiteral("3.0.0.201"));
        QVERIFY(!form->CheckForUpdate());
        form->ShowWindow();
        form->ConfigData()->WriteString(QStringLiteral("Directories"), QStringLiteral("Screenshot"),
                                        QStringLiteral("/tmp/shots"));
        // WriteString() changes only the data in memory; no file exists until the exit command
        // runs.
        QVERIFY(!QFile::exists(user.IniFile()));
        form->actExit->trigger();
        QVERIFY(!form->isVisible());
    }
    QFile file(user.IniFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The file begins with a UTF-8 byte order mark, directly followed by the first section.
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF[CheckForLossyArtifacts]\r\nCol0="));
    // Equal counts of "\n" and "\r\n" mean that no line ends in a bare line feed, and the absence
    // of "\r\r" means that no line end was converted twice.
    QVERIFY(!bytes.contains("\r\r") && bytes.count('\n') == bytes.count("\r\n"));
    // "Checksum=" has 9 characters, so end points just behind the equals sign. The digest covers
    // everything before that point, with the byte order mark and the key name itself, and follows
    // as 32 hexadecimal digits.
    const qsizetype end = bytes.indexOf("Checksum=") + 9;
    QCOMPARE(bytes.mid(end, 32), QCryptographicHash::hash(bytes.left(end), QCryptographicHash::Md5).toHex());
    // The pattern M/d/yyyy writes month and day without leading zeros.
    QVERIFY(bytes.contains(
        "\r\nLast=" + QDate::currentDate().toString(QStringLiteral("M/d/yyyy")).toLatin1() + "\r\n"));
    // The folder set above does not reach the file: a Screenshot line with -1 is expected in its
    // place.
    QVERIFY(bytes.contains("\r\nScreenshot=-1\r\n"));
    // No first column may be saved with the placeholder -1; the reading further down expects a
    // real value above 1 for Col1 as well.
    QVERIFY(!bytes.contains("Col0=-1"));

    TConfigurationData data;
    // Loading the file again shows that the program accepts what it has just written.
    QVERIFY(GetConfigurationData(data, user.AppData(), user.Program.path(), nullptr));
    QVERIFY(data.FConfigData->ReadInteger(QStringLiteral("TestEncodedAudio"), QStringLiteral("Col1"), -1) >
            1);
    // The default of -1 makes a missing key fail the comparison.
    QCOMPARE(data.FConfigData->ReadInteger(QStringLiteral("DataTransfer"), QStringLiteral("DragDrop"), -1),
             1);
}

void TstMainWindow::corruptConfigurationStopsStart()
{
    TUserFolders user;
    // Opening a window and destroying it at once, without showing it, leaves a valid ini file that
    // can then be damaged.
    user.Open().reset();
    QFile file(user.IniFile());
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // The replacement has the same length and is still a well-formed line, so only the digest can
    // give the change away.
    bytes.replace("Period=1", "Period=9");
    // After readAll() the position is at the end of the file. resize(0) empties the file and moves
    // the position back to 0, so the write starts at the beginning.
    file.resize(0);
    file.write(bytes);
    // Closing flushes the bytes before the program reads them and lets the same QFile be opened
    // again below.
    file.close();

    TMessageBoxRecorder boxes;
    auto form = user.Open();
    // The constructor still delivers an object when the start fails; StartedOk() is what tells the
    // two cases apart.
    QVERIFY(!form->StartedOk());
    QCOMPARE(boxes.Boxes.size(), size_t(1));
    QCOMPARE(boxes.Boxes.front().Caption, QStringLiteral(" Error getting configuration data"));
    QCOMPARE(boxes.Texts.first(),
             QStringLiteral("Required configuration data cannot be read (most likely the "
                            "Sonoquill binary is corrupt).\r\rThe application cannot be started."));
    // The window is destroyed before the comparison, because its destruction is a point at which
    // the configuration could be written.
    form.reset();
    // A failed start writes nothing.
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), bytes);
}

void TstMainWindow::windowPlacement_data()
{
    QTest::addColumn<QString>("showState");
    QTest::addColumn<QRect>("stored");
    QTest::addColumn<bool>("restored");
    QTest::newRow("normal") << QStringLiteral("1") << QRect(40, 50, 760, 600) << true;
    // Show state 2 keeps the stored rectangle but not the minimised state.
    QTest::newRow("minimised reopens normal") << QStringLiteral("2") << QRect(40, 50, 760, 600) << true;
    // This row differs from the first one only in its left edge: 0 instead of 40 is enough for the
    // stored place to be refused.
    QTest::newRow("left screen edge") << QStringLiteral("1") << QRect(0, 50, 760, 600) << false;
    QTest::newRow("no show state") << QStringLiteral("-1") << QRect(40, 50, 760, 600) << false;
}

void TstMainWindow::windowPlacement()
{
    QFETCH(QString, showState);
    QFETCH(QRect, stored);
    QFETCH(bool, restored);
    TUserFolders user;
    // Each Edit() loads, changes and rewrites the file with a matching digest, so the file is
    // valid after each of these steps.
    user.Edit(QStringLiteral("WindowPlacement"), QStringLiteral("ShowState"), showState);
    user.Edit(QStringLiteral("WindowPlacement"), QStringLiteral("Left"), QString::number(stored.left()));
    user.Edit(QStringLiteral("WindowPlacement"), QStringLiteral("Top"), QString::number(stored.top()));
    user.Edit(QStringLiteral("WindowPlacement"), QStringLiteral("Width"), QString::number(stored.width()));
    user.Edit(QStringLiteral("WindowPlacement"), QStringLiteral("Height"), QString::number(stored.height()));
    auto form = user.Open();
    form->ShowWindow();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QVERIFY(!form->isMinimized());
    if (restored) {
        // geometry() leaves out the window frame, so the stored rectangle describes the area
        // inside it.
        QCOMPARE(form->geometry(), stored);
    } else {
        // The fallback position is left open. It only has to differ from the stored rectangle and
        // be at least 634 wide.
        QVERIFY(form->geometry() != stored);
        QVERIFY(form->width() >= 634);
    }
    // Closing saves the placement, so the file can be read back while the window object still
    // exists.
    QVERIFY(form->close());
    TConfigurationData data;
    QVERIFY(GetConfigurationData(data, user.AppData(), user.Program.path(), nullptr));
    const QString section = QStringLiteral("WindowPlacement");
    // Show state 1 is saved in each row, also when the file held 2 or -1 before.
    QCOMPARE(data.FConfigData->ReadInteger(section, QStringLiteral("ShowState"), -1), 1);
    QCOMPARE(data.FConfigData->ReadInteger(section, QStringLiteral("Width"), -1), form->geometry().width());
    if (restored)
        QCOMPARE(data.FConfigData->ReadInteger(section, QStringLiteral("Left"), -1), stored.left());
}

void TstMainWindow::placementBeyondTheCoordinatesOpensCentred_data()
{
    QTest::addColumn<QStringList>("values"); // Left, Top, Width, Height
    // This is the largest 32-bit signed integer, so adding any positive offset to it leaves the
    // range of int.
    const QString max = QStringLiteral("2147483647");
    // Here each value can be read as an integer, yet Left + Width and Top + Height both overflow.
    QTest::newRow("all at the integer limit") << QStringList{max, max, max, max};
    // Only the width is extreme here: 40 + 2147483647 is 2147483687, which is 40 past the limit.
    QTest::newRow("width at the integer limit")
        << QStringList{QStringLiteral("40"), QStringLiteral("50"), max, QStringLiteral("600")};
}

void TstMainWindow::placementBeyondTheCoordinatesOpensCentred()
{
    QFETCH(QStringList, values);
    TUserFolders user;
    const QStringList keys{QStringLiteral("Left"), QStringLiteral("Top"), QStringLiteral("Width"),
                           QStringLiteral("Height")};
    // Keys and values are matched by index, so the rows must keep the order Left, Top, Width,
    // Height.
    for (int i = 0; i < keys.size(); ++i)
        user.Edit(QStringLiteral("WindowPlacement"), keys.at(i), values.at(i));
    auto form = user.Open();
    QVERIFY(form->StartedOk());
    form->ShowWindow();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    // The exact size depends on the screen, so a range is checked: at least the 634 known from
    // windowPlacement and far below the stored width.
    QVERIFY(form->width() >= 634 && form->width() < 2000);
    QVERIFY(form->x() < 2000);
}

// The macro needs only the class declaration, so the remaining test functions can be defined after
// it.
QTEST_MAIN(TstMainWindow)
void TstMainWindow::screenshot()
{
    // Each part of the time is padded to two digits: 13, 5 and 9 become 130509.
    QCOMPARE(DefaultScreenshotName(QDateTime(QDate(2026, 12, 24), QTime(13, 5, 9))),
             QStringLiteral("SNQ_20261224-130509"));
    // The suffix is added only when it is missing. The check ignores case, so ".PnG" is kept as
    // typed.
    QCOMPARE(ScreenshotPathWithSuffix(QStringLiteral("/a/shot")), QStringLiteral("/a/shot.png"));
    QCOMPARE(ScreenshotPathWithSuffix(QStringLiteral("/a/shot.PnG")), QStringLiteral("/a/shot.PnG"));

    TUserFolders folders;
    std::unique_ptr<TfrmSonoQ3> form = folders.Open();
    form->ShowWindow();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QTemporaryDir out;
    // The name is given without a suffix, so the window has to add ".png" on its own.
    const QString typed = out.filePath(QStringLiteral("results"));
    bool dialogSeen = false;
    // Triggering the command blocks in the modal dialog, so this handler is queued beforehand and
    // runs inside the dialog's own event loop. The locals it captures by reference outlive it
    // because the trigger returns within this function.
    QTimer::singleShot(0, [&] {
        QVERIFY(QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }));
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog != nullptr);
        // The result is only noted here and checked after the dialog has gone, so a wrong title
        // does not leave the dialog open and the test hanging.
        dialogSeen = dialog->windowTitle() == QStringLiteral(" Save screenshot as") &&
                     dialog->selectedFiles().value(0).contains(QStringLiteral("SNQ_"));
        dialog->selectFile(typed);
        // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the
        // file dialog's version still runs.
        static_cast<QDialog *>(dialog)->accept();
    });
    form->actScreenshot->trigger();
    QVERIFY(dialogSeen);
    // The image may be written after the trigger returns. Until the file exists, the exit command
    // has to be disabled.
    QVERIFY(!form->actExit->isEnabled() || QFileInfo::exists(typed + QStringLiteral(".png")));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(typed + QStringLiteral(".png")) && form->actExit->isEnabled(),
                             10000);
    const QImage image(typed + QStringLiteral(".png"));
    QCOMPARE(image.size(), form->grab().size());
    QCOMPARE(form->TaskRunning(), trNone);
    // The chosen folder is remembered with a slash at its end.
    QCOMPARE(form->ConfigData()->ReadString(QStringLiteral("Directories"), QStringLiteral("Screenshot"),
                                            QString()),
             out.path() + u'/');
    QCOMPARE(form->actScreenshot->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_Print));
}

// Receives the addresses a link opens, as the desktop's program would.
class TUrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Urls;
public Q_SLOTS:
    // QDesktopServices calls this by name through the meta-object system, so it has to remain a
    // slot that takes a QUrl.
    void Open(const QUrl &AUrl) { Urls << AUrl; }
};

void TstMainWindow::aboutBox()
{
    // The fifth argument selects the stage, from 0 for Pre-Alpha to 5 for a special build. The
    // sixth is its number, shown for stages 1 to 3 only: 2 and 3 give "Beta 3".
    QCOMPARE(VersionLine(3, 0, 0, 201, 1, 1), QStringLiteral("Version 3.0.0 Alpha 1 (Build 201)"));
    QCOMPARE(VersionLine(3, 0, 0, 201, 0, 1), QStringLiteral("Version 3.0.0 Pre-Alpha (Build 201)"));
    QCOMPARE(VersionLine(3, 1, 2, 305, 2, 3), QStringLiteral("Version 3.1.2 Beta 3 (Build 305)"));
    QCOMPARE(VersionLine(3, 1, 2, 305, 3, 2), QStringLiteral("Version 3.1.2 RC 2 (Build 305)"));
    QCOMPARE(VersionLine(3, 1, 2, 305, 4, 0), QStringLiteral("Version 3.1.2 Final (Build 305)"));
    QCOMPARE(VersionLine(3, 1, 2, 305, 5, 0), QStringLiteral("Version 3.1.2.305 (Special Build)"));
    QCOMPARE(GetProtocolID(QStringLiteral("HTTPS://x.org/")), QStringLiteral("https"));
    // URLError() returns true for an address that is refused. Upper case in the protocol does no
    // harm, while news and an empty address are refused.
    QVERIFY(!URLError(QStringLiteral("HTTPS://x.org/")));
    QVERIFY(URLError(QStringLiteral("news:comp.audio")));
    QVERIFY(URLError(QString()));

    TUserFolders folders;
    std::unique_ptr<TfrmSonoQ3> form = folders.Open();
    // The box has the window as its parent but lives on the stack. It is declared after the
    // window, so it is destroyed first and is not deleted twice.
    TfrmAbout about(form.get());
    QCOMPARE(about.windowTitle(), QStringLiteral(" About..."));
    QCOMPARE(about.findChild<QLabel *>(QStringLiteral("lblVersion"))->text(),
             QStringLiteral("Version 3.0.0 Alpha 1 (Build 201)"));
    // The credits name the tools we ship, ours included, with their versions.
    const QString credits = about.findChild<QLabel *>(QStringLiteral("lblCredits"))->text();
    QVERIFY2(credits.contains(QStringLiteral("flac (flac 1.4")) &&
                 credits.contains(QStringLiteral("auCDtect (lossycheck:")) &&
                 credits.contains(QStringLiteral("sox (SoX v")),
             qPrintable(credits));

    TUrlCatcher catcher;
    // URL handlers apply to the whole process. With them in place links land in the catcher
    // instead of starting a mail program or browser.
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &catcher, "Open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "Open");
    auto *support = about.findChild<TLinkLabelExt *>(QStringLiteral("lnkSupport"));
    support->OpenURL();
    QCOMPARE(catcher.Urls.value(0).toString(),
             QStringLiteral("mailto:support@sonoquill.example.org?subject=Sonoquill v3.0.0.201"));
    TMessageBoxRecorder boxes;
    TLinkLabelExt news;
    news.SetURL(QStringLiteral("news:comp.audio"));
    QCOMPARE(news.text(), QStringLiteral("news:comp.audio"));
    // The refused address ends in a message box and never reaches the catcher.
    news.OpenURL();
    QCOMPARE(boxes.Texts, QStringList{QStringLiteral("Empty URL or invalid protocol identifier")});

    // The Help menu's manual is the one beside the program.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "Open");
    form->actUserManual->trigger();
    // Index 1 is right because the support link was caught first and the news address added
    // nothing.
    const QString manual = catcher.Urls.value(1).toLocalFile();
    QVERIFY2(manual.endsWith(QStringLiteral("/Manual/index.html")) && QFileInfo::exists(manual),
             qPrintable(manual));
    QVERIFY(QFile(manual).open(QIODevice::ReadOnly));
    // The handlers are removed before the catcher they point to goes out of scope.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

#include "tst_mainwindow.moc"
