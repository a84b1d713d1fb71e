// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "torrent/uTorrentFile.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTest>

namespace {

// Expected outcome of every corpus torrent under our own rules: null loads;
// otherwise the first error's detail inside "file is corrupt (...).", or, after
// a "!", the whole message. Where these differ from libtorrent's lenient
// verdicts, our rules hold: unsafe path components and names are refused,
// a v2 file of several pieces needs its piece layer (a check has nothing
// else to compare its pieces with); the number of pieces is not checked.
const struct {
    // File name without ".torrent", which outcomes appends. Each name may occur once: a second row
    // would replace the first in the lookup table, and the final count would no longer match.
    const char *Name;
    const char *Error;
} arrs_CorpusExpected[] = {
    {"absolute_filename", "'files[1].path[0]' is not a safe file or folder name"},
    {"backslash_path", "'files[0].path[0]' is not a safe file or folder name"},
    {"bad_name", "'info.name' segment is not a safe file or folder name"},
    {"base", nullptr},
    {"collection", nullptr},
    {"collection2", nullptr},
    {"creation_date", nullptr},
    {"dht_nodes", nullptr},
    {"duplicate_files", nullptr},
    {"duplicate_files2", nullptr},
    {"duplicate_web_seeds", nullptr},
    {"empty-files-1", nullptr},
    {"empty-files-2", nullptr},
    {"empty-files-3", nullptr},
    {"empty-files-4", nullptr},
    {"empty-files-5", nullptr},
    {"empty_httpseed", nullptr},
    {"empty_path", "'files[0].path[1]' is not a safe file or folder name"},
    {"empty_path_multi", "'files[1].path[0]' is not a safe file or folder name"},
    {"hidden_parent_path", "'files[0].path[0]' is not a safe file or folder name"},
    {"httpseed", nullptr},
    {"invalid_directory_name", "'files[0].path[0]' is not a safe file or folder name"},
    {"invalid_file_size", "'files[0].length' is not an integer"},
    {"invalid_filename", "'info.name' segment is not a safe file or folder name"},
    {"invalid_filename2", "'info.name' segment is not a safe file or folder name"},
    {"invalid_info", "'info' segment is not a dictionary"},
    {"invalid_name", "'info.name' segment is not a string"},
    {"invalid_name2", "'info.name' segment is not a safe file or folder name"},
    {"invalid_name3", nullptr},
    {"invalid_path_list", "'files[0].path[0]' is not a string"},
    {"invalid_piece_len", "'info.piece length' segment is not an integer"},
    {"invalid_pieces", "'info.pieces' segment is not a string"},
    {"invalid_symlink", "'files[1].path[4]' is not a safe file or folder name"},
    {"large", nullptr},
    {"large_piece_size", nullptr},
    {"long_name", nullptr},
    {"many_pieces", nullptr},
    {"missing_path_list", "'files[0]' is missing a 'path' segment"},
    {"missing_piece_len", "'info.piece length' segment is missing"},
    {"negative_file_size", "'files[0].length' is negative"},
    {"negative_piece_len", "'info.piece length' segment is not positive"},
    {"negative_size", "'info.length' segment is negative"},
    {"no_creation_date", nullptr},
    {"no_files", nullptr},
    {"no_name", "'info.name' segment is missing"},
    {"overlapping_symlinks", nullptr},
    {"pad_file", nullptr},
    {"pad_file_no_path", nullptr},
    {"parent_path", "'files[0].path[0]' is not a safe file or folder name"},
    {"sample", nullptr},
    {"similar", nullptr},
    {"similar2", nullptr},
    {"single_multi_file", nullptr},
    {"slash_path", "'files[0].path[0]' is not a safe file or folder name"},
    {"slash_path2", "'files[0].path[0]' is not a safe file or folder name"},
    {"slash_path3", "'info.name' segment is not a safe file or folder name"},
    {"string", "!file is not a metafile or corrupt (missing or invalid start token)."},
    {"symlink1", nullptr},
    {"symlink2", nullptr},
    {"symlink_filtered_path", "'files[0].path[1]' is not a safe file or folder name"},
    {"symlink_zero_size", "'files[1]' is missing a 'length' segment"},
    {"unaligned_pieces", nullptr},
    {"unordered", nullptr},
    {"url_list", nullptr},
    {"url_list2", nullptr},
    {"url_list3", nullptr},
    {"url_seed", nullptr},
    {"url_seed_multi", nullptr},
    {"url_seed_multi_single_file", nullptr},
    {"url_seed_multi_space", nullptr},
    {"url_seed_multi_space_nolist", nullptr},
    {"v2", nullptr},
    {"v2_bad_file_alignment", nullptr},
    {"v2_deep_recursion",
     "!error while trying to read/decode the file (likely metainfo is invalid or corrupt)."},
    {"v2_empty_file", nullptr},
    {"v2_empty_filename", "'info.file tree' holds a name that is not a safe file or folder name"},
    {"v2_hybrid-missing-tailpad", nullptr},
    {"v2_hybrid", nullptr},
    {"v2_incomplete_piece_layer", "'piece layers' segment lacks the layer of 'stress_test1'"},
    {"v2_invalid_file", "'info.file tree' holds an entry that is neither a file nor a folder"},
    {"v2_invalid_filename", "'info.name' segment is not a safe file or folder name"},
    {"v2_invalid_filename2", "'info.file tree' holds a name that is not a safe file or folder name"},
    {"v2_invalid_pad_file", nullptr},
    {"v2_invalid_piece_layer", "'piece layers' segment lacks the layer of 'test1MB'"},
    {"v2_invalid_piece_layer_root", "the piece layer of 'test1MB' does not match its 'pieces root'"},
    {"v2_invalid_piece_layer_size", "the piece layer of 'test1MB' has a wrong length"},
    {"v2_invalid_root_hash", "the piece layer of 'make_torrent.o' does not match its 'pieces root'"},
    {"v2_large_file", "the piece layer of 'test1MB' has a wrong length"},
    {"v2_large_offset", "the piece layer of '1' has a wrong length"},
    {"v2_mismatching_metadata", "'info.file tree' holds a name that is not a safe file or folder name"},
    {"v2_missing_file_root_invalid_symlink",
     "'info.file tree' entry 'stress_test0' has no valid 'pieces root'"},
    {"v2_multipiece_file", nullptr},
    {"v2_multiple_files", nullptr},
    {"v2_no_piece_layers", "'piece layers' segment lacks the layer of 'test1MB'"},
    {"v2_no_power2_piece", "'info.piece length' is not a power of two of at least 16 KiB"},
    {"v2_non_multiple_piece_layer", "the piece layer of 'test1MB' has a wrong length"},
    {"v2_only", nullptr},
    {"v2_overlong_integer", "!file is invalid or corrupt (number with leading zero)."},
    {"v2_piece_layer_invalid_file_hash", "'piece layers' segment lacks the layer of 'test1MB'"},
    {"v2_piece_size", "'info.piece length' is not a power of two of at least 16 KiB"},
    {"v2_symlinks", nullptr},
    {"v2_unknown_piece_layer_entry", nullptr},
    {"v2_unordered_files", nullptr},
    {"v2_zero_root", "the piece layer of 'test1MB' does not match its 'pieces root'"},
    {"v2_zero_root_small", nullptr},
    {"whitespace_url", nullptr},
    {"zero", nullptr},
    {"zero2", nullptr},
    {"test1", nullptr},
    {"test1_pad_files", nullptr},
    {"test1_single", nullptr},
    {"test1_single_padded", nullptr},
    {"test2", nullptr},
    {"test2_pad_files", nullptr},
    {"test3", nullptr},
    {"test3_pad_files", nullptr},
};

} // namespace

// Loads every torrent of an external corpus and compares the outcome with the table above, then
// looks at the parsed values of selected files. initTestCase finds the corpus and has to run
// first, since Load builds each path from FRoot. outcomes covers the breadth, acceptance or the
// exact first error, while facts covers the depth, such as piece counts, offsets and the v2 data.
class TestTorrentCorpus : public QObject {
    Q_OBJECT

private:
    // Folder that holds "libtorrent"; set once in initTestCase and just read afterwards.
    QString FRoot;

    // AFile is relative to the libtorrent folder. The file is closed when this returns, so
    // whatever a test asks the torrent for later must have been taken over during the load.
    bool Load(TTorrentFile &ATorrent, const QString &AFile, bool AKeepFileTree = true)
    {
        QFile f(FRoot + QStringLiteral("/libtorrent/") + AFile);
        // An unreadable file ends the whole program, so a false result from this function can mean
        // one thing alone: the parser refused the content.
        if (!f.open(QIODevice::ReadOnly))
            qFatal("cannot open %s", qPrintable(AFile));
        return ATorrent.Load(&f, nullptr, AKeepFileTree);
    }

private Q_SLOTS:
    void initTestCase();
    void outcomes();
    void facts();
};

void TestTorrentCorpus::initTestCase()
{
    FRoot = qEnvironmentVariable("SONOQ_CORPUS");
    // A skip in initTestCase skips the other test functions as well, so a machine without the
    // corpus reports a skip and no failures.
    if (FRoot.isEmpty() || !QDir(FRoot + QStringLiteral("/libtorrent")).exists())
        QSKIP("SONOQ_CORPUS is not set or has no libtorrent folder");
}

void TestTorrentCorpus::outcomes()
{
    // The null pointers are stored as values too, so contains has to be asked first: value() alone
    // could not tell an unknown file from one that should load.
    QHash<QString, const char *> expected;
    for (const auto &row : arrs_CorpusExpected)
        expected.insert(QLatin1String(row.Name) + QStringLiteral(".torrent"), row.Error);
    int loads = 0;
    int fails = 0;
    int seen = 0;
    // The table does not say which folder a file is in, so the names have to be distinct across
    // both.
    for (const QString &sub : {QStringLiteral("test_torrents"), QStringLiteral("mutable_test_torrents")}) {
        const QDir dir(FRoot + QStringLiteral("/libtorrent/") + sub);
        // Sorted by name, so repeated runs stop at the same file if one fails.
        for (const QString &name : dir.entryList({QStringLiteral("*.torrent")}, QDir::Files, QDir::Name)) {
            // A torrent without a row in the table fails the test, so adding a file to the corpus
            // means deciding its outcome here.
            QVERIFY2(expected.contains(name), qPrintable(name));
            ++seen;
            const char *error = expected.value(name);
            TTorrentFile torrent;
            const bool ok = Load(torrent, sub + QLatin1Char('/') + name);
            // Loading without the file entries in the tree comes to the same.
            TTorrentFile lean;
            // These comparisons stand before the split into loaded and refused, so both loads have
            // to agree on refused files as well, down to the complete list of errors.
            QCOMPARE(Load(lean, sub + QLatin1Char('/') + name, false), ok);
            QCOMPARE(lean.Error(), torrent.Error());
            QCOMPARE(lean.Hash(), torrent.Hash());
            QCOMPARE(lean.Len(), torrent.Len());
            QCOMPARE(lean.Files().size(), torrent.Files().size());
            // The sizes have just been compared, so one index serves both lists.
            for (size_t i = 0; i < lean.Files().size(); ++i)
                QCOMPARE(lean.Files()[i].RawPath, torrent.Files()[i].RawPath);
            if (!error) {
                QVERIFY2(ok,
                         qPrintable(name + QStringLiteral(": ") + torrent.Error().join(QLatin1Char('|'))));
                // Forty hexadecimal digits are the 20 bytes of a SHA-1-sized hash. This holds for
                // v2 torrents too; their full SHA-256 hash is a separate value, checked in facts.
                QCOMPARE(torrent.Hash().size(), 40);
                // Files() lists padding files together with real ones, while Count() leaves them
                // out. Code that walks Files() up to Count() would stop too early when padding is
                // present.
                QCOMPARE(torrent.Count() + torrent.PadCount(), static_cast<int>(torrent.Files().size()));
                QVERIFY(torrent.PieceLength() > 0);
                ++loads;
                continue;
            }
            // For "negative_size" the message becomes "file is corrupt ('info.length' segment is
            // negative).". For "string" the mark is dropped and the rest is the whole message.
            const QString message = error[0] == '!'
                                        ? QString::fromLatin1(error + 1)
                                        : QStringLiteral("file is corrupt (%1).").arg(QLatin1String(error));
            QVERIFY2(!ok, qPrintable(name));
            QVERIFY(!torrent.Error().isEmpty());
            // Just the first error is laid down; further entries in the list may follow.
            QCOMPARE(torrent.Error().first(), message);
            // A refused torrent must not offer a hash, so nobody can take it for an identified
            // one.
            QCOMPARE(torrent.Hash(), QString());
            ++fails;
        }
    }
    // Each file found has a row, as checked in the loop. Equal numbers therefore mean that each
    // row also had its file, and an incomplete corpus does not pass unnoticed.
    QCOMPARE(seen, static_cast<int>(std::size(arrs_CorpusExpected)));
    qInfo("corpus: %d load, %d refused", loads, fails);
}

void TestTorrentCorpus::facts()
{
    // One object takes all the loads in turn, so every load also has to clear what the one before
    // it left.
    TTorrentFile torrent;
    QVERIFY(Load(torrent, QStringLiteral("test_torrents/creation_date.torrent")));
    QCOMPARE(torrent.CreationDate(), 1234567);
    QVERIFY(Load(torrent, QStringLiteral("test_torrents/no_creation_date.torrent")));
    // Zero stands for a torrent without a date. As the object held 1234567 a moment ago, this
    // shows that the old value is reset.
    QCOMPARE(torrent.CreationDate(), 0);
    QVERIFY(Load(torrent, QStringLiteral("test_torrents/large_piece_size.torrent")));
    // This is 32767 times 16384 and so no power of two. The file loads all the same: the
    // power-of-two rule that refuses "v2_no_power2_piece" is not applied here.
    QCOMPARE(torrent.PieceLength(), 536854528);

    QVERIFY(Load(torrent, QStringLiteral("test_torrents/v2.torrent")));
    // A v2 file tree with a single file counts as a single-file torrent, although the tree has the
    // same form as that of a folder.
    QVERIFY(!torrent.Multifile());
    QCOMPARE(torrent.Count(), 1);
    QCOMPARE(torrent.Files()[0].Name(), QStringLiteral("test64K"));
    QCOMPARE(torrent.Len(), 65536);

    QVERIFY(Load(torrent, QStringLiteral("test_torrents/v2_multipiece_file.torrent")));
    QCOMPARE(torrent.Len(), 1048576);
    QCOMPARE(torrent.Version(), tvHybrid);
    // 64 hexadecimal digits are the 32 bytes of a SHA-256 hash.
    QCOMPARE(torrent.HashV2().size(), 64);
    // In a hybrid whose halves agree, the v1 and v2 pieces cover the same stretches, so the two
    // lists are equally long.
    QCOMPARE(torrent.V2Pieces().size(), torrent.Pieces().size());

    // v2 only: the pieces are the layers' SHA-256 digests, each file starting a piece.
    QVERIFY(Load(torrent, QStringLiteral("test_torrents/v2_multiple_files.torrent")));
    QCOMPARE(torrent.Version(), tvV2);
    QVERIFY(torrent.Multifile());
    // Division rounded up: with pieces of 16384 bytes, a length of 40000 gives (40000 + 16383) /
    // 16384 = 3, the last piece being a short one.
    QCOMPARE(torrent.Pieces().size(),
             size_t((torrent.Len() + torrent.PieceLength() - 1) / torrent.PieceLength()));
    // The digest is kept as 32 raw bytes, not as the 64 digits HashV2 uses.
    QCOMPARE(torrent.Pieces()[0].Hash.size(), 32);
    // Padding and empty files are exempt because they have no piece of their own to start.
    for (const TTorrentSubFile &file : torrent.Files())
        QVERIFY(file.Pad || file.Len == 0 || file.Offset % torrent.PieceLength() == 0);

    // Hybrid halves that describe different layouts still load; the check says so.
    QVERIFY(Load(torrent, QStringLiteral("test_torrents/v2_bad_file_alignment.torrent")));
    // Load succeeds in this case, so its result does not reveal the conflict. The v2 piece list is
    // empty and V2Mismatch gives the reason; a caller that needs the v2 pieces has to look at
    // these.
    QVERIFY(torrent.V2Pieces().empty());
    QVERIFY(torrent.V2Mismatch().contains(QStringLiteral("does not start a piece")));

    // The second of two identical paths keeps its name: renaming is not ours.
    QVERIFY(Load(torrent, QStringLiteral("test_torrents/duplicate_files.torrent")));
    // Both entries are counted, so a path is not a unique key for the files of a torrent.
    QCOMPARE(torrent.Count(), 2);
    QCOMPARE(torrent.Files()[0].Path() + torrent.Files()[0].Name(),
             torrent.Files()[1].Path() + torrent.Files()[1].Name());

    QVERIFY(Load(torrent, QStringLiteral("test_torrents/sample.torrent")));
    QStringList paths;
    for (const TTorrentSubFile &file : torrent.Files())
        paths.append(file.Path() + file.Name());
    // The expected path is built with the torrent's own delimiter, so the comparison does not
    // assume a particular one.
    const QString d = torrent.PathDelim();
    // The padding file keeps its place between the two real files, and its name is built from its
    // folder and "0" like any other.
    QCOMPARE(paths,
             (QStringList{QStringLiteral("text_file2.txt"), QStringLiteral(".____padding_file") + d + u'0',
                          QStringLiteral("text_file.txt")}));
    // Offsets run through the padding: the third file starts after the first file's bytes and the
    // padding's bytes together. Leaving padding out of the sum would shift every later file.
    QCOMPARE(torrent.Files()[2].Offset, torrent.Files()[0].Len + torrent.Files()[1].Len);
}

QTEST_GUILESS_MAIN(TestTorrentCorpus)
#include "tst_torrentcorpus.moc"
