// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "resample.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace lossycheck {

namespace {

// Zero crossings of the lower rate on each side of the centre, and the
// Kaiser window's shape: about 120 dB off the band, 0.06 of the band for
// the transition.
constexpr int kZeroCrossings = 64;
constexpr double kBeta = 12.0;
constexpr double kPassband = 0.97;

double besselI0(double x)
{
    double sum = 1, term = 1;
    for (int k = 1; k < 50; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
        if (term < 1e-17 * sum)
            break;
    }
    return sum;
}

} // namespace

ResampledSource::ResampledSource(FrameSource &source, int rate) : m_source(source), m_rate(rate)
{
    const int64_t in = source.sampleRate();
    const int64_t g = std::gcd(in, int64_t(rate));
    m_up = rate / g;
    m_down = in / g;
    m_frames = source.frames() * m_up / m_down;
    // The filter's cutoff in cycles per source frame.
    const double cutoff = 0.5 * kPassband * double(std::min<int64_t>(in, rate)) / double(in);
    const double ratio = double(in) / double(std::min<int64_t>(in, rate));
    m_half = int(std::ceil(kZeroCrossings * ratio));
    m_taps = 2 * m_half + 1;
    m_kernel.assign(size_t(m_up) * size_t(m_taps), 0.0f);
    const double i0 = besselI0(kBeta);
    for (int64_t p = 0; p < m_up; ++p) {
        // Output frames of phase p lie frac = p x m_down / m_up (mod 1) past a source frame.
        const double frac = double((p * m_down) % m_up) / double(m_up);
        double sum = 0;
        std::vector<double> k(static_cast<size_t>(m_taps));
        for (int j = 0; j < m_taps; ++j) {
            const double t = double(j - m_half) - frac; // source frame minus output time
            const double u = t / (m_half + 1);
            const double w = std::fabs(u) >= 1 ? 0 : besselI0(kBeta * std::sqrt(1 - u * u)) / i0;
            const double x = 2 * cutoff * t;
            const double s = std::fabs(x) < 1e-12 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
            k[size_t(j)] = 2 * cutoff * s * w;
            sum += k[size_t(j)];
        }
        // Unit gain at 0 Hz for every phase.
        for (int j = 0; j < m_taps; ++j)
            m_kernel[size_t(p) * size_t(m_taps) + size_t(j)] = float(k[size_t(j)] / sum);
    }
}

bool ResampledSource::read(int64_t first, int64_t count, std::vector<float> &out)
{
    const int ch = channels();
    out.assign(size_t(std::max<int64_t>(0, count)) * size_t(ch), 0.0f);
    if (count <= 0)
        return true;
    const auto floorDiv = [](int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    const int64_t inFirst = floorDiv(first * m_down, m_up) - m_half;
    const int64_t inLast = floorDiv((first + count - 1) * m_down, m_up) + m_half;
    if (!m_source.read(inFirst, inLast - inFirst + 1, m_input))
        return false;
    for (int64_t n = 0; n < count; ++n) {
        const int64_t o = first + n;
        const int64_t base = floorDiv(o * m_down, m_up);
        const int64_t phase = ((o % m_up) + m_up) % m_up;
        const float *k = &m_kernel[size_t(phase) * size_t(m_taps)];
        const float *x = &m_input[size_t(base - m_half - inFirst) * size_t(ch)];
        if (ch == 1) {
            double s = 0;
            for (int j = 0; j < m_taps; ++j)
                s += double(k[j]) * x[j];
            out[size_t(n)] = float(s);
        } else {
            double a = 0, b = 0;
            for (int j = 0; j < m_taps; ++j) {
                a += double(k[j]) * x[2 * j];
                b += double(k[j]) * x[2 * j + 1];
            }
            out[size_t(2 * n)] = float(a);
            out[size_t(2 * n + 1)] = float(b);
        }
    }
    return true;
}

} // namespace lossycheck
