// The game's global commands and kernel: constant answers, game queries, the local game start,
// the first profile's writes, relic counts, global names and the quit back to the menu.
#include "ZiderWorld.h"

#include "core/interfaces/IGame.h"
#include "core/kernel/PluginFactoryTable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

using namespace vossik;
using namespace zidertest;

namespace {

// Joins the test framework's fixture with the simulated world, whose registry, profiles, kernel
// and command objects the tests change directly.
struct GlobalCommands : ::testing::Test, ZIDERWORLD {
    // Adds a level configuration whose relics are given as a bit mask, one bit a relic. No test
    // selects a level explicitly: the single one it makes is expected to be the selected one.
    LEVELCONFIGMASTER* Level(const char* name, int32_t relics)
    {
        auto* levels = dynamic_cast<LEVELCONFIGMANAGER*>(registry->FindManager("LEVELCONFIG"));
        auto* level = static_cast<LEVELCONFIGMASTER*>(levels->CreateAndAddMaster(name));
        level->SetRelicsInThisLevel(relics);
        return level;
    }
};

TEST_F(GlobalCommands, TableInOrderWithConstantAnswers)
{
    // The order is part of the check. A command that is added, removed or moved in the table needs
    // the same change here.
    const char* names[] = {"IsSteam", "IsFinal", "IsCheats", "FinishFlash", "SetSceneTimeFactor", "IsCoop", "IsEasy",
                           "IsMedium", "IsHard", "IsLive", "GameExist", "StartLocalGame", "WriteProfile", "ReadProfile",
                           "IsReadingProfile", "IsWritingProfile", "GetProfileNameBySlot", "RetryLastProfileWrite",
                           "IsCurrentUserLogged", "IsCurrentUserLiveLogged", "CheckMultiplayerPrivilege",
                           "HaveChatRestriction", "HaveContentRestriction", "UpdatePresence", "OnTimeMainMenuCheck",
                           "UnlockAllLevels", "RelicsFoundInCurrentLevel", "TotalRelicsInCurrentLevel", "InitTrophies",
                           "GetGameRating"};
    size_t i = 0;
    for (const CMDINFO* row = KERNELCOMMANDSXA::s_commands; row->name; ++row, ++i) {
        // Ends the test before names is read past its end when the table is longer. A shorter
        // table is caught by the count after the loop.
        ASSERT_LT(i, std::size(names));
        EXPECT_STREQ(row->name, names[i]);
    }
    EXPECT_EQ(i, std::size(names));

    const std::pair<const char*, bool> constants[] = {
        {"IsSteam", true},           {"IsFinal", false},          {"IsCheats", false},
        {"IsLive", false},           {"IsCurrentUserLogged", true}, {"IsCurrentUserLiveLogged", true},
        {"CheckMultiplayerPrivilege", true}, {"HaveChatRestriction", false}, {"HaveContentRestriction", false},
        {"OnTimeMainMenuCheck", true}, {"UnlockAllLevels", true},  {"InitTrophies", false},
    };
    for (const auto& [name, answer] : constants)
        EXPECT_EQ(Global(name).GetBool(), answer) << name;
    // Kept out of the loop above because it is called with an argument.
    EXPECT_TRUE(Global("UpdatePresence", {Int(1)}).GetBool());
    EXPECT_STREQ(Global("GetGameRating").GetString(), "ESRB");

    // FinishFlash is checked by its effect: the flag that allows loading to be skipped goes from 0
    // to 1.
    EXPECT_EQ(zider->GetCanSkipLoading(), 0);
    Global("FinishFlash");
    EXPECT_EQ(zider->GetCanSkipLoading(), 1);
    Global("SetSceneTimeFactor", {Float(0.25f)});
    EXPECT_FLOAT_EQ(gameKernel.timeFactor, 0.25f);
}

TEST_F(GlobalCommands, GameQueriesAndTheLocalGameStart)
{
    // With no game running, each of these queries must answer false and not reach through a null
    // game.
    for (const char* name : {"IsEasy", "IsMedium", "IsHard", "IsCoop", "GameExist"})
        EXPECT_FALSE(Global(name).GetBool()) << name;
    // The kernel creates its game through this table entry, so the test puts in a factory for the
    // real game class and restores the old one after the two starts.
    const auto savedFactory = PLUGINFACTORYTABLE.GAME;
    PLUGINFACTORYTABLE.GAME = []() -> IGAME* { return new VERURE(); };
    EXPECT_TRUE(Global("StartLocalGame").GetBool());
    auto* first = dynamic_cast<VERURE*>(g_Game);
    ASSERT_NE(first, nullptr);
    game = first; // the world deletes it
    EXPECT_TRUE(Global("GameExist").GetBool());
    // Clears what the first start reported, so that the message of the second can be compared
    // exactly.
    errors.Take();
    // A start while a game is active still answers true, but it keeps the running game and reports
    // an error. Callers cannot tell the two outcomes apart by the answer.
    EXPECT_TRUE(Global("StartLocalGame").GetBool());
    EXPECT_EQ(g_Game, first);
    EXPECT_EQ(errors.Take(), (std::vector<std::string>{"ERROR!!! trying to start a game when there is one active!!"}));
    PLUGINFACTORYTABLE.GAME = savedFactory;

    const std::pair<DIFFICULTY, const char*> difficulties[] = {
        {DIFFICULTY_EASY, "IsEasy"}, {DIFFICULTY_MEDIUM, "IsMedium"}, {DIFFICULTY_HARD, "IsHard"}};
    // Each difficulty is checked against all three queries, so exactly one of them may answer true
    // at a time.
    for (const auto& [difficulty, yes] : difficulties) {
        first->difficulty = difficulty;
        for (const auto& [other, name] : difficulties)
            EXPECT_EQ(Global(name).GetBool(), other == difficulty) << difficulty << " " << name;
    }
    // Co-op means exactly two players: three and four answer false, just as one does.
    const std::pair<int, bool> coop[] = {{1, false}, {2, true}, {3, false}, {4, false}};
    for (const auto& [players, answer] : coop) {
        first->playerCount = players;
        EXPECT_EQ(Global("IsCoop").GetBool(), answer) << players;
    }
}

TEST_F(GlobalCommands, ProfileWritesAndTheirRetry)
{
    // With no write before it, the retry has nothing to repeat. It still answers true and saves
    // nothing.
    EXPECT_TRUE(Global("RetryLastProfileWrite").GetBool());
    EXPECT_TRUE(profiles.writes.empty());

    EXPECT_TRUE(Global("WriteProfile", {Int(0)}).GetBool());
    EXPECT_EQ(profiles.writes, std::vector<int32_t>{0});
    Global("RetryLastProfileWrite");
    EXPECT_EQ(profiles.writes.size(), 2u);
    // For a remote profile the command answers true without writing, so the count stays at 2.
    profiles.remote = true;
    EXPECT_TRUE(Global("WriteProfile", {Int(0)}).GetBool());
    EXPECT_EQ(profiles.writes.size(), 2u);
    profiles.remote = false;

    // After the game's own save the retry saves every human player's profile again.
    VERURE* g = StartGame();
    profiles.present = {true, true, true, false};
    g->slots[0].profile = 0;
    g->slots[1].profile = 1;
    g->slots[2].profile = 2;
    // Slot 2 has a profile that is present but is played by the computer, so saving all profiles
    // writes just those of slots 0 and 1.
    g->slots[2].aiPlayer = true;
    profiles.writes.clear();
    g->SaveAllProfiles();
    EXPECT_EQ(profiles.writes.size(), 2u);
    // The retry repeats the last kind of save. Repeating the earlier single write would bring the
    // count to 3, while repeating the game's save brings it to 4, with profile 1 written last.
    Global("RetryLastProfileWrite");
    ASSERT_EQ(profiles.writes.size(), 4u);
    EXPECT_EQ(profiles.writes[3], 1);

    // The busy value differs between the two: 1 for reading and 2 for writing. Swapping them below
    // must turn both answers to false, which would fail if both commands tested for the same
    // value.
    profiles.readState = 1;
    profiles.writeState = 2;
    EXPECT_TRUE(Global("ReadProfile", {Int(0)}).GetBool());
    EXPECT_EQ(profiles.reads, (std::vector<int32_t>{0}));
    EXPECT_TRUE(Global("IsReadingProfile", {Int(0)}).GetBool());
    EXPECT_TRUE(Global("IsWritingProfile", {Int(0)}).GetBool());
    profiles.readState = 2;
    profiles.writeState = 1;
    EXPECT_FALSE(Global("IsReadingProfile", {Int(0)}).GetBool());
    EXPECT_FALSE(Global("IsWritingProfile", {Int(0)}).GetBool());

    // With the profile gone, all four commands answer false and each reports the index under its
    // own name, in the order of the loop.
    profiles.present[0] = false;
    errors.Take();
    for (const char* name : {"WriteProfile", "ReadProfile", "IsReadingProfile", "IsWritingProfile"})
        EXPECT_FALSE(Global(name, {Int(0)}).GetBool()) << name;
    EXPECT_EQ(errors.Take(), (std::vector<std::string>{"KERNELCOMMANDSXA::WriteProfile> Invalid profile idx 0",
                                                       "KERNELCOMMANDSXA::ReadProfile> Invalid profile idx 0",
                                                       "KERNELCOMMANDSXA::IsReadingProfile> Invalid profile idx 0",
                                                       "KERNELCOMMANDSXA::IsWritingProfile> Invalid profile idx 0"}));
}

TEST_F(GlobalCommands, ProfileNameFillsOnlyTheIntegerConversion)
{
    // No text has been set for the player name in this test yet, so the answer is empty.
    EXPECT_EQ(Wide(Global("GetProfileNameBySlot", {Int(2), Int(0)})), u"");
    // A text conversion has no value to take: written as it stands.
    Localised("player_types/player", u"Player %d of %s%n");
    // The number is the first argument as passed, with nothing added. Both %s and %n must come out
    // as plain text, since there is no argument behind them.
    EXPECT_EQ(Wide(Global("GetProfileNameBySlot", {Int(3), Int(0)})), u"Player 3 of %s%n");
}

TEST_F(GlobalCommands, RelicsOfTheSelectedLevel)
{
    // Without any level configuration both counts are 0.
    EXPECT_EQ(Global("TotalRelicsInCurrentLevel").GetInt(), 0);
    EXPECT_EQ(Global("RelicsFoundInCurrentLevel").GetInt(), 0);
    // 0x15 is binary 10101, so three relics count. Bits 30 and 31 are set as well and must not
    // raise the total to 5.
    Level("a", int32_t(0xC0000000u | 0x15u)); // bits 0, 2, 4 and the two ignored ones
    EXPECT_EQ(Global("TotalRelicsInCurrentLevel").GetInt(), 3);
    // Found relics count when the level has them too: relic 2 is in the mask and relic 3 is not,
    // so the answer is 1. The watched flag lies just past the relic array and would be counted by
    // a loop that ran too far.
    profiles.records[0].relicsFound[2] = 1;
    profiles.records[0].relicsFound[3] = 1; // not in this level
    profiles.records[0].levelsWatched[0] = 1; // the byte past the relics
    EXPECT_EQ(Global("RelicsFoundInCurrentLevel").GetInt(), 1);
    // Without a profile nothing counts as found, although the level is still selected.
    profiles.present[0] = false;
    EXPECT_EQ(Global("RelicsFoundInCurrentLevel").GetInt(), 0);
}

TEST_F(GlobalCommands, GlobalNamesResolveTheConfigurationAndTheSelectedLevel)
{
    LEVELCONFIGMASTER* level = Level("a", 0);
    EXPECT_EQ(commands->FindObjectInMyContext("GameConfig"), GetGameConfig());
    // Without this check the comparison above would also pass if both sides were null.
    EXPECT_NE(GetGameConfig(), nullptr);
    EXPECT_EQ(commands->FindObjectInMyContext("selectedlevel"), level);
    // The name is matched without regard to case, and an unknown name answers null.
    EXPECT_EQ(commands->FindObjectInMyContext("SELECTEDLEVEL"), level);
    EXPECT_EQ(commands->FindObjectInMyContext("nosuchobject"), nullptr);
}

TEST_F(GlobalCommands, QuitGoesBackToTheMainMenuBehindTheLoadingScreen)
{
    Group("menus/loading");
    Group("menus/main/main");
    Config()->SetLoadingGroup(LITESTRING("menus/loading"));
    StartGame();
    // Cleared before the quit so that the world does not delete the same game a second time.
    game = nullptr; // the quit deletes it
    // The number of queued items at the moment of quitting becomes the total for the loading
    // screen, hence the 3 expected below.
    zider->queued = 3;
    // A null menu name stands for the main menu, while a name that is given, as in the second quit
    // below, is used as it is.
    gameKernel.QuitGame(nullptr);
    EXPECT_EQ(g_Game, nullptr);
    EXPECT_STREQ(gameKernel.MenuName(), "menus/main/main");
    EXPECT_TRUE(zider->mainMenuPending);
    EXPECT_TRUE(zider->mainMenuSwitch);
    EXPECT_EQ(zider->mainMenuTotal, 3);
    EXPECT_STREQ(zider->GetScreen(), "menus/loading");
    // The menu replaces the loading screen in the next step, once the queue is empty and loading
    // has finished.
    zider->queued = 0;
    zider->finished = true;
    Step(0.016f);
    EXPECT_STREQ(zider->GetScreen(), "menus/main/main");

    StartGame();
    game = nullptr;
    gameKernel.QuitGame("menus/other");
    EXPECT_STREQ(gameKernel.MenuName(), "menus/other");
}

} // namespace
