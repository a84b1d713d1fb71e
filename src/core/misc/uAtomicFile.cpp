// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "misc/uAtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Writes a file completely or leaves the target alone. Open and OpenAt lead to Start, which
// creates a temporary file in the target's folder; data reaches it through FBuffer, and Commit has
// Finish flush, sync and rename it. A failed step sets FFailed, after which writing, HandOver and
// Commit fail until the next Start. Commit, close and the destructor end in Cancel, which removes
// a temporary file that wasn't renamed.
constexpr qsizetype c_BufferSize = 64 * 1024;

QString Reason(int AErrno)
{
    return QString::fromLocal8Bit(std::strerror(AErrno));
}

// Writes all of ASize bytes, or fails with errno set: a short write is
// continued, so the one that reports the full disk is never missed.
bool WriteAll(int AFd, const char *AData, qsizetype ASize)
{
    while (ASize > 0) {
        const ssize_t done = ::write(AFd, AData, size_t(ASize));
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (done == 0) {
            // A write of 0 bytes sets no errno, so one is supplied; continuing could loop forever.
            errno = EIO;
            return false;
        }
        AData += done;
        ASize -= done;
    }
    return true;
}

} // namespace

TAtomicFile::~TAtomicFile()
{
    Cancel();
}

bool TAtomicFile::Open(const QString &APath, TAtomicTarget AMode)
{
    Cancel();
    QString path = QFileInfo(APath).absoluteFilePath();
    if (AMode == TAtomicTarget::ReplaceThrough) {
        const QFileInfo info(path);
        if (info.isSymLink()) {
            const QString resolved = info.canonicalFilePath();
            // The canonical path of a dangling link is empty; its plain target is used then, so
            // the file is created where the link points.
            path = resolved.isEmpty() ? info.symLinkTarget() : resolved;
        }
    }
    const QFileInfo target(path);
    const QByteArray name = QFile::encodeName(target.fileName());
    if (name.isEmpty() || name == "." || name == "..")
        return Fail(EISDIR);
    // Later steps work relative to this descriptor, so they stay in the same folder even if it is
    // renamed meanwhile.
    FOwnDir.Reset(
        ::open(QFile::encodeName(target.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!FOwnDir.Valid())
        return Fail(errno);
    return Start(FOwnDir.Get(), name,
                 AMode == TAtomicTarget::Keep ? TAtomicTarget::Keep : TAtomicTarget::Replace);
}

bool TAtomicFile::OpenAt(int ADirFd, const QByteArray &AName, TAtomicTarget AMode)
{
    Cancel();
    if (AName.isEmpty() || AName.contains('/') || AName == "." || AName == "..")
        return Fail(EINVAL);
    return Start(ADirFd, AName, AMode == TAtomicTarget::Keep ? TAtomicTarget::Keep : TAtomicTarget::Replace);
}

bool TAtomicFile::Start(int ADirFd, const QByteArray &AName, TAtomicTarget AMode)
{
    FDirFd = ADirFd;
    FName = AName;
    FMode = AMode;
    FFailed = false;
    FHandedOver = false;
    struct stat info {};
    // Refuses early, before any data is written; Finish tests again because the entry can change
    // until then.
    if (::fstatat(FDirFd, FName.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (FMode == TAtomicTarget::Keep)
            return Fail(EEXIST);
        if (S_ISLNK(info.st_mode))
            return FailLink();
        if (S_ISDIR(info.st_mode))
            return Fail(EISDIR);
    }
    // A short name of our own, so that a target name near the system's
    // limit still leaves room for it.
    for (int attempt = 0; attempt < 100 && !FFd.Valid(); ++attempt) {
        // A 32-bit number has at most 7 digits in base 36, so the name has at most 15 characters.
        // A name already taken leads to another try, any other error ends it.
        FTempName = ".snq" + QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".tmp";
        FFd.Reset(::openat(FDirFd, FTempName.constData(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!FFd.Valid() && errno != EEXIST)
            return Fail(errno);
    }
    if (!FFd.Valid())
        return Fail(EEXIST);
    FBuffer.reserve(c_BufferSize);
    QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    return true;
}

bool TAtomicFile::Fail(int AErrno)
{
    setErrorString(Reason(AErrno));
    FFailed = true;
    return false;
}

qint64 TAtomicFile::writeData(const char *AData, qint64 ASize)
{
    if (FFailed || !FFd.Valid())
        return -1;
    // With 60000 bytes buffered, a piece of 10000 would exceed 65536, so the buffer goes out first
    // and the piece is buffered. A piece of 65536 or more is written directly, and the buffer is
    // empty by then, which keeps the order.
    if (FBuffer.size() + ASize > c_BufferSize && !FlushBuffer())
        return -1;
    if (ASize >= c_BufferSize) {
        if (!WriteAll(FFd.Get(), AData, qsizetype(ASize))) {
            Fail(errno);
            return -1;
        }
    } else {
        FBuffer.append(AData, qsizetype(ASize));
    }
    return ASize;
}

bool TAtomicFile::FlushBuffer()
{
    if (FBuffer.isEmpty())
        return true;
    if (!WriteAll(FFd.Get(), FBuffer.constData(), FBuffer.size()))
        return Fail(errno);
    FBuffer.resize(0); // keeps the room for the next pieces
    return true;
}

QByteArray TAtomicFile::HandOver()
{
    if (FFailed || !FFd.Valid() || !FlushBuffer())
        return {};
    FHandedOver = true;
    return FTempName;
}

bool TAtomicFile::Commit()
{
    if (!Finish()) {
        Cancel();
        return false;
    }
    // The temporary file now has the target's name; clearing the old one keeps Cancel from
    // unlinking it.
    FTempName.clear();
    Cancel();
    return true;
}

bool TAtomicFile::Finish()
{
    if (FFailed || !FFd.Valid() || !FlushBuffer())
        return false;
    // A program may have put a new file under the name meanwhile.
    if (FHandedOver) {
        // The old descriptor may belong to a file that has been replaced. Read access is enough
        // for the sync and the mode change below.
        FFd.Reset(::openat(FDirFd, FTempName.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!FFd.Valid())
            return Fail(errno);
    }
    if (::fsync(FFd.Get()) != 0)
        return Fail(errno);
    struct stat old {};
    const bool exists = ::fstatat(FDirFd, FName.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && FMode == TAtomicTarget::Keep)
        return Fail(EEXIST);
    if (exists && S_ISLNK(old.st_mode))
        return FailLink();
    if (exists && S_ISDIR(old.st_mode))
        return Fail(EISDIR);
    // The new file takes over the permissions of the one it replaces, such as 0640.
    if (exists && S_ISREG(old.st_mode))
        ::fchmod(FFd.Get(), old.st_mode & 07777);
    // Closed directly because close can still report a write error. On Linux the descriptor is
    // gone even after EINTR.
    if (::close(FFd.Release()) != 0 && errno != EINTR)
        return Fail(errno);
    if (FMode != TAtomicTarget::Keep) {
        if (::renameat(FDirFd, FTempName.constData(), FDirFd, FName.constData()) != 0)
            return Fail(errno);
        return true;
    }
    if (::renameat2(FDirFd, FTempName.constData(), FDirFd, FName.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return Fail(errno);
    // A file system without RENAME_NOREPLACE: a hard link fails as well when
    // the name has come to exist meanwhile.
    if (::linkat(FDirFd, FTempName.constData(), FDirFd, FName.constData(), 0) != 0)
        return Fail(errno);
    ::unlinkat(FDirFd, FTempName.constData(), 0);
    FTempName.clear();
    return true;
}

bool TAtomicFile::FailLink()
{
    setErrorString(QStringLiteral("a symbolic link has that name"));
    FFailed = true;
    return false;
}

void TAtomicFile::Cancel()
{
    FFd.Reset();
    // Must come before FOwnDir is reset, as the name is looked up in that folder. A descriptor
    // given to OpenAt is only forgotten, not closed.
    if (!FTempName.isEmpty() && FDirFd >= 0)
        ::unlinkat(FDirFd, FTempName.constData(), 0);
    FTempName.clear();
    FBuffer.clear();
    // The qualified call is needed: plain close() would lead back here.
    if (isOpen())
        QIODevice::close();
    FOwnDir.Reset();
    FDirFd = -1;
}

void TAtomicFile::close()
{
    Cancel();
}

bool WriteFileAtomically(const QString &APath, const QByteArray &AData, QString *AError, TAtomicTarget AMode)
{
    TAtomicFile file;
    const bool written = file.Open(APath, AMode) && file.write(AData) == AData.size() && file.Commit();
    if (!written && AError)
        *AError = file.errorString();
    return written;
}

bool EntryExistsAt(int ADirFd, const QByteArray &AName)
{
    struct stat info {};
    // An error other than ENOENT counts as existing, so a doubtful case isn't taken for a free
    // name.
    return ::fstatat(ADirFd, AName.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

bool EntryExists(const QString &APath)
{
    struct stat info {};
    // ENOTDIR means that a parent in the path is no folder, so nothing can exist there.
    return ::lstat(QFile::encodeName(APath).constData(), &info) == 0 || (errno != ENOENT && errno != ENOTDIR);
}
