// Packing float colours into drawn words, and the change test that decides when to repack.
#include "core/base/ColorPack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vossik;

TEST(ColorPack, PacksTruncatedChannelsClampedToTheByteRange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float r, g, b, a, factor;
        uint32_t word;
    } rows[] = {
        {1.0f, 0.5f, 0.0f, 1.0f, 1.0f, 0xFFFF7F00u},  // 127.5 truncates to 0x7F
        {0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0x00000000u},
        {0.2f, 0.4f, 0.6f, 1.0f, 0.5f, 0x7F336699u},  // the factor scales alpha only
        {1.5f, -0.2f, 0.5f, 1.2f, 1.0f, 0xFFFF007Fu}, // out of range holds at the ends
        {1.2f, 1.2f, 1.2f, 1.0f, 1.0f, 0xFFFFFFFFu},  // a brightened white stays white
        {nan, inf, -inf, nan, 1.0f, 0x0000FF00u},
        {1e30f, -1e30f, 0.0f, 1e30f, 1e30f, 0xFFFF0000u},
        {0.999f, 0.0039f, 0.0f, 1.0f, 0.0f, 0x00FE0000u},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(PackColorArgb(row.r, row.g, row.b, row.a, row.factor), row.word)
            << row.r << "," << row.g << "," << row.b << " a " << row.a << " x " << row.factor;
    }
}

TEST(ColorPack, InRangeChannelsMatchPlainTruncation)
{
    // Inside 0..1 the clamp must not change a single word.
    for (int i = 0; i <= 1000; ++i) {
        const float v = float(i) / 1000.0f;
        const uint32_t byte = uint32_t(int32_t(v * 255.0f)) & 0xFFu;
        EXPECT_EQ(PackColorArgb(v, v, v, v, 1.0f), byte << 24 | byte << 16 | byte << 8 | byte) << v;
    }
}

TEST(ColorPack, DiffersWhenAnyOfFourChannelsDiffers)
{
    const float base[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    EXPECT_FALSE(ColorDiffers(base, base));
    for (int channel = 0; channel < 4; ++channel) {
        float other[4] = {base[0], base[1], base[2], base[3]};
        other[channel] += 0.001f;
        EXPECT_TRUE(ColorDiffers(base, other)) << channel;
        EXPECT_TRUE(ColorDiffers(other, base)) << channel;
        other[channel] = std::nanf("");
        EXPECT_TRUE(ColorDiffers(other, other)) << channel;
    }
}
