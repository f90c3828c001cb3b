/*
 * Holds a bone's translation and rotation with the time they apply to, as a plain value whose
 * setters store what they are given: the time is not range-checked and the rotation is not
 * normalised here.
 */
#pragma once
#include "animation/skel/base/SkelPoolAllocated.h"
#include "animation/skel/base/SkelQuaternion.h"
#include "animation/skel/base/SkelVector.h"

// One bone's state at one instant.
class SkelCoreKeyframe : public Skel::pool_allocated<SkelCoreKeyframe> {
public:
    SkelCoreKeyframe() = default;

    float GetTime() const { return m_time; }
    const SkelVector& GetTranslation() const { return m_translation; }
    const SkelQuaternion& GetRotation() const { return m_rotation; }
    void SetTime(float time) { m_time = time; }
    void SetTranslation(const SkelVector& t) { m_translation = t; }
    void SetRotation(const SkelQuaternion& r) { m_rotation = r; }

private:
    float m_time = 0.0f;
    SkelVector m_translation;
    SkelQuaternion m_rotation;
};
