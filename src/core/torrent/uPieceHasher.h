// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>

enum TPieceHasherSource : unsigned char {
    phsFile,  // read from FPath
    phsZeros, // a pad file: FSize zero bytes that exist on no disk and are never looked for
    phsNone,  // not read: its pieces are delivered without digest, and no error is reported
};

// One file of the data, in torrent order; its bytes follow those of the file
// before it. FPath holds the name's raw bytes (no conversion ever reaches a
// path): relative to the root folder when one is set, else a full path.
struct TPieceHasherFile {
    QByteArray FPath;
    qint64 FSize = 0;
    TPieceHasherSource FSource = phsFile;
};

enum TPieceHasherFileErrorKind {
    phfMissing,    // the file does not exist
    phfShort,      // the file ends before its expected size
    phfUnreadable, // opening or reading failed for another reason
    phfOutside,    // the path leads outside the root folder (through a link or "..")
    phfNotRegular, // a folder, pipe, device or socket stands at the path
    phfLong,       // the file is bigger than expected; its expected bytes are still hashed
};

// Why some pieces could not be read: FFileIndex and FPath name the file, FOffset
// is the offset inside it where reading stopped (0 for a file that could not be
// opened, the actual size for a short one), FFirstPiece..FLastPiece the pieces
// that hold bytes of the file from FOffset on; those pieces are delivered
// without a digest (except for phfLong, which spoils no piece). FMessage is
// the system's text for the failing call (empty for a short or long file and
// for one that is not regular). A file without expected bytes, and a long
// one (FOffset its expected size), name no piece: FLastPiece is
// FFirstPiece - 1, FFirstPiece the piece where the file starts.
struct TPieceHasherFileError {
    int FFileIndex = -1;
    QByteArray FPath;
    TPieceHasherFileErrorKind FKind = phfUnreadable;
    qint64 FOffset = 0;
    qint64 FFirstPiece = 0;
    qint64 FLastPiece = -1;
    QString FMessage;
};

// What a piece's digest is: SHA-1 of its bytes (v1), the root of the SHA-256
// tree over its 16 KiB blocks (v2: the bytes of pad files at its end are left
// out, the tree is as wide as the next power of two of its blocks), or both
// side by side (20 then 32 bytes), read once.
enum TPieceHasherMode { phmSha1, phmMerkle, phmBoth };

enum TPieceHasherResult {
    phrDone,      // every piece was delivered (with or without digest)
    phrCancelled, // the cancel flag was seen; a prefix of the pieces was delivered
    phrFailed,    // an internal failure (threads, digest); FailureText says which
};

// Hashes the pieces of an ordered list of files with SHA-1: a pool of workers
// claims blocks of whole pieces in order, reads and hashes them side by side
// in small windows, while a prefetcher keeps the device reading ahead of them
// in order. Each file is opened once and checked to be a regular file; pad
// files are never opened. Every handler runs on the thread that called Run,
// in piece order: for piece i, first the errors whose FFirstPiece is i, then
// the digest handler with 20 bytes, or with an empty array when the piece
// could not be read (see TPieceHasherFileError) or holds bytes of a phsNone
// file; errors past the last piece come last. Bytes beyond a file's expected
// size are not read. Sizes adding up to more than 2^63 - 1 fail the run.
class TPieceHasher {
public:
    using TDigestHandler = std::function<void(qint64 APieceIndex, const QByteArray &ADigest)>;
    using TErrorHandler = std::function<void(const TPieceHasherFileError &AError)>;
    // Bytes of the pieces delivered so far; called once per block of pieces.
    using TProgressHandler = std::function<void(qint64 ABytesDone)>;

    // APieceLength > 0; ACancel may be null; AThreads <= 0 uses one worker per
    // CPU the process may run on.
    TPieceHasher(const QList<TPieceHasherFile> &AFiles, qint64 APieceLength, const std::atomic<bool> *ACancel,
                 int AThreads = 0);
    ~TPieceHasher();
    TPieceHasher(const TPieceHasher &) = delete;
    TPieceHasher &operator=(const TPieceHasher &) = delete;

    void SetDigestHandler(TDigestHandler AHandler);
    void SetErrorHandler(TErrorHandler AHandler);
    void SetProgressHandler(TProgressHandler AHandler);
    // Whether Errors() keeps every error (the default); the error handler
    // sees them either way. Not keeping them saves about 100 bytes per file
    // that cannot be read, which counts when a torrent lists millions.
    void SetKeepErrors(bool AKeep);
    // A merkle mode needs a piece length that is a multiple of 16 KiB.
    void SetMode(TPieceHasherMode AMode);
    static int DigestSize(TPieceHasherMode AMode);
    // Every FPath is then opened beneath ARootFd (an open folder, not taken
    // over), so that nothing outside that folder can be reached, whatever
    // links it holds or gains during the run.
    void SetRootFolder(int ARootFd);
    // Runs on a worker right before file AFileIndex is opened (tests change
    // the folder at that moment).
    using TBeforeOpenHook = std::function<void(int AFileIndex)>;
    void SetBeforeOpenHook(TBeforeOpenHook AHook);

    // Blocks until every piece is delivered or the cancel flag is seen (then
    // within about one block's time); all threads have ended and all files
    // are closed when it returns. Once per object.
    TPieceHasherResult Run();

    qint64 TotalSize() const { return FTotalSize; }
    qint64 NumberOfPieces() const;
    int Threads() const { return FThreads; }
    // Every error reported during Run, in piece order (unless not kept).
    const QList<TPieceHasherFileError> &Errors() const { return FErrors; }
    // The place of an internal failure ("Operation -> call"), empty otherwise.
    const QString &FailureText() const { return FFailureText; }

private:
    QList<TPieceHasherFile> FFiles;
    qint64 FPieceLength;
    const std::atomic<bool> *FCancel;
    int FThreads;
    qint64 FTotalSize = 0;
    TDigestHandler FOnDigest;
    TErrorHandler FOnError;
    TProgressHandler FOnProgress;
    TBeforeOpenHook FBeforeOpen;
    int FRootFd = -1;
    QList<TPieceHasherFileError> FErrors;
    QString FFailureText;
    bool FRan = false;
    bool FTooLong = false; // the sizes add up to more than 2^63 - 1
    bool FKeepErrors = true;
    TPieceHasherMode FMode = phmSha1;
};
