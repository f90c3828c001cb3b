// Erosion of the walkable area around blocked spans by the agent's radius (a chamfer distance
// transform over the compact heightfield).
#include "ai/NavErode.h"

#include "ai/NavMesh.h"
#include "core/base/ErrorLog.h"

#include <Recast.h>

#include <algorithm>
#include <new>
#include <vector>

namespace vossik {

namespace {

// Lowers d to from + add when that is smaller and never raises it, so repeated sweeps can only
// tighten a distance. The sum is taken as int and capped at 255: 254 + 3 stored in a byte would
// wrap to 1 and read as right beside an edge.
inline void Relax(unsigned char& d, unsigned char from, int add)
{
    const int v = std::min(int(from) + add, 255);
    if (v < d)
        d = static_cast<unsigned char>(v);
}

// Neighbour span index through connection dir, or -1.
inline int Neighbour(const rcCompactHeightfield& chf, const rcCompactSpan& s, int x, int z, int dir)
{
    if (rcGetCon(s, dir) == RC_NOT_CONNECTED)
        return -1;
    const int nx = x + rcGetDirOffsetX(dir);
    const int nz = z + rcGetDirOffsetY(dir);
    // The connection value counts spans within the neighbour's column, so it is added to that
    // column's first index.
    return int(chf.cells[nx + nz * chf.width].index) + rcGetCon(s, dir);
}

// Two-sweep chamfer transform (2 orthogonal, 3 diagonal); only spans with an area pass distance on.
void DistanceTransform(const rcCompactHeightfield& chf, std::vector<unsigned char>& dist)
{
    const int w = chf.width, h = chf.height;
    // Both neighbours and both diagonals must already have been visited in the running sweep, so
    // the directions passed in have to match the loop order.
    auto pass = [&](int z, int x, int dirA, int diagA, int dirB, int diagB) {
        const rcCompactCell& c = chf.cells[x + z * w];
        for (int i = int(c.index), ni = int(c.index + c.count); i < ni; ++i) {
            const rcCompactSpan& s = chf.spans[i];
            const int a = Neighbour(chf, s, x, z, dirA);
            if (a >= 0 && chf.areas[a] != RC_NULL_AREA) {
                Relax(dist[size_t(i)], dist[size_t(a)], 2);
                const int ax = x + rcGetDirOffsetX(dirA), az = z + rcGetDirOffsetY(dirA);
                // The diagonal is reached by a second step from span a, so it needs a's own cell
                // coordinates, and it counts only where a is connected and has an area.
                const int aa = Neighbour(chf, chf.spans[a], ax, az, diagA);
                if (aa >= 0 && chf.areas[aa] != RC_NULL_AREA)
                    Relax(dist[size_t(i)], dist[size_t(aa)], 3);
            }
            const int b = Neighbour(chf, s, x, z, dirB);
            if (b >= 0 && chf.areas[b] != RC_NULL_AREA) {
                Relax(dist[size_t(i)], dist[size_t(b)], 2);
                const int bx = x + rcGetDirOffsetX(dirB), bz = z + rcGetDirOffsetY(dirB);
                const int bb = Neighbour(chf, chf.spans[b], bx, bz, diagB);
                if (bb >= 0 && chf.areas[bb] != RC_NULL_AREA)
                    Relax(dist[size_t(i)], dist[size_t(bb)], 3);
            }
        }
    };
    // Directions: 0 (-1, 0), 1 (0, +1), 2 (+1, 0), 3 (0, -1).
    for (int z = 0; z < h; ++z)
        for (int x = 0; x < w; ++x)
            pass(z, x, 0, 3, 3, 2);
    // The reverse sweep carries distances back from the far sides. In a row with an edge at each
    // end, five spans end up as 0, 2, 4, 2, 0.
    for (int z = h - 1; z >= 0; --z)
        for (int x = w - 1; x >= 0; --x)
            pass(z, x, 2, 1, 1, 0);
}

} // namespace

bool ErodeWalkableArea(int radius, rcCompactHeightfield& chf)
{
    const int w = chf.width, h = chf.height;
    std::vector<unsigned char> dist;
    try {
        // One distance per span, indexed like chf.spans and chf.areas; 255 stands for no edge
        // reached. A failed allocation returns before any area is changed.
        dist.assign(size_t(chf.spanCount), 255);
    } catch (const std::bad_alloc&) {
        ERRORLOG::LogError("erodeWalkableArea: Out of memory 'dist' (%d).", chf.spanCount);
        return false;
    }
    // Doubled because an orthogonal step costs 2. With radius 2 the threshold is 4, so distances
    // 0, 2 and 3 fall below it and 4 stays.
    const unsigned char threshold = static_cast<unsigned char>(radius * 2);

    // First pass: distance from the walkable area's edge; the rim within the radius goes.
    for (int z = 0; z < h; ++z)
        for (int x = 0; x < w; ++x) {
            const rcCompactCell& c = chf.cells[x + z * w];
            for (int i = int(c.index), ni = int(c.index + c.count); i < ni; ++i) {
                if (chf.areas[i] == RC_NULL_AREA)
                    continue;
                int connected = 0;
                for (int dir = 0; dir < 4; ++dir) {
                    const int n = Neighbour(chf, chf.spans[i], x, z, dir);
                    connected += (n >= 0 && chf.areas[n] != RC_NULL_AREA) ? 1 : 0;
                }
                // A span missing any of its four neighbours, or next to one without an area, is
                // the rim and starts at 0.
                if (connected != 4)
                    dist[size_t(i)] = 0;
            }
        }
    DistanceTransform(chf, dist);
    // Areas change only after the transform has finished, since it reads them to decide which
    // spans pass distance on.
    for (int i = 0; i < chf.spanCount; ++i)
        if (dist[size_t(i)] < threshold)
            chf.areas[i] = RC_NULL_AREA;

    // Second pass: distance from the blocked area; everything within the radius is blocked.
    std::fill(dist.begin(), dist.end(), static_cast<unsigned char>(255));
    for (int z = 0; z < h; ++z)
        for (int x = 0; x < w; ++x) {
            const rcCompactCell& c = chf.cells[x + z * w];
            for (int i = int(c.index), ni = int(c.index + c.count); i < ni; ++i) {
                if (chf.areas[i] == RC_NULL_AREA)
                    continue;
                for (int dir = 0; dir < 4; ++dir) {
                    const int n = Neighbour(chf, chf.spans[i], x, z, dir);
                    // The seeds are the spans next to a blocked one, so the first ring outside the
                    // obstacle is already 0. At radius 2 that ring and the next one, at 2, become
                    // blocked, and the third, at 4, stays.
                    if (n >= 0 && chf.areas[n] == NAVAREA_BLOCKED)
                        dist[size_t(i)] = 0;
                }
            }
        }
    DistanceTransform(chf, dist);
    // There is no test for a null area here: an eroded span takes a distance from a neighbour with
    // an area and can turn blocked, though it passes none on itself.
    for (int i = 0; i < chf.spanCount; ++i)
        if (dist[size_t(i)] < threshold)
            chf.areas[i] = NAVAREA_BLOCKED;
    return true;
}

} // namespace vossik
