// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "modes.h"

#include <array>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <openssl/evp.h>
#include <thread>

namespace shntool {

namespace {

// ---- hash ----------------------------------------------------------------------

class Digest {
public:
    explicit Digest(bool ASha1) : FCtx(EVP_MD_CTX_new())
    {
        if (!FCtx || EVP_DigestInit_ex(FCtx, ASha1 ? EVP_sha1() : EVP_md5(), nullptr) != 1)
            std::abort();
    }
    ~Digest() { EVP_MD_CTX_free(FCtx); }
    Digest(const Digest &) = delete;
    Digest &operator=(const Digest &) = delete;
    void Update(const uint8_t *AData, size_t ASize)
    {
        if (ASize)
            EVP_DigestUpdate(FCtx, AData, ASize);
    }
    std::string Hex()
    {
        unsigned char sum[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        EVP_DigestFinal_ex(FCtx, sum, &size);
        static const char digits[] = "0123456789abcdef";
        std::string text;
        for (unsigned i = 0; i < size; ++i) {
            text += digits[sum[i] >> 4];
            text += digits[sum[i] & 15];
        }
        return text;
    }

private:
    EVP_MD_CTX *FCtx;
};

constexpr size_t i_HashChunk = 256 * 1024;
// The percentage moves as if the audio came in blocks of this size, as shntool users see it.
constexpr uint64_t i_HashStep = 4096;

// Decodes the next blocks on a thread of its own while the caller hashes the
// last one, so decoding and hashing take the time of the slower alone.
class ReadAhead {
public:
    static constexpr size_t i_Slots = 3;
    // Buffers kept from file to file: fresh ones cost a page fault per page.
    using Buffers = std::array<std::vector<uint8_t>, i_Slots>;

    ReadAhead(Decoder &ADec, uint64_t ATotal, Buffers &ABuffers)
        : FDec(ADec), FLeft(ATotal), FBuffers(ABuffers)
    {
        for (std::vector<uint8_t> &buffer : FBuffers)
            buffer.resize(i_HashChunk);
        FThread = std::thread([this] { Run(); });
    }
    ~ReadAhead()
    {
        {
            std::lock_guard<std::mutex> lock(FMutex);
            FStop = true;
        }
        FChanged.notify_all();
        FThread.join();
    }
    ReadAhead(const ReadAhead &) = delete;
    ReadAhead &operator=(const ReadAhead &) = delete;

    // The next block: AGot bytes of the AWant asked for; false after the last.
    // The block stays valid until the next call.
    bool Next(const uint8_t *&AData, size_t &AGot, size_t &AWant)
    {
        std::unique_lock<std::mutex> lock(FMutex);
        if (FHolding) {
            FHolding = false;
            ++FTaken;
            FChanged.notify_all();
        }
        FChanged.wait(lock, [this] { return FFilled > FTaken || FDone; });
        if (FFilled == FTaken)
            return false;
        const size_t slot = size_t(FTaken % i_Slots);
        AData = FBuffers[slot].data();
        AGot = FGot[slot];
        AWant = FWant[slot];
        FHolding = true;
        return true;
    }

private:
    void Run()
    {
        for (uint64_t index = 0;; ++index) {
            {
                std::unique_lock<std::mutex> lock(FMutex);
                FChanged.wait(lock, [&] { return FStop || index < FTaken + i_Slots; });
                if (FStop)
                    return;
            }
            const size_t slot = size_t(index % i_Slots);
            const size_t want = size_t(std::min<uint64_t>(i_HashChunk, FLeft));
            const size_t got = want ? FDec.Read(FBuffers[slot].data(), want) : 0;
            FLeft -= got;
            bool last;
            {
                std::lock_guard<std::mutex> lock(FMutex);
                FGot[slot] = got;
                FWant[slot] = want;
                ++FFilled;
                last = got < want || FLeft == 0;
                FDone = last;
            }
            FChanged.notify_all();
            if (last)
                return;
        }
    }

    Decoder &FDec;
    uint64_t FLeft;
    Buffers &FBuffers;
    size_t FGot[i_Slots] = {};
    size_t FWant[i_Slots] = {};
    std::mutex FMutex;
    std::condition_variable FChanged;
    uint64_t FFilled = 0; // blocks the thread has finished
    uint64_t FTaken = 0;  // blocks the caller has given back
    bool FHolding = false;
    bool FDone = false;
    bool FStop = false;
    std::thread FThread;
};

// Feeds the audio to ADigest; AStep gets the count of bytes at every step
// boundary reached and at the end. False when the audio fell short (ADone
// holds what was read) or the decoder found damage (AVerdict).
template <typename F>
bool HashAudio(InputFile &AIn, Digest &ADigest, ReadAhead::Buffers &ABuffers, uint64_t &ADone,
               std::string &AVerdict, F AStep)
{
    ADone = 0;
    if (AIn.Wave.DataSize) {
        ReadAhead blocks(*AIn.Dec, AIn.Wave.DataSize, ABuffers);
        const uint8_t *data = nullptr;
        size_t got = 0, want = 0;
        while (blocks.Next(data, got, want)) {
            ADigest.Update(data, got);
            const uint64_t end = ADone + got;
            for (uint64_t at = (ADone / i_HashStep + 1) * i_HashStep; at <= end; at += i_HashStep)
                AStep(at);
            if (end % i_HashStep && got)
                AStep(end);
            ADone = end;
            if (got < want)
                return false;
        }
    }
    AVerdict = AIn.Dec->Verdict();
    return AVerdict.empty();
}

std::string DamageText(const std::string &AVerdict, const std::string &AName)
{
    return AVerdict.empty() ? "possibly truncated and/or corrupt file: [" + AName + "]"
                            : AVerdict + ": [" + AName + "]";
}

int HashComposite(const Options &AOptions, Output &AOut, uint64_t ATotal)
{
    if (!AOptions.Quiet)
        std::fputs("Hashing [composite] : ", stderr);
    Progress progress(AOptions.Quiet ? std::string("none") : AOptions.Progress, true);
    progress.Start();
    if (AOptions.Files.empty()) {
        std::fprintf(stderr, "%s: error: need at least one valid file to process\n", AOptions.Prefix.c_str());
        return 1;
    }
    Digest digest(AOptions.Sha1);
    ReadAhead::Buffers buffers;
    uint64_t base = 0;
    for (const std::string &name : AOptions.Files) {
        auto in = OpenInput(name, OpenFor::Audio, AOptions.Decoders, AOut);
        if (!in) {
            std::fprintf(stderr, "%s: error: all files must be valid to generate a composite fingerprint\n",
                         AOptions.Prefix.c_str());
            return 1;
        }
        uint64_t done = 0;
        std::string verdict;
        const bool ok = HashAudio(*in, digest, buffers, done, verdict,
                                  [&](uint64_t at) { progress.Step(base + at, ATotal); });
        if (!ok) {
            std::fprintf(stderr, "%s: error: %s\n", AOptions.Prefix.c_str(),
                         DamageText(verdict, name).c_str());
            return 1;
        }
        base += done;
        // The chunks after the audio count towards the percentage as if read, but against
        // the audio's size alone, as shntool users see it.
        const WaveHeader &w = in->Wave;
        const uint64_t size = in->FileSize - std::min(in->FileSize, in->Id3Size);
        const uint64_t end = std::min(w.TotalSize(), size);
        const uint64_t tail = in->Compressed || end < w.HeaderSize + done ? 0 : end - w.HeaderSize - done;
        for (uint64_t at = i_HashStep; at < tail + i_HashStep; at += i_HashStep)
            progress.Step(base + std::min(at, tail), ATotal);
        base += tail;
    }
    if (!AOptions.Quiet)
        progress.Finish(true, ATotal, ATotal);
    std::printf("%s  [shntool]  composite\n", digest.Hex().c_str());
    return 0;
}

} // namespace

int RunHash(const Options &AOptions, Output &AOut)
{
    // Every file is looked at before any is hashed: a composite fingerprint
    // needs them all, and its percentage their sizes.
    bool all = true;
    uint64_t total = 0;
    for (const std::string &name : AOptions.Files) {
        auto in = OpenInput(name, OpenFor::Header, AOptions.Decoders, AOut);
        all = all && in;
        if (in)
            total += in->Wave.DataSize;
    }
    if (AOptions.Composite) {
        if (!all) {
            std::fprintf(stderr, "%s: error: all files must be valid to generate a composite fingerprint\n",
                         AOptions.Prefix.c_str());
            return 1;
        }
        return HashComposite(AOptions, AOut, total);
    }
    ReadAhead::Buffers buffers;
    const bool hashed =
        ForEachInput(AOptions, AOut, OpenFor::Audio, [&](const std::string &name, InputFile &in) {
            if (!AOptions.Quiet)
                std::fprintf(stderr, "Hashing [%s] (%s) : ", name.c_str(),
                             LengthText(in.Wave, AOptions.Hours).c_str());
            Progress progress(AOptions.Quiet ? std::string("none") : AOptions.Progress, true);
            progress.Start();
            const uint64_t size = in.Wave.DataSize;
            Digest digest(AOptions.Sha1);
            uint64_t done = 0;
            std::string verdict;
            const bool ok =
                HashAudio(in, digest, buffers, done, verdict, [&](uint64_t at) { progress.Step(at, size); });
            if (!AOptions.Quiet)
                progress.Finish(ok, done, size);
            if (!ok) {
                AOut.Warning(DamageText(verdict, name));
                return false;
            }
            std::printf("%s  [shntool]  %s\n", digest.Hex().c_str(), name.c_str());
            return true;
        });
    return all && hashed ? 0 : 1;
}

} // namespace shntool
