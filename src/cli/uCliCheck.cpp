// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uCli.h"

#include "checksum/uChecksumFile.h"
#include "misc/uExportText.h"
#include "misc/uMiscConstType.h"
#include "show/uCheckShow.h"
#include "tools/uToolFolder.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Checks show folders one after another and prints a verdict for each, then a summary and, if
// asked for, a report file. RunCheckShows tests its arguments before the first check, gives each
// folder to CheckShow and the result to PrintShow, and keeps all results for the summary, the
// report and the exit status. PrintShow follows g_Json and leaves JSON objects to PrintJsonResult.
// SummaryCounters takes the finished summary line apart again, because PrintSummary needs labels
// and values.
QString Coloured(const QString &AText, TColor AColor)
{
    if (!::isatty(STDOUT_FILENO))
        return AText;
    const char *colour = AColor == CL_Passed    ? "32"
                         : AColor == CL_Failed  ? "31"
                         : AColor == CL_Missing ? "33"
                         : AColor == CL_Error   ? "34"
                                                : "90";
    return u"\x1b[%1m%2\x1b[0m"_s.arg(QString::fromLatin1(colour), AText);
}

QJsonArray JsonList(const QStringList &AItems)
{
    QJsonArray array;
    for (const QString &item : AItems)
        array << item;
    return array;
}

void PrintShow(const TShowResult &AResult)
{
    if (g_Json != cjNone) {
        QJsonArray lists;
        for (const TShowChecksumFile &file : AResult.ChecksumFiles)
            lists << QJsonObject{{u"name"_s, file.Name}, {u"status"_s, file.Status.Text}};
        // Seconds are rounded to three decimals: 12.34567 becomes 12346 thousandths and so 12.346.
        // Empty lists stay in the object as empty arrays.
        const QJsonObject object{{u"folder"_s, AResult.Folder},
                                 {u"verdict"_s, ShowVerdictText(AResult.Verdict)},
                                 {u"checksum_files"_s, lists},
                                 {u"audio_files"_s, AResult.AudioFiles},
                                 {u"seconds"_s, std::round(AResult.Seconds * 1000) / 1000},
                                 {u"formats"_s, JsonList(AResult.Formats)},
                                 {u"sample_formats"_s, JsonList(AResult.SampleFormats)},
                                 {u"problems"_s, JsonList(AResult.Problems)},
                                 {u"warnings"_s, JsonList(AResult.Warnings)}};
        PrintJsonResult(object);
        return;
    }
    Print(stdout, AResult.Folder + u": "_s +
                      Coloured(ShowVerdictText(AResult.Verdict), ShowVerdictColor(AResult.Verdict)));
    for (const QString &problem : AResult.Problems)
        Print(stdout, u"  problem: "_s + problem);
    for (const QString &warning : AResult.Warnings)
        Print(stdout, u"  warning: "_s + warning);
}

// The summary's counters, as ShowsSummaryLine writes them.
QList<QPair<QString, QString>> SummaryCounters(const QString &ALine)
{
    QList<QPair<QString, QString>> counters;
    // "Total: 3  Passed: 2" gives the pairs Total, 3 and Passed, 2. Two spaces separate the
    // counters, so a label may hold a single one.
    for (const QString &part : ALine.split(u"  "_s, Qt::SkipEmptyParts)) {
        // A part without a colon and space, or with nothing before them, is dropped.
        const qsizetype colon = part.indexOf(u": "_s);
        if (colon > 0)
            counters.append({part.left(colon), part.mid(colon + 2)});
    }
    return counters;
}

} // namespace

int RunCheckShows(const TCliArgs &AArgs)
{
    const QString torrentFile = AArgs.Value(u"--torrent");
    const QString reportFile = AArgs.Value(u"--report");
    // Wrong arguments end with 2, which keeps them apart from a check that went badly, which ends
    // with 1.
    if (!torrentFile.isEmpty() && AArgs.Paths.size() != 1) {
        Print(stderr, u"sonoq-cli: --torrent checks one FOLDER"_s);
        return 2;
    }
    // All folders are tested first, so a mistyped last one is reported before any long check
    // starts.
    for (const QString &folder : AArgs.Paths) {
        if (!QFileInfo(folder).isDir()) {
            Print(stderr, u"sonoq-cli: %1: not a folder"_s.arg(folder));
            return 2;
        }
    }
    if (!torrentFile.isEmpty() && !QFileInfo(torrentFile).isFile()) {
        Print(stderr, u"sonoq-cli: %1: not a file"_s.arg(torrentFile));
        return 2;
    }
    if (!IsThirdPartyStuffAvailable(nullptr, trCheckShows)) {
        Print(stderr, u"sonoq-cli: a required third party binary is missing"_s);
        return 1;
    }
    TCheckShowsOptions options;
    options.Lossy = AArgs.Has(u"--lossy");
    options.Sbe = !AArgs.Has(u"--no-sbe");
    options.TorrentFile = torrentFile;
    options.Threads = AArgs.Jobs();
    QList<TShowResult> results;
    for (const QString &folder : AArgs.Paths) {
        results << CheckShow(folder, options, &g_Cancel);
        PrintShow(results.last());
        std::fflush(stdout);
        // Tested after printing, so the folder in which the cancel came is still shown and
        // counted. Later folders are in neither the summary nor the report.
        if (g_Cancel)
            break;
    }
    PrintSummary(SummaryCounters(ShowsSummaryLine(results)));
    // Also written after a cancel, with the folders done so far. If it cannot be saved, the exit
    // status is 1 whatever the verdicts are.
    if (!reportFile.isEmpty()) {
        QString error;
        if (!SaveExportText(reportFile, ShowReportLines(results), &error)) {
            Print(stderr, u"sonoq-cli: %1: %2"_s.arg(reportFile, error));
            return 1;
        }
    }
    // A cancelled run does not succeed, even if every folder checked so far was good.
    return g_Cancel ? 1 : ShowsExitStatus(results);
}
