// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uSpectrogramView.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSlider>
#include <QWheelEvent>

#include <cmath>

using namespace Qt::StringLiterals;
using namespace uSpectrogramGeometry;

// Draws a spectrogram in a scroll box, pans and zooms it, and offers a pop-up bar for choosing the
// zoom. The picture widget holds the image, its scale and the marked section, and hands mouse
// input out through callbacks; the view takes the panning one and keeps its own copy of stretch
// and zoom, so both have to be changed through the view. Wheel steps and the pop-up report a new
// zoom through callbacks as well. The pop-up works in bar positions that run against the zoom:
// position = 550 - zoom.
TSpectrogramImage::TSpectrogramImage(QWidget *AParent) : QWidget(AParent)
{
    setObjectName(u"imgSpectrogramPerformSpectralAnalysis"_s);
    // Qt no longer clears the background, so paintEvent has to cover the whole widget, which its
    // first fill does even without an image.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TSpectrogramImage::SetImage(const QImage &AImage)
{
    FImage = AImage;
    // A mark belongs to the old image's pixels, so it is hidden with the image it was set on.
    FSectionWidth = 0;
    UpdateSize();
    update();
}

void TSpectrogramImage::SetSection(int ALeft, int AWidth)
{
    FSectionLeft = ALeft;
    FSectionWidth = AWidth;
    update();
}

void TSpectrogramImage::SetStretched(bool AStretched)
{
    FStretched = AStretched;
    UpdateSize();
    update();
}

void TSpectrogramImage::SetZoom(int AZoom)
{
    FZoom = AZoom;
    UpdateSize();
    update();
}

void TSpectrogramImage::UpdateSize()
{
    // Lifts the limits a former setFixedSize left; with them in place the scroll area could not
    // fit the picture to its viewport.
    if (FStretched) {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        return;
    }
    const QSize natural = FImage.isNull() ? QSize(0, 0) : FImage.size();
    // An image 1000 pixels wide at 150 % gives a control 1500 wide; without an image the size is 0
    // by 0.
    setFixedSize(RoundEven(natural.width() * FZoom / 100.0), RoundEven(natural.height() * FZoom / 100.0));
}

void TSpectrogramImage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    if (FImage.isNull())
        return;
    // Enlarged, every image pixel stays a sharp square; only shrinking smooths.
    const bool shrinking = width() < FImage.width() || height() < FImage.height();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, shrinking);
    painter.drawImage(rect(), FImage);
    if (FSectionWidth <= 0)
        return;
    // From image to control pixels: an 800 pixel image shown 1200 wide gives 1.5, so a section at
    // 100 of width 200 is drawn at 150, 300 wide.
    const double sx = double(width()) / FImage.width();
    const double sy = double(height()) / FImage.height();
    QPen pen(Qt::white, 0, Qt::DotLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(FSectionLeft * sx, i_SectionTop * sy, FSectionWidth * sx,
                            (i_SectionBottom - i_SectionTop) * sy));
}

void TSpectrogramImage::mousePressEvent(QMouseEvent *AEvent)
{
    if (AEvent->button() == Qt::RightButton && OnMark)
        OnMark(int(AEvent->position().x()));
    else if (AEvent->button() == Qt::LeftButton && OnPan)
        OnPan(AEvent);
}

void TSpectrogramImage::mouseMoveEvent(QMouseEvent *AEvent)
{
    // Marking needs the right button alone, while panning goes on when other buttons are held with
    // the left one.
    if (AEvent->buttons() == Qt::RightButton && OnMark)
        OnMark(int(AEvent->position().x()));
    else if ((AEvent->buttons() & Qt::LeftButton) && OnPan)
        OnPan(AEvent);
}

void TSpectrogramImage::mouseReleaseEvent(QMouseEvent *AEvent)
{
    if (AEvent->button() == Qt::LeftButton && OnPan)
        OnPan(AEvent);
}

void TSpectrogramImage::mouseDoubleClickEvent(QMouseEvent *AEvent)
{
    if (AEvent->button() == Qt::LeftButton && OnUnmark)
        OnUnmark();
}

TSpectrogramView::TSpectrogramView(QWidget *AParent) : QScrollArea(AParent), FPicture(new TSpectrogramImage)
{
    setObjectName(u"scrbSpectrogramPerformSpectralAnalysis"_s);
    setBackgroundRole(QPalette::Base);
    // The scroll area takes ownership of the picture, which was made without a parent.
    setWidget(FPicture);
    setWidgetResizable(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    FPicture->OnPan = [this](QMouseEvent *AEvent) { Pan(AEvent); };
}

void TSpectrogramView::SetStretched(bool AStretched)
{
    FStretched = AStretched;
    // Must agree with the picture's own mode: resizable lets the viewport set its size, otherwise
    // its fixed size counts.
    setWidgetResizable(AStretched);
    FPicture->SetStretched(AStretched);
}

void TSpectrogramView::SetZoom(int AZoom)
{
    FZoom = AZoom;
    FPicture->SetZoom(AZoom);
}

TViewScale TSpectrogramView::Scale() const
{
    return {FStretched, FZoom, FPicture->width()};
}

void TSpectrogramView::resizeEvent(QResizeEvent *AEvent)
{
    QScrollArea::resizeEvent(AEvent);
    FPicture->update();
}

void TSpectrogramView::wheelEvent(QWheelEvent *AEvent)
{
    // One notch is 120 units; finer wheels add up to notches.
    FWheelRemainder += AEvent->angleDelta().y();
    if (std::abs(FWheelRemainder) < 120) {
        AEvent->accept();
        return;
    }
    const int steps = FWheelRemainder > 0 ? -1 : 1; // up: previous file, larger zoom
    // One event makes one step at most: 40 + 40 + 40 gives a step, and a single 360 gives one too.
    FWheelRemainder = 0;
    if (AEvent->modifiers() == Qt::ShiftModifier) {
        if (OnShiftWheel && OnShiftWheel(steps)) {
            AEvent->accept();
            return;
        }
    } else if (!FStretched && WheelZoomAllowed) {
        const int zoom = FZoom - 10 * steps;
        // At either limit the event is still accepted, so the wheel does not start scrolling
        // there.
        if (zoom >= 50 && zoom <= 500) {
            SetZoom(zoom);
            if (OnZoomChanged)
                OnZoomChanged();
        }
        AEvent->accept();
        return;
    }
    QScrollArea::wheelEvent(AEvent);
}

void TSpectrogramView::Pan(QMouseEvent *AEvent)
{
    if (FStretched || !FPicture->HasImage())
        return;
    // Measured in the viewport, which stands still; the picture moves under the pointer while it
    // is scrolled.
    const QPoint at = viewport()->mapFromGlobal(AEvent->globalPosition().toPoint());
    const bool ending = AEvent->type() == QEvent::MouseButtonRelease;
    if (ending || !viewport()->rect().contains(at)) {
        // A negative x means no drag. Points inside the viewport are never negative, so coming
        // back with the button held starts afresh, without a jump.
        FLastDown = {-1, -1};
        FPicture->unsetCursor();
        return;
    }
    if (FLastDown.x() >= 0) {
        // Moving from 200 to 180 adds 20 to the scroll value, so the picture follows the pointer
        // to the left.
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + FLastDown.x() - at.x());
        verticalScrollBar()->setValue(verticalScrollBar()->value() + FLastDown.y() - at.y());
    } else {
        FPicture->setCursor(Qt::PointingHandCursor);
    }
    FLastDown = at;
}

TfrmZoomTrackbar::TfrmZoomTrackbar(QWidget *AOwner, int APosition, std::function<void(int AZoom)> AOnZoom)
    : QWidget(AOwner, Qt::Popup | Qt::FramelessWindowHint), FBar(new QSlider(Qt::Vertical, this)),
      FOnZoom(std::move(AOnZoom))
{
    setObjectName(u"frmZoomTrackbar"_s);
    setAttribute(Qt::WA_DeleteOnClose);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(0xF8, 0xF8, 0xF8));
    setPalette(colours);
    FBar->setObjectName(u"tbZoom"_s);
    FBar->setRange(50, 500);
    FBar->setSingleStep(10);
    FBar->setPageStep(10);
    FBar->setTickInterval(25);
    FBar->setTickPosition(QSlider::TicksRight);
    FBar->setFocusPolicy(Qt::StrongFocus);
    // The top end means 500 %: the bar's position is 550 minus the zoom.
    FBar->setInvertedAppearance(true);
    // Inverts keys and wheel too, so that up lowers the position and thereby raises the zoom.
    FBar->setInvertedControls(true);
    // APosition is a zoom: 100 becomes position 450. Set before the connection below, so opening
    // the bar reports no zoom.
    FBar->setValue(550 - APosition);
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(FBar, 0, 0, 10, 1);
    for (int i = 0; i < 10; ++i) {
        auto *label = new QLabel(u"%1 %"_s.arg(500 - 50 * i), this);
        layout->addWidget(label, i, 1, Qt::AlignLeft | Qt::AlignVCenter);
    }
    connect(FBar, &QSlider::valueChanged, this, [this](int AValue) {
        const int snapped = SnappedPosition(AValue);
        if (snapped != AValue) {
            // Enters this handler again with the snapped value, which then reports: 457 becomes
            // 460, and the callback gets 90 once.
            FBar->setValue(snapped);
            return;
        }
        if (FOnZoom)
            FOnZoom(550 - snapped);
    });
    // Closing also deletes the pop-up. Steps by key do not emit this signal, so it stays open for
    // them.
    connect(FBar, &QSlider::sliderReleased, this, &QWidget::close);
    adjustSize();
}

int TfrmZoomTrackbar::SnappedPosition(int APosition)
{
    // 455 goes down to 450 and 456 up to 460; as positions run against the zoom, 95 % becomes 100
    // %.
    const int remainder = APosition % 10;
    return remainder > 5 ? APosition - remainder + 10 : APosition - remainder;
}

void TfrmZoomTrackbar::keyReleaseEvent(QKeyEvent *AEvent)
{
    if (AEvent->key() == Qt::Key_Escape || AEvent->key() == Qt::Key_Return || AEvent->key() == Qt::Key_Enter)
        close();
    else
        QWidget::keyReleaseEvent(AEvent);
}
