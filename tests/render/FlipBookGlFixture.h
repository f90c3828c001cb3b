// A Direct3D 9 renderer on the OpenGL back end with a test material that shows a 2 x 2-cell flip
// book of four flat colours, point-sampled, for the decal pixel tests. Label gl: skipped without a
// display.
#pragma once

#include "../Resources/FileTestUtil.h"
#include "../core/ErrorCapture.h"
#include "../platform/GlTestUtil.h"

#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IResources.h"
#include "Resources/system/BgLoaders.h"
#include "Resources/system/Resources.h"
#include "core/kernel/App.h"
#include "core/kernel/Kernel.h"
#include "render/meshes/MeshManager.h"
#include "render/shaders/ShaderManager.h"
#include "render/dx9/RendererDX9.h"
#include "render/dx9/TextureBaseDX9.h"
#include "render/dx9/TextureDX9Master.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace vossik::gltest {

inline constexpr char kFlipBookVertexProgram[] =
    "#version 330 core\n"
    "uniform mat4 g_matWorldViewProjection;\n"
    "in vec4 POSITION;\n"
    "in vec2 TEXCOORD0;\n"
    "out vec2 uv;\n"
    "void Main() { gl_Position = POSITION * g_matWorldViewProjection; uv = TEXCOORD0; }\n";
inline constexpr char kFlipBookPixelProgram[] = "#version 330 core\n"
                                                "in vec2 uv;\n"
                                                "uniform sampler2D s0;\n"
                                                "out vec4 oC0;\n"
                                                "void Main() { oC0 = texture(s0, uv); }\n";

// Draws with the test programs and the flip-book texture on stage 0, point-sampled.
class FLIPBOOKMATERIAL : public SHADERMASTER {
public:
    using SHADERMASTER::SHADERMASTER;
    bool Render(RENDEROBJECT* object, float) override
    {
        ++renderCount;
        auto* renderer = static_cast<RENDERER*>(g_Renderer);
        renderer->UpdateTransforms();
        g_D3DDevice->SetVertexShader(vertexProgram);
        g_D3DDevice->SetPixelShader(pixelProgram);
        g_D3DDevice->SetVertexShaderConstantF(
            0, reinterpret_cast<const float*>(&renderer->GetShaderConstants()->g_matWorldViewProjection), 4);
        g_D3DDevice->SetTexture(0, texture);
        g_D3DDevice->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        g_D3DDevice->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        g_D3DDevice->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
        object->RenderGeometry();
        return true;
    }
    IDirect3DVertexShader9* vertexProgram = nullptr;
    IDirect3DPixelShader9* pixelProgram = nullptr;
    IDirect3DTexture9* texture = nullptr;
};

class FLIPBOOKMANAGER : public SHADERMANAGER {
public:
    RESOURCEMASTER* CreateMaster(const char* name) override { return new FLIPBOOKMATERIAL(name, this); }
};

// A renderer drawing into a width x height frame, with registry kinds for materials, meshes and
// textures; a test adds its decal kind in AddKinds.
class FLIPBOOKGLTEST : public GAMEFOLDERTEST {
protected:
    static constexpr uint32_t kTexture = 64;
    static constexpr D3DCOLOR kClear = 0xFF202020;
    // Cells 0-3 in reading order: red, green, blue, yellow.
    static constexpr D3DCOLOR kCells[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};

    FLIPBOOKGLTEST(uint32_t width, uint32_t height) : m_width(width), m_height(height) {}

    void SetUp() override
    {
        GAMEFOLDERTEST::SetUp();
        static const bool video = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        if (!video || !std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display (run under xvfb-run)";
        m_savedProcessors = BGLOADERS::DefaultEnvironment().processorCount;
        BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; };
        registry = std::make_unique<RESOURCES>();
        materials = new FLIPBOOKMANAGER();
        registry->AddManager(materials, "SHADER", 0x10);
        meshes = new MESHMANAGER();
        registry->AddManager(meshes, "MESH", 0x00);
        AddKinds();
        textures = new TEXTUREDX9MANAGER();
        registry->AddManager(textures, "TEXTURE", 0x10);
        m_savedFactory = TEXTUREBASEFACTORY;
        TEXTUREBASEDX9::InstallFactory();
        m_savedResources = g_Resources;
        g_Resources = registry.get();
        SetDirect3DMaker([]() -> IDirect3D9* { return MakeGlDirect3D(); });
        g_Shell.windowsVersion = 9;
        renderer.width = m_width;
        renderer.height = m_height;
        renderer.aspectPolicy = 0;
        ASSERT_EQ(renderer.Init(), 0);
        PinGlDriver();
        g_Renderer = &renderer;
        g_Kernel = &kernel;
        errors.Take(); // set-up notes of the kernel and the registry
    }
    void TearDown() override
    {
        if (m_savedProcessors) {
            registry.reset();
            TEXTUREBASEFACTORY = m_savedFactory;
            g_Kernel = nullptr;
            g_Renderer = nullptr;
            for (const auto& release : m_owned)
                release();
            renderer.Release();
            SetDirect3DMaker(nullptr);
            g_Resources = m_savedResources;
            BGLOADERS::DefaultEnvironment().processorCount = m_savedProcessors;
        }
        GAMEFOLDERTEST::TearDown();
    }
    // The test's decal kind, added to the registry between the meshes and the textures.
    virtual void AddKinds() {}

    ID3DXBuffer* Compile(const char* text, const char* profile)
    {
        ID3DXBuffer* code = nullptr;
        ID3DXBuffer* messages = nullptr;
        g_D3DDevice->CompileShader(text, std::strlen(text), "Main", profile, &code, &messages);
        if (messages)
            messages->Release();
        return code;
    }
    // The material "book" with its programs and its four-cell texture.
    FLIPBOOKMATERIAL* FlipBookMaterial()
    {
        auto* m = static_cast<FLIPBOOKMATERIAL*>(materials->CreateAndAddMaster("book"));
        ID3DXBuffer* vs = Compile(kFlipBookVertexProgram, "vs_3_0");
        ID3DXBuffer* ps = Compile(kFlipBookPixelProgram, "ps_3_0");
        EXPECT_TRUE(vs && ps);
        if (vs) {
            g_D3DDevice->CreateVertexShader(static_cast<const uint32_t*>(vs->GetBufferPointer()), &m->vertexProgram);
            vs->Release();
            m_owned.push_back([p = m->vertexProgram] { p->Release(); });
        }
        if (ps) {
            g_D3DDevice->CreatePixelShader(static_cast<const uint32_t*>(ps->GetBufferPointer()), &m->pixelProgram);
            ps->Release();
            m_owned.push_back([p = m->pixelProgram] { p->Release(); });
        }
        EXPECT_EQ(g_D3DDevice->CreateTexture(kTexture, kTexture, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &m->texture,
                                             nullptr),
                  D3D_OK);
        if (m->texture) {
            m_owned.push_back([p = m->texture] { p->Release(); });
            D3DLOCKED_RECT r;
            EXPECT_EQ(m->texture->LockRect(0, &r, nullptr, 0), D3D_OK);
            for (uint32_t y = 0; y < kTexture; ++y) {
                auto* row = reinterpret_cast<D3DCOLOR*>(static_cast<uint8_t*>(r.pBits) + size_t(y) * r.Pitch);
                for (uint32_t x = 0; x < kTexture; ++x)
                    row[x] = kCells[(y < kTexture / 2 ? 0 : 2) + (x < kTexture / 2 ? 0 : 1)];
            }
            m->texture->UnlockRect(0);
        }
        m->SetFlipX(0, 2);
        m->SetFlipY(0, 2);
        // A texture template of the same size in layer 0 gives the half-texel inset of the cells.
        auto* sized = static_cast<TEXTUREMASTER*>(textures->CreateAndAddMaster("book"));
        sized->SetTextureType(TEXTUREMASTER::TYPE_COLOR);
        sized->SetColorWidth(kTexture);
        sized->SetColorHeight(kTexture);
        m->SetLayersDiffuseName(0, "book");
        return m;
    }
    // Ends the scene and reads the frame back (B, G, R, A), checking its size; the size read is
    // given out where asked for (0 x 0 when nothing could be read).
    std::vector<uint8_t> EndAndRead(uint32_t* width = nullptr, uint32_t* height = nullptr)
    {
        EXPECT_EQ(g_D3DDevice->EndScene(), D3D_OK);
        std::vector<uint8_t> shown;
        uint32_t w = 0, h = 0;
        IDirect3DSurface9* back = nullptr;
        EXPECT_EQ(g_D3DDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        if (back) {
            EXPECT_EQ(GlReadSurface(g_D3DDevice, back, &shown, &w, &h), D3D_OK);
            back->Release();
        }
        EXPECT_EQ(w, m_width);
        EXPECT_EQ(h, m_height);
        if (width)
            *width = w;
        if (height)
            *height = h;
        return shown;
    }

    ERRORCAPTURE errors;
    KERNEL kernel;
    std::unique_ptr<RESOURCES> registry;
    FLIPBOOKMANAGER* materials = nullptr; // owned by the registry
    TEXTUREDX9MANAGER* textures = nullptr; // owned by the registry
    TEXTUREBASEMAKER m_savedFactory = nullptr;
    MESHMANAGER* meshes = nullptr;
    RENDERERDX9 renderer;

private:
    uint32_t m_width, m_height;
    std::vector<std::function<void()>> m_owned; // device objects, released before the device
    IRESOURCES* m_savedResources = nullptr;
    std::function<int()> m_savedProcessors;
};

} // namespace vossik::gltest
