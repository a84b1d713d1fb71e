// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "TestSupport.h"

#include "misc/uMiscMessages.h"
#include "torrent/uCheckTorrent.h"
#include "torrent/uCreateTorrentFile.h"
#include "torrent/uTorrentFile.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <random>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Returns an empty array both for an empty file and for one that cannot be opened. Callers that
// index into the result, such as the "corrupt" change, therefore count on the file having been
// written before.
QByteArray ReadFile(const QString &APath)
{
    QFile file(APath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The piece length behind the expected counts in this test. It has to agree with FPieceSizeIndex =
// 1 in MakeTorrent: 50000 bytes make 4 pieces, the last one holding 50000 - 3 * 16384 = 848 bytes.
constexpr qint64 i_Piece = 16384;

// Creates APath.torrent with 16 KiB pieces and loads it.
bool MakeTorrent(const QString &ASource, bool AFolder, const QString &ATorrent, TTorrentFile &ATorrentFile)
{
    // A source folder is handed over with a trailing slash, a source file as it is. The
    // conditional below picks the option to fill, and the other one keeps its default.
    TCreateTorrentOptions options;
    options.FPeersSource = psNoTracker;
    (AFolder ? options.FSourceFolder : options.FSourceFile) = AFolder ? ASource + u'/' : ASource;
    options.FTorrentFile = ATorrent;
    // Has to stand for 16 KiB pieces. With another size, the piece counts, the percentages and the
    // offsets computed from i_Piece would no longer fit the torrent.
    options.FPieceSizeIndex = 1;
    TCreateTorrentFile create(options);
    if (create.Run() != ctrSuccess)
        return false;
    // The torrent is read back from disk, so what the tests check against has gone through both
    // the writer and the loader. A load that leaves an entry in the error list counts as a failure
    // too.
    QFile file(ATorrent);
    return file.open(QIODevice::ReadOnly) && ATorrentFile.Load(&file) && ATorrentFile.Error().isEmpty();
}

QStringList Texts(const TCheckTorrent &ACheck)
{
    return ACheck.Log().PlainLines();
}

// Builds the complete log line of one file, which the tests compare character by character. Both
// values go into a single arg() call, so a "%1" or "%2" inside a file name would not be replaced a
// second time.
QString Hashing(const QString &AName, const QString &AVerdict)
{
    return QStringLiteral("Hashing local file '%1'... %2").arg(AName, AVerdict);
}

// Gives the verdict for AM matching pieces out of the AN pieces a file touches. AExtra is the text
// about positions that a search for misplaced pieces adds. No match at all has a wording of its
// own in the log ("does not match"), so callers write 0/n verdicts out themselves instead of
// calling this.
QString Verdict(int AM, int AN, const QString &AExtra = QString())
{
    if (AM == AN && AExtra.isEmpty())
        return QStringLiteral("file matches completely (%1/%2 matching pieces).").arg(AM).arg(AN);
    if (AM == AN)
        return QStringLiteral("file matches completely (%1/%2 matching pieces, %3).")
            .arg(AM)
            .arg(AN)
            .arg(AExtra);
    if (AExtra.isEmpty())
        return QStringLiteral("file matches only partially (%1/%2 matching pieces).").arg(AM).arg(AN);
    return QStringLiteral("file matches only partially (%1/%2 matching pieces, %3).")
        .arg(AM)
        .arg(AN)
        .arg(AExtra);
}

// Exchanges two pieces of a file, so that their contents stay valid but sit at the wrong offsets.
// Both have to be full pieces: a shorter last piece would change the offsets of the data after it.
void SwapPieces(const QString &APath, qint64 AFirst, qint64 ASecond)
{
    QByteArray data = ReadFile(APath);
    // Kept aside first, because the next line overwrites this range.
    const QByteArray first = data.mid(AFirst * i_Piece, i_Piece);
    data.replace(AFirst * i_Piece, i_Piece, data.mid(ASecond * i_Piece, i_Piece));
    data.replace(ASecond * i_Piece, i_Piece, first);
    // QVERIFY returns from this helper, not from the test that called it. The failure is recorded,
    // but the caller goes on.
    QVERIFY(WriteFile(APath, data));
}

// Encodes a bencoded string, the byte count before the bytes: "a.bin" becomes "5:a.bin". The count
// is in bytes, so names that are not UTF-8 and binary digests pass through unchanged.
QByteArray Str(const QByteArray &ABytes)
{
    return QByteArray::number(ABytes.size()) + ':' + ABytes;
}

// Encodes a bencoded integer: 16384 becomes "i16384e". Negative values are written as they are,
// which the "negative length" row relies on.
QByteArray Int(qint64 AValue)
{
    return 'i' + QByteArray::number(AValue) + 'e';
}

// A file entry of a multi-file torrent: length, path components, attributes.
struct TEntry {
    qint64 Len;
    QList<QByteArray> Path;
    // Left out of the torrent when empty; "p" marks a pad file.
    QByteArray Attr;
};

// Writes a v1 torrent by hand, for cases that need exact control over lengths, path bytes,
// attributes or digests. Nothing is checked for consistency, so callers can describe files that
// could not exist. The result ends in "ee", closing the info dictionary and the outer one;
// ReloadForgetsTheLastTorrent cuts those two bytes off to add more keys.
QByteArray MultiFileTorrent(const QList<TEntry> &AFiles, qint64 APieceLength, const QByteArray &APieces)
{
    QByteArray files = "l";
    for (const TEntry &file : AFiles) {
        // Bencoded dictionaries keep their keys sorted, hence attr, length, path. An entry of 5
        // bytes named a.bin becomes "d6:lengthi5e4:pathl5:a.binee".
        files += "d";
        if (!file.Attr.isEmpty())
            files += "4:attr" + Str(file.Attr);
        files += "6:length" + Int(file.Len) + "4:pathl";
        for (const QByteArray &part : file.Path)
            files += Str(part);
        // Closes the path list, then the entry's dictionary.
        files += "ee";
    }
    files += "e";
    return "d4:infod5:files" + files + "4:name5:album12:piece length" + Int(APieceLength) + "6:pieces" +
           Str(APieces) + "ee";
}

// Computes the v1 "pieces" string, 20 bytes of SHA-1 for each piece. AData has to be the files
// joined in torrent order, zeros of pad files included, because pieces run across file borders.
QByteArray Digests(const QByteArray &AData, qint64 APieceLength)
{
    QByteArray digests;
    // mid() stops at the end of the data, so the last piece is hashed at its real length: 20000
    // bytes give one digest over 16384 bytes and one over 3616. Empty data gives no digests.
    for (qint64 at = 0; at < AData.size(); at += APieceLength)
        digests += QCryptographicHash::hash(AData.mid(at, APieceLength), QCryptographicHash::Sha1);
    return digests;
}

// Loads a torrent from memory and, as MakeTorrent does, takes a non-empty error list for a failure
// even where Load() returns true.
bool LoadTorrent(const QByteArray &ABytes, TTorrentFile &ATorrent)
{
    QBuffer buffer;
    // The data has to be set before open(): QBuffer ignores setData() while it is open.
    buffer.setData(ABytes);
    buffer.open(QIODevice::ReadOnly);
    return ATorrent.Load(&buffer) && ATorrent.Error().isEmpty();
}

} // namespace

// Checks TCheckTorrent from the outside: a test writes files into a temporary folder, makes or
// hand-writes a torrent for them, damages the files or the torrent, runs the check and compares
// its result with the log lines. Qt Test runs the private slots in the order they are declared,
// and a slot ending in _data supplies the rows for the slot of the same name. Nothing is shared
// between tests through members.
class TestCheckTorrent : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void MultiFile_data();
    void MultiFile();
    void SingleFile_data();
    void SingleFile();
    void DownloadFolder();
    void Cancel();
    void PiecesNotFittingSize();
    void HugeLengths_data();
    void HugeLengths();
    void PadFiles();
    void RawPathBytes();
    void FileSwappedForLink();
    void SingleFileUnreadable();
    void PercentInLocale();
    void V2Malformed_data();
    void V2Malformed();
    void HybridHalvesDisagree();
    void ReloadForgetsTheLastTorrent();
    void LinesWhileHashing();

private:
    // Kept out of the slots section because Qt Test would otherwise try to run it as a test.
    void CheckMultiFile(const QString &change, bool outOfPos, const QStringList &verdicts,
                        const QString &overall, bool success, int tiny);
};

// album: a.bin [0,100000) pieces 0-6, c/c.bin [100000,140000) pieces 6-8,
// c/z.bin empty, d/d.bin [140000,160000) pieces 8-9; 10 pieces in all.
void TestCheckTorrent::MultiFile_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("outOfPos");
    QTest::addColumn<QStringList>("verdicts"); // a, c, z, d
    QTest::addColumn<QString>("overall");
    QTest::addColumn<bool>("success");

    // An empty file touches no piece, so its line has no counts and it does not spoil the result.
    const QString skipped = QStringLiteral("skipped (file size is zero).");
    const QString allIn = QStringLiteral("all matching pieces in position");
    QTest::newRow("intact") << QString() << false
                            << QStringList{Verdict(7, 7), Verdict(3, 3), skipped, Verdict(2, 2)}
                            << QStringLiteral("Overall 100.0% of the pieces match.") << true;
    QTest::newRow("intact, search")
        << QString() << true
        << QStringList{Verdict(7, 7, allIn), Verdict(3, 3, allIn), skipped, Verdict(2, 2, allIn)}
        << QStringLiteral(
               "Overall 100.0% of the pieces match. 100.0% of the matching pieces are in position.")
        << true;
    // 20000 / 16384 is 1.2, so the changed byte lies in piece 1, which belongs to a.bin alone: 9
    // of 10 pieces are left.
    QTest::newRow("byte in piece 1") << QStringLiteral("corrupt 20000") << false
                                     << QStringList{Verdict(6, 7), Verdict(3, 3), skipped, Verdict(2, 2)}
                                     << QStringLiteral("Overall 90.0% of the pieces match.") << false;
    // Piece 6 covers the bytes from 98304 to 114688, the end of a.bin and the start of c.bin. One
    // bad byte at 99000 therefore costs both files a match but counts once in the overall figure.
    QTest::newRow("byte in shared piece 6")
        << QStringLiteral("corrupt 99000") << false
        << QStringList{Verdict(6, 7), Verdict(2, 3), skipped, Verdict(2, 2)}
        << QStringLiteral("Overall 90.0% of the pieces match.") << false;
    // Without c.bin, pieces 6, 7 and 8 cannot be verified. Its neighbours a.bin and d.bin lose the
    // piece they share with it, which leaves 7 of 10.
    QTest::newRow("missing file") << QStringLiteral("remove") << false
                                  << QStringList{Verdict(6, 7), QStringLiteral("file is missing."), skipped,
                                                 Verdict(1, 2)}
                                  << QStringLiteral("Overall 70.0% of the pieces match.") << false;
    // At 20000 bytes c.bin ends at offset 120000 of the whole. Piece 6 ends at 114688 and still
    // matches; pieces 7 and 8 lack data, and piece 8 is lost to d.bin as well.
    QTest::newRow("short file") << QStringLiteral("truncate") << false
                                << QStringList{Verdict(7, 7), Verdict(1, 3), skipped, Verdict(1, 2)}
                                << QStringLiteral("Overall 80.0% of the pieces match.") << false;
    // A file that is too long is rejected as a whole, even though its first 40000 bytes are
    // unchanged, so the counts are those of the missing file.
    QTest::newRow("bigger file")
        << QStringLiteral("grow") << false
        << QStringList{Verdict(6, 7),
                       QStringLiteral(
                           "invalid file (size of local file is bigger than specified by torrent file)."),
                       skipped, Verdict(1, 2)}
        << QStringLiteral("Overall 70.0% of the pieces match.") << false;
    // The link points at the very bytes the torrent expects. Pieces 8 and 9 are lost because the
    // link is refused, not because the data differs.
    QTest::newRow("link outside") << QStringLiteral("link") << false
                                  << QStringList{Verdict(7, 7), Verdict(2, 3), skipped,
                                                 QStringLiteral(
                                                     "refused (the path leads outside the selected folder).")}
                                  << QStringLiteral("Overall 80.0% of the pieces match.") << false;
    // The data matches completely, yet the run does not count as a success, because the folder
    // name differs from the torrent's.
    QTest::newRow("folder renamed") << QStringLiteral("rename") << false
                                    << QStringList{Verdict(7, 7), Verdict(3, 3), skipped, Verdict(2, 2)}
                                    << QStringLiteral("Overall 100.0% of the pieces match.") << false;
    // Without a search, pieces 2 and 3 are compared with their own digests alone, so both fail.
    QTest::newRow("swapped, no search") << QStringLiteral("swap") << false
                                        << QStringList{Verdict(5, 7), Verdict(3, 3), skipped, Verdict(2, 2)}
                                        << QStringLiteral("Overall 80.0% of the pieces match.") << false;
    // With a search, both swapped pieces are found, so a.bin has 7 of 7 matches but 5 in position.
    // Verdict() would call equal counts a complete match, hence the replaced words. Overall, 8 of
    // 10 matches are in position, which is 80%, and the run still fails.
    QTest::newRow("swapped, search")
        << QStringLiteral("swap") << true
        << QStringList{Verdict(7, 7, QStringLiteral("5 matching pieces in position"))
                           .replace(QStringLiteral("completely"), QStringLiteral("only partially")),
                       Verdict(3, 3, allIn), skipped, Verdict(2, 2, allIn)}
        << QStringLiteral("Overall 100.0% of the pieces match. 80.0% of the matching pieces are in position.")
        << false;
}

// Also followed by 1,100 files of a byte each in "t", the last piece's: the
// way a check of very many tiny files takes.
void TestCheckTorrent::MultiFile()
{
    QFETCH(QString, change);
    QFETCH(bool, outOfPos);
    QFETCH(QStringList, verdicts);
    QFETCH(QString, overall);
    QFETCH(bool, success);
    // The same expectations serve both sizes: 160000 + 1100 bytes still fit into 10 pieces of
    // 16384 (163840), so the tiny files join piece 9 and no percentage changes.
    for (const int tiny : {0, 1100})
        CheckMultiFile(change, outOfPos, verdicts, overall, success, tiny);
}

// Runs one row on a fresh album: write the files, make the torrent, apply the change, check,
// compare the log. A failed comparison leaves this method only, so MultiFile() still goes on to
// the next size.
void TestCheckTorrent::CheckMultiFile(const QString &change, bool outOfPos, const QStringList &verdicts,
                                      const QString &overall, bool success, int tiny)
{
    QTemporaryDir dir;
    const QString album = dir.path() + QStringLiteral("/album");
    QVERIFY(WriteFile(album + QStringLiteral("/a.bin"), RandomBytes(100000, 1)));
    QVERIFY(WriteFile(album + QStringLiteral("/c/c.bin"), RandomBytes(40000, 2)));
    QVERIFY(WriteFile(album + QStringLiteral("/c/z.bin"), QByteArray()));
    QVERIFY(WriteFile(album + QStringLiteral("/d/d.bin"), RandomBytes(20000, 3)));
    QStringList tinyLines;
    for (int i = 0; i < tiny; ++i) {
        // Four digits with leading zeros make the order by name the same as the order by number,
        // and tinyLines expects the lines in that order.
        const QString name = QStringLiteral("t/%1").arg(i, 4, 10, QChar(u'0'));
        QVERIFY(WriteFile(album + u'/' + name, QByteArray(1, char(i))));
        // A link out of the folder in place of d.bin spoils the piece they share with it.
        tinyLines << Hashing(name, change == QStringLiteral("link")
                                       ? QStringLiteral("file does not match (0/1 matching pieces).")
                                       : Verdict(1, 1));
    }
    TTorrentFile torrent;
    // Made from the intact files. The changes have to come after this, or the torrent would
    // describe the damaged data and match it.
    QVERIFY(MakeTorrent(album, true, dir.path() + QStringLiteral("/album.torrent"), torrent));
    QCOMPARE(torrent.Pieces().size(), size_t(10));

    const QString c = album + QStringLiteral("/c/c.bin");
    // The number behind "corrupt " (8 characters) is the offset of the byte to change in a.bin.
    // Flipping a bit makes sure that the byte differs, whatever value it had.
    if (change.startsWith(QStringLiteral("corrupt"))) {
        const QString a = album + QStringLiteral("/a.bin");
        QByteArray data = ReadFile(a);
        const int at = change.mid(8).toInt();
        data[at] = char(data[at] ^ 1);
        QVERIFY(WriteFile(a, data));
    } else if (change == QStringLiteral("remove")) {
        QVERIFY(QFile::remove(c));
    } else if (change == QStringLiteral("truncate")) {
        QVERIFY(QFile::resize(c, 20000));
    } else if (change == QStringLiteral("grow")) {
        // One byte more than the torrent gives is enough for the file to count as too big.
        QVERIFY(QFile::resize(c, 40001));
    } else if (change == QStringLiteral("link")) {
        const QString d = album + QStringLiteral("/d/d.bin");
        const QString outside = dir.path() + QStringLiteral("/outside.bin");
        // The file is moved, not rewritten, so the link leads to identical content.
        QVERIFY(QFile::rename(d, outside));
        QVERIFY(QFile::link(outside, d));
    } else if (change == QStringLiteral("swap")) {
        SwapPieces(album + QStringLiteral("/a.bin"), 2, 3);
    }

    QString folder = album;
    // Renamed after the torrent was made, so the torrent still carries the name "album".
    if (change == QStringLiteral("rename")) {
        folder = dir.path() + QStringLiteral("/other");
        QVERIFY(QDir().rename(album, folder));
    }

    TCheckTorrent check(torrent, folder, outOfPos);
    int changes = 0;
    // Counts the reports of changed lines; the number depends on the run, so the test asks for at
    // least one.
    check.Log().SetChangeHandler([&changes](int) { ++changes; });
    QCOMPARE(check.Run(), success);
    QVERIFY(changes > 0);
    const QStringList texts = Texts(check);
    QCOMPARE(texts[0],
             QStringLiteral("Checking selected folder... subfolder name %1 'Downloads as' property.")
                 .arg(change == QStringLiteral("rename") ? QStringLiteral("does not match")
                                                         : QStringLiteral("matches")));
    QCOMPARE(texts.mid(1, 4), (QStringList{Hashing(QStringLiteral("a.bin"), verdicts[0]),
                                           Hashing(QStringLiteral("c/c.bin"), verdicts[1]),
                                           Hashing(QStringLiteral("c/z.bin"), verdicts[2]),
                                           Hashing(QStringLiteral("d/d.bin"), verdicts[3])}));
    // tinyLines is written without the text about positions that a search adds, so it can be
    // compared only where no search takes place.
    if (!outOfPos)
        QCOMPARE(texts.mid(5, tiny), tinyLines);
    QVERIFY(texts.contains(overall));
    QCOMPARE(texts.last(),
             success ? QStringLiteral("No errors occurred.") : QStringLiteral("There were errors."));
    // The search adds this line directly after those of the files: one folder line, four named
    // files and the tiny ones come before it.
    if (outOfPos)
        QCOMPARE(
            texts[5 + tiny],
            QStringLiteral("Updating statistics with pieces that match but are out of position... done."));
    // The piece states have to agree with the log: the two swapped pieces are valid but misplaced,
    // and the piece after them is untouched.
    if (change == QStringLiteral("swap") && outOfPos) {
        QCOMPARE(torrent.Pieces()[2].Status, tpsValidOutOfPos);
        QCOMPARE(torrent.Pieces()[3].Status, tpsValidOutOfPos);
        QCOMPARE(torrent.Pieces()[4].Status, tpsValidInPos);
    }
}

// Given the folder a client downloads into, the check looks in the torrent's
// folder inside it, but never through a link and never when the chosen
// folder already carries the torrent's name.
void TestCheckTorrent::DownloadFolder()
{
    QTemporaryDir dir;
    const QString dl = dir.path() + QStringLiteral("/dl");
    const QString album = dl + QStringLiteral("/album");
    QVERIFY(WriteFile(album + QStringLiteral("/a.bin"), RandomBytes(50000, 4)));
    QVERIFY(WriteFile(album + QStringLiteral("/b/b.bin"), RandomBytes(3000, 5)));
    TTorrentFile torrent;
    QVERIFY(MakeTorrent(album, true, dir.path() + QStringLiteral("/album.torrent"), torrent));
    // Names the folder that is really checked. It is the first line of the log when the check
    // moves into the subfolder, ahead of the usual folder line.
    const QString notice =
        QStringLiteral("The selected folder holds a subfolder named as the torrent: checking "
                       "'%1' instead.")
            .arg(album);
    {
        TCheckTorrent check(torrent, dl, false);
        QVERIFY(check.Run());
        const QStringList texts = Texts(check);
        QCOMPARE(texts.mid(0, 2),
                 (QStringList{notice, QStringLiteral("Checking selected folder... subfolder name matches "
                                                     "'Downloads as' property.")}));
        QVERIFY(texts.contains(QStringLiteral("Overall 100.0% of the pieces match.")));
    }
    // The torrent's own folder holding one of the same name is checked as given.
    QVERIFY(WriteFile(album + QStringLiteral("/album/x.bin"), QByteArray("x")));
    {
        TCheckTorrent check(torrent, album, false);
        // The additional album/x.bin is not in the torrent, and a file the torrent does not list
        // does not make the check fail.
        QVERIFY(check.Run());
        QVERIFY(!Texts(check).contains(notice));
    }
    // A link of the torrent's name leads nowhere.
    const QString links = dir.path() + QStringLiteral("/links");
    QVERIFY(QDir().mkpath(links));
    // The link leads to the intact album, so following it would make the check succeed. The
    // failure expected below shows that it was not followed.
    QVERIFY(QFile::link(album, links + QStringLiteral("/album")));
    {
        TCheckTorrent check(torrent, links, false);
        QVERIFY(!check.Run());
        QVERIFY(Texts(check).first().startsWith(QStringLiteral("Checking selected folder... subfolder name "
                                                               "does not match")));
    }
}

void TestCheckTorrent::SingleFile_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("outOfPos");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("overall"); // empty: no overall line
    QTest::addColumn<bool>("success");

    const QString allIn = QStringLiteral("all matching pieces in position");
    QTest::newRow("intact") << QString() << false << Verdict(4, 4)
                            << QStringLiteral("Overall 100.0% of the pieces match.") << true;
    QTest::newRow("intact, search")
        << QString() << true << Verdict(4, 4, allIn)
        << QStringLiteral(
               "Overall 100.0% of the pieces match. 100.0% of the matching pieces are in position.")
        << true;
    // 40000 bytes hold pieces 0 and 1 in full (32768 bytes) and a part of piece 2, so 2 of 4
    // match.
    QTest::newRow("shorter") << QStringLiteral("truncate") << false << Verdict(2, 4)
                             << QStringLiteral("Overall 50.0% of the pieces match.") << false;
    // A single file that is too long ends the check without an overall percentage, unlike a file
    // that is too long inside a folder.
    QTest::newRow("longer")
        << QStringLiteral("grow") << false
        << QStringLiteral("invalid file (size of local file is bigger than specified by torrent file).")
        << QString() << false;
    // Zero bytes are an error here because the torrent expects 50000, whereas an empty file that
    // the torrent lists as empty is skipped.
    QTest::newRow("empty") << QStringLiteral("empty") << false
                           << QStringLiteral("invalid local file (file size is zero).") << QString() << false;
    // Pieces 0 and 1 change places: 4 of 4 are found, 2 of them in position, which is 50% of the
    // matches and not a success.
    QTest::newRow("swapped, search")
        << QStringLiteral("swap") << true
        << QStringLiteral("file matches only partially (4/4 matching pieces, 2 matching pieces in position).")
        << QStringLiteral("Overall 100.0% of the pieces match. 50.0% of the matching pieces are in position.")
        << false;
}

void TestCheckTorrent::SingleFile()
{
    QFETCH(QString, change);
    QFETCH(bool, outOfPos);
    QFETCH(QString, verdict);
    QFETCH(QString, overall);
    QFETCH(bool, success);

    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/track.flac");
    QVERIFY(WriteFile(path, RandomBytes(50000, 4)));
    TTorrentFile torrent;
    QVERIFY(MakeTorrent(path, false, dir.path() + QStringLiteral("/track.torrent"), torrent));
    // 50000 / 16384 is 3.05, so there are three full pieces and a short one.
    QCOMPARE(torrent.Pieces().size(), size_t(4));
    if (change == QStringLiteral("truncate"))
        QVERIFY(QFile::resize(path, 40000));
    else if (change == QStringLiteral("grow"))
        QVERIFY(QFile::resize(path, 50001));
    else if (change == QStringLiteral("empty"))
        QVERIFY(QFile::resize(path, 0));
    else if (change == QStringLiteral("swap"))
        SwapPieces(path, 0, 1);

    TCheckTorrent check(torrent, path, outOfPos);
    QCOMPARE(check.Run(), success);
    const QStringList texts = Texts(check);
    QCOMPARE(texts[0],
             QStringLiteral("Checking selected file... file name matches 'Downloads as' property."));
    QCOMPARE(texts[1], Hashing(QStringLiteral("track.flac"), verdict));
    // An empty expectation is a demand as well: the overall line must then be absent.
    if (overall.isEmpty())
        QVERIFY(!texts.join(u'\n').contains(QStringLiteral("Overall")));
    else
        QVERIFY(texts.contains(overall));
    QCOMPARE(texts.last(),
             success ? QStringLiteral("No errors occurred.") : QStringLiteral("There were errors."));
}

void TestCheckTorrent::Cancel()
{
    QTemporaryDir dir;
    const QString album = dir.path() + QStringLiteral("/album");
    QVERIFY(WriteFile(album + QStringLiteral("/a.bin"), RandomBytes(100000, 1)));
    QVERIFY(WriteFile(album + QStringLiteral("/b.bin"), RandomBytes(100000, 2)));
    TTorrentFile torrent;
    QVERIFY(MakeTorrent(album, true, dir.path() + QStringLiteral("/album.torrent"), torrent));
    TCheckTorrent check(torrent, album, true);
    // Cancels from inside Run(), at the first progress report. The handler refers to the check
    // itself, which lives until the end of the test.
    check.SetProgressHandler([&check](qint64, qint64) { check.Cancel(); });
    QVERIFY(!check.Run());
    const QStringList texts = Texts(check);
    // A cancelled run has no complete counts, so it must not give a percentage, and it ends with
    // the line about the abort, not the one about errors.
    QVERIFY(!texts.join(u'\n').contains(QStringLiteral("Overall")));
    QCOMPARE(texts.last(), QStringLiteral("Checking torrent was aborted."));
}

// A torrent whose digests do not cover its length (here: none at all) is
// refused before any file is opened.
void TestCheckTorrent::PiecesNotFittingSize()
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/x");
    QVERIFY(WriteFile(path, QByteArrayLiteral("12345")));
    // Five bytes need one digest of 20 bytes, but "6:pieces0:" supplies none.
    QVERIFY(WriteFile(dir.path() + QStringLiteral("/x.torrent"),
                      QByteArrayLiteral("d4:infod6:lengthi5e4:name1:x12:piece lengthi16384e6:pieces0:ee")));
    QFile file(dir.path() + QStringLiteral("/x.torrent"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    TTorrentFile torrent;
    // Loading accepts this torrent. The mismatch is the check's to find, so the refusal shows up
    // in its log and not in the loader's errors.
    QVERIFY(torrent.Load(&file));
    QVERIFY(torrent.Pieces().empty());
    TCheckTorrent check(torrent, path, true);
    QVERIFY(!check.Run());
    const QStringList texts = Texts(check);
    QCOMPARE(texts[1],
             QStringLiteral("Invalid torrent file (the number of pieces does not fit the total size)."));
    QCOMPARE(texts.last(), QStringLiteral("There were errors."));
}

// Lengths near the largest file size a torrent can describe: consistent
// torrents are checked (the data is missing or short), a length sum that
// does not fit is refused when loading.
void TestCheckTorrent::HugeLengths_data()
{
    QTest::addColumn<QList<qint64>>("lengths");
    QTest::addColumn<qint64>("pieceLength");
    QTest::addColumn<QStringList>("verdicts"); // empty: refused when loading

    constexpr qint64 max = std::numeric_limits<qint64>::max();
    constexpr qint64 big = qint64(1) << 62;
    const QString missing = QStringLiteral("file is missing.");
    // f0.bin is there but holds 5 bytes, so it is opened and found too short; the other files of
    // these rows are never written and are reported missing.
    QTest::newRow("2^62 in one piece")
        << QList<qint64>{big} << big
        << QStringList{QStringLiteral("file does not match (0/1 matching pieces).")};
    // f0.bin has exactly its 5 bytes here, but its one piece also covers the missing f1.bin and so
    // cannot match.
    QTest::newRow("2^63-1 in one piece")
        << QList<qint64>{5, max - 5} << max
        << QStringList{QStringLiteral("file does not match (0/1 matching pieces)."), missing};
    // The total is 2^62 + 1, one full piece and 2 bytes over. f0.bin reaches into both pieces,
    // hence 0/2.
    QTest::newRow("pieces of 2^62 - 1")
        << QList<qint64>{big, 1} << big - 1
        << QStringList{QStringLiteral("file does not match (0/2 matching pieces)."), missing};
    // 2^62 + 2^62 is 2^63, one more than a qint64 can hold; the next row passes the same limit
    // with 1 added to the maximum.
    QTest::newRow("sum overflows") << QList<qint64>{big, big} << big << QStringList{};
    QTest::newRow("sum overflows by one") << QList<qint64>{max, 1} << big << QStringList{};
}

void TestCheckTorrent::HugeLengths()
{
    QFETCH(QList<qint64>, lengths);
    QFETCH(qint64, pieceLength);
    QFETCH(QStringList, verdicts);

    QTemporaryDir dir;
    const QString album = dir.path() + QStringLiteral("/album");
    QVERIFY(WriteFile(album + QStringLiteral("/f0.bin"), QByteArrayLiteral("short")));
    QList<TEntry> files;
    qint64 pieces = 0;
    qint64 total = 0;
    for (int i = 0; i < lengths.size(); ++i) {
        files.append({lengths[i], {QByteArrayLiteral("f") + QByteArray::number(i) + ".bin"}, {}});
        // Rounds up through the remainder, because adding pieceLength - 1 first would overflow for
        // a total near 2^63. If the sum itself overflows, pieces keeps its last count; the torrent
        // is expected to be refused when loading anyway.
        if (!__builtin_add_overflow(total, lengths[i], &total))
            pieces = total / pieceLength + (total % pieceLength != 0);
    }
    TTorrentFile torrent;
    const bool loaded =
        LoadTorrent(MultiFileTorrent(files, pieceLength, QByteArray(20 * pieces, 'x')), torrent);
    if (verdicts.isEmpty()) {
        QVERIFY(!loaded);
        // value(0) gives an empty string if there is no error at all, so the comparison fails
        // cleanly instead of reading past the list.
        QCOMPARE(torrent.Error().value(0), c_DecodeFailureMessage);
        return;
    }
    QVERIFY2(loaded, qPrintable(torrent.Error().join(u'|')));
    TCheckTorrent check(torrent, album, false);
    QVERIFY(!check.Run());
    const QStringList texts = Texts(check);
    for (int i = 0; i < verdicts.size(); ++i)
        QCOMPARE(texts.value(1 + i), Hashing(QStringLiteral("f%1.bin").arg(i), verdicts[i]));
    QCOMPARE(texts.last(), QStringLiteral("There were errors."));
}

// Pad files (BEP 47) are zeros that align the next file to a piece: they are
// hashed as zeros, never looked for on disk and get no line of their own.
void TestCheckTorrent::PadFiles()
{
    QTemporaryDir dir;
    const QString album = dir.path() + QStringLiteral("/album");
    const QByteArray a = RandomBytes(100000, 1);
    const QByteArray c = RandomBytes(40000, 2);
    // 7 * 16384 - 100000 = 14688 zeros fill up piece 6, so that c.bin starts exactly at piece 7.
    const qint64 pad = 7 * i_Piece - a.size();
    QVERIFY(WriteFile(album + QStringLiteral("/a.bin"), a));
    QVERIFY(WriteFile(album + QStringLiteral("/c.bin"), c));
    // What the pieces are computed over, zeros included. The album on disk has no .pad folder, so
    // the check has to supply the zeros itself for piece 6 to match.
    const QByteArray data = a + QByteArray(pad, '\0') + c;
    TTorrentFile torrent;
    QVERIFY(LoadTorrent(MultiFileTorrent({{a.size(), {"a.bin"}, {}},
                                          {pad, {".pad", QByteArray::number(pad)}, "p"},
                                          {c.size(), {"c.bin"}, {}}},
                                         i_Piece, Digests(data, i_Piece)),
                        torrent));
    // Pad files are counted apart from the real ones.
    QCOMPARE(torrent.Count(), 2);
    QCOMPARE(torrent.PadCount(), 1);
    TCheckTorrent check(torrent, album, true);
    QVERIFY(check.Run());
    const QStringList texts = Texts(check);
    const QString allIn = QStringLiteral("all matching pieces in position");
    // a.bin touches pieces 0 to 6 and c.bin pieces 7 to 9. They share none, and the lines of the
    // two files follow each other with nothing for the pad file between them.
    QCOMPARE(texts.mid(1, 2), (QStringList{Hashing(QStringLiteral("a.bin"), Verdict(7, 7, allIn)),
                                           Hashing(QStringLiteral("c.bin"), Verdict(3, 3, allIn))}));
    QVERIFY(texts.contains(QStringLiteral(
        "Overall 100.0% of the pieces match. 100.0% of the matching pieces are in position.")));

    // A pad file of a piece or more pads nothing: the torrent is refused
    // before any zeros are hashed.
    const qint64 long_ = 2 * i_Piece;
    TTorrentFile padded;
    // The number of digests has to fit: (100000 + 32768) / 16384 is 8.1, so 9 are needed.
    // Otherwise the torrent would be refused for its piece count and not for the pad file.
    QVERIFY(LoadTorrent(MultiFileTorrent({{a.size(), {"a.bin"}, {}}, {long_, {".pad", "long"}, "p"}}, i_Piece,
                                         QByteArray(20 * ((a.size() + long_) / i_Piece + 1), 'x')),
                        padded));
    TCheckTorrent refused(padded, album, false);
    QVERIFY(!refused.Run());
    QCOMPARE(Texts(refused).value(1),
             QStringLiteral("Invalid torrent file (a pad file is longer than a piece)."));
}

// A path is opened by the bytes the torrent stores, also where they are not
// UTF-8 or hold a line break; only the log shows them converted.
void TestCheckTorrent::RawPathBytes()
{
    QTemporaryDir dir;
    const QByteArray album = QFile::encodeName(dir.path()) + "/album";
    // The byte E9 followed by a dot is not valid UTF-8, so the name does not survive a plain
    // conversion to QString and back.
    const QByteArray latin1 = "caf\xe9.bin";
    const QByteArray lineFeed = "two\nlines.bin";
    const QByteArray one = RandomBytes(20000, 5);
    const QByteArray two = RandomBytes(30000, 6);
    QVERIFY(::mkdir(album.constData(), 0700) == 0);
    for (const auto &[name, data] : {std::pair{latin1, one}, std::pair{lineFeed, two}}) {
        QFile file;
        // Created through the system call, which takes the name as bytes. QFile then takes over
        // the descriptor and closes it.
        const int fd = ::open((album + '/' + name).constData(), O_WRONLY | O_CREAT, 0600);
        QVERIFY(fd >= 0 && file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
        QCOMPARE(file.write(data), data.size());
    }
    TTorrentFile torrent;
    QVERIFY(LoadTorrent(MultiFileTorrent({{one.size(), {latin1}, {}}, {two.size(), {lineFeed}, {}}}, i_Piece,
                                         Digests(one + two, i_Piece)),
                        torrent));
    TCheckTorrent check(torrent, QFile::decodeName(album), false);
    QVERIFY(check.Run());
    const QStringList texts = Texts(check);
    // The first file covers 20000 bytes, pieces 0 and 1, and the second runs to 50000, pieces 1 to
    // 3. The log shows the invalid byte as the characters \xE9 and the line feed as CR LF.
    QCOMPARE(texts.mid(1, 2), (QStringList{Hashing(QStringLiteral("caf\\xE9.bin"), Verdict(2, 2)),
                                           Hashing(QStringLiteral("two\r\nlines.bin"), Verdict(3, 3))}));
}

// A file replaced by a link to a file outside the folder between the
// torrent's load and the file's open is refused, not read.
void TestCheckTorrent::FileSwappedForLink()
{
    QTemporaryDir dir;
    const QString album = dir.path() + QStringLiteral("/album");
    QVERIFY(WriteFile(album + QStringLiteral("/a.bin"), RandomBytes(40000, 1)));
    QVERIFY(WriteFile(album + QStringLiteral("/b.bin"), RandomBytes(40000, 2)));
    TTorrentFile torrent;
    QVERIFY(MakeTorrent(album, true, dir.path() + QStringLiteral("/album.torrent"), torrent));
    const QString b = album + QStringLiteral("/b.bin");
    const QString outside = dir.path() + QStringLiteral("/outside.bin");
    // The copy has the same bytes as b.bin, so reading it through the link would give a full
    // match. Only a refusal of the link can lead to the expected lines.
    QVERIFY(QFile::copy(b, outside));

    TCheckTorrent check(torrent, album, false);
    // Runs right before a file is opened. Index 1 is b.bin, the second file in the torrent.
    check.SetBeforeOpenHook([&](int AFileIndex) {
        if (AFileIndex == 1 && QFile::remove(b))
            QFile::link(outside, b);
    });
    QVERIFY(!check.Run());
    // Makes sure the hook really put the link in place; without it the test would prove nothing.
    QVERIFY(QFileInfo(b).isSymLink());
    const QStringList texts = Texts(check);
    // a.bin ends at 40000 inside piece 2, which b.bin shares, so that piece is lost with b.bin and
    // 2 of 3 remain.
    QCOMPARE(texts.mid(1, 2),
             (QStringList{Hashing(QStringLiteral("a.bin"),
                                  QStringLiteral("file matches only partially (2/3 matching pieces).")),
                          Hashing(QStringLiteral("b.bin"),
                                  QStringLiteral("refused (the path leads outside the selected folder)."))}));
}

// A file's line is written once its pieces are known, while later files are
// still being read: the last file is opened only after the first one's line
// (each file here is a block of pieces of its own, read side by side).
void TestCheckTorrent::LinesWhileHashing()
{
    QTemporaryDir dir;
    const QString album = dir.path() + QStringLiteral("/album");
    // 4 MiB are exactly 256 pieces of 16 KiB, so no piece is shared and the line of f0.bin does
    // not depend on the files after it.
    for (int i = 0; i < 3; ++i)
        QVERIFY(WriteFile(album + QStringLiteral("/f%1.bin").arg(i), RandomBytes(4 << 20, unsigned(i))));
    TTorrentFile torrent;
    QVERIFY(MakeTorrent(album, true, dir.path() + QStringLiteral("/album.torrent"), torrent));
    TCheckTorrent check(torrent, album, false);
    check.SetThreads(3);
    // Atomic because the two handlers may run on different threads while the files are hashed side
    // by side.
    std::atomic<bool> firstLine = false, seen = false;
    check.Log().SetChangeHandler([&](int AIndex) {
        // Compares the finished line including its verdict, so a line that is still being written
        // does not count.
        if (check.Log().LineText(AIndex) == Hashing(QStringLiteral("f0.bin"), Verdict(256, 256)))
            firstLine = true;
    });
    check.SetBeforeOpenHook([&](int AFileIndex) {
        if (AFileIndex != 2)
            return;
        // Holds back the opening of the last file until the first line appears, for about ten
        // seconds at the least if it does not. The limit turns a log that is written only at the
        // end into a failed test instead of one that hangs.
        for (int i = 0; i < 10000 && !firstLine; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        seen = bool(firstLine);
    });
    QVERIFY(check.Run());
    QVERIFY(seen);
}

// A local file that is there but cannot be read (here: a folder takes its
// place right before the open) is an error with the system's reason, not a
// file that does not match.
void TestCheckTorrent::SingleFileUnreadable()
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/track.flac");
    QVERIFY(WriteFile(path, RandomBytes(50000, 4)));
    TTorrentFile torrent;
    QVERIFY(MakeTorrent(path, false, dir.path() + QStringLiteral("/track.torrent"), torrent));
    QStringList boxes;
    // Stands in for the user: keeps the text of a message box and answers with its default button.
    TFunctionMessageBoxSink sink([&boxes](const TMessageBoxRequest &ARequest) {
        boxes << ARequest.Text;
        return ARequest.Default;
    });
    IMessageBoxSink *previous = SetMessageBoxSink(&sink);
    TCheckTorrent check(torrent, path, false);
    // A folder under the same name makes the path exist but fail to open as a file, which sets
    // this case apart from a missing file.
    check.SetBeforeOpenHook([&path](int) {
        QFile::remove(path);
        QDir().mkdir(path);
    });
    qint64 lastValue = 0, lastMaximum = 0;
    check.SetProgressHandler([&](qint64 AValue, qint64 AMaximum) {
        lastValue = AValue;
        lastMaximum = AMaximum;
    });
    QVERIFY(!check.Run());
    // Handles events still queued from the run while the sink is installed, as it is replaced
    // right after.
    QCoreApplication::processEvents();
    // The sink is a local object, so the previous one has to be back before this method ends.
    SetMessageBoxSink(previous);
    const QStringList texts = Texts(check);
    QCOMPARE(texts[1],
             Hashing(QStringLiteral("track.flac"),
                     QStringLiteral("error processing local file (file does not exist, or file cannot be "
                                    "opened/read).")));
    QCOMPARE(texts.last(), QStringLiteral("There were errors."));
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes[0].contains(QStringLiteral("HashLocalFileAgainst -> CreateFile")), qPrintable(boxes[0]));
    // Progress must not run past its maximum after the failure either. Both values are still 0 if
    // nothing was reported.
    QVERIFY(lastMaximum == 0 || lastValue <= lastMaximum);
}

// The percentages are numbers shown to the user: the locale's decimal
// separator, and a single file's progress counts its own pieces too.
void TestCheckTorrent::PercentInLocale()
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/track.flac");
    QVERIFY(WriteFile(path, RandomBytes(50000, 4)));
    TTorrentFile torrent;
    QVERIFY(MakeTorrent(path, false, dir.path() + QStringLiteral("/track.torrent"), torrent));
    QVERIFY(QFile::resize(path, 40000));
    // A default-constructed QLocale is the current default, kept here so that the German one does
    // not reach the tests that follow.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TCheckTorrent check(torrent, path, false);
    qint64 maximum = 0, last = 0;
    check.SetProgressHandler([&](qint64 AValue, qint64 AMaximum) {
        maximum = AMaximum;
        last = AValue;
    });
    QVERIFY(!check.Run());
    QLocale::setDefault(previous);
    // 40000 of 50000 bytes leave 2 of 4 pieces matching, shown with a decimal comma. The line was
    // formed during the run, so it stays German although the default has been set back.
    QVERIFY(Texts(check).contains(QStringLiteral("Overall 50,0% of the pieces match.")));
    QCOMPARE(maximum, qint64(3 + 4));
    // A check that finds errors still has to bring its progress to the very end.
    QCOMPARE(last, maximum);
}

namespace {

// Writes a v2 torrent around a file tree that is already bencoded. Neither the tree nor the layers
// are checked, so rows can pass broken ones. Empty ALayers leaves the key out, which is not the
// same as passing "de", an empty dictionary.
QByteArray V2Torrent(const QByteArray &ATree, qint64 APieceLength, const QByteArray &ALayers)
{
    QByteArray torrent = "d4:infod9:file tree" + ATree + "12:meta versioni2e4:name5:album12:piece length" +
                         Int(APieceLength) + "e";
    if (!ALayers.isEmpty())
        torrent += "12:piece layers" + ALayers;
    return torrent + "e";
}

// Writes one file of a v2 tree. Its name leads to a dictionary whose empty key holds the
// properties, so a file "a" of 5 bytes without a root becomes "1:ad0:d6:lengthi5eee". An empty
// ARoot leaves out "pieces root".
QByteArray V2File(const QByteArray &AName, qint64 ALength, const QByteArray &ARoot)
{
    return Str(AName) + "d0:d6:length" + Int(ALength) +
           (ARoot.isEmpty() ? QByteArray() : "11:pieces root" + Str(ARoot)) + "ee";
}

} // namespace

// Whatever the file tree and the piece layers hold, nothing but a clear
// refusal comes of it: no path that leaves the folder, no crash.
void TestCheckTorrent::V2Malformed_data()
{
    QTest::addColumn<QByteArray>("torrent");
    QTest::addColumn<QString>("error");
    // A pieces root is a SHA-256 digest, so it needs 32 bytes to pass the length test. Its value
    // matters only in the rows that compare a layer with it.
    const QByteArray root(32, 'r');
    const QByteArray ok = V2File("a.flac", 5, root);
    QTest::newRow("parent folder")
        << V2Torrent("d" + V2File("..", 5, root) + "e", 16384, {})
        << u"'info.file tree' holds a name that is not a safe file or folder name"_s;
    // "4:subd" is a folder named "subd" and the "d" after it opens its dictionary, so the bad name
    // sits one level down and shows that nested names are tested as well.
    QTest::newRow("slash in a name")
        << V2Torrent("d4:subdd" + V2File("x/../../y", 5, root) + "ee", 16384, {})
        << u"'info.file tree' holds a name that is not a safe file or folder name"_s;
    // The empty key stands directly in the tree, so there are file properties without any file
    // name above them.
    QTest::newRow("empty name at the top")
        << V2Torrent("d0:d6:lengthi5e11:pieces root" + Str(root) + "ee", 16384, {})
        << u"'info.file tree' holds a name that is not a safe file or folder name"_s;
    // The entry "a" holds both the empty key of a file and a child, a.flac.
    QTest::newRow("file and folder at once")
        << V2Torrent("d1:ad0:d6:lengthi5e11:pieces root" + Str(root) + "e" + ok + "ee", 16384, {})
        << u"'info.file tree' entry 'a' is both a file and a folder"_s;
    // "3:sub" is followed by "de", a dictionary with neither properties nor children; the last "e"
    // closes the tree.
    QTest::newRow("empty folder") << V2Torrent("d" + ok + "3:subdee", 16384, {})
                                  << u"'info.file tree' holds an entry that is neither a file nor a folder"_s;
    QTest::newRow("negative length") << V2Torrent("d" + V2File("a", -1, root) + "e", 16384, {})
                                     << u"'info.file tree' entry 'a' has no valid length"_s;
    QTest::newRow("short pieces root") << V2Torrent("d" + V2File("a", 5, "abc") + "e", 16384, {})
                                       << u"'info.file tree' entry 'a' has no valid 'pieces root'"_s;
    QTest::newRow("piece length not a power of two")
        << V2Torrent("d" + ok + "e", 20000, {})
        << u"'info.piece length' is not a power of two of at least 16 KiB"_s;
    // 40000 bytes at 16384 are three pieces, and a file of more than one piece needs its layer.
    // The layers are there but empty.
    QTest::newRow("no layer for a file of three pieces")
        << V2Torrent("d" + V2File("a", 40000, root) + "e", 16384, "de")
        << u"'piece layers' segment lacks the layer of 'a'"_s;
    // A layer holds 32 bytes for each piece, so three pieces need 96 and 64 are one digest short.
    QTest::newRow("layer of two pieces for three")
        << V2Torrent("d" + V2File("a", 40000, root) + "e", 16384,
                     "d" + Str(root) + Str(QByteArray(64, 'x')) + "e")
        << u"the piece layer of 'a' has a wrong length"_s;
    // Here 96 bytes pass the length test, so the refusal has to come from hashing the layer up to
    // the root.
    QTest::newRow("layer that does not add up to the root")
        << V2Torrent("d" + V2File("a", 40000, root) + "e", 16384,
                     "d" + Str(root) + Str(QByteArray(96, 'x')) + "e")
        << u"the piece layer of 'a' does not match its 'pieces root'"_s;
    // "le" is an empty list. The file has 5 bytes and needs no layer, so the wrong type is the one
    // thing to complain about.
    QTest::newRow("piece layers not a dictionary")
        << V2Torrent("d" + ok + "e", 16384, "le") << u"'piece layers' segment is not a dictionary"_s;
}

void TestCheckTorrent::V2Malformed()
{
    QFETCH(QByteArray, torrent);
    QFETCH(QString, error);
    TTorrentFile file;
    QVERIFY(!LoadTorrent(torrent, file));
    // The row gives the reason alone; the loader wraps it in its general message, and it has to be
    // the first error.
    QCOMPARE(file.Error().value(0), u"file is corrupt (%1)."_s.arg(error));
    QVERIFY(file.Files().empty() || file.Error().size() == 1);
}

// A hybrid torrent whose v1 digest of a piece is wrong while its v2 digest
// is right: the check says the two halves disagree.
void TestCheckTorrent::HybridHalvesDisagree()
{
    QTemporaryDir dir;
    const QString root = dir.filePath(u"album"_s);
    QVERIFY(WriteFile(root + u"/a.flac"_s, RandomBytes(50000, 3)));
    QVERIFY(WriteFile(root + u"/b.flac"_s, RandomBytes(20000, 4)));
    // Set up here and not through MakeTorrent, which does not choose a torrent version.
    TCreateTorrentOptions options;
    options.FPeersSource = psNoTracker;
    options.FSourceFolder = root + u'/';
    options.FTorrentFile = dir.filePath(u"album.torrent"_s);
    options.FPieceSizeIndex = 1;
    options.FTorrentVersion = tvHybrid;
    TCreateTorrentFile create(options);
    QCOMPARE(create.Run(), ctrSuccess);
    QByteArray bytes = ReadFile(options.FTorrentFile);
    const qsizetype at = bytes.indexOf("6:pieces");
    QVERIFY(at > 0);
    // Skips the 8 characters of "6:pieces" and then the length up to its colon, which leads to the
    // first byte of the v1 digests. 20 bytes further on, the second digest begins.
    const qsizetype digests = bytes.indexOf(':', at + 8) + 1;
    bytes[digests + 20] = char(bytes[digests + 20] ^ 1); // the second piece's v1 digest
    TTorrentFile torrent;
    // The altered digest has the right length, so loading succeeds and the contradiction is left
    // for the check to find.
    QVERIFY(LoadTorrent(bytes, torrent));
    QCOMPARE(torrent.Version(), tvHybrid);
    TCheckTorrent check(torrent, root, false);
    QVERIFY(!check.Run());
    const QStringList texts = Texts(check);
    // a.flac has 4 pieces, and the second one now fails its v1 digest although the file is intact.
    // b.flac is unaffected, so the two halves disagree on one piece.
    QVERIFY2(texts.contains(Hashing(u"a.flac"_s, Verdict(3, 4))), qPrintable(texts.join(u'\n')));
    QVERIFY(texts.contains(u"Comparing the v1 and v2 hashes of the torrent... they disagree on 1 pieces."_s));
}

// One object loads one torrent after another (the check page keeps one):
// nothing of the last one may stay, the private flag included.
void TestCheckTorrent::ReloadForgetsTheLastTorrent()
{
    const QByteArray data = RandomBytes(20000, 9);
    const QByteArray plain = MultiFileTorrent({{20000, {"a.flac"}, {}}}, i_Piece, Digests(data, i_Piece));
    // Takes off the two closing "e", adds the keys inside the info dictionary, where "private" and
    // "source" sort after "pieces", and closes both dictionaries again.
    const QByteArray withPrivate = plain.left(plain.size() - 2) + "7:privatei1e6:source3:TRKee";
    // Drops the leading "d" and opens the outer dictionary anew with "url-list" as its first key,
    // so the info part stays byte for byte the same.
    const QByteArray seeded = "d8:url-list13:http://seed/a" + plain.mid(1);
    TTorrentFile torrent;
    QVERIFY(LoadTorrent(withPrivate, torrent));
    QVERIFY(torrent.Private());
    QCOMPARE(torrent.Source(), u"TRK"_s);
    QVERIFY(LoadTorrent(seeded, torrent));
    QCOMPARE(torrent.WebSeeds(), QStringList{u"http://seed/a"_s});
    // The plain torrent comes last because it has none of the three values: whatever is still set
    // afterwards was left over from an earlier load.
    QVERIFY(LoadTorrent(plain, torrent));
    QVERIFY(!torrent.Private());
    QVERIFY(torrent.Source().isEmpty());
    QVERIFY(torrent.WebSeeds().isEmpty());
}

// Starts the tests with a QCoreApplication and no GUI, which is also what processEvents() works
// on. The moc file has to be included below because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_GUILESS_MAIN(TestCheckTorrent)
#include "tst_checktorrent.moc"
