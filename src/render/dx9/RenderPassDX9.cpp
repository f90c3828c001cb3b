// The Direct3D 9 layer's render pass under its own class registration.
#include "render/dx9/RenderPassDX9.h"

#include "core/objects/EngineRunners.h"

namespace vossik {

namespace {
// No command or attribute of its own: lookups go on to the engine's pass.
CMDINFO g_noCommands[] = {CMDINFO{}};
ATTINFO g_noAttributes[] = {ATTINFO{}};
} // namespace

RUNNERCLASS RENDERPASSDX9::s_runner{"RENDERPASSDX9", "RENDERPASSDX9", &runner::RENDERPASS, g_noCommands,
                                    g_noAttributes};

} // namespace vossik
