// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "app/uConfigData.h"

#include "app/uAppPaths.h"
#include "app/uMemIniFiles.h"
#include "misc/Hashes.h"
#include "misc/uMiscMessages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <exception>

#include <sys/stat.h>

// Loads the user's configuration, or fills a new one from the built-in resource, and reads single
// settings from it. GetConfigurationData picks the store, verifies its checksum and, for a fresh
// store, adds the installer's data transfer choices. The checksum depends on the exact rendering,
// so a changed store needs UpdateConfigFileChecksum before its stored digest matches again. The
// reading functions share one habit: a default such as -1 or an empty string marks a missing key,
// which is reported in a message box or refused.
extern const unsigned char ResConfigData[];
extern const std::size_t ResConfigSize;

namespace {

const QString s_SectionIntegrity = QStringLiteral("Integrity");
const QString s_KeyChecksum = QStringLiteral("Checksum");

std::unique_ptr<TMemIniFile> CreateStore(const QString &AFileName, const QString &AInfo, QObject *AOwner)
{
    // An exception from the store becomes a message box and a null pointer, which
    // GetConfigurationData tests once after all its branches.
    try {
        return std::make_unique<TMemIniFile>(AFileName);
    } catch (const std::exception &e) {
        DebugErrorMessageBox(AOwner, QString::fromUtf8(e.what()), AInfo);
        return nullptr;
    }
}

// Parses "M/d/yyyy", also with two-digit month and day.
QDate ParseUsShortDate(const QString &AText)
{
    const QStringList parts = AText.trimmed().split(u'/');
    if (parts.size() != 3)
        return {};
    bool okMonth = false, okDay = false, okYear = false;
    const int month = parts[0].toInt(&okMonth);
    const int day = parts[1].toInt(&okDay);
    const int year = parts[2].toInt(&okYear);
    // "3/7/2024" gives 7 March 2024, while "3/7/24" is refused for its short year. A month of 13
    // passes here but makes an invalid QDate, which the caller must test.
    if (!okMonth || !okDay || !okYear || parts[2].size() != 4)
        return {};
    return QDate(year, month, day);
}

} // namespace

QByteArray ResConfigBytes()
{
    // The array wraps the built-in data without copying it, which is possible because that data
    // exists as long as the program runs.
    return QByteArray::fromRawData(reinterpret_cast<const char *>(ResConfigData),
                                   static_cast<qsizetype>(ResConfigSize));
}

bool ReadDataFromResource(TMemIniFile &AStore, const QString &AResourceName, QObject *AOwner)
{
    if (AResourceName == s_ResConfig) {
        QByteArray bytes = ResConfigBytes();
        // The byte order mark must go, or it would become part of the first line. Removing it
        // makes QByteArray copy the data first, so the built-in bytes stay unchanged.
        if (bytes.startsWith("\xEF\xBB\xBF"))
            bytes.remove(0, 3);
        // Only a carriage return with a line feed separates lines here; the resource must use that
        // ending.
        QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
        AStore.SetStrings(lines);
        return true;
    }
    // "ResTrackers" fills a tracker list, not a store: see the overload in
    // torrent/uTrackerList.h. Here it is as wrong as any other name.
    DebugErrorMessageBox(AOwner, s_InvalidParameter, QStringLiteral("ReadDataFromResource"));
    return false;
}

QString CalculateConfigFileChecksum(const QStringList &ARendering)
{
    QByteArray bytes = TMemIniFile::RenderToBytes(ARendering);
    const qsizetype bomSize = 3;
    // The three bytes are subtracted for this test only and still enter the digest. A rendering of
    // 60 bytes gives 57 and is refused; one of 61 bytes passes and has its first 25 bytes hashed.
    if (bytes.size() - bomSize <= 57)
        return {};
    // The cut tail is meant for the checksum value: the digest must come out the same with the
    // zeros of UpdateConfigFileChecksum and with the final digits that GetConfigurationData finds.
    // A change to the end of the rendering would break that.
    bytes.chop(36);
    return DigestToHex(MD5Digest(bytes));
}

void UpdateConfigFileChecksum(TMemIniFile &AStore)
{
    // The digest covers its own key with a 32-digit value, so write a
    // placeholder of the final length first.
    // Integrity must stay the last section with Checksum its only key.
    AStore.EraseSection(s_SectionIntegrity);
    AStore.WriteString(s_SectionIntegrity, s_KeyChecksum, QString(32, u'0'));
    // The argument is evaluated before the write, so the digest is calculated while the zeros are
    // still in place.
    AStore.WriteString(s_SectionIntegrity, s_KeyChecksum, CalculateConfigFileChecksum(AStore.GetStrings()));
}

// Returns true only with a store whose checksum matches. On false FConfigData is null, but the
// path and tracker list information may already be set.
bool GetConfigurationData(TConfigurationData &AData, const QString &AAppDataFolder,
                          const QString &AProgramFolder, QObject *AOwner)
{
    // Clears what an earlier call left, so that the branches below set only what differs from the
    // defaults.
    AData = TConfigurationData{};
    bool fromResource = false;

    if (AAppDataFolder.isEmpty()) {
        AData.FInfoTrackerListFile = itfFailedToGetAppDataFolder;
        // An empty file name gives a store that is not tied to a file, so the program can still
        // run on the built-in settings.
        AData.FConfigData =
            CreateStore(QString(), QStringLiteral("GetConfigurationData -> TMemIniFile.Create (1)"), AOwner);
        fromResource = true;
    } else {
        AData.FPathAppData = AAppDataFolder + s_AppDataSubFolder + u'/';
        const QString fileName = AData.FPathAppData + s_ConfigFileName;
        if (QFileInfo(AData.FPathAppData).isDir()) {
            if (QFileInfo::exists(fileName)) {
                AData.FConfigData = CreateStore(
                    fileName, QStringLiteral("GetConfigurationData -> TMemIniFile.Create (2)"), AOwner);
            } else {
                AData.FConfigData = CreateStore(
                    fileName, QStringLiteral("GetConfigurationData -> TMemIniFile.Create (4)"), AOwner);
                // The file does not exist yet, so the new store is filled from the resource below.
                fromResource = true;
            }
        } else {
            // A new user may have no configuration folder at all yet.
            QDir().mkpath(AAppDataFolder);
            const QByteArray folder = QFile::encodeName(AData.FPathAppData);
            // Mode 0700 gives access to the owner alone.
            if (::mkdir(folder.constData(), 0700) == 0) {
                AData.FConfigData = CreateStore(
                    fileName, QStringLiteral("GetConfigurationData -> TMemIniFile.Create (3)"), AOwner);
            } else {
                DebugErrorMessageBox(AOwner, errno, QStringLiteral("GetConfigurationData -> CreateDir"));
                // The path is cleared so that it does not name a folder that could not be made;
                // the store then works without a file.
                AData.FPathAppData.clear();
                AData.FInfoTrackerListFile = itfFailedToCreateFolders;
                AData.FConfigData = CreateStore(
                    QString(), QStringLiteral("GetConfigurationData -> TMemIniFile.Create (1)"), AOwner);
            }
            fromResource = true;
        }
    }

    if (!AData.FConfigData)
        return false;
    if (fromResource && !ReadDataFromResource(*AData.FConfigData, s_ResConfig, AOwner)) {
        AData.FConfigData.reset();
        return false;
    }

    // The resource must pass this test as well. It has to come before GetDataTransferSettings,
    // which changes the store and so makes the stored digest outdated.
    const QString stored = AData.FConfigData->ReadString(s_SectionIntegrity, s_KeyChecksum, QString());
    if (stored.isEmpty() || stored.compare(CalculateConfigFileChecksum(AData.FConfigData->GetStrings()),
                                           Qt::CaseInsensitive) != 0) {
        AData.FConfigData->Clear();
        AData.FConfigData.reset();
        return false;
    }
    // Only a fresh configuration takes the installer's choices; an existing file keeps its own
    // values.
    if (fromResource)
        GetDataTransferSettings(*AData.FConfigData, AProgramFolder, AOwner);
    return true;
}

TRegistryPath GetPathUninstallRegistryKey(const QString &AProgramFolder)
{
    TRegistryPath result;
    // The "registry key" is a file here: the installer's task record in the program folder.
    const QString path = QDir(AProgramFolder).filePath(s_InstallerTaskRecord);
    if (QFileInfo::exists(path)) {
        result.Found = true;
        result.Path = path;
    }
    return result;
}

void GetDataTransferSettings(TMemIniFile &AStore, const QString &AProgramFolder, QObject *AOwner)
{
    // Both settings stay off, and are written as 0, when the record is missing or cannot be
    // opened.
    bool dragDrop = false;
    bool shellIntegration = false;
    const TRegistryPath key = GetPathUninstallRegistryKey(AProgramFolder);
    if (key.Found) {
        QFile record(key.Path);
        if (record.open(QIODevice::ReadOnly)) {
            const QString tasks = QString::fromUtf8(record.readAll());
            // A plain, case-sensitive search of the whole text: the words may stand anywhere in
            // the record.
            dragDrop = tasks.contains(QStringLiteral("dragdrop"));
            shellIntegration = tasks.contains(QStringLiteral("shellintegration"));
        } else {
            DebugErrorMessageBox(AOwner, QStringLiteral("Failed to open the installer task record"),
                                 QStringLiteral("GetDataTransferSettings -> OpenKeyReadOnly"));
        }
    }
    AStore.WriteInteger(QStringLiteral("DataTransfer"), QStringLiteral("DragDrop"), dragDrop ? 1 : 0);
    AStore.WriteInteger(QStringLiteral("DataTransfer"), QStringLiteral("ShellIntegration"),
                        shellIntegration ? 1 : 0);
}

bool IsTimeElapsed(TMemIniFile &AStore, const QDate &AToday, QObject *AOwner)
{
    const QString section = QStringLiteral("UpdateCheck");
    const QString last = AStore.ReadString(section, QStringLiteral("Last"), QString());
    if (last.isEmpty()) {
        DebugErrorMessageBox(AOwner, UnreadableKeyMessage(QStringLiteral("Last"), section),
                             QStringLiteral("IsTimeElapsed -> ReadString"));
        return false;
    }
    if (last == s_NeverCheckedForUpdate) {
        // The first call starts the period from today, so the first check falls due only after it
        // has passed.
        AStore.WriteString(section, QStringLiteral("Last"), AToday.toString(QStringLiteral("M/d/yyyy")));
        return false;
    }
    const int period = AStore.ReadInteger(section, QStringLiteral("Period"), -1);
    if (period == -1) {
        DebugErrorMessageBox(AOwner, UnreadableKeyMessage(QStringLiteral("Period"), section),
                             QStringLiteral("IsTimeElapsed -> ReadInteger"));
        return false;
    }
    const QDate lastDate = ParseUsShortDate(last);
    if (!lastDate.isValid())
        return false;
    // The period must be exceeded, not just reached: with 7 days and a last check on 3/1/2024,
    // 3/8/2024 gives false and 3/9/2024 true. Because of qAbs, a last date in the future counts by
    // its distance too. Last is not moved forward here.
    return period < qAbs(lastDate.daysTo(AToday));
}

QString GetVersionBuild(const TMemIniFile &AStore, QObject *AOwner)
{
    const QString section = QStringLiteral("Release");
    const QString version = AStore.ReadString(section, QStringLiteral("Version"), QString());
    if (version.isEmpty()) {
        DebugErrorMessageBox(AOwner, UnreadableKeyMessage(QStringLiteral("Version"), section),
                             QStringLiteral("GetVersionBuild -> ReadString"));
        return {};
    }
    const int build = AStore.ReadInteger(section, QStringLiteral("Build"), -1);
    if (build == -1) {
        DebugErrorMessageBox(AOwner, UnreadableKeyMessage(QStringLiteral("Build"), section),
                             QStringLiteral("GetVersionBuild -> ReadInteger"));
        return {};
    }
    // Version "3.1" with build 5 gives "3.1.5". If either key is missing, the result is empty
    // instead of a partial number.
    return QStringLiteral("%1.%2").arg(version).arg(build);
}

bool ReadConfigFlag(const TMemIniFile *AConfig, const QString &ASection, const QString &AKey, bool ANoConfig,
                    bool AUnreadable, QObject *AOwner, const QString &APlace)
{
    if (AConfig == nullptr)
        return ANoConfig;
    // A missing key reads as -1 and is treated like any value other than 0 and 1: it is reported,
    // and AUnreadable is returned. A null configuration gives ANoConfig without a message.
    const int value = AConfig->ReadInteger(ASection, AKey, -1);
    if (value != 0 && value != 1) {
        DebugErrorMessageBox(AOwner, UnreadableKeyMessage(AKey, ASection), APlace);
        return AUnreadable;
    }
    return value == 1;
}

std::optional<TWindowPlacement> ReadWindowPlacement(const TMemIniFile &AStore)
{
    const QString section = QStringLiteral("WindowPlacement");
    const int showState = AStore.ReadInteger(section, QStringLiteral("ShowState"), -1);
    const qint64 left = AStore.ReadInteger(section, QStringLiteral("Left"), -1);
    const qint64 top = AStore.ReadInteger(section, QStringLiteral("Top"), -1);
    const qint64 width = AStore.ReadInteger(section, QStringLiteral("Width"), -1);
    const qint64 height = AStore.ReadInteger(section, QStringLiteral("Height"), -1);
    // One missing key is enough to refuse the whole placement, since -1 fails its test. A left or
    // top edge of 0 is refused too, while a show state of 0 is accepted.
    if (showState < 0 || left < 1 || top < 1 || width < 1 || height < 1)
        return std::nullopt;
    // Any value up to the integer limit may stand in the file: the right and
    // bottom edges are found in 64 bits.
    if (left + width > i_MaxWindowCoordinate || top + height > i_MaxWindowCoordinate)
        return std::nullopt;
    return TWindowPlacement{showState, QRect(int(left), int(top), int(width), int(height))};
}
