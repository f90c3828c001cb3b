#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "MathTestUtil.h"
#include "math/CameraFrame.h"
#include "math/FloatRange.h"
#include "math/ScalarRoutines.h"
#include "platform/Random.h"

using namespace vossik;
using test::Near3;
using test::Near4;

TEST(Scalar, ClampAndEase)
{
    float v = 5;
    ClampFloat(v, 0, 3);
    EXPECT_EQ(v, 3.0f);
    v = -1;
    ClampFloat(v, 0, 3);
    EXPECT_EQ(v, 0.0f);
    v = 1;
    ClampFloat(v, 4, 2);  // min > max: the upper bound is applied last
    EXPECT_EQ(v, 2.0f);

    const struct {
        float t, expected;
    } ease[] = {{-1, 0}, {0, 0}, {0.25f, 0.146447f}, {0.5f, 0.5f}, {1, 1}, {2, 1}};
    for (const auto& c : ease) EXPECT_NEAR(EaseInOutSine(c.t), c.expected, 1e-6f) << c.t;
}

TEST(Scalar, FilteredMean)
{
    const float a[] = {1, 2, 3, 100};
    EXPECT_FLOAT_EQ(FilteredMean(a, 4, 1), 2.0f);
    const float one[] = {5};
    EXPECT_FLOAT_EQ(FilteredMean(one, 1, 1), 5.0f);
    const float b[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1000};
    EXPECT_FLOAT_EQ(FilteredMean(b, 11, 1), 5.5f);
    EXPECT_EQ(FilteredMean(nullptr, 0, 1), 0.0f);
    // k = 0 keeps only exact means; none here, so the plain mean.
    const float c[] = {1, 3};
    EXPECT_FLOAT_EQ(FilteredMean(c, 2, 0), 2.0f);
}

TEST(Scalar, RandomRangeDrawsOnlyForAProperRange)
{
    SeedRandom(1);
    EXPECT_EQ((FLOATRANGE{3, 3}).GetRandom(), 3.0f);
    EXPECT_EQ((FLOATRANGE{5, 1}).GetRandom(), 5.0f);
    // Nothing was drawn: the next value is still the seed's first, 41.
    EXPECT_FLOAT_EQ((FLOATRANGE{0, 32767}).GetRandom(), 41.0f);
    const FLOATRANGE r{-2, 6};
    for (int i = 0; i < 200; ++i) {
        const float x = r.GetRandom();
        EXPECT_GE(x, -2.0f);
        EXPECT_LE(x, 6.0f);
    }
}

TEST(Scalar, ReflectAndRotate)
{
    EXPECT_TRUE(Near3(ReflectVector(VECTOR3(0, 2, 0), VECTOR3(1, 1, 0)), VECTOR3(-1, 1, 0)));
    EXPECT_TRUE(Near3(RotateVectorAroundAxis(VECTOR3(1, 0, 0), VECTOR3(0, 1, 0), float(M_PI / 2)), VECTOR3(0, 0, 1)));
    // The component along the axis is kept; the length too.
    const VECTOR3 r = RotateVectorAroundAxis(VECTOR3(1, 2, 0), VECTOR3(0, 1, 0), 1.0f);
    EXPECT_NEAR(r.y, 2.0f, 1e-6f);
    EXPECT_NEAR(r.Length(), std::sqrt(5.0f), 1e-6f);
}

TEST(Scalar, RotateDirTowards)
{
    VECTOR3 cur(0, 0, 1);
    RotateDirTowards(VECTOR3(1, 0, 0), cur, 10);
    EXPECT_TRUE(Near3(cur, VECTOR3(0.173648f, 0, 0.984808f)));
    cur = VECTOR3(0, 0, 1);
    RotateDirTowards(VECTOR3(0, 0, -1), cur, 10);
    EXPECT_TRUE(Near3(cur, VECTOR3(0, 0.173648f, 0.984808f)));
    // A step larger than the angle snaps to the target.
    cur = VECTOR3(0, 0, 1);
    const VECTOR3 near = VECTOR3(0.1f, 0, 1).GetNormalized();
    RotateDirTowards(near, cur, 10);
    EXPECT_EQ(cur, near);
    // Repeated steps reach the target.
    cur = VECTOR3(0, 0, 1);
    for (int i = 0; i < 10; ++i) RotateDirTowards(VECTOR3(-1, 0, 0), cur, 10);
    EXPECT_EQ(cur, VECTOR3(-1, 0, 0));
}

// The snap cosine may only name dots at which the turn lands on the target, and it is worth its
// keep only if it names nearly all of them. current = (sqrt(1 - c^2), 0, c) against target +z
// has a dot of exactly c, so every float dot can be tried.
TEST(Scalar, RotateDirSnapCosineNamesOnlyDotsThatSnap)
{
    const VECTOR3 target(0, 0, 1);
    const auto snaps = [&target](float c, float step) {
        VECTOR3 cur(std::sqrt(std::max(0.0f, 1.0f - c * c)), 0, c);
        RotateDirTowards(target, cur, step);
        return cur == target;
    };
    for (const float step : {0.02f, 0.5f, 0.6666667f, 1.5f, 10.0f, 45.0f, 90.0f, 179.9f, 180.0f, 200.0f}) {
        const float bound = RotateDirSnapCosine(step);
        ASSERT_GE(bound, -1.0f) << step;
        ASSERT_LE(bound, 1.0f) << step;
        // From the bound up to 1 every dot snaps: a few thousand floats above the bound, then a
        // spread over the rest.
        float c = bound;
        for (int i = 0; i < 4000 && c < 1.0f; ++i, c = std::nextafter(c, 2.0f))
            ASSERT_TRUE(snaps(c, step)) << "step " << step << ", dot " << c;
        for (float t = 0; t <= 1.0f; t += 1.0f / 64)
            ASSERT_TRUE(snaps(bound + (1.0f - bound) * t, step)) << "step " << step;
        // Tight: the arc cosine at the bound is within the step, the float below it is within a
        // hair of the step or past it (or the bound is -1, where every dot snaps).
        if (bound > -1.0f) {
            EXPECT_LE(std::acos(double(bound)) * kRadToDeg, double(step)) << step;
            EXPECT_GT(std::acos(double(std::nextafter(bound, -2.0f))) * kRadToDeg, double(step) * (1 - 1e-5)) << step;
        } else {
            EXPECT_GT(step, 180.0f);
        }
    }
    // A step that turns nothing leaves only the exact dot of 1, as RotateDirTowards itself.
    for (const float step : {0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN()})
        EXPECT_EQ(RotateDirSnapCosine(step), 1.0f) << step;
    EXPECT_FALSE(snaps(std::nextafter(1.0f, 0.0f), 0.0f));
}

TEST(Scalar, PointInPolygon)
{
    // An L shape (concave): the notch at x, z in (1, 2] is outside.
    const VECTOR2 l[6] = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    EXPECT_TRUE(PointInPolygonXZ(l, 6, 0.5f, 0.5f));
    EXPECT_TRUE(PointInPolygonXZ(l, 6, 0.5f, 1.5f));
    EXPECT_TRUE(PointInPolygonXZ(l, 6, 1.5f, 0.5f));
    EXPECT_FALSE(PointInPolygonXZ(l, 6, 1.5f, 1.5f));
    EXPECT_FALSE(PointInPolygonXZ(l, 6, -0.5f, 0.5f));
    EXPECT_FALSE(PointInPolygonXZ(l, 2, 0.5f, 0.5f));

    SeedRandom(7);
    for (int i = 0; i < 500; ++i) {
        VECTOR2 p;
        ASSERT_TRUE(RandomPointInPolygon(l, 6, p));
        EXPECT_TRUE(PointInPolygonXZ(l, 6, p.x, p.y)) << p.x << " " << p.y;
        EXPECT_FALSE(p.x > 1.0f && p.y > 1.0f) << p.x << " " << p.y;
    }
}

TEST(Scalar, RandomPointInPolygonEdgeCases)
{
    VECTOR2 out(9, 9);
    const VECTOR2 two[2] = {{0, 0}, {1, 1}};
    EXPECT_TRUE(RandomPointInPolygon(two, 2, out));  // the count taken as a truth value
    EXPECT_EQ(out, VECTOR2(9, 9));
    EXPECT_FALSE(RandomPointInPolygon(two, 0, out));

    // A triangle uses its three vertices: every candidate is a convex combination.
    const VECTOR2 tri[3] = {{0, 0}, {4, 0}, {0, 4}};
    SeedRandom(3);
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(RandomPointInPolygon(tri, 3, out));
        EXPECT_GE(out.x, 0.0f);
        EXPECT_GE(out.y, 0.0f);
        EXPECT_LE(out.x + out.y, 4.0f + 1e-5f);
    }

    // Zero area: gives up instead of looping for ever; out holds the last candidate.
    const VECTOR2 flat[4] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
    out = VECTOR2(9, 9);
    EXPECT_FALSE(RandomPointInPolygon(flat, 4, out));
    EXPECT_EQ(out.y, 0.0f);
    EXPECT_LE(out.x, 3.0f);
}

namespace {

// Random numbers a call took: the numbers after it are found again in the seed's sequence.
int RandomNumbersTaken(uint32_t seed, const std::function<void()>& call)
{
    SeedRandom(seed);
    call();
    const int next[3] = {Random15(), Random15(), Random15()};
    SeedRandom(seed);
    int window[3] = {Random15(), Random15(), Random15()};
    for (int taken = 0; taken < 10000000; ++taken) {
        if (window[0] == next[0] && window[1] == next[1] && window[2] == next[2])
            return taken;
        window[0] = window[1];
        window[1] = window[2];
        window[2] = Random15();
    }
    return -1;
}

} // namespace

// Polygons without interior give up after a number of draws that shrinks with their corners
// (each draw takes at least five random numbers: three corners and two weights); a real
// polygon of many corners still finds inside points.
TEST(Scalar, RandomPointInPolygonBoundsItsWorkByTheCorners)
{
    struct FLATCASE {
        size_t corners;
        int leastDraws, mostDraws;
    };
    const FLATCASE cases[] = {{4, 10000, 10000}, {10, 10000, 10000}, {11, 9090, 9090}, {100, 1000, 1000},
                              {1000, 100, 100}, {5000, 100, 100}};
    for (const FLATCASE& c : cases) {
        SCOPED_TRACE(c.corners);
        std::vector<VECTOR2> flat(c.corners);
        for (size_t i = 0; i < c.corners; ++i)
            flat[i] = VECTOR2(float(i), 0.0f);
        VECTOR2 out;
        bool found = true;
        const int taken = RandomNumbersTaken(11, [&] { found = RandomPointInPolygon(flat.data(), flat.size(), out); });
        EXPECT_FALSE(found);
        EXPECT_EQ(PolygonDrawLimit(c.corners), c.mostDraws);
        // A corner pick is drawn again when it repeats one: 6.3 numbers a draw on average for
        // four corners, fewer for more.
        EXPECT_GE(taken, 5 * c.leastDraws);
        EXPECT_LE(taken, 7 * c.mostDraws);
    }

    // A star of 2,000 corners (concave): every answer is inside, none fails.
    std::vector<VECTOR2> star(2000);
    for (size_t i = 0; i < star.size(); ++i) {
        const float a = float(i) * 6.2831853f / float(star.size());
        const float r = i % 2 ? 0.4f : 1.0f;
        star[i] = VECTOR2(r * std::cos(a), r * std::sin(a));
    }
    SeedRandom(5);
    for (int i = 0; i < 200; ++i) {
        VECTOR2 p;
        ASSERT_TRUE(RandomPointInPolygon(star.data(), star.size(), p));
        EXPECT_TRUE(PointInPolygonXZ(star.data(), star.size(), p.x, p.y));
    }
}

TEST(CameraFrame, ApplyAndLerp)
{
    CAMERAFRAME f{VECTOR3(0, 0, 10), VECTOR3(0, 2, 0.5f), VECTOR3(0, 0, 0)};
    VECTOR3 pos(7, 7, 7);
    QUATERNION rot(1, 0, 0, 0);
    ApplyCameraFrame(f, pos, rot);
    EXPECT_EQ(pos, VECTOR3(0, 0, 0));
    EXPECT_TRUE(Near4(rot, QUATERNION(0, 0, 0, 1)));
    EXPECT_TRUE(Near3(f.up, VECTOR3(0, 1, 0)));  // made orthonormal and stored back

    const float inf = std::numeric_limits<float>::infinity();
    CAMERAFRAME bad{VECTOR3(10, 0, 0), VECTOR3(0, 1, 0), VECTOR3(1, inf, 2)};
    ApplyCameraFrame(bad, pos, rot);
    EXPECT_EQ(pos, VECTOR3(0, 0, 0));
    EXPECT_EQ(bad.position, VECTOR3(0, 0, 0));
    EXPECT_TRUE(Near3(rot.GetForward(), VECTOR3(1, 0, 0)));
    CAMERAFRAME nanFrame{VECTOR3(0, 0, 1), VECTOR3(0, 1, 0), VECTOR3(std::nanf(""), 0, 0)};
    ApplyCameraFrame(nanFrame, pos, rot);
    EXPECT_EQ(pos, VECTOR3(0, 0, 0));

    const CAMERAFRAME a{VECTOR3(0, 0, 0), VECTOR3(0, 1, 0), VECTOR3(0, 0, 0)};
    const CAMERAFRAME b{VECTOR3(2, 0, 0), VECTOR3(0, 3, 0), VECTOR3(0, 0, 4)};
    CAMERAFRAME mid;
    LerpCameraFrame(a, b, 0.5f, mid);
    EXPECT_EQ(mid.target, VECTOR3(1, 0, 0));
    EXPECT_EQ(mid.up, VECTOR3(0, 2, 0));
    EXPECT_EQ(mid.position, VECTOR3(0, 0, 2));
    CAMERAFRAME c = a;
    LerpCameraFrameInPlace(c, b, 0.25f);
    EXPECT_EQ(c.position, VECTOR3(0, 0, 1));
}

namespace {

// The draw as written first: every candidate tested against every edge of the whole polygon.
bool DrawTestingEveryEdge(const std::vector<VECTOR2>& p, VECTOR2& out)
{
    const size_t n = p.size();
    if (n < 3) return n != 0;
    auto index = [n] { return size_t(float(Random15()) * (1.0f / 32768.0f) * float(n)); };
    for (int attempt = 0; attempt < PolygonDrawLimit(n); ++attempt) {
        size_t d = 0, b = 1, c = 2;
        if (n != 3) {
            d = index();
            do b = index(); while (b == d);
            do c = index(); while (c == d || c == b);
        }
        const float g = float(Random15()) / 32767.0f;
        const float m = (1.0f - g) * float(Random15()) / 32767.0f;
        const float o = (1.0f - g) - m;
        out = VECTOR2(g * p[d].x + m * p[b].x + o * p[c].x, g * p[d].y + m * p[b].y + o * p[c].y);
        if (PointInPolygonXZ(p.data(), n, out.x, out.y)) return true;
    }
    return false;
}

} // namespace

// Polygons with level runs and repeated corners (a spawner's corners filled up with (0, 0) to a
// far index, say) are tested without those corners: every draw must give the same point, the
// same answer and take the same random numbers as testing every edge does, candidates on
// vertices and edges included.
TEST(Scalar, RandomPointInPolygonWithLevelRunsDrawsAsTestingEveryEdge)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<VECTOR2> filled(1000, VECTOR2(0, 0));
    filled[1] = VECTOR2(1, 0);
    filled[999] = VECTOR2(1, 1);
    std::vector<VECTOR2> starWithRuns;
    for (int i = 0; i < 12; ++i) {
        const float a = float(i) * 6.2831853f / 12.0f, r = i % 2 ? 0.4f : 1.0f;
        starWithRuns.emplace_back(r * std::cos(a), r * std::sin(a));
        starWithRuns.push_back(starWithRuns.back());
        if (i % 3 == 0) starWithRuns.emplace_back(starWithRuns.back().x + 0.3f, starWithRuns.back().y);
    }
    const struct {
        const char* name;
        std::vector<VECTOR2> corners;
    } cases[] = {
        {"filled with (0, 0)", filled},
        {"square, doubled corners, run along the base",
         {{0, 0}, {0, 0}, {1, 0}, {2, 0}, {2, 0}, {3, 0}, {3, 3}, {3, 3}, {1, 3}, {0, 3}, {0, 3}}},
        {"run through the last and the first corner", {{1, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}, {0.5f, 0}}},
        {"run of the first three back to the first", {{0, 0}, {1, 0}, {2, 0}, {2, 2}, {1, 1}, {0, 0}}},
        {"concave, runs at top and bottom", {{0, 0}, {1, 0}, {2, 0}, {2, 2}, {1.5f, 2}, {1, 1}, {0.5f, 2}, {0, 2}}},
        {"all level", std::vector<VECTOR2>(12, VECTOR2(3, 5))},
        {"level triangle", {{0, 1}, {2, 1}, {5, 1}}},
        {"corners not numbers", {{0, 0}, {nan, nan}, {nan, nan}, {4, 0}, {4, 4}, {4, 4}, {0, 4}}},
        {"signed zeros", {{0, -0.0f}, {0.5f, 0.0f}, {1, -0.0f}, {1, 1}, {0, 1}}},
        {"star with repeated corners and runs", starWithRuns},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t seed = 1; seed <= 40; ++seed) {
            VECTOR2 expected(7, 7), got(7, 7);
            SeedRandom(seed);
            const bool expectedFound = DrawTestingEveryEdge(c.corners, expected);
            const int expectedNext = Random15();
            SeedRandom(seed);
            const bool found = RandomPointInPolygon(c.corners.data(), c.corners.size(), got);
            ASSERT_EQ(found, expectedFound) << seed;
            ASSERT_EQ(Random15(), expectedNext) << seed;
            // Bit for bit: a candidate not a number compares unequal to itself.
            ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << seed << ": " << got.x << " " << got.y;
        }
    }
}
