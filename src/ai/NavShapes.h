#pragma once
#include <cstdint>

#include "math/Vector.h"

namespace vossik {

class OOBOX3;
struct CAPSULE3;

// Fixed shapes the tile build rasterises or stamps. Triangles wind so that
// cross(v1 - v0, v2 - v0) points out of the shape, which is what slope marking reads.

inline constexpr int kBoxTriangleCount = 12;
// The 12 triangles over an OOBOX3's eight corners, in the box's corner order.
extern const int32_t kBoxTriangles[kBoxTriangleCount * 3];

inline constexpr int kCapsuleVertexCount = 130; // the 65 upper-hemisphere vertices first
inline constexpr int kCapsuleTriangleCount = 256;
// Closed mesh of a radius-0.5 sphere split at the equator.
const float* CapsuleTemplateVertices();    // x y z per vertex
const int32_t* CapsuleTemplateTriangles(); // three indices per triangle

// Places the template around a capsule: scaled by twice the radius, hemispheres pulled apart by
// the axis length, template y along the axis, centred on it. out holds 130 * 3 floats.
void PlaceCapsuleMesh(const CAPSULE3& capsule, float* out);

// Convex polygon in x-z with a vertical extent: stamps an area on the walkable surface.
struct NAVPRISM {
    static constexpr int kMaxPoints = 12;
    float points[kMaxPoints * 3] = {};
    int32_t count = 0; // points in use
    float lowerHeight = 0.0f;
    float upperHeight = 0.0f;
    uint8_t area = 0;
};

// Builds a prism from a point set (x y z per point): the x-z convex hull by gift wrapping,
// thinned evenly to at most 12 points; it reaches agentHeight below the lowest point.
// Fewer than one point gives count 0.
NAVPRISM MakePrism(const float* points, int count, float agentHeight, uint8_t area);

} // namespace vossik
