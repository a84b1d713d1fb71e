// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "UpdateServer.h"
#include "app/uUpdateClient.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <thread>

using namespace Qt::StringLiterals;

// The update check against a real HTTPS server on 127.0.0.1 with a
// certificate made for the run.
class TstUpdateClient : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void infoFile_data();
    void infoFile();
    void installer_data();
    void installer();
    void cancelAStalledRequest();
    void timeOuts_data();
    void timeOuts();
    void noLinkFollowed();
    void digests();
    void refusedAndUntrusted();

private:
    // The case name becomes the path of the first address, so one server process can play every
    // case. The connectivity address is the bare root and stays the same for each of them. FPort
    // must be set before this is called.
    TUpdateServer Server(const QString &ACase) const
    {
        return {QUrl(u"https://127.0.0.1:%1/%2"_s.arg(FPort).arg(ACase)),
                QUrl(u"https://127.0.0.1:%1/"_s.arg(FPort))};
    }
    // Shared by the test functions, so a file left by one row is still there for the next;
    // installer() therefore removes its target before it ends.
    QTemporaryDir FDir;
    TUpdateServerProcess FServer;
    int FPort = 0;
};

// Qt Test runs this before the other slots and skips them if it fails, so no test builds an
// address with port 0.
void TstUpdateClient::initTestCase()
{
    QVERIFY(FServer.Start());
    FPort = FServer.Port();
}

void TstUpdateClient::infoFile_data()
{
    QTest::addColumn<QString>("server");
    // 1 means the info was read and 0 that the body was corrupt; the negative codes tell the
    // failures apart.
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("version");
    QTest::newRow("newer") << u"ok"_s << 1 << u"3.0.1.205"_s;
    QTest::newRow("same") << u"same"_s << 1 << u"3.0.0.201"_s;
    // An older release also gives 1: this call reports what the server offers and leaves the
    // comparison with the running version to others.
    QTest::newRow("older") << u"old"_s << 1 << u"3.0.0.200"_s;
    QTest::newRow("401") << u"s401"_s << -7 << QString();
    QTest::newRow("403") << u"s403"_s << -8 << QString();
    QTest::newRow("404") << u"s404"_s << -9 << QString();
    QTest::newRow("408") << u"s408"_s << -10 << QString();
    QTest::newRow("500") << u"s500"_s << -11 << QString();
    QTest::newRow("418") << u"s418"_s << -12 << QString();
    // Differs from the -9 of a real 404 status, because here the error is found in the text of the
    // body.
    QTest::newRow("error_404 in the body") << u"e404"_s << -14 << QString();
    QTest::newRow("corrupt body") << u"corrupt"_s << 0 << QString();
    QTest::newRow("redirect to plain HTTP") << u"redir"_s << -18 << QString();
    QTest::newRow("SHA-256 line without a line break") << u"unended"_s << 1 << u"3.0.1.205"_s;
}

void TstUpdateClient::infoFile()
{
    QFETCH(QString, server);
    QFETCH(int, code);
    QFETCH(QString, version);
    // A null cancel flag means that nothing can cancel the request.
    TUpdateClient client(Server(server), nullptr);
    TInfoLatestRelease release;
    QCOMPARE(client.DownloadInfoLatestRelease(release), code);
    QCOMPARE(release.VersionSonoQ, version);
    if (code == 1)
        QCOMPARE(release.SHA256Installer.size(), 64);
    // Checked on each row, the failing ones too: the root address must answer whatever the case
    // path does.
    QVERIFY(client.Reachable(Server(server).ConnectivityCheck));
}

void TstUpdateClient::installer_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<int>("code");
    QTest::newRow("whole") << u"ok"_s << 1;
    QTest::newRow("shorter than announced") << u"short"_s << -15;
    QTest::newRow("below the floor") << u"tiny"_s << -14;
    QTest::newRow("404") << u"s404"_s << -9;
    QTest::newRow("no Content-Length") << u"nolength"_s << -13;
    QTest::newRow("no Content-Length, no body") << u"nothing"_s << -13;
}

// The last check runs on each row, so the -16 for a missing folder must come even where the server
// would answer with an error such as 404.
void TstUpdateClient::installer()
{
    QFETCH(QString, server);
    QFETCH(int, code);
    const QString target = FDir.filePath(u"sonoq301205.deb"_s);
    TUpdateClient client(Server(server), nullptr);
    qint64 received = 0;
    // Starts outside the range of percentages, so the 100 expected below can only come from the
    // callback.
    int lastPercent = -1;
    QCOMPARE(client.GetInstaller(u"sonoq301205.deb"_s, target, received,
                                 [&lastPercent](int APercent) { lastPercent = APercent; }),
             code);
    // A failed download leaves no file behind, and keeps one of that name as it was.
    QCOMPARE(QFileInfo::exists(target), code == 1);
    // Second round for the failing rows: the same download again, now with a file already at the
    // target, whose 7 bytes must survive.
    if (code != 1) {
        QFile earlier(target);
        QVERIFY(earlier.open(QIODevice::WriteOnly) && earlier.write("earlier") == 7);
        earlier.close();
        // An empty progress function is allowed.
        QCOMPARE(client.GetInstaller(u"sonoq301205.deb"_s, target, received, {}), code);
        QVERIFY(earlier.open(QIODevice::ReadOnly));
        QCOMPARE(earlier.readAll(), QByteArray("earlier"));
        // Without this the next row would find the file and fail its check that a failed download
        // leaves none.
        QFile::remove(target);
    }
    if (code == 1) {
        QCOMPARE(received, 200000);
        QCOMPARE(lastPercent, 100);
        QFile::remove(target);
    }
    // An unwritable target folder.
    QCOMPARE(client.GetInstaller(u"sonoq301205.deb"_s, FDir.filePath(u"missing/sonoq.deb"_s), received, {}),
             -16);
}

void TstUpdateClient::cancelAStalledRequest()
{
    // Atomic because the helper thread sets it while the client watches it. It is declared before
    // the client, which keeps a pointer to it, and so outlives it.
    std::atomic<bool> cancel = false;
    TUpdateClient client(Server(u"stall"_s), &cancel);
    TInfoLatestRelease release;
    std::thread canceller([&cancel] {
        // Gives the request time to get under way, so that the cancel meets a waiting client and
        // not one that has yet to start.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel = true;
    });
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(client.DownloadInfoLatestRelease(release), -1);
    canceller.join();
    // The flag is set after about 300 ms; the generous limit allows for a slow machine but still
    // shows that the client did not sit out the stall.
    QVERIFY(timer.elapsed() < 5000);
    QVERIFY(client.Cancelled());

    // A cancelled download leaves no file behind.
    cancel = false;
    const QString target = FDir.filePath(u"cancelled.deb"_s);
    // The same client is used again: once the flag is cleared, an earlier cancel must not affect
    // the next request.
    std::thread again([&cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel = true;
    });
    qint64 received = 0;
    QCOMPARE(client.GetInstaller(u"sonoq301205.deb"_s, target, received, {}), -1);
    again.join();
    QVERIFY(!QFileInfo::exists(target));
}

void TstUpdateClient::timeOuts_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<int>("infoCode");
    // Kept apart from infoCode because the same stall can give different results: a body that
    // stops midway is -13 for the info file but -15 for the installer.
    QTest::addColumn<int>("installerCode");
    // Accepts the connection and never says a word, not even the TLS greeting.
    QTest::newRow("silent") << QString() << -3 << -3;
    // Takes the request and never answers it.
    QTest::newRow("no answer") << u"stall"_s << -5 << -5;
    // Sends the headers and a first piece of the body, then nothing.
    QTest::newRow("stalls in the body") << u"midstall"_s << -13 << -15;
}

void TstUpdateClient::timeOuts()
{
    QFETCH(QString, server);
    QFETCH(int, infoCode);
    QFETCH(int, installerCode);
    // Nobody takes connections from this server, yet the system completes them for a listening
    // socket. The client thus connects and then waits in vain for the TLS handshake.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    TUpdateServer where = server.isEmpty()
                              ? TUpdateServer{QUrl(u"https://127.0.0.1:%1/ok"_s.arg(silent.serverPort())),
                                              QUrl(u"https://127.0.0.1:%1/"_s.arg(silent.serverPort()))}
                              : Server(server);
    where.ConnectTimeout = 2000;
    where.IdleTimeout = 2000;
    // Built only after both timeouts are lowered to 2 seconds, so that they apply to its requests.
    TUpdateClient client(where, nullptr);
    QElapsedTimer timer;
    timer.start();
    TInfoLatestRelease release;
    QCOMPARE(client.DownloadInfoLatestRelease(release), infoCode);
    // A failed request leaves "@" as the MD5, not an empty string.
    QCOMPARE(release.MD5Installer, u"@"_s);
    const QString target = FDir.filePath(u"stalled.deb"_s);
    qint64 received = 0;
    QCOMPARE(client.GetInstaller(u"sonoq301205.deb"_s, target, received, {}), installerCode);
    QVERIFY(!QFileInfo::exists(target));
    // Holds for the row that stalls in the body too, so bytes of an abandoned download are not
    // reported.
    QCOMPARE(received, 0);
    if (server.isEmpty())
        QVERIFY(!client.Reachable(where.Base));
    // Below the server's own pauses of 20 seconds and more.
    QVERIFY2(timer.elapsed() < 16000, qPrintable(QString::number(timer.elapsed())));
}

void TstUpdateClient::noLinkFollowed()
{
    // A link under the installer's name is refused, and its target stays as it was.
    QTemporaryDir outside;
    // Lies in a folder of its own, so that a write through the link would show up outside the
    // download folder.
    const QString victim = outside.filePath(u"victim.txt"_s);
    QFile file(victim);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("keep me");
    file.close();
    const QString link = FDir.filePath(u"linked.deb"_s);
    QVERIFY(QFile::link(victim, link));
    TUpdateClient client(Server(u"ok"_s), nullptr);
    qint64 received = 0;
    QCOMPARE(client.GetInstaller(u"sonoq301205.deb"_s, link, received, {}), -16);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("keep me"));
    // The link must still be a link: replacing it with a regular file would spare the victim but
    // still count as a failure.
    QVERIFY(QFileInfo(link).isSymLink());
}

void TstUpdateClient::digests()
{
    TUpdateClient client(Server(u"ok"_s), nullptr);
    TInfoLatestRelease release;
    QCOMPARE(client.DownloadInfoLatestRelease(release), 1);
    const QString target = FDir.filePath(u"check.deb"_s);
    qint64 received = 0;
    // GetInstaller only fetches the file; the digests are compared in a separate step.
    QCOMPARE(client.GetInstaller(u"sonoq301205.deb"_s, target, received, {}), 1);
    QCOMPARE(
        CompareInstallerDigests(target, release.MD5Installer.toUpper(), release.SHA256Installer, nullptr, {}),
        drMatch);
    // A tampered installer of the right size fails both digests.
    TUpdateClient tampered(Server(u"tampered"_s), nullptr);
    // The download itself succeeds and replaces the good file at the target, so only the digests
    // can reveal the change.
    QCOMPARE(tampered.GetInstaller(u"sonoq301205.deb"_s, target, received, {}), 1);
    QCOMPARE(CompareInstallerDigests(target, release.MD5Installer, release.SHA256Installer, nullptr, {}),
             drMismatch);
    // A wrong MD5 alone is enough.
    TUpdateClient badmd5(Server(u"badmd5"_s), nullptr);
    TInfoLatestRelease wrong;
    QCOMPARE(badmd5.DownloadInfoLatestRelease(wrong), 1);
    // Fetches the good file again, since the target still holds the tampered one. The file is now
    // right and only the announced MD5 is wrong.
    QCOMPARE(client.GetInstaller(u"sonoq301205.deb"_s, target, received, {}), 1);
    // No SHA-256 is passed, which leaves the MD5 as the only digest under test.
    QCOMPARE(CompareInstallerDigests(target, wrong.MD5Installer, QString(), nullptr, {}), drMismatch);
    // A file that cannot be opened, and one that opens but cannot be read
    // (reading a process's memory from address 0 fails with EIO).
    QCOMPARE(CompareInstallerDigests(FDir.filePath(u"missing.deb"_s), release.MD5Installer, QString(),
                                     nullptr, {}),
             drCannotOpen);
    QCOMPARE(CompareInstallerDigests(u"/proc/self/mem"_s, release.MD5Installer, QString(), nullptr, {}),
             drReadFailed);
}

void TstUpdateClient::refusedAndUntrusted()
{
    // A port where nothing listens.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    // Read before close(), after which the server reports port 0. Listening first is how a free
    // port number is found.
    const quint16 port = closed.serverPort();
    closed.close();
    TUpdateClient refused(
        {QUrl(u"https://127.0.0.1:%1/ok"_s.arg(port)), QUrl(u"https://127.0.0.1:%1/"_s.arg(port))}, nullptr);
    TInfoLatestRelease release;
    QCOMPARE(refused.DownloadInfoLatestRelease(release), -5);
    QVERIFY(!refused.Reachable(QUrl(u"https://127.0.0.1:%1/"_s.arg(port))));
    // Without the test's CA the server's certificate is not trusted.
    const QByteArray ca = qgetenv("SONOQ_TEST_CA_FILE");
    // The environment belongs to the whole process, so the variable is removed before the client
    // is built and put back at the end.
    qunsetenv("SONOQ_TEST_CA_FILE");
    TUpdateClient untrusted(Server(u"ok"_s), nullptr);
    // An untrusted certificate gives the same -5 as a refused connection.
    QCOMPARE(untrusted.DownloadInfoLatestRelease(release), -5);
    qputenv("SONOQ_TEST_CA_FILE", ca);
}

QTEST_GUILESS_MAIN(TstUpdateClient)
#include "tst_updateclient.moc"
