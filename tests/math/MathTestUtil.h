/*
 * Supplies random inputs and float comparisons to the math tests. Every random value is drawn from
 * Random15 through Uniform, on which the vector and quaternion generators build, so an added draw
 * changes all inputs after it. The comparison functions return an AssertionResult that carries the
 * differing values into the failure message.
 */
#pragma once
#include <cstring>

#include <gtest/gtest.h>

#include "math/Matrix4.h"
#include "math/Quaternion.h"
#include "math/Vector.h"
#include "platform/Random.h"

namespace vossik::test {

// The tolerance is inclusive and applies per component. A NaN fails, as its comparison is false.
inline ::testing::AssertionResult Near3(const VECTOR3& a, const VECTOR3& b, float tol = 1e-6f)
{
    if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
                                         << b.y << ", " << b.z << ")";
}

inline ::testing::AssertionResult Near4(const QUATERNION& a, const QUATERNION& b, float tol = 1e-6f)
{
    if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol &&
        std::fabs(a.w - b.w) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") vs ("
                                         << b.x << ", " << b.y << ", " << b.z << ", " << b.w << ")";
}

// Bit-for-bit equality of float storage.
inline ::testing::AssertionResult SameBits(const float* a, const float* b, int n)
{
    // Comparing bytes tells 0 from -0 and accepts NaNs with equal bits, unlike ==. The loop below
    // only looks for the first difference to report.
    if (std::memcmp(a, b, sizeof(float) * size_t(n)) == 0) return ::testing::AssertionSuccess();
    for (int i = 0; i < n; ++i)
        if (std::memcmp(a + i, b + i, sizeof(float)) != 0)
            return ::testing::AssertionFailure() << "element " << i << ": " << a[i] << " vs " << b[i];
    return ::testing::AssertionFailure();
}

// Uniform in [lo, hi] from the project's generator (30 bits from two draws).
inline float Uniform(float lo, float hi)
{
    const int bits = (Random15() << 15) | Random15();
    // The division is done in double because float cannot hold 2^30 - 1 exactly. 0 gives lo and
    // the largest value gives hi.
    return lo + (hi - lo) * float(double(bits) / double((1 << 30) - 1));
}

inline VECTOR3 UniformVector(float lo, float hi) { return VECTOR3(Uniform(lo, hi), Uniform(lo, hi), Uniform(lo, hi)); }

inline VECTOR3 UnitVector()
{
    for (;;) {
        const VECTOR3 v = UniformVector(-1, 1);
        const float l2 = v.LengthSquared();
        // Points outside the unit ball are redrawn; normalizing them would crowd directions
        // towards the cube's corners. Lengths up to 0.1 are redrawn to keep the normalization
        // accurate.
        if (l2 > 0.01f && l2 <= 1.0f) return v.GetNormalized();
    }
}

inline QUATERNION UnitQuaternion()
{
    for (;;) {
        QUATERNION q(Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1));
        const float l2 = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
        // The same rejection in four dimensions spreads rotations evenly; about 3 in 10 draws are
        // accepted.
        if (l2 > 0.01f && l2 <= 1.0f) {
            q.Normalize();
            return q;
        }
    }
}

} // namespace vossik::test

// Each component of two vectors within eps; the vectors are evaluated once.
#define EXPECT_V3_NEAR(a, b, eps)                                                                                      \
    do {                                                                                                               \
        const ::vossik::VECTOR3 a_ = (a), b_ = (b);                                                                    \
        EXPECT_NEAR(a_.x, b_.x, eps);                                                                                  \
        EXPECT_NEAR(a_.y, b_.y, eps);                                                                                  \
        EXPECT_NEAR(a_.z, b_.z, eps);                                                                                  \
    } while (0)
