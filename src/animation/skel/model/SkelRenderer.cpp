// The read side of a model for drawing: select one submesh of one attached mesh, then pull its
// deformed geometry, faces and material into caller buffers.
#include "animation/skel/model/SkelRenderer.h"

#include "animation/skel/core/SkelCoreModel.h"
#include "animation/skel/core/SkelCoreSubmesh.h"
#include "animation/skel/base/SkelError.h"
#include "animation/skel/model/SkelMesh.h"
#include "animation/skel/model/SkelModel.h"
#include "animation/skel/model/SkelPhysique.h"
#include "animation/skel/model/SkelSubmesh.h"

#include <cstring>
#include <vector>

namespace {
constexpr const char* kSource = "renderer";

// Reports a call with nothing selected, or with an id out of range.
void BadHandle(int line) { SkelError::SetLastError(SkelError::SKELERR_BAD_HANDLE, kSource, line); }

// Copies `count` elements of `size` bytes: one block when packed, else one per stride.
template <class T>
void CopyStrided(const T* from, int count, float* buffer, int stride)
{
    if (count <= 0)
        return;
    unsigned char* to = reinterpret_cast<unsigned char*>(buffer);
    if (stride <= 0 || size_t(stride) == sizeof(T)) {
        std::memcpy(to, from, size_t(count) * sizeof(T));
        return;
    }
    for (int i = 0; i < count; ++i, to += stride)
        std::memcpy(to, &from[i], sizeof(T));
}
} // namespace

bool SkelRenderer::BeginRendering()
{
    std::vector<SkelMesh*>& meshes = m_model->GetVectorMesh();
    if (meshes.empty()) {
        BadHandle(__LINE__);
        return false;
    }
    m_selectedSubmesh = meshes[0]->GetSubmesh(0);
    return m_selectedSubmesh != nullptr;
}

// Selects which submesh the Get* calls below read.
bool SkelRenderer::SelectMeshSubmesh(int meshId, int submeshId)
{
    std::vector<SkelMesh*>& meshes = m_model->GetVectorMesh();
    if (meshId < 0 || meshId >= int(meshes.size())) {
        BadHandle(__LINE__);
        return false;
    }
    m_selectedSubmesh = meshes[meshId]->GetSubmesh(submeshId);
    return m_selectedSubmesh != nullptr;
}

// The number of meshes attached to the model.
int SkelRenderer::GetMeshCount() const { return int(m_model->GetVectorMesh().size()); }

int SkelRenderer::GetSubmeshCount(int meshId) const
{
    std::vector<SkelMesh*>& meshes = m_model->GetVectorMesh();
    if (meshId < 0 || meshId >= int(meshes.size())) {
        BadHandle(__LINE__);
        return 0;
    }
    return meshes[meshId]->GetSubmeshCount();
}

// Counts of the selected submesh; 0 without a selection.
int SkelRenderer::GetVertexCount() const { return m_selectedSubmesh ? m_selectedSubmesh->GetVertexCount() : 0; }

int SkelRenderer::GetFaceCount() const { return m_selectedSubmesh ? m_selectedSubmesh->GetFaceCount() : 0; }

int SkelRenderer::GetFaces(uint16_t* faces) const
{
    return m_selectedSubmesh && faces ? m_selectedSubmesh->GetFaces(faces) : 0;
}

// Positions of the selected submesh: from the submesh's own copy when it keeps one (springs,
// software skinning), else skinned now. stride 0 means tightly packed.
int SkelRenderer::GetVertices(float* buffer, int stride)
{
    SkelSubmesh* submesh = m_selectedSubmesh;
    if (!submesh || !buffer)
        return 0;
    if (!submesh->HasInternalData())
        return m_model->GetPhysique() ? m_model->GetPhysique()->CalculateVertices(submesh, buffer, stride) : 0;
    CopyStrided(submesh->GetVectorVertex().data(), submesh->GetVertexCount(), buffer, stride);
    return submesh->GetVertexCount();
}

// Normals of the selected submesh, from its own copy or skinned now.
int SkelRenderer::GetNormals(float* buffer, int stride)
{
    SkelSubmesh* submesh = m_selectedSubmesh;
    if (!submesh || !buffer)
        return 0;
    if (!submesh->HasInternalData())
        return m_model->GetPhysique() ? m_model->GetPhysique()->CalculateNormals(submesh, buffer, stride) : 0;
    CopyStrided(submesh->GetVectorNormal().data(), submesh->GetVertexCount(), buffer, stride);
    return submesh->GetVertexCount();
}

// Positions and normals interleaved, 24 bytes a vertex unless stride says otherwise.
int SkelRenderer::GetVerticesAndNormals(float* buffer, int stride)
{
    SkelSubmesh* submesh = m_selectedSubmesh;
    if (!submesh || !buffer)
        return 0;
    if (!submesh->HasInternalData())
        return m_model->GetPhysique() ? m_model->GetPhysique()->CalculateVerticesAndNormals(submesh, buffer, stride) : 0;
    if (stride <= 0)
        stride = 6 * sizeof(float);
    const int count = submesh->GetVertexCount();
    const SkelVector* vertices = submesh->GetVectorVertex().data();
    const SkelVector* normals = submesh->GetVectorNormal().data();
    unsigned char* to = reinterpret_cast<unsigned char*>(buffer);
    for (int i = 0; i < count; ++i, to += stride) {
        std::memcpy(to, &vertices[i], sizeof(SkelVector));
        std::memcpy(to + sizeof(SkelVector), &normals[i], sizeof(SkelVector));
    }
    return count;
}

int SkelRenderer::GetTangentSpaces(int textureCoordinateId, float* buffer, int stride)
{
    SkelSubmesh* submesh = m_selectedSubmesh;
    if (!submesh || !buffer)
        return -1;
    const int setCount = int(submesh->GetCoreSubmesh()->GetVectorVectorTangentSpace().size());
    if (textureCoordinateId < 0 || textureCoordinateId >= setCount || !submesh->IsTangentsEnabled(textureCoordinateId)) {
        BadHandle(__LINE__);
        return -1;
    }
    if (!submesh->HasInternalData())
        return m_model->GetPhysique() ? m_model->GetPhysique()->CalculateTangentSpaces(submesh, textureCoordinateId, buffer, stride) : 0;
    const auto& own = submesh->GetVectorVectorTangentSpace();
    const int count = submesh->GetVertexCount();
    // A set enabled in the core after this instance was made has no own list yet.
    if (textureCoordinateId >= int(own.size()) || int(own[textureCoordinateId].size()) < count)
        return 0;
    CopyStrided(own[textureCoordinateId].data(), count, buffer, stride);
    return count;
}

int SkelRenderer::GetTextureCoordinates(int textureCoordinateId, float* buffer, int stride)
{
    SkelSubmesh* submesh = m_selectedSubmesh;
    if (!submesh || !buffer)
        return -1;
    const auto& sets = submesh->GetCoreSubmesh()->GetVectorVectorTextureCoordinate();
    if (textureCoordinateId < 0 || textureCoordinateId >= int(sets.size())) {
        BadHandle(__LINE__);
        return -1;
    }
    const int count = submesh->GetVertexCount();
    if (int(sets[textureCoordinateId].size()) < count)
        return 0;
    CopyStrided(sets[textureCoordinateId].data(), count, buffer, stride);
    return count;
}

int SkelRenderer::GetVerticesNormalsAndTexCoords(float* buffer, int numberOfSets)
{
    SkelSubmesh* submesh = m_selectedSubmesh;
    if (!submesh || !buffer)
        return 0;
    const auto& sets = submesh->GetCoreSubmesh()->GetVectorVectorTextureCoordinate();
    const int setCount = int(sets.size());
    if (!((numberOfSets >= 0 && setCount >= numberOfSets) || setCount == 0)) {
        BadHandle(__LINE__);
        return -1;
    }
    if (!submesh->HasInternalData())
        return m_model->GetPhysique() ? m_model->GetPhysique()->CalculateVerticesNormalsAndTexCoords(submesh, buffer, numberOfSets) : 0;

    const int count = submesh->GetVertexCount();
    const int written = setCount == 0 ? 0 : numberOfSets;
    for (int s = 0; s < written; ++s) {
        if (int(sets[s].size()) < count)
            return 0;
    }
    // The texture-coordinate places of a submesh without sets are left as they are.
    const size_t stride = (6 + 2 * size_t(numberOfSets > 0 ? numberOfSets : 0)) * sizeof(float);
    const SkelVector* vertices = submesh->GetVectorVertex().data();
    const SkelVector* normals = submesh->GetVectorNormal().data();
    unsigned char* to = reinterpret_cast<unsigned char*>(buffer);
    for (int i = 0; i < count; ++i, to += stride) {
        std::memcpy(to, &vertices[i], sizeof(SkelVector));
        std::memcpy(to + sizeof(SkelVector), &normals[i], sizeof(SkelVector));
        for (int s = 0; s < written; ++s)
            std::memcpy(to + (6 + 2 * s) * sizeof(float), &sets[s][i], 2 * sizeof(float));
    }
    return count;
}

// Whether the set keeps tangents.
bool SkelRenderer::IsTangentsEnabled(int textureCoordinateId) const
{
    return m_selectedSubmesh && m_selectedSubmesh->IsTangentsEnabled(textureCoordinateId);
}

// Whether skinned normals are normalised.
void SkelRenderer::SetNormalization(bool normalize)
{
    if (SkelPhysique* physique = m_model->GetPhysique())
        physique->SetNormalization(normalize);
}

// The material of the selected submesh's material set, or null; the colour getters answer the
// library's defaults without one.
SkelCoreMaterial* SkelRenderer::Material() const
{
    if (!m_selectedSubmesh)
        return nullptr;
    return m_model->GetCoreModel()->GetCoreMaterial(m_selectedSubmesh->GetCoreMaterialId());
}

SkelCoreMaterial::Color SkelRenderer::GetAmbientColor() const
{
    const SkelCoreMaterial* material = Material();
    return material ? material->GetAmbientColor() : SkelCoreMaterial::Color{0, 0, 0, 0};
}

SkelCoreMaterial::Color SkelRenderer::GetDiffuseColor() const
{
    const SkelCoreMaterial* material = Material();
    return material ? material->GetDiffuseColor() : SkelCoreMaterial::Color{192, 192, 192, 192};
}

SkelCoreMaterial::Color SkelRenderer::GetSpecularColor() const
{
    const SkelCoreMaterial* material = Material();
    return material ? material->GetSpecularColor() : SkelCoreMaterial::Color{255, 255, 255, 0};
}

// Shininess of the selected material.
float SkelRenderer::GetShininess() const
{
    const SkelCoreMaterial* material = Material();
    return material ? material->GetShininess() : 50.0f;
}

int SkelRenderer::GetMapCount() const
{
    const SkelCoreMaterial* material = Material();
    return material ? material->GetMapCount() : 0;
}

uintptr_t SkelRenderer::GetMapUserData(int mapId) const
{
    const SkelCoreMaterial* material = Material();
    if (!material)
        return 0;
    if (mapId < 0 || mapId >= material->GetMapCount()) {
        BadHandle(__LINE__);
        return 0;
    }
    return material->GetMapUserData(mapId);
}
