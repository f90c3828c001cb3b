#include "animation/AnimationKinds.h"

#include "Resources/ResourceKinds.h"
#include "Resources/Resources.h"
#include "animation/BonedModelSkel.h"
#include "core/EngineRunners.h"

#include <charconv>
#include <cstring>

namespace vossik {

namespace {

RESOURCEMANAGER* MakeBonedModels(const RESOURCEKIND& kind)
{
    return MakeKindManager<BONEDMODELSKELMANAGER>(kind);
}

} // namespace

void InstallAnimationKinds()
{
    runner::ANIMATEDMODELMASTER.attributes = ANIMATEDMODELMASTER::s_attributes;
    runner::BONEDMODELMASTER.attributes = BONEDMODELMASTER::s_attributes;
    runner::ANIMATEDMODELRESOURCE.commands = ANIMATEDMODELRESOURCE::s_commands;
    runner::BONEDMODELRESOURCE.commands = BONEDMODELRESOURCE::s_commands;
    SetEngineKindFactory("BONEDMODEL", &MakeBonedModels);
    // The scripts name a play by its id; only plays already started are switched.
    RESOURCES::s_switchAnimationCallbacks = [](const char* text, bool active) {
        const char* first = text ? text : "";
        const char* last = first + std::strlen(first);
        int32_t playId = 0;
        const std::from_chars_result r = std::from_chars(first, last, playId);
        if (r.ec != std::errc() || r.ptr != last || !BONEDMODELMANAGER::s_current)
            return;
        BONEDMODELMANAGER::s_current->SetEventsEnabled(playId, active);
    };
}

} // namespace vossik
