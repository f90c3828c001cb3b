// The Direct3D 9 renderer on the OpenGL back end: capability detection from what GL reports, and
// a textured screen quad drawn with the renderer's texture, filter, blend and quad calls, captured
// as PNG. Label gl: runs under xvfb-run.
#include "../platform/GlTestUtil.h"
#include "../Resources/FileTestUtil.h"
#include "../core/ErrorCapture.h"

#include "core/kernel/App.h"
#include "render/formats/ImageLoader.h"
#include "GivenTexture.h"
#include "render/textures/TextureMaster.h"
#include "render/dx9/RendererDX9.h"
#include "render/dx9/TextureBaseDX9.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

namespace vossik::gltest {
namespace {

// Fixture that gives each test a 4 x 4 renderer on a real GL device. SetUp installs the GL maker,
// then runs Init, which must leave g_D3DDevice set; TearDown undoes this in reverse. Tests reach
// the renderer through its own calls and the raw device through g_D3DDevice, so both act on the
// same state.
class RENDERERGLTEST : public GAMEFOLDERTEST {
protected:
    void SetUp() override
    {
        GAMEFOLDERTEST::SetUp();
        // A function-local static: SDL's video part is started once per process and later tests
        // reuse the result, a failed start included.
        static const bool video = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        // The skip returns from SetUp before the renderer is initialised, but googletest still
        // runs TearDown, which must cope with that.
        if (!video || !std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display (run under xvfb-run)";
        g_Shell.windowsVersion = 9;
        // Must come before Init, which would otherwise not get its Direct3D object from the GL
        // back end.
        SetDirect3DMaker(&MakeGlDirect3D);
        renderer.width = 4;
        renderer.height = 4;
        ASSERT_EQ(renderer.Init(), 0) << "errors: " << Joined();
        ASSERT_NE(g_D3DDevice, nullptr);
        PinGlDriver();
    }
    void TearDown() override
    {
        // Null after a skipped SetUp. The GL error is read before Release, while there is still a
        // device to ask.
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

    // Declared before the renderer, so it is constructed first and destroyed last, and outlives
    // it.
    ERRORCAPTURE errors;
    RENDERERDX9 renderer;
};

TEST_F(RENDERERGLTEST, CapabilitiesFollowWhatGlReports)
{
    D3DADAPTER_IDENTIFIER9 id;
    ASSERT_EQ(g_D3D->GetAdapterIdentifier(0, 0, &id), D3D_OK);
    std::string upper = id.Description;
    // The cast to unsigned char matters: toupper on a negative char is undefined.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    ASSERT_FALSE(upper.empty());
    // Only as many characters as the renderer's name holds are compared, so a name it has cut
    // short still matches the device's longer description.
    EXPECT_EQ(renderer.GetAdapterName(), upper.substr(0, std::string(renderer.GetAdapterName()).size()));

    D3DCAPS9 dc;
    ASSERT_EQ(g_D3DDevice->GetDeviceCaps(&dc), D3D_OK);
    ASSERT_GE(dc.MaxTextureWidth, 1024u);
    // Rows built from dc must follow the device; the others are fixed values that the renderer has
    // to reach on the GL back end whatever the driver reports.
    const struct {
        const char* what;
        int32_t cap, expected;
    } rows[] = {
        {"texture width", CAP_TEXTUREWIDTH, int32_t(dc.MaxTextureWidth)},
        {"texture height", CAP_TEXTUREHEIGHT, int32_t(dc.MaxTextureHeight)},
        {"render to texture", CAP_CANRENDERTOTEXTURE, 1},
        {"lights of shader 3", CAP_MAXLIGHTS, 12},
        {"texture stages", CAP_MAXTEXTURES, 16},
        {"blend stages", CAP_MAXBLENDS, int32_t(dc.MaxTextureBlendStages)},
        {"shader version", CAP_SHADERVERSION, 3},
        {"shader version ex", CAP_SHADERVERSIONEX, 1},
        {"tangents", CAP_CANHANDLETANGENTS, 1},
        {"hardware skin", CAP_CANDOHARDWARESKIN, 1},
        {"skin matrices", CAP_MAXSKINMATRIX, 48},
        {"depth shadow maps", CAP_SHADOWMAPS, 1},
        {"vertex texture fetch", CAP_VERTEXTEXTURE, 1},
        {"render targets", CAP_RENDERTARGETS, 4},
    };
    for (const auto& row : rows)
        EXPECT_EQ(renderer.GetCapValue(row.cap), row.expected) << row.what;
    EXPECT_STREQ(renderer.GetMaxSkinMatrixText(), "48");
    const D3DFORMAT shadow = renderer.GetShadowMapFormat();
    EXPECT_TRUE(shadow == D3DFMT_D16 || shadow == D3DFMT_D24S8 || shadow == D3DFMT_D24X8) << shadow;
    // The render-to-vertex-buffer path is not offered, so no dummy stream was made for it.
    EXPECT_EQ(renderer.GetR2VBDummyBuffer(), nullptr);
}

// A 4 x 4 texture added (blend mode 5) over a cleared 4 x 4 back buffer through the screen quad,
// point filtered: each pixel is texel + background, clamped at 255.
TEST_F(RENDERERGLTEST, ScreenQuadAddsTexelsOverTheBackground)
{
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(g_D3DDevice->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // Kept after the upload, because the expected pixels are worked out from it at the end.
    uint8_t texels[4][4][4]; // y, x, B G R A
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            uint8_t* t = texels[y][x];
            // Blue varies with x, green with y and red with both, so swapped axes or channels show
            // up. At x 3, y 2 the bytes are 51, 85, 67 and 80.
            t[0] = uint8_t(16 * x + 3);
            t[1] = uint8_t(40 * y + 5);
            t[2] = uint8_t(60 * (x ^ y) + 7); // reaches 187: with the background, clamped
            t[3] = uint8_t(50 + 10 * x);
            // Rows are placed by Pitch and not by 16 bytes, since a locked row may be wider than
            // its four texels.
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, t, 4);
        }
    texture->UnlockRect(0);
    auto* base = new TEXTUREBASEDX9();
    base->width = 4;
    base->height = 4;
    base->texture = texture;
    GIVENTEXTURE master("quad", nullptr);
    master.Give(base);

    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    // POSITION goes through unchanged, so the quad's corners are used as they come and no matrix
    // has to be set.
    const char vertexText[] = "#version 330 core\n"
                              "in vec4 POSITION;\n"
                              "in vec2 TEXCOORD0;\n"
                              "out vec2 uv;\n"
                              "void Main() { gl_Position = POSITION; uv = TEXCOORD0; }\n";
    // Writes the bare texel, which leaves the blend state as the one place where the background is
    // added.
    const char pixelText[] = "#version 330 core\n"
                             "in vec2 uv;\n"
                             "uniform sampler2D s0;\n"
                             "out vec4 oC0;\n"
                             "void Main() { oC0 = texture(s0, uv); }\n";
    for (const auto& [text, profile] : {std::pair{vertexText, "vs_3_0"}, std::pair{pixelText, "ps_3_0"}}) {
        ID3DXBuffer* code = nullptr;
        ID3DXBuffer* messages = nullptr;
        ASSERT_EQ(GlCompileShader(g_D3DDevice, text, std::strlen(text), nullptr, {}, "Main", profile, &code, &messages),
                  D3D_OK);
        const auto* words = static_cast<const uint32_t*>(code->GetBufferPointer());
        // The profile's first letter tells the vertex shader from the pixel shader.
        if (profile[0] == 'v')
            ASSERT_EQ(g_D3DDevice->CreateVertexShader(words, &vs), D3D_OK);
        else
            ASSERT_EQ(g_D3DDevice->CreatePixelShader(words, &ps), D3D_OK);
        code->Release();
    }

    // The same colour as the Clear value 0xFF904060, which is ordered A R G B, turned round to
    // match the texels' byte order.
    const uint8_t background[4] = {0x60, 0x40, 0x90, 0xFF}; // B G R A
    ASSERT_EQ(g_D3DDevice->BeginScene(), D3D_OK);
    g_D3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF904060, 1.0f, 0);
    // Reset before the state calls below. The two shaders are then set on the device directly,
    // past the renderer.
    renderer.ResetStateCache();
    renderer.SetZTest(false);
    renderer.SetCullMode(RENDERER::CULL_NONE);
    g_D3DDevice->SetVertexShader(vs);
    g_D3DDevice->SetPixelShader(ps);
    ASSERT_TRUE(renderer.SetTexture(0, &master));
    // Texels and pixels match one to one, so any mixing of neighbours would spoil the expected
    // sums.
    renderer.SetTextureFilter(0, FILTER_NONE);
    renderer.SetBlendMode(RENDERERDX9::BLEND_ADD);
    renderer.RenderScreenQuad();
    EXPECT_EQ(renderer.frameStatistics[RENDERER::STAT_DRAWCALLS], 1) << Joined();
    ASSERT_EQ(g_D3DDevice->EndScene(), D3D_OK);

    IDirect3DSurface9* backBuffer = nullptr;
    ASSERT_EQ(g_D3DDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
    std::vector<uint8_t> bgra;
    uint32_t w = 0, h = 0;
    ASSERT_EQ(GlReadSurface(g_D3DDevice, backBuffer, &bgra, &w, &h), D3D_OK);
    // GetBackBuffer added a reference, which is given back as soon as the pixels are copied out.
    backBuffer->Release();
    ASSERT_EQ(w, 4u);
    ASSERT_EQ(h, 4u);
    const std::string png = (root / "quad.png").string();
    // The pixels are compared after a trip through the PNG writer and the image loader, so both
    // must keep channel order and row order too.
    ASSERT_TRUE(WriteBgraPng(png, bgra, w, h));
    std::ifstream file(png, std::ios::binary);
    // The extra parentheses round the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    IMAGELOADER image;
    ASSERT_TRUE(image.LoadFromMemory(IMAGEFILE_PNG, bytes.data(), uint32_t(bytes.size())));
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            uint8_t got[4];
            image.GetPixelColor(got, x, y);
            for (int c = 0; c < 4; ++c) {
                // At x 1, y 2 red is 60 * 3 + 7 = 187, plus 144 gives 331, so 255 is expected.
                // Blue there is 19 + 96 = 115. Alpha ends at 255 everywhere because the background
                // already has it.
                const int expected = std::min(255, texels[y][x][c] + background[c]);
                EXPECT_NEAR(got[c], expected, 1) << "pixel " << x << "," << y << " channel " << c;
            }
        }

    // The renderer lets go of the texture and shaders before the references held here are
    // released.
    renderer.UnbindTexture(base);
    renderer.UnSetShaders();
    vs->Release();
    ps->Release();
    texture->Release();
}

} // namespace
} // namespace vossik::gltest
