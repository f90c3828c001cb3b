/*
 * Checks MATRIX4, the raw-array 4x4 products and the 3x3 helpers against hand-worked values,
 * against plain scalar formulas and against one another. Where two routes may round differently
 * the elements are compared with a tolerance; where a routine must round as a given formula does,
 * the bit patterns are compared instead. Points are row vectors: row 3 holds the translation, and
 * element 4 * r + c of the array is At(r, c). Sample supplies general matrices for the product and
 * inverse tests, and ScalarRotation supplies the expected bits for two of the quaternion tests.
 */
#include <cmath>
#include <random>

#include "MathTestUtil.h"
#include "math/Matrix4.h"
#include "math/Plane3.h"
#include "math/Quaternion.h"

using namespace vossik;
using test::Near3;
using test::SameBits;

namespace {

// Gives the same matrix for the same seed, with no structure such as orthonormal rows or a (0, 0,
// 0, 1) column that could hide a mistake in the products or the inverse.
MATRIX4 Sample(float seed)
{
    MATRIX4 m;
    // i % 5 == 0 picks elements 0, 5, 10 and 15, the diagonal. The sine term stays within 3 of
    // zero, so the added 4 keeps the diagonal between 1 and 7.
    for (int i = 0; i < 16; ++i) m.m[i] = std::sin(seed + float(i) * 1.7f) * 3.0f + (i % 5 == 0 ? 4.0f : 0.0f);
    return m;
}

// b must point to 16 floats in the matrix's own order. A tol of 0 asks for equal values, though -0
// still passes for 0.
void ExpectMatrixNear(const MATRIX4& a, const float* b, float tol)
{
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b[i], tol) << "element " << i;
}

} // namespace

TEST(Matrix, LookAtLH)
{
    MATRIX4 m;
    // Looking along +Z from z = -10 leaves the axes as they are, so only the translation differs
    // from the identity: minus the eye position, +10 in z.
    m.LookAtLH(VECTOR3(0, 0, -10), VECTOR3(0, 0, 0), VECTOR3(0, 1, 0));
    const float expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 10, 1};
    ExpectMatrixNear(m, expected, 0);

    // The view direction is now (-1, 0, 0), and right = up x forward = (0, 0, 1). The axes stand
    // in the columns, so At(0, 2) is forward.x = -1 and At(2, 0) is right.z = 1.
    m.LookAtLH(VECTOR3(3, 0, 0), VECTOR3(0, 0, 0), VECTOR3(0, 1, 0));
    EXPECT_FLOAT_EQ(m.At(0, 2), -1.0f);
    EXPECT_FLOAT_EQ(m.At(2, 0), 1.0f);
    EXPECT_FLOAT_EQ(m.At(1, 1), 1.0f);
    EXPECT_TRUE(Near3(VECTOR3(m.At(3, 0), m.At(3, 1), m.At(3, 2)), VECTOR3(0, 0, 3)));
    EXPECT_EQ(m.At(3, 3), 1.0f);
    // The target lands on +Z in view space.
    VECTOR3 p;
    MATRIX4::TransformPoint(p, VECTOR3(0, 0, 0), m);
    EXPECT_TRUE(Near3(p, VECTOR3(0, 0, 3)));
}

TEST(Matrix, RotationsAgree)
{
    MATRIX4 y, q;
    // Angles are in degrees, and yaw is the first argument of FromAngles.
    y.SetRotationY(30);
    q.FromQuaternion(QUATERNION::FromAngles(30, 0, 0));
    ExpectMatrixNear(y, q.m, 1e-6f);
    // Row 2 is the image of +Z: (sin 30, 0, cos 30).
    EXPECT_TRUE(Near3(VECTOR3(y.At(2, 0), y.At(2, 1), y.At(2, 2)), VECTOR3(0.5f, 0, 0.866025f)));

    const VECTOR3 axis = VECTOR3(1, 2, -3).GetNormalized();
    MATRIX4 ra, rq, rn;
    ra.RotationAxis(axis, 47);
    // FromAxisAngle takes the angle first, RotationAxis takes it last.
    rq.FromQuaternion(QUATERNION::FromAxisAngle(47, axis));
    ExpectMatrixNear(ra, rq.m, 1e-6f);
    // Takes the axis at its full length, unlike the call above, and must still agree with it.
    rn.RotationAxisNormalized(VECTOR3(1, 2, -3), 47);
    ExpectMatrixNear(rn, ra.m, 1e-6f);

    MATRIX4 id, odd;
    id.FromQuaternion(QUATERNION(0, 0, 0, 1));
    // A w of exactly 1 is taken as the identity without a look at x, y and z. The formula would
    // give (25 - 25 - 25 + 1) / 76, about -0.32, for element 0.
    odd.FromQuaternion(QUATERNION(5, 5, 5, 1));
    EXPECT_TRUE(SameBits(id.m, MATRIX4::Identity().m, 16));
    EXPECT_TRUE(SameBits(odd.m, MATRIX4::Identity().m, 16));
    EXPECT_FALSE(odd.IsNotIdentity());

    MATRIX4 z90;
    // A quarter turn about Z: element 1 is 2 * (x * y + z * w) = 2 * 0.5 = 1, so +X goes to +Y.
    z90.FromQuaternion(QUATERNION(0, 0, 0.7071068f, 0.7071068f));
    VECTOR3 p;
    MATRIX4::TransformPoint(p, VECTOR3(1, 0, 0), z90);
    EXPECT_TRUE(Near3(p, VECTOR3(0, 1, 0)));

    // Length 2 gives the same matrix as the unit quaternion.
    const QUATERNION u = QUATERNION::FromAngles(10, 20, 30);
    MATRIX4 mu, m2;
    mu.FromQuaternion(u);
    // The elements are divided by |q|^2, here 4, which cancels the factor 2 * 2 in each product.
    m2.FromQuaternion(QUATERNION(u.x * 2, u.y * 2, u.z * 2, u.w * 2));
    ExpectMatrixNear(m2, mu.m, 1e-6f);
}

namespace {

// The rotation matrix of q written out element by element, in the order of the formula.
MATRIX4 ScalarRotation(const QUATERNION& q)
{
    MATRIX4 m;
    // Relies on a default MATRIX4 being the identity. The code below relies on it too, as it sets
    // only the upper 3x3 elements.
    if (q.w == 1.0f)
        return m;
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    // A zero quaternion makes s infinite, and 0 * infinity then turns the elements into NaN.
    const float s = 1.0f / (x * x + y * y + z * z + w * w);
    // NaN fails both comparisons and so passes through unchanged.
    auto clamp = [](float v) { return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v); };
    // The grouping decides the bits. 2.0f * s is formed before it meets the sum, so it can
    // overflow to infinity by itself; a sum of 0 then gives NaN. Regrouping the terms would change
    // the expected values.
    const float e[9] = {(x * x - y * y - z * z + w * w) * s, 2.0f * s * (x * y + z * w), 2.0f * s * (x * z - y * w),
                        2.0f * s * (x * y - z * w), (w * w + y * y - x * x - z * z) * s, 2.0f * s * (y * z + x * w),
                        2.0f * s * (x * z + y * w), 2.0f * s * (y * z - x * w), (z * z - x * x - y * y + w * w) * s};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m.At(r, c) = clamp(e[3 * r + c]);
    return m;
}

} // namespace

TEST(Matrix, FromQuaternionRoundsAsTheScalarFormula)
{
    const float nan = std::nanf("");
    // Besides ordinary rotations: w = 0.9999 just misses the identity shortcut, w = -1 goes
    // through the formula, and (0.5, 0.5, 0.5, 1) takes the shortcut although it is not of unit
    // length. 1e-20 squares to a subnormal 1e-40, so 1 / |q|^2 overflows.
    const QUATERNION cases[] = {
        QUATERNION::FromAngles(10, 20, 30), QUATERNION::FromAngles(-170, 85, -3), QUATERNION(0.3f, -0.2f, 0.9f, 0.1f),
        QUATERNION(1e-3f, 2e-3f, -3e-3f, 0.9999f), QUATERNION(3, -4, 12, 0.5f), QUATERNION(0, 0, 0, -1),
        QUATERNION(0.5f, 0.5f, 0.5f, 1.0f), QUATERNION(1e-20f, 0, 0, 1e-20f), QUATERNION(nan, 0.1f, 0.2f, 0.3f),
        QUATERNION(0, 0, 0, 0)};
    for (const QUATERNION& q : cases) {
        SCOPED_TRACE(testing::Message() << q.x << " " << q.y << " " << q.z << " " << q.w);
        MATRIX4 m;
        for (float& e : m.m) e = 7.0f; // every element written
        m.FromQuaternion(q);
        const MATRIX4 ref = ScalarRotation(q);
        for (int i = 0; i < 16; ++i) {
            // NaNs can differ in sign and payload, so NaN is accepted for NaN without comparing
            // bits.
            if (std::isnan(ref.m[i]))
                EXPECT_TRUE(std::isnan(m.m[i])) << "element " << i;
            else
                EXPECT_TRUE(SameBits(&m.m[i], &ref.m[i], 1)) << "element " << i;
        }
        // Column 3 and row 3 stay those of the identity whatever the rotation is.
        for (int r = 0; r < 3; ++r) EXPECT_EQ(m.At(r, 3), 0.0f);
        EXPECT_TRUE(SameBits(&m.m[12], &MATRIX4::Identity().m[12], 4));
    }
}

// Far from unit length the scale and the products leave the normal range: |q|^2 subnormal or
// overflowing, 1 / |q|^2 subnormal, 2 / |q|^2 overflowing. The four-wide form must still give the
// scalar formula's bits there, and w exactly 1 must still give the identity. 1.1e-19 and 1.1e19
// sit just inside the range where the off-diagonal sums are doubled before the division (|q|^2
// just above the smallest normal float, with 2 / |q|^2 near the largest; |q|^2 just below 2^127,
// with 1 / |q|^2 subnormal); 5e-20 and 1.5e19 just outside it.
TEST(Matrix, FromQuaternionRoundsAsTheScalarFormulaAtEveryMagnitude)
{
    // At the ends, 1e-21 squares to the subnormal 1e-42, and 3e19 squares to 9e38, past the
    // largest float of about 3.4e38, which makes the scale 0.
    const float magnitudes[] = {1e-21f, 5e-20f, 1.1e-19f, 1.2e-19f, 1e-10f, 1.0f,   7.5f,
                                1e10f,  9e18f,  1.1e19f,  1.5e19f,  3e19f};
    // The fixed seed repeats the engine's numbers, but how the distribution maps them to floats is
    // up to the standard library.
    std::mt19937 random(64);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    int identities = 0, nans = 0, clamped = 0;
    for (const float magnitude : magnitudes) {
        for (int k = 0; k < 300; ++k) {
            float c[4] = {unit(random), unit(random), unit(random), unit(random)};
            const float length = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2] + c[3] * c[3]);
            // Dividing first gives a unit quaternion, which is then stretched to the wanted
            // length.
            for (float& e : c) e = e / length * magnitude;
            // Set after the scaling, which would otherwise move w off exactly 1. In 300 rounds k %
            // 50 == 7 comes up 6 times, and over 12 magnitudes that makes the 72 identities
            // expected below.
            if (k % 50 == 7) c[3] = 1.0f;
            if (k % 50 == 8) c[3] = -1.0f;
            if (k % 50 == 9) c[3] = 0.0f;
            const QUATERNION q(c[0], c[1], c[2], c[3]);
            SCOPED_TRACE(testing::Message() << q.x << " " << q.y << " " << q.z << " " << q.w);
            MATRIX4 m;
            // 7 lies outside the clamped range of -1 to 1, so an element left unwritten cannot
            // match the reference.
            for (float& e : m.m) e = 7.0f;
            m.FromQuaternion(q);
            const MATRIX4 ref = ScalarRotation(q);
            for (int i = 0; i < 16; ++i) {
                if (std::isnan(ref.m[i])) {
                    EXPECT_TRUE(std::isnan(m.m[i])) << "element " << i;
                    ++nans;
                } else {
                    EXPECT_TRUE(SameBits(&m.m[i], &ref.m[i], 1)) << "element " << i << ": " << m.m[i] << " " << ref.m[i];
                    // i % 5 != 0 leaves out the diagonal, where the identity and element 15 hold 1
                    // without any clamping.
                    clamped += std::fabs(ref.m[i]) == 1.0f && i % 5 != 0;
                }
            }
            identities += q.w == 1.0f && SameBits(m.m, MATRIX4::Identity().m, 16);
        }
    }
    // The sweep reaches the cases it is for: the shortcut, NaN elements and clamped ones.
    EXPECT_EQ(identities, 72);
    EXPECT_GT(nans, 0);
    EXPECT_GT(clamped, 0);
}

TEST(Matrix, ProductsAliasAndPaths)
{
    const MATRIX4 a = Sample(0.3f), b = Sample(1.1f);
    MATRIX4 ab;
    MATRIX4::Multiply(a, b, ab);
    // Reference with the same summation order.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // Float addition is not associative, so the exact comparison holds only if the
            // products are added from left to right as here.
            const float ref = a.At(r, 0) * b.At(0, c) + a.At(r, 1) * b.At(1, c) + a.At(r, 2) * b.At(2, c) +
                              a.At(r, 3) * b.At(3, c);
            EXPECT_EQ(ab.At(r, c), ref);
        }
    MATRIX4 x = a;
    // With the output on top of an operand, the routine must have read what it still needs before
    // writing: row 0 of b, for one, goes into all four rows of the product.
    MATRIX4::Multiply(x, b, x);
    EXPECT_TRUE(SameBits(x.m, ab.m, 16));
    MATRIX4 y = b;
    MATRIX4::Multiply(a, y, y);
    EXPECT_TRUE(SameBits(y.m, ab.m, 16));
    MATRIX4 z = a;
    z.MultiplyInPlace(b);
    EXPECT_TRUE(SameBits(z.m, ab.m, 16));

    // The unaligned entry point on storage off a 16-byte boundary gives identical bits.
    alignas(16) float buffer[3 * 16 + 3];
    // One float past a 16-byte boundary. The next two matrices start 64 bytes further on each
    // time, so they are off the boundary by the same 4 bytes.
    float* ua = buffer + 1;
    float* ub = ua + 16;
    float* uo = ub + 16;
    for (int i = 0; i < 16; ++i) {
        ua[i] = a.m[i];
        ub[i] = b.m[i];
    }
    MatrixMultiplyUnaligned(ua, ub, uo);
    EXPECT_TRUE(SameBits(uo, ab.m, 16));
    MatrixMultiplyUnaligned(ua, ub, ub);  // out may be b
    EXPECT_TRUE(SameBits(ub, ab.m, 16));
    // The call above left the product in ub, so b is put back before the next one.
    for (int i = 0; i < 16; ++i) ub[i] = b.m[i];
    MatrixMultiplyUnaligned(ua, ub, ua);  // or a
    EXPECT_TRUE(SameBits(ua, ab.m, 16));
    MATRIX4 sq = a, sqRef;
    MATRIX4::Multiply(a, a, sqRef);
    // Both operands and the output are one matrix here.
    sq.MultiplyInPlace(sq);
    EXPECT_TRUE(SameBits(sq.m, sqRef.m, 16));
    // A plain float array is only sure of 4-byte alignment, hence the alignas for the aligned
    // entry point.
    alignas(16) float aa[16], bb[16], oo[16];
    for (int i = 0; i < 16; ++i) {
        aa[i] = a.m[i];
        bb[i] = b.m[i];
    }
    MatrixMultiplyAligned(aa, bb, oo);
    EXPECT_TRUE(SameBits(oo, ab.m, 16));
}

TEST(Matrix, InverseAndTranspose)
{
    const MATRIX4 a = Sample(2.0f);
    MATRIX4 inv, prod;
    MATRIX4::GetInverse(a, inv);
    MATRIX4::Multiply(a, inv, prod);
    ExpectMatrixNear(prod, MATRIX4::Identity().m, 1e-5f);

    MATRIX4 singular = a;
    // A zero row makes the determinant 0. Invert gives no result to test here, so the failure has
    // to show as an infinity or NaN among the elements.
    for (int c = 0; c < 4; ++c) singular.At(3, c) = 0.0f;
    singular.Invert();
    bool anyNonFinite = false;
    for (float e : singular.m) anyNonFinite |= !std::isfinite(e);
    EXPECT_TRUE(anyNonFinite);

    MATRIX4 t;
    MATRIX4::GetTranspose(a, t);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(t.At(r, c), a.At(c, r));
    MATRIX4 tt = t;
    // Transposing in place must undo the transpose without changing a bit.
    tt.Transpose();
    EXPECT_TRUE(SameBits(tt.m, a.m, 16));
    MATRIX4 tf;
    tf.TransposeFrom(a);
    EXPECT_TRUE(SameBits(tf.m, t.m, 16));
}

TEST(Matrix, Matrix3Inverse)
{
    const float m3[9] = {2, 0, 1, 1, 3, 0, 0, 1, 4};
    float inv[9];
    ASSERT_TRUE(Matrix3Inverse(m3, inv));
    VECTOR3 v(1, 2, 3), w, back;
    // Row by row: 2 + 0 + 3 = 5, 1 + 6 + 0 = 7 and 0 + 2 + 12 = 14. The row-vector product would
    // be (4, 9, 13).
    TransformByMatrix3x3(w, v, m3);
    EXPECT_TRUE(Near3(w, VECTOR3(5, 7, 14)));  // the column-vector product
    TransformByMatrix3x3(back, w, inv);
    EXPECT_TRUE(Near3(back, v, 1e-5f));

    // The second row is twice the first, so the determinant is exactly 0 even in floats.
    const float sing[9] = {1, 2, 3, 2, 4, 6, 7, 8, 9};
    float out[9] = {42, 42, 42, 42, 42, 42, 42, 42, 42};
    EXPECT_FALSE(Matrix3Inverse(sing, out));
    // On failure the output keeps what the caller had in it.
    for (float e : out) EXPECT_EQ(e, 42.0f);
}

TEST(Matrix, ProjectionsAndTransforms)
{
    MATRIX4 p;
    // The vertical scale is 1 / tan(45 degrees) = 1, and the horizontal one is that divided by the
    // aspect ratio of 2. The 1 at (2, 3) copies view z into w for the divide.
    p.PerspectiveFovLH(float(M_PI / 2), 2.0f, 1.0f, 101.0f);
    EXPECT_NEAR(p.At(0, 0), 0.5f, 1e-6f);
    EXPECT_NEAR(p.At(1, 1), 1.0f, 1e-6f);
    EXPECT_EQ(p.At(2, 3), 1.0f);
    VECTOR3 nearPt, farPt;
    // TransformCoord divides by w. With far / (far - near) = 1.01, depth 1 gives (1.01 - 1.01) / 1
    // = 0 and depth 101 gives (102.01 - 1.01) / 101 = 1.
    MATRIX4::TransformCoord(nearPt, VECTOR3(0, 0, 1), p);
    MATRIX4::TransformCoord(farPt, VECTOR3(0, 0, 101), p);
    EXPECT_NEAR(nearPt.z, 0.0f, 1e-6f);
    EXPECT_NEAR(farPt.z, 1.0f, 1e-6f);

    MATRIX4 pl;
    // Takes the width and height at the near plane: 2 * near / width = 1.
    pl.PerspectiveLH(2.0f, 2.0f, 1.0f, 101.0f);
    EXPECT_NEAR(pl.At(0, 0), 1.0f, 1e-6f);

    MATRIX4 o, off;
    o.OrthoLH(4, 2, 1, 11);
    off.SetOrthoOffCenter(-2, 2, -1, 1, 1, 11);
    ExpectMatrixNear(o, off.m, 1e-7f);
    VECTOR3 c;
    MATRIX4::TransformCoord(c, VECTOR3(2, 1, 11), o);
    EXPECT_TRUE(Near3(c, VECTOR3(1, 1, 1)));

    PLANE3 plane(VECTOR3(0, 1, 0), -2.0f);  // y = 2
    MATRIX4 r;
    r.Reflect(plane);
    VECTOR3 q;
    // y = 5 is 3 above the plane and lands 3 below it, at -1.
    MATRIX4::TransformPoint(q, VECTOR3(1, 5, 3), r);
    EXPECT_TRUE(Near3(q, VECTOR3(1, -1, 3)));

    MATRIX4 s;
    s.FromRows(VECTOR3(2, 0, 0), VECTOR3(0, 3, 0), VECTOR3(0, 0, 4));
    EXPECT_EQ(s.GetScale(), VECTOR3(2, 3, 4));
    EXPECT_TRUE(Near3(s.GetInverseScale(), VECTOR3(0.5f, 1.0f / 3.0f, 0.25f)));
    // From here on s is the identity, which the VECTOR4 check below depends on.
    s.RemoveScale();
    EXPECT_FALSE(s.IsNotIdentity());

    MATRIX4 fu;
    fu.FromForwardUp(VECTOR3(0, 2, 0), VECTOR3(0, 0, 3));  // up, forward: kept as given
    // Only the right axis is normalised: up x forward is (6, 0, 0), stored as (1, 0, 0), while the
    // other two rows keep lengths 2 and 3.
    EXPECT_TRUE(Near3(VECTOR3(fu.At(0, 0), fu.At(0, 1), fu.At(0, 2)), VECTOR3(1, 0, 0)));
    EXPECT_EQ(fu.At(1, 1), 2.0f);
    EXPECT_EQ(fu.At(2, 2), 3.0f);

    VECTOR4 v4;
    VECTOR4::Transform(v4, VECTOR4(1, 2, 3, 0), s);
    EXPECT_EQ(v4, VECTOR4(1, 2, 3, 0));
    VECTOR3 corners[8];
    for (int i = 0; i < 8; ++i) corners[i] = VECTOR3(float(i), 0, 0);
    MATRIX4 tr;
    // Element (3, 1) is the y translation, so each corner moves up by 5, in place.
    tr.At(3, 1) = 5.0f;
    TransformCorners(corners, tr);
    EXPECT_EQ(corners[7], VECTOR3(7, 5, 0));
}

TEST(Matrix, FromQuaternionIsTheElementFormulaBitForBit)
{
    // Fixes the 2000 draws below. The reference has no shortcut for a w of exactly 1, so it stands
    // for draws that miss that value.
    SeedRandom(11);
    auto clamp1 = [](float v) { return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v); };
    for (int i = 0; i < 2000; ++i) {
        const float k = test::Uniform(0.1f, 3.0f);  // any length: 1 / |q|^2 normalises
        const QUATERNION u = test::UnitQuaternion();
        const QUATERNION q(u.x * k, u.y * k, u.z * k, u.w * k);
        const float x = q.x, y = q.y, z = q.z, w = q.w;
        const float s = 1.0f / (x * x + y * y + z * z + w * w);
        const float ref[16] = {clamp1((x * x - y * y - z * z + w * w) * s), clamp1(2.0f * s * (x * y + z * w)),
                               clamp1(2.0f * s * (x * z - y * w)), 0,
                               clamp1(2.0f * s * (x * y - z * w)), clamp1((w * w + y * y - x * x - z * z) * s),
                               clamp1(2.0f * s * (y * z + x * w)), 0,
                               clamp1(2.0f * s * (x * z + y * w)), clamp1(2.0f * s * (y * z - x * w)),
                               clamp1((z * z - x * x - y * y + w * w) * s), 0,
                               0, 0, 0, 1};
        MATRIX4 m;
        m.FromQuaternion(q);
        // ASSERT ends the test at the first mismatch instead of reporting up to 2000.
        ASSERT_TRUE(SameBits(m.m, ref, 16)) << "case " << i;
    }
    MATRIX4 zero;
    // 1 / 0 is infinite and 0 * infinity is NaN, which the clamp has to let through.
    zero.FromQuaternion(QUATERNION(0, 0, 0, 0));
    EXPECT_TRUE(std::isnan(zero.m[0]));
}
