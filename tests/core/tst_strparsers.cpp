// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "TestSupport.h"
#include "tools/uStrFlac.h"
#include "tools/uStrShntool.h"
#include "tools/uStrShorten.h"
#include "tools/uStrWavPack.h"
#include "tools/uToolRunner.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Tests the parsers that turn output of flac, shntool, wvunpack and shorten into a status text and
// colour, or into a shortened message. The table-driven tests pass literal lines straight to a
// parser. The tests named Real run installed tools on good and damaged files: initTestCase looks
// for the tools and has the files made once, ToolLines collects the output of a run, and the test
// strips a banner or picks the message line before parsing. A missing tool makes just these tests
// skip. They share one folder, so rows depend on the file names used in MakeFixtures.
const QString c_Unrecognised = u"???"_s;

// The line of a shntool run that its task hands to the parser.
QString ShntoolMessageLine(const QStringList &ALines)
{
    // No output gives an empty line, which the shntool parser reports as unrecognised.
    if (ALines.isEmpty())
        return {};
    // On an error the progress row comes first, as in "... : 45% ERROR", and the reason is on the
    // line after it. That row does not end in "%", so the filter for progress rows has kept it.
    // With no second line, the row itself is returned.
    if (ALines.first().endsWith(u"% ERROR", Qt::CaseInsensitive) && ALines.size() > 1)
        return ALines.at(1);
    return ALines.first();
}

// Inverts the eight bits of the byte at half the file length, so 0x3C becomes 0xC3. The byte is
// certain to change, while the length and the header at the front stay as they were.
void FlipMiddleByte(const QString &APath)
{
    QByteArray data = ReadAll(APath);
    // An empty file has no middle byte to change. QVERIFY returns from this helper alone: the
    // failure is recorded, but the calling function carries on with its next statement.
    QVERIFY(!data.isEmpty());
    data[data.size() / 2] = static_cast<char>(data[data.size() / 2] ^ 0xFF);
    QVERIFY(WriteAll(APath, data));
}

// Makes a copy and cuts it to ASize bytes, leaving the source whole for later copies. QFile::copy
// does not overwrite, so the target name must not exist yet. The header is copied as it is and
// still declares the original length, which is what makes the result a truncated file for the
// tools.
void CopyResized(const QString &ASource, const QString &ATarget, qint64 ASize)
{
    QVERIFY(QFile::copy(ASource, ATarget));
    QFile file(ATarget);
    QVERIFY(file.resize(ASize));
}

// WavPack 5 writes stream version 0x410, which shntool refuses; WavPack 4.x
// files carry 0x407. Rewrites every block header and its block checksum.
QByteArray ToWavPack407(QByteArray AData)
{
    // Goes through quint8 so that bytes from 0x80 up are not sign-extended; 0xFF must count as 255
    // in the lengths and in the checksum. The lambda holds a reference, so it sees the version
    // bytes written further down.
    const auto byte = [&AData](qsizetype AIndex) -> quint32 { return static_cast<quint8>(AData[AIndex]); };
    qsizetype pos = 0;
    // Walks from block to block and stops at the first position without the "wvpk" mark or with
    // fewer than 32 header bytes left. What follows, such as a trailing tag, is returned
    // unchanged.
    while (pos + 32 <= AData.size() && AData.mid(pos, 4) == "wvpk") {
        // The stored size leaves out the mark and the size field themselves, 8 bytes together. A
        // stored 100 at position 0 puts the next block at 108.
        const qsizetype end = pos + qFromLittleEndian<quint32>(AData.constData() + pos + 4) + 8;
        // The version is little-endian, so 0x407 is written as 07 04. This has to come before the
        // checksum is computed, because the sum covers the header too.
        AData[pos + 8] = 0x07;
        AData[pos + 9] = 0x04;
        qsizetype item = pos + 32;
        // Visits the metadata items after the 32-byte header. The second condition keeps the four
        // header bytes read below inside the data, even if the block claims to be longer than the
        // file.
        while (item < end && item + 4 <= AData.size()) {
            const quint32 id = byte(item);
            qsizetype header = 2;
            // Item lengths are counted in 16-bit words: a stored 3 means 6 bytes.
            qsizetype length = byte(item + 1) * 2;
            // Bit 0x80 marks a large item, whose word count takes three bytes instead of one. Its
            // data therefore begins 4 bytes after the id, not 2.
            if (id & 0x80) {
                header = 4;
                length = (byte(item + 1) | byte(item + 2) << 8 | byte(item + 3) << 16) * 2;
            }
            // The mask drops the two flag bits, so 0x2f and 0xaf are both taken for the checksum
            // item.
            if ((id & 0x3f) == 0x2f) {
                quint32 sum = 0xffffffff;
                // Sums the little-endian 16-bit words from the start of the block up to the
                // checksum item, which is itself left out. Arithmetic wraps at 32 bits: the first
                // word, "wv", is 0x7677, and 0xffffffff * 3 + 0x7677 gives 0x7674.
                for (qsizetype i = pos; i < item; i += 2)
                    sum = sum * 3 + byte(i) + (byte(i + 1) << 8);
                // A 4-byte item takes the whole sum. Otherwise the upper half is folded into the
                // lower one, the shift binding tighter than the exclusive or: 0x12345678 becomes
                // 0x1234 ^ 0x5678 = 0x444c.
                if (length == 4)
                    qToLittleEndian<quint32>(sum, AData.data() + item + header);
                else
                    qToLittleEndian<quint16>(static_cast<quint16>((sum ^ sum >> 16) & 0xffff),
                                             AData.data() + item + header);
            }
            // The header adds at least 2, so the loop also moves on past an item of length 0.
            item += header + length;
        }
        pos = end;
    }
    return AData;
}

// Wraps finished chunks in a RIFF header whose size matches them. The size counts the "WAVE" mark
// and the body but not the first 8 bytes, so a body of 100 bytes gives 104. Callers pass chunks
// with their own ids and lengths, since nothing is added or padded here.
QByteArray RiffFile(const QByteArray &ABody)
{
    QByteArray size(4, '\0');
    qToLittleEndian<quint32>(static_cast<quint32>(4 + ABody.size()), size.data());
    return "RIFF" + size + "WAVE" + ABody;
}

} // namespace

class TTestStrParsers : public QObject {
    Q_OBJECT

private:
    // Removed with all its content when the test object is destroyed.
    QTemporaryDir FDir;
    // Filled once by initTestCase, each name after a blank, as in " sox flac". An empty string
    // means that the fixtures were asked for; the Real tests skip on anything else and print the
    // names.
    QString FMissingTools;

    QString Path(const QString &AName) const { return FDir.filePath(AName); }

    // Runs a tool in the fixture folder with plain file names, both output
    // channels merged as on a console; false when it could not run.
    bool Run(const QString &AProgram, const QStringList &AArguments, QByteArray *AOutput = nullptr,
             int *AExitCode = nullptr) const
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The parsers look for English text, so the tool must not translate its messages.
        environment.insert(u"LC_ALL"_s, u"C"_s);
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(FDir.path());
        process.setProcessChannelMode(QProcess::MergedChannels);
        // A tool that asks a question reads end of file instead of waiting for an answer until the
        // timeout.
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(AProgram, AArguments);
        // The wait is limited to two minutes. It also fails when the program could not be started,
        // and a crash is caught by the exit status. A non-zero exit code is still a finished run
        // and returns true below.
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
            // Waits again after the kill so that the QProcess object is not destroyed while its
            // process is running.
            process.kill();
            process.waitForFinished();
            return false;
        }
        // Both results are optional, and they stay untouched when the run failed.
        if (AOutput)
            *AOutput = process.readAll();
        if (AExitCode)
            *AExitCode = process.exitCode();
        return true;
    }

    bool Make(const QString &AProgram, const QStringList &AArguments) const
    {
        // Run accepts a non-zero exit code, so the code has to be compared here as well. A fixture
        // that its tool rejected then fails at the step that makes it.
        int exitCode = -1;
        return Run(AProgram, AArguments, nullptr, &exitCode) && exitCode == 0;
    }

    // The lines a task hands to its parser: the tool run on the runner's
    // console, its progress rows dropped and the rest trimmed as the test
    // task does it.
    QStringList ToolLines(const QString &AProgram, const QStringList &AArguments,
                          const QString &AProgressSuffix) const
    {
        TToolRunOptions options;
        options.Mode = tcmConsole;
        options.Argv = QStringList{AProgram} + AArguments;
        options.Environment = {u"LC_ALL=C"_s};
        options.WorkingFolder = FDir.path();
        // Decides row by row what reaches the result: a row ending in the suffix, such as "45%
        // complete", is dropped and the others are passed on. The suffix is captured by value,
        // because the rule is moved into the runner together with the options.
        options.RowRule = [AProgressSuffix](const QString &ARow, QStringList &AOutput) {
            if (!ARow.endsWith(AProgressSuffix, Qt::CaseInsensitive))
                AOutput << ARow;
        };
        const TToolRunResult result = TToolRunner(std::move(options)).Run();
        // A tool that did not start is reported as an output line, so that the text appears in the
        // "from:" part of a failed status check.
        if (!result.Started)
            return {u"<tool did not run>"_s};
        return TrimmedOutputLines(result.Rows);
    }

    void MakeFixtures();

private Q_SLOTS:
    // Qt Test calls this slot before the first test. If a check fails here or in MakeFixtures,
    // none of the test functions are run.
    void initTestCase()
    {
        QVERIFY(FDir.isValid());
        // The shorten program is not looked for, since its parser is tested with literal lines
        // alone.
        for (const QString &tool : {u"sox"_s, u"flac"_s, u"wavpack"_s, u"wvunpack"_s, u"shntool"_s}) {
            if (QStandardPaths::findExecutable(tool).isEmpty())
                FMissingTools += u' ' + tool;
        }
        // All or nothing: with one tool missing no fixture is made, and the Real tests skip
        // without touching the folder.
        if (FMissingTools.isEmpty())
            MakeFixtures();
    }

    // Qt Test calls the slot ending in _data first and then runs the test once for each row. The
    // names and types given to addColumn must match the QFETCH lines in the test; the same holds
    // for the pairs that follow.
    void FlacGetStatus_data();
    void FlacGetStatus()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, status);
        QFETCH(TColor, color);
        const TToolStatus result = uStrFlac::GetStatus(lines);
        QCOMPARE(result.Text, status);
        QCOMPARE(result.Color, color);
    }

    void ExtractFlacMessage_data();
    void ExtractFlacMessage()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, message);
        QCOMPARE(uStrFlac::ExtractFlacMessage(lines), message);
    }

    void ShntoolGetStatus_data();
    void ShntoolGetStatus()
    {
        QFETCH(QString, line);
        QFETCH(QString, status);
        QFETCH(TColor, color);
        const TToolStatus result = uStrShntool::GetStatus(line);
        QCOMPARE(result.Text, status);
        QCOMPARE(result.Color, color);
    }

    void ShntoolGetStatusStripMode_data();
    void ShntoolGetStatusStripMode()
    {
        QFETCH(QString, line);
        QFETCH(QString, status);
        QFETCH(TColor, color);
        const TToolStatus result = uStrShntool::GetStatusStripMode(line);
        QCOMPARE(result.Text, status);
        QCOMPARE(result.Color, color);
    }

    void ExtractShntoolMessage_data();
    void ExtractShntoolMessage()
    {
        QFETCH(QString, line);
        QFETCH(QString, message);
        QCOMPARE(uStrShntool::ExtractShntoolMessage(line), message);
    }

    void RemoveFilename_data();
    void RemoveFilename()
    {
        QFETCH(QString, line);
        QFETCH(QString, expected);
        // The function edits its argument in place, so the fetched line is also the result to
        // compare.
        uStrShntool::RemoveFilename(line);
        QCOMPARE(line, expected);
    }

    void WavPackGetStatus_data();
    void WavPackGetStatus()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, status);
        QFETCH(TColor, color);
        const TToolStatus result = uStrWavPack::GetStatus(lines);
        QCOMPARE(result.Text, status);
        QCOMPARE(result.Color, color);
    }

    void WavPackNumbers_data();
    void WavPackNumbers()
    {
        QFETCH(QString, line);
        QFETCH(QString, blocks);
        QFETCH(QString, samples);
        // Both functions run on the same line, so a row about blocks also proves that no sample
        // count is read from it, and the other way round.
        QCOMPARE(uStrWavPack::GetNumberOfBlocks(line), blocks);
        QCOMPARE(uStrWavPack::GetNumberOfSamples(line), samples);
    }

    void ExtractWvMessage_data();
    void ExtractWvMessage()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, message);
        QCOMPARE(uStrWavPack::ExtractWvMessage(lines), message);
    }

    void ShortenGetStatus_data();
    void ShortenGetStatus()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, status);
        const TToolStatus result = uStrShorten::GetStatus(lines);
        QCOMPARE(result.Text, status);
        // The colour is no column here because shorten rows share one: even unrecognised output
        // counts as failed, while the other parsers give CL_Queued for it.
        QCOMPARE(result.Color, CL_Failed);
    }

    // The real Debian tools on damaged files: the lines their tasks hand over
    // must be recognised; healthy outputs must match no row.
    void RealFlac_data();
    void RealFlac()
    {
        if (!FMissingTools.isEmpty())
            QSKIP(qPrintable(u"tools not installed:"_s + FMissingTools));
        QFETCH(QString, file);
        QFETCH(QString, status);
        QFETCH(TColor, color);
        QFETCH(QString, fallback);
        // The "--" ends the options, so a file name is not read as one.
        QStringList lines = ToolLines(u"flac"_s, {u"-t"_s, u"--"_s, file}, u"% complete"_s);
        // Strips the four-line banner, recognised by its second line, when flac prints one. More
        // than four lines are required, so that something is left to parse.
        if (lines.size() > 4 && lines.at(1).startsWith(u"Copyright (C) ", Qt::CaseInsensitive))
            lines.remove(0, 4);
        const TToolStatus result = uStrFlac::GetStatus(lines);
        // Prints the status found and the lines it came from, since a new tool version may word
        // its messages differently.
        QVERIFY2(result.Text == status, qPrintable(result.Text + u"\n  from: "_s + lines.join(u" | ")));
        QCOMPARE(result.Color, color);
        // Rows with a null QString leave the fallback unchecked. isNull is used rather than
        // isEmpty, so a row could still demand an empty message.
        if (!fallback.isNull())
            QCOMPARE(uStrFlac::ExtractFlacMessage(lines), fallback);
    }

    void RealWavPack_data();
    void RealWavPack()
    {
        if (!FMissingTools.isEmpty())
            QSKIP(qPrintable(u"tools not installed:"_s + FMissingTools));
        QFETCH(QString, file);
        QFETCH(QString, status);
        QFETCH(TColor, color);
        // wvunpack ends its progress rows in "% done...", unlike flac, so the suffix to drop
        // differs. With -v it verifies the file and writes no output file.
        QStringList lines = ToolLines(u"wvunpack"_s, {u"-v"_s, file}, u"% done..."_s);
        if (lines.size() > 2 && lines.at(1).startsWith(u" Copyright (c)", Qt::CaseInsensitive))
            lines.remove(0, 2);
        const TToolStatus result = uStrWavPack::GetStatus(lines);
        QVERIFY2(result.Text == status, qPrintable(result.Text + u"\n  from: "_s + lines.join(u" | ")));
        QCOMPARE(result.Color, color);
    }

    void RealShntoolConv_data();
    void RealShntoolConv()
    {
        if (!FMissingTools.isEmpty())
            QSKIP(qPrintable(u"tools not installed:"_s + FMissingTools));
        QFETCH(QString, file);
        QFETCH(QString, status);
        QFETCH(TColor, color);
        QFETCH(QString, fallback);
        // Converts to the null format, so shntool reads the whole input without leaving a file
        // behind. With "-P pct" the progress rows end in a percent sign and are dropped; the final
        // one ends in OK or ERROR and stays for ShntoolMessageLine.
        const QString line = ShntoolMessageLine(ToolLines(
            u"shntool"_s, {u"conv"_s, u"-P"_s, u"pct"_s, u"-o"_s, u"null"_s, u"--"_s, file}, u"%"_s));
        const TToolStatus result = uStrShntool::GetStatus(line);
        QVERIFY2(result.Text == status, qPrintable(result.Text + u"\n  from: "_s + line));
        QCOMPARE(result.Color, color);
        // The fallback is taken from the same line as the status, so a row can check that both
        // parsers cope with one real message.
        if (!fallback.isNull())
            QCOMPARE(uStrShntool::ExtractShntoolMessage(line), fallback);
    }

    void RealShntoolStrip_data();
    void RealShntoolStrip()
    {
        if (!FMissingTools.isEmpty())
            QSKIP(qPrintable(u"tools not installed:"_s + FMissingTools));
        QFETCH(QString, file);
        QFETCH(QStringList, options);
        QFETCH(QString, status);
        QFETCH(TColor, color);
        QFETCH(QString, fallback);
        // "-O never" keeps shntool from overwriting or asking about an existing target, which the
        // "output exists" row relies on. The options of the row must stand before "--", because
        // whatever follows it is taken for a file name.
        const QStringList arguments =
            QStringList{u"strip"_s, u"-P"_s, u"pct"_s, u"-O"_s, u"never"_s, u"-o"_s, u"wav"_s} + options +
            QStringList{u"--"_s, file};
        const QString line = ShntoolMessageLine(ToolLines(u"shntool"_s, arguments, u"%"_s));
        // Strip has its own entry point: it knows the "skipped" messages, and its errors have the
        // colour CL_ErrorRed instead of CL_Error.
        const TToolStatus result = uStrShntool::GetStatusStripMode(line);
        QVERIFY2(result.Text == status, qPrintable(result.Text + u"\n  from: "_s + line));
        QCOMPARE(result.Color, color);
        if (!fallback.isNull())
            QCOMPARE(uStrShntool::ExtractShntoolMessage(line), fallback);
    }
};

// The fixtures of the tool notes, made the same way so that the tools print
// what the notes record (the same counts included).
void TTestStrParsers::MakeFixtures()
{
    // Makes 30 seconds of 16-bit stereo noise. -R makes SoX start its random numbers the same way
    // on each run and -D turns dithering off, so that the bytes, and with them the counts in the
    // expected messages, can be repeated.
    QVERIFY(Make(u"sox"_s,
                 {u"-R"_s, u"-r"_s, u"44100"_s, u"-c"_s, u"2"_s, u"-n"_s, u"-b"_s, u"16"_s, u"-D"_s,
                  u"cd.wav"_s, u"synth"_s, u"30"_s, u"pinknoise"_s, u"brownnoise"_s, u"gain"_s, u"-12"_s}));
    const QByteArray wave = ReadAll(Path(u"cd.wav"_s));
    // 30 seconds * 44100 samples * 4 bytes = 5292000, plus a 44-byte header. The offsets used
    // further down (12, 20, 36) rely on this plain header layout.
    QCOMPARE(wave.size(), 5292044);
    // The header still promises 5292000 bytes of audio, more than the 3000000-byte file can hold.
    CopyResized(Path(u"cd.wav"_s), Path(u"truncated.wav"_s), 3000000);

    QVERIFY(Make(u"flac"_s, {u"-s"_s, u"-f"_s, u"-8"_s, u"cd.wav"_s, u"-o"_s, u"good.flac"_s}));
    QVERIFY(Make(u"flac"_s,
                 {u"-s"_s, u"-f"_s, u"-8"_s, u"--no-md5-sum"_s, u"cd.wav"_s, u"-o"_s, u"nomd5.flac"_s}));
    const qint64 flacSize = QFileInfo(Path(u"good.flac"_s)).size();
    // Works on a copy, because good.flac is needed intact for the truncated and the bad MD5 files.
    QVERIFY(QFile::copy(Path(u"good.flac"_s), Path(u"flipped.flac"_s)));
    FlipMiddleByte(Path(u"flipped.flac"_s));
    CopyResized(Path(u"good.flac"_s), Path(u"truncated.flac"_s), flacSize / 2);
    // STREAMINFO's MD5 starts at byte 26.
    QByteArray flac = ReadAll(Path(u"good.flac"_s));
    // Changes the stored signature and leaves the audio frames alone. Decoding then succeeds and
    // just the final comparison reports a mismatch.
    flac[26] = 0x55;
    QVERIFY(WriteAll(Path(u"badmd5.flac"_s), flac));
    // A sound WAVE file under the wrong extension: flac finds no FLAC stream in it.
    QVERIFY(QFile::copy(Path(u"cd.wav"_s), Path(u"wav-renamed.flac"_s)));

    QVERIFY(Make(u"wavpack"_s, {u"-q"_s, u"-y"_s, u"cd.wav"_s, u"-o"_s, u"lossless.wv"_s}));
    // Hybrid mode with -c writes two files: the lossy hybrid.wv and the correction data in
    // hybrid.wvc, whose existence is checked next because a row tests it on its own.
    QVERIFY(
        Make(u"wavpack"_s, {u"-q"_s, u"-y"_s, u"-b384"_s, u"-c"_s, u"cd.wav"_s, u"-o"_s, u"hybrid.wv"_s}));
    QVERIFY(QFile::exists(Path(u"hybrid.wvc"_s)));
    // The new name has no .wvc file beside it, so the tools find the lossy part alone.
    QVERIFY(QFile::copy(Path(u"hybrid.wv"_s), Path(u"hybrid-nowvc.wv"_s)));
    // With the older version number shntool accepts the file and gets as far as finding that it is
    // lossy. At the version WavPack 5 writes it would stop earlier, as the row for lossless.wv
    // shows.
    QVERIFY(WriteAll(Path(u"hybrid-407-nowvc.wv"_s), ToWavPack407(ReadAll(Path(u"hybrid.wv"_s)))));
    QVERIFY(QFile::copy(Path(u"lossless.wv"_s), Path(u"corrupt.wv"_s)));
    FlipMiddleByte(Path(u"corrupt.wv"_s));
    CopyResized(Path(u"lossless.wv"_s), Path(u"truncated.wv"_s),
                QFileInfo(Path(u"lossless.wv"_s)).size() / 2);
    // WAVE data under the .wv extension; wvunpack answers it with its message about legacy files,
    // as the "legacy" row expects.
    QVERIFY(QFile::copy(Path(u"cd.wav"_s), Path(u"legacy-like.wv"_s)));
    QVERIFY(WriteAll(Path(u"empty.wv"_s), {}));

    // The fixed seed gives the same 20000 bytes on each run, so a header that a tool knows cannot
    // turn up by chance on one run and not on another.
    QByteArray garbage(20000, '\0');
    QRandomGenerator random(1);
    for (char &c : garbage)
        c = static_cast<char>(random.bounded(256));
    QVERIFY(WriteAll(Path(u"garbage.wav"_s), garbage));
    QVERIFY(WriteAll(Path(u"garbage.wv"_s), garbage));
    QVERIFY(WriteAll(Path(u"fake.ape"_s), QByteArray("MAC \x96\x0f", 6) + QByteArray(4000, '\0')));

    // Damaged WAVE headers: the RIFF form type, a 'fmt' chunk of 8 bytes, a
    // header with no data chunk after it.
    QVERIFY(WriteAll(Path(u"nowave.wav"_s), wave.left(8) + "WAVX" + wave.mid(12)));
    // Declares a 'fmt' chunk of 8 bytes instead of 16.
    QByteArray shortFmt(4, '\0');
    qToLittleEndian<quint32>(8, shortFmt.data());
    // Bytes 20 to 27 are the first half of the original 'fmt' content, and from byte 36 on comes
    // the untouched data chunk. RiffFile computes the outer size anew, so the short chunk is the
    // one thing wrong with the file.
    QVERIFY(WriteAll(Path(u"shortfmt.wav"_s), RiffFile("fmt " + shortFmt + wave.mid(20, 8) + wave.mid(36))));
    // The first 36 bytes end right after the 'fmt' chunk, so a reader looking for the data tag
    // meets the end of the file.
    QVERIFY(WriteAll(Path(u"hdronly.wav"_s), wave.left(36)));
    // The length is given because the constructor would otherwise stop at the zero byte. Nine
    // letters and that byte make 10, an even number, so the chunk needs no padding.
    const QByteArray text("sonoquill\0", 10);
    QByteArray infoSize(4, '\0');
    QByteArray listSize(4, '\0');
    qToLittleEndian<quint32>(static_cast<quint32>(text.size()), infoSize.data());
    // The list holds the "INFO" mark (4), the id and size of the inner chunk (8) and the text
    // (10), 22 bytes in all. Its own id and size field are not counted.
    qToLittleEndian<quint32>(static_cast<quint32>(8 + 4 + text.size()), listSize.data());
    const QByteArray list = "LIST" + listSize + "INFOISFT" + infoSize + text;
    // Puts the list between the 'fmt' chunk (8 + 16 bytes from offset 12) and the data chunk. The
    // file is valid but has an extra chunk, so strip has something to remove and goes on to open
    // its output file.
    QVERIFY(WriteAll(Path(u"list.wav"_s), RiffFile(wave.mid(12, 24) + list + wave.mid(36))));
    // This is the name strip gives its output for list.wav. Since it exists already, the run ends
    // with the message about the output file.
    QVERIFY(WriteAll(Path(u"list-stripped.wav"_s), "already here"));

    // Formats shntool does not take: IEEE float, and 24-bit audio that sox
    // writes as WAVE_FORMAT_EXTENSIBLE (shntool names it "Unknown").
    QVERIFY(
        Make(u"sox"_s, {u"-R"_s, u"-r"_s, u"44100"_s, u"-c"_s, u"1"_s, u"-n"_s, u"-e"_s, u"floating-point"_s,
                        u"-b"_s, u"32"_s, u"-D"_s, u"float.wav"_s, u"synth"_s, u"1"_s, u"sine"_s, u"440"_s}));
    QVERIFY(Make(u"sox"_s, {u"-R"_s, u"-r"_s, u"44100"_s, u"-c"_s, u"2"_s, u"-n"_s, u"-b"_s, u"24"_s, u"-D"_s,
                            u"extensible.wav"_s, u"synth"_s, u"1"_s, u"sine"_s, u"440"_s}));
}

void TTestStrParsers::FlacGetStatus_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("status");
    QTest::addColumn<TColor>("color");
    // Rows numbered E expect CL_Error and rows numbered F expect CL_Failed, so the lambda chosen
    // fixes the colour. Each row passes a single line, which shows that the phrase is enough
    // without its neighbours.
    const auto error = [](const char *AName, const QString &ALine, const char16_t *AStatus) {
        QTest::newRow(AName) << QStringList{ALine} << QString::fromUtf16(AStatus) << CL_Error;
    };
    const auto failed = [](const char *AName, const QString &ALine, const char16_t *AStatus) {
        QTest::newRow(AName) << QStringList{ALine} << QString::fromUtf16(AStatus) << CL_Failed;
    };

    error(
        "E1 disk full",
        u"cd.wav: ERROR: An error occurred while writing; the most common cause is that the disk is full."_s,
        u"failed to write to disk (most likely disk is full)");
    // The number at the end varies with the input and does not appear in the status, so the match
    // has to rest on the words before it.
    error("E2 format type", u"cd.wav: ERROR: unsupported format type 3"_s, u"file format is not supported");
    error("E3 open input", u"An error occurred opening the input file; it is likely that it does not exist"_s,
          u"file cannot be opened (likely file does not exist or is not readable)");
    error("E4 can't open input", u"ERROR: can't open input file cd.wav: No such file or directory"_s,
          u"file cannot be opened (likely file does not exist or is not readable)");
    error("E5 open output", u"An error occurred opening the output file; it is likely that the output"_s,
          u"failed to open output file (output directory does not exist or is not writable, or disk is full");
    error("E6 can't open output", u"ERROR: can't open output file cd.flac: Permission denied"_s,
          u"output file cannot be opened (likely file does not exist or is not accessible)");
    error("E7 advanced encoder", u"The FLAC stream may have been created by a more advanced encoder.  Try"_s,
          u"failed to decode file (unparseable stream)");
    error("E8 seek table", u"cd.flac: ERROR allocating memory for seek table"_s,
          u"error allocating memory for seek table");
    error("E9 picture", u"cd.flac: ERROR allocating memory for PICTURE block"_s,
          u"error allocating memory for 'PICTURE' block");
    error("E10 vorbis comment", u"cd.flac: ERROR allocating memory for VORBIS_COMMENT block"_s,
          u"error allocating memory for 'VORBIS_COMMENT' block");
    error("E11 cuesheet", u"cd.flac: ERROR allocating memory for CUESHEET block"_s,
          u"error allocating memory for 'CUESHEET' block");
    error("E12 seektable block", u"cd.flac: ERROR allocating memory for SEEKTABLE block"_s,
          u"error allocating memory for 'SEEKTABLE' block");
    error("E13 padding", u"cd.flac: ERROR allocating memory for PADDING block"_s,
          u"error allocating memory for 'PADDING' block");
    // Here a colon follows ERROR, while E8 to E13 have none. That difference keeps this general
    // row apart from those naming a certain block.
    error("E14 allocating", u"cd.wav: ERROR: allocating memory for the input buffer"_s,
          u"error allocating memory while processing file");
    error("E15 align stereo", u"cd.wav: ERROR: --sector-align can only be done with stereo input"_s,
          u"skipped (sector alignment can only be done with stereo input)");
    error("E16 align 16-bit", u"cd.wav: ERROR: --sector-align can only be done with 16-bit samples"_s,
          u"skipped (sector alignment can only be done with 16-bit samples)");
    error("E17 align rate", u"cd.wav: ERROR: --sector-align can only be done with a sample rate of 44100"_s,
          u"skipped (sector alignment can only be done with a sample rate of 44100 Hz)");
    error("E18 filename", u"ERROR: filename too long: /music/very/long/name.flac"_s,
          u"skipped (filename too long)");
    error("E19 internal", u"cd.flac: ERROR: internal error"_s, u"unknown internal error");
    // The line also contains "ERROR: out of memory", the text of E21. The longer phrase has to be
    // tried first, or the hint about metadata blocks would be lost.
    error("E20 metadata blocks",
          u"cd.flac: ERROR: out of memory or too many metadata blocks while reading metadata in cd.flac"_s,
          u"terminated (out of memory or too many metadata blocks while reading metadata in FLAC input");
    error("E21 out of memory", u"cd.wav: ERROR: out of memory"_s,
          u"terminated (out of memory while processing file)");
    error("E22 channels", u"cd.wav: ERROR: input file has 1 channels, must be 2 for --sector-align"_s,
          u"file does not have two channels (required for sector alignment)");
    error("E23 rate", u"cd.wav: ERROR: input file has sample rate 48000, must be 44100 for --sector-align"_s,
          u"file's sample rate is not 44100 Hz (required for sector alignment)");
    error("E24 bits", u"cd.wav: ERROR: input file has 24 bits-per-sample, must be 16 for --sector-align"_s,
          u"file has not 16 bits-per-sample (required for sector alignment)");
    error("E25 align flac", u"ERROR: can't use --sector-align when the input file is FLAC"_s,
          u"skipped (sector alignment cannot be done when the source is a FLAC file)");
    error("E26 encoder opening", u"         state = FLAC__FILE_ENCODER_ERROR_OPENING_FILE"_s,
          u"output file cannot be opened (likely output directory does not exist, or disk is full)");
    error("E27 fatal writing", u"         state = FLAC__STREAM_ENCODER_FATAL_ERROR_WHILE_WRITING"_s,
          u"fatal error while writing (likely no more disk space to save encoded data)");
    // The same status as E1: the encoder state and the plain message are reported alike.
    error("E28 client error", u"         state = FLAC__STREAM_ENCODER_CLIENT_ERROR"_s,
          u"failed to write to disk (most likely disk is full)");

    failed("F1 not flac", u"The input file is either not a FLAC file or is corrupted.  If you are"_s,
           u"file is not a FLAC file, or file is corrupt");
    failed("F2 foreign metadata", u"cd.wav: ERROR reading foreign metadata: invalid WAVE file"_s,
           u"file is not a valid WAVE file (error reading foreign metadata)");
    failed("F3 decoding metadata", u"cd.flac: ERROR while decoding metadata"_s,
           u"file is not a FLAC file, or file header is corrupt, or file is truncated (error while decoding "
           u"metadata)");
    failed("F4 decoding data", u"cd.flac: ERROR while decoding data"_s,
           u"file is truncated or corrupt (error decoding data)");
    failed("F5 chunk identifier", u"cd.wav: ERROR: incomplete chunk identifier"_s,
           u"erroneous metadata (incomplete chunk identifier)");
    failed("F6 chunk length", u"cd.wav: WARNING: 'bext' chunk has length = 0"_s,
           u"erroneous metadata (non-standard chunk found)");
    failed("F7 skipping chunk", u"cd.wav: ERROR during read while skipping over chunk"_s,
           u"error during read while skipping over chunk");
    failed("F8 riff header", u"cd.wav: ERROR during read while skipping over remaining \"riff\" header"_s,
           u"error during read while skipping over remaining \"riff\" header");
    failed("F9 ds64 data", u"cd.wav: ERROR during read while skipping over extra 'ds64' data"_s,
           u"error during read while skipping over extra 'ds64' data");
    failed("F10 fmt data", u"cd.wav: ERROR during read while skipping over extra 'fmt' data"_s,
           u"error during read while skipping over extra 'fmt' data");
    failed("F11 COMM data", u"cd.aiff: ERROR during read while skipping over extra COMM data"_s,
           u"error during read while skipping over extra 'COMM' data");
    // Differs from F11 by the missing word "over", which is why the two lines lead to different
    // texts.
    failed("F12 COMM chunk data", u"cd.aiff: ERROR during read while skipping extra COMM data"_s,
           u"error during read while skipping extra 'COMM' chunk data");
    failed("F13 multiple ds64", u"cd.wav: ERROR: file has multiple 'ds64' chunks"_s,
           u"file is not a valid WAVE file (file has multiple 'ds64' chunks)");
    failed("F14 multiple fmt", u"cd.wav: ERROR: file has multiple 'fmt' chunks"_s,
           u"file is not a valid WAVE file (file has multiple 'fmt' chunks)");
    failed("F15 multiple COMM", u"cd.aiff: ERROR: file has multiple 'COMM' chunks"_s,
           u"file is not a valid WAVE file (file has multiple 'COMM' chunks)");
    failed("F16 SSND before COMM", u"cd.aiff: ERROR: got 'SSND' chunk before 'COMM' chunk"_s,
           u"erroneous metadata ('SSND' chunk before 'COMM' chunk)");
    failed("F17 data before fmt", u"cd.wav: ERROR: got 'data' chunk before 'fmt' chunk"_s,
           u"erroneous metadata ('data' chunk before 'fmt' chunk)");
    failed("F18 RF64 ds64", u"cd.wav: ERROR: RF64 file has no 'ds64' chunk before 'data' chunk"_s,
           u"erroneous metadata (RF64 file has no 'ds64' chunk before 'data' chunk)");
    failed("F19 raw file", u"cd.raw: ERROR: for encoding a raw file you must specify a value for --endian"_s,
           u"file is not a WAVE file or is corrupt");
    // F19 and F20 are two messages for the same condition and share one status.
    failed("F20 treating as raw", u"cd.wav: WARNING: cd.wav is not a WAVE file; treating as a raw file"_s,
           u"file is not a WAVE file or is corrupt");
    failed("F21 partial sample", u"cd.wav: WARNING: got partial sample"_s, u"file is truncated or corrupt");
    failed("F22 unexpected EOF", u"cd.wav: ERROR: unexpected EOF"_s, u"file is truncated or corrupt");
    failed("F23 invalid WAVE", u"cd.wav: ERROR: invalid WAVE file"_s, u"file is not a valid WAVE file");
    failed("F24 lost sync", u"cd.flac: *** Got error code 0:FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC"_s,
           u"file is not a FLAC file, or file is truncated or corrupt");
    failed("F25 end of stream", u"                state = FLAC__STREAM_DECODER_END_OF_STREAM"_s,
           u"file is truncated or corrupt");

    // The table is searched row by row, each row against all lines. E3 matches the tenth line and
    // E5 the first, yet E3 wins because it stands earlier in the table. A search line by line
    // would report the output file instead.
    QTest::newRow("row order beats line order")
        << QStringList{u"An error occurred opening the output file; it is likely that the output"_s,
                       u"a"_s,
                       u"b"_s,
                       u"c"_s,
                       u"d"_s,
                       u"e"_s,
                       u"f"_s,
                       u"g"_s,
                       u"h"_s,
                       u"An error occurred opening the input file; it is likely that it does not exist"_s}
        << u"file cannot be opened (likely file does not exist or is not readable)"_s << CL_Error;
    // The F23 text comes on the first line and the E2 text on the second, and E2 wins: failures
    // are looked at when no error row has matched.
    QTest::newRow("error table before failure table")
        << QStringList{u"cd.wav: ERROR: invalid WAVE file"_s, u"cd.wav: ERROR: unsupported format type 3"_s}
        << u"file format is not supported"_s << CL_Error;
    QTest::newRow("success") << QStringList{u"cd.flac: ok"_s} << c_Unrecognised << CL_Queued;
    QTest::newRow("letter case counts")
        << QStringList{u"cd.flac: error while decoding data"_s} << c_Unrecognised << CL_Queued;
    QTest::newRow("no lines") << QStringList() << c_Unrecognised << CL_Queued;
}

void TTestStrParsers::ExtractFlacMessage_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("message");

    // A word with "_ERROR_" in it is taken as a decoder state. It starts after the nearest colon
    // or blank before it, runs to the end of the line and is put in lower case.
    QTest::newRow("state after colon")
        << QStringList{u"cd.flac: *** Got error code 3:FLAC__STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM"_s}
        << u"error (exit status 'flac__stream_decoder_error_status_unparseable_stream')"_s;
    QTest::newRow("state after blank")
        << QStringList{u"    init status = FLAC__STREAM_DECODER_INIT_STATUS_ERROR_OPENING_FILE"_s}
        << u"error (exit status 'flac__stream_decoder_init_status_error_opening_file')"_s;
    // An equals sign does not separate, and with neither colon nor blank in front the state begins
    // at the start of the line.
    QTest::newRow("state from line start")
        << QStringList{u"state=FOO_ERROR_BAR"_s} << u"error (exit status 'state=foo_error_bar')"_s;
    QTest::newRow("state at position 0") << QStringList{u"_ERROR_X"_s} << u"error (exit status '_error_x')"_s;
    // Without a state name the message runs from ERROR to the end of the line, and the file name
    // before it is dropped.
    QTest::newRow("ERROR with reason")
        << QStringList{u"cd.flac: ERROR: something went wrong"_s} << u"error: something went wrong"_s;
    // Just the word ERROR is put in lower case; "MD5" keeps its capitals, unlike the text of a
    // state.
    QTest::newRow("ERROR, MD5") << QStringList{u"cd.flac: ERROR, MD5 signature mismatch"_s}
                                << u"error, MD5 signature mismatch"_s;
    QTest::newRow("ERROR at line end") << QStringList{u"cd.flac: ERROR"_s} << u"error"_s;
    // Lines are tried in order, so the plain ERROR on the second line beats the state on the
    // third. Preference for a state applies within one line, as the row after shows.
    QTest::newRow("first hit among lines")
        << QStringList{u"nothing here"_s, u"cd.flac: ERROR reading"_s, u"x = FLAC__X_ERROR_Y"_s}
        << u"error reading"_s;
    QTest::newRow("state wins within its line") << QStringList{u"cd.flac: ERROR: state FLAC__X_ERROR_Y"_s}
                                                << u"error (exit status 'flac__x_error_y')"_s;
    QTest::newRow("lower-case error only") << QStringList{u"cd.flac: error"_s} << c_Unrecognised;
    QTest::newRow("empty line") << QStringList{QString()} << c_Unrecognised;
    QTest::newRow("no lines") << QStringList() << c_Unrecognised;
}

void TTestStrParsers::ShntoolGetStatus_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("status");
    QTest::addColumn<TColor>("color");
    const auto row = [](const char *AName, const QString &AText, const char16_t *AStatus, TColor AColor) {
        QTest::newRow(AName) << AText << QString::fromUtf16(AStatus) << AColor;
    };
    // The prefix names the shntool mode in brackets. The same texts with [strip] in F3 and F12
    // show that the mode does not affect the match.
    const QString w = u"shntool [conv]: warning: "_s;
    const QString e = u"shntool [conv]: error: "_s;

    row("E1", e + u"cannot open directory: [/music/cd1]"_s, u"file directory cannot be opened", CL_Error);
    row("E2", w + u"cannot open non-existent file: [nonexistent.wav]"_s, u"file cannot be found / is missing",
        CL_Error);
    row("E3", w + u"filename too long to open file: [a.wav]"_s, u"file cannot be opened (filename too long)",
        CL_Error);
    row("E4", w + u"insufficient permissions to open file: [a.wav]"_s,
        u"file cannot be opened (insufficient permissions)", CL_Error);
    row("E5", w + u"could not open file: [a.wav]"_s, u"file cannot be opened", CL_Error);
    row("E6", e + u"could not open input filename file: [files.txt]"_s, u"file cannot be opened", CL_Error);
    row("E7", w + u"encountered bad address while opening file: [a.wav]"_s,
        u"failed to open file (encountered bad address)", CL_Error);
    row("E8", w + u"kernel ran out of memory while opening file: [a.wav]"_s,
        u"failed to open file (kernel ran out of memory)", CL_Error);
    row("E9", w + u"encountered system error while opening file: [a.wav]"_s,
        u"failed to open file (encountered a system error)", CL_Error);
    // Permission denied has a status of its own. The next row has another reason in the brackets
    // and falls back to the general text, which leaves the reason out.
    row("E10", w + u"encountered error [Permission denied] while opening file: [a.wav]"_s,
        u"failed to open file (permission denied)", CL_Error);
    row("E11", w + u"encountered error [Input/output error] while opening file: [a.wav]"_s,
        u"failed to open file (encountered error)", CL_Error);
    row("E12", w + u"none of the builtin format modules handle input file: [garbage.wav]"_s,
        u"file format is not supported by subcomponent", CL_Error);
    // The format name is taken from the round brackets and put into the status.
    row("E13 named",
        w + u"unsupported format 0xfffe (WAVE_FORMAT_EXTENSIBLE) while processing file: [a.wav]"_s,
        u"file format 'WAVE_FORMAT_EXTENSIBLE' is not supported", CL_Error);
    // shntool prints "Unknown" when it has no name for the format. Quoting that would tell the
    // user nothing, so the general text is used, whatever the letter case.
    row("E13 Unknown", w + u"unsupported format 0xfffe (Unknown) while processing file: [a.wav]"_s,
        u"file format is not supported by subcomponent", CL_Error);
    row("E13 unknown in other case",
        w + u"unsupported format 0x1234 (UNKNOWN) while processing file: [a.wav]"_s,
        u"file format is not supported by subcomponent", CL_Error);
    // The file name has brackets too. The name must come from the first pair, giving MPEG Layer 3
    // and not "live".
    row("E13 brackets in file name",
        w + u"unsupported format 0x0055 (MPEG Layer 3) while processing file: [a (live).wav]"_s,
        u"file format 'MPEG Layer 3' is not supported", CL_Error);
    row("E13 without name", w + u"unsupported format 0x0055"_s,
        u"file format is not supported by subcomponent", CL_Error);
    row("E14", e + u"exceeded maximum number of filenames"_s,
        u"error processing file (exceeded maximum number of filenames)", CL_Error);
    row("E15", e + u"invalid file format: [mp3]"_s, u"file format is invalid or not supported", CL_Error);
    row("E16", w + u"could not reopen file: [a.wav]"_s, u"file cannot be reopened for input", CL_Error);
    row("E17", w + u"error while trying to remove partially-written output file: [a-out.wav]"_s,
        u"error while trying to remove partially-written output file", CL_Error);
    // The process number and exit status change from run to run and are left out of the status.
    row("E18", w + u"child encoder process 4711 had non-zero exit status 1"_s,
        u"encoder error (child encoder process had non-zero exit status)", CL_Error);
    // The helper's name is read from the square brackets. It tells the user which program to
    // install, so it must survive into the status.
    row("E19", e + u"error while launching helper program: [mac]"_s,
        u"task could not be performed (required third party helper program 'mac' is missing)", CL_Error);
    row("E20", e + u"error while creating output pipe"_s,
        u"error while creating output pipe for two-way communication with child process", CL_Error);
    row("E21", e + u"error while creating input pipe"_s,
        u"error while creating input pipe for two-way communication with child process", CL_Error);
    row("E22", e + u"error while redirecting child stderr"_s, u"error while redirecting child stderr",
        CL_Error);
    row("E23", e + u"error while duplicating input pipe"_s,
        u"error while duplicating input pipe for two-way communication with child process", CL_Error);
    row("E24", e + u"error while duplicating error pipe"_s,
        u"error while duplicating error pipe for two-way communication with child process", CL_Error);
    row("E25", e + u"error while closing handle"_s, u"error while closing handle(s)", CL_Error);
    row("E26", e + u"error closing thread handle"_s, u"error closing thread handle", CL_Error);
    row("E27", e + u"error while creating pipes"_s,
        u"error while creating pipes for two-way communication with child process", CL_Error);
    row("E28", e + u"error while forking child process"_s, u"error while forking child process", CL_Error);

    row("F1", w + u"error while transferring 5292000-byte data chunk -- skipping."_s,
        u"file is truncated or corrupt (error while transferring data)", CL_Failed);
    row("F2", w + u"possibly truncated and/or corrupt file: [a.wav]"_s,
        u"file is possibly truncated or corrupt", CL_Failed);
    row("F3", u"shntool [strip]: warning: file seems to be truncated -- skipping."_s,
        u"file seems to be truncated", CL_Failed);
    row("F4", w + u"WAVE header is missing RIFF tag while processing file: [a.wav]"_s,
        u"file header is corrupt (WAVE header is missing RIFF tag)", CL_Failed);
    row("F5", w + u"WAVE header is missing WAVE tag while processing file: [a.wav]"_s,
        u"file header is corrupt (WAVE header is missing WAVE tag)", CL_Failed);
    row("F6", w + u"fmt chunk in WAVE header was too short while processing file: [a.wav]"_s,
        u"file header is corrupt ('fmt' chunk is too short)", CL_Failed);
    row("F7", w + u"could not read chunk size from WAVE header while processing file: [a.wav]"_s,
        u"file header is corrupt (chunk size cannot be read)", CL_Failed);
    row("F8", w + u"reached end of file looking for data tag while processing file: [a.wav]"_s,
        u"file header is corrupt, or file is truncated (reached end of file while reading data)", CL_Failed);
    row("F9", w + u"inconsistent header while processing file: [a.wav]"_s, u"file has an inconsistent header",
        CL_Failed);
    row("F10", w + u"error while discarding ID3v2 tag while processing file: [a.wav]"_s,
        u"error processing file while discarding ID3v2 tag", CL_Failed);
    row("F11", w + u"failed to read data from input file using format: [ape]"_s,
        u"file is truncated and/or corrupt (failed to read data from file)", CL_Failed);
    // The wording differs from E5 by the word "output", and so do status and colour: an existing
    // target is a failure, a source that cannot be opened an error.
    row("F12", u"shntool [strip]: warning: could not open output file -- skipping."_s,
        u"target file already exists", CL_Failed);
    row("F13", w + u"output file would overwrite input file -- skipping."_s,
        u"skipped (output file would overwrite input file)", CL_Failed);
    row("F14", w + u"encountered lossy WavPack file: [hybrid.wv]"_s,
        u"file is not a lossless encoded WavPack file", CL_Failed);

    // The last progress row of a good run is what the parser sees when nothing went wrong, and it
    // must match no row.
    row("progress line", u"Converting [cd.wav] (0:30.00) --> [/dev/null] : 100% OK"_s, u"???", CL_Queued);
    row("empty line", QString(), u"???", CL_Queued);
}

void TTestStrParsers::ShntoolGetStatusStripMode_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("status");
    QTest::addColumn<TColor>("color");
    const QString w = u"shntool [strip]: warning: "_s;

    // This line contains the whole phrase of the "canonical" row below. The longer phrase must be
    // tested first, or the part about RIFF chunks would be missing from the status.
    QTest::newRow("canonical and no chunks")
        << w + u"file already has a canonical header and no extra RIFF chunks -- skipping."_s
        << u"skipped (file already has a canonical header and no extra RIFF chunks)"_s << CL_Skipped;
    QTest::newRow("no chunks") << w + u"file already has no extra RIFF chunks -- skipping."_s
                               << u"skipped (file already has no extra RIFF chunks)"_s << CL_Skipped;
    QTest::newRow("canonical") << w + u"file already has a canonical header -- skipping."_s
                               << u"skipped (file already has a canonical header)"_s << CL_Skipped;
    // The text is the same as E12 of GetStatus; the colour alone is different in strip mode.
    QTest::newRow("error is red")
        << w + u"none of the builtin format modules handle input file: [garbage.wav]"_s
        << u"file format is not supported by subcomponent"_s << CL_ErrorRed;
    QTest::newRow("format name")
        << w + u"unsupported format 0x0003 (IEEE Float) while processing file: [f.wav]"_s
        << u"file format 'IEEE Float' is not supported"_s << CL_ErrorRed;
    QTest::newRow("helper")
        << u"shntool [strip]: error: error while launching helper program: [shorten]"_s
        << u"task could not be performed (required third party helper program 'shorten' is missing)"_s
        << CL_ErrorRed;
    // Failures keep CL_Failed in strip mode; the change of colour concerns the error rows.
    QTest::newRow("failure") << w + u"file seems to be truncated -- skipping."_s
                             << u"file seems to be truncated"_s << CL_Failed;
    QTest::newRow("output exists") << w + u"could not open output file -- skipping."_s
                                   << u"target file already exists"_s << CL_Failed;
    QTest::newRow("nothing") << u"Stripping [list.wav] (0:30.00) --> [list-stripped.wav] : 100% OK"_s
                             << c_Unrecognised << CL_Queued;
}

void TTestStrParsers::ExtractShntoolMessage_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("message");

    // The message starts after the second colon, which drops the program and the warning label.
    // The ending " -- skipping." is then cut off.
    QTest::newRow("skipping")
        << u"shntool [conv]: warning: error while transferring 5292000-byte data chunk -- skipping."_s
        << u"error while transferring 5292000-byte data chunk"_s;
    QTest::newRow("skipping in capitals")
        << u"shntool [conv]: warning: odd thing -- SKIPPING."_s << u"odd thing"_s;
    // Once the skipping ending has been removed, the file name is left in place. Compare the rows
    // below, where a line without that ending loses its bracketed name.
    QTest::newRow("skipping keeps file name")
        << u"shntool [conv]: warning: bad chunk in file: [a.wav] -- skipping."_s
        << u"bad chunk in file: [a.wav]"_s;
    // The cut is made before "while processing file", so the words leading up to the name go as
    // well.
    QTest::newRow("while processing file")
        << u"shntool [conv]: warning: unsupported format 0x0055 (MPEG Layer 3) while processing file: [a.wav]"_s
        << u"unsupported format 0x0055 (MPEG Layer 3)"_s;
    QTest::newRow("input") << u"shntool [info]: warning: something new about input: [a.wav]"_s
                           << u"something new about input"_s;
    QTest::newRow("truncated") << u"shntool [len]: warning: data chunk probably truncated: [a.wav]"_s
                               << u"data chunk probably truncated"_s;
    QTest::newRow("header") << u"shntool [len]: warning: bad header: [a.wav]"_s << u"bad header"_s;
    // Colons after the second one do not move the start of the message, and the name is removed
    // from its marker on, whatever it contains.
    QTest::newRow("colon in file name")
        << u"shntool [conv]: warning: odd thing in file: [a:b.wav]"_s << u"odd thing in file"_s;
    QTest::newRow("full stop") << u"shntool [conv]: warning: something odd happened."_s
                               << u"something odd happened"_s;
    QTest::newRow("page prefix") << u"]: warning: cannot stat file."_s << u"cannot stat file"_s;
    // "format: [" is not a file name marker, so the bracket stays and tells the reader which
    // format failed.
    QTest::newRow("other bracket stays")
        << u"shntool [conv]: warning: failed to read data from input file using format: [ape]"_s
        << u"failed to read data from input file using format: [ape]"_s;
    QTest::newRow("one colon") << u"shntool: oops"_s << u"hntool: oops"_s;
    QTest::newRow("no colon") << u"no colon here"_s << u"o colon here"_s;
    // Nothing follows the second colon. QCOMPARE treats an empty and a null QString as equal, so
    // either would pass.
    QTest::newRow("colons at end") << u"a:b:"_s << QString();
    QTest::newRow("empty line") << QString() << QString();
}

void TTestStrParsers::RemoveFilename_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");

    // The cut falls at the colon of the marker: the word "file" stays and the bracket with the
    // name goes.
    QTest::newRow("file") << u"could not open file: [/music/a.wav]"_s << u"could not open file"_s;
    QTest::newRow("input") << u"cannot read input: [a.wav]"_s << u"cannot read input"_s;
    QTest::newRow("truncated") << u"file probably truncated: [a.wav]"_s << u"file probably truncated"_s;
    QTest::newRow("header") << u"inconsistent header: [a.wav]"_s << u"inconsistent header"_s;
    // Markers are tried in a fixed order, and "file" comes before "input" although it stands later
    // in this line. The first bracket therefore remains.
    QTest::newRow("marker order, not position")
        << u"bad input: [a.wav] in file: [b.wav]"_s << u"bad input: [a.wav] in file"_s;
    // The marker " file: [" occurs inside the name itself and is found before the one for
    // "header", so part of the name is left over.
    QTest::newRow("file name with marker")
        << u"odd header: [my file: [1].wav]"_s << u"odd header: [my file"_s;
    QTest::newRow("no marker") << u"using format: [ape]"_s << u"using format: [ape]"_s;
    // The marker includes the blank before its word, so it does not match at the very start of a
    // line.
    QTest::newRow("marker needs its blank") << u"file: [a.wav]"_s << u"file: [a.wav]"_s;
    QTest::newRow("empty") << QString() << QString();
}

void TTestStrParsers::WavPackGetStatus_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("status");
    QTest::addColumn<TColor>("color");
    const auto row = [](const char *AName, const QStringList &ALines, const char16_t *AStatus,
                        TColor AColor) {
        QTest::newRow(AName) << ALines << QString::fromUtf16(AStatus) << AColor;
    };

    row("E1", {u"can't open file a.wv!"_s}, u"file cannot be opened (file does not exist or is not readable)",
        CL_Error);
    row("E2", {u"can't allocate memory for decoding!"_s}, u"error allocating memory while processing file",
        CL_Error);
    // The tool prints "block(s)" for any count; the status chooses singular or plural from the
    // number, as this row and the next show.
    row("F1 one block", {u"missing data or crc errors detected in 1 block(s)!"_s},
        u"file is corrupt (missing data or block checksum error in 1 block)", CL_Failed);
    row("F1 three blocks", {u"missing data or crc errors detected in 3 block(s)!"_s},
        u"file is corrupt (missing data or block checksum error in 3 blocks)", CL_Failed);
    row("F2", {u"can't read all of WavPack file!"_s},
        u"file has a size of 0 bytes (failed to read all of file)", CL_Failed);
    row("F3", {u"not compatible with this version of WavPack file!"_s},
        u"file is not a WavPack file, or file is not compatible with this WavPack version", CL_Failed);
    row("F4", {u"can't unpack correction files alone!"_s},
        u"file is a correction file (cannot be unpacked alone)", CL_Failed);
    row("F5", {u"a.wv is not a valid WavPack file!"_s}, u"file is not a WavPack file", CL_Failed);
    row("F6", {u"this legacy WavPack file is deprecated, use version 4.80.0 to transcode"_s},
        u"file format is not supported (WavPack format before version 4.0 is deprecated)", CL_Failed);
    row("F7", {u"file is missing 672525 samples!"_s},
        u"file is corrupt or truncated (file is missing 672525 samples)", CL_Failed);
    // The count is kept as text, so separators printed by the tool pass through unchanged.
    row("F7 thousands separators", {u"file is missing 1,234,567 samples!"_s},
        u"file is corrupt or truncated (file is missing 1,234,567 samples)", CL_Failed);
    // The block error is tried before the missing samples, although its line comes later. Its
    // count must be read from the line that matched: 2, not the 10 of the line before.
    row("count from the matching line",
        {u"verifying a.wv,  49% done..."_s, u"file is missing 10 samples!"_s,
         u"missing data or crc errors detected in 2 block(s)!"_s},
        u"file is corrupt (missing data or block checksum error in 2 blocks)", CL_Failed);
    // As with flac, the errors are searched through all lines before the failures.
    row("error before failure",
        {u"missing data or crc errors detected in 1 block(s)!"_s, u"can't open file"_s},
        u"file cannot be opened (file does not exist or is not readable)", CL_Error);
    row("success", {u"verified a.wv in 0.10 secs (lossless, 26.23%)"_s}, u"???", CL_Queued);
    row("no lines", {}, u"???", CL_Queued);
}

void TTestStrParsers::WavPackNumbers_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("blocks");
    QTest::addColumn<QString>("samples");

    // The count is the word in front of "block" or "samples", found between blanks.
    QTest::newRow("blocks") << u"missing data or crc errors detected in 12 block(s)!"_s << u"12"_s
                            << QString();
    QTest::newRow("samples") << u"file is missing 672525 samples!"_s << QString() << u"672525"_s;
    QTest::newRow("thousands separators")
        << u"file is missing 1,234,567 samples!"_s << QString() << u"1,234,567"_s;
    // A point is accepted as well as a comma, and the text is not converted to a number.
    QTest::newRow("decimal point") << u"file is missing 1.234 samples!"_s << QString() << u"1.234"_s;
    QTest::newRow("word from line start") << u"7 block"_s << u"7"_s << QString();
    QTest::newRow("word at line start") << u"block errors"_s << QString() << QString();
    // No blank separates the "x" from the word, so there is no count to return.
    QTest::newRow("one character before") << u"xblock"_s << QString() << QString();
    // Two blanks in a row leave an empty word directly before the keyword, and the search does not
    // go further back to "in" or "5".
    QTest::newRow("two blanks") << u"in  block, 5  samples"_s << QString() << QString();
    // The first "block" decides, so the result is 4 and the 9 is ignored.
    QTest::newRow("first occurrence") << u"in 4 blocks, 9 blocks more"_s << u"4"_s << QString();
    QTest::newRow("neither") << u"nothing to count"_s << QString() << QString();
    QTest::newRow("empty") << QString() << QString() << QString();
}

void TTestStrParsers::ExtractWvMessage_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("message");

    // The last line holds the reason, and its exclamation mark is dropped.
    QTest::newRow("last line") << QStringList{u"first!"_s, u"something broke!"_s} << u"something broke"_s;
    QTest::newRow("two marks") << QStringList{u"something broke!!"_s} << u"something broke"_s;
    // At most two marks are removed, so one of three is left.
    QTest::newRow("three marks") << QStringList{u"something broke!!!"_s} << u"something broke!"_s;
    QTest::newRow("no mark") << QStringList{u"something broke"_s} << u"something broke"_s;
    QTest::newRow("mark only") << QStringList{u"!"_s} << QString();
    QTest::newRow("no lines") << QStringList() << QString();
}

void TTestStrParsers::ShortenGetStatus_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("status");
    const auto row = [](const char *AName, const QString &ALine, const char16_t *AStatus) {
        QTest::newRow(AName) << QStringList{ALine} << QString::fromUtf16(AStatus);
    };

    // On the first line the text counts only behind the program's own prefix; the row without the
    // prefix further down shows the difference.
    row("1", u"shorten: could not open file 'a.shn' for reading"_s,
        u"file cannot be opened (likely file does not exist)");
    row("2", u"shorten: unknown file type: a.txt"_s, u"file is not a Shorten file");
    row("3", u"shorten: failed to write decompressed stream"_s,
        u"failed to write decompressed data (most likely disk is full)");
    row("4", u"shorten: No magic number in a.shn"_s,
        u"file does not appear to be a Shorten file, or file is corrupt");
    row("5", u"shorten: premature EOF on compressed stream"_s, u"file is truncated");
    row("6", u"shorten: sanity check fails trying to decode function: 9"_s, u"file is corrupt");
    row("7", u"shorten: failed to write compressed stream"_s,
        u"failed to write compressed data (most likely disk is full)");
    row("8", u"shorten: input file is not a valid RIFF WAVE file"_s,
        u"file does not appear to be a wav file, or file is corrupt");
    row("9", u"shorten: -k, -s and -S can only be used on shorten files"_s,
        u"file does not appear to be a Shorten file, or file is corrupt");
    row("10", u"shorten: file has unhandled format tag 3"_s, u"file format is not supported");
    row("11", u"shorten: alignment problem in a.shn"_s, u"file is truncated or otherwise corrupt");
    // The prefix may also be the name of the Windows program, in any letter case.
    row("Windows prefix in capitals", u"SHORTEN.EXE: unknown file type: a.txt"_s,
        u"file is not a Shorten file");
    row("first line without prefix", u"could not open file 'a.shn'"_s, u"???");

    // The second line is matched without a prefix, which lets a banner come first.
    QTest::newRow("second line without prefix")
        << QStringList{u"some banner"_s, u"No magic number in a.shn"_s}
        << u"file does not appear to be a Shorten file, or file is corrupt"_s;
    // A first line that has the prefix but no known text does not end the search; the second line
    // is still tried.
    QTest::newRow("prefix without match, second line")
        << QStringList{u"shorten: trouble"_s, u"premature EOF on compressed stream"_s}
        << u"file is truncated"_s;
    // Here line order decides, unlike in the flac and WavPack tables, where the order of the rows
    // does.
    QTest::newRow("first line wins") << QStringList{u"shorten: unknown file type"_s, u"No magic number"_s}
                                     << u"file is not a Shorten file"_s;
    QTest::newRow("third line is not read")
        << QStringList{u"a"_s, u"b"_s, u"No magic number"_s} << c_Unrecognised;
    QTest::newRow("no lines") << QStringList() << c_Unrecognised;
}

void TTestStrParsers::RealFlac_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("status");
    QTest::addColumn<TColor>("color");
    QTest::addColumn<QString>("fallback");

    QTest::newRow("good") << u"good.flac"_s << c_Unrecognised << CL_Queued << c_Unrecognised;
    QTest::newRow("no MD5") << u"nomd5.flac"_s << c_Unrecognised << CL_Queued << c_Unrecognised;
    // The status table has no row for a wrong signature, so the result looks like that of a good
    // file. Just the extracted message reveals the mismatch.
    QTest::newRow("bad MD5") << u"badmd5.flac"_s << c_Unrecognised << CL_Queued
                             << u"error, MD5 signature mismatch"_s;
    // The output holds both the lost sync state and the message about decoding data. The status
    // comes from the second, while the extracted message takes the first hit among the lines.
    QTest::newRow("flipped byte") << u"flipped.flac"_s
                                  << u"file is truncated or corrupt (error decoding data)"_s << CL_Failed
                                  << u"error (exit status 'flac__stream_decoder_error_status_lost_sync')"_s;
    QTest::newRow("truncated") << u"truncated.flac"_s
                               << u"file is not a FLAC file, or file is truncated or corrupt"_s << CL_Failed
                               << QString();
    QTest::newRow("WAVE named .flac")
        << u"wav-renamed.flac"_s << u"file is not a FLAC file, or file is corrupt"_s << CL_Failed
        << QString();
    // flac prints more than one line here: the status comes from the advice about opening the
    // input, the extracted message from the line with ERROR.
    QTest::newRow("missing") << u"nonexistent.flac"_s
                             << u"file cannot be opened (likely file does not exist or is not readable)"_s
                             << CL_Error << u"error initializing decoder"_s;
}

void TTestStrParsers::RealWavPack_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("status");
    QTest::addColumn<TColor>("color");

    QTest::newRow("lossless") << u"lossless.wv"_s << c_Unrecognised << CL_Queued;
    QTest::newRow("hybrid with correction") << u"hybrid.wv"_s << c_Unrecognised << CL_Queued;
    // Losing the correction file makes the result lossy but not damaged, so wvunpack reports no
    // fault.
    QTest::newRow("hybrid without correction") << u"hybrid-nowvc.wv"_s << c_Unrecognised << CL_Queued;
    // One changed byte damages one block, hence the singular.
    QTest::newRow("flipped byte") << u"corrupt.wv"_s
                                  << u"file is corrupt (missing data or block checksum error in 1 block)"_s
                                  << CL_Failed;
    // The whole file has 30 * 44100 = 1323000 samples, so 650475 could still be read from the
    // first half. The number depends on how wavpack cut the audio into blocks; another encoder
    // version or other options can change it.
    QTest::newRow("truncated") << u"truncated.wv"_s
                               << u"file is corrupt or truncated (file is missing 672525 samples)"_s
                               << CL_Failed;
    QTest::newRow("legacy")
        << u"legacy-like.wv"_s
        << u"file format is not supported (WavPack format before version 4.0 is deprecated)"_s << CL_Failed;
    QTest::newRow("correction file alone")
        << u"hybrid.wvc"_s << u"file is a correction file (cannot be unpacked alone)"_s << CL_Failed;
    QTest::newRow("empty") << u"empty.wv"_s << u"file has a size of 0 bytes (failed to read all of file)"_s
                           << CL_Failed;
    QTest::newRow("garbage")
        << u"garbage.wv"_s
        << u"file is not a WavPack file, or file is not compatible with this WavPack version"_s << CL_Failed;
    QTest::newRow("missing") << u"nonexistent.wv"_s
                             << u"file cannot be opened (file does not exist or is not readable)"_s
                             << CL_Error;
}

void TTestStrParsers::RealShntoolConv_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("status");
    QTest::addColumn<TColor>("color");
    QTest::addColumn<QString>("fallback");

    QTest::newRow("good") << u"cd.wav"_s << c_Unrecognised << CL_Queued << QString();
    // 5292000 is the size the header declares, not what is left in the file.
    QTest::newRow("truncated WAVE") << u"truncated.wav"_s
                                    << u"file is truncated or corrupt (error while transferring data)"_s
                                    << CL_Failed << u"error while transferring 5292000-byte data chunk"_s;
    // The damage sits in compressed audio, yet shntool words it like a cut WAVE file.
    QTest::newRow("flipped FLAC") << u"flipped.flac"_s
                                  << u"file is truncated or corrupt (error while transferring data)"_s
                                  << CL_Failed << QString();
    QTest::newRow("not audio") << u"garbage.wav"_s << u"file format is not supported by subcomponent"_s
                               << CL_Error << u"none of the builtin format modules handle input file"_s;
    QTest::newRow("WavPack 5") << u"lossless.wv"_s << u"file format is not supported by subcomponent"_s
                               << CL_Error << QString();
    QTest::newRow("missing") << u"nonexistent.wav"_s << u"file cannot be found / is missing"_s << CL_Error
                             << u"cannot open non-existent file"_s;
    // The status comes from the message about reading the data (F11), not from the one about a
    // helper program (E19). In the extracted message the format name stays in its brackets.
    QTest::newRow("helper missing") << u"fake.ape"_s
                                    << u"file is truncated and/or corrupt (failed to read data from file)"_s
                                    << CL_Failed
                                    << u"failed to read data from input file using format: [ape]"_s;
    // Reaches the check for lossy files thanks to the version number changed by ToWavPack407.
    QTest::newRow("lossy WavPack") << u"hybrid-407-nowvc.wv"_s
                                   << u"file is not a lossless encoded WavPack file"_s << CL_Failed
                                   << QString();
    QTest::newRow("no WAVE tag") << u"nowave.wav"_s
                                 << u"file header is corrupt (WAVE header is missing WAVE tag)"_s << CL_Failed
                                 << u"WAVE header is missing WAVE tag"_s;
    QTest::newRow("short fmt chunk") << u"shortfmt.wav"_s
                                     << u"file header is corrupt ('fmt' chunk is too short)"_s << CL_Failed
                                     << QString();
    QTest::newRow("no data chunk")
        << u"hdronly.wav"_s
        << u"file header is corrupt, or file is truncated (reached end of file while reading data)"_s
        << CL_Failed << u"reached end of file looking for data tag"_s;
    QTest::newRow("float") << u"float.wav"_s << u"file format 'IEEE Float' is not supported"_s << CL_Error
                           << u"unsupported format 0x0003 (IEEE Float)"_s;
    // shntool calls this format "Unknown", so no name is quoted, while the float file above gets
    // "IEEE Float".
    QTest::newRow("extensible") << u"extensible.wav"_s << u"file format is not supported by subcomponent"_s
                                << CL_Error << QString();
}

void TTestStrParsers::RealShntoolStrip_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("status");
    QTest::addColumn<TColor>("color");
    QTest::addColumn<QString>("fallback");

    // The noise file has a plain header and no extra chunks, so strip has nothing to do and says
    // so about both.
    QTest::newRow("canonical") << u"cd.wav"_s << QStringList()
                               << u"skipped (file already has a canonical header and no extra RIFF chunks)"_s
                               << CL_Skipped
                               << u"file already has a canonical header and no extra RIFF chunks"_s;
    // With an option that switches off one half of the work, shntool mentions just the other half.
    // This row and the next therefore reach the two shorter skip messages.
    QTest::newRow("canonical, keep chunks")
        << u"cd.wav"_s << QStringList{u"-c"_s} << u"skipped (file already has a canonical header)"_s
        << CL_Skipped << QString();
    QTest::newRow("canonical, keep header")
        << u"cd.wav"_s << QStringList{u"-e"_s} << u"skipped (file already has no extra RIFF chunks)"_s
        << CL_Skipped << QString();
    QTest::newRow("truncated") << u"truncated.wav"_s << QStringList() << u"file seems to be truncated"_s
                               << CL_Failed << u"file seems to be truncated"_s;
    // Needs both list.wav, which has a chunk to strip, and the file already waiting under the
    // output name.
    QTest::newRow("output exists") << u"list.wav"_s << QStringList() << u"target file already exists"_s
                                   << CL_Failed << u"could not open output file"_s;
    QTest::newRow("not audio") << u"garbage.wav"_s << QStringList()
                               << u"file format is not supported by subcomponent"_s << CL_ErrorRed
                               << QString();
    // With both halves switched off shntool refuses to run. No table row knows that message, so
    // the status is unrecognised and the extracted text is what explains the refusal.
    QTest::newRow("unknown to the tables")
        << u"cd.wav"_s << QStringList{u"-c"_s, u"-e"_s} << c_Unrecognised << CL_Queued
        << u"nothing to do if not stripping headers or RIFF chunks"_s;
}

QTEST_GUILESS_MAIN(TTestStrParsers)
#include "tst_strparsers.moc"
