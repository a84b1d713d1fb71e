// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "modes.h"
#include "output.h"

#include <memory>

namespace shntool {

namespace {

// Joins several audio inputs into one output with a single WAVE header and, for CD audio, zero
// padding to a whole sector. The work runs in two passes: the first checks the inputs and adds up
// their data sizes, the second copies the samples in the final order. The total has to be known
// before anything is written, because the header goes out first and holds the final data size. The
// inputs share one output object and one buffer, and the output is committed only after the last
// input has been copied and checked.
constexpr size_t i_JoinChunk = 256 * 1024;

// Why AIn's audio cannot follow AFirst's; empty when it can.
std::string Mismatch(const WaveHeader &AFirst, const WaveHeader &AIn)
{
    // The first difference found names the reason. The Format tag is not compared, so plain PCM
    // and extensible headers with equal figures can be joined.
    if (AIn.Channels != AFirst.Channels)
        return "number of channels differs among these files";
    if (AIn.SampleRate != AFirst.SampleRate)
        return "samples per second differs among these files";
    if (AIn.AvgBytesPerSec != AFirst.AvgBytesPerSec)
        return "average bytes per second differs among these files";
    if (AIn.BlockAlign != AFirst.BlockAlign)
        return "block align differs among these files";
    if (AIn.BitsPerSample != AFirst.BitsPerSample)
        return "bits per sample differs among these files";
    return {};
}

} // namespace

// Uses inputs.front() unchecked, so at least one input must be open; RunMode already turns away
// fewer than two names.
int RunJoin(Options &AOptions, Output &AOut)
{
    std::vector<std::unique_ptr<InputFile>> inputs;
    if (!OpenInputs(AOptions, AOut, inputs))
        return 1;
    uint64_t total = 0;
    bool cd = true;
    for (const auto &in : inputs) {
        if (FactsOf(*in).Truncated)
            return RunError(AOptions, "file seems to be truncated: [" + in->Name + "]");
        const std::string mismatch = Mismatch(inputs.front()->Wave, in->Wave);
        if (!mismatch.empty())
            return RunError(AOptions, mismatch);
        total += in->Wave.DataSize;
        cd = cd && in->Wave.CDQuality();
    }
    if (!ReorderInputs(AOptions, inputs))
        return 1;
    // The outer modulo turns a full sector into 0. With 5000 bytes, 5000 % 2352 = 296, so 2056
    // bytes are needed and the sum is 7056, three sectors; 4704 bytes need none.
    const uint64_t needs = cd ? (CD_SECTOR - total % CD_SECTOR) % CD_SECTOR : 0;
    const uint64_t pad = AOptions.JoinPad == 'n' ? 0 : needs;

    std::string target =
        OutputPath(AOptions, "", OutputPrefix(AOptions, "joined") + OutputSuffix(AOptions, ""));

    // Taken after the reordering, so the header follows the file that really comes first.
    WaveHeader format = inputs.front()->Wave;
    if (format.Format == WAVE_FORMAT_EXTENSIBLE && cd)
        format.Format = WAVE_FORMAT_PCM;
    WaveHeader joined = format;
    joined.DataSize = total + pad;
    const std::string totalLength = LengthText(joined, AOptions.Hours);
    const std::vector<uint8_t> header = CanonicalHeader(format, total + pad);
    const std::vector<uint8_t> zeros(pad, 0);

    OutputFile out;
    std::vector<uint8_t> buf(i_JoinChunk);
    std::string error;
    for (size_t i = 0; i < inputs.size(); ++i) {
        InputFile &in = *inputs[i];
        const auto line = [&] {
            if (!AOptions.Quiet)
                std::fprintf(stderr, "Joining [%s] (%s) --> [%s] (%s) : ", in.Name.c_str(),
                             LengthText(in.Wave, AOptions.Hours).c_str(), target.c_str(),
                             totalLength.c_str());
        };
        line();
        Progress progress(AOptions.Quiet ? std::string("none") : AOptions.Progress);
        progress.Start();
        const uint64_t base = in.Wave.TotalSize();
        uint64_t done = 0;
        bool ok = true;
        if (i == 0) {
            // The question comes up on the first file's line, as the output is opened.
            bool asked = false;
            const Clearance clearance = ClearTarget(AOptions, target, AOptions.Files, &asked);
            if (clearance == Clearance::Stop)
                return 1;
            if (asked && clearance == Clearance::Clear) {
                line();
                progress = Progress(AOptions.Quiet ? std::string("none") : AOptions.Progress);
                progress.Start();
            }
            if (clearance == Clearance::SameAsInput)
                return RunError(AOptions, "output file would overwrite input file: [" + target + "]");
            if (clearance != Clearance::Clear || !out.Open(AOptions, target, format, error) ||
                !out.Write(header.data(), header.size()))
                return RunError(AOptions, "could not open output file");
            done = header.size();
            if (!AOptions.Quiet)
                progress.Step(done, base);
            if (AOptions.JoinPad == 'b' && pad) {
                ok = out.Write(zeros.data(), zeros.size());
                done += pad;
                if (!AOptions.Quiet)
                    progress.Step(done, base);
            }
        }
        // The smaller value is picked in 64 bits before the cast. 600000 bytes are read as 262144,
        // 262144 and 75712.
        for (uint64_t left = in.Wave.DataSize; ok && left > 0;) {
            const size_t want = size_t(std::min<uint64_t>(buf.size(), left));
            const size_t got = in.Dec->Read(buf.data(), want);
            // Any read shorter than asked for is a failure, and the partial block is not written.
            if (got < want) {
                ok = false;
                error = ShortReadText(in);
            } else if (!out.Write(buf.data(), got)) {
                ok = false;
            } else {
                left -= got;
                done += got;
                if (!AOptions.Quiet)
                    progress.Step(done, base);
            }
        }
        if (ok) {
            const std::string verdict = in.Dec->Verdict();
            if (!verdict.empty()) {
                ok = false;
                error = verdict + ": [" + in.Name + "]";
            }
        }
        // The decoder is released only after its verdict was taken, and before the next input is
        // copied.
        in.Dec.reset();
        if (ok && i + 1 == inputs.size()) {
            if (AOptions.JoinPad == 'e' && pad)
                ok = out.Write(zeros.data(), zeros.size());
            // An odd data chunk is followed by its pad byte.
            const uint8_t zero = 0;
            // The extra byte is not counted in the header's data size. Sector padding makes the
            // sum even, so this concerns unpadded output, such as 1001 bytes of 8-bit mono.
            if (ok && (total + pad) % 2)
                ok = out.Write(&zero, 1);
        }
        if (ok && i + 1 == inputs.size() && !out.Commit(error))
            ok = false;
        if (!ok) {
            // A failed Write leaves no text in error, so an empty string here means that writing
            // failed.
            if (error.empty())
                error = "error while writing to output file: [" + target + "]";
            if (!AOptions.Quiet)
                progress.Finish(false, done, base);
            AOut.Warning(error);
            return RunError(AOptions, "failed to join files");
        }
        if (!AOptions.Quiet)
            progress.Finish(true, done, base);
    }
    // Goes by needs rather than pad, since pad is 0 under 'n' and could not tell how much is
    // lacking.
    if (!AOptions.Quiet && cd) {
        if (needs == 0)
            std::fputs(AOptions.JoinPad == 'n' ? "Output file was not padded, nor was it needed.\n"
                                               : "No padding needed.\n",
                       stderr);
        else if (AOptions.JoinPad == 'n')
            std::fprintf(stderr, "Output file was not padded, though it needs %llu bytes of padding.\n",
                         (unsigned long long)needs);
        else
            std::fprintf(stderr, "%s-padded output file with %llu zero-bytes.\n",
                         AOptions.JoinPad == 'b' ? "Pre" : "Post", (unsigned long long)needs);
    }
    return 0;
}

} // namespace shntool
