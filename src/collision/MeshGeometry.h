#pragma once
#include "math/Vector.h"

// Triangle routines of the collision-mesh queries, in the mesh's local frame.
namespace vossik {

struct CAPSULE3;

struct SEGMENTHIT {
    VECTOR3 point;
    VECTOR3 normal;
    float distance = 0.0f; // from the segment's start
};

// normalise((v2 - v0) x (v1 - v0)); zero for a degenerate triangle.
VECTOR3 TriangleNormal(const VECTOR3& v0, const VECTOR3& v1, const VECTOR3& v2);
// The segment crosses the triangle's plane strictly (an end on the plane does not count) inside
// the triangle.
bool SegmentCrossesTriangle(const VECTOR3& v0, const VECTOR3& v1, const VECTOR3& v2, const VECTOR3& start,
                            const VECTOR3& end, SEGMENTHIT& hit);
// Closest point of the triangle to p, by the Voronoi regions of its vertices and edges.
VECTOR3 ClosestPointOnTriangle(const VECTOR3& p, const VECTOR3& a, const VECTOR3& b, const VECTOR3& c);
// Closest points of two segments; one shorter than 0.001 squared counts as a point.
void ClosestPointsOfSegments(const VECTOR3& p1, const VECTOR3& q1, const VECTOR3& p2, const VECTOR3& q2,
                             VECTOR3& onFirst, VECTOR3& onSecond);
// Distance along the unit direction from o to where the ray leaves the sphere; 0 when it misses or
// leaves behind the origin.
float RaySphereExit(const VECTOR3& o, const VECTOR3& direction, const VECTOR3& centre, float radius);
// The same for a capsule.
float RayCapsuleExit(const VECTOR3& o, const VECTOR3& direction, const CAPSULE3& capsule);
// Whether the capsule's axis passes nearer to the triangle than its radius; the contact point is
// the crossing of the axis, else the nearest of the triangle's points closest to the axis ends
// and to the axis along each edge.
bool CapsuleTouchesTriangle(const CAPSULE3& capsule, const VECTOR3& v0, const VECTOR3& v1, const VECTOR3& v2,
                            VECTOR3& point);

} // namespace vossik
