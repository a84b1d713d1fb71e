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
// Links that stay beneath the folder are followed where the kernel can
// resolve beneath a folder (openat2); elsewhere every link is refused.
int OpenBeneath(int ARootFd, const QByteArray &ARelative, int &AErrno);

// Makes OpenBeneath walk the path one component at a time, as on kernels
// without openat2 (tests use it to cover that way).
void SetOpenBeneathWalkOnly(bool AWalkOnly);
