// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "tools/uConsoleTaskWorker.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>

class QObject;

enum class TConvertTarget { Flac, Wave };

// The choices of a conversion run, as the page's controls or sonoq-cli's
// options give them.
struct TConvertOptions {
    TConvertTarget Target = TConvertTarget::Flac;
    int Level = 8;      // flac's compression level, 0 to 8
    QString OutputDir;  // absolute, without a final '/'
    QString SourceRoot; // the folder whose subfolders the output folder mirrors
    bool Overwrite = false;
    bool CopyOther = false;     // the sources' text files and pictures go along
    bool WriteChecksums = true; // .md5 and .ffp in every output folder
    // Target path -> the one source of the run that may write it.
    QHash<QString, QString> TargetOwners;
    QString ToolFolder; // empty: the program's tool folder
};

inline const QString s_StatusConverted = QStringLiteral("converted to '%1' (verified)");
inline const QString s_StatusTargetExists = QStringLiteral("target file '%1' already exists");

// The deepest folder that holds all the sources' folders.
QString ConvertSourceRoot(const QStringList &ASources);
// Where the converted file of ASource goes: the output folder, the source's
// folder below the source root, its name with the target's extension.
QString ConvertTargetPath(const QString &ASource, const TConvertOptions &AOptions);
// The options for a run over ASources: the source root and which source
// writes which target (the first of several with one target).
void PlanConversion(const QStringList &ASources, TConvertOptions &AOptions);

// The layout of a WAVE file's audio.
struct TWaveLayout {
    int FormatTag = 0; // 1 PCM, 0xFFFE extensible
    int Channels = 0;
    int SampleRate = 0;
    int BitsPerSample = 0; // the container
    int ValidBits = 0;
    int BlockAlign = 0;
    std::uint32_t ChannelMask = 0; // extensible only
    std::int64_t DataOffset = 0;
    std::int64_t DataSize = 0; // whole blocks that the file holds
};
// False with AError for anything but integer PCM in RIFF WAVE.
bool ReadWaveLayout(int AFd, TWaveLayout &ALayout, QString &AError);
// The MD5 of the audio as FLAC computes it (signed little-endian samples of
// the valid bits); empty when cancelled or unreadable.
QByteArray AudioMd5(int AFd, const TWaveLayout &ALayout, const std::atomic<bool> *ACancel);

// One file's conversion: decode, encode or write, tags, verification and
// the rename, on a thread of its own. Ends with WM_CONVERTAUDIOFILEDONE.
class TThreadConvertAudioFile final : public TConsoleTaskWorker {
public:
    TThreadConvertAudioFile(QObject *AWndHandle, const std::atomic<bool> *ACancel,
                            QString ASourcePathFileName, QString ATargetPathFileName,
                            TConvertOptions AOptions, bool AWavPackPreV4);

private:
    TToolStatus Run() override;

    const QString FTargetPathFileName;
    const TConvertOptions FOptions;
    const bool FWavPackPreV4;
};

// The per-file step for the page and sonoq-cli: the file check, the target
// and whether it may be written. Returns the runner still to run, or null
// when the step has decided (AStatus).
std::unique_ptr<TThreadConvertAudioFile>
PrepareConvertAudioFile(QObject *AWndHandle, const std::atomic<bool> *ACancel, const QString &APathFileName,
                        const TConvertOptions &AOptions, TToolStatus &AStatus);
// The whole step on the calling thread.
TToolStatus ConvertAudioFile(QObject *AWndHandle, const std::atomic<bool> *ACancel,
                             const QString &APathFileName, const TConvertOptions &AOptions);

// What a run does once its files are converted: the other files of the
// converted files' folders copied, the checksum files written. AKept: the
// outputs of this run's sources that were there already and stayed; they are
// listed beside the new ones. One line per thing done or failed, in CL_Done,
// CL_Skipped or CL_ErrorRed.
QList<TToolStatus> FinishConversion(const QStringList &ASources, const QStringList &ATargets,
                                    const TConvertOptions &AOptions, const std::atomic<bool> *ACancel,
                                    const QStringList &AKept = {});
// The files beside a source that "copy other files" takes: text files and
// pictures, never checksum files.
bool IsOtherFileToCopy(const QString &AName);
