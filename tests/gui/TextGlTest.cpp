// A text in the default font drawn by the Direct3D 9 renderer on the OpenGL back end, through the
// built-in programs of its own material, into a 640 x 480 frame cleared black: a white "A" at
// scale (0.0625, 0.125) centred on the frame makes each pixel of its 8 x 16 cell a 5 x 5 block
// from (300, 200). The centre pixel of each block is read against the glyph's bits. Label gl.
#include "GuiGlWorld.h"

#include "gui/text/FontBitmap.h"
#include "gui/text/TextMaster.h"
#include "gui/text/TextResource.h"

#include <iostream>
#include <sstream>

using namespace guitest;

namespace {

constexpr uint32_t kWidth = 640, kHeight = 480;
constexpr uint32_t kBlock = 5;                 // frame pixels a glyph pixel covers each way
constexpr uint32_t kLeft = 300, kTop = 200;    // the cell's top-left corner in the frame
constexpr uint32_t kCellWidth = 8, kCellHeight = 16;
constexpr uint8_t kSetAtLeast = 224, kClearAtMost = 32;

class TEXTGLTEST : public GUIGLWORLD {
protected:
    void SetUp() override { SetUpWorld(kWidth, kHeight); }
    // The text's character decals (one for a single letter).
    static std::vector<DECALRESOURCE*> CharacterDecals(TEXTRESOURCE* text)
    {
        std::vector<DECALRESOURCE*> shown;
        for (uint32_t i = 0; i < text->CharacterCount(); ++i)
            if (DECALRESOURCE* d = text->CharacterDecal(i))
                shown.push_back(d);
        EXPECT_EQ(shown.size(), 1u);
        return shown;
    }
};

TEST_F(TEXTGLTEST, DefaultFontLetterCoversFiveByFiveBlocksPerGlyphPixel)
{
    fonts->BuildDefaultFont();
    auto* font = dynamic_cast<TEXTMASTER*>(fonts->FindMaster(TEXTMANAGER::kDefaultFont));
    ASSERT_NE(font, nullptr);
    LoadDecal(TEXTMANAGER::kDefaultMaterial);
    auto* text = dynamic_cast<TEXTRESOURCE*>(registry->GetResourceById(font->id));
    ASSERT_NE(text, nullptr);
    text->SetActive(true);
    text->SetScale(0.0625f, 0.125f, 1.0f);
    text->SetScreenPosition(0.5f, 0.5f);
    text->SetBaseColor(RGB(255, 255, 255));
    text->SetText(u"A");
    text->Step();

    const std::vector<uint8_t> pixels = Draw(CharacterDecals(text));
    ASSERT_EQ(pixels.size(), size_t(width) * height * 4);
    uint8_t rows[16];
    FontBitmapGlyph('A' - kFontBitmapFirst, rows);
    int set = 0;
    std::ostringstream picture; // the centre pixels' red channel, for a failing run
    for (uint32_t y = 0; y < kCellHeight; ++y) {
        for (uint32_t x = 0; x < kCellWidth; ++x) {
            const uint32_t px = kLeft + x * kBlock + kBlock / 2, py = kTop + y * kBlock + kBlock / 2;
            const uint8_t* p = pixels.data() + (size_t(py) * kWidth + px) * 4;
            const bool bit = (rows[y] >> (7 - x)) & 1;
            set += bit;
            picture << int(p[2]) << (x + 1 < kCellWidth ? " " : "\n");
            for (int c = 0; c < 3; ++c) {
                if (bit)
                    EXPECT_GE(p[c], kSetAtLeast) << "glyph pixel " << x << "," << y << " channel " << c;
                else
                    EXPECT_LE(p[c], kClearAtMost) << "glyph pixel " << x << "," << y << " channel " << c;
            }
        }
    }
    EXPECT_GT(set, 0);
    // Outside the cell the frame stays black.
    for (const auto& spot : {std::pair{kLeft - 3, kTop + 40}, {kLeft + 43, kTop + 40}, {320u, kTop - 3}, {320u, kTop + 83}})
        for (int c = 0; c < 3; ++c)
            EXPECT_LE(pixels[(size_t(spot.second) * kWidth + spot.first) * 4 + c], kClearAtMost);
    if (HasFailure())
        std::cout << "centre pixels, red:\n" << picture.str();
    EXPECT_EQ(errors.Take(), std::vector<std::string>{});
}

} // namespace
