// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include <QString>

// The text before the first ":" of an address, in lower case; empty without ":".
QString GetProtocolID(const QString &AUrl);
// True for an empty address or a protocol other than ftp, http, https and mailto.
bool URLError(const QString &AUrl);
// "ftp client", "internet browser" or "email client" by the protocol's first letter.
QString GetDescriptionDefaultProgram(const QString &AProtocol);

// "Version 3.0.0 Alpha 1 (Build 201)" for the kind of release ATypeOfRelease
// (0 pre-alpha to 5 special build).
QString VersionLine(int AMajor, int AMinor, int ARevision, int ABuild, int ATypeOfRelease,
                    int ACountPreRelease);
// The line of this build.
QString ProgramVersionLine();
