#pragma once
#include "math/Primitive3.h"
#include "math/Vector.h"

namespace vossik {

// n . p + d = 0 on the plane, > 0 on its positive side. Also the plane collision shape.
struct PLANE3 : CPRIMITIVE3 {
    VECTOR3 n;
    float d = 0.0f;

    constexpr PLANE3() = default;
    constexpr PLANE3(const VECTOR3& n_, float d_) : n(n_), d(d_) {}

    // Through position, normal along the rotated +Y axis.
    void Set(const VECTOR3& position, const VECTOR3& size, const QUATERNION& rotation) override;
    int GetType() const override { return kPlane; }

    // n = normalise((c - a) x (b - a)), d = -(n . a): the normal faces the side from which a, b,
    // c run clockwise. The points must not lie on one line.
    void FromPoints(const VECTOR3& a, const VECTOR3& b, const VECTOR3& c);
    void SetFromNormalAndPoint(const VECTOR3& normal, const VECTOR3& p);
    void Clear() { n = VECTOR3(); d = 0.0f; }
    float Evaluate(const VECTOR3& p) const { return VECTOR3::Dot(n, p) + d; }
    float DistanceAbs(const VECTOR3& p) const { return std::fabs(Evaluate(p)); }
    // Foot of p on the plane; distance receives |n . p + d|.
    VECTOR3 ProjectPoint(const VECTOR3& p, float* distance = nullptr) const;
    // Where the line through a and b meets the plane (not limited to the segment); a line
    // parallel to the plane gives b.
    VECTOR3 IntersectLine(const VECTOR3& a, const VECTOR3& b) const;
};

} // namespace vossik
