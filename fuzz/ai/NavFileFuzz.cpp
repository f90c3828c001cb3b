// Bytes as the navigation file of a fixed level of 3 x 3 tiles (a 20 x 20 m slab), read as
// LoadOrBuild reads it; an accepted file's tiles are then queried and written again.
#include "ai/NavObj.h"

#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace vossik;

namespace {

// A box in OBJ text, with indices counted from 1: vertices 1 to 4 are the top at y = 0, 5 to 8 the
// underside at y = -0.2. The top face runs 1 4 3 2 so that its normal points up: (0, 0, 20) x (20,
// 0, 20) = (0, 400, 0).
constexpr char kSlab[] = "v 0 0 0\nv 20 0 0\nv 20 0 20\nv 0 0 20\n"
                         "v 0 -0.2 0\nv 20 -0.2 0\nv 20 -0.2 20\nv 0 -0.2 20\n"
                         "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";

// Geometry is gathered on the first call only; later inputs share the object, so each must reset
// its tiles before reading.
NAVMESH& Level()
{
    static NAVMESH* s_nav = [] {
        auto* nav = new NAVMESH();
        NAVSTATICMESH mesh;
        std::string error;
        // The length leaves out the literal's terminating NUL.
        ParseObjMesh(kSlab, sizeof kSlab - 1, mesh, error);
        mesh.walkable = true;
        nav->AddStaticCollisionMesh(std::move(mesh));
        nav->ApplyConfig();
        nav->GatherStaticGeometry();
        return nav;
    }();
    return *s_nav;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NAVMESH& nav = Level();
    if (!nav.InitNavMesh()) // a fresh grid without tiles
        return 0;
    if (!nav.ReadNavFile(data, size))
        return 0;
    // Points on the slab's top: two near opposite corners, the centre and one off that diagonal.
    const float points[][3] = {{1, 0, 1}, {10, 0, 10}, {19, 0, 19}, {5, 0, 15}};
    for (const auto& p : points) {
        const VECTOR3 v(p[0], p[1], p[2]);
        nav.FindNearestPoly(v, true);
        float h;
        nav.GetHeightAt(v, VECTOR3(2, 4, 2), &h);
        VECTOR3 out;
        nav.FindRandomPointAround(v, 6.0f, VECTOR3(2, 4, 2), &out);
    }
    const NAVPOLYREF a = nav.FindNearestPoly(VECTOR3(1, 0, 1), true), b = nav.FindNearestPoly(VECTOR3(19, 0, 19), true);
    // A zero reference means no polygon was found, so there is no path to search.
    if (a && b) {
        dtPolyRef path[64];
        int n = 0;
        const float s[3] = {1, 0, 1}, e[3] = {19, 0, 19};
        nav.Query()->findPath(a, b, s, e, NAVMESH::GetQueryFilter(false, false), path, &n, 64);
        float straight[64 * 3];
        int m = 0;
        // Each corner takes three floats, so 64 corners fill the array exactly.
        if (n > 0)
            nav.Query()->findStraightPath(s, e, path, n, straight, nullptr, nullptr, &m, 64);
    }
    nav.WriteNavFile();
    return 0;
}
