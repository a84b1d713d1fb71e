// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers

// mac: decodes and verifies Monkey's Audio files. Decoded WAVE data is the
// only thing written to standard output; messages go to standard error.

#include "decoder.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Command-line front end that checks the arguments and the input, chooses the output stream and
// turns the result of mac::Decode into messages and an exit status. Verification passes a null
// stream and runs CheckMd5 only after the decode succeeded. An output file is removed again when
// decoding or closing it fails.
const char *const c_Usage =
    "Usage: mac INPUT OUTPUT -d    decode INPUT to the WAVE file OUTPUT ('-' is standard output)\n"
    "       mac INPUT -v           verify INPUT\n";

// An exit status keeps only 8 bits, so 1009 becomes 241. No code in ErrorCode except c_Success is
// a multiple of 256, so a failure cannot turn into 0; the full number goes to standard error.
int Exit(int ACode)
{
    return ACode & 0xFF;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "%s", c_Usage);
        return 255;
    }
    const std::string input = argv[1];
    const std::string mode = argv[argc - 1];
    const bool verify = argc == 3 && mode == "-v";
    const bool decode = argc == 4 && mode == "-d";
    if (argc == 4 && mode.rfind("-c", 0) == 0) {
        std::fprintf(stderr, "mac: compression is not supported by this build\n");
        return 1;
    }
    if (!verify && !decode) {
        std::fprintf(stderr, "%s", c_Usage);
        return 255;
    }
    struct stat st {};
    // Done before the output is opened, because "wb" empties an existing file and a mistyped input
    // name must not cost the user that file.
    if (::stat(input.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "Input File Not Found...\n\n");
        return 255;
    }

    std::FILE *out = nullptr;
    const std::string output = decode ? argv[2] : std::string();
    const bool toFile = decode && output != "-";
    if (decode && !toFile) {
        if (::isatty(STDOUT_FILENO)) {
            std::fprintf(stderr, "mac: will not write audio data to a terminal\n");
            return 255;
        }
        out = stdout;
    } else if (toFile) {
        out = std::fopen(output.c_str(), "wb");
        if (!out) {
            std::fprintf(stderr, "mac: cannot create '%s': %s\nError: %d\n", output.c_str(),
                         std::strerror(errno), mac::c_IoWrite);
            return Exit(mac::c_IoWrite);
        }
    }
    // Static because standard output still uses it when it is flushed at exit, after main's locals
    // are gone. setvbuf has to come before the first write to the stream.
    static char buffer[1 << 18];
    if (out)
        std::setvbuf(out, buffer, _IOFBF, sizeof buffer);

    mac::DecodeResult result = mac::Decode(input, out);
    if (verify && result.code == mac::c_Success)
        result.code = mac::CheckMd5(input, result.message);
    // The file is closed whatever the result. A failed close is reported here only if decoding
    // succeeded; otherwise the earlier error is the one shown below.
    if (toFile && std::fclose(out) != 0 && result.code == mac::c_Success) {
        std::remove(output.c_str());
        std::fprintf(stderr, "mac: failed to write '%s'\nError: %d\n", output.c_str(), mac::c_IoWrite);
        return Exit(mac::c_IoWrite);
    }
    if (result.code != mac::c_Success) {
        // A partial WAVE file would look like a result.
        if (toFile)
            std::remove(output.c_str());
        std::fprintf(stderr, "mac: %s: %s\nError: %d\n", input.c_str(), result.message.c_str(), result.code);
        return Exit(result.code);
    }
    if (verify)
        std::fprintf(stderr, "mac: %s: no errors\n", input.c_str());
    return 0;
}
