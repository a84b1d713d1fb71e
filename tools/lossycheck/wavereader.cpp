// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "wavereader.h"

#include "riff.h"

#include "codec.h"
#include "decoder.h"
#include "formats.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lossycheck {

namespace {

// What sox and others write for a length they could not know.
constexpr uint32_t kUnknownDataSize = 0x7ffff000;
// The WAVE format tag for IEEE floating point, compared only after an extensible header has been
// resolved to its subformat.
constexpr uint16_t kFormatFloat = 3;

// Drops the decoder's messages; openDecoded() learns of failures from the returned input and from
// Verdict() instead.
struct Quiet : shntool::Reporter {
    void Warning(const std::string &) override {}
    void Continued(const std::string &) override {}
};

bool supportedLayout(int bits, bool isFloat, int channels)
{
    if (channels < 1 || channels > 2)
        return false;
    // 8-bit rounding noise would hide any grid, so such files stay unsupported.
    return isFloat ? bits == 32 : bits == 16 || bits == 24 || bits == 32;
}

} // namespace

// The destructor's body runs before the members are destroyed, so a stream opened on m_memory is
// closed while its buffer still exists.
WaveReader::~WaveReader()
{
    if (m_file)
        std::fclose(m_file);
}

// Chooses the route by the first four bytes, not by the file name. A plain WAVE stays on disk and
// is read through m_file; the compressed formats are decoded whole into m_memory, and m_file then
// becomes a stream over that buffer, so read() works the same way for both. On an error m_file may
// stay open until the destructor closes it.
WaveError WaveReader::open(const std::string &path)
{
    m_file = std::fopen(path.c_str(), "rb");
    if (!m_file)
        return WaveError::CannotOpen;
    struct stat st {};
    // The size from fstat bounds the data chunk and read() seeks, so pipes, devices and
    // directories are refused.
    if (fstat(fileno(m_file), &st) != 0 || !S_ISREG(st.st_mode))
        return WaveError::CannotOpen;
    unsigned char magic[4] = {};
    const bool haveMagic = std::fread(magic, 1, 4, m_file) == 4;
    const auto is = [&](const char *m) { return haveMagic && std::memcmp(magic, m, 4) == 0; };
    // A file of fewer than four bytes matches no magic and goes to openWave(), which judges its
    // header.
    if (!(is("fLaC") || is("wvpk") || is("MAC ") || is("ajkg"))) {
        // The magic has consumed four bytes that the RIFF reader needs.
        std::rewind(m_file);
        return openWave(st.st_size);
    }
    std::fclose(m_file);
    // Cleared so that the destructor does not close the stream a second time when openDecoded()
    // returns early.
    m_file = nullptr;
    return openDecoded(path);
}

// Monkey's Audio and Shorten yield a complete WAVE file, whose header openWave() parses. FLAC and
// WavPack yield bare samples, so their layout comes from the decoder's header and the data offset
// is 0. In both cases m_memory must not be resized once m_file is open, since the stream reads the
// vector's storage in place.
WaveError WaveReader::openDecoded(const std::string &path)
{
    unsigned char head[4] = {};
    {
        FILE *f = std::fopen(path.c_str(), "rb");
        if (!f)
            return WaveError::CannotOpen;
        const size_t got = std::fread(head, 1, 4, f);
        std::fclose(f);
        if (got != 4)
            return WaveError::BadHeader;
    }
    // Monkey's Audio and Shorten decode to a whole WAVE file, read like one.
    if (std::memcmp(head, "MAC ", 4) == 0 || std::memcmp(head, "ajkg", 4) == 0) {
        if (head[0] == 'M') {
            char *buffer = nullptr;
            size_t size = 0;
            FILE *out = open_memstream(&buffer, &size);
            if (!out)
                return WaveError::ReadFailed;
            const mac::DecodeResult result = mac::Decode(path, out);
            // Closing the stream is what makes buffer and size final, so it has to precede the
            // copy. The buffer is malloc'ed and is freed before the result is checked, so that the
            // error returns do not leak it.
            std::fclose(out);
            m_memory.assign(buffer, buffer + size);
            std::free(buffer);
            if (result.code != mac::c_Success)
                return result.code == mac::c_InvalidInputFile || result.code == mac::c_UnsupportedFileVersion
                           ? WaveError::Unsupported
                           : WaveError::Truncated;
            m_format = "ape";
        } else {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return WaveError::CannotOpen;
            shorten::MemorySink sink;
            try {
                shorten::FdSource source(fd);
                shorten::Decode(source, &sink);
            } catch (const shorten::Error &) {
                ::close(fd);
                return WaveError::Truncated;
            }
            ::close(fd);
            m_memory = std::move(sink.bytes);
            m_format = "shn";
        }
        // fmemopen may refuse a size of zero, so an empty result is reported as a bad header
        // first.
        if (m_memory.empty())
            return WaveError::BadHeader;
        m_file = fmemopen(m_memory.data(), m_memory.size(), "rb");
        if (!m_file)
            return WaveError::ReadFailed;
        return openWave(int64_t(m_memory.size()));
    }
    // FLAC and WavPack decode in process to the bytes of a WAVE data chunk.
    Quiet quiet;
    const auto input = shntool::OpenInput(path, shntool::OpenFor::Audio, {}, quiet);
    if (!input || !input->Dec)
        return WaveError::Unsupported;
    if (input->Module != "flac" && input->Module != "wv")
        return WaveError::Unsupported;
    const shntool::WaveHeader &w = input->Wave;
    m_format = input->Module;
    m_channels = w.Channels;
    m_rate = int(w.SampleRate);
    m_bits = w.BitsPerSample;
    // Rounds up to whole bytes: 20-bit audio takes 3 bytes a sample, and m_bits becomes 24 below
    // to match how read() unpacks it.
    m_bytes = (m_bits + 7) / 8;
    if (!supportedLayout(m_bytes * 8, false, m_channels) || m_rate <= 0 ||
        w.BlockAlign != m_bytes * m_channels)
        return WaveError::Unsupported;
    m_bits = m_bytes * 8;
    constexpr size_t kChunk = 1 << 20;
    for (;;) {
        const size_t at = m_memory.size();
        m_memory.resize(at + kChunk);
        const size_t got = input->Dec->Read(m_memory.data() + at, kChunk);
        m_memory.resize(at + got);
        // A short read counts as the end of the audio. The vector has already been cut back to the
        // bytes received, so no padding is left behind.
        if (got < kChunk)
            break;
    }
    // The decoder's verdict is asked for only after all audio has been read. A DataSize of 0
    // states no length, so there is nothing to compare.
    if (!input->Dec->Verdict().empty() || (w.DataSize != 0 && m_memory.size() < w.DataSize))
        return WaveError::Truncated;
    m_frames = int64_t(m_memory.size()) / (m_bytes * m_channels);
    m_dataOffset = 0;
    // Without frames m_file stays null; read() returns its zeros before it would touch the stream.
    if (m_frames > 0) {
        m_file = fmemopen(m_memory.data(), m_memory.size(), "rb");
        if (!m_file)
            return WaveError::ReadFailed;
    }
    return WaveError::None;
}

// Walks the chunks up to the first "data", which must come after "fmt ", and leaves the layout,
// data offset and frame count for read(). fileSize is the size on disk or that of the decoded
// buffer.
WaveError WaveReader::openWave(int64_t fileSize)
{
    riff::FileSource source(m_file);
    riff::ChunkReader reader(source);
    if (reader.Open() != riff::Start::Wave)
        return WaveError::BadHeader;

    bool haveFormat = false;
    riff::ChunkHeader chunk;
    for (;;) {
        // A chunk that runs past the end of the file leaves no room for the next one.
        if (!reader.Next(chunk))
            return WaveError::BadHeader;
        const uint32_t size = chunk.Size;
        if (chunk.Is("fmt ")) {
            // 16 bytes is the shortest format body; the upper limit is the size of the buffer
            // below.
            if (size < 16 || size > 1024)
                return WaveError::BadHeader;
            unsigned char body[1024];
            riff::Format fmt;
            if (reader.Read(body, size) != size || !riff::ParseFormat(body, size, fmt))
                return WaveError::BadHeader;
            uint16_t tag = fmt.Tag;
            m_channels = fmt.Channels;
            m_rate = int(fmt.SampleRate);
            m_bits = fmt.BitsPerSample;
            // The real tag sits in the subformat. m_bits keeps the container's width, so 24 valid
            // bits in a 32-bit container are read as 32-bit samples.
            if (tag == riff::WAVE_FORMAT_EXTENSIBLE) {
                if (!fmt.Extended)
                    return WaveError::BadHeader;
                tag = fmt.SubFormat;
                if (!fmt.PcmGuid && tag != kFormatFloat)
                    return WaveError::Unsupported;
                // The container may be wider than the valid bits.
                if (fmt.ValidBits != 0 && fmt.ValidBits != m_bits &&
                    (tag == kFormatFloat || fmt.ValidBits > m_bits))
                    return WaveError::Unsupported;
            }
            m_float = tag == kFormatFloat;
            m_bytes = m_bits / 8;
            // read() steps through tightly packed frames, so BlockAlign has to equal the bytes of
            // one frame. A rate too large for int turns negative and fails here too.
            if ((tag != riff::WAVE_FORMAT_PCM && !m_float) || m_bits % 8 != 0 ||
                !supportedLayout(m_bits, m_float, m_channels) || fmt.BlockAlign != m_bytes * m_channels ||
                m_rate <= 0)
                return WaveError::Unsupported;
            haveFormat = true;
        } else if (chunk.Is("data")) {
            if (!haveFormat)
                return WaveError::BadHeader;
            m_dataOffset = int64_t(reader.Offset());
            const int64_t held = std::max<int64_t>(0, fileSize - m_dataOffset);
            int64_t bytes = size;
            // Without a usable length, everything from the data offset to the end of the file
            // counts as audio. A stated length beyond the end is an error, not shortened.
            if (size == 0 || size == kUnknownDataSize)
                bytes = held;
            else if (bytes > held)
                return WaveError::Truncated;
            // The division drops an incomplete last frame.
            m_frames = bytes / (m_bytes * m_channels);
            return WaveError::None;
        }
    }
}

// Fills out with zeros first and then overwrites the part that lies inside the file. Seek and read
// share the position of m_file, so calls on one reader must not overlap.
bool WaveReader::read(int64_t first, int64_t count, std::vector<float> &out)
{
    out.assign(size_t(std::max<int64_t>(0, count) * m_channels), 0.0f);
    if (count <= 0)
        return true;
    // Frames before the start read as zero, like those past the end.
    const int64_t from = std::max<int64_t>(0, first);
    const int64_t to = std::min(first + count, m_frames);
    if (from >= to)
        return true;
    const size_t frameBytes = size_t(m_bytes * m_channels);
    if (fseeko(m_file, off_t(m_dataOffset + from * int64_t(frameBytes)), SEEK_SET) != 0)
        return false;
    std::vector<unsigned char> raw(size_t(to - from) * frameBytes);
    // The range is already clipped to m_frames, so a short read here is a real failure.
    if (std::fread(raw.data(), 1, raw.size(), m_file) != raw.size())
        return false;
    // For first = -100 and count = 300 in a longer file, frames 0..199 are read and stored from
    // frame 100 of out.
    float *dst = out.data() + size_t(from - first) * size_t(m_channels);
    const size_t samples = raw.size() / size_t(m_bytes);
    const unsigned char *p = raw.data();
    switch (m_bytes) {
    case 1:
        for (size_t i = 0; i < samples; ++i)
            dst[i] = float((int(p[i]) - 128) * 256);
        break;
    case 2:
        for (size_t i = 0; i < samples; ++i)
            dst[i] = float(int16_t(riff::GetLE16(p + 2 * i)));
        break;
    case 3:
        for (size_t i = 0; i < samples; ++i) {
            // The three bytes fill the top of the 32-bit word, which puts the sign in bit 31;
            // dividing by 65536 then gives 16-bit units. Bytes 00 00 80 become -32768.
            const int32_t v = int32_t(uint32_t(p[3 * i]) << 8 | uint32_t(p[3 * i + 1]) << 16 |
                                      uint32_t(p[3 * i + 2]) << 24);
            dst[i] = float(double(v) / 65536.0);
        }
        break;
    default:
        for (size_t i = 0; i < samples; ++i) {
            const uint32_t u = riff::GetLE32(p + 4 * i);
            if (m_float) {
                float f;
                std::memcpy(&f, &u, 4);
                // Full scale of 1.0 maps to 32768. NaN and infinity become silence, because a
                // single NaN would spread through every sum of the analysis, and clamp would let
                // it pass.
                dst[i] = std::isfinite(f) ? std::clamp(f, -1.0f, 1.0f) * 32768.0f : 0.0f;
            } else
                dst[i] = float(double(int32_t(u)) / 65536.0);
        }
        break;
    }
    return true;
}

} // namespace lossycheck
