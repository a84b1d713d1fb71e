// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "tools/uConsoleTaskWorker.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class QObject;

inline constexpr int i_DefaultDetectMode = 8;

// Lets the lossy-artifact detector judge one WAVE file in a console run:
// "checking... " with the detector's percentage, then the verdict from its
// last line. Ends every run with WM_CHECKWAVEFILEFORLOSSYARTIFACTSTHREADDONE.
class TThreadCheckForLossyArtifacts final : public TConsoleTaskWorker {
public:
    TThreadCheckForLossyArtifacts(QObject *AWndHandle, const std::atomic<bool> *ACancel,
                                  QString APathFileName, int ADetectMode, QString AToolFolder = QString());

    // The verdict of the detector's output lines (only the last one counts).
    static TToolStatus AnalyseOutput(const QStringList &ALines);

private:
    TToolStatus Run() override;

    const int FDetectMode;
};

// The per-file step of the lossy check, for the page and sonoq-cli alike.
std::unique_ptr<TThreadCheckForLossyArtifacts>
PrepareCheckForLossyArtifacts(QObject *AWndHandle, const std::atomic<bool> *ACancel,
                              const QString &APathFileName, int ADetectMode, TToolStatus &AStatus);
TToolStatus CheckForLossyArtifacts(QObject *AWndHandle, const std::atomic<bool> *ACancel,
                                   const QString &APathFileName, int ADetectMode);

// The first three lines of the shipped detector's banner (its name and
// version first), read from the tool itself; empty when it does not run.
QStringList LossyDetectorBanner(const QString &AToolFolder = QString());

// The counters of a lossy check.
struct TStatsCheckForLossyArtifacts {
    int Errors = 0;
    int Lossless = 0;
    int Lossy = 0;
    int Processed = 0;
    int Unclassifiable = 0;
    void Add(TColor AColor);
};

// The report of a run: the detector's banner, the detect mode, one line per
// file (its name alone when all files lie in one folder) and the counters.
QStringList LossyReportLines(const QStringList &ABanner, int ADetectMode, const QStringList &APaths,
                             const QList<TToolStatus> &AStatuses);
// "FOLDER.auCDtect.txt" when all files lie in one folder, else "SNQ.auCDtect.txt".
QString ProposedLossyReportName(const QStringList &APaths);
