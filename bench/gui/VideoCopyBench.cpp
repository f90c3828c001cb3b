// The frame copy of the video texture renderer: 1280 x 720 bottom-up BGR rows into 32-bit
// texels, against memcpy of the same source bytes.
#include "gui/media/TextureRenderer.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// Times the conversion of a whole frame, row by row, and a single memcpy as the yardstick for it.
// Both report their rate over the source size, 3840 * 720 = 2,764,800 bytes, so the rates compare
// directly, although the conversion writes a third more.
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
// Rounds a row up to a multiple of four bytes. 1280 pixels take 3840 and need no padding; 1281
// would take 3843 and get 3844.
constexpr int kPitch = (kWidth * 3 + 3) & ~3;

void BM_CopyRgb24ToX8R8G8B8(benchmark::State& state)
{
    std::vector<uint8_t> source(size_t(kPitch) * kHeight);
    // 31 is odd, so the bytes run through all 256 values before they repeat.
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = uint8_t(i * 31);
    std::vector<uint8_t> target(size_t(kWidth) * 4 * kHeight);
    for (auto _ : state) {
        for (int row = 0; row < kHeight; ++row)
            vossik::CTextureRenderer::CopyRowX8R8G8B8(&source[size_t(row) * kPitch], &target[size_t(row) * kWidth * 4],
                                                      kWidth);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}
BENCHMARK(BM_CopyRgb24ToX8R8G8B8);

void BM_MemcpySameBytes(benchmark::State& state)
{
    std::vector<uint8_t> source(size_t(kPitch) * kHeight, 1);
    std::vector<uint8_t> target(source.size());
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}
BENCHMARK(BM_MemcpySameBytes);

} // namespace
