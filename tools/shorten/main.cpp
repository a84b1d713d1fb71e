// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers

// shorten: decodes and encodes Shorten files and writes their seek tables.
// Messages go to standard error only, so that decoded audio on standard
// output stays clean for the programs reading it.

#include "codec.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The -v 3 described here is a choice of this tool, not a separate stream layout: it writes a
// version 2 stream and then appends a seek table to the finished file.
const char *const c_Help =
    "Usage: shorten [-hiksex] [-v version] [-b blocksize] [-m nmean] [-p order] [-S<name>] [input [output]]\n"
    "  -x          extract (decode) input to output; '-' is standard output\n"
    "  -i          report whether input carries seek information\n"
    "  -s          write a seek table file beside input (NAME.shn -> NAME.skt)\n"
    "  -S<name>    write a seek table file called <name>\n"
    "  -k          append a seek table to input\n"
    "  -e          remove an appended seek table from input\n"
    "  -v version  stream to write when encoding: 1 or 2 (no seek table) or 3 (default, seek table "
    "appended)\n"
    "  -b blocksize, -m nmean   encoder settings (default 256 and 4)\n"
    "  -p order    also try linear prediction up to this order (default 0: polynomials only)\n"
    "  -h          this help\n"
    "Without -x, -i, -s, -S, -k or -e: encode a RIFF WAVE input (PCM, 8 or 16 bit) to output.\n"
    "Input is never deleted; without an output name it is NAME.wav for -x and NAME.shn otherwise.\n";

// Reports a mistake in the call and points to -h. Like Fatal, it leaves through std::exit, which
// does not run the destructors of local objects, so a caller with a partial output must discard it
// first.
[[noreturn]] void Usage(const std::string &AText)
{
    std::fprintf(stderr, "shorten: %s\nshorten: for more information use: shorten -h\n", AText.c_str());
    std::exit(1);
}

[[noreturn]] void Fatal(const std::string &AText)
{
    std::fprintf(stderr, "shorten: %s\n", AText.c_str());
    std::exit(1);
}

// Ends the run for an error caught from the codec. The kind decides only whether the hint about -h
// is added; both paths exit with status 1.
[[noreturn]] void Fail(const shorten::Error &AError)
{
    if (AError.kind == shorten::Error::Usage)
        Usage(AError.what());
    Fatal(AError.what());
}

void Note(const std::string &AText)
{
    std::fprintf(stderr, "shorten: %s\n", AText.c_str());
}

// Returns a descriptor ready for reading or ends the run, so callers need no check of their own.
// For "-" it is standard input, which BuildSeekTable and Compress leave open afterwards.
int OpenInput(const std::string &APath)
{
    if (APath == "-")
        return STDIN_FILENO;
    const int fd = ::open(APath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        Usage("could not open file '" + APath + "' for input");
    struct stat st {};
    // Opening a directory for reading can succeed, with the failure coming at the first read.
    // Testing here gives the same message as for a missing file, before any output is created.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
        Usage("could not open file '" + APath + "' for input");
    return fd;
}

// An output file is removed again when the run fails, so that no partial
// file is left that looks like a result.
class Output {
public:
    Output(const std::string &APath, const std::string &AInput) : FPath(APath)
    {
        if (APath == "-") {
            // Both decoded audio and a compressed stream are binary, so standard output must be a
            // pipe or a file.
            if (::isatty(STDOUT_FILENO))
                Usage("will not output data to a tty");
            FFd = STDOUT_FILENO;
            return;
        }
        struct stat in {
        }, out{};
        // This must come before the open below, because O_TRUNC would empty the input before a
        // byte of it was read. Comparing device and inode also catches hard links and different
        // spellings of one path. If the output does not exist yet, its stat fails and there is
        // nothing to compare.
        if (AInput != "-" && ::stat(AInput.c_str(), &in) == 0 && ::stat(APath.c_str(), &out) == 0 &&
            in.st_dev == out.st_dev && in.st_ino == out.st_ino)
            Usage("input and output are the same file: '" + APath + "'");
        // Never written through a link under the output's name.
        FFd = ::open(APath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (FFd < 0)
            Usage("could not open file '" + APath + "' for output");
        // Set only once the open has succeeded. Standard output leaves it false, which makes the
        // destructor, Discard and Close leave that descriptor alone.
        FOwned = true;
    }
    ~Output()
    {
        if (FOwned && FFd >= 0)
            ::close(FFd);
    }
    int Fd() const { return FFd; }
    bool IsFile() const { return FOwned; }
    // Must be called before Fail, since the exit there skips the destructor, and the destructor
    // closes the file without removing it.
    void Discard()
    {
        if (FOwned) {
            ::close(FFd);
            // Marks the descriptor as closed, so that the destructor does not close the same
            // number a second time.
            FFd = -1;
            ::unlink(FPath.c_str());
        }
    }
    // Reports write errors that the system delivers only at close. The descriptor counts as gone
    // even when close fails, so a later Discard could not be used to clean up; Compress unlinks by
    // name instead.
    bool Close()
    {
        if (!FOwned)
            return true;
        const bool ok = ::close(FFd) == 0;
        FFd = -1;
        return ok;
    }

private:
    std::string FPath;
    int FFd = -1;
    bool FOwned = false;
};

bool EndsWith(const std::string &AText, const std::string &AEnd)
{
    // The length test comes first because the subtraction is unsigned and would wrap for a text
    // shorter than the ending.
    return AText.size() >= AEnd.size() && AText.compare(AText.size() - AEnd.size(), AEnd.size(), AEnd) == 0;
}

// Swaps a matching ending, otherwise adds the new one: with ".shn" to ".wav", "a.shn" becomes
// "a.wav" and "a.dat" becomes "a.dat.wav". The match is case sensitive, so "A.SHN" becomes
// "A.SHN.wav".
std::string ReplaceExtension(const std::string &APath, const std::string &AFrom, const std::string &ATo)
{
    if (EndsWith(APath, AFrom))
        return APath.substr(0, APath.size() - AFrom.size()) + ATo;
    return APath + ATo;
}

// AFlags decides how an existing file is treated; Compress passes O_APPEND to add the table after
// the stream. False may mean that part of the data was written, and removing that is left to the
// caller.
bool WriteFile(const std::string &APath, const std::vector<std::uint8_t> &AData, int AFlags)
{
    const int fd = ::open(APath.c_str(), O_WRONLY | O_CLOEXEC | AFlags, 0644);
    if (fd < 0)
        return false;
    std::size_t done = 0;
    while (done < AData.size()) {
        // One write may take fewer bytes than asked, so the loop goes on from the count reached. A
        // signal before any byte was written is retried; any other error, or a write of nothing,
        // ends the loop with done short of the size.
        const ssize_t n = ::write(fd, AData.data() + done, AData.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return ::close(fd) == 0 && done == AData.size();
}

// A table file is created, never opened through what lies under its name: a
// link there (even a dangling one) or any other non-file is refused, and a
// table file there before is replaced. The file is only ours to remove
// because this run created it.
bool CreateTableFile(const std::string &APath, const std::vector<std::uint8_t> &AData)
{
    struct stat st {};
    // Only a regular file is unlinked. Whatever else has the name stays there and makes the
    // exclusive open below fail.
    if (::lstat(APath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(APath.c_str()) != 0)
        return false;
    const int fd = ::open(APath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < AData.size()) {
        const ssize_t n = ::write(fd, AData.data() + done, AData.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 || !ok) {
        ::unlink(APath.c_str());
        return false;
    }
    return true;
}

// Decodes without output and returns the seek table; the stream size is the
// number of bytes the reader took in. A table already appended is not read,
// so the result is the table the stream alone gives, as when that one was made.
std::vector<std::uint8_t> BuildSeekTable(const std::string &APath, bool AAppended)
{
    const int fd = OpenInput(APath);
    const shorten::SeekInfoResult present =
        APath == "-" ? shorten::SeekInfoResult{} : shorten::InspectSeekInfo(APath);
    // The limit stops reading where an appended table starts, so the table's bytes do not count in
    // bytesRead, which goes into the new table. Without a table the whole input may be read.
    shorten::FdSource source(fd,
                             present.kind == shorten::SeekInfo::Appended ? present.tableOffset : UINT64_MAX);
    std::vector<shorten::SeekEntry> entries;
    shorten::StreamInfo info;
    try {
        info = shorten::Decode(source, nullptr, &entries);
    } catch (const shorten::Error &error) {
        // Decode marks this case by its text alone, so the string must match the one it throws. It
        // becomes a usage error because the file is simply of another kind; other errors pass
        // through unchanged.
        if (std::string(error.what()) == "No magic number")
            throw shorten::Error(shorten::Error::Usage, "-k, -s and -S can only be used on shorten files");
        throw;
    }
    if (fd != STDIN_FILENO)
        ::close(fd);
    return shorten::SeekTableBytes(entries, static_cast<std::uint32_t>(info.bytesRead), AAppended);
}

// The open comes first because InspectSeekInfo reports an unreadable file as having no seek
// information, which would hide a wrong name. The exit status is 0 whether or not a table is
// found.
int SeekInformation(const std::string &APath)
{
    ::close(OpenInput(APath));
    const shorten::SeekInfoResult info = shorten::InspectSeekInfo(APath);
    switch (info.kind) {
    case shorten::SeekInfo::External:
        std::fprintf(stderr, "File '%s' is an external seek table file (revision %u).\n", APath.c_str(),
                     info.revision);
        break;
    case shorten::SeekInfo::Appended:
        std::fprintf(stderr, "File '%s' contains appended seek tables (revision %u).\n", APath.c_str(),
                     info.revision);
        break;
    case shorten::SeekInfo::None:
        std::fprintf(stderr, "File '%s' does not contain seek information.\n", APath.c_str());
        break;
    }
    return 0;
}

int WriteSeekTableFile(const std::string &AInput, const std::string &ATable)
{
    Note("creating seek table file: '" + ATable + "'");
    struct stat in {
    }, out{};
    // CreateTableFile unlinks a regular file under the table's name, so naming the input there
    // would delete it. The table is checked with lstat because that name itself is replaced, not
    // what a link points to.
    if (AInput != "-" && ::stat(AInput.c_str(), &in) == 0 && ::lstat(ATable.c_str(), &out) == 0 &&
        in.st_dev == out.st_dev && in.st_ino == out.st_ino)
        Usage("input and output are the same file: '" + ATable + "'");
    std::vector<std::uint8_t> table;
    try {
        table = BuildSeekTable(AInput, false);
    } catch (const shorten::Error &error) {
        Fail(error);
    }
    if (!CreateTableFile(ATable, table))
        Fatal("could not write seek table file '" + ATable + "'");
    return 0;
}

// -k and -e change the file itself, so it must be a file that opens.
shorten::SeekInfoResult InspectFileToChange(const std::string &AFile, const char *AOption)
{
    if (AFile == "-")
        Usage(std::string(AOption) + " needs a file, not standard input");
    ::close(OpenInput(AFile));
    return shorten::InspectSeekInfo(AFile);
}

int AppendSeekTable(const std::string &AFile)
{
    if (InspectFileToChange(AFile, "-k").kind == shorten::SeekInfo::Appended)
        Usage("file '" + AFile + "' already contains seek information");
    Note("appending seek table to '" + AFile + "'");
    std::vector<std::uint8_t> table;
    try {
        // The whole table is built in memory before the file is opened for writing, so a damaged
        // stream ends the run with the file untouched.
        table = BuildSeekTable(AFile, true);
    } catch (const shorten::Error &error) {
        Fail(error);
    }
    // An ID3v1 tag stays last, where its readers look; the table goes in
    // front of it, where seek table readers look next.
    const int fd = ::open(AFile.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        Fatal("failed to append seek table to '" + AFile + "'");
    const off_t size = ::lseek(fd, 0, SEEK_END);
    std::uint8_t tag[128];
    const bool tagged =
        size >= 128 && ::pread(fd, tag, 128, size - 128) == 128 && std::memcmp(tag, "TAG", 3) == 0;
    // With a tag, a file of 1000 bytes gets its table at 872, over the old tag. The copy of the
    // tag added behind the table then ends the file at 1000 plus the table size.
    const off_t at = tagged ? size - 128 : size;
    if (tagged)
        table.insert(table.end(), tag, tag + 128);
    // Table and tag go out in one call, and a short write counts as failure. Undoing it puts the
    // tag back at its old place and cuts the file to its old size.
    bool ok = ::pwrite(fd, table.data(), table.size(), at) == static_cast<ssize_t>(table.size());
    if (!ok) {
        // Leave the file as it was rather than with half a table.
        const bool restored = (!tagged || ::pwrite(fd, tag, 128, at) == 128) && ::ftruncate(fd, size) == 0;
        ::close(fd);
        Fatal("failed to append seek table to '" + AFile + "'" +
              (restored ? "" : ", and could not restore it"));
    }
    ok = ::close(fd) == 0;
    if (!ok)
        Fatal("failed to append seek table to '" + AFile + "'");
    return 0;
}

int RemoveSeekTable(const std::string &AFile)
{
    const shorten::SeekInfoResult info = InspectFileToChange(AFile, "-e");
    if (info.kind != shorten::SeekInfo::Appended)
        Usage("file '" + AFile + "' does not contain seek information");
    Note("removing seek table from file '" + AFile + "'");
    struct stat st {};
    if (::stat(AFile.c_str(), &st) != 0)
        Fatal("could not open file '" + AFile + "' for output");
    const off_t size = st.st_size;
    const off_t tableSize = static_cast<off_t>(info.tableSize);
    // A table in front of an ID3v1 tag: the tag moves up.
    const bool behindId3 = [&] {
        const int fd = ::open(AFile.c_str(), O_RDONLY | O_CLOEXEC);
        std::uint8_t trailer[12];
        // The signature sits 4 bytes into the 12-byte trailer that ends a table. If the last 12
        // bytes of the file hold it, nothing follows the table. Otherwise the table that
        // InspectSeekInfo found lies in front of the 128-byte tag.
        const bool atEnd =
            ::pread(fd, trailer, 12, size - 12) == 12 && std::memcmp(trailer + 4, "SHNAMPSK", 8) == 0;
        ::close(fd);
        return !atEnd;
    }();
    // The size comes from the file, so it is checked before anything is cut. A table has at least
    // its header and trailer, 12 + 12 = 24 bytes, and cannot be larger than the file.
    if (tableSize > size || tableSize < off_t(shorten::c_SeekHeaderSize + shorten::c_SeekTrailerSize))
        Fatal("seek table of file '" + AFile + "' is damaged");
    if (behindId3) {
        const int fd = ::open(AFile.c_str(), O_RDWR | O_CLOEXEC);
        std::uint8_t tag[128];
        // The tag is copied over the end of the table before the cut. With 5000 bytes and a table
        // of 1000, it moves from 4872 to 3872 and the file is then cut to 4000. The && chain keeps
        // the file from being shortened if the copy failed.
        const bool ok = fd >= 0 && ::pread(fd, tag, 128, size - 128) == 128 &&
                        ::pwrite(fd, tag, 128, size - 128 - tableSize) == 128 &&
                        ::ftruncate(fd, size - tableSize) == 0;
        if (fd >= 0)
            ::close(fd);
        if (!ok)
            Fatal("failed to remove seek table from file '" + AFile + "'");
    } else if (::truncate(AFile.c_str(), size - tableSize) != 0) {
        Fatal("failed to remove seek table from file '" + AFile + "'");
    }
    return 0;
}

int Extract(const std::string &AInput, const std::string &AOutput)
{
    const int fd = OpenInput(AInput);
    Output out(AOutput, AInput);
    try {
        shorten::FdSource source(fd);
        shorten::FdSink sink(out.Fd(), "failed to write decompressed stream");
        shorten::Decode(source, &sink, nullptr);
        // Writes out what the sink still buffers while errors are still caught here, so that a
        // failed last write also discards the output.
        sink.Flush();
    } catch (const shorten::Error &error) {
        // Leaving the try block has already destroyed the sink, so nothing uses the descriptor any
        // more when this closes it.
        out.Discard();
        Fail(error);
    }
    if (!out.Close())
        Fatal("failed to write decompressed stream");
    return 0;
}

// AVersion is what the user asked for and only decides about the table; the stream version is in
// AOptions, which main sets to 1 or 2.
int Compress(const std::string &AInput, const std::string &AOutput, int AVersion,
             const shorten::EncodeOptions &AOptions)
{
    const int fd = OpenInput(AInput);
    Output out(AOutput, AInput);
    try {
        shorten::FdSource wave(fd);
        shorten::FdSink sink(out.Fd(), "failed to write compressed stream");
        shorten::Encode(wave, sink, AOptions);
        sink.Flush();
    } catch (const shorten::Error &error) {
        out.Discard();
        Fail(error);
    }
    if (fd != STDIN_FILENO)
        ::close(fd);
    if (!out.Close()) {
        ::unlink(AOutput.c_str());
        Fatal("failed to write compressed stream");
    }
    // The table is made by decoding the finished file, so this has to follow the flush and close
    // above. Standard output cannot be reopened by name and gets the stream without a table.
    if (AVersion == 3 && out.IsFile()) {
        try {
            const std::vector<std::uint8_t> table = BuildSeekTable(AOutput, true);
            // O_APPEND places the table right behind the stream. If this fails the whole output is
            // removed, stream included, so a file without its table is not left as a result.
            if (!WriteFile(AOutput, table, O_APPEND | O_NOFOLLOW))
                throw shorten::Error(shorten::Error::Fatal, "failed to write compressed stream");
        } catch (const shorten::Error &error) {
            ::unlink(AOutput.c_str());
            Fail(error);
        }
    }
    return 0;
}

int ParseNumber(const std::string &AText, const char *AOption, int AMin, int AMax)
{
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(AText.c_str(), &end, 10);
    // The end pointer catches trailing text, as in "12x", but an empty text also stops at its
    // terminator and needs its own test. errno, cleared above, shows a number too large for long.
    // The range check makes the cast to int lossless.
    if (AText.empty() || *end != '\0' || errno != 0 || value < AMin || value > AMax)
        Usage(std::string("invalid value for ") + AOption + ": '" + AText + "'");
    return static_cast<int>(value);
}

} // namespace

int main(int argc, char **argv)
{
    enum class Mode { Encode, Extract, Info, SeekFile, SeekNamed, Append, Remove } mode = Mode::Encode;
    // Counts the mode options given, so that a second one is refused instead of silently replacing
    // the first. Repeating the same option counts too.
    int modes = 0;
    int version = 3;
    shorten::EncodeOptions options;
    std::string seekName;
    std::vector<std::string> files;
    auto setMode = [&](Mode AMode) {
        mode = AMode;
        ++modes;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A lone "-" is a file name, meaning standard input or output. After the first file name
        // everything is taken as a name, so options have to come before the files.
        if (arg.size() < 2 || arg[0] != '-' || !files.empty()) {
            files.push_back(arg);
            continue;
        }
        // Takes the rest of the argument or else the next one, so "-b512" and "-b 512" are the
        // same. In the second form it advances i, which keeps the loop from reading the value
        // again as a file name.
        auto value = [&](const char *AOption) -> std::string {
            if (arg.size() > 2)
                return arg.substr(2);
            if (i + 1 >= argc)
                Usage(std::string("missing value for ") + AOption);
            return argv[++i];
        };
        switch (arg[1]) {
        case 'h':
            std::fputs(c_Help, stdout);
            return 0;
        case 'x':
            setMode(Mode::Extract);
            break;
        case 'i':
            setMode(Mode::Info);
            break;
        case 's':
            setMode(Mode::SeekFile);
            break;
        case 'S':
            if (arg.size() == 2)
                Usage("missing seek table filename for -S");
            seekName = arg.substr(2);
            setMode(Mode::SeekNamed);
            break;
        case 'k':
            setMode(Mode::Append);
            break;
        case 'e':
            setMode(Mode::Remove);
            break;
        case 'v':
            version = ParseNumber(value("-v"), "-v", 0, 3);
            // Version 0 is let through the range check so that it gets this clearer message
            // instead of "invalid value".
            if (version < 1)
                Usage("this build writes stream versions 1 to 3 only");
            break;
        case 'b':
            options.blockSize = ParseNumber(value("-b"), "-b", 1, 65535);
            break;
        case 'm':
            options.nmean = ParseNumber(value("-m"), "-m", 0, 32768);
            break;
        case 'p':
            options.maxnlpc = ParseNumber(value("-p"), "-p", 0, 32);
            break;
        default:
            Usage("unknown option: " + arg);
        }
    }
    if (modes > 1)
        Usage("only one of -x, -i, -s, -S, -k and -e may be given");
    if (files.empty())
        Usage("no input file given");

    switch (mode) {
    case Mode::Info:
    case Mode::SeekFile:
    case Mode::SeekNamed:
    case Mode::Append:
    case Mode::Remove:
        if (files.size() != 1)
            Usage("-e, -i, -k, -s and -S take exactly one file");
        break;
    // Extract and Encode take an optional second name for the output.
    default:
        if (files.size() > 2)
            Usage("too many file names");
    }
    const std::string &input = files[0];
    switch (mode) {
    case Mode::Info:
        return SeekInformation(input);
    case Mode::SeekFile:
        // Standard input has no name to derive one from, so the table goes to "stdin.skt" in the
        // current directory.
        return WriteSeekTableFile(input,
                                  input == "-" ? "stdin.skt" : ReplaceExtension(input, ".shn", ".skt"));
    case Mode::SeekNamed:
        return WriteSeekTableFile(input, seekName);
    case Mode::Append:
        return AppendSeekTable(input);
    case Mode::Remove:
        return RemoveSeekTable(input);
    case Mode::Extract:
        // Without an output name, standard input is decoded to standard output, so the tool can
        // stand in a pipe; a named input gives a file beside it.
        return Extract(input, files.size() > 1
                                  ? files[1]
                                  : (input == "-" ? "-" : ReplaceExtension(input, ".shn", ".wav")));
    case Mode::Encode:
        // Turns the requested 1, 2 or 3 into the stream version the encoder writes: 1 stays 1,
        // while 2 and 3 both give 2. The original number is passed on to Compress, which appends
        // the table for 3.
        options.version = version == 1 ? 1 : 2;
        return Compress(input,
                        files.size() > 1 ? files[1]
                                         : (input == "-" ? "-" : ReplaceExtension(input, ".wav", ".shn")),
                        version, options);
    }
    return 0;
}
