// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "misc/uPostedMessage.h"
#include "tools/uToolStatus.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

class QObject;
struct TToolRunResult;

// What a list task's worker does for one file, the same for every such task:
// it runs console-mode tools on a thread of its own, reports the file's
// statuses with WM_LOGSTATUS (the last one is the verdict) and ends every run
// with the task's done message.
class TConsoleTaskWorker {
public:
    using TRowRule = std::function<void(const QString &ARow, QStringList &AOutput)>;

    struct TSetup {
        QObject *Window = nullptr; // receives the messages; may be null
        const std::atomic<bool> *Cancel = nullptr;
        QString PathFileName;
        unsigned DoneMessage = 0;
        unsigned ProgressMessage = 0;  // 0: the task shows no progress dots
        TColor ErrorColor = CL_Error;  // the runner's own failures
        QString ToolFolder;            // empty: the program's tool folder
        TColor CrashColor = CL_Failed; // a tool that crashed
    };

    explicit TConsoleTaskWorker(TSetup ASetup);
    virtual ~TConsoleTaskWorker();
    TConsoleTaskWorker(const TConsoleTaskWorker &) = delete;
    TConsoleTaskWorker &operator=(const TConsoleTaskWorker &) = delete;

    // Runs Execute on a thread of its own; the destructor waits for it.
    void Start();
    // The checks every runner makes, the worker's steps, the verdict posted,
    // then the done message.
    void Execute();

    // The file of the page's list this worker checks: its messages carry it
    // (lParam = index + 1), so that files can be checked side by side.
    void SetFileIndex(int AIndex) { FFileIndex = AIndex; }
    LPARAM FileLParam() const { return static_cast<LPARAM>(FFileIndex + 1); }

    // The verdict of the last run, also posted as the final status.
    TToolStatus Verdict() const { return FVerdict; }

protected:
    // The worker's steps once the tool folder is known.
    virtual TToolStatus Run() = 0;
    // What the done message carries; nothing by default.
    virtual std::unique_ptr<TMessagePayload> DonePayload() { return nullptr; }

    // One console run of ATool: the status of the runner's failure (cancelled,
    // crashed, could not run), or nothing when the tool ran and its rows, as
    // ARule kept them (every row without a rule), are in ARows. AStartStatus
    // is posted once the tool runs, and with AProgressDots the page's dots
    // start behind it. The file's name, and AOtherNames (names the tool
    // echoes besides it), stay whole in ARows when they hold a line break.
    std::optional<TToolStatus> RunTool(const QString &ATool, const QStringList &AArguments,
                                       const QString &AStartStatus, TColor AStartColor, const TRowRule &ARule,
                                       QStringList &ARows, bool AProgressDots = false,
                                       const QStringList &AOtherNames = {});
    void LogStatus(const QString &AText, TColor AColor);
    // The page's progress dots on or off.
    void Progress(bool AOn);
    QString FileName() const;

    const TSetup FSetup;
    const QString FPathFileName;
    QString FDirThirdPartyStuff;

private:
    int FFileIndex = -1;
    TToolStatus FVerdict;
    std::thread FThread;
};
