// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "GuiTestSupport.h"

#include "app/uMemIniFiles.h"
#include "checksum/uChecksumFile.h"
#include "files/uAddOptions.h"
#include "misc/uPostedMessage.h"
#include "tools/uToolRunner.h"
#include "uAddOptions.h"
#include "uMain.h"
#include "uPageChecksums.h"
#include "uStatusBarTasks.h"

#include <QCheckBox>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

namespace {

// A program's standard output, run in AFolder; empty when it failed.
QByteArray Output(const QString &AProgram, const QStringList &AArguments, const QString &AFolder)
{
    // A program that does not start, runs longer than two minutes, crashes or returns a code other
    // than 0 gives an empty array. Callers use this to test a checking tool's verdict with
    // isEmpty().
    QProcess process;
    process.setWorkingDirectory(AFolder);
    process.start(AProgram, AArguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

bool MakeFlac(const QString &APath, const QString &AFrequency)
{
    // The temporary WAV sits beside the target, as in "01 Intro.flac.wav". It is removed whether
    // or not encoding worked, so the show folder does not gain an extra file that the tests would
    // have to account for.
    const QString wave = APath + u".wav"_s;
    // Half a second of 16-bit stereo at 44100 Hz is 22050 frames, or 88200 bytes of audio. The
    // frequency differs from caller to caller, which gives the tracks different sums. The encoder
    // is not started when sox fails.
    const bool made = RunProgram(u"sox"_s, {u"-n"_s, u"-r"_s, u"44100"_s, u"-c"_s, u"2"_s, u"-b"_s, u"16"_s,
                                            wave, u"synth"_s, u"0.5"_s, u"sine"_s, AFrequency}) &&
                      RunProgram(u"flac"_s, {u"-s"_s, u"-f"_s, wave, u"-o"_s, APath});
    QFile::remove(wave);
    return made;
}

// Holds a main form with a configuration folder of its own, opened on one of the two checksum
// pages. A test fills the list with Add, starts the task with Run, and then reads rows, panels and
// log through the other helpers.
struct TFixture {
    explicit TFixture(int APage)
    {
        Form = std::make_unique<TfrmSonoQ3>(QStringList{u"sonoq"_s}, Config.path() + u'/', Config.path());
        Form->PageCommand(APage)->trigger();
        Form->ShowWindow();
        // The cast is unchecked, so APage has to be the index of a page derived from
        // TChecksumListPage.
        Page = static_cast<TChecksumListPage *>(Form->Page(APage));
    }
    // Through the add pipeline, as the add dialogs hand them over.
    void Add(const QStringList &AFiles, const QStringList &AFolders)
    {
        Form->AddFilesPipeline().Stage(AFiles, AFolders);
        PostMessage(Form.get(), WM_GETADDOPTIONS, AFolders.isEmpty() ? wiwaOpenDialog : wiwaBrowseDialog, 1);
        // The posted message is handled while this waits. On a timeout the macro records the
        // failure and returns from Add, not from the test function that called it.
        QTRY_VERIFY(Form->AddFilesPipeline().StagedNothing() && Form->TaskRunning() == trNone);
    }
    QStringList Listed() const
    {
        QStringList paths;
        for (int i = 0; i < Page->Files().Count(); ++i)
            paths << Page->Files().Item(i).PathFileName;
        return paths;
    }
    TColor Color(const QString &APath) const
    {
        // A path that is not listed reads as CL_Queued, so comparing it with a result colour fails
        // instead of reaching a row that does not exist.
        int index = -1;
        return Page->Files().Find(APath, index) ? Page->Files().Item(index).TextColor : CL_Queued;
    }
    void Run()
    {
        // The task works through the event loop, so the click returns before the files are done.
        // The second function tells the helper when the form is idle again.
        RunTaskAndWait(
            Page->Files(), [this] { Page->StartButton()->click(); },
            [this] { return Form->TaskRunning() == trNone; });
    }
    QString Panel(int AIndex) const { return Form->StatusBar()->PanelText(AIndex); }
    // The log line that reads AText, and the colour of its second part.
    bool LogHas(const QString &AText, TColor AColor = CL_SystemWindowText) const
    {
        const TProcessLog &log = Page->Log();
        for (int i = 0; i < log.LineCount(); ++i) {
            // CL_SystemWindowText, the default argument, stands for "any colour". For other
            // colours the line needs a second part, which is why the size is tested before [1].
            // The first line with this text decides; a later equal line is not looked at.
            if (log.LineText(i) == AText)
                return AColor == CL_SystemWindowText ||
                       (log.Line(i).size() > 1 && log.Line(i)[1].Color == AColor);
        }
        return false;
    }
    QString LogText() const { return Page->Log().PlainLines().join(u'\n'); }

    // Declared before Form so that it is destroyed after it: the configuration folder stays on
    // disk for as long as the form lives.
    QTemporaryDir Config;
    std::unique_ptr<TfrmSonoQ3> Form;
    // Points to a page of Form and is not owned here.
    TChecksumListPage *Page = nullptr;
};

} // namespace

// Tests the verify and create pages against the files that md5sum, sha256sum and metaflac write
// and accept. initTestCase builds one show folder, and the tests that damage or extend it work on
// copies. Qt Test runs the slots in the order of their declaration, which pagesFit depends on
// because it writes into the shared folder itself.
class TstPageChecksums : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void verifyMd5sumAndMetaflacFiles();
    void cancelDuringALongVerify();
    void createThenVerify();
    void pagesFit();

private:
    QTemporaryDir FData;
    QString FShow; // three FLAC files, one of them in a subfolder, and a text file
};

void TstPageChecksums::initTestCase()
{
    UseTemporaryHome(FData.path());
    FShow = FData.filePath(u"Live 1999"_s);
    QVERIFY(QDir().mkpath(FShow + u"/CD2"_s));
    QVERIFY(MakeFlac(FShow + u"/01 Intro.flac"_s, u"440"_s));
    QVERIFY(MakeFlac(FShow + u"/02 Song.flac"_s, u"660"_s));
    QVERIFY(MakeFlac(FShow + u"/CD2/03 Encore.flac"_s, u"880"_s));
    QVERIFY(WriteAll(FShow + u"/info.txt"_s, "Live 1999\r\nsoundboard\r\n"));
}

void TstPageChecksums::verifyMd5sumAndMetaflacFiles()
{
    QTemporaryDir dir;
    const QString show = dir.filePath(u"show"_s);
    // The target does not exist yet, so cp makes it the copy itself. Into an existing folder it
    // would put "Live 1999" one level deeper.
    QVERIFY(RunProgram(u"cp"_s, {u"-r"_s, FShow, show}));
    const QStringList flacs{u"01 Intro.flac"_s, u"02 Song.flac"_s, u"CD2/03 Encore.flac"_s};
    // The tool runs inside the show folder, so the list holds relative names. Sums are taken here,
    // before any file is changed.
    const QByteArray md5 = Output(u"md5sum"_s, QStringList(flacs) << u"info.txt"_s, show);
    const QByteArray ffp = Output(u"metaflac"_s, QStringList{u"--show-md5sum"_s} + flacs, show);
    // Checks the input before the page is tested: 3 FLAC files and info.txt give 4 MD5 lines, the
    // FLAC files alone 3 fingerprints. metaflac puts the file name in front when it is given
    // several files.
    QVERIFY(md5.count('\n') == 4 && ffp.count('\n') == 3 && ffp.contains("01 Intro.flac:"));
    QVERIFY(WriteAll(show + u"/show.md5"_s, md5));
    QVERIFY(WriteAll(show + u"/show.ffp"_s, ffp));
    // A flipped byte in the audio, which the header's fingerprint does not see;
    // a listed file gone and one that is not listed.
    QByteArray song = ReadAll(show + u"/02 Song.flac"_s);
    // Flips one bit close to the end of the file and leaves the size as it is. The MD5 of the file
    // changes, while the fingerprint stored in the header at the start stays the same, so show.md5
    // fails and show.ffp passes.
    song[song.size() - 100] = static_cast<char>(song[song.size() - 100] ^ 0x01);
    QVERIFY(WriteAll(show + u"/02 Song.flac"_s, song));
    QVERIFY(QFile::remove(show + u"/info.txt"_s));
    QVERIFY(WriteAll(show + u"/extra.txt"_s, "not listed"));
    // A folder whose only listed file is gone.
    const QString other = dir.filePath(u"other"_s);
    QVERIFY(QDir().mkpath(other));
    QVERIFY(WriteAll(other + u"/other.md5"_s, "d41d8cd98f00b204e9800998ecf8427e  gone.wav\n"));

    TFixture fx(trVerifyChecksums);
    // The folder search takes the checksum files only.
    fx.Add({}, {show + u'/', other + u'/'});
    // The list comes out sorted by path, not in the order the folders were handed over. The log
    // follows this order, which is what the comparison of line positions further down relies on.
    QCOMPARE(fx.Listed(),
             (QStringList{other + u"/other.md5"_s, show + u"/show.ffp"_s, show + u"/show.md5"_s}));
    fx.Run();

    // show.md5 has both a mismatch and a missing file. The mismatch decides the colour, and the
    // list is counted once, as failed. The one under "Missing" is therefore other.md5.
    QCOMPARE(fx.Color(show + u"/show.md5"_s), CL_Failed);
    QCOMPARE(fx.Color(show + u"/show.ffp"_s), CL_Passed);
    QCOMPARE(fx.Color(other + u"/other.md5"_s), CL_Missing);
    QCOMPARE(fx.Panel(1), u" Processed:  3"_s);
    QCOMPARE(fx.Panel(2), u" Passed:  1"_s);
    QCOMPARE(fx.Panel(3), u" Failed:  1"_s);
    QCOMPARE(fx.Panel(4), u" Missing:  1"_s);
    QCOMPARE(fx.Panel(5), u" Errors:  0"_s);
    const QString log = fx.LogText();
    QVERIFY2(fx.LogHas(u"Checksum file "_s + show + u"/show.md5"_s), qPrintable(log));
    QVERIFY2(fx.LogHas(u"  01 Intro.flac: checksum matches."_s, CL_Passed), qPrintable(log));
    QVERIFY2(fx.LogHas(u"  02 Song.flac: checksum does not match."_s, CL_Failed), qPrintable(log));
    QVERIFY2(fx.LogHas(u"  CD2/03 Encore.flac: checksum matches."_s, CL_Passed), qPrintable(log));
    QVERIFY2(fx.LogHas(u"  info.txt: file is missing."_s, CL_Missing), qPrintable(log));
    QVERIFY2(fx.LogHas(u"  extra.txt: file is not listed in the checksum file."_s), qPrintable(log));
    QVERIFY2(fx.LogHas(u"  gone.wav: file is missing."_s, CL_Missing), qPrintable(log));
    // The results of one checksum file stay under its own line.
    const QStringList lines = fx.Page->Log().PlainLines();
    const qsizetype md5Line = lines.indexOf(u"Checksum file "_s + show + u"/show.md5"_s);
    const qsizetype ffpLine = lines.indexOf(u"Checksum file "_s + show + u"/show.ffp"_s);
    // show.ffp is worked on before show.md5, so a result that belongs to show.md5 has to stand
    // below the second heading.
    QVERIFY(ffpLine < md5Line && lines.indexOf(u"  info.txt: file is missing."_s) > md5Line);

    // Each counter's view shows its files.
    const auto viewRows = [&fx](int APanel) {
        // Clicking a panel switches the page to the files behind that counter, and the model then
        // has just those rows. The page stays in this view after the function returns.
        fx.Page->StatusBarClicked(APanel);
        QStringList rows;
        for (int row = 0; row < fx.Page->ListView()->model()->rowCount(); ++row)
            rows << fx.Page->ListView()->model()->index(row, 0).data().toString();
        return rows;
    };
    QCOMPARE(viewRows(3), QStringList{show + u"/show.md5"_s});
    QCOMPARE(viewRows(4), QStringList{other + u"/other.md5"_s});
    QCOMPARE(viewRows(2), QStringList{show + u"/show.ffp"_s});
    // Verifying cannot be started from a result view. Panel 0 brings the full list back, which the
    // second run needs.
    QVERIFY(!fx.Page->StartButton()->isVisible());
    fx.Page->StatusBarClicked(0);
    QCOMPARE(fx.Page->ListView()->model()->rowCount(), 3);

    // Decoding finds what the header cannot; the choice is kept.
    auto *verify = static_cast<TPageVerifyChecksums *>(fx.Page);
    // Uses the same damaged copy as the first run. show.ffp passed there because the header's
    // fingerprint was compared; with decoding on, the audio itself is read and the same list has
    // to fail.
    verify->DecodeFlac()->setChecked(true);
    fx.Run();
    // Damaged audio is a failed check, in the test page's words.
    QCOMPARE(fx.Color(show + u"/show.ffp"_s), CL_Failed);
    const TProcessLog &decoded = fx.Page->Log();
    const qsizetype songLine = decoded.PlainLines().indexOf(QRegularExpression(
        u"^  02 Song\\.flac: checksum does not match \\(the audio is damaged: file is .+corrupt.*\\)\\.$"_s));
    // indexOf gives -1 when the line is absent, and the test before && keeps that value from being
    // used as a line index.
    QVERIFY2(songLine > 0 && decoded.Line(int(songLine))[1].Color == CL_Failed, qPrintable(fx.LogText()));
    // The fallback of -1 tells a setting that was not stored from one stored as 0.
    QCOMPARE(fx.Form->ConfigData()->ReadInteger(u"VerifyChecksums"_s, u"DecodeFlac"_s, -1), 1);
}

void TstPageChecksums::cancelDuringALongVerify()
{
    QTemporaryDir dir;
    const QString big = dir.filePath(u"big.bin"_s);
    {
        QFile file(big);
        // The file has a size of 16 GiB but takes up next to no disk space. Hashing still has to
        // read through all of it, which leaves time to cancel. The cast to qint64 is needed
        // because 16 << 30 does not fit into an int.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(qint64(16) << 30)); // sparse
    }
    QVERIFY(WriteAll(dir.filePath(u"big.md5"_s), "d41d8cd98f00b204e9800998ecf8427e  big.bin\n"));
    // A second list in the queue shows what becomes of a file whose turn has not come when the
    // user cancels.
    QVERIFY(WriteAll(dir.filePath(u"later.md5"_s), "d41d8cd98f00b204e9800998ecf8427e  big.bin\n"));

    TFixture fx(trVerifyChecksums);
    fx.Add({dir.filePath(u"big.md5"_s), dir.filePath(u"later.md5"_s)}, {});
    TMessageBoxRecorder boxes; // the cancel question is answered with its default, "Yes"
    fx.Page->StartButton()->click();
    TAudioFile &first = fx.Page->Files().Item(0);
    // The row shows how far the hashing is.
    const QRegularExpression progress(u"^verifying\\.\\.\\. [1-9][0-9]?%$"_s);
    // Matches 1% to 99%, so "0%" is not enough: about 172 MB have to be hashed before the test
    // goes on. This makes sure that the cancel falls into the hashing and not before it.
    QTRY_VERIFY_WITH_TIMEOUT(progress.match(first.StatusMessage).hasMatch(), 60000);
    QCOMPARE(fx.Page->StartButton()->text(), u"Cancel"_s);
    // The button that started the run now cancels it.
    fx.Page->StartButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(fx.Form->TaskRunning() == trNone, 60000);
    QCOMPARE(boxes.Texts, QStringList{u"Do you really want to cancel processing?"_s});
    // The file in progress and the one still waiting end with different texts: "cancelled" for the
    // first, "terminated" for the second.
    QCOMPARE(first.StatusMessage, s_StatusCancelled);
    QCOMPARE(first.TextColor, CL_Cancelled);
    QCOMPARE(fx.Page->Files().Item(1).StatusMessage, s_StatusTerminated);
    QVERIFY2(fx.LogHas(u"  Verifying was cancelled."_s), qPrintable(fx.LogText()));
    QCOMPARE(fx.Page->StartButton()->text(), u"Verify"_s);
}

void TstPageChecksums::createThenVerify()
{
    QTemporaryDir dir;
    const QString show = dir.filePath(u"Live 1999"_s);
    QVERIFY(RunProgram(u"cp"_s, {u"-r"_s, FShow, show}));
    QVERIFY(WriteAll(show + u"/old.md5"_s, "left out\n"));
    // The link itself lies inside the show folder while its target does not, which is the case the
    // page has to leave out and report.
    QVERIFY(QFile::link(u"/etc/hostname"_s, show + u"/outside.txt"_s));

    TFixture fx(trCreateChecksums);
    // A dropped folder comes whole, with its subfolder and without checksum files.
    bool subfoldersAlways = false;
    // The function captures itself by reference so that it can queue itself again every 10 ms
    // until the dialog is up. It is armed before the drop because a modal dialog runs its own
    // event loop, in which the timer still fires.
    std::function<void()> answer = [&answer, &subfoldersAlways] {
        auto *dialog = qobject_cast<TfrmAddOptions *>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            QTimer::singleShot(10, answer);
            return;
        }
        // Checked and disabled together mean that the user cannot switch the subfolders off. The
        // value is read before the click on OK, while the dialog is still open.
        subfoldersAlways =
            dialog->chbIncludeSubfolders->isChecked() && !dialog->chbIncludeSubfolders->isEnabled();
        dialog->btnOk->click();
    };
    QTimer::singleShot(0, answer);
    fx.Form->WMDropFiles({show});
    QTRY_VERIFY(fx.Page->Files().Count() > 0);
    QVERIFY(subfoldersAlways);
    // Files of the folder itself come before those of its subfolder, so info.txt has index 2 and
    // stands above the CD2 track.
    QStringList sources{show + u"/01 Intro.flac"_s, show + u"/02 Song.flac"_s, show + u"/info.txt"_s,
                        show + u"/CD2/03 Encore.flac"_s};
    QCOMPARE(fx.Listed(), sources);
    // A link that leads out of the folder is not followed, and the log says so.
    QVERIFY2(
        fx.LogHas(u"  "_s + show + u"/outside.txt: left out (the symbolic link leads outside the folder)."_s,
                  CL_Error),
        qPrintable(fx.LogText()));
    // The user keeps what goes into the files.
    fx.Page->ListView()->selectionModel()->select(fx.Page->ListView()->model()->index(2, 0),
                                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
    fx.Page->RemoveButton()->click();
    // Keeps the expected list in step with the page. From here on it names the three FLAC files,
    // which the run and the counters below refer to.
    sources.removeAt(2);
    QCOMPARE(fx.Listed(), sources);
    auto *create = static_cast<TPageCreateChecksums *>(fx.Page);
    // The defaults are checked before the run because the files expected below, one .md5 and one
    // .ffp, follow from them.
    QVERIFY(create->Kind(ckMd5)->isChecked() && create->Kind(ckFfp)->isChecked());
    QVERIFY(!create->Kind(ckSt5)->isChecked() && !create->Kind(ckSha256)->isChecked() &&
            !create->CrLf()->isChecked());
    fx.Run();

    for (const QString &source : sources)
        QCOMPARE(fx.Color(source), CL_Done);
    // Counts source files, not checksum files: 3 tracks were hashed and 2 lists written.
    QCOMPARE(fx.Panel(2), u" Created:  3"_s);
    QCOMPARE(fx.Panel(3), u" Errors:  0"_s);
    const QString log = fx.LogText();
    QVERIFY2(fx.LogHas(u"Folder: "_s + show), qPrintable(log));
    QVERIFY2(fx.LogHas(u"Checksum files: Live 1999.md5, Live 1999.ffp"_s), qPrintable(log));
    QVERIFY2(fx.LogHas(u"Hashing 3 files... done."_s, CL_Done), qPrintable(log));
    QVERIFY2(fx.LogHas(u"Written: "_s + show + u"/Live 1999.md5"_s, CL_Done), qPrintable(log));
    QVERIFY2(fx.LogHas(u"Written: "_s + show + u"/Live 1999.ffp"_s, CL_Done), qPrintable(log));

    // The peers accept what was written.
    const QByteArray md5 = ReadAll(show + u"/Live 1999.md5"_s);
    // With --strict, md5sum also fails on badly formed lines. A wrong sum or a bad line gives an
    // exit code other than 0, which Output turns into an empty array.
    QVERIFY(!Output(u"md5sum"_s, {u"-c"_s, u"--strict"_s, u"Live 1999.md5"_s}, show).isEmpty());
    QCOMPARE(md5.count('\n'), 3);
    QVERIFY(!md5.contains("info.txt") && !md5.contains("old.md5") && md5.contains("  CD2/03 Encore.flac\n"));
    // Compared byte for byte with metaflac's own output for the same three names, so order,
    // separators and line ends have to agree too.
    QCOMPARE(ReadAll(show + u"/Live 1999.ffp"_s),
             Output(u"metaflac"_s,
                    {u"--show-md5sum"_s, u"01 Intro.flac"_s, u"02 Song.flac"_s, u"CD2/03 Encore.flac"_s},
                    show));

    // "No" keeps the files as they are.
    TMessageBoxRecorder boxes;
    boxes.Answer = [](const TMessageBoxRequest &) { return TMsgResult::No; };
    // The change to CR LF would show in the file if the run wrote it in spite of the "No".
    create->CrLf()->setChecked(true);
    fx.Run();
    // One question covers both existing files. Its default is "No", so confirming without reading
    // does not replace anything.
    QCOMPARE(boxes.Texts.size(), 1);
    QVERIFY2(boxes.Texts[0].startsWith(u"These checksum files already exist in"_s),
             qPrintable(boxes.Texts[0]));
    QCOMPARE(boxes.Boxes[0].Default, TMsgResult::No);
    QCOMPARE(ReadAll(show + u"/Live 1999.md5"_s), md5);
    // "Yes" replaces them; the other kinds come along.
    boxes.Answer = [](const TMessageBoxRequest &) { return TMsgResult::Yes; };
    create->Kind(ckSt5)->setChecked(true);
    create->Kind(ckSha256)->setChecked(true);
    fx.Run();
    QCOMPARE(boxes.Texts.size(), 2);
    // The sources did not change, so the new file has to equal the old one except for its line
    // ends.
    QCOMPARE(ReadAll(show + u"/Live 1999.md5"_s), QByteArray(md5).replace("\n", "\r\n"));
    QCOMPARE(fx.Form->ConfigData()->ReadInteger(u"CreateChecksums"_s, u"CrLf"_s, -1), 1);
    QVERIFY2(fx.LogHas(u"Checksum files: Live 1999.md5, Live 1999.ffp, Live 1999.st5, Live 1999.sha256"_s),
             qPrintable(fx.LogText()));
    QVERIFY(!Output(u"sha256sum"_s, {u"-c"_s, u"Live 1999.sha256"_s}, show).isEmpty());

    // The verify page accepts them all.
    TFixture check(trVerifyChecksums);
    QStringList lists;
    for (const char *ext : {"md5", "ffp", "st5", "sha256"})
        lists << show + u"/Live 1999."_s + QString::fromLatin1(ext);
    check.Add(lists, {});
    check.Run();
    for (const QString &list : lists)
        QVERIFY2(check.Color(list) == CL_Passed, qPrintable(check.LogText()));
}

void TstPageChecksums::pagesFit()
{
    // Last of the tests: the shared folder gets a list of its own.
    const QString sums = FShow + u"/sums.md5"_s;
    // md5sum runs inside the shared folder to get relative names. Both files are intact, which
    // gives the verify page a finished run with results to lay out.
    QVERIFY(WriteAll(sums, Output(u"md5sum"_s, {u"01 Intro.flac"_s, u"info.txt"_s}, FShow)));
    for (const int page : {int(trVerifyChecksums), int(trCreateChecksums)}) {
        TFixture fx(page);
        // The verify page needs a finished run before its results can be saved, while the create
        // page is measured with a filled list and no run.
        if (page == trVerifyChecksums) {
            fx.Add({sums}, {});
            fx.Run();
            QVERIFY(fx.Page->SaveButton()->isEnabled());
        } else {
            fx.Add({}, {FShow + u'/'});
        }
        QVERIFY(fx.Page->Files().Count() > 0);
        // The smallest size the form allows is the hardest case for the layout. The short wait
        // after it lets the pending resize and paint events be handled before the page is
        // measured.
        fx.Form->resize(fx.Form->minimumSize());
        QTest::qWait(50);
        // Faults are collected first and judged after the screenshot, so a failing layout still
        // leaves a picture to look at.
        const QStringList faults = LayoutFaults(fx.Page);
        SaveScreenshot(fx.Form.get(),
                       page == trVerifyChecksums ? u"verify-checksums"_s : u"create-checksums"_s);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }
}

QTEST_MAIN(TstPageChecksums)
#include "tst_pagechecksums.moc"
