// Poly trails: counts from life, rate and extra points, sampling and the gap fill, the spline
// points against SciPy, dying after removal, drift axes, restarts, fades and extreme values.
#include "RibbonWorld.h"
#include "../ShellCommand.h"

#include <climits>
#include <cmath>
#include <limits>
#include <sstream>

using namespace vossik;
using namespace ribbontest;

namespace {

float Inf() { return std::numeric_limits<float>::infinity(); }
float NaN() { return std::nanf(""); }

} // namespace

// A trail keeps life * rate + 1 samples, at least 2 and at most 129 points after smoothing.
// Smoothing adds the extra points in all but four of the samples' places, so 21 samples with 2
// extra points give 21 + 17 * 2 = 55.
TEST_F(RIBBONTEST, TrailCountsFollowLifeRateAndExtraPoints)
{
    Material("glow");
    // Where the smoothed strip would be too long, the largest raw count that fits is used: 45
    // samples give 45 + 41 * 2 = 127, while 46 would give 130. A huge extra count leaves 4
    // samples, which need no smoothing, and a negative one counts as none. Zero, negative or NaN
    // life and rate fall back to 2 points.
    const struct {
        float life, rate;
        int32_t extra;
        int32_t raw, points;
        float timePerSample;
    } rows[] = {
        {1.0f, 20.0f, 0, 21, 21, 0.05f},
        {1.0f, 20.0f, 2, 21, 55, 0.05f},
        {10.0f, 20.0f, 0, 129, 129, 0.05f},
        // More samples than a smoothed strip holds: the raw count is cut to what fits.
        {10.0f, 20.0f, 2, 45, 127, 0.05f},
        {10.0f, 20.0f, 4, 29, 129, 0.05f},
        // Four samples or fewer are never smoothed.
        {0.1f, 20.0f, 2, 3, 3, 0.05f},
        {1.0f, 20.0f, -5, 21, 21, 0.05f},
        {1.0f, 20.0f, INT_MAX, 4, 4, 0.05f},
        {0.0f, 20.0f, 0, 2, 2, 0.05f},
        {-1.0f, 20.0f, 0, 2, 2, 0.05f},
        {NaN(), 20.0f, 0, 2, 2, 0.05f},
        {1.0f, 0.0f, 0, 2, 2, Inf()},
        {1.0f, -1.0f, 0, 2, 2, Inf()},
        {1.0f, NaN(), 0, 2, 2, Inf()},
        {1.0f, Inf(), 0, 129, 129, Inf()},
    };
    int k = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(k);
        // The running number gives each row its own template name.
        POLYTRAILMASTER* t = TrailTemplate(("count" + std::to_string(k++)).c_str(), "glow");
        t->SetLife(row.life);
        t->SetRate(row.rate);
        t->SetNumExtraPoints(row.extra);
        EXPECT_EQ(t->RawCount(), row.raw);
        auto* c = Copy<POLYTRAILRESOURCE>(t);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->PointCount(), row.points);
        EXPECT_EQ(c->timePerSample, row.timePerSample);
        ASSERT_NE(c->ResolveMesh(), nullptr);
        // Each point of the strip is drawn as a pair of vertices.
        EXPECT_EQ(c->ResolveMesh()->Mesh()->VerticesPerInstance(), 2 * row.points);
        // Stepping with movement never leaves the arrays or the mesh's size.
        kernel.gameStep = 0.07f;
        // The frame of 0.07 s is no multiple of the 0.05 s sample time, so some frames take one
        // sample and others two. Thirty frames make 2.1 s, long enough to fill the shorter trails
        // and keep running while full.
        for (int i = 0; i < 30; ++i) {
            c->SetPosition(VECTOR3(float(i), 0.5f * float(i), 0));
            c->Step();
            ASSERT_TRUE(c->Active());
            EXPECT_LE(c->PointCount(), row.points);
            EXPECT_GE(c->PointCount(), 2);
            EXPECT_LE(c->validCount, row.raw);
        }
    }
    EXPECT_EQ(errors.Take(), std::vector<std::string>{});
}

// With a frame as long as the sample time, each step adds one sample. Points are kept relative to
// the trail, so moving the trail one unit forward shifts the older samples one unit back.
TEST_F(RIBBONTEST, TrailTakesOneSampleEveryTimeStepAndKeepsThemWhereTheyWereTaken)
{
    Material("glow");
    POLYTRAILMASTER* t = TrailTemplate("walk", "glow");
    // Without facing the camera, the strip is spread along the side axis stored with each sample,
    // which makes the vertex position below predictable.
    t->SetLookCamera(false);
    auto* c = Copy<POLYTRAILRESOURCE>(t);
    ASSERT_NE(c, nullptr);
    kernel.gameStep = 0.05f;
    // The first step only settles the trail at its start, so the valid count is read after it and
    // used as the base.
    c->Step(); // the reset step
    int valid = c->validCount;
    for (int i = 1; i <= 10; ++i) {
        c->SetPosition(VECTOR3(float(i), 0, 0));
        c->Step();
        EXPECT_EQ(c->validCount, valid + 1) << "step " << i;
        valid = c->validCount;
        // The sample taken j steps ago sits j units behind, in the trail's space.
        for (int j = 0; j <= i; ++j)
            EXPECT_EQ(c->points[j], VECTOR3(-float(j), 0, 0)) << "step " << i << " point " << j;
        // The parameter is the share of life left: 1 for the newest sample, and 1 - 0.05 / 1 =
        // 0.95 for one that is a single step old.
        EXPECT_EQ(c->params[0], 1.0f);
        EXPECT_NEAR(c->params[1], 0.95f, 1e-6f);
    }
    // Each sample keeps the right axis it was taken with; the strip is drawn across it.
    EXPECT_EQ(c->sides[3], VECTOR3(1, 0, 0));
    // Point 3 owns vertices 6 and 7. The second lies half a unit along the side axis, so its x is
    // -3 + 0.5 = -2.5.
    EXPECT_V3_NEAR(VertexAt(*c, 2 * 3 + 1), VECTOR3(-3.0f + 0.5f, 0, 0), 1e-6f);
    MESHRESOURCE* mesh = c->ResolveMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->position, VECTOR3(10, 0, 0));
    EXPECT_EQ(mesh->orientation.w, 1.0f) << "a trail's mesh is never turned";
}

// One long frame owes several samples, which are placed on a straight line between the trail's
// previous origin and the older sample instead of all landing on one spot.
TEST_F(RIBBONTEST, SeveralSamplesInOneFrameAreSpreadTowardsTheOlderOne)
{
    Material("glow");
    const VECTOR3 older(4, -8, 2);
    const struct {
        VECTOR3 move;
    } rows[] = {{VECTOR3()}, {VECTOR3(1, 2, 3)}};
    int k = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(k);
        POLYTRAILMASTER* t = TrailTemplate(("gap" + std::to_string(k++)).c_str(), "glow");
        auto* c = Copy<POLYTRAILRESOURCE>(t);
        ASSERT_NE(c, nullptr);
        kernel.gameStep = 0.05f;
        c->Step();
        // The point and the timer are set by hand after the reset step, so the input of the long
        // frame is known exactly.
        c->points[1] = older;
        c->sampleTimer = 0.03f;
        c->SetPosition(row.move);
        // The timer reaches 0.03 + 0.2 = 0.23 s, which is four samples of 0.05 s with 0.03 s left
        // over. The four new samples push the older one from index 1 to index 5.
        kernel.gameStep = 0.2f;
        c->Step();
        EXPECT_NEAR(c->sampleTimer, 0.03f, 1e-6f);
        // Shares of the way to the older sample for points 1 to 5. The trail's own movement is
        // then taken off, since points are relative to its new place: for the second row point 3
        // is (2,-4,1) - (1,2,3) = (1,-6,-2).
        const float part[5] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
        for (int j = 1; j <= 5; ++j)
            EXPECT_V3_NEAR(c->points[j], older * part[j - 1] - row.move, 1e-6f);
        EXPECT_EQ(c->points[0], VECTOR3());
    }
}

// Fills the sample arrays directly, subdivides them and compares points, sides and lives with what
// a SciPy script computes from the same input. Needs /usr/bin/python3 with SciPy on the machine.
TEST_F(RIBBONTEST, SplinePointsMatchSciPy)
{
    Material("glow");
    for (const int32_t extra : {1, 2, 3}) {
        SCOPED_TRACE(extra);
        POLYTRAILMASTER* t = TrailTemplate(("spline" + std::to_string(extra)).c_str(), "glow");
        t->SetNumExtraPoints(extra);
        auto* c = Copy<POLYTRAILRESOURCE>(t);
        ASSERT_NE(c, nullptr);
        const int32_t n = 9;
        std::ostringstream input;
        input << extra << "\n";
        for (int i = 0; i < n; ++i) {
            const float a = float(i);
            // Written straight into the arrays with no step afterwards, as a step would take
            // samples of its own and change the input.
            c->points[i] = VECTOR3(a, std::sin(a) * 2.0f, 0.3f * a * a);
            c->sides[i] = VECTOR3(std::cos(0.4f * a), std::sin(0.4f * a), 0.1f * a).GetNormalized();
            c->params[i] = 1.0f - 0.1f * a;
            char line[256];
            // Nine significant digits are enough to bring a float back exactly, so both sides work
            // on the same numbers.
            std::snprintf(line, sizeof line, "%.9g %.9g %.9g %.9g %.9g %.9g %.9g\n", double(c->points[i].x),
                          double(c->points[i].y), double(c->points[i].z), double(c->sides[i].x),
                          double(c->sides[i].y), double(c->sides[i].z), double(c->params[i]));
            input << line;
        }
        const int32_t m = c->Subdivide(n);
        // Only n - 4 segments get spline points: 9 samples with 2 extra points give 9 + 5 * 2 =
        // 19.
        ASSERT_EQ(m, n + (n - 4) * extra);
        const std::string command = "printf '" + input.str() + "' | /usr/bin/python3 '" VOSSIK_SOURCE_DIR
                                    "/tests/fx/trail_oracle.py'";
        const testshell::SHELLRESULT r = testshell::Run(command);
        ASSERT_EQ(r.code, 0) << r.out;
        std::istringstream lines(r.out);
        for (int32_t i = 0; i < m; ++i) {
            double v[7];
            for (double& x : v)
                ASSERT_TRUE(bool(lines >> x)) << "line " << i;
            EXPECT_V3_NEAR(c->subPoints[i], VECTOR3(float(v[0]), float(v[1]), float(v[2])), 1e-5f);
            EXPECT_V3_NEAR(c->subSides[i], VECTOR3(float(v[3]), float(v[4]), float(v[5])), 1e-5f);
            EXPECT_NEAR(c->subLives[i], v[6], 1e-5);
        }
        // Reading one value more must fail, otherwise the script and Subdivide disagree about the
        // number of points.
        double extraValue;
        EXPECT_FALSE(bool(lines >> extraValue)) << "SciPy gave more points";
        // The first two and the last segment hold no spline points.
        EXPECT_EQ(c->subPoints[2], c->points[2]);
        // Counted from the end: with 2 extra points m is 19, so samples 7 and 6 sit at indices 17
        // and 14, with the two spline points of their segment at 15 and 16.
        EXPECT_EQ(c->subPoints[m - 2], c->points[n - 2]);
        EXPECT_EQ(c->subPoints[m - 3 - extra], c->points[n - 3]);
    }
}

// Runs a smoothed trail long enough to fill its 21 samples, then checks that the vertices follow
// the 55 subdivided points while the sample count stays at 21.
TEST_F(RIBBONTEST, SmoothedTrailDrawsTheSplineAndKeepsItsSamples)
{
    Material("glow");
    POLYTRAILMASTER* t = TrailTemplate("smooth", "glow");
    t->SetNumExtraPoints(2);
    t->SetLookCamera(false);
    auto* c = Copy<POLYTRAILRESOURCE>(t);
    ASSERT_NE(c, nullptr);
    kernel.gameStep = 0.05f;
    for (int i = 0; i < 30; ++i) {
        c->SetPosition(VECTOR3(std::cos(0.3f * float(i)), std::sin(0.3f * float(i)), 0.1f * float(i)));
        c->Step();
    }
    ASSERT_EQ(c->PointCount(), 55);
    EXPECT_EQ(c->validCount, 21);
    for (int32_t i = 0; i < 55; ++i) {
        // The two vertices of a point lie at equal distances on either side of it, so their middle
        // gives the point back.
        const VECTOR3 mid = (VertexAt(*c, 2 * i) + VertexAt(*c, 2 * i + 1)) * 0.5f;
        SCOPED_TRACE(i);
        EXPECT_V3_NEAR(mid, c->subPoints[i], 1e-5f);
        // The life share is squeezed into the range 0.025 to 0.975, so the texture is not sampled
        // at its very edges.
        EXPECT_NEAR(c->Vertices()[2 * i].u, c->subLives[i] * 0.95f + 0.025f, 1e-6f);
    }
    // Samples 0 to 2 come first without spline points, then two spline points at 3 and 4, which
    // puts sample 3 at index 5.
    EXPECT_EQ(c->subPoints[5], c->points[3]);
}

// Removing an active trail hides its mesh at once but keeps the copy in use until its life has run
// out. An idle copy has nothing to wait for and is freed right away.
TEST_F(RIBBONTEST, RemovedTrailHidesAndDiesOut)
{
    Material("glow");
    POLYTRAILMASTER* t = TrailTemplate("dying", "glow");
    auto* active = Copy<POLYTRAILRESOURCE>(t);
    ASSERT_NE(active, nullptr);
    kernel.gameStep = 0.1f;
    active->Step();
    active->Remove();
    EXPECT_TRUE(active->Dying());
    EXPECT_TRUE(active->InUse());
    MESHRESOURCE* mesh = active->ResolveMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_TRUE(mesh->colorOverride);
    EXPECT_EQ(mesh->alpha, 0);
    int steps = 0;
    // The limit of 50 keeps a trail that never dies from hanging the test.
    while (active->InUse() && steps < 50) {
        active->Step();
        ++steps;
    }
    // Life 1 at 0.1 s a frame: ten frames, one more for rounding.
    EXPECT_GE(steps, 10);
    EXPECT_LE(steps, 11);
    EXPECT_FALSE(active->InUse());
    EXPECT_FALSE(active->Active());
    EXPECT_EQ(active->PointCount(), 0);
    EXPECT_FALSE(active->meshId.IsSet());

    auto* idle = Copy<POLYTRAILRESOURCE>(t, false);
    ASSERT_NE(idle, nullptr);
    idle->Remove();
    EXPECT_FALSE(idle->InUse());
    // Reused, the trail starts alive and visible.
    auto* again = Copy<POLYTRAILRESOURCE>(t);
    ASSERT_NE(again, nullptr);
    // A copy that died earlier may be handed out again, so neither the dying state nor the hidden
    // mesh may survive into its next use.
    EXPECT_FALSE(again->Dying());
    ASSERT_NE(again->ResolveMesh(), nullptr);
    EXPECT_FALSE(again->ResolveMesh()->colorOverride);
    EXPECT_EQ(errors.Take(), std::vector<std::string>{});
}

// The external velocity moves old points along world axes, or along the trail's own axes when it
// is relative to the actor.
TEST_F(RIBBONTEST, DriftTurnsWithTheTrailOnlyWhenRelative)
{
    Material("glow");
    // A quarter turn about the y axis: both parts are the sine and cosine of 45 degrees.
    const QUATERNION quarter(0.0f, 0.70710677f, 0.0f, 0.70710677f);
    for (const bool relative : {false, true}) {
        SCOPED_TRACE(relative);
        POLYTRAILMASTER* t = TrailTemplate(relative ? "relative" : "world", "glow");
        t->SetLookCamera(false);
        t->SetRate(0.0f); // one sample: point 1 only drifts
        t->SetExternalVel(VECTOR3(1, 0, 0));
        t->SetRelativeToActor(relative);
        auto* c = Copy<POLYTRAILRESOURCE>(t);
        ASSERT_NE(c, nullptr);
        c->SetRotation(quarter);
        kernel.gameStep = 0.5f;
        for (int i = 0; i < 4; ++i)
            c->Step();
        ASSERT_EQ(c->PointCount(), 2);
        MATRIX4 turn;
        turn.FromQuaternion(quarter);
        VECTOR3 axis(1, 0, 0);
        if (relative)
            MATRIX4::TransformPointInPlace(axis, turn);
        // Four steps of 0.5 s at one unit per second make 2 units, so the first step drifts as
        // well.
        EXPECT_V3_NEAR(c->points[1], axis * 2.0f, 1e-5f);
        // Checks without the matrix that the turn really took the drift off the x axis; a matrix
        // that did nothing would pass the comparison above.
        if (relative) {
            EXPECT_NEAR(c->points[1].x, 0.0f, 1e-5f);
        }
    }
}

// Changing a value that sets the array sizes restarts active copies at once with all points at the
// origin, while idle copies stay idle and get no points.
TEST_F(RIBBONTEST, LifeRateAndExtraPointsRestartTheActiveCopies)
{
    Material("glow");
    POLYTRAILMASTER* t = TrailTemplate("restart", "glow");
    auto* active = Copy<POLYTRAILRESOURCE>(t);
    auto* idle = Copy<POLYTRAILRESOURCE>(t, false);
    ASSERT_TRUE(active && idle);
    // The changes add up on one template: life 2 at rate 20 gives 41, rate 10 then gives 21, and
    // one extra point makes 21 + 17 = 38.
    const struct {
        void (*change)(POLYTRAILMASTER*);
        int32_t points;
    } rows[] = {
        {[](POLYTRAILMASTER* m) { m->SetLife(2.0f); }, 41},
        {[](POLYTRAILMASTER* m) { m->SetRate(10.0f); }, 21},
        {[](POLYTRAILMASTER* m) { m->SetNumExtraPoints(1); }, 38},
    };
    kernel.gameStep = 0.05f;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.points);
        for (int i = 0; i < 5; ++i) {
            active->SetPosition(VECTOR3(float(i), 0, 0));
            active->Step();
        }
        // The steps before it have used up any earlier reset, so the pending one seen after the
        // change was caused by that change.
        ASSERT_FALSE(active->resetPending);
        row.change(t);
        EXPECT_TRUE(active->Active());
        EXPECT_TRUE(active->resetPending);
        EXPECT_EQ(active->PointCount(), row.points);
        for (int i = 0; i < row.points; ++i)
            EXPECT_EQ(active->points[i], VECTOR3());
        EXPECT_FALSE(idle->Active());
        EXPECT_EQ(idle->PointCount(), 0);
    }
    // The drift and its axes only store.
    active->Step();
    t->SetExternalVel(VECTOR3(0, 1, 0));
    t->SetRelativeToActor(false);
    EXPECT_FALSE(active->resetPending);
}

// Two copies of one template take the same path and only one fades, so a difference between their
// samples can come only from the opacity.
TEST_F(RIBBONTEST, FadedTrailKeepsItsSamples)
{
    Material("glow");
    POLYTRAILMASTER* t = TrailTemplate("fade", "glow");
    auto* faded = Copy<POLYTRAILRESOURCE>(t);
    auto* plainTrail = Copy<POLYTRAILRESOURCE>(t);
    ASSERT_TRUE(faded && plainTrail);
    kernel.gameStep = 0.05f;
    for (int i = 0; i < 20; ++i) {
        const VECTOR3 p(float(i) * 0.5f, std::sin(float(i)), 0);
        faded->SetPosition(p);
        plainTrail->SetPosition(p);
        // Falls by 0.04 a step, from 0.96 down to 0.2 at the twentieth, and never reaches zero.
        faded->SetOpacity(1.0f - 0.04f * float(i + 1));
        faded->Step();
        plainTrail->Step();
    }
    for (int i = 0; i < 21; ++i) {
        EXPECT_EQ(faded->points[i], plainTrail->points[i]) << i;
        EXPECT_EQ(faded->params[i], plainTrail->params[i]) << i;
    }
    // Makes sure that real samples were compared and not two trails of points at the origin.
    EXPECT_NE(faded->points[5], VECTOR3());
    // Alpha is the top byte of the vertex colour, cut down to a whole number, so the trail with
    // full opacity must give 255.
    EXPECT_EQ(faded->Vertices()[0].color >> 24, uint32_t(faded->opacity * 255.0f));
    EXPECT_LT(faded->opacity, 0.25f);
    EXPECT_EQ(plainTrail->Vertices()[0].color >> 24, 255u);
}
