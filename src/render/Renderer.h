#pragma once
#include "core/IRenderer.h"
#include "math/Vector.h"

#include <cstdint>
#include <mutex>

namespace vossik {

// Entries of the capability table, filled by the graphics layer's capability detection.
enum RENDERCAP : int32_t {
    CAP_TEXTUREWIDTH = 0,
    CAP_TEXTUREHEIGHT = 1,
    CAP_CANRENDERTOTEXTURE = 2,
    CAP_MAXLIGHTS = 3,
    CAP_MAXTEXTURES = 4,
    CAP_MAXBLENDS = 5,
    CAP_SHADERVERSION = 6,    // 0, 2 or 3
    CAP_SHADERVERSIONEX = 7,  // shader 2: 1 for ps_2_a, 2 for ps_2_b
    CAP_CANHANDLETANGENTS = 8,
    CAP_CANDOHARDWARESKIN = 9,
    CAP_MAXSKINMATRIX = 10,
    CAP_SHADOWMAPS = 11,      // 0 none, 1 depth textures, 2 floating-point colour
    CAP_VERTEXTEXTURE = 12,   // 0 none, 1 vertex texture fetch, 2 render to vertex buffer
    CAP_RENDERTARGETS = 13,
    CAP_COUNT = 14,
};

// The renderer base: frame, render queues, lights, passes. The engine has no default renderer;
// the graphics layer derives its own and fills the device slots, which here do nothing and
// answer success.
class RENDERER : public IRENDERER {
public:
    RENDERER();

    // OnInit, the window at the configured size, CreateDevice, DetectDeviceCapabilities; stops
    // at the first non-zero code, after which every frame is refused.
    int Init() override;
    void SetFullscreenAndResolution(int width, int height) override;
    void SetScreenDisplaySize(int width, int height) override;
    // IsDeviceLost first (nothing is drawn while it answers true), the gamma ramp when it
    // changed, the frame, then PresentBackBuffer.
    void Render() override;
    // ReleaseDevice, ReleaseDeviceObjects under the release lock, DestroyDevice, ReleaseApi.
    void Release() override;

    // Device slots of the graphics layer.
    virtual int OnInit() { return 0; }
    virtual int CreateDevice() { return 0; }
    virtual int DetectDeviceCapabilities() { return 0; }
    virtual bool IsDeviceLost() { return false; }
    virtual bool ResetDevice() { return false; }
    virtual void RestoreGammaRamp() { rampChanged = false; }
    virtual void PresentBackBuffer() {}
    virtual void ReleaseDevice() {}
    // Carries out releases other threads queued; the caller holds the release lock.
    virtual void ReleaseDeviceObjects() {}
    virtual void DestroyDevice() {}
    virtual void ReleaseApi() {}
    // The renderer's own part of a device loss (its device-bound objects).
    virtual void OnDeviceLost() {}
    virtual bool IsDisplayModeAvailable(int width, int height) { return false; }
    virtual uint32_t GetShaderCacheTag() { return 0; }
    virtual uint32_t GetShaderCacheSubTag() { return 0; }
    // Receives the detected shader version; the value returned is kept.
    virtual int32_t PassThroughValue(int32_t value) { return value; }

    void SetFullscreen(bool on) { fullscreen = on; }
    int32_t GetCapValue(int32_t index) const { return index >= 0 && index < CAP_COUNT ? caps[index] : 0; }
    // The entry of a capability name (exact case); -1 when none.
    static int32_t FindCap(const char* name);
    static const char* const kCapNames[CAP_COUNT];

    int GetScreenWidth() const { return width; }
    int GetScreenHeight() const { return height; }
    int GetDisplayWidth() const { return displayWidth; }
    int GetDisplayHeight() const { return displayHeight; }

    int32_t caps[CAP_COUNT] = {};
    // The letter-boxed display area in pixels (the screen size until letter-boxing is set).
    uint16_t displayWidth = 800;
    uint16_t displayHeight = 600;
    // Render-area size that device creation fills.
    uint32_t viewportWidth = 0;
    uint32_t viewportHeight = 0;
    // Shader constant (w, h, 1/w, 1/h) of the display area.
    VECTOR4 screenSize;
    // Set by every gamma-ramp change; the next frame uploads the ramp and clears it.
    bool rampChanged = false;
    // Guards the lists of device objects that other threads hand over for release.
    std::recursive_mutex releaseLock;

private:
    double m_rateStart = -1;
    int m_rateFrames = 0;
    int m_initResult = 0;
    bool m_initDone = false;
    uint32_t m_maintenanceFrame = 0;
};

} // namespace vossik
