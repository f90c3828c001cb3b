// n . p + d = 0 on the plane, > 0 on its positive side. Also the plane collision shape.
#include "math/Plane3.h"

#include "math/Quaternion.h"

namespace vossik {

void PLANE3::FromPoints(const VECTOR3& a, const VECTOR3& b, const VECTOR3& c)
{
    n = VECTOR3::Cross(c - a, b - a).GetNormalized();
    d = -VECTOR3::Dot(n, a);
}

void PLANE3::Set(const VECTOR3& position, const VECTOR3&, const QUATERNION& rotation)
{
    SetFromNormalAndPoint(rotation.GetUp(), position);
}

void PLANE3::SetFromNormalAndPoint(const VECTOR3& normal, const VECTOR3& p)
{
    n = normal.GetNormalized();
    // Taken from the unit n, not the argument: normal (0, 2, 0) through (0, 3, 0) gives d = -3,
    // not -6.
    d = -VECTOR3::Dot(n, p);
}

VECTOR3 PLANE3::ProjectPoint(const VECTOR3& p, float* distance) const
{
    const float s = Evaluate(p);
    if (distance) *distance = std::fabs(s);
    // The signed s moves p back from either side, and reaches the plane only while n has unit
    // length.
    return p - n * s;
}

VECTOR3 PLANE3::IntersectLine(const VECTOR3& a, const VECTOR3& b) const
{
    const float den = VECTOR3::Dot(n, b - a);
    // t runs from b back toward a: Evaluate giving 3 at a and -1 at b makes den -4 and t 0.25.
    const float t = den == 0.0f ? 0.0f : Evaluate(b) / den;
    return b + (a - b) * t;
}

} // namespace vossik
