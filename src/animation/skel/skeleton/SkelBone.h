#pragma once
#include "animation/skel/base/SkelBoundingBox.h"
#include "animation/skel/base/SkelMatrix.h"
#include "animation/skel/base/SkelPoolAllocated.h"
#include "animation/skel/base/SkelQuaternion.h"
#include "animation/skel/base/SkelVector.h"

class SkelCoreBone;
class SkelSkeleton;

// The posed state of one bone of a model's skeleton. Each frame: ClearState, BlendState per
// animation of a pass and LockState per pass (earlier passes keep their weight, later ones
// only fill up to 1), overrides, then CalculateState for the model-space and skinning
// transforms. Thread: the one that updates the model.
class SkelBone : public Skel::pool_allocated<SkelBone> {
public:
    explicit SkelBone(SkelCoreBone* coreBone);

    void ClearState() { m_accumulatedWeight = m_accumulatedWeightAbsolute = 0.0f; }
    // Blends one animation's sample into the pass state (held in the absolute fields until
    // CalculateState).
    void BlendState(float weight, const SkelVector& translation, const SkelQuaternion& rotation);
    // Merges the pass into the relative state; the pass is cut to what the locked passes left.
    void LockState();
    // Absolute, bone-space and matrix state of this bone, then of its descendants depth first
    // in child-list order. A child entry is followed only when that child's parent id names
    // this bone; ids that name no bone are skipped and each bone is visited once per walk.
    void CalculateState();
    // Six planes along the posed bone's axes through its skinned bounding points; nothing
    // unless the core bone's bounding data is precomputed.
    void CalculateBoundingBox();

    // Overrides: set both weights to 1 so that CalculateState keeps the value.
    void SetTranslation(const SkelVector& t);
    void SetRotation(const SkelQuaternion& r);
    void SetTranslationAbsolute(const SkelVector& t) { m_translationAbsolute = t; }
    void SetRotationAbsolute(const SkelQuaternion& r) { m_rotationAbsolute = r; }
    void DeriveRelativeTranslation();
    void DeriveRelativeRotation();
    // Back to the bind pose, then CalculateState (the recursive form resets the descendants
    // first).
    void SetCoreState();
    void SetCoreStateRecursive();
    void SetSkeleton(SkelSkeleton* skeleton, int id)
    {
        m_skeleton = skeleton;
        m_id = id;
    }

    SkelCoreBone* GetCoreBone() const { return m_coreBone; }
    const SkelVector& GetTranslation() const { return m_translation; }
    const SkelQuaternion& GetRotation() const { return m_rotation; }
    const SkelVector& GetTranslationAbsolute() const { return m_translationAbsolute; }
    const SkelQuaternion& GetRotationAbsolute() const { return m_rotationAbsolute; }
    const SkelVector& GetTranslationBoneSpace() const { return m_translationBoneSpace; }
    const SkelQuaternion& GetRotationBoneSpace() const { return m_rotationBoneSpace; }
    const SkelMatrix& GetTransformMatrix() const { return m_transformMatrix; }
    const SkelBoundingBox& GetBoundingBox() const { return m_boundingBox; }
    float GetLockedWeight() const { return m_accumulatedWeightAbsolute; }

private:
    friend class SkelSkeleton;
    void CalculateOwnState();
    template <class Visit>
    void WalkDescendants(Visit visit);
    void ResetToCore();
    // Own state and the descendants' within a walk the skeleton has started.
    void CalculateStateInWalk();
    SkelBone* Parent() const;

    SkelCoreBone* m_coreBone;
    SkelSkeleton* m_skeleton = nullptr;
    int m_id = -1;
    float m_accumulatedWeightAbsolute = 0.0f; // locked weight
    float m_accumulatedWeight = 0.0f;         // pass weight
    SkelVector m_translation;
    SkelQuaternion m_rotation;
    SkelVector m_translationAbsolute;
    SkelQuaternion m_rotationAbsolute;
    SkelVector m_translationBoneSpace;
    SkelQuaternion m_rotationBoneSpace;
    SkelMatrix m_transformMatrix;
    SkelBoundingBox m_boundingBox;
};
