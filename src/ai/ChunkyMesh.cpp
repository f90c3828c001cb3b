// Builds the x-z bounding-volume tree over a triangle list and finds the chunks a tile's box
// overlaps.
#include "ai/ChunkyMesh.h"

#include <algorithm>

namespace vossik {

// Groups the triangles into chunks of at most kTrisPerChunk by their ground-plane (x, z) boxes,
// in a binary tree stored depth-first, so a tile build only looks at the chunks under it.
void NAVCHUNKYMESH::Build(const float* verts, const int32_t* tris, const uint8_t* areas, int triCount)
{
    m_nodes.clear();
    m_tris.clear();
    m_areas.clear();
    m_maxTrisPerChunk = 0;
    if (triCount <= 0)
        return;
    const int chunks = (triCount + kTrisPerChunk - 1) / kTrisPerChunk;
    m_nodes.reserve(size_t(chunks) * 4);
    m_tris.reserve(size_t(triCount) * 3);
    m_areas.reserve(size_t(triCount));

    std::vector<ITEM> items(static_cast<size_t>(triCount), ITEM{});
    for (int i = 0; i < triCount; ++i) {
        ITEM& it = items[size_t(i)];
        it.tri = i;
        const float* v0 = &verts[tris[i * 3] * 3];
        it.bmin[0] = it.bmax[0] = v0[0];
        it.bmin[1] = it.bmax[1] = v0[2];
        for (int k = 1; k < 3; ++k) {
            const float* v = &verts[tris[i * 3 + k] * 3];
            it.bmin[0] = std::min(it.bmin[0], v[0]);
            it.bmax[0] = std::max(it.bmax[0], v[0]);
            it.bmin[1] = std::min(it.bmin[1], v[2]);
            it.bmax[1] = std::max(it.bmax[1], v[2]);
        }
    }
    Subdivide(items, 0, triCount, tris, areas);
}

// Makes the node for items first..last: a leaf holding their triangles (and areas) when few
// enough, else two halves. An inner node's index is minus the size of its subtree, the jump that
// skips it.
void NAVCHUNKYMESH::Subdivide(std::vector<ITEM>& items, int first, int last, const int32_t* tris,
                              const uint8_t* areas)
{
    const int count = last - first;
    const size_t self = m_nodes.size();
    m_nodes.emplace_back();
    NODE node;
    node.bmin[0] = items[size_t(first)].bmin[0];
    node.bmin[1] = items[size_t(first)].bmin[1];
    node.bmax[0] = items[size_t(first)].bmax[0];
    node.bmax[1] = items[size_t(first)].bmax[1];
    for (int i = first + 1; i < last; ++i)
        for (int k = 0; k < 2; ++k) {
            node.bmin[k] = std::min(node.bmin[k], items[size_t(i)].bmin[k]);
            node.bmax[k] = std::max(node.bmax[k], items[size_t(i)].bmax[k]);
        }

    if (count <= kTrisPerChunk) {
        node.index = int32_t(m_areas.size());
        node.count = count;
        for (int i = first; i < last; ++i) {
            const int32_t t = items[size_t(i)].tri;
            m_tris.insert(m_tris.end(), tris + t * 3, tris + t * 3 + 3);
            m_areas.push_back(areas[t]);
        }
        m_maxTrisPerChunk = std::max(m_maxTrisPerChunk, count);
        m_nodes[self] = node;
        return;
    }

    // Split along the longer side at the middle of the items sorted by their minimum.
    const int axis = (node.bmax[0] - node.bmin[0]) >= (node.bmax[1] - node.bmin[1]) ? 0 : 1;
    std::sort(items.begin() + first, items.begin() + last,
              [axis](const ITEM& l, const ITEM& r) { return l.bmin[axis] < r.bmin[axis]; });
    const int split = first + count / 2;
    Subdivide(items, first, split, tris, areas);
    Subdivide(items, split, last, tris, areas);
    node.index = -int32_t(m_nodes.size() - self);
    m_nodes[self] = node;
}

// Walks the tree in storage order, skipping the subtrees that miss the rectangle.
int NAVCHUNKYMESH::OverlappingChunks(const float bmin[2], const float bmax[2], int32_t* ids, int maxIds) const
{
    int n = 0;
    size_t i = 0;
    while (i < m_nodes.size()) {
        const NODE& node = m_nodes[i];
        const bool overlap = !(bmin[0] > node.bmax[0] || bmax[0] < node.bmin[0] || bmin[1] > node.bmax[1] ||
                               bmax[1] < node.bmin[1]);
        const bool leaf = node.index >= 0;
        if (leaf && overlap && n < maxIds)
            ids[n++] = int32_t(i);
        if (overlap || leaf)
            ++i;
        else
            i += size_t(-node.index);
    }
    return n;
}

} // namespace vossik
