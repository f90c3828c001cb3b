#pragma once
// Small levels made in the tests: boxes and meshes handed to a navigation mesh, every tile
// built and added.
#include "ai/NavMesh.h"
#include "math/Quaternion.h"

#include <DetourNavMesh.h>

#include <gtest/gtest.h>

namespace navtest {

using vossik::NAVMESH;
using vossik::OOBOX3;
using vossik::QUATERNION;
using vossik::VECTOR3;

inline OOBOX3 Box(float cx, float cy, float cz, float sx, float sy, float sz)
{
    return OOBOX3(VECTOR3(cx, cy, cz), VECTOR3(sx, sy, sz), QUATERNION());
}

// Set-up steps, then every tile built and added. Returns the number of tiles with data.
inline int BuildAll(NAVMESH& nav)
{
    nav.ApplyConfig();
    nav.GatherStaticGeometry();
    if (!nav.InitNavMesh())
        return -1;
    int built = 0;
    for (int x = 0; x <= nav.MaxTileX(); ++x)
        for (int z = 0; z <= nav.MaxTileZ(); ++z)
            built += nav.AddTile(nav.BuildTile(x, z)) ? 1 : 0;
    return built;
}

// 20 x 20 m walkable floor with its top at y = 0 from (0, 0) to (20, 20); a solid pillar; a
// blocked box; a restricted box; and a blocked and a restricted box overlapping.
inline void SmallLevel(NAVMESH& nav)
{
    nav.AddStaticBox(Box(10, -0.1f, 10, 20, 0.2f, 20), vossik::NAVGROUP_SOLID, true);
    nav.AddStaticBox(Box(5, 1, 5, 1, 2, 1), vossik::NAVGROUP_SOLID, false);
    nav.AddStaticBox(Box(15, 0.5f, 5, 2, 1, 2), vossik::NAVGROUP_BLOCKING, false);
    nav.AddStaticBox(Box(5, 0.5f, 15, 3, 1, 3), vossik::NAVGROUP_RESTRICTS, false);
    nav.AddStaticBox(Box(14, 0.5f, 15, 4, 1, 2), vossik::NAVGROUP_BLOCKING, false);
    nav.AddStaticBox(Box(16, 0.5f, 15, 4, 1, 2), vossik::NAVGROUP_RESTRICTS, false);
}

// The grid is 3 x 3 tiles of 9.6 m; the last column and row hold only 0.8 m of floor, which
// the agent radius erodes away, so four tiles have polygons.
inline constexpr int kSmallLevelTilesBuilt = 4;

// Regions this small survive, so that the marked areas keep their polygons.
inline void SmallRegions(NAVMESH& nav)
{
    nav.Config().regionMinSize = 2.0f;
    nav.Config().maxPolysPerTile = 128;
}

inline unsigned short FlagsAt(NAVMESH& nav, float x, float z)
{
    const vossik::NAVPOLYREF ref = nav.FindNearestPoly(VECTOR3(x, 0, z), true);
    unsigned short flags = 0;
    if (!ref || dtStatusFailed(nav.DetourMesh()->getPolyFlags(ref, &flags)))
        return 0xFFFF;
    return flags;
}

} // namespace navtest
