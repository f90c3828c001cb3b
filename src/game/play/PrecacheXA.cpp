// The game's precache class: only its runner record.
#include "game/play/PrecacheXA.h"

#include "core/objects/EngineRunners.h"

namespace vossik {

namespace {
CMDINFO g_noCommands[] = {CMDINFO{}};
ATTINFO g_noAttributes[] = {ATTINFO{}};
} // namespace

RUNNERCLASS PRECACHEXA::s_runner{"PRECACHEXA", "PRECACHEXA", &runner::PRECACHE, g_noCommands, g_noAttributes};

} // namespace vossik
