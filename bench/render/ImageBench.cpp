// Decoding and block compression throughput, beside the command-line tools on the same files.
// External tools are timed less the time they take on a 1 x 1 file (process start).
#include "platform/Random.h"
#include "render/formats/ImageLoader.h"

#include "ImageEncoders.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace vossik;

namespace {
using imgtest::Bytes;
using imgtest::EncodeJpeg;

// Edge of the JPEG and PNG inputs. One decode yields 4096 x 4096 x 3 = 50,331,648 bytes for the
// JPEG and 67,108,864 for the four-channel PNG, the amounts the load benches report.
constexpr uint32_t kSide = 4096;
// Edge of the block compression input, 1,048,576 pixels. BM_ImageMagickDxt1 spells the size out as
// 1024x1024 in its command, so the two must change together.
constexpr uint32_t kDxtSide = 1024;

// Smooth gradients with some noise: compresses like a photograph more than like noise.
Bytes MakePixels(uint32_t width, uint32_t height, uint32_t channels)
{
    // Reseeding on each call starts the noise from the same point, so the pixels depend on the
    // size and channel count alone and not on which images were made before.
    SeedRandom(7);
    Bytes b(size_t(width) * height * channels);
    // The gradient climbs one step per 16 units, with a slope that differs by channel, and the
    // noise adds 0 to 7. For x = 100, y = 50, c = 1 the sum is 200 + 100 = 300, 300 >> 4 is 18,
    // and the byte lands in 18 to 25. Larger sums wrap at 256, so the ramp repeats across a big
    // image.
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (uint32_t c = 0; c < channels; ++c)
                b[(size_t(y) * width + x) * channels + c] =
                    uint8_t(((x * (c + 1) + y * (3 - c % 3)) >> 4) + (Random15() & 7));
    return b;
}

// The process id keeps two runs at the same time from overwriting each other's files. The paths go
// unquoted into shell commands, so a name must hold no spaces or shell characters.
std::string BenchPath(const std::string& name) { return "/tmp/vossik_image_bench_" + std::to_string(::getpid()) + "_" + name; }

void WriteFile(const std::string& path, const Bytes& bytes)
{
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a tool can open the file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Keeps the encoded images in memory for the library benches and the same bytes on disk for the
// tools, so both sides work on identical input.
struct Files {
    Bytes jpeg, png, argb1024;
    std::string jpegPath, pngPath, tinyJpegPath, tinyPngPath, rawPath, tinyRawPath;

    Files()
    {
        jpeg = EncodeJpeg(kSide, kSide, 3, MakePixels(kSide, kSide, 3), 90);
        png = imgtest::EncodePng({kSide, kSide, PNG_COLOR_TYPE_RGB_ALPHA, 8, MakePixels(kSide, kSide, 4), {}, {}, false});
        argb1024 = MakePixels(kDxtSide, kDxtSide, 4);
        jpegPath = BenchPath("big.jpg");
        pngPath = BenchPath("big.png");
        tinyJpegPath = BenchPath("tiny.jpg");
        tinyPngPath = BenchPath("tiny.png");
        rawPath = BenchPath("big.rgba");
        tinyRawPath = BenchPath("tiny.rgba");
        WriteFile(jpegPath, jpeg);
        WriteFile(pngPath, png);
        WriteFile(tinyJpegPath, EncodeJpeg(1, 1, 3, Bytes(3, 128)));
        WriteFile(tinyPngPath, imgtest::EncodePng({1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, Bytes(4, 128), {}, {}, false}));
        WriteFile(rawPath, argb1024);
        WriteFile(tinyRawPath, Bytes(4, 128));
    }
    // Runs at normal process exit, since the one instance is a function static. out.dds is written
    // by the convert command and not by the constructor, so it is removed separately; if that
    // bench did not run, the failed removal is ignored.
    ~Files()
    {
        for (const std::string* p : {&jpegPath, &pngPath, &tinyJpegPath, &tinyPngPath, &rawPath, &tinyRawPath})
            std::remove(p->c_str());
        std::remove(BenchPath("out.dds").c_str());
    }
};

// Encodes on first use, so a filtered run that needs no files skips the cost. Callers fetch it
// before their timing loop, which keeps the encoding out of the results.
Files& TheFiles()
{
    static Files files;
    return files;
}

// Wall-clock seconds for one shell command, or -1 when the status is not zero, which is also how
// the shell reports a missing tool.
double SecondsOf(const std::string& command)
{
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0)
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs the big command and the tiny one; the difference is the tool's own work.
void ExternalTool(benchmark::State& state, const std::string& big, const std::string& tiny, int64_t amount,
                  bool bytes)
{
    for (auto _ : state) {
        // Both commands run in each iteration, so the start-up cost subtracted is measured under
        // the same conditions: 0.250 s and 0.004 s report 0.246 s.
        const double a = SecondsOf(big), b = SecondsOf(tiny);
        if (a < 0 || b < 0) {
            state.SkipWithError("tool missing or failed");
            return;
        }
        // On a noisy machine the tiny run can take longer than the big one; the floor of one
        // microsecond keeps the reported time positive. The value counts only for benches
        // registered with UseManualTime.
        state.SetIterationTime(std::max(a - b, 1e-6));
    }
    if (bytes)
        state.SetBytesProcessed(state.iterations() * amount);
    else
        state.SetItemsProcessed(state.iterations() * amount);
}

void BM_LoadJpeg(benchmark::State& state)
{
    const Bytes& jpeg = TheFiles().jpeg;
    IMAGELOADER image;
    image.LoadFromMemory(IMAGEFILE_JPEG, jpeg.data(), uint32_t(jpeg.size())); // the first load allocates
    for (auto _ : state)
        benchmark::DoNotOptimize(image.LoadFromMemory(IMAGEFILE_JPEG, jpeg.data(), uint32_t(jpeg.size())));
    state.SetBytesProcessed(state.iterations() * int64_t(kSide) * kSide * 3);
}

void BM_Djpeg(benchmark::State& state)
{
    Files& f = TheFiles();
    ExternalTool(state, "djpeg -outfile /dev/null " + f.jpegPath, "djpeg -outfile /dev/null " + f.tinyJpegPath,
                 int64_t(kSide) * kSide * 3, true);
}

void BM_LoadPng(benchmark::State& state)
{
    const Bytes& png = TheFiles().png;
    IMAGELOADER image;
    image.LoadFromMemory(IMAGEFILE_PNG, png.data(), uint32_t(png.size())); // the first load allocates
    for (auto _ : state)
        benchmark::DoNotOptimize(image.LoadFromMemory(IMAGEFILE_PNG, png.data(), uint32_t(png.size())));
    state.SetBytesProcessed(state.iterations() * int64_t(kSide) * kSide * 4);
}

void BM_Pngtopnm(benchmark::State& state)
{
    Files& f = TheFiles();
    ExternalTool(state, "pngtopnm " + f.pngPath + " > /dev/null", "pngtopnm " + f.tinyPngPath + " > /dev/null",
                 int64_t(kSide) * kSide * 4, true);
}

void BM_Dxt1(benchmark::State& state)
{
    const Bytes& argb = TheFiles().argb1024;
    // DXT1 stores 8 bytes per 4 x 4 block, so 256 x 256 blocks need 524,288 bytes; DXT5 below
    // needs twice that. The buffer is allocated once, outside the timing.
    Bytes out(IMAGELOADER::GetBufferSize(IMAGEFORMAT_DXT1, kDxtSide, kDxtSide, 1));
    for (auto _ : state) {
        IMAGELOADER::CompressDxtBlocks8(kDxtSide, kDxtSide, argb.data(), out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kDxtSide) * kDxtSide);
}

void BM_Dxt5(benchmark::State& state)
{
    const Bytes& argb = TheFiles().argb1024;
    Bytes out(IMAGELOADER::GetBufferSize(IMAGEFORMAT_DXT5, kDxtSide, kDxtSide, 1));
    for (auto _ : state) {
        IMAGELOADER::CompressDxtBlocks16(kDxtSide, kDxtSide, argb.data(), out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kDxtSide) * kDxtSide);
}

void BM_ImageMagickDxt1(benchmark::State& state)
{
    Files& f = TheFiles();
    const std::string out = BenchPath("out.dds");
    // Raw input has no header, so the depth here and the size below must describe the file
    // exactly. Mipmaps are turned off so that the tool compresses the base level only, as the
    // library benches do.
    const std::string tool = "/usr/bin/convert -depth 8 -define dds:compression=dxt1 -define dds:mipmaps=0 ";
    ExternalTool(state, tool + "-size 1024x1024 rgba:" + f.rawPath + " " + out,
                 tool + "-size 1x1 rgba:" + f.tinyRawPath + " " + out, int64_t(kDxtSide) * kDxtSide, false);
}
} // namespace

// Bytes/s is megabytes of decoded pixels; items/s is pixels.
BENCHMARK(BM_LoadJpeg)->Unit(benchmark::kMillisecond);
// Manual time makes the library use the difference computed in ExternalTool. The iteration count
// is fixed because each iteration starts two processes.
BENCHMARK(BM_Djpeg)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadPng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pngtopnm)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dxt1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dxt5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageMagickDxt1)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
