#pragma once
#include "animation/skel/base/SkelQuaternion.h"

// A 3x3 rotation as nine floats m0..m8, made from a quaternion; the default is all zeros.
// SkelVector::Transform reads it column-wise, which turns a vector as SkelVector::Rotate does.
class SkelMatrix {
public:
    float m[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};

    SkelMatrix() = default;
    explicit SkelMatrix(const SkelQuaternion& q) { Set(q); }

    void Set(const SkelQuaternion& q)
    {
        const float xx2 = 2.0f * q.x * q.x, yy2 = 2.0f * q.y * q.y, zz2 = 2.0f * q.z * q.z;
        const float xy2 = 2.0f * q.x * q.y, xz2 = 2.0f * q.x * q.z, yz2 = 2.0f * q.y * q.z;
        const float xw2 = 2.0f * q.x * q.w, yw2 = 2.0f * q.y * q.w, zw2 = 2.0f * q.z * q.w;
        m[0] = 1.0f - yy2 - zz2;
        m[1] = xy2 - zw2;
        m[2] = xz2 + yw2;
        m[3] = xy2 + zw2;
        m[4] = 1.0f - xx2 - zz2;
        m[5] = yz2 - xw2;
        m[6] = xz2 - yw2;
        m[7] = yz2 + xw2;
        m[8] = 1.0f - xx2 - yy2;
    }
};
