// The interface's black veil drawn by the Direct3D 9 renderer on the OpenGL back end into a 64 x 48
// frame cleared white: its template uses a blended material of one black layer through the
// built-in programs. At opacity 0.5 every pixel is half grey; at opacity 0 the frame stays white.
// Label gl: runs under xvfb-run.
#include "../Resources/FileTestUtil.h"
#include "../core/ErrorCapture.h"
#include "../platform/GlTestUtil.h"

#include "Resources/BgLoaders.h"
#include "Resources/Resources.h"
#include "Scene/Camera.h"
#include "core/App.h"
#include "core/CallbackList.h"
#include "core/Kernel.h"
#include "core/RunnerRegistry.h"
#include "gui/Gui.h"
#include "gui/GuiCursor.h"
#include "gui/GuiGroup.h"
#include "render/DecalManager.h"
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

using namespace vossik;

namespace {

constexpr uint32_t kWidth = 64, kHeight = 48;
constexpr D3DCOLOR kWhite = 0xFFFFFFFF;

class BLACKVEILGLTEST : public GAMEFOLDERTEST {
protected:
    void SetUp() override
    {
        GAMEFOLDERTEST::SetUp();
        static const bool video = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        if (!video || !std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display (run under xvfb-run)";
        m_savedProcessors = BGLOADERS::DefaultEnvironment().processorCount;
        BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; };
        ClassRegistrationCallbacks.Append(&RegisterDirect3D9Runners);
        InstallRenderKinds();
        BindGuiControlTables();
        LoadRunnersInformation();
        g_Shell.windowsVersion = 9;
        SetDirect3DMaker(&MakeGlDirect3D);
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
    // The veil's template with a blended material of one black colour layer, loaded as the
    // loader threads would: the decal after its material, that after its texture.
    void BlackVeilTemplate()
    {
        auto* black = static_cast<TEXTUREMASTER*>(textures->CreateAndAddMaster("black"));
        black->SetTextureType(TEXTUREMASTER::TYPE_COLOR);
        black->SetColor(RGB(0, 0, 0));
        black->SetColorWidth(4);
        black->SetColorHeight(4);
        auto* m = static_cast<SHADERDX9MASTER*>(materials->CreateAndAddMaster("black_screen"));
        m->SetLighting(false);
        m->SetFog(false);
        m->SetBlend(SHADERMASTER::BLEND_BLEND);
        m->SetZTest(false);
        m->SetFiltering(SHADERMASTER::FILTER_NONE);
        m->SetLayers(1);
        m->SetLayersDiffuseName(0, "black");
        auto* decal = static_cast<DECALMASTER*>(decals->CreateAndAddMaster("black_screen"));
        decal->Precache();
        if (BGLOADINGITEM* item = decal->LoadingItem())
            registry->Loaders().LoadNow(item);
        registry->Loaders().DrainDoneList();
    }
    // One frame cleared white with the veil drawn over it; the pixels read back (B, G, R, A).
    std::vector<uint8_t> Draw(DECALRESOURCE* veil)
    {
        CAMERA* camera = renderer.GetMainCamera();
        camera->UpdateMatrices(true);
        renderer.SetViewProjectionFromCamera(camera);
        veil->Step();
        renderer.UpdateDecals(1);
        EXPECT_EQ(g_D3DDevice->BeginScene(), D3D_OK);
        EXPECT_EQ(g_D3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kWhite, 1.0f, 0), D3D_OK);
        renderer.SetCullMode(0);
        if (veil->Mesh())
            veil->Mesh()->Mesh()->Render();
        EXPECT_EQ(g_D3DDevice->EndScene(), D3D_OK);
        std::vector<uint8_t> shown;
        uint32_t w = 0, h = 0;
        IDirect3DSurface9* back = nullptr;
        EXPECT_EQ(g_D3DDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        if (back) {
            EXPECT_EQ(GlReadSurface(g_D3DDevice, back, &shown, &w, &h), D3D_OK);
            back->Release();
        }
        EXPECT_EQ(w, kWidth);
        EXPECT_EQ(h, kHeight);
        return shown;
    }
    // Pixels with a colour channel further than tolerance from the value; the first one reported.
    static int OffPixels(const std::vector<uint8_t>& pixels, int value, int tolerance)
    {
        int off = 0;
        for (size_t i = 0; i + 3 < pixels.size(); i += 4)
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(pixels[i + c]) - value) > tolerance) {
                    if (off == 0)
                        ADD_FAILURE() << "pixel " << i / 4 << " channel " << c << " is " << int(pixels[i + c]);
                    ++off;
                    break;
                }
        return off;
    }

    ERRORCAPTURE errors;
    KERNEL kernel;
    RENDERERDX9 renderer;
    std::unique_ptr<RESOURCES> registry;
    TEXTUREDX9MANAGER* textures = nullptr; // managers: owned by the registry
    SHADERDX9MANAGER* materials = nullptr;
    DECALMANAGER* decals = nullptr;
    GUIGROUPMANAGER* groups = nullptr;
    std::unique_ptr<GUI> gui;

private:
    IRESOURCES* m_savedResources = nullptr;
    TEXTUREBASEMAKER m_savedFactory = nullptr;
    std::function<int()> m_savedProcessors;
};

TEST_F(BLACKVEILGLTEST, HalfOpacityHalvesTheWhiteFrameAndNoneLeavesIt)
{
    BlackVeilTemplate();
    gui = std::make_unique<GUI>();
    g_Gui = gui.get();
    gui->Init();
    gui->SetBlackOpacity(0.5f);
    gui->FrameUpdate();
    auto* veil = dynamic_cast<DECALRESOURCE*>(registry->GetResourceById(gui->BlackDecal()));
    ASSERT_NE(veil, nullptr);

    std::vector<uint8_t> pixels = Draw(veil);
    ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight * 4);
    EXPECT_EQ(OffPixels(pixels, 128, 8), 0);

    // The veil is still held until the next frame, now drawn at opacity 0.
    gui->SetBlackOpacity(0.0f);
    pixels = Draw(veil);
    ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight * 4);
    EXPECT_EQ(OffPixels(pixels, 255, 2), 0);
    gui->FrameUpdate();
    EXPECT_FALSE(gui->BlackDecal().IsSet());
    EXPECT_EQ(errors.Take(), std::vector<std::string>{});
}

} // namespace
