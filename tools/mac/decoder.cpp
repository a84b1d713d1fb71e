// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "decoder.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/md5.h>
#include <libavutil/mem.h>
}

#include <memory>

namespace mac {

namespace {

// Parses the header of an APE file with stdio, decodes its audio through FFmpeg into a WAVE
// stream, and checks the MD5 sum the file may carry. Decode calls ReadApeHeader first for the
// stored WAVE header and tail, then reads packets on the calling thread, lets a few Worker objects
// decode them in parallel and passes their output in packet order to Writer. FFmpeg's log is
// process-wide, so its first error travels through g_FirstError, which points into the running
// Decode and is guarded by g_LogMutex; two Decode calls must not overlap. CheckMd5 decodes nothing
// and opens the file by itself.
constexpr int c_FlagCreateWavHeader = 32;
constexpr int c_FlagPeakLevel = 4;
constexpr int c_FlagSeekElements = 16;

// Builds the value from single bytes, so neither host byte order nor alignment of p matters: 34 12
// 00 00 gives 0x1234. The cast before the shift by 24 keeps a high top byte out of the sign bit of
// int.
std::uint32_t LE32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

std::uint16_t LE16(const std::uint8_t *p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// Fills all ASize bytes or returns false; a short read counts as failure. The offset is compared
// with the range of long first, because fseek takes a long and a larger value would change in the
// cast.
bool ReadAt(std::FILE *AFile, std::uint64_t AOffset, std::uint8_t *ADest, std::size_t ASize)
{
    return AOffset <= std::uint64_t(std::numeric_limits<long>::max()) &&
           std::fseek(AFile, static_cast<long>(AOffset), SEEK_SET) == 0 &&
           std::fread(ADest, 1, ASize, AFile) == ASize;
}

// FFmpeg's messages of the current decode; the first error is the one shown.
std::mutex g_LogMutex;
// Null while no Decode runs, and messages are then dropped. Read and set it only with g_LogMutex
// held.
std::string *g_FirstError = nullptr;

void LogCallback(void *, int ALevel, const char *AFormat, va_list AArgs)
{
    // FFmpeg's levels grow as messages get less severe, so this drops warnings and everything
    // below them.
    if (ALevel > AV_LOG_ERROR)
        return;
    char line[1024];
    std::vsnprintf(line, sizeof line, AFormat, AArgs);
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    // Worker threads log too, so the callback may run on several threads at once. An empty text
    // leaves the slot free for the next message.
    std::lock_guard lock(g_LogMutex);
    if (g_FirstError && g_FirstError->empty())
        *g_FirstError = text;
}

std::string AvError(int ACode)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(ACode, text, sizeof text);
    return text;
}

class Writer {
public:
    explicit Writer(std::FILE *AOut) : FOut(AOut) {}
    // After the first failed write nothing more is written, so callers may check Failed() once
    // after several calls. With a null FOut each call does nothing and Failed() stays false, which
    // lets verification take the same path as decoding.
    void Put(const void *AData, std::size_t ASize)
    {
        if (FOut && ASize > 0 && !FFailed && std::fwrite(AData, 1, ASize, FOut) != ASize)
            FFailed = true;
    }
    bool Failed() const { return FFailed; }

private:
    std::FILE *FOut;
    bool FFailed = false;
};

// Appends the 44-byte header of a plain PCM file. For 1000 stereo frames of 16 bits at 44100 Hz,
// data is 4000, the RIFF size 4036, the byte rate 176400 and the block size 4.
void CanonicalHeader(std::vector<std::uint8_t> &AOut, int AChannels, int ARate, int ABits,
                     std::uint64_t AFrames)
{
    const std::uint32_t bytes = static_cast<std::uint32_t>(ABits / 8);
    const std::uint32_t data = static_cast<std::uint32_t>(AFrames * AChannels * bytes);
    auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            AOut.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto put16 = [&](std::uint32_t v) {
        AOut.push_back(static_cast<std::uint8_t>(v));
        AOut.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    AOut.insert(AOut.end(), {'R', 'I', 'F', 'F'});
    // RIFF chunks are padded to an even length. The pad byte counts here but not in the data
    // chunk's own size: 5 mono 8-bit frames give 36 + 5 + 1 = 42 here and 5 there. Decode writes
    // that byte at the end.
    put32(36 + data + (data & 1));
    AOut.insert(AOut.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(16);
    put16(1);
    put16(static_cast<std::uint32_t>(AChannels));
    put32(static_cast<std::uint32_t>(ARate));
    put32(static_cast<std::uint32_t>(ARate) * AChannels * bytes);
    put16(static_cast<std::uint32_t>(AChannels) * bytes);
    put16(static_cast<std::uint32_t>(ABits));
    AOut.insert(AOut.end(), {'d', 'a', 't', 'a'});
    put32(data);
}

// The most decoded audio one APE frame may hold. The largest frames the
// compression levels make, about a million blocks of two 24-bit channels,
// come to a few MB; a header may claim far more for a frame of a few bytes.
constexpr std::size_t c_MaxPacketOutput = std::size_t(32) << 20;

// One decoder of the set that decodes packets side by side.
struct Worker {
    AVCodecContext *codec = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = av_packet_alloc();
    int channels = 0;
    int bytes = 0;
    std::vector<std::uint8_t> output; // the packet's samples, interleaved
    std::uint64_t frames = 0;
    int rc = 0;
    bool tooLong = false;

    // The destructor frees the three FFmpeg objects, so a copy would free them twice. A vector of
    // workers must therefore get its final size when it is constructed.
    Worker() = default;
    Worker(const Worker &) = delete;
    Worker &operator=(const Worker &) = delete;
    ~Worker()
    {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
    }

    // Sends the one packet and takes frames until the codec wants more input. On return rc is
    // negative if sending, receiving or interleaving failed; samples converted before the failure
    // stay in output.
    void Run()
    {
        output.clear();
        frames = 0;
        rc = avcodec_send_packet(codec, packet);
        // The packet has to be blank again before the next av_read_frame fills it, whether or not
        // sending worked.
        av_packet_unref(packet);
        while (rc >= 0) {
            const int r = avcodec_receive_frame(codec, frame);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return;
            if (r < 0 || !Interleave()) {
                rc = r < 0 ? r : AVERROR(EINVAL);
                return;
            }
            av_frame_unref(frame);
        }
    }

    // Appends the frame's planar samples to output in the interleaved order of WAVE data. Returns
    // false for a sample format it does not handle or for too much output, and Run turns both into
    // AVERROR(EINVAL).
    bool Interleave()
    {
        const int n = frame->nb_samples;
        const int format = frame->format;
        if (format != AV_SAMPLE_FMT_U8P && format != AV_SAMPLE_FMT_S16P && format != AV_SAMPLE_FMT_S32P)
            return false;
        const std::size_t stride = std::size_t(channels) * bytes;
        const std::size_t start = output.size();
        // Checked before the resize, so an oversized claim allocates nothing. As start counts the
        // earlier frames of the same packet, the limit holds for the packet as a whole; tooLong
        // lets Decode give this case its own message.
        if (start + std::size_t(n) * stride > c_MaxPacketOutput) {
            tooLong = true;
            return false;
        }
        output.resize(start + std::size_t(n) * stride);
        // Each channel starts at its own offset and advances by one whole frame. In 16-bit stereo
        // the stride is 4, so channel 1 writes at bytes 2, 6, 10 and so on.
        for (int c = 0; c < channels; ++c) {
            const std::uint8_t *plane = frame->extended_data[c];
            std::uint8_t *p = output.data() + start + std::size_t(c) * bytes;
            if (format == AV_SAMPLE_FMT_U8P) {
                for (int i = 0; i < n; ++i, p += stride)
                    *p = plane[i];
            } else if (format == AV_SAMPLE_FMT_S16P) {
                for (int i = 0; i < n; ++i, p += stride) {
                    p[0] = plane[2 * i];
                    p[1] = plane[2 * i + 1];
                }
            } else {
                // 24-bit samples arrive shifted up by 8 bits.
                for (int i = 0; i < n; ++i, p += stride) {
                    std::int32_t v;
                    std::memcpy(&v, plane + 4 * std::size_t(i), 4);
                    // The stored value 0x12345600 becomes 0x123456 and is written as 56 34 12.
                    v >>= 8;
                    p[0] = static_cast<std::uint8_t>(v);
                    p[1] = static_cast<std::uint8_t>(v >> 8);
                    p[2] = static_cast<std::uint8_t>(v >> 16);
                }
            }
        }
        frames += static_cast<std::uint64_t>(n);
        return true;
    }
};

} // namespace

// Works forward from the start (ID3v2 tag, signature, one of two header layouts), then backward
// from the end over the tags, and last drops stored lengths that do not fit between the two. The
// result is built in a local and assigned only on success.
bool ReadApeHeader(std::FILE *AFile, ApeHeader &AHeader)
{
    // Nothing of a file that is refused reaches AHeader: callers size
    // buffers from it.
    AHeader = ApeHeader{};
    if (std::fseek(AFile, 0, SEEK_END) != 0)
        return false;
    const long size = std::ftell(AFile);
    if (size < 0)
        return false;
    const std::uint64_t fileSize = static_cast<std::uint64_t>(size);
    ApeHeader header;
    std::uint8_t b[64] = {};
    if (!ReadAt(AFile, 0, b, 10))
        return false;
    if (std::memcmp(b, "ID3", 3) == 0) {
        // ID3v2 sizes hold 7 bits per byte and leave out the tag's own 10-byte header: 00 00 02 01
        // is 2 * 128 + 1 = 257, so the junk is 267 bytes long. The flag tested below announces a
        // footer of another 10 bytes.
        header.junkLength =
            10 + ((b[6] & 0x7F) << 21 | (b[7] & 0x7F) << 14 | (b[8] & 0x7F) << 7 | (b[9] & 0x7F));
        if (b[5] & 0x10)
            header.junkLength += 10;
    }
    const std::uint64_t base = header.junkLength;
    if (!ReadAt(AFile, base, b, 6) || std::memcmp(b, "MAC ", 4) != 0)
        return false;
    header.version = LE16(b + 4);
    // From this version on a descriptor gives the lengths of the blocks that follow it; older
    // files have one fixed 32-byte header instead.
    if (header.version >= 3980) {
        std::uint8_t d[52];
        if (!ReadAt(AFile, base, d, sizeof d))
            return false;
        const std::uint32_t descriptorLength = LE32(d + 8);
        const std::uint32_t headerLength = LE32(d + 12);
        const std::uint32_t seekTableLength = LE32(d + 16);
        header.wavHeaderLength = LE32(d + 20);
        header.wavTailLength = LE32(d + 32);
        std::uint8_t h[4];
        if (!ReadAt(AFile, base + descriptorLength, h, sizeof h))
            return false;
        header.formatFlags = LE16(h + 2);
        // The blocks lie in the order descriptor, header, seek table, stored WAVE header. Lengths
        // of 52, 24 and 400 put the stored header at base + 476. The 64-bit sum cannot wrap as a
        // 32-bit one could.
        header.wavHeaderOffset = base + std::uint64_t(descriptorLength) + headerLength + seekTableLength;
    } else {
        std::uint8_t h[32];
        if (!ReadAt(AFile, base, h, sizeof h))
            return false;
        header.formatFlags = LE16(h + 8);
        header.wavHeaderLength = LE32(h + 16);
        header.wavTailLength = LE32(h + 20);
        header.wavHeaderOffset = base + 32;
        // Each of these two flags adds a 4-byte field between the header and the stored WAVE
        // header, so with both set it starts at base + 40.
        if (header.formatFlags & c_FlagPeakLevel)
            header.wavHeaderOffset += 4;
        if (header.formatFlags & c_FlagSeekElements)
            header.wavHeaderOffset += 4;
    }
    // With this flag no WAVE header is taken from the file; the zero length makes Decode build one
    // with CanonicalHeader.
    if (header.formatFlags & c_FlagCreateWavHeader)
        header.wavHeaderLength = 0;
    // Tags at the end: an ID3v1 tag, and an APE tag before it.
    std::uint64_t end = fileSize;
    if (end >= 128 && ReadAt(AFile, end - 128, b, 3) && std::memcmp(b, "TAG", 3) == 0)
        end -= 128;
    if (end >= 32 && ReadAt(AFile, end - 32, b, 32) && std::memcmp(b, "APETAGEX", 8) == 0) {
        // The size in an APE tag's footer covers the items and the footer but not the optional
        // header, which the top flag bit announces: 200 with that bit set means 232 bytes to cut.
        std::uint64_t tagSize = LE32(b + 12);
        if (LE32(b + 20) & 0x80000000u)
            tagSize += 32;
        // A tag that claims more than lies in front of it is left in place, since subtracting it
        // would wrap end around.
        if (tagSize <= end)
            end -= tagSize;
    }
    header.tagStart = end;
    header.fileSize = fileSize;
    // A stored header or tail that does not fit in the file is not used.
    if (header.wavHeaderOffset + header.wavHeaderLength > end ||
        header.wavTailLength > end - (header.wavHeaderOffset + header.wavHeaderLength))
        header.wavHeaderLength = header.wavTailLength = 0;
    AHeader = header;
    return true;
}

int CheckMd5(const std::string &APath, std::string &AMessage)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(std::fopen(APath.c_str(), "rb"), std::fclose);
    ApeHeader header;
    if (!file || !ReadApeHeader(file.get(), header)) {
        AMessage = "not a Monkey's Audio file";
        return c_InvalidInputFile;
    }
    if (header.version < 3980)
        return c_Success;
    std::uint8_t d[52];
    if (!ReadAt(file.get(), header.junkLength, d, sizeof d)) {
        AMessage = "cannot read the file";
        return c_IoRead;
    }
    static constexpr std::uint8_t none[16] = {};
    if (std::memcmp(d + 36, none, 16) == 0)
        return c_Success;
    // Absolute positions for the hashed parts. The lengths come straight from the descriptor,
    // because ReadApeHeader may have set its copies to 0. The audio length is 64 bits wide, stored
    // as a low and a high word.
    const std::uint64_t descriptorEnd = header.junkLength + LE32(d + 8);
    const std::uint64_t headerAndTable = std::uint64_t(LE32(d + 12)) + LE32(d + 16);
    const std::uint64_t audio = std::uint64_t(LE32(d + 24)) | std::uint64_t(LE32(d + 28)) << 32;
    const std::uint64_t wavHeader = LE32(d + 20), wavTail = LE32(d + 32);
    const std::uint64_t audioStart = descriptorEnd + headerAndTable + wavHeader;

    // The sum covers the audio data, the stored WAVE header and tail, and
    // the header and seek table after them. Files without a stored header
    // or tail settle the order of the rest; the header and tail are tried
    // in and out of it.
    struct Md5 {
        std::unique_ptr<AVMD5, void (*)(void *)> ctx{av_md5_alloc(), av_free};
    };
    // Hashes a range of the file in pieces of up to 64 KiB. On false the context may already have
    // taken in part of the range and must not be used further.
    auto feed = [&](AVMD5 *ACtx, std::uint64_t AOffset, std::uint64_t ASize) {
        std::vector<std::uint8_t> buf(1 << 16);
        if (std::fseek(file.get(), static_cast<long>(AOffset), SEEK_SET) != 0)
            return false;
        while (ASize > 0) {
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(ASize, buf.size()));
            if (std::fread(buf.data(), 1, take, file.get()) != take)
                return false;
            av_md5_update(ACtx, buf.data(), take);
            ASize -= take;
        }
        return true;
    };
    Md5 withHeader, plain;
    if (!withHeader.ctx || !plain.ctx) {
        AMessage = "out of memory";
        return c_IoRead;
    }
    av_md5_init(withHeader.ctx.get());
    av_md5_init(plain.ctx.get());
    // One context starts with the stored WAVE header, which ends where the audio begins; the other
    // starts with the audio itself.
    bool ok = feed(withHeader.ctx.get(), audioStart - wavHeader, wavHeader);
    for (AVMD5 *ctx : {withHeader.ctx.get(), plain.ctx.get()})
        ok = ok && feed(ctx, audioStart, audio);
    if (!ok) {
        AMessage = "the file is shorter than its header says";
        return c_InvalidChecksum;
    }
    const std::size_t size = static_cast<std::size_t>(av_md5_size);
    // Tries four sums: with header and tail, header only, tail only, and neither. Each try
    // continues from a copy, since av_md5_final ends a context, and so the long audio part is not
    // hashed again. The APE header and seek table come last in each.
    for (AVMD5 *base : {withHeader.ctx.get(), plain.ctx.get()}) {
        for (const bool tail : {true, false}) {
            Md5 copy;
            std::memcpy(copy.ctx.get(), base, size);
            if (tail && !feed(copy.ctx.get(), audioStart + audio, wavTail))
                continue;
            if (!feed(copy.ctx.get(), descriptorEnd, headerAndTable))
                continue;
            std::uint8_t sum[16];
            av_md5_final(copy.ctx.get(), sum);
            if (std::memcmp(sum, d + 36, 16) == 0)
                return c_Success;
        }
    }
    AMessage = "MD5 sum of the file does not match: the file is damaged";
    return c_InvalidChecksum;
}

DecodeResult Decode(const std::string &APath, std::FILE *AOut)
{
    DecodeResult result;
    // Keeps a message that is already set, whereas failAv below replaces it and prefers the first
    // error FFmpeg logged.
    auto fail = [&](int ACode, const std::string &AMessage) {
        result.code = ACode;
        if (result.message.empty())
            result.message = AMessage;
        return result;
    };

    std::FILE *raw = std::fopen(APath.c_str(), "rb");
    if (!raw)
        return fail(c_IoRead, "cannot open '" + APath + "'");
    ApeHeader header;
    if (!ReadApeHeader(raw, header)) {
        std::fclose(raw);
        return fail(c_InvalidInputFile, "not a Monkey's Audio file");
    }
    // Both lengths are bounded by the file's size (ReadApeHeader).
    std::vector<std::uint8_t> storedHeader(header.wavHeaderLength), storedTail(header.wavTailLength);
    // The tail is the last thing before the tags, so its position is counted back from tagStart.
    // Empty parts need no read.
    const bool stored = (storedHeader.empty() ||
                         ReadAt(raw, header.wavHeaderOffset, storedHeader.data(), storedHeader.size())) &&
                        (storedTail.empty() || ReadAt(raw, header.tagStart - storedTail.size(),
                                                      storedTail.data(), storedTail.size()));
    std::fclose(raw);
    if (!stored)
        return fail(c_IoRead, "cannot read the stored WAVE header");

    // FFmpeg sizes its frame and seek tables and its packets from counts in
    // the header before it reads them; no single block it takes may be far
    // larger than the file.
    av_max_alloc(static_cast<std::size_t>(
        std::clamp<std::uint64_t>(header.fileSize * 16, std::uint64_t(64) << 20, std::uint64_t(INT_MAX))));

    std::string firstError;
    {
        std::lock_guard lock(g_LogMutex);
        g_FirstError = &firstError;
    }
    av_log_set_callback(LogCallback);
    // Declared after firstError and thus destroyed before it, so g_FirstError never points to a
    // dead string. The pointer is cleared last because closing the codec and the file may still
    // log. Both free functions accept null, so any early return is fine.
    struct Cleanup {
        AVFormatContext *format = nullptr;
        AVCodecContext *codec = nullptr;
        ~Cleanup()
        {
            avcodec_free_context(&codec);
            avformat_close_input(&format);
            std::lock_guard lock(g_LogMutex);
            g_FirstError = nullptr;
        }
    } av;
    auto failAv = [&](int ACode, const std::string &AMessage) {
        result.message = firstError.empty() ? AMessage : firstError;
        result.code = ACode;
        return result;
    };
    // FFmpeg refuses versions it cannot decode; the log says why.
    auto refusal = [&](int AAvCode) {
        return firstError.find("Unsupported file version") != std::string::npos ||
                       AAvCode == AVERROR_PATCHWELCOME
                   ? c_UnsupportedFileVersion
                   : c_InvalidInputFile;
    };

    int rc = avformat_open_input(&av.format, APath.c_str(), av_find_input_format("ape"), nullptr);
    if (rc < 0)
        return failAv(refusal(rc), AvError(rc));
    rc = avformat_find_stream_info(av.format, nullptr);
    if (rc < 0)
        return failAv(refusal(rc), AvError(rc));
    const int index = av_find_best_stream(av.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0)
        return failAv(c_InvalidInputFile, "no audio stream");
    AVStream *stream = av.format->streams[index];
    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return failAv(c_InvalidInputFile, "no decoder");
    // This context only supplies the channel count and sample rate and shows early whether the
    // codec opens; packets go to the workers' contexts.
    av.codec = avcodec_alloc_context3(codec);
    if (!av.codec || avcodec_parameters_to_context(av.codec, stream->codecpar) < 0)
        return failAv(c_InvalidInputFile, "cannot set up the decoder");
    // Makes a checksum mismatch fail the decode call instead of only being noted.
    av.codec->err_recognition = AV_EF_CRCCHECK | AV_EF_EXPLODE;
    rc = avcodec_open2(av.codec, codec, nullptr);
    if (rc < 0)
        return failAv(refusal(rc), AvError(rc));

    const int channels = av.codec->ch_layout.nb_channels;
    const int bits = stream->codecpar->bits_per_coded_sample;
    if (channels < 1 || (bits != 8 && bits != 16 && bits != 24))
        return failAv(c_InvalidInputFile, "unsupported sample format");
    result.channels = channels;
    result.bits = bits;
    result.sampleRate = av.codec->sample_rate;
    // Goes into a built header and is compared with the decoded count at the end. An unknown
    // duration gives 0, which writes a data size of 0 and turns that comparison off.
    const std::uint64_t expected = stream->duration > 0 ? static_cast<std::uint64_t>(stream->duration) : 0;
    const int bytes = bits / 8;

    Writer out(AOut);
    // The header goes first: the output is often a pipe.
    if (!storedHeader.empty()) {
        out.Put(storedHeader.data(), storedHeader.size());
    } else {
        std::vector<std::uint8_t> canonical;
        CanonicalHeader(canonical, channels, result.sampleRate, bits, expected);
        out.Put(canonical.data(), canonical.size());
    }

    // Every APE frame is a packet that decodes on its own, so a few decoders
    // take one packet each and their output is written in packet order.
    const unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0, which the clamp raises to 1; 16 cores still give 4
    // workers.
    std::vector<Worker> workers(std::clamp(cores, 1u, 4u));
    for (Worker &worker : workers) {
        // Each worker needs its own context, as a codec context must not be used by two threads at
        // once.
        worker.codec = avcodec_alloc_context3(codec);
        worker.frame = av_frame_alloc();
        if (!worker.codec || !worker.frame || !worker.packet ||
            avcodec_parameters_to_context(worker.codec, stream->codecpar) < 0)
            return failAv(c_DecompressingFrame, "cannot set up the decoder");
        worker.codec->err_recognition = AV_EF_CRCCHECK | AV_EF_EXPLODE;
        if ((rc = avcodec_open2(worker.codec, codec, nullptr)) < 0)
            return failAv(refusal(rc), AvError(rc));
        worker.channels = channels;
        worker.bytes = bytes;
    }
    auto decodeError = [&](int ACode) {
        if (firstError.find("CRC mismatch") != std::string::npos)
            return failAv(c_InvalidChecksum, AvError(ACode));
        return failAv(c_DecompressingFrame, AvError(ACode));
    };
    bool end = false;
    while (!end) {
        std::size_t batch = 0;
        // Fills one packet per worker. At the end of the file the batch may be partial or empty;
        // it is still decoded and written before the outer loop stops.
        while (batch < workers.size()) {
            Worker &worker = workers[batch];
            rc = av_read_frame(av.format, worker.packet);
            if (rc == AVERROR_EOF) {
                end = true;
                break;
            }
            if (rc < 0)
                return failAv(c_IoRead, AvError(rc));
            if (worker.packet->stream_index != index) {
                // A packet of another stream is released and the same worker is filled again,
                // because batch has not moved on.
                av_packet_unref(worker.packet);
                continue;
            }
            ++batch;
        }
        std::vector<std::thread> threads;
        // Worker 0 runs on this thread, so a batch of four starts three threads and a batch of one
        // starts none.
        for (std::size_t i = 1; i < batch; ++i)
            threads.emplace_back([&workers, i] { workers[i].Run(); });
        if (batch > 0)
            workers[0].Run();
        // All threads must have ended before output, rc and firstError are read below, and before
        // a return destroys the workers.
        for (std::thread &thread : threads)
            thread.join();
        for (std::size_t i = 0; i < batch; ++i) {
            Worker &worker = workers[i];
            // Written before the worker's error is looked at, so samples decoded ahead of a fault
            // still reach the output. Results of later workers in the batch are then dropped.
            out.Put(worker.output.data(), worker.output.size());
            result.frames += worker.frames;
            if (worker.tooLong)
                return fail(c_DecompressingFrame,
                            "a frame holds more samples than Monkey's Audio frames can");
            if (worker.rc < 0)
                return decodeError(worker.rc);
        }
        if (out.Failed())
            return fail(c_IoWrite, "failed to write the decoded data");
    }
    // An error that FFmpeg logged but did not return fails the decode as well.
    if (!firstError.empty())
        return failAv(c_DecompressingFrame, firstError);
    if (expected && result.frames < expected)
        return fail(c_DecompressingFrame, "the file ends after " + std::to_string(result.frames) + " of " +
                                              std::to_string(expected) + " samples");
    const std::uint64_t dataBytes = result.frames * channels * bytes;
    if (!storedTail.empty())
        out.Put(storedTail.data(), storedTail.size());
    else if (storedHeader.empty() && (dataBytes & 1))
        out.Put("", 1);
    // Buffered data may fail only when flushed, and main does not close standard output, so the
    // flush is checked here.
    if (out.Failed() || (AOut && std::fflush(AOut) != 0))
        return fail(c_IoWrite, "failed to write the decoded data");
    return result;
}

} // namespace mac
