// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "tools/uToolStatus.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

// The answer to "I downloaded a show; is it complete and intact?" for one
// folder (with its CD1/, CD2/ subfolders), from the existing steps: every
// checksum file verified, every lossless file decoded, the sector check on
// every audio file, and on demand the lossy check and a torrent.
enum TShowVerdict { svIntact, svDamaged, svIncomplete, svUnverified, svCancelled };

QString ShowVerdictText(TShowVerdict AVerdict); // "intact", "damaged", ...
// intact green, damaged red, incomplete orange, unverified dark blue
TColor ShowVerdictColor(TShowVerdict AVerdict);

struct TCheckShowsOptions {
    bool Sbe = true;     // report sector boundary errors
    bool Lossy = false;  // the lossy check on 16-bit 44.1 kHz WAVE files
    QString TorrentFile; // empty: none
    int Threads = 0;     // 0: one per core
    QString ToolFolder;  // empty: the program's tool folder
};

// A line of a show's log: a checksum file's result or one audio file's
// results, its name relative to the show folder.
struct TShowLine {
    QString Name;
    TToolStatus Status;
};

struct TShowChecksumFile {
    QString Name; // relative to the show folder
    TToolStatus Status;
};

struct TShowResult {
    QString Folder; // as given, without a final "/"
    TShowVerdict Verdict = svUnverified;
    QList<TShowChecksumFile> ChecksumFiles;
    QStringList Problems; // "CD1/03.flac: why": what makes it damaged or incomplete
    QStringList Warnings; // sector boundaries, unlisted files, lossy verdicts, mixed formats
    int AudioFiles = 0;
    double Seconds = 0;        // of the audio files whose length is known
    QStringList Formats;       // "FLAC", "WAVE", ...
    QStringList SampleFormats; // "44100 Hz, 16 bit"
};

// Checks one show. AOnLine gets the show's lines on the calling thread in a
// stable order (the checksum files, then the audio files in list order).
// Nothing is written.
TShowResult CheckShow(const QString &AFolder, const TCheckShowsOptions &AOptions,
                      const std::atomic<bool> *ACancel,
                      const std::function<void(const TShowLine &)> &AOnLine = {});

// The verdict line of a show: "Live 1999: intact".
QString ShowVerdictLine(const TShowResult &AResult);
// The report a trader pastes into a forum post: one block per show, then
// the counters.
QStringList ShowReportLines(const QList<TShowResult> &AResults);
// "Total: 3  Intact: 1  Damaged: 1  Incomplete: 0  Unverified: 1"
QString ShowsSummaryLine(const QList<TShowResult> &AResults);
// 0 when every show is intact, 1 when one is damaged, incomplete or
// cancelled, 3 when the worst is unverified.
int ShowsExitStatus(const QList<TShowResult> &AResults);
// "1:10:23" (hours only when there are any)
QString ShowLengthText(double ASeconds);
