// The blur target actor: the focus and unfocus radii the bloom pass's depth blur reads.
#include "game/cameras/BlurTarget.h"

#include "core/objects/EngineRunners.h"

namespace vossik {

ATTINFO BLURTARGET::s_attributes[] = {
    VSK_ATT(BLURTARGET, "FocusRadius", ATT_FLOAT, GetFocusRadius, SetFocusRadius),
    VSK_ATT(BLURTARGET, "UnFocusRadius", ATT_FLOAT, GetUnFocusRadius, SetUnFocusRadius),
    ATTINFO{},
};

namespace {
CMDINFO g_blurTargetCommands[] = {CMDINFO{}};
} // namespace

RUNNERCLASS BLURTARGET::s_runner{"BLURTARGET", "Blur Target", &runner::ACTOR, g_blurTargetCommands,
                                 BLURTARGET::s_attributes};

BLURTARGET::BLURTARGET() { actorTypeName = "BLURTARGET"; }

bool BLURTARGET::CopyFrom(CMDBASE* source)
{
    const bool copied = ACTOR::CopyFrom(source);
    // A source that is not a blur target leaves both radii alone; the result reports the base copy
    // only.
    if (auto* other = dynamic_cast<BLURTARGET*>(source); other && other != this) {
        SetFocusRadius(other->GetFocusRadius());
        SetUnFocusRadius(other->GetUnFocusRadius());
    }
    return copied;
}

void BLURTARGET::OnCreate()
{
    // Tested before the base call, so creating an already created target leaves its box untouched.
    if (flags & kCmdBaseCreated)
        return;
    ACTOR::OnCreate();
    SetBoundingBoxMode(BOXMODE_MANUALLY);
    SetBoundingBoxMin(VECTOR3(-0.5f, -0.5f, -0.5f));
    SetBoundingBoxMax(VECTOR3(0.5f, 0.5f, 0.5f));
}

VECTOR4 BLURTARGET::FocusValues(float distance) const
{
    // With the default radii of 10 and 30, a distance of 50 gives 20, 40, 60, 80. Nothing is
    // clamped: at distance 20 the near unfocus depth is -10, and a focus radius above the unfocus
    // radius puts the planes out of ascending order.
    return VECTOR4(distance - unFocusRadius, distance - focusRadius, distance + focusRadius, distance + unFocusRadius);
}

} // namespace vossik
