// The shared bone hierarchy of a skinned model: bones by id, root ids, and names to ids.
#include "animation/skel/core/SkelCoreSkeleton.h"

#include "animation/skel/core/SkelCoreBone.h"
#include "animation/skel/base/SkelError.h"
#include "platform/Assert.h"

#include <cstdint>

// The skeleton owns its bones.
SkelCoreSkeleton::~SkelCoreSkeleton()
{
    for (SkelCoreBone* bone : m_vectorCoreBone)
        delete bone;
    m_vectorCoreBone.clear();
}

int SkelCoreSkeleton::AddCoreBone(SkelCoreBone* bone)
{
    VSK_ASSERT(bone, "a skeleton handed no bone to own");
    const int id = int(m_vectorCoreBone.size());
    m_vectorCoreBone.push_back(bone);
    if (bone->GetParentId() == -1)
        m_listRootCoreBoneId.push_back(id);
    MapCoreBoneName(id, bone->GetName());
    return id;
}

// Bind poses from every root down; a bone reachable twice is posed once.
void SkelCoreSkeleton::CalculateState()
{
    std::vector<uint8_t> visited(m_vectorCoreBone.size(), 0);
    for (int id : m_listRootCoreBoneId) {
        if (id < 0 || id >= int(m_vectorCoreBone.size()) || visited[id] || !m_vectorCoreBone[id])
            continue;
        visited[id] = 1;
        m_vectorCoreBone[id]->CalculateState(visited);
    }
}

// The core bone of an id, or null (reported).
SkelCoreBone* SkelCoreSkeleton::GetCoreBone(int id)
{
    if (id < 0 || id >= int(m_vectorCoreBone.size())) {
        SkelError::SetLastError(SkelError::SKELERR_BAD_HANDLE, "coreskeleton", __LINE__);
        return nullptr;
    }
    return m_vectorCoreBone[id];
}

// The id of a named bone, or -1 with a bad-handle error.
int SkelCoreSkeleton::GetCoreBoneId(const std::string& name)
{
    auto it = m_mapCoreBoneNames.find(name);
    if (it == m_mapCoreBoneNames.end()) {
        SkelError::SetLastError(SkelError::SKELERR_BAD_HANDLE, "coreskeleton", __LINE__);
        return -1;
    }
    return it->second;
}

SkelCoreBone* SkelCoreSkeleton::GetCoreBoneByName(const std::string& name) { return GetCoreBone(GetCoreBoneId(name)); }

// Maps a name to a bone id for lookups; false for an id outside the skeleton.
bool SkelCoreSkeleton::MapCoreBoneName(int id, const std::string& name)
{
    if (id < 0 || id >= int(m_vectorCoreBone.size()))
        return false;
    m_mapCoreBoneNames[name] = id;
    return true;
}

void SkelCoreSkeleton::CalculateBoundingBoxes(SkelCoreModel* coreModel)
{
    for (SkelCoreBone* bone : m_vectorCoreBone)
        if (bone)
            bone->CalculateBoundingBox(coreModel);
}

// Scales every bone's lengths, walking from the roots.
void SkelCoreSkeleton::Scale(float factor)
{
    std::vector<uint8_t> visited(m_vectorCoreBone.size(), 0);
    for (int id : m_listRootCoreBoneId) {
        if (id < 0 || id >= int(m_vectorCoreBone.size()) || visited[id] || !m_vectorCoreBone[id])
            continue;
        visited[id] = 1;
        m_vectorCoreBone[id]->Scale(factor, visited);
    }
}
