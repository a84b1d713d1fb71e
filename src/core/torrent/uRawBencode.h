// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include <QByteArray>

#include <cstdint>
#include <utility>
#include <vector>

// A bencoded value with its dictionary keys kept as bytes: file names that
// are not UTF-8 and digests used as keys stay what they are.
struct TRawBencode {
    enum TKind { rbString, rbInteger, rbList, rbDictionary } Kind = rbString;
    QByteArray String;
    std::int64_t Integer = 0;
    std::vector<TRawBencode> List;
    std::vector<std::pair<QByteArray, TRawBencode>> Dictionary; // in stored order

    const TRawBencode *Find(const char *AKey) const;
    const TRawBencode *Find(const QByteArray &AKey) const;
};

// Decodes the one value that fills ABytes; false when it is not well formed
// or nests deeper than AMaxDepth.
bool DecodeRawBencode(const QByteArray &ABytes, TRawBencode &AValue, int AMaxDepth);
