// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include <QByteArray>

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

// True when the folder ARelative is known not to exist beneath ARootFd (it
// is opened as a path only, never read); false when it exists or cannot be
// told safely (a link on the way, no openat2).
bool FolderMissingBeneath(int ARootFd, const QByteArray &ARelative);

// Makes OpenBeneath walk the path one component at a time, as on kernels
// without openat2 (tests use it to cover that way).
void SetOpenBeneathWalkOnly(bool AWalkOnly);
