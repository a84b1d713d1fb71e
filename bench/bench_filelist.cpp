// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "files/uAudioFilesList.h"

#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

constexpr int c_Runs = 5;

// 1,000 folders of 100 tracks: 250 artists with 4 discs each.
QStringList MakePaths(int ACount, int AFirstTrack, std::mt19937 &ARandom)
{
    QStringList paths;
    paths.reserve(ACount);
    for (int i = 0; i < ACount; ++i) {
        // The folder changes with every path and the track only after a full round of 1,000, so i
        // = 4005 with AFirstTrack 1 gives folder 5 and track 5: "/music/Artist 1/CD 2/05 - Track
        // 5.flac".
        const int folder = i % 1000;
        const int track = AFirstTrack + i / 1000;
        paths.append(QStringLiteral("/music/Artist %1/CD %2/%3 - Track %4.flac")
                         .arg(folder / 4)
                         .arg(folder % 4 + 1)
                         .arg(track, 2, 10, QLatin1Char('0'))
                         .arg(track));
    }
    // Shuffled so that the list does not get its paths in folder or track order.
    std::shuffle(paths.begin(), paths.end(), ARandom);
    return paths;
}

// AFunc times itself and returns milliseconds, which keeps its setup out of the result. -1 stands
// for "no run yet", because 0 ms is a possible time.
template <typename TFunc> long long BestMs(TFunc AFunc)
{
    long long best = -1;
    for (int run = 0; run < c_Runs; ++run) {
        const long long ms = AFunc();
        if (best < 0 || ms < best)
            best = ms;
    }
    return best;
}

long long TimeAdd(TAudioFilesList &AList, const QStringList &APaths, int AExpected)
{
    const auto start = std::chrono::steady_clock::now();
    const int added = AList.Add(APaths);
    const auto stop = std::chrono::steady_clock::now();
    // With another count the time would be that of different work, so the whole program ends here
    // with status 1.
    if (added != AExpected) {
        std::fprintf(stderr, "added %d paths, expected %d\n", added, AExpected);
        std::exit(1);
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(stop - start).count();
}

} // namespace

int main()
{
    std::mt19937 random(20240601);
    const QStringList base = MakePaths(100000, 1, random);
    // Tracks 101 to 110 in the same 1,000 folders: none of these paths is in base, so all 10,000
    // must count as added.
    const QStringList extra = MakePaths(10000, 101, random);

    const long long addEmpty = BestMs([&] {
        TAudioFilesList list;
        return TimeAdd(list, base, 100000);
    });
    const long long addInto = BestMs([&] {
        TAudioFilesList list;
        list.Add(base);
        return TimeAdd(list, extra, 10000);
    });

    std::printf("add_100k_empty_ms %lld\n", addEmpty);
    std::printf("add_10k_into_100k_ms %lld\n", addInto);
    return 0;
}
