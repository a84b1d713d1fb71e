// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "codecs.h"

#include "hybrid.h"
#include "resample.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <mutex>
#include <numbers>
#include <sched.h>
#include <thread>

#include <kiss_fft.h>

namespace lossycheck {

namespace {

constexpr double kPi = std::numbers::pi;
// Every segment is read once at this length and serves every family.
constexpr int kSpanFrames = 16384;
constexpr double kSmallFactor = 2.0;              // lines below this many rounding floors count as zero
constexpr double kRounding = 0.28867513459481287; // sqrt(1/12)

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    const size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + long(mid), v.end());
    return v[mid];
}

std::vector<float> sineWindow(int n)
{
    std::vector<float> w(size_t(2 * n));
    for (int i = 0; i < 2 * n; ++i)
        w[size_t(i)] = float(std::sin(kPi * (i + 0.5) / (2 * n)));
    return w;
}

double besselI0(double x)
{
    double sum = 1, term = 1;
    for (int k = 1; k < 50; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
        if (term < 1e-12 * sum)
            break;
    }
    return sum;
}

// Kaiser-Bessel derived, alpha 4: AAC's other long window.
std::vector<float> kbdWindow(int n)
{
    std::vector<double> kaiser(size_t(n + 1));
    const double alpha = 4;
    for (int i = 0; i <= n; ++i) {
        const double r = 2.0 * i / n - 1;
        kaiser[size_t(i)] = besselI0(kPi * alpha * std::sqrt(std::max(0.0, 1 - r * r)));
    }
    double total = 0;
    for (double k : kaiser)
        total += k;
    std::vector<float> w(size_t(2 * n));
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        sum += kaiser[size_t(i)];
        w[size_t(i)] = w[size_t(2 * n - 1 - i)] = float(std::sqrt(sum / total));
    }
    return w;
}

// Vorbis's power-complementary slope over length samples, rising.
double vorbisSlope(int i, int length)
{
    const double s = std::sin(kPi * (i + 0.5) / (2 * length));
    return std::sin(kPi / 2 * s * s);
}

std::vector<float> vorbisWindow(int n)
{
    std::vector<float> w(size_t(2 * n));
    for (int i = 0; i < n; ++i)
        w[size_t(i)] = w[size_t(2 * n - 1 - i)] = float(vorbisSlope(i, n));
    return w;
}

// CELT's 20 ms frame at 48 kHz: 120-sample slopes inside a 1,920-point MDCT.
std::vector<float> celtWindow()
{
    constexpr int n = 960, overlap = 120, pad = (n - overlap) / 2;
    std::vector<float> w(size_t(2 * n), 0.0f);
    for (int i = 0; i < overlap; ++i)
        w[size_t(pad + i)] = w[size_t(2 * n - 1 - pad - i)] = float(vorbisSlope(i, overlap));
    for (int i = pad + overlap; i < 2 * n - pad - overlap; ++i)
        w[size_t(i)] = 1;
    return w;
}

// How far position at stands above the median of counts, in spreads.
double zAt(const std::vector<double> &counts, size_t at, double tested, double *share = nullptr)
{
    const double med = median(counts);
    std::vector<double> dev;
    dev.reserve(counts.size());
    for (double v : counts)
        dev.push_back(std::abs(v - med));
    // Counts of a binomial spread at least by its own deviation.
    const double p = tested > 0 ? med / tested : 0;
    const double spread = std::max(1.4826 * median(dev), 0.5 * std::sqrt(std::max(1.0, med * (1 - p))));
    if (share)
        *share = p;
    return (counts[at] - med) / spread;
}

struct Segment {
    int64_t start = 0;
    double loudness = 0;
    bool clipped = false;
    bool scanned = false; // at every position, not only the leading ones
    bool loudest = false; // among the loudest as many, which MP2 scans
};

// Mid and side (or the one channel) of a span, floats in 16-bit units, with
// the rounding floor of each.
struct Planes {
    std::vector<std::vector<float>> data;
    std::vector<double> floor;
};

Planes planesOf(const std::vector<float> &span, int channels)
{
    Planes p;
    const size_t frames = span.size() / size_t(channels);
    if (channels == 1) {
        p.data.emplace_back(span.begin(), span.end());
        p.floor.push_back(kRounding);
        return p;
    }
    p.data.assign(2, std::vector<float>(frames));
    for (size_t i = 0; i < frames; ++i) {
        const float l = span[2 * i], r = span[2 * i + 1];
        p.data[0][i] = (l + r) / 2;
        p.data[1][i] = (l - r) / 2;
    }
    p.floor.assign(2, kRounding / std::sqrt(2.0));
    return p;
}

bool quiet(const std::vector<float> &plane, double floor)
{
    double sum = 0;
    for (float v : plane)
        sum += double(v) * v;
    return std::sqrt(sum / double(plane.size())) < 30 * floor;
}

// AAC's long-window scale factor bands at 44.1 and 48 kHz. The lines of a
// band share one quantiser step, so a decoder writes the lines quantised
// alike at one magnitude: where a dense loud spectrum leaves few lines at
// zero, their equal magnitudes still mark the grid.
constexpr std::array<int, 50> kAacBands{0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  48,  56,
                                        64,  72,  80,  88,  96,  108, 120, 132, 144, 160, 176, 196, 216,
                                        240, 264, 292, 320, 352, 384, 416, 448, 480, 512, 544, 576, 608,
                                        640, 672, 704, 736, 768, 800, 832, 864, 896, 928, 1024};

// Pairs of lines in one band whose magnitudes agree to the rounding floor,
// among those far above it.
double equalSteps(const float *lines, double floor)
{
    std::array<float, 96> mags;
    const float above = float(16 * floor), within = float(floor);
    int pairs = 0;
    for (size_t b = 0; b + 1 < kAacBands.size(); ++b) {
        int count = 0;
        for (int k = kAacBands[b]; k < kAacBands[b + 1]; ++k)
            if (const float a = std::abs(lines[k]); a > above)
                mags[size_t(count++)] = a;
        for (int i = 1; i < count; ++i) {
            const float m = mags[size_t(i)];
            for (int j = 0; j < i; ++j)
                pairs += std::abs(mags[size_t(j)] - m) < within;
        }
    }
    return pairs;
}

// Counts of one MDCT frame: lines below the threshold, and a second count
// of AAC's lines of equal steps or of the small lines in a band.
struct FrameCounts {
    double threshold = 0;
    double stepFloor = 0; // AAC's equal steps at this floor
    int bandFrom = 0, bandTo = 0;
};

double countSmall(const float *lines, int n, double threshold)
{
    double small = 0;
    for (int k = 0; k < n; ++k)
        small += std::abs(lines[k]) < threshold;
    return small;
}

double countSmall(const std::vector<float> &lines, double threshold)
{
    return countSmall(lines.data(), int(lines.size()), threshold);
}

double secondCount(const std::vector<float> &lines, const FrameCounts &counts)
{
    if (counts.stepFloor > 0)
        return equalSteps(lines.data(), counts.stepFloor);
    const int to = std::min(counts.bandTo, int(lines.size()));
    return countSmall(lines.data() + counts.bandFrom, to - counts.bandFrom, counts.threshold);
}

// Small lines on frames of an MDCT grid at every offset 0..n-1 of one
// plane: perOffset[o] counts them over the first frames frames, second[o]
// the second count when asked.
void scanMdct(const float *x, Mdct &mdct, const float *window, int frames, const FrameCounts &counts,
              std::vector<double> &perOffset, std::vector<double> *second)
{
    const int n = mdct.size();
    std::vector<float> lines(static_cast<size_t>(n));
    perOffset.assign(size_t(n), 0);
    if (second)
        second->assign(size_t(n), 0);
    for (int o = 0; o < n; ++o) {
        double small = 0, equal = 0;
        for (int f = 0; f < frames; ++f) {
            mdct.forward(x + o + f * n, window, lines.data());
            small += countSmall(lines, counts.threshold);
            if (second)
                equal += secondCount(lines, counts);
        }
        perOffset[size_t(o)] = small;
        if (second)
            (*second)[size_t(o)] = equal;
    }
}

// Small lines of the eight short blocks an AAC frame at frame holds: an
// encoder that hears attacks throughout (a raw sawtooth's edges) codes
// every frame so, and no long frame shows its grid.
double countShortBlocks(const float *frame, Mdct &mdct, const float *window, double threshold,
                        std::vector<float> &lines)
{
    double small = 0;
    for (int j = 0; j < 8; ++j) {
        mdct.forward(frame + 448 + 128 * j, window, lines.data());
        small += countSmall(lines.data(), 128, threshold);
    }
    return small;
}

// Small subband samples at each phase 0..31.
void scanPolyphase(const float *x, int steps, const std::array<double, kSubbands> &threshold,
                   std::vector<double> &perPhase)
{
    perPhase.assign(kSubbands, 0);
    float sub[kSubbands];
    for (int p = 0; p < kSubbands; ++p) {
        double small = 0;
        for (int t = 0; t < steps; ++t) {
            polyphaseAnalysis(x + p + 32 * t, sub);
            for (int k = 0; k < kSubbands; ++k)
                small += std::abs(sub[k]) < threshold[size_t(k)];
        }
        perPhase[size_t(p)] = small;
    }
}

const std::array<double, kSubbands> &subbandFloor()
{
    static const std::array<double, kSubbands> floor = [] {
        std::array<double, kSubbands> e{};
        std::vector<float> x(512, 0.0f);
        float sub[kSubbands];
        for (int i = 0; i < 512; ++i) {
            x[size_t(i)] = 1;
            polyphaseAnalysis(x.data(), sub);
            x[size_t(i)] = 0;
            for (int k = 0; k < kSubbands; ++k)
                e[size_t(k)] += double(sub[k]) * sub[k];
        }
        for (double &v : e)
            v = std::sqrt(v) * kRounding;
        return e;
    }();
    return floor;
}

constexpr int kMp2Steps = 144; // four frames of 36 subband samples
// Opus's second count: 14-18 kHz. opusdec dithers its 16-bit output with
// noise shaped upwards, which fills the top band where the codec leaves
// its lines at zero; below it the dither stays under the rounding floor.
constexpr int kOpusBandFrom = 560, kOpusBandTo = 720;
constexpr int kVorbisClass = 128;

} // namespace

const char *codecFamilyName(CodecFamily family)
{
    switch (family) {
    case CodecFamily::Aac:
        return "AAC";
    case CodecFamily::Vorbis:
        return "Vorbis";
    case CodecFamily::Opus:
        return "Opus";
    case CodecFamily::Mp2:
        return "MP2";
    }
    return "";
}

Mdct::Mdct(int n) : m_n(n)
{
    const int h = n / 2;
    m_pre.resize(size_t(2 * h));
    m_post.resize(size_t(2 * h));
    for (int i = 0; i < h; ++i) {
        const double a = kPi * i / n;
        m_pre[size_t(2 * i)] = float(std::cos(a));
        m_pre[size_t(2 * i + 1)] = float(-std::sin(a));
        const double b = kPi * (4 * i + 1) / (4.0 * n);
        const double scale = std::sqrt(2.0 / n);
        m_post[size_t(2 * i)] = float(scale * std::cos(b));
        m_post[size_t(2 * i + 1)] = float(-scale * std::sin(b));
    }
    m_plan = std::shared_ptr<void>(kiss_fft_alloc(h, 0, nullptr, nullptr), [](void *p) { kiss_fft_free(p); });
    if (!m_plan)
        throw std::bad_alloc();
}

void Mdct::forward(const float *in, const float *window, float *out)
{
    const int n = m_n, h = n / 2;
    // Folds the 2n windowed inputs (a, b, c, d) to the n of a DCT-IV:
    // (-c reversed - d, a - b reversed).
    m_scratch.resize(size_t(3 * n));
    float *v = m_scratch.data();
    auto *z = reinterpret_cast<kiss_fft_cpx *>(v + n);
    auto *Z = z + h;
    for (int i = 0; i < h; ++i) {
        const int c = 3 * h - 1 - i, d = 3 * h + i;
        v[i] = -in[c] * window[c] - in[d] * window[d];
        const int a = i, b = n - 1 - i;
        v[h + i] = in[a] * window[a] - in[b] * window[b];
    }
    for (int i = 0; i < h; ++i) {
        const float re = v[2 * i], im = v[n - 1 - 2 * i];
        const float c = m_pre[size_t(2 * i)], s = m_pre[size_t(2 * i + 1)];
        z[i].r = re * c - im * s;
        z[i].i = re * s + im * c;
    }
    kiss_fft(static_cast<kiss_fft_cfg>(m_plan.get()), z, Z);
    for (int k = 0; k < h; ++k) {
        const float c = m_post[size_t(2 * k)], s = m_post[size_t(2 * k + 1)];
        const float re = Z[k].r * c - Z[k].i * s;
        const float im = Z[k].r * s + Z[k].i * c;
        out[2 * k] = re;
        out[n - 1 - 2 * k] = -im;
    }
}

bool CodecFindings::found() const
{
    for (const FamilyScore &f : family)
        if (f.found)
            return true;
    return false;
}

CodecFamily CodecFindings::best() const
{
    int best = -1;
    for (int i = 0; i < kCodecFamilies; ++i)
        if (family[size_t(i)].found && (best < 0 || family[size_t(i)].z > family[size_t(best)].z))
            best = i;
    return CodecFamily(std::max(0, best));
}

int codecSegmentsForMode(int mode)
{
    return std::max(3, int(std::lround(10 * std::pow(2.0, -mode / 10.0))));
}

namespace {

// One family's search on one plane of one segment: the grid positions
// scanned in full, then the candidates and controls on later frames.
struct FamilyPlan {
    int n = 1024; // lines and hop
    std::vector<const std::vector<float> *> windows;
    int scanFrames = 2, confirmFrames = 10, confirmFrom = 4;
};

struct PlaneInput {
    const float *x = nullptr; // at the family's rate
    int64_t start = 0;        // file position of x[0] at that rate
    FrameCounts counts;
};

// Small lines on the scan's first frames at every position, per window;
// positions are file positions modulo n. second, when given, receives the
// second count alike.
void scanAll(Mdct &mdct, const FamilyPlan &plan, const PlaneInput &in, std::vector<std::vector<double>> &out,
             std::vector<std::vector<double>> *second = nullptr)
{
    std::vector<double> counts, equal;
    out.resize(plan.windows.size());
    if (second)
        second->resize(plan.windows.size());
    for (size_t w = 0; w < plan.windows.size(); ++w) {
        scanMdct(in.x, mdct, plan.windows[w]->data(), plan.scanFrames, in.counts, counts,
                 second ? &equal : nullptr);
        out[w].assign(size_t(plan.n), 0);
        for (int o = 0; o < plan.n; ++o)
            out[w][size_t((in.start + o) % plan.n)] += counts[size_t(o)];
        if (second) {
            (*second)[w].assign(size_t(plan.n), 0);
            for (int o = 0; o < plan.n; ++o)
                (*second)[w][size_t((in.start + o) % plan.n)] += equal[size_t(o)];
        }
    }
}

// Small lines at the given file positions (modulo n) on the confirming
// frames; *second receives the second count when asked.
double countAt(Mdct &mdct, const FamilyPlan &plan, const PlaneInput &in, const std::vector<float> &window,
               int position, std::vector<float> &lines, double *second = nullptr)
{
    const int n = plan.n;
    const int o = int(((position - in.start) % n + n) % n);
    double small = 0;
    for (int f = plan.confirmFrom; f < plan.confirmFrom + plan.confirmFrames; ++f) {
        mdct.forward(in.x + o + f * n, window.data(), lines.data());
        small += countSmall(lines, in.counts.threshold);
        if (second)
            *second += secondCount(lines, in.counts);
    }
    return small;
}

// The confirming test of one family: per segment, counts at each candidate
// (and control) position; a Vorbis class counts the best of its members.
struct Confirm {
    std::vector<int> positions; // candidates first, then controls
    size_t candidates = 0;
};

// The leading positions of each scan, then the likely ones, then controls.
Confirm makeConfirm(const std::vector<std::vector<double>> &scans, int n, const std::vector<int> &likely,
                    size_t top, int controls)
{
    Confirm c;
    const auto near = [n](int p, const std::vector<int> &among) {
        for (const int q : among) {
            const int d = std::abs(p - q);
            if (std::min(d, n - d) <= 2)
                return true;
        }
        return false;
    };
    for (const std::vector<double> &scan : scans) {
        std::vector<int> order(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            order[size_t(i)] = i;
        std::partial_sort(order.begin(), order.begin() + long(std::min<size_t>(top, size_t(n))), order.end(),
                          [&](int a, int b) { return scan[size_t(a)] > scan[size_t(b)]; });
        // Neighbours of a leading position within one scan are skipped; a
        // neighbour that leads another scan, or is likely, is confirmed too.
        std::vector<int> chosen;
        for (size_t i = 0; i < top; ++i)
            if (!near(order[i], chosen))
                chosen.push_back(order[i]);
        for (const int p : chosen)
            if (std::find(c.positions.begin(), c.positions.end(), p) == c.positions.end())
                c.positions.push_back(p);
    }
    for (const int p : likely)
        if (std::find(c.positions.begin(), c.positions.end(), p % n) == c.positions.end())
            c.positions.push_back(p % n);
    c.candidates = c.positions.size();
    for (int j = 0; j < controls; ++j) {
        const int p = (j * n / controls + n / (2 * controls) + 1) % n;
        if (!near(p, c.positions))
            c.positions.push_back(p);
    }
    return c;
}

// Scores the candidates against the controls over all segments.
FamilyScore judge(const Confirm &c, const std::vector<std::vector<double>> &perSegment,
                  const std::vector<int> &index, double tested, size_t usable)
{
    FamilyScore best;
    const size_t controls = c.positions.size() - c.candidates;
    if (c.candidates == 0 || controls < 8 || perSegment.empty())
        return best;
    const auto zOf = [&](const std::vector<double> &counts, size_t i, double t) {
        std::vector<double> v(counts.begin() + long(c.candidates), counts.end());
        v.push_back(counts[i]);
        return zAt(v, v.size() - 1, t);
    };
    std::vector<double> total(c.positions.size(), 0.0);
    for (const auto &seg : perSegment)
        for (size_t i = 0; i < total.size(); ++i)
            total[i] += seg[i];
    for (size_t i = 0; i < c.candidates; ++i) {
        FamilyScore s;
        s.offset = c.positions[i];
        {
            std::vector<double> v(total.begin() + long(c.candidates), total.end());
            v.push_back(total[i]);
            s.z = zAt(v, v.size() - 1, tested * double(perSegment.size()), &s.share);
        }
        for (size_t k = 0; k < perSegment.size(); ++k)
            if (zOf(perSegment[k], i, tested) >= kCodecSegmentZ) {
                ++s.showing;
                if (s.firstShowing < 0)
                    s.firstShowing = index[k];
                s.lastShowing = index[k];
            }
        s.usable = usable >= 2;
        s.judged = int(perSegment.size());
        if (best.offset < 0 || s.z > best.z)
            best = s;
    }
    return best;
}

} // namespace

bool findCodecs(FrameSource &reader, const CodecOptions &options, CodecFindings &findings)
{
    findings = CodecFindings{};
    const int channels = reader.channels();
    const int rate = reader.sampleRate();
    const int64_t frames = reader.frames();
    if (rate != 44100 && rate != 48000)
        return true;

    // Candidates on a prime stride, the loudest unclipped ones kept. Starts
    // are multiples of 147 so that 48 kHz positions are whole samples.
    std::vector<Segment> candidates;
    std::vector<float> buffer;
    constexpr int64_t kStride = 147 * 97;
    for (int64_t s = 0; s + kSpanFrames <= frames; s += kStride) {
        if (!reader.read(s, kSpanFrames, buffer))
            return false;
        double sum = 0;
        bool clipped = false;
        for (size_t j = 0; j < buffer.size(); ++j) {
            const float v = buffer[j];
            sum += double(v) * v;
            if ((v >= 32767 || v <= -32768) && j >= size_t(channels) && buffer[j - size_t(channels)] == v)
                clipped = true;
        }
        const double rms = std::sqrt(sum / double(buffer.size()));
        if (rms >= 1.0)
            candidates.push_back({s, rms, clipped, false});
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Segment &a, const Segment &b) {
        if (a.clipped != b.clipped)
            return !a.clipped;
        return a.loudness > b.loudness;
    });
    // A few segments are scanned at every position; four times as many
    // confirm the leading positions, which costs far less per segment. Half
    // the scanned ones are the loudest, half the quietest of those: where
    // loud passages leave no line unquantised (speech, at high rates), the
    // quieter ones hold the grid.
    const size_t wanted = std::min(candidates.size(), size_t(4 * codecSegmentsForMode(options.mode)));
    candidates.resize(wanted);
    const size_t scanned = std::min(wanted, size_t(codecSegmentsForMode(options.mode)));
    for (size_t i = 0; i < scanned; ++i) {
        candidates[i].loudest = true;
        candidates[i < scanned / 2 ? i : wanted - 1 - (i - scanned / 2)].scanned = true;
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const Segment &a, const Segment &b) { return a.start < b.start; });
    findings.segments = int(wanted);

    findings.starts.clear();
    for (const Segment &c : candidates)
        findings.starts.push_back(c.start);
    constexpr int kLen48 = 10 * 960 + 1;
    std::vector<std::vector<float>> spans(wanted), spans48(wanted);
    {
        ResampledSource converted(reader, 48000);
        for (size_t i = 0; i < wanted; ++i) {
            if (!reader.read(candidates[i].start, kSpanFrames, spans[i]))
                return false;
            // Opus decodes at 48 kHz: a 44.1 kHz file is converted back.
            const int64_t start48 = rate == 44100 ? candidates[i].start / 147 * 160 : candidates[i].start;
            if (!(rate == 44100 ? converted.read(start48, kLen48, spans48[i])
                                : reader.read(start48, kLen48, spans48[i])))
                return false;
        }
    }

    const std::vector<float> sine = sineWindow(1024), kbd = kbdWindow(1024), vorbis = vorbisWindow(1024),
                             celtW = celtWindow(), shortSine = sineWindow(128),
                             shortVorbis = vorbisWindow(128);
    // Debian's AAC encoder takes the KBD window; others the sine window,
    // tried at the most accurate modes.
    FamilyPlan aacPlan;
    aacPlan.windows = {&kbd};
    if (options.mode <= 4)
        aacPlan.windows.push_back(&sine);
    FamilyPlan vorbisPlan;
    vorbisPlan.windows = {&vorbis};
    FamilyPlan opusPlan;
    opusPlan.n = 960;
    opusPlan.windows = {&celtW};
    opusPlan.scanFrames = 1;
    opusPlan.confirmFrom = 4;
    opusPlan.confirmFrames = 4;
    vorbisPlan.confirmFrames = 3;
    vorbisPlan.scanFrames = 1;

    // The planes of every segment, with the 48 kHz conversion for Opus.
    struct Prepared {
        Planes planes;
        std::vector<std::vector<float>> at48;
        std::vector<bool> usable;
        int64_t start48 = 0;
    };
    std::vector<Prepared> prepared(wanted);
    const auto runPool = [&](const std::function<void(size_t)> &job) {
        std::atomic<size_t> next{0};
        const unsigned threads = std::min<unsigned>(options.threads ? options.threads : usableProcessors(),
                                                    unsigned(std::max<size_t>(1, wanted)));
        lossycheck::runPool(
            threads,
            [&] {
                for (size_t i; (i = next++) < wanted;)
                    job(i);
            },
            [&] { next = wanted; });
    };

    // Stage one: every position on a few frames.
    struct Scan {
        std::vector<std::vector<double>> aac, aacSteps; // per window
        std::vector<double> aacShort;
        std::vector<double> vorbis, opus, opusBand, mp2; // vorbis by class
        double aacTested = 0, vorbisTested = 0, opusTested = 0, mp2Tested = 0;
    };
    std::vector<Scan> scans(wanted);
    runPool([&](size_t i) {
        Prepared &p = prepared[i];
        Scan &r = scans[i];
        p.planes = planesOf(spans[i], channels);
        const int64_t start = candidates[i].start;
        p.start48 = rate == 44100 ? start / 147 * 160 : start;
        Mdct aac(1024), celt(960), aacShort(128);
        std::vector<float> shortLines(128);
        r.aac.assign(aacPlan.windows.size(), std::vector<double>(1024, 0.0));
        r.aacSteps = r.aac;
        r.aacShort.assign(1024, 0);
        r.vorbis.assign(kVorbisClass, 0);
        r.opus.assign(960, 0);
        r.opusBand.assign(960, 0);
        r.mp2.assign(kSubbands, 0);
        std::vector<std::vector<double>> counts, steps;
        std::vector<double> phaseCounts;
        const Planes planes48 = planesOf(spans48[i], channels);
        for (size_t q = 0; q < p.planes.data.size(); ++q) {
            const std::vector<float> &x = p.planes.data[q];
            const bool loud = !quiet(x, p.planes.floor[q]);
            p.usable.push_back(loud);
            std::vector<float> y;
            if (loud) {
                // Pre-emphasised as the Opus encoder did.
                y = planes48.data[q];
                for (size_t j = y.size() - 1; j > 0; --j)
                    y[j] -= 0.85f * y[j - 1];
            }
            p.at48.push_back(std::move(y));
            if (loud && candidates[i].loudest) {
                // MP2: subband samples at each phase; on a sweep, the
                // quieter segments show its phase less.
                const auto &floor = subbandFloor();
                std::array<double, kSubbands> sbThreshold{};
                for (int k = 0; k < kSubbands; ++k)
                    sbThreshold[size_t(k)] = kSmallFactor * floor[size_t(k)] * p.planes.floor[q] / kRounding;
                scanPolyphase(x.data(), kMp2Steps, sbThreshold, phaseCounts);
                for (int ph = 0; ph < kSubbands; ++ph)
                    r.mp2[size_t((start + ph) % kSubbands)] += phaseCounts[size_t(ph)];
                r.mp2Tested += double(kSubbands) * kMp2Steps;
            }
            if (!loud || !candidates[i].scanned)
                continue;
            const double threshold = kSmallFactor * p.planes.floor[q];
            PlaneInput in{x.data(), start, {threshold, p.planes.floor[q]}};
            scanAll(aac, aacPlan, in, counts, &steps);
            for (size_t w = 0; w < counts.size(); ++w)
                for (int o = 0; o < 1024; ++o) {
                    r.aac[w][size_t(o)] += counts[w][size_t(o)];
                    r.aacSteps[w][size_t(o)] += steps[w][size_t(o)];
                }
            for (int o = 0; o < 1024; ++o)
                for (int f = 0; f < aacPlan.scanFrames; ++f)
                    r.aacShort[size_t((start + o) % 1024)] += countShortBlocks(
                        x.data() + o + f * 1024, aacShort, shortSine.data(), threshold, shortLines);
            in.counts.stepFloor = 0;
            r.aacTested += 1024.0 * aacPlan.scanFrames;
            // Vorbis: the best of the eight positions of each class.
            scanAll(aac, vorbisPlan, in, counts);
            std::vector<double> cls(kVorbisClass, 0);
            for (int o = 0; o < 1024; ++o) {
                double &c = cls[size_t(o % kVorbisClass)];
                c = std::max(c, counts[0][size_t(o)]);
            }
            for (int c = 0; c < kVorbisClass; ++c)
                r.vorbis[size_t(c)] += cls[size_t(c)];
            r.vorbisTested += 1024.0 * vorbisPlan.scanFrames;
            const double opusThreshold = threshold * std::sqrt(1 + 0.85 * 0.85) * (rate == 44100 ? 1.5 : 1.0);
            PlaneInput in48{
                p.at48.back().data() + 1, p.start48 + 1, {opusThreshold, 0, kOpusBandFrom, kOpusBandTo}};
            scanAll(celt, opusPlan, in48, counts, &steps);
            for (int o = 0; o < 960; ++o) {
                r.opus[size_t(o)] += counts[0][size_t(o)];
                r.opusBand[size_t(o)] += steps[0][size_t(o)];
            }
            r.opusTested += 960.0 * opusPlan.scanFrames;
        }
    });

    size_t usable = 0;
    for (const Prepared &p : prepared)
        usable += std::find(p.usable.begin(), p.usable.end(), true) != p.usable.end();
    if (usable < 2)
        return true;
    const auto sum = [&](auto get, size_t n) {
        std::vector<double> all(n, 0.0);
        for (const Scan &r : scans) {
            const std::vector<double> &v = get(r);
            for (size_t j = 0; j < n; ++j)
                all[j] += v[j];
        }
        return all;
    };
    // MP2 has but 32 positions: the scan is its whole test.
    {
        const std::vector<double> all =
            sum([](const Scan &r) -> const std::vector<double> & { return r.mp2; }, kSubbands);
        double tested = 0;
        for (const Scan &r : scans)
            tested += r.mp2Tested;
        FamilyScore &s = findings.family[size_t(CodecFamily::Mp2)];
        s.offset = int(std::max_element(all.begin(), all.end()) - all.begin());
        s.z = zAt(all, size_t(s.offset), tested, &s.share);
        for (size_t k = 0; k < scans.size(); ++k)
            if (scans[k].mp2Tested > 0 &&
                zAt(scans[k].mp2, size_t(s.offset), scans[k].mp2Tested) >= kCodecSegmentZ) {
                ++s.showing;
                if (s.firstShowing < 0)
                    s.firstShowing = int(k);
                s.lastShowing = int(k);
            }
        s.usable = true;
        s.judged =
            int(std::count_if(scans.begin(), scans.end(), [](const Scan &r) { return r.mp2Tested > 0; }));
    }

    // Stage two: the leading positions of the scan, and those that decoders
    // leave (AAC: 0 where the encoder's priming is dropped or is 1,024 or
    // 2,048 samples, 64 for 2,112, 576 for 2,624; Vorbis: class 64 from
    // ffmpeg and oggenc, 0; Opus: 228 with the usual 312-sample pre-skip
    // dropped, 540 kept), against control positions on later frames of the
    // same segments.
    // AAC's leading positions come from each of its three counts, Opus's
    // from both of its own.
    std::vector<std::vector<double>> aacScans(2, std::vector<double>(1024, 0.0));
    aacScans.push_back(sum([](const Scan &r) -> const std::vector<double> & { return r.aacShort; }, 1024));
    for (size_t w = 0; w < aacPlan.windows.size(); ++w) {
        const std::vector<double> small =
            sum([w](const Scan &r) -> const std::vector<double> & { return r.aac[w]; }, 1024);
        const std::vector<double> equal =
            sum([w](const Scan &r) -> const std::vector<double> & { return r.aacSteps[w]; }, 1024);
        for (size_t j = 0; j < 1024; ++j) {
            aacScans[0][j] = std::max(aacScans[0][j], small[j]);
            aacScans[1][j] = std::max(aacScans[1][j], equal[j]);
        }
    }
    const Confirm aacConfirm = makeConfirm(aacScans, 1024, {0, 64, 576}, 4, 48);
    const Confirm vorbisConfirm = makeConfirm(
        {sum([](const Scan &r) -> const std::vector<double> & { return r.vorbis; }, kVorbisClass)},
        kVorbisClass, {64, 0}, 3, 12);
    const Confirm opusConfirm =
        makeConfirm({sum([](const Scan &r) -> const std::vector<double> & { return r.opus; }, 960),
                     sum([](const Scan &r) -> const std::vector<double> & { return r.opusBand; }, 960)},
                    960, {228, 540}, 4, 48);
    struct Confirmed {
        std::vector<std::vector<double>> aac, aacSteps; // per window
        std::vector<double> aacShort;
        std::vector<double> vorbis, opus, opusBand;
        std::vector<double> aacAsVorbis, aacAsVorbisSteps,
            aacAsVorbisShort; // AAC's positions, Vorbis's windows
        bool usable = false;
    };
    std::vector<Confirmed> confirmed(wanted);
    runPool([&](size_t i) {
        const Prepared &p = prepared[i];
        Confirmed &r = confirmed[i];
        Mdct aac(1024), celt(960), aacShort(128);
        std::vector<float> lines(1024), shortLines(128);
        r.aac.assign(aacPlan.windows.size(), std::vector<double>(aacConfirm.positions.size(), 0.0));
        r.aacSteps = r.aac;
        r.aacShort.assign(aacConfirm.positions.size(), 0.0);
        r.vorbis.assign(vorbisConfirm.positions.size(), 0.0);
        r.opus.assign(opusConfirm.positions.size(), 0.0);
        r.opusBand = r.opus;
        const int64_t start = candidates[i].start;
        for (size_t q = 0; q < p.planes.data.size(); ++q) {
            if (!p.usable[q])
                continue;
            r.usable = true;
            const double threshold = kSmallFactor * p.planes.floor[q];
            PlaneInput in{p.planes.data[q].data(), start, {threshold, p.planes.floor[q]}};
            for (size_t w = 0; w < aacPlan.windows.size(); ++w)
                for (size_t k = 0; k < aacConfirm.positions.size(); ++k)
                    r.aac[w][k] += countAt(aac, aacPlan, in, *aacPlan.windows[w], aacConfirm.positions[k],
                                           lines, &r.aacSteps[w][k]);
            for (size_t k = 0; k < aacConfirm.positions.size(); ++k) {
                const int o = int(((aacConfirm.positions[k] - start) % 1024 + 1024) % 1024);
                for (int f = aacPlan.confirmFrom; f < aacPlan.confirmFrom + aacPlan.confirmFrames; ++f)
                    r.aacShort[k] += countShortBlocks(in.x + o + f * 1024, aacShort, shortSine.data(),
                                                      threshold, shortLines);
            }
            in.counts.stepFloor = 0;
            for (size_t k = 0; k < vorbisConfirm.positions.size(); ++k) {
                double best = 0;
                for (int m = 0; m < 1024 / kVorbisClass; ++m)
                    best = std::max(best, countAt(aac, vorbisPlan, in, vorbis,
                                                  vorbisConfirm.positions[k] + m * kVorbisClass, lines));
                r.vorbis[k] += best;
            }
            const double opusThreshold = threshold * std::sqrt(1 + 0.85 * 0.85) * (rate == 44100 ? 1.5 : 1.0);
            PlaneInput in48{
                p.at48[q].data() + 1, p.start48 + 1, {opusThreshold, 0, kOpusBandFrom, kOpusBandTo}};
            for (size_t k = 0; k < opusConfirm.positions.size(); ++k)
                r.opus[k] +=
                    countAt(celt, opusPlan, in48, celtW, opusConfirm.positions[k], lines, &r.opusBand[k]);
        }
    });
    // The other segments may add more chance than evidence: the scanned
    // ones alone are judged too, and the better of the two counts.
    const auto judgeOf = [&](auto get, const Confirm &c, double tested) {
        FamilyScore best;
        for (const bool scannedOnly : {true, false}) {
            std::vector<std::vector<double>> perSegment;
            std::vector<int> index;
            for (size_t k = 0; k < confirmed.size(); ++k)
                if (confirmed[k].usable && (!scannedOnly || candidates[k].scanned)) {
                    perSegment.push_back(get(confirmed[k]));
                    index.push_back(int(k));
                }
            const FamilyScore s = judge(c, perSegment, index, tested, usable);
            if (best.offset < 0 || s.z > best.z)
                best = s;
        }
        return best;
    };
    double planesTested = 0;
    for (const Prepared &p : prepared)
        planesTested = std::max(planesTested, double(std::count(p.usable.begin(), p.usable.end(), true)));
    FamilyScore aacSmall, aacSteps;
    for (size_t w = 0; w < aacPlan.windows.size(); ++w) {
        const double tested = 1024.0 * aacPlan.confirmFrames * planesTested;
        const FamilyScore small = judgeOf([w](const Confirmed &r) { return r.aac[w]; }, aacConfirm, tested);
        if (aacSmall.offset < 0 || small.z > aacSmall.z)
            aacSmall = small;
        FamilyScore equal = judgeOf([w](const Confirmed &r) { return r.aacSteps[w]; }, aacConfirm, tested);
        equal.by = " by equal steps";
        if (aacSteps.offset < 0 || equal.z > aacSteps.z)
            aacSteps = equal;
    }
    FamilyScore aacShortScore = judgeOf([](const Confirmed &r) { return r.aacShort; }, aacConfirm,
                                        1024.0 * aacPlan.confirmFrames * planesTested);
    aacShortScore.by = " in short blocks";
    // Positions 128 samples apart share most of their short blocks, so
    // chance picks among fewer independent ones and must be ruled out more
    // firmly.
    aacShortScore.least = kShortBlocksFoundZ;
    const auto isFound = [](const FamilyScore &f) { return f.usable && f.z >= f.least && f.showing >= 2; };
    // The count that finds the grid, the strongest of them; else the
    // strongest.
    const FamilyScore *aacBest = &aacSmall;
    for (const FamilyScore *f : {&aacSteps, &aacShortScore})
        if (std::pair(isFound(*f), f->z) > std::pair(isFound(*aacBest), aacBest->z))
            aacBest = f;
    findings.family[size_t(CodecFamily::Aac)] = *aacBest;
    // Short blocks of Vorbis show through AAC's: clearly seen ones are
    // compared below even where they do not count as found.
    const bool aacInShortBlocks = aacShortScore.z >= kCodecFoundZ && aacShortScore.showing >= 2;
    findings.family[size_t(CodecFamily::Vorbis)] =
        judgeOf([](const Confirmed &r) { return r.vorbis; }, vorbisConfirm,
                1024.0 * vorbisPlan.confirmFrames * planesTested);
    {
        const FamilyScore all = judgeOf([](const Confirmed &r) { return r.opus; }, opusConfirm,
                                        960.0 * opusPlan.confirmFrames * planesTested);
        const FamilyScore band =
            judgeOf([](const Confirmed &r) { return r.opusBand; }, opusConfirm,
                    double(kOpusBandTo - kOpusBandFrom) * opusPlan.confirmFrames * planesTested);
        findings.family[size_t(CodecFamily::Opus)] = band.z > all.z ? band : all;
    }
    for (FamilyScore &f : findings.family)
        f.found = isFound(f);
    // AAC frames show through Vorbis's window too, Vorbis without short
    // blocks keeps one position modulo 1,024, and both have short blocks of
    // 256 samples: at AAC's positions, the window that fits better names
    // the codec, each count against its own kind.
    FamilyScore &aacFound = findings.family[size_t(CodecFamily::Aac)];
    FamilyScore &vorbisFound = findings.family[size_t(CodecFamily::Vorbis)];
    if ((aacFound.found && vorbisFound.found) || aacInShortBlocks) {
        runPool([&](size_t i) {
            const Prepared &p = prepared[i];
            Confirmed &r = confirmed[i];
            Mdct mdct(1024), shortMdct(128);
            std::vector<float> lines(1024), shortLines(128);
            r.aacAsVorbis.assign(aacConfirm.positions.size(), 0.0);
            r.aacAsVorbisSteps = r.aacAsVorbis;
            r.aacAsVorbisShort = r.aacAsVorbis;
            for (size_t q = 0; q < p.planes.data.size(); ++q)
                if (p.usable[q]) {
                    PlaneInput in{p.planes.data[q].data(),
                                  candidates[i].start,
                                  {kSmallFactor * p.planes.floor[q], p.planes.floor[q]}};
                    for (size_t k = 0; k < aacConfirm.positions.size(); ++k)
                        r.aacAsVorbis[k] += countAt(mdct, aacPlan, in, vorbis, aacConfirm.positions[k], lines,
                                                    &r.aacAsVorbisSteps[k]);
                    for (size_t k = 0; k < aacConfirm.positions.size(); ++k) {
                        const int o = int(((aacConfirm.positions[k] - in.start) % 1024 + 1024) % 1024);
                        for (int f = aacPlan.confirmFrom; f < aacPlan.confirmFrom + aacPlan.confirmFrames;
                             ++f)
                            r.aacAsVorbisShort[k] +=
                                countShortBlocks(in.x + o + f * 1024, shortMdct, shortVorbis.data(),
                                                 in.counts.threshold, shortLines);
                    }
                }
        });
        const double tested = 1024.0 * aacPlan.confirmFrames * planesTested;
        const FamilyScore vorbisSmall =
            judgeOf([](const Confirmed &r) { return r.aacAsVorbis; }, aacConfirm, tested);
        const FamilyScore vorbisSteps =
            judgeOf([](const Confirmed &r) { return r.aacAsVorbisSteps; }, aacConfirm, tested);
        FamilyScore vorbisShort =
            judgeOf([](const Confirmed &r) { return r.aacAsVorbisShort; }, aacConfirm, tested);
        vorbisShort.least = kShortBlocksFoundZ;
        const bool aacFits = ((isFound(aacSmall) && aacSmall.z > vorbisSmall.z) ||
                              (isFound(aacSteps) && aacSteps.z > vorbisSteps.z) ||
                              (isFound(aacShortScore) && aacShortScore.z > vorbisShort.z)) &&
                             !(isFound(vorbisShort) && vorbisShort.z > aacBest->z);
        if (aacFits) {
            vorbisFound.found = false;
        } else {
            aacFound.found = false;
            // Found in short blocks alone, they are Vorbis's.
            if (!vorbisFound.found && isFound(vorbisShort) && vorbisShort.z > aacBest->z) {
                vorbisFound = vorbisShort;
                vorbisFound.offset %= kVorbisClass;
                vorbisFound.by = " in short blocks";
                vorbisFound.found = true;
            }
        }
    }
    return true;
}

std::vector<CodecFinding> codecFindings(const AnalysisInput &input)
{
    CodecOptions options;
    options.mode = input.mode;
    options.threads = input.threads;
    CodecFindings findings;
    std::vector<CodecFinding> out;
    if (!findCodecs(input.source, options, findings) || findings.segments == 0)
        return out;
    for (int i = 0; i < kCodecFamilies; ++i) {
        const FamilyScore &f = findings.family[size_t(i)];
        CodecFinding c;
        c.family = codecFamilyName(CodecFamily(i));
        c.found = f.found;
        c.score = f.z;
        c.threshold = f.least;
        if (f.found) {
            const double llr = std::min(6.0, 0.75 * (f.z - 4));
            c.percent = int(std::lround(100 / (1 + std::exp(-llr))));
        }
        if (f.firstShowing >= 0) {
            c.firstFrame = findings.starts[size_t(f.firstShowing)];
            c.endFrame =
                std::min(input.source.frames(), findings.starts[size_t(f.lastShowing)] + kSpanFrames);
        }
        char detail[96];
        std::snprintf(detail, sizeof detail, "position %d%s, in %d of %d segments", f.offset, f.by, f.showing,
                      f.judged);
        c.detail = detail;
        out.push_back(std::move(c));
    }
    return out;
}

} // namespace lossycheck
