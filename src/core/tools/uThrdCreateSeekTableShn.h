// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "tools/uConsoleTaskWorker.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class QObject;

// Asks the Shorten tool whether a file carries seek information and, when it
// has none and no seek table file lies beside it, has the tool write one
// (NAME.skt). The Shorten file itself is never written. Ends every run with
// WM_CREATESEEKTABLETHREADENDED.
class TThreadCreateSeekTableShn final : public TConsoleTaskWorker {
public:
    TThreadCreateSeekTableShn(QObject *AWndHandle, const std::atomic<bool> *ACancel, QString APathFileName,
                              QString AToolFolder = QString());

    // The seek table file of APathFileName: its extension replaced by ".skt".
    static QString SeekTablePath(const QString &APathFileName);

private:
    TToolStatus Run() override;
    // The first run's verdict; empty text when a table file is to be made.
    TToolStatus AnalyseFirstRun(const QStringList &ALines) const;
    TToolStatus AnalyseSecondRun(const QStringList &ALines) const;
    void DeletePartialSktFile() const;

    const QString FSeekTablePath;
};

// The per-file step of the seek-table task, for the page and sonoq-cli
// alike: the file check, then the runner (null when the check has decided,
// AStatus).
std::unique_ptr<TThreadCreateSeekTableShn> PrepareCreateSeekTable(QObject *AWndHandle,
                                                                  const std::atomic<bool> *ACancel,
                                                                  const QString &APathFileName,
                                                                  TToolStatus &AStatus);
// The whole step on the calling thread.
TToolStatus CreateSeekTable(QObject *AWndHandle, const std::atomic<bool> *ACancel,
                            const QString &APathFileName);
