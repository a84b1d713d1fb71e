// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uCli.h"
#include "uCliLog.h"

#include "misc/uMiscFunc.h"
#include "torrent/uCheckTorrent.h"
#include "torrent/uCreateTorrentFile.h"
#include "torrent/uTorrentFile.h"
#include "torrent/uTrackerList.h"
#include "misc/uMiscMessages.h"
#include "torrent/uTorrentProperties.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

int TorrentUsage(const QString &AError)
{
    Print(stderr, QStringLiteral("sonoq-cli: ") + AError);
    Print(stderr, QStringLiteral(
                      "usage: sonoq-cli torrent create SOURCE [-o OUT] [--piece-size auto|16K|32K|...|16M] "
                      "[--tracker URL]... [--announce-list FILE.anl] [--private] [--comment TEXT]"));
    Print(stderr, QStringLiteral("       sonoq-cli torrent show TORRENT [--details]"));
    Print(stderr, QStringLiteral("       sonoq-cli torrent check TORRENT DATA [--out-of-position]"));
    return 2;
}

int PieceSizeIndex(const QString &AText)
{
    if (AText == QStringLiteral("auto"))
        return i_PieceSizeAutomatic;
    static const char *const arrs_PieceSizes[] = {"16K", "32K", "64K", "128K", "256K", "512K",
                                                  "1M",  "2M",  "4M",  "8M",   "16M"};
    for (int i = 0; i < int(std::size(arrs_PieceSizes)); ++i)
        if (AText.compare(QString::fromLatin1(arrs_PieceSizes[i]), Qt::CaseInsensitive) == 0)
            return i + 1;
    return -1;
}

int RunCreate(const QStringList &AArguments)
{
    TCreateTorrentOptions options;
    options.FPeersSource = psNoTracker;
    QString source;
    QString output;
    QStringList trackers;
    QString announceListFile;
    for (qsizetype i = 0; i < AArguments.size(); ++i) {
        const QString &argument = AArguments[i];
        const bool hasValue = i + 1 < AArguments.size();
        if (argument == QStringLiteral("-o") || argument == QStringLiteral("--piece-size") ||
            argument == QStringLiteral("--tracker") || argument == QStringLiteral("--comment") ||
            argument == QStringLiteral("--announce-list")) {
            if (!hasValue)
                return TorrentUsage(QStringLiteral("option '%1' needs a value").arg(argument));
            const QString value = AArguments[++i];
            if (argument == QStringLiteral("-o")) {
                output = value;
            } else if (argument == QStringLiteral("--piece-size")) {
                options.FPieceSizeIndex = PieceSizeIndex(value);
                if (options.FPieceSizeIndex < 0)
                    return TorrentUsage(QStringLiteral("invalid piece size '%1'").arg(value));
            } else if (argument == QStringLiteral("--tracker")) {
                trackers << value;
            } else if (argument == QStringLiteral("--announce-list")) {
                announceListFile = value;
            } else {
                options.FComment = value;
            }
        } else if (argument == QStringLiteral("--private")) {
            options.FPrivate = true;
        } else if (argument.startsWith(u'-')) {
            return TorrentUsage(QStringLiteral("unknown option '%1'").arg(argument));
        } else if (source.isEmpty()) {
            source = argument;
        } else {
            return TorrentUsage(QStringLiteral("more than one SOURCE given"));
        }
    }
    if (source.isEmpty())
        return TorrentUsage(QStringLiteral("no SOURCE given"));

    const QFileInfo info(source);
    if (info.isDir()) {
        options.FSourceFolder = QDir(info.absoluteFilePath()).absolutePath() + u'/';
        if (GetLastSubDir(options.FSourceFolder).isEmpty())
            return TorrentUsage(QStringLiteral("A torrent file cannot be created from the root of a drive."));
    } else {
        options.FSourceFile = info.absoluteFilePath();
    }
    const TCreateTorrentDefaults defaults = GetCreateTorrentDefaults(options.FSourceFile, options.FSourceFolder);
    options.FDownloadsAs = defaults.DownloadsAs;
    options.FTorrentFile = output.isEmpty() ? defaults.TorrentFile : QFileInfo(output).absoluteFilePath();
    if (!announceListFile.isEmpty()) {
        if (!trackers.isEmpty())
            return TorrentUsage(QStringLiteral("--tracker and --announce-list exclude each other"));
        // The file's messages are those of the multi-tracker editor's "Load...".
        QString text;
        if (TAnnounceListFileError error; !ReadAnnounceListFile(announceListFile, text, error)) {
            Print(stderr, QStringLiteral("sonoq-cli: ") + error.Text.replace(QStringLiteral("\r\r"), QStringLiteral(" ")));
            return 2;
        }
        const QStringList lines = SplitAnnounceList(text);
        switch (CheckAnnounceList(lines)) {
        case alcInvalidAnnounce:
            return TorrentUsage(
                QStringLiteral("%1: The list contains at least one invalid announce URL.").arg(announceListFile));
        case alcNoAnnounce:
            return TorrentUsage(
                QStringLiteral("%1: The list does not contain any announce URLs.").arg(announceListFile));
        default:
            break;
        }
        options.FPeersSource = psMultipleTrackers;
        options.FAnnounceList = lines;
    } else if (trackers.size() == 1) {
        options.FPeersSource = psSingleTracker;
        options.FAnnounce = trackers.first();
    } else if (trackers.size() > 1) {
        options.FPeersSource = psMultipleTrackers;
        options.FAnnounceList = trackers;
    }

    TCreateTorrentFile create(options);
    TLogPrinter printer(create.Log());
    create.SetProgressHandler([&create](qint64, qint64) {
        if (g_Cancel)
            create.Cancel();
    });
    const TCreateTorrentResult result = create.Run();
    printer.Finish();
    if (result == ctrSuccess && create.SizeExceedsLimit())
        for (const QString &note : TCreateTorrentFile::SizeNoteText().split(QStringLiteral("\r\r")))
            Print(stdout, note);
    return result == ctrSuccess ? 0 : 1;
}

int RunShow(const QStringList &AArguments)
{
    bool details = false;
    QString path;
    for (const QString &argument : AArguments) {
        if (argument == QStringLiteral("--details"))
            details = true;
        else if (argument.startsWith(u'-'))
            return TorrentUsage(QStringLiteral("unknown option '%1'").arg(argument));
        else if (path.isEmpty())
            path = argument;
        else
            return TorrentUsage(QStringLiteral("more than one TORRENT given"));
    }
    if (path.isEmpty())
        return TorrentUsage(QStringLiteral("no TORRENT given"));
    QFile file;
    if (QString error; !OpenRegularFileForReading(file, path, error)) {
        Print(stderr, QStringLiteral("sonoq-cli: %1: %2").arg(path, error));
        return 1;
    }
    TTorrentFile torrent;
    if (!torrent.Load(&file, &g_Cancel, details) || !torrent.Error().isEmpty()) {
        for (const QString &error : torrent.Error())
            Print(stdout, error);
        return 1;
    }
    // The texts of the "Summary" view; further lines of a value stand under
    // its first line.
    const auto line = [](const QString &ALabel, const QString &AValue) {
        const QStringList lines = AValue.split(u'\n');
        Print(stdout, ALabel + QStringLiteral(": ") + lines.first());
        const QString indent(ALabel.size() + 2, u' ');
        for (qsizetype i = 1; i < lines.size(); ++i)
            Print(stdout, lines[i].isEmpty() ? QString() : indent + lines[i]);
    };
    const TTorrentSummary summary = GetTorrentSummary(torrent);
    line(QStringLiteral("Name"), summary.DownloadsAs);
    line(QStringLiteral("Info hash"), summary.InfoHash);
    line(QStringLiteral("Type"), summary.Type);
    line(QStringLiteral("Files"), summary.NumberOfFiles);
    line(QStringLiteral("Total size"), summary.TotalSize);
    line(QStringLiteral("Piece length"), summary.PieceSize);
    line(QStringLiteral("Pieces"), summary.NumberOfPieces);
    line(QStringLiteral("Announce"), summary.Announce);
    line(QStringLiteral("Comment"), summary.Comment);
    line(QStringLiteral("Created by"), summary.CreatedBy);
    line(QStringLiteral("Creation date"), summary.CreatedOn);
    if (details) {
        // The "Details" view: the decoded tree, two blanks of indent per level.
        TTorrentDetailsNode root;
        if (!GetTorrentPropertiesDetails(torrent.Tree(), root, &g_Cancel))
            return 1;
        Print(stdout, QString());
        // Names in the tree may hold control characters: each line is printed as any other.
        QStringList lines = TorrentPropertiesDetailsText(root).split(u'\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        for (const QString &text : lines)
            Print(stdout, text);
    }
    return 0;
}

int RunCheck(const QStringList &AArguments)
{
    bool outOfPosition = false;
    QStringList paths;
    for (const QString &argument : AArguments) {
        if (argument == QStringLiteral("--out-of-position"))
            outOfPosition = true;
        else if (argument.startsWith(u'-'))
            return TorrentUsage(QStringLiteral("unknown option '%1'").arg(argument));
        else
            paths << argument;
    }
    if (paths.size() != 2)
        return TorrentUsage(QStringLiteral("torrent check needs TORRENT and DATA"));

    TProcessLog loadLog;
    TLogPrinter loadPrinter(loadLog);
    QFile file;
    if (QString error; !LogOpenTorrentFile(loadLog, file, paths[0], error)) {
        Print(stderr, QStringLiteral("sonoq-cli: %1: %2").arg(paths[0], error));
        loadPrinter.Finish();
        return 1;
    }
    LogDecodingTorrentFile(loadLog);
    TTorrentFile torrent;
    const bool loaded = torrent.Load(&file, &g_Cancel, false);
    LogTorrentFileDecoded(loadLog, torrent, loaded, false);
    loadPrinter.Finish();
    if (!loaded || !torrent.Error().isEmpty())
        return 1;

    TCheckTorrent check(torrent, paths[1], outOfPosition);
    // Without the out-of-position search only the newest line can change.
    check.Log().SetKeepLines(outOfPosition);
    TLogPrinter printer(check.Log(), outOfPosition);
    check.SetProgressHandler([&check](qint64, qint64) {
        if (g_Cancel)
            check.Cancel();
    });
    const bool success = check.Run();
    printer.Finish();
    return success ? 0 : 1;
}

} // namespace

int RunTorrent(const QStringList &AArguments)
{
    if (AArguments.isEmpty())
        return TorrentUsage(QStringLiteral("no torrent command given"));
    if (AArguments.first() == QStringLiteral("create"))
        return RunCreate(AArguments.mid(1));
    if (AArguments.first() == QStringLiteral("show"))
        return RunShow(AArguments.mid(1));
    if (AArguments.first() == QStringLiteral("check"))
        return RunCheck(AArguments.mid(1));
    return TorrentUsage(QStringLiteral("unknown torrent command '%1'").arg(AArguments.first()));
}
