#pragma once
#include <cstddef>

#include "math/Aabb.h"
#include "math/Matrix4.h"

namespace vossik {

// A light view fitted around a set of boxes (shadow-map cameras).
struct FITTEDVIEW {
    VECTOR3 direction;             // unit
    VECTOR3 eye;
    float horizontalHalfAngle = 0.0f;  // radians
    float verticalHalfAngle = 0.0f;    // radians
    float nearest = 0.0f;
    float farthest = 0.0f;
    MATRIX4 view;

    // Looks along direction from eye; boxes are taken through m first.
    void FitToBoxes(const VECTOR3& direction, const VECTOR3& eye, const AABB* boxes, size_t count, const MATRIX4& m);
    // Looks from eye toward the bounding sphere of the boxes' corners (through m). With no
    // boxes: direction (0, 0, -1), zero half angles, identity view, depths untouched.
    void FitFromEye(const VECTOR3& eye, const AABB* boxes, size_t count, const MATRIX4& m);

private:
    void LookAlong();
    void Measure(const VECTOR3* points, size_t count, const MATRIX4& toView);
};

} // namespace vossik
