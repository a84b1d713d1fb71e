// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "GuiTestSupport.h"

#include "app/uAppPaths.h"
#include "uAddOptions.h"
#include "uMain.h"
#include "uPageCheckForSBEs.h"
#include "uPageFixSBEs.h"
#include "uProcessLog.h"
#include "uStatusBarTasks.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTreeView>
#include <QtEndian>
#include <QtTest>

namespace {

// One sector of CD audio in bytes: 588 stereo samples of 4 bytes.
constexpr int c_Sector = 2352;

QByteArray CanonicalWave(const QByteArray &AData)
{
    QByteArray wave("RIFF");
    // Appends the value in little-endian order, as RIFF wants it, whatever the byte order of the
    // machine.
    auto le32 = [&wave](quint32 AValue) {
        char bytes[4];
        qToLittleEndian(AValue, bytes);
        wave.append(bytes, 4);
    };
    // The RIFF size leaves out its own 8 leading bytes. Of the 44-byte header 36 remain, so 1000
    // bytes of audio give 1036.
    le32(quint32(36 + AData.size()));
    wave.append("WAVEfmt ");
    le32(16);
    wave.append(QByteArray::fromHex("01000200"));
    le32(44100);
    // Bytes per second: 44100 frames of 4 bytes.
    le32(176400);
    wave.append(QByteArray::fromHex("04001000"));
    wave.append("data");
    le32(quint32(AData.size()));
    return wave + AData;
}

QByteArray WaveData(const QString &APath)
{
    const QByteArray bytes = ReadAll(APath);
    // Accepts just the layout that CanonicalWave writes, with the data chunk at offset 36 and the
    // audio from 44. A file with extra chunks before the audio gives an empty array, so the
    // comparisons also check the header layout of the fixed tracks.
    return bytes.size() >= 44 && bytes.mid(36, 4) == "data" ? bytes.mid(44) : QByteArray();
}

void AnswerAddOptions()
{
    QTimer::singleShot(0, [] {
        auto *dialog = qobject_cast<TfrmAddOptions *>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            AnswerAddOptions();
            return;
        }
        // The box is switched off so that a later drop adds to the list instead of replacing it.
        // click() toggles, hence the test first.
        if (dialog->chbClearFileList->isChecked())
            dialog->chbClearFileList->click();
        dialog->btnOk->click();
    });
}

// Sets up one form with both the sector check page and the fix page, since one hands its list to
// the other, and a data folder for generated tracks.
struct TFixture {
    TFixture()
    {
        QFile record(Config.filePath(s_InstallerTaskRecord));
        if (record.open(QIODevice::WriteOnly))
            record.write("dragdrop");
        record.close();
        Form = std::make_unique<TfrmSonoQ3>(QStringList{u"sonoq"_s}, Config.path() + u'/', Config.path());
        Form->ShowWindow();
        Sector = static_cast<TPageCheckForSBEs *>(Form->Page(trCheckForSBEs));
        Fix = static_cast<TPageFixSBEs *>(Form->Page(trFixSBEs));
    }
    // Tracks of these audio sizes in Data, named "NAME.wav".
    QStringList Tracks(const QStringList &ANames, const QList<int> &ASizes)
    {
        QStringList paths;
        for (qsizetype i = 0; i < ANames.size(); ++i) {
            paths << Data.filePath(ANames[i] + u".wav"_s);
            // The position serves as the seed, so tracks of one call get different audio, and a
            // repeated run gets the same. ASizes needs an entry for each name.
            WriteFile(paths.last(), CanonicalWave(RandomBytes(ASizes[i], unsigned(i + 1))));
        }
        return paths;
    }
    QStringList Paths() const
    {
        QStringList paths;
        for (int i = 0; i < Fix->Files().Count(); ++i)
            paths << Fix->Files()[i].PathFileName;
        return paths;
    }
    QString Panel(int AIndex) const { return Form->StatusBar()->PanelText(AIndex); }
    void Run(TListPage *APage, TTaskRunning ATask)
    {
        APage->StartButton()->click();
        // Waits for the task to start before waiting for its end. Without the first step, the idle
        // state from before the start could pass for a finished run.
        QTRY_COMPARE(Form->TaskRunning(), ATask);
        QTRY_VERIFY_WITH_TIMEOUT(Form->TaskRunning() == trNone, 60000);
    }

    // Both folders are declared before Form and so outlive it. The two page pointers below belong
    // to the form and are not freed here.
    QTemporaryDir Config;
    QTemporaryDir Data;
    std::unique_ptr<TfrmSonoQ3> Form;
    TPageCheckForSBEs *Sector = nullptr;
    TPageFixSBEs *Fix = nullptr;
};

} // namespace

// Follows tracks through the sector check and the fix, then tries play order, forward shifting,
// refusal and cancelling. Each of these tests builds its own fixture, so no list, setting or file
// passes from one to the next.
class TstPageFixSBEs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void sectorCheckFixAndCheckAgain();
    void playOrderOptionsAndRefusals();
    void cancelledWhileVerifyingKeepsNothing();
};

void TstPageFixSBEs::initTestCase()
{
    // The fix depends on this tool. A failure in initTestCase keeps the other tests from running,
    // so a missing program is reported once, here.
    QVERIFY(QFileInfo(QCoreApplication::applicationDirPath() + u"/3rdParty/shntool"_s).exists());
}

void TstPageFixSBEs::sectorCheckFixAndCheckAgain()
{
    TFixture fx;
    // The sizes leave remainders of 1000, 0, 2348 and 4 bytes per sector. Three tracks therefore
    // fail the sector check, and "02" passes.
    const QList<int> sizes{c_Sector * 30 + 1000, c_Sector * 20, c_Sector * 25 + 2348, c_Sector * 8 + 4};
    const QStringList tracks = fx.Tracks({u"01"_s, u"02"_s, u"03"_s, u"04"_s}, sizes);
    fx.Form->PageCommand(trCheckForSBEs)->trigger();
    fx.Sector->AppendFiles(tracks);
    QVERIFY(!fx.Sector->FixButton()->isEnabled());
    fx.Run(fx.Sector, trCheckForSBEs);
    QCOMPARE(fx.Panel(3), u" Failed:  3"_s);
    QVERIFY(fx.Sector->FixButton()->isEnabled());

    TMessageBoxRecorder boxes;
    fx.Sector->FixButton()->click();
    QCOMPARE(fx.Form->ActivePageIndex(), int(trFixSBEs));
    QCOMPARE(fx.Form->windowTitle(), u"  Sonoquill  ::  Fix sector boundary errors"_s);
    // The track that passed is handed over as well, because the tracks are fixed as one continuous
    // stream in which moving one break affects its neighbours.
    QCOMPARE(fx.Paths(), tracks);
    // The failed tracks are marked with their sector check status, and selected.
    QCOMPARE(fx.Fix->Files()[0].StatusMessage,
             u"audio data is not cut on a sector boundary (sector misalignment = 1000 bytes)"_s);
    QCOMPARE(fx.Fix->Files()[1].StatusMessage, u"queued for processing"_s);
    // The three failed tracks; "02" is listed but not selected.
    QCOMPARE(fx.Fix->ListView()->selectionModel()->selectedRows().size(), 3);
    QCOMPARE(fx.Panel(0), u" Total:  4"_s);
    QCOMPARE(fx.Fix->StartButton()->objectName(), u"btnFixCancelFixSBEs"_s);
    QCOMPARE(fx.Fix->StartButton()->text(), u"Fix"_s);
    QVERIFY(fx.Fix->StartButton()->isEnabled());

    QString captionWhileRunning;
    // Takes the caption at the first change of a row, while the task is running. Once Run returns,
    // the button reads "Fix" again.
    QObject::connect(fx.Fix->ListView()->model(), &QAbstractItemModel::dataChanged, fx.Form.get(), [&] {
        if (captionWhileRunning.isEmpty())
            captionWhileRunning = fx.Fix->StartButton()->text();
    });
    fx.Run(fx.Fix, trFixSBEs);
    QCOMPARE(captionWhileRunning, u"Cancel"_s);
    QVERIFY2(boxes.Texts.isEmpty(), qPrintable(boxes.Texts.join(u'|')));

    // Backward: every break moves back to the sector boundary before it.
    QStringList outputs;
    qint64 end = 0;
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        end += sizes[i];
        // end is the position in the joined audio. Its remainders are 1000, 1000, 996 and 1000, so
        // the first three breaks move back by 1000, 1000 and 996 bytes. "02" is shifted although
        // its own length is whole sectors. The last track is padded by 2352 - 1000 = 1352 bytes;
        // the outer modulo turns a full sector into 0 when the end is already on a boundary.
        const qint64 shift = i + 1 < tracks.size() ? end % c_Sector : (c_Sector - end % c_Sector) % c_Sector;
        const QString name = QFileInfo(tracks[i]).completeBaseName() + u"-fixed.wav"_s;
        outputs << fx.Data.filePath(name);
        QCOMPARE(fx.Fix->Files()[int(i)].StatusMessage,
                 u"fixed (shifted by %1 bytes) to '%2'"_s.arg(shift).arg(name));
        QCOMPARE(fx.Fix->Files()[int(i)].TextColor, CL_Done);
    }
    QCOMPARE(fx.Panel(1), u" Processed:  4"_s);
    QCOMPARE(fx.Panel(2), u" Fixed:  4"_s);
    QCOMPARE(fx.Panel(3), u" Unchanged:  0"_s);
    QCOMPARE(fx.Panel(5), u" Errors:  0"_s);
    const QString log = fx.Fix->LogView()->toPlainText();
    QVERIFY2(log.contains(u"Verified: the fixed tracks hold the sources' audio followed by"_s),
             qPrintable(log));
    QByteArray joinedIn;
    QByteArray joinedOut;
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        joinedIn += WaveData(tracks[i]);
        joinedOut += WaveData(outputs[i]);
        // Checks two things per track: the output ends on a sector boundary, and the source still
        // has its old size.
        QCOMPARE(SectorMisalignment(outputs[i]), 0);
        QCOMPARE(WaveData(tracks[i]).size(), sizes[i]);
    }
    // Breaks may move but the audio may not: joined together, the outputs begin with exactly the
    // joined sources, and what follows is zero bytes.
    QCOMPARE(joinedOut.left(joinedIn.size()), joinedIn);
    QCOMPARE(joinedOut.mid(joinedIn.size()), QByteArray(joinedOut.size() - joinedIn.size(), '\0'));

    // The sector page kept its results; the fixed tracks pass its check.
    fx.Form->PageCommand(trCheckForSBEs)->trigger();
    QCOMPARE(fx.Panel(3), u" Failed:  3"_s);
    // The first four tracks have to go, or they would be counted along with the fixed ones.
    fx.Sector->ClearFileList();
    fx.Sector->AppendFiles(outputs);
    fx.Run(fx.Sector, trCheckForSBEs);
    QCOMPARE(fx.Panel(2), u" Passed:  4"_s);
}

void TstPageFixSBEs::playOrderOptionsAndRefusals()
{
    TFixture fx;
    const QStringList tracks =
        fx.Tracks({u"t10"_s, u"t2"_s, u"t1"_s, u"t3"_s},
                  {c_Sector * 5 + 400, c_Sector * 6 + 800, c_Sector * 4, c_Sector * 3 + 12});
    fx.Form->PageCommand(trFixSBEs)->trigger();
    AnswerAddOptions();
    DropOnto(fx.Form.get(), tracks.mid(0, 3));
    QTRY_COMPARE(fx.Fix->Files().Count(), 3);
    QTRY_COMPARE(fx.Form->TaskRunning(), trNone);
    // Dropped as t10, t2, t1 and listed as t1, t2, t10: the numbers in the names are compared as
    // numbers. Plain text order would put t10 before t2.
    QCOMPARE(fx.Paths(), (QStringList{tracks[2], tracks[1], tracks[0]}));

    // t10 up, before t2; a track added afterwards comes last.
    QVERIFY(!fx.Fix->MoveUpButton()->isEnabled());
    fx.Fix->ListView()->selectionModel()->select(fx.Fix->ListView()->model()->index(2, 0),
                                                 QItemSelectionModel::ClearAndSelect |
                                                     QItemSelectionModel::Rows);
    QVERIFY(fx.Fix->MoveUpButton()->isEnabled());
    // The selected track t10 is in the last row, so it can move up but not down.
    QVERIFY(!fx.Fix->MoveDownButton()->isEnabled());
    fx.Fix->MoveUpButton()->click();
    QCOMPARE(fx.Paths(), (QStringList{tracks[2], tracks[0], tracks[1]}));
    AnswerAddOptions();
    // t10 is dropped a second time and is not listed twice, so 4 entries result. The order set by
    // hand stays as well; the new track is not sorted in.
    DropOnto(fx.Form.get(), {tracks[3], tracks[0]});
    QTRY_COMPARE(fx.Fix->Files().Count(), 4);
    QTRY_COMPARE(fx.Form->TaskRunning(), trNone);
    QCOMPARE(fx.Paths(), (QStringList{tracks[2], tracks[0], tracks[1], tracks[3]}));

    // FLAC into a chosen folder with a suffix of the user's; t1 is whole sectors and stays.
    QTemporaryDir out;
    fx.Fix->FormatBox()->setCurrentIndex(fx.Fix->FormatBox()->findText(u"FLAC"_s));
    fx.Fix->SuffixEdit()->setText(u" fixed"_s);
    fx.Fix->ShiftButton(fsForward)->setChecked(true);
    fx.Fix->SetOutputDir(out.path());
    // Setting a folder also has to select the option that uses it.
    QVERIFY(fx.Fix->ToThisDirButton()->isChecked());
    TMessageBoxRecorder boxes;
    fx.Run(fx.Fix, trFixSBEs);
    QVERIFY2(boxes.Texts.isEmpty(), qPrintable(boxes.Texts.join(u'|')));
    // The first track is exactly 4 sectors long, so its end is already on a boundary and no file
    // is written for it.
    QCOMPARE(fx.Fix->Files()[0].StatusMessage, u"unchanged"_s);
    // Forward: t10's end moves on to the next boundary.
    QCOMPARE(fx.Fix->Files()[1].StatusMessage,
             u"fixed (shifted by %1 bytes) to 't10 fixed.flac'"_s.arg(c_Sector - 400));
    QCOMPARE(fx.Panel(2), u" Fixed:  3"_s);
    QCOMPARE(fx.Panel(3), u" Unchanged:  1"_s);
    // entryList sorts by name as text, which puts "t10" before "t2" here, unlike in the page.
    QCOMPARE(QDir(out.path()).entryList(QDir::Files),
             (QStringList{u"t10 fixed.flac"_s, u"t2 fixed.flac"_s, u"t3 fixed.flac"_s}));
    QVERIFY(fx.Fix->LogView()->toPlainText().contains(u"Verified"_s));

    // A second run would replace them: refused, and nothing changes.
    const QByteArray before = ReadAll(out.filePath(u"t2 fixed.flac"_s));
    // The targets of three tracks exist, so the set is refused as a whole. t1 needs no output and
    // has no conflict of its own, yet it is marked as skipped because the set was not fixed.
    fx.Run(fx.Fix, trFixSBEs);
    QCOMPARE(fx.Fix->Files()[2].StatusMessage, u"error (the file 't2 fixed.flac' exists already)"_s);
    QCOMPARE(fx.Fix->Files()[3].TextColor, CL_ErrorRed);
    QCOMPARE(fx.Fix->Files()[0].StatusMessage, u"skipped (the set could not be fixed)"_s);
    QCOMPARE(fx.Panel(5), u" Errors:  3"_s);
    QCOMPARE(ReadAll(out.filePath(u"t2 fixed.flac"_s)), before);
    QCOMPARE(QDir(out.path()).entryList(QDir::Files).size(), 3);
}

void TstPageFixSBEs::cancelledWhileVerifyingKeepsNothing()
{
    TFixture fx;
    // About 14.1 MB and 11.8 MB of audio, so that the check of the written tracks lasts long
    // enough to be caught.
    const QStringList tracks = fx.Tracks({u"a"_s, u"b"_s}, {c_Sector * 6000 + 4, c_Sector * 5000 + 8});
    fx.Form->PageCommand(trFixSBEs)->trigger();
    fx.Fix->AppendFiles(tracks);
    TMessageBoxRecorder boxes;
    // Answers the question that the cancel click may raise.
    boxes.Answer = [](const TMessageBoxRequest &) { return TMsgResult::Yes; };
    // The fixed tracks are written; the check of their audio is held.
    TProcessHolder hash([](const QList<QByteArray> &AArgv) {
        return AArgv.size() >= 3 && AArgv[0].endsWith("/shntool") && AArgv[1] == "hash" && AArgv[2] == "-c";
    });
    fx.Fix->StartButton()->click();
    QTRY_COMPARE(fx.Form->TaskRunning(), trFixSBEs);
    // Ends on either outcome: the process is held, or the run was over too soon. The second is a
    // matter of timing, so the test is skipped then and not failed.
    QTRY_VERIFY_WITH_TIMEOUT(hash.Done() || fx.Form->TaskRunning() == trNone, 60000);
    if (!hash.Done())
        QSKIP("the run ended before the test could hold its check");
    // The output already exists under its final name at this point, so cancelling has to delete
    // it.
    QVERIFY(QFileInfo::exists(fx.Data.filePath(u"a-fixed.wav"_s)));
    fx.Fix->StartButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(fx.Form->TaskRunning() == trNone, 10000);
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(fx.Fix->Files()[i].StatusMessage, u"terminated (processing files cancelled by user)"_s);
        QCOMPARE(fx.Fix->Files()[i].TextColor, CL_Cancelled);
    }
    // Just the two sources are left: the fixed files are gone, and so are any temporary files in
    // this folder.
    QCOMPARE(QDir(fx.Data.path()).entryList(QDir::Files), (QStringList{u"a.wav"_s, u"b.wav"_s}));
    QVERIFY(fx.Fix->LogView()->toPlainText().contains(u"Fixing was cancelled; nothing was kept."_s));
}

QTEST_MAIN(TstPageFixSBEs)
#include "tst_pagefixsbes.moc"
