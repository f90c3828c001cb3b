// The geometry of one submesh: vertices with influences, texture coordinates, tangents, springs,
// faces and morph targets.
#include "animation/skel/core/SkelCoreSubmesh.h"

#include "animation/skel/core/SkelCoreSubMorphTarget.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace {
// Above this a submesh is not real data; refusing early keeps a corrupt count from reaching
// the allocator at all.
constexpr uint64_t kMaxReserveBytes = uint64_t(1) << 31;
} // namespace

// The submesh owns its morph targets.
SkelCoreSubmesh::~SkelCoreSubmesh()
{
    for (SkelCoreSubMorphTarget* target : m_vectorCoreSubMorphTarget)
        delete target;
}

// The old tables are kept until all new ones exist, so a failure (a count too large or memory
// refused) leaves the submesh as it was.
bool SkelCoreSubmesh::Reserve(int vertexCount, int textureCoordinateCount, int faceCount, int springCount)
{
    if (vertexCount < 0 || textureCoordinateCount < 0 || faceCount < 0 || springCount < 0)
        return false;
    const uint64_t v = uint64_t(vertexCount);
    const uint64_t m = uint64_t(textureCoordinateCount);
    uint64_t bytes = v * sizeof(Vertex) + m * (sizeof(std::vector<TextureCoordinate>) * 2 + v * sizeof(TextureCoordinate))
                     + uint64_t(faceCount) * sizeof(Face) + uint64_t(springCount) * sizeof(Spring);
    if (springCount > 0)
        bytes += v * sizeof(PhysicalProperty);
    if (bytes > kMaxReserveBytes)
        return false;
    try {
        std::vector<Vertex> vertices(vertexCount);
        std::vector<bool> enabled(textureCoordinateCount, false);
        std::vector<std::vector<TangentSpace>> tangents(textureCoordinateCount);
        for (int i = 0; i < textureCoordinateCount && i < int(m_vectorTangentsEnabled.size()); ++i) {
            enabled[i] = m_vectorTangentsEnabled[i];
            if (enabled[i])
                tangents[i].resize(vertexCount);
        }
        std::vector<std::vector<TextureCoordinate>> coordinates(textureCoordinateCount,
                                                                std::vector<TextureCoordinate>(vertexCount));
        std::vector<Face> faces(faceCount);
        std::vector<Spring> springs(springCount);
        std::vector<PhysicalProperty> properties(springCount > 0 ? vertexCount : 0);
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
    std::vector<TangentSpace>& tangents = m_vectorvectorTangentSpace[textureCoordinateId];
    if (!enabled) {
        tangents.clear();
        return true;
    }
    TangentSpace blank;
    blank.crossFactor = 1.0f;
    try {
        tangents.assign(m_vectorVertex.size(), blank);
    } catch (const std::exception&) {
        m_vectorTangentsEnabled[textureCoordinateId] = false;
        tangents.clear();
        return false;
    }
    // Faces come from files: a corner outside the vertices or coordinates is skipped.
    const size_t limit = std::min(m_vectorVertex.size(), m_vectorvectorTextureCoordinate[textureCoordinateId].size());
    for (const Face& face : m_vectorFace) {
        const int a = face.vertexId[0], b = face.vertexId[1], c = face.vertexId[2];
        if (size_t(a) >= limit || size_t(b) >= limit || size_t(c) >= limit)
            continue;
        UpdateTangentVector(a, b, c, textureCoordinateId);
        UpdateTangentVector(b, c, a, textureCoordinateId);
        UpdateTangentVector(c, a, b, textureCoordinateId);
    }
    for (TangentSpace& space : tangents)
        space.tangent.Normalize();
    return true;
}

// The tangent at corner v0 of a face: the direction in which u grows, from the uv and position
// differences along the two edges, made perpendicular to v0's normal.
void SkelCoreSubmesh::UpdateTangentVector(int v0, int v1, int v2, int textureCoordinateId)
{
    const std::vector<TextureCoordinate>& uv = m_vectorvectorTextureCoordinate[textureCoordinateId];
    const double du1 = double(uv[v1].u) - double(uv[v0].u);
    const double dv1 = double(uv[v1].v) - double(uv[v0].v);
    const double du2 = double(uv[v2].u) - double(uv[v0].u);
    const double dv2 = double(uv[v2].v) - double(uv[v0].v);
    const double prod1 = du1 * dv2 - dv1 * du2;
    const double prod2 = dv1 * du2 - du1 * dv2;
    // Equal or collinear coordinates span no u direction: the corner adds nothing.
    if (std::fabs(prod1) < 1e-6 || std::fabs(prod2) < 1e-6)
        return;
    const float x = float(dv2 / prod1);
    const float y = float(dv1 / prod2);
    const Vertex& a = m_vectorVertex[v0];
    const SkelVector e1 = m_vectorVertex[v1].position - a.position;
    const SkelVector e2 = m_vectorVertex[v2].position - a.position;
    SkelVector tangent = e1 * x + e2 * y;
    tangent -= a.normal * SkelVector::Dot(tangent, a.normal);
    tangent.Normalize();
    m_vectorvectorTangentSpace[textureCoordinateId][v0].tangent += tangent;
}

// False for a set that does not exist.
bool SkelCoreSubmesh::IsTangentsEnabled(int textureCoordinateId) const
{
    if (textureCoordinateId < 0 || textureCoordinateId >= int(m_vectorTangentsEnabled.size()))
        return false;
    return m_vectorTangentsEnabled[textureCoordinateId];
}

bool SkelCoreSubmesh::SetTangentSpace(int vertexId, int textureCoordinateId, const SkelVector& tangent, float crossFactor)
{
    if (!IsTangentsEnabled(textureCoordinateId))
        return false;
    std::vector<TangentSpace>& tangents = m_vectorvectorTangentSpace[textureCoordinateId];
    if (vertexId < 0 || vertexId >= int(tangents.size()))
        return false;
    tangents[vertexId].tangent = tangent;
    tangents[vertexId].crossFactor = crossFactor;
    return true;
}

// Setters answer false for an index outside the tables and change nothing.
bool SkelCoreSubmesh::SetVertex(int vertexId, const Vertex& vertex)
{
    if (vertexId < 0 || vertexId >= int(m_vectorVertex.size()))
        return false;
    m_vectorVertex[vertexId] = vertex;
    return true;
}

// A texture coordinate of one vertex in one set.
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

// A vertex's spring weight.
bool SkelCoreSubmesh::SetPhysicalProperty(int vertexId, const PhysicalProperty& property)
{
    if (vertexId < 0 || vertexId >= int(m_vectorPhysicalProperty.size()))
        return false;
    m_vectorPhysicalProperty[vertexId] = property;
    return true;
}

// A spring between two vertices.
bool SkelCoreSubmesh::SetSpring(int springId, const Spring& spring)
{
    if (springId < 0 || springId >= int(m_vectorSpring.size()))
        return false;
    m_vectorSpring[springId] = spring;
    return true;
}

// A face's three corners.
bool SkelCoreSubmesh::SetFace(int faceId, const Face& face)
{
    if (faceId < 0 || faceId >= int(m_vectorFace.size()))
        return false;
    m_vectorFace[faceId] = face;
    return true;
}

int SkelCoreSubmesh::AddCoreSubMorphTarget(SkelCoreSubMorphTarget* target)
{
    m_vectorCoreSubMorphTarget.push_back(target);
    return int(m_vectorCoreSubMorphTarget.size()) - 1;
}

// The morph target of an id, or null.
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
    if (!m_vectorSpring.empty() && std::fabs(factor - 1.0f) > 0.1f) {
        m_vectorSpring.clear();
        m_vectorPhysicalProperty.clear();
    }
}
