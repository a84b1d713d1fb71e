// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "uCli.h"
#include "uCliLog.h"

#include "app/uAppPaths.h"
#include "app/uConfigData.h"
#include "app/uMemIniFiles.h"
#include "misc/uMiscFunc.h"
#include "misc/uMiscMessages.h"
#include "torrent/uCheckTorrent.h"
#include "torrent/uCreateTorrentFile.h"
#include "torrent/uTorrentFile.h"
#include "torrent/uTorrentProperties.h"
#include "torrent/uTrackerList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Holds the command line's torrent commands: creating a torrent, showing one and checking files
// against one. They turn arguments into options or an open file, run the torrent classes and print
// their logs or summaries. Usage errors return 2 and failures of the work itself 1. Creating and
// checking watch g_Cancel in their progress handlers, while loading a torrent gets the flag
// directly.
int PieceSizeIndex(const QString &AText)
{
    if (AText == QStringLiteral("auto"))
        return i_PieceSizeAutomatic;
    static const char *const arrs_PieceSizes[] = {"16K", "32K", "64K", "128K", "256K", "512K",
                                                  "1M",  "2M",  "4M",  "8M",   "16M"};
    // The result is the place in the table plus one, so the order of the entries matters: "16K"
    // gives 1, "1m" gives 7 and "16M" gives 11. Text outside the table gives -1, which
    // RunTorrentCreate refuses.
    for (int i = 0; i < int(std::size(arrs_PieceSizes)); ++i)
        if (AText.compare(QString::fromLatin1(arrs_PieceSizes[i]), Qt::CaseInsensitive) == 0)
            return i + 1;
    return -1;
}

// A usage error of a torrent command.
int TorrentUsage(const QString &AError)
{
    Print(stderr, QStringLiteral("sonoq-cli: ") + AError);
    return 2;
}

// The create page's "Private torrent" preset for a single tracker: the
// configuration's [CreateTorrent] PrivateTorrent, else the built-in default.
// Only read: the command line never makes or changes the configuration.
bool ReadPrivateTorrentPreset()
{
    const QString appData = GetPathDefaultFolderAppData(nullptr);
    // The application data path ends in a slash, so the name becomes "<folder>/SNQ3/sonoq.ini". An
    // empty path leaves the name empty and leads to the built-in configuration.
    const QString fileName =
        appData.isEmpty() ? QString() : appData + s_AppDataSubFolder + u'/' + s_ConfigFileName;
    std::unique_ptr<TMemIniFile> config;
    if (!fileName.isEmpty() && QFileInfo(fileName).isFile()) {
        config = std::make_unique<TMemIniFile>(fileName);
    } else {
        config = std::make_unique<TMemIniFile>(QString());
        // A failed read drops the store, so that ReadConfigFlag sees a null pointer and uses its
        // answer for a missing configuration.
        if (!ReadDataFromResource(*config, s_ResConfig, nullptr))
            config.reset();
    }
    // Both fallbacks are true: without a configuration, or with a value other than 0 or 1, the
    // torrent becomes private.
    return ReadConfigFlag(config.get(), QStringLiteral("CreateTorrent"), QStringLiteral("PrivateTorrent"),
                          true, true, nullptr, QStringLiteral("ReadPrivateTorrent -> ReadInteger"));
}

} // namespace

// Collects and checks the options, then runs the creator. The order counts: the source must be
// known before the default names, and the kind of tracker before the private flag. At least one
// path must be present, as the first is read unchecked.
int RunTorrentCreate(const TCliArgs &AArgs)
{
    TCreateTorrentOptions options;
    // Stays in force unless an announce list or a tracker is given below.
    options.FPeersSource = psNoTracker;
    const QString source = AArgs.Paths.first();
    const QString output = AArgs.Value(u"-o");
    const QStringList trackers = AArgs.Values(u"--tracker");
    const QString announceListFile = AArgs.Value(u"--announce-list");
    options.FComment = AArgs.Value(u"--comment");
    options.FSource = AArgs.Value(u"--source");
    options.FWebSeeds = AArgs.Values(u"--web-seed");
    for (const QString &url : std::as_const(options.FWebSeeds))
        if (!IsValidWebSeedUrl(url))
            return TorrentUsage(QStringLiteral("The web seed URL '%1' is invalid.").arg(url));
    const QString version = AArgs.Value(u"--torrent-version");
    // Any value other than "hybrid" or "2", including a missing option, selects version 1.
    options.FTorrentVersion = version == u"hybrid" ? tvHybrid : version == u"2" ? tvV2 : tvV1;
    if (AArgs.Has(u"--private") && AArgs.Has(u"--no-private"))
        return TorrentUsage(QStringLiteral("--private and --no-private exclude each other"));
    // Without the option, FPieceSizeIndex keeps the value TCreateTorrentOptions starts with.
    if (AArgs.Has(u"--piece-size")) {
        options.FPieceSizeIndex = PieceSizeIndex(AArgs.Value(u"--piece-size"));
        if (options.FPieceSizeIndex < 0)
            return TorrentUsage(QStringLiteral("invalid piece size '%1'").arg(AArgs.Value(u"--piece-size")));
    }

    const QFileInfo info(source);
    if (info.isDir()) {
        // Just one of FSourceFolder and FSourceFile gets a value. A folder carries a trailing
        // slash, so "/music/album" is stored as "/music/album/".
        options.FSourceFolder = QDir(info.absoluteFilePath()).absolutePath() + u'/';
        if (GetLastSubDir(options.FSourceFolder).isEmpty())
            return TorrentUsage(QStringLiteral("A torrent file cannot be created from the root of a drive."));
    } else {
        options.FSourceFile = info.absoluteFilePath();
    }
    const TCreateTorrentDefaults defaults =
        GetCreateTorrentDefaults(options.FSourceFile, options.FSourceFolder);
    options.FDownloadsAs = defaults.DownloadsAs;
    // A relative -o is resolved against the current folder, not against the source.
    options.FTorrentFile = output.isEmpty() ? defaults.TorrentFile : QFileInfo(output).absoluteFilePath();
    if (!announceListFile.isEmpty()) {
        if (!trackers.isEmpty())
            return TorrentUsage(QStringLiteral("--tracker and --announce-list exclude each other"));
        // The file's messages are those of the multi-tracker editor's "Load...".
        QString text;
        // The error text separates its paragraphs with two carriage returns; a blank replaces them
        // to keep the message on one line.
        if (TAnnounceListFileError error; !ReadAnnounceListFile(announceListFile, text, error)) {
            Print(stderr, QStringLiteral("sonoq-cli: ") +
                              error.Text.replace(QStringLiteral("\r\r"), QStringLiteral(" ")));
            return 2;
        }
        const QStringList lines = SplitAnnounceList(text);
        switch (CheckAnnounceList(lines)) {
        case alcInvalidAnnounce:
            return TorrentUsage(QStringLiteral("%1: The list contains at least one invalid announce URL.")
                                    .arg(announceListFile));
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

    // Without a choice the page's preset decides, so the page and the command
    // line make the same torrent of the same folder and tracker.
    QString privateSource;
    if (AArgs.Has(u"--private")) {
        options.FPrivate = true;
        privateSource = QStringLiteral("--private");
    } else if (AArgs.Has(u"--no-private")) {
        options.FPrivate = false;
        privateSource = QStringLiteral("--no-private");
    } else if (options.FPeersSource == psSingleTracker) {
        options.FPrivate = ReadPrivateTorrentPreset();
        privateSource = QStringLiteral("the create page's preset PrivateTorrent");
    } else {
        // With no tracker or with several, the stored preset is not consulted and the torrent is
        // not private.
        options.FPrivate = false;
        privateSource = options.FPeersSource == psNoTracker
                            ? QStringLiteral("the create page's preset without trackers")
                            : QStringLiteral("the create page's preset for an announce list");
    }
    // Printed before the work starts, with the origin of the choice, since the preset can change
    // the result without any option being given.
    Print(stdout,
          QStringLiteral("Private torrent: %1 (%2)").arg(options.FPrivate ? u"yes" : u"no", privateSource));

    TCreateTorrentFile create(options);
    TLogPrinter printer(create.Log());
    // Cancelling is polled: a set g_Cancel takes effect at the next progress call. The handler
    // holds a reference to create, which lives until the function returns.
    create.SetProgressHandler([&create](qint64, qint64) {
        if (g_Cancel)
            create.Cancel();
    });
    const TCreateTorrentResult result = create.Run();
    // The remaining log output is finished before the size notes are printed, which keeps them
    // below it.
    printer.Finish();
    if (result == ctrSuccess && create.SizeExceedsLimit())
        for (const QString &note : TCreateTorrentFile::SizeNoteText().split(QStringLiteral("\r\r")))
            Print(stdout, note);
    return result == ctrSuccess ? 0 : 1;
}

// Loads the torrent completely before printing the summary, so a file that fails to load yields
// only its error messages. The file tree and the details follow when they apply.
int RunTorrentShow(const TCliArgs &AArgs)
{
    const bool details = AArgs.Has(u"--details");
    const QString path = AArgs.Paths.first();
    QFile file;
    if (QString error; !OpenRegularFileForReading(file, path, error)) {
        Print(stderr, QStringLiteral("sonoq-cli: %1: %2").arg(path, error));
        return 1;
    }
    TTorrentFile torrent;
    // Load may return true and still leave messages in Error, so both are tested.
    if (!torrent.Load(&file, &g_Cancel, details) || !torrent.Error().isEmpty()) {
        for (const QString &error : torrent.Error())
            Print(stdout, error);
        return 1;
    }
    // The texts of the "Summary" view; further lines of a value stand under
    // its first line.
    const auto line = [](const QString &ALabel, const QString &AValue) {
        // Splitting an empty value still gives one empty piece, so lines.first() is valid for
        // fields without text.
        const QStringList lines = AValue.split(u'\n');
        Print(stdout, ALabel + QStringLiteral(": ") + lines.first());
        // The indent covers the label, the colon and the blank: for "Name" it is six characters.
        // Empty lines get none, which avoids trailing blanks.
        const QString indent(ALabel.size() + 2, u' ');
        for (qsizetype i = 1; i < lines.size(); ++i)
            Print(stdout, lines[i].isEmpty() ? QString() : indent + lines[i]);
    };
    const TTorrentSummary summary = GetTorrentSummary(torrent);
    line(QStringLiteral("Name"), summary.DownloadsAs);
    line(QStringLiteral("Version"), summary.Version);
    line(QStringLiteral("Info hash"), summary.InfoHash);
    if (!summary.InfoHashV2.isEmpty())
        line(QStringLiteral("Info hash v2"), summary.InfoHashV2);
    line(QStringLiteral("Type"), summary.Type);
    line(QStringLiteral("Files"), summary.NumberOfFiles);
    line(QStringLiteral("Total size"), summary.TotalSize);
    line(QStringLiteral("Piece length"), summary.PieceSize);
    line(QStringLiteral("Pieces"), summary.NumberOfPieces);
    line(QStringLiteral("Private"), summary.Private);
    line(QStringLiteral("Announce"), summary.Announce);
    line(QStringLiteral("Comment"), summary.Comment);
    if (!summary.WebSeeds.isEmpty())
        line(QStringLiteral("Web seeds"), summary.WebSeeds);
    if (!summary.Source.isEmpty())
        line(QStringLiteral("Source"), summary.Source);
    line(QStringLiteral("Created by"), summary.CreatedBy);
    line(QStringLiteral("Creation date"), summary.CreatedOn);
    // Hybrid and version 2 torrents get this section; for version 1 it is left out.
    if (torrent.Version() != tvV1) {
        Print(stdout, QStringLiteral("File tree:"));
        for (const QString &text : GetTorrentFileTreeLines(torrent))
            Print(stdout, QStringLiteral("  ") + text);
    }
    if (details) {
        // The "Details" view: the decoded tree, two blanks of indent per level.
        TTorrentDetailsNode root;
        // A failure here returns 1 although the summary has already been printed.
        if (!GetTorrentPropertiesDetails(torrent.Tree(), root, &g_Cancel))
            return 1;
        Print(stdout, QString());
        // Names in the tree may hold control characters: each line is printed as any other.
        QStringList lines = TorrentPropertiesDetailsText(root).split(u'\n');
        // A final line break in the text leaves an empty last piece, which would print as an extra
        // blank line.
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        for (const QString &text : lines)
            Print(stdout, text);
    }
    return 0;
}

// Works in two stages with separate logs: the torrent at paths[0] is loaded first, then the files
// at paths[1] are checked against it. Both paths must be present.
int RunTorrentCheck(const TCliArgs &AArgs)
{
    const bool outOfPosition = AArgs.Has(u"--out-of-position");
    const QStringList &paths = AArgs.Paths;
    TProcessLog loadLog;
    TLogPrinter loadPrinter(loadLog);
    QFile file;
    if (QString error; !LogOpenTorrentFile(loadLog, file, paths[0], error)) {
        Print(stderr, QStringLiteral("sonoq-cli: %1: %2").arg(paths[0], error));
        // Finish is called on the failing path too, so that the lines logged so far are completed
        // before the return.
        loadPrinter.Finish();
        return 1;
    }
    LogDecodingTorrentFile(loadLog);
    TTorrentFile torrent;
    const bool loaded = torrent.Load(&file, &g_Cancel, false);
    LogTorrentFileDecoded(loadLog, torrent, loaded, false);
    // The load log is finished before the second printer starts, so the output of the two stages
    // does not mix.
    loadPrinter.Finish();
    if (!loaded || !torrent.Error().isEmpty())
        return 1;

    TCheckTorrent check(torrent, paths[1], outOfPosition);
    // Without the out-of-position search only the newest line can change.
    check.Log().SetKeepLines(outOfPosition);
    // The printer gets the same flag as SetKeepLines; the two must agree on whether older lines
    // can still change.
    TLogPrinter printer(check.Log(), outOfPosition);
    check.SetProgressHandler([&check](qint64, qint64) {
        if (g_Cancel)
            check.Cancel();
    });
    const bool success = check.Run();
    printer.Finish();
    return success ? 0 : 1;
}
