// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "riff.h"

#include <algorithm>
#include <cstring>

namespace riff {

// Decodes the little-endian fields of WAVE headers and walks a stream's chunks in one forward
// pass. A ChunkReader is used in order: Open checks the form, then Next steps to a chunk, whose
// body Read and SkipBody consume. Next sets FBodyLeft and FPadDue, the body calls bring the first
// down to zero, and the following Next settles the second. Bytes that are read go through Take,
// which counts and keeps them; skipped ones bypass it.
const std::uint8_t PcmGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                      0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};

std::uint64_t Source::Skip(std::uint64_t ASize)
{
    std::uint8_t buf[65536];
    std::uint64_t done = 0;
    while (done < ASize) {
        // The minimum is taken in 64 bits before narrowing, so a huge ASize is not cut where
        // size_t has 32.
        const std::size_t want = std::size_t(std::min<std::uint64_t>(sizeof buf, ASize - done));
        const std::size_t got = Read(buf, want);
        done += got;
        if (got < want)
            break;
    }
    return done;
}

std::size_t MemorySource::Read(std::uint8_t *ABuf, std::size_t ASize)
{
    // FPos stays at or below the size, so this difference can't wrap.
    const std::size_t got = std::min(ASize, FBytes.size() - FPos);
    if (got)
        std::memcpy(ABuf, FBytes.data() + FPos, got);
    FPos += got;
    return got;
}

std::uint64_t MemorySource::Skip(std::uint64_t ASize)
{
    const std::uint64_t got = std::min<std::uint64_t>(ASize, FBytes.size() - FPos);
    FPos += std::size_t(got);
    return got;
}

std::size_t FileSource::Read(std::uint8_t *ABuf, std::size_t ASize)
{
    return std::fread(ABuf, 1, ASize, FFile);
}

std::uint64_t FileSource::Skip(std::uint64_t ASize)
{
    const off_t here = ftello(FFile);
    // Input that can't seek, such as a pipe, is read and discarded instead.
    if (here < 0 || fseeko(FFile, 0, SEEK_END) != 0)
        return Source::Skip(ASize);
    const off_t end = ftello(FFile);
    // A seek past the end would succeed and hide a truncated body, so the distance is measured. At
    // byte 100 of 150, a skip of 80 returns 50.
    const std::uint64_t left = end > here ? std::uint64_t(end - here) : 0;
    const std::uint64_t got = std::min(ASize, left);
    fseeko(FFile, here + off_t(got), SEEK_SET);
    return got;
}

std::uint16_t GetLE16(const std::uint8_t *AIn)
{
    return std::uint16_t(AIn[0] | AIn[1] << 8);
}

std::uint32_t GetLE32(const std::uint8_t *AIn)
{
    // The casts come before the shifts because a byte of 0x80 or more, shifted by 24 as an int,
    // would reach the sign bit.
    return std::uint32_t(AIn[0]) | std::uint32_t(AIn[1]) << 8 | std::uint32_t(AIn[2]) << 16 |
           std::uint32_t(AIn[3]) << 24;
}

void PutLE16(std::vector<std::uint8_t> &AOut, std::uint16_t AValue)
{
    AOut.push_back(std::uint8_t(AValue));
    AOut.push_back(std::uint8_t(AValue >> 8));
}

void PutLE32(std::vector<std::uint8_t> &AOut, std::uint32_t AValue)
{
    for (int i = 0; i < 4; ++i)
        AOut.push_back(std::uint8_t(AValue >> (8 * i)));
}

bool ParseFormat(const std::uint8_t *ABody, std::size_t ASize, Format &AFormat)
{
    AFormat = Format{};
    if (ASize < 16)
        return false;
    AFormat.Tag = GetLE16(ABody);
    AFormat.Channels = GetLE16(ABody + 2);
    AFormat.SampleRate = GetLE32(ABody + 4);
    AFormat.AvgBytesPerSec = GetLE32(ABody + 8);
    AFormat.BlockAlign = GetLE16(ABody + 12);
    AFormat.BitsPerSample = GetLE16(ABody + 14);
    // 40 is the 16 common bytes, the 2 of cbSize and the 22 it must announce; the GUID tail fills
    // bytes 26 to 39.
    if (ASize >= 40 && GetLE16(ABody + 16) >= 22) {
        AFormat.Extended = true;
        AFormat.ValidBits = GetLE16(ABody + 18);
        AFormat.ChannelMask = GetLE32(ABody + 20);
        AFormat.SubFormat = GetLE16(ABody + 24);
        AFormat.PcmGuid = std::memcmp(ABody + 26, PcmGuidTail, sizeof PcmGuidTail) == 0;
    }
    return true;
}

bool ChunkHeader::Is(const char *AId) const
{
    return std::memcmp(Id, AId, 4) == 0;
}

std::size_t ChunkReader::Take(std::uint8_t *ABuf, std::size_t ASize, bool ABody)
{
    const std::size_t got = FSource.Read(ABuf, ASize);
    // Header and pad bytes are kept whatever the limit. Body bytes share it across chunks: with a
    // limit of 100 and 90 kept, a read of 20 adds 10.
    if (FKeep && !ABody)
        FKeep->insert(FKeep->end(), ABuf, ABuf + got);
    else if (FKeep && FKept < FKeepLimit) {
        const std::size_t keep = std::min(got, FKeepLimit - FKept);
        FKeep->insert(FKeep->end(), ABuf, ABuf + keep);
        FKept += keep;
    }
    FOffset += got;
    return got;
}

Start ChunkReader::Open()
{
    std::uint8_t head[4];
    if (Take(head, 4) != 4)
        return Start::Empty;
    if (std::memcmp(head, "RF64", 4) == 0 || std::memcmp(head, "BW64", 4) == 0)
        return Start::Rf64;
    if (std::memcmp(head, "RIFF", 4) != 0)
        return Start::NotRiff;
    if (Take(head, 4) != 4)
        return Start::NoSize;
    FRiffSize = GetLE32(head);
    if (Take(head, 4) != 4 || std::memcmp(head, "WAVE", 4) != 0)
        return Start::NotWave;
    return Start::Wave;
}

bool ChunkReader::Next(ChunkHeader &AChunk)
{
    // Before the first chunk nothing is left and no pad is due, so this passes straight on.
    if (!SkipBody())
        return false;
    std::uint8_t head[8];
    std::size_t have = 0;
    if (FPadDue) {
        FPadDue = false;
        if (Take(head, 1) != 1)
            return false;
        // A writer that left out the pad: this byte begins the next chunk.
        if (head[0] != 0)
            have = 1;
    }
    // When the byte read for the pad was really the ID's first, it stays in head[0] and seven more
    // complete the header.
    if (Take(head + have, 8 - have) != 8 - have)
        return false;
    std::memcpy(AChunk.Id, head, 4);
    AChunk.Size = GetLE32(head + 4);
    FBodyLeft = AChunk.Size;
    FPadDue = AChunk.Size & 1;
    return true;
}

std::size_t ChunkReader::Read(std::uint8_t *ABuf, std::size_t ASize)
{
    // Clamping to the body keeps a caller out of the next header. Zero can mean the body's end or
    // the input's; SkipBody tells them apart.
    const std::size_t got = Take(ABuf, std::size_t(std::min<std::uint64_t>(ASize, FBodyLeft)), true);
    FBodyLeft -= got;
    return got;
}

bool ChunkReader::SkipBody()
{
    // Skipped bytes can't be kept, so the body is read while the keep buffer has room. With a
    // limit of 100 and a body of 200,000, one read of 65,536 fills it and the other 134,464 are
    // skipped.
    if (FKeep && FKept < FKeepLimit) {
        std::uint8_t buf[65536];
        while (FBodyLeft > 0 && FKept < FKeepLimit) {
            const std::size_t want = std::size_t(std::min<std::uint64_t>(sizeof buf, FBodyLeft));
            if (Read(buf, want) != want)
                return false;
        }
    }
    const std::uint64_t got = FSource.Skip(FBodyLeft);
    FOffset += got;
    FBodyLeft -= got;
    return FBodyLeft == 0;
}

} // namespace riff
