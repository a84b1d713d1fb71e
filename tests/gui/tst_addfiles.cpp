// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "GuiTestSupport.h"

#include "app/uAppPaths.h"
#include "app/uSingleInstance.h"
#include "uAddOptions.h"
#include "uInfoSearchingForAudioFiles.h"
#include "uListPage.h"
#include "uMain.h"
#include "uStatusBarTasks.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

// Creates an empty file along with any parent folders it needs. A failed QVERIFY marks the test as
// failed but returns from this helper only, so the caller continues.
void Touch(const QString &APath)
{
    QDir().mkpath(QFileInfo(APath).absolutePath());
    QFile file(APath);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

// Answers the next add-options dialog: keeps the list, sets "Include
// subfolders" as asked, then presses Ok.
void AnswerAddOptions(QString *ACaption, bool AIncludeSubfolders = false)
{
    // Queues itself again until the dialog is the active modal window. It must therefore be called
    // before the step that opens the dialog, and ACaption, if not null, must stay valid until the
    // answer is given.
    QTimer::singleShot(0, [=] {
        auto *dialog = qobject_cast<TfrmAddOptions *>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            AnswerAddOptions(ACaption, AIncludeSubfolders);
            return;
        }
        if (ACaption != nullptr)
            *ACaption = dialog->windowTitle();
        // click is used instead of setChecked because it emits clicked, as a user's click does,
        // and that is what carries the choice into the record.
        if (dialog->chbClearFileList->isChecked())
            dialog->chbClearFileList->click();
        // The box is toggled only when it is enabled and differs from the wish; a click made
        // regardless could undo a state that was already right.
        if (dialog->chbIncludeSubfolders->isEnabled() &&
            AIncludeSubfolders != dialog->chbIncludeSubfolders->isChecked())
            dialog->chbIncludeSubfolders->click();
        dialog->btnOk->click();
    });
}

struct TFixture {
    TFixture()
    {
        // Installed with drag and drop.
        QFile record(Config.filePath(s_InstallerTaskRecord));
        if (record.open(QIODevice::WriteOnly))
            record.write("dragdrop");
        // Closing writes the record to disk before the form is built on the same folder.
        record.close();
        Form = std::make_unique<TfrmSonoQ3>(QStringList{QStringLiteral("sonoq")}, Config.path() + u'/',
                                            Config.path());
        Form->PageCommand(trTestEncodedAudio)->trigger();
        Form->ShowWindow();
        Page = static_cast<TListPage *>(Form->Page(trTestEncodedAudio));
    }
    // Gives the paths relative to Data in list order, so tests can compare short names and also
    // check the sorting.
    QStringList Names() const
    {
        QStringList names;
        for (int i = 0; i < Page->Files().Count(); ++i)
            names << QDir(Data.path()).relativeFilePath(Page->Files()[i].PathFileName);
        return names;
    }
    void Drop(const QStringList &APaths) { DropOnto(Form.get(), APaths); }
    QString Path(const QString &ARelative) const { return Data.filePath(ARelative); }

    // Members are destroyed in reverse order, so the form goes first while both temporary folders
    // still exist.
    QTemporaryDir Config;
    QTemporaryDir Data;
    std::unique_ptr<TfrmSonoQ3> Form;
    // Points at a page obtained from the form; the fixture does not own it.
    TListPage *Page = nullptr;
};

} // namespace

class TstAddFiles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fileManagerBatch();
    void fileManagerBatchRefusedWhileBusy();
    void dropFolderSearchesSubfolders();
    void cancelledSearchKeepsPartialList();
    void countersViewsAndRemove();
};

void TstAddFiles::fileManagerBatch()
{
    TFixture fx;
    for (const char *name : {"a/2.flac", "a/10.flac", "a/1.flac", "a/notes.txt", "b/readme.txt"})
        Touch(fx.Path(QString::fromLatin1(name)));
    // The instance listens under this folder, and the helper process gets the same path through
    // XDG_RUNTIME_DIR. That is how the two find each other without touching a real session.
    QTemporaryDir runtime;
    TSingleInstance instance(runtime.path());
    QVERIFY(instance.IsFirstInstance());
    fx.Form->AttachInstance(instance);

    const QString shell = qEnvironmentVariable("SONOQ_BINARY_DIR") + QStringLiteral("/bin/sonoq-shell");
    // Returns the exit code, -1 if the process did not start, or -2 if it was still running after
    // 20 seconds. Waiting must keep the event loop turning: a blocking wait would stop the window
    // from answering, and the process would not finish.
    auto runShell = [&](const QStringList &AArguments) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        process.setProcessEnvironment(env);
        process.start(shell, AArguments);
        if (!process.waitForStarted())
            return -1;
        // The window answers the component from this event loop.
        if (!QTest::qWaitFor([&process] { return process.state() == QProcess::NotRunning; }, 20000))
            return -2;
        return process.exitCode();
    };

    TMessageBoxRecorder boxes;
    QString caption;
    AnswerAddOptions(&caption);
    QCOMPARE(runShell({fx.Path(QStringLiteral("a/2.flac")), fx.Path(QStringLiteral("a/10.flac")),
                       fx.Path(QStringLiteral("a/1.flac"))}),
             0);
    // The process may exit before the files are in the list, so the count is polled instead of
    // compared once.
    QTRY_COMPARE(fx.Page->Files().Count(), 3);
    QCOMPARE(caption, QStringLiteral("Add selected items from file manager"));
    // The files were passed as 2, 10, 1 and must be listed as 1, 2, 10. Plain text order would put
    // 10 before 2.
    QCOMPARE(fx.Names(), (QStringList{QStringLiteral("a/1.flac"), QStringLiteral("a/2.flac"),
                                      QStringLiteral("a/10.flac")}));
    QVERIFY(boxes.Texts.isEmpty());

    AnswerAddOptions(nullptr);
    // Both files are in the list from the first batch, so this one adds nothing and is answered
    // with a message.
    QCOMPARE(runShell({fx.Path(QStringLiteral("a/10.flac")), fx.Path(QStringLiteral("a/1.flac"))}), 0);
    QTRY_COMPARE(boxes.Texts, QStringList{QStringLiteral("All files to be added are already in the list.")});

    // Without clearing, the earlier message would still be recorded and the exact comparison below
    // would fail.
    boxes.Clear();
    AnswerAddOptions(nullptr);
    QCOMPARE(runShell({fx.Path(QStringLiteral("a/notes.txt")), fx.Path(QStringLiteral("b/readme.txt"))}), 0);
    QTRY_COMPARE(boxes.Texts,
                 QStringList{QStringLiteral("None of the files to be added have a filename extension "
                                            "supported by the 'Test lossless encoded audio files' module.")});
    QCOMPARE(fx.Page->Files().Count(), 3);
    QCOMPARE(fx.Form->TaskRunning(), trNone);
    QVERIFY(fx.Form->PageCommand(trCheckForSBEs)->isEnabled());
}

void TstAddFiles::fileManagerBatchRefusedWhileBusy()
{
    TFixture fx;
    // The return value 1 means the path was accepted. The first one also starts the context menu
    // task.
    QCOMPARE(fx.Form->WMCopyData(QStringLiteral("/x/1.flac")), 1);
    QCOMPARE(fx.Form->TaskRunning(), trContextMenu);
    fx.Form->SetTaskRunning(trTestEncodedAudio);
    // A batch arriving during a task is refused item by item.
    QCOMPARE(fx.Form->WMCopyData(QStringLiteral("/x/2.flac")), 0);
    QCOMPARE(fx.Form->WMCopyData(QStringLiteral("*")), 0);
    // Puts the form back to idle before the fixture is destroyed.
    fx.Form->SetTaskRunning(trNone);
}

void TstAddFiles::dropFolderSearchesSubfolders()
{
    TFixture fx;
    QStringList expected;
    // Makes 6 x 5 x 20 = 600 files. With top.wv the expected list has 601 entries; the hidden file
    // and the picture are created but not expected, so the search has to skip them.
    for (int top = 0; top < 6; ++top) {
        for (int sub = 0; sub < 5; ++sub) {
            for (int i = 1; i <= 20; ++i) {
                const QString name = QStringLiteral("music/d%1/s%2/%3.flac").arg(top).arg(sub).arg(i);
                Touch(fx.Path(name));
                expected << name;
            }
        }
    }
    Touch(fx.Path(QStringLiteral("music/top.wv")));
    Touch(fx.Path(QStringLiteral("music/d1/.hidden.flac")));
    Touch(fx.Path(QStringLiteral("music/d2/cover.jpg")));
    expected << QStringLiteral("music/top.wv");

    TMessageBoxRecorder boxes;
    QString caption;
    AnswerAddOptions(&caption, true);
    fx.Drop({fx.Path(QStringLiteral("music"))});
    // No task is running before the search begins either, so the idle state alone would prove
    // nothing. The count has to match as well.
    QTRY_VERIFY_WITH_TIMEOUT(fx.Form->TaskRunning() == trNone && fx.Page->Files().Count() == expected.size(),
                             20000);
    QCOMPARE(caption, QStringLiteral("Add items dragged/dropped from file manager"));
    const QStringList names = fx.Names();
    // Compared as sets because the order between folders is not laid down here. The equal counts
    // above rule out duplicates that a set would hide.
    QCOMPARE(QSet<QString>(names.begin(), names.end()), QSet<QString>(expected.begin(), expected.end()));
    // Logical order: 2 before 10 inside each folder.
    QCOMPARE(names.indexOf(QStringLiteral("music/d0/s0/2.flac")) + 8,
             names.indexOf(QStringLiteral("music/d0/s0/10.flac")));
    QVERIFY(boxes.Texts.isEmpty());
    QVERIFY(!fx.Form->IsSearchingFolders());
    QVERIFY(fx.Form->PageCommand(trCheckForSBEs)->isEnabled());
    QVERIFY(fx.Page->StartButton()->isVisible());
}

void TstAddFiles::cancelledSearchKeepsPartialList()
{
    TFixture fx;
    for (int top = 0; top < 4; ++top)
        for (int i = 0; i < 10; ++i)
            Touch(fx.Path(QStringLiteral("music/d%1/%2.flac").arg(top).arg(i)));

    // The search stops at its first folder until the user has cancelled.
    std::mutex lock;
    std::condition_variable changed;
    // Guarded by the mutex, since the test sets it in the GUI thread while the search waits on it
    // in another.
    bool cancelled = false;
    // Atomic because the search thread increments it while the GUI thread polls it without taking
    // the mutex.
    std::atomic<int> foldersRead{0};
    fx.Form->SetFolderReadHook([&](const QString &) {
        ++foldersRead;
        std::unique_lock<std::mutex> guard(lock);
        // The predicate covers wake-ups without a cause and the case where the user has cancelled
        // before the wait begins; folders read later pass straight through.
        changed.wait(guard, [&] { return cancelled; });
    });

    TMessageBoxRecorder boxes;
    AnswerAddOptions(nullptr, true);
    // A std::function, so that the lambda can hand itself to the timer again. It retries every 10
    // ms until the search window is up and one folder has been reached, which ensures the search
    // is really under way.
    std::function<void()> cancelWhenShown = [&] {
        auto *searching = qobject_cast<TfrmInfoSearchingForAudioFiles *>(QApplication::activeModalWidget());
        if (searching == nullptr || foldersRead == 0) {
            QTimer::singleShot(10, cancelWhenShown);
            return;
        }
        // Cancel is pressed before the search is released. In the other order the search could run
        // to its end first, and the list would be complete.
        searching->CancelButton()->click();
        {
            std::lock_guard<std::mutex> guard(lock);
            cancelled = true;
        }
        changed.notify_all();
    };
    // Queued before the drop, because the dialogs that follow run their own event loops.
    QTimer::singleShot(0, cancelWhenShown);
    fx.Drop({fx.Path(QStringLiteral("music"))});
    QTRY_VERIFY_WITH_TIMEOUT(!boxes.Texts.isEmpty(), 20000);
    QCOMPARE(boxes.Texts,
             QStringList{QStringLiteral(
                 "The audio file list is very likely incomplete because adding files was cancelled.")});
    QTRY_COMPARE(fx.Form->TaskRunning(), trNone);
    // How many files arrive before the cancel takes effect is not fixed, so the check is only that
    // fewer than the 40 created are listed.
    QVERIFY(fx.Page->Files().Count() < 40);
    QVERIFY(fx.Page->AddButton()->isEnabled());
    QVERIFY(fx.Form->actExit->isEnabled());
}

void TstAddFiles::countersViewsAndRemove()
{
    // The thousands separator in the counter text depends on the locale, so it is fixed before the
    // form is created.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    TFixture fx;
    QStringList paths;
    // These paths do not exist on disk; AppendFiles is given names only. The last one, i = 123455,
    // is track 55 in folder 1234.
    for (int i = 0; i < 123456; ++i)
        paths << QStringLiteral("/music/folder %1/track %2.flac").arg(i / 100).arg(i % 100);
    fx.Page->AppendFiles(paths);
    TStatusBarTasks *statusBar = fx.Form->StatusBar();
    QCOMPARE(statusBar->PanelText(0), QStringLiteral(" Total:  123,456"));
    QCOMPARE(statusBar->PanelText(1), QStringLiteral(" Processed:  0"));
    // A six-digit total with its separator still has to fit into the panel.
    QVERIFY(statusBar->fontMetrics().horizontalAdvance(statusBar->PanelText(0)) <=
            statusBar->PanelRect(0).width());

    // Nothing processed yet: a click on a counter changes nothing.
    auto click = [statusBar](int APanel) {
        QTest::mouseClick(statusBar, Qt::LeftButton, Qt::NoModifier, statusBar->PanelRect(APanel).center());
    };
    click(2);
    QCOMPARE(fx.Page->View(), 0);

    // Results as the done messages would classify them.
    const TColor colors[] = {CL_Passed, CL_Failed, CL_Passed, CL_Error};
    // Gives the first four rows two passed, one failed and one error. UpdateGUI is called after
    // each colour so that the counters take it in.
    for (int i = 0; i < 4; ++i) {
        fx.Page->Files()[i].TextColor = colors[i];
        fx.Page->UpdateGUI(i, nullptr);
    }
    QCOMPARE(statusBar->PanelText(2), QStringLiteral(" Passed:  2"));
    QCOMPARE(statusBar->PanelText(4), QStringLiteral(" Errors:  1"));
    // Panel 2 counts passed files and now shows 2, so the click switches to that view and the list
    // model shrinks to two rows.
    click(2);
    QCOMPARE(fx.Page->View(), 2);
    QCOMPARE(fx.Page->ListView()->model()->rowCount(), 2);
    QCOMPARE(statusBar->HighlightedPanel(), 2);
    QVERIFY(!fx.Page->RemoveButton()->isVisible());

    // Delete in a filtered view removes nothing.
    fx.Page->ListView()->selectAll();
    // The key goes to the form, not to the list, so the form's own handling of Delete is what gets
    // tested.
    QTest::keyClick(fx.Form.get(), Qt::Key_Delete);
    QCOMPARE(fx.Page->Files().Count(), 123456);

    click(statusBar->PanelCount() - 1); // the filler
    QCOMPARE(fx.Page->View(), 2);
    // The total panel leads back to the full list, where removing is offered again.
    click(0);
    QCOMPARE(fx.Page->View(), 0);
    QVERIFY(fx.Page->RemoveButton()->isVisible());

    // Remove the first two rows: the counters follow the remaining colours.
    QItemSelectionModel *selection = fx.Page->ListView()->selectionModel();
    selection->clearSelection();
    auto *model = fx.Page->ListView()->model();
    selection->select(model->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection->select(model->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    fx.Page->RemoveButton()->click();
    // The two removed rows were one passed and one failed. One passed and one error remain, which
    // gives 2 processed, 1 passed and 0 failed.
    QCOMPARE(fx.Page->Files().Count(), 123454);
    QCOMPARE(statusBar->PanelText(1), QStringLiteral(" Processed:  2"));
    QCOMPARE(statusBar->PanelText(2), QStringLiteral(" Passed:  1"));
    QCOMPARE(statusBar->PanelText(3), QStringLiteral(" Failed:  0"));

    TMessageBoxRecorder boxes;
    // With nothing selected, the button must explain itself in a box and leave the list as it is.
    selection->clearSelection();
    fx.Page->RemoveButton()->click();
    QCOMPARE(boxes.Texts, QStringList{QStringLiteral("There aren't any files to remove selected.")});
    QCOMPARE(boxes.Boxes.front().Caption, QStringLiteral(" Remove from file list"));

    fx.Page->ClearButton()->click();
    QCOMPARE(fx.Page->Files().Count(), 0);
    // An empty list shows n/a as its total, not 0.
    QCOMPARE(statusBar->PanelText(0), QStringLiteral(" Total:  n/a"));
}

QTEST_MAIN(TstAddFiles)
#include "tst_addfiles.moc"
