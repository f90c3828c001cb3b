// The Direct3D 9 renderer on the OpenGL back end with the real material, program, texture and
// light kinds: materials draw through the built-in programs and light themselves through the
// renderer's light set-up from the frame's light table. A square target, identity view and
// projection, so that world x, y run -1..1 across the frame (row 0 at y = 1) and z is depth.
// Label gl: skipped without a display, failed when a display gives no GL.
#pragma once

#include "../Resources/FileTestUtil.h"
#include "../Resources/ResourceTestKinds.h"
#include "../core/ErrorCapture.h"
#include "../platform/GlTestUtil.h"
#include "ImageEncoders.h"
#include "PngReadBack.h"

#include "core/kernel/App.h"
#include "core/base/CallbackList.h"
#include "core/interfaces/IRenderer.h"
#include "core/kernel/Kernel.h"
#include "core/objects/RunnerRegistry.h"
#include "render/device/Light.h"
#include "render/device/LightManager.h"
#include "render/RenderKinds.h"
#include "render/device/RenderObject.h"
#include "render/formats/VertexFormat.h"
#include "render/dx9/DirectXShader.h"
#include "render/dx9/RendererDX9.h"
#include "render/dx9/ShaderDX9Master.h"
#include "render/dx9/TextureBaseDX9.h"
#include "render/dx9/TextureDX9Master.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace vossik::gltest {

// A rectangle of the plane z = depth facing -z (normal (0, 0, -1)), drawn from memory as two
// triangles with position, normal, tangent (1, 0, 0) and two UV sets running 0..1 from the top
// left; the vertex format of the draw picks what the declaration reads.
class LITQUAD : public RENDEROBJECT {
public:
    LITQUAD(RENDERERDX9& r, float x0, float y0, float x1, float y1, float depth)
        : renderer(r), left(x0), bottom(y0), right(x1), top(y1), z(depth)
    {
        TurnAboutZ(0.0f);
    }
    // Turns the rectangle about the z axis through the origin, by the world matrix of its draws.
    void TurnAboutZ(float degrees)
    {
        world.RotationAxis(VECTOR3(0, 0, 1), degrees);
        BOUNDSBOX box;
        box.SetFromMinMax(VECTOR3(left, bottom, z), VECTOR3(right, top, z));
        SetBounds(box, world);
    }
    void Render() override
    {
        renderer.GetShaderConstants()->g_matWorld = world;
        renderer.SetVertexFormat(format);
        if (material)
            material->Render(this, 1.0f);
    }
    void RenderGeometry() override
    {
        // Laid out by the format: position, normal, then a tangent (format 8) or the UV sets.
        const float corners[4][4] = {{left, bottom, 0, 1}, {left, top, 0, 0}, {right, bottom, 1, 1}, {right, top, 1, 0}};
        std::vector<float> vertices;
        for (const auto& c : corners) {
            vertices.insert(vertices.end(), {c[0], c[1], z, 0.0f, 0.0f, -1.0f});
            if (format == VF_LIGHTED3DTG)
                vertices.insert(vertices.end(), {1.0f, 0.0f, 0.0f, 1.0f});
            vertices.insert(vertices.end(), {c[2], c[3]});
            if (format == VF_POSNORMALTEX2)
                vertices.insert(vertices.end(), {mirrorSecondSet ? 1.0f - c[2] : c[2], c[3]});
        }
        static const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
        renderer.RenderIndexTriangleListFM(vertices.data(), indices, 4, 2, uint32_t(vertices.size() / 4 * sizeof(float)));
    }
    void SetZSort(int) override {}
    int GetZSort() override { return 0; }
    bool IsOpaque() override { return true; }

    RENDERERDX9& renderer;
    float left, bottom, right, top, z;
    MATRIX4 world;
    int32_t format = VF_LIGHTED3D;
    bool mirrorSecondSet = false; // the second UV set's u runs 1..0, so the two sets differ
    SHADERMASTER* material = nullptr;
};

class LITGLTEST : public GAMEFOLDERTEST {
protected:
    static constexpr uint32_t kSide = 32;

    void SetUp() override
    {
        GAMEFOLDERTEST::SetUp();
        // Without a display there is nothing to draw on; with one, GL must come up.
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display (run under xvfb-run)";
        static const bool video = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        ASSERT_TRUE(video) << SDL_GetError();
        InstallRenderKinds();
        ClassRegistrationCallbacks.Append(&RegisterDirect3D9Runners);
        LoadRunnersInformation();
        g_Shell.windowsVersion = 9;
        SetDirect3DMaker(&MakeGlDirect3D);
        renderer.width = kSide;
        renderer.height = kSide;
        renderer.aspectPolicy = 0;
        ASSERT_EQ(renderer.Init(), 0);
        PinGlDriver();
        renderer.caps[CAP_SHADERVERSION] = 3;
        renderer.caps[CAP_MAXSKINMATRIX] = 48;
        for (int32_t option : {OPT_SHADOWMAP, OPT_PPL, OPT_SPOTLIGHTS, OPT_LIGHTMAP})
            renderer.SetOptionValue(option, 1);
        renderer.SetOptionValue(OPT_SPECULAR, 0);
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
        lights = new LIGHTMANAGER();
        world->registry->AddManager(lights, "LIGHT", 0x02);
        SHADERCONSTANTS& c = *renderer.GetShaderConstants();
        c.g_matView = MATRIX4::Identity();
        c.g_matProjection = MATRIX4::Identity();
        errors.Take();
    }
    void TearDown() override
    {
        if (savedFactory) {
            for (SHADERMASTER* m : used)
                m->Release();
            for (TEXTUREMASTER* t : held)
                t->ReleaseRef();
            world.reset();
            TEXTUREBASEFACTORY = savedFactory;
            g_Kernel = nullptr;
            g_Renderer = nullptr;
            renderer.Release();
            SetDirect3DMaker(nullptr);
        }
        GAMEFOLDERTEST::TearDown();
    }

    // A texture template of a PNG file written under data/art: side x side texels given as
    // (r, g, b, a) by the colour function of (column, row).
    template <class COLOUR>
    void Image(const char* name, uint32_t width, uint32_t height, COLOUR colour)
    {
        imgtest::PngSpec spec;
        spec.width = width;
        spec.height = height;
        spec.colorType = PNG_COLOR_TYPE_RGBA;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                const RGBA c = colour(x, y);
                spec.rows.insert(spec.rows.end(), {c.r, c.g, c.b, c.a});
            }
        const imgtest::Bytes png = imgtest::EncodePng(spec);
        const std::string file = std::string(name) + ".png";
        Write("data/art/" + file, std::string(png.begin(), png.end()));
        auto* t = static_cast<TEXTUREMASTER*>(textures->CreateAndAddMaster(name));
        t->SetTextureType(TEXTUREMASTER::TYPE_DIFFUSE);
        t->SetDiffuseFile(LITESTRING(file.c_str()));
        t->SetMipmaps(1);
        t->SetAllowCompress(false);
        t->SetAllowResize(false);
    }
    struct RGBA {
        uint8_t r, g, b, a;
    };

    // A 4 x 4 texture template of one colour, built and held for the test.
    TEXTUREMASTER* Colour(const char* name, RGB c)
    {
        auto* t = static_cast<TEXTUREMASTER*>(textures->CreateAndAddMaster(name));
        t->SetTextureType(TEXTUREMASTER::TYPE_COLOR);
        t->SetColor(c);
        t->SetColorWidth(4);
        t->SetColorHeight(4);
        t->AddRef();
        held.push_back(t);
        if (BGLOADINGITEM* item = t->LoadingItem())
            BGLOADERS::Current()->LoadNow(item);
        BGLOADERS::Current()->DrainDoneList();
        return t;
    }
    // A lit composite material showing its diffuse colour (no texture) through the lights.
    SHADERDX9MASTER* LitMaterial(const char* name, RGB diffuse = RGB(255, 255, 255))
    {
        auto* m = static_cast<SHADERDX9MASTER*>(materials->CreateAndAddMaster(name));
        m->SetLighting(true);
        m->SetFog(false);
        m->SetBlend(SHADERMASTER::BLEND_REPLACE);
        m->SetZTest(false);
        m->SetDiffuseColor(diffuse);
        m->SetAmbientColor(RGB(255, 255, 255));
        m->SetLayers(1);
        m->SetLayersSource(0, SHADERMASTER::SOURCE_DIFFUSE);
        m->SetLayersBlend(0, SHADERMASTER::LAYER_MULTIPLY);
        return m;
    }
    void Prepare(SHADERMASTER* m)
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

    // A light of a type and colour at a position, shining along forward (up along +y, or +z
    // when forward is vertical), made active and stepped once; setUp may change its template
    // before the light is made.
    template <class SETUP = void (*)(LIGHTMASTER*)>
    LIGHTRESOURCE* Light(int32_t type, RGB colour, const VECTOR3& at, const VECTOR3& forward = VECTOR3(0, 0, 1),
                         float range = 100.0f, SETUP setUp = [](LIGHTMASTER*) {})
    {
        auto* m = static_cast<LIGHTMASTER*>(lights->CreateAndAddMaster(("light" + std::to_string(m_lights++)).c_str()));
        m->SetType(type);
        m->SetColor(colour);
        m->SetRange(range);
        setUp(m);
        return Place(m, at, forward);
    }
    // The copy of a light template, placed at a position shining along forward, made active and
    // stepped once.
    LIGHTRESOURCE* Place(LIGHTMASTER* m, const VECTOR3& at, const VECTOR3& forward)
    {
        auto* l = dynamic_cast<LIGHTRESOURCE*>(world->registry->GetResourceById(m->id));
        VECTOR3 ahead = forward;
        ahead.Normalize();
        VECTOR3 right = VECTOR3::Cross(std::fabs(ahead.y) > 0.99f ? VECTOR3(0, 0, 1) : VECTOR3(0, 1, 0), ahead);
        right.Normalize();
        MATRIX4 basis;
        basis.FromForwardUp(VECTOR3::Cross(ahead, right), ahead);
        l->SetPosition(at);
        l->SetRotation(QUATERNION::FromMatrix(basis));
        l->SetActive(true);
        l->Step();
        return l;
    }

    // Clears the back buffer to (16, 32, 48), queues nothing, draws the quads in order with their
    // materials (after the frame's light table is chosen), and reads the frame back.
    std::vector<uint8_t> Draw(const char* file, std::initializer_list<LITQUAD*> quads)
    {
        lights->SelectFrameLights();
        const uint32_t count = lights->GetSelectedLightCount();
        for (LITQUAD* q : quads)
            q->lightBits = count < 32 ? (1u << count) - 1u : ~0u;
        // The back buffer and its depth again (shadow maps drew elsewhere), view and projection
        // the identity again.
        EXPECT_TRUE(renderer.StartBackBufferRendering(nullptr));
        SHADERCONSTANTS& c = *renderer.GetShaderConstants();
        c.g_matView = MATRIX4::Identity();
        c.g_matProjection = MATRIX4::Identity();
        EXPECT_EQ(g_D3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0), D3D_OK);
        for (LITQUAD* q : quads)
            q->Render();
        renderer.EndBackBufferRendering();
        return BackBufferThroughPng(file, kSide);
    }
    // World x, y of a pixel's centre.
    static float WorldX(uint32_t column) { return (float(column) + 0.5f) / float(kSide) * 2.0f - 1.0f; }
    static float WorldY(uint32_t row) { return 1.0f - (float(row) + 0.5f) / float(kSide) * 2.0f; }
    // Channel c (0 red, 1 green, 2 blue) of a pixel of a frame read back (B, G, R, A).
    static int Channel(const std::vector<uint8_t>& frame, uint32_t column, uint32_t row, int c)
    {
        return frame[(size_t(row) * kSide + column) * 4 + size_t(2 - c)];
    }

    ERRORCAPTURE errors;
    KERNEL kernel;
    RENDERERDX9 renderer;
    std::unique_ptr<vossik_test::REGISTRYFIXTURE> world;
    TEXTUREDX9MANAGER* textures = nullptr;
    DIRECTXSHADERMANAGER* programs = nullptr;
    SHADERDX9MANAGER* materials = nullptr;
    LIGHTMANAGER* lights = nullptr;
    std::vector<SHADERMASTER*> used;
    std::vector<TEXTUREMASTER*> held;
    TEXTUREBASEMAKER savedFactory = nullptr;

private:
    int m_lights = 0;
};

} // namespace vossik::gltest
