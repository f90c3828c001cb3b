#pragma once
#include "animation/skel/mixer/SkelAnimation.h"

// A one-shot animation: fades in, plays, and fades out so that its weight reaches 0 at its
// end, or with auto lock holds its last frame until the mixer removes it. Once stopping it
// takes no new blend and is removed when its weight reaches 0.
class SkelAnimationAction : public SkelAnimation, public Skel::pool_allocated<SkelAnimationAction> {
public:
    using Skel::pool_allocated<SkelAnimationAction>::operator new;
    using Skel::pool_allocated<SkelAnimationAction>::operator delete;

    SkelAnimationAction(SkelCoreAnimation* coreAnimation, int layer, bool rootMotion);

    bool Execute(float delayIn, float delayOut, float weightTarget, bool autoLock);
    // Weight toward `weight` over `delay` seconds; ignored while stopping.
    void Blend(float delay, float weight);
    void Stop(float delay);
    // False: the action has ended or faded out and is to be removed.
    bool Update(float deltaTime);

    bool IsStopping() const { return m_stopping; }

private:
    float m_delayIn = 0.0f;
    float m_delayOut = 0.0f;
    float m_remainingBlendTime = 0.0f;
    float m_targetWeight = 0.0f;
    bool m_autoLock = false;
    bool m_stopping = false;
};
