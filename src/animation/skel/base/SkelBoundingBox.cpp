// Six planes with inward normals: 0 and 1 along +X and -X of the bone, 2 and 3 along Y, 4 and 5
// along Z. A point is inside when all six Eval values are positive.
#include "animation/skel/base/SkelBoundingBox.h"

#include <cmath>

// Divided by the normal's length, so any length works.
float SkelPlane::Dist(const SkelVector& p) const
{
    return std::fabs(a * p.x + b * p.y + c * p.z + d) / std::sqrt(a * a + b * b + c * c);
}

namespace {
// 3 x 3 determinant by cofactors along the first row.
float Determinant(float a0, float a1, float a2, float b0, float b1, float b2, float c0, float c1, float c2)
{
    return a0 * (b1 * c2 - b2 * c1) - a1 * (b0 * c2 - b2 * c0) + a2 * (b0 * c1 - b1 * c0);
}

// Cramer's rule on the three planes' a x + b y + c z = -d.
SkelVector Corner(const SkelPlane& i, const SkelPlane& j, const SkelPlane& k)
{
    const float det = Determinant(i.a, i.b, i.c, j.a, j.b, j.c, k.a, k.b, k.c);
    if (det == 0.0f)
        return SkelVector();
    const float x = Determinant(-i.d, i.b, i.c, -j.d, j.b, j.c, -k.d, k.b, k.c);
    const float y = Determinant(i.a, -i.d, i.c, j.a, -j.d, j.c, k.a, -k.d, k.c);
    const float z = Determinant(i.a, i.b, -i.d, j.a, j.b, -j.d, k.a, k.b, -k.d);
    return {x / det, y / det, z / det};
}
} // namespace

void SkelBoundingBox::ComputePoints(SkelVector* p) const
{
    for (int i = 0; i < 2; ++i) {
        for (int j = 2; j < 4; ++j) {
            for (int k = 4; k < 6; ++k)
                *p++ = Corner(plane[i], plane[j], plane[k]);
        }
    }
}
