// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "files/uAudioFilesList.h"
#include "files/uIntegerList.h"
#include "files/uLogicalCompare.h"

#include <QtTest>

#include <algorithm>
#include <random>

using namespace Qt::StringLiterals;

namespace {

// Reduces a comparison result to -1, 0 or 1, because a comparison function promises just the sign.
// For 5 this gives 1 - 0 = 1, for -3 it gives 0 - 1 = -1.
int Sign(int AValue)
{
    return (AValue > 0) - (AValue < 0);
}

// Orders two names through their sort keys alone, so the tests can hold the key order against
// CompareLogical. std::string compares its characters as unsigned bytes, so key bytes from 0x80 up
// sort after ASCII.
int KeyOrder(const QString &A, const QString &B)
{
    std::string keyA;
    std::string keyB;
    AppendLogicalSortKey(A, keyA);
    AppendLogicalSortKey(B, keyB);
    return Sign(keyA.compare(keyB));
}

// Collects the paths in index order, so that one QCOMPARE checks content, order and count
// together.
QStringList Paths(const TAudioFilesList &AList)
{
    QStringList result;
    for (int i = 0; i < AList.Count(); ++i)
        result.append(AList.GetPathFileName(i));
    return result;
}

// Folder and file names built from a small alphabet so that case variants,
// equal numbers with leading zeros and exact duplicates occur often.
QString RandomName(std::mt19937 &ARandom)
{
    // Neighbouring parts can join into one digit run: "0" and "1" give "01", equal in value to
    // "1", and "1" and "007" give "1007".
    static const QStringList parts = {u"a"_s, u"A"_s, u"b"_s, u" "_s, u"_"_s,  u"é"_s,   u"É"_s,
                                      u"0"_s, u"1"_s, u"2"_s, u"9"_s, u"10"_s, u"007"_s, u"-"_s};
    std::uniform_int_distribution<int> length(1, 4);
    // The distribution includes both of its ends, so the upper bound is the last index. Without
    // the -1 a draw could read past the end of the list.
    std::uniform_int_distribution<int> pick(0, static_cast<int>(parts.size()) - 1);
    QString name;
    // The length is drawn once, in the loop's initialiser, and then counted down. It is at least
    // 1, so a name is not empty.
    for (int i = length(ARandom); i > 0; --i)
        name += parts[pick(ARandom)];
    return name;
}

// Builds one to three folders and a file name, for example "/a1/B_/007.flac". The path starts with
// a slash, and the lower-case extension gives the batch test something to vary by case.
QString RandomPath(std::mt19937 &ARandom)
{
    std::uniform_int_distribution<int> depth(1, 3);
    QString path;
    for (int i = depth(ARandom); i > 0; --i)
        path += u'/' + RandomName(ARandom);
    return path + u'/' + RandomName(ARandom) + u".flac"_s;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data fills the rows for the slot
// it is named after. The class has no data members: each test builds its own list, so the tests
// don't depend on each other's order.
class TTestAudioFilesList : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void CompareLogical_data()
    {
        // The values streamed into a row must match these columns in order and type, and QFETCH
        // looks them up by these names.
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("expected");

        // As plain text "10" would come first, since '1' is below '2'. By value 2 is below 10.
        QTest::newRow("digit run by value") << u"2.flac"_s << u"10.flac"_s << -1;
        QTest::newRow("several runs") << u"disc 2 track 10"_s << u"disc 10 track 2"_s << -1;
        QTest::newRow("equal run, rest decides") << u"file10b"_s << u"file10a"_s << 1;
        // A 64-bit integer holds at most 20 digits, so runs like these can't be compared by
        // converting them to one.
        QTest::newRow("runs longer than 64 bits")
            << u"123456789012345678901234567890"_s << u"99999999999999999999999999999"_s << 1;
        QTest::newRow("long runs, same length")
            << u"x98765432109876543210"_s << u"x98765432109876543211"_s << -1;
        QTest::newRow("case ignored") << u"Track.FLAC"_s << u"track.flac"_s << 0;
        QTest::newRow("case ignored, order") << u"a"_s << u"B"_s << -1;
        QTest::newRow("case ignored, non-ASCII") << u"Über"_s << u"über"_s << 0;
        QTest::newRow("prefix first") << u"track"_s << u"track1"_s << -1;
        QTest::newRow("empty") << QString() << u"a"_s << -1;
        QTest::newRow("both empty") << QString() << QString() << 0;
        QTest::newRow("leading zeros: more zeros first") << u"01"_s << u"1"_s << -1;
        QTest::newRow("only zeros") << u"00"_s << u"0"_s << -1;
        // Padding is just a tie-break. 01 and 1 are equal in value, so the comparison goes on to
        // 'c' against 'b', and that decides.
        QTest::newRow("leading zeros lose to a later difference") << u"a01c"_s << u"a1b"_s << 1;
        // Both names read 1-2 by value, so padding decides, and the first run that differs in it
        // counts. There the second name has the extra zero and sorts first, hence 1.
        QTest::newRow("first padded run decides") << u"1-02"_s << u"01-2"_s << 1;
        QTest::newRow("padding and case") << u"A007"_s << u"a7"_s << -1;
        // By character code a space (0x20) comes before '/' (0x2F). The separator has to rank
        // lowest so that a folder sorts before a longer name that begins with it.
        QTest::newRow("separator before space") << u"/a/"_s << u"/a b/"_s << -1;
        QTest::newRow("separator before digit") << u"/a/x"_s << u"/a1/"_s << -1;
        QTest::newRow("separator before control character") << u"/"_s << u"\u0001"_s << -1;
        QTest::newRow("digit before letter") << u"a1"_s << u"ab"_s << -1;
        // These are the two cases of one letter, each stored as a surrogate pair in UTF-16.
        // Folding single code units would leave them different.
        QTest::newRow("case ignored, outside the BMP") << u"\U00010400x"_s << u"\U00010428X"_s << 0;
        // The order follows UTF-16 code units: U+10400 starts with the surrogate 0xD801, which is
        // below 0xFFFD. By code point, or by plain UTF-8 bytes, the result would be the reverse,
        // so the sort key has to allow for this.
        QTest::newRow("outside the BMP before U+FFFD") << u"\U00010400"_s << u"\uFFFD"_s << -1;
        const QString nines(70000, u'9');
        QTest::newRow("run of 70,001 digits") << u'1' + QString(70000, u'0') << nines << 1;
        // A run length kept in 16 bits would wrap from 65,537 to 1, and the number would then
        // wrongly sort below the two digits of "99".
        QTest::newRow("run of 65,537 digits") << u'1' + QString(65536, u'0') << u"99"_s << 1;
        QTest::newRow("runs of 70,000 digits, rest decides") << nines + u'b' << nines + u'a' << 1;
        QTest::newRow("70,000 leading zeros") << QString(70000, u'0') + u'1' << u"01"_s << -1;
        QTest::newRow("70,000 against 70,001 leading zeros")
            << QString(70000, u'0') + u'1' << QString(70001, u'0') + u'1' << 1;
    }

    void CompareLogical()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, expected);
        // The leading :: reaches the global function; without it the name would mean this test
        // slot. Comparing both ways round shows that swapping the arguments flips the sign.
        QCOMPARE(Sign(::CompareLogical(a, b)), expected);
        QCOMPARE(Sign(::CompareLogical(b, a)), -expected);
        QCOMPARE(KeyOrder(a, b), expected);
    }

    // A sort is only sound when the order is transitive; check every pair
    // of a sorted random sample, and that the sort keys agree on each.
    void CompareLogicalIsATotalOrder()
    {
        // The fixed seed gives the same names on each run, so a failure can be repeated.
        std::mt19937 random(7);
        std::vector<QString> names;
        for (int i = 0; i < 400; ++i) {
            const QString separator = i % 3 == 0 ? u"/"_s : i % 3 == 1 ? u"\U00010428"_s : QString();
            names.push_back(RandomName(random) + separator + RandomName(random));
        }
        // std::sort has undefined behaviour when its comparison is not a consistent order, so the
        // result is checked pair by pair below and not taken on trust.
        std::sort(names.begin(), names.end(),
                  [](const QString &A, const QString &B) { return ::CompareLogical(A, B) < 0; });
        for (size_t i = 0; i < names.size(); ++i) {
            for (size_t j = i + 1; j < names.size(); ++j) {
                // 400 names give 400 * 399 / 2 = 79,800 pairs. Zero is allowed here, since the
                // sample can hold duplicates and case variants.
                const int order = Sign(::CompareLogical(names[i], names[j]));
                if (order > 0)
                    QFAIL(qPrintable(u"'%1' sorted before '%2'"_s.arg(names[i], names[j])));
                if (KeyOrder(names[i], names[j]) != order)
                    QFAIL(qPrintable(u"keys disagree on '%1' and '%2'"_s.arg(names[i], names[j])));
            }
        }
    }

    void AddOrder_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("numbers by value") << QStringList{u"/m/2.flac"_s, u"/m/10.flac"_s, u"/m/1.flac"_s}
                                          << QStringList{u"/m/1.flac"_s, u"/m/2.flac"_s, u"/m/10.flac"_s};
        // The folder decides before the name, and a folder sorts before a
        // longer folder name it is the start of, as in a folder tree.
        QTest::newRow("folder before name")
            << QStringList{u"/a b/a.flac"_s, u"/a/z.flac"_s} << QStringList{u"/a/z.flac"_s, u"/a b/a.flac"_s};
        QTest::newRow("files of a folder before its subfolders")
            << QStringList{u"/a/b/x.flac"_s, u"/a/y.flac"_s, u"/a/b/a.flac"_s}
            << QStringList{u"/a/y.flac"_s, u"/a/b/a.flac"_s, u"/a/b/x.flac"_s};
        // "CD 9" and "cd 9" count as the same folder, so their files are ordered by name, 2 before
        // 5, and each keeps its own spelling.
        QTest::newRow("numbered folders")
            << QStringList{u"/m/CD 10/1.flac"_s, u"/m/CD 9/5.flac"_s, u"/m/cd 9/2.flac"_s}
            << QStringList{u"/m/cd 9/2.flac"_s, u"/m/CD 9/5.flac"_s, u"/m/CD 10/1.flac"_s};
        QTest::newRow("case-different duplicates, first kept")
            << QStringList{u"/m/Song.flac"_s, u"/m/song.FLAC"_s, u"/M/song.flac"_s, u"/m/Song.flac"_s}
            << QStringList{u"/m/Song.flac"_s};
        // Unlike case, padding makes a separate entry. Three paths go in and two stay, because the
        // second "01.flac" is an exact duplicate.
        QTest::newRow("padded numbers are different files")
            << QStringList{u"/m/1.flac"_s, u"/m/01.flac"_s, u"/m/01.flac"_s}
            << QStringList{u"/m/01.flac"_s, u"/m/1.flac"_s};
        // A path without a folder compares as having an empty folder, which sorts before "/".
        QTest::newRow("no folder") << QStringList{u"b.wav"_s, u"/a.wav"_s, u"a.wav"_s}
                                   << QStringList{u"a.wav"_s, u"b.wav"_s, u"/a.wav"_s};
        QTest::newRow("nothing") << QStringList() << QStringList();
    }

    void AddOrder()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, expected);
        TAudioFilesList list;
        // Add returns the number of new entries, not of paths given. The list starts empty, so
        // that equals the size of the expected result.
        QCOMPARE(list.Add(files), expected.size());
        QCOMPARE(Paths(list), expected);
        for (int i = 0; i < list.Count(); ++i) {
            // The literal pins the wording itself; comparing with s_StatusQueued would pass
            // whatever its text was.
            QCOMPARE(list.GetStatusMsg(i), u"queued for processing"_s);
            QCOMPARE(list.GetTextColor(i), CL_Queued);
        }
    }

    void AddIntoListKeepsEntries()
    {
        TAudioFilesList list;
        list.Add({u"/m/3.flac"_s, u"/m/1.flac"_s, u"/n/1.flac"_s});
        // Index 1 is a position in the sorted list, so this marks "/m/3.flac", although that path
        // was given first.
        list.SetStatusMsg(1, u"passed"_s);
        list.SetTextColor(1, CL_Passed);

        // Of five paths, "/M/3.FLAC" is already listed and "/m/2.flac" occurs twice, which leaves
        // three new ones.
        QCOMPARE(list.Add({u"/M/3.FLAC"_s, u"/m/2.flac"_s, u"/o/1.flac"_s, u"/a/1.flac"_s, u"/m/2.flac"_s}),
                 3);
        QCOMPARE(Paths(list), (QStringList{u"/a/1.flac"_s, u"/m/1.flac"_s, u"/m/2.flac"_s, u"/m/3.flac"_s,
                                           u"/n/1.flac"_s, u"/o/1.flac"_s}));
        // Two new entries sort before "/m/3.flac" and move it from 1 to 3. Its status and colour
        // must move with it, and adding it again must not queue it anew.
        QCOMPARE(list.GetStatusMsg(3), u"passed"_s);
        QCOMPARE(list.GetTextColor(3), CL_Passed);
        QCOMPARE(list.GetStatusMsg(2), s_StatusQueued);

        QCOMPARE(list.Add({u"/m/1.FLAC"_s, u"/n/1.flac"_s}), 0);
        QCOMPARE(list.Count(), 6);
    }

    void Find_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("found");
        QTest::addColumn<int>("index");

        // The index is the position when found, otherwise the place where the path would be
        // inserted. The rows refer to the sorted list 1, 2, 10 in "/m" and then "/n/1.flac".
        QTest::newRow("first") << u"/m/1.flac"_s << true << 0;
        QTest::newRow("middle") << u"/m/2.flac"_s << true << 1;
        QTest::newRow("other case") << u"/M/10.FLAC"_s << true << 2;
        QTest::newRow("last") << u"/n/1.flac"_s << true << 3;
        QTest::newRow("before all") << u"/a/9.flac"_s << false << 0;
        QTest::newRow("between numbers") << u"/m/3.flac"_s << false << 2;
        // "02" equals 2 in value but sorts before it because of its zero, so it is not found and
        // belongs at index 1.
        QTest::newRow("padded number") << u"/m/02.flac"_s << false << 1;
        QTest::newRow("subfolder after folder's files") << u"/m/x/1.flac"_s << false << 3;
        // Here the index equals the entry count, so a caller must check the result before using it
        // to access an entry.
        QTest::newRow("after all") << u"/z/1.flac"_s << false << 4;
    }

    void Find()
    {
        QFETCH(QString, path);
        QFETCH(bool, found);
        QFETCH(int, index);
        TAudioFilesList list;
        list.Add({u"/n/1.flac"_s, u"/m/10.flac"_s, u"/m/2.flac"_s, u"/m/1.flac"_s});
        // Starting from -1 shows that Find sets the index on a miss as well.
        int actual = -1;
        QCOMPARE(list.Find(path, actual), found);
        QCOMPARE(actual, index);
    }

    void FindInEmptyList()
    {
        const TAudioFilesList list;
        int index = -1;
        QVERIFY(!list.Find(u"/m/1.flac"_s, index));
        QCOMPARE(index, 0);
    }

    // Several batches with many duplicates must give what sorting all paths
    // at once and keeping the first of each entry gives.
    void LargeRandomBatchesMatchReference()
    {
        std::mt19937 random(42);
        TAudioFilesList list;
        QStringList all;
        // The batches cover a large fill of an empty list, merges into a filled one and a single
        // path. With the 500 and 1,500 paths given again, 42,001 go in.
        for (const int size : {20000, 5000, 1, 15000}) {
            QStringList batch;
            for (int i = 0; i < size; ++i)
                batch.append(RandomPath(random));
            // Re-add some paths already given, with other case.
            for (int i = 0; i < size / 10 && !all.isEmpty(); ++i)
                batch.append(all[static_cast<int>(random() % all.size())].toUpper());
            // Mixes the repeated paths in among the new ones, so they don't arrive as one block at
            // the end of the batch.
            std::shuffle(batch.begin(), batch.end(), random);
            list.Add(batch);
            all += batch;
        }

        std::vector<QString> reference(all.begin(), all.end());
        // The sort must be stable: equal paths then stay in the order given, and std::unique keeps
        // the earliest spelling, as Add does. With std::sort another case variant could win and
        // the comparison below would fail.
        std::stable_sort(reference.begin(), reference.end(),
                         [](const QString &A, const QString &B) { return CompareAudioFilePaths(A, B) < 0; });
        reference.erase(
            std::unique(reference.begin(), reference.end(),
                        [](const QString &A, const QString &B) { return CompareAudioFilePaths(A, B) == 0; }),
            reference.end());
        // Guards the test itself: with too many duplicates the list would be too short to prove
        // much.
        QVERIFY(list.Count() > 10000);
        QCOMPARE(Paths(list), QStringList(reference.begin(), reference.end()));
        // Strictly less rules out both a wrong order and a leftover duplicate.
        for (int i = 1; i < list.Count(); ++i)
            QVERIFY(CompareAudioFilePaths(list.GetPathFileName(i - 1), list.GetPathFileName(i)) < 0);
        for (int i = 0; i < list.Count(); i += 97) {
            int index = -1;
            QVERIFY(list.Find(list.GetPathFileName(i).toLower(), index));
            QCOMPARE(index, i);
        }
    }

    void EditEntries()
    {
        TAudioFilesList list;
        QCOMPARE(list.Tag, -1);
        list.Add({u"/m/1.flac"_s, u"/m/2.flac"_s, u"/m/3.flac"_s});
        // Moves Tag off its initial -1, so that the check after Clear can tell whether it was
        // reset.
        list.Tag = 1;
        list.SetStatusMsg(0, u"passed"_s);
        list.SetTextColor(0, CL_Passed);
        list.Delete(1);
        QCOMPARE(Paths(list), (QStringList{u"/m/1.flac"_s, u"/m/3.flac"_s}));
        QCOMPARE(list.GetStatusMsg(0), u"passed"_s);

        // Overwrites each entry's status and colour, including the "passed" set above.
        list.ResetStatusMessages(s_StatusTerminated, CL_Failed);
        for (int i = 0; i < list.Count(); ++i) {
            QCOMPARE(list[i].StatusMessage, s_StatusTerminated);
            QCOMPARE(list[i].TextColor, CL_Failed);
        }

        list.Clear();
        QVERIFY(list.IsEmpty());
        QCOMPARE(list.Tag, -1);
    }

    void IntegerListFind_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("found");
        QTest::addColumn<int>("index");

        // The list holds 1, 4 and 9. A missing value gives its insertion place: 5 belongs before
        // 9, at index 2, and 10 at index 3, one past the end.
        QTest::newRow("below all") << 0 << false << 0;
        QTest::newRow("first") << 1 << true << 0;
        QTest::newRow("middle") << 4 << true << 1;
        QTest::newRow("gap") << 5 << false << 2;
        QTest::newRow("last") << 9 << true << 2;
        QTest::newRow("above all") << 10 << false << 3;
    }

    void IntegerListFind()
    {
        QFETCH(int, value);
        QFETCH(bool, found);
        QFETCH(int, index);
        TIntegerList list;
        for (const int v : {1, 4, 9})
            list.Add(v);
        int actual = -1;
        QCOMPARE(list.Find(value, actual), found);
        QCOMPARE(actual, index);
    }

    void IntegerListEdit()
    {
        TIntegerList list;
        int index = -1;
        QVERIFY(!list.Find(3, index));
        QCOMPARE(index, 0);
        for (const int v : {2, 3, 5})
            list.Add(v);
        // The new value keeps the list ascending: 2, 3, 5 becomes 2, 4, 5, and deleting the first
        // leaves 4, 5. So 5 is then found at index 1.
        list.SetItemValue(1, 4);
        list.Delete(0);
        QCOMPARE(list.Count(), 2);
        QCOMPARE(list.GetItemValue(0), 4);
        QVERIFY(list.Find(5, index));
        QCOMPARE(index, 1);
        list.Clear();
        QCOMPARE(list.Count(), 0);
    }
};

QTEST_GUILESS_MAIN(TTestAudioFilesList)
#include "tst_audiofileslist.moc"
