/*
 * Draws small scenes on a device and compares what comes out, as read-back pixels, a captured
 * presented frame or a PNG, with values worked out in the test; other cases check format,
 * capability and Reset answers. A frame test draws, calls Present and then captures, so the gamma
 * ramp has to be set before Present. Tests that switch targets keep the old back buffer and depth
 * surface, put them back, and release the references they took. Colours are ARGB words, while
 * captured frames are bytes in blue, green, red order, four to a pixel.
 */
#include "GlTestUtil.h"

#include <cmath>
#include <GL/glcorearb.h>

#include <cstdio>

namespace vossik::gltest {
namespace {

using GlFrame = GLDEVICETEST;
using GlSystem = GLDEVICETEST;

// Every red value (0..255 along the pixels), with green and blue patterns.
std::vector<D3DCOLOR> Gradient()
{
    // There are 4096 texels, so each red value comes up 16 times and a ramp is tested over its
    // whole range. Texel 300 has red 44, green 2100 % 256 = 52 and blue 211, which is 0xFF2C34D3.
    // Alpha is 255 throughout, so the texels can be compared whole with an opaque read-back.
    std::vector<D3DCOLOR> texels(64 * 64);
    for (uint32_t i = 0; i < texels.size(); ++i)
        texels[i] = 0xFF000000u | (i % 256) << 16 | ((i * 7) % 256) << 8 | (255 - i % 256);
    return texels;
}

// With the identity ramp the presented frame is the back buffer; with a ramp on red, every red
// value v shows as ramp[v] >> 8 and the other channels stay.
TEST_F(GlFrame, PresentGoesThroughTheGammaRamp)
{
    const std::vector<D3DCOLOR> texels = Gradient();
    // The row pitch is 64 texels of 4 bytes, 256 bytes.
    m_device->SetTexture(0, Texture(64, 64, D3DFMT_A8R8G8B8, texels.data(), 256));
    m_device->SetPixelShader(PixelShader(kTexturePixel));
    ASSERT_EQ(DrawFull(0), D3D_OK);
    const std::vector<D3DCOLOR> back = ReadBack();
    // The match must be exact, one texel to one pixel. The loop below takes its inputs from this
    // read-back, so a drawing error would otherwise look like a ramp error.
    ASSERT_EQ(back, texels);
    D3DGAMMARAMP identity;
    // Multiplying by 257 spreads 0..255 over 0..65535 and repeats the byte in both halves: 128
    // becomes 0x8080, and >> 8 gives 128 back. This is why the identity ramp can be held to a
    // difference of zero.
    for (int i = 0; i < 256; ++i)
        identity.red[i] = identity.green[i] = identity.blue[i] = uint16_t(i * 257);
    D3DGAMMARAMP brighter = identity;
    // Only red is replaced, so green and blue still have to come through unchanged. Red 64 gets an
    // entry of about 34961, which shows as 136.
    for (int i = 0; i < 256; ++i)
        brighter.red[i] = uint16_t(std::lround(65535 * std::pow(i / 255.0, 1 / 2.2)));
    // The scene is drawn once and presented twice, so the second turn also relies on the back
    // buffer keeping its picture after Present. The brighter ramp comes last because the
    // GetGammaRamp check after the loop expects that one.
    for (const D3DGAMMARAMP* ramp : {&identity, &brighter}) {
        m_device->SetGammaRamp(0, 0, ramp);
        ASSERT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        std::vector<uint8_t> shown;
        uint32_t w = 0, h = 0;
        ASSERT_EQ(GlCapturePresented(m_device, &shown, &w, &h), D3D_OK);
        // The loop below indexes the capture by back buffer pixel, so a capture of another size
        // has to stop the test here.
        ASSERT_EQ(w * h, back.size());
        int worst = 0;
        for (size_t i = 0; i < back.size(); ++i) {
            const int r = int(back[i] >> 16 & 0xFF), g = int(back[i] >> 8 & 0xFF), b = int(back[i] & 0xFF);
            // Byte 2 is red, 1 is green and 0 is blue; the fourth byte is not compared. The
            // largest difference over all pixels and channels is kept, so a failure gives one
            // number instead of thousands of messages.
            worst = std::max(worst, std::abs(int(shown[i * 4 + 2]) - (ramp->red[r] >> 8)));
            worst = std::max(worst, std::abs(int(shown[i * 4 + 1]) - g));
            worst = std::max(worst, std::abs(int(shown[i * 4 + 0]) - b));
        }
        // The identity ramp must change nothing; the curved one may be off by one step from
        // rounding.
        EXPECT_LE(worst, ramp == &identity ? 0 : 1);
    }
    D3DGAMMARAMP got;
    m_device->GetGammaRamp(0, &got);
    EXPECT_EQ(std::memcmp(&got, &brighter, sizeof got), 0);
}

// The pixel ImageMagick reads at (x, y) of a PNG, as a colour word without alpha.
bool MagickPixel(const std::string& png, int x, int y, D3DCOLOR* colour)
{
    // Needs ImageMagick's convert on the path. The pixel is printed as text to standard output,
    // which the pipe reads.
    const std::string command =
        "convert '" + png + "' -format '%[pixel:p{" + std::to_string(x) + "," + std::to_string(y) + "}]' info:";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return false;
    char text[128] = {};
    // One byte is held back for the terminator that strchr and strtod need.
    const size_t n = fread(text, 1, sizeof text - 1, pipe);
    pclose(pipe);
    text[n] = 0;
    // srgb(R,G,B) or srgba(R,G,B,A), channels as 0..255 or as percentages.
    const char* p = std::strchr(text, '(');
    // A missing convert or an unreadable PNG also ends here: the shell itself starts, so popen
    // succeeds, but no text with a parenthesis arrives.
    if (!p)
        return false;
    *colour = 0;
    // p stands on the character before the next number, first the parenthesis and then each comma.
    // A percentage is scaled to 0..255, 50% giving 128 after rounding, and its sign is skipped so
    // that p lands on the comma. Fewer than three numbers makes strtod consume nothing and the
    // function return false, perhaps with colour partly filled.
    for (int c = 0; c < 3; ++c) {
        char* end = nullptr;
        double v = std::strtod(p + 1, &end);
        if (end == p + 1)
            return false;
        if (*end == '%')
            v = v * 255 / 100, ++end;
        *colour |= D3DCOLOR(std::lround(v)) << (16 - 8 * c);
        p = end;
    }
    return true;
}

// A 64 x 64 scene (the checker, a half-transparent quad in blend mode 2, a quad sampling a
// render target) captured as PNG reads back through ImageMagick pixel for pixel.
TEST_F(GlFrame, CapturedSceneAsPng)
{
    D3DCOLOR checker[64];
    for (int i = 0; i < 64; ++i)
        checker[i] = (i % 8 + i / 8) % 2 ? 0xFFFFFFFF : 0xFF202020;
    // A render target cleared to blue with a yellow top half.
    IDirect3DTexture9* rt = nullptr;
    ASSERT_EQ(m_device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt, nullptr),
              D3D_OK);
    Own(rt);
    IDirect3DSurface9 *rtSurface = nullptr, *back = nullptr, *depth = nullptr;
    rt->GetSurfaceLevel(0, &rtSurface);
    m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    // Fetched before it is taken off the device, so that it can be put back for the main scene.
    m_device->GetDepthStencilSurface(&depth);
    m_device->SetRenderTarget(0, rtSurface);
    m_device->SetDepthStencilSurface(nullptr);
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1, 0);
    ASSERT_EQ(DrawQuad(Quad(-1, 0, 1, 1, 0.5f, 0xFFFFFF00)), D3D_OK);
    // The texture has to stop being the target before the right half samples it; reading a texture
    // while drawing into it has no defined result.
    m_device->SetRenderTarget(0, back);
    m_device->SetDepthStencilSurface(depth);
    // Left half: the 8 x 8 checker magnified 4 times (point filtering).
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1, 0);
    m_device->SetPixelShader(PixelShader(kTexturePixel));
    m_device->SetTexture(0, Texture(8, 8, D3DFMT_A8R8G8B8, checker, 32));
    ASSERT_EQ(DrawQuad(Quad(-1, -1, 0, 1, 0.5f, 0)), D3D_OK);
    // Right half: the render target.
    m_device->SetTexture(0, rt);
    ASSERT_EQ(DrawQuad(Quad(0, -1, 1, 1, 0.5f, 0)), D3D_OK);
    // Over the lower middle: half-transparent red, blend mode 2.
    m_device->SetPixelShader(m_colourPixel);
    m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    m_device->SetRenderState(D3DRS_SRCBLEND, 5);
    m_device->SetRenderState(D3DRS_DESTBLEND, 6);
    // Covers columns 16 to 47 and rows 48 to 63, so it crosses both the checker and the sampled
    // target. It has the same depth as the quads below it, so where depth is tested, an equal
    // depth has to pass for it to show.
    ASSERT_EQ(DrawQuad(Quad(-0.5f, -1, 0.5f, -0.5f, 0.5f, 0x80FF0000)), D3D_OK);
    ASSERT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    std::vector<uint8_t> shown;
    uint32_t w = 0, h = 0;
    ASSERT_EQ(GlCapturePresented(m_device, &shown, &w, &h), D3D_OK);
    const std::string png = std::string(VOSSIK_BINARY_DIR) + "/tests/gl_scene.png";
    ASSERT_TRUE(WriteBgraPng(png, shown, w, h));
    // The expected blend of red at alpha 128 over an opaque colour, channel by channel: the source
    // weighs 128/255 and what lies under it 127/255. Over blue 0x0000FF this gives 0x80007F; over
    // the dark square 0x202020 it gives 0x901010.
    auto mix = [](D3DCOLOR under) {
        D3DCOLOR out = 0;
        for (int s = 0; s < 24; s += 8) {
            const double src = s == 16 ? 255 : 0;
            out |= D3DCOLOR(std::lround(src * 128 / 255.0 + (under >> s & 0xFF) * (127 / 255.0))) << s;
        }
        return out;
    };
    struct POINT {
        int x, y;
        D3DCOLOR expected;
    };
    // The checker is magnified 4 times across, 8 times down.
    auto board = [&](int x, int y) { return checker[y / 8 * 8 + x / 4] & 0xFFFFFF; };
    // The points sit on edges where a shift would show: columns 31 and 32 are either side of the
    // join between the halves, and rows 31 and 32 at column 63 are either side of the yellow and
    // blue, which would swap if the target were sampled upside down. The points (20, 60) and (40,
    // 50) lie under the red quad. Alpha is masked off because MagickPixel gives none.
    const POINT points[] = {
        {0, 0, board(0, 0)},      {4, 0, board(4, 0)},         {4, 8, board(4, 8)},
        {31, 31, board(31, 31)},  {28, 40, board(28, 40)},     {32, 0, 0xFFFF00},
        {63, 31, 0xFFFF00},       {63, 32, 0x0000FF},          {50, 63, 0x0000FF},
        {8, 63, board(8, 63)},    {20, 60, mix(board(20, 60))}, {40, 50, mix(0x0000FF)},
    };
    for (const POINT& p : points) {
        D3DCOLOR got = 0;
        ASSERT_TRUE(MagickPixel(png, p.x, p.y, &got)) << p.x << "," << p.y;
        EXPECT_LE(Distance(got, p.expected), 1) << p.x << "," << p.y << std::hex << " got " << got << " expected "
                                                << p.expected;
    }
    rtSurface->Release();
    back->Release();
    depth->Release();
}

// What the GL Direct3D object answers: its description is GL's renderer, formats from the table
// GL takes, capabilities from GL's limits.
TEST_F(GlSystem, AnswersFromGl)
{
    D3DADAPTER_IDENTIFIER9 id;
    ASSERT_EQ(s_d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
    // GL entry points are looked up at run time and need a current context, so this relies on the
    // device's context being current on this thread.
    auto getString = reinterpret_cast<const unsigned char* (*)(unsigned)>(SDL_GL_GetProcAddress("glGetString"));
    ASSERT_NE(getString, nullptr);
    EXPECT_STREQ(id.Description, reinterpret_cast<const char*>(getString(GL_RENDERER)));
    auto getStringi = reinterpret_cast<const unsigned char* (*)(unsigned, unsigned)>(SDL_GL_GetProcAddress("glGetStringi"));
    auto getIntegerv = reinterpret_cast<void (*)(unsigned, int*)>(SDL_GL_GetProcAddress("glGetIntegerv"));
    int extensions = 0, maxSize = 0, drawBuffers = 0;
    getIntegerv(GL_NUM_EXTENSIONS, &extensions);
    getIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    getIntegerv(GL_MAX_DRAW_BUFFERS, &drawBuffers);
    bool s3tc = false;
    // Extensions are asked for one by one, as a core profile has no single extension string. The
    // result decides what the three plain DXT rows below expect, so the test fits drivers with and
    // without the compression.
    for (int i = 0; i < extensions; ++i)
        s3tc = s3tc || std::strcmp(reinterpret_cast<const char*>(getStringi(GL_EXTENSIONS, unsigned(i))),
                                   "GL_EXT_texture_compression_s3tc") == 0;
    struct CASE {
        D3DFORMAT format;
        uint32_t usage;
        D3DRESOURCETYPE type;
        bool accepted;
    };
    // Usage and resource type matter as much as the format: A8R8G8B8 is accepted as a render
    // target but refused as a depth surface or a volume texture, and A4R4G4B4 is accepted as a
    // plain texture but refused as a target.
    const CASE cases[] = {
        {D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, true},
        {D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, true},
        {D3DFMT_R32F, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, true},
        {D3DFMT_R16F, D3DUSAGE_QUERY_VERTEXTEXTURE, D3DRTYPE_TEXTURE, true},
        {D3DFMT_R32F, D3DUSAGE_QUERY_VERTEXTEXTURE, D3DRTYPE_TEXTURE, true},
        {D3DFMT_A16B16G16R16F, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, true},
        {D3DFMT_D16, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, true},
        {D3DFMT_D24S8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, true},
        {D3DFMT_D24X8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, true},
        {D3DFMT_D32, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, true},
        {D3DFMT_DXT1, 0, D3DRTYPE_TEXTURE, s3tc},
        {D3DFMT_DXT3, 0, D3DRTYPE_TEXTURE, s3tc},
        {D3DFMT_DXT5, 0, D3DRTYPE_TEXTURE, s3tc},
        {D3DFMT_DXT5, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, false},
        {D3DFMT_D24FS8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, false},
        {D3DFMT_R2VB, 0, D3DRTYPE_SURFACE, false},
        {D3DFMT_A4R4G4B4, 0, D3DRTYPE_TEXTURE, true},
        {D3DFMT_A4R4G4B4, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, false},
        {D3DFMT_L8, D3DUSAGE_QUERY_VERTEXTEXTURE, D3DRTYPE_TEXTURE, false},
        {D3DFMT_V8U8, 0, D3DRTYPE_TEXTURE, false},
        {D3DFMT_A8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, false},
        {D3DFMT_A8R8G8B8, 0, D3DRTYPE_VOLUMETEXTURE, false},
    };
    // Any result other than D3D_OK counts as a refusal; the particular error code is not checked.
    for (const CASE& c : cases)
        EXPECT_EQ(s_d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, c.usage, c.type, c.format) == D3D_OK,
                  c.accepted)
            << std::hex << c.format << " usage " << c.usage;
    EXPECT_EQ(s_d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 1, D3DMULTISAMPLE_NONE, nullptr),
              D3D_OK);
    for (D3DMULTISAMPLE_TYPE n : {D3DMULTISAMPLE_2_SAMPLES, D3DMULTISAMPLE_4_SAMPLES})
        EXPECT_EQ(s_d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 1, n, nullptr),
                  D3DERR_NOTAVAILABLE);
    D3DCAPS9 caps;
    ASSERT_EQ(m_device->GetDeviceCaps(&caps), D3D_OK);
    EXPECT_EQ(caps.MaxTextureWidth, uint32_t(maxSize));
    EXPECT_EQ(caps.VertexShaderVersion, D3DVS_VERSION(3, 0));
    EXPECT_EQ(caps.PixelShaderVersion, D3DPS_VERSION(3, 0));
    // GL's limit is capped at four, so a driver with 8 draw buffers still has to report 4.
    EXPECT_EQ(caps.NumSimultaneousRTs, uint32_t(std::min(drawBuffers, 4)));
    EXPECT_STREQ(m_device->GetPixelShaderProfile(), "ps_3_0");
    EXPECT_GT(s_d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 0u);
    EXPECT_EQ(s_d3d->GetAdapterModeCount(0, D3DFMT_R5G6B5), 0u);
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3D_OK);
}

// Reset gives a back buffer of the new size.
TEST_F(GlSystem, ResetResizesTheBackBuffer)
{
    D3DPRESENT_PARAMETERS pp;
    pp.BackBufferWidth = 40;
    pp.BackBufferHeight = 24;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.EnableAutoDepthStencil = 1;
    pp.AutoDepthStencilFormat = D3DFMT_D16;
    ASSERT_EQ(m_device->Reset(&pp), D3D_OK);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DSURFACE_DESC d;
    back->GetDesc(&d);
    EXPECT_EQ(d.Width, 40u);
    EXPECT_EQ(d.Height, 24u);
    EXPECT_EQ(d.Format, D3DFMT_X8R8G8B8);
    back->Release();
    // Direct3D's Reset returns render states to their defaults, so a cull mode set before it would
    // not reach this draw.
    m_device->SetRenderState(D3DRS_CULLMODE, 1);
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1, 0);
    ASSERT_EQ(DrawFull(0xFF336699), D3D_OK);
    uint32_t w = 0;
    const std::vector<D3DCOLOR> p = ReadBack(&w);
    EXPECT_EQ(w, 40u);
    ASSERT_EQ(p.size(), 40u * 24u);
    // The last pixel is the bottom right corner, which is filled only if drawing covers the whole
    // new size.
    EXPECT_EQ(p.back(), 0xFF336699u);
}

// Direct3D keeps the depth-stencil surface when the target changes: back on the back buffer with
// a smaller target's depth surface still set, the whole back buffer is drawn (the small surface
// sits out); once the back buffer's own depth surface is set, depth tests apply again.
TEST_F(GlFrame, ASmallerDepthSurfaceLeftSetDoesNotCutTheBackBuffer)
{
    IDirect3DTexture9* rt = nullptr;
    ASSERT_EQ(m_device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt, nullptr),
              D3D_OK);
    Own(rt);
    IDirect3DSurface9 *rtSurface = nullptr, *small = nullptr, *back = nullptr, *depth = nullptr;
    rt->GetSurfaceLevel(0, &rtSurface);
    ASSERT_EQ(m_device->CreateDepthStencilSurface(16, 16, D3DFMT_D24S8, D3DMULTISAMPLE_TYPE(0), 0, 1, &small, nullptr),
              D3D_OK);
    m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    m_device->GetDepthStencilSurface(&depth);
    m_device->SetRenderTarget(0, rtSurface);
    m_device->SetDepthStencilSurface(small);
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 0.0f, 0);
    // Only the target changes here; the 16 x 16 depth surface stays set on purpose. GL limits
    // drawing to the area shared by all attachments, so attaching it along with the back buffer
    // would cut the picture.
    m_device->SetRenderTarget(0, back);
    m_device->SetRenderState(D3DRS_ZENABLE, 0);
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
    ASSERT_EQ(DrawFull(0xFF00FF00), D3D_OK);
    uint32_t w = 0;
    std::vector<D3DCOLOR> p = ReadBack(&w);
    ASSERT_EQ(w, 64u);
    // A cut to the small surface would count 256 pixels instead of 4096.
    int drawn = 0;
    for (D3DCOLOR c : p)
        drawn += c == 0xFF00FF00u;
    EXPECT_EQ(drawn, 64 * 64) << "pixels drawn of the 64 x 64 back buffer";
    // The getter adds a reference, which is released once the pointer has been compared.
    IDirect3DSurface9* kept = nullptr;
    ASSERT_EQ(m_device->GetDepthStencilSurface(&kept), D3D_OK);
    EXPECT_EQ(kept, small) << "the setting itself is kept";
    kept->Release();

    m_device->SetDepthStencilSurface(depth);
    m_device->SetRenderState(D3DRS_ZENABLE, 1);
    m_device->SetRenderState(D3DRS_ZFUNC, 2); // less
    // With depth cleared to 0.5, the white quad at 0.7 must fail everywhere and the red one at 0.3
    // must pass in the left half. Column 10 is therefore red and column 50 keeps the clear colour;
    // white at column 50 would mean that depth was not tested.
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 0.5f, 0);
    ASSERT_EQ(DrawQuad(Quad(-1, -1, 1, 1, 0.7f, 0xFFFFFFFF)), D3D_OK);
    ASSERT_EQ(DrawQuad(Quad(-1, -1, 0, 1, 0.3f, 0xFFFF0000)), D3D_OK);
    p = ReadBack(&w);
    EXPECT_EQ(p[40 * 64 + 10], 0xFFFF0000u) << "in front of the cleared depth";
    EXPECT_EQ(p[40 * 64 + 50], 0xFF000000u) << "behind it";
    rtSurface->Release();
    small->Release();
    back->Release();
    depth->Release();
}

// A target without alpha reads back opaque whatever a shader wrote in its alpha; one with alpha
// keeps it.
TEST_F(GlFrame, TargetsWithoutAlphaReadBackOpaque)
{
    for (const D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8}) {
        SCOPED_TRACE(int(format));
        IDirect3DTexture9* rt = nullptr;
        ASSERT_EQ(m_device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &rt, nullptr),
                  D3D_OK);
        Own(rt);
        IDirect3DSurface9 *surface = nullptr, *back = nullptr;
        rt->GetSurfaceLevel(0, &surface);
        m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
        m_device->SetRenderTarget(0, surface);
        // Leaves the depth contents out of it, as nothing here clears them.
        m_device->SetRenderState(D3DRS_ZENABLE, 0);
        ASSERT_EQ(DrawFull(0x0012C034), D3D_OK); // alpha 0
        const std::vector<D3DCOLOR> p = Read(surface);
        ASSERT_EQ(p.size(), 64u);
        // Pixel 27 is column 3 of row 3, inside the 8 x 8 target. The colour bits must agree for
        // both formats; only the alpha byte differs.
        EXPECT_EQ(p[27], format == D3DFMT_X8R8G8B8 ? 0xFF12C034u : 0x0012C034u);
        // The back buffer becomes the target again before the references go, so the 8 x 8 surface
        // is not left set for the next turn.
        m_device->SetRenderTarget(0, back);
        surface->Release();
        back->Release();
    }
}

} // namespace
} // namespace vossik::gltest
