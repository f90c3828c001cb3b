// Every orientation of the engine. Many operations treat a value whose w is exactly 1 as the
// identity, whatever x, y and z hold.
#include "math/Quaternion.h"

#include "math/Matrix4.h"
#include "platform/ByteOrder.h"

namespace vossik {

namespace {

// Rotation-matrix elements of q, scaled by 1 / |q|^2 and clamped, as MATRIX4::FromQuaternion.
inline float Clamp1(float v) { return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v); }

float AtanDeg(float y, float x) { return static_cast<float>(std::atan2(double(y), double(x)) * kRadToDeg); }

// The rotation of a row-major 3 x 3 block (scale must have been removed). With a positive trace w is
// the largest part and is found first; otherwise the largest diagonal element picks which of x, y, z
// to take from a square root, which keeps the division well away from 0.
QUATERNION FromRotationRows(const float (&rows)[3][3])
{
    auto m = [&rows](int r, int c) { return rows[r][c]; };
    QUATERNION q;
    const float tr = m(0, 0) + m(1, 1) + m(2, 2);
    if (tr > 0.0f) {
        float s = std::sqrt(tr + 1.0f);
        q.w = s * 0.5f;
        s = 0.5f / s;
        q.x = (m(1, 2) - m(2, 1)) * s;
        q.y = (m(2, 0) - m(0, 2)) * s;
        q.z = (m(0, 1) - m(1, 0)) * s;
        return q;
    }
    static const int next[3] = {1, 2, 0};
    int i = 0;
    if (m(0, 0) < m(1, 1)) i = 1;
    if (m(i, i) < m(2, 2)) i = 2;
    const int j = next[i];
    const int k = next[j];
    float v[3];
    const float s = std::sqrt(m(i, i) - (m(j, j) + m(k, k)) + 1.0f);
    v[i] = s * 0.5f;
    const float f = s == 0.0f ? 0.0f : 0.5f / s;
    q.w = (m(j, k) - m(k, j)) * f;
    v[j] = (m(j, i) + m(i, j)) * f;
    v[k] = (m(k, i) + m(i, k)) * f;
    q.x = v[0];
    q.y = v[1];
    q.z = v[2];
    return q;
}

} // namespace

QUATERNION QUATERNION::FromAngles(float yaw, float pitch, float roll)
{
    QUATERNION qy, qx, qz;
    if (yaw != 0.0f) {
        const double h = double(yaw) * kDegToRad * 0.5;
        qy = QUATERNION(0.0f, SinF(h), 0.0f, CosF(h));
    }
    if (pitch != 0.0f) {
        const double h = double(pitch) * kDegToRad * 0.5;
        qx = QUATERNION(SinF(h), 0.0f, 0.0f, CosF(h));
    }
    if (roll != 0.0f) {
        const double h = double(roll) * kDegToRad * 0.5;
        qz = QUATERNION(0.0f, 0.0f, SinF(h), CosF(h));
    }
    return Multiply(Multiply(qy, qx), qz);
}

QUATERNION QUATERNION::FromAxisAngle(float angle, const VECTOR3& axis)
{
    const double h = double(angle) * kDegToRad * 0.5;
    const float s = SinF(h);
    return QUATERNION(axis.x * s, axis.y * s, axis.z * s, CosF(h));
}

// The rotation of MATRIX4::FromForwardUp(up, forward) as FromMatrix takes it, to the bit: the rows
// go straight into the shared formulas instead of through a whole matrix.
QUATERNION QUATERNION::FromDirection(const VECTOR3& forward, const VECTOR3& up)
{
    const VECTOR3 x = VECTOR3::Cross(up, forward).GetNormalized();
    const float rows[3][3] = {{x.x, x.y, x.z}, {up.x, up.y, up.z}, {forward.x, forward.y, forward.z}};
    return FromRotationRows(rows);
}

QUATERNION QUATERNION::FromMatrix(const MATRIX4& mat)
{
    const float rows[3][3] = {{mat.m[0], mat.m[1], mat.m[2]}, {mat.m[4], mat.m[5], mat.m[6]}, {mat.m[8], mat.m[9], mat.m[10]}};
    return FromRotationRows(rows);
}


QUATERNION QUATERNION::Multiply(const QUATERNION& f, const QUATERNION& s)
{
    if (f.w == 1.0f) return s;
    if (s.w == 1.0f) return f;
    return QUATERNION(s.w * f.x + f.w * s.x + s.y * f.z - s.z * f.y,
                      s.w * f.y + f.w * s.y + s.z * f.x - s.x * f.z,
                      s.w * f.z + f.w * s.z + s.x * f.y - s.y * f.x,
                      s.w * f.w - s.x * f.x - s.y * f.y - s.z * f.z);
}

QUATERNION QUATERNION::Slerp(float t, const QUATERNION& a0, const QUATERNION& b0)
{
    QUATERNION a = a0, b = b0;
    a.Normalize();
    b.Normalize();
    float c = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    QUATERNION r;
    // Nearly the same rotation: a normalised straight blend, as the arc's sine would be close to 0.
    if (c > 0.9995f) {
        r = QUATERNION(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
                       a.w + (b.w - a.w) * t);
        r.Normalize();
        return r;
    }
    c = Clamp1(c);
    const double theta = std::acos(double(c)) * double(t);
    // u is the unit part of b perpendicular to a; the result turns from a towards u by theta.
    QUATERNION u(b.x - a.x * c, b.y - a.y * c, b.z - a.z * c, b.w - a.w * c);
    u.Normalize();
    const float ct = CosF(theta), st = SinF(theta);
    return QUATERNION(a.x * ct + u.x * st, a.y * ct + u.y * st, a.z * ct + u.z * st, a.w * ct + u.w * st);
}

// Degrees. At the poles (|t| > 0.5 is where roll reaches +-90) yaw takes the whole turn about the
// vertical and pitch stays 0.
YAWPITCHROLL QUATERNION::GetAngles() const
{
    YAWPITCHROLL r;
    if (w == 1.0f) return r;
    const float t = x * y + z * w;
    if (t > 0.5f) {
        r.yaw = 2.0f * AtanDeg(x, w);
        r.roll = 90.0f;
        return r;
    }
    if (t < -0.5f) {
        r.yaw = -2.0f * AtanDeg(x, w);
        r.roll = -90.0f;
        return r;
    }
    MATRIX4 m;
    m.FromQuaternion(*this);
    auto e = [&m](int row, int col) { return m.m[4 * row + col]; };
    // Away from gimbal lock the angles come from the matrix; within 0.998 of it, pitch is set to +-90
    // and the remaining turn goes into roll.
    const float m12 = e(1, 2);
    if (m12 >= -0.998f && m12 <= 0.998f) {
        r.pitch = static_cast<float>(std::asin(double(m12)) * kRadToDeg);
        r.yaw = -AtanDeg(e(0, 2), e(2, 2));
        r.roll = -AtanDeg(e(1, 0), e(1, 1));
    } else if (m12 > 0.998f) {
        r.pitch = 90.0f;
        r.roll = -AtanDeg(-e(2, 0), e(0, 0));
    } else if (m12 < -0.998f) {
        r.pitch = -90.0f;
        r.roll = AtanDeg(-e(2, 0), e(0, 0));
    }
    return r;
}

// Each setter goes through the angles, so it keeps the other two as GetAngles reads them.
void QUATERNION::SetYaw(float a)
{
    const YAWPITCHROLL r = GetAngles();
    *this = FromAngles(a, r.pitch, r.roll);
}

void QUATERNION::SetPitch(float a)
{
    const YAWPITCHROLL r = GetAngles();
    *this = FromAngles(r.yaw, a, r.roll);
}

void QUATERNION::SetRoll(float a)
{
    const YAWPITCHROLL r = GetAngles();
    *this = FromAngles(r.yaw, r.pitch, a);
}

// The rotated x, y and z axes, read from the matrix of the quaternion and clamped against
// rounding; a quaternion that is not unit is scaled by 1 / |q|^2.
VECTOR3 QUATERNION::GetRight() const
{
    if (w == 1.0f) return VECTOR3(1.0f, 0.0f, 0.0f);
    const float s = 1.0f / (x * x + y * y + z * z + w * w);
    return VECTOR3(Clamp1((x * x - y * y - z * z + w * w) * s), Clamp1(2.0f * s * (x * y + z * w)),
                   Clamp1(2.0f * s * (x * z - y * w)));
}

VECTOR3 QUATERNION::GetUp() const
{
    if (w == 1.0f) return VECTOR3(0.0f, 1.0f, 0.0f);
    const float s = 1.0f / (x * x + y * y + z * z + w * w);
    return VECTOR3(Clamp1(2.0f * s * (x * y - z * w)), Clamp1((w * w + y * y - x * x - z * z) * s),
                   Clamp1(2.0f * s * (y * z + x * w)));
}

VECTOR3 QUATERNION::GetForward() const
{
    if (w == 1.0f) return VECTOR3(0.0f, 0.0f, 1.0f);
    const float s = 1.0f / (x * x + y * y + z * z + w * w);
    return VECTOR3(Clamp1(2.0f * s * (x * z + y * w)), Clamp1(2.0f * s * (y * z - x * w)),
                   Clamp1((z * z - x * x - y * y + w * w) * s));
}

void QUATERNION::GetForwardAndUp(VECTOR3* forward, VECTOR3* up) const
{
    if (forward) *forward = GetForward();
    if (up) *up = GetUp();
}

void QUATERNION::GetMatrix(MATRIX4& out) const { out.FromQuaternion(*this); }

void QUATERNION::Normalize()
{
    const float inv = 1.0f / std::sqrt(x * x + y * y + z * z + w * w);
    x *= inv;
    y *= inv;
    z *= inv;
    w *= inv;
}

void QUATERNION::PreMultiplyByMatrix(const MATRIX4& m) { PreMultiply(FromMatrix(m)); }

bool ReadAngFromBuffer(BYTEREADER& reader, QUATERNION& out)
{
    float yaw = 0.0f, pitch = 0.0f, roll = 0.0f;
    const bool ok = reader.ReadFloat(yaw) && reader.ReadFloat(pitch) && reader.ReadFloat(roll);
    if (!ok) {
        out = QUATERNION();
        return false;
    }
    out = QUATERNION::FromAngles(yaw, pitch, roll);
    return true;
}

} // namespace vossik
