#pragma once
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "math/Quaternion.h"
#include "math/Vector.h"

namespace vossik {

struct QUATERNION;
struct PLANE3;

// 4 x 4, row-major (element mRC at 4 R + C), row vectors: a point is (x, y, z, 1) x M with the
// translation in row 3. a x b applies a first, then b.
struct alignas(16) MATRIX4 {
    float m[16];

    constexpr MATRIX4() : m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1} {}

    float& At(int r, int c)
    {
        VSK_ASSERT(r >= 0 && r < 4 && c >= 0 && c < 4, "a matrix element outside 4 x 4");
        return m[4 * r + c];
    }
    // One 16-byte store: a four-wide load of the row soon after then reads it from the store
    // buffer, where four scalar stores would stall it.
    void SetRow(int r, float a, float b, float c, float d)
    {
        VSK_ASSERT(r >= 0 && r < 4, "a matrix row outside 4 x 4");
        _mm_store_ps(m + 4 * r, _mm_setr_ps(a, b, c, d));
    }
    float At(int r, int c) const
    {
        VSK_ASSERT(r >= 0 && r < 4 && c >= 0 && c < 4, "a matrix element outside 4 x 4");
        return m[4 * r + c];
    }

    static const MATRIX4& Identity();

    void SetIdentity();
    void Copy(const MATRIX4& o) { *this = o; }
    // Rows 0-2 from three vectors (fourth elements 0), row 3 = (0, 0, 0, 1).
    void FromRows(const VECTOR3& row0, const VECTOR3& row1, const VECTOR3& row2);
    // Identity when w is exactly 1 (whatever x, y, z hold), else the rotation scaled by 1 / |q|^2
    // with the nine elements clamped to [-1, 1]. Inline: skinning and the scene call it per bone.
    inline void FromQuaternion(const QUATERNION& q);
    // FromQuaternion's rows when |q|^2 (n, in every lane) is not a normal float below 2^127; v is
    // q and sq its squares. Inline like FromQuaternion: a call would cost a loop of conversions
    // its vector registers, which the calling convention leaves to the callee.
    inline void FromQuaternionFarFromUnit(__m128 v, __m128 sq, __m128 n);
    // Row 0 = normalise(up x forward), row 1 = up, row 2 = forward, both as given.
    void FromForwardUp(const VECTOR3& up, const VECTOR3& forward);
    void SetRotationY(float degrees);
    // Rotation about a unit axis, the sense of QUATERNION::FromAxisAngle.
    void RotationAxis(const VECTOR3& axis, float degrees);
    void RotationAxisNormalized(const VECTOR3& axis, float degrees);
    // fov in radians; clip depth 0 to 1.
    void PerspectiveFovLH(float fov, float aspect, float zn, float zf);
    // The same from tan(fov / 2), for callers that keep the tangent (no trigonometry here).
    void PerspectiveTanLH(float tanHalfFov, float aspect, float zn, float zf)
    {
        SetRow(0, 1.0f / (aspect * tanHalfFov), 0.0f, 0.0f, 0.0f);
        SetRow(1, 0.0f, 1.0f / tanHalfFov, 0.0f, 0.0f);
        SetRow(2, 0.0f, 0.0f, zf / (zf - zn), 1.0f);
        SetRow(3, 0.0f, 0.0f, zn * zf / (zn - zf), 0.0f);
    }
    void PerspectiveLH(float width, float height, float zn, float zf);
    void OrthoLH(float width, float height, float zn, float zf);
    void SetOrthoOffCenter(float left, float right, float bottom, float top, float zn, float zf);
    void LookAtLH(const VECTOR3& eye, const VECTOR3& target, const VECTOR3& up);
    // As LookAtLH with x normalised from the unnormalised direction, so that its square root does
    // not wait for z's. Equal within float rounding when up is perpendicular to the direction (a
    // camera's); a nearly parallel up magnifies the rounding, where LookAtLH is the one to use.
    void LookAtFastLH(const VECTOR3& eye, const VECTOR3& target, const VECTOR3& up);
    // Reflection through a plane taken as given (not normalised).
    void Reflect(const PLANE3& plane);

    // out = a x b; out may alias a or b.
    static void Multiply(const MATRIX4& a, const MATRIX4& b, MATRIX4& out);
    void MultiplyInPlace(const MATRIX4& other);
    static void GetTranspose(const MATRIX4& src, MATRIX4& out);
    void Transpose();
    void TransposeFrom(const MATRIX4& src);
    // General inverse in place; a singular matrix gives non-finite elements.
    void Invert();
    static void GetInverse(const MATRIX4& src, MATRIX4& out);
    bool IsNotIdentity() const;
    VECTOR3 GetScale() const;
    VECTOR3 GetInverseScale() const;
    void RemoveScale();

    // (x, y, z, 1) x m, first three components.
    static void TransformPoint(VECTOR3& out, const VECTOR3& p, const MATRIX4& m);
    static void TransformPointInPlace(VECTOR3& p, const MATRIX4& m) { TransformPoint(p, p, m); }
    // (x, y, z, 1) x m divided by its w (no zero check).
    static void TransformCoord(VECTOR3& out, const VECTOR3& p, const MATRIX4& m);
    static void TransformCoordInPlace(VECTOR3& p, const MATRIX4& m) { TransformCoord(p, p, m); }
};

namespace detail {
// One-source shuffle in a single instruction (pshufd): the source stays live without a copy.
template <int I> inline __m128 Swizzle(__m128 v) { return _mm_castsi128_ps(_mm_shuffle_epi32(_mm_castps_si128(v), I)); }
// An aligned store as a vector of floats, which (unlike __m128) may alias only floats: a loop
// filling an array of matrices then keeps the array's address in a register.
typedef float FLOAT4 __attribute__((vector_size(16)));
inline void StoreFloats(float* p, __m128 v) { *reinterpret_cast<FLOAT4*>(p) = FLOAT4(v); }
} // namespace detail

// The rows of FromQuaternion scaled by s and 2 s as the formula writes them, column 3 cleared:
// right for any |q|^2, including subnormal, overflowing and NaN ones.
inline void MATRIX4::FromQuaternionFarFromUnit(__m128 v, __m128 sq, __m128 n)
{
    using detail::Swizzle;
    const __m128 a = _mm_mul_ps(v, Swizzle<_MM_SHUFFLE(3, 0, 2, 1)>(v));
    const __m128 b = _mm_mul_ps(Swizzle<_MM_SHUFFLE(3, 1, 0, 2)>(v), Swizzle<_MM_SHUFFLE(3, 3, 3, 3)>(v));
    const __m128 sum = _mm_add_ps(a, b);
    const __m128 dif = _mm_sub_ps(a, b);
    const __m128 nsq = _mm_xor_ps(sq, _mm_setr_ps(-0.0f, -0.0f, -0.0f, 0.0f));
    __m128 d = _mm_add_ps(Swizzle<_MM_SHUFFLE(3, 0, 3, 1)>(nsq), sq);
    d = _mm_add_ps(d, Swizzle<_MM_SHUFFLE(3, 1, 0, 2)>(nsq));
    d = _mm_add_ps(d, Swizzle<_MM_SHUFFLE(3, 3, 2, 3)>(nsq));
    const __m128 ds = _mm_unpacklo_ps(d, sum);
    const __m128 fd = _mm_unpacklo_ps(dif, d);
    const __m128 sf = _mm_shuffle_ps(sum, dif, _MM_SHUFFLE(1, 1, 2, 2));
    const __m128 row0 = _mm_shuffle_ps(ds, dif, _MM_SHUFFLE(3, 2, 1, 0)); // d0 s0 f2
    const __m128 row1 = _mm_shuffle_ps(fd, sum, _MM_SHUFFLE(3, 1, 3, 0)); // f0 d1 s1
    const __m128 row2 = _mm_shuffle_ps(sf, d, _MM_SHUFFLE(3, 2, 2, 0));   // s2 f1 d2
    const __m128 s = _mm_div_ps(_mm_set1_ps(1.0f), n);
    const __m128 lo = _mm_set1_ps(-1.0f), hi = _mm_set1_ps(1.0f);
    const __m128 three = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    // s x 2 is exact, as 2s is in the scalar formula; the fourth element is 0 for column 3.
    auto finish = [&](__m128 row, __m128 scale) {
        return _mm_and_ps(three, _mm_min_ps(hi, _mm_max_ps(lo, _mm_mul_ps(row, _mm_mul_ps(s, scale)))));
    };
    detail::StoreFloats(m, finish(row0, _mm_setr_ps(1.0f, 2.0f, 2.0f, 1.0f)));
    detail::StoreFloats(m + 4, finish(row1, _mm_setr_ps(2.0f, 1.0f, 2.0f, 1.0f)));
    detail::StoreFloats(m + 8, finish(row2, _mm_setr_ps(2.0f, 2.0f, 1.0f, 1.0f)));
    detail::StoreFloats(m + 12, _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f));
}

// Four-wide: the three off-diagonal sums, the three differences and the diagonal are each one
// vector, added in the order of the scalar formula so that every element rounds alike. All that
// does not need 1 / |q|^2 is done before the division, which keeps the chain behind it short
// when a loop converts many rotations. max/min keep a NaN element NaN.
//
// While |q|^2 is a normal float below 2^127 (|q| from about 1.1e-19 to 1.3e19), the off-diagonal
// sums are doubled before the division: 2 (xy + zw) and 2 s are then both exact, so
// (2 (xy + zw)) s is the same real product as (xy + zw) (2 s) and rounds to the same float, and
// each element is one product after the division. Column 3 of the rows is then ww - ww = +0
// times a finite s, which the clamps keep at +0. Outside that range (subnormal, overflowing or
// NaN |q|^2, where a doubling may overflow or s be infinite) the rows are scaled by s and 2 s
// and column 3 is cleared, off the common path.
inline void MATRIX4::FromQuaternion(const QUATERNION& q)
{
    using detail::Swizzle;
    // 1.0f has a single encoding, so comparing the bits is the exact test and fuses with the jump.
    std::uint32_t wBits;
    std::memcpy(&wBits, &q.w, sizeof wBits);
    if (wBits == 0x3F800000u) {
        *this = MATRIX4();
        return;
    }
    const __m128 v = _mm_loadu_ps(&q.x);
    const __m128 sq = _mm_mul_ps(v, v); // xx yy zz ww
    // |q|^2 summed x, y, z, w in turn as the scalar formula does, in every lane so that nothing
    // needs to be broadcast after the division.
    __m128 n = _mm_add_ps(Swizzle<0x00>(sq), Swizzle<0x55>(sq));
    n = _mm_add_ps(n, Swizzle<0xAA>(sq));
    n = _mm_add_ps(n, Swizzle<0xFF>(sq));
    // The bits of |q|^2 (never negative) lie in [2^-126, 2^127) exactly when the unsigned
    // difference below is under 0x7F000000 - 0x00800000.
    const auto nBits = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_castps_si128(n)));
    if (nBits - 0x00800000u >= 0x7E800000u) [[unlikely]] {
        FromQuaternionFarFromUnit(v, sq, n);
        return;
    }
    // a = (xy, yz, zx, ww), b = (zw, xw, yw, ww): a + b = (m01, m12, m20), a - b = (m10, m21, m02)
    // before 2s, and a - b is +0 in lane 3.
    const __m128 a = _mm_mul_ps(v, Swizzle<_MM_SHUFFLE(3, 0, 2, 1)>(v));
    const __m128 b = _mm_mul_ps(Swizzle<_MM_SHUFFLE(3, 1, 0, 2)>(v), Swizzle<_MM_SHUFFLE(3, 3, 3, 3)>(v));
    __m128 sum = _mm_add_ps(a, b);
    __m128 dif = _mm_sub_ps(a, b);
    sum = _mm_add_ps(sum, sum);
    dif = _mm_add_ps(dif, dif);
    // Diagonal: ((xx - yy) - zz) + ww, ((yy + ww) - xx) - zz, ((zz - xx) - yy) + ww, each
    // subtraction the addition of a negated square taken from (-xx, -yy, -zz, ww).
    const __m128 nsq = _mm_xor_ps(sq, _mm_setr_ps(-0.0f, -0.0f, -0.0f, 0.0f));
    __m128 d = _mm_add_ps(Swizzle<_MM_SHUFFLE(3, 0, 3, 1)>(nsq), sq);
    d = _mm_add_ps(d, Swizzle<_MM_SHUFFLE(3, 1, 0, 2)>(nsq));
    d = _mm_add_ps(d, Swizzle<_MM_SHUFFLE(3, 3, 2, 3)>(nsq));
    // The rows are laid out before the division, so that only the scaling and clamping wait for
    // it: (d0, s0, f2, f3), (f0, d1, s1, f3), (s2, f1, d2, f3) with f3 = +0.
    const __m128 ds = _mm_unpacklo_ps(d, sum);                            // d0 s0 d1 s1
    const __m128 fd = _mm_unpacklo_ps(dif, d);                            // f0 d0 f1 d1
    const __m128 sf = _mm_shuffle_ps(sum, dif, _MM_SHUFFLE(3, 1, 1, 2));  // s2 s1 f1 f3
    const __m128 dh = _mm_unpackhi_ps(d, dif);                            // d2 f2 d3 f3
    const __m128 row0 = _mm_shuffle_ps(ds, dif, _MM_SHUFFLE(3, 2, 1, 0)); // d0 s0 f2 f3
    const __m128 row1 = _mm_shuffle_ps(fd, sf, _MM_SHUFFLE(3, 1, 3, 0));  // f0 d1 s1 f3
    const __m128 row2 = _mm_shuffle_ps(sf, dh, _MM_SHUFFLE(3, 0, 2, 0));  // s2 f1 d2 f3
    const __m128 s = _mm_div_ps(_mm_set1_ps(1.0f), n);
    const __m128 lo = _mm_set1_ps(-1.0f), hi = _mm_set1_ps(1.0f);
    auto finish = [&](__m128 row) { return _mm_min_ps(hi, _mm_max_ps(lo, _mm_mul_ps(row, s))); };
    detail::StoreFloats(m, finish(row0));
    detail::StoreFloats(m + 4, finish(row1));
    detail::StoreFloats(m + 8, finish(row2));
    detail::StoreFloats(m + 12, _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f));
}

namespace detail {
template <bool A> inline __m128 Load4(const float* p) { return A ? _mm_load_ps(p) : _mm_loadu_ps(p); }
// Row i of out = ((a(i)(0) row0(b) + a(i)(1) row1(b)) + a(i)(2) row2(b)) + a(i)(3) row3(b).
inline __m128 Row(__m128 row, __m128 b0, __m128 b1, __m128 b2, __m128 b3)
{
    __m128 r = _mm_mul_ps(_mm_shuffle_ps(row, row, 0x00), b0);
    r = _mm_add_ps(r, _mm_mul_ps(_mm_shuffle_ps(row, row, 0x55), b1));
    r = _mm_add_ps(r, _mm_mul_ps(_mm_shuffle_ps(row, row, 0xAA), b2));
    return _mm_add_ps(r, _mm_mul_ps(_mm_shuffle_ps(row, row, 0xFF), b3));
}
template <bool A> inline void Store4(float* p, __m128 v)
{
    if (A) _mm_store_ps(p, v);
    else _mm_storeu_ps(p, v);
}
// Row i of out = ((a(i)(0) row0(b) + a(i)(1) row1(b)) + a(i)(2) row2(b)) + a(i)(3) row3(b).
// Both operands are read in full before anything is written.
template <bool A> inline void MultiplyRows(const float* a, const float* b, float* out)
{
    const __m128 b0 = Load4<A>(b), b1 = Load4<A>(b + 4), b2 = Load4<A>(b + 8), b3 = Load4<A>(b + 12);
    const __m128 a0 = Load4<A>(a), a1 = Load4<A>(a + 4), a2 = Load4<A>(a + 8), a3 = Load4<A>(a + 12);
    Store4<A>(out, Row(a0, b0, b1, b2, b3));
    Store4<A>(out + 4, Row(a1, b0, b1, b2, b3));
    Store4<A>(out + 8, Row(a2, b0, b1, b2, b3));
    Store4<A>(out + 12, Row(a3, b0, b1, b2, b3));
}
} // namespace detail

// out = a x b on 16 floats each, four-wide (inline: on the renderer's per-object path). The
// aligned form needs all three on 16-byte boundaries. out may be a or b: both are read in full
// before anything is written.
inline void MatrixMultiplyAligned(const float* a, const float* b, float* out) { detail::MultiplyRows<true>(a, b, out); }
inline void MatrixMultiplyUnaligned(const float* a, const float* b, float* out) { detail::MultiplyRows<false>(a, b, out); }

inline void TransformPoint(VECTOR3& out, const VECTOR3& p, const MATRIX4& m) { MATRIX4::TransformPoint(out, p, m); }
// Each of eight points replaced by (x, y, z, 1) x m.
void TransformCorners(VECTOR3 corners[8], const MATRIX4& m);
// The 3 x 3 matrix (nine floats, row-major) times v as a column vector.
void TransformByMatrix3x3(VECTOR3& out, const VECTOR3& v, const float m3[9]);
// Cofactor inverse; false with out untouched when the determinant is exactly 0.
bool Matrix3Inverse(const float m3[9], float out[9]);

} // namespace vossik
