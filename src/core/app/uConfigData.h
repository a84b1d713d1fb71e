// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include <QDate>
#include <QRect>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QObject;
class TMemIniFile;

// State of the tracker list file; start-up sets the two "Failed" states.
enum TInfoTrackerListFile {
    itfUsed,
    itfFailedToGetAppDataFolder,
    itfFailedToCreateFolders,
    itfMissing,
    itfAccessible,
    itfIOErrorReading,
    itfIOErrorSaving,
    itfEmptyOrInvalid,
};

struct TConfigurationData {
    std::unique_ptr<TMemIniFile> FConfigData;
    QString FPathAppData; // application data folder + "SNQ3/", empty when unknown
    TInfoTrackerListFile FInfoTrackerListFile = itfUsed;
};

// Where the installer's task choices are kept (the installer task record).
struct TRegistryPath {
    bool Found = false;
    QString Path;
};

inline const QString s_ResConfig = QStringLiteral("ResConfig");
inline const QString s_ResTrackers = QStringLiteral("ResTrackers");
inline const QString s_NeverCheckedForUpdate = QStringLiteral("6/31/2022");

// The built-in default configuration, byte for byte.
QByteArray ResConfigBytes();

// "ResConfig" replaces the store's lines with the default configuration; any
// other name gives the diagnostic box "Invalid parameter". The built-in tracker
// list "ResTrackers" is read by the overload in torrent/uTrackerList.h.
bool ReadDataFromResource(TMemIniFile &AStore, const QString &AResourceName, QObject *AOwner);

// MD5 over the byte-order mark and the UTF-8 rendering less its last 36 bytes,
// i.e. the saved file up to and including "Checksum="; empty for 57 bytes or less.
QString CalculateConfigFileChecksum(const QStringList &ARendering);
void UpdateConfigFileChecksum(TMemIniFile &AStore);

// Loads sonoq.ini from AAppDataFolder + "SNQ3/" (or the built-in defaults),
// then checks the digest. AAppDataFolder empty: defaults, memory only.
bool GetConfigurationData(TConfigurationData &AData, const QString &AAppDataFolder,
                          const QString &AProgramFolder, QObject *AOwner);

TRegistryPath GetPathUninstallRegistryKey(const QString &AProgramFolder);
void GetDataTransferSettings(TMemIniFile &AStore, const QString &AProgramFolder, QObject *AOwner);

// Whether the automatic update check is due; writes today's date into a
// never-checked configuration.
bool IsTimeElapsed(TMemIniFile &AStore, const QDate &AToday, QObject *AOwner);

QString GetVersionBuild(const TMemIniFile &AStore, QObject *AOwner);

// A 0/1 key of the configuration: ANoConfig without a configuration; any
// other value raises the diagnostic box at APlace and gives AUnreadable.
bool ReadConfigFlag(const TMemIniFile *AConfig, const QString &ASection, const QString &AKey, bool ANoConfig,
                    bool AUnreadable, QObject *AOwner, const QString &APlace);

// The largest coordinate a window can take (the widget toolkit's limit).
inline constexpr int i_MaxWindowCoordinate = (1 << 24) - 1;

struct TWindowPlacement {
    int ShowState = -1;
    QRect Normal;
};

// WindowPlacement's show state and normal rectangle, when they can be
// restored: a show state of 0 or more, every field 1 or more, and a
// rectangle that ends within i_MaxWindowCoordinate.
std::optional<TWindowPlacement> ReadWindowPlacement(const TMemIniFile &AStore);
