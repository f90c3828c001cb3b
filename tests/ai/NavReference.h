/*
 * Sets up a two-room level and builds the Detour data of a single tile with plain library calls.
 * ReferenceTile takes its triangles, chunks, bounds and settings from the NAVMESH it is given, so
 * that object needs its configuration applied and its static geometry gathered first. Each stage
 * feeds the next, from heightfield through regions and contours to polygon and detail meshes, and
 * intermediate results are freed once nothing later reads them.
 */
#pragma once
// The larger test level and a reference tile pipeline made only of Recast's own calls, for the
// oracle test and the benchmarks.
#include "NavLevel.h"

#include <DetourNavMeshBuilder.h>
#include <Recast.h>

namespace navtest {

using vossik::NAVBUILDCONFIG;
using vossik::NAVCONFIG;
using vossik::NAVSTATICMESH;
using vossik::NAVTILEDATA;

constexpr float kTan15 = 0.26794919f;

// 40 x 30 m: two rooms joined by a 2 m doorway, a 15-degree ramp (a collision mesh) up to a
// 1 m platform, steps of 0.3 and 1.2 m, a crate.
inline void LargerLevel(NAVMESH& nav)
{
    nav.AddStaticBox(Box(20, -0.1f, 15, 40, 0.2f, 30), vossik::NAVGROUP_SOLID, true);
    nav.AddStaticBox(Box(20, 1.5f, 7, 2, 3, 14), vossik::NAVGROUP_SOLID, false);
    nav.AddStaticBox(Box(20, 1.5f, 23, 2, 3, 14), vossik::NAVGROUP_SOLID, false);
    // A 1 m rise at 15 degrees needs 1 / 0.268 = 3.73 m of run, so the ramp ends at x = 8.73. The
    // platform's centre lies half its 3 m width further on, which makes the two edges meet.
    const float run = 1.0f / kTan15;
    nav.AddStaticBox(Box(5 + run + 1.5f, 0.5f, 22, 3, 1, 4), vossik::NAVGROUP_SOLID, true);
    nav.AddStaticBox(Box(30, 0.15f, 5, 2, 0.3f, 2), vossik::NAVGROUP_SOLID, true);
    nav.AddStaticBox(Box(34, 0.6f, 5, 2, 1.2f, 2), vossik::NAVGROUP_SOLID, true);
    nav.AddStaticBox(Box(27, 0.5f, 25, 1, 1, 1), vossik::NAVGROUP_SOLID, false);
    NAVSTATICMESH ramp;
    ramp.verts = {5, 0, 20, 5 + run, 1, 20, 5, 0, 24, 5 + run, 1, 24};
    ramp.indices = {0, 2, 1, 1, 2, 3};
    ramp.walkable = true;
    nav.AddStaticCollisionMesh(ramp);
}

// Recast's calls in the tile build's order, rcErodeWalkableArea in place of the two-pass
// erosion.
inline NAVTILEDATA ReferenceTile(const NAVMESH& nav, int tx, int tz)
{
    const NAVCONFIG& c = const_cast<NAVMESH&>(nav).Config();
    const NAVBUILDCONFIG& b = nav.BuildConfig();
    rcContext ctx(false);
    const float tw = float(c.tileSize) * c.cellSize;
    const VECTOR3 lo = nav.BoundsMin(), hi = nav.BoundsMax();
    const float tmin[3] = {lo.x + float(tx) * tw, lo.y, lo.z + float(tz) * tw};
    const float tmax[3] = {lo.x + float(tx + 1) * tw, hi.y, lo.z + float(tz + 1) * tw};
    // The border lets erosion and regions near the tile's edge take account of geometry beyond it.
    // Only the rasterised box is padded; the finished tile gets the plain tmin and tmax.
    const float pad = float(b.borderSize) * b.cellSize;
    const float bmin[3] = {tmin[0] - pad, tmin[1], tmin[2] - pad};
    const float bmax[3] = {tmax[0] + pad, tmax[1], tmax[2] + pad};

    rcHeightfield* hf = rcAllocHeightfield();
    rcCreateHeightfield(&ctx, *hf, b.width, b.height, bmin, bmax, b.cellSize, b.cellHeight);
    const float rmin[2] = {bmin[0], bmin[2]}, rmax[2] = {bmax[0], bmax[2]};
    int32_t ids[256];
    const int n = nav.Chunks().OverlappingChunks(rmin, rmax, ids, 256);
    for (int i = 0; i < n; ++i) {
        // node.index counts triangles: index 10 starts at entry 30 of the vertex indices but at
        // entry 10 of the areas.
        const auto& node = nav.Chunks().Nodes()[size_t(ids[i])];
        rcRasterizeTriangles(&ctx, nav.InputVerts().data(), int(nav.InputVerts().size() / 3),
                             nav.Chunks().Triangles() + node.index * 3, nav.Chunks().Areas() + node.index, node.count,
                             *hf, 1);
    }
    // Order matters: this filter can make spans walkable, so it runs before the two that take
    // walkability away. Run later, it could undo their work.
    rcFilterLowHangingWalkableObstacles(&ctx, b.walkableClimb, *hf);
    rcFilterLedgeSpans(&ctx, b.walkableHeight, b.walkableClimb, *hf);
    rcFilterWalkableLowHeightSpans(&ctx, b.walkableHeight, *hf);
    rcCompactHeightfield* chf = rcAllocCompactHeightfield();
    rcBuildCompactHeightfield(&ctx, b.walkableHeight, b.walkableClimb, *hf, *chf);
    rcFreeHeightField(hf);
    rcErodeWalkableArea(&ctx, b.walkableRadius, *chf);
    rcBuildRegionsMonotone(&ctx, *chf, b.borderSize, b.minRegionArea, b.mergeRegionArea);
    rcContourSet* cset = rcAllocContourSet();
    rcBuildContours(&ctx, *chf, b.maxSimplificationError, b.maxEdgeLen, *cset, RC_CONTOUR_TESS_WALL_EDGES);
    rcPolyMesh* pm = rcAllocPolyMesh();
    rcBuildPolyMesh(&ctx, *cset, b.maxVertsPerPoly, *pm);
    rcPolyMeshDetail* dm = rcAllocPolyMeshDetail();
    // The detail mesh samples its heights from chf, so the compact heightfield must live until
    // this call is done.
    rcBuildPolyMeshDetail(&ctx, *pm, *chf, b.detailSampleDist, b.detailSampleMaxError, *dm);
    rcFreeCompactHeightfield(chf);
    rcFreeContourSet(cset);
    // rcBuildPolyMesh leaves polygon flags at 0, and a polygon without flags passes no Detour
    // query filter.
    for (int i = 0; i < pm->npolys; ++i)
        if (pm->areas[i] == RC_WALKABLE_AREA) {
            pm->areas[i] = vossik::NAVAREA_GROUND;
            pm->flags[i] = vossik::NAVFLAG_WALK;
        }
    dtNavMeshCreateParams p{};
    p.verts = pm->verts;
    p.vertCount = pm->nverts;
    p.polys = pm->polys;
    p.polyAreas = pm->areas;
    p.polyFlags = pm->flags;
    p.polyCount = pm->npolys;
    p.nvp = pm->nvp;
    p.detailMeshes = dm->meshes;
    p.detailVerts = dm->verts;
    p.detailVertsCount = dm->nverts;
    p.detailTris = dm->tris;
    p.detailTriCount = dm->ntris;
    p.tileX = tx;
    p.tileY = tz;
    rcVcopy(p.bmin, tmin);
    rcVcopy(p.bmax, tmax);
    // Detour wants these three in world units, while the Recast calls above take them from b as
    // counts of cells.
    p.walkableHeight = c.agentHeight;
    p.walkableRadius = c.agentRadius;
    p.walkableClimb = c.agentMaxClimb;
    p.cs = b.cellSize;
    p.ch = b.cellHeight;
    p.buildBvTree = true;
    NAVTILEDATA out;
    unsigned char* data = nullptr;
    int size = 0;
    // Fails for a tile without polygons, and out then stays as constructed. On success the buffer
    // passes to the caller, who releases it with dtFree.
    if (dtCreateNavMeshData(&p, &data, &size)) {
        out.data = data;
        out.size = size;
    }
    rcFreePolyMesh(pm);
    rcFreePolyMeshDetail(dm);
    return out;
}

} // namespace navtest
