// The game object's statistics and score texts, sprees, the survivor bonus and its knockdown
// penalties, the score commands and the local leaderboard entry of a finished level.
#include "HudScoreLabels.h"
#include "VerureWorld.h"

#include "game/level/Level.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace veruretest;

namespace {

struct VerureScores : ::testing::Test, VERUREWORLD {
    TESTVERURE* Load()
    {
        TESTVERURE* g = Start();
        EXPECT_GT(Until(GS_PLAYING), 0);
        errors.Take();
        return g;
    }
    SRESULT Game(const char* name, std::vector<SRESULT> args = {})
    {
        return Command(*game, VERURE::s_commands, name, std::move(args));
    }
};

TEST_F(VerureScores, StatisticsAddUpAndTheScoreTextTruncatesTheSum)
{
    TESTVERURE* g = Start();
    vossik_test::HUDSCORELABELS hud(*zider, *g);
    struct CASE {
        const char* what;
        int32_t slot;
        const char* stat;
        float value;
        float score, damages; // the slot's totals after the call
        const char* text;     // "" when no text is written
        size_t reports;
    };
    const CASE cases[] = {
        {"score", 1, "SCORE", 10.9f, 10.9f, 0.0f, "10", 0},
        {"damages: the sum is truncated, not each part", 1, "DAMAGES", 1.8f, 10.9f, 1.8f, "12", 0},
        {"health writes no text", 1, "HEALTH", 5.0f, 10.9f, 1.8f, "12", 0},
        {"negative score", 1, "SCORE", -20.0f, -9.1f, 1.8f, "-7", 0},
        {"unknown name", 1, "GLORY", 5.0f, -9.1f, 1.8f, "-7", 1},
        {"player 4", 4, "SCORE", 5.0f, -9.1f, 1.8f, "-7", 1},
        {"player -1", -1, "SCORE", 5.0f, -9.1f, 1.8f, "-7", 1},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(Game("AddStats", {Int(c.slot), Str(c.stat), Float(c.value)}).GetBool());
        EXPECT_FLOAT_EQ(g->slots[1].stats[STATS_SCORE], c.score);
        EXPECT_FLOAT_EQ(g->slots[1].stats[6], c.damages);
        EXPECT_EQ(hud.Text(1), c.text);
        EXPECT_EQ(errors.Take().size(), c.reports);
    }
    EXPECT_FLOAT_EQ(g->slots[1].stats[4], 5.0f);
    for (int32_t other : {0, 2, 3})
        EXPECT_EQ(hud.Text(other), "");
    // A score past the int range shows the limit.
    g->AddPlayerStat(2, 3e9f, STATS_SCORE);
    EXPECT_EQ(hud.Text(2), "2147483647");
}

TEST_F(VerureScores, TrapScoreGoesToEveryPlayerWithoutAPopup)
{
    TESTVERURE* g = Start();
    vossik_test::HUDSCORELABELS hud(*zider, *g);
    EXPECT_TRUE(Game("AddTrapScore", {Float(2.5f)}).GetBool());
    for (int32_t slot = 0; slot < 4; ++slot) {
        EXPECT_FLOAT_EQ(g->slots[slot].stats[STATS_SCORE], 2.5f);
        EXPECT_EQ(hud.Text(slot), "2");
    }
    // Not connected: nothing is sent and no popup script runs.
    EXPECT_TRUE(errors.Take().empty());
}

TEST_F(VerureScores, SpreesGrowInsideTheTimerAndFallBackAfterTheWait)
{
    Config()->SetSpreeMultiplierLimit(3);
    Config()->SetSpreeMultiplierTimer(2.0f);
    TESTVERURE* g = Load();
    PLAYERSLOT& s = g->slots[0];
    g->AddSpreeKill(0); // timer at 0: no rise
    EXPECT_EQ(s.spreeMultiplier, 1);
    EXPECT_FLOAT_EQ(s.spreeTimer, 2.0f);
    for (int32_t expected : {2, 3, 3}) {
        g->AddSpreeKill(0);
        EXPECT_EQ(s.spreeMultiplier, expected);
    }
    g->AddSpreeKill(7);
    EXPECT_EQ(errors.Take().size(), 1u);

    // The timer runs down only once the level time reaches WaitTimeOnStartGame.
    auto* level = Make<LEVEL>("level");
    ASSERT_EQ(LEVEL::Current(), level);
    level->SetWaitTimeOnStartGame(1.0f);
    g->levelTime = 0.0f;
    gameKernel.gameStep = 0.5f;
    g->PlayStep(); // level time 0.5: waiting
    EXPECT_FLOAT_EQ(s.spreeTimer, 2.0f);
    for (int i = 0; i < 4; ++i)
        g->PlayStep(); // level times 1 to 2.5: the timer runs down to 0
    EXPECT_FLOAT_EQ(s.spreeTimer, 0.0f);
    EXPECT_EQ(s.spreeMultiplier, 3);
    g->PlayStep(); // level time 3: the timer passes below 0
    EXPECT_LT(s.spreeTimer, 0.0f);
    EXPECT_EQ(s.spreeMultiplier, 1);
}

TEST_F(VerureScores, KnockdownsEatTheSurvivorBonus)
{
    Config()->SetSurvivorBonus(100.0f);
    Config()->SetFirstKnockdownPenalty(30.0f);
    Config()->SetKnockdownPenalty(20.0f);
    TESTVERURE* g = Start();
    EXPECT_EQ(g->GetSurvivorBonus(0), 100);
    const int32_t left[] = {70, 50, 30, 10, 0, 0};
    for (int32_t k = 0; k < 6; ++k) {
        g->ApplyKnockdownPenalty(0);
        EXPECT_EQ(Game("GetSurvivorBonus", {Int(0)}).GetInt(), left[k]) << "knockdown " << k + 1;
    }
    EXPECT_EQ(g->GetSurvivorBonus(1), 100);
    EXPECT_EQ(Game("GetSurvivorBonus", {Int(9)}).GetInt(), 0);
    g->ApplyKnockdownPenalty(-1);
    EXPECT_EQ(errors.Take().size(), 1u);

    g->survivor = true;
    EXPECT_EQ(Game("GetSurvivorBonus", {Int(1)}).GetInt(), 0);
}

TEST_F(VerureScores, ALevelResultGoesToItsOwnBoard)
{
    Config()->SetSurvivorBonus(40.0f);
    Config()->SetUseAIPlayers(false);
    zider->SetPlayersCount(1);
    zider->ClearLocalLeaderboards();
    TESTVERURE* g = Load(); // "lvl.qxm", LevelId 1: board 0
    ASSERT_NE(g->GetPlayerShooter(0), nullptr);
    g->checkpointStats[0][STATS_SCORE] = 10.9f;
    g->checkpointStats[0][6] = 1.8f;
    g->checkpointStats[0][7] = 3725.9f;
    EXPECT_EQ(g->LevelResult(0), 52);
    EXPECT_TRUE(Game("Addtoleaderboards", {Int(0), Str("Ada")}).GetBool());
    const LOCALLEADERBOARDS::ENTRY* entry = zider->localLeaderboards.Entry(0, 0);
    EXPECT_EQ(entry->score, 52);
    EXPECT_EQ(std::u16string(entry->name), u"Ada");
    EXPECT_FLOAT_EQ(entry->time, 3725.9f);
    EXPECT_EQ(zider->localLeaderboards.Count(0), 1);

    // No name: nothing placed. A level without a board: reported, nothing placed.
    EXPECT_TRUE(Game("Addtoleaderboards", {Int(0), Str("")}).GetBool());
    EXPECT_EQ(zider->localLeaderboards.Count(0), 1);
    for (int32_t id : {0, 16, -1}) {
        g->levelId = id;
        EXPECT_TRUE(Game("Addtoleaderboards", {Int(0), Str("Bo")}).GetBool());
        EXPECT_EQ(errors.Take().size(), 1u) << id;
    }
    for (int32_t b = 0; b < LOCALLEADERBOARDS::kBoards; ++b)
        EXPECT_EQ(zider->localLeaderboards.Count(b), b == 0 ? 1 : 0) << b;
    // A slot without a shooter does nothing and still answers true.
    g->levelId = 2;
    g->playerSlots[3] = SAFEID();
    EXPECT_TRUE(Game("Addtoleaderboards", {Int(3), Str("Cy")}).GetBool());
    EXPECT_EQ(zider->localLeaderboards.Count(1), 0);
}

} // namespace
