#pragma once

class SkelVector;

// Rotation as x, y, z, w single-precision components; identity (0, 0, 0, 1).
class SkelQuaternion {
public:
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;

    SkelQuaternion() = default;
    SkelQuaternion(float qx, float qy, float qz, float qw) : x(qx), y(qy), z(qz), w(qw) {}

    void Set(float qx, float qy, float qz, float qw) { x = qx; y = qy; z = qz; w = qw; }
    void Clear() { x = y = z = 0.0f; w = 1.0f; }
    void Conjugate() { x = -x; y = -y; z = -z; }

    // this = this * q (Hamilton product).
    SkelQuaternion& operator*=(const SkelQuaternion& q);
    // this = this * (v, 0).
    SkelQuaternion& operator*=(const SkelVector& v);
    void MultiplyByVector(const SkelVector& v) { *this *= v; }
    // Conjugate divided by the squared norm; a zero quaternion becomes its conjugate.
    void Invert();
    bool operator==(const SkelQuaternion& q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }
    bool operator!=(const SkelQuaternion& q) const { return !(*this == q); }

    // Spherical blend toward q by d, taking the shorter way; not renormalised, d not clamped.
    void Blend(float d, const SkelQuaternion& q);
};
