#pragma once
#include "math/Primitive3.h"
#include "math/Quaternion.h"

namespace vossik {

// point(t) = start + t x direction, t from 0 at start to 1 at end. Also the segment shape.
struct SEGMENT3 : CPRIMITIVE3 {
    VECTOR3 start;
    VECTOR3 end;
    VECTOR3 direction;
    float length = 0.0f;

    SEGMENT3() = default;
    SEGMENT3(const VECTOR3& s, const VECTOR3& e) : start(s), end(e) { Update(); }

    void Update()
    {
        direction = end - start;
        length = std::sqrt(VECTOR3::Dot(direction, direction));
    }
    // A segment of the given length along the rotated Y axis, centred on centre.
    void SetFromCentre(const VECTOR3& centre, const QUATERNION& rotation, float length);
    VECTOR3 PointAt(float t) const { return start + direction * t; }

    // Length size.y through position along the rotated Y axis.
    void Set(const VECTOR3& position, const VECTOR3& size, const QUATERNION& rotation) override
    {
        SetFromCentre(position, rotation, size.y);
    }
    int GetType() const override { return kSegment; }
};

// 2D segment; the owner keeps direction = b - a.
struct SEGMENT2 {
    VECTOR2 a;
    VECTOR2 b;
    VECTOR2 direction;

    SEGMENT2() = default;
    SEGMENT2(const VECTOR2& a_, const VECTOR2& b_) : a(a_), b(b_), direction(b_.x - a_.x, b_.y - a_.y) {}
};

} // namespace vossik
