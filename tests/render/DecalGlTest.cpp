// Screen decals drawn by the Direct3D 9 renderer on the OpenGL back end into a 64 x 48 (4:3)
// frame: a test material shows a 2 x 2-cell flip book of four flat colours; a decal at (0.5, 0.5)
// of scale (1, 1) fills the frame with its cell, one at (0.25, 0.25) of scale (0.5, 0.5) covers
// the top-left quarter and leaves the clear colour elsewhere. Label gl: runs under xvfb-run.
#include "../Resources/FileTestUtil.h"
#include "../core/ErrorCapture.h"
#include "../platform/GlTestUtil.h"

#include "Resources/BgLoaders.h"
#include "Resources/Resources.h"
#include "Scene/Camera.h"
#include "core/App.h"
#include "core/Kernel.h"
#include "render/DecalManager.h"
#include "render/DecalResource.h"
#include "render/MeshManager.h"
#include "render/ShaderManager.h"
#include "render/dx9/RendererDX9.h"
#include "render/dx9/TextureBaseDX9.h"
#include "render/dx9/TextureDX9Master.h"

#include <cstdlib>
#include <functional>

using namespace vossik;

namespace {

constexpr uint32_t kWidth = 64, kHeight = 48, kTexture = 64;
constexpr D3DCOLOR kClear = 0xFF202020;
// Cells 0-3 in reading order: red, green, blue, yellow.
constexpr D3DCOLOR kCells[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};

const char kVertexProgram[] = "#version 330 core\n"
                              "uniform mat4 g_matWorldViewProjection;\n"
                              "in vec4 POSITION;\n"
                              "in vec2 TEXCOORD0;\n"
                              "out vec2 uv;\n"
                              "void Main() { gl_Position = POSITION * g_matWorldViewProjection; uv = TEXCOORD0; }\n";
const char kPixelProgram[] = "#version 330 core\n"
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

IDirect3D9* MakeGl() { return MakeGlDirect3D(); }

class DECALGLTEST : public GAMEFOLDERTEST {
protected:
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
        decals = new DECALMANAGER();
        registry->AddManager(decals, "DECAL", 0x22);
        textures = new TEXTUREDX9MANAGER();
        registry->AddManager(textures, "TEXTURE", 0x10);
        m_savedFactory = TEXTUREBASEFACTORY;
        TEXTUREBASEDX9::InstallFactory();
        m_savedResources = g_Resources;
        g_Resources = registry.get();
        SetDirect3DMaker(&MakeGl);
        g_Shell.windowsVersion = 9;
        renderer.width = kWidth;
        renderer.height = kHeight;
        renderer.aspectPolicy = 0;
        ASSERT_EQ(renderer.Init(), 0);
        gltest::PinGlDriver();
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
    ID3DXBuffer* Compile(const char* text, const char* profile)
    {
        ID3DXBuffer* code = nullptr;
        ID3DXBuffer* messages = nullptr;
        g_D3DDevice->CompileShader(text, std::strlen(text), "Main", profile, &code, &messages);
        if (messages)
            messages->Release();
        return code;
    }
    // The material "book" with its programs and its four-cell texture, and the decal template.
    DECALMASTER* FlipBook()
    {
        auto* m = static_cast<FLIPBOOKMATERIAL*>(materials->CreateAndAddMaster("book"));
        ID3DXBuffer* vs = Compile(kVertexProgram, "vs_3_0");
        ID3DXBuffer* ps = Compile(kPixelProgram, "ps_3_0");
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
        auto* decal = static_cast<DECALMASTER*>(decals->CreateAndAddMaster("book"));
        // Loaded here as the loader threads would: the decal after its material, that after its texture.
        decal->Precache();
        if (BGLOADINGITEM* item = decal->LoadingItem())
            registry->Loaders().LoadNow(item);
        registry->Loaders().DrainDoneList();
        return decal;
    }
    // One frame with the decal placed for the main camera; the pixels read back (B, G, R, A).
    std::vector<uint8_t> Draw(DECALRESOURCE* decal)
    {
        CAMERA* camera = renderer.GetMainCamera();
        camera->UpdateMatrices(true);
        renderer.SetViewProjectionFromCamera(camera);
        decal->Step();
        renderer.UpdateDecals(1);
        EXPECT_EQ(g_D3DDevice->BeginScene(), D3D_OK);
        EXPECT_EQ(g_D3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0), D3D_OK);
        renderer.SetCullMode(0);
        if (decal->Mesh())
            decal->Mesh()->Mesh()->Render();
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
    static bool Near(const std::vector<uint8_t>& pixels, uint32_t x, uint32_t y, D3DCOLOR c)
    {
        const uint8_t* p = pixels.data() + (size_t(y) * kWidth + x) * 4;
        return std::abs(p[2] - int(c >> 16 & 0xFF)) <= 1 && std::abs(p[1] - int(c >> 8 & 0xFF)) <= 1 &&
               std::abs(p[0] - int(c & 0xFF)) <= 1;
    }

    ERRORCAPTURE errors;
    KERNEL kernel;
    std::unique_ptr<RESOURCES> registry;
    FLIPBOOKMANAGER* materials = nullptr; // owned by the registry
    TEXTUREDX9MANAGER* textures = nullptr; // owned by the registry
    TEXTUREBASEMAKER m_savedFactory = nullptr;
    MESHMANAGER* meshes = nullptr;
    DECALMANAGER* decals = nullptr;
    RENDERERDX9 renderer;

private:
    std::vector<std::function<void()>> m_owned; // device objects, released before the device
    IRESOURCES* m_savedResources = nullptr;
    std::function<int()> m_savedProcessors;
};

TEST_F(DECALGLTEST, ScreenDecalsShowTheirCellWhereTheyArePlaced)
{
    DECALMASTER* book = FlipBook();
    auto* decal = dynamic_cast<DECALRESOURCE*>(registry->GetResourceById(book->id));
    ASSERT_NE(decal, nullptr);
    decal->SetActive(true);

    // The whole view in cell 1's colour.
    decal->SetScreenPos(VECTOR2(0.5f, 0.5f));
    decal->SetScale2D(1.0f, 1.0f);
    decal->SetSpecific(1);
    std::vector<uint8_t> pixels = Draw(decal);
    ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight * 4);
    int wrong = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            wrong += Near(pixels, x, y, kCells[1]) ? 0 : 1;
    EXPECT_EQ(wrong, 0);

    // The top-left quarter in cell 2's colour, edges within a pixel; the clear colour elsewhere.
    decal->SetScreenPos(VECTOR2(0.25f, 0.25f));
    decal->SetScale2D(0.5f, 0.5f);
    decal->SetSpecific(2);
    pixels = Draw(decal);
    ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight * 4);
    const uint32_t right = kWidth / 2, bottom = kHeight / 2;
    int misplaced = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            const bool edge = x + 1 == right || x == right || y + 1 == bottom || y == bottom;
            if (edge)
                continue;
            const bool inside = x < right && y < bottom;
            if (!Near(pixels, x, y, inside ? kCells[2] : kClear))
                ++misplaced;
        }
    EXPECT_EQ(misplaced, 0);
    // The edge pixels are one of the two.
    for (uint32_t y = 0; y <= bottom; ++y) {
        for (uint32_t x : {right - 1, right}) {
            EXPECT_TRUE(Near(pixels, x, y, kCells[2]) || Near(pixels, x, y, kClear)) << x << ", " << y;
        }
    }
    EXPECT_EQ(errors.Take(), std::vector<std::string>{});
}

} // namespace
