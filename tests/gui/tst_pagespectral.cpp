// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "GuiTestSupport.h"

#include "tools/uSpectrograms.h"
#include "tools/uToolRunner.h"
#include "uMain.h"
#include "uPagePerformSpectralAnalysis.h"
#include "uSpectrogramView.h"
#include "uStatusBarTasks.h"

#include <QComboBox>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>

namespace {

// Tests the spectral analysis page from end to end: it makes noise files with sox, has their
// spectrograms drawn, and checks image numbers, views, zoom, marked sections, saving and
// cancelling. TFixture opens the window on the page; Add puts files in its list and Run analyses
// them and waits until no task is left. Results are read back through File by row and through
// Image by spectrogram number, which differ once a file has failed. FData holds the three source
// files for all tests, so a test that needs a damaged or longer file makes it in a folder of its
// own.
bool Noise(const QString &APath, int ASeconds)
{
    return RunProgram(u"sox"_s, {u"-R"_s, u"-n"_s, u"-r"_s, u"44100"_s, u"-c"_s, u"2"_s, u"-b"_s, u"16"_s,
                                 APath, u"synth"_s, QString::number(ASeconds), u"pinknoise"_s});
}

struct TFixture {
    TFixture()
    {
        Form = std::make_unique<TfrmSonoQ3>(QStringList{u"sonoq"_s}, Config.path() + u'/', Config.path());
        Form->PageCommand(trPerformSpectralAnalysis)->trigger();
        Form->ShowWindow();
        Page = static_cast<TPagePerformSpectralAnalysis *>(Form->Page(trPerformSpectralAnalysis));
    }
    // AddFiles is given a copy, so the caller's list stays as it is. FilesAdded follows once the
    // paths are in.
    void Add(const QStringList &APaths)
    {
        QStringList staged = APaths;
        Page->AddFiles(staged);
        Page->FilesAdded(true);
    }
    const TAudioFileSpectrogram &File(int AIndex) { return Page->List()[AIndex]; }
    // The last argument names the row to be analysed, or -1 for the whole list. It is worked out
    // before Analyse starts, so a selection that moves during the run does not change it.
    void Run(TWhatToAnalyse AWhat)
    {
        RunTaskAndWait(
            Page->List(), [this, AWhat] { Page->Analyse(AWhat); },
            [this] { return Form->TaskRunning() == trNone; }, AWhat == wtaAll ? -1 : Page->SelectedIndex());
    }
    // Takes the number of a spectrogram, not a row: after a failed file in row 1, the file in row
    // 2 has image 1.
    QString Image(int ANumber) const { return SpectrogramImagePath(Page->DirSpectrograms(), ANumber); }

    // Has to precede Form, since the window is then destroyed before its folder.
    QTemporaryDir Config;
    std::unique_ptr<TfrmSonoQ3> Form;
    TPagePerformSpectralAnalysis *Page = nullptr;
};

// With SONOQ_SCREENSHOTS_DIR set (scripts/screenshots.sh), the window is
// saved as a PNG file.
void Screenshot(QWidget *AWindow, const QString &AName)
{
    const QString folder = qEnvironmentVariable("SONOQ_SCREENSHOTS_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    // Lets pending layout and paint events finish, so the picture shows the current state.
    QCoreApplication::processEvents();
    QVERIFY(AWindow->grab().save(folder + u'/' + AName + u".png"_s));
}

void Wheel(QWidget *AWidget, int ADelta, Qt::KeyboardModifiers AModifiers)
{
    const QPointF at(AWidget->width() / 2.0, AWidget->height() / 2.0);
    // The movement goes in as the angle delta, where 120 is one notch of a usual wheel; the pixel
    // delta stays empty.
    QWheelEvent event(at, AWidget->mapToGlobal(at), QPoint(), QPoint(0, ADelta), Qt::NoButton, AModifiers,
                      Qt::NoScrollPhase, false);
    // sendEvent returns after the event has been handled, so the effect can be checked on the next
    // line.
    QCoreApplication::sendEvent(AWidget, &event);
}

} // namespace

class TstPageSpectral : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void numberingSectionsAndSaving();
    void truncatedWaveLosesItsImage();
    void cancelDuringALongFile();
    void analyseAsksWhileASectionIsMarked();

private:
    QTemporaryDir FData;
};

void TstPageSpectral::initTestCase()
{
    QVERIFY(Noise(FData.filePath(u"1-first.wav"_s), 20));
    QVERIFY(RunProgram(
        u"flac"_s, {u"-s"_s, FData.filePath(u"1-first.wav"_s), u"-o"_s, FData.filePath(u"2-broken.flac"_s)}));
    // Flips all bits of the byte in the middle. The size and the start of the file stay as they
    // were, so the damage shows only when the audio is decoded.
    QByteArray flac = ReadAll(FData.filePath(u"2-broken.flac"_s));
    flac[flac.size() / 2] = char(flac[flac.size() / 2] ^ 0xFF);
    QVERIFY(WriteAll(FData.filePath(u"2-broken.flac"_s), flac));
    // Made from the undamaged WAVE file, so the failure in the middle has a good file on either
    // side.
    QVERIFY(RunProgram(
        u"wavpack"_s, {u"-q"_s, FData.filePath(u"1-first.wav"_s), u"-o"_s, FData.filePath(u"3-third.wv"_s)}));
}

void TstPageSpectral::numberingSectionsAndSaving()
{
    TFixture fx;
    fx.Add({FData.filePath(u"1-first.wav"_s), FData.filePath(u"2-broken.flac"_s),
            FData.filePath(u"3-third.wv"_s)});
    QCOMPARE(fx.Page->FilesBox()->count(), 3);
    fx.Run(wtaAll);
    QCOMPARE(fx.File(0).StatusMessage, u"spectrogram created"_s);
    QCOMPARE(fx.File(1).StatusMessage, u"unknown error"_s);
    QCOMPARE(fx.File(1).TextColor, CL_ErrorRed);
    QCOMPARE(fx.File(2).StatusMessage, u"spectrogram created"_s);
    // The damaged file uses no number up.
    QCOMPARE(fx.File(0).NumberSpectrogram, 0);
    // -1 means that the file has no spectrogram.
    QCOMPARE(fx.File(1).NumberSpectrogram, -1);
    QCOMPARE(fx.File(2).NumberSpectrogram, 1);
    // Three files were analysed but two images exist, numbered 0 and 1, so the next one is 2.
    QCOMPARE(fx.Page->NextImageNumber(), 2);
    QCOMPARE(fx.File(0).Duration, 20.0f);
    // Image 1 belongs to the third file.
    QVERIFY(QFileInfo::exists(fx.Image(0)) && QFileInfo::exists(fx.Image(1)));
    // The last file of the run is selected and shown.
    QCOMPARE(fx.Page->SelectedIndex(), 2);
    QVERIFY(fx.Page->Viewer()->Picture()->HasImage());
    QCOMPARE(fx.Form->StatusBar()->PanelText(2), u" Status:  spectrogram created"_s);
    Screenshot(fx.Form.get(), u"spectral-stretched"_s);

    // Shift and the wheel step through the files: the damaged one has no image.
    Wheel(fx.Page->Viewer()->viewport(), 120, Qt::ShiftModifier);
    // Turning the wheel up goes to the previous file: 2, then 1, then 0. At the first file a
    // further turn changes nothing; it does not wrap round.
    QCOMPARE(fx.Page->SelectedIndex(), 1);
    QVERIFY(!fx.Page->Viewer()->Picture()->HasImage());
    QCOMPARE(fx.Form->StatusBar()->PanelText(2), u" Status:  unknown error"_s);
    Wheel(fx.Page->Viewer()->viewport(), 120, Qt::ShiftModifier);
    QCOMPARE(fx.Page->SelectedIndex(), 0);
    Wheel(fx.Page->Viewer()->viewport(), 120, Qt::ShiftModifier);
    QCOMPARE(fx.Page->SelectedIndex(), 0);
    QVERIFY(fx.Page->Viewer()->Picture()->HasImage());

    // Analysed again, a file keeps its number.
    fx.Page->SelectFile(0);
    fx.Run(wtaSelectedFull);
    QCOMPARE(fx.File(0).NumberSpectrogram, 0);
    // The image was replaced under its old number, so no new one was taken.
    QCOMPARE(fx.Page->NextImageNumber(), 2);

    // A section marked at x = 158 in the proportional view at 100 % starts
    // 100 pixels of time into the file.
    fx.Page->ToggleView();
    QCOMPARE(fx.Form->StatusBar()->PanelText(0), u" View:  proportions preserved"_s);
    QCOMPARE(fx.Form->StatusBar()->PanelText(1), u" Zoom:  100%"_s);
    TSpectrogramImage *picture = fx.Page->Viewer()->Picture();
    QCOMPARE(picture->size(), QSize(944, 613));
    QTest::mouseClick(picture, Qt::RightButton, {}, QPoint(158, 300));
    // The time axis begins at x = 58, so x = 158 is 100 pixels in. With 799 pixels for 20 seconds
    // that is 100 * 20 / 799, about 2.5 seconds.
    QCOMPARE(fx.File(0).SectionStartTime, float(100 * 20.0f / 799));
    QCOMPARE(picture->SectionLeft(), 158);
    QCOMPARE(picture->SectionWidth(), 80);
    // Left of the axis nothing changes.
    QTest::mouseClick(picture, Qt::RightButton, {}, QPoint(40, 300));
    // x = 40 lies before the axis at 58, so the earlier mark stays.
    QCOMPARE(picture->SectionLeft(), 158);
    Screenshot(fx.Form.get(), u"spectral-proportional"_s);
    // The wheel zooms the proportional view in steps of 10, from 50 to 500 %.
    for (int i = 0; i < 10; ++i)
        Wheel(fx.Page->Viewer()->viewport(), 120, Qt::NoModifier);
    // Ten notches of 10 lead from 100 to 200 %, and the picture doubles from 944 x 613 to 1888 x
    // 1226.
    QCOMPARE(fx.Page->Viewer()->Zoom(), 200);
    QCOMPARE(fx.Form->StatusBar()->PanelText(1), u" Zoom:  200%"_s);
    QCOMPARE(picture->size(), QSize(1888, 1226));
    // The mark is kept in coordinates of the unzoomed picture, so it is still 158 at 200 %.
    QCOMPARE(picture->SectionLeft(), 158);
    Screenshot(fx.Form.get(), u"spectral-zoom200-section"_s);
    // The zoom pop-up snaps its bar to steps of 10 (the top means 500 %).
    QCOMPARE(TfrmZoomTrackbar::SnappedPosition(313), 310);
    // A value halfway between two steps goes down: 315 gives 310, while 316 gives 320.
    QCOMPARE(TfrmZoomTrackbar::SnappedPosition(315), 310);
    QCOMPARE(TfrmZoomTrackbar::SnappedPosition(316), 320);
    fx.Form->StatusBar()->setFocus();
    fx.Page->OpenZoomPopup();
    auto *popup = fx.Form->findChild<TfrmZoomTrackbar *>();
    QVERIFY(popup != nullptr);
    // The bar runs against the zoom, which is 550 minus its value: 200 % stands at 350. Setting
    // 313 snaps to 310 and gives 550 - 310 = 240 %.
    QCOMPARE(popup->Bar()->value(), 350);
    popup->Bar()->setValue(313);
    QCOMPARE(fx.Page->Viewer()->Zoom(), 240);
    popup->close();
    fx.Page->SetZoom(200);

    // The signal is sent by hand, so the menu updates its entries without being opened. Entry 1
    // draws the marked section and is visible because a mark exists.
    Q_EMIT fx.Page->AnalyseMenu()->aboutToShow();
    const QList<QAction *> entries = fx.Page->AnalyseMenu()->actions();
    QVERIFY(entries[1]->isVisible());
    fx.Run(wtaSelectedSection);
    QCOMPARE(fx.File(0).StatusMessage, u"spectrogram created"_s);
    // The start time also carries a state: -1 stands for a full spectrogram without a mark, -2 for
    // one that shows a section. A real mark is above 0 here.
    QCOMPARE(fx.File(0).SectionStartTime, -2.0f);
    QCOMPARE(fx.File(0).NumberSpectrogram, 0);
    // A section spectrogram takes no new section.
    QTest::mouseClick(picture, Qt::RightButton, {}, QPoint(400, 300));
    QCOMPARE(fx.File(0).SectionStartTime, -2.0f);
    Q_EMIT fx.Page->AnalyseMenu()->aboutToShow();
    QVERIFY(!entries[1]->isVisible());

    // Saved next to their audio files.
    TMessageBoxRecorder boxes;
    fx.Page->SaveSpectrograms(false);
    // The message and the end of the task may come after SaveSpectrograms has returned, so both
    // are waited for.
    QTRY_COMPARE(boxes.Texts, QStringList{u"The spectrogram images were successfully saved."_s});
    QTRY_COMPARE(fx.Form->TaskRunning(), trNone);
    // Each image is saved under the name of its audio file with .png, byte for byte the same. The
    // third file's picture is image 1, as the damaged file has none and leaves no PNG behind.
    QCOMPARE(ReadAll(FData.filePath(u"1-first.png"_s)), ReadAll(fx.Image(0)));
    QCOMPARE(ReadAll(FData.filePath(u"3-third.png"_s)), ReadAll(fx.Image(1)));
    QVERIFY(!QFileInfo::exists(FData.filePath(u"2-broken.png"_s)));

    // Clearing the list deletes the images and returns to the stretched view.
    fx.Page->ClearFileList();
    QVERIFY(!QFileInfo::exists(fx.Image(0)));
    // Numbering starts again at 0 once the list is empty.
    QCOMPARE(fx.Page->NextImageNumber(), 0);
    QCOMPARE(fx.Form->StatusBar()->PanelText(0), u" View:  stretched to fit"_s);
}

// The button's left click after marking a section asks whether to draw the
// section or the whole file; the pop-up still offers both.
void TstPageSpectral::analyseAsksWhileASectionIsMarked()
{
    TFixture fx;
    fx.Add({FData.filePath(u"1-first.wav"_s)});
    QPushButton *analyse = fx.Page->AnalyseButton();
    TMessageBoxRecorder boxes;
    // Starts an analysis with a real click and waits for its end. The recorder is cleared first,
    // so the box count afterwards belongs to this click alone. The answer is captured by value,
    // because the recorder keeps the lambda after this function has returned.
    const auto click = [&](TMsgResult AAnswer) {
        boxes.Clear();
        boxes.Answer = [AAnswer](const TMessageBoxRequest &) { return AAnswer; };
        RunTaskAndWait(
            fx.Page->List(), [analyse] { QTest::mouseClick(analyse, Qt::LeftButton); },
            [&fx] { return fx.Form->TaskRunning() == trNone; });
    };
    // Nothing marked: no question.
    click(TMsgResult::Yes);
    QVERIFY(boxes.Texts.isEmpty());
    QCOMPARE(fx.File(0).SectionStartTime, -1.0f);
    // The marks are set in the proportional view, where x = 158 lies right of the axis.
    fx.Page->ToggleView();
    TSpectrogramImage *picture = fx.Page->Viewer()->Picture();
    // Used again after each full drawing, since that drops the mark.
    const auto mark = [&] {
        QTest::mouseClick(picture, Qt::RightButton, {}, QPoint(158, 300));
        QVERIFY(fx.File(0).SectionStartTime > 0);
    };
    mark();
    const float marked = fx.File(0).SectionStartTime;

    // Cancel: nothing is drawn and the mark stays.
    boxes.Clear();
    boxes.Answer = [](const TMessageBoxRequest &) { return TMsgResult::Cancel; };
    // Clicked directly and not through the helper: after Cancel no task starts, so there would be
    // no run to wait for.
    QTest::mouseClick(analyse, Qt::LeftButton);
    QCOMPARE(boxes.Boxes.size(), size_t(1));
    QCOMPARE(boxes.Boxes.front().Buttons, TMsgButtons::YesNoCancel);
    QVERIFY(boxes.Texts.first().contains(u"marked"_s));
    QCOMPARE(fx.Form->TaskRunning(), trNone);
    QCOMPARE(fx.File(0).SectionStartTime, marked);
    QCOMPARE(picture->SectionLeft(), 158);

    // No: the whole file again, which drops the mark.
    click(TMsgResult::No);
    QCOMPARE(boxes.Boxes.size(), size_t(1));
    QCOMPARE(fx.File(0).StatusMessage, u"spectrogram created"_s);
    QCOMPARE(fx.File(0).SectionStartTime, -1.0f);

    // Yes: the marked section.
    mark();
    click(TMsgResult::Yes);
    QCOMPARE(boxes.Boxes.size(), size_t(1));
    QCOMPARE(fx.File(0).StatusMessage, u"spectrogram created"_s);
    QCOMPARE(fx.File(0).SectionStartTime, -2.0f);

    // The pop-up keeps its three entries, the section entry while one is marked.
    const QList<QAction *> entries = fx.Page->AnalyseMenu()->actions();
    QCOMPARE(entries.size(), 3);
    Q_EMIT fx.Page->AnalyseMenu()->aboutToShow();
    // The section has just been drawn, so the start time is -2 and no mark is left to offer.
    QVERIFY(!entries[1]->isVisible());
}

void TstPageSpectral::truncatedWaveLosesItsImage()
{
    QTemporaryDir dir;
    const QString wave = dir.filePath(u"cut.wav"_s);
    QVERIFY(QFile::copy(FData.filePath(u"1-first.wav"_s), wave));
    // Half of the audio is gone, but the header still states the full length, which is how the
    // loss can be noticed.
    QVERIFY(QFile::resize(wave, QFileInfo(wave).size() / 2));
    TFixture fx;
    fx.Add({wave});
    fx.Run(wtaAll);
    QCOMPARE(fx.File(0).StatusMessage, u"file is possibly truncated"_s);
    // The file gets no number and the next one stays 0, so a rejected image uses none up.
    QCOMPARE(fx.File(0).NumberSpectrogram, -1);
    QVERIFY(!fx.Page->Viewer()->Picture()->HasImage());
    QVERIFY(!fx.Page->SaveButton()->isEnabled());
    QCOMPARE(fx.Page->NextImageNumber(), 0);
}

void TstPageSpectral::cancelDuringALongFile()
{
    QTemporaryDir dir;
    const QString longer = dir.filePath(u"long.wav"_s);
    // Ten minutes of noise, so that sox is still reading the file when it is caught.
    QVERIFY(Noise(longer, 600));
    TFixture fx;
    fx.Add({longer, FData.filePath(u"1-first.wav"_s)});
    TMessageBoxRecorder boxes;
    boxes.Answer = [](const TMessageBoxRequest &) { return TMsgResult::Yes; };
    // Held still, sox cannot finish before the cancel reaches it.
    TProcessHolder sox([&longer](const QList<QByteArray> &AArgv) {
        // The file is the first argument after the program name. The size is tested first because
        // both entries are read.
        return AArgv.size() >= 2 && AArgv[0].endsWith("/sox") && QFile::decodeName(AArgv[1]) == longer;
    });
    // Called directly, since Run would come back only after the end of the task.
    fx.Page->Analyse(wtaAll);
    int first = -1;
    int other = -1;
    // The rows are looked up and not assumed, because the list need not keep the order in which
    // the files were added.
    QVERIFY(fx.Page->List().Find(longer, first));
    QVERIFY(fx.Page->List().Find(FData.filePath(u"1-first.wav"_s), other));
    // Ends as soon as sox is held, or when the image is finished already, in which case the test
    // is skipped.
    QTRY_VERIFY_WITH_TIMEOUT(sox.Done() || fx.File(first).StatusMessage == u"spectrogram created"_s, 60000);
    if (!sox.Done())
        QSKIP("sox ended before the test could hold it");
    // While a task runs, this button cancels it, and the recorder answers Yes.
    fx.Page->AnalyseButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(fx.Form->TaskRunning() == trNone, 10000);
    // The file being worked on is marked as cancelled and gets no number; one that was still
    // waiting is marked as terminated instead.
    QCOMPARE(fx.File(first).StatusMessage, s_StatusCancelled);
    QCOMPARE(fx.File(first).NumberSpectrogram, -1);
    // A file after it is left over; one before it keeps its spectrogram.
    if (other > first) {
        QCOMPARE(fx.File(other).StatusMessage, s_StatusTerminated);
        QCOMPARE(fx.File(other).TextColor, CL_Cancelled);
    } else {
        QCOMPARE(fx.File(other).StatusMessage, u"spectrogram created"_s);
    }
}

QTEST_MAIN(TstPageSpectral)
#include "tst_pagespectral.moc"
