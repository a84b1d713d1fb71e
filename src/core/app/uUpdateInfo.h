// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// What the update server announces about its latest release. "@" as the
// digest means that no newer release is known.
struct TInfoLatestRelease {
    QString VersionSonoQ;
    std::uint32_t SizeInstaller = 0;
    QString MD5Installer = QStringLiteral("@");
    // The installer's SHA-256 digest from an optional fifth line (64
    // hexadecimal digits); checked besides the MD5 when the server gives it.
    QString SHA256Installer;
};

enum TUpdateInfoResult { uirMissing, uirCorrupt, uirValid };

// Reads the body of the update info file: "Sonoquill", the version (more
// than 6 characters), the installer's size (at least 102400 bytes) and its
// MD5 digest (32 characters), each line ended by CR LF after line breaks
// are made CR LF, the whole longer than 70 characters. "error_404" anywhere
// counts as a missing file.
TUpdateInfoResult ParseUpdateInfo(const QByteArray &ABody, TInfoLatestRelease &ARelease);

// The build of a version: the number after its last period.
int GetBuild(const QString &AVersion);
// "sonoq%s.deb" with the version's periods removed.
QString InstallerFileName(const QString &AVersion);
