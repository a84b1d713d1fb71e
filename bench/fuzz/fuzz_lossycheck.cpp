// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers

// The lossy-artifact detector's command line on one fuzzed file; the option
// byte picks the detect mode and -v.

#include "FuzzSupport.h"
#include "cli.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    ::setenv("LOSSYCHECK_THREADS", "2", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    const uint8_t options = ASize ? AData[0] : 0;
    const std::string input = fuzz::WriteInput(AData, ASize, "in.wav");
    static FILE *sink = std::fopen("/dev/null", "w");
    std::vector<std::string> args{"auCDtect", "-m" + std::to_string((options & 0x7f) % 41)};
    if (options & 0x80)
        args.push_back("-v");
    args.push_back(input);
    fuzz::Call([](int argc, char **argv) { return lossycheck::run(argc, argv, sink, sink); }, args);
    return 0;
}
