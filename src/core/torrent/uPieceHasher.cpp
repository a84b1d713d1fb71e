// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "torrent/uPieceHasher.h"

#include <QFile>

#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr qint64 BlockBytes = 4 * 1024 * 1024;
constexpr qint64 MaxPoolBytes = 512 * 1024 * 1024;
constexpr int DigestSize = 20;
// Keeps the digests of one block small when pieces are tiny.
constexpr qint64 MaxPiecesPerBlock = 16384;

// Consecutive whole pieces, read at once and hashed by one worker.
struct TBlock {
    qint64 FIndex = -1;
    qint64 FFirstPiece = 0;
    int FPieces = 0;
    qint64 FBytes = 0;
    char *FData = nullptr;
    std::vector<char> FUnread;
    std::vector<unsigned char> FDigests;
    QList<TPieceHasherFileError> FErrors;
};

QString SystemText(int AErrno)
{
    return QString::fromLocal8Bit(std::strerror(AErrno));
}

class TRun {
public:
    TRun(const QList<TPieceHasherFile> &AFiles, qint64 APieceLength, qint64 ATotal,
         const std::atomic<bool> *ACancel, int AWorkers)
        : FFiles(AFiles), FPieceLength(APieceLength), FTotal(ATotal), FCancel(ACancel),
          FWorkers(AWorkers)
    {
        FPieces = (FTotal + FPieceLength - 1) / FPieceLength;
        FPiecesPerBlock = static_cast<int>(std::clamp<qint64>(BlockBytes / FPieceLength, 1, MaxPiecesPerBlock));
        FBlockBytes = FPiecesPerBlock * FPieceLength;
        FBlocks = (FPieces + FPiecesPerBlock - 1) / FPiecesPerBlock;
        qint64 pool = std::clamp<qint64>(MaxPoolBytes / FBlockBytes, 3, FWorkers + 3);
        pool = std::min(pool, FBlocks);
        const qint64 bufferBytes = std::min(FBlockBytes, FTotal);
        qint64 start = 0;
        for (const TPieceHasherFile &file : FFiles) {
            FStarts.push_back(start);
            start += file.FSize;
        }
        FMd = EVP_MD_fetch(nullptr, "SHA1", nullptr);
        // One mapping with huge pages where the system allows them: fewer
        // faults and TLB misses for the reader's copies. A buffer goes back to
        // the reader once hashed; only the digests wait for their turn, in
        // more slots than there are buffers.
        FMemoryBytes = static_cast<size_t>(pool * bufferBytes);
        void *memory = ::mmap(nullptr, FMemoryBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) {
            FMemoryBytes = 0;
            return;
        }
        FMemory = static_cast<char *>(memory);
        ::madvise(FMemory, FMemoryBytes, MADV_HUGEPAGE);
        for (qint64 i = 0; i < pool; ++i)
            FFreeBuffers.push_back(FMemory + i * bufferBytes);
        FPool.resize(static_cast<size_t>(std::min(4 * pool, FBlocks)));
        for (TBlock &block : FPool)
            FFree.push_back(&block);
    }

    ~TRun()
    {
        Stop();
        for (std::thread &thread : FThreads)
            if (thread.joinable())
                thread.join();
        CloseFile();
        EVP_MD_free(FMd);
        if (FMemory != nullptr)
            ::munmap(FMemory, FMemoryBytes);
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
        if (FMemory == nullptr) {
            Fail(QStringLiteral("TPieceHasher.Run -> mmap"));
            return false;
        }
        if (FMd == nullptr) {
            Fail(QStringLiteral("TPieceHasher.Run -> EVP_MD_fetch"));
            return false;
        }
        try {
            FThreads.emplace_back([this] { ReadLoop(); });
            for (int i = 0; i < FWorkers; ++i)
                FThreads.emplace_back([this] { HashLoop(); });
        } catch (const std::system_error &) {
            Fail(QStringLiteral("TPieceHasher.Run -> std::thread"));
            return false;
        }
        return true;
    }

    // The next block in order, or null once stopped or cancelled.
    TBlock *NextDone(qint64 AIndex)
    {
        std::unique_lock lock(FLock);
        for (;;) {
            if (FStop || Cancelled())
                return nullptr;
            auto it = std::find_if(FDone.begin(), FDone.end(),
                                   [AIndex](const TBlock *b) { return b->FIndex == AIndex; });
            if (it != FDone.end()) {
                TBlock *block = *it;
                FDone.erase(it);
                return block;
            }
            // The flag is set from outside without a notification: poll it.
            FDoneCv.wait_for(lock, std::chrono::milliseconds(5));
        }
    }

    void Recycle(TBlock *ABlock)
    {
        {
            std::lock_guard lock(FLock);
            FFree.push_back(ABlock);
        }
        FFreeCv.notify_one();
    }

    void Stop()
    {
        {
            std::lock_guard lock(FLock);
            FStop = true;
        }
        FFreeCv.notify_all();
        FWorkCv.notify_all();
        FDoneCv.notify_all();
    }

    bool Cancelled() const { return FCancel != nullptr && FCancel->load(std::memory_order_relaxed); }

private:
    void Fail(const QString &APlace)
    {
        {
            std::lock_guard lock(FLock);
            if (FFailure.isEmpty())
                FFailure = APlace;
        }
        Stop();
    }

    void ReadLoop()
    {
        for (qint64 index = 0; index < FBlocks; ++index) {
            TBlock *block = nullptr;
            {
                std::unique_lock lock(FLock);
                FFreeCv.wait(lock, [this] { return FStop || (!FFree.empty() && !FFreeBuffers.empty()); });
                if (FStop)
                    break;
                block = FFree.front();
                FFree.pop_front();
                block->FData = FFreeBuffers.front();
                FFreeBuffers.pop_front();
            }
            if (Cancelled()) {
                Stop();
                break;
            }
            block->FIndex = index;
            block->FFirstPiece = index * FPiecesPerBlock;
            block->FPieces = static_cast<int>(std::min<qint64>(FPiecesPerBlock, FPieces - block->FFirstPiece));
            const qint64 begin = block->FFirstPiece * FPieceLength;
            block->FBytes = std::min(FBlockBytes, FTotal - begin);
            block->FUnread.assign(static_cast<size_t>(block->FPieces), 0);
            block->FErrors.clear();
            FillBlock(*block, begin);
            {
                std::lock_guard lock(FLock);
                FWork.push_back(block);
            }
            FWorkCv.notify_one();
        }
        CloseFile();
    }

    void MarkUnread(TBlock &ABlock, qint64 ABegin, qint64 AFrom, qint64 ATo)
    {
        const qint64 first = (AFrom - ABegin) / FPieceLength;
        const qint64 last = (ATo - 1 - ABegin) / FPieceLength;
        for (qint64 p = first; p <= last; ++p)
            ABlock.FUnread[static_cast<size_t>(p)] = 1;
    }

    void AddError(TBlock &ABlock, int AFile, TPieceHasherFileErrorKind AKind, qint64 AOffset, int AErrno)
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
        ABlock.FErrors.append(error);
        FFileReadable = AOffset;
    }

    // Makes AFile the open file; FFileReadable is how far it can be read.
    void OpenFile(TBlock &ABlock, int AFile)
    {
        if (FOpenIndex == AFile)
            return;
        CloseFile();
        FOpenIndex = AFile;
        FFileReadable = FFiles[AFile].FSize;
        const QByteArray name = QFile::encodeName(FFiles[AFile].FPath);
        // Without O_NONBLOCK a named pipe in place of a file would block the open.
        FFd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (FFd < 0) {
            const int err = errno;
            AddError(ABlock, AFile, err == ENOENT || err == ENOTDIR ? phfMissing : phfUnreadable, 0, err);
            return;
        }
        struct stat st {};
        if (::fstat(FFd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < FFiles[AFile].FSize)
            AddError(ABlock, AFile, phfShort, st.st_size, 0);
        ::posix_fadvise(FFd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }

    void CloseFile()
    {
        if (FFd >= 0)
            ::close(FFd);
        FFd = -1;
        FOpenIndex = -1;
    }

    void FillBlock(TBlock &ABlock, qint64 ABegin)
    {
        const qint64 end = ABegin + ABlock.FBytes;
        qint64 pos = ABegin;
        while (pos < end) {
            while (FFile < FFiles.size()
                   && pos >= FStarts[static_cast<size_t>(FFile)] + FFiles[FFile].FSize)
                ++FFile;
            const qint64 start = FStarts[static_cast<size_t>(FFile)];
            const qint64 stop = std::min(end, start + FFiles[FFile].FSize);
            OpenFile(ABlock, FFile);
            while (pos < stop) {
                const qint64 offset = pos - start;
                if (offset >= FFileReadable) {
                    MarkUnread(ABlock, ABegin, pos, stop);
                    pos = stop;
                    break;
                }
                const qint64 want = std::min(stop, start + FFileReadable) - pos;
                const ssize_t got = ::pread(FFd, ABlock.FData + (pos - ABegin),
                                            static_cast<size_t>(want), offset);
                if (got > 0) {
                    pos += got;
                } else if (got == 0) {
                    AddError(ABlock, FFile, phfShort, offset, 0);
                } else if (errno != EINTR) {
                    AddError(ABlock, FFile, phfUnreadable, offset, errno);
                }
            }
        }
    }

    void HashLoop()
    {
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        if (ctx == nullptr) {
            Fail(QStringLiteral("TPieceHasher.Run -> EVP_MD_CTX_new"));
            return;
        }
        for (;;) {
            TBlock *block = nullptr;
            {
                std::unique_lock lock(FLock);
                FWorkCv.wait(lock, [this] { return FStop || !FWork.empty(); });
                if (FStop)
                    break;
                block = FWork.front();
                FWork.pop_front();
            }
            block->FDigests.resize(static_cast<size_t>(block->FPieces) * DigestSize);
            bool ok = true;
            for (int i = 0; i < block->FPieces && ok; ++i) {
                if (Cancelled())
                    break;
                if (block->FUnread[static_cast<size_t>(i)])
                    continue;
                const qint64 offset = i * FPieceLength;
                const qint64 length = std::min(FPieceLength, block->FBytes - offset);
                unsigned int size = 0;
                ok = EVP_DigestInit_ex2(ctx, FMd, nullptr) == 1
                     && EVP_DigestUpdate(ctx, block->FData + offset, static_cast<size_t>(length)) == 1
                     && EVP_DigestFinal_ex(ctx, block->FDigests.data() + i * DigestSize, &size) == 1;
            }
            if (!ok) {
                Fail(QStringLiteral("TPieceHasher.Run -> EVP_DigestFinal_ex"));
                break;
            }
            {
                std::lock_guard lock(FLock);
                FFreeBuffers.push_back(block->FData);
                block->FData = nullptr;
                FDone.push_back(block);
            }
            FFreeCv.notify_one();
            FDoneCv.notify_all();
        }
        EVP_MD_CTX_free(ctx);
    }

    const QList<TPieceHasherFile> &FFiles;
    const qint64 FPieceLength;
    const qint64 FTotal;
    const std::atomic<bool> *FCancel;
    const int FWorkers;
    qint64 FPieces = 0;
    int FPiecesPerBlock = 1;
    qint64 FBlockBytes = 0;
    qint64 FBlocks = 0;
    std::vector<qint64> FStarts;
    EVP_MD *FMd = nullptr;

    std::vector<TBlock> FPool;
    char *FMemory = nullptr;
    size_t FMemoryBytes = 0;
    std::vector<std::thread> FThreads;
    mutable std::mutex FLock;
    std::condition_variable FFreeCv;
    std::condition_variable FWorkCv;
    std::condition_variable FDoneCv;
    std::deque<TBlock *> FFree;
    std::deque<char *> FFreeBuffers;
    std::deque<TBlock *> FWork;
    std::vector<TBlock *> FDone;
    bool FStop = false;
    QString FFailure;

    // Reader state.
    qsizetype FFile = 0;
    int FOpenIndex = -1;
    int FFd = -1;
    qint64 FFileReadable = 0;
};

} // namespace

TPieceHasher::TPieceHasher(const QList<TPieceHasherFile> &AFiles, qint64 APieceLength,
                           const std::atomic<bool> *ACancel, int AThreads)
    : FFiles(AFiles), FPieceLength(std::max<qint64>(1, APieceLength)), FCancel(ACancel),
      FThreads(AThreads > 0 ? AThreads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency())))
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
    TRun run(FFiles, FPieceLength, FTotalSize, FCancel, FThreads);
    if (!run.Start()) {
        FFailureText = run.Failure();
        return phrFailed;
    }
    // An error found on opening a file may concern pieces of a later block.
    QList<TPieceHasherFileError> pending;
    qsizetype nextPending = 0;
    qint64 done = 0;
    for (qint64 index = 0; index < run.Blocks(); ++index) {
        TBlock *block = run.NextDone(index);
        if (block == nullptr)
            break;
        pending += block->FErrors;
        for (int i = 0; i < block->FPieces; ++i) {
            if (cancelled())
                break;
            const qint64 piece = block->FFirstPiece + i;
            while (nextPending < pending.size() && pending[nextPending].FFirstPiece <= piece) {
                FErrors.append(pending[nextPending]);
                if (FOnError)
                    FOnError(pending[nextPending]);
                ++nextPending;
            }
            if (FOnDigest) {
                const QByteArray digest = block->FUnread[static_cast<size_t>(i)]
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
