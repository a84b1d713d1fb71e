// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "encoders.h"
#include "formats.h"
#include "shntool.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdarg>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace shntool {

namespace {

const char *const s_Version = "3.0.10";
const char *const s_LenHeader = "    length     expanded size    cdr  WAVE problems  fmt   ratio  filename";

const char *const s_GlobalHelpTop =
    "\nGlobal options:\n\n"
    "  -D      print debugging information (each one increases debugging level)\n"
    "  -F file get input filenames from file, instead of command line or terminal\n"
    "  -H      print times in h:mm:ss.{ff,nnn} format, instead of m:ss.{ff,nnn}\n";
const char *const s_OutputHelpOverwrite =
    "  -O val  overwrite existing files?  val is: {[ask], always, never}\n";
const char *const s_HelpProgress =
    "  -P type progress indicator type.  type is: {[pct], dot, spin, face, none}\n";
const char *const s_OutputHelpPrefix = "  -a str  prefix 'str' to base part of output filenames\n"
                                       "  -d dir  specify output directory\n";
const char *const s_HelpInput = "  -i fmt  specify input file format decoder and/or arguments.\n"
                                "          format is:  \"fmt decoder [arg1 ... argN (%f = filename)]\"\n";
const char *const s_OutputHelpFormat =
    "  -o fmt  specify output file format, extension, encoder and/or arguments.\n"
    "          format is:  \"fmt [ext=abc] [encoder [arg1 ... argN (%f = filename)]]\"\n";
const char *const s_HelpRest = "  -q      suppress non-critical output (quiet mode)\n"
                               "  -r val  reorder input files?  val is: {ask, ascii, [natural], none}\n"
                               "  -v      show version information\n"
                               "  -w      suppress warnings\n";
const char *const s_OutputHelpSuffix = "  -z str  postfix 'str' to base part of output filenames\n";
const char *const s_HelpEnd = "  --      indicates that everything following it is a filename\n\n";

const char *const s_ModelessHelp = "Usage: shntool mode ...\n"
                                   "       shntool [OPTIONS]\n\n"
                                   "Options:\n\n"
                                   "  -m      show detailed mode module information\n"
                                   "  -f      show detailed format module information\n"
                                   "  -a      show default format module arguments\n"
                                   "  -v      show version information\n"
                                   "  -h      show this help screen\n\n";

enum class Mode { Len, Info, Conv, Strip, Hash };

struct ModeDef {
    const char *Name;
    Mode Id;
    bool Output;
    const char *Specific; // the mode's own lines of the help screen
    const char *Letters;  // its own option letters; ':' after one that takes a value
};

const ModeDef s_Modes[] = {
    {"len", Mode::Len, false,
     "  -U unit show total size in specified unit (*)\n"
     "  -c      suppress column names\n"
     "  -h      show this help screen\n"
     "  -t      suppress totals line\n"
     "  -u unit show file sizes in specified unit (*)\n\n"
     "          (*) unit is one of: {[b], kb, mb, gb, tb}\n",
     "U:ctu:"},
    {"info", Mode::Info, false, "  -h      show this help screen\n", ""},
    {"conv", Mode::Conv, true,
     "  -h      show this help screen\n"
     "  -t      read WAVE data from the terminal\n",
     "t"},
    {"strip", Mode::Strip, true,
     "  -c      don't strip unnecessary RIFF chunks\n"
     "  -e      don't rewrite WAVE header in canonical format\n"
     "  -h      show this help screen\n",
     "ce"},
    {"hash", Mode::Hash, false,
     "  -c      generate composite fingerprint from input files\n"
     "  -h      show this help screen\n"
     "  -m      generate MD5 fingerprints (default)\n"
     "  -s      generate SHA1 fingerprints\n",
     "cms"},
};

std::string ModeHelp(const ModeDef &AMode)
{
    std::string text =
        std::string("Usage: shntool ") + AMode.Name + " [OPTIONS] [files]\n\nMode-specific options:\n\n";
    text += AMode.Specific;
    text += s_GlobalHelpTop;
    if (AMode.Output)
        text += s_OutputHelpOverwrite;
    text += s_HelpProgress;
    if (AMode.Output)
        text += s_OutputHelpPrefix;
    text += s_HelpInput;
    if (AMode.Output)
        text += s_OutputHelpFormat;
    text += s_HelpRest;
    if (AMode.Output)
        text += s_OutputHelpSuffix;
    text += s_HelpEnd;
    return text;
}

void VersionText(const char *AFirst)
{
    std::printf("%s %s\n"
                "Sonoquill's own build: len, info, conv, strip and hash modes on libFLAC and libwavpack;\n"
                "Monkey's Audio and Shorten through the mac and shorten helpers.\n\n"
                "This is free software.  You may redistribute copies of it under the terms of\n"
                "the GNU General Public License <http://www.gnu.org/licenses/gpl.html>.\n"
                "There is NO WARRANTY, to the extent permitted by law.\n\n",
                AFirst, s_Version);
}

struct Options {
    const ModeDef *Def = nullptr;
    std::string Prefix; // "shntool [len]"
    bool Quiet = false;
    bool NoWarnings = false;
    bool Hours = false;
    std::string Progress = "pct";
    std::string FileList;
    std::map<std::string, DecoderCommand> Decoders;
    // output modes
    std::string Overwrite = "ask";
    std::string OutDir;
    std::string OutPrefix;
    std::string OutSuffix;
    bool HaveSuffix = false;
    std::string OutFormat;
    // len
    std::string FileUnit = "b";
    std::string TotalUnit = "b";
    bool NoColumnNames = false;
    bool NoTotals = false;
    // strip
    bool KeepChunks = false;
    bool KeepHeader = false;
    // hash
    bool Composite = false;
    bool Sha1 = false;
    std::vector<std::string> Files;
};

class Output : public Reporter {
public:
    explicit Output(const Options &AOptions) : FOptions(AOptions) {}
    void Warning(const std::string &AText) override
    {
        if (!FOptions.NoWarnings && !FOptions.Quiet)
            std::fprintf(stderr, "%s: warning: %s\n", FOptions.Prefix.c_str(), AText.c_str());
    }
    void Continued(const std::string &AText) override
    {
        if (!FOptions.NoWarnings && !FOptions.Quiet)
            std::fprintf(stderr, "%s:          %s\n", FOptions.Prefix.c_str(), AText.c_str());
    }

private:
    const Options &FOptions;
};

int ModeError(const Options &AOptions, const std::string &AText, const std::string &ADetail = {})
{
    std::fprintf(stderr, "%s: error: %s\n", AOptions.Prefix.c_str(), AText.c_str());
    if (!ADetail.empty())
        std::fprintf(stderr, "%s: %s\n", AOptions.Prefix.c_str(), ADetail.c_str());
    std::fprintf(stderr, "%s: \n%s: type 'shntool %s -h' for help\n", AOptions.Prefix.c_str(),
                 AOptions.Prefix.c_str(), AOptions.Def->Name);
    return 1;
}

// ---- lengths and sizes -----------------------------------------------------

std::string FormatTime(double ASeconds, bool ACDFrames, bool AHours)
{
    char text[64];
    uint64_t whole;
    unsigned fraction;
    if (ACDFrames) {
        const uint64_t frames = uint64_t(std::llround(ASeconds * 75.0));
        whole = frames / 75;
        fraction = unsigned(frames % 75);
    } else {
        const uint64_t ms = uint64_t(std::llround(ASeconds * 1000.0));
        whole = ms / 1000;
        fraction = unsigned(ms % 1000);
    }
    const char *fracFormat = ACDFrames ? "%02u" : "%03u";
    char frac[8];
    std::snprintf(frac, sizeof frac, fracFormat, fraction);
    if (AHours && whole >= 3600)
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu.%s", (unsigned long long)(whole / 3600),
                      (unsigned long long)(whole / 60 % 60), (unsigned long long)(whole % 60), frac);
    else
        std::snprintf(text, sizeof text, "%llu:%02llu.%s", (unsigned long long)(whole / 60),
                      (unsigned long long)(whole % 60), frac);
    return text;
}

// CD audio is counted in whole 2352-byte frames, rounded to the nearest one.
std::string LengthText(const WaveHeader &AHeader, bool AHours)
{
    if (AHeader.CDQuality()) {
        const uint64_t frames = (AHeader.DataSize + CD_SECTOR / 2) / CD_SECTOR;
        return FormatTime(double(frames) / 75.0, true, AHours);
    }
    const uint64_t rate = AHeader.CalculatedRate();
    return FormatTime(rate ? double(AHeader.DataSize) / double(rate) : 0.0, false, AHours);
}

// The totals line goes by the header's own byte rate.
double Seconds(const WaveHeader &AHeader)
{
    const uint64_t rate = AHeader.AvgBytesPerSec;
    return rate ? double(AHeader.DataSize) / double(rate) : 0.0;
}

bool UnitValid(const std::string &AUnit)
{
    return AUnit == "b" || AUnit == "kb" || AUnit == "mb" || AUnit == "gb" || AUnit == "tb";
}

std::string SizeText(uint64_t ASize, const std::string &AUnit)
{
    char text[64];
    if (AUnit == "b") {
        std::snprintf(text, sizeof text, "%14llu B ", (unsigned long long)ASize);
        return text;
    }
    double value = double(ASize);
    const char *name = "KB";
    int steps = 1;
    if (AUnit == "mb")
        steps = 2, name = "MB";
    else if (AUnit == "gb")
        steps = 3, name = "GB";
    else if (AUnit == "tb")
        steps = 4, name = "TB";
    for (int i = 0; i < steps; ++i)
        value /= 1024.0;
    std::snprintf(text, sizeof text, "%14.2f %s", value, name);
    return text;
}

// ---- what the header tells ---------------------------------------------------

struct Facts {
    uint64_t Extra = 0;       // bytes of extra RIFF chunks, pad byte included
    bool ExtraChunks = false; // more than an odd data chunk's pad byte
    bool Inconsistent = false;
    bool Truncated = false;
    uint64_t Missing = 0;
    bool Junk = false;
    uint64_t JunkBytes = 0;
    bool NonCanonical = false;
    bool Aligned = true;
};

Facts FactsOf(const InputFile &AIn)
{
    const WaveHeader &w = AIn.Wave;
    Facts f;
    const uint64_t used = w.HeaderSize + w.DataSize;
    f.Extra = w.TotalSize() > used ? w.TotalSize() - used : 0;
    f.ExtraChunks = w.TotalSize() > w.HeaderSize + riff::PaddedSize(w.DataSize);
    f.Inconsistent = w.DataSize > w.ChunkSize;
    const uint64_t size = AIn.FileSize - std::min(AIn.FileSize, AIn.Id3Size);
    if (!AIn.Compressed) {
        if (size < w.TotalSize()) {
            f.Truncated = true;
            f.Missing = w.TotalSize() - size;
        } else if (size > w.TotalSize()) {
            f.Junk = true;
            f.JunkBytes = size - w.TotalSize();
        }
    }
    f.NonCanonical = w.HeaderSize != w.CanonicalSize();
    f.Aligned = w.BlockAlign == 0 || w.DataSize % w.BlockAlign == 0;
    return f;
}

double Ratio(const InputFile &AIn)
{
    return AIn.Wave.TotalSize() ? double(AIn.FileSize) / double(AIn.Wave.TotalSize()) : 0.0;
}

const char *YesNo(bool AValue)
{
    return AValue ? "yes" : "no";
}

// Opens each named file in turn and hands it to AUse; true when every file opened.
template <typename F> bool ForEachInput(const Options &AOptions, Output &AOut, OpenFor AFor, F AUse)
{
    bool all = true;
    for (const std::string &name : AOptions.Files) {
        auto in = OpenInput(name, AFor, AOptions.Decoders, AOut);
        if (in)
            all = AUse(name, *in) && all;
        else
            all = false;
    }
    return all;
}

// ---- len ---------------------------------------------------------------------

int RunLen(const Options &AOptions, Output &AOut)
{
    if (!AOptions.NoColumnNames)
        std::printf("%s\n", s_LenHeader);
    bool allCD = true;
    double seconds = 0;
    uint64_t cdBytes = 0, totalSize = 0, fileSize = 0;
    int count = 0;
    const bool all =
        ForEachInput(AOptions, AOut, OpenFor::Header, [&](const std::string &name, InputFile &in) {
            const WaveHeader &w = in.Wave;
            const Facts f = FactsOf(in);
            const bool cd = w.CDQuality();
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
            problems[3] = in.Compressed ? 'x' : f.Truncated ? 't' : '-';
            problems[4] = in.Compressed ? 'x' : f.Junk ? 'j' : '-';
            char length[64];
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

// ---- info --------------------------------------------------------------------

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

std::string Bytes(uint64_t AValue)
{
    return Num(AValue, AValue == 1 ? " byte" : " bytes");
}

int RunInfo(const Options &AOptions, Output &AOut)
{
    const bool all =
        ForEachInput(AOptions, AOut, OpenFor::Header, [&](const std::string &name, InputFile &in) {
            const WaveHeader &w = in.Wave;
            const Facts f = FactsOf(in);
            const bool cd = w.CDQuality();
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
            InfoLine("  Cut on sector boundary:", cd ? YesNo(w.DataSize % CD_SECTOR == 0) : "n/a");
            InfoLine("  Sector misalignment:", cd ? Num(w.DataSize % CD_SECTOR, " bytes") : "n/a");
            InfoLine("  Long enough to be burned:", !cd ? "n/a"
                                                    : w.DataSize >= CD_MIN_BURN
                                                        ? "yes"
                                                        : "no -- needs to be at least 705600 bytes");
            InfoLine("WAVE properties:", "");
            InfoLine("  Non-canonical header:", YesNo(f.NonCanonical));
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

// ---- conv and strip: moving audio ---------------------------------------------

constexpr size_t i_TransferChunk = 256 * 1024;

// The progress indicator: "pct" rewrites a percentage with backspaces, "dot"
// prints a dot per tenth, anything else shows only the verdict. AFull: the
// steps go up to 100% and the verdict follows them as it is.
class Progress {
public:
    explicit Progress(const std::string &AType, bool AFull = false)
        : FPct(AType == "pct"), FDot(AType == "dot"), FFull(AFull)
    {
    }
    void Start()
    {
        if (FPct)
            std::fputs("  0% ", stderr);
    }
    void Step(uint64_t ADone, uint64_t ATotal)
    {
        const int pct = Percent(ADone, ATotal);
        if (FPct && pct != FLast && (pct < 100 || FFull)) {
            std::fprintf(stderr, "\b\b\b\b\b%3d%% ", pct);
            FLast = pct;
        }
        Dots(pct / 10);
    }
    void Finish(bool AOk, uint64_t ADone, uint64_t ATotal)
    {
        if (FFull) {
            std::fprintf(stderr, "%s%s\n", FDot ? " " : "", AOk ? "OK" : "ERROR");
            return;
        }
        if (FPct) {
            std::fprintf(stderr, "\b\b\b\b\b%3d%% %s\n", AOk ? 100 : Percent(ADone, ATotal),
                         AOk ? "OK" : "ERROR");
            return;
        }
        Dots(AOk ? 10 : Percent(ADone, ATotal) / 10);
        std::fprintf(stderr, "%s%s\n", FDot ? " " : "", AOk ? "OK" : "ERROR");
    }
    void Skipped() { std::fputs("ERROR\n", stderr); }

private:
    static int Percent(uint64_t ADone, uint64_t ATotal)
    {
        return ATotal ? int(std::min<uint64_t>(100, ADone * 100 / ATotal)) : 100;
    }
    void Dots(int ATenths)
    {
        for (; FDot && FDots < ATenths; ++FDots)
            std::fputc('.', stderr);
    }
    bool FPct;
    bool FDot;
    bool FFull;
    int FLast = 0;
    int FDots = 0;
};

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
    if (dot != std::string::npos && base.compare(dot + 1, std::string::npos, AModule) == 0)
        base.erase(dot);
    return base;
}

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
    return ::lstat(APath.c_str(), &st) == 0;
}

// The header the copy gets: canonical, or the source's own with sizes fixed.
std::vector<uint8_t> StrippedHeader(const InputFile &AIn, bool ACanonical, uint64_t ATrailer)
{
    const WaveHeader &w = AIn.Wave;
    std::vector<uint8_t> header = ACanonical ? CanonicalHeader(w, w.DataSize) : w.Header;
    const uint64_t riff = header.size() - 8 + w.DataSize + (AIn.PadPresent ? 1 : 0) + ATrailer;
    const uint32_t riff32 = uint32_t(std::min<uint64_t>(riff, 0xffffffffu));
    for (int i = 0; i < 4; ++i)
        header[4 + size_t(i)] = uint8_t(riff32 >> (8 * i));
    return header;
}

int RunStrip(const Options &AOptions, Output &AOut)
{
    const std::string format = AOptions.OutFormat.empty() ? "wav" : AOptions.OutFormat;
    const bool all =
        ForEachInput(AOptions, AOut, OpenFor::Audio, [&](const std::string &name, InputFile &in) {
            std::string dir = AOptions.OutDir.empty() ? DirOf(name) : AOptions.OutDir;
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
            if (skip.empty() && Exists(target) && ::unlink(target.c_str()) != 0)
                skip = "could not open output file";
            std::unique_ptr<Encoder> encoder;
            // The trailer is what is left of the RIFF chunk after the audio.
            std::vector<uint8_t> trailer;
            bool started = false;
            if (skip.empty()) {
                started = true;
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
            if (ok && in.PadPresent) {
                const uint8_t pad = 0;
                ok = encoder->Write(&pad, 1);
            }
            if (ok && !trailer.empty())
                ok = encoder->Write(trailer.data(), trailer.size());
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

// ---- hash ----------------------------------------------------------------------

class Digest {
public:
    explicit Digest(bool ASha1) : FCtx(EVP_MD_CTX_new())
    {
        if (!FCtx || EVP_DigestInit_ex(FCtx, ASha1 ? EVP_sha1() : EVP_md5(), nullptr) != 1)
            std::abort();
    }
    ~Digest() { EVP_MD_CTX_free(FCtx); }
    Digest(const Digest &) = delete;
    Digest &operator=(const Digest &) = delete;
    void Update(const uint8_t *AData, size_t ASize)
    {
        if (ASize)
            EVP_DigestUpdate(FCtx, AData, ASize);
    }
    std::string Hex()
    {
        unsigned char sum[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        EVP_DigestFinal_ex(FCtx, sum, &size);
        static const char digits[] = "0123456789abcdef";
        std::string text;
        for (unsigned i = 0; i < size; ++i) {
            text += digits[sum[i] >> 4];
            text += digits[sum[i] & 15];
        }
        return text;
    }

private:
    EVP_MD_CTX *FCtx;
};

constexpr size_t i_HashChunk = 256 * 1024;
// The percentage moves as if the audio came in blocks of this size, as shntool users see it.
constexpr uint64_t i_HashStep = 4096;

// Decodes the next blocks on a thread of its own while the caller hashes the
// last one, so decoding and hashing take the time of the slower alone.
class ReadAhead {
public:
    static constexpr size_t i_Slots = 3;
    // Buffers kept from file to file: fresh ones cost a page fault per page.
    using Buffers = std::array<std::vector<uint8_t>, i_Slots>;

    ReadAhead(Decoder &ADec, uint64_t ATotal, Buffers &ABuffers)
        : FDec(ADec), FLeft(ATotal), FBuffers(ABuffers)
    {
        for (std::vector<uint8_t> &buffer : FBuffers)
            buffer.resize(i_HashChunk);
        FThread = std::thread([this] { Run(); });
    }
    ~ReadAhead()
    {
        {
            std::lock_guard<std::mutex> lock(FMutex);
            FStop = true;
        }
        FChanged.notify_all();
        FThread.join();
    }
    ReadAhead(const ReadAhead &) = delete;
    ReadAhead &operator=(const ReadAhead &) = delete;

    // The next block: AGot bytes of the AWant asked for; false after the last.
    // The block stays valid until the next call.
    bool Next(const uint8_t *&AData, size_t &AGot, size_t &AWant)
    {
        std::unique_lock<std::mutex> lock(FMutex);
        if (FHolding) {
            FHolding = false;
            ++FTaken;
            FChanged.notify_all();
        }
        FChanged.wait(lock, [this] { return FFilled > FTaken || FDone; });
        if (FFilled == FTaken)
            return false;
        const size_t slot = size_t(FTaken % i_Slots);
        AData = FBuffers[slot].data();
        AGot = FGot[slot];
        AWant = FWant[slot];
        FHolding = true;
        return true;
    }

private:
    void Run()
    {
        for (uint64_t index = 0;; ++index) {
            {
                std::unique_lock<std::mutex> lock(FMutex);
                FChanged.wait(lock, [&] { return FStop || index < FTaken + i_Slots; });
                if (FStop)
                    return;
            }
            const size_t slot = size_t(index % i_Slots);
            const size_t want = size_t(std::min<uint64_t>(i_HashChunk, FLeft));
            const size_t got = want ? FDec.Read(FBuffers[slot].data(), want) : 0;
            FLeft -= got;
            bool last;
            {
                std::lock_guard<std::mutex> lock(FMutex);
                FGot[slot] = got;
                FWant[slot] = want;
                ++FFilled;
                last = got < want || FLeft == 0;
                FDone = last;
            }
            FChanged.notify_all();
            if (last)
                return;
        }
    }

    Decoder &FDec;
    uint64_t FLeft;
    Buffers &FBuffers;
    size_t FGot[i_Slots] = {};
    size_t FWant[i_Slots] = {};
    std::mutex FMutex;
    std::condition_variable FChanged;
    uint64_t FFilled = 0; // blocks the thread has finished
    uint64_t FTaken = 0;  // blocks the caller has given back
    bool FHolding = false;
    bool FDone = false;
    bool FStop = false;
    std::thread FThread;
};

// Feeds the audio to ADigest; AStep gets the count of bytes at every step
// boundary reached and at the end. False when the audio fell short (ADone
// holds what was read) or the decoder found damage (AVerdict).
template <typename F>
bool HashAudio(InputFile &AIn, Digest &ADigest, ReadAhead::Buffers &ABuffers, uint64_t &ADone,
               std::string &AVerdict, F AStep)
{
    ADone = 0;
    if (AIn.Wave.DataSize) {
        ReadAhead blocks(*AIn.Dec, AIn.Wave.DataSize, ABuffers);
        const uint8_t *data = nullptr;
        size_t got = 0, want = 0;
        while (blocks.Next(data, got, want)) {
            ADigest.Update(data, got);
            const uint64_t end = ADone + got;
            for (uint64_t at = (ADone / i_HashStep + 1) * i_HashStep; at <= end; at += i_HashStep)
                AStep(at);
            if (end % i_HashStep && got)
                AStep(end);
            ADone = end;
            if (got < want)
                return false;
        }
    }
    AVerdict = AIn.Dec->Verdict();
    return AVerdict.empty();
}

std::string DamageText(const std::string &AVerdict, const std::string &AName)
{
    return AVerdict.empty() ? "possibly truncated and/or corrupt file: [" + AName + "]"
                            : AVerdict + ": [" + AName + "]";
}

int HashComposite(const Options &AOptions, Output &AOut, uint64_t ATotal)
{
    if (!AOptions.Quiet)
        std::fputs("Hashing [composite] : ", stderr);
    Progress progress(AOptions.Quiet ? std::string("none") : AOptions.Progress, true);
    progress.Start();
    if (AOptions.Files.empty()) {
        std::fprintf(stderr, "%s: error: need at least one valid file to process\n", AOptions.Prefix.c_str());
        return 1;
    }
    Digest digest(AOptions.Sha1);
    ReadAhead::Buffers buffers;
    uint64_t base = 0;
    for (const std::string &name : AOptions.Files) {
        auto in = OpenInput(name, OpenFor::Audio, AOptions.Decoders, AOut);
        if (!in) {
            std::fprintf(stderr, "%s: error: all files must be valid to generate a composite fingerprint\n",
                         AOptions.Prefix.c_str());
            return 1;
        }
        uint64_t done = 0;
        std::string verdict;
        const bool ok = HashAudio(*in, digest, buffers, done, verdict,
                                  [&](uint64_t at) { progress.Step(base + at, ATotal); });
        if (!ok) {
            std::fprintf(stderr, "%s: error: %s\n", AOptions.Prefix.c_str(),
                         DamageText(verdict, name).c_str());
            return 1;
        }
        base += done;
        // The chunks after the audio count towards the percentage as if read, but against
        // the audio's size alone, as shntool users see it.
        const WaveHeader &w = in->Wave;
        const uint64_t size = in->FileSize - std::min(in->FileSize, in->Id3Size);
        const uint64_t end = std::min(w.TotalSize(), size);
        const uint64_t tail = in->Compressed || end < w.HeaderSize + done ? 0 : end - w.HeaderSize - done;
        for (uint64_t at = i_HashStep; at < tail + i_HashStep; at += i_HashStep)
            progress.Step(base + std::min(at, tail), ATotal);
        base += tail;
    }
    if (!AOptions.Quiet)
        progress.Finish(true, ATotal, ATotal);
    std::printf("%s  [shntool]  composite\n", digest.Hex().c_str());
    return 0;
}

int RunHash(const Options &AOptions, Output &AOut)
{
    // Every file is looked at before any is hashed: a composite fingerprint
    // needs them all, and its percentage their sizes.
    bool all = true;
    uint64_t total = 0;
    for (const std::string &name : AOptions.Files) {
        auto in = OpenInput(name, OpenFor::Header, AOptions.Decoders, AOut);
        all = all && in;
        if (in)
            total += in->Wave.DataSize;
    }
    if (AOptions.Composite) {
        if (!all) {
            std::fprintf(stderr, "%s: error: all files must be valid to generate a composite fingerprint\n",
                         AOptions.Prefix.c_str());
            return 1;
        }
        return HashComposite(AOptions, AOut, total);
    }
    ReadAhead::Buffers buffers;
    const bool hashed =
        ForEachInput(AOptions, AOut, OpenFor::Audio, [&](const std::string &name, InputFile &in) {
            if (!AOptions.Quiet)
                std::fprintf(stderr, "Hashing [%s] (%s) : ", name.c_str(),
                             LengthText(in.Wave, AOptions.Hours).c_str());
            Progress progress(AOptions.Quiet ? std::string("none") : AOptions.Progress, true);
            progress.Start();
            const uint64_t size = in.Wave.DataSize;
            Digest digest(AOptions.Sha1);
            uint64_t done = 0;
            std::string verdict;
            const bool ok =
                HashAudio(in, digest, buffers, done, verdict, [&](uint64_t at) { progress.Step(at, size); });
            if (!AOptions.Quiet)
                progress.Finish(ok, done, size);
            if (!ok) {
                AOut.Warning(DamageText(verdict, name));
                return false;
            }
            std::printf("%s  [shntool]  %s\n", digest.Hex().c_str(), name.c_str());
            return true;
        });
    return all && hashed ? 0 : 1;
}

// ---- the command line ----------------------------------------------------------

const char *g_Program = "shntool";

int BadOption(const ModeDef *AMode, char ALetter, bool AMissingValue)
{
    if (AMissingValue)
        std::fprintf(stderr, "%s: option requires an argument -- '%c'\n\n", g_Program, ALetter);
    else
        std::fprintf(stderr, "%s: invalid option -- '%c'\n\n", g_Program, ALetter);
    std::fputs(AMode ? ModeHelp(*AMode).c_str() : s_ModelessHelp, stderr);
    return 1;
}

bool TakesValue(const ModeDef &AMode, char ALetter, bool &AKnown)
{
    const std::string globals = "DF:HP:hi:qr:vw";
    const std::string outputs = "O:a:d:o:z:";
    for (const std::string &set :
         {std::string(AMode.Letters), globals, AMode.Output ? outputs : std::string()}) {
        const size_t at = set.find(ALetter);
        if (at != std::string::npos && ALetter != ':') {
            AKnown = true;
            return at + 1 < set.size() && set[at + 1] == ':';
        }
    }
    AKnown = false;
    return false;
}

int RunMode(const ModeDef &AMode, int argc, char **argv)
{
    Options o;
    o.Def = &AMode;
    o.Prefix = std::string("shntool [") + AMode.Name + "]";
    int i = 0;
    bool filesOnly = false;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (filesOnly || arg.size() < 2 || arg[0] != '-') {
            o.Files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            filesOnly = true;
            continue;
        }
        for (size_t k = 1; k < arg.size(); ++k) {
            const char letter = arg[k];
            bool known = false;
            const bool value = TakesValue(AMode, letter, known);
            if (!known)
                return BadOption(&AMode, letter, false);
            std::string v;
            if (value) {
                if (k + 1 < arg.size())
                    v = arg.substr(k + 1);
                else if (i + 1 < argc)
                    v = argv[++i];
                else
                    return BadOption(&AMode, letter, true);
                k = arg.size();
            }
            // Mode letters first: strip's -c differs from len's -c.
            const std::string own = AMode.Letters;
            if (own.find(letter) != std::string::npos) {
                if (AMode.Id == Mode::Len) {
                    if (letter == 'U')
                        o.TotalUnit = v;
                    else if (letter == 'u')
                        o.FileUnit = v;
                    else if (letter == 'c')
                        o.NoColumnNames = true;
                    else if (letter == 't')
                        o.NoTotals = true;
                } else if (AMode.Id == Mode::Strip) {
                    if (letter == 'c')
                        o.KeepChunks = true;
                    else if (letter == 'e')
                        o.KeepHeader = true;
                } else if (AMode.Id == Mode::Hash) {
                    if (letter == 'c')
                        o.Composite = true;
                    else
                        o.Sha1 = letter == 's';
                } else if (AMode.Id == Mode::Conv && letter == 't') {
                    return ModeError(o, "reading WAVE data from the terminal is not supported");
                }
                continue;
            }
            switch (letter) {
            case 'h':
                std::fputs(ModeHelp(AMode).c_str(), stderr);
                return 0;
            case 'v':
                VersionText((std::string("shntool ") + AMode.Name + " mode module").c_str());
                return 0;
            case 'q':
                o.Quiet = true;
                break;
            case 'w':
                o.NoWarnings = true;
                break;
            case 'H':
                o.Hours = true;
                break;
            case 'D':
                break;
            case 'r':
                break;
            case 'F':
                o.FileList = v;
                break;
            case 'P':
                if (v != "pct" && v != "dot" && v != "spin" && v != "face" && v != "none")
                    return ModeError(o, "invalid progress indicator type: [" + v + "]");
                o.Progress = v;
                break;
            case 'i': {
                std::string fmt;
                DecoderCommand command;
                if (!ParseDecoderOption(v, fmt, command))
                    return ModeError(o, "invalid input file format: [" + v + "]");
                if (fmt != "wav" && fmt != "flac" && fmt != "wv" && fmt != "ape" && fmt != "shn")
                    return ModeError(o, "invalid input file format: [" + fmt + "]");
                o.Decoders[fmt] = command;
                break;
            }
            case 'O':
                if (v != "ask" && v != "always" && v != "never")
                    return ModeError(o, "invalid overwrite action: [" + v + "]");
                o.Overwrite = v;
                break;
            case 'a':
                o.OutPrefix = v;
                break;
            case 'd':
                o.OutDir = v;
                break;
            case 'z':
                o.OutSuffix = v;
                o.HaveSuffix = true;
                break;
            case 'o': {
                const std::string fmt = v.substr(0, v.find(' '));
                if (!IsOutputFormat(fmt) || (AMode.Id == Mode::Conv && fmt != "null"))
                    return ModeError(o, "invalid file format: [" + fmt + "]");
                o.OutFormat = fmt;
                break;
            }
            default:
                break;
            }
        }
    }
    if (AMode.Id == Mode::Len && !UnitValid(o.FileUnit))
        return ModeError(o, "unknown file size unit: [" + o.FileUnit + "]");
    if (AMode.Id == Mode::Len && !UnitValid(o.TotalUnit))
        return ModeError(o, "unknown file size unit: [" + o.TotalUnit + "]");
    if (AMode.Id == Mode::Strip && o.KeepChunks && o.KeepHeader)
        return ModeError(o, "nothing to do if not stripping headers or RIFF chunks", "       ");
    if (AMode.Id == Mode::Conv && o.OutFormat.empty())
        return ModeError(o, "only the null output format is available in conv mode: use -o null");
    if (!o.FileList.empty()) {
        std::ifstream list(o.FileList);
        if (!list) {
            if (AMode.Id == Mode::Len && !o.NoColumnNames)
                std::printf("%s\n", s_LenHeader);
            std::fprintf(stderr, "%s: error: could not open input filename file: [%s]\n", o.Prefix.c_str(),
                         o.FileList.c_str());
            return 1;
        }
        o.Files.clear();
        for (std::string line; std::getline(list, line);)
            o.Files.push_back(line);
    } else if (o.Files.empty() && !::isatty(0)) {
        for (std::string line; std::getline(std::cin, line);)
            if (!line.empty())
                o.Files.push_back(line);
    }
    Output out(o);
    switch (AMode.Id) {
    case Mode::Len:
        return RunLen(o, out);
    case Mode::Info:
        return RunInfo(o, out);
    case Mode::Conv:
        return RunConv(o, out);
    case Mode::Strip:
        return RunStrip(o, out);
    case Mode::Hash:
        return RunHash(o, out);
    }
    return 1;
}

} // namespace

int Main(int argc, char **argv)
{
    // Pipes and a terminal must see each line as it is written.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc > 0)
        g_Program = argv[0];
    std::signal(SIGPIPE, SIG_IGN);
    if (argc < 2) {
        std::fprintf(stderr,
                     "shntool: error: missing arguments\nshntool: \nshntool: type 'shntool -h' for help\n");
        return 1;
    }
    const std::string first = argv[1];
    for (const ModeDef &mode : s_Modes)
        if (first == mode.Name)
            return RunMode(mode, argc - 2, argv + 2);
    if (first.size() >= 2 && first[0] == '-') {
        const char letter = first[1];
        if (letter == 'v') {
            VersionText("shntool");
            return 0;
        }
        if (letter == 'h') {
            std::fputs(s_ModelessHelp, stderr);
            return 0;
        }
        return BadOption(nullptr, letter, false);
    }
    std::fprintf(stderr,
                 "shntool: error: invalid mode: [%s]\nshntool: \nshntool: type 'shntool -h' for help\n",
                 first.c_str());
    return 1;
}

} // namespace shntool
