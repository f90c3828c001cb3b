#pragma once
// What code outside the render area asks of the renderer when it does not draw: its cameras, the
// display area and the screen mode, the look a level sets (background, fog, light-map colours)
// and the capability table. The renderer implements it; the interface, the game and the effects
// reach it through RenderView() instead of naming the renderer's classes (as the weapons reach
// their character through IWEAPONOWNER). Code that draws (render objects and pass callbacks that
// live in other areas) takes RENDERER::Current(), whose draw calls stay direct. Main thread.
#include "core/interfaces/IRenderer.h"
#include "core/base/Rgb.h"
#include "math/Vector.h"

#include <cstdint>

namespace vossik {

class CAMERA;

// The letter-boxed display area inside the window: its size in pixels, where it starts in the
// window and the window's scale onto it.
struct RENDERDISPLAYAREA {
    uint16_t width = 0;
    uint16_t height = 0;
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
};

// The interface's names are its own, so that the render area's calls to the same state stay
// direct (no virtual call in its draw loops).
class IRENDERVIEW : public IRENDERER {
public:
    // ---- cameras: the renderer owns them from Init to Shutdown; null outside ----
    virtual CAMERA* MainCamera() const = 0;
    virtual CAMERA* GuiCamera() const = 0;
    // The camera the current pass or shadow map draws with, else the main camera.
    virtual CAMERA* DrawingCamera() const = 0;
    // The camera of the first pass whose RenderFlag shares a bit with mask, else the main camera.
    virtual CAMERA* LayerCamera(int32_t mask) = 0;

    // ---- the screen ----
    // Whether Init succeeded and Shutdown has not run since.
    virtual bool IsSetUp() const = 0;
    virtual RENDERDISPLAYAREA DisplayArea() const = 0;
    // False when the adapter has no such mode (the old one stays).
    virtual bool SwitchFullscreen(bool on) = 0;
    // The shape (x:y) the display area keeps inside the screen.
    virtual void SetScreenAspect(const VECTOR2& aspect) = 0;
    // Full screen: the display's mode of that size, or a window of that size when the display
    // lists none. In a window: the window takes that size. False (nothing changed) for a size
    // neither fits, and before Init, which only stores the size, full screen, for the device's
    // creation.
    virtual bool ApplyResolution(uint16_t width, uint16_t height) = 0;
    // The device's display modes, in its order; none without a device.
    virtual int32_t DisplayModeCount() const = 0;
    // False outside 0..DisplayModeCount()-1.
    virtual bool DisplayModeSize(int32_t index, int& width, int& height) const = 0;

    // ---- what a level sets ----
    virtual void SetBackground(RGB color) = 0;
    // A change is applied to the device at once.
    virtual void SwitchFog(bool on) = 0;
    // Colour, then start and end in units from the eye.
    virtual void SetLevelFog(RGB color, float start, float end) = 0;
    // Index 0..7, clamped.
    virtual void SetLightmapGroupColor(int32_t index, const VECTOR4& color) = 0;

    // ---- capabilities ----
    // By exact name; an unknown name is reported and gives 0.
    virtual int32_t GetCap(const char* name) = 0;
};

// The shell's renderer when it is one of the render area's; null before start-up, after the
// tear-down, or when the shell runs another IRENDERER (tools, tests).
IRENDERVIEW* RenderView();

} // namespace vossik
