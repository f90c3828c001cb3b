// The game played: vossik_play_driver (PlayDriver.cpp) runs the program with SDL2 events pushed
// into its own queue, headless. A person takes slot 1 on the title screen with one key, moves,
// aims with the mouse, fires, throws the trap at the weakened boss, sees it captured and leaves
// through the pause menu; and, watched while the AI plays, the spirits run their behaviour trees
// and fight back, the fighters turn, spread out, fall, are revived, and lose the level when all
// fall. Each run has a folder of its own (OwnRun.h), the content changed where a case needs it.
#include "OwnRun.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace ownrun;

// The value of the driver's "driver: <name> <value>" line; -1 when it is missing.
double Figure(const std::string& out, const std::string& name)
{
    const std::string key = "driver: " + name + " ";
    const size_t at = out.find(key);
    double value = -1.0;
    if (at == std::string::npos || std::sscanf(out.c_str() + at + key.size(), "%lf", &value) != 1)
        return -1.0;
    return value;
}

// Every line, in order, appears in out (others may come between).
bool InOrder(const std::string& out, const std::vector<std::string>& lines)
{
    size_t at = 0;
    for (const std::string& line : lines) {
        at = out.find(line + "\n", at);
        if (at == std::string::npos)
            return false;
        at += line.size();
    }
    return true;
}

// The reports of a resource loaded on the main thread because it was shown before it was loaded,
// but for the start-up's: the splash's own decals, and the loading screen's pictures and its word's
// font, which the title's first load names as it shows them (once).
std::vector<std::string> LateLoads(const std::string& reports)
{
    std::vector<std::string> late;
    std::map<std::string, int> startUp = {
        {"DECL:menus/loading ", 0}, {"DECL:menus/bar_back ", 0}, {"DECL:menus/bar_fill ", 0}, {"DECL:fonts/sans ", 0}};
    std::istringstream lines(reports);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("(bad precaching!!)") == std::string::npos || line.find("DECL:_temp/_loading_f") != std::string::npos)
            continue;
        bool first = false;
        for (auto& [name, seen] : startUp)
            if (line.find(name) != std::string::npos)
                first = seen++ == 0;
        if (!first)
            late.push_back(line);
    }
    return late;
}

bool SanitizerQuiet(const std::string& reports)
{
    return reports.find("Sanitizer") == std::string::npos && reports.find("runtime error:") == std::string::npos;
}

// The pause menu also sets the game's difficulty (medium at first), which the rules' IsHard reads.
// The capture is credited to whoever carries the open trap when it closes, which can be one of
// the AI companions the person plays beside.
TEST(Play, APersonTakesSlotOneCapturesTheBossAndLeavesThroughThePauseMenu)
{
    OWNRUN run("play", "vossik_play_driver");
    ASSERT_EQ(run.Pack().code, 0);
    const testshell::SHELLRESULT r = run.Run("play", 400);
    EXPECT_EQ(r.code, 0) << r.out << run.reports;
    EXPECT_TRUE(InOrder(r.out, {"main menu", "loading", "driver: slot 1 is mine", "driver: players 1", "playing",
                                "driver: moved", "spirit captured", "paused",
                                "driver: paused", "driver: difficulty 1", "difficulty hard",
                                "driver: difficulty 2", "leaving", "driver: left the level", "main menu",
                                "driver: back on the title"}))
        << r.out;
    EXPECT_NE(r.out.find("driver: captured by slot "), std::string::npos) << r.out;
    for (const char* did : {"driver: aimed", "driver: fired", "driver: threw the trap"})
        EXPECT_NE(r.out.find(did), std::string::npos) << did << "\n" << r.out;
    EXPECT_EQ(r.out.find("driver: stuck"), std::string::npos) << r.out;
    // The person's health ring is drawn: its decal and shader are found.
    EXPECT_EQ(run.reports.find("Couldn't get health decal"), std::string::npos) << run.reports;
    // The level's precache lists name what it shows: the pause menu's buttons and sound, and the
    // loading screen that leaving shows, are ready when asked for.
    EXPECT_EQ(LateLoads(run.reports), std::vector<std::string>{}) << run.reports;
    EXPECT_TRUE(SanitizerQuiet(run.reports)) << run.reports;
}

// A pad plugged in while the program runs: seen when the title opens, its A button takes slot 1
// (its device, pad 0), its left stick walks the fighter and its right stick aims and fires.
TEST(Play, APadPluggedInJoinsWithItsAButtonWalksAndFiresWithItsSticks)
{
    OWNRUN run("pad", "vossik_play_driver");
    ASSERT_EQ(run.Pack().code, 0);
    const testshell::SHELLRESULT r = run.Run("pad", 400);
    EXPECT_EQ(r.code, 0) << r.out << run.reports;
    EXPECT_TRUE(InOrder(r.out, {"driver: plugged a pad", "main menu", "loading", "driver: slot 1 is mine on device 0",
                                "playing", "driver: moved", "driver: fired"}))
        << r.out;
    EXPECT_EQ(r.out.find("driver: stuck"), std::string::npos) << r.out;
    EXPECT_TRUE(SanitizerQuiet(run.reports)) << run.reports;
}

// A pad in the menus: the D-pad moves the title's focus from the join line to Play, and A runs the
// focused button's own action (the level choice opens), not the title's join, which would start
// loading the level.
TEST(Play, APadsAButtonRunsTheFocusedMenuButton)
{
    OWNRUN run("padmenu", "vossik_play_driver");
    ASSERT_EQ(run.Pack().code, 0);
    const testshell::SHELLRESULT r = run.Run("padmenu", 400);
    EXPECT_EQ(r.code, 0) << r.out << run.reports;
    EXPECT_TRUE(InOrder(r.out, {"driver: plugged a pad", "main menu", "levels", "driver: the pad opened menus/levels"}))
        << r.out;
    EXPECT_EQ(r.out.find("loading"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("driver: stuck"), std::string::npos) << r.out;
}

// The short demo watched: the spirits move and hurt the fighters, every fighter turns, no two
// fighters stand within a body radius of each other for a second, and the AI captures the boss by
// itself.
TEST(Play, SpiritsFightBackAndTheSquadTurnsSpreadsOutAndCaptures)
{
    OWNRUN run("watch", "vossik_play_driver");
    // A boss of three times its life: the squad at full strength can capture the usual one before
    // its first shot lands or it has moved, and then there is no fight to watch.
    ASSERT_TRUE(ReplaceIn(run.Content("data/templates/spirit.qxr"), "<p n=\"Life\">100</p>", "<p n=\"Life\">300</p>"));
    // Wisps of four times their life: with the usual ones, placed where the squad meets them at
    // once, every spirit can be dealt with and the room cleared (some 19 s in) before a shot lands.
    ASSERT_TRUE(ReplaceIn(run.Content("data/templates/spirit.qxr"), "<p n=\"Life\">45</p>", "<p n=\"Life\">180</p>"));
    // A spirit shoots, standing, at a fighter within its reach (9 units) and walks only toward one
    // farther off, and the fighters close in on the spirits: placed at random, the wisps may all
    // appear within reach and never take a step. One of the three appears in the far corner
    // (-9, 7) the moment the horde starts, while the fighters still stand at their start positions
    // (x -3..3, z -4), 12.5 units from the nearest: it walks (a second or more) before it shoots.
    ASSERT_TRUE(ReplaceIn(run.Content("data/maps/demo.qxm"),
                          "<p n=\"SpawnObjectName\" i=\"0\">tpl_wisp</p><p n=\"HordeSize\" i=\"0\">3</p>"
                          "<p n=\"SpawnStrategy\" i=\"0\">Random</p><p n=\"MinTimeSpawn\" i=\"0\">0.5</p>"
                          "<p n=\"MaxTimeSpawn\" i=\"0\">2</p>",
                          "<p n=\"SpawnObjectName\" i=\"0\">tpl_wisp</p><p n=\"HordeSize\" i=\"0\">2</p>"
                          "<p n=\"SpawnStrategy\" i=\"0\">Random</p><p n=\"MinTimeSpawn\" i=\"0\">0.5</p>"
                          "<p n=\"MaxTimeSpawn\" i=\"0\">2</p>"
                          "<p n=\"SpawnObjectName\" i=\"1\">tpl_wisp</p><p n=\"HordeSize\" i=\"1\">1</p>"
                          "<p n=\"SpawnStrategy\" i=\"1\">Specific Point</p><p n=\"SpawnPointsPos\" i=\"1\">-9 7</p>"
                          "<p n=\"MinTimeSpawn\" i=\"1\">0</p><p n=\"MaxTimeSpawn\" i=\"1\">0</p>"));
    ASSERT_EQ(run.Pack().code, 0);
    const testshell::SHELLRESULT r = run.Run("watch -demo-short", 400);
    EXPECT_EQ(r.code, 0) << r.out << run.reports;
    EXPECT_TRUE(InOrder(r.out, {"main menu", "loading", "playing", "spirit captured", "room 1 cleared", "level end",
                                "score", "main menu"}))
        << r.out;
    EXPECT_GT(Figure(r.out, "samples"), 10.0) << r.out;
    // Each slot's HUD marker is its own fighter's portrait, in the colour of its suit.
    for (int slot = 1; slot <= 4; ++slot) {
        const std::string key = "driver: slot " + std::to_string(slot) + " fighter ";
        const size_t at = r.out.find(key);
        ASSERT_NE(at, std::string::npos) << key << "\n" << r.out;
        char fighter[64] = {}, marker[64] = {};
        ASSERT_EQ(std::sscanf(r.out.c_str() + at + key.size(), "%63s marker %63s", fighter, marker), 2) << r.out;
        EXPECT_EQ(std::string(marker), std::string("hud/portrait_") + fighter) << "slot " << slot;
    }
    EXPECT_GT(Figure(r.out, "hurt samples"), 0.0) << r.out;
    EXPECT_LT(Figure(r.out, "lowest life"), 1.0) << r.out;
    EXPECT_GT(Figure(r.out, "spirit travel"), 1.0) << r.out;
    EXPECT_EQ(Figure(r.out, "fighters turned"), 4.0) << r.out;
    const double stacked = Figure(r.out, "longest stacked");
    EXPECT_GE(stacked, 0.0) << r.out;
    EXPECT_LT(stacked, 1.0) << r.out;
    // The score screen and the way back to the title are ready when shown.
    EXPECT_EQ(LateLoads(run.reports), std::vector<std::string>{}) << run.reports;
    EXPECT_TRUE(SanitizerQuiet(run.reports)) << run.reports;
}

// The boss's shots kill and it cannot be beaten; once a fighter falls its mates cannot (each
// fighter's death script makes the others immortal), so the revive never races the boss for the
// last one standing: the squad AI sends a mate, who revives the fallen one. The run leaves after
// 40 s of play, or at a game over.
TEST(Play, FallenFightersAreRevivedByTheirMates)
{
    OWNRUN run("revive", "vossik_play_driver");
    ASSERT_TRUE(ReplaceIn(run.Content("data/templates/damage.qxr"),
                          "name=\"damage/shadow\" version=\"0\"><properties>\n  <p n=\"Damage\" s=\"DEFAULT\">12</p>",
                          "name=\"damage/shadow\" version=\"0\"><properties>\n  <p n=\"Damage\" s=\"DEFAULT\">1000</p>"));
    ASSERT_TRUE(ReplaceIn(run.Content("data/templates/spirit.qxr"), "<p n=\"Life\">100</p>", "<p n=\"Life\">100000</p>"));
    for (int fighter = 0; fighter < 4; ++fighter)
        ASSERT_TRUE(ReplaceIn(run.Content("data/templates/fighter.qxr"),
                              "<p n=\"OnDeath\" l=\"lua\">print('fighter down')</p>",
                              "<p n=\"OnDeath\" l=\"lua\">print('fighter down')\nprint('down: ' .. me.Name)\n"
                              "for i = 0, 3 do\n  local mate = game['player' .. i]\n"
                              "  if mate and mate.Name ~= me.Name then\n    mate.Immortal = true\n  end\nend</p>"))
            << fighter;
    ASSERT_TRUE(ReplaceIn(run.Content("data/templates/scripts.qxr"), "demoPlaySeconds = 150", "demoPlaySeconds = 40"));
    // A game over leaves the level too.
    ASSERT_TRUE(ReplaceIn(run.Content("data/templates/guigroup.qxr"), "print('game over')\nDelay(3, \"RestartAfterGameOver()\")",
                          "print('game over')\nQuitGame()"));
    ASSERT_EQ(run.Pack().code, 0);
    const testshell::SHELLRESULT r = run.Run("watch -demo-short", 600);
    EXPECT_EQ(r.code, 0) << r.out << run.reports;
    EXPECT_NE(r.out.find("down: "), std::string::npos) << r.out;
    EXPECT_GE(Figure(r.out, "falls"), 1.0) << r.out;
    EXPECT_GE(Figure(r.out, "revivals"), 1.0) << r.out;
    EXPECT_EQ(r.out.find("room 1 cleared"), std::string::npos) << r.out;
    EXPECT_TRUE(SanitizerQuiet(run.reports)) << run.reports;
}

// Every spirit's shot kills and none can be beaten: when all four fighters are down the game is
// over and the room is played again from its checkpoint; the second game over leaves the level.
TEST(Play, TheLevelIsLostWhenAllFightersFallAndPlayedAgain)
{
    OWNRUN run("fall", "vossik_play_driver");
    ASSERT_TRUE(MakeSpiritsDeadlyAndUnbeatable(run));
    ASSERT_TRUE(ReplaceIn(run.Content("data/templates/guigroup.qxr"), "print('game over')\nDelay(3, \"RestartAfterGameOver()\")",
                          "print('game over')\nif gameOverSeen then\n  QuitGame()\nelse\n  gameOverSeen = true\n"
                          "  Delay(3, \"RestartAfterGameOver()\")\nend"));
    ASSERT_EQ(run.Pack().code, 0);
    const testshell::SHELLRESULT r = run.Run("watch -demo-short", 600);
    EXPECT_EQ(r.code, 0) << r.out << run.reports;
    EXPECT_TRUE(InOrder(r.out, {"main menu", "loading", "playing", "game over", "restart", "playing", "game over",
                                "main menu"}))
        << r.out;
    EXPECT_EQ(r.out.find("room 1 cleared"), std::string::npos) << r.out;
    EXPECT_GE(Figure(r.out, "falls"), 4.0) << r.out;
    EXPECT_TRUE(SanitizerQuiet(run.reports)) << run.reports;
}

} // namespace
