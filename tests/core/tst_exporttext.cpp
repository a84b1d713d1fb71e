// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "misc/uExportText.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

// Checks the export text helpers through Qt Test, which runs a slot once per row of the _data slot
// that shares its name. EncodeExportText is pinned to exact bytes first, so the save check can use
// its result as the expected file content. Three slots are named like the free functions they
// test, so the calls there need a leading "::".
class TTestExportText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void EncodeExportText_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<bool>("crLf");
        QTest::newRow("no lines") << QStringList{} << QByteArray() << true;
        // The last line gets a line end too: three lines give three CR LF pairs.
        QTest::newRow("ascii, empty middle line")
            << QStringList{u"a"_s, QString(), u"b"_s} << QByteArray("a\r\n\r\nb\r\n") << true;
        // Code 255 is still inside the range: no byte-order mark.
        QTest::newRow("latin-1") << QStringList{u"Caf\u00e9 \u00ff"_s}
                                 << QByteArray("Caf\xc3\xa9 \xc3\xbf\r\n") << true;
        // One character above 255 in the second line is enough to put the mark in front of the
        // first.
        QTest::newRow("above 255 in a later line")
            << QStringList{u"Title:"_s, u"\u0416\u0438\u0432\u044b\u0435"_s}
            << QByteArray("\xef\xbb\xbfTitle:\r\n\xd0\x96\xd0\xb8\xd0\xb2\xd1\x8b\xd0\xb5\r\n") << true;
        // The literal is split after \xbf because a hex escape would otherwise take the following
        // "a" as another digit.
        QTest::newRow("unix line ends") << QStringList{u"a"_s, QString(), u"\u0416"_s}
                                        << QByteArray("\xef\xbb\xbf"
                                                      "a\n\n\xd0\x96\n")
                                        << false;
    }
    void EncodeExportText()
    {
        QFETCH(QStringList, lines);
        QFETCH(QByteArray, expected);
        QFETCH(bool, crLf);
        QCOMPARE(::EncodeExportText(lines, crLf), expected);
        // CR LF is the default, so leaving out the argument must give the same bytes.
        if (crLf)
            QCOMPARE(::EncodeExportText(lines), expected);
    }

    void SaveExportTextReplacesWholeFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"log.txt"_s);
        {
            // The inner block closes the file, so its 1000 bytes are on disk before the save. They
            // are longer than the new text, so a tail left behind would show.
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write(QByteArray(1000, 'x'));
        }
        const QStringList lines{u"line 1"_s, u"\u0100"_s};
        // A successful save must leave the caller's error text alone.
        QString error = u"untouched"_s;
        QVERIFY(SaveExportText(path, lines, &error));
        QCOMPARE(error, u"untouched"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), ::EncodeExportText(lines));
    }

    void SaveExportTextReportsFailure()
    {
        QTemporaryDir dir;
        // The folder "missing" is not created, so the file cannot be opened for writing.
        const QString path = dir.filePath(u"missing/log.txt"_s);
        QString error;
        QVERIFY(!SaveExportText(path, {u"x"_s}, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!QFile::exists(path));
        // The error pointer is optional, also when the save fails.
        QVERIFY(!SaveExportText(path, {u"x"_s}, nullptr));
    }

    void ProposedLogFileName_data()
    {
        QTest::addColumn<bool>("details");
        QTest::addColumn<bool>("sameDir");
        QTest::addColumn<QString>("lastDir");
        QTest::addColumn<QString>("expected");
        QTest::newRow("details, one folder")
            << true << true << u"Live 1999"_s << u"Live 1999.shntool_info.txt"_s;
        // With several folders the name in lastDir is ignored and SNQ takes its place.
        QTest::newRow("details, several folders")
            << true << false << u"Live 1999"_s << u"SNQ.shntool_info.txt"_s;
        QTest::newRow("summary, one folder") << false << true << u"CD1"_s << u"CD1.shntool_len.txt"_s;
        QTest::newRow("summary, several folders") << false << false << QString() << u"SNQ.shntool_len.txt"_s;
        // Without a folder name the prefix goes together with its dot.
        QTest::newRow("one folder without name") << false << true << QString() << u"shntool_len.txt"_s;
    }
    void ProposedLogFileName()
    {
        QFETCH(bool, details);
        QFETCH(bool, sameDir);
        QFETCH(QString, lastDir);
        QFETCH(QString, expected);
        QCOMPARE(::ProposedLogFileName(details, sameDir, lastDir), expected);
    }
};

QTEST_GUILESS_MAIN(TTestExportText)
#include "tst_exporttext.moc"
