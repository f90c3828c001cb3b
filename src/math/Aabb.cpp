// Axis-aligned boxes grown by points and transformed, and point lists with their box.
#include "math/Aabb.h"

#include <algorithm>

#include "math/Matrix4.h"

namespace vossik {

// Boxes grow by a per-axis min and max, so the order of points does not matter; transforming a box
// and bounding a list both build on this step.
void AABB::AddPoint(const VECTOR3& p)
{
    min.x = std::min(min.x, p.x);
    min.y = std::min(min.y, p.y);
    min.z = std::min(min.z, p.z);
    max.x = std::max(max.x, p.x);
    max.y = std::max(max.y, p.y);
    max.z = std::max(max.z, p.z);
}

AABB AABB::Transform(const AABB& box, const MATRIX4& m)
{
    // From the inverted box the first corner sets both sides: x = 2 gives min(3.3e33, 2) = 2 and
    // max(-3.3e33, 2) = 2.
    AABB r = Empty();
    for (int i = 0; i < 8; ++i) {
        VECTOR3 c;
        MATRIX4::TransformCoord(c, box.Corner(i), m);
        r.AddPoint(c);
    }
    return r;
}

bool POINTLIST::GetBounds(VECTOR3& min, VECTOR3& max) const
{
    if (points.empty()) return false;
    // Seeding from points[0] relies on the empty check above; the loop meets that point again
    // without effect.
    AABB b(points[0], points[0]);
    for (const VECTOR3& p : points) b.AddPoint(p);
    min = b.min;
    max = b.max;
    return true;
}

void POINTLIST::Transform(const MATRIX4& m)
{
    // Rewrites the points only; GetBounds rescans them on each call and does not read `bounds`.
    for (VECTOR3& p : points) MATRIX4::TransformCoordInPlace(p, m);
}

void POINTLIST::Clear()
{
    points.clear();
    bounds = AABB();
}

} // namespace vossik
