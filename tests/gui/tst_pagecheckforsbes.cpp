// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "TestSupport.h"

#include "app/uPreferences.h"

#include "uMain.h"
#include "uPageCheckForSBEs.h"
#include "uStatusBarTasks.h"

#include <QAction>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtEndian>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

const QString s_Cut = u"audio data is cut on a sector boundary"_s;
// The placeholder takes the misalignment in bytes, which verdicts() fills in with arg().
const QString s_NotCut = u"audio data is not cut on a sector boundary (sector misalignment = %1 bytes)"_s;

// Presses the button once AMessages more posted messages have been handled.
void ClickAfterPostedMessages(QObject *AContext, QPushButton *AButton, int AMessages)
{
    if (AMessages == 0) {
        AButton->click();
        return;
    }
    // A queued call lines up behind the messages already posted, so each round lets those go
    // first. With AMessages = 2 the function is queued twice and clicks on the second arrival. The
    // values are captured by copy because this call has returned by then.
    QMetaObject::invokeMethod(
        AContext, [=] { ClickAfterPostedMessages(AContext, AButton, AMessages - 1); }, Qt::QueuedConnection);
}

struct TFixture {
    TFixture()
    {
        // One temporary folder serves as both application data and program folder.
        Form = std::make_unique<TfrmSonoQ3>(QStringList{u"sonoq"_s}, Config.path() + u'/', Config.path());
        Form->PageCommand(trCheckForSBEs)->trigger();
        Form->ShowWindow();
        // The cast is unchecked and relies on the window keeping this page type at the index
        // trCheckForSBEs.
        Page = static_cast<TPageCheckForSBEs *>(Form->Page(trCheckForSBEs));
    }
    QString Status(int AIndex) const { return Page->Files()[AIndex].StatusMessage; }
    TColor Color(int AIndex) const { return Page->Files()[AIndex].TextColor; }
    // Looks a row up by path, so a test need not assume that the list keeps the order in which
    // files were added. Gives -1 for an unknown path.
    int IndexOf(const QString &APath) const
    {
        int index = -1;
        return Page->Files().Find(APath, index) ? index : -1;
    }
    QString Panel(int AIndex) const { return Form->StatusBar()->PanelText(AIndex); }
    void Run()
    {
        Page->StartButton()->click();
        // The start is awaited first. Otherwise the wait for trNone could succeed at once, before
        // the task has begun.
        QTRY_COMPARE(Form->TaskRunning(), trCheckForSBEs);
        QTRY_VERIFY_WITH_TIMEOUT(Form->TaskRunning() == trNone, 60000);
    }
    // Calls AAction once, from inside the update of the first finished row.
    void OnFirstFinishedRow(std::function<void()> AAction)
    {
        // The flag is shared because it must outlive this function and stay common to all copies
        // of the handler.
        auto done = std::make_shared<bool>(false);
        QObject::connect(Page->ListView()->model(), &QAbstractItemModel::dataChanged, Form.get(),
                         [done, AAction] {
                             // The flag is set before the action is called, so a row update caused
                             // by the action itself cannot call it a second time.
                             if (!*done) {
                                 *done = true;
                                 AAction();
                             }
                         });
    }

    // Declared before the window so that it is destroyed after it; the folder still exists while
    // the window shuts down.
    QTemporaryDir Config;
    std::unique_ptr<TfrmSonoQ3> Form;
    TPageCheckForSBEs *Page = nullptr;
};

} // namespace

class TstPageCheckForSBEs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void verdicts();
    void fixButton();
    void cancelAfterTheCurrentFile_data();
    void cancelAfterTheCurrentFile();
};

void TstPageCheckForSBEs::initTestCase()
{
    // A failure in initTestCase() makes Qt Test skip the other tests, so missing files show up as
    // one clear message.
    if (!QFileInfo::exists(Fixture(u"misaligned.wav"_s)))
        QFAIL("the audio fixtures are missing (SONOQ_FIXTURES)");
    QVERIFY(QFileInfo(QCoreApplication::applicationDirPath() + u"/3rdParty/shntool"_s).exists());
}

void TstPageCheckForSBEs::verdicts()
{
    QTemporaryDir data;
    // MP3 data under a .wav name passes a look at the extension but not the check of the file
    // signature.
    const QString mp3 = data.filePath(u"really-mp3.wav"_s);
    QVERIFY(QFile::copy(Fixture(u"tagged.mp3"_s), mp3));
    const int misalignment = SectorMisalignment(Fixture(u"misaligned.wav"_s));
    // The value is pinned so that a changed fixture is noticed here and not in the status texts
    // built from it.
    QCOMPARE(misalignment, 1000);
    const struct {
        QString Path;
        QString Status;
        TColor Color;
    } cases[] = {
        {Fixture(u"cd.wav"_s), s_Cut, CL_Passed},
        {Fixture(u"misaligned.wav"_s), s_NotCut.arg(misalignment), CL_Failed},
        {Fixture(u"48k.wav"_s), u"audio data is not CD-quality"_s, CL_Error},
        {Fixture(u"good.flac"_s), s_Cut, CL_Passed},
        // WavPack 5 (stream version 0x410) and WAVE_FORMAT_EXTENSIBLE.
        {Fixture(u"lossless.wv"_s), s_Cut, CL_Passed},
        {Fixture(u"misaligned.wv"_s), s_NotCut.arg(misalignment), CL_Failed},
        {Fixture(u"extensible.wav"_s), s_Cut, CL_Passed},
        {Fixture(u"truncated.wav"_s), u"file is possibly truncated or corrupt"_s, CL_Error},
        // A failed file check is a dark blue error on this page, and no tool runs.
        {mp3, u"file is not a WAVE file (file signature does not match filename extension)"_s, CL_Error},
        {Fixture(u"fake.mkw"_s),
         u"task could not be performed (required third party helper program 'mkwcon' is missing)"_s,
         CL_Error},
        // Shorten and Monkey's Audio through our own decoders.
        {Fixture(u"good.shn"_s), s_Cut, CL_Passed},
        {Fixture(u"misaligned.shn"_s), s_NotCut.arg(misalignment), CL_Failed},
        {Fixture(u"fake.ape"_s), u"file is truncated and/or corrupt (failed to read data from file)"_s,
         CL_Error},
    };
    TFixture fx;
    QStringList paths;
    for (const auto &c : cases)
        paths << c.Path;
    fx.Page->AppendFiles(paths);
    QCOMPARE(fx.Page->StartButton()->objectName(), u"btnCheckCancelCheckForSBEs"_s);
    QVERIFY(fx.Page->StartButton()->isEnabled());
    // Errors in single files belong in their rows; no message box may appear during the run.
    TMessageBoxRecorder boxes;
    fx.Run();

    for (const auto &c : cases) {
        const int index = fx.IndexOf(c.Path);
        QVERIFY2(index >= 0, qPrintable(c.Path));
        QCOMPARE(fx.Status(index), c.Status);
        QCOMPARE(fx.Color(index), c.Color);
    }
    QVERIFY2(boxes.Texts.isEmpty(), qPrintable(boxes.Texts.join(u'\n')));
    // The counts follow from the table: 5 rows with CL_Passed, 3 with CL_Failed and 5 with
    // CL_Error make 13.
    QCOMPARE(fx.Panel(0), u" Total:  13"_s);
    QCOMPARE(fx.Panel(1), u" Processed:  13"_s);
    QCOMPARE(fx.Panel(2), u" Passed:  5"_s);
    QCOMPARE(fx.Panel(3), u" Failed:  3"_s);
    QCOMPARE(fx.Panel(4), u" Errors:  5"_s);
    QCOMPARE(fx.Page->StartButton()->text(), u"Check"_s);
    // Three files could be fixed, but the files with errors keep the button disabled.
    QVERIFY(!fx.Page->FixButton()->isEnabled());
}

void TstPageCheckForSBEs::fixButton()
{
    QTemporaryDir data;
    QStringList paths;
    // emplace_back() returns the stored path, so the path is recorded and used as the copy's
    // target in one step.
    for (const QString &name : {u"a.wav"_s, u"b.wav"_s})
        QVERIFY(QFile::copy(Fixture(u"misaligned.wav"_s), paths.emplace_back(data.filePath(name))));
    paths << Fixture(u"misaligned.flac"_s);
    TFixture fx;
    QCOMPARE(fx.Page->FixButton()->objectName(), u"btnPassListInitFixSBEs"_s);
    QCOMPARE(fx.Page->FixButton()->text(), u"Fix SBEs..."_s);
    fx.Page->AppendFiles(paths);
    QVERIFY(!fx.Page->FixButton()->isEnabled());

    // Starts as true so that the check below fails if the handler never runs.
    bool fixEnabledWhileRunning = true;
    QString startCaptionWhileRunning;
    // The states are only recorded here and compared after the run, since a failed check inside
    // the handler would leave just the handler.
    fx.OnFirstFinishedRow([&] {
        fixEnabledWhileRunning = fx.Page->FixButton()->isEnabled();
        startCaptionWhileRunning = fx.Page->StartButton()->text();
    });
    fx.Run();
    QVERIFY(!fixEnabledWhileRunning);
    QCOMPARE(startCaptionWhileRunning, u"Cancel"_s);
    QCOMPARE(fx.Panel(3), u" Failed:  3"_s);
    QVERIFY(fx.Page->FixButton()->isEnabled());

    // The set goes to the fix page, and the sector page keeps its results.
    TMessageBoxRecorder boxes;
    fx.Page->FixButton()->click();
    QVERIFY2(boxes.Texts.isEmpty(), qPrintable(boxes.Texts.join(u'|')));
    QCOMPARE(fx.Form->ActivePageIndex(), int(trFixSBEs));
    // The cast to the interface gives access to the fix page's own list, which must hold the same
    // files in the same order with their status texts.
    TTaskFileList &handed = dynamic_cast<ITaskPage *>(fx.Form->Page(trFixSBEs))->Files();
    QCOMPARE(handed.Count(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(handed.Item(i).PathFileName, fx.Page->Files()[i].PathFileName);
        QCOMPARE(handed.Item(i).StatusMessage, fx.Status(i));
    }
    fx.Form->PageCommand(trCheckForSBEs)->trigger();
    QCOMPARE(fx.Panel(3), u" Failed:  3"_s);

    // Hidden with the other buttons in a filtered view.
    fx.Form->StatusBar()->PanelClicked(3);
    QCOMPARE(fx.Page->View(), 3);
    // isHidden() reports the button's own state, regardless of whether its page is on screen.
    QVERIFY(fx.Page->FixButton()->isHidden());
    fx.Form->StatusBar()->PanelClicked(0);
    QVERIFY(!fx.Page->FixButton()->isHidden());
    QVERIFY(fx.Page->FixButton()->isEnabled());

    // A file not yet checked, then a file with an error, keep it disabled.
    fx.Page->AppendFiles({Fixture(u"cd.wav"_s)});
    QVERIFY(!fx.Page->FixButton()->isEnabled());
    // The added file passes and the three failed ones keep their results, so the button is enabled
    // again.
    fx.Run();
    QVERIFY(fx.Page->FixButton()->isEnabled());
    fx.Page->AppendFiles({Fixture(u"48k.wav"_s)});
    fx.Run();
    QCOMPARE(fx.Panel(4), u" Errors:  1"_s);
    QVERIFY(!fx.Page->FixButton()->isEnabled());
}

void TstPageCheckForSBEs::cancelAfterTheCurrentFile_data()
{
    // The check runs inside one message per file, so the button can only be
    // pressed between them: while the next-file message or the per-file
    // message is on its way.
    QTest::addColumn<int>("depth");
    // The depth is the number of message rounds that ClickAfterPostedMessages waits before it
    // presses the button.
    QTest::newRow("next file pending") << 1;
    QTest::newRow("per-file message pending") << 2;
}

void TstPageCheckForSBEs::cancelAfterTheCurrentFile()
{
    QFETCH(int, depth);
    QTemporaryDir data;
    QStringList paths;
    for (int i = 1; i <= 5; ++i)
        QVERIFY(QFile::copy(Fixture(u"cd.wav"_s), paths.emplace_back(data.filePath(u"%1.wav"_s.arg(i)))));
    TFixture fx;
    // One file at a time: the cancel falls between two files.
    WritePreferences(*fx.Form->ConfigData(), {1, true, true});
    fx.Page->AppendFiles(paths);
    TMessageBoxRecorder boxes;
    // Cancelling asks for confirmation, and without a Yes the run would go on.
    boxes.Answer = [](const TMessageBoxRequest &) { return TMsgResult::Yes; };
    QPushButton *button = fx.Page->StartButton();
    TfrmSonoQ3 *form = fx.Form.get();
    // The handler runs inside the update of the first finished row, so the click is posted from
    // there and does not happen within that update.
    fx.OnFirstFinishedRow([form, button, depth] { ClickAfterPostedMessages(form, button, depth); });
    fx.Run();
    QCOMPARE(boxes.Texts, QStringList{u"Do you really want to cancel processing?"_s});
    // The file that was finished before the cancel keeps its verdict; the four others are marked
    // as terminated.
    QCOMPARE(fx.Status(0), s_Cut);
    for (int i = 1; i < 5; ++i) {
        QCOMPARE(fx.Status(i), s_StatusTerminated);
        QCOMPARE(fx.Color(i), CL_Cancelled);
    }
    // Terminated files do not count as processed, so 1 of 5 is shown.
    QCOMPARE(fx.Panel(1), u" Processed:  1"_s);
    QCOMPARE(fx.Panel(2), u" Passed:  1"_s);
    QVERIFY(!fx.Page->FixButton()->isEnabled());
    QCOMPARE(button->text(), u"Check"_s);
}

QTEST_MAIN(TstPageCheckForSBEs)
#include "tst_pagecheckforsbes.moc"
