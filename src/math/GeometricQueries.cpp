// Distance and intersection routines between points, segments, boxes, planes and rays, in 3D and on
// the ground plane.
#include "math/GeometricQueries.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vossik {

float SqDistPointSegment(const VECTOR3& p, const SEGMENT3& seg, float* tOut)
{
    VECTOR3 e = p - seg.start;
    float t = VECTOR3::Dot(e, seg.direction);
    if (t <= 0.0f) {
        t = 0.0f;
    } else {
        const float len2 = VECTOR3::Dot(seg.direction, seg.direction);
        if (t >= len2) {
            t = 1.0f;
            e -= seg.direction;
        } else {
            t = t / len2;
            e -= seg.direction * t;
        }
    }
    if (tOut) *tOut = t;
    return VECTOR3::Dot(e, e);
}

// Closest points of two segments by the usual parametric method: s on a, t on b, each found as a
// numerator over a denominator so clamping can change either without a division.
float SqDistSegmentSegment(const SEGMENT3& a, const SEGMENT3& b, VECTOR3* closestOnB)
{
    constexpr float kSmall = 0.001f;
    const VECTOR3& u = a.direction;
    const VECTOR3& v = b.direction;
    const VECTOR3 w = a.start - b.start;
    const float A = VECTOR3::Dot(u, u), B = VECTOR3::Dot(u, v), C = VECTOR3::Dot(v, v);
    const float D = VECTOR3::Dot(u, w), E = VECTOR3::Dot(v, w);
    const float den = A * C - B * B;
    float sN, sD = den, tN, tD = den;
    // Nearly parallel: take s = 0 and find t for a's start alone.
    if (den < kSmall) {
        sN = 0.0f;
        sD = 1.0f;
        tN = E;
        tD = C;
    } else {
        sN = B * E - C * D;
        tN = A * E - B * D;
        if (sN < 0.0f) {
            sN = 0.0f;
            tN = E;
            tD = C;
        } else if (sN > sD) {
            sN = sD;
            tN = E + B;
            tD = C;
        }
    }
    // When t is clamped to an end of b, s is found again for that end, clamped to 0..1.
    auto clampS = [&](float k) {
        if (k < 0.0f) {
            sN = 0.0f;
        } else if (k > A) {
            sN = sD;
        } else {
            sN = k;
            sD = A;
        }
    };
    if (tN < 0.0f) {
        tN = 0.0f;
        clampS(-D);
    } else if (tN > tD) {
        tN = tD;
        clampS(B - D);
    }
    // Parameters within kSmall of 0 snap to 0, so near-degenerate cases give the start point.
    const float s = std::fabs(sN) < kSmall ? 0.0f : sN / sD;
    const float t = std::fabs(tN) < kSmall ? 0.0f : tN / tD;
    if (closestOnB) *closestOnB = b.PointAt(t);
    const VECTOR3 dP = w + u * s - v * t;
    return VECTOR3::Dot(dP, dP);
}

namespace {

// Squared distance from the line point o + t d (box frame) to the box of half extents h.
double LineBoxDistSq(const double o[3], const double d[3], const double h[3], double t)
{
    double sum = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double p = o[i] + t * d[i];
        const double e = p < -h[i] ? p + h[i] : (p > h[i] ? p - h[i] : 0.0);
        sum += e * e;
    }
    return sum;
}

// Exact line-box distance: along the line the squared distance is a convex, piecewise
// quadratic function whose pieces change where a coordinate crosses a face; the minimum of
// each piece is found in closed form.
double LineBoxParameter(const double o[3], const double d[3], const double h[3])
{
    double breaks[6];
    int nb = 0;
    // Each axis with movement gives the two t where the line crosses the slab's faces.
    for (int i = 0; i < 3; ++i) {
        if (d[i] != 0.0) {
            breaks[nb++] = (-h[i] - o[i]) / d[i];
            breaks[nb++] = (h[i] - o[i]) / d[i];
        }
    }
    for (int i = 1; i < nb; ++i)  // insertion sort: safe whatever NaNs hold
        for (int j = i; j > 0 && breaks[j] < breaks[j - 1]; --j) std::swap(breaks[j], breaks[j - 1]);

    // Between breakpoints the squared distance is a quadratic in t: each piece is minimised in closed
    // form, clamped to its interval, and the best piece wins. The outer pieces are open-ended, so a
    // probe point is taken one unit (or |bound|) beyond the last breakpoint.
    constexpr double kInf = std::numeric_limits<double>::infinity();
    double bestT = 0.0, best = kInf;
    for (int k = 0; k <= nb; ++k) {
        const double lo = k == 0 ? -kInf : breaks[k - 1];
        const double hi = k == nb ? kInf : breaks[k];
        double probe;
        if (k == 0 && k == nb) probe = 0.0;
        else if (k == 0) probe = hi - std::max(1.0, std::fabs(hi));
        else if (k == nb) probe = lo + std::max(1.0, std::fabs(lo));
        else probe = 0.5 * (lo + hi);
        double qa = 0.0, qb = 0.0;
        for (int i = 0; i < 3; ++i) {
            const double p = o[i] + probe * d[i];
            if (p < -h[i]) {
                qa += d[i] * d[i];
                qb += d[i] * (o[i] + h[i]);
            } else if (p > h[i]) {
                qa += d[i] * d[i];
                qb += d[i] * (o[i] - h[i]);
            }
        }
        double t = qa > 0.0 ? -qb / qa : (k == 0 ? hi : lo);
        if (t < lo) t = lo;
        if (t > hi) t = hi;
        if (std::isinf(t)) t = 0.0;
        const double f = LineBoxDistSq(o, d, h, t);
        if (f < best) {
            best = f;
            bestT = t;
        }
    }
    return bestT;
}

} // namespace

// Works in the box's frame: the line through the segment is solved as a line, and if its best t
// falls beyond an end, that end point is used against the box instead.
float SqDistSegmentBox(SEGMENTBOXQUERY& q)
{
    OOBOX3& box = *q.box;
    const SEGMENT3& seg = *q.segment;
    const VECTOR3 dir = seg.direction.GetNormalized();
    VECTOR3 axes[3];
    box.GetAxes(axes);
    const VECTOR3 rel = seg.start - box.Centre();
    double o[3], d[3], h[3];
    for (int i = 0; i < 3; ++i) {
        o[i] = VECTOR3::Dot(rel, axes[i]);
        d[i] = VECTOR3::Dot(dir, axes[i]);
        h[i] = double(box.Size()[i]) * 0.5;
    }
    const double t = LineBoxParameter(o, d, h);
    VECTOR3 onBox = box.Centre();
    for (int i = 0; i < 3; ++i) {
        const double p = ClampRange(o[i] + t * d[i], -h[i], h[i]);
        onBox += axes[i] * float(p);
    }
    q.t = float(t);
    q.pointOnSegment = seg.start + dir * q.t;
    q.pointOnBox = onBox;
    if (q.t > seg.length) {
        q.pointOnSegment = seg.end;
        OOBOX3::ClosestPoint(box, seg.end, nullptr, &q.pointOnBox);
    } else if (q.t < 0.0f) {
        q.pointOnSegment = seg.start;
        OOBOX3::ClosestPoint(box, seg.start, nullptr, &q.pointOnBox);
    }
    return VECTOR3::DistanceSquared(q.pointOnSegment, q.pointOnBox);
}

namespace {

// Plane k of the box (0 x >= min.x, 1 x <= max.x, 2 y >= min.y, ...) evaluated at p: >= 0 inside.
// Face planes in pairs per axis: even k the low side, odd k the high side.
inline float BoxPlane(const AABB& box, int k, const VECTOR3& p)
{
    const int axis = k >> 1;
    return (k & 1) ? box.max[axis] - p[axis] : p[axis] - box.min[axis];
}

inline bool ZeroOrDenormal(float v) { return std::fabs(v) < std::numeric_limits<float>::min(); }

// A small tolerance, so a ray that meets an edge or corner exactly still counts as a hit.
bool InsideOtherPlanes(const AABB& box, int skip, const VECTOR3& p)
{
    constexpr float kTolerance = 0.00015f;
    for (int k = 0; k < 6; ++k)
        if (k != skip && !(BoxPlane(box, k, p) + kTolerance >= 0.0f)) return false;
    return true;
}

} // namespace

// The first plane crossing that lands on the box, tested plane by plane.
bool RayHitsAabb(const AABB& box, const VECTOR3& o, const VECTOR3& r, float& tOut)
{
    tOut = 0.0f;
    for (int k = 0; k < 6; ++k) {
        const float s = BoxPlane(box, k, o);
        if (ZeroOrDenormal(s)) {
            // On this plane: a hit only when the origin is on the box itself.
            if (InsideOtherPlanes(box, k, o)) {
                tOut = 0.0f;
                return true;
            }
            continue;
        }
        const int axis = k >> 1;
        const float nr = (k & 1) ? -r[axis] : r[axis];
        if (ZeroOrDenormal(nr)) continue;
        const float t = -s / nr;
        tOut = t;
        if (t >= 0.0f && InsideOtherPlanes(box, k, o + r * t)) return true;
    }
    return false;
}

// The closest point of a 2D segment to p and the squared distance; a segment of one point uses it.
float SqDistPointSegment2D(const SEGMENT2& seg, const VECTOR2& p, VECTOR2* closestOut)
{
    VECTOR2 closest = seg.a;
    if (!(seg.a == seg.b)) {
        const float bx = seg.b.x - seg.a.x, by = seg.b.y - seg.a.y;
        const float dir2 = seg.direction.x * seg.direction.x + seg.direction.y * seg.direction.y;
        const float t = ((p.x - seg.a.x) * bx + (p.y - seg.a.y) * by) / dir2;
        if (t > 1.0f) closest = seg.b;
        else if (t < 0.0f) closest = seg.a;
        else closest = VECTOR2(seg.a.x + t * bx, seg.a.y + t * by);
    }
    if (closestOut) *closestOut = closest;
    const float dx = closest.x - p.x, dy = closest.y - p.y;
    return dx * dx + dy * dy;
}

float SegmentParam2D(const SEGMENT2& seg, const VECTOR2& p)
{
    const float dir2 = seg.direction.x * seg.direction.x + seg.direction.y * seg.direction.y;
    if (dir2 == 0.0f) return 0.0f;
    return ((p.x - seg.a.x) * (seg.b.x - seg.a.x) + (p.y - seg.a.y) * (seg.b.y - seg.a.y)) / dir2;
}

} // namespace vossik
