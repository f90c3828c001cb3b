#pragma once
// The path of a beam or snare ribbon: a chain of cubic segments with an arc-length table, sampled
// at even arc lengths with lateral noise added. Also the geometry both ribbons share around a
// snared character: the revolving wrap points on the unit snare sphere, the ring of segments
// through them, and where a curve enters the sphere. Fixed arrays; no allocation per frame.
#include "game/common/CubicSegment.h"
#include "game/weapons/LateralNoise.h"
#include "math/Matrix4.h"

#include <cstdint>

namespace vossik {

struct RIBBONPATH {
    static constexpr int32_t kMaxSegments = 41;
    static constexpr float kLengthTolerance = 0.01f;

    CUBICSEGMENT segments[kMaxSegments];
    float segmentStart[kMaxSegments] = {};
    float segmentEnd[kMaxSegments] = {};
    float segmentLength[kMaxSegments] = {};
    int32_t count = 0;
    float total = 0.0f;

    void Clear() { count = 0; total = 0.0f; }
    // False (nothing added) when the path is full.
    bool Append(const CUBICSEGMENT& segment);
    // Lengths, starts and ends of every segment; answers the total.
    float Measure();
    // The first segment whose end is not below s (the last one when rounding leaves none).
    int32_t FindSegment(float s) const;
    // The point at arc length s; a segment of length 0 is read at t = 0.
    VECTOR3 PointAt(float s) const;
    // n points at s = m / n x total (the last short of the end), each with both noise offsets.
    void Sample(VECTOR3* points, int32_t n, const LATERALNOISE& noise0, const LATERALNOISE& noise1) const;
};

// Drifts the point's axis (WanderStep in [-1, 1]^3 by `amount`) and turns its orientation by
// rate x dt degrees about the new axis, the turn applied before the old orientation.
void RevolveSnarePoint(SNAREPOINT& point, float rate, float dt, float amount);
// The reference vector u turned by the point's orientation, carried by `toRibbon`.
VECTOR3 SnareWrapPoint(const SNAREPOINT& point, const VECTOR3& u, const MATRIX4& toRibbon);
// Midpoint of a and b pushed onto the unit sphere of snare space (toSnare), carried back.
VECTOR3 SphereMidpoint(const VECTOR3& a, const VECTOR3& b, const MATRIX4& toSnare, const MATRIX4& toRibbon);
// The snare ribbon's ring: 20 points (wrap points at even indices, sphere midpoints between,
// the last closing the ring toward the first) and the 19 Catmull-Rom segments through them.
void BuildSnareRing(RIBBONPATH& path, const VECTOR3 (&wrap)[10], const MATRIX4& toSnare, const MATRIX4& toRibbon);
// Where a curve that starts outside the unit sphere and ends inside enters it, to 0.001 by
// halving; 1 when it never gets inside.
float SphereEntryParameter(const CUBICSEGMENT& curve);

} // namespace vossik
