// Path geometry against NumPy and SciPy (path_oracle.py).
#include "../ShellCommand.h"
#include "PathWorld.h"

#include <cstdio>
#include <sstream>

using namespace vossik;
using namespace vossik_test;

namespace {

// Each output line of the oracle as its numbers, the '|' between input and result skipped.
std::vector<std::vector<double>> OracleLines(const std::string& arguments)
{
    // Single quotes keep a source path with spaces in one shell word. The arguments are appended
    // as they are, so a caller quotes its own file names.
    const testshell::SHELLRESULT r =
        testshell::Run("/usr/bin/python3 '" VOSSIK_SOURCE_DIR "/tests/Resources/path_oracle.py' " + arguments);
    // An EXPECT, since gtest's fatal ASSERT cannot be used in a function that returns a value.
    // After a failed run the callers stop at their check of the line count.
    EXPECT_EQ(r.code, 0) << r.out;
    std::vector<std::vector<double>> lines;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<double> values;
        std::istringstream words(line);
        std::string word;
        // "1 2 | 3" gives {1, 2, 3}, so result indices simply go on from the input's. std::stod
        // throws on a word that is not a number.
        while (words >> word)
            if (word != "|")
                values.push_back(std::stod(word));
        lines.push_back(values);
    }
    return lines;
}

// Reads v[at] to v[at + 2] without a bounds check, so each test asserts the line's length first.
VECTOR3 V(const std::vector<double>& v, size_t at) { return VECTOR3(float(v[at]), float(v[at + 1]), float(v[at + 2])); }

} // namespace

TEST(PathOracle, HermiteBasisMatchesTheTextbook)
{
    const auto lines = OracleLines("hermite");
    ASSERT_EQ(lines.size(), 50u);
    for (const auto& v : lines) {
        // Four input vectors fill 0 to 11, t is 12, the point 13 to 15 and the slope 16 to 18.
        ASSERT_EQ(v.size(), 19u);
        const float t = float(v[12]);
        const VECTOR3 point = HermitePoint(V(v, 0), V(v, 3), V(v, 6), V(v, 9), t);
        const VECTOR3 slope = HermiteDerivative(V(v, 0), V(v, 3), V(v, 6), V(v, 9), t);
        // Relative to the size of the numbers: single precision of values up to some tens.
        const float tolerance = 1e-6f * 64;
        ExpectNear(point, V(v, 13), tolerance);
        ExpectNear(slope, V(v, 16), tolerance);
    }
}

TEST(PathOracle, ArcFractionsFollowTheIntegratedSpeed)
{
    const auto lines = OracleLines("arc");
    ASSERT_EQ(lines.size(), 200u);
    PATHWORLD world;
    // The two points only provide room: each case overwrites their positions and tangents in
    // place.
    PATHMASTER* path = world.Make("arc", {VECTOR3(), VECTOR3()}, kPathHermite);
    for (const auto& v : lines) {
        ASSERT_EQ(v.size(), 20u);
        path->Points()[0].position = V(v, 0);
        path->Points()[0].tangent = V(v, 3);
        path->Points()[1].position = V(v, 6);
        path->Points()[1].tangent = V(v, 9);
        // The fractions derive from the values just written. Without this call the loop below
        // would read those of the case before.
        path->CalculateLengths();
        for (int k = 0; k < 8; ++k)
            EXPECT_NEAR(path->Points()[0].arcFractions[k], v[12 + size_t(k)], 0.01) << "k " << k;
    }
}

TEST(PathOracle, PlacedCopyEvaluatesInItsParentsSpace)
{
    PATHWORLD world;
    PATHMASTER* path = world.Make("placed", {VECTOR3(0, 0, 0), VECTOR3(2, 1, 0), VECTOR3(3, 3, 1), VECTOR3(1, 4, 2)},
                                  kPathHermite);
    path->SetCalculateTangents(true);
    for (int i = 0; i < 4; ++i) {
        // Up, radius and value change from point to point (radius 1 to 4, value 0 to 3), so a
        // result taken from the wrong point or field shows.
        path->Points()[size_t(i)].up = VECTOR3(0.1f * float(i), 1, 0);
        path->Points()[size_t(i)].radius = 1.0f + float(i);
        path->Points()[size_t(i)].value = float(i);
    }
    struct PLACEMENT {
        VECTOR3 offset;
        float yaw, pitch, roll;
        VECTOR3 scale;
    };
    const PLACEMENT placements[] = {
        {VECTOR3(0, 0, 0), 0, 0, 0, VECTOR3(1, 1, 1)},
        {VECTOR3(1, -2, 3), 30, 0, 0, VECTOR3(1, 1, 1)},
        {VECTOR3(-4, 0.5f, 2), 45, 20, -10, VECTOR3(2, 0.5f, 1.5f)},
        {VECTOR3(0, 3, 0), -120, 60, 75, VECTOR3(0.75f, 1.25f, 1)},
    };
    const float fractions[] = {0.0f, 0.2f, 0.5f, 0.77f, 1.0f};

    const std::string file = std::string(VOSSIK_BINARY_DIR) + "/tests/path_transform_cases.txt";
    std::FILE* out = std::fopen(file.c_str(), "w");
    ASSERT_NE(out, nullptr);
    struct RESULT {
        VECTOR3 position, direction, up;
        float radius, value, localValue;
    };
    std::vector<RESULT> results;
    PATHRESOURCE copy(path);
    for (const PLACEMENT& placement : placements) {
        copy.SetPosition(placement.offset);
        copy.SetAngles(placement.yaw, placement.pitch, placement.roll);
        copy.SetScale(placement.scale);
        for (float fraction : fractions) {
            VECTOR3 p, d, u;
            float r = 0, v = 0;
            // The template's Evaluate takes value before radius, the copy's below takes radius
            // before value. Both are float pointers, so a swap would still compile.
            ASSERT_TRUE(path->Evaluate(fraction, &p, &d, &u, &v, &r));
            // Nine significant digits bring a float back exactly, so the oracle starts from the
            // same numbers as the copy.
            std::fprintf(out, "%.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g | %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g\n",
                         p.x, p.y, p.z, d.x, d.y, d.z, u.x, u.y, u.z, r, placement.offset.x, placement.offset.y,
                         placement.offset.z, placement.yaw, placement.pitch, placement.roll, placement.scale.x,
                         placement.scale.y, placement.scale.z);
            RESULT result{};
            result.localValue = v;
            ASSERT_TRUE(copy.Evaluate(fraction, &result.position, &result.direction, &result.up, &result.radius,
                                      &result.value));
            results.push_back(result);
        }
    }
    // Closing flushes the cases to disk before the oracle opens the file.
    std::fclose(out);
    const auto lines = OracleLines("transform '" + file + "'");
    // 4 placements times 5 fractions make 20 lines, in the order of the results, so the index
    // alone pairs them.
    ASSERT_EQ(lines.size(), results.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        ASSERT_EQ(lines[i].size(), 10u);
        ExpectNear(results[i].position, V(lines[i], 0), 1e-5f);
        ExpectNear(results[i].direction, V(lines[i], 3), 1e-5f);
        ExpectNear(results[i].up, V(lines[i], 6), 1e-5f);
        EXPECT_NEAR(results[i].radius, lines[i][9], 1e-5);
        // The value must pass through unchanged, hence the exact comparison. The radius is checked
        // against the oracle, which gets the scale.
        EXPECT_EQ(results[i].value, results[i].localValue);
    }
    // A failed evaluation gives the copy's own position for a zero point.
    PATHRESOURCE lonely(world.Make("lonely", {VECTOR3(5, 5, 5)}));
    lonely.SetPosition(VECTOR3(1, 2, 3));
    // Neither the point's (5, 5, 5) nor the expected position, so the check proves that the failed
    // call wrote p.
    VECTOR3 p(9, 9, 9);
    EXPECT_FALSE(lonely.Evaluate(0.5f, &p, nullptr, nullptr, nullptr, nullptr));
    ExpectNear(p, VECTOR3(1, 2, 3), 0);
}
