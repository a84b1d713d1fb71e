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

void PrintShow(const TCheckShowsCliOptions &AOptions, const TShowResult &AResult)
{
    if (AOptions.Json) {
        QJsonArray lists;
        for (const TShowChecksumFile &file : AResult.ChecksumFiles)
            lists << QJsonObject{{u"name"_s, file.Name}, {u"status"_s, file.Status.Text}};
        const QJsonObject object{{u"folder"_s, AResult.Folder},
                                 {u"verdict"_s, ShowVerdictText(AResult.Verdict)},
                                 {u"checksum_files"_s, lists},
                                 {u"audio_files"_s, AResult.AudioFiles},
                                 {u"seconds"_s, std::round(AResult.Seconds * 1000) / 1000},
                                 {u"formats"_s, JsonList(AResult.Formats)},
                                 {u"sample_formats"_s, JsonList(AResult.SampleFormats)},
                                 {u"problems"_s, JsonList(AResult.Problems)},
                                 {u"warnings"_s, JsonList(AResult.Warnings)}};
        Print(stdout, QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
        return;
    }
    Print(stdout, AResult.Folder + u": "_s +
                      Coloured(ShowVerdictText(AResult.Verdict), ShowVerdictColor(AResult.Verdict)));
    for (const QString &problem : AResult.Problems)
        Print(stdout, u"  problem: "_s + problem);
    for (const QString &warning : AResult.Warnings)
        Print(stdout, u"  warning: "_s + warning);
}

} // namespace

int RunCheckShows(const TCheckShowsCliOptions &AOptions)
{
    for (const QString &folder : AOptions.Folders) {
        if (!QFileInfo(folder).isDir()) {
            Print(stderr, u"sonoq-cli: %1: not a folder"_s.arg(folder));
            return 2;
        }
    }
    if (!AOptions.TorrentFile.isEmpty() && !QFileInfo(AOptions.TorrentFile).isFile()) {
        Print(stderr, u"sonoq-cli: %1: not a file"_s.arg(AOptions.TorrentFile));
        return 2;
    }
    if (!IsThirdPartyStuffAvailable(nullptr, trCheckShows)) {
        Print(stderr, u"sonoq-cli: a required third party binary is missing"_s);
        return 1;
    }
    TCheckShowsOptions options;
    options.Lossy = AOptions.Lossy;
    options.Sbe = AOptions.Sbe;
    options.TorrentFile = AOptions.TorrentFile;
    options.Threads = AOptions.Jobs;
    QList<TShowResult> results;
    for (const QString &folder : AOptions.Folders) {
        results << CheckShow(folder, options, &g_Cancel);
        PrintShow(AOptions, results.last());
        std::fflush(stdout);
        if (g_Cancel)
            break;
    }
    Print(AOptions.Json ? stderr : stdout, ShowsSummaryLine(results));
    if (!AOptions.ReportFile.isEmpty()) {
        QString error;
        if (!SaveExportText(AOptions.ReportFile, ShowReportLines(results), &error)) {
            Print(stderr, u"sonoq-cli: %1: %2"_s.arg(AOptions.ReportFile, error));
            return 1;
        }
    }
    return g_Cancel ? 1 : ShowsExitStatus(results);
}
