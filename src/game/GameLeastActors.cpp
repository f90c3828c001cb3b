/*
 * Holds command and attribute tables made of a lone default entry, which marks a table's end, so
 * they read as empty.
 */
#include "game/GameLeastActors.h"

#include "core/EngineRunners.h"

#include <algorithm>
#include <vector>

namespace vossik {

namespace {
CMDINFO g_noCommands[] = {CMDINFO{}};
ATTINFO g_noAttributes[] = {ATTINFO{}};
} // namespace

#define VSK_LEAST_RUNNER(Class, Parent)                                                                                \
    RUNNERCLASS Class::s_runner{#Class, #Class, &(Parent), g_noCommands, g_noAttributes}


#undef VSK_LEAST_RUNNER

} // namespace vossik
