// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers

// Writes small seed files for one fuzzer mode: WAVE files (behind the four
// option bytes the encode target reads) or Shorten streams made from them.
//   make_seeds MODE FOLDER

#include "codec.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Builds six synthetic PCM WAVE files in memory and writes them to the folder as fuzzer input in
// the form the mode asks for. Wave makes the samples first and then wraps them in chunks, using
// this helper for little-endian fields. In encode mode a seed is four option bytes and the WAVE;
// otherwise the WAVE is encoded first and the stream saved, in seek mode also with a seek table
// behind it. The input comes from fixed numbers, not from a clock or a random device.
void Le(std::vector<std::uint8_t> &AOut, std::uint32_t AValue, int ABytes)
{
    for (int i = 0; i < ABytes; ++i)
        AOut.push_back(static_cast<std::uint8_t>(AValue >> (8 * i)));
}

std::vector<std::uint8_t> Wave(int AChannels, int ABits, int AFrames, bool AExtraChunk)
{
    std::vector<std::uint8_t> data;
    std::uint32_t noise = 99;
    for (int i = 0; i < AFrames; ++i)
        for (int c = 0; c < AChannels; ++c) {
            noise = noise * 1103515245u + 12345u;
            double v = 0.5 * std::sin(i * (0.02 + 0.01 * c)) + ((noise >> 16) % 100 - 50) / 2000.0;
            // A stretch of silence: with 1500 frames, frames 501 to 749. In 8-bit files silence is
            // the constant 128, in 16-bit files 0.
            if (i > AFrames / 3 && i < AFrames / 2)
                v = 0;
            int s = ABits == 8 ? 128 + int(v * 120) : int(v * 30000);
            // With 1500 frames, frames 750 to 999 have their two low bits cleared, so these
            // samples are multiples of four.
            if (i >= AFrames / 2 && i < 2 * AFrames / 3)
                s &= ~3;
            Le(data, static_cast<std::uint32_t>(s), ABits / 8);
        }
    std::vector<std::uint8_t> w = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    Le(w, 16, 4);
    Le(w, 1, 2);
    Le(w, static_cast<std::uint32_t>(AChannels), 2);
    Le(w, 44100, 4);
    Le(w, static_cast<std::uint32_t>(44100 * AChannels * ABits / 8), 4);
    Le(w, static_cast<std::uint32_t>(AChannels * ABits / 8), 2);
    Le(w, static_cast<std::uint32_t>(ABits), 2);
    // The LIST body has an even six bytes and needs no pad; the one-byte chunk after the audio
    // carries its own.
    if (AExtraChunk) {
        w.insert(w.end(), {'L', 'I', 'S', 'T'});
        Le(w, 6, 4);
        w.insert(w.end(), {'I', 'N', 'F', 'O', 'a', 'b'});
    }
    w.insert(w.end(), {'d', 'a', 't', 'a'});
    Le(w, static_cast<std::uint32_t>(data.size()), 4);
    w.insert(w.end(), data.begin(), data.end());
    if (AExtraChunk)
        w.insert(w.end(), {'t', 'a', 'i', 'l', 1, 0, 0, 0, 'x', 0});
    // The size leaves out "RIFF" and the field itself: 1500 stereo 16-bit frames give 44 + 6000
    // bytes, so 6036.
    const std::uint32_t riff = static_cast<std::uint32_t>(w.size() - 8);
    for (int i = 0; i < 4; ++i)
        w[4 + i] = static_cast<std::uint8_t>(riff >> (8 * i));
    return w;
}

void Save(const std::string &APath, const std::vector<std::uint8_t> &AData)
{
    if (FILE *f = std::fopen(APath.c_str(), "wb")) {
        std::fwrite(AData.data(), 1, AData.size(), f);
        std::fclose(f);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    const std::string mode = argv[1], folder = argv[2];
    struct Case {
        int channels, bits, frames, blockSize, nmean, maxnlpc, version;
        bool extra;
    };
    const Case cases[] = {{2, 16, 1500, 8, 4, 0, 2, false},  {1, 16, 1200, 4, 0, 4, 2, true},
                          {2, 8, 1700, 8, 4, 0, 2, true},    {1, 8, 900, 3, 2, 2, 1, false},
                          {2, 16, 1000, 256, 4, 8, 2, true}, {1, 16, 1300, 5, 4, 3, 1, true}};
    int index = 0;
    for (const Case &c : cases) {
        const std::vector<std::uint8_t> wave = Wave(c.channels, c.bits, c.frames, c.extra);
        const std::string name = folder + "/seed" + std::to_string(index++);
        if (mode == "encode") {
            // The inverse of the unpacking in FuzzEncode, and it must change with it. Block size
            // 256, nmean 4, maxnlpc 8 and version 2 give FF 40 08 00: 255 fits the first byte, and
            // nmean fills the second one's high half.
            std::vector<std::uint8_t> seed = {
                static_cast<std::uint8_t>((c.blockSize - 1) & 0xFF),
                static_cast<std::uint8_t>(((c.blockSize - 1) >> 8) | c.nmean << 4),
                static_cast<std::uint8_t>(c.maxnlpc), static_cast<std::uint8_t>(c.version == 1)};
            seed.insert(seed.end(), wave.begin(), wave.end());
            Save(name + ".bin", seed);
            continue;
        }
        shorten::EncodeOptions options;
        options.blockSize = c.blockSize;
        options.nmean = c.nmean;
        options.maxnlpc = c.maxnlpc;
        options.version = c.version;
        shorten::MemorySink stream;
        shorten::Encode(wave, stream, options);
        if (mode == "seek") {
            shorten::MemorySource source(stream.bytes);
            std::vector<shorten::SeekEntry> entries;
            // With a null sink the decode gathers the seek entries and bytesRead without keeping
            // audio.
            const shorten::StreamInfo info = shorten::Decode(source, nullptr, &entries);
            const std::vector<std::uint8_t> table =
                shorten::SeekTableBytes(entries, static_cast<std::uint32_t>(info.bytesRead), true);
            std::vector<std::uint8_t> withTable = stream.bytes;
            withTable.insert(withTable.end(), table.begin(), table.end());
            Save(name + "-k.shn", withTable);
        }
        Save(name + ".shn", stream.bytes);
    }
    return 0;
}
