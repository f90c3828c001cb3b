#pragma once
#include "animation/skel/base/SkelPoolAllocated.h"
#include "animation/skel/core/SkelSharedCore.h"
#include "animation/skel/base/SkelVector.h"

#include <atomic>
#include <list>
#include <string>
#include <vector>

class SkelCoreSkeleton;
class SkelCoreTrack;
class SkelModel;

// Code run when a playing animation passes a trigger time (see SkelAnimation::CheckCallbacks).
// Registered with a core animation, which does not own it.
class SkelAnimationCallback {
public:
    virtual ~SkelAnimationCallback() = default;
    // `model` is whatever owner the mixer was given; it may be null.
    virtual void AnimationUpdate(float animationTime, SkelModel* model) = 0;
};

// One loaded animation: duration, one track per animated bone, and the root-motion curve.
class SkelCoreAnimation : public Skel::pool_allocated<SkelCoreAnimation>, public SkelSharedCore {
public:
    struct RootMotionKey {
        float time = 0.0f;
        float x = 0.0f, y = 0.0f, z = 0.0f;
    };
    struct CallbackRecord {
        SkelAnimationCallback* callback = nullptr;
        float triggerTime = 0.0f; // negative: never fires
    };
    using TrackList = std::list<SkelCoreTrack*, Skel::node_allocator<SkelCoreTrack*>>;

    // Root-motion extraction flags (the animation file's flags word): a set bit keeps that
    // component out of the extraction.
    enum { ROOT_MOTION_NO_X = 0x4, ROOT_MOTION_NO_Z = 0x8, ROOT_MOTION_NO_Y = 0x10 };

    SkelCoreAnimation() = default;
    ~SkelCoreAnimation();
    SkelCoreAnimation(const SkelCoreAnimation&) = delete;
    SkelCoreAnimation& operator=(const SkelCoreAnimation&) = delete;

    void AddCoreTrack(SkelCoreTrack* track) { m_listCoreTrack.push_back(track); }
    SkelCoreTrack* GetCoreTrack(int coreBoneId);
    TrackList& GetListCoreTrack() { return m_listCoreTrack; }
    const TrackList& GetListCoreTrack() const { return m_listCoreTrack; }

    void SetDuration(float duration) { m_duration = duration; }
    float GetDuration() const { return m_duration; }

    void AddRootMotionKey(const RootMotionKey& key) { m_rootMotionKeys.push_back(key); }
    int GetRootMotionKeyCount() const { return int(m_rootMotionKeys.size()); }
    RootMotionKey GetRootMotionKey(int index) const { return m_rootMotionKeys[index]; }
    SkelVector GetRootMotion(float time) const;
    void ExtractRootMotion(SkelCoreSkeleton* skeleton, int flags);

    void Scale(float factor);
    void RegisterCallback(SkelAnimationCallback* callback, float triggerTime);
    void RemoveCallback(SkelAnimationCallback* callback);

    // Set once the mixer has given every track its closing key at the duration (see
    // SkelMixer::CloseAnimationLoop, which alone writes it, under its lock).
    bool IsLoopClosed() const { return m_loopClosed.load(std::memory_order_acquire); }
    void MarkLoopClosed() { m_loopClosed.store(true, std::memory_order_release); }
    const std::vector<CallbackRecord>& GetCallbackList() const { return m_callbacks; }

private:
    std::vector<RootMotionKey> m_rootMotionKeys;
    std::vector<CallbackRecord> m_callbacks;
    float m_duration = 0.0f;
    TrackList m_listCoreTrack;
    std::atomic<bool> m_loopClosed{false};
};
