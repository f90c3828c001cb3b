// The interface's character choices outside a session (taking, drawing, releasing, the list
// script) and the local leaderboard rows it shows through the network manager.
#include "CinematicWorld.h"

#include "core/interfaces/INetMan.h"
#include "core/objects/RunnerRegistry.h"
#include "net/game/NetManXA.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

using namespace vossik;
using namespace cinematictest;

namespace {

// Checks how the lobby's four player slots and the table of taken characters change when
// characters are taken, drawn, released or reset, and what the interface does with the result.
// Hold writes a starting state, a command sent through Gui or a direct call on zider changes it,
// and Held and Taken read the two arrays back separately, because some calls change one without
// the other. The list script is observed in lua->runs, and the leaderboard test reads rows from a
// local NETMANXA put in place of g_NetMan. Reports gather in errors until Take empties it, so a
// check left out would add its reports to the next count.
struct ZiderLobby : ::testing::Test, CINEMATICWORLD {
    ZiderLobby()
    {
        Group("lobby");
        // Drops whatever the setup reported, so that the counts in the tests start from zero.
        errors.Take();
    }
    // Players' characters as given (0: none), the taken flags following them.
    void Hold(std::vector<int32_t> characters)
    {
        // The table is indexed by the character number itself, so it has five entries. Entry 0
        // stays false because 0 means that the player has none.
        std::fill(zider->characterTaken, zider->characterTaken + 5, false);
        for (int32_t p = 0; p < 4; ++p) {
            // The list must have four entries with values from 0 to 4, since they are used as
            // indices without a check.
            zider->lobbyCharacters[p] = characters[size_t(p)];
            if (characters[size_t(p)] != 0)
                zider->characterTaken[characters[size_t(p)]] = true;
        }
        // With the flag lowered here, a true value seen later can only come from the call under
        // test.
        zider->characterListChanged = false;
    }
    std::vector<int32_t> Held() const { return {zider->lobbyCharacters, zider->lobbyCharacters + 4}; }
    // Skips entry 0, so element n of the result belongs to character n + 1.
    std::vector<bool> Taken() const { return std::vector<bool>(zider->characterTaken + 1, zider->characterTaken + 5); }
};

TEST_F(ZiderLobby, UseCharacterTakesFreeCharactersOnly)
{
    struct CASE {
        const char* what;
        std::vector<int32_t> before;
        int32_t character, player;
        bool result;
        std::vector<int32_t> after;
        bool changed;
        size_t reports;
    };
    const CASE cases[] = {
        {"frees the old one and takes the new", {2, 0, 0, 0}, 3, 0, true, {3, 0, 0, 0}, true, 0},
        {"another's character is refused", {2, 3, 0, 0}, 3, 0, false, {2, 3, 0, 0}, false, 0},
        {"its own character is refused too", {2, 0, 0, 0}, 2, 0, false, {2, 0, 0, 0}, false, 0},
        {"character 0 frees", {2, 0, 0, 0}, 0, 0, true, {0, 0, 0, 0}, true, 0},
        {"character 0 without one", {0, 1, 0, 0}, 0, 0, true, {0, 1, 0, 0}, false, 0},
        {"character 5 is refused", {0, 0, 0, 0}, 5, 0, false, {0, 0, 0, 0}, false, 1},
        {"character -1 is refused", {0, 0, 0, 0}, -1, 0, false, {0, 0, 0, 0}, false, 1},
        {"player 4 is refused", {0, 0, 0, 0}, 1, 4, false, {0, 0, 0, 0}, false, 1},
        {"player -1 is refused", {0, 0, 0, 0}, 1, -1, false, {0, 0, 0, 0}, false, 1},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        Hold(c.before);
        EXPECT_EQ(Gui("UseCharacter", {Int(c.character), Int(c.player)}).GetBool(), c.result);
        EXPECT_EQ(Held(), c.after);
        // The expected flags are rebuilt from the expected slots: {3, 0, 0, 0} gives false, false,
        // true, false. A take that set the new flag but forgot to free the old one would fail here
        // even with the slots right.
        std::vector<bool> taken(4, false);
        for (int32_t h : c.after)
            if (h)
                taken[size_t(h - 1)] = true;
        EXPECT_EQ(Taken(), taken);
        EXPECT_EQ(zider->characterListChanged, c.changed);
        EXPECT_EQ(errors.Take().size(), c.reports);
    }
    // The edge case in sequence: (3, 0) then (3, 1).
    Hold({2, 0, 0, 0});
    // The first call frees 2 and gives 3 to player 0, so the second finds 3 taken and must leave
    // player 1 with none.
    EXPECT_TRUE(zider->UseCharacter(3, 0));
    EXPECT_FALSE(zider->UseCharacter(3, 1));
    EXPECT_EQ(Held(), (std::vector<int32_t>{3, 0, 0, 0}));
}

TEST_F(ZiderLobby, RandomCharacterDrawsOnlyFreeOnesAndEachOfThem)
{
    // Player 3 already has a character, so the command answers with that one, draws nothing and
    // does not raise the changed flag.
    Hold({0, 0, 0, 4});
    EXPECT_EQ(Gui("RandomCharacter", {Int(3)}).GetInt(), 4);
    EXPECT_FALSE(zider->characterListChanged);

    // Slots and flags are put out of step on purpose: player 0 has no character, yet all four are
    // marked. The draw goes by the flags, finds nothing free and answers 0 with a report.
    Hold({1, 2, 3, 4});
    zider->lobbyCharacters[0] = 0; // character 1 still marked taken
    EXPECT_EQ(Gui("RandomCharacter", {Int(0)}).GetInt(), 0);
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"No character to return"});

    // A player outside the four slots also gets 0, with one report.
    EXPECT_EQ(Gui("RandomCharacter", {Int(7)}).GetInt(), 0);
    EXPECT_EQ(errors.Take().size(), 1u);

    std::set<int32_t> drawn;
    // Seeding each round makes the draws repeatable. The set compared after the loop shows both
    // that nothing but 1, 3 and 4 is drawn and that each of them turns up within 40 seeds.
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        // Needed in every round: with the last draw still in the slot, the call would hand back
        // that character instead of drawing.
        Hold({0, 2, 0, 0}); // 1, 3 and 4 free
        SeedRandom(seed);
        const int32_t c = zider->PickRandomCharacter(0);
        EXPECT_NE(c, 2);
        EXPECT_EQ(zider->lobbyCharacters[0], c);
        EXPECT_TRUE(zider->characterTaken[c]);
        EXPECT_TRUE(zider->characterListChanged);
        drawn.insert(c);
    }
    EXPECT_EQ(drawn, (std::set<int32_t>{1, 3, 4}));
}

TEST_F(ZiderLobby, ReleaseResetAndSinglePlayerSetTheTable)
{
    // The release takes the character first and the player second, and applies each by itself.
    // Player 1's slot is emptied although it held 3, and the flag of 2 is cleared although player
    // 2 still has it.
    Hold({0, 3, 2, 0});
    EXPECT_TRUE(Gui("ReleaseCharacter", {Int(2), Int(1)}).GetBool());
    EXPECT_EQ(Held(), (std::vector<int32_t>{0, 0, 2, 0}));
    EXPECT_EQ(Taken(), (std::vector<bool>{false, false, true, false})); // 3 stays marked
    EXPECT_TRUE(zider->characterListChanged);

    Hold({1, 0, 0, 0});
    // Character 0 changes nothing and makes no report, while character 9 below also changes
    // nothing but is reported. Both answer true, so the return value does not tell them apart.
    EXPECT_TRUE(Gui("ReleaseCharacter", {Int(0), Int(0)}).GetBool());
    EXPECT_EQ(Held(), (std::vector<int32_t>{1, 0, 0, 0}));
    EXPECT_FALSE(zider->characterListChanged);
    EXPECT_TRUE(Gui("ReleaseCharacter", {Int(9), Int(0)}).GetBool());
    EXPECT_EQ(Held(), (std::vector<int32_t>{1, 0, 0, 0}));
    EXPECT_EQ(errors.Take().size(), 1u);

    EXPECT_TRUE(Gui("ResetCharacters").GetBool());
    EXPECT_EQ(Held(), (std::vector<int32_t>{0, 0, 0, 0}));
    EXPECT_EQ(Taken(), (std::vector<bool>{false, false, false, false}));
    // Player p gets character p + 1. The changed flag has been down since the last Hold, and
    // neither the reset nor this call raises it.
    EXPECT_TRUE(Gui("SetSinglePlayerCharacters").GetBool());
    EXPECT_EQ(Held(), (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(Taken(), (std::vector<bool>{true, true, true, true}));
    EXPECT_FALSE(zider->characterListChanged);

    struct ROW {
        int32_t player, character;
    };
    // Reads the single player table set just above; players 4 and -1 lie outside it and answer 0.
    for (const ROW& r : {ROW{0, 1}, ROW{3, 4}, ROW{4, 0}, ROW{-1, 0}})
        EXPECT_EQ(Gui("GetSlotCharacter", {Int(r.player)}).GetInt(), r.character) << r.player;
    // Outside a session there is no host to wait for.
    EXPECT_EQ(Gui("CheckHostAnswer").GetInt(), 1);
    EXPECT_TRUE(Gui("RequestLobbyUpdate").GetBool());
    EXPECT_TRUE(lua->runs.empty());
}

TEST_F(ZiderLobby, TheListScriptRunsInTheMainGroupOnlyWhenThereIsOne)
{
    Hold({2, 0, 4, 0});
    zider->characterListChanged = true;
    Step(0.0f); // no main group: skipped, the flag still cleared
    EXPECT_TRUE(lua->runs.empty());
    EXPECT_FALSE(zider->characterListChanged);

    // Gives the interface a main group, whose id the script run is expected to carry as its
    // context.
    gui->SetScreen("lobby");
    GUIGROUP* screen = Screen();
    ASSERT_NE(screen, nullptr);
    // Has to be raised again, because the skipped step above already used it up.
    zider->characterListChanged = true;
    Step(0.0f);
    ASSERT_EQ(lua->runs.size(), 1u);
    // The list goes by character, not by player: the slots {2, 0, 4, 0} set entries 2 and 4 to 1
    // and leave 1 and 3 at 0.
    EXPECT_EQ(lua->runs[0].text, "local selectedCharList={} selectedCharList[1]=0 selectedCharList[2]=1 "
                                 "selectedCharList[3]=0 selectedCharList[4]=1 UpdateCharacterList(selectedCharList)");
    EXPECT_EQ(lua->runs[0].context, screen->id);
    EXPECT_FALSE(zider->characterListChanged);
    lua->runs.clear();
    Step(0.0f); // unchanged: nothing runs
    EXPECT_TRUE(lua->runs.empty());
}

TEST_F(ZiderLobby, LoadLeaderboardsFillsTenRowsOfTheNetworkView)
{
    RegisterRunner(NETMANXA::s_runner);
    NETMANXA net;
    INETMAN* saved = g_NetMan;
    g_NetMan = &net;
    // Old text in every row makes it visible that rows without an entry are blanked. The position
    // text is set too, to show that loading leaves that column alone.
    for (int32_t row = 0; row < 10; ++row)
        net.SetLeadNameResults(row, u"stale");
    net.SetLeadPosResults(0, u"pos");
    // Times are cut to whole seconds: 3725.9 is 1 hour, 2 minutes and 5 seconds, and 59.5 stays
    // 00:00:59 instead of rounding up to a minute.
    zider->InsertLeaderboardEntry(u"Ada", 900, 3725.9f, 2);
    zider->InsertLeaderboardEntry(u"Bo", 12, 59.5f, 2);
    EXPECT_TRUE(Gui("LoadLeaderboards", {Int(2)}).GetBool());
    EXPECT_EQ(std::u16string(net.GetLeadNameResults(0)), u"Ada");
    EXPECT_EQ(std::u16string(net.GetLeadScoreResults(0)), u"900");
    EXPECT_EQ(std::u16string(net.GetLeadTimeResults(0)), u"01:02:05");
    EXPECT_EQ(std::u16string(net.GetLeadNameResults(1)), u"Bo");
    EXPECT_EQ(std::u16string(net.GetLeadTimeResults(1)), u"00:00:59");
    for (int32_t row = 2; row < 10; ++row) {
        EXPECT_EQ(std::u16string(net.GetLeadNameResults(row)), u"") << row;
        EXPECT_EQ(std::u16string(net.GetLeadScoreResults(row)), u"") << row;
        EXPECT_EQ(std::u16string(net.GetLeadTimeResults(row)), u"") << row;
    }
    EXPECT_EQ(std::u16string(net.GetLeadPosResults(0)), u"pos");
    EXPECT_TRUE(errors.Take().empty());

    // Boards outside 0-14: reported, the rows left as they were.
    for (int32_t board : {-1, 15}) {
        EXPECT_TRUE(Gui("LoadLeaderboards", {Int(board)}).GetBool());
        EXPECT_EQ(errors.Take().size(), 1u);
        EXPECT_EQ(std::u16string(net.GetLeadNameResults(0)), u"Ada");
    }
    // The global must stop pointing at net before this function returns and net is destroyed.
    g_NetMan = saved;
}

} // namespace
