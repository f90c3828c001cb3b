#pragma once
#include "animation/skel/core/SkelCoreSubmesh.h"
#include "animation/skel/base/SkelPoolAllocated.h"
#include "animation/skel/base/SkelVector.h"

#include <cstdint>
#include <vector>

// One model's instance of a core submesh: its level of detail (vertices in use and faces
// rewritten onto them), chosen material, morph-target weights and, for submeshes with springs,
// its own deformed copy of the geometry (internal data). The core submesh is borrowed and must
// outlive the instance. Thread: the one that updates the model.
class SkelSubmesh : public Skel::pool_allocated<SkelSubmesh> {
public:
    // Per-vertex state of the cloth springs; all zero when default-made.
    struct PhysicalProperty {
        SkelVector position;
        SkelVector positionOld;
        SkelVector force;
    };

    // Level 1, no material (-1), every morph weight 0. Internal data (its own positions and
    // normals, which the skinning and the springs update) only when the core submesh has a spring.
    explicit SkelSubmesh(SkelCoreSubmesh* coreSubmesh);
    SkelSubmesh(const SkelSubmesh&) = delete;
    SkelSubmesh& operator=(const SkelSubmesh&) = delete;

    SkelCoreSubmesh* GetCoreSubmesh() const { return m_coreSubmesh; }
    int GetCoreMaterialId() const { return m_coreMaterialId; }
    void SetCoreMaterialId(int id) { m_coreMaterialId = id; }
    int GetVertexCount() const { return m_vertexCount; }
    int GetFaceCount() const { return m_faceCount; }
    // Copies the faces of the current level (three 16-bit indices each, rewritten onto the
    // vertices still in use); returns their count.
    int GetFaces(uint16_t* faces) const;

    // Level 1 is full detail, 0 the coarsest; clamped to 0..1 (NaN counts as 0). A collapse walk
    // that leaves the core vertices (a collapse id of -1 reads as 65535) or finds no kept vertex
    // within core-vertex-count steps ends at index 0; the face count stays within 0 .. core face
    // count.
    void SetLodLevel(float level);

    bool HasInternalData() const { return m_isInternalData; }
    // Drops the own geometry for good, which is then skinned on demand from the core; nothing
    // happens without it.
    void DisableInternalData();
    std::vector<SkelVector>& GetVectorVertex() { return m_vectorVertex; }
    std::vector<SkelVector>& GetVectorNormal() { return m_vectorNormal; }
    std::vector<std::vector<SkelCoreSubmesh::TangentSpace>>& GetVectorVectorTangentSpace() { return m_vectorvectorTangentSpace; }
    std::vector<PhysicalProperty>& GetVectorPhysicalProperty() { return m_vectorPhysicalProperty; }

    bool IsTangentsEnabled(int textureCoordinateId) const;
    // Switches the set in the core submesh, then fills or empties the own list of that set.
    // False, with nothing changed, for a set id outside the sets.
    bool EnableTangents(int textureCoordinateId, bool enabled);

    // Ids outside the weights are ignored (reads give 0).
    void SetMorphTargetWeight(int morphTargetId, float weight);
    float GetMorphTargetWeight(int morphTargetId) const;
    int GetMorphTargetWeightCount() const { return int(m_vectorMorphTargetWeight.size()); }
    std::vector<float>& GetVectorMorphTargetWeight() { return m_vectorMorphTargetWeight; }
    // The share of the rest pose: 1 minus the weights summed in id order.
    float GetBaseWeight() const;

    // True once every influence's bone id has been found below the model's bone count; until
    // then the skinning checks each id.
    bool AreInfluencesChecked() const { return m_isInfluencesChecked; }
    void CheckInfluences(int boneCount);

private:
    SkelCoreSubmesh* m_coreSubmesh;
    std::vector<float> m_vectorMorphTargetWeight;
    std::vector<SkelVector> m_vectorVertex;
    std::vector<SkelVector> m_vectorNormal;
    std::vector<std::vector<SkelCoreSubmesh::TangentSpace>> m_vectorvectorTangentSpace;
    std::vector<SkelCoreSubmesh::Face> m_vectorFace;
    std::vector<PhysicalProperty> m_vectorPhysicalProperty;
    int m_vertexCount = 0;
    int m_faceCount = 0;
    int m_coreMaterialId = -1;
    bool m_isInternalData = false;
    bool m_isInfluencesChecked = false;
};
