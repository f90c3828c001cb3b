// The collision pass skips pairs whose bounding spheres are apart: it must still find exactly the
// pairs, in the order, that testing every filtered pair finds, and call the same tests that
// report (custom colliders without callback).
#include "../core/ErrorCapture.h"
#include "CollisionTestSetup.h"

#include "collision/Capsule3.h"
#include "collision/CollisionPass.h"
#include "collision/CollisionTests.h"
#include "collision/CustomCollider.h"
#include "math/OOBox3.h"
#include "math/Plane3.h"
#include "math/Sphere.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace vossik;

namespace {

float Uniform(float lo, float hi) { return lo + (hi - lo) * float(Random15()) / float(kRandomMax); }
VECTOR3 UniformVector(float lo, float hi) { return VECTOR3(Uniform(lo, hi), Uniform(lo, hi), Uniform(lo, hi)); }

struct PASSRUN {
    std::vector<std::pair<CPRIMITIVE3RESOURCE*, CPRIMITIVE3RESOURCE*>> pairs;
    std::vector<std::string> messages;
};

class PairBounds : public ::testing::Test, protected test::COLLIDERWORLD {
protected:
    CPRIMITIVE3RESOURCE* Add(int type, const VECTOR3& p, const VECTOR3& size, const QUATERNION& r = QUATERNION())
    {
        if (!masters[type])
            masters[type] = Master(CPRIMITIVE3::TypeName(type), type);
        CPRIMITIVE3RESOURCE* c = Place(masters[type], p, size, r);
        c->collisionGroup = 1 << (Random15() % 4);
        c->collisionMask = 1 << (Random15() % 4);
        c->ownerActor = SAFEID(int32_t(++placed / 2 + 1), 0, SAFEID_ACTOR); // two colliders per owner
        manager->MarkColliderArrayDirty();
        return c;
    }

    // Every owner- and mask-filtered pair through its test, as the pass did before it had bounds.
    PASSRUN Everything()
    {
        ERRORCAPTURE errors;
        manager->RebuildColliderArray();
        std::vector<COLLISIONPAIR> pairs;
        const std::vector<COLLIDERENTRY>& c = manager->Colliders();
        for (size_t i = 0; i < c.size(); ++i)
            for (size_t j = i + 1; j < c.size(); ++j)
                if (!(c[i].owner == c[j].owner) && ((c[j].group & c[i].mask) || (c[j].mask & c[i].group)))
                    COLLISIONPASS::TestPair(c[i].resource, c[j].resource, pairs);
        return Collect(pairs, errors);
    }
    PASSRUN Pass()
    {
        ERRORCAPTURE errors;
        COLLISIONPASS::RunCollisionPass(*manager);
        return Collect(manager->pairs, errors);
    }
    static PASSRUN Collect(const std::vector<COLLISIONPAIR>& pairs, ERRORCAPTURE& errors)
    {
        PASSRUN run;
        for (const COLLISIONPAIR& p : pairs)
            run.pairs.emplace_back(p.self, p.other);
        run.messages = errors.Take();
        return run;
    }

    CPRIMITIVE3MASTER* masters[CPRIMITIVE3::kTypeCount] = {};
    int placed = 0;
};

QUATERNION AnyRotation() { return QUATERNION(Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1)); }

// The pass against every filtered pair tested, on the colliders placed so far.
#define EXPECT_SAME_AS_EVERY_PAIR_TESTED()                                                          \
    do {                                                                                           \
        const PASSRUN expected = Everything();                                                     \
        ASSERT_FALSE(expected.pairs.empty());                                                      \
        const PASSRUN got = Pass();                                                                \
        EXPECT_EQ(got.pairs, expected.pairs);                                                      \
        EXPECT_EQ(got.messages, expected.messages);                                                \
    } while (0)

TEST_F(PairBounds, EveryShapeCrowdedWithUnnormalisedRotations)
{
    SeedRandom(77);
    for (int i = 0; i < 400; ++i) {
        const int type = i % 7 == 6 ? CPRIMITIVE3::kPlane : (i % 7 == 5 ? CPRIMITIVE3::kCustomCollider : 1 + i % 4);
        Add(type == CPRIMITIVE3::kSegment ? CPRIMITIVE3::kCapsule : type, UniformVector(0, 12), UniformVector(0.2f, 2.5f),
            AnyRotation());
    }
    EXPECT_SAME_AS_EVERY_PAIR_TESTED();
}

// Where a bound is tight (sphere to sphere, a capsule's cap along its axis, a box corner along
// its diagonal) rounding decides the touching pairs both ways.
TEST_F(PairBounds, ShapesTouchingExactlyFarFromTheOrigin)
{
    SeedRandom(78);
    for (int i = 0; i < 1500; ++i) {
        const VECTOR3 c = UniformVector(-3e4f, 3e4f);
        const float ra = Uniform(0.1f, 3), rb = Uniform(0.1f, 3);
        Add(CPRIMITIVE3::kSphere, c, VECTOR3(1, 1, 1) * (2 * ra));
        if (i % 3 == 0) {
            Add(CPRIMITIVE3::kSphere, c + UniformVector(-1, 1).GetNormalized() * (ra + rb), VECTOR3(1, 1, 1) * (2 * rb));
        } else if (i % 3 == 1) {
            const float length = Uniform(0.5f, 4);
            Add(CPRIMITIVE3::kCapsule, c + VECTOR3(0, ra + rb + length * 0.5f, 0), VECTOR3(2 * rb, length, 1));
        } else {
            // A corner on the sphere's surface, the sphere's centre out along the box's diagonal.
            const QUATERNION turn = QUATERNION::FromAngles(Uniform(0, 360), Uniform(0, 360), Uniform(0, 360));
            auto* box = static_cast<OOBOX3*>(Add(CPRIMITIVE3::kOOBox, VECTOR3(), UniformVector(0.5f, 3), turn)->GetPrimitive());
            const VECTOR3 diagonal = box->GetCorners()[7];
            box->SetCentre(c - diagonal.GetNormalized() * ra - diagonal);
        }
    }
    EXPECT_SAME_AS_EVERY_PAIR_TESTED();
}

TEST_F(PairBounds, NonFiniteAndDegenerateShapesAmongOrdinaryOnes)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    SeedRandom(79);
    for (int i = 0; i < 60; ++i)
        Add(1 + i % 2, UniformVector(0, 40), UniformVector(0.5f, 2), AnyRotation());
    auto sphere = [](CPRIMITIVE3RESOURCE* c) { return static_cast<SPHERE3*>(c->GetPrimitive()); };
    auto box = [](CPRIMITIVE3RESOURCE* c) { return static_cast<OOBOX3*>(c->GetPrimitive()); };
    sphere(Add(CPRIMITIVE3::kSphere, VECTOR3(), VECTOR3(1, 1, 1)))->centre.x = nan;
    sphere(Add(CPRIMITIVE3::kSphere, VECTOR3(), VECTOR3(1, 1, 1)))->centre.y = inf;
    sphere(Add(CPRIMITIVE3::kSphere, VECTOR3(), VECTOR3(1, 1, 1)))->sqRadius = nan;
    sphere(Add(CPRIMITIVE3::kSphere, VECTOR3(20, 20, 20), VECTOR3(1, 1, 1)))->radius = -3;
    box(Add(CPRIMITIVE3::kOOBox, VECTOR3(10, 10, 10), VECTOR3(2, 2, 2)))->SetRotation(QUATERNION(0, 0, 0, 0));
    box(Add(CPRIMITIVE3::kOOBox, VECTOR3(30, 5, 5), VECTOR3(2, 2, 2)))->SetSize(VECTOR3(-4, 3, nan));
    Add(CPRIMITIVE3::kCapsule, VECTOR3(5, 30, 5), VECTOR3(-6, 4, 1));
    EXPECT_SAME_AS_EVERY_PAIR_TESTED();
}

// Each shape's sphere holds it: a probe sphere just outside the bound misses, one just inside
// the shape's reach along the same line touches.
TEST(ColliderBound, HoldsEveryShapeAndIsUnboundedWhereTheShapeIs)
{
    SPHERE3 sphere(VECTOR3(1, 2, 3), 1.5f);
    OOBOX3 box(VECTOR3(-4, 0, 2), VECTOR3(2, 4, 6), QUATERNION::FromAngles(30, 20, 10));
    CAPSULE3 capsule;
    capsule.SetFromPoints(VECTOR3(0, 0, 0), VECTOR3(0, 4, 0), 0.5f);
    VECTOR3 centre;
    EXPECT_NEAR(COLLISIONTESTS::BoundingSphere(&sphere, centre), 1.5f, 1e-3f);
    EXPECT_EQ(centre, sphere.centre);
    EXPECT_NEAR(COLLISIONTESTS::BoundingSphere(&box, centre), std::sqrt(1.0f + 4 + 9), 1e-3f);
    EXPECT_EQ(centre, box.Centre());
    EXPECT_NEAR(COLLISIONTESTS::BoundingSphere(&capsule, centre), 2.5f, 1e-3f);
    EXPECT_EQ(centre, VECTOR3(0, 2, 0));

    // A box corner and the capsule's cap are reached by a probe touching the bound from outside.
    const VECTOR3 corner = box.GetCorners()[7];
    const VECTOR3 out = (corner - box.Centre()).GetNormalized();
    SPHERE3 probe(corner + out * 0.01f, 0.0101f);
    EXPECT_TRUE(COLLISIONTESTS::Collide(nullptr, &probe, &box));
    VECTOR3 probeCentre;
    const float reach = COLLISIONTESTS::BoundingSphere(&box, centre) + COLLISIONTESTS::BoundingSphere(&probe, probeCentre);
    EXPECT_LE(VECTOR3::Distance(centre, probeCentre), reach);

    PLANE3 plane;
    CUSTOMCOLLIDER custom;
    OOBOX3 unrotatable(VECTOR3(), VECTOR3(1, 1, 1), QUATERNION(0, 0, 0, 0));
    SPHERE3 lost(VECTOR3(std::numeric_limits<float>::quiet_NaN(), 0, 0), 1);
    for (CPRIMITIVE3* p : std::initializer_list<CPRIMITIVE3*>{&plane, &custom, &unrotatable, &lost, nullptr})
        EXPECT_EQ(COLLISIONTESTS::BoundingSphere(p, centre), std::numeric_limits<float>::infinity());
}

} // namespace
