// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include "wave.h"

#include <memory>
#include <string>
#include <vector>

namespace shntool {

// Writes a WAVE stream (header, audio, trailing chunks) to a file of one format.
class Encoder {
public:
    virtual ~Encoder() = default;
    virtual bool Write(const uint8_t *ABuf, size_t AN) = 0;
    // Completes the file; false when it could not be written whole.
    virtual bool Close() = 0;
};

// AHeader describes the audio Write receives after AWaveHeader's bytes;
// AWavPackMode holds a WavPack source's mode flags (0 for the defaults).
// Returns nullptr with AError set when the format cannot be written.
std::unique_ptr<Encoder> CreateEncoder(const std::string &AFormat, const std::string &APath,
                                       const WaveHeader &AHeader, int AWavPackMode, std::string &AError);

bool IsOutputFormat(const std::string &AFormat);

// Starts an encoder program that reads a WAVE stream on its stdin; AOutputFd,
// unless -1, is handed to it as its descriptor 3.
std::unique_ptr<Encoder> StartPipeEncoder(const std::vector<std::string> &AArgs, int AOutputFd,
                                          std::string &AError);

} // namespace shntool
