// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "cli.h"

int main(int argc, char **argv)
{
    return lossycheck::run(argc, argv, stdout, stderr);
}
