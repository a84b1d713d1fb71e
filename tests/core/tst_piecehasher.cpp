// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "TestSupport.h"

#include "misc/Hashes.h"
#include "torrent/uPieceHasher.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <random>

namespace {

int EntriesIn(const char *ADir)
{
    return static_cast<int>(
        QDir(QString::fromLatin1(ADir)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
}

QList<QByteArray> Reference(const QByteArray &AData, qint64 APieceLength)
{
    QList<QByteArray> digests;
    for (qint64 pos = 0; pos < AData.size(); pos += APieceLength)
        digests.append(SHA1Digest(
            QByteArrayView(AData).sliced(pos, std::min<qint64>(APieceLength, AData.size() - pos))));
    return digests;
}

struct TRecorder {
    QList<qint64> Indexes;
    QList<QByteArray> Digests;
    QList<qint64> Progress;
    QStringList Events;

    void Attach(TPieceHasher &AHasher)
    {
        AHasher.SetDigestHandler([this](qint64 APiece, const QByteArray &ADigest) {
            Indexes.append(APiece);
            Digests.append(ADigest);
            Events.append(QStringLiteral("piece %1%2")
                              .arg(APiece)
                              .arg(ADigest.isEmpty() ? QStringLiteral(" unread") : QString()));
        });
        AHasher.SetErrorHandler([this](const TPieceHasherFileError &AError) {
            Events.append(QStringLiteral("error file %1").arg(AError.FFileIndex));
        });
        AHasher.SetProgressHandler([this](qint64 ABytes) { Progress.append(ABytes); });
    }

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
    void cancel();
    void readErrors_data();
    void readErrors();
    void uncachedData();
    void manySmallFiles();
};

void TestPieceHasher::digests_data()
{
    QTest::addColumn<qint64>("pieceLength");
    QTest::addColumn<QList<qint64>>("sizes");

    QTest::newRow("one file smaller than a piece") << qint64(4096) << QList<qint64>{1000};
    QTest::newRow("exact multiple") << qint64(16384) << QList<qint64>{3 * 16384};
    QTest::newRow("piece spans three files") << qint64(1000) << QList<qint64>{700, 200, 500, 1600};
    QTest::newRow("zero-length files in the middle and at the ends")
        << qint64(3000) << QList<qint64>{0, 5000, 0, 0, 7000, 0};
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
        const QString path = dir.filePath(QStringLiteral("Tr\u00e4ck %1.flac").arg(i));
        QVERIFY(WriteFile(path, data));
        files.append({QFile::encodeName(path), sizes[i]});
        all += data;
    }
    const QList<QByteArray> expected = Reference(all, pieceLength);

    for (int threads : {1, 2, 8}) {
        TRecorder rec;
        TPieceHasher hasher(files, pieceLength, nullptr, threads);
        rec.Attach(hasher);
        QCOMPARE(hasher.NumberOfPieces(), expected.size());
        QCOMPARE(hasher.Run(), phrDone);
        QVERIFY2(rec.InOrder(), qPrintable(QStringLiteral("threads %1").arg(threads)));
        QCOMPARE(rec.Digests, expected);
        QVERIFY(hasher.Errors().isEmpty());
        QVERIFY(!rec.Progress.isEmpty());
        QCOMPARE(rec.Progress.last(), qint64(all.size()));
        QVERIFY(std::is_sorted(rec.Progress.begin(), rec.Progress.end()));
    }
}

void TestPieceHasher::cancel()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const qint64 pieceLength = 16384;
    QList<TPieceHasherFile> files;
    QByteArray all;
    for (int i = 0; i < 4; ++i) {
        const QByteArray data = RandomBytes(6 * 1024 * 1024 + i, static_cast<unsigned>(i + 10));
        const QString path = dir.filePath(QStringLiteral("%1.wav").arg(i));
        QVERIFY(WriteFile(path, data));
        files.append({QFile::encodeName(path), data.size()});
        all += data;
    }
    const QList<QByteArray> expected = Reference(all, pieceLength);

    const int fdsBefore = EntriesIn("/proc/self/fd");
    const int threadsBefore = EntriesIn("/proc/self/task");
    {
        // Cancelled from the digest handler in the middle of the second file.
        std::atomic<bool> cancel{false};
        TRecorder rec;
        auto hasher = std::make_unique<TPieceHasher>(files, pieceLength, &cancel, 8);
        rec.Attach(*hasher);
        hasher->SetDigestHandler([&](qint64 APiece, const QByteArray &ADigest) {
            rec.Indexes.append(APiece);
            rec.Digests.append(ADigest);
            if (APiece == 500)
                cancel = true;
        });
        QCOMPARE(hasher->Run(), phrCancelled);
        hasher.reset();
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
    QCOMPARE(EntriesIn("/proc/self/task"), threadsBefore);
    QCOMPARE(EntriesIn("/proc/self/fd"), fdsBefore);
}

// How a file of the readErrors cases is put on disk.
enum TFileState { fsPresent, fsMissing, fsShort, fsFolder };

struct TExpectedError {
    int File;
    TPieceHasherFileErrorKind Kind;
    qint64 Offset, First, Last;
};

void TestPieceHasher::readErrors_data()
{
    QTest::addColumn<qint64>("pieceLength");
    QTest::addColumn<QList<qint64>>("sizes");
    QTest::addColumn<QList<int>>("states");
    QTest::addColumn<qint64>("shortSize");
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
        if (states[i] == fsShort)
            QVERIFY(WriteFile(path, data.left(shortSize)));
        else if (states[i] == fsFolder)
            QVERIFY(QDir().mkdir(path));
        else if (states[i] == fsPresent)
            QVERIFY(WriteFile(path, data));
        files.append({QFile::encodeName(path), sizes[i]});
        all += data;
    }
    const QList<QByteArray> expected = Reference(all, pieceLength);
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
            TPieceHasher hasher(files, pieceLength, nullptr, threads);
            rec.Attach(hasher);
            QCOMPARE(hasher.Run(), phrDone);

            const QList<TPieceHasherFileError> got = hasher.Errors();
            QCOMPARE(got.size(), errors.size());
            for (qsizetype i = 0; i < errors.size(); ++i) {
                QVERIFY2(got[i].FFileIndex == errors[i].File, context.constData());
                QCOMPARE(got[i].FPath, files[errors[i].File].FPath);
                QCOMPARE(got[i].FKind, errors[i].Kind);
                QCOMPARE(got[i].FOffset, errors[i].Offset);
                QCOMPARE(got[i].FFirstPiece, errors[i].First);
                QCOMPARE(got[i].FLastPiece, errors[i].Last);
                QCOMPARE(got[i].FMessage.isEmpty(), errors[i].Kind == phfShort || errors[i].Kind == phfNotRegular);
            }
        }
        QCOMPARE(EntriesIn("/proc/self/fd"), fdsBefore);

        QVERIFY2(rec.InOrder(), context.constData());
        QCOMPARE(rec.Indexes.size(), expected.size());
        for (qint64 p = 0; p < expected.size(); ++p)
            QVERIFY2(rec.Digests[p] == (spoilt(p) ? QByteArray() : expected[p]),
                     (context + " piece " + QByteArray::number(p)).constData());
        // Each error comes just before the first piece it spoils.
        for (const TExpectedError &error : std::as_const(errors))
            QCOMPARE(rec.Events.indexOf(QStringLiteral("error file %1").arg(error.File)) + 1,
                     rec.Events.indexOf(QStringLiteral("piece %1 unread").arg(error.First)));
    }
}

// Data that is not in the page cache is read in block order by one worker at
// a time; data that is, by all workers at once. A mix of both gives the same
// digests in the same order.
void TestPieceHasher::uncachedData()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const qint64 pieceLength = 32768;
    QList<TPieceHasherFile> files;
    QByteArray all;
    for (int i = 0; i < 5; ++i) {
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
            QCOMPARE(::fdatasync(fd), 0);
            const off_t from = i == 2 ? files[i].FSize / 2 : 0;
            QCOMPARE(::posix_fadvise(fd, from, 0, POSIX_FADV_DONTNEED), 0);
            ::close(fd);
        }
    };
    for (int threads : {1, 4}) {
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
    low.rlim_cur = static_cast<rlim_t>(EntriesIn("/proc/self/fd") + 40);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &low), 0);
    TRecorder rec;
    TPieceHasher hasher(files, 16384, nullptr, 8);
    rec.Attach(hasher);
    const TPieceHasherResult result = hasher.Run();
    ::setrlimit(RLIMIT_NOFILE, &saved);
    QCOMPARE(result, phrDone);
    QVERIFY(hasher.Errors().isEmpty());
    QCOMPARE(rec.Digests, expected);
}

QTEST_GUILESS_MAIN(TestPieceHasher)
#include "tst_piecehasher.moc"
