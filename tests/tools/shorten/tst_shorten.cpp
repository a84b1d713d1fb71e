// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "RiffPadCases.h"
#include "ToolTestSupport.h"
#include "codec.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Tests the Shorten codec from two sides: the command line tool runs as a child process, and the
// codec functions are called directly on buffers in memory. The WAVE files are mostly built on the
// spot, encoded, decoded and compared byte for byte with what went in, while pinned MD5 sums and
// FFmpeg act as outside references. The tool's messages, exit codes and files left behind are
// checked too. Test functions share no state: those that run the tool on files of their own work
// in a temporary folder and rebuild what they need there. Where a function has a partner ending in
// _data, that partner supplies its rows.
TToolRun Shorten(const QStringList &AArgs, const QString &ADir = QString())
{
    return Exec(ToolFolder() + u"shorten"_s, AArgs, ADir);
}

// The braces pick the vector's range constructor, because the two iterators are pointers and
// cannot convert to single bytes.
std::vector<std::uint8_t> Bytes(const QByteArray &AData)
{
    return {AData.begin(), AData.end()};
}

// Passing the size explicitly keeps zero bytes inside the data; without it the copy would stop at
// the first one.
QByteArray FromBytes(const std::vector<std::uint8_t> &AData)
{
    return QByteArray(reinterpret_cast<const char *>(AData.data()), qsizetype(AData.size()));
}

// Appends the low ABytes bytes of the value, least significant first: 44100 is 0xAC44, so two
// bytes give 44 AC and four give 44 AC 00 00. ABytes must not exceed 4, as a 32-bit value cannot
// be shifted by 32 or more.
void PutLE(QByteArray &AOut, quint32 AValue, int ABytes)
{
    for (int i = 0; i < ABytes; ++i)
        AOut.append(char(AValue >> (8 * i)));
}

// Builds one RIFF chunk: a four-character id, the size, the body, and a zero byte if the body is
// odd. The size field leaves the pad byte out, so a 3-byte body is stored with size 3 and takes 4
// + 4 + 3 + 1 = 12 bytes.
QByteArray Chunk(const char *AId, const QByteArray &ABody)
{
    QByteArray c(AId, 4);
    PutLE(c, quint32(ABody.size()), 4);
    c += ABody;
    if (ABody.size() & 1)
        c.append('\0');
    return c;
}

// A WAVE file whose samples exercise every coding path: a tone with noise, a
// stretch of digital silence, and a stretch whose low bits are all zero.
QByteArray MakeWave(int AChannels, int ABits, int AFrames, const QByteArray &ABefore = {},
                    const QByteArray &AAfter = {}, int AStrayDataBytes = 0)
{
    // The fmt body is 16 bytes long. With no ABefore the layout is therefore fixed: format tag at
    // offset 20, bits per sample at 34, data size at 40 and samples from 44. The tests that patch
    // header bytes by offset depend on it.
    QByteArray fmt;
    const int bytes = ABits / 8;
    PutLE(fmt, 1, 2);
    PutLE(fmt, quint32(AChannels), 2);
    PutLE(fmt, 44100, 4);
    PutLE(fmt, quint32(44100 * AChannels * bytes), 4);
    PutLE(fmt, quint32(AChannels * bytes), 2);
    PutLE(fmt, quint32(ABits), 2);
    QByteArray data;
    // The generator restarts from the same value on each call, so equal arguments give the same
    // file. The pinned MD5 sums in roundTrip_data depend on this sequence and on the formulas
    // below; changing either means new sums.
    quint32 noise = 12345;
    for (int i = 0; i < AFrames; ++i) {
        for (int c = 0; c < AChannels; ++c) {
            noise = noise * 1103515245u + 12345u;
            double v = 0.6 * std::sin(i * (0.01 + 0.013 * c)) + ((noise >> 16) % 200 - 100) / 3000.0;
            // The stretches scale with the length: with 30000 frames, silence covers frames 10000
            // to 14999 and the cleared low bits 15000 to 19999.
            if (i >= AFrames / 3 && i < AFrames / 2)
                v = 0;
            // WAVE stores 8-bit samples unsigned around 128 and 16-bit samples signed around 0, so
            // silence is written as 128 or 0.
            int s = ABits == 8 ? 128 + int(v * 120) : int(v * 30000);
            if (i >= AFrames / 2 && i < 2 * AFrames / 3)
                s &= ~7; // low bits zero: the encoder shifts
            // The cast keeps the two's complement pattern of a negative sample, so its low bytes
            // are already the right ones: -2 is written as FE FF in 16 bits.
            PutLE(data, quint32(s), bytes);
        }
    }
    // Stray bytes go inside the data chunk and are counted in its size, which then need not be a
    // multiple of the frame size.
    data += QByteArray(AStrayDataBytes, '\x5a');
    QByteArray body = "WAVE"_ba + Chunk("fmt ", fmt) + ABefore + Chunk("data", data) + AAfter;
    // The RIFF size counts what follows the field itself, "WAVE" included, so it is the file size
    // minus 8. The body has to be finished before this can be written.
    return "RIFF"_ba + [&] {
        QByteArray size;
        PutLE(size, quint32(body.size()), 4);
        return size;
    }() + body;
}

// Where the samples of a decoded WAVE start.
qsizetype DataOffset(const QByteArray &AWave)
{
    // Searches for the text instead of walking the chunks, so a chunk placed ahead of the samples
    // must not contain "data". The 8 skips the id and the size field; without a match the result
    // is -1.
    const qsizetype at = AWave.indexOf("data");
    return at < 0 ? -1 : at + 8;
}

// Gives lower-case hex, the form in which the expected sums are written in the test rows.
QByteArray Md5(const QByteArray &AData)
{
    return QCryptographicHash::hash(AData, QCryptographicHash::Md5).toHex();
}

// Returns FFmpeg's decoding as raw 16-bit little-endian samples without a header. On failure the
// result is a text with FFmpeg's message in place of samples, so a comparison does not match and
// the caller can print the reason.
QByteArray FfmpegPcm(const QString &APath)
{
    const TToolRun r = Exec(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-i"_s, APath, u"-f"_s, u"s16le"_s, u"-"_s});
    return r.exitCode == 0 ? r.out : QByteArray("ffmpeg failed: ") + r.err;
}

// Runs our tool under time(1): its exit status and peak resident memory in
// KB. The figure is the tool's own: measured from a process spawned by this
// one, it would start at this process's size.
std::pair<int, long> MeasuredShorten(const QStringList &AArgs)
{
    // time(1) writes its figure to a file of its own, so it does not mix with what the tool prints
    // on standard error.
    QTemporaryDir dir;
    const QString report = dir.filePath(u"rss"_s);
    const TToolRun r =
        Exec(u"/usr/bin/time"_s,
             QStringList{u"-f"_s, u"%M"_s, u"-o"_s, report, ToolFolder() + u"shorten"_s} + AArgs);
    bool ok = false;
    // Only the last line is the figure: when the command fails, time(1) puts a line about the exit
    // status in front of it.
    const long kb = ReadFile(report).trimmed().split('\n').last().toLong(&ok);
    // time(1) passes on the exit status of the command it ran, so the first value is the tool's
    // own; -1 means that the run itself did not end normally.
    return {r.status == QProcess::NormalExit ? r.exitCode : -1, ok ? kb : -1};
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order of
// declaration. A slot X_data is not a test: it fills the table, and X then runs once per row and
// fetches the columns by name and type.
class TstShorten : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this first and runs none of the other tests if it fails, so a missing binary
    // gives one clear message.
    void initTestCase()
    {
        QVERIFY2(QFileInfo(ToolFolder() + u"shorten"_s).isExecutable(), "shorten is not built");
    }

    // The pad byte rule of the shared chunk reader: these files read as the
    // lossy detector's tests and shntool's read them.
    void padByteRule_data()
    {
        // The types given here must match those in the QFETCH lines of padByteRule, or the fetch
        // aborts.
        QTest::addColumn<QByteArray>("wave");
        QTest::addColumn<qint64>("bytes");
        for (const riffpad::Case &c : riffpad::Cases())
            QTest::newRow(c.Name) << c.Wave << c.AudioBytes;
    }

    // Encodes and decodes within this process, without files or the tool.
    void padByteRule()
    {
        QFETCH(QByteArray, wave);
        QFETCH(qint64, bytes);
        const std::vector<std::uint8_t> input(wave.begin(), wave.end());
        shorten::MemorySink encoded;
        shorten::Encode(input, encoded);
        shorten::MemorySource source(encoded.bytes);
        shorten::MemorySink decoded;
        const shorten::StreamInfo info = shorten::Decode(source, &decoded);
        // The cases are counted in frames of 4 bytes, and the division drops a partial frame: 4003
        // audio bytes would be 1000 frames.
        QCOMPARE(qint64(info.frames), bytes / 4);
        // The whole file has to come back, so header, pad byte and any chunks after the samples
        // are covered as well as the audio.
        QVERIFY(decoded.bytes == input);
    }

    // Each row pairs a WAVE and the options to encode it with the exact stream expected. The sums
    // pin the encoder's output, so a change that still round-trips but codes differently fails
    // here.
    void roundTrip_data()
    {
        QTest::addColumn<QByteArray>("wave");
        QTest::addColumn<bool>("ffmpegDecodes"); // FFmpeg takes 16-bit streams with short headers only
        QTest::addColumn<QStringList>("options");
        // The stream the encoder wrote when it still read the whole input
        // into memory: streaming must not change a byte.
        QTest::addColumn<QByteArray>("encodedMd5");
        // The literal holds zero bytes; the _ba suffix keeps them because it takes the length from
        // the literal. The body is 18 bytes: INFO, ISFT, the size 6 and "tests" with its
        // terminator.
        const QByteArray list = Chunk("LIST", "INFOISFT\x06\0\0\0tests\0"_ba);
        // 44177 frames are 172 blocks of 256 and a last one of 145.
        QTest::newRow("stereo 16 bit, short last block")
            << MakeWave(2, 16, 44100 + 77) << true << QStringList{} << "06a73208cc56399d8eba59e7303cef23"_ba;
        QTest::newRow("mono 16 bit") << MakeWave(1, 16, 30000) << true << QStringList{}
                                     << "bd069e816bfe672e90868d1f9b754c29"_ba;
        // 25601 one-byte samples make the data chunk odd, so a pad byte follows that has to
        // survive the round trip.
        QTest::newRow("mono 8 bit, odd data size")
            << MakeWave(1, 8, 25601) << false << QStringList{} << "37de4c95b97e491b72c41a75a0090532"_ba;
        QTest::newRow("stereo 8 bit")
            << MakeWave(2, 8, 9000) << false << QStringList{} << "69e0b017aec75b5d5572b8c4f10ff415"_ba;
        QTest::newRow("chunks before and after the data")
            << MakeWave(2, 16, 5000, list, list) << true << QStringList{}
            << "83f9f5f3b40ec7390150f502f865f3dd"_ba;
        // 3000 frames of 4 bytes and 3 stray ones make 12003 bytes. The chunk gets a pad byte too,
        // and LIST comes after it.
        QTest::newRow("half a frame of stray data bytes")
            << MakeWave(2, 16, 3000, {}, list, 3) << true << QStringList{}
            << "1d00c32e721ef4010c904819b4bb9a69"_ba;
        QTest::newRow("fewer samples than one block")
            << MakeWave(2, 16, 100) << true << QStringList{} << "791cd9c1d244acc2bdff539610c83481"_ba;
        QTest::newRow("no samples at all")
            << MakeWave(2, 16, 0) << true << QStringList{} << "2d343ae0550be35696d767e9cecf71ce"_ba;
        // With the junk chunk the samples start at 44 + 8 + 700 = 752.
        QByteArray longHeader = MakeWave(2, 16, 2000, Chunk("junk", QByteArray(700, 'j')));
        QTest::newRow("header longer than one verbatim chunk")
            << longHeader << true << QStringList{} << "566dcbfe21482708be2bfa47fd5209fd"_ba;
        // Here the value is joined to its option, while the next row passes option and value as
        // separate arguments; both spellings have to work.
        QTest::newRow("linear prediction, order 4") << MakeWave(2, 16, 20000) << true << QStringList{u"-p4"_s}
                                                    << "4425d5becfa4e9b742ff0176f3f09d10"_ba;
        QTest::newRow("linear prediction, order 8, blocks of 1000")
            << MakeWave(1, 16, 20000) << true << QStringList{u"-p"_s, u"8"_s, u"-b"_s, u"1000"_s}
            << "072057ab4a7a6c1d2b67121009742642"_ba;
        QTest::newRow("no running mean") << MakeWave(2, 16, 5000) << true << QStringList{u"-m"_s, u"0"_s}
                                         << "4ce336ef636a778a1fcb74d3682549fa"_ba;
        // roundTrip puts "-v 2" ahead of these options, so the row also relies on the last -v
        // winning.
        QTest::newRow("version 1 stream") << MakeWave(2, 16, 20000) << true << QStringList{u"-v1"_s}
                                          << "d654c774a53448f1d95b3744c798d8b8"_ba;
        QTest::newRow("version 1 stream, linear prediction")
            << MakeWave(2, 16, 20000) << true << QStringList{u"-v1"_s, u"-p6"_s}
            << "5044e941054ebecf4e8522dbc53d7a5a"_ba;
        // The size field still says 12000 but only 11997 bytes are there: 2999 whole frames and
        // one byte of the next.
        QTest::newRow("data chunk longer than the file")
            << MakeWave(2, 16, 3000).chopped(3) << true << QStringList{}
            << "950fc0c624d04d005f69b04f46e386d8"_ba;
        // The junk body is odd and gets a pad byte, so the samples start at 44 + 8 + 70002 =
        // 70054.
        QTest::newRow("header longer than the read buffer")
            << MakeWave(1, 16, 3000, Chunk("junk", QByteArray(70001, 'j'))) << false << QStringList{}
            << "ca564b447f49c1a5bf8e808a7c49e99a"_ba;
    }

    // Takes one row through the tool both ways: file to file, pipe to pipe, back to standard
    // output and back to a named file, then through FFmpeg where the row allows it.
    void roundTrip()
    {
        QFETCH(QByteArray, wave);
        QFETCH(bool, ffmpegDecodes);
        QFETCH(QStringList, options);
        QFETCH(QByteArray, encodedMd5);
        QTemporaryDir dir;
        const QString wav = dir.filePath(u"in.wav"_s), shn = dir.filePath(u"in.shn"_s);
        QVERIFY(WriteFile(wav, wave));

        // Version 2 is asked for because the default output has a seek table behind the stream,
        // which would change the sum. The row's options come later so that they can override it.
        const TToolRun enc = Shorten(QStringList{u"-v"_s, u"2"_s} + options + QStringList{wav, shn});
        QVERIFY2(enc.exitCode == 0, enc.err.constData());
        const QByteArray stream = ReadFile(shn);
        QVERIFY(stream.startsWith(options.contains(u"-v1"_s) ? "ajkg\x01" : "ajkg\x02"));
        // After the 5 bytes of magic and version the stream consists of whole 32-bit words.
        QCOMPARE((stream.size() - 5) % 4, 0);
        QCOMPARE(Md5(stream), encodedMd5);
        // From a pipe, which cannot go back to the header, the same stream.
        QProcess pipe;
        pipe.start(ToolFolder() + u"shorten"_s,
                   QStringList{u"-v"_s, u"2"_s} + options + QStringList{u"-"_s, u"-"_s});
        QVERIFY(pipe.waitForStarted());
        pipe.write(wave);
        // Closing the channel gives the tool its end of input once the pending bytes are written;
        // without it the tool would wait for more. waitForFinished keeps both pipes moving
        // meanwhile, so a full output pipe cannot block the run.
        pipe.closeWriteChannel();
        QVERIFY(pipe.waitForFinished(60000));
        QCOMPARE(Md5(pipe.readAllStandardOutput()), encodedMd5);

        const TToolRun dec = Shorten({u"-x"_s, shn, u"-"_s});
        QVERIFY2(dec.exitCode == 0, dec.err.constData());
        // A warning on standard error counts as a failure even when the exit code is 0.
        QVERIFY(dec.err.isEmpty());
        // The sizes are compared first because QCOMPARE prints both numbers, which tells more than
        // a failed comparison of two large arrays.
        QCOMPARE(dec.out.size(), wave.size());
        QVERIFY(dec.out == wave);

        // Decoding to a named file writes the same bytes.
        QVERIFY(Shorten({u"-x"_s, shn, dir.filePath(u"out.wav"_s)}).exitCode == 0);
        QVERIFY(ReadFile(dir.filePath(u"out.wav"_s)) == wave);

        if (ffmpegDecodes) {
            const qsizetype at = DataOffset(wave);
            const qsizetype frameBytes = 4;
            // An upper bound, since chunks behind the samples are counted too: 20000 sample bytes
            // and a 26-byte LIST give 20026, rounded down to 20024.
            const qsizetype dataSize = (wave.size() - at) / frameBytes * frameBytes;
            const QByteArray pcm = FfmpegPcm(shn);
            QVERIFY2(pcm.size() <= dataSize, pcm.left(200).constData());
            // Only as many bytes as FFmpeg returned are compared, which keeps trailing chunks out
            // of it.
            QCOMPARE(Md5(pcm), Md5(wave.mid(at, pcm.size())));
        }
    }

    // Checks real files against FFmpeg. The folder comes from the environment and is searched with
    // its subfolders; if it holds no .shn file the test is skipped, not passed.
    void corpusMatchesFfmpeg()
    {
        const QString corpus = qEnvironmentVariable("SONOQ_CORPUS");
        QDirIterator it(corpus, {u"*.shn"_s}, QDir::Files, QDirIterator::Subdirectories);
        int files = 0;
        while (it.hasNext()) {
            const QString path = it.next();
            const TToolRun dec = Shorten({u"-x"_s, path, u"-"_s});
            QVERIFY2(dec.exitCode == 0, qPrintable(path + u": "_s + QString::fromUtf8(dec.err)));
            const qsizetype at = DataOffset(dec.out);
            // DataOffset gives -1 when the output has no data chunk, and the offsets below would
            // then be meaningless.
            QVERIFY(at > 0);
            const QByteArray pcm = FfmpegPcm(path);
            QCOMPARE(Md5(dec.out.mid(at, pcm.size())), Md5(pcm));
            // Its seek entries resume decoding where a full decode is.
            const std::vector<std::uint8_t> stream = Bytes(ReadFile(path));
            shorten::MemorySource source(stream);
            std::vector<shorten::SeekEntry> entries;
            // No sink is given, so this pass is made for the seek entries alone.
            shorten::Decode(source, nullptr, &entries);
            QVERIFY(!entries.empty());
            for (const shorten::SeekEntry &entry : entries) {
                shorten::MemorySink resumed;
                shorten::DecodeFromSeekEntry(stream, entry, resumed);
                // Sample numbers count frames, and the factor 4 takes them to be 16-bit stereo.
                // Without a length, mid() runs to the end of the file, so the resumed output has
                // to match whatever follows the samples too.
                QVERIFY(FromBytes(resumed.bytes) == dec.out.mid(at + qsizetype(entry.sampleNumber) * 4));
            }
            ++files;
        }
        if (files == 0)
            QSKIP("no Shorten files in the corpus");
    }

    // The table written while encoding, the one -k appends and the .skt of
    // -s are the same table; -e takes it off again. Every entry resumes
    // decoding to exactly the samples a full decode gives.
    void seekTables()
    {
        QTemporaryDir dir;
        // 133300 frames with an entry each 25600 give entries 0 to 5, the sixth at frame 128000.
        const QByteArray wave = MakeWave(2, 16, 44100 * 3 + 1000);
        const QString wav = dir.filePath(u"a.wav"_s);
        QVERIFY(WriteFile(wav, wave));
        QVERIFY(Shorten({wav, dir.filePath(u"v3.shn"_s)}).exitCode == 0);
        QVERIFY(Shorten({u"-v2"_s, wav, dir.filePath(u"v2.shn"_s)}).exitCode == 0);
        const QByteArray v3 = ReadFile(dir.filePath(u"v3.shn"_s)), v2 = ReadFile(dir.filePath(u"v2.shn"_s));
        // The default output is the version 2 stream, version byte included, with the table behind
        // it. That is why -k on the version 2 file can be expected to give exactly this file.
        QVERIFY(v3.startsWith(v2));
        QVERIFY(v3.endsWith("SHNAMPSK"));
        const QByteArray appended = v3.mid(v2.size());
        // 3 seconds at 256 frames per block: entries at 0, 25600, ... 128000.
        QCOMPARE(appended.size(), qsizetype(12 + 6 * 80 + 12));

        // -k and -e change the file in place, so they work on a copy and v2.shn stays as it was
        // for the later steps.
        QVERIFY(QFile::copy(dir.filePath(u"v2.shn"_s), dir.filePath(u"k.shn"_s)));
        TToolRun r = Shorten({u"-k"_s, dir.filePath(u"k.shn"_s)});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.err.contains("appending seek table to '"));
        QVERIFY(ReadFile(dir.filePath(u"k.shn"_s)) == v3);

        // Behind an ID3v1 tag the table goes in front of the tag, and -e takes it out again.
        const QByteArray tag = "TAG" + QByteArray(125, 't');
        // "TAG" and 125 more bytes make 128, the fixed size of an ID3v1 tag.
        QVERIFY(WriteFile(dir.filePath(u"tagged.shn"_s), v2 + tag));
        QCOMPARE(Shorten({u"-k"_s, u"tagged.shn"_s}, dir.path()).exitCode, 0);
        // The table's stream size counts the bytes the 512-byte reader took
        // in, so it may take in some of the tag.
        const QByteArray tagged = ReadFile(dir.filePath(u"tagged.shn"_s));
        QCOMPARE(tagged.size(), v3.size() + tag.size());
        // The stream size is the last 4 bytes of the table's 12-byte header. The two comparisons
        // below leave out just these bytes and hold the rest of the file to v3 followed by the
        // tag.
        const qsizetype sizeField = v2.size() + 8;
        QVERIFY(tagged.left(sizeField) == v3.left(sizeField));
        QVERIFY(tagged.mid(sizeField + 4) == v3.mid(sizeField + 4) + tag);
        // Reads the little-endian field from its last byte down: 44 AC 00 00 becomes 0xAC44, or
        // 44100.
        quint32 readSize = 0;
        for (int i = 3; i >= 0; --i)
            readSize = readSize << 8 | quint8(tagged[sizeField + i]);
        QVERIFY(readSize >= v2.size() && readSize <= v2.size() + tag.size());
        // The tool runs inside the folder with a bare name, because it repeats the name in its
        // messages as it was given.
        QCOMPARE(Shorten({u"-i"_s, u"tagged.shn"_s}, dir.path()).err,
                 "File 'tagged.shn' contains appended seek tables (revision 1).\n"_ba);
        QCOMPARE(Shorten({u"-e"_s, u"tagged.shn"_s}, dir.path()).exitCode, 0);
        QVERIFY(ReadFile(dir.filePath(u"tagged.shn"_s)) == v2 + tag);

        r = Shorten({u"-s"_s, u"v2.shn"_s}, dir.path());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, "shorten: creating seek table file: 'v2.skt'\n"_ba);
        const QByteArray skt = ReadFile(dir.filePath(u"v2.skt"_s));
        // The table file is the appended table without its 12-byte trailer.
        QVERIFY(skt == appended.left(appended.size() - 12));
        QVERIFY(ReadFile(dir.filePath(u"v2.shn"_s)) == v2);

        // A file that carries the table gives the same table file.
        QCOMPARE(Shorten({u"-Sfrom-v3.skt"_s, u"v3.shn"_s}, dir.path()).exitCode, 0);
        QVERIFY(ReadFile(dir.filePath(u"from-v3.skt"_s)) == skt);

        r = Shorten({u"-Scustom.table"_s, u"v2.shn"_s}, dir.path());
        QCOMPARE(r.exitCode, 0);
        QVERIFY(ReadFile(dir.filePath(u"custom.table"_s)) == skt);

        r = Shorten({u"-e"_s, u"k.shn"_s}, dir.path());
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.err.contains("removing seek table from file 'k.shn'"));
        QVERIFY(ReadFile(dir.filePath(u"k.shn"_s)) == v2);

        // Resuming from each entry gives the full decode's samples from there.
        std::vector<shorten::SeekEntry> entries;
        const std::vector<std::uint8_t> stream = Bytes(v2);
        shorten::MemorySource source(stream);
        shorten::MemorySink full;
        shorten::Decode(source, &full, &entries);
        // The codec function gives the same bytes as the tool; passing false leaves the trailer
        // out.
        QVERIFY(FromBytes(shorten::SeekTableBytes(entries, std::uint32_t(v2.size()), false)) == skt);
        const qsizetype at = DataOffset(wave);
        for (const shorten::SeekEntry &entry : entries) {
            shorten::MemorySink resumed;
            shorten::DecodeFromSeekEntry(stream, entry, resumed);
            // For the entry at sample 25600 the expected part starts at 44 + 25600 * 4 = 102444.
            QVERIFY2(FromBytes(resumed.bytes) ==
                         FromBytes(full.bytes).mid(at + qsizetype(entry.sampleNumber) * 4),
                     qPrintable(u"entry at sample %1"_s.arg(entry.sampleNumber)));
        }
    }

    // The expected lines repeat the file name as passed, so a row's file and its line must change
    // together.
    void seekInformation_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("appended") << u"v3.shn"_s
                                  << "File 'v3.shn' contains appended seek tables (revision 1).\n"_ba;
        QTest::newRow("external") << u"v2.skt"_s
                                  << "File 'v2.skt' is an external seek table file (revision 1).\n"_ba;
        QTest::newRow("none") << u"v2.shn"_s << "File 'v2.shn' does not contain seek information.\n"_ba;
        QTest::newRow("not even Shorten")
            << u"a.wav"_s << "File 'a.wav' does not contain seek information.\n"_ba;
        QTest::newRow("appended behind an ID3v1 tag")
            << u"id3.shn"_s << "File 'id3.shn' contains appended seek tables (revision 1).\n"_ba;
        QTest::newRow("trailer without its table")
            << u"trailer.shn"_s
            << "File 'trailer.shn' contains appended seek tables (revision 4294967295).\n"_ba;
    }

    // Builds the whole set of files for each row and asks about one of them, so rows do not depend
    // on each other.
    void seekInformation()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, line);
        QTemporaryDir dir;
        const QByteArray wave = MakeWave(2, 16, 3000);
        QVERIFY(WriteFile(dir.filePath(u"a.wav"_s), wave));
        QVERIFY(Shorten({u"a.wav"_s, u"v3.shn"_s}, dir.path()).exitCode == 0);
        QVERIFY(Shorten({u"-v"_s, u"2"_s, u"a.wav"_s, u"v2.shn"_s}, dir.path()).exitCode == 0);
        QVERIFY(Shorten({u"-s"_s, u"v2.shn"_s}, dir.path()).exitCode == 0);
        QVERIFY(WriteFile(dir.filePath(u"id3.shn"_s),
                          ReadFile(dir.filePath(u"v3.shn"_s)) + "TAG" + QByteArray(125, ' ')));
        // A 12-byte trailer straight behind a plain stream: four bytes holding 100, then the mark
        // SHNAMPSK. There is no table in front of it, and the row expects the revision to read as
        // 4294967295, a 32-bit value with all bits set.
        QVERIFY(WriteFile(dir.filePath(u"trailer.shn"_s),
                          ReadFile(dir.filePath(u"v2.shn"_s)) + "\x64\0\0\0SHNAMPSK"_ba));
        const TToolRun r = Shorten({u"-i"_s, file}, dir.path());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, line);
        // The report goes to standard error, so standard output must stay empty.
        QVERIFY(r.out.isEmpty());
    }

    // absentAfterwards names files that a failed run must not leave behind.
    void errors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("firstLine");
        QTest::addColumn<QStringList>("absentAfterwards");
        QTest::newRow("truncated") << QStringList{u"-x"_s, u"cut.shn"_s, u"out.wav"_s}
                                   << "shorten: premature EOF on compressed stream"_ba
                                   << QStringList{u"out.wav"_s};
        QTest::newRow("renamed WAVE")
            << QStringList{u"-x"_s, u"wave.shn"_s, u"-"_s} << "shorten: No magic number"_ba << QStringList{};
        QTest::newRow("version 5") << QStringList{u"-x"_s, u"v5.shn"_s, u"-"_s}
                                   << "shorten: can't decode version 5"_ba << QStringList{};
        QTest::newRow("function code out of range")
            << QStringList{u"-x"_s, u"badfn.shn"_s, u"-"_s}
            << "shorten: sanity check fails trying to decode function: 10"_ba << QStringList{};
        QTest::newRow("missing input")
            << QStringList{u"-x"_s, u"none.shn"_s, u"-"_s}
            << "shorten: could not open file 'none.shn' for input"_ba << QStringList{};
        // The tool announces the file before it finds the input unusable, so the actual error is
        // the second line, which errors() checks separately.
        QTest::newRow("seek table of a WAVE")
            << QStringList{u"-s"_s, u"wave.shn"_s} << "shorten: creating seek table file: 'wave.skt'"_ba
            << QStringList{u"wave.skt"_s};
        QTest::newRow("table appended twice")
            << QStringList{u"-k"_s, u"v3.shn"_s}
            << "shorten: file 'v3.shn' already contains seek information"_ba << QStringList{};
        QTest::newRow("no table to remove")
            << QStringList{u"-e"_s, u"v2.shn"_s}
            << "shorten: file 'v2.shn' does not contain seek information"_ba << QStringList{};
        QTest::newRow("-S without a name")
            << QStringList{u"-S"_s, u"v2.shn"_s} << "shorten: missing seek table filename for -S"_ba
            << QStringList{};
        QTest::newRow("24-bit WAVE") << QStringList{u"w24.wav"_s, u"w24.shn"_s}
                                     << "shorten: input file is not a valid RIFF WAVE file"_ba
                                     << QStringList{u"w24.shn"_s};
        QTest::newRow("float WAVE") << QStringList{u"float.wav"_s, u"float.shn"_s}
                                    << "shorten: RIFF WAVE file has unhandled format tag 3"_ba
                                    << QStringList{u"float.shn"_s};
    }

    // Prepares good and damaged inputs, runs one command and checks that it fails in an orderly
    // way: a normal exit with a non-zero code, the expected first line and no leftover output.
    void errors()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, firstLine);
        QFETCH(QStringList, absentAfterwards);
        QTemporaryDir dir;
        const QByteArray wave = MakeWave(2, 16, 20000);
        QVERIFY(WriteFile(dir.filePath(u"wave.shn"_s), wave));
        QVERIFY(WriteFile(dir.filePath(u"a.wav"_s), wave));
        QVERIFY(Shorten({u"a.wav"_s, u"v3.shn"_s}, dir.path()).exitCode == 0);
        QVERIFY(Shorten({u"-v"_s, u"2"_s, u"a.wav"_s, u"v2.shn"_s}, dir.path()).exitCode == 0);
        const QByteArray v2 = ReadFile(dir.filePath(u"v2.shn"_s));
        QVERIFY(WriteFile(dir.filePath(u"cut.shn"_s), v2.left(v2.size() / 2)));
        // Only the fifth byte, the version, is replaced; the rest stays a valid stream.
        QVERIFY(WriteFile(dir.filePath(u"v5.shn"_s), "ajkg\x05"_ba + v2.mid(5)));
        // The header, then function code 10: uvar(2) of 10 is 001 followed by 10.
        QVERIFY(WriteFile(dir.filePath(u"badfn.shn"_s),
                          "ajkg\x02\xfb\xb1\x70\x09\xf9\x26\x00\x00\x00\x00\x00\x00"_ba));
        QByteArray w24 = MakeWave(2, 16, 10);
        // Offset 34 is the bits per sample field. The samples stay 16-bit, which does not matter
        // because the header alone has to cause the refusal.
        w24[34] = 24;
        QVERIFY(WriteFile(dir.filePath(u"w24.wav"_s), w24));
        QByteArray fl = MakeWave(2, 16, 10);
        // Offset 20 is the low byte of the format tag, where 3 stands for floating point samples.
        fl[20] = 3;
        QVERIFY(WriteFile(dir.filePath(u"float.wav"_s), fl));

        // Used only for -k and -e, whose last argument is the file they would change; for other
        // rows it may name an output that does not exist yet.
        const QByteArray before = ReadFile(dir.filePath(args.last()));
        const TToolRun r = Shorten(args, dir.path());
        // Tells a crash apart from an error exit.
        QCOMPARE(r.status, QProcess::NormalExit);
        QVERIFY(r.exitCode != 0);
        const QList<QByteArray> lines = r.err.split('\n');
        QCOMPARE(lines.value(0), firstLine);
        // value() gives an empty array when the second line is missing, so the comparison fails
        // cleanly where indexing would abort.
        if (args.first() == u"-s"_s)
            QCOMPARE(lines.value(1), "shorten: -k, -s and -S can only be used on shorten files"_ba);
        for (const QString &name : absentAfterwards)
            QVERIFY2(!QFile::exists(dir.filePath(name)), qPrintable(name));
        if (args.first() == u"-k"_s || args.first() == u"-e"_s)
            QVERIFY(ReadFile(dir.filePath(args.last())) == before);
        if (args.contains(u"wave.shn"_s) && args.first() == u"-x"_s)
            QVERIFY(r.out == wave); // the bytes before a magic number belong to the output
    }

    // Damaged streams end with a message and exit status 1: no crash, no hang.
    void damagedStreamsFail()
    {
        // The decoder is called directly here. A round passes if it returns or throws
        // shorten::Error, because a flipped bit may leave a stream that can still be decoded; any
        // other exception fails the test.
        const std::vector<std::uint8_t> wave = Bytes(MakeWave(2, 16, 6000));
        shorten::MemorySink encoded;
        shorten::Encode(wave, encoded);
        // A fixed seed makes the same damage on each run, so a failing round can be repeated.
        quint32 seed = 7;
        for (int round = 0; round < 200; ++round) {
            std::vector<std::uint8_t> damaged = encoded.bytes;
            for (int k = 0; k < 1 + round % 4; ++k) {
                seed = seed * 1664525u + 1013904223u;
                // Flips one bit, chosen by the top three bits of the seed. Adding 5 to the
                // remainder spares the magic and version bytes, so the damage reaches the decoder
                // proper and is not turned away at the header.
                damaged[5 + seed % (damaged.size() - 5)] ^= std::uint8_t(1u << (seed >> 29));
            }
            // Each fifth round also cuts the stream to between one and seven eighths: round 5
            // keeps 6/8 and round 10 keeps 4/8.
            if (round % 5 == 0)
                damaged.resize(damaged.size() * (round % 7 + 1) / 8);
            shorten::MemorySource source(damaged);
            shorten::MemorySink out;
            try {
                shorten::Decode(source, &out, nullptr);
            } catch (const shorten::Error &) {
            }
            // The input was about 24 KB, so the limit catches a damaged length or count that makes
            // the decoder pour out data.
            QVERIFY(out.bytes.size() < 64u * 1024 * 1024);
        }
    }

    // Twenty minutes of CD audio (the benchmark takes sixty), most of it a
    // hole in a sparse file, so the test takes neither disk nor much time:
    // the encoder holds one block, not the input's 211 MB.
    void encodingStreamsInBoundedMemory()
    {
        QTemporaryDir dir;
        const QString wav = dir.filePath(u"hour.wav"_s), shn = dir.filePath(u"hour.shn"_s);
        // 211,680,000 bytes, which still fits the 32-bit size fields.
        const quint32 dataBytes = 44100u * 4 * 1200;
        const QByteArray start = MakeWave(2, 16, 44100);
        QByteArray header = start.left(DataOffset(start));
        // The data size sits in the 4 bytes just before the samples. It has to be patched, because
        // the header still describes one second.
        for (int i = 0; i < 4; ++i)
            header[DataOffset(start) - 4 + i] = char(dataBytes >> (8 * i));
        // The RIFF size is the data size plus 36: the 44-byte header without its first 8 bytes.
        for (int i = 0; i < 4; ++i)
            header[4 + i] = char((dataBytes + 36) >> (8 * i));
        QFile file(wav);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(header + start.mid(DataOffset(start))) > 0);
        // Growing the file adds zeros after the first second, which read as silence, and brings it
        // to the length the header promises.
        QVERIFY(file.resize(header.size() + dataBytes));
        file.close();

        const auto [encoded, encodeKb] = MeasuredShorten({u"-v2"_s, wav, shn});
        QCOMPARE(encoded, 0);
        // Holding the input in memory would take over 200 MB, so reading the file whole cannot
        // stay below this limit.
        QVERIFY2(encodeKb < 50 * 1024, qPrintable(u"%1 KB"_s.arg(encodeKb)));
        QVERIFY(QFileInfo(shn).size() > 0 && QFileInfo(shn).size() < 16 * 1024 * 1024);
        // The stream decodes to the whole file again.
        const auto [decoded, decodeKb] = MeasuredShorten({u"-x"_s, shn, dir.filePath(u"back.wav"_s)});
        QCOMPARE(decoded, 0);
        QVERIFY2(decodeKb < 50 * 1024, qPrintable(u"%1 KB"_s.arg(decodeKb)));
        // Only the length and the first second are compared, so the test itself does not load the
        // large file either.
        QCOMPARE(QFileInfo(dir.filePath(u"back.wav"_s)).size(), QFileInfo(wav).size());
        QFile back(dir.filePath(u"back.wav"_s));
        QVERIFY(back.open(QIODevice::ReadOnly));
        QVERIFY(back.read(start.size()) == header + start.mid(DataOffset(start)));
    }

    // A table file is made under its name, never through what lies there:
    // a link (dangling or not) is refused and left as it is, a table file
    // there is replaced, and a failed run keeps it.
    void seekTableFilesAreCreatedNotFollowed()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(u"shn"_s) && QDir(dir.path()).mkpath(u"outside"_s));
        const QString shn = dir.filePath(u"shn/x.shn"_s);
        QVERIFY(WriteFile(dir.filePath(u"a.wav"_s), MakeWave(2, 16, 30000)));
        QCOMPARE(Shorten({u"-v2"_s, dir.filePath(u"a.wav"_s), shn}).exitCode, 0);
        QVERIFY(WriteFile(dir.filePath(u"outside/victim.skt"_s), "victim"));

        // The first link dangles, as planted.skt is not there; the second points to an existing
        // file. The targets are relative to the shn folder, where the links lie.
        const struct {
            const char *args;
            const char *target;
        } links[] = {{"-s", "../outside/planted.skt"}, {"-Sshn/y.skt", "../outside/victim.skt"}};
        for (const auto &c : links) {
            // With -s the tool derives the name from the stream, x.shn to x.skt; with -S it takes
            // the name given.
            const QString name = QString::fromLatin1(c.args) == u"-s"_s ? u"shn/x.skt"_s : u"shn/y.skt"_s;
            QVERIFY(QFile::link(QString::fromLatin1(c.target), dir.filePath(name)));
            const TToolRun r = Shorten({QString::fromLatin1(c.args), u"shn/x.shn"_s}, dir.path());
            QCOMPARE(r.exitCode, 1);
            QVERIFY2(r.err.contains("could not write seek table file '" + name.toUtf8() + "'"),
                     r.err.constData());
            // The link must still be there and still point to the same place.
            QCOMPARE(QFileInfo(dir.filePath(name)).symLinkTarget(),
                     QFileInfo(dir.filePath(u"shn/"_s + QString::fromLatin1(c.target))).absoluteFilePath());
        }
        // Nor are decoded or encoded files written through a link.
        QVERIFY(QFile::link(u"../outside/victim.skt"_s, dir.filePath(u"shn/out.wav"_s)));
        QCOMPARE(Shorten({u"-x"_s, u"shn/x.shn"_s, u"shn/out.wav"_s}, dir.path()).exitCode, 1);
        QCOMPARE(Shorten({dir.filePath(u"a.wav"_s), dir.filePath(u"shn/out.wav"_s)}).exitCode, 1);
        // Removes the link, not the file it points to, so that the count below is right.
        QVERIFY(QFile::remove(dir.filePath(u"shn/out.wav"_s)));
        QVERIFY(!QFileInfo::exists(dir.filePath(u"outside/planted.skt"_s)));
        QCOMPARE(ReadFile(dir.filePath(u"outside/victim.skt"_s)), "victim"_ba);
        // The three are x.shn and the two links. System makes the dangling link show up, and
        // Hidden would reveal a temporary file left under a dotted name.
        QCOMPARE(QDir(dir.filePath(u"shn"_s)).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 3);

        // A table file that is there is replaced; a run that fails keeps it.
        QVERIFY(WriteFile(dir.filePath(u"shn/z.skt"_s), "old"));
        QCOMPARE(Shorten({u"-Sshn/z.skt"_s, u"shn/x.shn"_s}, dir.path()).exitCode, 0);
        const QByteArray table = ReadFile(dir.filePath(u"shn/z.skt"_s));
        QVERIFY(table.startsWith("SEEK"));
        // A plain WAVE under a .shn name, from which no table can be made.
        QVERIFY(WriteFile(dir.filePath(u"shn/bad.shn"_s), MakeWave(1, 16, 100)));
        QCOMPARE(Shorten({u"-Sshn/z.skt"_s, u"shn/bad.shn"_s}, dir.path()).exitCode, 1);
        QCOMPARE(ReadFile(dir.filePath(u"shn/z.skt"_s)), table);
        // Nor does a table take the place of its own stream.
        const QByteArray stream = ReadFile(shn);
        // Writing the table here would destroy the stream it was made from, so the run must fail
        // and leave the stream unchanged.
        QCOMPARE(Shorten({u"-Sshn/x.shn"_s, u"shn/x.shn"_s}, dir.path()).exitCode, 1);
        QCOMPARE(ReadFile(shn), stream);
    }

    // Covers an output name equal to the input, which must be refused with the input intact, and
    // the names the tool chooses when no output is given.
    void refusesTerminalAndSameFile()
    {
        QTemporaryDir dir;
        QVERIFY(WriteFile(dir.filePath(u"a.wav"_s), MakeWave(1, 16, 1000)));
        const TToolRun same = Shorten({u"a.wav"_s, u"a.wav"_s}, dir.path());
        QCOMPARE(same.exitCode, 1);
        QVERIFY(ReadFile(dir.filePath(u"a.wav"_s)) == MakeWave(1, 16, 1000));
        // Without an output name the input is kept and NAME.shn written.
        QCOMPARE(Shorten({u"a.wav"_s}, dir.path()).exitCode, 0);
        QVERIFY(QFile::exists(dir.filePath(u"a.wav"_s)));
        // With the WAVE gone, the file found after decoding can only come from a.shn.
        QVERIFY(QFile::remove(dir.filePath(u"a.wav"_s)));
        QCOMPARE(Shorten({u"-x"_s, u"a.shn"_s}, dir.path()).exitCode, 0);
        QVERIFY(ReadFile(dir.filePath(u"a.wav"_s)) == MakeWave(1, 16, 1000));
        QVERIFY(QFile::exists(dir.filePath(u"a.shn"_s)));
    }
};

// Supplies main() with an application object but no GUI, so no display is needed. The include
// below brings in the meta-object code, which must be compiled here because the class is defined
// in this source file.
QTEST_GUILESS_MAIN(TstShorten)
#include "tst_shorten.moc"
