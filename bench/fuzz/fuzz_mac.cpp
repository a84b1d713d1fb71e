// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers

// mac's command line on one fuzzed file. FUZZ_MODE: "d" decodes to a file,
// "v" verifies.

#include "FuzzSupport.h"

int mac_main(int argc, char **argv);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    const std::string input = fuzz::WriteInput(AData, ASize, "in.ape");
    const std::string output = fuzz::Folder() + "/out.wav";
    if (fuzz::Mode() == "v")
        fuzz::Call(mac_main, {"mac", input, "-v"});
    else
        fuzz::Call(mac_main, {"mac", input, output, "-d"});
    ::unlink(output.c_str());
    return 0;
}
