#pragma once
// A navigation mesh of flat quads made in place, the shooters' navigation query while it lives.
// Corners are given in cells (x, z of cellSize, y of 0.2), four a quad in winding order.
#include "game/characters/Shooter.h"

#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>

#include <vector>

namespace vossik_test {

struct QUADNAV {
    // bmax: the far corner of the bounds in units (the near one is the origin).
    QUADNAV(std::vector<unsigned short> verts, float maxX, float maxY, float maxZ, float cellSize)
    {
        const int corners = int(verts.size() / 3), quads = corners / 4;
        std::vector<unsigned short> polys;
        for (int q = 0; q < quads; ++q)
            polys.insert(polys.end(), {static_cast<unsigned short>(q * 4), static_cast<unsigned short>(q * 4 + 1),
                                       static_cast<unsigned short>(q * 4 + 2), static_cast<unsigned short>(q * 4 + 3),
                                       0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF});
        const std::vector<unsigned short> flags(size_t(quads), 1);
        const std::vector<unsigned char> areas(size_t(quads), 0);
        dtNavMeshCreateParams p{};
        p.verts = verts.data();
        p.vertCount = corners;
        p.polys = polys.data();
        p.polyFlags = flags.data();
        p.polyAreas = areas.data();
        p.polyCount = quads;
        p.nvp = 4;
        p.walkableHeight = 2.0f;
        p.walkableRadius = 0.5f;
        p.walkableClimb = 0.4f;
        p.bmax[0] = maxX;
        p.bmax[1] = maxY;
        p.bmax[2] = maxZ;
        p.cs = cellSize;
        p.ch = 0.2f;
        p.buildBvTree = true;
        unsigned char* data = nullptr;
        int size = 0;
        built = dtCreateNavMeshData(&p, &data, &size);
        mesh = dtAllocNavMesh();
        if (built)
            built = dtStatusSucceed(mesh->init(data, size, DT_TILE_FREE_DATA));
        query = dtAllocNavMeshQuery();
        if (built)
            built = dtStatusSucceed(query->init(mesh, 256));
        vossik::SetShooterNavQuery(query);
    }
    ~QUADNAV()
    {
        vossik::SetShooterNavQuery(nullptr);
        dtFreeNavMeshQuery(query);
        dtFreeNavMesh(mesh);
    }
    QUADNAV(const QUADNAV&) = delete;
    QUADNAV& operator=(const QUADNAV&) = delete;

    bool built = false;
    dtNavMesh* mesh = nullptr;
    dtNavMeshQuery* query = nullptr;
};

} // namespace vossik_test
