/*
 * Pins down the results of the vector and quaternion maths, partly against worked values and
 * partly by comparing two routes to the same rotation. Angles are in degrees and go in the order
 * yaw, pitch, roll, about Y, X and Z. Quaternion products are checked against matrix products, and
 * matrices are turned back into quaternions, so a change of convention in one class shows up as a
 * mismatch with the other. Where a shortcut or degenerate input is involved, the comparison is
 * often exact or by bits instead of within a tolerance.
 */
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "MathTestUtil.h"
#include "math/Matrix4.h"
#include "math/Quaternion.h"
#include "platform/ByteOrder.h"

using namespace vossik;
using test::Near3;
using test::Near4;

TEST(Vector, ZeroGuardsAndArgumentOrder)
{
    VECTOR3 z;
    z.Normalize();
    const VECTOR3 zeros;
    // Normalising a zero vector must leave it as it was, with no division by its zero length.
    EXPECT_TRUE(test::SameBits(&z.x, &zeros.x, 3));
    const VECTOR3 nanv(std::nanf(""), 0, 0);
    // A NaN component makes the length NaN, and this must end in the zero vector just as a zero
    // length does.
    EXPECT_TRUE(nanv.GetNormalized().IsZero());
    // DivideSafe turns a zero divisor into a zero vector, with a positive zero in x, while
    // DivideBy below has no such guard: 1 / 0 gives infinity.
    const VECTOR3 safe = VECTOR3::DivideSafe(VECTOR3(1, 2, 3), 0.0f);
    EXPECT_TRUE(safe.IsZero());
    EXPECT_FALSE(std::signbit(safe.x));
    VECTOR3 d(1, 2, 3);
    d.DivideBy(0.0f);
    EXPECT_FALSE(std::isfinite(d.x));
    VECTOR2 v2(0, 0);
    V2Normalize(v2);
    EXPECT_EQ(v2, VECTOR2(0, 0));

    const VECTOR3 a(1, 2, 3), b(10, 20, 30);
    EXPECT_EQ(VECTOR3::Subtract(a, b), VECTOR3(9, 18, 27));  // b - a
    EXPECT_EQ(VECTOR3::Cross(VECTOR3(1, 0, 0), VECTOR3(0, 1, 0)), VECTOR3(0, 0, 1));
    // The first argument is the axis: dot 6 over its length 2 gives 3. Swapped arguments would
    // give 6 / 5 = 1.2.
    EXPECT_FLOAT_EQ(VECTOR3::ScalarProjection(VECTOR3(2, 0, 0), VECTOR3(3, 4, 0)), 3.0f);
}

TEST(Vector, ClampHeadingOrthonormalize)
{
    VECTOR3 v(3, 4, 0);
    // The length is 5, so a limit of 10 leaves the vector exactly as it is, while 2.5 scales it by
    // 2.5 / 5 = 0.5.
    v.ClampLength(10.0f);
    EXPECT_EQ(v, VECTOR3(3, 4, 0));
    v.ClampLength(2.5f);
    EXPECT_TRUE(Near3(v, VECTOR3(1.5f, 2.0f, 0.0f)));
    VECTOR3 zero;
    // Both length and limit are 0 here; a scale computed as 0 / 0 would fill the vector with NaN.
    zero.ClampLength(0.0f);
    EXPECT_TRUE(zero.IsZero());

    // Heading is measured from +Z towards +X, and straight back reads as +180.
    EXPECT_FLOAT_EQ(VECTOR3(0, 0, 1).GetHeading(), 0.0f);
    EXPECT_NEAR(VECTOR3(1, 0, 0).GetHeading(), 90.0f, 1e-4f);
    EXPECT_NEAR(VECTOR3(0, 0, -1).GetHeading(), 180.0f, 1e-4f);

    VECTOR3 o(1, 1, 0);
    // Takes out the part of the vector that lies along the argument: (1, 1, 0) loses its y.
    o.Orthonormalize(VECTOR3(0, 1, 0));
    EXPECT_TRUE(Near3(o, VECTOR3(1, 0, 0)));
}

TEST(Quaternion, FromAnglesValues)
{
    // Half of 30 degrees goes into the quaternion: sin 15 = 0.258819 and cos 15 = 0.965926. The
    // axis checks fix the signs: positive yaw turns forward towards +X, positive pitch tips it
    // down, positive roll lifts the right axis.
    const QUATERNION y30 = QUATERNION::FromAngles(30, 0, 0);
    EXPECT_TRUE(Near4(y30, QUATERNION(0, 0.258819f, 0, 0.965926f)));
    EXPECT_TRUE(Near3(y30.GetForward(), VECTOR3(0.5f, 0, 0.866025f)));
    const QUATERNION p30 = QUATERNION::FromAngles(0, 30, 0);
    EXPECT_TRUE(Near4(p30, QUATERNION(0.258819f, 0, 0, 0.965926f)));
    EXPECT_TRUE(Near3(p30.GetForward(), VECTOR3(0, -0.5f, 0.866025f)));
    const QUATERNION r30 = QUATERNION::FromAngles(0, 0, 30);
    EXPECT_TRUE(Near4(r30, QUATERNION(0, 0, 0.258819f, 0.965926f)));
    EXPECT_TRUE(Near3(r30.GetRight(), VECTOR3(0.866025f, 0.5f, 0)));

    const QUATERNION q = QUATERNION::FromAngles(30, 20, 10);
    // These values fix the order: yaw acts first, then pitch, then roll. For x that means cos 15
    // sin 10 cos 5 - sin 15 cos 10 sin 5 = 0.1671 - 0.0222 = 0.1449; the reverse order would add
    // the terms and give 0.1893.
    EXPECT_TRUE(Near4(q, QUATERNION(0.144878f, 0.268536f, 0.127679f, 0.943714f)));
    const YAWPITCHROLL a = q.GetAngles();
    EXPECT_NEAR(a.yaw, 30.0f, 1e-4f);
    EXPECT_NEAR(a.pitch, 20.0f, 1e-4f);
    EXPECT_NEAR(a.roll, 10.0f, 1e-4f);
    EXPECT_NEAR(q.GetYaw(), 30.0f, 1e-4f);
    EXPECT_NEAR(q.GetPitch(), 20.0f, 1e-4f);
    EXPECT_NEAR(q.GetRoll(), 10.0f, 1e-4f);

    const QUATERNION identity = QUATERNION::FromAngles(0, 0, 0);
    const QUATERNION exact(0, 0, 0, 1);
    // Zero angles must give the exact identity, because Multiply and the axis getters take their
    // shortcut only when w is exactly 1.
    EXPECT_TRUE(test::SameBits(&identity.x, &exact.x, 4));
}

TEST(Quaternion, GetAnglesSpecialCases)
{
    // Close to vertical, yaw and roll turn about almost the same axis. Pitch snaps to 90, yaw
    // becomes 0 and roll takes up both turns, 20 + 10, or about 30.
    const YAWPITCHROLL snap = QUATERNION::FromAngles(20, 87, 10).GetAngles();
    EXPECT_FLOAT_EQ(snap.yaw, 0.0f);
    EXPECT_FLOAT_EQ(snap.pitch, 90.0f);
    EXPECT_NEAR(snap.roll, 29.99f, 0.02f);
    const YAWPITCHROLL down = QUATERNION::FromAngles(20, -87, 10).GetAngles();
    EXPECT_FLOAT_EQ(down.pitch, -90.0f);
    EXPECT_FLOAT_EQ(down.yaw, 0.0f);

    // A half turn about Y reads as -180, although GetHeading gives +180 for the same forward
    // direction.
    const YAWPITCHROLL flip = QUATERNION(0, 1, 0, 0).GetAngles();
    EXPECT_FLOAT_EQ(flip.yaw, -180.0f);
    EXPECT_FLOAT_EQ(flip.pitch, 0.0f);
    EXPECT_FLOAT_EQ(flip.roll, 0.0f);

    // x y + z w beyond one half (only a quaternion longer than 1): roll +-90, yaw from atan2(x, w).
    const YAWPITCHROLL g = QUATERNION(0.1f, 0, 1, 0.9f).GetAngles();
    EXPECT_FLOAT_EQ(g.roll, 90.0f);
    EXPECT_FLOAT_EQ(g.pitch, 0.0f);
    // Here x y + z w is 0.9, and yaw is twice the arc tangent: 2 * atan2(0.1, 0.9) = 12.68. The
    // negative case mirrors both signs.
    EXPECT_NEAR(g.yaw, 12.68038f, 1e-4f);
    const YAWPITCHROLL h = QUATERNION(0.1f, 0, -1, 0.9f).GetAngles();
    EXPECT_FLOAT_EQ(h.roll, -90.0f);
    EXPECT_NEAR(h.yaw, -12.68038f, 1e-4f);
    // w exactly 1 wins over everything.
    const YAWPITCHROLL one = QUATERNION(0.1f, 0, 1, 1).GetAngles();
    EXPECT_EQ(one.roll, 0.0f);

    QUATERNION s = QUATERNION::FromAngles(30, 20, 10);
    // Replaces the pitch alone; yaw and roll must survive the change.
    s.SetPitch(-15);
    const YAWPITCHROLL sa = s.GetAngles();
    EXPECT_NEAR(sa.yaw, 30.0f, 1e-4f);
    EXPECT_NEAR(sa.pitch, -15.0f, 1e-4f);
    EXPECT_NEAR(sa.roll, 10.0f, 1e-4f);
}

TEST(Quaternion, MultiplyOrderAndShortcuts)
{
    const QUATERNION f(5, 6, 7, 1);  // w exactly 1: treated as the identity
    const QUATERNION s(0.1f, 0.2f, 0.3f, 0.9f);
    const QUATERNION r = QUATERNION::Multiply(f, s);
    EXPECT_TRUE(test::SameBits(&r.x, &s.x, 4));
    const QUATERNION r2 = QUATERNION::Multiply(s, QUATERNION(9, 9, 9, 1));
    EXPECT_TRUE(test::SameBits(&r2.x, &s.x, 4));

    // f acts first: FromQuaternion(Multiply(f, s)) = FromQuaternion(f) x FromQuaternion(s).
    const QUATERNION a = QUATERNION::FromAngles(40, 0, 0), b = QUATERNION::FromAngles(0, 25, 0);
    MATRIX4 ma, mb, mab, mr;
    ma.FromQuaternion(a);
    mb.FromQuaternion(b);
    MATRIX4::Multiply(ma, mb, mab);
    mr.FromQuaternion(QUATERNION::Multiply(a, b));
    // The matrix product is the independent check on which operand acts first.
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(mr.m[i], mab.m[i], 1e-6f) << i;

    QUATERNION pre = b;
    pre.PreMultiply(a);  // a before b
    EXPECT_TRUE(Near4(pre, QUATERNION::Multiply(a, b), 0));
    QUATERNION post = a;
    post.PostMultiply(b);
    EXPECT_TRUE(Near4(post, QUATERNION::Multiply(a, b), 0));
}

TEST(Quaternion, FromMatrixCases)
{
    struct Case {
        QUATERNION rotation;
        QUATERNION expected;
    } cases[] = {
        {QUATERNION(1, 0, 0, 0), QUATERNION(1, 0, 0, 0)},
        {QUATERNION(0, 1, 0, 0), QUATERNION(0, 1, 0, 0)},
        {QUATERNION(0, 0, 1, 0), QUATERNION(0, 0, 1, 0)},
        {QUATERNION(), QUATERNION(0, 0, 0, 1)},
    };
    // Each half turn has a matrix trace of -1, so the first three cases take the path that picks
    // the largest diagonal element, once for each axis. The identity, with trace 3, takes the
    // other path.
    for (const Case& c : cases) {
        MATRIX4 m;
        m.FromQuaternion(c.rotation);
        EXPECT_TRUE(Near4(QUATERNION::FromMatrix(m), c.expected));
    }
    MATRIX4 zero;
    for (float& e : zero.m) e = 0.0f;
    // Trace 0 does not count as positive, and with equal diagonal elements x is chosen: half the
    // root of 1 gives 0.5. The result is not a unit quaternion.
    EXPECT_TRUE(Near4(QUATERNION::FromMatrix(zero), QUATERNION(0.5f, 0, 0, 0), 0));

    // Round trip through an arbitrary rotation, up to sign.
    const QUATERNION q = QUATERNION::FromAngles(-130, 40, 170);
    MATRIX4 m;
    m.FromQuaternion(q);
    QUATERNION back = QUATERNION::FromMatrix(m);
    // q and -q are the same rotation. The w of q is about 0.34 here, far enough from 0 for its
    // sign to decide.
    if (back.w * q.w < 0) back = QUATERNION(-back.x, -back.y, -back.z, -back.w);
    EXPECT_TRUE(Near4(back, q, 2e-6f));
}

TEST(Quaternion, SlerpTakesTheLongArcWithoutFlip)
{
    const QUATERNION b = QUATERNION::FromAngles(90, 0, 0);
    EXPECT_TRUE(Near4(QUATERNION::Slerp(0.5f, QUATERNION(), b), QUATERNION(0, 0.382683f, 0, 0.923880f)));
    const QUATERNION nb(-b.x, -b.y, -b.z, -b.w);
    // Negating b keeps its rotation but moves it 135 degrees away in quaternion space instead of
    // 45. Slerp follows that arc, so halfway is 67.5 degrees: y = -sin 67.5, w = cos 67.5.
    EXPECT_TRUE(Near4(QUATERNION::Slerp(0.5f, QUATERNION(), nb), QUATERNION(0, -0.923880f, 0, 0.382683f)));
    // Nearly equal: the normalised linear blend.
    const QUATERNION c = QUATERNION::FromAngles(1, 0, 0);
    EXPECT_TRUE(Near4(QUATERNION::Slerp(0.5f, QUATERNION(), c), QUATERNION::FromAngles(0.5f, 0, 0), 1e-6f));
}

TEST(Quaternion, AxesAndNormalize)
{
    const QUATERNION q(0, 0, 0.7071068f, 0.7071068f);
    VECTOR3 f, u;
    q.GetForwardAndUp(&f, &u);
    EXPECT_TRUE(Near3(q.GetRight(), VECTOR3(0, 1, 0)));
    EXPECT_TRUE(Near3(u, VECTOR3(-1, 0, 0)));
    // Either output may be null.
    q.GetForwardAndUp(nullptr, nullptr);
    const QUATERNION odd(3, 3, 3, 1);  // w exactly 1: the identity axes
    // With the general formula, (3, 3, 3, 1) would give (24, 12, -35) as forward.
    EXPECT_EQ(odd.GetForward(), VECTOR3(0, 0, 1));

    const QUATERNION axis = QUATERNION::FromAxisAngle(90, VECTOR3(0, 2, 0));  // axis used as given
    EXPECT_NEAR(axis.y, 2 * 0.7071068f, 1e-6f);

    QUATERNION zero(0, 0, 0, 0);
    // Unlike the vectors, a zero quaternion has no guard and its components stop being finite.
    zero.Normalize();
    EXPECT_FALSE(std::isfinite(zero.x));

    const QUATERNION dir = QUATERNION::FromDirection(VECTOR3(1, 0, 0), VECTOR3(0, 1, 0));
    EXPECT_TRUE(Near3(dir.GetForward(), VECTOR3(1, 0, 0)));
    EXPECT_TRUE(Near3(dir.GetUp(), VECTOR3(0, 1, 0)));
}

// FromDirection goes straight from the basis to the rotation; it must give the bits that the
// matrix of FromForwardUp through FromMatrix gives, on both paths of the trace method and for
// bases that are not unit, not perpendicular or degenerate.
TEST(Quaternion, FromDirectionGivesTheBitsOfItsMatrix)
{
    std::vector<std::pair<VECTOR3, VECTOR3>> bases = {
        {VECTOR3(1, 0, 0), VECTOR3(0, 1, 0)},   {VECTOR3(0, 0, 1), VECTOR3(0, 1, 0)},
        {VECTOR3(0, 0, -1), VECTOR3(0, 1, 0)},  {VECTOR3(0, 0, -1), VECTOR3(0, -1, 0)},
        {VECTOR3(-1, 0, 0), VECTOR3(0, 0, 1)},  {VECTOR3(0, 1, 0), VECTOR3(0, 1, 0)},
        {VECTOR3(0, 0, 0), VECTOR3(0, 1, 0)},   {VECTOR3(3, 1, -2), VECTOR3(0.5f, 4, 1)},
        {VECTOR3(std::nanf(""), 0, 1), VECTOR3(0, 1, 0)}};
    // The fixed seed repeats the same bases on each run. The top 24 bits fit a float exactly and
    // map to the range from -1 up to, but not including, 1.
    uint32_t seed = 12345;
    const auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24) * 2.0f - 1.0f;
    };
    for (int i = 0; i < 2000; ++i) {
        const VECTOR3 f = VECTOR3(next(), next(), next()).GetNormalized();
        VECTOR3 u = VECTOR3(next(), next(), next());
        // The double cross product makes u a unit vector perpendicular to f.
        u = VECTOR3::Cross(VECTOR3::Cross(f, u).GetNormalized(), f).GetNormalized();
        bases.push_back({f, u});
    }
    int traceless = 0;
    for (const auto& [f, u] : bases) {
        MATRIX4 m;
        // FromForwardUp takes up first, FromDirection takes forward first.
        m.FromForwardUp(u, f);
        // Written as a negated comparison so that a NaN trace counts as not positive too.
        traceless += !(m.m[0] + m.m[5] + m.m[10] > 0.0f);
        const QUATERNION want = QUATERNION::FromMatrix(m);
        const QUATERNION got = QUATERNION::FromDirection(f, u);
        EXPECT_TRUE(test::SameBits(&got.x, &want.x, 4)) << f.x << " " << f.y << " " << f.z;
    }
    EXPECT_GT(traceless, 100); // the second path was taken often
}

TEST(Quaternion, ReadAngFromBufferIsBounded)
{
    BYTEWRITER w;
    w.WriteFloat(30.0f);
    w.WriteFloat(20.0f);
    w.WriteFloat(10.0f);
    w.WriteFloat(45.0f);
    const auto& bytes = w.Bytes();
    BYTEREADER r(bytes.data(), bytes.size());
    QUATERNION q;
    ASSERT_TRUE(ReadAngFromBuffer(r, q));
    // Three floats of 4 bytes are consumed; the fourth stays behind for the failing read below.
    EXPECT_EQ(r.Position(), 12u);
    EXPECT_TRUE(Near4(q, QUATERNION::FromAngles(30, 20, 10), 0));
    // Only 4 bytes left: fails, gives the identity and does not read past the end.
    ASSERT_FALSE(ReadAngFromBuffer(r, q));
    EXPECT_TRUE(r.Failed());
    // The failed read replaces the angles that q held from the first one.
    EXPECT_EQ(q, QUATERNION());
}
