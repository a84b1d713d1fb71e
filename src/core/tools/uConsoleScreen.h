// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

// The hidden console's screen buffer: what a tool wrote to its terminal, laid
// out in rows the way a console shows it. Printable characters overwrite the
// cell under the cursor, CR goes to column 0, LF to column 0 of the next row
// (as the console's processed output does), backspace one column left, tab to
// the next multiple of 8; other control characters and escape sequences are
// skipped. At the last row a line feed scrolls the buffer up by one row.
class TConsoleScreen {
public:
    static constexpr int c_Columns = 1024;
    static constexpr int c_Rows = 1024;

    TConsoleScreen();

    // Bytes as read from the terminal, UTF-8; a character or escape sequence
    // split across two calls is completed by the second.
    void Feed(const char *AData, qsizetype ASize);
    void Feed(const QByteArray &AData) { Feed(AData.constData(), AData.size()); }

    // Blank buffer, cursor at column 0, row 0.
    void Clear();

    int CursorRow() const { return FCursorRow; }
    int CursorColumn() const { return FCursorCol < c_Columns ? FCursorCol : c_Columns - 1; }
    // The row's text with trailing blanks removed; empty outside the buffer.
    QString Row(int AIndex) const;

    // One pass of the row reader: appends the non-empty rows AFLineIndex
    // through the cursor row to AOutput, then sets AFLineIndex to the cursor
    // row, so the next pass reads that row again. While the tool still
    // writes, the cursor row may be half written: given AUnfinishedRow, that
    // row goes there instead of to AOutput, so that a row is stored once,
    // complete, when the cursor has left it or the tool has ended.
    bool GetOutput(int &AFLineIndex, QStringList &AOutput, QString *AUnfinishedRow = nullptr) const;

private:
    enum TEscState { esNone, esEsc, esEscIntermediate, esCsi, esString, esStringEsc };

    void PutCodePoint(char32_t ACode);
    void PutPrintable(char32_t ACode);
    void LineFeed();
    std::u32string &RowAt(int AIndex) { return FRows[static_cast<size_t>((FTop + AIndex) % c_Rows)]; }
    const std::u32string &RowAt(int AIndex) const
    {
        return FRows[static_cast<size_t>((FTop + AIndex) % c_Rows)];
    }

    std::vector<std::u32string> FRows;
    int FTop = 0;
    int FCursorRow = 0;
    int FCursorCol = 0; // c_Columns: the last column was written, the next character wraps
    TEscState FEscState = esNone;
    char32_t FUtf8Code = 0;
    char32_t FUtf8Min = 0;
    int FUtf8Pending = 0;
};

// The progress token of a row: the characters that end with the row's last
// "%" and start after the last blank before it; empty without "%".
QString ProgressToken(const QString &ARow);
