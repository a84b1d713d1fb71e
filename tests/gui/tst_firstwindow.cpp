// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "GuiTestSupport.h"

#include "app/uAppPaths.h"
#include "files/uAudioFilesList.h"
#include "uAddOptions.h"
#include "uGuiFunc.h"
#include "uListPage.h"
#include "uMain.h"
#include "uPageDescriptions.h"
#include "uPages.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A first start: a fresh configuration, installed with drag and drop.
struct TFirstStart {
    TFirstStart()
    {
        // The record has to be complete before the form is built, because the form gets the
        // program folder in its constructor; close() writes out what is still buffered.
        QFile record(Program.filePath(s_InstallerTaskRecord));
        if (record.open(QIODevice::WriteOnly))
            record.write("dragdrop shellintegration\n");
        record.close();
        Form = std::make_unique<TfrmSonoQ3>(QStringList{u"sonoq"_s}, Config.path() + u'/', Program.path());
        Form->ShowWindow();
    }
    // The cast is not checked at run time. It relies on the page at i_PageNone being a
    // TPlaceholderPage.
    TPlaceholderPage *EmptyPage() const { return static_cast<TPlaceholderPage *>(Form->Page(i_PageNone)); }
    void ShowEmptyPage() const
    {
        // Turns the page stack directly, without a menu command. This works because page numbers
        // are also the indexes in the stack.
        Form->findChild<QStackedWidget *>(u"pcTasks"_s)->setCurrentIndex(i_PageNone);
    }
    void Drop(const QStringList &APaths) const { DropOnto(Form.get(), APaths); }

    // The order of these members matters: they are destroyed from last to first, so the form is
    // gone before its two folders are deleted.
    QTemporaryDir Config;
    QTemporaryDir Program;
    std::unique_ptr<TfrmSonoQ3> Form;
};

QString CommandText(int APage)
{
    // Gives the caption as a link or title shows it: "&Some command..." becomes "Some command".
    // Three separate dots are cut, and a caption without them stays whole.
    QString text = QString(PageDescription(APage).CommandCaption).remove(u'&');
    if (text.endsWith(u"..."_s))
        text.chop(3);
    return text;
}

// The letter after the single "&" of a caption; none without one.
QChar Mnemonic(const QString &AText)
{
    // The bound leaves out the last character, since an "&" there has no letter after it.
    for (qsizetype i = 0; i + 1 < AText.size(); ++i) {
        if (AText.at(i) != u'&')
            continue;
        // A doubled "&" shows a plain "&" and marks nothing, so both characters are passed over.
        // In "A && &B" the pair at 2 and 3 is skipped and the "&" at 5 gives "b".
        if (AText.at(i + 1) == u'&') {
            ++i;
            continue;
        }
        // Lower case makes "&S" and "&s" count as the same letter, as they are on the keyboard.
        return AText.at(i + 1).toLower();
    }
    return {};
}

// Where a menu's entries share a letter or lack one; APopup: a button's
// pop-up menu, whose entries need no letter but must not share one.
QStringList MnemonicFaults(const QString &AName, const QList<QAction *> &AActions, bool APopup)
{
    QStringList faults;
    // Maps a letter to the text that used it last, so that a fault can name both entries.
    QHash<QChar, QString> used;
    for (const QAction *action : AActions) {
        // Separators and entries without text show nothing a letter could mark.
        if (action->isSeparator() || action->text().isEmpty())
            continue;
        const QChar letter = Mnemonic(action->text());
        if (letter.isNull()) {
            if (!APopup)
                faults << u"%1: \"%2\" has no mnemonic"_s.arg(AName, action->text());
            continue;
        }
        if (used.contains(letter))
            faults << u"%1: \"%2\" and \"%3\" share '%4'"_s.arg(AName, used.value(letter), action->text(),
                                                                letter);
        // A repeated letter replaces the earlier text. Three entries with one letter thus give two
        // faults: first with second, then second with third.
        used.insert(letter, action->text());
    }
    return faults;
}

} // namespace

// Tests that need a window build their own TFirstStart, so pages, menu states and stored
// placements do not carry over. What they share is the application names and the sample files set
// up in initTestCase().
class TstFirstWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void emptyPageLinksRunTheirPages();
    void dropOnEmptyPagePreselectsSuitedPage_data();
    void dropOnEmptyPagePreselectsSuitedPage();
    void firstWindowSize_data();
    void firstWindowSize();
    void firstStartFitsTheScreen();
    void titleNamesTheProgramOnce();
    void everyMenuHasUniqueMnemonics();
    void userManualWithoutViewer();

private:
    // Holds the sample files; the drop rows name them relative to this folder.
    QTemporaryDir FData;
};

void TstFirstWindow::initTestCase()
{
    SetApplicationNames();
    // The arrangement decides the results of the drop rows: "show" has a checksum file beside a
    // folder with audio, "wave" holds just a WAVE file, and "docs" has neither audio nor
    // checksums.
    for (const char *name : {"show/gd77.md5", "show/CD1/d1t01.flac", "album/01.flac", "album/02.flac",
                             "wave/a.wav", "sums/a.md5", "sums/b.ffp", "a.torrent", "docs/notes.txt"})
        QVERIFY(WriteFile(FData.filePath(QString::fromLatin1(name))));
}

void TstFirstWindow::emptyPageLinksRunTheirPages()
{
    TFirstStart start;
    QVERIFY(QTest::qWaitForWindowExposed(start.Form.get()));
    QCOMPARE(start.Form->ActivePageIndex(), i_PageNone);
    TPlaceholderPage *empty = start.EmptyPage();
    QVERIFY(empty->findChild<QLabel *>(u"lblDrop"_s)->isVisible());
    QCOMPARE(empty->findChild<QLabel *>(u"lblDrop"_s)->text(), u"or drop files or folders here"_s);
    QVERIFY2(LayoutFaults(empty).isEmpty(), qPrintable(LayoutFaults(empty).join(u'\n')));
    SaveScreenshot(start.Form.get(), u"first-window"_s);

    // The links sit in the middle of the page.
    QRect links;
    for (int page = 1; page < i_PageCount; ++page) {
        // Missing links are passed over here, as this loop just collects the area the links cover.
        // The loop further down reports them by their command.
        if (QPushButton *link = empty->Link(page))
            links |= QRect(link->mapTo(empty, QPoint()), link->size());
    }
    // The centre of the links may be off by less than a tenth of the page width, which is under 96
    // pixels on a page 960 wide.
    QVERIFY(qAbs(links.center().x() - empty->rect().center().x()) < empty->width() / 10);
    QVERIFY(links.top() > 0 && links.bottom() < empty->height());

    for (int page = 1; page < i_PageCount; ++page) {
        QPushButton *link = empty->Link(page);
        // The click of the previous round has left the empty page, and a link on a hidden page
        // would not count as visible.
        start.ShowEmptyPage();
        QVERIFY2(link != nullptr && link->isVisible(), qPrintable(CommandText(page)));
        QCOMPARE(link->text(), CommandText(page));
        QTest::mouseClick(link, Qt::LeftButton);
        QCOMPARE(start.Form->ActivePageIndex(), page);
        QCOMPARE(start.Form->windowTitle(), u"  Sonoquill  ::  "_s + CommandText(page));
        // The link has to act like the menu command, which includes the check mark on the page's
        // entry.
        QVERIFY(start.Form->PageCommand(page)->isChecked());
    }
    // The entries a new user looks for first.
    const QList<std::pair<int, QString>> named{{trCheckShows, u"Check downloaded shows"_s},
                                               {trTestEncodedAudio, u"Test lossless encoded audio files"_s},
                                               {trVerifyChecksums, u"Verify checksum files"_s},
                                               {trCreateTorrent, u"Create torrent file"_s}};
    for (const auto &[page, text] : named)
        QCOMPARE(empty->Link(page)->text(), text);

    // While the menus are off, so are the links.
    start.ShowEmptyPage();
    start.Form->SetStateMenuItems(false);
    QVERIFY(!empty->Link(trTestEncodedAudio)->isEnabled());
    // Checks the effect as well as the state: a click on a disabled link must leave the empty page
    // in front.
    QTest::mouseClick(empty->Link(trTestEncodedAudio), Qt::LeftButton);
    QCOMPARE(start.Form->ActivePageIndex(), i_PageNone);
    start.Form->SetStateMenuItems(true);
    QVERIFY(empty->Link(trTestEncodedAudio)->isEnabled());
}

void TstFirstWindow::dropOnEmptyPagePreselectsSuitedPage_data()
{
    // "activePage" is the page in front when the drop happens, "dropped" lists paths within FData,
    // and "offered" is the page the dialog must have preselected.
    QTest::addColumn<int>("activePage");
    QTest::addColumn<QStringList>("dropped");
    QTest::addColumn<int>("offered");
    QTest::newRow("show folder") << int(i_PageNone) << QStringList{u"show"_s} << int(trCheckShows);
    QTest::newRow("audio files") << int(i_PageNone) << QStringList{u"album/01.flac"_s, u"album/02.flac"_s}
                                 << int(trTestEncodedAudio);
    QTest::newRow("checksum files") << int(i_PageNone) << QStringList{u"sums/a.md5"_s, u"sums/b.ffp"_s}
                                    << int(trVerifyChecksums);
    QTest::newRow("torrent file") << int(i_PageNone) << QStringList{u"a.torrent"_s} << int(trCheckTorrent);
    QTest::newRow("WAVE folder") << int(i_PageNone) << QStringList{u"wave"_s}
                                 << int(trCheckForLossyArtifacts);
    // Files that suit none of the other pages are expected to lead to creating checksums.
    QTest::newRow("other files") << int(i_PageNone) << QStringList{u"docs"_s} << int(trCreateChecksums);
    // On a task page the drop still goes to that page.
    QTest::newRow("on the strip page")
        << int(trStripHeader) << QStringList{u"sums/a.md5"_s} << int(trStripHeader);
}

void TstFirstWindow::dropOnEmptyPagePreselectsSuitedPage()
{
    QFETCH(int, activePage);
    QFETCH(QStringList, dropped);
    QFETCH(int, offered);
    TFirstStart start;
    // A first start already shows the empty page, so there is nothing to trigger for it.
    if (activePage != i_PageNone)
        start.Form->PageCommand(activePage)->trigger();
    QStringList paths;
    for (const QString &item : dropped)
        paths << FData.filePath(item);
    // The dialog runs its own loop; a timer reads it from there.
    int shown = -1;
    bool okEnabled = false;
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, this, [&] {
        if (auto *dialog = qobject_cast<TfrmAddOptions *>(QApplication::activeModalWidget())) {
            // Stopped before the dialog is closed, so that no later tick reads it a second time.
            poll.stop();
            shown = dialog->cmbTargetPage->currentData().toInt();
            okEnabled = dialog->findChild<QPushButton *>(u"btnOk"_s)->isEnabled();
            // Rejecting ends the dialog without carrying out the drop, which is why the active
            // page must be unchanged at the end.
            dialog->reject();
        }
    });
    poll.start();
    start.Drop(paths);
    QTRY_VERIFY(shown != -1);
    QCOMPARE(shown, offered);
    QVERIFY(okEnabled);
    QCOMPARE(start.Form->ActivePageIndex(), activePage);
}

void TstFirstWindow::firstWindowSize_data()
{
    // "minimum" is the smallest size the window allows, "available" the usable part of the screen,
    // and "size" the expected result.
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QSize>("size");
    // With enough room the window opens at 960 x 680, well above its minimum.
    QTest::newRow("the trader's screen") << QSize(642, 465) << QRect(0, 0, 1600, 1000) << QSize(960, 680);
    // 144 DPI is a scale of 1.5 against 96 DPI, so the 1920 pixels become 1280 units and the 1200
    // become 800, of which 770 are usable here.
    QTest::newRow("144 DPI on 1920 x 1200") << QSize(642, 465) << QRect(0, 0, 1280, 770) << QSize(960, 680);
    // The width of 960 fits into 1024, but the height of 680 is cut to the 600 available. The
    // offset of 30 must not change the size.
    QTest::newRow("small screen") << QSize(642, 465) << QRect(0, 30, 1024, 600) << QSize(960, 600);
    // The width is cut to 800. The height would be cut to 400, but that is below the minimum, so
    // 465 wins even though it exceeds the screen.
    QTest::newRow("tiny screen") << QSize(642, 465) << QRect(0, 0, 800, 400) << QSize(800, 465);
    // A minimum above 960 x 680 replaces it in both directions.
    QTest::newRow("large minimum") << QSize(1000, 700) << QRect(0, 0, 1600, 1000) << QSize(1000, 700);
}

void TstFirstWindow::firstWindowSize()
{
    QFETCH(QSize, minimum);
    QFETCH(QRect, available);
    QFETCH(QSize, size);
    QCOMPARE(FirstWindowSize(minimum, available), size);
}

// The real window on the test's screen; a stored placement still wins.
void TstFirstWindow::firstStartFitsTheScreen()
{
    TFirstStart start;
    QVERIFY(QTest::qWaitForWindowExposed(start.Form.get()));
    const QRect available = start.Form->screen()->availableGeometry();
    // size() leaves out the window's frame, while the screen has to hold the frame too. The
    // difference is taken off the available area before the size is worked out.
    const QSize border = start.Form->frameGeometry().size() - start.Form->size();
    QCOMPARE(start.Form->size(),
             FirstWindowSize(start.Form->minimumSize(),
                             available.adjusted(0, 0, -border.width(), -border.height())));
    // Guards against a window that fits but is needlessly small: it has to reach 960 x 680 or
    // whatever the screen allows within the frame.
    QVERIFY(start.Form->width() >= qMin(960, available.width() - border.width()));
    QVERIFY(start.Form->height() >= qMin(680, available.height() - border.height()));
    const QRect frame = start.Form->frameGeometry();
    QVERIFY2(
        available.contains(frame),
        qPrintable(u"%1,%2 %3x%4"_s.arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())));
    // This size differs from the 960 x 680 of a first start on a roomy screen, so the restored
    // size can be told apart.
    start.Form->setGeometry(QRect(available.topLeft() + QPoint(30, 40), QSize(760, 580)));
    QVERIFY(start.Form->close());
    // The first form is destroyed before the second is built. A plain assignment would construct
    // the new one while the old one was still alive.
    start.Form.reset();
    start.Form = std::make_unique<TfrmSonoQ3>(QStringList{u"sonoq"_s}, start.Config.path() + u'/',
                                              start.Program.path());
    start.Form->ShowWindow();
    QVERIFY(QTest::qWaitForWindowExposed(start.Form.get()));
    // The second form uses the same configuration folder and has to take its size from there.
    QCOMPARE(start.Form->size(), QSize(760, 580));
}

// The desktop appends an application display name to every title that does
// not end with it; our titles name the program already.
void TstFirstWindow::titleNamesTheProgramOnce()
{
    const QString name = QGuiApplication::applicationName();
    // Without a display name of its own, Qt returns the application name in its place. Reading
    // back "probe" therefore proves that no display name has been set.
    QGuiApplication::setApplicationName(u"probe"_s);
    const QString display = QGuiApplication::applicationDisplayName();
    // The real name is restored before the comparison, because a failing QCOMPARE leaves the
    // function at once.
    QGuiApplication::setApplicationName(name);
    QCOMPARE(display, u"probe"_s);

    TFirstStart start;
    QVERIFY(QTest::qWaitForWindowExposed(start.Form.get()));
    start.Form->PageCommand(trTestEncodedAudio)->trigger();
    const QString title = start.Form->windowTitle();
    QCOMPARE(title, u"  Sonoquill  ::  Test lossless encoded audio files"_s);
    QCOMPARE(title.count(u"Sonoquill"_s), 1);
    // On an X display the window's own name property shows what the desktop shows.
    if (QGuiApplication::platformName() == u"xcb"_s &&
        !QStandardPaths::findExecutable(u"xprop"_s).isEmpty()) {
        QProcess xprop;
        // The window's property may arrive later than the title was set, so xprop is started anew
        // on each try until its output matches or the wait runs out.
        QTRY_VERIFY([&] {
            xprop.start(u"xprop"_s, {u"-id"_s, QString::number(start.Form->winId()), u"_NET_WM_NAME"_s});
            return xprop.waitForFinished(5000) &&
                   QString::fromUtf8(xprop.readAllStandardOutput()).trimmed() ==
                       u"_NET_WM_NAME(UTF8_STRING) = \"%1\""_s.arg(title);
        }());
    }
}

void TstFirstWindow::everyMenuHasUniqueMnemonics()
{
    TFirstStart start;
    QStringList faults = MnemonicFaults(u"menu bar"_s, start.Form->menuBar()->actions(), false);
    // Relies on the entries of the menu bar having a menu behind them. Letters have to be unique
    // within one menu; two menus may use the same one.
    for (QAction *title : start.Form->menuBar()->actions())
        faults << MnemonicFaults(title->text(), title->menu()->actions(), false);
    // The pop-up menus of the pages' buttons.
    for (int page = 1; page < i_PageCount; ++page) {
        for (QMenu *menu : start.Form->Page(page)->findChildren<QMenu *>()) {
            // The signal is sent without opening the menu, so that slots connected to it can bring
            // the entries into the state a user would see.
            Q_EMIT menu->aboutToShow();
            faults << MnemonicFaults(menu->objectName(), menu->actions(), true);
        }
    }
    // The faults are collected first and reported together, so one run lists them all.
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    // Where the letters were unique they stay.
    QCOMPARE(start.Form->PageCommand(trCheckForSBEs)->text(),
             u"Check audio files for &sector boundary errors"_s);
    QCOMPARE(start.Form->PageCommand(trPerformSpectralAnalysis)->text(), u"Perform spectral &analysis"_s);
}

void TstFirstWindow::userManualWithoutViewer()
{
    TFirstStart start;
    TMessageBoxRecorder boxes;
    // No program on the path can show anything.
    QTemporaryDir emptyPath;
    const QByteArray path = qgetenv("PATH");
    // The change affects the whole process. The old value is put back right after the command and
    // before the first check that could leave the test.
    qputenv("PATH", emptyPath.path().toLocal8Bit());
    start.Form->actUserManual->trigger();
    qputenv("PATH", path);
    QCOMPARE(boxes.Boxes.size(), size_t(1));
    const QString manual = QDir(QCoreApplication::applicationDirPath()).filePath(u"Manual/index.html"_s);
    QCOMPARE(boxes.Texts.first(),
             u"The user manual cannot be shown: no program to show it could be started.\r\r"
             "Open this file in a web browser:\r"_s +
                 manual);
    QCOMPARE(boxes.Boxes.front().Icon, TMsgIcon::Warning);

    // Empties the recorder, so that the list compared below holds just the second message.
    boxes.Clear();
    // initTestCase() creates no "Manual" folder, so this file is sure to be missing. The message
    // must then differ from the one about a missing program.
    QVERIFY(!OpenUserManual(start.Form.get(), FData.filePath(u"Manual/index.html"_s)));
    QCOMPARE(boxes.Texts, QStringList{u"The user manual cannot be shown: the file does not exist.\r\r"
                                      "Open this file in a web browser:\r"_s +
                                      FData.filePath(u"Manual/index.html"_s)});
}

QTEST_MAIN(TstFirstWindow)
#include "tst_firstwindow.moc"
