#pragma once
#include "math/Vector.h"

namespace vossik {

class BYTEREADER;
struct MATRIX4;

struct YAWPITCHROLL {
    float yaw = 0.0f, pitch = 0.0f, roll = 0.0f;
};

// Every orientation of the engine. Many operations treat a value whose w is exactly 1 as the
// identity, whatever x, y and z hold.
struct QUATERNION {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;

    constexpr QUATERNION() = default;
    constexpr QUATERNION(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    // Degrees; the rotation Ry(yaw) x Rx(pitch) x Rz(roll) under row vectors. An angle of exactly
    // 0 skips its factor, so FromAngles(0, 0, 0) is the exact identity.
    static QUATERNION FromAngles(float yaw, float pitch, float roll);
    // Degrees; the axis is used as given.
    static QUATERNION FromAxisAngle(float angle, const VECTOR3& axis);
    static QUATERNION FromDirection(const VECTOR3& forward, const VECTOR3& up);
    // Rotation of the upper 3 x 3 block (trace method).
    static QUATERNION FromMatrix(const MATRIX4& m);
    // f acts first, then s: returns s (x) f. An exact identity on either side gives the other as
    // it is.
    static QUATERNION Multiply(const QUATERNION& first, const QUATERNION& second);
    // Interpolates without a hemisphere flip: opposite signs take the longer arc.
    static QUATERNION Slerp(float t, const QUATERNION& a, const QUATERNION& b);

    YAWPITCHROLL GetAngles() const;
    float GetYaw() const { return GetAngles().yaw; }
    float GetPitch() const { return GetAngles().pitch; }
    float GetRoll() const { return GetAngles().roll; }
    void SetYaw(float a);
    void SetPitch(float a);
    void SetRoll(float a);

    VECTOR3 GetRight() const;
    VECTOR3 GetUp() const;
    VECTOR3 GetForward() const;
    void GetForwardAndUp(VECTOR3* forward, VECTOR3* up) const;
    void GetMatrix(MATRIX4& out) const;

    // No guard: a zero quaternion gives non-finite components.
    void Normalize();
    // p is applied before this rotation.
    void PreMultiply(const QUATERNION& p) { *this = Multiply(p, *this); }
    // p is applied after this rotation.
    void PostMultiply(const QUATERNION& p) { *this = Multiply(*this, p); }
    void PreMultiplyByMatrix(const MATRIX4& m);

    bool Equals(const QUATERNION& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    bool NotEquals(const QUATERNION& o) const { return !Equals(o); }
    bool operator==(const QUATERNION& o) const { return Equals(o); }
    bool operator!=(const QUATERNION& o) const { return !Equals(o); }
};

// The script-level orientation: stored as the quaternion, shown as yaw, pitch, roll.
struct ANG : QUATERNION {
    constexpr ANG() = default;
    constexpr ANG(const QUATERNION& q) : QUATERNION(q) {}
};

// Reads yaw, pitch, roll (three little-endian floats, degrees) and converts them. A short
// buffer fails the reader and yields the identity.
bool ReadAngFromBuffer(BYTEREADER& reader, QUATERNION& out);

} // namespace vossik
