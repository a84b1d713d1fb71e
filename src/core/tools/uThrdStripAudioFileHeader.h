// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "tools/uConsoleTaskWorker.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class QObject;

// The choices of a strip run, as the page's controls or sonoq-cli's options
// give them.
struct TStripOptions {
    bool RemoveExtraChunks = true; // off: shntool keeps extra RIFF chunks
    bool RewriteCanonical = true;  // off: shntool keeps the header form
    QString OutputDir;             // the chosen folder with a trailing '/'; empty: beside the sources
    bool Overwrite = false;
    // Whether "-stripped" goes before the extension also in a chosen folder.
    bool AppendSuffix = true;
    // Whether all files of the run lie in one folder.
    bool AllInOneFolder = false;
};

// One file's copy with a rewritten header: shntool's strip mode in a console
// run, then the produced copy renamed to the source's extension when that is
// not all lower case. Ends every run with WM_STRIPHEADERTHREADENDED.
class TThreadStripAudioFileHeader final : public TConsoleTaskWorker {
public:
    // AProducedPathFileName: where shntool writes the copy, renamed to the
    // target afterwards when the two differ.
    TThreadStripAudioFileHeader(QObject *AWndHandle, const std::atomic<bool> *ACancel,
                                QString ASourcePathFileName, QString ATargetPathFileName,
                                QString AProducedPathFileName, QStringList AArguments, bool AHideTargetPath,
                                QString AToolFolder = QString());

    // What the output tells, after the tool ran and its rows were kept.
    static TToolStatus AnalyseOutput(const QStringList &ALines);

private:
    TToolStatus Run() override;

    const QString FTargetPathFileName;
    const QString FProducedPathFileName;
    const QStringList FArguments;
    const bool FHideTargetPath;
};

// The per-file step of the strip task, for the page and sonoq-cli alike: the
// file check, the target's name, an existing target. Returns the runner
// still to run, or null when the step has decided (AStatus; an empty text
// leaves the file queued).
std::unique_ptr<TThreadStripAudioFileHeader> PrepareStripAudioFileHeader(QObject *AWndHandle,
                                                                         const std::atomic<bool> *ACancel,
                                                                         const QString &APathFileName,
                                                                         const TStripOptions &AOptions,
                                                                         TToolStatus &AStatus);
// The whole step on the calling thread.
TToolStatus StripAudioFileHeader(QObject *AWndHandle, const std::atomic<bool> *ACancel,
                                 const QString &APathFileName, const TStripOptions &AOptions);
// Where the copy of APathFileName goes.
QString StripTargetPath(const QString &APathFileName, const TStripOptions &AOptions);
// Where shntool writes it: the target itself unless the source's extension
// has capitals. shntool takes an extension off the name only in lower case
// and writes the new one in lower case ("A.WAV" gives "A.WAV-stripped.wav"),
// so such a copy is renamed to the target after the run.
QString StripProducedPath(const QString &APathFileName, const TStripOptions &AOptions);
