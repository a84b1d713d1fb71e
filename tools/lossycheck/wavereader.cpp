// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "wavereader.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

namespace lossycheck {

namespace {

uint32_t le32(const unsigned char *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t le16(const unsigned char *p)
{
    return uint16_t(p[0] | p[1] << 8);
}

// The tail of the KSDATAFORMAT_SUBTYPE_PCM GUID after its first two bytes.
// What sox and others write for a length they could not know.
constexpr uint32_t kUnknownDataSize = 0x7ffff000;

const unsigned char kPcmGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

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

    unsigned char riff[12];
    if (std::fread(riff, 1, 12, m_file) != 12 || std::memcmp(riff, "RIFF", 4) != 0
        || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return WaveError::BadHeader;

    bool haveFormat = false;
    int64_t pos = 12;
    for (;;) {
        unsigned char head[8];
        if (std::fread(head, 1, 8, m_file) != 8)
            return WaveError::BadHeader;
        pos += 8;
        const uint32_t size = le32(head + 4);
        if (std::memcmp(head, "fmt ", 4) == 0) {
            if (size < 16 || size > 1024)
                return WaveError::BadHeader;
            unsigned char fmt[1024];
            if (std::fread(fmt, 1, size, m_file) != size)
                return WaveError::BadHeader;
            uint16_t tag = le16(fmt);
            m_channels = le16(fmt + 2);
            m_rate = int(le32(fmt + 4));
            const int blockAlign = le16(fmt + 12);
            m_bits = le16(fmt + 14);
            if (tag == 0xFFFE) {
                if (size < 40 || le16(fmt + 16) < 22)
                    return WaveError::BadHeader;
                if (std::memcmp(fmt + 26, kPcmGuidTail, 14) != 0)
                    return WaveError::Unsupported;
                tag = le16(fmt + 24);
                // The container may be wider than the valid bits.
                if (le16(fmt + 18) != 0 && le16(fmt + 18) != m_bits)
                    return WaveError::Unsupported;
            }
            if (tag != 1 || m_bits != 16 || m_channels < 1 || m_channels > 2
                || blockAlign != 2 * m_channels || m_rate <= 0)
                return WaveError::Unsupported;
            haveFormat = true;
        } else if (std::memcmp(head, "data", 4) == 0) {
            if (!haveFormat)
                return WaveError::BadHeader;
            m_dataOffset = pos;
            const int64_t held = std::max<int64_t>(0, fileSize - pos);
            int64_t bytes = size;
            if (size == 0 || size == kUnknownDataSize)
                bytes = held;
            else if (bytes > held)
                return WaveError::Truncated;
            m_frames = bytes / (2 * m_channels);
            return WaveError::None;
        }
        if (std::memcmp(head, "fmt ", 4) != 0) {
            const int64_t skip = int64_t(size) + (size & 1);
            if (pos + skip > fileSize || fseeko(m_file, off_t(pos + skip), SEEK_SET) != 0)
                return WaveError::BadHeader;
            pos += skip;
        } else {
            pos += size;
            if (size & 1) {
                if (fseeko(m_file, off_t(pos + 1), SEEK_SET) != 0)
                    return WaveError::BadHeader;
                ++pos;
            }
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
        out[i] = int16_t(le16(&raw[2 * i]));
    return true;
}

} // namespace lossycheck
