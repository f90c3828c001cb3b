#pragma once
#include "animation/skel/mixer/SkelAnimation.h"

// A looping animation blended in and out by weight. It follows its layer's clock until a
// fade-out switches it to its own; once ending it takes no new blend and is removed when its
// weight reaches 0.
class SkelAnimationCycle : public SkelAnimation, public Skel::pool_allocated<SkelAnimationCycle> {
public:
    using Skel::pool_allocated<SkelAnimationCycle>::operator new;
    using Skel::pool_allocated<SkelAnimationCycle>::operator delete;

    SkelAnimationCycle(SkelCoreAnimation* coreAnimation, int layer, bool rootMotion);

    // Weight toward `weight` over `delay` seconds; false once ending.
    bool Blend(float weight, float delay);
    // Keeps the phase of the layer clock (time t of duration d) and runs on at the cycle's
    // own speed; nothing when already on its own clock.
    void SetAsync(float layerTime, float layerDuration);
    // Fades to 0 over `delay` and marks the cycle ending.
    void Clear(float delay);
    // False: the cycle has faded out and is to be removed.
    bool Update(float deltaTime);

    int GetLoopCount() const { return m_loopCount; }
    void IncLoopCount() { ++m_loopCount; }
    bool IsEnding() const { return m_ending; }

private:
    int m_loopCount = 0;
    float m_remainingBlendTime = 0.0f;
    float m_targetWeight = 0.0f;
    bool m_ending = false;
};
