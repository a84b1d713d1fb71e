// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
//
// Both torrent pages, filled as after a run, at the window's default and
// minimum sizes: every control lies inside the page and has room for its text.
// With SONOQ_SCREENSHOTS_DIR set, the pages are also saved as PNG files
// (scripts/screenshots.sh runs this under Xvfb at 96 and 144 DPI).
#include "GuiTestSupport.h"

#include "misc/uPostedMessage.h"
#include "uMain.h"
#include "uPageCheckTorrent.h"
#include "uPageCreateTorrentFile.h"
#include "uProcessLog.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

namespace {

// A main window opened on one page, with a configuration directory of its own. Config is declared
// before Form, so it is removed only after the window is destroyed.
struct TWindow {
    explicit TWindow(int APage)
    {
        Form = std::make_unique<TfrmSonoQ3>(QStringList{u"sonoq"_s}, Config.path() + u'/', Config.path());
        Form->PageCommand(APage)->trigger();
        Form->ShowWindow();
    }
    // Stages the paths, then posts the message that has them taken in, with 1 for folders and 0
    // for files. The message is only queued, so callers have to wait for the page to show the
    // result.
    void Add(const QStringList &AFiles, const QStringList &AFolders)
    {
        Form->AddFilesPipeline().Stage(AFiles, AFolders);
        PostMessage(Form.get(), WM_GETADDOPTIONS, AFolders.isEmpty() ? 0 : 1, 0);
    }
    // Returns true at once if no task has started yet. Callers first wait until a task is running,
    // or until the page shows that the work was done.
    bool WaitIdle()
    {
        return QTest::qWaitFor([this] { return Form->TaskRunning() == trNone; }, 60000);
    }
    QTemporaryDir Config;
    std::unique_ptr<TfrmSonoQ3> Form;
};

} // namespace

class TstTorrentPagesLayout : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pagesFit_data();
    void pagesFit();
};

void TstTorrentPagesLayout::pagesFit_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("minimum");
    QTest::newRow("create, default size") << int(trCreateTorrent) << false;
    QTest::newRow("create, minimum size") << int(trCreateTorrent) << true;
    QTest::newRow("check, default size") << int(trCheckTorrent) << false;
    QTest::newRow("check, minimum size") << int(trCheckTorrent) << true;
}

// Every row makes a torrent first, since the check page needs one to work on. The create rows
// measure the page and stop there; the check rows open a second window and check the new torrent
// against the same folder.
void TstTorrentPagesLayout::pagesFit()
{
    QFETCH(int, page);
    QFETCH(bool, minimum);
    QTemporaryDir data;
    const QString show = data.path() + u"/Show"_s;
    QVERIFY(QDir().mkpath(show + u"/CD1"_s));
    QVERIFY(WriteAll(show + u"/01 Intro.flac"_s, RandomBytes(70000, 1)));
    QVERIFY(WriteAll(show + u"/CD1/02 Song.flac"_s, RandomBytes(50000, 2)));
    TMessageBoxRecorder boxes;

    TWindow create(trCreateTorrent);
    auto *createPage = static_cast<TPageCreateTorrentFile *>(create.Form->Page(trCreateTorrent));
    create.Add({}, {show + u'/'});
    // The create button may be used only after the queued message has set the folder.
    QTRY_COMPARE(createPage->SourceFolder(), show + u'/');
    createPage->TrackerBox()->setCurrentIndex(1);
    createPage->CommentMemo()->setPlainText(u"Live at the hall, 1971\nSoundboard"_s);
    createPage->CreateButton()->click();
    QVERIFY(QTest::qWaitFor([&] { return create.Form->TaskRunning() != trNone; }));
    QVERIFY(create.WaitIdle());
    // The torrent lands beside the source folder and takes its name: Show gives Show.torrent.
    QVERIFY(QFileInfo::exists(data.path() + u"/Show.torrent"_s));
    if (page == trCreateTorrent) {
        // Resized after the run, so the layout is measured with the page already filled.
        if (minimum)
            create.Form->resize(create.Form->minimumSize());
        // Lets the event loop deliver the resize and layout events before anything is measured.
        QTest::qWait(50);
        const QStringList faults = LayoutFaults(createPage);
        // Saved before the verdict, so a page with faults also leaves its picture.
        SaveScreenshot(create.Form.get(), minimum ? u"create-minimum"_s : u"create"_s);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        return;
    }

    TWindow check(trCheckTorrent);
    auto *checkPage = static_cast<TPageCheckTorrent *>(check.Form->Page(trCheckTorrent));
    check.Add({data.path() + u"/Show.torrent"_s}, {});
    // The file has to be listed and the page no longer busy before a check can be started on it.
    QVERIFY(QTest::qWaitFor([&] { return checkPage->FileCount() == 1 && !checkPage->Busy(); }));
    QVERIFY(check.WaitIdle());
    checkPage->CheckAgainst(show);
    QVERIFY(QTest::qWaitFor([&] { return check.Form->TaskRunning() != trNone; }));
    QVERIFY(check.WaitIdle());
    // Makes sure the check went through, so that the page measured next shows a complete log.
    QCOMPARE(LogLines(checkPage->Log()).last(), u"No errors occurred."_s);
    if (minimum)
        check.Form->resize(check.Form->minimumSize());
    QTest::qWait(50);
    const QStringList faults = LayoutFaults(checkPage);
    SaveScreenshot(check.Form.get(), minimum ? u"check-minimum"_s : u"check"_s);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
}

QTEST_MAIN(TstTorrentPagesLayout)
#include "tst_torrentpageslayout.moc"
