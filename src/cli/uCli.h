// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "tools/uToolStatus.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <cstdio>

// What every sonoq-cli command gets.
struct TCliOptions {
    QString Command;
    QStringList Paths;
    bool Recurse = true;
    bool Json = false;
    bool Details = false;  // props: the Details mode instead of the Summary
    int Jobs = 0;          // test, sbe: files checked at once; 0: one per core
    // strip
    bool KeepChunks = false;
    bool KeepHeader = false;
    QString OutputDir; // strip -d, spectrogram --out-dir
    bool Overwrite = false;
    bool NoSuffix = false;
    // spectrogram
    double SectionStart = -1; // below 0: the whole file
    QString OutputFile;       // spectrogram -o, lossy --report
    int DetectMode = 8;       // lossy -m
};

// Set by SIGINT and SIGTERM; the runners stop their tool when it is set.
extern std::atomic<bool> g_Cancel;

// File names may hold control characters, a line feed among them. A line
// with any is shown as md5sum shows such a name: a backslash in front of the
// line, each control character as an escape (\n, \r, \t, \xHH) and each
// backslash doubled; a line without any is shown as it is.
bool HasControlCharacters(const QString &AText);
QString EscapedControlCharacters(const QString &AText); // the escapes alone, no leading backslash
QString TerminalLine(const QString &ALine);

// One line of text (TerminalLine) and a line break.
void Print(std::FILE *AStream, const QString &AText);
// Files and folders as a page would take them: folders searched (with
// subfolders unless told otherwise), filtered by the page's extensions,
// sorted in the list order.
QStringList CollectFiles(const QStringList &APaths, int APage, bool ARecurse);
// True (after saying so on standard error) when there is nothing to check.
bool NoFilesFound(const QStringList &AFiles);
// A result class of a command: its label in the summary line, the colour
// that marks it, its name in JSON, and whether a file in it is done right
// (every file so: exit status 0).
struct TCliClass {
    QString Label;
    TColor Color;
    QString Json;
    bool Good = false;
};
using TCliClasses = QList<TCliClass>;
// Passed, Failed, Errors: the test and sector checks.
const TCliClasses &PassFailClasses();

// "path: status", coloured on a terminal, or one JSON object.
void PrintResult(const TCliOptions &AOptions, const QString &APath, const TToolStatus &AStatus,
                 const TCliClasses &AClasses = PassFailClasses());
// The summary line of a page's counters: labels with their values, "n/a"
// where a value does not apply.
QString SummaryLine(const QList<QPair<QString, QString>> &ACounters);

// Runs AStep for every file on AOptions.Jobs threads (AStep's second
// argument: the thread's number, from 0) and prints every result as
// PrintResult does, in the files' order, as soon as it and all before it are
// done; then the summary of AClasses. Exit status 0 when every file ended in
// a good class, else 1.
// AStatuses, when given, gets every file's status in the files' order.
int RunClassifiedFiles(const TCliOptions &AOptions, const QStringList &AFiles, const TCliClasses &AClasses,
                       const std::function<TToolStatus(const QString &APath, int AWorker)> &AStep,
                       QList<TToolStatus> *AStatuses = nullptr);
// How many threads a run with AOptions uses for ACount files.
int JobCount(const TCliOptions &AOptions, int ACount);

int RunTest(const TCliOptions &AOptions);
int RunProps(const TCliOptions &AOptions);
int RunSbe(const TCliOptions &AOptions);
int RunStrip(const TCliOptions &AOptions);
int RunSeekTable(const TCliOptions &AOptions);
int RunSpectrogram(const TCliOptions &AOptions);
int RunLossy(const TCliOptions &AOptions);
// "torrent create|show ...": the arguments after "torrent".
int RunTorrent(const QStringList &AArguments);
// "checksum verify|create ...": the arguments after "checksum".
int RunChecksum(const QStringList &AArguments);
