#pragma once
#include "animation/skel/base/SkelPoolAllocated.h"
#include "platform/Assert.h"

#include <list>
#include <map>
#include <string>
#include <vector>

class SkelCoreBone;
class SkelCoreModel;

// The shared bone hierarchy of a skinned model: bones by id, root ids, and names to ids.
class SkelCoreSkeleton : public Skel::pool_allocated<SkelCoreSkeleton> {
public:
    using RootList = std::list<int, Skel::node_allocator<int>>;
    using NameMap = std::map<std::string, int, std::less<std::string>,
                             Skel::node_allocator<std::pair<const std::string, int>>>;

    SkelCoreSkeleton() = default;
    ~SkelCoreSkeleton();
    SkelCoreSkeleton(const SkelCoreSkeleton&) = delete;
    SkelCoreSkeleton& operator=(const SkelCoreSkeleton&) = delete;

    // Takes ownership; returns the new bone's id, given in order of adding. A bone without a
    // parent becomes a root; a name added twice maps to the later bone.
    int AddCoreBone(SkelCoreBone* bone);
    void CalculateState();
    SkelCoreBone* GetCoreBone(int id);
    int GetCoreBoneId(const std::string& name);
    SkelCoreBone* GetCoreBoneByName(const std::string& name);
    bool MapCoreBoneName(int id, const std::string& name);
    // Every bone, in id order, gathers its bounding data from the model's meshes
    // (SkelCoreBone::CalculateBoundingBox).
    void CalculateBoundingBoxes(SkelCoreModel* coreModel);
    void Scale(float factor);

    RootList& GetListRootCoreBoneId() { return m_listRootCoreBoneId; }
    const RootList& GetListRootCoreBoneId() const { return m_listRootCoreBoneId; }
    std::vector<SkelCoreBone*>& GetVectorCoreBone() { return m_vectorCoreBone; }
    const std::vector<SkelCoreBone*>& GetVectorCoreBone() const { return m_vectorCoreBone; }
    int GetCoreBoneCount() const { return int(m_vectorCoreBone.size()); }

    void IncRef() { ++m_referenceCount; }
    bool DecRef()
    {
        VSK_ASSERT(m_referenceCount > 0, "a skeleton reference given back that was never taken");
        return --m_referenceCount <= 0;
    }
    int GetReferenceCount() const { return m_referenceCount; }

private:
    std::vector<SkelCoreBone*> m_vectorCoreBone;
    NameMap m_mapCoreBoneNames;
    RootList m_listRootCoreBoneId;
    int m_referenceCount = 0;
};
