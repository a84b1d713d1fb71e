// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "modes.h"

namespace shntool {

// ---- len ---------------------------------------------------------------------

int RunLen(const Options &AOptions, Output &AOut)
{
    if (!AOptions.NoColumnNames)
        std::printf("%s\n", s_LenHeader);
    // Starts true and falls with the first input that is not CD quality; it decides how the totals
    // line counts time.
    bool allCD = true;
    double seconds = 0;
    uint64_t cdBytes = 0, totalSize = 0, fileSize = 0;
    int count = 0;
    const bool all =
        ForEachInput(AOptions, AOut, OpenFor::Header, [&](const std::string &name, InputFile &in) {
            const WaveHeader &w = in.Wave;
            const Facts f = FactsOf(in);
            const bool cd = w.CDQuality();
            // The defaults are placeholders. A file that is not CD quality shows "cxx", as the
            // sector and length checks apply to CD audio only.
            char cdr[4] = "xxx", wave[3] = "--", problems[6] = "-----";
            if (cd) {
                cdr[0] = '-';
                cdr[1] = w.DataSize % CD_SECTOR ? 'b' : '-';
                cdr[2] = w.DataSize < CD_MIN_BURN ? 's' : '-';
            } else {
                cdr[0] = 'c';
            }
            wave[0] = f.NonCanonical ? 'h' : '-';
            wave[1] = f.ExtraChunks ? 'e' : '-';
            problems[0] = in.Id3Size ? '3' : '-';
            problems[1] = f.Aligned ? '-' : 'a';
            problems[2] = f.Inconsistent ? 'i' : '-';
            // For compressed input the file size says nothing about missing or surplus audio, so
            // both places show 'x'.
            problems[3] = in.Compressed ? 'x' : f.Truncated ? 't' : '-';
            problems[4] = in.Compressed ? 'x' : f.Junk ? 'j' : '-';
            char length[64];
            // CD times end in two digits and others in three, so the trailing space keeps the
            // decimal points in one column.
            std::snprintf(length, sizeof length, cd ? "%12s " : "%13s",
                          LengthText(w, AOptions.Hours).c_str());
            std::printf("%s%s  %s   %s   %s  %5s  %0.4f  %s\n", length,
                        SizeText(w.TotalSize(), AOptions.FileUnit).c_str(), cdr, wave, problems,
                        in.Module.c_str(), Ratio(in), name.c_str());
            allCD = allCD && cd;
            seconds += Seconds(w);
            cdBytes += w.DataSize;
            totalSize += w.TotalSize();
            fileSize += in.FileSize;
            ++count;
            return true;
        });
    if (!AOptions.NoTotals) {
        char length[64];
        // Bytes are summed first and rounded once. Two files of 1000 bytes show 0 frames each, but
        // together (2000 + 1176) / 2352 gives 1 frame. A single input of another quality switches
        // the whole sum to milliseconds.
        const std::string time =
            allCD ? FormatTime(double((cdBytes + CD_SECTOR / 2) / CD_SECTOR) / 75.0, true, AOptions.Hours)
                  : FormatTime(seconds, false, AOptions.Hours);
        std::snprintf(length, sizeof length, allCD ? "%12s " : "%13s", time.c_str());
        std::printf("%s%s                           %0.4f  (%d file%s)\n", length,
                    SizeText(totalSize, AOptions.TotalUnit).c_str(),
                    totalSize ? double(fileSize) / double(totalSize) : 0.0, count, count == 1 ? "" : "s");
    }
    return all ? 0 : 1;
}

} // namespace shntool
