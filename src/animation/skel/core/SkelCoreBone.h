#pragma once
#include "animation/skel/base/SkelBoundingBox.h"
#include "animation/skel/base/SkelPoolAllocated.h"
#include "animation/skel/base/SkelQuaternion.h"
#include "animation/skel/base/SkelVector.h"

#include <cstdint>
#include <list>
#include <string>
#include <vector>

class SkelCoreModel;
class SkelCoreSkeleton;

// One bone of a core skeleton: name, parent and child ids, rest transform relative to the
// parent, its model-space result and its bone-space transform.
class SkelCoreBone : public Skel::pool_allocated<SkelCoreBone> {
public:
    using ChildList = std::list<int, Skel::node_allocator<int>>;

    explicit SkelCoreBone(const std::string& name);
    ~SkelCoreBone() = default;

    void AddChildId(int id) { m_listChildId.push_back(id); }

    // Model-space state of this bone and then of its descendants, depth first in child-list
    // order. Child ids that name no bone, or a bone whose parent id names another bone, are
    // skipped and each bone is visited once per walk; a bone whose parent id names no bone keeps
    // its state.
    void CalculateState();
    // The same walk, sharing `visited` (one flag per bone id) with the caller's other walks.
    void CalculateState(std::vector<uint8_t>& visited);
    // Multiplies the relative, absolute and bone-space translations of this bone and its
    // descendants by the factor (same walk as CalculateState).
    void Scale(float factor);
    void Scale(float factor, std::vector<uint8_t>& visited);

    // For culling and cloth collision: gathers the bone's bounding data from the bind-pose
    // vertices of every springless core submesh of the model that this bone drives with a
    // weight above 0.5: six planes along the bone's own axes and the farthest vertex along
    // each. Marks the data precomputed even when no vertex qualifies (the points then stay at
    // the origin).
    void CalculateBoundingBox(SkelCoreModel* coreModel);
    // Bounding point 0..5; other indices leave `point` alone.
    void GetBoundingData(int index, SkelVector& point) const;
    bool IsBoundingBoxPrecomputed() const { return m_boundingBoxPrecomputed; }
    const SkelBoundingBox& GetBoundingBox() const { return m_boundingBox; }

    const std::string& GetName() const { return m_name; }
    SkelCoreSkeleton* GetCoreSkeleton() const { return m_coreSkeleton; }
    int GetParentId() const { return m_parentId; }
    ChildList& GetListChildId() { return m_listChildId; }
    const ChildList& GetListChildId() const { return m_listChildId; }
    const SkelVector& GetTranslation() const { return m_translation; }
    const SkelQuaternion& GetRotation() const { return m_rotation; }
    const SkelVector& GetTranslationAbsolute() const { return m_translationAbsolute; }
    const SkelQuaternion& GetRotationAbsolute() const { return m_rotationAbsolute; }
    const SkelVector& GetTranslationBoneSpace() const { return m_translationBoneSpace; }
    const SkelQuaternion& GetRotationBoneSpace() const { return m_rotationBoneSpace; }
    uintptr_t GetUserData() const { return m_userData; }

    void SetCoreSkeleton(SkelCoreSkeleton* skeleton) { m_coreSkeleton = skeleton; }
    void SetParentId(int id) { m_parentId = id; }
    void SetTranslation(const SkelVector& t) { m_translation = t; }
    void SetRotation(const SkelQuaternion& r) { m_rotation = r; }
    void SetTranslationBoneSpace(const SkelVector& t) { m_translationBoneSpace = t; }
    void SetRotationBoneSpace(const SkelQuaternion& r) { m_rotationBoneSpace = r; }
    void SetUserData(uintptr_t data) { m_userData = data; }

private:
    void CalculateOwnState();
    void ScaleOwn(float factor);
    template <class Visit>
    void WalkDescendants(std::vector<uint8_t>& visited, Visit visit);

    std::string m_name;
    SkelCoreSkeleton* m_coreSkeleton = nullptr;
    int m_parentId = -1;
    ChildList m_listChildId;
    SkelVector m_translation;
    SkelQuaternion m_rotation;
    SkelVector m_translationAbsolute;
    SkelQuaternion m_rotationAbsolute;
    SkelVector m_translationBoneSpace;
    SkelQuaternion m_rotationBoneSpace;
    uintptr_t m_userData = 0;
    SkelBoundingBox m_boundingBox;
    SkelVector m_boundingPosition[6];
    bool m_boundingBoxPrecomputed = false;
};
