// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "TestSupport.h"

#include "app/uAppPaths.h"
#include "app/uConfigData.h"
#include "app/uMemIniFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <climits>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The digest as an outsider computes it: MD5 of the file's bytes up to and
// including "Checksum=".
QString IndependentDigest(const QByteArray &AFileBytes)
{
    // "Checksum=" is nine characters, so adding 9 to its position gives the length of everything
    // up to and including the equals sign. Byte order mark, line ends and the Integrity header are
    // therefore all part of the digest. The bytes must contain the key: without it indexOf gives
    // -1 and only the first eight bytes would be hashed.
    const qsizetype end = AFileBytes.indexOf("Checksum=") + 9;
    return QString::fromLatin1(
        QCryptographicHash::hash(AFileBytes.left(end), QCryptographicHash::Md5).toHex());
}

QString StoredDigest(const QByteArray &AFileBytes)
{
    // The value starts directly behind the equals sign, and an MD5 digest in hexadecimal is 32
    // characters long. The case is kept as found in the file, while IndependentDigest yields lower
    // case.
    const qsizetype start = AFileBytes.indexOf("Checksum=") + 9;
    return QString::fromLatin1(AFileBytes.mid(start, 32));
}

} // namespace

// Qt Test runs the private slots as test cases, and a slot whose name ends in _data fills the
// table for the slot of the same name without the ending. The class has no fields: each case
// builds its own stores and temporary folders, so no case depends on what another left behind.
class TstConfigData : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void resourceHasEveryKeyInOrder();
    void resourceDigestIsValid();
    void checksumOfShortRenderingIsEmpty();
    void firstStartCreatesFolderAndImportsTasks();
    void savedFileRoundTripsAndDetectsEdits();
    void blankAndCommentLinesDoNotCount();
    void withoutAppDataFolderRunsOnDefaults();
    void folderThatCannotBeCreated();
    void tinyFileFails();
    void specialFileStopsTheStart_data();
    void specialFileStopsTheStart();
    void windowPlacement_data();
    void windowPlacement();
    void dataTransferSettings_data();
    void dataTransferSettings();
    void isTimeElapsed_data();
    void isTimeElapsed();
    void isTimeElapsedMissingKeys();
    void versionBuild();
};

void TstConfigData::resourceHasEveryKeyInOrder()
{
    // The store has no file name, so the defaults are examined purely in memory.
    TMemIniFile store{QString()};
    QVERIFY(ReadDataFromResource(store, s_ResConfig, nullptr));
    const QStringList expected = {
        QStringLiteral("[CheckForLossyArtifacts]"),
        QStringLiteral("Col0=-1"),
        QStringLiteral("Col1=-1"),
        QStringLiteral("DetectMode=8"),
        QString(),
        QStringLiteral("[CheckForSBEs]"),
        QStringLiteral("Col0=-1"),
        QStringLiteral("Col1=-1"),
        QString(),
        QStringLiteral("[CheckShows]"),
        QStringLiteral("Col0=-1"),
        QStringLiteral("Col1=-1"),
        QStringLiteral("CheckForSBEs=1"),
        QStringLiteral("CheckForLossyArtifacts=0"),
        QString(),
        QStringLiteral("[CheckTorrent]"),
        QStringLiteral("PropertiesPage=1"),
        QStringLiteral("InclPiecesOutOfPos=0"),
        QString(),
        QStringLiteral("[Convert]"),
        QStringLiteral("Col0=-1"),
        QStringLiteral("Col1=-1"),
        QString(),
        QStringLiteral("[CreateChecksums]"),
        QStringLiteral("Col0=-1"),
        QStringLiteral("Col1=-1"),
        QStringLiteral("Md5=1"),
        QStringLiteral("Ffp=1"),
        QStringLiteral("St5=0"),
        QStringLiteral("Sha256=0"),
        QStringLiteral("CrLf=0"),
        QString(),
        QStringLiteral("[CreateTorrent]"),
        QStringLiteral("Tracker=-1"),
        QStringLiteral("PrivateTorrent=1"),
        QStringLiteral("UTF8Encoding=1"),
        QStringLiteral("ExcludeFromFileList=.db;.torrent"),
        QStringLiteral("SaveTorrentFilesTo=-1"),
        QString(),
        QStringLiteral("[CreateSeekTables]"),
        QStringLiteral("Col0=-1"),
        QStringLiteral("Col1=-1"),
        QString(),
        QStringLiteral("[DataTransfer]"),
        QStringLiteral("DragDrop=1"),
        QStringLiteral("ShellIntegration=1"),
        QString(),
        QStringLiteral("[Directories]"),
        QStringLiteral("AddFrom=-1"),
        QStringLiteral("WriteTo=-1"),
        QStringLiteral("Screenshot=-1"),
        QString(),
        QStringLiteral("[FixSBEs]"),
        QStringLiteral("Col0=-1"),
        QStringLiteral("Col1=-1"),
        QStringLiteral("PadLastTrack=1"),
        QString(),
        QStringLiteral("[Other]"),
        QStringLiteral("StartPage=0"),
        QString(),
        QStringLiteral("[PerformSpectralAnalysis]"),
        QString(),
        QStringLiteral("[Release]"),
        QStringLiteral("Version=3.0.0"),
        QStringLiteral("Build=201"),
        QString(),
        QStringLiteral("[ShowAudioFileDetails]"),
        QStringLiteral("SizeUnits=0"),
        QString(),
        QStringLiteral("[StripHeader]"),
        QStringLiteral("Col0=-1"),
        QStringLiteral("Col1=-1"),
        QStringLiteral("AppendStr=1"),
        QString(),
        QStringLiteral("[TestEncodedAudio]"),
        QStringLiteral("Col0=-1"),
        QStringLiteral("Col1=-1"),
        QString(),
        QStringLiteral("[UpdateCheck]"),
        QStringLiteral("Last=6/31/2022"),
        QStringLiteral("Period=1"),
        QString(),
        QStringLiteral("[VerifyChecksums]"),
        QStringLiteral("Col0=-1"),
        QStringLiteral("Col1=-1"),
        QStringLiteral("DecodeFlac=0"),
        QString(),
        QStringLiteral("[WindowPlacement]"),
        QStringLiteral("Restore=1"),
        QStringLiteral("ShowState=1"),
        QStringLiteral("Left=-1"),
        QStringLiteral("Top=-1"),
        QStringLiteral("Width=-1"),
        QStringLiteral("Height=-1"),
        QString(),
        QStringLiteral("[Integrity]"),
    };
    const QStringList rendering = store.GetStrings();
    // Order matters as much as content here. A key added to the built-in defaults must be added to
    // the list at the same position, blank separator lines included.
    QCOMPARE(rendering.mid(0, expected.size()), expected);
    // Two lines follow the list: the checksum line and a closing blank one. The digest itself is
    // left out of the list because its value changes with any default, and resourceDigestIsValid
    // covers it.
    QCOMPARE(rendering.size(), expected.size() + 2);
    QVERIFY(rendering.at(expected.size()).startsWith(QStringLiteral("Checksum=")));
    QCOMPARE(rendering.last(), QString());
}

void TstConfigData::resourceDigestIsValid()
{
    const QByteArray bytes = ResConfigBytes();
    // The bytes start with the UTF-8 byte order mark. The bracket is not a hexadecimal digit, so
    // it ends the last escape and can follow it directly.
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF[CheckForLossyArtifacts]\r\n"));
    // The first line break ends the checksum line, the second is the blank line behind the
    // section.
    QVERIFY(bytes.endsWith("\r\n\r\n"));
    QCOMPARE(StoredDigest(bytes), IndependentDigest(bytes));

    TMemIniFile store{QString()};
    QVERIFY(ReadDataFromResource(store, s_ResConfig, nullptr));
    // The same digest has to come out of two routes: from the raw bytes and from the parsed lines,
    // which carry neither byte order mark nor line ends. This fails if the calculation treats
    // either of them differently from the file.
    QCOMPARE(CalculateConfigFileChecksum(store.GetStrings()), IndependentDigest(bytes));
}

void TstConfigData::checksumOfShortRenderingIsEmpty()
{
    // 57 bytes of rendering or less: no digest at all.
    const QStringList shortest = {QStringLiteral("[Integrity]"),
                                  QStringLiteral("Checksum=0123456789abcdef0123456789abcde"), QString()};
    QCOMPARE(CalculateConfigFileChecksum(shortest), QString());
    const QStringList longer = {QStringLiteral("[Integrity]"),
                                QStringLiteral("Checksum=0123456789abcdef0123456789abcdef"), QString()};
    // One more digit brings the rendering to 58, the shortest length that gets a digest.
    QCOMPARE(CalculateConfigFileChecksum(longer).size(), 32);

    // The recorder has to exist before the failing call, as it is asked afterwards for the message
    // that call produced.
    TMessageBoxRecorder boxes;
    // A resource name other than s_ResConfig is refused with a diagnostic. The temporary store
    // lives until the end of the full expression, so the reference passed in stays valid during
    // the call.
    QVERIFY(!ReadDataFromResource(*std::make_unique<TMemIniFile>(QString()), QStringLiteral("ResOther"),
                                  nullptr));
    QVERIFY(boxes.HasDiagnostic(s_InvalidParameter, QStringLiteral("ReadDataFromResource")));
}

void TstConfigData::firstStartCreatesFolderAndImportsTasks()
{
    QTemporaryDir appData, program;
    // The record names only one of the two tasks. The built-in defaults have both settings at 1,
    // so a 0 for DragDrop below shows that the import really replaced them.
    QVERIFY(WriteAll(program.filePath(s_InstallerTaskRecord), "shellintegration"));
    TMessageBoxRecorder boxes;
    TConfigurationData data;
    QVERIFY(GetConfigurationData(data, appData.path() + u'/', program.path(), nullptr));
    QVERIFY(boxes.Texts.isEmpty());
    QCOMPARE(data.FPathAppData, appData.path() + QStringLiteral("/SNQ3/"));
    QVERIFY(QFileInfo(data.FPathAppData).isDir());
    QCOMPARE(data.FConfigData->FileName(), data.FPathAppData + QStringLiteral("sonoq.ini"));
    // The store already knows its file name, but a first start does not write the file. That
    // happens only with UpdateFile.
    QVERIFY(!QFile::exists(data.FConfigData->FileName()));
    QCOMPARE(data.FConfigData->ReadInteger(QStringLiteral("DataTransfer"), QStringLiteral("DragDrop"), -1),
             0);
    QCOMPARE(
        data.FConfigData->ReadInteger(QStringLiteral("DataTransfer"), QStringLiteral("ShellIntegration"), -1),
        1);
    QCOMPARE(data.FInfoTrackerListFile, itfUsed);
}

void TstConfigData::savedFileRoundTripsAndDetectsEdits()
{
    QTemporaryDir appData, program;
    TConfigurationData data;
    QVERIFY(GetConfigurationData(data, appData.path() + u'/', program.path(), nullptr));
    data.FConfigData->WriteString(QStringLiteral("Other"), QStringLiteral("StartPage"), QStringLiteral("4"));
    // A section that is not in the defaults must not end up behind Integrity.
    data.FConfigData->WriteString(QStringLiteral("Later"), QStringLiteral("Key"), QStringLiteral("v"));
    // The checksum must be renewed after the last change and before UpdateFile. In any other order
    // the file would carry the digest of older content and be refused at the next start.
    UpdateConfigFileChecksum(*data.FConfigData);
    QVERIFY(data.FConfigData->UpdateFile());
    const QString fileName = data.FConfigData->FileName();

    const QByteArray bytes = ReadAll(fileName);
    QCOMPARE(StoredDigest(bytes), IndependentDigest(bytes));
    // Integrity still closes the file although the section Later was added after it was loaded.
    // This keeps the new section in front of the checksum and so within the digest.
    QVERIFY(bytes.endsWith("\r\n[Integrity]\r\nChecksum=" + StoredDigest(bytes).toLatin1() + "\r\n\r\n"));

    TConfigurationData again;
    QVERIFY(GetConfigurationData(again, appData.path() + u'/', program.path(), nullptr));
    QCOMPARE(again.FConfigData->ReadInteger(QStringLiteral("Other"), QStringLiteral("StartPage"), -1), 4);
    // Loaded from the file: the installer tasks are not imported again.
    QCOMPARE(again.FConfigData->ReadInteger(QStringLiteral("DataTransfer"), QStringLiteral("DragDrop"), -1),
             0);

    QByteArray edited = bytes;
    // The edit keeps the length and leaves the stored digest alone, so the digest comparison is
    // what has to notice it.
    edited.replace("StartPage=4", "StartPage=5");
    QVERIFY(WriteAll(fileName, edited));
    TConfigurationData tampered;
    QVERIFY(!GetConfigurationData(tampered, appData.path() + u'/', program.path(), nullptr));
    // A refused file leaves no store behind, so callers must look at the result before they use
    // FConfigData.
    QVERIFY(!tampered.FConfigData);

    // The digest is compared ignoring case.
    QByteArray upper = bytes;
    upper.replace(StoredDigest(bytes).toLatin1(), StoredDigest(bytes).toUpper().toLatin1());
    QVERIFY(WriteAll(fileName, upper));
    // The object from the failed load is used again, which also shows that a failure does not
    // block a later load into it.
    QVERIFY(GetConfigurationData(tampered, appData.path() + u'/', program.path(), nullptr));
}

void TstConfigData::blankAndCommentLinesDoNotCount()
{
    QTemporaryDir appData;
    QDir().mkpath(appData.filePath(QStringLiteral("SNQ3")));
    QByteArray bytes = ResConfigBytes();
    // The stored digest is left as it was. The file is still accepted because the check works on
    // the parsed store's rendering, where the comment, the extra blank line and the spaces around
    // the header have vanished.
    bytes.replace("[Other]\r\n", "; a comment\r\n\r\n   [Other]   \r\n");
    QVERIFY(WriteAll(appData.filePath(QStringLiteral("SNQ3/sonoq.ini")), bytes));
    TConfigurationData data;
    QVERIFY(GetConfigurationData(data, appData.path() + u'/', appData.path(), nullptr));
}

void TstConfigData::withoutAppDataFolderRunsOnDefaults()
{
    TConfigurationData data;
    // An empty application data path is not an error: the start succeeds with the built-in
    // defaults and a store without a file name.
    QVERIFY(GetConfigurationData(data, QString(), QString(), nullptr));
    QCOMPARE(data.FInfoTrackerListFile, itfFailedToGetAppDataFolder);
    QVERIFY(data.FPathAppData.isEmpty());
    QVERIFY(data.FConfigData->FileName().isEmpty());
    // The marker is the default 6/31/2022. June has 30 days, so it can never collide with the date
    // of a real check.
    QCOMPARE(data.FConfigData->ReadString(QStringLiteral("UpdateCheck"), QStringLiteral("Last"), QString()),
             s_NeverCheckedForUpdate);
}

void TstConfigData::folderThatCannotBeCreated()
{
    QTemporaryDir appData;
    // A file where the folder should be.
    QVERIFY(WriteAll(appData.filePath(QStringLiteral("SNQ3")), "x"));
    TMessageBoxRecorder boxes;
    TConfigurationData data;
    // Failure to create the folder is reported but does not stop the start. Compare tinyFileFails,
    // where an existing but unusable file does.
    QVERIFY(GetConfigurationData(data, appData.path() + u'/', appData.path(), nullptr));
    QCOMPARE(boxes.Boxes.size(), size_t(1));
    QVERIFY(boxes.Texts.first().endsWith(QStringLiteral("[DEBUG__GetConfigurationData -> CreateDir]")));
    QCOMPARE(boxes.Boxes.front().Caption, QStringLiteral(" ERROR"));
    QCOMPARE(data.FInfoTrackerListFile, itfFailedToCreateFolders);
    // The path is cleared as well, so that nothing later builds file names below a folder that
    // does not exist.
    QVERIFY(data.FPathAppData.isEmpty());
    QVERIFY(data.FConfigData->FileName().isEmpty());
}

void TstConfigData::tinyFileFails()
{
    QTemporaryDir appData;
    QDir().mkpath(appData.filePath(QStringLiteral("SNQ3")));
    // Without the byte order mark this is 26 characters, too short for a digest. The calculated
    // checksum is then empty, just like the stored one, so a plain comparison of the two would
    // accept the file. It has to be refused all the same.
    QVERIFY(WriteAll(appData.filePath(QStringLiteral("SNQ3/sonoq.ini")),
                     "\xEF\xBB\xBF[Integrity]\r\nChecksum=\r\n\r\n"));
    TConfigurationData data;
    QVERIFY(!GetConfigurationData(data, appData.path() + u'/', appData.path(), nullptr));
}

void TstConfigData::specialFileStopsTheStart_data()
{
    // One flag is enough, as the two rows differ only in the kind of file put in place of the ini
    // file.
    QTest::addColumn<bool>("fifo");
    QTest::newRow("link to /dev/zero") << false;
    QTest::newRow("FIFO") << true;
}

void TstConfigData::specialFileStopsTheStart()
{
    QFETCH(bool, fifo);
    QTemporaryDir appData;
    QDir().mkpath(appData.filePath(QStringLiteral("SNQ3")));
    const QString ini = appData.filePath(QStringLiteral("SNQ3/sonoq.ini"));
    // Both kinds would hang a plain read: opening a FIFO for reading waits for a writer, and
    // /dev/zero never ends. The file type therefore has to be checked before the content is
    // touched, and for the link it is the target's type that counts.
    if (fifo)
        QCOMPARE(::mkfifo(QFile::encodeName(ini).constData(), 0600), 0);
    else
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), ini));
    TMessageBoxRecorder boxes;
    TConfigurationData data;
    QVERIFY(!GetConfigurationData(data, appData.path() + u'/', appData.path(), nullptr));
    QVERIFY(!data.FConfigData);
    QCOMPARE(boxes.Texts.size(), qsizetype(1));
    // The whole text is compared, including the path and the tag that tells at which step the
    // start was stopped.
    QCOMPARE(boxes.Texts.first(), QStringLiteral("Cannot open file \"%1\": it is not a regular file.\r\n\r\n"
                                                 "[DEBUG__GetConfigurationData -> TMemIniFile.Create (2)]")
                                      .arg(ini));
}

void TstConfigData::windowPlacement_data()
{
    QTest::addColumn<QStringList>("values"); // ShowState, Left, Top, Width, Height
    // An invalid QRect stands for "no placement expected".
    QTest::addColumn<QRect>("normal");
    const QString max = QString::number(INT_MAX);
    // A window 600 high that starts here ends exactly at the limit.
    const QString edge = QString::number(i_MaxWindowCoordinate - 600);
    QTest::newRow("normal") << QStringList{u"1"_s, u"40"_s, u"50"_s, u"760"_s, u"600"_s}
                            << QRect(40, 50, 760, 600);
    // A size of 1 by 1 at position 1, 1 is accepted, so the lower bound for all four values is 1.
    QTest::newRow("maximised") << QStringList{u"3"_s, u"1"_s, u"1"_s, u"1"_s, u"1"_s} << QRect(1, 1, 1, 1);
    // Zero is already out of range, in contrast to the 1 in the row above.
    QTest::newRow("left screen edge") << QStringList{u"1"_s, u"0"_s, u"50"_s, u"760"_s, u"600"_s} << QRect();
    // -1 is what the built-in defaults hold, so an untouched configuration yields no placement.
    QTest::newRow("no show state") << QStringList{u"-1"_s, u"40"_s, u"50"_s, u"760"_s, u"600"_s} << QRect();
    // The empty string makes windowPlacement leave the key out of the store.
    QTest::newRow("missing height") << QStringList{u"1"_s, u"40"_s, u"50"_s, u"760"_s, QString()} << QRect();
    QTest::newRow("ends at the limit") << QStringList{u"1"_s, u"40"_s, edge, u"760"_s, u"600"_s}
                                       << QRect(40, i_MaxWindowCoordinate - 600, 760, 600);
    // Top plus height is (limit - 600) + 601, one past the limit.
    QTest::newRow("ends past the limit") << QStringList{u"1"_s, u"40"_s, edge, u"760"_s, u"601"_s} << QRect();
    // Adding position and size would overflow an int here, so the range check has to cope with
    // such values without relying on that sum.
    QTest::newRow("all at the integer limit") << QStringList{max, max, max, max, max} << QRect();
    QTest::newRow("left at the integer limit")
        << QStringList{u"1"_s, max, u"50"_s, u"760"_s, u"600"_s} << QRect();
    QTest::newRow("width at the integer limit")
        << QStringList{u"1"_s, u"40"_s, u"50"_s, max, u"600"_s} << QRect();
    // 2147483648 is INT_MAX + 1 and does not fit an int, so the text cannot be read as a number of
    // that type.
    QTest::newRow("past the integer limit")
        << QStringList{u"1"_s, u"40"_s, u"50"_s, u"2147483648"_s, u"600"_s} << QRect();
}

void TstConfigData::windowPlacement()
{
    QFETCH(QStringList, values);
    QFETCH(QRect, normal);
    TMemIniFile store{QString()};
    // The order must match the values column, since key and value are paired by index.
    const QStringList keys{u"ShowState"_s, u"Left"_s, u"Top"_s, u"Width"_s, u"Height"_s};
    for (int i = 0; i < keys.size(); ++i)
        if (!values.at(i).isEmpty())
            store.WriteString(u"WindowPlacement"_s, keys.at(i), values.at(i));
    const std::optional<TWindowPlacement> placement = ReadWindowPlacement(store);
    // Checks both directions at once: a valid rectangle demands a placement, an invalid one
    // demands none.
    QCOMPARE(placement.has_value(), normal.isValid());
    if (placement) {
        QCOMPARE(placement->ShowState, values.first().toInt());
        QCOMPARE(placement->Normal, normal);
    }
}

void TstConfigData::dataTransferSettings_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<int>("dragDrop");
    QTest::addColumn<int>("shellIntegration");
    QTest::newRow("both") << QByteArray("dragdrop shellintegration\n") << 1 << 1;
    // Commas separate task names as well as spaces do, and names other than the two known ones are
    // ignored.
    QTest::newRow("drag and drop only") << QByteArray("desktopicon,dragdrop") << 1 << 0;
    QTest::newRow("shell only") << QByteArray("shellintegration") << 0 << 1;
    QTest::newRow("case matters") << QByteArray("DragDrop ShellIntegration") << 0 << 0;
    // An empty record means that no file is written at all, see below.
    QTest::newRow("no record") << QByteArray() << 0 << 0;
}

void TstConfigData::dataTransferSettings()
{
    QFETCH(QByteArray, record);
    QFETCH(int, dragDrop);
    QFETCH(int, shellIntegration);
    QTemporaryDir program;
    if (!record.isEmpty())
        QVERIFY(WriteAll(program.filePath(s_InstallerTaskRecord), record));
    TMemIniFile store{QString()};
    TMessageBoxRecorder boxes;
    GetDataTransferSettings(store, program.path(), nullptr);
    // A missing record is an ordinary case and must not raise a message.
    QVERIFY(boxes.Texts.isEmpty());
    // The fallback of -1 tells a key that was written as 0 from one that was never written.
    QCOMPARE(store.ReadInteger(QStringLiteral("DataTransfer"), QStringLiteral("DragDrop"), -1), dragDrop);
    QCOMPARE(store.ReadInteger(QStringLiteral("DataTransfer"), QStringLiteral("ShellIntegration"), -1),
             shellIntegration);
}

void TstConfigData::isTimeElapsed_data()
{
    const QDate today(2024, 3, 10);
    QTest::addColumn<QString>("last");
    QTest::addColumn<int>("period");
    QTest::addColumn<bool>("due");
    QTest::addColumn<QString>("lastAfter");
    // The marker is replaced by today's date and no check is due, so the period starts counting
    // from the first run.
    QTest::newRow("never checked") << s_NeverCheckedForUpdate << 1 << false << QStringLiteral("3/10/2024");
    QTest::newRow("two days back") << QStringLiteral("3/8/2024") << 1 << true << QStringLiteral("3/8/2024");
    // The distance must exceed the period: one day with a period of 1 is not due, two days in the
    // row above are.
    QTest::newRow("one day back") << QStringLiteral("3/9/2024") << 1 << false << QStringLiteral("3/9/2024");
    QTest::newRow("two-digit fields")
        << QStringLiteral("03/01/2024") << 7 << true << QStringLiteral("03/01/2024");
    // Three days ahead with a period of 2 is due, so the distance counts regardless of its
    // direction.
    QTest::newRow("in the future") << QStringLiteral("3/13/2024") << 2 << true << QStringLiteral("3/13/2024");
    QTest::newRow("today") << QStringLiteral("3/10/2024") << 0 << false << QStringLiteral("3/10/2024");
    // February 30 does not exist either, but only the marker is replaced. Other unreadable dates
    // stay as they are and are never due.
    QTest::newRow("not a date") << QStringLiteral("2/30/2024") << 1 << false << QStringLiteral("2/30/2024");
    QTest::newRow("garbage") << QStringLiteral("yesterday") << 1 << false << QStringLiteral("yesterday");
    Q_UNUSED(today);
}

void TstConfigData::isTimeElapsed()
{
    QFETCH(QString, last);
    QFETCH(int, period);
    QFETCH(bool, due);
    QFETCH(QString, lastAfter);
    TMemIniFile store{QString()};
    store.WriteString(QStringLiteral("UpdateCheck"), QStringLiteral("Last"), last);
    store.WriteInteger(QStringLiteral("UpdateCheck"), QStringLiteral("Period"), period);
    TMessageBoxRecorder boxes;
    // The current day is passed in, which keeps the rows independent of the clock.
    QCOMPARE(IsTimeElapsed(store, QDate(2024, 3, 10), nullptr), due);
    QCOMPARE(store.ReadString(QStringLiteral("UpdateCheck"), QStringLiteral("Last"), QString()), lastAfter);
    QVERIFY(boxes.Texts.isEmpty());
}

void TstConfigData::isTimeElapsedMissingKeys()
{
    TMessageBoxRecorder boxes;
    TMemIniFile store{QString()};
    // Last is read first, so with an empty store the complaint is about that key.
    QVERIFY(!IsTimeElapsed(store, QDate(2024, 3, 10), nullptr));
    QVERIFY(boxes.HasDiagnostic(UnreadableKeyMessage(QStringLiteral("Last"), QStringLiteral("UpdateCheck")),
                                QStringLiteral("IsTimeElapsed -> ReadString")));
    // With Last present the call gets as far as Period. The date is 69 days back, so the negative
    // result comes from the missing key and not from the distance.
    store.WriteString(QStringLiteral("UpdateCheck"), QStringLiteral("Last"), QStringLiteral("1/1/2024"));
    QVERIFY(!IsTimeElapsed(store, QDate(2024, 3, 10), nullptr));
    QVERIFY(boxes.HasDiagnostic(UnreadableKeyMessage(QStringLiteral("Period"), QStringLiteral("UpdateCheck")),
                                QStringLiteral("IsTimeElapsed -> ReadInteger")));
}

void TstConfigData::versionBuild()
{
    TMemIniFile store{QString()};
    QVERIFY(ReadDataFromResource(store, s_ResConfig, nullptr));
    // Version 3.0.0 and Build 201 are joined by a dot.
    QCOMPARE(GetVersionBuild(store, nullptr), QStringLiteral("3.0.0.201"));

    TMessageBoxRecorder boxes;
    store.DeleteKey(QStringLiteral("Release"), QStringLiteral("Build"));
    // One missing part empties the whole result; a bare "3.0.0" is not returned.
    QCOMPARE(GetVersionBuild(store, nullptr), QString());
    QVERIFY(boxes.HasDiagnostic(UnreadableKeyMessage(QStringLiteral("Build"), QStringLiteral("Release")),
                                QStringLiteral("GetVersionBuild -> ReadInteger")));
}

// The GUI-less main creates only a QCoreApplication, so the tests run without a display. The moc
// output is included below because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TstConfigData)
#include "tst_configdata.moc"
