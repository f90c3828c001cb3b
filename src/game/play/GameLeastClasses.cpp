// The game classes that add no command and no attribute of their own (or only attributes): their
// runner records, so that scripts and templates find them by name.
#include "game/play/GameLeastClasses.h"

#include "core/objects/EngineRunners.h"
#include "core/interfaces/IScene.h"
#include "game/look/BloomBC.h"
#include "game/look/RenderPassBC.h"
#include "game/look/Zuzarovazu.h"
#include "game/characters/ShooterMaster.h"
#include "game/destructibles/DestructibleMaster.h"

namespace vossik {

namespace {
CMDINFO g_noCommands[] = {CMDINFO{}};
ATTINFO g_noAttributes[] = {ATTINFO{}};
} // namespace

#define VSK_LEAST_CLASS(Name, Parent) RUNNERCLASS Name{#Name, #Name, &(Parent), g_noCommands, g_noAttributes}

namespace leastclass {
VSK_LEAST_CLASS(NETMANXA, runner::NETMAN);
RUNNERCLASS BLOOMBC{"BLOOMBC", "BLOOMBC", &runner::RENDERPASSCALLBACK, g_noCommands, ::vossik::BLOOMBC::s_attributes};
RUNNERCLASS RENDERPASSBC{"RENDERPASSBC", "RENDERPASSBC", &runner::RENDERPASS, g_noCommands,
                          ::vossik::RENDERPASSBC::s_attributes};
} // namespace leastclass

#undef VSK_LEAST_CLASS

} // namespace vossik
