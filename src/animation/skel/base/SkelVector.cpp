// Three single-precision components; the library's translation and direction type.
#include "animation/skel/base/SkelVector.h"

#include "animation/skel/base/SkelMatrix.h"
#include "animation/skel/base/SkelQuaternion.h"

#include <cmath>

// The library's convention: the inverse of the usual q v conj(q).
void SkelVector::Rotate(const SkelQuaternion& q)
{
    // The conjugate serves as the inverse, so a q that is not of unit length also scales the
    // result by its squared norm. With q = (0, 0, 0.707, 0.707), (1, 0, 0) turns to about (0, -1,
    // 0).
    SkelQuaternion t(-q.x, -q.y, -q.z, q.w);
    t *= *this;
    t *= q;
    x = t.x;
    y = t.y;
    z = t.z;
}

// m is stored column by column.
void SkelVector::Transform(const SkelMatrix& m)
{
    // Copied first, because x and y are overwritten before the later sums need their old values.
    const float vx = x, vy = y, vz = z;
    x = m.m[0] * vx + m.m[3] * vy + m.m[6] * vz;
    y = m.m[1] * vx + m.m[4] * vy + m.m[7] * vz;
    z = m.m[2] * vx + m.m[5] * vy + m.m[8] * vz;
}

float SkelVector::Length() const { return std::sqrt(x * x + y * y + z * z); }

float SkelVector::Normalize()
{
    const float length = Length();
    // For example, (3, 4, 0) becomes about (0.6, 0.8, 0) and 5 is returned.
    if (length != 0.0f) {
        const float inv = 1.0f / length;
        x *= inv;
        y *= inv;
        z *= inv;
    }
    return length;
}

SkelVector SkelVector::Difference(const SkelVector& a, const SkelVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

SkelVector SkelVector::Quotient(const SkelVector& v, float s)
{
    const float inv = 1.0f / s;
    return {v.x * inv, v.y * inv, v.z * inv};
}

float SkelVector::Dot(const SkelVector& a, const SkelVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

SkelVector SkelVector::Cross(const SkelVector& a, const SkelVector& b)
{
    // Swapping a and b flips the sign: x cross y is +z, y cross x is -z.
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
