#pragma once
#include <cstddef>

#include "math/Aabb.h"
#include "math/OOBox3.h"
#include "math/Segment.h"

// Distance and intersection routines. They never fail: degenerate input gives the stated
// results or non-finite numbers.
namespace vossik {

// Squared distance from p to the segment; t (may be null) receives the clamped parameter of the
// closest point, 0 at start and 1 at end.
float SqDistPointSegment(const VECTOR3& p, const SEGMENT3& segment, float* t = nullptr);
// Squared distance between two segments; closestOnB receives the closest point on b.
float SqDistSegmentSegment(const SEGMENT3& a, const SEGMENT3& b, VECTOR3* closestOnB = nullptr);

struct SEGMENTBOXQUERY {
    float t = 0.0f;  // along the segment's unit direction, in length units
    OOBOX3* box = nullptr;
    const SEGMENT3* segment = nullptr;
    VECTOR3 pointOnSegment;
    VECTOR3 pointOnBox;
};
// Squared distance between the query's segment and box; fills t and both closest points.
float SqDistSegmentBox(SEGMENTBOXQUERY& query);

// Ray against a box: true with the entry distance in t, in units of direction (which need not be
// unit), or t = 0 when the origin lies on the box surface.
bool RayHitsAabb(const AABB& box, const VECTOR3& origin, const VECTOR3& direction, float& t);

float SqDistPointSegment2D(const SEGMENT2& segment, const VECTOR2& p, VECTOR2* closest = nullptr);
// Unclamped parameter of p's projection onto the segment's line, 0 at a and 1 at b; 0 for a
// degenerate segment.
float SegmentParam2D(const SEGMENT2& segment, const VECTOR2& p);

// Average normal of a list of contacts (each with .normal and .depth) and the deepest depth
// projected on it, never negative. An empty list gives a zero normal and depth.
template <class Contact>
void AverageContactNormal(const Contact* contacts, size_t count, VECTOR3& normal, float& depth)
{
    normal = VECTOR3();
    depth = 0.0f;
    for (size_t i = 0; i < count; ++i) normal += contacts[i].normal;
    normal.Normalize();
    for (size_t i = 0; i < count; ++i) {
        const float d = contacts[i].depth * VECTOR3::Dot(contacts[i].normal, normal);
        if (d > depth) depth = d;
    }
}

} // namespace vossik
