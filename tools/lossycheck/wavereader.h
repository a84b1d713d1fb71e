// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

// Reads 16-bit PCM RIFF WAVE files (plain PCM or WAVE_FORMAT_EXTENSIBLE)
// frame range by frame range. A data chunk that claims more than the file
// holds makes the file truncated, unless its size is one of the "unknown"
// values a writer that could not seek leaves (0, or 0x7ffff000); those
// are read as far as the file goes.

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

class WaveReader {
public:
    WaveReader() = default;
    ~WaveReader();
    WaveReader(const WaveReader &) = delete;
    WaveReader &operator=(const WaveReader &) = delete;

    WaveError open(const std::string &path);

    int channels() const { return m_channels; }
    int sampleRate() const { return m_rate; }
    int bitsPerSample() const { return m_bits; }
    int64_t frames() const { return m_frames; }

    // Reads frames [first, first + count) as interleaved samples; frames past
    // the end read as zero. Returns false on an I/O error.
    bool read(int64_t first, int64_t count, std::vector<int16_t> &out);

private:
    FILE *m_file = nullptr;
    int m_channels = 0;
    int m_rate = 0;
    int m_bits = 0;
    int64_t m_frames = 0;
    int64_t m_dataOffset = 0;
};

} // namespace lossycheck
