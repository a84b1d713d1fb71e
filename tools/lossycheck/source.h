// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include <cstdint>
#include <vector>

namespace lossycheck {

// A file's audio at one sample rate, as floats in 16-bit units (a 24-bit
// sample 0x7fffff reads as 32767.996).
class FrameSource {
public:
    virtual ~FrameSource() = default;
    virtual int channels() const = 0;
    virtual int sampleRate() const = 0;
    virtual int64_t frames() const = 0;
    virtual int bitsPerSample() const { return 16; }
    // Frames [first, first + count) interleaved; frames outside the file read
    // as zero. Returns false on an I/O error.
    virtual bool read(int64_t first, int64_t count, std::vector<float> &out) = 0;
};

} // namespace lossycheck
