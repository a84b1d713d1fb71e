// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "tools/uToolRunner.h"

#include "misc/uMiscMessages.h"
#include "misc/uUniqueFd.h"
#include "tools/uConsoleScreen.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

// Runs an external tool with posix_spawn on a pseudo terminal or on one or two pipes, and collects
// its output and exit status. TToolRunner keeps the options and the pause and terminate requests;
// each Run() creates a TRun that fills the result by reference. TRun goes through CreateChannels,
// Spawn, the loop of the chosen mode and DecodeExitStatus, in that order. The loops alternate Wait
// with stop checks, and Drain fetches what is left once the tool has ended. Console bytes pass
// through TConsoleScreen into Rows, pipe bytes through a UTF-8 decoder into Text or ErrText. Free
// functions format command lines and trim output.
extern char **environ;

namespace {

// Texts that name the failing step in the diagnostic box, one set per capture mode. They are
// handed to DebugErrorMessageBox and have no effect on the run.
struct TPlaces {
    QString CreateChannel;
    QString CreateProcess;
    QString Poll;
    QString ReadOut;
    QString ReadErr;
    QString ExitCode;
};

// The sets are function statics, so the reference that TRun keeps in FPlaces stays valid for the
// whole run.
const TPlaces &PlacesOf(TToolCaptureMode AMode)
{
    static const TPlaces console{
        QStringLiteral("ClearConsoleScreenBuffer -> openpty"),
        QStringLiteral("ExecConApp -> CreateProcess"),
        QStringLiteral("GetOutput -> GetConsoleScreenBufferInfo"),
        QStringLiteral("GetOutput -> ReadConsoleOutputCharacter"),
        QStringLiteral("GetOutput -> ReadConsoleOutputCharacter"),
        QStringLiteral("ExecConApp -> GetExitCodeProcess"),
    };
    static const TPlaces twoPipes{
        QStringLiteral("RunShntoolCaptureOutput -> CreatePipe"),
        QStringLiteral("RunShntoolCaptureOutput -> CreateProcess"),
        QStringLiteral("ReadFromPipe -> PeekNamedPipe"),
        QStringLiteral("ReadFromPipe -> ReadFile (2)"),
        QStringLiteral("ReadFromPipe -> ReadFile (1)"),
        QStringLiteral("RunShntoolCaptureOutput -> GetExitCodeProcess"),
    };
    // With a single source ReadErr cannot be reached, as StdErr is set only for the second pipe;
    // it repeats ReadOut so that the set is complete.
    static const TPlaces onePipe{
        QStringLiteral("ExecConApp -> CreatePipe"),    QStringLiteral("ExecConApp -> CreateProcess"),
        QStringLiteral("ExecConApp -> PeekNamedPipe"), QStringLiteral("ExecConApp -> ReadFile"),
        QStringLiteral("ExecConApp -> ReadFile"),      QStringLiteral("ExecConApp -> GetExitCodeProcess"),
    };
    switch (AMode) {
    case tcmConsole:
        return console;
    case tcmTwoPipes:
        return twoPipes;
    case tcmOnePipe:
        break;
    }
    return onePipe;
}

const QByteArray c_DefaultPath = QByteArrayLiteral("/usr/local/bin:/usr/bin:/bin");

// The first PATH entry counts, the same one that SetEntry replaces. The default applies only when
// there is no entry at all; a present but empty "PATH=" gives an empty result.
QByteArray PathOf(const std::vector<QByteArray> &AEnv)
{
    for (const QByteArray &entry : AEnv)
        if (entry.startsWith("PATH="))
            return entry.mid(5);
    return c_DefaultPath;
}

// Replaces the first entry of the same name or appends a new one. AEntry must contain '=': without
// it the prefix would be empty and match whatever entry comes first. Both calls in
// ChildEnvironment ensure this.
void SetEntry(std::vector<QByteArray> &AEnv, const QByteArray &AEntry)
{
    // The '=' belongs to the prefix, so that "PATH=" does not match an entry such as
    // "PATH_INFO=x".
    const QByteArray prefix = AEntry.left(AEntry.indexOf('=') + 1);
    for (QByteArray &entry : AEnv) {
        if (entry.startsWith(prefix)) {
            entry = AEntry;
            return;
        }
    }
    AEnv.push_back(AEntry);
}

// Layers the tool's environment: the program's own entries, then those of the options, then the
// tool folder in front of PATH. The folder comes last so that a PATH given in the options is
// extended and not lost.
std::vector<QByteArray> ChildEnvironment(const TToolRunOptions &AOptions)
{
    std::vector<QByteArray> env;
    for (char **entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        env.emplace_back(*entry);
    // An entry without '=' or with an empty name is skipped.
    for (const QString &entry : AOptions.Environment)
        if (entry.indexOf(u'=') > 0)
            SetEntry(env, entry.toLocal8Bit());
    // With the folder "/opt/app/3rdParty/" and PATH=/usr/bin the tool gets
    // PATH=/opt/app/3rdParty:/usr/bin. The size check in the loop keeps a plain "/" from being cut
    // to nothing.
    if (!AOptions.ToolFolder.isEmpty()) {
        QByteArray folder = QFile::encodeName(AOptions.ToolFolder);
        while (folder.size() > 1 && folder.endsWith('/'))
            folder.chop(1);
        SetEntry(env, "PATH=" + folder + ':' + PathOf(env));
    }
    return env;
}

// A bare name is looked up in the tool's own PATH, tool folder first.
QByteArray ResolveProgram(const QByteArray &AProgram, const std::vector<QByteArray> &AEnv)
{
    // A name with a slash is taken as it is, without a check; if it does not exist, posix_spawn
    // reports the error.
    if (AProgram.contains('/'))
        return AProgram;
    for (const QByteArray &dir : PathOf(AEnv).split(':')) {
        // An empty PATH element stands for the current folder, as it does in a shell.
        const QByteArray candidate = (dir.isEmpty() ? QByteArrayLiteral(".") : dir) + '/' + AProgram;
        // The test for a regular file is needed because a folder normally passes the X_OK test
        // too.
        struct stat info {};
        if (::stat(candidate.constData(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.constData(), X_OK) == 0)
            return candidate;
    }
    // Empty means not found; Spawn then reports ENOENT without trying to start anything.
    return {};
}

// AOut and AErr are the tool's standard output and error, or -1 when the
// tool opens ATerminal for both.
int SpawnTool(const QByteArray &APath, const QStringList &AArgv, const std::vector<QByteArray> &AEnv,
              int AOut, int AErr, const QByteArray &ATerminal, const QByteArray &AWorkingFolder, pid_t &APid)
{
    // argv holds only pointers into args, so args must be complete before they are taken and must
    // live until posix_spawn has returned.
    std::vector<QByteArray> args;
    args.reserve(static_cast<size_t>(AArgv.size()));
    for (const QString &arg : AArgv)
        args.push_back(QFile::encodeName(arg));
    std::vector<char *> argv;
    for (QByteArray &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    // posix_spawn wants writable char pointers while AEnv is const; data() on the copy gives each
    // entry bytes of its own.
    std::vector<QByteArray> envCopy = AEnv;
    std::vector<char *> envp;
    for (QByteArray &entry : envCopy)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // The first failing step leaves its error number in rc and the later steps are skipped, yet
    // both objects are still destroyed. The result is an errno value, 0 for success; errno itself
    // is not used.
    int rc = 0;
    if (!ATerminal.isEmpty()) {
        // Opened by name in the tool's new session, the terminal becomes its
        // controlling terminal, as a console is for a console program.
        rc = posix_spawn_file_actions_addopen(&actions, 1, ATerminal.constData(), O_RDWR, 0);
        if (rc == 0)
            rc = posix_spawn_file_actions_adddup2(&actions, 1, 2);
    } else {
        // The child runs the actions in the order they are added. Both sources must be duplicated
        // before the closefrom action below, which closes everything from 3 up, the pipe ends
        // included. A source may also be 1 or 2 itself when one stream stays the program's own.
        rc = posix_spawn_file_actions_adddup2(&actions, AOut, 1);
        if (rc == 0)
            rc = posix_spawn_file_actions_adddup2(&actions, AErr, 2);
    }
    if (rc == 0)
        rc = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (rc == 0)
        rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // The tool's own current folder; the program's stays as it is.
    if (rc == 0 && !AWorkingFolder.isEmpty())
        rc = posix_spawn_file_actions_addchdir_np(&actions, AWorkingFolder.constData());
    // Blocked and ignored signals survive an exec. An empty mask and default handling for all
    // signals keep the tool from inheriting what the calling thread has blocked or the program
    // ignores.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    if (rc == 0)
        rc = posix_spawnattr_setsigmask(&attr, &none);
    if (rc == 0)
        rc = posix_spawnattr_setsigdefault(&attr, &all);
    // A session of its own is also a process group of its own: cancel kills
    // the whole group, and the tool never reaches the program's terminal.
    if (rc == 0)
        rc = posix_spawnattr_setflags(&attr,
                                      POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (rc == 0)
        rc = posix_spawn(&APid, APath.constData(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return rc;
}

// The child's dup2 calls must not clobber each other's sources.
int LiftAboveStdFds(int AFd)
{
    if (AFd > 2)
        return AFd;
    // pipe2 can return 0, 1 or 2 when the program itself runs with a standard stream closed.
    // F_DUPFD_CLOEXEC picks the lowest free number from 3 up, so 1 may become 5. The old
    // descriptor is closed in any case, and a failure gives -1, which CreatePipe checks.
    const int lifted = ::fcntl(AFd, F_DUPFD_CLOEXEC, 3);
    ::close(AFd);
    return lifted;
}

// Adds O_NONBLOCK to the flags already set. ReadSource depends on it: it reads until EAGAIN, and
// on a blocking descriptor it would hang as soon as the tool falls silent.
bool SetNonBlocking(int AFd)
{
    const int flags = ::fcntl(AFd, F_GETFL);
    return flags >= 0 && ::fcntl(AFd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Signals that a faulty program raises by its own doing. SIGKILL and SIGTERM are left out, since
// they come from outside and say nothing about the file being processed.
bool IsCrashSignal(int ASignal)
{
    return ASignal == SIGSEGV || ASignal == SIGBUS || ASignal == SIGILL || ASignal == SIGFPE ||
           ASignal == SIGABRT;
}

// Written by the runner through the terminal after the tool's end; an
// operating system command sequence, which no tool writes by itself.
constexpr char c_EndMarker[] = "\x1b]sonoquill-end\x07";

// The state of a single run. It refers to the runner, its options and the caller's result without
// owning them, so it must not outlive the Run() call that creates it.
class TRun {
public:
    TRun(TToolRunner &ARunner, const TToolRunOptions &AOptions, TToolRunResult &AResult)
        : FRunner(ARunner), FOptions(AOptions), FResult(AResult), FPlaces(PlacesOf(AOptions.Mode))
    {
    }
    // After a normal run the tool is already reaped and FPid is -1. This is for leaving early, for
    // instance by an exception from one of the callbacks, so that no tool is left running or as a
    // zombie.
    ~TRun()
    {
        if (FPid > 0)
            KillAndReap();
    }
    TRun(const TRun &) = delete;
    TRun &operator=(const TRun &) = delete;

    void Execute();

private:
    // One stream read by the runner. Open turns false at the end of the stream, which takes it out
    // of later polls; a closed stream would otherwise report a hang-up at once each time. Each
    // stream needs a decoder of its own, because the decoder keeps a character cut by a chunk
    // border until the next chunk.
    struct TSource {
        TUniqueFd Fd;
        bool StdErr = false;
        bool Open = false;
        int Chunk = 0;
        QStringDecoder Decoder{QStringDecoder::Utf8};
    };

    // Terminate() counts in each mode. The page's cancel flag may be null, and with one pipe it is
    // looked at only when OnePipeCancels is set.
    bool StopRequested() const
    {
        return FRunner.IsTerminated() || ((FOptions.Mode != tcmOnePipe || FOptions.OnePipeCancels) &&
                                          FOptions.Cancel != nullptr && FOptions.Cancel->load());
    }
    bool CreateChannels();
    bool CreatePipe(TUniqueFd &ARead, TUniqueFd &AWrite);
    bool Spawn();
    void RunConsole();
    void RunTwoPipes();
    void RunOnePipe();
    bool Wait(int ATimeoutMs, bool AServe);
    bool TryReap();
    void KillAndReap();
    // Kills a tool that was told to stop; without a read error that is a cancel.
    void StopTool();
    bool ReadSource(TSource &ASource);
    bool ReadAll();
    void Drain();
    void FeedScreen(const char *ABytes, qsizetype ALength);
    void ConsolePass(bool AToolEnded);
    void ReadFailed(int AErrno, const QString &APlace);
    void DecodeExitStatus();

    TToolRunner &FRunner;
    const TToolRunOptions &FOptions;
    TToolRunResult &FResult;
    const TPlaces &FPlaces;

    TSource FSources[2];
    int FSourceCount = 0;
    // The tool's ends of the pipes, held only until Spawn has passed them on.
    TUniqueFd FWriteOut;
    TUniqueFd FWriteErr;
    QByteArray FTerminalName;
    // The runner's own hold of the terminal: the tool's end never closes it,
    // and an end marker written through it after the tool has ended comes out
    // after everything the tool wrote.
    TUniqueFd FSlave;
    bool FMarkerSent = false;
    bool FMarkerSeen = false;
    QByteArray FMarkerTail; // bytes held back that may start the marker
    std::unique_ptr<TConsoleScreen> FScreen;
    int FLineIndex = 0;

    // Above 0 only while there is a child to wait for. TryReap sets it back to -1, so that no
    // later kill can hit another process that has got the same number.
    pid_t FPid = -1;
    // Becomes readable when the tool ends, so that one poll can wait for output and exit together.
    TUniqueFd FPidFd;
    // No more waiting is possible or needed. It is also set when waitpid failed; FReapFailed then
    // tells that FWaitStatus holds nothing usable.
    bool FReaped = false;
    bool FReapFailed = false;
    int FWaitStatus = 0;
};

// Each step that fails sets FResult.Status itself, so a plain return is enough here. Started is
// set, and OnStarted called, only when the process exists.
void TRun::Execute()
{
    FResult.CommandLine = TToolRunner::CommandLineText(FOptions.Argv);
    if (FOptions.Argv.isEmpty() || FOptions.Argv.constFirst().isEmpty()) {
        DebugErrorMessageBox(FOptions.Owner, s_MsgParameterNotInitialized, QStringLiteral("ExecConApp"));
        FResult.Status = s_StatusInternalError;
        return;
    }
    if (!CreateChannels() || !Spawn())
        return;
    FResult.Started = true;
    if (FOptions.OnStarted)
        FOptions.OnStarted();
    switch (FOptions.Mode) {
    case tcmConsole:
        RunConsole();
        break;
    case tcmTwoPipes:
        RunTwoPipes();
        break;
    case tcmOnePipe:
        RunOnePipe();
        break;
    }
    DecodeExitStatus();
}

bool TRun::CreatePipe(TUniqueFd &ARead, TUniqueFd &AWrite)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        const int error = errno;
        DebugErrorMessageBox(FOptions.Owner, error, FPlaces.CreateChannel);
        FResult.Status = s_StatusOSErrorCreatePipe;
        return false;
    }
    ARead.Reset(LiftAboveStdFds(fds[0]));
    AWrite.Reset(LiftAboveStdFds(fds[1]));
    // Only the read end becomes non-blocking. The tool's write end stays blocking, so a tool that
    // is faster than the reader waits and does not get EAGAIN.
    if (!ARead.Valid() || !AWrite.Valid() || !SetNonBlocking(ARead.Get())) {
        const int error = errno;
        DebugErrorMessageBox(FOptions.Owner, error, FPlaces.CreateChannel);
        FResult.Status = s_StatusOSErrorCreatePipe;
        return false;
    }
    return true;
}

bool TRun::CreateChannels()
{
    if (FOptions.Mode == tcmConsole) {
        TSource &source = FSources[0];
        // O_NOCTTY keeps the terminal from becoming the controlling terminal of the program
        // itself.
        source.Fd.Reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        char name[128] = {};
        struct winsize size {};
        // The tool sees the same size as TConsoleScreen uses, so that both agree on where a long
        // row wraps.
        size.ws_col = TConsoleScreen::c_Columns;
        size.ws_row = TConsoleScreen::c_Rows;
        if (!source.Fd.Valid() || ::grantpt(source.Fd.Get()) != 0 || ::unlockpt(source.Fd.Get()) != 0 ||
            ::ptsname_r(source.Fd.Get(), name, sizeof name) != 0 ||
            ::ioctl(source.Fd.Get(), TIOCSWINSZ, &size) != 0 || !SetNonBlocking(source.Fd.Get())) {
            const int error = errno;
            DebugErrorMessageBox(FOptions.Owner, error, FPlaces.CreateChannel);
            FResult.Status = s_StatusSubsystemClearConsole;
            return false;
        }
        FTerminalName = name;
        // A failure here does not stop the run; Drain then does without the end marker.
        FSlave.Reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
        source.Open = true;
        source.Chunk = 4096;
        FSourceCount = 1;
        FScreen = std::make_unique<TConsoleScreen>();
        FLineIndex = 0;
        return true;
    }
    if (!CreatePipe(FSources[0].Fd, FWriteOut))
        return false;
    FSources[0].Open = true;
    FSourceCount = 1;
    if (FOptions.Mode == tcmTwoPipes) {
        // The chunk size is the most that one read takes, and so also the most bytes that one
        // OnChunk call stands for.
        FSources[0].Chunk = 127;
        if (!CreatePipe(FSources[1].Fd, FWriteErr))
            return false;
        FSources[1].Open = true;
        FSources[1].StdErr = true;
        FSources[1].Chunk = 127;
        FSourceCount = 2;
    } else {
        FSources[0].Chunk = 128;
    }
    return true;
}

// Picks the descriptors for the mode, starts the tool and records the outcome. In console mode the
// terminal's name is set and SpawnTool ignores out and err.
bool TRun::Spawn()
{
    const std::vector<QByteArray> env = ChildEnvironment(FOptions);
    const QByteArray path = ResolveProgram(QFile::encodeName(FOptions.Argv.constFirst()), env);
    pid_t pid = -1;
    // Stands for a name that ResolveProgram did not find, so that this case is reported like a
    // failed start.
    int rc = ENOENT;
    if (!path.isEmpty()) {
        int out = FWriteOut.Get();
        int err = FWriteErr.Valid() ? FWriteErr.Get() : out;
        // With a single stream captured, the other one is mapped to the program's own descriptor.
        // For opsStdErr the pipe moves from out to err, and out becomes 1.
        if (FOptions.Mode == tcmOnePipe && FOptions.OnePipeStreams == TToolRunOptions::opsStdOut)
            err = STDERR_FILENO;
        else if (FOptions.Mode == tcmOnePipe && FOptions.OnePipeStreams == TToolRunOptions::opsStdErr) {
            err = out;
            out = STDOUT_FILENO;
        }
        rc = SpawnTool(path, FOptions.Argv, env, out, err, FTerminalName,
                       QFile::encodeName(FOptions.WorkingFolder), pid);
    }
    // The runner must give up its write ends, after a failed start as well. While it held one, the
    // pipe would not reach its end and a read could not return 0.
    FWriteOut.Reset();
    FWriteErr.Reset();
    if (rc != 0) {
        FResult.StartErrno = rc;
        FResult.StartError = SysErrorMessage(rc);
        FResult.Status = s_StatusFailedToExecute;
        if (FOptions.Mode != tcmTwoPipes || rc != E2BIG)
            DebugErrorMessageBox(FOptions.Owner, rc, FPlaces.CreateProcess);
        return false;
    }
    FPid = pid;
    FResult.ProcessId = pid;
    // Without a process descriptor (old kernels) the waits poll in short steps.
    // (glibc 2.36 declares pidfd_open without C linkage, hence the system call.)
    FPidFd.Reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    return true;
}

void TRun::RunConsole()
{
    bool ended = false;
    for (;;) {
        // Wait feeds the screen for up to 100 ms, then the pass below hands out the rows. This is
        // also about how long a cancel can go unnoticed.
        ended = Wait(100, true);
        if (ended && !FResult.ReadError)
            Drain();
        if (FResult.ReadError)
            break;
        // After the tool's end this is the final pass, which also stores the
        // row the cursor stands on.
        ConsolePass(ended);
        // An ended tool wins over a stop request that comes at the same time: it is not marked as
        // cancelled, since its output is complete.
        if (ended || StopRequested())
            break;
    }
    if (!ended)
        StopTool();
}

// Reads in turns: wait up to 10 ms for the exit, stop at the pause point, then empty both pipes.
// During a pause nothing is read, so the tool runs on only until a pipe is full and then blocks in
// its write.
void TRun::RunTwoPipes()
{
    bool ended = false;
    for (;;) {
        ended = Wait(10, false);
        if (ended)
            break;
        // The stop check has to follow the pause point, because Terminate() also wakes a paused
        // worker and must then end the tool.
        FRunner.CheckForInterruption();
        if (StopRequested() || !ReadAll())
            break;
    }
    if (!ended) {
        StopTool();
    } else if (!FResult.ReadError) {
        // The tool has gone, but the pipes can still hold what it wrote since the last ReadAll.
        Drain();
    }
}

void TRun::RunOnePipe()
{
    bool ended = false;
    for (;;) {
        ended = Wait(100, true);
        if (ended || FResult.ReadError || StopRequested())
            break;
    }
    if (ended) {
        if (!FResult.ReadError)
            Drain();
        return;
    }
    KillAndReap();
    if (!FResult.ReadError) {
        FResult.Cancelled = true;
        FResult.Status = s_StatusCancelled;
    }
}

// Waits at most ATimeoutMs for the tool to end, reading its output meanwhile
// when AServe; true once the tool has been reaped. A read failure returns
// false early with FResult.ReadError set.
bool TRun::Wait(int ATimeoutMs, bool AServe)
{
    const QDeadlineTimer deadline(ATimeoutMs);
    bool checkExit = true;
    for (;;) {
        if (checkExit && TryReap())
            return true;
        const qint64 remaining = deadline.remainingTime();
        if (remaining <= 0)
            return false;
        // Room for the process descriptor and at most two sources.
        pollfd fds[3];
        nfds_t count = 0;
        int pidIndex = -1;
        int sourceIndex[2] = {-1, -1};
        if (FPidFd.Valid()) {
            fds[count] = {FPidFd.Get(), POLLIN, 0};
            pidIndex = static_cast<int>(count++);
        }
        for (int i = 0; AServe && i < FSourceCount; ++i) {
            if (FSources[i].Open) {
                fds[count] = {FSources[i].Fd.Get(), POLLIN, 0};
                sourceIndex[i] = static_cast<int>(count++);
            }
        }
        // Without a process descriptor poll cannot notice the exit, so it sleeps 5 ms at most
        // before waitpid is asked again. With one, it may sleep for all the time that remains.
        const int timeout = static_cast<int>(FPidFd.Valid() ? remaining : std::min<qint64>(remaining, 5));
        const int rc = ::poll(fds, count, timeout);
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            ReadFailed(errno, FPlaces.Poll);
            return false;
        }
        // When the process descriptor is polled and shows nothing, the next round saves the
        // waitpid call.
        checkExit = pidIndex < 0 || fds[pidIndex].revents != 0;
        for (int i = 0; i < FSourceCount; ++i)
            if (sourceIndex[i] >= 0 && fds[sourceIndex[i]].revents != 0 && !ReadSource(FSources[i]))
                return false;
    }
}

// Asks without blocking whether the tool has ended and collects its status once. True means that
// waiting is over, also after a waitpid error, as the loops could otherwise go on for ever.
bool TRun::TryReap()
{
    if (FReaped)
        return true;
    int status = 0;
    pid_t rc;
    do
        rc = ::waitpid(FPid, &status, WNOHANG);
    while (rc < 0 && errno == EINTR);
    if (rc == 0)
        return false;
    if (rc < 0) {
        const int error = errno;
        FReapFailed = true;
        DebugErrorMessageBox(FOptions.Owner, error, FPlaces.ExitCode);
        // A status set earlier, such as a read failure, is the cause and is kept.
        if (FResult.Status.isEmpty())
            FResult.Status = s_StatusSubsystemExitCode;
    } else {
        FWaitStatus = status;
    }
    FReaped = true;
    FPid = -1;
    FPidFd.Reset();
    return true;
}

void TRun::StopTool()
{
    KillAndReap();
    // After a read failure ReadFailed has already set the status, which the cancel text must not
    // replace.
    if (!FResult.ReadError) {
        FResult.Cancelled = true;
        FResult.Status = s_StatusCancelled;
    }
}

// SIGKILL goes to the group first, so that helpers started by the tool end too, then to the tool
// itself. It returns only after the tool is reaped; calling it again does nothing.
void TRun::KillAndReap()
{
    if (FReaped || FPid <= 0)
        return;
    ::kill(-FPid, SIGKILL);
    ::kill(FPid, SIGKILL);
    // The poll wakes at once when the process descriptor reports the end; without one it is a
    // plain sleep of 50 ms.
    while (!TryReap()) {
        if (FPidFd.Valid()) {
            pollfd fd{FPidFd.Get(), POLLIN, 0};
            ::poll(&fd, 1, 50);
        } else {
            ::poll(nullptr, 0, 50);
        }
    }
}

// Reads what is there now. False means a real error, already reported by ReadFailed; both "nothing
// more yet" and the end of the stream give true.
bool TRun::ReadSource(TSource &ASource)
{
    char buffer[4096];
    const size_t chunk = static_cast<size_t>(std::min<int>(ASource.Chunk, sizeof buffer));
    // Bounded, so that a tool that writes without pause cannot hold the
    // runner away from its cancel flag.
    qint64 total = 0;
    // The limit is checked before each read: full chunks of 128 bytes stop after 512 reads, and
    // chunks of 127 bytes after 517, slightly above 65536.
    while (total < 65536) {
        const ssize_t n = ::read(ASource.Fd.Get(), buffer, chunk);
        if (n > 0) {
            total += n;
            // The screen gets raw bytes; neither the decoder nor OnChunk takes part in console
            // mode.
            if (FScreen) {
                FeedScreen(buffer, n);
                continue;
            }
            const QString text = ASource.Decoder.decode(QByteArrayView(buffer, n));
            // A chunk can consist of nothing but the first part of a multi-byte character. The
            // decoder keeps it and the text comes with the next chunk, so there is nothing to
            // report yet.
            if (text.isEmpty())
                continue;
            (ASource.StdErr ? FResult.ErrText : FResult.Text) += text;
            if (FOptions.OnChunk)
                FOptions.OnChunk(text, ASource.StdErr);
            continue;
        }
        if (n == 0) {
            ASource.Open = false;
            return true;
        }
        if (errno == EINTR)
            continue;
        // Nothing more for now; the source stays open for the next poll.
        if (errno == EAGAIN)
            return true;
        // The terminal reports EIO once the last writer has gone.
        if (errno == EIO && FScreen) {
            ASource.Open = false;
            return true;
        }
        ReadFailed(errno, ASource.StdErr ? FPlaces.ReadErr : FPlaces.ReadOut);
        return false;
    }
    return true;
}

bool TRun::ReadAll()
{
    for (int i = 0; i < FSourceCount; ++i)
        if (FSources[i].Open && !ReadSource(FSources[i]))
            return false;
    return true;
}

// After the tool's end: everything it wrote, up to the end of the stream. A
// descendant that keeps the stream open but silent ends the wait after a
// quiet spell.
void TRun::FeedScreen(const char *ABytes, qsizetype ALength)
{
    // Until the runner has written the marker there is nothing to look for, and the bytes go
    // straight to the screen.
    if (!FMarkerSent) {
        FScreen->Feed(ABytes, ALength);
        return;
    }
    // The marker may arrive in parts: hold back what could be its start.
    QByteArray bytes = FMarkerTail + QByteArray(ABytes, ALength);
    FMarkerTail.clear();
    const qsizetype at = bytes.indexOf(c_EndMarker);
    // Only what stands before the marker belongs to the tool; the marker itself must not reach the
    // screen.
    if (at >= 0) {
        FMarkerSeen = true;
        FScreen->Feed(bytes.constData(), at);
        return;
    }
    // The marker has 16 bytes and its sizeof is 17 with the closing zero, so a partial one has 15
    // at most. The loop shortens the tail until it matches the marker's beginning: if a read ends
    // in ESC, "]so", these 4 bytes are held back and the rest is fed.
    qsizetype keep = std::min<qsizetype>(bytes.size(), qsizetype(sizeof(c_EndMarker)) - 2);
    while (keep > 0 && !QByteArrayView(c_EndMarker).startsWith(QByteArrayView(bytes).last(keep)))
        --keep;
    FMarkerTail = bytes.right(keep);
    FScreen->Feed(bytes.constData(), bytes.size() - keep);
}

// Call it only after the tool is reaped. It reads until the marker appears, each stream has ended
// or a silence is taken as the end.
void TRun::Drain()
{
    // A terminal passes the tool's last output on only after the tool has
    // ended, later still on a busy machine. The runner holds the terminal
    // itself: the end marker it writes now comes out after all of that.
    // Pipes hold everything already; a short silence ends them.
    if (FScreen && FSlave.Valid()) {
        FMarkerSent =
            ::write(FSlave.Get(), c_EndMarker, sizeof(c_EndMarker) - 1) == qsizetype(sizeof(c_EndMarker) - 1);
        // Without a marker the runner's own hold would only keep the terminal open; giving it up
        // lets the read report the end.
        if (!FMarkerSent)
            FSlave.Reset();
    }
    // A poll that stays silent for 100 ms ends the loop only when this deadline has passed. With 0
    // that is the first silent poll; with the marker on its way, silence is tolerated for 3
    // seconds.
    const QDeadlineTimer closedBy(FMarkerSent ? 3000 : 0);
    for (;;) {
        if (FMarkerSeen)
            break;
        pollfd fds[2];
        int index[2] = {-1, -1};
        nfds_t count = 0;
        for (int i = 0; i < FSourceCount; ++i) {
            if (FSources[i].Open) {
                fds[count] = {FSources[i].Fd.Get(), POLLIN, 0};
                index[i] = static_cast<int>(count++);
            }
        }
        if (count == 0)
            return;
        const int rc = ::poll(fds, count, 100);
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            ReadFailed(errno, FPlaces.Poll);
            return;
        }
        if (rc == 0 && closedBy.hasExpired())
            break;
        for (int i = 0; i < FSourceCount; ++i)
            if (index[i] >= 0 && fds[index[i]].revents != 0 && !ReadSource(FSources[i]))
                return;
    }
    // The marker did not come, so the bytes held back were the tool's own output and still belong
    // on the screen.
    if (!FMarkerTail.isEmpty() && !FMarkerSeen)
        FScreen->Feed(FMarkerTail.constData(), FMarkerTail.size());
    FMarkerTail.clear();
    FSlave.Reset();
}

// Takes the rows from the screen and passes them through the row rule into the result. Without a
// rule they are stored unchanged.
void TRun::ConsolePass(bool AToolEnded)
{
    QStringList rows;
    QString unfinished;
    FScreen->GetOutput(FLineIndex, rows, AToolEnded ? nullptr : &unfinished);
    for (const QString &row : std::as_const(rows)) {
        if (FOptions.RowRule)
            FOptions.RowRule(row, FResult.Rows);
        else
            FResult.Rows << row;
    }
    // The row still being written shows progress; it is stored once the
    // cursor has left it or the tool has ended.
    if (!unfinished.isEmpty() && FOptions.RowRule) {
        // The rule's output is dropped here, because the same row comes again when it is finished.
        // A rule must therefore cope with seeing a row more than once and in part.
        QStringList ignored;
        FOptions.RowRule(unfinished, ignored);
    }
}

// Only records the failure. The caller leaves its loop on ReadError, and a tool still running is
// killed without being marked as cancelled.
void TRun::ReadFailed(int AErrno, const QString &APlace)
{
    DebugErrorMessageBox(FOptions.Owner, AErrno, APlace);
    FResult.ReadError = true;
    // FScreen exists only in console mode, which makes it the test for the kind of channel.
    FResult.Status = FScreen ? s_StatusSubsystemReadConsole : s_StatusSubsystemReadPipe;
}

// ExitCode keeps its default of -1 unless the tool exited by itself, so look at Exited first.
void TRun::DecodeExitStatus()
{
    if (!FReaped || FReapFailed)
        return;
    if (WIFEXITED(FWaitStatus)) {
        FResult.Exited = true;
        FResult.ExitCode = WEXITSTATUS(FWaitStatus);
    } else if (WIFSIGNALED(FWaitStatus)) {
        FResult.Signal = WTERMSIG(FWaitStatus);
        // A tool that the runner stopped is not reported as crashed, even if a crash signal ended
        // it just before the kill.
        FResult.Crashed = !FResult.Cancelled && IsCrashSignal(FResult.Signal);
    }
}

} // namespace

TToolRunner::TToolRunner(TToolRunOptions AOptions) : FOptions(std::move(AOptions)) {}

TToolRunResult TToolRunner::Run()
{
    TToolRunResult result;
    TRun run(*this, FOptions, result);
    run.Execute();
    return result;
}

// Needs no notify: a worker waits only for a request to go away, not for one to appear.
void TToolRunner::SuspendWork()
{
    std::lock_guard lock(FPauseMutex);
    FPauseRequested = true;
}

void TToolRunner::ResumeWork()
{
    {
        // The flag changes under the mutex. Otherwise the change could fall between the worker's
        // test and its sleep, and the wake-up would be lost.
        std::lock_guard lock(FPauseMutex);
        FPauseRequested = false;
    }
    FPauseCondition.notify_all();
}

// Returns at once when no pause is asked for. A paused worker is woken by ResumeWork() or
// Terminate(); setting the page's cancel flag does not wake it.
void TToolRunner::CheckForInterruption()
{
    std::unique_lock lock(FPauseMutex);
    if (!FPauseRequested || FTerminated)
        return;
    FWaitingAtPausePoint = true;
    FPauseCondition.wait(lock, [this] { return !FPauseRequested || FTerminated; });
    FWaitingAtPausePoint = false;
}

// Final for this runner: nothing sets the flag back, so a later Run() would start its tool and
// then stop it at the first check if it is still running.
void TToolRunner::Terminate()
{
    {
        std::lock_guard lock(FPauseMutex);
        FTerminated = true;
    }
    FPauseCondition.notify_all();
}

namespace {

// True when a shell would read the argument as one plain word. An empty argument is not, as it
// would vanish without quotes; letters outside ASCII are quoted as well.
bool IsShellSafe(const QString &AArg)
{
    if (AArg.isEmpty())
        return false;
    for (const QChar c : AArg) {
        const bool safe = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                          QStringView(u"-_.,:=+%@^").contains(c);
        if (!safe)
            return false;
    }
    return true;
}

QString Quoted(const QString &AArg)
{
    QString text;
    text.reserve(AArg.size() + 2);
    text += u'"';
    for (const QChar c : AArg) {
        // These four characters keep their meaning inside double quotes, so a$b has to become
        // "a\$b".
        if (c == u'\\' || c == u'"' || c == u'$' || c == u'`')
            text += u'\\';
        text += c;
    }
    text += u'"';
    return text;
}

} // namespace

// Pastable into a shell: the program and every file after "--" are quoted,
// other arguments only when a shell would read them.
QString TToolRunner::CommandLineText(const QStringList &AArgv)
{
    if (AArgv.isEmpty())
        return {};
    QString text = Quoted(AArgv.first());
    bool files = false;
    for (const QString &arg : AArgv.mid(1)) {
        text += u' ';
        // The flag is set only after "--" itself has been added, which therefore stays unquoted.
        // The arguments flac, -d, --, a.flac give "flac" -d -- "a.flac".
        text += (files || !IsShellSafe(arg)) ? Quoted(arg) : arg;
        if (!files && arg == QStringLiteral("--"))
            files = true;
    }
    return text;
}

QStringList TrimmedOutputLines(const QStringList &ALines)
{
    return TrimmedOutputLines(ALines.join(u'\n'));
}

// Swaps each such name for a single placeholder character before the text is split, and puts the
// name back into the finished lines. For the name "a\nb", the rows "a" and "b: ok" come back as
// the one line "a\nb: ok".
QStringList TrimmedOutputLines(const QStringList &ALines, const QStringList &ANames)
{
    QStringList names;
    for (const QString &name : ANames)
        if (name.contains(u'\n') || name.contains(u'\r'))
            names << name;
    QString text = ALines.join(u'\n');
    if (names.isEmpty())
        return TrimmedOutputLines(text);
    // Longer names first, so a name inside another one does not take its place.
    std::sort(names.begin(), names.end(),
              [](const QString &A, const QString &B) { return A.size() > B.size(); });
    // The console shows a line break inside a name as CR LF.
    const auto shown = [](QString AName) {
        // CR LF has to go first; replacing single CRs first would turn it into two line breaks.
        return AName.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    };
    // The placeholder is a private use character numbered by the name's place in the sorted list.
    // Both loops must use the same order, so names may not change in between.
    for (qsizetype i = 0; i < names.size(); ++i)
        text.replace(shown(names[i]), QChar(0xE000 + int(i)));
    QStringList lines = TrimmedOutputLines(text);
    for (QString &line : lines)
        for (qsizetype i = 0; i < names.size(); ++i)
            line.replace(QChar(0xE000 + int(i)), names[i]);
    return lines;
}

// Cuts every character up to 0x20 from both ends, then splits at CR, LF or CR LF. Empty lines in
// the middle are kept: " a\r\n\r\nb \n" gives "a", "" and "b". Text of nothing but white space
// gives an empty list.
QStringList TrimmedOutputLines(const QString &AText)
{
    qsizetype begin = 0;
    qsizetype end = AText.size();
    while (begin < end && AText.at(begin).unicode() <= 0x20)
        ++begin;
    while (end > begin && AText.at(end - 1).unicode() <= 0x20)
        --end;
    QStringList lines;
    if (begin == end)
        return lines;
    qsizetype start = begin;
    for (qsizetype i = begin; i < end; ++i) {
        const QChar ch = AText.at(i);
        if (ch != u'\r' && ch != u'\n')
            continue;
        lines << AText.mid(start, i - start);
        // CR LF is one line break; without this step it would add an empty line.
        if (ch == u'\r' && i + 1 < end && AText.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    // The last line has no break behind it and is not empty, since the trimmed text ends in a
    // visible character or at least one above 0x20.
    lines << AText.mid(start, end - start);
    return lines;
}
