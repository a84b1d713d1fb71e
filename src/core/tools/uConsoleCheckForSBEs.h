// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "tools/uToolStatus.h"

#include <QString>

#include <atomic>

class QObject;
struct TAudioFile;

// The alignment verdict read so far from shntool's information output.
enum TCutOnSectorBoundary {
    cosUnknown = 0,
    cosYes = 1,
    cosNo = 2,
    cosNA = 3,
};

inline const QString s_StatusSectorBoundaryCut = QStringLiteral("audio data is cut on a sector boundary");
inline const QString s_StatusSectorBoundaryNotCut =
    QStringLiteral("audio data is not cut on a sector boundary (sector misalignment = %s bytes)");
inline const QString s_StatusNotCDQuality = QStringLiteral("audio data is not CD-quality");
inline const QString s_StatusPossiblyTruncated = QStringLiteral("file is possibly truncated or corrupt");

// Checks one file for a sector boundary error with shntool's information
// mode in a one-pipe run. The call is synchronous: ExecConApp returns when
// the tool has ended, with the verdict written into the file's record.
class TConsoleCheckForSBEs {
public:
    // AToolFolder empty: the program's tool folder.
    explicit TConsoleCheckForSBEs(QString AToolFolder = QString());

    void SetFileRecord(TAudioFile *AFileRecord) { FFileRecord = AFileRecord; }
    void SetFormatIsDeprecated(bool AFormatIsDeprecated) { FFormatIsDeprecated = AFormatIsDeprecated; }
    void SetHandleOwner(QObject *AHandleOwner) { FHandleOwner = AHandleOwner; }
    // A run on a worker thread ends its tool when the flag is set.
    void SetCancel(const std::atomic<bool> *ACancel) { FCancel = ACancel; }

    void ExecConApp();
    // What shntool wrote in the last run (the show check reads the
    // file's properties from it).
    const QString &OutputString() const { return FOutputString; }

    // The verdict on everything the tool wrote. An empty text means that the
    // output held no truncation line: the record keeps its colour.
    static TToolStatus AnalyseConOut(const QString &AOutputString, QObject *AHandleOwner);

private:
    QString FDirThirdPartyStuff;
    TAudioFile *FFileRecord = nullptr;
    bool FFormatIsDeprecated = false;
    QObject *FHandleOwner = nullptr;
    const std::atomic<bool> *FCancel = nullptr;
    QString FOutputString;
    QString FPathFileName;
};

// The per-file step of the sector check, for the page and sonoq-cli alike:
// the file check, then shntool through AConsole; the verdict goes into AFile.
// ACancelled: the run was cancelled while the file waited, it is not checked.
void CheckFileForSBEs(TConsoleCheckForSBEs &AConsole, TAudioFile &AFile, QObject *AOwner, bool ACancelled);
