// Ribbon paths: arc-length sampling against SciPy, the snare ring and its revolving points, and
// where a curve enters the snare sphere.
#include "game/weapons/RibbonPath.h"
#include "platform/Random.h"

#include "../ShellCommand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace vossik;

namespace {

// Builds ribbon paths and checks their sampling, the snare ring and the entry into the unit
// sphere. A path takes its segments through Append, then Measure works out its length, and only
// then can Sample place points along it. Sampling and entry are compared with a script that gets
// the same coefficients as text, while the revolving points and the ring are checked by geometry
// computed in the tests. Noise with zero offsets is passed where the bare curve matters; the last
// test drives the stages together with extreme settings.
void Put(std::ostringstream& out, float v)
{
    char text[32];
    std::snprintf(text, sizeof text, " %.9g", double(v));
    out << text;
}
// The coefficients go out axis by axis, four for each, which is the layout the script's requests
// share.
void Put(std::ostringstream& out, const CUBICSEGMENT& s)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            Put(out, s.Axis(i)[j]);
}

std::vector<VECTOR3> Oracle(const std::string& requests)
{
    const std::string file = "/tmp/vossik_path_oracle_" + std::to_string(::getpid()) + ".txt";
    FILE* f = std::fopen(file.c_str(), "w");
    // No failure is recorded here; the empty result fails the callers' check of the row count.
    if (!f)
        return {};
    std::fputs(requests.c_str(), f);
    std::fclose(f);
    const testshell::SHELLRESULT r =
        testshell::Run("/usr/bin/python3 '" VOSSIK_SOURCE_DIR "/tests/game/curve_oracle.py' < '" + file + "'");
    std::remove(file.c_str());
    EXPECT_EQ(r.code, 0) << r.out;
    std::vector<VECTOR3> rows;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        VECTOR3 v;
        // Answers of one number, as for "entry", fill only x, which is the only part their caller
        // reads.
        words >> v.x >> v.y >> v.z;
        rows.push_back(v);
    }
    return rows;
}

// Noise with a box of no size: every offset is 0.
LATERALNOISE Quiet()
{
    LATERALNOISE n;
    // The end and the fade lie far beyond any path here, so the zero offsets come from the box
    // alone and not from the envelope.
    n.end = 1e30f;
    n.fadeOutStart = 1e30f;
    NoiseInit(n);
    return n;
}

// A gentle chain through a few points, as the beam's main curve and wrap give.
RIBBONPATH Chain()
{
    // A cardinal segment needs a neighbour on either side, so the first and last points are given
    // twice. That makes the curve start and end on them.
    const VECTOR3 p[] = {{0, 0, 0}, {0, 0, 0}, {0.3f, 0.2f, 2}, {1, 0.5f, 4}, {1.5f, 0, 6}, {1, -0.5f, 7}, {1, -0.5f, 7}};
    RIBBONPATH path;
    // Segment k runs from p[k] to p[k + 1], with k from 1 to 4: seven entries give four segments.
    for (int k = 1; k + 2 < 7; ++k)
        path.Append(CardinalSegment(p[k - 1], p[k], p[k + 1], p[k + 2], 0.0f));
    path.Measure();
    return path;
}

} // namespace

// Within a segment the parameter runs linearly with arc length, so the samples are compared with
// SciPy's lengths and that rule; on an evenly paced chain they are the true arc-length points.
TEST(RibbonPath, SamplesFollowTheArcLengthTable)
{
    RIBBONPATH path = Chain();
    ASSERT_EQ(path.count, 4);
    const LATERALNOISE quiet = Quiet();
    VECTOR3 points[129];
    path.Sample(points, 129, quiet, quiet);
    std::ostringstream request;
    // Unlike the one-line-per-point requests, this single line carries the number of points and
    // the whole chain, and 129 rows come back.
    request << "arc 129";
    for (int32_t i = 0; i < path.count; ++i)
        Put(request, path.segments[i]);
    request << "\n";
    const auto expected = Oracle(request.str());
    ASSERT_EQ(expected.size(), 129u);
    // The allowance is a thousandth of the path's length, so it scales with the chain.
    const float tolerance = 1e-3f * path.total;
    for (int m = 0; m < 129; ++m) {
        SCOPED_TRACE(m);
        EXPECT_LE(VECTOR3::Distance(points[m], expected[size_t(m)]), tolerance);
    }

    // Bezier segments with evenly spaced control points on a bent polyline.
    RIBBONPATH even;
    // Each straight measures 3, the middle one as the root of 4 + 1 + 4, so the path is 9 long and
    // the allowance is 0.009.
    const VECTOR3 corners[] = {{0, 0, 0}, {0, 0, 3}, {2, 1, 5}, {2, 4, 5}};
    for (int i = 0; i < 3; ++i) {
        const VECTOR3 a = corners[i], b = corners[i + 1];
        // The end comes first in the argument list, so the curve runs from a to b. Control points
        // at the thirds give it constant speed, which makes the parameter proportional to the
        // length covered.
        even.Append(CubicFromBezier(b, VECTOR3::Lerp(a, b, 2.0f / 3.0f), VECTOR3::Lerp(a, b, 1.0f / 3.0f), a));
    }
    even.Measure();
    even.Sample(points, 129, quiet, quiet);
    std::ostringstream walk;
    walk << "walk 129";
    for (int32_t i = 0; i < even.count; ++i)
        Put(walk, even.segments[i]);
    walk << "\n";
    const auto walked = Oracle(walk.str());
    ASSERT_EQ(walked.size(), 129u);
    for (int m = 0; m < 129; ++m)
        EXPECT_LE(VECTOR3::Distance(points[m], walked[size_t(m)]), 1e-3f * even.total) << m;
}

TEST(RibbonPath, LastPointStopsShortOfTheEnd)
{
    RIBBONPATH path;
    const VECTOR3 a(0, 0, 0), b(0, 0, 9);
    path.Append(CubicFromBezier(b, VECTOR3(0, 0, 6), VECTOR3(0, 0, 3), a));
    ASSERT_FLOAT_EQ(path.Measure(), 9.0f);
    const LATERALNOISE quiet = Quiet();
    VECTOR3 points[129];
    path.Sample(points, 129, quiet, quiet);
    EXPECT_EQ(points[0], a);
    // Point m lies at m / 129 of the length, not m / 128, so the last of 129 points stops one step
    // short: 9 x 128 / 129 is about 8.93.
    EXPECT_NEAR(points[128].z, 9.0f * 128.0f / 129.0f, 1e-4f);
}

TEST(RibbonPath, SegmentsOfNoLengthAreReadAtTheirStart)
{
    RIBBONPATH path;
    CUBICSEGMENT still;
    still.x[3] = 2.0f; // constant at (2, 0, 0)
    path.Append(still);
    path.Append(still);
    // A total of 0 leaves no length to divide by, so Sample must not turn distance into a
    // parameter by plain division.
    EXPECT_EQ(path.Measure(), 0.0f);
    const LATERALNOISE quiet = Quiet();
    VECTOR3 points[8];
    path.Sample(points, 8, quiet, quiet);
    for (const VECTOR3& p : points)
        EXPECT_EQ(p, VECTOR3(2, 0, 0));
    // Full: the 42nd segment is refused.
    RIBBONPATH full;
    // Every place up to the limit must accept a segment, even one of no length; only the one after
    // it returns false.
    for (int i = 0; i < RIBBONPATH::kMaxSegments; ++i)
        EXPECT_TRUE(full.Append(still));
    EXPECT_FALSE(full.Append(still));
}

TEST(RibbonPath, EntryParameterMatchesBrentq)
{
    // Curves from outside the unit sphere to its centre region.
    const VECTOR3 starts[] = {{0, 0, -4}, {3, 1, -2}, {-2, 2, 1}, {0.5f, -3, 0.5f}};
    std::ostringstream requests;
    std::vector<float> ours;
    for (const VECTOR3& s : starts) {
        // The curve begins at s, outside the sphere, and ends at (0.1, 0, 0) inside it, so its
        // distance from the origin has to pass through 1 on the way.
        const CUBICSEGMENT c = CubicFromBezier(VECTOR3(0.1f, 0, 0), VECTOR3(0.2f, 0.3f, 0), s * 0.5f, s);
        ours.push_back(SphereEntryParameter(c));
        requests << "entry";
        Put(requests, c);
        requests << "\n";
    }
    const auto expected = Oracle(requests.str());
    ASSERT_EQ(expected.size(), ours.size());
    // The tolerance applies to the curve parameter, not to a distance in space.
    for (size_t i = 0; i < ours.size(); ++i)
        EXPECT_NEAR(ours[i], expected[i].x, 0.001f) << i;
    // Never inside: the whole curve.
    EXPECT_EQ(SphereEntryParameter(CubicFromBezier(VECTOR3(5, 0, 0), VECTOR3(4, 0, 0), VECTOR3(3, 0, 0),
                                                   VECTOR3(2, 0, 0))),
              1.0f);
}

TEST(RibbonPath, SnarePointsRevolveAtTheirRate)
{
    SeedRandom(5);
    // The turns per frame are 6, 4.5 and -7.2 degrees; the negative rate covers the other
    // direction.
    const struct {
        float rate, dt;
    } cases[] = {{360.0f, 1.0f / 60.0f}, {90.0f, 0.05f}, {-720.0f, 0.01f}};
    for (const auto& c : cases) {
        SNAREPOINT p;
        SnarePointInit(p);
        for (int frame = 0; frame < 30; ++frame) {
            // The orientation is copied before the call, because the call overwrites it and the
            // expected value is built on the old one.
            const QUATERNION before = p.orientation;
            RevolveSnarePoint(p, c.rate, c.dt, c.dt);
            // The axis is read after the call: the expected turn is about the knot position that
            // the call leaves behind.
            VECTOR3 axis = p.knot.position;
            axis.Normalize();
            // The frame's turn is applied before the old orientation.
            const QUATERNION turn = QUATERNION::FromAxisAngle(c.rate * c.dt, axis);
            const QUATERNION expected = QUATERNION::Multiply(turn, before);
            SCOPED_TRACE(frame);
            EXPECT_NEAR(p.orientation.x, expected.x, 1e-4f);
            EXPECT_NEAR(p.orientation.y, expected.y, 1e-4f);
            EXPECT_NEAR(p.orientation.z, expected.z, 1e-4f);
            EXPECT_NEAR(p.orientation.w, expected.w, 1e-4f);
            // Its angle: 2 acos(w) of the relative turn is rate x dt.
            const float w = std::fabs(turn.w);
            // For 6 degrees w is cos 3 = 0.99863, and twice its arc cosine is 6 again after the
            // change from radians. The min keeps a w rounded above 1 from making acos return NaN.
            EXPECT_NEAR(2.0 * std::acos(std::min(1.0f, w)) * 57.29578, std::fabs(c.rate * c.dt), 1e-2);
        }
    }
}

TEST(RibbonPath, SnareRingRunsThroughTheTenPointsInOrder)
{
    SeedRandom(9);
    SNAREPOINT points[10];
    VECTOR3 wrap[10];
    // Snare space: a sphere of radius 2 around (1, 2, 3).
    MATRIX4 toRibbon;
    // The first three rows scale by 2 and the fourth holds the translation, so the unit sphere
    // becomes the sphere described above.
    toRibbon.SetRow(0, 2, 0, 0, 0);
    toRibbon.SetRow(1, 0, 2, 0, 0);
    toRibbon.SetRow(2, 0, 0, 2, 0);
    toRibbon.SetRow(3, 1, 2, 3, 1);
    MATRIX4 toSnare;
    // The ring builder takes both directions, and the inverse keeps them consistent with each
    // other.
    MATRIX4::GetInverse(toRibbon, toSnare);
    for (int i = 0; i < 10; ++i) {
        SnarePointInit(points[i]);
        // A turn of 36 degrees about each point's own axis moves the points apart, since they all
        // start with the same orientation.
        RevolveSnarePoint(points[i], 360.0f, 0.1f, 0.1f);
        wrap[i] = SnareWrapPoint(points[i], VECTOR3(0, 0, 1), toRibbon);
    }
    RIBBONPATH path;
    BuildSnareRing(path, wrap, toSnare, toRibbon);
    // Ten wrap points and ten points between them need 19 segments. The ring is left open after
    // segment 18, which runs from wrap[9] to the point between wrap[9] and wrap[0].
    ASSERT_EQ(path.count, 19);
    const VECTOR3 centre(1, 2, 3);
    for (int k = 0; k < 19; ++k) {
        SCOPED_TRACE(k);
        const VECTOR3 from = CubicEvaluate(path.segments[k], 0.0f);
        const VECTOR3 to = CubicEvaluate(path.segments[k], 1.0f);
        // Every segment starts and ends on the sphere; even starts are the wrap points in order.
        EXPECT_NEAR(VECTOR3::Distance(from, centre), 2.0f, 1e-4f);
        EXPECT_NEAR(VECTOR3::Distance(to, centre), 2.0f, 1e-4f);
        // Segment 6, for example, starts at wrap[3]; odd segments start at the points in between.
        if (k % 2 == 0) {
            EXPECT_EQ(from, wrap[k / 2]);
        }
        if (k + 1 < 19) {
            EXPECT_LE(VECTOR3::Distance(to, CubicEvaluate(path.segments[k + 1], 0.0f)), 1e-5f);
        }
    }
    // The last point closes the ring: it lies between the tenth and the first wrap point.
    const VECTOR3 last = CubicEvaluate(path.segments[18], 1.0f);
    // The average of the two points, seen from the centre, gives only a direction, which is then
    // pushed out to the radius of 2. It needs two points that are not opposite each other, or the
    // direction would be zero.
    const VECTOR3 mid = (wrap[9] + wrap[0]) * 0.5f - centre;
    VECTOR3 dir = mid;
    dir.Normalize();
    EXPECT_LE(VECTOR3::Distance(last, centre + dir * 2.0f), 1e-4f);
}

TEST(RibbonPath, ExtremeNoiseSettingsStayFiniteForAHundredFrames)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* what;
        float period, frequency, attack;
        VECTOR3 lo, hi;
    } cases[] = {
        {"period 0", 0.0f, 1.0f, 1.0f, {-1, -1, 0}, {1, 1, 0}},
        {"negative period", -2.0f, 1.0f, 1.0f, {-1, -1, 0}, {1, 1, 0}},
        {"endless period", inf, 1.0f, 1.0f, {-1, -1, 0}, {1, 1, 0}},
        {"inverted box", 1.0f, 1.0f, 1.0f, {1, 1, 1}, {-1, -1, -1}},
        {"frequency 1e30", 1.0f, 1e30f, 1.0f, {-1, -1, 0}, {1, 1, 0}},
        {"frequency not a number", 1.0f, nan, 1.0f, {-1, -1, 0}, {1, 1, 0}},
        {"no attack", 1.0f, 1.0f, 0.0f, {-1, -1, 0}, {1, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Seeding for each case gives them all the same draws, so a failure does not depend on the
        // cases before it.
        SeedRandom(4);
        LATERALNOISE n;
        n.period = c.period;
        n.frequency = c.frequency;
        n.attack = c.attack;
        n.boxMin = c.lo;
        n.boxMax = c.hi;
        // With the fade this far out, only the period, frequency, attack and box of the case can
        // affect the result.
        n.fadeOutStart = 1e30f;
        n.end = 1e30f;
        NoiseInit(n);
        SNAREPOINT points[10];
        for (SNAREPOINT& p : points)
            SnarePointInit(p);
        RIBBONPATH path;
        VECTOR3 wrap[10];
        VECTOR3 out[129];
        const MATRIX4& id = MATRIX4::Identity();
        for (int frame = 0; frame < 100; ++frame) {
            NoiseStep(n, 1.0f / 30.0f);
            for (int i = 0; i < 10; ++i) {
                // The frequency drives both the spin and the wander, so 1e30 and NaN reach the
                // orientation as well as the knot.
                RevolveSnarePoint(points[i], 360.0f * c.frequency, 1.0f / 30.0f, c.frequency / 30.0f);
                wrap[i] = SnareWrapPoint(points[i], VECTOR3(0, 0, 1), id);
            }
            BuildSnareRing(path, wrap, id, id);
            // A ring without length is not sampled. A length that is not a number does not compare
            // equal to 0 and still goes on to Sample.
            if (path.Measure() == 0.0f)
                continue;
            path.Sample(out, 129, n, n);
            // After a step the phase must lie below 1, with 1 itself excluded, unlike a freshly
            // drawn phase.
            for (const WANDERKNOT& k : n.knots)
                ASSERT_TRUE(k.phase >= 0.0f && k.phase < 1.0f) << frame;
            // The noise itself never goes non-finite, whatever its settings.
            for (int m = 0; m < 129; ++m) {
                // The distances reach 128 x 0.37 = 47.36, so with a period of 1 they pass the loop
                // of 12 periods three times.
                const VECTOR3 v = NoiseEvaluate(n, float(m) * 0.37f);
                ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) << frame << " " << m;
            }
        }
    }
}
