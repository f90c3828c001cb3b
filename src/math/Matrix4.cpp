// 4 x 4, row-major (element mRC at 4 R + C), row vectors: a point is (x, y, z, 1) x M with the
// translation in row 3. a x b applies a first, then b.
#include "math/Matrix4.h"

#include <cstdint>
#include <emmintrin.h>

#include "math/Plane3.h"
#include "math/Quaternion.h"

namespace vossik {

namespace {

constexpr MATRIX4 kIdentity;


// SSE loads of a whole row are safe on any address; the aligned multiply is only faster.
inline bool Aligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15u) == 0; }

} // namespace


const MATRIX4& MATRIX4::Identity() { return kIdentity; }

void MATRIX4::SetIdentity()
{
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

void MATRIX4::FromRows(const VECTOR3& r0, const VECTOR3& r1, const VECTOR3& r2)
{
    // Written element by element: a staging array read back as vectors stalls on store forwarding.
    m[0] = r0.x, m[1] = r0.y, m[2] = r0.z, m[3] = 0.0f;
    m[4] = r1.x, m[5] = r1.y, m[6] = r1.z, m[7] = 0.0f;
    m[8] = r2.x, m[9] = r2.y, m[10] = r2.z, m[11] = 0.0f;
    m[12] = 0.0f, m[13] = 0.0f, m[14] = 0.0f, m[15] = 1.0f;
}

// Rows x, up, forward: the matrix turns local axes into these directions. up and forward must be
// unit and perpendicular; x is their cross product, normalised.
void MATRIX4::FromForwardUp(const VECTOR3& up, const VECTOR3& forward)
{
    FromRows(VECTOR3::Cross(up, forward).GetNormalized(), up, forward);
}

// Degrees; the angle is negated so a positive angle turns the way the engine's rotations do, with
// row vectors in a left-handed frame.
void MATRIX4::SetRotationY(float degrees)
{
    const double a = -double(degrees) * kDegToRad;
    const float c = CosF(a), s = SinF(a);
    SetIdentity();
    m[0] = c;
    m[2] = s;
    m[8] = -s;
    m[10] = c;
}

// Rotation about a unit axis n (Rodrigues' formula), degrees, same sense as SetRotationY.
void MATRIX4::RotationAxis(const VECTOR3& n, float degrees)
{
    const double a = -double(degrees) * kDegToRad;
    const float c = CosF(a), s = SinF(a), t = 1.0f - c;
    SetIdentity();
    m[0] = c + n.x * n.x * t;
    m[1] = n.x * n.y * t - n.z * s;
    m[2] = n.x * n.z * t + n.y * s;
    m[4] = n.x * n.y * t + n.z * s;
    m[5] = c + n.y * n.y * t;
    m[6] = n.y * n.z * t - n.x * s;
    m[8] = n.x * n.z * t - n.y * s;
    m[9] = n.y * n.z * t + n.x * s;
    m[10] = c + n.z * n.z * t;
}

void MATRIX4::RotationAxisNormalized(const VECTOR3& axis, float degrees)
{
    RotationAxis(axis.GetNormalized(), degrees);
}

// fov is the vertical field of view in radians; depth maps zn..zf to 0..1, left-handed.
void MATRIX4::PerspectiveFovLH(float fov, float aspect, float zn, float zf)
{
    PerspectiveTanLH(std::tan(fov * 0.5f), aspect, zn, zf);
}

// width and height are the view's sides at the near plane, in world units.
void MATRIX4::PerspectiveLH(float width, float height, float zn, float zf)
{
    for (float& e : m) e = 0.0f;
    m[0] = 2.0f * zn / width;
    m[5] = 2.0f * zn / height;
    m[10] = zf / (zf - zn);
    m[11] = 1.0f;
    m[14] = zn * zf / (zn - zf);
}

// Orthographic, centred on the view axis; depth maps zn..zf to 0..1.
void MATRIX4::OrthoLH(float width, float height, float zn, float zf)
{
    SetRow(0, 2.0f / width, 0.0f, 0.0f, 0.0f);
    SetRow(1, 0.0f, 2.0f / height, 0.0f, 0.0f);
    SetRow(2, 0.0f, 0.0f, 1.0f / (zf - zn), 0.0f);
    SetRow(3, 0.0f, 0.0f, zn / (zn - zf), 1.0f);
}

// Orthographic over the box l..r, b..t, zn..zf, mapped to -1..1 across and 0..1 in depth.
void MATRIX4::SetOrthoOffCenter(float l, float r, float b, float t, float zn, float zf)
{
    for (float& e : m) e = 0.0f;
    m[0] = 2.0f / (r - l);
    m[5] = 2.0f / (t - b);
    m[10] = 1.0f / (zf - zn);
    m[12] = (l + r) / (l - r);
    m[13] = (t + b) / (b - t);
    m[14] = zn / (zn - zf);
    m[15] = 1.0f;
}

// y = z x x of two orthonormal axes is unit already: no third square root.
void MATRIX4::LookAtLH(const VECTOR3& eye, const VECTOR3& target, const VECTOR3& up)
{
    // Rows hold the camera's axes as columns, so a world point times this is the point in view space;
    // row 3 moves the eye to the origin.
    const VECTOR3 z = (target - eye).GetNormalized();
    const VECTOR3 x = VECTOR3::Cross(up, z).GetNormalized();
    const VECTOR3 y = VECTOR3::Cross(z, x);
    SetRow(0, x.x, y.x, z.x, 0.0f);
    SetRow(1, x.y, y.y, z.y, 0.0f);
    SetRow(2, x.z, y.z, z.z, 0.0f);
    SetRow(3, -VECTOR3::Dot(x, eye), -VECTOR3::Dot(y, eye), -VECTOR3::Dot(z, eye), 1.0f);
}

// As LookAtLH, but x comes from the unnormalised direction: the same axes, one square root fewer.
void MATRIX4::LookAtFastLH(const VECTOR3& eye, const VECTOR3& target, const VECTOR3& up)
{
    const VECTOR3 d = target - eye;
    const VECTOR3 z = d.GetNormalized();
    const VECTOR3 x = VECTOR3::Cross(up, d).GetNormalized();
    const VECTOR3 y = VECTOR3::Cross(z, x);
    SetRow(0, x.x, y.x, z.x, 0.0f);
    SetRow(1, x.y, y.y, z.y, 0.0f);
    SetRow(2, x.z, y.z, z.z, 0.0f);
    SetRow(3, -VECTOR3::Dot(x, eye), -VECTOR3::Dot(y, eye), -VECTOR3::Dot(z, eye), 1.0f);
}

// Reflection through the plane n . p + d = 0 (n unit): p - 2 (n . p + d) n, as a row-vector matrix.
void MATRIX4::Reflect(const PLANE3& plane)
{
    const VECTOR3& n = plane.n;
    const float d = plane.d;
    const float v[16] = {1.0f - 2.0f * n.x * n.x, -2.0f * n.x * n.y, -2.0f * n.x * n.z, 0.0f,
                         -2.0f * n.y * n.x, 1.0f - 2.0f * n.y * n.y, -2.0f * n.y * n.z, 0.0f,
                         -2.0f * n.z * n.x, -2.0f * n.z * n.y, 1.0f - 2.0f * n.z * n.z, 0.0f,
                         -2.0f * d * n.x, -2.0f * d * n.y, -2.0f * d * n.z, 1.0f};
    for (int i = 0; i < 16; ++i) m[i] = v[i];
}

// out may be a or b; both multiplies read the inputs whole before they write.
void MATRIX4::Multiply(const MATRIX4& a, const MATRIX4& b, MATRIX4& out)
{
    if (Aligned16(a.m) && Aligned16(b.m) && Aligned16(out.m)) MatrixMultiplyAligned(a.m, b.m, out.m);
    else MatrixMultiplyUnaligned(a.m, b.m, out.m);
}

void MATRIX4::MultiplyInPlace(const MATRIX4& other) { Multiply(*this, other, *this); }

void MATRIX4::GetTranspose(const MATRIX4& src, MATRIX4& out)
{
    __m128 r0 = _mm_loadu_ps(src.m), r1 = _mm_loadu_ps(src.m + 4);
    __m128 r2 = _mm_loadu_ps(src.m + 8), r3 = _mm_loadu_ps(src.m + 12);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    _mm_storeu_ps(out.m, r0);
    _mm_storeu_ps(out.m + 4, r1);
    _mm_storeu_ps(out.m + 8, r2);
    _mm_storeu_ps(out.m + 12, r3);
}

void MATRIX4::Transpose() { GetTranspose(*this, *this); }
void MATRIX4::TransposeFrom(const MATRIX4& src) { GetTranspose(src, *this); }

// Four-wide cofactors of the transposed matrix (2 x 2 sub-determinants, paired by shuffles);
// the reciprocal of the determinant is an estimate refined by one Newton step. Steps:
//   1. the transpose into four rows;
//   2. the cofactors, from the products of row pairs (2-3, 1-2, 1 swapped with 3, 0-1, 0-3, 0-2);
//   3. the determinant and its refined reciprocal;
//   4. the cofactors scaled by it, stored.
void MATRIX4::Invert()
{
    float* src = m;
    const __m128 s0 = _mm_loadu_ps(src), s1 = _mm_loadu_ps(src + 4);
    const __m128 s2 = _mm_loadu_ps(src + 8), s3 = _mm_loadu_ps(src + 12);
    __m128 tmp1 = _mm_movelh_ps(s0, s1);     // m0 m1 m4 m5
    __m128 row1 = _mm_movelh_ps(s2, s3);     // m8 m9 m12 m13
    __m128 row0 = _mm_shuffle_ps(tmp1, row1, 0x88);
    row1 = _mm_shuffle_ps(row1, tmp1, 0xDD);
    tmp1 = _mm_movehl_ps(s1, s0);            // m2 m3 m6 m7
    __m128 row3 = _mm_movehl_ps(s3, s2);     // m10 m11 m14 m15
    __m128 row2 = _mm_shuffle_ps(tmp1, row3, 0x88);
    row3 = _mm_shuffle_ps(row3, tmp1, 0xDD);

    // 2. Cofactors.
    __m128 minor0, minor1, minor2, minor3;
    tmp1 = _mm_mul_ps(row2, row3);
    tmp1 = _mm_shuffle_ps(tmp1, tmp1, 0xB1);
    minor0 = _mm_mul_ps(row1, tmp1);
    minor1 = _mm_mul_ps(row0, tmp1);
    tmp1 = _mm_shuffle_ps(tmp1, tmp1, 0x4E);
    minor0 = _mm_sub_ps(_mm_mul_ps(row1, tmp1), minor0);
    minor1 = _mm_sub_ps(_mm_mul_ps(row0, tmp1), minor1);
    minor1 = _mm_shuffle_ps(minor1, minor1, 0x4E);

    tmp1 = _mm_mul_ps(row1, row2);
    tmp1 = _mm_shuffle_ps(tmp1, tmp1, 0xB1);
    minor0 = _mm_add_ps(_mm_mul_ps(row3, tmp1), minor0);
    minor3 = _mm_mul_ps(row0, tmp1);
    tmp1 = _mm_shuffle_ps(tmp1, tmp1, 0x4E);
    minor0 = _mm_sub_ps(minor0, _mm_mul_ps(row3, tmp1));
    minor3 = _mm_sub_ps(_mm_mul_ps(row0, tmp1), minor3);
    minor3 = _mm_shuffle_ps(minor3, minor3, 0x4E);

    tmp1 = _mm_mul_ps(_mm_shuffle_ps(row1, row1, 0x4E), row3);
    tmp1 = _mm_shuffle_ps(tmp1, tmp1, 0xB1);
    row2 = _mm_shuffle_ps(row2, row2, 0x4E);
    minor0 = _mm_add_ps(_mm_mul_ps(row2, tmp1), minor0);
    minor2 = _mm_mul_ps(row0, tmp1);
    tmp1 = _mm_shuffle_ps(tmp1, tmp1, 0x4E);
    minor0 = _mm_sub_ps(minor0, _mm_mul_ps(row2, tmp1));
    minor2 = _mm_sub_ps(_mm_mul_ps(row0, tmp1), minor2);
    minor2 = _mm_shuffle_ps(minor2, minor2, 0x4E);

    tmp1 = _mm_mul_ps(row0, row1);
    tmp1 = _mm_shuffle_ps(tmp1, tmp1, 0xB1);
    minor2 = _mm_add_ps(_mm_mul_ps(row3, tmp1), minor2);
    minor3 = _mm_sub_ps(_mm_mul_ps(row2, tmp1), minor3);
    tmp1 = _mm_shuffle_ps(tmp1, tmp1, 0x4E);
    minor2 = _mm_sub_ps(_mm_mul_ps(row3, tmp1), minor2);
    minor3 = _mm_sub_ps(minor3, _mm_mul_ps(row2, tmp1));

    tmp1 = _mm_mul_ps(row0, row3);
    tmp1 = _mm_shuffle_ps(tmp1, tmp1, 0xB1);
    minor1 = _mm_sub_ps(minor1, _mm_mul_ps(row2, tmp1));
    minor2 = _mm_add_ps(_mm_mul_ps(row1, tmp1), minor2);
    tmp1 = _mm_shuffle_ps(tmp1, tmp1, 0x4E);
    minor1 = _mm_add_ps(_mm_mul_ps(row2, tmp1), minor1);
    minor2 = _mm_sub_ps(minor2, _mm_mul_ps(row1, tmp1));

    tmp1 = _mm_mul_ps(row0, row2);
    tmp1 = _mm_shuffle_ps(tmp1, tmp1, 0xB1);
    minor1 = _mm_add_ps(_mm_mul_ps(row3, tmp1), minor1);
    minor3 = _mm_sub_ps(minor3, _mm_mul_ps(row1, tmp1));
    tmp1 = _mm_shuffle_ps(tmp1, tmp1, 0x4E);
    minor1 = _mm_sub_ps(minor1, _mm_mul_ps(row3, tmp1));
    minor3 = _mm_add_ps(_mm_mul_ps(row1, tmp1), minor3);

    // 3. Determinant.
    // The determinant is row 0 dotted with its cofactors, summed across the four lanes.
    __m128 det = _mm_mul_ps(row0, minor0);
    det = _mm_add_ps(_mm_shuffle_ps(det, det, 0x4E), det);
    det = _mm_add_ss(_mm_shuffle_ps(det, det, 0xB1), det);
    // 1 / det from the hardware estimate (12 bits) and one Newton step: r' = 2r - det r^2. A singular
    // matrix gives infinities or NaNs; callers invert only matrices they know to be invertible.
    tmp1 = _mm_rcp_ss(det);
    det = _mm_sub_ss(_mm_add_ss(tmp1, tmp1), _mm_mul_ss(det, _mm_mul_ss(tmp1, tmp1)));
    det = _mm_shuffle_ps(det, det, 0x00);

    // The adjugate times 1 / det is the inverse.
    _mm_storeu_ps(src, _mm_mul_ps(det, minor0));
    _mm_storeu_ps(src + 4, _mm_mul_ps(det, minor1));
    _mm_storeu_ps(src + 8, _mm_mul_ps(det, minor2));
    _mm_storeu_ps(src + 12, _mm_mul_ps(det, minor3));
}

void MATRIX4::GetInverse(const MATRIX4& src, MATRIX4& out)
{
    out = src;
    out.Invert();
}

// Exact comparison with the identity; a matrix built as identity stays exactly so.
bool MATRIX4::IsNotIdentity() const
{
    for (int i = 0; i < 16; ++i)
        if (m[i] != kIdentity.m[i]) return true;
    return false;
}

VECTOR3 MATRIX4::GetScale() const
{
    return VECTOR3(VECTOR3(m[0], m[1], m[2]).Length(), VECTOR3(m[4], m[5], m[6]).Length(),
                   VECTOR3(m[8], m[9], m[10]).Length());
}

// A zero scale axis gives an infinite factor: callers use this only on matrices with scale.
VECTOR3 MATRIX4::GetInverseScale() const
{
    const VECTOR3 s = GetScale();
    return VECTOR3(1.0f / s.x, 1.0f / s.y, 1.0f / s.z);
}

// Divides each of the three upper rows by its length, leaving rotation and translation.
void MATRIX4::RemoveScale()
{
    const VECTOR3 inv = GetInverseScale();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[4 * r + c] *= inv[r];
}

// Points (w = 1), translation included, with no divide.
void MATRIX4::TransformPoint(VECTOR3& out, const VECTOR3& p, const MATRIX4& mat)
{
    const float* e = mat.m;
    const VECTOR3 r(p.x * e[0] + p.y * e[4] + p.z * e[8] + e[12], p.x * e[1] + p.y * e[5] + p.z * e[9] + e[13],
                    p.x * e[2] + p.y * e[6] + p.z * e[10] + e[14]);
    out = r;
}

// Points through a projection: divides by the resulting w, which must not be 0.
void MATRIX4::TransformCoord(VECTOR3& out, const VECTOR3& p, const MATRIX4& mat)
{
    const float* e = mat.m;
    const float w = p.x * e[3] + p.y * e[7] + p.z * e[11] + e[15];
    const float inv = 1.0f / w;
    const VECTOR3 r((p.x * e[0] + p.y * e[4] + p.z * e[8] + e[12]) * inv,
                    (p.x * e[1] + p.y * e[5] + p.z * e[9] + e[13]) * inv,
                    (p.x * e[2] + p.y * e[6] + p.z * e[10] + e[14]) * inv);
    out = r;
}

void TransformCorners(VECTOR3 corners[8], const MATRIX4& m)
{
    for (int i = 0; i < 8; ++i) MATRIX4::TransformPointInPlace(corners[i], m);
}

void TransformByMatrix3x3(VECTOR3& out, const VECTOR3& v, const float m3[9])
{
    const VECTOR3 r(m3[0] * v.x + m3[1] * v.y + m3[2] * v.z, m3[3] * v.x + m3[4] * v.y + m3[5] * v.z,
                    m3[6] * v.x + m3[7] * v.y + m3[8] * v.z);
    out = r;
}

bool Matrix3Inverse(const float a[9], float out[9])
{
    const float c00 = a[4] * a[8] - a[5] * a[7];
    const float c01 = a[5] * a[6] - a[3] * a[8];
    const float c02 = a[3] * a[7] - a[4] * a[6];
    const float det = a[0] * c00 + a[1] * c01 + a[2] * c02;
    if (det == 0.0f) return false;
    const float inv = 1.0f / det;
    const float r[9] = {c00 * inv, (a[2] * a[7] - a[1] * a[8]) * inv, (a[1] * a[5] - a[2] * a[4]) * inv,
                        c01 * inv, (a[0] * a[8] - a[2] * a[6]) * inv, (a[2] * a[3] - a[0] * a[5]) * inv,
                        c02 * inv, (a[1] * a[6] - a[0] * a[7]) * inv, (a[0] * a[4] - a[1] * a[3]) * inv};
    for (int i = 0; i < 9; ++i) out[i] = r[i];
    return true;
}

} // namespace vossik
