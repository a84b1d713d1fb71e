// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
// Hashes the files of one folder (sorted by name, no subfolders) as the pieces
// of a torrent and prints the median time of several runs as "hash_ms N", with the SHA-1
// of all piece digests in a row ("pieces_sha1") to compare with a peer tool.
#include "misc/Hashes.h"
#include "torrent/uPieceHasher.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_piecehash FOLDER [PIECE_LENGTH] [THREADS] [RUNS]\n");
        return 2;
    }
    const QDir dir(QFile::decodeName(argv[1]));
    const qint64 pieceLength = argc > 2 ? std::atoll(argv[2]) : 262144;
    const int threads = argc > 3 ? std::atoi(argv[3]) : 0;
    const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 7;
    QList<TPieceHasherFile> files;
    for (const QFileInfo &info : dir.entryInfoList(QDir::Files, QDir::Name))
        files.append({QFile::encodeName(info.filePath()), info.size()});

    std::vector<double> times;
    qint64 pieces = 0;
    QByteArray all;
    for (int r = 0; r < runs; ++r) {
        TPieceHasher hasher(files, pieceLength, nullptr, threads);
        pieces = 0;
        all.clear();
        hasher.SetDigestHandler([&](qint64, const QByteArray &ADigest) {
            pieces += ADigest.isEmpty() ? 0 : 1;
            all += ADigest;
        });
        QElapsedTimer timer;
        timer.start();
        if (hasher.Run() != phrDone || !hasher.Errors().isEmpty()) {
            std::fprintf(stderr, "hashing failed\n");
            return 1;
        }
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        if (pieces != hasher.NumberOfPieces()) {
            std::fprintf(stderr, "pieces missing\n");
            return 1;
        }
    }
    std::sort(times.begin(), times.end());
    std::printf("pieces %lld\n", static_cast<long long>(pieces));
    std::printf("pieces_sha1 %s\n", SHA1Digest(all).toHex().constData());
    std::printf("hash_ms %.1f\n", times[times.size() / 2]);
    return 0;
}
