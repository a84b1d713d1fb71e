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
#include <vector>

class QIODevice;

enum TTorrentPieceStatus { tpsInvalid, tpsValidInPos, tpsValidOutOfPos };

struct TTorrentPiece {
    QByteArray Hash; // 20 raw bytes
    TTorrentPieceStatus Status = tpsInvalid;
};

struct TTorrentSubFile {
    QString Name;
    // Folders between the torrent root and the file, each followed by PathDelim.
    QString Path;
    std::int64_t Len = 0;
    std::int64_t Offset = 0;
    QByteArray MD5Sum;
    QByteArray MD4Sum;
    QByteArray SHA1Sum;
};

class TTorrentFile {
public:
    TTorrentFile();
    TTorrentFile(const TTorrentFile &) = delete;
    TTorrentFile &operator=(const TTorrentFile &) = delete;

    void Clear();
    // AStream must be seekable; afterwards it stands where decoding ended.
    // ATerminated (may be null) cancels decoding between values.
    bool Load(QIODevice *AStream, const std::atomic<bool> *ATerminated = nullptr);

    const QString &Announce() const { return FAnnounce; }
    const QList<QStringList> &AnnounceList() const { return FAnnounceList; }
    const QString &Name() const { return FName; }
    std::int64_t Len() const { return FLen; }
    int Count() const { return FCount; }
    const std::vector<TTorrentSubFile> &Files() const { return FFiles; }
    const QStringList &Error() const { return FError; }
    const TObjectHash &Tree() const { return FTree; }
    const QString &Hash() const { return FHash; }
    std::int64_t PieceLength() const { return FPieceLength; }
    bool Multifile() const { return FMultifile; }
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
    void ComputeHash(QIODevice *AStream);

    QString FAnnounce;
    QList<QStringList> FAnnounceList;
    QString FName;
    std::int64_t FLen = 0;
    int FCount = 0;
    std::vector<TTorrentSubFile> FFiles;
    QStringList FError;
    TObjectHash FTree;
    QString FHash;
    std::int64_t FPieceLength = 0;
    bool FMultifile = false;
    QString FComment;
    std::int64_t FCreationDate = 0;
    QString FCreationDateAsString;
    QString FCreatedBy;
    QString FPathDelim;
    std::vector<TTorrentPiece> FPieces;
};
