// scripts/demo.sh's own example, "--screen 640x360", with no saved settings: a display smaller than
// the game's first size (800 x 600), which the game used to leave without a window or a word (exit
// 1). The game fills that display: the title and the play are drawn at 640 x 360, the title in its
// gold and the play with the HUD's life bars and legible names (measured by
// tests/app/demo_measures.py). Once the
// play's frame is kept the game is asked to close, as a window manager asks it, so that the test
// does not wait for the level's end on the software rasteriser; demo.sh then ends as after any
// played level. Label gl: demo.sh starts its own virtual display (xvfb-run).
#include "DemoRun.h"
#include "FrameMeasures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace demorun;
using namespace framemeasures;

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Polls every 100 ms for up to `seconds`: the machine may be busy.
bool PollUntil(const std::function<bool()>& done, int seconds)
{
    for (int i = 0; i < seconds * 10 && !done(); ++i)
        usleep(100000);
    return done();
}

TEST(DemoOnSmallScreen, ScreenOf640x360WithoutSettingsShowsTheTitleAndThePlay)
{
    if (testshell::Run("command -v xvfb-run >/dev/null 2>&1").code != 0)
        GTEST_SKIP() << "xvfb-run is missing (bash scripts/install-deps.sh --tests installs it)";
    SCRATCH scratch("small-screen");
    const std::string& root = scratch.path;
    const std::string frames = root + "/frames";
    const std::string title = frames + "/main_menu+5_1.png", play = frames + "/playing+40_1.png";
    const char* asan = std::getenv("ASAN_OPTIONS");
    // In a session of its own, whose id it writes first: the game is found in it and nowhere else.
    testshell::Run("cd " + root + " && (setsid bash -c 'echo $$ >group; exec env -u DISPLAY ASAN_OPTIONS=" +
                   (asan ? asan : "") + ":detect_leaks=0 VOSSIK_LOG=1 TEMP=" + root + " XDG_DOCUMENTS_DIR=" + root +
                   "/docs VOSSIK_INSTANCE_LOCK_DIR=" + root + "/lock bash " + VOSSIK_SOURCE_DIR +
                   "/scripts/demo.sh --game " + VOSSIK_BINARY_DIR + "/bin/vossik --short --screen 640x360 --frames-png " +
                   frames + " --at \"main menu+5,playing+40\" >out.txt 2>err.txt'; echo $? >rc) >/dev/null 2>&1 &");
    const auto ended = [&] { return !ReadText(root + "/rc").empty(); };
    ASSERT_TRUE(PollUntil([&] { return !ReadText(root + "/group").empty(); }, 30));
    const std::string group = std::to_string(std::atoi(ReadText(root + "/group").c_str()));
    const bool kept = PollUntil([&] { return std::filesystem::exists(play) || ended(); }, 1200);
    if (!ended()) {
        const std::string game = testshell::Run("pgrep -g " + group + " -x vossik").out;
        if (kept && !game.empty())
            testshell::Run("kill -TERM " + game);
        if (!PollUntil(ended, 180))
            testshell::Run("kill -KILL -- -" + group);
        PollUntil(ended, 30);
    }
    const std::string out = ReadText(root + "/out.txt"), err = ReadText(root + "/err.txt");
    ASSERT_TRUE(kept) << "the play's frame was not kept in 20 minutes\n" << out << err;
    EXPECT_EQ(std::atoi(ReadText(root + "/rc").c_str()), 0) << out << err;
    EXPECT_TRUE(InOrder(Lines(out), {"main menu", "loading", "playing"})) << out;
    ASSERT_TRUE(std::filesystem::exists(title)) << out << err;
    const std::vector<MEASURES> measured = MeasureFrames({title, play});
    const MEASURES &atTitle = measured[0], &inPlay = measured[1];
    EXPECT_EQ(atTitle.count("size") ? atTitle.at("size") : std::vector<double>(), (std::vector<double>{640, 360}));
    EXPECT_EQ(inPlay.count("size") ? inPlay.at("size") : std::vector<double>(), (std::vector<double>{640, 360}));
    EXPECT_GE(ValueOf(atTitle, "gold"), 0.002) << "the title's gold is missing";
    EXPECT_GE(ValueOf(inPlay, "green"), 0.005) << "the HUD's life bars are missing";
    // The HUD's names are about 10 pixels tall on this smallest screen (7 before), and stand out
    // from the floor under them as ordinary text must.
    const NAMES names = NamesOf(inPlay);
    for (int i = 0; i < 4; ++i) {
        EXPECT_GE(names.height[i], 10.0) << "name " << i + 1;
        EXPECT_GE(names.contrast[i], kLeastNameContrast) << "name " << i + 1;
    }
}

} // namespace
