// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "wave.h"

#include <algorithm>
#include <cstring>

namespace shntool {

// Reads the RIFF/WAVE header at the start of a byte source into a WaveHeader and builds new
// headers for output. Parsing walks the chunks until it has seen a usable PCM fmt chunk and then a
// data chunk, collecting the bytes before the audio on the way. Building works in two ways: from
// bare stream parameters, with block align and byte rate computed, or from a parsed header, with
// its own fmt values carried over. Both write through the same fmt helper, so the plain 44-byte
// and extensible 68-byte layouts agree.
bool WaveHeader::CDQuality() const
{
    // The valid bits sit at bytes 18 and 19 of an extensible fmt body, hence the size test before
    // the read. They must be 16, as a 16-bit container may hold fewer significant bits.
    const bool pcm = Format == WAVE_FORMAT_PCM || (Format == WAVE_FORMAT_EXTENSIBLE && FmtBody.size() >= 20 &&
                                                   GetLE16(&FmtBody[18]) == 16);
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

// NotWave, returned when the source is empty or has no RIFF start, sets no message; an Error comes
// with one. On Ok the walk has stopped at the data chunk without skipping its body.
ParseResult ParseWaveHeader(ByteSource &ASource, WaveHeader &AHeader, std::string &AMessage)
{
    AHeader = WaveHeader{};
    // What strip -e keeps of the chunks before the audio is bounded, not the walk.
    riff::ChunkReader reader(ASource, &AHeader.Header, size_t(1) << 24);
    switch (reader.Open()) {
    case riff::Start::Empty:
    case riff::Start::NotRiff:
        return ParseResult::NotWave;
    case riff::Start::Rf64:
        AMessage = "RF64 WAVE files are not supported";
        return ParseResult::Error;
    case riff::Start::NoSize:
        AMessage = "could not read chunk size from WAVE header";
        return ParseResult::Error;
    case riff::Start::NotWave:
        AMessage = "WAVE header is missing WAVE tag";
        return ParseResult::Error;
    case riff::Start::Wave:
        break;
    }
    AHeader.ChunkSize = reader.RiffSize();
    // Until a fmt chunk has been accepted, a data chunk is skipped like any other; afterwards a
    // second fmt chunk is skipped too.
    bool haveFmt = false;
    riff::ChunkHeader chunk;
    for (;;) {
        if (!reader.Next(chunk)) {
            AMessage = haveFmt ? "reached end of file looking for data tag"
                               : "reached end of file while looking for fmt tag";
            return ParseResult::Error;
        }
        const uint32_t size = chunk.Size;
        if (!haveFmt && chunk.Is("fmt ")) {
            if (size < 16) {
                AMessage = "fmt chunk in WAVE header was too short";
                return ParseResult::Error;
            }
            // The buffer is capped so that a huge declared size cannot force a huge allocation;
            // SkipBody passes over the rest. A declared size of 5000 reads 4096 bytes and keeps 40
            // in FmtBody, while FmtSize still says 5000.
            std::vector<uint8_t> body(std::min<uint32_t>(size, 4096));
            if (reader.Read(body.data(), body.size()) != body.size() || !reader.SkipBody()) {
                AMessage = "reached end of file while looking for fmt tag";
                return ParseResult::Error;
            }
            riff::Format format;
            riff::ParseFormat(body.data(), body.size(), format);
            AHeader.FmtSize = size;
            AHeader.FmtBody.assign(body.begin(), body.begin() + std::min<size_t>(body.size(), 40));
            AHeader.Format = format.Tag;
            AHeader.Channels = format.Channels;
            AHeader.SampleRate = format.SampleRate;
            AHeader.AvgBytesPerSec = format.AvgBytesPerSec;
            AHeader.BlockAlign = format.BlockAlign;
            AHeader.BitsPerSample = format.BitsPerSample;
            // The extensible tag alone does not tell the sample encoding, so the parsed format has
            // to confirm PCM.
            if (AHeader.Format == WAVE_FORMAT_EXTENSIBLE) {
                if (!format.IsPcm()) {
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
            // Zeros are rejected here so that later arithmetic can divide by these fields.
            if (AHeader.Channels == 0 || AHeader.SampleRate == 0 || AHeader.BitsPerSample == 0 ||
                AHeader.BlockAlign == 0) {
                AMessage =
                    "fmt chunk in WAVE header has zero channels, sample rate, sample size or block align";
                return ParseResult::Error;
            }
            haveFmt = true;
            continue;
        }
        if (haveFmt && chunk.Is("data")) {
            AHeader.DataSize = size;
            // The offset just past the data chunk's tag and size is where the audio begins, so it
            // doubles as the header length.
            AHeader.HeaderSize = reader.Offset();
            return ParseResult::Ok;
        }
        // Chunks before the audio stay part of the header (strip -e keeps them).
        if (!reader.SkipBody()) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "reached end of file jumping ahead %u bytes when looking for %s tag", size,
                          haveFmt ? "data" : "fmt");
            AMessage = text;
            return ParseResult::Error;
        }
    }
}

namespace {

// Gives the speaker mask for a channel count, one bit per channel: 0x60f has six bits set for six
// channels. Counts outside 1 to 8 get 0, which assigns no speakers.
uint32_t ChannelMask(uint16_t AChannels)
{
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
void PutFmtBase(std::vector<uint8_t> &AOut, bool AExtensible, uint16_t AFormat, uint16_t AChannels,
                uint32_t ARate, uint32_t AAvg, uint16_t ABlock, uint16_t ABits)
{
    AOut.insert(AOut.end(), {'f', 'm', 't', ' '});
    // The extensible size of 40 covers these 16 bytes plus 24 that the caller must append: a
    // 2-byte extension size and the 22-byte extension.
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
    // Block align uses the container size, not the valid bits: 6 channels in 24-bit containers
    // make 18 bytes, and at 48000 Hz a byte rate of 864000.
    const uint16_t block = uint16_t(AChannels * (AContainerBits / 8));
    const bool ext = AFormat == WAVE_FORMAT_EXTENSIBLE;
    PutFmtBase(AOut, ext, AFormat, AChannels, ARate, ARate * block, block, AContainerBits);
    if (ext) {
        PutLE16(AOut, 22);
        PutLE16(AOut, AValidBits);
        PutLE32(AOut, AMask);
        // PCM as the first two bytes of the subformat GUID; the 14-byte tail completes it. With 2
        // bytes of valid bits and 4 of mask, that makes the 22 announced above.
        PutLE16(AOut, 1);
        AOut.insert(AOut.end(), riff::PcmGuidTail, riff::PcmGuidTail + 14);
    }
}

} // namespace

std::vector<uint8_t> MakeWaveHeader(uint16_t AChannels, uint32_t ARate, uint16_t ABits, uint64_t ADataSize,
                                    bool ASizeKnown)
{
    // Plain PCM is kept to mono or stereo at 8 or 16 bits; anything else needs the extensible form
    // to state its mask and valid bits.
    const bool ext = AChannels > 2 || (ABits != 8 && ABits != 16);
    // Rounds up to whole bytes: 20 bits become (27 / 8) * 8 = 24, with 20 still passed on as the
    // valid bits.
    const uint16_t container = uint16_t((ABits + 7) / 8 * 8);
    const uint64_t pad = ADataSize & 1;
    std::vector<uint8_t> out{'R', 'I', 'F', 'F'};
    const uint64_t riff = (ext ? 60 : 36) + ADataSize + pad;
    // An unknown size, or one that does not fit in 32 bits, is written as 0. The RIFF and data
    // sizes are tested separately, so near the limit the first can be 0 while the second is real.
    PutLE32(out, ASizeKnown && riff <= 0xffffffffu ? uint32_t(riff) : 0);
    out.insert(out.end(), {'W', 'A', 'V', 'E'});
    PutFmt(out, ext ? WAVE_FORMAT_EXTENSIBLE : WAVE_FORMAT_PCM, AChannels, ARate, container, ABits,
           ChannelMask(AChannels));
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    PutLE32(out, ASizeKnown && ADataSize <= 0xffffffffu ? uint32_t(ADataSize) : 0);
    return out;
}

// The byte rate and block align are copied from the source rather than recomputed. The RIFF size
// covers the audio and its padding but no trailer, so a caller that appends one has to patch it.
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
        // Bytes 18 to 39 of the source's fmt body are the 22-byte extension, so FmtBody must hold
        // all 40 bytes here.
        out.insert(out.end(), AHeader.FmtBody.begin() + 18, AHeader.FmtBody.begin() + 40);
    }
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    PutLE32(out, uint32_t(ADataSize));
    return out;
}

} // namespace shntool
