#include "Scene/SceneKinds.h"

#include "Resources/PlaceholderManager.h"

namespace vossik {

void InstallSceneKinds()
{
    // Their own managers replace these when the kinds are built.
    static const char* const kKinds[] = {"PATH", "PATHREPOSITORY"};
    PLACEHOLDERMANAGER::InstallFor(kKinds, int(sizeof(kKinds) / sizeof(kKinds[0])));
}

} // namespace vossik
