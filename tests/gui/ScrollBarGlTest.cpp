// A scroll bar drawn by the Direct3D 9 renderer on the OpenGL back end into an 800 x 600 frame
// cleared black: at the centre of the screen, CtrlSize (0.5, 0.05), a grey (128) track and a red
// thumb, value 5 of 0..10. The thumb (30 x 30 pixels) sits at the centre over the track, which
// spans x 200-600 and y 285-315. Label gl.
#include "GuiGlWorld.h"

#include "gui/controls/GuiScrollBar.h"

using namespace guitest;

namespace {

class SCROLLBARGLTEST : public GUIGLWORLD {
protected:
    void SetUp() override { SetUpWorld(800, 600); }
};

TEST_F(SCROLLBARGLTEST, RedThumbAtTheMiddleOfAGreyTrack)
{
    registry->AddManager(new GUISCROLLBARMANAGER(), "GUISCROLLBAR", 0x19);
    ColourDecal("grey", RGB(128, 128, 128));
    ColourDecal("red", RGB(255, 0, 0));
    auto* t = static_cast<GUISCROLLBARMASTER*>(registry->FindManager("GUISCROLLBAR")->CreateAndAddMaster("bar"));
    t->SetCtrlSize(VECTOR2(0.5f, 0.05f));
    t->SetRange(VECTOR2(0.0f, 10.0f));
    TEXTUREVALUE track, thumb;
    track.name.Assign("grey");
    thumb.name.Assign("red");
    t->SetBackground(track);
    t->SetScroller(thumb);
    // Showing the screen hovers the bar: the rollover pieces take the track's and thumb's places.
    t->SetRollBackground(track);
    t->SetRollScroller(thumb);
    auto* screen = static_cast<GUIGROUPMASTER*>(groups->CreateAndAddMaster("screen"));
    screen->SetControl(0, LITESTRING("GBAR:bar"));
    screen->SetControlName(0, LITESTRING("bar"));
    StartGui()->SetScreen("screen");
    auto* bar = dynamic_cast<GUISCROLLBAR*>(static_cast<GUIGROUP*>(gui->GetCurrentScreen())->FindControl("bar"));
    ASSERT_NE(bar, nullptr);
    bar->SetValue(5.0f);
    gui->FrameUpdate();
    // The shown piece of the track, then of the thumb.
    std::vector<DECALRESOURCE*> shown;
    for (int part : {GUISCROLLBAR::PART_TRACK, GUISCROLLBAR::PART_THUMB})
        for (int piece : {part, part + GUISCROLLBAR::kRollover})
            if (DECALRESOURCE* d = Decal(bar->pieces[piece]); d && d->Active())
                shown.push_back(d);
    ASSERT_EQ(shown.size(), 2u);

    const std::vector<uint8_t> pixels = Draw(shown);
    ASSERT_EQ(pixels.size(), size_t(width) * height * 4);
    EXPECT_GE(At(pixels, 400, 300, 2), 200);
    EXPECT_LE(At(pixels, 400, 300, 1), 40);
    EXPECT_LE(At(pixels, 400, 300, 0), 40);
    struct SPOT {
        uint32_t x, y;
        int value;
    };
    // The track beside the thumb, then the black clear above, below and past the ends.
    for (const SPOT& s : {SPOT{300, 300, 128}, SPOT{380, 300, 128}, SPOT{500, 310, 128}, SPOT{400, 280, 0},
                          SPOT{400, 320, 0}, SPOT{190, 300, 0}, SPOT{610, 300, 0}})
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(At(pixels, s.x, s.y, c), s.value, 10) << s.x << "," << s.y << " channel " << c;
    EXPECT_EQ(errors.Take(), std::vector<std::string>{});
}

} // namespace
