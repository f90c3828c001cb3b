// One model's instance of a core submesh: its level of detail (vertices in use and faces rewritten
// onto them), chosen material, morph-target weights and, for submeshes with springs, its own
// deformed copy of the geometry (internal data).
#include "animation/skel/model/SkelSubmesh.h"
#include "platform/Assert.h"

#include <algorithm>
#include <cmath>
#include <cstring>

SkelSubmesh::SkelSubmesh(SkelCoreSubmesh* coreSubmesh) : m_coreSubmesh(coreSubmesh)
{
    m_vectorFace.resize(coreSubmesh->GetVectorFace().size());
    SetLodLevel(1.0f);
    m_coreMaterialId = -1;
    m_vectorMorphTargetWeight.assign(size_t(coreSubmesh->GetCoreSubMorphTargetCount()), 0.0f);
    if (coreSubmesh->GetSpringCount() == 0)
        return;

    const std::vector<SkelCoreSubmesh::Vertex>& coreVertices = coreSubmesh->GetVectorVertex();
    m_vectorVertex.reserve(coreVertices.size());
    m_vectorNormal.reserve(coreVertices.size());
    m_vectorPhysicalProperty.resize(coreVertices.size());
    m_vectorvectorTangentSpace.resize(coreSubmesh->GetVectorVectorTextureCoordinate().size());
    for (size_t i = 0; i < coreVertices.size(); ++i) {
        m_vectorVertex.push_back(coreVertices[i].position);
        m_vectorNormal.push_back(coreVertices[i].normal);
        m_vectorPhysicalProperty[i].position = coreVertices[i].position;
        m_vectorPhysicalProperty[i].positionOld = coreVertices[i].position;
    }
    m_isInternalData = true;
}

int SkelSubmesh::GetFaces(uint16_t* faces) const
{
    if (m_faceCount > 0)
        std::memcpy(faces, m_vectorFace.data(), size_t(m_faceCount) * sizeof(SkelCoreSubmesh::Face));
    return m_faceCount;
}

// (1 - level) x lodCount vertices are dropped from the end of the list (vertices are stored in
// collapse order), with the faces they collapse.
void SkelSubmesh::SetLodLevel(float level)
{
    if (!(level > 0.0f))
        level = 0.0f;
    if (level > 1.0f)
        level = 1.0f;

    const std::vector<SkelCoreSubmesh::Vertex>& coreVertices = m_coreSubmesh->GetVectorVertex();
    const std::vector<SkelCoreSubmesh::Face>& coreFaces = m_coreSubmesh->GetVectorFace();
    const int coreVertexCount = int(coreVertices.size());
    const int coreFaceCount = int(coreFaces.size());

    // Computed wide and clamped, so a LOD count outside 0 .. vertex count cannot overflow.
    const double removed = std::trunc(double((1.0f - level) * float(m_coreSubmesh->GetLodCount())));
    m_vertexCount = int(std::clamp(double(coreVertexCount) - removed, 0.0, double(coreVertexCount)));

    int64_t faceCount = coreFaceCount;
    for (int v = coreVertexCount - 1; v >= m_vertexCount; --v)
        faceCount -= coreVertices[v].faceCollapseCount;
    m_faceCount = int(std::clamp<int64_t>(faceCount, 0, coreFaceCount));
    VSK_ASSERT(m_faceCount <= int(m_vectorFace.size()), "the core submesh gained faces after its instance was made");

    // A corner on a dropped vertex follows its collapse chain down to a vertex still in use.
    for (int f = 0; f < m_faceCount; ++f) {
        for (int corner = 0; corner < 3; ++corner) {
            int id = coreFaces[f].vertexId[corner];
            for (int steps = 0; id >= m_vertexCount; ++steps) {
                if (id >= coreVertexCount || steps >= coreVertexCount) {
                    id = 0; // the walk left the data or went round: a degenerate face
                    break;
                }
                id = uint16_t(coreVertices[id].collapseId);
            }
            m_vectorFace[f].vertexId[corner] = uint16_t(id);
        }
    }
}

void SkelSubmesh::DisableInternalData()
{
    if (!m_isInternalData)
        return;
    m_vectorVertex.clear();
    m_vectorNormal.clear();
    m_vectorvectorTangentSpace.clear();
    m_vectorPhysicalProperty.clear();
    m_isInternalData = false;
}

// Whether the core submesh keeps tangents for the set.
bool SkelSubmesh::IsTangentsEnabled(int textureCoordinateId) const
{
    return m_coreSubmesh->IsTangentsEnabled(textureCoordinateId);
}

bool SkelSubmesh::EnableTangents(int textureCoordinateId, bool enabled)
{
    if (!m_coreSubmesh->EnableTangents(textureCoordinateId, enabled))
        return false;
    if (!m_isInternalData)
        return true;
    if (textureCoordinateId >= int(m_vectorvectorTangentSpace.size()))
        m_vectorvectorTangentSpace.resize(size_t(textureCoordinateId) + 1);
    std::vector<SkelCoreSubmesh::TangentSpace>& own = m_vectorvectorTangentSpace[textureCoordinateId];
    if (!enabled) {
        own.clear();
        return true;
    }
    own = m_coreSubmesh->GetVectorVectorTangentSpace()[textureCoordinateId];
    own.resize(m_coreSubmesh->GetVectorVertex().size());
    return true;
}

void SkelSubmesh::SetMorphTargetWeight(int morphTargetId, float weight)
{
    if (morphTargetId >= 0 && morphTargetId < int(m_vectorMorphTargetWeight.size()))
        m_vectorMorphTargetWeight[morphTargetId] = weight;
}

float SkelSubmesh::GetMorphTargetWeight(int morphTargetId) const
{
    if (morphTargetId >= 0 && morphTargetId < int(m_vectorMorphTargetWeight.size()))
        return m_vectorMorphTargetWeight[morphTargetId];
    return 0.0f;
}

float SkelSubmesh::GetBaseWeight() const
{
    float sum = 0.0f;
    for (float weight : m_vectorMorphTargetWeight)
        sum += weight;
    return 1.0f - sum;
}

// Marks whether every influence names a bone of the model, so skinning may skip the check.
void SkelSubmesh::CheckInfluences(int boneCount)
{
    for (const SkelCoreSubmesh::Vertex& vertex : m_coreSubmesh->GetVectorVertex()) {
        for (const SkelCoreSubmesh::Influence& influence : vertex.vectorInfluence) {
            if (influence.boneId < 0 || influence.boneId >= boneCount) {
                m_isInfluencesChecked = false;
                return;
            }
        }
    }
    m_isInfluencesChecked = true;
}
