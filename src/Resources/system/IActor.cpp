// What the resource layer reads of an actor and asks of it: its placement, opacity, z-sort, light
// mask and active flag, and the mark that its bounding box must be recomputed.
#include "Resources/system/IActor.h"

#include "math/Matrix4.h"

namespace vossik {

VECTOR3 RotatePoint(const VECTOR3& point, const QUATERNION& rotation)
{
    MATRIX4 m;
    rotation.GetMatrix(m);
    VECTOR3 out;
    MATRIX4::TransformPoint(out, point, m);
    return out;
}

VECTOR3 IACTOR::LocalToWorld(const VECTOR3& point) const
{
    const VECTOR3& s = GetScale();
    return RotatePoint(VECTOR3(point.x * s.x, point.y * s.y, point.z * s.z), GetRotation()) + GetPos();
}

} // namespace vossik
