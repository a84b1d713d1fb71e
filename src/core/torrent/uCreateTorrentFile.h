// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "torrent/uBencode.h"
#include "torrent/uFileListCreateTorrentFile.h"
#include "torrent/uPieceHasher.h"
#include "torrent/uTorrentFile.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>

class TAtomicFile;
#include <functional>

enum TPeersSource { psNoTracker = 0, psSingleTracker = 1, psMultipleTrackers = 2 };

struct TCreateTorrentOptions {
    // Exactly one is set; the folder ends with '/'.
    QString FSourceFile;
    QString FSourceFolder;
    QString FTorrentFile;
    // Empty: the file name, or the folder's last name.
    QString FDownloadsAs;
    TPeersSource FPeersSource = psSingleTracker;
    QString FAnnounce;         // single tracker
    QStringList FAnnounceList; // multiple trackers; an empty line starts a new tier
    bool FPrivate = false;
    QString FComment;
    int FPieceSizeIndex = i_PieceSizeAutomatic;
    QString FExcludeFromFileList = QStringLiteral(".db;.torrent");
    // Seconds since 1970 UTC; negative takes the current time.
    qint64 FCreationDate = -1;
    // "url-list": one string for one URL, else a list.
    QStringList FWebSeeds;
    // "info.source"; empty writes none.
    QString FSource;
    TTorrentVersion FTorrentVersion = tvV1;
};

// A web seed's URL: http:// or https:// (any case) with a host, no blanks.
bool IsValidWebSeedUrl(const QString &AUrl);

enum TCreateTorrentResult { ctrSuccess, ctrCancelled, ctrError };

// The name the torrent downloads as and the torrent file's default path for a
// source (one of the two set; a folder ends with '/'): the file's name or the
// folder's last name, and NAME.torrent in ASaveTo (ending with '/'), or beside
// the source when ASaveTo is empty.
struct TCreateTorrentDefaults {
    QString DownloadsAs;
    QString TorrentFile;
};
TCreateTorrentDefaults GetCreateTorrentDefaults(const QString &ASourceFile, const QString &ASourceFolder,
                                                const QString &ASaveTo = QString());

inline constexpr const char *s_CreatedByProduct = "Sonoquill";

// One run of torrent creation (after the page's confirmations): checks the
// paths, builds the file list, writes and hashes the metainfo into a temporary
// file that replaces the output file only on success, and logs every step.
// Handlers run on the thread that called Run.
class TCreateTorrentFile {
public:
    // Asked when the output file exists; false cancels the run. Unset: overwrite.
    using TOverwriteHandler = std::function<bool(const QString &APathFileName)>;
    // The gauge: value and maximum; also the place to run pending events.
    using TProgressHandler = std::function<void(qint64 AValue, qint64 AMaximum)>;

    explicit TCreateTorrentFile(const TCreateTorrentOptions &AOptions);
    TCreateTorrentFile(const TCreateTorrentFile &) = delete;
    TCreateTorrentFile &operator=(const TCreateTorrentFile &) = delete;

    // The run's lines; its change handler sees each line as it changes.
    TProcessLog &Log() { return FLog; }
    const TProcessLog &Log() const { return FLog; }
    void SetProgressHandler(TProgressHandler AHandler) { FOnProgress = std::move(AHandler); }
    void SetOverwriteHandler(TOverwriteHandler AHandler) { FOnOverwrite = std::move(AHandler); }
    // Any thread; seen at the next check.
    void Cancel() { FCancel = true; }

    // Once per object.
    TCreateTorrentResult Run();

    // Folder source: the written torrent is larger than MaxSizeTorrentFile.
    bool SizeExceedsLimit() const { return FSizeExceedsLimit; }
    const TCreateTorrentFileList &FileList() const { return FList; }
    static QString CreatedBy();
    static QString SizeNoteText();

private:
    // A step of writing the torrent: go on, stopped by the user, or failed
    // (the reason logged).
    enum class TStep { GoOn, Stopped, Failed };
    struct TFilesToHash {
        QList<TPieceHasherFile> Files;
        QStringList LogNames; // empty for a pad
    };
    // A v2 or hybrid torrent's files in tree order, with what hashing found.
    struct TV2Files;
    using TDigestSink = std::function<bool(qint64 APiece, const QByteArray &ADigest)>;

    bool SourceAndTorrentfileFolderExist();
    bool GenerateAndSaveTorrentFileData();
    void WriteAnnounce(TBencodeWriter &AOut);
    void WriteProperties(TBencodeWriter &AOut);
    TStep WriteFiles(TBencodeWriter &AOut, const QString &ADownloadsAs, TFilesToHash &AFiles);
    TStep WritePieces(TBencodeWriter &AOut, TAtomicFile &AFile, const TFilesToHash &AFiles);
    TStep HashFiles(const TFilesToHash &AFiles, qint64 APieceLength, TPieceHasherMode AMode,
                    const TDigestSink &AOnDigest, QString &AWriteError);
    TStep WriteInfoV2(TBencodeWriter &AOut, const QString &ADownloadsAs, TV2Files &AFiles);
    void WriteTrailer(TBencodeWriter &AOut, const TV2Files *AFiles);
    void Line(const QString &AText, TColor AColor = CL_SystemWindowText) { FLog.AddLine(AText, AColor); }
    void Complete(const QString &AText, TColor AColor) { FLog.CompleteLastLine(AText, AColor); }
    void Done() { Complete(QStringLiteral("done."), CL_Done); }
    void Progress(qint64 ADelta);
    bool CheckCancel();

    TCreateTorrentOptions FOptions;
    TProcessLog FLog;
    TProgressHandler FOnProgress;
    TOverwriteHandler FOnOverwrite;
    std::atomic<bool> FCancel = false;
    TCreateTorrentFileList FList;
    bool FSizeExceedsLimit = false;
    qint64 FProgressValue = 0;
    qint64 FProgressMax = 1000;
};
