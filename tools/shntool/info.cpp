// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "modes.h"

namespace shntool {

namespace {

// Prints a report on each input's WAVE header to stdout and turns the overall result into an exit
// status. Files are opened for their header alone, so no audio is hashed or checked here. The
// values come from the header, the file sizes and the facts derived from them, are made into text
// by small helpers, and leave through one label-and-value printer. An empty value prints the label
// bare, which is how the section headings are made.
void InfoLine(const char *ALabel, const std::string &AValue)
{
    if (AValue.empty())
        std::printf("%s\n", ALabel);
    else
        std::printf("%-30s%s\n", ALabel, AValue.c_str());
}

std::string Num(uint64_t AValue, const char *ASuffix = "")
{
    return std::to_string(AValue) + ASuffix;
}

// Picks the singular for exactly 1: 1 gives "1 byte", 0 gives "0 bytes".
std::string Bytes(uint64_t AValue)
{
    return Num(AValue, AValue == 1 ? " byte" : " bytes");
}

} // namespace

int RunInfo(const Options &AOptions, Output &AOut)
{
    // The callback returns true for every file it gets, so a false result can only come from
    // ForEachInput itself.
    const bool all =
        ForEachInput(AOptions, AOut, OpenFor::Header, [&](const std::string &name, InputFile &in) {
            const WaveHeader &w = in.Wave;
            const Facts f = FactsOf(in);
            const bool cd = w.CDQuality();
            // Shared by the two formatted values below; InfoLine takes a std::string, so each is
            // copied before the buffer is reused.
            char text[128];
            std::printf("%s\n", std::string(79, '-').c_str());
            InfoLine("File name:", name);
            InfoLine("Handled by:", in.Module + " format module");
            InfoLine("Length:", LengthText(w, AOptions.Hours));
            std::snprintf(text, sizeof text, "0x%04x (%s)", w.Format, FormatName(w.Format).c_str());
            InfoLine("WAVE format:", text);
            InfoLine("Channels:", Num(w.Channels));
            InfoLine("Bits/sample:", Num(w.BitsPerSample));
            InfoLine("Samples/sec:", Num(w.SampleRate));
            InfoLine("Average bytes/sec:", Num(w.AvgBytesPerSec));
            InfoLine("Rate (calculated):", Num(w.CalculatedRate()));
            InfoLine("Block align:", Num(w.BlockAlign));
            InfoLine("Header size:", Num(w.HeaderSize, " bytes"));
            InfoLine("Data size:", Num(w.DataSize, " bytes"));
            InfoLine("Chunk size:", Num(w.ChunkSize, " bytes"));
            InfoLine("Total size (chunk size + 8):", Num(w.TotalSize(), " bytes"));
            InfoLine("Actual file size:", Num(in.FileSize));
            InfoLine("File is compressed:", YesNo(in.Compressed));
            std::snprintf(text, sizeof text, "%0.4f", Ratio(in));
            InfoLine("Compression ratio:", text);
            InfoLine("CD-quality properties:", "");
            InfoLine("  CD quality:", YesNo(cd));
            // Sector figures are given for CD-quality audio alone; "yes" here goes with "0 bytes"
            // on the next line.
            InfoLine("  Cut on sector boundary:", cd ? YesNo(w.DataSize % CD_SECTOR == 0) : "n/a");
            InfoLine("  Sector misalignment:", cd ? Num(w.DataSize % CD_SECTOR, " bytes") : "n/a");
            // The message spells out its limit, so it has to change together with CD_MIN_BURN.
            InfoLine("  Long enough to be burned:", !cd ? "n/a"
                                                    : w.DataSize >= CD_MIN_BURN
                                                        ? "yes"
                                                        : "no -- needs to be at least 705600 bytes");
            InfoLine("WAVE properties:", "");
            InfoLine("  Non-canonical header:", YesNo(f.NonCanonical));
            // After odd-sized data, a single extra byte counts as the pad. With more, the pad
            // cannot be told from chunk data, so 5 extra bytes print "yes (4 or 5 bytes)" and the
            // pad is "unknown". The comma below keeps both assignments in one unbraced branch.
            const bool odd = w.DataSize & 1;
            std::string extra = "no";
            std::string pad = odd ? "no" : "n/a";
            if (odd && f.Extra == 1)
                pad = "yes";
            else if (odd && f.Extra > 1)
                extra = "yes (" + Num(f.Extra - 1) + " or " + Num(f.Extra) + " bytes)", pad = "unknown";
            else if (f.Extra)
                extra = "yes (" + Num(f.Extra, " bytes)");
            InfoLine("  Extra RIFF chunks:", extra);
            InfoLine("Possible problems:", "");
            InfoLine("  File contains ID3v2 tag:", in.Id3Size ? "yes (" + Num(in.Id3Size, " bytes)") : "no");
            InfoLine("  Data chunk block-aligned:", YesNo(f.Aligned));
            InfoLine("  Inconsistent header:", YesNo(f.Inconsistent));
            // A compressed file's size cannot be compared with the WAVE sizes, hence "unknown"
            // here and for junk.
            InfoLine("  File probably truncated:", in.Compressed ? "unknown"
                                                   : f.Truncated ? "yes (missing " + Bytes(f.Missing) + ")"
                                                                 : "no");
            InfoLine("  Junk appended to file:", in.Compressed ? "unknown"
                                                 : f.Junk      ? "yes (" + Bytes(f.JunkBytes) + ")"
                                                               : "no");
            InfoLine("  Odd data size has pad byte:", pad);
            return true;
        });
    return all ? 0 : 1;
}

} // namespace shntool
