// The game's renderer: the bloom and grid callbacks by name, and its install at start-up.
#include "game/look/Zuzarovazu.h"

#include "core/kernel/App.h"
#include "game/look/BloomBC.h"
#include "core/kernel/PluginFactoryTable.h"
#include "game/look/GridRender.h"
#include "game/look/RenderPassBC.h"

#include <strings.h>

namespace vossik {

ZUZAROVAZU::~ZUZAROVAZU() = default;

RENDERPASSCALLBACK* ZUZAROVAZU::CreateCallback(const char* name, RENDERPASS* pass)
{
    if (name && strcasecmp(name, "bloom") == 0)
        return new BLOOMBC(pass);
    if (name && strcasecmp(name, "gridrender") == 0)
        return new GRIDRENDER(pass);
    return RENDERERDX9::CreateCallback(name, pass);
}

void InstallGameRenderer()
{
    PLUGINFACTORYTABLE.RENDERER = []() -> IRENDERER* { return new ZUZAROVAZU(); };
    RENDERER::s_makePass = &RENDERPASSBC::Make;
}

} // namespace vossik
