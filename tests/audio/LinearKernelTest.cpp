// The SIMD 16-bit linear kernel against the plain loop: bit for bit on random data, steps,
// odd lengths and unaligned output.
#include "audio/dsp/DSPResampler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

using namespace SONO;

namespace {

TEST(SonoLinearKernel, SimdEqualsPlain)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    // Room for 4096 stereo frames plus 8 spare samples. The longest walk starts at frame 17 and
    // takes 1000 steps of just over 2 frames, so it ends near frame 2017 and stays inside even
    // when the next frame is read for blending.
    std::vector<int16_t> src(2 * 4096 + 8);
    for (int16_t& v : src)
        v = int16_t(sample(rng));
    const uint64_t steps[] = {uint64_t(1) << 32, 3951369912ull /* 44.1 -> 48 kHz */, 4676805803ull, 123456789ull,
                              (uint64_t(1) << 33) + 12345};
    for (int channels : {1, 2})
        for (uint64_t step : steps)
            for (uint32_t frames : {1u, 3u, 5u, 31u, 1000u})
                for (int offset : {0, 1, 3}) {
                    // Both buffers start out full of -7 and are compared whole, so a float that
                    // one kernel writes before the offset or past its last frame shows as a
                    // difference too.
                    std::vector<float> simd(2 * 1024 + 8, -7.0f), plain = simd;
                    // The high half is the source frame, 17, and the low half the fraction,
                    // 0x9E3779B9 / 2^32, about 0.618. Each kernel advances its own copy, and the
                    // two must end equal.
                    uint64_t start = (uint64_t(17) << 32) + 0x9E3779B9u, a = start, b = start;
                    interpolateLinear16(src.data(), channels, simd.data() + offset, frames, &a, step, true);
                    interpolateLinear16(src.data(), channels, plain.data() + offset, frames, &b, step, false);
                    EXPECT_EQ(a, b);
                    ASSERT_EQ(0, std::memcmp(simd.data(), plain.data(), simd.size() * sizeof(float)))
                        << channels << " channels, step " << step << ", " << frames << " frames at +" << offset;
                    // And the value it stands for, at the first frame.
                    int i = int(start >> 32);
                    double t = double(uint32_t(start)) / 4294967296.0;
                    double x0 = src[size_t(i * channels)] / 32768.0, x1 = src[size_t((i + 1) * channels)] / 32768.0;
                    EXPECT_NEAR(simd[size_t(offset)], x0 * (1 - t) + x1 * t, 1e-6);
                }
}

} // namespace
