// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "TestSupport.h"

#include "checksum/uChecksumFile.h"
#include "show/uCheckShow.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// True only for a program that started, ended by itself within 60 seconds and returned 0. The exit
// code is looked at last because it means nothing after a crash.
bool RunProgram(const QString &AProgram, const QStringList &AArguments)
{
    QProcess process;
    process.start(AProgram, AArguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Creates the target's folders and removes an older file first, because QFile::copy does not
// overwrite. Tests rely on this to swap a file under the same name.
bool Copy(const QString &AFixture, const QString &ATarget)
{
    QDir().mkpath(QFileInfo(ATarget).path());
    QFile::remove(ATarget);
    return QFile::copy(Fixture(AFixture), ATarget);
}

// The .md5 list of the show's files, as md5sum writes it.
bool WriteMd5(const QString &AFolder, const QStringList &ANames)
{
    // The names are relative to AFolder and go into the list as given.
    QList<TChecksumEntry> entries;
    for (const QString &name : ANames)
        entries << TChecksumEntry{
            QString::fromLatin1(
                QCryptographicHash::hash(ReadAll(AFolder + u'/' + name), QCryptographicHash::Md5).toHex()),
            name};
    // The list is named after its folder: "/Show" gets "Show.md5".
    return WriteAll(AFolder + u'/' + QFileInfo(AFolder).fileName() + u".md5"_s,
                    FormatChecksumFile(entries, ckMd5, false));
}

} // namespace

// Each test builds a folder in a temporary place, runs CheckShow on it and compares the verdict,
// problems and warnings. The last test needs no files: it fills in results by hand to pin down the
// report text and the exit status.
class TTestCheckShow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The lines and the result do not depend on the number of threads.
    void StableOrderOnAnyPool()
    {
        QTemporaryDir dir;
        const QString show = dir.path() + u"/Show"_s;
        QStringList names;
        for (int i = 1; i <= 12; ++i) {
            // Files 1 to 6 go into CD1 and 7 to 12 into CD2, with two-digit numbers: 7 gives
            // "CD2/07.flac". File 4 is the misaligned one.
            const QString name = u"CD%1/%2.flac"_s.arg(i <= 6 ? 1 : 2).arg(i, 2, 10, QChar(u'0'));
            QVERIFY(Copy(i == 4 ? u"misaligned.flac"_s : u"good.flac"_s, show + u'/' + name));
            names << name;
        }
        // Must come before the next copy: the list keeps the digest of the good 09.flac, which is
        // what makes the flipped file a mismatch.
        QVERIFY(WriteMd5(show, names));
        QVERIFY(Copy(u"flipped.flac"_s, show + u"/CD2/09.flac"_s));
        QList<QStringList> runs;
        // One thread gives the plain order, eight let files finish out of turn.
        for (const int threads : {1, 8}) {
            TCheckShowsOptions options;
            options.Threads = threads;
            QStringList lines;
            const TShowResult result = CheckShow(show, options, nullptr, [&lines](const TShowLine &ALine) {
                lines << ALine.Name + u": "_s + ALine.Status.Text;
            });
            QCOMPARE(result.Verdict, svDamaged);
            QCOMPARE(result.AudioFiles, 12);
            QCOMPARE(result.Problems.first(), u"CD2/09.flac: checksum does not match (Show.md5)"_s);
            QVERIFY(result.Warnings.first().startsWith(
                u"CD1/04.flac: audio data is not cut on a sector boundary"_s));
            // Twelve files with a rounded total of 24 seconds, about 2 seconds each.
            QCOMPARE(qRound(result.Seconds), 24);
            runs << lines;
        }
        QCOMPARE(runs[0], runs[1]);
        // The damaged file is reported first although it is the ninth by name, while 12.flac stays
        // last.
        QVERIFY(runs[0].first().startsWith(u"CD2/09.flac"_s));
        QVERIFY(runs[0].last().startsWith(u"CD2/12.flac"_s));
    }

    void MixedSampleRatesWarn()
    {
        QTemporaryDir dir;
        QVERIFY(Copy(u"good.flac"_s, dir.path() + u"/a.flac"_s));
        QVERIFY(Copy(u"48k.flac"_s, dir.path() + u"/b.flac"_s));
        const TShowResult result = CheckShow(dir.path(), {}, nullptr);
        // Both files are sound, but no checksum file vouches for them, so the verdict is
        // unverified.
        QCOMPARE(result.Verdict, svUnverified);
        QCOMPARE(result.SampleFormats, (QStringList{u"44100 Hz, 16 bit"_s, u"48000 Hz, 16 bit"_s}));
        QVERIFY(result.Warnings.contains(
            u"mixed sample rates or bit depths: 44100 Hz, 16 bit (1 file), 48000 Hz, 16 bit (1 file)"_s));
    }

    // A link out of the show is named, and what it leads to is neither
    // hashed nor decoded.
    void LinkOutOfTheShowIsLeftOut()
    {
        QTemporaryDir dir;
        // A subfolder, so that the link's target can lie outside the show and still be cleaned up
        // with the temporary folder.
        const QString show = dir.path() + u"/show"_s;
        QVERIFY(Copy(u"good.flac"_s, show + u"/01.flac"_s));
        QVERIFY(Copy(u"flipped.flac"_s, dir.path() + u"/outside.flac"_s));
        // The relative target is resolved from the link's own folder, so it leads to the flipped
        // file beside the show. symlink() returns 0 on success.
        QCOMPARE(::symlink("../outside.flac", QFile::encodeName(show + u"/02.flac"_s).constData()), 0);
        // Lists the real file only, so nothing but the link is left to complain about.
        QVERIFY(WriteMd5(show, {u"01.flac"_s}));
        const TShowResult result = CheckShow(show, {}, nullptr);
        QCOMPARE(result.Verdict, svIntact);
        QCOMPARE(result.AudioFiles, 1);
        QCOMPARE(result.Warnings,
                 QStringList{u"02.flac: left out (the symbolic link leads outside the folder)"_s});
    }

    void TorrentProvesTheData()
    {
        QTemporaryDir dir;
        const QString show = dir.path() + u"/show"_s;
        QVERIFY(Copy(u"good.flac"_s, show + u"/01.flac"_s));
        QVERIFY(Copy(u"good.flac"_s, show + u"/02.flac"_s));
        const QString torrent = dir.path() + u"/show.torrent"_s;
        // -l 15 sets pieces of 2 to the power of 15, or 32,768 bytes. The torrent is written
        // beside the show, so it does not become part of its own data.
        QVERIFY(RunProgram(u"mktorrent"_s, {u"-l"_s, u"15"_s, u"-o"_s, torrent, show}));
        TCheckShowsOptions options;
        options.TorrentFile = torrent;
        TShowResult result = CheckShow(show, options, nullptr);
        QCOMPARE(result.Verdict, svIntact);
        QCOMPARE(result.ChecksumFiles.size(), 1);
        QCOMPARE(result.ChecksumFiles.first().Status.Color, CL_Passed);
        // 03.flac is a file the torrent does not know; the lines below then change the content of
        // 02.flac, which it does.
        QVERIFY(Copy(u"badmd5.flac"_s, show + u"/03.flac"_s));
        // QFile::copy fails if the target exists, so the old file has to go first.
        QFile::remove(show + u"/02.flac"_s);
        QVERIFY(QFile::copy(Fixture(u"badmd5.flac"_s), show + u"/02.flac"_s));
        result = CheckShow(show, options, nullptr);
        QCOMPARE(result.Verdict, svDamaged);
        QVERIFY(result.Problems.join(u'\n').contains(u"show.torrent: "_s));
    }

    void CancelledShowSaysSo()
    {
        QTemporaryDir dir;
        for (int i = 0; i < 4; ++i)
            QVERIFY(Copy(u"long.flac"_s, dir.path() + u"/%1.flac"_s.arg(i)));
        // Set before the call, so the run is cancelled from the start: it must report no line, and
        // the verdict must say cancelled, not damaged or incomplete.
        std::atomic<bool> cancel = true;
        int lines = 0;
        const TShowResult result =
            CheckShow(dir.path(), {}, &cancel, [&lines](const TShowLine &) { ++lines; });
        QCOMPARE(result.Verdict, svCancelled);
        QCOMPARE(lines, 0);
        QCOMPARE(ShowsExitStatus({result}), 1);
    }

    void ReportAndExitStatus()
    {
        TShowResult intact;
        intact.Folder = u"/x/Live 1999"_s;
        intact.Verdict = svIntact;
        intact.ChecksumFiles << TShowChecksumFile{u"Live 1999.md5"_s, {u"all 2 files match"_s, CL_Passed}};
        intact.AudioFiles = 2;
        // 3725.4 seconds are 1 hour, 2 minutes and 5 seconds; the report shows 1:02:05 and drops
        // the fraction.
        intact.Seconds = 3725.4;
        intact.Formats = {u"FLAC"_s};
        intact.SampleFormats = {u"44100 Hz, 16 bit"_s};
        TShowResult bare;
        // The closing slash must not lead to an empty heading: the report shows "bare".
        bare.Folder = u"/x/bare/"_s;
        bare.Verdict = svUnverified;
        bare.Warnings << u"01.flac: not listed"_s;
        // Parts without content are left out: the first show has no warnings section, and the
        // second has neither a length nor formats behind "0 files". An empty line ends each show
        // before the totals.
        QCOMPARE(ShowReportLines({intact, bare}),
                 (QStringList{u"Live 1999"_s, u"  Verdict: intact"_s, u"  Checksum files:"_s,
                              u"    Live 1999.md5: all 2 files match"_s,
                              u"  Audio: 2 files, 1:02:05, FLAC, 44100 Hz, 16 bit"_s, QString(), u"bare"_s,
                              u"  Verdict: unverified"_s, u"  Checksum files: none"_s, u"  Audio: 0 files"_s,
                              u"  Warnings:"_s, u"    01.flac: not listed"_s, QString(),
                              u"Total: 2  Intact: 1  Damaged: 0  Incomplete: 0  Unverified: 1"_s}));
        QCOMPARE(ShowsExitStatus({intact}), 0);
        // One unverified show raises the status from 0 to 3. An incomplete one gives 1, even when
        // an intact show follows it.
        QCOMPARE(ShowsExitStatus({intact, bare}), 3);
        bare.Verdict = svIncomplete;
        QCOMPARE(ShowsExitStatus({bare, intact}), 1);
    }
};

QTEST_GUILESS_MAIN(TTestCheckShow)
#include "tst_checkshow.moc"
