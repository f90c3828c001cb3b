#pragma once
#include <cstddef>

#include "math/Vector.h"

namespace vossik {

struct SPHERE {
    VECTOR3 centre;
    float radius = 0.0f;
};

// Single-pass bounding sphere: starts at the first point and grows toward each point found
// outside. An empty list gives a zero sphere at the origin.
SPHERE SphereFromPoints(const VECTOR3* points, size_t count);

} // namespace vossik
