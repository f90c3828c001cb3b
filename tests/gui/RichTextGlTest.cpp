// A rich text drawn by the Direct3D 9 renderer on the OpenGL back end into a 640 x 480 frame
// cleared black: the default font at Scale (0.0625, 0.125), text "<:color,255 0 0>AA<:color,255
// 255 255>AA". Each A's texels are located from its decal's placement; the pixel nearest the
// centre of a set texel reads red in the first A and white in the third, a clear texel black.
// Label gl.
#include "GuiGlWorld.h"

#include "gui/text/FontBitmap.h"
#include "gui/controls/GuiRichText.h"

#include <array>
#include <cmath>

using namespace vossik;

namespace {

constexpr uint32_t kWidth = 640, kHeight = 480;

class RICHTEXTGLTEST : public guitest::GUIGLWORLD {
protected:
    void SetUp() override
    {
        SetUpWorld(kWidth, kHeight);
        if (IsSkipped() || HasFatalFailure())
            return;
        rich = new GUIRICHTEXTMANAGER();
        registry->AddManager(rich, "GUIRICHTEXT", 0x19);
    }

    GUIRICHTEXTMANAGER* rich = nullptr; // owned by the registry
};

TEST_F(RICHTEXTGLTEST, ColourTagsTintTheirCharacters)
{
    fonts->BuildDefaultFont();
    // What the loader threads would load: the default font's page decal, material and texture.
    LoadDecal(TEXTMANAGER::kDefaultMaterial);
    auto* t = static_cast<GUIRICHTEXTMASTER*>(rich->CreateAndAddMaster("rt"));
    t->SetFont(0, LITESTRING(TEXTMANAGER::kDefaultFont));
    t->SetScale(VECTOR2(0.0625f, 0.125f));
    t->SetAlignment(1);
    t->SetAlignmentV(1);
    auto* screen = static_cast<GUIGROUPMASTER*>(groups->CreateAndAddMaster("screen"));
    screen->SetControl(0, LITESTRING("GRTX:rt"));
    screen->SetControlName(0, LITESTRING("rt"));
    StartGui();
    gui->SetScreen("screen");
    auto* c = dynamic_cast<GUIRICHTEXT*>(static_cast<GUIGROUP*>(gui->GetCurrentScreen())->FindControl("rt"));
    ASSERT_NE(c, nullptr);
    c->SetText(LITESTRINGW(u"<:color,255 0 0>AA<:color,255 255 255>AA"));
    gui->FrameUpdate();
    std::vector<DECALRESOURCE*> shown;
    for (int32_t i = 0; i < 4; ++i) {
        DECALRESOURCE* d = c->NodeDecal(i);
        ASSERT_NE(d, nullptr) << i;
        ASSERT_FLOAT_EQ(d->opacity, 1.0f) << i;
        shown.push_back(d);
    }
    const std::vector<uint8_t> pixels = Draw(shown);
    ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight * 4);
    // The pixel nearest a texel's centre, from the decal's centre and size (GUI units: the
    // 4:3 frame spans 0..1 both ways).
    auto texel = [&](const DECALRESOURCE* d, int x, int y) {
        const VECTOR2 centre = d->GetScreenPos(), size = d->GetScale2D();
        const double px = (centre.x - size.x / 2.0 + (x + 0.5) * size.x / 8.0) * kWidth;
        const double py = (centre.y - size.y / 2.0 + (y + 0.5) * size.y / 16.0) * kHeight;
        const uint8_t* p = pixels.data() + (size_t(std::lround(py - 0.5)) * kWidth + size_t(std::lround(px - 0.5))) * 4;
        return std::array<int, 3>{p[2], p[1], p[0]}; // R, G, B
    };
    uint8_t rows[16];
    FontBitmapGlyph('A' - kFontBitmapFirst, rows);
    int set = 0, clear = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool bit = (rows[y] >> (7 - x)) & 1;
            const std::array<int, 3> first = texel(shown[0], x, y), third = texel(shown[2], x, y);
            if (bit) {
                ++set;
                EXPECT_GE(first[0], 200) << x << "," << y;
                EXPECT_LE(first[1], 40) << x << "," << y;
                EXPECT_LE(first[2], 40) << x << "," << y;
                for (int ch = 0; ch < 3; ++ch)
                    EXPECT_GE(third[ch], 200) << x << "," << y << " channel " << ch;
            } else {
                ++clear;
                for (int ch = 0; ch < 3; ++ch) {
                    EXPECT_LE(first[ch], 40) << x << "," << y << " channel " << ch;
                    EXPECT_LE(third[ch], 40) << x << "," << y << " channel " << ch;
                }
            }
        }
    EXPECT_GT(set, 10);
    EXPECT_GT(clear, 10);
}

} // namespace
