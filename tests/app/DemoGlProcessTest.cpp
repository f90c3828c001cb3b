// The short demo run on a display: scripts/demo.sh --frames-png keeps every tenth frame drawn by
// the OpenGL back end, --at the frames of the level's events by the game's milestones (DemoEvents.h)
// and --wav the sound. Frames are told apart by what they show (the title's gold: the main menu;
// the HUD's life bars: play) and measured by tests/app/demo_measures.py; the thresholds are stated
// here, as shares of the frame. The run draws at 480 x 270 on a virtual display of its own: Mesa's
// software rasteriser costs in proportion to the pixels, and a frame of 800 x 600 made the run take
// most of its time limit on a loaded machine. The whole level, room 2 and its gate with it, is
// DemoFullGlProcessTest's. Label gl: runs under xvfb-run.
#include "DemoEvents.h"
#include "DemoRun.h"
#include "FrameMeasures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace demorun;

const std::string kMeasures = std::string(VOSSIK_SOURCE_DIR) + "/tests/app/demo_measures.py";
const std::string kFloor = std::string(VOSSIK_SOURCE_DIR) + "/content/data/art/textures/floor_stone.png";
constexpr int kWidth = 480, kHeight = 270;

// "key v1 v2 ..." lines of the measuring script; a line "frame PATH" starts the measures of
// that frame.
using MEASURES = std::map<std::string, std::vector<double>>;

std::vector<std::pair<std::string, MEASURES>> MeasureEach(const std::string& arguments)
{
    const testshell::SHELLRESULT r = testshell::Run("/usr/bin/python3 '" + kMeasures + "' " + arguments + " 2>&1");
    EXPECT_EQ(r.code, 0) << r.out;
    std::vector<std::pair<std::string, MEASURES>> each(1);
    for (const std::string& line : Lines(r.out)) {
        std::istringstream in(line);
        std::string key;
        in >> key;
        if (key == "frame") {
            std::string path;
            in >> path;
            each.emplace_back(path, MEASURES());
            continue;
        }
        for (double v; in >> v;)
            each.back().second[key].push_back(v);
    }
    return each;
}

MEASURES Measure(const std::string& arguments)
{
    return MeasureEach(arguments).front().second;
}

double One(const MEASURES& m, const char* key)
{
    const auto it = m.find(key);
    return it == m.end() || it->second.empty() ? -1.0 : it->second[0];
}

struct FRAME {
    std::string path;
    MEASURES m;
    bool menu = false, play = false;
};

class DemoOnDisplay : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!std::getenv("DISPLAY"))
            return;
        s_scratch = new SCRATCH("gl");
        const std::string frames = s_scratch->path + "/frames";
        s_wav = s_scratch->path + "/demo.wav";
        // The game starts full screen at the saved size, which is the virtual display's, in
        // Spanish: the texts the scripts make (the score panel's lines) follow the language too.
        const std::string settings = s_scratch->path + "/docs/Velmo/BrindlecourtHOR";
        std::filesystem::create_directories(settings);
        std::ofstream(settings + "/game.ini") << "[GUI]\nLanguage=spanish\n[Renderer]\nWidth=" << kWidth
                                              << "\nHeight=" << kHeight << "\n";
        // Mesa's driver is unloaded before the leak checker runs, so what it keeps cannot be told
        // from ours: leaks are checked by the headless run. Without DISPLAY, demo.sh starts the
        // display of the size given.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string env = std::string("-u DISPLAY ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0 ";
        const std::string screen = std::to_string(kWidth) + "x" + std::to_string(kHeight);
        s_result = new DEMORESULT(RunDemo(*s_scratch,
                                          "--short --every 10 --at '" + demoevents::MilestoneList(false) + "' --screen " +
                                              screen + " --frames-png " + frames + " --wav " + s_wav,
                                          850, env));
        std::vector<std::string> names;
        if (std::filesystem::is_directory(frames))
            for (const auto& entry : std::filesystem::directory_iterator(frames))
                if (entry.path().filename().string().rfind("frame_", 0) == 0)
                    names.push_back(entry.path().filename().string());
        s_events = new demoevents::MEASURES(demoevents::MeasureEvents(frames));
        std::sort(names.begin(), names.end());
        s_frames = new std::vector<FRAME>();
        std::string paths;
        for (const std::string& name : names)
            paths += " '" + frames + "/" + name + "'";
        std::vector<std::pair<std::string, MEASURES>> each;
        if (!names.empty())
            each = MeasureEach("frames '" + kFloor + "'" + paths);
        for (size_t i = 1; i < each.size(); ++i) {
            FRAME f;
            f.path = each[i].first;
            f.m = each[i].second;
            // The title's gold without life bars is the main menu; the life bars show in play only
            // (where the lamps' warm light may match the gold too).
            f.menu = One(f.m, "gold") >= 0.002 && One(f.m, "green") < 0.001;
            f.play = One(f.m, "green") >= 0.005;
            s_frames->push_back(f);
        }
    }
    static void TearDownTestSuite()
    {
        // A failure names the frames it judged: they stay.
        const ::testing::TestSuite* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
        if (s_scratch && suite && suite->Failed()) {
            s_scratch->keep = true;
            if (s_result)
                std::ofstream(s_scratch->path + "/out.txt") << s_result->out;
            std::printf("the run's frames and output stay in %s\n", s_scratch->path.c_str());
        }
        delete s_frames;
        delete s_events;
        delete s_result;
        delete s_scratch;
        s_frames = nullptr;
        s_events = nullptr;
        s_result = nullptr;
        s_scratch = nullptr;
    }
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display (run under xvfb-run)";
    }
    static std::vector<const FRAME*> Play()
    {
        std::vector<const FRAME*> play;
        for (const FRAME& f : *s_frames)
            if (f.play)
                play.push_back(&f);
        return play;
    }
    static SCRATCH* s_scratch;
    static DEMORESULT* s_result;
    static std::vector<FRAME>* s_frames;
    static demoevents::MEASURES* s_events;
    static std::string s_wav;
};
SCRATCH* DemoOnDisplay::s_scratch = nullptr;
DEMORESULT* DemoOnDisplay::s_result = nullptr;
std::vector<FRAME>* DemoOnDisplay::s_frames = nullptr;
demoevents::MEASURES* DemoOnDisplay::s_events = nullptr;
std::string DemoOnDisplay::s_wav;

TEST_F(DemoOnDisplay, KeepsEveryTenthFrameOfTheRoadThroughTheLevel)
{
    const DEMORESULT& r = *s_result;
    EXPECT_EQ(r.code, 0) << r.out << Joined(r.errors);
    EXPECT_TRUE(InOrder(r.milestones, {"main menu", "loading", "playing", "main menu"})) << r.out;
    ASSERT_GE(s_frames->size(), 10u);
    // Frames 10, 20, 30, ... and nothing else, each of the display's size.
    for (size_t i = 0; i < s_frames->size(); ++i) {
        const FRAME& f = (*s_frames)[i];
        char expected[32];
        std::snprintf(expected, sizeof expected, "frame_%06zu.png", (i + 1) * 10);
        EXPECT_EQ(std::filesystem::path(f.path).filename().string(), expected);
        const auto size = f.m.find("size");
        ASSERT_NE(size, f.m.end()) << f.path;
        EXPECT_EQ(size->second, (std::vector<double>{kWidth, kHeight})) << f.path;
    }
}

TEST_F(DemoOnDisplay, MainMenuIsAPictureNotAFlatScreen)
{
    size_t menus = 0;
    double colours = 0;
    for (const FRAME& f : *s_frames)
        if (f.menu) {
            ++menus;
            colours = std::max(colours, One(f.m, "colours"));
        }
    ASSERT_GT(menus, 0u) << "no frame shows the title";
    // A flat screen with a few buttons has tens of colours; the title picture has thousands.
    EXPECT_GE(colours, 500.0);
}

TEST_F(DemoOnDisplay, PlayFramesAreFilledAndLit)
{
    const std::vector<const FRAME*> play = Play();
    ASSERT_GE(play.size(), 3u) << "too few frames of play";
    size_t lit = 0;
    std::string seen;
    for (const FRAME* f : play) {
        // Rooms, walls and corridor fill the view: at most 5 % of it is the clear colour.
        EXPECT_LE(One(f->m, "clear"), 0.05) << f->path;
        // The floor's texture shown unlit has the same brightness all over (its stones' tints
        // average out in each cell); lit by the lamps, the spot, the moon and the light map, the
        // cells of the view differ by half again from darkest to brightest, and most differ from
        // the unlit texture by 15 % or more.
        const std::vector<double>& cells = f->m.at("cells");
        const double unlit = One(f->m, "unlit");
        const double low = *std::min_element(cells.begin(), cells.end());
        const double high = *std::max_element(cells.begin(), cells.end());
        size_t away = 0;
        for (double c : cells)
            if (std::abs(c - unlit) >= 0.15 * unlit)
                ++away;
        seen += f->path + ": cells " + std::to_string(low) + " to " + std::to_string(high) + ", " +
                std::to_string(away) + " away from " + std::to_string(unlit) + "\n";
        if (low > 0 && high / low >= 1.5 && away >= 8)
            ++lit;
    }
    // The score panel covers the middle of the last frames of play.
    EXPECT_GE(lit * 2, play.size()) << seen;
}

TEST_F(DemoOnDisplay, FightersCastShadowsOnTheFloor)
{
    // The moon's shadow of a fighter falls down and to the left of its feet on the screen.
    // Measured per fighter seen, the floor there over the floor in the mirrored sector down and
    // to the right: 0.99 to 1.0 (median) without shadow maps, 0.74 to 0.78 with them. Fighters in
    // the lamp's or the spot's own shadow, or beside a wall, scatter single values, so the test
    // takes the median.
    std::vector<double> ratios;
    for (const FRAME* f : Play()) {
        const auto it = f->m.find("shadow");
        if (it != f->m.end())
            ratios.insert(ratios.end(), it->second.begin(), it->second.end());
    }
    ASSERT_GE(ratios.size(), 8u) << "too few fighters seen in play";
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios[ratios.size() / 2];
    EXPECT_LT(median, 0.87) << ratios.size() << " fighters";
}

TEST_F(DemoOnDisplay, SkinnedFightersMoveTheirPixelsBetweenFramesTenApart)
{
    // The suits' colours come from the skinned fighters' textures only. Between two frames of play
    // ten frames apart, while the fighters walk and fire, their pixels change (in one of the first
    // thirty pairs: while a fallen fighter is revived the others may stand for a while).
    const std::vector<const FRAME*> play = Play();
    std::string pairs;
    size_t count = 0;
    for (size_t i = 0; i + 1 < play.size() && i < 30; ++i, ++count)
        pairs += " '" + play[i]->path + "' '" + play[i + 1]->path + "'";
    ASSERT_GT(count, 0u) << "too few frames of play";
    const MEASURES m = Measure("suits" + pairs);
    const std::vector<double>& s = m.at("suits");
    ASSERT_EQ(s.size(), 3 * count);
    size_t changed = 0;
    std::string seen;
    for (size_t i = 0; i < count; ++i) {
        const double* p = &s[3 * i];
        seen += play[i]->path + ": " + std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) + "\n";
        // At 800 x 600: 100 pixels of suits in each frame, 40 of them changed.
        if (p[0] >= 100.0 / (800 * 600) && p[1] >= 100.0 / (800 * 600) && p[2] >= 40.0 / (800 * 600))
            ++changed;
    }
    EXPECT_GT(changed, 0u) << seen;
}

TEST_F(DemoOnDisplay, ParticlesShowInPlay)
{
    // The bolts carry emitters of an orange glow: some frame of play shows their particles (at
    // 800 x 600, 30 pixels).
    double most = 0;
    for (const FRAME* f : Play())
        most = std::max(most, One(f->m, "orange"));
    EXPECT_GE(most, 30.0 / (800 * 600));
}

TEST_F(DemoOnDisplay, BloomLightsTheFloorAroundBeams)
{
    // The bloom pass adds the blurred beams (its mask holds nothing else) back onto the scene, so
    // the floor a few pixels from a beam is lit beyond the floor further out along the same
    // stretch of beam (demo_measures.py Glow: floor pixels only, so fighters, crates and the
    // lamps' hot spots decide nothing). The frames of play that show a beam, 5 to 17 a run in 16
    // runs of this demo (10 of them beside a CPU hog on its cores), measured 0.91 to 1.10 with the
    // pass off (the scene drawn straight to the screen; a run's median 0.978 to 1.025 in 7 runs)
    // and 1.05 to 1.78 with it (a run's median 1.256 to 1.557 in 9 runs). Before, the burnt white
    // around a bloomed beam counted as a lamp's hot spot and was left out with its surroundings,
    // so a frame's near ring was often a fighter at the beam's end (0.72).
    std::vector<std::pair<double, std::string>> glow;
    for (const FRAME* f : Play()) {
        const double g = One(f->m, "glow");
        if (g > 0)
            glow.emplace_back(g, f->path);
    }
    ASSERT_GE(glow.size(), 4u) << "too few frames of play with beams";
    std::sort(glow.begin(), glow.end());
    std::string seen;
    for (const auto& [g, path] : glow)
        seen += "\n" + path + ": " + std::to_string(g);
    EXPECT_GT(glow[glow.size() / 2].first, 1.1) << glow.size() << " frames:" << seen;
}

TEST_F(DemoOnDisplay, KeepsFramesAtTheFirstRoomsEventsAndEachShowsItsEffect)
{
    // The first room's events all come, in the order their causes set and no other: the AI's
    // timing decides whether the shade's strike fells a fighter before or after the first throw,
    // and whether the capture comes before the fallen fighter is up again.
    const std::vector<std::string>& seen = s_result->milestones;
    for (const char* event : {"crate burst", "trap thrown", "capture burst", "spirit captured", "fighter down"})
        EXPECT_NE(std::find(seen.begin(), seen.end(), event), seen.end()) << "no " << event << "\n" << s_result->out;
    // A capture needs a thrown trap, and the captured spirit bursts as the trap closes on it.
    EXPECT_TRUE(InOrder(seen, {"trap thrown", "capture burst", "spirit captured"})) << s_result->out;
    // No fighter stands up before one fell.
    const auto up = std::find(seen.begin(), seen.end(), "fighter up");
    EXPECT_TRUE(up == seen.end() || std::find(seen.begin(), up, "fighter down") != up) << s_result->out;
    demoevents::ExpectEventsShown(*s_events, false);
}

TEST_F(DemoOnDisplay, ScorePanelNamesTheFightersAsTheHudDoesAndFillsItsRankBar)
{
    // The AI's fighters are "Torre 1" to "Torre 4" in Spanish on the HUD; the panel's lines (the
    // scripts print each as they set it) name them so, best score first, each once.
    std::vector<std::string> lines;
    int total = -1, top = -1;
    for (const std::string& line : Lines(s_result->out)) {
        if (std::sscanf(line.c_str(), "rank %d of %d", &total, &top) == 2)
            continue;
        if (line.rfind("scores: ", 0) == 0)
            lines.push_back(line.substr(8));
    }
    ASSERT_EQ(lines.size(), 4u) << s_result->out;
    std::vector<int> slots, scores;
    for (size_t i = 0; i < lines.size(); ++i) {
        int rank = 0, slot = 0, score = 0;
        EXPECT_EQ(std::sscanf(lines[i].c_str(), "%d. Torre %d   %d", &rank, &slot, &score), 3) << lines[i];
        EXPECT_EQ(rank, int(i) + 1) << lines[i];
        slots.push_back(slot);
        scores.push_back(score);
    }
    std::sort(slots.begin(), slots.end());
    EXPECT_EQ(slots, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(std::is_sorted(scores.rbegin(), scores.rend()));
    int sum = 0;
    for (int score : scores)
        sum += score;
    EXPECT_EQ(total, sum);
    // The rank bar drawn on the panel is filled with the team's score toward the level's top rank
    // (it stood empty).
    ASSERT_GT(top, 0) << s_result->out;
    const std::vector<double> panel = demoevents::Values(*s_events, "panel", "score+20_1");
    ASSERT_EQ(panel.size(), 4u); // slate, gold, rank bar, text beside the pointer
    EXPECT_NEAR(panel[2], std::min(1.0, double(total) / double(top)), 0.06);
}

TEST_F(DemoOnDisplay, HudNamesStandOutFromTheFloor)
{
    std::vector<std::pair<std::string, framemeasures::NAMES>> play;
    for (const FRAME* f : Play())
        play.emplace_back(f->path, framemeasures::NamesOf(f->m));
    framemeasures::ExpectNamesLegible(play);
}

TEST_F(DemoOnDisplay, NoFrameOfPlayBurnsOutToWhite)
{
    demoevents::ExpectNoWhiteOutInPlay(*s_events);
}

TEST_F(DemoOnDisplay, SoundHoldsMusicAndEffectsNotOneToneNorARepeatedBuffer)
{
    const MEASURES m = Measure("wav '" + s_wav + "'");
    EXPECT_GE(One(m, "seconds"), 3.0);
    // Four sox tones would give a handful of peaks; the menu's module, the level's theme and the
    // effects give well over twenty distinct ones.
    EXPECT_GT(One(m, "peaks"), 20.0);
    // A stream buffer played over and over correlates with itself one buffer later at 1.0; the
    // decoded theme never repeats a half second that closely.
    EXPECT_LT(One(m, "repeat"), 0.98);
}

} // namespace
