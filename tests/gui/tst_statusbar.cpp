// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "TestSupport.h"
#include "uStatusBarTasks.h"

#include <QFontMetrics>
#include <QImage>
#include <QLocale>
#include <QProgressBar>
#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Sets nothing but the widths, which is all that hit testing needs; the other fields keep their
// defaults.
QList<TStatusPanel> FixedPanels(const QList<int> &AWidths)
{
    QList<TStatusPanel> panels;
    for (const int width : AWidths) {
        TStatusPanel panel;
        panel.Width = width;
        panels << panel;
    }
    return panels;
}

// Gives each panel one letter, so that a whole status bar can be compared as a short string such
// as "wwgrbw". An unexpected colour shows up as '?'.
QChar ColorCode(TColor AColor)
{
    switch (AColor) {
    case CL_SystemWindowText:
        return u'w';
    case CL_Passed:
        return u'g';
    case CL_Failed:
        return u'r';
    case CL_Error:
        return u'b';
    case CL_Unclassifiable:
        return u'm';
    default:
        return u'?';
    }
}

// Whether some pixel of the rectangle is drawn in roughly that colour.
bool HasPixelNear(const QImage &AImage, const QRect &ARect, const QColor &AColor)
{
    // QRect's bottom() and right() still belong to the rectangle, hence the <= in both loops.
    for (int y = ARect.top(); y <= ARect.bottom(); ++y) {
        for (int x = ARect.left(); x <= ARect.right(); ++x) {
            const QColor c = AImage.pixelColor(x, y);
            // Antialiasing blends glyph edges with the background, so each channel may be off by
            // up to 39. Red F0 0 0 and blue 0 0 A0 differ by far more than that and cannot be
            // mistaken for each other.
            if (qAbs(c.red() - AColor.red()) < 40 && qAbs(c.green() - AColor.green()) < 40 &&
                qAbs(c.blue() - AColor.blue()) < 40)
                return true;
        }
    }
    return false;
}

} // namespace

class TTestStatusBar : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Fixes the thousands separator as a comma; otherwise "123,456" would depend on the settings
    // of the machine running the tests.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void PanelCountText()
    {
        // The leading :: is needed because the test slot has the same name and would hide the free
        // function.
        QCOMPARE(::PanelCountText(u"Total"_s, 123456, true), u" Total:  123,456"_s);
        // The last argument says whether the count is known. An unknown count reads "n/a", while a
        // known zero is shown as 0.
        QCOMPARE(::PanelCountText(u"Processed"_s, 0, false), u" Processed:  n/a"_s);
        QCOMPARE(::PanelCountText(u"Errors"_s, 0, true), u" Errors:  0"_s);
    }

    void TotalPanelSizedForSampleNumber()
    {
        TStatusBarTasks bar;
        const QFontMetrics metrics(bar.font());
        bar.SetPanels(::StatusPanelsForPage(4, metrics, nullptr));
        bar.SetPanelText(0, ::PanelCountText(u"Total"_s, 123456, true));
        QCOMPARE(bar.PanelText(0), u" Total:  123,456"_s);
        // The width is fixed by the sample "99,999". A longer count such as 123,456 does not widen
        // the panel.
        QCOMPARE(bar.Panels()[0].Width, metrics.horizontalAdvance(u" Total:  99,999"_s) + i_Space);
    }

    void StatusPanelsForPage_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("colors");    // text colours of the panels, filler included
        QTest::addColumn<QStringList>("texts"); // what each fixed panel is measured with
        // Pixels added to the measured text for each fixed panel. Most panels use 16, but some
        // pages differ, so the values are listed one by one.
        QTest::addColumn<QList<int>>("spaces");
        QTest::addColumn<QString>("ownerDrawn");
        const QString total = u" Total:  99,999"_s;
        const QString processed = u" Processed:  99,999"_s;
        const QString errors = u" Errors:  99,999"_s;
        // This page measures no text; its single panel has a fixed width, which the test checks
        // separately.
        QTest::newRow("1 create torrent") << 1 << u"ww"_s << QStringList{} << QList<int>{} << u"--"_s;
        // The errors panel is red here and on pages 9 and 10, but blue on pages 4, 5 and 7, where
        // red already marks failed or lossy files.
        QTest::newRow("3 properties")
            << 3 << u"wwwrw"_s << QStringList{total, processed, u" Properties:  99,999"_s, errors}
            << QList<int>{16, 16, 16, 16} << u"XXXX-"_s;
        QTest::newRow("4 test") << 4 << u"wwgrbw"_s
                                << QStringList{total, processed, u" Passed:  99,999"_s, u" Failed:  99,999"_s,
                                               errors}
                                << QList<int>{16, 16, 16, 16, 16} << u"XXXXX-"_s;
        QTest::newRow("5 SBE check") << 5 << u"wwgrbw"_s
                                     << QStringList{total, processed, u" Passed:  99,999"_s,
                                                    u" Failed:  99,999"_s, errors}
                                     << QList<int>{16, 16, 16, 16, 16} << u"XXXXX-"_s;
        // Neither panel shows a count, so both are drawn in the normal way, and each gets 32
        // pixels of extra room.
        QTest::newRow("6 spectral") << 6 << u"www"_s
                                    << QStringList{u" View:  proportions preserved"_s, u" Zoom:  200%"_s}
                                    << QList<int>{32, 32} << u"---"_s;
        QTest::newRow("7 lossy check") << 7 << u"wwgrmbw"_s << QStringList{total,
                                                                           processed,
                                                                           u" Lossless:  99,999"_s,
                                                                           u" Lossy:  99,999"_s,
                                                                           u" Unclassifiable:  99,999"_s,
                                                                           errors}
                                       << QList<int>{16, 16, 16, 16, 21, 16} << u"XXXXXX-"_s;
        QTest::newRow("9 strip header")
            << 9 << u"wwbgrw"_s
            << QStringList{total, processed, u" Skipped:  99,999"_s, u" Stripped:  99,999"_s, errors}
            << QList<int>{15, 15, 16, 16, 16} << u"XXXXX-"_s;
        QTest::newRow("10 seek tables")
            << 10 << u"wwbgrw"_s
            << QStringList{total, processed, u" Skipped:  99,999"_s, u" Created:  99,999"_s, errors}
            << QList<int>{16, 16, 16, 16, 16} << u"XXXXX-"_s;
    }
    void StatusPanelsForPage()
    {
        QFETCH(int, page);
        QFETCH(QString, colors);
        QFETCH(QStringList, texts);
        QFETCH(QList<int>, spaces);
        QFETCH(QString, ownerDrawn);
        TMessageBoxRecorder recorder;
        // Expected and actual widths come from the same metrics, so the test holds for any
        // application font.
        const QFontMetrics metrics(QApplication::font());
        const QList<TStatusPanel> panels = ::StatusPanelsForPage(page, metrics, nullptr);
        QString actualColors;
        QString actualOwnerDrawn;
        for (const TStatusPanel &panel : panels) {
            actualColors += ColorCode(panel.TextColor);
            actualOwnerDrawn += panel.OwnerDrawn ? u'X' : u'-';
        }
        // Comparing whole strings checks the number of panels too. A mismatch ends the test here,
        // which keeps the indexes used below in range.
        QCOMPARE(actualColors, colors);
        QCOMPARE(actualOwnerDrawn, ownerDrawn);
        QCOMPARE(panels.last().Width, i_PanelFiller);
        for (int i = 0; i < texts.size(); ++i)
            QCOMPARE(panels[i].Width, metrics.horizontalAdvance(texts[i]) + spaces[i]);
        if (page == 1) {
            QCOMPARE(panels[0].Width, 400);
            QCOMPARE(panels[0].Text, u" Progress:  "_s);
        }
        // Rows beginning with 'X' are the pages with counts; before a run their second panel has
        // no count to show yet.
        if (ownerDrawn.startsWith(u'X'))
            QCOMPARE(panels[1].Text, u" Processed:  n/a"_s);
        QVERIFY(recorder.Texts.isEmpty());
    }

    void StatusPanelsForPageWithoutLayout()
    {
        TMessageBoxRecorder recorder;
        const QFontMetrics metrics(QApplication::font());
        // Page 0 is a valid page that simply has no panels, so the result is empty and no message
        // appears. The numbers just outside the range, -1 and i_PageCount, also give an empty list
        // but must be reported.
        QVERIFY(::StatusPanelsForPage(0, metrics, nullptr).isEmpty());
        QVERIFY(recorder.Texts.isEmpty());
        for (const int page : {i_PageCount, -1}) {
            // Cleared on each pass so that both invalid numbers have to raise a diagnostic of
            // their own.
            recorder.Clear();
            QVERIFY(::StatusPanelsForPage(page, metrics, nullptr).isEmpty());
            QVERIFY(recorder.HasDiagnostic(u"Invalid parameter"_s, u"AssembleStatusBarPanels"_s));
        }
    }

    void GetIndexClickedStatusBarPanel_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("expected");
        // With widths 50 and 30, panel 0 covers x from 0 to 49, panel 1 from 50 to 79, and the
        // filler begins at 80. The rows test both sides of each edge.
        QTest::newRow("before first") << -1 << -1;
        QTest::newRow("first pixel") << 0 << 0;
        QTest::newRow("inside first") << 25 << 0;
        QTest::newRow("last pixel of first") << 49 << 0;
        QTest::newRow("first pixel of second") << 50 << 1;
        QTest::newRow("last pixel of second") << 79 << 1;
        QTest::newRow("filler") << 80 << 2;
        // Even far outside the 200 pixel wide bar the last panel answers, since the filler has no
        // right limit.
        QTest::newRow("beyond last") << 5000 << 2;
    }
    void GetIndexClickedStatusBarPanel()
    {
        QFETCH(int, x);
        QFETCH(int, expected);
        TStatusBarTasks bar;
        bar.resize(200, 22);
        // A bar without panels has nothing to hit, so every x gives -1.
        QCOMPARE(bar.GetIndexClickedStatusBarPanel(x), -1);
        bar.SetPanels(FixedPanels({50, 30, i_PanelFiller}));
        QCOMPARE(bar.GetIndexClickedStatusBarPanel(x), expected);
    }

    void ClickEmitsPanelIndex()
    {
        TStatusBarTasks bar;
        QCOMPARE(bar.objectName(), u"sbStatusTasks"_s);
        QVERIFY(bar.minimumHeight() >= 21);
        bar.SetPanels(FixedPanels({50, 30, i_PanelFiller}));
        bar.resize(200, 22);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QSignalSpy spy(&bar, &TStatusBarTasks::PanelClicked);
        QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(60, 10));
        // Only left clicks count: this one must emit nothing, leaving two signals, for panel 1 at
        // x 60 and for the filler at x 150.
        QTest::mouseClick(&bar, Qt::RightButton, {}, QPoint(10, 10));
        QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(150, 10));
        QCOMPARE(spy.size(), 2);
        QCOMPARE(spy[0][0].toInt(), 1);
        QCOMPARE(spy[1][0].toInt(), 2);
    }

    void HighlightedPanelAndTextColours()
    {
        TStatusBarTasks bar;
        bar.SetPanels(::StatusPanelsForPage(4, QFontMetrics(bar.font()), nullptr));
        bar.resize(900, 24);
        const QColor face = bar.palette().color(QPalette::Button);
        const QColor highlight(0xFF, 0xFB, 0xF0);
        // If both colours were the same, the background checks below could not tell a highlighted
        // panel from a plain one.
        QVERIFY(face != highlight);
        // Right of the text, clear of the separator line.
        auto background = [&bar](const QImage &AImage, int AIndex) {
            const QRect r = bar.PanelRect(AIndex);
            return AImage.pixelColor(r.right() - 3, r.center().y());
        };

        // Panel 2 is "Passed" on this page. Its neighbours are checked too, so a highlight drawn
        // beyond the panel's edges would be noticed.
        bar.SetHighlightedPanel(2);
        QImage image = bar.grab().toImage();
        QCOMPARE(background(image, 2), highlight);
        QCOMPARE(background(image, 1), face);
        QCOMPARE(background(image, 3), face);
        QVERIFY(HasPixelNear(image, bar.PanelRect(3), QColor(0xF0, 0, 0)));
        QVERIFY(HasPixelNear(image, bar.PanelRect(4), QColor(0, 0, 0xA0)));
        // The errors panel must be blue only; red here would mean the colour of the failed panel
        // had carried over.
        QVERIFY(!HasPixelNear(image, bar.PanelRect(4), QColor(0xF0, 0, 0)));

        bar.SetHighlightedPanel(-1);
        // The earlier image is a snapshot, so the bar has to be rendered again to see the
        // highlight gone.
        image = bar.grab().toImage();
        QCOMPARE(background(image, 2), face);
    }

    void ProgressGauge()
    {
        TStatusBarTasks bar;
        bar.SetPanels(::StatusPanelsForPage(1, QFontMetrics(bar.font()), nullptr));
        bar.resize(800, 24);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        // The gauge is created on demand: it does not exist before SetGauge(true, ...) and is gone
        // after SetGauge(false, ...).
        QVERIFY(!bar.Gauge());
        bar.SetGauge(true, 1000);
        QProgressBar *gauge = bar.Gauge();
        QVERIFY(gauge);
        QCOMPARE(gauge->parent(), &bar);
        QCOMPARE(gauge->maximum(), 1000);
        const int textWidth = bar.fontMetrics().horizontalAdvance(u" Progress:  "_s);
        const QRect panel = bar.PanelRect(0);
        // The gauge starts 10 pixels after the caption and ends 10 before the panel's right edge,
        // with 2 free above and below. In a panel 400 wide with a caption of 70, it starts at 80
        // and is 310 wide.
        QCOMPARE(gauge->geometry(), QRect(panel.left() + textWidth + 10, panel.top() + 2,
                                          panel.width() - textWidth - 20, panel.height() - 4));
        QCOMPARE(gauge->palette().color(QPalette::Highlight), QColor(0xFF, 0xFF, 0xA0));
        bar.SetGaugeValue(250);
        QCOMPARE(gauge->value(), 250);

        bar.resize(800, 30);
        // A resize must carry the gauge along, as it is a child widget placed by hand and not by a
        // layout.
        QCOMPARE(gauge->height(), bar.PanelRect(0).height() - 4);

        // A QPointer turns null when its object is destroyed, so it shows that SetPanels() deletes
        // the gauge at once. The plain pointer must not be used after that.
        QPointer<QProgressBar> watch(gauge);
        bar.SetPanels(::StatusPanelsForPage(2, QFontMetrics(bar.font()), nullptr));
        QVERIFY(watch.isNull());
        // A new gauge can be made after the panels have changed, and it takes the new maximum
        // instead of the old 1000.
        bar.SetGauge(true, 100);
        QCOMPARE(bar.Gauge()->maximum(), 100);
        bar.SetGauge(false, 0);
        QVERIFY(!bar.Gauge());
    }
};

QTEST_MAIN(TTestStatusBar)
#include "tst_statusbar.moc"
