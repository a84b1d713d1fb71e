// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// MD5 (RFC 1321) and SHA-1 (FIPS 180) over raw bytes.
QByteArray MD5Digest(QByteArrayView AData);
QByteArray SHA1Digest(QByteArrayView AData);
// Lower-case hexadecimal text of a digest.
QString DigestToHex(const QByteArray &ADigest);
// True when AText is ALength hexadecimal digits, in either letter case.
bool IsHexDigest(const QString &AText, qsizetype ALength);
