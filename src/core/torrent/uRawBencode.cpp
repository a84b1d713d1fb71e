// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "torrent/uRawBencode.h"

#include <limits>

// Decodes bencoded bytes into a tree of values by recursive descent and finds dictionary entries
// by their raw key bytes. One cursor moves forward over the caller's bytes; the first byte of a
// value picks its kind, and lists and dictionaries call back into the same step for what they
// hold. The first malformed piece returns false, which travels straight up to the caller. Lookups
// scan entries in stored order, so the first of two equal keys wins.
const TRawBencode *TRawBencode::Find(const QByteArray &AKey) const
{
    for (const auto &[key, value] : Dictionary)
        if (key == AKey)
            return &value;
    return nullptr;
}

const TRawBencode *TRawBencode::Find(const char *AKey) const
{
    return Find(QByteArray::fromRawData(AKey, qsizetype(qstrlen(AKey))));
}

namespace {

struct TRawParser {
    const QByteArray &Bytes;
    qsizetype At = 0;
    int MaxDepth = 0;

    int Peek() const { return At < Bytes.size() ? static_cast<unsigned char>(Bytes[At]) : -1; }

    bool Number(char AEnd, std::int64_t &AValue, bool ASigned)
    {
        bool negative = false;
        if (ASigned && Peek() == '-') {
            negative = true;
            ++At;
        }
        const qsizetype from = At;
        std::int64_t value = 0;
        while (Peek() >= '0' && Peek() <= '9') {
            const int digit = Peek() - '0';
            // Tests before multiplying, so the value cannot overflow. After 922337203685477580 a
            // digit 7 still fits, while an 8 is refused, which also rules out the lowest negative
            // number.
            if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
                return false;
            value = value * 10 + digit;
            ++At;
        }
        const qsizetype digits = At - from;
        // Each number has one spelling: no digits, "03" and "-0" are all refused.
        if (digits == 0 || Peek() != AEnd || (digits > 1 && Bytes[from] == '0') || (negative && value == 0))
            return false;
        ++At;
        AValue = negative ? -value : value;
        return true;
    }

    bool String(QByteArray &AOut)
    {
        std::int64_t length = 0;
        if (!Number(':', length, false) || length > Bytes.size() - At)
            return false;
        AOut = Bytes.mid(At, qsizetype(length));
        At += qsizetype(length);
        return true;
    }

    bool Value(TRawBencode &AValue, int ADepth)
    {
        if (ADepth > MaxDepth)
            return false;
        const int lead = Peek();
        if (lead == 'i') {
            ++At;
            AValue.Kind = TRawBencode::rbInteger;
            return Number('e', AValue.Integer, true);
        }
        if (lead == 'l' || lead == 'd') {
            ++At;
            AValue.Kind = lead == 'l' ? TRawBencode::rbList : TRawBencode::rbDictionary;
            while (Peek() != 'e') {
                if (Peek() < 0)
                    return false;
                if (lead == 'l') {
                    // The reference stays valid during the recursion, which grows the child's own
                    // vectors and not this one.
                    if (!Value(AValue.List.emplace_back(), ADepth + 1))
                        return false;
                    continue;
                }
                auto &entry = AValue.Dictionary.emplace_back();
                if (!String(entry.first) || !Value(entry.second, ADepth + 1))
                    return false;
            }
            ++At;
            return true;
        }
        AValue.Kind = TRawBencode::rbString;
        return String(AValue.String);
    }
};

} // namespace

bool DecodeRawBencode(const QByteArray &ABytes, TRawBencode &AValue, int AMaxDepth)
{
    TRawParser parser{ABytes, 0, AMaxDepth};
    AValue = TRawBencode();
    // Bytes left after the value make the input malformed. On failure AValue may hold a partly
    // built tree.
    return parser.Value(AValue, 0) && parser.At == ABytes.size();
}
