// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "GuiTestSupport.h"

#include "misc/uMiscConstType.h"
#include "misc/uPostedMessage.h"
#include "uAddOptions.h"
#include "uBrowseDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <map>

using namespace Qt::StringLiterals;

namespace {

// Answers WM_GETCOUNTITEMS as the main window does: 12 files on page 4.
class TCountOwner final : public QWidget {
public:
    // Maps a page number to the item count reported for it. A page without an entry is answered
    // with 0, which is how page 6 stands for an empty list in ChoosingTargetPage.
    std::map<int, int> Counts{{4, 12}};
    // Every page asked about, in order and with repeats, so a test can check both which page the
    // dialog queried and how often.
    QList<int> Asked;

protected:
    // The query carries the page in WParam and the address of the object that wants the answer in
    // LParam. The count goes back to that object as a second event with the same message number,
    // not as a return value.
    bool event(QEvent *AEvent) override
    {
        // The type must be checked before the cast, because every kind of widget event passes
        // through here.
        if (AEvent->type() == TMessageEvent::EventType()) {
            auto *msg = static_cast<TMessageEvent *>(AEvent);
            if (msg->Msg == WM_GETCOUNTITEMS) {
                const int page = static_cast<int>(msg->WParam);
                Asked << page;
                const auto it = Counts.find(page);
                // The answer can live on the stack because sendEvent delivers it before returning
                // and takes no ownership. Page 4 gives 12, and page 6 has no entry and gives 0.
                TMessageEvent answer(WM_GETCOUNTITEMS, 0, it == Counts.end() ? 0 : it->second);
                QCoreApplication::sendEvent(reinterpret_cast<QObject *>(msg->LParam), &answer);
                return true;
            }
        }
        // Other messages and ordinary widget events keep their normal handling; swallowing them
        // here would break the widget.
        return QWidget::event(AEvent);
    }
};

// Sets just the target page and the way of adding; the other fields keep the defaults of the
// record. Callers hold the result in a named variable because the dialog writes the user's choices
// back into it.
TAddProcessParameter DropOnto(int APage, TWayItemsWereAdded AWay = wiwaDragDrop)
{
    TAddProcessParameter param;
    param.TargetPage = APage;
    param.WayItemsWereAdded = AWay;
    return param;
}

} // namespace

// Qt Test runs each private slot as a test and calls a slot ending in _data first to fill the rows
// for its namesake. FHome is shared by all tests of the class.
class TTestAddDialogs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the tests. If the temporary folder could not be created, the check fails
    // here and Qt Test skips the test functions.
    void initTestCase()
    {
        QVERIFY(FHome.isValid());
        // The file dialog keeps its settings under the configuration folder.
        UseTemporaryHome(FHome.path());
    }

    void Caption_data()
    {
        // The way is carried as an int and cast back to the enumeration in Caption.
        QTest::addColumn<int>("way");
        QTest::addColumn<QString>("caption");
        QTest::newRow("drag and drop")
            << int(wiwaDragDrop) << u"Add items dragged/dropped from file manager"_s;
        QTest::newRow("context menu") << int(wiwaContextMenu) << u"Add selected items from file manager"_s;
        // An empty caption marks a way this dialog does not accept. Caption then expects the
        // diagnostic box as well as the empty window title.
        QTest::newRow("open dialog") << int(wiwaOpenDialog) << QString();
        QTest::newRow("browse dialog") << int(wiwaBrowseDialog) << QString();
    }
    void Caption()
    {
        QFETCH(int, way);
        QFETCH(QString, caption);
        // The recorder has to exist before the dialog, since the diagnostic box is raised while
        // the dialog is being constructed.
        TMessageBoxRecorder recorder;
        TCountOwner owner;
        TAddProcessParameter param = DropOnto(4, static_cast<TWayItemsWereAdded>(way));
        TfrmAddOptions dialog(&owner, false, param);
        QCOMPARE(dialog.windowTitle(), caption);
        // Compares two booleans, so it works both ways: rows with a caption must raise no
        // diagnostic, and rows without one must raise it.
        QCOMPARE(recorder.HasDiagnostic(u"Invalid parameter"_s, u"InitializeGUI"_s), caption.isEmpty());
        QVERIFY(!(dialog.windowFlags() & Qt::WindowCloseButtonHint));
        QVERIFY(dialog.isModal());
    }

    void DropOntoTestPage_data()
    {
        QTest::addColumn<bool>("foldersAdded");
        QTest::newRow("files only") << false;
        QTest::newRow("with folders") << true;
    }
    void DropOntoTestPage()
    {
        QFETCH(bool, foldersAdded);
        TMessageBoxRecorder recorder;
        TCountOwner owner;
        TAddProcessParameter param = DropOnto(4);
        TfrmAddOptions dialog(&owner, foldersAdded, param);

        // Construction asks for the count exactly once, and for the page of the record.
        QCOMPARE(owner.Asked, QList<int>{4});
        // The combo box has one entry per page and its index is the page number, so item 8 is page
        // 8 and the current entry is the text of page 4.
        QCOMPARE(dialog.cmbTargetPage->count(), i_PageCount);
        QCOMPARE(dialog.cmbTargetPage->itemText(8), u"Fix sector boundary errors"_s);
        QCOMPARE(dialog.cmbTargetPage->currentText(), u"Test lossless encoded audio files"_s);
        QVERIFY(dialog.btnOk->isEnabled());
        QVERIFY(dialog.chbClearFileList->isChecked());
        QVERIFY(dialog.chbClearFileList->isEnabled());
        QVERIFY(!dialog.chbIncludeSubfolders->isChecked());
        // Subfolders can be chosen only when the added items contain folders, so the enabled state
        // has to follow the constructor argument in both rows.
        QCOMPARE(dialog.chbIncludeSubfolders->isEnabled(), foldersAdded);
        // The record already agrees with the check boxes before any click, so pressing Ok at once
        // yields consistent values.
        QVERIFY(param.ClearFileList && param.ClearFileListEnabled && !param.IncludeSubfolders);
        QVERIFY(recorder.Texts.isEmpty());
        QVERIFY(dialog.width() >= 294 && dialog.height() >= 200);

        // exec blocks in its own event loop, so the click is queued beforehand and delivered once
        // that loop runs. Queuing it after exec would leave the test hanging.
        QTimer::singleShot(0, dialog.btnOk, &QPushButton::click);
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    }

    void ChoosingTargetPage()
    {
        TMessageBoxRecorder recorder;
        TCountOwner owner;
        TAddProcessParameter param = DropOnto(4);
        TfrmAddOptions dialog(&owner, true, param);

        // A click copies the box into the record.
        QTest::mouseClick(dialog.chbClearFileList, Qt::LeftButton);
        QVERIFY(!param.ClearFileList);
        QTest::mouseClick(dialog.chbIncludeSubfolders, Qt::LeftButton);
        QVERIFY(param.IncludeSubfolders);

        // Entry 0 is no valid target: Ok and both boxes are disabled, and both choices in the
        // record become false even though the user had just ticked the subfolder box.
        dialog.cmbTargetPage->setCurrentIndex(0);
        QCOMPARE(param.TargetPage, 0);
        QVERIFY(!dialog.btnOk->isEnabled());
        QVERIFY(!dialog.chbClearFileList->isEnabled() && !dialog.chbIncludeSubfolders->isEnabled());
        QVERIFY(!param.ClearFileList && !param.IncludeSubfolders);

        dialog.cmbTargetPage->setCurrentIndex(4);
        // Page 0 caused no query, while the return to page 4 asked again. The list therefore holds
        // 4 twice, once from construction and once from here.
        QCOMPARE(owner.Asked, (QList<int>{4, 4}));
        // The clear box is worked out afresh from the count: page 4 holds 12 files, so it is
        // ticked again although the user had unticked it earlier.
        QVERIFY(dialog.btnOk->isEnabled());
        // The user's subfolder choice outlives the change of page.
        QVERIFY(dialog.chbClearFileList->isChecked() && dialog.chbIncludeSubfolders->isEnabled());
        QVERIFY(dialog.chbIncludeSubfolders->isChecked() && param.IncludeSubfolders);
        QVERIFY(recorder.Texts.isEmpty());

        // The page without a function: the box, and everything as it was.
        dialog.cmbTargetPage->setCurrentIndex(8);
        QVERIFY(recorder.HasDiagnostic(u"Invalid parameter"_s, u"SetPropertiesCheckboxes"_s));
        // Page 8 is rejected before a count is requested, so the number of queries stays at 2.
        QCOMPARE(owner.Asked.size(), 2);
        // The page number is still written to the record, although the check boxes and their
        // fields keep the state they had for page 4.
        QCOMPARE(param.TargetPage, 8);
        QVERIFY(param.ClearFileList && param.ClearFileListEnabled && param.IncludeSubfoldersEnabled);
        QVERIFY(dialog.chbClearFileList->isChecked() && dialog.chbClearFileList->isEnabled());
        QVERIFY(dialog.chbIncludeSubfolders->isChecked() && dialog.chbIncludeSubfolders->isEnabled());

        // The spectral page holds nothing: nothing to clear.
        dialog.cmbTargetPage->setCurrentIndex(6);
        // Page 6 has no entry in Counts, so the owner answers 0 and the clear box ends up unticked
        // and disabled.
        QCOMPARE(owner.Asked.last(), 6);
        QVERIFY(!dialog.chbClearFileList->isChecked() && !dialog.chbClearFileList->isEnabled());
        QVERIFY(!param.ClearFileList);

        QTimer::singleShot(0, dialog.btnCancel, &QPushButton::click);
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    }

    void OwnerWithoutAnswerCountsZero()
    {
        // A plain QWidget sends no answer event back. The dialog must then treat the count as 0
        // and offer nothing to clear.
        QWidget owner;
        TAddProcessParameter param = DropOnto(4);
        TfrmAddOptions dialog(&owner, false, param);
        QVERIFY(!dialog.chbClearFileList->isChecked() && !dialog.chbClearFileList->isEnabled());
    }

    void ToQtNameFilters_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("expected");
        // The label already names its pattern, so the pattern is not appended a second time.
        QTest::newRow("patterns shown")
            << u"flac file (*.flac)|*.flac"_s << QStringList{u"flac file (*.flac)"_s};
        // The input alternates label and patterns, separated by bars. The first label shows no
        // patterns, so its list is appended in parentheses with the semicolons turned into spaces;
        // the second stays as it is.
        QTest::newRow("patterns appended")
            << u"all supported audio files|*.flac;*.wav;*.wv|wave file (*.wav)|*.wav"_s
            << QStringList{u"all supported audio files (*.flac *.wav *.wv)"_s, u"wave file (*.wav)"_s};
        // The pattern *.* has to become a bare *, because as a Qt wildcard it would match only
        // names containing a dot.
        QTest::newRow("any file") << u"any file (*.*)|*.*"_s << QStringList{u"any file (*)"_s};
        QTest::newRow("empty") << QString() << QStringList{};
    }
    void ToQtNameFilters()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, expected);
        // The leading :: is needed because the test slot has the same name and would hide the free
        // function.
        QCOMPARE(::ToQtNameFilters(filter), expected);
    }

    void GetBrowseFilesSetup_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("addTag");
        QTest::addColumn<int>("checkTag");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("multiple");
        QTest::addColumn<QString>("box"); // message of the diagnostic box, if any

        const QString audio =
            u"all supported audio files|*.ape;*.flac;*.mkw;*.shn;*.wav;*.wv|"
            "flac file (*.flac)|*.flac|mkw file (*.mkw)|*.mkw|monkey's audio file (*.ape)|*.ape|"
            "shorten file (*.shn)|*.shn|wave file (*.wav)|*.wav|wavpack file (*.wv)|*.wv"_s;
        QTest::newRow("1 source") << 1 << 1 << 0 << u"any file (*.*)|*.*"_s
                                  << u" Add a source file to create torrent file for"_s << false << QString();
        // Page 1 depends on the add tag alone: with it at 0 the check tag does not help, and the
        // setup fails.
        QTest::newRow("1 no tag") << 1 << 0 << 1 << QString() << QString() << false << u"Invalid condition"_s;
        QTest::newRow("2 torrent") << 2 << 1 << 0 << u"torrent file (*.torrent)|*.torrent"_s
                                   << u" Add torrent file"_s << false << QString();
        // On page 2 the two tags choose between two dialogs: adding a torrent file, or picking the
        // local file to check against it. With both at 0 there is nothing to choose and the setup
        // fails.
        QTest::newRow("2 check against")
            << 2 << 0 << 1 << u"any file (*.*)|*.*"_s << u" Select local file to check against torrent file"_s
            << false << QString();
        QTest::newRow("2 no tag") << 2 << 0 << 0 << QString() << QString() << false << u"Invalid condition"_s;
        // These three pages share one filter and title, and succeed with both tags at 0.
        for (int page : {3, 5, 9})
            QTest::addRow("%d audio", page)
                << page << 0 << 0 << audio << u" Add audio files"_s << true << QString();
        // Wave files are left out because this page takes losslessly encoded files. The string
        // holds six label and pattern pairs, the number BrowseForFiles expects in the dialog.
        QTest::newRow("4 lossless")
            << 4 << 0 << 0
            << u"all supported lossless encoded audio files|*.ape;*.flac;*.mkw;*.shn;*.wv|flac file (*.flac)|"
               "*.flac|mkw file (*.mkw)|*.mkw|monkey's audio file (*.ape)|*.ape|shorten file (*.shn)|*.shn|"
               "wavpack file (*.wv)|*.wv"_s
            << u" Add audio files"_s << true << QString();
        QTest::newRow("6 spectral")
            << 6 << 0 << 0
            << u"all supported audio files|*.flac;*.wav;*.wv|flac file (*.flac)|*.flac|"
               "wave file (*.wav)|*.wav|wavpack file (*.wv)|*.wv"_s
            << u" Add audio files"_s << true << QString();
        QTest::newRow("7 wave")
            << 7 << 0 << 0
            << u"all supported audio files|*.ape;*.flac;*.shn;*.wav;*.wv|flac file (*.flac)|*.flac|"
               "monkey's audio file (*.ape)|*.ape|shorten file (*.shn)|*.shn|wave file (*.wav)|*.wav|"
               "wavpack file (*.wv)|*.wv"_s
            << u" Add WAVE files"_s << true << QString();
        QTest::newRow("10 shorten") << 10 << 0 << 0 << u"shorten file (*.shn)|*.shn"_s
                                    << u" Add Shorten files"_s << true << QString();
        // Pages 0 and 8 have no browse setup. Both tags are set to show that they cannot make an
        // invalid page acceptable.
        QTest::newRow("0") << 0 << 1 << 1 << QString() << QString() << false << u"Invalid parameter"_s;
        QTest::newRow("8") << 8 << 1 << 1 << QString() << QString() << false << u"Invalid parameter"_s;
    }
    void GetBrowseFilesSetup()
    {
        QFETCH(int, page);
        QFETCH(int, addTag);
        QFETCH(int, checkTag);
        QFETCH(QString, filter);
        QFETCH(QString, title);
        QFETCH(bool, multiple);
        QFETCH(QString, box);
        TMessageBoxRecorder recorder;
        const TBrowseFilesSetup setup = ::GetBrowseFilesSetup(page, addTag, checkTag, nullptr);
        // A row with an expected box is a row that must fail, so Ok has to be the opposite of
        // having a message.
        QCOMPARE(setup.Ok, box.isEmpty());
        if (setup.Ok) {
            QCOMPARE(setup.Filter, filter);
            QCOMPARE(setup.Title, title);
            QCOMPARE(setup.MultipleFiles, multiple);
            QVERIFY(recorder.Texts.isEmpty());
        } else {
            // Exactly one box, so that a failing call does not report the same problem twice.
            QCOMPARE(recorder.Texts.size(), 1);
            QVERIFY(recorder.HasDiagnostic(box, u"InitPropertiesBrowseForFilesDialog"_s));
        }
    }

    void BrowseForFoldersWithSubfolders()
    {
        QTemporaryDir dir;
        for (const QString &name : {u"a"_s, u"b"_s, u"c"_s})
            QVERIFY(QDir(dir.path()).mkdir(name));
        QWidget owner;
        QString failure;
        // The handler must be registered before the blocking call that opens the dialog. It
        // reports through a string because a QVERIFY inside the lambda would return from the
        // lambda alone and let the test carry on.
        WhenModalOpens<QFileDialog>(failure, [](QFileDialog &ADialog, QString &AFailure) {
            if (ADialog.objectName() != u"fodBrowseFolders" ||
                ADialog.windowTitle() != u" Browse for folders to add audio files from") {
                AFailure = u"wrong dialog "_s + ADialog.objectName() + ADialog.windowTitle();
                return;
            }
            auto *box = ADialog.findChild<QCheckBox *>(u"chbIncludeSubfolders"_s);
            // Finding the box is not enough: a child widget outside the layout would exist without
            // being placed, so its position in the layout is checked too.
            if (box == nullptr || box->text() != u" Include subfolders" || box->isChecked() ||
                ADialog.layout()->indexOf(box) < 0) {
                AFailure = u"no unchecked check box in the layout"_s;
                return;
            }
            ADialog.setViewMode(QFileDialog::List);
            auto *view = ADialog.findChild<QListView *>(u"listView"_s);
            // The file dialog fills its model in the background, so the rows have to be waited for
            // before their rectangles can be clicked.
            const QModelIndex a = WaitForRow(view, u"a"_s);
            const QModelIndex b = WaitForRow(view, u"b"_s);
            if (!a.isValid() || !b.isValid()) {
                AFailure = u"folders not listed"_s;
                return;
            }
            // What a user does to pick two folders.
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(a).center());
            QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier,
                              view->visualRect(b).center());
            QTest::mouseClick(box, Qt::LeftButton);
            // QFileDialog declares accept as protected while QDialog has it public. The cast makes
            // the call compile, and virtual dispatch still runs the QFileDialog version.
            static_cast<QDialog &>(ADialog).accept();
        });
        QStringList folders;
        bool includeSubfolders = false;
        const bool chosen = ExecBrowseForFolders(&owner, 5, dir.path(), folders, includeSubfolders);
        // Checked before the result, so that a problem seen inside the dialog is reported rather
        // than its consequences.
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY(chosen);
        // The order of the selected folders is no part of the contract, so it is fixed before
        // comparing. Folder c was not clicked and must be absent, and each path ends with a slash.
        folders.sort();
        QCOMPARE(folders, (QStringList{dir.filePath(u"a/"_s), dir.filePath(u"b/"_s)}));
        QVERIFY(includeSubfolders);
    }

    void BrowseForFolderOfTorrentPage()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(u"source"_s));
        QWidget owner;
        QString failure;
        WhenModalOpens<QFileDialog>(failure, [&dir](QFileDialog &ADialog, QString &AFailure) {
            if (ADialog.windowTitle() != u" Add a source folder to create torrent file for" ||
                ADialog.findChild<QCheckBox *>(u"chbIncludeSubfolders"_s) != nullptr) {
                AFailure = u"wrong title or a check box"_s;
                return;
            }
            ADialog.selectFile(dir.filePath(u"source"_s));
            static_cast<QDialog &>(ADialog).accept();
        });
        QStringList folders;
        // Starts as true so that the last check proves the call resets it when the dialog has no
        // subfolder box.
        bool includeSubfolders = true;
        QVERIFY(ExecBrowseForFolders(&owner, 1, dir.path(), folders, includeSubfolders));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(folders, QStringList{dir.filePath(u"source/"_s)});
        QVERIFY(!includeSubfolders);
    }

    void BrowseForFoldersInvalidPage()
    {
        TMessageBoxRecorder recorder;
        // Starts with an old entry to prove that the list is emptied even when the call fails
        // before showing a dialog.
        QStringList folders{u"/stale/"_s};
        bool includeSubfolders = true;
        QVERIFY(!ExecBrowseForFolders(nullptr, 8, FHome.path(), folders, includeSubfolders));
        QVERIFY(recorder.HasDiagnostic(u"Invalid parameter"_s, u"BrowseForFoldersVista"_s));
        QVERIFY(folders.isEmpty());
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }

    void BrowseForFiles()
    {
        QTemporaryDir dir;
        for (const QString &name : {u"1.flac"_s, u"2.FLAC"_s, u"3.wv"_s, u"notes.txt"_s}) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QWidget owner;
        // Page 4 supplies the six filters that the handler counts below.
        const TBrowseFilesSetup setup = ::GetBrowseFilesSetup(4, 0, 0, nullptr);
        QString failure;
        WhenModalOpens<QFileDialog>(failure, [](QFileDialog &ADialog, QString &AFailure) {
            const QStringList filters = ADialog.nameFilters();
            if (ADialog.objectName() != u"odBrowseFiles" || ADialog.windowTitle() != u" Add audio files" ||
                ADialog.fileMode() != QFileDialog::ExistingFiles || filters.size() != 6 ||
                ADialog.selectedNameFilter() != u"flac file (*.flac)") {
                AFailure = u"wrong setup: "_s + ADialog.objectName() + ADialog.selectedNameFilter();
                return;
            }
            ADialog.selectNameFilter(filters.first());
            // Several names are typed into the field as quoted strings separated by spaces. The
            // upper-case extension checks that the file is returned with its name unchanged.
            ADialog.findChild<QLineEdit *>(u"fileNameEdit"_s)->setText(u"\"2.FLAC\" \"3.wv\""_s);
            static_cast<QDialog &>(ADialog).accept();
        });
        // The index counts from 1: 2 preselects the second filter, the flac one. The handler
        // switches to the first filter, so 1 comes back.
        int filterIndex = 2;
        QStringList files;
        QVERIFY(ExecBrowseForFiles(&owner, setup, dir.path(), filterIndex, files));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        files.sort();
        QCOMPARE(files, (QStringList{dir.filePath(u"2.FLAC"_s), dir.filePath(u"3.wv"_s)}));
        QCOMPARE(filterIndex, 1);
    }

    void BrowseForFilesCancelled()
    {
        QWidget owner;
        QString failure;
        WhenModalOpens<QFileDialog>(failure, [](QFileDialog &ADialog, QString &) { ADialog.reject(); });
        int filterIndex = 1;
        // A cancelled dialog must empty the list, so no earlier selection can be mistaken for a
        // new one, and must leave the filter index alone.
        QStringList files{u"stale"_s};
        QVERIFY(!ExecBrowseForFiles(&owner, ::GetBrowseFilesSetup(7, 0, 0, nullptr), FHome.path(),
                                    filterIndex, files));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY(files.isEmpty());
        QCOMPARE(filterIndex, 1);
    }

private:
    // Deleted with its contents when the test object is destroyed. Besides the configuration it
    // serves as the start folder of two browse tests.
    QTemporaryDir FHome;
};

QTEST_MAIN(TTestAddDialogs)
#include "tst_adddialogs.moc"
