// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "modes.h"
#include "output.h"

#include <memory>

namespace shntool {

namespace {

// Re-cuts the audio of several CD-quality files so that tracks begin on CD sector boundaries,
// without changing the joined audio. RunFix opens and checks the inputs, works out where each
// output starts in the joined stream, and then copies the audio across through Chain, which hides
// the borders between inputs. Only the last output may get silence added to fill its final sector.
// Outputs are held back until all are written and are committed together at the end.
constexpr size_t i_FixChunk = 256 * 1024;

// The audio of the inputs read as one stream, a piece of one input at a time;
// each input is checked for damage once all of its audio has been read.
class Chain {
public:
    // Keeps a reference to the list, which must outlive the chain. Reading starts at input AFirst.
    Chain(std::vector<std::unique_ptr<InputFile>> &AInputs, size_t AFirst) : FInputs(AInputs), FIndex(AFirst)
    {
    }

    // Up to AMax bytes from the current input; 0 with AError set when it fell short or was damaged.
    size_t Read(uint8_t *ABuf, size_t AMax, std::string &AError)
    {
        // Moves past inputs whose audio is used up, checking each for damage on the way; an input
        // without audio is passed the same way.
        while (FIndex < FInputs.size() && FDone == FInputs[FIndex]->Wave.DataSize) {
            if (!Close(AError))
                return 0;
        }
        if (FIndex >= FInputs.size()) {
            AError = "input ended early";
            return 0;
        }
        InputFile &in = *FInputs[FIndex];
        // Stops at the end of the current input, so a call may return less than AMax without
        // anything being wrong; the caller just asks again.
        const size_t want = size_t(std::min<uint64_t>(AMax, in.Wave.DataSize - FDone));
        const size_t got = in.Dec->Read(ABuf, want);
        FDone += got;
        // A short read is an error, and the bytes that did arrive are given up with it.
        if (got < want) {
            AError = ShortReadText(in);
            return 0;
        }
        return got;
    }
    // Checks every input not yet checked, all of whose audio has been read.
    bool CloseFinished(std::string &AError)
    {
        // Read checks an input only when asked for more, so one that ends exactly with an output,
        // as the last does, would go unchecked without this loop.
        while (FIndex < FInputs.size() && FDone == FInputs[FIndex]->Wave.DataSize)
            if (!Close(AError))
                return false;
        return true;
    }

private:
    // Asks the decoder for its verdict and then frees it, so finished inputs hold no file or
    // helper process. After a failure the decoder is gone and the index has not moved, so the
    // chain must not be used again.
    bool Close(std::string &AError)
    {
        InputFile &in = *FInputs[FIndex];
        const std::string verdict = in.Dec->Verdict();
        in.Dec.reset();
        if (!verdict.empty()) {
            AError = verdict + ": [" + in.Name + "]";
            return false;
        }
        ++FIndex;
        FDone = 0;
        return true;
    }

    std::vector<std::unique_ptr<InputFile>> &FInputs;
    size_t FIndex;
    // Bytes read so far from the input at FIndex.
    uint64_t FDone = 0;
};

// Rounds a track break to a sector: up for 'f', to the nearest for 'u', down for anything else.
// With 2352-byte sectors, offset 6000 becomes 7056, 7056 and 4704; offset 5000 becomes 7056, 4704
// and 4704.
uint64_t Boundary(uint64_t AOffset, char AShift, uint64_t ALast)
{
    uint64_t b = AOffset / CD_SECTOR * CD_SECTOR;
    if (AShift == 'f' && b < AOffset)
        b += CD_SECTOR;
    else if (AShift == 'u')
        b = (AOffset + CD_SECTOR / 2) / CD_SECTOR * CD_SECTOR;
    // A break past the last whole sector would leave a track before the last unaligned.
    return std::min(b, ALast);
}

// The one format all outputs share; 44100 frames of 4 bytes make the 176400 bytes per second.
WaveHeader CDHeader()
{
    WaveHeader w;
    w.Format = WAVE_FORMAT_PCM;
    w.Channels = 2;
    w.SampleRate = 44100;
    w.AvgBytesPerSec = 176400;
    w.BlockAlign = 4;
    w.BitsPerSample = 16;
    return w;
}

} // namespace

int RunFix(Options &AOptions, Output &AOut)
{
    std::vector<std::unique_ptr<InputFile>> inputs;
    if (!OpenInputs(AOptions, AOut, inputs))
        return 1;
    // All inputs are looked at before giving up, so the user sees each unsuitable file in one run.
    bool usable = true;
    for (const auto &in : inputs) {
        if (!in->Wave.CDQuality()) {
            AOut.Warning("file is not CD-quality: [" + in->Name + "]");
            usable = false;
        } else if (FactsOf(*in).Truncated) {
            AOut.Warning("file seems to be truncated: [" + in->Name + "]");
            usable = false;
        }
    }
    if (!usable)
        return RunError(AOptions, "could not fix files due to errors, see above");
    // The order decides which audio is joined to which, so it has to be settled before any offsets
    // are worked out.
    if (!ReorderInputs(AOptions, inputs))
        return 1;

    const size_t n = inputs.size();
    uint64_t total = 0;
    bool needed = false;
    for (const auto &in : inputs) {
        total += in->Wave.DataSize;
        // One input that does not fill whole sectors is enough to need a fix.
        needed = needed || in->Wave.DataSize % CD_SECTOR != 0;
    }
    // In check mode the exit code answers "does this need fixing": 0 for yes, 1 for no.
    if (AOptions.CheckOnly)
        return needed ? 0 : 1;
    if (!needed)
        return RunError(AOptions, "everything seems fine, no need for fixing");

    // Where each output starts in the joined audio; the last ends with the audio.
    std::vector<uint64_t> starts(n + 1, 0);
    uint64_t offset = 0;
    for (size_t i = 0; i + 1 < n; ++i) {
        offset += inputs[i]->Wave.DataSize;
        // Sizes are differences of neighbouring starts, so starts may not go down. Two inputs of
        // 5000 bytes, rounded down, give starts 0, 4704 and 10000.
        starts[i + 1] = std::max(starts[i], Boundary(offset, AOptions.Shift, total / CD_SECTOR * CD_SECTOR));
    }
    starts[n] = total;
    // The outer remainder turns a full sector into 0 when the total already fits. A total of 10000
    // leaves 592 over and needs 1760 bytes.
    const uint64_t padding = (CD_SECTOR - total % CD_SECTOR) % CD_SECTOR;

    size_t first = 0;
    if (!AOptions.KeepUnchanged) {
        // Leading inputs of whole sectors keep their borders, so they need no new copy. The last
        // input is never skipped, which leaves at least one output.
        while (first + 1 < n && inputs[first]->Wave.DataSize % CD_SECTOR == 0)
            ++first;
        if (first > 0)
            AOut.Warning(first == 1 ? std::string("skipping first 1 file because it would not be changed")
                                    : "skipping first " + std::to_string(first) +
                                          " files because they would not be changed");
    }

    // The skipped files hold no audio of the outputs: the stream starts after them.
    Chain chain(inputs, first);
    std::vector<uint8_t> buf(i_FixChunk);
    std::string error;
    std::vector<std::unique_ptr<OutputFile>> outputs;
    const WaveHeader cd = CDHeader();
    for (size_t i = first; i < n; ++i) {
        const InputFile &in = *inputs[i];
        std::string target = OutputPath(AOptions, FolderOf(in.Name),
                                        OutputPrefix(AOptions, "") + BaseOf(in.Name, in.Module) +
                                            OutputSuffix(AOptions, "-fixed"));
        const Clearance clearance = ClearTarget(AOptions, target, AOptions.Files);
        if (clearance == Clearance::Stop)
            return 1;
        bool twice = false;
        // Earlier outputs do not have their final names yet, so two inputs leading to the same
        // name are found by comparing targets.
        for (const auto &earlier : outputs)
            twice = twice || earlier->Target() == target;
        const uint64_t size = starts[i + 1] - starts[i];
        const uint64_t pad = i + 1 == n && !AOptions.NoPad ? padding : 0;
        if (!AOptions.Quiet)
            std::fprintf(stderr, "Fixing [%s] (%s) --> [%s] : ", in.Name.c_str(),
                         LengthText(in.Wave, AOptions.Hours).c_str(), target.c_str());
        Progress progress(AOptions.Quiet ? std::string("none") : AOptions.Progress);
        progress.Start();
        auto out = std::make_unique<OutputFile>();
        // The header already counts the padding, so it can be written first and needs no
        // correction later.
        const std::vector<uint8_t> header = CanonicalHeader(cd, size + pad);
        // The tests run from left to right, so nothing is opened when the name is taken twice or
        // not clear.
        if (twice || clearance != Clearance::Clear || !out->Open(AOptions, target, cd, error) ||
            !out->Write(header.data(), header.size())) {
            if (!AOptions.Quiet)
                progress.Skipped();
            return RunError(AOptions,
                            twice ? "output file would overwrite another output file: [" + target + "]"
                            : clearance == Clearance::SameAsInput
                                ? "output file would overwrite input file: [" + target + "]"
                                : "could not open output file: [" + target + "]");
        }
        const uint64_t base = header.size() + size;
        uint64_t done = 0;
        bool ok = true;
        while (ok && done < size) {
            // The request is capped at what this output still needs, leaving the rest of the
            // current input for the next one.
            const size_t got =
                chain.Read(buf.data(), size_t(std::min<uint64_t>(buf.size(), size - done)), error);
            if (got == 0) {
                ok = false;
            } else if (!out->Write(buf.data(), got)) {
                ok = false;
                error = "error while writing to output file: [" + target + "]";
            } else {
                done += got;
                if (!AOptions.Quiet)
                    progress.Step(done, base);
            }
        }
        // The output is good only when every input it holds was read whole and undamaged.
        ok = ok && chain.CloseFinished(error);
        if (ok && (pad || (size + pad) % 2)) {
            // An odd data chunk is followed by its pad byte.
            const std::vector<uint8_t> zeros(pad + (size + pad) % 2, 0);
            if (!out->Write(zeros.data(), zeros.size())) {
                ok = false;
                error = "error while writing to output file: [" + target + "]";
            }
        }
        if (!ok) {
            if (!AOptions.Quiet)
                progress.Finish(false, done, base);
            AOut.Warning(error);
            // Returning drops the outputs gathered so far without committing them.
            return RunError(AOptions, "failed to fix files");
        }
        if (!AOptions.Quiet)
            progress.Finish(true, done, base);
        // Kept until the whole run has succeeded; the list also serves the duplicate check above.
        outputs.push_back(std::move(out));
    }
    // Each output takes its name only when all of them are complete: a failed run leaves none behind.
    for (auto &out : outputs)
        if (!out->Commit(error))
            return RunError(AOptions, error);
    if (!AOptions.Quiet) {
        // The padding is worked out even when it was not applied, so the message can say what is
        // lacking.
        if (padding == 0)
            std::fputs(AOptions.NoPad ? "Last file was not padded, nor was it needed.\n"
                                      : "No padding needed.\n",
                       stderr);
        else if (AOptions.NoPad)
            std::fprintf(stderr, "Last file was not padded, though it needs %llu bytes of padding.\n",
                         (unsigned long long)padding);
        else
            std::fprintf(stderr, "Padded last file with %llu zero-bytes.\n", (unsigned long long)padding);
    }
    return 0;
}

} // namespace shntool
