// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

// The files the output modes (fix, join, split) create: their names, the
// overwrite question, and writing each under a name of our own beside the
// target until it is complete and good.

#include "encoders.h"
#include "modes.h"

#include <memory>
#include <string>
#include <vector>

namespace shntool {

// Puts the inputs, and their names in AOptions, in the order -r asks for
// (natural unless told); false after printing why it cannot.
bool ReorderInputs(Options &AOptions, std::vector<std::unique_ptr<InputFile>> &AInputs);

// Opens every input for its audio, in order; false after the first that cannot
// be opened, with "could not open file" printed.
bool OpenInputs(const Options &AOptions, Output &AOut, std::vector<std::unique_ptr<InputFile>> &AInputs);

// "wav" unless -o named another format.
std::string OutputFormat(const Options &AOptions);

// The input's folder ("" for the current one, else ending in '/').
std::string FolderOf(const std::string &APath);
// The input's name without its folder and without the format module's own extension.
std::string BaseOf(const std::string &APath, const std::string &AModule);

// ABase in the folder of -d, else in AFolder, with the output format's extension.
std::string OutputPath(const Options &AOptions, const std::string &AFolder, const std::string &ABase);

// The prefix and postfix of output names: -a and -z when given, else the mode's own.
std::string OutputPrefix(const Options &AOptions, const std::string &ADefault);
std::string OutputSuffix(const Options &AOptions, const std::string &ADefault);

enum class Clearance {
    Clear,       // may be written
    Refused,     // exists and is not to be replaced: "could not open output file"
    SameAsInput, // would replace one of the inputs
    Stop         // the run cannot go on (the question cannot be asked); the reason is printed
};

// Whether ATarget may be written, by -O: "ask" asks on the terminal, where the
// answers "always" and "never" hold for the rest of the run and "rename"
// changes ATarget; AAsked, when given, tells whether it asked. A target that is
// one of AInputs is never cleared.
Clearance ClearTarget(Options &AOptions, std::string &ATarget, const std::vector<std::string> &AInputs,
                      bool *AAsked = nullptr);

// The warning for an input whose audio ended before its header said.
std::string ShortReadText(const InputFile &AIn);

// "shntool [mode]: error: TEXT" alone, as the output modes end a run.
int RunError(const Options &AOptions, const std::string &AText);

// One output file: written under a temporary name beside its target, which it
// takes only by Commit. Anything not committed is removed, also when the run is
// interrupted by SIGINT or SIGTERM.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // AHeader describes the stream Write receives: its header bytes first, then the audio.
    bool Open(const Options &AOptions, const std::string &ATarget, const WaveHeader &AHeader,
              std::string &AError);
    bool Write(const uint8_t *ABuf, size_t AN);
    // Completes the stream and moves the file to its target; false when any of it failed.
    bool Commit(std::string &AError);
    // Removes what was written.
    void Discard();
    const std::string &Target() const { return FTarget; }

private:
    bool Finish(std::string &AError);
    std::string FTarget;
    std::string FTemp;
    int FDir = -1;
    int FFd = -1;
    int FSlot = -1;
    bool FFailed = false;
    std::unique_ptr<Encoder> FPipe;
};

} // namespace shntool
