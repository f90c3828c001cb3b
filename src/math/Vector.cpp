// Vector routines: 2D normalisation, length clamping, heading, orthonormal frames and 4D
// transforms.
#include "math/Vector.h"

#include "math/Matrix4.h"

namespace vossik {

void V2Normalize(VECTOR2& v)
{
    const float l2 = v.x * v.x + v.y * v.y;
    // Negated so that a NaN squared length takes this branch too; l2 <= 0.0f would let it through.
    if (!(l2 > 0.0f)) {
        v = VECTOR2();
        return;
    }
    const float inv = 1.0f / std::sqrt(l2);
    v.x *= inv;
    v.y *= inv;
}

void VECTOR3::ClampLength(float max)
{
    const float l2 = LengthSquared();
    // Comparing squares spares vectors within the limit the square root. (3, 0, 4) with max 2: 25
    // > 4, f = 2 / 5, giving (1.2, 0, 1.6).
    if (l2 > max * max && l2 > 0.0f) {
        const float f = max / std::sqrt(l2);
        x *= f;
        y *= f;
        z *= f;
    }
}

float VECTOR3::GetHeading() const
{
    // x goes first because the angle runs from +Z towards +X: (1, 0, 1) gives 45, (-1, 0, 0) gives
    // -90. y plays no part.
    return static_cast<float>(std::atan2(double(x), double(z)) * kRadToDeg);
}

void VECTOR3::Orthonormalize(const VECTOR3& axis)
{
    // If this vector is zero or parallel to axis, t is zero and so is the result.
    const VECTOR3 t = Cross(axis, *this).GetNormalized();
    *this = Cross(t, axis).GetNormalized();
}

void VECTOR4::Transform(VECTOR4& out, const VECTOR4& v, const MATRIX4& m)
{
    const float* e = m.m;
    // Built in a local so that out may be v itself. v.w scales the translation row: 1 moves a
    // point, 0 leaves a direction unmoved.
    const VECTOR4 r(v.x * e[0] + v.y * e[4] + v.z * e[8] + v.w * e[12],
                    v.x * e[1] + v.y * e[5] + v.z * e[9] + v.w * e[13],
                    v.x * e[2] + v.y * e[6] + v.z * e[10] + v.w * e[14],
                    v.x * e[3] + v.y * e[7] + v.z * e[11] + v.w * e[15]);
    out = r;
}

} // namespace vossik
