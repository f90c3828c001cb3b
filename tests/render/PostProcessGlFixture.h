// A renderer on the OpenGL back end drawing a square frame through a pass that clears nothing,
// with a registry of textures, render targets and programs, for the post-process pixel tests.
// The set-up comes in steps, since tests register their runners at different points of it.
// Label gl: skipped without a display.
#pragma once

#include "../Resources/FileTestUtil.h"
#include "../Resources/ResourceTestKinds.h"
#include "../core/ErrorCapture.h"
#include "../platform/GlTestUtil.h"

#include "core/kernel/App.h"
#include "core/interfaces/IRenderer.h"
#include "render/device/RenderPass.h"
#include "render/device/RenderTarget.h"
#include "render/dx9/DirectXShader.h"
#include "render/dx9/RendererDX9.h"
#include "render/dx9/TextureBaseDX9.h"
#include "render/dx9/TextureDX9Master.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace vossik::gltest {

template <class RENDERERTYPE>
class POSTPROCESSGLWORLD : public GAMEFOLDERTEST {
protected:
    // The renderer on a side x side frame; the test is skipped without a display.
    void StartRenderer(int side)
    {
        GAMEFOLDERTEST::SetUp();
        static const bool video = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        if (!video || !std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display (run under xvfb-run)";
        g_Shell.windowsVersion = 9;
        SetDirect3DMaker(&MakeGlDirect3D);
        renderer.width = side;
        renderer.height = side;
        ASSERT_EQ(renderer.Init(), 0) << Joined();
        ASSERT_NE(g_D3DDevice, nullptr);
        PinGlDriver();
        renderer.displayWidth = side;
        renderer.displayHeight = side;
        renderer.caps[CAP_SHADERVERSION] = 3;
        g_Renderer = &renderer;
        RENDERERDX9::s_firstClearDone = true;
    }
    // The device textures and the registry.
    void MakeWorld()
    {
        savedFactory = TEXTUREBASEFACTORY;
        TEXTUREBASEDX9::InstallFactory();
        world = std::make_unique<vossik_test::REGISTRYFIXTURE>(0);
    }
    void AddManagers()
    {
        textures = new TEXTUREDX9MANAGER();
        world->registry->AddManager(textures, "TEXTURE", 0x10);
        targets = new RENDERTOTEXTUREMANAGER();
        world->registry->AddManager(targets, "RENDERTOTEXTURE", 0x10);
        programs = new DIRECTXSHADERMANAGER();
        programs->hasTemplateFile = true;
        world->registry->AddManager(programs, "APISHADER", 0x10);
    }
    // The pass clears nothing: what the callbacks leave is what is read.
    void UsePass()
    {
        pass.SetEraseOnStart(false);
        pass.SetEraseZBuffer(false);
        pass.SetEraseStencil(false);
        renderer.SetCurrentPass(&pass);
    }
    void TearDown() override
    {
        renderer.SetCurrentPass(nullptr);
        world.reset();
        if (savedFactory)
            TEXTUREBASEFACTORY = savedFactory;
        g_Renderer = nullptr;
        if (g_D3DDevice) {
            EXPECT_EQ(GlTakeError(g_D3DDevice), 0u);
        }
        renderer.Release();
        SetDirect3DMaker(nullptr);
        GAMEFOLDERTEST::TearDown();
    }
    std::string Joined()
    {
        std::string all;
        for (const std::string& e : errors.Take())
            all += e + "; ";
        return all;
    }
    // The back buffer (B, G, R, A), also written as PNG below the test's folder.
    std::vector<uint8_t> BackBuffer(const char* png, uint32_t* width = nullptr)
    {
        IDirect3DSurface9* backBuffer = nullptr;
        EXPECT_EQ(g_D3DDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
        std::vector<uint8_t> bgra;
        uint32_t w = 0, h = 0;
        EXPECT_EQ(GlReadSurface(g_D3DDevice, backBuffer, &bgra, &w, &h), D3D_OK);
        if (backBuffer)
            backBuffer->Release();
        EXPECT_TRUE(WriteBgraPng((root / png).string(), bgra, w, h));
        EXPECT_EQ(size_t(w) * h * 4, bgra.size());
        if (width)
            *width = w;
        return bgra;
    }

    ERRORCAPTURE errors;
    RENDERERTYPE renderer;
    RENDERPASS pass;
    std::unique_ptr<vossik_test::REGISTRYFIXTURE> world;
    TEXTUREDX9MANAGER* textures = nullptr; // managers: owned by the registry
    RENDERTOTEXTUREMANAGER* targets = nullptr;
    DIRECTXSHADERMANAGER* programs = nullptr;
    TEXTUREBASEMAKER savedFactory = nullptr;
};

} // namespace vossik::gltest
