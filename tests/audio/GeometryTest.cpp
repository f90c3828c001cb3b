// Geometry occlusion: polygon sides and products, an oracle against a brute-force walk over
// every polygon in world space, the occlusion thread's queue and the channels' use of it.
#include "SonoScene.h"

#include "audio/geometry/GeometryMgr.h"
#include "audio/geometry/GeometryObject.h"
#include "audio/geometry/OcclusionThread.h"

#include <cmath>
#include <random>

using namespace SONO;
using namespace sonotest;

namespace {

// A unit square in the z = 0 plane, counter-clockwise seen from +z: its front faces +z.
const float kSquare[12] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};

// Both values are the fraction held back: 0 lets everything through, 1 blocks it completely.
struct Occlusion {
    float direct, reverb;
};

Occlusion query(GeometryMgr& m, const float from[3], const float to[3])
{
    // Starts at -1, outside the valid range, so an output that getOcclusion() leaves unwritten
    // fails the caller's comparison. EXPECT is used because ASSERT cannot return from a function
    // with a result.
    Occlusion o{-1, -1};
    EXPECT_EQ(m.getOcclusion(from, to, &o.direct, &o.reverb), RESULT_OK);
    return o;
}

// Covers both ways of having nothing to hit: a manager without geometries, and one whose only
// geometry has room for polygons but holds none.
TEST(SonoGeometry, NoGeometryOccludesNothing)
{
    GeometryMgr m(nullptr, false);
    const float a[3] = {0, 0, 5}, b[3] = {0, 0, -5};
    Occlusion o = query(m, a, b);
    EXPECT_EQ(o.direct, 0.0f);
    EXPECT_EQ(o.reverb, 0.0f);
    GeometryObject* g = nullptr;
    ASSERT_EQ(m.createGeometry(4, 12, &g), RESULT_OK); // a geometry without polygons
    o = query(m, a, b);
    EXPECT_EQ(o.direct, 0.0f);
}

TEST(SonoGeometry, SidesOfAPolygon)
{
    // The square lies at z = 0 with its front to +z. A one-sided polygon blocks only a segment
    // that starts in front of it, and a segment has to pass through the plane: ending before it or
    // starting on it does not count.
    struct { bool doubleSided; float fromZ, toZ; float direct; } cases[] = {
        {false, 5, -5, 0.7f},  // front to back
        {false, -5, 5, 0.0f},  // back to front
        {true, 5, -5, 0.7f},
        {true, -5, 5, 0.7f},
        {false, 5, 1, 0.0f},   // stops short of the plane
        {true, 0, 5, 0.0f},    // starts on the plane
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.doubleSided) + " " + std::to_string(c.fromZ));
        GeometryMgr m(nullptr, false);
        GeometryObject* g = nullptr;
        ASSERT_EQ(m.createGeometry(1, 4, &g), RESULT_OK);
        ASSERT_EQ(g->addPolygon(0.7f, 0.4f, c.doubleSided, 4, kSquare, nullptr), RESULT_OK);
        // Off the centre and off the diagonals, so the hit point does not fall on a line of
        // symmetry.
        const float a[3] = {0.2f, 0.3f, c.fromZ}, b[3] = {0.2f, 0.3f, c.toZ};
        Occlusion o = query(m, a, b);
        EXPECT_NEAR(o.direct, c.direct, 1e-6);
        EXPECT_NEAR(o.reverb, c.direct > 0 ? 0.4f : 0.0f, 1e-6);
        // Beside the square nothing is blocked.
        const float a2[3] = {1.5f, 0, c.fromZ}, b2[3] = {1.5f, 0, c.toZ};
        // x = 1.5 is past the square's edge at 1, so the segment crosses the plane but misses the
        // polygon.
        EXPECT_EQ(query(m, a2, b2).direct, 0.0f);
    }
}

// The expected values need all three transforms together: the position puts the plane at x = 10,
// the rotation turns it to face +x, and the scale widens it from 1 to 3 either side of its centre.
TEST(SonoGeometry, TransformMovesThePolygons)
{
    GeometryMgr m(nullptr, false);
    GeometryObject* g = nullptr;
    ASSERT_EQ(m.createGeometry(1, 4, &g), RESULT_OK);
    ASSERT_EQ(g->addPolygon(1.0f, 1.0f, false, 4, kSquare, nullptr), RESULT_OK);
    const float pos[3] = {10, 0, 0}, forward[3] = {1, 0, 0}, up[3] = {0, 1, 0}, scale[3] = {3, 3, 1};
    ASSERT_EQ(g->setPosition(pos), RESULT_OK);
    ASSERT_EQ(g->setRotation(forward, up), RESULT_OK); // the front now faces +x
    ASSERT_EQ(g->setScale(scale), RESULT_OK);
    const float a[3] = {20, 0, 2.5f}, b[3] = {0, 0, 2.5f};
    // Without the scale, 2.5 would lie outside the square and the result would be 0.
    EXPECT_EQ(query(m, a, b).direct, 1.0f); // 2.5 along z: inside the scaled square
    EXPECT_EQ(query(m, b, a).direct, 0.0f); // from behind
    const float bad[3] = {0, 0, 0};
    EXPECT_EQ(g->setScale(bad), ERR_INVALID_PARAM);
    // Forward and up along the same line define no rotation, so the call is refused.
    EXPECT_EQ(g->setRotation(forward, forward), ERR_INVALID_PARAM);
    // An occlusion above 1 is out of range, and the next call fails for having two vertices, too
    // few for a polygon.
    EXPECT_EQ(g->addPolygon(2.0f, 0, false, 4, kSquare, nullptr), ERR_INVALID_PARAM);
    EXPECT_EQ(g->addPolygon(0.5f, 0, false, 2, kSquare, nullptr), ERR_INVALID_PARAM);
    EXPECT_EQ(g->addPolygon(0.5f, 0, false, 4, kSquare, nullptr), ERR_INVALID_PARAM); // past its one polygon
    g->release();
    // The same segment gave 1 before; release() must also take the polygons out of the manager's
    // search.
    EXPECT_EQ(query(m, a, b).direct, 0.0f);
}

// Without the flag the parts let through multiply: direct 1 - 0.5 * 0.5 = 0.75, reverb 1 - 0.8 *
// 0.4 = 0.68. With it one polygon alone counts, the second, whose plane at z = -1 is 4 away from b
// while the first is 5 away.
TEST(SonoGeometry, ProductOrClosest)
{
    for (uint32_t flags : {0u, uint32_t(INIT_GEOMETRY_USECLOSEST)}) {
        SCOPED_TRACE(flags);
        Scene scene;
        ASSERT_EQ(scene.start(OUTPUT_NOSOUND_NRT, 2, nullptr, flags), RESULT_OK);
        GeometryObject* g = nullptr;
        ASSERT_EQ(scene.si->createGeometry(2, 8, &g), RESULT_OK);
        float second[12];
        for (int i = 0; i < 12; ++i)
            second[i] = kSquare[i] - (i % 3 == 2 ? 1.0f : 0.0f); // the same square at z = -1
        ASSERT_EQ(g->addPolygon(0.5f, 0.2f, true, 4, kSquare, nullptr), RESULT_OK);
        ASSERT_EQ(g->addPolygon(0.5f, 0.6f, true, 4, second, nullptr), RESULT_OK);
        const float a[3] = {0, 0, 5}, b[3] = {0, 0, -5};
        // Asks the scene's own manager, since the flag was given to the scene at its start.
        Occlusion o = query(*scene.si->geometryManager(), a, b);
        EXPECT_NEAR(o.direct, flags ? 0.5f : 0.75f, 1e-6);
        EXPECT_NEAR(o.reverb, flags ? 0.6f : 1.0f - 0.8f * 0.4f, 1e-6);
    }
}

// --- Oracle ---------------------------------------------------------------------------------

struct WorldPolygon {
    // The vertices run in order around the outline; their winding decides which side is the front.
    std::vector<std::array<double, 3>> v;
    bool doubleSided;
    float direct, reverb;
};

// Brute force over world-space polygons in double. Sets *ambiguous when the segment passes
// so near a plane end or an edge that float rounding may decide either way.
Occlusion bruteForce(const std::vector<WorldPolygon>& polys, const float fromF[3], const float toF[3], bool* ambiguous)
{
    // The fractions let through so far. Each polygon hit multiplies them down, and the return
    // turns them back into occlusion.
    double dt = 1, rt = 1;
    const double from[3] = {fromF[0], fromF[1], fromF[2]}, to[3] = {toF[0], toF[1], toF[2]};
    for (const WorldPolygon& p : polys) {
        // Sums the cross products of a triangle fan from vertex 0, so the normal follows the
        // winding. For the unit square the two triangles add 4 each along z, which normalises to
        // +1. A polygon without area would give a length of zero and must not be passed in.
        double n[3] = {0, 0, 0};
        for (size_t i = 1; i + 1 < p.v.size(); ++i) {
            double e1[3], e2[3];
            for (int k = 0; k < 3; ++k) {
                e1[k] = p.v[i][size_t(k)] - p.v[0][size_t(k)];
                e2[k] = p.v[i + 1][size_t(k)] - p.v[0][size_t(k)];
            }
            n[0] += e1[1] * e2[2] - e1[2] * e2[1];
            n[1] += e1[2] * e2[0] - e1[0] * e2[2];
            n[2] += e1[0] * e2[1] - e1[1] * e2[0];
        }
        double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (double& x : n)
            x /= len;
        double d = n[0] * p.v[0][0] + n[1] * p.v[0][1] + n[2] * p.v[0][2];
        // Signed distances of both ends from the plane, positive on the front side.
        double ds = n[0] * from[0] + n[1] * from[1] + n[2] * from[2] - d;
        double de = n[0] * to[0] + n[1] * to[1] + n[2] * to[2] - d;
        // Flagged before the polygon is known to be hit. That drops some segments without need,
        // but never compares one whose side hangs on rounding.
        if (std::fabs(ds) < 1e-3 || std::fabs(de) < 1e-3)
            *ambiguous = true;
        // An end exactly on the plane counts as not crossing, the rule SidesOfAPolygon expects as
        // well.
        if ((ds >= 0 && de >= 0) || (ds <= 0 && de <= 0))
            continue;
        if (!(ds > 0) && !p.doubleSided)
            continue;
        // Where the segment meets the plane: ds = 5 and de = -5 give t = 0.5. The signs differ at
        // this point, so the divisor cannot be zero.
        double t = ds / (ds - de), at[3];
        for (int k = 0; k < 3; ++k)
            at[k] = from[k] + (to[k] - from[k]) * t;
        bool inside = true;
        for (size_t i = 0; i < p.v.size(); ++i) {
            const auto& a = p.v[i];
            const auto& b = p.v[(i + 1) % p.v.size()];
            double e[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            // Normal cross edge points into the polygon: the square's bottom edge runs along +x
            // and gives +y. This holds for convex outlines, where a point is inside when it is on
            // the inner side of each edge.
            double in[3] = {n[1] * e[2] - n[2] * e[1], n[2] * e[0] - n[0] * e[2], n[0] * e[1] - n[1] * e[0]};
            double el = std::sqrt(in[0] * in[0] + in[1] * in[1] + in[2] * in[2]);
            // Distance of the hit point from the edge's line, positive inside. Dividing by the
            // length makes the 1e-3 threshold a world distance, whatever the edge's size.
            double s = ((at[0] - a[0]) * in[0] + (at[1] - a[1]) * in[1] + (at[2] - a[2]) * in[2]) / el;
            if (std::fabs(s) < 1e-3)
                *ambiguous = true;
            if (s < 0)
                inside = false;
        }
        if (inside) {
            dt *= 1.0 - p.direct;
            rt *= 1.0 - p.reverb;
        }
    }
    return {float(1 - dt), float(1 - rt)};
}

// Compares the manager with the brute-force walk on 100 geometries of 20 polygons each, and 10000
// random segments through them.
TEST(SonoGeometry, OracleAgainstBruteForce)
{
    // A fixed seed repeats the same scene on each run, so the index printed on a failure can be
    // looked up again.
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> u(-1, 1), occ(0.05f, 0.3f), sc(0.5f, 3.0f);
    GeometryMgr m(nullptr, false);
    std::vector<WorldPolygon> world;
    for (int gi = 0; gi < 100; ++gi) {
        GeometryObject* g = nullptr;
        ASSERT_EQ(m.createGeometry(20, 80, &g), RESULT_OK);
        // Braced initialisers are evaluated left to right, which fixes the order of the random
        // draws. As function arguments they would have no fixed order.
        const float pos[3] = {u(rng) * 80, u(rng) * 80, u(rng) * 80};
        const float forward[3] = {u(rng), u(rng), u(rng) + 0.01f}, up[3] = {u(rng), u(rng) + 0.01f, u(rng)};
        const float scale[3] = {sc(rng), sc(rng), sc(rng)};
        ASSERT_EQ(g->setPosition(pos), RESULT_OK);
        ASSERT_EQ(g->setRotation(forward, up), RESULT_OK);
        ASSERT_EQ(g->setScale(scale), RESULT_OK);
        for (int pi = 0; pi < 20; ++pi) {
            // A triangle or a parallelogram (both convex) around a random centre.
            float c[3] = {u(rng) * 5, u(rng) * 5, u(rng) * 5}, a[3], b[3];
            for (int k = 0; k < 3; ++k) {
                a[k] = u(rng) * 4;
                b[k] = u(rng) * 4;
            }
            std::vector<float> v;
            auto put = [&](float x, float y, float z) { v.insert(v.end(), {x, y, z}); };
            put(c[0], c[1], c[2]);
            put(c[0] + a[0], c[1] + a[1], c[2] + a[2]);
            // Corners go c, c+a, c+a+b, c+b, around the outline. Swapping the last two would make
            // the outline cross itself and break the convex inside test.
            if (pi % 2) {
                put(c[0] + a[0] + b[0], c[1] + a[1] + b[1], c[2] + a[2] + b[2]);
                put(c[0] + b[0], c[1] + b[1], c[2] + b[2]);
            } else {
                put(c[0] + b[0], c[1] + b[1], c[2] + b[2]);
            }
            // Every third polygon is double-sided, so both the one-sided rejection and its
            // exception are exercised.
            WorldPolygon wp{{}, pi % 3 == 0, occ(rng), occ(rng)};
            ASSERT_EQ(g->addPolygon(wp.direct, wp.reverb, wp.doubleSided, int(v.size() / 3), v.data(), nullptr), RESULT_OK);
            for (size_t k = 0; k < v.size(); k += 3) {
                float w[3];
                // The oracle takes its vertices through the object's own transform, so a wrong
                // localToWorld() would reach the reference too; TransformMovesThePolygons checks
                // the transform against known numbers. Position, rotation and scale must be set
                // before this point.
                g->localToWorld(&v[k], w);
                wp.v.push_back({w[0], w[1], w[2]});
            }
            world.push_back(wp);
        }
    }
    int compared = 0, blocked = 0;
    for (int i = 0; i < 10000; ++i) {
        const float a[3] = {u(rng) * 100, u(rng) * 100, u(rng) * 100}, b[3] = {u(rng) * 100, u(rng) * 100, u(rng) * 100};
        bool ambiguous = false;
        Occlusion want = bruteForce(world, a, b, &ambiguous);
        // Runs before the ambiguous segments are skipped, so the call's result code is still
        // checked for those.
        Occlusion got = query(m, a, b);
        if (ambiguous)
            continue;
        ++compared;
        blocked += want.direct > 0;
        // Past the stop level the walk may end early, in whatever order it met the polygons.
        if (want.direct > 0.95f && want.reverb > 0.95f) {
            // A walk that stopped early has a value that depends on the order, so just a lower
            // bound is checked, slightly under the level to leave room for rounding.
            EXPECT_GT(got.direct, 0.94f);
            continue;
        }
        ASSERT_NEAR(got.direct, want.direct, 1e-5) << i;
        ASSERT_NEAR(got.reverb, want.reverb, 1e-5) << i;
    }
    // Guards against passing on nothing: too many skipped segments, or too few that hit a polygon,
    // would make the comparisons above meaningless.
    EXPECT_GT(compared, 9000);
    EXPECT_GT(blocked, 500); // the oracle saw real work
}

// --- Occlusion thread and channels ----------------------------------------------------------

TEST(SonoGeometry, ThreadComputesTheNewerPositionOnce)
{
    // Set before the scene starts, so passes run when the test calls runPass(). The inner block
    // destroys the scene before the switch is turned back.
    OcclusionThread::setManualPasses(true);
    {
        Scene scene;
        ASSERT_EQ(scene.start(OUTPUT_NOSOUND_NRT, 2, nullptr), RESULT_OK);
        GeometryObject* g = nullptr;
        ASSERT_EQ(scene.si->createGeometry(1, 4, &g), RESULT_OK);
        const float pos[3] = {0, 0, 3};
        ASSERT_EQ(g->setPosition(pos), RESULT_OK);
        ASSERT_EQ(g->addPolygon(0.6f, 0.3f, true, 4, kSquare, nullptr), RESULT_OK);
        OcclusionThread* t = scene.si->geometryManager()->occlusionThread();
        ASSERT_NE(t, nullptr);
        // Seen from the origin, the line to beside crosses the wall's plane z = 3 at x = 1.5 and
        // misses the square, while the line to behind goes through its centre. The result
        // therefore tells which position was computed.
        const float beside[3] = {5, 0, 10}, behind[3] = {0, 0, 10};
        ASSERT_EQ(t->queueRequest(2, 77, beside), RESULT_OK);
        ASSERT_EQ(t->queueRequest(2, 78, behind), RESULT_OK); // moved again before the pass
        EXPECT_FALSE(t->takeResult(2, nullptr));
        // One pass handles what is queued, and the second finds nothing to do. The count of 1
        // shows that the second request replaced the first instead of joining it.
        EXPECT_TRUE(t->runPass());
        EXPECT_FALSE(t->runPass());
        EXPECT_EQ(t->computations(), 1u);
        OcclusionThread::Request r;
        ASSERT_TRUE(t->takeResult(2, &r));
        // The identity comes back with the result, so the caller can tell which request it
        // answers.
        EXPECT_EQ(r.identity, 78u);
        EXPECT_NEAR(r.directOcclusion, 0.6f, 1e-6);
        EXPECT_FALSE(t->takeResult(2, &r)); // handed out once
        EXPECT_EQ(t->queueRequest(999, 1, behind), ERR_INVALID_PARAM);
    }
    OcclusionThread::setManualPasses(false);
}

class SonoGeometryChannels : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(scene.start(OUTPUT_NOSOUND_NRT, 2, nullptr), RESULT_OK); }
    // Starts the sound paused, so it gets its position before it can be heard, and then applies
    // the state asked for. Returns null if playing failed, which the tests check.
    ChannelI* play3D(const float pos[3], bool paused)
    {
        SoundI* s = scene.sound(sineWav(1, 48000, 48000, 440.0), 0x40 | 0x10 | 0x2);
        ChannelI* c = nullptr;
        EXPECT_EQ(scene.si->playSound(-1, s, true, &c), RESULT_OK);
        if (c) {
            c->set3DAttributes(pos, nullptr);
            c->setPaused(paused);
        }
        return c;
    }
    void wall()
    {
        GeometryObject* g = nullptr;
        ASSERT_EQ(scene.si->createGeometry(1, 4, &g), RESULT_OK);
        // The scale makes the square reach 10 either side of the z axis at z = 5, between the
        // origin and a sound at z = 10.
        const float pos[3] = {0, 0, 5}, scale[3] = {10, 10, 1};
        g->setPosition(pos);
        g->setScale(scale);
        ASSERT_EQ(g->addPolygon(0.8f, 0.5f, true, 4, kSquare, nullptr), RESULT_OK);
    }
    Scene scene;
};

TEST_F(SonoGeometryChannels, PausedChannelTakesItsOcclusionAtOnce)
{
    wall();
    const float behind[3] = {0, 0, 10};
    ChannelI* c = play3D(behind, false);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(scene.si->update(), RESULT_OK);
    ASSERT_EQ(c->setPaused(true), RESULT_OK); // a playing voice held paused is updated at once
    ASSERT_EQ(scene.si->update(), RESULT_OK);
    // Reads the value in use, not the target, after a single update and without waiting for the
    // thread.
    EXPECT_NEAR(c->directOcclusion, 0.8f, 1e-6);
    EXPECT_NEAR(c->reverbOcclusion, 0.5f, 1e-6);
}

TEST_F(SonoGeometryChannels, PlayingChannelGetsItFromTheThread)
{
    wall();
    const float behind[3] = {0, 0, 10};
    ChannelI* c = play3D(behind, false);
    ASSERT_NE(c, nullptr);
    // The thread answers in its own time, so the loop polls for up to 200 * 5 ms, about a second,
    // and leaves as soon as the target has risen.
    for (int i = 0; i < 200 && c->directOcclusionTarget < 0.5f; ++i) {
        ASSERT_EQ(scene.si->update(), RESULT_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Checks the target, since directOcclusion itself may still be on its way there while the
    // channel plays.
    EXPECT_NEAR(c->directOcclusionTarget, 0.8f, 1e-6);
    // Shows that the value was worked out by the thread and not by the direct path the paused
    // channel takes.
    EXPECT_GE(scene.si->geometryManager()->occlusionThread()->computations(), 1u);
}

} // namespace
