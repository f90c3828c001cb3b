// Which UV set each layer of a composite material reads, through the built-in programs on the
// OpenGL back end: the quad's two sets run in opposite directions across it, so every choice of
// channels, the swap included, shows its own colours. Label gl.
#include "LitGlFixture.h"

#include <gtest/gtest.h>

using namespace vossik;
using gltest::LITQUAD;

namespace {

class LAYERCHANNELGLTEST : public gltest::LITGLTEST {};

TEST_F(LAYERCHANNELGLTEST, EachLayerReadsTheSetItsChannelNames)
{
    // Layer 0 multiplies "first" by white, layer 1 adds "second"; each is split into a left and
    // a right half. A pixel on the left is on the left of set 0 and on the right of set 1.
    const RGBA first[2] = {{200, 0, 0, 255}, {0, 200, 0, 255}}, second[2] = {{10, 20, 30, 255}, {40, 50, 60, 255}};
    Image("first", 4, 4, [&](uint32_t x, uint32_t) { return first[x / 2]; });
    Image("second", 4, 4, [&](uint32_t x, uint32_t) { return second[x / 2]; });
    struct CASE {
        int32_t channel0, channel1;
    };
    const CASE cases[] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
    for (const CASE& c : cases) {
        const std::string name = "channels" + std::to_string(c.channel0) + std::to_string(c.channel1);
        auto* m = static_cast<SHADERDX9MASTER*>(materials->CreateAndAddMaster(name.c_str()));
        m->SetLighting(false);
        m->SetFog(false);
        m->SetBlend(SHADERMASTER::BLEND_REPLACE);
        m->SetZTest(false);
        m->SetFiltering(FILTER_NONE);
        m->SetDiffuseColor(RGB(255, 255, 255));
        m->SetLayers(2);
        for (int32_t layer = 0; layer < 2; ++layer) {
            m->SetLayersSource(layer, SHADERMASTER::SOURCE_TEXTURE);
            m->SetLayersDiffuseName(layer, layer == 0 ? "first" : "second");
            m->SetLayersUVChannel(layer, layer == 0 ? c.channel0 : c.channel1);
        }
        m->SetLayersBlend(0, SHADERMASTER::LAYER_MULTIPLY);
        m->SetLayersBlend(1, SHADERMASTER::LAYER_ADD);
        Prepare(m);
        LITQUAD quad(renderer, -1, -1, 1, 1, 0.5f);
        quad.material = m;
        quad.format = VF_POSNORMALTEX2;
        quad.mirrorSecondSet = true;
        const std::vector<uint8_t> frame = Draw((name + ".png").c_str(), {&quad});
        ASSERT_FALSE(frame.empty());
        for (uint32_t column : {2u, kSide - 3}) {
            const int left = column < kSide / 2 ? 0 : 1; // half of set 0; set 1 gives the other
            const RGBA a = first[c.channel0 == 0 ? left : 1 - left], b = second[c.channel1 == 0 ? left : 1 - left];
            const int expected[3] = {a.r + b.r, a.g + b.g, a.b + b.b};
            for (uint32_t row : {2u, kSide / 2, kSide - 3})
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(Channel(frame, column, row, k), expected[k], 2)
                        << "layer channels " << c.channel0 << c.channel1 << " at " << column << "," << row;
        }
    }
    EXPECT_TRUE(errors.Take().empty());
}

} // namespace
