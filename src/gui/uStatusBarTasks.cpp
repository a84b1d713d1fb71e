// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uStatusBarTasks.h"

#include "misc/uMiscMessages.h"
#include "uListPage.h"
#include "uPageDescriptions.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QToolTip>

using namespace Qt::StringLiterals;

namespace {

// Builds the panel lists for the pages' status bars and runs the bar that shows them.
// StatusPanelsForPage turns a page description into measured panels, and SetPanels hands them to
// the bar. Painting, click lookup, tooltips and the gauge all take their positions from PanelRect,
// so they agree on where a panel lies. The gauge is a child widget made on demand over panel 0;
// SetPanels deletes it, so SetGauge has to follow SetPanels.
struct TCountPanel {
    QString Label;
    TColor Color;
    int Space = i_Space;
};

// The text starts as "n/a", but the width is measured for i_MaxNumber plus the spacing, so the
// panel need not grow when counts arrive through SetPanelText, which never measures again.
TStatusPanel CountPanel(const TCountPanel &APanel, const QFontMetrics &AMetrics)
{
    TStatusPanel panel;
    panel.Text = PanelCountText(APanel.Label, 0, false);
    panel.Width = AMetrics.horizontalAdvance(PanelCountText(APanel.Label, i_MaxNumber, true)) + APanel.Space;
    panel.TextColor = APanel.Color;
    panel.OwnerDrawn = true;
    return panel;
}

QList<TStatusPanel> CountPanels(const QList<TCountPanel> &APanels, const QFontMetrics &AMetrics)
{
    QList<TStatusPanel> panels;
    for (const TCountPanel &panel : APanels)
        panels << CountPanel(panel, AMetrics);
    // The default width is i_PanelFiller, so this empty panel takes the rest of the bar. It counts
    // in PanelCount and can be clicked.
    panels << TStatusPanel{};
    return panels;
}

TStatusPanel TextPanel(const QString &AText, int AWidth)
{
    TStatusPanel panel;
    panel.Text = AText;
    panel.Width = AWidth;
    return panel;
}

} // namespace

QString PanelCountText(const QString &ALabel, qint64 AValue, bool AApplies)
{
    return u" "_s + ALabel + u":  "_s + (AApplies ? QLocale().toString(AValue) : u"n/a"_s);
}

QList<TStatusPanel> StatusPanelsForPage(int APage, const QFontMetrics &AMetrics, QObject *AOwner)
{
    const TPageDescription &page = PageDescription(APage);
    switch (page.Panels) {
    case ppProgress:
        return {TextPanel(s_PanelProgress, 400), TStatusPanel{}};
    case ppViewer:
        // Both texts start empty; the widths come from sample texts, so a later SetPanelText finds
        // its room reserved.
        return {TextPanel(QString(), AMetrics.horizontalAdvance(u" View:  proportions preserved"_s) + 32),
                TextPanel(QString(), AMetrics.horizontalAdvance(u" Zoom:  %1%"_s.arg(200)) + 32),
                TStatusPanel{}};
    case ppCounts: {
        // These two come first, so the page's counter n (from 0) sits in panel n + 2.
        QList<TCountPanel> panels{{u"Total"_s, CL_SystemWindowText, page.TotalSpace},
                                  {u"Processed"_s, CL_SystemWindowText, page.TotalSpace}};
        for (const TResultClass &counter : page.Counters)
            panels.append({counter.Label, counter.Color, counter.Space});
        return CountPanels(panels, AMetrics);
    }
    case ppNone:
        break;
    }
    if (APage != i_PageNone)
        DebugErrorMessageBox(AOwner, s_InvalidParameter, u"AssembleStatusBarPanels"_s);
    return {};
}

TStatusBarTasks::TStatusBarTasks(QWidget *AParent) : QStatusBar(AParent)
{
    setObjectName(u"sbStatusTasks"_s);
    setMinimumHeight(21);
}

void TStatusBarTasks::SetPanels(const QList<TStatusPanel> &APanels)
{
    // Deleting the widget also nulls the QPointer, so a late SetGaugeValue does nothing. The
    // highlight is reset below because its index belonged to the old list.
    delete FGauge;
    FPanels = APanels;
    FHighlightedPanel = -1;
    update();
}

QString TStatusBarTasks::PanelText(int AIndex) const
{
    return AIndex >= 0 && AIndex < PanelCount() ? FPanels[AIndex].Text : QString();
}

void TStatusBarTasks::SetPanelText(int AIndex, const QString &AText)
{
    if (AIndex < 0 || AIndex >= PanelCount() || FPanels[AIndex].Text == AText)
        return;
    FPanels[AIndex].Text = AText;
    update(PanelRect(AIndex));
}

void TStatusBarTasks::SetPanelHint(int AIndex, const QString &AHint)
{
    if (AIndex >= 0 && AIndex < PanelCount())
        FPanels[AIndex].Hint = AHint;
}

void TStatusBarTasks::SetHighlightedPanel(int AIndex)
{
    if (AIndex == FHighlightedPanel)
        return;
    FHighlightedPanel = AIndex;
    // Repaints the whole bar, as both the old and the new panel change. Only owner-drawn panels
    // show the highlight.
    update();
}

// The left edge is the sum of the widths before it, a filler counting as 0. The last panel reaches
// at least to the right edge, even with a fixed width. In a bar 500 wide with widths 100, 150 and
// -1, panel 2 starts at 250 and is 250 wide.
QRect TStatusBarTasks::PanelRect(int AIndex) const
{
    if (AIndex < 0 || AIndex >= PanelCount())
        return {};
    int left = 0;
    for (int i = 0; i < AIndex; ++i)
        left += qMax(0, FPanels[i].Width);
    const int panelWidth = AIndex == PanelCount() - 1 || FPanels[AIndex].Width == i_PanelFiller
                               ? qMax(FPanels[AIndex].Width, width() - left)
                               : FPanels[AIndex].Width;
    return QRect(left, 1, qMax(0, panelWidth), qMax(0, height() - 2));
}

// edge is the last pixel of the panels passed so far. With widths 100 and 150, x = 99 stops at
// edge 99 in panel 0, while x = 100 goes on to edge 249 in panel 1. Beyond the last edge the last
// panel is returned; without panels, -1.
int TStatusBarTasks::GetIndexClickedStatusBarPanel(int AX) const
{
    int edge = -1;
    int index = -1;
    for (int i = 0; i < PanelCount() && edge < AX; ++i) {
        edge += PanelRect(i).width();
        index = i;
    }
    return index;
}

void TStatusBarTasks::SetGauge(bool AVisible, int AMaximum)
{
    if (!AVisible) {
        delete FGauge;
        return;
    }
    if (!FGauge) {
        FGauge = new QProgressBar(this);
        FGauge->setTextVisible(false);
        QPalette palette = FGauge->palette();
        const QColor face = palette.color(QPalette::Button);
        palette.setColor(QPalette::Highlight, ToQColor(CL_Gauge, palette));
        palette.setColor(QPalette::Base, face);
        palette.setColor(QPalette::Window, face);
        FGauge->setPalette(palette);
    }
    // A maximum of 0 makes QProgressBar show its busy indicator.
    FGauge->setRange(0, AMaximum);
    PlaceGauge();
    FGauge->show();
}

QProgressBar *TStatusBarTasks::Gauge() const
{
    return FGauge.data();
}

void TStatusBarTasks::SetGaugeValue(int AValue)
{
    if (FGauge)
        FGauge->setValue(AValue);
}

void TStatusBarTasks::PlaceGauge()
{
    if (!FGauge || FPanels.isEmpty())
        return;
    const QRect panel = PanelRect(0);
    const int textWidth = fontMetrics().horizontalAdvance(s_PanelProgress);
    // With a text 70 wide in a panel of 400, the gauge starts at 80 and is 310 wide, which leaves
    // 10 pixels free on each side.
    FGauge->setGeometry(panel.left() + textWidth + 10, panel.top() + 2, panel.width() - textWidth - 20,
                        panel.height() - 4);
}

// The base class does not paint here, so a text given to showMessage would not appear.
void TStatusBarTasks::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPalette &pal = palette();
    const QColor face = pal.color(QPalette::Button);
    painter.fillRect(rect(), face);
    for (int i = 0; i < PanelCount(); ++i) {
        const TStatusPanel &panel = FPanels[i];
        const QRect r = PanelRect(i);
        QColor textColor = pal.color(QPalette::WindowText);
        if (panel.OwnerDrawn) {
            painter.fillRect(r, i == FHighlightedPanel ? ToQColor(CL_PanelHighlight, pal) : face);
            textColor = ToQColor(panel.TextColor, pal);
        }
        // Keeps a text longer than its panel out of the neighbouring panel.
        painter.setClipRect(r);
        painter.setPen(textColor);
        painter.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, panel.Text);
        painter.setClipping(false);
        if (i < PanelCount() - 1) {
            painter.setPen(pal.color(QPalette::Mid));
            painter.drawLine(r.right(), r.top(), r.right(), r.bottom());
        }
    }
}

void TStatusBarTasks::resizeEvent(QResizeEvent *AEvent)
{
    QStatusBar::resizeEvent(AEvent);
    PlaceGauge();
}

void TStatusBarTasks::mouseReleaseEvent(QMouseEvent *AEvent)
{
    // A release outside the bar is no click. Without panels the signal carries -1.
    if (AEvent->button() == Qt::LeftButton && rect().contains(AEvent->position().toPoint()))
        Q_EMIT PanelClicked(GetIndexClickedStatusBarPanel(AEvent->position().toPoint().x()));
    QStatusBar::mouseReleaseEvent(AEvent);
}

bool TStatusBarTasks::event(QEvent *AEvent)
{
    if (AEvent->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(AEvent);
        const int index = GetIndexClickedStatusBarPanel(help->pos().x());
        const QString hint = index >= 0 ? FPanels[index].Hint : QString();
        if (hint.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), hint, this, PanelRect(index));
        // Handled here in either case, so the base class does not show the widget's own tooltip.
        // The rectangle passed above makes the hint vanish once the mouse leaves the panel.
        return true;
    }
    return QStatusBar::event(AEvent);
}
