// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "output.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace shntool {

namespace {

// The temporary files a signal must not leave behind. The handler reads only
// these slots, each set and cleared whole.
constexpr int i_Slots = 512;
// A null slot is free. A used one owns a strdup copy of a temporary file's path, put there by
// Register and freed by Unregister.
std::atomic<char *> g_Temps[i_Slots];
std::atomic<bool> g_HandlersSet{false};

// Unlinks what the slots name, then restores the default action and raises the signal again. The
// signal is blocked while its handler runs, so the raised one takes effect on return and the
// process still ends as killed by that signal.
void RemoveTemps(int ASignal)
{
    for (auto &slot : g_Temps) {
        char *path = slot.load();
        if (path)
            ::unlink(path);
    }
    std::signal(ASignal, SIG_DFL);
    std::raise(ASignal);
}

void SetHandlers()
{
    // The exchange lets the first caller through and turns later ones away, so opening many output
    // files installs the handlers once.
    if (g_HandlersSet.exchange(true))
        return;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        ::sigaction(sig, nullptr, &old);
        // A signal ignored at start, as SIGHUP is under nohup, stays ignored.
        if (old.sa_handler == SIG_IGN)
            continue;
        struct sigaction act {};
        act.sa_handler = RemoveTemps;
        sigemptyset(&act.sa_mask);
        ::sigaction(sig, &act, nullptr);
    }
}

// Claims a free slot for APath and returns its index, or -1 when all are taken. With -1 the file
// is still written, but the signal handler does not know about it.
int Register(const std::string &APath)
{
    for (int i = 0; i < i_Slots; ++i) {
        char *expected = nullptr;
        if (g_Temps[i].load() == nullptr) {
            char *copy = ::strdup(APath.c_str());
            // The slot may have been taken since the load above. The exchange then fails, the copy
            // is freed and the search goes on with the next slot.
            if (g_Temps[i].compare_exchange_strong(expected, copy))
                return i;
            std::free(copy);
        }
    }
    return -1;
}

// Empties the slot before the path is freed, so the handler does not find a freed pointer in it. A
// slot of -1 is accepted and does nothing.
void Unregister(int ASlot)
{
    if (ASlot >= 0)
        std::free(g_Temps[ASlot].exchange(nullptr));
}

// Compares device and inode after following links, so two spellings, a symbolic link or a hard
// link of one file count as the same. False when either path cannot be examined.
bool SameFile(const std::string &A, const std::string &B)
{
    struct stat a {
    }, b{};
    return ::stat(A.c_str(), &a) == 0 && ::stat(B.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

std::string NameOf(const std::string &APath)
{
    const size_t slash = APath.rfind('/');
    return slash == std::string::npos ? APath : APath.substr(slash + 1);
}

std::string FlacProgram()
{
    const std::string beside = OwnFolder() + "/flac";
    return ::access(beside.c_str(), X_OK) == 0 ? beside : std::string("flac");
}

bool IsDigit(char AChar)
{
    return AChar >= '0' && AChar <= '9';
}

// Digit runs compare by value; a run with a leading zero compares digit by
// digit from the left, as the decimals of a fraction.
int NaturalCompare(const std::string &A, const std::string &B)
{
    size_t i = 0, j = 0;
    for (;;) {
        const char a = i < A.size() ? A[i] : '\0';
        const char b = j < B.size() ? B[j] : '\0';
        // "track2" against "track10": the first digits set bias to 1, then the first run ends
        // while the other goes on, and the shorter run wins with -1.
        if (IsDigit(a) && IsDigit(b)) {
            // "1.05" sorts before "1.5" here, because the first differing digit, 0 against 5,
            // decides whatever the lengths of the runs.
            if (a == '0' || b == '0') {
                for (;; ++i, ++j) {
                    const bool da = i < A.size() && IsDigit(A[i]);
                    const bool db = j < B.size() && IsDigit(B[j]);
                    if (!da && !db)
                        break;
                    if (!da)
                        return -1;
                    if (!db)
                        return 1;
                    if (A[i] != B[j])
                        return A[i] < B[j] ? -1 : 1;
                }
            } else {
                // Without leading zeros the longer run is the larger number, so the first
                // difference is only remembered and counts once both runs end together.
                int bias = 0;
                for (;; ++i, ++j) {
                    const bool da = i < A.size() && IsDigit(A[i]);
                    const bool db = j < B.size() && IsDigit(B[j]);
                    if (!da && !db)
                        break;
                    if (!da)
                        return -1;
                    if (!db)
                        return 1;
                    if (!bias && A[i] != B[j])
                        bias = A[i] < B[j] ? -1 : 1;
                }
                if (bias)
                    return bias;
            }
            // Both runs were equal and i and j already stand behind them.
            continue;
        }
        // The end of a name reads as '\0', so a name that is the beginning of another sorts first.
        // Bytes above 127 compare as unsigned.
        if (a != b)
            return (unsigned char)a < (unsigned char)b ? -1 : 1;
        if (a == '\0')
            return 0;
        ++i;
        ++j;
    }
}

} // namespace

bool ReorderInputs(Options &AOptions, std::vector<std::unique_ptr<InputFile>> &AInputs)
{
    if (AOptions.Reorder == "none")
        return true;
    if (AOptions.Reorder == "ask" && !::isatty(0)) {
        RunError(AOptions, "standard input is not a terminal -- cannot invoke interactive file order editor");
        return false;
    }
    const bool ascii = AOptions.Reorder == "ascii";
    // Inputs whose names compare equal keep the order in which they were given.
    std::stable_sort(AInputs.begin(), AInputs.end(), [ascii](const auto &A, const auto &B) {
        return ascii ? A->Name < B->Name : NaturalCompare(A->Name, B->Name) < 0;
    });
    // The names are rebuilt from the sorted inputs so that both lists stay parallel.
    AOptions.Files.clear();
    for (const auto &in : AInputs)
        AOptions.Files.push_back(in->Name);
    return true;
}

// Appends to AInputs, which keeps the inputs opened before a failure.
bool OpenInputs(const Options &AOptions, Output &AOut, std::vector<std::unique_ptr<InputFile>> &AInputs)
{
    for (const std::string &name : AOptions.Files) {
        auto in = OpenInput(name, OpenFor::Audio, AOptions.Decoders, AOut);
        if (!in) {
            RunError(AOptions, "could not open file: [" + name + "]");
            return false;
        }
        AInputs.push_back(std::move(in));
    }
    return true;
}

std::string OutputFormat(const Options &AOptions)
{
    return AOptions.OutFormat.empty() ? std::string("wav") : AOptions.OutFormat;
}

// Keeping the slash lets callers join folder and name directly: "a/b.wav" gives "a/", and "/b.wav"
// gives "/".
std::string FolderOf(const std::string &APath)
{
    const size_t slash = APath.rfind('/');
    return slash == std::string::npos ? std::string() : APath.substr(0, slash + 1);
}

std::string BaseOf(const std::string &APath, const std::string &AModule)
{
    std::string base = NameOf(APath);
    const size_t dot = base.rfind('.');
    // The comparison is case-sensitive. With module "flac", "song.flac" becomes "song", while
    // "song.wav" keeps its extension.
    if (dot != std::string::npos && base.compare(dot + 1, std::string::npos, AModule) == 0)
        base.erase(dot);
    return base;
}

std::string OutputPath(const Options &AOptions, const std::string &AFolder, const std::string &ABase)
{
    std::string dir = AOptions.OutDir.empty() ? AFolder : AOptions.OutDir;
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    return dir + ABase + "." +
           (AOptions.OutExtension.empty() ? OutputFormat(AOptions) : AOptions.OutExtension);
}

// The separate flag lets an explicitly empty prefix replace the default.
std::string OutputPrefix(const Options &AOptions, const std::string &ADefault)
{
    return AOptions.HavePrefix ? AOptions.OutPrefix : ADefault;
}

std::string OutputSuffix(const Options &AOptions, const std::string &ADefault)
{
    return AOptions.HaveSuffix ? AOptions.OutSuffix : ADefault;
}

Clearance ClearTarget(Options &AOptions, std::string &ATarget, const std::vector<std::string> &AInputs,
                      bool *AAsked)
{
    bool asked = false;
    if (AAsked)
        *AAsked = false;
    // A new name from the rename answer goes round again, so it too is checked against the inputs
    // and for an existing file.
    for (;;) {
        // This comes before the overwrite setting, so not even "always" lets an input be replaced.
        for (const std::string &input : AInputs)
            if (input == ATarget || SameFile(input, ATarget))
                return Clearance::SameAsInput;
        struct stat st {};
        // lstat does not follow links, so a symbolic link that points nowhere still counts as
        // existing.
        if (::lstat(ATarget.c_str(), &st) != 0)
            return Clearance::Clear;
        if (AOptions.Overwrite == "always")
            return Clearance::Clear;
        if (AOptions.Overwrite == "never")
            return Clearance::Refused;
        if (!asked)
            std::fputs("\n", stderr);
        asked = true;
        if (AAsked)
            *AAsked = true;
        if (!::isatty(0)) {
            std::fprintf(
                stderr,
                "%s: error: standard input is not a terminal -- cannot prompt for overwrite action.  "
                "use \"-O always\" or \"-O never\".\n",
                AOptions.Prefix.c_str());
            return Clearance::Stop;
        }
        std::fprintf(stderr,
                     "File already exists: [%s]\nOverwrite ([y]es, [n]o, [a]lways, ne[v]er, [r]ename)? ",
                     ATarget.c_str());
        std::string answer;
        // The end of standard input counts as "no". An answer that matches none of the letters
        // falls through and the question is asked again.
        if (!std::getline(std::cin, answer))
            return Clearance::Refused;
        if (answer == "y")
            return Clearance::Clear;
        if (answer == "n")
            return Clearance::Refused;
        if (answer == "a") {
            AOptions.Overwrite = "always";
            return Clearance::Clear;
        }
        if (answer == "v") {
            AOptions.Overwrite = "never";
            return Clearance::Refused;
        }
        if (answer == "r") {
            std::string name;
            while (name.empty()) {
                std::fputs("New name: ", stderr);
                if (!std::getline(std::cin, name))
                    return Clearance::Refused;
            }
            // The name is taken as typed, without the output folder or extension being added.
            ATarget = name;
        }
    }
}

std::string ShortReadText(const InputFile &AIn)
{
    return "error while transferring " + std::to_string(AIn.Wave.DataSize) + "-byte data chunk: [" +
           AIn.Name + "]";
}

// Returns 1 so that a caller can print and leave with the exit code in one statement.
int RunError(const Options &AOptions, const std::string &AText)
{
    std::fprintf(stderr, "%s: error: %s\n", AOptions.Prefix.c_str(), AText.c_str());
    return 1;
}

OutputFile::~OutputFile()
{
    Discard();
}

bool OutputFile::Open(const Options &AOptions, const std::string &ATarget, const WaveHeader &AHeader,
                      std::string &AError)
{
    // An object may be opened again; what an earlier use left uncommitted is removed first.
    Discard();
    (void)AHeader;
    FTarget = ATarget;
    FFailed = false;
    // Set in advance, so the failure returns below need not fill it in. Success clears it at the
    // end.
    AError = "could not open output file: [" + ATarget + "]";
    const std::string folder = FolderOf(ATarget);
    // The folder stays open until Commit or Discard. Creating, renaming and removing the file all
    // go through this descriptor and so hit the same folder even if its path changes meanwhile.
    FDir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (FDir < 0)
        return false;
    SetHandlers();
    static unsigned counter = 0;
    // O_EXCL refuses a name that exists; the counter then gives a new one, for up to 100 attempts.
    for (int attempt = 0; attempt < 100 && FFd < 0; ++attempt) {
        // Short enough for the longest name a folder takes.
        FTemp = "." + NameOf(ATarget).substr(0, 200) + "." + std::to_string(::getpid()) + "-" +
                std::to_string(++counter) + ".part";
        // Registered before the file exists, so a signal right after its creation already finds
        // the path.
        FSlot = Register(folder + FTemp);
        FFd = ::openat(FDir, FTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (FFd < 0) {
            Unregister(FSlot);
            FSlot = -1;
            if (errno != EEXIST)
                break;
        }
    }
    if (FFd < 0) {
        // No file was created under this name. Clearing it keeps Discard from removing one that
        // belongs to somebody else.
        FTemp.clear();
        Discard();
        return false;
    }
    if (OutputFormat(AOptions) == "flac") {
        // The flac tool writes into our own file through its descriptor 3.
        std::string error;
        // The output file already exists at this point, so flac needs -f to write to it. The final
        // "-" makes it read the stream from its standard input.
        FPipe = StartPipeEncoder({FlacProgram(), "-s", "-f", "-o", "/proc/self/fd/3", "-"}, FFd, error);
        if (!FPipe) {
            Discard();
            return false;
        }
    }
    AError.clear();
    return true;
}

// A failure is remembered in FFailed: later writes return false at once and Finish refuses the
// file.
bool OutputFile::Write(const uint8_t *ABuf, size_t AN)
{
    if (FFailed || FFd < 0)
        return false;
    if (FPipe) {
        FFailed = !FPipe->Write(ABuf, AN);
        return !FFailed;
    }
    // write may take fewer bytes than offered, so the loop continues with the rest. An interrupted
    // call is repeated.
    while (AN > 0) {
        const ssize_t put = ::write(FFd, ABuf, AN);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            FFailed = true;
            return false;
        }
        ABuf += put;
        AN -= size_t(put);
    }
    return true;
}

bool OutputFile::Finish(std::string &AError)
{
    AError = "error while writing to output file: [" + FTarget + "]";
    if (FFd < 0 || FFailed)
        return false;
    // The encoder must be closed before the sync, as it may still hold output and its result
    // decides whether the file is good.
    if (FPipe) {
        const bool ok = FPipe->Close();
        FPipe.reset();
        if (!ok)
            return false;
    }
    if (::fsync(FFd) != 0)
        return false;
    // FFd is cleared before closing, so a failed close does not lead Discard to close the same
    // number again.
    const int fd = FFd;
    FFd = -1;
    return ::close(fd) == 0;
}

bool OutputFile::Commit(std::string &AError)
{
    if (!Finish(AError)) {
        Discard();
        return false;
    }
    // The data is complete and synced before the rename, which replaces an existing target in one
    // step. The sync of the folder after it makes the new name last through a crash.
    if (::renameat(FDir, FTemp.c_str(), FDir, NameOf(FTarget).c_str()) != 0) {
        AError = "could not rename output file: [" + FTarget + "]";
        Discard();
        return false;
    }
    ::fsync(FDir);
    FTemp.clear();
    Unregister(FSlot);
    FSlot = -1;
    ::close(FDir);
    FDir = -1;
    AError.clear();
    return true;
}

// Can be called in any state and more than once, since each member is reset to its empty value.
// The encoder goes first because it writes into the file.
void OutputFile::Discard()
{
    FPipe.reset();
    if (FFd >= 0)
        ::close(FFd);
    FFd = -1;
    if (FDir >= 0 && !FTemp.empty())
        ::unlinkat(FDir, FTemp.c_str(), 0);
    FTemp.clear();
    // The slot is released after the unlink, so a signal in between still finds the path.
    Unregister(FSlot);
    FSlot = -1;
    if (FDir >= 0)
        ::close(FDir);
    FDir = -1;
}

} // namespace shntool
