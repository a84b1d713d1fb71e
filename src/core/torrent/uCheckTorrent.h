// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "misc/uLogModel.h"

#include <QList>
#include <QString>

#include <atomic>
#include <functional>

class QFile;
class TTorrentFile;

struct TCheckTorrentOverallStats {
    double dPercentagePiecesMatchingOverall = -1.0;
    double dPercentagePiecesMatchingAndInPosition = -1.0;
};

// One check of local data against a loaded torrent: a file for a single-file
// torrent, the torrent's top folder for a multi-file one. Pieces are matched
// in position, and with AInclPiecesOutOfPos also out of position. Log() and
// the handlers are used on the thread that calls Run.
class TCheckTorrent {
public:
    using TProgressHandler = std::function<void(qint64 AValue, qint64 AMaximum)>;

    // ATorrent's piece statuses are set by Run.
    TCheckTorrent(TTorrentFile &ATorrent, const QString &AToCheckTorrentAgainst, bool AInclPiecesOutOfPos);
    TCheckTorrent(const TCheckTorrent &) = delete;
    TCheckTorrent &operator=(const TCheckTorrent &) = delete;

    void SetProgressHandler(TProgressHandler AHandler) { FOnProgress = std::move(AHandler); }
    void SetThreads(int AThreads) { FThreads = AThreads; }
    // The check's lines; its change handler sees each line as it changes.
    TProcessLog &Log() { return FLog; }
    // Runs on a worker right before the data file with torrent index AFileIndex
    // is opened (tests change the folder at that moment).
    void SetBeforeOpenHook(std::function<void(int AFileIndex)> AHook) { FBeforeOpen = std::move(AHook); }
    // Any thread; seen within about one block of pieces.
    void Cancel() { FCancel = true; }

    // True when the log ends with "No errors occurred.". Once per object.
    bool Run();

    const TProcessLog &Log() const { return FLog; }
    const TCheckTorrentOverallStats &Stats() const { return FStats; }
    bool Cancelled() const { return FCancel; }

private:
    int AddLine(const QString &AText, bool AEmptyLineBefore = false);
    void CompleteLine(int AIndex, const QString &AText, TColor AColor)
    {
        FLog.CompleteLine(AIndex, AText, AColor);
    }
    struct TRunState;
    struct TFileCheck;
    bool Check(bool AMultifile);
    void CheckName(TRunState &ARun);
    bool SetUpFiles(TRunState &ARun);
    void FileProblem(TRunState &ARun, const struct TPieceHasherFileError &AError);
    bool HashInPosition(TRunState &ARun);
    void SearchOutOfPosition(TRunState &ARun);
    bool WriteVerdicts(TRunState &ARun);
    void StreamVerdicts(TRunState &ARun, qint64 APiece);
    void WriteFileVerdict(TRunState &ARun, TFileCheck &AFile, qint64 AInPos);
    void CompareHalves(TRunState &ARun);
    void WriteSummary(TRunState &ARun);

    TTorrentFile &FTorrent;
    QString FToCheckTorrentAgainst;
    bool FInclPiecesOutOfPos;
    int FThreads = 0;
    std::atomic<bool> FCancel = false;
    TProgressHandler FOnProgress;
    std::function<void(int)> FBeforeOpen;
    TProcessLog FLog;
    TCheckTorrentOverallStats FStats;
};

// The lines a check starts with, the same on the page and in sonoq-cli:
// opening the torrent file, then decoding it. False when AFile could not be
// opened (AError holds the system's reason).
bool LogOpenTorrentFile(TProcessLog &ALog, QFile &AFile, const QString &APath, QString &AError);
void LogDecodingTorrentFile(TProcessLog &ALog);
// The decoding line's end; ACancelled: the user stopped it after the load.
void LogTorrentFileDecoded(TProcessLog &ALog, const TTorrentFile &ATorrent, bool ALoaded, bool ACancelled);
