// Puts our graphics and input layer (the Direct3D 9 layer and the SDL input) into the factory
// table.
#include "gui/system/GraphicsLayer.h"

#include "core/kernel/PluginFactoryTable.h"
#include "gui/input/InputSdl.h"
#include "render/dx9/RendererDX9.h"

namespace vossik {

void RegisterGraphicsLayer()
{
    InstallDirect3D9Platform();
    PLUGINFACTORYTABLE.INPUT = []() -> IINPUT* { return new INPUTSDL(); };
}

void ReleaseGraphicsLayer() { ShutdownDirect3D9Platform(); }

} // namespace vossik
