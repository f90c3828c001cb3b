// The fixed pipeline on the GL back end: draws with neither program set go through a program
// made from the texture stages, the render states, the lights and the material. A table of stage
// set-ups over one texel colour, one vertex colour and one texture factor, each pixel worked out
// from the operation's rule; then fog, lighting with the material, texture matrices and a vertex
// code standing for a declaration. Label gl.
#include "GlTestUtil.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace vossik::gltest {
namespace {

using GlFixedFunction = GLDEVICETEST;

struct COLOUR {
    double r, g, b, a;
};

COLOUR Of(D3DCOLOR c) { return {double(c >> 16 & 255), double(c >> 8 & 255), double(c & 255), double(c >> 24)}; }

void ExpectPixel(D3DCOLOR got, const COLOUR& want, const char* what)
{
    const double w[4] = {want.r, want.g, want.b, want.a};
    const COLOUR g = Of(got);
    const double h[4] = {g.r, g.g, g.b, g.a};
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(h[c], std::clamp(w[c], 0.0, 255.0), 1.5) << what << " channel " << c;
}

TEST_F(GlFixedFunction, StagesCombineAsTheirOperationsSay)
{
    const D3DCOLOR texel = 0xC0806040, vertex = 0x80A0C0E0, factor = 0x40FF8020;
    const COLOUR t = Of(texel), v = Of(vertex), f = Of(factor);
    m_device->SetVertexShader(nullptr);
    m_device->SetPixelShader(nullptr);
    m_device->SetRenderState(D3DRS_LIGHTING, 0);
    m_device->SetRenderState(D3DRS_TEXTUREFACTOR, factor);
    m_device->SetTexture(0, Texture(1, 1, D3DFMT_A8R8G8B8, &texel, 4));
    auto mul = [](double a, double b) { return a * b / 255.0; };
    struct CASE {
        const char* name;
        uint32_t colourOp, colour1, colour2, alphaOp, alpha1, alpha2;
        COLOUR want;
    };
    const CASE cases[] = {
        {"modulate texture and vertex", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
         D3DTA_CURRENT, {mul(t.r, v.r), mul(t.g, v.g), mul(t.b, v.b), t.a}},
        {"vertex colour alone", D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG2, D3DTA_TEXTURE,
         D3DTA_DIFFUSE, v},
        {"texture times factor", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTOP_MODULATE, D3DTA_TFACTOR,
         D3DTA_TEXTURE, {mul(t.r, f.r), mul(t.g, f.g), mul(t.b, f.b), mul(t.a, f.a)}},
        {"texture plus vertex", D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE,
         {t.r + v.r, t.g + v.g, t.b + v.b, t.a + v.a}},
        {"twice the product", D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE,
         D3DTA_DIFFUSE, {2 * mul(t.r, v.r), 2 * mul(t.g, v.g), 2 * mul(t.b, v.b), mul(t.a, v.a)}},
    };
    for (const CASE& c : cases) {
        m_device->SetTextureStageState(0, D3DTSS_COLOROP, c.colourOp);
        m_device->SetTextureStageState(0, D3DTSS_COLORARG1, c.colour1);
        m_device->SetTextureStageState(0, D3DTSS_COLORARG2, c.colour2);
        m_device->SetTextureStageState(0, D3DTSS_ALPHAOP, c.alphaOp);
        m_device->SetTextureStageState(0, D3DTSS_ALPHAARG1, c.alpha1);
        m_device->SetTextureStageState(0, D3DTSS_ALPHAARG2, c.alpha2);
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
        ASSERT_EQ(DrawFull(vertex), D3D_OK) << c.name << ": " << GlLinkLog(m_device);
        ExpectPixel(ReadBack()[kSize * kSize / 2 + kSize / 2], c.want, c.name);
    }

    // A second stage works on what the first made: the texture alone, then times the factor.
    m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    m_device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    m_device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    m_device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
    m_device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
    m_device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    m_device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    m_device->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
    ASSERT_EQ(DrawFull(vertex), D3D_OK);
    ExpectPixel(ReadBack()[kSize * kSize / 2 + kSize / 2], {mul(t.r, f.r), mul(t.g, f.g), mul(t.b, f.b), t.a},
                "two stages");
    m_device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    m_device->SetTexture(0, nullptr);
}

// Linear fog by view depth: quads at depth 0.25 and 0.75 with fog from 0 to 1 keep 3/4 and 1/4
// of their colour and take the rest from the fog colour.
TEST_F(GlFixedFunction, VertexFogMixesInTheFogColourByDepth)
{
    m_device->SetVertexShader(nullptr);
    m_device->SetPixelShader(nullptr);
    m_device->SetRenderState(D3DRS_LIGHTING, 0);
    m_device->SetRenderState(D3DRS_ZENABLE, 0);
    m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    m_device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    m_device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    const float start = 0.0f, end = 1.0f;
    uint32_t bits;
    m_device->SetRenderState(D3DRS_FOGENABLE, 1);
    m_device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    m_device->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FF);
    std::memcpy(&bits, &start, 4);
    m_device->SetRenderState(D3DRS_FOGSTART, bits);
    std::memcpy(&bits, &end, 4);
    m_device->SetRenderState(D3DRS_FOGEND, bits);
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
    ASSERT_EQ(DrawQuad(Quad(-1, -1, 0, 1, 0.25f, 0xFFFF0000)), D3D_OK) << GlLinkLog(m_device);
    ASSERT_EQ(DrawQuad(Quad(0, -1, 1, 1, 0.75f, 0xFFFF0000)), D3D_OK);
    const std::vector<D3DCOLOR> p = ReadBack();
    ExpectPixel(p[kSize * 8 + 8], {255 * 0.75, 0, 255 * 0.25, 255}, "near");
    ExpectPixel(p[kSize * 8 + kSize - 8], {255 * 0.25, 0, 255 * 0.75, 255}, "far");
}

// Lighting: a directional light on a material, the quad's normal from a vertex code's
// declaration (position, normal, one coordinate set); and a texture matrix that halves u, so
// the right half of the quad samples the texture's left texel.
TEST_F(GlFixedFunction, LightsTheMaterialAndMovesCoordinatesByTheTextureMatrix)
{
    struct LITVERTEX {
        float x, y, z, nx, ny, nz, u, v;
    };
    const LITVERTEX quad[4] = {{-1, 1, 0.5f, 0, 0, -1, 0, 0},
                               {1, 1, 0.5f, 0, 0, -1, 1, 0},
                               {-1, -1, 0.5f, 0, 0, -1, 0, 1},
                               {1, -1, 0.5f, 0, 0, -1, 1, 1}};
    m_device->SetVertexShader(nullptr);
    m_device->SetPixelShader(nullptr);
    ASSERT_EQ(m_device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | 1u << D3DFVF_TEXCOUNT_SHIFT), D3D_OK);
    m_device->SetRenderState(D3DRS_LIGHTING, 1);
    m_device->SetRenderState(D3DRS_AMBIENT, 0xFF202020);
    D3DMATERIAL9 material{{0.8f, 0.6f, 0.4f, 1.0f}, {1, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0};
    ASSERT_EQ(m_device->SetMaterial(&material), D3D_OK);
    D3DLIGHT9 light;
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1.0f, 1.0f, 0.5f, 1.0f};
    light.Direction = {0.0f, -0.6f, 0.8f}; // N.L = 0.8
    ASSERT_EQ(m_device->SetLight(0, &light), D3D_OK);
    ASSERT_EQ(m_device->LightEnable(0, 1), D3D_OK);
    const uint32_t texels[2] = {0xFFFFFFFF, 0xFF000000}; // white, then black
    m_device->SetTexture(0, Texture(2, 1, D3DFMT_A8R8G8B8, texels, 8));
    m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    m_device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
    m_device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    m_device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
    m_device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    const float half[16] = {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    ASSERT_EQ(m_device->SetTransform(D3DTS_TEXTURE0, half), D3D_OK);
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(LITVERTEX)), D3D_OK)
        << GlLinkLog(m_device);
    const std::vector<D3DCOLOR> p = ReadBack();
    // (ambient 32/255 x material ambient 1 + light x N.L x material diffuse), every part clamped.
    const double a = 32.0 / 255.0;
    const COLOUR lit{255 * (a + 0.8 * 0.8), 255 * (a + 0.8 * 0.6), 255 * (a + 0.5 * 0.8 * 0.4), 255};
    for (uint32_t x : {4u, kSize / 2 - 4, kSize / 2 + 4, kSize - 4})
        ExpectPixel(p[kSize * 20 + x], lit, "white texel");
    m_device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, 0);
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(LITVERTEX)), D3D_OK);
    ExpectPixel(ReadBack()[kSize * 20 + kSize - 4], {0, 0, 0, 255}, "black texel without the matrix");
    m_device->SetTexture(0, nullptr);
}

} // namespace
} // namespace vossik::gltest
