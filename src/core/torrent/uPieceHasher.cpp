// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "torrent/uPieceHasher.h"

#include "torrent/uMerkle.h"
#include "torrent/uSafeOpen.h"

#include <QSet>

#include <openssl/evp.h>

#include <fcntl.h>
#include <linux/close_range.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

// How the work is shared: the data is cut into blocks of whole pieces, which
// the workers claim in order. Each worker reads its block in windows small
// enough to stay in its core's cache and hashes every window right after
// reading it, so the bytes are touched twice while hot, no buffer is handed
// between threads and memory stays one window per worker, however large the
// pieces are. The device is kept busy by a prefetcher: one more thread asks
// the kernel to read the data in order (readahead hints on large files),
// a bounded distance ahead of the blocks claimed, so the workers' reads find
// the data in the page cache or already on its way there. A file is opened
// once, by whichever thread needs it first (beneath the root folder when one
// is set), checked to be a regular file of the expected size, and closed when
// no block needs it any more. Bytes that cannot be read spoil their pieces,
// which are then not hashed: the rest of a spoilt piece is skipped, its files
// only opened to report them. Finished blocks keep only their digests until
// the caller's thread delivers them in order; workers run at most a fixed
// number of blocks ahead of delivery.

namespace {

constexpr qint64 BlockBytes = 4 * 1024 * 1024;
// One read: fits the second-level cache with room for the hashing.
constexpr qint64 ReadBytes = 256 * 1024;
constexpr int Sha1Size = 20;
// Keeps the digests of one block small when pieces are tiny.
constexpr qint64 MaxPiecesPerBlock = 16384;
// About how many files a block holds at most, where pieces allow it.
constexpr qint64 FilesPerBlock = 256;
// Digests of finished blocks waiting for delivery, at most (unless pieces are
// tiny: then 4 blocks per worker).
constexpr qint64 DigestBudget = 8 * 1024 * 1024;
constexpr qint64 MaxBlocksAhead = 4096;
// Runs of many files smaller than this on average open every file per block,
// each worker in a descriptor table of its own (see OwnDescriptorTable).
constexpr qint64 MaxTinyFileAverage = 64 * 1024;
// Such runs use at most this many workers: the caller's thread, which takes
// every file's verdict, is the limit, and more workers would only take
// processor time from it on a busy machine.
constexpr int MaxTinyFileWorkers = 8;
// Files in blocks read but not yet delivered, at most (but two blocks per worker).
constexpr qint64 FilesAhead = 65536;
// The prefetcher stays this far ahead of the claimed blocks, hints this much
// at a time (looking at up to MaxPrefetchSkip at once while the data is
// cached), and leaves smaller files to the kernel's own readahead (so that it
// never holds many files open).
constexpr qint64 PrefetchDistance = 32 * 1024 * 1024;
constexpr qint64 PrefetchChunk = 1024 * 1024;
constexpr qint64 PrefetchMinFile = 1024 * 1024;
constexpr qint64 MaxPrefetchSkip = 16 * 1024 * 1024;

constexpr int FileFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// The bytes of one file inside one block.
struct TSegment {
    int FFile = 0;
    qint64 FBlockOffset = 0; // where the bytes go in the block
    qint64 FFileOffset = 0;  // where they come from in the file
    qint64 FLength = 0;
    qint64 FReadable = 0; // how many of them exist in the file, once it is open
    int FFd = -1;
    bool FResolved = false; // FFd and FReadable are set
    bool FReleased = false; // the block is done with the file
    // The file lies in this block alone and is too small for the
    // prefetcher, or every block opens its files itself: the block's worker
    // opens and closes it without the lock.
    bool FPrivate = false;
};

// What went wrong with a file, as the workers note it; the full report is
// made when it is delivered, so a block of a million missing files stays small.
struct TFault {
    qint64 FOffset = 0;
    int FFile = -1;
    std::int16_t FErrno = 0;
    unsigned char FKind = phfUnreadable; // a TPieceHasherFileErrorKind
};
using TFaults = std::deque<TFault>;

struct TBlock {
    qint64 FIndex = -1;
    qint64 FFirstPiece = 0;
    int FPieces = 0;
    qint64 FBegin = 0;
    qint64 FBytes = 0;
    std::vector<TSegment> FSegments;
    std::vector<unsigned char> FDigests;
    std::vector<char> FNoDigest;  // per piece: some of its bytes could not be read
    std::vector<qint64> FDataEnd; // per piece, merkle modes: where its pad bytes begin in the block
    TFaults FErrors;
    bool FDone = false;
};

enum TOpenState : char { osClosed, osOpening, osOpen };

// A file of the data; opened by the first thread that needs it, closed when
// the last block with bytes of it has been read.
// Kept small: there is one per file, and a torrent may list millions.
struct TOpenFile {
    qint64 FReadable = 0;
    int FFd = -1;
    int FUsers : 30;
    unsigned FState : 2; // a TOpenState
    TOpenFile() : FUsers(0), FState(osClosed) {}
};

// One shared text per error number: a run may report a million files.
QString SystemText(int AErrno)
{
    static const std::vector<QString> texts = [] {
        std::vector<QString> all;
        for (int i = 0; i < 256; ++i)
            all.push_back(QString::fromLocal8Bit(std::strerror(i)));
        return all;
    }();
    return AErrno >= 0 && AErrno < int(texts.size()) ? texts[size_t(AErrno)]
                                                     : QString::fromLocal8Bit(std::strerror(AErrno));
}

int UsableCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return count;
    }
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// Gives the calling thread a descriptor table of its own, holding only the
// standard streams and AKeepFd. Opening and closing a file takes a lock on
// the table, and with a million tiny files the workers of one shared table
// spend most of their time waiting for it. A private table must not keep
// another thread's descriptors alive (a pipe's end closed elsewhere would
// stay open), so everything else is closed in it at once. The thread may
// then use only descriptors it opens itself. False when the kernel cannot
// do it; the thread goes on with the shared table.
bool OwnDescriptorTable(int AKeepFd)
{
#if defined(SYS_close_range) && defined(CLOSE_RANGE_UNSHARE)
    const unsigned keep = AKeepFd > 2 ? unsigned(AKeepFd) : 2u;
    if (keep > 3)
        return ::syscall(SYS_close_range, 3u, keep - 1, CLOSE_RANGE_UNSHARE) == 0 &&
               ::syscall(SYS_close_range, keep + 1, ~0u, 0u) == 0;
    return ::syscall(SYS_close_range, keep + 1, ~0u, CLOSE_RANGE_UNSHARE) == 0;
#else
    (void)AKeepFd;
    return false;
#endif
}

// Folders found missing by one worker: the files beneath them are missing
// too, without trying to open each (a failed open costs the whole process
// a lock on its table of descriptors, which a million missing files in a
// few missing folders make the bottleneck).
thread_local QSet<QByteArray> *t_MissingFolders = nullptr;
// A worker's opener, which holds the folder of its last file open.
thread_local TBeneathOpener *t_Opener = nullptr;

// What opening the files needs to know; shared by the workers and a run
// without any data.
struct TOpener {
    const QList<TPieceHasherFile> &FFiles;
    const std::vector<qint64> &FStarts;
    qint64 FPieceLength;
    int FRootFd;
    const TPieceHasher::TBeforeOpenHook &FBeforeOpen;

    // FFirstPiece..FLastPiece: the pieces with bytes of the file from
    // AOffset on (none when the file ends there).
    TFault MakeError(int AFile, TPieceHasherFileErrorKind AKind, qint64 AOffset, int AErrno) const
    {
        TFault fault;
        fault.FFile = AFile;
        fault.FKind = static_cast<unsigned char>(AKind);
        fault.FOffset = AOffset;
        fault.FErrno = static_cast<std::int16_t>(AErrno);
        return fault;
    }

    // The pieces with bytes of the file from the fault's offset on (none when
    // the file ends there); a long file spoils none and is reported with the
    // piece where it starts.
    qint64 FirstPiece(const TFault &AFault) const
    {
        const qint64 start = FStarts[static_cast<size_t>(AFault.FFile)];
        if (AFault.FKind == phfLong)
            return start / FPieceLength;
        return (start + std::min(AFault.FOffset, FFiles[AFault.FFile].FSize)) / FPieceLength;
    }

    qint64 LastPiece(const TFault &AFault) const
    {
        const qint64 size = FFiles[AFault.FFile].FSize;
        if (AFault.FKind == phfLong || AFault.FOffset >= size)
            return FirstPiece(AFault) - 1;
        return (FStarts[static_cast<size_t>(AFault.FFile)] + size - 1) / FPieceLength;
    }

    TPieceHasherFileError Report(const TFault &AFault) const
    {
        TPieceHasherFileError error;
        error.FFileIndex = AFault.FFile;
        error.FPath = FFiles[AFault.FFile].FPath;
        error.FKind = static_cast<TPieceHasherFileErrorKind>(AFault.FKind);
        error.FOffset = AFault.FOffset;
        error.FFirstPiece = FirstPiece(AFault);
        error.FLastPiece = LastPiece(AFault);
        if (AFault.FErrno != 0)
            error.FMessage = SystemText(AFault.FErrno);
        return error;
    }

    bool InMissingFolder(const QByteArray &APath) const
    {
        if (t_MissingFolders == nullptr || t_MissingFolders->isEmpty())
            return false;
        for (qsizetype at = APath.indexOf('/'); at > 0; at = APath.indexOf('/', at + 1))
            if (t_MissingFolders->contains(APath.left(at)))
                return true;
        return false;
    }

    void NoteMissingFolder(const QByteArray &APath) const
    {
        const qsizetype at = APath.lastIndexOf('/');
        if (t_MissingFolders != nullptr && at > 0 && FolderMissingBeneath(FRootFd, APath.left(at)))
            t_MissingFolders->insert(APath.left(at));
    }

    // Opens AFile: the descriptor or -1, how much of it can be read, and what
    // was wrong with it. A file without expected bytes is checked, then
    // closed at once.
    template <typename TFaultList> int Open(int AFile, qint64 &AReadable, TFaultList &AErrors) const
    {
        const TPieceHasherFile &file = FFiles[AFile];
        AReadable = 0;
        if (FBeforeOpen)
            FBeforeOpen(AFile);
        int fd = -1;
        int err = ENOENT;
        if (!file.FPath.isEmpty()) {
            if (FRootFd >= 0) {
                if (!InMissingFolder(file.FPath)) {
                    fd = t_Opener != nullptr ? t_Opener->Open(file.FPath, err)
                                             : OpenBeneath(FRootFd, file.FPath, err);
                    if (fd < 0 && err == ENOENT)
                        NoteMissingFolder(file.FPath);
                }
            } else {
                // Without O_NONBLOCK a named pipe in place of a file would block the open.
                do
                    fd = ::open(file.FPath.constData(), FileFlags);
                while (fd < 0 && errno == EINTR);
                err = errno;
            }
        }
        if (fd < 0) {
            TPieceHasherFileErrorKind kind = phfUnreadable;
            if (err == ENOENT || err == ENOTDIR)
                kind = phfMissing;
            else if (FRootFd >= 0 && (err == EXDEV || err == ELOOP))
                kind = phfOutside;
            AErrors.push_back(MakeError(AFile, kind, 0, err));
            return -1;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            AErrors.push_back(MakeError(AFile, phfUnreadable, 0, errno));
            ::close(fd);
            return -1;
        }
        if (!S_ISREG(st.st_mode)) {
            AErrors.push_back(MakeError(AFile, phfNotRegular, 0, 0));
            ::close(fd);
            return -1;
        }
        AReadable = std::min<qint64>(st.st_size, file.FSize);
        if (st.st_size < file.FSize)
            AErrors.push_back(MakeError(AFile, phfShort, st.st_size, 0));
        else if (st.st_size > file.FSize) {
            // Spoils nothing: reported with the file's first piece.
            AErrors.push_back(MakeError(AFile, phfLong, file.FSize, 0));
        }
        if (file.FSize == 0) {
            ::close(fd);
            return -1;
        }
        // A file read in one go needs no hint.
        if (file.FSize > ReadBytes)
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        return fd;
    }
};

class TRun {
public:
    // With AOwnTables every block opens its own descriptors of its files and
    // each worker tries to work in a descriptor table of its own.
    TRun(const TOpener &AOpener, qint64 ATotal, const std::atomic<bool> *ACancel, int AWorkers,
         TPieceHasherMode AMode, bool AOwnTables)
        : FOpener(AOpener), FFiles(AOpener.FFiles), FStarts(AOpener.FStarts),
          FPieceLength(AOpener.FPieceLength), FTotal(ATotal), FCancel(ACancel), FWorkers(AWorkers),
          FMode(AMode), DigestSize(TPieceHasher::DigestSize(AMode)), FOwnTables(AOwnTables)
    {
        // No sum here may pass FTotal (at most 2^63 - 1).
        FPieces = FTotal / FPieceLength + (FTotal % FPieceLength != 0 ? 1 : 0);
        qint64 perBlock = std::clamp<qint64>(BlockBytes / FPieceLength, 1, MaxPiecesPerBlock);
        // Many small files: a block's files are opened one after the other,
        // so fewer pieces per block let more workers share them.
        const qint64 filesPerPiece = qint64(FFiles.size()) / std::max<qint64>(1, FPieces);
        if (filesPerPiece > 0)
            perBlock = std::clamp<qint64>(FilesPerBlock / filesPerPiece, 1, perBlock);
        FPiecesPerBlock = static_cast<int>(perBlock);
        FBlockBytes = FPiecesPerBlock * FPieceLength;
        FBlocks = FPieces / FPiecesPerBlock + (FPieces % FPiecesPerBlock != 0 ? 1 : 0);
        // Windows of whole pieces when pieces are small, else parts of one piece.
        FWindowBytes = FPieceLength <= ReadBytes ? (ReadBytes / FPieceLength) * FPieceLength : ReadBytes;
        FWindowBytes = std::min(FWindowBytes, FTotal);
        FOpen.resize(static_cast<size_t>(FFiles.size()));
        // The caller's thread may lag behind the workers for a while (it is
        // one more thread than there are cores): let the workers run ahead
        // as far as a small budget of digests allows.
        qint64 slots = std::clamp<qint64>(DigestBudget / (qint64(FPiecesPerBlock) * DigestSize),
                                          4 * qint64(FWorkers) + 4, MaxBlocksAhead);
        // A block of many tiny files holds their segments and errors until it
        // is delivered: bound the files in flight too.
        const qint64 filesPerBlock = std::max<qint64>(1, filesPerPiece * FPiecesPerBlock);
        slots = std::min(slots, std::max<qint64>(2 * qint64(FWorkers) + 2, FilesAhead / filesPerBlock));
        FBlockSlots.resize(static_cast<size_t>(std::min(slots, FBlocks)));
        FMd = EVP_MD_fetch(nullptr, "SHA1", nullptr);
        FMd256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    }

    ~TRun()
    {
        Stop();
        for (std::thread &thread : FThreads)
            if (thread.joinable())
                thread.join();
        for (TOpenFile &file : FOpen)
            if (file.FFd >= 0)
                ::close(file.FFd);
        EVP_MD_free(FMd);
        EVP_MD_free(FMd256);
    }

    TRun(const TRun &) = delete;
    TRun &operator=(const TRun &) = delete;

    qint64 Blocks() const { return FBlocks; }
    QString Failure() const
    {
        std::lock_guard lock(FLock);
        return FFailure;
    }

    bool Start()
    {
        if (FMd == nullptr || FMd256 == nullptr) {
            Fail(QStringLiteral("TPieceHasher.Run -> EVP_MD_fetch"));
            return false;
        }
        try {
            const int workers = static_cast<int>(std::min<qint64>(FWorkers, FBlocks));
            for (int i = 0; i < workers; ++i)
                FThreads.emplace_back([this] { WorkLoop(); });
            // Where blocks open their own descriptors, a few larger files
            // among many tiny ones are left to the kernel's readahead.
            if (!FOwnTables && std::any_of(FFiles.begin(), FFiles.end(), [](const TPieceHasherFile &AFile) {
                    return AFile.FSource == phsFile && AFile.FSize >= PrefetchMinFile;
                }))
                FThreads.emplace_back([this] { PrefetchLoop(); });
        } catch (const std::system_error &) {
            Fail(QStringLiteral("TPieceHasher.Run -> std::thread"));
            return false;
        }
        return true;
    }

    // The next block in order, or null once stopped or cancelled.
    TBlock *NextDone(qint64 AIndex)
    {
        TBlock &block = Slot(AIndex);
        std::unique_lock lock(FLock);
        for (;;) {
            if (FStop || Cancelled())
                return nullptr;
            if (block.FIndex == AIndex && block.FDone)
                return &block;
            // The flag is set from outside without a notification: poll it.
            FDoneCv.wait_for(lock, std::chrono::milliseconds(5));
        }
    }

    // The block was delivered; its slot may take a later block.
    void Recycle(TBlock *ABlock)
    {
        // A block of many small files may hold thousands of segments and
        // errors; a slot may not be taken again before the run ends.
        if (ABlock->FSegments.capacity() > 1024)
            std::vector<TSegment>().swap(ABlock->FSegments);
        TFaults().swap(ABlock->FErrors);
        {
            std::lock_guard lock(FLock);
            ABlock->FDone = false;
            ABlock->FIndex = -1;
            ++FDelivered;
        }
        FClaimCv.notify_all();
    }

    void Stop()
    {
        {
            std::lock_guard lock(FLock);
            FStop = true;
        }
        FClaimCv.notify_all();
        FOpenCv.notify_all();
        FDoneCv.notify_all();
        FPrefetchCv.notify_all();
    }

    bool Cancelled() const { return FCancel != nullptr && FCancel->load(std::memory_order_relaxed); }

private:
    TBlock &Slot(qint64 AIndex)
    {
        return FBlockSlots[static_cast<size_t>(AIndex % qint64(FBlockSlots.size()))];
    }

    qint64 FileEnd(qsizetype AFile) const
    {
        return FStarts[static_cast<size_t>(AFile)] + FFiles[AFile].FSize;
    }

    void Fail(const QString &APlace)
    {
        {
            std::lock_guard lock(FLock);
            if (FFailure.isEmpty())
                FFailure = APlace;
        }
        Stop();
    }

    // Makes file AFile open (its user already counted): the first thread
    // that needs a file opens it, outside the lock so that files are opened
    // side by side; the others wait for that. Returns with FLock held, false
    // when the run stops.
    bool Acquire(std::unique_lock<std::mutex> &ALock, int AFile)
    {
        TOpenFile &open = FOpen[static_cast<size_t>(AFile)];
        if (open.FState == osClosed) {
            open.FState = osOpening;
            ALock.unlock();
            qint64 readable = 0;
            std::vector<TFault> errors;
            const int fd = FOpener.Open(AFile, readable, errors);
            ALock.lock();
            open.FFd = fd;
            open.FReadable = readable;
            if (!errors.empty())
                FOpenErrors.emplace(AFile, std::move(errors));
            open.FState = osOpen;
            FOpenCv.notify_all();
            return true;
        }
        FOpenCv.wait(ALock, [&] { return FStop || open.FState == osOpen; });
        return open.FState == osOpen;
    }

    // One user less (a block that holds bytes of the file counts from its
    // claim on): the file is closed once no later block needs it, so
    // few files are open at a time however small they are.
    void Release(int AFile)
    {
        int close = -1;
        {
            std::lock_guard lock(FLock);
            TOpenFile &open = FOpen[static_cast<size_t>(AFile)];
            if (--open.FUsers == 0 && FileEnd(AFile) <= FClaimedEnd) {
                close = open.FFd;
                open.FFd = -1;
                FOpenErrors.erase(AFile);
            }
        }
        if (close >= 0)
            ::close(close);
    }

    // Sets FFd and FReadable of ASegment (opening its file if need be); every
    // block gets the errors found on opening, the first in piece order is
    // reported. Pad files and files not to be read are never opened. False
    // when the run stops.
    bool Resolve(TBlock &ABlock, TSegment &ASegment)
    {
        if (ASegment.FResolved)
            return true;
        if (FFiles[ASegment.FFile].FSource != phsFile) {
            ASegment.FResolved = true;
            return true;
        }
        if (ASegment.FPrivate) {
            qint64 readable = 0;
            ASegment.FFd = FOpener.Open(ASegment.FFile, readable, ABlock.FErrors);
            ASegment.FReadable = std::clamp<qint64>(readable - ASegment.FFileOffset, 0, ASegment.FLength);
            ASegment.FResolved = true;
            return true;
        }
        std::unique_lock lock(FLock);
        if (!Acquire(lock, ASegment.FFile))
            return false;
        const TOpenFile &open = FOpen[static_cast<size_t>(ASegment.FFile)];
        ASegment.FFd = open.FFd;
        ASegment.FReadable = std::clamp<qint64>(open.FReadable - ASegment.FFileOffset, 0, ASegment.FLength);
        ASegment.FResolved = true;
        const auto errors = FOpenErrors.find(ASegment.FFile);
        if (errors != FOpenErrors.end())
            ABlock.FErrors.insert(ABlock.FErrors.end(), errors->second.begin(), errors->second.end());
        return true;
    }

    void ReleaseSegment(TSegment &ASegment)
    {
        if (ASegment.FReleased)
            return;
        ASegment.FReleased = true;
        if (!ASegment.FPrivate)
            Release(ASegment.FFile);
        else if (ASegment.FFd >= 0)
            ::close(ASegment.FFd);
    }

    // Takes the next block in order; false when there is none or the run stops.
    TBlock *Claim()
    {
        std::unique_lock lock(FLock);
        FClaimCv.wait(lock, [this] {
            return FStop || FNextBlock >= FBlocks || FNextBlock < FDelivered + qint64(FBlockSlots.size());
        });
        if (FStop || FNextBlock >= FBlocks || Cancelled())
            return nullptr;
        const qint64 index = FNextBlock++;
        TBlock &block = Slot(index);
        block.FIndex = index;
        block.FFirstPiece = index * FPiecesPerBlock;
        block.FPieces = static_cast<int>(std::min<qint64>(FPiecesPerBlock, FPieces - block.FFirstPiece));
        block.FBegin = block.FFirstPiece * FPieceLength;
        block.FBytes = std::min(FBlockBytes, FTotal - block.FBegin);
        block.FSegments.clear();
        block.FNoDigest.assign(static_cast<size_t>(block.FPieces), 0);
        block.FErrors.clear();
        block.FDone = false;
        const qint64 end = block.FBegin + block.FBytes;
        // A file without bytes belongs to the block where it starts, one at
        // the very end to the last block.
        const bool last = end == FTotal;
        qsizetype f = FClaimFile;
        // Reserved at once: a block of a million files without bytes would
        // otherwise hold its segments twice while the list grows.
        block.FSegments.reserve(static_cast<size_t>(
            std::upper_bound(FStarts.begin() + f, FStarts.end(), end) - (FStarts.begin() + f)));
        for (; f < FFiles.size(); ++f) {
            const qint64 start = FStarts[static_cast<size_t>(f)];
            const qint64 size = FFiles[f].FSize;
            if (start > end || (start == end && !last))
                break;
            if (size > 0 ? start + size <= block.FBegin : start < block.FBegin)
                continue;
            TSegment segment;
            segment.FFile = static_cast<int>(f);
            const qint64 from = std::max(block.FBegin, start);
            segment.FBlockOffset = from - block.FBegin;
            segment.FFileOffset = from - start;
            segment.FLength = std::min(end, start + size) - from;
            if (FFiles[f].FSource != phsFile)
                segment.FReleased = true;
            else if (FOwnTables || (start >= block.FBegin && start + size <= end && size < PrefetchMinFile))
                segment.FPrivate = true;
            else
                ++FOpen[static_cast<size_t>(f)].FUsers;
            block.FSegments.push_back(segment);
        }
        if (FMode != phmSha1) {
            block.FDataEnd.resize(size_t(block.FPieces));
            for (int p = 0; p < block.FPieces; ++p)
                block.FDataEnd[size_t(p)] = std::min<qint64>(qint64(p + 1) * FPieceLength, block.FBytes);
            for (const TSegment &segment : block.FSegments)
                if (segment.FLength > 0 && FFiles[segment.FFile].FSource == phsZeros) {
                    qint64 &dataEnd = block.FDataEnd[size_t(segment.FBlockOffset / FPieceLength)];
                    dataEnd = std::min(dataEnd, segment.FBlockOffset);
                }
        }
        while (FClaimFile < FFiles.size()) {
            const qint64 fileEnd = FileEnd(FClaimFile);
            if (!(last || fileEnd < end || (fileEnd == end && FFiles[FClaimFile].FSize > 0)))
                break;
            ++FClaimFile;
        }
        FClaimedEnd = end;
        FClaimedAt.store(end, std::memory_order_relaxed);
        const bool wake = FPrefetchWaiting;
        lock.unlock();
        if (wake)
            FPrefetchCv.notify_one();
        return &block;
    }

    static qint64 ReadAt(int AFd, char *ABuffer, qint64 ALength, qint64 AOffset)
    {
        qint64 done = 0;
        while (done < ALength) {
            const ssize_t got =
                ::pread(AFd, ABuffer + done, static_cast<size_t>(ALength - done), AOffset + done);
            if (got > 0)
                done += got;
            else if (got == 0)
                break;
            else if (errno != EINTR)
                return done > 0 ? done : -1;
        }
        return done;
    }

    void MarkNoDigest(TBlock &ABlock, qint64 AFrom, qint64 ATo) const
    {
        for (qint64 p = AFrom / FPieceLength; p <= (ATo - 1) / FPieceLength; ++p)
            ABlock.FNoDigest[static_cast<size_t>(p)] = 1;
    }

    // Reads the bytes [AFrom, ATo) of the block (offsets inside the block)
    // into ABuffer, whose first byte is the block's byte AFrom; ASegment is
    // the segment cursor. Bytes that cannot be read mark their pieces. Without
    // ARead the files are only opened (and released) for their errors. False
    // when the run stops.
    bool ReadRange(TBlock &ABlock, qsizetype &ASegment, char *ABuffer, qint64 AFrom, qint64 ATo, bool ARead)
    {
        while (ASegment < qsizetype(ABlock.FSegments.size())) {
            TSegment &segment = ABlock.FSegments[static_cast<size_t>(ASegment)];
            if (segment.FBlockOffset >= ATo && !(segment.FLength == 0 && ATo == ABlock.FBytes))
                break;
            if (!Resolve(ABlock, segment))
                return false;
            const qint64 segEnd = segment.FBlockOffset + segment.FLength;
            const qint64 from = std::max(AFrom, segment.FBlockOffset);
            const qint64 to = std::min(ATo, segEnd);
            const TPieceHasherSource source = FFiles[segment.FFile].FSource;
            if (from < to && ARead) {
                if (source == phsZeros) {
                    std::memset(ABuffer + (from - AFrom), 0, static_cast<size_t>(to - from));
                } else if (source == phsNone) {
                    MarkNoDigest(ABlock, from, to);
                } else {
                    qint64 readTo = std::clamp(segment.FBlockOffset + segment.FReadable, from, to);
                    if (from < readTo) {
                        const qint64 want = readTo - from;
                        const qint64 fileOffset = segment.FFileOffset + (from - segment.FBlockOffset);
                        const qint64 got = ReadAt(segment.FFd, ABuffer + (from - AFrom), want, fileOffset);
                        if (got < want) {
                            const int err = got < 0 ? errno : 0;
                            const qint64 stop = fileOffset + std::max<qint64>(got, 0);
                            ABlock.FErrors.push_back(FOpener.MakeError(
                                segment.FFile, got < 0 ? phfUnreadable : phfShort, stop, err));
                            segment.FReadable = stop - segment.FFileOffset;
                            readTo = from + std::max<qint64>(got, 0);
                            if (!segment.FPrivate) {
                                std::lock_guard lock(FLock);
                                TOpenFile &open = FOpen[static_cast<size_t>(segment.FFile)];
                                open.FReadable = std::min(open.FReadable, stop);
                            }
                        }
                    }
                    if (readTo < to)
                        MarkNoDigest(ABlock, readTo, to);
                }
            }
            if (segEnd > ATo)
                break;
            ReleaseSegment(segment);
            ++ASegment;
        }
        return true;
    }

    // The SHA-256 digests of the 16 KiB blocks of a piece's data in
    // [AAt, AAt + ACount) (block offsets), into ALeaves; at the piece's end,
    // its root into ADigest.
    bool HashLeaves(EVP_MD_CTX *ACtx, const TBlock &ABlock, qint64 APiece, qint64 APieceStart,
                    qint64 APieceEnd, qint64 AAt, qint64 ACount, const char *ABytes,
                    std::vector<unsigned char> &ALeaves, unsigned char *ADigest) const
    {
        const qint64 dataEnd = ABlock.FDataEnd[size_t(APiece)];
        if (AAt == APieceStart)
            ALeaves.clear();
        for (qint64 at = AAt; at < std::min(AAt + ACount, dataEnd); at += c_MerkleBlockSize) {
            const qint64 length = std::min<qint64>(c_MerkleBlockSize, dataEnd - at);
            const size_t leaf = ALeaves.size();
            ALeaves.resize(leaf + c_MerkleHashSize);
            unsigned int size = 0;
            if (EVP_DigestInit_ex2(ACtx, FMd256, nullptr) != 1 ||
                EVP_DigestUpdate(ACtx, ABytes + (at - AAt), size_t(length)) != 1 ||
                EVP_DigestFinal_ex(ACtx, ALeaves.data() + leaf, &size) != 1)
                return false;
        }
        if (AAt + ACount != APieceEnd)
            return true;
        const qint64 count = qint64(ALeaves.size()) / c_MerkleHashSize;
        if (count == 0) {
            std::memset(ADigest, 0, c_MerkleHashSize);
            return true;
        }
        return MerkleRoot(ALeaves.data(), count, MerkleLeafCount(count), 0, ADigest);
    }

    void WorkLoop()
    {
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        // The leaves have a context of their own: a piece's SHA-1 goes on across windows.
        EVP_MD_CTX *leafCtx = FMode == phmSha1 ? nullptr : EVP_MD_CTX_new();
        QSet<QByteArray> missingFolders;
        t_MissingFolders = &missingFolders;
        if (FOwnTables)
            OwnDescriptorTable(FOpener.FRootFd);
        TBeneathOpener opener(FOpener.FRootFd);
        t_Opener = &opener;
        std::unique_ptr<char[]> buffer(
            new (std::nothrow) char[static_cast<size_t>(std::max<qint64>(1, FWindowBytes))]);
        if (ctx == nullptr || buffer == nullptr || (FMode != phmSha1 && leafCtx == nullptr)) {
            EVP_MD_CTX_free(ctx);
            EVP_MD_CTX_free(leafCtx);
            Fail(QStringLiteral("TPieceHasher.Run -> EVP_MD_CTX_new"));
            return;
        }
        std::vector<unsigned char> leaves;
        while (TBlock *block = Claim()) {
            // A folder replaced while the run goes on is looked up again.
            opener.Forget();
            block->FDigests.resize(static_cast<size_t>(block->FPieces) * DigestSize);
            qsizetype segment = 0;
            bool ok = true;
            for (qint64 from = 0; from < block->FBytes && ok;) {
                if (Cancelled()) {
                    Stop();
                    ok = false;
                    break;
                }
                const qint64 to = from + std::min(FWindowBytes, block->FBytes - from);
                if (!ReadRange(*block, segment, buffer.get(), from, to, true)) {
                    ok = false;
                    break;
                }
                // Hash the window: the pieces (or the part of one) it holds.
                qint64 pieceEnd = 0;
                for (qint64 at = from; at < to && ok;) {
                    const qint64 piece = at / FPieceLength;
                    const qint64 pieceStart = piece * FPieceLength;
                    pieceEnd = pieceStart + std::min(FPieceLength, block->FBytes - pieceStart);
                    const qint64 count = std::min(to, pieceEnd) - at;
                    if (block->FNoDigest[static_cast<size_t>(piece)] == 0) {
                        unsigned char *digest = block->FDigests.data() + piece * DigestSize;
                        if (FMode != phmMerkle) {
                            if (at == pieceStart)
                                ok = EVP_DigestInit_ex2(ctx, FMd, nullptr) == 1;
                            ok = ok && EVP_DigestUpdate(ctx, buffer.get() + (at - from),
                                                        static_cast<size_t>(count)) == 1;
                            if (ok && at + count == pieceEnd) {
                                unsigned int size = 0;
                                ok = EVP_DigestFinal_ex(ctx, digest, &size) == 1;
                            }
                        }
                        if (ok && FMode != phmSha1)
                            ok = HashLeaves(leafCtx, *block, piece, pieceStart, pieceEnd, at, count,
                                            buffer.get() + (at - from), leaves,
                                            digest + (FMode == phmBoth ? Sha1Size : 0));
                        if (!ok)
                            Fail(QStringLiteral("TPieceHasher.Run -> EVP_DigestFinal_ex"));
                    }
                    at += count;
                }
                from = to;
                // The rest of a spoilt piece is not read; its files are
                // still opened, to report them.
                const qint64 lastPiece = (to - 1) / FPieceLength;
                if (ok && pieceEnd > to && block->FNoDigest[static_cast<size_t>(lastPiece)] != 0) {
                    ok = ReadRange(*block, segment, nullptr, to, pieceEnd, false);
                    from = pieceEnd;
                }
            }
            // Files without bytes at the end of the block.
            ok = ok && ReadRange(*block, segment, nullptr, block->FBytes, block->FBytes, false);
            if (!ok) {
                // The run stops: files only this block held are closed here.
                for (TSegment &open : block->FSegments)
                    if (open.FPrivate)
                        ReleaseSegment(open);
                break;
            }
            {
                std::lock_guard lock(FLock);
                block->FDone = true;
            }
            FDoneCv.notify_all();
        }
        EVP_MD_CTX_free(ctx);
        EVP_MD_CTX_free(leafCtx);
        t_MissingFolders = nullptr;
        t_Opener = nullptr;
    }

    // Whether the byte at AOffset is in the page cache: a hint for data that
    // is already there would only cost the lookup of every page.
    static bool Cached(int AFd, qint64 AOffset)
    {
        char byte;
        iovec vec{&byte, 1};
        return ::preadv2(AFd, &vec, 1, AOffset, RWF_NOWAIT) == 1;
    }

    // Hints the kernel to read the large files in order, up to a bounded
    // distance ahead of the blocks claimed.
    // Waits until APos is within the prefetch distance of the claimed
    // blocks; false when the run stops.
    bool PrefetchTurn(qint64 APos)
    {
        if (APos - FClaimedAt.load(std::memory_order_relaxed) < PrefetchDistance)
            return true;
        std::unique_lock lock(FLock);
        FPrefetchWaiting = true;
        FPrefetchCv.wait(lock, [&] { return FStop || APos - FClaimedEnd < PrefetchDistance; });
        FPrefetchWaiting = false;
        return !FStop;
    }

    void PrefetchLoop()
    {
        for (qsizetype f = 0; f < FFiles.size(); ++f) {
            if (FFiles[f].FSource != phsFile || FFiles[f].FSize < PrefetchMinFile)
                continue;
            const qint64 start = FStarts[static_cast<size_t>(f)];
            if (!PrefetchTurn(start))
                return;
            int fd = -1;
            qint64 readable = 0;
            {
                std::unique_lock lock(FLock);
                TOpenFile &open = FOpen[static_cast<size_t>(f)];
                // A file already closed again is not opened twice.
                if (open.FState == osOpen && open.FFd < 0)
                    continue;
                ++open.FUsers;
                if (!Acquire(lock, static_cast<int>(f)))
                    return;
                fd = open.FFd;
                readable = open.FReadable;
            }
            // Data read in order leaves the cache oldest first: where the
            // start of a stretch is still there, so is the rest, and the
            // stretches looked at grow while that lasts.
            qint64 step = PrefetchChunk;
            for (qint64 from = 0; fd >= 0 && from < readable;) {
                if (!PrefetchTurn(start + from)) {
                    Release(static_cast<int>(f));
                    return;
                }
                const qint64 length = std::min(step, readable - from);
                if (Cached(fd, from)) {
                    step = std::min(2 * step, MaxPrefetchSkip);
                } else {
                    ::posix_fadvise(fd, from, length, POSIX_FADV_WILLNEED);
                    step = PrefetchChunk;
                }
                from += length;
            }
            Release(static_cast<int>(f));
        }
    }

    const TOpener &FOpener;
    const QList<TPieceHasherFile> &FFiles;
    const std::vector<qint64> &FStarts;
    const qint64 FPieceLength;
    const qint64 FTotal;
    const std::atomic<bool> *FCancel;
    const int FWorkers;
    qint64 FPieces = 0;
    int FPiecesPerBlock = 1;
    qint64 FBlockBytes = 0;
    qint64 FBlocks = 0;
    qint64 FWindowBytes = 0;
    EVP_MD *FMd = nullptr;
    EVP_MD *FMd256 = nullptr;
    const TPieceHasherMode FMode;
    const int DigestSize;
    const bool FOwnTables;

    std::vector<std::thread> FThreads;
    mutable std::mutex FLock;
    std::condition_variable FClaimCv;
    std::condition_variable FOpenCv;
    std::condition_variable FDoneCv;
    std::condition_variable FPrefetchCv;
    std::vector<TBlock> FBlockSlots;
    std::vector<TOpenFile> FOpen;
    std::unordered_map<int, std::vector<TFault>> FOpenErrors; // found on opening
    qint64 FNextBlock = 0;
    qint64 FDelivered = 0;
    qint64 FClaimedEnd = 0;
    std::atomic<qint64> FClaimedAt{0}; // FClaimedEnd, for the prefetcher without the lock
    bool FPrefetchWaiting = false;
    qsizetype FClaimFile = 0;
    bool FStop = false;
    QString FFailure;
};

} // namespace

TPieceHasher::TPieceHasher(const QList<TPieceHasherFile> &AFiles, qint64 APieceLength,
                           const std::atomic<bool> *ACancel, int AThreads)
    : FFiles(AFiles), FPieceLength(std::max<qint64>(1, APieceLength)), FCancel(ACancel),
      FThreads(AThreads > 0 ? AThreads : UsableCpus())
{
    for (qsizetype i = 0; i < FFiles.size(); ++i) {
        // Written only when needed: the list stays shared with the caller's.
        if (FFiles.at(i).FSize < 0)
            FFiles[i].FSize = 0;
        if (__builtin_add_overflow(FTotalSize, FFiles.at(i).FSize, &FTotalSize)) {
            FTotalSize = std::numeric_limits<qint64>::max();
            FTooLong = true;
        }
    }
}

TPieceHasher::~TPieceHasher() = default;

void TPieceHasher::SetDigestHandler(TDigestHandler AHandler)
{
    FOnDigest = std::move(AHandler);
}

void TPieceHasher::SetErrorHandler(TErrorHandler AHandler)
{
    FOnError = std::move(AHandler);
}

void TPieceHasher::SetProgressHandler(TProgressHandler AHandler)
{
    FOnProgress = std::move(AHandler);
}

void TPieceHasher::SetKeepErrors(bool AKeep)
{
    FKeepErrors = AKeep;
}

void TPieceHasher::SetMode(TPieceHasherMode AMode)
{
    FMode = AMode;
}

int TPieceHasher::DigestSize(TPieceHasherMode AMode)
{
    return AMode == phmSha1 ? Sha1Size : AMode == phmMerkle ? c_MerkleHashSize : Sha1Size + c_MerkleHashSize;
}

void TPieceHasher::SetRootFolder(int ARootFd)
{
    FRootFd = ARootFd;
}

void TPieceHasher::SetBeforeOpenHook(TBeforeOpenHook AHook)
{
    FBeforeOpen = std::move(AHook);
}

qint64 TPieceHasher::NumberOfPieces() const
{
    return FTotalSize / FPieceLength + (FTotalSize % FPieceLength != 0 ? 1 : 0);
}

TPieceHasherResult TPieceHasher::Run()
{
    if (FRan) {
        FFailureText = QStringLiteral("TPieceHasher.Run -> run twice");
        return phrFailed;
    }
    FRan = true;
    if (FTooLong) {
        FFailureText = QStringLiteral("TPieceHasher.Run -> total size beyond 2^63 - 1 bytes");
        return phrFailed;
    }
    const auto cancelled = [this] { return FCancel != nullptr && FCancel->load(); };
    if (cancelled())
        return phrCancelled;
    std::vector<qint64> starts;
    starts.reserve(static_cast<size_t>(FFiles.size()));
    qint64 start = 0;
    for (const TPieceHasherFile &file : std::as_const(FFiles)) {
        starts.push_back(start);
        start += file.FSize;
    }
    const TOpener opener{FFiles, starts, FPieceLength, FRootFd, FBeforeOpen};
    const auto report = [this](const TPieceHasherFileError &AError) {
        if (FKeepErrors)
            FErrors.append(AError);
        if (FOnError)
            FOnError(AError);
    };
    if (FTotalSize == 0) {
        // Files without bytes are still looked at.
        for (int i = 0; i < FFiles.size() && !cancelled(); ++i) {
            if (FFiles[i].FSource != phsFile)
                continue;
            qint64 readable = 0;
            std::vector<TFault> faults;
            opener.Open(i, readable, faults);
            for (const TFault &fault : faults)
                report(opener.Report(fault));
        }
        return cancelled() ? phrCancelled : phrDone;
    }
    // Many tiny files: opening them is the work, and the workers do it in
    // descriptor tables of their own where the kernel allows.
    const bool tinyFiles = FFiles.size() > 1024 && FTotalSize / FFiles.size() < MaxTinyFileAverage;
    if (FMode != phmSha1 && FPieceLength % c_MerkleBlockSize != 0) {
        FFailureText = QStringLiteral("TPieceHasher.Run -> piece length not a multiple of 16 KiB");
        return phrFailed;
    }
    const int workers = tinyFiles ? std::min(FThreads, MaxTinyFileWorkers) : FThreads;
    TRun run(opener, FTotalSize, FCancel, workers, FMode, tinyFiles);
    const int digestSize = DigestSize(FMode);
    if (!run.Start()) {
        FFailureText = run.Failure();
        return phrFailed;
    }
    // An error found on opening a file may concern pieces of a later block.
    // Blocks are read side by side, so one file may be reported by several;
    // the first report in piece order counts. Every piece up to the last one
    // of a reported error is delivered without digest. A block's own errors
    // are reported from the block; only those for later pieces are kept, so
    // a block that opens a million missing files holds them once.
    TFaults pending;                  // for pieces of later blocks, in piece order
    std::vector<std::uint32_t> fresh; // the block's unreported errors, in piece order
    size_t nextFresh = 0;
    TBlock *block = nullptr;
    std::vector<bool> reported(static_cast<size_t>(FFiles.size()), false);
    qint64 spoiltUntil = -1;
    qint64 done = 0;
    const auto flush = [&](qint64 APiece) {
        for (;;) {
            const TFault *kept =
                !pending.empty() && opener.FirstPiece(pending.front()) <= APiece ? &pending.front() : nullptr;
            const TFault *own =
                nextFresh < fresh.size() && opener.FirstPiece(block->FErrors[fresh[nextFresh]]) <= APiece
                    ? &block->FErrors[fresh[nextFresh]]
                    : nullptr;
            if (kept == nullptr && own == nullptr)
                break;
            // Earlier blocks' reports first for the same piece.
            const bool fromKept =
                kept != nullptr && (own == nullptr || opener.FirstPiece(*kept) <= opener.FirstPiece(*own));
            const TPieceHasherFileError error = opener.Report(fromKept ? *kept : *own);
            spoiltUntil = std::max(spoiltUntil, error.FLastPiece);
            report(error);
            if (fromKept)
                pending.pop_front();
            else
                ++nextFresh;
        }
    };
    qint64 index = 0;
    for (; index < run.Blocks(); ++index) {
        block = run.NextDone(index);
        if (block == nullptr)
            break;
        fresh.clear();
        nextFresh = 0;
        for (size_t e = 0; e < block->FErrors.size(); ++e) {
            const TFault &fault = block->FErrors[e];
            if (reported[static_cast<size_t>(fault.FFile)])
                continue;
            reported[static_cast<size_t>(fault.FFile)] = true;
            fresh.push_back(static_cast<std::uint32_t>(e));
        }
        std::stable_sort(fresh.begin(), fresh.end(), [&](std::uint32_t A, std::uint32_t B) {
            return opener.FirstPiece(block->FErrors[A]) < opener.FirstPiece(block->FErrors[B]);
        });
        for (int i = 0; i < block->FPieces; ++i) {
            if (cancelled())
                break;
            const qint64 piece = block->FFirstPiece + i;
            flush(piece);
            if (FOnDigest) {
                const QByteArray digest =
                    piece <= spoiltUntil || block->FNoDigest[static_cast<size_t>(i)] != 0
                        ? QByteArray()
                        : QByteArray(reinterpret_cast<const char *>(block->FDigests.data()) + i * digestSize,
                                     digestSize);
                FOnDigest(piece, digest);
            }
            done += std::min(FPieceLength, FTotalSize - piece * FPieceLength);
        }
        for (; nextFresh < fresh.size(); ++nextFresh) {
            const TFault &fault = block->FErrors[fresh[nextFresh]];
            auto at = pending.end();
            while (at != pending.begin() && opener.FirstPiece(*std::prev(at)) > opener.FirstPiece(fault))
                --at;
            pending.insert(at, fault);
        }
        fresh.clear();
        run.Recycle(block);
        block = nullptr;
        if (cancelled())
            break;
        if (FOnProgress)
            FOnProgress(done);
    }
    run.Stop();
    if (cancelled())
        return phrCancelled;
    FFailureText = run.Failure();
    if (!FFailureText.isEmpty())
        return phrFailed;
    // Files without bytes after the last piece.
    flush(std::numeric_limits<qint64>::max());
    return phrDone;
}
