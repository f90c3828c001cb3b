// Cubic segments and lateral noise of the ribbons, against NumPy and SciPy references.
#include "game/common/CubicSegment.h"
#include "game/weapons/LateralNoise.h"
#include "platform/Random.h"

#include "../ShellCommand.h"
#include "../math/MathTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <unistd.h>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

using namespace vossik;

namespace {

// Checks cubic segments and wandering noise in two ways. Where a numeric reference is needed, a
// test builds its inputs, writes each as one line of text and keeps its own result in a list. One
// script run then answers the whole batch, and row i is compared with result i, so requests and
// results must be added in the same order. The other tests check exact rules directly: depth
// limits, envelopes, the number of random draws. These draw from one global generator, so each
// test seeds it before the call it checks.
void Put(std::ostringstream& out, float v)
{
    char text[32];
    // Nine significant digits are enough to bring any float back unchanged, so the script works on
    // the same inputs as the code under test.
    std::snprintf(text, sizeof text, " %.9g", double(v));
    out << text;
}
void Put(std::ostringstream& out, const VECTOR3& v)
{
    Put(out, v.x);
    Put(out, v.y);
    Put(out, v.z);
}
void Put(std::ostringstream& out, const CUBICSEGMENT& s)
{
    // Twelve numbers, axis by axis, with the four coefficients of an axis together; the script has
    // to read them in this order.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            Put(out, s.Axis(i)[j]);
}

// Runs the reference script over the requests; one row of numbers per request.
std::vector<std::vector<double>> Oracle(const std::string& requests, size_t columns)
{
    // The process id keeps test processes that run side by side from overwriting each other's
    // requests.
    const std::string file = "/tmp/vossik_curve_oracle_" + std::to_string(::getpid()) + ".txt";
    FILE* f = std::fopen(file.c_str(), "w");
    // An ASSERT needs a function returning void, so this one records the failure and returns no
    // rows; the callers' check of the row count then ends the test.
    EXPECT_NE(f, nullptr);
    if (!f)
        return {};
    std::fputs(requests.c_str(), f);
    // Closing flushes the buffered text, so it has to come before the script reads the file.
    std::fclose(f);
    const testshell::SHELLRESULT r =
        testshell::Run("/usr/bin/python3 '" VOSSIK_SOURCE_DIR "/tests/game/curve_oracle.py' < '" + file + "'");
    std::remove(file.c_str());
    EXPECT_EQ(r.code, 0) << r.out;
    std::vector<std::vector<double>> rows;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        // The row starts as zeros and a failed read leaves 0, so a short line still gives a full
        // row and the callers can index every column.
        std::vector<double> row(columns);
        for (double& v : row)
            words >> v;
        rows.push_back(row);
    }
    return rows;
}

// Small deterministic generator of test inputs, apart from the program's own.
struct INPUTS {
    uint32_t state = 12345;
    float Next(float lo, float hi)
    {
        // The product wraps modulo 2^32, as unsigned arithmetic does, so the sequence is the same
        // on every platform.
        state = state * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly and give a fraction from 0 up to just below 1. From
        // the start state the first new state is 87628868, which shifts to 342300 and gives about
        // 0.0204, so Next(-10, 10) returns about -9.59.
        return lo + (hi - lo) * float(state >> 8) / float(1u << 24);
    }
    // The order in which the three arguments are evaluated is left to the compiler, so the axes
    // may swap draws between builds. The tests allow for that, because the requests carry the
    // finished points.
    VECTOR3 Point(float range) { return VECTOR3(Next(-range, range), Next(-range, range), Next(-range, range)); }
};

const float kTimes[] = {0.0f, 0.125f, 0.3f, 0.5f, 0.77f, 1.0f};

} // namespace

TEST(RibbonCurve, BezierAndCardinalSegmentsMatchTheirBasisForms)
{
    // A fresh generator in each test keeps its inputs independent of which tests ran before.
    INPUTS in;
    std::ostringstream requests;
    std::vector<VECTOR3> ours;
    for (int c = 0; c < 8; ++c) {
        VECTOR3 p[4];
        for (VECTOR3& q : p)
            q = in.Point(10.0f);
        const CUBICSEGMENT bezier = CubicFromBezier(p[0], p[1], p[2], p[3]);
        const CUBICSEGMENT cardinal = CardinalSegment(p[0], p[1], p[2], p[3], 0.0f);
        // The Bezier curve starts at its last point and ends at its first, exactly.
        EXPECT_EQ(CubicEvaluate(bezier, 0.0f), p[3]);
        EXPECT_V3_NEAR(CubicEvaluate(bezier, 1.0f), p[0], 1e-5f);
        // A cardinal segment runs from its second point to its third; the outer two only shape the
        // tangents.
        EXPECT_EQ(CubicEvaluate(cardinal, 0.0f), p[1]);
        for (float t : kTimes) {
            // The order here, Bezier before cardinal, must match the two push_back calls below.
            for (const char* kind : {"bez", "cr"}) {
                requests << kind;
                for (const VECTOR3& q : p)
                    Put(requests, q);
                Put(requests, t);
                requests << "\n";
            }
            ours.push_back(CubicEvaluate(bezier, t));
            ours.push_back(CubicEvaluate(cardinal, t));
        }
    }
    const auto rows = Oracle(requests.str(), 3);
    ASSERT_EQ(rows.size(), ours.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        // The index leads back to the input: 12 rows per curve, two per time. Row 29 is curve 2,
        // time 0.3 (29 % 12 = 5, 5 / 2 = 2), and cardinal because it is odd.
        SCOPED_TRACE(i);
        EXPECT_V3_NEAR(ours[i], VECTOR3(float(rows[i][0]), float(rows[i][1]), float(rows[i][2])), 2e-4f);
    }
}

TEST(RibbonCurve, SubSegmentCoversTheGivenRange)
{
    INPUTS in;
    // The whole segment, an inner part, a narrow part, a backward range and an empty one.
    const struct {
        float u0, u1;
    } ranges[] = {{0.0f, 1.0f}, {0.2f, 0.7f}, {0.5f, 0.55f}, {0.9f, 0.1f}, {0.4f, 0.4f}};
    std::ostringstream requests;
    std::vector<VECTOR3> ours;
    for (const auto& range : ranges) {
        const CUBICSEGMENT s = CardinalSegment(in.Point(3.0f), in.Point(3.0f), in.Point(3.0f), in.Point(3.0f), 0.3f);
        CUBICSEGMENT sub;
        CubicSubSegment(s, range.u0, range.u1, sub);
        // Writing over the input gives the same segment.
        CUBICSEGMENT inPlace = s;
        CubicSubSegment(inPlace, range.u0, range.u1, inPlace);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 4; ++j)
                EXPECT_EQ(inPlace.Axis(i)[j], sub.Axis(i)[j]);
        // The last two ranges send no request and store no result, so both lists stay in step at 3
        // ranges x 6 times = 18 rows.
        if (!(range.u1 > range.u0)) {
            // Not a forward range: constant at p(u0).
            for (float t : kTimes)
                EXPECT_EQ(CubicEvaluate(sub, t), CubicEvaluate(s, range.u0));
            continue;
        }
        for (float t : kTimes) {
            requests << "sub";
            // The parent segment is sent, not the sub-segment, so the reference does not depend on
            // the result being tested.
            Put(requests, s);
            Put(requests, range.u0);
            Put(requests, range.u1);
            Put(requests, t);
            requests << "\n";
            ours.push_back(CubicEvaluate(sub, t));
        }
    }
    const auto rows = Oracle(requests.str(), 3);
    ASSERT_EQ(rows.size(), ours.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_V3_NEAR(ours[i], VECTOR3(float(rows[i][0]), float(rows[i][1]), float(rows[i][2])), 1e-5f);
    }
}

TEST(RibbonCurve, LengthOfGentleSegmentsMatchesTheIntegralOfSpeed)
{
    INPUTS in;
    constexpr int kCount = 1000;
    constexpr float kTolerance = 0.01f;
    std::ostringstream requests;
    std::vector<float> ours;
    for (int i = 0; i < kCount; ++i) {
        // Control points near a line: a gentle bend, as the beam's segments are.
        const VECTOR3 start = in.Point(5.0f);
        VECTOR3 dir = in.Point(1.0f);
        dir.Normalize();
        const float len = in.Next(0.5f, 6.0f);
        // The inner points sit at one and two thirds of the length, each moved by at most a tenth
        // of it per axis. For a length of 3, c1 lies 1 along the line and is off by up to 0.3 per
        // axis.
        const VECTOR3 c1 = start + dir * (len / 3.0f) + in.Point(0.1f * len);
        const VECTOR3 c2 = start + dir * (2.0f * len / 3.0f) + in.Point(0.1f * len);
        const CUBICSEGMENT s = CubicFromBezier(start + dir * len, c2, c1, start);
        ours.push_back(CubicLength(s, kTolerance));
        requests << "len";
        Put(requests, s);
        requests << "\n";
    }
    const auto rows = Oracle(requests.str(), 1);
    ASSERT_EQ(rows.size(), ours.size());
    // Strays are counted so that a failure prints one number instead of up to a thousand messages.
    int outside = 0;
    for (size_t i = 0; i < rows.size(); ++i)
        if (std::fabs(double(ours[i]) - rows[i][0]) > kTolerance)
            ++outside;
    EXPECT_EQ(outside, 0);
}

TEST(RibbonCurve, BezierLengthDepthRule)
{
    // A straight, evenly spaced segment: chord equals polygon at depth 0.
    const VECTOR3 a(1.0f, 2.0f, 3.0f), b(4.0f, 2.0f, 3.0f);
    // The polygon is 1 + 1 + 1 and the chord from x = 1 to x = 4 is also 3, so no split is needed
    // and the result is exact.
    EXPECT_EQ(BezierLength(a, VECTOR3(2.0f, 2.0f, 3.0f), VECTOR3(3.0f, 2.0f, 3.0f), b, 0.001f, 0), 3.0f);
    // A curved one with tolerance 0 never flattens: every piece reaches depth 6 and gives nothing.
    const VECTOR3 c1(0.0f, 1.0f, 0.0f), c2(1.0f, 1.0f, 0.0f), c3(1.0f, 0.0f, 0.0f);
    EXPECT_EQ(BezierLength(VECTOR3(), c1, c2, c3, 0.0f, 0), 0.0f);
    // With a usable tolerance the same curve has its length.
    EXPECT_GT(BezierLength(VECTOR3(), c1, c2, c3, 0.01f, 0), 1.0f);
    // A piece given past depth 5 contributes 0 whatever its shape.
    EXPECT_EQ(BezierLength(a, a, b, b, 1.0f, 6), 0.0f);
}

namespace {

// The box must be set before NoiseInit, which draws the knots' points from it. Its y range has no
// width.
LATERALNOISE MakeNoise(float period, float attack, float fadeOut, float end)
{
    LATERALNOISE n;
    n.period = period;
    n.frequency = 2.0f;
    n.boxMin = VECTOR3(-1.0f, 0.5f, -2.0f);
    n.boxMax = VECTOR3(1.0f, 0.5f, 2.0f);
    n.attack = attack;
    n.fadeOutStart = fadeOut;
    n.end = end;
    n.amplitude = 1.5f;
    // Seeding right before NoiseInit gives every call with this box the same knots, so two results
    // differ only in period and envelope.
    SeedRandom(7);
    NoiseInit(n);
    return n;
}

} // namespace

TEST(RibbonCurve, NoiseEnvelope)
{
    // With no attack and a fade that starts at 100, this noise has its full strength at the
    // distances used below and serves as the yardstick.
    const LATERALNOISE flat = MakeNoise(0.5f, 0.0f, 100.0f, 200.0f);
    const LATERALNOISE faded = MakeNoise(0.5f, 4.0f, 6.0f, 10.0f);
    EXPECT_EQ(NoiseEvaluate(faded, 0.0f), VECTOR3());
    // The offset at 0 is zero even when there is no attack.
    EXPECT_EQ(NoiseEvaluate(flat, 0.0f), VECTOR3());
    // Same knots: inside the attack the faded noise is the flat one times s / attack.
    for (float s : {0.7f, 1.3f, 2.0f, 3.9f}) {
        SCOPED_TRACE(s);
        EXPECT_V3_NEAR(NoiseEvaluate(faded, s), NoiseEvaluate(flat, s) * (s / 4.0f), 1e-5f);
    }
    EXPECT_V3_NEAR(NoiseEvaluate(faded, 5.0f), NoiseEvaluate(flat, 5.0f), 1e-6f);
    // The fade runs from 6 to 10, so at 9 the factor is (10 - 9) / (10 - 6) = 0.25.
    EXPECT_V3_NEAR(NoiseEvaluate(faded, 9.0f), NoiseEvaluate(flat, 9.0f) * 0.25f, 1e-5f);
    // Guards the comparisons above from passing merely because both sides are zero.
    EXPECT_GT(NoiseEvaluate(flat, 5.0f).LengthSquared(), 0.0f);
    // The end itself is already silent: 10 is included.
    for (float s : {10.0f, 10.5f, 1e9f})
        EXPECT_EQ(NoiseEvaluate(faded, s), VECTOR3());
    // Past the loop of 12 periods the offsets repeat.
    EXPECT_V3_NEAR(NoiseEvaluate(flat, 1.75f), NoiseEvaluate(flat, 7.75f), 1e-5f);
}

TEST(RibbonCurve, FlatBoxAxisStaysConstant)
{
    LATERALNOISE n = MakeNoise(0.5f, 0.0f, 100.0f, 200.0f);
    for (int step = 0; step < 50; ++step) {
        NoiseStep(n, 0.37f);
        for (const WANDERKNOT& k : n.knots) {
            EXPECT_EQ(k.position.y, 0.5f);
            // The curve may leave the box of -1 to 1 between its points. Halfway, the weights are
            // -1/16, 9/16, 9/16 and -1/16, so points at -1, 1, 1, -1 give 1.25.
            EXPECT_LE(std::fabs(k.position.x), 1.5f);
        }
    }
}

TEST(RibbonCurve, NoiseInitDrawsInOrder)
{
    SeedRandom(1);
    std::vector<float> draws;
    // Twelve knots with nine draws each: one phase, and two drawn axes for each of four points.
    for (int i = 0; i < 12 * 9; ++i)
        draws.push_back(float(Random15()) / 32767.0f);
    ASSERT_EQ(draws[0], 41.0f / 32767.0f);
    LATERALNOISE n;
    n.boxMin = VECTOR3(-1.0f, 3.0f, 0.0f);
    n.boxMax = VECTOR3(1.0f, 3.0f, 4.0f);
    // Seeding again makes NoiseInit consume the very numbers recorded above.
    SeedRandom(1);
    NoiseInit(n);
    // Per knot: the phase, then four new points with x and z drawn (y has no width).
    size_t d = 0;
    for (const WANDERKNOT& k : n.knots) {
        EXPECT_EQ(k.phase, draws[d++]);
        for (const VECTOR3& p : k.k) {
            EXPECT_EQ(p.x, -1.0f + draws[d++] * 2.0f);
            // A draw spent on this flat axis would shift every later index by one and fail the
            // checks that follow.
            EXPECT_EQ(p.y, 3.0f);
            EXPECT_EQ(p.z, 0.0f + draws[d++] * 4.0f);
        }
        EXPECT_EQ(k.position, CubicEvaluate(CardinalSegment(k.k[0], k.k[1], k.k[2], k.k[3], 0.0f), k.phase));
    }
}

TEST(RibbonCurve, UnusablePeriodsGiveNoOffset)
{
    LATERALNOISE n = MakeNoise(0.5f, 0.0f, 100.0f, 200.0f);
    // The knots are valid here, so the zero offsets can only come from how the period is handled.
    for (float period : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(period);
        n.period = period;
        for (float s : {0.0f, 0.3f, 5.0f, 99.0f})
            EXPECT_EQ(NoiseEvaluate(n, s), VECTOR3());
    }
    // Just below the loop length the knot quotient can round up to 12: read as knot 0.
    n.period = 1.1f;
    const float loop = n.period * 12.0f;
    float s = loop;
    int roundedUp = 0;
    for (int i = 0; i < 8; ++i) {
        // Near 13.2 neighbouring floats lie about 9.5e-7 apart. Dividing by 1.1 makes that step
        // smaller than the spacing near 12, so the quotient can round to 12 itself.
        s = std::nextafter(s, 0.0f);
        if (std::fmod(s, loop) / n.period >= 12.0f)
            ++roundedUp;
        const VECTOR3 v = NoiseEvaluate(n, s);
        SCOPED_TRACE(s);
        EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
        // The noise closes its loop on knot 0, so just before the end it must already be at that
        // knot, scaled by the amplitude.
        EXPECT_V3_NEAR(v, n.knots[0].position * n.amplitude, 1e-3f);
    }
    EXPECT_GT(roundedUp, 0) << "no input reached the rounding case";
}

TEST(RibbonCurve, WanderStepShiftsOncePerWholeStep)
{
    const VECTOR3 lo(-1.0f, -1.0f, -1.0f), hi(1.0f, 1.0f, 1.0f);
    // 0.25 + 3.5 = 3.75 gives three shifts and a phase of 0.75. At 2^24 a float has no room for
    // the fraction, so the phase is 0. Four shifts are the most, since they already replace all
    // four points.
    const struct {
        float amount;
        int shifts;
        float phase; // expected phase after a start at 0.25
    } cases[] = {
        {0.5f, 0, 0.75f},
        {3.5f, 3, 0.75f},
        {16777216.0f, 4, 0.0f},
        {1e30f, 4, 0.0f},
        {std::numeric_limits<float>::infinity(), 4, 0.0f},
        {std::numeric_limits<float>::quiet_NaN(), 4, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        WANDERKNOT k;
        k.phase = 0.25f;
        SeedRandom(3);
        WanderStep(lo, hi, k, c.amount);
        EXPECT_EQ(k.phase, c.phase);
        // Each shift draws three values: the generator stands that far ahead.
        const int next = Random15();
        // Replays the sequence from the same seed and skips the expected draws; a matching next
        // number proves the count.
        SeedRandom(3);
        for (int i = 0; i < 3 * c.shifts; ++i)
            Random15();
        EXPECT_EQ(next, Random15());
        EXPECT_TRUE(std::isfinite(k.position.x));
    }
}

TEST(RibbonCurve, SnarePointStartsInsideTheUnitBox)
{
    SeedRandom(11);
    for (int i = 0; i < 20; ++i) {
        SNAREPOINT p;
        // A half turn about y, so that the reset to the identity can be seen.
        p.orientation = QUATERNION(0.0f, 1.0f, 0.0f, 0.0f);
        SnarePointInit(p);
        EXPECT_EQ(p.orientation.w, 1.0f);
        EXPECT_EQ(p.orientation.y, 0.0f);
        EXPECT_GE(p.knot.phase, 0.0f);
        // The bound is inclusive because a draw of 32767 divided by 32767 is exactly 1.
        EXPECT_LE(p.knot.phase, 1.0f);
        for (const VECTOR3& k : p.knot.k) {
            EXPECT_LE(std::fabs(k.x), 1.0f);
            EXPECT_LE(std::fabs(k.y), 1.0f);
            EXPECT_LE(std::fabs(k.z), 1.0f);
        }
    }
}
