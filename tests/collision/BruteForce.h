#pragma once
// Double-precision brute force over every face of a mesh, for the query oracles.
#include <algorithm>
#include <cmath>
#include <vector>

#include "QcoWriter.h"

namespace vossik::test {

struct D3 {
    double x = 0, y = 0, z = 0;
    D3() = default;
    D3(double a, double b, double c) : x(a), y(b), z(c) {}
    explicit D3(const VECTOR3& v) : x(v.x), y(v.y), z(v.z) {}
    D3 operator+(const D3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    D3 operator-(const D3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    D3 operator*(double s) const { return {x * s, y * s, z * s}; }
};
inline double Dot(const D3& a, const D3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline D3 Cross(const D3& a, const D3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double Length(const D3& a) { return std::sqrt(Dot(a, a)); }

inline double PointSegment(const D3& p, const D3& a, const D3& b)
{
    const D3 d = b - a;
    const double l2 = Dot(d, d);
    const double t = l2 > 0 ? std::clamp(Dot(p - a, d) / l2, 0.0, 1.0) : 0.0;
    return Length(p - (a + d * t));
}

// Distance from p to the triangle: the plane distance when the foot falls inside, else the
// nearest edge.
inline double PointTriangle(const D3& p, const D3& a, const D3& b, const D3& c)
{
    const D3 n = Cross(b - a, c - a);
    const double nn = Dot(n, n);
    if (nn > 0) {
        const D3 foot = p - n * (Dot(p - a, n) / nn);
        const double s0 = Dot(Cross(b - a, foot - a), n), s1 = Dot(Cross(c - b, foot - b), n),
                     s2 = Dot(Cross(a - c, foot - c), n);
        if (s0 >= 0 && s1 >= 0 && s2 >= 0) return Length(p - foot);
    }
    return std::min({PointSegment(p, a, b), PointSegment(p, b, c), PointSegment(p, c, a)});
}

// Segment-segment distance by minimising over a fine parameter grid, refined around the best.
inline double SegmentSegment(const D3& p1, const D3& q1, const D3& p2, const D3& q2)
{
    // The distance from a point of the first segment to the second is convex in its parameter.
    double lo = 0, hi = 1;
    for (int i = 0; i < 70; ++i) {
        const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
        if (PointSegment(p1 + (q1 - p1) * m1, p2, q2) < PointSegment(p1 + (q1 - p1) * m2, p2, q2)) hi = m2;
        else lo = m1;
    }
    return PointSegment(p1 + (q1 - p1) * lo, p2, q2);
}

// Strict crossing of the plane, inside the triangle: distance from s along the segment.
inline bool SegmentTriangle(const D3& s, const D3& e, const D3& v0, const D3& v1, const D3& v2, double& t)
{
    const D3 n = Cross(v2 - v0, v1 - v0);
    const double a = Dot(n, s - v0), b = Dot(n, e - v0);
    if (!(a * b < 0)) return false;
    const double k = a / (a - b);
    const D3 p = s + (e - s) * k;
    const D3 m = Cross(v1 - v0, v2 - v0);
    const double s0 = Dot(Cross(v1 - v0, p - v0), m), s1 = Dot(Cross(v2 - v1, p - v1), m),
                 s2 = Dot(Cross(v0 - v2, p - v2), m);
    if (!(s0 >= 0 && s1 >= 0 && s2 >= 0)) return false;
    t = k * Length(e - s);
    return true;
}

inline double SegmentTriangleDistance(const D3& s, const D3& e, const D3& v0, const D3& v1, const D3& v2)
{
    double t;
    if (SegmentTriangle(s, e, v0, v1, v2, t)) return 0.0;
    return std::min({PointTriangle(s, v0, v1, v2), PointTriangle(e, v0, v1, v2), SegmentSegment(s, e, v0, v1),
                     SegmentSegment(s, e, v1, v2), SegmentSegment(s, e, v2, v0)});
}

// The mesh's faces in file order.
struct FILEFACES {
    std::vector<D3> a, b, c;
    FILEFACES(const QCOMESH& mesh, const std::vector<int>& order)
    {
        for (int f : order) {
            const QCOFACE& face = mesh.faces[size_t(f)];
            a.emplace_back(mesh.vertices[face.index[0]]);
            b.emplace_back(mesh.vertices[face.index[1]]);
            c.emplace_back(mesh.vertices[face.index[2]]);
        }
    }
    size_t Size() const { return a.size(); }
};

} // namespace vossik::test
