#include "render/Renderer.h"

#include "core/App.h"
#include "core/ProgramClock.h"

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

void RENDERER::Render()
{
    const double now = GetClockTime();
    if (m_rateStart < 0)
        m_rateStart = now;
    ++m_rateFrames;
    if (now - m_rateStart >= 1.0) {
        frameRate = m_rateFrames / (now - m_rateStart);
        m_rateStart = now;
        m_rateFrames = 0;
    }
}

} // namespace vossik
