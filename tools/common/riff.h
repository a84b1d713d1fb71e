// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

// The one RIFF/WAVE chunk reader of our tools. A chunk is its ID, its size
// and its body; a body of odd size is followed by a pad byte, which not every
// writer writes. The byte after an odd body is taken as pad when it is zero
// (no chunk ID starts with one), otherwise as the first byte of the next
// chunk. The pad after the data chunk belongs to the data chunk: it is not an
// extra chunk, whatever its value.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace riff {

// Where the bytes come from: a file, a pipe, bytes in memory.
class Source {
public:
    virtual ~Source() = default;
    // Reads up to ASize bytes; fewer only at the end of the input or on an error.
    virtual std::size_t Read(std::uint8_t *ABuf, std::size_t ASize) = 0;
    // Skips ASize bytes; returns how many were skipped.
    virtual std::uint64_t Skip(std::uint64_t ASize);
};

class MemorySource : public Source {
public:
    explicit MemorySource(std::vector<std::uint8_t> ABytes) : FBytes(std::move(ABytes)) {}
    std::size_t Read(std::uint8_t *ABuf, std::size_t ASize) override;
    std::uint64_t Skip(std::uint64_t ASize) override;

private:
    std::vector<std::uint8_t> FBytes;
    std::size_t FPos = 0;
};

// A file from where it stands; skips never go past its end.
class FileSource : public Source {
public:
    explicit FileSource(std::FILE *AFile) : FFile(AFile) {}
    std::size_t Read(std::uint8_t *ABuf, std::size_t ASize) override;
    std::uint64_t Skip(std::uint64_t ASize) override;

private:
    std::FILE *FFile;
};

std::uint16_t GetLE16(const std::uint8_t *AIn);
std::uint32_t GetLE32(const std::uint8_t *AIn);
void PutLE16(std::vector<std::uint8_t> &AOut, std::uint16_t AValue);
void PutLE32(std::vector<std::uint8_t> &AOut, std::uint32_t AValue);

constexpr std::uint16_t WAVE_FORMAT_PCM = 0x0001;
constexpr std::uint16_t WAVE_FORMAT_EXTENSIBLE = 0xfffe;

// The KSDATAFORMAT_SUBTYPE_PCM GUID after its first two bytes.
extern const std::uint8_t PcmGuidTail[14];

// A fmt chunk's fields. The extensible ones are set when the body is long
// enough to hold them (Extended).
struct Format {
    std::uint16_t Tag = 0;
    std::uint16_t Channels = 0;
    std::uint32_t SampleRate = 0;
    std::uint32_t AvgBytesPerSec = 0;
    std::uint16_t BlockAlign = 0;
    std::uint16_t BitsPerSample = 0;
    bool Extended = false; // the body has 40 bytes or more and a cbSize of 22 or more
    std::uint16_t ValidBits = 0;
    std::uint32_t ChannelMask = 0;
    std::uint16_t SubFormat = 0;
    bool PcmGuid = false; // the sub-format GUID is the PCM one's, whatever its first two bytes

    // WAVE_FORMAT_PCM, or WAVE_FORMAT_EXTENSIBLE with the PCM sub-format.
    bool IsPcm() const
    {
        return Tag == WAVE_FORMAT_PCM ||
               (Tag == WAVE_FORMAT_EXTENSIBLE && Extended && PcmGuid && SubFormat == WAVE_FORMAT_PCM);
    }
};

// False when the body is shorter than the 16 bytes every fmt chunk has.
bool ParseFormat(const std::uint8_t *ABody, std::size_t ASize, Format &AFormat);

struct ChunkHeader {
    char Id[4] = {};
    std::uint32_t Size = 0;
    bool Is(const char *AId) const;
};

// The size a data chunk takes in the file: its body and the pad slot.
constexpr std::uint64_t PaddedSize(std::uint64_t ASize)
{
    return ASize + (ASize & 1);
}

enum class Start {
    Empty,   // fewer than four bytes
    NotRiff, // the first four bytes are not RIFF (nor RF64/BW64)
    Rf64,    // RF64 or BW64
    NoSize,  // the input ends in the RIFF size
    NotWave, // a RIFF form other than WAVE, or none
    Wave,
};

// Walks the chunks of a RIFF WAVE stream from its first byte, reading no
// byte past the header of the chunk it stops at. With AKeep, every byte read
// is appended there, of chunk bodies only the first AKeepLimit bytes in all.
class ChunkReader {
public:
    explicit ChunkReader(Source &ASource, std::vector<std::uint8_t> *AKeep = nullptr,
                         std::size_t AKeepLimit = SIZE_MAX)
        : FSource(ASource), FKeep(AKeep), FKeepLimit(AKeepLimit)
    {
    }

    Start Open();
    std::uint32_t RiffSize() const { return FRiffSize; }

    // The next chunk's header, after what is left of the current chunk and
    // its pad; false when the input ends first.
    bool Next(ChunkHeader &AChunk);
    // Reads from the current chunk's body.
    std::size_t Read(std::uint8_t *ABuf, std::size_t ASize);
    // Skips the rest of the current chunk's body; false when the input ends first.
    bool SkipBody();
    // Bytes taken from the source so far.
    std::uint64_t Offset() const { return FOffset; }

private:
    std::size_t Take(std::uint8_t *ABuf, std::size_t ASize, bool ABody = false);

    Source &FSource;
    std::vector<std::uint8_t> *FKeep;
    std::size_t FKeepLimit;
    std::size_t FKept = 0;
    std::uint32_t FRiffSize = 0;
    std::uint64_t FOffset = 0;
    std::uint64_t FBodyLeft = 0;
    bool FPadDue = false;
};

} // namespace riff
