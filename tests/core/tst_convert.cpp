// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "TestSupport.h"

#include "convert/uConvert.h"
#include "misc/uMiscConstType.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <taglib/fileref.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavfile.h>

using namespace Qt::StringLiterals;

namespace {

// Gives the folder of the command-line tools with a closing slash, so that callers append the
// program name directly, as in ToolFolder() + "shorten". It depends on SONOQ_BINARY_DIR: if that
// is unset, the tools are looked for in /bin/3rdParty/.
QString ToolFolder()
{
    return qEnvironmentVariable("SONOQ_BINARY_DIR") + QStringLiteral("/bin/3rdParty/");
}

// Starts the program directly, without a shell, so paths with blanks need no quoting. True means
// that it ended by itself with exit code 0; a crash, another exit code, a program that cannot be
// started or one running over 60 seconds gives false.
bool Run(const QString &AProgram, const QStringList &AArgs, QByteArray *AOut = nullptr)
{
    QProcess process;
    process.start(AProgram, AArgs);
    if (!process.waitForFinished(60000))
        return false;
    if (AOut)
        *AOut = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The samples as ffmpeg decodes them, with their layout.
QByteArray Decoded(const QString &APath)
{
    QByteArray out;
    // Inputs are decoded to 32-bit samples, so an 8-, 16- or 24-bit source and its converted copy
    // give the same bytes when the samples agree. An empty result means that ffmpeg failed, which
    // callers must check, as two failures would compare equal.
    if (!Run(QStringLiteral("ffmpeg"),
             {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), APath,
              QStringLiteral("-f"), QStringLiteral("s32le"), QStringLiteral("-")},
             &out))
        return {};
    // The raw samples carry no header, so rate, channel count and layout are added from ffprobe.
    // Without them a file with the right samples but the wrong sample rate would pass.
    QByteArray probe;
    Run(QStringLiteral("ffprobe"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
         QStringLiteral("a:0"), QStringLiteral("-show_entries"),
         QStringLiteral("stream=sample_rate,channels,channel_layout"), QStringLiteral("-of"),
         QStringLiteral("compact"), APath},
        &probe);
    // ffprobe names no layout for a plain PCM header; it is implied there.
    probe = probe.trimmed()
                .replace("|channel_layout=stereo", "")
                .replace("|channel_layout=unknown", "")
                .replace("|channel_layout=mono", "");
    // The result is 32 hex digits, a blank and the probe line, for example
    // stream|sample_rate=44100|channels=2. A 5.1 layout is not among the names removed above, so
    // source and target must agree on it.
    return QCryptographicHash::hash(out, QCryptographicHash::Md5).toHex() + ' ' + probe;
}

// Gives an empty string both for a file TagLib cannot read and for one without a title.
// to8Bit(true) asks for UTF-8, the encoding fromStdString expects.
QString Title(const QString &APath)
{
    TagLib::FileRef file(QFile::encodeName(APath).constData());
    return file.isNull() || !file.tag() ? QString()
                                        : QString::fromStdString(file.tag()->title().to8Bit(true));
}

QStringList AllFiles(const QString &AFolder)
{
    QStringList files;
    // Hidden files are listed too, so a leftover temporary file with a dot name shows up; empty
    // folders do not.
    QDirIterator it(AFolder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(AFolder).relativeFilePath(it.next());
    files.sort();
    return files;
}

} // namespace

// Checks the audio conversion from end to end with real encoders and decoders. initTestCase builds
// one small source tree, the tests plan and convert files from it, and ffmpeg, flac, metaflac and
// md5sum judge the result. The tree is shared, so a test must leave it as it was found.
// PlanConversion comes first, then ConvertAudioFile for each file with the same options object,
// and FinishConversion after the last file.
class TstConvert : public QObject {
    Q_OBJECT

    QTemporaryDir FDir;
    QString FSrc;
    // Set when the tagged Monkey's Audio file was found and copied; without it the .ape rows are
    // skipped, not failed.
    bool FHaveCorpus = false;

    QString Src(const QString &AName) const { return FSrc + u'/' + AName; }

    TConvertOptions Options(const QString &AOut, TConvertTarget ATarget = TConvertTarget::Flac) const
    {
        TConvertOptions options;
        options.Target = ATarget;
        options.OutputDir = AOut;
        options.ToolFolder = ToolFolder();
        return options;
    }

private Q_SLOTS:
    // Qt Test runs this once before the tests, and a failed check here keeps them from running.
    // The formats and titles made here must match the rows of convertsEveryFormat_data.
    void initTestCase()
    {
        QVERIFY(FDir.isValid());
        FSrc = FDir.filePath(QStringLiteral("src"));
        QVERIFY(QDir().mkpath(FSrc + QStringLiteral("/CD1")) && QDir().mkpath(FSrc + QStringLiteral("/CD2")));
        const QString sox = QStringLiteral("sox");
        // Writes three seconds of pink noise; sox takes the file type from the extension. For
        // cd.wav that is 44100 x 2 channels x 2 bytes x 3 s = 529200 bytes of samples.
        const auto synth = [&](const QString &AOut, const QString &ARate, const QString &ABits,
                               const QString &AChannels) {
            return Run(sox,
                       {QStringLiteral("-n"), QStringLiteral("-r"), ARate, QStringLiteral("-b"), ABits,
                        QStringLiteral("-c"), AChannels, AOut, QStringLiteral("synth"), QStringLiteral("3"),
                        QStringLiteral("pinknoise"), QStringLiteral("vol"), QStringLiteral("0.4")});
        };
        QVERIFY(synth(Src(QStringLiteral("cd.wav")), u"44100"_s, u"16"_s, u"2"_s));
        // Shorten without and with a seek table.
        QVERIFY(Run(ToolFolder() + QStringLiteral("shorten"),
                    {QStringLiteral("-v"), QStringLiteral("2"), Src(QStringLiteral("cd.wav")),
                     Src(QStringLiteral("CD1/plain.shn"))}));
        QVERIFY(Run(ToolFolder() + QStringLiteral("shorten"),
                    {Src(QStringLiteral("cd.wav")), Src(QStringLiteral("CD1/seek.shn"))}));
        // 8-bit Shorten.
        QVERIFY(synth(Src(QStringLiteral("u8.wav")), u"22050"_s, u"8"_s, u"1"_s));
        QVERIFY(Run(ToolFolder() + QStringLiteral("shorten"),
                    {Src(QStringLiteral("u8.wav")), Src(QStringLiteral("CD1/u8.shn"))}));
        // WavPack 5, 24-bit, with an APEv2 title.
        QVERIFY(synth(Src(QStringLiteral("hd.wav")), u"96000"_s, u"24"_s, u"2"_s));
        QVERIFY(Run(QStringLiteral("wavpack"),
                    {QStringLiteral("-q"), QStringLiteral("-w"), QStringLiteral("Title=WavPack title"),
                     Src(QStringLiteral("hd.wav")), QStringLiteral("-o"), Src(QStringLiteral("CD2/hd.wv"))}));
        // Multichannel FLAC (5.1, 24-bit) with a title.
        QVERIFY(synth(Src(QStringLiteral("six.wav")), u"48000"_s, u"24"_s, u"6"_s));
        QVERIFY(Run(QStringLiteral("flac"), {QStringLiteral("-s"), QStringLiteral("-T"),
                                             QStringLiteral("TITLE=Six"), Src(QStringLiteral("six.wav")),
                                             QStringLiteral("-o"), Src(QStringLiteral("CD2/six.flac"))}));
        // WAVE with a LIST INFO chunk and an ID3v2 chunk.
        QVERIFY(QFile::copy(Src(QStringLiteral("cd.wav")), Src(QStringLiteral("CD1/tagged.wav"))));
        {
            TagLib::RIFF::WAV::File file(
                QFile::encodeName(Src(QStringLiteral("CD1/tagged.wav"))).constData());
            QVERIFY(file.isValid());
            // Both tags get the same title, so the expected value holds whichever of the two the
            // converter reads.
            file.ID3v2Tag()->setTitle("WAVE title");
            file.InfoTag()->setTitle("WAVE title");
            file.InfoTag()->setArtist("Band");
            QVERIFY(file.save());
        }
        QVERIFY(ReadAll(Src(QStringLiteral("CD1/tagged.wav"))).toLower().contains("id3 "));
        QVERIFY(ReadAll(Src(QStringLiteral("CD1/tagged.wav"))).contains("LIST"));
        const QString corpus = qEnvironmentVariable("SONOQ_CORPUS");
        const QString ape = corpus + QStringLiteral("/taglib-testdata/data/mac-399-tagged.ape");
        FHaveCorpus = !corpus.isEmpty() && QFile::exists(ape);
        if (FHaveCorpus)
            QVERIFY(QFile::copy(ape, Src(QStringLiteral("CD2/mac.ape"))));
        // For finishWritesChecksumsAndCopies: info.txt must be copied, old.md5 must not.
        QVERIFY(WriteAll(Src(QStringLiteral("CD1/info.txt")), "notes"));
        QVERIFY(WriteAll(Src(QStringLiteral("CD1/old.md5")), "0123  plain.shn\n"));
        QVERIFY(
            QFile::remove(Src(QStringLiteral("cd.wav"))) && QFile::remove(Src(QStringLiteral("u8.wav"))) &&
            QFile::remove(Src(QStringLiteral("hd.wav"))) && QFile::remove(Src(QStringLiteral("six.wav"))));
    }

    // Every format to FLAC and to WAVE: the same samples and layout as the
    // source by ffmpeg's decode, the title carried over, the source untouched.
    void convertsEveryFormat_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("toFlac");
        QTest::addColumn<QString>("title");
        // Seven sources for two targets give 14 rows. An empty title means that no title is
        // checked, and TITLE stands for some title that is not empty.
        for (const bool flac : {true, false}) {
            const char *to = flac ? "flac" : "wav";
            QTest::addRow("shorten %s", to) << u"CD1/plain.shn"_s << flac << QString();
            QTest::addRow("shorten seek table %s", to) << u"CD1/seek.shn"_s << flac << QString();
            QTest::addRow("shorten 8-bit %s", to) << u"CD1/u8.shn"_s << flac << QString();
            QTest::addRow("wavpack 24-bit %s", to) << u"CD2/hd.wv"_s << flac << u"WavPack title"_s;
            QTest::addRow("flac 5.1 %s", to) << u"CD2/six.flac"_s << flac << u"Six"_s;
            QTest::addRow("wave LIST id3 %s", to) << u"CD1/tagged.wav"_s << flac << u"WAVE title"_s;
            QTest::addRow("monkey's audio %s", to) << u"CD2/mac.ape"_s << flac << u"TITLE"_s;
        }
    }
    void convertsEveryFormat()
    {
        QFETCH(QString, source);
        QFETCH(bool, toFlac);
        QFETCH(QString, title);
        if (source.endsWith(u".ape") && !FHaveCorpus)
            QSKIP("the test corpus is missing");
        const QString path = Src(source);
        const QByteArray before = ReadAll(path);
        QTemporaryDir out;
        TConvertOptions options = Options(out.path(), toFlac ? TConvertTarget::Flac : TConvertTarget::Wave);
        // The list spans CD1 and CD2 because the expected target keeps the subfolder, as in
        // CD1/plain.flac. In the plain.shn and hd.wv rows path is listed twice, and the file must
        // convert all the same.
        PlanConversion({Src(u"CD1/plain.shn"_s), Src(u"CD2/hd.wv"_s), path}, options);
        const TToolStatus status = ConvertAudioFile(nullptr, nullptr, path, options);
        const QString target = ConvertTargetPath(path, options);
        QCOMPARE(target, out.path() + u'/' + QFileInfo(source).path() + u'/' +
                             QFileInfo(source).completeBaseName() + (toFlac ? u".flac"_s : u".wav"_s));
        QCOMPARE(status.Text, s_StatusConverted.arg(QDir(out.path()).relativeFilePath(target)));
        QCOMPARE(status.Color, CL_Done);
        // Exactly one file may exist, so a temporary file left behind fails the test too.
        QCOMPARE(AllFiles(out.path()), QStringList{QDir(out.path()).relativeFilePath(target)});
        const QByteArray expected = Decoded(path);
        QVERIFY(!expected.isEmpty());
        QCOMPARE(Decoded(target), expected);
        if (title == u"TITLE")
            QVERIFY(!Title(target).isEmpty());
        else if (!title.isEmpty())
            QCOMPARE(Title(target), title);
        QCOMPARE(ReadAll(path), before);
        // flac -t decodes the whole file and compares the samples with the MD5 stored in it, which
        // is independent of the ffmpeg check.
        if (toFlac)
            QVERIFY(Run(QStringLiteral("flac"), {QStringLiteral("-t"), QStringLiteral("-s"), target}));
    }

    // A damaged source is an error, and nothing is left in the output folder.
    void damagedSourceLeavesNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("keep"); // bytes of the good file kept
        QTest::newRow("truncated flac") << u"six.flac"_s << 60000;
        QTest::newRow("truncated shorten") << u"plain.shn"_s << 40000;
        QTest::newRow("truncated wavpack") << u"hd.wv"_s << 50000;
        // The whole file has more than 529200 bytes, so the 100000 kept leave a header that
        // promises more samples than follow.
        QTest::newRow("truncated wave") << u"tagged.wav"_s << 100000;
    }
    void damagedSourceLeavesNothing()
    {
        QFETCH(QString, name);
        QFETCH(int, keep);
        QTemporaryDir in, out;
        const QString good =
            QFile::exists(Src(u"CD1/"_s + name)) ? Src(u"CD1/"_s + name) : Src(u"CD2/"_s + name);
        const QString bad = in.filePath(name);
        QVERIFY(WriteAll(bad, ReadAll(good).left(keep)));
        TConvertOptions options = Options(out.path());
        PlanConversion({bad}, options);
        const TToolStatus status = ConvertAudioFile(nullptr, nullptr, bad, options);
        QCOMPARE(status.Color, CL_ErrorRed);
        QVERIFY2(!status.Text.startsWith(u"converted"), qPrintable(status.Text));
        QCOMPARE(AllFiles(out.path()), QStringList());
    }

    void cancelLeavesNothing()
    {
        QTemporaryDir out;
        TConvertOptions options = Options(out.path());
        const QString path = Src(u"CD2/six.flac"_s);
        PlanConversion({path}, options);
        // The flag is already set when the conversion starts, so the call must notice it without
        // another thread; the result is its own status, not an error.
        const std::atomic<bool> cancel = true;
        const TToolStatus status = ConvertAudioFile(nullptr, &cancel, path, options);
        QCOMPARE(status.Color, CL_Cancelled);
        QCOMPARE(AllFiles(out.path()), QStringList());
    }

    // An existing file is kept unless asked; two sources of one target: the first writes it.
    void existingTargets()
    {
        QTemporaryDir out;
        TConvertOptions options = Options(out.path());
        const QString path = Src(u"CD1/plain.shn"_s);
        const QString other = Src(u"CD1/plain.wav"_s);
        // Unpacks the Shorten file next to itself: plain.shn and plain.wav now both lead to
        // CD1/plain.flac.
        QVERIFY(Run(ToolFolder() + QStringLiteral("shorten"), {QStringLiteral("-x"), path, other}));
        PlanConversion({path, other, Src(u"CD2/hd.wv"_s)}, options);
        QVERIFY(QDir().mkpath(out.filePath(u"CD1"_s)));
        const QString target = out.filePath(u"CD1/plain.flac"_s);
        QVERIFY(WriteAll(target, "mine"));
        TToolStatus status = ConvertAudioFile(nullptr, nullptr, path, options);
        QCOMPARE(status.Text, s_StatusTargetExists.arg(u"CD1/plain.flac"_s));
        QCOMPARE(status.Color, CL_Skipped);
        QCOMPARE(ReadAll(target), QByteArray("mine"));
        // The second source in the planned list is refused as an error and not merely skipped,
        // though the target exists in both cases.
        status = ConvertAudioFile(nullptr, nullptr, other, options);
        QCOMPARE(status.Color, CL_ErrorRed);
        QCOMPARE(ReadAll(target), QByteArray("mine"));
        options.Overwrite = true;
        status = ConvertAudioFile(nullptr, nullptr, path, options);
        QCOMPARE(status.Color, CL_Done);
        QVERIFY(ReadAll(target).startsWith("fLaC"));
        // Removed so that the shared source folder is again as the other tests expect it.
        QVERIFY(QFile::remove(other));
        // Never the source itself, whatever the overwrite choice.
        TConvertOptions inPlace = Options(FSrc);
        inPlace.Overwrite = true;
        const QString flac = Src(u"CD2/six.flac"_s);
        const QByteArray before = ReadAll(flac);
        // With FSrc as output folder and FLAC as target, CD2/six.flac would be written onto
        // itself; the entry from CD1 keeps the CD2 part in the path.
        PlanConversion({flac, Src(u"CD1/plain.shn"_s)}, inPlace);
        status = ConvertAudioFile(nullptr, nullptr, flac, inPlace);
        QCOMPARE(status.Color, CL_ErrorRed);
        QCOMPARE(ReadAll(flac), before);
    }

    // The whole run as the CLI and the page end it: mirrored folders, other
    // files copied but not the old checksum files, .md5 and .ffp that verify.
    void finishWritesChecksumsAndCopies()
    {
        QTemporaryDir out;
        TConvertOptions options = Options(out.path());
        options.CopyOther = true;
        const QStringList sources{Src(u"CD1/plain.shn"_s), Src(u"CD1/tagged.wav"_s), Src(u"CD2/hd.wv"_s)};
        PlanConversion(sources, options);
        QStringList targets;
        for (const QString &source : sources) {
            // The targets are collected in the order of sources, and FinishConversion runs only
            // after the last file exists.
            QCOMPARE(ConvertAudioFile(nullptr, nullptr, source, options).Color, CL_Done);
            targets << ConvertTargetPath(source, options);
        }
        const QList<TToolStatus> lines = FinishConversion(sources, targets, options, nullptr);
        for (const TToolStatus &line : lines)
            QVERIFY2(line.Color == CL_Done, qPrintable(line.Text));
        // seek.shn, u8.shn and six.flac also lie in the source folders but were not in the list,
        // and they are not copied as other files. Capital letters sort before small ones, hence
        // CD1/CD1.ffp before CD1/info.txt.
        QCOMPARE(AllFiles(out.path()),
                 (QStringList{u"CD1/CD1.ffp"_s, u"CD1/CD1.md5"_s, u"CD1/info.txt"_s, u"CD1/plain.flac"_s,
                              u"CD1/tagged.flac"_s, u"CD2/CD2.ffp"_s, u"CD2/CD2.md5"_s, u"CD2/hd.flac"_s}));
        for (const QString &folder : {u"CD1"_s, u"CD2"_s}) {
            QProcess md5;
            // The .md5 file has to name its files relative to its own folder, so md5sum runs
            // inside it.
            md5.setWorkingDirectory(out.filePath(folder));
            md5.start(QStringLiteral("md5sum"), {QStringLiteral("-c"), folder + u".md5"_s});
            QVERIFY(md5.waitForFinished(30000));
            QCOMPARE(md5.exitCode(), 0);
            const QList<QByteArray> ffp =
                ReadAll(out.filePath(folder + u'/' + folder + u".ffp"_s)).split('\n');
            for (const QByteArray &line : ffp) {
                if (line.trimmed().isEmpty())
                    continue;
                // A line is the file name, a colon and the MD5 of the samples; the split relies on
                // names without a colon.
                const QList<QByteArray> parts = line.trimmed().split(':');
                QByteArray sum;
                QVERIFY(Run(QStringLiteral("metaflac"),
                            {QStringLiteral("--show-md5sum"),
                             out.filePath(folder + u'/' + QString::fromUtf8(parts[0]))},
                            &sum));
                QCOMPARE(sum.trimmed(), parts[1]);
            }
        }
        QCOMPARE(ReadAll(out.filePath(u"CD1/info.txt"_s)), QByteArray("notes"));
    }
};

QTEST_GUILESS_MAIN(TstConvert)
#include "tst_convert.moc"
