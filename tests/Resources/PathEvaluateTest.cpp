// Path geometry: lengths, segment search, evaluation, directions and point scripts.
#include "PathWorld.h"

#include <algorithm>
#include <cmath>
#include <string>

using namespace vossik;
using namespace vossik_test;

namespace {

// The segments are 8 and 24 long, 32 in total. Their unequal lengths tell the two modes apart: by
// length the middle point lies at fraction 0.25, with equal shares at 0.5.
const std::vector<VECTOR3> kStraight = {VECTOR3(0, 0, 0), VECTOR3(8, 0, 0), VECTOR3(32, 0, 0)};

} // namespace

TEST(PathEvaluate, StraightPathCases)
{
    struct CASE {
        bool paramLength;
        float fraction;
        int32_t segment;
        VECTOR3 position;
    };
    const CASE cases[] = {
        {false, 0.0f, 0, VECTOR3(0, 0, 0)},    {false, 0.5f, 1, VECTOR3(16, 0, 0)},
        {false, 1.0f, 1, VECTOR3(32, 0, 0)},   {false, 1.125f, 0, VECTOR3(4, 0, 0)},
        {false, 0.75f, 1, VECTOR3(24, 0, 0)},  {true, 0.25f, 0, VECTOR3(4, 0, 0)},
        {true, 0.75f, 1, VECTOR3(20, 0, 0)},   {true, 1.0f, 1, VECTOR3(32, 0, 0)},
    };
    for (const CASE& c : cases) {
        PATHWORLD world;
        PATHMASTER* path = world.Make("straight3", kStraight, kPathLinear, c.paramLength);
        EXPECT_FLOAT_EQ(path->GetTotalLength(), 32.0f);
        // Equal shares give each of the two segments 16 of the 32, whatever its real length.
        const float middle = c.paramLength ? 16.0f : 8.0f;
        EXPECT_FLOAT_EQ(path->GetPointDistance(1), middle);
        EXPECT_FLOAT_EQ(path->GetPointDistance(2), 32.0f);
        float distance;
        int32_t segment;
        path->FindSegment(c.fraction, distance, segment);
        EXPECT_EQ(segment, c.segment) << c.fraction;
        VECTOR3 position;
        ASSERT_TRUE(path->Evaluate(c.fraction, &position));
        ExpectNear(position, c.position);
    }
}

// The segment is the last point whose distance is not above the fraction's distance: the
// search must agree with std::upper_bound for every path size (each shape of the search), with
// coincident points (equal distances), with many points crowded into a small part of the length,
// at the points' own distances and just beside them, and outside 0 to 1 and NaN.
TEST(PathEvaluate, SegmentSearchAgreesWithUpperBound)
{
    std::vector<std::vector<VECTOR3>> shapes;
    // In these shapes x repeats at i = 3, 6, 9 and so on while y alternates between 0 and 1, so
    // the step there runs along y only.
    for (int32_t n = 2; n <= 40; ++n) {
        shapes.emplace_back();
        for (int32_t i = 0; i < n; ++i)
            shapes.back().push_back(VECTOR3(float(i - i / 3), float(i % 2), 0)); // every third repeats
    }
    shapes.emplace_back(); // a run of twelve coincident points
    for (int32_t i = 0; i < 30; ++i)
        shapes.back().push_back(VECTOR3(i >= 10 && i <= 21 ? 10.0f : float(i), 0, 0));
    // The short steps cover 38 * 0.25 = 9.5 of a total of 1009.5, so cells of equal width leave
    // nearly all the points in the last one.
    shapes.emplace_back(); // one long segment, then 38 short ones in the last hundredth
    shapes.back().push_back(VECTOR3(0, 0, 0));
    for (int32_t i = 0; i < 39; ++i)
        shapes.back().push_back(VECTOR3(1000.0f + float(i) * 0.25f, 0, 0));
    // The last point is moved from 7(n-1) to 7n, which makes the total 7n and puts point i at
    // fraction i/n. For n = 3 the points are 0, 7 and 21, and the middle one sits at exactly 1/3.
    for (int32_t n = 3; n <= 12; ++n) { // every point but the last on an edge of the search's cells
        shapes.emplace_back();
        for (int32_t i = 0; i < n; ++i)
            shapes.back().push_back(VECTOR3(7.0f * float(i < n - 1 ? i : n), 0, 0));
    }
    PATHWORLD world;
    int32_t made = 0;
    for (const std::vector<VECTOR3>& positions : shapes) {
        const int32_t n = int32_t(positions.size());
        for (int32_t curvature : {kPathLinear, kPathHermite}) {
            const std::string name = "search" + std::to_string(made++);
            PATHMASTER* path = world.Make(name.c_str(), positions, curvature);
            const float total = path->GetTotalLength();
            ASSERT_GT(total, 0.0f);
            std::vector<float> distances;
            // The distances come from the path itself, so this test judges the search alone and
            // not how lengths are measured.
            for (int32_t i = 0; i < n; ++i)
                distances.push_back(path->GetPointDistance(i));
            std::vector<float> fractions = {0.0f, 1.0f, -0.25f, 1.5f, 0.999999f, std::nanf("")};
            // Dividing by the total rounds, so the neighbouring floats on both sides are tried
            // too; there the answer may change from one segment to the next.
            for (float d : distances)
                for (float f : {d / total, std::nextafter(d / total, 0.0f), std::nextafter(d / total, 1.0f)})
                    fractions.push_back(f);
            // The edges of the search's cells (as many as points) and just beside them.
            for (int32_t k = 0; k <= n; ++k)
                for (float f = std::nextafter(float(k) / float(n), 0.0f), j = 0; j < 3; ++j, f = std::nextafter(f, 2.0f))
                    fractions.push_back(f);
            for (int32_t k = 0; k < 64; ++k)
                fractions.push_back(float(k) / 64.0f + 0.001f);
            for (float f : fractions) {
                float distance;
                int32_t segment;
                path->FindSegment(f, distance, segment);
                // Fraction 1 is the end of the open path and belongs to the last segment, n - 2.
                // The formula below would give n - 1, the last point, from which no segment
                // starts.
                if (f == 1.0f) {
                    EXPECT_EQ(segment, n - 2);
                    continue;
                }
                // The comparison uses the distance that FindSegment handed back, so wrapped and
                // NaN fractions are judged by the distance they were turned into. upper_bound
                // passes over equal distances, so the last point of a coincident run wins: for the
                // linear run at 10, covering points 10 to 21, the answer is 21. The max keeps the
                // result at segment 0 or above.
                const auto above = std::upper_bound(distances.begin(), distances.end(), distance);
                const int32_t expected = std::max<int32_t>(int32_t(above - distances.begin()) - 1, 0);
                EXPECT_EQ(segment, expected) << "points " << n << " curvature " << curvature << " fraction " << f;
            }
        }
    }
}

// Evaluate's outputs are optional: position and direction are passed as null here, and the
// remaining ones must still be filled.
TEST(PathEvaluate, ValueRadiusAndUpInterpolate)
{
    PATHWORLD world;
    PATHMASTER* path = world.Load("straight");
    ASSERT_EQ(path->PointCount(), 3);
    float value;
    float radius;
    VECTOR3 up;
    ASSERT_TRUE(path->Evaluate(0.125f, nullptr, nullptr, &up, &value, &radius)); // half of segment 0
    EXPECT_FLOAT_EQ(value, 0.5f);
    EXPECT_FLOAT_EQ(radius, 2.0f);
    ExpectNear(up, VECTOR3(0, 1, 0));
}

// The sides measure 10, 10 and 10, and the closing segment from point 3 to point 1 is the
// diagonal, about 14.14. Point 0 is therefore only a lead-in, walked on the first lap and skipped
// on later ones.
TEST(PathEvaluate, ClosedPathLoopsFromItsLoopStart)
{
    PATHWORLD world;
    const std::vector<VECTOR3> square = {VECTOR3(0, 0, 0), VECTOR3(10, 0, 0), VECTOR3(10, 10, 0), VECTOR3(0, 10, 0)};
    PATHMASTER* path = world.Make("loop", square, kPathLinear, false, true, 1);
    const float total = 30.0f + std::sqrt(200.0f);
    EXPECT_NEAR(path->GetTotalLength(), total, 1e-4f);
    EXPECT_EQ(path->NextIndex(3), 1);
    // Past 1 the walk never returns to the first segment (from point 0).
    for (int k = 1; k < 400; ++k) {
        // The fractions run from 1.01 to 4.99, far enough for several laps of the loop.
        const float fraction = 1.0f + float(k) * 0.01f;
        float distance;
        int32_t segment;
        path->FindSegment(fraction, distance, segment);
        EXPECT_GE(segment, 1) << fraction;
        VECTOR3 p;
        ASSERT_TRUE(path->Evaluate(fraction, &p));
        // Only the lead-in has y = 0 with x below 10. Point 1 itself, at (10, 0, 0), is a legal
        // place to be, hence the 9.999.
        EXPECT_FALSE(p.y == 0.0f && p.x < 9.999f) << fraction << " at " << p.x;
    }
    // The last segment runs from point 3 back to point 1.
    VECTOR3 p;
    // Half the diagonal past 30 is the midpoint of (0, 10, 0) and (10, 0, 0).
    path->Evaluate((30.0f + std::sqrt(200.0f) / 2) / total, &p);
    ExpectNear(p, VECTOR3(5, 5, 0), 1e-3f);
}

// Index 7 does not exist among three points. After the report the loop start counts as 0, so point
// 2 is followed by point 0 and index 5 wraps to 5 - 3 = 2.
TEST(PathEvaluate, CloseToPointOutsideThePointsIsTakenAsZero)
{
    PATHWORLD world;
    PATHMASTER* path = world.Make("badloop", kStraight, kPathLinear, false, true, 7);
    const std::vector<std::string> messages = world.errors.Take();
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages[0].find("CloseToPoint 7 is outside"), std::string::npos) << messages[0];
    EXPECT_EQ(path->NextIndex(2), 0);
    EXPECT_EQ(path->WrapIndex(5), 2);
    VECTOR3 p;
    ASSERT_TRUE(path->Evaluate(1.5f, &p));
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
}

// Both segments are 10 long, so 0.375 is distance 7.5, or g = 0.75 within segment 0. Past the
// middle, the next segment gets weight g - 0.5: 0.75 * (10, 0, 0) + 0.25 * (0, 10, 0) = (7.5, 2.5,
// 0). Before the middle, the previous segment gets 0.5 - g. Directions keep the segment's length
// and are not normalized.
TEST(PathEvaluate, SmoothForwardDirections)
{
    const std::vector<VECTOR3> corner = {VECTOR3(0, 0, 0), VECTOR3(10, 0, 0), VECTOR3(10, 10, 0)};
    struct CASE {
        bool smooth;
        float fraction;
        VECTOR3 direction;
    };
    const CASE cases[] = {
        {false, 0.375f, VECTOR3(10, 0, 0)},  {true, 0.25f, VECTOR3(10, 0, 0)},   // g = 0.5: the segment itself
        {true, 0.375f, VECTOR3(7.5f, 2.5f, 0)},                                  // g = 0.75: a quarter of the next
        {true, 0.625f, VECTOR3(2.5f, 7.5f, 0)},                                  // segment 1, g = 0.25
        {true, 0.125f, VECTOR3(7.5f, 0, 0)},                                     // g = 0.25, before point 0 nothing
    };
    for (const CASE& c : cases) {
        PATHWORLD world;
        PATHMASTER* path = world.Make("corner", corner);
        path->SetSmoothFwd(c.smooth);
        VECTOR3 direction;
        ASSERT_TRUE(path->Evaluate(c.fraction, nullptr, &direction));
        ExpectNear(direction, c.direction, 1e-4f);
    }
}

// Point 1 has neighbours at the same place, so their difference gives no direction and the tangent
// is returned without scaling. The end points have one neighbour each and give unit vectors along
// their only segment.
TEST(PathEvaluate, PointDirections)
{
    PATHWORLD world;
    PATHMASTER* path = world.Make("fold", {VECTOR3(0, 0, 0), VECTOR3(5, 0, 0), VECTOR3(0, 0, 0)});
    path->Points()[1].tangent = VECTOR3(1, 2, 3);
    // Coincident neighbours: the stored tangent, as stored.
    ExpectNear(path->GetPointDirection(1), VECTOR3(1, 2, 3), 0);
    ExpectNear(path->GetPointDirection(0), VECTOR3(1, 0, 0));
    ExpectNear(path->GetPointDirection(2), VECTOR3(-1, 0, 0));
}

TEST(PathEvaluate, HermiteWithZeroTangentsIsASmoothStepWalkedEvenly)
{
    PATHWORLD world;
    PATHMASTER* path = world.Make("ease", {VECTOR3(0, 0, 0), VECTOR3(10, 0, 0)}, kPathHermite);
    path->Points()[0].tangent = VECTOR3();
    path->Points()[1].tangent = VECTOR3();
    // The tangents were written straight into the points, so the lengths must be measured again
    // before they match the new curve.
    path->CalculateLengths();
    EXPECT_NEAR(path->GetTotalLength(), 10.0f, 1e-4f);
    for (float t : {0.1f, 0.3f, 0.5f, 0.9f}) {
        // With zero tangents the curve reduces to 10 * (3t^2 - 2t^3), for example 0.28 at t = 0.1
        // and 5 at t = 0.5.
        const VECTOR3 h = HermitePoint(VECTOR3(), VECTOR3(), VECTOR3(10, 0, 0), VECTOR3(), t);
        EXPECT_NEAR(h.x, 10.0f * (3 * t * t - 2 * t * t * t), 1e-5f);
    }
    // Through the arc fractions equal steps of the fraction cover nearly equal distances.
    for (int k = 1; k < 10; ++k) {
        VECTOR3 p;
        ASSERT_TRUE(path->Evaluate(float(k) / 10.0f, &p));
        // Feeding the fraction in as the curve parameter would give 0.28 instead of 1 at k = 1,
        // well outside this tolerance, so the check fails if the conversion by arc length is lost.
        EXPECT_NEAR(p.x, float(k), 0.35f) << k;
    }
}

TEST(PathEvaluate, SegmentOfNoLengthIsReportedNotDividedByZero)
{
    for (int32_t curvature : {kPathLinear, kPathHermite}) {
        PATHWORLD world;
        PATHMASTER* path = world.Make("still", {VECTOR3(4, 1, 1), VECTOR3(1, 1, 1), VECTOR3(1, 1, 1)});
        for (PATHPOINT& point : path->Points())
            point.tangent = VECTOR3();
        path->SetCurvature(curvature);
        // Reports from the setup are taken out first, so the exact comparison below sees only what
        // Evaluate adds.
        world.errors.Take();
        // The end of an open path lies on its last segment, here one of no length.
        VECTOR3 p;
        VECTOR3 d;
        ASSERT_TRUE(path->Evaluate(1.0f, &p, &d));
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(d.x) && std::isfinite(d.y)) << curvature;
        ExpectNear(p, VECTOR3(1, 1, 1));
        // Position and direction are both requested, yet exactly one report is expected.
        EXPECT_EQ(world.errors.Take(),
                  std::vector<std::string>{"Segment of length = 0, division by zero in:still in segment:1"})
            << curvature;
    }
}

// One point makes no segment, so Evaluate returns false. Calculating tangents has no neighbours to
// work from and must leave the stored one alone; the direction expected is that tangent at unit
// length, (0, 5, 0) becoming (0, 1, 0).
TEST(PathEvaluate, FewerThanTwoPoints)
{
    PATHWORLD world;
    PATHMASTER* path = world.Make("single", {VECTOR3(2, 3, 4)});
    path->Points()[0].tangent = VECTOR3(0, 5, 0);
    path->SetCalculateTangents(true);
    ExpectNear(path->Points()[0].tangent, VECTOR3(0, 5, 0), 0);
    VECTOR3 p(9, 9, 9);
    EXPECT_FALSE(path->Evaluate(0.5f, &p));
    ExpectNear(path->GetPointDirection(0), VECTOR3(0, 1, 0));
    EXPECT_FALSE(world.Make("none", {})->Evaluate(0.5f, &p));
}

TEST(PathEvaluate, UnknownCurvatureFails)
{
    PATHWORLD world;
    PATHMASTER* path = world.Make("odd", kStraight);
    // An unsupported curvature is accepted by the setter and only fails on evaluation, which
    // reports it and does not fall back to another curve.
    path->SetCurvature(5);
    world.errors.Take();
    VECTOR3 p;
    EXPECT_FALSE(path->Evaluate(0.5f, &p));
    EXPECT_EQ(world.errors.Take(),
              std::vector<std::string>{"Switch used with default value in 983 Resources\\Path: undefined behavior"});
}

// A point's script runs when the walk covers its fraction, and a point lying exactly on the start
// counts, as run(0) from 0.0 shows. Arriving at 1.0 runs the last point and then point 0 again,
// since the end is also the next start. Between 0.3 and 0.4 there is no point, so nothing runs.
TEST(PathScripts, RunScriptsFromPoint)
{
    struct CASE {
        float from;
        float to;
        std::vector<std::string> runs;
    };
    const CASE cases[] = {
        {0.0f, 0.125f, {"run(0)"}},
        {0.125f, 1.0f, {"run(1)", "run(2)", "run(0)"}},
        {0.5f, 1.0f, {"run(2)", "run(0)"}},
        {0.3f, 0.4f, {}},
    };
    for (const CASE& c : cases) {
        PATHWORLD world;
        PATHMASTER* path = world.Load("straight");
        path->RunScriptsFromPoint(c.from, c.to, SAFEID());
        EXPECT_EQ(world.runs, c.runs) << c.from << " to " << c.to;
        EXPECT_TRUE(world.errors.Take().empty());
    }
}

// Two coincident points give a total of 0, for which fractions have no meaning, so the call
// reports and runs nothing. Building such a path adds no report of its own, or the exact
// comparison would fail.
TEST(PathScripts, NoLengthReports)
{
    PATHWORLD world;
    PATHMASTER* path = world.Make("dot", {VECTOR3(1, 0, 0), VECTOR3(1, 0, 0)});
    path->RunScriptsFromPoint(0.0f, 0.5f, SAFEID());
    EXPECT_EQ(world.errors.Take(), std::vector<std::string>{"PATHMASTER::RunScriptsFromPoint - total length is cero, "
                                                             "dont run any more"});
}
