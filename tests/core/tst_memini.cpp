// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "TestSupport.h"

#include "app/uMemIniFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Builds a store from lines alone. The empty file name ties it to no file, so the parsing tests
// need no disk.
TMemIniFile StoreOf(const QStringList &ALines)
{
    // The braces matter: with round brackets this line would declare a function instead of a
    // store.
    TMemIniFile store{QString()};
    store.SetStrings(ALines);
    return store;
}

// Lets writes beyond ABytes fail with EFBIG, as on a full disk, even for root.
class TFileSizeLimit {
public:
    // The default action of SIGXFSZ ends the process, so the signal is ignored before the limit
    // drops. From then on a write beyond the limit returns an error that the code under test can
    // handle.
    explicit TFileSizeLimit(rlim_t ABytes)
    {
        getrlimit(RLIMIT_FSIZE, &FOld);
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        // Starting from the old values leaves the hard limit as it was. Only the soft limit drops,
        // and a process without privileges may raise that again up to the hard one.
        rlimit limit = FOld;
        limit.rlim_cur = ABytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undoes the steps in reverse: the old limit is back before the signal can act again. Both
    // settings belong to the whole process, so a leftover limit would break later tests that write
    // files.
    ~TFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }
    // A copy would restore the process settings a second time, at the end of its own life.
    TFileSizeLimit(const TFileSizeLimit &) = delete;
    TFileSizeLimit &operator=(const TFileSizeLimit &) = delete;

private:
    rlimit FOld{};
    void (*FOldHandler)(int) = nullptr;
};

// What loading APath throws, empty when it loads. A load that does not come
// back ends the test program: it would block or fill the memory for good.
QString LoadError(const QString &APath)
{
    // Shared by this function and the thread, so the promise stays alive whichever of the two
    // finishes last.
    auto done = std::make_shared<std::promise<QString>>();
    std::future<QString> result = done->get_future();
    // The thread is detached because joining one that hangs would hang the test as well. It takes
    // the path by value, since it must not refer to locals of this function.
    std::thread([done, APath] {
        try {
            TMemIniFile store(APath);
            done->set_value(QString());
        } catch (const std::runtime_error &e) {
            done->set_value(QString::fromUtf8(e.what()));
        }
    }).detach();
    // Returning after a timeout would leave the stuck thread running behind the following tests,
    // so the whole program is ended here.
    if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
        qFatal("loading %s did not come back", qPrintable(APath));
    return result.get();
}

} // namespace

// Tests TMemIniFile from the inside out: parsing and rendering of lines, edits, typed reads and
// writes, exact file bytes, and finally loading and saving under bad conditions. The typed tests
// write raw text with WriteString and read it back through the typed method, so they need no file.
// Sections and keys are often addressed in another case than the stored one, because lookups must
// ignore case. Tests that touch the disk work in a temporary folder of their own.
class TstMemIni : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parseAndRender_data();
    void parseAndRender();
    void writesKeepOrderAndSpelling();
    void readStringAndKeys();
    void readInteger_data();
    void readInteger();
    void readDate_data();
    void readDate();
    void readTime_data();
    void readTime();
    void readDateTime_data();
    void readDateTime();
    void writeDateTime_data();
    void writeDateTime();
    void fileBytesAreExact();
    void loadFile_data();
    void loadFile();
    void unreadableFileThrows();
    void onlyARegularFileOfSaneSizeIsRead_data();
    void onlyARegularFileOfSaneSizeIsRead();
    void manySectionsLoadInLinearTime();
    void sectionIndexFollowsEdits();
    void withoutFileNameNothingIsSaved();
    void failedSaveKeepsOldFile_data();
    void failedSaveKeepsOldFile();
};

void TstMemIni::parseAndRender_data()
{
    QTest::addColumn<QStringList>("input");
    QTest::addColumn<QStringList>("rendering");

    QTest::newRow("empty") << QStringList() << QStringList();
    // Only the outer blanks of a line go; those around the equals sign stay, so "k = v" is kept as
    // it is. The rendering closes a section with an empty line.
    QTest::newRow("trimmed, comments and blanks dropped")
        << QStringList{u"  [A]  "_s, u"\tk = v  "_s, u""_s, u"   "_s, u"; note"_s, u"  ;x=1"_s, u"j=w"_s}
        << QStringList{u"[A]"_s, u"k = v"_s, u"j=w"_s, u""_s};
    QTest::newRow("lines before the first section dropped")
        << QStringList{u"orphan=1"_s, u"[A]"_s, u"k=v"_s} << QStringList{u"[A]"_s, u"k=v"_s, u""_s};
    // A section without keys still renders as its header and the empty line.
    QTest::newRow("empty sections kept in order")
        << QStringList{u"[Z]"_s, u"[NoKeys]"_s, u"[A]"_s, u"k=v"_s}
        << QStringList{u"[Z]"_s, u""_s, u"[NoKeys]"_s, u""_s, u"[A]"_s, u"k=v"_s, u""_s};
    QTest::newRow("line without equals sign kept")
        << QStringList{u"[A]"_s, u"just text"_s, u"a=b=c"_s}
        << QStringList{u"[A]"_s, u"just text"_s, u"a=b=c"_s, u""_s};
    QTest::newRow("section name trimmed inside brackets")
        << QStringList{u"[ A ]"_s, u"k=v"_s} << QStringList{u"[A]"_s, u"k=v"_s, u""_s};
    // [a] is the same section as [A]. Its key c=1 moves up behind a=1, ahead of [B], and the first
    // spelling of the name stays.
    QTest::newRow("repeated section continues the first")
        << QStringList{u"[A]"_s, u"a=1"_s, u"[B]"_s, u"b=1"_s, u"[a]"_s, u"c=1"_s}
        << QStringList{u"[A]"_s, u"a=1"_s, u"c=1"_s, u""_s, u"[B]"_s, u"b=1"_s, u""_s};
}

// The second pass feeds the rendering back in. It must come out unchanged: the empty separator
// lines are dropped in parsing and added again in rendering, so they do not pile up with repeated
// saves.
void TstMemIni::parseAndRender()
{
    QFETCH(QStringList, input);
    QFETCH(QStringList, rendering);

    TMemIniFile store = StoreOf(input);
    QCOMPARE(store.GetStrings(), rendering);
    store.SetStrings(rendering);
    QCOMPARE(store.GetStrings(), rendering);
}

// Follows one store through a chain of edits, each step building on the one before, so the order
// of the calls matters.
void TstMemIni::writesKeepOrderAndSpelling()
{
    TMemIniFile store =
        StoreOf({u"[First]"_s, u"Alpha=1"_s, u"Beta=2"_s, u"Gamma=3"_s, u"[Second]"_s, u"x=y"_s});

    // Finds Beta in First despite the different case. Only the value changes: place and spelling
    // of the stored line remain, giving "Beta=20".
    store.WriteString(u"first"_s, u"BETA"_s, u"20"_s);
    // A missing section is created at the end, and an empty value still writes the key with its
    // equals sign.
    store.WriteString(u"Third"_s, u"New"_s, u""_s);
    store.WriteInteger(u"Second"_s, u"Num"_s, -12);
    store.WriteBool(u"Second"_s, u"Flag"_s, true);
    QCOMPARE(store.GetStrings(),
             (QStringList{u"[First]"_s, u"Alpha=1"_s, u"Beta=20"_s, u"Gamma=3"_s, u""_s, u"[Second]"_s,
                          u"x=y"_s, u"Num=-12"_s, u"Flag=1"_s, u""_s, u"[Third]"_s, u"New="_s, u""_s}));

    // Erasing and writing again moves a section to the end, which keeps
    // Integrity last when the digest is rewritten.
    store.EraseSection(u"FIRST"_s);
    store.WriteString(u"First"_s, u"Alpha"_s, u"9"_s);
    QCOMPARE(store.ReadSections(), (QStringList{u"Second"_s, u"Third"_s, u"First"_s}));
    QCOMPARE(store.ReadSection(u"First"_s), QStringList{u"Alpha"_s});

    // Removes the line x=y, while the section and its other two keys stay.
    store.DeleteKey(u"second"_s, u"X"_s);
    QVERIFY(!store.ValueExists(u"Second"_s, u"x"_s));
    QVERIFY(store.SectionExists(u"Second"_s));
    QCOMPARE(store.ReadSection(u"Second"_s), (QStringList{u"Num"_s, u"Flag"_s}));
    // Deleting from an unknown section must not create it as a side effect.
    store.DeleteKey(u"Missing"_s, u"x"_s);
    QVERIFY(!store.SectionExists(u"Missing"_s));
}

void TstMemIni::readStringAndKeys()
{
    // The value starts after the first equals sign, so "Eq=a=b" holds "a=b". The key Eq occurs
    // twice, and reading it takes the first line.
    const TMemIniFile store =
        StoreOf({u"[Dirs]"_s, u"WriteTo=/music/out"_s, u"Empty="_s, u"bare"_s, u"Eq=a=b"_s, u"Eq=second"_s});
    const QString def = u"DEF"_s;

    QCOMPARE(store.ReadString(u"dirs"_s, u"writeto"_s, def), u"/music/out"_s);
    QCOMPARE(store.ReadString(u"Dirs"_s, u"Empty"_s, def), QString());
    // A line without an equals sign counts as a key with an empty value, so the default is not
    // used.
    QCOMPARE(store.ReadString(u"Dirs"_s, u"bare"_s, def), QString());
    QCOMPARE(store.ReadString(u"Dirs"_s, u"Eq"_s, def), u"a=b"_s);
    // Keys are compared whole: "Write" must not match the line that starts with "WriteTo".
    QCOMPARE(store.ReadString(u"Dirs"_s, u"Write"_s, def), def);
    QCOMPARE(store.ReadString(u"Other"_s, u"WriteTo"_s, def), def);
    QVERIFY(store.ValueExists(u"Dirs"_s, u"BARE"_s));
    QVERIFY(!store.ValueExists(u"Dirs"_s, u"WriteTo=/music/out"_s));
    // Listing does not merge repeated keys, so Eq appears twice although only its first value can
    // be read by name.
    QCOMPARE(store.ReadSection(u"Dirs"_s),
             (QStringList{u"WriteTo"_s, u"Empty"_s, u"bare"_s, u"Eq"_s, u"Eq"_s}));
    QCOMPARE(store.ReadSection(u"Other"_s), QStringList());
}

// Rows that expect def hold text that is no plain decimal int. The default must come back for
// them, not a part of the number such as 12 for "12abc".
void TstMemIni::readInteger_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");
    const int def = -10;

    QTest::newRow("positive") << u"42"_s << 42;
    QTest::newRow("negative") << u"-1"_s << -1;
    QTest::newRow("plus sign") << u"+5"_s << 5;
    QTest::newRow("leading zeros") << u"007"_s << 7;
    QTest::newRow("blank around") << u" 8 "_s << 8;
    QTest::newRow("int max") << u"2147483647"_s << 2147483647;
    // Written as a subtraction because 2147483648 does not fit an int before the minus sign is
    // applied.
    QTest::newRow("int min") << u"-2147483648"_s << int(-2147483647 - 1);
    // One above the largest int falls back to the default instead of wrapping around to a negative
    // number.
    QTest::newRow("overflow") << u"2147483648"_s << def;
    QTest::newRow("empty") << u""_s << def;
    QTest::newRow("sign only") << u"-"_s << def;
    QTest::newRow("trailing junk") << u"12abc"_s << def;
    QTest::newRow("word") << u"abc"_s << def;
    QTest::newRow("decimal point") << u"1.5"_s << def;
    QTest::newRow("group separator") << u"1,000"_s << def;
    QTest::newRow("inner blank") << u"1 000"_s << def;
    QTest::newRow("exponent") << u"1e3"_s << def;
    QTest::newRow("hex 0x") << u"0x10"_s << def;
    QTest::newRow("hex dollar") << u"$10"_s << def;
    QTest::newRow("double sign") << u"--1"_s << def;
    QTest::newRow("non-ASCII digits") << u"\u0663"_s << def;
}

// The default -10 used here has to match def in the data function, or the rows that fall back
// would fail.
void TstMemIni::readInteger()
{
    QFETCH(QString, text);
    QFETCH(int, expected);

    TMemIniFile store{QString()};
    store.WriteString(u"S"_s, u"K"_s, text);
    QCOMPARE(store.ReadInteger(u"S"_s, u"K"_s, -10), expected);
    QCOMPARE(store.ReadInteger(u"S"_s, u"Missing"_s, -10), -10);
    // ReadBool treats a number other than 0 as true. In rows with unusable text its own default,
    // true, comes back; expected is -10 there, so the same comparison fits.
    QCOMPARE(store.ReadBool(u"S"_s, u"K"_s, true), expected != 0);
}

// The format is month/day/year with one or two digits for month and day and four for the year.
void TstMemIni::readDate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("expected"); // null: the default comes back

    QTest::newRow("two-digit month and day") << u"07/05/2022"_s << QDate(2022, 7, 5);
    QTest::newRow("one-digit month and day") << u"7/5/2022"_s << QDate(2022, 7, 5);
    QTest::newRow("end of year") << u"12/31/1999"_s << QDate(1999, 12, 31);
    QTest::newRow("leap day") << u"2/29/2024"_s << QDate(2024, 2, 29);
    // June has 30 days, so the text has the right form but names no real day.
    QTest::newRow("never-checked mark") << u"6/31/2022"_s << QDate();
    QTest::newRow("no leap day") << u"2/29/2023"_s << QDate();
    QTest::newRow("month 13") << u"13/1/2022"_s << QDate();
    QTest::newRow("day 0") << u"7/0/2022"_s << QDate();
    // 31 is taken as the month. The reader must not swap the fields to rescue the value.
    QTest::newRow("day first is not the format") << u"31/12/2022"_s << QDate();
    QTest::newRow("ISO form") << u"2022-07-05"_s << QDate();
    QTest::newRow("two-digit year") << u"7/5/22"_s << QDate();
    QTest::newRow("three-digit month") << u"007/5/2022"_s << QDate();
    QTest::newRow("trailing junk") << u"7/5/2022x"_s << QDate();
    // ReadDate wants the date alone and does not cut off a time that follows.
    QTest::newRow("with a time") << u"7/5/2022 10:00:00"_s << QDate();
    QTest::newRow("empty") << u""_s << QDate();
}

void TstMemIni::readDate()
{
    QFETCH(QString, text);
    QFETCH(QDate, expected);

    const QDate def(1990, 1, 2);
    TMemIniFile store{QString()};
    store.WriteString(u"S"_s, u"K"_s, text);
    // A null expectation stands for def, a date that no row uses, so a fallback cannot be mistaken
    // for a parsed value.
    QCOMPARE(store.ReadDate(u"S"_s, u"K"_s, def), expected.isNull() ? def : expected);
    QCOMPARE(store.ReadDate(u"S"_s, u"Missing"_s, def), def);
}

void TstMemIni::readTime_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QTime>("expected"); // null: the default comes back

    QTest::newRow("long time") << u"13:14:15"_s << QTime(13, 14, 15);
    QTest::newRow("one-digit hour") << u"1:02:03"_s << QTime(1, 2, 3);
    // QTime(0, 0) is a valid time and not null, so this row differs from those that expect the
    // default.
    QTest::newRow("midnight") << u"00:00:00"_s << QTime(0, 0);
    QTest::newRow("last second") << u"23:59:59"_s << QTime(23, 59, 59);
    // Seconds may be left out and then count as 0; fractions of a second are refused further down.
    QTest::newRow("no seconds") << u"9:30"_s << QTime(9, 30);
    QTest::newRow("hour 24") << u"24:00:00"_s << QTime();
    QTest::newRow("minute 60") << u"12:60:00"_s << QTime();
    QTest::newRow("milliseconds") << u"12:00:00.5"_s << QTime();
    QTest::newRow("twelve-hour clock") << u"1:02:03 PM"_s << QTime();
    QTest::newRow("hour only") << u"12"_s << QTime();
    QTest::newRow("word") << u"noon"_s << QTime();
}

void TstMemIni::readTime()
{
    QFETCH(QString, text);
    QFETCH(QTime, expected);

    const QTime def(11, 11, 11);
    TMemIniFile store{QString()};
    store.WriteString(u"S"_s, u"K"_s, text);
    QCOMPARE(store.ReadTime(u"S"_s, u"K"_s, def), expected.isNull() ? def : expected);
}

void TstMemIni::readDateTime_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected"); // null: the default comes back

    QTest::newRow("date and long time")
        << u"07/05/2022 13:14:15"_s << QDateTime(QDate(2022, 7, 5), QTime(13, 14, 15));
    QTest::newRow("one-digit fields")
        << u"7/5/2022 1:02:03"_s << QDateTime(QDate(2022, 7, 5), QTime(1, 2, 3));
    // Must stay readable, because WriteDateTime leaves out the time at midnight.
    QTest::newRow("date only is midnight") << u"07/05/2022"_s << QDateTime(QDate(2022, 7, 5), QTime(0, 0));
    // One bad part spoils the whole value: the valid time is not combined with some other date.
    QTest::newRow("invalid date") << u"6/31/2022 10:00:00"_s << QDateTime();
    QTest::newRow("invalid time") << u"07/05/2022 25:00:00"_s << QDateTime();
    QTest::newRow("time only") << u"13:14:15"_s << QDateTime();
    QTest::newRow("empty") << u""_s << QDateTime();
}

void TstMemIni::readDateTime()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);

    const QDateTime def(QDate(1990, 1, 2), QTime(3, 4, 5));
    TMemIniFile store{QString()};
    store.WriteString(u"S"_s, u"K"_s, text);
    QCOMPARE(store.ReadDateTime(u"S"_s, u"K"_s, def), expected.isNull() ? def : expected);
}

void TstMemIni::writeDateTime_data()
{
    QTest::addColumn<QDateTime>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("afternoon") << QDateTime(QDate(2022, 7, 5), QTime(13, 4, 5)) << u"07/05/2022 13:04:05"_s;
    // At exactly midnight only the date is written. One second later the time appears in full, as
    // the next row shows.
    QTest::newRow("exactly midnight") << QDateTime(QDate(2022, 7, 5), QTime(0, 0)) << u"07/05/2022"_s;
    QTest::newRow("one second past midnight")
        << QDateTime(QDate(2022, 7, 5), QTime(0, 0, 1)) << u"07/05/2022 00:00:01"_s;
}

// Writes one value in three forms, checks the stored text, then reads it back. The rows hold whole
// seconds because the text has no finer part.
void TstMemIni::writeDateTime()
{
    QFETCH(QDateTime, value);
    QFETCH(QString, text);

    TMemIniFile store{QString()};
    store.WriteDateTime(u"S"_s, u"DateTime"_s, value);
    store.WriteDate(u"S"_s, u"Date"_s, value.date());
    store.WriteTime(u"S"_s, u"Time"_s, value.time());
    QCOMPARE(store.ReadString(u"S"_s, u"DateTime"_s, QString()), text);
    // Month and day are padded to two digits, so the date fills the first ten characters:
    // "07/05/2022 13:04:05" gives "07/05/2022".
    QCOMPARE(store.ReadString(u"S"_s, u"Date"_s, QString()), text.left(10));
    // Unlike the combined form, a time on its own is written at midnight too, as "00:00:00".
    QCOMPARE(store.ReadString(u"S"_s, u"Time"_s, QString()), value.time().toString(u"HH:mm:ss"_s));
    QCOMPARE(store.ReadDateTime(u"S"_s, u"DateTime"_s, QDateTime()), value);
    QCOMPARE(store.ReadDate(u"S"_s, u"Date"_s, QDate()), value.date());
    QCOMPARE(store.ReadTime(u"S"_s, u"Time"_s, QTime()), value.time());
}

// Pins the file format byte by byte: UTF-8 with a byte-order mark, CR LF line ends, and an empty
// line after the last section as well.
void TstMemIni::fileBytesAreExact()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"sonoq.ini"_s);

    TMemIniFile store(path);
    store.WriteString(u"A"_s, u"k"_s, u"v"_s);
    store.WriteString(u"B"_s, u"Künstler"_s, u"Ærø ♪"_s);
    const QByteArray expected =
        "\xEF\xBB\xBF[A]\r\nk=v\r\n\r\n[B]\r\nK\xC3\xBCnstler=\xC3\x86r\xC3\xB8 \xE2\x99\xAA\r\n\r\n";
    QCOMPARE(store.ToFileBytes(), expected);
    // Rendering the lines without a store must give the same bytes as the store itself.
    QCOMPARE(TMemIniFile::RenderToBytes(store.GetStrings()), expected);
    // The mark is written even when there are no lines, unlike in an exported text.
    QCOMPARE(TMemIniFile::RenderToBytes({}), QByteArray("\xEF\xBB\xBF"));

    QVERIFY2(store.UpdateFile(), qPrintable(store.LastError()));
    QCOMPARE(ReadAll(path), expected);
    QCOMPARE(TMemIniFile(path).GetStrings(), store.GetStrings());

    // Changes the existing k=v in [A] through other spellings, then saves over a file that already
    // exists.
    store.WriteString(u"a"_s, u"K"_s, u"w"_s);
    QVERIFY(store.UpdateFile());
    QCOMPARE(ReadAll(path), store.ToFileBytes());
    // Hidden files are listed too, so a temporary file left behind by saving would be noticed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"sonoq.ini"_s});
}

void TstMemIni::loadFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("rendering");

    // Three files with different line ends, with and without the mark, must all load to this same
    // content.
    const QStringList ab{u"[A]"_s, u"k=v"_s, u""_s, u"[B]"_s, u"x=Ærø"_s, u""_s};
    QTest::newRow("BOM and CR LF") << QByteArray(
                                          "\xEF\xBB\xBF[A]\r\nk=v\r\n\r\n[B]\r\nx=\xC3\x86r\xC3\xB8\r\n\r\n")
                                   << ab;
    // The last line has no line end and must still be read.
    QTest::newRow("no BOM, LF") << QByteArray("[A]\nk=v\n[B]\nx=\xC3\x86r\xC3\xB8") << ab;
    QTest::newRow("BOM, CR only") << QByteArray("\xEF\xBB\xBF[A]\rk=v\r[B]\rx=\xC3\x86r\xC3\xB8\r") << ab;
    QTest::newRow("empty file") << QByteArray() << QStringList();
    // The mark must be removed before parsing, and an otherwise empty file has no sections.
    QTest::newRow("BOM only") << QByteArray("\xEF\xBB\xBF") << QStringList();
}

void TstMemIni::loadFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, rendering);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"sonoq.ini"_s);
    QVERIFY(WriteAll(path, bytes));

    const TMemIniFile store(path);
    QCOMPARE(store.FileName(), path);
    QCOMPARE(store.GetStrings(), rendering);
}

// Tells a missing file, which is a normal first start with an empty store, from one that exists
// but cannot be read. The latter throws, so that an existing file is not taken for an empty one.
void TstMemIni::unreadableFileThrows()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    // Even the folder "new" is missing here, and that is no error either.
    const QString missing = dir.filePath(u"new/sonoq.ini"_s);
    TMemIniFile fresh(missing);
    QCOMPARE(fresh.GetStrings(), QStringList());

    const QString folder = dir.filePath(u"sonoq.ini"_s);
    QVERIFY(QDir().mkpath(folder));
    try {
        TMemIniFile store(folder);
        QFAIL("a folder in place of the file must not load");
    } catch (const std::runtime_error &e) {
        // The message has to name the path, so that a user can tell which file is meant.
        QVERIFY2(QString::fromUtf8(e.what()).contains(folder), e.what());
    }

    // Root can read a file whatever its permissions say, so the check would fail for it.
    if (geteuid() != 0) {
        const QString locked = dir.filePath(u"locked.ini"_s);
        QVERIFY(WriteAll(locked, "[A]\r\nk=v\r\n"));
        QVERIFY(QFile::setPermissions(locked, QFileDevice::WriteOwner));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, TMemIniFile{locked});
    }
}

// An empty error means that the file loads. Links are judged by their target: one to a regular
// file is accepted, one to a device or a FIFO is not.
void TstMemIni::onlyARegularFileOfSaneSizeIsRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error");
    QTest::newRow("link to /dev/zero") << u"zero"_s << u"it is not a regular file"_s;
    QTest::newRow("FIFO without a writer") << u"fifo"_s << u"it is not a regular file"_s;
    QTest::newRow("link to a FIFO") << u"fifo link"_s << u"it is not a regular file"_s;
    QTest::newRow("larger than the limit") << u"large"_s << u"it is larger than 16 MB"_s;
    // The limit itself is still allowed; the "large" row is a single byte longer.
    QTest::newRow("at the limit") << u"limit"_s << QString();
    QTest::newRow("link to a regular file") << u"file link"_s << QString();
}

void TstMemIni::onlyARegularFileOfSaneSizeIsRead()
{
    QFETCH(QString, kind);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"sonoq.ini"_s);
    const QString other = dir.filePath(u"other"_s);
    const auto makeFifo = [](const QString &APath) {
        return ::mkfifo(QFile::encodeName(APath).constData(), 0600) == 0;
    };
    // Writes a small valid file and stretches it to ASize. The added zero bytes come after the
    // line end of k=v, so the value still reads as "v" at the limit.
    const auto sized = [](const QString &APath, qint64 ASize) {
        QFile file(APath);
        return file.open(QIODevice::WriteOnly) && file.write("[A]\r\nk=v\r\n") > 0 && file.resize(ASize);
    };
    if (kind == u"zero"_s)
        QVERIFY(QFile::link(u"/dev/zero"_s, path));
    else if (kind == u"fifo"_s)
        QVERIFY(makeFifo(path));
    else if (kind == u"fifo link"_s)
        QVERIFY(makeFifo(other) && QFile::link(other, path));
    else if (kind == u"large"_s)
        QVERIFY(sized(path, TMemIniFile::i_MaxFileSize + 1));
    else if (kind == u"limit"_s)
        QVERIFY(sized(path, TMemIniFile::i_MaxFileSize));
    else
        QVERIFY(WriteAll(other, "[A]\r\nk=v\r\n") && QFile::link(other, path));

    // Loading goes through LoadError first because /dev/zero never ends and opening a FIFO for
    // reading can wait for a writer. Only after it came back without an error is the file loaded
    // directly.
    const QString thrown = LoadError(path);
    if (error.isEmpty()) {
        QVERIFY2(thrown.isEmpty(), qPrintable(thrown));
        QCOMPARE(TMemIniFile(path).ReadString(u"a"_s, u"K"_s, QString()), u"v"_s);
    } else {
        // Size is reported as a failure to read, the wrong kind of file as a failure to open. For
        // a FIFO the text is: Cannot open file "<path>": it is not a regular file.
        QCOMPARE(thrown,
                 u"Cannot %1 file \"%2\": %3"_s.arg(kind == u"large"_s ? u"read"_s : u"open"_s, path, error));
    }
}

// Loading is linear in the number of sections; a quadratic one takes
// minutes here and runs into the test's time limit.
void TstMemIni::manySectionsLoadInLinearTime()
{
    constexpr int count = 300000;
    QByteArray bytes = "\xEF\xBB\xBF";
    // The blocks are built exactly as the store renders them, mark and empty lines included, so
    // the closing comparison can use the input bytes.
    for (int i = 0; i < count; ++i)
        bytes += "[Section" + QByteArray::number(i) + "]\r\nKey=" + QByteArray::number(i) + "\r\n\r\n";
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"sonoq.ini"_s);
    QVERIFY(WriteAll(path, bytes));

    TMemIniFile store(path);
    const QStringList sections = store.ReadSections();
    QCOMPARE(sections.size(), count);
    QCOMPARE(sections.first(), u"Section0"_s);
    QCOMPARE(sections.last(), u"Section%1"_s.arg(count - 1));
    // The last section is the worst case for a search from the front, and the upper-case name also
    // checks that the fast lookup ignores case.
    QCOMPARE(store.ReadInteger(u"SECTION%1"_s.arg(count - 1), u"key"_s, -1), count - 1);
    // Steps of 997 give 301 lookups spread over the whole range, enough to notice sections mapped
    // to wrong places.
    for (int i = 0; i < count; i += 997)
        QCOMPARE(store.ReadInteger(u"section%1"_s.arg(i), u"Key"_s, -1), i);
    QCOMPARE(store.ToFileBytes(), bytes);
}

// Lookup by name has to stay right while sections move, vanish and return. After each edit the
// test reads a section whose position has changed.
void TstMemIni::sectionIndexFollowsEdits()
{
    // Case is ignored for letters outside ASCII as well: [ærØ] continues [Ærø], so d=4 joins a=1
    // there.
    TMemIniFile store =
        StoreOf({u"[Ærø]"_s, u"a=1"_s, u"[Mid]"_s, u"b=2"_s, u"[Last]"_s, u"c=3"_s, u"[ærØ]"_s, u"d=4"_s});
    QCOMPARE(store.ReadSections(), (QStringList{u"Ærø"_s, u"Mid"_s, u"Last"_s}));
    QCOMPARE(store.ReadSection(u"ÆRØ"_s), (QStringList{u"a"_s, u"d"_s}));

    // Last moves from the third place to the second. A position remembered from before would now
    // miss it.
    store.EraseSection(u"mID"_s);
    QVERIFY(!store.SectionExists(u"Mid"_s));
    QCOMPARE(store.ReadString(u"last"_s, u"c"_s, QString()), u"3"_s);
    store.WriteString(u"ærø"_s, u"e"_s, u"5"_s);
    // Mid was erased, so this creates a new section at the end, under the spelling given now.
    store.WriteString(u"MID"_s, u"b"_s, u"6"_s);
    QCOMPARE(store.ReadSections(), (QStringList{u"Ærø"_s, u"Last"_s, u"MID"_s}));
    QCOMPARE(store.ReadString(u"Ærø"_s, u"E"_s, QString()), u"5"_s);

    // Removing the first section shifts all the others; both are read afterwards.
    store.EraseSection(u"ærø"_s);
    QCOMPARE(store.ReadString(u"last"_s, u"c"_s, QString()), u"3"_s);
    QCOMPARE(store.ReadString(u"mid"_s, u"b"_s, QString()), u"6"_s);
    // SetStrings replaces the content rather than adding to it, so the earlier names must no
    // longer be found.
    store.SetStrings({u"[Other]"_s});
    QVERIFY(!store.SectionExists(u"Last"_s));
    QVERIFY(store.SectionExists(u"OTHER"_s));
    store.Clear();
    QVERIFY(!store.SectionExists(u"Other"_s));
    // A cleared store can be used again: the name is created anew, not looked up in old entries.
    store.WriteString(u"Other"_s, u"k"_s, u"v"_s);
    QCOMPARE(store.GetStrings(), (QStringList{u"[Other]"_s, u"k=v"_s, QString()}));
}

// Saving a store without a file name does nothing and counts as success.
void TstMemIni::withoutFileNameNothingIsSaved()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString previous = QDir::currentPath();
    // The empty temporary folder becomes the current one, so a file written under a relative name
    // would show up in the listing.
    QVERIFY(QDir::setCurrent(dir.path()));

    TMemIniFile store{QString()};
    store.WriteString(u"A"_s, u"k"_s, u"v"_s);
    const bool saved = store.UpdateFile();
    const QStringList entries =
        QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // Restored before the checks, because a failing check leaves the function at once and the
    // folder is deleted with dir.
    QDir::setCurrent(previous);

    QVERIFY(saved);
    QCOMPARE(store.LastError(), QString());
    QCOMPARE(entries, QStringList());
}

void TstMemIni::failedSaveKeepsOldFile_data()
{
    QTest::addColumn<bool>("readOnlyFolder");

    QTest::newRow("read-only folder") << true;
    QTest::newRow("disk full during the write") << false;
}

// A save that fails must leave the old file byte for byte, report a reason and leave no other file
// behind. The store keeps its changes, so a later save can succeed.
void TstMemIni::failedSaveKeepsOldFile()
{
    QFETCH(bool, readOnlyFolder);
    // Root may write to a folder without write permission, so the save would not fail. The other
    // row works for root too.
    if (readOnlyFolder && geteuid() == 0)
        QSKIP("permissions do not stop root");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"sonoq.ini"_s);
    const QByteArray old = "\xEF\xBB\xBF[Old]\r\nk=1\r\n\r\n";
    QVERIFY(WriteAll(path, old));

    TMemIniFile store(path);
    // The keys make up more than 2000 bytes, far beyond the limit of 64 set below, so the write is
    // certain to hit it.
    for (int i = 0; i < 200; ++i)
        store.WriteInteger(u"Old"_s, u"Key%1"_s.arg(i), i);

    bool saved = true;
    if (readOnlyFolder) {
        // Without write permission on the folder no file can be created or renamed in it, although
        // sonoq.ini itself stays writable.
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        saved = store.UpdateFile();
        // Given back before any check can leave the function; otherwise the temporary folder could
        // not be removed, and the second save below would fail too.
        QFile::setPermissions(dir.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    } else {
        // Lives only in this block, so the limit is gone before the results are checked and the
        // save is repeated.
        const TFileSizeLimit limit(64);
        saved = store.UpdateFile();
    }

    QVERIFY(!saved);
    QVERIFY(!store.LastError().isEmpty());
    QCOMPARE(ReadAll(path), old);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"sonoq.ini"_s});

    // With the obstacle gone the same store saves all its content, and the old error text is
    // cleared.
    QVERIFY2(store.UpdateFile(), qPrintable(store.LastError()));
    QCOMPARE(store.LastError(), QString());
    QCOMPARE(ReadAll(path), store.ToFileBytes());
}

// Supplies a main without a GUI, so the tests run without a display. The .moc include below is
// needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TstMemIni)
#include "tst_memini.moc"
