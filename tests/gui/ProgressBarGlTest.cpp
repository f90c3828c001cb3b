// A progress bar drawn by the Direct3D 9 renderer on the OpenGL back end into an 800 x 600 frame
// cleared black: at the centre of the screen, CtrlSize (0.5, 0.1), no background, a 256 x 4
// black-to-white ramp (made in code) as its fill, value 25 of 0..100. The fill covers x 200-300
// and y 270-330 and shows the left quarter of the ramp, cut and not squeezed. Label gl.
#include "GuiGlWorld.h"

#include "gui/controls/GuiProgressBar.h"

#include <cstring>

using namespace guitest;

namespace {

class PROGRESSBARGLTEST : public GUIGLWORLD {
protected:
    void SetUp() override { SetUpWorld(800, 600); }
    // The ramp texture (texel x has the value x), its point-sampled material and its decal.
    void RampTemplate()
    {
        ramp.reset(RENDERPLUGINS.IMAGELOADER ? RENDERPLUGINS.IMAGELOADER() : nullptr);
        ASSERT_NE(ramp, nullptr);
        ASSERT_TRUE(ramp->Create2D(IMAGEFORMAT_RGB, 256, 4));
        uint8_t* data = static_cast<uint8_t*>(ramp->GetData());
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 256; ++x)
                std::memset(data + (y * 256 + x) * 3, int(x), 3);
        ImageDecal("ramp", ramp.get());
    }

    std::unique_ptr<IMAGELOADER> ramp;
};

TEST_F(PROGRESSBARGLTEST, QuarterFillShowsTheLeftQuarterOfItsTexture)
{
    RampTemplate();
    auto* bars = new GUIPROGRESSBARMANAGER();
    registry->AddManager(bars, "GUIPROGRESSBAR", 0x19);
    auto* t = static_cast<GUIPROGRESSBARMASTER*>(bars->CreateAndAddMaster("bar"));
    t->SetCtrlSize(VECTOR2(0.5f, 0.1f));
    t->SetRange(VECTOR2(0.0f, 100.0f));
    TEXTUREVALUE fill;
    fill.name.Assign("ramp");
    t->SetProgressTexture(fill);
    auto* screen = static_cast<GUIGROUPMASTER*>(groups->CreateAndAddMaster("screen"));
    screen->SetControl(0, LITESTRING("GPGB:bar"));
    screen->SetControlName(0, LITESTRING("bar"));
    StartGui()->SetScreen("screen");
    auto* bar = dynamic_cast<GUIPROGRESSBAR*>(static_cast<GUIGROUP*>(gui->GetCurrentScreen())->FindControl("bar"));
    ASSERT_NE(bar, nullptr);
    bar->SetValue(25.0f);
    gui->FrameUpdate();
    DECALRESOURCE* piece = dynamic_cast<DECALRESOURCE*>(registry->GetResourceById(bar->fillPiece));
    ASSERT_NE(piece, nullptr);

    const std::vector<uint8_t> pixels = Draw({piece});
    ASSERT_EQ(pixels.size(), size_t(width) * height * 4);
    struct SPOT {
        uint32_t x, y;
        int value, tolerance;
    };
    // Inside: the ramp's left quarter (a squeezed fill would read about 250 near its right edge).
    for (const SPOT& s : {SPOT{250, 300, 32, 10}, SPOT{298, 300, 64, 10}, SPOT{298, 328, 64, 10},
                          // Outside: the black clear.
                          SPOT{350, 300, 0, 10}, SPOT{550, 300, 0, 10}, SPOT{250, 266, 0, 10}, SPOT{250, 334, 0, 10},
                          SPOT{196, 300, 0, 10}, SPOT{303, 300, 0, 10}})
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(At(pixels, s.x, s.y, c), s.value, s.tolerance) << s.x << "," << s.y << " channel " << c;
}

} // namespace
