// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "modes.h"
#include "shntool.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace shntool {

namespace {

// Holds the shntool command line and the text and size helpers that the modes share. Main picks a
// mode by name from s_Modes and hands the remaining arguments to RunMode, which fills an Options
// record letter by letter, checks combinations that depend on the whole line, gathers file names
// and then calls the mode's Run function. The letters in s_Modes drive the parsing while the help
// pieces are plain text, so a new option has to be entered in both. FactsOf, LengthText, SizeText
// and their neighbours turn parsed headers into figures for printing.
const char *const s_Version = "3.0.10";

// The help is cut into pieces so that ModeHelp can slip the options of output-writing modes into
// their alphabetical places.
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

// The flag after the mode's id says whether it accepts the output options. The string after the
// help text lists the mode's own letters, where a colon means that the letter before it takes a
// value: "U:ctu:" gives U and u a value and makes c and t plain flags.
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
    {"fix", Mode::Fix, true,
     "  -b      shift track breaks backward to previous sector boundary (default)\n"
     "  -c      check whether fixing is needed\n"
     "  -f      shift track breaks forward to next sector boundary\n"
     "  -h      show this help screen\n"
     "  -k      don't skip initial unchanged files\n"
     "  -n      don't pad the last file with silence\n"
     "  -u      round track breaks to the nearest sector boundary\n",
     "bcfknu", "[file1 ...]"},
    {"join", Mode::Join, true,
     "  -b      pad the beginning of the joined file with silence\n"
     "  -e      pad the end of the joined file with silence (default)\n"
     "  -h      show this help screen\n"
     "  -n      don't pad the joined file with silence\n",
     "ben", "[file1 file2 ...]"},
};

// The order of the pieces matters, because each one holds only its own stretch of the alphabet.
std::string ModeHelp(const ModeDef &AMode)
{
    std::string text = std::string("Usage: shntool ") + AMode.Name + " [OPTIONS] " + AMode.Operands +
                       "\n\nMode-specific options:\n\n";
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
                "Sonoquill's own build: len, info, conv, strip, hash, fix and join modes on libFLAC\n"
                "and libwavpack; Monkey's Audio and Shorten through the mac and shorten helpers.\n\n"
                "This is free software.  You may redistribute copies of it under the terms of\n"
                "the GNU General Public License <http://www.gnu.org/licenses/gpl.html>.\n"
                "There is NO WARRANTY, to the extent permitted by law.\n\n",
                AFirst, s_Version);
}

} // namespace

// Returns 1 so that callers can report and leave in one statement. Prefix and Def must be set
// beforehand, as Def is dereferenced for the hint line.
int ModeError(const Options &AOptions, const std::string &AText, const std::string &ADetail)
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
    // The value is rounded to whole frames or milliseconds before it is split, so a carry reaches
    // the seconds and minutes: 59.9996 s becomes 60000 ms and prints as 1:00.000, not as 0:59 with
    // an overflowing fraction. In frames, 2.5 s is 187.5, rounded to 188, which prints as 0:02.38.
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
    // Hours appear only from 3600 seconds on, even when asked for. Otherwise the minutes keep
    // growing: 3725 s is 1:02:05 with hours and 62:05 without.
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
        // Adding half a sector before the division rounds to the nearest frame, with ties going
        // up: 3000 bytes give 1 frame and 3528 bytes give 2.
        const uint64_t frames = (AHeader.DataSize + CD_SECTOR / 2) / CD_SECTOR;
        return FormatTime(double(frames) / 75.0, true, AHours);
    }
    // A header whose rate works out as 0 yields a length of zero instead of a division by zero.
    const uint64_t rate = AHeader.CalculatedRate();
    return FormatTime(rate ? double(AHeader.DataSize) / double(rate) : 0.0, false, AHours);
}

// The totals line goes by the header's own byte rate.
double Seconds(const WaveHeader &AHeader)
{
    const uint64_t rate = AHeader.AvgBytesPerSec;
    return rate ? double(AHeader.DataSize) / double(rate) : 0.0;
}

// RunMode applies this to both units before len runs. SizeText relies on it, since it would show
// an unknown unit as KB.
bool UnitValid(const std::string &AUnit)
{
    return AUnit == "b" || AUnit == "kb" || AUnit == "mb" || AUnit == "gb" || AUnit == "tb";
}

std::string SizeText(uint64_t ASize, const std::string &AUnit)
{
    char text[64];
    if (AUnit == "b") {
        // The space after B makes this as wide as the two-letter units, which keeps the next
        // column in place.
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
    // One division for each step above bytes: 5242880 bytes in "mb" are divided twice and print as
    // 5.00 MB.
    for (int i = 0; i < steps; ++i)
        value /= 1024.0;
    std::snprintf(text, sizeof text, "%14.2f %s", value, name);
    return text;
}

// Compares what the header claims with what the file holds. The facts are independent, so several
// can be set at once, except that Truncated and Junk exclude each other.
Facts FactsOf(const InputFile &AIn)
{
    const WaveHeader &w = AIn.Wave;
    Facts f;
    const uint64_t used = w.HeaderSize + w.DataSize;
    // The comparison comes first because the sizes are unsigned and a negative difference would
    // wrap to a huge number.
    f.Extra = w.TotalSize() > used ? w.TotalSize() - used : 0;
    // Measured against the padded data size, so a lone pad byte is not taken for a chunk. With a
    // 44-byte header, 1001 data bytes and a total of 1046, Extra is 1 but ExtraChunks stays false.
    f.ExtraChunks = w.TotalSize() > w.HeaderSize + riff::PaddedSize(w.DataSize);
    f.Inconsistent = w.DataSize > w.ChunkSize;
    // The ID3 tag is not part of the WAVE data, so it is taken off the file size. The min keeps
    // the result at 0 if the tag claims more than the whole file.
    const uint64_t size = AIn.FileSize - std::min(AIn.FileSize, AIn.Id3Size);
    // Only an uncompressed file can be measured against the header's total. An exact match sets
    // neither flag.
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
    // A block align of 0 counts as aligned, and testing it first avoids a modulo by zero. With
    // 4-byte blocks, 1002 data bytes leave 2 over and are not aligned.
    f.Aligned = w.BlockAlign == 0 || w.DataSize % w.BlockAlign == 0;
    return f;
}

// Below 1 means that the file is smaller than the WAVE data it stands for; a total of 0 gives 0.0.
double Ratio(const InputFile &AIn)
{
    return AIn.Wave.TotalSize() ? double(AIn.FileSize) / double(AIn.Wave.TotalSize()) : 0.0;
}

const char *YesNo(bool AValue)
{
    return AValue ? "yes" : "no";
}

namespace {

// ---- the command line ----------------------------------------------------------

const char *g_Program = "shntool";

// A null AMode means that no mode was chosen yet, and the general help is shown instead of a
// mode's own.
int BadOption(const ModeDef *AMode, char ALetter, bool AMissingValue)
{
    if (AMissingValue)
        std::fprintf(stderr, "%s: option requires an argument -- '%c'\n\n", g_Program, ALetter);
    else
        std::fprintf(stderr, "%s: invalid option -- '%c'\n\n", g_Program, ALetter);
    std::fputs(AMode ? ModeHelp(*AMode).c_str() : s_ModelessHelp, stderr);
    return 1;
}

// Sets AKnown to tell an unknown letter from one that merely takes no value, as both return false.
bool TakesValue(const ModeDef &AMode, char ALetter, bool &AKnown)
{
    const std::string globals = "DF:HP:hi:qr:vw";
    const std::string outputs = "O:a:d:o:z:";
    // The mode's own letters are searched first, so they win over a shared letter. The output
    // letters join the search only for modes that write files, which makes -O an invalid option
    // for len.
    for (const std::string &set :
         {std::string(AMode.Letters), globals, AMode.Output ? outputs : std::string()}) {
        const size_t at = set.find(ALetter);
        // The colon is a marker within the sets, so "-:" must not match it as an option.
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
    // Def and Prefix are filled in before any parsing, because ModeError needs both.
    o.Def = &AMode;
    o.Prefix = std::string("shntool [") + AMode.Name + "]";
    int i = 0;
    bool filesOnly = false;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        // A lone "-" and an empty argument count as file names, as does everything after "--".
        // Options and names may be mixed in any order.
        if (filesOnly || arg.size() < 2 || arg[0] != '-') {
            o.Files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            filesOnly = true;
            continue;
        }
        // Letters can be bundled, so "-qH" sets both flags.
        for (size_t k = 1; k < arg.size(); ++k) {
            const char letter = arg[k];
            bool known = false;
            const bool value = TakesValue(AMode, letter, known);
            if (!known)
                return BadOption(&AMode, letter, false);
            std::string v;
            // The value is the rest of the argument or, if nothing is left, the next argument:
            // "-Pdot" and "-P dot" mean the same. Moving k to the end stops the value from being
            // read as further letters.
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
                    // With both -m and -s given, the later one decides.
                    if (letter == 'c')
                        o.Composite = true;
                    else
                        o.Sha1 = letter == 's';
                } else if (AMode.Id == Mode::Fix) {
                    if (letter == 'c')
                        o.CheckOnly = true;
                    else if (letter == 'k')
                        o.KeepUnchanged = true;
                    else if (letter == 'n')
                        o.NoPad = true;
                    else
                        o.Shift = letter;
                } else if (AMode.Id == Mode::Join) {
                    // The letter itself is stored and RunJoin compares it with 'b', 'e' and 'n';
                    // the last one given counts.
                    o.JoinPad = letter;
                } else if (AMode.Id == Mode::Conv && letter == 't') {
                    return ModeError(o, "reading WAVE data from the terminal is not supported");
                }
                // Goes on to the next letter of the bundle without reaching the shared options
                // below.
                continue;
            }
            switch (letter) {
            // Help and version leave at once with 0, so later arguments are not looked at, and
            // earlier ones have no effect.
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
                if (v != "ask" && v != "ascii" && v != "natural" && v != "none")
                    return ModeError(o, "invalid reorder type: [" + v + "]");
                o.Reorder = v;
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
                // Kept per format, so -i can be given once for each of several formats; repeating
                // a format replaces its command.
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
                // Records that -a was given at all, which an empty prefix string could not show.
                o.HavePrefix = true;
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
                const bool ownFiles = AMode.Id == Mode::Fix || AMode.Id == Mode::Join;
                // conv takes null alone, while fix and join take only wav or flac. Other modes
                // accept whatever IsOutputFormat knows.
                if (!IsOutputFormat(fmt) || (AMode.Id == Mode::Conv && fmt != "null") ||
                    (ownFiles && fmt != "wav" && fmt != "flac"))
                    return ModeError(o, "invalid file format: [" + fmt + "]");
                o.OutFormat = fmt;
                // "fmt ext=abc": the output names end in .abc
                const size_t ext = v.find(" ext=");
                // In "flac ext=fla" the match is at 4 and the extension starts at 9. No space
                // follows, so find returns npos and the oversized count makes substr run to the
                // end, giving "fla".
                if (ext != std::string::npos)
                    o.OutExtension = v.substr(ext + 5, v.find(' ', ext + 5) - (ext + 5));
                break;
            }
            default:
                break;
            }
        }
    }
    // These checks wait until the whole line is parsed, since a later option can still replace a
    // value or complete a pair.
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
            // len prints its column names ahead of this error too, as RunLen is not reached to do
            // it.
            if (AMode.Id == Mode::Len && !o.NoColumnNames)
                std::printf("%s\n", s_LenHeader);
            std::fprintf(stderr, "%s: error: could not open input filename file: [%s]\n", o.Prefix.c_str(),
                         o.FileList.c_str());
            return 1;
        }
        // Names from the list replace those on the command line. Empty lines are kept as names
        // here, unlike those read from standard input.
        o.Files.clear();
        for (std::string line; std::getline(list, line);)
            o.Files.push_back(line);
    } else if (o.Files.empty() && !::isatty(0)) {
        // Standard input supplies the names only if none were given and it is not a terminal, so
        // an interactive call does not sit waiting for input.
        for (std::string line; std::getline(std::cin, line);)
            if (!line.empty())
                o.Files.push_back(line);
    }
    // Built once the options have their final values.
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
    case Mode::Fix:
        // Counted only now, because names may also have come from the list file or standard input.
        if (o.Files.empty())
            return ModeError(o, "need one or more files to process");
        return RunFix(o, out);
    case Mode::Join:
        if (o.Files.size() < 2)
            return ModeError(o, "need two or more files to process");
        return RunJoin(o, out);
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
    // With the signal ignored, writing to a pipe whose reader has gone returns an error instead of
    // ending the process, so the failure can be reported.
    std::signal(SIGPIPE, SIG_IGN);
    if (argc < 2) {
        std::fprintf(stderr,
                     "shntool: error: missing arguments\nshntool: \nshntool: type 'shntool -h' for help\n");
        return 1;
    }
    const std::string first = argv[1];
    // The mode has to be the first argument and match exactly. RunMode receives only what follows
    // it, hence the shift by two.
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
        // There is no mode to take help from at this point, so null selects the general text.
        return BadOption(nullptr, letter, false);
    }
    std::fprintf(stderr,
                 "shntool: error: invalid mode: [%s]\nshntool: \nshntool: type 'shntool -h' for help\n",
                 first.c_str());
    return 1;
}

} // namespace shntool
