// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "misc/uOrderedPool.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// Runs numbered work items on several threads while the calling thread hands out the finished ones
// in index order. Workers draw indexes from an atomic counter and mark them in a table under a
// mutex; the caller waits for the mark of the next undelivered index, delivers up to the first gap
// and joins the threads at the end.
int PoolThreads(int AWanted, size_t ACount)
{
    const int threads = AWanted > 0 ? AWanted : std::clamp(QThread::idealThreadCount(), 1, 16);
    return std::max(1, int(std::min(size_t(threads), ACount)));
}

void RunOrderedPool(size_t ACount, int AThreads, const std::function<bool()> &ACancelled,
                    const std::function<void(size_t, int)> &AWork, const std::function<void(size_t)> &AOnDone,
                    const std::function<void()> &AOnTick)
{
    if (ACount == 0)
        return;
    std::vector<char> done(ACount, 0);
    std::atomic<size_t> next = 0;
    std::mutex mutex;
    std::condition_variable doneSignal;
    std::vector<std::thread> threads;
    const int count = PoolThreads(AThreads, ACount);
    for (int t = 0; t < count; ++t) {
        threads.emplace_back([&, t] {
            // Each index goes to exactly one worker; a worker that draws ACount or more ends.
            for (size_t i = next++; i < ACount; i = next++) {
                AWork(i, t);
                {
                    std::lock_guard lock(mutex);
                    done[i] = 1;
                }
                doneSignal.notify_one();
            }
        });
    }
    size_t delivered = 0;
    while (delivered < ACount) {
        {
            std::unique_lock lock(mutex);
            doneSignal.wait_for(lock, std::chrono::milliseconds(100), [&] { return done[delivered] != 0; });
        }
        // If item 2 ends before item 0, it waits here until 0 and 1 have been delivered. The lock
        // is released before AOnDone, so workers can go on marking items during the callback.
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (delivered == ACount || done[delivered] == 0)
                    break;
            }
            if (AOnDone && !(ACancelled && ACancelled()))
                AOnDone(delivered);
            ++delivered;
        }
        if (AOnTick)
            AOnTick();
    }
    for (std::thread &thread : threads)
        thread.join();
}
