// Keeps every Nth presented frame as a PNG file (VOSSIK_FRAMES_PNG), so an unattended run can be
// looked at afterwards.
#include "app/FrameCapture.h"

#include "core/App.h"
#include "core/ErrorLog.h"
#include "core/PluginFactoryTable.h"
#include "game/Zuzarovazu.h"
#include "platform/gfx/GlDevice.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/dx9/RendererDX9.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace vossik {

namespace {

// Settings read at install, frames passed through the loop, and frames written.
FRAMECAPTURESETTINGS g_captureSettings;
uint32_t g_framesDrawn = 0;
uint32_t g_framesKept = 0;
std::string g_captureFailure; // set once: the run stops and the program exits with EXIT_FRAMES

// Asked for frames that cannot be made is a failed run, not a quiet one: the reason goes to
// standard error whether the error reporter is on or not, and the program stops.
void FailCapture(const std::string& why)
{
    if (!g_captureFailure.empty())
        return;
    g_captureFailure = why;
    ERRORLOG::LogError("FrameCapture> %s", why.c_str());
    std::fprintf(stderr, "vossik: cannot keep frames in '%s': %s\n", g_captureSettings.folder.c_str(), why.c_str());
    if (g_App) {
        g_App->state = APP_STOPPING;
        g_App->exitCode = EXIT_FRAMES;
    }
}

// The game's renderer, with a look at the presented image after each pass of the loop, drawn
// or not (a pass that draws nothing keeps the last presented image).
class CAPTURINGRENDERER : public ZUZAROVAZU {
public:
    bool StartFrame() override
    {
        if (ZUZAROVAZU::StartFrame())
            return true;
        AfterPass();
        return false;
    }
    void DrawFrame() override
    {
        ZUZAROVAZU::DrawFrame();
        AfterPass();
    }

private:
    void AfterPass()
    {
        if (!g_captureFailure.empty())
            return;
        // Without a GL context the graphics layer falls back to the null device, which never
        // has pixels.
        if (g_framesDrawn++ == 0 && dynamic_cast<RECORDINGDIRECT3D*>(g_D3D)) {
            const char* display = std::getenv("DISPLAY");
            const std::string& why = GlUnavailableReason();
            FailCapture(std::string("no OpenGL context could be made (DISPLAY '") + (display ? display : "") + "'" +
                        (why.empty() ? std::string() : ": " + why) + "); frames are drawn by the GL back end only");
            return;
        }
        if (g_framesDrawn % g_captureSettings.every != 0)
            return;
        std::vector<uint8_t> pixels;
        uint32_t width = 0, height = 0;
        if (GlCapturePresented(g_D3DDevice, &pixels, &width, &height) != D3D_OK || pixels.empty()) {
            // Frames before the first present have nothing to show yet.
            if (g_framesDrawn >= 10 * g_captureSettings.every)
                FailCapture("no presented frame after " + std::to_string(g_framesDrawn) + " frames");
            return;
        }
        const std::string path = FrameCapturePath(g_captureSettings.folder, g_framesDrawn);
        if (!WriteBgraPng(path, pixels, width, height)) {
            FailCapture("cannot write '" + path + "'");
            return;
        }
        ++g_framesKept;
    }
};

} // namespace

// The capture settings from the two environment values: a folder (none: no capture) and a step of
// 1..1000000 frames; a bad step is reported and the default kept.
FRAMECAPTURESETTINGS ReadFrameCaptureSettings(const char* folder, const char* every)
{
    FRAMECAPTURESETTINGS settings;
    if (!folder || !folder[0])
        return settings;
    settings.folder = folder;
    if (every && every[0]) {
        errno = 0;
        char* end = nullptr;
        const long n = std::strtol(every, &end, 10);
        if (*end || errno != 0 || n < 1 || n > 1000000)
            ERRORLOG::LogError("FrameCapture> VOSSIK_FRAMES_PNG_EVERY '%s' is not a step from 1 up: every %u frames",
                               every, settings.every);
        else
            settings.every = uint32_t(n);
    }
    return settings;
}

// The file of a frame: frame_NNNNNN.png in the folder.
std::string FrameCapturePath(const std::string& folder, uint32_t frame)
{
    char name[32];
    std::snprintf(name, sizeof name, "frame_%06u.png", frame);
    return folder + (folder.empty() || folder.back() == '/' ? "" : "/") + name;
}

// With a folder set, the renderer factory makes the capturing renderer.
void InstallFrameCapture()
{
    g_captureSettings = ReadFrameCaptureSettings(std::getenv("VOSSIK_FRAMES_PNG"), std::getenv("VOSSIK_FRAMES_PNG_EVERY"));
    if (g_captureSettings.folder.empty())
        return;
    PLUGINFACTORYTABLE.RENDERER = []() -> IRENDERER* { return new CAPTURINGRENDERER(); };
}

int FrameCaptureExitCode(int code)
{
    if (g_captureSettings.folder.empty())
        return code;
    // A run long enough for a kept frame that kept none failed too, whatever stopped it.
    if (g_captureFailure.empty() && g_framesDrawn >= g_captureSettings.every && g_framesKept == 0)
        FailCapture("no frame was kept in " + std::to_string(g_framesDrawn) + " frames");
    return g_captureFailure.empty() ? code : EXIT_FRAMES;
}

} // namespace vossik
