// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "TestSupport.h"

#include "misc/Hashes.h"
#include "torrent/uPieceHasher.h"
#include "torrent/uSafeOpen.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <random>
#include <thread>

namespace {

// Counts directory entries, used here on /proc/self/fd and /proc/self/task to see whether a run
// leaves descriptors or threads behind. A count means something only next to an earlier one:
// whatever descriptor the listing itself holds open is in both and cancels out.
int EntriesIn(const char *ADir)
{
    return static_cast<int>(
        QDir(QString::fromLatin1(ADir)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
}

// Works out the expected digests the plain way, from the contents of all files joined into one
// array, so file borders play no part. The last piece is cut to what is left: 3000 bytes in pieces
// of 1024 give two full pieces and one of 952. Empty data gives an empty list.
QList<QByteArray> Reference(const QByteArray &AData, qint64 APieceLength)
{
    QList<QByteArray> digests;
    for (qint64 pos = 0; pos < AData.size(); pos += APieceLength)
        digests.append(SHA1Digest(
            QByteArrayView(AData).sliced(pos, std::min<qint64>(APieceLength, AData.size() - pos))));
    return digests;
}

// A tree over the 16 KiB blocks of ABytes, as wide as the next power of two,
// built the plain way: every missing leaf is 32 zero bytes.
QByteArray ReferenceMerkle(const QByteArray &ABytes)
{
    QList<QByteArray> row;
    for (qsizetype at = 0; at < ABytes.size(); at += 16384)
        row << QCryptographicHash::hash(ABytes.mid(at, 16384), QCryptographicHash::Sha256);
    qsizetype width = 1;
    while (width < row.size())
        width *= 2;
    while (row.size() < width)
        row << QByteArray(32, '\0');
    while (row.size() > 1) {
        QList<QByteArray> up;
        for (qsizetype i = 0; i < row.size(); i += 2)
            up << QCryptographicHash::hash(row[i] + row[i + 1], QCryptographicHash::Sha256);
        row = up;
    }
    return row.front();
}

// Collects what a hasher reports through its handlers, in the order of the calls. The lists have
// no lock, so the recorder relies on handler calls coming one at a time, even when several threads
// read.
struct TRecorder {
    QList<qint64> Indexes;
    QList<QByteArray> Digests;
    QList<qint64> Progress;
    QStringList Events;

    // The handlers keep a pointer to this recorder, so it must outlive the run. The tests declare
    // it before the hasher or in an outer scope for that reason.
    void Attach(TPieceHasher &AHasher)
    {
        AHasher.SetDigestHandler([this](qint64 APiece, const QByteArray &ADigest) {
            Indexes.append(APiece);
            Digests.append(ADigest);
            // An empty digest is how an unreadable piece is reported, so piece 4 is logged as
            // "piece 4" or "piece 4 unread". Errors go into the same list, which lets tests check
            // where an error falls between two pieces.
            Events.append(QStringLiteral("piece %1%2")
                              .arg(APiece)
                              .arg(ADigest.isEmpty() ? QStringLiteral(" unread") : QString()));
        });
        AHasher.SetErrorHandler([this](const TPieceHasherFileError &AError) {
            Events.append(QStringLiteral("error file %1").arg(AError.FFileIndex));
        });
        AHasher.SetProgressHandler([this](qint64 ABytes) { Progress.append(ABytes); });
    }

    // True if the indexes are exactly 0, 1, 2 and so on, with no gap, repeat or swap. An empty or
    // cut-off run passes too, so callers also compare the number of digests.
    bool InOrder() const
    {
        for (qsizetype i = 0; i < Indexes.size(); ++i)
            if (Indexes[i] != i)
                return false;
        return true;
    }
};

} // namespace

class TestPieceHasher : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void digests_data();
    void digests();
    void merkleDigests_data();
    void merkleDigests();
    void cancel();
    void readErrors_data();
    void readErrors();
    void uncachedData();
    void manySmallFiles();
    void ownTablesKeepNothingOpen();
    void openBeneath_data();
    void openBeneath();
    void sources();
    void missingFolder();
    void hugeLengths_data();
    void hugeLengths();
};

void TestPieceHasher::digests_data()
{
    QTest::addColumn<qint64>("pieceLength");
    QTest::addColumn<QList<qint64>>("sizes");

    QTest::newRow("one file smaller than a piece") << qint64(4096) << QList<qint64>{1000};
    QTest::newRow("exact multiple") << qint64(16384) << QList<qint64>{3 * 16384};
    // The sizes add up to 3000, so there are three pieces. Piece 0 takes 700 + 200 bytes and the
    // first 100 of the third file, piece 1 the other 400 and 600 of the last file, piece 2 the
    // final 1000.
    QTest::newRow("piece spans three files") << qint64(1000) << QList<qint64>{700, 200, 500, 1600};
    // 12000 bytes in four pieces. Piece 1 covers 3000..6000 and so crosses byte 5000, where two
    // empty files sit between the files with data.
    QTest::newRow("zero-length files in the middle and at the ends")
        << qint64(3000) << QList<qint64>{0, 5000, 0, 0, 7000, 0};
    // 133334 bytes make ten full pieces and one of 9864 bytes. The last file adds a single byte to
    // that final piece.
    QTest::newRow("odd piece length") << qint64(12347) << QList<qint64>{100000, 33333, 1};
    QTest::newRow("piece length 1") << qint64(1) << QList<qint64>{40, 0, 27};
    // Several blocks of pieces and buffers recycled; a last piece of 3 bytes.
    QTest::newRow("many blocks") << qint64(65536) << QList<qint64>{9 * 1024 * 1024, 5 * 1024 * 1024 + 3};
    // Pieces larger than a block of reads, spanning files.
    QTest::newRow("pieces larger than a read block")
        << qint64(5 * 1024 * 1024 + 7) << QList<qint64>{3 * 1024 * 1024, 9 * 1024 * 1024, 11};
}

void TestPieceHasher::digests()
{
    QFETCH(qint64, pieceLength);
    QFETCH(QList<qint64>, sizes);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QList<TPieceHasherFile> files;
    QByteArray all;
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        const QByteArray data = RandomBytes(sizes[i], static_cast<unsigned>(i + 1));
        // The name has a space and a letter outside ASCII, so the path has to survive the
        // conversion to bytes by QFile::encodeName below.
        const QString path = dir.filePath(QStringLiteral("Tr\u00e4ck %1.flac").arg(i));
        QVERIFY(WriteFile(path, data));
        files.append({QFile::encodeName(path), sizes[i]});
        all += data;
    }
    const QList<QByteArray> expected = Reference(all, pieceLength);

    // One thread, two and eight must all give the same digests in the same order. The files stay
    // as they are between the runs.
    for (int threads : {1, 2, 8}) {
        TRecorder rec;
        TPieceHasher hasher(files, pieceLength, nullptr, threads);
        rec.Attach(hasher);
        // The number of pieces is already known before Run.
        QCOMPARE(hasher.NumberOfPieces(), expected.size());
        QCOMPARE(hasher.Run(), phrDone);
        QVERIFY2(rec.InOrder(), qPrintable(QStringLiteral("threads %1").arg(threads)));
        QCOMPARE(rec.Digests, expected);
        QVERIFY(hasher.Errors().isEmpty());
        QVERIFY(!rec.Progress.isEmpty());
        // Progress counts bytes from the start rather than steps: the last value is the total of
        // all files, and values may repeat but never go down.
        QCOMPARE(rec.Progress.last(), qint64(all.size()));
        QVERIFY(std::is_sorted(rec.Progress.begin(), rec.Progress.end()));
    }
}

void TestPieceHasher::merkleDigests_data()
{
    QTest::addColumn<qint64>("pieceLength");
    QTest::addColumn<QList<qint64>>("sizes");

    QTest::newRow("small files, one piece each") << qint64(16384) << QList<qint64>{1, 16384, 16385, 0, 5};
    QTest::newRow("files of many pieces") << qint64(65536) << QList<qint64>{700001, 0, 131072, 99999};
    // Windows of reads inside one piece, and blocks of a single piece.
    QTest::newRow("pieces larger than a read")
        << qint64(1024 * 1024) << QList<qint64>{3 * 1024 * 1024 + 17, 300000};
    QTest::newRow("pieces larger than a block")
        << qint64(8 * 1024 * 1024) << QList<qint64>{9 * 1024 * 1024, 20000};
}

// Each file starts a piece behind zeros: the v2 digest of a piece covers the
// file's bytes alone, the v1 digest those and the zeros.
void TestPieceHasher::merkleDigests()
{
    QFETCH(qint64, pieceLength);
    QFETCH(QList<qint64>, sizes);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QList<TPieceHasherFile> files;
    QList<QByteArray> v1;
    QList<QByteArray> v2;
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        const QByteArray data = RandomBytes(sizes[i], static_cast<unsigned>(i + 7));
        const QString path = dir.filePath(QStringLiteral("f%1").arg(i));
        QVERIFY(WriteFile(path, data));
        files.append({QFile::encodeName(path), sizes[i]});
        const qint64 gap = (pieceLength - sizes[i] % pieceLength) % pieceLength;
        if (gap > 0 && i + 1 < sizes.size())
            files.append({QByteArray(), gap, phsZeros});
        for (qint64 at = 0; at < sizes[i]; at += pieceLength) {
            const QByteArray piece = data.mid(at, pieceLength);
            v2 << ReferenceMerkle(piece);
            v1 << SHA1Digest(i + 1 < sizes.size() ? piece + QByteArray(pieceLength - piece.size(), '\0')
                                                  : piece);
        }
    }
    for (const TPieceHasherMode mode : {phmMerkle, phmBoth}) {
        for (int threads : {1, 3}) {
            TRecorder rec;
            TPieceHasher hasher(files, pieceLength, nullptr, threads);
            hasher.SetMode(mode);
            rec.Attach(hasher);
            QCOMPARE(hasher.Run(), phrDone);
            QVERIFY(rec.InOrder());
            QCOMPARE(rec.Digests.size(), v2.size());
            for (qsizetype k = 0; k < v2.size(); ++k)
                QCOMPARE(rec.Digests[k], mode == phmMerkle ? v2[k] : v1[k] + v2[k]);
        }
    }
    // The tree needs whole 16 KiB blocks per piece.
    TPieceHasher odd(files, 20000, nullptr);
    odd.SetMode(phmMerkle);
    QCOMPARE(odd.Run(), phrFailed);
}

void TestPieceHasher::cancel()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const qint64 pieceLength = 16384;
    QList<TPieceHasherFile> files;
    QByteArray all;
    for (int i = 0; i < 4; ++i) {
        // The sizes differ by a byte and are not all multiples of the piece length, so the files
        // after the second start off a piece border.
        const QByteArray data = RandomBytes(6 * 1024 * 1024 + i, static_cast<unsigned>(i + 10));
        const QString path = dir.filePath(QStringLiteral("%1.wav").arg(i));
        QVERIFY(WriteFile(path, data));
        files.append({QFile::encodeName(path), data.size()});
        all += data;
    }
    const QList<QByteArray> expected = Reference(all, pieceLength);

    // Both counts are taken before any hasher exists. The two blocks below destroy their hashers
    // before the counts are compared at the end.
    const int fdsBefore = EntriesIn("/proc/self/fd");
    const int threadsBefore = EntriesIn("/proc/self/task");
    {
        // Cancelled from the digest handler in the middle of the second file.
        std::atomic<bool> cancel{false};
        TRecorder rec;
        auto hasher = std::make_unique<TPieceHasher>(files, pieceLength, &cancel, 8);
        rec.Attach(*hasher);
        // This takes the place of the digest handler set by Attach; if both were called, each
        // piece would be recorded twice and the count below would be wrong.
        hasher->SetDigestHandler([&](qint64 APiece, const QByteArray &ADigest) {
            rec.Indexes.append(APiece);
            rec.Digests.append(ADigest);
            // The first file fills pieces 0..383 and the start of the second gives the rest, so
            // piece 500 lies well inside the second file. The flag is set while that piece is
            // being delivered.
            if (APiece == 500)
                cancel = true;
        });
        QCOMPARE(hasher->Run(), phrCancelled);
        // The hasher is destroyed before the record is checked, so a digest delivered late, during
        // its destruction, would show up as well.
        hasher.reset();
        // Pieces 0..500 make 501 digests: the one that set the flag counts, and nothing may follow
        // it, even if workers had already read further ahead.
        QCOMPARE(rec.Indexes.size(), 501);
        QVERIFY(rec.InOrder());
        QCOMPARE(rec.Digests, expected.mid(0, 501));
    }
    {
        // Cancelled before the start: nothing is read.
        std::atomic<bool> cancel{true};
        TRecorder rec;
        TPieceHasher hasher(files, pieceLength, &cancel, 2);
        rec.Attach(hasher);
        QCOMPARE(hasher.Run(), phrCancelled);
        QVERIFY(rec.Indexes.isEmpty());
    }
    // Threads and descriptors must be back at their old numbers after both cancelled runs, so
    // cancelling must neither leave a worker running nor a file open.
    QCOMPARE(EntriesIn("/proc/self/task"), threadsBefore);
    QCOMPARE(EntriesIn("/proc/self/fd"), fdsBefore);
}

// How a file of the readErrors cases is put on disk.
enum TFileState { fsPresent, fsMissing, fsShort, fsFolder };

// Offset is the position inside the file where its data stops being usable. First and Last are the
// pieces this spoils, both included.
struct TExpectedError {
    int File;
    TPieceHasherFileErrorKind Kind;
    qint64 Offset, First, Last;
};

// The spoilt range follows from positions in the joined data: First is (file start + Offset) /
// piece length, Last is (file end - 1) / piece length, both rounded down. A piece that holds even
// one unreadable byte counts as spoilt.
void TestPieceHasher::readErrors_data()
{
    QTest::addColumn<qint64>("pieceLength");
    QTest::addColumn<QList<qint64>>("sizes");
    QTest::addColumn<QList<int>>("states");
    QTest::addColumn<qint64>("shortSize");
    // In the first row B gives 5000 / 1024 = 4 and 7999 / 1024 = 7. C stops at 8000 + 1500 = 9500,
    // which is piece 9, so piece 8 stays good although its file is short. In the second row C
    // starts at piece 128 and has 24 whole pieces and 7 bytes, so 152 is the first one spoilt; its
    // 100 bytes beyond 6 MiB reach into piece 224.
    QTest::addColumn<QList<TExpectedError>>("errors");

    // A 0..5000, B 5000..8000 (missing), C 8000..12000 (only 1500 bytes),
    // D 12000..14000, E 14000..14100 (a folder); pieces of 1024 bytes, all in
    // one block.
    QTest::newRow("one block") << qint64(1024) << QList<qint64>{5000, 3000, 4000, 2000, 100}
                               << QList<int>{fsPresent, fsMissing, fsShort, fsPresent, fsFolder}
                               << qint64(1500)
                               << QList<TExpectedError>{{1, phfMissing, 0, 4, 7},
                                                        {2, phfShort, 1500, 9, 11},
                                                        {4, phfNotRegular, 0, 13, 13}};
    // The same faults spread over several blocks of pieces, which workers
    // read side by side: A 5 MiB, B 3 MiB missing, C 6 MiB + 100 of which
    // 1.5 MiB + 7 exist, D 9 MiB, E a folder of 100000 bytes, F 2 MiB.
    QTest::newRow("several blocks") << qint64(65536)
                                    << QList<qint64>{5242880, 3145728, 6291556, 9437184, 100000, 2097152}
                                    << QList<int>{fsPresent, fsMissing, fsShort,
                                                  fsPresent, fsFolder,  fsPresent}
                                    << qint64(1572871)
                                    << QList<TExpectedError>{{1, phfMissing, 0, 80, 127},
                                                             {2, phfShort, 1572871, 152, 224},
                                                             {4, phfNotRegular, 0, 368, 369}};
}

void TestPieceHasher::readErrors()
{
    QFETCH(qint64, pieceLength);
    QFETCH(QList<qint64>, sizes);
    QFETCH(QList<int>, states);
    QFETCH(qint64, shortSize);
    QFETCH(QList<TExpectedError>, errors);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QList<TPieceHasherFile> files;
    QByteArray all;
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        const QByteArray data = RandomBytes(sizes[i], static_cast<unsigned>(i + 20));
        const QString path = dir.filePath(QStringLiteral("f%1").arg(i));
        // A missing file has no branch here: nothing is created for it, yet it is still listed
        // below with its expected size.
        if (states[i] == fsShort)
            QVERIFY(WriteFile(path, data.left(shortSize)));
        else if (states[i] == fsFolder)
            QVERIFY(QDir().mkdir(path));
        else if (states[i] == fsPresent)
            QVERIFY(WriteFile(path, data));
        files.append({QFile::encodeName(path), sizes[i]});
        // The full intended data is joined even for files that are missing or cut short. This
        // keeps every later byte at its right position, so the intact pieces after a fault still
        // have a correct reference.
        all += data;
    }
    const QList<QByteArray> expected = Reference(all, pieceLength);
    // Tells whether any expected error covers the piece. Ranges may meet: in the first row piece 7
    // holds the end of B and the start of C, but only B's error names it.
    const auto spoilt = [&](qint64 APiece) {
        return std::any_of(errors.begin(), errors.end(), [APiece](const TExpectedError &AError) {
            return APiece >= AError.First && APiece <= AError.Last;
        });
    };

    const int fdsBefore = EntriesIn("/proc/self/fd");
    for (int threads : {1, 3, 8}) {
        const QByteArray context = QByteArray("threads ") + QByteArray::number(threads);
        TRecorder rec;
        {
            // The inner block ends the hasher's life before the descriptors are counted, while the
            // recorder outside it stays available for the checks that follow.
            TPieceHasher hasher(files, pieceLength, nullptr, threads);
            rec.Attach(hasher);
            QCOMPARE(hasher.Run(), phrDone);

            const QList<TPieceHasherFileError> got = hasher.Errors();
            QCOMPARE(got.size(), errors.size());
            // Errors are compared by position, so they must come in file order whichever worker
            // met them first.
            for (qsizetype i = 0; i < errors.size(); ++i) {
                QVERIFY2(got[i].FFileIndex == errors[i].File, context.constData());
                QCOMPARE(got[i].FPath, files[errors[i].File].FPath);
                QCOMPARE(got[i].FKind, errors[i].Kind);
                QCOMPARE(got[i].FOffset, errors[i].Offset);
                QCOMPARE(got[i].FFirstPiece, errors[i].First);
                QCOMPARE(got[i].FLastPiece, errors[i].Last);
                // A missing file comes with a message, while a short file and one that is not
                // regular are described by their kind alone and leave it empty.
                QCOMPARE(got[i].FMessage.isEmpty(),
                         errors[i].Kind == phfShort || errors[i].Kind == phfNotRegular);
            }
        }
        QCOMPARE(EntriesIn("/proc/self/fd"), fdsBefore);

        QVERIFY2(rec.InOrder(), context.constData());
        QCOMPARE(rec.Indexes.size(), expected.size());
        // Spoilt pieces are still reported, with an empty digest, so the indexes have no gaps. All
        // others must match the reference, including those right beside a fault.
        for (qint64 p = 0; p < expected.size(); ++p)
            QVERIFY2(rec.Digests[p] == (spoilt(p) ? QByteArray() : expected[p]),
                     (context + " piece " + QByteArray::number(p)).constData());
        // Each error comes just before the first piece it spoils.
        for (const TExpectedError &error : std::as_const(errors))
            QCOMPARE(rec.Events.indexOf(QStringLiteral("error file %1").arg(error.File)) + 1,
                     rec.Events.indexOf(QStringLiteral("piece %1 unread").arg(error.First)));
    }
}

// Data that is not in the page cache is hinted to the kernel ahead of the
// workers and waited for; a mix of cached and uncached data gives the same
// digests in the same order.
void TestPieceHasher::uncachedData()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const qint64 pieceLength = 32768;
    QList<TPieceHasherFile> files;
    QByteArray all;
    for (int i = 0; i < 5; ++i) {
        // The extra 1000 * i bytes shift the later files off the piece borders, so some pieces
        // join cached data of one file with dropped data of the next.
        const QByteArray data = RandomBytes(5 * 1024 * 1024 + 1000 * i, static_cast<unsigned>(i + 40));
        const QString path = dir.filePath(QStringLiteral("%1.flac").arg(i));
        QVERIFY(WriteFile(path, data));
        files.append({QFile::encodeName(path), data.size()});
        all += data;
    }
    const QList<QByteArray> expected = Reference(all, pieceLength);
    // Drops all of files 1 and 3 and the second half of file 2 from the cache.
    const auto evict = [&] {
        for (int i : {1, 2, 3}) {
            const int fd = ::open(files[i].FPath.constData(), O_RDONLY);
            QVERIFY(fd >= 0);
            // Dirty pages are not dropped by POSIX_FADV_DONTNEED, so the freshly written data has
            // to reach the disk first.
            QCOMPARE(::fdatasync(fd), 0);
            // A length of 0 in the next call means up to the end of the file, so file 2 keeps its
            // first half cached. The call is only advice to the kernel; the digests must match
            // whichever pages really went.
            const off_t from = i == 2 ? files[i].FSize / 2 : 0;
            QCOMPARE(::posix_fadvise(fd, from, 0, POSIX_FADV_DONTNEED), 0);
            ::close(fd);
        }
    };
    for (int threads : {1, 4}) {
        // Has to be repeated before each run, because reading the files puts their data back into
        // the cache.
        evict();
        TRecorder rec;
        TPieceHasher hasher(files, pieceLength, nullptr, threads);
        rec.Attach(hasher);
        QCOMPARE(hasher.Run(), phrDone);
        QVERIFY(rec.InOrder());
        QCOMPARE(rec.Digests, expected);
        QVERIFY(hasher.Errors().isEmpty());
    }
}

// Thousands of files inside one block of pieces: each file is closed as soon
// as no block needs it any more, so a low limit of open files is enough.
void TestPieceHasher::manySmallFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QList<TPieceHasherFile> files;
    QByteArray all;
    for (int i = 0; i < 3000; ++i) {
        // Sizes run from 0 to 52 bytes, with 57 empty files among them. All 3000 files together
        // hold 77664 bytes, which is just five pieces of 16384.
        const QByteArray data = RandomBytes(i % 53, static_cast<unsigned>(i + 60));
        const QString path = dir.filePath(QStringLiteral("%1.txt").arg(i));
        QVERIFY(WriteFile(path, data));
        files.append({QFile::encodeName(path), data.size()});
        all += data;
    }
    const QList<QByteArray> expected = Reference(all, 16384);

    rlimit saved{};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    // Leaves room for 40 more descriptors, far fewer than the 3000 files. Only the soft limit is
    // lowered; the hard limit stays, so the old value can be set again without special rights.
    low.rlim_cur = static_cast<rlim_t>(EntriesIn("/proc/self/fd") + 40);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &low), 0);
    TRecorder rec;
    TPieceHasher hasher(files, 16384, nullptr, 8);
    rec.Attach(hasher);
    // The result is kept and checked only after the limit is restored. A failing check leaves the
    // function at once, and the low limit would then stay for the tests that follow.
    const TPieceHasherResult result = hasher.Run();
    ::setrlimit(RLIMIT_NOFILE, &saved);
    QCOMPARE(result, phrDone);
    QVERIFY(hasher.Errors().isEmpty());
    QCOMPARE(rec.Digests, expected);
}

// The workers of a run of many tiny files open them in descriptor tables of
// their own: a descriptor the rest of the program closes meanwhile (here the
// writing end of a pipe, as to a tool reading its input) must not stay open
// in them, or the reader would never see the end.
void TestPieceHasher::ownTablesKeepNothingOpen()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QList<TPieceHasherFile> files;
    for (int i = 0; i < 2000; ++i) {
        const QByteArray name = QByteArray::number(i);
        QVERIFY(WriteFile(dir.filePath(QString::fromLatin1(name)), name));
        files.append({name, name.size()});
    }
    const int rootFd = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(rootFd >= 0);
    int pipeFds[2];
    QCOMPARE(::pipe2(pipeFds, O_CLOEXEC), 0);
    std::atomic<bool> inHook = false, release = false;
    TPieceHasher hasher(files, 1024, nullptr, 4);
    hasher.SetRootFolder(rootFd);
    hasher.SetBeforeOpenHook([&](int AFile) {
        if (AFile != 1500)
            return;
        inHook = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    TPieceHasherResult result = phrFailed;
    std::thread run([&] { result = hasher.Run(); });
    for (int i = 0; i < 10000 && !inHook; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool reached = inHook;
    ::close(pipeFds[1]);
    pollfd poll{pipeFds[0], POLLIN, 0};
    const int ready = ::poll(&poll, 1, 5000);
    char byte;
    const ssize_t got = ready == 1 ? ::read(pipeFds[0], &byte, 1) : -1;
    release = true;
    run.join();
    ::close(pipeFds[0]);
    ::close(rootFd);
    QVERIFY(reached);
    QCOMPARE(ready, 1);
    QCOMPARE(got, ssize_t(0));
    QCOMPARE(result, phrDone);
}

// How the middle file "m/b" of the openBeneath cases is put in place.
enum TPlace {
    plPlain,          // a file
    plSwappedOutside, // a file, replaced by a link to a copy outside right before the open
    plLinkInside,     // a link to a file in the folder
    plAbsLinkInside,  // a link by full path to a file in the folder
    plAbsLinkOutside, // a link by full path to the copy outside
    plFolderLink,     // "m" is a link to a folder outside holding "b"
    plDotDot,         // named "m/../../outside/b"
    plAbsolute,       // named by its full path
    plFifo,           // a named pipe
    plMissing,        // nothing
    plNoFolder,       // nothing, and no folder "m" either
};

void TestPieceHasher::openBeneath_data()
{
    QTest::addColumn<int>("place");
    QTest::addColumn<bool>("walk");
    QTest::addColumn<bool>("tiny");
    QTest::addColumn<int>("kind"); // -1: no error

    struct TCase {
        const char *Name;
        TPlace Place;
        int Openat2Kind, WalkKind;
    };
    const TCase cases[] = {
        {"plain file", plPlain, -1, -1},
        {"swapped for a link outside before the open", plSwappedOutside, phfOutside, phfOutside},
        {"link to a file inside", plLinkInside, -1, -1},
        {"link by full path to a file inside", plAbsLinkInside, -1, -1},
        {"link by full path outside", plAbsLinkOutside, phfOutside, phfOutside},
        {"folder link leading outside", plFolderLink, phfOutside, phfOutside},
        {"dot dot", plDotDot, phfOutside, phfOutside},
        {"absolute name", plAbsolute, phfOutside, phfOutside},
        {"named pipe", plFifo, phfNotRegular, phfNotRegular},
        {"missing", plMissing, phfMissing, phfMissing},
        {"missing folder", plNoFolder, phfMissing, phfMissing},
    };
    for (const TCase &c : cases) {
        QTest::addRow("%s, openat2", c.Name) << int(c.Place) << false << false << c.Openat2Kind;
        QTest::addRow("%s, walk", c.Name) << int(c.Place) << true << false << c.WalkKind;
        QTest::addRow("%s, among tiny files", c.Name) << int(c.Place) << false << true << c.Openat2Kind;
    }
}

// Three files "a", "m/b", "c" beneath a root folder; "outside" beside the root
// holds a copy of b, so that reading it there would give b's digests. Among
// tiny files (followed by 1,100 files of a byte each in "m" and "t") every
// block opens its files itself, b three times, each worker in a descriptor
// table of its own, names in a held folder one by one.
void TestPieceHasher::openBeneath()
{
    QFETCH(int, place);
    QFETCH(bool, walk);
    QFETCH(bool, tiny);
    QFETCH(int, kind);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.filePath(QStringLiteral("root"));
    const QString outside = dir.filePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/m")));
    QVERIFY(QDir().mkpath(outside));
    const qint64 pieceLength = 1024;
    const QByteArray a = RandomBytes(3000, 1), b = RandomBytes(5000, 2), c = RandomBytes(2000, 3);
    QVERIFY(WriteFile(root + QStringLiteral("/a"), a));
    QVERIFY(WriteFile(root + QStringLiteral("/c"), c));
    QVERIFY(WriteFile(outside + QStringLiteral("/b"), b));
    const QByteArray bPath = QFile::encodeName(root + QStringLiteral("/m/b"));
    QByteArray bName = "m/b";
    switch (TPlace(place)) {
    case plPlain:
    case plSwappedOutside:
        QVERIFY(WriteFile(root + QStringLiteral("/m/b"), b));
        break;
    case plLinkInside:
        QVERIFY(WriteFile(root + QStringLiteral("/m/real"), b));
        QCOMPARE(::symlink("real", bPath.constData()), 0);
        break;
    case plAbsLinkInside:
        QVERIFY(WriteFile(root + QStringLiteral("/real"), b));
        QCOMPARE(::symlink(QFile::encodeName(root + QStringLiteral("/real")).constData(), bPath.constData()),
                 0);
        break;
    case plAbsLinkOutside:
        QCOMPARE(::symlink(QFile::encodeName(outside + QStringLiteral("/b")).constData(), bPath.constData()),
                 0);
        break;
    case plFolderLink:
        QVERIFY(QDir(root).rmdir(QStringLiteral("m")));
        QCOMPARE(::symlink("../outside", QFile::encodeName(root + QStringLiteral("/m")).constData()), 0);
        break;
    case plDotDot:
        bName = "m/../../outside/b";
        break;
    case plAbsolute:
        bName = QFile::encodeName(outside + QStringLiteral("/b"));
        break;
    case plFifo:
        QCOMPARE(::mkfifo(bPath.constData(), 0600), 0);
        break;
    case plMissing:
        break;
    case plNoFolder:
        QVERIFY(QDir(root).rmdir(QStringLiteral("m")));
        break;
    }
    QList<TPieceHasherFile> files{{"a", a.size()}, {bName, b.size()}, {"c", c.size()}};
    QByteArray tinyBytes;
    for (int i = 0; tiny && i < 1100; ++i) {
        const QByteArray name =
            (i < 100 && place != plFolderLink && place != plNoFolder ? "m/t" : "t/") + QByteArray::number(i);
        const QByteArray byte(1, char(i));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/t")));
        QVERIFY(WriteFile(root + u'/' + QString::fromLatin1(name), byte));
        files.append({name, 1});
        tinyBytes += byte;
    }
    const QList<QByteArray> expected = Reference(a + b + c + tinyBytes, pieceLength);

    const int rootFd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(rootFd >= 0);
    SetOpenBeneathWalkOnly(walk);
    TRecorder rec;
    QList<int> opened;
    std::mutex openedLock;
    bool swapped = false;
    {
        TPieceHasher hasher(files, pieceLength, nullptr, 3);
        rec.Attach(hasher);
        hasher.SetRootFolder(rootFd);
        hasher.SetBeforeOpenHook([&](int AFile) {
            {
                std::lock_guard lock(openedLock);
                opened.append(AFile);
            }
            // Once, before any block opens b.
            if (AFile == 1 && place == plSwappedOutside) {
                std::lock_guard lock(openedLock);
                if (!swapped) {
                    QFile::remove(QFile::decodeName(bPath));
                    QCOMPARE(::symlink("../../outside/b", bPath.constData()), 0);
                    swapped = true;
                }
            }
        });
        QCOMPARE(hasher.Run(), phrDone);
        SetOpenBeneathWalkOnly(false);
        ::close(rootFd);

        std::sort(opened.begin(), opened.end());
        if (tiny) {
            QCOMPARE(opened.count(1), 3);
            opened.erase(std::unique(opened.begin(), opened.end()), opened.end());
            QCOMPARE(opened.size(), files.size());
        } else {
            QCOMPARE(opened, (QList<int>{0, 1, 2}));
        }
        QCOMPARE(hasher.Errors().size(), kind < 0 ? 0 : 1);
        if (kind >= 0) {
            const TPieceHasherFileError &error = hasher.Errors().first();
            QCOMPARE(error.FFileIndex, 1);
            QCOMPARE(int(error.FKind), kind);
            QCOMPARE(error.FFirstPiece, qint64(2));
            QCOMPARE(error.FLastPiece, qint64(7));
        }
    }
    QVERIFY(rec.InOrder());
    QCOMPARE(rec.Digests.size(), expected.size());
    for (qsizetype p = 0; p < expected.size(); ++p)
        QCOMPARE(rec.Digests[p], kind >= 0 && p >= 2 && p <= 7 ? QByteArray() : expected[p]);
}

// Pad files are zeros that exist nowhere, files not to be read spoil their
// pieces silently, files without bytes are opened (and reported) but not
// read, and a file longer than expected is hashed up to its expected size.
void TestPieceHasher::sources()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const auto path = [&](const char *AName) {
        return QFile::encodeName(dir.filePath(QString::fromLatin1(AName)));
    };
    const qint64 pieceLength = 4096;
    const QByteArray a = RandomBytes(3000, 7), b = RandomBytes(9000, 8), c = RandomBytes(8192, 9);
    QVERIFY(WriteFile(QFile::decodeName(path("a")), a));
    QVERIFY(WriteFile(QFile::decodeName(path("b")), b + "trailing bytes"));
    QVERIFY(WriteFile(QFile::decodeName(path("c")), c));
    QVERIFY(WriteFile(QFile::decodeName(path("empty")), QByteArray()));
    QCOMPARE(::mkfifo(path("fifo").constData(), 0600), 0);
    // 1096 zeros fill the gap from the end of a, at 3000, to the piece border at 4096. The hasher
    // must produce the same bytes itself, as no pad file is written.
    const QByteArray zeros(1096, '\0');
    // Bytes: a 0..3000, pad 3000..4096, b 4096..13096 (longer on disk),
    // not to be read 13096..16384, c 16384..24576; pieces 0..5.
    const QList<TPieceHasherFile> files{
        {path("absent empty"), 0},           // 0: missing, at piece 0
        {path("a"), a.size()},               // 1
        {path(".pad/1096"), 1096, phsZeros}, // 2
        {path("b"), b.size()},               // 3: long
        {path("gone"), 3288, phsNone},       // 4
        {path("empty"), 0},                  // 5
        {QByteArray(), 0},                   // 6: missing (no name to open), at piece 4
        {path("c"), c.size()},               // 7
        {path("fifo"), 0},                   // 8: not regular, after the last piece
    };
    // The 'x' bytes merely hold the place of the file not to be read, so that c starts at 16384.
    // They fall into piece 3, whose reference digest is never used.
    const QList<QByteArray> reference = Reference(a + zeros + b + QByteArray(3288, 'x') + c, pieceLength);

    for (int threads : {1, 4}) {
        QList<int> opened;
        std::mutex openedLock;
        TRecorder rec;
        TPieceHasher hasher(files, pieceLength, nullptr, threads);
        rec.Attach(hasher);
        hasher.SetBeforeOpenHook([&](int AFile) {
            std::lock_guard lock(openedLock);
            opened.append(AFile);
        });
        QCOMPARE(hasher.Run(), phrDone);
        std::sort(opened.begin(), opened.end());
        // The pad file 2 and the unread file 4 never reach the hook. Empty files do, and so does
        // file 6, which has no name.
        QCOMPARE(opened, (QList<int>{0, 1, 3, 5, 6, 7, 8}));
        QVERIFY(rec.InOrder());
        QCOMPARE(rec.Digests.size(), 6);
        // Piece 3 covers 12288..16384: the last 808 bytes of b were read, but the remaining 3288
        // were not, so the piece has no digest. No error is reported for it.
        for (int p = 0; p < 6; ++p)
            QCOMPARE(rec.Digests[p], p == 3 ? QByteArray() : reference[p]);

        const QList<TPieceHasherFileError> &errors = hasher.Errors();
        QCOMPARE(errors.size(), 4);
        // Errors that spoil no piece have Last one below First. First then tells where the file
        // starts: b starts at 4096 and gives 1, 0, while the pipe starts at the end of the data,
        // 24576, and gives 6, 5, one past the last piece.
        struct {
            int File;
            TPieceHasherFileErrorKind Kind;
            qint64 First, Last;
        } const want[] = {
            {0, phfMissing, 0, -1}, {3, phfLong, 1, 0}, {6, phfMissing, 4, 3}, {8, phfNotRegular, 6, 5}};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(errors[i].FFileIndex, want[i].File);
            QCOMPARE(errors[i].FKind, want[i].Kind);
            QCOMPARE(errors[i].FFirstPiece, want[i].First);
            QCOMPARE(errors[i].FLastPiece, want[i].Last);
        }
        // For a file that is too long the offset is its expected size, 9000, not its size on disk.
        QCOMPARE(errors[1].FOffset, b.size());
        // In piece order: each error before the first piece it names.
        QCOMPARE(rec.Events.indexOf(QStringLiteral("error file 0")), 0);
        // The expected events are: error 0, piece 0, error 3, pieces 1 to 3, error 6, pieces 4 and
        // 5, error 8. That puts error 3 at position 2 and error 6 at position 6.
        QCOMPARE(rec.Events.indexOf(QStringLiteral("error file 3")), 2);
        QCOMPARE(rec.Events.indexOf(QStringLiteral("error file 6")), 6);
        QCOMPARE(rec.Events.last(), QStringLiteral("error file 8"));
    }

    // No bytes at all: the files are still looked at.
    TPieceHasher hasher(QList<TPieceHasherFile>{files[5], files[0], files[2]}, pieceLength, nullptr);
    // This hasher has no handlers attached, so Run must work without them, and the errors are read
    // from its own list afterwards.
    QCOMPARE(hasher.Run(), phrDone);
    QCOMPARE(hasher.Errors().size(), 1);
    // The index refers to the list passed to this hasher, where the absent file comes second, not
    // to its place in "files".
    QCOMPARE(hasher.Errors()[0].FFileIndex, 1);
    QCOMPARE(hasher.Errors()[0].FKind, phfMissing);

    // Errors not kept still reach the handler.
    TRecorder rec;
    TPieceHasher unkept(files, pieceLength, nullptr, 2);
    rec.Attach(unkept);
    unkept.SetKeepErrors(false);
    QCOMPARE(unkept.Run(), phrDone);
    QVERIFY(unkept.Errors().isEmpty());
    QCOMPARE(rec.Events.filter(QStringLiteral("error")).size(), 4);
}

// Files beneath a folder that does not exist: each one is reported, also
// once the folder is known to be missing.
void TestPieceHasher::missingFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray a = RandomBytes(1000, 1), z = RandomBytes(1000, 2);
    QVERIFY(WriteFile(dir.filePath(QStringLiteral("a")), a));
    QVERIFY(WriteFile(dir.filePath(QStringLiteral("z")), z));
    QList<TPieceHasherFile> files{{"a", a.size()}};
    // The 40 files of 100 bytes fill pieces 1 to 4, ten to a piece, between a in piece 0 and z in
    // piece 5.
    for (int i = 0; i < 40; ++i)
        files.append({"gone/x/f" + QByteArray::number(i), 100});
    files.append({"z", z.size()});
    const int rootFd = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(rootFd >= 0);
    TRecorder rec;
    TPieceHasher hasher(files, 1000, nullptr, 2);
    rec.Attach(hasher);
    hasher.SetRootFolder(rootFd);
    QCOMPARE(hasher.Run(), phrDone);
    ::close(rootFd);
    QCOMPARE(hasher.Errors().size(), 40);
    for (int i = 0; i < 40; ++i) {
        // One error per file, in file order, although ten of them share a piece that is already
        // spoilt by the first. The offset of 1 is for file "a".
        QCOMPARE(hasher.Errors()[i].FFileIndex, i + 1);
        QCOMPARE(hasher.Errors()[i].FKind, phfMissing);
    }
    QCOMPARE(rec.Digests.size(), 6);
    QCOMPARE(rec.Digests[0], SHA1Digest(a));
    // The readable file after the gap must still get its digest, so the missing folder spoils
    // nothing beyond its own pieces.
    QCOMPARE(rec.Digests[5], SHA1Digest(z));
    for (int p = 1; p < 5; ++p)
        QVERIFY(rec.Digests[p].isEmpty());
}

void TestPieceHasher::hugeLengths_data()
{
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    constexpr qint64 p62 = qint64(1) << 62;
    QTest::addColumn<qint64>("pieceLength");
    QTest::addColumn<QList<qint64>>("sizes"); // expected sizes
    QTest::addColumn<QList<int>>("states");   // fsPresent, fsMissing, fsShort (1000 bytes)
    QTest::addColumn<int>("none");            // index of a file not to be read, or -1
    // The length of this list is also the expected number of pieces. An empty list means that Run
    // has to fail.
    QTest::addColumn<QList<bool>>("digests"); // which pieces get one

    // The missing file covers 300000 up to 2^62 + 300000, so it reaches into both pieces and
    // neither gets a digest.
    QTest::newRow("2^62 pieces, a file of 2^62 missing")
        << p62 << QList<qint64>{300000, p62, 5} << QList<int>{fsPresent, fsMissing, fsPresent} << -1
        << QList<bool>{false, false};
    QTest::newRow("2^62 pieces, complete small data")
        << p62 << QList<qint64>{300000, 700001} << QList<int>{fsPresent, fsPresent} << -1
        << QList<bool>{true};
    // The sizes add up to exactly 2^63-1, the largest total that fits, and form a single piece.
    QTest::newRow("2^63-1 pieces, a short file of almost that length")
        << max << QList<qint64>{1000, max - 1000} << QList<int>{fsPresent, fsShort} << -1
        << QList<bool>{false};
    QTest::newRow("2^63-1 pieces, complete small data")
        << max << QList<qint64>{1048579} << QList<int>{fsPresent} << -1 << QList<bool>{true};
    // The first two files fill piece 0 exactly, so piece 1 holds nothing but the 5000 real bytes
    // and gets a digest.
    QTest::newRow("2^62 pieces, data not to be read")
        << p62 << QList<qint64>{1000, p62 - 1000, 5000} << QList<int>{fsPresent, fsMissing, fsPresent} << 1
        << QList<bool>{false, true};
    // 2^62 + 2^62 is 2^63, one more than a qint64 can hold, before the last byte is even added.
    QTest::newRow("sizes adding up beyond 2^63-1")
        << p62 << QList<qint64>{p62, p62, 1} << QList<int>{fsMissing, fsMissing, fsPresent} << -1
        << QList<bool>{};
}

// Lengths near 2^63 over small real files: no sum overflows, memory stays
// small (windows, never a piece), missing stretches are skipped, not read.
void TestPieceHasher::hugeLengths()
{
    QFETCH(qint64, pieceLength);
    QFETCH(QList<qint64>, sizes);
    QFETCH(QList<int>, states);
    QFETCH(int, none);
    QFETCH(QList<bool>, digests);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QList<TPieceHasherFile> files;
    QByteArray all;
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        const QString path = dir.filePath(QStringLiteral("f%1").arg(i));
        // The cap of 2 MiB keeps the test from building data of the expected size. The files
        // marked fsPresent are all smaller than that, so they are written complete.
        const QByteArray data = RandomBytes(states[i] == fsShort ? 1000 : std::min<qint64>(sizes[i], 1 << 21),
                                            static_cast<unsigned>(i + 80));
        if (states[i] != fsMissing)
            QVERIFY(WriteFile(path, data));
        // Joins the data of complete files alone. The result is compared only in rows with one
        // readable piece, where every file is complete.
        if (states[i] == fsPresent)
            all += data;
        files.append({QFile::encodeName(path), sizes[i], i == none ? phsNone : phsFile});
    }
    // A file ending at a piece: the digest of those pieces is checked only
    // where all of the data is real.
    TRecorder rec;
    TPieceHasher hasher(files, pieceLength, nullptr, 4);
    rec.Attach(hasher);
    // The total cannot be represented, so Run must refuse with a text to show and report no piece
    // at all.
    if (digests.isEmpty()) {
        QCOMPARE(hasher.Run(), phrFailed);
        QVERIFY(!hasher.FailureText().isEmpty());
        QVERIFY(rec.Indexes.isEmpty());
        return;
    }
    QCOMPARE(hasher.NumberOfPieces(), digests.size());
    QCOMPARE(hasher.Run(), phrDone);
    QVERIFY(rec.InOrder());
    QCOMPARE(rec.Digests.size(), digests.size());
    for (qsizetype p = 0; p < digests.size(); ++p)
        QCOMPARE(!rec.Digests[p].isEmpty(), digests[p]);
    if (digests.size() == 1 && digests[0])
        QCOMPARE(rec.Digests[0], SHA1Digest(all));
    for (const TPieceHasherFileError &error : hasher.Errors()) {
        // The file not to be read does not exist on disk either, yet it must not turn up as an
        // error.
        QVERIFY(error.FFileIndex != none);
        QCOMPARE(error.FKind, states[error.FFileIndex] == fsMissing ? phfMissing : phfShort);
        // All files in these rows have bytes, so every error spoils at least one piece and the
        // range is never empty, unlike for the empty files in sources.
        QVERIFY(error.FFirstPiece <= error.FLastPiece);
        QVERIFY(error.FLastPiece < digests.size());
    }
    // Skipped stretches count as progress too: the last value is the full expected size, even
    // where almost nothing was read.
    QCOMPARE(rec.Progress.last(), hasher.TotalSize());
}

// Supplies a main without a GUI, so no display is needed. The moc output is included after it
// because the class with Q_OBJECT is defined in a source file rather than a header.
QTEST_GUILESS_MAIN(TestPieceHasher)
#include "tst_piecehasher.moc"
