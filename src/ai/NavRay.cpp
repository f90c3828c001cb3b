// The leaves' direct queries on the current navigation mesh: a ray along the surface and a nearest-
// polygon search.
#include "ai/NavRay.h"

#include <DetourNavMeshQuery.h>

#include <algorithm>

namespace vossik {

// Each call fetches the query object of the current mesh anew, copies the engine's vectors into
// the float triples Detour takes, and turns a failed Detour status into false or 0. No state is
// kept between calls.
bool NavRaycast(NAVPOLYREF from, const VECTOR3& start, const VECTOR3& end, const dtQueryFilter* filter,
                int32_t maxVisited, NAVRAYHIT& out)
{
    out.t = 0.0f;
    out.visitedCount = 0;
    NAVMESH* nav = NAVMESH::Current();
    dtNavMeshQuery* query = nav ? nav->Query() : nullptr;
    if (!query || !from || !filter)
        return false;
    const float s[3] = {start.x, start.y, start.z}, e[3] = {end.x, end.y, end.z};
    float normal[3];
    int n = 0;
    // Bounds what Detour may write into the fixed array: 0 becomes 1, 200 becomes 64.
    const int room = std::clamp(maxVisited, 1, NAVRAYHIT::kMaxVisited);
    // A ray crossing more polygons than fit still succeeds, with the visited list cut short.
    if (dtStatusFailed(query->raycast(from, s, e, filter, &out.t, normal, out.visited, &n, room)))
        return false;
    out.visitedCount = n;
    return true;
}

NAVPOLYREF NavNearestPoly(const VECTOR3& point, const VECTOR3& halfExtents, const dtQueryFilter* filter,
                          VECTOR3* nearest)
{
    NAVMESH* nav = NAVMESH::Current();
    dtNavMeshQuery* query = nav ? nav->Query() : nullptr;
    if (!query || !filter)
        return 0;
    const float p[3] = {point.x, point.y, point.z};
    const float ext[3] = {halfExtents.x, halfExtents.y, halfExtents.z};
    dtPolyRef ref = 0;
    float n[3] = {point.x, point.y, point.z};
    // Detour reports success with a zero reference when the box is empty, so both are tested;
    // nearest then stays untouched.
    if (dtStatusFailed(query->findNearestPoly(p, ext, filter, &ref, n)) || !ref)
        return 0;
    if (nearest)
        *nearest = VECTOR3(n[0], n[1], n[2]);
    return ref;
}

} // namespace vossik
