#include "animation/AnimationKinds.h"

#include "Resources/PlaceholderManager.h"
#include "Resources/Resources.h"
#include "animation/AnimationCallbackSwitches.h"

namespace vossik {

void InstallAnimationKinds()
{
    // Their own managers replace these when the kinds are built.
    static const char* const kKinds[] = {"BONEDMODEL"};
    PLACEHOLDERMANAGER::InstallFor(kKinds, int(sizeof(kKinds) / sizeof(kKinds[0])));
    RESOURCES::s_switchAnimationCallbacks = [](const char* name, bool active) {
        ANIMATIONCALLBACKSWITCHES::Instance().Set(name ? name : "", active);
    };
}

} // namespace vossik
