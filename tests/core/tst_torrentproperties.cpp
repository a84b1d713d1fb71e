// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "torrent/uTorrentFile.h"
#include "torrent/uTorrentProperties.h"

#include <QBuffer>
#include <QTest>

#include <ctime>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Encodes a bencode string as its byte count, a colon and the raw bytes, so S("v") gives 1:v. The
// count is in bytes, not characters, which lets zero bytes and UTF-8 text pass unchanged.
QByteArray S(const QByteArray &ABytes)
{
    return QByteArray::number(ABytes.size()) + ':' + ABytes;
}

// Encodes a bencode integer between "i" and "e"; I(-7) gives i-7e.
QByteArray I(qint64 AValue)
{
    return 'i' + QByteArray::number(AValue) + 'e';
}

// Joins the items without a separator, so each must already be encoded by S, I, L or D. An empty
// list gives "le".
QByteArray L(const QList<QByteArray> &AItems)
{
    return 'l' + AItems.join() + 'e';
}

// Keys in the given order (the reader does not need them sorted).
QByteArray D(const QList<std::pair<QByteArray, QByteArray>> &AItems)
{
    // Keys are passed raw and encoded here, while values must arrive encoded: D({{"k", S("v")}})
    // gives d1:k1:ve.
    QByteArray out = "d";
    for (const auto &[key, value] : AItems)
        out += S(key) + value;
    return out + 'e';
}

// Two pieces: digest bytes 0x00, 0x01, ... 0x27.
QByteArray TwoPieces()
{
    QByteArray pieces;
    // A v1 torrent stores one 20-byte SHA-1 digest per piece, so 40 bytes make two. Distinct byte
    // values let a test see exactly where the hex output is cut.
    for (int i = 0; i < 40; ++i)
        pieces += static_cast<char>(i);
    return pieces;
}

// Feeds the bytes to the loader through a buffer that lives only for this call. On failure the
// loader's own error text goes to the test log, because the QVERIFY around the call would show
// just "false".
bool Load(const QByteArray &ABytes, TTorrentFile &ATorrent)
{
    QBuffer buffer;
    buffer.setData(ABytes);
    buffer.open(QIODevice::ReadOnly);
    const bool loaded = ATorrent.Load(&buffer);
    if (!loaded)
        qWarning() << ATorrent.Error();
    return loaded;
}

// Builds the info dictionary of a one-file torrent. The defaults fit the two digests: 1536 bytes
// in pieces of 1024 need two pieces. Other arguments change the sizes but not the digests, so the
// lengths and "pieces" may then disagree.
QByteArray SingleInfo(qint64 ALength = 1536, qint64 APieceLength = 1024)
{
    return D({{"name", S("one.flac")},
              {"piece length", I(APieceLength)},
              {"pieces", S(TwoPieces())},
              {"length", I(ALength)}});
}

// Counts the node itself and all its descendants, so a root that was never filled gives 1.
int CountNodes(const TTorrentDetailsNode &ANode)
{
    int count = 1;
    for (const TTorrentDetailsNode &child : ANode.Children)
        count += CountNodes(child);
    return count;
}

} // namespace

// Builds torrents in memory with the bencode helpers, loads them through Load and checks the two
// results made from them: the details tree with its text form, and the summary fields. Slots
// ending in _data supply the rows for the slot of the same name, which Qt Test runs once per row.
class TstTorrentProperties : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this once before the other slots, so the time zone is fixed before a creation
    // date is turned into text.
    void initTestCase()
    {
        qputenv("TZ", "UTC");
        // Makes the C library read TZ again; a zone it had already cached would otherwise stay in
        // use.
        tzset();
    }

    // Every rule of the details tree at once: byte-wise key order (capitals
    // first, a prefix before its extensions, UTF-8 order and not UTF-16
    // order beyond the basic plane), hidden "_" keys and their absence from
    // the counts, unnamed list items, "pieces" cut after 64 digits and the
    // comment cut to its first line.
    void detailsTree()
    {
        // Ten keys in deliberately unsorted order. "_private" is hidden, which leaves the nine
        // that the root line must show.
        const QByteArray bytes =
            D({{"xy", I(3)},
               {"x", S("")},
               {"x-y", L({I(-7), L({}), D({{"k", S("v")}})})},
               {"info", SingleInfo()},
               {"comment", S("first\nsecond\r\nthird")},
               {"announce-list", L({L({S("http://a/1"), S("http://a/2")}), L({S("udp://b/3")})})},
               {"Zeta", D({})},
               {"_private", I(1)},
               {"\xef\xbc\xa1", I(1)},       // U+FF21
               {"\xf0\x9d\x84\x9e", I(2)}}); // U+1D11E
        TTorrentFile torrent;
        QVERIFY(Load(bytes, torrent));
        // This key is not in the input, so the loader added it. It must be missing from the tree
        // and from the root's count just like "_private".
        QVERIFY(torrent.Tree().Exists(u"_info_start"_s));

        TTorrentDetailsNode root;
        QVERIFY(GetTorrentPropertiesDetails(torrent.Tree(), root));
        // The numbers in round brackets are byte lengths before any cut: the comment has 5+1+6+2+5
        // = 19. The 40 digest bytes would give 80 hex digits, so the cut after 64 ends at byte 1F.
        // "x-y" comes before "xy" because "-" is smaller than "y". UTF-16 order would put the
        // surrogate D834 of the last key before FF21.
        const QString expected = QStringLiteral(
            "{root} {9}\n"
            "  Zeta {0}\n"
            "  announce-list [2]\n"
            "     [2]\n"
            "       (10) = \"http://a/1\"\n"
            "       (10) = \"http://a/2\"\n"
            "     [1]\n"
            "       (9) = \"udp://b/3\"\n"
            "  comment (19) = \"first\" ... [total 3 lines]\n"
            "  info {4}\n"
            "    length = 1536\n"
            "    name (8) = \"one.flac\"\n"
            "    piece length = 1024\n"
            "    pieces (40) = \"0x000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F...\"\n"
            "  x (0) = \"\"\n"
            "  x-y [3]\n"
            "     = -7\n"
            "     [0]\n"
            "     {1}\n"
            "      k (1) = \"v\"\n"
            "  xy = 3\n"
            "  \uFF21 = 1\n"
            "  \U0001D11E = 2\n");
        QCOMPARE(TorrentPropertiesDetailsText(root), expected);

        // Keys of dictionaries start expanded; list items do not.
        QVERIFY(root.Expanded);
        // The index relies on the order just compared: Zeta is 0, announce-list 1, comment 2 and
        // info 3.
        const TTorrentDetailsNode &announceList = root.Children[1];
        QVERIFY(announceList.Expanded);
        QVERIFY(!announceList.Children[0].Expanded);
        QVERIFY(root.Children[3].Children[0].Expanded);
    }

    // Only the first node whose text starts with "comment" is cut; a
    // one-line comment stays whole; a nested later one keeps its lines.
    void commentLineRule_data()
    {
        QTest::addColumn<QByteArray>("torrent");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one line") << D({{"comment", S("just one")}, {"info", SingleInfo()}})
                                  << u"  comment (8) = \"just one\"\n"_s;
        // A lone CR counts as a line break too, giving two lines, while the length stays at three
        // bytes.
        QTest::newRow("two lines, CR only") << D({{"comment", S("a\rb")}, {"info", SingleInfo()}})
                                            << u"  comment (3) = \"a\" ... [total 2 lines]\n"_s;
        // "C" sorts before "c", so "Comment" takes the single cut and shows that letter case is
        // ignored. The second comment is printed whole, its continuation line indented like its
        // node.
        QTest::newRow("Comment key first in tree order")
            << D({{"Comment", S("x\ny")}, {"comment", S("p\nq")}, {"info", SingleInfo()}})
            << u"  Comment (3) = \"x\" ... [total 2 lines]\n  comment (3) = \"p\n  q\"\n"_s;
    }
    void commentLineRule()
    {
        QFETCH(QByteArray, torrent);
        QFETCH(QString, expected);
        TTorrentFile file;
        QVERIFY(Load(torrent, file));
        TTorrentDetailsNode root;
        QVERIFY(GetTorrentPropertiesDetails(file.Tree(), root));
        const QString text = TorrentPropertiesDetailsText(root);
        // "info" sorts after both spellings of "comment", so its line marks the end of the part to
        // compare.
        const qsizetype info = text.indexOf(u"  info {"_s);
        // Takes the text between the root line and the info line. With "{root} {2}" the first line
        // break is at index 10, so the part starts at 11 and is info - 11 characters long.
        QCOMPARE(text.mid(text.indexOf(u'\n') + 1, info - text.indexOf(u'\n') - 1), expected);
    }

    // The boundary of the cut: 32 bytes give exactly 64 digits, which must appear whole and
    // without the dots.
    void piecesOfExactly64Digits()
    {
        TTorrentFile torrent;
        QVERIFY(Load(D({{"info", D({{"name", S("n")},
                                    {"piece length", I(16)},
                                    {"pieces", S(QByteArray(32, '\xab'))},
                                    {"length", I(16)}})}}),
                     torrent));
        TTorrentDetailsNode root;
        QVERIFY(GetTorrentPropertiesDetails(torrent.Tree(), root));
        // Info is the only visible key of the root, and "pieces" sorts fourth in it, after length,
        // name and piece length.
        QCOMPARE(root.Children[0].Children[3].Text, u"pieces (32) = \"0x"_s + u"AB"_s.repeated(32) + u'"');
    }

    void cancelStopsTheTree()
    {
        QList<QByteArray> files;
        // Each file adds four nodes: its dictionary, the length, the path list and the path item.
        // That makes 200 nodes, far more than the 20 at which the last case below stops.
        for (int i = 0; i < 50; ++i)
            files << D({{"length", I(1)}, {"path", L({S("f" + QByteArray::number(i))})}});
        TTorrentFile torrent;
        QVERIFY(Load(D({{"info", D({{"name", S("m")},
                                    {"piece length", I(16)},
                                    {"pieces", S(TwoPieces())},
                                    {"files", L(files)}})}}),
                     torrent));

        TTorrentDetailsNode complete;
        int calls = 0;
        // The callback must run once per node, the root included; the count of 20 below depends on
        // it.
        QVERIFY(GetTorrentPropertiesDetails(torrent.Tree(), complete, nullptr, [&calls] { ++calls; }));
        QCOMPARE(calls, CountNodes(complete));

        // With the flag set before the start, the call must return false and leave just the root.
        std::atomic<bool> cancel = true;
        TTorrentDetailsNode none;
        QVERIFY(!GetTorrentPropertiesDetails(torrent.Tree(), none, &cancel));
        QCOMPARE(CountNodes(none), 1);

        cancel = false;
        int made = 0;
        TTorrentDetailsNode partial;
        // The callback sets the flag while the 20th node is reported. Exactly 20 nodes may exist
        // afterwards, so the flag has to be looked at before each further node, not once per list
        // or dictionary.
        QVERIFY(!GetTorrentPropertiesDetails(torrent.Tree(), partial, &cancel, [&] {
            if (++made == 20)
                cancel = true;
        }));
        QCOMPARE(CountNodes(partial), 20);
    }

    void summary_data()
    {
        QTest::addColumn<QByteArray>("torrent");
        QTest::addColumn<QStringList>("expected"); // every field in TTorrentSummary order

        // The date is 1700000000 seconds after the epoch, shown in UTC. The empty fifth entry is
        // the info hash, which summary() fills in.
        QTest::newRow("single file, announce only, date as integer")
            << D({{"announce", S("http://t/announce")},
                  {"created by", S("maker 1.0")},
                  {"creation date", I(1700000000)},
                  {"info", SingleInfo()}})
            << QStringList{u"single-file"_s,
                           u"2023-11-14  22:13:20"_s,
                           u"maker 1.0"_s,
                           u"one.flac"_s,
                           u""_s,
                           u"1"_s,
                           u"1.50 KB  (1,536 bytes)"_s,
                           u"1 KB"_s,
                           u"2"_s,
                           u"http://t/announce"_s,
                           u""_s,
                           u"no"_s};

        // 1000 files of 1024 bytes make 1,024,000 bytes. That is still below 1024 KB, so the total
        // stays in KB as 1000.00.
        QList<QByteArray> files;
        for (int i = 0; i < 1000; ++i)
            files << D({{"length", I(1024)}, {"path", L({S("CD1"), S("t" + QByteArray::number(i))})}});
        // With an announce-list present, the single announce URL is not shown. Tiers are separated
        // by an empty line, a text date is taken as it is, and CR LF in the comment becomes LF.
        // 1,024,000 / 16384 = 62.5 is rounded up to 63 pieces.
        QTest::newRow("multi-file, tiers, date as text, three-line comment")
            << D({{"announce", S("http://ignored/")},
                  {"announce-list", L({L({S("http://a/1"), S("http://a/2")}), L({S("udp://b/3")})})},
                  {"creation date", S("yesterday")},
                  {"comment", S("one\r\ntwo\nthree")},
                  {"info", D({{"name", S("Show")},
                              {"piece length", I(16384)},
                              {"pieces", S(TwoPieces())},
                              {"private", I(1)},
                              {"files", L(files)}})}})
            << QStringList{u"multi-file"_s,
                           u"yesterday"_s,
                           u""_s,
                           u"Show"_s,
                           u""_s,
                           u"1,000"_s,
                           u"1000.00 KB  (1,024,000 bytes)"_s,
                           u"16 KB"_s,
                           u"63"_s,
                           u"http://a/1\nhttp://a/2\n\nudp://b/3"_s,
                           u"one\ntwo\nthree"_s,
                           u"yes"_s};

        // 2,048,000 / 2 gives 1,024,000 pieces although "pieces" holds two digests, so the count
        // must come from the sizes. 2,048,000 / 1,048,576 is about 1.95 MB.
        QTest::newRow("no announce, no date, pieces with thousands separators")
            << D({{"info", SingleInfo(2048000, 2)}}) << QStringList{u"single-file"_s,
                                                                    u""_s,
                                                                    u""_s,
                                                                    u"one.flac"_s,
                                                                    u""_s,
                                                                    u"1"_s,
                                                                    u"1.95 MB  (2,048,000 bytes)"_s,
                                                                    u"2 B"_s,
                                                                    u"1,024,000"_s,
                                                                    u""_s,
                                                                    u""_s,
                                                                    u"no"_s};
    }
    void summary()
    {
        QFETCH(QByteArray, torrent);
        QFETCH(QStringList, expected);
        TTorrentFile file;
        QVERIFY(Load(torrent, file));
        const TTorrentSummary s = GetTorrentSummary(file);
        // The digest itself is the loader's; here it must only be shown in lower case.
        QCOMPARE(s.InfoHash.size(), 40);
        // The loader keeps the hash in upper case, so the comparison has to convert it first.
        QCOMPARE(s.InfoHash.toUpper(), file.Hash());
        QVERIFY(s.InfoHash == s.InfoHash.toLower());
        // Entry 4 is copied from the result, so the list comparison proves nothing about the hash;
        // the three checks above do that.
        expected[4] = s.InfoHash;
        // The order must match the rows in summary_data, where the values have no field names.
        const QStringList actual{s.Type,           s.CreatedOn,     s.CreatedBy, s.DownloadsAs,
                                 s.InfoHash,       s.NumberOfFiles, s.TotalSize, s.PieceSize,
                                 s.NumberOfPieces, s.Announce,      s.Comment,   s.Private};
        QCOMPARE(actual, expected);
    }
};

// Runs the slots without a GUI application. The moc output is included below because the Q_OBJECT
// class is defined in this source file.
QTEST_GUILESS_MAIN(TstTorrentProperties)
#include "tst_torrentproperties.moc"
