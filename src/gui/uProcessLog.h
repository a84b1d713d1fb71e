// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "misc/uMiscConstType.h"

#include <QString>
#include <QStringList>

class QGroupBox;
class QPushButton;
class QTextEdit;
class QWidget;

// The running text logs of the pages. A line is a text block; text goes in
// at the caret and colours are character attributes.

// Read-only, no word wrap, both scroll bars.
void InitProcessLog(QTextEdit *ALog);

// A " Process log " box (gbLog<suffix>) holding the log (reLog<suffix>) and,
// below it, "Expand" (btnSizeLog<suffix>) on the left and the page's action
// button, disabled, on the right.
struct TProcessLogBox {
    QGroupBox *Box = nullptr;
    QTextEdit *Log = nullptr;
    QPushButton *SizeButton = nullptr;
    QPushButton *ActionButton = nullptr;
};
TProcessLogBox CreateProcessLogBox(QWidget *AParent, const QString &ASuffix, const QString &AActionName,
                                   const QString &AActionCaption);

void AddLogLine(QTextEdit *ALog, const QString &AText);
void AddColoredLogLine(QTextEdit *ALog, const QString &AText, TColor AColor);
// A final "." of AText keeps the window-text colour.
void CompleteLastLogLine(QTextEdit *ALog, const QString &AText, TColor AColor);
void CompleteLogLine(QTextEdit *ALog, int ALineIndex, TColor AColor, const QString &AText);
void ReplaceLastLogLine(QTextEdit *ALog, const QString &AText1, TColor AColor, const QString &AText2);
// Line ALineIndex becomes AText1 in window text followed by AText2 in AColor.
void ReplaceLogLine(QTextEdit *ALog, int ALineIndex, const QString &AText1, TColor AColor, const QString &AText2);
// Removes every line from ALineIndex on.
void DeleteLogLinesFrom(QTextEdit *ALog, int ALineIndex);

// The log's lines; a final line break opens no further line.
QStringList LogLines(const QTextEdit *ALog);

// Copies the log to the clipboard or saves it. AFileName, when not empty,
// stands for the save dialog's answer.
void SaveProcessLog(QWidget *AOwner, const QTextEdit *ALog, bool AToFile, bool ADetailsMode,
                    bool AFilesInSameDir, const QString &ALastDirName, const QString &AFileName = {});
