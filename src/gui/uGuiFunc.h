// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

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

// The first item in tree order whose text begins with AValue, ignoring case.
QTreeWidgetItem *GetNodeByText(QTreeWidget *ATreeView, const QString &AValue);

