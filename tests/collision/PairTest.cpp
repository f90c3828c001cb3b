// The pair tests and their dispatch: contact, written details and the mended degenerate cases.
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../math/MathTestUtil.h"
#include "collision/Capsule3.h"
#include "collision/CollisionTests.h"
#include "collision/CustomCollider.h"
#include "core/base/ErrorLog.h"
#include "math/OOBox3.h"
#include "math/Plane3.h"
#include "math/Segment.h"
#include "math/Sphere.h"

using namespace vossik;
using test::Near3;

namespace {

// The builders return the base type, so the table can hold any mix of shapes and the pair test is
// picked from the type at run time.
std::unique_ptr<CPRIMITIVE3> Sphere(VECTOR3 c, float r) { return std::make_unique<SPHERE3>(c, r); }
std::unique_ptr<CPRIMITIVE3> Box(VECTOR3 c, VECTOR3 size, QUATERNION q = QUATERNION())
{
    return std::make_unique<OOBOX3>(c, size, q);
}
std::unique_ptr<CPRIMITIVE3> Plane(VECTOR3 n, float d) { return std::make_unique<PLANE3>(n, d); }
std::unique_ptr<CPRIMITIVE3> Segment(VECTOR3 a, VECTOR3 b) { return std::make_unique<SEGMENT3>(a, b); }
std::unique_ptr<CPRIMITIVE3> Capsule(VECTOR3 a, VECTOR3 b, float r)
{
    auto c = std::make_unique<CAPSULE3>();
    c->SetFromPoints(a, b, r);
    return c;
}

// One row of the table: two shapes, the expected answer and the details expected with it. The
// fields are filled by position, so their order matters, and a row may leave off trailing ones
// that its flags do not call for.
struct PAIRCASE {
    const char* name;
    // Functions rather than shapes, because a row must be copyable to go from the braced list into
    // the vector and a unique_ptr is not. Each call builds a fresh shape.
    std::function<std::unique_ptr<CPRIMITIVE3>()> a, b;
    bool contact;
    // Compared as a whole, so a test that writes more than the row expects fails as well. Zero
    // means that nothing may be flagged.
    uint8_t flags;        // what the test writes
    VECTOR3 normal = {};  // checked when flag 1 is expected
    float depth = 0.0f;   // flag 2
    VECTOR3 point = {};   // flag 4
};

// Fills the normal's place in rows that expect only a point; without the normal flag it is never
// compared.
const VECTOR3 kNone;

// What depth means varies by pair. Spheres give the overlap: radii 1 and 1.5 at distance 2 give
// 0.5. A plane or segment gives the distance from the sphere's centre: 1.5 for the sphere below
// the plane, although it overlaps by only 0.5. A box met by a segment gives the way along the
// segment to the face: from x = -5 to -1 is 4. Touching differs as well: spheres at exactly the
// sum of their radii are in contact, with depth 0, while a sphere tangent to a plane is not.
std::vector<PAIRCASE> Cases()
{
    // Normal 1, depth 2 and point 4 together. Rows with 3 expect no point, as for a box against a
    // sphere or capsule. At a box edge the sphere's contact uses the true distance but its depth
    // uses one face: a centre 0.3 and 0.4 outside two faces is 0.5 away, so radius 0.6 touches,
    // and the depth is 0.6 - 0.4 = 0.2. A segment crossing a plane gets its point by proportion:
    // from y = -1 to 3 it crosses a quarter of the way along, at x = 0.5.
    const uint8_t kAll = 7;
    return {
        {"touching spheres", [] { return Sphere({0, 0, 0}, 1); }, [] { return Sphere({3, 0, 0}, 2); }, true, kAll,
         {1, 0, 0}, 0.0f, {1, 0, 0}},
        // Equal types run with B first: the point lies on A's surface.
        {"overlapping spheres", [] { return Sphere({0, 0, 0}, 1); }, [] { return Sphere({0, 2, 0}, 1.5f); }, true,
         kAll, {0, 1, 0}, 0.5f, {0, 1, 0}},
        {"apart spheres", [] { return Sphere({0, 0, 0}, 1); }, [] { return Sphere({0, 2.01f, 0}, 1); }, false, 0},
        {"coincident sphere centres", [] { return Sphere({1, 1, 1}, 1); }, [] { return Sphere({1, 1, 1}, 2); }, true,
         kAll, {0, 0, 0}, 3.0f, {1, 1, 1}},
        {"sphere tangent to plane", [] { return Sphere({0, 2, 0}, 2); }, [] { return Plane({0, 1, 0}, 0); }, false, 0},
        {"sphere above plane", [] { return Sphere({0, 1.5f, 0}, 2); }, [] { return Plane({0, 1, 0}, 0); }, true,
         kAll, {0, -1, 0}, 1.5f, {0, 0, 0}},
        {"sphere below plane", [] { return Sphere({3, -1.5f, 0}, 2); }, [] { return Plane({0, 1, 0}, 0); }, true,
         kAll, {0, 1, 0}, 1.5f, {3, 0, 0}},
        {"sphere centre inside box", [] { return Sphere({0.8f, 0, 0}, 0.5f); },
         [] { return Box({0, 0, 0}, {2, 4, 6}); }, true, 3, {-1, 0, 0}, 0.7f},
        {"sphere beside box face", [] { return Sphere({0, -2.5f, 0}, 0.6f); },
         [] { return Box({0, 0, 0}, {2, 4, 6}); }, true, 3, {0, 1, 0}, 0.1f},
        {"sphere off box edge", [] { return Sphere({1.5f, 2.5f, 0}, 0.7f); },
         [] { return Box({0, 0, 0}, {2, 4, 6}); }, false, 0},
        {"sphere on box edge", [] { return Sphere({1.3f, 2.4f, 0}, 0.6f); },
         [] { return Box({0, 0, 0}, {2, 4, 6}); }, true, 3, {0, -1, 0}, 0.2f},
        {"sphere misses segment, result still written", [] { return Sphere({0, 0, 0}, 1); },
         [] { return Segment({3, -1, 0}, {3, 1, 0}); }, false, kAll, {3, 0, 0}, 3.0f, {3, 0, 0}},
        {"sphere meets segment end", [] { return Sphere({0, 0, 0}, 1); },
         [] { return Segment({0.5f, 0.5f, 0}, {3, 3, 0}); }, true, kAll, {0.5f, 0.5f, 0}, std::sqrt(0.5f),
         {0.5f, 0.5f, 0}},
        {"sphere against capsule", [] { return Sphere({0, 0, 0}, 1); },
         [] { return Capsule({2, -5, 0}, {2, 5, 0}, 1.5f); }, true, kAll, {1, 0, 0}, 0.5f, {2, 0, 0}},
        {"sphere off capsule end", [] { return Sphere({0, 0, 0}, 1); },
         [] { return Capsule({0, 3, 0}, {0, 9, 0}, 1.9f); }, false, 0},
        {"box on plane", [] { return Box({0, 1, 0}, {2, 2, 2}, QUATERNION::FromAngles(0, 0, 45)); },
         [] { return Plane({0, 1, 0}, 0); }, true, 0},
        {"box above plane", [] { return Box({0, 1.5f, 0}, {2, 2, 2}); }, [] { return Plane({0, 1, 0}, 0); }, false,
         0},
        {"segment inside box", [] { return Box({0, 0, 0}, {2, 2, 2}); },
         [] { return Segment({-0.5f, 0, 0}, {0.5f, 0.2f, 0}); }, false, 0},
        {"segment through box", [] { return Box({0, 0, 0}, {2, 2, 2}); },
         [] { return Segment({-5, 0.2f, 0.1f}, {5, 0.2f, 0.1f}); }, true, kAll, {-1, 0, 0}, 4.0f,
         {-1, 0.2f, 0.1f}},
        {"segment through box, reversed", [] { return Box({0, 0, 0}, {2, 2, 2}); },
         [] { return Segment({5, 0.2f, 0.1f}, {-5, 0.2f, 0.1f}); }, true, kAll, {1, 0, 0}, 4.0f, {1, 0.2f, 0.1f}},
        {"segment leaving box", [] { return Box({0, 0, 0}, {2, 2, 2}); },
         [] { return Segment({0, 0, 0}, {0, 5, 0}); }, true, kAll, {0, 1, 0}, 1.0f, {0, 1, 0}},
        {"segment beside box", [] { return Box({0, 0, 0}, {2, 2, 2}); },
         [] { return Segment({-5, 1.5f, 0}, {5, 1.5f, 0}); }, false, 0},
        {"box against capsule", [] { return Box({0, 0, 0}, {2, 2, 2}); },
         [] { return Capsule({1.5f, -3, 0}, {1.5f, 3, 0}, 0.8f); }, true, 3, {1, 0, 0}, 0.3f},
        {"box beside capsule", [] { return Box({0, 0, 0}, {2, 2, 2}); },
         [] { return Capsule({2, -3, 0}, {2, 3, 0}, 0.9f); }, false, 0},
        // A segment short of the plane, on either side, does not touch it.
        {"plane and segment above it", [] { return Plane({0, 1, 0}, 0); },
         [] { return Segment({0, 5, 0}, {1, 6, 0}); }, false, 0},
        {"plane and segment below it", [] { return Plane({0, 1, 0}, 2); },
         [] { return Segment({0, -5, 0}, {1, -2.5f, 0}); }, false, 0},
        {"plane and segment crossing it", [] { return Plane({0, 1, 0}, 0); },
         [] { return Segment({0, -1, 0}, {2, 3, 0}); }, true, kAll, {0, 1, 0}, 0.0f, {0.5f, 0, 0}},
        {"plane and segment ending on it", [] { return Plane({0, 1, 0}, 0); },
         [] { return Segment({3, -4, 0}, {2, 0, 0}); }, true, kAll, {0, 1, 0}, 0.0f, {2, 0, 0}},
        {"plane and segment starting on it", [] { return Plane({0, 1, 0}, 0); },
         [] { return Segment({2, 0, 0}, {3, 4, 0}); }, true, kAll, {0, 1, 0}, 0.0f, {2, 0, 0}},
        {"plane and segment lying in it", [] { return Plane({0, 1, 0}, 0); },
         [] { return Segment({2, 0, 0}, {4, 0, 2}); }, true, kAll, {0, 1, 0}, 0.0f, {3, 0, 1}},
        {"segment entering capsule", [] { return Segment({-5, 0, 0}, {5, 0, 0}); },
         [] { return Capsule({0, -5, 0}, {0, 5, 0}, 1); }, true, 4, kNone, 0, {-1, 0, 0}},
        {"segment starting inside capsule", [] { return Segment({0.5f, 0, 0}, {5, 0, 0}); },
         [] { return Capsule({0, -5, 0}, {0, 5, 0}, 1); }, true, 4, kNone, 0, {1, 0, 0}},
        {"zero-length segment in capsule", [] { return Segment({0.2f, 1, 0}, {0.2f, 1, 0}); },
         [] { return Capsule({0, -5, 0}, {0, 5, 0}, 1); }, true, 4, kNone, 0, {0.2f, 1, 0}},
        {"segment past capsule", [] { return Segment({-5, 0, 2}, {5, 0, 2}); },
         [] { return Capsule({0, -5, 0}, {0, 5, 0}, 1.9f); }, false, 0},
        {"crossing capsules", [] { return Capsule({-5, 0, 0}, {5, 0, 0}, 1); },
         [] { return Capsule({0, -5, 2}, {0, 5, 2}, 1); }, true, 0},
        {"apart capsules", [] { return Capsule({-5, 0, 0}, {5, 0, 0}, 1); },
         [] { return Capsule({0, -5, 2.1f}, {0, 5, 2.1f}, 1); }, false, 0},
        {"parallel boxes overlapping on a diagonal", [] { return Box({0, 0, 0}, {2, 2, 2}); },
         [] { return Box({1.9f, 1.9f, 0}, {2, 2, 2}); }, true, 0},
        {"parallel boxes apart on a diagonal", [] { return Box({0, 0, 0}, {2, 2, 2}); },
         [] { return Box({2.05f, 2.05f, 0}, {2, 2, 2}); }, false, 0},
        {"turned boxes apart only on an edge axis",
         [] { return Box({0, 0, 0}, {2, 2, 2}, QUATERNION::FromAngles(45, 0, 0)); },
         [] { return Box({2.3f, 0, 2.3f}, {2, 2, 2}, QUATERNION::FromAngles(0, 45, 0)); }, false, 0},
        {"unsupported pair", [] { return Plane({0, 1, 0}, 0); }, [] { return Plane({0, 1, 0}, 1); }, false, 0},
    };
}

} // namespace

// Runs every row three times: without a result, with one, and with the shapes swapped.
TEST(PairTests, Table)
{
    for (const PAIRCASE& c : Cases()) {
        SCOPED_TRACE(c.name);
        auto a = c.a();
        auto b = c.b();
        // The result is optional, and asking for it must not change the answer.
        EXPECT_EQ(COLLISIONTESTS::Collide(nullptr, a.get(), b.get()), c.contact);
        // Made anew for each row because the tests add their flags to those already set; a reused
        // result would carry over flags from the row before.
        COLLISIONRESULT r;
        EXPECT_EQ(COLLISIONTESTS::Collide(&r, a.get(), b.get()), c.contact);
        EXPECT_EQ(r.flags, c.flags);
        // Only flagged details are compared, since the other fields hold nothing the row
        // describes. This follows the flags and not the contact: the sphere that misses the
        // segment still has all three checked.
        if (c.flags & COLLISIONRESULT::kNormal) {
            EXPECT_TRUE(Near3(r.normal, c.normal, 1e-5f));
        }
        if (c.flags & COLLISIONRESULT::kDepth) {
            EXPECT_NEAR(r.depth, c.depth, 1e-5f);
        }
        if (c.flags & COLLISIONRESULT::kPoint) {
            EXPECT_TRUE(Near3(r.point, c.point, 1e-5f));
        }
        // Covers the fields that are not flagged too, so a division by zero in a degenerate row,
        // such as coincident centres or a zero-length segment, cannot go unnoticed.
        for (float v : {r.normal.x, r.normal.y, r.normal.z, r.depth, r.point.x, r.point.y, r.point.z})
            EXPECT_TRUE(std::isfinite(v));

        // Swapped, the answer is the same and the normal is told from the other side.
        COLLISIONRESULT s;
        // Depth and point are left out of the swapped check because the point can move with the
        // order. For the overlapping spheres it lies on the first one's surface, at y = 1 as
        // listed but at y = 0.5 when the other sphere comes first.
        EXPECT_EQ(COLLISIONTESTS::Collide(&s, b.get(), a.get()), c.contact);
        EXPECT_EQ(s.flags, c.flags);
        if (c.flags & COLLISIONRESULT::kNormal) {
            EXPECT_TRUE(Near3(s.normal, c.normal * -1.0f, 1e-5f));
        }
    }
}

// Compares the sphere and box test called directly with the same pair sent through Collide, box
// first. Collide has to swap the shapes for the test and then turn the normal round, leaving the
// depth alone.
TEST(PairTests, BoxFirstNegatesTheSphereBoxNormal)
{
    OOBOX3 box(VECTOR3(0, 0, 0), VECTOR3(2, 2, 2), QUATERNION());
    // The centre is 0.5 outside the face at x = 1, so a radius of 1 reaches 0.5 into the box.
    SPHERE3 sphere(VECTOR3(1.5f, 0, 0), 1.0f);
    COLLISIONRESULT direct, viaBox;
    ASSERT_TRUE(COLLISIONTESTS::CheckSphere3OOBox3(&sphere, &box, &direct));
    ASSERT_TRUE(COLLISIONTESTS::Collide(&viaBox, &box, &sphere));
    EXPECT_EQ(direct.normal, VECTOR3(-1, 0, 0));
    EXPECT_EQ(viaBox.normal, VECTOR3(1, 0, 0)); // from the box toward the sphere
    EXPECT_EQ(viaBox.depth, direct.depth);
}

TEST(PairTests, FlagsAreOredAndNullsRefused)
{
    SPHERE3 a(VECTOR3(0, 0, 0), 1), b(VECTOR3(1, 0, 0), 1);
    COLLISIONRESULT r;
    // A bit that none of the three detail flags uses. It must survive the call: 0x80 with 7 added
    // gives 0x87.
    r.flags = 0x80;
    EXPECT_TRUE(COLLISIONTESTS::Collide(&r, &a, &b));
    EXPECT_EQ(r.flags, 0x87);
    EXPECT_FALSE(COLLISIONTESTS::Collide(&r, nullptr, &b));
    EXPECT_FALSE(COLLISIONTESTS::Collide(&r, &a, nullptr));
    // The pair test refuses null by itself, not only when it is reached through Collide.
    EXPECT_FALSE(COLLISIONTESTS::CheckSphere3Sphere3(&a, nullptr, &r));
    // A pair without a test yields a function that can still be called, not a null pointer, so
    // callers such as RunPairs can use what Get returns directly.
    EXPECT_EQ(COLLISIONTESTS::Get(3, 3), &COLLISIONTESTS::NoCollisionTest);
    EXPECT_EQ(COLLISIONTESTS::Get(0, 9), &COLLISIONTESTS::NoCollisionTest);
}

TEST(PairTests, CustomColliderAsksItsCallback)
{
    std::vector<std::string> reports;
    // The hook writes into a local vector, so it is removed again before the test ends.
    ERRORLOG::SetTestHook([&](const char* m) { reports.push_back(m); });
    CUSTOMCOLLIDER bare;
    SPHERE3 sphere(VECTOR3(0, 0, 0), 1);
    OOBOX3 box(VECTOR3(0, 0, 0), VECTOR3(1, 1, 1), QUATERNION());
    // Without a callback the answer is no contact, and each call leaves one report.
    EXPECT_FALSE(COLLISIONTESTS::Collide(nullptr, &bare, &sphere));
    EXPECT_FALSE(COLLISIONTESTS::Collide(nullptr, &box, &bare));
    // An assertion, because the next lines index the vector and must not run if reports are
    // missing.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0], "COLLISIONTESTS::CheckCustomColliderSphere3> Trying to check collision without a collider callback");
    // The box was passed first, yet the report comes from the test that takes the custom collider
    // first: the pair was swapped on the way.
    EXPECT_EQ(reports[1], "COLLISIONTESTS::CheckCustomColliderOOBox3> Trying to check collision without a collider callback");

    // Answers yes for a sphere and no for a box, so the test can tell that the callback's own
    // answer comes back. The addresses it records show that the very shapes passed in reach it,
    // not copies.
    struct ANSWERS : CUSTOMCOLLIDERCALLBACK {
        bool CollideSphere(const SPHERE3& s, COLLISIONRESULT* r) override
        {
            seenSphere = &s;
            // The result may be null, as in the calls that ask only for the answer. No flag is set
            // here, yet the normal is still turned round when the sphere comes first.
            if (r) r->normal = VECTOR3(0, 0, 1);
            return true;
        }
        bool CollideBox(OOBOX3& b, COLLISIONRESULT*) override
        {
            seenBox = &b;
            return false;
        }
        const SPHERE3* seenSphere = nullptr;
        const OOBOX3* seenBox = nullptr;
    };
    auto answers = std::make_unique<ANSWERS>();
    // Taken before the move, which hands the callback over to the collider. The pointer is good
    // for as long as that collider lives.
    ANSWERS* probe = answers.get();
    CUSTOMCOLLIDER custom(std::move(answers));
    COLLISIONRESULT r;
    EXPECT_TRUE(COLLISIONTESTS::Collide(&r, &sphere, &custom));
    EXPECT_EQ(probe->seenSphere, &sphere);
    EXPECT_EQ(r.normal, VECTOR3(0, 0, -1)); // the sphere came first: told from its side
    // False is also what a collider without a callback returns, so the recorded box below is what
    // proves that the callback was asked.
    EXPECT_FALSE(COLLISIONTESTS::Collide(nullptr, &custom, &box));
    EXPECT_EQ(probe->seenBox, &box);
    ERRORLOG::SetTestHook(nullptr);
    // Still the two reports from the bare collider: with a callback in place nothing is reported.
    EXPECT_EQ(reports.size(), 2u);
}
