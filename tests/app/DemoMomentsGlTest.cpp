// Moments of the demo level staged by the test's copy of the content and kept frame by frame on a
// display of the test's own (its scripts print a line, the game keeps the frames that follow it),
// then measured by demo_measures.py. Label gl.
#include "FrameMeasures.h"
#include "OnDisplay.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace ondisplay;

// Plays the demo on the display with the content changed after the line "    print('playing')"
// of its scripts by `staged` (Lua lines), keeping the frames `after` frames past the first print of
// `line`, and the one five frames into play. Their files, in that order, once the last is kept.
std::vector<std::string> KeptFrames(OWNRUN& run, const XDISPLAY& d, const std::string& staged, const std::string& line,
                                    const std::vector<int>& after)
{
    const std::string playing = "    print('playing')\n";
    EXPECT_TRUE(ReplaceIn(run.Content("data/templates/scripts.qxr"), playing, playing + staged));
    EXPECT_EQ(run.Pack().code, 0);
    const fs::path frames = run.root / "frames";
    fs::create_directories(frames);
    std::string at = "playing+5";
    std::vector<std::string> kept{(frames / "playing+5_1.png").string()};
    std::string name = line;
    for (char& c : name)
        c = std::isalnum((unsigned char)c) ? c : '_';
    for (int n : after) {
        at += "," + line + "+" + std::to_string(n);
        kept.push_back((frames / (name + (n ? "+" + std::to_string(n) : std::string()) + "_1.png")).string());
    }
    setenv("VOSSIK_FRAMES_PNG", frames.c_str(), 1);
    setenv("VOSSIK_FRAMES_PNG_AT", at.c_str(), 1);
    GAME game(run, d, "-demo");
    unsetenv("VOSSIK_FRAMES_PNG");
    unsetenv("VOSSIK_FRAMES_PNG_AT");
    EXPECT_TRUE(game.WaitFor(line, 600)) << game.Out() << game.Reports();
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(kept.back()) || game.Exited(); }, 900)) << game.Out();
    return kept;
}

// The camera's pan from room 1 to room 2: wherever it looks the level has ground or walls. Between
// the rooms the void used to show through (the clear colour) in two walled pits beside the
// corridor, a third of the view for about a second. The fighters are sent on to room 2 a moment
// into play, as the cleared room 1 does, so the pan comes without the first room's fight; every
// other frame is kept while the camera pans (it reaches room 2 within some 20 frames), then every
// twelfth as the fight goes on there. Measured: "void", pixels of the clear colour in patches.
TEST(DemoMoments, ThePanFromRoomOneToRoomTwoCrossesNoVoid)
{
    VOSSIK_NEED_DISPLAY_TOOLS();
    XDISPLAY d(480, 270);
    ASSERT_TRUE(d.Ok());
    OWNRUN run("pan");
    std::vector<int> after;
    for (int n = 0; n <= 240; n += n < 40 ? 2 : 12)
        after.push_back(n);
    const std::vector<std::string> kept =
        KeptFrames(run, d, "    Delay(1, \"print('jump') game.JumpToNextRoom()\")\n", "jump", after);
    ASSERT_FALSE(HasFailure());
    const std::vector<framemeasures::MEASURES> measures = framemeasures::MeasureFrames(kept);
    for (size_t i = 0; i < kept.size(); ++i)
        EXPECT_EQ(framemeasures::ValueOf(measures[i], "void"), 0.0) << kept[i];
}

// A fallen fighter's revive bar stands over it on the screen, and near the view's top edge it
// reaches the HUD's top row: the HUD's names stay whole over it (the bar covered "Rook 2", whose
// letters then stood 4 pixels high instead of 11). Staged at 640 x 360: slot 2's fighter falls
// near the top right of the view, under its own name, and a mate revives it (the revive group
// prints a line when it shows). Measured: "names", the height of each name's letters.
TEST(DemoMoments, ARevivedFightersBarStaysUnderTheHudsNames)
{
    VOSSIK_NEED_DISPLAY_TOOLS();
    XDISPLAY d(640, 360);
    ASSERT_TRUE(d.Ok());
    OWNRUN run("revive");
    ASSERT_TRUE(ReplaceIn(run.Content("data/templates/guigroup.qxr"),
                          "<p n=\"ControlName\" i=\"0\">work</p>",
                          "<p n=\"ControlName\" i=\"0\">work</p><p n=\"OnActivateCommand\" l=\"lua\">print('revive shown')</p>"));
    const std::vector<std::string> kept = KeptFrames(
        run, d, "    Delay(2, \"game.player1.Pos = CreateV3(-7, 0, -5.5) game.player1.Kill()\")\n", "revive shown",
        {2, 6, 10, 14, 18});
    ASSERT_FALSE(HasFailure());
    const std::vector<framemeasures::MEASURES> measures = framemeasures::MeasureFrames(kept);
    const std::vector<double> before = measures[0].count("names") ? measures[0].at("names") : std::vector<double>();
    ASSERT_EQ(before.size(), 8u) << kept[0];
    for (size_t i = 1; i < kept.size(); ++i) {
        const auto names = measures[i].find("names");
        ASSERT_NE(names, measures[i].end()) << kept[i];
        for (size_t k = 4; k < 8; ++k)
            EXPECT_EQ(names->second[k], before[k]) << kept[i] << ": name " << k - 3;
    }
}

} // namespace
