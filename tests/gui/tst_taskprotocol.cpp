// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "TestSupport.h"

#include "app/uConfigData.h"
#include "misc/uPostedMessage.h"
#include "uListPage.h"
#include "uMain.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

#include <atomic>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A list page whose worker is a real tool run: "sh" waits a moment, then
// tells whether the file exists.
class TToolTestPage final : public TListPage {
public:
    explicit TToolTestPage(TfrmSonoQ3 &AMain, int APage = trTestEncodedAudio)
        : TListPage(AMain, PageDescription(APage))
    {
    }
    // Destroying a std::thread that is still joinable ends the program, so the worker has to be
    // joined before FWorker goes.
    ~TToolTestPage() override { JoinWorker(); }

    // Copies what the worker needs into locals first, so the thread touches neither the page nor
    // its file list. The earlier worker is joined before FWorker is assigned, because assigning to
    // a joinable std::thread ends the program.
    void StartWorker(int AIndex, const QVariant &AArgument) override
    {
        Arguments << AArgument;
        JoinWorker();
        ++WorkersStarted;
        const QString path = FFiles[AIndex].PathFileName;
        const QString delay = QString::number(DelaySeconds);
        QObject *wnd = Main().Window();
        const unsigned progress = ProgressMessage;
        const unsigned done = Messages().Done;
        FWorker = std::thread([wnd, path, delay, progress, done] {
            // Progress is reported as a pair around the tool run: 1 before it starts, 0 after it
            // ends.
            if (progress != 0)
                PostMessage(wnd, progress, 1);
            // With "sh -c" the arguments after the script become $0 and $1, here the delay and the
            // path. Passed this way, a path with blanks or quotes needs no escaping. The script's
            // exit status is that of "test", its last command.
            QByteArray script = "sleep \"$0\"; test -e \"$1\"";
            QByteArray delayArg = delay.toUtf8();
            QByteArray pathArg = path.toUtf8();
            char shell[] = "sh";
            char dashC[] = "-c";
            char *argv[] = {shell, dashC, script.data(), delayArg.data(), pathArg.data(), nullptr};
            pid_t pid = 0;
            int status = -1;
            // If the shell cannot be started, status stays -1, which does not count as a normal
            // exit, so the file is reported as missing.
            if (posix_spawnp(&pid, "sh", nullptr, nullptr, argv, environ) == 0)
                waitpid(pid, &status, 0);
            const bool exists = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            if (progress != 0)
                PostMessage(wnd, progress, 0);
            // The result goes out before the done message, and both carry a text payload whose
            // ownership passes to PostMessage.
            PostMessage(wnd, WM_LOGSTATUS, exists ? CL_Passed : CL_Failed, 0,
                        std::make_unique<TTextPayload>(exists ? QStringLiteral("file exists")
                                                              : QStringLiteral("file is missing")));
            // The path comes back to UpdateGUI as payload, where runPlan compares it with the file
            // that was due.
            PostMessage(wnd, done, 0, 0, std::make_unique<TTextPayload>(path));
        });
    }
    // Notes the call for the tests, then lets the base class do the real update. A null payload is
    // fine: the cast then gives null and no text is recorded.
    void UpdateGUI(int AIndex, const TMessagePayload *APayload) override
    {
        Classified << AIndex;
        if (const auto *text = dynamic_cast<const TTextPayload *>(APayload))
            Payloads << text->Text;
        TListPage::UpdateGUI(AIndex, APayload);
    }
    // Clears Classified only. Arguments, Payloads and WorkersStarted keep growing from run to run,
    // so a test that starts two runs has to count both.
    void ResetStats() override
    {
        Classified.clear();
        TListPage::ResetStats();
    }
    bool AreThirdPartyToolsAvailable() override { return ToolsAvailable; }

    bool ToolsAvailable = true;
    // 0 means the worker sends no progress messages.
    unsigned ProgressMessage = 0;

    // Handed to "sleep" as text, so fractions of a second depend on the system's sleep accepting
    // them. It is read when a worker starts; a change does not affect one already running.
    double DelaySeconds = 0.05;
    int WorkersStarted = 0;
    QList<int> Classified;
    QVariantList Arguments;
    QStringList Payloads;

protected:
    bool HasWorker() const override { return true; }

private:
    // Blocks the calling thread until the worker has ended. A thread never started or already
    // joined is not joinable, so calling this again does nothing.
    void JoinWorker()
    {
        if (FWorker.joinable())
            FWorker.join();
    }
    std::thread FWorker;
};

// A list page with controls of its own, as the strip and lossy pages have.
class THookedPage final : public TListPage {
public:
    // Keeps pointers to both labels so that pageControlsOfItsOwn can measure where the page has
    // put them.
    explicit THookedPage(TfrmSonoQ3 &AMain) : TListPage(AMain, PageDescription(trTestEncodedAudio))
    {
        Options = new QLabel(QStringLiteral("options"));
        Mode = new QLabel(QStringLiteral("mode"));
        SetOptionsArea(Options);
        AddToButtonRow(Mode, true);
    }
    QLabel *Options;
    QLabel *Mode;
};

// Builds a main window with a TToolTestPage in place of the page under test and shows it. Folder
// serves both as the window's directories and as the place of the test files.
struct TFixture {
    explicit TFixture(int APage = trTestEncodedAudio)
    {
        Form = std::make_unique<TfrmSonoQ3>(QStringList{QStringLiteral("sonoq")}, Folder.path() + u'/',
                                            Folder.path());
        auto page = std::make_unique<TToolTestPage>(*Form, APage);
        // Taken before the move below, which leaves the local pointer empty. Page does not own the
        // object.
        Page = page.get();
        Form->InstallPage(APage, std::move(page));
        Form->PageCommand(APage)->trigger();
        Form->ShowWindow();
    }

    // Existing and missing files, alternating.
    void AddFiles(int ACount)
    {
        QStringList paths;
        for (int i = 0; i < ACount; ++i) {
            const QString path = Folder.filePath(QStringLiteral("file%1.flac").arg(i));
            // Files with an even index are created empty, the others are only named: a count of 3
            // gives exists, missing, exists.
            if (i % 2 == 0) {
                QFile file(path);
                // On failure QVERIFY returns from AddFiles only. The test is marked as failed but
                // its body goes on, with no files appended.
                QVERIFY(file.open(QIODevice::WriteOnly));
            }
            paths << path;
        }
        Page->AppendFiles(paths);
    }
    QStringList Statuses() const
    {
        QStringList statuses;
        for (int i = 0; i < Page->Files().Count(); ++i)
            statuses << Page->Files()[i].StatusMessage;
        return statuses;
    }
    // Also true before a started run has got going. Tests therefore wait for a sign of the run
    // first and for Idle() after it; otherwise they would go on too early.
    bool Idle() const { return Form->TaskRunning() == trNone; }

    // Declared before Form and so destroyed after it: the directory stays until the window is
    // gone.
    QTemporaryDir Folder;
    std::unique_ptr<TfrmSonoQ3> Form;
    TToolTestPage *Page = nullptr;
};

const QString s_Exists = QStringLiteral("file exists");
const QString s_Missing = QStringLiteral("file is missing");

} // namespace

class TstTaskProtocol : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void runsEveryFileAndUnlocks();
    void cancelMidRunTerminatesTheRest();
    void answeringNoGoesOn();
    void yesAfterTheLastFileCancelsNothing();
    void missingToolsStopBeforeTheStart();
    void progressDotsFollowTheCurrentFile();
    void runPlan_data();
    void runPlan();
    void pageControlsOfItsOwn();
};

// A run takes the files of its plan (a selected file only, or all from one
// on); the worker gets the plan's argument, the page the done message's payload.
void TstTaskProtocol::runPlan_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<bool>("oneFile");
    QTest::addColumn<QList<int>>("classified");
    QTest::newRow("selected file only") << 1 << true << QList<int>{1};
    QTest::newRow("all from the second file") << 1 << false << QList<int>{1, 2};
    QTest::newRow("all files") << 0 << false << QList<int>{0, 1, 2};
    QTest::newRow("the last file only") << 2 << true << QList<int>{2};
}

// Hands the plan straight to the protocol instead of clicking the button. Files outside the plan
// must keep the status they had before: with first = 1 and oneFile false, files 1 and 2 end as
// missing and exists, and file 0 stays as it was.
void TstTaskProtocol::runPlan()
{
    QFETCH(int, first);
    QFETCH(bool, oneFile);
    QFETCH(QList<int>, classified);
    TFixture fx;
    fx.AddFiles(3);
    const QStringList before = fx.Statuses();
    fx.Page->Protocol()->StartCancelClicked({first, oneFile, QStringLiteral("whole file")});
    QTRY_COMPARE(fx.Form->TaskRunning(), trTestEncodedAudio);
    QTRY_VERIFY(fx.Idle());
    QCOMPARE(fx.Page->Classified, classified);
    // One entry per file of the plan, each the same argument, so a worker started once too often
    // fails here too.
    QCOMPARE(fx.Page->Arguments, QVariantList(classified.size(), QStringLiteral("whole file")));
    QStringList payloads;
    QStringList statuses = before;
    for (int i : classified) {
        payloads << fx.Page->Files()[i].PathFileName;
        statuses[i] = i % 2 == 0 ? s_Exists : s_Missing;
    }
    QCOMPARE(fx.Page->Payloads, payloads);
    QCOMPARE(fx.Statuses(), statuses);
    QVERIFY(fx.Form->close());
}

void TstTaskProtocol::pageControlsOfItsOwn()
{
    QTemporaryDir folder;
    TfrmSonoQ3 form(QStringList{QStringLiteral("sonoq")}, folder.path() + u'/', folder.path());
    auto page = std::make_unique<THookedPage>(form);
    THookedPage *hooked = page.get();
    form.InstallPage(trTestEncodedAudio, std::move(page));
    form.PageCommand(trTestEncodedAudio)->trigger();
    form.ShowWindow();
    // The geometry means something only once the widgets are shown and laid out.
    QTRY_VERIFY(hooked->isVisible() && hooked->Mode->isVisible());
    // Maps each widget into the page's coordinates, so that widgets with different parents can be
    // compared.
    const auto box = [hooked](QWidget *AWidget) {
        return QRect(AWidget->mapTo(hooked, QPoint()), AWidget->size());
    };
    // Options between the list and the buttons; the mode centred between "Clear" and the start button.
    QVERIFY(box(hooked->Options).top() >= box(hooked->ListView()).bottom());
    QVERIFY(box(hooked->Options).bottom() <= box(hooked->StartButton()).top());
    const QRect clear = box(hooked->ClearButton());
    const QRect start = box(hooked->StartButton());
    const QRect mode = box(hooked->Mode);
    QVERIFY(mode.left() > clear.right() && mode.right() < start.left());
    // The gaps left and right of the label may differ by 2 pixels, which leaves room for rounding.
    QVERIFY(qAbs((mode.left() - clear.right()) - (start.left() - mode.right())) <= 2);
    QVERIFY(form.close());
}

void TstTaskProtocol::runsEveryFileAndUnlocks()
{
    TFixture fx;
    fx.AddFiles(3);
    QPushButton *start = fx.Page->StartButton();
    QVERIFY(start->isEnabled());
    start->click();
    QTRY_COMPARE(fx.Form->TaskRunning(), trTestEncodedAudio);
    // The start button serves as the cancel button for the length of a run.
    QCOMPARE(start->text(), QStringLiteral("Cancel"));
    QVERIFY(!fx.Page->AddButton()->isEnabled());
    QVERIFY(!fx.Form->actExit->isEnabled());
    QVERIFY(!fx.Form->PageCommand(trCheckForSBEs)->isEnabled());
    QVERIFY(fx.Form->actScreenshot->isEnabled());
    // The window refuses to close while a task is running.
    QVERIFY(!fx.Form->close());

    QTRY_VERIFY(fx.Idle());
    QCOMPARE(fx.Statuses(), (QStringList{s_Exists, s_Missing, s_Exists}));
    QCOMPARE(fx.Page->Files()[0].TextColor, CL_Passed);
    QCOMPARE(fx.Page->Files()[1].TextColor, CL_Failed);
    QCOMPARE(fx.Page->Classified, (QList<int>{0, 1, 2}));
    QCOMPARE(start->text(), QStringLiteral("Test"));
    QVERIFY(fx.Form->actExit->isEnabled());
    QVERIFY(fx.Form->PageCommand(trCheckForSBEs)->isEnabled());
    QVERIFY(!fx.Form->ProcessingFile());

    // A second run starts from queued statuses again.
    start->click();
    QTRY_COMPARE(fx.Form->TaskRunning(), trTestEncodedAudio);
    QTRY_VERIFY(fx.Idle());
    // Three files in each of two runs; the counter is not reset between them.
    QCOMPARE(fx.Page->WorkersStarted, 6);
    QVERIFY(fx.Form->close());
}

// Answers Yes while the second of five files is being processed. That file still gets its own
// result; the three after it are marked as terminated without a worker being started.
void TstTaskProtocol::cancelMidRunTerminatesTheRest()
{
    TFixture fx;
    fx.AddFiles(5);
    // Long enough for the click below to arrive while the second file's worker is still running.
    fx.Page->DelaySeconds = 0.3;
    TMessageBoxRecorder boxes;
    boxes.Answer = [](const TMessageBoxRequest &) { return TMsgResult::Yes; };
    fx.Page->StartButton()->click();
    // Tag is the index of the current file, so 1 is the second one. Waiting for ProcessingFile()
    // as well puts the click inside that file's processing.
    QTRY_VERIFY(fx.Page->Files().Tag == 1 && fx.Form->ProcessingFile());
    fx.Page->StartButton()->click();
    // Checked right after the click, with no waiting: the question is asked and answered within
    // click().
    QCOMPARE(boxes.Texts, QStringList{QStringLiteral("Do you really want to cancel processing?")});
    QCOMPARE(boxes.Boxes.front().Buttons, TMsgButtons::YesNo);
    QTRY_VERIFY(fx.Idle());

    const QStringList statuses = fx.Statuses();
    QCOMPARE(statuses.mid(0, 2), (QStringList{s_Exists, s_Missing}));
    QCOMPARE(statuses.mid(2), QStringList(3, s_StatusTerminated));
    for (int i = 2; i < 5; ++i)
        QCOMPARE(fx.Page->Files()[i].TextColor, CL_Cancelled);
    // Only the files at index 0 and 1 reached a worker.
    QCOMPARE(fx.Page->WorkersStarted, 2);
    QCOMPARE(fx.Page->StartButton()->text(), QStringLiteral("Test"));

    // The next run is not cancelled by the last one's answer.
    boxes.Answer = nullptr;
    fx.Page->DelaySeconds = 0;
    fx.Page->StartButton()->click();
    QTRY_COMPARE(fx.Form->TaskRunning(), trTestEncodedAudio);
    QTRY_VERIFY(fx.Idle());
    QVERIFY(!fx.Statuses().contains(s_StatusTerminated));
}

void TstTaskProtocol::answeringNoGoesOn()
{
    TFixture fx;
    fx.AddFiles(4);
    fx.Page->DelaySeconds = 0.2;
    TMessageBoxRecorder boxes;
    boxes.Answer = [](const TMessageBoxRequest &) { return TMsgResult::No; };
    fx.Page->StartButton()->click();
    // As in the cancel test, the question comes up during the second file, but here the run must
    // go on through all four.
    QTRY_VERIFY(fx.Page->Files().Tag == 1 && fx.Form->ProcessingFile());
    fx.Page->StartButton()->click();
    QCOMPARE(boxes.Texts.size(), 1);
    QTRY_VERIFY(fx.Idle());
    QCOMPARE(fx.Statuses(), (QStringList{s_Exists, s_Missing, s_Exists, s_Missing}));
}

void TstTaskProtocol::yesAfterTheLastFileCancelsNothing()
{
    TFixture fx;
    fx.AddFiles(3);
    fx.Page->DelaySeconds = 0.3;
    TMessageBoxRecorder boxes;
    bool endedWhileAsking = false;
    // The user answers only after the last file has finished.
    boxes.Answer = [&fx, &endedWhileAsking](const TMessageBoxRequest &) {
        // Runs the event loop inside the answer, so the run goes on while the question is open.
        // The result is ignored here because the count is compared after the click.
        [[maybe_unused]] const bool done =
            QTest::qWaitFor([&fx] { return fx.Page->Classified.size() == 3; }, 10000);
        // Gives the run time to end by itself after the last file. If it did so without waiting
        // for the answer, endedWhileAsking would become true.
        QTest::qWait(50);
        endedWhileAsking = fx.Idle();
        return TMsgResult::Yes;
    };
    fx.Page->StartButton()->click();
    // Index 2 is the last of three files, so no file is left for the Yes to cancel.
    QTRY_VERIFY(fx.Page->Files().Tag == 2 && fx.Form->ProcessingFile());
    fx.Page->StartButton()->click();
    QCOMPARE(fx.Page->Classified.size(), 3);
    // The task must stay marked as running until the question is answered, even with all files
    // done.
    QVERIFY(!endedWhileAsking);
    QTRY_VERIFY(fx.Idle());
    QCOMPARE(fx.Statuses(), (QStringList{s_Exists, s_Missing, s_Exists}));
}

void TstTaskProtocol::missingToolsStopBeforeTheStart()
{
    TFixture fx;
    fx.AddFiles(2);
    fx.Page->ToolsAvailable = false;
    TMessageBoxRecorder boxes;
    fx.Page->StartButton()->click();
    QCOMPARE(boxes.Texts,
             QStringList{QStringLiteral(
                 "A required third party binary is missing.\r\rProcessing will be terminated.")});
    // Leaves time for a run started by mistake to show itself before the state is checked.
    QTest::qWait(50);
    QVERIFY(fx.Idle());
    QCOMPARE(fx.Page->WorkersStarted, 0);
    QCOMPARE(fx.Statuses(), QStringList(2, s_StatusQueued));
}

void TstTaskProtocol::progressDotsFollowTheCurrentFile()
{
    // The strip page shows dots behind the current file while its worker says so.
    TFixture fx(trStripHeader);
    fx.AddFiles(2);
    // Long enough for at least one dot to appear while the first worker is still running.
    fx.Page->DelaySeconds = 1.3;
    fx.Page->ProgressMessage = WM_PROGRESSSTRIPHEADERTHREAD;
    TMessageBoxRecorder boxes;
    fx.Page->StartButton()->click();
    // Waits for the queued text with exactly one dot behind it.
    QTRY_VERIFY_WITH_TIMEOUT(fx.Page->Files()[0].StatusMessage == s_StatusQueued + u'.', 3000);
    QCOMPARE(fx.Page->Files()[1].StatusMessage, s_StatusQueued);
    QTRY_VERIFY_WITH_TIMEOUT(fx.Idle(), 10000);
    // The final results replace the text and its dots.
    QCOMPARE(fx.Statuses(), (QStringList{s_Exists, s_Missing}));
    QVERIFY(boxes.Texts.isEmpty());
}

QTEST_MAIN(TstTaskProtocol)
#include "tst_taskprotocol.moc"
