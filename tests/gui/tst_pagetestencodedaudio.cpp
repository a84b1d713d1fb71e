// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "TestSupport.h"

#include "app/uPreferences.h"

#include "uListPage.h"
#include "uMain.h"
#include "uStatusBarTasks.h"

#include <QAction>
#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

#include <algorithm>

namespace {

// A window opened on the page that tests encoded audio, with its own configuration folder. Rows
// are read by index, so a caller that knows only the path goes through IndexOf() first.
struct TFixture {
    TFixture()
    {
        // The window looks for its tool folder beside the running program;
        // the test program is not beside it, so the built one is used.
        Form = std::make_unique<TfrmSonoQ3>(QStringList{QStringLiteral("sonoq")}, Config.path() + u'/',
                                            Config.path());
        Form->PageCommand(trTestEncodedAudio)->trigger();
        Form->ShowWindow();
        Page = static_cast<TListPage *>(Form->Page(trTestEncodedAudio));
    }
    // The index is not checked here, so it must belong to a listed file; the -1 that IndexOf()
    // gives for an unknown path must not be passed on.
    QString Status(int AIndex) const { return Page->Files()[AIndex].StatusMessage; }
    TColor Color(int AIndex) const { return Page->Files()[AIndex].TextColor; }
    int IndexOf(const QString &APath) const
    {
        int index = -1;
        return Page->Files().Find(APath, index) ? index : -1;
    }
    void Run()
    {
        Page->StartButton()->click();
        // Waits for the task to start before waiting for its end. Otherwise the idle state from
        // before the start could satisfy the second wait at once.
        QTRY_COMPARE(Form->TaskRunning(), trTestEncodedAudio);
        QTRY_VERIFY_WITH_TIMEOUT(Form->TaskRunning() == trNone, 120000);
    }

    // Comes before Form so that the window is destroyed first and the folder it was given is
    // removed afterwards.
    QTemporaryDir Config;
    std::unique_ptr<TfrmSonoQ3> Form;
    TListPage *Page = nullptr;
};

} // namespace

// Checks the verdict, the row colour and the totals for good and damaged files, and then a cancel
// in the middle of a list.
class TstPageTestEncodedAudio : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void verdicts();
    void cancelDuringTheThirdOfTenFiles();
};

void TstPageTestEncodedAudio::initTestCase()
{
    // Without the fixtures every verdict would be wrong for the same reason, so the run stops here
    // with one clear message.
    if (!QFileInfo::exists(Fixture(QStringLiteral("good.flac"))))
        QFAIL("the audio fixtures are missing (SONOQ_FIXTURES)");
    // The tool folder is looked for beside the program.
    QVERIFY(QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/3rdParty/flac")).exists());
}

void TstPageTestEncodedAudio::verdicts()
{
    struct TCase {
        const char *File;
        const char *Status;
        TColor Color;
    };
    // Four rows pass, eight fail and two are errors. Failed covers what was found wrong with the
    // audio, fingerprint or signature, even where the file decodes; an error means the test could
    // not be made, for lack of the file or of a helper program. New rows change the totals at the
    // end.
    const TCase cases[] = {
        {"good.flac", "tested ok (file is decodable without error)", CL_Passed},
        {"flipped.flac", "file is truncated or corrupt (error decoding data)", CL_Failed},
        {"nomd5.flac",
         "file is decodable without error, but flac fingerprint cannot be checked since it was unset in the "
         "file header",
         CL_Failed},
        {"badmd5.flac", "file is decodable without error, but flac fingerprint does not match", CL_Failed},
        {"wav-named.flac", "file is not a FLAC file (file signature does not match filename extension)",
         CL_Failed},
        {"missing.flac", "file cannot be found", CL_Error},
        {"lossless.wv", "tested ok (file is decodable without error)", CL_Passed},
        {"hybrid.wv", "tested ok (file is decodable without error)", CL_Passed},
        {"hybrid-nowvc.wv", "audio data is not lossless encoded", CL_Failed},
        {"truncated.wv", "file is corrupt or truncated (file is missing 44100 samples)", CL_Failed},
        {"fake.mkw", "task could not be performed (required third party helper program 'mkwcon' is missing)",
         CL_Error},
        // Shorten and Monkey's Audio through our own decoders.
        {"good.shn", "tested ok (file is decodable without error)", CL_Passed},
        {"truncated.shn", "file is truncated or corrupt (error while transferring data)", CL_Failed},
        {"fake.ape", "file is truncated and/or corrupt (failed to read data from file)", CL_Failed},
    };
    TFixture fx;
    QStringList paths;
    for (const TCase &c : cases)
        paths << Fixture(QString::fromLatin1(c.File));
    fx.Page->AppendFiles(paths);

    // Progress shows in the row while a long file is tested.
    TFixture progress;
    progress.Page->AppendFiles({Fixture(QStringLiteral("long.flac"))});
    // Every status the row shows, however quickly the decoder gets through it.
    QStringList shown;
    // Connected before the start so that no change of the row is missed. Polling the status could
    // pass over a short-lived text, while each change signal adds one entry to the list.
    QObject::connect(progress.Page->ListView()->model(), &QAbstractItemModel::dataChanged, progress.Page,
                     [&] { shown << progress.Status(0); });
    progress.Page->StartButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(progress.Status(0),
                              QStringLiteral("tested ok (file is decodable without error)"), 60000);
    // The row may show its verdict before the task has ended, so the end is awaited separately
    // before the next window starts its run.
    QTRY_VERIFY_WITH_TIMEOUT(progress.Form->TaskRunning() == trNone, 60000);
    // One text beginning with "testing... " is enough; on failure the message lists all the texts
    // that were seen.
    QVERIFY2(
        std::any_of(shown.cbegin(), shown.cend(),
                    [](const QString &AStatus) { return AStatus.startsWith(QStringLiteral("testing... ")); }),
        qPrintable(shown.join(u'|')));

    fx.Run();
    for (const TCase &c : cases) {
        // Rows are looked up by path, so the check does not depend on the list keeping the order
        // of the table.
        const int index = fx.IndexOf(Fixture(QString::fromLatin1(c.File)));
        QVERIFY2(index >= 0, c.File);
        QCOMPARE(fx.Status(index), QString::fromUtf8(c.Status));
        QCOMPARE(fx.Color(index), c.Color);
    }
    TStatusBarTasks *statusBar = fx.Form->StatusBar();
    // The totals match the table: 4 passed + 8 failed + 2 errors = 14 processed.
    QCOMPARE(statusBar->PanelText(1), QStringLiteral(" Processed:  14"));
    QCOMPARE(statusBar->PanelText(2), QStringLiteral(" Passed:  4"));
    QCOMPARE(statusBar->PanelText(3), QStringLiteral(" Failed:  8"));
    QCOMPARE(statusBar->PanelText(4), QStringLiteral(" Errors:  2"));
}

void TstPageTestEncodedAudio::cancelDuringTheThirdOfTenFiles()
{
    // Ten names for one ten-minute file, long enough to be caught while it is tested.
    QTemporaryDir data;
    const QString wav = data.filePath(QStringLiteral("long.wav"));
    const QString flac = data.filePath(QStringLiteral("ten-minutes.flac"));
    // QProcess::execute() waits for the program and returns its exit code, so 0 means the file was
    // written in full.
    QCOMPARE(QProcess::execute(QStringLiteral("sox"),
                               {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                                QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"),
                                QStringLiteral("16"), wav, QStringLiteral("synth"), QStringLiteral("600"),
                                QStringLiteral("pinknoise")}),
             0);
    // The fastest compression level keeps the preparation of ten minutes of audio short.
    QCOMPARE(QProcess::execute(QStringLiteral("flac"),
                               {QStringLiteral("-0"), QStringLiteral("-s"), QStringLiteral("-o"), flac, wav}),
             0);
    QFile::remove(wav);
    QStringList paths;
    for (int i = 1; i <= 10; ++i) {
        // Numbers are padded to two digits, giving 01.flac to 10.flac. Sorting by name then
        // matches the counting order, and row 2 is 03.flac.
        const QString path = data.filePath(QStringLiteral("%1.flac").arg(i, 2, 10, QLatin1Char('0')));
        // Links stand in for copies, so ten list entries cost the space of one encoded file.
        QVERIFY(QFile::link(flac, path));
        paths << path;
    }
    TFixture fx;
    // One file at a time: the cancel falls between two files.
    WritePreferences(*fx.Form->ConfigData(), {1, true, true});
    fx.Page->AppendFiles(paths);
    // Created before the start, with Yes as the answer to any question the cancel raises.
    TMessageBoxRecorder boxes;
    boxes.Answer = [](const TMessageBoxRequest &) { return TMsgResult::Yes; };
    fx.Page->StartButton()->click();
    // Row 2 is the third file. Its status is awaited as well as the tag, so that the cancel comes
    // while this file is being tested and after the first two have their verdicts.
    QTRY_VERIFY_WITH_TIMEOUT(fx.Page->Files().Tag == 2 && fx.Status(2).startsWith(QStringLiteral("testing")),
                             120000);
    // The second click on the same button cancels the task, which then has ten seconds to wind
    // down.
    fx.Page->StartButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(fx.Form->TaskRunning() == trNone, 10000);
    QCOMPARE(fx.Status(0), QStringLiteral("tested ok (file is decodable without error)"));
    QCOMPARE(fx.Status(1), QStringLiteral("tested ok (file is decodable without error)"));
    // Rows 2 to 9 all end as terminated: the file that was being tested and the seven that were
    // still waiting.
    for (int i = 2; i < 10; ++i) {
        QCOMPARE(fx.Status(i), s_StatusTerminated);
        QCOMPARE(fx.Color(i), CL_Cancelled);
    }
    // Only the two finished files count as processed; the interrupted one is left out of the
    // totals.
    QCOMPARE(fx.Form->StatusBar()->PanelText(1), QStringLiteral(" Processed:  2"));
    QCOMPARE(fx.Form->StatusBar()->PanelText(2), QStringLiteral(" Passed:  2"));
}

QTEST_MAIN(TstPageTestEncodedAudio)
#include "tst_pagetestencodedaudio.moc"
