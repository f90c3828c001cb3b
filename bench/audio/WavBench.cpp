// WAV loading and IMA ADPCM decoding throughput, and 32 streams on one file thread.
// The IMA decode is compared with libsndfile's when it is installed.
#include "BenchSystem.h"
#include "audio/api/CreateSoundInfo.h"
#include "audio/api/Sono.h"
#include "audio/codec/Codec.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/core/system/SystemI.h"
#include "audio/file/File.h"
#include "audio/file/FileThreads.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifdef VOSSIK_HAVE_SNDFILE
#include <sndfile.h>
#endif

using namespace SONO;

namespace {

// Measures how fast sound data gets from its source to the caller: a plain memcpy as the
// yardstick, a whole PCM WAV loaded from memory, an IMA file decoded to the end, and many memory
// files read in turn. The inputs are made before the timed loops, the PCM one by hand and the IMA
// one by sox, and the results are reported as bytes or frames per second.
void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
void put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// Writes the canonical 44-byte header and then the samples. The RIFF size leaves out its own
// 8-byte prefix: 10485760 data bytes make a file of 10485804 and a RIFF size of 10485796.
std::vector<uint8_t> pcmWav(uint32_t dataBytes)
{
    std::vector<uint8_t> d(44 + dataBytes);
    std::memcpy(&d[0], "RIFF", 4);
    put32(&d[4], uint32_t(d.size() - 8));
    std::memcpy(&d[8], "WAVEfmt ", 8);
    put32(&d[16], 16);
    put16(&d[20], 1);
    put16(&d[22], 2);
    put32(&d[24], 44100);
    // The byte rate must agree with the fields around it: 2 channels of 16 bits are 4 bytes per
    // frame, so 176400 bytes per second.
    put32(&d[28], 44100 * 4);
    put16(&d[32], 4);
    put16(&d[34], 16);
    std::memcpy(&d[36], "data", 4);
    put32(&d[40], dataBytes);
    // i * 7 alone would repeat every 256 bytes; the shifted term changes the pattern every 2048.
    for (uint32_t i = 0; i < dataBytes; ++i)
        d[44 + i] = uint8_t(i * 7 + (i >> 11));
    return d;
}

// A 20-second stereo IMA file made by sox, in the build folder; empty when sox is missing.
const std::string& imaPath()
{
    // A function-local static, so sox runs once, on the first call, and later calls reuse the path
    // or the empty string that marks failure.
    static std::string path = [] {
        std::string p = std::string(VOSSIK_BINARY_DIR) + "/bench_ima.wav";
        std::string cmd = "sox -n -r 44100 -c 2 -e ima-adpcm \"" + p + "\" synth 20 sine 300 sine 1200 2>/dev/null";
        return std::system(cmd.c_str()) == 0 ? p : std::string();
    }();
    return path;
}

void BM_Memcpy10MB(benchmark::State& state)
{
    std::vector<uint8_t> a(10 << 20, 1), b(10 << 20);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(a.size()));
}
BENCHMARK(BM_Memcpy10MB)->Unit(benchmark::kMillisecond);

void BM_WavLoadFromMemory10MB(benchmark::State& state)
{
    std::vector<uint8_t> wav = pcmWav(10 << 20);
    SystemI* si = benchSystem();
    for (auto _ : state) {
        CreateSoundInfo info;
        info.length = uint32_t(wav.size());
        SoundI* s = nullptr;
        if (si->createSound(wav.data(), 0x800 | 0x40, &info, &s) != RESULT_OK)
            state.SkipWithError("open failed");
        else
            s->release();
    }
    // Counts the sample data only, without the 44 header bytes, so the rate compares directly with
    // BM_Memcpy10MB.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(10 << 20));
}
BENCHMARK(BM_WavLoadFromMemory10MB)->Unit(benchmark::kMillisecond);

void BM_ImaDecode(benchmark::State& state)
{
    if (imaPath().empty()) {
        state.SkipWithError("sox missing");
        return;
    }
    SystemI* si = benchSystem();
    int64_t frames = 0;
    std::vector<uint8_t> buf(65536);
    for (auto _ : state) {
        SoundI* s = nullptr;
        if (si->createSound(imaPath().c_str(), 0x40 | 0x2000, nullptr, &s) != RESULT_OK) {
            state.SkipWithError("open failed");
            return;
        }
        uint32_t got = 0;
        while (s->codec->read(buf.data(), uint32_t(buf.size()), &got) == RESULT_OK && got)
            frames += got / 4;
        // The read that ends the loop can still have delivered bytes along with its non-OK result,
        // so they are counted here. A frame is 4 bytes, so a full buffer is 16384 frames.
        frames += got / 4;
        s->release();
    }
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ImaDecode)->Unit(benchmark::kMillisecond);

#ifdef VOSSIK_HAVE_SNDFILE
void BM_ImaDecodeSndfile(benchmark::State& state)
{
    if (imaPath().empty()) {
        state.SkipWithError("sox missing");
        return;
    }
    int64_t frames = 0;
    // Room for 16384 stereo frames, the same 65536 bytes per read as in BM_ImaDecode.
    std::vector<short> buf(16384 * 2);
    for (auto _ : state) {
        SF_INFO info{};
        SNDFILE* f = sf_open(imaPath().c_str(), SFM_READ, &info);
        if (!f) {
            state.SkipWithError("sf_open failed");
            return;
        }
        sf_count_t n;
        // sf_readf_short counts in frames, not samples, so n needs no division.
        while ((n = sf_readf_short(f, buf.data(), 16384)) > 0)
            frames += n;
        sf_close(f);
    }
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ImaDecodeSndfile)->Unit(benchmark::kMillisecond);
#endif

// 32 streams over memory on one file thread, each read in 1764-byte pieces (10 ms of CD
// audio): bytes/s and the time to the first piece of every stream.
void BM_ThirtyTwoStreams(benchmark::State& state)
{
    std::vector<uint8_t> bytes(2 << 20);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i);
    double firstAudioUs = 0;
    int64_t total = 0;
    std::vector<uint8_t> piece(1764);
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        std::vector<File*> files(32);
        for (File*& f : files) {
            createMemoryFile(&f);
            f->init(nullptr, uint32_t(bytes.size()), 2048);
            f->open(bytes.data(), uint32_t(bytes.size()), false, nullptr);
            f->setBufferSize(16384);
        }
        uint32_t got = 0;
        for (File* f : files) {
            f->read(piece.data(), 1, uint32_t(piece.size()), &got);
            total += got;
        }
        // Covers creating and opening all 32 files as well as the first round of reads; the sum is
        // divided by the iteration count at the end.
        firstAudioUs += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
        // Goes round the files until a full round brings no OK result. Each file holds 2097152
        // bytes, which is 1188 whole pieces and a last one of 1520, so the bytes of a short read
        // are added in the other branch too.
        for (bool more = true; more;) {
            more = false;
            for (File* f : files)
                if (f->read(piece.data(), 1, uint32_t(piece.size()), &got) == RESULT_OK) {
                    total += got;
                    more = true;
                } else {
                    total += got;
                }
        }
        for (File* f : files)
            f->release();
    }
    // Comes after the last iteration has released its files, so no stream is still open when the
    // threads stop.
    FileThreads::shutdownThreads();
    state.SetBytesProcessed(total);
    state.counters["first_audio_us"] = firstAudioUs / double(state.iterations());
}
BENCHMARK(BM_ThirtyTwoStreams)->Unit(benchmark::kMillisecond);

} // namespace
