// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "convert/uConvert.h"

#include "checksum/uChecksumFile.h"
#include "misc/uAtomicFile.h"
#include "misc/uMiscConstType.h"
#include "misc/uUniqueFd.h"
#include "tools/uFileCheck.h"
#include "tools/uToolFolder.h"
#include "tools/uToolRunner.h"
#include "torrent/uSafeOpen.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>

#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// A file is decoded by its format's tool into a work file beside the output
// (a WAVE source is read as it is), the MD5 of its samples taken, then flac
// encodes it (or the WAVE is written) under a hidden name of the atomic
// writer. Tags go on that hidden file; only when the finished file's audio
// MD5 equals the source's is it renamed to its own name, without replacing
// anything unless asked. Every failure or cancel drops the work files, so
// the user's name only ever holds a verified file.

namespace {

const QString s_StatusDecoding = QStringLiteral("decoding...");
const QString s_StatusEncoding = QStringLiteral("encoding...");
const QString s_StatusVerifying = QStringLiteral("verifying...");
// The %1 takes either nothing or a whole ": reason" with its own colon, so the sentence reads well
// both ways. Callers that pass a bare reason would run the two together.
const QString s_StatusDecodeFailed =
    QStringLiteral("file is truncated and/or corrupt (failed to decode audio data%1)");
const QString s_StatusEncodeFailed = QStringLiteral("failed to encode FLAC file (%1)");
const QString s_StatusMismatch =
    QStringLiteral("verification failed (the audio of the converted file differs from the source)");
const QString s_StatusLayoutChanged =
    QStringLiteral("verification failed (the converted file's %1 differs from the source)");
const QString s_StatusWriteFailed = QStringLiteral("failed to write '%1' (%2)");
const QString s_StatusTagsFailed = QStringLiteral("failed to write the tags of '%1'");
const QString s_StatusUnsupported = QStringLiteral("unsupported audio format (%1)");
const QString s_StatusReplacesSource = QStringLiteral("the converted file would replace its source");
const QString s_StatusOtherSource = QStringLiteral("another file of the list is converted to '%1'");
const QString s_StatusReadFailed = QStringLiteral("failed to read the source file (%1)");
const QString s_StatusNoDecoder = QStringLiteral("no decoder for this format");

// The Vorbis comment in which flac records a channel mask. It describes the audio and not the
// music, so it is kept apart from the user's tags when they are read, written and compared.
const QByteArray s_MaskKey = "WAVEFORMATEXTENSIBLE_CHANNEL_MASK";

QString Reason(int AErrno)
{
    return QString::fromLocal8Bit(std::strerror(AErrno));
}

// Builds the number byte by byte, so the result does not depend on the byte order of the machine
// or on how AP is aligned.
std::uint16_t Le16(const unsigned char *AP)
{
    return std::uint16_t(AP[0] | (AP[1] << 8));
}

// Each byte is widened before it is shifted: AP[3] << 24 on a plain int would run into the sign
// bit for bytes from 0x80 up.
std::uint32_t Le32(const unsigned char *AP)
{
    return std::uint32_t(AP[0]) | (std::uint32_t(AP[1]) << 8) | (std::uint32_t(AP[2]) << 16) |
           (std::uint32_t(AP[3]) << 24);
}

// Reads exactly ASize bytes or returns false; the end of the file counts as a failure. pread
// leaves the descriptor's own position alone, which matters because descriptors made with dup
// share one position with TagLib's streams.
bool ReadAt(int AFd, void *ABuffer, size_t ASize, std::int64_t AOffset)
{
    auto *at = static_cast<char *>(ABuffer);
    while (ASize > 0) {
        const ssize_t done = ::pread(AFd, at, ASize, off_t(AOffset));
        // A signal may interrupt the read before any byte arrives; nothing has moved yet, so the
        // same read is tried again.
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        at += done;
        ASize -= size_t(done);
        AOffset += done;
    }
    return true;
}

void PutLe16(QByteArray &AOut, unsigned AValue)
{
    AOut.append(char(AValue & 0xFF)).append(char((AValue >> 8) & 0xFF));
}

void PutLe32(QByteArray &AOut, std::uint32_t AValue)
{
    for (int i = 0; i < 4; ++i)
        AOut.append(char((AValue >> (8 * i)) & 0xFF));
}

// The channel layouts FLAC assumes without a mask tag.
std::uint32_t FlacDefaultMask(int AChannels)
{
    // Indexed by the channel count itself; entry 0 only fills the place. A count outside 1 to 8
    // gives 0, which means no known layout.
    static constexpr std::uint32_t masks[] = {0, 0x4, 0x3, 0x7, 0x33, 0x607, 0x60F, 0x70F, 0x63F};
    return AChannels >= 1 && AChannels <= 8 ? masks[AChannels] : 0;
}

// The WAVE header of an output with the source's layout: the plain PCM form
// unless the source had the extensible one.
QByteArray WaveHeader(const TWaveLayout &ALayout, std::int64_t ADataSize)
{
    const bool extensible = ALayout.FormatTag == 0xFFFE;
    const std::uint32_t fmtSize = extensible ? 40 : 16;
    QByteArray header;
    header.append("RIFF");
    // The RIFF size counts all that follows it: "WAVE" (4), the fmt chunk with its 8-byte head,
    // the data head (8), the samples and a pad byte if their number is odd. For 10,584,000 bytes
    // of plain PCM that is 4 + 8 + 16 + 8 + 10,584,000 = 10,584,036.
    PutLe32(header, std::uint32_t(4 + 8 + fmtSize + 8 + ADataSize + (ADataSize & 1)));
    header.append("WAVEfmt ");
    PutLe32(header, fmtSize);
    PutLe16(header, extensible ? 0xFFFE : 1);
    PutLe16(header, unsigned(ALayout.Channels));
    PutLe32(header, std::uint32_t(ALayout.SampleRate));
    // Bytes per second: 44,100 frames of 4 bytes give 176,400.
    PutLe32(header, std::uint32_t(ALayout.SampleRate) * std::uint32_t(ALayout.BlockAlign));
    PutLe16(header, unsigned(ALayout.BlockAlign));
    PutLe16(header, unsigned(ALayout.BitsPerSample));
    if (extensible) {
        // The extension's length: 2 bytes of valid bits, 4 of channel mask and 16 of GUID. With
        // the 16 basic bytes and this 2-byte field it makes the 40 announced in fmtSize.
        PutLe16(header, 22);
        PutLe16(header, unsigned(ALayout.ValidBits));
        PutLe32(header, ALayout.ChannelMask);
        static const unsigned char pcmGuid[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                  0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        header.append(reinterpret_cast<const char *>(pcmGuid), 16);
    }
    header.append("data");
    // The data size leaves out the pad byte, although the RIFF size above counts it; the caller
    // must append that byte after an odd number of sample bytes.
    PutLe32(header, std::uint32_t(ADataSize));
    return header;
}

// ---- tags -------------------------------------------------------------------

struct TPicture {
    // The picture type numbers are the same in FLAC and ID3v2, so they pass through unchanged. 3
    // is also what ReadApeTag gives a "FRONT" item.
    int Type = 3;
    TagLib::String Mime;
    TagLib::String Description;
    TagLib::ByteVector Data;
};

// Tags in a form no container owns: ReadTags fills it from any source format, and WriteFlacTags or
// WriteWaveTags puts it into the output.
struct TTags {
    TagLib::PropertyMap Properties;
    std::vector<TPicture> Pictures;
    bool Empty() const { return Properties.isEmpty() && Pictures.empty(); }
};

// APE cover items carry no MIME type, so it is told from the first bytes of the image. Anything
// not recognised is called JPEG.
TagLib::String MimeOf(const TagLib::ByteVector &AData)
{
    if (AData.startsWith(TagLib::ByteVector("\x89PNG", 4)))
        return "image/png";
    if (AData.startsWith(TagLib::ByteVector("GIF8", 4)))
        return "image/gif";
    if (AData.startsWith(TagLib::ByteVector("BM", 2)))
        return "image/bmp";
    return "image/jpeg";
}

// Fills ATags from an APEv2 tag, which both .ape and .wv files use. A null ATag, a file without
// such a tag, leaves ATags as it was.
void ReadApeTag(TagLib::APE::Tag *ATag, TTags &ATags)
{
    if (!ATag)
        return;
    ATags.Properties = ATag->properties();
    for (const auto &[key, item] : ATag->itemListMap()) {
        const TagLib::String upper = key.upper();
        if (!upper.startsWith("COVER ART") || item.type() != TagLib::APE::Item::Binary)
            continue;
        const TagLib::ByteVector value = item.binaryData();
        // A binary cover item holds a file name, a zero byte and then the image. Without the zero
        // byte the start of the image is unknown and the item is passed over.
        const int end = value.find('\0');
        if (end < 0)
            continue;
        TPicture picture;
        // "Cover Art (Back)" gives 4, "Cover Art (Front)" 3 and any other cover 0. The key was put
        // in upper case first, so its spelling in the file does not matter.
        picture.Type = upper.find("BACK") >= 0 ? 4 : upper.find("FRONT") >= 0 ? 3 : 0;
        picture.Data = value.mid(unsigned(end) + 1);
        picture.Mime = MimeOf(picture.Data);
        if (!picture.Data.isEmpty())
            ATags.Pictures.push_back(std::move(picture));
    }
}

// Takes over AFd: the stream closes it when it goes, so callers hand in a duplicate. AExtension is
// in lower case with its dot. A file that TagLib cannot parse, or a format without a branch here
// such as .shn, gives empty tags and not an error.
TTags ReadTags(int AFd, const QString &AExtension)
{
    TTags tags;
    TagLib::FileStream stream(AFd, true);
    if (!stream.isOpen())
        return tags;
    if (AExtension == u".flac") {
        TagLib::FLAC::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
        if (!file.isValid())
            return tags;
        if (TagLib::Ogg::XiphComment *comment = file.xiphComment())
            tags.Properties = comment->properties();
        // The mask must not travel as a user tag. A FLAC output gets its own from the encoder, and
        // a WAVE output holds it in the header.
        tags.Properties.erase(TagLib::String(s_MaskKey.constData()));
        for (TagLib::FLAC::Picture *picture : file.pictureList())
            tags.Pictures.push_back(
                {int(picture->type()), picture->mimeType(), picture->description(), picture->data()});
    } else if (AExtension == u".ape") {
        TagLib::APE::File file(&stream, false);
        if (file.isValid())
            ReadApeTag(file.APETag(), tags);
    } else if (AExtension == u".wv") {
        TagLib::WavPack::File file(&stream, false);
        if (file.isValid())
            ReadApeTag(file.APETag(), tags);
    } else if (AExtension == u".wav") {
        TagLib::RIFF::WAV::File file(&stream, false);
        if (!file.isValid())
            return tags;
        if (file.hasID3v2Tag()) {
            tags.Properties = file.ID3v2Tag()->properties();
            for (TagLib::ID3v2::Frame *frame : file.ID3v2Tag()->frameList("APIC")) {
                // An "APIC" frame list is typed as plain frames; the cast gives null for a frame
                // that was parsed as something else, and that one is skipped.
                const auto *apic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame *>(frame);
                if (apic && !apic->picture().isEmpty())
                    tags.Pictures.push_back(
                        {int(apic->type()), apic->mimeType(), apic->description(), apic->picture()});
            }
        }
        if (file.hasInfoTag()) {
            for (const auto &[key, values] : file.InfoTag()->properties()) {
                // ID3v2 goes first and INFO only fills the gaps. A title in both chunks keeps its
                // ID3v2 text, while a key found only in INFO is still carried over.
                if (!tags.Properties.contains(key))
                    tags.Properties.insert(key, values);
            }
        }
    }
    return tags;
}

// Works on the encoder's finished file and takes over AFd, which the stream closes. False means
// the file could not be parsed or saved; the caller then drops the output.
bool WriteFlacTags(int AFd, const TTags &ATags)
{
    TagLib::FileStream stream(AFd, false);
    TagLib::FLAC::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    if (!file.isValid())
        return false;
    TagLib::Ogg::XiphComment *comment = file.xiphComment(true);
    TagLib::PropertyMap properties = ATags.Properties;
    // flac writes the source's channel mask; it stays.
    const TagLib::PropertyMap own = comment->properties();
    // setProperties removes every field its map lacks, so the mask is copied into the map before
    // the call. Without it a multichannel file would lose its layout and fail the FlacChannelMask
    // comparison in Run.
    if (const auto mask = own.find(TagLib::String(s_MaskKey.constData())); mask != own.end())
        properties.insert(mask->first, mask->second);
    comment->setProperties(properties);
    for (const TPicture &source : ATags.Pictures) {
        // No delete is needed: addPicture gives the picture to the file object, which frees it.
        auto *picture = new TagLib::FLAC::Picture;
        picture->setType(TagLib::FLAC::Picture::Type(source.Type));
        picture->setMimeType(source.Mime);
        picture->setDescription(source.Description);
        picture->setData(source.Data);
        file.addPicture(picture);
    }
    return file.save();
}

// The WAVE counterpart of WriteFlacTags, with the same hold on AFd. The text goes into both an
// ID3v2 and an INFO chunk, so programs that know only one of them still find it; pictures fit only
// into ID3v2.
bool WriteWaveTags(int AFd, const TTags &ATags)
{
    TagLib::FileStream stream(AFd, false);
    TagLib::RIFF::WAV::File file(&stream, false);
    if (!file.isValid())
        return false;
    file.ID3v2Tag()->setProperties(ATags.Properties);
    for (const TPicture &source : ATags.Pictures) {
        // addFrame hands the frame to the tag, which frees it.
        auto *frame = new TagLib::ID3v2::AttachedPictureFrame;
        frame->setType(TagLib::ID3v2::AttachedPictureFrame::Type(source.Type));
        frame->setMimeType(source.Mime);
        frame->setDescription(source.Description);
        frame->setPicture(source.Data);
        file.ID3v2Tag()->addFrame(frame);
    }
    file.InfoTag()->setProperties(ATags.Properties);
    return file.save(TagLib::RIFF::WAV::File::AllTags, TagLib::File::StripOthers, TagLib::ID3v2::v4);
}

// ---- FLAC output --------------------------------------------------------------

struct TStreamInfo {
    // The fields of a FLAC file's STREAMINFO block that Run compares with the source. Samples
    // counts per channel, and Md5 is the raw 16 bytes, not hexadecimal text.
    int SampleRate = 0;
    int Channels = 0;
    int Bits = 0;
    std::uint64_t Samples = 0;
    QByteArray Md5;
};

bool ReadStreamInfo(int AFd, TStreamInfo &AInfo)
{
    // The "fLaC" marker, the 4-byte head of the first metadata block and the 34 bytes of
    // STREAMINFO, which the format requires to come first. The 0x7F drops the last-block flag from
    // the type byte, leaving type 0 for STREAMINFO.
    unsigned char head[4 + 4 + 34];
    if (!ReadAt(AFd, head, sizeof head, 0) || std::memcmp(head, "fLaC", 4) != 0 || (head[4] & 0x7F) != 0)
        return false;
    const unsigned char *s = head + 8;
    // The fields are packed by bits: 20 for the rate, 3 for channels less one, 5 for bits less
    // one, 36 for samples. With s[10] to s[13] as 0A C4 42 F0 the rate is 0xAC44 = 44,100, the
    // channels are 1 + 1 = 2 and the bits 15 + 1 = 16.
    AInfo.SampleRate = int((std::uint32_t(s[10]) << 12) | (std::uint32_t(s[11]) << 4) | (s[12] >> 4));
    AInfo.Channels = ((s[12] >> 1) & 0x7) + 1;
    AInfo.Bits = (((s[12] & 1) << 4) | (s[13] >> 4)) + 1;
    AInfo.Samples = (std::uint64_t(s[13] & 0xF) << 32) | (std::uint64_t(s[14]) << 24) |
                    (std::uint64_t(s[15]) << 16) | (std::uint64_t(s[16]) << 8) | s[17];
    AInfo.Md5 = QByteArray(reinterpret_cast<const char *>(s + 18), 16);
    return true;
}

// The mask a player would use: the tag's value if there is one, else the default for the channel
// count. The stream closes its descriptor, so it gets a duplicate and AFd stays open for the
// caller.
std::uint32_t FlacChannelMask(int AFd, int AChannels)
{
    TagLib::FileStream stream(::dup(AFd), true);
    TagLib::FLAC::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    if (file.isValid() && file.xiphComment()) {
        const TagLib::StringList values = file.xiphComment()->properties()[s_MaskKey.constData()];
        // Base 0 lets the prefix decide, so "0x3F" is read as hexadecimal. Text that is no number
        // gives 0, which cannot equal the non-zero mask Run compares it with.
        if (!values.isEmpty())
            return std::uint32_t(QString::fromStdString(values.front().to8Bit()).toUInt(nullptr, 0));
    }
    return FlacDefaultMask(AChannels);
}

// ---- folders ------------------------------------------------------------------

// The folder ARelative beneath the open folder ARoot, made where missing,
// never through a link.
int MakeFoldersBeneath(int ARoot, const QString &ARelative, int &AErrno)
{
    // Works on a duplicate, so ARoot stays open and an empty ARelative simply returns a second
    // descriptor of the root. The caller owns what is returned.
    int at = ::dup(ARoot);
    for (const QString &part : ARelative.split(u'/', Qt::SkipEmptyParts)) {
        const QByteArray name = QFile::encodeName(part);
        // "." and ".." are refused, since ".." would climb out of the root. A target outside the
        // output folder therefore ends here with EXDEV.
        if (name == "." || name == "..") {
            ::close(at);
            AErrno = EXDEV;
            return -1;
        }
        // An existing name is fine at this point; whether it really is a folder is settled by the
        // openat that follows.
        if (::mkdirat(at, name.constData(), 0777) != 0 && errno != EEXIST) {
            AErrno = errno;
            ::close(at);
            return -1;
        }
        // Each level is opened relative to the one before, and O_NOFOLLOW with O_DIRECTORY refuses
        // a link or a plain file of that name. Going on from the descriptor keeps the walk in
        // place even if a folder is renamed meanwhile.
        const int next = ::openat(at, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Saved before close, which may change errno.
        AErrno = errno;
        ::close(at);
        if (next < 0)
            return -1;
        at = next;
    }
    return at;
}

int OpenFolder(const QString &APath)
{
    return ::open(QFile::encodeName(APath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Compares device and inode after following links, so two spellings of a path, a symbolic link and
// a hard link all count as the same file. False if either cannot be examined, as with a target
// that does not exist yet.
bool SameFile(const QString &A, const QString &B)
{
    struct stat a {
    }, b{};
    return ::stat(QFile::encodeName(A).constData(), &a) == 0 &&
           ::stat(QFile::encodeName(B).constData(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The short form of a path for messages, such as "Live 1/01.flac" in place of the full path.
QString RelativeToOutput(const QString &ATarget, const TConvertOptions &AOptions)
{
    return QDir(AOptions.OutputDir).relativeFilePath(ATarget);
}

} // namespace

// ---- WAVE -------------------------------------------------------------------------

bool ReadWaveLayout(int AFd, TWaveLayout &ALayout, QString &AError)
{
    // Walks the chunks of a WAVE file and fills ALayout with the sample format and the place of
    // the samples. A true result promises integer PCM, 1 to 8 channels, whole-byte containers and
    // a BlockAlign above 0; AudioMd5 and Run divide by these without further checks.
    struct stat info {};
    if (::fstat(AFd, &info) != 0) {
        AError = Reason(errno);
        return false;
    }
    const std::int64_t size = info.st_size;
    unsigned char riff[12];
    if (!ReadAt(AFd, riff, 12, 0) || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0) {
        AError = QStringLiteral("not a RIFF WAVE file");
        return false;
    }
    ALayout = {};
    bool haveFmt = false;
    std::int64_t at = 12;
    while (at + 8 <= size) {
        unsigned char head[8];
        if (!ReadAt(AFd, head, 8, at))
            break;
        const std::int64_t chunkSize = Le32(head + 4);
        if (std::memcmp(head, "fmt ", 4) == 0 && chunkSize >= 16) {
            unsigned char fmt[40] = {};
            // Reads at most the 40 bytes that are used, from a chunk that may be longer. The
            // buffer starts as zeros, so fields a 16-byte chunk lacks read as 0.
            if (!ReadAt(AFd, fmt, size_t(std::min<std::int64_t>(chunkSize, 40)), at + 8))
                break;
            ALayout.FormatTag = Le16(fmt);
            ALayout.Channels = Le16(fmt + 2);
            ALayout.SampleRate = int(Le32(fmt + 4));
            ALayout.BlockAlign = Le16(fmt + 12);
            ALayout.BitsPerSample = Le16(fmt + 14);
            ALayout.ValidBits = ALayout.BitsPerSample;
            if (ALayout.FormatTag == 0xFFFE && chunkSize >= 40) {
                // Samples may fill only part of their container, such as 20 valid bits in 24. A
                // value of 0 is taken as a full container.
                ALayout.ValidBits = Le16(fmt + 18) ? Le16(fmt + 18) : ALayout.BitsPerSample;
                ALayout.ChannelMask = Le32(fmt + 20);
                // The first two bytes of the sub-format GUID are the real format tag, and 1 is
                // PCM. Floating-point samples in an extensible header are turned away here; in a
                // plain header the FormatTag check after the loop does it.
                if (Le16(fmt + 24) != 1) {
                    AError = QStringLiteral("samples are not integer PCM");
                    return false;
                }
            }
            haveFmt = true;
        } else if (std::memcmp(head, "data", 4) == 0) {
            // The samples cannot be understood without a format, so a data chunk ahead of the fmt
            // chunk ends the walk and is reported as no audio data.
            if (!haveFmt)
                break;
            ALayout.DataOffset = at + 8;
            std::int64_t dataSize = chunkSize;
            // Streamed headers give no size or the largest one; the file tells
            // the rest. Any other size the file does not hold is a cut file.
            if (dataSize == 0xFFFFFFFF || dataSize == 0) {
                dataSize = size - ALayout.DataOffset;
            } else if (ALayout.DataOffset + dataSize > size) {
                // Run recognises a cut file by the closing words "are missing"; change them in
                // both places together.
                AError = QStringLiteral("%1 bytes of audio data are missing")
                             .arg(ALayout.DataOffset + dataSize - size);
                return false;
            }
            // Drops an incomplete last frame: 1,003 bytes with a BlockAlign of 4 become 1,000.
            if (ALayout.BlockAlign > 0)
                dataSize -= dataSize % ALayout.BlockAlign;
            ALayout.DataSize = dataSize;
            break;
        }
        // Chunks start at even offsets, and the pad byte is not part of the size. A chunk of 25
        // bytes at offset 36 puts the next one at 36 + 8 + 25 + 1 = 70.
        at += 8 + chunkSize + (chunkSize & 1);
    }
    if (!haveFmt || ALayout.DataOffset == 0) {
        AError = QStringLiteral("the WAVE file has no audio data");
        return false;
    }
    if (ALayout.FormatTag != 1 && ALayout.FormatTag != 0xFFFE) {
        AError = QStringLiteral("samples are not integer PCM");
        return false;
    }
    // BlockAlign must agree with the other fields, such as 2 channels * 24 bits / 8 = 6, because
    // it is used to count frames and to cut blocks. A sample rate too large for an int has turned
    // negative and fails here too.
    if (ALayout.Channels < 1 || ALayout.Channels > 8 || ALayout.BitsPerSample < 8 ||
        ALayout.BitsPerSample > 32 || ALayout.BitsPerSample % 8 != 0 ||
        ALayout.BlockAlign != ALayout.Channels * ALayout.BitsPerSample / 8 || ALayout.ValidBits < 4 ||
        ALayout.ValidBits > ALayout.BitsPerSample || ALayout.SampleRate <= 0) {
        AError = QStringLiteral("%1 channels of %2 bits").arg(ALayout.Channels).arg(ALayout.BitsPerSample);
        return false;
    }
    return true;
}

QByteArray AudioMd5(int AFd, const TWaveLayout &ALayout, const std::atomic<bool> *ACancel)
{
    // Gives the MD5 as FLAC defines it for STREAMINFO: signed little-endian samples, each in the
    // fewest whole bytes that hold its valid bits. That makes it comparable with the fingerprint
    // flac stores. The result is empty after a cancel or a failed read, so callers must look at
    // ACancel to tell the two apart.
    QCryptographicHash md5(QCryptographicHash::Md5);
    const int width = ALayout.BitsPerSample / 8;
    const int shift = ALayout.BitsPerSample - ALayout.ValidBits;
    const int outWidth = (ALayout.ValidBits + 7) / 8;
    constexpr std::int64_t c_Block = 1 << 20;
    // Blocks hold whole frames, so no sample is split between two reads. With a BlockAlign of 6,
    // 1,048,576 is cut to 1,048,572.
    const std::int64_t blockBytes = c_Block - c_Block % ALayout.BlockAlign;
    std::vector<unsigned char> buffer(static_cast<size_t>(blockBytes));
    std::vector<unsigned char> packed;
    std::int64_t left = ALayout.DataSize;
    std::int64_t at = ALayout.DataOffset;
    while (left > 0) {
        if (ACancel && ACancel->load())
            return {};
        const std::int64_t n = std::min(left, blockBytes);
        if (!ReadAt(AFd, buffer.data(), size_t(n), at))
            return {};
        // WAVE keeps 8-bit samples unsigned around 0x80, FLAC signed around 0. Flipping the top
        // bit converts them: silence 0x80 becomes 0x00.
        if (width == 1) {
            for (std::int64_t i = 0; i < n; ++i)
                buffer[size_t(i)] ^= 0x80;
            md5.addData(QByteArrayView(reinterpret_cast<const char *>(buffer.data()), n));
        } else if (shift == 0) {
            md5.addData(QByteArrayView(reinterpret_cast<const char *>(buffer.data()), n));
        } else {
            packed.resize(size_t(n / width * outWidth));
            size_t out = 0;
            for (std::int64_t i = 0; i < n; i += width) {
                std::uint32_t raw = 0;
                for (int b = 0; b < width; ++b)
                    raw |= std::uint32_t(buffer[size_t(i + b)]) << (8 * b);
                // The sample sits in the upper bits of its container. The shift left brings its
                // sign to bit 31, the arithmetic shift right brings it down with the padding
                // removed. For 20 valid bits in 24, raw 0x123450 becomes 0x12345000 and then
                // 0x12345, stored as 45 23 01.
                const std::int32_t value = std::int32_t(raw << (32 - 8 * width)) >> (32 - 8 * width + shift);
                for (int b = 0; b < outWidth; ++b)
                    packed[out++] = static_cast<unsigned char>((std::uint32_t(value) >> (8 * b)) & 0xFF);
            }
            md5.addData(QByteArrayView(reinterpret_cast<const char *>(packed.data()), qsizetype(out)));
        }
        left -= n;
        at += n;
    }
    return md5.result();
}

// ---- planning -------------------------------------------------------------------

QString ConvertSourceRoot(const QStringList &ASources)
{
    // Finds the deepest folder shared by all sources. Comparing whole path parts and not
    // characters keeps "/m/Live 1" and "/m/Live 10" apart: their common root is "/m".
    QStringList common;
    bool first = true;
    for (const QString &source : ASources) {
        const QStringList parts = QFileInfo(source).absolutePath().split(u'/');
        if (first) {
            common = parts;
            first = false;
            continue;
        }
        qsizetype same = 0;
        while (same < common.size() && same < parts.size() && common[same] == parts[same])
            ++same;
        common = common.mid(0, same);
    }
    const QString root = common.join(u'/');
    // An absolute path splits into an empty first part, so sources that share only the root join
    // to an empty string. An empty list ends here as well.
    return root.isEmpty() ? QStringLiteral("/") : root;
}

QString ConvertTargetPath(const QString &ASource, const TConvertOptions &AOptions)
{
    // Rebuilds the source's folder structure under the output folder: with the root "/m" and the
    // output folder "/out", "/m/Live 1/01.shn" goes to "/out/Live 1/01.flac". It only works on
    // names and does not look at the target.
    const QFileInfo source(ASource);
    QString folder = QDir(AOptions.SourceRoot.isEmpty() ? source.absolutePath() : AOptions.SourceRoot)
                         .relativeFilePath(source.absolutePath());
    // A source in the root itself, or one outside it, goes directly into the output folder; a
    // leading ".." would otherwise lead out of it.
    if (folder == u"." || folder.startsWith(QStringLiteral("..")))
        folder.clear();
    // Only the last extension is dropped, so "01.take.shn" keeps "01.take". A name such as ".shn"
    // has no base and is used whole.
    const QString name = source.completeBaseName().isEmpty() ? source.fileName() : source.completeBaseName();
    const QString ext =
        AOptions.Target == TConvertTarget::Flac ? QStringLiteral(".flac") : QStringLiteral(".wav");
    return QDir::cleanPath(AOptions.OutputDir + u'/' + folder + u'/' + name + ext);
}

void PlanConversion(const QStringList &ASources, TConvertOptions &AOptions)
{
    // Must run over the full list before files are prepared, since both the target paths and the
    // clash check depend on what it sets. The root has to come first because ConvertTargetPath
    // uses it.
    AOptions.SourceRoot = ConvertSourceRoot(ASources);
    AOptions.TargetOwners.clear();
    for (const QString &source : ASources) {
        const QString target = ConvertTargetPath(source, AOptions);
        // The first source in the list owns a target. With "01.ape" and "01.shn" in one folder
        // both lead to "01.flac"; the second is later refused by PrepareConvertAudioFile.
        if (!AOptions.TargetOwners.contains(target))
            AOptions.TargetOwners.insert(target, source);
    }
}

// ---- the step ---------------------------------------------------------------------

std::unique_ptr<TThreadConvertAudioFile>
PrepareConvertAudioFile(QObject *AWndHandle, const std::atomic<bool> *ACancel, const QString &APathFileName,
                        const TConvertOptions &AOptions, TToolStatus &AStatus)
{
    // Does the checks that need no decoding and returns a runner ready for Execute, or null with
    // the reason in AStatus. On success AStatus is cleared, so only a null result makes it a
    // verdict.
    bool wavPackPreV4 = false;
    const TErrorFileCheck check = CheckFileType(APathFileName, AWndHandle, wavPackPreV4);
    if (check != efcSuccess) {
        AStatus = {arrs_ErrMsgFileCheck[check], GetStatusColor(AWndHandle, check, true)};
        return nullptr;
    }
    const QString ext = u'.' + QFileInfo(APathFileName).suffix().toLower();
    if (ext == u".mkw") {
        AStatus = {s_StatusUnsupported.arg(s_StatusNoDecoder), CL_ErrorRed};
        return nullptr;
    }
    const QString target = ConvertTargetPath(APathFileName, AOptions);
    const QString shown = RelativeToOutput(target, AOptions);
    // With no owner recorded the clash check does not apply, so a single file can be converted
    // without PlanConversion.
    if (const auto owner = AOptions.TargetOwners.constFind(target);
        owner != AOptions.TargetOwners.cend() && *owner != APathFileName) {
        AStatus = {s_StatusOtherSource.arg(shown), CL_ErrorRed};
        return nullptr;
    }
    // Checked ahead of the Overwrite option, which must not allow a file to be replaced by its own
    // conversion.
    if (SameFile(APathFileName, target)) {
        AStatus = {s_StatusReplacesSource, CL_ErrorRed};
        return nullptr;
    }
    // Spares the decoding when the result could not be stored anyway. Run asks again, because the
    // target may appear in the meantime.
    if (!AOptions.Overwrite && EntryExists(target)) {
        AStatus = {s_StatusTargetExists.arg(shown), CL_Skipped};
        return nullptr;
    }
    AStatus = {};
    return std::make_unique<TThreadConvertAudioFile>(AWndHandle, ACancel, APathFileName, target, AOptions,
                                                     wavPackPreV4);
}

TToolStatus ConvertAudioFile(QObject *AWndHandle, const std::atomic<bool> *ACancel,
                             const QString &APathFileName, const TConvertOptions &AOptions)
{
    // Prepares and runs one file in the calling code's own flow; a refusal from the preparation is
    // returned as the verdict.
    TToolStatus status;
    std::unique_ptr<TThreadConvertAudioFile> runner =
        PrepareConvertAudioFile(AWndHandle, ACancel, APathFileName, AOptions, status);
    if (!runner)
        return status;
    runner->Execute();
    return runner->Verdict();
}

// The base class is built before the members, so ToolFolder is read from AOptions before AOptions
// is moved into FOptions.
TThreadConvertAudioFile::TThreadConvertAudioFile(QObject *AWndHandle, const std::atomic<bool> *ACancel,
                                                 QString ASourcePathFileName, QString ATargetPathFileName,
                                                 TConvertOptions AOptions, bool AWavPackPreV4)
    : TConsoleTaskWorker({AWndHandle, ACancel, std::move(ASourcePathFileName), WM_CONVERTAUDIOFILEDONE, 0,
                          CL_ErrorRed, AOptions.ToolFolder}),
      FTargetPathFileName(std::move(ATargetPathFileName)), FOptions(std::move(AOptions)),
      FWavPackPreV4(AWavPackPreV4)
{
}

namespace {

// One run of a tool whose verdict is its exit code; the last line it wrote
// on its error stream goes into AError.
std::optional<TToolStatus> RunCoder(const QString &AToolFolder, const QString &ATool,
                                    const QStringList &AArgs, const std::atomic<bool> *ACancel,
                                    QObject *AOwner, QString &AError)
{
    // There are three outcomes: nullopt for success, a status with text for a cancel, a crash or a
    // run that failed as such, and a status without text for a bad exit code. In the last case
    // AError holds the reason and the caller builds its own message around it.
    TToolRunOptions options;
    options.Mode = tcmTwoPipes;
    options.Argv = QStringList{AToolFolder + ATool} + AArgs;
    options.ToolFolder = AToolFolder;
    // Keeps the tools' messages in plain untranslated English, whatever the user's locale.
    options.Environment = {QStringLiteral("LC_ALL=C")};
    options.Cancel = ACancel;
    options.Owner = AOwner;
    TToolRunner runner(std::move(options));
    const TToolRunResult result = runner.Run();
    // Asked first, so a tool that was stopped on request is reported as cancelled and not as
    // crashed or failed.
    if (result.Cancelled)
        return TToolStatus{s_StatusCancelled, CL_Cancelled};
    if (result.Crashed)
        return TToolStatus{s_StatusCrashed, CL_ErrorRed};
    if (!result.Status.isEmpty())
        return TToolStatus{result.Status, CL_ErrorRed};
    if (result.Exited && result.ExitCode == 0)
        return std::nullopt;
    const QStringList lines = TrimmedOutputLines(result.ErrText + u'\n' + result.Text);
    AError = lines.isEmpty() ? QStringLiteral("exit code %1").arg(result.ExitCode) : lines.last().trimmed();
    return TToolStatus{};
}

} // namespace

TToolStatus TThreadConvertAudioFile::Run()
{
    // Converts one file and returns its verdict. The layout and MD5 taken from the decoded audio
    // before encoding are the reference for every later check. Descriptors and both atomic files
    // are locals, so an early return lets go of them.
    const QFileInfo source(FPathFileName);
    const QString ext = u'.' + source.suffix().toLower();
    const QString shown = RelativeToOutput(FTargetPathFileName, FOptions);
    const bool toFlac = FOptions.Target == TConvertTarget::Flac;

    TUniqueFd sourceDir(OpenFolder(source.absolutePath()));
    int err = 0;
    TUniqueFd sourceFd(
        sourceDir.Valid() ? OpenBeneath(sourceDir.Get(), QFile::encodeName(source.fileName()), err) : -1);
    if (!sourceFd.Valid())
        return {s_StatusReadFailed.arg(Reason(sourceDir.Valid() ? err : errno)), CL_ErrorRed};

    // The output folder itself must exist already; only the folders beneath it are created. All
    // later access to the output goes through outputDir, so it stays tied to this folder.
    TUniqueFd outputRoot(OpenFolder(FOptions.OutputDir));
    const QString folder =
        QDir(FOptions.OutputDir).relativeFilePath(QFileInfo(FTargetPathFileName).absolutePath());
    TUniqueFd outputDir(outputRoot.Valid()
                            ? MakeFoldersBeneath(outputRoot.Get(), folder == u"." ? QString() : folder, err)
                            : -1);
    if (!outputDir.Valid())
        return {s_StatusWriteFailed.arg(shown, Reason(outputRoot.Valid() ? err : errno)), CL_ErrorRed};
    const QString outputPath = QFileInfo(FTargetPathFileName).absolutePath() + u'/';
    const QByteArray targetName = QFile::encodeName(QFileInfo(FTargetPathFileName).fileName());

    // The audio as a WAVE file: the source itself, or the decoder's output.
    TAtomicFile decoded;
    TUniqueFd audioFd;
    if (ext == u".wav") {
        audioFd.Reset(::dup(sourceFd.Get()));
    } else {
        // The decoder needs a name to write to, so it gets the hidden one. This file is never
        // committed; it only lives until the audio has been read.
        if (!decoded.OpenAt(outputDir.Get(), targetName + ".decoding.wav") || decoded.HandOver().isEmpty())
            return {s_StatusWriteFailed.arg(shown, decoded.errorString()), CL_ErrorRed};
        const QString work = outputPath + QFile::decodeName(decoded.HandOver());
        QString tool;
        QStringList args;
        if (ext == u".flac") {
            // The -f here and the -y for wvunpack let the tool write over a file already present
            // at the work path, where it would otherwise refuse or ask.
            tool = s_ToolFlac;
            args = {
                QStringLiteral("-d"), QStringLiteral("-s"), QStringLiteral("-f"), QStringLiteral("-o"), work,
                QStringLiteral("--"), FPathFileName};
        } else if (ext == u".wv") {
            tool = FWavPackPreV4 ? s_ToolWvunpack480 : s_ToolWvunpack;
            args = {QStringLiteral("-q"), QStringLiteral("-y"), FPathFileName, QStringLiteral("-o"), work};
        } else if (ext == u".ape") {
            tool = s_ToolMac;
            args = {FPathFileName, work, QStringLiteral("-d")};
        } else if (ext == u".shn") {
            tool = s_ToolShorten;
            args = {QStringLiteral("-x"), FPathFileName, work};
        } else {
            return {s_StatusUnsupported.arg(s_StatusNoDecoder), CL_ErrorRed};
        }
        LogStatus(s_StatusDecoding, CL_Queued);
        QString error;
        if (std::optional<TToolStatus> failure =
                RunCoder(FDirThirdPartyStuff, tool, args, FSetup.Cancel, FSetup.Window, error)) {
            // A status with text is complete as it stands, such as cancelled. One without text
            // means the tool gave a bad exit code, and its last message is put into the decode
            // error.
            if (!failure->Text.isEmpty())
                return *failure;
            return {s_StatusDecodeFailed.arg(error.isEmpty() ? QString() : QStringLiteral(": ") + error),
                    CL_ErrorRed};
        }
        // Opened by name only after the tool has ended, so it is the file the tool left there,
        // even if it made a new one. O_NOFOLLOW refuses a link in its place.
        audioFd.Reset(
            ::openat(outputDir.Get(), decoded.HandOver().constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!audioFd.Valid())
            return {s_StatusDecodeFailed.arg(QString()), CL_ErrorRed};
    }

    TWaveLayout layout;
    QString layoutError;
    if (!ReadWaveLayout(audioFd.Get(), layout, layoutError)) {
        // These closing words come from ReadWaveLayout. Any other layout error means an
        // unsupported format if the user's own file is the WAVE, but a failed decoding if a tool
        // wrote it.
        if (layoutError.endsWith(QStringLiteral("are missing")))
            return {QStringLiteral("file is truncated and/or corrupt (%1)").arg(layoutError), CL_ErrorRed};
        return {ext == u".wav" ? s_StatusUnsupported.arg(layoutError)
                               : s_StatusDecodeFailed.arg(QStringLiteral(": ") + layoutError),
                CL_ErrorRed};
    }
    // A WAVE file without samples would pass every later comparison, so it is refused here.
    if (layout.DataSize == 0)
        return {s_StatusDecodeFailed.arg(QStringLiteral(": no samples")), CL_ErrorRed};
    const QByteArray sourceMd5 = AudioMd5(audioFd.Get(), layout, FSetup.Cancel);
    // AudioMd5 returns an empty result for a cancel and for a read error alike; asking for the
    // cancel first keeps the message right.
    if (FSetup.Cancel && FSetup.Cancel->load())
        return {s_StatusCancelled, CL_Cancelled};
    if (sourceMd5.isEmpty())
        return {s_StatusDecodeFailed.arg(QString()), CL_ErrorRed};

    // Tags come from the source file and not from the decoded WAVE. The duplicate is closed by
    // ReadTags, so sourceFd stays open.
    const TTags tags = ReadTags(::dup(sourceFd.Get()), ext);

    TAtomicFile output;
    if (!output.OpenAt(outputDir.Get(), targetName,
                       FOptions.Overwrite ? TAtomicTarget::Replace : TAtomicTarget::Keep)) {
        if (EntryExistsAt(outputDir.Get(), targetName) && !FOptions.Overwrite)
            return {s_StatusTargetExists.arg(shown), CL_Skipped};
        return {s_StatusWriteFailed.arg(shown, output.errorString()), CL_ErrorRed};
    }
    if (toFlac) {
        const QByteArray hidden = output.HandOver();
        if (hidden.isEmpty())
            return {s_StatusWriteFailed.arg(shown, output.errorString()), CL_ErrorRed};
        LogStatus(s_StatusEncoding, CL_Queued);
        // A WAVE source is encoded from its own path; every other format is encoded from the
        // decoder's work file, which must therefore still exist at this point.
        const QString input =
            ext == u".wav" ? FPathFileName : outputPath + QFile::decodeName(decoded.HandOver());
        QString error;
        if (std::optional<TToolStatus> failure = RunCoder(
                FDirThirdPartyStuff, s_ToolFlac,
                {QStringLiteral("-%1").arg(std::clamp(FOptions.Level, 0, 8)), QStringLiteral("--verify"),
                 QStringLiteral("-s"), QStringLiteral("-f"), QStringLiteral("-o"),
                 outputPath + QFile::decodeName(hidden), QStringLiteral("--"), input},
                FSetup.Cancel, FSetup.Window, error)) {
            if (!failure->Text.isEmpty())
                return *failure;
            return {s_StatusEncodeFailed.arg(error), CL_ErrorRed};
        }
    } else {
        // Copies the samples unchanged under a new header, so chunks of the source other than
        // format and samples are not carried over by this copy.
        output.write(WaveHeader(layout, layout.DataSize));
        constexpr std::int64_t c_Block = 1 << 20;
        QByteArray buffer(qsizetype(c_Block), Qt::Uninitialized);
        for (std::int64_t done = 0; done < layout.DataSize;) {
            if (FSetup.Cancel && FSetup.Cancel->load())
                return {s_StatusCancelled, CL_Cancelled};
            const std::int64_t n = std::min(c_Block, layout.DataSize - done);
            if (!ReadAt(audioFd.Get(), buffer.data(), size_t(n), layout.DataOffset + done))
                return {s_StatusDecodeFailed.arg(QString()), CL_ErrorRed};
            output.write(buffer.constData(), qint64(n));
            done += n;
        }
        // The pad byte that WaveHeader has already counted in the RIFF size.
        if (layout.DataSize & 1)
            output.write("\0", 1);
        if (output.HandOver().isEmpty())
            return {s_StatusWriteFailed.arg(shown, output.errorString()), CL_ErrorRed};
    }
    // Both outputs are finished with the decoded audio by now. From here on only layout and
    // sourceMd5 stand for the source.
    decoded.Cancel();

    LogStatus(s_StatusVerifying, CL_Queued);
    const QByteArray hidden = output.HandOver();
    // Tagging rewrites parts of the file, so it comes before the checks: they then see the file as
    // the user will get it. Without tags this step is skipped and the file is left as it was
    // written.
    if (!tags.Empty()) {
        const int tagFd = ::openat(outputDir.Get(), hidden.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (tagFd < 0 || !(toFlac ? WriteFlacTags(tagFd, tags) : WriteWaveTags(tagFd, tags)))
            return {s_StatusTagsFailed.arg(shown), CL_ErrorRed};
    }
    TUniqueFd written(::openat(outputDir.Get(), hidden.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!written.Valid())
        return {s_StatusWriteFailed.arg(shown, Reason(errno)), CL_ErrorRed};
    // Frames, that is samples per channel, which is how STREAMINFO counts: 10,584,000 bytes / 4 =
    // 2,646,000, one minute at 44,100.
    const std::int64_t samples = layout.DataSize / layout.BlockAlign;
    if (toFlac) {
        TStreamInfo info;
        if (!ReadStreamInfo(written.Get(), info))
            return {s_StatusMismatch, CL_ErrorRed};
        if (info.SampleRate != layout.SampleRate)
            return {s_StatusLayoutChanged.arg(QStringLiteral("sample rate")), CL_ErrorRed};
        if (info.Channels != layout.Channels)
            return {s_StatusLayoutChanged.arg(QStringLiteral("channel count")), CL_ErrorRed};
        // FLAC stores the valid bits and not the container size, so 20 bits in a 24-bit container
        // must come out as 20.
        if (info.Bits != layout.ValidBits)
            return {s_StatusLayoutChanged.arg(QStringLiteral("bit depth")), CL_ErrorRed};
        // Only an extensible header with a non-zero mask states a layout to keep. Otherwise the
        // FLAC file's default has nothing to be compared with.
        if (layout.FormatTag == 0xFFFE && layout.ChannelMask != 0 &&
            FlacChannelMask(written.Get(), layout.Channels) != layout.ChannelMask)
            return {s_StatusLayoutChanged.arg(QStringLiteral("channel layout")), CL_ErrorRed};
        // The layout was compared first so that a change there gets its own message. This last
        // test covers the audio itself, by its length and its fingerprint.
        if (info.Samples != std::uint64_t(samples) || info.Md5 != sourceMd5)
            return {s_StatusMismatch, CL_ErrorRed};
    } else {
        TWaveLayout out;
        QString outError;
        if (!ReadWaveLayout(written.Get(), out, outError))
            return {s_StatusMismatch, CL_ErrorRed};
        if (out.SampleRate != layout.SampleRate || out.Channels != layout.Channels ||
            out.ValidBits != layout.ValidBits || out.ChannelMask != layout.ChannelMask)
            return {s_StatusLayoutChanged.arg(QStringLiteral("format")), CL_ErrorRed};
        // The WAVE output holds no fingerprint, so its samples are read back and hashed in the
        // same way as the source's. A cancel gives an empty hash that also differs, hence the
        // question before a mismatch is reported.
        if (out.DataSize != layout.DataSize || AudioMd5(written.Get(), out, FSetup.Cancel) != sourceMd5) {
            if (FSetup.Cancel && FSetup.Cancel->load())
                return {s_StatusCancelled, CL_Cancelled};
            return {s_StatusMismatch, CL_ErrorRed};
        }
    }
    // The last point at which a cancel leaves no output behind; after Commit the file has its own
    // name.
    if (FSetup.Cancel && FSetup.Cancel->load())
        return {s_StatusCancelled, CL_Cancelled};
    if (!output.Commit()) {
        // The target may have been created by someone else during the conversion. In Keep mode
        // that file stays, and the result is a skip and not an error.
        if (!FOptions.Overwrite && EntryExistsAt(outputDir.Get(), targetName))
            return {s_StatusTargetExists.arg(shown), CL_Skipped};
        return {s_StatusWriteFailed.arg(shown, output.errorString()), CL_ErrorRed};
    }
    return {s_StatusConverted.arg(shown), CL_Done};
}

// ---- after the run ------------------------------------------------------------------

bool IsOtherFileToCopy(const QString &AName)
{
    // Decides by the extension alone, in any letter case; a name without one is not copied.
    // Checksum files stay behind because they list the source files, and FinishConversion can
    // write new ones for the output.
    static const QSet<QString> extensions{u"txt"_s, u"nfo"_s, u"log"_s,  u"cue"_s, u"rtf"_s,
                                          u"pdf"_s, u"jpg"_s, u"jpeg"_s, u"png"_s, u"gif"_s,
                                          u"bmp"_s, u"tif"_s, u"tiff"_s, u"webp"_s};
    return !IsChecksumFile(AName) && extensions.contains(QFileInfo(AName).suffix().toLower());
}

namespace {

bool CopyFileBeneath(int ASourceDir, const QByteArray &AName, int ATargetDir, bool AOverwrite,
                     QString &AError)
{
    // Copies one file by its name between two open folders. The target name appears only with
    // Commit, so a failed read or write leaves no partial copy under it. AError is set whenever
    // the result is false.
    int err = 0;
    TUniqueFd in(OpenBeneath(ASourceDir, AName, err));
    if (!in.Valid()) {
        AError = Reason(err);
        return false;
    }
    TAtomicFile out;
    if (!out.OpenAt(ATargetDir, AName, AOverwrite ? TAtomicTarget::Replace : TAtomicTarget::Keep)) {
        AError = out.errorString();
        return false;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            AError = Reason(errno);
            return false;
        }
        if (n == 0)
            break;
        // A short write counts as a failure; the rest of the block is not tried again.
        if (out.write(buffer, n) != n) {
            AError = out.errorString();
            return false;
        }
    }
    if (!out.Commit()) {
        AError = out.errorString();
        return false;
    }
    return true;
}

} // namespace

QList<TToolStatus> FinishConversion(const QStringList &ASources, const QStringList &ATargets,
                                    const TConvertOptions &AOptions, const std::atomic<bool> *ACancel,
                                    const QStringList &AKept)
{
    // Runs once after all files are converted. ASources and ATargets belong together by index;
    // AKept lists outputs that were already there. The result is one status line per file copied,
    // kept or written and per failure, and it is empty if the run was cancelled before.
    QList<TToolStatus> lines;
    if (ACancel && ACancel->load())
        return lines;
    if (AOptions.CopyOther) {
        // Keyed by the source folder, so a folder with twenty tracks has its other files copied
        // once. The map is sorted, which also fixes the order of the lines.
        QMap<QString, QString> folders; // source folder -> output folder
        for (qsizetype i = 0; i < ASources.size() && i < ATargets.size(); ++i)
            folders.insert(QFileInfo(ASources[i]).absolutePath(), QFileInfo(ATargets[i]).absolutePath());
        for (auto folder = folders.cbegin(); folder != folders.cend(); ++folder) {
            TUniqueFd from(OpenFolder(folder.key()));
            TUniqueFd to(OpenFolder(folder.value()));
            struct stat fromInfo {
            }, toInfo{};
            // Written beside the sources, the other files are there already.
            if (!from.Valid() || !to.Valid() || ::fstat(from.Get(), &fromInfo) != 0 ||
                ::fstat(to.Get(), &toInfo) != 0 ||
                (fromInfo.st_dev == toInfo.st_dev && fromInfo.st_ino == toInfo.st_ino))
                continue;
            QList<QByteArray> names;
            ListBeneath(from.Get(), QByteArray(), false, [&names](const TBeneathEntry &AEntry) {
                if (AEntry.Kind == bkFile && IsOtherFileToCopy(QFile::decodeName(AEntry.Relative)))
                    names << AEntry.Relative;
            });
            // Folder listings come in no fixed order; sorting gives the same lines on every run.
            std::sort(names.begin(), names.end());
            for (const QByteArray &name : names) {
                const QString shown =
                    RelativeToOutput(folder.value() + u'/' + QFile::decodeName(name), AOptions);
                QString error;
                if (!AOptions.Overwrite && EntryExistsAt(to.Get(), name))
                    lines << TToolStatus{QStringLiteral("kept the existing '%1'").arg(shown), CL_Skipped};
                else if (CopyFileBeneath(from.Get(), name, to.Get(), AOptions.Overwrite, error))
                    lines << TToolStatus{QStringLiteral("copied '%1'").arg(shown), CL_Done};
                else
                    lines << TToolStatus{QStringLiteral("failed to copy '%1' (%2)").arg(shown, error),
                                         CL_ErrorRed};
            }
        }
    }
    if (AOptions.WriteChecksums) {
        // Checksum files are made per output folder, so each folder can be passed on by itself
        // with a list that names only its own files.
        QMap<QString, QStringList> byFolder;
        for (const QString &target : ATargets)
            byFolder[QFileInfo(target).absolutePath()] << target;
        for (const QString &kept : AKept) {
            const auto folder = byFolder.find(QFileInfo(kept).absolutePath());
            // Kept files join the list of a folder that also got a converted file, so its checksum
            // file covers them too. A folder in which everything was kept gets no new list, and a
            // kept file that is gone by now is left out.
            if (folder != byFolder.end() && QFileInfo(kept).isFile())
                *folder << kept;
        }
        for (auto folder = byFolder.cbegin(); folder != byFolder.cend(); ++folder) {
            if (ACancel && ACancel->load())
                break;
            // All files of one group lie directly in the same folder, so the plan's common folder
            // is that folder and its checksum files are named after it.
            const TChecksumPlan plan = PlanChecksumFiles(folder.value());
            TCreateChecksumsOptions options;
            options.Md5 = true;
            // Fingerprints exist only in FLAC files, so WAVE output gets just the .md5.
            options.Ffp = AOptions.Target == TConvertTarget::Flac;
            options.Overwrite = AOptions.Overwrite;
            options.ToolFolder = AOptions.ToolFolder;
            const TCreateChecksumsSummary summary = CreateChecksumFiles(plan, options, ACancel, {});
            for (const QString &written : summary.Written)
                lines << TToolStatus{QStringLiteral("wrote '%1'").arg(RelativeToOutput(written, AOptions)),
                                     CL_Done};
            // Stands beside the lines above and does not replace them: one checksum file may be
            // written while another fails.
            if (!summary.WriteError.isEmpty())
                lines << TToolStatus{QStringLiteral("failed to write the checksum files of '%1' (%2)")
                                         .arg(RelativeToOutput(folder.key(), AOptions), summary.WriteError),
                                     CL_ErrorRed};
        }
    }
    return lines;
}
