// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uGuiFunc.h"

#include "misc/uMiscMessages.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// The shell routine works in a buffer of 260 characters plus terminator.
constexpr qsizetype c_MaxPath = 260;

} // namespace

// Unlike the shell routine this cannot fail, so the owner never gets the
// "Path could not be successfully compacted" box.
QString CompactPathFileName(const QFontMetrics &AMetrics, const QString &APathFileName, int AMaxPixels,
                            QObject *AOwner)
{
    Q_UNUSED(AOwner)
    const QString ellipsis = u"..."_s;
    // Only the first 260 characters take part, so a longer path is measured and returned without
    // its tail.
    const QString path = APathFileName.left(c_MaxPath);
    const auto fits = [&](const QString &AText) { return AMetrics.horizontalAdvance(AText) <= AMaxPixels; };
    if (fits(path))
        return path;

    // Without a slash lastSlash is -1 and the whole path becomes the name.
    const qsizetype lastSlash = path.lastIndexOf(u'/');
    const QString name = path.mid(lastSlash + 1);
    if (lastSlash > 0) {
        // Cuts move from the deepest folder up, so that as few folders as possible are lost:
        // "/a/b/c/x.flac" is tried as "/a/b/.../x.flac", "/a/.../x.flac", "/.../x.flac" and last
        // ".../x.flac". Both guards against a slash at 0 matter, because lastIndexOf takes a start
        // of -1 as the end of the string and would search it all again.
        for (qsizetype cut = path.lastIndexOf(u'/', lastSlash - 1); cut >= 0;
             cut = cut > 0 ? path.lastIndexOf(u'/', cut - 1) : -1) {
            const QString candidate = path.left(cut + 1) + ellipsis + u'/' + name;
            if (fits(candidate))
                return candidate;
        }
        const QString candidate = ellipsis + u'/' + name;
        if (fits(candidate))
            return candidate;
    }

    // Binary search for the longest start of the name that fits with "..." behind it. The middle
    // is rounded up, otherwise low = middle could repeat without end when high is low + 1. Length
    // 0 is not measured, so "..." comes back even where it is wider than AMaxPixels.
    qsizetype low = 0;
    qsizetype high = name.size() - 1;
    while (low < high) {
        const qsizetype middle = (low + high + 1) / 2;
        if (fits(name.left(middle) + ellipsis))
            low = middle;
        else
            high = middle - 1;
    }
    // A character outside the basic plane takes two units; a cut between them would leave half of
    // it.
    if (low > 0 && name[low - 1].isHighSurrogate())
        --low;
    return name.left(low) + ellipsis;
}

TDPI GetDPI()
{
    TDPI dpi;
    // Without a screen the defaults of TDPI, 96 by 96, are returned.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        dpi.X = qRound(screen->logicalDotsPerInchX());
        dpi.Y = qRound(screen->logicalDotsPerInchY());
    }
    return dpi;
}

QTreeWidgetItem *GetNodeByText(QTreeWidget *ATreeView, const QString &AValue)
{
    if (ATreeView == nullptr)
        return nullptr;
    for (QTreeWidgetItemIterator it(ATreeView); *it != nullptr; ++it) {
        // An empty AValue matches the very first item.
        if ((*it)->text(0).startsWith(AValue, Qt::CaseInsensitive))
            return *it;
    }
    return nullptr;
}

QSize FirstWindowSize(const QSize &AMinimum, const QRect &AAvailable)
{
    // The minimum is applied again at the end because the screen bound may undercut it: minimum
    // 1000 x 500 on an area of 800 x 600 goes from 1000 x 680 to 800 x 600 to 1000 x 600.
    QSize size = QSize(960, 680).expandedTo(AMinimum);
    if (AAvailable.isValid())
        size = size.boundedTo(AAvailable.size());
    return size.expandedTo(AMinimum);
}

void SetApplicationNames()
{
    QGuiApplication::setApplicationName(u"sonoq"_s);
    QGuiApplication::setDesktopFileName(u"sonoquill"_s);
}

bool OpenUserManual(QObject *AOwner, const QString &APath)
{
    QString reason;
    // Tested first, so that a missing file is not reported as a missing viewer.
    if (!QFileInfo(APath).isFile())
        reason = u"the file does not exist"_s;
    else if (!QDesktopServices::openUrl(QUrl::fromLocalFile(APath)))
        reason = u"no program to show it could be started"_s;
    else
        return true;
    ShowStandardBox(
        AOwner, s_CaptionSonoquill,
        u"The user manual cannot be shown: %1.\r\rOpen this file in a web browser:\r%2"_s.arg(reason, APath),
        TMsgIcon::Warning);
    return false;
}
