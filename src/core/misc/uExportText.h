// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Every line ended by CR LF; UTF-8 with byte-order mark when a character lies
// above code 255, else UTF-8 without it.
QByteArray EncodeExportText(const QStringList &ALines);

// Writes the encoded lines whole or not at all. On failure AError (when
// given) receives the system's message.
bool SaveExportText(const QString &APath, const QStringList &ALines, QString *AError);

// "shntool_info.txt" (Details mode) or "shntool_len.txt", prefixed with the
// last folder's name and "." when all files lie in one folder (no prefix when
// that name is empty), else with "SNQ.".
QString ProposedLogFileName(bool ADetailsMode, bool AFilesInSameDir, const QString &ALastDirName);
