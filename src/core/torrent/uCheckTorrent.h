// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "misc/uMiscConstType.h"

#include <QList>
#include <QString>

#include <atomic>
#include <functional>

class TTorrentFile;

// One part of a log line; a line is its parts in order.
struct TCheckTorrentLogPart {
    QString FText;
    TColor FColor = CL_SystemWindowText;
};
using TCheckTorrentLogLine = QList<TCheckTorrentLogPart>;

struct TCheckTorrentOverallStats {
    double dPercentagePiecesMatchingOverall = -1.0;
    double dPercentagePiecesMatchingAndInPosition = -1.0;
};

// One check of local data against a loaded torrent: a file for a single-file
// torrent, the torrent's top folder for a multi-file one. Pieces are matched
// in position, and with AInclPiecesOutOfPos also out of position. The log is
// kept as lines; handlers run on the thread that called Run.
class TCheckTorrent {
public:
    // Line AIndex was added (AIndex == old line count) or changed.
    using TLogHandler = std::function<void(int AIndex, const TCheckTorrentLogLine &ALine)>;
    using TProgressHandler = std::function<void(qint64 AValue, qint64 AMaximum)>;

    // ATorrent's piece statuses are set by Run.
    TCheckTorrent(TTorrentFile &ATorrent, const QString &AToCheckTorrentAgainst, bool AInclPiecesOutOfPos);
    TCheckTorrent(const TCheckTorrent &) = delete;
    TCheckTorrent &operator=(const TCheckTorrent &) = delete;

    void SetLogHandler(TLogHandler AHandler) { FOnLog = std::move(AHandler); }
    void SetProgressHandler(TProgressHandler AHandler) { FOnProgress = std::move(AHandler); }
    void SetThreads(int AThreads) { FThreads = AThreads; }
    // Without kept lines only the handler sees them (Lines() stays empty):
    // a check of a million files need not hold a million lines twice.
    void SetKeepLines(bool AKeep) { FKeepLines = AKeep; }
    // Runs on a worker right before the data file with torrent index AFileIndex
    // is opened (tests change the folder at that moment).
    void SetBeforeOpenHook(std::function<void(int AFileIndex)> AHook) { FBeforeOpen = std::move(AHook); }
    // Any thread; seen within about one block of pieces.
    void Cancel() { FCancel = true; }

    // True when the log ends with "No errors occurred.". Once per object.
    bool Run();

    const QList<TCheckTorrentLogLine> &Lines() const { return FLines; }
    static QString LineText(const TCheckTorrentLogLine &ALine);
    const TCheckTorrentOverallStats &Stats() const { return FStats; }
    bool Cancelled() const { return FCancel; }

private:
    int AddLine(const QString &AText, bool AEmptyLineBefore = false);
    void CompleteLine(int AIndex, const QString &AText, TColor AColor);
    void ReplaceLine(int AIndex, const QString &AText, const QString &AText2, TColor AColor);
    void SetLine(int AIndex, const TCheckTorrentLogLine &ALine);
    struct TRunState;
    bool Check(bool AMultifile);
    void CheckName(TRunState &ARun);
    bool SetUpFiles(TRunState &ARun);
    void FileProblem(TRunState &ARun, const struct TPieceHasherFileError &AError);
    bool HashInPosition(TRunState &ARun);
    void SearchOutOfPosition(TRunState &ARun);
    bool WriteVerdicts(TRunState &ARun);
    void WriteSummary(TRunState &ARun);

    TTorrentFile &FTorrent;
    QString FToCheckTorrentAgainst;
    bool FInclPiecesOutOfPos;
    int FThreads = 0;
    std::atomic<bool> FCancel = false;
    TLogHandler FOnLog;
    TProgressHandler FOnProgress;
    std::function<void(int)> FBeforeOpen;
    QList<TCheckTorrentLogLine> FLines;
    bool FKeepLines = true;
    int FLineCount = 0;
    TCheckTorrentLogLine FLastLine; // the line added last, kept or not
    TCheckTorrentOverallStats FStats;
};
