// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "TestSupport.h"

#include "torrent/uCheckTorrent.h"
#include "torrent/uCreateTorrentFile.h"
#include "torrent/uTorrentFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <random>

namespace {

QByteArray ReadFile(const QString &APath)
{
    QFile file(APath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

constexpr qint64 i_Piece = 16384;

// Creates APath.torrent with 16 KiB pieces and loads it.
bool MakeTorrent(const QString &ASource, bool AFolder, const QString &ATorrent, TTorrentFile &ATorrentFile)
{
    TCreateTorrentOptions options;
    options.FPeersSource = psNoTracker;
    (AFolder ? options.FSourceFolder : options.FSourceFile) = AFolder ? ASource + u'/' : ASource;
    options.FTorrentFile = ATorrent;
    options.FPieceSizeIndex = 1;
    TCreateTorrentFile create(options);
    create.SetLogHandler([](const QString &, TColor, bool) {});
    if (create.Run() != ctrSuccess)
        return false;
    QFile file(ATorrent);
    return file.open(QIODevice::ReadOnly) && ATorrentFile.Load(&file) && ATorrentFile.Error().isEmpty();
}

QStringList Texts(const TCheckTorrent &ACheck)
{
    QStringList texts;
    for (const TCheckTorrentLogLine &line : ACheck.Lines())
        texts << TCheckTorrent::LineText(line);
    return texts;
}

QString Hashing(const QString &AName, const QString &AVerdict)
{
    return QStringLiteral("Hashing local file '%1'... %2").arg(AName, AVerdict);
}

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

void SwapPieces(const QString &APath, qint64 AFirst, qint64 ASecond)
{
    QByteArray data = ReadFile(APath);
    const QByteArray first = data.mid(AFirst * i_Piece, i_Piece);
    data.replace(AFirst * i_Piece, i_Piece, data.mid(ASecond * i_Piece, i_Piece));
    data.replace(ASecond * i_Piece, i_Piece, first);
    QVERIFY(WriteFile(APath, data));
}

} // namespace

class TestCheckTorrent : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void MultiFile_data();
    void MultiFile();
    void SingleFile_data();
    void SingleFile();
    void Cancel();
    void PiecesNotFittingSize();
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
    QTest::newRow("byte in piece 1") << QStringLiteral("corrupt 20000") << false
                                     << QStringList{Verdict(6, 7), Verdict(3, 3), skipped, Verdict(2, 2)}
                                     << QStringLiteral("Overall 90.0% of the pieces match.") << false;
    QTest::newRow("byte in shared piece 6")
        << QStringLiteral("corrupt 99000") << false
        << QStringList{Verdict(6, 7), Verdict(2, 3), skipped, Verdict(2, 2)}
        << QStringLiteral("Overall 90.0% of the pieces match.") << false;
    QTest::newRow("missing file") << QStringLiteral("remove") << false
                                  << QStringList{Verdict(6, 7), QStringLiteral("file is missing."), skipped,
                                                 Verdict(1, 2)}
                                  << QStringLiteral("Overall 70.0% of the pieces match.") << false;
    QTest::newRow("short file") << QStringLiteral("truncate") << false
                                << QStringList{Verdict(7, 7), Verdict(1, 3), skipped, Verdict(1, 2)}
                                << QStringLiteral("Overall 80.0% of the pieces match.") << false;
    QTest::newRow("bigger file")
        << QStringLiteral("grow") << false
        << QStringList{Verdict(6, 7),
                       QStringLiteral(
                           "invalid file (size of local file is bigger than specified by torrent file)."),
                       skipped, Verdict(1, 2)}
        << QStringLiteral("Overall 70.0% of the pieces match.") << false;
    QTest::newRow("link outside") << QStringLiteral("link") << false
                                  << QStringList{Verdict(7, 7), Verdict(2, 3), skipped,
                                                 QStringLiteral(
                                                     "refused (the path leads outside the selected folder).")}
                                  << QStringLiteral("Overall 80.0% of the pieces match.") << false;
    QTest::newRow("folder renamed") << QStringLiteral("rename") << false
                                    << QStringList{Verdict(7, 7), Verdict(3, 3), skipped, Verdict(2, 2)}
                                    << QStringLiteral("Overall 100.0% of the pieces match.") << false;
    QTest::newRow("swapped, no search") << QStringLiteral("swap") << false
                                        << QStringList{Verdict(5, 7), Verdict(3, 3), skipped, Verdict(2, 2)}
                                        << QStringLiteral("Overall 80.0% of the pieces match.") << false;
    QTest::newRow("swapped, search")
        << QStringLiteral("swap") << true
        << QStringList{Verdict(7, 7, QStringLiteral("5 matching pieces in position"))
                           .replace(QStringLiteral("completely"), QStringLiteral("only partially")),
                       Verdict(3, 3, allIn), skipped, Verdict(2, 2, allIn)}
        << QStringLiteral("Overall 100.0% of the pieces match. 80.0% of the matching pieces are in position.")
        << false;
}

void TestCheckTorrent::MultiFile()
{
    QFETCH(QString, change);
    QFETCH(bool, outOfPos);
    QFETCH(QStringList, verdicts);
    QFETCH(QString, overall);
    QFETCH(bool, success);

    QTemporaryDir dir;
    const QString album = dir.path() + QStringLiteral("/album");
    QVERIFY(WriteFile(album + QStringLiteral("/a.bin"), RandomBytes(100000, 1)));
    QVERIFY(WriteFile(album + QStringLiteral("/c/c.bin"), RandomBytes(40000, 2)));
    QVERIFY(WriteFile(album + QStringLiteral("/c/z.bin"), QByteArray()));
    QVERIFY(WriteFile(album + QStringLiteral("/d/d.bin"), RandomBytes(20000, 3)));
    TTorrentFile torrent;
    QVERIFY(MakeTorrent(album, true, dir.path() + QStringLiteral("/album.torrent"), torrent));
    QCOMPARE(torrent.Pieces().size(), size_t(10));

    const QString c = album + QStringLiteral("/c/c.bin");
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
        QVERIFY(QFile::resize(c, 40001));
    } else if (change == QStringLiteral("link")) {
        const QString d = album + QStringLiteral("/d/d.bin");
        const QString outside = dir.path() + QStringLiteral("/outside.bin");
        QVERIFY(QFile::rename(d, outside));
        QVERIFY(QFile::link(outside, d));
    } else if (change == QStringLiteral("swap")) {
        SwapPieces(album + QStringLiteral("/a.bin"), 2, 3);
    }

    QString folder = album;
    if (change == QStringLiteral("rename")) {
        folder = dir.path() + QStringLiteral("/other");
        QVERIFY(QDir().rename(album, folder));
    }

    TCheckTorrent check(torrent, folder, outOfPos);
    int changes = 0;
    check.SetLogHandler([&changes](int, const TCheckTorrentLogLine &) { ++changes; });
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
    QVERIFY(texts.contains(overall));
    QCOMPARE(texts.last(),
             success ? QStringLiteral("No errors occurred.") : QStringLiteral("There were errors."));
    if (outOfPos)
        QCOMPARE(
            texts[5],
            QStringLiteral("Updating statistics with pieces that match but are out of position... done."));
    if (change == QStringLiteral("swap") && outOfPos) {
        QCOMPARE(torrent.Pieces()[2].Status, tpsValidOutOfPos);
        QCOMPARE(torrent.Pieces()[3].Status, tpsValidOutOfPos);
        QCOMPARE(torrent.Pieces()[4].Status, tpsValidInPos);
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
    QTest::newRow("shorter") << QStringLiteral("truncate") << false << Verdict(2, 4)
                             << QStringLiteral("Overall 50.0% of the pieces match.") << false;
    QTest::newRow("longer")
        << QStringLiteral("grow") << false
        << QStringLiteral("invalid file (size of local file is bigger than specified by torrent file).")
        << QString() << false;
    QTest::newRow("empty") << QStringLiteral("empty") << false
                           << QStringLiteral("invalid local file (file size is zero).") << QString() << false;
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
    check.SetProgressHandler([&check](qint64, qint64) { check.Cancel(); });
    QVERIFY(!check.Run());
    const QStringList texts = Texts(check);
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
    QVERIFY(WriteFile(dir.path() + QStringLiteral("/x.torrent"),
                      QByteArrayLiteral("d4:infod6:lengthi5e4:name1:x12:piece lengthi16384e6:pieces0:ee")));
    QFile file(dir.path() + QStringLiteral("/x.torrent"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    TTorrentFile torrent;
    QVERIFY(torrent.Load(&file));
    QVERIFY(torrent.Pieces().empty());
    TCheckTorrent check(torrent, path, true);
    QVERIFY(!check.Run());
    const QStringList texts = Texts(check);
    QCOMPARE(texts[1],
             QStringLiteral("Invalid torrent file (the number of pieces does not fit the total size)."));
    QCOMPARE(texts.last(), QStringLiteral("There were errors."));
}

QTEST_GUILESS_MAIN(TestCheckTorrent)
#include "tst_checktorrent.moc"
