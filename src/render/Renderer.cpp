#include "render/Renderer.h"

#include "collision/CollisionWorker.h"
#include "core/App.h"
#include "core/Kernel.h"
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
    if (!g_Kernel)
        return;
    // During play physics and the collision pass run on the worker beside the rendering work;
    // the frame ends when the worker has and its pairs are delivered.
    const bool woke = COLLISIONWORKER::BeginRenderWork(g_Kernel->gameStep);
    COLLISIONWORKER::EndRenderWork(woke);
}

} // namespace vossik
