/*
 * Keeps bones and their override values in parallel fixed arrays, which the mixer applies to the
 * skeleton after its blends.
 */
#include "animation/skel/mixer/SkelAnimationController.h"

// A controller always has full weight; its id is its animation id.
SkelAnimationController::SkelAnimationController(bool overrideTranslation, bool overrideRotation)
    : m_controllerId(m_animationId), m_overrideTranslation(overrideTranslation), m_overrideRotation(overrideRotation)
{
    m_type = TYPE_CONTROLLER;
    m_weight = 1.0f;
}

void SkelAnimationController::AddBone(SkelBone* bone)
{
    if (m_boneCount < kMaxBones)
        m_bones[m_boneCount++] = bone;
}

bool SkelAnimationController::SetBoneRotation(int slot, const SkelQuaternion& rotation)
{
    // Checked against the array size, not the bones added: with 3 bones, slot 5 is stored and
    // returns true but moves nothing.
    if (slot < 0 || slot >= kMaxBones)
        return false;
    m_rotations[slot] = rotation;
    return true;
}

bool SkelAnimationController::SetBoneTranslation(int slot, const SkelVector& translation)
{
    if (slot < 0 || slot >= kMaxBones)
        return false;
    // Stored whatever m_overrideTranslation says; the mixer tests the flag.
    m_translations[slot] = translation;
    return true;
}
