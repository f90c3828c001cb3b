// Materials drawn through the built-in programs on the OpenGL back end: a full-target quad over a
// cleared target, captured as PNG and read back; the pixels are the textures' colours combined by
// the layer rules (Composite: texture times diffuse colour, then a second texture added;
// MultiLayer: diffuse times twice the light map times its group colour). Label gl.
#include "../Resources/FileTestUtil.h"
#include "../Resources/ResourceTestKinds.h"
#include "../core/ErrorCapture.h"
#include "../platform/GlTestUtil.h"
#include "DdsTestUtil.h"
#include "PngReadBack.h"

#include "core/kernel/App.h"
#include "core/base/CallbackList.h"
#include "core/interfaces/IRenderer.h"
#include "core/kernel/Kernel.h"
#include "core/objects/RunnerRegistry.h"
#include "render/formats/ImageLoader.h"
#include "render/device/RenderObject.h"
#include "render/formats/VertexFormat.h"
#include "render/dx9/DirectXShader.h"
#include "render/dx9/RendererDX9.h"
#include "render/dx9/ShaderDX9Master.h"
#include "render/dx9/TextureBaseDX9.h"
#include "render/dx9/TextureDX9Master.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

using namespace vossik;

namespace {

constexpr uint32_t kSide = 32;

// A quad over the whole target in clip space (the matrices are identities), two UV sets.
class SCREENQUAD : public RENDEROBJECT {
public:
    explicit SCREENQUAD(RENDERERDX9& r) : renderer(r) {}
    void Render() override {}
    void RenderGeometry() override
    {
        static const float vertices[4][7] = {{-1, -1, 0.5f, 0, 1, 0, 1},
                                             {-1, 1, 0.5f, 0, 0, 0, 0},
                                             {1, -1, 0.5f, 1, 1, 1, 1},
                                             {1, 1, 0.5f, 1, 0, 1, 0}};
        static const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
        renderer.RenderIndexTriangleListFM(vertices, indices, 4, 2, sizeof vertices[0]);
    }
    void SetZSort(int) override {}
    int GetZSort() override { return 0; }
    bool IsOpaque() override { return true; }
    RENDERERDX9& renderer;
};

// The same quad with a normal and a colour per vertex (format 3: position, normal, colour, uv).
class COLOURQUAD : public SCREENQUAD {
public:
    COLOURQUAD(RENDERERDX9& r, uint32_t argb) : SCREENQUAD(r), colour(argb) {}
    void RenderGeometry() override
    {
        struct VERTEX {
            float position[3];
            float normal[3];
            uint32_t colour;
            float uv[2];
        };
        static_assert(sizeof(VERTEX) == 36);
        const VERTEX vertices[4] = {{{-1, -1, 0.5f}, {0, 0, -1}, colour, {0, 1}},
                                    {{-1, 1, 0.5f}, {0, 0, -1}, colour, {0, 0}},
                                    {{1, -1, 0.5f}, {0, 0, -1}, colour, {1, 1}},
                                    {{1, 1, 0.5f}, {0, 0, -1}, colour, {1, 0}}};
        static const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
        renderer.RenderIndexTriangleListFM(vertices, indices, 4, 2, sizeof vertices[0]);
    }
    uint32_t colour;
};

// The quad as skinned geometry (format 10: position, weights, matrix indices, normal, tangent,
// uv): every corner on one bone past the draw's budget, index -1 with the whole weight.
class SKINNEDQUAD : public SCREENQUAD {
public:
    using SCREENQUAD::SCREENQUAD;
    void RenderGeometry() override
    {
        struct VERTEX {
            float position[3];
            float weights[4];
            float indices[4];
            float normal[3];
            float tangent[4];
            float uv[2];
        };
        static_assert(sizeof(VERTEX) == 80);
        const float corners[4][4] = {{-1, -1, 0, 1}, {-1, 1, 0, 0}, {1, -1, 1, 1}, {1, 1, 1, 0}};
        VERTEX vertices[4];
        for (int i = 0; i < 4; ++i)
            vertices[i] = {{corners[i][0], corners[i][1], 0.5f}, {1, 0, 0, 0}, {-1, 0, 0, 0}, {0, 0, -1},
                           {1, 0, 0, 1}, {corners[i][2], corners[i][3]}};
        static const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
        renderer.RenderIndexTriangleListFM(vertices, indices, 4, 2, sizeof vertices[0]);
    }
};

class MATERIALGLTEST : public GAMEFOLDERTEST {
protected:
    void SetUp() override
    {
        GAMEFOLDERTEST::SetUp();
        static const bool video = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        if (!video || !std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display (run under xvfb-run)";
        ClassRegistrationCallbacks.Append(&RegisterDirect3D9Runners);
        LoadRunnersInformation();
        g_Shell.windowsVersion = 9;
        SetDirect3DMaker(&MakeGlDirect3D);
        renderer.width = kSide;
        renderer.height = kSide;
        renderer.aspectPolicy = 0;
        ASSERT_EQ(renderer.Init(), 0);
        gltest::PinGlDriver();
        renderer.caps[CAP_SHADERVERSION] = 3;
        renderer.caps[CAP_MAXSKINMATRIX] = 48;
        g_Renderer = &renderer;
        g_Kernel = &kernel;
        savedFactory = TEXTUREBASEFACTORY;
        TEXTUREBASEDX9::InstallFactory();
        world = std::make_unique<vossik_test::REGISTRYFIXTURE>(0);
        textures = new TEXTUREDX9MANAGER();
        world->registry->AddManager(textures, "TEXTURE", 0x10);
        programs = new DIRECTXSHADERMANAGER();
        programs->hasTemplateFile = true;
        world->registry->AddManager(programs, "APISHADER", 0x10);
        programs->CreateBuiltInPrograms();
        materials = new SHADERDX9MANAGER();
        world->registry->AddManager(materials, "SHADER", 0x14);
        errors.Take();
    }
    void TearDown() override
    {
        if (savedFactory) {
            for (SHADERMASTER* m : used)
                m->Release();
            world.reset();
            TEXTUREBASEFACTORY = savedFactory;
            g_Kernel = nullptr;
            g_Renderer = nullptr;
            renderer.Release();
            SetDirect3DMaker(nullptr);
        }
        GAMEFOLDERTEST::TearDown();
    }
    void Colour(const char* name, RGB c)
    {
        auto* t = static_cast<TEXTUREMASTER*>(textures->CreateAndAddMaster(name));
        t->SetTextureType(TEXTUREMASTER::TYPE_COLOR);
        t->SetColor(c);
        t->SetColorWidth(4);
        t->SetColorHeight(4);
    }
    void Prepare(SHADERDX9MASTER* m)
    {
        m->Acquire();
        used.push_back(m);
        for (int i = 0; i < SHADERMASTER::kTextureSlots; ++i)
            if (TEXTUREMASTER* t = m->GetLayerTexture(i)) {
                if (BGLOADINGITEM* item = t->LoadingItem())
                    BGLOADERS::Current()->LoadNow(item);
                BGLOADERS::Current()->DrainDoneList();
            }
    }
    // An unlit composite material of one layer: the vertex colour (white without one) times the
    // diffuse colour, prepared.
    SHADERDX9MASTER* UnlitDiffuse(const char* name, RGB diffuse)
    {
        auto* m = static_cast<SHADERDX9MASTER*>(materials->CreateAndAddMaster(name));
        m->SetLighting(false);
        m->SetFog(false);
        m->SetBlend(SHADERMASTER::BLEND_REPLACE);
        m->SetZTest(false);
        m->SetDiffuseColor(diffuse);
        m->SetLayers(1);
        m->SetLayersSource(0, SHADERMASTER::SOURCE_DIFFUSE);
        m->SetLayersBlend(0, SHADERMASTER::LAYER_MULTIPLY);
        Prepare(m);
        return m;
    }
    // Clears, draws the quad with the material, writes the PNG and reads it back (B, G, R, A).
    std::vector<uint8_t> Draw(SHADERMASTER* m, const char* file, RENDEROBJECT* object = nullptr,
                              int32_t format = VF_POSTEX2)
    {
        SCREENQUAD quad(renderer);
        EXPECT_EQ(g_D3DDevice->BeginScene(), D3D_OK);
        EXPECT_EQ(g_D3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0), D3D_OK);
        renderer.SetVertexFormat(format);
        EXPECT_TRUE(m->Render(object ? object : &quad, 1.0f));
        EXPECT_EQ(g_D3DDevice->EndScene(), D3D_OK);
        return gltest::BackBufferThroughPng(file, kSide);
    }
    static void ExpectPixels(const std::vector<uint8_t>& image, const double rgb[3])
    {
        ASSERT_EQ(image.size(), size_t(kSide) * kSide * 4);
        const int spots[][2] = {{1, 1}, {kSide / 2, kSide / 2}, {kSide - 2, 3}, {4, kSide - 2}, {kSide - 2, kSide - 2}};
        for (const auto& s : spots) {
            const uint8_t* p = &image[(size_t(s[1]) * kSide + size_t(s[0])) * 4];
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(double(p[2 - c]), std::min(255.0, rgb[c]), 2.0) << s[0] << "," << s[1] << " channel " << c;
        }
    }

    ERRORCAPTURE errors;
    KERNEL kernel;
    RENDERERDX9 renderer;
    std::unique_ptr<vossik_test::REGISTRYFIXTURE> world;
    TEXTUREDX9MANAGER* textures = nullptr;
    DIRECTXSHADERMANAGER* programs = nullptr;
    SHADERDX9MANAGER* materials = nullptr;
    std::vector<SHADERMASTER*> used;
    TEXTUREBASEMAKER savedFactory = nullptr;
};

TEST_F(MATERIALGLTEST, TwoLayerCompositeMultipliesThenAdds)
{
    const RGB t0(200, 100, 50), t1(20, 40, 60), diffuse(128, 255, 64);
    Colour("first", t0);
    Colour("second", t1);
    auto* m = static_cast<SHADERDX9MASTER*>(materials->CreateAndAddMaster("layers"));
    m->SetLighting(false);
    m->SetFog(false);
    m->SetBlend(SHADERMASTER::BLEND_REPLACE);
    m->SetZTest(false);
    m->SetFiltering(FILTER_NONE);
    m->SetDiffuseColor(diffuse);
    m->SetLayers(2);
    m->SetLayersDiffuseName(0, "first");
    m->SetLayersDiffuseName(1, "second");
    m->SetLayersBlend(0, SHADERMASTER::LAYER_MULTIPLY);
    m->SetLayersBlend(1, SHADERMASTER::LAYER_ADD);
    Prepare(m);
    const std::vector<uint8_t> image = Draw(m, "material_composite.png");
    double expected[3];
    const uint8_t a[3] = {t0.r, t0.g, t0.b}, b[3] = {t1.r, t1.g, t1.b}, d[3] = {diffuse.r, diffuse.g, diffuse.b};
    for (int c = 0; c < 3; ++c)
        expected[c] = a[c] * (d[c] / 255.0) + b[c];
    ExpectPixels(image, expected);
    EXPECT_TRUE(errors.Take().empty());
}

// An unlit composite material on geometry with normals shows the vertex colours times the
// diffuse colour, whatever the ambient light: no light term darkens it.
TEST_F(MATERIALGLTEST, UnlitCompositeShowsVertexColoursWithoutAmbientLight)
{
    const RGB diffuse(255, 128, 255);
    SHADERDX9MASTER* m = UnlitDiffuse("plain", diffuse);
    renderer.GetShaderConstants()->g_ambient = VECTOR4(0.0f, 0.0f, 0.0f, 0.0f);
    renderer.GetShaderConstants()->g_ambientColor = VECTOR4(0.0f, 0.0f, 0.0f, 0.0f);
    COLOURQUAD quad(renderer, 0xFFC87828); // (200, 120, 40)
    const std::vector<uint8_t> image = Draw(m, "material_composite_unlit.png", &quad, VF_COLORLIGHTED3D);
    const double expected[3] = {200.0, 120.0 * 128.0 / 255.0, 40.0};
    ExpectPixels(image, expected);
    EXPECT_TRUE(errors.Take().empty());
}

TEST_F(MATERIALGLTEST, MultiLayerLightMapOfItsGroup)
{
    const RGB diffuse(200, 100, 50), light(64, 128, 96);
    Colour("diffuse", diffuse);
    Colour("light", light);
    renderer.SetLightmapGroupColor(0, VECTOR4(1.0f, 0.5f, 1.0f, 1.0f));
    renderer.SetLightmapGroupColor(1, VECTOR4(0.0f, 0.0f, 0.0f, 1.0f));
    auto* m = static_cast<SHADERDX9MASTER*>(materials->CreateAndAddMaster("lit"));
    m->SetType(SHADERMASTER::TYPE_MULTILAYER);
    m->SetLighting(false);
    m->SetFog(false);
    m->SetBlend(SHADERMASTER::BLEND_REPLACE);
    m->SetZTest(false);
    m->SetFiltering(FILTER_NONE);
    m->SetMultilayerDiffuse("diffuse");
    m->SetMultilayerLightMapTexture("light");
    m->SetMultilayerLightMapColorGroup(0); // "Group01"
    Prepare(m);
    const std::vector<uint8_t> image = Draw(m, "material_multilayer.png");
    const double group[3] = {1.0, 0.5, 1.0};
    const uint8_t a[3] = {diffuse.r, diffuse.g, diffuse.b}, l[3] = {light.r, light.g, light.b};
    double expected[3];
    for (int c = 0; c < 3; ++c)
        expected[c] = a[c] * (l[c] / 255.0) * 2.0 * group[c];
    ExpectPixels(image, expected);
    EXPECT_TRUE(errors.Take().empty());
}

// Skinning matrix index -1 stands for a bone past the budget of the draw: the program takes it as
// the identity. The uploaded matrix 0 is all zeros, so a program that read any slot for it would
// fold the quad into a point and leave the background.
TEST_F(MATERIALGLTEST, SkinIndexMinusOneKeepsTheBindPose)
{
    const RGB diffuse(40, 220, 90);
    SHADERDX9MASTER* m = UnlitDiffuse("skinned", diffuse);
    renderer.SetSkinMatrixCount(1);
    for (int row = 0; row < 4; ++row)
        renderer.GetShaderConstants()->g_skinMatrix[0].SetRow(row, 0.0f, 0.0f, 0.0f, 0.0f);
    SKINNEDQUAD quad(renderer);
    const std::vector<uint8_t> image = Draw(m, "material_skin_past_budget.png", &quad, VF_LIGHTED3DTGSKIN);
    renderer.SetSkinMatrixCount(0);
    const double expected[3] = {double(diffuse.r), double(diffuse.g), double(diffuse.b)};
    ExpectPixels(image, expected);
    EXPECT_TRUE(errors.Take().empty());
}

// A layer naming a DDS file in a format the device takes no texture of (two 16-bit float
// channels): the texture fails to build with its reports, and the material draws its own colour
// there (the layer shows the material colour), not black, frame after frame without more reports.
TEST_F(MATERIALGLTEST, RefusedTextureDrawsTheMaterialColourAfterItsReports)
{
    ddstest::DDSHEADER h;
    h.fourCC = uint32_t(D3DFMT_G16R16F);
    Write("data/art/refused.dds", [&] {
        const ddstest::Bytes b = ddstest::WriteDds(h, ddstest::Bytes(4 * 4 * 4, 0x3C));
        return std::string(b.begin(), b.end());
    }());
    auto* t = static_cast<TEXTUREMASTER*>(textures->CreateAndAddMaster("refused"));
    t->SetTextureType(TEXTUREMASTER::TYPE_DIFFUSE);
    t->SetDiffuseFile(LITESTRING("refused.dds"));
    const RGB diffuse(90, 180, 40);
    auto* m = static_cast<SHADERDX9MASTER*>(materials->CreateAndAddMaster("fallback"));
    m->SetLighting(false);
    m->SetFog(false);
    m->SetBlend(SHADERMASTER::BLEND_REPLACE);
    m->SetZTest(false);
    m->SetDiffuseColor(diffuse);
    m->SetLayers(1);
    m->SetLayersDiffuseName(0, "refused");
    m->SetLayersBlend(0, SHADERMASTER::LAYER_MULTIPLY);
    Prepare(m);
    // The device's refusal, then the template's report naming the file.
    const std::vector<std::string> reports = errors.Take();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0], "TEXTUREBASE::_LoadWidthD3DX - D3DXCreateTextureFromFileInMemory Failed");
    EXPECT_EQ(reports[1], "TEXTUREMASTER::BuildDiffuseTexture> Error loading diffuse map: data\\art\\refused.dds");
    const double expected[3] = {double(diffuse.r), double(diffuse.g), double(diffuse.b)};
    for (int frame = 0; frame < 2; ++frame)
        ExpectPixels(Draw(m, "material_refused_texture.png"), expected);
    EXPECT_TRUE(errors.Take().empty());
}

} // namespace
