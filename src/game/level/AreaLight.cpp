// The area light actor: its lights' masks overridden, and its box grown to cover their light
// volumes.
#include "game/level/AreaLight.h"

#include "core/objects/EngineRunners.h"
#include "render/device/Light.h"

#include <algorithm>

namespace vossik {

ATTINFO AALIGHT::s_attributes[] = {
    VSK_ATT(AALIGHT, "LightMaskOverride", ATT_INT, GetLightMaskOverride, SetLightMaskOverride),
    ATTINFO{},
};

namespace {
CMDINFO g_areaLightCommands[] = {CMDINFO{}};
} // namespace

RUNNERCLASS AALIGHT::s_runner{"AALIGHT", "Area Light", &runner::ACTOR, g_areaLightCommands, AALIGHT::s_attributes};

AALIGHT::AALIGHT() { actorTypeName = "AALIGHT"; }

bool AALIGHT::CopyFrom(CMDBASE* source)
{
    const bool copied = ACTOR::CopyFrom(source);
    if (auto* other = dynamic_cast<AALIGHT*>(source); other && other != this)
        SetLightMaskOverride(other->GetLightMaskOverride());
    return copied;
}

void AALIGHT::OnCreate()
{
    // Creation runs once per actor, however often the scene asks.
    if (flags & kCmdBaseCreated)
        return;
    ACTOR::OnCreate();
    // The light switches on where its box is; UpdateFromLights keeps the two equal.
    activationBox = boundingBox;
}

bool AALIGHT::UpdateFromLights()
{
    bool found = false;
    VECTOR3 lo, hi;
    for (int32_t slot = 0; slot < GetResourceSlotCount(); ++slot) {
        auto* light = dynamic_cast<LIGHTRESOURCE*>(GetSlotResource(slot));
        if (!light)
            continue;
        if (lightMaskOverride > 0)
            light->SetLightMask(uint32_t(lightMaskOverride));
        const BOUNDSBOX& b = light->lightVolume;
        if (!found) {
            lo = b.min;
            hi = b.max;
            found = true;
        } else {
            lo = VECTOR3(std::min(lo.x, b.min.x), std::min(lo.y, b.min.y), std::min(lo.z, b.min.z));
            hi = VECTOR3(std::max(hi.x, b.max.x), std::max(hi.y, b.max.y), std::max(hi.z, b.max.z));
        }
    }
    // Unchanged boxes are left alone: setting one re-files the actor and its activation.
    if (!found || (lo == boundingBox.min && hi == boundingBox.max))
        return false;
    BOUNDSBOX box;
    box.SetFromMinMax(lo, hi);
    box.Update();
    SetBoundingBox(box);
    activationBox = boundingBox;
    SetActivation(activation);
    return true;
}

// Each step, since the lights' volumes follow their own attributes, which scripts may change.
void AALIGHT::OnStep()
{
    ACTOR::OnStep();
    UpdateFromLights();
}

} // namespace vossik
