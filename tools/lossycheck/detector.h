// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

// Tells 16-bit PCM decoded from MPEG-1 Layer III from genuine PCM. An MP3
// decoder's output, analysed again with the encoder's hybrid filter bank on
// the encoder's granule grid, shows the lines the encoder quantised to zero
// as lines at the level of the output's rounding noise; on any other of the
// 576 alignments, and in PCM that never was MP3, such lines are rare. The
// spectrum's cutoff only ever moves a verdict towards "could not qualify".

#include "codecs.h"
#include "hybrid.h"
#include "wavereader.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace lossycheck {

// Frames one segment spans: three granules analysed at every offset, plus
// the granule before them and the filter's history.
constexpr int kSegmentGranules = 3;
constexpr int kSubSamplesPerPhase = 18 * (kSegmentGranules + 1) + 17;
constexpr int kSegmentFrames = 32 * (kSubSamplesPerPhase - 1) + 31 + 512;
// Candidate segments start about every 8 granules; a prime stride keeps a
// periodic signal from meeting every segment at the same phase.
constexpr int kSegmentStride = 4603;

// Channels of the grid scan: left, right, mid, side (mono uses the first).
constexpr int kScanChannels = 4;
// Block types scanned: long and short.
constexpr int kBlockShapes = 2;
// Scores: one per channel and block type, channel-major.
constexpr int kScores = kScanChannels * kBlockShapes;

// Per grid position (file position modulo 576) and scan channel, how many tested lines lay below the
// threshold, over one or more segments.
struct GridCounts {
    std::array<std::array<uint32_t, kGranule>, kScores> small{};
    std::array<double, kScanChannels> energy{};
    uint64_t linesPerOffset = 0; // tested lines per offset and channel
    int segments = 0;
    void add(const GridCounts &other);
};

// Analyses one segment: frames holds kSegmentFrames interleaved frames of
// the given channel count (1 or 2) from file position start. lastLine is the
// first line not tested; blockShapes adds short blocks.
void scanSegment(const int16_t *frames, int channels, int64_t start, int lastLine, bool blockShapes,
                 GridCounts &counts);

// Whether a segment repeats itself within -30 dB at a lag that is a multiple
// of 32 up to 1152: synthetic tones whose period would pose as a grid.
bool isPeriodic(const int16_t *frames, int channels);

// The rounding test. On the encoder's grid every long-block line a decoder
// wrote is step x n^(4/3) for an integer n, with one step per scale factor
// band, a quarter power of two; re-analysis gives these values back up to
// the output's rounding noise once the filter bank's own reconstruction
// error is cancelled (one synthesis and analysis more). It finds the grid of
// sparse material at high rates, where few lines were quantised to zero.
// A span holds kLatticeFrames frames from the segment's start.
constexpr int kLatticeFrames = kSegmentFrames + 1120;

// Per scan channel and grid position phase + 32 k (k = 0..17): scale factor
// bands whose lines lie on such a lattice.
struct LatticeCounts {
    std::array<std::array<uint32_t, kGranuleSubSamples>, kScanChannels> hits{};
    void add(const LatticeCounts &other);
};

// Tests the grid positions of one phase (0..31) in one span, for steps
// gain x a quarter power of two. With votes, only counts for position
// voteOffset which fraction of a quarter power of two would make the gain.
void scanLattice(const int16_t *frames, int channels, int64_t start, int phase, int sampleRate, double gain,
                 LatticeCounts &counts, int voteOffset = -1, std::vector<float> *votes = nullptr);

struct LatticeResult {
    bool found = false;
    double gain = 1; // a gain after the decoder, up to a quarter power of two
    double z = 0;
    int offset = -1;
    uint32_t hits = 0;
};

// The best channel of one phase's counts against the phase's other positions;
// candidates are the positions the zero-line scan favoured.
LatticeResult scoreLattice(const LatticeCounts &all, const LatticeCounts &firstHalf,
                           const LatticeCounts &secondHalf, int phase, int channels,
                           const std::vector<int> &candidates);

struct ChannelScore {
    bool usable = false;
    double z = 0;
    int offset = -1;
    double share = 0;                           // median share of small lines
    double runnerUpZ = 0;                       // best offset 3 or more from the best
    std::array<int, 4> leaders{-1, -1, -1, -1}; // the best offsets, each 3 or more from those before
};

struct GridResult {
    std::array<ChannelScore, kScores> channel{};
    double z = 0;    // best usable channel
    int offset = -1; // its best offset
    int firstHalfOffset = -1, secondHalfOffset = -1;
    bool halvesAgree = false;
    double runnerUpZ = 0;
    bool unique = false;   // no other offset scores near the best
    bool periodic = false; // most segments repeat themselves at a lag of 32 k
    bool usable = false;   // at least one channel had testable lines
    double minShare = 1;   // least median share of small lines over usable channels
    double levelDb = -120; // median level of the analysed segments, dB full scale
    LatticeResult lattice;
};

GridResult scoreGrid(const GridCounts &all, const GridCounts &firstHalf, const GridCounts &secondHalf,
                     int channels);

struct SpectrumResult {
    double cutoffHz = 0;
    double cliffDb = 0;
    bool encoderLike = false; // a steep cutoff near a known encoder lowpass
    bool fullBand = false;    // content reaches 21 kHz with a natural slope
};

// Averaged power spectrum (2048-point frames) of the mid channel.
class SpectrumAccumulator {
public:
    SpectrumAccumulator();
    void add(const int16_t *frames, int channels);
    SpectrumResult result(int sampleRate) const;
    void merge(const SpectrumAccumulator &other);

private:
    std::vector<double> m_power;
    int m_frames = 0;
};

enum class VerdictKind { Cdda, Mpeg, Unqualified };

struct Verdict {
    VerdictKind kind = VerdictKind::Unqualified;
    int percent = 0;
    double llr = 0;
    int segments = 0;
    GridResult grid;
    SpectrumResult spectrum;
    bool codecsScanned = false;
    CodecFindings codecs; // AAC, Vorbis, Opus and MP2
};

// Turns the measurements into a verdict.
Verdict decide(const GridResult &grid, const SpectrumResult &spectrum, int segments);

// Segments analysed at detect mode 0..40.
int segmentsForMode(int mode);

struct DetectOptions {
    int mode = 8;
    unsigned threads = 0; // 0: the processors this process may use
    std::function<void(int percent)> progress;
};

// Reads and analyses an opened file. Returns false on a read error.
bool detect(WaveReader &reader, const DetectOptions &options, Verdict &verdict);

} // namespace lossycheck
