// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "tools/uConsoleScreen.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// The cursor row is included, so text that ends in a line feed yields a trailing empty string:
// "a\r\nb\r\n" gives a, b and an empty row. The lists in feed_data() count on this.
QStringList RowsThroughCursor(const TConsoleScreen &AScreen)
{
    QStringList rows;
    for (int r = 0; r <= AScreen.CursorRow(); ++r)
        rows << AScreen.Row(r);
    return rows;
}

} // namespace

class TestConsoleScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void feed_data();
    void feed();
    void scrollsAtLastRow();
    void wrapsAtLastColumn();
    void getOutputRereadsCursorRow();
    void getOutputAfterScrolling();
    void clearResetsPendingState();
    void progressToken_data();
    void progressToken();
};

void TestConsoleScreen::feed_data()
{
    // Chunks are fed one by one, so a split inside a character or sequence
    // must be carried over.
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("cursorColumn");

    QTest::newRow("plain") << QByteArrayList{"abc"} << QStringList{u"abc"_s} << 3;
    QTest::newRow("CR overwrites") << QByteArrayList{"hello\rjo"} << QStringList{u"jollo"_s} << 2;
    QTest::newRow("CR LF") << QByteArrayList{"a\r\nb\r\n"} << QStringList{u"a"_s, u"b"_s, u""_s} << 0;
    QTest::newRow("LF starts at column 0") << QByteArrayList{"ab\ncd"} << QStringList{u"ab"_s, u"cd"_s} << 2;
    // "testing, 31% complete" has 21 characters, so 21 backspaces lead from column 29 back to
    // column 8, just behind "x.flac: ". The 20 blanks then cover the rest of the old text, and the
    // row must come back without them.
    QTest::newRow("flac progress erased by backspaces")
        << QByteArrayList{"x.flac: testing, 31% complete", QByteArray(21, '\b') + "testing, 61% complete",
                          QByteArray(21, '\b') + "ok" + QByteArray(20, ' ') + "\r\n"}
        << QStringList{u"x.flac: ok"_s, u""_s} << 0;
    QTest::newRow("backspace stops at column 0") << QByteArrayList{"\b\bab\b"} << QStringList{u"ab"_s} << 1;
    // From column 1 the tab goes to 8. From column 8, already a multiple, it goes on to 16, which
    // leaves eight blanks before the c.
    QTest::newRow("tab to next multiple of 8")
        << QByteArrayList{"a\tb\r\n12345678\tc\r\n\td"}
        << QStringList{u"a       b"_s, u"12345678        c"_s, u"        d"_s} << 9;
    QTest::newRow("tab keeps the text under it")
        << QByteArrayList{"abcdefghij\r\t"} << QStringList{u"abcdefghij"_s} << 8;
    QTest::newRow("CSI skipped") << QByteArrayList{"\x1b[1;31mred\x1b[0m \x1b[2K\x1b[?25lx"}
                                 << QStringList{u"red x"_s} << 5;
    QTest::newRow("OSC ended by BEL") << QByteArrayList{"\x1b]0;title\atext"} << QStringList{u"text"_s} << 4;
    QTest::newRow("OSC ended by ST") << QByteArrayList{"\x1b]2;a\x1b[b\x1b\\text"} << QStringList{u"text"_s}
                                     << 4;
    // An octal escape takes at most three digits, so \0337 is ESC followed by the character 7.
    QTest::newRow("charset designation") << QByteArrayList{"\x1b(Bx\0337y"} << QStringList{u"xy"_s} << 2;
    QTest::newRow("CSI split across chunks")
        << QByteArrayList{"a\x1b", "[3", "1mb"} << QStringList{u"ab"_s} << 2;
    // The CR moves the cursor to column 0 while the sequence stays open, so "1m" is still
    // swallowed and X replaces the a.
    QTest::newRow("control inside CSI acts") << QByteArrayList{"abc\x1b[\r1mX"} << QStringList{u"Xbc"_s} << 1;
    // The last character is a surrogate pair in UTF-16 but takes one column, hence 8 and not 9.
    QTest::newRow("UTF-8 split across chunks")
        << QByteArrayList{"caf\xc3", "\xa9 \xe2\x82", "\xac \xf0\x9f", "\x8e\xb5"}
        << QStringList{u"caf\u00e9 \u20ac \U0001F3B5"_s} << 8;
    // Octal escapes are needed here, as \xff followed by b would be read as one longer hex escape.
    // The last two bytes begin a three-byte character that is still incomplete, so they show
    // nothing and the cursor stays at 5.
    QTest::newRow("invalid UTF-8 replaced")
        << QByteArrayList{"a\377b\303c\342\202"} << QStringList{u"a\ufffdb\ufffdc"_s} << 5;
    QTest::newRow("other controls ignored") << QByteArrayList{"a\a\001\177b"} << QStringList{u"ab"_s} << 2;
}

void TestConsoleScreen::feed()
{
    QFETCH(QByteArrayList, chunks);
    QFETCH(QStringList, rows);
    QFETCH(int, cursorColumn);

    TConsoleScreen screen;
    for (const QByteArray &chunk : std::as_const(chunks))
        screen.Feed(chunk);
    QCOMPARE(RowsThroughCursor(screen), rows);
    QCOMPARE(screen.CursorColumn(), cursorColumn);
}

void TestConsoleScreen::scrollsAtLastRow()
{
    TConsoleScreen screen;
    QByteArray text;
    for (int i = 0; i < 1030; ++i)
        text += "line " + QByteArray::number(i) + "\r\n";
    screen.Feed(text);
    QCOMPARE(screen.CursorRow(), TConsoleScreen::c_Rows - 1);
    QCOMPARE(screen.Row(0), u"line 7"_s);
    QCOMPARE(screen.Row(1022), u"line 1029"_s);
    QCOMPARE(screen.Row(1023), QString());

    screen.Feed("tail");
    QCOMPARE(screen.Row(1023), u"tail"_s);
    screen.Feed("\r\n");
    QCOMPARE(screen.Row(0), u"line 8"_s);
    QCOMPARE(screen.Row(1022), u"tail"_s);
    QCOMPARE(screen.Row(1023), QString());
}

void TestConsoleScreen::wrapsAtLastColumn()
{
    TConsoleScreen screen;
    screen.Feed(QByteArray(1030, 'x'));
    QCOMPARE(screen.Row(0), QString(1024, u'x'));
    QCOMPARE(screen.Row(1), QString(6, u'x'));
    QCOMPARE(screen.CursorRow(), 1);

    // A full row followed by CR LF gives no blank row in between.
    screen.Clear();
    // If the cursor went to row 1 as soon as column 1023 was filled, the line feed would carry it
    // on to row 2 and leave row 1 blank.
    screen.Feed(QByteArray(1024, 'y') + "\r\nz");
    QCOMPARE(RowsThroughCursor(screen), (QStringList{QString(1024, u'y'), u"z"_s}));
}

void TestConsoleScreen::getOutputRereadsCursorRow()
{
    TConsoleScreen screen;
    int lineIndex = 0;
    QStringList output;

    // The blank row is left out of the output but still counted by the index, which ends on the
    // cursor row, 3, and not behind it.
    screen.Feed("first\r\n\r\nsecond\r\npart");
    QVERIFY(screen.GetOutput(lineIndex, output));
    QCOMPARE(output, (QStringList{u"first"_s, u"second"_s, u"part"_s}));
    QCOMPARE(lineIndex, 3);

    // The half-written row is read again, now complete: a plain pass stores
    // it twice.
    screen.Feed("ial\r\n");
    output.clear();
    QVERIFY(screen.GetOutput(lineIndex, output));
    QCOMPARE(output, QStringList{u"partial"_s});
    QCOMPARE(lineIndex, 4);

    output.clear();
    QVERIFY(screen.GetOutput(lineIndex, output));
    QVERIFY(output.isEmpty());
    QCOMPARE(lineIndex, 4);

    // A progress row rewritten in place shows only its latest state.
    screen.Feed("x: 10%");
    // The output is not cleared between these two passes, and GetOutput() appends, so both states
    // end up in the list.
    QVERIFY(screen.GetOutput(lineIndex, output));
    screen.Feed("\b\b\b20%");
    QVERIFY(screen.GetOutput(lineIndex, output));
    QCOMPARE(output, (QStringList{u"x: 10%"_s, u"x: 20%"_s}));

    // Read while the tool still writes, the cursor row is handed over apart
    // and each row is stored once, complete.
    TConsoleScreen running;
    int runningIndex = 0;
    QStringList rows;
    QString unfinished;
    running.Feed("first\r\n 49% ERR");
    // With the third argument the cursor row stays out of the list, and the index stays on it, so
    // the next pass delivers it in full. That pass also has to empty the string, as the cursor is
    // then on a blank row.
    QVERIFY(running.GetOutput(runningIndex, rows, &unfinished));
    QCOMPARE(rows, QStringList{u"first"_s});
    QCOMPARE(unfinished, u" 49% ERR"_s);
    running.Feed("OR\r\nwarning\r\n");
    QVERIFY(running.GetOutput(runningIndex, rows, &unfinished));
    QCOMPARE(rows, (QStringList{u"first"_s, u" 49% ERROR"_s, u"warning"_s}));
    QVERIFY(unfinished.isEmpty());
}

void TestConsoleScreen::getOutputAfterScrolling()
{
    // Rows that scroll past between two passes are lost: the pass starts at
    // the last cursor row, which is the last row of the buffer.
    TConsoleScreen screen;
    int lineIndex = 0;
    QStringList output;
    QByteArray text;
    // 1100 line feeds scroll 1100 - 1023 = 77 times, so rows 0 to 1022 hold 77 to 1099.
    for (int i = 0; i < 1100; ++i)
        text += QByteArray::number(i) + "\r\n";
    screen.Feed(text);
    QVERIFY(screen.GetOutput(lineIndex, output));
    QCOMPARE(output.size(), 1023);
    QCOMPARE(output.first(), u"77"_s);
    QCOMPARE(output.last(), u"1099"_s);
    QCOMPARE(lineIndex, 1023);

    output.clear();
    screen.Feed("a\r\nb\r\nc");
    QVERIFY(screen.GetOutput(lineIndex, output));
    QCOMPARE(output, QStringList{u"c"_s});
}

void TestConsoleScreen::clearResetsPendingState()
{
    TConsoleScreen screen;
    screen.Feed("abc\r\ndef\x1b[");
    screen.Clear();
    QCOMPARE(screen.CursorRow(), 0);
    QCOMPARE(screen.CursorColumn(), 0);
    QCOMPARE(screen.Row(0), QString());
    QCOMPARE(screen.Row(1), QString());
    // The sequence opened before Clear() is forgotten, so its remainder is printed as plain text.
    screen.Feed("31mX");
    QCOMPARE(screen.Row(0), u"31mX"_s);

    screen.Feed("\xc3");
    screen.Clear();
    // Had the lead byte survived Clear(), the two bytes would join into one valid character
    // instead of a replacement character.
    screen.Feed("\xa9");
    QCOMPARE(screen.Row(0), u"\ufffd"_s);
}

void TestConsoleScreen::progressToken_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("token");
    QTest::newRow("flac") << u"x.flac: testing, 31% complete"_s << u"31%"_s;
    QTest::newRow("wavpack") << u"verifying x.wv,   7% done..."_s << u"7%"_s;
    QTest::newRow("no blank") << u"100%"_s << u"100%"_s;
    // The last percent sign counts, and the token reaches back to the blank before it or, as in
    // the row above, to the start of the text.
    QTest::newRow("last percent") << u"a 5% b 17% c"_s << u"17%"_s;
    QTest::newRow("no percent") << u"x.flac: ok"_s << QString();
}

void TestConsoleScreen::progressToken()
{
    QFETCH(QString, row);
    QFETCH(QString, token);
    QCOMPARE(ProgressToken(row), token);
}

QTEST_GUILESS_MAIN(TestConsoleScreen)
#include "tst_consolescreen.moc"
