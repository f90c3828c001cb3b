#pragma once
// Cubic segments of the game's ribbons (beam, snare, trap path, power-up glide): constructions,
// evaluation, re-parametrisation and an arc-length estimate. Single precision throughout; the
// square and cube of the parameter are stored as floats before use, so results match bit for bit.
#include "math/Vector.h"

namespace vossik {

// p(t) = a t^3 + b t^2 + c t + d per axis, t in [0, 1]; coefficients {a, b, c, d} for x, y, z.
struct CUBICSEGMENT {
    float x[4] = {};
    float y[4] = {};
    float z[4] = {};

    float* Axis(int i) { return i == 0 ? x : (i == 1 ? y : z); }
    const float* Axis(int i) const { return i == 0 ? x : (i == 1 ? y : z); }
};

// The Bezier curve from P3 (t = 0) through the inner points P2, P1 to P0 (t = 1).
CUBICSEGMENT CubicFromBezier(const VECTOR3& p0, const VECTOR3& p1, const VECTOR3& p2, const VECTOR3& p3);
VECTOR3 CubicEvaluate(const CUBICSEGMENT& s, float t);
// p'(t).
VECTOR3 CubicDerivative(const CUBICSEGMENT& s, float t);
// Cardinal segment from p1 (t = 0) to p2 (t = 1) with neighbours p0 and p3; tension 0 is
// Catmull-Rom.
CUBICSEGMENT CardinalSegment(const VECTOR3& p0, const VECTOR3& p1, const VECTOR3& p2, const VECTOR3& p3,
                             float tension);
// The segment re-parametrised so that [0, 1] covers the former [u0, u1]; u1 not above u0 gives
// the constant segment at p(u0). out may be s.
void CubicSubSegment(const CUBICSEGMENT& s, float u0, float u1, CUBICSEGMENT& out);
// Arc length through BezierLength of the segment's control points at depth 0.
float CubicLength(const CUBICSEGMENT& s, float tolerance);
// Length of a Bezier curve by halving until chord and control polygon agree within the tolerance;
// a piece still not flat below depth 6 contributes nothing.
float BezierLength(const VECTOR3& c0, const VECTOR3& c1, const VECTOR3& c2, const VECTOR3& c3, float tolerance,
                   int depth);

} // namespace vossik
