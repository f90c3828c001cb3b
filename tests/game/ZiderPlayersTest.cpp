// The interface's player queries over a scene with shooters standing in the player records.
#include "DestructibleWorld.h"

#include "core/objects/CmdArgs.h"
#include "core/interfaces/IGame.h"
#include "core/objects/SResult.h"
#include "game/front/Zider.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vossik;
using namespace vossik_test;

namespace {

// Runs the player query commands through the handlers in ZIDER::s_commands against a scene whose
// slots and shooters the test sets up. The fixture points g_Game at its own game and restores the
// saved pointer when it is destroyed.
struct ZiderPlayers : ::testing::Test, DESTRUCTIBLEWORLD {
    ZiderPlayers()
    {
        savedGame = g_Game;
        g_Game = &game;
    }
    ~ZiderPlayers() override { g_Game = savedGame; }
    SRESULT Run(const char* name, std::vector<int32_t> values)
    {
        // Entry 0 carries the command's name, so the values start at index 1.
        std::vector<SRESULT> args(1);
        args[0].SetString(name);
        for (int32_t v : values) {
            args.emplace_back();
            args.back().SetInt(v);
        }
        // The table ends at the row whose name is null; reaching it means the command is unknown,
        // which fails the test.
        for (const CMDINFO* row = ZIDER::s_commands; row->name; ++row)
            if (std::string(row->name) == name) {
                SRESULT result;
                CMDARGS list(args.data(), uint32_t(args.size()), kRecType, SAFEID());
                row->handler(&gui, result, list);
                return result;
            }
        ADD_FAILURE() << name;
        return SRESULT();
    }
    IGAME* savedGame = nullptr;
    ZIDER gui;
};

TEST_F(ZiderPlayers, SlotByTeamPositionCountsOnlyPlayersWithShooters)
{
    // Team 1: players 0 and 3 (with shooters) and 2 (without); team 0: player 1.
    PlaceShooter(0);
    PlaceShooter(1);
    PlaceShooter(3);
    game.slots[0].team = 1;
    game.slots[1].team = 0;
    game.slots[2].team = 1;
    game.slots[3].team = 1;
    struct CASE {
        int32_t team, position, answer;
    };
    // Position 1 in team 1 skips player 2, who has no shooter, and gives 3. Position 2 runs out
    // and gives -1, while -4 gives the first match.
    for (const CASE& c : {CASE{1, 0, 0}, CASE{1, 1, 3}, CASE{1, 2, -1}, CASE{1, -4, 0}, CASE{0, 0, 1}, CASE{0, 1, -1},
                          CASE{2, 0, -1}}) {
        EXPECT_EQ(Run("GamePlayerSlotByTeamPos", {c.team, c.position}).GetInt(), c.answer) << c.team << " " << c.position;
    }
    EXPECT_EQ(Run("GamePlayerTeam", {3}).GetInt(), 1);
    EXPECT_TRUE(Run("GamePlayerIsPlaying", {3}).GetBool());
    EXPECT_FALSE(Run("GamePlayerIsPlaying", {2}).GetBool());
    // The shooter is still there, so only the AI mark changes the answer.
    game.slots[3].aiPlayer = true;
    EXPECT_FALSE(Run("GamePlayerIsPlaying", {3}).GetBool());
    EXPECT_FALSE(Run("GamePlayerIsPlaying", {4}).GetBool());
}

} // namespace
