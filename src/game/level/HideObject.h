#pragma once
// The fade-out of an actor standing between the camera and a character: while the camera asks
// for it the actor fades to its target opacity over the fade time, holds for the fade-in delay
// after the requests stop, then fades back to 1 at the same rate. Shared by doors and hide
// actors. Main thread.
#include "Scene/Actor.h"
#include "core/objects/AttInfo.h"
#include "game/common/GameClassType.h"

#include <cstdint>
#include <memory>

namespace vossik {

class HIDEOBJECT {
public:
    virtual ~HIDEOBJECT() = default;
    virtual float GetTargetOpacity() = 0;
    virtual float GetFadeTimer() = 0;
    virtual float GetFadeInStartTimer() = 0;

    // One step of the fade, dt in seconds: the opacity to show this frame, 1 for opaque. The camera
    // asks for the hide each frame it needs it (RequestHide), so a request lasts one step.
    float StepFade(float dt);
    // Set by the player camera each frame the actor blocks its view.
    void RequestHide() { hideRequested = true; }

    bool hideRequested = false;
    // Double so that frame-rate steps sum onto their end points (60 steps of 1/60 reach 1).
    double fadeInDelay = 0.0;
    double fadeTime = 0.0;
};

// A level actor that fades while it hides a character, with the game configuration's hide
// values or three of its own.
class HIDE : public ACTOR, public HIDEOBJECT {
public:
    VSK_GAME_RUNNER_TYPE(s_runner, ACTOR)
    VSK_ACTOR_TYPE(ACTOR)
    static RUNNERCLASS s_runner;
    static ATTINFO s_attributes[];

    HIDE();
    bool CopyFrom(CMDBASE* source) override;
    void OnStep() override;

    // The override values (target opacity, fade time, fade-in delay) exist only while this is
    // on: turning it on makes them (0, 1, 1), turning it off drops them, the same value keeps them.
    virtual void SetOverrideHideBehavior(bool on);
    // Stored only while the override is on.
    virtual void SetOverrideHideTargetOpacity(float v);
    virtual void SetOverrideHideFadeTimer(float v);
    virtual void SetOverrideHideFadeInStartTimer(float v);
    bool GetOverrideHideBehavior() const { return overrides != nullptr; }
    // (0, 1, 1) while the override is off.
    float GetOverrideHideTargetOpacity() const { return overrides ? overrides->targetOpacity : 0.0f; }
    float GetOverrideHideFadeTimer() const { return overrides ? overrides->fadeTimer : 1.0f; }
    float GetOverrideHideFadeInStartTimer() const { return overrides ? overrides->fadeInStartTimer : 1.0f; }

    // The override values, else the current game configuration's (0, 1, 1 without one).
    float GetTargetOpacity() override;
    float GetFadeTimer() override;
    float GetFadeInStartTimer() override;

private:
    struct OVERRIDES {
        float targetOpacity = 0.0f;
        float fadeTimer = 1.0f;
        float fadeInStartTimer = 1.0f;
    };
    std::unique_ptr<OVERRIDES> overrides;
};

} // namespace vossik
