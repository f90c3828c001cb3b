#pragma once
#include <cstddef>

#include "math/Primitive3.h"
#include "math/Vector.h"

namespace vossik {

// Sphere shape: centre, radius and its square (kept together by Set and SetRadius).
struct SPHERE3 : CPRIMITIVE3 {
    VECTOR3 centre;
    float radius = 0.0f;
    float sqRadius = 0.0f;

    SPHERE3() = default;
    SPHERE3(const VECTOR3& c, float r) : centre(c), radius(r), sqRadius(r * r) {}

    void SetRadius(float r)
    {
        radius = r;
        sqRadius = r * r;
    }
    // Centre = position, radius = size.x / 2.
    void Set(const VECTOR3& position, const VECTOR3& size, const QUATERNION&) override
    {
        centre = position;
        SetRadius(size.x * 0.5f);
    }
    int GetType() const override { return kSphere; }
};

// Single-pass bounding sphere: starts at the first point and grows toward each point found
// outside. An empty list gives a zero sphere at the origin.
SPHERE3 SphereFromPoints(const VECTOR3* points, size_t count);

} // namespace vossik
