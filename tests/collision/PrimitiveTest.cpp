// Collision shapes: type codes and names, Set per shape, value copies.
#include <memory>

#include <gtest/gtest.h>

#include "../math/MathTestUtil.h"
#include "collision/Capsule3.h"
#include "collision/CustomCollider.h"
#include "math/OOBox3.h"
#include "math/Plane3.h"
#include "math/Segment.h"
#include "math/Sphere.h"

using namespace vossik;
using test::Near3;

TEST(Primitive, TypeCodesAndNames)
{
    CUSTOMCOLLIDER custom;
    SPHERE3 sphere;
    OOBOX3 box;
    PLANE3 plane;
    SEGMENT3 segment;
    CAPSULE3 capsule;
    // Position in the array is the expected type code, so the plane at index 3 must report 3. A
    // new shape has to extend both arrays and the loop bound together.
    const CPRIMITIVE3* shapes[] = {&custom, &sphere, &box, &plane, &segment, &capsule};
    const char* names[] = {"CustomCollider", "Sphere", "OOBox", "Plane", "Segment", "Capsule"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(shapes[i]->GetType(), i);
        EXPECT_STREQ(shapes[i]->GetTypeName(), names[i]);
    }
    // Codes on either side of 0 to 5 give an empty string, not null, which EXPECT_STREQ would
    // reject.
    EXPECT_STREQ(CPRIMITIVE3::TypeName(6), "");
    EXPECT_STREQ(CPRIMITIVE3::TypeName(-1), "");
}

TEST(Primitive, SetReadsTheSizePartsEachShapeNeeds)
{
    // The three sizes differ so that reading the wrong component gives a wrong number.
    const VECTOR3 position(1, 2, 3), size(4, 6, 8);
    const QUATERNION turn = QUATERNION::FromAngles(0, 0, 90); // roll: local +Y turns into the XY plane
    const VECTOR3 up = turn.GetUp();
    // Stops the test if the roll left up on Y, since the checks below could then not tell a turned
    // axis from an unturned one.
    ASSERT_GT(std::fabs(up.x), 0.99f);

    SPHERE3 sphere;
    sphere.Set(position, size, turn);
    EXPECT_EQ(sphere.centre, position);
    // size.x acts as a diameter: 4 gives radius 2 and squared radius 4.
    EXPECT_EQ(sphere.radius, 2.0f);
    EXPECT_EQ(sphere.sqRadius, 4.0f);

    PLANE3 plane;
    plane.Set(position, size, turn);
    EXPECT_TRUE(Near3(plane.n, up));
    EXPECT_NEAR(plane.Evaluate(position), 0.0f, 1e-6f);

    SEGMENT3 segment;
    segment.Set(position, size, turn);
    // size.y is the full length, so the ends lie 3 either side of position, with start on the up
    // side.
    EXPECT_NEAR(segment.length, 6.0f, 1e-5f);
    EXPECT_TRUE(Near3((segment.start + segment.end) * 0.5f, position, 1e-5f));
    EXPECT_TRUE(Near3(segment.start - position, up * 3.0f, 1e-5f));

    CAPSULE3 capsule;
    capsule.Set(position, size, turn);
    EXPECT_EQ(capsule.radius, 2.0f);
    EXPECT_EQ(capsule.sqRadius, 4.0f);
    // The axis alone takes size.y, so the round ends add to it: 6 + 2 + 2 = 10 overall.
    EXPECT_TRUE(Near3(capsule.axis.start, segment.start));
    EXPECT_TRUE(Near3(capsule.axis.end, segment.end));

    OOBOX3 box;
    // Requests derived data before Set, so the stale check below covers a box that has already
    // been used.
    box.GetFaces();
    box.Set(position, size, turn);
    EXPECT_EQ(box.Centre(), position);
    EXPECT_EQ(box.Size(), size);
    EXPECT_EQ(box.Rotation(), turn);
    EXPECT_EQ(box.StaleBits(), OOBOX3::kStaleAll);

    CUSTOMCOLLIDER custom;
    EXPECT_EQ(custom.callback, nullptr);
    EXPECT_EQ(custom.rotation, QUATERNION(0, 0, 0, 1));
    custom.Set(position, size, turn);
    EXPECT_EQ(custom.position, position);
    EXPECT_EQ(custom.size, size);
    EXPECT_EQ(custom.rotation, turn);
}

TEST(Primitive, CopiesCarryDerivedDataAndAxis)
{
    OOBOX3 box(VECTOR3(10, 20, 30), VECTOR3(2, 4, 6), QUATERNION::FromAngles(30, 10, 0));
    box.GetFaces();
    box.GetBoundingRadius();
    OOBOX3 copy = box;
    // Compared before the getters below run, as they may refresh derived data and change the bits.
    EXPECT_EQ(copy.StaleBits(), box.StaleBits());
    for (int i = 0; i < 8; ++i) EXPECT_EQ(copy.GetCorners()[i], box.GetCorners()[i]);
    for (int f = 0; f < 6; ++f) EXPECT_EQ(copy.GetFaces()[f].n, box.GetFaces()[f].n);

    CAPSULE3 capsule;
    capsule.SetFromPoints(VECTOR3(0, 0, 0), VECTOR3(0, 3, 4), 0.5f);
    EXPECT_EQ(capsule.axis.length, 5.0f);
    EXPECT_EQ(capsule.sqRadius, 0.25f);
    const CAPSULE3 other = capsule;
    EXPECT_EQ(other.axis.end, VECTOR3(0, 3, 4));
    // The direction is end minus start, not normalised; its length here is 5.
    EXPECT_EQ(other.axis.direction, VECTOR3(0, 3, 4));

    // The temporary vector lives until the end of this statement, long enough for the call to read
    // its points.
    const SPHERE3 bounding = SphereFromPoints(std::vector<VECTOR3>{{0, 0, 0}, {4, 0, 0}}.data(), 2);
    EXPECT_EQ(bounding.sqRadius, bounding.radius * bounding.radius);
}

TEST(Primitive, CustomColliderOwnsItsCallback)
{
    // The destructor writes through gone, so the flag must outlive the probe.
    struct PROBE : CUSTOMCOLLIDERCALLBACK {
        explicit PROBE(bool* gone) : gone(gone) {}
        ~PROBE() override { *gone = true; }
        bool CollideSphere(const SPHERE3&, COLLISIONRESULT*) override { return true; }
        bool CollideBox(OOBOX3&, COLLISIONRESULT*) override { return false; }
        bool* gone;
    };
    bool gone = false;
    {
        // Held by base pointer, so leaving the scope must destroy the collider through CPRIMITIVE3
        // and the callback with it.
        std::unique_ptr<CPRIMITIVE3> shape = std::make_unique<CUSTOMCOLLIDER>(std::make_unique<PROBE>(&gone));
        EXPECT_FALSE(gone);
    }
    EXPECT_TRUE(gone);
}
