// Built-in programs on the GL back end: every text compiles for the device, the screen-copy
// program copies a texture upside down texel for texel, the frustum program fills yellow. The
// 4 x 4 target is read back, written as PNG and checked with ImageMagick.
#include "../platform/GlTestUtil.h"

#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IResources.h"
#include "Resources/system/BgLoaders.h"
#include "Resources/system/Resources.h"
#include "core/kernel/App.h"
#include "core/base/CallbackList.h"
#include "core/base/ErrorLog.h"
#include "core/objects/RunnerRegistry.h"
#include "render/dx9/DirectXShader.h"
#include "render/dx9/RendererDX9.h"

#include <cstdio>
#include <memory>

namespace {

using namespace vossik;
using namespace vossik::gltest;

// Side of the square target in pixels. The copy test's texel formula depends on it: with 16 texels
// the largest i * 16 is 240, which still fits one colour byte.
constexpr uint32_t kTarget = 4;

// ImageMagick's reading of one pixel of a PNG as 0xRRGGBB.
bool MagickPixel(const std::string& png, int x, int y, D3DCOLOR* colour)
{
    // Each channel is read as a fraction of 1, so 255 * value + 0.5 cut to an integer rounds to
    // the nearest byte: 128/255 comes back as 128, not 127.
    const std::string command = "convert '" + png + "' -depth 8 -format '%[fx:int(255*p{" + std::to_string(x) + "," +
                                std::to_string(y) + "}.r+0.5)] %[fx:int(255*p{" + std::to_string(x) + "," +
                                std::to_string(y) + "}.g+0.5)] %[fx:int(255*p{" + std::to_string(x) + "," +
                                std::to_string(y) + "}.b+0.5)]' info:";
    // popen starts a shell, so a missing convert does not give a null pipe. It shows up as empty
    // output, which the count from fscanf catches.
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return false;
    int r = -1, g = -1, b = -1;
    const int n = std::fscanf(pipe, "%d %d %d", &r, &g, &b);
    // Closed before the count is looked at, so the failing path gives back the pipe and the child
    // process too.
    pclose(pipe);
    if (n != 3)
        return false;
    *colour = D3DCOLOR(r) << 16 | D3DCOLOR(g) << 8 | D3DCOLOR(b);
    return true;
}

// Fixture that puts its own registry, program manager and renderer behind the global pointers, on
// the device made by GLDEVICETEST, and binds a small render target. Tests bind programs by name,
// draw, and read the target back.
class PROGRAMSONGL : public GLDEVICETEST {
protected:
    void SetUp() override
    {
        GLDEVICETEST::SetUp();
        // A skip or fatal failure in the base's SetUp merely returns from that function, so it has
        // to be asked for here before m_device is used. The registry then stays null, which
        // TearDown checks.
        if (IsSkipped() || HasFatalFailure())
            return;
        errors = std::make_unique<std::vector<std::string>>();
        // The hook captures this and writes through errors, so errors is allocated first and the
        // hook must be removed before the fixture goes away.
        ERRORLOG::SetTestHook([this](const char* m) { errors->emplace_back(m); });
        ClassRegistrationCallbacks.Append(&RegisterDirect3D9Runners);
        LoadRunnersInformation();
        BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; };
        previousResources = g_Resources;
        registry = std::make_unique<RESOURCES>();
        g_Resources = registry.get();
        programs = new DIRECTXSHADERMANAGER();
        programs->hasTemplateFile = true;
        registry->AddManager(programs, "APISHADER", 0x10);
        renderer.caps[CAP_SHADERVERSION] = 3;
        renderer.caps[CAP_MAXSKINMATRIX] = 48;
        // A program key's output method is an index into this list: 0 is normal, 1 depth, 2 bloom.
        // It is filled before g_Renderer points at the renderer.
        renderer.mrtOutputNames = {"normal", "depth", "bloom"};
        g_Renderer = &renderer;
        g_D3DDevice = m_device;
        programs->CreateBuiltInPrograms();

        // The target and its viewport.
        ASSERT_EQ(m_device->CreateTexture(kTarget, kTarget, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                          D3DPOOL_DEFAULT, &target, nullptr),
                  D3D_OK);
        Own(target);
        ASSERT_EQ(target->GetSurfaceLevel(0, &surface), D3D_OK);
        Own(surface);
        ASSERT_EQ(m_device->SetRenderTarget(0, surface), D3D_OK);
        D3DVIEWPORT9 viewport{0, 0, kTarget, kTarget, 0, 1};
        m_device->SetViewport(&viewport);
        // No depth test, so the depth a vertex program writes cannot reject the draw.
        m_device->SetRenderState(D3DRS_ZENABLE, 0);
        // Opaque black matches neither test's expected pixels: yellow differs, and the copied
        // texels have a green of at least 15. A draw that writes nothing therefore fails.
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
    }
    void TearDown() override
    {
        if (registry) {
            // The programs go with the registry while the global renderer, device and resources
            // are still set, so code run by their destruction can reach them. After this, programs
            // dangles.
            registry.reset();
            g_Resources = previousResources;
            g_Renderer = nullptr;
            g_D3DDevice = nullptr;
            // Removed after the registry, so errors reported during its destruction still land in
            // the vector.
            ERRORLOG::SetTestHook(nullptr);
        }
        GLDEVICETEST::TearDown();
    }
    DIRECTXSHADERMASTER* Get(const char* name) { return static_cast<DIRECTXSHADERMASTER*>(programs->GetProgram(name)); }
    // Binds a program's permutation for the empty key with the block values given by name.
    bool Bind(const char* name, const std::vector<std::pair<const char*, VECTOR4>>& values)
    {
        DIRECTXSHADERMASTER* p = Get(name);
        // An unknown name and a permutation that could not be made both end as false.
        const SHADERPERMUTATIONDX9* permutation = p ? p->GetPermutation(SHADERKEY{}) : nullptr;
        if (!permutation)
            return false;
        // Matches the given names to the permutation's bindings by constant. A value whose
        // constant the program does not bind is passed over without a failure, so a mistyped name
        // shows in the pixels and not in the result.
        for (const SHADERBINDINGDX9& b : permutation->bindings)
            for (const auto& [constant, value] : values)
                if (b.constant == FindShaderConstant(constant)) {
                    const float v[4] = {value.x, value.y, value.z, value.w};
                    if (p->IsVertexProgram())
                        m_device->SetVertexShaderConstantF(b.firstRegister, v, 1);
                    else
                        m_device->SetPixelShaderConstantF(b.firstRegister, v, 1);
                }
        // Direct3D 9 keeps constant registers on the device, apart for the two stages, so they may
        // be set before the shader is bound.
        if (p->IsVertexProgram())
            return m_device->SetVertexShader(permutation->vertexShader) == D3D_OK;
        return m_device->SetPixelShader(permutation->pixelShader) == D3D_OK;
    }
    // The target as PNG, read back through ImageMagick.
    std::vector<D3DCOLOR> Captured(const char* file)
    {
        std::vector<uint8_t> bgra;
        uint32_t w = 0, h = 0;
        // EXPECT and not ASSERT here, because gtest's ASSERT macros need a function that returns
        // void.
        EXPECT_EQ(GlReadSurface(m_device, surface, &bgra, &w, &h), D3D_OK);
        EXPECT_EQ(w, kTarget);
        const std::string png = std::string(VOSSIK_BINARY_DIR) + "/tests/" + file;
        EXPECT_TRUE(WriteBgraPng(png, bgra, w, h));
        std::vector<D3DCOLOR> pixels;
        // Row by row from the top, so pixel (x, y) ends at index y * kTarget + x. One convert
        // process runs per pixel, 16 for a capture.
        for (uint32_t y = 0; y < kTarget; ++y)
            for (uint32_t x = 0; x < kTarget; ++x) {
                D3DCOLOR c = 0xDEAD;
                EXPECT_TRUE(MagickPixel(png, int(x), int(y), &c)) << x << "," << y;
                pixels.push_back(c);
            }
        return pixels;
    }

    std::unique_ptr<std::vector<std::string>> errors;
    IRESOURCES* previousResources = nullptr;
    std::unique_ptr<RESOURCES> registry;
    DIRECTXSHADERMANAGER* programs = nullptr; // owned by the registry
    RENDERERDX9 renderer;
    IDirect3DTexture9* target = nullptr;
    IDirect3DSurface9* surface = nullptr;
};

TEST_F(PROGRAMSONGL, EveryBuiltInCompilesForEachKey)
{
    // Render target t gets output method t, so this key uses the three names of mrtOutputNames in
    // order.
    SHADERKEY mrt;
    for (int t = 0; t < 3; ++t)
        mrt.SetMrtOutputMethod(t, uint32_t(t));
    int compiled = 0;
    for (RESOURCEMASTER* m = programs->firstMaster; m; m = m->nextMaster) {
        auto* p = static_cast<DIRECTXSHADERMASTER*>(m);
        for (const SHADERKEY& key : {SHADERKEY{}, mrt}) {
            const SHADERPERMUTATIONDX9* permutation = p->GetPermutation(key);
            EXPECT_NE(permutation, nullptr) << p->ShortName();
            compiled += permutation != nullptr;
        }
    }
    // 41 programs with two keys each, 82 in all. The count also fails on an empty program list,
    // over which the loop would pass without checking anything.
    EXPECT_EQ(compiled, 41 * 2);
    EXPECT_TRUE(errors->empty()) << (errors->empty() ? "" : errors->front());
}

TEST_F(PROGRAMSONGL, ScreenCopyFlipsTheTextureTexelForTexel)
{
    D3DCOLOR texels[kTarget * kTarget];
    // Red rises by 16 a texel, so no two texels are equal and a swapped or shifted one is noticed.
    // Texel 5 has red 0x50, green 255 - 80 = 0xAF and blue 0x50, giving 0xFF50AF50.
    for (uint32_t i = 0; i < kTarget * kTarget; ++i)
        texels[i] = 0xFF000000u | (i * 16u) << 16 | (255u - i * 16u) << 8 | (i % 4) * 80u;
    IDirect3DTexture9* source = Texture(kTarget, kTarget, D3DFMT_A8R8G8B8, texels, kTarget * 4);
    ASSERT_NE(source, nullptr);
    m_device->SetTexture(0, source);
    // Point sampling keeps neighbouring texels from blending, which the exact comparison below
    // relies on.
    m_device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    m_device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    ASSERT_TRUE(Bind("simple/RS_vs", {{"g_specialVector1", VECTOR4(1, 0, -1, 1)}, {"g_specialVector2", VECTOR4(1, 0, 1, 0)}}));
    ASSERT_TRUE(Bind("simple/RS_ps", {}));
    ASSERT_EQ(DrawFull(0xFFFFFFFF), D3D_OK);
    const std::vector<D3DCOLOR> pixels = Captured("gl_screen_copy.png");
    // Target row y must hold source row 3 - y: pixel (1, 0) expects texel 13, 0xD02F50. The mask
    // drops alpha, which MagickPixel does not return.
    for (uint32_t y = 0; y < kTarget; ++y)
        for (uint32_t x = 0; x < kTarget; ++x)
            EXPECT_EQ(pixels[y * kTarget + x], texels[(kTarget - 1 - y) * kTarget + x] & 0xFFFFFF) << x << "," << y;
    EXPECT_TRUE(errors->empty());
}

TEST_F(PROGRAMSONGL, FrustumProgramFillsYellow)
{
    ASSERT_TRUE(Bind("ShadowMap/debug_vs", {}));
    ASSERT_TRUE(Bind("ShadowMap/frustum_ps", {}));
    // Drawn in blue, so yellow can only come from the pixel program and not from the vertex colour
    // passing through.
    ASSERT_EQ(DrawFull(0xFF0000FF), D3D_OK);
    for (D3DCOLOR c : Captured("gl_frustum.png"))
        EXPECT_EQ(c, 0xFFFF00u);
}

} // namespace
