// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "TestSupport.h"

#include "tools/uFileCheck.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cerrno>
#include <unistd.h>

using namespace Qt::StringLiterals;

// Checks how an audio file is recognised by its first bytes and how that verdict fits its
// extension. The helpers build small headers and containers; craftedFiles writes each to a fresh
// folder and runs it through GetTypeOfFile, which gives a numeric type or a negative error, and
// through CheckFileType, which turns that into a TErrorFileCheck. Further tests cover failures to
// find, open and read, positions past 4 GiB, and messages and colours. The rows of AddFileRows run
// real files through CheckRealFile. Declaring the enum as a metatype lets it be a test data
// column.
Q_DECLARE_METATYPE(TErrorFileCheck)

namespace {

// Indexed by the enum value, so the order must follow TErrorFileCheck and there must be an entry
// for each value below i_ErrorFileCheckCount, which is the limit Name checks.
const char *const s_EfcNames[] = {
    "efcBadType",
    "efcCannotBeOpened",
    "efcInvalidFileExt",
    "efcInvalidFileExtApe",
    "efcInvalidFileExtFlac",
    "efcInvalidFileExtMkw",
    "efcInvalidFileExtShn",
    "efcInvalidFileExtWav",
    "efcInvalidFileExtWv",
    "efcLossy",
    "efcNotFound",
    "efcReadingFailed",
    "efcSuccess",
    "efcTruncated",
    "efcDeprecatedWavPackVersion",
    "efcUnicode",
    "efcUnknown",
};

// Readable failures: compare names, not numbers.
QByteArray Name(TErrorFileCheck AValue)
{
    return AValue < i_ErrorFileCheckCount ? QByteArray(s_EfcNames[AValue]) : QByteArray::number(AValue);
}

QByteArray LE16(quint16 AValue)
{
    QByteArray bytes(2, '\0');
    qToLittleEndian(AValue, bytes.data());
    return bytes;
}

QByteArray LE32(quint32 AValue)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(AValue, bytes.data());
    return bytes;
}

// ASize is written as given and need not match what follows, which the rows with cut-short and
// zero-sized chunks use. AId needs at least four characters, as in "fmt " with its blank.
QByteArray ChunkHeader(const char *AId, quint32 ASize)
{
    return QByteArray(AId, 4) + LE32(ASize);
}

// A RIFF chunk with its padding byte after an odd-sized body.
QByteArray Chunk(const char *AId, const QByteArray &ABody)
{
    // The size field keeps the unpadded length: a body of 15 bytes is announced as 15 and takes
    // 16.
    return ChunkHeader(AId, quint32(ABody.size())) + ABody +
           (ABody.size() % 2 ? QByteArray(1, '\0') : QByteArray());
}

QByteArray Riff(const QByteArray &ABody, const char *AForm = "WAVE")
{
    // The RIFF size counts the four bytes of the form type as well: Fmt() and PcmData() take 24
    // bytes each, so the field holds 52 and the file has 60 bytes.
    return ChunkHeader("RIFF", quint32(4 + ABody.size())) + QByteArray(AForm, 4) + ABody;
}

// PCM 44.1 kHz, 16 bit, stereo, padded to ASize bytes (18 and 40 are the longer forms).
QByteArray Fmt(int ASize = 16, quint16 AFormatTag = 1)
{
    // The fields add up to 16 bytes; 176400 is 44100 frames of 4 bytes each. Fmt(15) drops the
    // last byte and Fmt(40) appends 24 zeros.
    QByteArray body = LE16(AFormatTag) + LE16(2) + LE32(44100) + LE32(176400) + LE16(4) + LE16(16);
    if (body.size() < ASize)
        body.append(ASize - body.size(), '\0');
    body.truncate(ASize);
    return Chunk("fmt ", body);
}

QByteArray PcmData()
{
    return Chunk("data", QByteArray(16, '\x11'));
}

// The 36-byte header of WavPack 3 and older, as it starts the "data" chunk.
QByteArray WavPackV3(qint16 ABits)
{
    // The size field counts from behind its own four bytes: 36 header bytes less 8 leave 28, plus
    // 64 of payload. ABits lands at offset 10 of the header, and a negative value goes in as two's
    // complement, so -1 becomes FF FF.
    return "wvpk"_ba + LE32(28 + 64) + LE16(3) + LE16(quint16(ABits)) + QByteArray(4, '\0') + LE32(88200) +
           QByteArray(8, '\0') + "wav\0"_ba + QByteArray(4, '\0') + QByteArray(64, '\x22');
}

QByteArray LegacyWavPack(qint16 ABits)
{
    return Riff(Fmt() + Chunk("data", WavPackV3(ABits)));
}

// A 32-byte WavPack 4 block header and some payload.
QByteArray WavPackV4(quint16 AVersion, quint32 AFlags)
{
    // Same rule for the size: 32 header bytes less 8 give 24. The flags lie at offset 24, and the
    // rows below vary their bit 3, which separates hybrid from lossless.
    return "wvpk"_ba + LE32(24 + 64) + LE16(AVersion) + "\0\0"_ba + LE32(88200) + LE32(0) + LE32(88200) +
           LE32(AFlags) + LE32(0x12345678) + QByteArray(64, '\x33');
}

// Comes to 10 bytes when ASizeBytes has four; that argument goes in unchecked, so rows can pass
// sizes that break the seven-bit rule or run past the end.
QByteArray Id3Header(const QByteArray &ASizeBytes, char AFlags = 0, char AVersion = 3)
{
    return "ID3"_ba + AVersion + '\0' + AFlags + ASizeBytes;
}

// An ID3v2 tag with a body of ASize bytes, its size written seven bits a byte.
QByteArray Id3(quint32 ASize, char AFlags = 0)
{
    QByteArray size;
    // Takes the highest group first: 200 is 1 * 128 + 72 and becomes 00 00 01 48.
    for (const int shift : {21, 14, 7, 0})
        size.append(char((ASize >> shift) & 0x7F));
    return Id3Header(size, AFlags) + QByteArray(qsizetype(ASize), 'T');
}

// 42 bytes: the magic, a block header announcing 34 (0x22) bytes, and those bytes as filler. The
// _ba suffix keeps the zero bytes inside the literal.
const QByteArray s_Flac = "fLaC\0\0\0\x22"_ba + QByteArray(34, '\x44');

} // namespace

class TestFileCheck : public QObject {
    Q_OBJECT

private:
    // Not slots, because Qt Test would run a private slot as a test of its own.
    void AddFileRows(bool AFromCorpus);
    void CheckRealFile(const QString &ARoot);

private Q_SLOTS:
    void craftedFiles_data();
    void craftedFiles();
    void missingPathsAreNotFound();
    void unopenableFileGivesSystemModalBox();
    void readErrorGivesBoxAndReadingFailed();
    void walkPastNearlyFourGigabyteChunk();
    void pathAboveLatin1IsCheckedNormally();
    void legacyFlagIsResetOnEntry();
    void impossibleTypeCodeIsInternalError();
    void errorForExtension_data();
    void errorForExtension();
    void messageTableFollowsValues();
    void statusColor();
    void statusColorLossyArtifactPage();
    void fixtureFiles_data();
    void fixtureFiles();
    void corpusFiles_data();
    void corpusFiles();
};

void TestFileCheck::craftedFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("withCorrectionFile");
    QTest::addColumn<int>("type");
    QTest::addColumn<TErrorFileCheck>("result");
    QTest::addColumn<bool>("legacy");

    // The columns are not in the order of the parameters: AWvc comes last here, where its default
    // spares most rows the argument, but goes in third. AType is what GetTypeOfFile returns,
    // AResult what CheckFileType makes of it.
    const auto row = [](const char *ATag, const char *AName, const QByteArray &ABytes, int AType,
                        TErrorFileCheck AResult, bool ALegacy = false, bool AWvc = false) {
        QTest::newRow(ATag) << QString::fromUtf8(AName) << ABytes << AWvc << AType << AResult << ALegacy;
    };

    // Too short to hold a header
    row("empty", "a.wav", QByteArray(), -3, efcTruncated);
    // Ten bytes are the least that is examined: nine are truncated even with a valid magic, ten
    // are enough.
    row("9 bytes of FLAC", "a.flac", s_Flac.left(9), -3, efcTruncated);
    row("10 bytes of FLAC", "a.flac", s_Flac.left(10), 2, efcSuccess);
    row("FLAC, bytes 5 and 6 zero", "a.flac", "fLaC\0\0\0\0\0\0"_ba, 2, efcSuccess);

    // Signatures against extensions
    row("FLAC as .wav", "a.wav", s_Flac, 2, efcInvalidFileExtWav);
    // With a wrong extension the result is named after the extension found, not the content; an
    // extension outside the known ones gives the general efcInvalidFileExt.
    row("FLAC as .txt", "a.txt", s_Flac, 2, efcInvalidFileExt);
    row("FLAC without extension", "flac", s_Flac, 2, efcInvalidFileExt);
    row("FLAC, dot only in the folder", "album.flac/track", s_Flac, 2, efcInvalidFileExt);
    row("FLAC as .FLAC", "a.FLAC", s_Flac, 2, efcSuccess);
    row("FLAC as .flac.wv", "a.flac.wv", s_Flac, 2, efcInvalidFileExtWv);
    row("lower-case flac magic", "a.flac", "flac"_ba + QByteArray(20, '\0'), 0, efcBadType);
    row("Monkey's Audio", "a.ape", "MAC \x96\x0f"_ba + QByteArray(20, '\0'), 1, efcSuccess);
    row("Monkey's Audio as .Ape", "a.Ape", "MAC \x96\x0f"_ba + QByteArray(20, '\0'), 1, efcSuccess);
    row("Monkey's Audio as .wv", "a.wv", "MAC \x96\x0f"_ba + QByteArray(20, '\0'), 1, efcInvalidFileExtWv);
    row("MKW", "a.mkw", "mkw4"_ba + QByteArray(20, '\0'), 3, efcSuccess);
    row("MKW as .ape", "a.ape", "mkw4"_ba + QByteArray(20, '\0'), 3, efcInvalidFileExtApe);
    // The fourth byte belongs to the magic: mkw3 is not recognised.
    row("MKW of another version", "a.mkw", "mkw3"_ba + QByteArray(20, '\0'), 0, efcBadType);
    // The version byte after ajkg makes no difference: 2 and 3 give the same type.
    row("Shorten with version 2", "a.shn", "ajkg\x02\xfb"_ba + QByteArray(20, '\0'), 4, efcSuccess);
    row("Shorten with version 3", "a.shn", "ajkg\x03"_ba + QByteArray(20, '\0'), 4, efcSuccess);
    row("Shorten as .flac", "a.flac", "ajkg\x02\xfb"_ba + QByteArray(20, '\0'), 4, efcInvalidFileExtFlac);
    row("Shorten as .mkw", "a.mkw", "ajkg\x02\xfb"_ba + QByteArray(20, '\0'), 4, efcInvalidFileExtMkw);
    row("FLAC as .shn", "a.shn", s_Flac, 2, efcInvalidFileExtShn);
    row("random bytes", "a.wav", "\x44\x20\x82\x3c\xfd\xe6\x01\x02\x03\x04\x05"_ba, 0, efcBadType);

    // RIFF chunk walk
    row("canonical WAVE", "a.wav", Riff(Fmt() + PcmData()), 5, efcSuccess);
    row("WAVE as .WAV", "a.WAV", Riff(Fmt() + PcmData()), 5, efcSuccess);
    row("WAVE as .wv", "a.wv", Riff(Fmt() + PcmData()), 5, efcInvalidFileExtWv);
    row("WAVE as .flac", "a.flac", Riff(Fmt() + PcmData()), 5, efcInvalidFileExtFlac);
    row("LIST before fmt", "a.wav", Riff(Chunk("LIST", "INFOISFT"_ba) + Fmt() + PcmData()), 5, efcSuccess);
    // Here fmt is the last chunk and the file passes, while the row with fmt alone gives type 0.
    row("data before fmt", "a.wav", Riff(PcmData() + Fmt()), 5, efcSuccess);
    row("fmt then LIST", "a.wav", Riff(Fmt() + Chunk("LIST", "INFO"_ba) + PcmData()), 5, efcSuccess);
    row("WAVE_FORMAT_EXTENSIBLE", "a.wav", Riff(Fmt(40, 0xFFFE) + PcmData()), 5, efcSuccess);
    row("two fmt chunks", "a.wav", Riff(Fmt() + Fmt(18) + PcmData()), 5, efcSuccess);
    row("fmt and nothing after it", "a.wav", Riff(Fmt()), 0, efcBadType);
    // A chunk header takes 8 bytes, so the 7 left over are a truncated file, whereas no byte at
    // all after fmt gives type 0.
    row("fmt followed by 7 bytes", "a.wav", Riff(Fmt()) + "LIST\x04\0\0"_ba, -3, efcTruncated);
    // One byte below the 16 that a fmt chunk must hold.
    row("fmt of 15 bytes", "a.wav", Riff(Fmt(15) + PcmData()), -3, efcTruncated);
    row("fmt cut short", "a.wav", Riff(ChunkHeader("fmt ", 16) + QByteArray(10, '\1')), -3, efcTruncated);
    row("fmt of size 0", "a.wav", Riff(ChunkHeader("fmt ", 0) + PcmData()), -3, efcTruncated);
    row("first chunk of size 0", "a.wav", Riff(ChunkHeader("LIST", 0) + Fmt() + PcmData()), -3, efcTruncated);
    row("data of size 0", "a.wav", Riff(Fmt() + ChunkHeader("data", 0)), -3, efcTruncated);
    row("form type AVI", "a.wav", Riff(Chunk("avih", QByteArray(56, '\0')), "AVI "), -3, efcTruncated);
    row("form type in lower case", "a.wav", Riff(Fmt() + PcmData(), "wave"), -3, efcTruncated);
    // Passes the 10-byte minimum but not the 12 bytes that a RIFF header with its form type needs.
    row("RIFF header of 10 bytes", "a.wav", "RIFF\x24\0\0\0WA"_ba, -3, efcTruncated);
    row("RIFF header and form only", "a.wav", Riff(QByteArray()), 0, efcBadType);
    row("RF64", "a.wav", "RF64\xff\xff\xff\xffWAVE"_ba + ChunkHeader("ds64", 28) + QByteArray(28, '\0'), 8,
        efcSuccess);
    // The contents after the form type are not walked: 36 zero bytes still give type 8.
    row("RF64 as .flac", "a.flac", "RF64\xff\xff\xff\xffWAVE"_ba + QByteArray(36, '\0'), 8,
        efcInvalidFileExtFlac);
    row("BW64", "a.wav", "BW64\xff\xff\xff\xffWAVE"_ba + QByteArray(36, '\0'), 0, efcBadType);

    // WavPack 3 and older inside RIFF
    row("legacy, Bits 0", "a.wv", LegacyWavPack(0), 6, efcSuccess, true);
    // The flag for old WavPack goes with a fitting extension, in either letter case: the same
    // bytes as .wav below give false.
    row("legacy, Bits 0, as .WV", "a.WV", LegacyWavPack(0), 6, efcSuccess, true);
    row("legacy, Bits 0, as .wav", "a.wav", LegacyWavPack(0), 6, efcInvalidFileExtWav);
    row("legacy, Bits 16", "a.wv", LegacyWavPack(16), 7, efcLossy, true);
    // A correction file does not help with Bits 16, but turns Bits 24 from type 7 into type 6 two
    // rows down.
    row("legacy, Bits 16, with .wvc", "a.wv", LegacyWavPack(16), 7, efcLossy, true, true);
    row("legacy, Bits 24", "a.wv", LegacyWavPack(24), 7, efcLossy, true);
    row("legacy, Bits 24, with .wvc", "a.wv", LegacyWavPack(24), 6, efcSuccess, true, true);
    row("legacy, Bits -1", "a.wv", LegacyWavPack(-1), 7, efcLossy, true);
    row("legacy, fmt of 18 bytes", "a.wv", Riff(Fmt(18) + Chunk("data", WavPackV3(0))), 6, efcSuccess, true);
    // The data chunk announces 36 bytes but ends after the magic; the absent Bits count as 0,
    // hence lossless.
    row("legacy, header cut after wvpk", "a.wv", Riff(Fmt()) + ChunkHeader("data", 36) + "wvpk"_ba, 6,
        efcSuccess, true);
    // Bits is cut after its low byte 0x18; with the high byte taken as zero that is 24, hence
    // lossy without a .wvc.
    row("legacy, header cut inside Bits", "a.wv",
        Riff(Fmt()) + ChunkHeader("data", 36) + "wvpk\1\0\0\0\3\0\x18"_ba, 7, efcLossy, true);
    // The walk does not skip the padding byte of an odd chunk: the next header is read one byte early.
    row("legacy after an odd fmt", "a.wv", Riff(Fmt(17) + Chunk("data", WavPackV3(0))), 5,
        efcInvalidFileExtWv);
    // The data chunk stands before fmt, so its wvpk is not noticed and the file counts as plain
    // WAVE, type 5.
    row("legacy data before fmt", "a.wv", Riff(Chunk("data", WavPackV3(0)) + Fmt()), 5, efcInvalidFileExtWv);

    // WavPack 4 and later
    for (const quint16 version : {0x402, 0x407, 0x40F, 0x410}) {
        const QByteArray tag = "WavPack 0x" + QByteArray::number(version, 16);
        // 0xFFFFFFF7 has every bit but bit 3 set and is lossless; 0x355C1E5A ends in A, binary
        // 1010, so bit 3 is set and the block is hybrid. The four versions from 0x402 to 0x410
        // must give the same results.
        row(tag + " lossless", "a.wv", WavPackV4(version, 0xFFFFFFF7), 9, efcSuccess);
        row(tag + " hybrid", "a.wv", WavPackV4(version, 0x355C1E5A), 10, efcLossy);
        row(tag + " hybrid with .wvc", "a.wv", WavPackV4(version, 0x355C1E5A), 9, efcSuccess, false, true);
    }
    row("WavPack 4 hybrid as .flac", "a.flac", WavPackV4(0x407, 8), 10, efcInvalidFileExtFlac);
    row("WavPack 4 lossless as .wav", "a.wav", WavPackV4(0x407, 0), 9, efcInvalidFileExtWav);
    row("WavPack 4 header of 31 bytes", "a.wv", WavPackV4(0x410, 0).left(31), -3, efcTruncated);

    // MPEG audio
    row("Layer III FF FB", "a.mp3", "\xff\xfb\x90\x64"_ba + QByteArray(20, '\0'), 11, efcLossy);
    // FB and FA differ in the last bit, which tells whether a checksum follows; F3 and F2 do the
    // same for MPEG-2.
    row("Layer III FF FA", "a.mp3", "\xff\xfa\x90\x64"_ba + QByteArray(20, '\0'), 11, efcLossy);
    row("Layer III FF F3", "a.mp3", "\xff\xf3\x80\xc4"_ba + QByteArray(20, '\0'), 11, efcLossy);
    row("Layer III FF F2", "a.mp3", "\xff\xf2\x80\xc4"_ba + QByteArray(20, '\0'), 11, efcLossy);
    // Both .mp2 and .mp3 are accepted for either layer, so the result stays efcLossy; other
    // extensions are reported as wrong.
    row("Layer III as .mp2", "a.mp2", "\xff\xfb\x90\x64"_ba + QByteArray(20, '\0'), 11, efcLossy);
    row("Layer III as .MP3", "a.MP3", "\xff\xfb\x90\x64"_ba + QByteArray(20, '\0'), 11, efcLossy);
    row("Layer III as .wav", "a.wav", "\xff\xfb\x90\x64"_ba + QByteArray(20, '\0'), 11, efcInvalidFileExtWav);
    row("Layer III as .ogg", "a.ogg", "\xff\xfb\x90\x64"_ba + QByteArray(20, '\0'), 11, efcInvalidFileExt);
    row("Layer II FF FD", "a.mp2", "\xff\xfd\xa0\x04"_ba + QByteArray(20, '\0'), 12, efcLossy);
    row("Layer II FF FC", "a.mp2", "\xff\xfc\xa0\x04"_ba + QByteArray(20, '\0'), 12, efcLossy);
    row("Layer II FF F5", "a.mp3", "\xff\xf5\xa0\x04"_ba + QByteArray(20, '\0'), 12, efcLossy);
    row("Layer II FF F4", "a.mp2", "\xff\xf4\xa0\x04"_ba + QByteArray(20, '\0'), 12, efcLossy);
    row("Layer I FF FF", "a.mp3", "\xff\xff\xa0\x04"_ba + QByteArray(20, '\0'), 0, efcBadType);
    row("MPEG 2.5 FF E3", "a.mp3", "\xff\xe3\x80\xc4"_ba + QByteArray(20, '\0'), 0, efcBadType);

    // ID3v2 tags before the audio
    row("ID3 + FLAC", "a.flac", Id3(100) + s_Flac, 2, efcSuccess);
    row("ID3 of size 0 + FLAC", "a.flac", Id3(0) + s_Flac, 2, efcSuccess);
    row("ID3 + MP3 as .MP3", "a.MP3", Id3(3000) + "\xff\xfb\x90\x64"_ba + QByteArray(400, '\0'), 11,
        efcLossy);
    row("ID3 + Monkey's Audio", "a.ape", Id3(200) + "MAC \x96\x0f"_ba + QByteArray(20, '\0'), 1, efcSuccess);
    row("ID3 + WAVE", "a.wav", Id3(50) + Riff(Fmt() + PcmData()), 5, efcSuccess);
    row("ID3 + fmt-only WAVE", "a.wav", Id3(50) + Riff(Fmt()), 0, efcBadType);
    // The offsets inside RIFF must be counted from the end of the tag, otherwise the wvpk in the
    // data chunk would be missed.
    row("ID3 + legacy WavPack", "a.wv", Id3(50) + LegacyWavPack(0), 6, efcSuccess, true);
    row("ID3 + WavPack 4 hybrid", "a.wv", Id3(50) + WavPackV4(0x407, 8), 10, efcLossy);
    row("ID3 + WavPack 4 hybrid with .wvc", "a.wv", Id3(50) + WavPackV4(0x407, 8), 9, efcSuccess, false,
        true);
    row("ID3 + 31-byte WavPack 4 header", "a.wv", Id3(50) + WavPackV4(0x407, 0).left(31), -3, efcTruncated);
    // The file must reach the tag size plus 20: 10 bytes of tag header, 64 of body and 10 of audio
    // make 84. The next row has 83.
    row("ID3 size + 20 bytes exactly", "a.flac", Id3(64) + s_Flac.left(10), 2, efcSuccess);
    row("ID3 size + 19 bytes", "a.flac", Id3(64) + s_Flac.left(9), -3, efcTruncated);
    // At seven bits a byte, 06 25 is 6 * 128 + 37 = 805, more than the 500 bytes present.
    row("ID3 size past the end", "a.mp3", Id3Header("\0\0\x06\x25"_ba) + QByteArray(500, 'T'), -3,
        efcTruncated);
    row("ID3 header alone", "a.mp3", Id3Header("\0\0\0\0"_ba), -3, efcTruncated);
    // The footer is not skipped, so the check lands on "3DI" instead of the FLAC magic.
    row("ID3 with footer", "a.flac", Id3(100, 0x10) + "3DI\x04\0\x10\0\0\0\x64"_ba + s_Flac, 0, efcBadType);
    // A size byte with its top bit set breaks the seven-bit rule, and the file gets type 0
    // although 128 body bytes and a frame header do follow.
    row("ID3 size not syncsafe", "a.mp3",
        Id3Header("\0\0\0\x80"_ba) + QByteArray(128, 'T') + "\xff\xfb\x90\x64"_ba + QByteArray(20, '\0'), 0,
        efcBadType);
    row("ID3 version 0xFF", "a.flac", Id3Header("\0\0\0\0"_ba, 0, '\xff') + s_Flac, 0, efcBadType);
    // One tag is skipped; the second leaves "ID3" where the audio magic should be.
    row("two ID3 tags", "a.mp3", Id3(20) + Id3(20) + "\xff\xfb\x90\x64"_ba + QByteArray(20, '\0'), 0,
        efcBadType);
}

void TestFileCheck::craftedFiles()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, withCorrectionFile);
    QFETCH(int, type);
    QFETCH(TErrorFileCheck, result);
    QFETCH(bool, legacy);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(name);
    QVERIFY(WriteFile(path, bytes));
    // Appending c to the full name gives the correction file: a.wv becomes a.wvc.
    if (withCorrectionFile)
        QVERIFY(WriteFile(path + u'c', "wvpk"_ba));

    TMessageBoxRecorder boxes;
    QCOMPARE(GetTypeOfFile(path, nullptr), type);
    // Preset to the opposite of the expected value, so a call that leaves the flag alone fails.
    bool wavPackPreV4 = !legacy;
    QCOMPARE(Name(CheckFileType(path, nullptr, wavPackPreV4)), Name(result));
    QCOMPARE(wavPackPreV4, legacy);
    QCOMPARE(Name(CheckFileType(path, nullptr)), Name(result));
    QCOMPARE(boxes.Texts, QStringList());
}

void TestFileCheck::missingPathsAreNotFound()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Ends in .flac to show that a folder is not taken for a file, whatever its name.
    QVERIFY(QDir(dir.path()).mkdir(u"folder.flac"_s));
    QVERIFY(QFile::link(dir.filePath(u"gone.flac"_s), dir.filePath(u"dangling.flac"_s)));

    TMessageBoxRecorder boxes;
    for (const QString &name :
         {u"nothing.flac"_s, u"folder.flac"_s, u"dangling.flac"_s, u"no/such/dir/a.wav"_s}) {
        QCOMPARE(GetTypeOfFile(dir.filePath(name), nullptr), -1);
        QCOMPARE(Name(CheckFileType(dir.filePath(name), nullptr)), Name(efcNotFound));
    }
    QCOMPARE(boxes.Texts, QStringList());
}

// A socket cannot be opened for reading, even by root; a mode-000 file only
// fails for other users.
void TestFileCheck::unopenableFileGivesSystemModalBox()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QLocalServer server;
    server.setSocketOptions(QLocalServer::UserAccessOption);
    const QString socketPath = dir.filePath(u"socket.flac"_s);
    // Destroying the server removes the socket file, so it must outlive the checks below.
    QVERIFY2(server.listen(socketPath), qPrintable(server.errorString()));

    QObject window;
    TMessageBoxRecorder boxes;
    QCOMPARE(GetTypeOfFile(socketPath, &window), -2);
    QCOMPARE(Name(CheckFileType(socketPath, &window)), Name(efcCannotBeOpened));
    QCOMPARE(boxes.Boxes.size(), 2u);
    QVERIFY(boxes.HasDiagnostic(SysErrorMessage(ENXIO), u"GetTypeOfFile -> TFileStream.Create"_s));
    // The window was passed in, yet this box has no owner; the box for a read error below does get
    // it.
    QCOMPARE(boxes.Boxes[0].Owner, nullptr);
    QCOMPARE(boxes.Boxes[0].Caption, u" ERROR"_s);

    // Root is not bound by the mode bits, so this part would find the file readable.
    if (::geteuid() != 0) {
        const QString locked = dir.filePath(u"locked.flac"_s);
        QVERIFY(WriteFile(locked, s_Flac));
        QVERIFY(QFile::setPermissions(locked, QFileDevice::Permissions()));
        boxes.Clear();
        QCOMPARE(Name(CheckFileType(locked, &window)), Name(efcCannotBeOpened));
        QVERIFY(boxes.HasDiagnostic(SysErrorMessage(EACCES), u"GetTypeOfFile -> TFileStream.Create"_s));
    }
}

// /proc/self/mem opens, but reading offset 0 (never mapped) fails with EIO.
void TestFileCheck::readErrorGivesBoxAndReadingFailed()
{
    const QString path = u"/proc/self/mem"_s;
    if (!QFileInfo(path).isFile())
        QSKIP("/proc/self/mem is not available");
    QObject window;
    TMessageBoxRecorder boxes;
    QCOMPARE(GetTypeOfFile(path, &window), -4);
    QCOMPARE(Name(CheckFileType(path, &window)), Name(efcReadingFailed));
    QCOMPARE(boxes.Boxes.size(), 2u);
    QVERIFY(boxes.HasDiagnostic(SysErrorMessage(EIO), u"GetTypeOfFile -> TFileStream.Read"_s));
    QCOMPARE(boxes.Boxes[0].Owner, &window);
}

// Chunk positions past 4 GiB: a sparse file whose "fmt " chunk is nearly 4 GiB
// long, then a legacy WavPack "data" chunk.
void TestFileCheck::walkPastNearlyFourGigabyteChunk()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"big.wv"_s);
    const quint32 fmtSize = 0xFFFFFFF0u;
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("RIFF\xff\xff\xff\xffWAVE"_ba + ChunkHeader("fmt ", fmtSize) + QByteArray(16, '\1'));
    // 12 + 8 + 4294967280 = 4294967300, which is 4 beyond 2^32: a 32-bit position would wrap round
    // to 4. The cast keeps the sum in 64 bits.
    const qint64 dataPos = 12 + 8 + qint64(fmtSize);
    // resize leaves a hole, so the file takes little space where the file system supports sparse
    // files; where it is refused the test is skipped.
    if (!file.resize(dataPos) || !file.seek(dataPos))
        QSKIP("the temporary folder takes no file of 4 GiB");
    file.write(Chunk("data", WavPackV3(0)));
    file.close();

    bool wavPackPreV4 = false;
    QCOMPARE(Name(CheckFileType(path, nullptr, wavPackPreV4)), Name(efcSuccess));
    QVERIFY(wavPackPreV4);
}

// On Linux the tools take any UTF-8 path, so no file is turned away for its name.
void TestFileCheck::pathAboveLatin1IsCheckedNormally()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Folder and file name both hold characters above Latin-1; the result must not be efcUnicode.
    const QString path = dir.filePath(u"Ωμέγα 日本 ☃/Trąck — ü.flac"_s);
    QVERIFY(WriteFile(path, s_Flac));
    QCOMPARE(Name(CheckFileType(path, nullptr)), Name(efcSuccess));
}

void TestFileCheck::legacyFlagIsResetOnEntry()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Set beforehand, so the early end for a missing file shows whether the flag was cleared.
    bool wavPackPreV4 = true;
    QCOMPARE(Name(CheckFileType(dir.filePath(u"missing.wv"_s), nullptr, wavPackPreV4)), Name(efcNotFound));
    QVERIFY(!wavPackPreV4);
    wavPackPreV4 = true;
    // The same holds when the type code is handed in and no path is given.
    QCOMPARE(Name(CheckFileTypeOfCode(9, u".wv"_s, nullptr, wavPackPreV4)), Name(efcSuccess));
    QVERIFY(!wavPackPreV4);
}

void TestFileCheck::impossibleTypeCodeIsInternalError()
{
    QObject window;
    // Valid codes run from -4 to 12, so -5 and 13 are the nearest impossible ones. Each ends as an
    // internal error with one box.
    for (const int code : {-5, 13, 1000}) {
        TMessageBoxRecorder boxes;
        bool wavPackPreV4 = true;
        QCOMPARE(Name(CheckFileTypeOfCode(code, u".wv"_s, &window, wavPackPreV4)), Name(efcUnknown));
        QVERIFY(!wavPackPreV4);
        QCOMPARE(boxes.Boxes.size(), 1u);
        QVERIFY(boxes.HasDiagnostic(u"Function returned an invalid value"_s,
                                    u"CheckFileType -> GetTypeOfFile"_s));
        QCOMPARE(boxes.Boxes[0].Owner, &window);
    }
}

void TestFileCheck::errorForExtension_data()
{
    QTest::addColumn<QString>("ext");
    QTest::addColumn<TErrorFileCheck>("result");
    // Only the six audio extensions, dot included and in any letter case, have a result of their
    // own.
    QTest::newRow(".ape") << u".ape"_s << efcInvalidFileExtApe;
    QTest::newRow(".FLAC") << u".FLAC"_s << efcInvalidFileExtFlac;
    QTest::newRow(".mkw") << u".mkw"_s << efcInvalidFileExtMkw;
    QTest::newRow(".Shn") << u".Shn"_s << efcInvalidFileExtShn;
    QTest::newRow(".wav") << u".wav"_s << efcInvalidFileExtWav;
    QTest::newRow(".WV") << u".WV"_s << efcInvalidFileExtWv;
    QTest::newRow(".wvc") << u".wvc"_s << efcInvalidFileExt;
    QTest::newRow(".mp3") << u".mp3"_s << efcInvalidFileExt;
    QTest::newRow("wv without dot") << u"wv"_s << efcInvalidFileExt;
    QTest::newRow("empty") << QString() << efcInvalidFileExt;
}

void TestFileCheck::errorForExtension()
{
    QFETCH(QString, ext);
    QFETCH(TErrorFileCheck, result);
    QCOMPARE(Name(GetErrorFileCheck(ext)), Name(result));
}

void TestFileCheck::messageTableFollowsValues()
{
    QCOMPARE(arrs_ErrMsgFileCheck[efcBadType],
             u"file is not a supported type of audio file, or file is corrupt"_s);
    QCOMPARE(arrs_ErrMsgFileCheck[efcSuccess], QString());
    QCOMPARE(arrs_ErrMsgFileCheck[efcUnknown], u"internal error (failed to check file header)"_s);
    // Success alone has an empty text; a failure without a text would leave nothing to show.
    for (int i = 0; i < i_ErrorFileCheckCount; ++i)
        QCOMPARE(arrs_ErrMsgFileCheck[i].isEmpty(), i == efcSuccess);
}

void TestFileCheck::statusColor()
{
    QObject window;
    // These four turn blue when the third argument is false; the other failures are red either
    // way.
    const QList<TErrorFileCheck> blueUnlessSame{efcCannotBeOpened, efcNotFound, efcUnicode, efcUnknown};
    for (int i = 0; i < i_ErrorFileCheckCount; ++i) {
        const auto value = TErrorFileCheck(i);
        if (value == efcSuccess)
            continue;
        TMessageBoxRecorder boxes;
        QCOMPARE(GetStatusColor(&window, value, true), CL_ErrorRed);
        QCOMPARE(GetStatusColor(&window, value, false),
                 blueUnlessSame.contains(value) ? CL_ErrorBlue : CL_ErrorRed);
        QCOMPARE(boxes.Texts, QStringList());
    }
    // 17 is the first value behind the 17 named ones, 255 lies far beyond. These calls fall back
    // to CL_Queued and report an invalid parameter.
    for (const auto value : {efcSuccess, TErrorFileCheck(17), TErrorFileCheck(255)}) {
        for (const bool same : {false, true}) {
            TMessageBoxRecorder boxes;
            QCOMPARE(GetStatusColor(&window, value, same), CL_Queued);
            QCOMPARE(boxes.Boxes.size(), 1u);
            QVERIFY(boxes.HasDiagnostic(s_InvalidParameter, u"GetStatusColor"_s));
            QCOMPARE(boxes.Boxes[0].Owner, &window);
        }
    }
}

// Here the third argument is a page: on the lossy-artifact page each value is blue, success
// included, without a box. The two other pages tried are reported as invalid and give CL_Queued.
void TestFileCheck::statusColorLossyArtifactPage()
{
    QObject window;
    TMessageBoxRecorder boxes;
    for (int i = 0; i < i_ErrorFileCheckCount; ++i)
        QCOMPARE(GetStatusColor(&window, TErrorFileCheck(i), trCheckForLossyArtifacts), CL_ErrorBlue);
    QCOMPARE(boxes.Texts, QStringList());
    QCOMPARE(GetStatusColor(&window, efcTruncated, trTestEncodedAudio), CL_Queued);
    QCOMPARE(GetStatusColor(&window, efcTruncated, 0), CL_Queued);
    QCOMPARE(boxes.Boxes.size(), 2u);
    QVERIFY(boxes.HasDiagnostic(s_InvalidParameter, u"GetStatusColor"_s));
}

// Files made by the real encoders (tests/make-fixtures.sh) and third-party
// samples. "copyAs" copies the file into a temporary folder under that name,
// "wvc" puts a correction file beside the copy.
void TestFileCheck::AddFileRows(bool AFromCorpus)
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("copyAs");
    QTest::addColumn<bool>("wvc");
    QTest::addColumn<TErrorFileCheck>("result");
    QTest::addColumn<bool>("legacy");
    const auto row = [](const QString &AFile, TErrorFileCheck AResult, bool ALegacy = false,
                        const QString &ACopyAs = QString(), bool AWvc = false) {
        const QString tag =
            ACopyAs.isEmpty() ? AFile : AFile + u" as "_s + ACopyAs + (AWvc ? u" + .wvc"_s : QString());
        QTest::newRow(qPrintable(tag)) << AFile << ACopyAs << AWvc << AResult << ALegacy;
    };

    if (!AFromCorpus) {
        // Names such as truncated.flac and corrupt.wv are expected to pass: the check reads
        // headers and does not decode the audio.
        for (const char *name :
             {"cd.wav",         "misaligned.wav",  "48k.wav",         "mono8.wav",      "list.wav",
              "list-after.wav", "list-first.wav",  "junk.wav",        "extensible.wav", "rf64.wav",
              "truncated.wav",  "mp3-decoded.wav", "good.flac",       "flipped.flac",   "truncated.flac",
              "nomd5.flac",     "badmd5.flac",     "misaligned.flac", "48k.flac",       "long.flac",
              "UPPER.FLAC",     "lossless.wv",     "hybrid.wv",       "corrupt.wv",     "truncated.wv",
              "misaligned.wv",  "lossless-407.wv", "hybrid-407.wv",   "corrupt-407.wv", "truncated-407.wv",
              "fake.ape",       "fake.shn",        "fake.mkw"})
            row(QString::fromLatin1(name), efcSuccess);
        row(u"hybrid-nowvc.wv"_s, efcLossy);
        row(u"hybrid-407-nowvc.wv"_s, efcLossy);
        // The copy leaves its correction file behind, so the file that passes under its own name
        // above turns lossy.
        row(u"hybrid.wv"_s, efcLossy, false, u"alone.wv"_s);
        // The other way round: a correction file placed beside the copy is enough to make it
        // lossless.
        row(u"hybrid-nowvc.wv"_s, efcSuccess, false, u"paired.wv"_s, true);
        row(u"legacy.wv"_s, efcSuccess, true);
        row(u"legacy-lossy.wv"_s, efcLossy, true);
        row(u"legacy.wv"_s, efcInvalidFileExtWav, false, u"legacy.wav"_s);
        row(u"tagged.mp3"_s, efcLossy);
        row(u"TAGGED.MP3"_s, efcLossy);
        row(u"lossy.mp2"_s, efcLossy);
        row(u"tagged.mp3"_s, efcInvalidFileExtWav, false, u"tagged.wav"_s);
        row(u"flac-named.wv"_s, efcInvalidFileExtWv);
        row(u"flac-named.wav"_s, efcInvalidFileExtWav);
        row(u"flac-named.txt"_s, efcInvalidFileExt);
        row(u"wav-named.flac"_s, efcInvalidFileExtFlac);
        row(u"wav-named.wv"_s, efcInvalidFileExtWv);
        row(u"wv-named.flac"_s, efcInvalidFileExtFlac);
        row(u"fmt-only.wav"_s, efcBadType);
        row(u"avi.riff.wav"_s, efcTruncated);
        row(u"short.wav"_s, efcTruncated);
        row(u"empty.wav"_s, efcTruncated);
        row(u"garbage.wav"_s, efcBadType);
        return;
    }

    const QString wp = u"wavpack/regression/"_s;
    row(wp + u"pcm16.wv"_s, efcSuccess);
    row(wp + u"dsd.wv"_s, efcSuccess);
    row(wp + u"float32.wv"_s, efcSuccess);
    row(wp + u"lossy24.wv"_s, efcLossy);
    row(wp + u"mchan.wv"_s, efcLossy);
    row(wp + u"lossy24.wv"_s, efcSuccess, false, u"lossy24.wv"_s, true);
    row(wp + u"394980079.wv"_s, efcBadType);
    row(wp + u"vers-30-get-word1-mask-leftshift.wv"_s, efcSuccess, true);
    row(wp + u"vers-30-mono-flag-mismatch.wv"_s, efcSuccess, true);
    row(wp + u"vers-30-dbits-shift-negative.wv"_s, efcLossy, true);
    row(wp + u"vers-30-lossy-bad-truncated.wv"_s, efcLossy, true);
    // The lossy file of the row above counts as lossless once a correction file stands beside it,
    // and the old-version flag stays set.
    row(wp + u"vers-30-lossy-bad-truncated.wv"_s, efcSuccess, true, u"v3.wv"_s, true);
    row(wp + u"vers-30-get-word1-mask-leftshift.wv"_s, efcInvalidFileExtWav, false, u"v3.wav"_s);

    const QString tl = u"taglib-testdata/data/"_s;
    row(tl + u"no_length.wv"_s, efcSuccess);
    row(tl + u"non_standard_rate.wv"_s, efcSuccess);
    row(tl + u"dsd_stereo.wv"_s, efcSuccess);
    row(tl + u"four_channels.wv"_s, efcLossy);
    row(tl + u"tagged.wv"_s, efcLossy);
    row(tl + u"empty.wav"_s, efcSuccess);
    row(tl + u"pcm_with_fact_chunk.wav"_s, efcSuccess);
    row(tl + u"uint8we.wav"_s, efcSuccess);
    row(tl + u"rf64.wav"_s, efcSuccess);
    row(tl + u"float64.wav"_s, efcSuccess);
    row(tl + u"alaw.wav"_s, efcSuccess); // the format chunk is not examined
    row(tl + u"invalid-chunk.wav"_s, efcSuccess);
    row(tl + u"segfault.wav"_s, efcTruncated);        // fmt chunk of 2 bytes
    row(tl + u"zero-size-chunk.wav"_s, efcTruncated); // data chunk of size 0
    row(tl + u"mac-399.ape"_s, efcSuccess);
    row(tl + u"mac-399-tagged.ape"_s, efcSuccess);
    row(tl + u"mac-399-id3v2.ape"_s, efcSuccess);
    row(tl + u"mac-396.ape"_s, efcSuccess); // header only: the check reads no further
    row(tl + u"mac-399-id3v2.ape"_s, efcInvalidFileExtFlac, false, u"mac.flac"_s);
    row(tl + u"2sec-silence.shn"_s, efcSuccess);
    row(tl + u"ape-id3v2.mp3"_s, efcLossy);
    row(tl + u"lame_cbr.mp3"_s, efcLossy);
    row(tl + u"mpeg2.mp3"_s, efcLossy);
    row(tl + u"ape-id3v2.mp3"_s, efcLossy, false, u"UPPER.MP3"_s);
    row(tl + u"w000.mp3"_s, efcTruncated); // ID3 size runs past the end
    row(tl + u"extended-header.mp3"_s, efcTruncated);
    row(tl + u"garbage.mp3"_s, efcBadType);
    row(tl + u"005411.id3"_s, efcTruncated); // a bare tag: nothing after it
    row(tl + u"no-extension"_s, efcBadType);
    row(tl + u"sinewave.flac"_s, efcSuccess);
    row(tl + u"no-tags.flac"_s, efcInvalidFileExtWav, false, u"no-tags.wav"_s);
    row(tl + u"empty.aiff"_s, efcBadType);
    row(tl + u"empty.ogg"_s, efcBadType);
    row(u"flac-test-files/subset/01 - blocksize 4096.flac"_s, efcSuccess);
}

// Works for fixtures and corpus alike. QFETCH reads the row of the test function that is running,
// so this may be called only from a test with the columns of AddFileRows.
void TestFileCheck::CheckRealFile(const QString &ARoot)
{
    QFETCH(QString, file);
    QFETCH(QString, copyAs);
    QFETCH(bool, wvc);
    QFETCH(TErrorFileCheck, result);
    QFETCH(bool, legacy);

    QString path = ARoot + u'/' + file;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Rows with another name work on a copy, so the shared files are not changed and no
    // neighbouring .wvc is picked up.
    if (!copyAs.isEmpty()) {
        const QString source = path;
        path = dir.filePath(copyAs);
        QVERIFY(QFile::copy(source, path));
        if (wvc)
            QVERIFY(WriteFile(path + u'c', "wvpk"_ba));
    }
    // A missing sample should be named as such; without this it would look like a wrong
    // efcNotFound result.
    QVERIFY2(QFileInfo::exists(path), qPrintable(path));
    TMessageBoxRecorder boxes;
    bool wavPackPreV4 = false;
    QCOMPARE(Name(CheckFileType(path, nullptr, wavPackPreV4)), Name(result));
    QCOMPARE(wavPackPreV4, legacy);
    QCOMPARE(boxes.Texts, QStringList());
}

void TestFileCheck::fixtureFiles_data()
{
    AddFileRows(false);
}

void TestFileCheck::fixtureFiles()
{
    const QString root = qEnvironmentVariable("SONOQ_FIXTURES");
    // An unset variable skips the test, but a folder without good.flac fails it, since the
    // fixtures are then expected to be built.
    if (root.isEmpty())
        QSKIP("SONOQ_FIXTURES is not set (run the tests through ctest)");
    QVERIFY2(QFileInfo::exists(root + u"/good.flac"_s),
             "the fixtures are missing: build the sonoq_fixtures target");
    CheckRealFile(root);
}

void TestFileCheck::corpusFiles_data()
{
    AddFileRows(true);
}

void TestFileCheck::corpusFiles()
{
    const QString root = qEnvironmentVariable("SONOQ_CORPUS");
    if (root.isEmpty() || !QFileInfo(root).isDir())
        QSKIP("the third-party corpus (SONOQ_CORPUS) is not there");
    CheckRealFile(root);
}

QTEST_GUILESS_MAIN(TestFileCheck)
#include "tst_filecheck.moc"
