#include "render/Renderer.h"

#include "core/App.h"

namespace vossik {

void RENDERER::SetFullscreenAndResolution(int w, int h)
{
    width = uint16_t(w);
    height = uint16_t(h);
    ResizeAppWindow(w, h);
}

void RENDERER::SetScreenDisplaySize(int w, int h)
{
    width = uint16_t(w);
    height = uint16_t(h);
}

} // namespace vossik
