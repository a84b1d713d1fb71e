// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers

// libFuzzer targets over the shorten codec, one per tool mode; SHN_FUZZ_MODE
// picks the mode: 1 decode (-x), 2 encode, 3 seek tables (-s/-S, -i).
// Built and run by run.sh, not by the normal tests.

#include "codec.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// Decoded output can be far larger than the stream (zero blocks), so only
// its length and a running sum are kept.
class CountingSink : public shorten::ByteSink {
public:
    void Write(const std::uint8_t *AData, std::size_t ASize) override
    {
        for (std::size_t i = 0; i < ASize; ++i)
            sum = sum * 31 + AData[i];
        size += ASize;
    }
    std::uint64_t size = 0, sum = 0;
};

void FuzzDecode(const std::uint8_t *AData, std::size_t ASize)
{
    shorten::MemorySource source(AData, ASize);
    CountingSink sink;
    try {
        shorten::Decode(source, &sink, nullptr);
    } catch (const shorten::Error &) {
    }
}

// A pipe: no going back to the start.
class OneWaySource : public shorten::ByteSource {
public:
    explicit OneWaySource(const std::vector<std::uint8_t> &AData) : FInner(AData) {}
    std::size_t Read(std::uint8_t *ADest, std::size_t ASize) override { return FInner.Read(ADest, ASize); }

private:
    shorten::MemorySource FInner;
};

void FuzzEncode(const std::uint8_t *AData, std::size_t ASize)
{
    if (ASize < 4)
        return;
    shorten::EncodeOptions options;
    options.blockSize = 1 + (AData[0] | (AData[1] & 0x0F) << 8);
    options.nmean = AData[1] >> 4;
    options.maxnlpc = AData[2] % 33;
    options.version = (AData[3] & 1) ? 1 : 2;
    const std::vector<std::uint8_t> wave(AData + 4, AData + ASize);
    shorten::MemorySink encoded;
    try {
        shorten::MemorySource in(wave);
        shorten::Encode(in, encoded, options);
    } catch (const shorten::Error &) {
        return;
    }
    // From a pipe the same stream.
    shorten::MemorySink piped;
    OneWaySource pipe(wave);
    shorten::Encode(pipe, piped, options);
    if (piped.bytes != encoded.bytes)
        std::abort();
    // Decoding gives back the file, byte for byte.
    shorten::MemorySource source(encoded.bytes);
    shorten::MemorySink decoded;
    shorten::Decode(source, &decoded, nullptr);
    if (decoded.bytes != wave)
        std::abort();
}

void FuzzSeek(const std::uint8_t *AData, std::size_t ASize)
{
    // -i and -k look at the file itself.
    static const int fd = ::memfd_create("fuzz.shn", 0);
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, AData, ASize, 0) != static_cast<ssize_t>(ASize))
        std::abort();
    const shorten::SeekInfoResult present = shorten::InspectSeekInfo("/proc/self/fd/" + std::to_string(fd));
    const std::size_t limit = present.kind == shorten::SeekInfo::Appended && present.tableOffset < ASize
                                  ? present.tableOffset
                                  : ASize;
    shorten::MemorySource source(AData, limit);
    std::vector<shorten::SeekEntry> entries;
    shorten::StreamInfo info;
    try {
        info = shorten::Decode(source, nullptr, &entries);
    } catch (const shorten::Error &) {
        return;
    }
    (void)shorten::SeekTableBytes(entries, static_cast<std::uint32_t>(info.bytesRead), true);
    // Players resume decoding at the entries.
    const std::vector<std::uint8_t> file(AData, AData + limit);
    for (std::size_t i = 0; i < entries.size() && i < 4; ++i) {
        CountingSink sink;
        try {
            shorten::DecodeFromSeekEntry(file, entries[entries.size() - 1 - i], sink);
        } catch (const shorten::Error &) {
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
#if SHN_FUZZ_MODE == 1
    FuzzDecode(AData, ASize);
#elif SHN_FUZZ_MODE == 2
    FuzzEncode(AData, ASize);
#elif SHN_FUZZ_MODE == 3
    FuzzSeek(AData, ASize);
#else
#error "SHN_FUZZ_MODE must be 1, 2 or 3"
#endif
    return 0;
}
