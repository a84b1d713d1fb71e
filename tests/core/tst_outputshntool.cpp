// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "TestSupport.h"

#include "tools/uShntool.h"
#include "tools/uThrdOutputShntool.h"
#include "tools/uToolFolder.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Checks how the output of shntool becomes log lines, a status per file and counters. Full runs
// use TRun: its thread checks the files, starts the tool and sends messages to TReceiver, which
// records them and passes them to TShowFilePropertiesLog. Other tests work without the thread and
// the tool and hand prepared text to the log through PostText. Either way BeginRun has to come
// before the first message and FinishRun after the last one, since the log lists the files without
// properties at the end.
QString ToolFolder()
{
    return QDir(qEnvironmentVariable("SONOQ_BINARY_DIR")).filePath(u"bin/3rdParty/"_s);
}

// Takes the place of the page as the target of the thread's messages. It belongs to the test's
// thread, so an event loop has to run there for posted messages to arrive.
class TReceiver final : public QObject {
public:
    explicit TReceiver(TShowFilePropertiesLog &ALog) : Log(ALog) {}
    TShowFilePropertiesLog &Log;
    // Kept in order of arrival with the message code first, so that tests can check both the
    // sequence and the absence of a code.
    QList<QPair<qintptr, qintptr>> Codes; // lParam, wParam

protected:
    bool event(QEvent *AEvent) override
    {
        // Other events go to QObject, which needs them for its own work. After this check the cast
        // below is valid.
        if (AEvent->type() != TMessageEvent::EventType())
            return QObject::event(AEvent);
        const auto *msg = static_cast<TMessageEvent *>(AEvent);
        // Recorded before the log handles the message, so the list shows what the thread sent,
        // independent of what the log makes of it.
        Codes << qMakePair(static_cast<qintptr>(msg->LParam), static_cast<qintptr>(msg->WParam));
        Log.HandleProgress(*msg);
        return true;
    }
};

// One batch run over real files, as the page drives it.
struct TRun {
    explicit TRun(const QStringList &APaths, bool ASummary = true)
        : Log(Files, nullptr), Receiver(Log), Runner(&Receiver)
    {
        QStringList paths = APaths;
        Files.Add(paths);
        // The log has to expect the same form of output that the arguments below request: ASummary
        // selects the table with one row per file, otherwise a block of details is written per
        // file.
        Log.BeginRun(ASummary);
        // The tool's name is simply appended, which works because ToolFolder ends with a slash.
        Runner.FCommandLine = QStringList{ToolFolder() + s_ToolShntool} +
                              (ASummary ? ShntoolArgsLength(u"kb"_s, u"mb"_s) : ShntoolArgsInfo());
        Runner.FToolFolder = ToolFolder();
        // The thread gets the files in the order of the list, not of APaths. The list may
        // rearrange them, and both sides have to agree on the order.
        for (int i = 0; i < Files.Count(); ++i)
            Runner.FFileList << Files.GetPathFileName(i);
        Runner.FMessageNumber = WM_PROGRESSSHOWFILEPROPERTIESTHREAD;
    }
    void Exec(bool ACancelled = false)
    {
        QEventLoop loop;
        // Queued, so that quit is carried out inside loop.exec() even if the thread ends before
        // the loop is entered. Messages posted to this thread earlier are delivered before it, so
        // the log has them when the loop ends.
        QObject::connect(&Runner, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        // A test may have started the thread itself, as the one for pausing does.
        if (!Runner.isRunning())
            Runner.start();
        loop.exec();
        // Called after the loop so that no output is outstanding when the log completes the run.
        Log.FinishRun(ACancelled);
    }
    // Looks a file up by its name without the folder and returns the first match, so names within
    // a run should be unique. The text for an unknown name makes a failed comparison explain
    // itself.
    QString Status(const QString &AName) const
    {
        for (int i = 0; i < Files.Count(); ++i) {
            if (QFileInfo(Files.GetPathFileName(i)).fileName() == AName)
                return Files.GetStatusMsg(i);
        }
        return u"<not in list>"_s;
    }
    // The order of these members matters: Log uses Files, Receiver uses Log and Runner uses
    // Receiver. They are constructed in this order and destroyed in reverse, so the thread object
    // goes before the objects it reports to.
    TAudioFilesList Files;
    TShowFilePropertiesLog Log;
    TReceiver Receiver;
    TThreadOutputShntool Runner;
};

// Despite its name this posts nothing: HandleProgress is called directly and has finished on
// return, so tests can check the log right after it. The event owns the text and is gone after the
// call.
void PostText(TShowFilePropertiesLog &ALog, LPARAM ACode, const QString &AText)
{
    ALog.HandleProgress(
        TMessageEvent(WM_PROGRESSSHOWFILEPROPERTIESTHREAD, 0, ACode, std::make_unique<TTextPayload>(AText)));
}

} // namespace

class TstOutputShntool : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void summaryOfAMixedFolder();
    void detailsBlocksInTwoFolders();
    void allFilesRejectedStartsNoTool();
    void warningsAreAssignedToTheirFiles_data();
    void warningsAreAssignedToTheirFiles();
    void linesArriveInPieces();
    void nameAfterAWideRatio();
    void crashOnOneFileLeavesTheOthers();
    void crashedFileIsNamedInTheLog_data();
    void crashedFileIsNamedInTheLog();
    void pauseAndTerminateDuringTheFileCheck();
    void sizeUnits_data();
    void sizeUnits();
};

void TstOutputShntool::initTestCase()
{
    // A failure in initTestCase keeps QtTest from running the other tests, so missing fixtures
    // give one clear message instead of many failures.
    if (!QFileInfo::exists(Fixture(u"cd.wav"_s)))
        QFAIL("the audio fixtures are missing (SONOQ_FIXTURES)");
    QVERIFY(QFileInfo::exists(ToolFolder() + s_ToolShntool));
}

void TstOutputShntool::summaryOfAMixedFolder()
{
    QTemporaryDir dir;
    for (const char *name : {"cd.wav", "misaligned.wav", "good.flac", "lossless.wv", "fake.ape", "fake.mkw",
                             "good.shn", "legacy.wv"})
        QVERIFY(QFile::copy(Fixture(QString::fromLatin1(name)), dir.filePath(QString::fromLatin1(name))));
    // An MP3 file under the name of a WAVE file, to be rejected for its contents.
    QVERIFY(QFile::copy(Fixture(u"tagged.mp3"_s), dir.filePath(u"song.wav"_s)));
    // A name with a leading dash could be taken for an option by a command line tool.
    QVERIFY(QFile::copy(Fixture(u"cd.wav"_s), dir.filePath(u"-dash.wav"_s)));
    TMessageBoxRecorder boxes;
    QStringList paths;
    // entryList sorts by name, which fixes the order of the rows checked below.
    for (const QString &name : QDir(dir.path()).entryList(QDir::Files))
        paths << dir.filePath(name);
    TRun run(paths);
    run.Exec();
    QVERIFY2(boxes.Texts.isEmpty(), qPrintable(boxes.Texts.join(u'|')));

    const QStringList lines = run.Log.PlainLines();
    QCOMPARE(lines.value(0), s_LenModeHeader);
    // The name is passed with its full path and shown by name alone.
    QVERIFY(lines.value(1).endsWith(u"  -dash.wav"_s));
    // In the table the name starts at column 65, so mid(65) has to give exactly the bare name
    // without a path or leading spaces.
    QCOMPARE(lines.value(1).mid(65), u"-dash.wav"_s);
    QCOMPARE(lines.value(2).mid(65), u"cd.wav"_s);
    QCOMPARE(lines.value(3).mid(65), u"good.flac"_s);
    // Shorten through our own decoder: 2 s, too short for a CD.
    QCOMPARE(lines.value(4).mid(65), u"good.shn"_s);
    QVERIFY2(lines.value(4).contains(u"  --s   --   ---xx    shn  "_s), qPrintable(lines.value(4)));
    // A WavPack 5 file (stream version 0x410) has its row like any other.
    QCOMPARE(lines.value(5).mid(65), u"lossless.wv"_s);
    QVERIFY(lines.value(5).contains(u"     wv  "_s));
    QCOMPARE(lines.value(6).mid(65), u"misaligned.wav"_s);
    QVERIFY(lines.value(6).contains(u" -b"_s));
    // The total row is built on the same columns as the rows above it and counts only the six
    // files with properties.
    QCOMPARE(lines.value(7).mid(65), u"(6 files)"_s);
    // Two empty lines separate the heading from the table, and one more follows it before the
    // errors.
    QCOMPARE(lines.mid(8, 3), (QStringList{QString(), QString(), s_FilesWithoutProperties}));
    QCOMPARE(lines.value(11), QString());
    QCOMPARE(
        lines.mid(12),
        (QStringList{
            u"fake.ape: file is truncated and/or corrupt (failed to read data from file)"_s,
            u"fake.mkw: task could not be performed (required third party helper program 'mkwcon' is missing)"_s,
            u"legacy.wv: file format WavPack 3 (or older) is deprecated and not supported"_s,
            u"song.wav: file is not a WAVE file (file signature does not match filename extension)"_s}));
    // The reasons are red from the name's ": " on.
    const TLogLine &error = run.Log.Log().Line(run.Log.LineCount() - 1);
    // The last line consists of two pieces, the name with its colon in front and the red reason
    // behind it.
    QCOMPARE(error.size(), 2);
    QCOMPARE(error.first().Text, u"song.wav: "_s);
    QCOMPARE(error.last().Color, CL_LogRed);

    // The status # marks a file whose properties were obtained.
    QCOMPARE(run.Status(u"cd.wav"_s), u"#"_s);
    // Every file is counted once: 6 with properties + 4 with errors = 10.
    QCOMPARE(run.Log.Stats().Processed, 10);
    QCOMPARE(run.Log.Stats().Properties, 6);
    QCOMPARE(run.Log.Stats().Errors, 4);
    // Check begins, location, three rejections, check ends with some rejected.
    QCOMPARE(run.Receiver.Codes.value(0), (QPair<qintptr, qintptr>(vmlpFileCheck, 0)));
    QCOMPARE(run.Receiver.Codes.value(1), (QPair<qintptr, qintptr>(vmlpFileLocation, 1)));
    QVERIFY(run.Receiver.Codes.contains(QPair<qintptr, qintptr>(vmlpFileCheck, 2)));
}

void TstOutputShntool::detailsBlocksInTwoFolders()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(u"a"_s));
    QVERIFY(QFile::copy(Fixture(u"cd.wav"_s), dir.filePath(u"a/one.wav"_s)));
    QVERIFY(QFile::copy(Fixture(u"good.flac"_s), dir.filePath(u"two.flac"_s)));
    TMessageBoxRecorder boxes;
    // The file in the subfolder is passed first but appears second in the log, which shows that
    // the order comes from the list.
    TRun run({dir.filePath(u"a/one.wav"_s), dir.filePath(u"two.flac"_s)}, false);
    run.Exec();
    QVERIFY2(boxes.Texts.isEmpty(), qPrintable(boxes.Texts.join(u'|')));
    const QStringList lines = run.Log.PlainLines();
    // Two blocks of 33 lines each, so the name lines at 1 and 34 are one block apart.
    QCOMPARE(lines.size(), 66);
    QCOMPARE(lines.at(0), QString(79, u'-'));
    // The list keeps a folder's files before its subfolders' files.
    QCOMPARE(lines.at(1), u"File name:                    "_s + dir.filePath(u"two.flac"_s));
    QCOMPARE(lines.at(34), u"File name:                    "_s + dir.filePath(u"a/one.wav"_s));
    QCOMPARE(run.Status(u"one.wav"_s), u"#"_s);
    QCOMPARE(run.Status(u"two.flac"_s), u"#"_s);
    QCOMPARE(run.Log.Stats().Properties, 2);
    QCOMPARE(run.Log.Stats().Processed, 2);
    // With files from different folders a bare name would be ambiguous; the blocks above show full
    // paths.
    QVERIFY(!run.Log.FilesInSameDir());
}

void TstOutputShntool::allFilesRejectedStartsNoTool()
{
    QTemporaryDir dir;
    QVERIFY(QFile::copy(Fixture(u"fake.mkw"_s), dir.filePath(u"x.mkw"_s)));
    QVERIFY(QFile::copy(Fixture(u"empty.wav"_s), dir.filePath(u"y.wav"_s)));
    TRun run({dir.filePath(u"x.mkw"_s), dir.filePath(u"y.wav"_s)});
    run.Exec();
    // The value 3 ends the check with no file left for the tool, unlike 2 in the mixed folder,
    // where some remained.
    QVERIFY(run.Receiver.Codes.contains(QPair<qintptr, qintptr>(vmlpFileCheck, 3)));
    // Any output message would mean that the tool had been started after all.
    for (const auto &code : run.Receiver.Codes)
        QVERIFY(code.first != vmlpOutStdout && code.first != vmlpOutStdErr);
    const QStringList lines = run.Log.PlainLines();
    QCOMPARE(lines.value(0), u"Processing files completed. No valid supported audio files found."_s);
    QCOMPARE(run.Log.Log().Line(0).last().Color, CL_LogBlue);
    QCOMPARE(lines.value(1), QString());
    QVERIFY(lines.value(2).startsWith(u"x.mkw: task could not be performed"_s));
    QVERIFY(lines.value(3).startsWith(u"y.wav: "_s));
    QCOMPARE(run.Log.Stats().Errors, 2);
}

void TstOutputShntool::warningsAreAssignedToTheirFiles_data()
{
    QTest::addColumn<QString>("stderr");
    QTest::addColumn<QStringList>("statuses"); // of /d/a.wav, /d/b.wav
    const QString p = u"shntool [len]: "_s;
    const QString none = u"none of the builtin format modules handle input file"_s;
    QTest::newRow("one warning") << p + u"warning: "_s + none + u": [a.wav]\n"_s
                                 << QStringList{u"file format is not supported by subcomponent"_s, u"#"_s};
    // One warning spread over three lines. The brackets in the first hold a format, [ape], and
    // only the second names the file, so the status has to go to b.wav and not to a.wav.
    QTest::newRow("continuation names the file")
        << p + u"warning: failed to read data from input file using format: [ape]\n"_s + p +
               u"         + you may not have permission to read file: [b.wav]\n"_s + p +
               u"         + this file may be unsupported, truncated or corrupt\n"_s
        << QStringList{u"#"_s, u"file is truncated and/or corrupt (failed to read data from file)"_s};
    QTest::newRow("two files") << p + u"warning: "_s + none + u": [a.wav]\n"_s + p + u"warning: "_s + none +
                                      u": [b.wav]\n"_s
                               << QStringList{u"file format is not supported by subcomponent"_s,
                                              u"file format is not supported by subcomponent"_s};
}

void TstOutputShntool::warningsAreAssignedToTheirFiles()
{
    QFETCH(QString, stderr);
    QFETCH(QStringList, statuses);
    TAudioFilesList files;
    // These paths need not exist, since only their names are matched with the output.
    QStringList paths{u"/d/a.wav"_s, u"/d/b.wav"_s};
    files.Add(paths);
    TShowFilePropertiesLog log(files, nullptr);
    log.BeginRun(true);
    // Tells the log about the location of the files, as the thread does before any output.
    log.HandleProgress(TMessageEvent(WM_PROGRESSSHOWFILEPROPERTIESTHREAD, 1, vmlpFileLocation));
    PostText(log, vmlpOutStdout, s_LenModeHeader + u"\n"_s);
    // A file expected to end with # needs a row in the table. In the row with two warnings neither
    // file has one, and only the header and the total are sent.
    if (statuses.contains(u"#"_s)) {
        const QString name = statuses.at(0) == u"#"_s ? u"a.wav"_s : u"b.wav"_s;
        PostText(log, vmlpOutStdout,
                 u"     0:30.00        5168.01 KB  ---   --   -----    wav  1.0000  "_s + name + u"\n"_s);
    }
    PostText(log, vmlpOutStdout,
             u"     0:30.00           5.05 MB                           1.0000  (1 file)\n"_s);
    // The errors arrive after the table, so the log has to assign them by file name and not by
    // their place in the output.
    PostText(log, vmlpOutStdErr, stderr);
    TMessageBoxRecorder boxes;
    log.FinishRun(false);
    QVERIFY2(boxes.Texts.isEmpty(), qPrintable(boxes.Texts.join(u'|')));
    QCOMPARE((QStringList{files.GetStatusMsg(0), files.GetStatusMsg(1)}), statuses);
    // Files with properties and files with warnings both count as processed.
    QCOMPARE(log.Stats().Processed, 2);
}

void TstOutputShntool::linesArriveInPieces()
{
    TAudioFilesList files;
    QStringList paths{u"/d/a.wav"_s};
    files.Add(paths);
    TShowFilePropertiesLog log(files, nullptr);
    log.BeginRun(true);
    log.HandleProgress(TMessageEvent(WM_PROGRESSSHOWFILEPROPERTIESTHREAD, 1, vmlpFileLocation));
    const QString text = s_LenModeHeader +
                         u"\n     0:30.00        5168.01 KB  ---   --   -----    wav  1.0000  a.wav\n"_s +
                         u"     0:30.00           5.05 MB                           1.0000  (1 file)\n"_s;
    // The line break after the header takes one of the 30 characters, so the first piece ends
    // after 29 characters of the row for a.wav.
    const qsizetype middleOfSecondLine = s_LenModeHeader.size() + 30;
    PostText(log, vmlpOutStdout, text.left(middleOfSecondLine));
    // Only the header is complete. The cut row is held back until its line break arrives.
    QCOMPARE(log.LineCount(), 1);
    // Pieces of 7 characters cut numbers, names and line breaks at changing places; the last piece
    // may be shorter.
    for (qsizetype i = middleOfSecondLine; i < text.size(); i += 7)
        PostText(log, vmlpOutStdout, text.mid(i, 7));
    QCOMPARE(log.LineCount(), 3);
    QCOMPARE(files.GetStatusMsg(0), u"#"_s);
    log.FinishRun(false);
    // No text was left over and no file failed, so FinishRun adds nothing to header, row and
    // total.
    QCOMPARE(log.LineCount(), 3);
    QCOMPARE(log.Stats().Processed, 1);
    QCOMPARE(log.Stats().Properties, 1);
}

// A short FLAC with cover art has a compression ratio of 10 or more, which
// moves its name one column to the right.
void TstOutputShntool::nameAfterAWideRatio()
{
    TAudioFilesList files;
    QStringList paths{u"/d/art.flac"_s, u"/d/b.wav"_s};
    files.Add(paths);
    TShowFilePropertiesLog log(files, nullptr);
    log.BeginRun(true);
    log.HandleProgress(TMessageEvent(WM_PROGRESSSHOWFILEPROPERTIESTHREAD, 1, vmlpFileLocation));
    // With 10.1143 the name starts at column 66, with 1.0000 at column 65. A fixed cut at 65 would
    // yield a space before art.flac and the name would match no file in the list.
    PostText(log, vmlpOutStdout,
             s_LenModeHeader +
                 u"\n     0:00.10          17.42 KB  -s-   --   ---xx   flac  10.1143  art.flac\n"_s +
                 u"     0:30.00        5168.01 KB  ---   --   -----    wav  1.0000  b.wav\n"_s +
                 u"     0:30.10           5.06 MB                           1.0343  (2 files)\n"_s);
    QCOMPARE(files.GetStatusMsg(0), u"#"_s);
    QCOMPARE(files.GetStatusMsg(1), u"#"_s);
    log.FinishRun(false);
    QCOMPARE(log.Stats().Processed, 2);
    QCOMPARE(log.Stats().Properties, 2);
}

void TstOutputShntool::pauseAndTerminateDuringTheFileCheck()
{
    QTemporaryDir dir;
    QStringList paths;
    // An empty file in first place is rejected early in the check, so the log has an error to list
    // even though the run is cancelled.
    QVERIFY(QFile::copy(Fixture(u"empty.wav"_s), dir.filePath(u"000.wav"_s)));
    // 399 more entries give the check plenty to do. Links are enough and avoid copying the fixture
    // each time.
    for (int i = 1; i < 400; ++i) {
        paths << dir.filePath(u"%1.wav"_s.arg(i, 3, 10, QLatin1Char('0')));
        QVERIFY(QFile::link(Fixture(u"cd.wav"_s), paths.last()));
    }
    paths.prepend(dir.filePath(u"000.wav"_s));
    TRun run(paths);
    // Requested before the start so that the thread stops at a pause point of the file check and
    // does not race through it.
    run.Runner.SuspendWork();
    run.Runner.start();
    // Waits with a time limit and keeps handling events meanwhile, so the thread is known to be
    // paused before the next step.
    QTRY_VERIFY(run.Runner.IsWaitingAtPausePoint());
    run.Runner.ResumeWork();
    // This is the runner's own Terminate, not QThread::terminate: the thread is asked to stop and
    // still reports the end of the check with -2.
    run.Runner.Terminate();
    run.Exec(true);
    QVERIFY(run.Receiver.Codes.contains(QPair<qintptr, qintptr>(vmlpFileCheck, static_cast<qintptr>(-2))));
    // Cancelled during the check, the run must not reach the point where the tool writes its
    // table.
    for (const auto &code : run.Receiver.Codes)
        QVERIFY(code.first != vmlpOutStdout);
    const QStringList lines = run.Log.PlainLines();
    QCOMPARE(lines.value(0), u"Checking files... terminated (processing files cancelled by user)."_s);
    QCOMPARE(lines.value(3), s_FilesWithoutProperties);
    QVERIFY(lines.value(5).startsWith(u"000.wav: "_s));
}

void TstOutputShntool::sizeUnits_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("total");
    // The rows fit value = file * 5 + total with b as 0, kb as 1, mb as 2 and tb as 4: 7 is 1 * 5
    // + 2, thus kb and mb, and 24 is 4 * 5 + 4, thus tb twice. Values outside 0 to 24 count as 0.
    QTest::newRow("0") << 0 << u"b"_s << u"b"_s;
    QTest::newRow("7") << 7 << u"kb"_s << u"mb"_s;
    QTest::newRow("24") << 24 << u"tb"_s << u"tb"_s;
    QTest::newRow("25 counts as 0") << 25 << u"b"_s << u"b"_s;
    QTest::newRow("-3 counts as 0") << -3 << u"b"_s << u"b"_s;
}

void TstOutputShntool::sizeUnits()
{
    QFETCH(int, value);
    QString file;
    QString total;
    SizeUnitsOf(value, file, total);
    // QTEST compares with the column of the current row directly, so the expected values need no
    // QFETCH.
    QTEST(file, "file");
    QTEST(total, "total");
}

// Debian's shntool crashes on this malformed WAVE; line-buffered (so its
// output for the files before is not lost with it) it shows that the file
// being read gets the crash status and a new run takes the files after it.
void TstOutputShntool::crashOnOneFileLeavesTheOthers()
{
    const QString crasher =
        qEnvironmentVariable("SONOQ_CORPUS") + u"/taglib-testdata/data/invalid-chunk.wav"_s;
    if (!QFileInfo::exists(crasher) || QStandardPaths::findExecutable(u"stdbuf"_s).isEmpty() ||
        !QFileInfo::exists(u"/usr/bin/shntool"_s))
        QSKIP("needs the corpus, stdbuf and Debian's shntool");
    QTemporaryDir dir;
    // Good and crashing files alternate, so the tool has to be started three times: the first run
    // ends at b.wav, the second at d.wav, and the third reads e.wav.
    for (const char *name : {"a.wav", "c.wav", "e.wav"})
        QVERIFY(QFile::copy(Fixture(u"cd.wav"_s), dir.filePath(QString::fromLatin1(name))));
    QVERIFY(QFile::copy(crasher, dir.filePath(u"b.wav"_s)));
    QVERIFY(QFile::copy(crasher, dir.filePath(u"d.wav"_s)));
    QStringList paths;
    for (const char *name : {"a.wav", "b.wav", "c.wav", "d.wav", "e.wav"})
        paths << dir.filePath(QString::fromLatin1(name));
    TRun run(paths);
    // Replaces the command set by the constructor, which is possible until Exec starts the thread.
    // The arguments stay those of the summary, matching the log's mode.
    run.Runner.FCommandLine =
        QStringList{u"stdbuf"_s, u"-oL"_s, u"/usr/bin/shntool"_s} + ShntoolArgsLength(u"kb"_s, u"mb"_s);
    TMessageBoxRecorder boxes;
    run.Exec();
    QCOMPARE(run.Status(u"a.wav"_s), u"#"_s);
    QCOMPARE(run.Status(u"b.wav"_s), s_StatusCrashed);
    QCOMPARE(run.Status(u"c.wav"_s), u"#"_s);
    QCOMPARE(run.Status(u"d.wav"_s), s_StatusCrashed);
    QCOMPARE(run.Status(u"e.wav"_s), u"#"_s);
    const QStringList lines = run.Log.PlainLines();
    // Each new run of the tool prints its header again, but the log shows it only once.
    QCOMPARE(lines.count(s_LenModeHeader), 1);
    QCOMPARE(run.Log.Stats().Processed, 5);
    QCOMPARE(run.Log.Stats().Properties, 3);
    QCOMPARE(run.Log.Stats().Errors, 2);
    QVERIFY2(boxes.Texts.isEmpty(), qPrintable(boxes.Texts.join(u'|')));
}

void TstOutputShntool::crashedFileIsNamedInTheLog_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("summary");
    // The position of the crash matters: in the middle a second run is needed, at the end no file
    // is left for one, and at the start there is no earlier row.
    QTest::newRow("summary, crash between files")
        << QStringList{u"a.wav"_s, u"b-crash.wav"_s, u"c.wav"_s} << true;
    QTest::newRow("summary, crash on the last file")
        << QStringList{u"a.wav"_s, u"b.wav"_s, u"c-crash.wav"_s} << true;
    QTest::newRow("summary, crash on the first file")
        << QStringList{u"a-crash.wav"_s, u"b.wav"_s, u"c.wav"_s} << true;
    QTest::newRow("details, crash between files")
        << QStringList{u"a.wav"_s, u"b-crash.wav"_s, u"c.wav"_s} << false;
}

// A file the tool crashed on is counted as an error and named with its
// status under the heading, like every file without properties.
void TstOutputShntool::crashedFileIsNamedInTheLog()
{
    QFETCH(QStringList, names);
    QFETCH(bool, summary);
    QTemporaryDir dir;
    const QString tools = dir.filePath(u"tools"_s);
    // Fills a separate folder from the real tools, so the folder used by the other tests stays
    // unchanged.
    QVERIFY(MakeCrashingToolFolder(ToolFolder(), tools));
    QStringList paths;
    QString crashed;
    for (const QString &name : names) {
        paths << dir.filePath(name);
        QVERIFY(QFile::copy(Fixture(u"cd.wav"_s), paths.last()));
        // The part "crash" in a name selects the file that is expected to fail; each row has one.
        if (name.contains(u"crash"_s))
            crashed = name;
    }
    TRun run(paths, summary);
    // The program and the tool folder are both redirected, so that they refer to the same place.
    run.Runner.FCommandLine.first() = tools + u"/shntool"_s;
    run.Runner.FToolFolder = tools + u'/';
    TMessageBoxRecorder boxes;
    run.Exec();
    QVERIFY2(boxes.Texts.isEmpty(), qPrintable(boxes.Texts.join(u'|')));

    for (const QString &name : names)
        QCOMPARE(run.Status(name), name == crashed ? s_StatusCrashed : u"#"_s);
    const QStringList lines = run.Log.PlainLines();
    // The log ends with an empty line, the heading, another empty line and the crashed file.
    // Counting from the end makes this hold for both modes, whose output before it differs in
    // length.
    QCOMPARE(lines.mid(lines.size() - 4), (QStringList{QString(), s_FilesWithoutProperties, QString(),
                                                       crashed + u": "_s + s_StatusCrashed}));
    if (summary) {
        QCOMPARE(lines.count(s_LenModeHeader), 1);
        // Two table rows and the line for the crashed file contain .wav, which excludes a second
        // row for a file read before the crash.
        QCOMPARE(lines.filter(u".wav"_s).size(), 3);
    } else {
        // In details mode a block begins only for the two files that were read, so the crashed one
        // leaves no partial block.
        QCOMPARE(lines.filter(u"File name:"_s).size(), 2);
    }
    // The crashed file counts as processed once: 2 with properties + 1 error = 3.
    QCOMPARE(run.Log.Stats().Processed, 3);
    QCOMPARE(run.Log.Stats().Properties, 2);
    QCOMPARE(run.Log.Stats().Errors, 1);
}

QTEST_GUILESS_MAIN(TstOutputShntool)
#include "tst_outputshntool.moc"
