// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "misc/uAtomicFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// An unreadable file gives a marker instead of empty bytes, so a missing file is not mistaken for
// an empty one.
QByteArray ReadAll(const QString &APath)
{
    QFile file(APath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

// The check macros return from this helper only: a failure is recorded, but the calling test runs
// on. The data is flushed when the file object closes at the end.
void WriteAll(const QString &APath, const QByteArray &AData)
{
    QFile file(APath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(AData), AData.size());
}

// Names the writer left behind beside its targets.
QStringList Leftovers(const QString &AFolder)
{
    // The names begin with a dot, so they are listed only with the Hidden filter.
    return QDir(AFolder).entryList({u".snq*"_s}, QDir::Files | QDir::Hidden | QDir::System);
}

} // namespace

class TTestAtomicFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A file size limit cuts the last write short and fails the next one, as
    // a disk that runs full does: the write fails and the old file stays.
    void shortLastWriteFails()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"list.md5"_s);
        const QByteArray old(5000, 'o');
        WriteAll(path, old);
        // The limit applies to a whole process and its lowered hard value cannot normally be
        // raised again, so the write runs in a child.
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // By default this signal ends the process at the limit; ignored, it lets the write
            // return an error that can be checked.
            std::signal(SIGXFSZ, SIG_IGN);
            // The limit is 4196 bytes, so the 8000 new bytes cannot fit, and the last bytes
            // accepted end 100 past a 4096 boundary.
            const rlimit limit{4096 + 100, 4096 + 100};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            QString error;
            // The child reports through its exit code, 0 only for a failed write with the expected
            // text. It leaves by _exit, which skips destructors; otherwise its copy of the
            // temporary folder object would delete the folder the parent still checks.
            const bool written = WriteFileAtomically(path, QByteArray(8000, 'n'), &error);
            ::_exit(!written && error == u"File too large"_s ? 0 : 1);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // The exit code has a meaning only after a normal exit, so a child killed by a signal
        // fails here.
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        QCOMPARE(ReadAll(path), old);
        QCOMPARE(Leftovers(dir.path()), QStringList());
    }

    void namesThatAreLinks_data()
    {
        // Kept as a plain number, so the enum needs no meta type; the test casts it back.
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("link"); // the target's name is a link to this
        QTest::addColumn<bool>("written");
        QTest::addColumn<QByteArray>("outside"); // what "outside/file" holds afterwards
        // Link texts are relative to the folder holding the link: from "in", ../outside/file leads
        // to the existing file. The name "planted" is never created, which makes those links
        // dangling.
        QTest::newRow("replace refuses a link")
            << int(TAtomicTarget::Replace) << u"../outside/file"_s << false << QByteArray("old");
        QTest::newRow("keep refuses a dangling link")
            << int(TAtomicTarget::Keep) << u"../outside/planted"_s << false << QByteArray("old");
        QTest::newRow("replace refuses a dangling link")
            << int(TAtomicTarget::Replace) << u"../outside/planted"_s << false << QByteArray("old");
        QTest::newRow("the configuration's link is followed")
            << int(TAtomicTarget::ReplaceThrough) << u"../outside/file"_s << true << QByteArray("new");
    }
    void namesThatAreLinks()
    {
        QFETCH(int, mode);
        QFETCH(QString, link);
        QFETCH(bool, written);
        QFETCH(QByteArray, outside);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(u"in"_s) && QDir(dir.path()).mkpath(u"outside"_s));
        WriteAll(dir.filePath(u"outside/file"_s), "old");
        const QString path = dir.filePath(u"in/target"_s);
        QVERIFY(QFile::link(link, path));
        QString error;
        QCOMPARE(WriteFileAtomically(path, "new", &error, TAtomicTarget(mode)), written);
        // An error text must be there exactly when the write fails.
        QCOMPARE(error.isEmpty(), written);
        QCOMPARE(ReadAll(dir.filePath(u"outside/file"_s)), outside);
        // Writing through a dangling link would create this file, so its absence shows that the
        // link was not followed.
        QVERIFY(!QFileInfo::exists(dir.filePath(u"outside/planted"_s)));
        // QFileInfo::exists follows links and would deny a dangling one, so the entry itself is
        // asked for.
        QVERIFY(EntryExists(path));
        QCOMPARE(Leftovers(dir.filePath(u"in"_s)), QStringList());
    }

    void keepRefusesAnExistingFileReplaceKeepsItsMode()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"a.txt"_s);
        WriteAll(path, "old");
        // Sets mode 0600, which a newly made file would not usually get, so the last check can
        // tell a kept mode from a default one.
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
        QString error;
        QVERIFY(!WriteFileAtomically(path, "new", &error, TAtomicTarget::Keep));
        QCOMPARE(error, u"File exists"_s);
        // Without a mode argument an existing file is replaced, where Keep has just refused the
        // same path.
        QVERIFY(WriteFileAtomically(path, "new", &error));
        QCOMPARE(ReadAll(path), QByteArray("new"));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0600u);
    }

    // Written in many small pieces, as a torrent's hashes are; nothing shows
    // under the name until the commit, and a file never committed is gone.
    void streamedAndCancelled()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"t.torrent"_s);
        QByteArray expected;
        {
            TAtomicFile file;
            QVERIFY(file.Open(path));
            // Makes 400000 bytes in pieces of 20, each a number padded with dots on the left. As
            // every piece differs, a lost or swapped one shows in the comparison.
            for (int i = 0; i < 20000; ++i) {
                const QByteArray piece = QByteArray::number(i).rightJustified(20, '.');
                QCOMPARE(file.write(piece), piece.size());
                expected += piece;
            }
            QVERIFY(!QFileInfo::exists(path));
            QVERIFY(file.Commit());
        }
        QCOMPARE(ReadAll(path), expected);
        {
            // The inner block matters: the file object is destroyed without a commit at its end,
            // and only then can the old content and the absence of leftovers be checked.
            TAtomicFile file;
            QVERIFY(file.Open(path));
            QCOMPARE(file.write("partial"), 7);
        }
        QCOMPARE(ReadAll(path), expected);
        QCOMPARE(Leftovers(dir.path()), QStringList());
        QString error;
        // A missing parent folder is an error; it is not created on the way.
        QVERIFY(!WriteFileAtomically(dir.filePath(u"missing/x"_s), "x", &error));
        QCOMPARE(error, u"No such file or directory"_s);
    }

    // A file a program fills by name: what was written goes out first, a new
    // file the program puts under the name is what Commit() renames, and an
    // uncommitted one goes.
    void handedOverToAProgram()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"out.flac"_s);
        {
            TAtomicFile file;
            QVERIFY(file.Open(path, TAtomicTarget::Keep));
            QCOMPARE(file.write("head"), 4);
            // The name comes back without its folder, so it is joined to the target's folder
            // below. Reading "head" at once shows that buffered data has reached the file by then.
            const QByteArray name = file.HandOver();
            QVERIFY(name.startsWith(".snq"));
            QCOMPARE(ReadAll(dir.filePath(QFile::decodeName(name))), QByteArray("head"));
            // Removing and writing anew puts a different file under the same name, as some
            // programs do. A commit that relied on the file opened earlier would miss "encoded".
            QVERIFY(QFile::remove(dir.filePath(QFile::decodeName(name))));
            WriteAll(dir.filePath(QFile::decodeName(name)), "encoded");
            QVERIFY(!QFileInfo::exists(path));
            QVERIFY(file.Commit());
        }
        QCOMPARE(ReadAll(path), QByteArray("encoded"));
        {
            TAtomicFile file;
            // The target exists since the first block, so Keep already refuses on opening. The
            // same object can then be opened again with Replace.
            QVERIFY(!file.Open(path, TAtomicTarget::Keep));
            QVERIFY(file.Open(path, TAtomicTarget::Replace));
            // With no commit, the end of the block must drop this file and leave "encoded" in
            // place.
            WriteAll(dir.filePath(QFile::decodeName(file.HandOver())), "dropped");
        }
        QCOMPARE(ReadAll(path), QByteArray("encoded"));
        QCOMPARE(Leftovers(dir.path()), QStringList());
    }
};

QTEST_GUILESS_MAIN(TTestAtomicFile)
#include "tst_atomicfile.moc"
