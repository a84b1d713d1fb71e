// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "codecs.h"
#include "wavereader.h"

#include "../ToolTestSupport.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cmath>
#include <random>

using namespace Qt::StringLiterals;
using namespace lossycheck;

namespace {

// Six seconds of plucked strings in a room over a pink noise bed, its
// transcodes through Debian's encoders (decoded by ffmpeg, Opus once at
// 48 kHz), and genuine material that shares a trait with a transcode: band
// limits, a sweep's few lines, a worn record's clicks, a voice's harmonics.
// A dense sawtooth master leaves AAC few lines at zero, opusdec dithers its
// output, and a voice over a faint bed holds AAC's grid only in its quieter
// passages: these are transcoded too.
const char *const kFixtures = R"(
sx="sox -R -q"
# A bar of notes of one wave form, at the frequencies given: notes WAVE OUT FREQUENCY...
notes() {
    wave=$1 out=$2; shift 2
    parts="" i=0
    for f in "$@"; do
        $sx -n -r 44100 -c 1 -b 16 $wave$i.wav synth 0.3$((i % 4)) $wave $f fade 0.004 0 0.04
        parts="$parts $wave$i.wav"; i=$((i + 1))
    done
    $sx $parts $out
}
notes pluck bar.wav 220 277 330 247 392 294 440 262
$sx bar.wav notes.wav repeat 3 trim 0 6
$sx notes.wav -c 2 notes2.wav remix 1 1v0.8
$sx -n -r 44100 -c 2 -b 16 bed.wav synth 6 pinknoise pinknoise vol 0.05
$sx -m bed.wav notes2.wav -b 16 genuine.wav reverb 40 50 60 norm -3
ff="ffmpeg -nostdin -loglevel error -y"
$ff -i genuine.wav -c:a aac -b:a 128k a.m4a && $ff -i a.m4a -c:a pcm_s16le aac128.wav
$ff -i genuine.wav -ac 1 -c:a aac -b:a 96k c.m4a && $ff -i c.m4a -c:a pcm_s16le aacmono.wav
$ff -i genuine.wav -c:a aac -b:a 256k b.m4a && $ff -i b.m4a -c:a pcm_s16le b.wav && sox b.wav aac256trim.wav trim 333s
oggenc -Q -q 4 -o v.ogg genuine.wav && $ff -i v.ogg -c:a pcm_s16le vorbis4.wav
flac -s -o vorbis4.flac vorbis4.wav
$ff -i genuine.wav -c:a libvorbis -q:a 6 w.ogg && $ff -i w.ogg -c:a pcm_s16le vorbis6.wav
opusenc --quiet --bitrate 96 genuine.wav o.opus && $ff -i o.opus -ar 44100 -c:a pcm_s16le opus96.wav
$ff -i genuine.wav -c:a libopus -b:a 160k p.opus && $ff -i p.opus -c:a pcm_s16le opus160at48k.wav
$ff -i genuine.wav -c:a mp2 -b:a 192k m.mp2 && $ff -i m.mp2 -c:a pcm_s16le mp2-192.wav
twolame --quiet -b 256 genuine.wav t.mp2 && $ff -i t.mp2 -c:a pcm_s16le mp2-256.wav
$sx genuine.wav master16k.wav sinc -16000
$sx genuine.wav master19k8.wav sinc -19800
notes sawtooth sawbar.wav 173 311 229 346 415 343 519 458
$sx sawbar.wav saw.wav repeat 3 trim 0 6 remix 1 1v0.8
$sx -n -r 44100 -c 2 -b 16 bed2.wav synth 6 pinknoise pinknoise vol 0.04
$sx -m bed2.wav saw.wav -b 16 dense.wav sinc -18000 norm -1
$ff -i dense.wav -c:a aac -b:a 192k d.m4a && $ff -i d.m4a -c:a pcm_s16le aac192dense.wav
opusenc --quiet --bitrate 96 dense.wav q.opus && opusdec --quiet --rate 44100 q.opus opus96opusdec.wav
$sx -n -r 44100 -c 2 -b 16 sweep.wav synth 6 sine 30/20000 sine 50/18000 vol 0.5
parts=""
i=0
for p in 110 135 122 150 98 128; do
    $sx -n -r 44100 -c 1 -b 16 s$i.wav synth 0.2$((i % 3 * 3)) sawtooth $p:$((p + 25)) fade 0.02 0 0.05 \
        equalizer $((500 + i * 60)) 1q 14 equalizer 1500 2q 10 equalizer 2600 3q 8 lowpass 5000 pad 0 0.07
    parts="$parts s$i.wav"; i=$((i + 1))
done
$sx $parts syl.wav
$sx syl.wav voice.wav repeat 6 trim 0 6 tremolo 4.5 40 remix 1 1 norm -3
$sx -n -r 44100 -c 2 -b 16 bed3.wav synth 6 pinknoise pinknoise vol 0.003
$sx -m bed3.wav voice.wav -b 16 voicebed.wav norm -3
$ff -i voicebed.wav -c:a aac -b:a 256k e.m4a && $ff -i e.m4a -c:a pcm_s16le e.wav && sox e.wav aac256voicetrim.wav trim 517s
$sx -m genuine.wav clicks.wav -b 16 vinyl.wav sinc -18500
)";

// Builds the plain 44-byte header for 16-bit stereo at 44.1 kHz and writes it in front of the
// samples. ASamples is interleaved, left then right, so its length is twice the number of frames.
// QVERIFY returns from this helper only: a failed write marks the running test as failed, but the
// caller goes on.
void WriteStereoWave(const QString &APath, const std::vector<int16_t> &ASamples)
{
    // The byte count comes from single values of two bytes each, not from frames: two seconds of
    // stereo are 176400 values and 352800 bytes.
    QByteArray data(reinterpret_cast<const char *>(ASamples.data()), qsizetype(ASamples.size() * 2));
    QByteArray header("RIFF");
    const auto le32 = [&header](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        header.append(b, 4);
    };
    const auto le16 = [&header](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        header.append(b, 2);
    };
    // The RIFF length leaves out its own first eight bytes, so it is 44 - 8 = 36 header bytes plus
    // the samples.
    le32(quint32(36 + data.size()));
    header.append("WAVEfmt ");
    // The format chunk is 16 bytes long: integer PCM (1), two channels, the rate, the bytes per
    // second, the bytes per frame and the bits per sample. These must agree with each other: 2
    // channels of 2 bytes give 4 per frame and 176400 per second.
    le32(16);
    le16(1);
    le16(2);
    le32(44100);
    le32(44100 * 4);
    le16(4);
    le16(16);
    header.append("data");
    le32(quint32(data.size()));
    QVERIFY(WriteFile(APath, header + data));
}

// A worn record's clicks: sparse impulses of random size and sign, a few
// samples long, slightly different in the two channels.
std::vector<int16_t> Clicks(int ASeconds)
{
    // A fixed seed gives the generator the same sequence on each run, so a verdict on vinyl.wav
    // does not change from one run to the next.
    std::mt19937 rng(4711);
    // The mean gap is 700 frames, which makes about 63 clicks a second.
    std::exponential_distribution<double> gap(1 / 700.0);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<int16_t> s(size_t(ASeconds) * 44100 * 2, 0);
    // The last 8 frames stay free. A click is at most 4 frames wide, so the writes below cannot
    // pass the end of the vector. The extra 1 makes each click start at least one frame after the
    // one before.
    for (double t = gap(rng); t < double(s.size() / 2 - 8); t += gap(rng) + 1) {
        // The size lies between 300 and 8300, well inside 16 bits. Multiplying two uniform numbers
        // favours small clicks: the mean is 300 + 8000 / 4 = 2300.
        const double amp = (unit(rng) < 0.5 ? -1 : 1) * (300 + 8000 * unit(rng) * unit(rng));
        // unit stays below 1, so the width is 1 to 4 frames.
        const int width = 1 + int(unit(rng) * 4);
        for (int k = 0; k < width; ++k) {
            const size_t i = size_t(t) + size_t(k);
            // Each further frame keeps 0.6 of the one before: a click of 1000 runs about 1000,
            // 600, 360, 216.
            const double v = amp * std::pow(0.6, k);
            // Values are assigned, not added, so where two clicks overlap the later one replaces
            // the earlier and no sum can overflow.
            s[2 * i] = int16_t(v);
            // The right channel gets 30 to 100 percent of the left, drawn anew for each frame, so
            // the two channels are not scaled copies of each other.
            s[2 * i + 1] = int16_t(v * (0.3 + 0.7 * unit(rng)));
        }
    }
    return s;
}

} // namespace

// Checks the detector from outside, through the auCDtect program, and from inside, through
// findCodecs and Mdct. initTestCase fills m_dir once and the later slots read their files from it
// by bare name; nothingToJudge adds two files of its own. Each slot ending in _data supplies the
// rows for the slot of the same name. The directory is removed together with the test object.
class TestLossyCodecs : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path(const QString &AName) const { return m_dir.filePath(AName); }

    // AMode is the bare number that follows -m. With -v the program also explains itself on the
    // error stream, which the tests read as evidence or print when a check fails.
    TToolRun detector(const QString &AFile, const QString &AMode)
    {
        return Exec(ToolFolder() + u"auCDtect"_s, {u"-v"_s, u"-m"_s + AMode, path(AFile)});
    }

    // Finds the verdict below any progress output. Empty rows are dropped, so a final newline does
    // no harm, and only the text after the last carriage return counts: "10%\r20%\rverdict" gives
    // "verdict". Empty output gives an empty string.
    static QString lastLine(const QByteArray &AOut)
    {
        const QStringList rows = QString::fromUtf8(AOut).split(u'\n', Qt::SkipEmptyParts);
        return rows.isEmpty() ? QString() : rows.last().section(u'\r', -1);
    }

private slots:
    void initTestCase()
    {
        // If a check in this slot fails, Qt Test runs none of the test slots, so none of them
        // meets a missing fixture.
        QVERIFY(m_dir.isValid());
        // This has to come before the script, whose last command mixes clicks.wav into vinyl.wav.
        WriteStereoWave(path(u"clicks.wav"_s), Clicks(6));
        // The script runs inside m_dir, so the relative names it writes are the ones path() finds
        // later.
        const TToolRun r = Exec(u"bash"_s, {u"-ec"_s, QString::fromUtf8(kFixtures)}, m_dir.path());
        QVERIFY2(r.status == QProcess::NormalExit && r.exitCode == 0, r.err.constData());
    }

    // Compares the transform with the defining sum, worked out directly in double precision.
    // Random input puts energy into all lines, so an error in a single line is not hidden by
    // silence.
    void mdctMatchesItsDefinition()
    {
        std::mt19937 rng(7);
        std::normal_distribution<float> noise(0, 1000);
        // 1024 is a power of two and 960 is 64 * 15, so a transform that handles only powers of
        // two would fail here.
        for (const int n : {1024, 960}) {
            Mdct mdct(n);
            std::vector<float> x(static_cast<size_t>(2 * n)), window(x.size()), lines(static_cast<size_t>(n));
            for (int i = 0; i < 2 * n; ++i) {
                x[size_t(i)] = noise(rng);
                // The sine window, taken at half-sample positions so that it is symmetric.
                window[size_t(i)] = float(std::sin(M_PI * (i + 0.5) / (2 * n)));
            }
            mdct.forward(x.data(), window.data(), lines.data());
            double worst = 0;
            // The direct sum costs 2n steps a line, so only each seventh line is checked: 147 of
            // 1024 and 138 of 960.
            for (int k = 0; k < n; k += 7) {
                double sum = 0;
                for (int i = 0; i < 2 * n; ++i)
                    sum += double(x[size_t(i)]) * window[size_t(i)] *
                           std::cos(M_PI / n * (i + 0.5 + n / 2.0) * (k + 0.5));
                // forward() has to include the factor sqrt(2 / n). With this window and scale the
                // lines spread about as widely as the input, around 1000, so the limit of 0.05
                // allows only rounding errors.
                worst = std::max(worst, std::abs(sum * std::sqrt(2.0 / n) - lines[size_t(k)]));
            }
            QVERIFY2(worst < 0.05, qPrintable(u"n=%1 error %2"_s.arg(n).arg(worst)));
        }
    }

    // Each row pairs a decoded transcode from the fixture script with the family that the evidence
    // must name.
    void transcodesReadLossy_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("family");
        QTest::newRow("ffmpeg aac 128k") << u"aac128.wav"_s << u"AAC"_s;
        QTest::newRow("ffmpeg aac 96k mono") << u"aacmono.wav"_s << u"AAC"_s;
        QTest::newRow("ffmpeg aac 256k, 333 samples trimmed") << u"aac256trim.wav"_s << u"AAC"_s;
        QTest::newRow("ffmpeg aac 256k of a voice, 517 samples trimmed")
            << u"aac256voicetrim.wav"_s << u"AAC"_s;
        QTest::newRow("ffmpeg aac 192k of a dense master") << u"aac192dense.wav"_s << u"AAC"_s;
        QTest::newRow("oggenc q4") << u"vorbis4.wav"_s << u"Vorbis"_s;
        // The same samples as in the row above, so the verdict must not depend on the lossless
        // container.
        QTest::newRow("oggenc q4, kept as FLAC") << u"vorbis4.flac"_s << u"Vorbis"_s;
        QTest::newRow("ffmpeg libvorbis q6") << u"vorbis6.wav"_s << u"Vorbis"_s;
        QTest::newRow("opusenc 96k, converted to 44.1 kHz") << u"opus96.wav"_s << u"Opus"_s;
        // This file stays at 48 kHz, whereas opus96.wav has gone through a conversion to 44.1 kHz
        // after decoding.
        QTest::newRow("ffmpeg libopus 160k at 48 kHz") << u"opus160at48k.wav"_s << u"Opus"_s;
        QTest::newRow("opusenc 96k of a dense master, dithered by opusdec at 44.1 kHz")
            << u"opus96opusdec.wav"_s << u"Opus"_s;
        QTest::newRow("ffmpeg mp2 192k") << u"mp2-192.wav"_s << u"MP2"_s;
        QTest::newRow("twolame 256k") << u"mp2-256.wav"_s << u"MP2"_s;
    }

    // The verdict line the page parses stays MPEG's; -v names the family.
    void transcodesReadLossy()
    {
        QFETCH(QString, file);
        QFETCH(QString, family);
        const TToolRun r = detector(file, u"8"_s);
        // A lossy verdict still exits with 0: the code tells that the run worked, not what it
        // found.
        QCOMPARE(r.exitCode, 0);
        // The pattern is anchored at both ends, so extra text on the verdict line fails the test
        // as surely as a changed wording.
        const QRegularExpressionMatch m =
            QRegularExpression(u"^This track looks like MPEG with probability (\\d+)%$"_s)
                .match(lastLine(r.out));
        QVERIFY2(m.hasMatch(), qPrintable(lastLine(r.out) + u"\n"_s + QString::fromUtf8(r.err)));
        QVERIFY(m.captured(1).toInt() >= 90);
        // The family stands in parentheses on the error stream, for example "(AAC)", while the
        // verdict on standard output says MPEG for each of them.
        const QString evidence = QString::fromUtf8(r.err);
        QVERIFY2(evidence.contains(u"evidence: MPEG grid from "_s) &&
                     evidence.contains(u"(%1)"_s.arg(family)),
                 qPrintable(evidence));
    }

    // The grid is the codec's frame position, not a band edge: trimming
    // the decoded file moves it by as many samples.
    void gridFollowsTheFrames()
    {
        WaveReader whole, trimmed;
        QCOMPARE(whole.open(path(u"aac128.wav"_s).toStdString()), WaveError::None);
        QCOMPARE(trimmed.open(path(u"aac256trim.wav"_s).toStdString()), WaveError::None);
        CodecFindings a, b;
        // findCodecs returning true is not yet a detection; the found flags below decide that.
        QVERIFY(findCodecs(whole, CodecOptions{}, a));
        QVERIFY(findCodecs(trimmed, CodecOptions{}, b));
        const FamilyScore &fa = a.family[size_t(CodecFamily::Aac)];
        const FamilyScore &fb = b.family[size_t(CodecFamily::Aac)];
        QVERIFY(fa.found && fb.found);
        // Cutting 333 samples from the front moves the grid back by 333, modulo the frame of 1024.
        // Adding 1024 keeps the remainder from going negative: offsets 100 and 791 give 100 - 791
        // + 1024 = 333.
        QCOMPARE((fa.offset - fb.offset + 1024) % 1024, 333);
        // A real AAC grid must not also be reported as one of these two families.
        QVERIFY(!a.family[size_t(CodecFamily::Opus)].found && !a.family[size_t(CodecFamily::Mp2)].found);
    }

    void genuineStaysGenuine_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("mode");
        // genuine, dense and voicebed are also the sources of transcodes above: the same music has
        // to pass here and be caught after a codec. With the loop below this makes 8 + 6 = 14
        // rows.
        for (const QString &file : {u"genuine.wav"_s, u"master16k.wav"_s, u"master19k8.wav"_s, u"sweep.wav"_s,
                                    u"voice.wav"_s, u"vinyl.wav"_s, u"dense.wav"_s, u"voicebed.wav"_s})
            QTest::newRow(qPrintable(file + u" -m8"_s)) << file << u"8"_s;
        // The most and the least thorough search.
        for (const QString &file : {u"genuine.wav"_s, u"master19k8.wav"_s, u"vinyl.wav"_s})
            for (const QString &mode : {u"0"_s, u"40"_s})
                QTest::newRow(qPrintable(file + u" -m"_s + mode)) << file << mode;
    }

    // Two outcomes are accepted: CDDA, matched by its beginning because more text may follow, or
    // the exact line saying that the source could not be qualified. A claim of MPEG fails the row.
    void genuineStaysGenuine()
    {
        QFETCH(QString, file);
        QFETCH(QString, mode);
        const TToolRun r = detector(file, mode);
        QCOMPARE(r.exitCode, 0);
        const QString line = lastLine(r.out);
        QVERIFY2(line.startsWith(u"This track looks like CDDA"_s) ||
                     line == u"Could not qualify the source of this track"_s,
                 qPrintable(line + u"\n"_s + QString::fromUtf8(r.err)));
    }

    // Too short or silent files give the search nothing to judge.
    void nothingToJudge()
    {
        // Two seconds of stereo: long enough to rule out length as the reason, but without any
        // signal.
        std::vector<int16_t> silence(44100 * 2 * 2, 0);
        WriteStereoWave(path(u"silence.wav"_s), silence);
        // 8000 frames, about 0.18 seconds. The sine runs over the interleaved values, so each
        // channel advances by 0.1 radian a frame, roughly 700 Hz.
        std::vector<int16_t> blip(8000 * 2, 0);
        for (size_t i = 0; i < blip.size(); ++i)
            blip[i] = int16_t(8000 * std::sin(double(i) * 0.05));
        WriteStereoWave(path(u"short.wav"_s), blip);
        for (const QString &name : {u"silence.wav"_s, u"short.wav"_s}) {
            WaveReader reader;
            QCOMPARE(reader.open(path(name).toStdString()), WaveError::None);
            CodecFindings findings;
            // Having nothing to judge is not an error: the search must succeed and still report no
            // codec.
            QVERIFY(findCodecs(reader, CodecOptions{}, findings));
            QVERIFY(!findings.found());
        }
    }
};

// The guiless main creates a QCoreApplication, so the test needs no display. The moc file is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestLossyCodecs)
#include "tst_lossycodecs.moc"
