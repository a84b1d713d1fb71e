// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "torrent/uDecodeTorrentFile.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class QFile;
class QIODevice;

enum TTorrentPieceStatus { tpsInvalid, tpsValidInPos, tpsValidOutOfPos };

// v1: SHA-1 pieces over the files in a row; v2: a SHA-256 tree per file
// (each file starts a piece); hybrid: both, the v1 files aligned by pad files.
enum TTorrentVersion { tvV1, tvV2, tvHybrid };

struct TTorrentPiece {
    QByteArray Hash; // 20 raw bytes (SHA-1), or 32 for a v2-only torrent
    TTorrentPieceStatus Status = tpsInvalid;
};

// A torrent holds many of these (a million is not unheard of): the record
// keeps the path's bytes as stored, and texts are made only to be shown.
struct TTorrentSubFile {
    // The path's components as stored, joined by '/'; a path is opened by
    // exactly these bytes.
    QByteArray RawPath;
    std::int64_t Len = 0;
    std::int64_t Offset = 0;
    // A pad file (attribute "p"): zeros that align the next file to a piece
    // and exist in no folder.
    bool Pad = false;

    QString Name() const;
    // Folders between the torrent root and the file, each followed by "/".
    QString Path() const;
};

// A stored name or path as shown to the user: UTF-8 with line breaks as CR LF,
// and every byte that is not valid UTF-8 as \xNN.
QString TorrentDisplayText(const QByteArray &ABytes);
bool IsValidUtf8(const QByteArray &ABytes);

// Opens APath for reading without ever blocking on it: a pipe, device or
// folder in its place is refused with a message (AError) before any read.
bool OpenRegularFileForReading(QFile &AFile, const QString &APath, QString &AError);

// Stores byte strings in large blocks and hands out views of them (each
// followed by a NUL): a million paths need not be a million allocations.
// Views stay valid until Clear.
class TByteArena {
public:
    QByteArray Store(const QByteArray &ABytes);
    void Clear();

private:
    std::vector<std::unique_ptr<char[]>> FBlocks;
    qsizetype FUsed = 0;
    qsizetype FSize = 0;
};

class TTorrentFile {
public:
    TTorrentFile();
    TTorrentFile(const TTorrentFile &) = delete;
    TTorrentFile &operator=(const TTorrentFile &) = delete;

    void Clear();
    // AStream must be seekable; afterwards it stands where decoding ended.
    // ATerminated (may be null) cancels decoding between values. Without
    // AKeepFileTree the decoded tree leaves out the entries of "info.files"
    // (a check needs only Files(), and a large torrent is loaded in a
    // fraction of the memory).
    bool Load(QIODevice *AStream, const std::atomic<bool> *ATerminated = nullptr, bool AKeepFileTree = true);

    const QString &Announce() const { return FAnnounce; }
    const QList<QStringList> &AnnounceList() const { return FAnnounceList; }
    const QString &Name() const { return FName; }
    std::int64_t Len() const { return FLen; }
    // Files without the pad files.
    int Count() const { return FCount; }
    int PadCount() const { return FPadCount; }
    const std::vector<TTorrentSubFile> &Files() const { return FFiles; }
    const QStringList &Error() const { return FError; }
    const TObjectHash &Tree() const { return FTree; }
    // The v1 info hash (SHA-1 of "info"), upper-case hexadecimal.
    const QString &Hash() const { return FHash; }
    TTorrentVersion Version() const { return FVersion; }
    // The v2 info hash (SHA-256 of "info") of a v2 or hybrid torrent.
    const QString &HashV2() const { return FHashV2; }
    // Hybrid: the v2 digest of each piece (the v1 pieces align with files),
    // empty when the two halves describe different files (V2Mismatch says how).
    const std::vector<QByteArray> &V2Pieces() const { return FV2Pieces; }
    const QString &V2Mismatch() const { return FV2Mismatch; }
    // "url-list": the web seeds (one or a list of URLs).
    const QStringList &WebSeeds() const { return FWebSeeds; }
    // "info.source", set by private trackers to make the info hash their own.
    const QString &Source() const { return FSource; }
    std::int64_t PieceLength() const { return FPieceLength; }
    bool Multifile() const { return FMultifile; }
    // "info.private" is 1: peers come only from the torrent's trackers.
    bool Private() const { return FPrivate; }
    const QString &Comment() const { return FComment; }
    std::int64_t CreationDate() const { return FCreationDate; }
    const QString &CreationDateAsString() const { return FCreationDateAsString; }
    const QString &CreatedBy() const { return FCreatedBy; }
    const QString &PathDelim() const { return FPathDelim; }
    const std::vector<TTorrentPiece> &Pieces() const { return FPieces; }
    std::vector<TTorrentPiece> &Pieces() { return FPieces; }

private:
    void AddError(const QString &ADetail);
    void LoadAnnounce();
    void LoadProperties();
    void LoadInfo(const TObjectHash &AInfo, std::int64_t &ATotal);
    void LoadFiles(const TObjectList &AFiles, std::int64_t &ATotal);
    void LoadFile(const TBencodeValue *AEntry, int AIndex, std::int64_t &ATotal, QStringList &AErrors);
    void LoadV2(const QByteArray &AInfoBytes, const QByteArray &APieceLayers);
    QByteArray ReadRaw(QIODevice *AStream, const QString &AStartKey, const QString &ALengthKey);

    QString FAnnounce;
    QList<QStringList> FAnnounceList;
    QString FName;
    std::int64_t FLen = 0;
    int FCount = 0;
    int FPadCount = 0;
    std::vector<TTorrentSubFile> FFiles;
    QStringList FError;
    TObjectHash FTree;
    QString FHash;
    std::int64_t FPieceLength = 0;
    bool FMultifile = false;
    bool FPrivate = false;
    QString FComment;
    std::int64_t FCreationDate = 0;
    QString FCreationDateAsString;
    QString FCreatedBy;
    QString FPathDelim;
    std::vector<TTorrentPiece> FPieces;
    TTorrentVersion FVersion = tvV1;
    QString FHashV2;
    std::vector<QByteArray> FV2Pieces;
    QString FV2Mismatch;
    QStringList FWebSeeds;
    QString FSource;
    TByteArena FPaths;
    QByteArray FPathBuffer;
    // The file entries met while decoding, when the tree does not keep them.
    struct TStreamedFiles {
        bool Seen = false;
        bool Failed = false;
        std::int64_t Total = 0;
        QStringList Errors;
    } FStreamed;
};
