// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "files/uLogicalCompare.h"

#include <QChar>

#include <cstdint>
#include <string>

// Both functions compare the UTF-16 units of the case-folded text, with '/'
// lowest. In a sort key the units below '/' move up by two, '/' becomes 1
// and 0 ends a part; a digit run becomes a unit inside the digits' range (no
// other unit lies there, so a run compares with other text as its first
// digit does), its length without leading zeros, and those digits. The
// leading zeros of every run follow the end of the text, for ties.

namespace {

constexpr char16_t c_KeyEnd = 0;
constexpr char16_t c_KeySeparator = 1;
constexpr char16_t c_KeyNumber = u'5';

bool IsDigit(QChar AChar)
{
    return AChar >= u'0' && AChar <= u'9';
}

// Yields the case-folded UTF-16 units of a string one by one.
class TFoldedCursor {
public:
    explicit TFoldedCursor(QStringView AString) : FString(AString) {}

    bool AtEnd() const { return FPending == 0 && FIndex >= FString.size(); }
    bool AtDigit() const { return FPending == 0 && FIndex < FString.size() && IsDigit(FString[FIndex]); }
    qsizetype Index() const { return FIndex; }
    void SetIndex(qsizetype AIndex) { FIndex = AIndex; }

    char16_t Next()
    {
        if (FPending != 0) {
            const char16_t unit = FPending;
            FPending = 0;
            return unit;
        }
        char32_t ch = FString[FIndex].unicode();
        ++FIndex;
        if (ch < 0x80)
            return static_cast<char16_t>(ch >= u'A' && ch <= u'Z' ? ch + (u'a' - u'A') : ch);
        if (QChar::isHighSurrogate(ch) && FIndex < FString.size() && FString[FIndex].isLowSurrogate()) {
            ch = QChar::surrogateToUcs4(static_cast<char16_t>(ch), FString[FIndex].unicode());
            ++FIndex;
        }
        ch = QChar::toCaseFolded(ch);
        if (QChar::requiresSurrogates(ch)) {
            FPending = QChar::lowSurrogate(ch);
            return QChar::highSurrogate(ch);
        }
        return static_cast<char16_t>(ch);
    }

private:
    QStringView FString;
    qsizetype FIndex = 0;
    char16_t FPending = 0;
};

// '/' ranks below every unit; the rest keep their order.
int Rank(char16_t AUnit)
{
    return AUnit == u'/' ? -1 : AUnit;
}

struct TDigitRun {
    qsizetype Start; // first digit
    qsizetype Value; // first digit after the leading zeros
    qsizetype End;
};

TDigitRun ScanDigits(QStringView AString, qsizetype AStart)
{
    qsizetype i = AStart;
    while (i < AString.size() && AString[i] == u'0')
        ++i;
    const qsizetype value = i;
    while (i < AString.size() && IsDigit(AString[i]))
        ++i;
    return {AStart, value, i};
}

// Units keep their order as bytes in the layout of UTF-8 (one byte below
// 0x80, two below 0x800, else three), so ASCII text costs one byte a unit.
void AppendUnit(char16_t AUnit, std::string &AKey)
{
    if (AUnit < 0x80) {
        AKey.push_back(static_cast<char>(AUnit));
    } else if (AUnit < 0x800) {
        AKey.push_back(static_cast<char>(0xC0 | (AUnit >> 6)));
        AKey.push_back(static_cast<char>(0x80 | (AUnit & 0x3F)));
    } else {
        AKey.push_back(static_cast<char>(0xE0 | (AUnit >> 12)));
        AKey.push_back(static_cast<char>(0x80 | ((AUnit >> 6) & 0x3F)));
        AKey.push_back(static_cast<char>(0x80 | (AUnit & 0x3F)));
    }
}

// A count as units that compare like the count: one unit below 0xFFFF,
// else 0xFFFF and four units of 16 bits.
void AppendCount(std::uint64_t ACount, std::string &AKey)
{
    if (ACount < 0xFFFF) {
        AppendUnit(static_cast<char16_t>(ACount), AKey);
        return;
    }
    AppendUnit(char16_t(0xFFFF), AKey);
    for (int shift = 48; shift >= 0; shift -= 16)
        AppendUnit(static_cast<char16_t>((ACount >> shift) & 0xFFFF), AKey);
}

// Leading zeros, more of them first: 0xFFFF - count below 0xFFFE, else 1
// and the count's bits inverted in four units.
void AppendZerosCount(std::uint64_t ACount, std::string &AKey)
{
    if (ACount < 0xFFFE) {
        AppendUnit(static_cast<char16_t>(0xFFFF - ACount), AKey);
        return;
    }
    AppendUnit(char16_t(1), AKey);
    for (int shift = 48; shift >= 0; shift -= 16)
        AppendUnit(static_cast<char16_t>((~ACount >> shift) & 0xFFFF), AKey);
}

} // namespace

int CompareLogical(QStringView AString1, QStringView AString2)
{
    TFoldedCursor cursor1(AString1);
    TFoldedCursor cursor2(AString2);
    int tieBreak = 0;
    while (!cursor1.AtEnd() && !cursor2.AtEnd()) {
        if (cursor1.AtDigit() && cursor2.AtDigit()) {
            const TDigitRun run1 = ScanDigits(AString1, cursor1.Index());
            const TDigitRun run2 = ScanDigits(AString2, cursor2.Index());
            const qsizetype len1 = run1.End - run1.Value;
            const qsizetype len2 = run2.End - run2.Value;
            if (len1 != len2)
                return len1 < len2 ? -1 : 1;
            const int digits = AString1.sliced(run1.Value, len1).compare(AString2.sliced(run2.Value, len2));
            if (digits != 0)
                return digits < 0 ? -1 : 1;
            // Same value: the run with more leading zeros sorts first.
            if (tieBreak == 0 && run1.Value - run1.Start != run2.Value - run2.Start)
                tieBreak = run1.Value - run1.Start > run2.Value - run2.Start ? -1 : 1;
            cursor1.SetIndex(run1.End);
            cursor2.SetIndex(run2.End);
            continue;
        }
        const int rank1 = Rank(cursor1.Next());
        const int rank2 = Rank(cursor2.Next());
        if (rank1 != rank2)
            return rank1 < rank2 ? -1 : 1;
    }
    if (!cursor1.AtEnd())
        return 1;
    if (!cursor2.AtEnd())
        return -1;
    return tieBreak;
}

void AppendLogicalSortKey(QStringView AString, std::string &AKey)
{
    TFoldedCursor cursor(AString);
    while (!cursor.AtEnd()) {
        if (cursor.AtDigit()) {
            const TDigitRun run = ScanDigits(AString, cursor.Index());
            AppendUnit(c_KeyNumber, AKey);
            AppendCount(static_cast<std::uint64_t>(run.End - run.Value), AKey);
            for (qsizetype i = run.Value; i < run.End; ++i)
                AKey.push_back(static_cast<char>(AString[i].unicode()));
            cursor.SetIndex(run.End);
            continue;
        }
        const char16_t unit = cursor.Next();
        if (unit == u'/')
            AppendUnit(c_KeySeparator, AKey);
        else if (unit < u'/')
            AppendUnit(static_cast<char16_t>(unit + 2), AKey);
        else
            AppendUnit(unit, AKey);
    }
    AppendUnit(c_KeyEnd, AKey);
    // Digits never sit inside a surrogate pair, so the runs are the same.
    for (qsizetype i = 0; i < AString.size();) {
        if (!IsDigit(AString[i])) {
            ++i;
            continue;
        }
        const TDigitRun run = ScanDigits(AString, i);
        AppendZerosCount(static_cast<std::uint64_t>(run.Value - run.Start), AKey);
        i = run.End;
    }
    AppendUnit(c_KeyEnd, AKey);
}
