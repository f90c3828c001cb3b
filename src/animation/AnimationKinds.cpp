// Installs the skinned-model kind with its animation-callback switches, and builds the named motion
// controllers.
#include "animation/AnimationKinds.h"

#include "Resources/system/ResourceKinds.h"
#include "Resources/system/Resources.h"
#include "animation/BonedModelSkel.h"
#include "animation/McBasicPhysic.h"
#include "animation/McRope.h"
#include "core/objects/EngineRunners.h"

#include <charconv>
#include <cstring>

namespace vossik {

namespace {

// The skinned-model kind uses the skeletal manager.
RESOURCEMANAGER* MakeBonedModels(const RESOURCEKIND& kind)
{
    return MakeKindManager<BONEDMODELSKELMANAGER>(kind);
}

} // namespace

CMDBASE* BuildMotionController(const char* kind, RESOURCE* model)
{
    const char* name = kind ? kind : "";
    if (std::strcmp(name, "MCRope") == 0)
        return MCROPE::Create(model);
    if (std::strcmp(name, "MCBasicPhysic") == 0)
        return MCBASICPHYSIC::Create(model);
    return nullptr;
}

void InstallAnimationKinds()
{
    runner::ANIMATEDMODELMASTER.attributes = ANIMATEDMODELMASTER::s_attributes;
    runner::BONEDMODELMASTER.attributes = BONEDMODELMASTER::s_attributes;
    runner::ANIMATEDMODELRESOURCE.commands = ANIMATEDMODELRESOURCE::s_commands;
    runner::BONEDMODELRESOURCE.commands = BONEDMODELRESOURCE::s_commands;
    SetEngineKindFactory("BONEDMODEL", &MakeBonedModels);
    RESOURCES::s_buildMotionController = &BuildMotionController;
    // The scripts name a play by its id; only plays already started are switched.
    RESOURCES::s_switchAnimationCallbacks = [](const char* text, bool active) {
        const char* first = text ? text : "";
        const char* last = first + std::strlen(first);
        // Only a whole decimal play id with nothing after it is accepted.
        int32_t playId = 0;
        const std::from_chars_result r = std::from_chars(first, last, playId);
        if (r.ec != std::errc() || r.ptr != last || !BONEDMODELMANAGER::s_current)
            return;
        BONEDMODELMANAGER::s_current->SetEventsEnabled(playId, active);
    };
}

} // namespace vossik
