// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "app/uUpdateInfo.h"

#include <QStringList>

#include "misc/Hashes.h"

TUpdateInfoResult ParseUpdateInfo(const QByteArray &ABody, TInfoLatestRelease &ARelease)
{
    ARelease = {};
    if (ABody.contains("error_404"))
        return uirMissing;
    // Line breaks of any kind become CR LF, as the file is read as text.
    QString text = QString::fromLatin1(ABody);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    if (text.size() <= 70 || !text.startsWith(QStringLiteral("Sonoquill\r\n")))
        return uirCorrupt;
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    // Lines 2 to 4 each end with CR LF: at least five parts after the split.
    if (lines.size() < 5)
        return uirCorrupt;
    const QString &version = lines[1];
    bool sizeOk = false;
    const qint64 size = lines[2].toLongLong(&sizeOk);
    const std::uint32_t size32 = static_cast<std::uint32_t>(static_cast<quint64>(size) & 0xFFFFFFFFu);
    const QString &md5 = lines[3];
    if (version.size() <= 6 || !sizeOk || size32 < 102400 || md5.size() != 32)
        return uirCorrupt;
    TInfoLatestRelease release;
    release.VersionSonoQ = version;
    release.SizeInstaller = size32;
    release.MD5Installer = md5;
    // An optional fifth line of 64 hexadecimal digits is the SHA-256 digest,
    // with or without a line break after it; anything else after line 4 is
    // the server's own and left alone.
    if (IsHexDigest(lines[4], 64))
        release.SHA256Installer = lines[4].toLower();
    ARelease = release;
    return uirValid;
}

int GetBuild(const QString &AVersion)
{
    const qsizetype dot = AVersion.lastIndexOf(u'.');
    bool ok = false;
    const int build = AVersion.mid(dot + 1).toInt(&ok);
    return ok ? build : -1;
}

QString InstallerFileName(const QString &AVersion)
{
    return QStringLiteral("sonoq%1.deb").arg(QString(AVersion).remove(u'.'));
}
