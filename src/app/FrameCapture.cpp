// Keeps every Nth presented frame as a PNG file (VOSSIK_FRAMES_PNG), so an unattended run can be
// looked at afterwards.
#include "app/FrameCapture.h"

#include "core/ErrorLog.h"
#include "core/PluginFactoryTable.h"
#include "game/Zuzarovazu.h"
#include "platform/gfx/GlDevice.h"
#include "render/dx9/RendererDX9.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace vossik {

namespace {

FRAMECAPTURESETTINGS g_captureSettings;

// The game's renderer, with a look at the presented image after each frame it draws.
class CAPTURINGRENDERER : public ZUZAROVAZU {
public:
    void Render() override
    {
        ZUZAROVAZU::Render();
        if (m_failed || ++m_frame % g_captureSettings.every != 0)
            return;
        std::vector<uint8_t> pixels;
        uint32_t width = 0, height = 0;
        if (GlCapturePresented(g_D3DDevice, &pixels, &width, &height) != D3D_OK || pixels.empty()) {
            // Frames before the first present have nothing to show; a back end without pixels
            // never will, and one report says so.
            if (m_frame >= 10 * g_captureSettings.every) {
                ERRORLOG::LogError("FrameCapture> No presented frame to keep (the GL back end is needed)");
                m_failed = true;
            }
            return;
        }
        const std::string path = FrameCapturePath(g_captureSettings.folder, m_frame);
        if (!WriteBgraPng(path, pixels, width, height)) {
            ERRORLOG::LogError("FrameCapture> Cannot write '%s'", path.c_str());
            m_failed = true;
        }
    }

private:
    uint32_t m_frame = 0;
    bool m_failed = false;
};

} // namespace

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

std::string FrameCapturePath(const std::string& folder, uint32_t frame)
{
    char name[32];
    std::snprintf(name, sizeof name, "frame_%06u.png", frame);
    return folder + (folder.empty() || folder.back() == '/' ? "" : "/") + name;
}

void InstallFrameCapture()
{
    g_captureSettings = ReadFrameCaptureSettings(std::getenv("VOSSIK_FRAMES_PNG"), std::getenv("VOSSIK_FRAMES_PNG_EVERY"));
    if (g_captureSettings.folder.empty())
        return;
    PLUGINFACTORYTABLE.RENDERER = []() -> IRENDERER* { return new CAPTURINGRENDERER(); };
}

} // namespace vossik
