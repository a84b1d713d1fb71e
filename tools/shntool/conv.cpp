// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "modes.h"

namespace shntool {

namespace {

constexpr size_t i_TransferChunk = 256 * 1024;

} // namespace

std::string TransferWarning(uint64_t ADataSize)
{
    return "error while transferring " + std::to_string(ADataSize) + "-byte data chunk -- skipping.";
}

// Moves the audio from the decoder to AEncoder (or nowhere); false when the
// data fell short or the decoder found damage, with the warning in AWarning.
bool Transfer(InputFile &AIn, Encoder *AEncoder, Progress &AProgress, bool ASteps, std::string &AWarning,
              uint64_t &ADone)
{
    std::vector<uint8_t> buf(i_TransferChunk);
    const uint64_t total = AIn.Wave.DataSize;
    // The percentage counts the header too, against the RIFF chunk's size.
    const WaveHeader &w = AIn.Wave;
    const uint64_t base = w.TotalSize();
    if (ASteps)
        AProgress.Step(w.HeaderSize, base);
    ADone = 0;
    while (ADone < total) {
        const size_t want = size_t(std::min<uint64_t>(buf.size(), total - ADone));
        const size_t got = AIn.Dec->Read(buf.data(), want);
        if (got > 0 && AEncoder && !AEncoder->Write(buf.data(), got)) {
            AWarning = "error while writing to output file -- skipping.";
            return false;
        }
        ADone += got;
        if (got < want) {
            AWarning = TransferWarning(total);
            return false;
        }
        if (ASteps)
            AProgress.Step(w.HeaderSize + ADone, base);
    }
    // A WAVE file must also hold the chunks its RIFF size promises after the audio (a missing pad
    // byte is no missing chunk).
    if (!AIn.Compressed && ASteps) {
        const uint64_t size = AIn.FileSize - std::min(AIn.FileSize, AIn.Id3Size);
        if (size < w.TotalSize() && w.TotalSize() > w.HeaderSize + riff::PaddedSize(total)) {
            ADone = size > w.HeaderSize ? size - w.HeaderSize : 0;
            AWarning = "error while transferring " + std::to_string(w.TotalSize() - w.HeaderSize - total) +
                       " extra bytes -- skipping.";
            return false;
        }
    }
    const std::string verdict = AIn.Dec->Verdict();
    if (!verdict.empty()) {
        AWarning = verdict + " -- skipping.";
        return false;
    }
    return true;
}

int RunConv(const Options &AOptions, Output &AOut)
{
    const bool all =
        ForEachInput(AOptions, AOut, OpenFor::Audio, [&](const std::string &name, InputFile &in) {
            if (!AOptions.Quiet)
                std::fprintf(stderr, "Converting [%s] (%s) --> [/dev/null] : ", name.c_str(),
                             LengthText(in.Wave, AOptions.Hours).c_str());
            Progress progress(AOptions.Quiet ? std::string("none") : AOptions.Progress);
            progress.Start();
            std::string warning;
            uint64_t done = 0;
            const bool ok = Transfer(in, nullptr, progress, true, warning, done);
            if (!AOptions.Quiet)
                progress.Finish(ok, in.Wave.HeaderSize + done, in.Wave.TotalSize());
            if (!ok) {
                AOut.Warning(warning);
            }
            return ok;
        });
    return all ? 0 : 1;
}

} // namespace shntool
