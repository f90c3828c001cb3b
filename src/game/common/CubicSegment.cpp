// Cubic segments: built from Bezier points, evaluated with their derivative, cut into
// sub-segments and measured.
#include "game/common/CubicSegment.h"

namespace vossik {

namespace {

float Get(const VECTOR3& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

VECTOR3 Mid(const VECTOR3& a, const VECTOR3& b) { return (a + b) * 0.5f; }

} // namespace

CUBICSEGMENT CubicFromBezier(const VECTOR3& p0, const VECTOR3& p1, const VECTOR3& p2, const VECTOR3& p3)
{
    CUBICSEGMENT s;
    for (int i = 0; i < 3; ++i) {
        const float q0 = Get(p0, i), q1 = Get(p1, i), q2 = Get(p2, i), q3 = Get(p3, i);
        float* k = s.Axis(i);
        // Power-basis coefficients of the Bezier curve, run from p3 at t = 0 to p0 at t = 1.
        k[3] = q3;
        k[2] = 3.0f * (q2 - q3);
        k[1] = 3.0f * q3 - 6.0f * q2 + 3.0f * q1;
        k[0] = -q3 + 3.0f * q2 - 3.0f * q1 + q0;
    }
    return s;
}

VECTOR3 CubicEvaluate(const CUBICSEGMENT& s, float t)
{
    const float t2 = t * t;
    const float t3 = t2 * t;
    VECTOR3 p;
    p.x = s.x[0] * t3 + s.x[1] * t2 + s.x[2] * t + s.x[3];
    p.y = s.y[0] * t3 + s.y[1] * t2 + s.y[2] * t + s.y[3];
    p.z = s.z[0] * t3 + s.z[1] * t2 + s.z[2] * t + s.z[3];
    return p;
}

VECTOR3 CubicDerivative(const CUBICSEGMENT& s, float t)
{
    const float t2 = t * t;
    VECTOR3 d;
    d.x = 3.0f * s.x[0] * t2 + 2.0f * s.x[1] * t + s.x[2];
    d.y = 3.0f * s.y[0] * t2 + 2.0f * s.y[1] * t + s.y[2];
    d.z = 3.0f * s.z[0] * t2 + 2.0f * s.z[1] * t + s.z[2];
    return d;
}

CUBICSEGMENT CardinalSegment(const VECTOR3& p0, const VECTOR3& p1, const VECTOR3& p2, const VECTOR3& p3,
                             float tension)
{
    // The segment from p1 to p2 whose tangents follow the neighbours p0 and p3, scaled by the tension
    // (0: Catmull-Rom).
    const float f = (1.0f - tension) * 0.5f;
    CUBICSEGMENT s;
    for (int i = 0; i < 3; ++i) {
        const float q0 = Get(p0, i), q1 = Get(p1, i), q2 = Get(p2, i), q3 = Get(p3, i);
        float* k = s.Axis(i);
        k[0] = f * q3 + (2.0f - f) * q1 - f * q0 + (f - 2.0f) * q2;
        k[1] = (f - 3.0f) * q1 + 2.0f * f * q0 + (3.0f - 2.0f * f) * q2 - f * q3;
        k[2] = f * (q2 - q0);
        k[3] = q1;
    }
    return s;
}

void CubicSubSegment(const CUBICSEGMENT& s, float u0, float u1, CUBICSEGMENT& out)
{
    // The piece between u0 and u1 reparametrised over 0..1: its end points and end tangents (scaled
    // by the span) rebuilt as a cubic.
    const float span = u1 - u0;
    const VECTOR3 m = CubicEvaluate(s, u0);
    VECTOR3 o = m, r, q;
    if (span > 0.0f) {
        o = CubicEvaluate(s, u1);
        r = CubicDerivative(s, u0) * span;
        q = CubicDerivative(s, u1) * span;
    }
    // Hermite form; everything is read before out is written, so out may alias s.
    for (int i = 0; i < 3; ++i) {
        const float mi = Get(m, i), oi = Get(o, i), ri = Get(r, i), si = Get(q, i);
        float* k = out.Axis(i);
        k[0] = 2.0f * mi + ri + si - 2.0f * oi;
        k[1] = 3.0f * oi - (si + 2.0f * ri + 3.0f * mi);
        k[2] = ri;
        k[3] = mi;
    }
}

float CubicLength(const CUBICSEGMENT& s, float tolerance)
{
    VECTOR3 c[4];
    for (int i = 0; i < 3; ++i) {
        const float* k = s.Axis(i);
        // The cubic's Bezier control points, whose polygon bounds the curve's length.
        const float v[4] = {k[3], k[2] / 3.0f + k[3], k[1] / 3.0f + 2.0f * k[2] / 3.0f + k[3],
                            k[0] + k[1] + k[2] + k[3]};
        for (int j = 0; j < 4; ++j)
            (i == 0 ? c[j].x : (i == 1 ? c[j].y : c[j].z)) = v[j];
    }
    return BezierLength(c[0], c[1], c[2], c[3], tolerance, 0);
}

float BezierLength(const VECTOR3& c0, const VECTOR3& c1, const VECTOR3& c2, const VECTOR3& c3, float tolerance,
                   int depth)
{
    // Between the chord and the control polygon: split in halves until the two agree within the
    // tolerance, at most five levels deep.
    if (depth > 5)
        return 0.0f;
    const float chord = VECTOR3::Distance(c0, c3);
    const float polygon = VECTOR3::Distance(c0, c1) + VECTOR3::Distance(c1, c2) + VECTOR3::Distance(c2, c3);
    if (chord + tolerance > polygon)
        return (chord + polygon) * 0.5f;
    // de Casteljau halves.
    const VECTOR3 l1 = Mid(c0, c1);
    const VECTOR3 m12 = Mid(c1, c2);
    const VECTOR3 r2 = Mid(c2, c3);
    const VECTOR3 l2 = Mid(l1, m12);
    const VECTOR3 r1 = Mid(m12, r2);
    const VECTOR3 mid = Mid(l2, r1);
    return BezierLength(c0, l1, l2, mid, tolerance, depth + 1) + BezierLength(mid, r1, r2, c3, tolerance, depth + 1);
}

} // namespace vossik
