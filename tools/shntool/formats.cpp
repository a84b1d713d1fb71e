// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (c) Sonoquill developers
#include "formats.h"

#include <FLAC/stream_decoder.h>
#include <wavpack/wavpack.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Recognises an audio file by its leading bytes and opens it so that its audio can be read as the
// bytes a WAVE file would hold. OpenInput skips an ID3v2 tag, chooses a module and then uses the
// file itself, libFLAC, libwavpack or a helper program writing WAVE to a pipe. Whatever the
// source, the InputFile ends up with a parsed WAVE header and a Decoder. The caller reads the
// audio through that Decoder and asks for its Verdict afterwards, since damage may show only
// during decoding. Problems are told to the Reporter, and the caller gets a null pointer.
extern char **environ;

namespace shntool {

namespace {

constexpr size_t i_ScanSize = 1 << 20;

std::string Bracketed(const std::string &AText, const std::string &AValue)
{
    return AText + ": [" + AValue + "]";
}

// ADecoder names the program for the hint only; the flac and wv modules pass one even though a
// library did the reading.
void FailedToRead(Reporter &AReport, const std::string &AModule, const std::string &AName,
                  const std::string &ADecoder)
{
    AReport.Warning(Bracketed("failed to read data from input file using format", AModule));
    AReport.Continued(Bracketed("+ you may not have permission to read file", AName));
    AReport.Continued(Bracketed("+ arguments may be incorrect for decoder", ADecoder));
    AReport.Continued("+ verify that the decoder is installed and in your PATH");
    AReport.Continued("+ this file may be unsupported, truncated or corrupt");
}

void NotHandled(Reporter &AReport, const std::string &AName)
{
    AReport.Warning(Bracketed("none of the builtin format modules handle input file", AName));
}

// Length of the ID3v2 tag at the start of the file, its ten-byte header included, or 0 when there
// is none or fewer than ten bytes were read.
uint64_t Id3v2Size(const uint8_t *AHead, size_t ASize)
{
    if (ASize < 10 || std::memcmp(AHead, "ID3", 3) != 0 || AHead[3] == 0xff || AHead[4] == 0xff)
        return 0;
    // Size bytes carry seven bits each, so a set top bit means this is no real tag.
    for (int i = 6; i < 10; ++i)
        if (AHead[i] & 0x80)
            return 0;
    // Size bytes 00 00 02 01 give 2 * 128 + 1 = 257, so the tag takes 267 bytes, or 277 when the
    // flag announces a ten-byte footer.
    const uint64_t size =
        uint64_t(AHead[6]) << 21 | uint64_t(AHead[7]) << 14 | uint64_t(AHead[8]) << 7 | AHead[9];
    return 10 + size + ((AHead[5] & 0x10) ? 10 : 0);
}

// ---- wav -------------------------------------------------------------------

class WaveDecoder : public Decoder {
public:
    // Takes over AFile, which must already stand at the first audio byte; ALeft is the size of the
    // audio.
    WaveDecoder(FILE *AFile, uint64_t ALeft) : FFile(AFile), FLeft(ALeft) {}
    ~WaveDecoder() override { std::fclose(FFile); }
    size_t Read(uint8_t *buf, size_t n) override
    {
        // Capping at FLeft keeps chunks behind the audio from being handed out as sound.
        const size_t want = size_t(std::min<uint64_t>(n, FLeft));
        const size_t got = want ? std::fread(buf, 1, want, FFile) : 0;
        FLeft -= got;
        return got;
    }

private:
    FILE *FFile;
    uint64_t FLeft;
};

// ---- helper programs -------------------------------------------------------

// A helper that sends nothing for this long is taken as hung (seconds;
// SONOQ_HELPER_TIMEOUT overrides it).
int HelperTimeoutMs()
{
    const char *value = std::getenv("SONOQ_HELPER_TIMEOUT");
    // Zero, a negative number or text without a number falls back to 60 seconds.
    const int seconds = value ? std::atoi(value) : 60;
    return (seconds > 0 ? seconds : 60) * 1000;
}

// Buffered: a damaged file's header may be read eight bytes at a time through
// megabytes of decoded audio, and every read of the pipe costs a poll.
class PipeSource : public ByteSource {
public:
    // Borrows the descriptor; PipeDecoder closes it.
    explicit PipeSource(int AFd) : FFd(AFd), FTimeoutMs(HelperTimeoutMs()), FBuf(65536) {}
    size_t Read(uint8_t *buf, size_t n) override
    {
        size_t done = 0;
        while (done < n) {
            // Refills only when the buffer is used up. A result below n therefore means that the
            // helper has ended or is taken as hung.
            if (FPos == FLen && !Fill())
                break;
            const size_t take = std::min(n - done, FLen - FPos);
            std::memcpy(buf + done, FBuf.data() + FPos, take);
            FPos += take;
            done += take;
        }
        return done;
    }

private:
    // Waits for the next piece of output. The timeout starts anew on each wait, so a slow helper
    // that keeps sending is not cut off.
    bool Fill()
    {
        FPos = FLen = 0;
        while (!FHung && !FEnded) {
            pollfd ready{FFd, POLLIN, 0};
            const int polled = ::poll(&ready, 1, FTimeoutMs);
            if (polled < 0 && errno == EINTR)
                continue;
            if (polled == 0) {
                // Remembered for good, so later reads fail at once instead of waiting for the
                // whole timeout again.
                FHung = true;
                break;
            }
            const ssize_t got = ::read(FFd, FBuf.data(), FBuf.size());
            if (got < 0 && errno == EINTR)
                continue;
            // End of file and read errors are treated alike: whether audio is missing shows from
            // the byte count.
            if (got <= 0) {
                FEnded = true;
                break;
            }
            FLen = size_t(got);
            return true;
        }
        return false;
    }

    int FFd;
    int FTimeoutMs;
    bool FHung = false;
    bool FEnded = false;
    std::vector<uint8_t> FBuf;
    size_t FPos = 0;
    size_t FLen = 0;
};

class PipeDecoder : public Decoder {
public:
    // Takes over the process and the read end of its pipe. ALeft is the limit for Read; reads made
    // through Source bypass it.
    PipeDecoder(pid_t APid, int AFd, uint64_t ALeft) : FPid(APid), FSource(AFd), FFd(AFd), FLeft(ALeft) {}
    ~PipeDecoder() override
    {
        ::close(FFd);
        // The helper may still be running when the caller stops early. Killing it makes sure the
        // wait ends, and the wait keeps it from staying behind as a zombie.
        if (FPid > 0) {
            ::kill(FPid, SIGKILL);
            int status = 0;
            while (::waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    size_t Read(uint8_t *buf, size_t n) override
    {
        // Anything the helper sends after the audio, such as trailing chunks, is left unread.
        const size_t got = FSource.Read(buf, size_t(std::min<uint64_t>(n, FLeft)));
        FLeft -= got;
        return got;
    }
    PipeSource &Source() { return FSource; }
    void SetLeft(uint64_t ALeft) { FLeft = ALeft; }

private:
    pid_t FPid;
    PipeSource FSource;
    int FFd;
    uint64_t FLeft;
};

// Starts the helper with its audio on a pipe; stdin and stderr are /dev/null.
bool StartHelper(const DecoderCommand &ACommand, const std::string &AName, pid_t &APid, int &AFd)
{
    std::vector<std::string> args{ACommand.Program};
    for (const std::string &arg : ACommand.Args) {
        std::string a = arg;
        // Only the first %f in each argument is replaced. No shell is involved, so names with
        // spaces or quotes need no escaping.
        const size_t at = a.find("%f");
        if (at != std::string::npos)
            a.replace(at, 2, AName);
        args.push_back(a);
    }
    std::vector<char *> argv;
    // The pointers lead into args, which must not change from here until the helper is started.
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    // Close-on-exec leaves the helper with just the copy made on its stdout, so the pipe ends when
    // the helper does.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::fflush(nullptr);
    int rc = posix_spawnp(&APid, argv[0], &actions, nullptr, argv.data(), environ);
    // A program not found in PATH is looked for beside this executable, but only when it was given
    // as a bare name and the command allows it.
    if (rc == ENOENT && ACommand.Beside && ACommand.Program.find('/') == std::string::npos) {
        const std::string beside = OwnFolder() + "/" + ACommand.Program;
        rc = posix_spawn(&APid, beside.c_str(), &actions, nullptr, argv.data(), environ);
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The parent's write end is closed by now; if it were open, reading would never see the end of
    // the helper's output.
    if (rc != 0) {
        ::close(fds[0]);
        return false;
    }
    AFd = fds[0];
    return true;
}

// Runs the command and takes the WAVE header from its output. From then on the file counts as
// compressed, and its sizes are those the helper reported.
std::unique_ptr<InputFile> OpenThroughHelper(std::unique_ptr<InputFile> AIn, const DecoderCommand &ACommand,
                                             OpenFor, Reporter &AReport)
{
    pid_t pid = -1;
    int fd = -1;
    if (!StartHelper(ACommand, AIn->Name, pid, fd)) {
        FailedToRead(AReport, AIn->Module, AIn->Name, ACommand.Program);
        return nullptr;
    }
    // The audio size is unknown until the header is parsed, so the limit starts out open. From
    // here on dec owns the helper, and each early return stops it.
    auto dec = std::make_unique<PipeDecoder>(pid, fd, UINT64_MAX);
    std::string message;
    // A helper that starts but cannot decode the file usually shows itself here, by sending no
    // usable header.
    if (ParseWaveHeader(dec->Source(), AIn->Wave, message) != ParseResult::Ok) {
        FailedToRead(AReport, AIn->Module, AIn->Name, ACommand.Program);
        return nullptr;
    }
    // Parsing has consumed exactly the header from the buffered source, so Read continues with the
    // audio.
    dec->SetLeft(AIn->Wave.DataSize);
    AIn->Dec = std::move(dec);
    AIn->Compressed = true;
    return AIn;
}

// Decoders that produce audio a block at a time and hand it out in any size.
class BlockDecoder : public Decoder {
public:
    // Copies from the current block and fetches the next when it runs out. Returns less than n
    // only when Refill reports the end.
    size_t Read(uint8_t *buf, size_t n) override
    {
        size_t done = 0;
        while (done < n) {
            if (FPos == FLen) {
                // The block has been handed out in full, so its space is reused from the start.
                FLen = FPos = 0;
                if (!Refill())
                    break;
                // Refill may succeed without adding audio, so the buffer is looked at again before
                // copying.
                continue;
            }
            const size_t take = std::min(n - done, FLen - FPos);
            std::memcpy(buf + done, FBuf.data() + FPos, take);
            FPos += take;
            done += take;
        }
        return done;
    }

protected:
    // Appends the next block through Grow (perhaps nothing); false at the end.
    virtual bool Refill() = 0;

    // Room for ABytes more bytes of audio; the buffer only ever grows, so
    // blocks after the first cost no clearing.
    uint8_t *Grow(size_t ABytes)
    {
        // Resizing may move the buffer, so a pointer from an earlier Grow is no longer valid after
        // this.
        if (FBuf.size() < FLen + ABytes)
            FBuf.resize(FLen + ABytes);
        uint8_t *at = FBuf.data() + FLen;
        FLen += ABytes;
        return at;
    }

    // True when nothing has been added since the buffer was last emptied.
    bool Empty() const { return FLen == 0; }

    // A sample as WAVE stores it: little-endian, 8-bit samples unsigned.
    static uint8_t *Pack(uint8_t *AOut, uint32_t AValue, unsigned ABytes)
    {
        // Signed values move up by 128: -128 becomes 0, 0 becomes 128 and 127 becomes 255.
        if (ABytes == 1) {
            *AOut++ = uint8_t(AValue + 0x80);
            return AOut;
        }
        // Lowest byte first: -2 in three bytes is FE FF FF.
        for (unsigned b = 0; b < ABytes; ++b)
            *AOut++ = uint8_t(AValue >> (8 * b));
        return AOut;
    }

private:
    std::vector<uint8_t> FBuf;
    size_t FLen = 0;
    size_t FPos = 0;
};

// ---- flac ------------------------------------------------------------------

class FlacDecoder : public BlockDecoder {
public:
    // Creating the decoder may fail and leave FDec null, which Open and the destructor allow for.
    // Open must succeed before any other call.
    FlacDecoder() : FDec(FLAC__stream_decoder_new()) {}
    ~FlacDecoder() override
    {
        if (FDec) {
            FLAC__stream_decoder_finish(FDec);
            FLAC__stream_decoder_delete(FDec);
        }
    }

    bool Open(const std::string &AName)
    {
        if (!FDec)
            return false;
        // This must be set before the decoder is initialised; without it the comparison in Verdict
        // would not take place.
        FLAC__stream_decoder_set_md5_checking(FDec, true);
        if (FLAC__stream_decoder_init_file(FDec, AName.c_str(), WriteCb, MetaCb, ErrorCb, this) !=
            FLAC__STREAM_DECODER_INIT_STATUS_OK)
            return false;
        // Reads just the metadata, during which MetaCb fills in the stream's format. No audio is
        // decoded yet.
        if (!FLAC__stream_decoder_process_until_end_of_metadata(FDec) || !FHaveInfo || FFailed)
            return false;
        // The ranges keep later arithmetic sound: at least one channel, and samples that fit in 32
        // bits.
        return FChannels > 0 && FChannels <= 8 && FBits >= 4 && FBits <= 32 && FRate > 0;
    }

    bool Refill() override
    {
        if (FEnded || FFailed)
            return false;
        // Asked before decoding, because a decoder already at the end has nothing more to give.
        if (FLAC__stream_decoder_get_state(FDec) == FLAC__STREAM_DECODER_END_OF_STREAM) {
            FEnded = true;
            return false;
        }
        // One step may deliver an audio frame through WriteCb or nothing at all; both count as
        // success here.
        if (!FLAC__stream_decoder_process_single(FDec)) {
            FFailed = true;
            return false;
        }
        if (FLAC__stream_decoder_get_state(FDec) == FLAC__STREAM_DECODER_END_OF_STREAM && Empty())
            FEnded = true;
        return true;
    }

    // Finishes the decoder, so it must come after the last Read. A caller that stopped early still
    // gets the whole file checked, because the rest is decoded and thrown away.
    std::string Verdict() override
    {
        // The MD5 sum covers every sample, so decode to the end of the stream.
        FDraining = true;
        if (!FFailed && !FEnded && !FLAC__stream_decoder_process_until_end_of_stream(FDec))
            FFailed = true;
        // A decoding error is reported first, since the sum of an incomplete stream would say
        // nothing further.
        if (FFailed)
            return "FLAC decoding error (file is corrupt)";
        // Finishing compares the MD5 sum of the decoded audio with the one stored in the file and
        // returns false when they differ.
        if (!FLAC__stream_decoder_finish(FDec))
            return "FLAC MD5 signature mismatch (file is corrupt)";
        return {};
    }

    unsigned FChannels = 0, FBits = 0, FRate = 0;
    uint64_t FTotal = 0;
    bool FHaveInfo = false;

private:
    static FLAC__StreamDecoderWriteStatus WriteCb(const FLAC__StreamDecoder *, const FLAC__Frame *AFrame,
                                                  const FLAC__int32 *const ABuffer[], void *AData)
    {
        auto *self = static_cast<FlacDecoder *>(AData);
        // The WAVE header was built from the stream's metadata, so a frame with other channels or
        // sample size cannot be represented and ends decoding.
        if (self->FFailed || AFrame->header.channels != self->FChannels ||
            AFrame->header.bits_per_sample != self->FBits)
            return self->Fail();
        // While draining, nobody reads the samples; libFLAC still adds them to the MD5 sum.
        if (self->FDraining)
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        const unsigned bytes = (self->FBits + 7) / 8;
        // WAVE keeps odd sample sizes at the top of their bytes. For 20 bits, bytes is 3 and shift
        // is 4, so a sample of 1 is stored as 10 00 00.
        const unsigned shift = bytes * 8 - self->FBits;
        const unsigned blocksize = AFrame->header.blocksize;
        uint8_t *out = self->Grow(size_t(blocksize) * self->FChannels * bytes);
        // The shift test matters: 12-bit samples also take two bytes but have to be moved up by 4.
        if (bytes == 2 && self->FChannels == 2 && shift == 0) {
            // CD audio, the common case, without the general loop.
            for (unsigned i = 0; i < blocksize; ++i, out += 4) {
                const uint32_t l = uint32_t(ABuffer[0][i]), r = uint32_t(ABuffer[1][i]);
                out[0] = uint8_t(l);
                out[1] = uint8_t(l >> 8);
                out[2] = uint8_t(r);
                out[3] = uint8_t(r >> 8);
            }
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }
        for (unsigned i = 0; i < blocksize; ++i)
            for (unsigned c = 0; c < self->FChannels; ++c)
                out = Pack(out, uint32_t(ABuffer[c][i]) << shift, bytes);
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    FLAC__StreamDecoderWriteStatus Fail()
    {
        FFailed = true;
        // Aborting makes the libFLAC call in progress fail, which ends the decoding loop.
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }

    static void MetaCb(const FLAC__StreamDecoder *, const FLAC__StreamMetadata *AMeta, void *AData)
    {
        auto *self = static_cast<FlacDecoder *>(AData);
        if (AMeta->type != FLAC__METADATA_TYPE_STREAMINFO)
            return;
        self->FChannels = AMeta->data.stream_info.channels;
        self->FBits = AMeta->data.stream_info.bits_per_sample;
        self->FRate = AMeta->data.stream_info.sample_rate;
        // A total of 0 means that the encoder did not know the length; OpenFlac passes this on.
        self->FTotal = AMeta->data.stream_info.total_samples;
        self->FHaveInfo = true;
    }

    // flac -d stops at the first damaged frame; so do we, so the data falls short.
    static void ErrorCb(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus, void *AData)
    {
        static_cast<FlacDecoder *>(AData)->FFailed = true;
    }

    FLAC__StreamDecoder *FDec;
    bool FFailed = false;
    bool FEnded = false;
    // Set by Verdict to make WriteCb discard the audio.
    bool FDraining = false;
};

// Opens the file with libFLAC and describes it by a made-up WAVE header, so later code treats it
// like any other input.
std::unique_ptr<InputFile> OpenFlac(std::unique_ptr<InputFile> AIn, Reporter &AReport)
{
    auto dec = std::make_unique<FlacDecoder>();
    if (!dec->Open(AIn->Name)) {
        FailedToRead(AReport, "flac", AIn->Name, "flac");
        return nullptr;
    }
    // Samples are counted per channel: 44100 of them in 16-bit stereo make 176400 bytes. With an
    // unknown total this is 0, and the last argument below says so.
    const uint64_t data = dec->FTotal * dec->FChannels * ((dec->FBits + 7) / 8);
    MemorySource header(
        MakeWaveHeader(uint16_t(dec->FChannels), dec->FRate, uint16_t(dec->FBits), data, dec->FTotal != 0));
    std::string message;
    // Parsing the generated header fills Wave by the same route as a real file, and refuses
    // formats the parser does not support.
    if (ParseWaveHeader(header, AIn->Wave, message) != ParseResult::Ok) {
        AReport.Warning(message + " while processing file: [" + AIn->Name + "]");
        NotHandled(AReport, AIn->Name);
        return nullptr;
    }
    AIn->Compressed = true;
    AIn->Dec = std::move(dec);
    return AIn;
}

// ---- wv --------------------------------------------------------------------

class WavPackDecoder : public BlockDecoder {
public:
    // Takes over the context and closes it in the destructor.
    explicit WavPackDecoder(WavpackContext *AContext) : FContext(AContext)
    {
        FChannels = WavpackGetNumChannels(FContext);
        FBytes = WavpackGetBytesPerSample(FContext);
    }
    ~WavPackDecoder() override { WavpackCloseFile(FContext); }

    bool Refill() override
    {
        if (FEnded)
            return false;
        // Up to 4096 channels: a block of samples stays under a MiB however many.
        const uint32_t frames = uint32_t(std::clamp(262144 / std::max(FChannels, 1), 1, 4096));
        // Two channels give 4096 frames at a time; 1024 channels give 262144 / 1024 = 256.
        FSamples.resize(size_t(frames) * FChannels);
        const uint32_t got = WavpackUnpackSamples(FContext, FSamples.data(), frames);
        // Zero frames ends the audio, whether the file is complete or not; a shortfall shows up in
        // the caller's byte count.
        if (got == 0) {
            FEnded = true;
            return false;
        }
        // Room is made for what was really unpacked, which may be less than was asked for.
        uint8_t *out = Grow(size_t(got) * FChannels * FBytes);
        for (size_t i = 0; i < size_t(got) * FChannels; ++i)
            out = Pack(out, uint32_t(FSamples[i]), unsigned(FBytes));
        return true;
    }

    std::string Verdict() override
    {
        // The count grows as blocks are unpacked, so it covers the audio read so far. Unlike the
        // FLAC decoder, this one does not read on to the end.
        const int errors = WavpackGetNumErrors(FContext);
        if (errors == 0)
            return {};
        return "missing data or crc errors detected in " + std::to_string(errors) +
               " block(s) of WavPack file";
    }

private:
    WavpackContext *FContext;
    int FChannels;
    int FBytes;
    std::vector<int32_t> FSamples;
    bool FEnded = false;
};

std::unique_ptr<InputFile> OpenWavPack(std::unique_ptr<InputFile> AIn, Reporter &AReport)
{
    char error[128] = {};
    // Correction data is used when present, the stored original header is kept, and DSD audio
    // arrives as PCM.
    WavpackContext *context =
        WavpackOpenFileInput(AIn->Name.c_str(), error, OPEN_WVC | OPEN_WRAPPER | OPEN_DSD_AS_PCM, 0);
    if (!context) {
        FailedToRead(AReport, "wv", AIn->Name, "wvunpack");
        return nullptr;
    }
    // From here on dec owns the context, so each return below closes it.
    auto dec = std::make_unique<WavPackDecoder>(context);
    const int mode = WavpackGetMode(context);
    AIn->WavPackMode = mode;
    // A hybrid file without its correction data has lost detail. This is worth a warning, but the
    // file is still opened.
    if ((mode & MODE_HYBRID) && !(mode & MODE_WVC))
        AReport.Warning("encountered lossy WavPack file: [" + AIn->Name + "]");
    const int channels = WavpackGetNumChannels(context);
    const int bytes = WavpackGetBytesPerSample(context);
    const int64_t total = WavpackGetNumSamples64(context);
    // Pack and the sample buffer rely on these limits: at most four bytes per sample and at least
    // one channel.
    if (channels <= 0 || channels > 4096 || bytes <= 0 || bytes > 4) {
        FailedToRead(AReport, "wv", AIn->Name, "wvunpack");
        return nullptr;
    }
    std::string message;
    // Starting as NotWave sends files without a stored header down the same path as those whose
    // stored header is of another kind.
    ParseResult parsed = ParseResult::NotWave;
    const uint32_t wrapper = WavpackGetWrapperBytes(context);
    if (wrapper > 0) {
        MemorySource source(
            std::vector<uint8_t>(WavpackGetWrapperData(context), WavpackGetWrapperData(context) + wrapper));
        parsed = ParseWaveHeader(source, AIn->Wave, message);
    }
    if (parsed == ParseResult::NotWave) {
        // Without a stored header, float audio is refused here, since the header built below would
        // describe plain integer samples.
        if (mode & MODE_FLOAT) {
            parsed = ParseResult::Error;
            message = "unsupported format 0x0003 (IEEE Float)";
        } else {
            // A negative total means that the length is unknown, as when the file was written to a
            // pipe.
            const bool known = total >= 0;
            const uint64_t data = known ? uint64_t(total) * uint64_t(channels) * uint64_t(bytes) : 0;
            MemorySource source(MakeWaveHeader(uint16_t(channels), WavpackGetSampleRate(context),
                                               uint16_t(WavpackGetBitsPerSample(context)), data, known));
            parsed = ParseWaveHeader(source, AIn->Wave, message);
        }
    }
    if (parsed != ParseResult::Ok) {
        AReport.Warning(message + " while processing file: [" + AIn->Name + "]");
        NotHandled(AReport, AIn->Name);
        return nullptr;
    }
    // A stored header comes from the file and may disagree with the audio that is unpacked. For
    // 24-bit stereo the block size must be 2 * 3 = 6.
    if (AIn->Wave.Channels != channels || AIn->Wave.BlockAlign != channels * bytes) {
        FailedToRead(AReport, "wv", AIn->Name, "wvunpack");
        return nullptr;
    }
    AIn->Compressed = true;
    AIn->Dec = std::move(dec);
    return AIn;
}

// The helper and its arguments for a module; a name not listed gets the wvunpack command. The last
// value allows the search beside this executable.
DecoderCommand DefaultCommand(const std::string &AModule)
{
    if (AModule == "ape")
        return {"mac", {"%f", "-", "-d"}, true};
    if (AModule == "shn")
        return {"shorten", {"-x", "%f", "-"}, true};
    if (AModule == "flac")
        return {"flac", {"-c", "-d", "-s", "%f"}, true};
    return {"wvunpack", {"-q", "-y", "%f", "-o", "-"}, true};
}

bool Contains(const std::vector<uint8_t> &AHay, size_t AFrom, const char *ANeedle)
{
    const size_t n = std::strlen(ANeedle);
    // The length is tested first, because the unsigned subtraction would wrap for a buffer shorter
    // than the needle.
    if (AHay.size() < n || AFrom > AHay.size() - n)
        return false;
    return std::search(AHay.begin() + long(AFrom), AHay.end(), ANeedle, ANeedle + n) != AHay.end();
}

// Looks for a .wvc file next to the input: "a/song.wv" leads to "a/song.wvc".
bool HasCorrection(const std::string &AName)
{
    const size_t dot = AName.rfind('.');
    const size_t slash = AName.rfind('/');
    // A dot counts as the start of an extension only after the last slash, so "a.b/song" keeps its
    // whole name.
    const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                                 ? AName.substr(0, dot)
                                 : AName;
    struct stat st {};
    return ::stat((stem + ".wvc").c_str(), &st) == 0;
}

} // namespace

// Splits a value such as "flac myflac -d %f" at white space into format, program and arguments.
// There is no quoting, so none of these can contain a space. With fewer than two words it returns
// false and leaves the outputs untouched.
bool ParseDecoderOption(const std::string &AValue, std::string &AFormat, DecoderCommand &ACommand)
{
    std::istringstream words(AValue);
    std::string word;
    std::vector<std::string> parts;
    while (words >> word)
        parts.push_back(word);
    if (parts.size() < 2)
        return false;
    AFormat = parts[0];
    ACommand.Program = parts[1];
    ACommand.Args.assign(parts.begin() + 2, parts.end());
    // Naming just a program keeps the format's usual arguments: "flac myflac" runs myflac with -c
    // -d -s %f.
    if (ACommand.Args.empty())
        ACommand.Args = DefaultCommand(AFormat).Args;
    return true;
}

// Entries in AOverrides, keyed by module name, take precedence over the built-in decoders, except
// that plain WAVE data is read directly.
std::unique_ptr<InputFile> OpenInput(const std::string &AName, OpenFor AFor,
                                     const std::map<std::string, DecoderCommand> &AOverrides,
                                     Reporter &AReport)
{
    struct stat st {};
    // Checked before opening so that the message can name the cause, and because fopen can succeed
    // on a directory.
    if (::stat(AName.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            AReport.Warning(Bracketed("cannot open non-existent file", AName));
        else if (errno == ENAMETOOLONG)
            AReport.Warning(Bracketed("filename too long to open file", AName));
        else if (errno == EACCES)
            AReport.Warning(Bracketed("insufficient permissions to open file", AName));
        else
            AReport.Warning(Bracketed("could not open file", AName));
        return nullptr;
    }
    if (S_ISDIR(st.st_mode)) {
        AReport.Warning(Bracketed("cannot open directory", AName));
        return nullptr;
    }
    FILE *f = std::fopen(AName.c_str(), "rb");
    if (!f) {
        AReport.Warning(Bracketed(
            errno == EACCES ? "insufficient permissions to open file" : "could not open file", AName));
        return nullptr;
    }
    auto in = std::make_unique<InputFile>();
    in->Name = AName;
    in->FileSize = uint64_t(st.st_size);
    uint8_t id3[10] = {};
    in->Id3Size = Id3v2Size(id3, std::fread(id3, 1, sizeof id3, f));
    const uint64_t at = in->Id3Size;
    uint8_t first[4] = {};
    // The format's own mark follows the tag. A file too short to hold one matches none of the
    // marks below.
    const bool haveFirst = std::fseek(f, long(at), SEEK_SET) == 0 && std::fread(first, 1, 4, f) == 4;
    auto magic = [&](const char *AMagic) { return haveFirst && std::memcmp(first, AMagic, 4) == 0; };
    // WavPack blocks may follow junk of any kind; they are looked for in the first MiB.
    auto wavpackAhead = [&]() {
        // Searches from the very start of the file, not from behind the tag, and reads no more
        // than the file holds.
        std::vector<uint8_t> head(size_t(std::min<uint64_t>(i_ScanSize, in->FileSize)));
        std::fseek(f, 0, SEEK_SET);
        head.resize(std::fread(head.data(), 1, head.size(), f));
        return Contains(head, 0, "wvpk");
    };
    std::string module;
    // The exact marks are tried first. The WavPack search comes last, since it reads far more and
    // those four letters could turn up by chance inside another format's data.
    if (magic("RIFF") || magic("RF64") || magic("BW64"))
        module = "wav";
    else if (magic("fLaC"))
        module = "flac";
    else if (magic("MAC "))
        module = "ape";
    else if (magic("ajkg"))
        module = "shn";
    else if (wavpackAhead())
        module = "wv";
    if (module.empty()) {
        std::fclose(f);
        NotHandled(AReport, AName);
        return nullptr;
    }

    if (module == "wav") {
        // Detection has moved the file position, so it is set back to the RIFF header.
        std::fseek(f, long(at), SEEK_SET);
        FileSource source(f);
        std::string message;
        const ParseResult parsed = ParseWaveHeader(source, in->Wave, message);
        // WavPack 3 files are a WAVE header whose data starts with "wvpk".
        uint8_t legacy[12] = {};
        const bool haveAudio = parsed == ParseResult::Ok &&
                               std::fseek(f, long(at + in->Wave.HeaderSize), SEEK_SET) == 0 &&
                               std::fread(legacy, 1, sizeof legacy, f) == sizeof legacy;
        if (haveAudio && std::memcmp(legacy, "wvpk", 4) == 0) {
            std::fclose(f);
            in->Module = "wv";
            // A non-zero value at offset 10 marks the file as lossy unless a correction file lies
            // beside it.
            if (GetLE16(&legacy[10]) != 0 && !HasCorrection(AName))
                AReport.Warning("encountered lossy WavPack file: [" + AName + "]");
            // These files are opened only through a configured wv decoder; without one they are
            // reported as unreadable.
            const auto found = AOverrides.find("wv");
            if (found != AOverrides.end())
                return OpenThroughHelper(std::move(in), found->second, AFor, AReport);
            FailedToRead(AReport, "wv", AName, "wvunpack");
            return nullptr;
        }
        if (parsed != ParseResult::Ok) {
            std::fclose(f);
            if (parsed == ParseResult::Error)
                AReport.Warning(message + " while processing file: [" + AName + "]");
            NotHandled(AReport, AName);
            return nullptr;
        }
        in->Module = "wav";
        const uint64_t audioStart = at + in->Wave.HeaderSize;
        const uint64_t riffEnd = at + in->Wave.TotalSize();
        // An odd-sized chunk should be followed by a zero byte. If the next byte is something
        // else, it is taken as the start of the next chunk. With audio from 44 and a size of 5,
        // the byte looked at is number 49.
        if ((in->Wave.DataSize & 1) && audioStart + in->Wave.DataSize < in->FileSize) {
            std::fseek(f, long(audioStart + in->Wave.DataSize), SEEK_SET);
            in->PadPresent = std::fgetc(f) == 0;
        }
        const uint64_t dataEnd = audioStart + in->Wave.DataSize + (in->PadPresent ? 1 : 0);
        // Chunks after the audio are kept when the RIFF size promises them and the file has them,
        // as long as they stay below 64 MiB.
        if (riffEnd > dataEnd && in->FileSize > dataEnd && riffEnd - dataEnd < (1u << 26)) {
            // The file may end before the RIFF size says. With dataEnd 50, riffEnd 80 and a file
            // of 70 bytes, the trailer is 20 bytes long.
            const uint64_t end = std::min(riffEnd, in->FileSize);
            in->Trailer.resize(size_t(end - dataEnd));
            std::fseek(f, long(dataEnd), SEEK_SET);
            in->Trailer.resize(std::fread(in->Trailer.data(), 1, in->Trailer.size(), f));
        }
        // WaveDecoder reads on from the current position and never seeks, so this has to be the
        // last move before handing over f.
        std::fseek(f, long(audioStart), SEEK_SET);
        in->Dec = std::make_unique<WaveDecoder>(f, in->Wave.DataSize);
        return in;
    }
    // The other modules open the file again by name, so this handle is no longer needed.
    std::fclose(f);
    in->Module = module;
    // Looked up before the built-in decoders, so a user's choice also replaces libFLAC and
    // libwavpack.
    const auto found = AOverrides.find(module);
    if (found != AOverrides.end())
        return OpenThroughHelper(std::move(in), found->second, AFor, AReport);
    if (module == "flac")
        return OpenFlac(std::move(in), AReport);
    if (module == "wv")
        return OpenWavPack(std::move(in), AReport);
    // What remains is ape and shn, which have no built-in decoder and always need a helper.
    return OpenThroughHelper(std::move(in), DefaultCommand(module), AFor, AReport);
}

// Folder of the running executable without a trailing slash, or an empty string when it cannot be
// found out. It relies on Linux's /proc.
std::string OwnFolder()
{
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    // readlink adds no terminating zero, so the length has to come from its result.
    const std::string self(path, size_t(n));
    return self.substr(0, self.rfind('/'));
}

} // namespace shntool
