#pragma once
// The leaves' direct queries on the current navigation mesh: a ray along the surface and a
// nearest-polygon search with its own box and filter. Main thread only.
#include "ai/NavMesh.h"
#include "math/Vector.h"

class dtQueryFilter;

namespace vossik {

// A ray's answer: t is the fraction of the segment reached before a wall (above 1, FLT_MAX,
// when the end is reached); visited holds the polygons passed, from the start polygon on.
struct NAVRAYHIT {
    static constexpr int kMaxVisited = 64;
    float t = 0.0f;
    NAVPOLYREF visited[kMaxVisited] = {};
    int32_t visitedCount = 0;
};

// False, with nothing visited, without a mesh, a start polygon or when Detour refuses.
// maxVisited is clamped to 1..64.
bool NavRaycast(NAVPOLYREF from, const VECTOR3& start, const VECTOR3& end, const dtQueryFilter* filter,
                int32_t maxVisited, NAVRAYHIT& out);
// 0 without a mesh or when no polygon lies in the box.
NAVPOLYREF NavNearestPoly(const VECTOR3& point, const VECTOR3& halfExtents, const dtQueryFilter* filter,
                          VECTOR3* nearest = nullptr);

} // namespace vossik
