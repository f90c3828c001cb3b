#pragma once
#include "animation/skel/mixer/SkelAnimation.h"
#include "animation/skel/base/SkelQuaternion.h"

class SkelBone;

// Overrides the relative rotation and/or translation of up to 16 bones of the model's
// skeleton (borrowed) with values that game code writes into its slots; slot k drives the k-th
// bone added.
class SkelAnimationController : public SkelAnimation, public Skel::pool_allocated<SkelAnimationController> {
public:
    using Skel::pool_allocated<SkelAnimationController>::operator new;
    using Skel::pool_allocated<SkelAnimationController>::operator delete;

    static constexpr int kMaxBones = 16;

    SkelAnimationController(bool overrideTranslation, bool overrideRotation);

    // Appends the bone; a 17th is ignored.
    void AddBone(SkelBone* bone);
    // Null for a slot outside the bones added.
    SkelBone* GetBone(int slot) const { return slot >= 0 && slot < m_boneCount ? m_bones[slot] : nullptr; }
    int GetBoneCount() const { return m_boneCount; }
    // False for a slot outside 0..15.
    bool SetBoneRotation(int slot, const SkelQuaternion& rotation);
    bool SetBoneTranslation(int slot, const SkelVector& translation);
    const SkelQuaternion& GetBoneRotation(int slot) const { return m_rotations[slot]; }
    const SkelVector& GetBoneTranslation(int slot) const { return m_translations[slot]; }

    int GetControllerId() const { return m_controllerId; }
    bool OverridesTranslation() const { return m_overrideTranslation; }
    bool OverridesRotation() const { return m_overrideRotation; }

private:
    SkelQuaternion m_rotations[kMaxBones];
    SkelVector m_translations[kMaxBones];
    SkelBone* m_bones[kMaxBones] = {};
    int m_boneCount = 0;
    int m_controllerId;
    bool m_overrideTranslation;
    bool m_overrideRotation;
};
