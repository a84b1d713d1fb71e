// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "GuiTestSupport.h"

#include "uMain.h"
#include "uPageCheckForLossyArtifacts.h"
#include "uStatusBarTasks.h"

#include <QItemSelectionModel>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

namespace {

// Drives the lossy-artifact page of the real main window and checks its verdicts, counters, views
// and report, then a cancelled run. The audio in FData is prepared once and shared by both tests.
// Each test builds its own TFixture, which opens the window on this page, and hands it paths
// through AppendFiles. Run clicks the start button and waits until no task is running, so Status,
// Color and Panel are read after it for final results. The cancel test clicks the button itself,
// because it has to act while the detector is at work.
struct TFixture {
    TFixture()
    {
        Form = std::make_unique<TfrmSonoQ3>(QStringList{u"sonoq"_s}, Config.path() + u'/', Config.path());
        Form->PageCommand(trCheckForLossyArtifacts)->trigger();
        Form->ShowWindow();
        Page = static_cast<TPageCheckForLossyArtifacts *>(Form->Page(trCheckForLossyArtifacts));
    }
    // Gives -1 for a path that is not in the list. Status and Color use the result as an index
    // unchecked, so ask them only for paths that were appended.
    int Index(const QString &APath) const
    {
        int index = -1;
        return Page->Files().Find(APath, index) ? index : -1;
    }
    QString Status(const QString &APath) const { return Page->Files()[Index(APath)].StatusMessage; }
    TColor Color(const QString &APath) const { return Page->Files()[Index(APath)].TextColor; }
    void Run()
    {
        RunTaskAndWait(
            Page->Files(), [this] { Page->StartButton()->click(); },
            [this] { return Form->TaskRunning() == trNone; });
    }
    QString Panel(int AIndex) const { return Form->StatusBar()->PanelText(AIndex); }

    // Declared before Form because members are destroyed in reverse order: the window goes first,
    // then the folder it was given.
    QTemporaryDir Config;
    std::unique_ptr<TfrmSonoQ3> Form;
    TPageCheckForLossyArtifacts *Page = nullptr;
};

} // namespace

class TstPageLossy : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void verdictsCountersViewsAndReport();
    void cancelDuringALongFile();

private:
    QTemporaryDir FData;
    QString Path(const char *AName) const { return FData.filePath(QString::fromLatin1(AName)); }
};

void TstPageLossy::initTestCase()
{
    QVERIFY(QFile::copy(Fixture(u"cd.wav"_s), Path("genuine.wav")));
    QVERIFY(QFile::copy(Fixture(u"mp3-decoded.wav"_s), Path("mp3-decoded.wav")));
    // The content does not match the .wav extension, which leads to the signature error expected
    // below.
    QVERIFY(QFile::copy(Fixture(u"flac-named.wav"_s), Path("not-a-wave.wav")));
    // Made from genuine.wav, as is the FLAC file, so both commands must come after the first copy.
    QVERIFY(RunProgram(u"sox"_s, {Path("genuine.wav"), u"-b"_s, u"8"_s, Path("8-bit.wav")}));
    QVERIFY(RunProgram(u"flac"_s, {u"-s"_s, Path("genuine.wav"), u"-o"_s, Path("genuine.flac")}));
}

void TstPageLossy::verdictsCountersViewsAndReport()
{
    TFixture fx;
    // The report repeats this value and marks it as the default.
    QCOMPARE(fx.Page->DetectMode()->value(), 8);
    fx.Page->AppendFiles({Path("genuine.wav"), Path("mp3-decoded.wav"), Path("not-a-wave.wav"),
                          Path("8-bit.wav"), Path("genuine.flac")});
    fx.Run();
    // Only the start is compared, because the probability that follows is not fixed here. On
    // failure the full status is printed.
    QVERIFY2(fx.Status(Path("genuine.wav")).startsWith(u"looks like lossless sourced with probability "_s),
             qPrintable(fx.Status(Path("genuine.wav"))));
    QCOMPARE(fx.Color(Path("genuine.wav")), CL_Lossless);
    QVERIFY2(fx.Status(Path("mp3-decoded.wav")).startsWith(u"looks like lossy sourced with probability "_s),
             qPrintable(fx.Status(Path("mp3-decoded.wav"))));
    QCOMPARE(fx.Color(Path("mp3-decoded.wav")), CL_Lossy);
    QCOMPARE(fx.Status(Path("not-a-wave.wav")),
             u"file is not a WAVE file (file signature does not match filename extension)"_s);
    QCOMPARE(fx.Color(Path("not-a-wave.wav")), CL_ErrorBlue);
    QCOMPARE(fx.Status(Path("8-bit.wav")),
             u"file format is not supported by subcomponent, or file is corrupt"_s);
    QCOMPARE(fx.Color(Path("8-bit.wav")), CL_ErrorBlue);
    // A FLAC file is checked as it is, without a WAVE copy.
    QCOMPARE(fx.Status(Path("genuine.flac")), fx.Status(Path("genuine.wav")));
    QCOMPARE(fx.Color(Path("genuine.flac")), CL_Lossless);
    // The counters must add up: 2 lossless (the WAVE and its FLAC twin) + 1 lossy + 0
    // unclassifiable + 2 errors = 5 processed.
    QCOMPARE(fx.Panel(0), u" Total:  5"_s);
    QCOMPARE(fx.Panel(1), u" Processed:  5"_s);
    QCOMPARE(fx.Panel(2), u" Lossless:  2"_s);
    QCOMPARE(fx.Panel(3), u" Lossy:  1"_s);
    QCOMPARE(fx.Panel(4), u" Unclassifiable:  0"_s);
    QCOMPARE(fx.Panel(5), u" Errors:  2"_s);
    QVERIFY(fx.Page->SaveButton()->isEnabled());

    // The report: the shipped detector's banner, the mode, the files by name, the counters.
    const QStringList report = fx.Page->ReportLines();
    // value(0) gives an empty string for an empty report, so the check fails with a message
    // instead of stopping on a bad index.
    QVERIFY2(report.value(0).startsWith(u"lossycheck: lossy-artifact detector of Sonoquill, version "_s),
             qPrintable(report.join(u'\n')));
    QCOMPARE(report.value(4), u"Detect mode (0..40 with 0 = most accurate):  8 (default)"_s);
    QVERIFY(report.contains(u"genuine.wav:  "_s + fx.Status(Path("genuine.wav"))));
    QCOMPARE(report.mid(report.size() - 6),
             (QStringList{u"Total: 5"_s, u"Processed: 5"_s, u"Lossless: 2"_s, u"Lossy: 1"_s,
                          u"Unclassifiable: 0"_s, u"Errors: 2"_s}));
    // With all files in one folder, the report is named after that folder.
    QCOMPARE(fx.Page->ProposedReportName(), QFileInfo(FData.path()).fileName() + u".auCDtect.txt"_s);

    // Removing the lossy file takes it out of its counters and its view.
    fx.Page->ListView()->selectionModel()->select(
        fx.Page->ListView()->model()->index(fx.Index(Path("mp3-decoded.wav")), 0),
        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    fx.Page->RemoveSelectedFiles();
    // Processed falls from 5 to 4 and Lossy from 1 to 0, which leaves view 3, the lossy files,
    // without rows.
    QCOMPARE(fx.Panel(1), u" Processed:  4"_s);
    QCOMPARE(fx.Panel(3), u" Lossy:  0"_s);
    fx.Page->ToggleView(3);
    QCOMPARE(fx.Page->ListView()->model()->rowCount(), 0);
    QVERIFY(!fx.Page->SaveButton()->isVisible());
    fx.Page->ToggleView(0);

    // Files added after the run are queued; the verdicts stay.
    QTemporaryDir live;
    const QString other = QDir(live.path()).filePath(u"Live 1999/track.wav"_s);
    QVERIFY(QDir().mkpath(QFileInfo(other).absolutePath()));
    QVERIFY(QFile::copy(Path("genuine.wav"), other));
    fx.Page->AppendFiles({other});
    // The new file is a copy of genuine.wav, yet Lossless stays at 2 until it has been checked
    // itself.
    QCOMPARE(fx.Status(other), s_StatusQueued);
    QCOMPARE(fx.Color(Path("genuine.wav")), CL_Lossless);
    QCOMPARE(fx.Panel(2), u" Lossless:  2"_s);
    // The files now come from two folders, so no single folder name fits and the fixed name is
    // used.
    QCOMPARE(fx.Page->ProposedReportName(), u"SNQ.auCDtect.txt"_s);

    TFixture single;
    single.Page->AppendFiles({other});
    QCOMPARE(single.Page->ProposedReportName(), u"Live 1999.auCDtect.txt"_s);
}

void TstPageLossy::cancelDuringALongFile()
{
    QTemporaryDir dir;
    const QString longer = dir.filePath(u"long.wav"_s);
    // Five minutes of stereo noise keep the detector busy long enough to be caught. With -R, sox
    // makes the same noise in each run.
    QVERIFY(RunProgram(u"sox"_s, {u"-R"_s, u"-n"_s, u"-r"_s, u"44100"_s, u"-c"_s, u"2"_s, u"-b"_s, u"16"_s,
                                  longer, u"synth"_s, u"300"_s, u"pinknoise"_s}));
    // This name also sorts behind long.wav, so the file comes second whether the list is sorted or
    // keeps the order given.
    const QString after = dir.filePath(u"zz-after.wav"_s);
    QVERIFY(QFile::copy(Path("genuine.wav"), after));
    TFixture fx;
    fx.Page->AppendFiles({longer, after});
    TMessageBoxRecorder boxes;
    boxes.Answer = [](const TMessageBoxRequest &) { return TMsgResult::Yes; };
    // Set up before the start click so that the detector cannot slip past. It matches on the
    // program name and on the third argument, the file; the size test comes first because it
    // guards both indexes.
    TProcessHolder detector([&longer](const QList<QByteArray> &AArgv) {
        return AArgv.size() >= 3 && AArgv[0].endsWith("/auCDtect") && QFile::decodeName(AArgv[2]) == longer;
    });
    fx.Page->StartButton()->click();
    // The second condition ends the wait early if the verdict came before the hold. The test is
    // then skipped, as there is nothing left to cancel.
    QTRY_VERIFY_WITH_TIMEOUT(detector.Done() || fx.Status(longer).startsWith(u"looks like"_s), 60000);
    if (!detector.Done())
        QSKIP("the detector ended before the test could hold it");
    // During a run the same button cancels, and the recorder answers Yes to any question.
    fx.Page->StartButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(fx.Form->TaskRunning() == trNone, 10000);
    QCOMPARE(fx.Status(longer), s_StatusTerminated);
    QCOMPARE(fx.Color(longer), CL_Cancelled);
    // The second file was never begun but gets the same status as the interrupted one, and neither
    // counts as processed.
    QCOMPARE(fx.Status(after), s_StatusTerminated);
    QCOMPARE(fx.Panel(1), u" Processed:  0"_s);
}

QTEST_MAIN(TstPageLossy)
#include "tst_pagelossy.moc"
