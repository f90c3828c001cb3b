/*
 * Checks how a spawner shortens its wait as players come near, and how a controller chooses which
 * of its child spawners may run. Players are plain destructibles entered in the game's player
 * slots, where the spawners find them. The range tests step one paused spawner and read its wait
 * back. The controller tests build on the same fixture, add named children along the x axis and
 * read the outcome as a string with one letter per child.
 */
#include "../ShellCommand.h"
#include "LevelActorWorld.h"
#include "core/interfaces/INetMan.h"
#include "Scene/net/NetMan.h"
#include "game/level/SpawnerRange.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vossik_test {
namespace {

constexpr float kDt = 1.0f / 60.0f;

// A session in which this machine is a connected client, not the host.
struct CLIENTNETMAN : NETMANEMPTY {
    bool IsConnected() const override { return true; }
    int32_t GetLocalPeerIdx() const override { return 1; }
};

struct SpawnerRangeTest : ::testing::Test {
    // Pausing does not stop the wait from being adjusted or the countdown from being redrawn, so
    // the tests can still observe both.
    SPAWNERRANGE* Range(VECTOR2 wait)
    {
        SPAWNERRANGE* s = world.Make<SPAWNERRANGE>("range");
        s->SetWaitTime(wait);
        s->SetPaused(true); // the spawning timer stays out of the way
        return s;
    }
    // The slot holds only the id, so a test can kill, revive or move the player later through the
    // returned actor.
    ACTOR* Player(int32_t slot, VECTOR3 at, bool alive = true)
    {
        auto* p = static_cast<DESTRUCTIBLE*>(world.scene.CreateActor(DESTRUCTIBLE::s_actorTypeIndex));
        p->SetName(("player" + std::to_string(slot)).c_str());
        p->SetPos(at);
        p->alive = alive;
        world.game.playerSlots[slot] = p->id;
        return p;
    }
    LEVELACTORWORLD world;
};

TEST_F(SpawnerRangeTest, OneFrameBlendsTheWaitAndRedrawsALongCountdown)
{
    SPAWNERRANGE* s = Range(VECTOR2(2.0f, 4.0f));
    Player(0, VECTOR3(1.5f, 7.0f, 2.0f)); // 2.5 away on the ground plane
    Player(1, VECTOR3(8.0f, 0.0f, 0.0f));
    s->nextSpawnTimer = 3.0f;
    world.Step({s}, kDt);
    EXPECT_NEAR(s->GetWaitTime().x, 1.15f, 1e-6f);
    EXPECT_NEAR(s->GetWaitTime().y, 2.4f, 1e-6f);
    EXPECT_GE(s->nextSpawnTimer, 1.15f);
    EXPECT_LE(s->nextSpawnTimer, 2.4f);
}

// The blend starts from the current wait and not from the original one, so the gap shrinks by the
// factor 0.3 in each step: the lower bound goes 2, 0.81, 0.453 and on towards 0.3.
TEST_F(SpawnerRangeTest, WaitConvergesGeometricallyOnTheAggressiveRange)
{
    SPAWNERRANGE* s = Range(VECTOR2(2.0f, 4.0f));
    Player(0, VECTOR3(0.0f, 0.0f, 1.5f)); // f = 0.3
    const testshell::SHELLRESULT r = testshell::Run("/usr/bin/python3 " + std::string(VOSSIK_SOURCE_DIR) +
                                                    "/tests/game/level_actor_oracle.py spawner 2 4 0.3 0.8 0.3 40");
    ASSERT_EQ(r.code, 0);
    std::istringstream in(r.out);
    double lo = 0, hi = 0;
    in >> lo >> hi; // n = 0
    for (int n = 1; n <= 40; ++n) {
        ASSERT_TRUE(in >> lo >> hi);
        world.Step({s}, kDt);
        ASSERT_NEAR(s->GetWaitTime().x, lo, 1e-5) << n;
        ASSERT_NEAR(s->GetWaitTime().y, hi, 1e-5) << n;
    }
}

// Two ways lead to factor 0: no living player (distances 5 and NAN), or a distance of zero or less
// with a living one. The gap to the aggressive range is then gone after one step, and since
// blending only scales that gap, a player who returns cannot lengthen the wait again.
TEST_F(SpawnerRangeTest, NoLivingPlayerGivesTheAggressiveRangeAtOnceAndItStays)
{
    for (float distance : {5.0f, 0.0f, -3.0f, NAN}) {
        SCOPED_TRACE(distance);
        SPAWNERRANGE* s = Range(VECTOR2(2.0f, 4.0f));
        s->SetPlayerDistance(distance);
        ACTOR* p = Player(0, VECTOR3(1.0f, 0.0f, 0.0f), std::isnan(distance) || distance > 0.0f ? false : true);
        world.Step({s}, kDt);
        EXPECT_FLOAT_EQ(s->GetWaitTime().x, 0.3f);
        EXPECT_FLOAT_EQ(s->GetWaitTime().y, 0.8f);
        static_cast<DESTRUCTIBLE*>(p)->alive = true;
        p->SetPos(VECTOR3());
        world.Step({s}, kDt);
        EXPECT_FLOAT_EQ(s->GetWaitTime().x, 0.3f);
        EXPECT_FLOAT_EQ(s->GetWaitTime().y, 0.8f);
        world.scene.DeleteAllActors();
    }
}

// The client's step leaves the wait at 2 to 4. Once the old manager is back, the same step without
// players drops it to the aggressive range.
TEST_F(SpawnerRangeTest, OnlyTheAuthorityAdjustsTheWait)
{
    CLIENTNETMAN client;
    INETMAN* saved = g_NetMan;
    g_NetMan = &client;
    SPAWNERRANGE* s = Range(VECTOR2(2.0f, 4.0f));
    world.Step({s}, kDt);
    EXPECT_FLOAT_EQ(s->GetWaitTime().x, 2.0f);
    EXPECT_FLOAT_EQ(s->GetWaitTime().y, 4.0f);
    // The client object lives on this test's stack, so the global must be restored before the test
    // returns.
    g_NetMan = saved;
    world.Step({s}, kDt);
    EXPECT_FLOAT_EQ(s->GetWaitTime().x, 0.3f);
}

struct ControllerTest : SpawnerRangeTest {
    // Children at the given x, active and having spawned, under one controller.
    SPAWNERBULLYING* Controller(const std::vector<float>& xs, int32_t closest, int32_t farthest)
    {
        // Made without creation, so that the child names and both limits are in place when
        // OnCreate runs.
        SPAWNERBULLYING* c = world.Make<SPAWNERBULLYING>("controller", false);
        for (size_t i = 0; i < xs.size(); ++i) {
            SPAWNER* child = world.Make<SPAWNER>(("child" + std::to_string(i)).c_str());
            child->SetPos(VECTOR3(xs[i], 0.0f, 0.0f));
            child->SetActive(true);
            // The controller pauses only children that have spawned at least once.
            child->spawnCount = 1;
            children.push_back(child);
            c->SetSpawner(int32_t(i), LITESTRING(child->GetName()));
        }
        c->SetClosestMax(closest);
        c->SetFarthestMax(farthest);
        c->OnCreate();
        c->SetActive(true);
        return c;
    }
    // Gives one character per child in the order they were made, R for running and - for paused.
    std::string Running()
    {
        std::string out;
        for (SPAWNER* s : children)
            out += s->IsPaused() ? '-' : 'R';
        return out;
    }
    std::vector<SPAWNER*> children;
};

// Distance decides, not list order, so the reversed row gives the same pattern. Limits beyond the
// number of children select them all, and negative limits act as zero.
TEST_F(ControllerTest, KeepsTheNearestAndFarthestChildrenRunning)
{
    Player(0, VECTOR3(0.0f, 0.0f, 0.0f));
    struct ROW {
        std::vector<float> xs;
        int32_t closest, farthest;
        const char* running;
    };
    const ROW rows[] = {
        {{1, 2, 3, 4, 5}, 1, 1, "R---R"}, {{5, 4, 3, 2, 1}, 1, 1, "R---R"}, {{1, 2, 3, 4, 5}, 0, 0, "-----"},
        {{1, 2, 3}, 0, 5, "RRR"},         {{1, 2, 3}, 7, 0, "RRR"},         {{1, 2, 3, 4, 5}, 2, 0, "RR---"},
        {{1, 2, 3, 4, 5}, -1, -4, "-----"},
    };
    for (const ROW& row : rows) {
        SPAWNERBULLYING* c = Controller(row.xs, row.closest, row.farthest);
        // Starting with all children paused shows that the selection also resumes the ones it
        // picks.
        for (SPAWNER* s : children)
            s->SetPaused(true);
        world.Step({c}, kDt);
        EXPECT_EQ(Running(), row.running) << row.closest << "," << row.farthest;
        // The children's names repeat in each row, so the old actors must go before the next
        // controller looks its children up by name.
        world.scene.RemoveActor(c);
        for (SPAWNER* s : children)
            world.scene.RemoveActor(s);
        children.clear();
    }
}

// Limits of 0 select nobody, yet child 1 keeps running because its spawn count is 0.
TEST_F(ControllerTest, ChildrenThatHaveNotSpawnedAreNotPaused)
{
    Player(0, VECTOR3(0.0f, 0.0f, 0.0f));
    SPAWNERBULLYING* c = Controller({1, 2, 3}, 0, 0);
    children[1]->spawnCount = 0;
    world.Step({c}, kDt);
    EXPECT_EQ(Running(), "-R-");
}

// Distances are measured from the centre of the players and serve as the map's keys, so equal ones
// collide. Child 0 drops out and keeps its running state, while children 1 and 2 are paused by the
// zero limits.
TEST_F(ControllerTest, AChildAtAnEarlierChildsDistanceReplacesIt)
{
    Player(0, VECTOR3(0.0f, 0.0f, 0.0f));
    Player(1, VECTOR3(2.0f, 0.0f, 0.0f)); // centre (1, 0, 0)
    // Children 0 and 1 both 2 away; child 1 takes the map entry, child 0 is left alone.
    SPAWNERBULLYING* c = Controller({-1, 3, 1.5f}, 0, 0);
    world.Step({c}, kDt);
    EXPECT_EQ(Running(), "R--");
}

// One live spawn reaches the group's limit of 1, so the inactive child 0 is not woken although the
// closest limit of 2 covers it. When the live list empties, the next step selects again and
// activates it.
TEST_F(ControllerTest, NoSelectionWhileTheGroupIsAtItsOnScreenLimit)
{
    Player(0, VECTOR3(0.0f, 0.0f, 0.0f));
    SPAWNERBULLYING* c = Controller({1, 2}, 2, 0);
    c->SetMaxSpawnsOnScreen(1);
    children[0]->SetActive(false);
    children[1]->liveSpawns.push_back(children[1]->id);
    world.Step({c}, kDt);
    EXPECT_TRUE(c->IsLimitPaused());
    EXPECT_FALSE(children[0]->IsActive());
    children[1]->liveSpawns.clear();
    world.Step({c}, kDt);
    EXPECT_TRUE(children[0]->IsActive());
}

TEST_F(ControllerTest, CreationRunsThePauseScriptAndTheCommandPausesEveryChild)
{
    // The recorder must be registered before the controller is created, because creation is what
    // runs the script.
    auto* lua = new SCRIPTRUNRECORDER();
    world.cmdMgr.RegisterInterpreter(kScriptTypeLua, lua);
    SPAWNERBULLYING* c = Controller({1, 2, 3}, 1, 1);
    EXPECT_EQ(lua->runs, std::vector<std::string>{"WaitFrames(1) me.PauseAllChildren()@controller"});
    // A second creation must not run the script again.
    c->OnCreate();
    EXPECT_EQ(lua->runs.size(), 1u);
    // The -p option makes luac parse without writing output, and && lets ok through only when the
    // parse succeeds.
    const testshell::SHELLRESULT parsed = testshell::Run(std::string("echo '") + SPAWNERBULLYING::kPauseScript +
                                                         "' | luac5.1 -p - && echo ok");
    EXPECT_EQ(parsed.out, "ok\n");
    // A name that matches no actor is passed over: the command still succeeds and pauses the three
    // real children.
    c->SetSpawner(3, LITESTRING("nobody"));
    EXPECT_TRUE(world.Run(c, "PauseAllChildren").GetBool());
    EXPECT_EQ(Running(), "---");
}

} // namespace
} // namespace vossik_test
