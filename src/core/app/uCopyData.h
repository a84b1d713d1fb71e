// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include <QString>
#include <QStringList>

// Paths handed over by the file manager component travel to the running
// window one per line; percent-encoding keeps any byte of a file name intact.
inline const QString s_CopyDataEnd = QStringLiteral("*");

QString EncodeCopyDataLine(const QString &AText);
// False when the line is no copy-data line.
bool DecodeCopyDataLine(const QString &ALine, QString &AText);

enum class TCopyDataResult { Accepted, Refused, NoConnection };

// Sends every path and the final "*" over one connection. Refused: the window
// answered 0 (a task is running).
TCopyDataResult SendPathsToRunningInstance(const QString &AServerName, const QStringList &APaths,
                                           int ATimeoutMs = 5000);
