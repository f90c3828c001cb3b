/*
 * Converts a point from an actor's local frame to world space using its physic scale, rotation and
 * position, in that order.
 */
#include "collision/PhysicActor.h"

#include "math/Matrix4.h"

namespace vossik {

VECTOR3 PHYSICACTOR::LocalToWorld(const VECTOR3& point) const
{
    const VECTOR3 scale = GetPhysicScale();
    MATRIX4 m;
    GetPhysicRotation().GetMatrix(m);
    VECTOR3 out;
    MATRIX4::TransformPoint(out, VECTOR3(point.x * scale.x, point.y * scale.y, point.z * scale.z), m);
    out.AddInPlace(GetPhysicPosition());
    return out;
}

} // namespace vossik
