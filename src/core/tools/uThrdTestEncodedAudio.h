// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "tools/uConsoleTaskWorker.h"
#include "tools/uToolStatus.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class QObject;

// Tests one lossless file by decoding it completely in a console-mode tool
// run; ends every run with WM_TESTENCODEDAUDIOTHREADDONE.
class TThreadTestEncodedAudio : public TConsoleTaskWorker {
public:
    // AToolFolder empty: the program's tool folder.
    TThreadTestEncodedAudio(QObject *AWndHandle, const std::atomic<bool> *ACancel, QString APathFileName,
                            QString AToolFolder = QString());

protected:
    virtual QString ToolName() const = 0;
    virtual QStringList Arguments() const = 0;
    // Progress rows end with this text (letter case ignored).
    virtual QString ProgressSuffix() const = 0;
    virtual TToolStatus AnalyseOutput(const QStringList &ALines) const = 0;
    // A status that stops the run before the tool starts; empty to go on.
    virtual TToolStatus CheckBeforeRun() const { return {}; }

private:
    TToolStatus Run() override;
};

class TThreadTestEncodedAudioFlac final : public TThreadTestEncodedAudio {
public:
    using TThreadTestEncodedAudio::TThreadTestEncodedAudio;
    static TToolStatus AnalyseFlacOutput(const QStringList &ALines, const QString &AFileName);

protected:
    QString ToolName() const override;
    QStringList Arguments() const override;
    QString ProgressSuffix() const override { return QStringLiteral("% complete"); }
    TToolStatus AnalyseOutput(const QStringList &ALines) const override;
};

class TThreadTestEncodedAudioWavPack final : public TThreadTestEncodedAudio {
public:
    TThreadTestEncodedAudioWavPack(QObject *AWndHandle, const std::atomic<bool> *ACancel,
                                   QString APathFileName, bool AFormatIsDeprecated,
                                   QString AToolFolder = QString());
    static TToolStatus AnalyseWavPackOutput(const QStringList &ALines, const QString &AFileName);

protected:
    QString ToolName() const override;
    QStringList Arguments() const override;
    QString ProgressSuffix() const override { return QStringLiteral("% done..."); }
    TToolStatus AnalyseOutput(const QStringList &ALines) const override;

private:
    bool FFormatIsDeprecated;
};

// Monkey's Audio, MKW and Shorten files, through shntool and the format's decoder.
class TThreadTestEncodedAudioOther final : public TThreadTestEncodedAudio {
public:
    using TThreadTestEncodedAudio::TThreadTestEncodedAudio;
    static TToolStatus AnalyseShntoolOutput(const QStringList &ALines);

protected:
    QString ToolName() const override;
    QStringList Arguments() const override;
    QString ProgressSuffix() const override { return QStringLiteral("%"); }
    TToolStatus AnalyseOutput(const QStringList &ALines) const override;
    TToolStatus CheckBeforeRun() const override;
};

// The per-file step of the test task, for the page and sonoq-cli alike: the
// file check, then the decoder. Returns the runner still to run, or null when
// the file check has decided (AStatus).
std::unique_ptr<TThreadTestEncodedAudio> PrepareTestEncodedAudioFile(QObject *AWndHandle,
                                                                     const std::atomic<bool> *ACancel,
                                                                     const QString &APathFileName,
                                                                     TToolStatus &AStatus);
// The whole step on the calling thread.
TToolStatus TestEncodedAudioFile(QObject *AWndHandle, const std::atomic<bool> *ACancel,
                                 const QString &APathFileName);

// The runner for a file by its extension: .flac flac, .wv wvunpack (legacy:
// wvunpack480), anything else shntool.
std::unique_ptr<TThreadTestEncodedAudio> CreateTestEncodedAudioRunner(QObject *AWndHandle,
                                                                      const std::atomic<bool> *ACancel,
                                                                      const QString &APathFileName,
                                                                      bool AWavPackPreV4);
