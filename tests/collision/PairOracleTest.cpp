// Pair tests against Bullet's GJK on random pairs: the contact answer outside a thin band
// around touching, and the distances behind the depths.
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btPointCollector.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>

#include "../math/MathTestUtil.h"
#include "collision/Capsule3.h"
#include "collision/CollisionTests.h"
#include "math/OOBox3.h"
#include "math/Plane3.h"
#include "math/Segment.h"
#include "math/Sphere.h"

using namespace vossik;
using test::Uniform;
using test::UniformVector;
using test::UnitQuaternion;
using test::UnitVector;

namespace {

constexpr int kPairs = 10000;
// Pairs closer to touching than this, on either side, are not compared for contact, because
// rounding could decide them differently in the two libraries.
constexpr double kBand = 1e-3;
constexpr double kScale = 10.0; // the shapes lie within about ten units
// Works out to 1e-3, the same width as the band.
constexpr double kDistanceTolerance = 1e-4 * kScale;

btVector3 Bt(const VECTOR3& v) { return btVector3(v.x, v.y, v.z); }

// A Bullet shape with its transform; points of hull shapes are in world space.
struct BTSHAPE {
    std::unique_ptr<btConvexShape> shape;
    btTransform transform = btTransform::getIdentity();
};

// Builds the Bullet twin of an engine shape. A type without a case leaves the shape pointer null,
// and such a result must not go on to GjkDistance, which needs both shapes.
BTSHAPE Bullet(CPRIMITIVE3& p)
{
    BTSHAPE out;
    switch (p.GetType()) {
    case CPRIMITIVE3::kSphere: {
        const auto& s = static_cast<SPHERE3&>(p);
        out.shape = std::make_unique<btSphereShape>(s.radius);
        out.transform.setOrigin(Bt(s.centre));
        break;
    }
    case CPRIMITIVE3::kOOBox: {
        auto& b = static_cast<OOBOX3&>(p);
        // Bullet takes half extents, while the engine's Size is the full edge length.
        auto box = std::make_unique<btBoxShape>(Bt(b.Size() * 0.5f));
        // Bullet counts a box's margin as part of its size and rounds the corners by it. With no
        // margin the corners stay sharp, as the engine's are.
        box->setMargin(0);
        VECTOR3 axes[3];
        b.GetAxes(axes);
        // Rows of the engine matrix are the box axes; Bullet's basis takes them as columns.
        out.transform.setBasis(btMatrix3x3(axes[0].x, axes[1].x, axes[2].x, axes[0].y, axes[1].y, axes[2].y,
                                           axes[0].z, axes[1].z, axes[2].z));
        out.transform.setOrigin(Bt(b.Centre()));
        out.shape = std::move(box);
        break;
    }
    case CPRIMITIVE3::kSegment:
    case CPRIMITIVE3::kCapsule: {
        // Both types become a hull of two points, which is a segment. A margin equal to the radius
        // grows it into a capsule; a margin of zero replaces Bullet's default, which would give
        // the plain segment a thickness.
        const bool capsule = p.GetType() == CPRIMITIVE3::kCapsule;
        const SEGMENT3& axis = capsule ? static_cast<CAPSULE3&>(p).axis : static_cast<SEGMENT3&>(p);
        auto hull = std::make_unique<btConvexHullShape>();
        hull->addPoint(Bt(axis.start));
        hull->addPoint(Bt(axis.end));
        hull->setMargin(capsule ? static_cast<CAPSULE3&>(p).radius : 0.0f);
        out.shape = std::move(hull);
        break;
    }
    default:
        break;
    }
    return out;
}

// Signed distance by GJK (EPA inside); margins count as part of the shapes.
double GjkDistance(const BTSHAPE& a, const BTSHAPE& b)
{
    // The solvers are made anew for each call, so nothing carries over from one pair to the next.
    btVoronoiSimplexSolver simplex;
    btGjkEpaPenetrationDepthSolver epa;
    btGjkPairDetector gjk(a.shape.get(), b.shape.get(), &simplex, &epa);
    btDiscreteCollisionDetectorInterface::ClosestPointInput input;
    input.m_transformA = a.transform;
    input.m_transformB = b.transform;
    btPointCollector out;
    gjk.getClosestPoints(input, out, nullptr);
    // Without a result the pair counts as overlapping: -1 lies well outside the band, so RunPairs
    // then expects a contact.
    return out.m_hasResult ? double(out.m_distance) : -1.0;
}

std::unique_ptr<CPRIMITIVE3> RandomShape(int type)
{
    switch (type) {
    case CPRIMITIVE3::kSphere:
        return std::make_unique<SPHERE3>(UniformVector(-3, 3), Uniform(0.3f, 2.5f));
    case CPRIMITIVE3::kOOBox:
        return std::make_unique<OOBOX3>(UniformVector(-3, 3), UniformVector(0.5f, 4), UnitQuaternion());
    case CPRIMITIVE3::kSegment: {
        const VECTOR3 a = UniformVector(-4, 4);
        // The length is at least 2, so the axis always has a direction to normalise when RunPairs
        // compares two of them.
        return std::make_unique<SEGMENT3>(a, a + UnitVector() * Uniform(2, 7));
    }
    case CPRIMITIVE3::kCapsule: {
        auto c = std::make_unique<CAPSULE3>();
        const VECTOR3 a = UniformVector(-4, 4);
        c->SetFromPoints(a, a + UnitVector() * Uniform(2, 7), Uniform(0.2f, 1.5f));
        return c;
    }
    default:
        return nullptr;
    }
}

// The pointer refers into the shape and lasts only as long as it does. Null for a shape without an
// axis, which turns off the parallel check in RunPairs.
const SEGMENT3* AxisOf(CPRIMITIVE3& p)
{
    if (p.GetType() == CPRIMITIVE3::kSegment) return &static_cast<SEGMENT3&>(p);
    if (p.GetType() == CPRIMITIVE3::kCapsule) return &static_cast<CAPSULE3&>(p).axis;
    return nullptr;
}

// Measures the offset from the centre along each box axis against half the size, so the axes must
// have unit length. A point on the surface counts as inside: with size 4 along an axis, an offset
// of 2 passes and 2.1 does not.
bool InsideBox(OOBOX3& box, const VECTOR3& p)
{
    VECTOR3 axes[3];
    box.GetAxes(axes);
    for (int i = 0; i < 3; ++i)
        if (std::fabs(VECTOR3::Dot(p - box.Centre(), axes[i])) > box.Size()[i] * 0.5f) return false;
    return true;
}

// Bullet's GJK can miss a short crossing of a two-point hull through a box corner; sampling the
// segment settles those (squared distance, about 0 when some sample lies inside the box).
double SampledSegmentBoxDistance(OOBOX3& box, const SEGMENT3& s)
{
    double best = 1e30;
    // 4001 samples, both ends included. The longest segment drawn, 7 units, is sampled about every
    // 0.00175 units.
    for (int k = 0; k <= 4000; ++k)
        best = std::min(best, double(OOBOX3::ClosestPoint(box, s.PointAt(float(k) / 4000.0f), nullptr, nullptr)));
    return best;
}

// The distance the test's depth stands for, when it stands for one: the gap between the shapes.
bool DistanceBehindDepth(CPRIMITIVE3& a, CPRIMITIVE3& b, const COLLISIONRESULT& r, double& gap)
{
    const int ta = a.GetType(), tb = b.GetType();
    if (!(r.flags & COLLISIONRESULT::kDepth)) return false;
    // For example, a centre 0.7 from the segment with radius 1 gives a gap of -0.3.
    if (ta == CPRIMITIVE3::kSphere && tb == CPRIMITIVE3::kSegment) {
        gap = r.depth - static_cast<SPHERE3&>(a).radius; // depth is the centre's distance
        return true;
    }
    if (ta == CPRIMITIVE3::kSphere && (tb == CPRIMITIVE3::kSphere || tb == CPRIMITIVE3::kCapsule)) {
        gap = -r.depth;
        return true;
    }
    if (ta == CPRIMITIVE3::kOOBox && tb == CPRIMITIVE3::kCapsule) {
        const auto& c = static_cast<CAPSULE3&>(b);
        // Radius minus depth is how far the axis lies from the box. With radius 0.8 and depth 0.3
        // the axis is 0.5 away and the gap is -0.3.
        if (c.radius - r.depth < 1e-3) return false; // axis inside the box: no distance to compare
        gap = -r.depth;
        return true;
    }
    // For the remaining pairs, sphere against box among them, only the contact answer is compared.
    return false;
}

void RunPairs(int typeA, int typeB)
{
    // Seeding from the type pair gives each test the same draws whatever tests ran before it.
    SeedRandom(uint32_t(1000 + typeA * 6 + typeB));
    int compared = 0, distances = 0, settledBySampling = 0;
    for (int i = 0; i < kPairs; ++i) {
        auto a = RandomShape(typeA);
        auto b = RandomShape(typeB);
        // Nearly parallel axes switch branch in the segment distance: keep them apart.
        const SEGMENT3* sa = AxisOf(*a);
        const SEGMENT3* sb = AxisOf(*b);
        // The absolute value treats opposite directions as parallel too. A cosine of 0.9 is an
        // angle of about 26 degrees.
        if (sa && sb && std::fabs(VECTOR3::Dot(sa->direction.GetNormalized(), sb->direction.GetNormalized())) > 0.9f)
            continue;
        const double distance = GjkDistance(Bullet(*a), Bullet(*b));
        if (typeA == CPRIMITIVE3::kOOBox && typeB == CPRIMITIVE3::kSegment) {
            // A segment wholly inside a box crosses no face: no contact by design.
            auto& box = static_cast<OOBOX3&>(*a);
            // GJK reports such a segment as overlapping, so comparing the answers would fail.
            if (InsideBox(box, sb->start) && InsideBox(box, sb->end)) continue;
        }
        COLLISIONRESULT r;
        const bool contact = COLLISIONTESTS::Get(typeA, typeB)(a.get(), b.get(), &r);
        if (std::fabs(distance) > kBand) {
            ++compared;
            // Sampling is tried only when the engine reports a contact that GJK denies. The limit
            // is on a squared distance, so 1e-9 means a sample within about 0.00003 units of the
            // box.
            if (contact != (distance < 0.0) && typeA == CPRIMITIVE3::kOOBox && typeB == CPRIMITIVE3::kSegment &&
                contact && SampledSegmentBoxDistance(static_cast<OOBOX3&>(*a), *sb) < 1e-9) {
                ++settledBySampling;
                continue;
            }
            ASSERT_EQ(contact, distance < 0.0) << a->GetTypeName() << "-" << b->GetTypeName() << " pair " << i
                                                << " distance " << distance;
        }
        double gap = 0.0;
        // Depths are compared inside the band as well, since only the yes or no answer is
        // unreliable there.
        if (contact && DistanceBehindDepth(*a, *b, r, gap)) {
            ++distances;
            ASSERT_NEAR(gap, distance, kDistanceTolerance) << a->GetTypeName() << "-" << b->GetTypeName() << " pair " << i;
        }
        // Checked on a miss too, because some tests write their result without a contact.
        for (float v : {r.normal.x, r.normal.y, r.normal.z, r.depth, r.point.x, r.point.y, r.point.z})
            ASSERT_TRUE(std::isfinite(v));
    }
    // These limits keep the test from passing on skipped pairs: over 5000 of the 10000 must be
    // compared, at most 5 settled by sampling, and over 500 depths checked for a sphere against
    // anything but a box.
    EXPECT_GT(compared, kPairs / 2);
    EXPECT_LE(settledBySampling, 5);
    if (typeA == CPRIMITIVE3::kSphere && typeB != CPRIMITIVE3::kOOBox) {
        EXPECT_GT(distances, kPairs / 20);
    }
}

} // namespace

TEST(PairOracle, SphereSphere) { RunPairs(CPRIMITIVE3::kSphere, CPRIMITIVE3::kSphere); }
TEST(PairOracle, SphereBox) { RunPairs(CPRIMITIVE3::kSphere, CPRIMITIVE3::kOOBox); }
TEST(PairOracle, SphereSegment) { RunPairs(CPRIMITIVE3::kSphere, CPRIMITIVE3::kSegment); }
TEST(PairOracle, SphereCapsule) { RunPairs(CPRIMITIVE3::kSphere, CPRIMITIVE3::kCapsule); }
TEST(PairOracle, BoxBox) { RunPairs(CPRIMITIVE3::kOOBox, CPRIMITIVE3::kOOBox); }
TEST(PairOracle, BoxSegment) { RunPairs(CPRIMITIVE3::kOOBox, CPRIMITIVE3::kSegment); }
TEST(PairOracle, BoxCapsule) { RunPairs(CPRIMITIVE3::kOOBox, CPRIMITIVE3::kCapsule); }
TEST(PairOracle, SegmentCapsule) { RunPairs(CPRIMITIVE3::kSegment, CPRIMITIVE3::kCapsule); }
TEST(PairOracle, CapsuleCapsule) { RunPairs(CPRIMITIVE3::kCapsule, CPRIMITIVE3::kCapsule); }

// Bullet's plane is one-sided; the engine's is not.
TEST(PairOracle, SpherePlaneIsTwoSided)
{
    SeedRandom(77);
    for (int i = 0; i < kPairs; ++i) {
        SPHERE3 s(UniformVector(-3, 3), Uniform(0.3f, 2.5f));
        PLANE3 p;
        p.SetFromNormalAndPoint(UnitVector(), UniformVector(-3, 3));
        // The absolute value makes both sides alike: a centre 1.5 from the plane on either side
        // with radius 2 gives a gap of -0.5, a contact.
        const float gap = std::fabs(p.Evaluate(s.centre)) - s.radius;
        if (std::fabs(gap) < 1e-4f) continue;
        ASSERT_EQ(COLLISIONTESTS::CheckSphere3Plane3(&s, &p, nullptr), gap < 0.0f) << i;
    }
}
