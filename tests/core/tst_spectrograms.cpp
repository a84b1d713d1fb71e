// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "tools/uSpectrograms.h"
#include "tools/uThrdPerformSpectralAnalysis.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace uSpectrogramGeometry;

// Checks the spectrogram helpers without running SoX: the mapping from a mouse click to a
// two-second section, the argument list and title, and the translation of SoX error text into a
// status. The click rows all assume a 20-second file and vary the zoom or stretch, so that
// different click positions lead back to the same image pixel. The message rows pair raw SoX
// output with the status expected for it.
class TstSpectrograms : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sectionAtClick_data();
    void sectionAtClick();
    void commandLine();
    void soxMessages_data();
    void soxMessages();
};

void TstSpectrograms::sectionAtClick_data()
{
    QTest::addColumn<bool>("stretched");
    QTest::addColumn<int>("zoom");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("x");
    QTest::addColumn<bool>("marks");
    QTest::addColumn<double>("pixels"); // the start in seconds per pixel
    QTest::addColumn<int>("left");
    // A 20-second file: spp = 20 / 799, a section is 79.9 image pixels.
    QTest::newRow("100 %, x 158") << false << 100 << 0 << 158 << true << 100.0 << 158;
    QTest::newRow("100 %, left of the axis") << false << 100 << 0 << 57 << false << 0.0 << 0;
    QTest::newRow("100 %, axis start") << false << 100 << 0 << 58 << true << 0.0 << 58;
    // The last start leaves room for a whole section: 799 - 80 = 719 pixels, at x 58 + 719 = 777.
    // One pixel further marks nothing.
    QTest::newRow("100 %, last start") << false << 100 << 0 << 777 << true << 719.0 << 777;
    QTest::newRow("100 %, past the end") << false << 100 << 0 << 778 << false << 0.0 << 0;
    // At 200 % the click is halved first: 316 / 2 = 158, the same image pixel as in the first row.
    QTest::newRow("200 %, x 316") << false << 200 << 0 << 316 << true << 100.0 << 158;
    QTest::newRow("200 %, left of the axis") << false << 200 << 0 << 115 << false << 0.0 << 0;
    // A width of 1886 is twice 943 image pixels, so x 116 maps to 58, the start of the axis.
    QTest::newRow("stretched twice, x 116") << true << 100 << 1886 << 116 << true << 0.0 << 58;
    QTest::newRow("stretched twice, x 316") << true << 100 << 1886 << 316 << true << 100.0 << 158;
    QTest::newRow("stretched twice, left of the axis") << true << 100 << 1886 << 115 << false << 0.0 << 0;
}

void TstSpectrograms::sectionAtClick()
{
    QFETCH(bool, stretched);
    QFETCH(int, zoom);
    QFETCH(int, width);
    QFETCH(int, x);
    QFETCH(bool, marks);
    QFETCH(double, pixels);
    QFETCH(int, left);
    // No row expects -7, so an output that was left unset shows up in the comparisons below.
    float start = -7;
    int at = -7;
    QCOMPARE(SectionAtClick(x, {stretched, zoom, width}, 20.0f, start, at), marks);
    if (!marks)
        return;
    QCOMPARE(start, float(pixels * SecondsPerPixel(20.0f)));
    QCOMPARE(at, left);
    // 79.9 pixels round up to 80.
    QCOMPARE(SectionWidth(20.0f), 80);
    QCOMPARE(SectionLeft(start, 20.0f), left);
}

void TstSpectrograms::commandLine()
{
    // A start of -1 asks for the whole file: no trim effect is added and the title says so.
    QCOMPARE(SpectrogramArguments(u"/a/b c.flac"_s, u"/s/0.png"_s, -1),
             (QStringList{u"/a/b c.flac"_s, u"-n"_s, u"spectrogram"_s, u"-t"_s, u"b c.flac  [entire file]"_s,
                          u"-c"_s, u" Created by SoX as requested from SNQ"_s, u"-o"_s, u"/s/0.png"_s}));
    // Skips the input path and "-n" to reach the effect. The second trim value is a length, not an
    // end time.
    QCOMPARE(SpectrogramArguments(u"/a/x.wav"_s, u"/s/3.png"_s, 12.5).mid(2, 3),
             (QStringList{u"trim"_s, u"12.50"_s, u"2.00"_s}));
    QCOMPARE(SpectrogramTitle(u"x.wav"_s, 12.5), u"x.wav  [from 12.50 sec to 14.50 sec]"_s);
}

void TstSpectrograms::soxMessages_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("status");
    QTest::newRow("missing")
        << u"sox FAIL formats: can't open input file `x.wav': No such file or directory\n"_s
        << u"file cannot be found"_s;
    QTest::newRow("not a WAVE")
        << u"sox FAIL formats: can't open input file `x.wav': WAVE: RIFF header not found\n"_s
        << u"file is not a WAVE file, or file header is corrupt, or file has a size of 0 bytes"_s;
    // SoX quotes with a backtick and an apostrophe; the status has two apostrophes. The next row
    // checks that a carriage return does not end up in the name.
    QTest::newRow("no handler, LF") << u"sox FAIL formats: no handler for file extension `ape'\n"_s
                                    << u"subcomponent has no handler for file extension 'ape'"_s;
    QTest::newRow("no handler, CR LF") << u"sox FAIL formats: no handler for file extension `mp3'\r\n"_s
                                       << u"subcomponent has no handler for file extension 'mp3'"_s;
    QTest::newRow("truncated") << u"sox WARN wav: Premature EOF on .wav input file\n"_s
                               << u"file is possibly truncated"_s;
    QTest::newRow("lost sync")
        << u"sox FAIL sox: `x.flac' FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC: Invalid argument\n"_s
        << u"unknown error"_s;
}

void TstSpectrograms::soxMessages()
{
    QFETCH(QString, text);
    QFETCH(QString, status);
    QCOMPARE(AnalyseSoxErrorOutput(text, u"wav"_s).Text, status);
}

QTEST_GUILESS_MAIN(TstSpectrograms)
#include "tst_spectrograms.moc"
