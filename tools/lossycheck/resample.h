// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

// A file's audio converted to another sample rate, frame range by frame
// range, so that an MP3 decoded at 32 or 48 kHz and converted to 44.1 kHz
// (or an upsampled one at 88.2 or 96 kHz) is analysed again at the
// encoder's own rate. Output frame n is taken at the source's time
// n x in/out, as a converter that keeps the first sample in place leaves it:
// a windowed sinc, long enough that its error stays under 16-bit rounding
// noise for content below 0.9 of the lower rate's Nyquist frequency.

#include "source.h"

#include <vector>

namespace lossycheck {

class ResampledSource : public FrameSource {
public:
    ResampledSource(FrameSource &source, int rate);

    int channels() const override { return m_source.channels(); }
    int sampleRate() const override { return m_rate; }
    int64_t frames() const override { return m_frames; }
    bool read(int64_t first, int64_t count, std::vector<float> &out) override;

private:
    FrameSource &m_source;
    int m_rate;
    int64_t m_up = 1, m_down = 1; // output frame n lies at source frame n x m_down / m_up
    int m_taps = 0;               // per phase
    int m_half = 0;               // source frames before the centre
    int64_t m_frames = 0;
    std::vector<float> m_kernel; // m_up phases of m_taps
    std::vector<float> m_input;
};

} // namespace lossycheck
