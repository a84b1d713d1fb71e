// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

// Tells PCM decoded from MPEG-1 Layer III from genuine PCM. An MP3
// decoder's output, analysed again with the encoder's hybrid filter bank on
// the encoder's granule grid, shows the lines the encoder quantised to zero
// as lines at the level of the output's rounding noise; on any other of the
// 576 alignments, and in PCM that never was MP3, such lines are rare. The
// grid is looked for at the file's rate and at the rates an MP3 converted to
// it had (32 and 48 kHz for 44.1 kHz, 44.1 and 48 kHz for 96 kHz), over the
// whole file and over stretches of it. The spectrum's cutoff counts for
// little on its own: masters are band-limited too.
//
// detect() runs in three steps: segments are picked at the file's rate (the
// loudest of each stretch window); every analysed rate scans them and adds
// a CodecFinding; codecDetectors() add theirs; assembleVerdict() decides.

#include "hybrid.h"
#include "source.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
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
// floorScale widens the threshold for audio whose rounding noise is larger
// than one 16-bit rounding (converted from another rate, dithered again).
void scanSegment(const float *frames, int channels, int64_t start, int lastLine, bool blockShapes,
                 GridCounts &counts, double floorScale = 1);

// Whether a segment repeats itself within -30 dB at a lag that is a multiple
// of 32 up to 1152: synthetic tones whose period would pose as a grid.
bool isPeriodic(const float *frames, int channels);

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
// floorScale widens the tolerance as in scanSegment.
void scanLattice(const float *frames, int channels, int64_t start, int phase, int sampleRate, double gain,
                 LatticeCounts &counts, int voteOffset = -1, std::vector<float> *votes = nullptr,
                 double floorScale = 1);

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
    void add(const float *frames, int channels);
    SpectrumResult result(int sampleRate) const;
    void merge(const SpectrumAccumulator &other);

private:
    std::vector<double> m_power;
    int m_frames = 0;
};

enum class VerdictKind { Cdda, Mpeg, Unqualified };

// What a codec's detector saw: a family it matched (or not) over a stretch
// of the file, with the evidence -v prints.
struct CodecFinding {
    std::string family; // "MP3", "MP3 resampled from 32 kHz", "AAC", ...
    bool found = false; // the stretch is lossy
    int percent = 0;    // the probability stated for a found stretch
    double score = 0;   // the detector's score and the least that counts as found
    double threshold = 0;
    double bandEdgeHz = 0;  // the cutoff it saw, 0 when none
    int64_t firstFrame = 0; // the stretch, in frames of the file as read
    int64_t endFrame = 0;
    std::string detail; // further evidence for -v, one line
    // Not found, yet the stretch cannot be cleared of this family either: a
    // CDDA verdict becomes "could not qualify".
    bool doubtful = false;
};

struct Verdict {
    VerdictKind kind = VerdictKind::Unqualified;
    int percent = 0;
    double llr = 0;
    int segments = 0;
    GridResult grid; // the MP3 grid scan of the whole file at the file's rate
    SpectrumResult spectrum;
    std::vector<CodecFinding> findings; // every family tried; the found ones first, the strongest first
};

// Turns the measurements into a verdict.
Verdict decide(const GridResult &grid, const SpectrumResult &spectrum, int segments);

// Segments analysed at detect mode 0..40.
int segmentsForMode(int mode);

// The processors this process may use, at least one.
unsigned usableProcessors();

// Runs job on the given number of threads; a failure (memory, in practice)
// stops every worker through stop() and reaches the caller.
void runPool(unsigned threads, const std::function<void()> &job, const std::function<void()> &stop);

// The stretches a verdict is given for: windows of this many seconds (longer
// in long files, so that a file has at most kMaxWindows of them).
constexpr int kWindowSeconds = 10;
constexpr int kMaxWindows = 48;
// A stretch must span this many windows to make a file lossy on its own.
constexpr int kStretchWindows = 2;

// What the detectors of the file's rate see: the spans the MP3 scan
// analysed, each kLatticeFrames interleaved frames from starts[i], in the
// window windows[i] (window w covers frames [w, w + 1) x windowFrames).
struct AnalysisInput {
    FrameSource &source; // any further frames
    int mode = 8;
    const std::vector<std::vector<float>> &spans;
    const std::vector<int64_t> &starts;
    const std::vector<int> &windows;
    int64_t windowFrames = 0;
    int windowCount = 0;
    unsigned threads = 0; // as DetectOptions::threads
};

// Further codecs join the verdict here. Each entry of codecDetectors()
// (defined in detector.cpp, where a codec adds its detector) runs once per
// file on the spans at the file's own rate; every finding it returns joins
// Verdict::findings. A found one makes the file "MPEG" with its percent (the
// largest wins), and -v names its family, stretch and score; the MP3 grid
// of every analysed rate enters the same list through assembleVerdict().
using CodecDetector = std::vector<CodecFinding> (*)(const AnalysisInput &input);
const std::vector<CodecDetector> &codecDetectors();

// Joins the findings into the verdict: the first found (by percent) makes it
// MPEG; without one, the MP3 scan's own verdict of the whole file stands
// (CDDA or "could not qualify"), except that CDDA needs every other finding
// to be clear, too.
void assembleVerdict(Verdict &verdict, std::vector<CodecFinding> findings);

struct DetectOptions {
    int mode = 8;
    unsigned threads = 0; // 0: the processors this process may use
    std::function<void(int percent)> progress;
};

// Reads and analyses an opened file. Returns false on a read error. At the
// fast modes, a file left unqualified, sparse material that shows no grid
// and a near miss of the rounding test are analysed once more with the
// segments of mode 20.
bool detect(FrameSource &source, const DetectOptions &options, Verdict &verdict);

} // namespace lossycheck
