/*
 * Turns OBJ text into a Detour mesh and a query on it, both owned by one struct that frees them.
 * Build runs the whole Recast chain in one call: triangles get areas, are rasterised, filtered and
 * eroded, and end as polygons whose area decides their flags. Once the text parses, mesh and query
 * exist even if no polygon came out; a failed parse leaves them untouched. Set `blocked` before
 * Build, which reads it while writing the flags, and call Build once per object, since it assigns
 * both pointers anew.
 */
#pragma once
// A single-tile Detour mesh that Recast builds from an OBJ text: walkable polygons get the walk
// flag, those of triangles whose centre lies in the strip 4 < x < 6 area 4 and the restricted
// flag too; with `blocked` every polygon also has the blocked flag, as under props.
#include "ai/NavMesh.h"
#include "ai/NavObj.h"

#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <Recast.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vossik_test {

using namespace vossik;

inline constexpr unsigned char kArea4 = 4;

struct OBJNAV {
    bool blocked = false;
    // The query refers to the mesh, so it goes first. Detour's free functions accept null, which
    // covers an object that was never built or whose text did not parse.
    ~OBJNAV()
    {
        dtFreeNavMeshQuery(query);
        dtFreeNavMesh(mesh);
    }
    // False when the geometry gives no polygon; the mesh is then an empty one.
    bool Build(const std::string& text)
    {
        NAVSTATICMESH obj;
        std::string error;
        if (!ParseObjMesh(text.data(), text.size(), obj, error))
            return false;
        const int nv = int(obj.verts.size() / 3), nt = int(obj.indices.size() / 3);
        std::vector<int> tris(obj.indices.begin(), obj.indices.end());
        rcConfig cfg{};
        // cs and ch are in world units, while the walkable sizes count cells: 10 * 0.2 = 2.0 high,
        // 2 * 0.2 = 0.4 of climb and 2 * 0.25 = 0.5 of radius. The Detour parameters below repeat
        // these in world units, so change both together.
        cfg.cs = 0.25f;
        cfg.ch = 0.2f;
        cfg.walkableSlopeAngle = 45.0f;
        cfg.walkableHeight = 10;
        cfg.walkableClimb = 2;
        cfg.walkableRadius = 2;
        cfg.maxEdgeLen = 48;
        cfg.maxSimplificationError = 1.3f;
        cfg.minRegionArea = 4;
        cfg.mergeRegionArea = 400;
        cfg.maxVertsPerPoly = 6;
        cfg.detailSampleDist = 1.5f;
        cfg.detailSampleMaxError = 0.2f;
        rcCalcBounds(obj.verts.data(), nv, cfg.bmin, cfg.bmax);
        // A flat floor has a box of no height; this gives it room, and the 3 units above exceed
        // the agent's height of 2.
        cfg.bmin[1] -= 1.0f;
        cfg.bmax[1] += 3.0f;
        rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);
        rcContext ctx(false);
        rcHeightfield* hf = rcAllocHeightfield();
        rcCreateHeightfield(&ctx, *hf, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch);
        // Recast marks only triangles within the slope limit, so steep ones keep area 0, which
        // means not walkable.
        std::vector<unsigned char> areas(size_t(nt), 0);
        rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, obj.verts.data(), nv, tris.data(), nt, areas.data());
        for (int i = 0; i < nt; ++i) {
            float cx = 0.0f;
            for (int k = 0; k < 3; ++k)
                cx += obj.verts[size_t(tris[size_t(i * 3 + k)]) * 3] / 3.0f;
            // The area is tested first so that a steep triangle in the strip does not become
            // walkable. Corners at x = 3, 5 and 7 have their centre at 5 and count as inside.
            if (areas[size_t(i)] && cx > 4.0f && cx < 6.0f)
                areas[size_t(i)] = kArea4;
        }
        rcRasterizeTriangles(&ctx, obj.verts.data(), nv, tris.data(), areas.data(), nt, *hf, cfg.walkableClimb);
        // The filters must run before the compact heightfield is built, because that step takes
        // over only the spans still marked walkable.
        rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *hf);
        rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *hf);
        rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *hf);
        rcCompactHeightfield* chf = rcAllocCompactHeightfield();
        rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *hf, *chf);
        // Pulls the walkable area back from edges by 2 cells, about 0.5 units, so an agent's
        // centre can use the whole mesh. Very narrow floors vanish here.
        rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf);
        // The region step below grows its regions from this distance field, so it has to come
        // first.
        rcBuildDistanceField(&ctx, *chf);
        rcBuildRegions(&ctx, *chf, 0, cfg.minRegionArea, cfg.mergeRegionArea);
        rcContourSet* cset = rcAllocContourSet();
        rcBuildContours(&ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *cset);
        rcPolyMesh* pmesh = rcAllocPolyMesh();
        rcBuildPolyMesh(&ctx, *cset, cfg.maxVertsPerPoly, *pmesh);
        rcPolyMeshDetail* dmesh = rcAllocPolyMeshDetail();
        rcBuildPolyMeshDetail(&ctx, *pmesh, *chf, cfg.detailSampleDist, cfg.detailSampleMaxError, *dmesh);
        // Recast leaves polygon flags at zero, and a Detour filter passes no polygon without a
        // matching flag, so queries would find nothing without this loop.
        for (int i = 0; i < pmesh->npolys; ++i)
            pmesh->flags[i] = uint16_t((pmesh->areas[i] == kArea4 ? NAVFLAG_WALK | NAVFLAG_RESTRICTED : NAVFLAG_WALK) |
                                       (blocked ? NAVFLAG_BLOCKED : 0));
        dtNavMeshCreateParams params{};
        params.verts = pmesh->verts;
        params.vertCount = pmesh->nverts;
        params.polys = pmesh->polys;
        params.polyAreas = pmesh->areas;
        params.polyFlags = pmesh->flags;
        params.polyCount = pmesh->npolys;
        params.nvp = pmesh->nvp;
        params.detailMeshes = dmesh->meshes;
        params.detailVerts = dmesh->verts;
        params.detailVertsCount = dmesh->nverts;
        params.detailTris = dmesh->tris;
        params.detailTriCount = dmesh->ntris;
        params.walkableHeight = 2.0f;
        params.walkableRadius = 0.5f;
        params.walkableClimb = 0.4f;
        rcVcopy(params.bmin, pmesh->bmin);
        rcVcopy(params.bmax, pmesh->bmax);
        params.cs = cfg.cs;
        params.ch = cfg.ch;
        params.buildBvTree = true;
        unsigned char* data = nullptr;
        int size = 0;
        // Detour copies the arrays into its own buffer, so the Recast objects can be freed right
        // after.
        const bool made = pmesh->npolys > 0 && dtCreateNavMeshData(&params, &data, &size);
        polygons = pmesh->npolys;
        rcFreePolyMeshDetail(dmesh);
        rcFreePolyMesh(pmesh);
        rcFreeContourSet(cset);
        rcFreeCompactHeightfield(chf);
        rcFreeHeightField(hf);
        mesh = dtAllocNavMesh();
        if (made) {
            // DT_TILE_FREE_DATA hands the buffer to the mesh, which releases it when it is freed.
            mesh->init(data, size, DT_TILE_FREE_DATA);
        } else {
            // One tile slot with no tile in it: the query still has a valid mesh to work on and
            // simply finds no polygon.
            dtNavMeshParams empty{};
            empty.tileWidth = empty.tileHeight = 10.0f;
            empty.maxTiles = 1;
            empty.maxPolys = 64;
            mesh->init(&empty);
        }
        query = dtAllocNavMeshQuery();
        query->init(mesh, 2048);
        return made;
    }

    dtNavMesh* mesh = nullptr;
    dtNavMeshQuery* query = nullptr;
    int polygons = 0;
};

// The two-island fixture of the navigation tests.
inline std::string ReadObjNavFixture()
{
    // The path is joined at compile time, so the working directory does not matter. A file that
    // cannot be opened gives an empty string, not an error.
    std::ifstream in(VOSSIK_SOURCE_DIR "/tests/game/data/shooter_nav.obj");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace vossik_test
