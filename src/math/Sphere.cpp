// The single-pass bounding sphere of a list of points.
#include "math/Sphere.h"

namespace vossik {

// Ritter's growing sphere: each point outside grows it just enough to hold the point and the old
// sphere. Not the smallest sphere, but within a few percent of it.
SPHERE3 SphereFromPoints(const VECTOR3* points, size_t count)
{
    SPHERE3 s;
    if (count == 0) return s;
    s.centre = points[0];
    for (size_t i = 1; i < count; ++i) {
        const VECTOR3 v = points[i] - s.centre;
        const float d2 = v.LengthSquared();
        if (d2 > s.radius * s.radius) {
            const float d = std::sqrt(d2);
            const float r = (d + s.radius) * 0.5f;
            s.centre += v * ((r - s.radius) / d);
            s.radius = r;
        }
    }
    s.SetRadius(s.radius);
    return s;
}

} // namespace vossik
