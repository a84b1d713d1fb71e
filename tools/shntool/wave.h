// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "riff.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace shntool {

using ByteSource = riff::Source;
using riff::FileSource;
using riff::GetLE16;
using riff::GetLE32;
using riff::MemorySource;
using riff::PutLE16;
using riff::PutLE32;
using riff::WAVE_FORMAT_EXTENSIBLE;
using riff::WAVE_FORMAT_PCM;

constexpr uint32_t CD_SECTOR = 2352;
constexpr uint64_t CD_MIN_BURN = 705600;

// What the WAVE header says, in the terms the info and len tables use.
struct WaveHeader {
    uint16_t Format = 0;
    uint16_t Channels = 0;
    uint32_t SampleRate = 0;
    uint32_t AvgBytesPerSec = 0;
    uint16_t BlockAlign = 0;
    uint16_t BitsPerSample = 0;
    uint32_t FmtSize = 0;
    uint64_t HeaderSize = 0; // bytes before the audio, without an ID3v2 tag
    uint64_t DataSize = 0;
    uint64_t ChunkSize = 0;       // the RIFF chunk's size field
    std::vector<uint8_t> Header;  // the header bytes as read (RIFF .. data size)
    std::vector<uint8_t> FmtBody; // the first 40 bytes of the fmt chunk

    uint64_t TotalSize() const { return ChunkSize + 8; }
    uint64_t CalculatedRate() const { return uint64_t(SampleRate) * Channels * BitsPerSample / 8; }
    uint64_t CanonicalSize() const { return Format == WAVE_FORMAT_EXTENSIBLE ? 68 : 44; }
    bool CDQuality() const;
};

enum class ParseResult { NotWave, Error, Ok };

// Reads RIFF/WAVE up to the first byte of audio. On Error, AMessage holds the
// warning text shntool users know; NotWave means the bytes are not RIFF at all.
ParseResult ParseWaveHeader(ByteSource &ASource, WaveHeader &AHeader, std::string &AMessage);

// A header for audio that has none of its own (FLAC): the shape flac -d writes.
std::vector<uint8_t> MakeWaveHeader(uint16_t AChannels, uint32_t ARate, uint16_t ABits, uint64_t ADataSize,
                                    bool ASizeKnown);

// The canonical header for AHeader's format and ADataSize.
std::vector<uint8_t> CanonicalHeader(const WaveHeader &AHeader, uint64_t ADataSize);

std::string FormatName(uint16_t AFormat);

} // namespace shntool
