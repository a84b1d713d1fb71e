// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "wave.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace shntool {

// Decodes audio to the bytes a WAVE data chunk holds.
class Decoder {
public:
    virtual ~Decoder() = default;
    // Up to n bytes of audio; fewer only at the end of the stream or on an error.
    virtual size_t Read(uint8_t *buf, size_t n) = 0;
    // After the last Read: empty when the decoder saw no damage, else the warning text.
    virtual std::string Verdict() { return {}; }
};

// A decoder command given with -i: "fmt decoder [args with %f]".
struct DecoderCommand {
    std::string Program;
    std::vector<std::string> Args;
    // Not on PATH, the program is looked for beside our own (a tool folder run as it is).
    bool Beside = false;
};

struct InputFile {
    std::string Name;
    std::string Module; // the format module: wav, flac, wv, ape, shn
    WaveHeader Wave;
    uint64_t FileSize = 0;
    uint64_t Id3Size = 0;
    bool Compressed = false;
    int WavPackMode = 0;          // a WavPack source's mode flags, for a WavPack copy made alike
    bool PadPresent = false;      // WAVE only: an odd-sized data chunk is followed by its zero pad byte
    std::vector<uint8_t> Trailer; // WAVE only: the bytes after the audio and pad, up to the RIFF end
    std::unique_ptr<Decoder> Dec;
};

// Messages are written to the warning function, one call per line; AContinued
// marks the indented lines that follow a warning.
struct Reporter {
    virtual ~Reporter() = default;
    virtual void Warning(const std::string &AText) = 0;
    virtual void Continued(const std::string &AText) = 0;
};

enum class OpenFor { Header, Audio };

// Finds the format module for AName by content and reads its WAVE header.
// Returns nullptr after reporting why the file cannot be handled.
std::unique_ptr<InputFile> OpenInput(const std::string &AName, OpenFor AFor,
                                     const std::map<std::string, DecoderCommand> &AOverrides,
                                     Reporter &AReport);

// Parses the value of -i; false when it has no decoder.
bool ParseDecoderOption(const std::string &AValue, std::string &AFormat, DecoderCommand &ACommand);

// The folder of our own executable; empty when it cannot be told.
std::string OwnFolder();

} // namespace shntool
