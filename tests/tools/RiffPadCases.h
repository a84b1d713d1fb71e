// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

// WAVE files on the pad byte rule, shared by the tests of every tool that
// reads WAVE, so that each reads the same files alike: 16-bit stereo audio
// at AudioOffset, AudioBytes long.

#include <QByteArray>
#include <QList>
#include <QtEndian>

namespace riffpad {

struct Case {
    const char *Name;
    QByteArray Wave;
    qint64 AudioOffset;
    qint64 AudioBytes;
};

inline QByteArray Le32(quint32 AValue)
{
    QByteArray out(4, '\0');
    qToLittleEndian(AValue, out.data());
    return out;
}

inline QByteArray Chunk(const char *AId, const QByteArray &ABody, bool APad)
{
    QByteArray out = QByteArray(AId, 4) + Le32(quint32(ABody.size())) + ABody;
    if (APad && (ABody.size() & 1))
        out += '\0';
    return out;
}

inline QByteArray Audio(int ABytes)
{
    QByteArray out(ABytes, '\0');
    for (int i = 0; i < ABytes; ++i)
        out[i] = char((i * 37 + i / 512) & 0xff);
    return out;
}

inline QByteArray Riff(const QByteArray &AChunks)
{
    return "RIFF" + Le32(quint32(AChunks.size() + 4)) + "WAVE" + AChunks;
}

inline QList<Case> Cases()
{
    const QByteArray fmt = Chunk("fmt ", QByteArray::fromHex("0100020044ac000010b1020004001000"), false);
    const QByteArray list = "INFOISFT" + Le32(3) + QByteArray("ab\0", 3); // 15 bytes
    const QByteArray audio = Audio(4 * 5000);
    QList<Case> cases;
    // 12 RIFF + 24 fmt + 23 LIST (+ 1 pad) + 8 data header.
    cases.append({"odd LIST chunk with its pad byte",
                  Riff(fmt + Chunk("LIST", list, true) + Chunk("data", audio, true)), 68, audio.size()});
    cases.append({"odd LIST chunk without its pad byte",
                  Riff(fmt + Chunk("LIST", list, false) + Chunk("data", audio, true)), 67, audio.size()});
    // An odd data size: the last, stray byte is no frame.
    const QByteArray odd = audio + 'x';
    cases.append(
        {"odd data chunk with its pad byte", Riff(fmt + Chunk("data", odd, true)), 44, audio.size()});
    cases.append({"odd data chunk without its pad byte, a LIST chunk after",
                  Riff(fmt + Chunk("data", odd, false) + Chunk("LIST", list, true)), 44, audio.size()});
    return cases;
}

} // namespace riffpad
