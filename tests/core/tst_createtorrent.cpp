// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "TestSupport.h"

#include "torrent/uCheckTorrent.h"
#include "torrent/uCreateTorrentFile.h"
#include "torrent/uFileListCreateTorrentFile.h"
#include "torrent/uTorrentFile.h"

#include <QCollator>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>

using namespace Qt::StringLiterals;

namespace {

// Builds the expected pieces value: the 20-byte SHA-1 digests of consecutive pieces, joined, with
// the last piece short where the data does not divide evenly. 100000 bytes in pieces of 16384 give
// 6 full ones and a rest of 1696, so 7 digests or 140 bytes. Empty data gives an empty result, and
// APieceLength must be above zero or the loop does not end.
QByteArray Pieces(const QByteArray &AData, qint64 APieceLength)
{
    QByteArray pieces;
    for (qint64 pos = 0; pos < AData.size(); pos += APieceLength)
        pieces += QCryptographicHash::hash(AData.mid(pos, APieceLength), QCryptographicHash::Sha1);
    return pieces;
}

// The process log as lines with the colour of each line's last coloured
// part, kept up to date as the log changes.
struct TLog {
    TLog() { Follow(Model); }
    // The handler set in Follow captures this, so a copy would leave it writing to the original
    // object.
    TLog(const TLog &) = delete;

    // Registers a handler on ALog that rebuilds Lines and Colors in full after a change, so index
    // i means the same line in both. The constructor follows the own Model; tests of
    // TCreateTorrentFile follow create.Log() instead, before Run, to miss no line. This object and
    // whatever AOnLine captures must live as long as ALog can still change.
    void Follow(TProcessLog &ALog, std::function<void(const QString &ALine)> AOnLine = {})
    {
        ALog.SetChangeHandler([this, &ALog, AOnLine](int AIndex) {
            Lines = ALog.PlainLines();
            Colors.clear();
            for (int i = 0; i < ALog.LineCount(); ++i) {
                TColor color = CL_SystemWindowText;
                for (const TLogPart &part : ALog.Line(i))
                    if (part.Color != CL_SystemWindowText)
                        color = part.Color;
                Colors << color;
            }
            // Called after both lists are up to date, and from inside the running operation, which
            // lets a test cancel or delete a file at a chosen line. It may be called several times
            // for one line while its text grows. An index past the last line is ignored.
            if (AOnLine && AIndex < ALog.LineCount())
                AOnLine(ALog.LineText(AIndex));
        });
    }

    TProcessLog Model;
    QStringList Lines;
    QList<TColor> Colors;
};

} // namespace

// Checks the creation of torrent files from piece size and file order up to the finished bytes.
// The tests build source folders in a temporary directory, run TCreateTorrentFile or its file
// listing, and compare the log, result code and output. Several then load the torrent with
// TTorrentFile, and some let TCheckTorrent compare it with the source, so writer and reader are
// tested against each other. The expected log texts are exact, so a reworded message needs a
// change here. No state is shared between tests.
class TestCreateTorrent : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pieceSize_data()
    {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("index");
        QTest::addColumn<qint64>("pieceLength");
        QTest::addColumn<qint64>("pieces");
        // An index of 0 chooses the size from the total. Up to 1 GiB the rows double the size once
        // 2048 pieces are exceeded: 64 MiB / 32768 = 2048 still fits, one byte more needs 65536
        // and gives 1025.
        QTest::newRow("10 MB auto") << qint64(10485760) << 0 << qint64(32768) << qint64(320);
        QTest::newRow("64 MiB auto") << qint64(67108864) << 0 << qint64(32768) << qint64(2048);
        QTest::newRow("64 MiB + 1 auto") << qint64(67108865) << 0 << qint64(65536) << qint64(1025);
        QTest::newRow("128 MiB + 1") << qint64(134217729) << 0 << qint64(131072) << qint64(1025);
        QTest::newRow("1 GiB") << qint64(1073741824) << 0 << qint64(524288) << qint64(2048);
        // Here 2048 is no longer the limit: exactly 5 GiB stays at 2 MiB with 2560 pieces, and one
        // byte more moves to 4 MiB.
        QTest::newRow("5 GiB") << qint64(5368709120) << 0 << qint64(2097152) << qint64(2560);
        QTest::newRow("5 GiB + 1") << qint64(5368709121) << 0 << qint64(4194304) << qint64(1281);
        // Even 1 TiB stays at 4 MiB, so the number of pieces grows instead, to 262144. The first
        // factor is a qint64 so that the product is computed in 64 bits.
        QTest::newRow("1 TiB auto") << qint64(1) * 1024 * 1024 * 1024 * 1024 << 0 << qint64(4194304)
                                    << qint64(262144);
        QTest::newRow("1 byte") << qint64(1) << 0 << qint64(32768) << qint64(1);
        // Other indexes are fixed sizes whatever the total: 2 to the power of index + 13, so 1
        // gives 16384, 7 gives 1048576 and 11 gives 16777216.
        QTest::newRow("16 KB") << qint64(2147483648) << 1 << qint64(16384) << qint64(131072);
        QTest::newRow("1 MB") << qint64(1048577) << 7 << qint64(1048576) << qint64(2);
        QTest::newRow("16 MB") << qint64(1) << 11 << qint64(16777216) << qint64(1);
    }
    void pieceSize()
    {
        QFETCH(qint64, total);
        QFETCH(int, index);
        QFETCH(qint64, pieceLength);
        QFETCH(qint64, pieces);
        QCOMPARE(GetPieceSize(total, index), pieceLength);
        QCOMPARE(GetNumberOfPieces(total, pieceLength), pieces);
    }

    // The order of a torrent's files: top-folder files first, then by folder
    // and name as the collator compares them, ties kept in the listing's order
    // (the pairwise definition below is the reference).
    void fileOrder()
    {
        // The names mix pairs that differ only in case, accents, numbers of different length,
        // punctuation and nested folders, where a plain comparison of whole paths would give
        // another order.
        const QStringList names{
            u"b.flac"_s,         u"A.flac"_s,         u"a.flac"_s,         u"\u00e9t\u00e9.txt"_s,
            u"ete.txt"_s,        u"Disc 1/02.flac"_s, u"disc 1/01.flac"_s, u"Disc 10/01.flac"_s,
            u"Disc 2/01.flac"_s, u"a/b/c.txt"_s,      u"a/b.txt"_s,        u"a b/c.txt"_s,
            u"a-b/c.txt"_s,      u"A/B/C.TXT"_s,      u"\u00c5/x.txt"_s,   u"Z/x.txt"_s,
            u"z/X.txt"_s,        u"10.txt"_s,         u"9.txt"_s,          u"_x.txt"_s};
        std::mt19937 random(7);
        for (const Qt::CaseSensitivity sensitivity : {Qt::CaseInsensitive, Qt::CaseSensitive}) {
            for (int round = 0; round < 20; ++round) {
                QStringList files = names;
                std::shuffle(files.begin(), files.end(), random);
                // Copied after the shuffle: names that compare equal must stay in this round's
                // order, which stable_sort keeps.
                QStringList expected = files;
                QCollator collator;
                collator.setCaseSensitivity(sensitivity);
                std::stable_sort(expected.begin(), expected.end(), [&](const QString &A, const QString &B) {
                    // The length of the folder part with its slash: 7 for Disc 1/02.flac and 0 for
                    // a top-folder file, as lastIndexOf gives -1 there.
                    const qsizetype slashA = A.lastIndexOf(u'/') + 1, slashB = B.lastIndexOf(u'/') + 1;
                    if ((slashA == 0) != (slashB == 0))
                        return slashA == 0;
                    const int folder = collator.compare(A.left(slashA), B.left(slashB));
                    // File names count only when the folders compare equal. If case is ignored,
                    // Disc 1/ and disc 1/ are equal folders, so disc 1/01.flac comes before Disc
                    // 1/02.flac.
                    return folder != 0 ? folder < 0 : collator.compare(A.mid(slashA), B.mid(slashB)) < 0;
                });
                SortFileListForTorrent(files, sensitivity);
                QCOMPARE(files, expected);
            }
        }
    }

    void fileListOrderAndExclusions_data()
    {
        QTest::addColumn<QString>("exclude");
        QTest::addColumn<QStringList>("expected");
        const QStringList ordered{QStringLiteral("A.flac"), QStringLiteral("b.flac")};
        const QStringList sub{QStringLiteral("CD1/02.flac"), QStringLiteral("CD1/a/x.flac"),
                              QStringLiteral("cd2/01.flac"), QStringLiteral("cd2/empty.flac")};
        // The value .db also leaves out x.DB, so the comparison ignores case; y.torrent goes with
        // .torrent.
        QTest::newRow("default") << QStringLiteral(".db;.torrent")
                                 << ordered + QStringList{QStringLiteral("z.txt")} + sub;
        QTest::newRow("empty value") << QString() << ordered + QStringList{QStringLiteral("z.txt")} + sub;
        QTest::newRow(".torrent only")
            << QStringLiteral(".torrent")
            << ordered + QStringList{QStringLiteral("x.DB"), QStringLiteral("z.txt")} + sub;
        // Only .db and .torrent have an effect: z.txt and the .flac files stay although their
        // extensions are given, and x.DB and y.torrent are now listed because theirs are not.
        QTest::newRow("other extensions only")
            << QStringLiteral(".txt;.flac")
            << ordered +
                   QStringList{QStringLiteral("x.DB"), QStringLiteral("y.torrent"), QStringLiteral("z.txt")} +
                   sub;
    }
    void fileListOrderAndExclusions()
    {
        QFETCH(QString, exclude);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        const QString root = dir.path() + QStringLiteral("/src/");
        // The three names with a leading dot, in the file or its folder, appear in no expected
        // list: hidden files and the content of hidden folders are left out.
        for (const char *name : {"b.flac", "A.flac", "cd2/01.flac", "CD1/02.flac", "CD1/a/x.flac", "x.DB",
                                 "y.torrent", "z.txt", ".hidden.flac", ".hid/in.flac", "CD1/.h.flac"})
            QVERIFY(WriteFile(root + QString::fromLatin1(name), "data"));
        QVERIFY(WriteFile(root + QStringLiteral("cd2/empty.flac"), QByteArray()));
        TLog log;
        TCreateTorrentFileList list;
        QVERIFY(GetFileListForTorrentToCreate(root, exclude, list, log.Model));
        QCOMPARE(list.FFiles, expected);
        // Each file holds the 4 bytes of the word data except the empty one, so the 7 files of the
        // default row total 24 bytes.
        QCOMPARE(list.FTotalSize, qint64(4) * (expected.size() - 1));
        QCOMPARE(log.Lines.back(),
                 QStringLiteral("Generating file list... found %1 file(s) with a total size of %2 bytes.")
                     .arg(expected.size())
                     .arg(list.FTotalSize));
    }

    void fileListFailures()
    {
        QTemporaryDir dir;
        const QString root = dir.path() + u'/';
        QVERIFY(WriteFile(root + QStringLiteral("zero/sub/e.flac"), QByteArray()));
        QVERIFY(WriteFile(root + QStringLiteral("none/.only"), "x"));
        QVERIFY(WriteFile(root + QStringLiteral("empty.flac"), QByteArray()));
        const QList<QPair<QString, QString>> cases{
            {root + QStringLiteral("zero/"), QStringLiteral("total size of torrent data is zero.")},
            {root + QStringLiteral("none/"),
             QStringLiteral("no files found in folder to create torrent from.")},
            {root + QStringLiteral("empty.flac"), QStringLiteral("file size is zero.")}};
        for (const auto &[source, message] : cases) {
            TLog log;
            TCreateTorrentFileList list;
            QVERIFY(!GetFileListForTorrentToCreate(source, QString(), list, log.Model));
            // The reason is appended to the line already begun, so the red of that part decides
            // the colour of the whole line in TLog.
            QCOMPARE(log.Lines.back(), QStringLiteral("Generating file list... ") + message);
            QCOMPARE(log.Colors.back(), CL_ErrorRed);
        }
    }

    void singleFileByteExact()
    {
        QTemporaryDir dir;
        const QByteArray data = RandomBytes(100000, 1);
        QVERIFY(WriteFile(dir.filePath(QStringLiteral("show.flac")), data));
        TCreateTorrentOptions options;
        options.FSourceFile = dir.filePath(QStringLiteral("show.flac"));
        options.FTorrentFile = dir.filePath(QStringLiteral("show.flac.torrent"));
        options.FAnnounce = QStringLiteral("http://tracker.x/ann");
        // Line breaks are written as CR LF, and the blanks and the break at the end are dropped,
        // so the torrent holds the 4 bytes a, CR, LF, b.
        options.FComment = QStringLiteral("a\nb  \n");
        options.FPrivate = true;
        options.FPieceSizeIndex = 1;
        options.FCreationDate = 1234567890;
        TLog log;
        TCreateTorrentFile create(options);
        log.Follow(create.Log());
        QCOMPARE(create.Run(), ctrSuccess);
        // Bencoding puts a length before each string and sorts dictionary keys, so private comes
        // last in info. 140 is 7 digests of 20 bytes. The program's name and version are part of
        // the expected bytes here and in the next test, so a new version number changes both.
        const QByteArray expected =
            QByteArray(
                "d8:announce20:http://tracker.x/ann7:comment4:a\r\nb10:created by20:Sonoquill v3.0.0.201"
                "13:creation datei1234567890e8:encoding5:UTF-8"
                "4:infod6:lengthi100000e4:name9:show.flac12:piece lengthi16384e6:pieces140:") +
            Pieces(data, 16384) + QByteArray("7:privatei1eee");
        QCOMPARE(ReadAll(options.FTorrentFile), expected);
        // The log shows the order in which the parts are written: announce, comment, creator and
        // date precede the info data, because the keys must be sorted in the file. The total is
        // shown in kilobytes, 100000 / 1024 = 97.66.
        QCOMPARE(log.Lines,
                 (QStringList{
                     QStringLiteral(
                         "Generating file list... found 1 file(s) with a total size of 97.66 kilobytes."),
                     QStringLiteral("Creating empty torrent file... done."),
                     QStringLiteral("Writing announce URL to torrent file... done."),
                     QStringLiteral("Writing comment to torrent file... done."),
                     QStringLiteral("Writing name of file generating application to torrent file... done."),
                     QStringLiteral("Writing creation date and time to torrent file... done."),
                     QStringLiteral("Writing UTF-8 encoding flag to torrent file...done."),
                     QStringLiteral("Writing file name and length to torrent file... done."),
                     QStringLiteral("Writing piece size and number of pieces to torrent file... done."),
                     QStringLiteral("Hashing file 'show.flac' and writing hash to torrent file... done."),
                     QStringLiteral("Writing 'private' flag to torrent file...done."), QString(),
                     QStringLiteral("Torrent file successfully created and saved."), QString(),
                     QStringLiteral("No errors occurred.")}));
        QVERIFY(!create.SizeExceedsLimit());
    }

    void multiFileByteExactAndLoads()
    {
        QTemporaryDir dir;
        const QString root = dir.path() + QStringLiteral("/album/");
        const QByteArray b = RandomBytes(20000, 2);
        const QByteArray c = RandomBytes(30000, 3);
        QVERIFY(WriteFile(root + QStringLiteral("b.flac"), b));
        // An empty file is listed with length 0 and adds nothing to the hashed data, which is just
        // b followed by c.
        QVERIFY(WriteFile(root + QStringLiteral("A.flac"), QByteArray()));
        QVERIFY(WriteFile(root + QStringLiteral("sub/c.flac"), c));
        TCreateTorrentOptions options;
        options.FSourceFolder = root;
        options.FTorrentFile = dir.filePath(QStringLiteral("album.torrent"));
        options.FPeersSource = psMultipleTrackers;
        // An empty string ends a tier, and a second one in a row adds no empty tier: the result is
        // one tier with a and b and another with c. The announce key takes the first URL.
        options.FAnnounceList = {QStringLiteral("http://a/1"), QStringLiteral("http://b/2"), QString(),
                                 QString(), QStringLiteral("http://c/3")};
        options.FPieceSizeIndex = 1;
        options.FCreationDate = 1234567890;
        TLog log;
        TCreateTorrentFile create(options);
        log.Follow(create.Log());
        QCOMPARE(create.Run(), ctrSuccess);
        // Pieces run across file borders: 50000 bytes make 3 full pieces and one of 848 bytes, so
        // 4 digests or 80 bytes, and the second piece holds the end of b.flac and the start of
        // c.flac. In 20113:creation date the 201 ends the version and 13 is the next length.
        const QByteArray expected =
            QByteArray(
                "d8:announce10:http://a/113:announce-listll10:http://a/110:http://b/2elel10:http://c/3ee"
                "10:created by20:Sonoquill v3.0.0.20113:creation datei1234567890e8:encoding5:UTF-8"
                "4:infod5:filesld6:lengthi0e4:pathl6:A.flaceed6:lengthi20000e4:pathl6:b.flaceed6:"
                "lengthi30000e"
                "4:pathl3:sub6:c.flaceee4:name5:album12:piece lengthi16384e6:pieces80:") +
            Pieces(b + c, 16384) + QByteArray("ee");
        QCOMPARE(ReadAll(options.FTorrentFile), expected);
        QVERIFY(log.Lines.contains(
            QStringLiteral("Hashing file 'sub/c.flac' and writing hash to torrent file... done.")));

        QFile file(options.FTorrentFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        TTorrentFile torrent;
        QVERIFY2(torrent.Load(&file), qPrintable(torrent.Error().join(u'\n')));
        QCOMPARE(torrent.Name(), QStringLiteral("album"));
        QCOMPARE(torrent.Len(), qint64(50000));
        QCOMPARE(int(torrent.Files().size()), 3);
        QCOMPARE(torrent.Files()[2].Name(), QStringLiteral("c.flac"));
        QCOMPARE(int(torrent.Pieces().size()), 4);
        QCOMPARE(torrent.Pieces()[3].Hash, Pieces(b + c, 16384).mid(60));
    }

    void tooManyPiecesLeavesNoFile()
    {
        QTemporaryDir dir;
        QFile big(dir.filePath(QStringLiteral("big.bin")));
        QVERIFY(big.open(QIODevice::WriteOnly));
        // One byte more than MaxNumberPieces pieces of 16384 can hold. The cast makes the product
        // 64-bit, and resizing without writing leaves a hole that takes almost no disk space where
        // the file system supports it.
        QVERIFY(big.resize(qint64(16384) * MaxNumberPieces + 1)); // sparse
        big.close();
        TCreateTorrentOptions options;
        options.FSourceFile = big.fileName();
        options.FTorrentFile = dir.filePath(QStringLiteral("big.torrent"));
        options.FPeersSource = psNoTracker;
        options.FPieceSizeIndex = 1;
        TLog log;
        TCreateTorrentFile create(options);
        log.Follow(create.Log());
        QCOMPARE(create.Run(), ctrError);
        QVERIFY(log.Lines.contains(
            QStringLiteral("Writing announce URL to torrent file... skipped (trackerless torrent).")));
        QVERIFY(log.Lines.contains(
            QStringLiteral("Writing piece size and number of pieces to torrent file... "
                           "too many pieces in the torrent (chosen piece size is too small).")));
        QCOMPARE(log.Lines.mid(log.Lines.size() - 4),
                 (QStringList{QString(), QStringLiteral("There were errors."), QString(),
                              QStringLiteral("Creating torrent file was terminated.")}));
        // The failure comes after the announce step, so the torrent file already begun has to be
        // deleted again.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("big.bin")});
    }

    void largeFolderTorrentSetsSizeNote()
    {
        QTemporaryDir dir;
        const QString root = dir.path() + QStringLiteral("/big/");
        QDir().mkpath(root);
        QFile sparse(root + QStringLiteral("zeros.bin"));
        QVERIFY(sparse.open(QIODevice::WriteOnly));
        QVERIFY(sparse.resize(qint64(16384) * 52500)); // 1,050,000 bytes of digests
        sparse.close();
        TCreateTorrentOptions options;
        options.FSourceFolder = root;
        options.FTorrentFile = dir.filePath(QStringLiteral("big.torrent"));
        options.FPeersSource = psNoTracker;
        options.FPieceSizeIndex = 1;
        TCreateTorrentFile create(options);
        qint64 lastValue = -1;
        qint64 lastMax = 0;
        // A failed QVERIFY in here returns from the lambda only: the test is marked as failed, but
        // Run goes on.
        create.SetProgressHandler([&](qint64 AValue, qint64 AMaximum) {
            QVERIFY(AValue <= AMaximum);
            lastValue = AValue;
            lastMax = AMaximum;
        });
        QCOMPARE(create.Run(), ctrSuccess);
        // Exceeding the limit is a note, not an error: Run still succeeds and the file is kept.
        QVERIFY(create.SizeExceedsLimit());
        QVERIFY(QFileInfo(options.FTorrentFile).size() > MaxSizeTorrentFile);
        QCOMPARE(lastValue, lastMax);
        QVERIFY(lastMax >= 52500);
    }

    void cancelWhileHashingLeavesNoFile()
    {
        QTemporaryDir dir;
        const QString root = dir.path() + QStringLiteral("/data/");
        // 4 << 20 is 4 MiB, or 256 pieces of 16384, so there is still work left when the cancel
        // arrives.
        QVERIFY(WriteFile(root + QStringLiteral("a.flac"), RandomBytes(4 << 20, 4)));
        QVERIFY(WriteFile(root + QStringLiteral("b.flac"), RandomBytes(4 << 20, 5)));
        TCreateTorrentOptions options;
        options.FSourceFolder = root;
        options.FTorrentFile = dir.filePath(QStringLiteral("data.torrent"));
        options.FAnnounce = QStringLiteral("http://t/");
        options.FPieceSizeIndex = 1;
        TLog log;
        TCreateTorrentFile create(options);
        // The handler runs inside Run, so Cancel is called as soon as the first hashing line
        // appears, without a second thread.
        log.Follow(create.Log(), [&](const QString &ALine) {
            if (ALine.startsWith(QStringLiteral("Hashing file")))
                create.Cancel();
        });
        QCOMPARE(create.Run(), ctrCancelled);
        QCOMPARE(log.Lines.mid(log.Lines.size() - 5),
                 (QStringList{QStringLiteral("Hashing file 'a.flac' and writing hash to torrent file... "
                                             "??? (processing cancelled by user)"),
                              QString(), QStringLiteral("No errors occurred."), QString(),
                              QStringLiteral("Creating torrent file was aborted.")}));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
    }

    void fileVanishingBeforeHashingIsAnError()
    {
        QTemporaryDir dir;
        const QString root = dir.path() + QStringLiteral("/data/");
        QVERIFY(WriteFile(root + QStringLiteral("a.flac"), RandomBytes(40000, 6)));
        QVERIFY(WriteFile(root + QStringLiteral("b.flac"), RandomBytes(40000, 7)));
        TCreateTorrentOptions options;
        options.FSourceFolder = root;
        options.FTorrentFile = dir.filePath(QStringLiteral("data.torrent"));
        options.FPeersSource = psNoTracker;
        TLog log;
        TCreateTorrentFile create(options);
        // The piece size line comes after the file list is complete and before the hashing, so
        // b.flac is listed but missing when its turn comes.
        log.Follow(create.Log(), [&](const QString &ALine) {
            if (ALine.startsWith(QStringLiteral("Writing piece size")))
                QFile::remove(root + QStringLiteral("b.flac"));
        });
        QCOMPARE(create.Run(), ctrError);
        const qsizetype failed = log.Lines.indexOf(QStringLiteral(
            "Hashing file 'b.flac' and writing hash to torrent file... no such file or directory."));
        // indexOf gives -1 when the line is missing; a value above 0 also makes the index failed -
        // 1 used below valid.
        QVERIFY2(failed > 0, qPrintable(log.Lines.join(u'\n')));
        QCOMPARE(log.Colors[failed], CL_ErrorRed);
        QCOMPARE(log.Lines[failed - 1],
                 QStringLiteral("Hashing file 'a.flac' and writing hash to torrent file... done."));
        QCOMPARE(log.Lines.back(), QStringLiteral("Creating torrent file was terminated."));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
    }

    void existingOutputKeptWhenNotOverwritten()
    {
        QTemporaryDir dir;
        QVERIFY(WriteFile(dir.filePath(QStringLiteral("s.flac")), "abc"));
        QVERIFY(WriteFile(dir.filePath(QStringLiteral("s.torrent")), "old"));
        TCreateTorrentOptions options;
        options.FSourceFile = dir.filePath(QStringLiteral("s.flac"));
        options.FTorrentFile = dir.filePath(QStringLiteral("s.torrent"));
        options.FPeersSource = psNoTracker;
        for (const bool overwrite : {false, true}) {
            TLog log;
            TCreateTorrentFile create(options);
            log.Follow(create.Log());
            create.SetOverwriteHandler([overwrite](const QString &) { return overwrite; });
            QCOMPARE(create.Run(), overwrite ? ctrSuccess : ctrCancelled);
            // The question comes after the file list, as the second line. value() gives an empty
            // string where the list is too short, so a missing line fails the comparison instead
            // of stopping the program.
            QCOMPARE(log.Lines.value(1), overwrite ? QStringLiteral("Deleting existing torrent file... done.")
                                                   : QStringLiteral("Deleting existing torrent file... "
                                                                    "??? (processing cancelled by user)"));
            // Without tracker and comment, created by is the first key, so this start marks a new
            // torrent; the untouched file still holds old.
            QCOMPARE(ReadAll(options.FTorrentFile).startsWith("d10:created by"), overwrite);
        }
    }

    // Every torrent we create checks 100 % on the folder it was made from:
    // what the check would refuse or cannot read is left out, with a line.
    void createdTorrentChecksOnItsSource()
    {
        QTemporaryDir dir;
        const QString root = dir.path() + QStringLiteral("/album/");
        QVERIFY(WriteFile(root + QStringLiteral("a.flac"), RandomBytes(30000, 1)));
        QVERIFY(WriteFile(root + QStringLiteral("two\nlines.flac"), RandomBytes(20000, 2)));
        QVERIFY(WriteFile(root + QStringLiteral("sub/b.flac"), RandomBytes(10000, 3)));
        QVERIFY(WriteFile(dir.path() + QStringLiteral("/outside.flac"), RandomBytes(10000, 4)));
        // A link to a file inside the folder is followed, and the content is listed once more
        // under the link's own name.
        QVERIFY(QFile::link(root + QStringLiteral("a.flac"), root + QStringLiteral("in.flac")));
        QVERIFY(QFile::link(dir.path() + QStringLiteral("/outside.flac"), root + QStringLiteral("out.flac")));
        QVERIFY(QFile::link(root + QStringLiteral("sub"), root + QStringLiteral("linked")));
        QVERIFY(QFile::link(root + QStringLiteral("gone.flac"), root + QStringLiteral("broken.flac")));
        // Opening a pipe for reading waits for a writer, so it has to be recognised before
        // anything opens it.
        QVERIFY(::mkfifo(QFile::encodeName(root + QStringLiteral("pipe.flac")).constData(), 0600) == 0);

        TCreateTorrentOptions options;
        options.FPeersSource = psNoTracker;
        options.FSourceFolder = root;
        options.FTorrentFile = dir.filePath(QStringLiteral("album.torrent"));
        TLog log;
        TCreateTorrentFile create(options);
        log.Follow(create.Log());
        QCOMPARE(create.Run(), ctrSuccess);
        QCOMPARE(create.FileList().FFiles,
                 (QStringList{QStringLiteral("a.flac"), QStringLiteral("in.flac"),
                              QStringLiteral("two\nlines.flac"), QStringLiteral("sub/b.flac")}));
        for (const QString &line :
             {QStringLiteral("Leaving out 'out.flac' (the symbolic link leads outside the source folder)."),
              QStringLiteral("Leaving out 'linked' (symbolic link to a folder)."),
              QStringLiteral("Leaving out 'broken.flac' (the symbolic link leads nowhere)."),
              QStringLiteral("Leaving out 'pipe.flac' (not a regular file).")})
            QVERIFY2(log.Lines.contains(line), qPrintable(log.Lines.join(u'\n')));

        QFile file(options.FTorrentFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        TTorrentFile torrent;
        QVERIFY(torrent.Load(&file));
        TCheckTorrent check(torrent, root, true);
        const bool checked = check.Run();
        const QStringList texts = check.Log().PlainLines();
        QVERIFY2(checked, qPrintable(texts.join(u'\n')));
        // The log shows the line break in the name as CR LF. The file's 20000 bytes start at
        // offset 60000, after a.flac and in.flac, so with pieces of 32768 they touch two pieces,
        // the second and the third.
        QVERIFY(
            texts.contains(QStringLiteral("Hashing local file 'two\r\nlines.flac'... file matches completely "
                                          "(2/2 matching pieces, all matching pieces in position).")));
    }

    // The rows accept http and https, in capitals too and with a port, but only with a host and
    // without a blank inside. Other schemes are refused, udp included, although a tracker may use
    // it.
    void webSeedUrls_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("valid");
        QTest::newRow("http") << QStringLiteral("http://seed.example/files/") << true;
        QTest::newRow("https with port") << QStringLiteral("https://seed.example:8443/a.flac") << true;
        QTest::newRow("scheme in capitals") << QStringLiteral("HTTPS://seed.example/") << true;
        QTest::newRow("ftp") << QStringLiteral("ftp://seed.example/") << false;
        QTest::newRow("udp") << QStringLiteral("udp://seed.example:80/") << false;
        QTest::newRow("no host") << QStringLiteral("http:///files/") << false;
        QTest::newRow("blank inside") << QStringLiteral("http://seed.example/a b/") << false;
        QTest::newRow("no scheme") << QStringLiteral("seed.example/files/") << false;
        QTest::newRow("empty") << QString() << false;
    }

    void webSeedUrls()
    {
        QFETCH(QString, url);
        QFETCH(bool, valid);
        QCOMPARE(IsValidWebSeedUrl(url), valid);
    }

    void v2AndHybridTorrentsCheckOnTheirSource_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("pieceSizeIndex");
        QTest::addColumn<bool>("folder");
        // The index sets the piece size as in pieceSize_data: 1 gives 16 KiB, 2 gives 32 KiB, 3
        // gives 64 KiB and 6 gives 512 KiB.
        QTest::newRow("v2 folder, 16 KiB pieces") << int(tvV2) << 1 << true;
        QTest::newRow("hybrid folder, 512 KiB pieces") << int(tvHybrid) << 6 << true;
        QTest::newRow("hybrid single file") << int(tvHybrid) << 2 << false;
        QTest::newRow("v2 single file") << int(tvV2) << 3 << false;
    }

    // What we write loads as the version asked for with its web seeds and
    // source, checks clean, and a changed byte fails exactly its piece.
    void v2AndHybridTorrentsCheckOnTheirSource()
    {
        QFETCH(int, version);
        QFETCH(int, pieceSizeIndex);
        QFETCH(bool, folder);
        QTemporaryDir dir;
        const QString root = dir.path() + QStringLiteral("/album/");
        // Large enough for at least 3 pieces in each of the four rows, so there is a second piece
        // to damage further down.
        QVERIFY(WriteFile(root + QStringLiteral("b.flac"), RandomBytes(1300001, 1)));
        QVERIFY(WriteFile(root + QStringLiteral("A.flac"), RandomBytes(40000, 2)));
        QVERIFY(WriteFile(root + QStringLiteral("empty.txt"), QByteArray()));
        QVERIFY(WriteFile(root + QStringLiteral("sub/deeper/c.flac"), RandomBytes(700000, 3)));
        QVERIFY(WriteFile(root + QStringLiteral("sub/d.flac"), RandomBytes(16384, 4)));

        TCreateTorrentOptions options;
        options.FPeersSource = psSingleTracker;
        options.FAnnounce = QStringLiteral("udp://127.0.0.1:1/announce");
        if (folder)
            options.FSourceFolder = root;
        else
            options.FSourceFile = root + QStringLiteral("b.flac");
        options.FTorrentFile = dir.filePath(QStringLiteral("album.torrent"));
        options.FTorrentVersion = TTorrentVersion(version);
        options.FPieceSizeIndex = pieceSizeIndex;
        options.FSource = QStringLiteral("TRACKER");
        options.FWebSeeds = folder ? QStringList{QStringLiteral("https://seed.example/a/"),
                                                 QStringLiteral("http://seed.example/b/")}
                                   : QStringList{QStringLiteral("https://seed.example/one")};
        TCreateTorrentFile create(options);
        TLog log;
        log.Follow(create.Log());
        QVERIFY2(create.Run() == ctrSuccess, qPrintable(log.Lines.join(u'\n')));

        const auto load = [&](TTorrentFile &ATorrent) {
            QFile file(options.FTorrentFile);
            return file.open(QIODevice::ReadOnly) && ATorrent.Load(&file);
        };
        TTorrentFile torrent;
        QVERIFY2(load(torrent), qPrintable(torrent.Error().join(u'\n')));
        QCOMPARE(int(torrent.Version()), version);
        QCOMPARE(torrent.WebSeeds(), options.FWebSeeds);
        QCOMPARE(torrent.Source(), options.FSource);
        QCOMPARE(torrent.HashV2().size(), 64);
        QCOMPARE(torrent.Multifile(), folder);
        // Five files were written, the empty one included; pad files of a hybrid torrent are not
        // counted.
        QCOMPARE(torrent.Count(), folder ? 5 : 1);
        const qint64 pieceLength = torrent.PieceLength();
        QCOMPARE(pieceLength, qint64(1) << (pieceSizeIndex + 13));
        // A v2 piece never covers two files, so each file with data starts on a piece boundary;
        // pad entries and empty files are exempt.
        for (const TTorrentSubFile &file : torrent.Files())
            QVERIFY(file.Pad || file.Len == 0 || file.Offset % pieceLength == 0);
        // As the files are aligned, the v1 and v2 hashes describe the same pieces, so both lists
        // are equally long.
        if (version == tvHybrid)
            QCOMPARE(torrent.V2Pieces().size(), torrent.Pieces().size());

        const QString data = folder ? root : root + QStringLiteral("b.flac");
        {
            TCheckTorrent check(torrent, data, true);
            const bool checked = check.Run();
            QVERIFY2(checked, qPrintable(check.Log().PlainLines().join(u'\n')));
            QCOMPARE(check.Stats().dPercentagePiecesMatchingOverall, 100.0);
        }
        // One byte of b.flac, in its second piece.
        QFile b(root + QStringLiteral("b.flac"));
        QVERIFY(b.open(QIODevice::ReadWrite));
        QVERIFY(b.seek(pieceLength + 5));
        const char old = b.read(1).at(0);
        QVERIFY(b.seek(pieceLength + 5));
        // XOR with a value other than 0 changes the byte whatever it was.
        QVERIFY(b.write(QByteArray(1, char(old ^ 0x5A))) == 1);
        // Closing writes the buffered byte out before the check reads the file.
        b.close();
        TTorrentFile again;
        QVERIFY(load(again));
        TCheckTorrent check(again, data, false);
        QVERIFY(!check.Run());
        // Rounded up: with 524288 bytes a piece, 1300001 bytes are 3 pieces, so the log must say
        // 2/3; with 16384 it is 79/80.
        const qint64 pieces = (1300001 + pieceLength - 1) / pieceLength;
        QVERIFY2(
            check.Log().PlainLines().contains(
                QStringLiteral("Hashing local file 'b.flac'... file matches only partially (%1/%2 matching "
                               "pieces).")
                    .arg(pieces - 1)
                    .arg(pieces)),
            qPrintable(check.Log().PlainLines().join(u'\n')));
        // Both kinds of hash are tested against the same damaged data, so both must reject the
        // same piece and agree.
        if (version == tvHybrid)
            QVERIFY(check.Log().PlainLines().contains(
                QStringLiteral("Comparing the v1 and v2 hashes of the torrent... both agree.")));
    }

    // A name that is not UTF-8 cannot be written into a torrent; leaving the
    // file out would describe other data than the folder holds.
    void nameNotUtf8RefusesCreation()
    {
        QTemporaryDir dir;
        const QByteArray root = QFile::encodeName(dir.path()) + "/album/";
        QVERIFY(WriteFile(QFile::decodeName(root) + QStringLiteral("sub/ok.flac"), "data"));
        // The byte E9 starts a longer UTF-8 sequence but a dot follows, so the name is invalid.
        // open() passes it on unchanged, where a QString would have to be encoded first. The
        // escape ends at the dot, which is no hex digit.
        const int fd = ::open((root + "sub/caf\xe9.flac").constData(), O_WRONLY | O_CREAT, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "data", 4), 4);
        ::close(fd);
        TLog log;
        TCreateTorrentFileList list;
        QVERIFY(!GetFileListForTorrentToCreate(QFile::decodeName(root), QString(), list, log.Model));
        // One bad name stops the whole listing, though ok.flac beside it is usable; the log shows
        // the byte as an escape.
        QCOMPARE(log.Lines.back(),
                 QStringLiteral("Generating file list... the name of 'sub/caf\\xE9.flac' is not "
                                "valid UTF-8, and a torrent cannot name it."));
        QCOMPARE(log.Colors.back(), CL_ErrorRed);
    }

    void missingPaths()
    {
        QTemporaryDir dir;
        TCreateTorrentOptions options;
        options.FSourceFolder = dir.filePath(QStringLiteral("gone/"));
        options.FTorrentFile = dir.filePath(QStringLiteral("x.torrent"));
        TLog log;
        TCreateTorrentFile create(options);
        log.Follow(create.Log());
        QCOMPARE(create.Run(), ctrError);
        QCOMPARE(log.Lines.first(), QStringLiteral("Folder to create torrent from cannot be found."));
        // The source folder is still missing here, so the first line also shows that the output
        // directory is checked before the source.
        options.FTorrentFile = dir.filePath(QStringLiteral("nodir/x.torrent"));
        TLog log2;
        TCreateTorrentFile create2(options);
        log2.Follow(create2.Log());
        QCOMPARE(create2.Run(), ctrError);
        QCOMPARE(log2.Lines.first(),
                 QStringLiteral("The directory to save the torrent file to cannot be found."));
    }
};

QTEST_GUILESS_MAIN(TestCreateTorrent)
#include "tst_createtorrent.moc"
