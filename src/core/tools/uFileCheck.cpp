// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "tools/uFileCheck.h"

#include "misc/uMiscMessages.h"

#include <QByteArray>
#include <QFile>
#include <QtEndian>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// Tells from a file's first bytes what kind of audio it holds and whether its extension fits.
// GetTypeOfFile opens the file, ExamineFile compares signatures behind an optional ID3 tag, and
// WalkRiffChunks looks for WavPack data inside a WAVE file. The resulting type code goes with the
// extension to CheckFileTypeOfCode, which returns the check result. That result is the index into
// these texts, so their order must follow the enumeration.
const std::array<QString, i_ErrorFileCheckCount> arrs_ErrMsgFileCheck = {
    u"file is not a supported type of audio file, or file is corrupt"_s,
    u"file cannot be opened"_s,
    u"file signature does not match filename extension"_s,
    u"file is not a Monkey's Audio file (file signature does not match filename extension)"_s,
    u"file is not a FLAC file (file signature does not match filename extension)"_s,
    u"file is not a MKW file (file signature does not match filename extension)"_s,
    u"file is not a Shorten file (file signature does not match filename extension)"_s,
    u"file is not a WAVE file (file signature does not match filename extension)"_s,
    u"file is not a WavPack file (file signature does not match filename extension)"_s,
    u"audio data is not lossless encoded"_s,
    u"file cannot be found"_s,
    u"error while reading file (likely file is corrupt)"_s,
    QString(),
    u"file has a size of 0 bytes, or file is truncated or otherwise corrupt"_s,
    u"file format WavPack 3 (or older) is deprecated and not supported"_s,
    u"file cannot be handled by subcomponent (filename has characters with non-ANSI code points)"_s,
    u"internal error (failed to check file header)"_s,
};

// GetErrorFileCheck pairs these with its results by index, so both lists must change together.
const std::array<QString, 6> arrs_AudioFileExt = {
    u".ape"_s, u".flac"_s, u".mkw"_s, u".shn"_s, u".wav"_s, u".wv"_s,
};

namespace {

// Type codes: negative for failures, 0 for no match, positive for a recognised kind. The signature
// table and CheckFileTypeOfCode also use plain numbers (1 to 4, 8, 11, 12), which a new constant
// must not reuse.
constexpr std::int32_t ftReadError = -4;
constexpr std::int32_t ftTruncated = -3;
constexpr std::int32_t ftCannotOpen = -2;
constexpr std::int32_t ftNotFound = -1;
constexpr std::int32_t ftUnknown = 0;
constexpr std::int32_t ftRiff = 5;
constexpr std::int32_t ftLegacyWavPack = 6;
constexpr std::int32_t ftLegacyWavPackLossy = 7;
constexpr std::int32_t ftWavPack = 9;
constexpr std::int32_t ftWavPackLossy = 10;

constexpr std::uint32_t CONFIG_HYBRID_FLAG = 8;

// A read that fails raises this; short reads are not errors.
struct EReadError {
    // The errno value, taken at the failure, since later calls may overwrite it.
    int ErrorCode;
};

// Owns the descriptor and closes it once; a copy would close it a second time, hence no copying.
class TFileHandle {
public:
    explicit TFileHandle(int AHandle) : FHandle(AHandle) {}
    ~TFileHandle()
    {
        if (FHandle >= 0)
            ::close(FHandle);
    }
    TFileHandle(const TFileHandle &) = delete;
    TFileHandle &operator=(const TFileHandle &) = delete;

    // Up to ACount bytes at AOffset; fewer only at the end of the file.
    QByteArray Read(qint64 AOffset, qsizetype ACount) const
    {
        QByteArray bytes(ACount, '\0');
        qsizetype done = 0;
        while (done < ACount) {
            // pread takes the offset with each call and leaves the file position alone, so reads
            // can come in any order.
            const ssize_t n = ::pread(FHandle, bytes.data() + done, static_cast<size_t>(ACount - done),
                                      static_cast<off_t>(AOffset + done));
            if (n < 0) {
                // A signal interrupted the call before it read anything; it is simply repeated.
                if (errno == EINTR)
                    continue;
                throw EReadError{errno};
            }
            if (n == 0)
                break;
            done += n;
        }
        // Callers recognise a truncated file by a result shorter than they asked for.
        bytes.truncate(done);
        return bytes;
    }

    qint64 Size() const
    {
        struct stat st {};
        if (::fstat(FHandle, &st) != 0)
            throw EReadError{errno};
        return static_cast<qint64>(st.st_size);
    }

private:
    int FHandle;
};

// Exists as a file: anything but a directory, as the system's file test has it.
bool FileExists(const QString &APathFileName)
{
    struct stat st {};
    // stat follows symbolic links, so a link counts as what it points to; a dangling one does not
    // exist.
    return ::stat(QFile::encodeName(APathFileName).constData(), &st) == 0 && !S_ISDIR(st.st_mode);
}

quint32 UInt32At(const QByteArray &ABytes, qsizetype AOffset)
{
    // The caller makes sure that four bytes are there. The offset need not be aligned.
    return qFromLittleEndian<quint32>(ABytes.constData() + AOffset);
}

QString ExtractFileExt(const QString &APathFileName)
{
    const qsizetype dot = APathFileName.lastIndexOf(u'.');
    // A dot in a folder name is no extension: in "/music.old/track" the dot is at 6 and the last
    // slash at 10. Otherwise the result includes the dot, as in ".flac".
    if (dot < 0 || dot < APathFileName.lastIndexOf(u'/'))
        return QString();
    return APathFileName.mid(dot);
}

bool SameExt(const QString &AFileExt, QStringView AExpected)
{
    return AFileExt.compare(AExpected, Qt::CaseInsensitive) == 0;
}

// Separates plain WAVE files from those whose data chunk holds old WavPack audio. Only "fmt "
// chunks are stepped over; the first other chunk decides.
std::int32_t WalkRiffChunks(const TFileHandle &AFile, qint64 AStart, const QString &APathFileName)
{
    const QByteArray riff = AFile.Read(AStart, 12);
    if (riff.size() < 12 || riff.mid(8, 4) != "WAVE")
        return ftTruncated;
    const qint64 fileSize = AFile.Size();
    qint64 pos = AStart + 12;
    bool fmtSeen = false;
    while (pos < fileSize) {
        const QByteArray header = AFile.Read(pos, 8);
        if (header.size() < 8)
            return ftTruncated;
        const quint32 size = UInt32At(header, 4);
        // A chunk of size 0 counts as truncated, an empty data chunk included.
        if (size == 0)
            return ftTruncated;
        const QByteArray id = header.left(4);
        if (id == "fmt ") {
            if (size < 16 || AFile.Read(pos + 8, 16).size() < 16)
                return ftTruncated;
            fmtSeen = true;
            // The size leaves out the chunk's own 8-byte header: a "fmt " chunk of 16 bytes at 12
            // puts the next one at 36.
            pos += 8 + static_cast<qint64>(size);
            continue;
        }
        // Another chunk ahead of the data, or data without a format, ends the search as plain
        // WAVE.
        if (id != "data" || !fmtSeen)
            return ftRiff;
        QByteArray v3 = AFile.Read(pos + 8, 36);
        // Padded with zeros to 36 bytes, so that the read at offset 10 stays inside the buffer
        // when the data is short.
        v3.append(36 - v3.size(), '\0');
        if (!v3.startsWith("wvpk"))
            return ftRiff;
        // Zero means lossless. Otherwise bit 8 must be set and the correction file must exist for
        // the audio to count as lossless.
        const qint16 bits = qFromLittleEndian<qint16>(v3.constData() + 10);
        if (bits == 0)
            return ftLegacyWavPack;
        if ((bits & 8) == 0)
            return ftLegacyWavPackLossy;
        // The correction file has the same name with a "c" added: "track.wvc" for "track.wv".
        return FileExists(APathFileName + u'c') ? ftLegacyWavPack : ftLegacyWavPackLossy;
    }
    // The file ended after its "fmt " chunks, or right behind the RIFF header, without a deciding
    // chunk.
    return ftUnknown;
}

std::int32_t ExamineFile(const TFileHandle &AFile, const QString &APathFileName)
{
    QByteArray head = AFile.Read(0, 10);
    if (head.size() < 10)
        return ftTruncated;
    qint64 start = 0;
    const auto *u = reinterpret_cast<const uchar *>(head.constData());
    // An ID3v2 header: neither version byte is FF, and the four size bytes have their top bit
    // clear.
    if (head.startsWith("ID3") && u[3] != 0xFF && u[4] != 0xFF && u[6] < 0x80 && u[7] < 0x80 && u[8] < 0x80 &&
        u[9] < 0x80) {
        // Seven bits per byte: 00 00 02 01 gives 2 * 128 + 1 = 257. The tag's 10-byte header is
        // not counted in it, so the audio starts at 267.
        const qint64 tagSize = (qint64(u[6]) << 21) | (qint64(u[7]) << 14) | (qint64(u[8]) << 7) | u[9];
        // The 20 covers the tag's header and the 10 bytes read behind the tag.
        if (AFile.Size() < tagSize + 20)
            return ftTruncated;
        start = 10 + tagSize;
        head = AFile.Read(start, 10);
        if (head.size() < 10)
            return ftTruncated;
    }
    // Six bytes are enough for the longest signature in the table.
    const QString text = BytesToHexText(head.left(6));
    for (const TAudioFileSignature &row : arrs_AudioFileSignatures) {
        if (!text.startsWith(row.Signature))
            continue;
        // A RIFF signature alone doesn't settle the type, as the data chunk may hold WavPack.
        if (row.FileType == ftRiff)
            return WalkRiffChunks(AFile, start, APathFileName);
        if (row.FileType == ftWavPack) {
            const QByteArray v4 = AFile.Read(start, 32);
            if (v4.size() < 32)
                return ftTruncated;
            // Without the hybrid flag the file is lossless by itself; with it, the correction file
            // beside it decides.
            if ((UInt32At(v4, 24) & CONFIG_HYBRID_FLAG) == 0)
                return ftWavPack;
            return FileExists(APathFileName + u'c') ? ftWavPack : ftWavPackLossy;
        }
        return row.FileType;
    }
    return ftUnknown;
}

} // namespace

// Compared from top to bottom with the text from BytesToHexText, so signatures need upper-case
// digits with single blanks between bytes. A type number added here needs a case in
// CheckFileTypeOfCode.
const std::array<TAudioFileSignature, 16> arrs_AudioFileSignatures = {{
    {u"4D 41 43 20"_s, 1},
    {u"66 4C 61 43"_s, 2},
    {u"6D 6B 77 34"_s, 3},
    {u"61 6A 6B 67 02 FB"_s, 4},
    {u"61 6A 6B 67"_s, 4},
    {u"52 49 46 46"_s, ftRiff},
    {u"52 46 36 34"_s, 8},
    {u"77 76 70 6B"_s, ftWavPack},
    {u"FF F2"_s, 11},
    {u"FF F3"_s, 11},
    {u"FF FA"_s, 11},
    {u"FF FB"_s, 11},
    {u"FF F4"_s, 12},
    {u"FF F5"_s, 12},
    {u"FF FC"_s, 12},
    {u"FF FD"_s, 12},
}};

QString BytesToHexText(const QByteArray &ABytes)
{
    return QString::fromLatin1(ABytes.toHex(' ').toUpper());
}

std::int32_t GetTypeOfFile(const QString &APathFileName, QObject *AWndHandle)
{
    // A missing file gets its own code without a diagnostic box, unlike a failed open.
    if (!FileExists(APathFileName))
        return ftNotFound;
    // O_NONBLOCK: a FIFO without writer must not hang the caller.
    const int handle =
        ::open(QFile::encodeName(APathFileName).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (handle < 0) {
        DebugErrorMessageBox(nullptr, errno, u"GetTypeOfFile -> TFileStream.Create"_s);
        return ftCannotOpen;
    }
    // From here on the descriptor is closed on every way out, exceptions included.
    const TFileHandle file(handle);
    try {
        return ExamineFile(file, APathFileName);
    } catch (const EReadError &error) {
        // Read errors from any depth of the examination end here as a code, so callers need not
        // catch EReadError.
        DebugErrorMessageBox(AWndHandle, error.ErrorCode, u"GetTypeOfFile -> TFileStream.Read"_s);
        return ftReadError;
    }
}

TErrorFileCheck CheckFileTypeOfCode(std::int32_t AFileType, const QString &AFileExt, QObject *AWndHandle,
                                    bool &WavPackPreV4)
{
    WavPackPreV4 = false;
    // On a mismatch the extension picks the error: FLAC data in a ".wav" file is reported as not
    // being a WAVE file.
    const auto expect = [&AFileExt](QStringView AExpected, TErrorFileCheck AResult) {
        return SameExt(AFileExt, AExpected) ? AResult : GetErrorFileCheck(AFileExt);
    };
    switch (AFileType) {
    case ftReadError:
        return efcReadingFailed;
    case ftTruncated:
        return efcTruncated;
    case ftCannotOpen:
        return efcCannotBeOpened;
    case ftNotFound:
        return efcNotFound;
    case ftUnknown:
        return efcBadType;
    case 1:
        return expect(u".ape", efcSuccess);
    case 2:
        return expect(u".flac", efcSuccess);
    case 3:
        return expect(u".mkw", efcSuccess);
    case 4:
        return expect(u".shn", efcSuccess);
    case ftRiff:
    case 8:
        return expect(u".wav", efcSuccess);
    case ftLegacyWavPack:
    case ftLegacyWavPackLossy:
        if (!SameExt(AFileExt, u".wv"))
            return GetErrorFileCheck(AFileExt);
        // Set for lossy files too, but only once the extension fits; old WavPack data named ".wav"
        // is a plain mismatch.
        WavPackPreV4 = true;
        return AFileType == ftLegacyWavPack ? efcSuccess : efcLossy;
    case ftWavPack:
        return expect(u".wv", efcSuccess);
    case ftWavPackLossy:
        return expect(u".wv", efcLossy);
    case 11:
    case 12:
        // These types are never a success: a fitting extension means lossy, another one a
        // mismatch.
        return SameExt(AFileExt, u".mp3") || SameExt(AFileExt, u".mp2") ? efcLossy
                                                                        : GetErrorFileCheck(AFileExt);
    default:
        DebugErrorMessageBox(AWndHandle, u"Function returned an invalid value"_s,
                             u"CheckFileType -> GetTypeOfFile"_s);
        return efcUnknown;
    }
}

TErrorFileCheck CheckFileType(const QString &APathFileName, QObject *AWndHandle, bool &WavPackPreV4)
{
    WavPackPreV4 = false;
    // The extension is taken from the name alone, so a missing file still has one; its negative
    // code is answered before the extension matters.
    return CheckFileTypeOfCode(GetTypeOfFile(APathFileName, AWndHandle), ExtractFileExt(APathFileName),
                               AWndHandle, WavPackPreV4);
}

TErrorFileCheck CheckFileType(const QString &APathFileName, QObject *AWndHandle)
{
    bool wavPackPreV4 = false;
    return CheckFileType(APathFileName, AWndHandle, wavPackPreV4);
}

TErrorFileCheck GetErrorFileCheck(const QString &AFileExt)
{
    // Same order as arrs_AudioFileExt: ".SHN" matches index 3 and gives efcInvalidFileExtShn.
    static constexpr TErrorFileCheck results[] = {efcInvalidFileExtApe, efcInvalidFileExtFlac,
                                                  efcInvalidFileExtMkw, efcInvalidFileExtShn,
                                                  efcInvalidFileExtWav, efcInvalidFileExtWv};
    for (std::size_t i = 0; i < arrs_AudioFileExt.size(); ++i)
        if (SameExt(AFileExt, arrs_AudioFileExt[i]))
            return results[i];
    // Extensions outside the list, or none at all, get the general mismatch.
    return efcInvalidFileExt;
}

TColor GetStatusColor(QObject *AWndHandle, TErrorFileCheck AResult, bool UseSameColor)
{
    switch (AResult) {
    case efcCannotBeOpened:
    case efcNotFound:
    case efcUnicode:
    case efcUnknown:
        return UseSameColor ? CL_ErrorRed : CL_ErrorBlue;
    // Success has no error colour; it ends in the diagnostic box below, like a value outside the
    // enumeration.
    case efcSuccess:
        break;
    default:
        if (AResult < i_ErrorFileCheckCount)
            return CL_ErrorRed;
        break;
    }
    DebugErrorMessageBox(AWndHandle, s_InvalidParameter, u"GetStatusColor"_s);
    return CL_Queued;
}

// The third argument's type selects the overload: an int comes here, a bool goes to the one above.
// The check result has no influence, and only one page is accepted.
TColor GetStatusColor(QObject *AWndHandle, TErrorFileCheck /*AResult*/, int APageIndex)
{
    if (APageIndex == trCheckForLossyArtifacts)
        return CL_ErrorBlue;
    DebugErrorMessageBox(AWndHandle, s_InvalidParameter, u"GetStatusColor"_s);
    return CL_Queued;
}
