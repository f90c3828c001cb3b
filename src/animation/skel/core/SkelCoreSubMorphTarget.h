#pragma once
#include "animation/skel/base/SkelPoolAllocated.h"
#include "animation/skel/base/SkelVector.h"

#include <vector>

// One morph target of one submesh: a target position and normal per vertex.
class SkelCoreSubMorphTarget : public Skel::pool_allocated<SkelCoreSubMorphTarget> {
public:
    struct BlendVertex {
        SkelVector position;
        SkelVector normal;
    };

    SkelCoreSubMorphTarget() = default;

    // Sizes the array; new entries are zero. False for a negative count or storage that
    // cannot be had (nothing changed then).
    bool Reserve(int count);
    int GetBlendVertexCount() const { return int(m_vectorBlendVertex.size()); }
    std::vector<BlendVertex>& GetVectorBlendVertex() { return m_vectorBlendVertex; }
    const std::vector<BlendVertex>& GetVectorBlendVertex() const { return m_vectorBlendVertex; }
    bool SetBlendVertex(int id, const BlendVertex& vertex);

private:
    std::vector<BlendVertex> m_vectorBlendVertex;
};
