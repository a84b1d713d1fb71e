// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "GuiTestSupport.h"

#include "app/uMemIniFiles.h"
#include "files/uAddOptions.h"
#include "misc/uMiscFunc.h"
#include "misc/uPostedMessage.h"
#include "torrent/uTorrentFile.h"
#include "uMain.h"
#include "uPageCheckTorrent.h"
#include "uPageCreateTorrentFile.h"
#include "uProcessLog.h"
#include "uSourceFileListDialog.h"
#include "uStatusBarTasks.h"
#include "uTorrentPropertiesView.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTreeWidget>
#include <QtTest>

namespace {

// The log line of the step that was cut short ends with this text. The cancel tests look for it in
// exactly one line, so a second cancelled step or a repeated message would fail them.
const QString s_Cancelled = u"??? (processing cancelled by user)"_s;

// A main window on its own temporary configuration folder, opened on one page. Each test builds
// its own, so settings written by one window cannot reach the next. Closing one window and opening
// another therefore also means starting from default settings.
struct TWindow {
    explicit TWindow(int APage)
    {
        // The application data also lives below Config, which is why a test can replace
        // tracker.lst without touching a real installation.
        Form = std::make_unique<TfrmSonoQ3>(QStringList{u"sonoq"_s}, Config.path() + u'/', Config.path());
        Form->PageCommand(APage)->trigger();
        // The window must really be shown: QWidget::isVisible() is false for each child of a
        // hidden window, and the layout test depends on it.
        Form->ShowWindow();
    }
    // The add path of the file and folder dialogs.
    void AddFiles(const QStringList &AFiles)
    {
        // The message carries no paths, only the kind of dialog. The pipeline must therefore hold
        // the selection before the message is handled.
        Form->AddFilesPipeline().Stage(AFiles, {});
        PostMessage(Form.get(), WM_GETADDOPTIONS, wiwaOpenDialog, 0);
        QCoreApplication::processEvents();
        // The second round picks up events that are still queued after the first one, so the page
        // has normally taken the selection when this returns.
        QCoreApplication::processEvents();
    }
    // Same path as AddFiles, but with the selection in the folder list and the browse dialog as
    // its origin. The callers pass folders with a trailing slash.
    void AddFolders(const QStringList &AFolders)
    {
        Form->AddFilesPipeline().Stage({}, AFolders);
        PostMessage(Form.get(), WM_GETADDOPTIONS, wiwaBrowseDialog, 0);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    // Returns true at once if no task is running. A caller that has just started something must
    // first wait until TaskRunning() leaves trNone, or this succeeds before the work begins. The
    // limit is in milliseconds; on timeout the result is false.
    bool WaitIdle(int ATimeout = 60000)
    {
        return QTest::qWaitFor([this] { return Form->TaskRunning() == trNone; }, ATimeout);
    }

    // Must be declared before Form: members are destroyed in reverse order, so the window is gone
    // before its folder is deleted.
    QTemporaryDir Config;
    std::unique_ptr<TfrmSonoQ3> Form;
};

// Creates a torrent of AFolder on the create page, without a tracker; the
// piece size box is set to APieceSizeIndex unless it is negative.
bool CreateFromFolderOnPage(const QString &AFolder, int APieceSizeIndex = -1)
{
    // The window lives only for this call. When the caller opens the check page, nothing of the
    // creating window is left, only the torrent file on disk.
    TWindow w(trCreateTorrent);
    auto *page = static_cast<TPageCreateTorrentFile *>(w.Form->Page(trCreateTorrent));
    w.AddFolders({AFolder + u'/'});
    // Entry 0 is "no trackers", so the Create button is enabled without an announce URL.
    page->PeersSourceBox()->setCurrentIndex(0);
    if (APieceSizeIndex >= 0)
        page->PieceSizeBox()->setCurrentIndex(APieceSizeIndex);
    // Has to exist before the click, because creating without trackers asks a question. The
    // recorder gives the box's default answer, which lets the run go on.
    TMessageBoxRecorder boxes;
    page->CreateButton()->click();
    // Waits for the start first and for the end second. The result only says that a task ran and
    // ended within the time limits; callers check the file or load it.
    return QTest::qWaitFor([&] { return w.Form->TaskRunning() != trNone; }) && w.WaitIdle();
}

// Adds a torrent file to the check page and waits until it is decoded.
bool LoadTorrent(TWindow &AWindow, TPageCheckTorrent *APage, const QString &APath)
{
    AWindow.AddFiles({APath});
    // The path is compared as well, because a page that has not yet begun to load is also neither
    // busy nor running a task. Without it the wait could end before the load starts.
    return QTest::qWaitFor([&] {
        return APage->TorrentFileEdit()->text() == APath && !APage->Busy() &&
               AWindow.Form->TaskRunning() == trNone;
    });
}

QStringList Lines(const QTextEdit *ALog)
{
    return LogLines(ALog);
}

// The data of a multi-file torrent: pieces of 16 KiB span the files.
QString MakeShow(const QString &AParent)
{
    // The names differ in case on purpose: the tests expect A.flac, b.flac, CD1/02.flac,
    // cd2/01.flac, while a plain sort by character code would put CD1 before b.flac.
    const QString root = AParent + u"/Show"_s;
    QDir().mkpath(root + u"/CD1"_s);
    QDir().mkpath(root + u"/cd2"_s);
    // The sizes fix the numbers used by the tests. In torrent order the files start at 0, 30,000,
    // 70,000 and 75,000 and end at 145,000, so with 16 KiB pieces piece 1 is shared by A.flac and
    // b.flac, and piece 4 by the last three files.
    WriteAll(root + u"/b.flac"_s, RandomBytes(40000, 1));
    WriteAll(root + u"/A.flac"_s, RandomBytes(30000, 2));
    WriteAll(root + u"/cd2/01.flac"_s, RandomBytes(70000, 3));
    WriteAll(root + u"/CD1/02.flac"_s, RandomBytes(5000, 4));
    // The hidden file and Thumbs.db must not get into a torrent or the source list. Their 200
    // bytes make the difference between the 145,200 bytes of the preview and the 145,000 bytes
    // that are hashed.
    WriteAll(root + u"/.hidden.flac"_s, RandomBytes(100, 5));
    WriteAll(root + u"/Thumbs.db"_s, RandomBytes(100, 6));
    // Without a trailing slash; callers add one when they pass it on as a folder.
    return root;
}

} // namespace

// QtTest runs the private slots in the order of their declaration and calls a slot once per row if
// there is one of the same name with "_data". No state is kept between them: each test makes its
// own files and windows.
class TstPageTorrents : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void createFromFolder();
    void createSingleFileWithTracker();
    void createWithTypedTracker();
    void createHybridWithWebSeedsAndSource();
    void createAsksBeforeOverwriting();
    void trackerListFile_data();
    void trackerListFile();
    void editorsFromThePage();
    void createCancelWhileHashing();
    void createSourceChoiceBoxes_data();
    void createSourceChoiceBoxes();
    void createPageMenusAndLayout();
    void sourceListSizeText();
    void checkMultiFileThroughTheDialog();
    void checkSingleFileOutOfPosition();
    void checkCancel();
    void loadFailures_data();
    void loadFailures();
    void loadCancelled();
    void checkPageAddBoxes();
};

void TstPageTorrents::createFromFolder()
{
    QTemporaryDir data;
    const QString show = MakeShow(data.path());
    TWindow w(trCreateTorrent);
    auto *page = static_cast<TPageCreateTorrentFile *>(w.Form->Page(trCreateTorrent));
    // The state of a fresh configuration: a folder as source, a single tracker (entry 1) and the
    // private flag set.
    QVERIFY(page->FolderSourceButton()->isChecked());
    QVERIFY(!page->CreateButton()->isEnabled());
    QCOMPARE(page->PeersSourceBox()->currentIndex(), 1);
    QVERIFY(page->PrivateBox()->isChecked());

    w.AddFolders({show + u'/'});
    // The slash at the end is kept in the source, but it is left out of the proposed name and the
    // torrent path. The torrent is proposed beside the folder, not inside it, so it cannot become
    // part of its own content.
    QCOMPARE(page->SourceFolder(), show + u'/');
    QCOMPARE(page->SourceEdit()->text(), show + u'/');
    QCOMPARE(page->DownloadsAsLabel()->text(), u"Downloads as folder:"_s);
    QCOMPARE(page->DownloadsAsEdit()->text(), u"Show"_s);
    QCOMPARE(page->TorrentFileEdit()->text(), data.path() + u"/Show.torrent"_s);
    // Everything below the folder counts for the preview: 145,200 bytes in 32 KiB pieces.
    QCOMPARE(page->NumberOfPiecesEdit()->text(), u"5"_s);
    page->PieceSizeBox()->setCurrentIndex(1);
    // 145,200 / 16,384 is 8.86, rounded up to 9; with 32 KiB it was 4.43, rounded up to 5.
    QCOMPARE(page->NumberOfPiecesEdit()->text(), u"9"_s);
    // A single tracker needs its announce URL.
    QVERIFY(!page->CreateButton()->isEnabled());
    // Each tracker mode keeps its own private state; without trackers there is none.
    page->PeersSourceBox()->setCurrentIndex(2);
    // The label follows the mode, and the private box is unchecked here although it was checked
    // for the single tracker. Going back to entry 1 below must bring the check mark back.
    QCOMPARE(page->TrackerLabel()->text(), u"Announce list:"_s);
    QVERIFY(!page->PrivateBox()->isChecked());
    page->PeersSourceBox()->setCurrentIndex(1);
    QVERIFY(page->PrivateBox()->isChecked());
    QCOMPARE(page->TrackerLabel()->text(), u"Tracker [Announce]:"_s);
    page->PeersSourceBox()->setCurrentIndex(0);
    QVERIFY(!page->PrivateBox()->isChecked());
    QVERIFY(!page->PrivateBox()->isEnabled());
    QVERIFY(!page->TrackerLabel()->isEnabled());
    QVERIFY(page->CreateButton()->isEnabled());
    // Ends in two line breaks to show that they are dropped. The torrent's comment is compared
    // below, with CR LF between the lines.
    page->CommentMemo()->setPlainText(u"first line\nsecond line\n\n"_s);

    TMessageBoxRecorder boxes;
    page->CreateButton()->click();
    // Waits for the task to start, since WaitIdle() would accept the idle state before it.
    QTRY_COMPARE(w.Form->TaskRunning(), trCreateTorrent);
    QVERIFY(w.WaitIdle());
    // The whole list is compared, so any further question during the run fails the test as well.
    QCOMPARE(boxes.Texts,
             QStringList{
                 u"The torrent file to create will allow only decentralized, distributed tracking.\r\rDo you "
                 "want to continue without having any trackers?"_s});
    // The complete log in order. The number of files and the size come from the filtered list, so
    // the hidden file and Thumbs.db are not counted here. There is no line about a private flag,
    // because without trackers it cannot be set.
    const QStringList expected = {
        u"Generating file list... found 4 file(s) with a total size of "_s + GetSizeStr(145000) + u"."_s,
        u"Creating empty torrent file... done."_s,
        u"Writing announce URL to torrent file... skipped (trackerless torrent)."_s,
        u"Writing comment to torrent file... done."_s,
        u"Writing name of file generating application to torrent file... done."_s,
        u"Writing creation date and time to torrent file... done."_s,
        u"Writing UTF-8 encoding flag to torrent file...done."_s,
        u"Writing file list to torrent file... done."_s,
        u"Writing 'Downloads as' property to torrent file... done."_s,
        u"Writing piece size and number of pieces to torrent file... done."_s,
        u"Hashing file 'A.flac' and writing hash to torrent file... done."_s,
        u"Hashing file 'b.flac' and writing hash to torrent file... done."_s,
        u"Hashing file 'CD1/02.flac' and writing hash to torrent file... done."_s,
        u"Hashing file 'cd2/01.flac' and writing hash to torrent file... done."_s,
        QString(),
        u"Torrent file successfully created and saved."_s,
        QString(),
        u"No errors occurred."_s,
    };
    QCOMPARE(Lines(page->Log()), expected);
    // The create page counts its progress to 1000, and the gauge in the status bar shows the same
    // value. The check page counts to 100.
    QCOMPARE(page->ProgressValue(), 1000);
    QCOMPARE(w.Form->StatusBar()->Gauge()->value(), 1000);
    QCOMPARE(page->CreateButton()->text(), u"Create"_s);
    QVERIFY(page->AddButton()->isEnabled());

    QFile file(data.path() + u"/Show.torrent"_s);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Read back with the program's own decoder, so the test compares what was stored and not only
    // what the log claims.
    TTorrentFile torrent;
    QVERIFY(torrent.Load(&file));
    QCOMPARE(torrent.Name(), u"Show"_s);
    QCOMPARE(torrent.Comment(), u"first line\r\nsecond line"_s);
    QCOMPARE(torrent.PieceLength(), 16384);
    QStringList files;
    for (const TTorrentSubFile &sub : torrent.Files())
        files << sub.Path() + sub.Name();
    // The order in the torrent is also the order of hashing. The page's own list must agree with
    // it, since piece borders depend on the sequence of the files.
    QCOMPARE(files, (QStringList{u"A.flac"_s, u"b.flac"_s, u"CD1/02.flac"_s, u"cd2/01.flac"_s}));
    QCOMPARE(page->FileList(), files);

    // A new source clears the log of the last run.
    page->PieceSizeBox()->setCurrentIndex(0);
    // Changing the piece size is enough to drop the log and the progress of the finished run.
    QVERIFY(page->Log()->toPlainText().isEmpty());
    QCOMPARE(page->ProgressValue(), 0);
}

void TstPageTorrents::createSingleFileWithTracker()
{
    QTemporaryDir data;
    const QString source = data.filePath(u"show.flac"_s);
    QVERIFY(WriteAll(source, RandomBytes(100000, 7)));
    TWindow w(trCreateTorrent);
    // Written when the window is already up, so the page has to read the setting after this point.
    // Without this value the private box would be checked.
    w.Form->ConfigData()->WriteInteger(u"CreateTorrent"_s, u"PrivateTorrent"_s, 0);
    auto *page = static_cast<TPageCreateTorrentFile *>(w.Form->Page(trCreateTorrent));
    page->FileSourceButton()->click();
    QVERIFY(!page->PrivateBox()->isChecked());
    QCOMPARE(page->DownloadsAsLabel()->text(), u"Downloads as file:"_s);
    w.AddFiles({source});
    // The source button was already switched to a file above; adding the file must leave it there
    // and keep the path as it is.
    QCOMPARE(page->SourceFile(), source);
    QVERIFY(page->FileSourceButton()->isChecked());
    QCOMPARE(page->DownloadsAsEdit()->text(), u"show.flac"_s);
    // For a file the extension is appended to the full name, giving show.flac.torrent, whereas a
    // folder called Show gives Show.torrent.
    QCOMPARE(page->TorrentFileEdit()->text(), source + u".torrent"_s);
    // No tracker is chosen yet, and the single tracker mode needs one.
    QVERIFY(!page->CreateButton()->isEnabled());
    // The built-in list, sorted by name, as "name  [URL]".
    QCOMPARE(page->TrackerBox()->count(), 8);
    QCOMPARE(page->TrackerBox()->itemText(5), u"OpenTrackr  [http://tracker.opentrackr.org:1337/announce]"_s);
    // Entry 5 is OpenTrackr in the sorted list. The text in the box holds name and URL, but only
    // the URL may reach the torrent, as the Announce() comparison below shows.
    page->TrackerBox()->setCurrentIndex(5);
    QCOMPARE(page->TrackerBox()->toolTip(), page->TrackerBox()->itemText(5));
    QVERIFY(page->CreateButton()->isEnabled());

    TMessageBoxRecorder boxes;
    page->CreateButton()->click();
    QVERIFY(QTest::qWaitFor([&] { return w.Form->TaskRunning() != trNone; }));
    QVERIFY(w.WaitIdle());
    // With a tracker, without the private flag and without an existing torrent file there is
    // nothing to ask.
    QVERIFY2(boxes.Texts.isEmpty(), qPrintable(boxes.Texts.join(u'\n')));
    const QStringList lines = Lines(page->Log());
    QVERIFY(lines.contains(u"Writing announce URL to torrent file... done."_s));
    QVERIFY(lines.contains(u"Writing file name and length to torrent file... done."_s));
    QVERIFY(lines.contains(u"Hashing file 'show.flac' and writing hash to torrent file... done."_s));
    QVERIFY(!lines.contains(u"Writing 'private' flag to torrent file...done."_s));
    QCOMPARE(lines.last(), u"No errors occurred."_s);

    QFile file(source + u".torrent"_s);
    QVERIFY(file.open(QIODevice::ReadOnly));
    TTorrentFile torrent;
    QVERIFY(torrent.Load(&file));
    QCOMPARE(torrent.Announce(), u"http://tracker.opentrackr.org:1337/announce"_s);
    QVERIFY(!torrent.Multifile());
    QCOMPARE(torrent.Len(), 100000);
    // The next run replaces this file, so it is closed first and opened again afterwards.
    file.close();

    // An announce list: blank lines around it are dropped, an inner one starts
    // a tier; with the private flag the page asks first.
    page->PeersSourceBox()->setCurrentIndex(2);
    QVERIFY(!page->CreateButton()->isEnabled());
    // What the multi-tracker editor's "Apply" sends.
    PostMessage(w.Form.get(), WM_UPDATEANNOUNCELIST, 0, 0,
                std::make_unique<TTextPayload>(u"\n http://a/1\nhttp://b/2\n\nhttp://c/3\n\n"_s));
    // The message is posted and not handled at once, so the memo has to be polled.
    QTRY_VERIFY(!page->AnnounceListMemo()->toPlainText().isEmpty());
    QVERIFY(page->CreateButton()->isEnabled());
    page->PrivateBox()->setChecked(true);
    boxes.Clear();
    // The second run finds the torrent of the first one and asks whether to overwrite it. Only
    // this question gets a fixed Yes; the private flag question keeps its default answer.
    boxes.Answer = [](const TMessageBoxRequest &ARequest) {
        return ARequest.Text.startsWith(u"The torrent file '"_s) ? TMsgResult::Yes : ARequest.Default;
    };
    page->CreateButton()->click();
    QVERIFY(QTest::qWaitFor([&] { return w.Form->TaskRunning() != trNone; }));
    QVERIFY(w.WaitIdle());
    // Only the first box is compared here: the private flag warning comes before the question
    // about the existing file.
    QCOMPARE(boxes.Texts.first(),
             u"Bittorrent clients will not allow to additionally use DHT and peer exchange if "
             "the 'Private torrent' flag is set.\r\rContinue anyway?"_s);
    QVERIFY(Lines(page->Log()).contains(u"Writing announce list to torrent file... done."_s));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(torrent.Load(&file));
    // The first URL of the first tier also becomes the plain announce URL. The same torrent object
    // is loaded a second time, so the values of the first load must have been replaced.
    QCOMPARE(torrent.Announce(), u"http://a/1"_s);
    QCOMPARE(torrent.AnnounceList(),
             (QList<QStringList>{{u"http://a/1"_s, u"http://b/2"_s}, {u"http://c/3"_s}}));
}

// Each row gives the content of tracker.lst, the diagnostic expected while reading it, the stored
// tracker setting and the text the box must then show.
void TstPageTorrents::trackerListFile_data()
{
    QTest::addColumn<QByteArray>("file"); // empty: no tracker.lst
    QTest::addColumn<QString>("diagnostic");
    QTest::addColumn<QString>("preselect"); // [CreateTorrent] Tracker
    QTest::addColumn<QString>("selected");
    // The setting "-1" stands for no choice, so the box is left with an empty text.
    QTest::newRow("no file") << QByteArray() << QString() << u"-1"_s << QString();
    QTest::newRow("line without divider")
        << QByteArrayLiteral("Mine|http://mine.example/announce\nbroken line\n")
        << u"Missing divider in line 2 of tracker list file"_s << u"opentrackr"_s
        << u"OpenTrackr  [http://tracker.opentrackr.org:1337/announce]"_s;
    // Starts with a UTF-8 byte order mark and is not sorted. The mark must not end up in the name
    // Zed, and the page must list Ada first. The setting "zed" finds "Zed", so upper and lower
    // case do not matter.
    QTest::newRow("own list") << QByteArrayLiteral(
                                     "\xEF\xBB\xBFZed|http://z.example/a\nAda|http://a.example/a\n")
                              << QString() << u"zed"_s << u"Zed  [http://z.example/a]"_s;
}

void TstPageTorrents::trackerListFile()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, diagnostic);
    QFETCH(QString, preselect);
    QFETCH(QString, selected);
    TWindow w(trCreateTorrent);
    auto *page = static_cast<TPageCreateTorrentFile *>(w.Form->Page(trCreateTorrent));
    const QString path = w.Form->PathAppData() + u"tracker.lst"_s;
    // The window wrote the built-in list at start; the page reads again as at a new start.
    QVERIFY(QFileInfo::exists(path));
    QFile::remove(path);
    if (!file.isEmpty())
        QVERIFY(WriteAll(path, file));
    // Must be written before InitPage(), which fills the box and makes the choice from this
    // setting.
    w.Form->ConfigData()->WriteString(u"CreateTorrent"_s, u"Tracker"_s, preselect);
    TMessageBoxRecorder boxes;
    page->InitPage();
    if (diagnostic.isEmpty())
        QVERIFY2(boxes.Texts.isEmpty(), qPrintable(boxes.Texts.join(u'\n')));
    else
        QVERIFY(boxes.HasDiagnostic(diagnostic, u"ReadTrackerListFile"_s));
    // Collected from the box itself, so the comparison covers order and formatting as the user
    // sees them.
    QStringList items;
    for (int i = 0; i < page->TrackerBox()->count(); ++i)
        items << page->TrackerBox()->itemText(i);
    // Only the row with the user's own list begins with the byte order mark. In the other two rows
    // the built-in list is expected: a file with one broken line is given up as a whole, including
    // its valid line "Mine", and written anew.
    if (file.startsWith("\xEF")) {
        QCOMPARE(items, (QStringList{u"Ada  [http://a.example/a]"_s, u"Zed  [http://z.example/a]"_s}));
    } else {
        // The built-in list, once, and it is what the file holds now.
        QCOMPARE(items.size(), 8);
        // removeDuplicates() returns how many entries it removed, so 0 means that no tracker was
        // added twice.
        QCOMPARE(items.removeDuplicates(), 0);
        QVERIFY(ReadAll(path).startsWith("\xEF\xBB\xBF"));
        const QString written = QString::fromUtf8(ReadAll(path));
        QVERIFY(written.contains(u"OpenTrackr|http://tracker.opentrackr.org:1337/announce"_s));
        QVERIFY(!written.contains(u"broken"_s));
    }
    QCOMPARE(page->TrackerBox()->currentText(), selected);
    QVERIFY(page->EditTrackerButton()->isEnabled());
}

void TstPageTorrents::editorsFromThePage()
{
    QTemporaryDir data;
    const QString show = MakeShow(data.path());
    TWindow w(trCreateTorrent);
    auto *page = static_cast<TPageCreateTorrentFile *>(w.Form->Page(trCreateTorrent));
    w.AddFolders({show + u'/'});
    // The first entry of the box is also the first row of the editor's list. The callback below
    // removes that row, and so exactly the tracker chosen here.
    page->TrackerBox()->setCurrentIndex(0);
    const QString removed = page->TrackerBox()->currentText();
    QVERIFY(page->CreateButton()->isEnabled());
    QVERIFY(page->EditTrackerButton()->isEnabled());

    // The single tracker editor: remove the chosen tracker and apply.
    QString failure;
    // Has to be set up before the button is clicked, because the click does not return while the
    // modal dialog is open. The callback reports problems through the string: a QVERIFY inside
    // would only leave the callback and not end the test.
    WhenModalOpens<QDialog>(failure, [](QDialog &ADialog, QString &AFailure) {
        auto *list = ADialog.findChild<QTreeWidget *>(u"lvTrackers"_s);
        if (ADialog.objectName() != u"frmEditSingleTrackerList" || list == nullptr ||
            list->topLevelItemCount() != 8) {
            AFailure = u"wrong dialog "_s + ADialog.objectName();
            return;
        }
        list->topLevelItem(0)->setSelected(true);
        ADialog.findChild<QPushButton *>(u"btnRemove"_s)->click();
        ADialog.findChild<QPushButton *>(u"btnApply"_s)->click();
        ADialog.findChild<QPushButton *>(u"btnClose"_s)->click();
    });
    page->EditTrackerButton()->click();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // The removed tracker was the chosen one. The choice must not slide to its neighbour, so the
    // box ends with index -1 and Create is disabled until a tracker is given again.
    QCOMPARE(page->TrackerBox()->count(), 7);
    QCOMPARE(page->TrackerBox()->currentIndex(), -1);
    QVERIFY(!page->TrackerBox()->currentText().contains(removed));
    QVERIFY(!page->CreateButton()->isEnabled());

    // "Save" alone is enough for the page to get the list; a typed URL stays in the box.
    const QString typed = u"https://typed.example/announce"_s;
    // A text that matches no entry. Reloading the shortened list must not clear it, unlike the
    // chosen entry above.
    page->TrackerBox()->setEditText(typed);
    QVERIFY(page->CreateButton()->isEnabled());
    // The editor now has to show 7 rows, which proves that the removal applied before was kept.
    // Removing one more leaves 6.
    WhenModalOpens<QDialog>(failure, [](QDialog &ADialog, QString &AFailure) {
        auto *list = ADialog.findChild<QTreeWidget *>(u"lvTrackers"_s);
        if (ADialog.objectName() != u"frmEditSingleTrackerList" || list == nullptr ||
            list->topLevelItemCount() != 7) {
            AFailure = u"wrong dialog "_s + ADialog.objectName();
            return;
        }
        list->topLevelItem(0)->setSelected(true);
        ADialog.findChild<QPushButton *>(u"btnRemove"_s)->click();
        ADialog.findChild<QPushButton *>(u"btnSave"_s)->click();
        ADialog.findChild<QPushButton *>(u"btnClose"_s)->click();
    });
    page->EditTrackerButton()->click();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(page->TrackerBox()->count(), 6);
    QCOMPARE(page->TrackerBox()->currentText(), typed);
    QVERIFY(page->CreateButton()->isEnabled());
    // Emptying the text takes the announce URL away, and with it the permission to create.
    page->TrackerBox()->setEditText(QString());
    QVERIFY(!page->CreateButton()->isEnabled());

    // The multi-tracker editor: "Apply" fills the page's announce list.
    page->PeersSourceBox()->setCurrentIndex(2);
    QVERIFY(!page->CreateButton()->isEnabled());
    WhenModalOpens<QDialog>(failure, [](QDialog &ADialog, QString &AFailure) {
        auto *memo = ADialog.findChild<QPlainTextEdit *>(u"meAnnounceList"_s);
        if (ADialog.objectName() != u"frmEditMultipleTrackerList" || memo == nullptr) {
            AFailure = u"wrong dialog "_s + ADialog.objectName();
            return;
        }
        memo->setPlainText(
            u"  http://a.example/announce\nhttp://b.example/announce\n\n\n\nhttp://c.example/announce\n"_s);
        ADialog.findChild<QPushButton *>(u"btnApply"_s)->click();
        // Runs the event loop while the dialog is still open, so that what "Apply" has queued can
        // reach the page before "Close".
        QTest::qWait(20);
        ADialog.findChild<QPushButton *>(u"btnClose"_s)->click();
    });
    page->EditTrackerButton()->click();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // The blanks before the first URL are gone, the three blank lines have become the single one
    // that separates two tiers, and the line break at the end is dropped.
    QCOMPARE(page->AnnounceListMemo()->toPlainText(),
             u"http://a.example/announce\nhttp://b.example/announce\n\nhttp://c.example/announce"_s);
    QVERIFY(page->CreateButton()->isEnabled());
}

void TstPageTorrents::createWithTypedTracker()
{
    QTemporaryDir data;
    const QString source = data.filePath(u"show.flac"_s);
    QVERIFY(WriteAll(source, RandomBytes(5000, 3)));
    TWindow w(trCreateTorrent);
    auto *page = static_cast<TPageCreateTorrentFile *>(w.Form->Page(trCreateTorrent));
    page->FileSourceButton()->click();
    w.AddFiles({source});
    QVERIFY(page->TrackerBox()->isEditable());
    const QString torrentPath = source + u".torrent"_s;

    // A URL no tracker announces on is refused before anything is written.
    TMessageBoxRecorder boxes;
    // The button only needs some text in the box. The form of the URL is examined after the click,
    // which is why Create is enabled even for this one.
    page->TrackerBox()->setEditText(u"ftp://tracker.example/announce"_s);
    QVERIFY(page->CreateButton()->isEnabled());
    page->CreateButton()->click();
    QTRY_COMPARE(boxes.Texts, QStringList{u"The announce URL given is invalid."_s});
    QVERIFY(w.WaitIdle());
    QCOMPARE(boxes.Boxes.front().Caption, u" Create torrent file"_s);
    // The refusal comes early enough that no torrent file appears on disk.
    QVERIFY(!QFileInfo::exists(torrentPath));

    // Typed as trackers give it today: used as it is, blanks around it dropped.
    boxes.Clear();
    page->TrackerBox()->setFocus();
    // Everything is selected so that the first key replaces the refused URL and the rest is not
    // appended to it.
    page->TrackerBox()->lineEdit()->selectAll();
    // Sends real key events instead of setEditText(), so any reaction of the editable box to
    // typing, such as completion, takes part in the test.
    QTest::keyClicks(page->TrackerBox()->lineEdit(), u" udp://tracker.example:6969/announce "_s);
    page->CreateButton()->click();
    QVERIFY(QTest::qWaitFor([&] { return w.Form->TaskRunning() != trNone; }));
    QVERIFY(w.WaitIdle());
    QVERIFY2(boxes.Texts.isEmpty(), qPrintable(boxes.Texts.join(u'\n')));
    QFile file(torrentPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    TTorrentFile torrent;
    QVERIFY(torrent.Load(&file));
    QCOMPARE(torrent.Announce(), u"udp://tracker.example:6969/announce"_s);
    QCOMPARE(page->TrackerBox()->count(), 8); // the list is not changed by a typed URL
}

// Takes a torrent with the newer fields from the create page to the check page. Both ends are
// compared with the decoder's values, so an error in writing and one in display can be told apart.
void TstPageTorrents::createHybridWithWebSeedsAndSource()
{
    QTemporaryDir data;
    const QString show = MakeShow(data.path());
    const QString torrentPath = data.filePath(u"Show.torrent"_s);
    {
        TWindow w(trCreateTorrent);
        auto *page = static_cast<TPageCreateTorrentFile *>(w.Form->Page(trCreateTorrent));
        w.AddFolders({show + u'/'});
        page->PeersSourceBox()->setCurrentIndex(0);
        // The entries of the version box have the same numbers as the enum values, so an index can
        // be cast to the enum and back. New entries must keep to that.
        QCOMPARE(page->TorrentVersionBox()->currentIndex(), int(tvV1));
        page->TorrentVersionBox()->setCurrentIndex(int(tvHybrid));
        page->PieceSizeBox()->setCurrentIndex(1);
        // The blanks around the source text must be gone in the torrent.
        page->SourceFieldEdit()->setText(u" SQ "_s);

        // A web seed must be a web address; nothing is written before it is.
        TMessageBoxRecorder boxes;
        // One valid address and one with a wrong scheme: a single bad line is enough to refuse the
        // whole list, and the message names that line.
        page->WebSeedsMemo()->setPlainText(u"http://seed.example/a/\nftp://seed.example/b/\n"_s);
        page->CreateButton()->click();
        QTRY_VERIFY(boxes.Texts.contains(u"The web seed URL 'ftp://seed.example/b/' is invalid."_s));
        QVERIFY(w.WaitIdle());
        QVERIFY(!QFileInfo::exists(torrentPath));

        boxes.Clear();
        // The blank line and the blanks around the second address are dropped, which leaves two
        // seeds.
        page->WebSeedsMemo()->setPlainText(u"http://seed.example/a/\n\n https://seed.example/b/ \n"_s);
        page->CreateButton()->click();
        QVERIFY(QTest::qWaitFor([&] { return w.Form->TaskRunning() != trNone; }));
        QVERIFY(w.WaitIdle());
        // Only the question whether to go on without trackers.
        QCOMPARE(boxes.Texts.size(), 1);
    }
    QFile file(torrentPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    TTorrentFile torrent;
    QVERIFY(torrent.Load(&file));
    QCOMPARE(torrent.Version(), tvHybrid);
    QCOMPARE(torrent.Source(), u"SQ"_s);
    QCOMPARE(torrent.WebSeeds(), (QStringList{u"http://seed.example/a/"_s, u"https://seed.example/b/"_s}));

    // The check page shows what the torrent says and checks both halves.
    TWindow w(trCheckTorrent);
    auto *page = static_cast<TPageCheckTorrent *>(w.Form->Page(trCheckTorrent));
    QVERIFY(LoadTorrent(w, page, torrentPath));
    // The fields are found by their object names in the properties view. A field renamed there has
    // to be renamed here as well.
    const auto field = [page](const char *AName) {
        return page->TorrentProperties()->findChild<QLineEdit *>(QString::fromLatin1(AName))->text();
    };
    QCOMPARE(field("edTorrentPropertiesVersion"), u"hybrid"_s);
    QCOMPARE(field("edTorrentPropertiesSource"), u"SQ"_s);
    // A hybrid torrent has two info hashes. The field shows the first one, then "v2:" and the
    // second one, both in lower case.
    QCOMPARE(field("edTorrentPropertiesInfoHash"),
             torrent.Hash().toLower() + u"  v2: "_s + torrent.HashV2().toLower());
    QCOMPARE(page->TorrentProperties()
                 ->findChild<QPlainTextEdit *>(u"meTorrentPropertiesWebSeeds"_s)
                 ->toPlainText(),
             u"http://seed.example/a/\nhttps://seed.example/b/"_s);
}

void TstPageTorrents::createAsksBeforeOverwriting()
{
    QTemporaryDir data;
    const QString show = MakeShow(data.path());
    const QString output = data.path() + u"/Show.torrent"_s;
    QVERIFY(WriteAll(output, QByteArrayLiteral("keep me")));
    TWindow w(trCreateTorrent);
    auto *page = static_cast<TPageCreateTorrentFile *>(w.Form->Page(trCreateTorrent));
    w.AddFolders({show + u'/'});
    page->PeersSourceBox()->setCurrentIndex(0);

    TMessageBoxRecorder boxes;
    // Only the overwrite question is declined. The question about going on without trackers needs
    // a Yes, so that the run continues.
    boxes.Answer = [](const TMessageBoxRequest &ARequest) {
        return ARequest.Text.startsWith(u"The torrent file '"_s) ? TMsgResult::No : TMsgResult::Yes;
    };
    page->CreateButton()->click();
    QVERIFY(QTest::qWaitFor([&] { return w.Form->TaskRunning() != trNone; }));
    QVERIFY(w.WaitIdle());
    QVERIFY(boxes.Texts.contains(
        u"The torrent file '%1' already exists.\r\rOverwrite the file and continue?"_s.arg(output)));
    const QStringList lines = Lines(page->Log());
    // mid(1) skips the line about the generated file list, which comes before the deletion.
    // Declining counts as a cancellation by the user and not as an error, so the log reports no
    // errors and then the abort.
    QCOMPARE(lines.mid(1),
             (QStringList{u"Deleting existing torrent file... "_s + s_Cancelled, QString(),
                          u"No errors occurred."_s, QString(), u"Creating torrent file was aborted."_s}));
    // The old content has to survive unchanged; nothing may be deleted or opened for writing
    // before the answer.
    QCOMPARE(ReadAll(output), QByteArrayLiteral("keep me"));

    // Yes replaces it.
    boxes.Answer = {};
    // An empty answer function makes the recorder use the default answers again, and these let the
    // file be replaced.
    page->CreateButton()->click();
    QVERIFY(QTest::qWaitFor([&] { return w.Form->TaskRunning() != trNone; }));
    QVERIFY(w.WaitIdle());
    QCOMPARE(Lines(page->Log()).at(1), u"Deleting existing torrent file... done."_s);
    // A torrent is a bencoded dictionary and so begins with the letter d, which the old content
    // does not.
    QVERIFY(ReadAll(output).startsWith("d"));
}

void TstPageTorrents::createCancelWhileHashing()
{
    QTemporaryDir data;
    const QString show = data.filePath(u"Big"_s);
    QVERIFY(QDir().mkpath(show));
    // 32 MiB in four files. With 16 KiB pieces that makes 2048 pieces, enough work for the
    // cancellation to arrive during hashing.
    for (int i = 0; i < 4; ++i)
        QVERIFY(WriteAll(show + u"/part%1.bin"_s.arg(i), RandomBytes(8 << 20, unsigned(10 + i))));
    TWindow w(trCreateTorrent);
    auto *page = static_cast<TPageCreateTorrentFile *>(w.Form->Page(trCreateTorrent));
    w.AddFolders({show + u'/'});
    page->PeersSourceBox()->setCurrentIndex(0);
    page->PieceSizeBox()->setCurrentIndex(1);

    TMessageBoxRecorder boxes;
    bool clicked = false;
    // Cancel as soon as hashing begins, as a user pressing the button would.
    connect(page->Log()->document(), &QTextDocument::contentsChanged, page, [&] {
        if (!clicked && page->Log()->toPlainText().contains(u"Hashing file"_s)) {
            // Set before the click: cancelling changes the log too and would otherwise enter this
            // handler again and press the button twice.
            clicked = true;
            QVERIFY(page->CreateButton()->isEnabled());
            QCOMPARE(page->CreateButton()->text(), u"Cancel"_s);
            page->CreateButton()->click();
        }
    });
    // The same button starts the run and cancels it. This is the first click; the second one comes
    // from the handler above.
    page->CreateButton()->click();
    QVERIFY(QTest::qWaitFor([&] { return w.Form->TaskRunning() != trNone; }));
    QVERIFY(w.WaitIdle());
    QVERIFY(clicked);
    QVERIFY(boxes.Texts.contains(u"Do you really want to cancel processing?"_s));
    const QStringList lines = Lines(page->Log());
    // On failure the complete log is printed, which shows how far the run came.
    QVERIFY2(lines.filter(s_Cancelled).size() == 1, qPrintable(lines.join(u'\n')));
    QCOMPARE(lines.mid(lines.size() - 4), (QStringList{QString(), u"No errors occurred."_s, QString(),
                                                       u"Creating torrent file was aborted."_s}));
    QVERIFY(!QFileInfo::exists(data.filePath(u"Big.torrent"_s)));
    // Looks for any file and not just the torrent, so a temporary or partly written file left
    // behind is found too.
    QCOMPARE(QDir(data.path()).entryList(QDir::Files), QStringList());
}

// A negative number asks for a special case: -1 folders stands for the root folder, and -1 files
// for one file that is already loaded when the same file is added again.
void TstPageTorrents::createSourceChoiceBoxes_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("folders");
    QTest::addColumn<QString>("box");
    QTest::newRow("two files")
        << 2 << 0
        << u"You have selected more than one file.\r\rPlease select a single file (or a folder "
           "if you want to create a multi-file torrent)."_s;
    QTest::newRow("two folders")
        << 0 << 2 << u"You have selected more than one folder.\r\rPlease select a single folder."_s;
    QTest::newRow("file and folder")
        << 1 << 1
        << u"You have selected both a file and a folder.\r\rPlease select either a file or a folder."_s;
    // No folder is created for this row; the test puts "/" into the list.
    QTest::newRow("root") << 0 << -1 << u"A torrent file cannot be created from the root of a drive."_s;
    QTest::newRow("same file again")
        << -1 << 0
        << u"The torrent source file to be added is already loaded.\r\rDo you want to re-load the file anyway?"_s;
}

void TstPageTorrents::createSourceChoiceBoxes()
{
    QFETCH(int, files);
    QFETCH(int, folders);
    QFETCH(QString, box);
    QTemporaryDir data;
    QStringList fileList;
    QStringList folderList;
    // abs() makes the row with -1 create one file, which is then both the loaded source and the
    // newly staged one.
    for (int i = 0; i < std::abs(files); ++i)
        QVERIFY(WriteAll(fileList.emplace_back(data.filePath(u"f%1.flac"_s.arg(i))), "x"));
    for (int i = 0; i < folders; ++i) {
        QVERIFY(QDir().mkpath(data.filePath(u"d%1"_s.arg(i))));
        folderList << data.filePath(u"d%1/"_s.arg(i));
    }
    if (folders < 0)
        folderList << u"/"_s;
    TWindow w(trCreateTorrent);
    auto *page = static_cast<TPageCreateTorrentFile *>(w.Form->Page(trCreateTorrent));
    // Loads the file once before the recorder exists; only the second attempt below may bring up a
    // box.
    if (files < 0)
        w.AddFiles(fileList);
    const QString before = page->SourceEdit()->text();

    TMessageBoxRecorder boxes;
    // No to everything: for the file already loaded this declines the re-load, and for the other
    // rows the box only informs.
    boxes.Answer = [](const TMessageBoxRequest &) { return TMsgResult::No; };
    w.Form->AddFilesPipeline().Stage(fileList, folderList);
    // Posts the add message directly, with the target page and the origin packed into one number:
    // ten times the page plus the kind of dialog.
    PostMessage(w.Form.get(), WM_ADDFILES, 0, 10 * trCreateTorrent + wiwaBrowseDialog);
    QTRY_COMPARE(boxes.Texts, QStringList{box});
    QCOMPARE(page->SourceEdit()->text(), before);
    // A refused selection must also leave the pipeline. Otherwise it would still be there when the
    // next files are added.
    QVERIFY(w.Form->AddFilesPipeline().StagedNothing());
}

void TstPageTorrents::createPageMenusAndLayout()
{
    QTemporaryDir data;
    const QString show = MakeShow(data.path());
    TWindow w(trCreateTorrent);
    auto *page = static_cast<TPageCreateTorrentFile *>(w.Form->Page(trCreateTorrent));
    const auto visible = [page] {
        // Which entries are visible is decided in this update, so it has to run before each
        // reading of the menu.
        page->UpdateAddSourceMenu();
        QStringList texts;
        for (QAction *action : page->AddSourceMenu()->actions())
            if (action->isVisible())
                texts << action->text();
        return texts;
    };
    QCOMPARE(visible(), QStringList{u"Browse for source..."_s});
    w.AddFolders({show + u'/'});
    QCOMPARE(visible(),
             (QStringList{u"Show source file list..."_s, u"Clear/Reset"_s, u"Browse for source..."_s}));

    // The source list: the same files as the torrent, with sizes in kilobytes.
    QString failure;
    QStringList rows;
    QString total;
    // Collects rows and total into the variables outside, because the dialog is gone by the time
    // they are compared. Escape then closes it and lets ShowSourceFileList() return.
    WhenModalOpens<QDialog>(failure, [&](QDialog &ADialog, QString &AFailure) {
        auto *dialog = qobject_cast<TfrmFileListCreateTorrentFile *>(&ADialog);
        if (dialog == nullptr || dialog->windowTitle() != u" List of files to create torrent file for") {
            AFailure = u"wrong dialog"_s;
            return;
        }
        for (int i = 0; i < dialog->List()->topLevelItemCount(); ++i)
            rows << dialog->List()->topLevelItem(i)->text(0) + u" | "_s +
                        dialog->List()->topLevelItem(i)->text(1);
        total = dialog->TotalLabel()->text();
        QTest::keyClick(&ADialog, Qt::Key_Escape);
    });
    page->ShowSourceFileList();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // Each size is rounded up to whole kilobytes: 30,000 bytes are 29.3 KB and shown as 30, 70,000
    // are 68.4 and shown as 69. The total is formatted from the bytes and not added up from these
    // rounded values.
    QCOMPARE(rows, (QStringList{u"A.flac | 30 KB"_s, u"b.flac | 40 KB"_s, u"CD1/02.flac | 5 KB"_s,
                                u"cd2/01.flac | 69 KB"_s}));
    QCOMPARE(total, u"4 file(s) with a total size of "_s + GetSizeStr(145000));

    // The comment grows over the rows above it and gives them back.
    QVERIFY(page->DownloadsAsEdit()->isVisible());
    page->CommentSizeButton()->click();
    QCOMPARE(page->Expanded(), TPageCreateTorrentFile::exComment);
    QCOMPARE(page->CommentSizeButton()->text(), u"Collapse"_s);
    QVERIFY(!page->DownloadsAsEdit()->isVisible());
    QVERIFY(page->CommentMemo()->isVisible());
    page->CommentSizeButton()->click();
    QCOMPARE(page->Expanded(), TPageCreateTorrentFile::exNone);
    QVERIFY(page->DownloadsAsEdit()->isVisible());
    // With an announce list the button offers both memos.
    page->PeersSourceBox()->setCurrentIndex(2);
    QCOMPARE(page->CommentSizeMenu()->defaultAction()->text(), u"Expand comment"_s);
    // Set directly and not through the menu. Only one memo can be expanded, so the comment has to
    // disappear while the announce list is large.
    page->SetExpanded(TPageCreateTorrentFile::exAnnounceList);
    QVERIFY(page->AnnounceListMemo()->isVisible());
    QVERIFY(!page->CommentMemo()->isVisible());
    page->SetExpanded(TPageCreateTorrentFile::exNone);
    QVERIFY(page->CommentMemo()->isVisible());

    // Expanding the log hides the source row in the same way; the second click must bring it back.
    page->LogSizeButton()->click();
    QVERIFY(!page->SourceEdit()->isVisible());
    QCOMPARE(page->LogSizeButton()->text(), u"Collapse"_s);
    page->LogSizeButton()->click();
    QVERIFY(page->SourceEdit()->isVisible());

    // A folder that vanished is named in a box.
    QVERIFY(QDir(show).removeRecursively());
    TMessageBoxRecorder boxes;
    page->ShowSourceFileList();
    // The loaded path is kept although the folder is gone, and no dialog opens: the box is the
    // only reaction.
    QCOMPARE(boxes.Texts, QStringList{u"The folder\r'%1/'\rcannot be found."_s.arg(show)});

    // "Clear/Reset" forgets the source.
    page->UpdateAddSourceMenu();
    // The index counts hidden entries as well, so an action inserted before "Clear/Reset" would
    // shift it.
    page->AddSourceMenu()->actions().at(1)->trigger();
    QVERIFY(page->SourceFolder().isEmpty());
    QVERIFY(page->TorrentFileEdit()->text().isEmpty());
    QVERIFY(!page->CreateButton()->isEnabled());
}

void TstPageTorrents::sourceListSizeText()
{
    // Sizes are rounded up, so 1 byte is 1 KB and 1025 bytes are 2 KB, while 0 stays 0. Thousands
    // are separated by dots: 1,234,567,890 / 1024 is 1,205,632.7 and becomes 1.205.633.
    const std::pair<qint64, const char *> cases[] = {{0, "0 KB"},           {1, "1 KB"},
                                                     {1024, "1 KB"},        {1025, "2 KB"},
                                                     {1024000, "1.000 KB"}, {1234567890, "1.205.633 KB"}};
    for (const auto &[bytes, text] : cases)
        QCOMPARE(TfrmFileListCreateTorrentFile::SizeText(bytes), QString::fromLatin1(text));
}

void TstPageTorrents::checkMultiFileThroughTheDialog()
{
    QTemporaryDir data;
    const QString show = MakeShow(data.path());
    const QString torrentPath = data.filePath(u"Show.torrent"_s);
    // Entry 1 is the 16 KiB piece size. The piece numbers expected below hold only for this value.
    QVERIFY(CreateFromFolderOnPage(show, 1));
    QVERIFY(QFileInfo::exists(torrentPath));

    TWindow w(trCheckTorrent);
    auto *page = static_cast<TPageCheckTorrent *>(w.Form->Page(trCheckTorrent));
    QVERIFY(!page->CheckButton()->isEnabled());
    TMessageBoxRecorder boxes;
    QVERIFY(LoadTorrent(w, page, torrentPath));
    QCOMPARE(page->TorrentFileEdit()->text(), torrentPath);
    QCOMPARE(Lines(page->Log()),
             (QStringList{u"Opening torrent file... done."_s, u"Decoding torrent file... done."_s}));
    // Check becomes available only after a torrent has been decoded successfully.
    QVERIFY(page->CheckButton()->isEnabled());
    QCOMPARE(page->FileCount(), 1);
    // The summary of the loaded torrent.
    const auto field = [page](const char *AName) {
        return page->TorrentProperties()->findChild<QLineEdit *>(QString::fromLatin1(AName))->text();
    };
    QCOMPARE(field("edTorrentPropertiesType"), u"multi-file"_s);
    QCOMPARE(field("edTorrentPropertiesDownloadsAs"), u"Show"_s);
    QCOMPARE(field("edTorrentPropertiesPrivate"), page->TorrentFile().Private() ? u"yes"_s : u"no"_s);
    QCOMPARE(field("edTorrentPropertiesInfoHash"), page->TorrentFile().Hash().toLower());
    QCOMPARE(field("edTorrentPropertiesNumberOfFiles"), u"4"_s);
    QCOMPARE(field("edTorrentPropertiesNumberOfPieces"), u"9"_s);

    // One byte changed in b.flac, at 50,000 in the torrent's data: piece 3 holds it.
    QByteArray bytes = ReadAll(show + u"/b.flac"_s);
    // XOR with a value other than zero always changes the byte, whatever the random data holds.
    // Index 20,000 plus the 30,000 bytes of A.flac gives 50,000, and 50,000 / 16,384 is 3.05.
    bytes[20000] = char(bytes[20000] ^ 0x55);
    QVERIFY(WriteAll(show + u"/b.flac"_s, bytes));

    QString failure;
    WhenModalOpens<QFileDialog>(failure, [&show](QFileDialog &ADialog, QString &AFailure) {
        if (ADialog.windowTitle() != u" Select local folder to check against torrent file") {
            AFailure = u"wrong dialog "_s + ADialog.windowTitle();
            return;
        }
        // The dialog is opened on the parent folder so that Show itself can be selected in it,
        // instead of being the folder shown.
        ADialog.setDirectory(QFileInfo(show).absolutePath());
        ADialog.selectFile(show);
        // QFileDialog declares accept() as protected, while it is public in QDialog. The call
        // through the base class is still virtual and runs the file dialog's own version.
        static_cast<QDialog &>(ADialog).accept();
    });
    page->CheckButton()->click();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVERIFY(QTest::qWaitFor([&] { return w.Form->TaskRunning() != trNone; }, 5000));
    QVERIFY(w.WaitIdle());
    QCOMPARE(page->ToCheckTorrentAgainst(), show + u'/');
    // A piece counts for each file it touches: A.flac lies in pieces 0 and 1, b.flac in 1 to 4,
    // CD1/02.flac in 4 and cd2/01.flac in 4 to 8. The four counts add up to 12, but the overall
    // result uses the 9 real pieces, and 8 of 9 is 88.9%.
    const QStringList expected{
        u"Opening torrent file... done."_s,
        u"Decoding torrent file... done."_s,
        u"Checking selected folder... subfolder name matches 'Downloads as' property."_s,
        u"Hashing local file 'A.flac'... file matches completely (2/2 matching pieces)."_s,
        u"Hashing local file 'b.flac'... file matches only partially (3/4 matching pieces)."_s,
        u"Hashing local file 'CD1/02.flac'... file matches completely (1/1 matching pieces)."_s,
        u"Hashing local file 'cd2/01.flac'... file matches completely (5/5 matching pieces)."_s,
        QString(),
        u"Overall 88.9% of the pieces match."_s,
        QString(),
        u"There were errors."_s,
    };
    QCOMPARE(Lines(page->Log()), expected);
    QCOMPARE(page->ProgressValue(), 100);
    QCOMPARE(page->CheckButton()->text(), u"Check"_s);
    QVERIFY(page->CheckButton()->isEnabled());
    // The mismatch is reported only in the log; no box may appear.
    QVERIFY(boxes.Texts.isEmpty());
}

void TstPageTorrents::checkSingleFileOutOfPosition()
{
    QTemporaryDir data;
    const QString source = data.filePath(u"take.wav"_s);
    // Exactly six pieces of 32 KiB, so that whole pieces can be exchanged without touching their
    // neighbours.
    const QByteArray original = RandomBytes(32768 * 6, 21);
    QVERIFY(WriteAll(source, original));
    const QString torrentPath = data.filePath(u"take.torrent"_s);
    {
        TWindow w(trCreateTorrent);
        auto *page = static_cast<TPageCreateTorrentFile *>(w.Form->Page(trCreateTorrent));
        page->FileSourceButton()->click();
        w.AddFiles({source});
        page->PeersSourceBox()->setCurrentIndex(0);
        // Replaces the proposed name, which would be take.wav.torrent.
        QVERIFY(page->SaveFileAs(torrentPath));
        TMessageBoxRecorder boxes;
        page->CreateButton()->click();
        QVERIFY(QTest::qWaitFor([&] { return w.Form->TaskRunning() != trNone; }));
        QVERIFY(w.WaitIdle());
    }
    // Pieces 1 and 4 swapped.
    QByteArray swapped = original;
    swapped.replace(32768, 32768, original.mid(4 * 32768, 32768));
    // Both blocks are taken from the original. Reading piece 1 from the changed copy would only
    // put piece 4 back in its own place.
    swapped.replace(4 * 32768, 32768, original.mid(32768, 32768));
    // Differs from the name in the torrent only in upper and lower case, and the log must still
    // call it a match.
    const QString local = data.filePath(u"TAKE.WAV"_s);
    QVERIFY(WriteAll(local, swapped));

    TWindow w(trCheckTorrent);
    // Turns on the search for pieces at other positions. It is set before the check starts, and it
    // adds the part about positions to the log lines.
    w.Form->ConfigData()->WriteInteger(u"CheckTorrent"_s, u"InclPiecesOutOfPos"_s, 1);
    auto *page = static_cast<TPageCheckTorrent *>(w.Form->Page(trCheckTorrent));
    TMessageBoxRecorder boxes;
    QVERIFY(LoadTorrent(w, page, torrentPath));
    page->CheckAgainst(local);
    QVERIFY(QTest::qWaitFor([&] { return w.Form->TaskRunning() != trNone; }, 5000));
    QVERIFY(w.WaitIdle());
    // mid(2) skips the opening and decoding lines. All six pieces are found, but only four of them
    // in place, and 4 of 6 is 66.7%. That still ends with "There were errors", although 100%
    // match.
    QCOMPARE(
        Lines(page->Log()).mid(2),
        (QStringList{u"Checking selected file... file name matches 'Downloads as' property."_s,
                     u"Hashing local file 'TAKE.WAV'... file matches only partially (6/6 matching pieces, 4 "
                     "matching pieces in position)."_s,
                     QString(),
                     u"Overall 100.0% of the pieces match. 66.7% of the matching pieces are in position."_s,
                     QString(), u"There were errors."_s}));

    // A second check keeps the opening lines and replaces the rest.
    QVERIFY(WriteAll(local, original));
    page->CheckAgainst(local);
    QVERIFY(QTest::qWaitFor([&] { return w.Form->TaskRunning() != trNone; }, 5000));
    QVERIFY(w.WaitIdle());
    const QStringList lines = Lines(page->Log());
    // Two lines from loading plus six from this check. If the first check's lines had stayed there
    // would be 14.
    QCOMPARE(lines.size(), 8);
    QCOMPARE(lines.at(3),
             u"Hashing local file 'TAKE.WAV'... file matches completely (6/6 matching pieces, all "
             "matching pieces in position)."_s);
    QCOMPARE(lines.last(), u"No errors occurred."_s);
    QVERIFY(boxes.Texts.isEmpty());
}

void TstPageTorrents::checkCancel()
{
    QTemporaryDir data;
    const QString show = data.filePath(u"Big"_s);
    QVERIFY(QDir().mkpath(show));
    // 64 MiB in eight files, or 4096 pieces of 16 KiB.
    for (int i = 0; i < 8; ++i)
        QVERIFY(WriteAll(show + u"/part%1.bin"_s.arg(i), RandomBytes(8 << 20, unsigned(30 + i))));
    const QString torrentPath = data.filePath(u"Big.torrent"_s);
    QVERIFY(CreateFromFolderOnPage(show, 1));
    TWindow w(trCheckTorrent);
    auto *page = static_cast<TPageCheckTorrent *>(w.Form->Page(trCheckTorrent));
    TMessageBoxRecorder boxes;
    QVERIFY(LoadTorrent(w, page, torrentPath));
    // The check thread waits at its first progress step until the user has
    // pressed Cancel on the check's first line.
    QSemaphore pressed;
    // Shared and atomic, because the hook runs in the check thread and holds its own reference to
    // the flag.
    auto held = std::make_shared<std::atomic<bool>>(false);
    page->SetCheckProgressHook([&pressed, held] {
        // exchange() returns the old value, so only the first call waits. Later progress steps
        // pass without stopping.
        if (!held->exchange(true))
            pressed.acquire();
    });
    bool clicked = false;
    connect(page->Log()->document(), &QTextDocument::contentsChanged, page, [&] {
        if (!clicked && page->Log()->toPlainText().contains(u"Checking selected folder"_s)) {
            // As in the create test, set before the click so that later log changes do not press
            // the button again. It also keeps the number of releases at one.
            clicked = true;
            page->CheckButton()->click();
            // Comes after click() has returned, when the question has been answered and the
            // cancellation is requested. The order against acquire() does not matter: a release
            // that comes first is kept by the semaphore.
            pressed.release();
        }
    });
    page->CheckAgainst(show);
    QVERIFY(QTest::qWaitFor([&] { return w.Form->TaskRunning() != trNone; }, 5000));
    QCOMPARE(page->CheckButton()->text(), u"Cancel"_s);
    QVERIFY(!page->AddButton()->isEnabled());
    QVERIFY(w.WaitIdle());
    QVERIFY(clicked);
    QCOMPARE(boxes.Texts, QStringList{u"Do you really want to cancel processing?"_s});
    const QStringList lines = Lines(page->Log());
    QVERIFY2(lines.filter(s_Cancelled).size() == 1, qPrintable(lines.join(u'\n')));
    // A cancelled check has seen only some of the pieces, so it must not print an overall
    // percentage.
    QVERIFY(lines.filter(u"Overall"_s).isEmpty());
    QCOMPARE(lines.last(), u"Checking torrent was aborted."_s);
    // The torrent stays loaded after the cancellation, and a new check can be started. A cancelled
    // load, in contrast, leaves the button disabled.
    QVERIFY(page->CheckButton()->isEnabled());
}

// An empty content means that no file is created. In the second row the decoding line is listed
// without the decoder's message, which the test compares separately.
void TstPageTorrents::loadFailures_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("diagnostic");
    QTest::newRow("missing file") << QByteArray()
                                  << QStringList{u"Opening torrent file... file cannot be found or opened."_s,
                                                 QString(), u"There were errors."_s}
                                  << true;
    QTest::newRow("not bencode") << QByteArrayLiteral("hello")
                                 << QStringList{u"Opening torrent file... done."_s,
                                                u"Decoding torrent file..."_s, QString(),
                                                u"There were errors."_s}
                                 << false;
}

void TstPageTorrents::loadFailures()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, lines);
    QFETCH(bool, diagnostic);
    QTemporaryDir data;
    const QString path = data.filePath(u"x.torrent"_s);
    if (!content.isEmpty())
        QVERIFY(WriteAll(path, content));
    TWindow w(trCheckTorrent);
    auto *page = static_cast<TPageCheckTorrent *>(w.Form->Page(trCheckTorrent));
    TMessageBoxRecorder boxes;
    // Starts the load directly with its message, past the add pipeline. The payload with the path
    // is handed over to the message.
    PostMessage(w.Form.get(), WM_LOADDECODETORRENTFILE, 0, 0, std::make_unique<TTextPayload>(path));
    // The check for an empty log must come first, because last() may not be called on an empty
    // list.
    QTRY_VERIFY(!LogLines(page->Log()).isEmpty() && LogLines(page->Log()).last() == u"There were errors.");
    QVERIFY(w.WaitIdle());
    QStringList shown = Lines(page->Log());
    // The decoder's own first error completes the decoding line.
    if (shown.size() > 1 && shown[1].startsWith(u"Decoding torrent file... "_s) && !content.isEmpty()) {
        const TTorrentFile &torrent = page->TorrentFile();
        QVERIFY(!torrent.Error().isEmpty());
        // The decoder's text is compared with its own error list and then cut off, so the expected
        // lines in the table do not depend on its wording. In the row with the missing file the
        // second line is empty and this step is skipped.
        QCOMPARE(shown[1], u"Decoding torrent file... "_s + torrent.Error().first());
        shown[1] = u"Decoding torrent file..."_s;
    }
    QCOMPARE(shown, lines);
    // Only a file that cannot be opened brings up a diagnostic box. Content that cannot be decoded
    // is reported in the log alone.
    QCOMPARE(boxes.Boxes.size(), diagnostic ? size_t(1) : size_t(0));
    if (diagnostic)
        QVERIFY(boxes.Boxes.front().Text.contains(u"DecodeTorrentFileData -> TFileStream.Create"_s));
    QVERIFY(!page->CheckButton()->isEnabled());
    QVERIFY(page->AddButton()->isEnabled());
}

void TstPageTorrents::loadCancelled()
{
    QTemporaryDir data;
    const QString show = MakeShow(data.path());
    const QString torrentPath = data.filePath(u"Show.torrent"_s);
    QVERIFY(CreateFromFolderOnPage(show));
    TWindow w(trCheckTorrent);
    auto *page = static_cast<TPageCheckTorrent *>(w.Form->Page(trCheckTorrent));
    TMessageBoxRecorder boxes;
    // The click is queued when decoding begins, so it reaches the page before
    // the decoder's end; whether the decoder saw it or had already finished,
    // the load counts as cancelled.
    bool queued = false;
    // A direct click here would run in the middle of the page's own change to the log. The queued
    // call waits until control is back in the event loop.
    connect(page->Log()->document(), &QTextDocument::contentsChanged, page, [&] {
        if (!queued && page->Log()->toPlainText().contains(u"Decoding torrent file"_s)) {
            // The log can change several times while it contains this line, and only one click may
            // be queued.
            queued = true;
            QMetaObject::invokeMethod(
                page->CheckButton(),
                [page] {
                    QVERIFY(page->Busy());
                    QCOMPARE(page->CheckButton()->text(), u"Cancel"_s);
                    QVERIFY(page->CheckButton()->isEnabled());
                    QVERIFY(page->DotsTimer()->isActive());
                    page->CheckButton()->click();
                },
                Qt::QueuedConnection);
        }
    });
    PostMessage(w.Form.get(), WM_LOADDECODETORRENTFILE, 0, 0, std::make_unique<TTextPayload>(torrentPath));
    // The flag is part of the condition because the page is not busy before the load starts
    // either.
    QVERIFY(QTest::qWaitFor([&] { return queued && !page->Busy(); }));
    QVERIFY(w.WaitIdle());
    QCOMPARE(Lines(page->Log()),
             (QStringList{u"Opening torrent file... done."_s,
                          u"Decoding torrent file... terminated (decoding file cancelled by user)."_s}));
    // Unlike creating and checking, cancelling a load asks no question.
    QVERIFY(boxes.Texts.isEmpty());
    QVERIFY(!page->CheckButton()->isEnabled());
    QCOMPARE(page->CheckButton()->text(), u"Check"_s);
    QVERIFY(!page->DotsTimer()->isActive());
    // Nothing of the half-finished load may be shown, even if the decoder had already succeeded.
    QVERIFY(
        page->TorrentProperties()->findChild<QLineEdit *>(u"edTorrentPropertiesType"_s)->text().isEmpty());
}

void TstPageTorrents::checkPageAddBoxes()
{
    QTemporaryDir data;
    const QString a = data.filePath(u"a.torrent"_s);
    const QString b = data.filePath(u"b.torrent"_s);
    // The content is no torrent, but that plays no part: the selection is refused by its number of
    // files before anything is decoded.
    for (const QString &path : {a, b})
        QVERIFY(WriteAll(path, "x"));
    QVERIFY(QDir().mkpath(data.filePath(u"folder"_s)));
    TWindow w(trCheckTorrent);
    auto *page = static_cast<TPageCheckTorrent *>(w.Form->Page(trCheckTorrent));
    TMessageBoxRecorder boxes;
    w.AddFiles({a, b});
    QTRY_COMPARE(
        boxes.Texts,
        QStringList{u"You have selected more than one file.\r\rPlease select a single torrent file."_s});
    boxes.Clear();
    w.AddFolders({data.filePath(u"folder/"_s)});
    QTRY_COMPARE(
        boxes.Texts,
        QStringList{u"You have selected one or more folders.\r\rPlease select a single torrent file."_s});
    // Neither refused selection may leave a path on the page.
    QVERIFY(page->TorrentFileEdit()->text().isEmpty());
}

// Supplies main() with a QApplication, which the widgets need. The moc file is included after it
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TstPageTorrents)
#include "tst_pagetorrents.moc"
