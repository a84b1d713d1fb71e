// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class QIODevice;

enum TBencodeKind { bkByteString, bkInteger, bkList, bkDictionary };

// One decoded value; containers own their children.
class TBencodeValue {
public:
    explicit TBencodeValue(TBencodeKind AKind) : FKind(AKind) {}
    virtual ~TBencodeValue() = default;
    TBencodeValue(const TBencodeValue &) = delete;
    TBencodeValue &operator=(const TBencodeValue &) = delete;

    TBencodeKind Kind() const { return FKind; }

private:
    TBencodeKind FKind;
};

class TByteString : public TBencodeValue {
public:
    explicit TByteString(QByteArray ABytes = {}) : TBencodeValue(bkByteString), FBytes(std::move(ABytes)) {}

    const QByteArray &ByteString() const { return FBytes; }
    QString HexString() const;
    // UTF-8, every CR, LF or CR LF turned into CR LF.
    QString UnicodeString() const;
    int Len() const { return static_cast<int>(FBytes.size()); }

private:
    QByteArray FBytes;
};

class TInteger : public TBencodeValue {
public:
    explicit TInteger(std::int64_t AValue = 0) : TBencodeValue(bkInteger), Value(AValue) {}
    std::int64_t Value;
};

class TObjectList : public TBencodeValue {
public:
    TObjectList() : TBencodeValue(bkList) {}

    int Count() const { return static_cast<int>(FItems.size()); }
    TBencodeValue *Item(int AIndex) const { return FItems[static_cast<std::size_t>(AIndex)].get(); }
    void Add(std::unique_ptr<TBencodeValue> AValue) { FItems.push_back(std::move(AValue)); }
    void Clear() { FItems.clear(); }

private:
    std::vector<std::unique_ptr<TBencodeValue>> FItems;
};

struct TQStringHasher {
    std::size_t operator()(const QString &AKey) const noexcept { return qHash(AKey); }
};

// String-keyed map; keys compare exactly. Reading a missing key is a
// programming error: ask Exists first. Small maps (the usual case in a
// torrent) are a plain vector; an index is added once a map grows.
class THash {
public:
    bool Exists(const QString &AKey) const { return Find(AKey) >= 0; }
    TBencodeValue *Get(const QString &AKey) const;
    // An empty key is refused (returns false); an existing key's value is freed.
    bool Set(const QString &AKey, std::unique_ptr<TBencodeValue> AValue);
    void Remove(const QString &AKey);
    int Count() const { return static_cast<int>(FItems.size()); }
    void Clear();

    // Visits every key once, in no particular order.
    void Restart() { FCurrent = -1; }
    bool Next();
    QString CurrentKey() const;
    TBencodeValue *CurrentValue() const;

private:
    static constexpr std::size_t c_IndexFrom = 12;

    std::ptrdiff_t Find(const QString &AKey) const;
    void RebuildIndex();

    std::vector<std::pair<QString, std::unique_ptr<TBencodeValue>>> FItems;
    std::unique_ptr<std::unordered_map<QString, std::size_t, TQStringHasher>> FIndex;
    std::ptrdiff_t FCurrent = -1;
};

class TObjectHash : public TBencodeValue, public THash {
public:
    TObjectHash() : TBencodeValue(bkDictionary) {}
};

// Typed views: null when AValue is null or of another kind.
inline const TByteString *AsByteString(const TBencodeValue *AValue)
{
    return AValue && AValue->Kind() == bkByteString ? static_cast<const TByteString *>(AValue) : nullptr;
}
inline const TInteger *AsInteger(const TBencodeValue *AValue)
{
    return AValue && AValue->Kind() == bkInteger ? static_cast<const TInteger *>(AValue) : nullptr;
}
inline const TObjectList *AsList(const TBencodeValue *AValue)
{
    return AValue && AValue->Kind() == bkList ? static_cast<const TObjectList *>(AValue) : nullptr;
}
inline const TObjectHash *AsHash(const TBencodeValue *AValue)
{
    return AValue && AValue->Kind() == bkDictionary ? static_cast<const TObjectHash *>(AValue) : nullptr;
}

// Nesting deeper than this is refused as a decode failure (stack safety).
inline constexpr int c_BencodeMaxDepth = 256;

inline const QString c_DecodeFailureMessage =
    QStringLiteral("error while trying to read/decode the file (likely metainfo is invalid or corrupt).");

// Decodes one metainfo stream from its current position into the empty
// ADictionary. AErrorText is empty on success, else the first problem met.
// Overflow, too deep nesting and allocation failures give
// c_DecodeFailureMessage. ATerminated (may be null) cancels between values.
// The device is left positioned right after the top-level dictionary.
// "_info_start" is an absolute device position.
//
// With AFileEntries set, the entries of the "files" list of the top-level
// "info" dictionary are handed to it one by one as they are decoded, and the
// tree keeps that list empty: a torrent of a million files need not hold a
// million small dictionaries. A null entry announces the start of such a list.
using TBencodeItemHandler = std::function<void(std::unique_ptr<TBencodeValue> AItem)>;
bool DecodeTorrentFile(QIODevice *AStream, const std::atomic<bool> *ATerminated, QString &AErrorText,
                       TObjectHash &ADictionary, const TBencodeItemHandler &AFileEntries = {});
