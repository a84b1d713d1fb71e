// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include <QChar>
#include <QSize>
#include <QString>
#include <QtGlobal>

class QObject;

// "1023 bytes", "1.00 kilobytes" ... "%.2f terabytes" (also beyond 1023 TB).
QString GetSizeStr(qint64 AValue);
// Verbose "1.50 KB  (1,536 bytes)", short "2 KB"; "???" from 1024 GB on.
QString GetSizeStr(qint64 AValue, bool AVerbose);

qint64 Ceil64(double AValue);
// "%.0n": thousands separators even where the locale omits them by default (C).
QString FormatThousands(qint64 AValue);

// "yyyy-MM-dd  hh:mm:ss" in local time; 0 gives the empty text.
QString UnixTimeToStr(qint64 ASeconds);

// -1 after a diagnostic box when the file cannot be opened or measured.
qint64 GetFileSize(const QString &APathFileName, QObject *AOwner);
// Adds the sizes of all files below the folder to ATotal; symlinked folders
// are not entered.
void GetFolderSize(const QString &APath, qint64 &ATotal);
bool IsFileLocked(const QString &APathFileName);
// Width and height from the image header (low 16 bits each); 0 x 0 when the
// file is no PNG.
QSize GetPNGSize(const QString &APathFileName);

QString ConvertFileExtToLowerCase(const QString &APathFileName);
QString ConvertFirstCharToLowerCase(const QString &AText);
QString GetBracketedInfo(const QString &ALine);
int NCharPos(QChar ADelimiter, const QString &AText, int AN);
bool HasCodePointsOutOfANSIRange(const QString &AText);
QString GetShellExecuteErrMsg(int AErrorCode);
QString GetLastSubDir(const QString &APath);
