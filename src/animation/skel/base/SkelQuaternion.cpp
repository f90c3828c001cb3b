// Rotation as x, y, z, w single-precision components; identity (0, 0, 0, 1).
#include "animation/skel/base/SkelQuaternion.h"

#include "animation/skel/base/SkelVector.h"

#include <cmath>

// Product in the library's order: this rotation first, then q.
SkelQuaternion& SkelQuaternion::operator*=(const SkelQuaternion& q)
{
    const float qx = x, qy = y, qz = z, qw = w;
    x = qw * q.x + qx * q.w + qy * q.z - qz * q.y;
    y = qw * q.y - qx * q.z + qy * q.w + qz * q.x;
    z = qw * q.z + qx * q.y - qy * q.x + qz * q.w;
    w = qw * q.w - qx * q.x - qy * q.y - qz * q.z;
    return *this;
}

// Product with the pure quaternion (v, 0), used by SkelVector::Rotate.
SkelQuaternion& SkelQuaternion::operator*=(const SkelVector& v)
{
    const float qx = x, qy = y, qz = z, qw = w;
    x = qw * v.x + qy * v.z - qz * v.y;
    y = qw * v.y - qx * v.z + qz * v.x;
    z = qw * v.z + qx * v.y - qy * v.x;
    w = -qx * v.x - qy * v.y - qz * v.z;
    return *this;
}

// q is negated when the two lie on opposite hemispheres; nearly equal rotations blend linearly.
void SkelQuaternion::Blend(float d, const SkelQuaternion& q)
{
    float c = x * q.x + y * q.y + z * q.z + w * q.w;
    bool flip = false;
    if (c < 0.0f) {
        c = -c;
        flip = true;
    }
    float w1, w2;
    if (1.0f - c < 1e-6f) {
        w1 = 1.0f - d;
        w2 = d;
    } else {
        const float t = std::acos(c);
        const float s = std::sin(t);
        w1 = std::sin((1.0f - d) * t) / s;
        w2 = std::sin(d * t) / s;
    }
    if (flip)
        w2 = -w2;
    x = w1 * x + w2 * q.x;
    y = w1 * y + w2 * q.y;
    z = w1 * z + w2 * q.z;
    w = w1 * w + w2 * q.w;
}

void SkelQuaternion::Invert()
{
    Conjugate();
    const float n = x * x + y * y + z * z + w * w;
    if (n == 0.0f)
        return;
    const float inv = 1.0f / n;
    x *= inv;
    y *= inv;
    z *= inv;
    w *= inv;
}
