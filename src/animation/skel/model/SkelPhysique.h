#pragma once
#include "animation/skel/base/SkelPoolAllocated.h"
#include "animation/skel/base/SkelVector.h"

class SkelModel;
class SkelSubmesh;

// The skinning of a model's submeshes: morph targets blended by the instance's weights, then
// every vertex, normal and tangent moved by its bone influences (weights used as stored),
// written straight into caller buffers at any stride. Positions are scaled by the axis
// factors (x negated by default); with normalisation on, normals and tangents are mirrored the
// same way and renormalised, and a zero sum stays (0, 0, 0). Influences naming no bone are
// skipped. The fill calls return the vertex count of the submesh's level of detail and write
// only those vertices; a null submesh or buffer gives 0. Borrows its model. Thread: the one
// that updates the model; no state between calls but the settings.
class SkelPhysique : public Skel::pool_allocated<SkelPhysique> {
public:
    explicit SkelPhysique(SkelModel* model) : m_model(model) {}

    // Strides are bytes from one record to the next; 0 or less selects the default (12).
    // When the submesh has springs and internal data, a vertex of spring weight other than 0
    // keeps the buffer's content: the springs own it.
    int CalculateVertices(SkelSubmesh* submesh, float* buffer, int stride = 0);
    int CalculateNormals(SkelSubmesh* submesh, float* buffer, int stride = 0);
    // Position then normal; default stride 24.
    int CalculateVerticesAndNormals(SkelSubmesh* submesh, float* buffer, int stride = 0);
    // Packed records of 6 + 2 n floats: position, the raw normal sum (no axis factors, no
    // normalisation), then (u, v) of sets 0 .. n - 1; springs are ignored. A submesh without
    // texture-coordinate sets writes positions and normals only; -1 when it has fewer than n
    // sets (or n is negative), 0 when one of the n sets is shorter than the vertex list.
    int CalculateVerticesNormalsAndTexCoords(SkelSubmesh* submesh, float* buffer, int numberOfSets = 1);
    // Tangent then the core cross factor; default stride 16. 0 for a set outside the
    // submesh's tangent sets or one whose tangents are off.
    int CalculateTangentSpaces(SkelSubmesh* submesh, int textureCoordinateId, float* buffer, int stride = 0);
    // One position with the axis factors and without the spring rule, for picking and attachment
    // points; (0, 0, 0) for an id outside the core vertices.
    SkelVector CalculateVertex(SkelSubmesh* submesh, int vertexId);
    // Refreshes the own positions, normals and enabled tangent sets of every submesh with
    // internal data (a tangent set whose own list was never filled is skipped).
    void Update();

    void SetNormalization(bool normalize) { m_isNormalize = normalize; }
    bool IsNormalization() const { return m_isNormalize; }
    // Axis factors scale positions per axis; directions are then divided by them and
    // renormalised. Each also switches normalisation on.
    void SetAxisFactorX(float factor);
    void SetAxisFactorY(float factor);
    void SetAxisFactorZ(float factor);

private:
    SkelModel* m_model;
    bool m_isNormalize = true;
    float m_axisFactorX = -1.0f;
    float m_axisFactorY = 1.0f;
    float m_axisFactorZ = 1.0f;
};
