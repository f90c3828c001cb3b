#pragma once
// The level's events in the frames scripts/demo.sh --at keeps by the game's own milestones, and the
// pixels each event's frame must show, measured by tests/app/demo_measures.py ("events"). Each
// event keeps the frame of its milestone itself (+0) and one a few frames later, which is compared
// with it where the effect is a change (a burst, flying pieces). The thresholds are stated here.
#include "../ShellCommand.h"
#include "FrameMeasures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace demoevents {

// The milestones the frames are kept at, for demo.sh --at. The first room's run keeps its crate,
// capture, fall and score screen; the whole level's also a throw with its trail, a stand-up, room
// 2 and a fall twenty frames on for the README (a throw or a stand-up in the first room may come as
// it ends into the score screen). A fall is judged two frames on: each step sets the HUD's bar,
// and twenty frames of a loaded machine's longer steps reached the room's end (the score screen,
// without HUD) or a mate's revive.
inline std::string MilestoneList(bool wholeLevel)
{
    std::string list = "capture burst,capture burst+2,capture burst+6,crate burst,crate burst+10,fighter down+2,score+20";
    if (wholeLevel)
        list += ",main menu+20,crate burst+30,trap thrown,trap thrown+6,trap thrown+15,fighter down+20,fighter up+6,"
                "room 2 locked+10";
    return list;
}

// "key frame v1 v2 ..." lines of the measuring script, by key and frame name (its file name without
// ".png", such as "trap_thrown+6_1").
using MEASURES = std::map<std::string, std::map<std::string, std::vector<double>>>;

inline MEASURES MeasureEvents(const std::string& folder)
{
    const std::string script = std::string(VOSSIK_SOURCE_DIR) + "/tests/app/demo_measures.py";
    const testshell::SHELLRESULT r = testshell::Run("/usr/bin/python3 '" + script + "' events '" + folder + "' 2>&1");
    EXPECT_EQ(r.code, 0) << r.out;
    MEASURES m;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string key, frame;
        words >> key >> frame;
        for (double v; words >> v;)
            m[key][frame].push_back(v);
    }
    return m;
}

inline std::vector<double> Values(const MEASURES& m, const char* key, const std::string& frame)
{
    const auto k = m.find(key);
    if (k == m.end())
        return {};
    const auto f = k->second.find(frame);
    return f == k->second.end() ? std::vector<double>() : f->second;
}

inline double One(const MEASURES& m, const char* key, const std::string& frame)
{
    const std::vector<double> v = Values(m, key, frame);
    return v.empty() ? -1.0 : v[0];
}

// The greatest value of a measure over the occurrences of a milestone's frame ("trap_thrown+6_1",
// "trap_thrown+6_2", ...); -1 when none was kept.
inline double Best(const MEASURES& m, const char* key, const std::string& milestone)
{
    double best = -1.0;
    for (int k = 1; k <= 4; ++k)
        best = std::max(best, One(m, key, milestone + "_" + std::to_string(k)));
    return best;
}

// The HUD bar (0 top left, 1 top right, 2 bottom left, 3 bottom right) that is empty in a frame's
// bar measures, or -1.
inline int EmptyBar(const std::vector<double>& bars)
{
    for (int i = 0; i < 4 && bars.size() == 5; ++i)
        if (bars[size_t(i)] >= 0.0 && bars[size_t(i)] < 0.02)
            return i;
    return -1;
}

// Each event's frame shows its effect; the calibration of each threshold is given beside it
// (frames of 480 x 270 and 640 x 360 of five runs).
inline void ExpectEventsShown(const MEASURES& m, bool wholeLevel)
{
    // The capture bursts into a ring and sparks a frame after its milestone: violet and near-white
    // pixels new since the milestone's frame fill 42 to 64 % of the densest square six frames on
    // (6 % when the burst already showed in the milestone's frame). On a loaded machine each frame
    // steps the game further and six frames on the burst may be fading (14.7 % once), so the
    // frame two on is looked at too, and the better of the two counts. A burst by the wall at the
    // view's top edge lies partly under a HUD name and its bar, which the share leaves out: one
    // under the top-left name filled 8.9 and 12.8 % of its square with them, 16.8 and 21.7 % of
    // the pixels in view (demo_measures.py Newness).
    EXPECT_GT(std::max(One(m, "burst", "capture_burst+2_1"), One(m, "burst", "capture_burst+6_1")), 0.15)
        << "no capture burst";
    // The crate's pieces fly apart: crate wood where there was none fills 11 to 14 % of the densest
    // square (under 1.5 % between other frames). The whole level's run looks once they have landed
    // (at 800 x 450 ten frames show them barely apart, 4.5 %, their insides dark): 5 to 10 % of
    // crate wood, and they are drawn in colour. Pieces whose insides were lit with their outer
    // faces' normals lay black where they landed face down, the crate's bottom always among them:
    // near-black patches near the new wood fill 4 % of a square for one such piece, 16 % in the
    // frames kept before; in colour at most 2 % (none 30 frames after the burst).
    if (!wholeLevel) {
        EXPECT_GT(One(m, "crate", "crate_burst+10_1"), 0.05) << "no crate bursting";
    } else {
        const std::vector<double> crate = Values(m, "crate", "crate_burst+30_1");
        ASSERT_EQ(crate.size(), 2u) << "no frame of a burst crate";
        EXPECT_GT(crate[0], 0.03) << "no crate bursting";
        EXPECT_LT(crate[1], 0.03) << "a burst crate's pieces are drawn black";
    }
    // A fighter falls: its life bar on the HUD is empty, in every fall's frame that shows the HUD
    // (a fall as the room ends is followed by the score screen), and one at least does.
    size_t falls = 0;
    for (int k = 1; k <= 4; ++k) {
        const std::string frame = "fighter_down+2_" + std::to_string(k);
        const std::vector<double> bars = Values(m, "bars", frame);
        if (bars.size() != 5 || *std::max_element(bars.begin(), bars.begin() + 4) < 0.0)
            continue;
        ++falls;
        EXPECT_GE(EmptyBar(bars), 0) << "no empty life bar after the fall in " << frame << ".png: bars " << bars[0]
                                     << " " << bars[1] << " " << bars[2] << " " << bars[3];
    }
    EXPECT_GT(falls, 0u) << "no frame of play after a fall";
    // The score screen: its slate panel fills the middle (86 %; under 3 % in play) under the
    // title's gold (2 to 3 %), and its rank bar is filled (it stood empty and grey). The pointer
    // rests at the display's middle: no name line runs under it (the third one did).
    const std::vector<double> panel = Values(m, "panel", "score+20_1");
    ASSERT_EQ(panel.size(), 4u) << "no frame of the score screen";
    EXPECT_GT(panel[0], 0.6);
    EXPECT_GT(panel[1], 0.005);
    EXPECT_GT(panel[2], 0.05) << "the score panel's rank bar is empty";
    EXPECT_EQ(panel[3], 0.0) << "a name line of the score panel runs under the pointer";
    if (!wholeLevel)
        return;
    // The main menu: the title's gold, and no life bars (play's lamps can match the gold).
    const std::vector<double> menu = Values(m, "menu", "main_menu+20_1");
    ASSERT_EQ(menu.size(), 2u) << "no frame of the main menu";
    EXPECT_GE(menu[0], 0.002) << "no title on the main menu";
    EXPECT_LT(menu[1], 0.001) << "the main menu's frame shows play";
    // A thrown trap draws its trail. Over the lamp-lit floor it is a pale tint (its blue at under
    // half strength over warm grey) that no fixed colour takes, so each pixel is compared with
    // itself in the throw's own frame: the pixels it turned toward blue fill 10 to 27 % of the
    // densest square six or fifteen frames after a throw at best in six whole runs at 800 x 450
    // (a short throw 3 to 5 %; a throw at the far wall trails under the HUD's top row). With the
    // trap's trail taken out of the content the same frames of three runs gave at most 2.1 %, and
    // frames of play thirty frames apart at most 3.5 % (a blue suit in a beam's glow).
    EXPECT_GT(std::max(Best(m, "trail", "trap_thrown+6"), Best(m, "trail", "trap_thrown+15")), 0.05)
        << "no trail behind a thrown trap";
    // A fallen fighter stands up again: the bar that was empty is full, and no mate's revive bar
    // is left over a fighter.
    bool stoodUp = false;
    for (int k = 1; k <= 4; ++k) {
        const std::string n = std::to_string(k);
        const int fallen = EmptyBar(Values(m, "bars", "fighter_down+2_" + n));
        const std::vector<double> up = Values(m, "bars", "fighter_up+6_" + n);
        stoodUp = stoodUp || (fallen >= 0 && up.size() == 5 && up[size_t(fallen)] > 0.95 && up[4] == 0.0);
    }
    EXPECT_TRUE(stoodUp) << "no frame shows a fallen fighter standing again";
    // Room 2 with its gate in view: the night sky the gate's iron reflects, 1.3 % of the frame in
    // one patch (under 0.15 % in any other frame of play).
    EXPECT_GT(One(m, "gate", "room_2_locked+10_1"), 0.005) << "no environment-mapped gate in room 2";
}

// Pure white in areas wider than a beam or a grout line: at most 1 % of any frame of play, every
// kept one but those kept to show a burst (the lamps' pools burnt 5 to 20 % of some frames out
// before, and the flashes of a beam's hits stacked into white discs). A frame of play shows the
// HUD's life bars, which the menus and the score screen do not.
inline void ExpectNoWhiteOutInPlay(const MEASURES& m)
{
    size_t checked = 0;
    const auto white = m.find("white");
    ASSERT_NE(white, m.end());
    for (const auto& [frame, values] : white->second) {
        if (One(m, "green", frame) < 0.005 || frame.rfind("score", 0) == 0 ||
            frame.rfind("capture_burst+", 0) == 0 || frame.rfind("crate_burst+", 0) == 0)
            continue;
        ++checked;
        EXPECT_LE(values.at(0), 0.01) << frame;
    }
    EXPECT_GE(checked, 10u);
}

// The HUD's names are legible in the kept frames of play (those that show its life bars).
inline void ExpectNamesLegibleInPlay(const MEASURES& m)
{
    std::vector<std::pair<std::string, framemeasures::NAMES>> play;
    const auto names = m.find("names");
    ASSERT_NE(names, m.end());
    for (const auto& [frame, values] : names->second) {
        if (One(m, "green", frame) >= 0.005)
            play.emplace_back(frame, framemeasures::NamesFrom(values));
    }
    framemeasures::ExpectNamesLegible(play);
}

} // namespace demoevents
