// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "misc/Hashes.h"

#include <openssl/evp.h>

namespace {

// Computes MD5 and SHA-1 digests through one OpenSSL helper and converts or checks their
// hexadecimal text. A failed computation gives an empty array, which DigestToHex turns into empty
// text.
QByteArray Digest(const EVP_MD *AType, QByteArrayView AData)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(AData.data(), static_cast<size_t>(AData.size()), digest, &size, AType, nullptr) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char *>(digest), static_cast<qsizetype>(size));
}

} // namespace

QByteArray MD5Digest(QByteArrayView AData)
{
    return Digest(EVP_md5(), AData);
}

QByteArray SHA1Digest(QByteArrayView AData)
{
    return Digest(EVP_sha1(), AData);
}

QString DigestToHex(const QByteArray &ADigest)
{
    return QString::fromLatin1(ADigest.toHex());
}

bool IsHexDigest(const QString &AText, qsizetype ALength)
{
    // ALength counts characters, two for each digest byte: 32 for MD5, 40 for SHA-1.
    if (AText.size() != ALength)
        return false;
    for (const QChar c : AText)
        if (!c.isDigit() && !(c.toLower() >= u'a' && c.toLower() <= u'f'))
            return false;
    return true;
}
