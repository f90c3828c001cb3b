// A looping animation blended in and out by weight.
#include "animation/skel/mixer/SkelAnimationCycle.h"

#include "animation/skel/core/SkelCoreAnimation.h"
#include "platform/Assert.h"

#include <cmath>

// A cycle starts synchronised: its time comes from its layer's clock.
SkelAnimationCycle::SkelAnimationCycle(SkelCoreAnimation* coreAnimation, int layer, bool rootMotion)
    : SkelAnimation(coreAnimation, layer, rootMotion)
{
    m_type = TYPE_CYCLE;
    m_state = STATE_SYNC;
}

bool SkelAnimationCycle::Blend(float weight, float delay)
{
    if (m_ending)
        return false;
    m_targetWeight = weight;
    m_remainingBlendTime = delay;
    return true;
}

// So it keeps playing on its own while it fades out.
void SkelAnimationCycle::SetAsync(float layerTime, float layerDuration)
{
    if (m_state == STATE_ASYNC)
        return;
    if (layerDuration != 0.0f) {
        m_timeFactor = m_coreAnimation->GetDuration() / layerDuration;
        m_time = m_timeFactor * layerTime;
    } else {
        m_timeFactor = 1.0f;
        m_time = 0.0f;
    }
    m_state = STATE_ASYNC;
}

void SkelAnimationCycle::Clear(float delay)
{
    Blend(0.0f, delay);
    m_ending = true;
}

// The weight moves linearly towards its target; a cycle that reached 0 while ending is removed.
// Only an asynchronous cycle keeps its own time, wrapping within its duration.
bool SkelAnimationCycle::Update(float deltaTime)
{
    VSK_ASSERT(m_state == STATE_SYNC || m_state == STATE_ASYNC, "a cycle in an action's state");
    if (std::fabs(deltaTime) >= m_remainingBlendTime) {
        m_weight = m_targetWeight;
        m_remainingBlendTime = 0.0f;
        if (m_weight == 0.0f && m_ending)
            return false;
    } else {
        const float factor = deltaTime / m_remainingBlendTime;
        m_weight = m_weight * (1.0f - factor) + m_targetWeight * factor;
        m_remainingBlendTime -= deltaTime;
    }
    if (m_state == STATE_SYNC)
        return true;

    const float duration = m_coreAnimation->GetDuration();
    m_time += deltaTime * m_timeFactor;
    // A zero or broken duration has no phase to wrap into.
    if (duration > 0.0f && std::isfinite(m_time)) {
        if (duration <= m_time)
            m_time = std::fmod(m_time, duration);
        if (m_time < 0.0f)
            m_time += duration;
    }
    return true;
}
