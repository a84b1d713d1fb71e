// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "TestSupport.h"
#include "misc/uMiscFunc.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <ctime>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Checks the free functions of misc/uMiscFunc.h: formatting of sizes and times, rounding, file and
// folder sizes, PNG dimensions and small string helpers. A slot ending in _data fills a table, and
// QtTest then runs the slot of the same name without that ending once per row. The rows pin down
// limits and odd input more than ordinary values. Default locale and TZ are state of the whole
// process, so tests that change them have to set them back. Tests that need files create them in a
// temporary folder of their own.
constexpr qint64 KB = 1024;
constexpr qint64 MB = KB * KB;
constexpr qint64 GB = MB * KB;
constexpr qint64 TB = GB * KB;

// Fixed locales keep the expected separators independent of the machine: 1.50 in English is 1,50
// in German.
const QLocale c_English(QLocale::English, QLocale::UnitedStates);
const QLocale c_German(QLocale::German, QLocale::Germany);

// Signature, IHDR length and type, then the 32-bit width and height.
QByteArray PngHeader(quint32 AWidth, quint32 AHeight)
{
    // The lengths 16 here and 5 below are given explicitly because the literals contain zero
    // bytes, at which a plain C string would end.
    QByteArray data("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    for (const quint32 value : {AWidth, AHeight}) {
        // Highest byte first, the PNG byte order: 640 is 0x280 and becomes 00 00 02 80.
        for (int shift = 24; shift >= 0; shift -= 8)
            data.append(static_cast<char>((value >> shift) & 0xFF));
    }
    // With 16 + 8 + 5 bytes the result is 29 bytes long and ends before the checksum, which
    // suffices for reading the dimensions but is not a complete image.
    return data + QByteArray("\x08\x06\0\0\0", 5);
}

} // namespace

// Several slots carry the name of the function they test. Inside the class that name finds the
// slot first, so calls of the free functions need the leading ::.
class TTestMiscFunc : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls this before every test function and every data row, so a German row cannot
    // affect the row or test after it.
    void init() { QLocale::setDefault(c_English); }
    void cleanupTestCase() { QLocale::setDefault(QLocale::system()); }

    void GetSizeStr_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << c_English << qint64(0) << u"0 bytes"_s;
        QTest::newRow("1023") << c_English << qint64(1023) << u"1023 bytes"_s;
        QTest::newRow("1024") << c_English << KB << u"1.00 kilobytes"_s;
        QTest::newRow("1536") << c_English << qint64(1536) << u"1.50 kilobytes"_s;
        // The unit is chosen before rounding: 1048575 is less than 1 MB, so it is divided by 1024,
        // and 1023.999 is then rounded to 1024.00 kilobytes.
        QTest::newRow("just below 1 MB rounds up") << c_English << MB - 1 << u"1024.00 kilobytes"_s;
        QTest::newRow("1 MB") << c_English << MB << u"1.00 megabytes"_s;
        // Multiplying before dividing keeps the value an exact integer, 2684354560.
        QTest::newRow("2.5 GB") << c_English << GB * 5 / 2 << u"2.50 gigabytes"_s;
        QTest::newRow("1 TB") << c_English << TB << u"1.00 terabytes"_s;
        QTest::newRow("1024 TB stays in terabytes, no grouping")
            << c_English << TB * 1024 << u"1024.00 terabytes"_s;
        // A negative number is formatted as bytes and is not treated as an error.
        QTest::newRow("negative") << c_English << qint64(-5) << u"-5 bytes"_s;
        QTest::newRow("German 1024") << c_German << KB << u"1,00 kilobytes"_s;
        QTest::newRow("German 1024 TB") << c_German << TB * 1024 << u"1024,00 terabytes"_s;
    }
    void GetSizeStr()
    {
        QFETCH(QLocale, locale);
        QFETCH(qint64, value);
        QFETCH(QString, expected);
        // GetSizeStr has no locale parameter, so the row's locale can reach it only as the default
        // one.
        QLocale::setDefault(locale);
        QCOMPARE(::GetSizeStr(value), expected);
    }

    void GetSizeStrVerbose_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("verbose");
        QTest::addColumn<QString>("brief");
        // Below 1024 the verbose form groups the digits while the brief form does not.
        QTest::newRow("1023") << c_English << qint64(1023) << u"1,023 bytes"_s << u"1023 B"_s;
        QTest::newRow("1024") << c_English << KB << u"1.00 KB  (1,024 bytes)"_s << u"1 KB"_s;
        // The brief form rounds to whole units: 1.5 gives 2 KB here, and 1.25 in the next row
        // gives 1 MB.
        QTest::newRow("1536") << c_English << qint64(1536) << u"1.50 KB  (1,536 bytes)"_s << u"2 KB"_s;
        QTest::newRow("1.25 MB") << c_English << MB * 5 / 4 << u"1.25 MB  (1,310,720 bytes)"_s << u"1 MB"_s;
        QTest::newRow("1023 GB") << c_English << GB * 1023 << u"1023.00 GB  (1,098,437,885,952 bytes)"_s
                                 << u"1023 GB"_s;
        QTest::newRow("1024 GB") << c_English << TB << u"???"_s << u"???"_s;
        QTest::newRow("German 1536") << c_German << qint64(1536) << u"1,50 KB  (1.536 bytes)"_s << u"2 KB"_s;
        QTest::newRow("German 1234567")
            << c_German << qint64(1234567) << u"1,18 MB  (1.234.567 bytes)"_s << u"1 MB"_s;
        // QLocale::c() leaves out group separators by default, so the comma in 1,536 shows that
        // grouping is done regardless of that option.
        QTest::newRow("C locale groups too")
            << QLocale::c() << qint64(1536) << u"1.50 KB  (1,536 bytes)"_s << u"2 KB"_s;
    }
    void GetSizeStrVerbose()
    {
        QFETCH(QLocale, locale);
        QFETCH(qint64, value);
        QFETCH(QString, verbose);
        QFETCH(QString, brief);
        QLocale::setDefault(locale);
        QCOMPARE(::GetSizeStr(value, true), verbose);
        QCOMPARE(::GetSizeStr(value, false), brief);
    }

    void Ceil64_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("exact") << 3.0 << qint64(3);
        QTest::newRow("fraction") << 3.01 << qint64(4);
        // Rounding goes towards positive infinity, not away from zero: -3.99 becomes -3.
        QTest::newRow("negative fraction") << -3.99 << qint64(-3);
        QTest::newRow("zero") << 0.0 << qint64(0);
        // The result does not fit into 32 bits, so a narrower type on the way would change it.
        QTest::newRow("beyond 32 bits") << 5000000000.5 << qint64(5000000001);
        // Up to 2^53 a double holds every integer exactly, so this value has to come back
        // unchanged.
        QTest::newRow("2^53 exact") << 9007199254740992.0 << qint64(9007199254740992);
    }
    void Ceil64()
    {
        QFETCH(double, value);
        QFETCH(qint64, expected);
        QCOMPARE(::Ceil64(value), expected);
    }

    void UnixTimeToStr_data()
    {
        QTest::addColumn<QByteArray>("tz");
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("expected");
        // Zero stands for no time and gives an empty text, not 1970-01-01.
        QTest::newRow("zero is empty") << QByteArray("UTC0") << qint64(0) << QString();
        QTest::newRow("UTC") << QByteArray("UTC0") << qint64(1000000000) << u"2001-09-09  01:46:40"_s;
        QTest::newRow("24-hour clock")
            << QByteArray("UTC0") << qint64(1000040000) << u"2001-09-09  12:53:20"_s;
        // The offset is the one in force at that moment, not today's.
        QTest::newRow("Berlin summer")
            << QByteArray("CET-1CEST,M3.5.0,M10.5.0/3") << qint64(1000000000) << u"2001-09-09  03:46:40"_s;
        // In a POSIX TZ string the sign is reversed: CET-1 is one hour ahead of UTC. 978307200 is
        // midnight UTC and gives 01:00 in winter, while the summer row above is two hours ahead,
        // 01:46:40 becoming 03:46:40.
        QTest::newRow("Berlin winter")
            << QByteArray("CET-1CEST,M3.5.0,M10.5.0/3") << qint64(978307200) << u"2001-01-01  01:00:00"_s;
        QTest::newRow("before 1970") << QByteArray("UTC0") << qint64(-86400) << u"1969-12-31  00:00:00"_s;
    }
    void UnixTimeToStr()
    {
        QFETCH(QByteArray, tz);
        QFETCH(qint64, seconds);
        QFETCH(QString, expected);
        const QByteArray oldTZ = qgetenv("TZ");
        // qgetenv alone cannot tell an unset variable from an empty one, so this is kept
        // separately for restoring the exact state.
        const bool hadTZ = qEnvironmentVariableIsSet("TZ");
        qputenv("TZ", tz);
        // The C library takes over a changed TZ reliably only after tzset, hence a call after
        // setting it and another after restoring it.
        tzset();
        const QString text = ::UnixTimeToStr(seconds);
        if (hadTZ)
            qputenv("TZ", oldTZ);
        else
            qunsetenv("TZ");
        tzset();
        // Compared only after TZ is restored, because a failing QCOMPARE returns at once and would
        // leave the changed zone to the following tests.
        QCOMPARE(text, expected);
    }

    void GetFileSize()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"track.flac"_s);
        QVERIFY(WriteFile(path, QByteArray(12345, 'x')));
        QVERIFY(WriteFile(dir.filePath(u"empty.wav"_s), QByteArray()));

        TMessageBoxRecorder recorder;
        QCOMPARE(::GetFileSize(path, nullptr), qint64(12345));
        // A trailing slash is tolerated: the path still yields the size of the file.
        QCOMPARE(::GetFileSize(path + u'/', nullptr), qint64(12345));
        // An empty file gives 0, which differs from the -1 of a failure.
        QCOMPARE(::GetFileSize(dir.filePath(u"empty.wav"_s), nullptr), qint64(0));
        QVERIFY(recorder.Texts.isEmpty());
    }

    void GetFileSizeFailure_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("error");
        QTest::newRow("missing") << u"missing.flac"_s << ENOENT;
        // A folder exists but is not accepted as a file, so it is reported with its own error code
        // instead of a size.
        QTest::newRow("folder") << u"sub"_s << EISDIR;
    }
    void GetFileSizeFailure()
    {
        QFETCH(QString, name);
        QFETCH(int, error);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(u"sub"_s));
        QObject owner;
        TMessageBoxRecorder recorder;
        QCOMPARE(::GetFileSize(dir.filePath(name), &owner), qint64(-1));
        // Comparing the whole list proves that exactly one box appeared, with the system's text
        // for the error and the place where it arose.
        QCOMPARE(recorder.Texts, QStringList{DebugErrorMessageText(SysErrorMessage(error),
                                                                   u"GetFileSize -> TFileStream.Create"_s)});
        // The object passed as second argument has to arrive as the owner of the box.
        QCOMPARE(recorder.Boxes.front().Owner, &owner);
    }

    void GetFolderSize()
    {
        QTemporaryDir dir;
        QDir root(dir.path());
        QVERIFY(root.mkpath(u"a/b/c"_s));
        QVERIFY(root.mkpath(u".hidden"_s));
        QVERIFY(WriteFile(root.filePath(u"top.wav"_s), QByteArray(100, 'x')));
        QVERIFY(WriteFile(root.filePath(u".dotfile"_s), QByteArray(20, 'x')));
        QVERIFY(WriteFile(root.filePath(u"a/one.flac"_s), QByteArray(3000, 'x')));
        QVERIFY(WriteFile(root.filePath(u"a/b/c/deep.ape"_s), QByteArray(7, 'x')));
        QVERIFY(WriteFile(root.filePath(u".hidden/inside.txt"_s), QByteArray(5, 'x')));
        // A link back up would recurse forever if followed.
        QVERIFY(QFile::link(dir.path(), root.filePath(u"a/b/loop"_s)));

        // Starts at 1000 to show that the function adds to the caller's total and does not reset
        // it: 1000 + 3132 = 4132. Hidden files and the contents of hidden folders are counted.
        qint64 total = 1000;
        ::GetFolderSize(dir.path(), total);
        QCOMPARE(total, qint64(1000 + 100 + 20 + 3000 + 7 + 5));

        // Only a/one.flac and a/b/c/deep.ape count here, 3000 + 7. The link to the parent folder
        // lies inside this subtree, so following it would raise the sum.
        qint64 subTotal = 0;
        ::GetFolderSize(root.filePath(u"a"_s), subTotal);
        QCOMPARE(subTotal, qint64(3007));

        // A missing folder leaves the total as it was.
        qint64 missingTotal = 42;
        ::GetFolderSize(root.filePath(u"nothing"_s), missingTotal);
        QCOMPARE(missingTotal, qint64(42));
    }

    void IsFileLocked()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"image.png"_s);
        QVERIFY(WriteFile(path, QByteArray("data")));
        QVERIFY(!::IsFileLocked(path));
        // A file that cannot be opened because it does not exist counts as locked too.
        QVERIFY(::IsFileLocked(dir.filePath(u"missing.png"_s)));

        if (::geteuid() == 0)
            QSKIP("root reads files without read permission");
        // Only the right to write is left, so the result depends on opening the file for reading.
        // The temporary folder can still be removed, as deleting needs rights on the folder and
        // not on the file.
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
        QVERIFY(::IsFileLocked(path));
    }

    void GetPNGSize_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("png") << PngHeader(640, 480) << QSize(640, 480);
        // Only the low 16 bits of each dimension are used: 0x00011170 gives 0x1170 and 0x00020005
        // gives 5.
        QTest::newRow("low halves only") << PngHeader(0x00011170, 0x00020005) << QSize(0x1170, 5);
        // Swapped bytes would give 0x3412 for the width, and a signed 16-bit value would make the
        // height 0xABCD negative.
        QTest::newRow("big-endian words") << PngHeader(0x1234, 0xABCD) << QSize(0x1234, 0xABCD);
        // 36 bytes are more than a PngHeader has, so this content is rejected for its signature
        // and not for its length.
        QTest::newRow("not png") << QByteArray("GIF89a").append(QByteArray(30, '\x01')) << QSize(0, 0);
        QTest::newRow("broken signature") << PngHeader(640, 480).replace(1, 1, "p") << QSize(0, 0);
        // 20 bytes end right after the width. The missing height makes the whole result 0 x 0, and
        // the width already present is not returned.
        QTest::newRow("truncated") << PngHeader(640, 480).left(20) << QSize(0, 0);
        QTest::newRow("empty") << QByteArray() << QSize(0, 0);
    }
    void GetPNGSize()
    {
        QFETCH(QByteArray, content);
        QFETCH(QSize, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"shot.png"_s);
        QVERIFY(WriteFile(path, content));
        QCOMPARE(::GetPNGSize(path), expected);
    }

    void GetPNGSizeMissingFile() { QCOMPARE(::GetPNGSize(u"/nonexistent/shot.png"_s), QSize(0, 0)); }

    void ConvertFileExtToLowerCase_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("extension") << u"/Music/CD1/Track.FLAC"_s << u"/Music/CD1/Track.flac"_s;
        QTest::newRow("last dot only") << u"/Music/A.B.WaV"_s << u"/Music/A.B.wav"_s;
        QTest::newRow("no extension") << u"/Music/README"_s << u"/Music/README"_s;
        // The dot belongs to a folder name, so the text after it is not an extension and
        // TRUCK-like capitals in the file name stay.
        QTest::newRow("dot in folder only") << u"/Music/Vol.II/TRACK"_s << u"/Music/Vol.II/TRACK"_s;
        QTest::newRow("empty") << QString() << QString();
    }
    void ConvertFileExtToLowerCase()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(::ConvertFileExtToLowerCase(path), expected);
    }

    void ConvertFirstCharToLowerCase_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("capital") << u"File Is Corrupt"_s << u"file Is Corrupt"_s;
        QTest::newRow("Z") << u"Z"_s << u"z"_s;
        QTest::newRow("already small") << u"error"_s << u"error"_s;
        // Only A to Z are converted; a capital outside ASCII stays as it is.
        QTest::newRow("non-ASCII capital") << u"\u00C4rger"_s << u"\u00C4rger"_s;
        QTest::newRow("digit") << u"1 Error"_s << u"1 Error"_s;
        QTest::newRow("empty") << QString() << QString();
    }
    void ConvertFirstCharToLowerCase()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(::ConvertFirstCharToLowerCase(text), expected);
    }

    void GetBracketedInfo_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");
        QTest::newRow("path") << u"shntool [len]: warning: file is truncated: [/music/cd 1/a.wav]"_s
                              << u"/music/cd 1/a.wav"_s;
        QTest::newRow("last bracket wins") << u"[x] [y] [z]"_s << u"z"_s;
        QTest::newRow("no bracket") << u"no brackets here"_s << QString();
        // The result runs from behind the last [ up to, but not including, the last character of
        // the line, whatever that character is. Thus [abc gives ab.
        QTest::newRow("last char dropped without ]") << u"text [abc"_s << u"ab"_s;
        QTest::newRow("empty brackets") << u"text []"_s << QString();
        QTest::newRow("bracket at end") << u"text ["_s << QString();
    }
    void GetBracketedInfo()
    {
        QFETCH(QString, line);
        QFETCH(QString, expected);
        QCOMPARE(::GetBracketedInfo(line), expected);
    }

    void NCharPos_data()
    {
        QTest::addColumn<QChar>("delimiter");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("expected");
        // Positions count from 1. In C:\a\b the backslashes are at 3 and 5.
        QTest::newRow("second") << QChar(u'\\') << u"C:\\a\\b"_s << 2 << 5;
        QTest::newRow("first") << QChar(u'\\') << u"C:\\a\\b"_s << 1 << 3;
        // 0 means that there are fewer than n delimiters, while -1 in the rows below means
        // unusable arguments: a null delimiter, an empty text or n below 1.
        QTest::newRow("third missing") << QChar(u'\\') << u"C:\\a\\b"_s << 3 << 0;
        QTest::newRow("first char") << QChar(u'/') << u"/x"_s << 1 << 1;
        QTest::newRow("zero delimiter") << QChar() << u"abc"_s << 1 << -1;
        QTest::newRow("empty text") << QChar(u'/') << QString() << 1 << -1;
        QTest::newRow("n = 0") << QChar(u'/') << u"/a/b"_s << 0 << -1;
        QTest::newRow("n < 0") << QChar(u'/') << u"/a/b"_s << -2 << -1;
    }
    void NCharPos()
    {
        QFETCH(QChar, delimiter);
        QFETCH(QString, text);
        QFETCH(int, n);
        QFETCH(int, expected);
        QCOMPARE(::NCharPos(delimiter, text, n), expected);
    }

    void HasCodePointsOutOfANSIRange_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expected");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("ASCII") << u"/music/a.flac"_s << false;
        QTest::newRow("code 255") << u"/music/\u00FF.flac"_s << false;
        QTest::newRow("code 256") << u"/music/\u0100.flac"_s << true;
        QTest::newRow("CJK") << u"/music/\u97F3\u697D.flac"_s << true;
        // QString stores U+1F3B5 as the two units D83C and DFB5, both far above 255, so a check
        // per unit finds it.
        QTest::newRow("surrogate pair") << u"\U0001F3B5"_s << true;
    }
    void HasCodePointsOutOfANSIRange()
    {
        QFETCH(QString, text);
        QFETCH(bool, expected);
        QCOMPARE(::HasCodePointsOutOfANSIRange(text), expected);
    }

    void GetShellExecuteErrMsg_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("expected");
        QTest::newRow("0") << 0 << u"The operating system is out of memory or resources."_s;
        QTest::newRow("2") << 2 << u"The specified file was not found."_s;
        QTest::newRow("11") << 11 << u"The .exe file is invalid (non-Win32 .exe or error in .exe image)."_s;
        QTest::newRow("30")
            << 30
            << u"The DDE transaction could not be completed because other DDE transactions were being processed."_s;
        QTest::newRow("32") << 32 << u"The specified DLL was not found."_s;
        // 1 lies among the codes that have texts but has none itself, so it gets the same answer
        // as 33 and -1 outside that range.
        QTest::newRow("1") << 1 << u"(unknown error)"_s;
        QTest::newRow("33") << 33 << u"(unknown error)"_s;
        QTest::newRow("-1") << -1 << u"(unknown error)"_s;
    }
    void GetShellExecuteErrMsg()
    {
        QFETCH(int, code);
        QFETCH(QString, expected);
        QCOMPARE(::GetShellExecuteErrMsg(code), expected);
    }

    void GetLastSubDir_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("folder") << u"/music/Album (1999)"_s << u"Album (1999)"_s;
        QTest::newRow("trailing delimiter") << u"/music/Album/"_s << u"Album"_s;
        QTest::newRow("top folder") << u"/music"_s << u"music"_s;
        QTest::newRow("root") << u"/"_s << QString();
        // Without a delimiter there is no folder to name, so the result is empty and not the text
        // itself.
        QTest::newRow("no delimiter") << u"Album"_s << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void GetLastSubDir()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(::GetLastSubDir(path), expected);
    }
};

// Creates a main function with a QCoreApplication only, so no display is needed. The .moc include
// has to follow because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TTestMiscFunc)
#include "tst_miscfunc.moc"
