// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "detector.h"
#include "hybrid.h"
#include "resample.h"
#include "wavereader.h"

#include "../RiffPadCases.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cmath>
#include <random>

using namespace Qt::StringLiterals;
using namespace lossycheck;

namespace {

// Tests a detector of MP3 traces in audio from two sides: in-process, through its reader, filter
// banks, rate converter and detect call, and from outside, by running the built auCDtect program
// and reading its console output. initTestCase must come first, as it makes the audio files with
// sox, lame and other encoders in one temporary folder that the later tests share. Detect gives a
// test the full verdict with grid, lattice and findings, while Run gives the exit code and output,
// which ConsoleRows turns into the rows a user would see. The program is looked up under
// SONOQ_BINARY_DIR, so that variable has to be set.
QString Tool()
{
    return qEnvironmentVariable("SONOQ_BINARY_DIR") + u"/bin/3rdParty/auCDtect"_s;
}

bool Shell(const QString &ADir, const QString &AScript)
{
    // The working directory lets the script use bare file names. With -e bash stops at a failing
    // command that stands alone or ends its && chain, and that command's exit code fails the call.
    // The two minutes cover the whole script, so each sound added to it uses up some of them.
    QProcess process;
    process.setWorkingDirectory(ADir);
    process.start(u"bash"_s, {u"-ec"_s, AScript});
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

struct TRun {
    // Stays at -1 when the program crashes or runs out of time, a value that none of the expected
    // exit codes (0, 1 and 2) can match.
    int ExitCode = -1;
    QByteArray Stdout;
};

TRun Run(const QStringList &AArgs)
{
    QProcess process;
    process.start(Tool(), AArgs);
    TRun run;
    // Output is dropped for a crash or a timeout, so ConsoleRows then gives an empty list. Callers
    // should check the exit code or the list before they call last() on it.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.ExitCode = process.exitCode();
    run.Stdout = process.readAllStandardOutput();
    return run;
}

// The rows a console shows: a CR starts its row again.
QStringList ConsoleRows(const QByteArray &AOutput)
{
    QStringList rows;
    // Section -1 is the text after the last CR: "[ 50%]\r[100%]" becomes "[100%]". A line without
    // a CR stays whole.
    for (const QString &line : QString::fromUtf8(AOutput).split(u'\n'))
        rows << line.section(u'\r', -1);
    // The newline that ends the output makes one more, empty element; without this step last()
    // would give that instead of the verdict. Empty rows further up are kept, as consoleRows
    // counts them.
    while (!rows.isEmpty() && rows.last().isEmpty())
        rows.removeLast();
    return rows;
}

// The 16-bit WAVE file of a given format tag: plain PCM (1) or
// WAVE_FORMAT_EXTENSIBLE (0xFFFE).
void WriteWave(const QString &APath, const QByteArray &AData, int AChannels, bool AExtensible)
{
    QByteArray fmt;
    // Both helpers append the low byte first by arithmetic, so the fmt fields don't depend on the
    // host's byte order, unlike the sizes written in chunk below.
    const auto u16 = [&](quint16 v) { fmt.append(char(v & 0xFF)).append(char(v >> 8)); };
    const auto u32 = [&](quint32 v) {
        u16(quint16(v & 0xFFFF));
        u16(quint16(v >> 16));
    };
    u16(AExtensible ? 0xFFFE : 1);
    u16(quint16(AChannels));
    u32(44100);
    u32(44100u * 2u * quint32(AChannels));
    u16(quint16(2 * AChannels));
    u16(16);
    if (AExtensible) {
        // The extension's size: 2 bytes of valid bits, 4 of channel mask and 16 of sub-format make
        // 22. With the 16 basic bytes and this size field the fmt body is 40 bytes long, so the
        // audio no longer starts at byte 44 as it does in the plain form.
        u16(22);
        u16(16);
        // Speaker mask: 3 is front left plus front right, 4 is front centre.
        u32(AChannels == 2 ? 3 : 4);
        fmt.append(QByteArray::fromHex("0100000000001000800000aa00389b71"));
    }
    QByteArray out = "RIFF";
    QByteArray body = "WAVE";
    const auto chunk = [&](const char *AId, const QByteArray &AContent) {
        body.append(AId, 4);
        // The size counts the content without its pad byte. The RIFF size below is taken from the
        // whole body and so does include "WAVE" and the pads.
        quint32 size = quint32(AContent.size());
        body.append(reinterpret_cast<const char *>(&size), 4); // little-endian host
        body.append(AContent);
        if (AContent.size() % 2)
            body.append('\0');
    };
    chunk("fmt ", fmt);
    chunk("data", AData);
    quint32 riffSize = quint32(body.size());
    out.append(reinterpret_cast<const char *>(&riffSize), 4).append(body);
    QFile file(APath);
    // QVERIFY returns from the function it stands in, which must therefore be void. On failure the
    // test is marked as failed, but the caller goes on with its next line.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(out);
}

QByteArray ReadAll(const QString &APath)
{
    QFile file(APath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Takes what follows the first "data" and its four size bytes, up to the end of the file. It
// searches for the bytes instead of walking the chunks, so it suits files with nothing behind the
// audio and no earlier "data" in the header. An unreadable file or a missing chunk gives an empty
// array.
QByteArray WaveData(const QString &APath)
{
    QFile file(APath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = file.readAll();
    const qsizetype at = all.indexOf("data");
    return at < 0 ? QByteArray() : all.mid(at + 8);
}

// Runs the detector without the program, so that tests can look at values the console line doesn't
// show. A file that can't be opened gives the default verdict, with no error reported here. The
// mode is the number the program takes after -m; lower ones look at more of the track.
Verdict Detect(const QString &APath, int AMode)
{
    WaveReader reader;
    Verdict verdict;
    if (reader.open(APath.toStdString()) != WaveError::None)
        return verdict;
    DetectOptions options;
    options.mode = AMode;
    detect(reader, options, verdict);
    return verdict;
}

// Two tones, one per channel, as floats in 16-bit units.
class TTones : public FrameSource {
public:
    TTones(int ARate, double AFirst, double ASecond) : FRate(ARate), FFirst(AFirst), FSecond(ASecond) {}
    int channels() const override { return 2; }
    int sampleRate() const override { return FRate; }
    // Four seconds at the given rate, which is why the conversion test expects four times the
    // target rate in frames.
    int64_t frames() const override { return int64_t(FRate) * 4; }
    // The exact value at any time, not just at a sample. Tests can thus compare a converter's
    // output with the true signal at instants that fall between two source samples.
    double At(double ASeconds, int AChannel) const
    {
        return 12000 * std::sin(2 * M_PI * (AChannel ? FSecond : FFirst) * ASeconds);
    }
    bool read(int64_t AFirst, int64_t ACount, std::vector<float> &AOut) override
    {
        // The buffer is sized and zeroed before it is filled, so frames before the start or past
        // the end read as silence and the caller still gets two floats for each frame asked for. A
        // converter's filter reaches over both edges and relies on that.
        AOut.assign(size_t(ACount) * 2, 0.0f);
        for (int64_t n = 0; n < ACount; ++n)
            for (int c = 0; c < 2; ++c)
                if (AFirst + n >= 0 && AFirst + n < frames())
                    AOut[size_t(2 * n + c)] = float(At(double(AFirst + n) / FRate, c));
        return true;
    }

private:
    int FRate;
    double FFirst, FSecond;
};

} // namespace

class TTestLossycheck : public QObject {
    Q_OBJECT

private:
    // Shared by the tests and removed with its files when the test object goes.
    QTemporaryDir FDir;
    QString Path(const char *AName) const { return FDir.filePath(QString::fromLatin1(AName)); }

private slots:
    void initTestCase()
    {
        // Qt Test calls this slot once before the others, and a failure here keeps them from
        // running.
        QVERIFY(FDir.isValid());
        // Plucked notes over independent pink noise in each channel, and
        // its LAME round trip; the other files derive from these two.
        QVERIFY(Shell(FDir.path(), uR"(
            for f in 196 247 330 294 392 262; do sox -R -q -n -r 44100 -c 1 -b 16 n$f.wav synth 0.5 pluck $f; done
            sox -R -q n196.wav n247.wav n330.wav n294.wav n392.wav n262.wav bar.wav
            sox -R -q bar.wav -c 2 notes.wav repeat 2 remix 1 1
            sox -R -q -n -r 44100 -c 2 -b 16 bed.wav synth 9 pinknoise pinknoise vol 0.06
            sox -R -q -m bed.wav notes.wav -b 16 genuine.wav norm -3 trim 0 9
            lame --quiet -b 160 genuine.wav x.mp3 && lame --quiet --decode x.mp3 mp3.wav
            sox -R -q -n -r 44100 -c 1 -b 16 sines.wav synth 8 sine 270 sine 361 remix 1,2 norm -3
            sox -R -q -n -r 44100 -c 1 -b 16 faint.wav synth 8 brownnoise vol 0.01
            sox -R -q -m sines.wav faint.wav -b 16 tones.wav
            lame --quiet -b 320 tones.wav t.mp3 && lame --quiet --decode t.mp3 tones320.wav
            sox -R -q tones320.wav -b 16 tones320quieter.wav gain -1
            sox -R -q mp3.wav trim1.wav trim 1s
            sox -R -q mp3.wav trim100.wav trim 100s
            sox -R -q genuine.wav -b 24 24bit.wav
            sox -R -q genuine.wav -b 8 8bit.wav
            sox -R -q genuine.wav -r 96000 rate96k.wav
            sox -R -q genuine.wav short.wav trim 0 4989s
            head -c $(( $(stat -c %s genuine.wav) / 2 )) genuine.wav > truncated.wav
            printf 'RIFF\044\000\000\000WAVEfmt ' > noformat.wav
            # MP3s made at 32 and 48 kHz and converted to 44.1 kHz by sox and by ffmpeg.
            lame --quiet -b 96 genuine.wav x32.mp3 && lame --quiet --decode x32.mp3 d32.wav
            sox -R -q d32.wav -r 44100 resampled32.wav
            lame --quiet --resample 48 -b 128 genuine.wav x48.mp3
            ffmpeg -v quiet -i x48.mp3 -ar 44100 -c:a pcm_s16le resampled48.wav
            # A genuine half and an MP3 half, 27 s each.
            sox -R -q genuine.wav genuine.wav genuine.wav long.wav
            lame --quiet -b 128 long.wav long.mp3 && lame --quiet --decode long.mp3 longmp3.wav
            sox -R -q long.wav longmp3.wav joined.wav
            # Quiet sawtooth notes whose bar repeats sample for sample.
            i=0; for n in 219:0.45 278:0.55 347:0.65 328:0.75 556:0.35 260:0.45 438:0.55 347:0.65; do
                sox -R -q -n -r 44100 -c 1 -b 16 saw$i.wav synth ${n#*:} sawtooth ${n%:*} fade 0.005 0 0.05; i=$((i + 1))
            done
            sox -R -q saw[0-7].wav sawbar.wav && sox -R -q sawbar.wav sawnotes.wav repeat 7 trim 0 30
            sox -R -q sawnotes.wav -c 2 sawnotes2.wav remix 1 1
            sox -R -q -n -r 44100 -c 2 -b 16 sawbed.wav synth 37 pinknoise pinknoise vol 0.01 trim 7 30
            sox -R -q -m sawbed.wav sawnotes2.wav -b 16 sawloud.wav norm -4 && sox -R -q sawloud.wav -b 16 sawloop.wav gain -20
            # Bright notes LAME codes mostly in short blocks, and a sparse chord, made at 48 and
            # 32 kHz and converted to 44.1 kHz by sox.
            sox -R -q sawloud.wav sawshort.wav trim 0 10
            lame --quiet --resample 48 -b 128 sawshort.wav saw48.mp3 && lame --quiet --decode saw48.mp3 dsaw48.wav
            sox -R -q dsaw48.wav -r 44100 sawresampled48.wav
            sox -R -q -n -r 44100 -c 1 -b 16 chord1.wav synth 10 sine 219 sine mix 278 sine mix 347 sine mix 438 norm -6
            sox -R -q chord1.wav -c 2 -b 16 chord.wav remix 1 1v0.7
            lame --quiet --resample 32 -b 128 chord.wav chord32.mp3 && lame --quiet --decode chord32.mp3 dchord32.wav
            sox -R -q dchord32.wav -r 44100 chordresampled32.wav
            # Traders' formats.
            flac -s genuine.wav -o genuine.flac && flac -s mp3.wav -o mp3.flac
            wavpack -q genuine.wav -o genuine.wv && wavpack -q mp3.wav -o mp3.wv
            "$SONOQ_BINARY_DIR/bin/3rdParty/shorten" mp3.wav mp3.shn
            sox -R -q mp3.wav -b 24 -r 96000 up96.wav && flac -s up96.wav -o up96.flac
            echo "not a wave file" > text.wav
        )"_s));
        // The samples of genuine.wav under another header: a different verdict in lastLine would
        // come from the header parsing and not from the audio.
        WriteWave(Path("extensible.wav"), WaveData(Path("genuine.wav")), 2, true);
        // A canonical header whose data size says what a writer that could
        // not seek leaves, or more than the file holds.
        WriteWave(Path("plain.wav"), WaveData(Path("genuine.wav")), 2, false);
        const QByteArray plain = ReadAll(Path("plain.wav"));
        const auto withDataSize = [&](const char *AName, quint32 ASize, qsizetype ACut) {
            // The plain header is 12 bytes of RIFF, 24 of fmt and 8 of data header, so the data
            // size sits at byte 40 and the audio at 44. Calling data() on the copy detaches it,
            // which leaves the shared bytes intact for the next call.
            QByteArray wave = plain.left(ACut);
            qToLittleEndian(ASize, wave.data() + 40);
            QFile file(Path(AName));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(wave) == wave.size());
        };
        withDataSize("size0.wav", 0, plain.size());
        withDataSize("size7ffff000.wav", 0x7ffff000, plain.size());
        withDataSize("sizeffffffff.wav", 0xffffffff, plain.size());
        // The header states the full size, but the last byte is gone, so the file ends inside a
        // 16-bit sample.
        withDataSize("halfsample.wav", quint32(plain.size() - 44), plain.size() - 1);
    }

    // The long window meets the Princen-Bradley condition, so the MDCT's
    // overlapping blocks cancel their time-domain aliasing.
    // The pad byte rule of the shared chunk reader: these files read as
    // shorten's tests and shntool's read them.
    void padByteRule_data()
    {
        // The column names and types must match the QFETCH lines of the test, which runs once for
        // each row.
        QTest::addColumn<QByteArray>("wave");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<qint64>("bytes");
        for (const riffpad::Case &c : riffpad::Cases())
            QTest::newRow(c.Name) << c.Wave << c.AudioOffset << c.AudioBytes;
    }

    void padByteRule()
    {
        QFETCH(QByteArray, wave);
        QFETCH(qint64, offset);
        QFETCH(qint64, bytes);
        QFile file(Path("pad.wav"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(wave), wave.size());
        // Rows reuse one file name. Closing flushes the buffered bytes, which the reader, opening
        // the file on its own, could otherwise miss.
        file.close();
        WaveReader reader;
        QCOMPARE(int(reader.open(file.fileName().toStdString())), int(WaveError::None));
        QCOMPARE(reader.channels(), 2);
        // A frame is two channels of two bytes: 20000 bytes make 5000 frames. The files with an
        // odd data size of 20001 bytes must give 5000 as well.
        QCOMPARE(reader.frames(), bytes / 4);
        std::vector<float> read;
        QVERIFY(reader.read(0, reader.frames(), read));
        // The reader hands out floats in 16-bit units, and a float holds any 16-bit integer
        // exactly, so the cast back loses nothing. Comparing bytes then shows a start that is off
        // by one: reading from 68 where the audio begins at 67 would pair the wrong halves of the
        // samples.
        std::vector<int16_t> samples(read.begin(), read.end());
        const QByteArray audio = wave.mid(offset, bytes);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(samples.data()), qsizetype(samples.size() * 2)),
                 audio);
    }

    void windowIdentity()
    {
        // The second half of one 36-sample window (n + 18) overlaps the first half of the next
        // (n). Their squares must add up to 1 at each of the 18 positions.
        const auto pb = [](BlockType AFirst, BlockType ASecond, int n) {
            const double a = blockWindow(AFirst, n + 18), b = blockWindow(ASecond, n);
            return std::fabs(a * a + b * b - 1);
        };
        // Long to long, long to start and stop to long.
        for (int n = 0; n < 18; ++n) {
            QVERIFY(pb(BlockType::Long, BlockType::Long, n) < 1e-12);
            QVERIFY(pb(BlockType::Long, BlockType::Start, n) < 1e-12);
            QVERIFY(pb(BlockType::Stop, BlockType::Long, n) < 1e-12);
        }
        // The analysis window is the standard's: a few landmarks of Table C.1.
        const auto &c = analysisWindow();
        // A fuzzy comparison with zero passes for an exact zero alone. The synthesis window is the
        // analysis window times 32: 32 x 0.035780907 = 1.144989024.
        QCOMPARE(c[0], 0.0f);
        QCOMPARE(c[256], 0.035780907f);
        QCOMPARE(synthesisWindow(256), 1.144989024f);
        QCOMPARE(c[511], 0.000000477f);
    }

    // Analysis and synthesis give the input back: the polyphase bank up to
    // its delay and near-perfect reconstruction, the MDCT with the
    // butterflies and the odd-band inversion exactly.
    void filterBankReconstruction()
    {
        constexpr int kSteps = 18 * 12;
        // Step t reads the 512 samples from 32t on. The last step, 215, ends before sample 7392,
        // within the 7424 allocated.
        std::vector<float> x(size_t(512 + 32 * kSteps));
        // The fixed seed repeats the same noise in each run, so a failure can be reproduced.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> uniform(-8000.0f, 8000.0f);
        for (float &v : x)
            v = uniform(random);
        std::vector<std::array<float, kSubbands>> sub(kSteps);
        for (int t = 0; t < kSteps; ++t)
            polyphaseAnalysis(&x[size_t(32 * t)], sub[size_t(t)].data());

        // Polyphase synthesis: find the delay, then compare.
        std::vector<float> out(size_t(32 * kSteps));
        // The synthesis keeps its history here between calls, so it starts at zero and the steps
        // must run in order with the same buffer.
        std::vector<float> v(1024, 0.0f);
        for (int t = 0; t < kSteps; ++t)
            polyphaseSynthesis(sub[size_t(t)].data(), v.data(), &out[size_t(32 * t)]);
        double bestError = 1e300, signal = 0;
        int bestDelay = 0;
        // A delay of 0 would mean that output i equals the last sample of its analysis window, x[i
        // + 511]. Starting at output 2048 skips the filter's run-in and keeps the index in range:
        // it lies between 2048 + 511 - 1023 = 1536 and 6911 + 511 = 7422.
        for (int delay = 0; delay < 1024; ++delay) {
            double e = 0, s = 0;
            for (size_t i = 2048; i < out.size(); ++i) {
                const double d = out[i] - x[i + 511 - size_t(delay)];
                e += d * d;
                s += double(out[i]) * out[i];
            }
            if (e < bestError) {
                bestError = e;
                bestDelay = delay;
                signal = s;
            }
        }
        // With this delay output i matches x[i - 1]. A shift by a single sample would move each
        // grid offset found later.
        QCOMPARE(bestDelay, 512);
        const double snr = 10 * std::log10(signal / bestError);
        // 80 dB means an error power of a hundred-millionth of the signal's; the polyphase bank is
        // not exact by design.
        QVERIFY2(snr > 80, qPrintable(u"polyphase round trip at %1 dB"_s.arg(snr)));

        // MDCT, butterflies and inversion, then their inverses with overlap-add.
        std::vector<std::array<float, kSubbands>> rebuilt(kSteps, std::array<float, kSubbands>{});
        const auto &w = mdctMatrix();
        for (int g = 0; g + 36 <= kSteps; g += 18) {
            float lines[kGranule];
            granuleLines(reinterpret_cast<const float(*)[kSubbands]>(sub[size_t(g)].data()), lines);
            // The butterflies mix lines of neighbouring subbands, so they have to be undone before
            // the inverse transform, which works within one subband.
            aliasRestore(lines);
            for (int sb = 0; sb < kSubbands; ++sb)
                for (int j = 0; j < 36; ++j) {
                    float y = 0;
                    for (int m = 0; m < 18; ++m)
                        y += w[size_t(m)][size_t(j)] * lines[18 * sb + m];
                    y /= 9;
                    // Odd time steps of odd subbands had their sign turned before the MDCT;
                    // turning it again gives the subband samples back.
                    rebuilt[size_t(g + j)][size_t(sb)] += (sb & 1) && (j & 1) ? -y : y;
                }
        }
        double worst = 0;
        // The first and last 18 steps are covered by a single block, so their aliasing has no
        // partner to cancel it. Steps 18 to 197 are compared.
        for (int t = 18; t < kSteps - 18; ++t)
            for (int sb = 0; sb < kSubbands; ++sb)
                worst = std::max(
                    worst, double(std::fabs(rebuilt[size_t(t)][size_t(sb)] - sub[size_t(t)][size_t(sb)])));
        QVERIFY2(worst < 0.05, qPrintable(u"MDCT round trip off by %1"_s.arg(worst)));
    }

    // An MP3 decode shows one grid position in left, right and mid; a
    // trimmed copy shows it moved by the trim; the genuine file shows none.
    void gridPosition()
    {
        const Verdict mp3 = Detect(Path("mp3.wav"), 20);
        QVERIFY(mp3.grid.halvesAgree);
        QVERIFY2(mp3.grid.z > 20, qPrintable(QString::number(mp3.grid.z)));
        for (int c = 0; c < 3; ++c) {
            // The channel array holds kBlockShapes entries for each of left, right and mid in
            // turn. This index picks the first shape of each.
            QVERIFY(mp3.grid.channel[size_t(c * kBlockShapes)].usable);
            QCOMPARE(mp3.grid.channel[size_t(c * kBlockShapes)].offset, mp3.grid.offset);
        }
        for (int trim : {1, 100}) {
            const Verdict trimmed = Detect(Path(trim == 1 ? "trim1.wav" : "trim100.wav"), 20);
            // Cutting samples off the start brings the grid nearer by as many. The granule length
            // is added before the remainder so that it can't go negative: with 576 samples, an
            // offset of 40 and a trim of 100 give 516.
            QCOMPARE(trimmed.grid.offset, (mp3.grid.offset - trim + kGranule) % kGranule);
            QCOMPARE(trimmed.kind, VerdictKind::Mpeg);
        }
        const Verdict genuine = Detect(Path("genuine.wav"), 20);
        // The limits of 5 here and 20 above lie far apart, so small changes in the statistics fail
        // neither test while a real loss of contrast does.
        QVERIFY2(genuine.grid.z < 5, qPrintable(QString::number(genuine.grid.z)));
        QCOMPARE(genuine.kind, VerdictKind::Cdda);
    }

    // Two pure tones at 320 kbit/s leave few lines at zero, but their loud
    // lines lie on the quantiser's lattice at the grid, also after a gain
    // of -1 dB (found with that gain); the genuine tones lie on none.
    void quantiserLattice()
    {
        // Both MP3s came from the same encoder and decoder at 44.1 kHz, so their granules start at
        // the same place. The position found in the easy file serves as the reference for the
        // tones.
        const int grid = Detect(Path("mp3.wav"), 40).grid.offset;
        const Verdict tones = Detect(Path("tones320.wav"), 8);
        QVERIFY(tones.grid.lattice.found);
        QCOMPARE(tones.grid.lattice.offset, grid);
        QCOMPARE(tones.kind, VerdictKind::Mpeg);
        QVERIFY(tones.percent >= 95);
        // Mode 40's four segments fall short of the proof; a second look finds it.
        QCOMPARE(Detect(Path("tones320.wav"), 40).kind, VerdictKind::Mpeg);
        const Verdict quieter = Detect(Path("tones320quieter.wav"), 8);
        QVERIFY(quieter.grid.lattice.found);
        QCOMPARE(quieter.grid.lattice.offset, grid);
        // Steps are quarter powers of two, so a gain is known up to one.
        const auto fraction = [](double AGain) { return std::fmod(4 * std::log2(AGain) + 8, 1.0); };
        QVERIFY2(std::fabs(fraction(quieter.grid.lattice.gain) - fraction(std::pow(10.0, -1 / 20.0))) < 1e-3,
                 qPrintable(QString::number(quieter.grid.lattice.gain)));
        QCOMPARE(quieter.kind, VerdictKind::Mpeg);
        const Verdict genuine = Detect(Path("tones.wav"), 8);
        QVERIFY(!genuine.grid.lattice.found);
        // Weaker than asking for CDDA: an undecided verdict passes too, as long as it isn't MPEG.
        QVERIFY(genuine.kind != VerdictKind::Mpeg);
        // The chord is tested at the converted rates, too.
        for (const int mode : {8, 40})
            QCOMPARE(Detect(Path("chord.wav"), mode).kind, VerdictKind::Cdda);
    }

    // The converter takes each output frame at the source's time n x in/out,
    // closer than 16-bit rounding for content inside the lower rate's band.
    void conversion_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<double>("high");
        // The high tone lies below half the lower of the two rates, 14500 against 16000 Hz in this
        // row. A tone above that would be filtered out, and the comparison would fail for a
        // correct converter.
        QTest::newRow("44.1 to 32 kHz") << 44100 << 32000 << 14500.0;
        QTest::newRow("44.1 to 48 kHz") << 44100 << 48000 << 20000.0;
        QTest::newRow("96 to 44.1 kHz") << 96000 << 44100 << 20000.0;
        QTest::newRow("96 to 48 kHz") << 96000 << 48000 << 21500.0;
    }

    void conversion()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(double, high);
        TTones tones(from, 997, high);
        ResampledSource converted(tones, to);
        QCOMPARE(converted.sampleRate(), to);
        QCOMPARE(converted.frames(), int64_t(to) * 4);
        std::vector<float> out;
        const int64_t first = to; // one second in, away from the edges
        QVERIFY(converted.read(first, 3000, out));
        double worst = 0;
        for (int64_t n = 0; n < 3000; ++n)
            for (int c = 0; c < 2; ++c)
                worst =
                    std::max(worst, std::fabs(out[size_t(2 * n + c)] - tones.At(double(first + n) / to, c)));
        // In 16-bit units, so below the half step that rounding to integers may cost.
        QVERIFY2(worst < 0.3, qPrintable(QString::number(worst)));
        // Frames before the start read from silence.
        QVERIFY(converted.read(-100, 10, out));
        QCOMPARE(out.size(), size_t(20));
    }

    // An MP3 at 32 or 48 kHz converted to 44.1 kHz shows its grid at the
    // encoder's rate; an MP3 upsampled to 96 kHz at 44.1 kHz.
    void convertedMp3_data()
    {
        // The family column is the exact text of the first finding, so a new wording in the
        // detector has to be repeated here.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("family");
        QTest::newRow("32 kHz by sox") << "resampled32.wav"
                                       << "MP3 upsampled from 32 kHz";
        QTest::newRow("48 kHz by ffmpeg") << "resampled48.wav"
                                          << "MP3 resampled from 48 kHz";
        QTest::newRow("short blocks, 48 kHz by sox") << "sawresampled48.wav"
                                                     << "MP3 resampled from 48 kHz";
        QTest::newRow("sparse chord, 32 kHz by sox") << "chordresampled32.wav"
                                                     << "MP3 upsampled from 32 kHz";
        QTest::newRow("upsampled to 24/96 FLAC") << "up96.flac"
                                                 << "MP3 upsampled from 44.1 kHz";
        QTest::newRow("at its own rate") << "mp3.wav"
                                         << "MP3";
    }

    void convertedMp3()
    {
        QFETCH(QString, file);
        QFETCH(QString, family);
        // One slow and one fast mode, since the fast one sees fewer segments and could miss what
        // the slow one finds.
        for (const int mode : {8, 40}) {
            const Verdict v = Detect(Path(file.toLatin1().constData()), mode);
            QCOMPARE(v.kind, VerdictKind::Mpeg);
            QVERIFY(v.percent >= 90);
            // The check for an empty list has to come first, as front() on one is undefined. The
            // finding that decides the verdict is expected at the front.
            QVERIFY(!v.findings.empty() && v.findings.front().found);
            QCOMPARE(QString::fromStdString(v.findings.front().family), family);
        }
    }

    // A file assembled from a genuine track and an MP3 decode is lossy, and
    // the stretch found lies in the MP3 half; the genuine half alone is not.
    void halfLossy()
    {
        QProcess process;
        // Started directly because Run keeps standard output alone, while the stretch that -v
        // reports goes to standard error.
        process.start(Tool(), {u"-v"_s, Path("joined.wav")});
        QVERIFY(process.waitForFinished(120000));
        QVERIFY(
            ConsoleRows(process.readAllStandardOutput()).last().startsWith(u"This track looks like MPEG"_s));
        const QString err = QString::fromUtf8(process.readAllStandardError());
        // The genuine part is 3 x 9 = 27 s long and the MP3 part as much, so the true stretch runs
        // from 0:27 to 0:54. The pattern allows a start of 0:20 or 0:30 and an end of 0:53 or
        // 0:54.
        QVERIFY2(err.contains(QRegularExpression(u"MPEG grid from 0:[23]0 to 0:5[34] \\(MP3\\)"_s)),
                 qPrintable(err));
        for (const int mode : {8, 40})
            QVERIFY(Detect(Path("long.wav"), mode).kind != VerdictKind::Mpeg);
    }

    // A loop at the fast modes: few segments, each a copy of the others,
    // once posed as the grid of an MP3 converted from 48 kHz.
    void loopIsNotAGrid()
    {
        for (const int mode : {30, 40}) {
            // The bar's eight notes last 4.4 s together and fill 30 s almost seven times, so
            // segments from different places can hold the same notes. Agreement between them is
            // then no independent evidence of a grid.
            const Verdict v = Detect(Path("sawloop.wav"), mode);
            QVERIFY2(v.kind != VerdictKind::Mpeg,
                     qPrintable(QString::fromStdString(v.findings.front().family)));
        }
    }

    // FLAC, WavPack and Shorten files are read directly.
    void tradersFormats_data()
    {
        QTest::addColumn<QString>("file");
        // The enum travels as an int, a type Qt's test tables handle without registration.
        QTest::addColumn<int>("kind");
        QTest::newRow("FLAC genuine") << "genuine.flac" << int(VerdictKind::Cdda);
        QTest::newRow("FLAC of an MP3") << "mp3.flac" << int(VerdictKind::Mpeg);
        QTest::newRow("WavPack genuine") << "genuine.wv" << int(VerdictKind::Cdda);
        QTest::newRow("WavPack of an MP3") << "mp3.wv" << int(VerdictKind::Mpeg);
        QTest::newRow("Shorten of an MP3") << "mp3.shn" << int(VerdictKind::Mpeg);
    }

    void tradersFormats()
    {
        QFETCH(QString, file);
        QFETCH(int, kind);
        const QString path = Path(file.toLatin1().constData());
        WaveReader reader;
        QCOMPARE(int(reader.open(path.toStdString())), int(WaveError::None));
        QCOMPARE(reader.sampleRate(), 44100);
        // Nine seconds, 396900 frames, also for the MP3 decodes: neither the MP3 round trip nor
        // the container may add or lose a frame.
        QCOMPARE(reader.frames(), qint64(9 * 44100));
        // The reader was called directly above; this run shows that the program gets through the
        // same file to a verdict.
        const TRun run = Run({u"-m20"_s, path});
        QCOMPARE(run.ExitCode, 0);
        QVERIFY(ConsoleRows(run.Stdout)
                    .last()
                    .startsWith(kind == int(VerdictKind::Cdda) ? u"This track looks like CDDA"_s
                                                               : u"This track looks like MPEG"_s));
    }

    // A Monkey's Audio file decodes through our decoder; a damaged FLAC file is an error.
    void apeAndDamage()
    {
        const QString ape = qEnvironmentVariable("SONOQ_CORPUS") + u"/taglib-testdata/data/mac-399.ape"_s;
        // The corpus is optional: without the file this half is passed over and the FLAC half
        // still runs.
        if (QFile::exists(ape)) {
            WaveReader reader;
            QCOMPARE(int(reader.open(ape.toStdString())), int(WaveError::None));
            QVERIFY(reader.frames() > 0);
            const TRun run = Run({u"-m8"_s, ape});
            QCOMPARE(run.ExitCode, 0);
            // The sound of this file isn't known to the test, so an undecided result is as good as
            // a verdict. What counts is that decoding reached the end without an error.
            QVERIFY(ConsoleRows(run.Stdout).last().startsWith(u"Could not qualify"_s) ||
                    ConsoleRows(run.Stdout).last().startsWith(u"This track looks like"_s));
        }
        QByteArray flac = ReadAll(Path("genuine.flac"));
        // The start of the file stays valid, so the damage lies in the missing audio and not in
        // the header.
        flac.truncate(flac.size() / 2);
        QFile cut(Path("cut.flac"));
        QVERIFY(cut.open(QIODevice::WriteOnly) && cut.write(flac) == flac.size());
        cut.close();
        const TRun run = Run({u"-m8"_s, Path("cut.flac")});
        QCOMPARE(run.ExitCode, 1);
        QVERIFY(ConsoleRows(run.Stdout).last().startsWith(u"error: file is possibly truncated or corrupt"_s));
    }

    // What the lossy-check page reads: the last line of the output.
    void lastLine_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("line");
        // Accepts 90 to 100 percent. The anchors at both ends make the whole line part of the
        // contract, not just its beginning.
        const QString cdda = u"^This track looks like CDDA with probability (9[0-9]|100)%$"_s;
        const QString mpeg = u"^This track looks like MPEG with probability (9[0-9]|100)%$"_s;
        QTest::newRow("genuine") << "genuine.wav"
                                 << "-m8" << cdda;
        QTest::newRow("mp3 decoded") << "mp3.wav"
                                     << "-m8" << mpeg;
        QTest::newRow("extensible") << "extensible.wav"
                                    << "-m20" << cdda;
        // A file cut short is an error, as sox's "Premature EOF" is on the spectral page.
        const QString truncated = u"^error: file is possibly truncated or corrupt$"_s;
        QTest::newRow("truncated") << "truncated.wav"
                                   << "-m20" << truncated;
        QTest::newRow("cut inside a sample") << "halfsample.wav"
                                             << "-m20" << truncated;
        // This size is taken at its word and so exceeds the file, while 0 and 0x7ffff000 in the
        // next rows count as unknown and the audio is read to the end.
        QTest::newRow("data size 0xffffffff") << "sizeffffffff.wav"
                                              << "-m20" << truncated;
        QTest::newRow("data size 0, read to the end") << "size0.wav"
                                                      << "-m20" << cdda;
        QTest::newRow("data size 0x7ffff000, read to the end") << "size7ffff000.wav"
                                                               << "-m20" << cdda;
        // 4989 frames are about 0.11 s at 44.1 kHz, too little for a verdict. That isn't an error,
        // and lastLine expects exit code 0 for it.
        QTest::newRow("a few frames") << "short.wav"
                                      << "-m8" << u"^Could not qualify the source of this track$"_s;
        QTest::newRow("96 kHz") << "rate96k.wav"
                                << "-m40" << cdda;
        QTest::newRow("24-bit") << "24bit.wav"
                                << "-m8" << cdda;
        QTest::newRow("8-bit") << "8bit.wav"
                               << "-m8" << u"^error: file format is not supported$"_s;
        QTest::newRow("not a wave") << "text.wav"
                                    << "-m8" << u"^error: can't read wave header$"_s;
        QTest::newRow("no data chunk") << "noformat.wav"
                                       << "-m8" << u"^error: can't read wave header$"_s;
        QTest::newRow("missing") << "missing.wav"
                                 << "-m8" << u"^error: can't open file$"_s;
        // The dot is joined to the temporary folder's path and names the folder itself, which must
        // be refused like a missing file.
        QTest::newRow("a folder") << "."
                                  << "-m8" << u"^error: can't open file$"_s;
    }

    void lastLine()
    {
        QFETCH(QString, file);
        QFETCH(QString, mode);
        QFETCH(QString, line);
        const TRun run = Run({mode, FDir.filePath(file)});
        const QStringList rows = ConsoleRows(run.Stdout);
        // Guards the first() and last() calls below, which need at least one row.
        QVERIFY(!rows.isEmpty());
        QVERIFY2(QRegularExpression(line).match(rows.last()).hasMatch(), qPrintable(rows.last()));
        // The exit code has to agree with the text: 1 for a last row that starts with "error: ", 0
        // for a verdict or an undecided track.
        QCOMPARE(run.ExitCode, rows.last().startsWith(u"error: "_s) ? 1 : 0);
        QVERIFY(rows.first().startsWith(u"lossycheck: lossy-artifact detector of Sonoquill, version "_s));
    }

    // The console shows three banner lines, one progress row rewritten in
    // place up to [100%], and the verdict.
    void consoleRows()
    {
        const TRun run = Run({u"-m40"_s, Path("genuine.wav")});
        QCOMPARE(run.ExitCode, 0);
        const QStringList rows = ConsoleRows(run.Stdout);
        // Three banner rows, an empty one, the progress row and the verdict.
        QCOMPARE(rows.size(), 6);
        QCOMPARE(rows[3], QString());
        QCOMPARE(rows[4], u"[100%]"_s);
        QVERIFY(rows[5].startsWith(u"This track looks like "_s));
        // Taken from the raw output, since ConsoleRows has already dropped the steps that later
        // ones overwrote. Index 4 is the same row there, as CRs don't split lines.
        const QByteArray progress = run.Stdout.split('\n').value(4);
        const QList<QByteArray> steps = progress.split('\r');
        QVERIFY(steps.size() > 3);
        int last = -1;
        for (const QByteArray &step : steps) {
            // A CR at the start or end of the row leaves an empty piece, which is no step.
            if (step.isEmpty())
                continue;
            // The number is padded with spaces to three places, as in "[  5%]", "[ 50%]" and
            // "[100%]". A constant width lets each step cover the one before it completely.
            const auto m = QRegularExpression(u"^\\[([ \\d]{2}\\d)%\\]$"_s).match(QString::fromLatin1(step));
            QVERIFY2(m.hasMatch(), step.constData());
            const int percent = m.captured(1).trimmed().toInt();
            // Strictly rising, so printing the same percentage twice fails too. Starting from -1
            // lets the first step be 0.
            QVERIFY(percent > last);
            last = percent;
        }
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("lastLine");
        // Help is a success and exits with 0. Mistakes on the command line exit with 2, which
        // tells them apart from the 1 of a file that can't be judged.
        QTest::newRow("help") << QStringList{u"-h"_s} << 0 << u"Shorten file"_s;
        // The modes end at 40, so this is the first number past the range. The tests create no
        // x.wav, and the expected message names the argument: arguments are checked before a file
        // is opened.
        QTest::newRow("mode 41") << QStringList{u"-m41"_s, u"x.wav"_s} << 2
                                 << u"error: invalid argument '-m41'"_s;
        QTest::newRow("mode empty") << QStringList{u"-m"_s, u"x.wav"_s} << 2
                                    << u"error: invalid argument '-m'"_s;
        QTest::newRow("mode not a number")
            << QStringList{u"-m8x"_s, u"x.wav"_s} << 2 << u"error: invalid argument '-m8x'"_s;
        QTest::newRow("unknown option")
            << QStringList{u"-q"_s, u"x.wav"_s} << 2 << u"error: invalid argument '-q'"_s;
        QTest::newRow("two files") << QStringList{u"a.wav"_s, u"b.wav"_s} << 2
                                   << u"error: invalid argument 'b.wav'"_s;
        QTest::newRow("no file") << QStringList{u"-m8"_s} << 2 << u"error: no file given"_s;
    }

    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, lastLine);
        const TRun run = Run(args);
        QCOMPARE(run.ExitCode, exitCode);
        const QStringList rows = ConsoleRows(run.Stdout);
        // The usage text is expected on standard output in the error cases as well, because Run
        // doesn't collect standard error.
        QVERIFY(rows.join(u'\n').contains(u"Usage: auCDtect"_s));
        QVERIFY2(rows.last().startsWith(lastLine), qPrintable(rows.last()));
    }
};

// Sets up an application object without a GUI, so no display is needed. The include after it
// brings in the meta-object code for the Q_OBJECT class, which is defined in this source and not
// in a header.
QTEST_GUILESS_MAIN(TTestLossycheck)
#include "tst_lossycheck.moc"
