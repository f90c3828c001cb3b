#pragma once
#include "animation/skel/base/SkelPoolAllocated.h"

#include <vector>

class SkelCoreKeyframe;
class SkelQuaternion;
class SkelVector;

// The keyframes of one bone in one animation, kept sorted by time.
class SkelCoreTrack : public Skel::pool_allocated<SkelCoreTrack> {
public:
    SkelCoreTrack() = default;
    ~SkelCoreTrack();
    SkelCoreTrack(const SkelCoreTrack&) = delete;
    SkelCoreTrack& operator=(const SkelCoreTrack&) = delete;

    bool SetCoreBoneId(int id);
    int GetCoreBoneId() const { return m_coreBoneId; }
    // Capacity hint; ignored when the storage cannot be had.
    void Reserve(int count);
    // Inserts in time order (after keys of equal time) and takes ownership; always true.
    bool AddCoreKeyframe(SkelCoreKeyframe* keyframe);
    int GetCoreKeyframeCount() const { return int(m_keyframes.size()); }
    // The count as loaded, without the key that closing an animation's loop adds.
    int GetLoadedKeyframeCount() const { return int(m_keyframes.size()) - (m_closingKeyAdded ? 1 : 0); }
    // Adds the closing key (a copy of the first key at `time`); nothing for an empty track
    // or when one was added already. False when no keyframe block can be had.
    bool AddClosingKeyframe(float time);
    SkelCoreKeyframe* GetCoreKeyframe(int index) { return m_keyframes[index]; }
    const SkelCoreKeyframe* GetCoreKeyframe(int index) const { return m_keyframes[index]; }
    // Hands the keyframe to the caller; out-of-range indices do nothing.
    void RemoveCoreKeyframe(int index);
    // Index of the later of the two keys that frame `time` (0 for a one-key track).
    int GetUpperBound(float time) const;
    bool GetState(float time, SkelVector& translation, SkelQuaternion& rotation) const;
    void Scale(float factor);

private:
    int m_coreBoneId = -1;
    bool m_closingKeyAdded = false;
    std::vector<SkelCoreKeyframe*> m_keyframes;
};
