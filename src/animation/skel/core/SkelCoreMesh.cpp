// The geometry of one mesh file: its submeshes by id.
#include "animation/skel/core/SkelCoreMesh.h"

#include "animation/skel/core/SkelCoreSubMorphTarget.h"
#include "animation/skel/core/SkelCoreSubmesh.h"
#include "animation/skel/base/SkelError.h"

// The mesh owns its submeshes.
SkelCoreMesh::~SkelCoreMesh()
{
    // Slots may be null, which delete accepts.
    for (SkelCoreSubmesh* submesh : m_vectorCoreSubmesh)
        delete submesh;
    m_vectorCoreSubmesh.clear();
}

// The id is the index in the list, so the first submesh gets 0. A null pointer is stored too and
// takes up an id.
int SkelCoreMesh::AddCoreSubmesh(SkelCoreSubmesh* submesh)
{
    m_vectorCoreSubmesh.push_back(submesh);
    return int(m_vectorCoreSubmesh.size()) - 1;
}

// The submesh of an id, or null (reported).
SkelCoreSubmesh* SkelCoreMesh::GetCoreSubmesh(int id)
{
    if (id < 0 || id >= int(m_vectorCoreSubmesh.size())) {
        SkelError::SetLastError(SkelError::SKELERR_BAD_HANDLE, "coremesh", __LINE__);
        return nullptr;
    }
    // Still null, with no error set, when the slot itself holds null.
    return m_vectorCoreSubmesh[id];
}

// Works in three passes: check that the meshes match, build one target per submesh, then attach
// them all. Submeshes are paired by index, so both meshes need the same order.
int SkelCoreMesh::AddAsMorphTarget(SkelCoreMesh* other)
{
    if (!other || other->m_vectorCoreSubmesh.size() != m_vectorCoreSubmesh.size()) {
        SkelError::SetLastError(SkelError::SKELERR_INTERNAL, "coremesh", __LINE__);
        return -1;
    }
    // Two empty meshes pass the size test above, and reading submesh 0 below would then be out of
    // bounds.
    if (m_vectorCoreSubmesh.empty()) {
        SkelError::SetLastError(SkelError::SKELERR_INTERNAL, "coremesh", __LINE__);
        return -1;
    }
    const size_t count = m_vectorCoreSubmesh.size();
    for (size_t i = 0; i < count; ++i) {
        const SkelCoreSubmesh* mine = m_vectorCoreSubmesh[i];
        const SkelCoreSubmesh* theirs = other->m_vectorCoreSubmesh[i];
        // Blend vertices are matched by index, so the counts must be equal.
        if (!mine || !theirs || mine->GetVertexCount() != theirs->GetVertexCount()) {
            SkelError::SetLastError(SkelError::SKELERR_INTERNAL, "coremesh", __LINE__);
            return -1;
        }
    }
    // Read before attaching, so with 2 targets present the new id is 2. It is taken from submesh 0
    // alone and fits the others only if they hold equally many.
    const int id = m_vectorCoreSubmesh[0]->GetCoreSubMorphTargetCount();

    // Build every target before attaching any, so a failure leaves the mesh unchanged.
    std::vector<SkelCoreSubMorphTarget*> targets(count, nullptr);
    for (size_t i = 0; i < count; ++i) {
        const auto& vertices = other->m_vectorCoreSubmesh[i]->GetVectorVertex();
        SkelCoreSubMorphTarget* target = new SkelCoreSubMorphTarget;
        if (!target || !target->Reserve(int(vertices.size()))) {
            // The failed target is not in the list yet, so it is deleted separately; entries not
            // reached are still null.
            delete target;
            for (SkelCoreSubMorphTarget* t : targets)
                delete t;
            SkelError::SetLastError(SkelError::SKELERR_ALLOC_FAILED, "coremesh", __LINE__);
            return -1;
        }
        for (size_t v = 0; v < vertices.size(); ++v)
            target->SetBlendVertex(int(v), {vertices[v].position, vertices[v].normal});
        targets[i] = target;
    }
    // The pointers are handed to the submeshes here, and this function no longer frees them.
    for (size_t i = 0; i < count; ++i)
        m_vectorCoreSubmesh[i]->AddCoreSubMorphTarget(targets[i]);
    return id;
}

// Scales every submesh's geometry by the factor.
void SkelCoreMesh::Scale(float factor)
{
    for (SkelCoreSubmesh* submesh : m_vectorCoreSubmesh) {
        if (submesh)
            submesh->Scale(factor);
    }
}
