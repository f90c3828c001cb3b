// What a mixer plays: a looping cycle, a one-shot action or a bone controller.
#include "animation/skel/mixer/SkelAnimation.h"

#include "animation/skel/core/SkelCoreAnimation.h"

#include <atomic>

namespace {
// Shared by cycles, actions and controllers; never reset. Loader threads start animations
// too, hence atomic.
std::atomic<int> g_AnimationIdCounter{0};
} // namespace

SkelAnimation::SkelAnimation() : m_animationId(g_AnimationIdCounter.fetch_add(1)) {}

// Each callback of the core animation gets a last-seen time just below 0, so a trigger at time 0
// fires on the first check.
SkelAnimation::SkelAnimation(SkelCoreAnimation* coreAnimation, int layer, bool rootMotion)
    : m_coreAnimation(coreAnimation), m_animationId(g_AnimationIdCounter.fetch_add(1)), m_rootMotion(rootMotion),
      m_layer(layer)
{
    if (coreAnimation) {
        for (size_t i = 0; i < coreAnimation->GetCallbackList().size(); ++i)
            m_lastCallbackTimes.push_back(-0.1f);
    }
}

void SkelAnimation::CheckCallbacks(float time, SkelModel* model)
{
    if (!m_coreAnimation)
        return;
    const float duration = m_coreAnimation->GetDuration();
    auto last = m_lastCallbackTimes.begin();
    // Callbacks registered after this animation started have no last time and wait.
    for (const SkelCoreAnimation::CallbackRecord& entry : m_coreAnimation->GetCallbackList()) {
        if (last == m_lastCallbackTimes.end())
            break;
        float& previous = *last++;
        if (entry.triggerTime < 0.0f || !entry.callback)
            continue;
        if (time > 0.0f && time < previous)
            previous -= duration;
        else if (time < 0.0f && time > previous)
            previous += duration;
        const bool forward = time >= 0.0f && time >= entry.triggerTime && previous < 0.0f;
        const bool backward = time <= 0.0f && time <= entry.triggerTime && previous > 0.0f;
        if (forward || backward) {
            entry.callback->AnimationUpdate(time, model);
            previous = time;
        }
    }
}
