/*
 * Keeps the fighter's type index and the ragdoll code's copy of it equal, and names each new
 * fighter's actor type.
 */
#include "game/Fighter.h"

#include "animation/McRagdoll.h"

namespace vossik {

int32_t FIGHTER::s_typeIndex = -1;

void FIGHTER::SetRegisteredTypeIndex(int32_t index)
{
    s_typeIndex = index;
    MCRAGDOLL::s_fighterTypeIndex = index;
}

FIGHTER::FIGHTER()
{
    actorTypeName = "FIGHTER";
}

} // namespace vossik
