// A text in the default font drawn by the Direct3D 9 renderer on the OpenGL back end, through the
// built-in programs of its own material, into a 640 x 480 frame cleared black: a white "A" at
// scale (0.0625, 0.125) centred on the frame makes each pixel of its 8 x 16 cell a 5 x 5 block
// from (300, 200). The centre pixel of each block is read against the glyph's bits. Label gl.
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
#include "gui/GuiKinds.h"
#include "gui/TextManager.h"
#include "gui/TextMaster.h"
#include "gui/TextResource.h"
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
#include <iostream>
#include <sstream>

using namespace vossik;

namespace {

constexpr uint32_t kWidth = 640, kHeight = 480;
constexpr uint32_t kBlock = 5;                 // frame pixels a glyph pixel covers each way
constexpr uint32_t kLeft = 300, kTop = 200;    // the cell's top-left corner in the frame
constexpr uint32_t kCellWidth = 8, kCellHeight = 16;
constexpr uint8_t kSetAtLeast = 224, kClearAtMost = 32;

class TEXTGLTEST : public GAMEFOLDERTEST {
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
        errors.Take();
    }
    void TearDown() override
    {
        if (m_savedProcessors) {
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
    // Loads what the loader threads would: the page decal, its material and texture.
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
    // One frame with every character decal of the text; the pixels read back (B, G, R, A).
    std::vector<uint8_t> Draw(TEXTRESOURCE* text)
    {
        CAMERA* camera = renderer.GetMainCamera();
        camera->UpdateMatrices(true);
        renderer.SetViewProjectionFromCamera(camera);
        std::vector<DECALRESOURCE*> shown;
        for (uint32_t i = 0; i < text->CharacterCount(); ++i)
            if (DECALRESOURCE* d = text->CharacterDecal(i)) {
                d->Step();
                shown.push_back(d);
            }
        EXPECT_EQ(shown.size(), 1u);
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
    TEXTMANAGER* fonts = nullptr; // managers: owned by the registry
    DECALMANAGER* decals = nullptr;

private:
    IRESOURCES* m_savedResources = nullptr;
    TEXTUREBASEMAKER m_savedFactory = nullptr;
    std::function<int()> m_savedProcessors;
};

TEST_F(TEXTGLTEST, DefaultFontLetterCoversFiveByFiveBlocksPerGlyphPixel)
{
    fonts->BuildDefaultFont();
    auto* font = dynamic_cast<TEXTMASTER*>(fonts->FindMaster(TEXTMANAGER::kDefaultFont));
    ASSERT_NE(font, nullptr);
    LoadPage();
    auto* text = dynamic_cast<TEXTRESOURCE*>(registry->GetResourceById(font->id));
    ASSERT_NE(text, nullptr);
    text->SetActive(true);
    text->SetScale(0.0625f, 0.125f, 1.0f);
    text->SetScreenPosition(0.5f, 0.5f);
    text->SetBaseColor(RGB(255, 255, 255));
    text->SetText(u"A");
    text->Step();

    const std::vector<uint8_t> pixels = Draw(text);
    ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight * 4);
    uint8_t rows[16];
    FontBitmapGlyph('A' - kFontBitmapFirst, rows);
    int set = 0;
    std::ostringstream picture; // the centre pixels' red channel, for a failing run
    for (uint32_t y = 0; y < kCellHeight; ++y) {
        for (uint32_t x = 0; x < kCellWidth; ++x) {
            const uint32_t px = kLeft + x * kBlock + kBlock / 2, py = kTop + y * kBlock + kBlock / 2;
            const uint8_t* p = pixels.data() + (size_t(py) * kWidth + px) * 4;
            const bool bit = (rows[y] >> (7 - x)) & 1;
            set += bit;
            picture << int(p[2]) << (x + 1 < kCellWidth ? " " : "\n");
            for (int c = 0; c < 3; ++c) {
                if (bit)
                    EXPECT_GE(p[c], kSetAtLeast) << "glyph pixel " << x << "," << y << " channel " << c;
                else
                    EXPECT_LE(p[c], kClearAtMost) << "glyph pixel " << x << "," << y << " channel " << c;
            }
        }
    }
    EXPECT_GT(set, 0);
    // Outside the cell the frame stays black.
    for (const auto& spot : {std::pair{kLeft - 3, kTop + 40}, {kLeft + 43, kTop + 40}, {320u, kTop - 3}, {320u, kTop + 83}})
        for (int c = 0; c < 3; ++c)
            EXPECT_LE(pixels[(size_t(spot.second) * kWidth + spot.first) * 4 + c], kClearAtMost);
    if (HasFailure())
        std::cout << "centre pixels, red:\n" << picture.str();
    EXPECT_EQ(errors.Take(), std::vector<std::string>{});
}

} // namespace
