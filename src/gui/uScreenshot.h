// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "misc/uOwnedThread.h"

#include <QDateTime>
#include <QString>

class QObject;
class QWidget;

// "SNQ_" and the local date and time as yyyymmdd-hhnnss.
QString DefaultScreenshotName(const QDateTime &AWhen);
// The chosen name with ".png" added unless it ends so, in any case.
QString ScreenshotPathWithSuffix(const QString &APath);

// After a pause of 250 ms (the save dialog has gone from the screen) grabs
// AWindow on the GUI thread and writes it as a PNG at the highest
// compression on a worker; then posts WM_SCREENSHOTTHREADDONE to AReceiver:
// wParam 1 saved, 0 the window could not be captured, 2 the file could not
// be written (a text payload with the reason). AWriter, kept by the receiver,
// owns the worker.
void CaptureWindowLater(QWidget *AWindow, const QString &APath, QObject *AReceiver, TOwnedThread &AWriter);
