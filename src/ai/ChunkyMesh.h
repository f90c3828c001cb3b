#pragma once
#include <cstdint>
#include <vector>

namespace vossik {

// Bounding-volume tree over a triangle list in the x-z plane, so that a tile build reads only
// the triangles of the chunks under it. Nodes are stored depth first; a leaf holds at most
// kTrisPerChunk triangles, an inner node's index is minus the size of its subtree (to skip it).
// Triangles are copied leaf by leaf with their area bytes.
class NAVCHUNKYMESH {
public:
    static constexpr int kTrisPerChunk = 256;

    struct NODE {
        float bmin[2] = {}; // x, z
        float bmax[2] = {};
        int32_t index = 0; // >= 0: first triangle of a leaf; < 0: minus the subtree's node count
        int32_t count = 0;
    };

    // tris: three vertex indices per triangle; areas: one byte per triangle.
    void Build(const float* verts, const int32_t* tris, const uint8_t* areas, int triCount);
    // Leaves whose x-z bounds overlap the rectangle, in node order, at most maxIds.
    int OverlappingChunks(const float bmin[2], const float bmax[2], int32_t* ids, int maxIds) const;

    const std::vector<NODE>& Nodes() const { return m_nodes; }
    const int32_t* Triangles() const { return m_tris.data(); }
    const uint8_t* Areas() const { return m_areas.data(); }
    int MaxTrisPerChunk() const { return m_maxTrisPerChunk; }

private:
    struct ITEM {
        float bmin[2], bmax[2];
        int32_t tri;
    };
    void Subdivide(std::vector<ITEM>& items, int first, int last, const int32_t* tris, const uint8_t* areas);

    std::vector<NODE> m_nodes;
    std::vector<int32_t> m_tris;
    std::vector<uint8_t> m_areas;
    int m_maxTrisPerChunk = 0;
};

} // namespace vossik
