// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "checksum/uChecksumFile.h"

#include "files/uAudioFilesList.h"
#include "misc/Hashes.h"
#include "misc/uAtomicFile.h"
#include "misc/uOrderedPool.h"
#include "misc/uUniqueFd.h"
#include "tools/uStrShntool.h"
#include "tools/uThrdTestEncodedAudio.h"
#include "tools/uToolFolder.h"
#include "tools/uToolRunner.h"
#include "torrent/uSafeOpen.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringDecoder>
#include <QThread>

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Windows code page 1252 where it differs from Latin-1 (0x80-0x9F).
constexpr char16_t c_Cp1252[32] = {
    u'\u20AC', u'\uFFFD', u'\u201A', u'\u0192', u'\u201E', u'\u2026', u'\u2020', u'\u2021',
    u'\u02C6', u'\u2030', u'\u0160', u'\u2039', u'\u0152', u'\uFFFD', u'\u017D', u'\uFFFD',
    u'\uFFFD', u'\u2018', u'\u2019', u'\u201C', u'\u201D', u'\u2022', u'\u2013', u'\u2014',
    u'\u02DC', u'\u2122', u'\u0161', u'\u203A', u'\u0153', u'\uFFFD', u'\u017E', u'\u0178'};

// Tries the line as UTF-8 and, if a single byte sequence is invalid, decodes the whole line again
// as code page 1252. A name such as "café.wav" with é stored as the byte E9 is invalid UTF-8,
// since a full stop follows, and so comes out right by the second way.
QString DecodeLine(const QByteArray &ALine)
{
    // Stateless makes a sequence cut off at the end of the line count as an error; otherwise it
    // would be held back for a next call that never comes.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8.decode(ALine);
    if (!utf8.hasError())
        return text;
    QString latin;
    latin.reserve(ALine.size());
    for (const char c : ALine) {
        const unsigned char b = static_cast<unsigned char>(c);
        // Only 0x80 to 0x9F need the table; the other bytes equal their code points. Byte 0x92
        // takes entry 18, the right single quotation mark U+2019.
        latin += b >= 0x80 && b < 0xA0 ? QChar(c_Cp1252[b - 0x80]) : QChar(char16_t(b));
    }
    return latin;
}

// Goes by the last suffix alone, in any letter case, and never opens the file. The answer decides
// which files an .st5 list is expected to cover.
bool IsAudioName(const QString &AName)
{
    static const QStringList extensions = {u"wav"_s, u"flac"_s, u"wv"_s, u"ape"_s, u"shn"_s};
    return extensions.contains(QFileInfo(AName).suffix().toLower());
}

bool IsFlacName(const QString &AName)
{
    return QFileInfo(AName).suffix().compare(u"flac"_s, Qt::CaseInsensitive) == 0;
}

QString SystemReason(int AErrno)
{
    return QString::fromLocal8Bit(std::strerror(AErrno));
}

// md5sum marks a line whose name holds a backslash or a line break with a
// leading backslash and escapes both.
QString UnescapeMd5sumName(const QString &AName)
{
    QString name;
    name.reserve(AName.size());
    for (qsizetype i = 0; i < AName.size(); ++i) {
        // A backslash takes the next character with it: backslash and n give a line break, two
        // backslashes give one. A lone backslash at the very end has no partner and is kept as it
        // is.
        if (AName[i] == u'\\' && i + 1 < AName.size()) {
            const QChar next = AName[++i];
            name += next == u'n' ? QChar(u'\n') : next;
        } else {
            name += AName[i];
        }
    }
    return name;
}

// ---- The hashing pool ---------------------------------------------------

struct TDigestJob {
    // in
    QString Path;        // for messages and tools
    // In the file system's own encoding, and used only when the context has a root folder;
    // messages and the external tools use Path.
    QByteArray Relative; // with a root folder: opened beneath it
    bool Md5 = false;
    bool Sha256 = false;
    bool Fingerprint = false; // the FLAC header's MD5
    bool AudioMd5 = false;    // shntool hash
    bool DecodeFlac = false;  // flac -t
    // Counts only towards the progress total; hashing reads to the end of the file whatever this
    // says.
    int64_t Size = 0;
    // out
    QString Md5Hex, Sha256Hex, FingerprintHex, AudioMd5Hex;
    // Empty when the fingerprint was read or not asked for, which DecodeTest's caller takes as
    // leave to go on.
    QString FingerprintStatus; // not FLAC, unset
    // Missing, Outside and Error are set while opening and exclude one another; with any of them
    // set the digests stay empty.
    bool Missing = false;
    bool Outside = false;
    QString Error;      // cannot be read
    QString AudioError; // the tool could not tell
    QString Damage;     // the tool decoded and failed: why, in the test page's words
    // The stream decoded, but its audio does not have the MD5 stored in the header. Kept apart
    // from Damage so that the verdict can say which of the two it was.
    bool DecodeMismatch = false;
    bool Done = false;
};

QString ResolvedToolFolder(const QString &AToolFolder)
{
    return AToolFolder.isEmpty() ? GetDirThirdPartyStuff() : AToolFolder;
}

// What all workers of one run share. Everything but BytesDone stays fixed while the jobs run, so
// the workers need no lock.
struct TPoolContext {
    TPoolContext(const QString &AToolFolder, const std::atomic<bool> *ACancel)
        : ToolFolder(ResolvedToolFolder(AToolFolder)), Cancel(ACancel)
    {
    }
    // Borrowed, not owned: the caller keeps the folder open until RunJobs has returned. A negative
    // value makes OpenJobFile open the job's full Path instead.
    int RootFd = -1;
    QString ToolFolder;
    const std::atomic<bool> *Cancel = nullptr;
    // Atomic because several workers add to it while the progress callback reads it. Only
    // HashBytes adds, so time spent in external tools does not move it.
    std::atomic<int64_t> BytesDone = 0;
    bool Cancelled() const { return Cancel != nullptr && Cancel->load(); }
};

// One running OpenSSL digest. It owns its context, hence no copies: two objects would free the
// same one. The order is any number of Add calls, then Hex once.
class TEvpDigest {
public:
    explicit TEvpDigest(const EVP_MD *AType) : FCtx(EVP_MD_CTX_new())
    {
        EVP_DigestInit_ex(FCtx, AType, nullptr);
    }
    ~TEvpDigest() { EVP_MD_CTX_free(FCtx); }
    TEvpDigest(const TEvpDigest &) = delete;
    TEvpDigest &operator=(const TEvpDigest &) = delete;
    void Add(const void *AData, size_t ASize) { EVP_DigestUpdate(FCtx, AData, ASize); }
    // Finishes the digest, so nothing may be added afterwards and a second call gives no valid
    // result. The digits are lower case, as are the digests that ParseChecksumFile returns, so the
    // two can be compared directly.
    QString Hex()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        EVP_DigestFinal_ex(FCtx, digest, &size);
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(size)).toHex());
    }

private:
    EVP_MD_CTX *FCtx;
};

// Returns a descriptor the caller must close, or -1 with exactly one of Missing, Outside and Error
// set to say why.
int OpenJobFile(const TPoolContext &AContext, TDigestJob &AJob)
{
    int fd = -1;
    int error = 0;
    if (AContext.RootFd >= 0) {
        fd = OpenBeneath(AContext.RootFd, AJob.Relative, error);
    } else {
        // O_NONBLOCK keeps the open from hanging on a named pipe that nobody writes to, and
        // O_NOCTTY keeps a terminal from becoming the controlling one. Both are turned away by the
        // file type check below.
        fd = ::open(QFile::encodeName(AJob.Path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        // Taken at once, before another call can change errno. OpenBeneath hands its error back
        // through the argument instead.
        error = errno;
    }
    if (fd < 0) {
        // ENOTDIR means that a folder in the path is really a file. For "CD1/01.flac" with a plain
        // file called CD1 the listed file does not exist, so it counts as missing and not as
        // unreadable.
        if (error == ENOENT || error == ENOTDIR)
            AJob.Missing = true;
        else if (error == EXDEV || error == ELOOP)
            AJob.Outside = true;
        else
            AJob.Error = SystemReason(error);
        return -1;
    }
    struct stat info {};
    // Asked of the open descriptor and not of the path, so the file checked is the very one read,
    // even if the name is replaced in between.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        AJob.Error = u"not a regular file"_s;
        return -1;
    }
    return fd;
}

// The bytes of one file through every digest it needs, in one pass.
void HashBytes(TPoolContext &AContext, TDigestJob &AJob, int AFd, std::vector<char> &ABuffer)
{
    ::posix_fadvise(AFd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // A digest that is not wanted stays null and is skipped in the loop, so the file is read once
    // however many are asked for.
    std::unique_ptr<TEvpDigest> md5, sha256;
    if (AJob.Md5)
        md5 = std::make_unique<TEvpDigest>(EVP_md5());
    if (AJob.Sha256)
        sha256 = std::make_unique<TEvpDigest>(EVP_sha256());
    for (;;) {
        // Leaves the hex strings empty. Callers have to look at the cancel flag before they take
        // an empty digest for a result.
        if (AContext.Cancelled())
            return;
        const ssize_t got = ::read(AFd, ABuffer.data(), ABuffer.size());
        if (got < 0) {
            // A signal interrupted the read before any data came; nothing is lost by trying again.
            if (errno == EINTR)
                continue;
            AJob.Error = SystemReason(errno);
            return;
        }
        if (got == 0)
            break;
        if (md5)
            md5->Add(ABuffer.data(), size_t(got));
        if (sha256)
            sha256->Add(ABuffer.data(), size_t(got));
        // Counted once per block read, not once per digest, to stay in step with the total, which
        // holds each job's size once.
        AContext.BytesDone += got;
    }
    if (md5)
        AJob.Md5Hex = md5->Hex();
    if (sha256)
        AJob.Sha256Hex = sha256->Hex();
}

// Returns the fingerprint with an empty AStatus, or an empty string with the reason in AStatus. It
// reads with pread, which leaves the file position alone, so HashBytes can afterwards read the
// same descriptor from the start.
QString FingerprintOfFd(int AFd, QString &AStatus)
{
    // 4 bytes of marker, 4 of block header and the 34 bytes of STREAMINFO.
    unsigned char head[42];
    ssize_t got = 0;
    while (got < ssize_t(sizeof head)) {
        // One call may deliver fewer bytes than asked for, so the loop goes on until the head is
        // full, the file ends or an error comes. The last two leave got below 42, which the next
        // check rejects.
        const ssize_t part = ::pread(AFd, head + got, sizeof head - size_t(got), got);
        if (part < 0 && errno == EINTR)
            continue;
        if (part <= 0)
            break;
        got += part;
    }
    // "fLaC", then the STREAMINFO block (type 0, 34 bytes) whose last 16
    // bytes are the MD5 of the decoded audio.
    if (got < 42 || std::memcmp(head, "fLaC", 4) != 0 || (head[4] & 0x7F) != 0 || head[5] != 0 ||
        head[6] != 0 || head[7] != 34) {
        // The mask 0x7F in the test drops the flag for the last metadata block, so a file whose
        // only block is STREAMINFO still passes. Anything placed before the marker, such as an ID3
        // tag, ends up here.
        AStatus = s_ChecksumNotFlac;
        return {};
    }
    // FLAC uses sixteen zero bytes to say that the encoder stored no MD5, so they must not be
    // handed out as a fingerprint.
    static const unsigned char zero[16] = {};
    if (std::memcmp(head + 26, zero, 16) == 0) {
        AStatus = s_ChecksumUnset;
        return {};
    }
    AStatus.clear();
    // 26 is the 8 bytes before the block's contents plus the first 18 of its 34 bytes; the
    // remaining 16 are the MD5.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(head + 26), 16).toHex());
}

// A tool run for one file: shntool's audio-data MD5, or flac's test.
TToolRunResult RunDigestTool(const TPoolContext &AContext, const QStringList &AArgs)
{
    // Standard output and error are kept apart: callers look for the digest in Text and for
    // complaints in ErrText.
    TToolRunOptions options;
    options.Mode = tcmTwoPipes;
    options.Argv = AArgs;
    // The first argument is the tool's bare name and must be there; it becomes a full path in the
    // tool folder, so the tool is not searched for elsewhere.
    options.Argv[0] = AContext.ToolFolder + u'/' + AArgs[0];
    options.ToolFolder = AContext.ToolFolder;
    options.Cancel = AContext.Cancel;
    return TToolRunner(options).Run();
}

// Boils a failed run down to one line for the user: the runner's own status if it has one, else
// the first error line naming an error, else the last line printed, else the exit code.
QString ToolFailure(const TToolRunResult &AResult)
{
    if (!AResult.Status.isEmpty())
        return AResult.Status;
    const QStringList lines = TrimmedOutputLines(AResult.ErrText);
    for (const QString &line : lines) {
        if (line.contains(u"ERROR"_s) || line.contains(u"error"_s))
            return line.simplified();
    }
    return lines.isEmpty() ? u"exit code %1"_s.arg(AResult.ExitCode) : lines.last().simplified();
}

// A tool that ran and exited with a failure decoded damaged audio; one that
// could not run or crashed tells nothing about the file.
bool ToolRanAndFailed(const TToolRunResult &AResult)
{
    // Exit code 1 after a normal end gives true. A crash leaves Exited false, and a run with a
    // Status of its own did not go properly; both give false, and the caller then reports an error
    // instead of damaged audio.
    return AResult.Status.isEmpty() && AResult.Exited && AResult.ExitCode != 0;
}

// shntool's complaint in the words the test page uses for it.
QString ShntoolDamage(const TToolRunResult &AResult)
{
    const QStringList lines = TrimmedOutputLines(AResult.ErrText);
    for (const QString &line : lines) {
        // The first line with a known meaning wins, wherever it stands. Only if there is none does
        // the second loop take shntool's own message as it is, and after that the general
        // ToolFailure.
        if (const TToolStatus status = uStrShntool::GetStatus(line); status.Text != s_StatusUnrecognised)
            return status.Text;
    }
    for (const QString &line : lines) {
        if (line.startsWith(u"shntool"_s))
            return uStrShntool::ExtractShntoolMessage(line);
    }
    return ToolFailure(AResult);
}

// Unless the run is cancelled, exactly one of AudioMd5Hex, Damage and AudioError is filled in.
void AudioDigest(const TPoolContext &AContext, TDigestJob &AJob)
{
    // Paths are absolute here, so none is taken for an option. Not quiet:
    // the warning names what is wrong with a damaged file.
    const TToolRunResult result =
        RunDigestTool(AContext, {u"shntool"_s, u"hash"_s, u"-m"_s, u"-P"_s, u"none"_s, AJob.Path});
    // value(0) gives an empty string when the tool printed nothing, where an index would be out of
    // range.
    const QString first = TrimmedOutputLines(result.Text).value(0);
    // A tool stopped by the cancel flag looks like one that failed; without this the file would be
    // blamed for it.
    if (AContext.Cancelled())
        return;
    // The digest is taken only from a run that ended well and whose first line starts with 32
    // hexadecimal digits. An exit code of 0 with other output goes to AudioError.
    if (result.Status.isEmpty() && result.Exited && result.ExitCode == 0 && IsHexDigest(first.left(32), 32))
        AJob.AudioMd5Hex = first.left(32).toLower();
    else if (ToolRanAndFailed(result))
        AJob.Damage = ShntoolDamage(result);
    else
        AJob.AudioError = u"audio data cannot be read (%1)"_s.arg(ToolFailure(result));
}

// Success leaves no trace in the job. Otherwise one of DecodeMismatch, Damage and AudioError is
// set, unless the run was cancelled.
void DecodeTest(const TPoolContext &AContext, TDigestJob &AJob)
{
    const TToolRunResult result = RunDigestTool(AContext, {u"flac"_s, u"-t"_s, u"-s"_s, AJob.Path});
    if (AContext.Cancelled() || (result.Status.isEmpty() && result.Exited && result.ExitCode == 0))
        return;
    // Looked for before the exit code is judged, since such a run also fails and would otherwise
    // be reported as plain damage.
    if (result.ErrText.contains(u"MD5 signature mismatch"_s)) {
        AJob.DecodeMismatch = true;
    } else if (ToolRanAndFailed(result)) {
        AJob.Damage = TThreadTestEncodedAudioFlac::AnalyseFlacOutput(TrimmedOutputLines(result.ErrText),
                                                                     QFileInfo(AJob.Path).fileName())
                          .Text;
    } else {
        AJob.AudioError = u"audio cannot be decoded (%1)"_s.arg(ToolFailure(result));
    }
}

// Runs on a worker thread and touches only its own job, its own buffer and the shared context. The
// cheap header read comes first, then the full read, and the external tools last.
void RunJob(TPoolContext &AContext, TDigestJob &AJob, std::vector<char> &ABuffer)
{
    TUniqueFd fd(OpenJobFile(AContext, AJob));
    // OpenJobFile has already noted the reason in the job.
    if (!fd.Valid())
        return;
    if (AJob.Fingerprint)
        AJob.FingerprintHex = FingerprintOfFd(fd.Get(), AJob.FingerprintStatus);
    if (AJob.Md5 || AJob.Sha256)
        HashBytes(AContext, AJob, fd.Get(), ABuffer);
    // After a read error or a cancel no tool is started on the file.
    if (!AJob.Error.isEmpty() || AContext.Cancelled())
        return;
    if (AJob.AudioMd5)
        AudioDigest(AContext, AJob);
    // Without a stored fingerprint the decoded audio has nothing to be compared with, and the
    // status already tells the user why.
    if (AJob.DecodeFlac && AJob.FingerprintStatus.isEmpty())
        DecodeTest(AContext, AJob);
}

// Runs the jobs on the shared pool; AOnDone gets each job, in order, on
// the calling thread as soon as it and all before it are done (none once
// the run is cancelled).
void RunJobs(std::vector<TDigestJob> &AJobs, TPoolContext &AContext, int AThreads,
             const std::function<void(size_t)> &AOnDone,
             const std::function<void(int64_t, int64_t)> &AOnProgress)
{
    int64_t total = 0;
    for (const TDigestJob &job : AJobs)
        total += job.Size;
    // One buffer for each worker, picked by its index, so that no two threads ever share one. It
    // gets its 1 MiB when the worker takes its first job.
    std::vector<std::vector<char>> buffers(size_t(PoolThreads(AThreads, AJobs.size())));
    // No byte count is negative, so the first report goes out even while nothing has been read.
    int64_t lastReported = -1;
    RunOrderedPool(
        AJobs.size(), AThreads, [&AContext] { return AContext.Cancelled(); },
        [&](size_t AIndex, int AWorker) {
            std::vector<char> &buffer = buffers[size_t(AWorker)];
            if (buffer.empty())
                buffer.resize(size_t(1) << 20);
            // Asked again here, as the run may have been cancelled after the pool handed out the
            // job.
            if (!AContext.Cancelled())
                RunJob(AContext, AJobs[AIndex], buffer);
        },
        AOnDone,
        [&] {
            const int64_t done = AContext.BytesDone.load();
            if (AOnProgress && done != lastReported) {
                // A file that grows while it is read can push the count past the total. With 1200
                // bytes read of 1000 expected, 1000 of 1000 is reported.
                AOnProgress(std::min(done, total), total);
                lastReported = done;
            }
        });
}

// The paths in the order the file lists keep them.
void SortAsLists(QStringList &APaths)
{
    // The key is worked out once for each path and not in each comparison. The paths are moved out
    // and back in, so the list holds nothing of use until the last loop has refilled it.
    std::vector<std::pair<std::string, QString>> keyed;
    keyed.reserve(size_t(APaths.size()));
    for (QString &path : APaths) {
        std::string key;
        uAudioFilesListDetail::SortKey(path, key);
        keyed.emplace_back(std::move(key), std::move(path));
    }
    std::sort(keyed.begin(), keyed.end(), [](const auto &A, const auto &B) { return A.first < B.first; });
    APaths.clear();
    for (auto &entry : keyed)
        APaths << std::move(entry.second);
}

} // namespace

// Goes by the last suffix in any letter case: "disc.MD5" is a list, "disc.md5.txt" is not. AKind
// is left untouched when the result is false.
bool ChecksumKindOf(const QString &APath, TChecksumKind &AKind)
{
    const QString ext = QFileInfo(APath).suffix().toLower();
    if (ext == u"md5"_s)
        AKind = ckMd5;
    else if (ext == u"ffp"_s)
        AKind = ckFfp;
    else if (ext == u"st5"_s)
        AKind = ckSt5;
    else if (ext == u"sha256"_s)
        AKind = ckSha256;
    else
        return false;
    return true;
}

bool IsChecksumFile(const QString &APath)
{
    TChecksumKind kind;
    return ChecksumKindOf(APath, kind);
}

QString ChecksumExtension(TChecksumKind AKind)
{
    // Must stay the reverse of ChecksumKindOf, or lists would be written under names that are not
    // recognised again. With no default case, compilers can warn when a new kind is not handled
    // here.
    switch (AKind) {
    case ckMd5:
        return u"md5"_s;
    case ckFfp:
        return u"ffp"_s;
    case ckSt5:
        return u"st5"_s;
    case ckSha256:
        return u"sha256"_s;
    }
    return {};
}

// Each line gives an entry, is skipped (blank, or a comment starting with a semicolon or #), or is
// noted in ABadLines, which may be null. Line numbers start at 1 and count the skipped lines too,
// so they agree with a text editor.
QList<TChecksumEntry> ParseChecksumFile(const QByteArray &AText, TChecksumKind AKind, QList<int> *ABadLines)
{
    QByteArray text = AText;
    // A UTF-8 byte order mark would otherwise sit before the first digest or name and spoil that
    // entry.
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    // In hexadecimal digits: 64 for SHA-256, 32 for the MD5-sized digests of the other kinds.
    const qsizetype digestLength = AKind == ckSha256 ? 64 : 32;
    QList<TChecksumEntry> entries;
    int lineNumber = 0;
    const auto bad = [&] {
        if (ABadLines)
            *ABadLines << lineNumber;
    };
    for (QByteArray raw : text.split('\n')) {
        ++lineNumber;
        if (raw.endsWith('\r'))
            raw.chop(1);
        // Only the test for blanks and comments uses the trimmed text. The entry is cut from the
        // full line, because spaces at the ends may belong to the file name.
        QString line = DecodeLine(raw);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u';') || trimmed.startsWith(u'#'))
            continue;
        TChecksumEntry entry;
        if (AKind == ckFfp) {
            // The last colon, as the name may hold colons itself: "Live: Part 1.flac:" and a
            // digest give the name "Live: Part 1.flac". A position of 0 would mean an empty name
            // and is refused along with no colon at all.
            const qsizetype colon = line.lastIndexOf(u':');
            if (colon <= 0 || !IsHexDigest(line.mid(colon + 1).trimmed(), 32)) {
                bad();
                continue;
            }
            entry.Name = line.left(colon);
            entry.Digest = line.mid(colon + 1).trimmed().toLower();
        } else {
            // The mark has to go before anything is cut out by position, since it would shift the
            // digest by one.
            const bool escaped = AKind != ckFfp && line.startsWith(u'\\');
            if (escaped)
                line.remove(0, 1);
            // The shortest valid line is the digest, one separator and one more character: 34
            // characters for MD5, 66 for SHA-256. The size is tested first so that the separator
            // can be looked at without leaving the string.
            if (line.size() < digestLength + 2 || !IsHexDigest(line.left(digestLength), digestLength) ||
                (line[digestLength] != u' ' && line[digestLength] != u'\t')) {
                bad();
                continue;
            }
            entry.Digest = line.left(digestLength).toLower();
            QString name = line.mid(digestLength + 1);
            if (AKind == ckSt5 && name.trimmed().startsWith(u"[shntool]"_s)) {
                // 9 is the length of "[shntool]". From " [shntool]  01.shn" this leaves "
                // 01.shn", and the loop takes off at most two spaces, so a third would be kept as
                // part of the name.
                name = name.mid(name.indexOf(u"[shntool]"_s) + 9);
                for (int i = 0; i < 2 && name.startsWith(u' '); ++i)
                    name.remove(0, 1);
            } else if (name.startsWith(u' ') || name.startsWith(u'*')) {
                // md5sum writes "  name" (text) or " *name" (binary).
                name.remove(0, 1);
            }
            entry.Name = escaped ? UnescapeMd5sumName(name) : name;
            // An escaped entry leaves the loop here: its backslashes are real characters of the
            // name, and the steps below would turn them into folder separators.
            if (escaped) {
                if (entry.Name.isEmpty())
                    bad();
                else
                    entries << entry;
                continue;
            }
        }
        // A Windows tool may write "\\CD1\\01.flac" for a path below the list.
        if (entry.Name.startsWith(u'\\'))
            entry.Name.remove(0, 1);
        // Windows separators become slashes, so that "CD1\01.flac" can match "CD1/01.flac" as
        // found on disk.
        entry.Name.replace(u'\\', u'/');
        // The names found on disk carry no such prefix, so "./01.flac" would not be found among
        // them. The loop also deals with a repeated one.
        while (entry.Name.startsWith(u"./"_s))
            entry.Name.remove(0, 2);
        if (!entry.Name.isEmpty())
            entries << entry;
        else
            bad();
    }
    return entries;
}

// Writes each kind in a form that ParseChecksumFile reads back, one line for each entry in the
// order given, the last one ended like the others. Names go out as UTF-8 without a byte order
// mark.
QByteArray FormatChecksumFile(const QList<TChecksumEntry> &AEntries, TChecksumKind AKind, bool ACrLf)
{
    QByteArray text;
    const QByteArray end = ACrLf ? "\r\n" : "\n";
    for (const TChecksumEntry &entry : AEntries) {
        QByteArray name = entry.Name.toUtf8();
        switch (AKind) {
        case ckFfp:
            text += name + ':' + entry.Digest.toLatin1();
            break;
        case ckSt5:
            text += entry.Digest.toLatin1() + "  [shntool]  " + name;
            break;
        case ckMd5:
        case ckSha256:
            if (name.contains('\\') || name.contains('\n') || name.contains('\r')) {
                // Backslashes are doubled first. The other way round, the backslash just written
                // for a line break would be doubled too and read back as a backslash and an n.
                name.replace("\\", "\\\\").replace("\n", "\\n");
                text += '\\';
            }
            text += entry.Digest.toLatin1() + "  " + name;
            break;
        }
        text += end;
    }
    return text;
}

// Reads the header of a single file without the pool. As with FingerprintOfFd, an empty AStatus
// goes with a valid result.
QString FlacFingerprint(const QString &APath, QString &AStatus)
{
    TUniqueFd fd(::open(QFile::encodeName(APath).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.Valid()) {
        AStatus =
            errno == ENOENT ? s_ChecksumFileMissing : u"file cannot be read (%1)"_s.arg(SystemReason(errno));
        return {};
    }
    return FingerprintOfFd(fd.Get(), AStatus);
}

// ---- Verifying --------------------------------------------------------------

namespace {

// "1 of 7 files does not match, 2 are missing, ...": the first part names
// the number listed, the later ones only their count.
void AddCountPart(QStringList &AParts, int ACount, int AListed, const QString &AOne, const QString &AMany)
{
    if (ACount <= 0)
        return;
    const QString &part = ACount == 1 ? AOne : AMany;
    // With 2 of 7 the first arg call fills %1 with 2, which leaves %2 for the outer call with 7.
    // Later parts have only a count: "2 of 7 files do not match, 1 is missing".
    AParts << (AParts.isEmpty()
                   ? (ACount == 1 ? u"1 of %1 files "_s : u"%1 of %2 files "_s.arg(ACount)).arg(AListed)
                   : (ACount == 1 ? u"1 "_s : u"%1 "_s.arg(ACount))) +
                  part;
}

TToolStatus VerifyStatus(const TVerifyChecksumsSummary &ASummary)
{
    QStringList parts;
    AddCountPart(parts, ASummary.Mismatches, ASummary.Listed, u"does not match"_s, u"do not match"_s);
    AddCountPart(parts, ASummary.Missing, ASummary.Listed, u"is missing"_s, u"are missing"_s);
    AddCountPart(parts, ASummary.Errors, ASummary.Listed, u"could not be checked"_s,
                 u"could not be checked"_s);
    if (ASummary.Unreadable > 0)
        parts << (ASummary.Unreadable == 1 ? u"1 line cannot be read"_s
                                           : u"%1 lines cannot be read"_s.arg(ASummary.Unreadable));
    // The colour follows the worst finding: a mismatch outranks a missing file, and that outranks
    // what could not be checked or read.
    const TColor color = ASummary.Mismatches > 0                      ? CL_Failed
                         : ASummary.Missing > 0                       ? CL_Missing
                         : ASummary.Errors > 0 || ASummary.Unreadable ? CL_Error
                                                                      : CL_Passed;
    // Still empty only if nothing went wrong, which is why this stands before the unlisted files
    // are added: they are mentioned but do not take away a pass.
    if (parts.isEmpty())
        parts << (ASummary.Listed == 1 ? u"the file matches"_s
                                       : u"all %1 files match"_s.arg(ASummary.Listed));
    if (ASummary.Unlisted > 0)
        parts << (ASummary.Unlisted == 1 ? u"1 file in the folder is not listed"_s
                                         : u"%1 files in the folder are not listed"_s.arg(ASummary.Unlisted));
    return {parts.join(u", "_s), color};
}

// Stands at the same index as its job. Results carry the name as the list spells it, and Found
// supplies the remark about the real one.
struct TListedFile {
    TChecksumEntry Entry;
    QString Found; // the name on disk, when it differs in letter case only
};

} // namespace

// Reads the list, finds out what lies beside it, runs one job for each entry and judges the
// results in list order, then names the files not listed. The verdict is in the summary's Status;
// both callbacks may be empty. When it stops early, Status holds the reason.
TVerifyChecksumsSummary VerifyChecksumFile(const QString &APath, const TVerifyChecksumsOptions &AOptions,
                                           const std::atomic<bool> *ACancel,
                                           const std::function<void(const TChecksumResult &)> &AOnResult,
                                           const std::function<void(int64_t, int64_t)> &AOnProgress)
{
    TVerifyChecksumsSummary summary;
    TChecksumKind kind = ckMd5;
    if (!ChecksumKindOf(APath, kind)) {
        summary.Status = {u"not a checksum file (.md5, .ffp, .st5 or .sha256)"_s, CL_Error};
        return summary;
    }
    QByteArray text;
    {
        TUniqueFd fd(
            ::open(QFile::encodeName(APath).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
        struct stat info {};
        if (!fd.Valid() || ::fstat(fd.Get(), &info) != 0) {
            summary.Status = {u"checksum file cannot be read (%1)"_s.arg(SystemReason(errno)), CL_Error};
            return summary;
        }
        // O_NONBLOCK let the open succeed on a pipe or device as well, and readAll must not be let
        // loose on those.
        if (!S_ISREG(info.st_mode)) {
            summary.Status = {u"checksum file cannot be read (not a regular file)"_s, CL_Error};
            return summary;
        }
        QFile file;
        // A QFile opened on a descriptor does not close it by default; that is left to fd, which
        // outlives the QFile as it was declared first.
        if (!file.open(fd.Get(), QIODevice::ReadOnly)) {
            summary.Status = {u"checksum file cannot be read (%1)"_s.arg(file.errorString()), CL_Error};
            return summary;
        }
        text = file.readAll();
    }
    QList<int> badLines;
    const QList<TChecksumEntry> entries = ParseChecksumFile(text, kind, &badLines);
    // A line that cannot be read may be a damaged entry: the list cannot pass.
    const QString listName = QFileInfo(APath).fileName();
    // Called on both ways out of the parsing, with and without entries, so that each unreadable
    // line gets its own result and is counted.
    const auto reportBadLines = [&] {
        summary.Unreadable = int(badLines.size());
        for (const int line : std::as_const(badLines)) {
            if (AOnResult)
                AOnResult({listName, {u"line %1 cannot be read"_s.arg(line), CL_Error}});
        }
    };
    if (entries.isEmpty()) {
        reportBadLines();
        summary.Status = {badLines.isEmpty() ? u"checksum file lists no files"_s
                                             : u"checksum file lists no files that can be read"_s,
                          CL_Error};
        return summary;
    }

    const QString folder = QFileInfo(APath).absolutePath();
    // From here on files are reached through this open folder and not by path again. It has to
    // stay open until RunJobs is done.
    TUniqueFd root(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.Valid()) {
        summary.Status = {u"checksum file cannot be read (%1)"_s.arg(SystemReason(errno)), CL_Error};
        return summary;
    }
    // The files beside the checksum file, to name what it does not list and
    // to find names written with other letter case (a list made on Windows):
    // its folder, and the subfolders the list leads into with all below
    // them. A list saved into a folder of downloads does not walk them all.
    QSet<QString> listedFolders;
    for (const TChecksumEntry &entry : entries) {
        // Only the first part of the path counts: "CD1/scans/a.md5" and "CD1/01.flac" both give
        // "cd1". Lower case, because the list may spell the folder differently from the disk.
        if (const qsizetype slash = entry.Name.indexOf(u'/'); slash > 0)
            listedFolders.insert(entry.Name.left(slash).toLower());
    }
    // Nothing is looked up outside the list's folder: a link that leads out
    // is not followed, and no folder reached through a link is walked.
    QStringList present;
    QSet<QString> presentSet;
    // Several files may share a lower-case name on a file system that tells the cases apart, hence
    // a list for each.
    QHash<QString, QStringList> byLowerName;
    QStringList subfolders;
    // The first pass takes the files directly in the folder and picks the subfolders to walk; the
    // loop after it goes through those with all that lies below them.
    ListBeneath(root.Get(), {}, false, [&](const TBeneathEntry &AEntry) {
        const QString name = QFile::decodeName(AEntry.Relative);
        if (AEntry.Kind == bkFile)
            present << name;
        else if (AEntry.Kind == bkFolder && listedFolders.contains(name.toLower()))
            subfolders << name;
    });
    for (const QString &sub : std::as_const(subfolders)) {
        ListBeneath(root.Get(), QFile::encodeName(sub), true, [&](const TBeneathEntry &AEntry) {
            if (AEntry.Kind == bkFile)
                present << QFile::decodeName(AEntry.Relative);
        });
    }
    // Puts the report of unlisted files at the end in the usual order, whatever order the folder
    // was read in.
    SortAsLists(present);
    for (const QString &name : std::as_const(present)) {
        presentSet.insert(name);
        byLowerName[name.toLower()] << name;
    }

    std::vector<TListedFile> listed;
    std::vector<TDigestJob> jobs;
    QSet<QString> listedNames;
    for (const TChecksumEntry &entry : entries) {
        TListedFile file{entry, {}};
        QString name = entry.Name;
        if (!presentSet.contains(name)) {
            const QStringList candidates = byLowerName.value(name.toLower());
            // An exact name has gone first. With "01.flac" and "01.FLAC" on disk, an entry
            // "01.Flac" has two candidates; none is guessed, and the name stays as the list has
            // it.
            if (candidates.size() == 1) {
                name = candidates.first();
                file.Found = name;
            }
        }
        // Holds the name on disk and not the one in the list, or a file found by its other
        // spelling would be reported as unlisted too.
        listedNames.insert(name);
        TDigestJob job;
        job.Path = folder + u'/' + name;
        job.Relative = QFile::encodeName(name);
        job.Md5 = kind == ckMd5;
        job.Sha256 = kind == ckSha256;
        job.Fingerprint = kind == ckFfp;
        job.AudioMd5 = kind == ckSt5;
        // The decode test is an extra for .ffp lists: the header alone can match while the audio
        // behind it is damaged.
        job.DecodeFlac = kind == ckFfp && AOptions.DecodeFlac;
        job.Size = FileSizeBeneath(root.Get(), job.Relative);
        listed.push_back(file);
        jobs.push_back(std::move(job));
    }
    summary.Listed = int(listed.size());
    // Bad lines are reported before the first file result, and only after the folder could be
    // opened.
    reportBadLines();

    TPoolContext context(AOptions.ToolFolder, ACancel);
    context.RootFd = root.Get();
    RunJobs(
        jobs, context, AOptions.Threads,
        [&](size_t AIndex) {
            // RunJobs calls this on the calling thread, one job at a time, so the summary needs no
            // lock.
            const TDigestJob &job = jobs[AIndex];
            const TListedFile &file = listed[AIndex];
            TChecksumResult result{file.Entry.Name, {}};
            const QString digest = kind == ckMd5      ? job.Md5Hex
                                   : kind == ckSha256 ? job.Sha256Hex
                                   : kind == ckFfp    ? job.FingerprintHex
                                                      : job.AudioMd5Hex;
            // The order matters: each reason for having no digest is dealt with before the
            // comparison, where an empty digest would pass for a mismatch.
            if (job.Missing) {
                result.Status = {s_ChecksumFileMissing, CL_Missing};
                ++summary.Missing;
            } else if (job.Outside) {
                result.Status = {u"refused (the path leads outside the checksum file's folder)"_s, CL_Error};
                ++summary.Errors;
            } else if (!job.Error.isEmpty()) {
                result.Status = {u"file cannot be read (%1)"_s.arg(job.Error), CL_Error};
                ++summary.Errors;
            } else if (!job.FingerprintStatus.isEmpty()) {
                result.Status = {job.FingerprintStatus, CL_Error};
                ++summary.Errors;
            } else if (!job.AudioError.isEmpty()) {
                result.Status = {job.AudioError, CL_Error};
                ++summary.Errors;
            } else if (!job.Damage.isEmpty()) {
                // Counted as a mismatch and not as an error, as the tool did read the file and
                // found its audio bad.
                result.Status = {s_ChecksumMismatch + u" (the audio is damaged: %1)"_s.arg(job.Damage),
                                 CL_Failed};
                ++summary.Mismatches;
            } else if (digest != file.Entry.Digest) {
                result.Status = {s_ChecksumMismatch, CL_Failed};
                ++summary.Mismatches;
            } else if (job.DecodeMismatch) {
                // Reached only when the fingerprint in the header agrees with the list; the audio
                // is then what has changed.
                result.Status = {s_ChecksumMismatch + u" (the decoded audio differs from the fingerprint)"_s,
                                 CL_Failed};
                ++summary.Mismatches;
            } else {
                result.Status = {s_ChecksumMatches, CL_Passed};
                ++summary.Matches;
            }
            // Added to whatever the verdict was, good or bad.
            if (!file.Found.isEmpty())
                result.Status.Text += u" (found as '%1', the name differs in letter case)"_s.arg(file.Found);
            if (AOnResult)
                AOnResult(result);
        },
        AOnProgress);
    // The counts then cover only the files judged before the cancel, and unlisted files are not
    // looked for, so no overall verdict is given.
    if (context.Cancelled()) {
        summary.Cancelled = true;
        summary.Status = {s_StatusCancelled, CL_Cancelled};
        return summary;
    }

    // What the list lacks: other checksum files aside; an .ffp lists only
    // FLAC files and an .st5 only audio files.
    for (const QString &name : std::as_const(present)) {
        if (listedNames.contains(name) || IsChecksumFile(name))
            continue;
        // A cover picture beside an .ffp, for instance, could never be in that list and is no
        // omission.
        if ((kind == ckFfp && !IsFlacName(name)) || (kind == ckSt5 && !IsAudioName(name)))
            continue;
        ++summary.Unlisted;
        if (AOnResult)
            AOnResult({name, {s_ChecksumUnlisted, CL_Error}});
    }
    summary.Status = VerifyStatus(summary);
    return summary;
}

// ---- Creating ---------------------------------------------------------------

TChecksumPlan PlanChecksumFiles(const QStringList &APathFileNames)
{
    TChecksumPlan plan;
    if (APathFileNames.isEmpty())
        return plan;
    // Starts with the first file's folder and shrinks to the leading parts that all share.
    // "/m/Show/CD1" and "/m/Show/CD2" leave "/m/Show". Whole parts are compared, so "CD1" and
    // "CD10" do not count as alike.
    QStringList common = QFileInfo(APathFileNames.first()).absolutePath().split(u'/');
    for (const QString &path : APathFileNames) {
        const QStringList parts = QFileInfo(path).absolutePath().split(u'/');
        qsizetype same = 0;
        while (same < common.size() && same < parts.size() && common[same] == parts[same])
            ++same;
        common.resize(same);
    }
    plan.Folder = common.join(u'/');
    if (plan.Folder.isEmpty())
        plan.Folder = u"/"_s;
    // The lists are named after the common folder, "Show" in the example above. The root folder
    // has no name to lend, hence the fixed one.
    plan.BaseName = common.size() > 1 && !common.last().isEmpty() ? common.last() : u"checksums"_s;
    const QDir base(plan.Folder);
    for (const QString &path : APathFileNames)
        plan.Files << base.relativeFilePath(QFileInfo(path).absoluteFilePath());
    if (plan.Folder.endsWith(u'/') && plan.Folder.size() > 1)
        plan.Folder.chop(1);
    return plan;
}

namespace {

// The order set here is the order in which lists are created, written and named in the messages.
QList<TChecksumKind> WantedKinds(const TCreateChecksumsOptions &AOptions)
{
    QList<TChecksumKind> kinds;
    if (AOptions.Md5)
        kinds << ckMd5;
    if (AOptions.Ffp)
        kinds << ckFfp;
    if (AOptions.St5)
        kinds << ckSt5;
    if (AOptions.Sha256)
        kinds << ckSha256;
    return kinds;
}

// Judged by the name alone. MD5 and SHA-256 lists take any file; the other two only those their
// digest is defined for.
bool BelongsIn(TChecksumKind AKind, const QString &AName)
{
    return AKind == ckFfp ? IsFlacName(AName) : AKind == ckSt5 ? IsAudioName(AName) : true;
}

QString TargetPath(const TChecksumPlan &APlan, TChecksumKind AKind)
{
    // The root folder already ends in a slash; emptied here, it gives "/checksums.md5" and not
    // "//checksums.md5".
    const QString folder = APlan.Folder == u"/"_s ? QString() : APlan.Folder;
    return folder + u'/' + APlan.BaseName + u'.' + ChecksumExtension(AKind);
}

} // namespace

// The paths that CreateChecksumFiles would write with the same plan and options. A kind without a
// fitting file is left out by the same test there: WAV files with MD5 and FFP chosen give only the
// .md5.
QStringList ChecksumTargets(const TChecksumPlan &APlan, const TCreateChecksumsOptions &AOptions)
{
    QStringList targets;
    for (TChecksumKind kind : WantedKinds(AOptions)) {
        if (std::any_of(APlan.Files.cbegin(), APlan.Files.cend(),
                        [kind](const QString &AName) { return BelongsIn(kind, AName); }))
            targets << TargetPath(APlan, kind);
    }
    return targets;
}

// The files below a folder that are worth listing, as full paths. Existing checksum files are left
// out, as a list should not cover itself or its fellows. A folder that cannot be opened gives an
// empty list without a reason.
QStringList ChecksumSourceFiles(const QString &AFolder, QList<TChecksumResult> *ALeftOut)
{
    QStringList paths;
    const TUniqueFd root(::open(QFile::encodeName(AFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.Valid())
        return paths;
    const QString prefix = AFolder.endsWith(u'/') ? AFolder : AFolder + u'/';
    TFilesBeneath found = FilesBeneath(root.Get());
    for (const QString &name : std::as_const(found.Files)) {
        if (!IsChecksumFile(name))
            paths << prefix + name;
    }
    SortAsLists(paths);
    if (ALeftOut) {
        // Checksum files are not wanted as sources, so failing to reach one is nothing to report.
        found.LeftOut.removeIf([](const auto &AItem) { return IsChecksumFile(AItem.first); });
        std::sort(found.LeftOut.begin(), found.LeftOut.end());
        for (const auto &[name, reason] : std::as_const(found.LeftOut))
            ALeftOut->append({prefix + name, {reason, CL_Error}});
    }
    return paths;
}

QStringList ChecksumListsIn(const QString &AFolder)
{
    QStringList lists;
    const TUniqueFd root(::open(QFile::encodeName(AFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.Valid())
        return lists;
    const QString prefix = AFolder.endsWith(u'/') ? AFolder : AFolder + u'/';
    for (const QString &name : FilesBeneath(root.Get()).Files) {
        if (IsChecksumFile(name))
            lists << prefix + name;
    }
    SortAsLists(lists);
    return lists;
}

// Opens the lists, hashes every file once for all of them, gathers the entries, and only then
// writes and commits each list. AOnResult therefore speaks before the lists are on disk; Unwritten
// and WriteError tell afterwards what did not hold.
TCreateChecksumsSummary CreateChecksumFiles(const TChecksumPlan &APlan,
                                            const TCreateChecksumsOptions &AOptions,
                                            const std::atomic<bool> *ACancel,
                                            const std::function<void(int, const TToolStatus &)> &AOnResult,
                                            const std::function<void(int64_t, int64_t)> &AOnProgress)
{
    TCreateChecksumsSummary summary;
    const QList<TChecksumKind> kinds = WantedKinds(AOptions);
    // Sources are read, and the lists created, beneath the plan's folder.
    const TUniqueFd root(
        ::open(QFile::encodeName(APlan.Folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Fetched right after the open, before other calls overwrite errno, and used below as the
    // reason for every list.
    const QString rootError = root.Valid() ? QString() : SystemReason(errno);
    // Each list is created before any file is hashed, so a folder that
    // cannot take it is known at once and its files are not "added".
    QHash<TChecksumKind, std::shared_ptr<TAtomicFile>> outputs;
    QHash<TChecksumKind, QString> unwritable;
    for (TChecksumKind kind : kinds) {
        // A kind that no file belongs to gets neither an output nor an error and is passed over at
        // the end.
        if (!std::any_of(APlan.Files.cbegin(), APlan.Files.cend(),
                         [kind](const QString &AName) { return BelongsIn(kind, AName); }))
            continue;
        auto file = std::make_shared<TAtomicFile>();
        const QByteArray name = QFile::encodeName(APlan.BaseName + u'.' + ChecksumExtension(kind));
        if (!root.Valid())
            unwritable[kind] = rootError;
        else if (!file->OpenAt(root.Get(), name,
                               AOptions.Overwrite ? TAtomicTarget::Replace : TAtomicTarget::Keep))
            unwritable[kind] = file->errorString();
        else
            outputs[kind] = file;
    }
    std::vector<TDigestJob> jobs;
    for (const QString &name : APlan.Files) {
        TDigestJob job;
        job.Path = (APlan.Folder == u"/"_s ? QString() : APlan.Folder) + u'/' + name;
        job.Relative = QFile::encodeName(name);
        // Asks for the open outputs, not for the options, so no time is spent on a digest whose
        // list cannot be written.
        job.Md5 = outputs.contains(ckMd5);
        job.Sha256 = outputs.contains(ckSha256);
        job.Fingerprint = outputs.contains(ckFfp) && IsFlacName(name);
        job.AudioMd5 = outputs.contains(ckSt5) && IsAudioName(name);
        job.Size = root.Valid() ? FileSizeBeneath(root.Get(), job.Relative) : 0;
        jobs.push_back(std::move(job));
    }
    QHash<TChecksumKind, QList<TChecksumEntry>> lists;
    // For each list the plan's index of every entry, needed to take the files back if writing that
    // list fails.
    QHash<TChecksumKind, QList<int>> listedIndexes;
    // Whether the file is counted in summary.Created at the moment; keeps a file from being taken
    // off twice.
    QList<bool> created(APlan.Files.size(), false);
    TPoolContext context(AOptions.ToolFolder, ACancel);
    context.RootFd = root.Get();
    RunJobs(
        jobs, context, AOptions.Threads,
        [&](size_t AIndex) {
            const TDigestJob &job = jobs[AIndex];
            const QString &name = APlan.Files[qsizetype(AIndex)];
            QStringList in, leftOut;
            QString reason;
            if (job.Missing)
                reason = u"file cannot be read (%1)"_s.arg(SystemReason(ENOENT));
            else if (job.Outside)
                reason = u"refused (the path leads outside the folder)"_s;
            else if (!job.Error.isEmpty())
                reason = u"file cannot be read (%1)"_s.arg(job.Error);
            for (TChecksumKind kind : kinds) {
                if (!BelongsIn(kind, name))
                    continue;
                const QString target = APlan.BaseName + u'.' + ChecksumExtension(kind);
                // Starts with what was wrong with the file itself, which holds for every list. A
                // list that cannot be written has its own reason and puts that in its place.
                QString digest, why = reason;
                if (unwritable.contains(kind)) {
                    why = u"the checksum file cannot be written: %1"_s.arg(unwritable.value(kind));
                } else if (why.isEmpty()) {
                    if (kind == ckMd5)
                        digest = job.Md5Hex;
                    else if (kind == ckSha256)
                        digest = job.Sha256Hex;
                    else if (kind == ckFfp)
                        digest = job.FingerprintHex, why = job.FingerprintStatus;
                    else
                        digest = job.AudioMd5Hex, why = job.Damage.isEmpty()
                                                            ? job.AudioError
                                                            : u"the audio is damaged: %1"_s.arg(job.Damage);
                }
                // An empty digest is the one sign that the file does not go into this list,
                // whichever step failed.
                if (digest.isEmpty()) {
                    leftOut << (why.isEmpty() ? target : u"%1 (%2)"_s.arg(target, why));
                } else {
                    // Results arrive in the plan's order, so the entries do too, however the
                    // workers finished.
                    lists[kind] << TChecksumEntry{digest, name};
                    listedIndexes[kind] << int(AIndex);
                    in << target;
                }
            }
            TToolStatus status;
            // A file counts as created only when every list it belongs in has it. One that is in
            // the .md5 but failed for the .st5 is told as "added to" the first and "left out of"
            // the second, and counts as an error.
            if (leftOut.isEmpty()) {
                status = {u"added to %1"_s.arg(in.join(u", "_s)), CL_Done};
                ++summary.Created;
                created[qsizetype(AIndex)] = true;
            } else {
                status = {(in.isEmpty() ? QString() : u"added to %1, "_s.arg(in.join(u", "_s))) +
                              u"left out of %1"_s.arg(leftOut.join(u", "_s)),
                          CL_Error};
                ++summary.Errors;
            }
            if (AOnResult)
                AOnResult(int(AIndex), status);
        },
        AOnProgress);
    // Leaves before any list is written or committed, so a cancelled run delivers none.
    if (context.Cancelled()) {
        summary.Cancelled = true;
        return summary;
    }
    QStringList failures;
    for (TChecksumKind kind : kinds) {
        const QString target = TargetPath(APlan, kind);
        if (unwritable.contains(kind)) {
            failures << u"%1: %2"_s.arg(QFileInfo(target).fileName(), unwritable.value(kind));
            continue;
        }
        const std::shared_ptr<TAtomicFile> file = outputs.value(kind);
        const QList<TChecksumEntry> entries = lists.value(kind);
        // If every file was left out of a list, no empty list is committed for it.
        if (!file || entries.isEmpty())
            continue;
        const QByteArray text = FormatChecksumFile(entries, kind, AOptions.CrLf);
        // Both have to succeed: a short write must not be committed, and the list is reported as
        // written only after the commit.
        if (file->write(text) == text.size() && file->Commit()) {
            summary.Written << target;
            continue;
        }
        const QString error = file->errorString();
        failures << u"%1: %2"_s.arg(QFileInfo(target).fileName(), error);
        // What was hashed for a list that is not there is not added.
        for (const int index : listedIndexes.value(kind)) {
            // Two failed lists may hold the same file. With 10 files in both, the first failure
            // moves 10 from Created to Errors and the second changes neither count.
            if (created[index]) {
                created[index] = false;
                --summary.Created;
                ++summary.Errors;
            }
            summary.Unwritten[index] = {u"left out of %1 (the checksum file cannot be written: %2)"_s.arg(
                                            QFileInfo(target).fileName(), error),
                                        CL_Error};
        }
    }
    // Empty when no list failed; otherwise one part for each failed list, with its file name and
    // reason.
    summary.WriteError = failures.join(u"; "_s);
    return summary;
}
