// Rotation matrices, quaternion inverse, planes and six-plane boxes, against Eigen.
#include "animation/skel/base/SkelBoundingBox.h"
#include "animation/skel/base/SkelMatrix.h"
#include "animation/skel/base/SkelQuaternion.h"
#include "animation/skel/base/SkelVector.h"

#include "SkelTestUtil.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <Eigen/Geometry>

#include <cmath>

namespace {
// Eigen's constructor takes w first, while the library's quaternion lists x, y, z, w.
Eigen::Quaternionf ToEigen(const SkelQuaternion& q) { return Eigen::Quaternionf(q.w, q.x, q.y, q.z); }
Eigen::Vector3f ToEigen(const SkelVector& v) { return Eigen::Vector3f(v.x, v.y, v.z); }

void ExpectNear(const SkelVector& v, const Eigen::Vector3f& e, float tolerance)
{
    EXPECT_NEAR(v.x, e.x(), tolerance);
    EXPECT_NEAR(v.y, e.y(), tolerance);
    EXPECT_NEAR(v.z, e.z(), tolerance);
}

// A point lies on the plane when a*x + b*y + c*z + d is 0, so d is the negated offset along the
// normal.
SkelPlane MakePlane(float a, float b, float c, float d)
{
    SkelPlane p;
    p.a = a;
    p.b = b;
    p.c = c;
    p.d = d;
    return p;
}
} // namespace

TEST(SkelMatrix, TransformAndRotateMatchEigenConjugateRotation)
{
    vossik::SeedRandom(7);
    for (int i = 0; i < 1000; ++i) {
        const SkelQuaternion q = RandomUnitQuaternion();
        const SkelVector v(RandomSigned(), RandomSigned(), RandomSigned());
        // For the same quaternion the library turns a vector the opposite way from Eigen, hence
        // the conjugate. The matrix path and the direct path must both follow this rule.
        const Eigen::Vector3f expected = ToEigen(q).conjugate() * ToEigen(v);
        SkelVector transformed = v;
        transformed.Transform(SkelMatrix(q));
        SkelVector rotated = v;
        rotated.Rotate(q);
        ExpectNear(transformed, expected, 1e-5f);
        ExpectNear(rotated, expected, 1e-5f);
        ExpectNear(transformed, ToEigen(rotated), 1e-5f);
    }
    // A default matrix has zeros on its diagonal; it is not the identity.
    EXPECT_EQ(SkelMatrix().m[0], 0.0f);
    EXPECT_EQ(SkelMatrix().m[8], 0.0f);
}

TEST(SkelQuaternion, InvertMatchesEigenAndZeroGivesConjugate)
{
    vossik::SeedRandom(11);
    for (int i = 0; i < 200; ++i) {
        // Lengths are deliberately not 1, so taking the conjugate alone would fail: the inverse
        // also divides by the squared length.
        SkelQuaternion q(RandomSigned() * 3, RandomSigned() * 3, RandomSigned() * 3, RandomSigned() * 3);
        const Eigen::Quaternionf expected = ToEigen(q).inverse();
        q.Invert();
        // A short quaternion has a large inverse, so errors are compared relative to its size. The
        // lower limit keeps the division finite.
        const float scale = 1.0f / std::max(1e-3f, expected.norm());
        EXPECT_NEAR(q.x * scale, expected.x() * scale, 1e-5f);
        EXPECT_NEAR(q.y * scale, expected.y() * scale, 1e-5f);
        EXPECT_NEAR(q.z * scale, expected.z() * scale, 1e-5f);
        EXPECT_NEAR(q.w * scale, expected.w() * scale, 1e-5f);
    }
    SkelQuaternion zero(0, 0, 0, 0);
    zero.Invert();
    // There is no length to divide by, so only the signs of x, y and z change. As floats, -0.0f
    // and 0.0f compare equal.
    EXPECT_EQ(zero, SkelQuaternion(-0.0f, -0.0f, -0.0f, 0.0f));
    EXPECT_FALSE(std::isnan(zero.x));
}

TEST(SkelVector, QuarterTurnAboutZAndIdentity)
{
    // A half angle of 45 degrees makes a quarter turn. The x axis goes to -y, not +y, because the
    // library applies the conjugate rotation.
    const float s = std::sin(float(M_PI) / 4), c = std::cos(float(M_PI) / 4);
    struct Case {
        SkelQuaternion q;
        SkelVector in, out;
    } cases[] = {
        {{0, 0, s, c}, {1, 0, 0}, {0, -1, 0}},
        {{0, 0, s, c}, {0, 1, 0}, {1, 0, 0}},
        {{0, 0, 0, 1}, {3, -2, 5}, {3, -2, 5}},
    };
    for (const Case& k : cases) {
        SkelVector v = k.in;
        v.Rotate(k.q);
        EXPECT_NEAR(v.x, k.out.x, 1e-6f);
        EXPECT_NEAR(v.y, k.out.y, 1e-6f);
        EXPECT_NEAR(v.z, k.out.z, 1e-6f);
    }
}

TEST(SkelPlane, EvalDistAndPosition)
{
    SkelPlane plane;
    plane.SetNormal({0, 2, 0});
    // Until a position is set, d is hugely negative, so ordinary points evaluate as far behind the
    // plane.
    EXPECT_EQ(plane.d, -1e32f);
    EXPECT_LT(plane.Eval({0, 1, 0}), -1e30f);
    plane.SetPosition({0, 1, 0});
    // d = -(normal · point) = -(2 * 1) = -2. At y = 3, Eval gives 2 * 3 - 2 = 4, and Dist divides
    // by the normal's length 2 to give 2. At y = -1 Eval would be -4, and Dist drops the sign.
    EXPECT_FLOAT_EQ(plane.d, -2.0f);
    EXPECT_FLOAT_EQ(plane.Eval({5, 3, 5}), 4.0f);
    EXPECT_FLOAT_EQ(plane.Dist({5, 3, 5}), 2.0f);
    EXPECT_FLOAT_EQ(plane.Dist({5, -1, 5}), 2.0f);
}

TEST(SkelBoundingBox, UnitCubeCornersInOrderAndParallelPlanesGiveOrigin)
{
    SkelBoundingBox box;
    box.plane[0] = MakePlane(1, 0, 0, 0);
    box.plane[1] = MakePlane(1, 0, 0, -1);
    box.plane[2] = MakePlane(0, 1, 0, 0);
    box.plane[3] = MakePlane(0, 1, 0, -1);
    box.plane[4] = MakePlane(0, 0, 1, 0);
    box.plane[5] = MakePlane(0, 0, 1, -1);
    SkelVector corners[8];
    box.ComputePoints(corners);
    // The corner number chooses the planes bit by bit: 4 for x, 2 for y, 1 for z. Corner 5 takes
    // planes 1, 2 and 5 and so is {1, 0, 1}.
    const SkelVector expected[8] = {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 1, 1}, {1, 0, 0}, {1, 0, 1}, {1, 1, 0}, {1, 1, 1}};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(corners[i], expected[i]) << i;

    // Plane 2 made parallel to planes 0 and 1: the corners through it are the origin.
    box.plane[2] = MakePlane(2, 0, 0, -4);
    box.ComputePoints(corners);
    // Corners 0, 1, 4 and 5 have the y bit clear and so use plane 2, which no longer meets the x
    // plane in a line. The others use plane 3 and keep their places.
    for (int i : {0, 1, 4, 5})
        EXPECT_EQ(corners[i], SkelVector(0, 0, 0)) << i;
    EXPECT_EQ(corners[2], SkelVector(0, 1, 0));
    EXPECT_EQ(corners[7], SkelVector(1, 1, 1));
}

TEST(SkelBoundingBox, ComputePointsMatchesEigenSolve)
{
    vossik::SeedRandom(5);
    int checked = 0;
    for (int i = 0; i < 1000; ++i) {
        SkelBoundingBox box;
        for (SkelPlane& p : box.plane)
            p = MakePlane(RandomSigned(), RandomSigned(), RandomSigned(), RandomSigned() * 5);
        SkelVector corners[8];
        box.ComputePoints(corners);
        // Corner 0 is planes 0, 2, 4.
        Eigen::Matrix3d m;
        Eigen::Vector3d rhs;
        const int ids[3] = {0, 2, 4};
        for (int r = 0; r < 3; ++r) {
            const SkelPlane& p = box.plane[ids[r]];
            m.row(r) << p.a, p.b, p.c;
            // Each row states normal · x = -d, so the solution is the point common to the three
            // planes.
            rhs[r] = -p.d;
        }
        // Near-singular triples amplify float rounding beyond any fixed tolerance.
        if (std::fabs(m.determinant()) < 0.05)
            continue;
        const Eigen::Vector3d solved = m.fullPivLu().solve(rhs);
        // A corner far from the origin carries a proportionally larger float error, so the
        // tolerance grows with its distance.
        const double scale = std::max(1.0, solved.norm());
        EXPECT_NEAR(corners[0].x, solved.x(), 1e-4 * scale);
        EXPECT_NEAR(corners[0].y, solved.y(), 1e-4 * scale);
        EXPECT_NEAR(corners[0].z, solved.z(), 1e-4 * scale);
        ++checked;
    }
    // Ensures that the skip above leaves most of the 1000 boxes actually compared.
    EXPECT_GT(checked, 800);
}
