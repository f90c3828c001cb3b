// The keyframes of one bone in one animation, kept sorted by time.
#include "animation/skel/core/SkelCoreTrack.h"

#include "animation/skel/core/SkelCoreKeyframe.h"
#include "animation/skel/base/SkelError.h"

#include <new>
#include <stdexcept>
#include <utility>

// The track owns its keyframes.
SkelCoreTrack::~SkelCoreTrack()
{
    for (SkelCoreKeyframe* keyframe : m_keyframes)
        delete keyframe;
    m_keyframes.clear();
    m_coreBoneId = -1;
}

// Negative ids are refused; the track keeps the id it had.
bool SkelCoreTrack::SetCoreBoneId(int id)
{
    if (id < 0) {
        SkelError::SetLastError(SkelError::SKELERR_BAD_HANDLE, "coretrack", __LINE__);
        return false;
    }
    m_coreBoneId = id;
    return true;
}

void SkelCoreTrack::Reserve(int count)
{
    if (count <= 0)
        return;
    try {
        m_keyframes.reserve(size_t(count));
    } catch (const std::exception&) {
        // A hint only: the keys still go in one by one.
    }
}

// The new key moves back past later ones: cheap, as keys usually arrive in order.
bool SkelCoreTrack::AddCoreKeyframe(SkelCoreKeyframe* keyframe)
{
    m_keyframes.push_back(keyframe);
    for (size_t i = m_keyframes.size() - 1; i > 0; --i) {
        if (m_keyframes[i - 1]->GetTime() > m_keyframes[i]->GetTime())
            std::swap(m_keyframes[i - 1], m_keyframes[i]);
        else
            break;
    }
    return true;
}

bool SkelCoreTrack::AddClosingKeyframe(float time)
{
    if (m_keyframes.empty() || m_closingKeyAdded)
        return true;
    SkelCoreKeyframe* key = new SkelCoreKeyframe;
    if (!key) {
        SkelError::SetLastError(SkelError::SKELERR_ALLOC_FAILED, "coretrack", __LINE__);
        return false;
    }
    key->SetTime(time);
    key->SetTranslation(m_keyframes.front()->GetTranslation());
    key->SetRotation(m_keyframes.front()->GetRotation());
    AddCoreKeyframe(key);
    m_closingKeyAdded = true;
    return true;
}

void SkelCoreTrack::RemoveCoreKeyframe(int index)
{
    if (index < 0 || index >= int(m_keyframes.size()))
        return;
    m_keyframes.erase(m_keyframes.begin() + index);
}

namespace {

// GetState runs this once per bone and frame: kept inline there, without a call.
// The index of the first key after time, by binary search (1 when time is before the second key).
inline int KeyUpperBound(const std::vector<SkelCoreKeyframe*>& keys, float time)
{
    int lower = 0;
    int upper = int(keys.size()) - 1;
    while (lower < upper - 1) {
        const int middle = (lower + upper) / 2;
        if (time >= keys[middle]->GetTime())
            lower = middle;
        else
            upper = middle;
    }
    return upper;
}

} // namespace

int SkelCoreTrack::GetUpperBound(float time) const { return KeyUpperBound(m_keyframes, time); }

// The pose at time: the two keys around it blended (translation linearly, rotation by slerp);
// before the first key, the first key's pose. An empty track leaves the outputs alone.
bool SkelCoreTrack::GetState(float time, SkelVector& translation, SkelQuaternion& rotation) const
{
    if (m_keyframes.empty())
        return true;
    const int j = KeyUpperBound(m_keyframes, time);
    if (j <= 0) {
        translation = m_keyframes[0]->GetTranslation();
        rotation = m_keyframes[0]->GetRotation();
        return true;
    }
    const SkelCoreKeyframe& a = *m_keyframes[j - 1];
    const SkelCoreKeyframe& b = *m_keyframes[j];
    const float span = b.GetTime() - a.GetTime();
    if (!(span != 0.0f)) {
        // Two keys at one time: no factor exists, so take the side the time lies on.
        const SkelCoreKeyframe& key = time >= b.GetTime() ? b : a;
        translation = key.GetTranslation();
        rotation = key.GetRotation();
        return true;
    }
    const float f = (time - a.GetTime()) / span;
    translation = a.GetTranslation();
    translation.Blend(f, b.GetTranslation());
    rotation = a.GetRotation();
    rotation.Blend(f, b.GetRotation());
    return true;
}

// Scales the translations of every key.
void SkelCoreTrack::Scale(float factor)
{
    for (SkelCoreKeyframe* keyframe : m_keyframes) {
        SkelVector t = keyframe->GetTranslation();
        t *= factor;
        keyframe->SetTranslation(t);
    }
}
