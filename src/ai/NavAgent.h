#pragma once
#include <cstdint>

#include "ai/NavMesh.h"
#include "math/Vector.h"

class dtNavMeshQuery;
class dtQueryFilter;

namespace vossik {

struct TACTICALPOINT;

// The path-following state every character carries: its place on the mesh, the corridor of
// polygons towards its target, the next corners of the straight path and the walls around it.
// Operations take the query and filter they need; main thread only.
struct NAVAGENT {
    static constexpr int kMaxPath = 256;
    static constexpr int kMaxWalls = 32;
    static constexpr int kMaxCorners = 4;
    enum CORNERFLAG : uint8_t {
        CORNER_END = 0x02,     // the end of the path
        CORNER_OFFMESH = 0x04, // the start of an off-mesh connection
    };

    VECTOR3 pos;
    VECTOR3 target;
    VECTOR3 wallCentre;
    float walls[kMaxWalls * 6] = {}; // two points per wall
    int32_t wallCount = 0;
    NAVPOLYREF path[kMaxPath] = {}; // path[0] is the agent's polygon
    int32_t pathCount = 0;
    VECTOR3 corners[kMaxCorners];
    uint8_t cornerFlags[kMaxCorners] = {};
    NAVPOLYREF cornerPolys[kMaxCorners] = {};
    int32_t cornerCount = 0;

    void Reset(const VECTOR3& position, NAVPOLYREF polygon);
    // Target the point's position along the given corridor (at most 256 polygons kept).
    void SetGoalAtPoint(const TACTICALPOINT& point, const NAVPOLYREF* polys, int count);
    // Corners, then a shortcut towards the second corner when there is one; after a shortcut
    // that changed the corridor, the corners of the new corridor.
    void UpdateCorners(dtNavMeshQuery* query, const dtQueryFilter* filter, float optimizationRange);
    // At most four corners; a first corner within 0.01 of pos is dropped unless it is off-mesh,
    // and corners end at the first off-mesh one.
    void FindCorners(dtNavMeshQuery* query);
    // The second half of FindCorners on the corners as they are.
    void TrimCorners();
    // Whether the shortcut changed the corridor.
    bool OptimizePathVisibility(dtNavMeshQuery* query, const dtQueryFilter* filter, const VECTOR3& next, float range);
    // Along the mesh; a move that leaves the corridor rejoins it where it can (RejoinCorridor).
    void MovePosition(dtNavMeshQuery* query, const dtQueryFilter* filter, const VECTOR3& position);
    // Replaces the answer of a move along the mesh that missed its target by the nearer point of
    // the agent's polygon, or of the corridor's next one when the agent stands on its border.
    void MoveWithinPolygon(dtNavMeshQuery* query, const VECTOR3& position, float* result, NAVPOLYREF* visited,
                           int* count) const;
    // The corridor from its first polygon straight on to the furthest entry that borders it.
    void RejoinCorridor(dtNavMeshQuery* query);
    void UpdateWalls(dtNavMeshQuery* query, const dtQueryFilter* filter, float range);
    float GetDistanceToGoal(float range) const;
    // Unit x-z direction towards the first corner, bent towards the second; zero when there is
    // no corner or the bent vector is zero.
    // The bend is away from the second corner, so that turns start early.
    VECTOR3 CalcSmoothSteerDirection() const;
    // Whether the counts lie inside their arrays and the corners end at the first off-mesh one.
    // Asserted after each corner search, move and wall collection. A fault is reported; *why
    // names it.
    bool Validate(const char** why = nullptr) const;
    void FixupCorridor(const NAVPOLYREF* visited, int count);
    void MergeCorridorShortcut(const NAVPOLYREF* polys, int count);

    // Where the shortcut ray from pos towards next ends: past range it is pulled in by
    // range squared over the squared distance (the squares, not their roots).
    static VECTOR3 ShortcutGoal(const VECTOR3& pos, const VECTOR3& next, float range);
    // The corridor merges on a plain array; return the new count.
    // The walked polygons replace the corridor's start up to the furthest polygon the two share
    // (the visited list runs newest first); unchanged when they share none; the tail is cut to
    // maxPath.
    static int MergeStartMoved(NAVPOLYREF* path, int count, int maxPath, const NAVPOLYREF* visited, int nvisited);
    static int MergeStartShortcut(NAVPOLYREF* path, int count, int maxPath, const NAVPOLYREF* visited, int nvisited);
    // Drops the entries between the first and the furthest one (from the third on) among the
    // neighbours; returns the new count.
    static int CutToNeighbour(NAVPOLYREF* path, int count, const NAVPOLYREF* neighbours, int nneighbours);
};

} // namespace vossik
