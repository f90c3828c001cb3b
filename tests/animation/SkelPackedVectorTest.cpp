/*
 * Checks the packing of a direction into 16 bits against fixed codes, a reference script and
 * random input. Encoding scales the components so that their magnitudes sum to 126 and keeps the
 * truncated x and y. Decoding takes z as the rest of 126 and rescales with a table entry chosen by
 * the low 13 bits; the bits above them hold the signs.
 */
#include "animation/skel/base/PackedUnitVector.h"
#include "animation/skel/base/SkelVector.h"

#include "SkelTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

TEST(PackedUnitVector, TableRowsEncodeAndDecode)
{
    // A decode before anything else builds the table itself.
    SkelVector first;
    PackedUnitVector(0x007E).Decode(first);
    EXPECT_EQ(first, SkelVector(0, 1, 0));

    const float s = 1.0f / std::sqrt(3.0f);
    // (s, s, s) scales to 42 each but truncates to 41, so its code is 41 << 7 | 41 = 0x14A9, and z
    // decodes as 126 - 82 = 44. An x of 126 does not fit in six bits, so (1, 0, 0) is stored
    // folded, as 127 - 126 = 1 and 127 - 0 = 127, which gives 0x00FF.
    struct Row {
        SkelVector in;
        uint16_t value;
        SkelVector out;
        float tolerance;
    } rows[] = {
        {{0, 0, 1}, 0x0000, {0, 0, 1}, 0},
        {{0, 1, 0}, 0x007E, {0, 1, 0}, 0},
        {{1, 0, 0}, 0x00FF, {1, 0, 0}, 0},
        {{-1, 0, 0}, 0x80FF, {-1, 0, 0}, 0},
        {{0, 0, -1}, 0x2000, {0, 0, -1}, 0},
        {{0.6f, 0.8f, 0}, 0x1B48, {0.6f, 0.8f, 0}, 1e-6f},
        {{s, s, s}, 0x14A9, {0.5633f, 0.5633f, 0.6045f}, 1e-4f},
        {{0, 0, 0}, 0x0000, {0, 0, 1}, 0},
        {{-0.0f, 0, 1}, 0x0000, {0, 0, 1}, 0},
    };
    for (const Row& r : rows) {
        PackedUnitVector packed;
        packed.Encode(r.in);
        EXPECT_EQ(packed.GetValue(), r.value) << r.in.x << " " << r.in.y << " " << r.in.z;
        SkelVector out;
        PackedUnitVector(r.value).Decode(out);
        EXPECT_NEAR(out.x, r.out.x, r.tolerance);
        EXPECT_NEAR(out.y, r.out.y, r.tolerance);
        EXPECT_NEAR(out.z, r.out.z, r.tolerance);
    }
    EXPECT_FLOAT_EQ(PackedUnitVector::GetScale(0), 0.0079365084f);
}

TEST(PackedUnitVector, EncoderSumsInDouble)
{
    // With a single-precision sum the same direction would come out as 0x1AC7.
    const float x = 0.6f, y = 0.8f, z = 0.0f;
    const float floatSum = x + y + z;
    const float sFloat = 126.0f / floatSum;
    // The products fall just short of 54 and 72, so truncation gives 53 and 71, and (53 << 7) | 71
    // is 0x1AC7.
    const int aFloat = int(double(x) * double(sFloat)), bFloat = int(double(y) * double(sFloat));
    EXPECT_EQ((aFloat << 7) | bFloat, 0x1AC7);
    PackedUnitVector packed;
    packed.Encode({x, y, z});
    EXPECT_EQ(packed.GetValue(), 0x1B48);
}

TEST(PackedUnitVector, ScaleTableBitEqualToPythonFloat32)
{
    std::string output;
    ASSERT_EQ(RunCommand("python3 " VOSSIK_SOURCE_DIR "/tools/skel/make_skel_fixtures.py table", output), 0);
    std::istringstream lines(output);
    std::string line;
    int i = 0;
    for (; std::getline(lines, line); ++i) {
        ASSERT_LT(i, 8192);
        const uint32_t expected = uint32_t(std::stoul(line, nullptr, 16));
        ASSERT_EQ(vossik::FloatToBits(PackedUnitVector::GetScale(i)), expected) << i;
    }
    // The loop stops an overlong listing; this catches one that is too short.
    EXPECT_EQ(i, 8192);
}

TEST(PackedUnitVector, RandomUnitVectorsDecodeWithinTwoDegrees)
{
    vossik::SeedRandom(2024);
    double worst = 0;
    for (int i = 0; i < 100000; ++i) {
        SkelVector v(RandomSigned(), RandomSigned(), RandomSigned());
        if (v.Length() < 0.05f) {
            --i;
            continue;
        }
        v.Normalize();
        PackedUnitVector packed;
        packed.Encode(v);
        SkelVector out;
        packed.Decode(out);
        // Rounding can push the cosine slightly past 1, where acos would return NaN.
        const double dot = std::clamp(double(SkelVector::Dot(v, out)) / out.Length(), -1.0, 1.0);
        worst = std::max(worst, std::acos(dot) * 180.0 / M_PI);
    }
    EXPECT_LT(worst, 2.0);
    EXPECT_GT(worst, 1.0); // the truncating encoder does drift
}
