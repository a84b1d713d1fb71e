// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "torrent/uPieceHasher.h"

#include <QFile>

#include <openssl/evp.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

// How the work is shared: the data is cut into blocks of whole pieces, which
// the workers claim in order. Each worker reads its block in windows small
// enough to stay in its core's cache and hashes every window right after
// reading it, so the bytes are touched twice while hot and no buffer is
// handed between threads. Data already in the page cache is read by all
// workers at once (reads that never wait for the device); data that must come
// from the device is read in one large read for the rest of the block, by one
// worker at a time and in block order (the "turn"), so the device sees one
// sequential stream per file. A file is opened by the first worker that needs
// it and closed when no block needs it any more. Finished blocks keep only
// their digests until the caller's thread delivers them in order; workers
// run at most a fixed number of blocks ahead of delivery, which bounds memory
// to one block buffer per worker (of which cached data touches one window)
// plus the digests of those blocks.

namespace {

constexpr qint64 BlockBytes = 4 * 1024 * 1024;
// One read: fits the second-level cache with room for the hashing.
constexpr qint64 ReadBytes = 256 * 1024;
constexpr int DigestSize = 20;
// Keeps the digests of one block small when pieces are tiny.
constexpr qint64 MaxPiecesPerBlock = 16384;
// Digests of finished blocks waiting for delivery, at most (unless pieces are
// tiny: then 4 blocks per worker).
constexpr qint64 DigestBudget = 8 * 1024 * 1024;
constexpr qint64 MaxBlocksAhead = 4096;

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
};

struct TBlock {
    qint64 FIndex = -1;
    qint64 FFirstPiece = 0;
    int FPieces = 0;
    qint64 FBegin = 0;
    qint64 FBytes = 0;
    std::vector<TSegment> FSegments;
    std::vector<unsigned char> FDigests;
    QList<TPieceHasherFileError> FErrors;
    bool FReadDone = false;
    bool FDone = false;
};

enum TOpenState : char { osClosed, osOpening, osOpen };

// A file of the data; opened by the first worker that needs it, closed when
// the last block with bytes of it has been read.
struct TOpenFile {
    int FFd = -1;
    qint64 FReadable = 0;
    int FUsers = 0;
    TOpenState FState = osClosed;
    QList<TPieceHasherFileError> FErrors; // found on opening
};

QString SystemText(int AErrno)
{
    return QString::fromLocal8Bit(std::strerror(AErrno));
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

class TRun {
public:
    TRun(const QList<TPieceHasherFile> &AFiles, qint64 APieceLength, qint64 ATotal,
         const std::atomic<bool> *ACancel, int AWorkers, int ARootFd)
        : FRootFd(ARootFd), FFiles(AFiles), FPieceLength(APieceLength), FTotal(ATotal), FCancel(ACancel), FWorkers(AWorkers)
    {
        FPieces = (FTotal + FPieceLength - 1) / FPieceLength;
        FPiecesPerBlock =
            static_cast<int>(std::clamp<qint64>(BlockBytes / FPieceLength, 1, MaxPiecesPerBlock));
        FBlockBytes = FPiecesPerBlock * FPieceLength;
        FBlocks = (FPieces + FPiecesPerBlock - 1) / FPiecesPerBlock;
        // Windows of whole pieces when pieces are small, else parts of one piece.
        FWindowBytes = FPieceLength <= ReadBytes ? (ReadBytes / FPieceLength) * FPieceLength : ReadBytes;
        FWindowBytes = std::min(FWindowBytes, FTotal);
        qint64 start = 0;
        for (const TPieceHasherFile &file : FFiles) {
            FStarts.push_back(start);
            start += file.FSize;
        }
        FOpen.resize(static_cast<size_t>(FFiles.size()));
        // The caller's thread may lag behind the workers for a while (it is
        // one more thread than there are cores): let the workers run ahead
        // as far as a small budget of digests allows.
        const qint64 slots = std::clamp<qint64>(DigestBudget / (qint64(FPiecesPerBlock) * DigestSize),
                                                4 * qint64(FWorkers) + 4, MaxBlocksAhead);
        FBlockSlots.resize(static_cast<size_t>(std::min(slots, FBlocks)));
        FMd = EVP_MD_fetch(nullptr, "SHA1", nullptr);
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
        if (FMd == nullptr) {
            Fail(QStringLiteral("TPieceHasher.Run -> EVP_MD_fetch"));
            return false;
        }
        try {
            const int workers = static_cast<int>(std::min<qint64>(FWorkers, FBlocks));
            for (int i = 0; i < workers; ++i)
                FThreads.emplace_back([this] { WorkLoop(); });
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
        FTurnCv.notify_all();
        FOpenCv.notify_all();
        FDoneCv.notify_all();
    }

    bool Cancelled() const { return FCancel != nullptr && FCancel->load(std::memory_order_relaxed); }

private:
    TBlock &Slot(qint64 AIndex)
    {
        return FBlockSlots[static_cast<size_t>(AIndex % qint64(FBlockSlots.size()))];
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

    TPieceHasherFileError MakeError(int AFile, TPieceHasherFileErrorKind AKind, qint64 AOffset,
                                    int AErrno) const
    {
        const qint64 start = FStarts[static_cast<size_t>(AFile)];
        const qint64 size = FFiles[AFile].FSize;
        TPieceHasherFileError error;
        error.FFileIndex = AFile;
        error.FPath = FFiles[AFile].FPath;
        error.FKind = AKind;
        error.FOffset = AOffset;
        error.FFirstPiece = (start + AOffset) / FPieceLength;
        error.FLastPiece = (start + size - 1) / FPieceLength;
        if (AErrno != 0)
            error.FMessage = SystemText(AErrno);
        return error;
    }

    // Opens AFile (without FLock held): the descriptor or -1, how much of it
    // can be read, and what was wrong with it.
    int OpenNow(int AFile, qint64 &AReadable, QList<TPieceHasherFileError> &AErrors) const
    {
        AReadable = FFiles[AFile].FSize;
        const QByteArray &name = FFiles[AFile].FPath;
        // Without O_NONBLOCK a named pipe in place of a file would block the open.
        const int fd = FRootFd >= 0 ? ::openat(FRootFd, name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)
                                    : ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            const int err = errno;
            AErrors.append(
                MakeError(AFile, err == ENOENT || err == ENOTDIR ? phfMissing : phfUnreadable, 0, err));
            AReadable = 0;
            return fd;
        }
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < FFiles[AFile].FSize) {
            AErrors.append(MakeError(AFile, phfShort, st.st_size, 0));
            AReadable = st.st_size;
        }
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        return fd;
    }

    // Makes the file of ASegment open: the first block that needs a file opens
    // it, outside the lock so that workers open files side by side; the others
    // wait for that. Every block gets the errors found on opening; the first
    // in piece order is reported. False when the run stops.
    bool OpenSegment(TBlock &ABlock, TSegment &ASegment)
    {
        if (ASegment.FResolved)
            return true;
        TOpenFile &open = FOpen[static_cast<size_t>(ASegment.FFile)];
        bool opened = false;
        {
            std::unique_lock lock(FLock);
            if (open.FState == osClosed) {
                open.FState = osOpening;
                lock.unlock();
                qint64 readable = 0;
                QList<TPieceHasherFileError> errors;
                const int fd = OpenNow(ASegment.FFile, readable, errors);
                lock.lock();
                open.FFd = fd;
                open.FReadable = readable;
                open.FErrors = errors;
                open.FState = osOpen;
                opened = true;
            } else {
                FOpenCv.wait(lock, [&] { return FStop || open.FState == osOpen; });
                if (open.FState != osOpen)
                    return false;
            }
            ASegment.FFd = open.FFd;
            ASegment.FReadable =
                std::clamp<qint64>(open.FReadable - ASegment.FFileOffset, 0, ASegment.FLength);
            ASegment.FResolved = true;
            ABlock.FErrors += open.FErrors;
        }
        if (opened)
            FOpenCv.notify_all();
        return true;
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
        block.FErrors.clear();
        block.FReadDone = false;
        block.FDone = false;
        const qint64 end = block.FBegin + block.FBytes;
        for (qsizetype f = FClaimFile; f < FFiles.size() && FStarts[static_cast<size_t>(f)] < end; ++f) {
            const qint64 start = FStarts[static_cast<size_t>(f)];
            const qint64 size = FFiles[f].FSize;
            if (start + size <= block.FBegin)
                continue;
            ++FOpen[static_cast<size_t>(f)].FUsers;
            TSegment segment;
            segment.FFile = static_cast<int>(f);
            const qint64 from = std::max(block.FBegin, start);
            segment.FBlockOffset = from - block.FBegin;
            segment.FFileOffset = from - start;
            segment.FLength = std::min(end, start + size) - from;
            block.FSegments.push_back(segment);
        }
        while (FClaimFile < FFiles.size() &&
               FStarts[static_cast<size_t>(FClaimFile)] + FFiles[FClaimFile].FSize <= end)
            ++FClaimFile;
        FClaimedEnd = end;
        return &block;
    }

    // The block is done with the file of ASegment: it is closed once no
    // later block needs it, so a worker keeps few files open however small
    // they are.
    void ReleaseSegment(TSegment &ASegment)
    {
        if (ASegment.FReleased)
            return;
        ASegment.FReleased = true;
        int close = -1;
        {
            std::lock_guard lock(FLock);
            TOpenFile &open = FOpen[static_cast<size_t>(ASegment.FFile)];
            const qint64 fileEnd =
                FStarts[static_cast<size_t>(ASegment.FFile)] + FFiles[ASegment.FFile].FSize;
            if (--open.FUsers == 0 && fileEnd <= FClaimedEnd && open.FFd >= 0) {
                close = open.FFd;
                open.FFd = -1;
            }
        }
        if (close >= 0)
            ::close(close);
    }

    // Waits until every earlier block has been read; from then on this block
    // may read from the device.
    bool TakeTurn(qint64 AIndex)
    {
        std::unique_lock lock(FLock);
        FTurnCv.wait(lock, [&] { return FStop || FReadTurn >= AIndex; });
        return !FStop;
    }

    void FinishRead(TBlock &ABlock)
    {
        for (TSegment &segment : ABlock.FSegments)
            ReleaseSegment(segment);
        {
            std::lock_guard lock(FLock);
            ABlock.FReadDone = true;
            while (FReadTurn < FNextBlock && Slot(FReadTurn).FIndex == FReadTurn && Slot(FReadTurn).FReadDone)
                ++FReadTurn;
        }
        FTurnCv.notify_all();
    }

    // Reads up to ALength bytes at AOffset into ABuffer and returns how many
    // were read (short only at the end of the file), or -1 with errno. Without
    // ABlocking only bytes in the page cache are read; the count then ends
    // where the cache does (AMore tells that more could come from the device).
    qint64 ReadAt(int AFd, char *ABuffer, qint64 ALength, qint64 AOffset, bool ABlocking, bool &AMore)
    {
        AMore = false;
        qint64 done = 0;
        while (done < ALength) {
            ssize_t got;
            if (!ABlocking) {
                iovec vec{ABuffer + done, static_cast<size_t>(ALength - done)};
                got = ::preadv2(AFd, &vec, 1, AOffset + done, RWF_NOWAIT);
                if (got < 0 &&
                    (errno == EAGAIN || errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL)) {
                    if (errno != EAGAIN)
                        FNoWait.store(false, std::memory_order_relaxed);
                    AMore = true;
                    return done;
                }
            } else {
                got = ::pread(AFd, ABuffer + done, static_cast<size_t>(ALength - done), AOffset + done);
            }
            if (got > 0)
                done += got;
            else if (got == 0)
                break;
            else if (errno != EINTR)
                return done > 0 ? done : -1;
        }
        return done;
    }

    // Reads the bytes [AFrom, ATo) of the block (offsets inside the block)
    // into ABuffer, whose first byte is the block's byte ABase; ASegment is
    // the segment cursor. Bytes that cannot be read stay as they are: their
    // pieces are spoilt through the errors. Without ABlocking it stops where
    // the page cache ends and returns that offset; otherwise it returns ATo;
    // -1 when the run stops.
    qint64 ReadRange(TBlock &ABlock, qsizetype &ASegment, char *ABuffer, qint64 ABase, qint64 AFrom,
                     qint64 ATo, bool ABlocking)
    {
        qint64 at = AFrom;
        while (ASegment < qsizetype(ABlock.FSegments.size())) {
            TSegment &segment = ABlock.FSegments[static_cast<size_t>(ASegment)];
            const qint64 segEnd = segment.FBlockOffset + segment.FLength;
            const qint64 from = std::max(at, segment.FBlockOffset);
            const qint64 to = std::min(ATo, segEnd);
            if (from >= ATo)
                break;
            if (!OpenSegment(ABlock, segment))
                return -1;
            const qint64 readTo = std::min(to, segment.FBlockOffset + segment.FReadable);
            if (from < readTo) {
                const qint64 want = readTo - from;
                const qint64 fileOffset = segment.FFileOffset + (from - segment.FBlockOffset);
                bool more = false;
                const qint64 got =
                    ReadAt(segment.FFd, ABuffer + (from - ABase), want, fileOffset, ABlocking, more);
                if (more)
                    return from + got;
                if (got < want) {
                    const int err = got < 0 ? errno : 0;
                    const qint64 stop = fileOffset + std::max<qint64>(got, 0);
                    ABlock.FErrors.append(
                        MakeError(segment.FFile, got < 0 ? phfUnreadable : phfShort, stop, err));
                    segment.FReadable = stop - segment.FFileOffset;
                    std::lock_guard lock(FLock);
                    TOpenFile &open = FOpen[static_cast<size_t>(segment.FFile)];
                    open.FReadable = std::min(open.FReadable, stop);
                }
            }
            at = to;
            if (to < segEnd)
                break;
            ReleaseSegment(segment);
            ++ASegment;
        }
        return ATo;
    }

    void WorkLoop()
    {
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        if (ctx == nullptr) {
            Fail(QStringLiteral("TPieceHasher.Run -> EVP_MD_CTX_new"));
            return;
        }
        // Room for one block; cached data only ever touches its first window.
        const size_t bufferBytes = static_cast<size_t>(std::min(FBlockBytes, FTotal));
        void *memory =
            ::mmap(nullptr, bufferBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) {
            EVP_MD_CTX_free(ctx);
            Fail(QStringLiteral("TPieceHasher.Run -> mmap"));
            return;
        }
        char *buffer = static_cast<char *>(memory);
        while (TBlock *block = Claim()) {
            block->FDigests.resize(static_cast<size_t>(block->FPieces) * DigestSize);
            qsizetype segment = 0;
            qint64 read = 0; // bytes of the block read so far
            qint64 base = 0; // the block offset of buffer[0]
            bool ok = true;
            for (qint64 from = 0; from < block->FBytes && ok; from += FWindowBytes) {
                if (Cancelled()) {
                    Stop();
                    ok = false;
                    break;
                }
                const qint64 to = std::min(block->FBytes, from + FWindowBytes);
                if (read < to) {
                    // Cached data is read window by window, so each window is
                    // hashed while it is still in this core's cache. The rest
                    // of a block that must come from the device is read at
                    // once, in the block's turn, and the turn passed on.
                    base = from;
                    if (FNoWait.load(std::memory_order_relaxed))
                        read = ReadRange(*block, segment, buffer, base, read, to, false);
                    if (read >= 0 && read < to) {
                        if (!TakeTurn(block->FIndex)) {
                            ok = false;
                            break;
                        }
                        read = ReadRange(*block, segment, buffer, base, read, block->FBytes, true);
                    }
                    if (read < 0) {
                        ok = false;
                        break;
                    }
                    if (read == block->FBytes)
                        FinishRead(*block);
                }
                // Hash the window: the pieces (or the part of one) it holds.
                for (qint64 at = from; at < to && ok;) {
                    const qint64 piece = at / FPieceLength;
                    const qint64 pieceStart = piece * FPieceLength;
                    const qint64 pieceEnd = std::min(block->FBytes, pieceStart + FPieceLength);
                    const qint64 count = std::min(to, pieceEnd) - at;
                    if (at == pieceStart)
                        ok = EVP_DigestInit_ex2(ctx, FMd, nullptr) == 1;
                    ok = ok && EVP_DigestUpdate(ctx, buffer + (at - base), static_cast<size_t>(count)) == 1;
                    at += count;
                    if (ok && at == pieceEnd) {
                        unsigned int size = 0;
                        ok = EVP_DigestFinal_ex(ctx, block->FDigests.data() + piece * DigestSize, &size) == 1;
                    }
                    if (!ok)
                        Fail(QStringLiteral("TPieceHasher.Run -> EVP_DigestFinal_ex"));
                }
            }
            if (!ok)
                break;
            {
                std::lock_guard lock(FLock);
                block->FDone = true;
            }
            FDoneCv.notify_all();
        }
        ::munmap(memory, bufferBytes);
        EVP_MD_CTX_free(ctx);
    }

    const int FRootFd;
    const QList<TPieceHasherFile> &FFiles;
    const qint64 FPieceLength;
    const qint64 FTotal;
    const std::atomic<bool> *FCancel;
    const int FWorkers;
    qint64 FPieces = 0;
    int FPiecesPerBlock = 1;
    qint64 FBlockBytes = 0;
    qint64 FBlocks = 0;
    qint64 FWindowBytes = 0;
    std::vector<qint64> FStarts;
    EVP_MD *FMd = nullptr;
    std::atomic<bool> FNoWait{true};

    std::vector<std::thread> FThreads;
    mutable std::mutex FLock;
    std::condition_variable FClaimCv;
    std::condition_variable FTurnCv;
    std::condition_variable FOpenCv;
    std::condition_variable FDoneCv;
    std::vector<TBlock> FBlockSlots;
    std::vector<TOpenFile> FOpen;
    qint64 FNextBlock = 0;
    qint64 FDelivered = 0;
    qint64 FReadTurn = 0;
    qint64 FClaimedEnd = 0;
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
    for (const TPieceHasherFile &file : FFiles)
        FTotalSize += std::max<qint64>(0, file.FSize);
    for (TPieceHasherFile &file : FFiles)
        file.FSize = std::max<qint64>(0, file.FSize);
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
    return (FTotalSize + FPieceLength - 1) / FPieceLength;
}

TPieceHasherResult TPieceHasher::Run()
{
    if (FRan) {
        FFailureText = QStringLiteral("TPieceHasher.Run -> run twice");
        return phrFailed;
    }
    FRan = true;
    const auto cancelled = [this] { return FCancel != nullptr && FCancel->load(); };
    if (cancelled())
        return phrCancelled;
    if (FTotalSize == 0)
        return phrDone;
    TRun run(FFiles, FPieceLength, FTotalSize, FCancel, FThreads, FRootFd);
    if (!run.Start()) {
        FFailureText = run.Failure();
        return phrFailed;
    }
    // An error found on opening a file may concern pieces of a later block.
    // Blocks are read side by side, so one file may be reported by several;
    // the first report in piece order counts. Every piece up to the last one
    // of a reported error is delivered without digest.
    QList<TPieceHasherFileError> pending;
    qsizetype nextPending = 0;
    std::vector<bool> reported(static_cast<size_t>(FFiles.size()), false);
    qint64 spoiltUntil = -1;
    qint64 done = 0;
    for (qint64 index = 0; index < run.Blocks(); ++index) {
        TBlock *block = run.NextDone(index);
        if (block == nullptr)
            break;
        for (const TPieceHasherFileError &error : std::as_const(block->FErrors)) {
            if (reported[static_cast<size_t>(error.FFileIndex)])
                continue;
            reported[static_cast<size_t>(error.FFileIndex)] = true;
            qsizetype at = pending.size();
            while (at > nextPending && pending[at - 1].FFirstPiece > error.FFirstPiece)
                --at;
            pending.insert(at, error);
        }
        for (int i = 0; i < block->FPieces; ++i) {
            if (cancelled())
                break;
            const qint64 piece = block->FFirstPiece + i;
            while (nextPending < pending.size() && pending[nextPending].FFirstPiece <= piece) {
                const TPieceHasherFileError &error = pending[nextPending];
                spoiltUntil = std::max(spoiltUntil, error.FLastPiece);
                FErrors.append(error);
                if (FOnError)
                    FOnError(error);
                ++nextPending;
            }
            if (FOnDigest) {
                const QByteArray digest =
                    piece <= spoiltUntil
                        ? QByteArray()
                        : QByteArray(reinterpret_cast<const char *>(block->FDigests.data()) + i * DigestSize,
                                     DigestSize);
                FOnDigest(piece, digest);
            }
            done += std::min(FPieceLength, FTotalSize - piece * FPieceLength);
        }
        run.Recycle(block);
        if (cancelled())
            break;
        if (FOnProgress)
            FOnProgress(done);
    }
    run.Stop();
    if (cancelled())
        return phrCancelled;
    FFailureText = run.Failure();
    return FFailureText.isEmpty() ? phrDone : phrFailed;
}
