// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include <QRect>
#include <QSize>
#include <QString>

class QFontMetrics;
class QObject;
class QTreeWidget;
class QTreeWidgetItem;

// The path shortened so that it fits AMaxPixels in the font: middle folders
// become "...", then the file name is cut with "..." at its end.
QString CompactPathFileName(const QFontMetrics &AMetrics, const QString &APathFileName, int AMaxPixels,
                            QObject *AOwner);

struct TDPI {
    int X = 96;
    int Y = 96;
};
TDPI GetDPI();

// The main window's size when no placement is restored: room for the
// pages' lists and logs (960 x 680), never below AMinimum, and within the
// screen's available area AAvailable unless AMinimum itself is larger.
QSize FirstWindowSize(const QSize &AMinimum, const QRect &AAvailable);

// The names the desktop knows the program by. No display name is set: the
// desktop would append it to every window title, and ours already name the
// program ("  Sonoquill  ::  ...").
void SetApplicationNames();

// Opens the user manual APath in the desktop's viewer; when none can be
// started, a box gives the manual's path and the reason. True when opened.
bool OpenUserManual(QObject *AOwner, const QString &APath);

// The first item in tree order whose text begins with AValue, ignoring case.
QTreeWidgetItem *GetNodeByText(QTreeWidget *ATreeView, const QString &AValue);
