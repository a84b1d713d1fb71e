// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include <QString>
#include <QStringList>

// Argument vectors of every shntool mode. They are handed to the process
// runner as they are (no shell, no quoting); "--" ends the options so that a
// file name beginning with "-" is not read as one. Functions that take a file
// list end with "--" followed by the files, so a caller may also append the
// files later.

// Decode test: conv -P pct -o null -- FILE
QStringList ShntoolArgsDecodeTest(const QString &APathFileName);

// Summary: len -uUNIT -UUNIT -- FILES; units are "b", "kb", "mb", "gb", "tb".
QStringList ShntoolArgsLength(const QString &AFileSizeUnit, const QString &ATotalSizeUnit,
                              const QStringList &AFiles = {});

// Details of a batch: info -- FILES
QStringList ShntoolArgsInfo(const QStringList &AFiles = {});

// Details of one file: info [-i "wv wvunpack480"] -- FILE
QStringList ShntoolArgsInfoFile(const QString &APathFileName, bool ALegacyWavPack);

// The helper option that makes shntool decode WavPack with wvunpack480.
QStringList ShntoolLegacyWavPackHelperArgs();

struct TShntoolStripOptions {
    bool RemoveExtraRIFFChunks = true;  // unchecked: -c (keep chunks)
    bool RewriteCanonicalHeader = true; // unchecked: -e (keep the header form)
    QString OutputDir;                  // -d DIR; empty: none (the tool writes beside the source)
    bool OverwriteExisting = false;     // -O always, else -O never
    QString OutputFormat;               // -o FMT: the source's lower-case extension without its dot
    bool LegacyWavPack = false;         // -i "wv wvunpack480"
    bool NoNameSuffix = false;          // -z "" (the target keeps the source name)
};

// strip [-c] [-e] -P pct [-d DIR] -O always|never -o FMT [-i "wv wvunpack480"] [-z ""]
QStringList ShntoolArgsStrip(const TShntoolStripOptions &AOptions);
// The same followed by -- FILE.
QStringList ShntoolArgsStrip(const TShntoolStripOptions &AOptions, const QString &APathFileName);

// The command line as text, for diagnostics and logs only: the program and
// every file name after "--" in double quotes, other arguments quoted when
// they are empty or hold characters a shell would read. Inside quotes \ " $ `
