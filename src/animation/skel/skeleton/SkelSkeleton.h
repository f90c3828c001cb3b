#pragma once
#include "animation/skel/core/SkelCoreBone.h"
#include "animation/skel/base/SkelPoolAllocated.h"

#include <cstdint>
#include <utility>
#include <vector>

class SkelBone;
class SkelCoreSkeleton;
class SkelVector;

// A model's posed skeleton: one SkelBone per core bone (index = core bone id), owned; the
// core skeleton is borrowed and must outlive it. The walk scratch is sized at construction,
// so posing allocates nothing. Thread: the one that updates the model.
class SkelSkeleton : public Skel::pool_allocated<SkelSkeleton> {
public:
    // When a bone block cannot be had the error is recorded (3, source "skeleton") and the
    // skeleton keeps no bones.
    explicit SkelSkeleton(SkelCoreSkeleton* coreSkeleton);
    ~SkelSkeleton();
    SkelSkeleton(const SkelSkeleton&) = delete;
    SkelSkeleton& operator=(const SkelSkeleton&) = delete;

    void ClearState();
    void LockState();
    // Every bone from the core skeleton's root list in order (a root listed twice is walked once);
    // bounding boxes become stale.
    void CalculateState();
    void CalculateBoundingBoxes();
    // Axis-aligned box of the bones' absolute translations; untouched without bones.
    void GetBoneBoundingBox(float* min, float* max);
    int GetBonePoints(SkelVector* points) const;
    int GetBonePointsStatic(SkelVector* points) const;
    // Six floats per bone with a parent: the parent's then the bone's position.
    int GetBoneLines(float* lines) const;
    int GetBoneLinesStatic(float* lines) const;

    // Null for an id outside the bones.
    SkelBone* GetBone(int id) const
    {
        return id >= 0 && id < int(m_vectorBone.size()) ? m_vectorBone[id] : nullptr;
    }
    std::vector<SkelBone*>& GetVectorBone() { return m_vectorBone; }
    SkelCoreSkeleton* GetCoreSkeleton() const { return m_coreSkeleton; }

private:
    friend class SkelBone;
    using ChildIterator = SkelCoreBone::ChildList::const_iterator;
    struct WalkEntry {
        ChildIterator position;
        ChildIterator end;
        int parentId;
    };
    void BeginWalk();

    SkelCoreSkeleton* m_coreSkeleton;
    std::vector<SkelBone*> m_vectorBone;
    bool m_isBoundingBoxesComputed = false;
    std::vector<uint8_t> m_visited;
    std::vector<WalkEntry> m_walkStack;
};
