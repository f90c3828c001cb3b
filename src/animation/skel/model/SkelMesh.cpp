// One model's instance of a core mesh: a submesh instance per core submesh, in core order, owned.
// The core mesh is borrowed and must outlive it. Thread: the one that updates the model.
#include "animation/skel/model/SkelMesh.h"

#include "animation/skel/core/SkelCoreMesh.h"
#include "animation/skel/core/SkelCoreModel.h"
#include "animation/skel/core/SkelCoreSubmesh.h"
#include "animation/skel/base/SkelError.h"
#include "animation/skel/model/SkelModel.h"
#include "animation/skel/model/SkelSubmesh.h"

namespace {
constexpr const char* kSource = "mesh";
}

// The model refuses to attach an incomplete mesh.
SkelMesh::SkelMesh(SkelCoreMesh* coreMesh) : m_coreMesh(coreMesh)
{
    const std::vector<SkelCoreSubmesh*>& coreSubmeshes = coreMesh->GetVectorCoreSubmesh();
    m_vectorSubmesh.reserve(coreSubmeshes.size());
    for (SkelCoreSubmesh* coreSubmesh : coreSubmeshes) {
        SkelSubmesh* submesh = coreSubmesh ? new SkelSubmesh(coreSubmesh) : nullptr;
        if (!submesh) {
            SkelError::SetLastError(SkelError::SKELERR_ALLOC_FAILED, kSource, __LINE__);
            for (SkelSubmesh* made : m_vectorSubmesh)
                delete made;
            m_vectorSubmesh.clear();
            m_isComplete = false;
            return;
        }
        m_vectorSubmesh.push_back(submesh);
    }
}

// The mesh owns its submesh instances.
SkelMesh::~SkelMesh()
{
    for (SkelSubmesh* submesh : m_vectorSubmesh)
        delete submesh;
    m_vectorSubmesh.clear();
}

SkelSubmesh* SkelMesh::GetSubmesh(int id) const
{
    if (id < 0 || id >= int(m_vectorSubmesh.size())) {
        SkelError::SetLastError(SkelError::SKELERR_BAD_HANDLE, kSource, __LINE__);
        return nullptr;
    }
    return m_vectorSubmesh[id];
}

// Passes the level of detail to every submesh.
void SkelMesh::SetLodLevel(float level)
{
    for (SkelSubmesh* submesh : m_vectorSubmesh)
        submesh->SetLodLevel(level);
}

void SkelMesh::SetMaterialSet(int setId)
{
    if (!m_model)
        return;
    SkelCoreModel* coreModel = m_model->GetCoreModel();
    for (SkelSubmesh* submesh : m_vectorSubmesh) {
        const int threadId = submesh->GetCoreSubmesh()->GetCoreMaterialThreadId();
        submesh->SetCoreMaterialId(coreModel->GetCoreMaterialId(threadId, setId));
    }
}

// Every submesh drops its own vertex copies.
void SkelMesh::DisableInternalData()
{
    for (SkelSubmesh* submesh : m_vectorSubmesh)
        submesh->DisableInternalData();
}

// So skinning may skip the bone range check.
void SkelMesh::CheckInfluences(int boneCount)
{
    for (SkelSubmesh* submesh : m_vectorSubmesh)
        submesh->CheckInfluences(boneCount);
}

bool SkelMesh::Validate(const char** why) const
{
    auto fail = [why](const char* text) {
        if (why)
            *why = text;
        return false;
    };
    if (!m_isComplete)
        return m_vectorSubmesh.empty() || fail("an incomplete mesh keeps submeshes");
    const std::vector<SkelCoreSubmesh*>& coreSubmeshes = m_coreMesh->GetVectorCoreSubmesh();
    if (m_vectorSubmesh.size() != coreSubmeshes.size())
        return fail("a mesh holds another number of submeshes than its core mesh");
    for (size_t i = 0; i < m_vectorSubmesh.size(); ++i) {
        if (!m_vectorSubmesh[i] || m_vectorSubmesh[i]->GetCoreSubmesh() != coreSubmeshes[i])
            return fail("a submesh stands out of its core submesh's place");
    }
    return true;
}
