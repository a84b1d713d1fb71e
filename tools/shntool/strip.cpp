// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "modes.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace shntool {

namespace {

// Copies inputs to new files with a canonical header, without extra RIFF chunks, or both, and
// passes over inputs that need neither change. For each input a target name is built and a chain
// of checks run; the first one that objects yields a warning instead of a copy. Otherwise the
// adjusted header goes to an encoder, followed by the audio, a pad byte if the source has one, and
// the trailer if it is kept. That order matters because the RIFF size in the header is worked out
// before anything is written.
std::string DirOf(const std::string &APath)
{
    const size_t slash = APath.rfind('/');
    return slash == std::string::npos ? std::string() : APath.substr(0, slash + 1);
}

// The name without its extension, when that extension is the format module's own.
std::string StemOf(const std::string &APath, const std::string &AModule)
{
    const size_t slash = APath.rfind('/');
    std::string base = slash == std::string::npos ? APath : APath.substr(slash + 1);
    const size_t dot = base.rfind('.');
    // The match is case-sensitive and looks at the last dot alone: with module "wav", "a.b.wav"
    // gives "a.b" while "a.WAV" stays whole.
    if (dot != std::string::npos && base.compare(dot + 1, std::string::npos, AModule) == 0)
        base.erase(dot);
    return base;
}

// Compares device and inode, so a link to the input or another spelling of its path counts as the
// same file. A target that does not exist fails stat and gives false.
bool SameFile(const std::string &A, const std::string &B)
{
    struct stat a {
    }, b{};
    return ::stat(A.c_str(), &a) == 0 && ::stat(B.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

bool Exists(const std::string &APath)
{
    struct stat st {};
    // lstat does not follow links, so a dangling symlink still counts as an existing target.
    return ::lstat(APath.c_str(), &st) == 0;
}

// The header the copy gets: canonical, or the source's own with sizes fixed.
std::vector<uint8_t> StrippedHeader(const InputFile &AIn, bool ACanonical, uint64_t ATrailer)
{
    const WaveHeader &w = AIn.Wave;
    std::vector<uint8_t> header = ACanonical ? CanonicalHeader(w, w.DataSize) : w.Header;
    // The RIFF size leaves out the 8 bytes of its own tag and size field: a 44-byte header, 1001
    // data bytes, a pad byte and no trailer give 44 - 8 + 1001 + 1 = 1038. Sums beyond 32 bits are
    // capped at 0xffffffff.
    const uint64_t riff = header.size() - 8 + w.DataSize + (AIn.PadPresent ? 1 : 0) + ATrailer;
    const uint32_t riff32 = uint32_t(std::min<uint64_t>(riff, 0xffffffffu));
    for (int i = 0; i < 4; ++i)
        header[4 + size_t(i)] = uint8_t(riff32 >> (8 * i));
    return header;
}

} // namespace

int RunStrip(const Options &AOptions, Output &AOut)
{
    const std::string format = AOptions.OutFormat.empty() ? "wav" : AOptions.OutFormat;
    const bool all =
        ForEachInput(AOptions, AOut, OpenFor::Audio, [&](const std::string &name, InputFile &in) {
            std::string dir = AOptions.OutDir.empty() ? DirOf(name) : AOptions.OutDir;
            // An empty directory stays empty; adding a slash to it would point at the root instead
            // of the current directory.
            if (!dir.empty() && dir.back() != '/')
                dir += '/';
            const std::string target = dir + AOptions.OutPrefix + StemOf(name, in.Module) +
                                       (AOptions.HaveSuffix ? AOptions.OutSuffix : std::string("-stripped")) +
                                       "." + format;
            if (!AOptions.Quiet)
                std::fprintf(stderr, "Stripping [%s] (%s) --> [%s] : ", name.c_str(),
                             LengthText(in.Wave, AOptions.Hours).c_str(), target.c_str());
            Progress progress(AOptions.Quiet ? std::string("none") : AOptions.Progress);
            progress.Start();
            const Facts f = FactsOf(in);
            const bool header = !AOptions.KeepHeader && f.NonCanonical;
            const bool chunks = !AOptions.KeepChunks && f.ExtraChunks;
            std::string skip;
            if (f.Inconsistent)
                skip = "file has an inconsistent header";
            else if (f.Truncated)
                skip = "file seems to be truncated";
            else if (!header && !chunks)
                skip = AOptions.KeepChunks   ? "file already has a canonical header"
                       : AOptions.KeepHeader ? "file already has no extra RIFF chunks"
                                             : "file already has a canonical header and no extra RIFF chunks";
            else if (SameFile(name, target))
                skip = "output file would overwrite input file";
            else if (Exists(target) && AOptions.Overwrite != "always")
                skip = "could not open output file";
            // Must come after the SameFile check, or it would delete the input when both names
            // lead to it.
            if (skip.empty() && Exists(target) && ::unlink(target.c_str()) != 0)
                skip = "could not open output file";
            std::unique_ptr<Encoder> encoder;
            // The trailer is what is left of the RIFF chunk after the audio.
            std::vector<uint8_t> trailer;
            bool started = false;
            if (skip.empty()) {
                started = true;
                // The trailer is dropped just when extra chunks were found and are not to be kept.
                // This has to be settled before StrippedHeader, which counts the trailer's size.
                const bool keepTrailer = AOptions.KeepChunks || !chunks;
                if (keepTrailer)
                    trailer = in.Trailer;
                WaveHeader out = in.Wave;
                out.Header = StrippedHeader(in, !AOptions.KeepHeader, trailer.size());
                out.HeaderSize = out.Header.size();
                std::string error;
                encoder = CreateEncoder(format, target, out, in.WavPackMode, error);
                if (!encoder)
                    skip = error;
                else if (!encoder->Write(out.Header.data(), out.Header.size()))
                    skip = "could not open output file";
            }
            if (!skip.empty()) {
                // The encoder is released before its file is unlinked. The started flag protects a
                // target that a check refused, since that may be an existing file or the input
                // itself.
                encoder.reset();
                // An encoder that could not be set up may have left an empty file.
                if (started && format != "ape")
                    ::unlink(target.c_str());
                if (!AOptions.Quiet)
                    progress.Skipped();
                AOut.Warning(skip + " -- skipping.");
                return false;
            }
            std::string warning;
            uint64_t done = 0;
            bool ok = Transfer(in, encoder.get(), progress, false, warning, done);
            // The pad byte was counted in the RIFF size and must sit between audio and trailer to
            // keep the following chunk on an even offset.
            if (ok && in.PadPresent) {
                const uint8_t pad = 0;
                ok = encoder->Write(&pad, 1);
            }
            if (ok && !trailer.empty())
                ok = encoder->Write(trailer.data(), trailer.size());
            // Close can still fail after successful writes, so its result decides whether the
            // output is kept.
            if (ok && !encoder->Close()) {
                ok = false;
                warning = "error while writing to output file -- skipping.";
            }
            encoder.reset();
            if (!AOptions.Quiet)
                progress.Finish(ok, in.Wave.HeaderSize + done, in.Wave.TotalSize());
            if (!ok) {
                AOut.Warning(warning);
                ::unlink(target.c_str());
            }
            return ok;
        });
    return all ? 0 : 1;
}

} // namespace shntool
