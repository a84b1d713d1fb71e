// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "TestSupport.h"

#include "misc/Hashes.h"
#include "torrent/uPieceHasher.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <random>

namespace {

int EntriesIn(const char *ADir)
{
    return static_cast<int>(QDir(QString::fromLatin1(ADir)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
}

QList<QByteArray> Reference(const QByteArray &AData, qint64 APieceLength)
{
    QList<QByteArray> digests;
    for (qint64 pos = 0; pos < AData.size(); pos += APieceLength)
        digests.append(SHA1Digest(QByteArrayView(AData).sliced(pos, std::min<qint64>(APieceLength, AData.size() - pos))));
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
            Events.append(QStringLiteral("piece %1%2").arg(APiece).arg(ADigest.isEmpty() ? QStringLiteral(" unread") : QString()));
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
    void readErrors();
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
    QTest::newRow("pieces larger than a read block") << qint64(5 * 1024 * 1024 + 7)
                                                     << QList<qint64>{3 * 1024 * 1024, 9 * 1024 * 1024, 11};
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
        files.append({path, sizes[i]});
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
        files.append({path, data.size()});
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

void TestPieceHasher::readErrors()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A 0..5000, B 5000..8000 (missing), C 8000..12000 (only 1500 bytes),
    // D 12000..14000, E 14000..14100 (a folder); pieces of 1024 bytes.
    const QList<qint64> sizes{5000, 3000, 4000, 2000, 100};
    QList<TPieceHasherFile> files;
    QByteArray all;
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        const QByteArray data = RandomBytes(sizes[i], static_cast<unsigned>(i + 20));
        const QString path = dir.filePath(QStringLiteral("f%1").arg(i));
        if (i == 2)
            QVERIFY(WriteFile(path, data.left(1500)));
        else if (i == 4)
            QVERIFY(QDir().mkdir(path));
        else if (i != 1)
            QVERIFY(WriteFile(path, data));
        files.append({path, sizes[i]});
        all += data;
    }
    const QList<QByteArray> expected = Reference(all, 1024);

    const int fdsBefore = EntriesIn("/proc/self/fd");
    TRecorder rec;
    {
        TPieceHasher hasher(files, 1024, nullptr, 3);
        rec.Attach(hasher);
        QCOMPARE(hasher.Run(), phrDone);

        const QList<TPieceHasherFileError> errors = hasher.Errors();
        QCOMPARE(errors.size(), 3);
        struct TExpected {
            int File;
            TPieceHasherFileErrorKind Kind;
            qint64 Offset, First, Last;
        };
        const TExpected want[] = {{1, phfMissing, 0, 4, 7}, {2, phfShort, 1500, 9, 11}, {4, phfUnreadable, 0, 13, 13}};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(errors[i].FFileIndex, want[i].File);
            QCOMPARE(errors[i].FPath, files[want[i].File].FPath);
            QCOMPARE(errors[i].FKind, want[i].Kind);
            QCOMPARE(errors[i].FOffset, want[i].Offset);
            QCOMPARE(errors[i].FFirstPiece, want[i].First);
            QCOMPARE(errors[i].FLastPiece, want[i].Last);
        }
        QVERIFY(!errors[0].FMessage.isEmpty());
        QVERIFY(errors[1].FMessage.isEmpty());
        QVERIFY(!errors[2].FMessage.isEmpty());
    }
    QCOMPARE(EntriesIn("/proc/self/fd"), fdsBefore);

    QVERIFY(rec.InOrder());
    QCOMPARE(rec.Indexes.size(), 14);
    const QList<qint64> unread{4, 5, 6, 7, 9, 10, 11, 13};
    for (qint64 p = 0; p < 14; ++p)
        QCOMPARE(rec.Digests[p], unread.contains(p) ? QByteArray() : expected[p]);
    // Each error comes just before the first piece it spoils.
    QCOMPARE(rec.Events.indexOf(QStringLiteral("error file 1")) + 1, rec.Events.indexOf(QStringLiteral("piece 4 unread")));
    QCOMPARE(rec.Events.indexOf(QStringLiteral("error file 2")) + 1, rec.Events.indexOf(QStringLiteral("piece 9 unread")));
    QCOMPARE(rec.Events.indexOf(QStringLiteral("error file 4")) + 1, rec.Events.indexOf(QStringLiteral("piece 13 unread")));
}

QTEST_GUILESS_MAIN(TestPieceHasher)
#include "tst_piecehasher.moc"
