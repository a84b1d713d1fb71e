// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "app/uUpdateInfo.h"

#include <QtTest>

using namespace Qt::StringLiterals;

// Checks the parser of the release info with a table of bodies, most of them made from one valid
// text by spoiling a single part. The result code and the filled fields are compared for each row;
// a rejected body must leave the version empty and "@" as the MD5. The build number and installer
// name are tested apart, as they need only a version string.
class TstUpdateInfo : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
    void buildsAndNames();
};

void TstUpdateInfo::parse_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("version");
    const QByteArray md5 = "0123456789abcdef0123456789abcdef";
    // The file is longer than 70 characters only with more than its four lines.
    const QByteArray valid = "Sonoquill\r\n3.0.1.205\r\n2500000\r\n" + md5 + "\r\nreleased 2026-12-24\r\n";
    QTest::newRow("valid") << valid << int(uirValid) << u"3.0.1.205"_s;
    // replace() changes its object, so the rows work on copies of the valid body.
    QTest::newRow("LF line ends") << QByteArray(valid).replace("\r\n", "\n") << int(uirValid)
                                  << u"3.0.1.205"_s;
    QTest::newRow("with SHA-256") << QByteArray(valid).replace("released 2026-12-24", QByteArray(64, 'a'))
                                  << int(uirValid) << u"3.0.1.205"_s;
    QTest::newRow("with SHA-256 without a line break")
        << "Sonoquill\r\n3.0.1.205\r\n2500000\r\n" + md5 + "\r\n" + QByteArray(64, 'a') << int(uirValid)
        << u"3.0.1.205"_s;
    // With CRLF the lines take 11 + 11 + 9 + 34 = 65 bytes, which is not above 70.
    QTest::newRow("four lines only") << "Sonoquill\r\n3.0.1.205\r\n2500000\r\n" + md5 + "\r\n"
                                     << int(uirCorrupt) << QString();
    // The marker outweighs an otherwise valid body.
    QTest::newRow("error_404 anywhere") << valid + "<p>error_404</p>" << int(uirMissing) << QString();
    QTest::newRow("other first line")
        << QByteArray(valid).replace("Sonoquill", "Sonoquilx") << int(uirCorrupt) << QString();
    // The 20 blanks bring the body to 81 bytes, so only the three-part version can be the cause.
    QTest::newRow("short version") << "Sonoquill\r\n3.0.1\r\n2500000\r\n" + md5 + "\r\n" + QByteArray(20, ' ')
                                   << int(uirCorrupt) << QString();
    // One below 102400, the lowest size accepted.
    QTest::newRow("size below the floor")
        << QByteArray(valid).replace("2500000", "102399") << int(uirCorrupt) << QString();
    QTest::newRow("size not a number")
        << QByteArray(valid).replace("2500000", "25x0000") << int(uirCorrupt) << QString();
    QTest::newRow("digest too short")
        << QByteArray(valid).replace(md5, md5.left(31)) << int(uirCorrupt) << QString();
    // Long enough at 103 bytes, but blanks follow the digest where its line should end.
    QTest::newRow("digest line unended")
        << "Sonoquill\r\n3.0.1.205\r\n2500000\r\n" + md5 + QByteArray(40, ' ') << int(uirCorrupt)
        << QString();
    QTest::newRow("too short in all")
        << QByteArray("Sonoquill\r\n1.2.3.4\r\n102400\r\nx\r\n") << int(uirCorrupt) << QString();
}

void TstUpdateInfo::parse()
{
    QFETCH(QByteArray, body);
    QFETCH(int, result);
    QFETCH(QString, version);
    TInfoLatestRelease release;
    QCOMPARE(int(ParseUpdateInfo(body, release)), result);
    QCOMPARE(release.VersionSonoQ, version);
    if (result != uirValid)
        QCOMPARE(release.MD5Installer, u"@"_s);
    else
        QCOMPARE(release.SizeInstaller, 2500000u);
    // The row's name decides whether a SHA-256 is expected, so a new row that carries one must
    // start with "with SHA-256".
    QCOMPARE(release.SHA256Installer.isEmpty(),
             !QByteArray(QTest::currentDataTag()).startsWith("with SHA-256"));
}

void TstUpdateInfo::buildsAndNames()
{
    QCOMPARE(GetBuild(u"3.0.1.205"_s), 205);
    // Without dots the whole text is the build number.
    QCOMPARE(GetBuild(u"207"_s), 207);
    QCOMPARE(InstallerFileName(u"3.0.1.205"_s), u"sonoq301205.deb"_s);
}

QTEST_GUILESS_MAIN(TstUpdateInfo)
#include "tst_updateinfo.moc"
