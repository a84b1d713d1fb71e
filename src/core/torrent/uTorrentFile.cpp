// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "torrent/uTorrentFile.h"

#include "misc/Hashes.h"

#include <QDir>
#include <QIODevice>

#include <new>

namespace {

// A failure that Load catches as a whole.
struct TLoadFailure {};

// Path components come from outside: refuse anything that could leave the
// chosen folder or name the folder itself.
bool IsSafeComponent(const QString &AText)
{
    bool onlyDotsAndBlanks = true;
    for (const QChar c : AText) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QChar(0))
            return false;
        if (c != QLatin1Char('.') && !c.isSpace())
            onlyDotsAndBlanks = false;
    }
    if (onlyDotsAndBlanks)
        return false;
    const bool driveLetter = AText.size() >= 2 && AText[1] == QLatin1Char(':')
        && ((AText[0] >= QLatin1Char('A') && AText[0] <= QLatin1Char('Z'))
            || (AText[0] >= QLatin1Char('a') && AText[0] <= QLatin1Char('z')));
    return !driveLetter;
}

std::int64_t AddLength(std::int64_t ATotal, std::int64_t ALen)
{
    std::int64_t sum = 0;
    if (__builtin_add_overflow(ATotal, ALen, &sum))
        throw TLoadFailure{};
    return sum;
}

} // namespace

TTorrentFile::TTorrentFile() : FPathDelim(QDir::separator()) {}

void TTorrentFile::Clear()
{
    FAnnounce.clear();
    FAnnounceList.clear();
    FName.clear();
    FLen = 0;
    FCount = 0;
    FFiles.clear();
    FError.clear();
    FTree.Clear();
    FHash.clear();
    FPieceLength = 0;
    FMultifile = false;
    FComment.clear();
    FCreationDate = 0;
    FCreationDateAsString.clear();
    FCreatedBy.clear();
    FPieces.clear();
}

void TTorrentFile::AddError(const QString &ADetail)
{
    FError.append(QStringLiteral("file is corrupt (%1).").arg(ADetail));
}

void TTorrentFile::LoadAnnounce()
{
    if (FTree.Exists(QStringLiteral("announce"))) {
        if (const TByteString *s = AsByteString(FTree.Get(QStringLiteral("announce"))))
            FAnnounce = s->UnicodeString();
        else
            AddError(QStringLiteral("'announce' segment is not a string"));
    }
    if (!FTree.Exists(QStringLiteral("announce-list")))
        return;
    const TObjectList *tiers = AsList(FTree.Get(QStringLiteral("announce-list")));
    if (!tiers) {
        AddError(QStringLiteral("'announce-list' segment is not a list"));
        return;
    }
    for (int i = 0; i < tiers->Count(); ++i) {
        const TObjectList *tier = AsList(tiers->Item(i));
        if (!tier) {
            AddError(QStringLiteral("tiers in 'announce-list' segment are not lists"));
            continue;
        }
        QStringList urls;
        for (int j = 0; j < tier->Count(); ++j) {
            if (const TByteString *s = AsByteString(tier->Item(j)))
                urls.append(s->UnicodeString());
            else
                AddError(QStringLiteral("an entry in the tiers of the 'announce-list' segment is not a string"));
        }
        if (!urls.isEmpty())
            FAnnounceList.append(urls);
    }
}

void TTorrentFile::LoadProperties()
{
    if (FTree.Exists(QStringLiteral("creation date"))) {
        const TBencodeValue *v = FTree.Get(QStringLiteral("creation date"));
        if (const TInteger *n = AsInteger(v))
            FCreationDate = n->Value;
        else if (const TByteString *s = AsByteString(v))
            FCreationDateAsString = s->UnicodeString();
        else
            AddError(QStringLiteral("'creation date' segment is not an integer"));
    }
    if (FTree.Exists(QStringLiteral("created by"))) {
        if (const TByteString *s = AsByteString(FTree.Get(QStringLiteral("created by"))))
            FCreatedBy = s->UnicodeString();
        else
            AddError(QStringLiteral("'created by' segment is not a string"));
    }
    if (FTree.Exists(QStringLiteral("user-agent"))) {
        if (const TByteString *s = AsByteString(FTree.Get(QStringLiteral("user-agent"))))
            FCreatedBy = s->UnicodeString();
        else
            AddError(QStringLiteral("'user-agent' segment is not a string"));
    }
    if (FTree.Exists(QStringLiteral("comment"))) {
        if (const TByteString *s = AsByteString(FTree.Get(QStringLiteral("comment"))))
            FComment = s->UnicodeString();
        else
            AddError(QStringLiteral("'comment' segment is not a string"));
    }
}

void TTorrentFile::LoadInfo(const TObjectHash &AInfo, std::int64_t &ATotal)
{
    if (!AInfo.Exists(QStringLiteral("name"))) {
        AddError(QStringLiteral("'info.name' segment is missing"));
    } else if (const TByteString *s = AsByteString(AInfo.Get(QStringLiteral("name")))) {
        FName = s->UnicodeString();
        if (!IsSafeComponent(FName))
            AddError(QStringLiteral("'info.name' segment is not a safe file or folder name"));
    } else {
        AddError(QStringLiteral("'info.name' segment is not a string"));
    }

    if (!AInfo.Exists(QStringLiteral("piece length"))) {
        AddError(QStringLiteral("'info.piece length' segment is missing"));
    } else if (const TInteger *n = AsInteger(AInfo.Get(QStringLiteral("piece length")))) {
        FPieceLength = n->Value;
        if (FPieceLength <= 0)
            AddError(QStringLiteral("'info.piece length' segment is not positive"));
    } else {
        AddError(QStringLiteral("'info.piece length' segment is not an integer"));
    }

    if (!AInfo.Exists(QStringLiteral("pieces"))) {
        AddError(QStringLiteral("'info.pieces' segment is missing"));
    } else if (const TByteString *s = AsByteString(AInfo.Get(QStringLiteral("pieces")))) {
        const QByteArray &bytes = s->ByteString();
        const qsizetype count = bytes.size() / 20;
        FPieces.resize(static_cast<std::size_t>(count));
        for (qsizetype k = 0; k < count; ++k)
            FPieces[static_cast<std::size_t>(k)].Hash = bytes.mid(k * 20, 20);
    } else {
        AddError(QStringLiteral("'info.pieces' segment is not a string"));
    }

    if (AInfo.Exists(QStringLiteral("length"))) {
        FMultifile = false;
        FCount = 1;
        TTorrentSubFile file;
        file.Name = FName;
        const TInteger *len = AsInteger(AInfo.Get(QStringLiteral("length")));
        if (!len) {
            AddError(QStringLiteral("'info.length' segment is not an integer"));
        } else {
            file.Len = len->Value;
            if (file.Len < 0)
                AddError(QStringLiteral("'info.length' segment is negative"));
        }
        const struct {
            const char16_t *Key;
            QByteArray TTorrentSubFile::*Field;
        } sums[] = {{u"md5sum", &TTorrentSubFile::MD5Sum},
                    {u"ed2k", &TTorrentSubFile::MD4Sum},
                    {u"sha1", &TTorrentSubFile::SHA1Sum}};
        for (const auto &sum : sums) {
            const QString key = QString::fromUtf16(sum.Key);
            if (!AInfo.Exists(key))
                continue;
            if (const TByteString *s = AsByteString(AInfo.Get(key)))
                file.*sum.Field = s->ByteString();
            else
                AddError(QStringLiteral("'info.%1' segment is not a string").arg(key));
        }
        if (len) {
            ATotal = file.Len;
            FFiles.push_back(std::move(file));
        }
    } else if (AInfo.Exists(QStringLiteral("files"))) {
        FMultifile = true;
        if (const TObjectList *files = AsList(AInfo.Get(QStringLiteral("files"))))
            LoadFiles(*files, ATotal);
        else
            AddError(QStringLiteral("'files' segment is not a list"));
        FCount = static_cast<int>(FFiles.size());
    } else {
        AddError(QStringLiteral("'info.length' and 'info.files' segments are both missing"));
    }
}

void TTorrentFile::LoadFiles(const TObjectList &AFiles, std::int64_t &ATotal)
{
    const QString keyLength = QStringLiteral("length");
    const QString keyPath = QStringLiteral("path");
    const QString keyMD5 = QStringLiteral("md5sum");
    const QString keyED2K = QStringLiteral("ed2k");
    const QString keySHA1 = QStringLiteral("sha1");
    FFiles.reserve(static_cast<std::size_t>(AFiles.Count()));
    for (int i = 0; i < AFiles.Count(); ++i) {
        const TObjectHash *entry = AsHash(AFiles.Item(i));
        if (!entry)
            throw TLoadFailure{};
        const QString index = QString::number(i);
        TTorrentSubFile file;
        if (!entry->Exists(keyLength)) {
            AddError(QStringLiteral("'files[%1]' is missing a 'length' segment").arg(index));
        } else if (const TInteger *len = AsInteger(entry->Get(keyLength))) {
            file.Len = len->Value;
            if (file.Len < 0) {
                AddError(QStringLiteral("'files[%1].length' is negative").arg(index));
                file.Len = 0;
            }
        } else {
            AddError(QStringLiteral("'files[%1].length' is not an integer").arg(index));
        }

        if (!entry->Exists(keyPath)) {
            AddError(QStringLiteral("'files[%1]' is missing a 'path' segment").arg(index));
        } else if (const TObjectList *path = AsList(entry->Get(keyPath))) {
            if (path->Count() == 0)
                throw TLoadFailure{};
            const int last = path->Count() - 1;
            for (int j = 0; j <= last; ++j) {
                const TByteString *s = AsByteString(path->Item(j));
                if (!s) {
                    if (j < last)
                        AddError(QStringLiteral("'files[%1].path[%2]' is not a string").arg(index).arg(j));
                    else
                        AddError(QStringLiteral("'files[%1].path[%2]' is not a safe file or folder name")
                                     .arg(index)
                                     .arg(j));
                    continue;
                }
                const QString text = s->UnicodeString();
                // An empty folder adds nothing; anything else must be a safe name.
                if ((j == last || !text.isEmpty()) && !IsSafeComponent(text))
                    AddError(QStringLiteral("'files[%1].path[%2]' is not a safe file or folder name")
                                 .arg(index)
                                 .arg(j));
                if (j == last) {
                    file.Name = text;
                } else if (!text.isEmpty()) {
                    file.Path += text;
                    file.Path += FPathDelim;
                }
            }
        } else {
            AddError(QStringLiteral("'files[%1].path' is not a list").arg(index));
        }

        const struct {
            const QString &Key;
            QByteArray TTorrentSubFile::*Field;
        } sums[] = {{keyMD5, &TTorrentSubFile::MD5Sum},
                    {keyED2K, &TTorrentSubFile::MD4Sum},
                    {keySHA1, &TTorrentSubFile::SHA1Sum}};
        for (const auto &sum : sums) {
            if (!entry->Exists(sum.Key))
                continue;
            if (const TByteString *s = AsByteString(entry->Get(sum.Key)))
                file.*sum.Field = s->ByteString();
            else
                AddError(QStringLiteral("'files[%1].%2' is not a string").arg(index, sum.Key));
        }

        file.Offset = ATotal;
        ATotal = AddLength(ATotal, file.Len);
        FFiles.push_back(std::move(file));
    }
}

void TTorrentFile::ComputeHash(QIODevice *AStream)
{
    const TInteger *start = AsInteger(FTree.Get(QStringLiteral("_info_start")));
    const TInteger *length = AsInteger(FTree.Get(QStringLiteral("_info_length")));
    if (!start || !length)
        throw TLoadFailure{};
    const qint64 back = AStream->pos();
    if (!AStream->seek(start->Value))
        throw TLoadFailure{};
    const QByteArray bytes = AStream->read(length->Value);
    AStream->seek(back);
    if (bytes.size() != length->Value)
        throw TLoadFailure{};
    FHash = QString::fromLatin1(SHA1Digest(bytes).toHex().toUpper());
}

bool TTorrentFile::Load(QIODevice *AStream, const std::atomic<bool> *ATerminated)
{
    Clear();
    QString decodeError;
    if (!DecodeTorrentFile(AStream, ATerminated, decodeError, FTree)) {
        FError.append(decodeError);
        return false;
    }
    try {
        LoadAnnounce();
        if (!FError.isEmpty())
            return false;
        LoadProperties();
        if (!FError.isEmpty())
            return false;
        std::int64_t total = 0;
        if (!FTree.Exists(QStringLiteral("info"))) {
            AddError(QStringLiteral("'info' segment is missing"));
        } else if (const TObjectHash *info = AsHash(FTree.Get(QStringLiteral("info")))) {
            LoadInfo(*info, total);
            if (!FError.isEmpty())
                return false;
            ComputeHash(AStream);
        } else {
            AddError(QStringLiteral("'info' segment is not a dictionary"));
        }
        FLen = total;
    } catch (const TLoadFailure &) {
        FError.append(c_DecodeFailureMessage);
    } catch (const std::bad_alloc &) {
        FError.append(c_DecodeFailureMessage);
    }
    return FError.isEmpty();
}
