#pragma once
#include <cstddef>
#include <cstdint>

#include "math/Vector.h"

namespace vossik {

// The lower bound first: min > max gives max.
inline void ClampFloat(float& value, float min, float max)
{
    if (min > value) value = min;
    if (value > max) value = max;
}

// base raised to a whole power by repeated squaring; a negative power gives the reciprocal.
// Exact for powers of two within the double range (0 or infinity beyond it).
double PowInt(double base, int64_t exponent);

// sin(t x pi / 2)^2 with t clamped to [0, 1]: 0 to 1 with zero slope at both ends.
float EaseInOutSine(float t);

// Mean of the values within k sample standard deviations of the mean; the plain mean when none
// qualifies (also for one value); 0 for none.
float FilteredMean(const float* values, size_t count, float k);

// 2 (n . v) n - v with n the normalised axis: the mirror image about the axis (not about a plane),
// the part along the axis kept and the rest turned by 180 degrees.
VECTOR3 ReflectVector(const VECTOR3& axis, const VECTOR3& v);

// v turned about a unit axis by radians; (1, 0, 0) about +Y by +pi/2 gives (0, 0, 1).
VECTOR3 RotateVectorAroundAxis(const VECTOR3& v, const VECTOR3& axis, float angle);

// Turns the unit direction current toward target by at most step degrees; snaps to the target
// when closer than a step.
void RotateDirTowards(const VECTOR3& target, VECTOR3& current, float step);

// A cosine from which RotateDirTowards with this step lands on the target: when the dot of target
// and current is at or above it, the turn is current = target and no arc cosine is needed. A hair
// of the step is left as margin against the arc cosine's rounding, so dots just below it may snap
// too. 1 (only an exact dot of 1 snaps) for a step that is not above 0.
float RotateDirSnapCosine(float step);

// Even-odd test of (x, z) against a ground-plane polygon of (x, z) points (a VECTOR2's y holds
// z); false for fewer than 3 points. A point on an edge may fall either way.
bool PointInPolygonXZ(const VECTOR2* polygon, size_t count, float x, float z);

// A random point inside a ground-plane polygon, drawn from triangles of its vertices until the
// even-odd test accepts one. Fewer than 3 vertices write nothing and answer count != 0. Gives
// up after PolygonDrawLimit(count) rejected candidates (a zero-area polygon) and answers false
// with out holding the last candidate.
inline constexpr int kMaxPolygonDraws = 10000;
// Each candidate's test walks every edge: past 10 corners the draws are bounded by
// kPolygonEdgeTests edge tests per call instead, so that a spawner whose many corners enclose
// nothing does not cost millions of tests a frame. A real polygon accepts a good share of its
// candidates, which at least kMinPolygonDraws draws still find.
inline constexpr int kPolygonEdgeTests = 100000;
inline constexpr int kMinPolygonDraws = 100;
int PolygonDrawLimit(size_t count);
bool RandomPointInPolygon(const VECTOR2* polygon, size_t count, VECTOR2& out);

} // namespace vossik
