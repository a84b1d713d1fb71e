// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

namespace shntool {

// Runs the command line of the shntool program (len, info, conv, strip, hash, fix and join
// modes); returns the exit code. Writes to stdout and stderr.
int Main(int argc, char **argv);

} // namespace shntool
