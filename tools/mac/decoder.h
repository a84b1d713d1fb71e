// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

// Monkey's Audio decoding through FFmpeg's libavformat and libavcodec, with
// the original WAVE header and tail that the file stores.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace mac {

// Error codes of the Monkey's Audio tools, which scripts may know.
enum ErrorCode : int {
    c_Success = 0,
    c_IoRead = 1000,
    c_IoWrite = 1001,
    c_InvalidInputFile = 1002,
    c_InvalidChecksum = 1009,
    c_DecompressingFrame = 1010,
    c_UnsupportedFileVersion = 1014,
};

// What the file's own header says, read without FFmpeg.
struct ApeHeader {
    std::uint64_t junkLength = 0; // an ID3v2 tag in front
    int version = 0;
    int formatFlags = 0;
    std::uint32_t wavHeaderLength = 0;
    std::uint32_t wavTailLength = 0;
    std::uint64_t wavHeaderOffset = 0;
    std::uint64_t tagStart = 0; // where an APE or ID3v1 tag at the end begins (file size if none)
    std::uint64_t fileSize = 0;
};

// Reads the descriptor and header; false when the file does not start with
// "MAC " (behind an optional ID3v2 tag), and then AHeader is left empty.
// The stored WAVE header and tail lengths fit in the file (else both are 0).
bool ReadApeHeader(std::FILE *AFile, ApeHeader &AHeader);

struct DecodeResult {
    int code = c_Success;
    std::string message; // the first error FFmpeg or the decoder reported
    std::uint64_t frames = 0;
    int channels = 0;
    int sampleRate = 0;
    int bits = 0;
};

// Decodes APath as a WAVE file to AOut (nothing is written when AOut is
// null: verification). CRC errors fail the decode.
DecodeResult Decode(const std::string &APath, std::FILE *AOut);

// Files of version 3.98 and later carry an MD5 sum of their contents after
// the descriptor. c_Success when it matches or the file has none.
int CheckMd5(const std::string &APath, std::string &AMessage);

} // namespace mac
