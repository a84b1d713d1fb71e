// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "misc/uLogModel.h"
#include "misc/uMiscConstType.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

inline constexpr int MaxNumberPieces = 65536;
inline constexpr qint64 MaxSizeTorrentFile = 1048576;

// Index of the piece-size box: 0 "(automatic)", i > 0 gives 2^(i + 13).
inline constexpr int i_PieceSizeAutomatic = 0;
inline constexpr int i_PieceSizeMax = 11;

// The piece length for a total size in bytes and a piece-size box index.
qint64 GetPieceSize(qint64 ATotal, int APieceSizeIndex = i_PieceSizeAutomatic);
// ATotal / APieceLength rounded up.
qint64 GetNumberOfPieces(qint64 ATotal, qint64 APieceLength);

struct TCreateTorrentFileList {
    // Paths relative to the source folder ("Disc 1/01.flac") in torrent order,
    // or the single file's name.
    QStringList FFiles;
    qint64 FTotalSize = 0;
};

// Files of the source folder itself first, then the others by their folder
// part and, within one folder, by name.
void SortFileListForTorrent(QStringList &AFiles, Qt::CaseSensitivity ACaseSensitivity);

// ASource is a file, or a folder ending with '/'. AExcludeFromFileList is the
// [CreateTorrent] value; empty leaves out both ".db" and ".torrent". ACancel
// may be null; AProgress (may be null) is called after every 500th entry.
bool GetFileListForTorrentToCreate(const QString &ASource, const QString &AExcludeFromFileList,
                                   TCreateTorrentFileList &AList, TProcessLog &ALog,
                                   const std::atomic<bool> *ACancel = nullptr,
                                   const std::function<void()> &AProgress = {});
