// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "hybrid.h"

#include <cmath>
#include <cstdint>
#include <numbers>

namespace lossycheck {

namespace {

// Takes PCM through the forward path of the Layer III filter bank and back through parts of the
// reverse. Successive polyphaseAnalysis() calls, 32 samples apart, give the 36 subband steps that
// granuleLines() turns into 576 lines by MDCT and alias butterflies. polyphaseSynthesis() and
// aliasRestore() serve the decoder's direction. The derived tables are function-local statics,
// built once on first use and only read afterwards, so the only state carried between calls is the
// synthesis shift register, which belongs to the caller.
constexpr double kPi = std::numbers::pi;

const double kWindowValues[512] = {
#include "analysiswindow.inc"
};

// Coefficients c[i] of the alias-reduction butterflies.
constexpr double kAliasC[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};

// With s = sqrt(1 + c^2), cs = 1/s and ca = c/s satisfy cs^2 + ca^2 = 1, so each butterfly is a
// pure rotation and keeps the energy of its pair. For c = -0.6, s is 1.1662, cs 0.8575 and ca
// -0.5145.
struct AliasCoefficients {
    float cs[8], ca[8];
    AliasCoefficients()
    {
        for (int i = 0; i < 8; ++i) {
            const double s = std::sqrt(1.0 + kAliasC[i] * kAliasC[i]);
            cs[i] = float(1.0 / s);
            ca[i] = float(kAliasC[i] / s);
        }
    }
};

const AliasCoefficients &alias()
{
    static const AliasCoefficients a;
    return a;
}

// Matrixing of the analysis filter, M[i][k] = cos((2i+1)(k-16) pi/64),
// stored k-major for a loop over i.
const std::array<std::array<float, kSubbands>, 64> &analysisMatrix()
{
    static const auto m = [] {
        std::array<std::array<float, kSubbands>, 64> r{};
        for (int k = 0; k < 64; ++k)
            for (int i = 0; i < kSubbands; ++i)
                r[k][i] = float(std::cos((2 * i + 1) * (k - 16) * kPi / 64));
        return r;
    }();
    return m;
}

} // namespace

const std::array<float, 512> &analysisWindow()
{
    static const auto w = [] {
        std::array<float, 512> r{};
        for (int i = 0; i < 512; ++i)
            r[i] = float(kWindowValues[i]);
        return r;
    }();
    return w;
}

float synthesisWindow(int i)
{
    return float(32.0 * kWindowValues[i]);
}

// Raising k by 64 moves the cosine's argument by an odd multiple of pi, which only flips its sign.
// The 512 products can therefore be folded into 64 sums before the matrixing, with the alternating
// signs carried by the window table.
void polyphaseAnalysis(const float *x, float out[kSubbands])
{
    const auto &c = analysisWindow();
    float y[64];
    // X[i] = x[511 - i]: the standard's shift register holds the newest sample first.
    for (int k = 0; k < 64; ++k) {
        float s = 0;
        // k = 0, j = 0 reads the newest sample x[511]; k = 63, j = 7 reads the oldest, x[0].
        for (int j = 0; j < 8; ++j)
            s += c[k + 64 * j] * x[511 - k - 64 * j];
        y[k] = s;
    }
    const auto &m = analysisMatrix();
    for (int i = 0; i < kSubbands; ++i)
        out[i] = 0;
    for (int k = 0; k < 64; ++k)
        for (int i = 0; i < kSubbands; ++i)
            out[i] += m[k][i] * y[k];
}

void polyphaseSynthesis(const float in[kSubbands], float v[1024], float out[kSubbands])
{
    // Runs downwards so that each value is read before it is overwritten. The oldest 64 values
    // drop out and v[0..63] becomes free for this step.
    for (int i = 1023; i >= 64; --i)
        v[i] = v[i - 64];
    static const auto matrix = [] {
        std::array<std::array<double, kSubbands>, 64> r{};
        for (int i = 0; i < 64; ++i)
            for (int k = 0; k < kSubbands; ++k)
                r[size_t(i)][size_t(k)] = std::cos((16 + i) * (2 * k + 1) * kPi / 64);
        return r;
    }();
    for (int i = 0; i < 64; ++i) {
        double s = 0;
        for (int k = 0; k < kSubbands; ++k)
            s += matrix[size_t(i)][size_t(k)] * in[k];
        v[i] = float(s);
    }
    float u[512];
    // Takes the first and last 32 values of each 128-value block: i = 1 copies v[128..159] and
    // v[224..255] to u[64..127].
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 32; ++j) {
            u[64 * i + j] = v[128 * i + j];
            u[64 * i + 32 + j] = v[128 * i + 96 + j];
        }
    for (int j = 0; j < kSubbands; ++j) {
        float s = 0;
        for (int i = 0; i < 16; ++i)
            s += u[j + 32 * i] * synthesisWindow(j + 32 * i);
        out[j] = s;
    }
}

double blockWindow(BlockType type, int j)
{
    const double longPart = std::sin(kPi / 36 * (j + 0.5));
    // Start keeps the long rise, holds 1 for six points, falls along a short window's second half
    // (0.991 at j = 24 to 0.131 at j = 29) and ends in six zeros. Stop is its mirror image in
    // time.
    switch (type) {
    case BlockType::Start:
        return j < 18 ? longPart : j < 24 ? 1.0 : j < 30 ? std::sin(kPi / 12 * (j - 18 + 0.5)) : 0.0;
    case BlockType::Stop:
        return j < 6 ? 0.0 : j < 12 ? std::sin(kPi / 12 * (j - 6 + 0.5)) : j < 18 ? 1.0 : longPart;
    default:
        return longPart;
    }
}

const std::array<std::array<float, 36>, 18> &mdctMatrix(BlockType type)
{
    static const auto w = [] {
        std::array<std::array<std::array<float, 36>, 18>, 4> r{};
        for (int t = 0; t < 4; ++t)
            for (int m = 0; m < 18; ++m)
                for (int j = 0; j < 36; ++j) {
                    if (BlockType(t) == BlockType::Short) {
                        const int win = m / 6, line = m % 6, i = j - 6 - 6 * win;
                        if (i >= 0 && i < 12)
                            r[size_t(t)][size_t(m)][size_t(j)] =
                                float(std::sin(kPi / 12 * (i + 0.5)) *
                                      std::cos(kPi / 24 * (2 * i + 1 + 6) * (2 * line + 1)));
                    } else {
                        // No normalising factor is applied. roundingFloor() measures noise through
                        // the same rows, so lines and floor share one scale.
                        r[size_t(t)][size_t(m)][size_t(j)] =
                            float(blockWindow(BlockType(t), j) *
                                  std::cos(kPi / 72 * (2 * j + 1 + 18) * (2 * m + 1)));
                    }
                }
        return r;
    }();
    return w[size_t(type)];
}

namespace {

// The butterflies rotate each pair of lines across a band border; the
// decoder's rotation is the encoder's with the angle reversed.
void butterflies(float lines[kGranule], float direction)
{
    const auto &a = alias();
    for (int sb = 1; sb < kSubbands; ++sb)
        for (int i = 0; i < 8; ++i) {
            float &up = lines[18 * sb - 1 - i];
            float &down = lines[18 * sb + i];
            const float bu = up, bd = down, ca = direction * a.ca[i];
            up = bu * a.cs[i] + bd * ca;
            down = bd * a.cs[i] - bu * ca;
        }
}

} // namespace

void aliasReduce(float lines[kGranule])
{
    butterflies(lines, 1.0f);
}

void aliasRestore(float lines[kGranule])
{
    butterflies(lines, -1.0f);
}

void granuleLines(const float sub[36][kSubbands], float lines[kGranule])
{
    const auto &w = mdctMatrix();
    for (int sb = 0; sb < kSubbands; ++sb)
        for (int m = 0; m < 18; ++m) {
            float s = 0;
            for (int j = 0; j < 36; ++j) {
                // Odd subbands leave the polyphase filter with their spectrum reversed; negating
                // every second time step turns it round. Granules advance by 18 steps, an even
                // number, so the parity of j holds for each of them.
                const float v = (sb & 1) && (j & 1) ? -sub[j][sb] : sub[j][sb];
                s += w[m][j] * v;
            }
            lines[18 * sb + m] = s;
        }
    // Needs the lines of all bands, because each butterfly spans a band border.
    aliasReduce(lines);
}

double roundingFloor()
{
    static const double floor = [] {
        // A fixed-seed run of rounding noise through the analysis.
        constexpr int kSteps = 36 * 40;
        // Static storage keeps this buffer of 46592 floats, and the one for the subbands, off the
        // stack.
        static float x[512 + 32 * kSteps];
        uint32_t state = 12345;
        for (float &v : x) {
            state = state * 1664525u + 1013904223u;
            // The upper 24 bits give a value in [0, 1), shifted to [-0.5, 0.5); the low bits of
            // such a generator repeat too soon to be useful.
            v = float(double(state >> 8) / double(1 << 24) - 0.5);
        }
        static float sub[kSteps][kSubbands];
        for (int t = 0; t < kSteps; ++t)
            polyphaseAnalysis(x + 32 * t, sub[t]);
        double sum = 0;
        long n = 0;
        // Neighbouring granules overlap by half, as in the real analysis: 79 granules give 45504
        // lines to average.
        for (int g = 0; g + 36 <= kSteps; g += 18) {
            float lines[kGranule];
            granuleLines(reinterpret_cast<const float(*)[kSubbands]>(sub[g]), lines);
            for (float l : lines) {
                sum += double(l) * l;
                ++n;
            }
        }
        return std::sqrt(sum / double(n));
    }();
    return floor;
}

} // namespace lossycheck
