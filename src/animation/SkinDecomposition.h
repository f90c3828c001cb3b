#pragma once
#include "math/OOBox3.h"

#include <cstdint>
#include <vector>

namespace vossik {

struct RenderFace;

// One rigid piece source or result: a hardware mesh's faces and bones; after the decomposition,
// which bone slots took triangles and one oriented box per slot around them.
struct BONEMODELPART {
    virtual ~BONEMODELPART() = default;
    int firstVertex = 0;
    int vertexCount = 0;
    int firstFace = 0;
    int faceCount = 0;
    int part = 0; // the submesh the hardware mesh draws
    int boneCount = 0;
    std::vector<int> boneIds;
    std::vector<uint8_t> flags;
    std::vector<OOBOX3> boxes;
};

// The load-time cut of a skinned model into rigid per-bone pieces: every triangle goes whole to
// one bone slot of its hardware mesh and is written out as three vertices rigidly on that slot
// (84-byte vertices of the coloured skinned format), so the pieces can be drawn flying apart.
class SKINDECOMPOSITION {
public:
    static constexpr int kVertexSize = 84;
    static constexpr int kCapacity = 63000;
    // A part ends once the output reaches this many vertices.
    static constexpr int kOverflowAt = 62995;
    static constexpr float kWeightFloor = 0.001f;

    struct CANDIDATE {
        int slot = 0;
        float weight = 0.0f;
        int count = 0;
    };

    // Sources are 84-byte vertices with the skinning fields of the hardware path and faces local
    // to each part's first vertex. A face whose corner lies outside the vertices is skipped.
    // False, nothing kept, when no triangle was written.
    bool Build(const uint8_t* vertices, int vertexCount, const RenderFace* faces, int faceCount,
               const std::vector<BONEMODELPART>& sources);

    // The slot a triangle goes to, from its corners' candidates (at most 12).
    static int ChooseSlot(std::vector<CANDIDATE> candidates);
    // When no candidate reaches all three corners, the lightest one takes the triangle.
    static int LightestCandidate(const std::vector<CANDIDATE>& sortedAscending);

    const std::vector<uint8_t>& Vertices() const { return m_vertices; }
    int VertexCount() const { return int(m_vertices.size() / kVertexSize); }
    const std::vector<BONEMODELPART>& Parts() const { return m_parts; }
    bool Overflowed() const { return m_overflowed; }

private:
    std::vector<uint8_t> m_vertices;
    std::vector<BONEMODELPART> m_parts;
    bool m_overflowed = false;
};

} // namespace vossik
