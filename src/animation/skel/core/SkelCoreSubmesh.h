#pragma once
#include "animation/skel/base/SkelPoolAllocated.h"
#include "animation/skel/base/SkelVector.h"

#include <cstdint>
#include <vector>

class SkelCoreSubMorphTarget;

// The geometry of one submesh: vertices with influences, texture coordinates, tangents,
// springs, faces and morph targets.
class SkelCoreSubmesh : public Skel::pool_allocated<SkelCoreSubmesh> {
public:
    struct Influence {
        int boneId = 0;
        float weight = 0.0f;
    };
    struct Vertex : Skel::pool_allocated<Vertex> {
        SkelVector position;
        SkelVector normal;
        std::vector<Influence> vectorInfluence;
        int collapseId = -1;
        int faceCollapseCount = 0;
    };
    struct TangentSpace {
        SkelVector tangent;
        float crossFactor = 0.0f;
    };
    struct TextureCoordinate {
        float u = 0.0f, v = 0.0f;
    };
    struct PhysicalProperty {
        float weight = 0.0f;
    };
    struct Face {
        uint16_t vertexId[3] = {0, 0, 0};
    };
    struct Spring {
        int vertexId[2] = {0, 0};
        float springCoefficient = 0.0f;
        float idleLength = 0.0f;
    };

    SkelCoreSubmesh() = default;
    ~SkelCoreSubmesh();
    SkelCoreSubmesh(const SkelCoreSubmesh&) = delete;
    SkelCoreSubmesh& operator=(const SkelCoreSubmesh&) = delete;

    // Sizes every list for the counts given; the tangent switches of sets that survive are kept.
    // False, with nothing changed, for a negative count or when the storage cannot be had.
    bool Reserve(int vertexCount, int textureCoordinateCount, int faceCount, int springCount);

    int GetVertexCount() const { return int(m_vectorVertex.size()); }
    int GetFaceCount() const { return int(m_vectorFace.size()); }
    int GetSpringCount() const { return int(m_vectorSpring.size()); }
    int GetLodCount() const { return m_lodCount; }
    void SetLodCount(int count) { m_lodCount = count; }
    int GetCoreMaterialThreadId() const { return m_coreMaterialThreadId; }
    void SetCoreMaterialThreadId(int id) { m_coreMaterialThreadId = id; }

    std::vector<Vertex>& GetVectorVertex() { return m_vectorVertex; }
    std::vector<Face>& GetVectorFace() { return m_vectorFace; }
    std::vector<PhysicalProperty>& GetVectorPhysicalProperty() { return m_vectorPhysicalProperty; }
    std::vector<Spring>& GetVectorSpring() { return m_vectorSpring; }
    std::vector<std::vector<TextureCoordinate>>& GetVectorVectorTextureCoordinate() { return m_vectorvectorTextureCoordinate; }
    std::vector<std::vector<TangentSpace>>& GetVectorVectorTangentSpace() { return m_vectorvectorTangentSpace; }
    std::vector<bool>& GetVectorTangentsEnabled() { return m_vectorTangentsEnabled; }
    const std::vector<Vertex>& GetVectorVertex() const { return m_vectorVertex; }
    const std::vector<Face>& GetVectorFace() const { return m_vectorFace; }
    const std::vector<PhysicalProperty>& GetVectorPhysicalProperty() const { return m_vectorPhysicalProperty; }
    const std::vector<Spring>& GetVectorSpring() const { return m_vectorSpring; }
    const std::vector<std::vector<TextureCoordinate>>& GetVectorVectorTextureCoordinate() const { return m_vectorvectorTextureCoordinate; }
    const std::vector<std::vector<TangentSpace>>& GetVectorVectorTangentSpace() const { return m_vectorvectorTangentSpace; }
    const std::vector<bool>& GetVectorTangentsEnabled() const { return m_vectorTangentsEnabled; }

    // Switches the tangent spaces of one texture-coordinate set. Enabling computes them from
    // the faces: per corner the texture-space u direction, made normal to the corner's
    // normal, summed over the corners of each vertex and normalised; cross factor 1. A vertex
    // that only degenerate corners touch keeps (0, 0, 0). Disabling empties the set's list.
    // False for a set id outside the sets.
    bool EnableTangents(int textureCoordinateId, bool enabled);
    bool IsTangentsEnabled(int textureCoordinateId) const;
    // False for ids outside the lists or a set whose tangents are off.
    bool SetTangentSpace(int vertexId, int textureCoordinateId, const SkelVector& tangent, float crossFactor);
    bool SetVertex(int vertexId, const Vertex& vertex);
    bool SetTextureCoordinate(int vertexId, int textureCoordinateId, const TextureCoordinate& tc);
    bool SetPhysicalProperty(int vertexId, const PhysicalProperty& property);
    bool SetSpring(int springId, const Spring& spring);
    bool SetFace(int faceId, const Face& face);

    // Takes ownership; returns the new morph target's id.
    int AddCoreSubMorphTarget(SkelCoreSubMorphTarget* target);
    SkelCoreSubMorphTarget* GetCoreSubMorphTarget(int id);
    int GetCoreSubMorphTargetCount() const { return int(m_vectorCoreSubMorphTarget.size()); }
    std::vector<SkelCoreSubMorphTarget*>& GetVectorCoreSubMorphTarget() { return m_vectorCoreSubMorphTarget; }
    const std::vector<SkelCoreSubMorphTarget*>& GetVectorCoreSubMorphTarget() const { return m_vectorCoreSubMorphTarget; }

    // Scales positions; a change of more than 10% also drops springs and their weights, whose
    // lengths would no longer fit.
    void Scale(float factor);

private:
    // Adds the tangent of the face corner v0 (corners v0, v1, v2) to v0's tangent of that
    // coordinate set; nothing when the corners' coordinates span no u direction.
    void UpdateTangentVector(int v0, int v1, int v2, int textureCoordinateId);

    std::vector<Vertex> m_vectorVertex;
    std::vector<bool> m_vectorTangentsEnabled;
    std::vector<std::vector<TangentSpace>> m_vectorvectorTangentSpace;
    std::vector<std::vector<TextureCoordinate>> m_vectorvectorTextureCoordinate;
    std::vector<PhysicalProperty> m_vectorPhysicalProperty;
    std::vector<Face> m_vectorFace;
    std::vector<Spring> m_vectorSpring;
    std::vector<SkelCoreSubMorphTarget*> m_vectorCoreSubMorphTarget;
    int m_coreMaterialThreadId = 0;
    int m_lodCount = 0;
};
