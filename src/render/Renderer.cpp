/*
 * Runs the renderer's life cycle: Init brings up the device, Render does one frame, and Release
 * tears everything down. Init's stored result gates Render, which logs an error and draws nothing
 * after a failure. Render and Release share releaseLock with the loader threads that queue device
 * objects for release.
 */
#include "render/Renderer.h"

#include "collision/CollisionWorker.h"
#include "core/App.h"
#include "core/ErrorLog.h"
#include "core/Kernel.h"
#include "core/ProgramClock.h"

#include <cstring>

namespace vossik {

// FindCap returns a position in this table, so the order is the numbering of the caps:
// TextureWidth is 0, MaxLights is 3. A missing entry would be null, which strcmp cannot take.
const char* const RENDERER::kCapNames[CAP_COUNT] = {
    "TextureWidth",  "TextureHeight",     "CanRenderToTexture", "MaxLights",     "MaxTextures",
    "MaxBlends",     "ShaderVersion",     "ShaderVersionEx",    "CanHandleTangents",
    "CanDoHardwareSkin", "MaxSkinMatrix", "ShadowMaps",         "VertexTexture", "RenderTargets",
};

RENDERER::RENDERER() = default;

int32_t RENDERER::FindCap(const char* name)
{
    if (!name)
        return -1;
    for (int32_t i = 0; i < CAP_COUNT; ++i)
        if (std::strcmp(kCapNames[i], name) == 0)
            return i;
    return -1;
}

int RENDERER::Init()
{
    // Set before any step can fail, so Render can tell a failed Init from one that never ran. The
    // first nonzero result ends the sequence.
    m_initDone = true;
    displayWidth = width;
    displayHeight = height;
    m_initResult = OnInit();
    if (m_initResult)
        return m_initResult;
    ResizeAppWindow(width, height);
    m_initResult = CreateDevice();
    if (m_initResult)
        return m_initResult;
    m_initResult = DetectDeviceCapabilities();
    return m_initResult;
}

void RENDERER::SetFullscreenAndResolution(int w, int h)
{
    width = uint16_t(w);
    height = uint16_t(h);
    displayWidth = width;
    displayHeight = height;
    ResizeAppWindow(w, h);
}

void RENDERER::SetScreenDisplaySize(int w, int h)
{
    width = uint16_t(w);
    height = uint16_t(h);
    displayWidth = width;
    displayHeight = height;
}

void RENDERER::Render()
{
    if (m_initDone && m_initResult) {
        ERRORLOG::LogError("RENDERER::Render - Initialization failed");
        return;
    }
    const double now = GetClockTime();
    if (m_rateStart < 0)
        m_rateStart = now;
    ++m_rateFrames;
    // The rate is averaged over at least one second: 90 frames in 1.5 seconds give 60.
    if (now - m_rateStart >= 1.0) {
        frameRate = m_rateFrames / (now - m_rateStart);
        m_rateStart = now;
        m_rateFrames = 0;
    }
    // Releases queued by loader threads, one frame in three; a busy lock skips the frame.
    if (++m_maintenanceFrame % 3 == 0 && releaseLock.try_lock()) {
        // Done ahead of the early returns below, so the queue still drains while rendering is
        // suspended or the device is lost.
        ReleaseDeviceObjects();
        releaseLock.unlock();
    }
    if (renderingSuspended > 0)
        return;
    if (IsDeviceLost())
        return;
    if (rampChanged)
        RestoreGammaRamp();
    if (g_Kernel) {
        // During play physics and the collision pass run on the worker beside the rendering work;
        // the frame ends when the worker has and its pairs are delivered.
        const bool woke = COLLISIONWORKER::BeginRenderWork(g_Kernel->gameStep);
        // Takes the value Begin returned, so the two calls belong together, and both come before
        // the frame is presented.
        COLLISIONWORKER::EndRenderWork(woke);
    }
    PresentBackBuffer();
}

void RENDERER::Release()
{
    ReleaseDevice();
    {
        // Waits for the lock, unlike Render, because the queued objects must be gone before the
        // device is destroyed.
        std::lock_guard<std::recursive_mutex> lock(releaseLock);
        ReleaseDeviceObjects();
    }
    DestroyDevice();
    ReleaseApi();
}

} // namespace vossik
