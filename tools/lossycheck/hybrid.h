// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

// The analysis half of the MPEG-1 Layer III hybrid filter bank (long blocks):
// the 32-band polyphase filter, the 18-line MDCT with the sine window and the
// alias-reduction butterflies. Samples are floats in 16-bit units.

#include <array>
#include <cstddef>

namespace lossycheck {

constexpr int kSubbands = 32;
constexpr int kGranule = 576; // samples and spectral lines per granule
constexpr int kGranuleSubSamples = 18;

// The window C[i] of the standard's analysis filter, i = 0..511.
const std::array<float, 512> &analysisWindow();

// The synthesis window D[i] = 32 C[i] (the standard's Table B.3).
float synthesisWindow(int i);

// One polyphase step: 32 subband samples from the 512 input samples
// x[0..511], oldest first (x[511] is the newest).
void polyphaseAnalysis(const float *x, float out[kSubbands]);

// One polyphase synthesis step as in the standard's decoder: takes 32
// subband samples, keeps the 1024-value shift register in v (zeroed by the
// caller before the first step) and writes 32 output samples.
void polyphaseSynthesis(const float in[kSubbands], float v[1024], float out[kSubbands]);

// The block types of Layer III.
enum class BlockType { Long = 0, Start = 1, Short = 2, Stop = 3 };

// The window of a 36-point block type (Long, Start or Stop), j = 0..35.
double blockWindow(BlockType type, int j);
inline double longWindow(int j)
{
    return blockWindow(BlockType::Long, j);
}

// The MDCT rows with the block type's window folded in: W[m][j], m = 0..17,
// j = 0..35. Short blocks: three 12-point MDCTs over j = 6..17, 12..23 and
// 18..29, rows 6w + m for window w and line m = 0..5.
const std::array<std::array<float, 36>, 18> &mdctMatrix(BlockType type = BlockType::Long);

// Alias-reduction butterflies of the encoder on 576 lines (18 per subband).
void aliasReduce(float lines[kGranule]);
// The decoder's inverse of aliasReduce.
void aliasRestore(float lines[kGranule]);

// Reference analysis of one granule: sub holds 36 subband samples per band,
// sub[t][sb], t = 0..35 (the previous granule's 18, then this one's). The
// odd-band inversion is applied here. Writes the 576 lines, band-major.
void granuleLines(const float sub[36][kSubbands], float lines[kGranule]);

// Standard deviation of a line when the input is only the rounding error of
// 16-bit output (uniform in +-0.5).
double roundingFloor();

} // namespace lossycheck
