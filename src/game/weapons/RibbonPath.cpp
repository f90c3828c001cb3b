// Ribbon paths: a polyline measured by length and sampled along it, and the ring a snare wraps
// around a sphere.
#include "game/weapons/RibbonPath.h"

#include "math/Quaternion.h"

namespace vossik {

bool RIBBONPATH::Append(const CUBICSEGMENT& segment)
{
    if (count >= kMaxSegments)
        return false;
    segments[count++] = segment;
    return true;
}

float RIBBONPATH::Measure()
{
    // Each segment's length and where it starts and ends along the whole path.
    total = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        segmentLength[i] = CubicLength(segments[i], kLengthTolerance);
        segmentStart[i] = total;
        total += segmentLength[i];
        segmentEnd[i] = total;
    }
    return total;
}

int32_t RIBBONPATH::FindSegment(float s) const
{
    // The first segment that reaches s; past the end, the last.
    for (int32_t j = 0; j < count; ++j)
        if (!(segmentEnd[j] < s))
            return j;
    return count - 1;
}

VECTOR3 RIBBONPATH::PointAt(float s) const
{
    if (count <= 0)
        return VECTOR3();
    const int32_t j = FindSegment(s);
    // A segment of no length would give 0 / 0.
    const float t = segmentLength[j] > 0.0f ? (s - segmentStart[j]) / segmentLength[j] : 0.0f;
    return CubicEvaluate(segments[j], t);
}

void RIBBONPATH::Sample(VECTOR3* points, int32_t n, const LATERALNOISE& noise0, const LATERALNOISE& noise1) const
{
    // n points evenly spaced by arc length from the start, each moved by both noise layers at its
    // distance.
    const float step = 1.0f / float(n);
    for (int32_t m = 0; m < n; ++m) {
        const float s = float(m) * step * total;
        points[m] = PointAt(s) + NoiseEvaluate(noise0, s) + NoiseEvaluate(noise1, s);
    }
}

void RevolveSnarePoint(SNAREPOINT& point, float rate, float dt, float amount)
{
    // The point's axis wanders within the unit box; the point turns about it at the rate.
    WanderStep(VECTOR3(-1.0f, -1.0f, -1.0f), VECTOR3(1.0f, 1.0f, 1.0f), point.knot, amount);
    VECTOR3 axis = point.knot.position;
    axis.Normalize();
    point.orientation.PreMultiply(QUATERNION::FromAxisAngle(rate * dt, axis));
}

VECTOR3 SnareWrapPoint(const SNAREPOINT& point, const VECTOR3& u, const MATRIX4& toRibbon)
{
    MATRIX4 turn;
    point.orientation.GetMatrix(turn);
    VECTOR3 p;
    MATRIX4::TransformPoint(p, u, turn);
    MATRIX4::TransformPointInPlace(p, toRibbon);
    return p;
}

VECTOR3 SphereMidpoint(const VECTOR3& a, const VECTOR3& b, const MATRIX4& toSnare, const MATRIX4& toRibbon)
{
    VECTOR3 mid;
    // The halfway point pushed out onto the unit sphere in snare space.
    MATRIX4::TransformPoint(mid, (a + b) * 0.5f, toSnare);
    mid.Normalize();
    MATRIX4::TransformPointInPlace(mid, toRibbon);
    return mid;
}

void BuildSnareRing(RIBBONPATH& path, const VECTOR3 (&wrap)[10], const MATRIX4& toSnare, const MATRIX4& toRibbon)
{
    constexpr int32_t kPoints = 20;
    VECTOR3 p[kPoints];
    for (int32_t i = 0; i < 10; ++i)
        p[2 * i] = wrap[i];
    for (int32_t i = 0; i < 9; ++i)
        p[2 * i + 1] = SphereMidpoint(p[2 * i], p[2 * i + 2], toSnare, toRibbon);
    // The tenth midpoint closes the ring toward the first wrap point.
    p[19] = SphereMidpoint(p[18], p[0], toSnare, toRibbon);
    path.Clear();
    for (int32_t k = 0; k < kPoints - 1; ++k) {
        const VECTOR3& before = p[k > 0 ? k - 1 : 0];
        const VECTOR3& after = p[k + 2 < kPoints ? k + 2 : kPoints - 1];
        path.Append(CardinalSegment(before, p[k], p[k + 1], after, 0.0f));
    }
}

float SphereEntryParameter(const CUBICSEGMENT& curve)
{
    // Bisection for where the curve first comes within the unit sphere (1 when it never does).
    float lo = 0.0f, hi = 1.0f, e = 1.0f;
    while (hi > lo + 0.001f) {
        const float t = (lo + hi) * 0.5f;
        if (CubicEvaluate(curve, t).LengthSquared() > 1.0f) {
            lo = t;
        } else {
            e = t;
            hi = t;
        }
    }
    return e;
}

} // namespace vossik
