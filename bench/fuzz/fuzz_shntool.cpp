// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers

// shntool's command line on one fuzzed file. FUZZ_MODE is the mode (len,
// info, conv, strip, hash); the option byte picks the mode's options.

#include "FuzzSupport.h"

#include <array>
#include <sys/stat.h>

namespace shntool {
int Main(int argc, char **argv);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    const uint8_t options = ASize ? AData[0] : 0;
    // The format module is found by content; the name only matters to strip.
    static const std::array<const char *, 5> names{"in.wav", "in.flac", "in.wv", "in.ape", "in.shn"};
    const std::string input = fuzz::WriteInput(AData, ASize, names[options % names.size()]);
    const std::string out = fuzz::Folder() + "/out";
    const std::string mode = fuzz::Mode();
    std::vector<std::string> args{"shntool", mode};
    if (mode == "len") {
        static const std::array<const char *, 5> units{"b", "kb", "mb", "gb", "tb"};
        args.insert(args.end(), {"-u", units[(options >> 3) % 5], "-U", units[(options >> 5) % 5]});
        if (options & 0x80)
            args.push_back("-H");
    } else if (mode == "conv") {
        args.insert(args.end(), {"-o", "null"});
    } else if (mode == "strip") {
        static const std::array<const char *, 4> formats{"wav", "flac", "wv", "shn"};
        args.insert(args.end(), {"-O", "always", "-d", out, "-o", formats[(options >> 3) % 4]});
        if (options & 0x20)
            args.push_back("-c");
        else if (options & 0x40)
            args.push_back("-e");
        ::mkdir(out.c_str(), 0700);
    } else if (mode == "hash") {
        if (options & 0x08)
            args.push_back("-s");
        if (options & 0x10)
            args.push_back("-c");
    }
    if (options & 0x04)
        args.insert(args.end(), {"-P", "dot"});
    args.push_back(input);
    if (mode == "hash" && (options & 0x10) && (options & 0x80))
        args.push_back(input); // a composite of the file twice
    fuzz::Call(shntool::Main, args);
    if (mode == "strip")
        for (const char *ext : {"wav", "flac", "wv", "shn"})
            ::unlink((out + "/in-stripped." + ext).c_str());
    return 0;
}
