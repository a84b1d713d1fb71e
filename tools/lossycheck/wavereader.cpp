// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "wavereader.h"

#include "riff.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

namespace lossycheck {

namespace {

// What sox and others write for a length they could not know.
constexpr uint32_t kUnknownDataSize = 0x7ffff000;

} // namespace

WaveReader::~WaveReader()
{
    if (m_file)
        std::fclose(m_file);
}

WaveError WaveReader::open(const std::string &path)
{
    m_file = std::fopen(path.c_str(), "rb");
    if (!m_file)
        return WaveError::CannotOpen;
    struct stat st {};
    if (fstat(fileno(m_file), &st) != 0 || !S_ISREG(st.st_mode))
        return WaveError::CannotOpen;
    const int64_t fileSize = st.st_size;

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
            if (tag == riff::WAVE_FORMAT_EXTENSIBLE) {
                if (!fmt.Extended)
                    return WaveError::BadHeader;
                if (!fmt.PcmGuid)
                    return WaveError::Unsupported;
                tag = fmt.SubFormat;
                // The container may be wider than the valid bits.
                if (fmt.ValidBits != 0 && fmt.ValidBits != m_bits)
                    return WaveError::Unsupported;
            }
            if (tag != riff::WAVE_FORMAT_PCM || m_bits != 16 || m_channels < 1 || m_channels > 2 ||
                fmt.BlockAlign != 2 * m_channels || m_rate <= 0)
                return WaveError::Unsupported;
            haveFormat = true;
        } else if (chunk.Is("data")) {
            if (!haveFormat)
                return WaveError::BadHeader;
            m_dataOffset = int64_t(reader.Offset());
            const int64_t held = std::max<int64_t>(0, fileSize - m_dataOffset);
            int64_t bytes = size;
            if (size == 0 || size == kUnknownDataSize)
                bytes = held;
            else if (bytes > held)
                return WaveError::Truncated;
            m_frames = bytes / (2 * m_channels);
            return WaveError::None;
        }
    }
}

bool WaveReader::read(int64_t first, int64_t count, std::vector<int16_t> &out)
{
    out.assign(size_t(count * m_channels), 0);
    if (first >= m_frames || count <= 0)
        return true;
    const int64_t n = std::min(count, m_frames - first);
    if (fseeko(m_file, off_t(m_dataOffset + first * 2 * m_channels), SEEK_SET) != 0)
        return false;
    std::vector<unsigned char> raw(size_t(n * 2 * m_channels));
    if (std::fread(raw.data(), 1, raw.size(), m_file) != raw.size())
        return false;
    for (size_t i = 0; i < raw.size() / 2; ++i)
        out[i] = int16_t(riff::GetLE16(&raw[2 * i]));
    return true;
}

} // namespace lossycheck
