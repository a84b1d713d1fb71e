// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "torrent/uBencode.h"
#include "torrent/uTorrentFile.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

namespace {

constexpr int c_Files = 100000;
constexpr int c_Runs = 5;

// 100,000 files in 1,000 folders of two levels, keys in sorted order.
QByteArray MakeTorrent()
{
    QByteArray out;
    out.reserve(16 * 1024 * 1024);
    WriteToStream(out, QStringLiteral("d"));
    WriteByteString(out, QStringLiteral("announce"));
    WriteByteString(out, QStringLiteral("http://tracker.example/announce"));
    WriteByteString(out, QStringLiteral("info"));
    WriteToStream(out, QStringLiteral("d"));
    WriteByteString(out, QStringLiteral("files"));
    WriteToStream(out, QStringLiteral("l"));
    std::int64_t total = 0;
    for (int i = 0; i < c_Files; ++i) {
        // Lengths run from 1,000 to 185,963 bytes and repeat after 5,000 files. Their sum is
        // 9,348,150,000, more than 32 bits hold, hence the 64-bit total.
        const std::int64_t len = 1000 + (i % 5000) * 37;
        total += len;
        WriteToStream(out, QStringLiteral("d"));
        WriteByteString(out, QStringLiteral("length"));
        WriteInteger(out, len);
        WriteByteString(out, QStringLiteral("path"));
        WriteToStream(out, QStringLiteral("l"));
        // File 12345 becomes "Artist 1", "CD 23", "45 - Track 12345.flac": 10 artists with 100
        // folders each and 100 files in every folder.
        WriteByteString(out, QStringLiteral("Artist %1").arg(i / 10000));
        WriteByteString(out, QStringLiteral("CD %1").arg(i / 100 % 100));
        WriteByteString(out,
                        QStringLiteral("%1 - Track %2.flac").arg(i % 100, 2, 10, QLatin1Char('0')).arg(i));
        // The first "e" closes the path list, the second the dictionary of this file.
        WriteToStream(out, QStringLiteral("e"));
        WriteToStream(out, QStringLiteral("e"));
    }
    WriteToStream(out, QStringLiteral("e"));
    WriteByteString(out, QStringLiteral("name"));
    WriteByteString(out, QStringLiteral("collection"));
    const std::int64_t pieceLength = 4 * 1024 * 1024;
    WriteByteString(out, QStringLiteral("piece length"));
    WriteInteger(out, pieceLength);
    WriteByteString(out, QStringLiteral("pieces"));
    // The piece count is rounded up for a shorter last piece: 2,229 pieces of 4 MiB here, so
    // 44,580 bytes at 20 per SHA-1 digest. The digests are only filler; their length is what has
    // to fit the files.
    WriteByteString(out,
                    QByteArray(static_cast<qsizetype>((total + pieceLength - 1) / pieceLength * 20), 'h'));
    // Closes the info dictionary, then the outer one.
    WriteToStream(out, QStringLiteral("e"));
    WriteToStream(out, QStringLiteral("e"));
    return out;
}

} // namespace

int main()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.torrent"));
    {
        // The block frees the bytes and closes the file before the first timed load opens it.
        const QByteArray bytes = MakeTorrent();
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    long long best = -1;
    // One object takes all the loads, so each Load has to replace the former list: entries left
    // over would fail the count check in the second run.
    TTorrentFile torrent;
    for (int run = 0; run < c_Runs; ++run) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return 1;
        // Opening the file is not timed, but whatever Load reads from it is.
        const auto start = std::chrono::steady_clock::now();
        const bool ok = torrent.Load(&f);
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count();
        if (!ok || torrent.Count() != c_Files) {
            std::fprintf(stderr, "load failed: %s\n", qPrintable(torrent.Error().join(QLatin1Char('|'))));
            return 1;
        }
        if (best < 0 || ms < best)
            best = ms;
    }
    std::printf("load_100k_files_ms %lld\n", best);
    return 0;
}
