#pragma once
// A veil that fades out while something touches it and back in when nothing does, over
// FadeTime seconds (at once when FadeTime is 0 or less). Main thread.
#include "Scene/Actor.h"
#include "core/objects/AttInfo.h"
#include "game/common/GameClassType.h"

namespace vossik {

class FOGOFWAR : public ACTOR {
public:
    VSK_GAME_RUNNER_TYPE(s_runner, ACTOR)
    VSK_ACTOR_TYPE(ACTOR)
    static RUNNERCLASS s_runner;
    static ATTINFO s_attributes[];

    FOGOFWAR();
    bool CopyFrom(CMDBASE* source) override;
    void OnStep() override;
    // Any contact marks the veil touched for this step; the mark is cleared after each step.
    void OnCollision(COLLISIONPAIR* pair) override;

    virtual void SetFadeTime(float v) { fadeTime = v; }
    float GetFadeTime() const { return fadeTime; }

    float fadeTime = 0.5f;
    bool touched = false;
};

} // namespace vossik
