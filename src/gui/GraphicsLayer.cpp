/*
 * Hooks SDL input and the OpenGL renderer into the engine by filling factory slots; no object is
 * made until a factory is called.
 */
#include "gui/GraphicsLayer.h"

#include "Resources/Resources.h"
#include "core/CallbackList.h"
#include "core/PluginFactoryTable.h"
#include "gui/InputSdl.h"
#include "render/RendererGL.h"

namespace vossik {

namespace {
// The layer's render-pass group, after the engine's "Main".
void AddReflectionGroup()
{
    if (RESOURCES* registry = RESOURCES::Instance())
        registry->AddRenderLayer("Reflection");
}
} // namespace

void RegisterGraphicsLayer()
{
    ResourceSetupCallbacks.Append(&AddReflectionGroup);
    // InstallGuiDefaults fills the same slot, so whichever runs last decides the input.
    PLUGINFACTORYTABLE.INPUT = []() -> IINPUT* { return new INPUTSDL(); };
    PLUGINFACTORYTABLE.RENDERER = []() -> IRENDERER* { return new RENDERERGL(); };
}

void ReleaseGraphicsLayer() {}

} // namespace vossik
