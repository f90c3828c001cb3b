// Hide objects: the fade towards a target opacity while they hide a character, with the game
// configuration's values or their own.
#include "game/level/HideObject.h"

#include "core/objects/EngineRunners.h"
#include "game/common/GameConfig.h"

namespace vossik {

float HIDEOBJECT::StepFade(float dt)
{
    const float fadeTimer = GetFadeTimer();
    if (!(fadeTimer > 0.0f)) {
        // No fade time: the fade is a jump (a quotient by it would be no number).
        const bool requested = hideRequested;
        hideRequested = false;
        fadeTime = 0.0;
        fadeInDelay = 0.0;
        return requested ? GetTargetOpacity() : 1.0f;
    }
    // Asked to hide this step: fade out toward the target, holding the fade-in back for its delay.
    // Not asked: wait out the delay, then fade back in at the same rate.
    if (hideRequested) {
        fadeTime += dt;
        fadeInDelay = GetFadeInStartTimer();
        if (fadeTime < 0.0)
            fadeTime = 0.0;
        if (fadeTime >= fadeTimer) {
            fadeTime = fadeTimer;
            hideRequested = false;
        }
    } else if (fadeInDelay > 0.0) {
        fadeInDelay -= dt;
    } else {
        fadeTime -= dt;
        if (fadeTime < 0.0)
            fadeTime = 0.0;
    }
    // Linear from opaque at fadeTime 0 to the target at fadeTimer.
    return float(1.0 - (1.0 - double(GetTargetOpacity())) * fadeTime / double(fadeTimer));
}

#define VSK_HIDE_ATT(Name, Code) VSK_ATT(HIDE, #Name, Code, Get##Name, Set##Name)

// The override keys: whether the hide uses its own values, and those values.
ATTINFO HIDE::s_attributes[] = {
    VSK_HIDE_ATT(OverrideHideBehavior, ATT_BOOL),
    VSK_HIDE_ATT(OverrideHideTargetOpacity, ATT_FLOAT),
    VSK_HIDE_ATT(OverrideHideFadeTimer, ATT_FLOAT),
    VSK_HIDE_ATT(OverrideHideFadeInStartTimer, ATT_FLOAT),
    ATTINFO{},
};

#undef VSK_HIDE_ATT

namespace {
CMDINFO g_hideCommands[] = {CMDINFO{}};
} // namespace

RUNNERCLASS HIDE::s_runner{"HIDE", "Hide", &runner::ACTOR, g_hideCommands, HIDE::s_attributes};

HIDE::HIDE() { actorTypeName = "HIDE"; }

void HIDE::SetOverrideHideBehavior(bool on)
{
    if (on == GetOverrideHideBehavior())
        return;
    // The override block exists only while the override is on; its values start at their defaults.
    overrides = on ? std::make_unique<OVERRIDES>() : nullptr;
}

void HIDE::SetOverrideHideTargetOpacity(float v)
{
    if (overrides)
        overrides->targetOpacity = v;
}

void HIDE::SetOverrideHideFadeTimer(float v)
{
    if (overrides)
        overrides->fadeTimer = v;
}

void HIDE::SetOverrideHideFadeInStartTimer(float v)
{
    if (overrides)
        overrides->fadeInStartTimer = v;
}

float HIDE::GetTargetOpacity()
{
    if (overrides)
        return overrides->targetOpacity;
    GAMECONFIGMASTER* config = GetGameConfig();
    return config ? config->GetTargetOpacity() : 0.0f;
}

float HIDE::GetFadeTimer()
{
    if (overrides)
        return overrides->fadeTimer;
    GAMECONFIGMASTER* config = GetGameConfig();
    return config ? config->GetFadeTimer() : 1.0f;
}

float HIDE::GetFadeInStartTimer()
{
    if (overrides)
        return overrides->fadeInStartTimer;
    GAMECONFIGMASTER* config = GetGameConfig();
    return config ? config->GetFadeInStartTimer() : 1.0f;
}

// Copies the override after the actor's attributes; its values only when it is on.
bool HIDE::CopyFrom(CMDBASE* source)
{
    const bool copied = ACTOR::CopyFrom(source);
    auto* other = dynamic_cast<HIDE*>(source);
    if (!other || other == this)
        return copied;
    SetOverrideHideBehavior(other->GetOverrideHideBehavior());
    if (other->GetOverrideHideBehavior()) {
        SetOverrideHideTargetOpacity(other->GetOverrideHideTargetOpacity());
        SetOverrideHideFadeTimer(other->GetOverrideHideFadeTimer());
        SetOverrideHideFadeInStartTimer(other->GetOverrideHideFadeInStartTimer());
    }
    return copied;
}

// Each step the opacity follows the fade.
void HIDE::OnStep()
{
    ACTOR::OnStep();
    SetOpacity(StepFade(lastStep));
}

} // namespace vossik
