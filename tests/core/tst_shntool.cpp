// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "TestSupport.h"
#include "tools/uShntool.h"
#include "tools/uToolRunner.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Checks the argument lists built for shntool in two ways. Table rows compare the lists with
// expected words and with the quoted text made by TToolRunner, while the Real slots hand the lists
// to the shntool program through Run and read its output. initTestCase makes one wave file with
// sox and keeps its path in FWave. When a tool is missing that path stays empty, so the Real slots
// skip and the table rows still run.
const QString c_File = u"/music/-odd name.wav"_s;

// Splits at blanks and drops empty parts, so an argument that is empty or contains a blank cannot
// be written this way. Such rows append it or spell out a QStringList.
QStringList Words(const char *AWords)
{
    return QString::fromLatin1(AWords).split(u' ', Qt::SkipEmptyParts);
}

// Sets just the output format; the other fields keep the initial values of the struct, which the
// row "strip defaults" pins as "-O never" without -c or -e.
TShntoolStripOptions Defaults()
{
    TShntoolStripOptions options;
    options.OutputFormat = u"wav"_s;
    return options;
}

// An exit code of -1 with empty texts means that the program did not end normally.
struct TRun {
    int ExitCode = -1;
    QString Stdout;
    QString Stderr;
};

// The closing slash matters, because callers append the bare program name.
QString ToolFolder()
{
    return qEnvironmentVariable("SONOQ_BINARY_DIR") + u"/bin/3rdParty/"_s;
}

TRun Run(const QString &ATool, const QStringList &AArgs, const QString &ADir)
{
    QProcess process;
    process.setWorkingDirectory(ADir);
    process.start(ToolFolder() + ATool, AArgs);
    TRun run;
    // A program that fails to start, crashes or needs more than 60 seconds ends here with exit
    // code -1, so a comparison with the expected code fails.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.ExitCode = process.exitCode();
    run.Stdout = QString::fromUtf8(process.readAllStandardOutput());
    run.Stderr = QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace

class TTestShntool : public QObject {
    Q_OBJECT

    QTemporaryDir FDir;
    QString FWave; // one second of CD audio: 75 whole sectors

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(FDir.isValid());
        // Returning before FWave is set is what tells the Real slots to skip; it does not count as
        // a failure.
        if (!QFileInfo(ToolFolder() + u"shntool"_s).isExecutable() ||
            !QFileInfo(ToolFolder() + u"sox"_s).isExecutable())
            return;
        // A name with a blank and a leading "-" shows that nothing is split or
        // read as an option.
        FWave = FDir.path() + u"/-cd take.wav"_s;
        const TRun sox = Run(u"sox"_s,
                             {u"-n"_s, u"-r"_s, u"44100"_s, u"-c"_s, u"2"_s, u"-b"_s, u"16"_s, FWave,
                              u"synth"_s, u"1"_s, u"sine"_s, u"440"_s},
                             FDir.path());
        QCOMPARE(sox.ExitCode, 0);
        // 44 header bytes plus 44100 samples * 2 channels * 2 bytes = 176400. The sizes and the
        // sector check below rely on this.
        QVERIFY(QFileInfo(FWave).size() == 44 + 176400);
    }

    // Both lists are built while the rows are made, so ArgumentVectors has nothing left to do but
    // compare them.
    void ArgumentVectors_data()
    {
        QTest::addColumn<QStringList>("actual");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("decode test") << ShntoolArgsDecodeTest(c_File)
                                     << (Words("conv -P pct -o null --") << c_File);
        // "--" has to stand before the names, or "-b.flac" would be read as an option.
        QTest::newRow("len with files") << ShntoolArgsLength(u"kb"_s, u"mb"_s, {u"a.wav"_s, u"-b.flac"_s})
                                        << Words("len -ukb -Umb -- a.wav -b.flac");
        QTest::newRow("len without files") << ShntoolArgsLength(u"b"_s, u"tb"_s) << Words("len -ub -Utb --");
        QTest::newRow("info batch") << ShntoolArgsInfo({u"a.wav"_s, u"b.ape"_s})
                                    << Words("info -- a.wav b.ape");
        QTest::newRow("info batch without files") << ShntoolArgsInfo() << Words("info --");
        QTest::newRow("info one file") << ShntoolArgsInfoFile(c_File, false) << (Words("info --") << c_File);
        // The helper setting "wv wvunpack480" must stay one argument, so the list is written out
        // instead of split by Words.
        QTest::newRow("info legacy WavPack")
            << ShntoolArgsInfoFile(c_File, true)
            << (QStringList{u"info"_s, u"-i"_s, u"wv wvunpack480"_s, u"--"_s} << c_File);

        QTest::newRow("strip defaults")
            << ShntoolArgsStrip(Defaults()) << Words("strip -P pct -O never -o wav");
        // The flag works in reverse: switching the removal off is what adds -c, and the same holds
        // for the header flag and -e.
        TShntoolStripOptions keepChunks = Defaults();
        keepChunks.RemoveExtraRIFFChunks = false;
        QTest::newRow("strip keeping chunks")
            << ShntoolArgsStrip(keepChunks) << Words("strip -c -P pct -O never -o wav");
        TShntoolStripOptions keepHeader = Defaults();
        keepHeader.RewriteCanonicalHeader = false;
        QTest::newRow("strip keeping header")
            << ShntoolArgsStrip(keepHeader) << Words("strip -e -P pct -O never -o wav");
        // Starts from an empty struct. The expected list shows that the folder loses its closing
        // slash, that the empty suffix after -z is an argument of its own, and that "--" comes
        // with the file.
        TShntoolStripOptions all;
        all.RemoveExtraRIFFChunks = false;
        all.RewriteCanonicalHeader = false;
        all.OutputDir = u"/out dir/"_s;
        all.OverwriteExisting = true;
        all.OutputFormat = u"wv"_s;
        all.LegacyWavPack = true;
        all.NoNameSuffix = true;
        QTest::newRow("strip every option")
            << ShntoolArgsStrip(all, c_File)
            << QStringList{u"strip"_s,          u"-c"_s, u"-e"_s,     u"-P"_s, u"pct"_s, u"-d"_s,
                           u"/out dir"_s,       u"-O"_s, u"always"_s, u"-o"_s, u"wv"_s,  u"-i"_s,
                           u"wv wvunpack480"_s, u"-z"_s, u""_s,       u"--"_s, c_File};
        // Cutting the closing slash here would leave an empty folder name, so "/" must survive.
        TShntoolStripOptions root = Defaults();
        root.OutputDir = u"/"_s;
        QTest::newRow("strip into the root folder")
            << ShntoolArgsStrip(root) << Words("strip -P pct -d / -O never -o wav");
    }

    void ArgumentVectors()
    {
        QFETCH(QStringList, actual);
        QFETCH(QStringList, expected);
        QCOMPARE(actual, expected);
    }

    // The rows pin the quoting: the program is quoted, plain words such as pct stay bare, and what
    // follows the first "--" is quoted. Before it, a path, a text with a blank and an empty text
    // get quotes too.
    void CommandLineText_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        QTest::newRow("decode test") << u"/opt/s q/3rdParty/shntool"_s << ShntoolArgsDecodeTest(u"cd.wav"_s)
                                     << u"\"/opt/s q/3rdParty/shntool\" conv -P pct -o null -- \"cd.wav\""_s;
        QTest::newRow("legacy info") << u"shntool"_s << ShntoolArgsInfoFile(u"/m/a.wv"_s, true)
                                     << u"\"shntool\" info -i \"wv wvunpack480\" -- \"/m/a.wv\""_s;
        TShntoolStripOptions options = Defaults();
        options.OutputDir = u"/out"_s;
        options.NoNameSuffix = true;
        QTest::newRow("strip with empty suffix")
            << u"shntool"_s << ShntoolArgsStrip(options, u"-a.wav"_s)
            << u"\"shntool\" strip -P pct -d \"/out\" -O never -o wav -z \"\" -- \"-a.wav\""_s;
        // The quote, dollar sign, backquote and backslash each gain a backslash. The second "--"
        // is quoted because it is a file name by then.
        QTest::newRow("shell characters escaped")
            << u"shntool"_s << QStringList{u"--"_s, u"a\"$`\\b.wav"_s, u"--"_s}
            << u"\"shntool\" -- \"a\\\"\\$\\`\\\\b.wav\" \"--\""_s;
    }

    void CommandLineText()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        QCOMPARE(TToolRunner::CommandLineText(QStringList{program} + args), expected);
    }

    // The vectors are accepted by the real shntool of the tool folder.
    void RealDecodeTest()
    {
        if (FWave.isEmpty())
            QSKIP("shntool or sox is not in the built tool folder");
        const TRun run = Run(u"shntool"_s, ShntoolArgsDecodeTest(FWave), FDir.path());
        QCOMPARE(run.ExitCode, 0);
        // The progress text arrives on the error channel even on success; 0:01.00 is the one
        // second made by sox.
        QVERIFY2(run.Stderr.startsWith(u"Converting ["_s + FWave + u"] (0:01.00) --> [/dev/null] :"_s),
                 qPrintable(run.Stderr));
        QVERIFY2(run.Stderr.endsWith(u"100% OK\n"_s), qPrintable(run.Stderr));
    }

    void RealLength()
    {
        if (FWave.isEmpty())
            QSKIP("shntool or sox is not in the built tool folder");
        // Passes the bare name "-cd take.wav", which works just because "--" precedes it and Run
        // sets the working folder.
        const TRun run = Run(u"shntool"_s, ShntoolArgsLength(u"kb"_s, u"mb"_s, {QFileInfo(FWave).fileName()}),
                             FDir.path());
        QCOMPARE(run.ExitCode, 0);
        QCOMPARE(run.Stderr, QString());
        const QStringList lines = run.Stdout.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].startsWith(u"    length     expanded size"_s));
        // The file name starts at column 65, after the fixed-width columns.
        QCOMPARE(lines[1].mid(65), u"-cd take.wav"_s);
        // 176444 / 1024 = 172.31, and further down 176444 / 1048576 = 0.17.
        QVERIFY2(lines[1].contains(u"172.31 KB"_s), qPrintable(lines[1]));
        QCOMPARE(lines[2].mid(65), u"(1 file)"_s);
        QVERIFY2(lines[2].contains(u"0.17 MB"_s), qPrintable(lines[2]));
    }

    void RealInfo_data()
    {
        QTest::addColumn<bool>("legacy");
        QTest::newRow("plain") << false;
        QTest::newRow("with the legacy WavPack helper option") << true;
    }

    void RealInfo()
    {
        QFETCH(bool, legacy);
        if (FWave.isEmpty())
            QSKIP("shntool or sox is not in the built tool folder");
        const TRun run = Run(u"shntool"_s, ShntoolArgsInfoFile(FWave, legacy), FDir.path());
        QCOMPARE(run.ExitCode, 0);
        QCOMPARE(run.Stderr, QString());
        const QStringList lines = run.Stdout.split(u'\n', Qt::SkipEmptyParts);
        // One file gives 33 lines that are not blank, and the batch below gives 2 * 33 = 66, so no
        // total line is added.
        QCOMPARE(lines.size(), 33);
        QCOMPARE(lines[0], QString(79, u'-'));
        QCOMPARE(lines[1], u"File name:                    "_s + FWave);
        // 176400 bytes / 2352 bytes per CD sector = 75 exactly.
        QVERIFY(lines.contains(u"  Cut on sector boundary:     yes"_s));
        QVERIFY(lines.contains(u"  File probably truncated:    no"_s));

        const TRun batch = Run(u"shntool"_s, ShntoolArgsInfo({FWave, FWave}), FDir.path());
        QCOMPARE(batch.Stdout.split(u'\n', Qt::SkipEmptyParts).size(), 66);
    }

    void RealStrip()
    {
        if (FWave.isEmpty())
            QSKIP("shntool or sox is not in the built tool folder");
        const QString out = FDir.path() + u"/out dir"_s;
        QVERIFY(QDir().mkpath(out));
        TShntoolStripOptions options = Defaults();
        options.OutputDir = out + u'/';
        // Without a suffix the target has the same name as the source, so it needs a folder of its
        // own.
        options.NoNameSuffix = true;
        const TRun run = Run(u"shntool"_s, ShntoolArgsStrip(options, FWave), FDir.path());
        // sox writes a canonical header: shntool skips the file, after
        // accepting every option and naming the target without a suffix.
        QCOMPARE(run.ExitCode, 1);
        QVERIFY2(run.Stderr.contains(u"--> ["_s + out + u"/-cd take.wav]"_s), qPrintable(run.Stderr));
        QVERIFY2(run.Stderr.contains(
                     u"file already has a canonical header and no extra RIFF chunks -- skipping."_s),
                 qPrintable(run.Stderr));
    }
};

QTEST_GUILESS_MAIN(TTestShntool)
#include "tst_shntool.moc"
