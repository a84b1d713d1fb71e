// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "misc/uLogModel.h"

#include <QByteArray>

#include <condition_variable>
#include <mutex>
#include <thread>

// Prints a process log on standard output as its lines become final, each
// part coloured on a terminal: a line once a later one begins, or, for a log
// whose earlier lines still change (AHoldAll), everything at Finish().
// A thread of its own writes the lines, a few milliseconds' worth at once: a
// check of a million files would otherwise make a million writes.
class TLogPrinter {
public:
    explicit TLogPrinter(TProcessLog &ALog, bool AHoldAll = false);
    ~TLogPrinter();
    TLogPrinter(const TLogPrinter &) = delete;
    TLogPrinter &operator=(const TLogPrinter &) = delete;

    // Prints what is left; returns once it is written.
    void Finish();

private:
    void PrintUpTo(int AEnd);
    void Emit(const QByteArray &ABytes);
    void WriteLoop();
    void StopWriter();

    TProcessLog &FLog;
    bool FHoldAll;
    int FPrinted = 0;
    QByteArray FBytes; // one line's bytes, kept for the next

    std::mutex FLock;
    std::condition_variable FWake;
    QByteArray FPending; // printed, not yet written
    bool FStop = false;
    std::thread FWriter;
};
