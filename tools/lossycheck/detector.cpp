// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "detector.h"

#include "codecs.h"

#include "resample.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <numeric>
#include <sched.h>
#include <thread>

#include <kiss_fftr.h>

namespace lossycheck {

unsigned usableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return unsigned(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

// Runs job on the given number of threads; a failure (memory, in practice)
// stops every worker through stop() and reaches the caller.
void runPool(unsigned threads, const std::function<void()> &job, const std::function<void()> &stop)
{
    std::vector<std::thread> pool;
    std::exception_ptr failure;
    std::mutex failureMutex;
    const auto guarded = [&] {
        try {
            job();
        } catch (...) {
            std::lock_guard lock(failureMutex);
            failure = std::current_exception();
            stop();
        }
    };
    for (unsigned t = 1; t < threads; ++t)
        pool.emplace_back(guarded);
    guarded();
    for (auto &t : pool)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
}

namespace {

constexpr int kFirstLine = 4;
constexpr double kSmallFactor = 2.0;   // lines below this many rounding floors count as zero
constexpr double kChannelFloor = 1e-4; // channels 40 dB under the loudest are not scanned
constexpr double kMaxTestableShare = 0.9;
constexpr int kFftSize = 2048;

double median(std::vector<double> v)
{
    const size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + long(mid), v.end());
    double m = v[mid];
    if (v.size() % 2 == 0)
        m = (m + *std::max_element(v.begin(), v.begin() + long(mid))) / 2;
    return m;
}

int bestOffset(const std::array<uint32_t, kGranule> &counts)
{
    return int(std::max_element(counts.begin(), counts.end()) - counts.begin());
}

// Long-block scale factor bands of MPEG-1 (first line of each, then the end).
const std::vector<int> *bandBorders(int rate)
{
    static const std::vector<int> k44 = {0,  4,  8,   12,  16,  20,  24,  30,  36,  44,  52, 62,
                                         74, 90, 110, 134, 162, 196, 238, 288, 342, 418, 576};
    static const std::vector<int> k48 = {0,  4,  8,   12,  16,  20,  24,  30,  36,  42,  50, 60,
                                         72, 88, 106, 128, 156, 190, 230, 276, 330, 384, 576};
    static const std::vector<int> k32 = {0,  4,   8,   12,  16,  20,  24,  30,  36,  44,  54, 66,
                                         82, 102, 126, 156, 194, 240, 296, 364, 448, 550, 576};
    switch (rate) {
    case 44100:
        return &k44;
    case 48000:
        return &k48;
    case 32000:
        return &k32;
    default:
        return nullptr;
    }
}

constexpr int kMaxQuantised = 8206;        // largest value Layer III codes
constexpr double kLatticeGain = 18;        // our unscaled MDCT's lines per decoder value (16-bit units)
constexpr double kInformative = 6;         // lines below this many rounding floors are not tested
constexpr double kTolerance = 3.5;         // rounding floors a line may lie off the lattice
constexpr double kDecoderError = 3e-6;     // decoders' synthesis error, relative to the band's peak
constexpr double kBandChance = 1e-2;       // chance of a fit by accident that counts as a hit
constexpr int kVoteBins = 1024;            // first estimate of a gain after decoding
constexpr double kVoteWidth = 1.0 / 32768; // the votes' final window
constexpr double kLatticeFrom = 2.5;       // least zero-line z that is worth the rounding test
constexpr size_t kGainCandidates = 16;     // grid positions whose loud bands vote for a gain
constexpr size_t kGainTests = 3;           // of those, the ones tested with their voted gain

const std::vector<double> &powerFourThirds()
{
    static const std::vector<double> table = [] {
        std::vector<double> t(kMaxQuantised + 2);
        for (size_t n = 0; n < t.size(); ++n)
            t[n] = std::pow(double(n), 4.0 / 3.0);
        return t;
    }();
    return table;
}

// The magnitudes of a band's lines above kInformative rounding floors, the
// largest first; returns how many.
int testedLines(const float *lines, int count, double floor, float *magnitude)
{
    int n = 0, largest = 0;
    for (int i = 0; i < count; ++i) {
        const float m = std::fabs(lines[i]);
        if (m < kInformative * floor)
            continue;
        if (n == 0 || m > magnitude[largest])
            largest = n;
        magnitude[n++] = m;
    }
    if (n > 0)
        std::swap(magnitude[0], magnitude[largest]);
    return n;
}

// Whether one band's lines fit step x n^(4/3) for a quarter-power-of-two step
// too well to be chance.
bool bandOnLattice(const float *lines, int count, double floor, double gain)
{
    float magnitude[kGranule];
    double root[kGranule];
    const int n = testedLines(lines, count, floor, magnitude);
    if (n < 2)
        return false;
    for (int i = 0; i < n; ++i)
        root[i] = std::sqrt(magnitude[i] * std::sqrt(double(magnitude[i])));
    const double peak = magnitude[0];
    const double tolerance = kTolerance * std::hypot(floor, kDecoderError * peak);
    const auto &p43 = powerFourThirds();
    const double base = kLatticeGain * gain;
    // Below this step the lattice points next to the peak lie closer
    // together than the tolerance: such steps test nothing.
    const double finest = std::pow(1.5 * tolerance / std::sqrt(std::sqrt(peak)), 4.0 / 3.0);
    const int kLow = int(std::ceil(4 * std::log2(std::max(peak / p43[kMaxQuantised], finest) / base)));
    const int kHigh = int(std::floor(4 * std::log2(peak * 2.5 / base)));
    const double gainScale = std::pow(gain, -0.75);

    // Steps kLatticeGain x 2^(k/4), k = kStepLow.., and their -3/4 powers.
    constexpr int kStepLow = -96, kStepCount = 256;
    static const auto steps = [] {
        std::array<std::array<double, 2>, kStepCount> t{};
        for (int i = 0; i < kStepCount; ++i) {
            t[size_t(i)][0] = kLatticeGain * std::exp2((i + kStepLow) / 4.0);
            t[size_t(i)][1] = std::pow(t[size_t(i)][0], -0.75);
        }
        return t;
    }();
    for (int k = std::max(kLow, kStepLow); k <= std::min(kHigh, kStepLow + kStepCount - 1); ++k) {
        const double step = gain * steps[size_t(k - kStepLow)][0];
        const double scale = gainScale * steps[size_t(k - kStepLow)][1];
        double chance = 1;
        bool fits = true;
        for (int i = 0; i < n && fits; ++i) {
            const long q = long(root[i] * scale + 0.5);
            if (q < 1 || q > kMaxQuantised) {
                fits = false;
                break;
            }
            const double d = magnitude[i] - step * p43[size_t(q)];
            if (std::fabs(d) > tolerance) {
                fits = false;
                break;
            }
            const double spacing = step * (p43[size_t(q)] - p43[size_t(q - 1)]);
            chance *= std::min(1.0, 2 * tolerance / spacing);
        }
        if (fits && chance < kBandChance)
            return true;
    }
    return false;
}

// A band with a loud peak line votes for the fraction of a quarter power of
// two its step would have if every line lay on a lattice: a gain applied
// after decoding moves all steps by the same fraction.
void voteGain(const float *lines, int count, double floor, std::vector<float> &votes)
{
    float magnitude[kGranule];
    int n = testedLines(lines, count, floor, magnitude);
    if (n < 3)
        return;
    const double peak = magnitude[0];
    const double tolerance = kTolerance * std::hypot(floor, kDecoderError * peak);
    // The peak must fix the fraction closely.
    if (4 * tolerance / (peak * std::log(2.0)) > 1.0 / kVoteBins)
        return;
    // The loudest lines first: they reject a wrong step soonest.
    std::sort(magnitude + 1, magnitude + n, std::greater<float>());
    n = std::min(n, 8);
    double ratio[8];
    for (int i = 1; i < n; ++i)
        ratio[i] = std::pow(magnitude[i] / peak, 0.75);
    const auto &p43 = powerFourThirds();
    for (int q0 = 1; q0 <= kMaxQuantised; ++q0) {
        const double step = peak / p43[size_t(q0)];
        bool fits = true;
        for (int i = 1; i < n && fits; ++i) {
            const long q = long(ratio[i] * q0 + 0.5);
            fits =
                q >= 1 && q <= kMaxQuantised && std::fabs(magnitude[i] - step * p43[size_t(q)]) <= tolerance;
        }
        if (!fits)
            continue;
        const double fraction = 4 * std::log2(step / kLatticeGain);
        votes.push_back(float(fraction - std::floor(fraction)));
    }
}

// The fraction most votes agree on to 1/32768, if six or more do: first the
// busiest 3/1024 of the circle, then the densest 1/32768 within it.
bool agreedFraction(const std::vector<float> &votes, double &fraction, size_t &agreeing)
{
    std::vector<uint32_t> total(kVoteBins);
    for (const float f : votes)
        ++total[std::min(size_t(kVoteBins - 1), size_t(f * kVoteBins))];
    int peak = 0;
    uint32_t peakVotes = 0;
    for (int b = 0; b < kVoteBins; ++b) {
        const uint32_t near = total[size_t((b + kVoteBins - 1) % kVoteBins)] + total[size_t(b)] +
                              total[size_t((b + 1) % kVoteBins)];
        if (near > peakVotes) {
            peakVotes = near;
            peak = b;
        }
    }
    std::vector<double> close;
    const double centre = (peak + 0.5) / kVoteBins;
    for (const float f : votes) {
        double d = f - centre;
        d -= std::round(d); // the fraction wraps around at 1
        if (std::fabs(d) <= 2.0 / kVoteBins)
            close.push_back(centre + d);
    }
    std::sort(close.begin(), close.end());
    size_t bestFirst = 0, bestCount = 0;
    for (size_t a = 0, b = 0; a < close.size(); ++a) {
        while (b < close.size() && close[b] - close[a] <= kVoteWidth)
            ++b;
        if (b - a > bestCount) {
            bestCount = b - a;
            bestFirst = a;
        }
    }
    agreeing = bestCount;
    if (bestCount < 6)
        return false;
    fraction = close[bestFirst + bestCount / 2];
    return true;
}

} // namespace

void LatticeCounts::add(const LatticeCounts &other)
{
    for (int c = 0; c < kScanChannels; ++c)
        for (int k = 0; k < kGranuleSubSamples; ++k)
            hits[size_t(c)][size_t(k)] += other.hits[size_t(c)][size_t(k)];
}

void scanLattice(const float *frames, int channels, int64_t start, int phase, int sampleRate, double gain,
                 LatticeCounts &counts, int voteOffset, std::vector<float> *votes, double floorScale)
{
    const std::vector<int> *borders = bandBorders(sampleRate);
    if (!borders)
        return;
    const int off = int(((phase - start) % 32 + 32) % 32);
    const int steps = (kLatticeFrames - off - 512) / 32 + 1;
    // Synthesis starts from silence, so its first 16 steps are incomplete;
    // analysing its output again needs 17 steps ahead.
    constexpr int kFirst = 16;
    const int valid = steps - 17 - 35 - kFirst + 1;
    if (valid < kGranuleSubSamples)
        return;
    const int granules = valid / kGranuleSubSamples * kGranuleSubSamples;
    using Row = std::array<float, kSubbands>;
    std::vector<Row> corrected[2];
    std::vector<Row> sub(static_cast<size_t>(steps));
    std::vector<float> x(kLatticeFrames), y(size_t(32 * steps)), v(1024);
    for (int c = 0; c < channels; ++c) {
        for (int i = 0; i < kLatticeFrames; ++i)
            x[size_t(i)] = frames[size_t(i) * size_t(channels) + size_t(c)];
        for (int t = 0; t < steps; ++t)
            polyphaseAnalysis(&x[size_t(off + 32 * t)], sub[size_t(t)].data());
        std::fill(v.begin(), v.end(), 0.0f);
        for (int t = 0; t < steps; ++t)
            polyphaseSynthesis(sub[size_t(t)].data(), v.data(), &y[size_t(32 * t)]);
        // The bank gives back its input delayed by one sample and with a
        // small error of its own; subtracting that error once more leaves
        // the subband samples the decoder synthesised.
        corrected[c].assign(size_t(steps), Row{});
        Row again;
        for (int t = kFirst; t <= steps - 17; ++t) {
            polyphaseAnalysis(&y[size_t(32 * t + 1)], again.data());
            for (int b = 0; b < kSubbands; ++b)
                corrected[c][size_t(t)][size_t(b)] = 2 * sub[size_t(t)][size_t(b)] - again[size_t(b)];
        }
    }
    const double floor = floorScale * roundingFloor();
    constexpr float kHalfRoot = 0.70710678f;
    float lines[2][kGranule], scan[kGranule];
    float block[36][kSubbands];
    for (int t = kFirst; t < kFirst + granules; ++t) {
        const int64_t position = start + off + 32 * int64_t(t);
        const size_t k = size_t((position % kGranule) / 32);
        if (votes && int(position % kGranule) != voteOffset)
            continue;
        for (int c = 0; c < channels; ++c) {
            for (int j = 0; j < 36; ++j)
                std::copy(corrected[c][size_t(t + j)].begin(), corrected[c][size_t(t + j)].end(), block[j]);
            granuleLines(block, lines[c]);
        }
        const int scanned = channels == 1 ? 1 : kScanChannels;
        for (int sc = 0; sc < scanned; ++sc) {
            for (int l = 0; l < kGranule; ++l)
                scan[l] = sc == 0   ? lines[0][l]
                          : sc == 1 ? lines[1][l]
                          : sc == 2 ? (lines[0][l] + lines[1][l]) * kHalfRoot
                                    : (lines[0][l] - lines[1][l]) * kHalfRoot;
            if (votes) {
                // The loudest few bands carry the vote; it is costly per band.
                std::array<std::pair<float, size_t>, 22> loud{};
                const size_t bands = std::min(loud.size(), borders->size() - 1);
                for (size_t b = 0; b < bands; ++b) {
                    float m = 0;
                    for (int l = (*borders)[b]; l < (*borders)[b + 1]; ++l)
                        m = std::max(m, std::fabs(scan[l]));
                    loud[b] = {m, b};
                }
                std::partial_sort(loud.begin(), loud.begin() + 4, loud.begin() + long(bands),
                                  std::greater<>());
                for (size_t i = 0; i < 4; ++i) {
                    const size_t b = loud[i].second;
                    voteGain(&scan[(*borders)[b]], (*borders)[b + 1] - (*borders)[b], floor, *votes);
                }
                continue;
            }
            for (size_t b = 0; b + 1 < borders->size(); ++b)
                if (bandOnLattice(&scan[(*borders)[b]], (*borders)[b + 1] - (*borders)[b], floor, gain))
                    ++counts.hits[size_t(sc)][k];
        }
    }
}

LatticeResult scoreLattice(const LatticeCounts &all, const LatticeCounts &firstHalf,
                           const LatticeCounts &secondHalf, int phase, int channels,
                           const std::vector<int> &candidates)
{
    LatticeResult best;
    const int scanned = channels == 1 ? 1 : kScanChannels;
    const auto top = [](const std::array<uint32_t, kGranuleSubSamples> &h) {
        return int(std::max_element(h.begin(), h.end()) - h.begin());
    };
    for (int c = 0; c < scanned; ++c) {
        const auto &h = all.hits[size_t(c)];
        const int k = top(h);
        // Against the other positions of the phase: their mean, and their
        // spread where it exceeds a count's own (bands of L, R, M and S
        // hit together).
        double rest = 0, spread = 0;
        for (int o = 0; o < kGranuleSubSamples; ++o)
            if (o != k)
                rest += h[size_t(o)];
        rest /= kGranuleSubSamples - 1;
        for (int o = 0; o < kGranuleSubSamples; ++o)
            if (o != k)
                spread += (h[size_t(o)] - rest) * (h[size_t(o)] - rest);
        spread = std::sqrt(spread / (kGranuleSubSamples - 2));
        const double z = (h[size_t(k)] - rest) / std::max(spread, std::sqrt(rest + 1));
        const int offset = phase + 32 * k;
        // Short blocks only know the grid modulo 192.
        const bool expected = std::any_of(candidates.begin(), candidates.end(),
                                          [offset](int o) { return (o - offset) % 192 == 0; });
        const auto halfHolds = [&](const LatticeCounts &half) {
            const auto &g = half.hits[size_t(c)];
            return g[size_t(k)] >= 2 && top(g) == k;
        };
        const bool found =
            h[size_t(k)] >= 8 && z >= (expected ? 6.0 : 9.0) && halfHolds(firstHalf) && halfHolds(secondHalf);
        if (z > best.z || (found && !best.found)) {
            if (best.found && !found)
                continue;
            best = LatticeResult{};
            best.found = found;
            best.z = z;
            best.offset = offset;
            best.hits = h[size_t(k)];
        }
    }
    return best;
}

bool isPeriodic(const float *frames, int channels)
{
    // Lags that share a factor of 64 with the granule would make the
    // signal's own period look like a grid.
    for (int lag = 32; lag <= 1152; lag += 32) {
        double energy = 0, difference = 0;
        for (int i = 0; i + lag < kSegmentFrames; ++i)
            for (int c = 0; c < channels; ++c) {
                const double a = frames[size_t(i * channels + c)];
                const double b = frames[size_t((i + lag) * channels + c)];
                energy += a * a;
                difference += (a - b) * (a - b);
            }
        if (energy > 0 && difference < 1e-3 * energy)
            return true;
    }
    return false;
}

void GridCounts::add(const GridCounts &other)
{
    for (int c = 0; c < kScores; ++c)
        for (int o = 0; o < kGranule; ++o)
            small[size_t(c)][size_t(o)] += other.small[size_t(c)][size_t(o)];
    for (int c = 0; c < kScanChannels; ++c)
        energy[size_t(c)] += other.energy[size_t(c)];
    linesPerOffset += other.linesPerOffset;
    segments += other.segments;
}

void scanSegment(const float *frames, int channels, int64_t start, int lastLine, bool blockShapes,
                 GridCounts &counts, double floorScale)
{
    const int shift = int(start % kGranule);
    constexpr int T = kSubSamplesPerPhase;
    const size_t phaseStride = size_t(T) * kSubbands;
    std::vector<float> sub(size_t(channels) * kSubbands * phaseStride);
    std::vector<float> x(kSegmentFrames);
    for (int c = 0; c < channels; ++c) {
        for (int i = 0; i < kSegmentFrames; ++i)
            x[size_t(i)] = frames[size_t(i) * size_t(channels) + size_t(c)];
        for (int r = 0; r < kSubbands; ++r)
            for (int t = 0; t < T; ++t) {
                float *out = &sub[size_t(c * kSubbands + r) * phaseStride + size_t(t) * kSubbands];
                polyphaseAnalysis(&x[size_t(r + 32 * t)], out);
                // Odd bands are inverted at odd samples; the parity within a
                // granule follows from the granule's start below.
                if (t & 1)
                    for (int sb = 1; sb < kSubbands; sb += 2)
                        out[sb] = -out[sb];
            }
    }

    const float threshold = float(kSmallFactor * floorScale * roundingFloor());
    // With block shapes, long and short blocks keep counts of their own: a
    // grid of mostly short blocks shows in the short counts.
    // Start and stop blocks only border short ones, so long and short carry
    // the grid.
    static const BlockType kTypes[kBlockShapes] = {BlockType::Long, BlockType::Short};
    const int types = blockShapes ? kBlockShapes : 1;
    constexpr float kHalfRoot = 0.70710678f;
    alignas(32) float acc[18][kSubbands];
    float lines[2][kGranule];
    for (int r = 0; r < kSubbands; ++r)
        for (int k = 0; k < kGranuleSubSamples; ++k) {
            const int offset = r + 32 * k;
            uint32_t smallCount[kScores] = {};
            for (int g = 0; g < kSegmentGranules; ++g) {
                const int t0 = k + 18 * g;
                for (int type = 0; type < types; ++type) {
                    const auto &w = mdctMatrix(kTypes[type]);
                    const bool isShort = kTypes[type] == BlockType::Short;
                    for (int c = 0; c < channels; ++c) {
                        const float *base =
                            &sub[size_t(c * kSubbands + r) * phaseStride + size_t(t0) * kSubbands];
                        for (auto &row : acc)
                            std::fill(std::begin(row), std::end(row), 0.0f);
                        for (int j = isShort ? 6 : 0; j < (isShort ? 30 : 36); ++j) {
                            const float *in = base + j * kSubbands;
                            for (int m = 0; m < 18; ++m) {
                                const float wm = w[size_t(m)][size_t(j)];
                                if (wm == 0.0f)
                                    continue;
                                float *a = acc[m];
                                for (int sb = 0; sb < kSubbands; ++sb)
                                    a[sb] += wm * in[sb];
                            }
                        }
                        for (int sb = 0; sb < kSubbands; ++sb) {
                            const float sign = (k & 1) && (sb & 1) ? -1.0f : 1.0f;
                            for (int m = 0; m < 18; ++m)
                                lines[c][18 * sb + m] = sign * acc[m][sb];
                        }
                        if (!isShort)
                            aliasReduce(lines[c]);
                    }
                    uint32_t count[kScanChannels] = {};
                    if (channels == 1) {
                        for (int l = kFirstLine; l < lastLine; ++l)
                            count[0] += std::fabs(lines[0][l]) < threshold;
                    } else {
                        for (int l = kFirstLine; l < lastLine; ++l) {
                            const float a = lines[0][l], b = lines[1][l];
                            count[0] += std::fabs(a) < threshold;
                            count[1] += std::fabs(b) < threshold;
                            count[2] += std::fabs((a + b) * kHalfRoot) < threshold;
                            count[3] += std::fabs((a - b) * kHalfRoot) < threshold;
                        }
                    }
                    for (int c = 0; c < kScanChannels; ++c)
                        smallCount[c * kBlockShapes + type] += count[c];
                    if (offset == 0 && type == 0)
                        for (int l = 0; l < kGranule; ++l) {
                            const double a = lines[0][l], b = channels == 2 ? lines[1][l] : 0.0;
                            counts.energy[0] += a * a;
                            counts.energy[1] += b * b;
                            counts.energy[2] += (a + b) * (a + b) / 2;
                            counts.energy[3] += (a - b) * (a - b) / 2;
                        }
                }
            }
            const size_t bin = size_t((offset + shift) % kGranule);
            for (int c = 0; c < kScores; ++c)
                counts.small[size_t(c)][bin] += smallCount[c];
        }
    counts.linesPerOffset += uint64_t(kSegmentGranules) * uint64_t(lastLine - kFirstLine);
    ++counts.segments;
}

GridResult scoreGrid(const GridCounts &all, const GridCounts &firstHalf, const GridCounts &secondHalf,
                     int channels)
{
    GridResult result;
    const int scanned = channels == 1 ? 1 : kScanChannels;
    const double loudest = *std::max_element(all.energy.begin(), all.energy.begin() + scanned);
    const double n = double(all.linesPerOffset);
    int bestChannel = -1;
    for (int c = 0; c < scanned * kBlockShapes; ++c) {
        ChannelScore &score = result.channel[size_t(c)];
        const double energy = all.energy[size_t(c / kBlockShapes)];
        if (n <= 0 || energy <= 0 || energy < loudest * kChannelFloor ||
            *std::max_element(all.small[size_t(c)].begin(), all.small[size_t(c)].end()) == 0)
            continue;
        std::vector<double> v(all.small[size_t(c)].begin(), all.small[size_t(c)].end());
        const double med = median(v);
        score.share = med / n;
        if (score.share > kMaxTestableShare)
            continue;
        for (double &d : v)
            d = std::fabs(d - med);
        const double mad = 1.4826 * median(v);
        // Counts of rare events have next to no spread; their binomial
        // spread is the least a genuine file shows.
        const double floor = std::max(1.0, std::sqrt(n * score.share * (1 - score.share)));
        score.offset = bestOffset(all.small[size_t(c)]);
        const double scale = std::max(mad, floor);
        score.z = (all.small[size_t(c)][size_t(score.offset)] - med) / scale;
        // A periodic signal scores alike at offsets a period apart; an
        // encoder's grid has one offset only.
        uint32_t runnerUp = 0;
        for (int o = 0; o < kGranule; ++o) {
            // Short blocks repeat every 192 samples, so their grid shows
            // weaker copies of itself there.
            const int d = std::abs(o - score.offset) % 192;
            if (std::min(d, 192 - d) >= 3)
                runnerUp = std::max(runnerUp, all.small[size_t(c)][size_t(o)]);
        }
        score.runnerUpZ = (runnerUp - med) / scale;
        for (size_t r = 0; r < score.leaders.size(); ++r) {
            int best = -1;
            for (int o = 0; o < kGranule; ++o) {
                const bool near =
                    std::any_of(score.leaders.begin(), score.leaders.begin() + long(r), [o](int l) {
                        const int d = std::abs(o - l);
                        return std::min(d, kGranule - d) < 3;
                    });
                if (!near &&
                    (best < 0 || all.small[size_t(c)][size_t(o)] > all.small[size_t(c)][size_t(best)]))
                    best = o;
            }
            score.leaders[r] = best;
        }
        score.usable = true;
        result.minShare = result.usable ? std::min(result.minShare, score.share) : score.share;
        result.usable = true;
        if (bestChannel < 0 || score.z > result.z) {
            bestChannel = c;
            result.z = score.z;
            result.offset = score.offset;
            result.runnerUpZ = score.runnerUpZ;
        }
    }
    if (bestChannel >= 0) {
        result.firstHalfOffset = bestOffset(firstHalf.small[size_t(bestChannel)]);
        result.secondHalfOffset = bestOffset(secondHalf.small[size_t(bestChannel)]);
        // Short blocks repeat every 192 samples, so their grid is only known
        // modulo that.
        const int period = bestChannel % kBlockShapes == 1 ? 192 : kGranule;
        result.halvesAgree = (result.firstHalfOffset - result.offset) % period == 0 &&
                             (result.secondHalfOffset - result.offset) % period == 0;
        result.unique = result.runnerUpZ < std::max(5.5, 0.6 * result.z);
    }
    return result;
}

SpectrumAccumulator::SpectrumAccumulator() : m_power(kFftSize / 2 + 1, 0.0) {}

void SpectrumAccumulator::add(const float *frames, int channels)
{
    kiss_fftr_cfg cfg = kiss_fftr_alloc(kFftSize, 0, nullptr, nullptr);
    if (!cfg)
        throw std::bad_alloc();
    std::vector<float> in(kFftSize);
    std::vector<kiss_fft_cpx> out(kFftSize / 2 + 1);
    for (int start = 0; start + kFftSize <= kSegmentFrames; start += kFftSize / 2) {
        for (int i = 0; i < kFftSize; ++i) {
            const size_t f = size_t(start + i) * size_t(channels);
            const float v = channels == 2 ? (frames[f] + frames[f + 1]) * 0.5f : frames[f];
            const double hann = 0.5 - 0.5 * std::cos(2 * M_PI * (i + 0.5) / kFftSize);
            in[size_t(i)] = float(v * hann);
        }
        kiss_fftr(cfg, in.data(), out.data());
        for (size_t b = 0; b < out.size(); ++b)
            m_power[b] += double(out[b].r) * out[b].r + double(out[b].i) * out[b].i;
        ++m_frames;
    }
    kiss_fftr_free(cfg);
}

void SpectrumAccumulator::merge(const SpectrumAccumulator &other)
{
    for (size_t b = 0; b < m_power.size(); ++b)
        m_power[b] += other.m_power[b];
    m_frames += other.m_frames;
}

SpectrumResult SpectrumAccumulator::result(int sampleRate) const
{
    SpectrumResult r;
    if (m_frames == 0)
        return r;
    const int bins = int(m_power.size());
    const double binHz = double(sampleRate) / kFftSize;
    std::vector<double> level(static_cast<size_t>(bins));
    for (int b = 0; b < bins; ++b) {
        double s = 0;
        int n = 0;
        for (int d = -4; d <= 4; ++d)
            if (b + d >= 0 && b + d < bins) {
                s += m_power[size_t(b + d)];
                ++n;
            }
        level[size_t(b)] = 10 * std::log10(s / n / m_frames + 1e-3);
    }
    double ref = 0;
    int refBins = 0;
    for (int b = int(2000 / binHz); b <= int(8000 / binHz) && b < bins; ++b) {
        ref += level[size_t(b)];
        ++refBins;
    }
    ref /= std::max(1, refBins);
    int cutoff = 0;
    for (int b = bins - 1; b > 0; --b)
        if (level[size_t(b)] > ref - 45) {
            cutoff = b;
            break;
        }
    r.cutoffHz = cutoff * binHz;
    const int d = int(700 / binHz);
    const double nyquist = sampleRate / 2.0;
    if (r.cutoffHz + 700 < nyquist && cutoff > d)
        r.cliffDb = level[size_t(cutoff - d)] - level[size_t(cutoff + d)];
    // LAME's lowpass ranges over its bit rates and quality settings.
    static const double kLowpass[][2] = {{15100, 15500}, {16500, 17100}, {17200, 17800},
                                         {18700, 19200}, {19400, 19900}, {20100, 20600}};
    for (const auto &range : kLowpass)
        if (r.cutoffHz > range[0] - 300 && r.cutoffHz < range[1] + 300 && r.cliffDb >= 40)
            r.encoderLike = true;
    r.fullBand = r.cutoffHz >= std::min(21000.0, nyquist - 1000) && r.cliffDb < 20;
    return r;
}

Verdict decide(const GridResult &grid, const SpectrumResult &spectrum, int segments)
{
    Verdict v;
    v.grid = grid;
    v.spectrum = spectrum;
    v.segments = segments;
    if (!grid.usable || segments < 2 || grid.periodic)
        return v;
    // Where most lines sit at the rounding floor at every offset (quiet or
    // sparse material), a missing grid proves little.
    // Sparse material (a sweep, a lone tone) still leaves a third of its
    // lines to test, and an encoder would quantise most of those to zero.
    const double power = std::min(std::clamp((0.8 - grid.minShare) / 0.4, 0.0, 1.0),
                                  std::clamp((grid.levelDb + 60) / 20, 0.0, 1.0));
    // A grid both halves of the file agree on is rare by chance (1 in 576),
    // so it counts from z = 3.5 and fully from z = 8; an MPEG verdict still
    // needs z >= 6.
    const bool gridFound = grid.halvesAgree && grid.unique;
    double g;
    if (gridFound)
        g = grid.z <= 3.5 ? -3.0 * power
                          : std::min(6.0, -3.0 * power + (6.0 + 3.0 * power) * (grid.z - 3.5) / 4.5);
    else if (grid.z <= 3)
        g = -3.5 * power; // no position stands out at all
    else
        g = grid.z <= 5 ? -3.0 * power : std::min(0.0, -3.0 * power + (6.0 + 3.0 * power) * (grid.z - 5) / 7);
    // Lines on the quantiser's lattice at the grid are rarer still by chance.
    if (grid.lattice.found)
        g = 6.0;
    // A lowpass where encoders put theirs counts for little on its own:
    // masters are band-limited too, and a clear absence of the grid outweighs it.
    const double s = spectrum.encoderLike ? 1.5 : spectrum.fullBand ? -1.0 : 0.0;
    v.llr = g + s;
    const double p = 1 / (1 + std::exp(-v.llr));
    if (p >= 0.8 && ((gridFound && grid.z >= 6) || grid.lattice.found)) {
        v.kind = VerdictKind::Mpeg;
        v.percent = int(std::lround(100 * p));
    } else if (p <= 0.2) {
        v.kind = VerdictKind::Cdda;
        v.percent = int(std::lround(100 * (1 - p)));
    }
    return v;
}

int segmentsForMode(int mode)
{
    return std::max(4, int(std::lround(64 * std::pow(2.0, -mode / 10.0))));
}

const std::vector<CodecDetector> &codecDetectors()
{
    static const std::vector<CodecDetector> detectors{codecFindings};
    return detectors;
}

void assembleVerdict(Verdict &verdict, std::vector<CodecFinding> findings)
{
    std::stable_sort(findings.begin(), findings.end(), [](const CodecFinding &a, const CodecFinding &b) {
        if (a.found != b.found)
            return a.found;
        return a.found && a.percent > b.percent;
    });
    verdict.findings = std::move(findings);
    if (!verdict.findings.empty() && verdict.findings.front().found) {
        verdict.kind = VerdictKind::Mpeg;
        verdict.percent = verdict.findings.front().percent;
        return;
    }
    if (verdict.kind == VerdictKind::Mpeg) // only a finding makes a file lossy
        verdict.kind = VerdictKind::Unqualified;
    if (verdict.kind == VerdictKind::Cdda && std::any_of(verdict.findings.begin(), verdict.findings.end(),
                                                         [](const CodecFinding &f) { return f.doubtful; }))
        verdict.kind = VerdictKind::Unqualified;
    if (verdict.kind == VerdictKind::Unqualified)
        verdict.percent = 0;
}

namespace {

// The least zero-line z of a stretch shorter than the file: a file has many
// stretches, so chance must be ruled out more firmly than once per file.
constexpr double kStretchZ = 8;
// The least zero-line z at a converted rate: material that repeats itself
// sample for sample (loops, synthetic notes) can pose there as a grid of z
// 10 or so when few segments are analysed, while a converted MP3 scores far
// above.
constexpr double kConvertedZ = 15;
// Least median share of small lines at which a converted rate gets the
// rounding test: sparse material (tones, sweeps), where the zero-line scan
// drowns in the converter's noise; dense material shows its grid there
// without it.
constexpr double kConvertedSparse = 0.4;

struct Candidate {
    int64_t start; // at the file's rate
    double loudness;
    bool clipped;
    int window;
};

// The rates an MP3 grid is looked for at, for a file at the given rate: its
// own when an MP3 can have it, and those an MP3 converted to it had.
std::vector<int> analysisRates(int rate)
{
    static const int kMpegRates[] = {32000, 44100, 48000, 16000, 22050, 24000, 8000, 11025, 12000};
    std::vector<int> rates;
    if (std::find(std::begin(kMpegRates), std::end(kMpegRates), rate) != std::end(kMpegRates))
        rates.push_back(rate);
    switch (rate) {
    case 44100:
        rates.insert(rates.end(), {32000, 48000});
        break;
    case 48000:
        rates.insert(rates.end(), {44100, 32000});
        break;
    case 88200:
    case 96000:
    case 176400:
    case 192000:
        rates.insert(rates.end(), {44100, 48000});
        break;
    default:
        break;
    }
    return rates;
}

std::string familyName(int analysisRate, int fileRate)
{
    char text[64];
    if (analysisRate == fileRate && analysisRate == 44100)
        return "MP3";
    if (analysisRate == fileRate)
        std::snprintf(text, sizeof text, "MP3 at %g kHz", analysisRate / 1000.0);
    else
        std::snprintf(text, sizeof text, "MP3 %s from %g kHz",
                      analysisRate < fileRate ? "upsampled" : "resampled", analysisRate / 1000.0);
    return text;
}

// The rounding test at the phases of the zero-line scan's best positions,
// with and without a gain after decoding; the result lands in grid.lattice.
void latticeSearch(const std::vector<std::vector<float>> &spans, const std::vector<int64_t> &starts,
                   int channels, int rate, unsigned threads, GridResult &grid, bool converted,
                   double floorScale)
{
    const size_t wanted = spans.size();
    std::atomic<size_t> next{0};
    const auto stop = [&] { next = SIZE_MAX / 2; };
    std::vector<int> favoured;
    for (const ChannelScore &score : grid.channel)
        if (score.usable)
            favoured.push_back(score.offset);
    // Tests segments [from, wanted); their halves must agree.
    const auto testLattice = [&](int phase, double gain, size_t from, const std::vector<int> &expected) {
        std::vector<LatticeCounts> lattice(wanted);
        next = from;
        runPool(
            threads,
            [&] {
                for (size_t i; (i = next++) < wanted;)
                    scanLattice(spans[i].data(), channels, starts[i], phase, rate, gain, lattice[i], -1,
                                nullptr, floorScale);
            },
            stop);
        LatticeCounts latticeAll, latticeFirst, latticeSecond;
        for (size_t i = from; i < wanted; ++i) {
            latticeAll.add(lattice[i]);
            (i < (from + wanted) / 2 ? latticeFirst : latticeSecond).add(lattice[i]);
        }
        LatticeResult r = scoreLattice(latticeAll, latticeFirst, latticeSecond, phase, channels, expected);
        r.gain = gain;
        return r;
    };
    const auto keep = [&grid](const LatticeResult &r) {
        if ((r.found && !grid.lattice.found) || (r.found == grid.lattice.found && r.z > grid.lattice.z))
            grid.lattice = r;
    };
    // The best position overall, the best of long blocks, then the
    // runners-up of every channel by rank: a gain after decoding weakens
    // the zero-line scan, so short-block copies or chance may outscore
    // the true grid.
    std::vector<int> offsets{grid.offset};
    const ChannelScore *bestLong = nullptr;
    for (int c = 0; c < kScores; c += kBlockShapes)
        if (grid.channel[size_t(c)].usable && (!bestLong || grid.channel[size_t(c)].z > bestLong->z))
            bestLong = &grid.channel[size_t(c)];
    if (bestLong)
        offsets.push_back(bestLong->offset);
    for (size_t r = 0; r < ChannelScore{}.leaders.size(); ++r)
        for (const ChannelScore &score : grid.channel)
            if (score.usable)
                offsets.push_back(score.leaders[r]);
    {
        std::vector<int> distinct;
        for (const int o : offsets)
            if (o >= 0 && std::find(distinct.begin(), distinct.end(), o) == distinct.end())
                distinct.push_back(o);
        if (distinct.size() > kGainCandidates)
            distinct.resize(kGainCandidates);
        offsets = distinct;
    }
    // The two leading positions' phases at the decoder's own level.
    std::vector<int> tested;
    for (size_t i = 0; i < std::min<size_t>(2, offsets.size()) && !grid.lattice.found; ++i) {
        const int phase = offsets[i] % 32;
        if (std::find(tested.begin(), tested.end(), phase) == tested.end()) {
            tested.push_back(phase);
            keep(testLattice(phase, 1.0, 0, favoured));
        }
    }
    // A gain after decoding: at each candidate position the loud bands of
    // the first half of the segments vote for it; the second half is
    // tested with the gains of the positions whose votes agree best.
    struct Gain {
        int offset;
        double fraction;
        double z;
        bool leading;
    };
    std::vector<Gain> gains;
    const size_t voters = wanted / 2;
    for (size_t k = 0; k < offsets.size() && !grid.lattice.found; ++k) {
        const int offset = offsets[k];
        std::vector<std::vector<float>> votes(voters);
        next = 0;
        runPool(
            threads,
            [&] {
                LatticeCounts unused;
                for (size_t i; (i = next++) < voters;)
                    scanLattice(spans[i].data(), channels, starts[i], offset % 32, rate, 1.0, unused, offset,
                                &votes[i], floorScale);
            },
            stop);
        std::vector<float> all;
        for (const auto &v : votes)
            all.insert(all.end(), v.begin(), v.end());
        Gain g{offset, 0, 0, k < 2};
        size_t agreeing = 0;
        if (agreedFraction(all, g.fraction, agreeing)) {
            // Against the count a window of that width holds by chance.
            const double expected = double(all.size()) * kVoteWidth;
            g.z = (double(agreeing) - expected) / std::sqrt(expected + 1);
            gains.push_back(g);
        }
    }
    std::stable_sort(gains.begin(), gains.end(), [](const Gain &a, const Gain &b) { return a.z > b.z; });
    // Beyond the two leading positions the search is wider, so chance
    // must be ruled out more firmly there.
    const std::vector<int> none;
    for (size_t k = 0; k < std::min<size_t>(kGainTests, gains.size()) && !grid.lattice.found; ++k)
        keep(testLattice(gains[k].offset % 32, std::exp2(gains[k].fraction / 4), voters,
                         gains[k].leading ? favoured : none));
    // A converter's filter leaves its passband gain a hair off unity (which
    // the gain search finds); a converted rate is one search more, so
    // chance must be ruled out as firmly there as for its zero-line scan.
    if (converted && grid.lattice.found && grid.lattice.z < kConvertedZ)
        grid.lattice.found = false;
}

} // namespace

namespace {

// The fast modes' few segments see little of sparse material (tones,
// sweeps), whose grid shows in few lines of each, or of loud lines on the
// quantiser's lattice that fall short of the proof, and a repeating note can
// pose as a grid in a few of them; such a file is looked at again with the
// segments of this mode before it is called genuine or left unqualified.
constexpr int kSparseMode = 20;
constexpr double kLatticeHint = 5; // genuine files score 2-4.5

bool detectOnce(FrameSource &reader, const DetectOptions &options, Verdict &verdict)
{
    verdict = Verdict{};
    const int rate = reader.sampleRate();
    const int channels = reader.channels();
    const auto report = [&](int percent) {
        if (options.progress)
            options.progress(percent);
    };
    report(0);
    const std::vector<int> rates = analysisRates(rate);
    const int64_t frames = reader.frames();
    // Candidates at the file's rate, as long as a segment at the lowest rate analysed.
    const int lowest = rates.empty() ? rate : *std::min_element(rates.begin(), rates.end());
    const int64_t length = int64_t(std::ceil(double(kLatticeFrames) * rate / lowest));
    const int64_t stride = std::max<int64_t>(1, int64_t(double(kSegmentStride) * rate / 44100.0));
    std::vector<int64_t> starts;
    if (!rates.empty())
        for (int64_t s = 0; s + length <= frames; s += stride)
            starts.push_back(s);

    const int64_t windowFrames =
        std::max<int64_t>(int64_t(kWindowSeconds) * rate, (frames + kMaxWindows - 1) / kMaxWindows);
    const int windowCount = int(std::max<int64_t>(1, (frames + windowFrames - 1) / windowFrames));

    std::vector<Candidate> candidates;
    std::vector<float> buffer;
    int lastPercent = 0;
    for (size_t i = 0; i < starts.size(); ++i) {
        if (!reader.read(starts[i], length, buffer))
            return false;
        double sum = 0;
        bool clipped = false;
        for (size_t j = 0; j < buffer.size(); ++j) {
            const float v = buffer[j];
            sum += double(v) * v;
            if ((v >= 32766.5f || v <= -32767.5f) && j >= size_t(channels) &&
                buffer[j - size_t(channels)] == v)
                clipped = true;
        }
        const double rms = std::sqrt(sum / double(buffer.size()));
        if (rms >= 1.0)
            candidates.push_back(
                {starts[i], rms, clipped, int(std::min<int64_t>(windowCount - 1, starts[i] / windowFrames))});
        const int percent = int(10 * (i + 1) / starts.size());
        if (percent != lastPercent)
            report(lastPercent = percent);
    }
    // The loudest unclipped segments of each window, as many as the mode asks
    // for over the file and at least two a window, so that a stretch can
    // stand on its own.
    const auto louder = [](const Candidate &a, const Candidate &b) {
        if (a.clipped != b.clipped)
            return !a.clipped;
        return a.loudness > b.loudness;
    };
    const int budget = segmentsForMode(options.mode);
    const int perWindow = std::max(2, (budget + windowCount - 1) / windowCount);
    {
        std::vector<Candidate> chosen;
        for (int w = 0; w < windowCount; ++w) {
            std::vector<Candidate> in;
            for (const Candidate &c : candidates)
                if (c.window == w)
                    in.push_back(c);
            std::stable_sort(in.begin(), in.end(), louder);
            in.resize(std::min(in.size(), size_t(perWindow)));
            chosen.insert(chosen.end(), in.begin(), in.end());
        }
        candidates = chosen;
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate &a, const Candidate &b) { return a.start < b.start; });
    const size_t wanted = candidates.size();
    const unsigned threads = std::min<unsigned>(options.threads ? options.threads : usableProcessors(),
                                                unsigned(std::max<size_t>(1, wanted)));
    std::atomic<size_t> next{0};
    const auto stop = [&] { next = SIZE_MAX / 2; };

    // The spans at the file's own rate: its spectrum, and what the detectors
    // of other codecs see.
    std::vector<std::vector<float>> nativeSpans(wanted);
    std::vector<int64_t> nativeStarts(wanted);
    std::vector<int> spanWindows(wanted);
    SpectrumAccumulator spectrum;
    for (size_t i = 0; i < wanted; ++i) {
        nativeStarts[i] = candidates[i].start;
        spanWindows[i] = candidates[i].window;
        if (!reader.read(nativeStarts[i], kLatticeFrames, nativeSpans[i]))
            return false;
        SpectrumAccumulator one;
        one.add(nativeSpans[i].data(), channels);
        spectrum.merge(one);
    }
    const SpectrumResult spectral = spectrum.result(rate);

    std::vector<CodecFinding> findings;
    bool haveBase = false;
    std::mutex progressMutex;
    size_t done = 0;
    const size_t work = wanted * std::max<size_t>(1, rates.size());
    // A converter's output is rounded (and, by sox, dithered) once more at
    // the file's rate, which about doubles the noise on the encoder's lines
    // in a 16-bit file; 24 bits add next to nothing.
    const double convertedFloor = reader.bitsPerSample() > 16 ? 1.0 : 2.0;
    // Lines near the Nyquist frequency of a converted rate lie in the
    // converters' transition bands, where no offset is cleaner than another.
    constexpr int kConvertedLines = 480;
    for (size_t r = 0; r < rates.size(); ++r) {
        const int analysisRate = rates[r];
        const bool native = analysisRate == rate;
        ResampledSource resampled(reader, analysisRate);
        std::vector<std::vector<float>> resampledSpans;
        std::vector<int64_t> resampledStarts(wanted);
        if (!native) {
            resampledSpans.resize(wanted);
            for (size_t i = 0; i < wanted; ++i)
                resampledStarts[i] = int64_t(std::llround(double(nativeStarts[i]) * analysisRate / rate));
        }
        std::vector<std::vector<float>> &spans = native ? nativeSpans : resampledSpans;
        const std::vector<int64_t> &spanStarts = native ? nativeStarts : resampledStarts;
        std::vector<GridCounts> counts(wanted);
        std::atomic<bool> readFailed{false};
        next = 0;
        std::mutex readMutex; // one read at a time: the file is shared
        runPool(
            threads,
            [&] {
                for (size_t i; (i = next++) < wanted;) {
                    if (!native) {
                        bool ok;
                        {
                            std::lock_guard lock(readMutex);
                            ok = resampled.read(spanStarts[i], kLatticeFrames, spans[i]);
                        }
                        if (!ok) {
                            readFailed = true;
                            stop();
                            return;
                        }
                    }
                    // Short blocks at every rate: bright material (sawtooth, speech) is
                    // mostly short blocks, and its long-block grid is too weak to
                    // survive a converter.
                    scanSegment(spans[i].data(), channels, spanStarts[i], native ? kGranule : kConvertedLines,
                                true, counts[i], native ? 1.0 : convertedFloor);
                    std::lock_guard lock(progressMutex);
                    ++done;
                    const int percent = 10 + int(85 * done / work);
                    if (percent != lastPercent && percent < 100)
                        report(lastPercent = percent);
                }
            },
            stop);
        if (readFailed)
            return false;

        // The whole file at this rate.
        GridCounts all, first, second;
        for (size_t i = 0; i < wanted; ++i) {
            all.add(counts[i]);
            (i < wanted / 2 ? first : second).add(counts[i]);
        }
        GridResult grid = scoreGrid(all, first, second, channels);
        size_t periodic = 0;
        for (size_t i = 0; i < wanted; ++i)
            periodic += isPeriodic(spans[i].data(), channels);
        grid.periodic = wanted > 0 && 2 * periodic >= wanted;
        if (wanted > 0) {
            std::vector<double> levels;
            for (const Candidate &c : candidates)
                levels.push_back(c.loudness);
            grid.levelDb = 20 * std::log10(median(levels) / 32768.0);
        }
        Verdict v = decide(grid, spectral, int(wanted));
        const bool latticeWorth = native ? v.kind != VerdictKind::Mpeg || v.percent < 95
                                         : grid.z < kConvertedZ && grid.minShare >= kConvertedSparse;
        if (latticeWorth && grid.usable && wanted >= 2 && grid.z >= kLatticeFrom &&
            bandBorders(analysisRate)) {
            latticeSearch(spans, spanStarts, channels, analysisRate, threads, grid, !native,
                          native ? 1.0 : convertedFloor);
            v = decide(grid, spectral, int(wanted));
        }
        const std::string family = familyName(analysisRate, rate);

        // Stretches: runs of windows whose own best grid positions agree.
        struct WindowScore {
            bool has = false;
            int offset = -1;
            int period = kGranule;
        };
        std::vector<WindowScore> windows(static_cast<size_t>(windowCount));
        std::vector<GridCounts> windowCounts(static_cast<size_t>(windowCount));
        for (int w = 0; w < windowCount; ++w) {
            GridCounts wa, wf, ws;
            std::vector<size_t> in;
            for (size_t i = 0; i < wanted; ++i)
                if (spanWindows[i] == w)
                    in.push_back(i);
            for (size_t k = 0; k < in.size(); ++k) {
                wa.add(counts[in[k]]);
                (k < in.size() / 2 ? wf : ws).add(counts[in[k]]);
            }
            windowCounts[size_t(w)] = wa;
            if (in.empty())
                continue;
            const GridResult g = scoreGrid(wa, wf, ws, channels);
            if (!g.usable)
                continue;
            int best = 0;
            for (int c = 0; c < kScores; ++c)
                if (g.channel[size_t(c)].usable && g.channel[size_t(c)].z > g.channel[size_t(best)].z)
                    best = c;
            windows[size_t(w)] = {true, g.offset, best % kBlockShapes == 1 ? 192 : kGranule};
        }
        const auto agrees = [](const WindowScore &a, const WindowScore &b) {
            const int period = std::min(a.period, b.period);
            return ((a.offset - b.offset) % period + period) % period == 0;
        };
        CodecFinding best;
        best.family = family;
        const double least = native ? 6.0 : kConvertedZ;
        best.threshold = std::max(kStretchZ, least);
        for (int a = 0; a < windowCount;) {
            if (!windows[size_t(a)].has) {
                ++a;
                continue;
            }
            // Windows without segments (silence) neither break nor join a run.
            int b = a, used = 1;
            for (int c = a + 1; c < windowCount; ++c) {
                if (!windows[size_t(c)].has)
                    continue;
                if (!agrees(windows[size_t(a)], windows[size_t(c)]))
                    break;
                b = c;
                ++used;
            }
            const bool wholeFile = a == 0 && b == windowCount - 1;
            if (used >= kStretchWindows && !wholeFile) {
                GridCounts sa, sf, ss;
                int k = 0;
                for (int c = a; c <= b; ++c) {
                    sa.add(windowCounts[size_t(c)]);
                    (2 * k < used ? sf : ss).add(windowCounts[size_t(c)]);
                    k += windows[size_t(c)].has;
                }
                GridResult g = scoreGrid(sa, sf, ss, channels);
                g.levelDb = grid.levelDb;
                const Verdict sv = decide(g, spectral, sa.segments);
                const bool found = sv.kind == VerdictKind::Mpeg && g.z >= best.threshold;
                if ((found && !best.found) || (found == best.found && g.z > best.score)) {
                    best.found = found;
                    best.percent = found ? sv.percent : 0;
                    best.score = g.z;
                    best.firstFrame = int64_t(a) * windowFrames;
                    best.endFrame = std::min(frames, int64_t(b + 1) * windowFrames);
                }
            }
            a = b + 1;
        }
        if (v.kind == VerdictKind::Mpeg && !grid.lattice.found && grid.z < least)
            v = decide(GridResult{}, spectral, 0);
        if (v.kind == VerdictKind::Mpeg) {
            // The whole file: its stretch is where the windows show its grid.
            CodecFinding whole;
            whole.family = family;
            whole.found = true;
            whole.percent = v.percent;
            whole.score = grid.lattice.found ? grid.lattice.z : grid.z;
            whole.threshold = least;
            int from = -1, to = -1;
            int period = kGranule;
            for (int c = 0; c < kScores; ++c)
                if (grid.channel[size_t(c)].usable && grid.channel[size_t(c)].z == grid.z &&
                    c % kBlockShapes == 1)
                    period = 192;
            const WindowScore global{true, grid.offset, period};
            for (int w = 0; w < windowCount; ++w)
                if (windows[size_t(w)].has && agrees(windows[size_t(w)], global)) {
                    from = from < 0 ? w : from;
                    to = w;
                }
            whole.firstFrame = from < 0 ? 0 : int64_t(from) * windowFrames;
            whole.endFrame = from < 0 ? frames : std::min(frames, int64_t(to + 1) * windowFrames);
            if (grid.lattice.found)
                whole.detail = "quantiser lattice z " + std::to_string(grid.lattice.z).substr(0, 5);
            findings.push_back(whole);
        } else {
            if (!best.found && grid.z > best.score) {
                best.score = grid.z;
                best.threshold = least;
                best.firstFrame = 0;
                best.endFrame = frames;
            }
            findings.push_back(best);
        }
        findings.back().bandEdgeHz = spectral.cutoffHz;
        // A position that stands out at a converted rate without making the
        // file lossy leaves it unqualified rather than genuine.
        if (!native && !findings.back().found && grid.z >= 5.5 && grid.halvesAgree)
            findings.back().doubtful = true;
        if (!haveBase) {
            haveBase = true;
            verdict = v;
            verdict.spectrum = spectral;
        }
    }
    if (!haveBase)
        verdict = decide(GridResult{}, spectral, 0);
    const AnalysisInput input{reader,      options.mode, nativeSpans, nativeStarts,
                              spanWindows, windowFrames, windowCount, options.threads};
    // Where an MP3 grid was found, the other codecs' search would only find
    // its polyphase filter again, as MP2's.
    if (std::none_of(findings.begin(), findings.end(), [](const CodecFinding &f) { return f.found; }))
        for (const CodecDetector detector : codecDetectors())
            for (CodecFinding &f : detector(input))
                findings.push_back(std::move(f));
    assembleVerdict(verdict, std::move(findings));
    report(100);
    return true;
}

} // namespace

bool detect(FrameSource &reader, const DetectOptions &options, Verdict &verdict)
{
    if (options.mode <= kSparseMode)
        return detectOnce(reader, options, verdict);
    DetectOptions fast = options;
    fast.progress = [&options](int percent) {
        if (options.progress && percent < 100)
            options.progress(percent);
    };
    if (!detectOnce(reader, fast, verdict))
        return false;
    if (verdict.kind != VerdictKind::Mpeg && verdict.grid.usable &&
        (verdict.kind == VerdictKind::Unqualified || verdict.grid.minShare >= kConvertedSparse ||
         verdict.grid.lattice.z >= kLatticeHint)) {
        DetectOptions thorough = options;
        thorough.mode = kSparseMode;
        thorough.progress = nullptr;
        if (!detectOnce(reader, thorough, verdict))
            return false;
    }
    if (options.progress)
        options.progress(100);
    return true;
}

} // namespace lossycheck
