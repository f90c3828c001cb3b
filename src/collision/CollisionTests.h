#pragma once
#include "collision/CollisionResult.h"

namespace vossik {

class CPRIMITIVE3;
class OOBOX3;
struct SPHERE3;
struct PLANE3;
struct SEGMENT3;
struct CAPSULE3;
struct CUSTOMCOLLIDER;

// The tests between two collision primitives and the 6 x 6 table that picks them by type code
// (only entries with typeA <= typeB are used). Each answers whether the shapes touch and, given
// a result, ORs in the details it writes; the normal points from the first shape to the second.
// Box arguments refresh their stale derived data in place.
class COLLISIONTESTS {
public:
    using TEST = bool (*)(CPRIMITIVE3* a, CPRIMITIVE3* b, COLLISIONRESULT* result);

    // The table entry for two type codes (typeA * 6 + typeB); the no-contact test outside it.
    static TEST Get(int typeA, int typeB);
    // Calls the entry with the lower type code first; when B was called first the normal is
    // negated so that it is told from A's side. A null primitive gives false.
    static bool Collide(COLLISIONRESULT* result, CPRIMITIVE3* a, CPRIMITIVE3* b);

    // A sphere (centre, returned radius) beyond which none of the table's tests can find the
    // primitive touching anything: the pair pre-test of the collision pass. Loosened for rounding;
    // infinite for shapes without a finite bound (planes, custom colliders, unknown types) and for
    // non-finite data, so that such pairs always reach their test.
    static float BoundingSphere(CPRIMITIVE3* p, VECTOR3& centre);

    static bool NoCollisionTest(CPRIMITIVE3* a, CPRIMITIVE3* b, COLLISIONRESULT* result);
    static bool CheckCustomColliderSphere3(CUSTOMCOLLIDER* a, SPHERE3* b, COLLISIONRESULT* result);
    static bool CheckCustomColliderOOBox3(CUSTOMCOLLIDER* a, OOBOX3* b, COLLISIONRESULT* result);
    static bool CheckSphere3Sphere3(SPHERE3* a, SPHERE3* b, COLLISIONRESULT* result);
    static bool CheckSphere3OOBox3(SPHERE3* a, OOBOX3* b, COLLISIONRESULT* result);
    static bool CheckSphere3Plane3(SPHERE3* a, PLANE3* b, COLLISIONRESULT* result);
    static bool CheckSphere3Segment3(SPHERE3* a, SEGMENT3* b, COLLISIONRESULT* result);
    static bool CheckSphere3Capsule3(SPHERE3* a, CAPSULE3* b, COLLISIONRESULT* result);
    static bool CheckOOBox3OOBox3(OOBOX3* a, OOBOX3* b, COLLISIONRESULT* result);
    static bool CheckOOBox3Plane3(OOBOX3* a, PLANE3* b, COLLISIONRESULT* result);
    static bool CheckOOBox3Segment3(OOBOX3* a, SEGMENT3* b, COLLISIONRESULT* result);
    static bool CheckOOBox3Capsule3(OOBOX3* a, CAPSULE3* b, COLLISIONRESULT* result);
    static bool CheckPlane3Segment3(PLANE3* a, SEGMENT3* b, COLLISIONRESULT* result);
    static bool CheckSegment3Capsule3(SEGMENT3* a, CAPSULE3* b, COLLISIONRESULT* result);
    static bool CheckCapsule3Capsule3(CAPSULE3* a, CAPSULE3* b, COLLISIONRESULT* result);
};

} // namespace vossik
