// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "torrent/uBencode.h"

#include <QIODevice>

namespace {

// QIODevice::write() returns the number of bytes accepted, or -1 on error, so a short write and a
// failed one both compare unequal and give false.
bool WriteAll(QIODevice *AStream, const QByteArray &ABytes)
{
    return AStream->write(ABytes) == ABytes.size();
}

} // namespace

void WriteToStream(QByteArray &AOut, const QString &AText)
{
    AOut += AText.toUtf8();
}

void WriteByteString(QByteArray &AOut, const QByteArray &ABytes)
{
    // The prefix counts UTF-8 bytes, not characters: "é" is one character but two bytes, so its
    // prefix is "2:". An empty string becomes "0:".
    AOut += QByteArray::number(ABytes.size());
    AOut += ':';
    AOut += ABytes;
}

void WriteByteString(QByteArray &AOut, const QString &AText)
{
    WriteByteString(AOut, AText.toUtf8());
}

void WriteInteger(QByteArray &AOut, std::int64_t AValue)
{
    AOut += 'i';
    AOut += QByteArray::number(static_cast<qlonglong>(AValue));
    AOut += 'e';
}

bool WriteToStream(QIODevice *AStream, const QString &AText)
{
    return WriteAll(AStream, AText.toUtf8());
}

bool WriteByteString(QIODevice *AStream, const QByteArray &ABytes)
{
    // Length and content are joined in memory first, so the device gets the whole value in one
    // write and one comparison covers both.
    QByteArray out;
    WriteByteString(out, ABytes);
    return WriteAll(AStream, out);
}

bool WriteByteString(QIODevice *AStream, const QString &AText)
{
    return WriteByteString(AStream, AText.toUtf8());
}

bool WriteInteger(QIODevice *AStream, std::int64_t AValue)
{
    QByteArray out;
    WriteInteger(out, AValue);
    return WriteAll(AStream, out);
}

void TBencodeWriter::Put(const QByteArray &ABytes)
{
    // Text, numbers and container letters all pass through here, so one check turns a short write
    // into the exception.
    if (FDevice.write(ABytes) != ABytes.size())
        throw TBencodeWriteError{FDevice.errorString()};
}

TBencodeWriter::TScope TBencodeWriter::Open(const char *ALetter)
{
    Put(QByteArray(ALetter));
    // The scope remembers the depth it was opened at: 1 for the outermost container, 2 for one
    // inside it.
    return TScope(*this, ++FDepth);
}

void TBencodeWriter::TScope::End()
{
    // In debug builds this stops an outer scope from being closed before an inner one, or a scope
    // from being closed twice.
    Q_ASSERT(FDepth == FWriter.FDepth);
    FWriter.Put(QByteArrayLiteral("e"));
    --FWriter.FDepth;
}

void TBencodeWriter::Key(const char *AKey)
{
    QByteArray out;
    WriteByteString(out, QByteArray(AKey));
    Put(out);
}

void TBencodeWriter::Text(const QString &AText)
{
    QByteArray out;
    WriteByteString(out, AText);
    Put(out);
}

void TBencodeWriter::Integer(std::int64_t AValue)
{
    QByteArray out;
    WriteInteger(out, AValue);
    Put(out);
}

void TBencodeWriter::StringHead(std::int64_t ALength)
{
    // ALength is taken as given, so the Raw() calls that follow must add up to exactly that many
    // bytes.
    Put(QByteArray::number(static_cast<qint64>(ALength)) + ':');
}

void TBencodeWriter::Raw(const QByteArray &ABytes)
{
    Put(ABytes);
}
