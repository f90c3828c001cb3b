// One loaded animation: duration, one track per animated bone, and the root-motion curve.
#include "animation/skel/core/SkelCoreAnimation.h"

#include "animation/skel/core/SkelCoreBone.h"
#include "animation/skel/core/SkelCoreKeyframe.h"
#include "animation/skel/core/SkelCoreSkeleton.h"
#include "animation/skel/core/SkelCoreTrack.h"

#include <algorithm>
#include <cstdio>

// The animation owns its tracks.
SkelCoreAnimation::~SkelCoreAnimation()
{
    while (!m_listCoreTrack.empty()) {
        delete m_listCoreTrack.front();
        m_listCoreTrack.pop_front();
    }
}

// The track of a bone, or null when the animation does not move that bone.
SkelCoreTrack* SkelCoreAnimation::GetCoreTrack(int coreBoneId)
{
    for (SkelCoreTrack* track : m_listCoreTrack) {
        if (track->GetCoreBoneId() == coreBoneId)
            return track;
    }
    return nullptr;
}

// The root offset at time, linearly between the two keys around it; the first or last key
// outside their range.
SkelVector SkelCoreAnimation::GetRootMotion(float time) const
{
    if (m_rootMotionKeys.empty())
        return SkelVector();
    size_t i = 0;
    while (i < m_rootMotionKeys.size() && m_rootMotionKeys[i].time < time)
        ++i;
    auto offset = [](const RootMotionKey& k) { return SkelVector(k.x, k.y, k.z); };
    if (i == 0)
        return offset(m_rootMotionKeys[0]);
    if (i == m_rootMotionKeys.size())
        return offset(m_rootMotionKeys.back());
    const RootMotionKey& a = m_rootMotionKeys[i - 1];
    const RootMotionKey& b = m_rootMotionKeys[i];
    const float f = (time - a.time) / (b.time - a.time);
    SkelVector result = offset(a);
    result.Blend(f, offset(b));
    return result;
}

namespace {
// The bone of a track, or null when the id names no bone (no error is recorded).
const SkelCoreBone* BoneOf(const SkelCoreSkeleton& skeleton, const SkelCoreTrack& track)
{
    const auto& bones = skeleton.GetVectorCoreBone();
    const int id = track.GetCoreBoneId();
    if (id < 0 || id >= int(bones.size()))
        return nullptr;
    return bones[id];
}

bool IsRootBone(SkelCoreSkeleton& skeleton, const SkelCoreTrack& track)
{
    if (!BoneOf(skeleton, track))
        return false;
    const auto& roots = skeleton.GetListRootCoreBoneId();
    return std::find(roots.begin(), roots.end(), track.GetCoreBoneId()) != roots.end();
}
} // namespace

// Moves the root bone's travel out of its track into the root-motion curve, once. Steps:
//   1. the root track: the bone named "root", else the first track of a root bone;
//   2. with a bone named "root", one other root bone to re-express relative to it;
//   3. per key: the travel from the first key on the axes kept becomes a motion key, the root
//      stays at its first place, and the other root bone takes the travel off its own.
void SkelCoreAnimation::ExtractRootMotion(SkelCoreSkeleton* skeleton, int flags)
{
    // Done once: an animation that already has root-motion keys is left alone.
    if (!m_rootMotionKeys.empty() || !skeleton)
        return;
    const bool useX = !(flags & ROOT_MOTION_NO_X);
    const bool useY = !(flags & ROOT_MOTION_NO_Y);
    const bool useZ = !(flags & ROOT_MOTION_NO_Z);

    SkelCoreTrack* rootTrack = nullptr;
    for (SkelCoreTrack* track : m_listCoreTrack) {
        const SkelCoreBone* bone = BoneOf(*skeleton, *track);
        if (bone && bone->GetName() == "root") {
            rootTrack = track;
            break;
        }
    }
    const bool foundByName = rootTrack != nullptr;
    if (!rootTrack) {
        std::fputs("ExtractRootMotion: no bone named 'root' found, using the skeleton's root bone\n", stdout);
        std::fflush(stdout);
        for (SkelCoreTrack* track : m_listCoreTrack) {
            if (IsRootBone(*skeleton, *track)) {
                rootTrack = track;
                break;
            }
        }
        if (!rootTrack)
            return;
    }

    // 2. With a bone named "root", one other root bone is re-expressed relative to it.
    SkelCoreTrack* otherTrack = nullptr;
    if (foundByName) {
        for (SkelCoreTrack* track : m_listCoreTrack) {
            if (track != rootTrack && IsRootBone(*skeleton, *track) && BoneOf(*skeleton, *track)->GetName() != "root") {
                otherTrack = track;
                break;
            }
        }
    }

    // Every key of the root track gives one motion key: its travel from the first key on the kept
    // axes. The root itself then stays at its first place.
    m_rootMotionKeys.clear();
    const int keyCount = rootTrack->GetCoreKeyframeCount();
    if (keyCount <= 0)
        return;
    const SkelVector first = rootTrack->GetCoreKeyframe(0)->GetTranslation();
    for (int i = 0; i < keyCount; ++i) {
        SkelCoreKeyframe* key = rootTrack->GetCoreKeyframe(i);
        const SkelVector t = key->GetTranslation();
        RootMotionKey motion;
        motion.time = key->GetTime();
        motion.x = useX ? t.x - first.x : 0.0f;
        motion.y = useY ? t.y - first.y : 0.0f;
        motion.z = useZ ? t.z - first.z : 0.0f;
        m_rootMotionKeys.push_back(motion);
        key->SetTranslation(first);
        if (otherTrack && i < otherTrack->GetCoreKeyframeCount()) {
            SkelCoreKeyframe* other = otherTrack->GetCoreKeyframe(i);
            SkelVector o = other->GetTranslation();
            if (useX)
                o.x -= t.x;
            if (useY)
                o.y -= t.y;
            if (useZ)
                o.z -= t.z;
            other->SetTranslation(o);
        }
    }
}

// Scales every track's translations by the factor.
void SkelCoreAnimation::Scale(float factor)
{
    for (SkelCoreTrack* track : m_listCoreTrack)
        track->Scale(factor);
}

// Callbacks fire when an animation playing this core animation passes the trigger time.
void SkelCoreAnimation::RegisterCallback(SkelAnimationCallback* callback, float triggerTime)
{
    m_callbacks.push_back({callback, triggerTime});
}

void SkelCoreAnimation::RemoveCallback(SkelAnimationCallback* callback)
{
    auto it = std::find_if(m_callbacks.begin(), m_callbacks.end(),
                           [callback](const CallbackRecord& r) { return r.callback == callback; });
    if (it != m_callbacks.end())
        m_callbacks.erase(it);
}
