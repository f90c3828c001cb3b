// Texture templates on the OpenGL back end: a PNG texture, an ImageMagick DXT5 DDS and a render
// target cleared to a colour, drawn side by side through the screen quad and captured as PNG.
// Label gl: runs under xvfb-run.
#include "../Resources/FileTestUtil.h"
#include "../Resources/ResourceTestKinds.h"
#include "../core/ErrorCapture.h"
#include "../platform/GlTestUtil.h"
#include "ImageEncoders.h"
#include "ImageTestUtil.h"

#include "core/kernel/App.h"
#include "core/interfaces/IRenderer.h"
#include "render/formats/ImageLoader.h"
#include "render/device/RenderTarget.h"
#include "render/dx9/RendererDX9.h"
#include "render/dx9/TextureBaseDX9.h"
#include "render/dx9/TextureDX9Master.h"

#include <cstdlib>
#include <memory>

namespace vossik::gltest {
namespace {

// Draws three textures of different origin into adjoining squares of one back buffer and compares
// the captured picture with the source of each, texel by texel. The fixture puts the OpenGL device
// behind the Direct3D 9 renderer and registers the texture and render-target managers; the test
// then makes the files, loads them through templates, draws, captures and counts wrong values.
// Texture size and viewport size are both this side length, so one texel lands on one pixel. The
// ImageMagick command spells the size out as 64x64 and has to change along with it.
constexpr uint32_t kSide = 64;

class TEXTUREGLTEST : public GAMEFOLDERTEST {
protected:
    void SetUp() override
    {
        GAMEFOLDERTEST::SetUp();
        // Static, so SDL video is started once per process and later tests reuse the result.
        static const bool video = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        // A skip here ends SetUp early, but GoogleTest still calls TearDown, which therefore
        // cannot assume that a device or a saved factory exists.
        if (!video || !std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display (run under xvfb-run)";
        g_Shell.windowsVersion = 9;
        // Has to precede Init, which creates its device through this maker.
        SetDirect3DMaker(&MakeGlDirect3D);
        renderer.width = 3 * kSide;
        renderer.height = kSide;
        ASSERT_EQ(renderer.Init(), 0);
        ASSERT_NE(g_D3DDevice, nullptr);
        PinGlDriver();
        g_Renderer = &renderer;
        // Read before InstallFactory replaces it, so that TearDown can put the old one back.
        savedFactory = TEXTUREBASEFACTORY;
        TEXTUREBASEDX9::InstallFactory();
        // Zero means no loader threads: templates load only when Diffuse runs their item.
        world = std::make_unique<vossik_test::REGISTRYFIXTURE>(0);
        textures = new TEXTUREDX9MANAGER();
        world->registry->AddManager(textures, "TEXTURE", 0x10);
        targets = new RENDERTOTEXTUREMANAGER();
        world->registry->AddManager(targets, "RENDERTOTEXTURE", 0x10);
    }
    void TearDown() override
    {
        // The templates and their textures go first, while the renderer and its device still exist
        // to free them.
        world.reset();
        if (savedFactory)
            TEXTUREBASEFACTORY = savedFactory;
        g_Renderer = nullptr;
        if (g_D3DDevice) {
            // An OpenGL error left pending by the test makes it fail here, before the device is
            // released.
            EXPECT_EQ(GlTakeError(g_D3DDevice), 0u);
        }
        renderer.Release();
        SetDirect3DMaker(nullptr);
        GAMEFOLDERTEST::TearDown();
    }
    // Makes a diffuse texture template and loads it on this thread. The file is given relative to
    // data/art. The reference taken here belongs to the caller, who gives it back with ReleaseRef.
    TEXTUREMASTER* Diffuse(const char* name, const char* file)
    {
        auto* t = static_cast<TEXTUREMASTER*>(textures->CreateAndAddMaster(name));
        t->SetTextureType(TEXTUREMASTER::TYPE_DIFFUSE);
        t->SetDiffuseFile(LITESTRING(file));
        // Compression would change the PNG's texels, which are later compared for equality.
        t->SetAllowCompress(false);
        t->SetMipmaps(1);
        t->AddRef();
        // There may be no item waiting; the drain then finishes whatever has already been loaded.
        if (BGLOADINGITEM* item = t->LoadingItem())
            BGLOADERS::Current()->LoadNow(item);
        BGLOADERS::Current()->DrainDoneList();
        return t;
    }

    ERRORCAPTURE errors;
    RENDERERDX9 renderer;
    std::unique_ptr<vossik_test::REGISTRYFIXTURE> world;
    TEXTUREDX9MANAGER* textures = nullptr;
    RENDERTOTEXTUREMANAGER* targets = nullptr;
    TEXTUREBASEMAKER savedFactory = nullptr;
};

TEST_F(TEXTUREGLTEST, PngDdsAndRenderTargetDrawnSideBySide)
{
    IMGTEST_NEED(imgtest::kConvert);
    // The PNG: an RGB pattern, every texel different.
    imgtest::PngSpec png;
    png.width = png.height = kSide;
    png.rows.resize(size_t(kSide) * kSide * 3);
    // Each byte adds 7, and each row of 192 bytes a further 13, modulo 256. The first texel of row
    // 0 is 0, 7, 14; that of row 1 starts at 192 * 7 + 13 = 1357, which leaves 77.
    for (size_t i = 0; i < png.rows.size(); ++i)
        png.rows[i] = uint8_t((i * 7 + (i / (kSide * 3)) * 13) & 0xFF);
    const auto pngBytes = imgtest::EncodePng(png);
    Write("data/art/gl/pattern.png", std::string(pngBytes.begin(), pngBytes.end()));
    // The DDS: ImageMagick's DXT5 of a plasma with a ramp of alpha, and its own decoding.
    const std::string dds = Game() + "data/art/gl/plasma.dds";
    // The plasma is random, so every run has another picture. The alpha runs from 0 at the left
    // edge towards full at the right.
    ASSERT_TRUE(imgtest::RunShell(std::string(imgtest::kConvert) + " -size 64x64 plasma:fractal -alpha set -channel A " +
                                  "-fx 'i/w' +channel -define dds:compression=dxt5 -define dds:mipmaps=0 " + dds));
    imgtest::Bytes ddsTexels;
    // The expected texels are decoded from the finished DDS and not taken from the plasma, so the
    // loss of the DXT5 encoding does not count as an error.
    ASSERT_TRUE(imgtest::RunShell(std::string(imgtest::kConvert) + " " + dds + " -depth 8 bgra:-", &ddsTexels));
    ASSERT_EQ(ddsTexels.size(), size_t(kSide) * kSide * 4);

    TEXTUREMASTER* pattern = Diffuse("pattern", "gl/pattern.png");
    TEXTUREMASTER* plasma = Diffuse("plasma", "gl/plasma.dds");
    auto* target = static_cast<RENDERTOTEXTUREMASTER*>(targets->CreateAndAddMaster("glow"));
    target->SetWidth(float(kSide));
    target->SetHeight(float(kSide));
    target->SetType(TEXTUREBASE::KIND_LINEALTEXTUREALPHA);
    target->AddPassUse();
    TEXTUREMASTER* glow = target->GetTexture();
    ASSERT_NE(glow, nullptr);
    for (TEXTUREMASTER* t : {pattern, plasma, glow})
        ASSERT_NE(static_cast<TEXTUREDX9MASTER*>(t)->GetD3DTexture(), nullptr) << t->ShortName();

    // The target cleared to a colour through the template.
    const uint8_t glowColour[4] = {0x20, 0xC0, 0x50, 0xFF}; // B G R A
    // GetBackBuffer adds a reference, which is given back after the capture. The pointer is needed
    // twice: to leave the render target and to read the picture.
    IDirect3DSurface9* backBuffer = nullptr;
    ASSERT_EQ(g_D3DDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
    ASSERT_TRUE(glow->StartRenderToTexture());
    // The clear colour is written as ARGB: 0xFF50C020 is red 0x50, green 0xC0, blue 0x20, the same
    // as glowColour in its B, G, R order.
    g_D3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF50C020, 1.0f, 0);
    ASSERT_TRUE(glow->EndRenderToTexture());
    // Back to the back buffer; the target's smaller depth surface stays set, as Direct3D keeps
    // it, and must not cut the drawing down to the target's size.
    ASSERT_EQ(g_D3DDevice->SetRenderTarget(0, backBuffer), D3D_OK);

    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    for (const auto& [text, profile] : {std::pair{kPassVertex, "vs_3_0"}, std::pair{kTexturePixel, "ps_3_0"}}) {
        ID3DXBuffer* code = nullptr;
        ID3DXBuffer* messages = nullptr;
        ASSERT_EQ(GlCompileShader(g_D3DDevice, text, std::strlen(text), nullptr, {}, "Main", profile, &code, &messages),
                  D3D_OK);
        const auto* words = static_cast<const uint32_t*>(code->GetBufferPointer());
        // The first letter of the profile decides which kind of shader the compiled words become.
        if (profile[0] == 'v')
            ASSERT_EQ(g_D3DDevice->CreateVertexShader(words, &vs), D3D_OK);
        else
            ASSERT_EQ(g_D3DDevice->CreatePixelShader(words, &ps), D3D_OK);
        code->Release();
    }
    ASSERT_EQ(g_D3DDevice->BeginScene(), D3D_OK);
    // Black, so that a square that was not drawn does not pass for one of the textures.
    g_D3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    // The calls above went straight to the device, so the renderer's record of its state may no
    // longer hold.
    renderer.ResetStateCache();
    renderer.SetZTest(false);
    renderer.SetCullMode(RENDERER::CULL_NONE);
    g_D3DDevice->SetVertexShader(vs);
    g_D3DDevice->SetPixelShader(ps);
    // Without filtering a pixel takes exactly one texel; blending with neighbours would spoil the
    // exact comparison.
    renderer.SetTextureFilter(0, FILTER_NONE);
    renderer.SetBlendMode(RENDERERDX9::BLEND_OPAQUE);
    // The DDS has texels of alpha 0: the back buffer has no alpha, so its capture shows them.
    g_D3DDevice->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    uint32_t x = 0;
    for (TEXTUREMASTER* t : {pattern, plasma, glow}) {
        // The squares start at x = 0, 64 and 128. The quad fills whatever viewport is set, so
        // moving the viewport is all that places it.
        renderer.SetViewport(kSide, kSide, x, 0, 0.0f, 1.0f);
        ASSERT_TRUE(renderer.SetTexture(0, t)) << t->ShortName();
        renderer.RenderScreenQuad();
        x += kSide;
    }
    EXPECT_EQ(renderer.frameStatistics[RENDERER::STAT_DRAWCALLS], 3);
    ASSERT_EQ(g_D3DDevice->EndScene(), D3D_OK);

    std::vector<uint8_t> bgra;
    uint32_t w = 0, h = 0;
    ASSERT_EQ(GlReadSurface(g_D3DDevice, backBuffer, &bgra, &w, &h), D3D_OK);
    backBuffer->Release();
    ASSERT_EQ(w, 3 * kSide);
    ASSERT_EQ(h, kSide);
    const std::string shot = (root / "textures.png").string();
    ASSERT_TRUE(WriteBgraPng(shot, bgra, w, h));
    const imgtest::Bytes shotBytes = imgtest::ReadFile(shot);
    IMAGELOADER image;
    ASSERT_TRUE(image.LoadFromMemory(IMAGEFILE_PNG, shotBytes.data(), uint32_t(shotBytes.size())));

    // Counted and checked once at the end, so a bad picture gives three numbers and not thousands
    // of failures. The PNG count is per texel, the other two per channel.
    int pngWrong = 0, ddsWrong = 0, glowWrong = 0;
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t i = 0; i < kSide; ++i) {
            uint8_t got[4];
            const uint8_t* rgb = &png.rows[(size_t(y) * kSide + i) * 3];
            image.GetPixelColor(got, i, y);
            // GetPixelColor gives blue first, while the PNG rows were made red first, hence the
            // crossed indices.
            pngWrong += got[0] != rgb[2] || got[1] != rgb[1] || got[2] != rgb[0];
            image.GetPixelColor(got, kSide + i, y);
            const uint8_t* d = &ddsTexels[(size_t(y) * kSide + i) * 4];
            // DXT5 colours are interpolated, and decoders may round them differently, so a
            // difference of up to 2 per channel passes. Alpha is left out.
            for (int c = 0; c < 3; ++c)
                ddsWrong += std::abs(int(got[c]) - int(d[c])) > 2;
            image.GetPixelColor(got, 2 * kSide + i, y);
            for (int c = 0; c < 3; ++c)
                glowWrong += got[c] != glowColour[c];
        }
    EXPECT_EQ(pngWrong, 0);
    EXPECT_EQ(ddsWrong, 0);
    EXPECT_EQ(glowWrong, 0);

    // The renderer lets go of the texture and shaders before the references held here are dropped.
    renderer.UnbindStage(0);
    renderer.UnSetShaders();
    vs->Release();
    ps->Release();
    pattern->ReleaseRef();
    plasma->ReleaseRef();
    target->Release();
    EXPECT_TRUE(errors.Take().empty());
}

} // namespace
} // namespace vossik::gltest
