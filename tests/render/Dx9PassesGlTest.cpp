// Pass begins on the OpenGL back end: the back-buffer clear of a pass (whole and by render area)
// and a multiple-target begin clearing a render target, read back as pixels and written as PNG.
// Label gl: runs under xvfb-run.
#include "../platform/GlTestUtil.h"
#include "../Resources/FileTestUtil.h"
#include "../core/ErrorCapture.h"

#include "GivenTexture.h"
#include "core/kernel/App.h"
#include "render/dx9/RendererDX9.h"
#include "render/dx9/TextureBaseDX9.h"

namespace vossik::gltest {
namespace {

// Runs passes through a real renderer on an 8 by 8 back buffer drawn by OpenGL, then compares the
// pixels that come out. SetUp installs the device maker, starts the renderer and makes the pass
// current; the tests begin and end rendering, and Read turns a surface into words. TearDown undoes
// this in reverse and also checks that OpenGL raised no error.
class PASSGLTEST : public GAMEFOLDERTEST {
protected:
    void SetUp() override
    {
        GAMEFOLDERTEST::SetUp();
        // A static local, so SDL video is started once per process and later tests reuse the
        // result.
        static const bool video = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        // The skip leaves SetUp before any device exists, yet TearDown still runs.
        if (!video || !std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display (run under xvfb-run)";
        g_Shell.windowsVersion = 9;
        // Installed ahead of Init, so the device that Init leaves in g_D3DDevice comes from the
        // OpenGL maker.
        SetDirect3DMaker(&MakeGlDirect3D);
        renderer.width = 8;
        renderer.height = 8;
        ASSERT_EQ(renderer.Init(), 0) << Joined();
        ASSERT_NE(g_D3DDevice, nullptr);
        PinGlDriver();
        renderer.displayWidth = 8;
        renderer.displayHeight = 8;
        // With the first clear marked as done, the pass's own erase switches alone decide what is
        // cleared.
        RENDERERDX9::s_firstClearDone = true;
        // The colour comes from the pass, and with depth and stencil switched off only the colour
        // target is cleared.
        pass.SetUseAppBackgroundColor(false);
        pass.SetEraseZBuffer(false);
        pass.SetEraseStencil(false);
        renderer.SetCurrentPass(&pass);
    }
    void TearDown() override
    {
        renderer.SetCurrentPass(nullptr);
        // Null when SetUp skipped the test; otherwise errors must be taken while the device still
        // exists.
        if (g_D3DDevice) {
            EXPECT_EQ(GlTakeError(g_D3DDevice), 0u);
        }
        renderer.Release();
        SetDirect3DMaker(nullptr);
        GAMEFOLDERTEST::TearDown();
    }
    std::string Joined()
    {
        std::string all;
        for (const std::string& e : errors.Take())
            all += e + "; ";
        return all;
    }
    // The surface's pixels as 0x00rrggbb words, row by row; also written as PNG.
    std::vector<uint32_t> Read(IDirect3DSurface9* surface, const char* png)
    {
        std::vector<uint8_t> bgra;
        uint32_t w = 0, h = 0;
        EXPECT_EQ(GlReadSurface(g_D3DDevice, surface, &bgra, &w, &h), D3D_OK);
        EXPECT_TRUE(WriteBgraPng((root / png).string(), bgra, w, h));
        std::vector<uint32_t> words(size_t(w) * h);
        // Pixel i starts at byte 4 * i in the order blue, green, red; the fourth byte is dropped.
        // Bytes 00 00 FF give 0xFF0000.
        for (size_t i = 0; i < words.size(); ++i)
            words[i] = uint32_t(bgra[i * 4 + 2]) << 16 | uint32_t(bgra[i * 4 + 1]) << 8 | bgra[i * 4];
        return words;
    }

    ERRORCAPTURE errors;
    RENDERERDX9 renderer;
    RENDERPASS pass;
};

TEST_F(PASSGLTEST, PassClearsTheBackBufferAndItsArea)
{
    pass.SetBackgroundColor(RGB(255, 0, 0));
    ASSERT_TRUE(renderer.StartBackBufferRendering(&pass)) << Joined();
    renderer.EndBackBufferRendering();
    // A second pass clears only its render area, the lower-right quarter.
    pass.SetBackgroundColor(RGB(0, 255, 0));
    // The area holds left, top, right and bottom as fractions: 0.5 * 8 = 4, so columns and rows 4
    // to 7 are cleared.
    pass.SetRenderArea(VECTOR4(0.5f, 0.5f, 1.0f, 1.0f));
    ASSERT_TRUE(renderer.StartBackBufferRendering(&pass)) << Joined();
    renderer.EndBackBufferRendering();

    IDirect3DSurface9* backBuffer = nullptr;
    // GetBackBuffer adds a reference, which the Release after reading gives back.
    ASSERT_EQ(g_D3DDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
    const std::vector<uint32_t> pixels = Read(backBuffer, "passes.png");
    backBuffer->Release();
    // Stops the test before the loop could index past a shorter result.
    ASSERT_EQ(pixels.size(), 64u);
    // Green is expected in 4 * 4 = 16 pixels; the other 48 must keep the red of the first pass.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(pixels[size_t(y * 8 + x)], x >= 4 && y >= 4 ? 0x00FF00u : 0xFF0000u) << x << "," << y;
}

TEST_F(PASSGLTEST, SeveralTargetsBeginClearsTheMainTarget)
{
    auto* base = new TEXTUREBASEDX9();
    ASSERT_TRUE(base->CreateRenderToTexture(8, 8, TEXTUREBASE::KIND_COLOR, 1, true, "target")) << Joined();
    GIVENTEXTURE target("target", nullptr);
    target.Give(base);
    ASSERT_NE(base->colorSurface, nullptr);
    // RGB keeps red in its low byte, so this value is 0x00FF0000, while Read returns the same blue
    // as 0x0000FF.
    pass.SetBackgroundColor(RGB(0, 0, 255));
    TEXTUREMASTER* targets[1] = {&target};
    ASSERT_TRUE(renderer.SetMrtRenderTargets(targets, 1, nullptr)) << Joined();
    renderer.EndMrtRendering();
    const std::vector<uint32_t> pixels = Read(base->colorSurface, "target.png");
    ASSERT_EQ(pixels.size(), 64u);
    for (size_t i = 0; i < pixels.size(); ++i)
        EXPECT_EQ(pixels[i], 0x0000FFu) << i;
}

} // namespace
} // namespace vossik::gltest
