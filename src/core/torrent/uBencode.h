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
