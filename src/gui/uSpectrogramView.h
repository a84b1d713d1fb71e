// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "tools/uSpectrograms.h"

#include <QImage>
#include <QPoint>
#include <QScrollArea>
#include <QWidget>

#include <functional>

class QSlider;

// The picture of a spectrogram: the image, stretched over the control or at
// its natural size times the zoom, and the marked section as a dotted white
// rectangle in image pixels.
class TSpectrogramImage final : public QWidget {
    Q_OBJECT
public:
    explicit TSpectrogramImage(QWidget *AParent = nullptr);

    void SetImage(const QImage &AImage);
    const QImage &Image() const { return FImage; }
    bool HasImage() const { return !FImage.isNull(); }
    // The section's left edge and width in image pixels; a width of 0 hides it.
    void SetSection(int ALeft, int AWidth);
    int SectionLeft() const { return FSectionLeft; }
    int SectionWidth() const { return FSectionWidth; }
    void SetStretched(bool AStretched);
    void SetZoom(int AZoom);

    std::function<void(int AX)> OnMark;             // right button, down or dragged
    std::function<void()> OnUnmark;                 // double click
    std::function<void(QMouseEvent *AEvent)> OnPan; // left button held or released

protected:
    void paintEvent(QPaintEvent *AEvent) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    void mouseMoveEvent(QMouseEvent *AEvent) override;
    void mouseReleaseEvent(QMouseEvent *AEvent) override;
    void mouseDoubleClickEvent(QMouseEvent *AEvent) override;

private:
    void UpdateSize();

    QImage FImage;
    bool FStretched = true;
    int FZoom = 100;
    int FSectionLeft = 0;
    int FSectionWidth = 0;
};

// The viewer: the picture in a scroll box. In the stretched view the picture
// fills the box; in the proportional view it keeps its size times the zoom
// and is panned by dragging.
class TSpectrogramView final : public QScrollArea {
    Q_OBJECT
public:
    explicit TSpectrogramView(QWidget *AParent = nullptr);

    TSpectrogramImage *Picture() const { return FPicture; }
    bool Stretched() const { return FStretched; }
    void SetStretched(bool AStretched);
    int Zoom() const { return FZoom; }
    void SetZoom(int AZoom);
    // The scale that turns control pixels into image pixels.
    uSpectrogramGeometry::TViewScale Scale() const;

    // Shift and the wheel (ASteps: -1 up, +1 down); returns true when handled.
    std::function<bool(int ASteps)> OnShiftWheel;
    // The zoom changed by the wheel.
    std::function<void()> OnZoomChanged;
    // The wheel zooms only while no task runs.
    bool WheelZoomAllowed = true;

protected:
    void wheelEvent(QWheelEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;

private:
    void Pan(QMouseEvent *AEvent);

    TSpectrogramImage *FPicture;
    bool FStretched = true;
    int FZoom = 100;
    QPoint FLastDown{-1, -1};
    int FWheelRemainder = 0;
};

// The zoom pop-up over the status bar: a vertical bar from 500 % at the top
// to 50 % at the bottom in steps of 10; it closes on the release of the
// mouse button, on Esc or Enter and when it loses activation.
class TfrmZoomTrackbar final : public QWidget {
    Q_OBJECT
public:
    TfrmZoomTrackbar(QWidget *AOwner, int APosition, std::function<void(int AZoom)> AOnZoom);

    QSlider *Bar() const { return FBar; }
    // A bar position on a multiple of 10: a remainder above 5 rounds up.
    static int SnappedPosition(int APosition);

protected:
    void keyReleaseEvent(QKeyEvent *AEvent) override;

private:
    QSlider *FBar;
    std::function<void(int AZoom)> FOnZoom;
};
