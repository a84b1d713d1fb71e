// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uScreenshot.h"

#include "misc/uAtomicFile.h"
#include "misc/uMiscConstType.h"
#include "misc/uPostedMessage.h"

#include <QImage>
#include <QImageWriter>
#include <QPixmap>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>

// Makes names for screenshots and saves a picture of a window as a PNG file. The window is grabbed
// after a short timer delay, a worker thread encodes and writes the image, and a message posted to
// the receiver tells how it ended. AWriter is held by reference until the timer fires, so it must
// live as long as AReceiver does.
QString DefaultScreenshotName(const QDateTime &AWhen)
{
    return QStringLiteral("SNQ_") + AWhen.toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

// "a.PNG" stays as it is, while "a.jpg" becomes "a.jpg.png".
QString ScreenshotPathWithSuffix(const QString &APath)
{
    return APath.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive) ? APath
                                                                       : APath + QStringLiteral(".png");
}

void CaptureWindowLater(QWidget *AWindow, const QString &APath, QObject *AReceiver, TOwnedThread &AWriter)
{
    QPointer<QWidget> window(AWindow);
    QTimer::singleShot(250, AReceiver, [window, APath, AReceiver, &AWriter] {
        // The window may be deleted during the pause; the guarded pointer is then null and the
        // receiver gets result 0.
        const QImage image = window ? window->grab().toImage() : QImage();
        if (image.isNull()) {
            PostMessage(AReceiver, WM_SCREENSHOTTHREADDONE, 0);
            return;
        }
        AWriter = StartOwnedThread([image, APath, AReceiver] {
            TAtomicFile out;
            QImageWriter file(&out, "png");
            // Qt's PNG quality 0 is zlib's level 9.
            file.setQuality(0);
            // The first step that fails sets the text and skips the rest, so Commit runs only
            // after a complete write.
            QString error;
            if (!out.Open(APath))
                error = out.errorString();
            else if (!file.write(image))
                error = file.errorString();
            else if (!out.Commit())
                error = out.errorString();
            if (error.isEmpty())
                PostMessage(AReceiver, WM_SCREENSHOTTHREADDONE, 1);
            else
                PostMessage(AReceiver, WM_SCREENSHOTTHREADDONE, 2, 0, std::make_unique<TTextPayload>(error));
        });
    });
}
