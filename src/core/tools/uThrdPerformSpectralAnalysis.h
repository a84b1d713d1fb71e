// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "misc/uPostedMessage.h"
#include "tools/uConsoleTaskWorker.h"

#include <QString>
#include <QStringList>

#include <atomic>

class QObject;

// Length in seconds of a section spectrogram.
inline constexpr double c_LengthAudioSection = 2.0;
// An image this wide or narrower shows that sox got less audio than the file
// claims (its time axis is 800 columns of a 944-column image).
inline constexpr int i_MinSpectrogramWidth = 934;

// What one spectrogram run hands to the page with its done message.
struct TDataPerformSpectralAnalysis final : TMessagePayload {
    bool EntireFile = true;
    int NumberSpectrogramImage = 0;
    // A whole file: the duration sox printed, trimmed; a section: "secspec"
    // after a clean run; otherwise empty.
    QString OutputString;
};

// sox's arguments for the image of a whole file (AStartTime below 0) or of
// the section from AStartTime on, and the title it writes above it.
QString SpectrogramTitle(const QString &AFileName, double AStartTime);
QStringList SpectrogramArguments(const QString &AAudioPath, const QString &AImagePath, double AStartTime);
// The status of whatever sox wrote to its error stream while drawing;
// always CL_ErrorRed. AFileExt: the audio file's extension without its dot.
TToolStatus AnalyseSoxErrorOutput(const QString &AText, const QString &AFileExt);
// Width and height from a PNG file's header; 0 and 0 for anything else.
void ReadPngSize(const QString &APath, int &AWidth, int &AHeight);

// Draws one file's spectrogram with sox into AImagePath and, for a whole
// file, reads its duration. Ends every run with
// WM_PERFORMSPECTRALANALYSISTHREADDONE carrying the result record.
class TThreadPerformSpectralAnalysis final : public TConsoleTaskWorker {
public:
    TThreadPerformSpectralAnalysis(QObject *AWndHandle, const std::atomic<bool> *ACancel,
                                   int ANumberSpectrogramImage, QString APathFileName, double AStartTime,
                                   QString AImagePath, QString AToolFolder = QString());

    const TDataPerformSpectralAnalysis &Result() const { return FResult; }

private:
    TToolStatus Run() override;
    std::unique_ptr<TMessagePayload> DonePayload() override;
    // One sox run with one of its streams in the pipe.
    std::optional<TToolStatus> RunSox(const QStringList &AArguments, bool AImage, QString &AOutput);

    const double FStartTime;
    const QString FImagePath;
    TDataPerformSpectralAnalysis FResult;
};

// The page's step after the worker: the image checked and the duration read.
// ACurrent is the file's status as the worker left it. Returns the file's
// new status ("spectrogram created", or why there is no image) and gives
// the duration; an image too narrow is deleted.
TToolStatus FinishSpectrogram(const TDataPerformSpectralAnalysis &AResult, const QString &AImagePath,
                              const TToolStatus &ACurrent, double &ADuration);
