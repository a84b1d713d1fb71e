// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "tools/uToolStatus.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdio>
#include <functional>

// An option of a command: its name, the placeholder of its value (empty
// for a switch), one line of help, and the check of a value (the error
// text for a bad one, empty for a good one).
struct TCliOption {
    QString Name;
    QString Value;
    QString Help;
    std::function<QString(const QString &)> Check = {};
};

// What the parser found for one run of a command.
class TCliArgs {
public:
    QStringList Paths;
    // The options in the order given, with their values ("" for a switch).
    QList<QPair<QString, QString>> Given;

    bool Has(QStringView AName) const;
    // The value given last; ADefault when the option was not given.
    QString Value(QStringView AName, const QString &ADefault = {}) const;
    QStringList Values(QStringView AName) const;
    int Int(QStringView AName, int ADefault) const;
    // The folder search goes into subfolders unless --no-recurse is given.
    bool Recurse() const { return !Has(u"--no-recurse"); }
    // Files checked at once (-j); 0 for the default.
    int Jobs() const { return Int(u"-j", 0); }
};

// One command of sonoq-cli: "test", or a sub-command such as "torrent
// create". Its usage line, its --help and the manual page are made from
// this row, and the parser takes exactly these options.
struct TCliCommand {
    QString Name;
    QString Operands; // "PATH...", "TORRENT DATA"
    QString Summary;  // what it does, in one line
    QList<TCliOption> Options;
    int MinOperands = 1;
    int MaxOperands = -1; // -1: any number
    std::function<int(const TCliArgs &)> Run;
    // Tasks that may wait on a disk a cancel cannot reach end a second after the signal.
    bool EndSoonAfterSignal = false;
};

// The commands, in the order --help lists them.
const QList<TCliCommand> &CliCommands();
// "sonoq-cli test [--no-recurse] [--json] [-j N] PATH..."
QString CommandUsage(const TCliCommand &ACommand);

// How results are printed: lines of text, one JSON document at the end, or
// one JSON object per line (and the summary on standard error).
enum TCliJson { cjNone, cjDocument, cjLines };
extern TCliJson g_Json;
// With cjDocument: the document of the results and the summary, printed once at the end.
void PrintJsonDocument();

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
// sorted in the list order. How many files of the folders were left out as
// not the command's kind is said on standard error.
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
void PrintResult(const QString &APath, const TToolStatus &AStatus,
                 const TCliClasses &AClasses = PassFailClasses());
// The summary line of a page's counters: labels with their values, "n/a"
// where a value does not apply.
QString SummaryLine(const QList<QPair<QString, QString>> &ACounters);
// The summary: a line on standard output, on standard error beside JSON
// lines, or the document's summary object.
void PrintSummary(const QList<QPair<QString, QString>> &ACounters);
// One result object of a command's own shape, as PrintResult prints its own.
void PrintJsonResult(const QJsonObject &AObject);

// Runs AStep for every file on AJobs threads (0: one per core the process may use) (AStep's second
// argument: the thread's number, from 0) and prints every result as
// PrintResult does, in the files' order, as soon as it and all before it are
// done; then the summary of AClasses. Exit status 0 when every file ended in
// a good class, else 1.
// AStatuses, when given, gets every file's status in the files' order.
int RunClassifiedFiles(int AJobs, const QStringList &AFiles, const TCliClasses &AClasses,
                       const std::function<TToolStatus(const QString &APath, int AWorker)> &AStep,
                       QList<TToolStatus> *AStatuses = nullptr);
// How many threads a run of AJobs (0: one per core the process may use) uses for ACount files.
int JobCount(int AJobs, int ACount);

int RunTest(const TCliArgs &AArgs);
int RunProps(const TCliArgs &AArgs);
int RunSbe(const TCliArgs &AArgs);
int RunStrip(const TCliArgs &AArgs);
int RunFix(const TCliArgs &AArgs);
int RunSeekTable(const TCliArgs &AArgs);
int RunSpectrogram(const TCliArgs &AArgs);
int RunLossy(const TCliArgs &AArgs);
int RunTorrentCreate(const TCliArgs &AArgs);
int RunTorrentShow(const TCliArgs &AArgs);
int RunTorrentCheck(const TCliArgs &AArgs);
int RunChecksumVerify(const TCliArgs &AArgs);
int RunChecksumCreate(const TCliArgs &AArgs);
int RunConvert(const TCliArgs &AArgs);
// Every folder is one downloaded show.
int RunCheckShows(const TCliArgs &AArgs);
