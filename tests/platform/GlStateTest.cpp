#include "GlTestUtil.h"

#include <cmath>

namespace vossik::gltest {
namespace {

using GlState = GLDEVICETEST;

constexpr uint32_t kZero = 1, kOne = 2, kSrcAlpha = 5, kInvSrcAlpha = 6, kDestColor = 9;

// One channel of the original device's blend: source * source factor + destination * destination
// factor, clamped; colours as 0..1.
double Factor(uint32_t f, double srcAlpha, double dst)
{
    switch (f) {
    case kZero: return 0;
    case kOne: return 1;
    case kSrcAlpha: return srcAlpha;
    case kInvSrcAlpha: return 1 - srcAlpha;
    case kDestColor: return dst;
    default: return -1;
    }
}

D3DCOLOR Blend(D3DCOLOR src, D3DCOLOR dst, uint32_t srcFactor, uint32_t dstFactor)
{
    const double sa = (src >> 24) / 255.0;
    D3DCOLOR out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const double s = (src >> shift & 0xFF) / 255.0, d = (dst >> shift & 0xFF) / 255.0;
        const double v = std::clamp(s * Factor(srcFactor, sa, d) + d * Factor(dstFactor, sa, d), 0.0, 1.0);
        out |= D3DCOLOR(std::lround(v * 255)) << shift;
    }
    return out;
}

// The renderer's blend modes 1-6 over a grid of source, destination and alpha.
TEST_F(GlState, BlendModesMatchTheOriginalWithinOne)
{
    struct MODE {
        int number;
        uint32_t enable, src, dst;
    };
    const MODE modes[] = {{1, 0, kOne, kZero},      {2, 1, kSrcAlpha, kInvSrcAlpha}, {3, 0, kOne, kZero},
                          {4, 1, kDestColor, kZero}, {5, 1, kOne, kOne},              {6, 1, kSrcAlpha, kOne}};
    const D3DCOLOR sources[] = {0x80FF4020, 0x20102030, 0xFF00FF80, 0x00FFFFFF, 0xC0808080};
    const D3DCOLOR destinations[] = {0xFF204060, 0x40FFFFFF, 0x00000000, 0x80C01008};
    for (const MODE& m : modes)
        for (D3DCOLOR dst : destinations)
            for (D3DCOLOR src : sources) {
                m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
                m_device->Clear(0, nullptr, D3DCLEAR_TARGET, dst, 1, 0);
                m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, m.enable);
                m_device->SetRenderState(D3DRS_SRCBLEND, m.src);
                m_device->SetRenderState(D3DRS_DESTBLEND, m.dst);
                ASSERT_EQ(DrawFull(src), D3D_OK);
                const D3DCOLOR expected = m.enable ? Blend(src, dst, m.src, m.dst) : src;
                const D3DCOLOR got = ReadBack()[33 * kSize + 31];
                EXPECT_LE(Distance(got, expected), 1) << "mode " << m.number << std::hex << " src " << src << " dst "
                                                      << dst << " got " << got << " expected " << expected;
            }
}

// Culling drops the triangles the original drops; the row flip must not swap the windings.
TEST_F(GlState, CullModesDropTheSameWinding)
{
    // Clip space has y up: top left, top right, bottom left runs clockwise on the screen.
    const VERTEX clockwise[3] = {{-1, 1, 0.5f, 1, 0, 0, 0xFFFFFFFF},
                                 {1, 1, 0.5f, 1, 0, 0, 0xFFFFFFFF},
                                 {-1, -1, 0.5f, 1, 0, 0, 0xFFFFFFFF}};
    const VERTEX counter[3] = {clockwise[0], clockwise[2], clockwise[1]};
    struct CASE {
        uint32_t cull;
        bool clockwiseDrawn, counterDrawn;
    };
    const CASE cases[] = {{1, true, true}, {2, false, true}, {3, true, false}};
    for (const CASE& c : cases) {
        m_device->SetRenderState(D3DRS_CULLMODE, c.cull);
        for (int wind = 0; wind < 2; ++wind) {
            m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
            ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, wind ? counter : clockwise, sizeof(VERTEX)),
                      D3D_OK);
            const bool drawn = ReadBack()[2 * kSize + 2] == 0xFFFFFFFFu;
            EXPECT_EQ(drawn, wind ? c.counterDrawn : c.clockwiseDrawn) << "cull " << c.cull << " winding " << wind;
        }
    }
}

// Every depth function against a depth of 0.5 with fragments at 0.3, 0.5 and 0.7.
TEST_F(GlState, DepthFunctions)
{
    const float depths[3] = {0.3f, 0.5f, 0.7f};
    // Expected pass per function (never .. always) and depth.
    const bool pass[8][3] = {{false, false, false}, {true, false, false}, {false, true, false},
                             {true, true, false},   {false, false, true}, {true, false, true},
                             {false, true, true},   {true, true, true}};
    m_device->SetRenderState(D3DRS_ZENABLE, 1);
    m_device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    for (uint32_t f = 1; f <= 8; ++f)
        for (int d = 0; d < 3; ++d) {
            m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 0.5f, 0);
            m_device->SetRenderState(D3DRS_ZFUNC, f);
            ASSERT_EQ(DrawQuad(Quad(-1, -1, 1, 1, depths[d], 0xFFFFFFFF)), D3D_OK);
            EXPECT_EQ(ReadBack()[500] == 0xFFFFFFFFu, pass[f - 1][d]) << "function " << f << " depth " << depths[d];
        }
}

// Colour write masks per channel; 0 leaves the target alone.
TEST_F(GlState, ColourWriteMask)
{
    struct CASE {
        uint32_t mask;
        D3DCOLOR expected;
    };
    const CASE cases[] = {{0, 0x10203040}, {1, 0x10FF3040}, {2, 0x1020FF40}, {4, 0x102030FF},
                          {8, 0xFF203040}, {0xF, 0xFFFFFFFF}};
    for (const CASE& c : cases) {
        m_device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x10203040, 1, 0);
        m_device->SetRenderState(D3DRS_COLORWRITEENABLE, c.mask);
        ASSERT_EQ(DrawFull(0xFFFFFFFF), D3D_OK);
        EXPECT_EQ(ReadBack()[100], c.expected) << "mask " << c.mask;
    }
}

// Wireframe draws the edges only: the middle of the quad keeps the clear colour.
TEST_F(GlState, WireframeDrawsEdgesOnly)
{
    for (uint32_t fill : {3u, 2u}) {
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
        m_device->SetRenderState(D3DRS_FILLMODE, fill);
        ASSERT_EQ(DrawQuad(Quad(-0.5f, -0.5f, 0.5f, 0.5f, 0.5f, 0xFFFFFFFF)), D3D_OK);
        const std::vector<D3DCOLOR> p = ReadBack();
        const size_t lit = size_t(std::count(p.begin(), p.end(), 0xFFFFFFFFu));
        if (fill == 3) {
            EXPECT_EQ(lit, 32u * 32u);
        } else {
            EXPECT_EQ(p[32 * kSize + 32], 0xFF000000u);
            EXPECT_GT(lit, 32u * 3);
            EXPECT_LT(lit, 32u * 6);
        }
    }
}

// Alpha test greater than 128 drops alpha 128 and keeps 129; off, both are kept.
TEST_F(GlState, AlphaTestGreater)
{
    struct CASE {
        uint32_t enable;
        D3DCOLOR colour;
        bool kept;
    };
    const CASE cases[] = {{1, 0x80FFFFFF, false}, {1, 0x81FFFFFF, true}, {1, 0x7FFFFFFF, false},
                          {0, 0x80FFFFFF, true},  {0, 0x00FFFFFF, true}};
    m_device->SetRenderState(D3DRS_ALPHAREF, 128);
    m_device->SetRenderState(D3DRS_ALPHAFUNC, 5);
    for (const CASE& c : cases) {
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
        m_device->SetRenderState(D3DRS_ALPHATESTENABLE, c.enable);
        ASSERT_EQ(DrawFull(c.colour), D3D_OK);
        EXPECT_EQ(ReadBack()[0], c.kept ? c.colour : 0xFF000000u) << std::hex << c.colour << " test " << c.enable;
    }
}

// A point sprite covers point-size pixels, its coordinate (0, 0) at the top left.
TEST_F(GlState, PointSprites)
{
    static const char kSpritePixel[] = "#version 330 core\n"
                                       "out vec4 oC0;\n"
                                       "void Main() { oC0 = vec4(gl_PointCoord, 0.0, 1.0); }\n";
    m_device->SetPixelShader(PixelShader(kSpritePixel));
    const float size = 8;
    uint32_t bits;
    std::memcpy(&bits, &size, 4);
    m_device->SetRenderState(D3DRS_POINTSIZE, bits);
    const VERTEX point{0, 0, 0.5f, 1, 0, 0, 0xFFFFFFFF};
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &point, sizeof point), D3D_OK) << GlLinkLog(m_device);
    const std::vector<D3DCOLOR> p = ReadBack();
    size_t covered = 0;
    for (D3DCOLOR c : p)
        covered += c != 0xFF000000u;
    EXPECT_EQ(covered, 64u); // 8 x 8; even the top-left pixel has u = v = 1/16, so none stays black
    const D3DCOLOR topLeft = p[28 * kSize + 28], bottomRight = p[35 * kSize + 35];
    EXPECT_LT(Channel(topLeft, 16), 32);
    EXPECT_LT(Channel(topLeft, 8), 32);
    EXPECT_GT(Channel(bottomRight, 16), 224);
    EXPECT_GT(Channel(bottomRight, 8), 224);
}

} // namespace
} // namespace vossik::gltest

namespace vossik::gltest {
namespace {

// Clip plane 0 cuts a quad along the plane, in the original's clip space; off, nothing is cut.
TEST_F(GlState, ClipPlaneCutsAlongThePlane)
{
    struct CASE {
        float plane[4];
        uint32_t enable;
        bool leftKept, rightKept, topKept, bottomKept;
    };
    const CASE cases[] = {
        {{1, 0, 0, 0}, 1, false, true, true, true},  // keeps x >= 0
        {{0, -1, 0, 0}, 1, true, true, false, true}, // keeps y <= 0: the bottom half (clip y up)
        {{1, 0, 0, 0}, 0, true, true, true, true},   // plane set, not enabled
    };
    for (const CASE& c : cases) {
        ASSERT_EQ(m_device->SetClipPlane(0, c.plane), D3D_OK);
        m_device->SetRenderState(D3DRS_CLIPPLANEENABLE, c.enable);
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
        ASSERT_EQ(DrawFull(0xFFFFFFFF), D3D_OK);
        const std::vector<D3DCOLOR> p = ReadBack();
        const auto kept = [&](uint32_t x, uint32_t y) { return p[y * kSize + x] == 0xFFFFFFFFu; };
        EXPECT_EQ(kept(8, 40), c.leftKept) << c.plane[0] << " " << c.plane[1];
        EXPECT_EQ(kept(56, 40), c.rightKept);
        EXPECT_EQ(kept(40, 8), c.topKept);
        EXPECT_EQ(kept(40, 56), c.bottomKept);
    }
    EXPECT_EQ(m_device->SetClipPlane(6, cases[0].plane), D3DERR_INVALIDCALL);
}

} // namespace
} // namespace vossik::gltest
