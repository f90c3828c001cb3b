// A camera-facing 8 x 8 mesh decal drawn by the Direct3D 9 renderer on the OpenGL back end into a
// 64 x 64 frame through its shared mesh template, with a test material that shows a 2 x 2-cell
// flip book of four flat colours. The frame is saved as PNG and read back through ImageMagick:
// at frame 2 the square GLM projects shows that cell's colour; with the left edge breathing out
// by 0.2 the middle of that edge sits 0.2 of the width further out while the corners stay.
// Label gl: runs under xvfb-run.
#include "../Resources/FileTestUtil.h"
#include "../core/ErrorCapture.h"
#include "../platform/GlTestUtil.h"
#include "../render/FlatMaterialGlFixture.h"

#include "Resources/BgLoaders.h"
#include "Resources/Resources.h"
#include "Scene/Camera.h"
#include "core/App.h"
#include "core/Kernel.h"
#include "core/RunnerRegistry.h"
#include "fx/FxKinds.h"
#include "fx/MeshDecal.h"
#include "math/Matrix4.h"
#include "render/MeshManager.h"
#include "render/RenderKinds.h"
#include "render/ShaderManager.h"
#include "render/dx9/RendererDX9.h"
#include "render/dx9/TextureBaseDX9.h"
#include "render/dx9/TextureDX9Master.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

using namespace vossik;

namespace {

// ImageMagick 6; the one on PATH may be something else.
constexpr char kConvert[] = "/usr/bin/convert";

constexpr uint32_t kWidth = 64, kHeight = 64, kTexture = 64;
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

class MESHDECALGLTEST : public GAMEFOLDERTEST {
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
        decals = new MESHDECALMANAGER();
        registry->AddManager(decals, "MESHDECAL", 0x02);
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
    // The material "book" with its programs and its four-cell texture.
    FLIPBOOKMATERIAL* FlipBook()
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
        return m;
    }
    // One step of the decal, then one frame from GLM's view and projection; the pixels read back
    // (B, G, R, A) and also written as PNG.
    std::vector<uint8_t> Draw(MESHDECALRESOURCE* decal, const glm::mat4& view, const glm::mat4& projection,
                              const std::string& png)
    {
        decal->Step();
        MESHRESOURCE* mesh = decal->ResolveMesh();
        EXPECT_NE(mesh, nullptr);
        EXPECT_EQ(g_D3DDevice->BeginScene(), D3D_OK);
        EXPECT_EQ(g_D3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0), D3D_OK);
        renderer.viewMatrix = gltest::FromGlm(view);
        renderer.projectionMatrix = gltest::FromGlm(projection);
        renderer.SetCullMode(0);
        if (mesh)
            mesh->Mesh()->Render();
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
        EXPECT_TRUE(WriteBgraPng(png, shown, w, h));
        return shown;
    }
    // (x, y) of an RGB image read by ImageMagick within 1 of the colour per channel.
    static bool Near(const std::vector<uint8_t>& rgb, int x, int y, D3DCOLOR c)
    {
        const uint8_t* p = rgb.data() + (size_t(y) * kWidth + size_t(x)) * 3;
        return std::abs(p[0] - int(c >> 16 & 0xFF)) <= 1 && std::abs(p[1] - int(c >> 8 & 0xFF)) <= 1 &&
               std::abs(p[2] - int(c & 0xFF)) <= 1;
    }

    ERRORCAPTURE errors;
    KERNEL kernel;
    std::unique_ptr<RESOURCES> registry;
    FLIPBOOKMANAGER* materials = nullptr; // owned by the registry
    TEXTUREDX9MANAGER* textures = nullptr; // owned by the registry
    TEXTUREBASEMAKER m_savedFactory = nullptr;
    MESHMANAGER* meshes = nullptr;
    MESHDECALMANAGER* decals = nullptr;
    RENDERERDX9 renderer;

private:
    std::vector<std::function<void()>> m_owned; // device objects, released before the device
    IRESOURCES* m_savedResources = nullptr;
    std::function<int()> m_savedProcessors;
};

// The PNG's pixels as ImageMagick reads them: rows of R, G, B bytes.
bool MagickRgb(const std::string& png, std::vector<uint8_t>* rgb)
{
    const std::string command = std::string(kConvert) + " '" + png + "' -depth 8 rgb:-";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return false;
    rgb->assign(size_t(kWidth) * kHeight * 3, 0);
    const size_t got = std::fread(rgb->data(), 1, rgb->size(), pipe);
    uint8_t extra;
    const size_t more = std::fread(&extra, 1, 1, pipe);
    const int status = pclose(pipe);
    return got == rgb->size() && more == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(MESHDECALGLTEST, FacingDecalShowsItsFrameAndBreathesOut)
{
    if (::access(kConvert, X_OK) != 0)
        GTEST_SKIP() << kConvert << " is not installed";
    static const bool registered = [] {
        InstallRenderKinds();
        InstallFxKinds();
        LoadRunnersInformation();
        return true;
    }();
    (void)registered;
    FLIPBOOKMATERIAL* book = FlipBook();
    auto* t = static_cast<MESHDECALMASTER*>(decals->CreateAndAddMaster("book"));
    ASSERT_EQ(t->GetMaterialId(), book->id);
    const glm::vec3 eye(0, 0, -5);
    CAMERA* camera = renderer.GetMainCamera();
    ASSERT_NE(camera, nullptr);
    camera->SetPos(VECTOR3(eye.x, eye.y, eye.z));
    camera->UpdateMatrices(true);
    auto* d = dynamic_cast<MESHDECALRESOURCE*>(registry->GetResourceById(t->id));
    ASSERT_NE(d, nullptr);
    {
        // Acquired without precaching: the template loads on the spot, as reported.
        std::lock_guard<std::mutex> lock(errors.mutex);
        std::erase_if(errors.messages,
                      [](const std::string& m) { return m.find("(bad precaching!!)") != std::string::npos; });
    }
    d->SetActive(true);
    d->SetScale2D(3.0f, 3.0f);
    d->SetSpecific(2);
    kernel.gameStep = 1.0f / 30.0f;
    const glm::mat4 view = glm::lookAtLH(eye, glm::vec3(0, 0, 0), glm::vec3(0, 1, 0));
    const glm::mat4 projection = glm::perspectiveLH_ZO(glm::radians(60.0f), 1.0f, 0.1f, 100.0f);
    const std::string png = std::string(VOSSIK_BINARY_DIR) + "/tests/meshdecal_frame.png";
    Draw(d, view, projection, png);
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(MagickRgb(png, &rgb));
    MESHRESOURCE* mesh = d->ResolveMesh();
    ASSERT_NE(mesh, nullptr);

    // Local points of the decal where the mesh places them, projected by GLM to pixels.
    MATRIX4 turn;
    mesh->orientation.GetMatrix(turn);
    const auto pixel = [&](float x, float y) {
        VECTOR3 world;
        MATRIX4::TransformPoint(world, VECTOR3(x * mesh->scale.x, y * mesh->scale.y, 0.0f), turn);
        world = world + mesh->position;
        const glm::vec4 clip = projection * view * glm::vec4(world.x, world.y, world.z, 1);
        return glm::vec2((clip.x / clip.w + 1) / 2 * kWidth, (1 - clip.y / clip.w) / 2 * kHeight);
    };
    float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
    for (float x : {-0.5f, 0.5f})
        for (float y : {-0.5f, 0.5f}) {
            const glm::vec2 p = pixel(x, y);
            left = std::min(left, p.x), right = std::max(right, p.x);
            top = std::min(top, p.y), bottom = std::max(bottom, p.y);
        }
    ASSERT_GT(right - left, 30.0f);
    ASSERT_NEAR(right - left, bottom - top, 1.0f);
    int wrong = 0, inside = 0;
    for (int y = 0; y < int(kHeight); ++y)
        for (int x = 0; x < int(kWidth); ++x) {
            const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
            const bool in = cx > left + 1 && cx < right - 1 && cy > top + 1 && cy < bottom - 1;
            const bool out = cx < left - 1 || cx > right + 1 || cy < top - 1 || cy > bottom + 1;
            if (in)
                ++inside;
            if ((in && !Near(rgb, x, y, kCells[2])) || (out && !Near(rgb, x, y, kClear)))
                ++wrong;
        }
    EXPECT_GT(inside, 700);
    EXPECT_EQ(wrong, 0);

    // The x = -0.5 edge breathes out by 0.2: its middle moves, its corners stay.
    t->SetWaveDistortActive(true);
    t->SetLeftAmplitudeRange(VECTOR2(0.2f, 0.2f));
    Draw(d, view, projection, png);
    ASSERT_TRUE(MagickRgb(png, &rgb));
    std::remove(png.c_str());
    const glm::vec2 centre = pixel(0.0f, 0.0f), edge = pixel(-0.5f, 0.0f), moved = pixel(-0.7f, 0.0f);
    ASSERT_GT(std::fabs(moved.x - edge.x), 5.0f);
    // Walk the middle row from the centre towards that edge to the last pixel of the cell's colour.
    const int row = int(centre.y);
    const int stepX = moved.x < centre.x ? -1 : 1;
    int last = int(centre.x);
    for (int x = int(centre.x); x >= 0 && x < int(kWidth) && Near(rgb, x, row, kCells[2]); x += stepX)
        last = x;
    const float reached = stepX < 0 ? float(last) : float(last + 1);
    EXPECT_NEAR(reached, moved.x, 1.0f);
    // Corners of that edge: just beyond them along the edge's outward direction stays clear.
    for (float y : {-0.5f, 0.5f}) {
        const glm::vec2 corner = pixel(-0.5f, y);
        const glm::vec2 inward = pixel(-0.45f, y * 0.9f);
        const int x = int(corner.x + float(stepX) * 1.5f), yy = int(corner.y + (corner.y > inward.y ? 1.5f : -1.5f));
        EXPECT_TRUE(Near(rgb, x, yy, kClear)) << "beyond corner " << y;
        EXPECT_TRUE(Near(rgb, int(inward.x), int(inward.y), kCells[2])) << "inside corner " << y;
    }
    EXPECT_EQ(errors.Take(), std::vector<std::string>{});
}

} // namespace
