// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "GuiTestSupport.h"

#include "app/uMemIniFiles.h"
#include "uListPage.h"
#include "uMain.h"
#include "uPageStripHeader.h"
#include "uStatusBarTasks.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFileDialog>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

namespace {

// The helper tools are looked up in a 3rdParty folder next to the running test program, whatever
// the working directory is. wvunpack, flac, wavpack and sox are started by bare name instead.
QString Tool(const QString &AName)
{
    return QCoreApplication::applicationDirPath() + u"/3rdParty/"_s + AName;
}

// The hex MD5 serves only to tell whether a file changed between two moments.
QByteArray Digest(const QString &APath)
{
    return QCryptographicHash::hash(ReadAll(APath), QCryptographicHash::Md5).toHex();
}

// The samples of a WAVE file: its data chunk, found by walking the chunks.
QByteArray WaveData(const QByteArray &AWave)
{
    // The walk starts at 12, past "RIFF", the size field and "WAVE". A chunk header takes 8 bytes,
    // so the loop ends when fewer than that remain.
    for (qsizetype at = 12; at + 8 <= AWave.size();) {
        const quint32 size = qFromLittleEndian<quint32>(AWave.constData() + at + 4);
        if (AWave.mid(at, 4) == "data")
            return AWave.mid(at + 8, size);
        // RIFF pads a chunk of odd length to an even one, and its size field leaves the pad byte
        // out. A chunk of size 5 therefore moves the walk on by 8 + 5 + 1 = 14 bytes.
        at += 8 + size + (size & 1);
    }
    // A file without a data chunk gives an empty array, the same result Pcm() gives when decoding
    // fails.
    return {};
}

// The audio of a file as PCM, decoded by the format's own tool.
QByteArray Pcm(const QString &APath)
{
    // Lowering the suffix lets CAPS-stripped.WAV take the plain WAVE branch. Any suffix other than
    // wav, wv or shn is handed to flac.
    const QString ext = QFileInfo(APath).suffix().toLower();
    if (ext == u"wav"_s)
        return WaveData(ReadAll(APath));
    // The decoded file lives in a folder of its own that goes away on return, so decoding never
    // adds a file beside the one under test.
    QTemporaryDir out;
    const QString wave = out.filePath(u"decoded.wav"_s);
    const bool decoded = ext == u"wv"_s ? RunProgram(u"wvunpack"_s, {u"-q"_s, u"-y"_s, APath, u"-o"_s, wave})
                         : ext == u"shn"_s
                             ? RunProgram(Tool(u"shorten"_s), {u"-x"_s, APath, wave})
                             : RunProgram(u"flac"_s, {u"-d"_s, u"-s"_s, u"-f"_s, u"-o"_s, wave, APath});
    // A failed tool gives empty PCM, which then differs from the source's samples and fails the
    // caller's comparison.
    return decoded ? WaveData(ReadAll(wave)) : QByteArray();
}

// A RIFF WAVE file of the given chunks after "WAVE".
QByteArray Riff(const QByteArray &AChunks)
{
    // The RIFF size covers "WAVE" and the chunks but not the 8 bytes in front of them, hence 4 +
    // AChunks.size().
    QByteArray size(4, '\0');
    qToLittleEndian<quint32>(static_cast<quint32>(4 + AChunks.size()), size.data());
    return "RIFF" + size + "WAVE" + AChunks;
}

// Builds the extra chunk that gives the strip page something to remove.
QByteArray ListChunk()
{
    // The explicit length keeps the closing NUL: nine letters and the NUL make 10 bytes, an even
    // number, so no pad byte is needed.
    const QByteArray text("Sonoquill\0", 10);
    QByteArray size(4, '\0');
    QByteArray infoSize(4, '\0');
    qToLittleEndian<quint32>(static_cast<quint32>(text.size()), infoSize.data());
    // The LIST size counts "INFO" (4), the ISFT header (8) and the text (10), which makes 22. The
    // whole chunk is 30 bytes with its own header.
    qToLittleEndian<quint32>(static_cast<quint32>(4 + 8 + text.size()), size.data());
    return "LIST" + size + "INFOISFT" + infoSize + text;
}

// A main window with one page open and a configuration folder of its own, so settings changed in
// one test do not reach another. Tests read a file's outcome by its path and the totals from the
// status bar.
struct TFixture {
    explicit TFixture(int APage) : Index(APage)
    {
        Form = std::make_unique<TfrmSonoQ3>(QStringList{u"sonoq"_s}, Config.path() + u'/', Config.path());
        Form->PageCommand(APage)->trigger();
        Form->ShowWindow();
        // The cast is unchecked, so APage has to name a page that derives from TListPage.
        Page = static_cast<TListPage *>(Form->Page(APage));
    }
    QString Status(const QString &APath) const
    {
        // A path that is not in the list gives a marker text, so a comparison fails with a
        // readable message instead of indexing with -1.
        int index = -1;
        return Page->Files().Find(APath, index) ? Page->Files()[index].StatusMessage : u"<not listed>"_s;
    }
    TColor Color(const QString &APath) const
    {
        // An unlisted path gives CL_Queued here and cannot be told from a waiting file by colour
        // alone; Status() tells the two apart.
        int index = -1;
        return Page->Files().Find(APath, index) ? Page->Files()[index].TextColor : CL_Queued;
    }
    // Clicks the start button and waits until no task is running. The page may also refuse to
    // start, as in stripRefusesBeforeTheRun(), where the condition holds without a task.
    void Run()
    {
        RunTaskAndWait(
            Page->Files(), [this] { Page->StartButton()->click(); },
            [this] { return Form->TaskRunning() == trNone; });
    }
    QString Panel(int AIndex) const { return Form->StatusBar()->PanelText(AIndex); }
    template <typename T> T *Control(const QString &AName) const { return Page->findChild<T *>(AName); }

    int Index;
    // Declared before Form so that the folder exists when the window is built and is removed only
    // after the window is destroyed.
    QTemporaryDir Config;
    std::unique_ptr<TfrmSonoQ3> Form;
    // Obtained from Form and not owned here; it must not be used once Form is gone.
    TListPage *Page = nullptr;
};

} // namespace

// Drives the strip and seek table pages through their real controls and compares the files left on
// disk. The tests share only FSource, which they read or copy; each works in its own temporary
// folder with its own window.
class TstPageStripSeek : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void stripMixedFilesBesideTheSources();
    void stripIntoAChosenFolderKeepingTheNames();
    void stripRefusesBeforeTheRun();
    void seekTables();
    void cancelDuringTheSecondRunRemovesThePartialTable();
    void namesWithALineBreak();
    void aLinkUnderTheTableNameCountsAsFound();

private:
    QTemporaryDir FData;
    QString FSource; // two seconds of stereo noise, canonical
};

// A failure here makes Qt Test leave out the test functions, which could not work without shntool
// and the source file.
void TstPageStripSeek::initTestCase()
{
    QVERIFY(QFileInfo(Tool(u"shntool"_s)).isExecutable());
    FSource = FData.filePath(u"source.wav"_s);
    // The -R option makes sox repeat the same noise on each run. Two seconds at 44100 Hz, 2
    // channels and 2 bytes a sample give 352800 bytes of audio.
    QVERIFY(RunProgram(u"sox"_s, {u"-R"_s, u"-n"_s, u"-r"_s, u"44100"_s, u"-c"_s, u"2"_s, u"-b"_s, u"16"_s,
                                  FSource, u"synth"_s, u"2"_s, u"pinknoise"_s, u"gain"_s, u"-6"_s}));
}

void TstPageStripSeek::stripMixedFilesBesideTheSources()
{
    QTemporaryDir dir;
    const QByteArray wave = ReadAll(FSource);
    // These offsets hold for a canonical header only: 12 bytes of RIFF header, then a 24-byte fmt
    // chunk (8 + 16), then the data chunk at 36. The pieces can then be put together again with a
    // LIST chunk before or after the audio.
    const QByteArray fmt = wave.mid(12, 24);
    const QByteArray data = wave.mid(36); // the data chunk
    const QByteArray samples = WaveData(wave);
    const auto path = [&dir](const char *AName) { return dir.filePath(QString::fromLatin1(AName)); };
    QVERIFY(QFile::copy(FSource, path("canonical.wav")));
    QVERIFY(WriteAll(path("list-first.wav"), Riff(fmt + ListChunk() + data)));
    QVERIFY(WriteAll(path("list-after.wav"), Riff(fmt + data + ListChunk())));
    QVERIFY(WriteAll(path("CAPS.WAV"), Riff(fmt + ListChunk() + data)));
    QVERIFY(RunProgram(u"wavpack"_s, {u"-q"_s, path("list-first.wav"), u"-o"_s, path("chunks.wv")}));
    QVERIFY(RunProgram(Tool(u"shorten"_s), {path("list-first.wav"), path("chunks.shn")}));
    QVERIFY(RunProgram(u"flac"_s, {u"-s"_s, path("list-first.wav"), u"-o"_s, path("plain.flac")}));
    // A Monkey's Audio file our decoder cannot read through.
    QVERIFY(QFile::copy(Fixture(u"fake.ape"_s), path("damaged.ape")));
    QVERIFY(WriteAll(path("broken.wav"), "RIFF\x10\0\0\0WAVEjunk"));
    // Digests taken before the window exists, keyed by bare file name. They supply the input list
    // for the page and later prove the nine sources unchanged.
    QHash<QString, QByteArray> before;
    for (const QString &name : QDir(dir.path()).entryList(QDir::Files))
        before.insert(name, Digest(dir.filePath(name)));

    TFixture fx(trStripHeader);
    // Replacing the empty match at the start of each name puts the folder in front, so "CAPS.WAV"
    // becomes the full path. The hash gives the names in no fixed order, which is why results are
    // looked up by path.
    fx.Page->AppendFiles(
        QStringList(before.keys()).replaceInStrings(QRegularExpression(u"^"_s), dir.path() + u'/'));
    fx.Run();

    const QString skipped = u"skipped (file already has a canonical header and no extra RIFF chunks)"_s;
    struct TCase {
        const char *File;
        QString Status;
        TColor Color;
        const char *Copy; // the copy that must decode to the source's audio
    };
    // Two files are skipped, five stripped and two end in errors. The status bar totals further
    // down depend on this split, so a new row here changes them too.
    const TCase cases[] = {
        {"canonical.wav", skipped, CL_Skipped, nullptr},
        {"list-first.wav", u"successfully stripped to 'list-first-stripped.wav'"_s, CL_Done,
         "list-first-stripped.wav"},
        {"list-after.wav", u"successfully stripped to 'list-after-stripped.wav'"_s, CL_Done,
         "list-after-stripped.wav"},
        // The tool's copy gets the capitals back.
        {"CAPS.WAV", u"successfully stripped to 'CAPS-stripped.WAV'"_s, CL_Done, "CAPS-stripped.WAV"},
        {"chunks.wv", u"successfully stripped to 'chunks-stripped.wv'"_s, CL_Done, "chunks-stripped.wv"},
        {"chunks.shn", u"successfully stripped to 'chunks-stripped.shn'"_s, CL_Done, "chunks-stripped.shn"},
        // flac keeps no WAVE chunks unless told to: there is nothing to strip.
        {"plain.flac", skipped, CL_Skipped, nullptr},
        {"damaged.ape", u"file is truncated and/or corrupt (failed to read data from file)"_s, CL_ErrorRed,
         nullptr},
        {"broken.wav", u"file has a size of 0 bytes, or file is truncated or otherwise corrupt"_s,
         CL_ErrorRed, nullptr},
    };
    for (const TCase &c : cases) {
        const QString source = path(c.File);
        QCOMPARE(fx.Status(source), c.Status);
        QCOMPARE(fx.Color(source), c.Color);
        if (c.Copy != nullptr) {
            const QString copy = path(c.Copy);
            QVERIFY2(QFileInfo::exists(copy), c.Copy);
            // Compares decoded samples, not file bytes, because stripping rewrites the header and
            // the compressed formats differ in their encoding.
            QCOMPARE(Pcm(copy), samples);
            // Here shntool is expected to fail, since a second strip of a clean copy must find no
            // work. Its output folder is the system's temporary one, so even an unexpected success
            // would not upset the file count below.
            QVERIFY2(RunProgram(Tool(u"shntool"_s),
                                {u"strip"_s, u"-q"_s, u"-O"_s, u"never"_s, u"-d"_s, QDir::tempPath(), u"-o"_s,
                                 QFileInfo(copy).suffix().toLower(), u"--"_s, copy}) == false,
                     "a stripped copy has nothing left to strip");
        }
    }
    // Nothing else was written, and no source changed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), before.size() + 5);
    // Digests are compared for all nine sources, including those that were skipped or ended in an
    // error.
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        QCOMPARE(Digest(dir.filePath(it.key())), it.value());
    // Processed is the sum of the other three panels: 2 skipped + 5 stripped + 2 errors = 9.
    QCOMPARE(fx.Panel(1), u" Processed:  9"_s);
    QCOMPARE(fx.Panel(2), u" Skipped:  2"_s);
    QCOMPARE(fx.Panel(3), u" Stripped:  5"_s);
    QCOMPARE(fx.Panel(4), u" Errors:  2"_s);

    // Again: every copy is there already and is left alone.
    const QByteArray copyDigest = Digest(path("list-first-stripped.wav"));
    // Emptying the list leaves list-first.wav as the only file of the second run, with its copy
    // from the first run still on disk.
    fx.Page->ClearFileList();
    fx.Page->AppendFiles({path("list-first.wav")});
    fx.Run();
    QCOMPARE(fx.Status(path("list-first.wav")), u"target file 'list-first-stripped.wav' already exists"_s);
    QCOMPARE(fx.Color(path("list-first.wav")), CL_ErrorRed);
    // The unchanged digest shows that the existing copy was not written again with the same name.
    QCOMPARE(Digest(path("list-first-stripped.wav")), copyDigest);
}

void TstPageStripSeek::stripIntoAChosenFolderKeepingTheNames()
{
    QTemporaryDir dir;
    QTemporaryDir out;
    const QByteArray wave = ReadAll(FSource);
    const QString source = dir.filePath(u"song.wav"_s);
    QVERIFY(WriteAll(source, Riff(wave.mid(12, 24) + ListChunk() + wave.mid(36))));

    TFixture fx(trStripHeader);
    // With AppendStr at 0 the copy keeps the name song.wav instead of becoming song-stripped.wav.
    // It has to be set before the run, and the separate output folder keeps the copy off its
    // source.
    fx.Form->ConfigData()->WriteInteger(u"StripHeader"_s, u"AppendStr"_s, 0);
    fx.Control<QRadioButton>(u"rbToThisDirStripHeader"_s)->setChecked(true);
    QString failure;
    // Must be set up before the click, because the handler has to be waiting when the modal dialog
    // opens. Problems come back through a string, since a QVERIFY inside the lambda would leave
    // only the lambda and not the test.
    WhenModalOpens<QFileDialog>(failure, [&out](QFileDialog &ADialog, QString &AFailure) {
        if (ADialog.objectName() != u"fodBrowseOutputFolder"_s)
            AFailure = u"unexpected dialog "_s + ADialog.objectName();
        ADialog.setDirectory(out.path());
        ADialog.selectFile(out.path());
        // QFileDialog makes accept() protected while QDialog has it public. The call through the
        // base is virtual and still runs the file dialog's own version.
        static_cast<QDialog &>(ADialog).accept();
    });
    fx.Control<QPushButton>(u"btnBrowseOutputDirStripHeader"_s)->click();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // The page keeps the folder with a closing slash, although the dialog was given the path
    // without one.
    QCOMPARE(static_cast<TPageStripHeader *>(fx.Page)->OutputDir(), out.path() + u'/');

    fx.Page->AppendFiles({source});
    fx.Run();
    const QString target = out.filePath(u"song.wav"_s);
    // For a chosen folder the status shows the full target path; beside the source, as in the
    // first test, it shows the bare name.
    QCOMPARE(fx.Status(source), u"successfully stripped to '%1'"_s.arg(target));
    QCOMPARE(Pcm(target), WaveData(wave));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{u"song.wav"_s});
}

// Covers two reasons to refuse a start: no strip option is checked, or the output folder is
// missing. In both cases the page shows a message box and writes nothing.
void TstPageStripSeek::stripRefusesBeforeTheRun()
{
    QTemporaryDir dir;
    const QString source = dir.filePath(u"a.wav"_s);
    QVERIFY(QFile::copy(FSource, source));
    TFixture fx(trStripHeader);
    fx.Page->AppendFiles({source});
    // Has to exist before the first start, since it collects the message boxes the page raises.
    TMessageBoxRecorder boxes;
    fx.Control<QCheckBox>(u"chbRemoveExtraRIFFChunksStripHeader"_s)->setChecked(false);
    fx.Control<QCheckBox>(u"chbRewriteCanonicalWAVEHeadersStripHeader"_s)->setChecked(false);
    fx.Run();
    QCOMPARE(boxes.Texts,
             QStringList{
                 u"There isn't anything to do if all options in the 'Strip options' box are unchecked."_s});
    QCOMPARE(boxes.Boxes[0].Caption, u" Strip audio file header"_s);
    // The file still waits in the list, so a refused start leaves it ready for the next one.
    QCOMPARE(fx.Status(source), s_StatusQueued);

    // Without clearing, Boxes[0] would still be the box of the first refusal.
    boxes.Clear();
    // One checked option gets the start past the first refusal. The chosen-folder button is then
    // set with no folder picked, which brings up the second.
    fx.Control<QCheckBox>(u"chbRewriteCanonicalWAVEHeadersStripHeader"_s)->setChecked(true);
    fx.Control<QRadioButton>(u"rbToThisDirStripHeader"_s)->setChecked(true);
    fx.Run();
    QCOMPARE(boxes.Texts,
             QStringList{u"The output directory is missing, or the given directory does not exist.\r\r"
                         "The audio files cannot be processed."_s});
    QCOMPARE(boxes.Boxes[0].Caption, u" Invalid output directory"_s);
    QVERIFY(fx.Page->StartButton()->isEnabled());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{u"a.wav"_s});
}

void TstPageStripSeek::seekTables()
{
    QTemporaryDir dir;
    const QString appended = dir.filePath(u"appended.shn"_s);
    const QString bare = dir.filePath(u"bare.shn"_s);
    // The encoder appends a seek table by default, and -e takes it out of the copy. The two files
    // therefore hold the same audio and differ only in the table and its trailer.
    QVERIFY(RunProgram(Tool(u"shorten"_s), {FSource, appended}));
    QVERIFY(QFile::copy(appended, bare));
    QVERIFY(RunProgram(Tool(u"shorten"_s), {u"-e"_s, bare}));
    const QByteArray withTable = ReadAll(appended);
    const QByteArray without = ReadAll(bare);
    // The appended part must be longer than its 12-byte trailer; otherwise the slice compared
    // below would be empty or have a negative length.
    QVERIFY(withTable.size() > without.size() + 12);

    TFixture fx(trCreateSeekTables);
    fx.Page->AppendFiles({appended, bare});
    fx.Run();
    QCOMPARE(fx.Status(appended), u"skipped (file contains appended seek tables (revision 1))"_s);
    QCOMPARE(fx.Color(appended), CL_Skipped);
    QCOMPARE(fx.Status(bare), u"seek table file successfully created"_s);
    QCOMPARE(fx.Color(bare), CL_Done);
    // The table beside the file is the one the encoder appends, without its trailer.
    const QByteArray table = ReadAll(dir.filePath(u"bare.skt"_s));
    // The slice starts where the bare file ends and stops 12 bytes before the end. With sizes of
    // 1000 and 1212 bytes it would be the 200 bytes from offset 1000.
    QCOMPARE(table, withTable.mid(without.size(), withTable.size() - without.size() - 12));
    QCOMPARE(ReadAll(bare), without);
    QCOMPARE(ReadAll(appended), withTable);
    QCOMPARE(fx.Panel(2), u" Skipped:  1"_s);
    QCOMPARE(fx.Panel(3), u" Created:  1"_s);

    // The list is kept for the second run. bare.shn now has bare.skt beside it, so both files are
    // skipped, and the totals start afresh: Created goes from 1 back to 0.
    fx.Run();
    QCOMPARE(fx.Status(bare), u"skipped (separate seek table file found in folder)"_s);
    QCOMPARE(fx.Panel(2), u" Skipped:  2"_s);
    QCOMPARE(fx.Panel(3), u" Created:  0"_s);
}

void TstPageStripSeek::cancelDuringTheSecondRunRemovesThePartialTable()
{
    QTemporaryDir dir;
    const QString wav = dir.filePath(u"long.wav"_s);
    const QString shn = dir.filePath(u"long.shn"_s);
    const QString skt = dir.filePath(u"long.skt"_s);
    // Ten minutes of noise give the tool enough work to be caught in the middle of it.
    QVERIFY(RunProgram(u"sox"_s, {u"-R"_s, u"-n"_s, u"-r"_s, u"44100"_s, u"-c"_s, u"2"_s, u"-b"_s, u"16"_s,
                                  wav, u"synth"_s, u"600"_s, u"pinknoise"_s}));
    QVERIFY(RunProgram(Tool(u"shorten"_s), {u"-v"_s, u"2"_s, wav, shn}));
    // The WAVE file is no longer needed after encoding; 600 seconds at 176400 bytes each come to
    // about 106 MB.
    QFile::remove(wav);
    const QByteArray digest = Digest(shn);

    TFixture fx(trCreateSeekTables);
    fx.Page->AppendFiles({shn});
    TMessageBoxRecorder boxes;
    // Answers Yes to any question raised by the cancel, so that no box is left waiting for a user.
    boxes.Answer = [](const TMessageBoxRequest &) { return TMsgResult::Yes; };
    // Held still mid-write, the tool cannot finish before the cancel reaches it.
    TProcessHolder writer([&shn](const QList<QByteArray> &AArgv) {
        return AArgv.size() >= 3 && AArgv[0].endsWith("/shorten") && AArgv[1].startsWith("-s") &&
               QFile::decodeName(AArgv[2]) == shn;
    });
    fx.Page->StartButton()->click();
    // Ends as soon as the tool is held or the row already reports the finished table. A missed
    // catch thus leads to the skip below without using up the 60 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(writer.Done() || fx.Status(shn).startsWith(u"seek table file"_s), 60000);
    if (!writer.Done())
        QSKIP("the seek table was written before the test could hold the tool");
    // Whatever it has written so far stands for a partial table.
    QFile partial(skt);
    // Append mode creates the table if the tool has not done so yet and otherwise keeps what is
    // there, so in both cases a file exists for the cancel to remove.
    QVERIFY(partial.open(QIODevice::Append));
    partial.write("partial");
    partial.close();
    // The first 24 characters are exactly "creating seek table file"; whatever follows them in the
    // row is left out of the comparison.
    QTRY_COMPARE(fx.Status(shn).left(24), u"creating seek table file"_s);
    // The button that started the task also cancels it while it runs.
    fx.Page->StartButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(fx.Form->TaskRunning() == trNone, 10000);
    QCOMPARE(fx.Status(shn), s_StatusTerminated);
    QCOMPARE(fx.Color(shn), CL_Cancelled);
    // A table left behind would count as a separate seek table on the next run, and the file would
    // be skipped with an incomplete one.
    QVERIFY(!QFileInfo::exists(skt));
    QCOMPARE(Digest(shn), digest);
}

// A line break is a legal character in file names on Unix systems. Skipping, stripping and table
// creation must each still find the right file and show its name whole.
void TstPageStripSeek::namesWithALineBreak()
{
    QTemporaryDir dir;
    const QByteArray wave = ReadAll(FSource);
    const QString canonical = dir.filePath(u"can\nonical.wav"_s);
    const QString chunked = dir.filePath(u"list\nfirst.wav"_s);
    const QString shn = dir.filePath(u"se\nek.shn"_s);
    QVERIFY(QFile::copy(FSource, canonical));
    QVERIFY(WriteAll(chunked, Riff(wave.mid(12, 24) + ListChunk() + wave.mid(36))));
    QVERIFY(RunProgram(Tool(u"shorten"_s), {u"-v"_s, u"2"_s, FSource, shn}));

    TFixture strip(trStripHeader);
    strip.Page->AppendFiles({canonical, chunked});
    strip.Run();
    QCOMPARE(strip.Status(canonical),
             u"skipped (file already has a canonical header and no extra RIFF chunks)"_s);
    QCOMPARE(strip.Color(canonical), CL_Skipped);
    QCOMPARE(strip.Status(chunked), u"successfully stripped to 'list\nfirst-stripped.wav'"_s);
    QCOMPARE(Pcm(dir.filePath(u"list\nfirst-stripped.wav"_s)), WaveData(wave));

    TFixture seek(trCreateSeekTables);
    seek.Page->AppendFiles({shn});
    seek.Run();
    QCOMPARE(seek.Status(shn), u"seek table file successfully created"_s);
    QCOMPARE(seek.Color(shn), CL_Done);
    // Checks the start of the table as well as its name, so an empty file would not pass.
    QVERIFY(ReadAll(dir.filePath(u"se\nek.skt"_s)).startsWith("SEEK"));
}

// Covers a link whose target is missing and one that leads to a real file. Either must count as an
// existing table, and nothing may be written through it into the outside folder.
void TstPageStripSeek::aLinkUnderTheTableNameCountsAsFound()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(u"shn"_s) && QDir(dir.path()).mkpath(u"outside"_s));
    const QString dangling = dir.filePath(u"shn/x.shn"_s);
    const QString toFile = dir.filePath(u"shn/y.shn"_s);
    QVERIFY(RunProgram(Tool(u"shorten"_s), {u"-v"_s, u"2"_s, FSource, dangling}));
    QVERIFY(QFile::copy(dangling, toFile));
    QVERIFY(WriteAll(dir.filePath(u"outside/victim.skt"_s), "victim"));
    // This target does not exist. QFileInfo::exists() follows links and returns false for such a
    // one, so a check for an existing table has to look at the link itself. The relative target is
    // resolved from the shn folder.
    QVERIFY(QFile::link(u"../outside/planted.skt"_s, dir.filePath(u"shn/x.skt"_s)));
    QVERIFY(QFile::link(u"../outside/victim.skt"_s, dir.filePath(u"shn/y.skt"_s)));

    TFixture fx(trCreateSeekTables);
    fx.Page->AppendFiles({dangling, toFile});
    fx.Run();
    for (const QString &file : {dangling, toFile}) {
        QCOMPARE(fx.Status(file), u"skipped (separate seek table file found in folder)"_s);
        QCOMPARE(fx.Color(file), CL_Skipped);
    }
    // Had the table been written through the first link, planted.skt would now be listed here too.
    QCOMPARE(QDir(dir.filePath(u"outside"_s)).entryList(QDir::Files), QStringList{u"victim.skt"_s});
    QCOMPARE(ReadAll(dir.filePath(u"outside/victim.skt"_s)), "victim"_ba);
    // The link itself must survive; symLinkTarget() returns the absolute path although the link
    // was made with a relative one.
    QCOMPARE(QFileInfo(dir.filePath(u"shn/x.skt"_s)).symLinkTarget(), dir.filePath(u"outside/planted.skt"_s));
}

// Runs initTestCase() first and then the slots in the order of their declaration. The moc file is
// included below because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TstPageStripSeek)
#include "tst_pagestripseek.moc"
