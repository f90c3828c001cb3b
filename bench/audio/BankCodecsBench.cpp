// FLAC and CELT decoding through the codecs beside the libraries called directly on the
// same bytes, VAG decoding, and the first and the shared open of a 1,000-subsound bank.
#include "CeltFixtures.h"
#include "SbkWriter.h"
#include "VagEncoder.h"
#include "BenchSystem.h"
#include "audio/api/CreateSoundInfo.h"
#include "audio/api/Sono.h"
#include "audio/codec/Codec.h"
#include "audio/core/system/PluginFactory.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/core/system/SystemI.h"
#include "audio/file/File.h"

#include <FLAC/stream_decoder.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace SONO;

namespace {

// Gathers the file in 64 KB pieces. A file that cannot be opened gives an empty vector instead of
// an error, and the FLAC benchmarks take an empty vector as the sign that the encoder is missing.
std::vector<uint8_t> readFile(const std::string& path)
{
    std::vector<uint8_t> d;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            d.insert(d.end(), buf, buf + n);
        std::fclose(f);
    }
    return d;
}

// Ten seconds of stereo 16-bit noise and tones, encoded by the flac tool once.
const std::vector<uint8_t>& flacBytes()
{
    // Built at the first call and kept for the process, so both FLAC benchmarks decode the same
    // bytes, and the encoding falls outside their timed loops.
    static const std::vector<uint8_t> bytes = [] {
        const std::string dir = VOSSIK_BINARY_DIR;
        const std::string flac = dir + "/bench_bank_codecs.flac";
        // The exit status is not looked at: when no file comes out, readFile returns nothing and
        // the benchmarks skip themselves. The -D turns dithering off.
        std::system(("sox -D -n -r 44100 -c 2 -b 16 " + flac + " synth 10 pinknoise sine 440 vol 0.5 2>/dev/null").c_str());
        std::vector<uint8_t> d = readFile(flac);
        std::remove(flac.c_str());
        return d;
    }();
    return bytes;
}

// Every pass opens the sound, reads it to the end and releases it, so the cost of opening is in
// the time, as making and initialising the decoder is in BM_FlacDirect's.
void BM_FlacThroughCodec(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = flacBytes();
    if (bytes.empty()) {
        state.SkipWithError("sox with FLAC missing");
        return;
    }
    SystemI* si = benchSystem();
    std::vector<uint8_t> buf(65536);
    int64_t frames = 0;
    for (auto _ : state) {
        CreateSoundInfo info;
        // The sound is opened from a bare pointer, so its size has to be handed over here.
        info.length = uint32_t(bytes.size());
        info.suggestedSoundType = 7;
        SoundI* s = nullptr;
        if (si->createSound(bytes.data(), 0x800 | 0x40 | 0x2000, &info, &s) != RESULT_OK) {
            state.SkipWithError("open failed");
            return;
        }
        uint32_t got = 0;
        // A frame is two 16-bit samples, hence the 4: a full buffer of 65536 bytes counts as 16384
        // frames. A read that succeeds with no bytes also ends the loop.
        while (s->codec->read(buf.data(), uint32_t(buf.size()), &got) == RESULT_OK && got)
            frames += got / 4;
        s->release();
    }
    // The count runs over all passes, and kIsRate divides it by the measured time, so the figure
    // does not depend on how many passes were run.
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FlacThroughCodec)->Unit(benchmark::kMillisecond);

// libFLAC on its own: the same bytes from memory, blocks interleaved to 16-bit PCM.
struct DirectFlac {
    // Not owned; the bytes must outlive the decoder that reads them through directRead.
    const std::vector<uint8_t>* bytes;
    size_t at = 0;
    // Each block overwrites the last. The room is 65536 frames of 4 bytes, and a FLAC block holds
    // at most 65535 frames, so any stereo block fits; more channels would need more.
    std::vector<uint8_t> pcm = std::vector<uint8_t>(65536 * 4);
    int64_t frames = 0;
};

// On entry n is the room in out, on return the bytes given. With 100 bytes left and room for 8192,
// it copies 100, and the next call gives 0 and reports the end.
FLAC__StreamDecoderReadStatus directRead(const FLAC__StreamDecoder*, FLAC__byte out[], size_t* n, void* user)
{
    DirectFlac* d = static_cast<DirectFlac*>(user);
    const size_t left = d->bytes->size() - d->at;
    *n = std::min(*n, left);
    std::memcpy(out, d->bytes->data() + d->at, *n);
    d->at += *n;
    return *n ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

FLAC__StreamDecoderWriteStatus directWrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                           const FLAC__int32* const channels[], void* user)
{
    DirectFlac* d = static_cast<DirectFlac*>(user);
    uint8_t* out = d->pcm.data();
    for (uint32_t i = 0; i < frame->header.blocksize; ++i)
        for (uint32_t c = 0; c < frame->header.channels; ++c) {
            // The low two bytes go out least significant first. Going through unsigned keeps
            // negative samples right: -2 becomes 0xFFFFFFFE and is written as FE FF.
            const uint32_t v = uint32_t(channels[c][i]);
            *out++ = uint8_t(v);
            *out++ = uint8_t(v >> 8);
        }
    // Counts frames, not samples: a stereo block of 4096 adds 4096, the same unit as the codec
    // benchmark's bytes divided by 4.
    d->frames += frame->header.blocksize;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// libFLAC refuses to initialise without an error callback, so this one has to exist although it
// does nothing.
void directError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

void BM_FlacDirect(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = flacBytes();
    if (bytes.empty()) {
        state.SkipWithError("sox with FLAC missing");
        return;
    }
    int64_t frames = 0;
    for (auto _ : state) {
        DirectFlac d;
        d.bytes = &bytes;
        FLAC__StreamDecoder* dec = FLAC__stream_decoder_new();
        // Has to come before the init call, since libFLAC takes this setting only on an
        // uninitialised decoder. Without the checksum the time is that of decoding alone.
        FLAC__stream_decoder_set_md5_checking(dec, false);
        // The four nulls after directRead are the seek, tell, length and end-of-file callbacks,
        // which a stream read once from front to back can do without.
        FLAC__stream_decoder_init_stream(dec, directRead, nullptr, nullptr, nullptr, nullptr, directWrite, nullptr,
                                         directError, &d);
        // One call handles one metadata block or one audio frame, so the first calls bring no
        // audio. A fatal error makes it return false and ends the loop too.
        while (FLAC__stream_decoder_get_state(dec) != FLAC__STREAM_DECODER_END_OF_STREAM &&
               FLAC__stream_decoder_process_single(dec)) {
        }
        FLAC__stream_decoder_delete(dec);
        frames += d.frames;
    }
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FlacDirect)->Unit(benchmark::kMillisecond);

// 30 s of stereo CELT frames in the bank frame format.
const std::vector<celttest::Group>& celtGroups()
{
    // 2584 frames of 512 samples are 1,323,008 samples, which at 44100 Hz is 30.0 seconds.
    static const std::vector<celttest::Group> g = celttest::encode(celttest::tones(2, 2584), 2);
    return g;
}

// The codec is made and wired up by hand, with no sound around it, so this function has to supply
// the wave format and the file before it calls init.
void BM_CeltThroughCodec(benchmark::State& state)
{
    SystemI* si = benchSystem();
    const std::vector<uint8_t> bytes = celttest::stream(celtGroups());
    std::vector<uint8_t> buf(65536);
    int64_t frames = 0;
    for (auto _ : state) {
        Codec* c = nullptr;
        si->pluginFactory()->createCodec(codecDescriptionCELT(), &c);
        CodecWaveFormat wf{};
        wf.format = 2;
        wf.channels = 2;
        wf.lengthPcm = uint32_t(celtGroups()[0].frames.size() * 512);
        wf.lengthBytes = uint32_t(bytes.size());
        c->state.waveFormat = &wf;
        File* f = nullptr;
        createMemoryFile(&f);
        f->init(si, uint32_t(bytes.size()), 0);
        f->open(bytes.data(), uint32_t(bytes.size()), false, nullptr);
        c->setFile(f);
        c->description.init(&c->state, 2);
        uint32_t got = 0;
        while (c->read(buf.data(), uint32_t(buf.size()), &got) == RESULT_OK && got)
            frames += got / 4;
        // The last read may deliver bytes along with a result other than OK, and the loop then
        // stops before counting them. If it stopped on an empty read, this adds nothing.
        frames += got / 4;
        // wf is a local of this pass and not the codec's own, so the pointer is taken back before
        // the codec is released.
        c->state.waveFormat = nullptr;
        c->release();
    }
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CeltThroughCodec)->Unit(benchmark::kMillisecond);

// opus_custom_decode over the same stream, headers parsed the same way.
void BM_CeltDirect(benchmark::State& state)
{
    const std::vector<uint8_t> bytes = celttest::stream(celtGroups());
    // One decoded frame: 512 samples for each of two channels.
    std::vector<int16_t> pcm(1024);
    int64_t frames = 0;
    for (auto _ : state) {
        int error = 0;
        OpusCustomMode* mode = opus_custom_mode_create(44100, 512, &error);
        OpusCustomDecoder* d = opus_custom_decoder_create(mode, 2, &error);
        celtUseBankFrames(d, opus_custom_decoder_ctl);
        // Each frame has an 8-byte header whose second four bytes give the payload's size. A
        // payload of 100 bytes at offset 0 puts the next header at 108.
        for (size_t at = 0; at + 8 <= bytes.size();) {
            uint32_t size;
            std::memcpy(&size, &bytes[at + 4], 4);
            if (opus_custom_decode(d, &bytes[at + 8], int(size), pcm.data(), 512) == 512)
                frames += 512;
            at += 8 + size;
        }
        // The decoder refers to the mode, so it has to go first.
        opus_custom_decoder_destroy(d);
        opus_custom_mode_destroy(mode);
    }
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CeltDirect)->Unit(benchmark::kMillisecond);

void BM_VagDecode(benchmark::State& state)
{
    std::vector<int16_t> source(44100 * 10);
    // The two sines peak at 9000 + 3000 = 12000 together, well inside 16 bits.
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = int16_t(9000 * std::sin(double(i) * 0.031) + 3000 * std::sin(double(i) * 0.47));
    const std::vector<uint8_t> file = vagtest::file(vagtest::encode(source), 44100);
    SystemI* si = benchSystem();
    // A VAG block decodes to 28 samples, 56 bytes, so the buffer holds exactly 1024 whole blocks.
    std::vector<uint8_t> buf(56 * 1024);
    int64_t samples = 0;
    for (auto _ : state) {
        CreateSoundInfo info;
        info.length = uint32_t(file.size());
        info.suggestedSoundType = 23;
        SoundI* s = nullptr;
        if (si->createSound(file.data(), 0x800 | 0x40 | 0x2000, &info, &s) != RESULT_OK) {
            state.SkipWithError("open failed");
            return;
        }
        uint32_t got = 0;
        while (s->codec->read(buf.data(), uint32_t(buf.size()), &got) == RESULT_OK && got)
            samples += got / 2;
        // As for CELT, counts what came with the read that ended the loop; here a sample is 2
        // bytes of mono.
        samples += got / 2;
        s->release();
    }
    state.counters["samples/s"] = benchmark::Counter(double(samples), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VagDecode)->Unit(benchmark::kMillisecond);

const std::vector<uint8_t>& thousandSubsounds()
{
    static const std::vector<uint8_t> bytes = [] {
        sbktest::Bank bank;
        for (int i = 0; i < 1000; ++i) {
            sbktest::Sample s;
            s.name = "sample " + std::to_string(i);
            s.lengthPcm = 64;
            s.data.assign(128, uint8_t(i));
            // A hundred of the thousand samples carry sync points, so the parsing of those is
            // measured as well.
            if (i % 10 == 0)
                s.sync = {{1, "a"}, {20, "b"}};
            bank.samples.push_back(s);
        }
        return sbktest::write(bank);
    }();
    return bytes;
}

// A bank codec over the bytes, not yet opened.
Codec* bankCodec(SystemI* si, const std::vector<uint8_t>& bytes)
{
    // The caller releases the codec. The bytes must stay in place while it is used, which the
    // static bank in thousandSubsounds ensures.
    Codec* c = nullptr;
    si->pluginFactory()->createCodec(codecDescriptionSBK(), &c);
    File* f = nullptr;
    createMemoryFile(&f);
    f->init(si, uint32_t(bytes.size()), 0);
    f->open(bytes.data(), uint32_t(bytes.size()), false, nullptr);
    c->setFile(f);
    c->mode = 0x40;
    return c;
}

// The codec's open and close alone, on one codec object.
void openClose(benchmark::State& state, Codec* c)
{
    for (auto _ : state) {
        if (c->description.open(&c->state, 0x40, nullptr) != RESULT_OK) {
            // Leaves by break and not by return of an error, as the callers still have their
            // codecs to release.
            state.SkipWithError("open failed");
            break;
        }
        c->description.close(&c->state);
    }
}

// Nobody holds the bank: every open reads and parses its headers.
void BM_SbkFirstOpen(benchmark::State& state)
{
    Codec* c = bankCodec(benchSystem(), thousandSubsounds());
    openClose(state, c);
    c->release();
}
BENCHMARK(BM_SbkFirstOpen)->Unit(benchmark::kMicrosecond);

// Another opener holds the bank: every open shares its headers.
void BM_SbkSharedOpen(benchmark::State& state)
{
    Codec* holder = bankCodec(benchSystem(), thousandSubsounds());
    // There is no return here: after SkipWithError the benchmark loop runs no passes, and both
    // codecs still reach their release.
    if (holder->description.open(&holder->state, 0x40, nullptr) != RESULT_OK)
        state.SkipWithError("open failed");
    Codec* c = bankCodec(benchSystem(), thousandSubsounds());
    openClose(state, c);
    c->release();
    // Released only after the loop, so the bank stays held through every timed open.
    holder->release();
}
BENCHMARK(BM_SbkSharedOpen)->Unit(benchmark::kMicrosecond);

} // namespace
