/*
 * Checks the skeleton library's quaternion and vector arithmetic against Eigen and against small
 * results worked by hand. Random unit quaternions go through the product, vector rotation and
 * blend, and each result is compared with the Eigen expression for the same inputs. Eigen and the
 * library turn vectors in opposite senses, so the rotation check conjugates first.
 */
#include "animation/skel/base/SkelQuaternion.h"
#include "animation/skel/base/SkelVector.h"

#include "SkelTestUtil.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>

namespace {
// Eigen's four-scalar constructor takes w first, so the components are reordered here.
Eigen::Quaternionf ToEigen(const SkelQuaternion& q) { return Eigen::Quaternionf(q.w, q.x, q.y, q.z); }

void ExpectQuat(const SkelQuaternion& a, const Eigen::Quaternionf& b, float tol)
{
    EXPECT_NEAR(a.x, b.x(), tol);
    EXPECT_NEAR(a.y, b.y(), tol);
    EXPECT_NEAR(a.z, b.z(), tol);
    EXPECT_NEAR(a.w, b.w(), tol);
}
} // namespace

TEST(SkelMath, ProductRotateAndBlendAgreeWithEigen)
{
    vossik::SeedRandom(12345);
    int negativeDots = 0;
    for (int i = 0; i < 1000; ++i) {
        const SkelQuaternion p = RandomUnitQuaternion();
        const SkelQuaternion q = RandomUnitQuaternion();
        SkelQuaternion product = p;
        product *= q;
        ExpectQuat(product, ToEigen(p) * ToEigen(q), 1e-6f);

        SkelVector v(RandomSigned(), RandomSigned(), RandomSigned());
        // Rotate(q) turns the way Eigen's conjugate of q does. Dropping the conjugate would fail
        // for nearly any random q.
        const Eigen::Vector3f expected = ToEigen(q).conjugate() * Eigen::Vector3f(v.x, v.y, v.z);
        v.Rotate(q);
        EXPECT_NEAR(v.x, expected.x(), 1e-5);
        EXPECT_NEAR(v.y, expected.y(), 1e-5);
        EXPECT_NEAR(v.z, expected.z(), 1e-5);

        // A negative dot means the blend has to go the short way round by flipping one sign, as
        // slerp does. The count proves the seed really reaches that branch.
        if (p.x * q.x + p.y * q.y + p.z * q.z + p.w * q.w < 0)
            ++negativeDots;
        for (float d : {0.0f, 0.3f, 0.5f, 1.0f}) {
            SkelQuaternion blended = p;
            blended.Blend(d, q);
            ExpectQuat(blended, ToEigen(p).slerp(d, ToEigen(q)), 1e-5f);
        }
    }
    EXPECT_GT(negativeDots, 100);
}

TEST(SkelMath, NearlyEqualQuaternionsBlendLinearly)
{
    const SkelQuaternion p(0, 0, 0, 1);
    // So close to p that the sine of the angle is nearly zero. The blend must then be linear: b.x
    // = 0.25 * 0.0001 = 0.000025.
    const SkelQuaternion q(0.0001f, 0, 0, 0.99999999f);
    SkelQuaternion b = p;
    b.Blend(0.25f, q);
    EXPECT_FLOAT_EQ(b.x, 0.75f * p.x + 0.25f * q.x);
    EXPECT_FLOAT_EQ(b.w, 0.75f * p.w + 0.25f * q.w);
}

TEST(SkelMath, VectorHelpers)
{
    SkelVector zero;
    zero.Normalize();
    EXPECT_EQ(zero, SkelVector());
    SkelVector v(3, 0, 4);
    EXPECT_FLOAT_EQ(v.Length(), 5.0f);
    v.Normalize();
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    EXPECT_EQ(SkelVector::Cross({1, 0, 0}, {0, 1, 0}), SkelVector(0, 0, 1));
    EXPECT_EQ(SkelVector::Difference({1, 2, 3}, {1, 1, 1}), SkelVector(0, 1, 2));
    EXPECT_FLOAT_EQ(SkelVector::Dot({1, 2, 3}, {4, 5, 6}), 32.0f);
    EXPECT_EQ(SkelVector::Quotient({2, 4, 8}, 2), SkelVector(1, 2, 4));
    SkelVector a(0, 0, 0);
    // The factor is not clamped to 1: 0 + 2 * (1 - 0) gives 2.
    a.Blend(2.0f, {1, -1, 0.5f});
    EXPECT_EQ(a, SkelVector(2, -2, 1));
}
