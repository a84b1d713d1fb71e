// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include <cstddef>
#include <functional>

// The threads a pool uses for ACount items: AWanted, or one per core (at
// most 16) for 0; never more than the items, never fewer than one.
int PoolThreads(int AWanted, size_t ACount);

// Runs AWork(AIndex, AWorker) for every index below ACount on a pool of
// threads (AWorker: the thread's number, from 0). AOnDone gets each index on
// the calling thread, in order, as soon as it and all before it are done;
// none once ACancelled() is true (the work still runs to its end, so the
// steps see the cancel themselves). AOnTick runs on the calling thread after
// each round of deliveries and about every 100 ms while it waits.
void RunOrderedPool(size_t ACount, int AThreads, const std::function<bool()> &ACancelled,
                    const std::function<void(size_t AIndex, int AWorker)> &AWork,
                    const std::function<void(size_t AIndex)> &AOnDone,
                    const std::function<void()> &AOnTick = {});
