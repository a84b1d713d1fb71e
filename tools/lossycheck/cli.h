// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

#include <cstdio>

namespace lossycheck {

// The program: auCDtect [-v] [-mN] FILE. Writes the banner, progress rows
// and the verdict to out, measurements (with -v) to err.
int run(int argc, char **argv, FILE *out, FILE *err);

} // namespace lossycheck
