#pragma once
#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "math/Vector.h"

namespace vossik {

class OOBOX3;
struct CAPSULE3;

// Fixed shapes the tile build rasterises or stamps. Triangles wind so that
// cross(v1 - v0, v2 - v0) points out of the shape, which is what slope marking reads.

inline constexpr int kBoxTriangleCount = 12;
// The 12 triangles over an OOBOX3's eight corners, in the box's corner order.
extern const int32_t kBoxTriangles[kBoxTriangleCount * 3];

inline constexpr int kCapsuleVertexCount = 130; // the 65 upper-hemisphere vertices first
inline constexpr int kCapsuleTriangleCount = 256;
// Closed mesh of a radius-0.5 sphere split at the equator.
const float* CapsuleTemplateVertices();    // x y z per vertex
const int32_t* CapsuleTemplateTriangles(); // three indices per triangle

// Places the template around a capsule: scaled by twice the radius, hemispheres pulled apart by
// the axis length, template y along the axis, centred on it; a capsule of no length is a sphere
// at the centre. out holds 130 * 3 floats.
void PlaceCapsuleMesh(const CAPSULE3& capsule, float* out);

// The eight world corners of a box (x y z each), in the box's corner order; the box is copied,
// so a shared box is only read.
void BoxCornerPoints(const OOBOX3& box, float out[24]);

// Convex polygon in x-z with a vertical extent: stamps an area on the walkable surface.
struct NAVPRISM {
    static constexpr int kMaxPoints = 12;
    float points[kMaxPoints * 3] = {};
    int32_t count = 0; // points in use
    float lowerHeight = 0.0f;
    float upperHeight = 0.0f;
    uint8_t area = 0;
};

struct NAVHULLPOINT {
    float x, z;
};
// The x-z convex hull of a point set (x y z per point) by gift wrapping: points with the x and z
// of an earlier one dropped, the rest ordered by x then z, the hull from the first of them in
// wrapping order.
std::vector<NAVHULLPOINT> PrismHull(const float* points, int count);

// Builds a prism from a point set (x y z per point): the x-z convex hull by gift wrapping,
// thinned evenly to at most 12 points; it reaches from the highest point to agentHeight below
// the lowest (so an agent cannot fit under it).
// Fewer than one point gives count 0.
NAVPRISM MakePrism(const float* points, int count, float agentHeight, uint8_t area);

// Spatial index of prisms: which prism table slots touch which square cell in x-z. Entries
// {slot, cell x, cell z} are unique; cells are hashed as (x * 73856093) ^ (z * 19349663).
class NAVPRISMGRID {
public:
    explicit NAVPRISMGRID(float cellSize);

    // Every cell of the prism's x-z bounds, z outer and x inner.
    // Remove takes those entries back.
    void Add(const NAVPRISM& prism, int16_t index);
    void Remove(const NAVPRISM& prism, int16_t index);
    // Slots of the prisms with an entry in a cell of the rectangle, each once, in visiting order.
    void Query(float minX, float minZ, float maxX, float maxZ, std::vector<int16_t>& out) const;
    size_t EntryCount() const { return m_entries.size(); }
    float CellSize() const { return m_cellSize; }

private:
    struct ENTRY {
        int16_t index, cellX, cellZ;
        bool operator==(const ENTRY& o) const { return index == o.index && cellX == o.cellX && cellZ == o.cellZ; }
    };
    struct CELLHASH {
        size_t operator()(const ENTRY& e) const;
    };
    static constexpr size_t kInitialBuckets = 2048;

    int16_t CellOf(float coordinate) const;
    void Cells(const NAVPRISM& prism, int16_t lo[2], int16_t hi[2]) const;

    float m_cellSize;
    float m_inverse;
    std::unordered_set<ENTRY, CELLHASH> m_entries;
};

} // namespace vossik
