// The post-effect passes' programs on the OpenGL back end: materials drawn in the bloom colour,
// focus-blur and bloom-and-focus pass modes write what the post-process callbacks read, and the
// callbacks' screen programs turn that into the picture: a glowing spot spread by the Gaussian
// blur, a scene mixed with its blurred copy by the distance from the focal plane, and the game's
// edge pass. Every value is worked out here. Label gl.
#include "GivenTexture.h"
#include "LitGlFixture.h"

#include "render/device/RenderPass.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vossik;
using gltest::LITQUAD;

namespace {

class POSTEFFECTGLTEST : public gltest::LITGLTEST {
protected:
    void TearDown() override
    {
        renderer.passMode = 0;
        gltest::LITGLTEST::TearDown();
    }
    // A colour render target of the frame's size, outside the texture manager.
    GIVENTEXTURE* Target(const char* name)
    {
        auto* base = new TEXTUREBASEDX9();
        EXPECT_TRUE(base->CreateRenderToTexture(int32_t(kSide), int32_t(kSide), TEXTUREBASE::KIND_COLOR, 1, true, name));
        m_targets.push_back(std::make_unique<GIVENTEXTURE>(name, nullptr));
        m_targets.back()->Give(base);
        return m_targets.back().get();
    }
    // Clears a target to black and draws the quads into it with their materials.
    std::vector<uint8_t> DrawInto(GIVENTEXTURE* target, std::initializer_list<LITQUAD*> quads)
    {
        EXPECT_TRUE(target->StartRenderToTexture(0));
        EXPECT_EQ(g_D3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
        for (LITQUAD* q : quads)
            q->Render();
        target->EndRenderToTexture();
        renderer.ResetStateCache();
        std::vector<uint8_t> bgra;
        uint32_t w = 0, h = 0;
        auto* base = static_cast<TEXTUREBASEDX9*>(target->GetCurrentTexture());
        EXPECT_EQ(GlReadSurface(g_D3DDevice, base->colorSurface, &bgra, &w, &h), D3D_OK);
        EXPECT_EQ(w, kSide);
        return bgra;
    }
    // One screen quad on the back buffer with two built-in programs and the textures on stages.
    std::vector<uint8_t> Screen(const char* file, const char* vertex, const char* pixel,
                                std::initializer_list<std::pair<int32_t, TEXTUREMASTER*>> stages)
    {
        EXPECT_TRUE(renderer.StartBackBufferRendering(nullptr));
        renderer.vertexKey.Clear();
        renderer.pixelKey.Clear();
        for (const auto& [stage, texture] : stages) {
            EXPECT_TRUE(renderer.SetTexture(stage, texture)) << stage;
            renderer.SetTextureFilter(stage, FILTER_NONE);
            renderer.SetTextureAddress(stage, RENDERERDX9::ADDRESS_CLAMP, RENDERERDX9::ADDRESS_CLAMP, 0);
        }
        renderer.SetBlendMode(RENDERERDX9::BLEND_REPLACE);
        renderer.SetZTest(false);
        renderer.SetCullMode(0);
        renderer.SetAlphaTest(-1);
        EXPECT_TRUE(renderer.SetVertexShader(programs->GetProgram(vertex)));
        EXPECT_TRUE(renderer.SetPixelShader(programs->GetProgram(pixel)));
        renderer.RenderScreenQuad();
        renderer.EndBackBufferRendering();
        return gltest::BackBufferThroughPng(file, kSide);
    }
    SHADERDX9MASTER* Flat(const char* name, RGB colour, float bloom)
    {
        SHADERDX9MASTER* m = LitMaterial(name, colour);
        m->SetLighting(false);
        m->SetBloomFactor(bloom);
        Prepare(m);
        return m;
    }

private:
    std::vector<std::unique_ptr<GIVENTEXTURE>> m_targets;
};

// A 4 x 4 spot glowing (200, 160, 80) at bloom factor 1 over a material that does not glow: the
// bloom pass holds the spot alone; a horizontal Gaussian of nine taps spreads each of its rows
// over four columns to either side, weighted as the taps say.
TEST_F(POSTEFFECTGLTEST, BloomPassDrawsWhatGlowsAndTheBlurSpreadsIt)
{
    SHADERDX9MASTER* dark = Flat("dark", RGB(255, 255, 255), 0.0f);
    SHADERDX9MASTER* glow = Flat("glow", RGB(200, 160, 80), 1.0f);
    LITQUAD back(renderer, -1, -1, 1, 1, 0.5f), spot(renderer, -0.125f, -0.125f, 0.125f, 0.125f, 0.4f);
    back.material = dark;
    spot.material = glow;
    GIVENTEXTURE* bloom = Target("bloom");
    renderer.passMode = RENDERPASS::MODE_BLOOMING;
    const std::vector<uint8_t> glowing = DrawInto(bloom, {&back, &spot});
    renderer.passMode = 0;
    const int colour[3] = {200, 160, 80};
    auto inSpot = [](uint32_t i) { return i >= 14 && i < 18; };
    for (uint32_t row = 0; row < kSide; ++row)
        for (uint32_t column = 0; column < kSide; ++column)
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(glowing[(size_t(row) * kSide + column) * 4 + size_t(2 - c)],
                            inSpot(row) && inSpot(column) ? colour[c] : 0, 1)
                    << column << "," << row;

    const float weights[9] = {1, 2, 4, 6, 8, 6, 4, 2, 1};
    for (int k = 0; k < 9; ++k)
        renderer.GetShaderConstants()->g_screenFilterValues[k] = VECTOR4(float(k - 4), 0.0f, weights[k], 1.0f);
    const std::vector<uint8_t> spread = Screen("post_bloom_spread.png", "bloom3/gaussian_vs", "bloom3/gaussian_ps",
                                               {{0, bloom}});
    ASSERT_FALSE(spread.empty());
    const float total = 34.0f;
    for (uint32_t column = 8; column < 24; ++column) {
        float share = 0.0f;
        for (int k = 0; k < 9; ++k)
            share += inSpot(uint32_t(int(column) + k - 4)) ? weights[k] : 0.0f;
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(Channel(spread, column, 15, c), colour[c] * share / total, 1.5) << "column " << column;
            EXPECT_NEAR(Channel(spread, column, 10, c), 0.0, 1.0) << "column " << column;
        }
    }
    EXPECT_TRUE(errors.Take().empty());
}

// Three strips at view depths 0.5 (the focal plane), 0.7 and 0.9 with a depth of field of 0.4:
// the focus-blur pass writes 0, 1/2 and 1 in red, and the bloom compose mixes a red scene with
// its blue blurred copy by those amounts.
TEST_F(POSTEFFECTGLTEST, FocusBlurPassMixesInTheBlurredSceneByDistanceFromTheFocalPlane)
{
    SHADERDX9MASTER* m = Flat("strips", RGB(255, 255, 255), 0.0f);
    const float depths[3] = {0.5f, 0.7f, 0.9f};
    LITQUAD a(renderer, -1, -1, -0.25f, 1, depths[0]), b(renderer, -0.25f, -1, 0.5f, 1, depths[1]),
        c(renderer, 0.5f, -1, 1, 1, depths[2]);
    a.material = b.material = c.material = m;
    renderer.GetShaderConstants()->g_zBlurOptions = VECTOR4(0.5f, 0.4f, 1.0f, 0.0f);
    GIVENTEXTURE* focus = Target("focus");
    renderer.passMode = RENDERPASS::MODE_FOCUSBLUR;
    const std::vector<uint8_t> amounts = DrawInto(focus, {&a, &b, &c});
    renderer.passMode = 0;
    auto strip = [](uint32_t column) { return column < 12 ? 0 : column < 24 ? 1 : 2; };
    const double amount[3] = {0.0, 0.5, 1.0};
    for (uint32_t column = 0; column < kSide; ++column)
        EXPECT_NEAR(amounts[(size_t(16) * kSide + column) * 4 + 2], 255.0 * amount[strip(column)], 1.5) << column;

    TEXTUREMASTER* black = Colour("black", RGB(0, 0, 0));
    TEXTUREMASTER* scene = Colour("scene", RGB(200, 0, 0));
    TEXTUREMASTER* blurred = Colour("blurred", RGB(0, 0, 160));
    renderer.GetShaderConstants()->g_bloomRenderOptions = VECTOR4(1.0f, 0.0f, 1.0f, 0.0f);
    renderer.GetShaderConstants()->g_auxiliary0 = VECTOR4();
    const std::vector<uint8_t> frame = Screen("post_focus_blur.png", "bloom3/render_vs", "bloom3/render_ps",
                                              {{0, black}, {1, scene}, {2, blurred}, {3, focus}});
    ASSERT_FALSE(frame.empty());
    for (uint32_t column = 0; column < kSide; ++column) {
        const double t = amount[strip(column)];
        EXPECT_NEAR(Channel(frame, column, 20, 0), 200.0 * (1.0 - t), 2.0) << column;
        EXPECT_NEAR(Channel(frame, column, 20, 2), 160.0 * t, 2.0) << column;
    }
    EXPECT_TRUE(errors.Take().empty());
}

// The bloom-and-focus pass writes the focus amount in red and the bloom factor in green, each
// only while its option (and, for bloom, the renderer's bloom strength) is on.
TEST_F(POSTEFFECTGLTEST, BloomAndFocusPassWritesFocusInRedAndBloomInGreen)
{
    SHADERDX9MASTER* m = Flat("both", RGB(255, 255, 255), 0.6f);
    LITQUAD quad(renderer, -1, -1, 1, 1, 0.7f);
    quad.material = m;
    renderer.GetShaderConstants()->g_zBlurOptions = VECTOR4(0.5f, 0.4f, 1.0f, 0.0f);
    GIVENTEXTURE* mask = Target("mask");
    renderer.passMode = RENDERPASS::MODE_BLOOMANDFOCUSBLUR;
    renderer.bloomStrength = 1.0f;
    const struct {
        bool bloom, focus;
    } cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    for (const auto& k : cases) {
        renderer.SetOptionValue(OPT_BLOOM, k.bloom ? 1 : 0);
        renderer.SetOptionValue(OPT_FOCUSBLUR, k.focus ? 1 : 0);
        const std::vector<uint8_t> written = DrawInto(mask, {&quad});
        const uint8_t* p = &written[(size_t(16) * kSide + 16) * 4];
        EXPECT_NEAR(p[2], k.focus ? 127.5 : 0.0, 1.5) << k.bloom << k.focus;
        EXPECT_NEAR(p[1], k.bloom ? 0.6 * 255.0 : 0.0, 1.5) << k.bloom << k.focus;
    }
    renderer.passMode = 0;
    EXPECT_TRUE(errors.Take().empty());
}

// The edge pass over a white scene, reading a texture whose depth (alpha) steps from 0.2 to 0.8
// between its columns 15 and 16 under one flat normal: those two columns darken by the edge
// intensity, the rest stay white.
TEST_F(POSTEFFECTGLTEST, GridRenderDarkensWhereTheDepthSteps)
{
    Image("depths", kSide, kSide, [](uint32_t x, uint32_t) {
        return RGBA{128, 128, 255, uint8_t(x < 16 ? 51 : 204)};
    });
    auto* depths = static_cast<TEXTUREMASTER*>(textures->FindMaster("depths"));
    depths->AddRef();
    held.push_back(depths);
    if (BGLOADINGITEM* item = depths->LoadingItem())
        BGLOADERS::Current()->LoadNow(item);
    BGLOADERS::Current()->DrainDoneList();
    TEXTUREMASTER* white = Colour("white", RGB(255, 255, 255));
    SHADERCONSTANTS& c = *renderer.GetShaderConstants();
    c.g_gpuAux[0] = VECTOR4(1.0f, 0.75f, 0.5f, 0.1f); // width, intensity, normal and depth thresholds
    c.g_gpuAux[1] = VECTOR4(1.0f, 1.0f, 0.5f, 0.1f);  // sensitivities
    const std::vector<uint8_t> frame =
        Screen("post_grid_render.png", "vfx/fullScreenVS", "vfx/gridRenderPS", {{0, white}, {1, depths}});
    ASSERT_FALSE(frame.empty());
    for (uint32_t column = 0; column < kSide; ++column) {
        const bool edge = column == 15 || column == 16;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(Channel(frame, column, 9, k), edge ? 255.0 * 0.25 : 255.0, 1.5) << column;
    }
    EXPECT_TRUE(errors.Take().empty());
}

} // namespace
