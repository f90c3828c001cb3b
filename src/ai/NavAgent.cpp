// The path-following state every character carries: its place on the mesh, the corridor of polygons
// towards its target, the next corners of the straight path and the walls around it.
#include "ai/NavAgent.h"

#include "ai/TacticalDB.h"
#include "core/base/ErrorLog.h"
#include "platform/Assert.h"

#include <DetourCommon.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vossik {

namespace {

// Squared x-z distance within which a point counts as lying on a polygon (0.1 mm).
constexpr float kOnBorder = 1e-8f;

float DistSqXZ(const VECTOR3& a, const VECTOR3& b)
{
    const float dx = b.x - a.x, dz = b.z - a.z;
    return dx * dx + dz * dz;
}

// Furthest corridor entry (from the end) found in the list, and where the list holds it.
bool FurthestShared(const NAVPOLYREF* path, int count, const NAVPOLYREF* list, int n, int* pathIndex, int* listIndex)
{
    for (int i = count - 1; i >= 0; --i)
        for (int j = 0; j < n; ++j)
            if (path[i] == list[j]) {
                *pathIndex = i;
                *listIndex = j;
                return true;
            }
    return false;
}

} // namespace

// The agent stands at position on polygon, with no goal, walls or corners.
void NAVAGENT::Reset(const VECTOR3& position, NAVPOLYREF polygon)
{
    pos = target = position;
    path[0] = polygon;
    pathCount = 1;
    wallCentre = VECTOR3();
    wallCount = 0;
    cornerCount = 0;
}

void NAVAGENT::SetGoalAtPoint(const TACTICALPOINT& point, const NAVPOLYREF* polys, int count)
{
    target = point.position;
    pathCount = std::clamp(count, 0, kMaxPath);
    std::memcpy(path, polys, size_t(pathCount) * sizeof(NAVPOLYREF));
}

int NAVAGENT::MergeStartMoved(NAVPOLYREF* p, int count, int maxPath, const NAVPOLYREF* visited, int nvisited)
{
    VSK_ASSERT(count <= maxPath && nvisited <= maxPath, "a corridor merge longer than the corridor holds");
    int i = -1, j = -1;
    if (!FurthestShared(p, count, visited, nvisited, &i, &j))
        return count;
    const int req = nvisited - j;
    const int orig = std::min(i + 1, count);
    int size = std::max(0, count - orig);
    if (req + size > maxPath)
        size = maxPath - req;
    if (size > 0)
        std::memmove(p + req, p + orig, size_t(size) * sizeof(NAVPOLYREF));
    for (int k = 0; k < req; ++k)
        p[k] = visited[nvisited - 1 - k];
    return req + size;
}

// After a visibility shortcut: the raycast's polygons replace the corridor up to the furthest
// polygon both hold. Unchanged when they share none, or share only the first polygon.
int NAVAGENT::MergeStartShortcut(NAVPOLYREF* p, int count, int maxPath, const NAVPOLYREF* visited, int nvisited)
{
    VSK_ASSERT(count <= maxPath && nvisited <= maxPath, "a corridor merge longer than the corridor holds");
    int i = -1, j = -1;
    if (!FurthestShared(p, count, visited, nvisited, &i, &j) || j <= 0)
        return count;
    const int req = j;
    int size = std::max(0, count - i);
    if (req + size > maxPath)
        size = maxPath - req;
    if (size > 0)
        std::memmove(p + req, p + i, size_t(size) * sizeof(NAVPOLYREF));
    std::memcpy(p, visited, size_t(req) * sizeof(NAVPOLYREF));
    return req + size;
}

void NAVAGENT::FixupCorridor(const NAVPOLYREF* visited, int count)
{
    pathCount = MergeStartMoved(path, pathCount, kMaxPath, visited, count);
}

void NAVAGENT::MergeCorridorShortcut(const NAVPOLYREF* polys, int count)
{
    pathCount = MergeStartShortcut(path, pathCount, kMaxPath, polys, count);
}

void NAVAGENT::FindCorners(dtNavMeshQuery* query)
{
    cornerCount = 0;
    if (!query || pathCount <= 0)
        return;
    float verts[kMaxCorners * 3];
    int n = 0;
    const float start[3] = {pos.x, pos.y, pos.z}, end[3] = {target.x, target.y, target.z};
    query->findStraightPath(start, end, path, pathCount, verts, cornerFlags, cornerPolys, &n, kMaxCorners);
    for (int i = 0; i < n; ++i)
        corners[i] = VECTOR3(verts[i * 3], verts[i * 3 + 1], verts[i * 3 + 2]);
    cornerCount = n;
    TrimCorners();
}

void NAVAGENT::TrimCorners()
{
    int n = cornerCount;
    // Drop a first corner the agent already stands on (never an off-mesh one).
    while (n > 0 && !(cornerFlags[0] & CORNER_OFFMESH) && DistSqXZ(corners[0], pos) <= 0.0001f) {
        --n;
        for (int i = 0; i < n; ++i) {
            corners[i] = corners[i + 1];
            cornerFlags[i] = cornerFlags[i + 1];
            cornerPolys[i] = cornerPolys[i + 1];
        }
    }
    for (int i = 0; i < n; ++i)
        if (cornerFlags[i] & CORNER_OFFMESH) {
            n = i + 1;
            break;
        }
    cornerCount = n;
}

VECTOR3 NAVAGENT::ShortcutGoal(const VECTOR3& p, const VECTOR3& next, float range)
{
    const float d2 = DistSqXZ(p, next);
    if (d2 <= range * range)
        return next;
    const float s = range * range / d2;
    return VECTOR3(p.x + (next.x - p.x) * s, p.y + (next.y - p.y) * s, p.z + (next.z - p.z) * s);
}

bool NAVAGENT::OptimizePathVisibility(dtNavMeshQuery* query, const dtQueryFilter* filter, const VECTOR3& next,
                                      float range)
{
    // Casts a ray along the mesh towards the next corner (capped at range); when nothing blocks it
    // and it crosses polygons, the corridor takes that straighter way. True when the corridor changed.
    if (!query || pathCount <= 0 || DistSqXZ(pos, next) < 0.0001f)
        return false;
    const VECTOR3 goal = ShortcutGoal(pos, next, range);
    const float start[3] = {pos.x, pos.y, pos.z}, end[3] = {goal.x, goal.y, goal.z};
    float t = 0.0f, normal[3];
    NAVPOLYREF polys[32];
    int n = 0;
    query->raycast(path[0], start, end, filter, &t, normal, polys, &n, 32);
    if (n <= 1 || t <= 0.99f)
        return false;
    // The merge rewrites at most the 32 entries in front of the shared polygon; behind it the
    // corridor only moves, which changes the count.
    NAVPOLYREF head[32];
    const int before = pathCount, kept = std::min(pathCount, 32);
    std::memcpy(head, path, size_t(kept) * sizeof(NAVPOLYREF));
    MergeCorridorShortcut(polys, n);
    return pathCount != before || !std::equal(head, head + kept, path);
}

void NAVAGENT::UpdateCorners(dtNavMeshQuery* query, const dtQueryFilter* filter, float optimizationRange)
{
    FindCorners(query);
    // The corners were found along the corridor before the shortcut. Where tiles meet, the
    // first of them can lie behind an agent that has just stepped across the meeting point
    // into a polygon the old corridor went round; steering back to it, the agent would swap
    // between two places for ever. So the corners are found again along the merged corridor.
    if (cornerCount > 1 && OptimizePathVisibility(query, filter, corners[1], optimizationRange))
        FindCorners(query);
    VSK_ASSERT(Validate(), "an agent's corridor or corners are broken after a corner search");
}

void NAVAGENT::MovePosition(dtNavMeshQuery* query, const dtQueryFilter* filter, const VECTOR3& position)
{
    if (!query || pathCount <= 0)
        return;
    const float start[3] = {pos.x, pos.y, pos.z}, end[3] = {position.x, position.y, position.z};
    float result[3];
    NAVPOLYREF visited[16];
    int n = 0;
    if (dtStatusFailed(query->moveAlongSurface(path[0], start, end, filter, result, visited, &n, 16)))
        return;
    if (DistSqXZ(VECTOR3(result[0], result[1], result[2]), position) > kOnBorder)
        MoveWithinPolygon(query, position, result, visited, &n);
    // Off the corridor: the move ended in a polygon the corridor does not hold, reached from its
    // first one (round a point where tiles meet, say).
    int shared = -1, at = -1;
    const bool off = n > 1 && visited[n - 1] != path[0] && FurthestShared(path, pathCount, visited, n, &shared, &at)
                     && shared == 0;
    FixupCorridor(visited, n);
    pos = VECTOR3(result[0], result[1], result[2]);
    if (off)
        RejoinCorridor(query);
    VSK_ASSERT(Validate(), "an agent's corridor is broken after a move");
}

void NAVAGENT::MoveWithinPolygon(dtNavMeshQuery* query, const VECTOR3& position, float* result, NAVPOLYREF* visited,
                                 int* count) const
{
    // The search behind moveAlongSurface counts a point on a polygon's border as outside it,
    // and an edge that borders another tile only in part as a portal all along, never as a
    // wall. A move along or past such an edge (agents walk the seams between tiles, where
    // corners lie) then stays where it was or lands on whatever wall is nearest, which may be
    // behind the agent or metres away. The agent's polygon, and the corridor's next one when the
    // agent stands on its border, are convex and hold the agent: the point of theirs nearest
    // the target is reached in a straight line, and is taken when it is nearer than the search's.
    float best = DistSqXZ(VECTOR3(result[0], result[1], result[2]), position);
    for (int k = 0; k < 2 && k < pathCount; ++k) {
        float on[3];
        if (k > 0 && (dtStatusFailed(query->closestPointOnPoly(path[k], &pos.x, on, nullptr))
                      || DistSqXZ(VECTOR3(on[0], on[1], on[2]), pos) > kOnBorder))
            break;
        if (dtStatusFailed(query->closestPointOnPoly(path[k], &position.x, on, nullptr)))
            continue;
        const float d = DistSqXZ(VECTOR3(on[0], on[1], on[2]), position);
        if (d + kOnBorder >= best)
            continue;
        best = d;
        std::memcpy(result, on, sizeof on);
        for (int i = 0; i <= k; ++i)
            visited[i] = path[i];
        *count = k + 1;
    }
}

void NAVAGENT::RejoinCorridor(dtNavMeshQuery* query)
{
    const dtNavMesh* mesh = query ? query->getAttachedNavMesh() : nullptr;
    const dtMeshTile* tile = nullptr;
    const dtPoly* poly = nullptr;
    if (!mesh || pathCount < 3 || dtStatusFailed(mesh->getTileAndPolyByRef(path[0], &tile, &poly)))
        return;
    NAVPOLYREF neighbours[32];
    int count = 0;
    for (unsigned int link = poly->firstLink; link != DT_NULL_LINK && count < 32; link = tile->links[link].next)
        if (tile->links[link].ref)
            neighbours[count++] = tile->links[link].ref;
    pathCount = CutToNeighbour(path, pathCount, neighbours, count);
}

int NAVAGENT::CutToNeighbour(NAVPOLYREF* p, int count, const NAVPOLYREF* neighbours, int nneighbours)
{
    for (int k = count - 1; k >= 2; --k)
        if (std::find(neighbours, neighbours + nneighbours, p[k]) != neighbours + nneighbours) {
            std::memmove(p + 1, p + k, size_t(count - k) * sizeof(NAVPOLYREF));
            return count - k + 1;
        }
    return count;
}

// Collects the wall segments within range of the agent, refreshed only once it moved a quarter
// of the range since the last collection.
void NAVAGENT::UpdateWalls(dtNavMeshQuery* query, const dtQueryFilter* filter, float range)
{
    if (!query || pathCount <= 0 || DistSqXZ(wallCentre, pos) < (0.25f * range) * (0.25f * range))
        return;
    wallCentre = pos;
    wallCount = 0;
    const float centre[3] = {pos.x, pos.y, pos.z};
    NAVPOLYREF polys[32], parents[32];
    int n = 0;
    query->findLocalNeighbourhood(path[0], centre, range, filter, polys, parents, &n, 32);
    for (int i = 0; i < n && wallCount < kMaxWalls; ++i) {
        float segs[12 * 6];
        int ns = 0;
        query->getPolyWallSegments(polys[i], filter, segs, nullptr, &ns, 12);
        for (int k = 0; k < ns && wallCount < kMaxWalls; ++k) {
            float t = 0.0f;
            if (dtDistancePtSegSqr2D(centre, &segs[k * 6], &segs[k * 6 + 3], t) > range * range)
                continue;
            std::memcpy(&walls[wallCount * 6], &segs[k * 6], 6 * sizeof(float));
            ++wallCount;
        }
    }
    VSK_ASSERT(Validate(), "an agent's walls are broken after a collection");
}

bool NAVAGENT::Validate(const char** why) const
{
    const char* fault = nullptr;
    if (pathCount < 0 || pathCount > kMaxPath)
        fault = "the corridor count lies outside the corridor";
    else if (cornerCount < 0 || cornerCount > kMaxCorners)
        fault = "the corner count lies outside the corners";
    else if (wallCount < 0 || wallCount > kMaxWalls)
        fault = "the wall count lies outside the walls";
    for (int i = 0; !fault && i + 1 < cornerCount; ++i)
        if (cornerFlags[i] & CORNER_OFFMESH)
            fault = "corners go on past an off-mesh one";
    if (fault)
        ERRORLOG::LogError("NAVAGENT::Validate> %s", fault);
    if (why)
        *why = fault;
    return !fault;
}

// The distance to the corridor's end when it lies among the corners, capped at range; range
// otherwise.
float NAVAGENT::GetDistanceToGoal(float range) const
{
    if (cornerCount <= 0 || !(cornerFlags[cornerCount - 1] & (CORNER_END | CORNER_OFFMESH)))
        return range;
    const float d = std::sqrt(DistSqXZ(pos, corners[cornerCount - 1]));
    return d < range ? d : range;
}

VECTOR3 NAVAGENT::CalcSmoothSteerDirection() const
{
    if (cornerCount <= 0)
        return VECTOR3();
    const VECTOR3& p0 = corners[0];
    const VECTOR3& p1 = corners[std::min(1, cornerCount - 1)];
    VECTOR3 d0(p0.x - pos.x, 0.0f, p0.z - pos.z);
    VECTOR3 d1(p1.x - pos.x, 0.0f, p1.z - pos.z);
    const float l0 = d0.Length(), l1 = d1.Length();
    if (l1 > 0.001f)
        d1 = VECTOR3(d1.x / l1, 0.0f, d1.z / l1);
    const VECTOR3 dir(d0.x - d1.x * l0 * 0.5f, 0.0f, d0.z - d1.z * l0 * 0.5f);
    const float len = dir.Length();
    if (!(len > 0.0f))
        return VECTOR3();
    return VECTOR3(dir.x / len, 0.0f, dir.z / len);
}

} // namespace vossik
