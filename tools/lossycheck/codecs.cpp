// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "codecs.h"

#include "detector.h"
#include "hybrid.h"

#include <algorithm>
#include <atomic>
#include <cmath>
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
constexpr int kSpanFrames = 12288;
// Margin of the 48 kHz conversion's filter on either side.
constexpr int kTaps = 48;
constexpr int kPhases = 160;
constexpr double kSmallFactor = 2.0;              // lines below this many rounding floors count as zero
constexpr double kRounding = 0.28867513459481287; // sqrt(1/12)

unsigned usableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return unsigned(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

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

const std::vector<float> &resampleTable()
{
    static const std::vector<float> table = [] {
        // 160 phases x 2 kTaps taps; the passband reaches 21 kHz.
        std::vector<float> t(size_t(kPhases * 2 * kTaps));
        const double cutoff = 21000.0 / 22050.0;
        const double beta = 9.0;
        for (int p = 0; p < kPhases; ++p) {
            const double frac = double((p * 147) % 160) / 160.0;
            double sum = 0;
            for (int j = 0; j < 2 * kTaps; ++j) {
                const double x = (j - kTaps + 1) - frac; // tap position relative to the output time
                const double r = x / kTaps;
                const double win =
                    std::abs(r) >= 1 ? 0 : besselI0(beta * std::sqrt(1 - r * r)) / besselI0(beta);
                const double sinc = x == 0 ? cutoff : std::sin(kPi * cutoff * x) / (kPi * x);
                t[size_t(p * 2 * kTaps + j)] = float(sinc * win);
                sum += sinc * win;
            }
            for (int j = 0; j < 2 * kTaps; ++j)
                t[size_t(p * 2 * kTaps + j)] = float(t[size_t(p * 2 * kTaps + j)] / sum);
        }
        return t;
    }();
    return table;
}

struct Counts {
    std::vector<double> all, first, second;
    explicit Counts(size_t n = 0) : all(n), first(n), second(n) {}
};

FamilyScore score(const Counts &c, double tested)
{
    FamilyScore s;
    const auto best = [](const std::vector<double> &v) {
        return int(std::max_element(v.begin(), v.end()) - v.begin());
    };
    const double med = median(c.all);
    std::vector<double> dev;
    dev.reserve(c.all.size());
    for (double v : c.all)
        dev.push_back(std::abs(v - med));
    // Counts of a binomial spread at least by its own deviation.
    const double share = tested > 0 ? med / tested : 0;
    const double spread = std::max(1.4826 * median(dev), 0.5 * std::sqrt(std::max(1.0, med * (1 - share))));
    s.offset = best(c.all);
    s.z = (c.all[size_t(s.offset)] - med) / spread;
    s.halves[0] = best(c.first);
    s.halves[1] = best(c.second);
    s.share = share;
    return s;
}

struct Segment {
    int64_t start = 0;
    double loudness = 0;
    bool clipped = false;
};

// Mid and side (or the one channel) of a span, floats in 16-bit units, with
// the rounding floor of each.
struct Planes {
    std::vector<std::vector<float>> data;
    std::vector<double> floor;
};

Planes planesOf(const std::vector<int16_t> &span, int channels)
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

// Small lines of F frames of an MDCT grid at every offset 0..n-1 of one
// plane; perOffset[o] gets the count, tested the lines per offset.
void scanMdct(const float *x, Mdct &mdct, const float *window, int frames, double threshold,
              std::vector<double> &perOffset)
{
    const int n = mdct.size();
    std::vector<float> lines(static_cast<size_t>(n));
    perOffset.assign(size_t(n), 0);
    for (int o = 0; o < n; ++o) {
        double small = 0;
        for (int f = 0; f < frames; ++f) {
            mdct.forward(x + o + f * n, window, lines.data());
            for (float v : lines)
                small += std::abs(v) < threshold;
        }
        perOffset[size_t(o)] = small;
    }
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

constexpr int kAacFrames = 3;
constexpr int kOpusFrames = 6;
constexpr int kMp2Steps = 288; // eight frames of 36 subband samples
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

void resample44To48(const float *in, int64_t inCount, int64_t outFirst, int outCount, float *out)
{
    const auto &table = resampleTable();
    for (int m = 0; m < outCount; ++m) {
        const int64_t t = outFirst + m;
        // Input time t 147/160 = base + phase/160.
        const int64_t num = t * 147;
        const int64_t base = num >= 0 ? num / 160 : -((-num + 159) / 160);
        const int phase = int(t % kPhases + kPhases) % kPhases;
        const float *taps = &table[size_t(phase * 2 * kTaps)];
        double sum = 0;
        for (int j = 0; j < 2 * kTaps; ++j) {
            const int64_t i = base + j - kTaps + 1;
            if (i >= 0 && i < inCount)
                sum += double(taps[j]) * in[i];
        }
        out[m] = float(sum);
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
    return std::max(3, int(std::lround(16 * std::pow(2.0, -mode / 10.0))));
}

bool findCodecs(WaveReader &reader, const CodecOptions &options, CodecFindings &findings)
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
    std::vector<int16_t> buffer;
    constexpr int64_t kStride = 147 * 97;
    for (int64_t s = 0; s + kSpanFrames <= frames; s += kStride) {
        if (!reader.read(s, kSpanFrames, buffer))
            return false;
        double sum = 0;
        bool clipped = false;
        for (size_t j = 0; j < buffer.size(); ++j) {
            const int v = buffer[j];
            sum += double(v) * v;
            if ((v >= 32767 || v <= -32768) && j >= size_t(channels) && buffer[j - size_t(channels)] == v)
                clipped = true;
        }
        const double rms = std::sqrt(sum / double(buffer.size()));
        if (rms >= 1.0)
            candidates.push_back({s, rms, clipped});
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Segment &a, const Segment &b) {
        if (a.clipped != b.clipped)
            return !a.clipped;
        return a.loudness > b.loudness;
    });
    const size_t wanted = std::min(candidates.size(), size_t(codecSegmentsForMode(options.mode)));
    candidates.resize(wanted);
    std::sort(candidates.begin(), candidates.end(),
              [](const Segment &a, const Segment &b) { return a.start < b.start; });
    findings.segments = int(wanted);

    std::vector<std::vector<int16_t>> spans(wanted);
    for (size_t i = 0; i < wanted; ++i)
        if (!reader.read(candidates[i].start, kSpanFrames, spans[i]))
            return false;

    const std::vector<float> sine = sineWindow(1024), kbd = kbdWindow(1024), vorbis = vorbisWindow(1024),
                             celtW = celtWindow();
    const bool opusRate = rate == 44100 || rate == 48000;
    // Debian's AAC encoder takes the KBD window; others the sine window.
    const bool sineToo = options.mode <= 10;

    // Per segment and family: counts by grid position, and lines tested.
    struct Result {
        std::vector<double> aacSine, aacKbd, vorbis, vorbisLong, opus, mp2;
        double aacTested = 0, vorbisTested = 0, opusTested = 0, mp2Tested = 0;
        bool usable = false;
    };
    std::vector<Result> results(wanted);
    std::atomic<size_t> next{0};
    const auto work = [&] {
        Mdct aac(1024), celt(960);
        for (size_t i; (i = next++) < wanted;) {
            Result &r = results[i];
            const int64_t start = candidates[i].start;
            const Planes planes = planesOf(spans[i], channels);
            r.aacSine.assign(1024, 0);
            r.aacKbd.assign(1024, 0);
            r.vorbis.assign(kVorbisClass, 0);
            r.vorbisLong.assign(1024, 0);
            r.opus.assign(960, 0);
            r.mp2.assign(kSubbands, 0);
            std::vector<double> counts;
            for (size_t p = 0; p < planes.data.size(); ++p) {
                const std::vector<float> &x = planes.data[p];
                if (quiet(x, planes.floor[p]))
                    continue;
                r.usable = true;
                const double threshold = kSmallFactor * planes.floor[p];
                if (sineToo) {
                    scanMdct(x.data(), aac, sine.data(), kAacFrames, threshold, counts);
                    for (int o = 0; o < 1024; ++o)
                        r.aacSine[size_t((start + o) % 1024)] += counts[size_t(o)];
                }
                scanMdct(x.data(), aac, kbd.data(), kAacFrames, threshold, counts);
                for (int o = 0; o < 1024; ++o)
                    r.aacKbd[size_t((start + o) % 1024)] += counts[size_t(o)];
                r.aacTested += 1024.0 * kAacFrames;
                // Vorbis: the best of the eight offsets of each class.
                scanMdct(x.data(), aac, vorbis.data(), kAacFrames, threshold, counts);
                std::vector<double> cls(kVorbisClass, 0);
                for (int o = 0; o < 1024; ++o) {
                    double &c = cls[size_t((start + o) % kVorbisClass)];
                    c = std::max(c, counts[size_t(o)]);
                    r.vorbisLong[size_t((start + o) % 1024)] += counts[size_t(o)];
                }
                for (int c = 0; c < kVorbisClass; ++c)
                    r.vorbis[size_t(c)] += cls[size_t(c)];
                r.vorbisTested += 1024.0 * kAacFrames;
                // MP2: subband samples at each phase.
                const auto &floor = subbandFloor();
                std::array<double, kSubbands> sbThreshold{};
                for (int k = 0; k < kSubbands; ++k)
                    sbThreshold[size_t(k)] = kSmallFactor * floor[size_t(k)] * planes.floor[p] / kRounding;
                scanPolyphase(x.data(), kMp2Steps, sbThreshold, counts);
                for (int ph = 0; ph < kSubbands; ++ph)
                    r.mp2[size_t((start + ph) % kSubbands)] += counts[size_t(ph)];
                r.mp2Tested += double(kSubbands) * kMp2Steps;
                // Opus: back at 48 kHz, pre-emphasised as the encoder did.
                if (opusRate) {
                    constexpr int len48 = (kOpusFrames + 2) * 960 + 1;
                    std::vector<float> y(len48);
                    int64_t start48;
                    if (rate == 44100) {
                        start48 = start / 147 * 160;
                        // From 48 kHz time 0 of the span.
                        resample44To48(x.data(), int64_t(x.size()), 0, len48, y.data());
                    } else {
                        start48 = start;
                        std::copy(x.begin(), x.begin() + len48, y.begin());
                    }
                    for (int j = len48 - 1; j > 0; --j)
                        y[size_t(j)] -= 0.85f * y[size_t(j - 1)];
                    const double opusThreshold =
                        threshold * std::sqrt(1 + 0.85 * 0.85) * (rate == 44100 ? 1.5 : 1.0);
                    scanMdct(y.data() + 1, celt, celtW.data(), kOpusFrames, opusThreshold, counts);
                    for (int o = 0; o < 960; ++o)
                        r.opus[size_t((start48 + 1 + o) % 960)] += counts[size_t(o)];
                    r.opusTested += 960.0 * kOpusFrames;
                }
            }
        }
    };
    const unsigned threads = std::min<unsigned>(options.threads ? options.threads : usableProcessors(),
                                                unsigned(std::max<size_t>(1, wanted)));
    {
        std::vector<std::thread> pool;
        std::exception_ptr failure;
        std::mutex failureMutex;
        const auto guarded = [&] {
            try {
                work();
            } catch (...) {
                std::lock_guard lock(failureMutex);
                failure = std::current_exception();
                next = wanted;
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

    size_t usable = 0;
    for (const Result &r : results)
        usable += r.usable;
    const auto gather = [&](auto member, size_t n, double Result::*tested) {
        Counts c(n);
        double t = 0;
        size_t k = 0;
        for (const Result &r : results) {
            if (!r.usable)
                continue;
            const std::vector<double> &v = r.*member;
            for (size_t j = 0; j < n; ++j) {
                c.all[j] += v[j];
                (k < usable / 2 ? c.first : c.second)[j] += v[j];
            }
            t += r.*tested;
            ++k;
        }
        FamilyScore s = score(c, t);
        s.usable = usable >= 2;
        return s;
    };
    FamilyScore sineScore = gather(&Result::aacSine, 1024, &Result::aacTested);
    FamilyScore kbdScore = gather(&Result::aacKbd, 1024, &Result::aacTested);
    findings.family[size_t(CodecFamily::Aac)] = kbdScore.z > sineScore.z ? kbdScore : sineScore;
    findings.family[size_t(CodecFamily::Vorbis)] =
        gather(&Result::vorbis, kVorbisClass, &Result::vorbisTested);
    // AAC frames show through Vorbis's window too, and Vorbis without short
    // blocks keeps one position modulo 1,024: the window that fits better names it.
    const FamilyScore vorbisLong = gather(&Result::vorbisLong, 1024, &Result::vorbisTested);
    findings.family[size_t(CodecFamily::Opus)] = gather(&Result::opus, 960, &Result::opusTested);
    findings.family[size_t(CodecFamily::Mp2)] = gather(&Result::mp2, kSubbands, &Result::mp2Tested);
    for (FamilyScore &f : findings.family)
        f.found = f.usable && f.halves[0] == f.halves[1] && f.halves[0] == f.offset && f.z >= kCodecFoundZ;
    FamilyScore &aacScore = findings.family[size_t(CodecFamily::Aac)];
    FamilyScore &vorbisScore = findings.family[size_t(CodecFamily::Vorbis)];
    if (aacScore.found && vorbisScore.found) {
        if (vorbisLong.z > aacScore.z)
            aacScore.found = false;
        else
            vorbisScore.found = false;
    }
    return true;
}

bool joinCodecs(WaveReader &reader, const DetectOptions &options, Verdict &verdict)
{
    if (verdict.kind == VerdictKind::Mpeg)
        return true;
    CodecOptions codecOptions;
    codecOptions.mode = options.mode;
    codecOptions.threads = options.threads;
    if (!findCodecs(reader, codecOptions, verdict.codecs))
        return false;
    verdict.codecsScanned = true;
    if (!verdict.codecs.found())
        return true;
    const FamilyScore &f = verdict.codecs.family[size_t(verdict.codecs.best())];
    const double llr = std::min(6.0, 0.75 * (f.z - 4));
    verdict.kind = VerdictKind::Mpeg;
    verdict.percent = int(std::lround(100 / (1 + std::exp(-llr))));
    verdict.llr = llr;
    return true;
}

} // namespace lossycheck
