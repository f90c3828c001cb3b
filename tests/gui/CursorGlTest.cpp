// A cursor's picture drawn by the Direct3D 9 renderer on the OpenGL back end into an 800 x 600
// frame: a screen group with a mouse area activates a MENU cursor whose decal shows a red
// texture at (0.04, 0.04) of the frame; the pointer at (0.25, 0.25) puts it around pixel
// (200, 150) and the rest stays black. Label gl: runs under xvfb-run.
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
#include "gui/GuiInput.h"
#include "gui/Input.h"
#include "render/DecalManager.h"
#include "render/DecalResource.h"
#include "render/MeshManager.h"
#include "render/RenderKinds.h"
#include "render/ShaderManager.h"
#include "render/dx9/RendererDX9.h"

#include <cstdlib>
#include <functional>

using namespace vossik;

namespace {

constexpr uint32_t kWidth = 800, kHeight = 600, kTexture = 8;
constexpr D3DCOLOR kBlack = 0xFF000000;
constexpr D3DCOLOR kRed = 0xFFFF0000;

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

// Draws with the test programs and its texture on stage 0.
class PICTUREMATERIAL : public SHADERMASTER {
public:
    using SHADERMASTER::SHADERMASTER;
    bool Render(RENDEROBJECT* object, float) override
    {
        auto* renderer = static_cast<RENDERER*>(g_Renderer);
        renderer->UpdateTransforms();
        g_D3DDevice->SetVertexShader(vertexProgram);
        g_D3DDevice->SetPixelShader(pixelProgram);
        g_D3DDevice->SetVertexShaderConstantF(
            0, reinterpret_cast<const float*>(&renderer->GetShaderConstants()->g_matWorldViewProjection), 4);
        g_D3DDevice->SetTexture(0, texture);
        object->RenderGeometry();
        return true;
    }
    IDirect3DVertexShader9* vertexProgram = nullptr;
    IDirect3DPixelShader9* pixelProgram = nullptr;
    IDirect3DTexture9* texture = nullptr;
};

class PICTUREMANAGER : public SHADERMANAGER {
public:
    RESOURCEMASTER* CreateMaster(const char* name) override { return new PICTUREMATERIAL(name, this); }
};

IDirect3D9* MakeGl() { return MakeGlDirect3D(); }

LITESTRING Text(const char* s)
{
    LITESTRING t;
    t.Assign(s);
    return t;
}

class CURSORGLTEST : public GAMEFOLDERTEST {
protected:
    void SetUp() override
    {
        GAMEFOLDERTEST::SetUp();
        static const bool video = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        if (!video || !std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display (run under xvfb-run)";
        m_savedProcessors = BGLOADERS::DefaultEnvironment().processorCount;
        BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; };
        InstallRenderKinds();
        BindGuiControlTables();
        LoadRunnersInformation();
        registry = std::make_unique<RESOURCES>();
        materials = new PICTUREMANAGER();
        registry->AddManager(materials, "SHADER", 0x10);
        registry->AddManager(new MESHMANAGER(), "MESH", 0x00);
        decals = new DECALMANAGER();
        registry->AddManager(decals, "DECAL", 0x22);
        groups = new GUIGROUPMANAGER();
        registry->AddManager(groups, "GUIGROUP", 0x19);
        cursors = new CURSORMANAGER();
        registry->AddManager(cursors, "CURSOR", 0x10);
        groups->EnsureBaseScreen();
        m_savedResources = g_Resources;
        g_Resources = registry.get();
        m_savedInput = g_Input;
        g_Input = &input;
        SetDirect3DMaker(&MakeGl);
        g_Shell.windowsVersion = 9;
        renderer.width = kWidth;
        renderer.height = kHeight;
        renderer.aspectPolicy = 0;
        ASSERT_EQ(renderer.Init(), 0);
        gltest::PinGlDriver();
        g_Renderer = &renderer;
        g_Kernel = &kernel;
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
            g_Kernel = nullptr;
            g_Renderer = nullptr;
            for (const auto& release : m_owned)
                release();
            renderer.Release();
            SetDirect3DMaker(nullptr);
            g_Input = m_savedInput;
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
    // The decal template "pointer" drawing a red texture.
    void RedPicture()
    {
        auto* m = static_cast<PICTUREMATERIAL*>(materials->CreateAndAddMaster("pointer"));
        ID3DXBuffer* vs = Compile(kVertexProgram, "vs_3_0");
        ID3DXBuffer* ps = Compile(kPixelProgram, "ps_3_0");
        ASSERT_TRUE(vs && ps);
        g_D3DDevice->CreateVertexShader(static_cast<const uint32_t*>(vs->GetBufferPointer()), &m->vertexProgram);
        vs->Release();
        m_owned.push_back([p = m->vertexProgram] { p->Release(); });
        g_D3DDevice->CreatePixelShader(static_cast<const uint32_t*>(ps->GetBufferPointer()), &m->pixelProgram);
        ps->Release();
        m_owned.push_back([p = m->pixelProgram] { p->Release(); });
        ASSERT_EQ(g_D3DDevice->CreateTexture(kTexture, kTexture, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &m->texture,
                                             nullptr),
                  D3D_OK);
        m_owned.push_back([p = m->texture] { p->Release(); });
        D3DLOCKED_RECT r;
        ASSERT_EQ(m->texture->LockRect(0, &r, nullptr, 0), D3D_OK);
        for (uint32_t y = 0; y < kTexture; ++y) {
            auto* row = reinterpret_cast<D3DCOLOR*>(static_cast<uint8_t*>(r.pBits) + size_t(y) * r.Pitch);
            for (uint32_t x = 0; x < kTexture; ++x)
                row[x] = kRed;
        }
        m->texture->UnlockRect(0);
        auto* decal = static_cast<DECALMASTER*>(decals->CreateAndAddMaster("pointer"));
        decal->Precache();
        if (BGLOADINGITEM* item = decal->LoadingItem())
            registry->Loaders().LoadNow(item);
        registry->Loaders().DrainDoneList();
    }
    // One frame with the decal; the pixels read back (B, G, R, A).
    std::vector<uint8_t> Draw(DECALRESOURCE* decal)
    {
        CAMERA* camera = renderer.GetMainCamera();
        camera->UpdateMatrices(true);
        renderer.SetViewProjectionFromCamera(camera);
        decal->Step();
        renderer.UpdateDecals(1);
        EXPECT_EQ(g_D3DDevice->BeginScene(), D3D_OK);
        EXPECT_EQ(g_D3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1.0f, 0), D3D_OK);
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

    ERRORCAPTURE errors;
    KERNEL kernel;
    INPUT input;
    std::unique_ptr<RESOURCES> registry;
    PICTUREMANAGER* materials = nullptr; // managers: owned by the registry
    DECALMANAGER* decals = nullptr;
    GUIGROUPMANAGER* groups = nullptr;
    CURSORMANAGER* cursors = nullptr;
    RENDERERDX9 renderer;
    std::unique_ptr<GUI> gui;

private:
    std::vector<std::function<void()>> m_owned; // device objects, released before the device
    IRESOURCES* m_savedResources = nullptr;
    IINPUT* m_savedInput = nullptr;
    std::function<int()> m_savedProcessors;
};

TEST_F(CURSORGLTEST, TheMenuCursorShowsItsPictureAtThePointer)
{
    RedPicture();
    auto* menu = static_cast<CURSORMASTER*>(cursors->CreateAndAddMaster("menu"));
    TEXTUREVALUE picture;
    picture.name.Assign("pointer");
    menu->SetTexture(picture);
    menu->SetSize(VECTOR2(0.04f, 0.04f));
    auto* screen = static_cast<GUIGROUPMASTER*>(groups->CreateAndAddMaster("screen"));
    screen->SetCursor(Text("menu"));
    screen->SetMouseAreaSize(VECTOR2(0.5f, 0.5f));
    gui = std::make_unique<GUI>();
    g_Gui = gui.get();
    gui->Init();
    gui->SetScreen("screen");
    CURSORMANAGER::FlushRebuilds();
    ASSERT_TRUE(menu->active);
    ASSERT_NE(gui->Router(), nullptr);
    gui->Router()->OnMouseMove(IINPUT::MouseRecord(0, MOUSEPOSITION{0.25f, 0.25f}));
    auto* decal = dynamic_cast<DECALRESOURCE*>(registry->GetResourceById(menu->decal));
    ASSERT_NE(decal, nullptr);

    const std::vector<uint8_t> pixels = Draw(decal);
    ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight * 4);
    auto at = [&](uint32_t x, uint32_t y) { return pixels.data() + (size_t(y) * kWidth + x) * 4; };
    const uint8_t* cursor = at(200, 150);
    EXPECT_GE(cursor[2], 200);
    EXPECT_LE(cursor[1], 40);
    EXPECT_LE(cursor[0], 40);
    const uint8_t* middle = at(400, 300);
    EXPECT_LE(middle[2], 10);
    EXPECT_LE(middle[1], 10);
    EXPECT_LE(middle[0], 10);
    // The picture covers 0.04 of the frame around the pointer: 32 x 24 pixels.
    EXPECT_GE(at(188, 140)[2], 200);
    EXPECT_LE(at(230, 150)[2], 10);
    EXPECT_EQ(errors.Take(), std::vector<std::string>{});
}

} // namespace
