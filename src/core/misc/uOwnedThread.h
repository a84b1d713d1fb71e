// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include <QString>
#include <QThread>

#include <functional>
#include <memory>

// Ends the thread it is given: asks its event loop (if any) to quit, waits
// for the job to return, then deletes it. The job itself is told to stop by
// its own cancel flag, set before the owner lets go.
struct TThreadStopper {
    void operator()(QThread *AThread) const;
};

// The one way a window or page owns a thread: resetting or destroying the
// pointer waits for the thread, so no thread outlives what it works on.
using TOwnedThread = std::unique_ptr<QThread, TThreadStopper>;
// The same for a thread class of our own.
template <typename TThread> using TOwnedThreadOf = std::unique_ptr<TThread, TThreadStopper>;

// Runs AJob on a new thread named AName.
TOwnedThread StartOwnedThread(std::function<void()> AJob, const QString &AName = {});
