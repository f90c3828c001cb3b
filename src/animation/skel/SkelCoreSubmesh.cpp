/*
 * Stores a submesh's vertices, faces, texture coordinates, springs and morph targets in parallel
 * arrays. Reserve sizes the arrays and must come first, because the setters only overwrite
 * existing slots and answer false for an id outside them. Morph targets are separate: they are
 * appended one by one and owned by the submesh.
 */
#include "animation/skel/SkelCoreSubmesh.h"

#include "animation/skel/SkelCoreSubMorphTarget.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace {
// Above this a submesh is not real data; refusing early keeps a corrupt count from reaching
// the allocator at all.
constexpr uint64_t kMaxReserveBytes = uint64_t(1) << 31;
} // namespace

SkelCoreSubmesh::~SkelCoreSubmesh()
{
    for (SkelCoreSubMorphTarget* target : m_vectorCoreSubMorphTarget)
        delete target;
}

// Replaces the old contents with default values instead of keeping them, so a second call discards
// what the setters stored. Morph targets are not touched.
bool SkelCoreSubmesh::Reserve(int vertexCount, int textureCoordinateCount, int faceCount, int springCount)
{
    if (vertexCount < 0 || textureCoordinateCount < 0 || faceCount < 0 || springCount < 0)
        return false;
    const uint64_t v = uint64_t(vertexCount);
    const uint64_t m = uint64_t(textureCoordinateCount);
    // Each texture set costs two vector headers, one for coordinates and one for tangents, plus
    // one coordinate per vertex: 1000 vertices and 2 sets need 2000 coordinates.
    uint64_t bytes = v * sizeof(Vertex) + m * (sizeof(std::vector<TextureCoordinate>) * 2 + v * sizeof(TextureCoordinate))
                     + uint64_t(faceCount) * sizeof(Face) + uint64_t(springCount) * sizeof(Spring);
    if (springCount > 0)
        bytes += v * sizeof(PhysicalProperty);
    if (bytes > kMaxReserveBytes)
        return false;
    try {
        // Everything is built in locals first, so an allocation that throws leaves the members as
        // they were.
        std::vector<Vertex> vertices(vertexCount);
        std::vector<bool> enabled(textureCoordinateCount, false);
        // Tangent arrays start empty, one per texture set, with their flags off.
        std::vector<std::vector<TangentSpace>> tangents(textureCoordinateCount);
        std::vector<std::vector<TextureCoordinate>> coordinates(textureCoordinateCount,
                                                                std::vector<TextureCoordinate>(vertexCount));
        std::vector<Face> faces(faceCount);
        std::vector<Spring> springs(springCount);
        // Physical properties exist per vertex, but only when there are springs.
        std::vector<PhysicalProperty> properties(springCount > 0 ? vertexCount : 0);
        // The swaps allocate nothing; the old arrays end up in the locals and are freed when the
        // block ends.
        m_vectorVertex.swap(vertices);
        m_vectorTangentsEnabled.swap(enabled);
        m_vectorvectorTangentSpace.swap(tangents);
        m_vectorvectorTextureCoordinate.swap(coordinates);
        m_vectorFace.swap(faces);
        m_vectorSpring.swap(springs);
        m_vectorPhysicalProperty.swap(properties);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool SkelCoreSubmesh::EnableTangents(int textureCoordinateId, bool enabled)
{
    if (textureCoordinateId < 0 || textureCoordinateId >= int(m_vectorTangentsEnabled.size()))
        return false;
    m_vectorTangentsEnabled[textureCoordinateId] = enabled;
    // Switching off also drops the set's tangents, while switching on only sets the flag.
    if (!enabled)
        m_vectorvectorTangentSpace[textureCoordinateId].clear();
    return true;
}

bool SkelCoreSubmesh::SetVertex(int vertexId, const Vertex& vertex)
{
    if (vertexId < 0 || vertexId >= int(m_vectorVertex.size()))
        return false;
    m_vectorVertex[vertexId] = vertex;
    return true;
}

bool SkelCoreSubmesh::SetTextureCoordinate(int vertexId, int textureCoordinateId, const TextureCoordinate& tc)
{
    if (textureCoordinateId < 0 || textureCoordinateId >= int(m_vectorvectorTextureCoordinate.size()))
        return false;
    auto& set = m_vectorvectorTextureCoordinate[textureCoordinateId];
    if (vertexId < 0 || vertexId >= int(set.size()))
        return false;
    set[vertexId] = tc;
    return true;
}

bool SkelCoreSubmesh::SetPhysicalProperty(int vertexId, const PhysicalProperty& property)
{
    // Without springs this array is empty, so every id is refused.
    if (vertexId < 0 || vertexId >= int(m_vectorPhysicalProperty.size()))
        return false;
    m_vectorPhysicalProperty[vertexId] = property;
    return true;
}

bool SkelCoreSubmesh::SetSpring(int springId, const Spring& spring)
{
    if (springId < 0 || springId >= int(m_vectorSpring.size()))
        return false;
    m_vectorSpring[springId] = spring;
    return true;
}

bool SkelCoreSubmesh::SetFace(int faceId, const Face& face)
{
    if (faceId < 0 || faceId >= int(m_vectorFace.size()))
        return false;
    m_vectorFace[faceId] = face;
    return true;
}

int SkelCoreSubmesh::AddCoreSubMorphTarget(SkelCoreSubMorphTarget* target)
{
    // The destructor deletes the target, so it must come from new and be added only once. Its id
    // is its position in the list.
    m_vectorCoreSubMorphTarget.push_back(target);
    return int(m_vectorCoreSubMorphTarget.size()) - 1;
}

SkelCoreSubMorphTarget* SkelCoreSubmesh::GetCoreSubMorphTarget(int id)
{
    if (id < 0 || id >= int(m_vectorCoreSubMorphTarget.size()))
        return nullptr;
    return m_vectorCoreSubMorphTarget[id];
}

void SkelCoreSubmesh::Scale(float factor)
{
    for (Vertex& vertex : m_vectorVertex)
        vertex.position *= factor;
    // Springs are not rescaled. They survive a factor within about 0.1 of 1, such as 1.05, but a
    // factor of 1.2 removes them together with the physical properties, and SetSpring then refuses
    // every id until the next Reserve.
    if (!m_vectorSpring.empty() && std::fabs(factor - 1.0f) > 0.1f) {
        m_vectorSpring.clear();
        m_vectorPhysicalProperty.clear();
    }
}
