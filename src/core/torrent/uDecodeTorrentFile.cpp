// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "torrent/uDecodeTorrentFile.h"

#include <QIODevice>

#include <algorithm>
#include <limits>
#include <new>

namespace {

// Turns bencoded metainfo read from a device into a tree of owned values, by recursive descent
// with one byte of lookahead. DecodeTorrentFile checks the first byte and starts a TDecoder; its
// DecodeValue picks a branch by token and comes back to itself through DecodeList and
// DecodeDictionary. All bytes pass through TBufferedReader, whose positions also give the byte
// ranges stored beside "info" and "piece layers". Problems are thrown as TDecodeError from any
// depth and become the error text in DecodeTorrentFile. The THash methods hold each dictionary's
// entries in insertion order.
QString BytesToUnicode(const QByteArray &ABytes)
{
    QString text = QString::fromUtf8(ABytes);
    if (!ABytes.contains('\r') && !ABytes.contains('\n'))
        return text;
    // CR LF must shrink to LF first, or its CR would count as a line end of its own. "a\r\nb\rc"
    // becomes "a\nb\rc", then "a\nb\nc", and at last "a\r\nb\r\nc".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text;
}

struct TDecodeError {
    QString Message;
};

[[noreturn]] void Corrupt(const char *ADetail)
{
    throw TDecodeError{QStringLiteral("file is invalid or corrupt (%1).").arg(QLatin1String(ADetail))};
}

[[noreturn]] void Truncated()
{
    throw TDecodeError{QStringLiteral("file is truncated (unexpected end of file).")};
}

[[noreturn]] void Failure()
{
    throw TDecodeError{c_DecodeFailureMessage};
}

bool IsDigit(int AByte)
{
    return AByte >= '0' && AByte <= '9';
}

// Reads the device through a 64 KiB buffer; positions are absolute device
// positions of the logical read point.
class TBufferedReader {
public:
    // FBase is the device position of the buffer's first byte, so decoding may start in the middle
    // of a device. A sequential device has no usable size; -1 turns off the length check in
    // ReadBytes.
    explicit TBufferedReader(QIODevice *ADevice)
        : FDevice(ADevice), FBase(ADevice->pos()), FSize(ADevice->isSequential() ? -1 : ADevice->size())
    {
    }

    // -1 at the end of the data (a failed read counts as the end).
    int ReadByte()
    {
        if (FIndex == FCount && !Fill())
            return -1;
        // The cast keeps bytes from 0x80 up positive, so that none can be taken for the -1 that
        // marks the end.
        return static_cast<unsigned char>(FBuffer[FIndex++]);
    }

    // Only right after a successful ReadByte.
    void StepBack() { --FIndex; }

    qint64 Pos() const { return FBase + FIndex; }

    QByteArray ReadBytes(qint64 ALen)
    {
        const qint64 inBuffer = FCount - FIndex;
        if (ALen <= inBuffer) {
            QByteArray result(FBuffer + FIndex, static_cast<qsizetype>(ALen));
            FIndex += ALen;
            return result;
        }
        // Never allocate for more than the file still holds.
        if (FSize >= 0 && ALen > inBuffer + std::max<qint64>(FSize - (FBase + FCount), 0))
            Truncated();
        QByteArray result;
        // Without a known size the claimed length is not reserved: the result then grows only as
        // data really arrives.
        if (FSize >= 0)
            result.reserve(static_cast<qsizetype>(ALen));
        const qint64 fromBuffer = std::min(inBuffer, ALen);
        result.append(FBuffer + FIndex, static_cast<qsizetype>(fromBuffer));
        FIndex += fromBuffer;
        // The buffer is used up here, so each round refills it and takes what is still needed. For
        // 100000 bytes with 10000 buffered, full reads give 10000, 65536 and 24464; FIndex ends at
        // 24464, where the next token starts.
        while (result.size() < ALen) {
            if (!Fill())
                Truncated();
            const qint64 take = std::min<qint64>(FCount, ALen - result.size());
            result.append(FBuffer, static_cast<qsizetype>(take));
            FIndex = take;
        }
        return result;
    }

    // Leaves the device where decoding ended.
    void Finish()
    {
        // The device itself stands up to a whole buffer ahead of the last byte decoded.
        if (!FDevice->isSequential())
            FDevice->seek(Pos());
    }

private:
    bool Fill()
    {
        // Called only with the buffer used up (FIndex equals FCount), so moving FBase by FCount
        // before both are zeroed leaves Pos() unchanged, even when the read then fails.
        FBase += FCount;
        FIndex = 0;
        FCount = 0;
        const qint64 got = FDevice->read(FBuffer, sizeof(FBuffer));
        if (got <= 0)
            return false;
        FCount = got;
        return true;
    }

    QIODevice *FDevice;
    qint64 FBase;
    qint64 FSize;
    qint64 FIndex = 0;
    qint64 FCount = 0;
    char FBuffer[65536];
};

class TDecoder {
public:
    TDecoder(QIODevice *AStream, const std::atomic<bool> *ATerminated,
             const TBencodeItemHandler &AFileEntries)
        : FReader(AStream), FTerminated(ATerminated), FFileEntries(AFileEntries)
    {
    }

    TBufferedReader &Reader() { return FReader; }

    int Next()
    {
        const int b = FReader.ReadByte();
        if (b < 0)
            Truncated();
        return b;
    }

    // ADepth is the number of containers already open around this value. With ATarget a dictionary
    // is decoded into the caller's object and the result is null; every nested call leaves ATarget
    // out and gets an owned value back.
    std::unique_ptr<TBencodeValue> DecodeValue(int ADepth, TObjectHash *ATarget = nullptr)
    {
        if (FTerminated && FTerminated->load(std::memory_order_relaxed))
            throw TDecodeError{QStringLiteral("terminated (decoding file cancelled by user).")};
        const int b = Next();
        if (IsDigit(b))
            return std::make_unique<TByteString>(DecodeByteString(b));
        if (b == 'd' || b == 'l') {
            // The outermost container arrives with depth 0, so 256 nested containers are accepted
            // and the 257th fails.
            if (ADepth >= c_BencodeMaxDepth)
                Failure();
            if (b == 'l')
                return DecodeList(ADepth + 1);
            if (ATarget) {
                DecodeDictionary(ADepth + 1, *ATarget);
                return nullptr;
            }
            auto dict = std::make_unique<TObjectHash>();
            DecodeDictionary(ADepth + 1, *dict);
            return dict;
        }
        if (b == 'i')
            return std::make_unique<TInteger>(DecodeInteger());
        Corrupt("invalid token");
    }

    // The caller has already consumed the first digit, as that is how it recognised a string;
    // reading goes on up to the colon, then takes exactly that many bytes.
    QByteArray DecodeByteString(int AFirstDigit)
    {
        std::int32_t len = AFirstDigit - '0';
        int digits = 1;
        for (int b = Next(); b != ':'; b = Next()) {
            if (!IsDigit(b))
                Corrupt("invalid character in number");
            // Tested before multiplying, so len never overflows. After 214748364 a 7 still fits
            // (2147483647), while an 8 lowers the limit to 214748363 and fails.
            if (len > (std::numeric_limits<std::int32_t>::max() - (b - '0')) / 10)
                Failure();
            len = len * 10 + (b - '0');
            ++digits;
        }
        // "0:" is the empty string, but "00:" is refused; since all its digits were zeros, the
        // message can rebuild them from their count.
        if (len == 0 && digits > 1)
            throw TDecodeError{QStringLiteral("file is potentially corrupt (string length value \"%1\").")
                                   .arg(QString(digits, QLatin1Char('0')))};
        return FReader.ReadBytes(len);
    }

    std::int64_t DecodeInteger()
    {
        int b = Next();
        bool negative = false;
        if (b == 'e')
            Corrupt("missing number");
        if (b == '-') {
            negative = true;
            b = Next();
            // Refuses "-0" as well as "-01".
            if (b == '0')
                Corrupt("number with leading zero");
            if (b == 'e')
                Corrupt("missing number");
        } else if (b == '0') {
            // A leading zero may only be the whole number: "i0e" gives 0 and "i03e" is refused,
            // while any other byte falls through to the loop, which rejects it.
            b = Next();
            if (b == 'e')
                return 0;
            if (IsDigit(b))
                Corrupt("number with leading zero");
        }
        std::int64_t value = 0;
        while (b != 'e') {
            if (!IsDigit(b))
                Corrupt("invalid character in number");
            const int digit = b - '0';
            if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
                Failure();
            value = value * 10 + digit;
            b = Next();
        }
        // The digits are gathered as a positive number, so the lowest value that decodes is
        // -9223372036854775807; one lower already fails the overflow test.
        return negative ? -value : value;
    }

    std::unique_ptr<TBencodeValue> DecodeList(int ADepth)
    {
        auto list = std::make_unique<TObjectList>();
        for (int b = Next(); b != 'e'; b = Next()) {
            // The byte read to look for the closing 'e' is the item's own first byte, and
            // DecodeValue has to see it again.
            FReader.StepBack();
            list->Add(DecodeValue(ADepth));
        }
        return list;
    }

    // ADepth counts this dictionary too: 1 is the top level, 2 a dictionary that is directly a
    // value in it.
    void DecodeDictionary(int ADepth, TObjectHash &ADict)
    {
        for (int b = Next(); b != 'e'; b = Next()) {
            if (!IsDigit(b))
                Corrupt("invalid dictionary format");
            const QByteArray key = DecodeByteString(b);
            const qint64 start = FReader.Pos();
            std::unique_ptr<TBencodeValue> value;
            if (ADepth == 2 && FInInfo && FFileEntries && key == "files" && Peek() == 'l') {
                value = DecodeFileEntries(ADepth);
            } else {
                const bool info = ADepth == 1 && key == "info";
                FInInfo = info;
                value = DecodeValue(ADepth);
                if (info)
                    FInInfo = false;
            }
            // The value of an empty key is decoded all the same, to get past its bytes, and then
            // dropped. A repeated key replaces the earlier value.
            if (!key.isEmpty())
                ADict.Set(KeyText(key), std::move(value));
            if (ADepth == 1 && key == "info") {
                // The range covers the value from its 'd' to its closing 'e'. In
                // "d4:infod4:name1:aee" read from position 0, start is 7 and the length 11.
                ADict.Set(QStringLiteral("_info_start"), std::make_unique<TInteger>(start));
                ADict.Set(QStringLiteral("_info_length"), std::make_unique<TInteger>(FReader.Pos() - start));
            } else if (ADepth == 1 && key == "piece layers") {
                // Its keys are digests, which no text keeps: it is read again as bytes.
                ADict.Set(QStringLiteral("_piece_layers_start"), std::make_unique<TInteger>(start));
                ADict.Set(QStringLiteral("_piece_layers_length"),
                          std::make_unique<TInteger>(FReader.Pos() - start));
            }
        }
    }

    int Peek()
    {
        const int b = Next();
        FReader.StepBack();
        return b;
    }

    // Entered with the list's 'l' only peeked at, so it is consumed here; the depth test is
    // repeated because DecodeValue is bypassed for the list itself.
    std::unique_ptr<TBencodeValue> DecodeFileEntries(int ADepth)
    {
        Next();
        if (ADepth >= c_BencodeMaxDepth)
            Failure();
        FFileEntries(nullptr);
        for (int b = Next(); b != 'e'; b = Next()) {
            FReader.StepBack();
            FFileEntries(DecodeValue(ADepth + 1));
        }
        return std::make_unique<TObjectList>();
    }

private:
    // The same few keys repeat in every file entry: share their texts.
    QString KeyText(const QByteArray &AKey)
    {
        for (const TKeyCacheEntry &entry : FKeyCache) {
            if (entry.Bytes == AKey)
                return entry.Text;
        }
        // The slots are reused in a ring, the oldest first. Unused slots have empty bytes but
        // match nothing, as empty keys are not looked up.
        TKeyCacheEntry &slot = FKeyCache[FKeyCacheNext];
        FKeyCacheNext = (FKeyCacheNext + 1) % std::size(FKeyCache);
        slot.Bytes = AKey;
        slot.Text = BytesToUnicode(AKey);
        return slot.Text;
    }

    struct TKeyCacheEntry {
        QByteArray Bytes;
        QString Text;
    };
    TKeyCacheEntry FKeyCache[16];
    std::size_t FKeyCacheNext = 0;
    TBufferedReader FReader;
    const std::atomic<bool> *FTerminated;
    // Only a reference: the handler must outlive the decoder.
    const TBencodeItemHandler &FFileEntries;
    bool FInInfo = false;
};

} // namespace

QString TByteString::HexString() const
{
    return QString::fromLatin1(FBytes.toHex().toUpper());
}

QString TByteString::UnicodeString() const
{
    return BytesToUnicode(FBytes);
}

std::ptrdiff_t THash::Find(const QString &AKey) const
{
    if (FIndex) {
        const auto it = FIndex->find(AKey);
        return it == FIndex->end() ? -1 : static_cast<std::ptrdiff_t>(it->second);
    }
    for (std::size_t i = 0; i < FItems.size(); ++i) {
        if (FItems[i].first == AKey)
            return static_cast<std::ptrdiff_t>(i);
    }
    return -1;
}

// Positions in the index must match FItems exactly, so it is built anew from the vector, or
// dropped when the map has become small again.
void THash::RebuildIndex()
{
    if (FItems.size() < c_IndexFrom) {
        FIndex.reset();
        return;
    }
    FIndex = std::make_unique<std::unordered_map<QString, std::size_t, TQStringHasher>>();
    FIndex->reserve(FItems.size());
    for (std::size_t i = 0; i < FItems.size(); ++i)
        FIndex->emplace(FItems[i].first, i);
}

TBencodeValue *THash::Get(const QString &AKey) const
{
    const std::ptrdiff_t i = Find(AKey);
    return i < 0 ? nullptr : FItems[static_cast<std::size_t>(i)].second.get();
}

bool THash::Set(const QString &AKey, std::unique_ptr<TBencodeValue> AValue)
{
    if (AKey.isEmpty())
        return false;
    const std::ptrdiff_t i = Find(AKey);
    if (i >= 0) {
        // Replacing in place keeps the item's position, so the index needs no change.
        FItems[static_cast<std::size_t>(i)].second = std::move(AValue);
        return true;
    }
    FItems.emplace_back(AKey, std::move(AValue));
    // The index is created when the twelfth item arrives and already contains it; from then on
    // each new item is added singly.
    if (FIndex)
        FIndex->emplace(AKey, FItems.size() - 1);
    else if (FItems.size() >= c_IndexFrom)
        RebuildIndex();
    return true;
}

void THash::Remove(const QString &AKey)
{
    const std::ptrdiff_t i = Find(AKey);
    if (i < 0)
        return;
    FItems.erase(FItems.begin() + i);
    // Erasing shifts the later items, which makes the index and the visiting position stale. A
    // Next loop that removes a key therefore starts over at the first item.
    FCurrent = -1;
    RebuildIndex();
}

void THash::Clear()
{
    FItems.clear();
    FIndex.reset();
    FCurrent = -1;
}

bool THash::Next()
{
    // Stops one past the last item, so further calls keep returning false. With two items FCurrent
    // goes 0, 1, 2 and stays there.
    if (FCurrent < static_cast<std::ptrdiff_t>(FItems.size()))
        ++FCurrent;
    return FCurrent < static_cast<std::ptrdiff_t>(FItems.size());
}

QString THash::CurrentKey() const
{
    // Empty before the first Next and after the last item.
    return FCurrent >= 0 && FCurrent < static_cast<std::ptrdiff_t>(FItems.size())
               ? FItems[static_cast<std::size_t>(FCurrent)].first
               : QString();
}

TBencodeValue *THash::CurrentValue() const
{
    return FCurrent >= 0 && FCurrent < static_cast<std::ptrdiff_t>(FItems.size())
               ? FItems[static_cast<std::size_t>(FCurrent)].second.get()
               : nullptr;
}

bool DecodeTorrentFile(QIODevice *AStream, const std::atomic<bool> *ATerminated, QString &AErrorText,
                       TObjectHash &ADictionary, const TBencodeItemHandler &AFileEntries)
{
    AErrorText.clear();
    // On the heap, since the reader inside carries its 64 KiB buffer.
    auto decoder = std::make_unique<TDecoder>(AStream, ATerminated, AFileEntries);
    bool ok = false;
    try {
        const int first = decoder->Reader().ReadByte();
        if (first < 0) {
            AErrorText = QStringLiteral("file is empty.");
        } else if (first != 'd') {
            AErrorText =
                QStringLiteral("file is not a metafile or corrupt (missing or invalid start token).");
        } else {
            decoder->Reader().StepBack();
            // Fills the caller's dictionary directly, so after an error it may hold the entries
            // decoded up to then.
            decoder->DecodeValue(0, &ADictionary);
            ok = true;
        }
    } catch (const TDecodeError &e) {
        AErrorText = e.Message;
    } catch (const std::bad_alloc &) {
        AErrorText = c_DecodeFailureMessage;
    }
    // Reached after a caught error as well: the device then stands where decoding stopped.
    decoder->Reader().Finish();
    return ok;
}
