// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "wave.h"

#include <algorithm>
#include <cstring>

namespace shn {

// Fallback for sources that can't seek: it reads into a scratch buffer and drops the bytes. A read
// shorter than asked counts as the end, so the result is below n when the source ran out or
// failed.
uint64_t ByteSource::Skip(uint64_t n)
{
    uint8_t buf[65536];
    uint64_t done = 0;
    while (done < n) {
        // The minimum is taken in 64 bits, so a large n isn't cut down before the comparison where
        // size_t has 32 bits.
        const size_t want = size_t(std::min<uint64_t>(sizeof buf, n - done));
        const size_t got = Read(buf, want);
        done += got;
        if (got < want)
            break;
    }
    return done;
}

size_t MemorySource::Read(uint8_t *buf, size_t n)
{
    // FPos stays within 0..size, so the subtraction can't wrap; at the end it gives 0.
    const size_t got = std::min(n, FBytes.size() - FPos);
    // An empty vector may hand out a null data pointer, which memcpy must not get even for zero
    // bytes.
    if (got)
        std::memcpy(buf, FBytes.data() + FPos, got);
    FPos += got;
    return got;
}

uint64_t MemorySource::Skip(uint64_t n)
{
    const uint64_t got = std::min<uint64_t>(n, FBytes.size() - FPos);
    FPos += size_t(got);
    return got;
}

size_t FileSource::Read(uint8_t *buf, size_t n)
{
    return std::fread(buf, 1, n, FFile);
}

uint64_t FileSource::Skip(uint64_t n)
{
    // Measures the file before moving, because fseek goes past the end without complaint and
    // callers compare the result with n to notice a truncated chunk. With 100 bytes left,
    // Skip(150) moves to the end and returns 100.
    const long here = std::ftell(FFile);
    // A pipe has no position to ask for, so it is skipped by reading.
    if (here < 0 || std::fseek(FFile, 0, SEEK_END) != 0)
        return ByteSource::Skip(n);
    const long end = std::ftell(FFile);
    const uint64_t left = end > here ? uint64_t(end - here) : 0;
    const uint64_t got = std::min(n, left);
    // The measuring seek left the position at the end of the file, so this one is needed even when
    // nothing is skipped.
    std::fseek(FFile, long(here + long(got)), SEEK_SET);
    return got;
}

void PutLE16(std::vector<uint8_t> &AOut, uint16_t AValue)
{
    AOut.push_back(uint8_t(AValue));
    AOut.push_back(uint8_t(AValue >> 8));
}

void PutLE32(std::vector<uint8_t> &AOut, uint32_t AValue)
{
    for (int i = 0; i < 4; ++i)
        AOut.push_back(uint8_t(AValue >> (8 * i)));
}

uint32_t GetLE32(const uint8_t *AIn)
{
    // The casts come before the shifts because a uint8_t promotes to int, where a top byte of 0x80
    // or more shifted by 24 doesn't fit. The bytes 44 ac 00 00 give 0xac44, which is 44100.
    return uint32_t(AIn[0]) | uint32_t(AIn[1]) << 8 | uint32_t(AIn[2]) << 16 | uint32_t(AIn[3]) << 24;
}

uint16_t GetLE16(const uint8_t *AIn)
{
    return uint16_t(AIn[0] | AIn[1] << 8);
}

bool WaveHeader::CDQuality() const
{
    // EXTENSIBLE also needs 16 valid bits, stored at offset 18 of the fmt body; the size test
    // covers the two bytes read there.
    const bool pcm = Format == WAVE_FORMAT_PCM || (Format == WAVE_FORMAT_EXTENSIBLE && FmtBody.size() >= 20 &&
                                                   GetLE16(&FmtBody[18]) == 16);
    // The derived fields must agree with the basic ones: 2 channels * 2 bytes = 4 per frame, and
    // 44100 * 4 = 176400 per second.
    return pcm && Channels == 2 && SampleRate == 44100 && BitsPerSample == 16 && AvgBytesPerSec == 176400 &&
           BlockAlign == 4;
}

std::string FormatName(uint16_t AFormat)
{
    switch (AFormat) {
    case 0x0000:
        return "Microsoft Official Unknown";
    case 0x0001:
        return "Microsoft PCM";
    case 0x0002:
        return "Microsoft ADPCM";
    case 0x0003:
        return "IEEE Float";
    case 0x0006:
        return "Microsoft A-law";
    case 0x0007:
        return "Microsoft U-law";
    case 0x0011:
        return "IMA ADPCM";
    case 0x0050:
        return "MPEG";
    case 0x0055:
        return "MPEG Layer 3";
    case WAVE_FORMAT_EXTENSIBLE:
        return "WAVE_FORMAT_EXTENSIBLE";
    default:
        return "Unknown";
    }
}

namespace {

bool ReadExact(ByteSource &ASource, uint8_t *ABuf, size_t AN, std::vector<uint8_t> &AKeep)
{
    // After a short read the source has moved on, but AKeep gets none of the partial bytes.
    if (ASource.Read(ABuf, AN) != AN)
        return false;
    AKeep.insert(AKeep.end(), ABuf, ABuf + AN);
    return true;
}

// The KSDATAFORMAT_SUBTYPE_PCM GUID after its first two bytes.
const uint8_t s_PcmGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                   0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};

} // namespace

ParseResult ParseWaveHeader(ByteSource &ASource, WaveHeader &AHeader, std::string &AMessage)
{
    AHeader = WaveHeader{};
    std::vector<uint8_t> &keep = AHeader.Header;
    uint8_t buf[64];
    // Until the RIFF tag has matched, the answer is NotWave and AMessage stays untouched; after
    // it, a malformed header is an Error with a message.
    if (!ReadExact(ASource, buf, 4, keep))
        return ParseResult::NotWave;
    if (std::memcmp(buf, "RF64", 4) == 0 || std::memcmp(buf, "BW64", 4) == 0) {
        AMessage = "RF64 WAVE files are not supported";
        return ParseResult::Error;
    }
    if (std::memcmp(buf, "RIFF", 4) != 0)
        return ParseResult::NotWave;
    if (!ReadExact(ASource, buf, 4, keep)) {
        AMessage = "could not read chunk size from WAVE header";
        return ParseResult::Error;
    }
    AHeader.ChunkSize = GetLE32(buf);
    if (!ReadExact(ASource, buf, 4, keep) || std::memcmp(buf, "WAVE", 4) != 0) {
        AMessage = "WAVE header is missing WAVE tag";
        return ParseResult::Error;
    }
    // Counts the bytes from the RIFF tag on. With a 16-byte fmt chunk followed directly by data it
    // runs 12, 20, 36, 44, and 44 becomes HeaderSize.
    uint64_t offset = 12;
    bool haveFmt = false;
    for (;;) {
        if (!ReadExact(ASource, buf, 8, keep)) {
            AMessage = haveFmt ? "reached end of file looking for data tag"
                               : "reached end of file while looking for fmt tag";
            return ParseResult::Error;
        }
        offset += 8;
        const uint32_t size = GetLE32(buf + 4);
        // The first fmt chunk wins: a later one falls through to the skipping code below, as does
        // a data chunk that comes before fmt.
        if (!haveFmt && std::memcmp(buf, "fmt ", 4) == 0) {
            if (size < 16) {
                AMessage = "fmt chunk in WAVE header was too short";
                return ParseResult::Error;
            }
            // The size field comes from the file, so the allocation is capped at 4096 bytes; the
            // rest of a longer chunk is skipped but still counted in offset.
            std::vector<uint8_t> body(std::min<uint32_t>(size, 4096));
            if (!ReadExact(ASource, body.data(), body.size(), keep)) {
                AMessage = "reached end of file while looking for fmt tag";
                return ParseResult::Error;
            }
            if (size > body.size() && ASource.Skip(size - body.size()) != size - body.size()) {
                AMessage = "reached end of file while looking for fmt tag";
                return ParseResult::Error;
            }
            offset += size;
            AHeader.FmtSize = size;
            AHeader.FmtBody.assign(body.begin(), body.begin() + std::min<size_t>(body.size(), 40));
            AHeader.Format = GetLE16(&body[0]);
            AHeader.Channels = GetLE16(&body[2]);
            AHeader.SampleRate = GetLE32(&body[4]);
            AHeader.AvgBytesPerSec = GetLE32(&body[8]);
            AHeader.BlockAlign = GetLE16(&body[12]);
            AHeader.BitsPerSample = GetLE16(&body[14]);
            if (AHeader.Format == WAVE_FORMAT_EXTENSIBLE) {
                // The size test has to come first, since it covers the reads up to offset 39. The
                // subformat GUID fills offsets 24 to 39: its first two bytes must be 1, and the
                // other 14 are compared with the fixed tail.
                const bool pcm = size >= 40 && GetLE16(&body[16]) >= 22 && GetLE16(&body[24]) == 1 &&
                                 std::memcmp(&body[26], s_PcmGuidTail, 14) == 0;
                if (!pcm) {
                    AMessage = "unsupported format 0xfffe (WAVE_FORMAT_EXTENSIBLE, not PCM)";
                    return ParseResult::Error;
                }
            } else if (AHeader.Format != WAVE_FORMAT_PCM) {
                char text[160];
                std::snprintf(text, sizeof text, "unsupported format 0x%04x (%s)", AHeader.Format,
                              FormatName(AHeader.Format).c_str());
                AMessage = text;
                return ParseResult::Error;
            }
            // An Ok result therefore has nonzero values in these four fields.
            if (AHeader.Channels == 0 || AHeader.SampleRate == 0 || AHeader.BitsPerSample == 0 ||
                AHeader.BlockAlign == 0) {
                AMessage =
                    "fmt chunk in WAVE header has zero channels, sample rate, sample size or block align";
                return ParseResult::Error;
            }
            haveFmt = true;
            continue;
        }
        if (haveFmt && std::memcmp(buf, "data", 4) == 0) {
            AHeader.DataSize = size;
            AHeader.HeaderSize = offset;
            return ParseResult::Ok;
        }
        // Chunks before the audio stay part of the header (strip -e keeps them).
        const uint64_t skip = size;
        uint64_t done = 0;
        while (done < skip) {
            const size_t want = size_t(std::min<uint64_t>(sizeof buf, skip - done));
            const size_t got = ASource.Read(buf, want);
            // Bounds the memory spent on kept chunks to about 16 MiB. Past that, bytes are still
            // read and counted, so HeaderSize can exceed Header.size().
            if (keep.size() < (1u << 24))
                keep.insert(keep.end(), buf, buf + got);
            done += got;
            if (got < want)
                break;
        }
        if (done < skip) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "reached end of file jumping ahead %u bytes when looking for %s tag", size,
                          haveFmt ? "data" : "fmt");
            AMessage = text;
            return ParseResult::Error;
        }
        offset += skip;
    }
}

namespace {

uint32_t ChannelMask(uint16_t AChannels)
{
    // The number of bits set equals the channel count, for example 0x33 has four. A count outside
    // 1..8 gets 0, which assigns no speakers.
    switch (AChannels) {
    case 1:
        return 0x4;
    case 2:
        return 0x3;
    case 3:
        return 0x7;
    case 4:
        return 0x33;
    case 5:
        return 0x607;
    case 6:
        return 0x60f;
    case 7:
        return 0x70f;
    case 8:
        return 0x63f;
    default:
        return 0;
    }
}

// The first 16 bytes of a fmt chunk, after its tag and size.
void PutFmtBase(std::vector<uint8_t> &AOut, bool AExtensible, uint16_t AFormat, uint16_t AChannels, uint32_t ARate,
                uint32_t AAvg, uint16_t ABlock, uint16_t ABits)
{
    AOut.insert(AOut.end(), {'f', 'm', 't', ' '});
    // The chunk size is that of the whole body, so an EXTENSIBLE caller must append 24 more bytes
    // after these fields.
    PutLE32(AOut, AExtensible ? 40 : 16);
    PutLE16(AOut, AFormat);
    PutLE16(AOut, AChannels);
    PutLE32(AOut, ARate);
    PutLE32(AOut, AAvg);
    PutLE16(AOut, ABlock);
    PutLE16(AOut, ABits);
}

void PutFmt(std::vector<uint8_t> &AOut, uint16_t AFormat, uint16_t AChannels, uint32_t ARate,
            uint16_t AContainerBits, uint16_t AValidBits, uint32_t AMask)
{
    // Bytes per frame: 2 channels in 24-bit containers give 2 * 3 = 6.
    const uint16_t block = uint16_t(AChannels * (AContainerBits / 8));
    const bool ext = AFormat == WAVE_FORMAT_EXTENSIBLE;
    PutFmtBase(AOut, ext, AFormat, AChannels, ARate, ARate * block, block, AContainerBits);
    if (ext) {
        // 22 bytes follow this field: 2 for valid bits, 4 for the mask and 16 for the GUID, whose
        // first two bytes are the 1 written below.
        PutLE16(AOut, 22);
        PutLE16(AOut, AValidBits);
        PutLE32(AOut, AMask);
        PutLE16(AOut, 1);
        AOut.insert(AOut.end(), s_PcmGuidTail, s_PcmGuidTail + 14);
    }
}

} // namespace

std::vector<uint8_t> MakeWaveHeader(uint16_t AChannels, uint32_t ARate, uint16_t ABits, uint64_t ADataSize,
                                    bool ASizeKnown)
{
    // Plain PCM is kept for mono or stereo at 8 or 16 bits; anything else needs the extra fields
    // of EXTENSIBLE.
    const bool ext = AChannels > 2 || (ABits != 8 && ABits != 16);
    // Rounds up to whole bytes: 20 bits go into a 24-bit container, while the valid bits field
    // keeps 20.
    const uint16_t container = uint16_t((ABits + 7) / 8 * 8);
    const uint64_t pad = ADataSize & 1;
    std::vector<uint8_t> out{'R', 'I', 'F', 'F'};
    // The RIFF size leaves out its own 8-byte tag and size: 4 for WAVE, 8 + 16 (or 8 + 40) for fmt
    // and 8 for the data header make 36 (or 60). An odd data size adds its pad byte here but not
    // in the data chunk's own field.
    const uint64_t riff = (ext ? 60 : 36) + ADataSize + pad;
    // An unknown size, or one that doesn't fit in 32 bits, is written as 0.
    PutLE32(out, ASizeKnown && riff <= 0xffffffffu ? uint32_t(riff) : 0);
    out.insert(out.end(), {'W', 'A', 'V', 'E'});
    PutFmt(out, ext ? WAVE_FORMAT_EXTENSIBLE : WAVE_FORMAT_PCM, AChannels, ARate, container, ABits,
           ChannelMask(AChannels));
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    PutLE32(out, ASizeKnown && ADataSize <= 0xffffffffu ? uint32_t(ADataSize) : 0);
    return out;
}

std::vector<uint8_t> CanonicalHeader(const WaveHeader &AHeader, uint64_t ADataSize)
{
    const bool ext = AHeader.Format == WAVE_FORMAT_EXTENSIBLE;
    std::vector<uint8_t> out{'R', 'I', 'F', 'F'};
    PutLE32(out, uint32_t((ext ? 60 : 36) + ADataSize + (ADataSize & 1)));
    out.insert(out.end(), {'W', 'A', 'V', 'E'});
    // An EXTENSIBLE file keeps its own channel mask and valid bits.
    PutFmtBase(out, ext, AHeader.Format, AHeader.Channels, AHeader.SampleRate, AHeader.AvgBytesPerSec,
               AHeader.BlockAlign, AHeader.BitsPerSample);
    if (ext) {
        PutLE16(out, 22);
        // Valid bits, mask and GUID are copied as 22 bytes. This needs a 40-byte FmtBody, which
        // ParseWaveHeader ensures by refusing a shorter EXTENSIBLE chunk.
        out.insert(out.end(), AHeader.FmtBody.begin() + 18, AHeader.FmtBody.begin() + 40);
    }
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    PutLE32(out, uint32_t(ADataSize));
    return out;
}

} // namespace shn
