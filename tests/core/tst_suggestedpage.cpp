// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "TestSupport.h"

#include "files/uSuggestedPage.h"
#include "misc/uMiscConstType.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

// Checks which target page SuggestedTargetPage picks for dropped files and folders. The
// data-driven test builds each row's tree in a fresh temporary folder, sorts the dropped names
// into files and folders by their trailing slash, and compares the returned page. A second test
// builds its own trees for links and for the bound on the search.
class TTestSuggestedPage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void suggestedPage_data()
    {
        // The tree on disk, then what is dropped of it: "name/" is a folder.
        QTest::addColumn<QStringList>("tree");
        QTest::addColumn<QStringList>("dropped");
        QTest::addColumn<int>("page");
        // Shared by two rows: alone the folder gives trCheckShows, but with a torrent file dropped
        // beside it the answer is trCheckTorrent.
        const QStringList show{u"gd77/gd77.md5"_s, u"gd77/CD1/d1t01.flac"_s, u"gd77/CD2/d2t01.flac"_s};
        QTest::newRow("torrent file wins") << QStringList{u"a.torrent"_s, u"b.flac"_s}
                                           << QStringList{u"b.flac"_s, u"a.torrent"_s} << int(trCheckTorrent);
        QTest::newRow("torrent file and its folder")
            << (QStringList(show) << u"gd77.torrent"_s) << QStringList{u"gd77.torrent"_s, u"gd77/"_s}
            << int(trCheckTorrent);
        QTest::newRow("show folder") << show << QStringList{u"gd77/"_s} << int(trCheckShows);
        // The checksum file lies two folders below the dropped one and must still be found.
        QTest::newRow("checksum file deep in a folder")
            << QStringList{u"box/gd77/CD1/gd77d1.ffp"_s, u"box/gd77/CD1/t.flac"_s} << QStringList{u"box/"_s}
            << int(trCheckShows);
        // Checksum files dropped directly lead to trVerifyChecksums, while one inside a dropped
        // folder leads to trCheckShows.
        QTest::newRow("checksum files")
            << QStringList{u"a.md5"_s, u"b.SHA256"_s, u"c.flac"_s}
            << QStringList{u"a.md5"_s, u"b.SHA256"_s, u"c.flac"_s} << int(trVerifyChecksums);
        QTest::newRow("lossless files") << QStringList{u"a.flac"_s, u"b.wav"_s}
                                        << QStringList{u"a.flac"_s, u"b.wav"_s} << int(trTestEncodedAudio);
        QTest::newRow("lossless audio in subfolders")
            << QStringList{u"s/CD1/a.ape"_s, u"s/CD2/b.shn"_s, u"s/info.txt"_s} << QStringList{u"s/"_s}
            << int(trTestEncodedAudio);
        QTest::newRow("upper-case extension")
            << QStringList{u"A.WV"_s} << QStringList{u"A.WV"_s} << int(trTestEncodedAudio);
        // WAVE counts as a case of its own only without encoded audio: a.flac with b.wav above
        // gives trTestEncodedAudio. The picture does not change the answer.
        QTest::newRow("WAVE only") << QStringList{u"w/a.wav"_s, u"w/b.wav"_s, u"w/cover.jpg"_s}
                                   << QStringList{u"w/"_s} << int(trCheckForLossyArtifacts);
        QTest::newRow("other files") << QStringList{u"docs/a.txt"_s, u"b.pdf"_s}
                                     << QStringList{u"docs/"_s, u"b.pdf"_s} << int(trCreateChecksums);
        // A torrent file counts only when it is dropped itself; inside a folder it is treated like
        // other files.
        QTest::newRow("torrent file inside a folder")
            << QStringList{u"t/a.torrent"_s} << QStringList{u"t/"_s} << int(trCreateChecksums);
        QTest::newRow("empty folder")
            << QStringList{u"empty/"_s} << QStringList{u"empty/"_s} << int(i_PageNone);
        QTest::newRow("nothing") << QStringList() << QStringList() << int(i_PageNone);
    }

    void suggestedPage()
    {
        QFETCH(QStringList, tree);
        QFETCH(QStringList, dropped);
        QFETCH(int, page);
        QTemporaryDir dir;
        for (const QString &item : tree) {
            // Only bare folders are made here. For "gd77/CD1/d1t01.flac" the test relies on
            // WriteFile to create the missing parent folders.
            if (item.endsWith(u'/'))
                QVERIFY(QDir().mkpath(dir.filePath(item)));
            else
                QVERIFY(WriteFile(dir.filePath(item)));
        }
        QStringList files;
        QStringList folders;
        for (const QString &item : dropped)
            (item.endsWith(u'/') ? folders : files) << dir.filePath(item);
        QCOMPARE(SuggestedTargetPage(files, folders), page);
    }

    // A link out of the dropped folder is not looked into, and a huge tree is
    // looked into only as far as the bound.
    void linksAndBound()
    {
        QTemporaryDir dir;
        QVERIFY(WriteFile(dir.filePath(u"elsewhere/x.md5"_s)));
        QVERIFY(WriteFile(dir.filePath(u"show/t01.flac"_s)));
        // Both links lead to a checksum file, one through a folder and one directly. Following
        // either would turn the expected trTestEncodedAudio into trCheckShows.
        QVERIFY(QFile::link(dir.filePath(u"elsewhere"_s), dir.filePath(u"show/link"_s)));
        QVERIFY(QFile::link(dir.filePath(u"elsewhere/x.md5"_s), dir.filePath(u"show/y.md5"_s)));
        QCOMPARE(SuggestedTargetPage({}, {dir.filePath(u"show"_s)}), int(trTestEncodedAudio));

        for (int i = 0; i < 50; ++i)
            QVERIFY(WriteFile(dir.filePath(u"big/a/%1.txt"_s.arg(i))));
        QVERIFY(WriteFile(dir.filePath(u"big/b/z.md5"_s)));
        QCOMPARE(SuggestedTargetPage({}, {dir.filePath(u"big"_s)}), int(trCheckShows));
        // With a bound of 0 nothing in the folder is looked at, so the answer is the same as for
        // an empty folder.
        QCOMPARE(SuggestedTargetPage({}, {dir.filePath(u"big"_s)}, 0), int(i_PageNone));
    }
};

QTEST_GUILESS_MAIN(TTestSuggestedPage)
#include "tst_suggestedpage.moc"
