#include "game/GameLeastClasses.h"

#include "core/EngineRunners.h"
#include "core/IScene.h"
#include "core/Kernel.h"
#include "game/BloomBC.h"
#include "game/actors/DestructibleMaster.h"

namespace vossik {

namespace {
CMDINFO g_noCommands[] = {CMDINFO{}};
ATTINFO g_noAttributes[] = {ATTINFO{}};
} // namespace

#define VSK_LEAST_CLASS(Name, Parent) RUNNERCLASS Name{#Name, #Name, &(Parent), g_noCommands, g_noAttributes}

namespace leastclass {
VSK_LEAST_CLASS(KERNELCOMMANDSXA, runner::KERNELCOMMANDS);
VSK_LEAST_CLASS(ZIDER, runner::GUI);
VSK_LEAST_CLASS(NETMANXA, runner::NETMAN);
// Its attribute table is the callback's own; its drawing is still to come.
RUNNERCLASS BLOOMBC{"BLOOMBC", "BLOOMBC", &runner::RENDERPASSCALLBACK, g_noCommands, ::vossik::BLOOMBC::s_attributes};
VSK_LEAST_CLASS(RENDERPASSBC, runner::RENDERPASS);
// The kinds of these templates still make plain templates: no parent with keys of its own yet.
VSK_LEAST_CLASS(SHOOTERMASTER, ::vossik::DESTRUCTIBLEMASTER::s_runner);
VSK_LEAST_CLASS(FIGHTERMASTER, SHOOTERMASTER);
VSK_LEAST_CLASS(SPIRITMASTER, SHOOTERMASTER);
VSK_LEAST_CLASS(VEHICLEMASTER, SHOOTERMASTER);
VSK_LEAST_CLASS(DOORMASTER, ::vossik::DESTRUCTIBLEMASTER::s_runner);
VSK_LEAST_CLASS(WEAPONMASTER, ::vossik::DESTRUCTIBLEMASTER::s_runner);
VSK_LEAST_CLASS(POWERUPMASTER, runner::RESOURCEMASTER);
VSK_LEAST_CLASS(AMMOMASTER, runner::RESOURCEMASTER);
VSK_LEAST_CLASS(DEBUFFMASTER, runner::RESOURCEMASTER);
VSK_LEAST_CLASS(SPIRITTRAPMASTER, runner::RESOURCEMASTER);
VSK_LEAST_CLASS(PICTUREPAGEMASTER, runner::RESOURCEMASTER);
VSK_LEAST_CLASS(FUSIONBEAMMASTER, runner::RESOURCEMASTER);
VSK_LEAST_CLASS(FUSIONSNAREMASTER, runner::RESOURCEMASTER);
VSK_LEAST_CLASS(LEADERBOARDMASTER, runner::RESOURCEMASTER);
VSK_LEAST_CLASS(PRECACHEXA, runner::PRECACHE);
} // namespace leastclass

RUNNERCLASS VERURE::s_runner{"VERURE", "VERURE", &runner::GAME, g_noCommands, g_noAttributes};

VERURE* VERURE::Instance()
{
    return dynamic_cast<VERURE*>(g_AIGame);
}

ACTOR* VERURE::GetPlayerShooter(int32_t slot) const
{
    if (slot < 0 || slot >= kPlayerSlots || !g_Scene)
        return nullptr;
    return dynamic_cast<ACTOR*>(g_Scene->GetActorBySafeId(playerSlots[slot]));
}

#undef VSK_LEAST_CLASS

} // namespace vossik
