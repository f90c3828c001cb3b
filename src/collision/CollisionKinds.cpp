#include "collision/CollisionKinds.h"

#include "Resources/PlaceholderManager.h"

namespace vossik {

void InstallCollisionKinds()
{
    // Their own managers replace these when the kinds are built.
    static const char* const kKinds[] = {"PHYSIC", "CPRIMITIVE3", "COLLISIONMESH"};
    PLACEHOLDERMANAGER::InstallFor(kKinds, int(sizeof(kKinds) / sizeof(kKinds[0])));
}

} // namespace vossik
