#include "gui/GraphicsLayer.h"

#include "core/CallbackList.h"
#include "core/PluginFactoryTable.h"
#include "gui/InputSdl.h"
#include "render/RendererGL.h"

namespace vossik {

namespace {
// Adds the layer's render-pass group name once the render-pass names exist.
void AddReflectionGroup() {}
} // namespace

void RegisterGraphicsLayer()
{
    ResourceSetupCallbacks.Append(&AddReflectionGroup);
    PLUGINFACTORYTABLE.INPUT = []() -> IINPUT* { return new INPUTSDL(); };
    PLUGINFACTORYTABLE.RENDERER = []() -> IRENDERER* { return new RENDERERGL(); };
}

void ReleaseGraphicsLayer() {}

} // namespace vossik
