#pragma once
// Kept frames measured by tests/app/demo_measures.py ("frames"): each frame's "key v1 v2 ..."
// lines by key, in the order the frames were given. One start of the script for all of them: on a
// loaded machine each start of Python and numpy costs seconds.
#include "../ShellCommand.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace framemeasures {

using MEASURES = std::map<std::string, std::vector<double>>;

inline std::vector<MEASURES> MeasureFrames(const std::vector<std::string>& pngs)
{
    const std::string script = std::string(VOSSIK_SOURCE_DIR) + "/tests/app/demo_measures.py";
    const std::string floor = std::string(VOSSIK_SOURCE_DIR) + "/content/data/art/textures/floor_stone.png";
    std::string command = "/usr/bin/python3 '" + script + "' frames '" + floor + "'";
    for (const std::string& png : pngs)
        command += " '" + png + "'";
    const testshell::SHELLRESULT r = testshell::Run(command + " 2>&1");
    EXPECT_EQ(r.code, 0) << r.out;
    std::vector<MEASURES> each;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        std::string key;
        in >> key;
        if (key == "frame") {
            each.emplace_back();
            continue;
        }
        if (each.empty())
            continue;
        for (double v; in >> v;)
            each.back()[key].push_back(v);
    }
    if (each.size() != pngs.size())
        ADD_FAILURE() << "measured " << each.size() << " of " << pngs.size() << " frames\n" << r.out;
    each.resize(pngs.size());
    return each;
}

// The first value of a measure; -1 when the frame has none.
inline double ValueOf(const MEASURES& m, const char* key)
{
    const auto it = m.find(key);
    return it == m.end() || it->second.empty() ? -1.0 : it->second[0];
}

// The HUD's four names: contrast ratios first, then heights in pixels (demo_measures.py "names").
struct NAMES {
    double contrast[4] = {0, 0, 0, 0};
    double height[4] = {0, 0, 0, 0};
};

inline NAMES NamesFrom(const std::vector<double>& values)
{
    NAMES n;
    for (int i = 0; i < 4 && values.size() == 8; ++i) {
        n.contrast[i] = values[size_t(i)];
        n.height[i] = values[size_t(i) + 4];
    }
    return n;
}

inline NAMES NamesOf(const MEASURES& m)
{
    const auto it = m.find("names");
    return it == m.end() ? NAMES() : NamesFrom(it->second);
}

// The least contrast ratio a name over the floor may have: the web's rule for ordinary text.
constexpr double kLeastNameContrast = 4.5;

// The HUD's names stand out from what lies under them in the frames of play given (frame name,
// names): all four in nine frames of ten at least. A beam or a burst across a name may spoil one
// frame's measure; white names on the lamp-lit floor measured 1.3 to 3.6 in every frame.
inline void ExpectNamesLegible(const std::vector<std::pair<std::string, NAMES>>& frames)
{
    ASSERT_GE(frames.size(), 3u) << "too few frames of play";
    size_t legible = 0;
    std::string seen;
    for (const auto& [frame, names] : frames) {
        bool all = true;
        seen += frame + ":";
        for (int i = 0; i < 4; ++i) {
            all = all && names.contrast[i] >= kLeastNameContrast;
            seen += " " + std::to_string(names.contrast[i]);
        }
        seen += "\n";
        legible += all ? 1 : 0;
    }
    EXPECT_GE(legible * 10, frames.size() * 9) << seen;
}

} // namespace framemeasures
