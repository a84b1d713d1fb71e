// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "GuiTestSupport.h"

#include "app/uAppPaths.h"
#include "convert/uConvert.h"
#include "uAddOptions.h"
#include "uListPage.h"
#include "uMain.h"
#include "uPageConvert.h"
#include "uStatusBarTasks.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTreeView>
#include <QtTest>

namespace {

QString Tool(const QString &AName)
{
    // The bundled tools are looked up in the 3rdParty folder beside the test program, not on the
    // search path.
    return QCoreApplication::applicationDirPath() + u"/3rdParty/"_s + AName;
}

QByteArray Samples(const QString &APath)
{
    QProcess ffmpeg;
    // Decodes to raw 32-bit samples on standard output, so that SHN, WavPack and FLAC files can be
    // compared by their audio alone. 16-bit sources are widened in the same way on both sides.
    ffmpeg.start(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-i"_s, APath, u"-f"_s, u"s32le"_s, u"-"_s});
    ffmpeg.waitForFinished(60000);
    return ffmpeg.exitCode() == 0 ? ffmpeg.readAllStandardOutput() : QByteArray();
}

// Takes the folders with their subfolders in the add-options dialog.
void AnswerAddOptions()
{
    // Queues itself again until a TfrmAddOptions is the active modal window, so it can be called
    // before the drop that opens the dialog. The timer also fires inside the dialog's own event
    // loop.
    QTimer::singleShot(0, [] {
        auto *dialog = qobject_cast<TfrmAddOptions *>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            AnswerAddOptions();
            return;
        }
        // click() toggles, so it is used just when the box is unchecked; otherwise it would switch
        // the subfolders off.
        if (dialog->chbIncludeSubfolders->isEnabled() && !dialog->chbIncludeSubfolders->isChecked())
            dialog->chbIncludeSubfolders->click();
        dialog->btnOk->click();
    });
}

} // namespace

// Converts one show folder twice on the same page. The first run covers the new files, the order
// of the statuses, the counters and the checksum files; the second covers the question about
// existing targets. initTestCase builds the show and records in FSources what the page has to
// list.
class TstPageConvert : public QObject {
    Q_OBJECT

    QTemporaryDir FData;
    QString FShow;
    // Full paths in the order the page has to show them, CD1 before CD2 and by name within a
    // folder. The damaged file comes last, at index 4.
    QStringList FSources;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(FData.isValid());
        FShow = FData.filePath(u"Show"_s);
        QVERIFY(QDir().mkpath(FShow + u"/CD1"_s) && QDir().mkpath(FShow + u"/CD2"_s));
        const QString wave = FData.filePath(u"a.wav"_s);
        // Four seconds of 16-bit stereo noise make 705600 bytes of audio. Noise compresses poorly,
        // so the SHN files are far longer than the 30000 bytes kept for the damaged one.
        QVERIFY(RunProgram(u"sox"_s, {u"-n"_s, u"-r"_s, u"44100"_s, u"-b"_s, u"16"_s, u"-c"_s, u"2"_s, wave,
                                      u"synth"_s, u"4"_s, u"pinknoise"_s, u"vol"_s, u"0.3"_s}));
        for (const QString &name : {u"CD1/d1t01.shn"_s, u"CD1/d1t02.shn"_s, u"CD2/d2t01.shn"_s}) {
            QVERIFY(RunProgram(Tool(u"shorten"_s), {wave, FShow + u'/' + name}));
            FSources << FShow + u'/' + name;
        }
        QVERIFY(RunProgram(u"wavpack"_s, {u"-q"_s, wave, u"-o"_s, FShow + u"/CD2/d2t02.wv"_s}));
        FSources << FShow + u"/CD2/d2t02.wv"_s;
        // A damaged file between good ones.
        QVERIFY(WriteAll(FShow + u"/CD2/d2t03.shn"_s, ReadAll(FSources[0]).left(30000)));
        FSources << FShow + u"/CD2/d2t03.shn"_s;
        QVERIFY(WriteAll(FShow + u"/CD1/info.txt"_s, "lineage"));
        // Neither this file nor info.txt is in FSources, since they are not converted. The run
        // should copy info.txt to the output and leave the old list behind.
        QVERIFY(WriteAll(FShow + u"/CD1/old.md5"_s, "00  d1t01.shn\n"));
    }

    // The page from the Format menu: a dropped show folder converted side by
    // side, statuses in list order, counters, log, checksum files; a second
    // run asks about the existing files and skips them.
    void convertsADroppedShow()
    {
        QTemporaryDir config;
        QTemporaryDir out;
        // Written and closed before the form is built on the same folder, so the text is on disk
        // by then.
        QFile record(config.filePath(s_InstallerTaskRecord));
        QVERIFY(record.open(QIODevice::WriteOnly));
        record.write("dragdrop");
        record.close();
        auto form =
            std::make_unique<TfrmSonoQ3>(QStringList{u"sonoq"_s}, config.path() + u'/', config.path());
        form->ShowWindow();
        QMenu *format = form->menuBar()->actions().first()->menu();
        QAction *action = format->findChild<QAction *>(u"actConvert"_s, Qt::FindDirectChildrenOnly);
        // A menu can show an action that has another object as its parent. Such an action is not a
        // child of the menu, so the entries themselves are searched as well.
        if (!action) {
            for (QAction *entry : format->actions())
                if (entry->objectName() == u"actConvert"_s)
                    action = entry;
        }
        QVERIFY(action);
        action->trigger();
        QCOMPARE(form->ActivePageIndex(), int(trConvert));
        auto *page = static_cast<TPageConvert *>(form->Page(trConvert));

        QString failure;
        // Has to be set up before the click, which opens the dialog.
        WhenModalOpens<QFileDialog>(failure, [&out](QFileDialog &ADialog, QString &) {
            ADialog.setDirectory(out.path());
            ADialog.selectFile(out.path());
            // accept() is protected in QFileDialog but public in QDialog. The call through the
            // base class compiles and still runs the override, because the method is virtual.
            static_cast<QDialog &>(ADialog).accept();
        });
        page->findChild<QPushButton *>(u"btnBrowseOutputDirConvert"_s)->click();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(page->OutputDir(), out.path());
        page->findChild<QCheckBox *>(u"chbCopyOtherFilesConvert"_s)->setChecked(true);
        QVERIFY(page->findChild<QCheckBox *>(u"chbWriteChecksumFilesConvert"_s)->isChecked());

        AnswerAddOptions();
        DropOnto(form.get(), {FShow});
        // Five files are expected, the four good ones and the damaged one. The count alone could
        // be reached while the adding task is still running, so the idle state is awaited too.
        QTRY_VERIFY_WITH_TIMEOUT(form->TaskRunning() == trNone && page->Files().Count() == FSources.size(),
                                 20000);
        for (int i = 0; i < FSources.size(); ++i)
            QCOMPARE(page->Files()[i].PathFileName, FSources[i]);

        // Statuses arrive in list order: no file shows its verdict before the ones above it.
        QStringList order;
        bool outOfOrder = false;
        // Looks at the whole list on every change, because the final state would no longer show
        // the order. With row 0 done, row 1 still open and row 2 done, the flag is set, and it
        // stays set.
        connect(page->ListView()->model(), &QAbstractItemModel::dataChanged, this, [&] {
            bool seenQueued = false;
            for (int i = 0; i < page->Files().Count(); ++i) {
                const TColor color = page->Files()[i].TextColor;
                const bool final = color == CL_Done || color == CL_ErrorRed || color == CL_Skipped;
                if (!final)
                    seenQueued = true;
                else if (seenQueued)
                    outOfOrder = true;
            }
        });
        RunTaskAndWait(
            page->Files(), [&] { page->StartButton()->click(); },
            [&] { return form->TaskRunning() == trNone; });
        QVERIFY(!outOfOrder);
        const QStringList names{u"CD1/d1t01.flac"_s, u"CD1/d1t02.flac"_s, u"CD2/d2t01.flac"_s,
                                u"CD2/d2t02.flac"_s};
        // Stops before the fifth file, whose conversion has to fail. names[i] is the target of
        // FSources[i].
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(page->Files()[i].StatusMessage, s_StatusConverted.arg(names[i]));
            QCOMPARE(Samples(out.filePath(names[i])), Samples(FSources[i]));
        }
        QCOMPARE(page->Files()[4].TextColor, CL_ErrorRed);
        // A failed conversion must not leave a partial FLAC behind.
        QVERIFY(!QFile::exists(out.filePath(u"CD2/d2t03.flac"_s)));
        // Index 0 counts converted files, 1 skipped ones and 2 errors; here 4 and 1 make up the
        // five listed.
        QCOMPARE(page->ResultCount(0), 4);
        QCOMPARE(page->ResultCount(2), 1);
        // The checksum files are named after the folder they lie in.
        QVERIFY(QFile::exists(out.filePath(u"CD1/CD1.md5"_s)) &&
                QFile::exists(out.filePath(u"CD2/CD2.ffp"_s)));
        QCOMPARE(ReadAll(out.filePath(u"CD1/info.txt"_s)), QByteArray("lineage"));
        QVERIFY(!QFile::exists(out.filePath(u"CD1/old.md5"_s)));
        const QString log = page->findChild<QTextEdit *>(u"reLogConvert"_s)->toPlainText();
        QVERIFY2(log.contains(u"wrote 'CD2/CD2.md5'"_s), qPrintable(log));
        QVERIFY(log.contains(s_StatusConverted.arg(names[3])));

        // Again: the question, answered "No", keeps the files.
        const QByteArray kept = ReadAll(out.filePath(names[0]));
        TMessageBoxRecorder boxes;
        boxes.Answer = [](const TMessageBoxRequest &) { return TMsgResult::No; };
        RunTaskAndWait(
            page->Files(), [&] { page->StartButton()->click(); },
            [&] { return form->TaskRunning() == trNone; });
        QCOMPARE(boxes.Boxes.size(), size_t(1));
        // The damaged source got no target in the first run, so 4 and not 5 files exist. One
        // question stands for them all.
        QVERIFY(boxes.Texts.first().startsWith(u"4 of the files"_s));
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(page->Files()[i].StatusMessage, s_StatusTargetExists.arg(names[i]));
            QCOMPARE(page->Files()[i].TextColor, CL_Skipped);
        }
        QCOMPARE(page->ResultCount(1), 4);
        // The status alone would not show a file that was rewritten, so the bytes are compared
        // with those read before the second run.
        QCOMPARE(ReadAll(out.filePath(names[0])), kept);
    }
};

QTEST_MAIN(TstPageConvert)
#include "tst_pageconvert.moc"
