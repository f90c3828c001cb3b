// A cursor's picture drawn by the Direct3D 9 renderer on the OpenGL back end into an 800 x 600
// frame: a screen group with a mouse area activates a MENU cursor whose decal shows a red
// texture at (0.04, 0.04) of the frame; the pointer at (0.25, 0.25) puts it around pixel
// (200, 150) and the rest stays black. Label gl: runs under xvfb-run.
#include "GuiGlWorld.h"

#include "gui/system/GuiInput.h"

using namespace guitest;

namespace {

class CURSORGLTEST : public GUIGLWORLD {
protected:
    void SetUp() override { SetUpWorld(800, 600); }
};

TEST_F(CURSORGLTEST, TheMenuCursorShowsItsPictureAtThePointer)
{
    ColourDecal("pointer", RGB(255, 0, 0));
    auto* menu = static_cast<CURSORMASTER*>(cursors->CreateAndAddMaster("menu"));
    TEXTUREVALUE picture;
    picture.name.Assign("pointer");
    menu->SetTexture(picture);
    menu->SetSize(VECTOR2(0.04f, 0.04f));
    auto* screen = static_cast<GUIGROUPMASTER*>(groups->CreateAndAddMaster("screen"));
    screen->SetCursor(LITESTRING("menu"));
    screen->SetMouseAreaSize(VECTOR2(0.5f, 0.5f));
    StartGui()->SetScreen("screen");
    CURSORMANAGER::FlushRebuilds();
    ASSERT_TRUE(menu->active);
    ASSERT_NE(gui->Router(), nullptr);
    gui->Router()->OnMouseMove(IINPUT::MouseRecord(0, MOUSEPOSITION{0.25f, 0.25f}));
    auto* decal = dynamic_cast<DECALRESOURCE*>(registry->GetResourceById(menu->decal));
    ASSERT_NE(decal, nullptr);

    const std::vector<uint8_t> pixels = Draw({decal});
    ASSERT_EQ(pixels.size(), size_t(width) * height * 4);
    auto at = [&](uint32_t x, uint32_t y) { return pixels.data() + (size_t(y) * width + x) * 4; };
    const uint8_t* cursor = at(200, 150);
    EXPECT_GE(cursor[2], 200);
    EXPECT_LE(cursor[1], 40);
    EXPECT_LE(cursor[0], 40);
    const uint8_t* middle = at(400, 300);
    EXPECT_LE(middle[2], 10);
    EXPECT_LE(middle[1], 10);
    EXPECT_LE(middle[0], 10);
    // The picture covers 0.04 of the frame around the pointer: 32 x 24 pixels.
    EXPECT_GE(at(188, 140)[2], 200);
    EXPECT_LE(at(230, 150)[2], 10);
    EXPECT_EQ(errors.Take(), std::vector<std::string>{});
}

} // namespace
