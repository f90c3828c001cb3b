/*
 * Registers the fighter's runner class under the shooter's and holds the fighters' type index,
 * which one setter writes here and in the ragdoll code together.
 */
#include "game/actors/Fighter.h"

#include "animation/McRagdoll.h"

namespace vossik {

int32_t FIGHTER::s_typeIndex = -1;

namespace {
CMDINFO g_noCommands[] = {CMDINFO{}};
ATTINFO g_noAttributes[] = {ATTINFO{}};
} // namespace

RUNNERCLASS FIGHTER::s_runner{"FIGHTER", "FIGHTER", &SHOOTER::s_runner, g_noCommands, g_noAttributes};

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
