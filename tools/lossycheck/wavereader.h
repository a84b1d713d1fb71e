// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

// Reads integer PCM of 16, 24 or 32 bits and 32-bit float, mono or stereo, from
// RIFF WAVE files (plain PCM or WAVE_FORMAT_EXTENSIBLE) frame range by frame
// range, and the same audio from FLAC, WavPack, Monkey's Audio and Shorten
// files, which are decoded into memory first. A data chunk that claims more
// than the file holds makes the file truncated, unless its size is one of
// the "unknown" values a writer that could not seek leaves (0, or
// 0x7ffff000); those are read as far as the file goes.

#include "source.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace lossycheck {

enum class WaveError {
    None,
    CannotOpen,  // "error: can't open file"
    BadHeader,   // "error: can't read wave header"
    Unsupported, // "error: file format is not supported"
    ReadFailed,  // "error: can't read from file"
    Truncated,   // "error: file is possibly truncated or corrupt"
};

class WaveReader : public FrameSource {
public:
    WaveReader() = default;
    ~WaveReader() override;
    WaveReader(const WaveReader &) = delete;
    WaveReader &operator=(const WaveReader &) = delete;

    WaveError open(const std::string &path);

    int channels() const override { return m_channels; }
    int sampleRate() const override { return m_rate; }
    int bitsPerSample() const override { return m_bits; }
    int64_t frames() const override { return m_frames; }
    // "wav", "flac", "wv", "ape" or "shn"
    const std::string &format() const { return m_format; }

    bool read(int64_t first, int64_t count, std::vector<float> &out) override;

private:
    WaveError openWave(int64_t fileSize);
    WaveError openDecoded(const std::string &path);

    FILE *m_file = nullptr;
    std::vector<unsigned char> m_memory; // decoded audio or a whole decoded WAVE file
    std::string m_format = "wav";
    int m_channels = 0;
    int m_rate = 0;
    int m_bits = 0;
    int m_bytes = 0; // per sample
    bool m_float = false;
    int64_t m_frames = 0;
    int64_t m_dataOffset = 0;
};

} // namespace lossycheck
