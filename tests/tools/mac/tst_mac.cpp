// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "ToolTestSupport.h"
#include "decoder.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// SONOQ_CORPUS names the root of the corpus. If it is unset the path starts at /taglib-testdata,
// and initTestCase skips the tests when the file is not there.
QString Corpus(const QString &AName)
{
    return qEnvironmentVariable("SONOQ_CORPUS") + u"/taglib-testdata/data/"_s + AName;
}

TToolRun Mac(const QStringList &AArgs)
{
    return Exec(ToolFolder() + u"mac"_s, AArgs);
}

// Reads from the highest byte down, so the result does not depend on the host's byte order: 10 27
// 00 00 gives 0x2710, or 10000. The cast to quint8 keeps bytes above 0x7f from spreading their
// sign bit. AAt + 3 must lie inside the array.
quint32 LE32(const QByteArray &AData, qsizetype AAt)
{
    quint32 v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | quint8(AData[AAt + i]);
    return v;
}

// Hex keeps a failed comparison short and readable, where the raw samples would not be.
QByteArray Md5(const QByteArray &AData)
{
    return QCryptographicHash::hash(AData, QCryptographicHash::Md5).toHex();
}

// mac-399.ape with one byte changed; the first frame starts after the
// descriptor, header and seek table.
QByteArray Damaged(const QString &AWhere)
{
    QByteArray ape = ReadFile(Corpus(u"mac-399.ape"_s));
    // The three lengths lie at offsets 8, 12 and 16, in the order in which the parts follow each
    // other in the file, so their sum is the offset of the first frame.
    const qsizetype firstFrame = LE32(ape, 8) + LE32(ape, 12) + LE32(ape, 16);
    // The first two cases flip a single bit and keep the file's size; the cut keeps three fifths
    // of it. A name that matches none of them returns the file unchanged, so new damage needs its
    // own branch here.
    if (AWhere == u"frame CRC")
        ape[firstFrame] = char(ape[firstFrame] ^ 0x10);
    else if (AWhere == u"seek table")
        ape[300] = char(ape[300] ^ 0x01);
    else if (AWhere == u"cut")
        ape.truncate(ape.size() * 3 / 5);
    return ape;
}

// A 52-byte descriptor of version 3.99 with the given lengths, and
// nothing or what the caller appends after it.
QByteArray ShortDescriptor(quint32 AHeaderLength, quint32 ATailLength, quint32 ADescriptorLength)
{
    // Fields not set below stay zero, among them the seek table length at offset 16.
    QByteArray d(52, '\0');
    auto put32 = [&d](int AAt, quint32 AValue) {
        for (int i = 0; i < 4; ++i)
            d[AAt + i] = char(AValue >> (8 * i));
    };
    d.replace(0, 4, "MAC ");
    // The version is stored low byte first: 3990 is 0x0F96, so the bytes are 96 and 0F.
    d[4] = char(3990 & 0xff);
    d[5] = char(3990 >> 8);
    // Offset 8 holds the descriptor's own length and offset 12 the 24 bytes of the header that
    // should follow. Offsets 20 and 32 hold the lengths of the stored WAVE header and tail, which
    // the callers set to absurd values.
    put32(8, ADescriptorLength);
    put32(12, 24);
    put32(20, AHeaderLength);
    put32(32, ATailLength);
    return d;
}

// Runs mac and measures the most memory it held; the address space is
// limited where no sanitizer needs it, so a runaway allocation fails fast.
struct TMeasuredRun {
    // The raw status from wait4, to be read with WIFEXITED and WEXITSTATUS. It stays -1 if the
    // child could not be started or waited for, which WIFEXITED does not take for a normal exit.
    int status = -1;
    // The peak resident memory, which Linux reports in kilobytes.
    long maxRssKb = 0;
    QByteArray err;
};

// Starts mac with fork and execv, because wait4 then returns the memory use of exactly this child.
// Standard output is thrown away and the error stream goes to a file, so no pipe can fill up and
// block the child.
TMeasuredRun MacMeasured(const QStringList &AArgs)
{
    QTemporaryDir dir;
    const QByteArray program = (ToolFolder() + u"mac"_s).toLocal8Bit();
    const QByteArray errPath = dir.filePath(u"err"_s).toLocal8Bit();
    // args owns the bytes that argv points to. It must stay alive and unchanged from the second
    // loop until execv.
    QList<QByteArray> args{program};
    for (const QString &arg : AArgs)
        args << arg.toLocal8Bit();
    std::vector<char *> argv;
    for (QByteArray &arg : args)
        argv.push_back(arg.data());
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    TMeasuredRun run;
    const pid_t pid = ::fork();
    // The child never returns into the test: either execv replaces it or _exit ends it with 127.
    // _exit skips the exit handlers and stream buffers copied from the parent, which would
    // otherwise run or be written twice.
    if (pid == 0) {
#if !defined(__SANITIZE_ADDRESS__)
        // 1 << 30 bytes is 1 GiB, set as both the soft and the hard limit. AddressSanitizer
        // reserves far more address space than that for its shadow memory, so its builds run
        // without the limit.
        const rlimit limit{rlim_t(1) << 30, rlim_t(1) << 30};
        ::setrlimit(RLIMIT_AS, &limit);
#endif
        // The redirection has to come before execv, since mac inherits the open descriptors.
        if (!std::freopen(errPath.constData(), "w", stderr) || !std::freopen("/dev/null", "w", stdout))
            ::_exit(127);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    rusage usage{};
    int status = 0;
    // The test on pid comes first because wait4 with -1, the value of a failed fork, would wait
    // for any child.
    if (pid > 0 && ::wait4(pid, &status, 0, &usage) == pid) {
        run.status = status;
        run.maxRssKb = usage.ru_maxrss;
    }
    // Read once the child has ended and before dir goes out of scope and deletes the file.
    run.err = ReadFile(QString::fromLocal8Bit(errPath));
    return run;
}

} // namespace

// Drives the mac program and checks exit codes, messages and output; two slots also call the
// library behind it directly. Good files are compared with FFmpeg's decoding, and damaged or
// forged ones must be refused without leaving output or taking much memory. Each slot ending in
// _data feeds the slot of the same name.
class TstMac : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A missing program is a failure, but a missing corpus only skips. QSKIP in this slot
        // skips the whole class.
        QVERIFY2(QFileInfo(ToolFolder() + u"mac"_s).isExecutable(), "mac is not built");
        if (!QFile::exists(Corpus(u"mac-399.ape"_s)))
            QSKIP("the corpus is missing");
    }

    void decodesLikeFfmpeg_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("storedHeaderAt"); // -1: a canonical header is written
        QTest::newRow("3.99") << u"mac-399.ape"_s << -1;
        QTest::newRow("3.99 with APE tag") << u"mac-399-tagged.ape"_s << -1;
        QTest::newRow("3.99 behind an ID3v2 tag") << u"mac-399-id3v2.ape"_s << -1;
        // This file carries its own 44-byte WAVE header at offset 40, and the output must repeat
        // it byte for byte.
        QTest::newRow("3.96 silence, stored header") << u"mac-396.ape"_s << 40;
    }

    void decodesLikeFfmpeg()
    {
        QFETCH(QString, file);
        QFETCH(int, storedHeaderAt);
        // The output name "-" sends the WAVE to standard output, so messages can only go to the
        // error stream, which must stay empty on success.
        const TToolRun r = Mac({Corpus(file), u"-"_s, u"-d"_s});
        QCOMPARE(r.status, QProcess::NormalExit);
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QVERIFY(r.err.isEmpty());
        // FFmpeg writes bare 16-bit samples without a header, which is what mac's output must hold
        // from byte 44 on.
        const TToolRun ff =
            Exec(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-i"_s, Corpus(file), u"-f"_s, u"s16le"_s, u"-"_s});
        QCOMPARE(ff.exitCode, 0);
        QVERIFY(r.out.startsWith("RIFF"));
        QCOMPARE(r.out.mid(36, 4), "data"_ba);
        // The length is compared before the digest, so a short or long result shows up as a
        // difference in size. The digest covers everything to the end of the output, so stray
        // bytes after the samples would fail it.
        QCOMPARE(qsizetype(LE32(r.out, 40)), ff.out.size());
        QCOMPARE(Md5(r.out.mid(44)), Md5(ff.out));
        if (storedHeaderAt >= 0)
            QCOMPARE(r.out.left(44), ReadFile(Corpus(file)).mid(storedHeaderAt, 44));

        // The same through a named file, and through the library.
        QTemporaryDir dir;
        const QString wav = dir.filePath(u"out.wav"_s);
        QCOMPARE(Mac({Corpus(file), wav, u"-d"_s}).exitCode, 0);
        QVERIFY(ReadFile(wav) == r.out);
        // The library is judged by its result code and frame count. A frame is four bytes of
        // 16-bit stereo: 1000 frames match 4000 bytes from FFmpeg.
        const mac::DecodeResult result = mac::Decode(Corpus(file).toStdString(), nullptr);
        QCOMPARE(result.code, int(mac::c_Success));
        QCOMPARE(qsizetype(result.frames * 4), ff.out.size());
    }

    // A process keeps only the low eight bits of its exit code, hence the masks: 1002 arrives as
    // 234, 1009 as 241, 1010 as 242 and 1014 as 246. An expected code of -1 accepts any failure.
    void failures_data()
    {
        QTest::addColumn<QString>("file"); // a corpus file, or a damage of mac-399.ape
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("version refused")
            << u"zerodiv.ape"_s << u"-d"_s << (1014 & 255) << "Unsupported file version - 0.15"_ba;
        QTest::newRow("frame count absurd")
            << u"longloop.ape"_s << u"-d"_s << (1002 & 255) << "Too many frames"_ba;
        QTest::newRow("header only") << u"mac-390-hdr.ape"_s << u"-d"_s << (1010 & 255)
                                     << "Error decoding frame"_ba;
        QTest::newRow("flipped CRC byte") << u"frame CRC"_s << u"-d"_s << (1009 & 255) << "CRC mismatch"_ba;
        // The message is matched as a part of the text, so "Error: 10" accepts any code that
        // begins with these digits, such as 1009 or 1010.
        QTest::newRow("truncated") << u"cut"_s << u"-d"_s << -1 << "Error: 10"_ba;
        // This row only verifies, and it is the MD5 sum of the file that has to reveal the changed
        // byte.
        QTest::newRow("flipped seek table byte, verified")
            << u"seek table"_s << u"-v"_s << (1009 & 255) << "MD5 sum of the file does not match"_ba;
        QTest::newRow("a WAVE file") << u"empty.wav"_s << u"-d"_s << (1002 & 255) << "Error: 1002"_ba;
    }

    void failures()
    {
        QFETCH(QString, file);
        QFETCH(QString, mode);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, message);
        QTemporaryDir dir;
        QString input = Corpus(file);
        // A name that is not a corpus file is taken as a kind of damage, and Damaged() makes the
        // input for it.
        if (!QFile::exists(input)) {
            input = dir.filePath(u"damaged.ape"_s);
            QVERIFY(WriteFile(input, Damaged(file)));
        }
        const QString out = dir.filePath(u"out.wav"_s);
        // Verifying takes no output name, so the argument list is one shorter.
        const TToolRun r = mode == u"-v" ? Mac({input, mode}) : Mac({input, out, mode});
        QCOMPARE(r.status, QProcess::NormalExit);
        if (exitCode >= 0)
            QCOMPARE(r.exitCode, exitCode);
        else
            QVERIFY(r.exitCode != 0);
        QVERIFY2(r.err.contains(message), r.err.constData());
        QVERIFY(r.out.isEmpty());
        QVERIFY(!QFile::exists(out)); // no partial WAVE is left
    }

    // Lengths a file states are bounded before anything is sized from
    // them: a file of a few bytes cannot make mac take gigabytes.
    void hostileHeadersStayInBounds_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("message");
        const QByteArray notApe = "not a Monkey's Audio file"_ba;
        // The header after the descriptor is missing: refused.
        QTest::newRow("52 bytes, 4 GB header and tail, verify")
            << ShortDescriptor(0xffffffffu, 0xffffffffu, 52) << u"-v"_s << (1002 & 255) << notApe;
        QTest::newRow("52 bytes, 4 GB header and tail, decode")
            << ShortDescriptor(0xffffffffu, 0xffffffffu, 52) << u"-d"_s << (1002 & 255) << notApe;
        // The length is near the 32-bit limit on purpose: adding the 24-byte header in 32 bits
        // would wrap round to 8 and look harmless.
        QTest::newRow("descriptor length beyond the file")
            << ShortDescriptor(0xfffffff0u, 0, 0xfffffff0u) << u"-v"_s << (1002 & 255) << notApe;
        // A whole header whose stored lengths exceed the file: FFmpeg judges it.
        QByteArray whole = ShortDescriptor(0xffffffffu, 0xffffffffu, 52) + QByteArray(24, '\0');
        // Here the 24 header bytes are present, though all zero, so the file gets past the check
        // that stops the rows above.
        QTest::newRow("whole header, 4 GB header and tail") << whole << u"-v"_s << -1 << "Error: "_ba;
        QByteArray old(32, '\0');
        old.replace(0, 4, "MAC ");
        // 3950 is 0x0F6E, stored as 6E and 0F. The loop below fills bytes 16 to 23, two
        // neighbouring 32-bit lengths, with their largest value.
        old[4] = char(3950 & 0xff);
        old[5] = char(3950 >> 8);
        for (int at : {16, 17, 18, 19, 20, 21, 22, 23})
            old[at] = char(0xff);
        QTest::newRow("3.95 header, 4 GB header and tail") << old << u"-v"_s << -1 << "Error: "_ba;
        // Found by fuzzing: 129 bytes whose frame claims 52 million blocks of audio.
        const QByteArray bomb = ReadFile(QStringLiteral(SONOQ_MAC_FIXTURES "/frame-of-52m-blocks.ape"));
        // Stops here if the fixture gave no data, so that an empty file does not stand in for the
        // real case.
        QVERIFY(!bomb.isEmpty());
        QTest::newRow("a frame of 52 million blocks")
            << bomb << u"-v"_s << (1010 & 255) << "a frame holds more samples than"_ba;
    }

    void hostileHeadersStayInBounds()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, mode);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, message);
        QTemporaryDir dir;
        const QString input = dir.filePath(u"small.ape"_s);
        QVERIFY(WriteFile(input, file));
        // The memory check further down allows 256 * 1024 KB, or 256 MiB. That is tighter than the
        // address space limit in MacMeasured and also holds in sanitizer builds, where that limit
        // is not set.
        const TMeasuredRun r = mode == u"-v" ? MacMeasured({input, mode})
                                             : MacMeasured({input, dir.filePath(u"out.wav"_s), mode});
        // False if a signal ended mac, so a crash or an abort does not count as a refusal.
        QVERIFY2(WIFEXITED(r.status), r.err.constData());
        if (exitCode >= 0)
            QCOMPARE(WEXITSTATUS(r.status), exitCode);
        else
            QVERIFY(WEXITSTATUS(r.status) != 0);
        QVERIFY2(r.err.contains(message), r.err.constData());
        // A decoder that runs at all holds some 60 MB under the sanitizers.
        QVERIFY2(r.maxRssKb < 256 * 1024, QByteArray::number(qlonglong(r.maxRssKb)).constData());

        // The library must refuse the same file when called directly, here inside the test's own
        // process and without a memory limit.
        const mac::DecodeResult result = mac::Decode(input.toStdString(), nullptr);
        QVERIFY(result.code != mac::c_Success);
        mac::ApeHeader header;
        std::FILE *f = std::fopen(input.toLocal8Bit().constData(), "rb");
        QVERIFY(f);
        const bool read = mac::ReadApeHeader(f, header);
        // Added in 64 bits: two lengths of 0xffffffff would wrap to 0xfffffffe in 32. After
        // reading, either both lengths are zero or the stored bytes lie wholly within the file.
        const quint64 stored = quint64(header.wavHeaderLength) + header.wavTailLength;
        QVERIFY(stored == 0 || (read && header.wavHeaderOffset + stored <= header.fileSize));
        std::fclose(f);
    }

    // Covers the command line itself: a mode this build lacks, a missing input, a missing or
    // unknown mode, and a verification that succeeds.
    void arguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("message");
        const QString ape = Corpus(u"mac-399.ape"_s);
        QTest::newRow("compression") << QStringList{u"in.wav"_s, u"out.ape"_s, u"-c2000"_s} << 1
                                     << "compression is not supported by this build"_ba;
        QTest::newRow("missing input")
            << QStringList{u"/nonexistent.ape"_s, u"-"_s, u"-d"_s} << 255 << "Input File Not Found..."_ba;
        QTest::newRow("no mode") << QStringList{ape} << 255 << "Usage:"_ba;
        QTest::newRow("unknown mode") << QStringList{ape, u"-"_s, u"-q"_s} << 255 << "Usage:"_ba;
        // Even the good news goes to the error stream, with exit code 0.
        QTest::newRow("verify") << QStringList{ape, u"-v"_s} << 0 << "no errors"_ba;
    }

    void arguments()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, message);
        const TToolRun r = Mac(args);
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(r.err.contains(message), r.err.constData());
        // None of these calls produces audio, so standard output stays empty, also where "-" names
        // it as the target.
        QVERIFY(r.out.isEmpty());
    }
};

// Runs without a GUI, on a QCoreApplication. The moc output is included here because TstMac is
// declared in a source file, not in a header.
QTEST_GUILESS_MAIN(TstMac)
#include "tst_mac.moc"
