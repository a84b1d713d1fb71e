// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

// Finds the frame grid of the other MPEG and the Xiph transform codecs in
// decoded PCM. A decoder writes each frame as a sum of its transform's basis
// functions, so the transform re-run on the decoder's own frame boundaries
// gives back the lines the encoder set to zero as lines at the level of the
// output's rounding noise; one sample off, neighbouring frames leak into
// them. A band-limited master lacks content at every alignment alike, so a
// band edge alone never makes a grid.
//   AAC: 2,048-point MDCT, 1,024-sample hop (sine or KBD window); also the
//     lines of one scale factor band at equal magnitudes (one quantiser
//     step), and frames of eight short blocks.
//   Vorbis: 2,048/256 blocks; long blocks keep one position modulo 128
//     through the file, their position modulo 1,024 moves at short blocks.
//   Opus (CELT): 20 ms frames at 48 kHz, 2.5 ms overlap and pre-emphasis;
//     44.1 kHz input is converted back to 48 kHz first; 14-18 kHz is also
//     counted alone, as a decoder's dither may fill the band above.
//   MP2: the 32-band polyphase filter; subbands left without bits or with
//     few levels are zero on the filter's phase (file position modulo 32).

#include "detector.h"
#include "source.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace lossycheck {

enum class CodecFamily { Aac, Vorbis, Opus, Mp2 };
constexpr int kCodecFamilies = 4;

// The name -v prints.
const char *codecFamilyName(CodecFamily family);

// An orthonormal MDCT of 2n windowed samples to n lines (n divisible by 4).
class Mdct {
public:
    explicit Mdct(int n);
    int size() const { return m_n; }
    // in: 2n samples, window: 2n values; out: n lines. One object per thread.
    void forward(const float *in, const float *window, float *out);

private:
    int m_n;
    std::vector<float> m_pre, m_post; // interleaved cos, -sin
    std::shared_ptr<void> m_plan;     // kiss_fft of n/2 points
    std::vector<float> m_scratch;
};

// A grid position this far above the rest over all segments, standing out
// (kCodecSegmentZ) in two segments or more on their own.
constexpr double kCodecFoundZ = 8;
constexpr double kCodecSegmentZ = 3;
// Short blocks are judged more strictly: material that repeats itself
// sample for sample (a synthetic square wave) can pose as their grid at z 9
// or so, while a transcode coded in short blocks scores far above.
constexpr double kShortBlocksFoundZ = 15;

struct FamilyScore {
    bool usable = false; // enough segments with testable lines
    bool found = false;
    double z = 0;                            // the best position's count against the others
    int offset = -1;                         // file position modulo the family's grid
    int showing = 0;                         // segments in which the position stands out
    int firstShowing = -1, lastShowing = -1; // the first and last of them
    int judged = 0;                          // segments judged
    double share = 0;                        // median share of small lines
    const char *by = "";                     // the count that found it, when not small lines
    double least = kCodecFoundZ;             // the z that counts as found
};

struct CodecFindings {
    std::array<FamilyScore, kCodecFamilies> family{};
    int segments = 0;
    std::vector<int64_t> starts; // of the segments, in frames
    bool found() const;
    CodecFamily best() const; // the family found with the highest z
};

struct CodecOptions {
    int mode = 8;
    unsigned threads = 0; // 0: the processors this process may use
};

// Segments analysed at detect mode 0..40.
int codecSegmentsForMode(int mode);

// Reads segments of an opened file at 44.1 or 48 kHz and scores each
// family's grid. Returns false on a read error.
bool findCodecs(FrameSource &source, const CodecOptions &options, CodecFindings &findings);

// The detector codecDetectors() runs: one finding per family, its stretch
// from the first to the last segment that shows the grid.
std::vector<CodecFinding> codecFindings(const AnalysisInput &input);

} // namespace lossycheck
