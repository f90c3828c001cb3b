// A static mesh file written in the file's axes (z up, flag 0x08 clear) loaded by the Direct3D 9
// renderer on the OpenGL back end and drawn with a test material under the file's material name
// into a 64 x 64 frame saved as PNG: the colour covers the area GLM projects from the writer's
// exchanged positions. Label gl: runs under xvfb-run.
#include "../Resources/FileTestUtil.h"
#include "../core/ErrorCapture.h"
#include "../platform/GlTestUtil.h"
#include "RvmTestFixture.h"

#include "render/ImageLoader.h"
#include "render/dx9/RendererDX9.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>

namespace {

using namespace vossik;

constexpr uint32_t kSide = 64;

const char kVertexProgram[] = "#version 330 core\n"
                              "uniform mat4 g_matWorldViewProjection;\n"
                              "in vec4 POSITION;\n"
                              "void Main() { gl_Position = POSITION * g_matWorldViewProjection; }\n";
const char kPixelProgram[] = "#version 330 core\n"
                             "uniform vec4 flatColour;\n"
                             "out vec4 oC0;\n"
                             "void Main() { oC0 = flatColour; }\n";

// Draws with the test programs: world-view-projection rows in vertex registers 0-3, its colour
// in pixel register 0.
class FLATMATERIAL : public SHADERMASTER {
public:
    using SHADERMASTER::SHADERMASTER;
    void Render(RENDEROBJECT* object, float opacity) override
    {
        ++renderCount;
        auto* renderer = static_cast<RENDERER*>(g_Renderer);
        renderer->UpdateTransforms();
        g_D3DDevice->SetVertexShader(vertexProgram);
        g_D3DDevice->SetPixelShader(pixelProgram);
        g_D3DDevice->SetVertexShaderConstantF(
            0, reinterpret_cast<const float*>(&renderer->GetShaderConstants()->g_matWorldViewProjection), 4);
        g_D3DDevice->SetPixelShaderConstantF(0, colour, 1);
        object->RenderGeometry();
    }
    IDirect3DVertexShader9* vertexProgram = nullptr;
    IDirect3DPixelShader9* pixelProgram = nullptr;
    float colour[4] = {0, 0, 0, 1};
};

class FLATMANAGER : public SHADERMANAGER {
public:
    RESOURCEMASTER* CreateMaster(const char* name) override { return new FLATMATERIAL(name, this); }
};

IDirect3D9* MakeGl() { return MakeGlDirect3D(); }

ID3DXBuffer* Compile(const char* text, const char* profile)
{
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* messages = nullptr;
    g_D3DDevice->CompileShader(text, std::strlen(text), "Main", profile, &code, &messages);
    if (messages)
        messages->Release();
    return code;
}

MATRIX4 FromGlm(const glm::mat4& m)
{
    MATRIX4 out;
    std::memcpy(&out, &m[0][0], sizeof(float) * 16);
    return out;
}

class RVMGLTEST : public GAMEFOLDERTEST {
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
        materials = new FLATMANAGER();
        registry->AddManager(materials, "SHADER", 0x10);
        models = new RenderVertexModelMANAGER();
        registry->AddManager(models, "RenderVertexModel", 0x02);
        m_savedResources = g_Resources;
        g_Resources = registry.get();
        SetDirect3DMaker(&MakeGl);
        g_Shell.windowsVersion = 9;
        renderer.width = kSide;
        renderer.height = kSide;
        renderer.aspectPolicy = 0;
        ASSERT_EQ(renderer.Init(), 0);
        gltest::PinGlDriver();
        g_Renderer = &renderer;
    }
    void TearDown() override
    {
        if (m_savedProcessors) {
            for (RESOURCEMASTER* m = models->firstMaster; m; m = models->firstMaster)
                models->UnloadMaster(m);
            g_Renderer = nullptr;
            for (IDirect3DVertexShader9* p : m_vertexPrograms)
                p->Release();
            for (IDirect3DPixelShader9* p : m_pixelPrograms)
                p->Release();
            renderer.Release();
            SetDirect3DMaker(nullptr);
            g_Resources = m_savedResources;
            registry.reset();
            BGLOADERS::DefaultEnvironment().processorCount = m_savedProcessors;
        }
        GAMEFOLDERTEST::TearDown();
    }
    FLATMATERIAL* Material(const char* name, float r, float g, float b)
    {
        auto* m = static_cast<FLATMATERIAL*>(materials->CreateAndAddMaster(name));
        ID3DXBuffer* vs = Compile(kVertexProgram, "vs_3_0");
        ID3DXBuffer* ps = Compile(kPixelProgram, "ps_3_0");
        EXPECT_TRUE(vs && ps);
        if (vs) {
            g_D3DDevice->CreateVertexShader(static_cast<const uint32_t*>(vs->GetBufferPointer()), &m->vertexProgram);
            vs->Release();
            m_vertexPrograms.push_back(m->vertexProgram);
        }
        if (ps) {
            g_D3DDevice->CreatePixelShader(static_cast<const uint32_t*>(ps->GetBufferPointer()), &m->pixelProgram);
            ps->Release();
            m_pixelPrograms.push_back(m->pixelProgram);
        }
        const float c[4] = {r, g, b, 1};
        std::copy(c, c + 4, m->colour);
        return m;
    }

    ERRORCAPTURE errors;
    std::unique_ptr<RESOURCES> registry;
    FLATMANAGER* materials = nullptr;           // owned by the registry
    RenderVertexModelMANAGER* models = nullptr; // owned by the registry
    RENDERERDX9 renderer;

private:
    std::vector<IDirect3DVertexShader9*> m_vertexPrograms;
    std::vector<IDirect3DPixelShader9*> m_pixelPrograms;
    IRESOURCES* m_savedResources = nullptr;
    std::function<int()> m_savedProcessors;
};

TEST_F(RVMGLTEST, QuadInFileAxesCoversItsExchangedProjection)
{
    FLATMATERIAL* orange = Material("glquad", 1.0f, 0.5f, 0.0f);
    Write("data/art/glquad.rvm", rvmtest::ReadFixture("glquad.rvm"));
    auto* t = static_cast<RenderVertexModelMASTER*>(models->CreateAndAddMaster("glquad"));
    renderer.caps[CAP_CANHANDLETANGENTS] = 0;
    ASSERT_TRUE(t->LoadModel("glquad.rvm"));
    ASSERT_EQ(t->GetShaderIds().size(), 1u);
    EXPECT_EQ(t->GetShaderIds()[0], orange->id) << "drawn with the material of the file's name";

    // The writer's positions after its exchange: x, y in the plane z = 0.
    const std::string vtx = rvmtest::ReadFixture("glquad.vtx");
    ASSERT_EQ(vtx.size(), 4u * 36u);
    float xs[4], ys[4];
    for (int i = 0; i < 4; ++i) {
        float p[3];
        std::memcpy(p, vtx.data() + i * 36, 12);
        EXPECT_EQ(p[2], 0.0f);
        xs[i] = p[0];
        ys[i] = p[1];
    }
    const glm::mat4 view = glm::lookAtLH(glm::vec3(0, 0, -5), glm::vec3(0, 0, 0), glm::vec3(0, 1, 0));
    const glm::mat4 projection = glm::perspectiveLH_ZO(glm::radians(60.0f), 1.0f, 0.1f, 100.0f);
    ASSERT_EQ(g_D3DDevice->BeginScene(), D3D_OK);
    ASSERT_EQ(g_D3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1.0f, 0), D3D_OK);
    renderer.viewMatrix = FromGlm(view);
    renderer.projectionMatrix = FromGlm(projection);
    renderer.SetCullMode(0);
    t->GetMesh()->Render();
    ASSERT_EQ(g_D3DDevice->EndScene(), D3D_OK);
    EXPECT_EQ(orange->renderCount, 1);

    std::vector<uint8_t> shown;
    uint32_t w = 0, h = 0;
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(g_D3DDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    const HRESULT read = GlReadSurface(g_D3DDevice, back, &shown, &w, &h);
    back->Release();
    ASSERT_EQ(read, D3D_OK);
    const std::string png = std::string(VOSSIK_BINARY_DIR) + "/tests/rvm_quad.png";
    ASSERT_TRUE(WriteBgraPng(png, shown, w, h));
    const std::string file = [&] {
        std::ifstream in(png, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    IMAGELOADER image;
    ASSERT_TRUE(image.LoadPNG(reinterpret_cast<const uint8_t*>(file.data()), uint32_t(file.size())));
    ASSERT_EQ(image.GetWidth(), kSide);
    ASSERT_EQ(IMAGELOADER::BytesPerPixelOf(image.GetFormat()), 4u);
    const uint8_t* pixels = image.GetData();
    auto near = [&](int x, int y, int r, int g, int b) {
        const uint8_t* p = pixels + (size_t(y) * kSide + size_t(x)) * 4; // B, G, R, A
        return std::abs(p[2] - r) <= 2 && std::abs(p[1] - g) <= 2 && std::abs(p[0] - b) <= 2;
    };
    float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
    for (int i = 0; i < 4; ++i) {
        const glm::vec4 clip = projection * view * glm::vec4(xs[i], ys[i], 0, 1);
        const float px = (clip.x / clip.w + 1) / 2 * kSide, py = (1 - clip.y / clip.w) / 2 * kSide;
        left = std::min(left, px);
        right = std::max(right, px);
        top = std::min(top, py);
        bottom = std::max(bottom, py);
    }
    ASSERT_GT(right - left, 8.0f);
    ASSERT_GT(bottom - top, 8.0f);
    int inside = 0, coloured = 0;
    for (int y = 0; y < int(kSide); ++y)
        for (int x = 0; x < int(kSide); ++x) {
            const bool isOrange = near(x, y, 255, 128, 0);
            coloured += isOrange;
            const bool deepInside = x >= left + 2 && x + 1 <= right - 2 && y >= top + 2 && y + 1 <= bottom - 2;
            if (deepInside) {
                ++inside;
                EXPECT_TRUE(isOrange) << x << ", " << y;
            }
            const bool outside = x + 1 < left - 2 || x > right + 2 || y + 1 < top - 2 || y > bottom + 2;
            if (outside) {
                EXPECT_TRUE(near(x, y, 0, 0, 255)) << x << ", " << y;
            }
        }
    EXPECT_GT(inside, 50);
    EXPECT_GE(coloured, inside);
}

} // namespace
