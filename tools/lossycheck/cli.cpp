// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "cli.h"

#include "detector.h"
#include "wavereader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#ifndef LOSSYCHECK_VERSION
// Turns a command line into a verdict on one audio file. run parses the arguments, opens the file
// with a WaveReader, hands it to detect and prints from the Verdict that comes back. Error
// messages go to out with the verdict, while err receives the measurements of -v. The exit status
// is 0 for help or a completed analysis, whatever the verdict, 1 when opening, reading or memory
// fails, and 2 for a wrong command line.
#define LOSSYCHECK_VERSION "1.0.0"
#endif

namespace lossycheck {

namespace {

void banner(FILE *out)
{
    // The version is joined to its neighbours as the program is compiled, so LOSSYCHECK_VERSION
    // must be a string literal, quotes included.
    std::fputs("lossycheck: lossy-artifact detector of Sonoquill, version " LOSSYCHECK_VERSION "\n"
               "Finds the MPEG-1 Layer III granule grid in PCM audio\n"
               "Copyright (c) Sonoquill developers, GPL-3.0-or-later\n\n",
               out);
}

void usage(FILE *out)
{
    std::fputs("Usage: auCDtect [-h] [-v] [-mN] FILE\n"
               "  -mN  detect mode N = 0..40: 0 is the most accurate and slowest (default 8)\n"
               "  -v   print the measurements behind the verdict to standard error\n"
               "  -h   show this help\n"
               "FILE is a RIFF WAVE (16 to 32-bit PCM or 32-bit float), FLAC, WavPack, Monkey's Audio or\n"
               "Shorten file, mono or stereo.\n",
               out);
}

const char *errorLine(WaveError e)
{
    // Without a default label, a compiler can warn when WaveError gains a value that has no
    // message here.
    switch (e) {
    case WaveError::CannotOpen:
        return "error: can't open file";
    case WaveError::BadHeader:
        return "error: can't read wave header";
    case WaveError::Unsupported:
        return "error: file format is not supported";
    case WaveError::ReadFailed:
        return "error: can't read from file";
    case WaveError::Truncated:
        return "error: file is possibly truncated or corrupt";
    case WaveError::None:
        break;
    }
    return "";
}

std::string clock(int64_t frame, int rate)
{
    // Parts of a second are dropped, and a rate of zero can't divide. At 44,100 Hz, frame
    // 3,307,500 is 75 seconds, shown as 1:15; minutes run on past an hour, so 4,000 seconds give
    // 66:40.
    const int64_t seconds = frame / std::max(1, rate);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return text;
}

bool parseMode(const char *text, int &mode)
{
    // An empty number is refused, so a bare -m is an error. Two digits at most also keep the sum
    // below from overflowing.
    if (!*text || std::strlen(text) > 2)
        return false;
    mode = 0;
    for (const char *p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        mode = mode * 10 + (*p - '0');
    }
    // mode has been overwritten even when this is false: "41" leaves 41 there. The caller must not
    // use it then.
    return mode <= 40;
}

} // namespace

int run(int argc, char **argv, FILE *out, FILE *err)
{
    int mode = 8;
    bool verbose = false;
    const char *path = nullptr;
    const char *bad = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        // Help returns at once, so "-v -h" prints it even with no file.
        if (!std::strcmp(a, "-h") || !std::strcmp(a, "--help")) {
            banner(out);
            usage(out);
            return 0;
        }
        if (!std::strcmp(a, "-v"))
            verbose = true;
        else if (!std::strncmp(a, "-m", 2)) {
            // A later valid -mN replaces an earlier one.
            if (!parseMode(a + 2, mode))
                bad = a;
        } else if (a[0] == '-' && a[1])
            bad = a;
        else if (path)
            bad = a;
        else
            path = a;
        // Stopping here makes the message name the first bad argument; in "-x -h" the help is not
        // reached. A lone "-" is not bad: it counts as a file name.
        if (bad)
            break;
    }
    banner(out);
    if (bad || !path) {
        usage(out);
        if (bad)
            std::fprintf(out, "error: invalid argument '%s'\n", bad);
        else
            std::fputs("error: no file given\n", out);
        return 2;
    }

    // The reader's setup, the analysis and the strings built for -v all lie inside, so running out
    // of memory in this thread ends in a message and status 1.
    try {
        WaveReader reader;
        if (const WaveError e = reader.open(path); e != WaveError::None) {
            std::fprintf(out, "%s\n", errorLine(e));
            return 1;
        }
        DetectOptions options;
        options.mode = mode;
        // Benchmarks measure one core; a bad value means all of them.
        if (const char *threads = std::getenv("LOSSYCHECK_THREADS"))
            options.threads = unsigned(std::max(0, std::atoi(threads)));
        // The carriage return makes each percentage overwrite the last. With no newline to push it
        // out, the row needs the flush.
        options.progress = [out](int percent) {
            std::fprintf(out, "\r[%3d%%]", percent);
            std::fflush(out);
        };
        Verdict v;
        const bool ok = detect(reader, options, v);
        // Ends the progress row before either an error or the verdict is printed.
        std::fputs("\n", out);
        if (!ok) {
            std::fprintf(out, "%s\n", errorLine(WaveError::ReadFailed));
            return 1;
        }
        if (verbose) {
            const GridResult &g = v.grid;
            // g.channel is flat, with kBlockShapes scores in a row per channel, so channel 2
            // starts at 2 * kBlockShapes. The maximum starts from zero: a channel with negative
            // scores alone is shown as 0.
            const auto best = [&g](int channel) {
                double z = 0;
                for (int t = 0; t < kBlockShapes; ++t)
                    z = std::max(z, g.channel[size_t(channel * kBlockShapes + t)].z);
                return z;
            };
            std::fprintf(
                err,
                "measure: segments=%d z=%.2f offset=%d halves=%d/%d agree=%d runnerup=%.2f periodic=%d"
                " zL=%.2f zR=%.2f zM=%.2f zS=%.2f share=%.3f level=%.1f cutoff=%.0f cliff=%.1f"
                " encoderlike=%d fullband=%d lattice=%d/%.2f@%d/%u llr=%.2f\n",
                v.segments, g.z, g.offset, g.firstHalfOffset, g.secondHalfOffset, int(g.halvesAgree),
                g.runnerUpZ, int(g.periodic), best(0), best(1), best(2), best(3), g.minShare, g.levelDb,
                v.spectrum.cutoffHz, v.spectrum.cliffDb, int(v.spectrum.encoderLike),
                int(v.spectrum.fullBand), int(g.lattice.found), g.lattice.z, g.lattice.offset, g.lattice.hits,
                v.llr);
        }
        if (verbose) {
            std::fputs("scores:", err);
            for (const ChannelScore &c : v.grid.channel)
                std::fprintf(err, " %.1f@%d/%.1f", c.z, c.offset, c.runnerUpZ);
            std::fputs("\n", err);
        }
        if (verbose)
            for (const CodecFinding &f : v.findings) {
                std::string edge;
                // An edge of zero or less leaves the text empty, and the line simply goes without
                // it. 16,000 Hz reads ", band edge 16.0 kHz".
                if (f.bandEdgeHz > 0) {
                    char text[48];
                    std::snprintf(text, sizeof text, ", band edge %.1f kHz", f.bandEdgeHz / 1000);
                    edge = text;
                }
                // The strings clock returns last until the whole fprintf call is done, so their
                // c_str pointers hold. The comma before the detail is printed only when there is a
                // detail.
                if (f.found)
                    std::fprintf(err,
                                 "evidence: MPEG grid from %s to %s (%s), score %.1f against %.1f%s%s%s\n",
                                 clock(f.firstFrame, reader.sampleRate()).c_str(),
                                 clock(f.endFrame, reader.sampleRate()).c_str(), f.family.c_str(), f.score,
                                 f.threshold, edge.c_str(), f.detail.empty() ? "" : ", ", f.detail.c_str());
                else
                    std::fprintf(err, "evidence: no %s grid, score %.1f against %.1f%s%s%s%s\n",
                                 f.family.c_str(), f.score, f.threshold, edge.c_str(),
                                 f.doubtful ? ", doubtful" : "", f.detail.empty() ? "" : ", ",
                                 f.detail.c_str());
            }
        switch (v.kind) {
        case VerdictKind::Cdda:
            std::fprintf(out, "This track looks like CDDA with probability %d%%\n", v.percent);
            break;
        case VerdictKind::Mpeg:
            std::fprintf(out, "This track looks like MPEG with probability %d%%\n", v.percent);
            break;
        case VerdictKind::Unqualified:
            std::fputs("Could not qualify the source of this track\n", out);
            break;
        }
        std::fflush(out);
        return 0;
    } catch (const std::bad_alloc &) {
        // The newline comes first because the exception may have left a progress row unfinished.
        std::fputs("\nerror: insufficient memory available\n", out);
        std::fflush(out);
        return 1;
    }
}

} // namespace lossycheck
