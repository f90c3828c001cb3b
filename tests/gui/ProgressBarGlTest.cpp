// A progress bar drawn by the Direct3D 9 renderer on the OpenGL back end into an 800 x 600 frame
// cleared black: at the centre of the screen, CtrlSize (0.5, 0.1), no background, a 256 x 4
// black-to-white ramp (made in code) as its fill, value 25 of 0..100. The fill covers x 200-300
// and y 270-330 and shows the left quarter of the ramp, cut and not squeezed. Label gl.
#include "../Resources/FileTestUtil.h"
#include "../core/ErrorCapture.h"
#include "../platform/GlTestUtil.h"

#include "Resources/BgLoaders.h"
#include "Resources/Resources.h"
#include "Scene/Camera.h"
#include "core/App.h"
#include "core/Kernel.h"
#include "core/RunnerRegistry.h"
#include "gui/Gui.h"
#include "gui/GuiCursor.h"
#include "gui/GuiGroup.h"
#include "gui/GuiKinds.h"
#include "gui/GuiProgressBar.h"
#include "render/DecalManager.h"
#include "render/DecalMaster.h"
#include "render/DecalResource.h"
#include "render/ImageLoader.h"
#include "render/MeshManager.h"
#include "render/RenderKinds.h"
#include "render/dx9/DirectXShader.h"
#include "render/dx9/RendererDX9.h"
#include "render/dx9/ShaderDX9Master.h"
#include "render/dx9/TextureBaseDX9.h"
#include "render/dx9/TextureDX9Master.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

using namespace vossik;

namespace {

constexpr uint32_t kWidth = 800, kHeight = 600;

class PROGRESSBARGLTEST : public GAMEFOLDERTEST {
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
        m_savedFactory = TEXTUREBASEFACTORY;
        TEXTUREBASEDX9::InstallFactory();
        registry = std::make_unique<RESOURCES>();
        m_savedResources = g_Resources;
        g_Resources = registry.get();
        textures = new TEXTUREDX9MANAGER();
        registry->AddManager(textures, "TEXTURE", 0x10);
        auto* programs = new DIRECTXSHADERMANAGER();
        programs->hasTemplateFile = true;
        registry->AddManager(programs, "APISHADER", 0x10);
        programs->CreateBuiltInPrograms();
        materials = new SHADERDX9MANAGER();
        registry->AddManager(materials, "SHADER", 0x14);
        registry->AddManager(new MESHMANAGER(), "MESH", 0x00);
        decals = new DECALMANAGER();
        registry->AddManager(decals, "DECAL", 0x22);
        groups = new GUIGROUPMANAGER();
        registry->AddManager(groups, "GUIGROUP", 0x19);
        registry->AddManager(new CURSORMANAGER(), "CURSOR", 0x10);
        bars = new GUIPROGRESSBARMANAGER();
        registry->AddManager(bars, "GUIPROGRESSBAR", 0x19);
        groups->EnsureBaseScreen();
        errors.Take();
    }
    void TearDown() override
    {
        if (m_savedProcessors) {
            if (gui)
                gui->Shutdown();
            gui.reset();
            g_Gui = nullptr;
            registry.reset();
            g_Resources = m_savedResources;
            TEXTUREBASEFACTORY = m_savedFactory;
            g_Kernel = nullptr;
            g_Renderer = nullptr;
            renderer.Release();
            SetDirect3DMaker(nullptr);
            BGLOADERS::DefaultEnvironment().processorCount = m_savedProcessors;
        }
        GAMEFOLDERTEST::TearDown();
    }
    // The ramp texture (texel x has the value x), its point-sampled material and its decal, loaded
    // as the loader threads would.
    void RampTemplate()
    {
        ramp.reset(RENDERPLUGINS.IMAGELOADER ? RENDERPLUGINS.IMAGELOADER() : nullptr);
        ASSERT_NE(ramp, nullptr);
        ASSERT_TRUE(ramp->Create2D(IMAGEFORMAT_RGB, 256, 4));
        uint8_t* data = static_cast<uint8_t*>(ramp->GetData());
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 256; ++x)
                std::memset(data + (y * 256 + x) * 3, int(x), 3);
        auto* texture = static_cast<TEXTUREMASTER*>(textures->CreateAndAddMaster("ramp"));
        ASSERT_TRUE(texture->BuildCodeCreatedTexture(ramp.get()));
        texture->AddRef();
        RESOURCEMASTER* m = materials->CreateAndAddMaster("ramp");
        const char* const values[][2] = {
            {"Layers", "1"},         {"LayersDiffuseName", "ramp"}, {"Lighting", "0"},
            {"Culling", "none"},     {"Filtering", "none"},         {"Fog", "0"},
            {"GridRows", "1"},       {"GridCols", "1"},             {"DiffuseColor", "255 255 255"},
            {"DiffuseAlpha", "255"}, {"AmbientColor", "255 255 255"}, {"EmissiveColor", "0 0 0"},
        };
        for (const auto& v : values) {
            const ATTINFO* row = m->FindAttribute(v[0], -1);
            ASSERT_NE(row, nullptr) << v[0];
            CMDBASE::SetAttributeFromText(m, *row, 0, 0, v[1]);
        }
        auto* decal = static_cast<DECALMASTER*>(decals->CreateAndAddMaster("ramp"));
        decal->Precache();
        for (int round = 0; round < 8; ++round) {
            if (BGLOADINGITEM* item = decal->LoadingItem())
                registry->Loaders().LoadNow(item);
            registry->Loaders().DrainDoneList();
        }
    }
    // One frame with the decal drawn; the pixels read back (B, G, R, A).
    std::vector<uint8_t> Draw(DECALRESOURCE* d)
    {
        CAMERA* camera = renderer.GetMainCamera();
        camera->UpdateMatrices(true);
        renderer.SetViewProjectionFromCamera(camera);
        d->Step();
        renderer.UpdateDecals(1);
        EXPECT_EQ(g_D3DDevice->BeginScene(), D3D_OK);
        EXPECT_EQ(g_D3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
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
    std::unique_ptr<RESOURCES> registry;
    TEXTUREDX9MANAGER* textures = nullptr; // managers: owned by the registry
    SHADERDX9MANAGER* materials = nullptr;
    DECALMANAGER* decals = nullptr;
    GUIGROUPMANAGER* groups = nullptr;
    GUIPROGRESSBARMANAGER* bars = nullptr;
    std::unique_ptr<IMAGELOADER> ramp;
    std::unique_ptr<GUI> gui;

private:
    IRESOURCES* m_savedResources = nullptr;
    TEXTUREBASEMAKER m_savedFactory = nullptr;
    std::function<int()> m_savedProcessors;
};

TEST_F(PROGRESSBARGLTEST, QuarterFillShowsTheLeftQuarterOfItsTexture)
{
    RampTemplate();
    auto* t = static_cast<GUIPROGRESSBARMASTER*>(bars->CreateAndAddMaster("bar"));
    t->SetCtrlSize(VECTOR2(0.5f, 0.1f));
    t->SetRange(VECTOR2(0.0f, 100.0f));
    TEXTUREVALUE fill;
    fill.name.Assign("ramp");
    t->SetProgressTexture(fill);
    auto* screen = static_cast<GUIGROUPMASTER*>(groups->CreateAndAddMaster("screen"));
    screen->SetControl(0, LITESTRING("GPGB:bar"));
    screen->SetControlName(0, LITESTRING("bar"));
    gui = std::make_unique<GUI>();
    g_Gui = gui.get();
    gui->Init();
    gui->SetScreen("screen");
    auto* bar = dynamic_cast<GUIPROGRESSBAR*>(static_cast<GUIGROUP*>(gui->GetCurrentScreen())->FindControl("bar"));
    ASSERT_NE(bar, nullptr);
    bar->SetValue(25.0f);
    gui->FrameUpdate();
    DECALRESOURCE* piece = dynamic_cast<DECALRESOURCE*>(registry->GetResourceById(bar->fillPiece));
    ASSERT_NE(piece, nullptr);

    const std::vector<uint8_t> pixels = Draw(piece);
    ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight * 4);
    auto at = [&](uint32_t x, uint32_t y, int c) { return int(pixels[(size_t(y) * kWidth + x) * 4 + c]); };
    struct SPOT {
        uint32_t x, y;
        int value, tolerance;
    };
    // Inside: the ramp's left quarter (a squeezed fill would read about 250 near its right edge).
    for (const SPOT& s : {SPOT{250, 300, 32, 10}, SPOT{298, 300, 64, 10}, SPOT{298, 328, 64, 10},
                          // Outside: the black clear.
                          SPOT{350, 300, 0, 10}, SPOT{550, 300, 0, 10}, SPOT{250, 266, 0, 10}, SPOT{250, 334, 0, 10},
                          SPOT{196, 300, 0, 10}, SPOT{303, 300, 0, 10}})
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(at(s.x, s.y, c), s.value, s.tolerance) << s.x << "," << s.y << " channel " << c;
}

} // namespace
