// The debug console's banner drawn by the Direct3D 9 renderer on the OpenGL back end into an
// 800 x 600 frame cleared white, with the log switch on: 2 s after the text "X" was posted the
// banner has faded in, and its black background at opacity 0.8 (y 435-525) reads 51 while the
// middle of the screen stays white. Label gl: runs under xvfb-run.
#include "../Resources/FileTestUtil.h"
#include "../core/ErrorCapture.h"
#include "../platform/GlTestUtil.h"

#include "Resources/BgLoaders.h"
#include "Resources/Resources.h"
#include "Scene/Camera.h"
#include "core/App.h"
#include "core/CmdMgr.h"
#include "core/ErrorLog.h"
#include "core/Kernel.h"
#include "core/KernelCommands.h"
#include "core/RunnerRegistry.h"
#include "core/script/ScriptInterpreterVossik.h"
#include "gui/Gui.h"
#include "gui/GuiCursor.h"
#include "gui/GuiDebugMessage.h"
#include "gui/GuiGroup.h"
#include "gui/GuiKinds.h"
#include "gui/GuiLabel.h"
#include "gui/GuiPicture.h"
#include "render/DecalManager.h"
#include "render/DecalMaster.h"
#include "render/DecalResource.h"
#include "render/MeshManager.h"
#include "render/RenderKinds.h"
#include "render/dx9/DirectXShader.h"
#include "render/dx9/RendererDX9.h"
#include "render/dx9/ShaderDX9Master.h"
#include "render/dx9/TextureBaseDX9.h"
#include "render/dx9/TextureDX9Master.h"

#include <cstdlib>
#include <functional>
#include <memory>

using namespace vossik;

namespace {

constexpr uint32_t kWidth = 800, kHeight = 600;
constexpr D3DCOLOR kWhite = 0xFFFFFFFF;

class DEBUGCONSOLEGLTEST : public GAMEFOLDERTEST {
protected:
    void SetUp() override
    {
        GAMEFOLDERTEST::SetUp();
        static const bool video = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        if (!video || !std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display (run under xvfb-run)";
        m_savedProcessors = BGLOADERS::DefaultEnvironment().processorCount;
        BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; };
        static const bool kinds = [] {
            InstallRenderKinds();
            InstallGuiKinds();
            LoadRunnersInformation();
            RegisterDirect3D9Runners();
            return true;
        }();
        (void)kinds;
        m_savedSwitch = ERRORLOG::LogSwitch();
        ERRORLOG::SetLogSwitch(true);
        g_Shell.windowsVersion = 9;
        SetDirect3DMaker([]() -> IDirect3D9* { return MakeGlDirect3D(); });
        renderer.width = kWidth;
        renderer.height = kHeight;
        renderer.aspectPolicy = 0;
        ASSERT_EQ(renderer.Init(), 0);
        gltest::PinGlDriver();
        renderer.caps[CAP_SHADERVERSION] = 3;
        renderer.caps[CAP_MAXSKINMATRIX] = 48;
        g_Renderer = &renderer;
        g_Kernel = &kernel;
        commands = std::make_unique<CMDMGR>();
        commands->RegisterInterpreter(kScriptTypeVossik, new SCRIPTINTERPRETERVOSSIK());
        g_CmdMgr = commands.get();
        kernelCommands = std::make_unique<KERNELCOMMANDS>();
        g_KernelCommands = kernelCommands.get();
        m_savedFactory = TEXTUREBASEFACTORY;
        TEXTUREBASEDX9::InstallFactory();
        registry = std::make_unique<RESOURCES>();
        m_savedResources = g_Resources;
        g_Resources = registry.get();
        registry->AddManager(new TEXTUREDX9MANAGER(), "TEXTURE", 0x10);
        auto* programs = new DIRECTXSHADERMANAGER();
        programs->hasTemplateFile = true;
        registry->AddManager(programs, "APISHADER", 0x10);
        programs->CreateBuiltInPrograms();
        registry->AddManager(new SHADERDX9MANAGER(), "SHADER", 0x14);
        registry->AddManager(new MESHMANAGER(), "MESH", 0x00);
        decals = new DECALMANAGER();
        registry->AddManager(decals, "DECAL", 0x22);
        auto* groups = new GUIGROUPMANAGER();
        registry->AddManager(groups, "GUIGROUP", 0x19);
        registry->AddManager(new CURSORMANAGER(), "CURSOR", 0x10);
        registry->AddManager(new GUIPICTUREMANAGER(), "GUIPICTURE", 0x19);
        registry->AddManager(new GUILABELMANAGER(), "GUILABEL", 0x19);
        groups->EnsureBaseScreen();
        gui = std::make_unique<GUI>();
        g_Gui = gui.get();
        gui->Init();
        console = std::make_unique<GUIDEBUGMESSAGE>();
        // The background's decal template, precached by the console, loads as the loader threads would.
        DECALMASTER* decal = dynamic_cast<DECALMASTER*>(decals->FindMaster(GUIDEBUGMESSAGE::kMaterial));
        ASSERT_NE(decal, nullptr);
        for (int round = 0; round < 8; ++round) {
            if (BGLOADINGITEM* item = decal->LoadingItem())
                registry->Loaders().LoadNow(item);
            registry->Loaders().DrainDoneList();
        }
    }
    void TearDown() override
    {
        if (m_savedProcessors) {
            console.reset();
            if (gui)
                gui->Shutdown();
            gui.reset();
            g_Gui = nullptr;
            registry.reset();
            g_Resources = m_savedResources;
            TEXTUREBASEFACTORY = m_savedFactory;
            g_KernelCommands = nullptr;
            kernelCommands.reset();
            g_CmdMgr = nullptr;
            commands.reset();
            g_Kernel = nullptr;
            g_Renderer = nullptr;
            renderer.Release();
            SetDirect3DMaker(nullptr);
            BGLOADERS::DefaultEnvironment().processorCount = m_savedProcessors;
            ERRORLOG::SetLogSwitch(m_savedSwitch);
        }
        GAMEFOLDERTEST::TearDown();
    }
    // One kernel frame: delayed scripts, the interface, the console.
    void Step(float dt)
    {
        kernel.realTime += dt;
        kernel.realStep = dt;
        kernel.gameStep = dt;
        g_CmdMgr->UpdateDelayedScripts();
        gui->FrameUpdate();
        console->Update();
    }
    // One frame with the decal drawn over white; the pixels read back (B, G, R, A).
    std::vector<uint8_t> Draw(DECALRESOURCE* d)
    {
        CAMERA* camera = renderer.GetMainCamera();
        camera->UpdateMatrices(true);
        renderer.SetViewProjectionFromCamera(camera);
        d->Step();
        renderer.UpdateDecals(1);
        EXPECT_EQ(g_D3DDevice->BeginScene(), D3D_OK);
        EXPECT_EQ(g_D3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kWhite, 1.0f, 0), D3D_OK);
        renderer.SetCullMode(0);
        if (d->Mesh())
            d->Mesh()->Mesh()->Render();
        EXPECT_EQ(g_D3DDevice->EndScene(), D3D_OK);
        std::vector<uint8_t> pixels;
        uint32_t w = 0, h = 0;
        IDirect3DSurface9* back = nullptr;
        EXPECT_EQ(g_D3DDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        if (back) {
            EXPECT_EQ(GlReadSurface(g_D3DDevice, back, &pixels, &w, &h), D3D_OK);
            back->Release();
        }
        EXPECT_EQ(w, kWidth);
        EXPECT_EQ(h, kHeight);
        return pixels;
    }

    ERRORCAPTURE errors;
    KERNEL kernel;
    RENDERERDX9 renderer;
    std::unique_ptr<CMDMGR> commands;
    std::unique_ptr<KERNELCOMMANDS> kernelCommands;
    std::unique_ptr<RESOURCES> registry;
    DECALMANAGER* decals = nullptr; // owned by the registry
    std::unique_ptr<GUI> gui;
    std::unique_ptr<GUIDEBUGMESSAGE> console;

private:
    IRESOURCES* m_savedResources = nullptr;
    TEXTUREBASEMAKER m_savedFactory = nullptr;
    std::function<int()> m_savedProcessors;
    bool m_savedSwitch = false;
};

TEST_F(DEBUGCONSOLEGLTEST, BannerBackgroundDarkensTheFrameBelowTheMiddle)
{
    console->ShowOrQueue("X", false);
    for (int frame = 0; frame < 32; ++frame) // 2 s
        Step(1.0f / 16.0f);
    auto* picture = dynamic_cast<GUIPICTURE*>(gui->GetControlById(console->Background()));
    ASSERT_NE(picture, nullptr);
    auto* piece = dynamic_cast<DECALRESOURCE*>(registry->GetResourceById(picture->piece));
    ASSERT_NE(piece, nullptr);

    const std::vector<uint8_t> pixels = Draw(piece);
    ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight * 4);
    auto at = [&](uint32_t x, uint32_t y, int c) { return int(pixels[(size_t(y) * kWidth + x) * 4 + c]); };
    struct SPOT {
        uint32_t x, y;
        int value, tolerance;
    };
    for (const SPOT& s : {SPOT{80, 480, 51, 12}, SPOT{400, 440, 51, 12}, SPOT{720, 520, 51, 12},
                          SPOT{80, 300, 255, 3}, SPOT{400, 420, 255, 3}, SPOT{400, 540, 255, 3}})
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(at(s.x, s.y, c), s.value, s.tolerance) << s.x << "," << s.y << " channel " << c;
}

} // namespace
