// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

class QObject;

// Statuses that every runner gives a file (their colour is the runner's).
inline const QString s_MsgParameterNotInitialized =
    QStringLiteral("Access violation due to a parameter that has not been initialized");
inline const QString s_StatusInternalError =
    QStringLiteral("internal error (a parameter has not been initialized)");
inline const QString s_StatusToolFolderMissing =
    QStringLiteral("failed to process file (third party binaries folder could not be found)");
inline const QString s_StatusSubsystemClearConsole =
    QStringLiteral("subsystem error (failed to clear console screen buffer)");
inline const QString s_StatusFailedToExecute = QStringLiteral(
    "failed to execute required helper program (binary is missing or path could not be found)");
inline const QString s_StatusSubsystemReadConsole =
    QStringLiteral("subsystem error (failed to read from console screen buffer)");
inline const QString s_StatusCancelled = QStringLiteral("terminated (processing files cancelled by user)");
inline const QString s_StatusOSErrorCreatePipe = QStringLiteral("OS error (failed to create a pipe)");
inline const QString s_StatusSubsystemReadPipe =
    QStringLiteral("subsystem error (failed to read from a pipe)");
inline const QString s_StatusSubsystemExitCode =
    QStringLiteral("subsystem error (failed to get exit code of process)");
inline const QString s_StatusCrashed =
    QStringLiteral("file is corrupt (external third party module crashed while processing file)");

enum TToolCaptureMode {
    tcmConsole,  // standard output and error on a terminal, read as console rows
    tcmTwoPipes, // the batch runner: two pipes, 127-byte chunks, pause point
    tcmOnePipe,  // one pipe for both streams, 128-byte chunks, no cancel
};

struct TToolRunOptions {
    TToolCaptureMode Mode = tcmConsole;
    QStringList Argv;        // the tool's path, then its arguments
    QString ToolFolder;      // put in front of the tool's PATH, so it finds its helpers
    QString WorkingFolder;   // the tool's current folder; empty: the program's
    QStringList Environment; // "NAME=value" entries that replace or add to the program's own
    const std::atomic<bool> *Cancel =
        nullptr; // the page's cancel flag; not read in tcmOnePipe unless OnePipeCancels
    // One pipe: which of the tool's streams goes into it; the other stays the
    // program's own. Both by default.
    enum TOnePipeStreams { opsBoth, opsStdOut, opsStdErr } OnePipeStreams = opsBoth;
    bool OnePipeCancels = false;
    QObject *Owner = nullptr; // owner of the diagnostic boxes

    // Called once the tool runs (the start status, the progress timer).
    std::function<void()> OnStarted;
    // Console mode: called for every non-empty row of every pass, on the
    // calling thread while the tool runs; it appends what belongs to the
    // output. Without a rule every row is appended.
    std::function<void(const QString &ARow, QStringList &AOutput)> RowRule;
    // Pipe modes: every chunk read, at once (AStdErr: from the error pipe;
    // always false with one pipe).
    std::function<void(const QString &AText, bool AStdErr)> OnChunk;
};

struct TToolRunResult {
    QString CommandLine; // for diagnostics
    bool Started = false;
    int ProcessId = 0; // also the tool's process group and session
    int StartErrno = 0;
    QString StartError;     // the system's text for StartErrno
    bool Cancelled = false; // the cancel flag or Terminate() ended the tool
    bool Exited = false;    // the tool ended by itself with ExitCode
    int ExitCode = -1;
    int Signal = 0;       // the signal that ended the tool
    bool Crashed = false; // ended by SIGSEGV, SIGBUS, SIGILL, SIGFPE or SIGABRT
    bool ReadError = false;
    // A failure text of the runner (cancelled, could not start, could not
    // read ...); empty when the output is to be analysed.
    QString Status;
    QStringList Rows; // console mode: the output as the row rule built it
    QString Text;     // one pipe: both streams; two pipes: standard output
    QString ErrText;  // two pipes: standard error
};

// Runs one tool process from an argument vector (never through a shell) in a
// session and process group of its own, standard input from /dev/null, no
// other descriptor inherited. Run() blocks the calling thread until the tool
// has ended or was killed and reaped; the pause and terminate requests may
// come from any thread.
class TToolRunner {
public:
    explicit TToolRunner(TToolRunOptions AOptions = {});
    TToolRunner(const TToolRunner &) = delete;
    TToolRunner &operator=(const TToolRunner &) = delete;

    TToolRunOptions &Options() { return FOptions; }

    // Internal failures show the diagnostic box on the calling thread. With
    // two pipes, a command line too long for the system (E2BIG) shows no box:
    // the batch runner reports it with its own message.
    TToolRunResult Run();

    // The batch runner's pause point: SuspendWork() asks the worker to pause
    // at its next CheckForInterruption(), ResumeWork() lets it go on; a
    // resume before the pause point was reached cancels the pending pause.
    void SuspendWork();
    void ResumeWork();
    void CheckForInterruption();
    bool IsWaitingAtPausePoint() const { return FWaitingAtPausePoint; }

    // Kills the running tool (any mode) and lets a paused worker go on.
    void Terminate();
    bool IsTerminated() const { return FTerminated; }

    static QString CommandLineText(const QStringList &AArgv);

private:
    TToolRunOptions FOptions;
    std::atomic<bool> FTerminated = false;
    std::atomic<bool> FWaitingAtPausePoint = false;
    std::mutex FPauseMutex;
    std::condition_variable FPauseCondition;
    bool FPauseRequested = false;
};

// The common preamble of every output analysis: the lines joined into one
// text, white space and empty lines at both ends of the whole text removed,
// split into lines again.
QStringList TrimmedOutputLines(const QStringList &ALines);
QStringList TrimmedOutputLines(const QString &AText);
// The same, where a name of ANames that holds line breaks (a file may be
// named so) stays whole inside its line instead of splitting it.
QStringList TrimmedOutputLines(const QStringList &ALines, const QStringList &ANames);
