// Eight-corner bounding volume with cached min/max.
#include "math/BoundsBox.h"

#include <algorithm>

#include "math/Matrix4.h"

namespace vossik {

// Corner order: bit 0 selects max x, bit 2 max y, bit 1 min z (so corner 2 is min, corner 5 max).
// The cached min and max are rebuilt at the next read.
void BOUNDSBOX::SetFromMinMax(const VECTOR3& a, const VECTOR3& b)
{
    corners[0] = VECTOR3(a.x, a.y, b.z);
    corners[1] = VECTOR3(b.x, a.y, b.z);
    corners[2] = VECTOR3(a.x, a.y, a.z);
    corners[3] = VECTOR3(b.x, a.y, a.z);
    corners[4] = VECTOR3(a.x, b.y, b.z);
    corners[5] = VECTOR3(b.x, b.y, b.z);
    corners[6] = VECTOR3(a.x, b.y, a.z);
    corners[7] = VECTOR3(b.x, b.y, a.z);
    axisAligned = 1;
    valid = 0;
}

// Grows the corners as an axis-aligned box; only meaningful while axisAligned is set.
void BOUNDSBOX::AddPoint(const VECTOR3& p)
{
    for (int i = 0; i < 8; ++i) {
        VECTOR3& c = corners[i];
        c.x = (i & 1) ? std::max(c.x, p.x) : std::min(c.x, p.x);
        c.y = (i & 4) ? std::max(c.y, p.y) : std::min(c.y, p.y);
        c.z = (i & 2) ? std::min(c.z, p.z) : std::max(c.z, p.z);
    }
    valid = 0;
}

// Axis-aligned boxes read min and max from two corners; transformed ones scan all eight.
void BOUNDSBOX::Update()
{
    if (axisAligned) {
        min = corners[2];
        max = corners[5];
    } else {
        min = max = corners[0];
        for (int i = 1; i < 8; ++i) {
            const VECTOR3& c = corners[i];
            min = VECTOR3(std::min(min.x, c.x), std::min(min.y, c.y), std::min(min.z, c.z));
            max = VECTOR3(std::max(max.x, c.x), std::max(max.y, c.y), std::max(max.z, c.z));
        }
    }
    centre = (min + max) * 0.5f;
    size = max - min;
    valid = 1;
}

void BOUNDSBOX::Transform(const MATRIX4& m)
{
    for (VECTOR3& c : corners) MATRIX4::TransformCoordInPlace(c, m);
    axisAligned = 0;
    valid = 0;
}

bool BOUNDSBOX::IsDisjoint(BOUNDSBOX& a, BOUNDSBOX& b)
{
    if (!a.valid) a.Update();
    if (!b.valid) b.Update();
    return a.min.x > b.max.x || b.min.x > a.max.x || a.min.y > b.max.y || b.min.y > a.max.y ||
           a.min.z > b.max.z || b.min.z > a.max.z;
}

} // namespace vossik
