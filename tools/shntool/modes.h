// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

// What the modes of our shntool share: the options, the messages, the
// numbers every table prints and the progress indicator.

#include "encoders.h"
#include "formats.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace shntool {

inline constexpr const char *s_LenHeader =
    "    length     expanded size    cdr  WAVE problems  fmt   ratio  filename";

enum class Mode { Len, Info, Conv, Strip, Hash, Fix, Join };

struct ModeDef {
    const char *Name;
    Mode Id;
    bool Output;
    const char *Specific; // the mode's own lines of the help screen
    const char *Letters;  // its own option letters; ':' after one that takes a value
    const char *Operands = "[files]";
};

struct Options {
    const ModeDef *Def = nullptr;
    std::string Prefix; // "shntool [len]"
    bool Quiet = false;
    bool NoWarnings = false;
    bool Hours = false;
    std::string Progress = "pct";
    std::string FileList;
    std::string Reorder = "natural";
    std::map<std::string, DecoderCommand> Decoders;
    // output modes
    std::string Overwrite = "ask";
    std::string OutDir;
    std::string OutPrefix;
    bool HavePrefix = false;
    std::string OutSuffix;
    bool HaveSuffix = false;
    std::string OutFormat;
    std::string OutExtension; // from -o "fmt ext=abc"; empty: the format's own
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
    // fix: 'b' backward, 'f' forward, 'u' to the nearest boundary
    char Shift = 'b';
    bool CheckOnly = false;
    bool KeepUnchanged = false;
    bool NoPad = false;
    // join: 'b' pad at the beginning, 'e' at the end, 'n' not at all
    char JoinPad = 'e';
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

int ModeError(const Options &AOptions, const std::string &AText, const std::string &ADetail = {});

std::string FormatTime(double ASeconds, bool ACDFrames, bool AHours);
// CD audio is counted in whole 2352-byte frames, rounded to the nearest one.
std::string LengthText(const WaveHeader &AHeader, bool AHours);
// The totals line goes by the header's own byte rate.
double Seconds(const WaveHeader &AHeader);
bool UnitValid(const std::string &AUnit);
std::string SizeText(uint64_t ASize, const std::string &AUnit);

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

Facts FactsOf(const InputFile &AIn);
double Ratio(const InputFile &AIn);
const char *YesNo(bool AValue);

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

// The progress indicator: "pct" rewrites a percentage with backspaces, "dot"
// prints a dot per tenth, "spin" turns a bar once per percent, "face" shows a
// face per fifth; "none" shows only the verdict. AFull: the steps go up to
// 100% and the verdict follows them as it is.
class Progress {
public:
    explicit Progress(const std::string &AType, bool AFull = false)
        : FPct(AType == "pct"), FDot(AType == "dot"), FSpin(AType == "spin"), FFace(AType == "face"),
          FFull(AFull)
    {
    }
    void Start()
    {
        if (FPct)
            std::fputs("  0% ", stderr);
        else if (FSpin)
            std::fputs("| ", stderr);
        else if (FFace)
            std::fputs(":-( ", stderr);
    }
    void Step(uint64_t ADone, uint64_t ATotal)
    {
        const int pct = Percent(ADone, ATotal);
        Turn(pct);
        if (FPct && pct != FLast && (pct < 100 || FFull)) {
            std::fprintf(stderr, "\b\b\b\b\b%3d%% ", pct);
            FLast = pct;
        }
        Dots(pct / 10);
    }
    void Finish(bool AOk, uint64_t ADone, uint64_t ATotal)
    {
        if (AOk)
            Turn(100);
        if (FFull || FSpin || FFace) {
            std::fprintf(stderr, "%s%s\n", FDot && FFull ? " " : "", AOk ? "OK" : "ERROR");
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
    void Skipped() { std::fputs(FDot ? " ERROR\n" : "ERROR\n", stderr); }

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
    void Turn(int APct)
    {
        for (; FSpin && FTurns < APct; ++FTurns)
            std::fprintf(stderr, "\b\b%c ", "|/-\\"[(FTurns + 1) % 4]);
        static const char *const faces[] = {":-(", ":-/", ":-\\", ":-|", ":-)", ":-D"};
        if (FFace && APct / 20 != FFace - 1) {
            FFace = APct / 20 + 1;
            std::fprintf(stderr, "\b\b\b\b%s ", faces[APct / 20]);
        }
    }
    bool FPct;
    bool FDot;
    bool FSpin;
    int FFace; // the face shown, plus one; 0: no faces
    bool FFull;
    int FTurns = 0;
    int FLast = 0;
    int FDots = 0;
};

std::string TransferWarning(uint64_t ADataSize);
// Moves the audio from the decoder to AEncoder (or nowhere); false when the
// data fell short or the decoder found damage, with the warning in AWarning.
bool Transfer(InputFile &AIn, Encoder *AEncoder, Progress &AProgress, bool ASteps, std::string &AWarning,
              uint64_t &ADone);

int RunLen(const Options &AOptions, Output &AOut);
int RunInfo(const Options &AOptions, Output &AOut);
int RunConv(const Options &AOptions, Output &AOut);
int RunStrip(const Options &AOptions, Output &AOut);
int RunHash(const Options &AOptions, Output &AOut);
int RunFix(Options &AOptions, Output &AOut);
int RunJoin(Options &AOptions, Output &AOut);

} // namespace shntool
