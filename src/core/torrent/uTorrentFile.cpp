// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "torrent/uTorrentFile.h"

#include "misc/Hashes.h"
#include "torrent/uMerkle.h"
#include "torrent/uRawBencode.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QIODevice>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace {

// A failure that Load catches as a whole.
struct TLoadFailure {};

// Path components come from outside: refuse anything that could leave the
// chosen folder or name the folder itself.
bool IsSafeComponent(const QString &AText)
{
    // Stays true for names such as "..", "..." or a single blank, and for an empty text, since the
    // loop then never runs; all of these are refused below.
    bool onlyDotsAndBlanks = true;
    for (const QChar c : AText) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QChar(0))
            return false;
        if (c != QLatin1Char('.') && !c.isSpace())
            onlyDotsAndBlanks = false;
    }
    if (onlyDotsAndBlanks)
        return false;
    // A letter followed by a colon is refused wherever it opens the name, so "C:x" fails and "1:x"
    // passes.
    const bool driveLetter = AText.size() >= 2 && AText[1] == QLatin1Char(':') &&
                             ((AText[0] >= QLatin1Char('A') && AText[0] <= QLatin1Char('Z')) ||
                              (AText[0] >= QLatin1Char('a') && AText[0] <= QLatin1Char('z')));
    return !driveLetter;
}

// The same test on stored bytes, without making a text for plain ASCII names.
bool IsSafeComponent(const QByteArray &ABytes)
{
    // The first byte outside ASCII hands the whole name to the text version, because blanks beyond
    // ASCII can be recognised only after decoding. Malformed UTF-8 is not refused here: it decodes
    // to replacement characters, which count as ordinary ones.
    for (const char c : ABytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return IsSafeComponent(QString::fromUtf8(ABytes));
    bool onlyDotsAndBlanks = true;
    for (const char c : ABytes) {
        if (c == '/' || c == '\\' || c == '\0')
            return false;
        if (c != '.' && !QChar::isSpace(static_cast<unsigned char>(c)))
            onlyDotsAndBlanks = false;
    }
    if (onlyDotsAndBlanks)
        return false;
    const bool driveLetter =
        ABytes.size() >= 2 && ABytes[1] == ':' &&
        ((ABytes[0] >= 'A' && ABytes[0] <= 'Z') || (ABytes[0] >= 'a' && ABytes[0] <= 'z'));
    return !driveLetter;
}

// The length of the valid UTF-8 sequence at AAt, or 0.
qsizetype Utf8SequenceAt(const QByteArray &ABytes, qsizetype AAt)
{
    const auto byte = [&](qsizetype AIndex) { return static_cast<unsigned char>(ABytes[AIndex]); };
    const unsigned char lead = byte(AAt);
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    // Bounds for the second byte, narrowed for four lead bytes. After E0 and F0 the raised lower
    // bound rules out overlong forms, after ED the lowered upper bound rules out surrogates, and
    // after F4 it keeps the code point at or below U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the bytes is invalid, and this test must come before the
    // loop reads the following bytes.
    if (AAt + length > ABytes.size())
        return 0;
    for (qsizetype i = 1; i < length; ++i) {
        const unsigned char c = byte(AAt + i);
        if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xBF))
            return 0;
    }
    return length;
}

} // namespace

bool IsValidUtf8(const QByteArray &ABytes)
{
    for (qsizetype at = 0; at < ABytes.size();) {
        const qsizetype length = Utf8SequenceAt(ABytes, at);
        // A zero length must end the loop, since adding it would leave the position where it is
        // for good.
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

// Turns stored bytes into text in which invalid bytes stay visible. Valid runs are decoded as a
// whole, each invalid byte becomes a hexadecimal escape, and line breaks are then brought to one
// form. The result is for showing; it cannot be turned back into the stored bytes reliably,
// because a name may itself contain the text of an escape.
QString TorrentDisplayText(const QByteArray &ABytes)
{
    QString text;
    qsizetype from = 0;
    const auto flush = [&](qsizetype ATo) {
        text += QString::fromUtf8(ABytes.constData() + from, ATo - from);
    };
    for (qsizetype at = 0; at < ABytes.size();) {
        const qsizetype length = Utf8SequenceAt(ABytes, at);
        if (length > 0) {
            at += length;
            continue;
        }
        // Only the one bad byte is skipped and decoding resumes right after it. For the bytes 61
        // E9 62 this appends "a", then "\xE9", and the last flush appends "b".
        flush(at);
        text += QStringLiteral("\\x") +
                QString::number(static_cast<unsigned char>(ABytes[at]), 16).toUpper().rightJustified(2, u'0');
        from = ++at;
    }
    flush(ABytes.size());
    if (!text.contains(u'\r') && !text.contains(u'\n'))
        return text;
    // The order matters. Pairs shrink to one LF first, then lone CRs become LF, and only then does
    // each LF grow into a pair. "a\r\nb\rc" passes through "a\nb\nc" and ends as "a\r\nb\r\nc";
    // without the first step its pair would count as two breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text;
}

// Opens first and asks what was opened afterwards, on the descriptor, so the file tested is the
// file read even if the path is replaced meanwhile. On failure AError holds the reason and no
// descriptor stays open.
bool OpenRegularFileForReading(QFile &AFile, const QString &APath, QString &AError)
{
    const QByteArray name = QFile::encodeName(APath);
    // Without O_NONBLOCK, opening a pipe that has no writer would hang here before its type could
    // be tested. The flag is taken off again once the file is known to be a regular one.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        AError = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // Zeroed so that the S_ISDIR test in the error branch reads a defined mode even when fstat
    // fails.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        AError = S_ISDIR(st.st_mode) ? QStringLiteral("is a folder") : QStringLiteral("not a regular file");
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    AFile.setFileName(APath);
    // From a successful open on, AFile owns the descriptor and closes it; after a failed one it is
    // still ours to close.
    if (!AFile.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        AError = AFile.errorString();
        ::close(fd);
        return false;
    }
    return true;
}

// Copies the bytes into a large shared block and returns a QByteArray that merely points at them,
// which spares an allocation for each of many paths. The result, and copies of it that still share
// the data, are valid only until Clear or the end of the arena.
QByteArray TByteArena::Store(const QByteArray &ABytes)
{
    constexpr qsizetype blockSize = 1 << 20;
    // Each view ends with a NUL, so that its bytes can name a file as they are.
    const qsizetype size = ABytes.size();
    if (size == 0)
        return QByteArray();
    // A new block starts when the bytes and their NUL do not fit, and the rest of the old block is
    // left unused. Older blocks are neither moved nor freed, so earlier views hold. A text of
    // 1048576 bytes gets a block of its own size, 1048577.
    if (FBlocks.empty() || FUsed + size + 1 > FSize) {
        FSize = std::max(blockSize, size + 1);
        FBlocks.push_back(std::make_unique<char[]>(static_cast<size_t>(FSize)));
        FUsed = 0;
    }
    char *at = FBlocks.back().get() + FUsed;
    std::memcpy(at, ABytes.constData(), static_cast<size_t>(size));
    at[size] = '\0';
    FUsed += size + 1;
    return QByteArray::fromRawData(at, size);
}

// Frees the blocks under every view handed out, so those views must be dropped first or not be
// read again.
void TByteArena::Clear()
{
    FBlocks.clear();
    FUsed = FSize = 0;
}

QString TTorrentSubFile::Name() const
{
    // Without a slash lastIndexOf gives -1, so the cut starts at 0 and the whole path is the name.
    // "a/b/c" gives "c".
    return TorrentDisplayText(RawPath.mid(RawPath.lastIndexOf('/') + 1));
}

QString TTorrentSubFile::Path() const
{
    // Keeps the closing slash, so that this text followed by Name spells the full path: "a/b/c"
    // gives "a/b/". A path without a slash gives an empty text.
    return TorrentDisplayText(RawPath.left(RawPath.lastIndexOf('/') + 1));
}

TTorrentFile::TTorrentFile() : FPathDelim(QDir::separator()) {}

void TTorrentFile::Clear()
{
    FAnnounce.clear();
    FAnnounceList.clear();
    FName.clear();
    FLen = 0;
    FCount = 0;
    FPadCount = 0;
    FStreamed = {};
    // The files go before the arena, because their RawPath values point into its blocks.
    FFiles.clear();
    FPaths.Clear();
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
    FPrivate = false;
    // The version assumed for files that state none; LoadInfo changes it only for meta version 2.
    FVersion = tvV1;
    FHashV2.clear();
    FV2Pieces.clear();
    FV2Mismatch.clear();
    FWebSeeds.clear();
    FSource.clear();
}

// Only records the fault; the loading step goes on and may add more. Load looks at FError between
// its steps and stops there, so one run can report several faults of the same step.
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
                AddError(
                    QStringLiteral("an entry in the tiers of the 'announce-list' segment is not a string"));
        }
        // A tier without a usable URL is dropped, so no stored tier is empty.
        if (!urls.isEmpty())
            FAnnounceList.append(urls);
    }
}

void TTorrentFile::LoadProperties()
{
    if (FTree.Exists(QStringLiteral("creation date"))) {
        const TBencodeValue *v = FTree.Get(QStringLiteral("creation date"));
        // An integer date and a date given as text are kept in separate fields; the text is not
        // parsed into a number.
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
    // Read after "created by" into the same field, so "user-agent" wins when a file has both.
    if (FTree.Exists(QStringLiteral("user-agent"))) {
        if (const TByteString *s = AsByteString(FTree.Get(QStringLiteral("user-agent"))))
            FCreatedBy = s->UnicodeString();
        else
            AddError(QStringLiteral("'user-agent' segment is not a string"));
    }
    if (FTree.Exists(QStringLiteral("url-list"))) {
        const TBencodeValue *v = FTree.Get(QStringLiteral("url-list"));
        // One string or a list of strings is accepted. A value of another kind is passed over
        // without an error, unlike the other properties here.
        if (const TByteString *s = AsByteString(v)) {
            if (!s->ByteString().isEmpty())
                FWebSeeds << s->UnicodeString();
        } else if (const TObjectList *list = AsList(v)) {
            for (int i = 0; i < list->Count(); ++i) {
                // Clients skip what is not a URL; so does the check.
                if (const TByteString *url = AsByteString(list->Item(i)); url && url->Len() > 0)
                    FWebSeeds << url->UnicodeString();
            }
        }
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
    // Settled first, since the version decides below whether v1 pieces and files are read at all.
    // Version 2 together with "pieces" makes a hybrid, version 2 alone a v2 torrent; a missing
    // version or 1 stays v1.
    if (AInfo.Exists(QStringLiteral("meta version"))) {
        const TInteger *version = AsInteger(AInfo.Get(QStringLiteral("meta version")));
        if (!version)
            AddError(QStringLiteral("'info.meta version' segment is not an integer"));
        else if (version->Value == 2)
            FVersion = AInfo.Exists(QStringLiteral("pieces")) ? tvHybrid : tvV2;
        else if (version->Value != 1)
            FError.append(QStringLiteral("file is not supported (meta version %1).").arg(version->Value));
    }
    if (AInfo.Exists(QStringLiteral("source"))) {
        if (const TByteString *s = AsByteString(AInfo.Get(QStringLiteral("source"))))
            FSource = s->UnicodeString();
        else
            AddError(QStringLiteral("'info.source' segment is not a string"));
    }
    if (!AInfo.Exists(QStringLiteral("name"))) {
        AddError(QStringLiteral("'info.name' segment is missing"));
    } else if (const TByteString *s = AsByteString(AInfo.Get(QStringLiteral("name")))) {
        FName = s->UnicodeString();
        if (!IsSafeComponent(FName))
            AddError(QStringLiteral("'info.name' segment is not a safe file or folder name"));
    } else {
        AddError(QStringLiteral("'info.name' segment is not a string"));
    }

    // Only the value 1 sets the flag; a 2 or a value that is not an integer leaves it off, without
    // an error.
    if (const TInteger *n = AsInteger(AInfo.Get(QStringLiteral("private"))))
        FPrivate = n->Value == 1;

    if (!AInfo.Exists(QStringLiteral("piece length"))) {
        AddError(QStringLiteral("'info.piece length' segment is missing"));
    } else if (const TInteger *n = AsInteger(AInfo.Get(QStringLiteral("piece length")))) {
        FPieceLength = n->Value;
        if (FPieceLength <= 0)
            AddError(QStringLiteral("'info.piece length' segment is not positive"));
    } else {
        AddError(QStringLiteral("'info.piece length' segment is not an integer"));
    }

    // A v2-only torrent's files and pieces come from its file tree.
    if (FVersion == tvV2)
        return;

    if (!AInfo.Exists(QStringLiteral("pieces"))) {
        AddError(QStringLiteral("'info.pieces' segment is missing"));
    } else if (const TByteString *s = AsByteString(AInfo.Get(QStringLiteral("pieces")))) {
        // The SHA-1 digests lie back to back, 20 bytes each: 60 bytes make three pieces, cut at 0,
        // 20 and 40.
        const QByteArray &bytes = s->ByteString();
        const qsizetype count = bytes.size() / 20;
        FPieces.resize(static_cast<std::size_t>(count));
        for (qsizetype k = 0; k < count; ++k)
            FPieces[static_cast<std::size_t>(k)].Hash = bytes.mid(k * 20, 20);
    } else {
        AddError(QStringLiteral("'info.pieces' segment is not a string"));
    }

    // "length" is looked at first, so a file that holds both "length" and "files" is loaded as a
    // single-file torrent.
    if (AInfo.Exists(QStringLiteral("length"))) {
        FMultifile = false;
        FCount = 1;
        TTorrentSubFile file;
        if (const TByteString *name = AsByteString(AInfo.Get(QStringLiteral("name"))))
            file.RawPath = FPaths.Store(name->ByteString());
        const TInteger *len = AsInteger(AInfo.Get(QStringLiteral("length")));
        if (!len) {
            AddError(QStringLiteral("'info.length' segment is not an integer"));
        } else {
            file.Len = len->Value;
            if (file.Len < 0)
                AddError(QStringLiteral("'info.length' segment is negative"));
        }
        // The per-file digests are not used, but they must be strings.
        for (const char16_t *key : {u"md5sum", u"ed2k", u"sha1"}) {
            const QString name = QString::fromUtf16(key);
            if (AInfo.Exists(name) && !AsByteString(AInfo.Get(name)))
                AddError(QStringLiteral("'info.%1' segment is not a string").arg(name));
        }
        if (len) {
            ATotal = file.Len;
            FFiles.push_back(std::move(file));
        }
    } else if (AInfo.Exists(QStringLiteral("files"))) {
        FMultifile = true;
        // With Seen set, the entries were already turned into FFiles while the decoder ran, and
        // only their outcome is taken over here. Otherwise the entries are still in the tree and
        // LoadFiles goes through them.
        if (const TObjectList *files = AsList(AInfo.Get(QStringLiteral("files"))); files && FStreamed.Seen) {
            // The failure was held back during decoding and is raised only now, inside Load's try
            // block, where it ends the load.
            if (FStreamed.Failed)
                throw TLoadFailure{};
            FError += FStreamed.Errors;
            ATotal = FStreamed.Total;
            // The list grew entry by entry; give back what it grew too far.
            FFiles.shrink_to_fit();
        } else if (files) {
            LoadFiles(*files, ATotal);
        } else
            AddError(QStringLiteral("'files' segment is not a list"));
        // Pad files stay in FFiles because they take up room in the pieces, but they are not
        // counted as files of the torrent.
        FCount = static_cast<int>(FFiles.size()) - FPadCount;
    } else {
        AddError(QStringLiteral("'info.length' and 'info.files' segments are both missing"));
    }
}

void TTorrentFile::LoadFiles(const TObjectList &AFiles, std::int64_t &ATotal)
{
    FFiles.reserve(static_cast<std::size_t>(AFiles.Count()));
    for (int i = 0; i < AFiles.Count(); ++i)
        LoadFile(AFiles.Item(i), i, ATotal, FError);
}

// Turns one entry of "files" into a TTorrentSubFile at the end of FFiles. It serves both LoadFiles
// and the streaming handler in Load, which is why the running total and the error list are passed
// in. Ordinary faults are added to AErrors and the entry is still stored; an entry that is no
// dictionary, an empty path list or an overflowing total throws instead.
void TTorrentFile::LoadFile(const TBencodeValue *AEntry, int AIndex, std::int64_t &ATotal,
                            QStringList &AErrors)
{
    static const QString keyLength = QStringLiteral("length");
    static const QString keyPath = QStringLiteral("path");
    static const QString keyAttr = QStringLiteral("attr");
    static const QString keySums[] = {QStringLiteral("md5sum"), QStringLiteral("ed2k"),
                                      QStringLiteral("sha1")};
    const auto addError = [&AErrors](const QString &ADetail) {
        AErrors.append(QStringLiteral("file is corrupt (%1).").arg(ADetail));
    };
    const TObjectHash *entry = AsHash(AEntry);
    if (!entry)
        throw TLoadFailure{};
    TTorrentSubFile file;
    if (!entry->Exists(keyLength)) {
        addError(QStringLiteral("'files[%1]' is missing a 'length' segment").arg(AIndex));
    } else if (const TInteger *len = AsInteger(entry->Get(keyLength))) {
        file.Len = len->Value;
        if (file.Len < 0) {
            addError(QStringLiteral("'files[%1].length' is negative").arg(AIndex));
            // Zeroed after the error is noted, so that the offsets of later entries cannot run
            // backwards.
            file.Len = 0;
        }
    } else {
        addError(QStringLiteral("'files[%1].length' is not an integer").arg(AIndex));
    }

    // A "p" anywhere in "attr" marks padding, so "xp" counts as well.
    if (const TByteString *attr = AsByteString(entry->Get(keyAttr)))
        file.Pad = attr->ByteString().contains('p');
    if (!entry->Exists(keyPath) && file.Pad) {
        // A pad file is never looked for; it needs no path of its own.
        file.RawPath = FPaths.Store(".pad/" + QByteArray::number(file.Len));
    } else if (!entry->Exists(keyPath)) {
        addError(QStringLiteral("'files[%1]' is missing a 'path' segment").arg(AIndex));
    } else if (const TObjectList *path = AsList(entry->Get(keyPath))) {
        // The buffer is a member reused from entry to entry to save allocations; the finished path
        // is copied into the arena below, so clearing it harms no earlier file.
        FPathBuffer.clear();
        if (path->Count() == 0)
            throw TLoadFailure{};
        const int last = path->Count() - 1;
        for (int j = 0; j <= last; ++j) {
            const TByteString *s = AsByteString(path->Item(j));
            if (!s) {
                if (j < last)
                    addError(QStringLiteral("'files[%1].path[%2]' is not a string").arg(AIndex).arg(j));
                else
                    addError(QStringLiteral("'files[%1].path[%2]' is not a safe file or folder name")
                                 .arg(AIndex)
                                 .arg(j));
                continue;
            }
            const QByteArray &bytes = s->ByteString();
            // An empty folder adds nothing; anything else must be a safe name.
            if ((j == last || !bytes.isEmpty()) && !IsSafeComponent(bytes))
                addError(QStringLiteral("'files[%1].path[%2]' is not a safe file or folder name")
                             .arg(AIndex)
                             .arg(j));
            // Empty parts before the last are skipped, so "a", "", "b" joins to "a/b". An empty
            // last part has already been reported as unsafe above.
            if (j == last || !bytes.isEmpty()) {
                if (!FPathBuffer.isEmpty())
                    FPathBuffer += '/';
                FPathBuffer += bytes;
            }
        }
        file.RawPath = FPaths.Store(FPathBuffer);
    } else {
        addError(QStringLiteral("'files[%1].path' is not a list").arg(AIndex));
    }

    for (const QString &key : keySums)
        if (entry->Exists(key) && !AsByteString(entry->Get(key)))
            addError(QStringLiteral("'files[%1].%2' is not a string").arg(QString::number(AIndex), key));

    FPadCount += file.Pad ? 1 : 0;

    // The offset is the total before this file is added: lengths 5 and 7 give offsets 0 and 5 and
    // a total of 12. Entries must therefore arrive in stored order.
    file.Offset = ATotal;
    if (__builtin_add_overflow(ATotal, file.Len, &ATotal))
        throw TLoadFailure{};
    FFiles.push_back(std::move(file));
}

// Fetches a stretch of the torrent exactly as stored, with its start and length taken from
// integers in the decoded tree. Digests need these bytes, as encoding the tree again might not
// reproduce them. The stream must be seekable; its position is put back after the read, and a
// short read throws.
QByteArray TTorrentFile::ReadRaw(QIODevice *AStream, const QString &AStartKey, const QString &ALengthKey)
{
    const TInteger *start = AsInteger(FTree.Get(AStartKey));
    const TInteger *length = AsInteger(FTree.Get(ALengthKey));
    if (!start || !length)
        throw TLoadFailure{};
    const qint64 back = AStream->pos();
    if (!AStream->seek(start->Value))
        throw TLoadFailure{};
    const QByteArray bytes = AStream->read(length->Value);
    AStream->seek(back);
    if (bytes.size() != length->Value)
        throw TLoadFailure{};
    return bytes;
}

namespace {

// One file of the v2 tree. Root holds the digest from "pieces root", and stays empty for a file of
// no length.
struct TV2File {
    QByteArray RawPath;
    std::int64_t Len = 0;
    QByteArray Root;
};

// The files of a v2 file tree in their stored order; AError names the first
// fault. Only safe names are taken, so no path can lead out of the folder.
bool WalkFileTree(const TRawBencode &ANode, const QByteArray &APath, int ADepth, std::vector<TV2File> &AFiles,
                  QString &AError)
{
    // Tested on entry for the root and for each child taken as a folder, so an empty folder is
    // refused along with values that are no dictionary.
    if (ANode.Kind != TRawBencode::rbDictionary || ANode.Dictionary.empty()) {
        AError = QStringLiteral("'info.file tree' holds an entry that is neither a file nor a folder");
        return false;
    }
    for (const auto &[key, child] : ANode.Dictionary) {
        if (!IsSafeComponent(key)) {
            AError = QStringLiteral("'info.file tree' holds a name that is not a safe file or folder name");
            return false;
        }
        const QByteArray path = APath.isEmpty() ? key : APath + '/' + key;
        const TRawBencode *leaf =
            child.Kind == TRawBencode::rbDictionary ? child.Find(QByteArray("", 0)) : nullptr;
        // A child without the file marker is walked as a folder. A child that is no dictionary
        // goes the same way and is refused by the test at the top of that call.
        if (!leaf) {
            if (!WalkFileTree(child, path, ADepth + 1, AFiles, AError))
                return false;
            continue;
        }
        // Looking up keys before the kind is tested does no harm: a value that is no dictionary
        // has no entries, so both results are null and the length test below refuses it.
        const TRawBencode *length = leaf->Find("length");
        const TRawBencode *root = leaf->Find("pieces root");
        // A file's dictionary may hold nothing beside the marker; a further key would make the
        // same name a folder too.
        if (child.Dictionary.size() != 1) {
            AError = QStringLiteral("'info.file tree' entry '%1' is both a file and a folder")
                         .arg(TorrentDisplayText(path));
            return false;
        }
        if (leaf->Kind != TRawBencode::rbDictionary || !length || length->Kind != TRawBencode::rbInteger ||
            length->Integer < 0) {
            AError = QStringLiteral("'info.file tree' entry '%1' has no valid length")
                         .arg(TorrentDisplayText(path));
            return false;
        }
        // An empty file has no content to hash, so it may lack a root; any other file needs one of
        // the exact digest size.
        if (length->Integer > 0 &&
            (!root || root->Kind != TRawBencode::rbString || root->String.size() != c_MerkleHashSize)) {
            AError = QStringLiteral("'info.file tree' entry '%1' has no valid 'pieces root'")
                         .arg(TorrentDisplayText(path));
            return false;
        }
        AFiles.push_back({path, length->Integer, length->Integer > 0 ? root->String : QByteArray()});
    }
    return true;
}

} // namespace

// Loads the v2 side from the raw info bytes, decoded again with their keys kept as bytes, since
// tree names and roots need not be text. It runs after LoadInfo, whose FVersion, FPieceLength and,
// for a hybrid, FFiles and FPieces it relies on. All piece digests are gathered and checked first;
// then a v2 torrent gets its files and pieces from them, while a hybrid is only compared with its
// v1 layout.
void TTorrentFile::LoadV2(const QByteArray &AInfoBytes, const QByteArray &APieceLayers)
{
    FHashV2 = QString::fromLatin1(Sha256Digest(AInfoBytes).toHex().toUpper());
    TRawBencode info;
    TRawBencode layers;
    if (!DecodeRawBencode(AInfoBytes, info, c_BencodeMaxDepth) ||
        (!APieceLayers.isEmpty() && !DecodeRawBencode(APieceLayers, layers, c_BencodeMaxDepth))) {
        FError.append(c_DecodeFailureMessage);
        return;
    }
    const std::int64_t pieceLength = FPieceLength;
    // A power of two shares no bit with the number below it: 32768 & 32767 is 0, while 49152 &
    // 49151 leaves 32768 and is refused. The lower bound comes first and also keeps zero out of
    // the divisions below.
    if (pieceLength < c_MerkleBlockSize || (pieceLength & (pieceLength - 1)) != 0) {
        AddError(QStringLiteral("'info.piece length' is not a power of two of at least 16 KiB"));
        return;
    }
    const TRawBencode *tree = info.Find("file tree");
    if (!tree) {
        AddError(QStringLiteral("'info.file tree' segment is missing"));
        return;
    }
    std::vector<TV2File> files;
    QString error;
    if (!WalkFileTree(*tree, QByteArray(), 0, files, error)) {
        AddError(error);
        return;
    }
    // A lone file at the top of the tree makes a single-file torrent. A folder holding one file
    // also yields one entry, but its path contains a slash.
    const bool single = tree->Dictionary.size() == 1 && files.size() == 1 && !files[0].RawPath.contains('/');
    if (!APieceLayers.isEmpty() && layers.Kind != TRawBencode::rbDictionary) {
        AddError(QStringLiteral("'piece layers' segment is not a dictionary"));
        return;
    }
    // Each file's pieces: its own digest when it fits one piece, else its
    // layer, which must add up to its root.
    const int zeroLevel = MerkleLevel(pieceLength / c_MerkleBlockSize);
    // An index over the layers, so that each file finds its own without a scan. It points into
    // "layers", which must stay unchanged while the index is in use.
    QHash<QByteArray, const TRawBencode *> layerOf;
    layerOf.reserve(qsizetype(layers.Dictionary.size()));
    for (const auto &[root, layer] : layers.Dictionary)
        layerOf.insert(root, &layer);
    std::vector<QByteArray> pieces;
    for (const TV2File &file : files) {
        if (file.Len == 0)
            continue;
        // A file no longer than a piece has just one piece, whose digest is the root itself, so no
        // layer is looked for.
        if (file.Len <= pieceLength) {
            pieces.push_back(file.Root);
            continue;
        }
        // Rounds up without adding to the length first, which could overflow: 100000 bytes in
        // pieces of 32768 give 3 and a remainder, so 4.
        const std::int64_t count = file.Len / pieceLength + (file.Len % pieceLength != 0 ? 1 : 0);
        const TRawBencode *layer = layerOf.value(file.Root);
        const QString name = TorrentDisplayText(file.RawPath);
        if (!layer || layer->Kind != TRawBencode::rbString) {
            AddError(QStringLiteral("'piece layers' segment lacks the layer of '%1'").arg(name));
            return;
        }
        // Must hold before the layer is hashed and cut up, as both count on one whole digest per
        // piece.
        if (layer->String.size() != count * c_MerkleHashSize) {
            AddError(QStringLiteral("the piece layer of '%1' has a wrong length").arg(name));
            return;
        }
        // The layers lie outside the info bytes and so are not covered by the info hash.
        // Recomputing the root ties them to the value that is.
        if (MerkleRoot(layer->String, MerkleLeafCount(count), zeroLevel) != file.Root) {
            AddError(QStringLiteral("the piece layer of '%1' does not match its 'pieces root'").arg(name));
            return;
        }
        for (std::int64_t k = 0; k < count; ++k)
            pieces.push_back(layer->String.mid(qsizetype(k * c_MerkleHashSize), c_MerkleHashSize));
    }

    if (FVersion == tvV2) {
        // A v2 torrent has no "length" or "files" to tell the two forms apart, so the shape of the
        // tree decides.
        FMultifile = !single;
        std::int64_t offset = 0;
        for (size_t i = 0; i < files.size(); ++i) {
            TTorrentSubFile file;
            file.RawPath = FPaths.Store(files[i].RawPath);
            file.Len = files[i].Len;
            file.Offset = offset;
            if (__builtin_add_overflow(offset, file.Len, &offset))
                throw TLoadFailure{};
            FFiles.push_back(file);
            // The bytes missing up to the next piece. With pieces of 32768 and an offset of 40000,
            // 7232 bytes lie in the last piece and the gap is 25536, which leads to 65536. The
            // outer remainder turns a full piece into 0 when the offset is already on a boundary.
            const std::int64_t gap = (pieceLength - offset % pieceLength) % pieceLength;
            // Padding goes only between files, so that the next one starts a piece; the last file
            // ends the torrent where its own data ends.
            if (gap > 0 && i + 1 < files.size()) {
                TTorrentSubFile pad;
                pad.RawPath = FPaths.Store(".pad/" + QByteArray::number(gap));
                pad.Len = gap;
                pad.Offset = offset;
                pad.Pad = true;
                offset += gap;
                FFiles.push_back(pad);
                ++FPadCount;
            }
        }
        // Counts the real files only, while the length on the next line includes the padding
        // between them.
        FCount = static_cast<int>(files.size());
        FLen = offset;
        FPieces.resize(pieces.size());
        for (size_t k = 0; k < pieces.size(); ++k)
            FPieces[k].Hash = pieces[k];
        return;
    }

    // Hybrid: the v1 files must be the v2 ones, each starting a piece.
    size_t next = 0;
    // Walks both lists in step, leaving out v1 pad files, so order, raw path and length must all
    // agree. A difference goes to FV2Mismatch and not to FError: the load still succeeds on its v1
    // data, with FV2Pieces left empty.
    for (const TTorrentSubFile &file : FFiles) {
        if (file.Pad)
            continue;
        if (next >= files.size() || files[next].RawPath != file.RawPath || files[next].Len != file.Len) {
            FV2Mismatch = QStringLiteral("the v1 file list and the v2 file tree differ at '%1'")
                              .arg(TorrentDisplayText(file.RawPath));
            return;
        }
        // An empty file takes up no bytes, so its offset need not lie on a piece boundary.
        if (file.Len > 0 && file.Offset % pieceLength != 0) {
            FV2Mismatch = QStringLiteral("'%1' does not start a piece in the v1 layout")
                              .arg(TorrentDisplayText(file.RawPath));
            return;
        }
        ++next;
    }
    // Catches v2 files left over after the last v1 one, and layouts whose piece counts differ
    // although the files agree.
    if (next != files.size() || pieces.size() != FPieces.size()) {
        FV2Mismatch = QStringLiteral("the v1 file list and the v2 file tree hold different files");
        return;
    }
    // Stored only after every comparison has passed, so entry k here and entry k of FPieces
    // describe the same piece.
    FV2Pieces = std::move(pieces);
}

// Decodes the stream into FTree and fills the fields step by step: trackers, properties, info,
// then the digests from the raw bytes. A step that left errors ends the load before the next one.
// With AKeepFileTree the file entries stay in the tree and LoadInfo reads them there; otherwise
// the handler below consumes them one at a time, so a long list need not be held twice. Returns
// true only when FError is empty.
bool TTorrentFile::Load(QIODevice *AStream, const std::atomic<bool> *ATerminated, bool AKeepFileTree)
{
    Clear();
    QString decodeError;
    int index = 0;
    const TBencodeItemHandler streamFiles = [this, &index](std::unique_ptr<TBencodeValue> AEntry) {
        // A null entry starts the collection afresh: files, pad count, total, errors and index all
        // begin again, so entries gathered before it do not mix with those that follow.
        if (!AEntry) {
            FFiles.clear();
            FPadCount = 0;
            FStreamed = {true, false, 0, {}};
            index = 0;
            return;
        }
        // After a failure the remaining entries are dropped, as their offsets would build on a
        // broken total.
        if (FStreamed.Failed)
            return;
        // The exception is caught here so that it does not pass through the decoder that calls
        // this handler; the flag carries it on to LoadInfo.
        try {
            LoadFile(AEntry.get(), index++, FStreamed.Total, FStreamed.Errors);
        } catch (const TLoadFailure &) {
            FStreamed.Failed = true;
        }
    };
    if (!DecodeTorrentFile(AStream, ATerminated, decodeError, FTree,
                           AKeepFileTree ? TBencodeItemHandler() : streamFiles)) {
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
            // Leaves before any digest is taken, so a faulty info section yields no info hash.
            if (!FError.isEmpty())
                return false;
            const QByteArray infoBytes =
                ReadRaw(AStream, QStringLiteral("_info_start"), QStringLiteral("_info_length"));
            FHash = QString::fromLatin1(SHA1Digest(infoBytes).toHex().toUpper());
            if (FVersion != tvV1) {
                // The layers may be missing, as when every file fits in one piece. LoadV2 then
                // gets empty bytes and reports an error only if a longer file needs its layer.
                const QByteArray layers = FTree.Exists(QStringLiteral("_piece_layers_start"))
                                              ? ReadRaw(AStream, QStringLiteral("_piece_layers_start"),
                                                        QStringLiteral("_piece_layers_length"))
                                              : QByteArray();
                LoadV2(infoBytes, layers);
                if (!FError.isEmpty()) {
                    // Both hashes were set before the fault showed up; they are cleared so that a
                    // failed load does not look identified.
                    FHash.clear();
                    FHashV2.clear();
                    return false;
                }
                // LoadInfo returns early for a v2 torrent and leaves the total at 0, so the length
                // LoadV2 worked out is taken over before FLen is set below.
                if (FVersion == tvV2)
                    total = FLen;
            }
        } else {
            AddError(QStringLiteral("'info' segment is not a dictionary"));
        }
        FLen = total;
    } catch (const TLoadFailure &) {
        FError.append(c_DecodeFailureMessage);
    } catch (const std::bad_alloc &) {
        // Sizes in the file drive several allocations, so running out of memory is reported like
        // any other decoding failure instead of reaching the caller.
        FError.append(c_DecodeFailureMessage);
    }
    return FError.isEmpty();
}
