#pragma once
#include <cstdint>

#include "math/BoundsBox.h"
#include "math/Plane3.h"

namespace vossik {

// What a camera sees: a perspective frustum, an orthographic box or six general planes. The
// box holds the volume's eight corners in world space, made from the clip-cube corners
// 0 (-1 -1 0), 1 (1 -1 0), 2 (-1 1 0), 3 (1 1 0), 4 (-1 -1 1), 5 (1 -1 1), 6 (-1 1 1), 7 (1 1 1).
struct VIEWVOLUME {
    enum : int32_t { kPlanes = 0, kPerspective = 1, kOrthographic = 2 };

    int32_t kind = kPlanes;
    BOUNDSBOX box;
    VECTOR3 eye;
    VECTOR3 forward;
    VECTOR3 right;   // up x forward of the directions as passed (not normalised)
    VECTOR3 up;
    float horizontal = 0.0f;  // perspective: tan(fov / 2) x aspect; orthographic: width / 2
    float vertical = 0.0f;    // perspective: tan(fov / 2); orthographic: width / second size
    float zNear = 0.0f;
    float zFar = 0.0f;
    PLANE3 planes[6];         // planes kind: near, far, left, right, top, bottom, facing inward

    // m takes clip space to world space (the inverse of view x projection).
    void SetClipCorners(const MATRIX4& m);
};

// The camera's volume builders. Perspective: fov in radians; a NaN eye.x leaves the volume
// untouched.
void BuildPerspectiveVolume(VIEWVOLUME& volume, const MATRIX4& m, float fov, float aspect, float zNear,
                            float zFar, const VECTOR3& forward, const VECTOR3& up, const VECTOR3& eye);
// The same from tan(fov / 2), for callers that keep the tangent.
void BuildPerspectiveVolumeTan(VIEWVOLUME& volume, const MATRIX4& m, float tanHalfFov, float aspect, float zNear,
                               float zFar, const VECTOR3& forward, const VECTOR3& up, const VECTOR3& eye);
void BuildFrustumVolume(VIEWVOLUME& volume, float width, float secondSize, float zNear, float zFar,
                        const VECTOR3& eye, const VECTOR3& forward, const VECTOR3& up, const MATRIX4& m);
void BuildPlaneVolume(VIEWVOLUME& volume, const MATRIX4& m);

} // namespace vossik
