#include "animation/AnimationKinds.h"

#include "Resources/PlaceholderManager.h"

namespace vossik {

void InstallAnimationKinds()
{
    // Their own managers replace these when the kinds are built.
    static const char* const kKinds[] = {"BONEDMODEL"};
    PLACEHOLDERMANAGER::InstallFor(kKinds, int(sizeof(kKinds) / sizeof(kKinds[0])));
}

} // namespace vossik
