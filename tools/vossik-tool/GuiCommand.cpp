// vossik-tool gui shot GROUP OUT.png [--frames N]: shows a group template of the sample content
// on the main layer of a headless kernel drawing with the OpenGL back end at 800 x 600, steps N
// frames of 1/30 s and writes the last presented frame as PNG.
#include "ToolCommand.h"

#include "core/interfaces/IFileSystem.h"
#include "core/interfaces/IGui.h"
#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IResources.h"
#include "Resources/packs/PackManager.h"
#include "Resources/kinds/ResourceKindsDefaults.h"
#include "Resources/system/Resources.h"
#include "core/kernel/App.h"
#include "core/base/CallbackList.h"
#include "core/objects/CmdMgr.h"
#include "core/base/ErrorLog.h"
#include "core/kernel/Kernel.h"
#include "core/kernel/PluginFactoryTable.h"
#include "core/script/ScriptInterpreterLua.h"
#include "core/objects/ScriptValue.h"
#include "gui/system/Gui.h"
#include "gui/system/GuiKinds.h"
#include "platform/SystemInfo.h"
#include "platform/gfx/GlDevice.h"
#include "render/RenderKinds.h"
#include "render/dx9/RendererDX9.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vossik;

constexpr uint32_t kWidth = 800, kHeight = 600;
constexpr int kStepsPerSecond = 30;

void ToStderr(const char* message)
{
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", message);
}

// The kernel over the packs beside this program, its renderer on the GL back end. Reports go to
// stderr as they come.
struct SHOTKERNEL {
    SHOTKERNEL()
    {
        ERRORLOG::SetTestHook(&ToStderr);
        const std::string exe = GetExecutablePath();
        g_Shell.gameFolder = exe.substr(0, exe.find_last_of('/') + 1);
        g_Shell.windowsVersion = 9;
        InstallResourcesDefaults();
        InstallGuiDefaults();
        InstallResourcesKinds();
        InstallRenderKinds();
        InstallGuiKinds();
        InstallDirect3D9Platform();
        // Scripts of the content (the rendering script among them) are Lua, as in the program.
        ClassRegistrationCallbacks.Append(&RegisterLuaInterpreter);
        SetDefaultScriptType(kScriptTypeLua);
        ResetEmptyScriptValues(kScriptTypeLua);
        InstallPackFileLayer();
        OpenGamePacks();
        g_FileSystem = PLUGINFACTORYTABLE.FILESYSTEM();
        // Made after the pack layer is installed: its constructor takes the content manager.
        kernel = std::make_unique<KERNEL>();
        g_Kernel = kernel.get();
    }
    ~SHOTKERNEL()
    {
        if (kernel->initialised)
            kernel->Shutdown();
        if (g_Renderer) {
            g_Renderer->Release();
            delete g_Renderer;
            g_Renderer = nullptr;
        }
        SetDirect3DMaker(nullptr);
        g_Kernel = nullptr;
        kernel.reset();
        delete g_FileSystem;
        g_FileSystem = nullptr;
        ReleasePackFileLayer();
        ClassRegistrationCallbacks.Clear();
        ERRORLOG::SetTestHook(nullptr);
    }
    SHOTKERNEL(const SHOTKERNEL&) = delete;
    SHOTKERNEL& operator=(const SHOTKERNEL&) = delete;

    // The renderer on a GL context, the kernel and every template file; false (reported) when
    // there is no GL context.
    bool Start()
    {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            std::fprintf(stderr, "vossik-tool gui shot: no GL context (%s)\n", SDL_GetError());
            return false;
        }
        SetDirect3DMaker([]() -> IDirect3D9* { return MakeGlDirect3D(); });
        if (PLUGINFACTORYTABLE.RENDERER)
            g_Renderer = PLUGINFACTORYTABLE.RENDERER();
        RENDERER* renderer = RENDERER::Current();
        if (!renderer) {
            std::fprintf(stderr, "vossik-tool gui shot: no GL context\n");
            return false;
        }
        renderer->width = kWidth;
        renderer->height = kHeight;
        renderer->aspectPolicy = 0;
        // A device that cannot be made is said in one line, not in the renderer's reports.
        ERRORLOG::SetTestHook([](const char*) {});
        const int made = renderer->Init();
        ERRORLOG::SetTestHook(&ToStderr);
        if (made != 0) {
            std::fprintf(stderr, "vossik-tool gui shot: no GL context\n");
            return false;
        }
        // The kinds and defaults this tool leaves out are reported while the kernel starts: quietly.
        ERRORLOG::SetTestHook([](const char*) {});
        const int started = kernel->Init();
        ERRORLOG::SetTestHook(&ToStderr);
        if (started != 0 || !g_Resources || !g_Gui) {
            std::fprintf(stderr, "vossik-tool gui shot: the kernel did not start\n");
            return false;
        }
        auto* resources = static_cast<RESOURCES*>(g_Resources);
        while (!resources->startupLoadingFinished)
            resources->LoadNextManager();
        kernel->PostLoad();
        DrawStraightToTheScreen(*renderer);
        return true;
    }
    // The post-process callbacks are the game's, not this tool's: a pass that draws into a
    // texture only a callback would put on the screen leaves the shot blank. Such passes draw
    // to the screen instead, and the passes that only clear or fill a callback's texture stay off.
    static void DrawStraightToTheScreen(RENDERER& renderer)
    {
        for (auto& pass : renderer.Passes()) {
            if (pass->target != RENDERPASS::TARGET_TEXTURE || pass->GetRenderFlag() == 0)
                continue;
            if (std::string(pass->GetName()) == "main")
                pass->target = RENDERPASS::TARGET_BACKBUFFER;
            else
                pass->SetEnabled(false);
        }
    }
    // One kernel frame of 1/30 s: the interface, the resources, then the renderer's frame.
    void Frame()
    {
        kernel->realStep = kernel->gameStep = 1.0f / float(kStepsPerSecond);
        kernel->realTime += kernel->realStep;
        kernel->gameTime += kernel->gameStep;
        ++kernel->realFrameCount;
        ++kernel->gameFrameCount;
        g_Gui->FrameUpdate();
        g_Resources->Update();
        g_Renderer->Render();
    }

    std::unique_ptr<KERNEL> kernel;
};

int Shot(const std::vector<std::string>& args)
{
    int frames = 3;
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--frames" && i + 1 < args.size()) {
            char* end = nullptr;
            const long n = std::strtol(args[++i].c_str(), &end, 10);
            if (!end || *end || n < 1 || n > 100000) {
                std::fprintf(stderr, "vossik-tool gui shot: --frames takes a count from 1 to 100000\n");
                return 1;
            }
            frames = int(n);
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.size() != 2 || positional[0].empty()) {
        std::fprintf(stderr, "usage: vossik-tool gui shot GROUP OUT.png [--frames N]\n");
        return 1;
    }
    const std::string& group = positional[0];
    const std::string& out = positional[1];

    SHOTKERNEL shot;
    if (!shot.Start())
        return 1;
    if (!FindGroupTemplate(group.c_str()).IsSet()) {
        g_Gui->SetScreen(group.c_str()); // its report is the one line
        return 1;
    }
    g_Gui->SetScreen(group.c_str());
    for (int i = 0; i < frames; ++i)
        shot.Frame();
    std::vector<uint8_t> pixels;
    uint32_t width = 0, height = 0;
    if (GlCapturePresented(g_D3DDevice, &pixels, &width, &height) != D3D_OK || pixels.empty()) {
        std::fprintf(stderr, "vossik-tool gui shot: no frame was presented\n");
        return 1;
    }
    if (!WriteBgraPng(out, pixels, width, height)) {
        std::fprintf(stderr, "vossik-tool gui shot: cannot write '%s'\n", out.c_str());
        return 1;
    }
    return 0;
}

int Gui(const std::vector<std::string>& args)
{
    if (!args.empty() && args[0] == "shot")
        return Shot(std::vector<std::string>(args.begin() + 1, args.end()));
    std::fprintf(stderr, "usage: vossik-tool gui shot GROUP OUT.png [--frames N]\n");
    return 1;
}

TOOLCOMMAND g_guiCommand("gui", "gui shot GROUP OUT.png [--frames N]", &Gui);

} // namespace
