#pragma once
#include "math/Primitive3.h"
#include "math/Segment.h"

namespace vossik {

// Capsule shape: the points within radius of its axis.
struct CAPSULE3 : CPRIMITIVE3 {
    float radius = 0.0f;
    float sqRadius = 0.0f;
    SEGMENT3 axis;

    // Radius size.x / 2, axis of length size.y through position along the rotated Y axis.
    void Set(const VECTOR3& position, const VECTOR3& size, const QUATERNION& rotation) override;
    int GetType() const override { return kCapsule; }
    void SetFromPoints(const VECTOR3& a, const VECTOR3& b, float r);
};

} // namespace vossik
