// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "misc/uMiscConstType.h"

#include <QList>
#include <QPointer>
#include <QRect>
#include <QStatusBar>
#include <QString>

class QFontMetrics;
class QObject;
class QProgressBar;

inline constexpr int i_MaxNumber = 99999;
inline constexpr int i_Space = 16;
inline constexpr int i_PanelFiller = -1;
inline constexpr TColor CL_PanelHighlight = 0xF0FBFF;

struct TStatusPanel {
    QString Text;
    int Width = i_PanelFiller;
    TColor TextColor = CL_SystemWindowText;
    bool OwnerDrawn = false;
    QString Hint;
};

// " Total:  123,456" in the locale's separators, " Processed:  n/a" when the
// number does not apply.
QString PanelCountText(const QString &ALabel, qint64 AValue, bool AApplies);

inline const QString s_PanelProgress = QStringLiteral(" Progress:  ");

// The panels of a page's status bar, measured in AMetrics. Page 0 has none;
// pages without a status bar layout get the diagnostic box and none.
QList<TStatusPanel> StatusPanelsForPage(int APage, const QFontMetrics &AMetrics, QObject *AOwner);

// The window's status bar: a strip of panels painted by the bar itself, the
// last panel of width i_PanelFiller taking the rest.
class TStatusBarTasks final : public QStatusBar {
    Q_OBJECT
public:
    explicit TStatusBarTasks(QWidget *AParent = nullptr);

    // Also frees the progress gauge.
    void SetPanels(const QList<TStatusPanel> &APanels);
    const QList<TStatusPanel> &Panels() const { return FPanels; }
    int PanelCount() const { return static_cast<int>(FPanels.size()); }
    QString PanelText(int AIndex) const;
    void SetPanelText(int AIndex, const QString &AText);
    void SetPanelHint(int AIndex, const QString &AHint);
    // -1: none.
    void SetHighlightedPanel(int AIndex);
    int HighlightedPanel() const { return FHighlightedPanel; }
    QRect PanelRect(int AIndex) const;

    int GetIndexClickedStatusBarPanel(int AX) const;

    // The gauge sits inside panel 0, right of its text.
    void SetGauge(bool AVisible, int AMaximum);
    void SetGaugeValue(int AValue);
    QProgressBar *Gauge() const;

Q_SIGNALS:
    void PanelClicked(int AIndex);

protected:
    void paintEvent(QPaintEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;
    void mouseReleaseEvent(QMouseEvent *AEvent) override;
    bool event(QEvent *AEvent) override;

private:
    void PlaceGauge();

    QList<TStatusPanel> FPanels;
    int FHighlightedPanel = -1;
    QPointer<QProgressBar> FGauge;
};
