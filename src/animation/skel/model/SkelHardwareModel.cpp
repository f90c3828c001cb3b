// Cuts a core model's submeshes into hardware meshes: runs of faces whose vertices together use no
// more bones than one skinning draw can take.
#include "animation/skel/model/SkelHardwareModel.h"

#include "animation/skel/skeleton/SkelBone.h"
#include "animation/skel/core/SkelCoreMesh.h"
#include "animation/skel/core/SkelCoreModel.h"
#include "animation/skel/core/SkelCoreSubmesh.h"
#include "animation/skel/base/SkelError.h"
#include "animation/skel/skeleton/SkelSkeleton.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr const char* kSource = "hardwaremodel";

template <size_t N>
void Put(unsigned char* to, const float (&values)[N])
{
    std::memcpy(to, values, sizeof(values));
}
} // namespace

// The running state of one load: where the next mesh starts, the buffers' room, and the
// mesh-local remap (local index -> core vertex) with its reverse (core vertex -> local index)
// so a shared vertex is found without searching the mesh's vertices.
struct SkelHardwareModel::Cut {
    int base = 0;
    int start = 0;
    int vertexCapacity = 0;
    int indexCapacity = 0;
    bool failed = false;
    std::vector<uint16_t> remap;
    std::vector<int> localOf;
};

void SkelHardwareModel::SetTextureCoordBuffer(int set, void* buffer, int stride)
{
    if (set >= 0 && set < kMaxSets)
        m_textureCoords[set] = {static_cast<unsigned char*>(buffer), stride};
}

void SkelHardwareModel::SetTextureCoordNum(int count)
{
    if (count >= 0 && count < kMaxSets)
        m_textureCoordNum = count;
}

void SkelHardwareModel::SetTangentSpaceBuffer(int set, void* buffer, int stride)
{
    if (set >= 0 && set < kMaxSets)
        m_tangentSpaces[set] = {static_cast<unsigned char*>(buffer), stride};
}

// Steps:
//   1. the caller's buffers and positions checked;
//   2. per submesh of the chosen core meshes, faces taken in order into the current hardware
//      mesh while its bones stay within maxBones, a new mesh opened when the next face would
//      pass it; each face's indices fit the index room before any is written;
//   3. the totals of vertices and faces over the meshes made.
bool SkelHardwareModel::Load(int baseVertexIndex, int startIndex, int maxBones, int vertexCapacity, int indexCapacity)
{
    // A buffer is usable when it has memory and a positive stride.
    auto usable = [](const Buffer& buffer) { return buffer.data && buffer.stride > 0; };
    if (!m_coreModel || !usable(m_positions) || !usable(m_normals) || !usable(m_weights) || !usable(m_matrixIndices)
        || !m_indices) {
        SkelError::SetLastError(SkelError::SKELERR_BAD_HANDLE, kSource, __LINE__);
        return false;
    }
    for (int set = 0; set < m_textureCoordNum; ++set)
        if (!usable(m_textureCoords[set])) {
            SkelError::SetLastError(SkelError::SKELERR_BAD_HANDLE, kSource, __LINE__);
            return false;
        }
    if (baseVertexIndex < 0 || startIndex < 0) {
        SkelError::SetLastError(SkelError::SKELERR_INTERNAL, kSource, __LINE__, "negative base vertex or start index");
        return false;
    }

    // 2. The cut.
    // On failure the meshes cut so far in this call are dropped again; earlier calls' meshes stay.
    const size_t keptMeshes = m_meshes.size();
    Cut cut;
    cut.base = baseVertexIndex;
    cut.start = startIndex;
    cut.vertexCapacity = std::max(vertexCapacity, 0);
    cut.indexCapacity = std::max(indexCapacity, 0);
    cut.remap.resize(kMaxMeshVertices);

    // No meshes chosen means every core mesh of the model.
    std::vector<int> meshIds = m_coreMeshIds;
    if (meshIds.empty())
        for (int id = 0; id < m_coreModel->GetCoreMeshCount(); ++id)
            meshIds.push_back(id);

    for (int meshId : meshIds) {
        if (meshId < 0 || meshId >= m_coreModel->GetCoreMeshCount())
            continue;
        SkelCoreMesh* coreMesh = m_coreModel->GetCoreMesh(meshId);
        if (!coreMesh)
            continue;
        for (int submeshId = 0; submeshId < coreMesh->GetCoreSubmeshCount() && !cut.failed; ++submeshId) {
            const SkelCoreSubmesh* submesh = coreMesh->GetVectorCoreSubmesh()[size_t(submeshId)];
            if (!submesh)
                continue;
            // Per submesh the reverse map starts empty: vertices are shared only within one submesh.
            cut.localOf.assign(size_t(submesh->GetVertexCount()), -1);
            HardwareMesh mesh;
            auto open = [&] {
                mesh = HardwareMesh();
                mesh.meshId = meshId;
                mesh.submeshId = submeshId;
                mesh.baseVertexIndex = cut.base;
                mesh.startIndex = cut.start;
            };
            open();
            const std::vector<SkelCoreSubmesh::Face>& faces = submesh->GetVectorFace();
            for (int face = 0; face < int(faces.size()) && !cut.failed; ++face) {
                if (!CanAddFace(mesh, *submesh, face, maxBones)) {
                    CloseMesh(cut, mesh, *submesh);
                    open();
                }
                // The whole face's index slots must fit before any of it is written.
                if (int64_t(mesh.startIndex) + 3 * int64_t(mesh.faceCount) + 3 > cut.indexCapacity) {
                    cut.failed = true;
                    break;
                }
                uint16_t local[3];
                for (int corner = 0; corner < 3 && !cut.failed; ++corner) {
                    const int index = AddVertex(cut, mesh, *submesh, faces[size_t(face)].vertexId[corner], maxBones);
                    if (index >= 0)
                        local[corner] = uint16_t(index);
                }
                if (cut.failed)
                    break;
                std::memcpy(m_indices + mesh.startIndex + 3 * mesh.faceCount, local, sizeof(local));
                ++mesh.faceCount;
            }
            if (!cut.failed)
                CloseMesh(cut, mesh, *submesh);
        }
        if (cut.failed)
            break;
    }

    if (cut.failed) {
        m_meshes.resize(keptMeshes);
        SkelError::SetLastError(SkelError::SKELERR_INTERNAL, kSource, __LINE__, "hardware mesh does not fit the buffers");
        return false;
    }
    // 3. Totals.
    m_totalVertexCount = 0;
    m_totalFaceCount = 0;
    for (const HardwareMesh& mesh : m_meshes) {
        m_totalVertexCount += mesh.vertexCount;
        m_totalFaceCount += mesh.faceCount;
    }
    return true;
}

// A new bone used by two corners counts twice: the budget check stays conservative.
bool SkelHardwareModel::CanAddFace(const HardwareMesh& mesh, const SkelCoreSubmesh& submesh, int face, int maxBones) const
{
    const std::vector<SkelCoreSubmesh::Vertex>& vertices = submesh.GetVectorVertex();
    const SkelCoreSubmesh::Face& corners = submesh.GetVectorFace()[size_t(face)];
    int count = int(mesh.boneIds.size());
    for (uint16_t vertex : corners.vertexId) {
        if (vertex >= vertices.size())
            continue; // refused when the vertex is added
        for (const SkelCoreSubmesh::Influence& influence : vertices[vertex].vectorInfluence)
            if (std::find(mesh.boneIds.begin(), mesh.boneIds.end(), influence.boneId) == mesh.boneIds.end())
                ++count;
    }
    return count <= maxBones;
}

// The local index of a core vertex in the current hardware mesh, writing it into the buffers the
// first time: position, normal, uv sets, tangents, then four weights and bone slots. -1 (and the
// cut failed) when the mesh or the caller's buffers are full.
int SkelHardwareModel::AddVertex(Cut& cut, HardwareMesh& mesh, const SkelCoreSubmesh& submesh, int vertex, int maxBones)
{
    if (vertex < 0 || vertex >= int(cut.localOf.size())) {
        cut.failed = true;
        return -1;
    }
    if (cut.localOf[size_t(vertex)] >= 0)
        return cut.localOf[size_t(vertex)];
    const int local = mesh.vertexCount;
    const int64_t slot = int64_t(mesh.baseVertexIndex) + local;
    if (local >= kMaxMeshVertices || slot >= cut.vertexCapacity) {
        cut.failed = true;
        return -1;
    }
    cut.remap[size_t(local)] = uint16_t(vertex);
    cut.localOf[size_t(vertex)] = local;

    const SkelCoreSubmesh::Vertex& core = submesh.GetVectorVertex()[size_t(vertex)];
    auto at = [slot](const Buffer& buffer) { return buffer.data + size_t(slot) * size_t(buffer.stride); };
    Put(at(m_positions), {core.position.x, core.position.y, core.position.z});
    Put(at(m_normals), {core.normal.x, core.normal.y, core.normal.z});

    const auto& sets = submesh.GetVectorVectorTextureCoordinate();
    for (int set = 0; set < m_textureCoordNum; ++set) {
        float uv[2] = {0.0f, 0.0f};
        if (set < int(sets.size()) && vertex < int(sets[size_t(set)].size())) {
            const SkelCoreSubmesh::TextureCoordinate& tc = sets[size_t(set)][size_t(vertex)];
            uv[0] = tc.u;
            uv[1] = tc.v;
        }
        Put(at(m_textureCoords[set]), uv);
    }
    const auto& tangents = submesh.GetVectorVectorTangentSpace();
    for (int set = 0; set < kMaxSets; ++set) {
        if (!m_tangentSpaces[set].data)
            continue;
        float value[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        if (set < int(tangents.size()) && submesh.IsTangentsEnabled(set) && vertex < int(tangents[size_t(set)].size())) {
            const SkelCoreSubmesh::TangentSpace& space = tangents[size_t(set)][size_t(vertex)];
            value[0] = space.tangent.x;
            value[1] = space.tangent.y;
            value[2] = space.tangent.z;
            value[3] = space.crossFactor;
        }
        Put(at(m_tangentSpaces[set]), value);
    }

    float weights[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float indices[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // A bone past the budget has no matrix of its own: it keeps its weight under index -1, which
    // the skinning programs read as the identity, so its share of the vertex stays in the bind
    // pose instead of being lost (a vertex whose bones all lie past the budget would otherwise
    // fall to the origin).
    for (size_t k = 0; k < 4 && k < core.vectorInfluence.size(); ++k) {
        weights[k] = core.vectorInfluence[k].weight;
        indices[k] = float(AddBoneToMesh(mesh, core.vectorInfluence[k].boneId, maxBones));
    }
    Put(at(m_weights), weights);
    Put(at(m_matrixIndices), indices);
    ++mesh.vertexCount;
    return local;
}

int SkelHardwareModel::AddBoneToMesh(HardwareMesh& mesh, int boneId, int maxBones)
{
    const auto found = std::find(mesh.boneIds.begin(), mesh.boneIds.end(), boneId);
    if (found != mesh.boneIds.end())
        return int(found - mesh.boneIds.begin());
    if (int(mesh.boneIds.size()) >= maxBones)
        return -1;
    mesh.boneIds.push_back(boneId);
    return int(mesh.boneIds.size()) - 1;
}

// Ends the current hardware mesh: its vertices are forgotten by the reverse map, the next mesh
// starts after it in both buffers, and it takes its submesh's material.
void SkelHardwareModel::CloseMesh(Cut& cut, HardwareMesh& mesh, const SkelCoreSubmesh& submesh)
{
    for (int local = 0; local < mesh.vertexCount; ++local)
        cut.localOf[cut.remap[size_t(local)]] = -1;
    cut.base += mesh.vertexCount;
    cut.start += 3 * mesh.faceCount;
    const int material = submesh.GetCoreMaterialThreadId();
    if (material >= 0 && material < m_coreModel->GetCoreMaterialCount())
        mesh.coreMaterial = m_coreModel->GetCoreMaterial(material);
    m_meshes.push_back(std::move(mesh));
}

bool SkelHardwareModel::SelectHardwareMesh(int index)
{
    if (index < 0 || index >= int(m_meshes.size()))
        return false;
    m_selected = index;
    return true;
}

const SkelHardwareModel::HardwareMesh* SkelHardwareModel::Selected() const
{
    return m_selected >= 0 && m_selected < int(m_meshes.size()) ? &m_meshes[size_t(m_selected)] : nullptr;
}

int SkelHardwareModel::GetVertexCount() const { return Selected() ? Selected()->vertexCount : 0; }
int SkelHardwareModel::GetFaceCount() const { return Selected() ? Selected()->faceCount : 0; }
int SkelHardwareModel::GetBaseVertexIndex() const { return Selected() ? Selected()->baseVertexIndex : 0; }
int SkelHardwareModel::GetStartIndex() const { return Selected() ? Selected()->startIndex : 0; }
int SkelHardwareModel::GetBoneCount() const { return Selected() ? int(Selected()->boneIds.size()) : 0; }

int SkelHardwareModel::GetBoneId(int slot) const
{
    const HardwareMesh* mesh = Selected();
    return mesh && slot >= 0 && slot < int(mesh->boneIds.size()) ? mesh->boneIds[size_t(slot)] : -1;
}

// The bind pose of the bone in a palette slot, which the skinning programs combine with the
// bone's current pose.
SkelQuaternion SkelHardwareModel::GetRotationBoneSpace(int slot, const SkelSkeleton* skeleton) const
{
    const SkelBone* bone = skeleton ? skeleton->GetBone(GetBoneId(slot)) : nullptr;
    return bone ? bone->GetRotationBoneSpace() : SkelQuaternion();
}

SkelVector SkelHardwareModel::GetTranslationBoneSpace(int slot, const SkelSkeleton* skeleton) const
{
    const SkelBone* bone = skeleton ? skeleton->GetBone(GetBoneId(slot)) : nullptr;
    return bone ? bone->GetTranslationBoneSpace() : SkelVector();
}

SkelCoreMaterial::Color SkelHardwareModel::GetAmbientColor() const
{
    const HardwareMesh* mesh = Selected();
    return mesh && mesh->coreMaterial ? mesh->coreMaterial->GetAmbientColor() : SkelCoreMaterial::Color();
}

SkelCoreMaterial::Color SkelHardwareModel::GetDiffuseColor() const
{
    const HardwareMesh* mesh = Selected();
    return mesh && mesh->coreMaterial ? mesh->coreMaterial->GetDiffuseColor() : SkelCoreMaterial::Color();
}

SkelCoreMaterial::Color SkelHardwareModel::GetSpecularColor() const
{
    const HardwareMesh* mesh = Selected();
    return mesh && mesh->coreMaterial ? mesh->coreMaterial->GetSpecularColor() : SkelCoreMaterial::Color();
}

float SkelHardwareModel::GetShininess() const
{
    const HardwareMesh* mesh = Selected();
    return mesh && mesh->coreMaterial ? mesh->coreMaterial->GetShininess() : 50.0f;
}

uintptr_t SkelHardwareModel::GetMapUserData(int mapId) const
{
    const HardwareMesh* mesh = Selected();
    if (!mesh || !mesh->coreMaterial)
        return 0;
    if (mapId < 0 || mapId >= mesh->coreMaterial->GetMapCount()) {
        SkelError::SetLastError(SkelError::SKELERR_BAD_HANDLE, kSource, __LINE__);
        return 0;
    }
    return mesh->coreMaterial->GetMapUserData(mapId);
}
