// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

// Opens the file ARelative (raw name bytes, "/"-separated) read-only,
// non-blocking and close-on-exec, beneath the open folder ARootFd, so that
// nothing outside that folder can be reached whatever links it holds or
// gains meanwhile. Returns the descriptor, or -1 with AErrno: EXDEV or ELOOP
// when the path leads outside (through "..", an absolute name or a link),
// ENOENT or ENOTDIR when it does not exist, anything else as the system said.
// Links are followed as long as what they lead to is inside the folder:
// the kernel resolves beneath the folder where it can (openat2); a link it
// will not follow there (one by full path), and every path on kernels
// without openat2, is walked one component at a time, reading links instead
// of following them, so that nothing outside the folder is ever opened.
int OpenBeneath(int ARootFd, const QByteArray &ARelative, int &AErrno);

// Opens files beneath one root folder as OpenBeneath does, with fewer
// lookups for many files in few folders: the folder of the last file stays
// open (itself opened beneath the root) and the next name in it is opened
// from there as a single name without following a link; a link, and any
// folder that cannot be held open, goes OpenBeneath's way. For one thread.
class TBeneathOpener {
public:
    explicit TBeneathOpener(int ARootFd) : FRootFd(ARootFd) {}
    ~TBeneathOpener() { Forget(); }
    TBeneathOpener(const TBeneathOpener &) = delete;
    TBeneathOpener &operator=(const TBeneathOpener &) = delete;

    int Open(const QByteArray &ARelative, int &AErrno);
    // Closes the folder held: the next file looks its folder up again.
    void Forget();

private:
    int FRootFd;
    QByteArray FFolder; // held, or known not to be holdable (FFolderFd -1)
    int FFolderFd = -1;
    bool FHeld = false;
};

// True when the folder ARelative is known not to exist beneath ARootFd (it
// is opened as a path only, never read); false when it exists or cannot be
// told safely (a link on the way, no openat2).
bool FolderMissingBeneath(int ARootFd, const QByteArray &ARelative);

// Makes OpenBeneath walk the path one component at a time, as on kernels
// without openat2 (tests use it to cover that way).
void SetOpenBeneathWalkOnly(bool AWalkOnly);

// What ListBeneath finds.
enum TBeneathKind {
    bkFile,         // a regular file, or a link to one inside the folder
    bkLinkOutside,  // a link that leads outside the folder
    bkLinkNowhere,  // a link to nothing
    bkLinkToFolder, // a link to a folder inside (never descended)
    bkFolder,       // a folder (not a link to one)
    bkOther,        // a device, a pipe, a socket
};

struct TBeneathEntry {
    QByteArray Relative; // "/"-separated, from the root folder
    TBeneathKind Kind = bkFile;
    int64_t Size = 0; // of a file
};

// The entries of the folder ARelative ("" for the root) beneath ARootFd,
// and with ARecurse those of its subfolders, in no particular order. Folders
// are opened one step at a time without following links, a link is looked
// at through OpenBeneath only and never descended, so nothing outside the
// root folder is opened or even looked up.
void ListBeneath(int ARootFd, const QByteArray &ARelative, bool ARecurse,
                 const std::function<void(const TBeneathEntry &)> &AOnEntry);

// The regular files beneath ARootFd (names relative to it, in no particular
// order) and the links left out, each with why: "left out (the symbolic
// link leads outside the folder)" or "... leads nowhere".
struct TFilesBeneath {
    QStringList Files;
    QList<QPair<QString, QString>> LeftOut;
};
TFilesBeneath FilesBeneath(int ARootFd);

// The size of the regular file ARelative beneath ARootFd; 0 if there is none.
int64_t FileSizeBeneath(int ARootFd, const QByteArray &ARelative);
