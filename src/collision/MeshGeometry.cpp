// Triangle routines of the collision-mesh queries, in the mesh's local frame: normals, closest
// points, and where a ray leaves a sphere or a capsule.
#include "collision/MeshGeometry.h"

#include <algorithm>
#include <cmath>

#include "collision/Capsule3.h"

namespace vossik {

// The operand order is the face winding the meshes are exported with.
VECTOR3 TriangleNormal(const VECTOR3& v0, const VECTOR3& v1, const VECTOR3& v2)
{
    return VECTOR3::Cross(v2 - v0, v1 - v0).GetNormalized();
}

// The side test first, then the crossing in barycentric form along the unit direction.
bool SegmentCrossesTriangle(const VECTOR3& v0, const VECTOR3& v1, const VECTOR3& v2, const VECTOR3& s,
                            const VECTOR3& e, SEGMENTHIT& hit)
{
    // The side test needs no unit normal: scaling by |c| keeps both signs.
    const VECTOR3 c = VECTOR3::Cross(v2 - v0, v1 - v0);
    // A strict opposite-sides test: an end on the plane or a degenerate triangle (c is zero) gives
    // 0 and is refused. Passing it also means the segment is not parallel to the plane, which
    // keeps the divisor of k below away from zero.
    if (!(VECTOR3::Dot(c, s - v0) * VECTOR3::Dot(c, e - v0) < 0.0f)) return false;
    const VECTOR3 n = c.GetNormalized();
    const VECTOR3 d = (e - s).GetNormalized();
    const VECTOR3 e1 = v1 - v0, e2 = v2 - v0, w = s - v0;
    const VECTOR3 p = VECTOR3::Cross(e2, d);
    const float k = 1.0f / VECTOR3::Dot(p, e1);
    const float u = k * VECTOR3::Dot(p, w);
    if (!(u >= 0.0f && u <= 1.0f)) return false;
    const VECTOR3 q = VECTOR3::Cross(e1, w);
    const float v = k * VECTOR3::Dot(q, d);
    if (!(v >= 0.0f && u + v <= 1.0f)) return false;
    // Since d has unit length, t is a distance from s and not a fraction: from height 2 to height
    // -1 straight through the plane it is 2. It needs no range check, because the side test
    // already put the crossing between the ends.
    const float t = k * VECTOR3::Dot(q, e2);
    hit.point = s + d * t;
    hit.normal = n;
    hit.distance = t;
    return true;
}

// The dot products d1 to d6 place p against the edges ab and ac as seen from each corner. Corners
// are tried first, then edges, and what remains lies over the face. With a (0,0,0), b (4,0,0), c
// (0,4,0) and p (1,-2,0), d1 is 4, d3 is -12 and vc is -128, so edge ab answers with a + ab *
// 4/16, which is (1,0,0).
VECTOR3 ClosestPointOnTriangle(const VECTOR3& p, const VECTOR3& a, const VECTOR3& b, const VECTOR3& c)
{
    const VECTOR3 ab = b - a, ac = c - a, ap = p - a;
    const float d1 = VECTOR3::Dot(ab, ap), d2 = VECTOR3::Dot(ac, ap);
    if (d1 <= 0.0f && d2 <= 0.0f) return a;
    const VECTOR3 bp = p - b;
    const float d3 = VECTOR3::Dot(ab, bp), d4 = VECTOR3::Dot(ac, bp);
    if (d3 >= 0.0f && d4 <= d3) return b;
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) return a + ab * (d1 / (d1 - d3));
    const VECTOR3 cp = p - c;
    const float d5 = VECTOR3::Dot(ab, cp), d6 = VECTOR3::Dot(ac, cp);
    if (d6 >= 0.0f && d5 <= d6) return c;
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) return a + ac * (d2 / (d2 - d6));
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f) return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    // Here va, vb and vc are the unnormalised weights of a, b and c; dividing by their sum leaves
    // a's share implied by starting from a.
    const float denom = 1.0f / (va + vb + vc);
    return a + ab * (vb * denom) + ac * (vc * denom);
}

void ClosestPointsOfSegments(const VECTOR3& p1, const VECTOR3& q1, const VECTOR3& p2, const VECTOR3& q2,
                             VECTOR3& c1, VECTOR3& c2)
{
    // Compared with squared lengths, so a segment up to about 0.032 long is treated as its start
    // point.
    constexpr float kPoint = 0.001f;
    const VECTOR3 d1 = q1 - p1, d2 = q2 - p2, r = p1 - p2;
    const float a = VECTOR3::Dot(d1, d1), e = VECTOR3::Dot(d2, d2), f = VECTOR3::Dot(d2, r);
    float s = 0.0f, t = 0.0f;
    if (a <= kPoint && e <= kPoint) {
        // both points
    } else if (a <= kPoint) {
        t = std::clamp(f / e, 0.0f, 1.0f);
    } else {
        const float c = VECTOR3::Dot(d1, r);
        if (e <= kPoint) {
            s = std::clamp(-c / a, 0.0f, 1.0f);
        } else {
            const float b = VECTOR3::Dot(d1, d2), denom = a * e - b * b;
            // Parallel segments have no single answer, so s starts at 0 and the steps below fit t
            // to it.
            s = denom > 0.0f ? std::clamp((b * f - c * e) / denom, 0.0f, 1.0f) : 0.0f;
            t = (b * s + f) / e;
            // Clamping t moves the point on the second segment to one of its ends, so s has to be
            // solved again for that end.
            if (t < 0.0f) {
                t = 0.0f;
                s = std::clamp(-c / a, 0.0f, 1.0f);
            } else if (t > 1.0f) {
                t = 1.0f;
                s = std::clamp((b - c) / a, 0.0f, 1.0f);
            }
        }
    }
    c1 = p1 + d1 * s;
    c2 = p2 + d2 * t;
}

float RaySphereExit(const VECTOR3& o, const VECTOR3& dir, const VECTOR3& centre, float radius)
{
    // The direction must be unit length, as the quadratic's leading coefficient is taken as 1.
    // From 5 units in front of the centre with radius 2, b is -5, c is 21 and disc is 4, so the
    // larger root gives an exit at 7.
    const VECTOR3 m = o - centre;
    const float b = VECTOR3::Dot(m, dir), c = VECTOR3::Dot(m, m) - radius * radius;
    const float disc = b * b - c;
    if (disc < 0.0f) return 0.0f;
    return std::max(0.0f, -b + std::sqrt(disc));
}

// The farthest exit of the two end spheres and of the cylinder between them.
float RayCapsuleExit(const VECTOR3& o, const VECTOR3& dir, const CAPSULE3& capsule)
{
    const VECTOR3& a = capsule.axis.start;
    const VECTOR3& b = capsule.axis.end;
    const float r = capsule.radius;
    float exit = std::max(RaySphereExit(o, dir, a, r), RaySphereExit(o, dir, b, r));
    const float length = capsule.axis.length;
    if (length > 0.0f) {
        // The cylinder between the caps: the ray's interval inside the infinite cylinder,
        // clipped to the slab of the axis.
        const VECTOR3 w = capsule.axis.direction * (1.0f / length);
        const VECTOR3 rel = o - a;
        const float dw = VECTOR3::Dot(dir, w), ow = VECTOR3::Dot(rel, w);
        // Removing the parts along the axis leaves a flat ray-against-circle problem across it.
        const VECTOR3 dp = dir - w * dw, op = rel - w * ow;
        const float qa = VECTOR3::Dot(dp, dp), qb = VECTOR3::Dot(op, dp), qc = VECTOR3::Dot(op, op) - r * r;
        // A ray parallel to the axis and within the radius keeps these wide limits, so the slab
        // alone bounds it.
        float lo = -3.0e38f, hi = 3.0e38f;
        bool inside = true;
        if (qa > 0.0f) {
            const float disc = qb * qb - qa * qc;
            if (disc < 0.0f) inside = false;
            else {
                const float root = std::sqrt(disc);
                lo = (-qb - root) / qa;
                hi = (-qb + root) / qa;
            }
        } else if (qc > 0.0f) {
            inside = false;
        }
        if (inside) {
            if (dw != 0.0f) {
                float s0 = -ow / dw, s1 = (length - ow) / dw;
                // A ray running against the axis meets the far cap's plane first.
                if (s0 > s1) std::swap(s0, s1);
                lo = std::max(lo, s0);
                hi = std::min(hi, s1);
            } else if (ow < 0.0f || ow > length) {
                inside = false;
            }
            // An empty interval means the ray misses the stretch between the caps, and the sphere
            // exits stand.
            if (inside && lo <= hi) exit = std::max(exit, hi);
        }
    }
    return std::max(0.0f, exit);
}

bool CapsuleTouchesTriangle(const CAPSULE3& capsule, const VECTOR3& v0, const VECTOR3& v1, const VECTOR3& v2,
                            VECTOR3& point)
{
    const SEGMENT3& axis = capsule.axis;
    SEGMENTHIT hit;
    // Tested first because an axis piercing the middle of a large triangle can have its ends and
    // all three edges farther away than the radius.
    if (SegmentCrossesTriangle(v0, v1, v2, axis.start, axis.end, hit)) {
        point = hit.point;
        return true;
    }
    // Starting from the radius with a strict comparison means a capsule that exactly grazes the
    // triangle does not touch, and point is then left unwritten.
    float best = capsule.radius;
    bool found = false;
    auto consider = [&](const VECTOR3& onTriangle, const VECTOR3& onAxis) {
        const float d = VECTOR3::Distance(onTriangle, onAxis);
        if (d < best) {
            best = d;
            point = onTriangle;
            found = true;
        }
    };
    // Without a crossing, the shortest distance involves either an axis end or a triangle edge, so
    // these two calls and the edge loop cover the cases.
    consider(ClosestPointOnTriangle(axis.start, v0, v1, v2), axis.start);
    consider(ClosestPointOnTriangle(axis.end, v0, v1, v2), axis.end);
    const VECTOR3* corners[3] = {&v0, &v1, &v2};
    for (int k = 0; k < 3; ++k) {
        VECTOR3 onAxis, onEdge;
        ClosestPointsOfSegments(axis.start, axis.end, *corners[k], *corners[(k + 1) % 3], onAxis, onEdge);
        consider(onEdge, onAxis);
    }
    return found;
}

} // namespace vossik
