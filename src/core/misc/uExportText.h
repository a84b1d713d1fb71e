// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// Every line ended by CR LF (ACrLf) or LF; the clipboard gets the same text.
QString JoinExportLines(const QStringList &ALines, bool ACrLf = true);

// The joined lines in UTF-8, with byte-order mark when a character lies above
// code 255, else without it.
QByteArray EncodeExportText(const QStringList &ALines, bool ACrLf = true);

// Writes the encoded lines whole or not at all. On failure AError (when
// given) receives the system's message.
bool SaveExportText(const QString &APath, const QStringList &ALines, QString *AError, bool ACrLf = true);

// "shntool_info.txt" (Details mode) or "shntool_len.txt", prefixed with the
// last folder's name and "." when all files lie in one folder (no prefix when
// that name is empty), else with "SNQ.".
QString ProposedLogFileName(bool ADetailsMode, bool AFilesInSameDir, const QString &ALastDirName);

// A list page's report: its title, the folder when all files lie in one, an
// empty line, one line per file (name, ":  ", status; the name alone when all
// files lie in one folder, else the full path), two empty lines and the
// counters, one "Label: N" per line.
QStringList ListReportLines(const QString &ATitle, const QStringList &APaths, const QStringList &AStatuses,
                            const QList<QPair<QString, int>> &ACounters);
// "Folder.AStem.txt" when all files lie in one folder, else "SNQ.AStem.txt".
QString ProposedListReportName(const QStringList &APaths, const QString &AStem);
