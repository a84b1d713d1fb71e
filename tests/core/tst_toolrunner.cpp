// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "TestSupport.h"
#include "tools/uConsoleScreen.h"
#include "tools/uToolRunner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// QTest::addColumn and QFETCH pass their values through QVariant, so the capture mode has to be a
// registered metatype before the data-driven tests can use it as a column.
Q_DECLARE_METATYPE(TToolCaptureMode)

namespace {

const QString c_Shell = u"/bin/sh"_s;

// Counts the entries of /proc/self/fd, so tests can compare the number before and after a run to
// detect a leak. With 0, 1 and 2 open, the listing shows 0, 1, 2 and its own 3: four entries, less
// one, gives 3. If the folder cannot be opened the result is -1.
int OpenDescriptorCount()
{
    DIR *dir = ::opendir("/proc/self/fd");
    if (dir == nullptr)
        return -1;
    int count = 0;
    // The entries "." and ".." are no descriptors; the test on the first character leaves them
    // out.
    while (const dirent *entry = ::readdir(dir))
        if (entry->d_name[0] != '.')
            ++count;
    ::closedir(dir);
    return count - 1; // the listing's own descriptor
}

// Zombies are left out: an orphan killed with its group waits for the
// system's init to reap it.
QList<int> LiveProcessesInGroup(int AGroup)
{
    QList<int> pids;
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Folders of /proc whose name is a number are processes; the conversion to int sorts out the
    // others, such as "sys" or "bus".
    for (const QString &entry : entries) {
        bool ok = false;
        const int pid = entry.toInt(&ok);
        if (!ok)
            continue;
        // A process may end between the listing and this read, so a text without the expected
        // parenthesis is passed over instead of being parsed.
        const QByteArray stat = ReadAll(u"/proc/%1/stat"_s.arg(pid));
        // The second field is the program name in parentheses and may itself hold spaces or
        // parentheses. Splitting after the last one keeps the field positions fixed.
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0)
            continue;
        // Skips the parenthesis and the space behind it. From "812 (sh) S 1 812 ..." the fields
        // are "S", "1", "812": state, parent and process group, so index 0 tells a zombie and
        // index 2 is compared with the group.
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() > 2 && fields.at(0) != "Z" && fields.at(2).toInt() == AGroup)
            pids << pid;
    }
    return pids;
}

// Shortcut for tests that judge nothing but the result: no callbacks, no cancel flag, no extra
// environment. Run blocks until the tool is done.
TToolRunResult RunTool(TToolCaptureMode AMode, const QStringList &AArgv)
{
    TToolRunOptions options;
    options.Mode = AMode;
    options.Argv = AArgv;
    return TToolRunner(std::move(options)).Run();
}

// The shell is the tool the runner starts, so an exit code or signal in the result is the shell's
// own, and whatever the script starts is a child of that shell.
TToolRunResult RunScript(TToolCaptureMode AMode, const QString &AScript)
{
    return RunTool(AMode, {c_Shell, u"-c"_s, AScript});
}

// Prepares test material without the runner under test. A program that does not start makes
// waitForFinished return false, as does one still running after 120 seconds; the exit code is
// looked at last because it has a meaning just for a normal exit.
bool Exec(const QString &AProgram, const QStringList &AArguments)
{
    QProcess process;
    process.start(AProgram, AArguments);
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Measures in QChar units, not in bytes, and gives 0 for an empty list. The chunk tests use it to
// check the upper limit of a single OnChunk call.
qsizetype LongestChunk(const QStringList &AChunks)
{
    qsizetype longest = 0;
    for (const QString &chunk : AChunks)
        longest = std::max(longest, chunk.size());
    return longest;
}

} // namespace

// Runs real programs through TToolRunner in its three capture modes and checks rows, text, exit
// data, diagnostics and what is left behind in the process. A typical test fills a
// TToolRunOptions, calls Run, which blocks, and then compares the TToolRunResult; tests that stop
// or pause a tool therefore need a second thread. Functions ending in _data supply the rows for
// the test of the same name. Several checks read /proc or count descriptors and children of the
// whole process, so a test that leaks can make a later one fail.
class TestToolRunner : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void consoleCapturesFlacProgress();
    void consoleProgressRowsReachTheRowRule();
    void consoleIsAWideTerminal();
    void consoleToolEndingBeforeFirstPoll_data();
    void consoleToolEndingBeforeFirstPoll();
    void consoleLargeOutput();
    void consoleLastLineUnderLoad();
    void consoleRowWrittenInParts();
    void cancelKillsProcessGroup_data();
    void cancelKillsProcessGroup();
    void onePipeIgnoresCancelFlag();
    void exitStatus_data();
    void exitStatus();
    void twoPipesChunks();
    void pausePoint();
    void twoPipesPauseAndTerminate();
    void onePipeMergesStreams();
    void environmentAndToolFolder();
    void childInheritsOnlyStandardDescriptors();
    void startFailure_data();
    void startFailure();
    void missingArguments();
    void channelFailure_data();
    void channelFailure();
    void trimmedOutputLines_data();
    void trimmedOutputLines();
    void manyRunsLeaveNothingBehind();

private:
    // Shared by the tests that need files and removed with the test object. Each test uses its own
    // file names in it, so they do not depend on the order they run in.
    QTemporaryDir FDir;
};

void TestToolRunner::consoleCapturesFlacProgress()
{
    if (QStandardPaths::findExecutable(u"flac"_s).isEmpty() ||
        QStandardPaths::findExecutable(u"sox"_s).isEmpty())
        QSKIP("flac and sox are needed");
    QVERIFY(FDir.isValid());
    // flac shows its progress on a clock: a fast machine may test the whole
    // file before the first update. What it does guarantee is checked here;
    // consoleProgressRowsReachTheRowRule covers the progress itself.
    const QString wav = FDir.filePath(u"x.wav"_s);
    const QString flacFile = FDir.filePath(u"long.flac"_s);
    // Makes 60 seconds of a 440 Hz tone in 16-bit stereo at 44100 Hz.
    QVERIFY(Exec(u"sox"_s, {u"-n"_s, u"-r"_s, u"44100"_s, u"-c"_s, u"2"_s, u"-b"_s, u"16"_s, wav, u"synth"_s,
                            u"60"_s, u"sine"_s, u"440"_s}));
    // Given several inputs, sox joins them: ten times the same minute makes a file of 600 seconds,
    // long enough to give flac some work.
    QStringList soxArgs;
    for (int i = 0; i < 10; ++i)
        soxArgs << wav;
    // Compression level 0 is the quickest to encode. The option has to stand right before the
    // output file, since sox applies format options to the file that follows.
    soxArgs << u"-C"_s << u"0"_s << flacFile;
    QVERIFY(Exec(u"sox"_s, soxArgs));

    TToolRunOptions options;
    options.Mode = tcmConsole;
    options.Argv = {u"flac"_s, u"-t"_s, u"--"_s, flacFile};
    // The C locale keeps flac's messages in English; the row rule and the final comparison match
    // their exact words.
    options.Environment = {u"LC_ALL=C"_s};
    int startedCalls = 0;
    QStringList progress;
    options.OnStarted = [&] { ++startedCalls; };
    // The rule decides what is kept: a row it does not append to AOutput is absent from
    // result.Rows. Progress rows go to the test's own list instead.
    options.RowRule = [&](const QString &ARow, QStringList &AOutput) {
        if (ARow.endsWith(u"% COMPLETE"_s, Qt::CaseInsensitive))
            progress << ARow;
        else
            AOutput << ARow;
    };
    const TToolRunResult result = TToolRunner(std::move(options)).Run();

    QCOMPARE(startedCalls, 1);
    QVERIFY(result.Started);
    QVERIFY(result.Exited);
    QCOMPARE(result.ExitCode, 0);
    QVERIFY2(result.Status.isEmpty(), qPrintable(result.Status));
    // The recorded command line puts the program and the file in quotes and leaves plain options
    // bare.
    QCOMPARE(result.CommandLine, u"\"flac\" -t -- \"%1\""_s.arg(flacFile));

    qInfo("progress rows seen: %s", qPrintable(progress.join(u" | "_s)));
    // flac names the file without its folder.
    const QRegularExpression progressRow(u"^long\\.flac: testing, \\d+% complete$"_s);
    // With no progress seen the loop has nothing to check and the test still passes, as the timing
    // demands.
    for (const QString &row : std::as_const(progress)) {
        QVERIFY2(progressRow.match(row).hasMatch(), qPrintable(row));
        QVERIFY(QRegularExpression(u"^\\d+%$"_s).match(ProgressToken(row)).hasMatch());
    }
    QVERIFY(result.Rows.first().startsWith(u"flac "_s));
    // flac overwrites its progress row with a shorter verdict and blanks, so the trailing padding
    // and blank rows have to go before the last line can be compared.
    const QStringList lines = TrimmedOutputLines(result.Rows);
    QCOMPARE(lines.last(), u"long.flac: ok"_s);
}

// A tool that rewrites its progress row, as flac does, but waits for the
// row rule to have seen each step before it writes the next one: every step
// reaches the rule, in order, and only the final row is stored.
void TestToolRunner::consoleProgressRowsReachTheRowRule()
{
    QVERIFY(FDir.isValid());
    const QString fifo = FDir.filePath(u"go"_s);
    // The named pipe carries the go-ahead from the row rule in this process back to the tool,
    // which opens it by its path.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Read and write: neither side's open waits for the other.
    const int go = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(go >= 0);
    // Runs on every way out, including the early return of a failed QCOMPARE. The descriptor is
    // close-on-exec, so the tool does not hold a copy of it.
    const auto closeGo = qScopeGuard([go] { ::close(go); });

    TToolRunOptions options;
    options.Mode = tcmConsole;
    // The time-out only keeps a broken reader from holding the test up.
    options.Argv = {u"/bin/bash"_s, u"-c"_s,
                    u"printf 'flac 1.4.2\n\n'; for p in 0 5 50 99; do "
                    u"printf '\rlong.flac: testing, %s%% complete' $p; read -t 20 step < '"_s +
                        fifo + u"'; done; printf '\rlong.flac: ok                         \n'"_s};
    QStringList progress;
    options.RowRule = [&](const QString &ARow, QStringList &AOutput) {
        // A row that is not progress goes to the stored output and sends no go-ahead, since the
        // tool waits for nothing there.
        if (!ARow.endsWith(u"% COMPLETE"_s, Qt::CaseInsensitive)) {
            AOutput << ARow;
            return;
        }
        const QString token = ProgressToken(ARow);
        // The same row can be offered again on a later pass. Without this check one step could
        // send two line feeds, the tool would run ahead, and a step could be overwritten before
        // the rule had seen it.
        if (!progress.isEmpty() && progress.last() == token)
            return;
        progress << token;
        // One line feed ends one read in the script. Row "0%" arrives, the feed is written, read
        // returns, and the script writes "5%".
        QCOMPARE(::write(go, "\n", 1), ssize_t(1));
    };
    const TToolRunResult result = TToolRunner(std::move(options)).Run();
    QVERIFY(result.Exited);
    QCOMPARE(result.ExitCode, 0);
    QCOMPARE(progress, (QStringList{u"0%"_s, u"5%"_s, u"50%"_s, u"99%"_s}));
    // TrimmedOutputLines keeps blank lines between others, so this comparison also depends on the
    // capture not storing the empty row after the banner.
    QCOMPARE(TrimmedOutputLines(result.Rows), (QStringList{u"flac 1.4.2"_s, u"long.flac: ok"_s}));
}

void TestToolRunner::consoleIsAWideTerminal()
{
    // The terminal is the tool's controlling terminal, 1024 x 1024; standard
    // input is not a terminal.
    const TToolRunResult result =
        RunScript(tcmConsole, u"stty -F /dev/tty size; test -t 1 && test -t 2 && echo output is a terminal; "
                              "test -t 0 || echo input is no terminal"_s);
    // stty prints rows before columns. It can open /dev/tty just when the process has a
    // controlling terminal, so the first row proves both that and the size; a long path stays on
    // one row at this width.
    QCOMPARE(result.Rows,
             (QStringList{u"1024 1024"_s, u"output is a terminal"_s, u"input is no terminal"_s}));
}

// Every tool here ends almost at once, so its output has to be collected even though there may be
// nothing left running when the reader first looks.
void TestToolRunner::consoleToolEndingBeforeFirstPoll_data()
{
    QTest::addColumn<QStringList>("argv");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("echo") << QStringList{u"/bin/echo"_s, u"hello"_s, u"world"_s}
                          << QStringList{u"hello world"_s};
    // Both streams lead to the same terminal, so the rows come in the order of writing and carry
    // no mark of their stream.
    QTest::newRow("both streams") << QStringList{c_Shell, u"-c"_s, u"echo out; echo err >&2"_s}
                                  << QStringList{u"out"_s, u"err"_s};
    // The last row is still the cursor row when the tool ends: stored once.
    QTest::newRow("no final line feed") << QStringList{c_Shell, u"-c"_s, u"printf 'one\\ntwo\\nthree'"_s}
                                        << QStringList{u"one"_s, u"two"_s, u"three"_s};
    // A tool that writes nothing yields an empty list, not one blank row.
    QTest::newRow("no output") << QStringList{u"/bin/true"_s} << QStringList{};
}

void TestToolRunner::consoleToolEndingBeforeFirstPoll()
{
    QFETCH(QStringList, argv);
    QFETCH(QStringList, rows);
    // No row rule is set, so this also covers what the runner stores on its own.
    const TToolRunResult result = RunTool(tcmConsole, argv);
    QVERIFY(result.Exited);
    QCOMPARE(result.ExitCode, 0);
    QCOMPARE(result.Rows, rows);
}

void TestToolRunner::consoleLargeOutput()
{
    // More rows than the buffer holds: the tool is never held up, and the
    // last rows are there.
    const TToolRunResult result = RunTool(tcmConsole, {u"seq"_s, u"1"_s, u"20000"_s});
    QVERIFY(result.Exited);
    QCOMPARE(result.ExitCode, 0);
    // The last row must be the tool's last line even though far more rows went by than the 1024
    // the terminal has.
    QCOMPARE(result.Rows.last(), u"20000"_s);
    // From 19000 to 20000 there are 1001 rows, which fit in 1024. Nothing is asked about earlier
    // rows, since they may have scrolled out before a pass could read them.
    QVERIFY(result.Rows.contains(u"19000"_s));
}

// Tools that write their verdict and end at once, many side by side: on a
// busy machine the terminal passes such a last line on only after the tool
// has gone, and it must still arrive.
void TestToolRunner::consoleLastLineUnderLoad()
{
    // Raised by sixteen threads at once, hence atomic. The threads just count, and the verdict
    // falls on the test's own thread after the joins.
    std::atomic<int> lost = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&lost, t] {
            // 16 threads with 25 runs each make 400 runs, every one with a runner and a terminal
            // of its own.
            for (int i = 0; i < 25; ++i) {
                // The text differs for each run, as in "file 3-7: ok", so a row that strayed in
                // from another thread's terminal would be counted as lost too.
                const QString line = u"file %1-%2: ok"_s.arg(t).arg(i);
                const TToolRunResult result =
                    RunScript(tcmConsole, u"printf 'banner\\n\\n%s\\n' '"_s + line + u"'"_s);
                // The check for an empty list comes first because last() must not be called on
                // one.
                if (result.Rows.isEmpty() || result.Rows.last() != line)
                    ++lost;
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    QCOMPARE(lost.load(), 0);
}

// A row the tool finishes only after a pass has read it (a verdict appended
// to a progress row, as shntool does): each row is stored once, whole, and
// the progress seen on the way reaches the row rule.
void TestToolRunner::consoleRowWrittenInParts()
{
    QStringList progress;
    TToolRunOptions options;
    options.Mode = tcmConsole;
    // The row grows in three steps: "Converting: 4%", then two backspaces and new text make it
    // "Converting: 49% ERR", then "OR" completes "Converting: 49% ERROR". The pauses give the
    // reader time to see the unfinished states.
    options.Argv = {c_Shell, u"-c"_s,
                    u"printf 'Converting: 4%%'; sleep 0.3; printf '\\b\\b49%% ERR'; sleep 0.3; "
                    u"printf 'OR\\nwarning: skipping\\n'"_s};
    // The middle state ends in "ERR", not in a percent sign, so if a pass offers it the rule
    // appends it like a final row. The result must still hold just the completed text.
    options.RowRule = [&progress](const QString &ARow, QStringList &AOutput) {
        if (ARow.endsWith(u'%'))
            progress << ProgressToken(ARow);
        else
            AOutput << ARow;
    };
    const TToolRunResult result = TToolRunner(std::move(options)).Run();
    QVERIFY(result.Exited);
    QCOMPARE(result.Rows, (QStringList{u"Converting: 49% ERROR"_s, u"warning: skipping"_s}));
    // Asks for membership and not for equality of the lists, since several passes may offer the
    // same unfinished row.
    QVERIFY(progress.contains(u"4%"_s));
}

// The one-pipe mode has no cancel flag row because it runs on in spite of the flag, which
// onePipeIgnoresCancelFlag checks.
void TestToolRunner::cancelKillsProcessGroup_data()
{
    QTest::addColumn<TToolCaptureMode>("mode");
    QTest::addColumn<bool>("terminate");
    QTest::newRow("console, cancel flag") << tcmConsole << false;
    QTest::newRow("console, terminate") << tcmConsole << true;
    QTest::newRow("two pipes, cancel flag") << tcmTwoPipes << false;
    QTest::newRow("two pipes, terminate") << tcmTwoPipes << true;
    QTest::newRow("one pipe, terminate") << tcmOnePipe << true;
}

void TestToolRunner::cancelKillsProcessGroup()
{
    QFETCH(TToolCaptureMode, mode);
    QFETCH(bool, terminate);

    // Declared before the runner, which is handed its address, so the flag outlives every use of
    // it.
    std::atomic<bool> cancel = false;
    TToolRunOptions options;
    options.Mode = mode;
    // The shell waits for its own child: both are in the tool's group.
    options.Argv = {c_Shell, u"-c"_s, u"sleep 30; echo never"_s};
    options.Cancel = &cancel;
    TToolRunner runner(std::move(options));

    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> stoppedAt = 0;
    // Run blocks the test's thread, so the request has to come from another one. The delay of 350
    // ms lets the tool start first; both threads read the same clock, which is started before the
    // thread is created.
    std::thread stopper([&] {
        std::this_thread::sleep_for(350ms);
        stoppedAt = clock.nsecsElapsed();
        if (terminate)
            runner.Terminate();
        else
            cancel = true;
    });
    const TToolRunResult result = runner.Run();
    const qint64 endedAt = clock.nsecsElapsed();
    // The join has to come before the first check: a failing QVERIFY returns from the function,
    // and destroying a thread that is still joinable ends the program.
    stopper.join();

    QVERIFY(stoppedAt > 0);
    // Nanoseconds to milliseconds. The limit of one second is far below the tool's 30 seconds of
    // sleep, so a runner that merely waited for the tool would fail.
    const qint64 latencyMs = (endedAt - stoppedAt) / 1000000;
    qInfo("tool ended %lld ms after the request", latencyMs);
    QVERIFY2(latencyMs < 1000, qPrintable(QString::number(latencyMs)));
    QVERIFY(result.Cancelled);
    QCOMPARE(result.Status, s_StatusCancelled);
    // A killed tool counts as cancelled, neither as crashed nor as exited, although a signal ended
    // it.
    QCOMPARE(result.Signal, SIGKILL);
    QVERIFY(!result.Crashed);
    QVERIFY(!result.Exited);
    QVERIFY(result.Text.isEmpty());
    QVERIFY(result.ProcessId > 0);
    errno = 0;
    // A negative id asks for children in that process group. ECHILD means there are none, so the
    // runner has already collected the exit of the tool itself.
    QCOMPARE(::waitpid(-result.ProcessId, nullptr, WNOHANG), -1);
    QCOMPARE(errno, ECHILD);
    // The sleep started by the shell is not a child of this process and cannot be waited for, so
    // its disappearance is polled for up to two seconds.
    QTRY_VERIFY_WITH_TIMEOUT(LiveProcessesInGroup(result.ProcessId).isEmpty(), 2000);
}

void TestToolRunner::onePipeIgnoresCancelFlag()
{
    // The flag is set before the tool starts, and the tool takes 0.3 seconds, so a mode that
    // looked at the flag would have time to act on it.
    std::atomic<bool> cancel = true;
    TToolRunOptions options;
    options.Mode = tcmOnePipe;
    options.Argv = {c_Shell, u"-c"_s, u"sleep 0.3; echo done"_s};
    options.Cancel = &cancel;
    const TToolRunResult result = TToolRunner(std::move(options)).Run();
    QVERIFY(!result.Cancelled);
    QVERIFY(result.Exited);
    QCOMPARE(result.Text, u"done\n"_s);
}

// The columns follow one convention: a normal exit has its code and signal 0, an end by signal has
// code -1 and the signal's number. The script uses $$ so that the signal hits the shell, the
// process the runner watches.
void TestToolRunner::exitStatus_data()
{
    QTest::addColumn<TToolCaptureMode>("mode");
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("crashed");
    QTest::newRow("exit code") << tcmConsole << u"exit 3"_s << 3 << 0 << false;
    QTest::newRow("SIGSEGV, console") << tcmConsole << u"kill -SEGV $$"_s << -1 << int(SIGSEGV) << true;
    QTest::newRow("SIGSEGV, two pipes") << tcmTwoPipes << u"kill -SEGV $$"_s << -1 << int(SIGSEGV) << true;
    QTest::newRow("SIGABRT, one pipe") << tcmOnePipe << u"kill -ABRT $$"_s << -1 << int(SIGABRT) << true;
    QTest::newRow("SIGFPE, console") << tcmConsole << u"kill -FPE $$"_s << -1 << int(SIGFPE) << true;
    // SIGTERM ends the tool as SIGSEGV does, yet it is a request from outside and not a fault of
    // the tool, so Crashed stays false.
    QTest::newRow("SIGTERM is no crash") << tcmConsole << u"kill -TERM $$"_s << -1 << int(SIGTERM) << false;
}

void TestToolRunner::exitStatus()
{
    QFETCH(TToolCaptureMode, mode);
    QFETCH(QString, script);
    QFETCH(int, exitCode);
    QFETCH(int, signal);
    QFETCH(bool, crashed);
    // A core size limit of 0 keeps the deliberate crashes from writing core files.
    const TToolRunResult result = RunScript(mode, u"ulimit -c 0; "_s + script);
    QVERIFY(result.Started);
    QCOMPARE(result.Exited, signal == 0);
    QCOMPARE(result.ExitCode, exitCode);
    QCOMPARE(result.Signal, signal);
    QCOMPARE(result.Crashed, crashed);
    QVERIFY(!result.Cancelled);
    // A crash is the tool's verdict on the file, not a failure of the runner.
    QVERIFY(result.Status.isEmpty());
}

void TestToolRunner::twoPipesChunks()
{
    QVERIFY(FDir.isValid());
    QString expectedOut;
    QString expectedErr;
    for (int i = 0; i < 30; ++i) {
        // Each line is filled with dots to 200 characters and gets a line feed, so it is longer
        // than one chunk. Thirty lines make 6030 characters; the accented ones added later bring
        // it to 6130.
        const QString line = u"stdout line %1 "_s.arg(i);
        expectedOut += line + QString(200 - line.size(), u'.') + u'\n';
        expectedErr += u"stderr line %1\n"_s.arg(i);
    }
    // Two-byte characters: some fall across a chunk boundary.
    expectedOut += QString(100, QChar(0xE9));
    const QString outFile = FDir.filePath(u"out.txt"_s);
    const QString errFile = FDir.filePath(u"err.txt"_s);
    // The texts go through files so that cat delivers exactly these bytes, without any shell
    // quoting or printf escapes changing them.
    QVERIFY(WriteAll(outFile, expectedOut.toUtf8()));
    QVERIFY(WriteAll(errFile, expectedErr.toUtf8()));
    const QString script = u"cat '%1'; cat '%2' >&2"_s.arg(outFile, errFile);

    QStringList outChunks;
    QStringList errChunks;
    TToolRunOptions options;
    options.Mode = tcmTwoPipes;
    options.Argv = {c_Shell, u"-c"_s, script};
    options.Environment = {u"LC_ALL=C"_s};
    // The flag tells the stream. The lists have no lock, so the test depends on chunks being
    // handed over one at a time and on none arriving after Run has returned.
    options.OnChunk = [&](const QString &AText, bool AStdErr) { (AStdErr ? errChunks : outChunks) << AText; };
    const TToolRunResult result = TToolRunner(std::move(options)).Run();

    QVERIFY(result.Exited);
    QCOMPARE(result.ExitCode, 0);
    // Joined in order of arrival, the chunks must give the text back exactly. A two-byte character
    // decoded in halves would show up here as replacement characters.
    QCOMPARE(outChunks.join(QString()), expectedOut);
    QCOMPARE(errChunks.join(QString()), expectedErr);
    QCOMPARE(result.Text, expectedOut);
    QCOMPARE(result.ErrText, expectedErr);
    // Standard output is long enough that a full chunk of 127 characters must occur. Standard
    // error has 440 characters, but how they are divided depends on when they arrive, so just the
    // upper limit is checked.
    QCOMPARE(LongestChunk(outChunks), 127);
    QVERIFY(LongestChunk(errChunks) <= 127);
}

void TestToolRunner::pausePoint()
{
    // Built without options and not run: the pause state works on its own, and
    // CheckForInterruption stands in for a worker reaching its pause point.
    TToolRunner runner;
    auto release = qScopeGuard([&] { runner.Terminate(); });

    // A resume that comes first cancels the pending pause.
    runner.SuspendWork();
    runner.ResumeWork();
    auto passed = std::async(std::launch::async, [&] { runner.CheckForInterruption(); });
    QCOMPARE(passed.wait_for(2s), std::future_status::ready);

    runner.SuspendWork();
    auto paused = std::async(std::launch::async, [&] { runner.CheckForInterruption(); });
    // Suspending only asks for a pause. The test has to wait until the other thread has really
    // arrived before it can judge whether it is held.
    QTRY_VERIFY(runner.IsWaitingAtPausePoint());
    // A time-out is the success here: the worker is still held after 200 ms.
    QCOMPARE(paused.wait_for(200ms), std::future_status::timeout);
    runner.ResumeWork();
    QCOMPARE(paused.wait_for(2s), std::future_status::ready);
    QVERIFY(!runner.IsWaitingAtPausePoint());

    // Terminate lets a paused worker go on, and no later pause holds it.
    runner.SuspendWork();
    auto terminated = std::async(std::launch::async, [&] { runner.CheckForInterruption(); });
    QTRY_VERIFY(runner.IsWaitingAtPausePoint());
    runner.Terminate();
    QCOMPARE(terminated.wait_for(2s), std::future_status::ready);
    QVERIFY(runner.IsTerminated());
    // This runs on the test's own thread. After Terminate a new pause request must have no hold,
    // and returning at all is the check; otherwise the test would hang here.
    runner.SuspendWork();
    runner.CheckForInterruption();
}

void TestToolRunner::twoPipesPauseAndTerminate()
{
    // Raised in the callback while Run is active on the worker thread and read on the test's
    // thread.
    std::atomic<int> chunks = 0;
    TToolRunOptions options;
    options.Mode = tcmTwoPipes;
    // A thousand rounds with 10 ms of sleep take at least ten seconds, so the tool is still
    // running at each step of the test.
    options.Argv = {c_Shell, u"-c"_s,
                    u"i=0; while [ $i -lt 1000 ]; do echo $i; i=$((i+1)); sleep 0.01; done"_s};
    options.OnChunk = [&](const QString &, bool) { ++chunks; };
    TToolRunner runner(std::move(options));
    TToolRunResult result;
    std::atomic<bool> done = false;
    std::thread worker([&] {
        // The result is stored before the flag is set. The test reads it after it has seen the
        // flag, so the two threads do not touch it at the same time.
        result = runner.Run();
        done = true;
    });
    // Stops and joins on every way out. Terminate has to come first, since a worker held at the
    // pause point would otherwise never end and the join would block.
    auto join = qScopeGuard([&] {
        runner.Terminate();
        worker.join();
    });

    QTRY_VERIFY(chunks > 0);
    runner.SuspendWork();
    QTRY_VERIFY(runner.IsWaitingAtPausePoint());
    // Taken once the worker stands at the pause point, so no chunk is on its way to the counter
    // any more. The script would print about 30 numbers in the 300 ms that follow.
    const int whilePaused = chunks;
    QTest::qWait(300);
    QCOMPARE(chunks.load(), whilePaused);
    runner.ResumeWork();
    QTRY_VERIFY(chunks > whilePaused + 2);

    runner.SuspendWork();
    QTRY_VERIFY(runner.IsWaitingAtPausePoint());
    // The worker is paused at this moment, so Terminate has to release it as well as kill the tool
    // for Run to return within the second.
    runner.Terminate();
    QTRY_VERIFY_WITH_TIMEOUT(done, 1000);
    QVERIFY(result.Cancelled);
    QCOMPARE(result.Signal, SIGKILL);
    QTRY_VERIFY_WITH_TIMEOUT(LiveProcessesInGroup(result.ProcessId).isEmpty(), 2000);
}

void TestToolRunner::onePipeMergesStreams()
{
    QStringList chunks;
    bool anyStdErr = false;
    TToolRunOptions options;
    options.Mode = tcmOnePipe;
    // The shell writes each echo straight into the one pipe, so the order of the three lines is
    // certain. The last command adds 1000 letters x, which forces the output into several chunks.
    options.Argv = {c_Shell, u"-c"_s,
                    u"echo out1; echo err1 >&2; echo out2; head -c 1000 /dev/zero | tr '\\0' x"_s};
    options.OnChunk = [&](const QString &AText, bool AStdErr) {
        chunks << AText;
        anyStdErr = anyStdErr || AStdErr;
    };
    const TToolRunResult result = TToolRunner(std::move(options)).Run();
    const QString expected = u"out1\nerr1\nout2\n"_s + QString(1000, u'x');
    QCOMPARE(result.Text, expected);
    QCOMPARE(chunks.join(QString()), expected);
    // The limit is 128 characters in this mode, one more than with two pipes.
    QCOMPARE(LongestChunk(chunks), 128);
    // Once both streams share a pipe their origin is lost: everything is reported as standard
    // output, and ErrText stays empty.
    QVERIFY(!anyStdErr);
    QVERIFY(result.ErrText.isEmpty());
}

void TestToolRunner::environmentAndToolFolder()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString helper = folder.filePath(u"sonoq-helper"_s);
    QVERIFY(WriteAll(helper, "#!/bin/sh\necho \"helper ran with $1\"\n"));
    // The file has to be executable by its owner, or starting it would end in EACCES.
    QVERIFY(QFile::setPermissions(helper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    TToolRunOptions options;
    options.Mode = tcmOnePipe;
    options.ToolFolder = folder.path() + u'/';
    options.Environment = {u"LC_ALL=C"_s, u"SONOQ_EXTRA=yes"_s};
    // The shell looks the helper up by its bare name, so this works when the tool folder is on the
    // search path the child receives. Both variables must reach the child too.
    options.Argv = {c_Shell, u"-c"_s, u"sonoq-helper x; echo \"$LC_ALL $SONOQ_EXTRA\""_s};
    // The options are copied here, not moved as elsewhere, because the next run uses them again
    // with another command.
    QCOMPARE(TToolRunner(options).Run().Text, u"helper ran with x\nC yes\n"_s);

    // A bare tool name is looked up in the tool folder first.
    options.Argv = {u"sonoq-helper"_s, u"y"_s};
    QCOMPARE(TToolRunner(options).Run().Text, u"helper ran with y\n"_s);
}

void TestToolRunner::childInheritsOnlyStandardDescriptors()
{
    // Opened without close-on-exec on purpose: it would pass to the tool unless the runner keeps
    // it back.
    const int inheritable = ::open("/dev/null", O_RDONLY);
    QVERIFY(inheritable >= 0);
    auto closeIt = qScopeGuard([&] { ::close(inheritable); });
    // ls lists its own descriptors: the three standard ones and the listing.
    const TToolRunResult result = RunScript(tcmOnePipe, u"readlink /proc/self/fd/0; ls /proc/self/fd"_s);
    // The first line shows that standard input is /dev/null; an inherited descriptor would add a
    // number to the list below it.
    QCOMPARE(result.Text, u"/dev/null\n0\n1\n2\n3\n"_s);
}

// The last column is the place named in the diagnostic. Console and one-pipe runs share one name,
// two-pipe runs have another.
void TestToolRunner::startFailure_data()
{
    QTest::addColumn<TToolCaptureMode>("mode");
    QTest::addColumn<QString>("program");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("place");
    QTest::newRow("missing path, console")
        << tcmConsole << u"/nonexistent/sonoq-tool"_s << ENOENT << u"ExecConApp -> CreateProcess"_s;
    QTest::newRow("missing name, one pipe")
        << tcmOnePipe << u"sonoq-no-such-tool"_s << ENOENT << u"ExecConApp -> CreateProcess"_s;
    QTest::newRow("missing path, two pipes") << tcmTwoPipes << u"/nonexistent/sonoq-tool"_s << ENOENT
                                             << u"RunShntoolCaptureOutput -> CreateProcess"_s;
    // The name serves as a marker: startFailure replaces it with a path in its temporary folder,
    // which is not known here.
    QTest::newRow("not executable, console")
        << tcmConsole << u"not-executable"_s << EACCES << u"ExecConApp -> CreateProcess"_s;
}

void TestToolRunner::startFailure()
{
    QFETCH(TToolCaptureMode, mode);
    QFETCH(QString, program);
    QFETCH(int, error);
    QFETCH(QString, place);
    QVERIFY(FDir.isValid());
    if (program == u"not-executable"_s) {
        program = FDir.filePath(program);
        QVERIFY(WriteAll(program, "#!/bin/sh\n"));
    }

    // Has to exist before the run, so that the message raised by the failed start is recorded.
    TMessageBoxRecorder recorder;
    bool started = false;
    TToolRunOptions options;
    options.Mode = mode;
    options.Argv = {program, u"--"_s, u"file"_s};
    options.OnStarted = [&] { started = true; };
    const TToolRunResult result = TToolRunner(std::move(options)).Run();
    QVERIFY(!result.Started);
    // OnStarted belongs to a successful start; a failed one must not call it.
    QVERIFY(!started);
    QCOMPARE(result.StartErrno, error);
    QCOMPARE(result.StartError, SysErrorMessage(error));
    QCOMPARE(result.Status, s_StatusFailedToExecute);
    // One failure gives one message, even though the error is also returned in the result.
    QCOMPARE(recorder.Texts.size(), 1);
    QVERIFY2(recorder.HasDiagnostic(SysErrorMessage(error), place), qPrintable(recorder.Texts.join(u'\n')));
}

void TestToolRunner::missingArguments()
{
    TMessageBoxRecorder recorder;
    // With an empty argument list there is no program to start. The runner reports an internal
    // error with its own diagnostic instead of a system error.
    const TToolRunResult result = RunTool(tcmConsole, {});
    QVERIFY(!result.Started);
    QCOMPARE(result.Status, s_StatusInternalError);
    QVERIFY(recorder.HasDiagnostic(s_MsgParameterNotInitialized, u"ExecConApp"_s));
}

// The console mode fails at making its terminal, the other two at making a pipe, so place and
// status differ while the system error is the same.
void TestToolRunner::channelFailure_data()
{
    QTest::addColumn<TToolCaptureMode>("mode");
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("status");
    QTest::newRow("console") << tcmConsole << u"ClearConsoleScreenBuffer -> openpty"_s
                             << s_StatusSubsystemClearConsole;
    QTest::newRow("two pipes") << tcmTwoPipes << u"RunShntoolCaptureOutput -> CreatePipe"_s
                               << s_StatusOSErrorCreatePipe;
    QTest::newRow("one pipe") << tcmOnePipe << u"ExecConApp -> CreatePipe"_s << s_StatusOSErrorCreatePipe;
}

void TestToolRunner::channelFailure()
{
    QFETCH(TToolCaptureMode, mode);
    QFETCH(QString, place);
    QFETCH(QString, status);

    // No descriptor left: the terminal or pipe cannot be made.
    const int before = OpenDescriptorCount();
    rlimit original{};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &original), 0);
    rlimit low = original;
    // Just the soft limit is lowered, so it can be raised again without privileges. The limit
    // applies to descriptor numbers: with 5 open it becomes 21, and numbers up to 20 can still be
    // given out.
    low.rlim_cur = static_cast<rlim_t>(before + 16);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> fillers;
    // Empties the list after closing, and is shared by the guard and the normal path. The guard
    // covers an early return, which would otherwise leave the later tests without descriptors.
    const auto cleanup = [&] {
        for (const int fd : fillers)
            ::close(fd);
        fillers.clear();
        ::setrlimit(RLIMIT_NOFILE, &original);
    };
    auto restore = qScopeGuard(cleanup);
    // Takes every number that is left, so the very next attempt to open anything fails.
    for (;;) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            break;
        fillers.push_back(fd);
    }
    QCOMPARE(errno, EMFILE);

    TMessageBoxRecorder recorder;
    const TToolRunResult result = RunTool(mode, {u"/bin/true"_s});
    // The guard is dismissed and the work done at once, because the checks below need descriptors
    // again: OpenDescriptorCount itself opens a folder.
    restore.dismiss();
    cleanup();
    QVERIFY(!result.Started);
    QCOMPARE(result.Status, status);
    QVERIFY2(recorder.HasDiagnostic(SysErrorMessage(EMFILE), place), qPrintable(recorder.Texts.join(u'\n')));
    // A run that fails halfway must give back whatever it had opened up to then.
    QCOMPARE(OpenDescriptorCount(), before);
}

void TestToolRunner::trimmedOutputLines_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("trimmed");
    // The blank lines at both ends go, then the text loses its outer blanks: " a" becomes "a" and
    // "c  " becomes "c". Everything between stays as it was, including " b " and the empty line.
    QTest::newRow("blank ends") << QStringList{u""_s, u"  "_s, u" a"_s, u" b "_s, u""_s, u"c  "_s, u""_s}
                                << QStringList{u"a"_s, u" b "_s, u""_s, u"c"_s};
    QTest::newRow("nothing but blanks") << QStringList{u""_s, u" \t"_s} << QStringList{};
    QTest::newRow("one line") << QStringList{u"x.flac: ok"_s} << QStringList{u"x.flac: ok"_s};
    // One element may hold several lines. CR LF, a lone CR and a lone LF each end a line, so this
    // single string gives three.
    QTest::newRow("line breaks inside lines")
        << QStringList{u"\r\n  x\r\ny\rz \n\n"_s} << QStringList{u"x"_s, u"y"_s, u"z"_s};
}

void TestToolRunner::trimmedOutputLines()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, trimmed);
    QCOMPARE(TrimmedOutputLines(lines), trimmed);
}

void TestToolRunner::manyRunsLeaveNothingBehind()
{
    const int before = OpenDescriptorCount();
    const TToolCaptureMode modes[] = {tcmConsole, tcmTwoPipes, tcmOnePipe};
    QElapsedTimer timer;
    timer.start();
    int failures = 0;
    // The modes take turns through i % 3: 667 console runs, 667 with two pipes and 666 with one. A
    // single descriptor lost per run would add up to thousands.
    for (int i = 0; i < 2000; ++i) {
        const TToolRunResult result = RunTool(modes[i % 3], {u"/bin/true"_s});
        if (!result.Exited || result.ExitCode != 0)
            ++failures;
    }
    qInfo("2000 runs took %lld ms", timer.elapsed());
    QCOMPARE(failures, 0);
    QCOMPARE(OpenDescriptorCount(), before);
    errno = 0;
    // Asks for any child at all, ended or running. ECHILD shows that no run, here or in an earlier
    // test, left a process uncollected.
    QCOMPARE(::waitpid(-1, nullptr, WNOHANG), -1);
    QCOMPARE(errno, ECHILD);
}

// Needs no display, as it sets up a QCoreApplication. The include below brings in the moc output,
// required because the class is declared in this source file.
QTEST_GUILESS_MAIN(TestToolRunner)
#include "tst_toolrunner.moc"
