// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "tools/uToolStatus.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>

// Where shntool's fix moves a break that is not on a sector boundary.
enum TFixShift { fsBackward, fsForward, fsNearest };

struct TFixOptions {
    TFixShift Shift = fsBackward;
    bool Pad = true; // pad the last track with silence up to a whole sector
    // The folder of the fixed tracks; empty: the folder of the sources, which
    // must then share one.
    QString OutputDir;
    QString Format = QStringLiteral("wav"); // "wav" or "flac"
    QString Suffix = QStringLiteral("-fixed");
    bool Overwrite = false; // replace existing files of the fixed tracks' names
    QString ToolFolder;     // empty: the program's tool folder
};

inline constexpr int64_t i_CDSectorBytes = 2352;

// What the sector check and the fix need to know of one track.
struct TTrackAudioInfo {
    bool Read = false; // shntool could read the file
    bool CDQuality = false;
    int64_t DataSize = 0; // bytes of audio data
    QString Error;        // why it could not be read
};
TTrackAudioInfo ReadTrackAudioInfo(const QString &APathFileName, const QString &AToolFolder,
                                   const std::atomic<bool> *ACancel = nullptr);

struct TFixTrackResult {
    QString Source;
    QString Output;    // the fixed track's file; empty when none was kept
    int64_t Shift = 0; // bytes the break at the track's end moved
    TToolStatus Status;
};

struct TFixResult {
    QList<TFixTrackResult> Tracks; // in the order given
    bool Fixed = false;            // fixed tracks were written and verified
    bool NothingToDo = false;      // every break is on a sector boundary
    bool Cancelled = false;
    int64_t Padding = 0; // zero bytes after the last fixed track
    QString Error;       // what stopped the run; empty when none did
    QStringList Outputs; // the files written and kept
};

// Texts of the per-track statuses.
QString FixedStatusText(int64_t AShift, const QString &AOutputName);
inline const QString s_StatusUnchanged = QStringLiteral("unchanged");

// The one fix step of the page and sonoq-cli: shntool's fix over the tracks
// in play order, its messages mapped to each track, then the check that the
// fixed tracks hold exactly the sources' audio followed only by zero padding
// and that their breaks are on sector boundaries; a run that fails there, or
// is cancelled, leaves none of its files behind. The sources are never
// written; nothing is written outside the output folder. ALog gets every line
// for the process log as it comes (from the calling thread).
TFixResult FixSBEs(const QStringList &ATracks, const TFixOptions &AOptions, const std::atomic<bool> *ACancel,
                   const std::function<void(const QString &ALine, TColor AColor)> &ALog = {});

// Where shntool writes the fixed copy of APathFileName into AOutputDir.
QString FixedTrackPath(const QString &APathFileName, const QString &AOutputDir, const TFixOptions &AOptions);
