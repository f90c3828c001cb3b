/*
 * Holds the data of one animation for other code to fill and read. Tracks and root-motion keys are
 * appended one at a time, and the duration is set on its own rather than derived from them. The
 * curve can be read back key by key or asked for by time, and callbacks are kept as pointers with
 * a minimum interval.
 */
#pragma once
#include "animation/skel/SkelPoolAllocated.h"
#include "animation/skel/SkelSharedCore.h"
#include "animation/skel/SkelVector.h"

#include <list>
#include <string>
#include <vector>

class SkelCoreSkeleton;
class SkelCoreTrack;

// One loaded animation: duration, one track per animated bone, and the root-motion curve.
class SkelCoreAnimation : public Skel::pool_allocated<SkelCoreAnimation>, public SkelSharedCore {
public:
    struct RootMotionKey {
        float time = 0.0f;
        float x = 0.0f, y = 0.0f, z = 0.0f;
    };
    struct CallbackRecord {
        void* callback = nullptr;
        float minInterval = 0.0f;
    };
    using TrackList = std::list<SkelCoreTrack*, Skel::node_allocator<SkelCoreTrack*>>;

    // Root-motion extraction flags (the animation file's flags word): a set bit keeps that
    // component out of the extraction.
    enum { ROOT_MOTION_NO_X = 0x4, ROOT_MOTION_NO_Z = 0x8, ROOT_MOTION_NO_Y = 0x10 };

    SkelCoreAnimation() = default;
    ~SkelCoreAnimation();
    // A member-wise copy would leave two animations holding the same raw track pointers, so
    // copying is ruled out.
    SkelCoreAnimation(const SkelCoreAnimation&) = delete;
    SkelCoreAnimation& operator=(const SkelCoreAnimation&) = delete;

    void AddCoreTrack(SkelCoreTrack* track) { m_listCoreTrack.push_back(track); }
    SkelCoreTrack* GetCoreTrack(int coreBoneId);
    TrackList& GetListCoreTrack() { return m_listCoreTrack; }
    const TrackList& GetListCoreTrack() const { return m_listCoreTrack; }

    void SetDuration(float duration) { m_duration = duration; }
    float GetDuration() const { return m_duration; }

    // Keys stay in the order added; nothing is sorted by time here.
    void AddRootMotionKey(const RootMotionKey& key) { m_rootMotionKeys.push_back(key); }
    int GetRootMotionKeyCount() const { return int(m_rootMotionKeys.size()); }
    // The index is not checked and must lie in 0..GetRootMotionKeyCount() - 1.
    RootMotionKey GetRootMotionKey(int index) const { return m_rootMotionKeys[index]; }
    SkelVector GetRootMotion(float time) const;
    // The flag bits combine: 0x4 | 0x10 = 0x14 keeps X and Y out and leaves Z to be extracted.
    void ExtractRootMotion(SkelCoreSkeleton* skeleton, int flags);

    void Scale(float factor);
    void RegisterCallback(void* callback, float minInterval);
    void RemoveCallback(void* callback);
    const std::vector<CallbackRecord>& GetCallbackList() const { return m_callbacks; }

private:
    std::vector<RootMotionKey> m_rootMotionKeys;
    std::vector<CallbackRecord> m_callbacks;
    float m_duration = 0.0f;
    TrackList m_listCoreTrack;
};
