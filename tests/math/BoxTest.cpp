#include "MathTestUtil.h"
#include "math/Aabb.h"
#include "math/AxisPointSearch.h"
#include "math/BoundsBox.h"
#include "math/OOBox3.h"
#include "math/Plane3.h"
#include "math/Sphere.h"

#include <algorithm>
#include <functional>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace vossik;
using test::Near3;
using test::Near4;

TEST(Plane, FromPointsProjectIntersect)
{
    PLANE3 p;
    p.FromPoints(VECTOR3(0, 0, 5), VECTOR3(1, 0, 5), VECTOR3(0, 1, 5));
    EXPECT_EQ(p.n, VECTOR3(0, 0, -1));
    EXPECT_EQ(p.d, 5.0f);
    EXPECT_EQ(p.DistanceAbs(VECTOR3(3, 3, 8)), 3.0f);
    float dist = 0;
    EXPECT_EQ(p.ProjectPoint(VECTOR3(3, 3, 8), &dist), VECTOR3(3, 3, 5));
    EXPECT_EQ(dist, 3.0f);

    // The line meets the plane outside the segment too.
    EXPECT_TRUE(Near3(p.IntersectLine(VECTOR3(1, 2, 7), VECTOR3(1, 2, 9)), VECTOR3(1, 2, 5)));
    // Parallel: b.
    EXPECT_EQ(p.IntersectLine(VECTOR3(1, 2, 7), VECTOR3(4, 2, 7)), VECTOR3(4, 2, 7));

    PLANE3 q;
    q.SetFromNormalAndPoint(VECTOR3(0, 3, 0), VECTOR3(1, 2, 3));
    EXPECT_EQ(q.n, VECTOR3(0, 1, 0));
    EXPECT_EQ(q.d, -2.0f);
    q.Clear();
    EXPECT_TRUE(q.n.IsZero());
}

TEST(BoundsBox, CornersUpdateAndDisjoint)
{
    BOUNDSBOX b;
    b.SetFromMinMax(VECTOR3(0, 0, 0), VECTOR3(1, 2, 3));
    EXPECT_EQ(b.corners[0], VECTOR3(0, 0, 3));
    EXPECT_EQ(b.valid, 0);
    b.Update();
    EXPECT_EQ(b.min, VECTOR3(0, 0, 0));
    EXPECT_EQ(b.max, VECTOR3(1, 2, 3));
    EXPECT_EQ(b.centre, VECTOR3(0.5f, 1, 1.5f));
    EXPECT_EQ(b.size, VECTOR3(1, 2, 3));

    b.AddPoint(VECTOR3(-1, 5, 1));
    EXPECT_EQ(b.valid, 0);
    b.Update();
    EXPECT_EQ(b.min, VECTOR3(-1, 0, 0));
    EXPECT_EQ(b.max, VECTOR3(1, 5, 3));
    EXPECT_EQ(b.corners[2], b.min);
    EXPECT_EQ(b.corners[5], b.max);

    BOUNDSBOX face;
    face.SetFromMinMax(VECTOR3(1, 0, 0), VECTOR3(2, 1, 1));  // shares the face x = 1
    BOUNDSBOX unit;
    unit.SetFromMinMax(VECTOR3(0, 0, 0), VECTOR3(1, 1, 1));
    EXPECT_FALSE(BOUNDSBOX::IsDisjoint(unit, face));
    BOUNDSBOX apart;
    apart.SetFromMinMax(VECTOR3(0, 0, 1.001f), VECTOR3(1, 1, 2));
    EXPECT_TRUE(BOUNDSBOX::IsDisjoint(unit, apart));
    EXPECT_TRUE(BOUNDSBOX::IsDisjoint(apart, unit));

    // A transformed box is no longer axis-aligned: min/max come from all corners.
    MATRIX4 rot;
    rot.SetRotationY(45);
    BOUNDSBOX t = unit;
    t.Transform(rot);
    EXPECT_EQ(t.axisAligned, 0);
    t.Update();
    EXPECT_NEAR(t.max.x, std::sqrt(2.0f), 1e-6f);
    EXPECT_NEAR(t.min.x, 0.0f, 1e-6f);
}

TEST(Aabb, AccumulateAndTransform)
{
    AABB e = AABB::Empty();
    EXPECT_EQ(e.min.x, 3.3e33f);
    e.AddPoint(VECTOR3(1, 2, 3));
    e.AddPoint(VECTOR3(-1, 5, 0));
    EXPECT_EQ(e.min, VECTOR3(-1, 2, 0));
    EXPECT_EQ(e.max, VECTOR3(1, 5, 3));
    MATRIX4 m;
    m.At(3, 0) = 10.0f;
    const AABB t = AABB::Transform(e, m);
    EXPECT_EQ(t.min, VECTOR3(9, 2, 0));

    POINTLIST list;
    VECTOR3 mn(7, 7, 7), mx;
    EXPECT_FALSE(list.GetBounds(mn, mx));
    EXPECT_EQ(mn, VECTOR3(7, 7, 7));
    list.Add(VECTOR3(1, 1, 1));
    list.Add(VECTOR3(2, -1, 0));
    list.Transform(m);
    ASSERT_TRUE(list.GetBounds(mn, mx));
    EXPECT_EQ(mn, VECTOR3(11, -1, 0));
    EXPECT_EQ(mx, VECTOR3(12, 1, 1));
    list.Clear();
    EXPECT_TRUE(list.points.empty());
    EXPECT_TRUE(list.bounds.min.IsZero() && list.bounds.max.IsZero());
}

TEST(OOBox, UpdateFacesGivesCornersFacesAndStaleBits)
{
    OOBOX3 box(VECTOR3(10, 20, 30), VECTOR3(2, 4, 6), QUATERNION());
    EXPECT_EQ(box.StaleBits(), OOBOX3::kStaleAll);
    box.UpdateFaces();
    EXPECT_EQ(box.StaleBits(), OOBOX3::kStaleRadius);
    const VECTOR3 corners[8] = {{9, 18, 27}, {11, 18, 27}, {9, 18, 33}, {11, 18, 33},
                                {9, 22, 27}, {11, 22, 27}, {9, 22, 33}, {11, 22, 33}};
    const VECTOR3* c = box.GetCorners();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(c[i], corners[i]) << i;
    const PLANE3 faces[6] = {{{0, -1, 0}, 18}, {{0, 1, 0}, -22}, {{0, 0, 1}, -33},
                             {{0, 0, -1}, 27}, {{-1, 0, 0}, 9},  {{1, 0, 0}, -11}};
    const PLANE3* f = box.GetFaces();
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(Near3(f[i].n, faces[i].n)) << i;
        EXPECT_NEAR(f[i].d, faces[i].d, 1e-5f) << i;
    }
    EXPECT_NEAR(box.GetBoundingRadius(), std::sqrt(14.0f), 1e-6f);
    EXPECT_EQ(box.StaleBits(), 0);

    box.SetCentre(VECTOR3(10, 20, 30));  // unchanged value: stale bits untouched
    EXPECT_EQ(box.StaleBits(), 0);
    box.SetRotation(QUATERNION::FromAngles(90, 0, 0));
    EXPECT_EQ(box.StaleBits(), OOBOX3::kStaleCorners | OOBOX3::kStaleFaces | OOBOX3::kStaleMatrix);
    VECTOR3 axes[3];
    box.GetAxes(axes);
    EXPECT_TRUE(Near3(axes[2], VECTOR3(1, 0, 0)));
    EXPECT_EQ(box.StaleBits(), OOBOX3::kStaleCorners | OOBOX3::kStaleFaces);
    box.SetSize(VECTOR3(1, 1, 1));
    EXPECT_TRUE(box.StaleBits() & OOBOX3::kStaleRadius);
}

TEST(OOBox, FitToPoints)
{
    const VECTOR3 pts[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    OOBOX3 box = OOBOX3::FitToPoints(pts, 4);
    EXPECT_TRUE(Near3(box.Centre(), VECTOR3(0.545455f, 0.318182f, 0.318182f)));
    EXPECT_TRUE(Near3(box.Size(), VECTOR3(0.948683f, 1.048809f, 1.206045f)));
    EXPECT_TRUE(Near4(box.Rotation(), QUATERNION(0.654424f, 0.471682f, 0.345546f, 0.479419f)));
    EXPECT_EQ(box.StaleBits(), OOBOX3::kStaleAll);
    // Every point lies in the fitted box.
    for (const VECTOR3& p : pts) EXPECT_LT(OOBOX3::ClosestPoint(box, p, nullptr, nullptr), 1e-10f);

    const VECTOR3 one(3, 4, 5);
    OOBOX3 single = OOBOX3::FitToPoints(&one, 1);
    EXPECT_TRUE(single.Size().IsZero());
    EXPECT_TRUE(single.Centre().IsZero());
    EXPECT_EQ(single.Rotation(), QUATERNION(0.5f, 0, 0, 0));
}

namespace vossik {
// Reaches the search's tree to break it by hand.
struct AXISPOINTSEARCHPROBE {
    using NODES = std::vector<AXISPOINTSEARCH::NODE>;
    struct CASE {
        const char* why;
        std::function<void(NODES&)> brk;
    };
    static void Run(const std::vector<VECTOR3>& offsets, const std::vector<CASE>& cases)
    {
        AXISPOINTSEARCH search(offsets.data(), offsets.size());
        const char* why = nullptr;
        ASSERT_TRUE(search.Validate(&why)) << why;
        ASSERT_GE(search.m_nodes.size(), 7u);
        ASSERT_GE(search.m_nodes[0].left, 1);
        const NODES whole = search.m_nodes;
        for (const CASE& c : cases) {
            c.brk(search.m_nodes);
            EXPECT_FALSE(search.Validate(&why)) << c.why;
            EXPECT_STREQ(why, c.why);
            search.m_nodes = whole;
            EXPECT_TRUE(search.Validate(&why)) << why;
        }
    }
};
} // namespace vossik

// The search's tree check over a grid whose corners repeat: each break of a link, a run or a
// weight is named, and the tree is whole again once it is undone.
TEST(OOBox, AxisPointTreeValidateFindsBrokenLinksRunsAndWeights)
{
    std::vector<VECTOR3> offsets;
    for (int copy = 0; copy < 2; ++copy)
        for (int i = 0; i < 12; ++i)
            for (int k = 0; k < 12; ++k)
                offsets.push_back(VECTOR3(float(i) - 5.5f, float(k) * 0.5f - 2.75f, float(i * k % 5) - 2.0f));
    using NODES = AXISPOINTSEARCHPROBE::NODES;
    AXISPOINTSEARCHPROBE::Run(
        offsets,
        {
            {"the root does not hold every offset", [](NODES& n) { n[0].weight += 1.0; }},
            {"a node's children do not lie after it", [](NODES& n) { n[0].left = 0; }},
            {"a node's children do not lie after it", [](NODES& n) { n[0].left = int32_t(n.size()) - 1; }},
            {"a node's children do not split its run in two", [](NODES& n) { ++n[size_t(n[0].left)].count; }},
            {"a node's weight is not its children's", [](NODES& n) { n[size_t(n[0].left)].weight += 1.0; }},
            {"a node is not reached from the root", [](NODES& n) { n.push_back(n.back()); }},
        });
}

// The plain search over every pair, as the box fit defines its axis point: the offsets from the
// mean in float, their products and sums in long double (64-bit mantissa: exact enough for these
// sets, and equal for points that tie), a later point taken only when it scores strictly more.
static size_t PlainMostCorrelated(const std::vector<VECTOR3>& p, const VECTOR3& mean)
{
    size_t chosen = 0;
    long double best = 0.0L;
    for (size_t i = 0; i < p.size(); ++i) {
        const VECTOR3 di = p[i] - mean;
        long double score = 0.0L;
        for (size_t j = 0; j < p.size(); ++j)
            if (j != i) {
                const VECTOR3 dj = p[j] - mean;
                score += std::fabs((long double)di.x * dj.x + (long double)di.y * dj.y + (long double)di.z * dj.z);
            }
        if (score > best) {
            best = score;
            chosen = i;
        }
    }
    return chosen;
}

TEST(OOBox, PrunedAxisPointSearchAgreesWithThePlainOne)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const struct {
        const char* name;
        size_t count;
        VECTOR3 scale;
        int kind; // 0 box, 1 sphere shell, 2 copies of few points, 3 all equal, 4 two opposite, 5 height field,
                  // 6 square grid, 7 ball, 8 shell of mesh corners each listed three times, 9 circle,
                  // 10 tiny clusters far out, 11 corners of a triangulated jittered grid as a mesh lists
                  // them (inner positions six times)
    } rows[] = {
        {"bar", 3000, {0.2f, 3.0f, 0.3f}, 0},   {"slab", 2500, {2.0f, 2.0f, 0.01f}, 0},
        {"cube", 2000, {1.0f, 1.0f, 1.0f}, 0},  {"shell", 2000, {1.0f, 1.0f, 1.0f}, 1},
        {"ties", 600, {1.0f, 2.0f, 3.0f}, 2},   {"equal", 500, {1.0f, 1.0f, 1.0f}, 3},
        {"opposite", 200, {1.0f, 1.0f, 1.0f}, 4}, {"small", 40, {1.0f, 0.5f, 2.0f}, 0},
        {"field", 6000, {50.0f, 0.25f, 25.0f}, 5}, {"grid ties", 2601, {1.0f, 1.0f, 1.0f}, 6},
        {"ball", 4000, {1.0f, 1.0f, 1.0f}, 7},     {"shared corners", 3000, {2.0f, 1.0f, 1.0f}, 8},
        {"circle", 3000, {1.0f, 1.0f, 1.0f}, 9},   {"pair", 2, {1.0f, 1.0f, 1.0f}, 0},
        {"far clusters", 3000, {1.0f, 1.0f, 1.0f}, 10}, {"mesh corners", 2 * 24 * 24 * 3, {3.0f, 0.2f, 2.0f}, 11},
    };
    // The jittered grid of the mesh corners: 25 x 25 positions.
    std::vector<VECTOR3> grid;
    for (int k = 0; k < 25 * 25; ++k)
        grid.push_back({float(k % 25) / 12.0f - 1.0f, unit(rng), float(k / 25) / 12.0f - 1.0f});
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<VECTOR3> points;
        VECTOR3 corner;
        for (size_t i = 0; i < row.count; ++i) {
            VECTOR3 v(unit(rng), unit(rng), unit(rng));
            if (row.kind == 1)
                v = v.GetNormalized();
            if (row.kind == 2)
                v = VECTOR3(float(i % 3), float(i % 5 == 0), float(i % 2)); // many equal scores
            if (row.kind == 3)
                v = VECTOR3(1, 2, 3);
            if (row.kind == 4)
                v = VECTOR3(i % 2 ? 1.0f : -1.0f, 0, 0);
            if (row.kind == 5) // a jittered floor seen from above, as broken meshes are
                v = VECTOR3(float(i % 100) / 50.0f - 1.0f, v.y, float(i / 100) / 30.0f - 1.0f);
            if (row.kind == 6) // a flat square grid: symmetric corners tie exactly
                v = VECTOR3(float(i % 51) / 25.0f - 1.0f, 0.0f, float(i / 51) / 25.0f - 1.0f);
            while (row.kind == 7 && v.LengthSquared() > 1.0f) // every score within a few per cent
                v = VECTOR3(unit(rng), unit(rng), unit(rng));
            if (row.kind == 8 && i % 3 == 0) // corners shared by three faces each: equal points tie
                corner = v.GetNormalized();
            if (row.kind == 8)
                v = corner;
            if (row.kind == 10) // clusters a thousandth wide a thousand out: bounds must not cancel
                v = VECTOR3(float(i % 3) - 1.0f, float(i % 5 == 0), 0.5f) * 1000.0f + v * 0.001f;
            if (row.kind == 11) { // corner c of triangle t of cell q: (a, c, b) then (b, c, d)
                const size_t q = i / 6, cell = q % 24 + q / 24 * 25;
                const size_t corners[6] = {cell, cell + 25, cell + 1, cell + 1, cell + 25, cell + 26};
                v = grid[corners[i % 6]];
            }
            if (row.kind == 9) // evenly round a circle
                v = VECTOR3(std::cos(float(i) * 0.002094395f), std::sin(float(i) * 0.002094395f), 0.0f);
            points.push_back({v.x * row.scale.x + 10.0f, v.y * row.scale.y, v.z * row.scale.z});
        }
        VECTOR3 sum;
        for (const VECTOR3& q : points) sum += q;
        const VECTOR3 mean = sum * (1.0f / float(points.size()));
        EXPECT_EQ(OOBOX3::MostCorrelatedPoint(points.data(), points.size(), mean), PlainMostCorrelated(points, mean));
        // The fitted box holds every point, to within the floats' rounding at the point's distance
        // from the origin (1e-4 up to 10 out).
        OOBOX3 box = OOBOX3::FitToPoints(points.data(), points.size());
        for (const VECTOR3& q : points) {
            const float reach = 1e-5f * std::max(10.0f, q.Length());
            ASSERT_LT(OOBOX3::ClosestPoint(box, q, nullptr, nullptr), reach * reach);
        }
    }
}

// Sets whose offsets are not all finite give the first point (their box is not finite either);
// so do one point and points whose scores are all 0.
TEST(OOBox, AxisPointOfDegenerateSets)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::vector<VECTOR3> points(100);
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = VECTOR3(float(i), float(i % 7), 1.0f);
    points[50] = VECTOR3(300.0f, 0.0f, 1.0f); // far out: the axis point
    const VECTOR3 finiteMean(49.5f, 3.0f, 1.0f);
    EXPECT_EQ(OOBOX3::MostCorrelatedPoint(points.data(), points.size(), finiteMean), 50u);
    for (const VECTOR3& bad : {VECTOR3(nan, 0, 0), VECTOR3(0, inf, 0), VECTOR3(0, 0, -inf)}) {
        std::vector<VECTOR3> broken = points;
        broken[60] = bad;
        EXPECT_EQ(OOBOX3::MostCorrelatedPoint(broken.data(), broken.size(), finiteMean), 0u);
        EXPECT_EQ(OOBOX3::MostCorrelatedPoint(points.data(), points.size(), bad), 0u);
    }
    EXPECT_EQ(OOBOX3::MostCorrelatedPoint(points.data(), 1, points[0]), 0u);
    // Offsets along three axes are mutually orthogonal: every score is 0.
    const VECTOR3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    EXPECT_EQ(OOBOX3::MostCorrelatedPoint(axes, 3, VECTOR3()), 0u);
}

TEST(Sphere, SinglePassGrowth)
{
    const VECTOR3 pts[3] = {{0, 0, 0}, {2, 0, 0}, {1, 0, 0}};
    const SPHERE3 s = SphereFromPoints(pts, 3);
    EXPECT_EQ(s.centre, VECTOR3(1, 0, 0));
    EXPECT_EQ(s.radius, 1.0f);
    const VECTOR3 more[3] = {{0, 0, 0}, {2, 0, 0}, {1, 3, 0}};
    const SPHERE3 t = SphereFromPoints(more, 3);
    for (const VECTOR3& p : more) EXPECT_LE(VECTOR3::Distance(p, t.centre), t.radius + 1e-5f);
    EXPECT_EQ(SphereFromPoints(nullptr, 0).radius, 0.0f);
}
