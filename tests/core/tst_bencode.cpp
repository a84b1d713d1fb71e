// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "torrent/uBencode.h"
#include "torrent/uDecodeTorrentFile.h"
#include "torrent/uTorrentFile.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

namespace {

// Expected whenever the input ends before the top-level dictionary is closed, whether inside a
// number, a string or a nested value.
const QString c_Truncated = QStringLiteral("file is truncated (unexpected end of file).");

// Builds the text of the decoder's syntax errors. It says "invalid or corrupt", while LoadCorrupt
// says "corrupt"; the tests compare whole messages, so the two helpers can't be swapped.
QString Corrupt(const char *ADetail)
{
    return QStringLiteral("file is invalid or corrupt (%1).").arg(QLatin1String(ADetail));
}

// Builds the text of errors that Load finds in a torrent that did decode, such as a missing
// segment or one of the wrong type.
QString LoadCorrupt(const QString &ADetail)
{
    return QStringLiteral("file is corrupt (%1).").arg(ADetail);
}

// Twenty bytes are the size of one SHA-1 hash, so this stands for exactly one piece.
const QByteArray c_Pieces20 = QByteArray(20, 'p');

// A valid single-file info body; keys deliberately not sorted.
QByteArray SingleInfo(const QByteArray &AName = "test")
{
    // The length prefix comes from the byte count, so an empty name or one holding a NUL still
    // gives valid bencode. The enclosing "d" and "e" are left to Torrent, which lets a test append
    // more keys first.
    return "4:name" + QByteArray::number(AName.size()) + ':' + AName +
           "12:piece lengthi16384e6:pieces20:" + c_Pieces20 + "6:lengthi5e";
}

// Wraps an info body into a whole torrent. ATop holds complete key and value pairs placed before
// "info"; the first closing "e" ends the info dictionary, the second the outer one.
QByteArray Torrent(const QByteArray &AInfoBody, const QByteArray &ATop = {})
{
    return "d" + ATop + "4:infod" + AInfoBody + "ee";
}

// Encodes the items as a bencoded list: "a" and "b" become "l1:a1:be".
QByteArray PathList(const QList<QByteArray> &AItems)
{
    QByteArray out = "l";
    for (const QByteArray &item : AItems)
        WriteByteString(out, item);
    return out + 'e';
}

// AFilesList must be one complete bencoded value with its own start and end tokens, since nothing
// is added around it. That also lets a test pass a dictionary where a list belongs.
QByteArray MultiInfo(const QByteArray &AFilesList)
{
    return "4:name5:album12:piece lengthi16384e6:pieces20:" + c_Pieces20 + "5:files" + AFilesList;
}

} // namespace

// Tests decoding, loading and encoding of torrents. Most inputs are built by the helpers above and
// written to a temporary file, which is then given to DecodeTorrentFile for grammar and raw
// values, or to TTorrentFile::Load for checked fields and collected errors. The _data slots supply
// the rows for the slots of the same name.
class TestBencode : public QObject {
    Q_OBJECT

private:
    // QTemporaryDir deletes the folder with its files when the test object is destroyed.
    QTemporaryDir FDir;
    // Gives each file its own name, starting with t1.torrent. One test still has a file open when
    // it writes the next, so reusing a name would overwrite the file in use.
    int FSerial = 0;

    QString WriteFile(const QByteArray &ABytes)
    {
        const QString path = FDir.filePath(QStringLiteral("t%1.torrent").arg(++FSerial));
        QFile f(path);
        // QVERIFY can't be used here, because on failure it returns without a value and this
        // function must return a path. qFatal ends the run instead.
        if (!f.open(QIODevice::WriteOnly) || f.write(ABytes) != ABytes.size())
            qFatal("cannot write a temporary torrent");
        return path;
    }

    // Writes the bytes to a fresh file and loads them from its start. The file is closed again on
    // return, before the caller looks at ATorrent.
    bool LoadBytes(TTorrentFile &ATorrent, const QByteArray &ABytes)
    {
        QFile f(WriteFile(ABytes));
        if (!f.open(QIODevice::ReadOnly))
            qFatal("cannot open a temporary torrent");
        return ATorrent.Load(&f);
    }

private Q_SLOTS:
    void decoderGrammar_data();
    void decoderGrammar();
    void decoderValues();
    void decoderStopsAtTopLevelEnd();
    void decoderCancel();
    void byteStringViews();
    void hashMap();
    void loadErrors_data();
    void loadErrors();
    void loadSingleFile();
    void loadMultiFile();
    void loadAnnounceAndProperties();
    void infoHashOverStoredBytes();
    void loadFromOffsetAndReload();
    void encoder();
};

void TestBencode::decoderGrammar_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("error");
    // The general message, expected for numbers out of range and for nesting beyond the limit,
    // where the decoder gives no detail.
    const QString failure = c_DecodeFailureMessage;
    // An empty error text in a row means that the input must decode successfully.
    QTest::newRow("empty") << QByteArray() << QStringLiteral("file is empty.");
    QTest::newRow("list start") << QByteArray("le")
                                << QStringLiteral(
                                       "file is not a metafile or corrupt (missing or invalid start token).");
    QTest::newRow("string start")
        << QByteArray("10:libtorrent")
        << QStringLiteral("file is not a metafile or corrupt (missing or invalid start token).");
    // A key is a string and so must begin with the digits of its length; the letter "a" stands
    // where such a digit belongs.
    QTest::newRow("letter key") << QByteArray("da1:be") << Corrupt("invalid dictionary format");
    QTest::newRow("integer key") << QByteArray("di1e1:ae") << Corrupt("invalid dictionary format");
    QTest::newRow("invalid token") << QByteArray("d1:axe") << Corrupt("invalid token");
    // Zero has just one valid integer form, "i0e". A minus sign before it or a zero before another
    // digit is refused.
    QTest::newRow("i-0e") << QByteArray("d1:ai-0ee") << Corrupt("number with leading zero");
    QTest::newRow("i03e") << QByteArray("d1:ai03ee") << Corrupt("number with leading zero");
    QTest::newRow("i0e") << QByteArray("d1:ai0ee") << QString();
    QTest::newRow("ie") << QByteArray("d1:aiee") << Corrupt("missing number");
    QTest::newRow("i-e") << QByteArray("d1:ai-ee") << Corrupt("missing number");
    QTest::newRow("i1x2e") << QByteArray("d1:ai1x2ee") << Corrupt("invalid character in number");
    // After the single 0 the "x" is reported as a wrong character; the leading-zero error needs a
    // further digit.
    QTest::newRow("i0x") << QByteArray("d1:ai0xe") << Corrupt("invalid character in number");
    QTest::newRow("i--1e") << QByteArray("d1:ai--1ee") << Corrupt("invalid character in number");
    QTest::newRow("string length letter")
        << QByteArray("d1:a1x:ae") << Corrupt("invalid character in number");
    // String lengths are judged less strictly than integers: "0" and "07" pass, but a zero written
    // with several digits is refused, and the message quotes it as written.
    QTest::newRow("00:") << QByteArray("d1:a00:e")
                         << QStringLiteral("file is potentially corrupt (string length value \"00\").");
    QTest::newRow("000:") << QByteArray("d1:a000:e")
                          << QStringLiteral("file is potentially corrupt (string length value \"000\").");
    QTest::newRow("0:") << QByteArray("d1:a0:e") << QString();
    // The length reads as 7 and takes "abcdefg"; the last "e" then closes the dictionary.
    QTest::newRow("07:") << QByteArray("d1:a07:abcdefge") << QString();
    QTest::newRow("int64 max") << QByteArray("d1:ai9223372036854775807ee") << QString();
    // One above 9223372036854775807, the largest signed 64-bit value, which the row before
    // accepts.
    QTest::newRow("int64 overflow") << QByteArray("d1:ai9223372036854775808ee") << failure;
    // The lowest signed 64-bit value is refused on reading, although the encoder test below writes
    // it.
    QTest::newRow("int64 min") << QByteArray("d1:ai-9223372036854775808ee") << failure;
    // 2147483648 is 2 to the power of 31, one more than a signed 32-bit length can hold.
    QTest::newRow("length overflow") << QByteArray("d1:a2147483648:e") << failure;
    // The largest 32-bit length is accepted as a number. The load then fails because just three
    // bytes follow, so the error is the truncated file and not the range.
    QTest::newRow("huge length, short file") << QByteArray("d1:a2147483647:abc") << c_Truncated;
    // The two closing tokens end the integer and the inner dictionary, so the outer one is still
    // open when the data runs out.
    QTest::newRow("open dict after value") << QByteArray("d1:ad1:bi1ee") << c_Truncated;
    QTest::newRow("open list after value") << QByteArray("d1:ali1e") << c_Truncated;
    QTest::newRow("after key") << QByteArray("d1:a") << c_Truncated;
    QTest::newRow("inside key length") << QByteArray("d12") << c_Truncated;
    QTest::newRow("short string") << QByteArray("d1:a5:ab") << c_Truncated;
    QTest::newRow("inside integer") << QByteArray("d1:ai12") << c_Truncated;
    QTest::newRow("after i") << QByteArray("d1:ai") << c_Truncated;
    QTest::newRow("after i-") << QByteArray("d1:ai-") << c_Truncated;
    QTest::newRow("after i0") << QByteArray("d1:ai0") << c_Truncated;
    QTest::newRow("only d") << QByteArray("d") << c_Truncated;
    // The outer dictionary counts as a level too: 1 plus c_BencodeMaxDepth - 1 lists is exactly
    // the limit. The next row has one list more and fails.
    QTest::newRow("nesting at the limit")
        << "d1:a" + QByteArray(c_BencodeMaxDepth - 1, 'l') + QByteArray(c_BencodeMaxDepth - 1, 'e') + 'e'
        << QString();
    QTest::newRow("nesting too deep")
        << "d1:a" + QByteArray(c_BencodeMaxDepth, 'l') + QByteArray(c_BencodeMaxDepth, 'e') + 'e' << failure;
    // The general failure is expected here, not the truncation message, so the depth must be
    // checked while descending and not after the end of the data is reached.
    QTest::newRow("deep nesting, no end") << "d1:a" + QByteArray(100000, 'l') << failure;
}

void TestBencode::decoderGrammar()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, error);
    QFile f(WriteFile(input));
    QVERIFY(f.open(QIODevice::ReadOnly));
    TObjectHash dict;
    // Starts with old text to show that a successful decode clears the message instead of leaving
    // it alone.
    QString text = QStringLiteral("stale");
    QCOMPARE(DecodeTorrentFile(&f, nullptr, text, dict), error.isEmpty());
    QCOMPARE(text, error);

    // Load reports the decoder's message unchanged and alone.
    if (!error.isEmpty()) {
        TTorrentFile torrent;
        QVERIFY(!LoadBytes(torrent, input));
        QCOMPARE(torrent.Error(), QStringList{error});
    }
}

void TestBencode::decoderValues()
{
    // A key given twice keeps the second value; an empty key's value is dropped;
    // keys are the UnicodeString view; "info" gets its position and length.
    const QByteArray input = "d1:ai1e0:i5e3:x\ny1:z1:ai2e1:l"
                             "l0:i-7ee4:infod1:xi1eee";
    QFile f(WriteFile(input));
    QVERIFY(f.open(QIODevice::ReadOnly));
    TObjectHash dict;
    QString error;
    QVERIFY(DecodeTorrentFile(&f, nullptr, error, dict));
    // The six entries are "a", "x\r\ny", "l", "info" and the two added by the decoder,
    // "_info_start" and "_info_length". A kept empty key would make it seven.
    QCOMPARE(dict.Count(), 6);
    // "a" came first with 1 and later with 2.
    QCOMPARE(AsInteger(dict.Get(QStringLiteral("a")))->Value, 2);
    // The line feed in the stored key has become CR LF, so a lookup must use that form.
    QVERIFY(dict.Exists(QStringLiteral("x\r\ny")));
    const TObjectList *list = AsList(dict.Get(QStringLiteral("l")));
    QVERIFY(list);
    QCOMPARE(list->Count(), 2);
    QCOMPARE(AsByteString(list->Item(0))->Len(), 0);
    QCOMPARE(AsInteger(list->Item(1))->Value, -7);
    // Finds the "d" that opens the info dictionary, so the position points at the value and not at
    // its key.
    const qint64 infoStart = input.indexOf("d1:x");
    QCOMPARE(AsInteger(dict.Get(QStringLiteral("_info_start")))->Value, infoStart);
    // "d1:xi1ee" is 8 bytes long, with its opening "d" and closing "e" included.
    QCOMPARE(AsInteger(dict.Get(QStringLiteral("_info_length")))->Value, 8);
    QVERIFY(AsHash(dict.Get(QStringLiteral("info"))));
}

void TestBencode::decoderStopsAtTopLevelEnd()
{
    // Trailing bytes are never read, and the stream stands right after the
    // dictionary, also across the reader's buffer boundary.
    for (const int pad : {0, 70000}) {
        // The string is pad + 3 bytes long because "abc" follows the padding, and the last "e"
        // closes the dictionary. Without padding the head is 17 bytes long, so the stream must
        // then stand at 17.
        const QByteArray head =
            "d8:announce" + QByteArray::number(pad + 3) + ':' + QByteArray(pad, 'u') + "abce";
        QFile f(WriteFile(head + "trailing garbage"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        TObjectHash dict;
        QString error;
        QVERIFY(DecodeTorrentFile(&f, nullptr, error, dict));
        // The decoder may read ahead into its buffer, but has to set the device back to the first
        // byte it did not use.
        QCOMPARE(f.pos(), head.size());
        QCOMPARE(AsByteString(dict.Get(QStringLiteral("announce")))->Len(), pad + 3);
    }
}

void TestBencode::decoderCancel()
{
    QFile f(WriteFile(Torrent(SingleInfo())));
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The flag is set before loading starts and the torrent is valid, so the cancellation alone
    // can make Load fail.
    const std::atomic<bool> terminated{true};
    TTorrentFile torrent;
    QVERIFY(!torrent.Load(&f, &terminated));
    QCOMPARE(torrent.Error(), QStringList{QStringLiteral("terminated (decoding file cancelled by user).")});
}

void TestBencode::byteStringViews()
{
    // The explicit size of 10 counts bytes, with two for the last letter in UTF-8.
    const TByteString s(QByteArray("a\rb\nc\r\nd\xc3\xa9", 10));
    QCOMPARE(s.Len(), 10);
    // A lone CR, a lone LF and a CR LF pair each become one CR LF; the existing pair must not be
    // doubled.
    QCOMPARE(s.UnicodeString(), QStringLiteral("a\r\nb\r\nc\r\nd\u00e9"));
    // The size has to be given because the data ends in a NUL byte, which would otherwise be taken
    // for the end of the string. Each byte gives two upper-case digits.
    QCOMPARE(TByteString(QByteArray("\x01\xab\x00", 3)).HexString(), QStringLiteral("01AB00"));
    QCOMPARE(TByteString().HexString(), QString());
}

void TestBencode::hashMap()
{
    TObjectHash map;
    // An empty key is refused, which fits the decoder dropping the value of an empty key.
    QVERIFY(!map.Set(QString(), std::make_unique<TInteger>(1)));
    QVERIFY(map.Set(QStringLiteral("Key"), std::make_unique<TInteger>(1)));
    QVERIFY(map.Set(QStringLiteral("key"), std::make_unique<TInteger>(2)));
    // Replacing a value succeeds just like adding one, and the count stays the same.
    QVERIFY(map.Set(QStringLiteral("key"), std::make_unique<TInteger>(3)));
    QVERIFY(!map.Exists(QStringLiteral("KEY")));
    QStringList seen;
    // Restart places the cursor before the first entry, so Next must be called once before the
    // current key or value is read.
    map.Restart();
    while (map.Next())
        seen.append(map.CurrentKey() + QString::number(AsInteger(map.CurrentValue())->Value));
    // A hash map promises no order of its entries, so the result is sorted before comparing. Upper
    // case sorts first, hence "Key1" before "key3".
    seen.sort();
    QCOMPARE(seen, (QStringList{QStringLiteral("Key1"), QStringLiteral("key3")}));
    map.Remove(QStringLiteral("Key"));
    QCOMPARE(map.Count(), 1);

    // A large map behaves the same.
    for (int i = 0; i < 100; ++i)
        map.Set(QString::number(i), std::make_unique<TInteger>(i));
    map.Set(QStringLiteral("50"), std::make_unique<TInteger>(-1));
    map.Remove(QStringLiteral("7"));
    // One entry was left from above and 100 were added; replacing "50" adds none and removing "7"
    // takes one away: 1 + 100 - 1 = 100.
    QCOMPARE(map.Count(), 100);
    QCOMPARE(AsInteger(map.Get(QStringLiteral("50")))->Value, -1);
    QCOMPARE(AsInteger(map.Get(QStringLiteral("99")))->Value, 99);
    QVERIFY(!map.Exists(QStringLiteral("7")));
    int visited = 0;
    map.Restart();
    while (map.Next())
        ++visited;
    QCOMPARE(visited, 100);

    map.Clear();
    map.Restart();
    // On an empty map the first Next already returns false, so the usual loop does not run at all.
    QVERIFY(!map.Next());
}

void TestBencode::loadErrors_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("errors");
    const QString failure = c_DecodeFailureMessage;
    // Shortens the rows below. The texts are plain ASCII, so reading them as Latin-1 changes
    // nothing.
    auto e = [](const char *ADetail) { return LoadCorrupt(QLatin1String(ADetail)); };

    // The question marks after the closing "e" cause no error of their own; the missing segment is
    // the one thing reported.
    QTest::newRow("trailing bytes, no info")
        << QByteArray("d8:announce3:abce???") << QStringList{e("'info' segment is missing")};
    QTest::newRow("info not a dictionary")
        << QByteArray("d4:info3:abce") << QStringList{e("'info' segment is not a dictionary")};
    // The info dictionary is not examined after an announce error.
    QTest::newRow("announce errors only")
        << Torrent("", "8:announcei1e13:announce-listli1el3:abci2eee")
        << QStringList{e("'announce' segment is not a string"),
                       e("tiers in 'announce-list' segment are not lists"),
                       e("an entry in the tiers of the 'announce-list' segment is not a string")};
    QTest::newRow("announce-list not a list") << Torrent(SingleInfo(), "13:announce-list3:abc")
                                              << QStringList{e("'announce-list' segment is not a list")};
    // The info dictionary is empty here as well, yet its missing segments are not listed: errors
    // in these properties also end the load before info is examined. The expected order is the
    // order of checking.
    QTest::newRow("property errors")
        << Torrent("", "13:creation datele10:created byi1e10:user-agentle7:commenti1e")
        << QStringList{e("'creation date' segment is not an integer"),
                       e("'created by' segment is not a string"), e("'user-agent' segment is not a string"),
                       e("'comment' segment is not a string")};
    // Missing segments are collected, not reported one per load. For the length it is enough to
    // have either "length" or "files", so one message covers both.
    QTest::newRow("empty info") << Torrent("")
                                << QStringList{e("'info.name' segment is missing"),
                                               e("'info.piece length' segment is missing"),
                                               e("'info.pieces' segment is missing"),
                                               e("'info.length' and 'info.files' segments are both missing")};
    // The type counts, not the content: "5:16384" is a string of digits and so not an integer.
    QTest::newRow("info of wrong types")
        << Torrent("4:namei1e12:piece length5:163846:piecesi-23e6:length1:x6:md5sumi1e4:ed2ki1e4:sha1i1e")
        << QStringList{
               e("'info.name' segment is not a string"),   e("'info.piece length' segment is not an integer"),
               e("'info.pieces' segment is not a string"), e("'info.length' segment is not an integer"),
               e("'info.md5sum' segment is not a string"), e("'info.ed2k' segment is not a string"),
               e("'info.sha1' segment is not a string")};
    QTest::newRow("files not a list")
        << Torrent(MultiInfo("d1:ai1ee")) << QStringList{e("'files' segment is not a list")};
    // The four entries are, in order, without a length, with wrong types throughout, with a number
    // as the first path item, and without a path. An error in one entry does not stop the check of
    // the next.
    QTest::newRow("file entry errors")
        << Torrent(MultiInfo("ld4:pathl1:aee"
                             "d6:length1:x4:path1:a6:md5sumi1e4:ed2ki1e4:sha1i1ee"
                             "d6:lengthi1e4:pathli1e1:bee"
                             "d6:lengthi1eee"))
        << QStringList{e("'files[0]' is missing a 'length' segment"),
                       e("'files[1].length' is not an integer"),
                       e("'files[1].path' is not a list"),
                       e("'files[1].md5sum' is not a string"),
                       e("'files[1].ed2k' is not a string"),
                       e("'files[1].sha1' is not a string"),
                       e("'files[2].path[0]' is not a string"),
                       e("'files[3]' is missing a 'path' segment")};
    // Collected errors come first, then the failure caught as a whole.
    QTest::newRow("file entry not a dictionary")
        << Torrent(MultiInfo("ld4:pathl1:aeeli1eee"))
        << QStringList{e("'files[0]' is missing a 'length' segment"), failure};
    // An empty list has no last item to serve as the file name, and the load fails with the
    // general message.
    QTest::newRow("empty path list") << Torrent(MultiInfo("ld6:lengthi1e4:pathleee")) << QStringList{failure};
    // Each length is valid alone, but their sum, 9223372036854775807 + 1, does not fit in a signed
    // 64-bit total.
    QTest::newRow("lengths overflow")
        << Torrent(MultiInfo("ld6:lengthi9223372036854775807e4:path" + PathList({"a"}) +
                             "ed6:lengthi1e4:path" + PathList({"b"}) + "ee"))
        << QStringList{failure};

    // Hostile input: refused by our own rules.
    QTest::newRow("piece length zero") << Torrent(SingleInfo() + "12:piece lengthi0e")
                                       << QStringList{e("'info.piece length' segment is not positive")};
    // SingleInfo already has a piece length. The key appended here replaces it, since the decoder
    // keeps the later of two equal keys.
    QTest::newRow("piece length negative") << Torrent(SingleInfo() + "12:piece lengthi-16384e")
                                           << QStringList{e("'info.piece length' segment is not positive")};
    QTest::newRow("negative single length")
        << Torrent(SingleInfo() + "6:lengthi-425e") << QStringList{e("'info.length' segment is negative")};
    QTest::newRow("negative file length")
        << Torrent(MultiInfo("ld6:lengthi-45e4:path" + PathList({"a"}) + "ee"))
        << QStringList{e("'files[0].length' is negative")};
    // Each of the nine names is tried as the torrent's name, as a folder and as a file name, which
    // makes 27 rows. The NUL entry needs its explicit size of 3, or it would shrink to the
    // harmless name "a".
    const struct {
        const char *Tag;
        QByteArray Name;
    } badNames[] = {{"dot dot", ".."},         {"dot", "."},     {"blank", "  "},
                    {"dots and blank", ". ."}, {"slash", "a/b"}, {"absolute", "/etc"},
                    {"backslash", "a\\b"},     {"drive", "C:x"}, {"nul", QByteArray("a\0b", 3)}};
    for (const auto &bad : badNames) {
        QTest::newRow(qPrintable(QStringLiteral("info.name %1").arg(QLatin1String(bad.Tag))))
            << Torrent(SingleInfo(bad.Name))
            << QStringList{e("'info.name' segment is not a safe file or folder name")};
        // The bad name stands between two good ones, so the message must give its index, 1.
        QTest::newRow(qPrintable(QStringLiteral("folder %1").arg(QLatin1String(bad.Tag))))
            << Torrent(MultiInfo("ld6:lengthi1e4:path" + PathList({"ok", bad.Name, "f"}) + "ee"))
            << QStringList{e("'files[0].path[1]' is not a safe file or folder name")};
        // The last path item is the file name. Here it is also the single item, hence index 0.
        QTest::newRow(qPrintable(QStringLiteral("file %1").arg(QLatin1String(bad.Tag))))
            << Torrent(MultiInfo("ld6:lengthi1e4:path" + PathList({bad.Name}) + "ee"))
            << QStringList{e("'files[0].path[0]' is not a safe file or folder name")};
    }
    QTest::newRow("empty info.name") << Torrent(SingleInfo(""))
                                     << QStringList{
                                            e("'info.name' segment is not a safe file or folder name")};
    // An empty last item is refused because it would leave the file without a name. An empty item
    // further forward is skipped, as loadMultiFile shows.
    QTest::newRow("empty file name") << Torrent(MultiInfo("ld6:lengthi1e4:path" + PathList({"a", ""}) + "ee"))
                                     << QStringList{
                                            e("'files[0].path[1]' is not a safe file or folder name")};
    // The last item is checked as a file name, so a number there gives the name error. At an
    // earlier place, as in 'files[2].path[0]' above, it is reported as not being a string.
    QTest::newRow("file name not a string")
        << Torrent(MultiInfo("ld6:lengthi1e4:pathl1:ai1eeee"))
        << QStringList{e("'files[0].path[1]' is not a safe file or folder name")};
}

void TestBencode::loadErrors()
{
    QFETCH(QByteArray, input);
    QFETCH(QStringList, errors);
    TTorrentFile torrent;
    QVERIFY(!LoadBytes(torrent, input));
    QCOMPARE(torrent.Error(), errors);
    // A failed load must leave the hash empty, so that a caller can't take it for the hash of a
    // valid torrent.
    QCOMPARE(torrent.Hash(), QString());
}

void TestBencode::loadSingleFile()
{
    // 41 bytes of "pieces": two pieces, the last byte ignored.
    QByteArray pieces;
    // The bytes run from 0 to 40 and are all different, so a hash cut at the wrong place would be
    // noticed.
    for (int i = 0; i < 41; ++i)
        pieces += char(i);
    const QByteArray input = Torrent("4:name8:a b.flac12:piece lengthi16384e6:pieces41:" + pieces +
                                     "6:lengthi20000e6:md5sum2:m54:ed2k2:m44:sha12:s1");
    TTorrentFile torrent;
    QVERIFY2(LoadBytes(torrent, input), qPrintable(torrent.Error().join(u'|')));
    QVERIFY(!torrent.Multifile());
    QCOMPARE(torrent.Name(), QStringLiteral("a b.flac"));
    QCOMPARE(torrent.PieceLength(), 16384);
    QCOMPARE(torrent.Len(), 20000);
    QCOMPARE(torrent.Count(), 1);
    // 41 / 20 leaves two whole hashes, which also fits the data: 20000 bytes in pieces of 16384
    // need two pieces.
    QCOMPARE(torrent.Pieces().size(), 2u);
    // The second hash is made of bytes 20 to 39.
    QCOMPARE(torrent.Pieces()[1].Hash, pieces.mid(20, 20));
    // Pieces start out as invalid after loading; nothing has been compared with real data yet.
    QCOMPARE(torrent.Pieces()[1].Status, tpsInvalid);
    QCOMPARE(torrent.Files().size(), 1u);
    const TTorrentSubFile &file = torrent.Files()[0];
    QCOMPARE(file.Name(), QStringLiteral("a b.flac"));
    QCOMPARE(file.Path(), QString());
    QCOMPARE(file.Len, 20000);
    QCOMPARE(file.Offset, 0);
    // A SHA-1 hash has 20 bytes and so 40 hexadecimal digits.
    QCOMPARE(torrent.Hash().size(), 40);
}

void TestBencode::loadMultiFile()
{
    // Three files of 10, 0 and 7 bytes: one with an empty folder name in its path, an empty one in
    // nested folders, and one at the top level.
    const QByteArray files = "ld6:lengthi10e4:path" + PathList({"a", "", "b.flac"}) + "e" +
                             "d6:lengthi0e4:path" + PathList({"CD1", "Extras", "c.log"}) + "6:md5sum1:xe" +
                             "d6:lengthi7e4:path" + PathList({"top.cue"}) + "ee";
    TTorrentFile torrent;
    QVERIFY2(LoadBytes(torrent, Torrent(MultiInfo(files))), qPrintable(torrent.Error().join(u'|')));
    const QString d = torrent.PathDelim();
    QCOMPARE(d, QStringLiteral("/"));
    QVERIFY(torrent.Multifile());
    QCOMPARE(torrent.Name(), QStringLiteral("album"));
    QCOMPARE(torrent.Count(), 3);
    QCOMPARE(torrent.Len(), 17);
    const auto &f = torrent.Files();
    // The empty item adds neither a name nor a second delimiter. A path that is not empty ends
    // with the delimiter, so the name can be appended directly.
    QCOMPARE(f[0].Path(), QStringLiteral("a") + d);
    QCOMPARE(f[0].Name(), QStringLiteral("b.flac"));
    QCOMPARE(f[1].Path(), QStringLiteral("CD1") + d + QStringLiteral("Extras") + d);
    QCOMPARE(f[2].Path(), QString());
    QCOMPARE(f[0].Offset, 0);
    QCOMPARE(f[1].Offset, 10);
    // An offset is the sum of the lengths before it: 0, then 10, then 10 + 0. The empty file
    // therefore shares its offset with the next one.
    QCOMPARE(f[2].Offset, 10);
}

void TestBencode::loadAnnounceAndProperties()
{
    const QByteArray top = "8:announce5:http1"
                           "13:announce-listll5:http2elel5:http3ee"
                           "13:creation date10:2024-01-01"
                           "10:created by3:one10:user-agent3:two"
                           "7:comment5:a\r\nb\n";
    TTorrentFile torrent;
    QVERIFY2(LoadBytes(torrent, Torrent(SingleInfo(), top)), qPrintable(torrent.Error().join(u'|')));
    QCOMPARE(torrent.Announce(), QStringLiteral("http1"));
    QCOMPARE(torrent.AnnounceList(),
             (QList<QStringList>{{QStringLiteral("http2")}, {QStringLiteral("http3")}}));
    // The date was stored as text. The number stays 0 and the text is kept separately, so a caller
    // has to look at both.
    QCOMPARE(torrent.CreationDate(), 0);
    QCOMPARE(torrent.CreationDateAsString(), QStringLiteral("2024-01-01"));
    // When both are present, "user-agent" wins over "created by". The second load below has no
    // "user-agent" and gives "one".
    QCOMPARE(torrent.CreatedBy(), QStringLiteral("two"));
    QCOMPARE(torrent.Comment(), QStringLiteral("a\r\nb\r\n"));

    // Loads into the same object again, so the empty announce values below also show that the
    // first torrent's data is gone.
    QVERIFY(LoadBytes(torrent, Torrent(SingleInfo(), "13:creation datei1234567e10:created by3:one")));
    QCOMPARE(torrent.CreationDate(), 1234567);
    QCOMPARE(torrent.CreationDateAsString(), QString());
    QCOMPARE(torrent.CreatedBy(), QStringLiteral("one"));
    QCOMPARE(torrent.Announce(), QString());
    QVERIFY(torrent.AnnounceList().isEmpty());
}

void TestBencode::infoHashOverStoredBytes()
{
    // Unsorted keys and an unsorted nested dictionary: a re-encoding would differ.
    const QByteArray info = "d" + SingleInfo() + "1:zd1:bi1e1:ai2ee1:a0:e";
    const QByteArray input = "d7:comment3:abc4:info" + info + "e";
    TTorrentFile torrent;
    QVERIFY2(LoadBytes(torrent, input), qPrintable(torrent.Error().join(u'|')));
    // The expected value is worked out from the raw input, independently of the loader, and in
    // upper case as Hash returns it.
    const QString expected =
        QString::fromLatin1(QCryptographicHash::hash(info, QCryptographicHash::Sha1).toHex().toUpper());
    QCOMPARE(torrent.Hash(), expected);
}

void TestBencode::loadFromOffsetAndReload()
{
    // A stream that does not start at position 0 of the device; the stream is
    // left where decoding ended, and a second Load leaves nothing stale.
    const QByteArray torrentBytes = Torrent(SingleInfo(), "8:announce1:x");
    // The four bytes of "JUNK" shift the torrent within the device, and "TAIL" shows where reading
    // has to stop.
    QFile f(WriteFile("JUNK" + torrentBytes + "TAIL"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.seek(4));
    TTorrentFile torrent;
    QVERIFY(torrent.Load(&f));
    QCOMPARE(f.pos(), 4 + torrentBytes.size());
    // The hash comes out right only if the position of the info dictionary takes the four skipped
    // bytes into account; otherwise the wrong bytes would be hashed.
    QCOMPARE(
        torrent.Hash(),
        QString::fromLatin1(
            QCryptographicHash::hash("d" + SingleInfo() + "e", QCryptographicHash::Sha1).toHex().toUpper()));
    // This load fails because "info" is missing, but the comment is still read. The checks below
    // show that a failed load replaces the old contents too.
    QVERIFY(!LoadBytes(torrent, "d7:comment1:ye"));
    QCOMPARE(torrent.Announce(), QString());
    QCOMPARE(torrent.Comment(), QStringLiteral("y"));
    QVERIFY(torrent.Files().empty());
    QVERIFY(torrent.Pieces().empty());
    QVERIFY(!torrent.Tree().Exists(QStringLiteral("announce")));
}

void TestBencode::encoder()
{
    // WriteToStream writes its text as it is, which suits the start and end tokens, while
    // WriteByteString puts a length in front.
    QByteArray out;
    WriteToStream(out, QStringLiteral("d"));
    WriteByteString(out, QStringLiteral("announce"));
    // The length counts UTF-8 bytes, not characters, so this single letter is written with the
    // prefix "2:".
    WriteByteString(out, QStringLiteral("\u00e9"));
    WriteInteger(out, -42);
    WriteInteger(out, 0);
    // The lowest value has no positive counterpart in 64 bits, so writing a minus and then the
    // negated number would overflow.
    WriteInteger(out, std::numeric_limits<std::int64_t>::min());
    WriteByteString(out, QByteArray());
    WriteToStream(out, QStringLiteral("e"));
    QCOMPARE(out, QByteArray("d8:announce2:\xc3\xa9i-42ei0ei-9223372036854775808e0:e"));

    // The same functions also write to a device. There they return whether writing succeeded,
    // which the byte array calls above have no need to check.
    QBuffer buffer;
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QVERIFY(WriteToStream(&buffer, QStringLiteral("l")));
    QVERIFY(WriteByteString(&buffer, QStringLiteral("announce")));
    QVERIFY(WriteInteger(&buffer, 7));
    QVERIFY(WriteToStream(&buffer, QStringLiteral("e")));
    QCOMPARE(buffer.data(), QByteArray("l8:announcei7ee"));

    QBuffer closed;
    // Must come before the write: it tells Qt Test to expect this warning, and the test fails if
    // the warning does not appear.
    QTest::ignoreMessage(QtWarningMsg, "QIODevice::write (QBuffer): device not open");
    QVERIFY(!WriteInteger(&closed, 1));
}

// Creates the main function with an application object that needs no display. The .moc file is
// included below because the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestBencode)
#include "tst_bencode.moc"
