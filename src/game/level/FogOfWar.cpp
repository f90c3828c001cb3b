// Fog of war: an actor that fades out while something touches it and back in when nothing does.
#include "game/level/FogOfWar.h"

#include "core/objects/EngineRunners.h"

#include <algorithm>

namespace vossik {

ATTINFO FOGOFWAR::s_attributes[] = {
    VSK_ATT(FOGOFWAR, "FadeTime", ATT_FLOAT, GetFadeTime, SetFadeTime),
    ATTINFO{},
};

namespace {
CMDINFO g_fogCommands[] = {CMDINFO{}};
} // namespace

RUNNERCLASS FOGOFWAR::s_runner{"FOGOFWAR", "Fog of War", &runner::ACTOR, g_fogCommands, FOGOFWAR::s_attributes};

FOGOFWAR::FOGOFWAR() { actorTypeName = "FOGOFWAR"; }

bool FOGOFWAR::CopyFrom(CMDBASE* source)
{
    const bool copied = ACTOR::CopyFrom(source);
    if (auto* other = dynamic_cast<FOGOFWAR*>(source); other && other != this)
        SetFadeTime(other->GetFadeTime());
    return copied;
}

void FOGOFWAR::OnCollision(COLLISIONPAIR*) { touched = true; }

void FOGOFWAR::OnStep()
{
    ACTOR::OnStep();
    // Opacity runs 0 (cleared while touched) to 1 (drawn), at 1 / fadeTime per second.
    const float dt = lastStep;
    float o = opacity;
    // A fade time of 0 or less switches at once instead of fading.
    if (touched)
        o = fadeTime > 0.0f ? o - dt / fadeTime : 0.0f;
    else
        o = fadeTime > 0.0f ? o + dt / fadeTime : 1.0f;
    // NaN (a NaN fade time or step) settles on the untouched state.
    o = o == o ? std::clamp(o, 0.0f, 1.0f) : (touched ? 0.0f : 1.0f);
    SetOpacity(o);
    touched = false;
}

} // namespace vossik
