// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "shntool.h"

int main(int argc, char **argv)
{
    return shntool::Main(argc, argv);
}
