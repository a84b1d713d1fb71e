// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "torrent/uSafeOpen.h"

#include <QFile>
#include <QList>

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int FileFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// Cleared once the kernel turns openat2 down, and by tests.
std::atomic<bool> s_UseOpenat2{true};

// Only plain names lead down: "..", ".", empty parts and absolute names are
// refused before any lookup.
bool PlainNames(const QByteArray &ARelative)
{
    qsizetype from = 0;
    for (;;) {
        qsizetype to = ARelative.indexOf('/', from);
        if (to < 0)
            to = ARelative.size();
        const QByteArrayView part = QByteArrayView(ARelative).sliced(from, to - from);
        if (part.isEmpty() || part == "." || part == "..")
            return false;
        if (to == ARelative.size())
            return true;
        from = to + 1;
    }
}

QByteArray FdPath(int AFd)
{
    char link[64];
    std::snprintf(link, sizeof(link), "/proc/self/fd/%d", AFd);
    QByteArray path(4096, Qt::Uninitialized);
    const ssize_t size = ::readlink(link, path.data(), size_t(path.size()));
    if (size <= 0 || size >= path.size())
        return QByteArray();
    path.truncate(size);
    return path;
}

// Component by component, each one opened without following a link from
// a folder already reached, so nothing but folders beneath the root is ever
// opened. A link met on the way is read (not opened) and its target walked
// the same way: ".." may not climb above the root, and a full path must lie
// inside the root's own.
int WalkBeneath(int ARootFd, const QByteArray &ARelative, int &AErrno)
{
    std::vector<int> dirs{ARootFd}; // the folders from the root down
    const auto closeDirs = [&](size_t AKeep) {
        while (dirs.size() > AKeep) {
            ::close(dirs.back());
            dirs.pop_back();
        }
    };
    const auto fail = [&](int AErr) {
        closeDirs(1);
        AErrno = AErr;
        return -1;
    };
    QList<QByteArray> todo = ARelative.split('/');
    qsizetype next = 0;
    int links = 0;
    QByteArray rootPath;
    while (next < todo.size()) {
        const QByteArray part = todo[next++];
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            if (dirs.size() == 1)
                return fail(EXDEV);
            closeDirs(dirs.size() - 1);
            continue;
        }
        const bool last = next == todo.size();
        const int flags = last ? FileFlags | O_NOFOLLOW : O_PATH | O_CLOEXEC | O_NOFOLLOW | O_DIRECTORY;
        int fd;
        do
            fd = ::openat(dirs.back(), part.constData(), flags);
        while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            if (last) {
                closeDirs(1);
                return fd;
            }
            dirs.push_back(fd);
            continue;
        }
        const int err = errno;
        // A link fails as "too many links", or as "not a folder" on the way.
        QByteArray target(4096, Qt::Uninitialized);
        const ssize_t size =
            err == ELOOP || (err == ENOTDIR && !last)
                ? ::readlinkat(dirs.back(), part.constData(), target.data(), size_t(target.size()))
                : -1;
        if (size <= 0 || size >= target.size())
            return fail(err);
        if (++links > 40)
            return fail(ELOOP);
        target.truncate(size);
        if (target.startsWith('/')) {
            if (rootPath.isEmpty())
                rootPath = FdPath(ARootFd);
            const QByteArray prefix = rootPath.endsWith('/') ? rootPath : rootPath + '/';
            if (!rootPath.startsWith('/') || !(target + '/').startsWith(prefix))
                return fail(EXDEV);
            target = target.mid(prefix.size());
            closeDirs(1);
        }
        QList<QByteArray> rest = target.split('/');
        rest += todo.mid(next);
        todo = rest;
        next = 0;
    }
    // The path names a folder (the root itself, or one reached through a
    // link): opened as it is, it is refused as not a regular file.
    const int fd = ::openat(dirs.back(), ".", FileFlags);
    const int err = errno;
    closeDirs(1);
    AErrno = fd < 0 ? err : 0;
    return fd;
}

} // namespace

int OpenBeneath(int ARootFd, const QByteArray &ARelative, int &AErrno)
{
    AErrno = 0;
    if (ARelative.isEmpty()) {
        AErrno = ENOENT;
        return -1;
    }
    if (ARelative.contains('\0')) {
        AErrno = EINVAL;
        return -1;
    }
    if (!PlainNames(ARelative)) {
        AErrno = EXDEV;
        return -1;
    }
    if (s_UseOpenat2.load(std::memory_order_relaxed)) {
        open_how how{};
        how.flags = FileFlags;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        // EAGAIN: a rename elsewhere in the folder raced the lookup.
        long fd;
        int tries = 0;
        do
            fd = ::syscall(SYS_openat2, ARootFd, ARelative.constData(), &how, sizeof(how));
        while (fd < 0 && (errno == EINTR || errno == EAGAIN) && ++tries < 100);
        if (fd >= 0)
            return static_cast<int>(fd);
        // A link the kernel would not follow beneath the folder (one by
        // full path, or a magic one) is looked at one step at a time.
        if (errno == EXDEV || errno == ELOOP)
            return WalkBeneath(ARootFd, ARelative, AErrno);
        // ENOSYS: an older kernel; EPERM: a sandbox that filters the call.
        if (errno != ENOSYS && errno != EPERM) {
            AErrno = errno;
            return -1;
        }
        s_UseOpenat2.store(false, std::memory_order_relaxed);
    }
    return WalkBeneath(ARootFd, ARelative, AErrno);
}

void TBeneathOpener::Forget()
{
    if (FFolderFd >= 0)
        ::close(FFolderFd);
    FFolderFd = -1;
    FHeld = false;
    FFolder.clear();
}

int TBeneathOpener::Open(const QByteArray &ARelative, int &AErrno)
{
    const qsizetype slash = ARelative.lastIndexOf('/');
    const QByteArrayView name = QByteArrayView(ARelative).sliced(slash + 1);
    if (!s_UseOpenat2.load(std::memory_order_relaxed) || name.isEmpty() || name == "." || name == ".." ||
        ARelative.contains('\0') || ARelative.startsWith('/'))
        return OpenBeneath(FRootFd, ARelative, AErrno);
    int folderFd = FRootFd;
    if (slash > 0) {
        const QByteArrayView folder = QByteArrayView(ARelative).first(slash);
        if (!FHeld || FFolder != folder) {
            Forget();
            FFolder = folder.toByteArray();
            FHeld = true;
            if (PlainNames(FFolder)) {
                open_how how{};
                how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
                how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
                long fd;
                int tries = 0;
                do
                    fd = ::syscall(SYS_openat2, FRootFd, FFolder.constData(), &how, sizeof(how));
                while (fd < 0 && (errno == EINTR || errno == EAGAIN) && ++tries < 100);
                FFolderFd = fd >= 0 ? static_cast<int>(fd) : -1;
            }
        }
        // A folder not held (missing, a link the kernel will not follow,
        // not plain) is left to OpenBeneath, which says why.
        if (FFolderFd < 0)
            return OpenBeneath(FRootFd, ARelative, AErrno);
        folderFd = FFolderFd;
    }
    int fd;
    do
        fd = ::openat(folderFd, ARelative.constData() + slash + 1, FileFlags | O_NOFOLLOW);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
        AErrno = 0;
        return fd;
    }
    // ELOOP: the name is a link, which may lead anywhere inside.
    if (errno == ELOOP)
        return OpenBeneath(FRootFd, ARelative, AErrno);
    AErrno = errno;
    return -1;
}

bool FolderMissingBeneath(int ARootFd, const QByteArray &ARelative)
{
    if (!s_UseOpenat2.load(std::memory_order_relaxed) || ARelative.contains('\0') || !PlainNames(ARelative))
        return false;
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, ARootFd, ARelative.constData(), &how, sizeof(how));
    if (fd >= 0) {
        ::close(static_cast<int>(fd));
        return false;
    }
    return errno == ENOENT || errno == ENOTDIR;
}

void SetOpenBeneathWalkOnly(bool AWalkOnly)
{
    s_UseOpenat2.store(!AWalkOnly, std::memory_order_relaxed);
}

namespace {

void ListFolder(int ARootFd, int AFolderFd, const QByteArray &APrefix, bool ARecurse,
                const std::function<void(const TBeneathEntry &)> &AOnEntry)
{
    DIR *dir = ::fdopendir(AFolderFd);
    if (dir == nullptr) {
        ::close(AFolderFd);
        return;
    }
    const std::unique_ptr<DIR, int (*)(DIR *)> closer(dir, ::closedir);
    while (const dirent *found = ::readdir(dir)) {
        const QByteArray name(found->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat info {};
        if (::fstatat(AFolderFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        TBeneathEntry entry{APrefix + name, bkOther, 0};
        if (S_ISDIR(info.st_mode)) {
            entry.Kind = bkFolder;
            AOnEntry(entry);
            if (!ARecurse)
                continue;
            const int sub =
                ::openat(AFolderFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0)
                ListFolder(ARootFd, sub, entry.Relative + '/', true, AOnEntry);
            continue;
        }
        if (S_ISREG(info.st_mode)) {
            entry.Kind = bkFile;
            entry.Size = info.st_size;
        } else if (S_ISLNK(info.st_mode)) {
            int error = 0;
            const int fd = OpenBeneath(ARootFd, entry.Relative, error);
            struct stat target {};
            if (fd < 0)
                entry.Kind = error == EXDEV || error == ELOOP ? bkLinkOutside : bkLinkNowhere;
            else if (::fstat(fd, &target) == 0 && S_ISREG(target.st_mode))
                entry.Kind = bkFile, entry.Size = target.st_size;
            else if (S_ISDIR(target.st_mode))
                entry.Kind = bkLinkToFolder;
            if (fd >= 0)
                ::close(fd);
        }
        AOnEntry(entry);
    }
}

} // namespace

void ListBeneath(int ARootFd, const QByteArray &ARelative, bool ARecurse,
                 const std::function<void(const TBeneathEntry &)> &AOnEntry)
{
    int folder = -1;
    if (ARelative.isEmpty()) {
        folder = ::openat(ARootFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } else {
        if (!PlainNames(ARelative))
            return;
        // Each step down without following a link.
        folder = ::fcntl(ARootFd, F_DUPFD_CLOEXEC, 0);
        for (const QByteArray &part : ARelative.split('/')) {
            const int next =
                ::openat(folder, part.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            ::close(folder);
            folder = next;
            if (folder < 0)
                return;
        }
    }
    if (folder >= 0)
        ListFolder(ARootFd, folder, ARelative.isEmpty() ? QByteArray() : ARelative + '/', ARecurse, AOnEntry);
}

TFilesBeneath FilesBeneath(int ARootFd)
{
    TFilesBeneath found;
    ListBeneath(ARootFd, {}, true, [&found](const TBeneathEntry &AEntry) {
        const QString name = QFile::decodeName(AEntry.Relative);
        if (AEntry.Kind == bkFile)
            found.Files << name;
        else if (AEntry.Kind == bkLinkOutside)
            found.LeftOut.append(
                {name, QStringLiteral("left out (the symbolic link leads outside the folder)")});
        else if (AEntry.Kind == bkLinkNowhere)
            found.LeftOut.append({name, QStringLiteral("left out (the symbolic link leads nowhere)")});
    });
    return found;
}

int64_t FileSizeBeneath(int ARootFd, const QByteArray &ARelative)
{
    int error = 0;
    const int fd = OpenBeneath(ARootFd, ARelative, error);
    if (fd < 0)
        return 0;
    struct stat info {};
    const int64_t size = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? int64_t(info.st_size) : 0;
    ::close(fd);
    return size;
}
