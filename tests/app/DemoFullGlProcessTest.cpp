// The whole demo level on a display, as the README shows it: scripts/demo.sh keeps the frames of
// the level's events by the game's milestones (DemoEvents.h) and every thirtieth frame, at 800 x
// 450, drawn by Mesa's software rasteriser. Each event's frame must show its effect, the main menu
// its title, room 2 its environment-mapped gate, and no frame of play may burn out to white. With
// VOSSIK_DOCS_FRAMES=1 the frames the README links are written to docs/ from this run. Label slow:
// the whole level on a software rasteriser takes many minutes; DemoGlProcessTest checks the first
// room's events in CI.
#include "DemoEvents.h"
#include "DemoRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace demorun;
namespace fs = std::filesystem;

constexpr int kFullWidth = 800, kFullHeight = 450;

// The README's frames of the demo (docs/<name>.png) and the milestone frame each is; for a throw
// and a stand-up, kept in both rooms, the occurrence that shows it best.
struct DOCFRAME {
    const char* doc;
    const char* kept; // without the occurrence and ".png"
};
const DOCFRAME kDocFrames[] = {
    {"demo_menu.png", "main_menu+20"},   {"demo_throw.png", "trap_thrown+6"},  {"demo_capture.png", "capture_burst+6"},
    {"demo_crate.png", "crate_burst+30"}, {"demo_fall.png", "fighter_down+20"}, {"demo_standup.png", "fighter_up+6"},
    {"demo_room2.png", "room_2_locked+10"}, {"demo_score.png", "score+20"},
};

// The occurrence of a milestone's frame to show: the trail's best for a throw (six or fifteen
// frames after it), the first stand-up
// of a fighter whose fall was kept, else the first.
std::string Occurrence(const demoevents::MEASURES& m, const std::string& kept)
{
    int chosen = 1;
    if (kept == "trap_thrown+6") {
        double best = -1.0;
        std::string name = kept + "_1";
        for (const char* after : {"trap_thrown+6_", "trap_thrown+15_"})
            for (int k = 1; k <= 4; ++k)
                if (const double v = demoevents::One(m, "trail", after + std::to_string(k)); v > best)
                    best = v, name = after + std::to_string(k);
        return name + ".png";
    } else if (kept == "fighter_up+6") {
        for (int k = 4; k >= 1; --k) {
            const std::string n = std::to_string(k);
            const int fallen = demoevents::EmptyBar(demoevents::Values(m, "bars", "fighter_down+2_" + n));
            const std::vector<double> up = demoevents::Values(m, "bars", kept + "_" + n);
            if (fallen >= 0 && up.size() == 5 && up[size_t(fallen)] > 0.95)
                chosen = k;
        }
    }
    return kept + "_" + std::to_string(chosen) + ".png";
}

class WholeDemoOnDisplay : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!std::getenv("DISPLAY"))
            return;
        s_scratch = new SCRATCH("full-gl");
        s_frames = s_scratch->path + "/frames";
        const std::string settings = s_scratch->path + "/docs/Velmo/BrindlecourtHOR";
        fs::create_directories(settings);
        std::ofstream(settings + "/game.ini") << "[Renderer]\nWidth=" << kFullWidth << "\nHeight=" << kFullHeight << "\n";
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string env = std::string("-u DISPLAY ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0 ";
        const std::string screen = std::to_string(kFullWidth) + "x" + std::to_string(kFullHeight);
        s_result = new DEMORESULT(RunDemo(*s_scratch,
                                          "--every 30 --at '" + demoevents::MilestoneList(true) + "' --screen " + screen +
                                              " --frames-png " + s_frames,
                                          5400, env));
        s_events = new demoevents::MEASURES(demoevents::MeasureEvents(s_frames));
    }
    static void TearDownTestSuite()
    {
        delete s_events;
        delete s_result;
        delete s_scratch;
        s_events = nullptr;
        s_result = nullptr;
        s_scratch = nullptr;
    }
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display (run under xvfb-run)";
    }
    static SCRATCH* s_scratch;
    static DEMORESULT* s_result;
    static demoevents::MEASURES* s_events;
    static std::string s_frames;
};
SCRATCH* WholeDemoOnDisplay::s_scratch = nullptr;
DEMORESULT* WholeDemoOnDisplay::s_result = nullptr;
demoevents::MEASURES* WholeDemoOnDisplay::s_events = nullptr;
std::string WholeDemoOnDisplay::s_frames;

TEST_F(WholeDemoOnDisplay, PlaysBothRoomsAndKeepsTheFramesOfTheirEvents)
{
    const DEMORESULT& r = *s_result;
    EXPECT_EQ(r.code, 0) << r.out << Joined(r.errors);
    EXPECT_TRUE(InOrder(r.milestones, {"main menu", "loading", "playing", "crate burst", "trap thrown", "capture burst",
                                       "spirit captured", "room 1 cleared", "room 2 locked", "crate burst",
                                       "spirit captured", "room 2 cleared", "level end", "score", "main menu"}))
        << r.out;
    for (const DOCFRAME& f : kDocFrames)
        EXPECT_TRUE(fs::exists(s_frames + "/" + Occurrence(*s_events, f.kept))) << f.kept;
    demoevents::ExpectEventsShown(*s_events, true);
}

TEST_F(WholeDemoOnDisplay, NoFrameOfPlayBurnsOutToWhite)
{
    demoevents::ExpectNoWhiteOutInPlay(*s_events);
}

// At 800 x 450 the lamp's pool lies under a name: white letters on it measured 1.3.
TEST_F(WholeDemoOnDisplay, HudNamesStandOutFromTheFloor)
{
    demoevents::ExpectNamesLegibleInPlay(*s_events);
}

// The README links the frames of this run, and nothing of the demo it names is left unseen: each
// linked frame exists in docs/, and is written from this run when asked.
TEST_F(WholeDemoOnDisplay, TheReadmeLinksTheseFrames)
{
    const std::string source = VOSSIK_SOURCE_DIR;
    std::ifstream in(source + "/README.md");
    std::stringstream text;
    text << in.rdbuf();
    const std::string readme = text.str();
    std::set<std::string> linked;
    const std::regex link(R"(\(docs/(demo_[a-z0-9]+\.png)\))");
    for (auto it = std::sregex_iterator(readme.begin(), readme.end(), link); it != std::sregex_iterator(); ++it)
        linked.insert((*it)[1]);
    const bool write = std::getenv("VOSSIK_DOCS_FRAMES") && std::string(std::getenv("VOSSIK_DOCS_FRAMES")) == "1";
    for (const DOCFRAME& f : kDocFrames) {
        EXPECT_TRUE(linked.count(f.doc)) << "README does not link docs/" << f.doc;
        const std::string kept = s_frames + "/" + Occurrence(*s_events, f.kept);
        if (write && fs::exists(kept))
            fs::copy_file(kept, source + "/docs/" + f.doc, fs::copy_options::overwrite_existing);
        EXPECT_TRUE(fs::exists(source + "/docs/" + f.doc)) << f.doc;
    }
}

} // namespace
