// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "tools/uConsoleScreen.h"

#include <algorithm>

namespace {

// Turns the byte stream of a terminal into rows of text. Feed decodes UTF-8 and passes each code
// point to PutCodePoint, which follows escape sequences and moves the cursor; what is left goes to
// PutPrintable, which writes the cell. The rows form a ring in which FTop is the place of screen
// row 0, so scrolling moves an index and no text. Row and GetOutput read by screen row, counted
// from that top.
constexpr char32_t c_Replacement = 0xFFFD;

} // namespace

TConsoleScreen::TConsoleScreen() : FRows(static_cast<size_t>(c_Rows)) {}

void TConsoleScreen::Clear()
{
    // The rows are emptied, not removed: RowAt relies on the vector holding c_Rows entries.
    for (std::u32string &row : FRows)
        row.clear();
    FTop = 0;
    FCursorRow = 0;
    FCursorCol = 0;
    FEscState = esNone;
    // The code and its minimum need no reset, as the next lead byte sets both.
    FUtf8Pending = 0;
}

void TConsoleScreen::Feed(const char *AData, qsizetype ASize)
{
    for (qsizetype i = 0; i < ASize; ++i) {
        const auto byte = static_cast<unsigned char>(AData[i]);
        if (FUtf8Pending > 0) {
            if ((byte & 0xC0) == 0x80) {
                // Each continuation byte adds six bits. E2 82 AC starts with 2, becomes 0x82 and
                // ends as 0x20AC.
                FUtf8Code = (FUtf8Code << 6) | (byte & 0x3F);
                if (--FUtf8Pending == 0) {
                    // Refuses overlong forms, surrogates and values past the Unicode range. C0 80,
                    // for example, yields 0, below the minimum of 0x80, and is replaced.
                    const bool valid = FUtf8Code >= FUtf8Min && FUtf8Code <= 0x10FFFF &&
                                       (FUtf8Code < 0xD800 || FUtf8Code > 0xDFFF);
                    PutCodePoint(valid ? FUtf8Code : c_Replacement);
                }
                continue;
            }
            // A sequence cut short: the lead byte stands for itself, this
            // byte starts afresh.
            FUtf8Pending = 0;
            PutCodePoint(c_Replacement);
        }
        if (byte < 0x80) {
            PutCodePoint(byte);
        } else if ((byte & 0xE0) == 0xC0) {
            FUtf8Code = byte & 0x1F;
            FUtf8Min = 0x80;
            FUtf8Pending = 1;
        } else if ((byte & 0xF0) == 0xE0) {
            FUtf8Code = byte & 0x0F;
            FUtf8Min = 0x800;
            FUtf8Pending = 2;
        } else if ((byte & 0xF8) == 0xF0) {
            FUtf8Code = byte & 0x07;
            FUtf8Min = 0x10000;
            FUtf8Pending = 3;
        } else {
            // A continuation byte without a lead, or a byte from F8 up, gives one replacement
            // character.
            PutCodePoint(c_Replacement);
        }
    }
}

void TConsoleScreen::PutCodePoint(char32_t ACode)
{
    // Control characters act also inside an escape sequence, as on a terminal.
    switch (ACode) {
    case 0x1B:
        // Inside a string this may be the first half of the terminator ESC \. Anywhere else, also
        // right after another ESC, it starts a new sequence and drops the unfinished one.
        FEscState = FEscState == esString ? esStringEsc : esEsc;
        return;
    case 0x18: // CAN and SUB abort a sequence
    case 0x1A:
        FEscState = esNone;
        return;
    case 0x07:
        // BEL ends a string; outside of one it has no effect.
        if (FEscState == esString || FEscState == esStringEsc)
            FEscState = esNone;
        return;
    default:
        break;
    }

    switch (FEscState) {
    case esNone:
        break;
    case esEsc:
        if (ACode == U'[') {
            FEscState = esCsi;
        } else if (ACode == U']' || ACode == U'P' || ACode == U'X' || ACode == U'^' || ACode == U'_') {
            FEscState = esString;
        } else if (ACode >= 0x20 && ACode <= 0x2F) {
            FEscState = esEscIntermediate;
        } else if (ACode >= 0x30 && ACode <= 0x7E) {
            FEscState = esNone;
        } else if (ACode >= 0x20) {
            // DEL or a code beyond ASCII can't continue the sequence, so the sequence is dropped
            // and the code goes on to the second switch.
            FEscState = esNone;
            break;
        }
        if (ACode >= 0x20)
            return;
        // Control characters arrive here with the state unchanged: they move the cursor and the
        // sequence goes on after them.
        break;
    case esEscIntermediate:
        if (ACode >= 0x20 && ACode <= 0x2F)
            return;
        if (ACode >= 0x30 && ACode <= 0x7E) {
            FEscState = esNone;
            return;
        }
        if (ACode >= 0x20) {
            FEscState = esNone;
            break;
        }
        break;
    case esCsi:
        // Parameters and intermediates are skipped until a final character comes. In ESC [ 3 1 m
        // the "3" and "1" stay in this state and "m" leaves it, with nothing shown.
        if (ACode >= 0x20 && ACode <= 0x3F)
            return;
        if (ACode >= 0x40 && ACode <= 0x7E) {
            FEscState = esNone;
            return;
        }
        if (ACode >= 0x20) {
            FEscState = esNone;
            break;
        }
        break;
    case esString:
        // Line ends inside a string are swallowed too and don't move the cursor.
        return;
    case esStringEsc:
        // ESC \ ends the string; any other ESC x inside it is part of it.
        FEscState = ACode == U'\\' ? esNone : esString;
        return;
    }

    switch (ACode) {
    case U'\r':
        FCursorCol = 0;
        return;
    case U'\n':
        FCursorCol = 0;
        LineFeed();
        return;
    case 0x08:
        // After a write to the last column the cursor is at 1024; it counts as 1023 first, so the
        // backspace leads to 1022.
        if (FCursorCol >= c_Columns)
            FCursorCol = c_Columns - 1;
        if (FCursorCol > 0)
            --FCursorCol;
        return;
    case U'\t':
        // From column 5 the tab goes to 8, from 8 to 16; from 1020 it would reach 1024 and is held
        // at 1023.
        if (FCursorCol < c_Columns - 1)
            FCursorCol = std::min((FCursorCol / 8 + 1) * 8, c_Columns - 1);
        return;
    default:
        break;
    }
    if (ACode < 0x20 || ACode == 0x7F || (ACode >= 0x80 && ACode <= 0x9F))
        return;
    PutPrintable(ACode);
}

void TConsoleScreen::PutPrintable(char32_t ACode)
{
    // The wrap waits for the next character, so a row of exactly 1024 characters followed by a
    // line feed moves down one row, not two.
    if (FCursorCol >= c_Columns) {
        FCursorCol = 0;
        LineFeed();
    }
    std::u32string &row = RowAt(FCursorRow);
    const auto col = static_cast<size_t>(FCursorCol);
    // Rows are only as long as what was written. Writing at column 5 of a row with two characters
    // pads it to five, then appends.
    if (row.size() <= col) {
        row.resize(col, U' ');
        row.push_back(ACode);
    } else {
        row[col] = ACode;
    }
    ++FCursorCol;
}

void TConsoleScreen::LineFeed()
{
    if (FCursorRow < c_Rows - 1) {
        ++FCursorRow;
        return;
    }
    // The top row is emptied before FTop moves on, because its storage becomes the new bottom row.
    // The cursor stays on the last row.
    RowAt(0).clear();
    FTop = (FTop + 1) % c_Rows;
}

QString TConsoleScreen::Row(int AIndex) const
{
    if (AIndex < 0 || AIndex >= c_Rows)
        return {};
    const std::u32string &row = RowAt(AIndex);
    size_t length = row.size();
    while (length > 0 && row[length - 1] == U' ')
        --length;
    return QString::fromUcs4(row.data(), static_cast<qsizetype>(length));
}

bool TConsoleScreen::GetOutput(int &AFLineIndex, QStringList &AOutput, QString *AUnfinishedRow) const
{
    // With AUnfinishedRow the pass stops one row above the cursor; without it the cursor row is
    // taken as complete.
    const int last = AUnfinishedRow ? FCursorRow - 1 : FCursorRow;
    for (int r = std::max(AFLineIndex, 0); r <= last; ++r) {
        const QString row = Row(r);
        if (!row.isEmpty())
            AOutput << row;
    }
    if (AUnfinishedRow)
        *AUnfinishedRow = Row(FCursorRow);
    AFLineIndex = FCursorRow;
    return true;
}

QString ProgressToken(const QString &ARow)
{
    const qsizetype percent = ARow.lastIndexOf(u'%');
    if (percent < 0)
        return {};
    const qsizetype blank = ARow.lastIndexOf(u' ', percent);
    // In "Encoding 45% done" the blank is at 8 and the "%" at 11, giving "45%". Without a blank
    // the index is -1 and the token starts at the row's beginning.
    return ARow.mid(blank + 1, percent - blank);
}
