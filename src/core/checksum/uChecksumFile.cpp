// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "checksum/uChecksumFile.h"

#include "misc/uMiscConstType.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>

namespace {

const QString s_Matches = QStringLiteral("checksum matches");
const QString s_Mismatch = QStringLiteral("checksum does not match");
const QString s_Missing = QStringLiteral("file is missing");
const QString s_NotFlac = QStringLiteral("not a FLAC file");
const QString s_Unset = QStringLiteral("fingerprint is unset in the file header");
const QString s_Unlisted = QStringLiteral("file is not listed in the checksum file");

// Windows code page 1252 where it differs from Latin-1 (0x80-0x9F).
constexpr char16_t c_Cp1252[32] = {u'\u20AC', u'\uFFFD', u'\u201A', u'\u0192', u'\u201E', u'\u2026', u'\u2020',
                                   u'\u2021', u'\u02C6', u'\u2030', u'\u0160', u'\u2039', u'\u0152', u'\uFFFD',
                                   u'\u017D', u'\uFFFD', u'\uFFFD', u'\u2018', u'\u2019', u'\u201C', u'\u201D',
                                   u'\u2022', u'\u2013', u'\u2014', u'\u02DC', u'\u2122', u'\u0161', u'\u203A',
                                   u'\u0153', u'\uFFFD', u'\u017E', u'\u0178'};

QString DecodeLine(const QByteArray &ALine)
{
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8.decode(ALine);
    if (!utf8.hasError())
        return text;
    QString latin;
    latin.reserve(ALine.size());
    for (const char c : ALine) {
        const unsigned char b = static_cast<unsigned char>(c);
        latin += b >= 0x80 && b < 0xA0 ? QChar(c_Cp1252[b - 0x80]) : QChar(b);
    }
    return latin;
}

bool IsHex(const QString &AText, qsizetype ALength)
{
    if (AText.size() != ALength)
        return false;
    for (const QChar c : AText)
        if (!c.isDigit() && !(c.toLower() >= u'a' && c.toLower() <= u'f'))
            return false;
    return true;
}

QString FileDigest(const QString &APath, QCryptographicHash::Algorithm AAlgorithm, const std::atomic<bool> *ACancel)
{
    QFile file(APath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(AAlgorithm);
    while (!file.atEnd()) {
        if (ACancel != nullptr && ACancel->load())
            return {};
        const QByteArray block = file.read(1 << 20);
        if (block.isEmpty() && file.error() != QFile::NoError)
            return {};
        hash.addData(block);
    }
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

bool ChecksumKindOf(const QString &APath, TChecksumKind &AKind)
{
    const QString ext = QFileInfo(APath).suffix().toLower();
    if (ext == QStringLiteral("md5"))
        AKind = ckMd5;
    else if (ext == QStringLiteral("sha256"))
        AKind = ckSha256;
    else if (ext == QStringLiteral("ffp"))
        AKind = ckFfp;
    else
        return false;
    return true;
}

QList<TChecksumEntry> ParseChecksumFile(const QByteArray &AText, TChecksumKind AKind)
{
    QByteArray text = AText;
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    const qsizetype digestLength = AKind == ckSha256 ? 64 : 32;
    QList<TChecksumEntry> entries;
    for (QByteArray raw : text.split('\n')) {
        if (raw.endsWith('\r'))
            raw.chop(1);
        const QString line = DecodeLine(raw);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u';') || trimmed.startsWith(u'#'))
            continue;
        TChecksumEntry entry;
        if (AKind == ckFfp) {
            const qsizetype colon = line.lastIndexOf(u':');
            if (colon <= 0 || !IsHex(line.mid(colon + 1).trimmed(), 32))
                continue;
            entry.Name = line.left(colon);
            entry.Digest = line.mid(colon + 1).trimmed().toLower();
        } else {
            if (line.size() < digestLength + 2 || !IsHex(line.left(digestLength), digestLength) ||
                (line[digestLength] != u' ' && line[digestLength] != u'\t'))
                continue;
            entry.Digest = line.left(digestLength).toLower();
            QString name = line.mid(digestLength + 1);
            // md5sum writes "  name" (text) or " *name" (binary).
            if (name.startsWith(u' ') || name.startsWith(u'*'))
                name.remove(0, 1);
            entry.Name = name;
        }
        entry.Name.replace(u'\\', u'/');
        while (entry.Name.startsWith(QStringLiteral("./")))
            entry.Name.remove(0, 2);
        entries << entry;
    }
    return entries;
}

QString FlacFingerprint(const QString &APath, QString &AStatus)
{
    QFile file(APath);
    if (!file.open(QIODevice::ReadOnly)) {
        AStatus = s_Missing;
        return {};
    }
    const QByteArray head = file.read(4 + 4 + 34);
    // "fLaC", then the STREAMINFO block (type 0, 34 bytes) whose last 16 bytes are the MD5.
    if (head.size() < 42 || !head.startsWith("fLaC") || (static_cast<unsigned char>(head[4]) & 0x7F) != 0) {
        AStatus = s_NotFlac;
        return {};
    }
    const QByteArray md5 = head.mid(26, 16);
    if (md5 == QByteArray(16, '\0')) {
        AStatus = s_Unset;
        return {};
    }
    AStatus.clear();
    return QString::fromLatin1(md5.toHex());
}

QList<TChecksumResult> VerifyChecksumFile(const QString &APath, const std::atomic<bool> *ACancel)
{
    QList<TChecksumResult> results;
    TChecksumKind kind = ckMd5;
    QFile list(APath);
    if (!ChecksumKindOf(APath, kind) || !list.open(QIODevice::ReadOnly))
        return results;
    const QString folder = QFileInfo(APath).absolutePath() + u'/';
    // The files beside the checksum file, to name what it does not list and
    // to find names that differ only in case.
    QStringList present;
    QDirIterator walk(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (walk.hasNext())
        present << QDir(folder).relativeFilePath(walk.next());
    QHash<QString, QStringList> byLowerName;
    for (const QString &name : std::as_const(present))
        byLowerName[name.toLower()] << name;
    QStringList listed;
    for (const TChecksumEntry &entry : ParseChecksumFile(list.readAll(), kind)) {
        TChecksumResult result{entry.Name, {}};
        QString name = entry.Name;
        bool byCase = false;
        if (!present.contains(name)) {
            const QStringList candidates = byLowerName.value(name.toLower());
            if (candidates.size() == 1) {
                name = candidates.first();
                byCase = true;
            }
        }
        listed << name;
        const QString path = folder + name;
        if (!QFileInfo(path).isFile()) {
            result.Status = {s_Missing, CL_Error};
        } else {
            QString status;
            const QString digest = kind == ckFfp    ? FlacFingerprint(path, status)
                                   : kind == ckSha256 ? FileDigest(path, QCryptographicHash::Sha256, ACancel)
                                                      : FileDigest(path, QCryptographicHash::Md5, ACancel);
            if (!status.isEmpty())
                result.Status = {status, CL_Error};
            else
                result.Status = digest == entry.Digest ? TToolStatus{s_Matches, CL_Passed}
                                                       : TToolStatus{s_Mismatch, CL_Failed};
            if (byCase)
                result.Status.Text += QStringLiteral(" (found as '%1': the name differs in letter case)").arg(name);
        }
        results << result;
    }
    // Files the list lacks (the checksum files themselves aside; an .ffp
    // lists only FLAC files).
    for (const QString &name : std::as_const(present)) {
        TChecksumKind other;
        if (listed.contains(name) || ChecksumKindOf(name, other))
            continue;
        if (kind == ckFfp && !name.endsWith(QStringLiteral(".flac"), Qt::CaseInsensitive))
            continue;
        results << TChecksumResult{name, {s_Unlisted, CL_Error}};
    }
    return results;
}
