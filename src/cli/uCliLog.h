// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "misc/uLogModel.h"

// Prints a process log on standard output as its lines become final, each
// part coloured on a terminal: a line once a later one begins, or, for a log
// whose earlier lines still change (AHoldAll), everything at Finish().
class TLogPrinter {
public:
    explicit TLogPrinter(TProcessLog &ALog, bool AHoldAll = false);
    TLogPrinter(const TLogPrinter &) = delete;
    TLogPrinter &operator=(const TLogPrinter &) = delete;

    // Prints what is left.
    void Finish();

private:
    void PrintUpTo(int AEnd);

    TProcessLog &FLog;
    bool FHoldAll;
    int FPrinted = 0;
};
