// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "codec.h"

#include "riff.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace shorten {

namespace {

// Decodes and encodes shorten streams, in which audio is cut into blocks that are predicted from
// earlier samples and stored as variable-length residuals, and writes and recognises the seek
// tables that go with them. Decoder finds the magic number, reads the header through BitReader,
// then obeys one command after another, rebuilding each channel's block and handing interleaved
// bytes to a sink. Encode runs the other way: it scans a WAVE header, keeps that header as
// verbatim bytes, and picks the cheapest predictor for each channel block before BitWriter packs
// it. Both sides carry Channel state from block to block through the same CurrentOffset and
// UpdateAfterBlock, so a change to either function changes the format for both. The bit shift is
// shared by all channels and stays in force until the next shift command.
constexpr int c_FnDiff0 = 0, c_FnDiff1 = 1, c_FnDiff2 = 2, c_FnDiff3 = 3, c_FnQuit = 4, c_FnBlockSize = 5,
              c_FnBitShift = 6, c_FnQlpc = 7, c_FnZero = 8, c_FnVerbatim = 9;
// Low-bit counts passed to UVar for each kind of field. They are part of the stream format, so
// reader and writer must use the same one for the same field; a different count shifts every bit
// that follows.
constexpr int c_FnSize = 2, c_EnergySize = 3, c_LpcOrderSize = 2, c_LpcQuant = 5, c_BitShiftSize = 2,
              c_VerbatimChunkSize = 5, c_VerbatimByteSize = 8, c_TypeSizeV0 = 4, c_ChanSizeV0 = 0;
// Upper limits on header fields, checked before they size buffers. A block size command in
// mid-stream is held to the same c_MaxBlockSize.
constexpr int c_MaxChannels = 8, c_MaxBlockSize = 65535, c_MaxLpc = 1024, c_MaxMean = 32768;
// Seek entries record positions inside a buffer of exactly this size, so another value would make
// BitReader::Restore refuse existing tables.
constexpr std::size_t c_ReadBufSize = 512;
constexpr std::size_t c_VerbatimMax = 256;

// The values are the type codes in the stream header, so the order matters. ReadHeader accepts the
// 8-bit and 16-bit linear types and refuses the Au, Ulaw and Alaw ones; Encode writes only TypeU8
// and TypeS16LH.
enum FileType {
    TypeAu1 = 0,
    TypeS8,
    TypeU8,
    TypeS16HL,
    TypeU16HL,
    TypeS16LH,
    TypeU16LH,
    TypeUlaw,
    TypeAu2,
    TypeAu3,
    TypeAlaw
};

[[noreturn]] void Corrupt(const std::string &AWhat)
{
    throw Error(Error::Fatal, "sanity check fails trying to decode " + AWhat);
}

[[noreturn]] void PrematureEof()
{
    throw Error(Error::Fatal, "premature EOF on compressed stream");
}

// C's truncating division and arithmetic shifts on 32-bit values, as every
// decoder of the format computes them.
std::int32_t Wrap(std::int64_t AValue)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(AValue));
}

// Shifts in two steps, so a count of 32 is still defined in C++. Negative values round down:
// Rsd(-5, 1) gives -3, where a division would give -2.
std::int32_t Rsd(std::int32_t AValue, int AShift)
{
    return AShift == 0 ? AValue : (AValue >> (AShift - 1)) >> 1;
}

// Goes through unsigned so that bits pushed out at the top are simply lost, with no signed
// overflow.
std::int32_t Shl(std::int32_t AValue, int AShift)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(AValue) << AShift);
}

// The reader keeps the state of a reader that fills a 512-byte buffer with
// each read: seek tables record it, and players restore it.
class BitReader {
public:
    BitReader(ByteSource &ASource, std::uint64_t AStart) : FSource(ASource), FFilePos(AStart) {}

    // Returns the next four bytes as a big-endian word. FByteGet counts the unread bytes in the
    // buffer and FOffset marks where they start; the buffer is refilled only when fewer than four
    // are left. FLastBufPos is set before the read, because a seek entry needs the position at
    // which the current buffer began. Running out of whole words is an error, so a stream must be
    // padded to its last word.
    std::uint32_t Word()
    {
        if (FByteGet < 4) {
            FLastBufPos = FFilePos;
            const std::size_t n = FSource.Read(FBuf, c_ReadBufSize);
            FFilePos += n;
            FByteGet += static_cast<std::uint32_t>(n);
            FOffset = 0;
            if (FByteGet < 4)
                PrematureEof();
        }
        const std::uint8_t *p = FBuf + FOffset;
        FOffset += 4;
        FByteGet -= 4;
        return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
    }

    // Takes AN bits, high bit first, with AN from 0 to 32. If the current word holds too few, its
    // remaining bits become the high part: with 3 bits left and 8 wanted, those 3 are shifted up
    // by 5 and joined by the top 5 bits of the next word, leaving 27.
    std::uint32_t Bits(int AN)
    {
        if (AN <= FNBit) {
            FNBit -= AN;
            return AN == 0 ? 0 : static_cast<std::uint32_t>((FGBuf >> FNBit) & Mask(AN));
        }
        const int rest = AN - FNBit;
        const std::uint64_t high = FNBit ? (FGBuf & Mask(FNBit)) : 0;
        FGBuf = Word();
        FNBit = 32 - rest;
        return static_cast<std::uint32_t>((high << rest) | ((FGBuf >> FNBit) & Mask(rest)));
    }

    // Reads a run of zero bits ended by a one, then AN plain bits; the run length is the high part
    // of the value. With AN of 2, the bits 000101 give three zeros and a low part of 1, so 3 * 4 +
    // 1 = 13.
    std::uint32_t UVar(int AN)
    {
        std::uint64_t zeros = 0;
        for (;;) {
            if (FNBit == 0) {
                FGBuf = Word();
                FNBit = 32;
            }
            const std::uint32_t m = static_cast<std::uint32_t>(FGBuf & Mask(FNBit));
            // Nothing but zeros is left in this word, so the run goes on in the next one. The
            // limit stops a long stretch of zeros from pushing the count beyond 32 bits.
            if (m == 0) {
                zeros += FNBit;
                FNBit = 0;
                if (zeros > 0xFFFFFFFFu)
                    Corrupt("a value");
                continue;
            }
            // The highest set bit ends the run. The zeros above it are counted, and the bits below
            // it stay unread for the low part.
            const int top = 31 - std::countl_zero(m);
            zeros += FNBit - 1 - top;
            FNBit = top;
            break;
        }
        return static_cast<std::uint32_t>((zeros << AN) | Bits(AN));
    }

    // A signed value is folded into an unsigned one with the sign in the lowest bit, hence the AN
    // + 1. Reading 6 gives 3, and reading 5 gives ~2, which is -3.
    std::int32_t Var(int AN)
    {
        const std::uint32_t u = UVar(AN + 1);
        return (u & 1) ? static_cast<std::int32_t>(~(u >> 1)) : static_cast<std::int32_t>(u >> 1);
    }

    // The value is preceded by its own bit width, itself stored with two low bits. A width above
    // 32 cannot belong to a 32-bit value and would break the masks, so it is refused.
    std::uint32_t ULong()
    {
        const std::uint32_t bits = UVar(2);
        if (bits > 32)
            Corrupt("a header value");
        return UVar(static_cast<int>(bits));
    }

    // Records everything Restore needs to go on from this very bit. The current word goes in as
    // well, since its bytes have already been taken from the buffer and its unread bits could not
    // be found again from the buffer offset.
    void Capture(SeekEntry &AEntry) const
    {
        AEntry.filePosition = static_cast<std::uint32_t>(FFilePos);
        AEntry.lastBufferReadPosition = static_cast<std::uint32_t>(FLastBufPos);
        AEntry.byteGet = static_cast<std::uint16_t>(FByteGet);
        AEntry.bufferOffset = static_cast<std::uint16_t>(FOffset);
        AEntry.bitPosition = static_cast<std::uint16_t>(FNBit);
        AEntry.gBuffer = static_cast<std::uint32_t>(FGBuf);
    }

    std::uint64_t FilePos() const { return FFilePos; }

    // The source must stand at the entry's lastBufferReadPosition when this is called. The same
    // buffer is read again, and its used and unread bytes must add up to what was read; otherwise
    // the entry belongs to another file or to one that has changed.
    void Restore(const SeekEntry &AEntry)
    {
        FLastBufPos = AEntry.lastBufferReadPosition;
        const std::size_t n = FSource.Read(FBuf, c_ReadBufSize);
        FFilePos = FLastBufPos + n;
        if (std::size_t(AEntry.byteGet) + AEntry.bufferOffset != n || AEntry.bitPosition > 32)
            throw Error(Error::Fatal, "seek entry does not match the file");
        FByteGet = AEntry.byteGet;
        FOffset = AEntry.bufferOffset;
        FNBit = AEntry.bitPosition;
        FGBuf = AEntry.gBuffer;
    }

private:
    // AN may be 32, which is why the mask is made in 64 bits.
    static std::uint64_t Mask(int AN) { return (std::uint64_t(1) << AN) - 1; }

    ByteSource &FSource;
    std::uint8_t FBuf[c_ReadBufSize] = {};
    std::uint64_t FFilePos;
    std::uint64_t FLastBufPos = 0;
    std::uint32_t FByteGet = 0;
    std::uint32_t FOffset = 0;
    int FNBit = 0;
    std::uint64_t FGBuf = 0;
};

// Counterpart of BitReader. Bits gather in a 64-bit accumulator and leave it as big-endian 32-bit
// words, which are collected in FOut and passed to the sink in larger pieces. Nothing flushes it
// on destruction, so Finish has to be called.
class BitWriter {
public:
    explicit BitWriter(ByteSink &ASink) : FSink(ASink) { FOut.reserve(1 << 16); }

    void Bits(std::uint32_t AValue, int AN)
    {
        if (AN == 0)
            return;
        // At most 31 bits wait here between calls, so adding up to 32 more still fits in 64. Older
        // bits left above FNAcc do no harm, as PutWord receives only the low 32 bits after the
        // shift.
        FAcc = (FAcc << AN) | (AValue & ((std::uint64_t(1) << AN) - 1));
        FNAcc += AN;
        while (FNAcc >= 32) {
            FNAcc -= 32;
            PutWord(static_cast<std::uint32_t>(FAcc >> FNAcc));
        }
    }

    // Writes AValue >> AN as that many zeros, then a one, then the low AN bits. For 13 with AN of
    // 2 that is three zeros, a one and 01. The cost grows with the high part, so a width that is
    // too small for the value gives long codes.
    void UVar(std::uint32_t AValue, int AN)
    {
        // A shift by 32 is undefined for a 32-bit value, and with 32 low bits there is no high
        // part anyway. ULong gets here with values that have their top bit set.
        std::uint32_t zeros = AN >= 32 ? 0 : AValue >> AN;
        while (zeros >= 32) {
            Bits(0, 32);
            zeros -= 32;
        }
        Bits(1, static_cast<int>(zeros) + 1);
        Bits(AValue, AN);
    }

    // Folds the sign into the lowest bit, the inverse of BitReader::Var: 3 becomes 6 and -3
    // becomes 5. Small magnitudes of either sign therefore stay small.
    void Var(std::int32_t AValue, int AN)
    {
        const std::uint32_t u = AValue >= 0 ? std::uint32_t(AValue) << 1 : (std::uint32_t(~AValue) << 1) | 1;
        UVar(u, AN + 1);
    }

    // Writes the bit width first and then the value in that width. For 256 the width is 9, which
    // takes 5 bits, and the value takes 10 more, one of them the end marker of an empty run.
    void ULong(std::uint32_t AValue)
    {
        const int bits = std::bit_width(AValue);
        UVar(static_cast<std::uint32_t>(bits), 2);
        UVar(AValue, bits);
    }

    // The stream ends with whole words only: 32 more bits push out the last
    // partial word, and what remains of them is dropped.
    void Finish()
    {
        UVar(0, 31);
        FSink.Write(FOut.data(), FOut.size());
        FOut.clear();
    }

    // Bypasses the accumulator, so it must be called before any bits are written, or the byte
    // would overtake those still waiting. Encode uses it for the magic number and version, after
    // which the word stream starts.
    void RawByte(std::uint8_t AByte) { FOut.push_back(AByte); }

private:
    void PutWord(std::uint32_t AWord)
    {
        FOut.push_back(static_cast<std::uint8_t>(AWord >> 24));
        FOut.push_back(static_cast<std::uint8_t>(AWord >> 16));
        FOut.push_back(static_cast<std::uint8_t>(AWord >> 8));
        FOut.push_back(static_cast<std::uint8_t>(AWord));
        if (FOut.size() >= (1 << 16)) {
            FSink.Write(FOut.data(), FOut.size());
            FOut.clear();
        }
    }

    ByteSink &FSink;
    std::vector<std::uint8_t> FOut;
    std::uint64_t FAcc = 0;
    int FNAcc = 0;
};

void PutLE16(std::vector<std::uint8_t> &AOut, std::uint32_t AValue)
{
    AOut.push_back(static_cast<std::uint8_t>(AValue));
    AOut.push_back(static_cast<std::uint8_t>(AValue >> 8));
}

void PutLE32(std::vector<std::uint8_t> &AOut, std::uint32_t AValue)
{
    PutLE16(AOut, AValue & 0xFFFF);
    PutLE16(AOut, AValue >> 16);
}

using riff::GetLE32;

// One channel's decoder state: nwrap history samples in front of the block,
// and the last nmean block means.
struct Channel {
    std::vector<std::int32_t> buffer; // [0, nwrap) history, then the block
    std::vector<std::int32_t> offset;
};

// The value that stands for silence in each type: the middle of the range for unsigned samples,
// zero for signed ones. Both sides start their means from it, so the first block is already coded
// around that level.
std::int32_t InitialMean(int AType)
{
    switch (AType) {
    case TypeU8:
        return 0x80;
    case TypeU16HL:
    case TypeU16LH:
        return 0x8000;
    default:
        return 0;
    }
}

int BytesPerSample(int AType)
{
    return (AType == TypeS8 || AType == TypeU8) ? 1 : 2;
}

// The mean the next block is coded against, and the update after a block:
// shared by the decoder and the encoder, which must agree to the bit.
std::int32_t CurrentOffset(const Channel &AChannel, int AVersion, int ANMean, int AShift)
{
    if (ANMean == 0)
        return AChannel.offset[0];
    std::int64_t sum = AVersion < 2 ? 0 : ANMean / 2;
    for (int i = 0; i < ANMean; ++i)
        sum += AChannel.offset[i];
    const std::int32_t mean = Wrap(sum / ANMean);
    return AVersion < 2 ? mean : Rsd(mean, AShift);
}

// Must run once after each channel block, zero blocks included, with the shift that block was
// coded with. It drops the oldest mean, appends the new one, and moves the end of the block into
// the history. From version 2 on the mean is stored scaled back up, so means from blocks with
// different shifts can be averaged together.
void UpdateAfterBlock(Channel &AChannel, int AVersion, int ANMean, int ANWrap, int ABlockSize, int AShift)
{
    std::int32_t *block = AChannel.buffer.data() + ANWrap;
    if (ANMean > 0) {
        std::int64_t sum = AVersion < 2 ? 0 : ABlockSize / 2;
        for (int i = 0; i < ABlockSize; ++i)
            sum += block[i];
        std::copy(AChannel.offset.begin() + 1, AChannel.offset.begin() + ANMean, AChannel.offset.begin());
        const std::int32_t mean = Wrap(sum / ABlockSize);
        AChannel.offset[ANMean - 1] = AVersion < 2 ? mean : Shl(mean, AShift);
    }
    // The buffer is contiguous, so a block shorter than the history keeps
    // part of the old history, as in every decoder of the format.
    std::int32_t *base = AChannel.buffer.data();
    // The upward order matters when the ranges overlap. With a history of 3 and a block of 2,
    // base[0] takes base[2], the newest old sample, before base[2] is overwritten with the block's
    // last sample.
    for (int i = 0; i < ANWrap; ++i)
        base[i] = base[i + ABlockSize];
}

// Holds the state of one decoding pass. FOut may be null, in which case audio is decoded but
// dropped, and FSeek may be null when no seek entries are wanted. An object serves for one Run or
// one RunFrom, since both build on the state that construction leaves.
class Decoder {
public:
    Decoder(ByteSource &AIn, ByteSink *AOut, std::vector<SeekEntry> *ASeek)
        : FIn(AIn), FOut(AOut), FSeek(ASeek)
    {
    }

    void RunFrom(const std::vector<std::uint8_t> &AFile, const SeekEntry &AEntry)
    {
        // The sink is unhooked while the header is read, so that leading bytes and skipped header
        // bytes do not appear before the audio at the seek point.
        ByteSink *out = FOut;
        FOut = nullptr;
        FindMagic();
        BitReader header(FIn, FInfo.magicOffset + 5);
        ReadHeader(header);
        // An entry holds three history samples for each of two channels, so a stream that needs a
        // longer history or has more channels cannot be resumed from it.
        if (FNWrap != 3 || FInfo.channels > 2 || AEntry.lastBufferReadPosition > AFile.size())
            throw Error(Error::Fatal, "seek entry does not match the file");
        // Starts at the file position where the entry's buffer began, so that Restore's first read
        // fills the buffer with the same bytes as during the full decode.
        MemorySource rest(AFile.data() + AEntry.lastBufferReadPosition,
                          AFile.size() - AEntry.lastBufferReadPosition);
        BitReader reader(rest, AEntry.lastBufferReadPosition);
        reader.Restore(AEntry);
        FBitShift = AEntry.bitShift;
        for (int c = 0; c < FInfo.channels; ++c) {
            // Entries keep the newest sample first, so index 0 goes to the end of the history,
            // next to the block. CaptureSeek uses the same order.
            for (int i = 0; i < 3; ++i)
                FChannels[c].buffer[FNWrap - 1 - i] = AEntry.history[c][i];
            for (int i = 0; i < std::min(4, FInfo.nmean); ++i)
                FChannels[c].offset[i] = AEntry.means[c][i];
        }
        FOut = out;
        DecodeCommands(reader);
        FlushOut();
    }

    StreamInfo Run()
    {
        FindMagic();
        BitReader reader(FIn, FInfo.magicOffset + 5);
        ReadHeader(reader);
        DecodeCommands(reader);
        FlushOut();
        // Counts whole buffer reads, so it can lie past the last word that was actually decoded.
        FInfo.bytesRead = reader.FilePos();
        return FInfo;
    }

private:
    // Collects output so that the sink sees large pieces. Run and RunFrom flush the rest after the
    // quit command; when decoding stops with an error, what is still buffered here is not written.
    void Emit(const std::uint8_t *AData, std::size_t ASize)
    {
        if (!FOut)
            return;
        FOutBuf.insert(FOutBuf.end(), AData, AData + ASize);
        if (FOutBuf.size() >= (1 << 16))
            FlushOut();
    }

    void FlushOut()
    {
        if (FOut && !FOutBuf.empty())
            FOut->Write(FOutBuf.data(), FOutBuf.size());
        FOutBuf.clear();
    }

    // Bytes before the magic number belong to the output, as written.
    void FindMagic()
    {
        static constexpr std::uint8_t magic[4] = {'a', 'j', 'k', 'g'};
        std::uint8_t window[5];
        std::size_t have = 0;
        std::uint64_t offset = 0;
        for (;;) {
            // Reads single bytes on purpose: the source must stand exactly behind the version byte
            // when BitReader takes over at magicOffset + 5.
            while (have < 5) {
                if (FIn.Read(window + have, 1) != 1) {
                    // Without a magic number, the whole input has been passed on to the sink by
                    // the time the error is thrown, the last few bytes included.
                    Emit(window, have);
                    FlushOut();
                    throw Error(Error::Usage, "No magic number");
                }
                ++have;
            }
            // The letters count as a magic number only with a small version byte behind them.
            // Values 4 to 7 are taken as a stream too, but are then refused as undecodable, while
            // a larger one lets the search go on.
            if (std::memcmp(window, magic, 4) == 0 && window[4] <= 7)
                break;
            // Only the oldest byte is given up, so a match that starts inside the window is still
            // found.
            Emit(window, 1);
            std::memmove(window, window + 1, 4);
            have = 4;
            ++offset;
        }
        FInfo.magicOffset = offset;
        FInfo.version = window[4];
        if (FInfo.version > 3)
            throw Error(Error::Fatal, "can't decode version " + std::to_string(FInfo.version));
    }

    void ReadHeader(BitReader &AReader)
    {
        int nskip = 0;
        if (FInfo.version == 0) {
            FInfo.fileType = static_cast<int>(AReader.UVar(c_TypeSizeV0));
            FInfo.channels = static_cast<int>(AReader.UVar(c_ChanSizeV0));
            FInfo.blockSize = 256;
        } else {
            const std::uint32_t type = AReader.ULong();
            const std::uint32_t channels = AReader.ULong();
            const std::uint32_t blockSize = AReader.ULong();
            const std::uint32_t maxnlpc = AReader.ULong();
            const std::uint32_t nmean = AReader.ULong();
            const std::uint32_t skip = AReader.ULong();
            if (channels > c_MaxChannels || blockSize == 0 || blockSize > c_MaxBlockSize ||
                maxnlpc > c_MaxLpc || nmean > c_MaxMean || skip > (1u << 30))
                Corrupt("the header");
            // Capped before the cast so that a huge code stays positive and is reported as an
            // unknown type.
            FInfo.fileType = static_cast<int>(std::min<std::uint32_t>(type, 0x7FFFFFFF));
            FInfo.channels = static_cast<int>(channels);
            FInfo.blockSize = static_cast<int>(blockSize);
            FInfo.maxnlpc = static_cast<int>(maxnlpc);
            FInfo.nmean = static_cast<int>(nmean);
            nskip = static_cast<int>(skip);
        }
        if (FInfo.channels < 1 || FInfo.channels > c_MaxChannels)
            Corrupt("the header");
        switch (FInfo.fileType) {
        case TypeS8:
        case TypeU8:
        case TypeS16HL:
        case TypeU16HL:
        case TypeS16LH:
        case TypeU16LH:
            break;
        case TypeAu1:
        case TypeUlaw:
        case TypeAu2:
        case TypeAu3:
        case TypeAlaw:
            throw Error(Error::Fatal, "file type " + std::to_string(FInfo.fileType) +
                                          " (u-law or A-law) is not supported by this build");
        default:
            throw Error(Error::Fatal, "unknown file type: " + std::to_string(FInfo.fileType));
        }
        for (int i = 0; i < nskip; ++i) {
            const std::uint8_t byte = static_cast<std::uint8_t>(AReader.UVar(c_VerbatimByteSize));
            Emit(&byte, 1);
        }
        // The fixed predictors look back up to three samples, so the history is at least that long
        // even when no linear prediction is used.
        FNWrap = std::max(3, FInfo.maxnlpc);
        FChannels.resize(FInfo.channels);
        for (Channel &channel : FChannels) {
            channel.buffer.assign(FNWrap + FInfo.blockSize, 0);
            // One slot is kept even when no means are used, because CurrentOffset then reads
            // offset[0].
            channel.offset.assign(std::max(1, FInfo.nmean), InitialMean(FInfo.fileType));
        }
        FBlockBytes.resize(std::size_t(FInfo.blockSize) * FInfo.channels * BytesPerSample(FInfo.fileType));
    }

    // Buffers only grow. A smaller block uses the front part, and the history before it stays
    // where it is, so x points to the same place whatever the size.
    void SetBlockSize(int ASize)
    {
        if (ASize <= 0 || ASize > c_MaxBlockSize)
            Corrupt("function: " + std::to_string(c_FnBlockSize));
        if (ASize > static_cast<int>(FChannels[0].buffer.size()) - FNWrap) {
            for (Channel &channel : FChannels)
                channel.buffer.resize(FNWrap + ASize, 0);
            FBlockBytes.resize(std::size_t(ASize) * FInfo.channels * BytesPerSample(FInfo.fileType));
        }
        FInfo.blockSize = ASize;
    }

    // Must be called before the next command is read and only at channel 0, so that decoding can
    // resume on a whole frame. Two channels, three samples and four means are as much as an entry
    // takes.
    void CaptureSeek(const BitReader &AReader, std::uint32_t ASampleNumber)
    {
        SeekEntry entry;
        entry.sampleNumber = ASampleNumber;
        AReader.Capture(entry);
        entry.bitShift = static_cast<std::uint16_t>(FBitShift);
        for (int c = 0; c < std::min(2, FInfo.channels); ++c) {
            const Channel &channel = FChannels[c];
            for (int i = 0; i < 3; ++i)
                entry.history[c][i] = channel.buffer[FNWrap - 1 - i];
            for (int i = 0; i < std::min(4, FInfo.nmean); ++i)
                entry.means[c][i] = channel.offset[i];
        }
        FSeek->push_back(entry);
    }

    void DecodeCommands(BitReader &AReader)
    {
        const int version = FInfo.version;
        const int nmean = FInfo.nmean;
        // One whole unit at the coefficients' scale, since 32 >> 5 is 1. Encode passes the same
        // amount to LpcResidual; if the two differed, every predicted sample would be off.
        const int lpcqOffset = version >= 2 ? (1 << c_LpcQuant) : 0;
        std::uint32_t channel0Blocks = 0;
        std::uint32_t sampleNumber = 0;
        int chan = 0;
        std::vector<std::int32_t> qlpc;
        for (;;) {
            // The entry has to be taken before it is known which command follows. If that turns
            // out not to be audio, the entry is removed, and as channel0Blocks has not moved, the
            // next round takes a new one. That one then includes a bit shift just set, and the
            // quit command leaves no entry behind.
            const bool capture = FSeek && chan == 0 && channel0Blocks % c_SeekBlockSpacing == 0;
            if (capture)
                CaptureSeek(AReader, sampleNumber);
            const std::uint32_t cmd = AReader.UVar(c_FnSize);
            const bool audio = cmd <= c_FnDiff3 || cmd == c_FnQlpc || cmd == c_FnZero;
            if (capture && !audio)
                FSeek->pop_back();
            if (cmd == c_FnQuit)
                break;
            if (audio) {
                Channel &ch = FChannels[chan];
                // x[-1] is the newest history sample, so the predictors below run straight from
                // the previous block into this one without a special case for the first samples.
                std::int32_t *x = ch.buffer.data() + FNWrap;
                const int n = FInfo.blockSize;
                const std::int32_t coffset = CurrentOffset(ch, version, nmean, FBitShift);
                if (cmd == c_FnZero) {
                    std::fill(x, x + n, 0);
                } else {
                    int width = static_cast<int>(AReader.UVar(c_EnergySize));
                    // Version 0 holds the width plus one, so a stored 0 becomes -1 here and is
                    // refused.
                    if (version == 0)
                        --width;
                    if (width < 0 || width > 31)
                        Corrupt("function: " + std::to_string(cmd));
                    switch (cmd) {
                    case c_FnDiff0:
                        for (int i = 0; i < n; ++i)
                            x[i] = Wrap(std::int64_t(AReader.Var(width)) + coffset);
                        break;
                    case c_FnDiff1:
                        for (int i = 0; i < n; ++i)
                            x[i] = Wrap(std::int64_t(AReader.Var(width)) + x[i - 1]);
                        break;
                    case c_FnDiff2:
                        // Continues the line through the last two samples and adds the residual:
                        // after 10 and 13, a residual of 1 gives 1 + 26 - 10 = 17. The sum is made
                        // in 64 bits and wrapped, so overflow is defined.
                        for (int i = 0; i < n; ++i)
                            x[i] = Wrap(std::int64_t(AReader.Var(width)) + 2 * std::int64_t(x[i - 1]) -
                                        x[i - 2]);
                        break;
                    case c_FnDiff3:
                        for (int i = 0; i < n; ++i)
                            x[i] = Wrap(std::int64_t(AReader.Var(width)) +
                                        3 * (std::int64_t(x[i - 1]) - x[i - 2]) + x[i - 3]);
                        break;
                    case c_FnQlpc: {
                        const std::uint32_t order = AReader.UVar(c_LpcOrderSize);
                        // The prediction reads order samples back from the block, so it must not
                        // reach beyond the history.
                        if (order > static_cast<std::uint32_t>(FNWrap))
                            Corrupt("function: " + std::to_string(cmd));
                        qlpc.resize(order);
                        for (std::uint32_t j = 0; j < order; ++j)
                            qlpc[j] = AReader.Var(c_LpcQuant);
                        // Prediction works on samples with the mean taken off. The history is
                        // changed in place and not restored, which shows when the block is shorter
                        // than the history and part of it is carried on; Encode does the same to
                        // stay in step.
                        for (std::uint32_t j = 1; j <= order; ++j)
                            x[-static_cast<int>(j)] = Wrap(std::int64_t(x[-static_cast<int>(j)]) - coffset);
                        for (int i = 0; i < n; ++i) {
                            // Unsigned so that overflow wraps modulo 2^32; the cast back to signed
                            // makes the following shift an arithmetic one.
                            std::uint32_t sum = static_cast<std::uint32_t>(lpcqOffset);
                            for (std::uint32_t j = 0; j < order; ++j)
                                sum += static_cast<std::uint32_t>(qlpc[j]) *
                                       static_cast<std::uint32_t>(x[i - 1 - static_cast<int>(j)]);
                            x[i] = Wrap(std::int64_t(AReader.Var(width)) +
                                        (static_cast<std::int32_t>(sum) >> c_LpcQuant));
                        }
                        for (int i = 0; i < n; ++i)
                            x[i] = Wrap(std::int64_t(x[i]) + coffset);
                        break;
                    }
                    }
                }
                // Writes only the history part of the buffer, so x still holds the whole block for
                // StoreBlock. The samples kept as history are the ones before the shift is undone.
                UpdateAfterBlock(ch, version, nmean, FNWrap, n, FBitShift);
                StoreBlock(chan, x);
                if (chan == 0) {
                    ++channel0Blocks;
                    sampleNumber += static_cast<std::uint32_t>(n);
                    FInfo.frames += static_cast<std::uint64_t>(n);
                }
                // Output waits until the last channel has filled its places in FBlockBytes, as the
                // samples are interleaved there.
                if (++chan == FInfo.channels) {
                    chan = 0;
                    Emit(FBlockBytes.data(),
                         std::size_t(n) * FInfo.channels * BytesPerSample(FInfo.fileType));
                }
                continue;
            }
            switch (cmd) {
            case c_FnBlockSize:
                // Version 0 sizes this field by the block size in force: for 256 the width is 9
                // and 8 low bits are read. Later versions store a self-describing value.
                SetBlockSize(static_cast<int>(std::min<std::uint32_t>(
                    version == 0 ? AReader.UVar(std::bit_width(static_cast<unsigned>(FInfo.blockSize)) - 1)
                                 : AReader.ULong(),
                    0x7FFFFFFF)));
                break;
            case c_FnBitShift:
                FBitShift = static_cast<int>(AReader.UVar(c_BitShiftSize));
                if (FBitShift > 31)
                    Corrupt("function: " + std::to_string(cmd));
                break;
            case c_FnVerbatim: {
                const std::uint32_t length = AReader.UVar(c_VerbatimChunkSize);
                for (std::uint32_t i = 0; i < length; ++i) {
                    // Verbatim bytes go out in stream order, between the audio blocks. This is how
                    // a WAVE header and whatever follows the samples come back unchanged.
                    const std::uint8_t byte = static_cast<std::uint8_t>(AReader.UVar(c_VerbatimByteSize));
                    Emit(&byte, 1);
                }
                break;
            }
            default:
                Corrupt("function: " + std::to_string(cmd));
            }
        }
    }

    // The samples of one channel into the interleaved block, shifted up.
    void StoreBlock(int AChan, const std::int32_t *ASamples)
    {
        const int n = FInfo.blockSize;
        const int nch = FInfo.channels;
        const int shift = FBitShift;
        std::uint8_t *out = FBlockBytes.data();
        switch (FInfo.fileType) {
        case TypeS8:
        case TypeU8:
            for (int i = 0; i < n; ++i)
                out[std::size_t(i) * nch + AChan] = static_cast<std::uint8_t>(Shl(ASamples[i], shift));
            break;
        default: {
            const bool bigEndian = FInfo.fileType == TypeS16HL || FInfo.fileType == TypeU16HL;
            const bool isSigned = FInfo.fileType == TypeS16HL || FInfo.fileType == TypeS16LH;
            for (int i = 0; i < n; ++i) {
                std::int32_t v = Shl(ASamples[i], shift);
                // Only signed 16-bit samples are limited to their range; the other types keep
                // their low bits.
                if (isSigned)
                    v = std::clamp<std::int32_t>(v, -32768, 32767);
                // Two bytes per sample, interleaved: with two channels, sample 3 of channel 1 goes
                // to byte (3 * 2 + 1) * 2 = 14.
                std::uint8_t *p = out + (std::size_t(i) * nch + AChan) * 2;
                p[bigEndian ? 1 : 0] = static_cast<std::uint8_t>(v);
                p[bigEndian ? 0 : 1] = static_cast<std::uint8_t>(v >> 8);
            }
        }
        }
    }

    ByteSource &FIn;
    ByteSink *FOut;
    std::vector<SeekEntry> *FSeek;
    StreamInfo FInfo;
    std::vector<Channel> FChannels;
    std::vector<std::uint8_t> FBlockBytes;
    std::vector<std::uint8_t> FOutBuf;
    int FNWrap = 3;
    int FBitShift = 0;
};

// The parts of the WAVE header that Encode needs. dataStart is the number of bytes before the
// first sample, which are stored verbatim.
struct WaveLayout {
    std::uint64_t dataStart = 0;
    std::uint32_t declared = 0; // the data chunk's own size
    int channels = 0;
    int bits = 0;
};

[[noreturn]] void NotWave()
{
    throw Error(Error::Usage, "input file is not a valid RIFF WAVE file");
}

// Our byte source as the chunk reader's.
class RiffSource : public riff::Source {
public:
    explicit RiffSource(ByteSource &AIn) : FIn(AIn) {}
    std::size_t Read(std::uint8_t *ABuf, std::size_t ASize) override { return FIn.Read(ABuf, ASize); }

private:
    ByteSource &FIn;
};

// Reads the chunks up to the samples, that is the whole header and no more.
WaveLayout ScanWave(ByteSource &AIn, std::vector<std::uint8_t> *AKeep)
{
    RiffSource source(AIn);
    riff::ChunkReader reader(source, AKeep);
    if (reader.Open() != riff::Start::Wave)
        NotWave();
    WaveLayout layout;
    bool haveFormat = false;
    riff::ChunkHeader chunk;
    for (;;) {
        // A chunk running past the end leaves no room for the next header.
        if (!reader.Next(chunk))
            NotWave();
        if (chunk.Is("fmt ")) {
            std::uint8_t body[16];
            riff::Format format;
            if (chunk.Size < 16 || reader.Read(body, 16) != 16 || !riff::ParseFormat(body, 16, format))
                NotWave();
            if (format.Tag != 1)
                throw Error(Error::Usage,
                            "RIFF WAVE file has unhandled format tag " + std::to_string(format.Tag));
            layout.channels = format.Channels;
            layout.bits = format.BitsPerSample;
            if (layout.channels < 1 || layout.channels > c_MaxChannels ||
                (layout.bits != 8 && layout.bits != 16))
                NotWave();
            haveFormat = true;
        } else if (chunk.Is("data")) {
            if (!haveFormat)
                NotWave();
            layout.dataStart = reader.Offset();
            layout.declared = chunk.Size;
            return layout;
        }
    }
}

// Verbatim bytes in chunks of at most 256, however they arrive.
class VerbatimWriter {
public:
    explicit VerbatimWriter(BitWriter &AWriter) : FWriter(AWriter) {}
    void Put(const std::uint8_t *AData, std::size_t ASize)
    {
        for (std::size_t i = 0; i < ASize; ++i) {
            FBuf[FSize++] = AData[i];
            if (FSize == c_VerbatimMax)
                Flush();
        }
    }
    void Flush()
    {
        // An empty chunk would be valid but would only cost bits.
        if (FSize == 0)
            return;
        FWriter.UVar(c_FnVerbatim, c_FnSize);
        FWriter.UVar(static_cast<std::uint32_t>(FSize), c_VerbatimChunkSize);
        for (std::size_t i = 0; i < FSize; ++i)
            FWriter.UVar(FBuf[i], c_VerbatimByteSize);
        FSize = 0;
    }

private:
    BitWriter &FWriter;
    std::uint8_t FBuf[c_VerbatimMax];
    std::size_t FSize = 0;
};

// Linear prediction of the block after the mean is taken off, with
// coefficients from the block's autocorrelation quantised to 1/32. True when
// it beats ACost, which then holds its cost.
bool LpcResidual(const std::int32_t *AX, int AN, int AOrder, std::int32_t ACOffset, std::int64_t ALpcqOffset,
                 std::vector<std::int32_t> &AQ, std::vector<std::int32_t> &AResidual, std::uint64_t &ACost)
{
    // Autocorrelation over this block alone; the history before it is used only for the residuals
    // further down. In r, the index is the distance in samples.
    std::vector<double> r(AOrder + 1, 0.0);
    for (int lag = 0; lag <= AOrder; ++lag)
        for (int i = lag; i < AN; ++i)
            r[lag] += double(AX[i] - ACOffset) * double(AX[i - lag] - ACOffset);
    // No energy means that every sample equals the mean, so there is nothing to predict, and the
    // division by error below would be by zero.
    if (r[0] <= 0)
        return false;
    std::vector<double> a(AOrder + 1, 0.0), prev(AOrder + 1);
    double error = r[0];
    int order = 0;
    // The Levinson-Durbin recursion: each round adds one coefficient and corrects the earlier
    // ones, while error holds the energy that is still unpredicted.
    for (int m = 1; m <= AOrder; ++m) {
        double k = r[m];
        for (int j = 1; j < m; ++j)
            k -= a[j] * r[m - j];
        k /= error;
        // Written as a negated comparison so that a NaN stops the loop too. The orders found so
        // far remain usable, because a and order are not touched before this point.
        if (!(std::abs(k) < 1.0))
            break;
        // Each new coefficient mixes two old ones from opposite ends, so the loop needs the old
        // values intact.
        prev = a;
        a[m] = k;
        for (int j = 1; j < m; ++j)
            a[j] = prev[j] - k * prev[m - j];
        error *= 1 - k * k;
        order = m;
    }
    if (order == 0)
        return false;
    AQ.resize(order);
    // Scales to 1/32 units: 0.9 becomes 29, which stands for 0.90625. The residuals below are
    // computed with these rounded values, since the decoder has nothing else to work with.
    for (int j = 0; j < order; ++j)
        AQ[j] = static_cast<std::int32_t>(std::clamp(std::lround(a[j + 1] * 32), -2048L, 2047L));
    std::uint64_t cost = 0;
    auto history = [&](int AIndex) { return std::int64_t(AX[AIndex]) - ACOffset; };
    for (int i = 0; i < AN; ++i) {
        std::int64_t sum = ALpcqOffset;
        for (int j = 0; j < order; ++j)
            sum += std::int64_t(AQ[j]) * history(i - 1 - j);
        const std::int64_t e = history(i) - (sum >> c_LpcQuant);
        // Residuals this large mean the prediction has failed, so the block is left to the fixed
        // predictors. AResidual and AQ may be partly filled by then; they count only when the
        // result is true.
        if (e > (1 << 24) || e < -(1 << 24))
            return false;
        AResidual[i] = static_cast<std::int32_t>(e);
        cost += static_cast<std::uint64_t>(e < 0 ? -e : e);
    }
    // The coefficients cost bits too.
    cost += static_cast<std::uint64_t>(order) * 2;
    if (cost >= ACost)
        return false;
    ACost = cost;
    return true;
}

} // namespace

// Remembers the descriptor's position at construction as the start for Rewind. It is negative for
// input that cannot seek, such as a pipe. ALimit caps the number of bytes taken from there.
FdSource::FdSource(int AFd, std::uint64_t ALimit)
    : FFd(AFd), FBuf(1 << 16), FLeft(ALimit), FLimit(ALimit), FStart(::lseek(AFd, 0, SEEK_CUR))
{
}

bool FdSource::Rewind()
{
    if (FStart < 0 || ::lseek(FFd, FStart, SEEK_SET) != FStart)
        return false;
    // The buffer has to be dropped along with the seek, or old bytes would be served before the
    // ones at the start. The limit begins afresh as well.
    FPos = FEnd = 0;
    FLeft = FLimit;
    FEof = false;
    return true;
}

// Fills the request completely unless the input ends, even where the system returns short reads,
// as a pipe does. Callers rely on this: Encode takes a short result for the end of the data.
std::size_t FdSource::Read(std::uint8_t *ADest, std::size_t ASize)
{
    std::size_t done = 0;
    while (done < ASize) {
        if (FPos == FEnd) {
            if (FEof)
                break;
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(FBuf.size(), FLeft));
            ssize_t n = 0;
            if (want > 0) {
                do
                    n = ::read(FFd, FBuf.data(), want);
                while (n < 0 && errno == EINTR);
            }
            // The end is remembered, so later calls do not read from the descriptor again. A read
            // error, or a limit that is used up, ends the input in the same way.
            if (n <= 0) {
                FEof = true;
                break;
            }
            FPos = 0;
            FEnd = static_cast<std::size_t>(n);
            FLeft -= FEnd;
        }
        const std::size_t take = std::min(ASize - done, FEnd - FPos);
        std::memcpy(ADest + done, FBuf.data() + FPos, take);
        FPos += take;
        done += take;
    }
    return done;
}

std::size_t MemorySource::Read(std::uint8_t *ADest, std::size_t ASize)
{
    const std::size_t take = std::min(ASize, FSize - FPos);
    // An empty source may have a null pointer, which memcpy must not be given even for zero bytes.
    if (take)
        std::memcpy(ADest, FData + FPos, take);
    FPos += take;
    return take;
}

// An exception must not leave a destructor, so a failed write is silent here. A caller that has to
// know about it must call Flush itself before the object goes.
FdSink::~FdSink()
{
    try {
        Flush();
    } catch (const Error &) {
    }
}

void FdSink::Write(const std::uint8_t *AData, std::size_t ASize)
{
    // Earlier bytes go out first, which keeps the order, and the buffer is not made to grow by
    // small writes. A piece as large as the buffer is written at once.
    if (FBuf.size() + ASize > FBuf.capacity())
        Flush();
    if (ASize >= FBuf.capacity()) {
        FBuf.assign(AData, AData + ASize);
        Flush();
        return;
    }
    FBuf.insert(FBuf.end(), AData, AData + ASize);
}

void FdSink::Flush()
{
    std::size_t done = 0;
    while (done < FBuf.size()) {
        const ssize_t n = ::write(FFd, FBuf.data() + done, FBuf.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Cleared before throwing, so that the destructor does not try to write the same bytes
            // again.
            FBuf.clear();
            throw Error(Error::Fatal, FFailText);
        }
        done += static_cast<std::size_t>(n);
    }
    FBuf.clear();
}

// AOut may be null to decode only for the stream's figures or its seek entries. ASeek, when given,
// receives entries at the fixed block spacing.
StreamInfo Decode(ByteSource &AIn, ByteSink *AOut, std::vector<SeekEntry> *ASeek)
{
    return Decoder(AIn, AOut, ASeek).Run();
}

// AFile is the complete compressed file, as both its header and the part from the entry onwards
// are read. Output starts at the entry's sample and carries no WAVE header from the front of the
// stream.
void DecodeFromSeekEntry(const std::vector<std::uint8_t> &AFile, const SeekEntry &AEntry, ByteSink &AOut)
{
    MemorySource source(AFile);
    Decoder(source, &AOut, nullptr).RunFrom(AFile, AEntry);
}

void Encode(const std::vector<std::uint8_t> &AWave, ByteSink &AOut, const EncodeOptions &AOptions)
{
    MemorySource source(AWave);
    Encode(source, AOut, AOptions);
}

void Encode(ByteSource &AWave, ByteSink &AOut, const EncodeOptions &AOptions)
{
    // The header is read twice where the input can go back to its start;
    // otherwise it is kept in memory, and only the header.
    std::vector<std::uint8_t> header;
    const bool rewinds = AWave.Rewind();
    const WaveLayout layout = ScanWave(AWave, rewinds ? nullptr : &header);
    if (rewinds && !AWave.Rewind())
        throw Error(Error::Fatal, "could not read input file twice");
    const int nch = layout.channels;
    const int type = layout.bits == 8 ? TypeU8 : TypeS16LH;
    const int bytes = layout.bits / 8;
    const int nmean = AOptions.nmean;
    const int maxnlpc = AOptions.maxnlpc;
    // Must follow the same rule as FNWrap in the decoder, as the history length decides what is
    // carried over after a short block.
    const int nwrap = std::max(3, maxnlpc);
    const int version = AOptions.version;
    const std::size_t frameBytes = std::size_t(nch) * bytes;

    BitWriter w(AOut);
    for (const char c : {'a', 'j', 'k', 'g'})
        w.RawByte(static_cast<std::uint8_t>(c));
    w.RawByte(static_cast<std::uint8_t>(version));
    // The final 0 is the count of skipped header bytes. The WAVE header is stored with verbatim
    // commands instead.
    for (const std::uint32_t v : {std::uint32_t(type), std::uint32_t(nch), std::uint32_t(AOptions.blockSize),
                                  std::uint32_t(maxnlpc), std::uint32_t(nmean), 0u})
        w.ULong(v);
    {
        VerbatimWriter verbatim(w);
        if (rewinds) {
            std::uint8_t buf[4096];
            for (std::uint64_t left = layout.dataStart; left > 0;) {
                const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, sizeof buf));
                if (AWave.Read(buf, want) != want)
                    throw Error(Error::Fatal, "input file changed while it was read");
                verbatim.Put(buf, want);
                left -= want;
            }
        } else {
            verbatim.Put(header.data(), header.size());
        }
        verbatim.Flush();
    }

    std::vector<Channel> channels(nch);
    for (Channel &channel : channels) {
        channel.buffer.assign(nwrap + AOptions.blockSize, 0);
        channel.offset.assign(std::max(1, nmean), InitialMean(type));
    }
    std::vector<std::int32_t> raw(AOptions.blockSize);
    std::vector<std::int32_t> residual[5];
    for (auto &r : residual)
        r.resize(AOptions.blockSize);
    std::vector<std::int32_t> qlpc;
    int shift = 0;
    int blockSize = AOptions.blockSize;
    // Whole frames of the declared data are samples; what follows them,
    // a part frame included, is the tail.
    std::uint64_t sampleBytesLeft = layout.declared / frameBytes * frameBytes;
    std::vector<std::uint8_t> block(std::size_t(AOptions.blockSize) * frameBytes);
    std::size_t strayAt = 0, stray = 0;
    for (;;) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), sampleBytesLeft));
        const std::size_t got = want ? AWave.Read(block.data(), want) : 0;
        sampleBytesLeft -= got;
        // If the input ends early, got may include part of a frame: 10 bytes with frames of 4 give
        // 2 frames, with strayAt at 8 and 2 stray bytes. They stay in block and must be put into
        // the tail before block is used again.
        const std::size_t n = got / frameBytes;
        strayAt = n * frameBytes;
        stray = got - strayAt;
        if (n == 0)
            break;
        // Happens when fewer frames are left than a block holds. The decoder keeps the size it was
        // last told, so the command must come before the block's first channel.
        if (static_cast<int>(n) != blockSize) {
            blockSize = static_cast<int>(n);
            w.UVar(c_FnBlockSize, c_FnSize);
            w.ULong(static_cast<std::uint32_t>(blockSize));
        }
        for (int c = 0; c < nch; ++c) {
            Channel &ch = channels[c];
            std::int32_t *x = ch.buffer.data() + nwrap;
            std::uint32_t ored = 0;
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint8_t *p = block.data() + (i * nch + c) * bytes;
                raw[i] = bytes == 1 ? p[0] : static_cast<std::int16_t>(p[0] | p[1] << 8);
                // Has a bit set wherever any sample of the block has one, so zero means pure
                // silence, and its trailing zeros are low bits that no sample uses.
                ored |= static_cast<std::uint32_t>(raw[i]);
            }
            if (ored == 0) {
                // A silent block needs no residuals and leaves the shift as it is. The state is
                // still updated, because the decoder does that for zero blocks as well.
                w.UVar(c_FnZero, c_FnSize);
                std::fill(x, x + n, 0);
                UpdateAfterBlock(ch, version, nmean, nwrap, blockSize, shift);
                continue;
            }
            // Samples 4, 8 and -12 are all multiples of 4, so the shift is 2 and they are coded as
            // 1, 2 and -3. A command is written only when the shift changes, whichever channel
            // changed it last.
            const int blockShift = std::min(std::countr_zero(ored), 15);
            if (blockShift != shift) {
                shift = blockShift;
                w.UVar(c_FnBitShift, c_FnSize);
                w.UVar(static_cast<std::uint32_t>(shift), c_BitShiftSize);
            }
            for (std::size_t i = 0; i < n; ++i)
                x[i] = raw[i] >> shift;
            // Must come after the shift command, because the mean is scaled to the shift in force,
            // and the decoder will use the new one.
            const std::int32_t coffset = CurrentOffset(ch, version, nmean, shift);
            // Sums of residual magnitudes for the four fixed predictors, each the inverse of the
            // decoder's formula. The index equals the function code, so best can be written as the
            // command directly.
            std::uint64_t cost[4] = {};
            for (std::size_t i = 0; i < n; ++i) {
                const int ii = static_cast<int>(i);
                const std::int32_t e0 = x[ii] - coffset;
                const std::int32_t e1 = x[ii] - x[ii - 1];
                const std::int32_t e2 = x[ii] - 2 * x[ii - 1] + x[ii - 2];
                const std::int32_t e3 = x[ii] - 3 * (x[ii - 1] - x[ii - 2]) - x[ii - 3];
                residual[0][i] = e0;
                residual[1][i] = e1;
                residual[2][i] = e2;
                residual[3][i] = e3;
                cost[0] += static_cast<std::uint32_t>(e0 < 0 ? -std::int64_t(e0) : e0);
                cost[1] += static_cast<std::uint32_t>(e1 < 0 ? -std::int64_t(e1) : e1);
                cost[2] += static_cast<std::uint32_t>(e2 < 0 ? -std::int64_t(e2) : e2);
                cost[3] += static_cast<std::uint32_t>(e3 < 0 ? -std::int64_t(e3) : e3);
            }
            // On a tie the lowest order wins, as min_element returns the first of equal values.
            int best = static_cast<int>(std::min_element(cost, cost + 4) - cost);
            std::uint64_t bestCost = cost[best];
            if (maxnlpc > 0 && LpcResidual(x, static_cast<int>(n), maxnlpc, coffset,
                                           version >= 2 ? 1 << c_LpcQuant : 0, qlpc, residual[4], bestCost))
                best = c_FnQlpc;
            // Rice width near log2 of the mean magnitude.
            int width = 0;
            // With 256 samples and a cost of 2560 the mean is 10. The steps compare 512, 1024 and
            // 2048 with 2560 and pass, 4096 does not, so the width becomes 3. A smaller width
            // makes long zero runs, a larger one wastes low bits.
            while (width < 24 && (std::uint64_t(n) << (width + 1)) <= bestCost)
                ++width;
            w.UVar(static_cast<std::uint32_t>(best), c_FnSize);
            w.UVar(static_cast<std::uint32_t>(width), c_EnergySize);
            if (best == c_FnQlpc) {
                w.UVar(static_cast<std::uint32_t>(qlpc.size()), c_LpcOrderSize);
                for (const std::int32_t q : qlpc)
                    w.Var(q, c_LpcQuant);
                // The decoder takes the mean off the history in place.
                for (std::size_t j = 1; j <= qlpc.size(); ++j)
                    x[-static_cast<int>(j)] -= coffset;
            }
            const std::vector<std::int32_t> &chosen = residual[best == c_FnQlpc ? 4 : best];
            for (std::size_t i = 0; i < n; ++i)
                w.Var(chosen[i], width);
            UpdateAfterBlock(ch, version, nmean, nwrap, blockSize, shift);
        }
        if (got < want)
            break;
    }
    VerbatimWriter tail(w);
    tail.Put(block.data() + strayAt, stray);
    for (;;) {
        // Everything after the samples is kept byte for byte, such as further chunks. A short read
        // marks the end of the input.
        const std::size_t n = AWave.Read(block.data(), block.size());
        tail.Put(block.data(), n);
        if (n < block.size())
            break;
    }
    tail.Flush();
    w.UVar(c_FnQuit, c_FnSize);
    w.Finish();
}

// Writes every field singly in little-endian order, so the result depends on neither struct
// padding nor the machine's byte order. The order of the fields is the file format.
std::vector<std::uint8_t> SeekTableBytes(const std::vector<SeekEntry> &AEntries, std::uint32_t AStreamSize,
                                         bool AAppended)
{
    std::vector<std::uint8_t> out;
    out.reserve(c_SeekHeaderSize + AEntries.size() * c_SeekEntrySize + c_SeekTrailerSize);
    out.insert(out.end(), {'S', 'E', 'E', 'K'});
    PutLE32(out, 1);
    PutLE32(out, AStreamSize);
    for (const SeekEntry &e : AEntries) {
        PutLE32(out, e.sampleNumber);
        PutLE32(out, e.filePosition);
        PutLE32(out, e.lastBufferReadPosition);
        PutLE16(out, e.byteGet);
        PutLE16(out, e.bufferOffset);
        PutLE16(out, e.bitPosition);
        PutLE32(out, e.gBuffer);
        PutLE16(out, e.bitShift);
        for (const auto &history : e.history)
            for (const std::int32_t v : history)
                PutLE32(out, static_cast<std::uint32_t>(v));
        for (const auto &means : e.means)
            for (const std::int32_t v : means)
                PutLE32(out, static_cast<std::uint32_t>(v));
    }
    if (AAppended) {
        // The stored size covers header, entries and this trailer, so that a reader can step back
        // from the end by that amount and land on the SEEK mark, as InspectSeekInfo does.
        PutLE32(out, static_cast<std::uint32_t>(out.size() + c_SeekTrailerSize));
        out.insert(out.end(), {'S', 'H', 'N', 'A', 'M', 'P', 'S', 'K'});
    }
    return out;
}

// Tells an appended table, found by its trailer, from a separate seek file, found by its first
// bytes. When the file cannot be opened or neither is found, the result keeps its initial values.
SeekInfoResult InspectSeekInfo(const std::string &APath)
{
    SeekInfoResult result;
    const int fd = ::open(APath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return result;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    // Negative offsets and short reads count as a failure, so the checks below need no tests of
    // their own for small files.
    auto readAt = [fd](off_t AOffset, std::uint8_t *ADest, std::size_t ASize) {
        return AOffset >= 0 && ::pread(fd, ADest, ASize, AOffset) == static_cast<ssize_t>(ASize);
    };
    auto revisionAt = [&](off_t AOffset) {
        std::uint8_t header[8];
        if (readAt(AOffset, header, 8) && std::memcmp(header, "SEEK", 4) == 0)
            return GetLE32(header + 4);
        return 0xFFFFFFFFu;
    };
    // The trailer is looked for at the very end and then 128 bytes earlier, so a table with a
    // block of that size behind it is found too. The first match wins.
    for (const off_t end : {size, size - 128}) {
        std::uint8_t trailer[c_SeekTrailerSize];
        if (end >= off_t(c_SeekTrailerSize) &&
            readAt(end - off_t(c_SeekTrailerSize), trailer, sizeof trailer) &&
            std::memcmp(trailer + 4, "SHNAMPSK", 8) == 0) {
            result.kind = SeekInfo::Appended;
            // The size comes from the file and may be larger than what precedes the trailer. The
            // offset is then 0, and the revision comes out as 0xFFFFFFFF because the position is
            // negative.
            result.tableSize = GetLE32(trailer);
            result.tableOffset =
                result.tableSize <= std::uint64_t(end) ? std::uint64_t(end) - result.tableSize : 0;
            result.revision = revisionAt(end - static_cast<off_t>(result.tableSize));
            ::close(fd);
            return result;
        }
    }
    std::uint8_t header[8];
    if (readAt(0, header, 8) && std::memcmp(header, "SEEK", 4) == 0) {
        result.kind = SeekInfo::External;
        result.revision = GetLE32(header + 4);
    }
    ::close(fd);
    return result;
}

} // namespace shorten
