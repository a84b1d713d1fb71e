// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "GuiTestSupport.h"

#include "ListBoxExt.h"
#include "app/uMemIniFiles.h"
#include "files/uAddOptions.h"
#include "misc/uPostedMessage.h"
#include "uAddOptions.h"
#include "uListPage.h"
#include "uMain.h"
#include "uPageCheckTorrent.h"
#include "uPageDescriptions.h"
#include "uPageShowFileProperties.h"

#include <QCheckBox>
#include <QClipboard>
#include <QFileDialog>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTreeView>
#include <QtTest>

namespace {

// shntool and shorten are taken from the folder beside the test executable, while sox and flac are
// started by bare name.
QString Tool(const QString &AName)
{
    return QCoreApplication::applicationDirPath() + u"/3rdParty/"_s + AName;
}

// Half a second of a 440 Hz stereo tone at 44100 Hz and 16 bits: 22050 frames of 4 bytes, so 88200
// bytes of audio. That keeps the samples small while giving the encoders real content.
bool MakeWave(const QString &APath)
{
    return RunProgram(u"sox"_s, {u"-n"_s, u"-r"_s, u"44100"_s, u"-c"_s, u"2"_s, u"-b"_s, u"16"_s, APath,
                                 u"synth"_s, u"0.5"_s, u"sine"_s, u"440"_s});
}

// Holds a complete main window with one page selected, on a configuration folder of its own, so
// that preferences written by one test do not reach the next.
struct TFixture {
    explicit TFixture(int APage)
    {
        Form = std::make_unique<TfrmSonoQ3>(QStringList{u"sonoq"_s}, Config.path() + u'/', Config.path());
        Form->PageCommand(APage)->trigger();
        Form->ShowWindow();
        // The cast gives null for a page that is not a TListPage; such a page has to be fetched
        // through Form instead.
        Page = qobject_cast<TListPage *>(Form->Page(APage));
    }
    void Run()
    {
        // The click starts the task, and the last condition decides when it is over, so callers
        // find the results in place once Run() returns.
        RunTaskAndWait(
            Page->Files(), [this] { Page->StartButton()->click(); },
            [this] { return Form->TaskRunning() == trNone; });
    }
    // Through the pipeline, as the folder dialog hands folders over.
    void AddFolder(const QString &AFolder, bool AIncludeSubfolders)
    {
        // The folder has to be staged before the message is posted, since the message itself
        // carries only the source and the subfolder choice.
        Form->AddFilesPipeline().Stage({}, {AFolder});
        PostMessage(Form.get(), WM_GETADDOPTIONS, wiwaBrowseDialog, AIncludeSubfolders ? 1 : 0);
        // PostMessage() returns before anything has been handled. The staged folder makes the
        // first condition false at the start, so the wait cannot end too early; the other two
        // cover the search and any task that follows it.
        QTRY_VERIFY(Form->AddFilesPipeline().StagedNothing() &&
                    !Form->AddFilesPipeline().IsSearchingFolders() && Form->TaskRunning() == trNone);
    }
    QAction *SaveAction(bool AToFile) const
    {
        // The menu's first action saves to a file and its second copies to the clipboard. A button
        // without a menu gives null, and so does value() for an action that is not there.
        auto *menu = Page->SaveButton()->findChild<QMenu *>();
        return menu == nullptr ? nullptr : menu->actions().value(AToFile ? 0 : 1);
    }

    QTemporaryDir Config;
    std::unique_ptr<TfrmSonoQ3> Form;
    TListPage *Page = nullptr;
};

// Saves through the page's "Save to file..." into APath; AProposed gets the
// name the dialog offered.
QString SaveThroughDialog(QAction *AAction, const QString &ADialogName, const QString &APath,
                          QString &AProposed)
{
    QString failure;
    WhenModalOpens<QFileDialog>(failure, [&](QFileDialog &ADialog, QString &AFailure) {
        // The object name tells the two save dialogs apart, so an action wired to the wrong one is
        // reported by name instead of passing unnoticed.
        if (ADialog.objectName() != ADialogName) {
            AFailure = u"wrong dialog "_s + ADialog.objectName();
            return;
        }
        // The proposal has to be read before selectFile() replaces it with the test's own path.
        AProposed = QFileInfo(ADialog.selectedFiles().value(0)).fileName();
        ADialog.selectFile(APath);
        // QFileDialog makes accept() protected, while it is public in QDialog. The call is
        // virtual, so the file dialog's own version still runs.
        static_cast<QDialog &>(ADialog).accept();
    });
    // The handler is already in place here, because the result is returned as soon as trigger()
    // comes back.
    AAction->trigger();
    return failure;
}

// Answers the add-options dialog once it opens; it opens from a posted
// message, so the answer polls instead of waiting inside the event loop.
void WhenAddOptionsOpen(std::function<void(TfrmAddOptions &)> AStep)
{
    // Each attempt looks once and, if the dialog is not there yet, schedules the next one. The
    // step is captured by value because this function returns long before the step runs.
    QTimer::singleShot(10, [AStep] {
        auto *dialog = qobject_cast<TfrmAddOptions *>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            WhenAddOptionsOpen(AStep);
            return;
        }
        AStep(*dialog);
        // A step normally closes the dialog with OK. If it has not, the dialog is rejected so that
        // its modal loop ends and the test can report its result.
        if (dialog->isVisible())
            dialog->reject();
    });
}

} // namespace

// The samples are made once and shared by all tests, so they must stay unchanged. A test that
// needs its own folder layout or lets a page write to the files works on copies.
class TstSaveResults : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void saveAndCopyOnListPages_data();
    void saveAndCopyOnListPages();
    void ctrlCCopiesRowsWithStatuses();
    void unixLineEnds();
    void torrentCheckLogSave();
    void emptyFolderKeepsResults();
    void subfolderPresetAndMemory();

private:
    QTemporaryDir FData;
    QString FShow; // "Live 1999": a good and a broken FLAC file, a WAVE and a Shorten file
};

void TstSaveResults::initTestCase()
{
    // A failure in initTestCase() makes Qt Test skip the other tests, so a missing tool shows up
    // here once instead of as several obscure failures later.
    QVERIFY(QFileInfo(Tool(u"shntool"_s)).isExecutable());
    FShow = FData.filePath(u"Live 1999"_s);
    QVERIFY(QDir().mkpath(FShow));
    const QString wave = FShow + u"/03 Song.wav"_s;
    QVERIFY(MakeWave(wave));
    QVERIFY(RunProgram(u"flac"_s, {u"-s"_s, wave, u"-o"_s, FShow + u"/01 Intro.flac"_s}));
    const QByteArray flac = ReadAll(FShow + u"/01 Intro.flac"_s);
    // The first half of a good FLAC file keeps a valid start but lacks the rest of its audio, so
    // it is recognised as FLAC and then fails the test.
    QVERIFY(WriteAll(FShow + u"/02 Broken.flac"_s, flac.left(flac.size() / 2)));
    QVERIFY(RunProgram(Tool(u"shorten"_s), {wave, FShow + u"/04 Tape.shn"_s}));
}

void TstSaveResults::saveAndCopyOnListPages_data()
{
    // Each row pairs a page with files it accepts. The first row mixes a good and a broken file,
    // so the report has more than one kind of result to list.
    QTest::addColumn<int>("page");
    QTest::addColumn<QStringList>("files");
    QTest::newRow("test") << int(trTestEncodedAudio) << QStringList{u"01 Intro.flac"_s, u"02 Broken.flac"_s};
    QTest::newRow("sector") << int(trCheckForSBEs) << QStringList{u"01 Intro.flac"_s, u"03 Song.wav"_s};
    QTest::newRow("strip") << int(trStripHeader) << QStringList{u"03 Song.wav"_s};
    QTest::newRow("seek tables") << int(trCreateSeekTables) << QStringList{u"04 Tape.shn"_s};
}

void TstSaveResults::saveAndCopyOnListPages()
{
    QFETCH(int, page);
    QFETCH(QStringList, files);
    // The page runs on copies in a folder of its own. Whatever it does to them, FShow keeps its
    // four files, which subfolderPresetAndMemory() counts on.
    QTemporaryDir dir;
    const QString show = dir.filePath(u"Live 1999"_s);
    QVERIFY(QDir().mkpath(show));
    QStringList paths;
    for (const QString &name : files) {
        QVERIFY(QFile::copy(FShow + u'/' + name, show + u'/' + name));
        paths << show + u'/' + name;
    }
    TFixture fx(page);
    QVERIFY(fx.Page->SaveButton() != nullptr);
    fx.Page->AppendFiles(paths);
    // Listed files alone are nothing to save; the button becomes available only after a run has
    // produced results.
    QVERIFY(!fx.Page->SaveButton()->isEnabled());
    fx.Run();
    QVERIFY(fx.Page->SaveButton()->isVisible() && fx.Page->SaveButton()->isEnabled());

    TMessageBoxRecorder boxes;
    QApplication::clipboard()->clear();
    fx.SaveAction(false)->trigger();
    QCOMPARE(boxes.Texts, QStringList{u"Listview data successfully copied to clipboard."_s});
    const QString copied = QApplication::clipboard()->text();
    // Caption, result labels and file suffix come from the page's description, so one routine
    // builds the expected report for all four pages.
    const TPageDescription &description = PageDescription(page);
    // The caption is also a menu text, so its '&' shortcut marks have to be removed before it can
    // serve as a heading.
    QString expected =
        QString(description.CommandCaption).remove(u'&') + u"\r\nFolder: "_s + show + u"\r\n\r\n"_s;
    for (int i = 0; i < fx.Page->Files().Count(); ++i) {
        const TAudioFile &file = fx.Page->Files()[i];
        QVERIFY(!file.StatusMessage.isEmpty());
        expected += QFileInfo(file.PathFileName).fileName() + u":  "_s + file.StatusMessage + u"\r\n"_s;
    }
    // arg() replaces both %1 marks with the same number: two files give "Total: 2" and "Processed:
    // 2", since the run has handled the whole list.
    expected += u"\r\n\r\nTotal: %1\r\nProcessed: %1\r\n"_s.arg(files.size());
    int classified = 0;
    for (qsizetype i = 0; i < description.Results.size(); ++i) {
        expected += u"%1: %2\r\n"_s.arg(description.Results[i].Label).arg(fx.Page->ResultCount(int(i)));
        classified += fx.Page->ResultCount(int(i));
    }
    // The counts of the result classes must add up to the number of files, so the summary lines
    // agree with the totals above them.
    QCOMPARE(classified, files.size());
    QCOMPARE(copied, expected);

    boxes.Clear();
    const QString target = dir.filePath(u"report.txt"_s);
    QString proposed;
    const QString failure = SaveThroughDialog(fx.SaveAction(true), u"sdSaveListviewData"_s, target, proposed);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // The proposed name starts with the folder the files lie in, here "Live 1999", followed by the
    // page's suffix.
    QCOMPARE(proposed, u"Live 1999."_s + description.Suffix + u".txt"_s);
    QCOMPARE(boxes.Texts, QStringList{u"Listview data successfully saved to file 'report.txt'."_s});
    // File and clipboard carry the same report; on disk it is plain UTF-8 without a byte order
    // mark.
    QCOMPARE(ReadAll(target), expected.toUtf8());
}

void TstSaveResults::ctrlCCopiesRowsWithStatuses()
{
    TFixture fx(trTestEncodedAudio);
    const QStringList paths{FShow + u"/01 Intro.flac"_s, FShow + u"/02 Broken.flac"_s,
                            FShow + u"/04 Tape.shn"_s};
    fx.Page->AppendFiles(paths);
    fx.Run();
    QTreeView *view = fx.Page->ListView();
    view->setFocus();
    // Rows picked out of order come in list order.
    view->selectionModel()->select(view->model()->index(2, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view->selectionModel()->select(view->model()->index(0, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // NoUpdate moves the current cell without touching the selection. By itself a Qt item view
    // answers Ctrl+C with the current cell's text only, so getting rows 0 and 2 in full shows that
    // the page's own copying ran.
    view->selectionModel()->setCurrentIndex(view->model()->index(0, 1), QItemSelectionModel::NoUpdate);
    QApplication::clipboard()->clear();
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    // A copied row holds the full path, a tab and the status, whereas the saved report gives the
    // bare file name and two spaces.
    const auto row = [&fx](int AIndex) {
        return fx.Page->Files()[AIndex].PathFileName + u'\t' + fx.Page->Files()[AIndex].StatusMessage +
               u"\r\n"_s;
    };
    QVERIFY(!fx.Page->Files()[0].StatusMessage.isEmpty());
    QCOMPARE(QApplication::clipboard()->text(), row(0) + row(2));

    // In a view of one class the rows are that view's.
    int brokenView = -1;
    // Looks for the view that lists nothing but file 1, the broken one, rather than relying on a
    // fixed view number. A view without a list is passed over, and if none fits, brokenView stays
    // -1 and the check below fails.
    for (int v = 2; v < 5; ++v) {
        const TIntegerList *list = fx.Page->ViewList(v);
        if (list != nullptr && list->Count() == 1 && list->GetItemValue(0) == 1)
            brokenView = v;
    }
    QVERIFY(brokenView >= 2);
    fx.Page->ToggleView(brokenView);
    QCOMPARE(view->model()->rowCount(), 1);
    view->selectAll();
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    // The only row shown has index 0 in this view but is file 1 in the page's list, so copying
    // must translate the row through the view's list.
    QCOMPARE(QApplication::clipboard()->text(), row(1));

    // The properties page's list holds paths only.
    fx.Form->PageCommand(trShowFileProperties)->trigger();
    auto *properties = static_cast<TPageShowFileProperties *>(fx.Form->Page(trShowFileProperties));
    properties->AppendFiles(paths);
    auto *list = properties->findChild<TListBoxExt *>();
    QVERIFY(list != nullptr && list->count() == 3);
    list->setFocus();
    // Selected from the bottom up, to show that the paths are copied in list order here too.
    list->item(2)->setSelected(true);
    list->item(1)->setSelected(true);
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), paths[1] + u"\r\n"_s + paths[2] + u"\r\n"_s);
}

void TstSaveResults::unixLineEnds()
{
    TFixture fx(trTestEncodedAudio);
    // The preference is written after the window has been built, so it must take effect without a
    // restart. The clipboard report, the saved file and the Ctrl+C rows all have to follow it.
    fx.Form->ConfigData()->WriteInteger(u"Preferences"_s, u"LineEnds"_s, 1);
    fx.Page->AppendFiles({FShow + u"/01 Intro.flac"_s});
    fx.Run();
    TMessageBoxRecorder boxes;
    fx.SaveAction(false)->trigger();
    const QString copied = QApplication::clipboard()->text();
    QVERIFY(copied.startsWith(u"Test lossless encoded audio files\nFolder: "_s));
    QVERIFY(!copied.contains(u'\r'));
    QTemporaryDir dir;
    QString proposed;
    const QString failure = SaveThroughDialog(fx.SaveAction(true), u"sdSaveListviewData"_s,
                                              dir.filePath(u"report.txt"_s), proposed);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(ReadAll(dir.filePath(u"report.txt"_s)), copied.toUtf8());

    fx.Page->ListView()->selectAll();
    QTest::keyClick(fx.Page->ListView(), Qt::Key_C, Qt::ControlModifier);
    // The status must be followed directly by the line feed; with CR LF a carriage return would
    // stand between them and the match would fail.
    QVERIFY(QApplication::clipboard()->text().endsWith(fx.Page->Files()[0].StatusMessage + u'\n'));
}

void TstSaveResults::torrentCheckLogSave()
{
    QTemporaryDir dir;
    const QString torrent = dir.filePath(u"Live 1999.torrent"_s);
    // The smallest useful single-file torrent: a.txt of 5 bytes fits in one piece of 16384, so
    // "pieces" holds one 20-byte hash. The two closing "e" end the info dictionary and the outer
    // one. The file a.txt need not exist, as only opening and decoding are logged.
    QVERIFY(WriteAll(torrent, "d4:infod6:lengthi5e4:name5:a.txt12:piece lengthi16384e6:pieces20:"
                              "aaaaaaaaaaaaaaaaaaaaee"));
    TFixture fx(trCheckTorrent);
    auto *page = static_cast<TPageCheckTorrent *>(fx.Form->Page(trCheckTorrent));
    QVERIFY(!page->SaveLogButton()->isEnabled());
    fx.Form->AddFilesPipeline().Stage({torrent}, {});
    PostMessage(fx.Form.get(), WM_GETADDOPTIONS, wiwaOpenDialog, 0);
    // The path must have arrived in the edit and the page must be idle; only then is the log
    // complete and the save button settled.
    QTRY_VERIFY(page->TorrentFileEdit()->text() == torrent && !page->Busy() &&
                fx.Form->TaskRunning() == trNone);
    QVERIFY(page->SaveLogButton()->isEnabled());

    TMessageBoxRecorder boxes;
    auto *menu = page->SaveLogButton()->findChild<QMenu *>();
    // Clicking the button itself should save to a file, so the menu's first action has to be the
    // default one.
    QVERIFY(menu != nullptr && menu->defaultAction() == menu->actions().value(0));
    menu->actions().value(1)->trigger();
    const QString log = u"Opening torrent file... done.\r\nDecoding torrent file... done.\r\n"_s;
    QCOMPARE(QApplication::clipboard()->text(), log);
    QCOMPARE(boxes.Texts, QStringList{u"Process log successfully copied to clipboard."_s});

    QString proposed;
    const QString failure = SaveThroughDialog(menu->actions().value(0), u"sdSaveProcessLog"_s,
                                              dir.filePath(u"log.txt"_s), proposed);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // The name is proposed from the torrent's file name, with ".torrent" replaced by ".check.txt".
    QCOMPARE(proposed, u"Live 1999.check.txt"_s);
    QCOMPARE(ReadAll(dir.filePath(u"log.txt"_s)), log.toUtf8());
}

void TstSaveResults::emptyFolderKeepsResults()
{
    QTemporaryDir dir;
    const QString show = dir.filePath(u"Show"_s);
    // Each disc folder gets one FLAC file, while the show folder itself holds only info.txt, which
    // the page does not support. That gives no usable file at the top and two below, the numbers
    // expected in the message.
    for (const char *disc : {"CD1", "CD2"}) {
        QVERIFY(QDir().mkpath(show + u'/' + QLatin1StringView(disc)));
        QVERIFY(
            QFile::copy(FShow + u"/01 Intro.flac"_s, show + u'/' + QLatin1StringView(disc) + u"/01.flac"_s));
    }
    QVERIFY(WriteAll(show + u"/info.txt"_s, "notes"));
    const QString empty = dir.filePath(u"Empty"_s);
    QVERIFY(QDir().mkpath(empty));

    TFixture fx(trTestEncodedAudio);
    fx.Page->AppendFiles({FShow + u"/01 Intro.flac"_s});
    fx.Run();
    // A copy is taken because the list entry itself might be replaced by the steps that follow.
    const TAudioFile before = fx.Page->Files()[0];
    QCOMPARE(fx.Page->ProcessedCount(), 1);

    // Dropped with "Clear existing file list" ticked and subfolders left out.
    TMessageBoxRecorder boxes;
    bool preset = false;
    // The answer is scheduled before the drop, since the options dialog opens later from a posted
    // message. "preset" records the boxes as first shown, before the click unticks the subfolders.
    WhenAddOptionsOpen([&preset](TfrmAddOptions &ADialog) {
        preset = ADialog.chbClearFileList->isChecked() && ADialog.chbIncludeSubfolders->isChecked();
        ADialog.chbIncludeSubfolders->click();
        ADialog.btnOk->click();
    });
    fx.Form->WMDropFiles({show});
    QTRY_VERIFY(!boxes.Texts.isEmpty() && fx.Form->TaskRunning() == trNone);
    QVERIFY(preset);
    QCOMPARE(boxes.Texts,
             QStringList{u"No supported files directly in '"_s + show +
                         u"'; 2 files lie in its subfolders. Tick 'Include files from subfolders' "
                         "to add them."_s});
    // Clearing was ticked, but nothing could be added, so the old file, its status, the processed
    // count and the save button must all be as before.
    QCOMPARE(fx.Page->Files().Count(), 1);
    QCOMPARE(fx.Page->Files()[0].StatusMessage, before.StatusMessage);
    QCOMPARE(fx.Page->ProcessedCount(), 1);
    QVERIFY(fx.Page->SaveButton()->isEnabled());

    // A folder with nothing below it gets the extension box, and the list stays.
    boxes.Clear();
    // This folder has no files at any depth, so the hint about subfolders would be pointless and
    // the general extension message is expected instead.
    fx.AddFolder(empty, false);
    QCOMPARE(boxes.Texts,
             QStringList{u"None of the files to be added have a filename extension supported by the "
                         "'Test lossless encoded audio files' module."_s});
    QCOMPARE(fx.Page->Files().Count(), 1);

    // With subfolders the clear happens once the files come.
    boxes.Clear();
    bool kept = false;
    WhenAddOptionsOpen([&kept](TfrmAddOptions &ADialog) {
        // The previous answer is remembered: the box that began ticked now opens unticked, so the
        // click turns it on again.
        kept = !ADialog.chbIncludeSubfolders->isChecked();
        ADialog.chbIncludeSubfolders->click();
        ADialog.btnOk->click();
    });
    fx.Form->WMDropFiles({show});
    // Two files mean the old one was cleared once the new ones came; without clearing there would
    // be three.
    QTRY_VERIFY(fx.Page->Files().Count() == 2 && fx.Form->TaskRunning() == trNone);
    QVERIFY(kept);
    QVERIFY(boxes.Texts.isEmpty());
    // The new files have not been tested yet, so the count of the earlier run must be gone as
    // well.
    QCOMPARE(fx.Page->ProcessedCount(), 0);
    QVERIFY(fx.Page->AddButton()->isEnabled() && fx.Page->StartButton()->isEnabled());
}

void TstSaveResults::subfolderPresetAndMemory()
{
    // The preference off: both add dialogs start unticked.
    TFixture fx(trTestEncodedAudio);
    fx.Form->ConfigData()->WriteBool(u"Preferences"_s, u"IncludeSubfolders"_s, false);
    // As long as the user has made no choice of their own, the pipeline answers with the
    // preference.
    QVERIFY(!fx.Form->AddFilesPipeline().IncludeSubfoldersChoice());
    // Starts as the opposite of what is expected, so the check below also fails if the dialog step
    // never ran.
    bool shown = true;
    WhenAddOptionsOpen([&shown](TfrmAddOptions &ADialog) {
        shown = ADialog.chbIncludeSubfolders->isChecked();
        ADialog.chbIncludeSubfolders->click();
        ADialog.btnOk->click();
    });
    TMessageBoxRecorder boxes;
    // The dropped folder has no files of its own, only the "Live 1999" folder, so files arrive
    // only if the subfolder box took effect. Three of its four files are expected: two FLAC and
    // one Shorten, with the WAVE file left out.
    fx.Form->WMDropFiles({FData.path()});
    QTRY_VERIFY(fx.Page->Files().Count() == 3 && fx.Form->TaskRunning() == trNone);
    QVERIFY(!shown);
    // The answer given in the dialog now outweighs the preference, which is still false.
    QVERIFY(fx.Form->AddFilesPipeline().IncludeSubfoldersChoice());

    // The folder dialog shows the choice kept and keeps what the user leaves there.
    QString failure;
    WhenModalOpens<QFileDialog>(failure, [&shown](QFileDialog &ADialog, QString &AFailure) {
        auto *box = ADialog.findChild<QCheckBox *>(u"chbIncludeSubfolders"_s);
        if (box == nullptr) {
            AFailure = u"no check box"_s;
            return;
        }
        // "shown" is false at this point, so it can become true only if this dialog opens with the
        // remembered choice ticked. The click then leaves the opposite choice behind for the check
        // after the wait.
        shown = box->isChecked();
        box->click();
        // Selects the directory the dialog already shows, so the test does not have to navigate.
        ADialog.selectFile(ADialog.directory().absolutePath());
        static_cast<QDialog &>(ADialog).accept();
    });
    fx.Form->AddFilesPipeline().AddedFrom(FShow + u'/');
    fx.Form->BrowseForFolders();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVERIFY(shown);
    QTRY_VERIFY(fx.Form->AddFilesPipeline().StagedNothing() && fx.Form->TaskRunning() == trNone);
    QVERIFY(!fx.Form->AddFilesPipeline().IncludeSubfoldersChoice());

    // The remembered choice is false and the preference is set to true, so the final true can come
    // only from the preference.
    fx.Form->AddFilesPipeline().ForgetIncludeSubfoldersChoice();
    fx.Form->ConfigData()->WriteBool(u"Preferences"_s, u"IncludeSubfolders"_s, true);
    QVERIFY(fx.Form->AddFilesPipeline().IncludeSubfoldersChoice());
}

QTEST_MAIN(TstSaveResults)
#include "tst_saveresults.moc"
