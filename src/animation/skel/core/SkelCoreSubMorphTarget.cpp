// One morph target of one submesh: a target position and normal per vertex.
#include "animation/skel/core/SkelCoreSubMorphTarget.h"

#include <stdexcept>

bool SkelCoreSubMorphTarget::Reserve(int count)
{
    if (count < 0)
        return false;
    try {
        m_vectorBlendVertex.resize(size_t(count));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool SkelCoreSubMorphTarget::SetBlendVertex(int id, const BlendVertex& vertex)
{
    if (id < 0 || id >= int(m_vectorBlendVertex.size()))
        return false;
    m_vectorBlendVertex[id] = vertex;
    return true;
}
