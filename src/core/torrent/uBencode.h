// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

class QIODevice;

// Each appends to an open stream (or a byte array); true when all bytes were
// written. Containers are the single letters "d", "l" and "e" written with
// WriteToStream; keys are written in the order given.
bool WriteToStream(QIODevice *AStream, const QString &AText);
bool WriteByteString(QIODevice *AStream, const QString &AText);
bool WriteByteString(QIODevice *AStream, const QByteArray &ABytes);
bool WriteInteger(QIODevice *AStream, std::int64_t AValue);

void WriteToStream(QByteArray &AOut, const QString &AText);
void WriteByteString(QByteArray &AOut, const QString &AText);
void WriteByteString(QByteArray &AOut, const QByteArray &ABytes);
void WriteInteger(QByteArray &AOut, std::int64_t AValue);

// A failed write of TBencodeWriter: the device's error text.
struct TBencodeWriteError {
    QString Text;
};

// Writes one bencoded value to a device as it goes. Dictionaries and lists
// are scopes: Dict() and List() open one, End() closes the innermost; a
// scope left without End() leaves the output unfinished (a failed or
// stopped write, whose file is thrown away). Keys are written in the order
// given. Every write throws TBencodeWriteError when the device refuses it.
class TBencodeWriter {
public:
    class TScope {
    public:
        TScope(const TScope &) = delete;
        TScope &operator=(const TScope &) = delete;
        void End();

    private:
        friend class TBencodeWriter;
        TScope(TBencodeWriter &AWriter, int ADepth) : FWriter(AWriter), FDepth(ADepth) {}
        TBencodeWriter &FWriter;
        int FDepth;
    };

    explicit TBencodeWriter(QIODevice &ADevice) : FDevice(ADevice) {}

    [[nodiscard]] TScope Dict() { return Open("d"); }
    [[nodiscard]] TScope List() { return Open("l"); }
    void Key(const char *AKey);
    void Text(const QString &AText);
    void Integer(std::int64_t AValue);
    // A byte string whose ALength bytes follow through Raw().
    void StringHead(std::int64_t ALength);
    void Raw(const QByteArray &ABytes);

private:
    TScope Open(const char *ALetter);
    void Put(const QByteArray &ABytes);

    QIODevice &FDevice;
    int FDepth = 0;
};