#include "GlTestUtil.h"

#include <array>
#include <cmath>

namespace vossik::gltest {
namespace {

using GlTexture = GLDEVICETEST;
using GlTarget = GLDEVICETEST;

// An 8 x 8 checker of four colours drawn 1:1 with point filtering comes back texel for texel.
TEST_F(GlTexture, CheckerDrawnOneToOneReadsBackExactly)
{
    std::array<D3DCOLOR, 64> texels;
    const D3DCOLOR colours[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x80FFFFFF};
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            texels[y * 8 + x] = colours[(x + y) % 2 + (y < 4 ? 0 : 2)];
    m_device->SetTexture(0, Texture(8, 8, D3DFMT_A8R8G8B8, texels.data(), 32));
    m_device->SetPixelShader(PixelShader(kTexturePixel));
    D3DVIEWPORT9 vp{0, 0, 8, 8, 0, 1};
    ASSERT_EQ(m_device->SetViewport(&vp), D3D_OK);
    ASSERT_EQ(DrawFull(0), D3D_OK);
    uint32_t w = 0;
    const std::vector<D3DCOLOR> p = ReadBack(&w);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            EXPECT_EQ(p[y * w + x], texels[y * 8 + x]) << x << "," << y;
}

// X8R8G8B8 ignores the stored alpha byte: it samples as 255.
TEST_F(GlTexture, X8R8G8B8SamplesOpaqueWhateverTheByte)
{
    const D3DCOLOR texels[4] = {0x00102030, 0x7F405060, 0x01708090, 0xFEA0B0C0};
    m_device->SetTexture(0, Texture(2, 2, D3DFMT_X8R8G8B8, texels, 8));
    m_device->SetPixelShader(PixelShader(kTexturePixel));
    D3DVIEWPORT9 vp{0, 0, 2, 2, 0, 1};
    m_device->SetViewport(&vp);
    ASSERT_EQ(DrawFull(0), D3D_OK);
    uint32_t w = 0;
    const std::vector<D3DCOLOR> p = ReadBack(&w);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(p[(i / 2) * w + i % 2], texels[i] | 0xFF000000u) << i;
}

// Each mip level comes from the memory copy of that level.
TEST_F(GlTexture, MipLevelsUploadFromTheirMemory)
{
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(m_device->CreateTexture(4, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    Own(t);
    ASSERT_EQ(t->GetLevelCount(), 3u);
    const D3DCOLOR levelColour[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    for (uint32_t l = 0; l < 3; ++l) {
        D3DLOCKED_RECT r;
        ASSERT_EQ(t->LockRect(l, &r, nullptr, 0), D3D_OK);
        const uint32_t n = 4 >> l;
        for (uint32_t y = 0; y < n; ++y)
            for (uint32_t x = 0; x < n; ++x)
                static_cast<D3DCOLOR*>(r.pBits)[y * r.Pitch / 4 + x] = levelColour[l];
        t->UnlockRect(l);
    }
    static const char kLodPixel[] = "#version 330 core\n"
                                    "in vec2 uv;\n"
                                    "uniform sampler2D s0;\n"
                                    "uniform float lod;\n"
                                    "out vec4 oC0;\n"
                                    "void Main() { oC0 = textureLod(s0, uv, lod); }\n";
    m_device->SetTexture(0, t);
    m_device->SetSamplerState(0, 7, 1); // mip filter point
    m_device->SetPixelShader(PixelShader(kLodPixel));
    for (uint32_t l = 0; l < 3; ++l) {
        const float lod[4] = {float(l), 0, 0, 0};
        m_device->SetPixelShaderConstantF(0, lod, 1);
        ASSERT_EQ(DrawFull(0), D3D_OK);
        EXPECT_EQ(ReadBack()[0], levelColour[l]) << "level " << l;
    }
}

// Address modes, border colour and filters are per-stage sampler state. A 2 x 1 texture (red,
// blue) is sampled at u from -1 to 2 across the target.
TEST_F(GlTexture, SamplerStatesPerStage)
{
    static const char kWidePixel[] = "#version 330 core\n"
                                     "in vec2 uv;\n"
                                     "uniform sampler2D s0;\n"
                                     "uniform sampler2D s1;\n"
                                     "out vec4 oC0;\n"
                                     "void Main() { oC0 = texture(s0, vec2(uv.x * 3.0 - 1.0, 0.5)) + "
                                     "texture(s1, vec2(0.5)) * 0.0; }\n";
    const D3DCOLOR texels[2] = {0xFFFF0000, 0xFF0000FF};
    IDirect3DTexture9* t = Texture(2, 1, D3DFMT_A8R8G8B8, texels, 8);
    m_device->SetTexture(0, t);
    m_device->SetTexture(1, t);
    m_device->SetPixelShader(PixelShader(kWidePixel));
    m_device->SetSamplerState(0, 4, 0xFF00FF00); // border colour green
    m_device->SetSamplerState(1, 1, 3);          // stage 1 clamps: stage 0 must not follow it
    m_device->SetSamplerState(0, 10, 8);         // anisotropy 8, used only with the anisotropic filter
    struct CASE {
        uint32_t address;
        D3DCOLOR left, right; // columns 5 (u = -0.74) and 58 (u = 1.74)
    };
    const CASE cases[] = {{1, 0xFFFF0000, 0xFF0000FF},  // wrap: 0.26, 0.74
                          {2, 0xFF0000FF, 0xFFFF0000},  // mirror: 0.74, 0.26
                          {3, 0xFFFF0000, 0xFF0000FF},  // clamp: 0, 1
                          {4, 0xFF00FF00, 0xFF00FF00}}; // border
    for (const CASE& c : cases) {
        m_device->SetSamplerState(0, 1, c.address);
        ASSERT_EQ(DrawFull(0), D3D_OK);
        const std::vector<D3DCOLOR> p = ReadBack();
        EXPECT_EQ(p[5], c.left) << "address " << c.address;
        EXPECT_EQ(p[58], c.right) << "address " << c.address;
    }
    // Column 32 samples u = 0.523, 0.547 of the way from texel 0's centre to texel 1's: point gives
    // blue, linear red 255 x 0.453 = 116, and the anisotropic filter magnifies linearly too.
    struct FILTER {
        uint32_t min, mag;
        int red;
    };
    const FILTER filters[] = {{1, 1, 0}, {2, 2, 116}, {3, 3, 116}};
    for (const FILTER& f : filters) {
        m_device->SetSamplerState(0, 6, f.min);
        m_device->SetSamplerState(0, 5, f.mag);
        ASSERT_EQ(DrawFull(0), D3D_OK);
        const D3DCOLOR got = ReadBack()[32];
        EXPECT_LE(std::abs(Channel(got, 16) - f.red), 1) << "filter " << f.mag << std::hex << " " << got;
        EXPECT_LE(std::abs(Channel(got, 0) - (255 - f.red)), 1) << "filter " << f.mag;
    }
}

// A texture released while bound gives its GL name back; the next texture may get the same
// name and must still be bound when drawn.
TEST_F(GlTexture, ReusedNameIsBoundAgain)
{
    m_device->SetPixelShader(PixelShader(kTexturePixel));
    const D3DCOLOR colours[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    for (D3DCOLOR c : colours) {
        IDirect3DTexture9* t = Texture(1, 1, D3DFMT_A8R8G8B8, &c, 4);
        m_owned.pop_back();
        m_device->SetTexture(0, t);
        t->Release(); // the device holds the last reference
        ASSERT_EQ(DrawFull(0), D3D_OK);
        EXPECT_EQ(ReadBack()[0], c);
        m_device->SetTexture(0, nullptr);
    }
}

// Drawn into a target and sampled back, the picture keeps its orientation: clip y = +1 is row
// 0, and v = 0 samples row 0.
TEST_F(GlTarget, RenderTargetKeepsOrientation)
{
    IDirect3DTexture9* rt = nullptr;
    ASSERT_EQ(m_device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt, nullptr),
              D3D_OK);
    Own(rt);
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(rt->GetSurfaceLevel(0, &surface), D3D_OK);
    IDirect3DSurface9* back = nullptr;
    m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    ASSERT_EQ(m_device->SetRenderTarget(0, surface), D3D_OK);
    m_device->SetDepthStencilSurface(nullptr);
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
    ASSERT_EQ(DrawQuad(Quad(-1, 0, 1, 1, 0.5f, 0xFFFF0000)), D3D_OK); // upper half red
    const std::vector<D3DCOLOR> target = Read(surface);
    EXPECT_EQ(target[0], 0xFFFF0000u);
    EXPECT_EQ(target[15], 0xFF000000u);
    // Sample it onto the back buffer: top rows red again.
    m_device->SetRenderTarget(0, back);
    m_device->SetTexture(0, rt);
    m_device->SetPixelShader(PixelShader(kTexturePixel));
    ASSERT_EQ(DrawFull(0), D3D_OK);
    const std::vector<D3DCOLOR> p = ReadBack();
    EXPECT_EQ(p[0], 0xFFFF0000u);
    EXPECT_EQ(p[kSize * kSize - 1], 0xFF000000u);
    surface->Release();
    back->Release();
}

// Three targets written by one draw hold three colours.
TEST_F(GlTarget, ThreeTargetsAtOnce)
{
    D3DCAPS9 caps;
    m_device->GetDeviceCaps(&caps);
    ASSERT_GE(caps.NumSimultaneousRTs, 3u);
    static const char kThreePixel[] = "#version 330 core\n"
                                      "out vec4 oC0;\n"
                                      "out vec4 oC1;\n"
                                      "out vec4 oC2;\n"
                                      "void Main() { oC0 = vec4(1, 0, 0, 1); oC1 = vec4(0, 1, 0, 1); "
                                      "oC2 = vec4(0, 0, 1, 1); }\n";
    IDirect3DSurface9* targets[3] = {};
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_EQ(m_device->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &targets[i], nullptr),
                  D3D_OK);
        Own(targets[i]);
        ASSERT_EQ(m_device->SetRenderTarget(i, targets[i]), D3D_OK);
    }
    m_device->SetDepthStencilSurface(nullptr);
    m_device->SetPixelShader(PixelShader(kThreePixel));
    ASSERT_EQ(DrawFull(0), D3D_OK);
    const D3DCOLOR expected[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(Read(targets[i])[27], expected[i]) << "target " << i;
    m_device->SetRenderTarget(1, nullptr);
    m_device->SetRenderTarget(2, nullptr);
}

// The depth surface tests and keeps depths: a far quad drawn after a near one stays hidden unless
// writes were off for the near one.
TEST_F(GlTarget, DepthTestAndWrite)
{
    struct CASE {
        uint32_t zWrite, zFunc;
        D3DCOLOR expected;
    };
    const CASE cases[] = {
        {1, 4, 0xFFFF0000}, // less-equal, near red kept
        {0, 4, 0xFF00FF00}, // near not written: far green wins
        {1, 5, 0xFF00FF00}, // greater: the far quad passes
        {1, 8, 0xFF00FF00}, // always
        {1, 1, 0xFFFF0000}, // never: the far quad never lands
    };
    m_device->SetRenderState(D3DRS_ZENABLE, 1);
    for (const CASE& c : cases) {
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1, 0);
        m_device->SetRenderState(D3DRS_ZWRITEENABLE, c.zWrite);
        m_device->SetRenderState(D3DRS_ZFUNC, 4);
        ASSERT_EQ(DrawQuad(Quad(-1, -1, 1, 1, 0.2f, 0xFFFF0000)), D3D_OK);
        m_device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
        m_device->SetRenderState(D3DRS_ZFUNC, c.zFunc);
        ASSERT_EQ(DrawQuad(Quad(-1, -1, 1, 1, 0.7f, 0xFF00FF00)), D3D_OK);
        EXPECT_EQ(ReadBack()[100], c.expected) << "write " << c.zWrite << " func " << c.zFunc;
    }
}

// A linear stretch halves a 2 x 2 pattern to its mean; a point copy moves a rectangle as it is;
// copies into anything but a render target, or from outside the source, are refused.
TEST_F(GlTarget, StretchRectCopiesAndScales)
{
    const D3DCOLOR pattern[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    IDirect3DTexture9* t = Texture(2, 2, D3DFMT_A8R8G8B8, pattern, 8);
    IDirect3DSurface9* source = nullptr;
    ASSERT_EQ(t->GetSurfaceLevel(0, &source), D3D_OK);
    IDirect3DSurface9* small = nullptr;
    ASSERT_EQ(m_device->CreateRenderTarget(1, 1, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &small, nullptr), D3D_OK);
    Own(small);
    ASSERT_EQ(m_device->StretchRect(source, nullptr, small, nullptr, 2), D3D_OK);
    EXPECT_LE(Distance(Read(small)[0], 0xFF808080), 1) << std::hex << Read(small)[0];
    // The lower row of the pattern, point-copied to rows 10..11 of the back buffer at column 20.
    IDirect3DSurface9* back = nullptr;
    m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    const RECT lower{0, 1, 2, 2}, into{20, 10, 24, 12};
    ASSERT_EQ(m_device->StretchRect(source, &lower, back, &into, 1), D3D_OK);
    const std::vector<D3DCOLOR> p = ReadBack();
    EXPECT_EQ(p[10 * kSize + 20], pattern[2]);
    EXPECT_EQ(p[11 * kSize + 21], pattern[2]);
    EXPECT_EQ(p[11 * kSize + 23], pattern[3]);
    EXPECT_EQ(p[9 * kSize + 20], 0xFF000000u);
    EXPECT_EQ(p[12 * kSize + 23], 0xFF000000u);
    const RECT outside{1, 1, 3, 2};
    EXPECT_EQ(m_device->StretchRect(source, &outside, back, nullptr, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->StretchRect(back, nullptr, source, nullptr, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->StretchRect(back, nullptr, back, nullptr, 1), D3DERR_INVALIDCALL);
    back->Release();
    source->Release();
}

// Clear with rectangles touches only them; a viewport limits both clears and draws.
TEST_F(GlTarget, ClearRectanglesAndViewport)
{
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
    const RECT rects[2] = {{0, 0, 4, 2}, {60, 62, 64, 64}};
    ASSERT_EQ(m_device->Clear(2, rects, D3DCLEAR_TARGET, 0xFF123456, 1, 0), D3D_OK);
    uint32_t w = 0;
    std::vector<D3DCOLOR> p = ReadBack(&w);
    EXPECT_EQ(p[0], 0xFF123456u);
    EXPECT_EQ(p[1 * w + 3], 0xFF123456u);
    EXPECT_EQ(p[2 * w + 0], 0xFF000000u);
    EXPECT_EQ(p[4], 0xFF000000u);
    EXPECT_EQ(p[63 * w + 63], 0xFF123456u);
    EXPECT_EQ(p[61 * w + 63], 0xFF000000u);
    // A viewport over the right half, rows 16..47: the draw fills just that.
    D3DVIEWPORT9 vp{32, 16, 32, 32, 0, 1};
    ASSERT_EQ(m_device->SetViewport(&vp), D3D_OK);
    ASSERT_EQ(DrawFull(0xFF00FF00), D3D_OK);
    p = ReadBack();
    EXPECT_EQ(p[16 * w + 32], 0xFF00FF00u);
    EXPECT_EQ(p[47 * w + 63], 0xFF00FF00u);
    EXPECT_EQ(p[15 * w + 32], 0xFF000000u);
    EXPECT_EQ(p[16 * w + 31], 0xFF000000u);
    EXPECT_EQ(p[48 * w + 40], 0xFF000000u);
}

// Depth ranges of the viewport map 0..1 as on the original device: with MinZ = MaxZ = 0.25 every
// draw lands at 0.25, so a quad at any z passes a less-than test against 0.3 and fails at 0.2.
TEST_F(GlTarget, ViewportDepthRange)
{
    m_device->SetRenderState(D3DRS_ZENABLE, 1);
    m_device->SetRenderState(D3DRS_ZFUNC, 2); // less
    for (float clearZ : {0.3f, 0.2f}) {
        D3DVIEWPORT9 full{0, 0, kSize, kSize, 0, 1};
        m_device->SetViewport(&full);
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, clearZ, 0);
        D3DVIEWPORT9 vp{0, 0, kSize, kSize, 0.25f, 0.25f};
        ASSERT_EQ(m_device->SetViewport(&vp), D3D_OK);
        ASSERT_EQ(DrawQuad(Quad(-1, -1, 1, 1, 0.9f, 0xFFFFFFFF)), D3D_OK);
        EXPECT_EQ(ReadBack()[0], clearZ > 0.25f ? 0xFFFFFFFFu : 0xFF000000u) << clearZ;
    }
    // And z itself goes from 0..1: with the full range, z 0.5 passes less-than 0.51, not 0.49.
    for (float clearZ : {0.51f, 0.49f}) {
        D3DVIEWPORT9 full{0, 0, kSize, kSize, 0, 1};
        m_device->SetViewport(&full);
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, clearZ, 0);
        ASSERT_EQ(DrawQuad(Quad(-1, -1, 1, 1, 0.5f, 0xFFFFFFFF)), D3D_OK);
        EXPECT_EQ(ReadBack()[0], clearZ > 0.5f ? 0xFFFFFFFFu : 0xFF000000u) << clearZ;
    }
}

using GlBuffers = GLDEVICETEST;

// Draws from a vertex buffer follow its contents and the stream: bytes changed through a lock,
// a draw from user memory in between, a second buffer on the stream, an offset.
TEST_F(GlBuffers, DrawsFollowBufferContentsAndStreams)
{
    IDirect3DVertexBuffer9* vb[2] = {};
    for (auto& b : vb) {
        ASSERT_EQ(m_device->CreateVertexBuffer(sizeof(VERTEX) * 8, 0, 0, D3DPOOL_MANAGED, &b, nullptr), D3D_OK);
        Own(b);
    }
    auto fill = [&](IDirect3DVertexBuffer9* b, uint32_t first, D3DCOLOR colour) {
        const std::vector<VERTEX> q = Quad(-1, -1, 1, 1, 0.5f, colour);
        void* data = nullptr;
        ASSERT_EQ(b->Lock(first * sizeof(VERTEX), 4 * sizeof(VERTEX), &data, 0), D3D_OK);
        std::memcpy(data, q.data(), 4 * sizeof(VERTEX));
        b->Unlock();
    };
    fill(vb[0], 0, 0xFFFF0000);
    fill(vb[0], 4, 0xFF00FF00);
    fill(vb[1], 0, 0xFF0000FF);
    struct STEP {
        int buffer;          // -1: a draw from user memory
        uint32_t offset;     // stream offset in vertices
        D3DCOLOR refill;     // non-zero: buffer 0's first quad gets this colour first
        D3DCOLOR expected;
    };
    const STEP steps[] = {
        {0, 0, 0, 0xFFFF0000},          {0, 4, 0, 0xFF00FF00}, {1, 0, 0, 0xFF0000FF},
        {0, 0, 0xFFFFFF00, 0xFFFFFF00}, {-1, 0, 0, 0xFF808080}, {0, 0, 0, 0xFFFFFF00},
        {0, 0, 0xFF00FFFF, 0xFF00FFFF},
    };
    for (const STEP& s : steps) {
        if (s.refill)
            fill(vb[0], 0, s.refill);
        if (s.buffer < 0) {
            ASSERT_EQ(DrawFull(0xFF808080), D3D_OK);
        } else {
            m_device->SetStreamSource(0, vb[s.buffer], s.offset * sizeof(VERTEX), sizeof(VERTEX));
            ASSERT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
        }
        EXPECT_EQ(ReadBack()[0], s.expected) << std::hex << s.expected;
    }
}

// Indexed triangles from memory, 16- and 32-bit indices: they draw, leave stream 0 and the indices
// unset, and an indexed draw from buffers afterwards binds its own indices again. Indices past the
// vertices given and malformed calls are refused without drawing.
TEST_F(GlBuffers, IndexedDrawFromMemory)
{
    std::vector<VERTEX> v = Quad(-1, -1, 0, 1, 0.5f, 0xFFFF0000); // left half red
    const std::vector<VERTEX> right = Quad(0, -1, 1, 1, 0.5f, 0xFF0000FF);
    v.insert(v.end(), right.begin(), right.end());
    const uint16_t both16[12] = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7};
    const uint32_t right32[6] = {4, 5, 6, 6, 5, 7};
    const uint16_t past[3] = {0, 1, 8};
    auto left = [&] { return ReadBack()[kSize * (kSize / 2) + 2]; };
    auto rightPixel = [&] { return ReadBack()[kSize * (kSize / 2) + kSize - 3]; };

    ASSERT_EQ(m_device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 8, 4, both16, D3DFMT_INDEX16, v.data(),
                                               sizeof(VERTEX)),
              D3D_OK);
    EXPECT_EQ(left(), 0xFFFF0000u);
    EXPECT_EQ(rightPixel(), 0xFF0000FFu);

    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
    ASSERT_EQ(m_device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 4, 4, 2, right32, D3DFMT_INDEX32, v.data(),
                                               sizeof(VERTEX)),
              D3D_OK);
    EXPECT_EQ(left(), 0xFF000000u);
    EXPECT_EQ(rightPixel(), 0xFF0000FFu);

    const struct {
        const char* what;
        const void* indices;
        D3DFORMAT format;
        const void* vertices;
        uint32_t stride;
    } refused[] = {
        {"index past the vertices", past, D3DFMT_INDEX16, v.data(), sizeof(VERTEX)},
        {"no indices", nullptr, D3DFMT_INDEX16, v.data(), sizeof(VERTEX)},
        {"no vertices", both16, D3DFMT_INDEX16, nullptr, sizeof(VERTEX)},
        {"stride 0", both16, D3DFMT_INDEX16, v.data(), 0},
        {"not an index format", both16, D3DFMT_A8R8G8B8, v.data(), sizeof(VERTEX)},
    };
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
    for (const auto& r : refused)
        EXPECT_EQ(m_device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 8, 1, r.indices, r.format, r.vertices,
                                                   r.stride),
                  D3DERR_INVALIDCALL)
            << r.what;
    EXPECT_EQ(left(), 0xFF000000u);

    // Stream 0 and the indices were unset by the draws from memory.
    EXPECT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3DERR_INVALIDCALL);
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(m_device->CreateVertexBuffer(uint32_t(sizeof(VERTEX) * v.size()), 0, 0, D3DPOOL_MANAGED, &vb, nullptr),
              D3D_OK);
    Own(vb);
    ASSERT_EQ(m_device->CreateIndexBuffer(sizeof both16, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    Own(ib);
    void* data = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, v.data(), sizeof(VERTEX) * v.size());
    vb->Unlock();
    ASSERT_EQ(ib->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, both16, sizeof both16);
    ib->Unlock();
    m_device->SetStreamSource(0, vb, 0, sizeof(VERTEX));
    m_device->SetIndices(ib);
    ASSERT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
    EXPECT_EQ(left(), 0xFFFF0000u);
    EXPECT_EQ(rightPixel(), 0xFF000000u);
}

} // namespace
} // namespace vossik::gltest
