// The interface's black veil drawn by the Direct3D 9 renderer on the OpenGL back end into a 64 x 48
// frame cleared white: its template uses a blended material of one black layer through the
// built-in programs. At opacity 0.5 every pixel is half grey; at opacity 0 the frame stays white.
// Label gl: runs under xvfb-run.
#include "GuiGlWorld.h"

using namespace guitest;

namespace {

constexpr D3DCOLOR kWhite = 0xFFFFFFFF;

class BLACKVEILGLTEST : public GUIGLWORLD {
protected:
    void SetUp() override { SetUpWorld(64, 48); }
    // The veil's template with a blended material of one black colour layer.
    void BlackVeilTemplate() { ColourDecal("black_screen", RGB(0, 0, 0), true); }
    // Pixels with a colour channel further than tolerance from the value; the first one reported.
    static int OffPixels(const std::vector<uint8_t>& pixels, int value, int tolerance)
    {
        int off = 0;
        for (size_t i = 0; i + 3 < pixels.size(); i += 4)
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(pixels[i + c]) - value) > tolerance) {
                    if (off == 0)
                        ADD_FAILURE() << "pixel " << i / 4 << " channel " << c << " is " << int(pixels[i + c]);
                    ++off;
                    break;
                }
        return off;
    }
};

TEST_F(BLACKVEILGLTEST, HalfOpacityHalvesTheWhiteFrameAndNoneLeavesIt)
{
    BlackVeilTemplate();
    StartGui();
    gui->SetBlackOpacity(0.5f);
    gui->FrameUpdate();
    auto* veil = dynamic_cast<DECALRESOURCE*>(registry->GetResourceById(gui->BlackDecal()));
    ASSERT_NE(veil, nullptr);

    std::vector<uint8_t> pixels = Draw({veil}, kWhite);
    ASSERT_EQ(pixels.size(), size_t(width) * height * 4);
    EXPECT_EQ(OffPixels(pixels, 128, 8), 0);

    // The veil is still held until the next frame, now drawn at opacity 0.
    gui->SetBlackOpacity(0.0f);
    pixels = Draw({veil}, kWhite);
    ASSERT_EQ(pixels.size(), size_t(width) * height * 4);
    EXPECT_EQ(OffPixels(pixels, 255, 2), 0);
    gui->FrameUpdate();
    EXPECT_FALSE(gui->BlackDecal().IsSet());
    EXPECT_EQ(errors.Take(), std::vector<std::string>{});
}

} // namespace
