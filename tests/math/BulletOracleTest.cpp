// Segment-box and segment-segment distances against brute-force sampling and Bullet's GJK.
#include <algorithm>
#include <cmath>

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btPointCollector.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>

#include "MathTestUtil.h"
#include "math/GeometricQueries.h"

using namespace vossik;
using test::Uniform;
using test::UniformVector;
using test::UnitQuaternion;
using test::UnitVector;

namespace {

// Random cases per test. The two segment tests also demand that more than kPairs / 2 = 1000 of
// them reach the GJK comparison.
constexpr int kPairs = 2000;

btVector3 Bt(const VECTOR3& v) { return btVector3(v.x, v.y, v.z); }

// Distance between two convex shapes by GJK with zero margins; negative when they meet.
double GjkDistance(const btConvexShape& a, const btTransform& ta, const btConvexShape& b, const btTransform& tb)
{
    btVoronoiSimplexSolver simplex;
    btGjkEpaPenetrationDepthSolver epa;
    // GJK alone measures separated shapes; the EPA solver takes over when they overlap and yields
    // the negative depth.
    btGjkPairDetector gjk(&a, &b, &simplex, &epa);
    btDiscreteCollisionDetectorInterface::ClosestPointInput input;
    input.m_transformA = ta;
    input.m_transformB = tb;
    btPointCollector out;
    gjk.getClosestPoints(input, out, nullptr);
    // A missing result becomes -1, which is below the callers' 1e-2 threshold, so such a pair is
    // treated like one that overlaps.
    return out.m_hasResult ? double(out.m_distance) : -1.0;
}

// The end lies 1 to 10 units from the start, so the segment never shrinks to a point. It may leave
// the cube of the given spread.
SEGMENT3 RandomSegment(float spread)
{
    const VECTOR3 start = UniformVector(-spread, spread);
    return SEGMENT3(start, start + UnitVector() * Uniform(1, 10));
}

// GJK only asks a shape for its farthest point in a direction, so a hull of two points serves as a
// segment. The points are in world space, hence the identity transforms at the calls. A non-zero
// margin would turn the segment into a capsule and shorten the distances.
struct SegmentShape {
    btConvexHullShape shape;
    explicit SegmentShape(const SEGMENT3& s)
    {
        shape.addPoint(Bt(s.start));
        shape.addPoint(Bt(s.end));
        shape.setMargin(0);
    }
};

} // namespace

TEST(BulletOracle, SegmentBoxDistance)
{
    SeedRandom(201);
    int compared = 0;
    for (int i = 0; i < kPairs; ++i) {
        const VECTOR3 size = UniformVector(0.2f, 6);
        const QUATERNION rot = UnitQuaternion();
        OOBOX3 box(UniformVector(-3, 3), size, rot);
        const SEGMENT3 seg = RandomSegment(10);
        SEGMENTBOXQUERY q;
        q.box = &box;
        q.segment = &seg;
        const float d2 = SqDistSegmentBox(q);
        ASSERT_GE(d2, 0.0f);
        // The tolerance is absolute up to a squared distance of 1 and relative above it: 1e-4 for
        // d2 = 0.5, 5e-3 for d2 = 50.
        EXPECT_NEAR(VECTOR3::DistanceSquared(q.pointOnSegment, q.pointOnBox), d2, 1e-4f * std::max(1.0f, d2));
        // The stored box point is on the box, the segment point on the segment.
        EXPECT_LE(OOBOX3::ClosestPoint(box, q.pointOnBox, nullptr, nullptr), 1e-6f);
        EXPECT_LE(SqDistPointSegment(q.pointOnSegment, seg), 1e-6f);

        // Never above a sampled minimum along the segment (point-box distance is exact).
        float sampled = 1e30f;
        // Sampling bounds d2 from above only, since a sample can miss the true minimum but not
        // undercut it. A result that is too small is left to the point checks above and to GJK
        // below.
        for (int s = 0; s <= 200; ++s)
            sampled = std::min(sampled, OOBOX3::ClosestPoint(box, seg.PointAt(float(s) / 200.0f), nullptr, nullptr));
        EXPECT_LE(d2, sampled * (1 + 1e-5f) + 1e-6f) << "pair " << i;

        // Bullet takes half extents, while size holds full edge lengths: an edge of 6 is passed as
        // 3.
        btBoxShape shape(btVector3(size.x * 0.5f, size.y * 0.5f, size.z * 0.5f));
        shape.setMargin(0);
        SegmentShape segShape(seg);
        btTransform tb(btQuaternion(rot.x, rot.y, rot.z, rot.w), Bt(box.Centre()));
        const double gjk = GjkDistance(segShape.shape, btTransform::getIdentity(), shape, tb);
        // Overlapping and nearly touching pairs are left out. The tolerance is relative, so at a
        // distance of 0.01 it would already be down to 1e-5.
        if (gjk > 1e-2) {
            ++compared;
            EXPECT_NEAR(std::sqrt(d2), gjk, 1e-3 * gjk) << "pair " << i;
        }
    }
    // Without this the test could pass with hardly any pair having been compared.
    EXPECT_GT(compared, kPairs / 2);
}

TEST(BulletOracle, PointBoxClosestPoint)
{
    SeedRandom(202);
    for (int i = 0; i < kPairs; ++i) {
        const VECTOR3 size = UniformVector(0.2f, 6);
        const QUATERNION rot = UnitQuaternion();
        OOBOX3 box(UniformVector(-3, 3), size, rot);
        const VECTOR3 p = UniformVector(-10, 10);
        VECTOR3 closest;
        const float d2 = OOBOX3::ClosestPoint(box, p, nullptr, &closest);
        // Not above the nearest of a grid of points on the box.
        VECTOR3 axes[3];
        box.GetAxes(axes);
        float sampled = 1e30f;
        // The 9 x 9 x 9 grid covers the interior as well as the faces: index 0 gives -0.5 of the
        // edge, 4 the centre, 8 gives +0.5.
        for (int a = 0; a <= 8; ++a)
            for (int b = 0; b <= 8; ++b)
                for (int c = 0; c <= 8; ++c) {
                    const VECTOR3 local((a / 8.0f - 0.5f) * size.x, (b / 8.0f - 0.5f) * size.y, (c / 8.0f - 0.5f) * size.z);
                    const VECTOR3 w = box.Centre() + axes[0] * local.x + axes[1] * local.y + axes[2] * local.z;
                    sampled = std::min(sampled, VECTOR3::DistanceSquared(p, w));
                }
        EXPECT_LE(d2, sampled + 1e-5f);

        btBoxShape shape(btVector3(size.x * 0.5f, size.y * 0.5f, size.z * 0.5f));
        shape.setMargin(0);
        btConvexHullShape point;
        point.addPoint(Bt(p));
        point.setMargin(0);
        const double gjk = GjkDistance(point, btTransform::getIdentity(), shape,
                                       btTransform(btQuaternion(rot.x, rot.y, rot.z, rot.w), Bt(box.Centre())));
        // When GJK reports contact or at most 0.01, the squared distance may be at most 0.01 *
        // 0.01 = 1e-4.
        if (gjk > 1e-2) EXPECT_NEAR(std::sqrt(d2), gjk, 1e-3 * gjk) << "pair " << i;
        else EXPECT_LE(d2, 1e-4f);
    }
}

TEST(BulletOracle, SegmentSegmentDistance)
{
    SeedRandom(203);
    int compared = 0;
    for (int i = 0; i < kPairs; ++i) {
        const SEGMENT3 a = RandomSegment(6), b = RandomSegment(6);
        const float A = VECTOR3::Dot(a.direction, a.direction), B = VECTOR3::Dot(a.direction, b.direction);
        const float C = VECTOR3::Dot(b.direction, b.direction);
        // A * C - B * B is the squared length of the cross product of the directions: 36 for
        // lengths 2 and 3 at a right angle, 0 for parallel ones. Nearly parallel pairs are skipped
        // because their closest points are poorly determined.
        if (A * C - B * B < 0.01f) continue;
        VECTOR3 onB;
        const float d2 = SqDistSegmentSegment(a, b, &onB);
        EXPECT_LE(SqDistPointSegment(onB, b), 1e-6f);

        float sampled = 1e30f;
        // Only a is sampled, as the distance from each sample to b is computed directly.
        for (int s = 0; s <= 400; ++s) sampled = std::min(sampled, SqDistPointSegment(a.PointAt(s / 400.0f), b));
        EXPECT_LE(d2, sampled * (1 + 1e-4f) + 1e-5f) << "pair " << i;

        SegmentShape sa(a), sb(b);
        const double gjk = GjkDistance(sa.shape, btTransform::getIdentity(), sb.shape, btTransform::getIdentity());
        if (gjk > 1e-2) {
            ++compared;
            EXPECT_NEAR(std::sqrt(d2), gjk, 1e-3 * gjk) << "pair " << i;
        }
    }
    EXPECT_GT(compared, kPairs / 2);
}
