// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "torrent/uSafeOpen.h"

#include <QList>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

constexpr int FileFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// Cleared once the kernel turns openat2 down, and by tests.
std::atomic<bool> s_UseOpenat2{true};

// Component by component: every step refuses a link (O_NOFOLLOW), the
// folders on the way must be folders, and ".." or an absolute name never
// gets past the first check.
int WalkBeneath(int ARootFd, const QByteArray &ARelative, int &AErrno)
{
    if (ARelative.isEmpty() || ARelative.startsWith('/')) {
        AErrno = ARelative.isEmpty() ? ENOENT : EXDEV;
        return -1;
    }
    const QList<QByteArray> parts = ARelative.split('/');
    for (const QByteArray &part : parts)
        if (part.isEmpty() || part == "." || part == "..") {
            AErrno = EXDEV;
            return -1;
        }
    int dir = ARootFd;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        const int flags = last ? FileFlags | O_NOFOLLOW : O_PATH | O_CLOEXEC | O_NOFOLLOW | O_DIRECTORY;
        int fd;
        do
            fd = ::openat(dir, parts[i].constData(), flags);
        while (fd < 0 && errno == EINTR);
        const int err = errno;
        if (fd < 0 && err == ENOTDIR && !last) {
            // A link to a folder fails as "not a folder": tell it apart.
            struct stat st {};
            if (::fstatat(dir, parts[i].constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
                if (dir != ARootFd)
                    ::close(dir);
                AErrno = ELOOP;
                return -1;
            }
        }
        if (dir != ARootFd)
            ::close(dir);
        if (fd < 0) {
            AErrno = err;
            return -1;
        }
        dir = fd;
    }
    return dir;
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
        // ENOSYS: an older kernel; EPERM: a sandbox that filters the call.
        if (errno != ENOSYS && errno != EPERM) {
            AErrno = errno;
            return -1;
        }
        s_UseOpenat2.store(false, std::memory_order_relaxed);
    }
    return WalkBeneath(ARootFd, ARelative, AErrno);
}

void SetOpenBeneathWalkOnly(bool AWalkOnly)
{
    s_UseOpenat2.store(!AWalkOnly, std::memory_order_relaxed);
}
