// A light view fitted around a set of boxes (shadow-map cameras).
#include "math/FittedView.h"

#include <vector>

#include "math/Sphere.h"

namespace vossik {

// Any up will do for a light; a world axis that is not nearly parallel to the direction.
void FITTEDVIEW::LookAlong()
{
    VECTOR3 upAxis(0.0f, 1.0f, 0.0f);
    if (std::fabs(VECTOR3::Dot(direction, upAxis)) > 0.99f) upAxis = VECTOR3(0.0f, 0.0f, 1.0f);
    view.LookAtLH(eye, eye + direction, upAxis);
}

// The widest angles the points make with the view axis, and their depth range. Points must lie in
// front of the eye (z > 0); a point at the eye's depth would divide by 0.
void FITTEDVIEW::Measure(const VECTOR3* points, size_t count, const MATRIX4& toView)
{
    nearest = 1e32f;
    farthest = 0.0f;
    float maxX = 0.0f, maxY = 0.0f;
    for (size_t i = 0; i < count; ++i) {
        VECTOR3 p;
        MATRIX4::TransformCoord(p, points[i], toView);
        const float ax = std::fabs(p.x / p.z), ay = std::fabs(p.y / p.z);
        if (ax >= maxX) maxX = ax;
        if (ay >= maxY) maxY = ay;
        if (p.z < nearest) nearest = p.z;
        if (p.z > farthest) farthest = p.z;
    }
    horizontalHalfAngle = static_cast<float>(std::atan(double(maxX)));
    verticalHalfAngle = static_cast<float>(std::atan(double(maxY)));
}

void FITTEDVIEW::FitToBoxes(const VECTOR3& dir, const VECTOR3& from, const AABB* boxes, size_t count,
                            const MATRIX4& m)
{
    direction = dir.GetNormalized();
    eye = from;
    LookAlong();
    MATRIX4 combined;
    MATRIX4::Multiply(m, view, combined);
    std::vector<VECTOR3> corners;
    corners.reserve(count * 8);
    for (size_t b = 0; b < count; ++b)
        for (int i = 0; i < 8; ++i) corners.push_back(boxes[b].Corner(i));
    Measure(corners.data(), corners.size(), combined);
}

void FITTEDVIEW::FitFromEye(const VECTOR3& from, const AABB* boxes, size_t count, const MATRIX4& m)
{
    eye = from;
    if (count == 0) {
        direction = VECTOR3(0.0f, 0.0f, -1.0f);
        horizontalHalfAngle = verticalHalfAngle = 0.0f;
        view.SetIdentity();
        return;
    }
    std::vector<VECTOR3> points;
    points.reserve(count * 8);
    for (size_t b = 0; b < count; ++b) {
        for (int i = 0; i < 8; ++i) {
            VECTOR3 p;
            MATRIX4::TransformCoord(p, boxes[b].Corner(i), m);
            points.push_back(p);
        }
    }
    const SPHERE3 s = SphereFromPoints(points.data(), points.size());
    direction = (s.centre - eye).GetNormalized();
    LookAlong();
    Measure(points.data(), points.size(), view);
}

} // namespace vossik
