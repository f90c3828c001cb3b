#pragma once
// The shared world of the user interface's pixel tests: the Direct3D 9 renderer on the OpenGL
// back end with its built-in programs, a registry of its own (textures, materials, meshes, decals,
// fonts, group templates, cursors) and an input object, in a fresh game folder. Decal templates of
// one colour or of an image made in code are loaded as the loader threads would load them; a
// frame draws chosen decals over a clear colour and reads the pixels back. Tests skip without a
// display: run them under xvfb-run (CTest label gl).
#include "../Resources/FileTestUtil.h"
#include "../core/ErrorCapture.h"
#include "../platform/GlTestUtil.h"

#include "core/interfaces/IGui.h"
#include "core/interfaces/IInput.h"
#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IResources.h"
#include "Resources/system/BgLoaders.h"
#include "Resources/system/Resources.h"
#include "Scene/Camera.h"
#include "core/kernel/App.h"
#include "core/kernel/Kernel.h"
#include "core/base/Rgb.h"
#include "core/objects/RunnerRegistry.h"
#include "gui/system/Gui.h"
#include "gui/system/GuiCursor.h"
#include "gui/controls/GuiGroup.h"
#include "gui/system/GuiKinds.h"
#include "gui/input/Input.h"
#include "gui/text/TextManager.h"
#include "render/meshes/DecalManager.h"
#include "render/meshes/DecalMaster.h"
#include "render/meshes/DecalResource.h"
#include "render/formats/ImageLoader.h"
#include "render/meshes/MeshManager.h"
#include "render/RenderKinds.h"
#include "render/dx9/DirectXShader.h"
#include "render/dx9/RendererDX9.h"
#include "render/dx9/ShaderDX9Master.h"
#include "render/dx9/TextureBaseDX9.h"
#include "render/dx9/TextureDX9Master.h"

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace guitest {

using namespace vossik;

class GUIGLWORLD : public GAMEFOLDERTEST {
protected:
    // Call first in SetUp with the frame's size; the test is skipped without a display.
    void SetUpWorld(uint32_t frameWidth, uint32_t frameHeight)
    {
        GAMEFOLDERTEST::SetUp();
        static const bool video = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        if (!video || !std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display (run under xvfb-run)";
        width = frameWidth;
        height = frameHeight;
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
        m_savedInput = g_Input;
        g_Input = &input;
        g_Shell.windowsVersion = 9;
        SetDirect3DMaker([]() -> IDirect3D9* { return MakeGlDirect3D(); });
        renderer.width = width;
        renderer.height = height;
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
        fonts = new TEXTMANAGER();
        registry->AddManager(fonts, "TEXT", 0x02);
        groups = new GUIGROUPMANAGER();
        registry->AddManager(groups, "GUIGROUP", 0x19);
        cursors = new CURSORMANAGER();
        registry->AddManager(cursors, "CURSOR", 0x10);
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
            g_Input = m_savedInput;
            BGLOADERS::DefaultEnvironment().processorCount = m_savedProcessors;
        }
        GAMEFOLDERTEST::TearDown();
    }

    // Precaches the decal template and runs its loading items (decal, material, texture) to the end.
    void LoadDecal(const char* name)
    {
        auto* decal = dynamic_cast<DECALMASTER*>(decals->FindMaster(name));
        ASSERT_NE(decal, nullptr) << name;
        decal->Precache();
        for (int round = 0; round < 8; ++round) {
            if (BGLOADINGITEM* item = decal->LoadingItem())
                registry->Loaders().LoadNow(item);
            registry->Loaders().DrainDoneList();
        }
    }
    // A decal template "name" of one colour: a colour texture and an unlit material without depth
    // test (drawn in the order given), blended or opaque.
    void ColourDecal(const char* name, RGB colour, bool blend = false)
    {
        auto* texture = static_cast<TEXTUREMASTER*>(textures->CreateAndAddMaster(name));
        texture->SetTextureType(TEXTUREMASTER::TYPE_COLOR);
        texture->SetColor(colour);
        texture->SetColorWidth(4);
        texture->SetColorHeight(4);
        auto* m = static_cast<SHADERDX9MASTER*>(materials->CreateAndAddMaster(name));
        m->SetLighting(false);
        m->SetFog(false);
        m->SetBlend(blend ? SHADERMASTER::BLEND_BLEND : SHADERMASTER::BLEND_REPLACE);
        m->SetZTest(false);
        m->SetFiltering(FILTER_NONE);
        m->SetLayers(1);
        m->SetLayersDiffuseName(0, name);
        decals->CreateAndAddMaster(name);
        LoadDecal(name);
    }
    // A decal template "name" over an image made in code (kept by the caller while it draws),
    // point-sampled, unlit and without culling.
    void ImageDecal(const char* name, IMAGELOADER* image)
    {
        auto* texture = static_cast<TEXTUREMASTER*>(textures->CreateAndAddMaster(name));
        ASSERT_TRUE(texture->BuildCodeCreatedTexture(image));
        texture->AddRef();
        RESOURCEMASTER* m = materials->CreateAndAddMaster(name);
        const char* const values[][2] = {
            {"Layers", "1"},         {"LayersDiffuseName", name},     {"Lighting", "0"},
            {"Culling", "none"},     {"Filtering", "none"},           {"Fog", "0"},
            {"GridRows", "1"},       {"GridCols", "1"},               {"DiffuseColor", "255 255 255"},
            {"DiffuseAlpha", "255"}, {"AmbientColor", "255 255 255"}, {"EmissiveColor", "0 0 0"},
        };
        for (const auto& v : values) {
            const ATTINFO* row = m->FindAttribute(v[0], -1);
            ASSERT_NE(row, nullptr) << v[0];
            CMDBASE::SetAttributeFromText(m, *row, 0, 0, v[1]);
        }
        decals->CreateAndAddMaster(name);
        LoadDecal(name);
    }
    // The interface, initialised.
    GUI* StartGui()
    {
        gui = std::make_unique<GUI>();
        g_Gui = gui.get();
        gui->Init();
        return gui.get();
    }
    DECALRESOURCE* Decal(const SAFEID& id) const
    {
        return id.IsSet() ? dynamic_cast<DECALRESOURCE*>(registry->GetResourceById(id)) : nullptr;
    }
    // One frame: cleared, then each decal drawn in order; the pixels read back (B, G, R, A).
    std::vector<uint8_t> Draw(const std::vector<DECALRESOURCE*>& shown, D3DCOLOR clear = 0xFF000000)
    {
        CAMERA* camera = renderer.GetMainCamera();
        camera->UpdateMatrices(true);
        renderer.SetViewProjectionFromCamera(camera);
        for (DECALRESOURCE* d : shown)
            d->Step();
        renderer.UpdateDecals(1);
        EXPECT_EQ(g_D3DDevice->BeginScene(), D3D_OK);
        EXPECT_EQ(g_D3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, 1.0f, 0), D3D_OK);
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
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, height);
        return pixels;
    }
    // Channel c (0 blue, 1 green, 2 red) of pixel (x, y) of a frame read back; -1 outside.
    int At(const std::vector<uint8_t>& pixels, uint32_t x, uint32_t y, int c) const
    {
        const size_t i = (size_t(y) * width + x) * 4 + size_t(c);
        return x < width && y < height && i < pixels.size() ? int(pixels[i]) : -1;
    }

    uint32_t width = 0, height = 0;
    ERRORCAPTURE errors;
    KERNEL kernel;
    INPUT input;
    RENDERERDX9 renderer;
    std::unique_ptr<RESOURCES> registry;
    TEXTUREDX9MANAGER* textures = nullptr; // managers: owned by the registry
    SHADERDX9MANAGER* materials = nullptr;
    DECALMANAGER* decals = nullptr;
    TEXTMANAGER* fonts = nullptr;
    GUIGROUPMANAGER* groups = nullptr;
    CURSORMANAGER* cursors = nullptr;
    std::unique_ptr<GUI> gui;

private:
    IRESOURCES* m_savedResources = nullptr;
    IINPUT* m_savedInput = nullptr;
    TEXTUREBASEMAKER m_savedFactory = nullptr;
    std::function<int()> m_savedProcessors;
};

} // namespace guitest
