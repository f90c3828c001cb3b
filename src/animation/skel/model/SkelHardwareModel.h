#pragma once
#include "animation/skel/core/SkelCoreMaterial.h"
#include "animation/skel/base/SkelQuaternion.h"
#include "animation/skel/base/SkelVector.h"

#include <cstdint>
#include <vector>

class SkelCoreModel;
class SkelCoreSubmesh;
class SkelSkeleton;

// Cuts a core model's submeshes into hardware meshes: runs of faces whose vertices together
// use no more bones than one skinning draw can take. The interleaved vertex data and 16-bit
// mesh-local indices go into buffers the caller provides; the caller then selects each mesh,
// uploads its bones' bone-space transforms and draws its index range at its base vertex.
//
// Per vertex: position (3 floats), normal (3), blend weights (4), matrix indices (4 floats
// holding slot numbers; -1 for a bone past the budget, which only a face whose own corners need
// more bones than the budget brings, and which the skinning programs read as the identity), per
// texture set (u, v), per tangent set (x, y, z, cross factor).
class SkelHardwareModel {
public:
    struct HardwareMesh {
        std::vector<int> boneIds; // slot k is matrix index k in the vertex data
        int baseVertexIndex = 0;
        int vertexCount = 0;
        int startIndex = 0;
        int faceCount = 0;
        SkelCoreMaterial* coreMaterial = nullptr; // not owned, may be null
        int meshId = 0;
        int submeshId = 0;
    };

    static constexpr int kMaxSets = 8;
    // Local vertices of one hardware mesh: its indices stay well inside 16 bits.
    static constexpr int kMaxMeshVertices = 50000;

    explicit SkelHardwareModel(SkelCoreModel* coreModel) : m_coreModel(coreModel) {}

    // The buffers are the caller's: Load writes into them and the model keeps only pointers.
    void SetVertexBuffer(void* buffer, int stride) { m_positions = {static_cast<unsigned char*>(buffer), stride}; }
    void SetNormalBuffer(void* buffer, int stride) { m_normals = {static_cast<unsigned char*>(buffer), stride}; }
    void SetWeightBuffer(void* buffer, int stride) { m_weights = {static_cast<unsigned char*>(buffer), stride}; }
    void SetMatrixIndexBuffer(void* buffer, int stride) { m_matrixIndices = {static_cast<unsigned char*>(buffer), stride}; }
    // Ignored for a set outside 0..7.
    void SetTextureCoordBuffer(int set, void* buffer, int stride);
    void SetTextureCoordNum(int count);
    void SetTangentSpaceBuffer(int set, void* buffer, int stride);
    void SetIndexBuffer(uint16_t* buffer) { m_indices = buffer; }
    // An empty list means every core mesh.
    void SetCoreMeshIds(const std::vector<int>& ids) { m_coreMeshIds = ids; }

    // Cuts every listed core mesh, writing vertices from slot `baseVertexIndex` and indices
    // from slot `startIndex` on, at most `maxBones` bones per hardware mesh. The buffers hold
    // `vertexCapacity` vertex slots and `indexCapacity` index slots from their start. A missing
    // buffer fails with a bad-handle error before anything is written; a cut that would pass
    // a capacity, a mesh past kMaxMeshVertices or a face corner outside its submesh fails with
    // an internal error, nothing written past the buffers and this load's records dropped.
    bool Load(int baseVertexIndex, int startIndex, int maxBones, int vertexCapacity, int indexCapacity);

    int GetHardwareMeshCount() const { return int(m_meshes.size()); }
    std::vector<HardwareMesh>& GetVectorHardwareMesh() { return m_meshes; }
    const std::vector<HardwareMesh>& GetVectorHardwareMesh() const { return m_meshes; }
    // False, selection unchanged, for an index outside the meshes.
    bool SelectHardwareMesh(int index);

    // Of the selected mesh; 0 without a valid selection.
    int GetVertexCount() const;
    int GetFaceCount() const;
    int GetBaseVertexIndex() const;
    int GetStartIndex() const;
    int GetBoneCount() const;
    // -1 for a slot outside the selected mesh's bones.
    int GetBoneId(int slot) const;
    // The skeleton bone's bone-space transform of the slot; identity when there is none.
    SkelQuaternion GetRotationBoneSpace(int slot, const SkelSkeleton* skeleton) const;
    SkelVector GetTranslationBoneSpace(int slot, const SkelSkeleton* skeleton) const;

    // Of the selected mesh's material; zeros (shininess 50) without selection or material.
    SkelCoreMaterial::Color GetAmbientColor() const;
    SkelCoreMaterial::Color GetDiffuseColor() const;
    SkelCoreMaterial::Color GetSpecularColor() const;
    float GetShininess() const;
    uintptr_t GetMapUserData(int mapId) const;

    int GetTotalVertexCount() const { return m_totalVertexCount; }
    int GetTotalFaceCount() const { return m_totalFaceCount; }

private:
    struct Buffer {
        unsigned char* data = nullptr;
        int stride = 0;
    };
    struct Cut; // one load's running state

    const HardwareMesh* Selected() const;
    bool CanAddFace(const HardwareMesh& mesh, const SkelCoreSubmesh& submesh, int face, int maxBones) const;
    int AddVertex(Cut& cut, HardwareMesh& mesh, const SkelCoreSubmesh& submesh, int vertex, int maxBones);
    // The bone's slot in the mesh, appended while there is room; -1 once the mesh is full.
    static int AddBoneToMesh(HardwareMesh& mesh, int boneId, int maxBones);
    void CloseMesh(Cut& cut, HardwareMesh& mesh, const SkelCoreSubmesh& submesh);

    SkelCoreModel* m_coreModel;
    std::vector<HardwareMesh> m_meshes;
    int m_selected = -1;
    std::vector<int> m_coreMeshIds;
    Buffer m_positions, m_normals, m_weights, m_matrixIndices;
    Buffer m_textureCoords[kMaxSets];
    Buffer m_tangentSpaces[kMaxSets];
    int m_textureCoordNum = 0;
    uint16_t* m_indices = nullptr;
    int m_totalVertexCount = 0;
    int m_totalFaceCount = 0;
};
