#pragma once
#include "animation/skel/core/SkelCoreMaterial.h"
#include "animation/skel/base/SkelPoolAllocated.h"

#include <cstdint>

class SkelModel;
class SkelSubmesh;

// The read side of a model for drawing: select one submesh of one attached mesh, then pull
// its deformed geometry, faces and material into caller buffers. A submesh with internal data
// hands out copies of its own lists; any other is skinned on the fly straight into the buffer.
// Strides are bytes, 0 or less meaning packed. The getters other than the counts need a
// selection (they answer 0, -1 or the no-material values without one). Failures record error
// 2 (source "renderer"). Borrows its model. Thread: the one that updates the model.
class SkelRenderer : public Skel::pool_allocated<SkelRenderer> {
public:
    explicit SkelRenderer(SkelModel* model) : m_model(model) {}

    // Selects submesh 0 of mesh 0; false with error 2 without meshes.
    bool BeginRendering();
    void EndRendering() { m_selectedSubmesh = nullptr; }
    bool SelectMeshSubmesh(int meshId, int submeshId);
    int GetMeshCount() const;
    // 0 with error 2 for a mesh index outside the meshes.
    int GetSubmeshCount(int meshId) const;

    int GetVertexCount() const;
    int GetFaceCount() const;
    // Three 16-bit indices per face; returns the face count.
    int GetFaces(uint16_t* faces) const;
    int GetVertices(float* buffer, int stride = 0);
    int GetNormals(float* buffer, int stride = 0);
    int GetVerticesAndNormals(float* buffer, int stride = 0);
    // -1 with error 2 for a set outside the tangent sets or one whose tangents are off; 0 when
    // the data is not there yet.
    int GetTangentSpaces(int textureCoordinateId, float* buffer, int stride = 0);
    // The core (u, v) pairs; -1 with error 2 for a set outside the sets.
    int GetTextureCoordinates(int textureCoordinateId, float* buffer, int stride = 0);
    // Packed records of 6 + 2 n floats (position, normal, (u, v) of sets 0 .. n - 1); a
    // submesh without sets writes positions and normals only; -1 with error 2 when it has
    // fewer than n sets.
    int GetVerticesNormalsAndTexCoords(float* buffer, int numberOfSets = 1);
    bool IsTangentsEnabled(int textureCoordinateId) const;
    void SetNormalization(bool normalize);

    // Of the selected submesh's material; without one (0, 0, 0, 0), (192, 192, 192, 192),
    // (255, 255, 255, 0), 50 and no maps.
    SkelCoreMaterial::Color GetAmbientColor() const;
    SkelCoreMaterial::Color GetDiffuseColor() const;
    SkelCoreMaterial::Color GetSpecularColor() const;
    float GetShininess() const;
    int GetMapCount() const;
    // The value an application stored on a map (a texture handle, typically); 0 without a
    // material; 0 with error 2 for an index outside the maps.
    uintptr_t GetMapUserData(int mapId) const;

    SkelSubmesh* GetSelectedSubmesh() const { return m_selectedSubmesh; }

private:
    SkelCoreMaterial* Material() const;

    SkelModel* m_model;
    SkelSubmesh* m_selectedSubmesh = nullptr;
};
