// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#pragma once

// What the tools' fuzz targets share: the input's first byte picks the
// options, the rest becomes a file in a folder of the fuzzing process's own.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fuzz {

inline const std::string &Folder()
{
    // A plain array: it outlives the string at exit, when the folder goes.
    static char name[] = "/tmp/sonoq-fuzz-XXXXXX";
    static const std::string folder = [] {
        if (!::mkdtemp(name))
            std::abort();
        // Fork mode starts a process for every job: each takes its folder with it.
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(name, ignored);
        });
        return std::string(name);
    }();
    return folder;
}

// Writes the input after its option byte to FOLDER/ANAME.
inline std::string WriteInput(const uint8_t *AData, size_t ASize, const char *AName)
{
    const std::string path = Folder() + "/" + AName;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    if (ASize > 1 && std::fwrite(AData + 1, 1, ASize - 1, f) != ASize - 1)
        std::abort();
    std::fclose(f);
    return path;
}

inline std::string Mode()
{
    const char *mode = std::getenv("FUZZ_MODE");
    return mode ? mode : "";
}

// Runs AMain over the arguments as a program's main would see them.
template <typename F> int Call(F AMain, std::vector<std::string> AArgs)
{
    std::vector<char *> argv;
    for (std::string &arg : AArgs)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    return AMain(int(AArgs.size()), argv.data());
}

} // namespace fuzz
