// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

// Shorten bit stream: decoder (stream versions 0-3), encoder (version 2) and
// seek tables. Plain C++, no Qt: the `shorten` program and the tests use it.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace shorten {

// A failure with the text the tool prints. Usage errors are the caller's
// fault (bad input file); fatal ones are damaged streams and I/O failures.
class Error : public std::runtime_error {
public:
    enum Kind { Usage, Fatal };
    Error(Kind AKind, const std::string &AText) : std::runtime_error(AText), kind(AKind) {}
    Kind kind;
};

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads up to ASize bytes; fewer only at the end of the input.
    virtual std::size_t Read(std::uint8_t *ADest, std::size_t ASize) = 0;
    // Goes back to the first byte; false when the input cannot.
    virtual bool Rewind() { return false; }
};

class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void Write(const std::uint8_t *AData, std::size_t ASize) = 0;
};

// A file descriptor read through a large buffer, up to ALimit bytes.
class FdSource : public ByteSource {
public:
    explicit FdSource(int AFd, std::uint64_t ALimit = UINT64_MAX);
    std::size_t Read(std::uint8_t *ADest, std::size_t ASize) override;
    bool Rewind() override; // a seekable descriptor, back to where it was when given

private:
    int FFd;
    std::vector<std::uint8_t> FBuf;
    std::size_t FPos = 0, FEnd = 0;
    std::uint64_t FLeft, FLimit;
    std::int64_t FStart;
    bool FEof = false;
};

class MemorySource : public ByteSource {
public:
    MemorySource(const std::uint8_t *AData, std::size_t ASize) : FData(AData), FSize(ASize) {}
    explicit MemorySource(const std::vector<std::uint8_t> &AData) : MemorySource(AData.data(), AData.size())
    {
    }
    explicit MemorySource(std::vector<std::uint8_t> &&) = delete; // the bytes must outlive the source
    std::size_t Read(std::uint8_t *ADest, std::size_t ASize) override;
    bool Rewind() override
    {
        FPos = 0;
        return true;
    }

private:
    const std::uint8_t *FData;
    std::size_t FSize, FPos = 0;
};

// Writes to a file descriptor through a large buffer; a failed write throws
// AFailText as a fatal error.
class FdSink : public ByteSink {
public:
    FdSink(int AFd, std::string AFailText) : FFd(AFd), FFailText(std::move(AFailText))
    {
        FBuf.reserve(1 << 16);
    }
    ~FdSink() override;
    void Write(const std::uint8_t *AData, std::size_t ASize) override;
    void Flush();

private:
    int FFd;
    std::string FFailText;
    std::vector<std::uint8_t> FBuf;
};

class MemorySink : public ByteSink {
public:
    void Write(const std::uint8_t *AData, std::size_t ASize) override
    {
        bytes.insert(bytes.end(), AData, AData + ASize);
    }
    std::vector<std::uint8_t> bytes;
};

// One seek table entry: the reader and decoder state just before channel 0's
// audio command, so that a player can resume decoding there.
struct SeekEntry {
    std::uint32_t sampleNumber = 0;
    std::uint32_t filePosition = 0;
    std::uint32_t lastBufferReadPosition = 0;
    std::uint16_t byteGet = 0;
    std::uint16_t bufferOffset = 0;
    std::uint16_t bitPosition = 0;
    std::uint32_t gBuffer = 0;
    std::uint16_t bitShift = 0;
    std::int32_t history[2][3] = {};
    std::int32_t means[2][4] = {};
};

inline constexpr std::size_t c_SeekHeaderSize = 12;
inline constexpr std::size_t c_SeekEntrySize = 80;
inline constexpr std::size_t c_SeekTrailerSize = 12;
inline constexpr std::uint32_t c_SeekBlockSpacing = 100;

struct StreamInfo {
    int version = 0;
    int fileType = 0;
    int channels = 0;
    int blockSize = 0;
    int maxnlpc = 0;
    int nmean = 0;
    std::uint64_t frames = 0;
    // Offset of the magic number, and the bytes the 512-byte reader had read
    // from the input when the stream ended.
    std::uint64_t magicOffset = 0;
    std::uint64_t bytesRead = 0;
};

// Decodes a Shorten stream: bytes before the magic number, the verbatim
// header, the samples and the tail go to AOut (may be null). With ASeek the
// seek entries are collected. Throws Error("No magic number") when there is
// none, after copying the whole input to AOut.
StreamInfo Decode(ByteSource &AIn, ByteSink *AOut, std::vector<SeekEntry> *ASeek = nullptr);

// Decodes from a seek entry onwards, the way players resume after a seek:
// the read buffer is refilled at the entry's buffer position and the
// reader and decoder state is taken from the entry. AOut receives the
// samples from the entry's sample number on, then the tail.
void DecodeFromSeekEntry(const std::vector<std::uint8_t> &AFile, const SeekEntry &AEntry, ByteSink &AOut);

struct EncodeOptions {
    int blockSize = 256;
    int nmean = 4;
    int maxnlpc = 0; // highest order of linear prediction tried; 0: polynomials only
    int version = 2; // 1 writes the older stream: means without rounding, prediction without offset
};

// Encodes a RIFF WAVE file (PCM 8 or 16 bit) as a version 2 (or 1) stream. Every byte
// outside the samples travels verbatim, so decoding restores the file. The
// input is read as a stream, one block at a time.
void Encode(ByteSource &AWave, ByteSink &AOut, const EncodeOptions &AOptions = {});
void Encode(const std::vector<std::uint8_t> &AWave, ByteSink &AOut, const EncodeOptions &AOptions = {});

// A table as written to a .skt file, or appended (with the trailer).
std::vector<std::uint8_t> SeekTableBytes(const std::vector<SeekEntry> &AEntries, std::uint32_t AStreamSize,
                                         bool AAppended);

enum class SeekInfo { None, Appended, External };
struct SeekInfoResult {
    SeekInfo kind = SeekInfo::None;
    std::uint32_t revision = 0;
    std::uint64_t tableSize = 0;   // bytes of an appended table, trailer included
    std::uint64_t tableOffset = 0; // where an appended table starts
};
// Looks at the end of a file (and 128 bytes earlier, behind an ID3v1 tag) for
// an appended table, and at its start for an external one. An unreadable
// file gives SeekInfo::None.
SeekInfoResult InspectSeekInfo(const std::string &APath);

} // namespace shorten
