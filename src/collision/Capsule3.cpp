// Capsule shape: the points within radius of its axis.
#include "collision/Capsule3.h"

namespace vossik {

void CAPSULE3::Set(const VECTOR3& position, const VECTOR3& size, const QUATERNION& rotation)
{
    radius = size.x * 0.5f;
    sqRadius = radius * radius;
    axis.SetFromCentre(position, rotation, size.y);
}

void CAPSULE3::SetFromPoints(const VECTOR3& a, const VECTOR3& b, float r)
{
    radius = r;
    sqRadius = r * r;
    axis.start = a;
    axis.end = b;
    axis.Update();
}

} // namespace vossik
