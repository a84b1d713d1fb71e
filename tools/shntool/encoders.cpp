// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "encoders.h"

#include <FLAC/stream_encoder.h>
#include <wavpack/wavpack.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Writes a WAVE byte stream out as a plain file, as FLAC or WavPack through their libraries, or
// into the stdin of a helper program. CreateEncoder picks the encoder from the format name. The
// caller then pushes the stream in order, header first, through Write in pieces of any size and
// ends with Close, whose result tells whether the output is complete. The library encoders share
// SampleEncoder, which drops the header and whatever follows the audio and turns the bytes between
// into 32-bit samples. Destructors release what Close has not, so an encoder may be abandoned
// halfway.
extern char **environ;

namespace shntool {

namespace {

class WaveEncoder : public Encoder {
public:
    // Takes over AFile: it is closed by Close, or by the destructor when Close was never reached.
    explicit WaveEncoder(FILE *AFile) : FFile(AFile) {}
    ~WaveEncoder() override
    {
        if (FFile)
            std::fclose(FFile);
    }
    bool Write(const uint8_t *ABuf, size_t AN) override { return std::fwrite(ABuf, 1, AN, FFile) == AN; }
    bool Close() override
    {
        // fclose flushes the last buffered bytes, so a full disk may show up only here. Clearing
        // FFile afterwards keeps the destructor from closing it twice.
        const bool ok = std::fclose(FFile) == 0;
        FFile = nullptr;
        return ok;
    }

private:
    FILE *FFile;
};

// Encoders that take samples: the WAVE stream is split into header, audio
// and the rest, and only the audio is encoded.
class SampleEncoder : public Encoder {
public:
    // The byte width rounds up to whole bytes: 12 bits take 2, 24 bits take 3. Both countdowns
    // come from the header, so it must describe exactly the stream that Write will get.
    explicit SampleEncoder(const WaveHeader &AHeader)
        : FHeaderLeft(AHeader.HeaderSize), FDataLeft(AHeader.DataSize),
          FBytes((AHeader.BitsPerSample + 7) / 8), FChannels(AHeader.Channels)
    {
    }
    bool Write(const uint8_t *ABuf, size_t AN) override
    {
        // The header may be spread over several calls, so it is counted down rather than skipped
        // in one go.
        while (AN > 0 && FHeaderLeft > 0) {
            const size_t skip = size_t(std::min<uint64_t>(AN, FHeaderLeft));
            FHeaderLeft -= skip;
            ABuf += skip;
            AN -= skip;
        }
        // Once FDataLeft reaches 0 this is 0, and trailing chunks pass through without being
        // encoded.
        const size_t audio = size_t(std::min<uint64_t>(AN, FDataLeft));
        FDataLeft -= audio;
        FPending.insert(FPending.end(), ABuf, ABuf + audio);
        const size_t frame = size_t(FBytes) * FChannels;
        // Only whole frames can be encoded; the rest waits in FPending for the next call. With
        // 16-bit stereo a frame is 4 bytes, so 10 pending bytes give 2 frames and leave 2 bytes.
        const size_t frames = FPending.size() / frame;
        if (frames == 0)
            return true;
        FSamples.resize(frames * FChannels);
        const uint8_t *p = FPending.data();
        for (size_t i = 0; i < frames * FChannels; ++i, p += FBytes) {
            int32_t v;
            if (FBytes == 1) {
                // 8-bit WAVE samples are unsigned with silence at 128: 0 becomes -128 and 255
                // becomes 127.
                v = int32_t(p[0]) - 128;
            } else {
                uint32_t u = 0;
                for (int b = 0; b < FBytes; ++b)
                    u |= uint32_t(p[b]) << (8 * b);
                // Moving the sample to the top of the word and back copies its sign bit downwards.
                // For 24 bits the shift is 8: 0x00FFFFFF becomes 0xFFFFFF00 and then -1.
                const int shift = 32 - 8 * FBytes;
                v = int32_t(u << shift) >> shift;
            }
            FSamples[i] = v;
        }
        FPending.erase(FPending.begin(), FPending.begin() + long(frames * frame));
        return Encode(FSamples.data(), frames);
    }

protected:
    // Gets interleaved samples; AFrames counts one sample per channel as a single frame and is
    // never 0.
    virtual bool Encode(const int32_t *ASamples, size_t AFrames) = 0;
    uint64_t FHeaderLeft;
    uint64_t FDataLeft;
    int FBytes;
    int FChannels;
    std::vector<uint8_t> FPending;
    std::vector<int32_t> FSamples;
};

class FlacEncoder : public SampleEncoder {
public:
    // Takes over AEnc, which must already be initialised, since Encode feeds it straight away.
    FlacEncoder(const WaveHeader &AHeader, FLAC__StreamEncoder *AEnc) : SampleEncoder(AHeader), FEnc(AEnc) {}
    ~FlacEncoder() override
    {
        if (FEnc) {
            FLAC__stream_encoder_finish(FEnc);
            FLAC__stream_encoder_delete(FEnc);
        }
    }
    bool Close() override
    {
        // Finishing encodes the last partial block and completes the file's header, so it comes
        // first and runs even after an earlier failure.
        const bool ok = FLAC__stream_encoder_finish(FEnc) && !FFailed;
        FLAC__stream_encoder_delete(FEnc);
        FEnc = nullptr;
        return ok;
    }

protected:
    bool Encode(const int32_t *ASamples, size_t AFrames) override
    {
        if (!FLAC__stream_encoder_process_interleaved(FEnc, ASamples, unsigned(AFrames)))
            FFailed = true;
        return !FFailed;
    }

private:
    FLAC__StreamEncoder *FEnc;
    // Stays set after the first failed block, so Close reports the failure even if the caller went
    // on.
    bool FFailed = false;
};

class WavPackEncoder : public SampleEncoder {
public:
    WavPackEncoder(const WaveHeader &AHeader, FILE *AFile) : SampleEncoder(AHeader), FFile(AFile) {}
    ~WavPackEncoder() override
    {
        if (FContext)
            WavpackCloseFile(FContext);
        if (FFile)
            std::fclose(FFile);
    }
    // Must succeed before the first Write. On false the object can simply be destroyed, which
    // releases the context and the file.
    bool Open(const WaveHeader &AHeader, const std::vector<uint8_t> &AWrapper, int AMode)
    {
        FContext = WavpackOpenFileOutput(BlockOut, this, nullptr);
        if (!FContext)
            return false;
        WavpackConfig config{};
        config.bytes_per_sample = FBytes;
        config.bits_per_sample = AHeader.BitsPerSample;
        config.num_channels = FChannels;
        config.sample_rate = int32_t(AHeader.SampleRate);
        // Speaker bits as WAVE defines them: 4 is front centre for mono, 3 is front left plus
        // front right for stereo. Other layouts get 0 unless the extensible header names its
        // speakers.
        config.channel_mask = FChannels == 1 ? 4 : FChannels == 2 ? 3 : 0;
        // The channel mask occupies bytes 20 to 23 of an extensible fmt body, hence the length
        // check of 24.
        if (AHeader.Format == WAVE_FORMAT_EXTENSIBLE && AHeader.FmtBody.size() >= 24)
            config.channel_mask = int32_t(GetLE32(&AHeader.FmtBody[20]));
        // The source's speed and extra-processing settings; the copy is always lossless.
        if (AMode & MODE_FAST)
            config.flags |= CONFIG_FAST_FLAG;
        if (AMode & MODE_HIGH)
            config.flags |= CONFIG_HIGH_FLAG;
        if (AMode & MODE_VERY_HIGH)
            config.flags |= CONFIG_VERY_HIGH_FLAG;
        if (AMode & MODE_EXTRA) {
            config.flags |= CONFIG_EXTRA_MODE;
            // The extra level sits in the mode word from bit 12 up, so 0x3000 gives level 3.
            config.xmode = (AMode & MODE_XMODE) >> 12;
        }
        const uint32_t frames = uint32_t(AHeader.DataSize / (uint64_t(FBytes) * FChannels));
        if (!WavpackSetConfiguration64(FContext, &config, frames, nullptr))
            return false;
        // The source's own header bytes are stored beside the audio, so that unpacking can give
        // them back.
        if (!AWrapper.empty() &&
            !WavpackAddWrapper(FContext, const_cast<uint8_t *>(AWrapper.data()), uint32_t(AWrapper.size())))
            return false;
        return WavpackPackInit(FContext) != 0;
    }
    bool Close() override
    {
        // Flushing sends the last blocks through BlockOut, so FFile has to stay open until the
        // context is gone.
        bool ok = !FFailed && WavpackFlushSamples(FContext);
        WavpackCloseFile(FContext);
        FContext = nullptr;
        // fclose stands before ok so that the file is closed even when packing has failed.
        ok = std::fclose(FFile) == 0 && ok;
        FFile = nullptr;
        return ok;
    }

protected:
    bool Encode(const int32_t *ASamples, size_t AFrames) override
    {
        if (!WavpackPackSamples(FContext, const_cast<int32_t *>(ASamples), uint32_t(AFrames)))
            FFailed = true;
        return !FFailed;
    }

private:
    // WavPack calls this for each finished block; returning 0 tells it that the write failed.
    static int BlockOut(void *AData, void *ABlock, int32_t ABytes)
    {
        auto *self = static_cast<WavPackEncoder *>(AData);
        return std::fwrite(ABlock, 1, size_t(ABytes), self->FFile) == size_t(ABytes);
    }

    FILE *FFile;
    WavpackContext *FContext = nullptr;
    bool FFailed = false;
};

// An encoder program from the tool folder that reads WAVE on its stdin.
class PipeEncoder : public Encoder {
public:
    // Takes over both the child process and the write end of its stdin pipe.
    PipeEncoder(pid_t APid, int AFd) : FPid(APid), FFd(AFd) {}
    ~PipeEncoder() override
    {
        // The pipe is closed before waiting: a child still reading its stdin ends only when it
        // sees end of file.
        if (FFd >= 0)
            ::close(FFd);
        if (FPid > 0) {
            int status = 0;
            while (::waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    bool Write(const uint8_t *ABuf, size_t AN) override
    {
        while (AN > 0) {
            // A pipe may accept fewer bytes than offered, so the loop moves on by what was taken
            // and retries after a signal.
            const ssize_t put = ::write(FFd, ABuf, AN);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return false;
            ABuf += put;
            AN -= size_t(put);
        }
        return true;
    }
    bool Close() override
    {
        ::close(FFd);
        // End of input is what lets the program finish, so waiting before closing the pipe would
        // block both sides.
        FFd = -1;
        int status = 0;
        while (::waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
        }
        // The process has been reaped and its id may be reused, so the destructor must not wait
        // for it again.
        FPid = -1;
        // Success means a normal exit with status 0; death by a signal counts as failure.
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    pid_t FPid;
    int FFd;
};

} // namespace

std::unique_ptr<Encoder> StartPipeEncoder(const std::vector<std::string> &AArgs, int AOutputFd,
                                          std::string &AError)
{
    // posix_spawnp wants writable strings, so argv points into this copy, which must stay
    // unchanged until the program is started.
    std::vector<std::string> args = AArgs;
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    // Close-on-exec keeps the write end out of the child, which would otherwise hold its own stdin
    // open and never see end of file. The descriptors duplicated below survive the exec.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        AError = "error while creating pipes";
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (AOutputFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, AOutputFd, 3);
    std::fflush(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    if (rc != 0) {
        ::close(fds[1]);
        AError = "error while launching helper program: [" + AArgs[0] + "]";
        return nullptr;
    }
    return std::make_unique<PipeEncoder>(pid, fds[1]);
}

bool IsOutputFormat(const std::string &AFormat)
{
    // Accepts "ape" as a known name although CreateEncoder refuses it, so the user gets the
    // specific message.
    return AFormat == "wav" || AFormat == "flac" || AFormat == "wv" || AFormat == "shn" || AFormat == "ape" ||
           AFormat == "null";
}

std::unique_ptr<Encoder> CreateEncoder(const std::string &AFormat, const std::string &APath,
                                       const WaveHeader &AHeader, int AWavPackMode, std::string &AError)
{
    if (AFormat == "ape") {
        AError = "Monkey's Audio compression is not available";
        return nullptr;
    }
    if (AFormat == "shn") {
        // Pick up SIGPIPE as a write error instead of dying.
        std::signal(SIGPIPE, SIG_IGN);
        return StartPipeEncoder({"shorten", "-", APath}, -1, AError);
    }
    // The x makes fopen fail when the file already exists, so nothing is overwritten here.
    FILE *f = std::fopen(APath.c_str(), "wbx");
    if (!f) {
        AError = "could not open output file";
        return nullptr;
    }
    if (AFormat == "wav" || AFormat == "null")
        return std::make_unique<WaveEncoder>(f);
    if (AFormat == "wv") {
        auto enc = std::make_unique<WavPackEncoder>(AHeader, f);
        std::vector<uint8_t> wrapper(AHeader.Header);
        // On failure enc goes out of scope and closes f with it.
        if (!enc->Open(AHeader, wrapper, AWavPackMode)) {
            AError = "WavPack encoder could not be set up for this audio";
            return nullptr;
        }
        return enc;
    }
    // libFLAC opens the path by itself; the exclusive open above has served to claim the name.
    std::fclose(f);
    FLAC__StreamEncoder *flac = FLAC__stream_encoder_new();
    if (!flac) {
        AError = "out of memory";
        return nullptr;
    }
    FLAC__stream_encoder_set_channels(flac, AHeader.Channels);
    FLAC__stream_encoder_set_bits_per_sample(flac, AHeader.BitsPerSample);
    FLAC__stream_encoder_set_sample_rate(flac, AHeader.SampleRate);
    FLAC__stream_encoder_set_compression_level(flac, 5);
    // libFLAC counts samples per channel, which is bytes divided by the block size: 176400 bytes
    // of 16-bit stereo are 44100.
    FLAC__stream_encoder_set_total_samples_estimate(flac, AHeader.DataSize / (uint64_t(AHeader.BlockAlign)));
    if (FLAC__stream_encoder_init_file(flac, APath.c_str(), nullptr, nullptr) !=
        FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        // No FlacEncoder owns the handle yet, so it is freed by hand.
        FLAC__stream_encoder_delete(flac);
        AError = "FLAC encoder could not be set up for this audio";
        return nullptr;
    }
    return std::make_unique<FlacEncoder>(AHeader, flac);
}

} // namespace shntool
