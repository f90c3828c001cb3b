#pragma once
// The collision kinds' attribute tables and the engine's classes, registered once per program.
#include "collision/CollisionKinds.h"
#include "core/RunnerRegistry.h"

namespace vossik::test {

inline void RegisterCollisionClasses()
{
    static const bool registered = [] {
        InstallCollisionKinds();
        LoadRunnersInformation();
        return true;
    }();
    (void)registered;
}

} // namespace vossik::test
