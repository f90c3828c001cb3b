// A rich text drawn by the Direct3D 9 renderer on the OpenGL back end into a 640 x 480 frame
// cleared black: the default font at Scale (0.0625, 0.125), text "<:color,255 0 0>AA<:color,255
// 255 255>AA". Each A's texels are located from its decal's placement; the pixel nearest the
// centre of a set texel reads red in the first A and white in the third, a clear texel black.
// Label gl.
#include "../Resources/FileTestUtil.h"
#include "../core/ErrorCapture.h"
#include "../platform/GlTestUtil.h"

#include "Resources/BgLoaders.h"
#include "Resources/Resources.h"
#include "Scene/Camera.h"
#include "core/App.h"
#include "core/Kernel.h"
#include "core/RunnerRegistry.h"
#include "gui/FontBitmap.h"
#include "gui/Gui.h"
#include "gui/GuiCursor.h"
#include "gui/GuiGroup.h"
#include "gui/GuiKinds.h"
#include "gui/GuiRichText.h"
#include "gui/TextManager.h"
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

#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>

using namespace vossik;

namespace {

constexpr uint32_t kWidth = 640, kHeight = 480;

class RICHTEXTGLTEST : public GAMEFOLDERTEST {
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
        registry->AddManager(new TEXTUREDX9MANAGER(), "TEXTURE", 0x10);
        auto* programs = new DIRECTXSHADERMANAGER();
        programs->hasTemplateFile = true;
        registry->AddManager(programs, "APISHADER", 0x10);
        programs->CreateBuiltInPrograms();
        registry->AddManager(new SHADERDX9MANAGER(), "SHADER", 0x14);
        registry->AddManager(new MESHMANAGER(), "MESH", 0x00);
        decals = new DECALMANAGER();
        registry->AddManager(decals, "DECAL", 0x22);
        fonts = new TEXTMANAGER();
        registry->AddManager(fonts, "TEXT", 0x02);
        groups = new GUIGROUPMANAGER();
        registry->AddManager(groups, "GUIGROUP", 0x19);
        registry->AddManager(new CURSORMANAGER(), "CURSOR", 0x10);
        rich = new GUIRICHTEXTMANAGER();
        registry->AddManager(rich, "GUIRICHTEXT", 0x19);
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
    // Loads what the loader threads would: the default font's page decal, material and texture.
    void LoadPage()
    {
        auto* decal = dynamic_cast<DECALMASTER*>(decals->FindMaster(TEXTMANAGER::kDefaultMaterial));
        ASSERT_NE(decal, nullptr);
        decal->Precache();
        for (int round = 0; round < 8; ++round) {
            if (BGLOADINGITEM* item = decal->LoadingItem())
                registry->Loaders().LoadNow(item);
            registry->Loaders().DrainDoneList();
        }
    }
    // One frame with the decals drawn; the pixels read back (B, G, R, A).
    std::vector<uint8_t> Draw(const std::vector<DECALRESOURCE*>& shown)
    {
        CAMERA* camera = renderer.GetMainCamera();
        camera->UpdateMatrices(true);
        renderer.SetViewProjectionFromCamera(camera);
        for (DECALRESOURCE* d : shown)
            d->Step();
        renderer.UpdateDecals(1);
        EXPECT_EQ(g_D3DDevice->BeginScene(), D3D_OK);
        EXPECT_EQ(g_D3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
        renderer.SetCullMode(0);
        for (DECALRESOURCE* d : shown)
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
    DECALMANAGER* decals = nullptr; // managers: owned by the registry
    TEXTMANAGER* fonts = nullptr;
    GUIGROUPMANAGER* groups = nullptr;
    GUIRICHTEXTMANAGER* rich = nullptr;
    std::unique_ptr<GUI> gui;

private:
    IRESOURCES* m_savedResources = nullptr;
    TEXTUREBASEMAKER m_savedFactory = nullptr;
    std::function<int()> m_savedProcessors;
};

TEST_F(RICHTEXTGLTEST, ColourTagsTintTheirCharacters)
{
    fonts->BuildDefaultFont();
    LoadPage();
    auto* t = static_cast<GUIRICHTEXTMASTER*>(rich->CreateAndAddMaster("rt"));
    t->SetFont(0, LITESTRING(TEXTMANAGER::kDefaultFont));
    t->SetScale(VECTOR2(0.0625f, 0.125f));
    t->SetAlignment(1);
    t->SetAlignmentV(1);
    auto* screen = static_cast<GUIGROUPMASTER*>(groups->CreateAndAddMaster("screen"));
    screen->SetControl(0, LITESTRING("GRTX:rt"));
    screen->SetControlName(0, LITESTRING("rt"));
    gui = std::make_unique<GUI>();
    g_Gui = gui.get();
    gui->Init();
    gui->SetScreen("screen");
    auto* c = dynamic_cast<GUIRICHTEXT*>(static_cast<GUIGROUP*>(gui->GetCurrentScreen())->FindControl("rt"));
    ASSERT_NE(c, nullptr);
    c->SetText(LITESTRINGW(u"<:color,255 0 0>AA<:color,255 255 255>AA"));
    gui->FrameUpdate();
    std::vector<DECALRESOURCE*> shown;
    for (int32_t i = 0; i < 4; ++i) {
        DECALRESOURCE* d = c->NodeDecal(i);
        ASSERT_NE(d, nullptr) << i;
        ASSERT_FLOAT_EQ(d->opacity, 1.0f) << i;
        shown.push_back(d);
    }
    const std::vector<uint8_t> pixels = Draw(shown);
    ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight * 4);
    // The pixel nearest a texel's centre, from the decal's centre and size (GUI units: the
    // 4:3 frame spans 0..1 both ways).
    auto texel = [&](const DECALRESOURCE* d, int x, int y) {
        const VECTOR2 centre = d->GetScreenPos(), size = d->GetScale2D();
        const double px = (centre.x - size.x / 2.0 + (x + 0.5) * size.x / 8.0) * kWidth;
        const double py = (centre.y - size.y / 2.0 + (y + 0.5) * size.y / 16.0) * kHeight;
        const uint8_t* p = pixels.data() + (size_t(std::lround(py - 0.5)) * kWidth + size_t(std::lround(px - 0.5))) * 4;
        return std::array<int, 3>{p[2], p[1], p[0]}; // R, G, B
    };
    uint8_t rows[16];
    FontBitmapGlyph('A' - kFontBitmapFirst, rows);
    int set = 0, clear = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool bit = (rows[y] >> (7 - x)) & 1;
            const std::array<int, 3> first = texel(shown[0], x, y), third = texel(shown[2], x, y);
            if (bit) {
                ++set;
                EXPECT_GE(first[0], 200) << x << "," << y;
                EXPECT_LE(first[1], 40) << x << "," << y;
                EXPECT_LE(first[2], 40) << x << "," << y;
                for (int ch = 0; ch < 3; ++ch)
                    EXPECT_GE(third[ch], 200) << x << "," << y << " channel " << ch;
            } else {
                ++clear;
                for (int ch = 0; ch < 3; ++ch) {
                    EXPECT_LE(first[ch], 40) << x << "," << y << " channel " << ch;
                    EXPECT_LE(third[ch], 40) << x << "," << y << " channel " << ch;
                }
            }
        }
    EXPECT_GT(set, 10);
    EXPECT_GT(clear, 10);
}

} // namespace
