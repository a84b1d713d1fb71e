// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "TestSupport.h"

#include "app/uMemIniFiles.h"
#include "app/uPreferences.h"
#include "tools/uToolFolder.h"
#include "tools/uToolRunner.h"
#include "uListPage.h"
#include "uMain.h"
#include "uPreferencesDialog.h"
#include "uStatusBarTasks.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// What the tests compare of one list row. The defaulted comparison covers both members, so two
// rows with the same text but different colours count as different.
struct TRow {
    QString Status;
    TColor Color;
    bool operator==(const TRow &) const = default;
};

// A main window with its own temporary configuration, opened on one page. The page index doubles
// as the TTaskRunning value that RunToEnd waits for, so it has to be given as one of those values,
// such as trTestEncodedAudio.
struct TFixture {
    TFixture(int APage, int AFilesAtOnce) : PageIndex(APage)
    {
        Form = std::make_unique<TfrmSonoQ3>(QStringList{u"sonoq"_s}, Config.path() + u'/', Config.path());
        // Stored before the page is opened and before a run starts, so a run finds the wanted
        // number of files at once. The two flags are the subfolder and the CRLF choice.
        WritePreferences(*Form->ConfigData(), {AFilesAtOnce, true, true});
        Form->PageCommand(APage)->trigger();
        Form->ShowWindow();
        // The cast is unchecked: APage has to name a page that really is a TListPage.
        Page = static_cast<TListPage *>(Form->Page(APage));
    }
    // A copy of the rows as they are now, so it stays comparable after the list changes.
    QList<TRow> Rows() const
    {
        QList<TRow> rows;
        for (int i = 0; i < Page->Files().Count(); ++i)
            rows << TRow{Page->Files()[i].StatusMessage, Page->Files()[i].TextColor};
        return rows;
    }
    QStringList Panels() const
    {
        QStringList panels;
        for (int i = 0; i < 6; ++i)
            panels << Form->StatusBar()->PanelText(i);
        return panels;
    }

    int PageIndex;
    // Declared before Form on purpose: members are destroyed in reverse order, so the window goes
    // first and its configuration folder is still there while it closes.
    QTemporaryDir Config;
    std::unique_ptr<TfrmSonoQ3> Form;
    TListPage *Page = nullptr;
};

// Watches a run: whether the final statuses only ever form a prefix of the
// list (a final status has a colour of its own, a queued or running file the
// window text's), and how many files ran at once.
struct TRunWatch {
    explicit TRunWatch(TFixture &AFixture) : Fx(AFixture)
    {
        // Sampling hangs on the model's own signals, so the list is looked at whenever a row
        // changes or the model is reset, with no timer that could miss a short-lived state.
        QObject::connect(Fx.Page->ListView()->model(), &QAbstractItemModel::dataChanged, Fx.Page,
                         [this] { Look(); });
        QObject::connect(Fx.Page->ListView()->model(), &QAbstractItemModel::modelReset, Fx.Page,
                         [this] { Look(); });
    }
    void Look()
    {
        // Counts the leading rows that have left the queued colour, then checks that no row behind
        // them carries a final colour. With final, final, queued, final the prefix is 2 and index
        // 3 is recorded. An index is added again at each later signal that still finds it out of
        // order, so the list's size counts sightings, not files.
        const TTaskFileList &files = Fx.Page->Files();
        int finals = 0;
        while (finals < files.Count() && Fx.Page->Files()[finals].TextColor != CL_Queued)
            ++finals;
        for (int i = finals; i < files.Count(); ++i) {
            // A cancelled row may stand behind a queued one, so its colour is not taken as a final
            // status here.
            if (Fx.Page->Files()[i].TextColor != CL_Queued && Fx.Page->Files()[i].TextColor != CL_Cancelled)
                OutOfOrder << i;
        }
        // The processed count may lag behind the prefix but must not pass it: 3 processed with a
        // prefix of 2 would mean that a result was counted before its turn in the list.
        if (Fx.Page->ProcessedCount() > finals)
            CountedAhead = true;
        int running = 0;
        for (int i = 0; i < files.Count(); ++i)
            running += Fx.Page->Protocol()->IsFileRunning(i) ? 1 : 0;
        // The peak among the samples, so the true peak may be higher but never lower.
        MostAtOnce = std::max(MostAtOnce, running);
    }

    TFixture &Fx;
    QList<int> OutOfOrder;
    bool CountedAhead = false;
    int MostAtOnce = 0;
};

void RunToEnd(TFixture &AFx)
{
    AFx.Page->StartButton()->click();
    // Without first seeing the task begin, the wait for trNone below could succeed before the run
    // had started. The second wait allows three minutes.
    QTRY_COMPARE(AFx.Form->TaskRunning(), static_cast<TTaskRunning>(AFx.PageIndex));
    QTRY_VERIFY_WITH_TIMEOUT(AFx.Form->TaskRunning() == trNone, 180000);
}

// One ten-minute FLAC file under several names: long enough to be caught
// while its test runs.
QStringList LongFiles(const QTemporaryDir &AData, int ACount)
{
    // An empty list means that sox, flac or a link failed; the caller notices by checking the
    // size. Both programs are looked up on the PATH, not in the program's own tool folder.
    const QString wav = AData.filePath(u"long.wav"_s);
    const QString flac = AData.filePath(u"ten-minutes.flac"_s);
    if (QProcess::execute(u"sox"_s, {u"-n"_s, u"-r"_s, u"44100"_s, u"-c"_s, u"2"_s, u"-b"_s, u"16"_s, wav,
                                     u"synth"_s, u"600"_s, u"pinknoise"_s}) != 0 ||
        QProcess::execute(u"flac"_s, {u"-0"_s, u"-s"_s, u"-o"_s, flac, wav}) != 0)
        return {};
    // Ten minutes of 16-bit stereo at 44100 Hz take 44100 * 4 * 600 bytes, about 106 MB, and the
    // file is not needed once encoded.
    QFile::remove(wav);
    QStringList paths;
    for (int i = 1; i <= ACount; ++i) {
        // The number is padded to two digits, so 3 gives "03.flac" and 10 gives "10.flac". The
        // names are links to one file, so more of them cost hardly any disk space.
        const QString path = AData.filePath(u"%1.flac"_s.arg(i, 2, 10, QLatin1Char('0')));
        if (!QFile::link(flac, path))
            return {};
        paths << path;
    }
    return paths;
}

} // namespace

// Qt Test runs initTestCase first, and the slot ending in _data supplies the rows for the slot of
// the same name without that ending.
class TstParallelPages : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void preferencesDialog();
    void sameResultsOneAndManyAtOnce_data();
    void sameResultsOneAndManyAtOnce();
    void cancelInTheMiddleEndsEveryTool();
};

void TstParallelPages::initTestCase()
{
    // A failure in initTestCase keeps Qt Test from running the other test functions, so a missing
    // prerequisite is reported once instead of as many odd failures.
    if (!QFileInfo::exists(Fixture(u"good.flac"_s)))
        QFAIL("the audio fixtures are missing (SONOQ_FIXTURES)");
    QVERIFY(QFileInfo(QCoreApplication::applicationDirPath() + u"/3rdParty/flac"_s).exists());
}

void TstParallelPages::preferencesDialog()
{
    TFixture fx(trTestEncodedAudio, 1);
    // Differs from the 1 the fixture stored, so a dialog showing 7 must have picked up what was
    // written after the window was built.
    WritePreferences(*fx.Form->ConfigData(), {7, true, true});
    bool seen = false;
    // The dialog is modal: it is answered from the event loop it runs.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<TfrmPreferences *>(QApplication::activeModalWidget());
        QVERIFY(dialog != nullptr);
        seen = true;
        QCOMPARE(dialog->FilesAtOnce()->value(), 7);
        QCOMPARE(dialog->FilesAtOnce()->minimum(), 1);
        QCOMPARE(dialog->FilesAtOnce()->maximum(), 64);
        QVERIFY(dialog->IncludeSubfolders()->isChecked());
        QVERIFY(dialog->LineEndsCrLf()->isChecked());
        QVERIFY(dialog->ToolFolder()->isReadOnly());
        QCOMPARE(dialog->ToolFolder()->text(), GetDirThirdPartyStuff());
        // Each tool of the folder with the version it reports.
        QStringList tools;
        for (int i = 0; i < dialog->Tools()->topLevelItemCount(); ++i) {
            const QTreeWidgetItem *item = dialog->Tools()->topLevelItem(i);
            tools << item->text(0);
            // An empty version and the placeholder text both count as failure, for whichever tools
            // the folder lists.
            QVERIFY2(!item->text(1).isEmpty() && item->text(1) != u"version unknown"_s,
                     qPrintable(item->text(0)));
            if (item->text(0) == u"flac"_s)
                QVERIFY2(item->text(1).contains(u'.'), qPrintable(item->text(1)));
        }
        // These five must be listed; further tools in the folder do no harm.
        for (const QString &tool : {u"flac"_s, u"shntool"_s, u"sox"_s, u"wvunpack"_s, u"auCDtect"_s})
            QVERIFY2(tools.contains(tool), qPrintable(tools.join(u',')));
        // All three values change from what was stored (7, true, true), so reading back 3, false,
        // false proves that each one was saved.
        dialog->FilesAtOnce()->setValue(3);
        dialog->IncludeSubfolders()->setChecked(false);
        dialog->LineEndsLf()->setChecked(true);
        dialog->accept();
    });
    QAction *action = fx.Form->findChild<QAction *>(u"actPreferences"_s);
    QVERIFY(action != nullptr);
    QCOMPARE(action->text(), u"&Preferences..."_s);
    // Returns once the modal dialog has closed, so the stored values can be read straight
    // afterwards. The flag then shows that the timer's code really met the dialog.
    action->trigger();
    QVERIFY(seen);
    TPreferences stored = ReadPreferences(*fx.Form->ConfigData());
    QCOMPARE(stored.FilesAtOnce, 3);
    QVERIFY(!stored.IncludeSubfolders);
    QVERIFY(!stored.CrLf);

    // "Cancel" keeps what is stored.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<TfrmPreferences *>(QApplication::activeModalWidget());
        QVERIFY(dialog != nullptr);
        // The dialog opened anew shows the line end accepted the first time.
        QVERIFY(dialog->LineEndsLf()->isChecked());
        dialog->FilesAtOnce()->setValue(9);
        dialog->reject();
    });
    action->trigger();
    QCOMPARE(ReadPreferences(*fx.Form->ConfigData()).FilesAtOnce, 3);
}

void TstParallelPages::sameResultsOneAndManyAtOnce_data()
{
    // The page travels as a plain int, hence the casts in the rows. Each list has more than four
    // files (16, 12 and 7), so a run of four at once also has files waiting.
    QTest::addColumn<int>("page");
    QTest::addColumn<QStringList>("files");
    QTest::newRow("test") << int(trTestEncodedAudio)
                          << QStringList{u"good.flac"_s,   u"flipped.flac"_s,    u"nomd5.flac"_s,
                                         u"badmd5.flac"_s, u"wav-named.flac"_s,  u"missing.flac"_s,
                                         u"lossless.wv"_s, u"truncated.wv"_s,    u"fake.mkw"_s,
                                         u"good.shn"_s,    u"truncated.shn"_s,   u"fake.ape"_s,
                                         u"hybrid.wv"_s,   u"hybrid-nowvc.wv"_s, u"truncated.flac"_s,
                                         u"UPPER.FLAC"_s};
    QTest::newRow("sector check") << int(trCheckForSBEs)
                                  << QStringList{
                                         u"cd.wav"_s,        u"misaligned.wav"_s, u"misaligned.flac"_s,
                                         u"garbage.wav"_s,   u"good.flac"_s,      u"misaligned.shn"_s,
                                         u"mono8.wav"_s,     u"truncated.wav"_s,  u"fake.ape"_s,
                                         u"misaligned.wv"_s, u"missing.wav"_s,    u"empty.wav"_s};
    QTest::newRow("lossy check") << int(trCheckForLossyArtifacts)
                                 << QStringList{u"cd.wav"_s,      u"mp3-decoded.wav"_s, u"short.wav"_s,
                                                u"garbage.wav"_s, u"empty.wav"_s,       u"mono8.wav"_s,
                                                u"missing.wav"_s};
}

void TstParallelPages::sameResultsOneAndManyAtOnce()
{
    QFETCH(int, page);
    QFETCH(QStringList, files);
    QStringList paths;
    for (const QString &file : files)
        paths << Fixture(file);

    // The run with one file at a time is the reference: the test holds no expected statuses of its
    // own and only asks that four at once end the same way.
    TFixture one(page, 1);
    one.Page->AppendFiles(paths);
    RunToEnd(one);
    // Guards against two runs that agree merely because neither processed anything.
    QCOMPARE(one.Page->ProcessedCount() > 0, true);

    TFixture many(page, 4);
    many.Page->AppendFiles(paths);
    // Made after the files are added and before the start, so it samples the run and not the
    // filling of the list.
    TRunWatch watch(many);
    RunToEnd(many);

    QCOMPARE(many.Rows(), one.Rows());
    QCOMPARE(many.Panels(), one.Panels());
    QCOMPARE(many.Page->ProcessedCount(), one.Page->ProcessedCount());
    QVERIFY2(watch.OutOfOrder.isEmpty(),
             qPrintable(u"final before the files above it: %1"_s.arg(watch.OutOfOrder.size())));
    QVERIFY(!watch.CountedAhead);
    // More than one proves that files really overlapped; at most four proves that the preference
    // was obeyed.
    QVERIFY2(watch.MostAtOnce > 1 && watch.MostAtOnce <= 4, qPrintable(QString::number(watch.MostAtOnce)));
    // Every view shows the same files in the same order.
    for (int view = 1; view < 6; ++view) {
        const TIntegerList *a = one.Page->ViewList(view);
        const TIntegerList *b = many.Page->ViewList(view);
        // A view may have no list, but then it must be missing in both windows; after this check,
        // testing one pointer is enough.
        QCOMPARE(a == nullptr, b == nullptr);
        if (a == nullptr)
            continue;
        // Equal counts come first, so the loop below stays within both lists.
        QCOMPARE(b->Count(), a->Count());
        for (int i = 0; i < a->Count(); ++i)
            QCOMPARE(b->GetItemValue(i), a->GetItemValue(i));
    }
}

void TstParallelPages::cancelInTheMiddleEndsEveryTool()
{
    QTemporaryDir data;
    const QStringList paths = LongFiles(data, 10);
    // Also stops the test here when the long files could not be made.
    QCOMPARE(paths.size(), 10);
    TFixture fx(trTestEncodedAudio, 4);
    fx.Page->AppendFiles(paths);
    TMessageBoxRecorder boxes;
    // Answers the question raised by the cancel, which would otherwise wait for a user.
    boxes.Answer = [](const TMessageBoxRequest &) { return TMsgResult::Yes; };
    fx.Page->StartButton()->click();
    // Waits for the first four files to have both a running tool and a "testing" status, so the
    // cancel hits tools in mid-work and not ones still being started.
    auto allTesting = [&] {
        for (int i = 0; i < 4; ++i) {
            if (!fx.Page->Protocol()->IsFileRunning(i) ||
                !fx.Page->Files()[i].StatusMessage.startsWith(u"testing"_s))
                return false;
        }
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(allTesting(), 60000);
    // With four at once, the fifth file (index 4) must still be waiting.
    QVERIFY(!fx.Page->Protocol()->IsFileRunning(4));
    // The same button that started the run now cancels it.
    fx.Page->StartButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(fx.Form->TaskRunning() == trNone, 10000);
    QCOMPARE(boxes.Boxes.size(), size_t(1));
    // The four running tools ended at once (a finished test would read
    // "tested ok"), the six others never started.
    for (int i = 0; i < 10; ++i) {
        QCOMPARE(fx.Page->Files()[i].StatusMessage, i < 4 ? s_StatusCancelled : s_StatusTerminated);
        QCOMPARE(fx.Page->Files()[i].TextColor, CL_Cancelled);
    }
    // Cancelled files do not count as processed, neither in the page nor in the status bar.
    QCOMPARE(fx.Page->ProcessedCount(), 0);
    QCOMPARE(fx.Form->StatusBar()->PanelText(1), u" Processed:  0"_s);
    // No flac of the run is left.
    QProcess pgrep;
    // With -f, pgrep matches whole command lines, and the temporary folder's path is unique to
    // this test, so tools of other programs are not caught. It leaves itself out, so empty output
    // means that no such process remains.
    pgrep.start(u"pgrep"_s, {u"-f"_s, data.path()});
    QVERIFY(pgrep.waitForFinished());
    QCOMPARE(pgrep.readAllStandardOutput(), QByteArray());
}

QTEST_MAIN(TstParallelPages)
#include "tst_parallelpages.moc"
