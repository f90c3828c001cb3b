// The game object's level end: the score screen with its achievements and recorded results,
// game over, the survivor stages and the rockstar achievement after a restart.
#include "VerureWorld.h"

#include "core/interfaces/IGame.h"
#include "core/interfaces/INetMan.h"
#include "Resources/system/Resources.h"
#include "Scene/net/NetMan.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace veruretest;

namespace {

// Records the levels asked for by id instead of loading them.
class STAGEVERURE : public TESTVERURE {
public:
    // Answers true as a successful load would, so the caller goes on normally while the running
    // level stays in place.
    bool LoadLevelById(int32_t id) override
    {
        loaded.push_back(id);
        return true;
    }
    std::vector<int32_t> loaded;
};

// Tests call Load() to bring a fresh game into play, trigger the level end, and then read the
// effects from the profiles, the screen and the game's fields.
struct VerureLevelEnd : ::testing::Test, VERUREWORLD {
    // "lvl.qxm" in play with one human on profile 0.
    TESTVERURE* Load()
    {
        // With computer players off and a count of one, slot 0 is the only player, so whatever is
        // won or recorded belongs to profile 0.
        Config()->SetUseAIPlayers(false);
        zider->SetPlayersCount(1);
        TESTVERURE* g = Start();
        EXPECT_GT(Until(GS_PLAYING), 0);
        g->slots[0].profile = 0;
        // Drops what loading reported, so that later error counts cover the test's own steps only.
        errors.Take();
        return g;
    }
    SRESULT Game(const char* name) { return Command(*game, VERURE::s_commands, name, {}); }
    int32_t NextLevel() const { return profiles.records[0].nextLevel; }
    void SetNextLevel(int32_t next) { profiles.records[0].nextLevel = next; }
    // Profile 0's record as the file would hold it.
    std::array<uint8_t, PROFILERECORD::kSize> RecordBytes() const { return profiles.records[0].ToBytes(); }
};

TEST_F(VerureLevelEnd, LevelAchievementsGoToHumansWithALocalProfile)
{
    struct CASE {
        int32_t levelId;
        std::vector<int32_t> won;
    };
    const CASE cases[] = {{1, {0}}, {2, {}}, {4, {9}}, {8, {9}}, {5, {10}}, {12, {}}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.levelId);
        TESTVERURE* g = Load();
        g->levelId = c.levelId;
        // Keeps the story progress out of the result: level 12 wins nothing here, whereas with the
        // record at 12 the next test expects achievement 1.
        SetNextLevel(0);
        profiles.won.clear();
        EXPECT_TRUE(Game("ShowScoreScreen").GetBool());
        EXPECT_EQ(g->State(), GS_SCORESCREEN);
        EXPECT_EQ(profiles.won, c.won);
    }
    // A computer-driven slot or a remote profile wins nothing.
    TESTVERURE* g = Load();
    // The slot keeps its local profile 0, so only the computer-player flag can stop the
    // achievement.
    g->slots[0].aiPlayer = true;
    profiles.won.clear();
    g->ShowScoreScreen();
    EXPECT_TRUE(profiles.won.empty());
}

TEST_F(VerureLevelEnd, TheScoreScreenSavesTheEffectVolumeAndRecordsTheResults)
{
    Config()->SetScoresGroup(Text("hud/scores"));
    Group("hud/scores");
    Group("hud/levelstats/main_single");
    RESOURCES* resources = RESOURCES::Instance();
    ASSERT_NE(resources, nullptr);
    resources->SetSoundMasterVolume(0.75f);
    TESTVERURE* g = Load();
    // The run lasted 42 - 30.6 = 11.4 seconds, and the checkpoint stores the whole part, 11, as
    // statistic 7.
    g->runStartTime = 30.6; // the clock reads 42
    SetNextLevel(1);
    zider->totalScores[0] = 5.0f;
    g->slots[0].stats[STATS_SCORE] = 10.9f;
    g->slots[0].stats[6] = 1.8f;
    g->ShowScoreScreen();
    EXPECT_FLOAT_EQ(g->savedSfxVolume, 0.75f);
    EXPECT_FLOAT_EQ(resources->GetSoundMasterVolume(), 0.0f);
    EXPECT_EQ(std::string(gui->GetScreen()), "hud/scores");
    // The total grows from 5 by a whole 12 although the statistics have fractions, while the
    // checkpoint below keeps the score as 10.9.
    EXPECT_FLOAT_EQ(zider->totalScores[0], 17.0f);
    EXPECT_FLOAT_EQ(g->checkpointStats[0][STATS_SCORE], 10.9f);
    EXPECT_FLOAT_EQ(g->checkpointStats[0][7], 11.0f);
    EXPECT_EQ(NextLevel(), 2);
    EXPECT_EQ(g->leaderboardPrompts, 1);
    EXPECT_FALSE(profiles.writes.empty());

    // Lone hero: its own screen whatever ScoresGroup says; no name prompt. The last story level
    // cleared wins achievement 1.
    zider->loneHero = true;
    g = Load();
    ASSERT_TRUE(g->loneHero);
    g->levelId = 12;
    SetNextLevel(12);
    profiles.won.clear();
    // A score well above 1, so that the missing name prompt comes from the lone hero mode and not
    // from a low result.
    g->slots[0].stats[STATS_SCORE] = 50.0f;
    g->ShowScoreScreen();
    EXPECT_EQ(std::string(gui->GetScreen()), "hud/levelstats/main_single");
    EXPECT_EQ(NextLevel(), 13);
    EXPECT_EQ(profiles.won, std::vector<int32_t>{1});
    EXPECT_EQ(g->leaderboardPrompts, 0);
    zider->loneHero = false;

    // A result below 1 (no survivor bonus either) asks nobody.
    Config()->SetSurvivorBonus(0.0f);
    g = Load();
    g->ShowScoreScreen();
    EXPECT_EQ(g->leaderboardPrompts, 0);
}

TEST_F(VerureLevelEnd, GameOverShowsItsScreenOnceAndPlayGoesOn)
{
    Config()->SetGameOverGroup(Text("hud/gameover"));
    Group("hud/gameover");
    TESTVERURE* g = Load();
    g->EnterGameOver();
    EXPECT_EQ(g->State(), GS_GAMEOVER);
    EXPECT_EQ(std::string(gui->GetScreen()), "hud/gameover");
    // Taken after game over began: one more Update must still run exactly one step of play.
    const int32_t steps = g->playSteps;
    g->Update();
    EXPECT_EQ(g->playSteps, steps + 1);
    // Clears the screen so that a second EnterGameOver would show itself by putting the group
    // back.
    gui->SetScreen("");
    g->EnterGameOver(); // already over: nothing
    EXPECT_EQ(std::string(gui->GetScreen()), "");
}

TEST_F(VerureLevelEnd, SurvivorStagesChainAndTheFifthEndsTheRun)
{
    Group("hud/gameover_survivor");
    zider->survivor = true;
    auto* g = new STAGEVERURE();
    // The former game is ended before game and g_Game are pointed at the recording one, which is
    // then driven directly without loading a level.
    EndGame();
    game = g;
    g_Game = g;
    g->levelId = 3;
    // Runs four times, for stages 1 to 4, and each score screen asks for the next stage's level
    // instead of showing anything. The fifth call, after the loop, finds no further stage.
    for (int32_t stage = 1; stage < VERURE::kSurvivorStages; ++stage)
        g->ShowScoreScreen();
    EXPECT_EQ(g->loaded, (std::vector<int32_t>{7, 8, 10, 11}));
    EXPECT_EQ(std::string(gui->GetScreen()), "");
    g->ShowScoreScreen();
    EXPECT_EQ(g->loaded.size(), 4u);
    EXPECT_EQ(std::string(gui->GetScreen()), "hud/gameover_survivor");
    // The selected level is not a survivor level: reported, the screen still shows.
    EXPECT_EQ(errors.Take().size(), 1u);
    EXPECT_EQ(g->GetSurvivorBonus(0), 0);
    zider->survivor = false;
}

TEST_F(VerureLevelEnd, RockstarIsNotGivenAfterARestart)
{
    TESTVERURE* g = Load();
    profiles.won.clear();
    g->restarting = true;
    EXPECT_TRUE(Game("GiveRockstarAchievement").GetBool());
    EXPECT_TRUE(profiles.won.empty());
    g->restarting = false;
    // The same game with only the flag cleared does win it, so the restart alone was holding it
    // back.
    Game("GiveRockstarAchievement");
    EXPECT_EQ(profiles.won, std::vector<int32_t>{7});
}

} // namespace

namespace {

TEST_F(VerureLevelEnd, IdolsSetTheirRelicFlagAndAllThirtyWinTheAchievement)
{
    TESTVERURE* g = Load();
    struct CASE {
        const char* name;
        // The flag's byte is 544 plus the idol number: "idol07" gives 551, and the ends of the
        // range 1 to 30 give 545 and 574.
        int32_t byte; // -1: nothing set, reported
    };
    const CASE cases[] = {
        {"world/idol07", 551}, {"idol01", 545}, {"idol30", 574}, {"idol00", -1},
        {"idol31", -1},        {"idol99", -1},  {"idolx7", -1},  {"7", -1},
        {"", -1},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        profiles.records[0] = PROFILERECORD();
        // Bounded by the size of the game's own name array, so the text is cut to fit and stays
        // terminated.
        std::snprintf(g->interactionName, sizeof g->interactionName, "%s", c.name);
        EXPECT_TRUE(Game("IdolCollected").GetBool());
        // The scan goes a few bytes past both ends of the flags at 545 to 574, so a write just
        // outside them would be noticed as well.
        for (int32_t b = 540; b < 580; ++b)
            EXPECT_EQ(RecordBytes()[size_t(b)], b == c.byte ? 1 : 0) << b;
        EXPECT_EQ(errors.Take().size(), c.byte < 0 ? 1u : 0u);
    }
    profiles.records[0] = PROFILERECORD();
    profiles.won.clear();
    // The record is not reset inside this loop, so the flags add up. The achievement comes with
    // the thirtieth idol and not before.
    for (int32_t n = 1; n <= 30; ++n) {
        std::snprintf(g->interactionName, sizeof g->interactionName, "idol%02d", n);
        g->IdolCollected();
        EXPECT_EQ(profiles.won, n < 30 ? std::vector<int32_t>{} : std::vector<int32_t>{2}) << n;
    }
    // A computer-driven player collects nothing.
    profiles.records[0] = PROFILERECORD();
    g->slots[0].aiPlayer = true;
    std::snprintf(g->interactionName, sizeof g->interactionName, "idol07");
    g->IdolCollected();
    EXPECT_EQ(RecordBytes()[551], 0);
}

TEST_F(VerureLevelEnd, WatchedCinematicsMarkTheMainPlayersProfile)
{
    TESTVERURE* g = Load();
    // The watcher is found through the controller: the main gamepad is 0, and player 0 holds
    // controller 0. Both links are undone at the end of the test.
    zider->SetMainGamepad(0);
    zider->SetPlayerController(0, 0);
    profiles.records[0] = PROFILERECORD();
    profiles.won.clear();
    struct CASE {
        bool levelStart;
        int32_t levelId;
        int32_t byte; // -1: nothing set
    };
    // A level's opening film has a byte of its own, 577 for level 3, while ids 0 and 15 lie
    // outside the levels and set nothing. The closing film sets byte 587.
    const CASE cases[] = {{true, 3, 577}, {true, 15, -1}, {true, 0, -1}, {false, 3, 587}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.levelId);
        profiles.records[0] = PROFILERECORD();
        g->levelStartCinematic = c.levelStart;
        g->levelId = c.levelId;
        g->OnCinematicWatched();
        for (int32_t b = 570; b < 590; ++b)
            EXPECT_EQ(RecordBytes()[size_t(b)], b == c.byte ? 1 : 0) << b;
    }
    EXPECT_TRUE(profiles.won.empty());
    profiles.records[0] = PROFILERECORD();
    g->levelStartCinematic = true;
    // All twelve opening films together are not enough; the closing film watched after them
    // completes the set.
    for (int32_t id = 1; id <= 12; ++id) {
        g->levelId = id;
        g->OnCinematicWatched();
    }
    EXPECT_TRUE(profiles.won.empty());
    g->levelStartCinematic = false;
    g->OnCinematicWatched();
    EXPECT_EQ(profiles.won, std::vector<int32_t>{5});

    // Without a main gamepad nobody's profile is marked.
    profiles.records[0] = PROFILERECORD();
    zider->SetMainGamepad(-1);
    zider->SetPlayerController(0, -1);
    g->OnCinematicWatched();
    EXPECT_EQ(RecordBytes()[587], 0);
}

} // namespace

namespace {

// A session in which this machine is a client.
class CLIENTSIDE : public NETMANEMPTY {
public:
    // Makes a network game treat this machine as a client; the rest comes from the empty net
    // manager.
    bool IsHost() override { return false; }
};

} // namespace

TEST_F(VerureLevelEnd, AnUntouchedVehicleWinsItsAchievementWhereTheHostJudges)
{
    const struct CASE {
        const char* what;
        bool vehicle;
        bool untouched;
        bool client;
        std::vector<int32_t> won;
    } cases[] = {
        {"untouched vehicle", true, true, false, {11}},
        {"vehicle fell below its limit", true, false, false, {}},
        {"no vehicle", false, true, false, {}},
        {"a client leaves it to the host", true, true, true, {}},
    };
    CLIENTSIDE client;
    client.connected = 1;
    // The global is pointed at a local object for part of each case, so the former pointer is kept
    // and put back before that object goes away.
    INETMAN* saved = g_NetMan;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        TESTVERURE* g = Load();
        g->levelId = 2; // no level achievement
        if (c.vehicle) {
            auto* car = static_cast<ACTOR*>(scene.CreateActor(0));
            car->SetName("car");
            g->playersVehicle = car->id;
        }
        g->vehicleAchievementOpen = c.untouched;
        g->networkGame = c.client;
        // Swapped only after Load(), so the level loads under the usual net manager and just the
        // score screen sees the client.
        g_NetMan = c.client ? &client : saved;
        profiles.won.clear();
        g->ShowScoreScreen();
        g_NetMan = saved;
        EXPECT_EQ(profiles.won, c.won);
    }
    // A level change forgets the vehicle and opens the achievement again.
    TESTVERURE* g = Load();
    g->playersVehicle = static_cast<ACTOR*>(scene.CreateActor(0))->id;
    g->vehicleAchievementOpen = false;
    g->Reset();
    EXPECT_TRUE(g->vehicleAchievementOpen);
    EXPECT_EQ(g->playersVehicle, SAFEID());
}

TEST_F(VerureLevelEnd, LevelEndCancelsTheScriptsOfPlayUnderAVisibleHud)
{
    Hud();
    Config()->SetGameOverGroup(Text("hud/gameover"));
    Group("hud/gameover");
    // Queued without an owner and with a delay of one second, so nothing runs until runAll moves
    // the clocks.
    auto queue = [&](const char* text) { manager->AddDelayedScript(SAFEID(), Script(text), 1.0f, false); };
    auto runAll = [&] {
        interpreter->runs.clear();
        SCRIPTCLOCKS clocks;
        // Far beyond the one second delay, so each script still in the queue runs now, and a
        // missing text means that it was cancelled.
        clocks.gameTime = clocks.realTime = 100.0f;
        manager->UpdateDelayedScripts(clocks);
        std::vector<std::string> texts;
        for (const auto& run : interpreter->runs)
            texts.push_back(run.text);
        return texts;
    };
    const struct CASE {
        const char* what;
        bool scoreScreen;
        bool hideHud;
        std::vector<std::string> ran;
    } cases[] = {
        {"game over", false, false, {"menu"}},
        {"score screen", true, false, {"menu"}},
        {"hidden HUD keeps them", true, true, {"menu", "play"}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        TESTVERURE* g = Load();
        ASSERT_NE(gui->MainLayer(), nullptr);
        ASSERT_NE(gui->MainLayer()->group, nullptr);
        // A script is judged by whether play was on when it was queued, so the flag is switched
        // around the two calls.
        g->playing = false;
        queue("menu"); // queued outside play: kept
        g->playing = true;
        queue("play");
        if (c.hideHud)
            gui->MainLayer()->group->SetVisible(false);
        if (c.scoreScreen)
            g->ShowScoreScreen();
        else
            g->EnterGameOver();
        EXPECT_EQ(runAll(), c.ran);
    }
}

TEST_F(VerureLevelEnd, RecordedResultsMakeTheRetrySaveEveryHumansProfile)
{
    TESTVERURE* g = Load();
    // Cleared first, so that finding a hook afterwards proves that RecordLevelResults installed
    // it.
    KERNELCOMMANDSXA::s_saveProfilesHook = nullptr;
    g->RecordLevelResults();
    ASSERT_NE(KERNELCOMMANDSXA::s_saveProfilesHook, nullptr);
    // The hook writes the human's profile 0 again.
    profiles.writes.clear();
    KERNELCOMMANDSXA::s_saveProfilesHook();
    EXPECT_EQ(profiles.writes, std::vector<int32_t>{0});
}
