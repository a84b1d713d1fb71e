// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "misc/uLinks.h"

#include "uVersion.h"

// Checks and describes link addresses and builds the version text. URLError judges an address by
// the protocol that GetProtocolID cuts out, and GetDescriptionDefaultProgram names the kind of
// program for such a protocol. The version functions stand apart: ProgramVersionLine passes this
// build's constants to VersionLine.
QString GetProtocolID(const QString &AUrl)
{
    const qsizetype colon = AUrl.indexOf(u':');
    return colon < 0 ? QString() : AUrl.left(colon).toLower();
}

bool URLError(const QString &AUrl)
{
    const QString protocol = GetProtocolID(AUrl);
    return AUrl.isEmpty() || (protocol != QStringLiteral("ftp") && protocol != QStringLiteral("http") &&
                              protocol != QStringLiteral("https") && protocol != QStringLiteral("mailto"));
}

// The comparison is case-sensitive, so it wants the lower-case result of GetProtocolID; "HTTP"
// would give an empty text.
QString GetDescriptionDefaultProgram(const QString &AProtocol)
{
    if (AProtocol.startsWith(u'f'))
        return QStringLiteral("ftp client");
    if (AProtocol.startsWith(u'h'))
        return QStringLiteral("internet browser");
    if (AProtocol.startsWith(u'm'))
        return QStringLiteral("email client");
    return {};
}

QString VersionLine(int AMajor, int AMinor, int ARevision, int ABuild, int ATypeOfRelease,
                    int ACountPreRelease)
{
    const QString base = QStringLiteral("%1.%2.%3").arg(AMajor).arg(AMinor).arg(ARevision);
    switch (ATypeOfRelease) {
    case 0:
        // Pre-alpha and final lines leave ACountPreRelease out.
        return QStringLiteral("Version %1 Pre-Alpha (Build %2)").arg(base).arg(ABuild);
    case 1:
        return QStringLiteral("Version %1 Alpha %2 (Build %3)").arg(base).arg(ACountPreRelease).arg(ABuild);
    case 2:
        return QStringLiteral("Version %1 Beta %2 (Build %3)").arg(base).arg(ACountPreRelease).arg(ABuild);
    case 3:
        return QStringLiteral("Version %1 RC %2 (Build %3)").arg(base).arg(ACountPreRelease).arg(ABuild);
    case 4:
        return QStringLiteral("Version %1 Final (Build %2)").arg(base).arg(ABuild);
    default:
        return QStringLiteral("Version %1.%2 (Special Build)").arg(base).arg(ABuild);
    }
}

QString ProgramVersionLine()
{
    return VersionLine(i_VersionMajor, i_VersionMinor, i_VersionRelease, i_VersionBuild,
                       i_VersionTypeOfRelease, i_VersionCountPreRelease);
}
