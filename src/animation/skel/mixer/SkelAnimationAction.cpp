// A one-shot animation: fades in, plays, and fades out so that its weight reaches 0 at its end, or
// with auto lock holds its last frame until the mixer removes it.
#include "animation/skel/mixer/SkelAnimationAction.h"

#include "animation/skel/core/SkelCoreAnimation.h"
#include "platform/Assert.h"

SkelAnimationAction::SkelAnimationAction(SkelCoreAnimation* coreAnimation, int layer, bool rootMotion)
    : SkelAnimation(coreAnimation, layer, rootMotion)
{
    m_type = TYPE_ACTION;
}

// Starts the action from its first frame with weight 0, fading to weightTarget over delayIn.
bool SkelAnimationAction::Execute(float delayIn, float delayOut, float weightTarget, bool autoLock)
{
    m_state = STATE_IN;
    m_weight = 0.0f;
    m_delayIn = delayIn;
    m_delayOut = delayOut;
    m_time = 0.0f;
    m_autoLock = autoLock;
    m_stopping = false;
    Blend(delayIn, weightTarget);
    return true;
}

// Once stopping, no other blend may override the fade to 0.
void SkelAnimationAction::Blend(float delay, float weight)
{
    if (m_stopping)
        return;
    m_remainingBlendTime = delay;
    m_targetWeight = weight;
}

void SkelAnimationAction::Stop(float delay)
{
    Blend(delay, 0.0f);
    m_stopping = true;
}

// One step: advance the time (unless locked on its last frame), move the weight towards its target
// over the remaining blend time, then the state machine: in, steady, and either out (fading so the
// weight reaches 0 at the end) or stopped on the last frame.
bool SkelAnimationAction::Update(float deltaTime)
{
    VSK_ASSERT(m_state >= STATE_IN && m_state <= STATE_STOPPED, "an action stepped before it was executed");
    if (m_state != STATE_STOPPED)
        m_time += deltaTime * m_timeFactor;

    if (m_remainingBlendTime > 0.0f) {
        float factor = deltaTime / m_remainingBlendTime;
        if (factor > 1.0f)
            factor = 1.0f;
        m_weight = m_weight * (1.0f - factor) + m_targetWeight * factor;
        m_remainingBlendTime -= deltaTime;
    } else {
        m_weight = m_targetWeight;
    }
    if (m_weight <= 0.0f && m_stopping) {
        m_weight = 0.0f;
        return false;
    }

    const float duration = m_coreAnimation->GetDuration();
    if (m_state == STATE_IN && m_time >= m_delayIn)
        m_state = STATE_STEADY;
    if (m_state == STATE_STEADY) {
        if (!m_autoLock && m_time > duration - m_delayOut) {
            m_state = STATE_OUT;
            Blend(m_delayOut, 0.0f);
        } else if (m_autoLock && m_time > duration) {
            m_state = STATE_STOPPED;
            m_time = duration;
        }
    }
    if (m_state == STATE_OUT && m_time > duration) {
        m_weight = 0.0f;
        return false;
    }
    return true;
}
