// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
// A plain parallel reference for piece hashing: N threads take pieces in turn
// from a shared counter, pread each piece (across file ends) into a buffer of
// their own and hash it with SHA-1. Nothing else: no ordering, no error
// reports, every file open from the start. Prints "ref_ms N" (median of the
// runs) and "pieces_sha1" (the SHA-1 of all piece digests in order).
// Usage: bench_parallelsha1 PIECE_LENGTH THREADS RUNS PATH...
#include <openssl/evp.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

struct TFile {
    int Fd;
    long long Start;
    long long Size;
};

void Hash(const void *AData, size_t ASize, unsigned char *ADigest)
{
    unsigned int size = 0;
    EVP_Digest(AData, ASize, ADigest, &size, EVP_sha1(), nullptr);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: bench_parallelsha1 PIECE_LENGTH THREADS RUNS PATH...\n");
        return 2;
    }
    const long long pieceLength = std::atoll(argv[1]);
    const int threads = std::max(1, std::atoi(argv[2]));
    const int runs = std::max(1, std::atoi(argv[3]));
    std::vector<TFile> files;
    long long total = 0;
    for (int i = 4; i < argc; ++i) {
        const int fd = ::open(argv[i], O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            std::perror(argv[i]);
            return 1;
        }
        const long long size = ::lseek(fd, 0, SEEK_END);
        files.push_back({fd, total, size});
        total += size;
    }
    const long long pieces = (total + pieceLength - 1) / pieceLength;
    std::vector<unsigned char> digests(static_cast<size_t>(pieces) * 20);
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        std::atomic<long long> next{0};
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&] {
                std::vector<char> buffer(static_cast<size_t>(pieceLength));
                size_t file = 0;
                for (long long p; (p = next.fetch_add(1)) < pieces;) {
                    const long long begin = p * pieceLength;
                    const long long end = std::min(total, begin + pieceLength);
                    while (files[file].Start + files[file].Size <= begin)
                        ++file;
                    size_t f = file;
                    for (long long pos = begin; pos < end;) {
                        while (files[f].Start + files[f].Size <= pos)
                            ++f;
                        const long long want = std::min(end, files[f].Start + files[f].Size) - pos;
                        const ssize_t got = ::pread(files[f].Fd, buffer.data() + (pos - begin),
                                                    static_cast<size_t>(want), pos - files[f].Start);
                        if (got <= 0) {
                            std::fprintf(stderr, "read failed\n");
                            std::exit(1);
                        }
                        pos += got;
                    }
                    Hash(buffer.data(), static_cast<size_t>(end - begin), digests.data() + p * 20);
                }
            });
        for (std::thread &thread : pool)
            thread.join();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    unsigned char all[20];
    Hash(digests.data(), digests.size(), all);
    std::printf("ref_ms %.1f\npieces_sha1 ", times[times.size() / 2]);
    for (unsigned char c : all)
        std::printf("%02x", c);
    std::printf("\n");
    return 0;
}
