// The spirit horde: its schedule against a model of the project's generator, the entries that
// spawn nothing, the bound on a level's sizes, the placement strategies (checked with shapely),
// the room's spawn area as a fallback, pausing, missing templates, removal of the spawns and the
// deciding peer.
#include "../ShellCommand.h"
#include "LevelActorWorld.h"
#include "core/interfaces/INetMan.h"
#include "Scene/net/NetMan.h"
#include "game/play/Room.h"
#include "game/characters/Shooter.h"
#include "game/spirits/SpiritHorde.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>

namespace vossik_test {
namespace {

constexpr float kDt = 1.0f / 60.0f;

// Connected with local peer index 1. While it is installed as g_NetMan, activating a horde
// schedules nothing, because another peer decides.
struct CLIENTNETMAN : NETMANEMPTY {
    bool IsConnected() const override { return true; }
    int32_t GetLocalPeerIdx() const override { return 1; }
};

// Runs the Python model and returns what it printed. A nonzero exit code fails the test without
// stopping it, so the caller still parses whatever came out.
std::string Oracle(const std::string& args)
{
    const testshell::SHELLRESULT r =
        testshell::Run("/usr/bin/python3 " + std::string(VOSSIK_SOURCE_DIR) + "/tests/game/horde_oracle.py " + args);
    EXPECT_EQ(r.code, 0) << args;
    return r.out;
}

// 1 or 0 for each point: inside the polygon by shapely.
std::vector<int> InsideByShapely(const std::vector<VECTOR2>& polygon, const std::vector<VECTOR3>& points)
{
    std::ostringstream args;
    args << "inside";
    for (const VECTOR2& c : polygon)
        args << ' ' << c.x << ' ' << c.y;
    // The semicolon parts the polygon's corners from the points. It stands in single quotes so
    // that a shell hands it on as an argument and does not end the command there.
    args << " ';'";
    // The areas lie on the ground plane, so the second coordinate of a corner compares with z. The
    // height p.y is left out.
    for (const VECTOR3& p : points)
        args << ' ' << p.x << ' ' << p.z;
    std::istringstream in(Oracle(args.str()));
    std::vector<int> out;
    int v;
    while (in >> v)
        out.push_back(v);
    return out;
}

// Distance on the ground plane. Height does not count towards the ring of HORDE_NEARPLAYERS.
float Flat(const VECTOR3& a, const VECTOR3& b) { return std::hypot(a.x - b.x, a.z - b.z); }

// Each test gets a fresh world with one template actor named "ghost", which the hordes find by
// that name when they spawn.
struct SpiritHordeTest : ::testing::Test {
    SpiritHordeTest()
    {
        // gtest builds a new fixture for each test, so each one starts from the same random
        // sequence, whichever tests ran before it.
        SeedRandom(1);
        auto* t = static_cast<ACTOR*>(world.scene.CreateActor(0));
        t->SetName("ghost");
        t->SetIsTemplate(true);
        templ = t;
    }
    // The team lists are reached through static functions and outlive the fixture, so every
    // shooter has to leave them while the world still exists. The destructor's body runs before
    // its members are destroyed. Each pass takes the current head off its list until no head is
    // left.
    ~SpiritHordeTest() override
    {
        for (int32_t team = 0; team < kShooterTeams; ++team)
            while (SHOOTER* s = SHOOTER::TeamHead(team))
                s->LeaveTeamList();
    }
    // Fills entry 0 alone and leaves the horde inactive, so a test can still set times, areas and
    // points before the schedule is built. The time window stays at its defaults, from 0 to 0.3 s.
    SPIRITHORDE* Horde(int32_t size, int32_t reps = 1, int32_t strategy = HORDE_RANDOM)
    {
        SPIRITHORDE* h = world.Make<SPIRITHORDE>("horde");
        h->SetSpawnObjectName(0, LITESTRING("ghost"));
        h->SetHordeSize(0, size);
        h->SetRepetitions(reps);
        h->SetSpawnStrategy(0, strategy);
        return h;
    }
    // Builds the schedule on the spot: the tests read h->schedule right after this call, before
    // any step.
    static void Activate(SPIRITHORDE* h)
    {
        h->Restart();
        h->SetActive(true);
    }
    // Joining the team list is what makes the shooter known as a player. The fixture's destructor
    // takes it off the list again.
    SHOOTER* Player(VECTOR3 at)
    {
        auto* s = dynamic_cast<SHOOTER*>(world.scene.CreateActor(SHOOTER::s_actorTypeIndex));
        s->SetPos(at);
        s->JoinTeamList(TEAM_PLAYER0);
        return s;
    }
    // Every live spawn's position.
    std::vector<VECTOR3> Spawned(SPIRITHORDE* h)
    {
        std::vector<VECTOR3> out;
        // An id whose actor is gone resolves to null and is skipped, so the result can be shorter
        // than liveSpawns.
        for (const SAFEID& id : h->liveSpawns)
            if (ACTOR* a = world.scene.GetActor(id))
                out.push_back(a->GetPos());
        return out;
    }

    LEVELACTORWORLD world;
    ACTOR* templ = nullptr;
};

TEST_F(SpiritHordeTest, ScheduleEqualsTheGeneratorModel)
{
    // Three spirits in each of two repetitions make the six items expected below.
    SPIRITHORDE* h = Horde(3, 2);
    h->SetTimeBetween(5.0f);
    // Seeded again right before the schedule is built, so that draws made during the setup cannot
    // shift the sequence against the model's.
    SeedRandom(1);
    Activate(h);
    ASSERT_EQ(h->schedule.size(), 6u);
    // The arguments repeat the setup: seed 1, size 3, 2 repetitions, 5 s between them and a window
    // from 0 to 0.3 s.
    std::istringstream in(Oracle("schedule 1 3 2 5 0 0.3"));
    int early = 0;
    for (const SPAWNSCHEDULEITEM& item : h->schedule) {
        double expected = 0;
        ASSERT_TRUE(in >> expected);
        // Compared exactly, and item by item, so both the order of the draws and the arithmetic
        // have to match the model. A change to either in BuildSchedule needs the same change in
        // the script.
        EXPECT_EQ(item.remaining, float(expected));
        EXPECT_EQ(item.entry, 0);
        early += item.remaining <= 0.3f ? 1 : 0;
        // The second repetition is the first one's window moved by the 5 s between them, so its
        // items lie from 5.0 to 5.3 s. That leaves exactly three early ones.
        if (item.remaining > 0.3f) {
            EXPECT_GE(item.remaining, 5.0f);
            EXPECT_LE(item.remaining, 5.3f);
        }
    }
    EXPECT_EQ(early, 3);
    EXPECT_FALSE(h->IsFinished());
}

TEST_F(SpiritHordeTest, AWindowWithoutWidthUsesMinTimeSpawn)
{
    // A maximum equal to the minimum and one below it. In both cases all four spirits get the
    // minimum of 1.5 s, with no draw from a reversed window.
    for (float max : {1.5f, 0.5f}) {
        SPIRITHORDE* h = Horde(4);
        h->SetMinTimeSpawn(0, 1.5f);
        h->SetMaxTimeSpawn(0, max);
        Activate(h);
        ASSERT_EQ(h->schedule.size(), 4u) << max;
        for (const SPAWNSCHEDULEITEM& item : h->schedule)
            EXPECT_EQ(item.remaining, 1.5f) << max;
        world.scene.RemoveActor(h);
    }
}

TEST_F(SpiritHordeTest, EntriesWithoutNameSizeOrRepetitionsScheduleNothing)
{
    // Negative sizes and repetitions count like zero: they give an empty schedule and are not
    // taken as large unsigned numbers.
    const struct {
        const char* name;
        int32_t size, reps;
    } cases[] = {{"ghost", 0, 1}, {"", 3, 1}, {"ghost", -2, 1}, {"ghost", 3, 0}, {"ghost", 3, -1}};
    for (const auto& c : cases) {
        SPIRITHORDE* h = world.Make<SPIRITHORDE>("horde");
        h->SetSpawnObjectName(0, LITESTRING(c.name));
        h->SetHordeSize(0, c.size);
        h->SetRepetitions(c.reps);
        Activate(h);
        EXPECT_TRUE(h->schedule.empty()) << c.name << c.size << c.reps;
        // With nothing scheduled the horde counts as finished at once. The ten-second step then
        // shows that nothing comes later either.
        EXPECT_TRUE(h->IsFinished());
        world.Step({h}, 10.0f);
        EXPECT_TRUE(h->liveSpawns.empty());
        world.scene.RemoveActor(h);
    }
}

TEST_F(SpiritHordeTest, HugeSizesAreBoundedWithAReport)
{
    // The product of the two numbers is about 4.6e18, far past int32_t, so the count must be
    // bounded without relying on a 32-bit product.
    SPIRITHORDE* h = Horde(2147483647, 2147483647);
    // A second entry after the one that fills the schedule. It must neither push the size past the
    // bound nor cause a second report.
    h->SetSpawnObjectName(1, LITESTRING("ghost"));
    h->SetHordeSize(1, 5);
    // Takes the reports gathered during the setup, so that those counted below come from the
    // activation alone.
    world.errors.Take();
    Activate(h);
    EXPECT_EQ(h->schedule.size(), size_t(SPIRITHORDE::kMaxScheduleItems));
    const auto errors = world.errors.Take();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("SPIRITHORDE::BuildSchedule"), std::string::npos);
}

TEST_F(SpiritHordeTest, EntryIndicesAreBoundedAndGrowInFours)
{
    SPIRITHORDE* h = world.Make<SPIRITHORDE>("horde");
    EXPECT_EQ(h->EntryCount(), 0);
    EXPECT_FLOAT_EQ(h->GetMaxDistance(5), 4.0f); // the default past the entries
    // Writing to index 4 of an empty list grows it to the next multiple of four that holds the
    // index, which is 8. The read of index 5 above grew nothing.
    h->SetMinDistance(4, 1.0f);
    EXPECT_EQ(h->EntryCount(), 8);
    world.errors.Take();
    // One below the range, the first index past it and a huge one. Each is refused with its own
    // report, and the list stays at 8 entries.
    for (int32_t bad : {-1, 8, 1 << 30})
        h->SetHordeSize(bad, 3);
    EXPECT_EQ(world.errors.Take().size(), 3u);
    EXPECT_EQ(h->EntryCount(), 8);
    h->SetInsideAreaPoint(2, VECTOR2(3, 4));
    EXPECT_EQ(h->GetSpawnPointsPos(2), VECTOR2(3, 4));
    EXPECT_EQ(h->GetInsideAreaPoint(2), VECTOR2(0, 0));
    EXPECT_EQ(h->GetSpawnPointsPos(999), VECTOR2(0, 0)); // read past the list
    EXPECT_EQ(h->GetSpawnAreaPos(-4), VECTOR2(0, 0));
}

TEST_F(SpiritHordeTest, SpawnsAreNamedAlwaysActiveAndGoWithTheHorde)
{
    SPIRITHORDE* h = Horde(2);
    // Three corners are the fewest that make an area, so the spirits are placed inside this
    // triangle.
    h->SetSpawnAreaPos(0, VECTOR2(0, 0));
    h->SetSpawnAreaPos(1, VECTOR2(4, 0));
    h->SetSpawnAreaPos(2, VECTOR2(0, 4));
    Activate(h);
    // Just past the default window of 0.3 s, so both spirits are due in this single step. The
    // horde is finished once its schedule is empty, even though its spawns are still alive.
    world.Step({h}, 0.31f);
    EXPECT_TRUE(h->IsFinished());
    ASSERT_EQ(h->liveSpawns.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        ACTOR* a = world.scene.GetActor(h->liveSpawns[size_t(i)]);
        ASSERT_NE(a, nullptr);
        // The name is the horde's own, then "_spw_" and a counter of two digits from zero:
        // horde_spw_00 and horde_spw_01.
        EXPECT_STREQ(a->GetName(), (std::string("horde_spw_0") + char('0' + i)).c_str());
        EXPECT_EQ(a->activation, ACTIVATION_ALWAYSACTIVE);
        EXPECT_EQ(a->deactivation, DEACTIVATION_MANUALLY);
    }
    // The ids are copied first because deactivation may change the horde's own list. The actors
    // are looked up only after a scene update, which leaves time for removals that were put off.
    const std::vector<SAFEID> made = h->liveSpawns;
    h->SetKillMySpawns(false); // deactivation removes them whatever this says
    h->SetActive(false);
    world.scene.Update(kDt, 99.0f);
    for (const SAFEID& id : made)
        EXPECT_EQ(world.scene.GetActor(id), nullptr);
}

TEST_F(SpiritHordeTest, AMissingTemplateIsReportedAndItsItemConsumed)
{
    SPIRITHORDE* h = Horde(1);
    h->SetSpawnObjectName(0, LITESTRING("nobody"));
    Activate(h);
    // Taken after the activation, so the single report expected below belongs to the step that
    // tries to spawn.
    world.errors.Take();
    world.Step({h}, 1.0f);
    const auto errors = world.errors.Take();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Could not spawn from NULL template! spawner:horde  templateName:nobody)"),
              std::string::npos);
    // The item goes although nothing was spawned. If it stayed, each later step would try again
    // and report again.
    EXPECT_TRUE(h->schedule.empty());
    EXPECT_TRUE(h->liveSpawns.empty());
}

// Each case breaks the spawn list or the schedule of a horde with two spirits out and one to come,
// sees the walk report it, and mends it.
TEST_F(SpiritHordeTest, ValidateSpawnsFindsEveryBrokenLink)
{
    // Entry 0 has a window from 0 to 0, so its two spirits come in the first step. Entry 1 waits
    // exactly 5 s, and after the step of 0.1 s it is the one item left.
    SPIRITHORDE* h = Horde(2);
    h->SetMaxTimeSpawn(0, 0.0f);
    h->SetSpawnObjectName(1, LITESTRING("ghost"));
    h->SetHordeSize(1, 1);
    h->SetMinTimeSpawn(1, 5.0f);
    h->SetMaxTimeSpawn(1, 5.0f);
    Activate(h);
    world.Step({h}, 0.1f);
    ASSERT_EQ(h->liveSpawns.size(), 2u);
    ASSERT_EQ(h->schedule.size(), 1u);
    ACTOR* first = world.scene.GetActor(h->liveSpawns[0]);
    ASSERT_NE(first, nullptr);
    const char* why = nullptr;
    ASSERT_TRUE(h->ValidateSpawns(&why)) << why;
    world.errors.Take();
    struct CASE {
        const char* what;
        std::function<void()> breakIt, mendIt;
    };
    // Each mend has to undo its break exactly, since the cases run one after another on the same
    // horde and the last step below still spawns from it.
    const CASE cases[] = {
        {"a spawn listed twice", [&] { h->liveSpawns.push_back(h->liveSpawns[0]); },
         [&] { h->liveSpawns.pop_back(); }},
        {"a spawn naming another spawner", [&] { first->spawner = templ->id; }, [&] { first->spawner = h->id; }},
        {"an item naming no entry", [&] { h->schedule[0].entry = SPIRITHORDE::kEntries; },
         [&] { h->schedule[0].entry = 1; }},
        {"more items than the bound",
         [&] { h->schedule.resize(size_t(SPIRITHORDE::kMaxScheduleItems) + 1, h->schedule[0]); },
         [&] { h->schedule.resize(1); }},
    };
    for (const CASE& c : cases) {
        c.breakIt();
        // Cleared before each check, so that a text left by the case before cannot pass for this
        // one's reason.
        why = nullptr;
        EXPECT_FALSE(h->ValidateSpawns(&why)) << c.what;
        EXPECT_NE(why, nullptr) << c.what;
        c.mendIt();
        EXPECT_TRUE(h->ValidateSpawns(&why)) << c.what << ": " << why;
    }
    // The broken cases reported under this prefix. With those dropped, any report left over would
    // come from somewhere else and fail the test.
    world.errors.Forget("SPIRITHORDE::ValidateSpawns>");
    EXPECT_TRUE(world.errors.Take().empty());
    // The horde goes on as before: the last spirit comes at its time.
    world.Step({h}, 5.0f);
    EXPECT_TRUE(h->schedule.empty());
    EXPECT_EQ(h->liveSpawns.size(), 3u);
}

TEST_F(SpiritHordeTest, APausedHordeKeepsItsTimes)
{
    SPIRITHORDE* h = Horde(1);
    h->SetMinTimeSpawn(0, 2.0f);
    h->SetMaxTimeSpawn(0, 2.0f);
    Activate(h);
    h->SetPaused(true);
    // Ten seconds go by, five times the wait of 2 s, and none of it is counted.
    for (int i = 0; i < 10; ++i)
        world.Step({h}, 1.0f);
    ASSERT_EQ(h->schedule.size(), 1u);
    EXPECT_EQ(h->schedule[0].remaining, 2.0f);
    h->SetPaused(false);
    world.Step({h}, 1.0f);
    // Whole seconds are exact in a float, so the remaining time can be compared for equality: 2,
    // then 1, then 0. Reaching 0 is enough for the spirit to come.
    EXPECT_EQ(h->schedule[0].remaining, 1.0f);
    world.Step({h}, 1.0f);
    EXPECT_TRUE(h->schedule.empty());
    EXPECT_EQ(h->liveSpawns.size(), 1u);
}

TEST_F(SpiritHordeTest, AnOwnAreaOfTwoPointsFallsBackToTheRoomsSpawnArea)
{
    ROOM* room = world.Make<ROOM>("room");
    room->SetPos(VECTOR3(100, 0, 50)); // the room's areas follow it
    const std::vector<VECTOR2> corners = {{0, 0}, {6, 0}, {6, 3}, {0, 3}};
    for (int32_t i = 0; i < 4; ++i)
        room->SetSpawnAreaPos(i, corners[size_t(i)]);
    // Two points of its own make no polygon, so the horde turns to the area of the room it names.
    // The step of 1 s covers the whole window and brings out all 20.
    SPIRITHORDE* h = Horde(20);
    h->SetSpawnAreaPos(0, VECTOR2(-50, -50));
    h->SetSpawnAreaPos(1, VECTOR2(50, 50));
    h->SetArea(LITESTRING("room"));
    Activate(h);
    world.Step({h}, 1.0f);
    // The room's position is subtracted to bring the spawns back to the coordinates the corners
    // were given in.
    std::vector<VECTOR3> local;
    for (const VECTOR3& p : Spawned(h))
        local.push_back(p - VECTOR3(100, 0, 50));
    ASSERT_EQ(local.size(), 20u);
    for (int v : InsideByShapely(corners, local))
        EXPECT_EQ(v, 1);
}

TEST_F(SpiritHordeTest, WithoutAnyAreaTheStrategiesPlaceAtTheOriginAndOthersAtTheHorde)
{
    // Values 0 to 2 are the known strategies, while 7 and -3 name none. The known ones give the
    // world's origin even with a point and a player at hand, since no area can be found. The
    // unknown ones give the horde's own position, (5, 1, 5).
    for (int32_t strategy : {0, 1, 2, 7, -3}) {
        SPIRITHORDE* h = Horde(1, 1, strategy);
        h->SetPos(VECTOR3(5, 1, 5));
        h->SetArea(LITESTRING("no such room"));
        h->SetSpawnPointsPos(0, VECTOR2(2, 2));
        Player(VECTOR3(1, 0, 1));
        const VECTOR3 p = h->PlaceEntry(0);
        EXPECT_EQ(p, strategy >= 0 && strategy <= 2 ? VECTOR3() : VECTOR3(5, 1, 5)) << strategy;
        world.scene.RemoveActor(h);
    }
}

TEST_F(SpiritHordeTest, NearPlayersKeepsTheRingTheOthersAndTheArea)
{
    const std::vector<VECTOR2> corners = {{-20, -20}, {20, -20}, {20, 20}, {-20, 20}};
    SPIRITHORDE* h = Horde(1, 1, HORDE_NEARPLAYERS);
    for (int32_t i = 0; i < 4; ++i)
        h->SetSpawnAreaPos(i, corners[size_t(i)]);
    h->SetMinDistance(0, 3.0f);
    h->SetMaxDistance(0, 6.0f);
    // The first two players stand 4 apart, so their rings overlap. A candidate at (3, 0, 0) is far
    // enough from the first but only 1 from the second, and has to be refused.
    const VECTOR3 players[] = {VECTOR3(0, 0, 0), VECTOR3(4, 0, 0), VECTOR3(-9, 0, 9)};
    for (const VECTOR3& p : players)
        Player(p);
    SHOOTER* dead = Player(VECTOR3(10, 0, -10));
    dead->alive = false; // not a player whose distance counts
    std::vector<VECTOR3> placed;
    // PlaceEntry is called directly, without a schedule or spawns, so 200 placements need no step
    // of the world.
    for (int i = 0; i < 200; ++i)
        placed.push_back(h->PlaceEntry(0));
    for (const VECTOR3& c : placed) {
        // Two rules are checked: at least 3 from every living player, and at most 6 from one or
        // more of them. The margin of 1e-4 allows for float rounding.
        int ring = 0;
        for (const VECTOR3& p : players) {
            const float d = Flat(c, p);
            EXPECT_GE(d, 3.0f - 1e-4f);
            ring += d <= 6.0f + 1e-4f ? 1 : 0;
        }
        EXPECT_GE(ring, 1);
    }
    for (int v : InsideByShapely(corners, placed))
        EXPECT_EQ(v, 1);
}

TEST_F(SpiritHordeTest, NearPlayersEdgeCases)
{
    const std::vector<VECTOR2> corners = {{-20, -20}, {20, -20}, {20, 20}, {-20, 20}};
    SPIRITHORDE* h = Horde(1, 1, HORDE_NEARPLAYERS);
    for (int32_t i = 0; i < 4; ++i)
        h->SetSpawnAreaPos(i, corners[size_t(i)]);
    // No living player: a random point of the area.
    for (int i = 0; i < 20; ++i) {
        const VECTOR3 p = h->PlaceEntry(0);
        EXPECT_TRUE(std::fabs(p.x) < 20.0f && std::fabs(p.z) < 20.0f);
    }
    // A ring without width: exactly MinDistance from the one player.
    SHOOTER* one = Player(VECTOR3(2, 0, 3));
    h->SetMinDistance(0, 5.0f);
    h->SetMaxDistance(0, 5.0f);
    for (int i = 0; i < 20; ++i)
        EXPECT_NEAR(Flat(h->PlaceEntry(0), one->GetPos()), 5.0f, 1e-4f);
    // Every candidate outside the area for 50 attempts: a random point of the area instead.
    one->SetPos(VECTOR3(500, 0, 500));
    for (int i = 0; i < 20; ++i) {
        const VECTOR3 p = h->PlaceEntry(0);
        EXPECT_TRUE(std::fabs(p.x) < 20.0f && std::fabs(p.z) < 20.0f) << p.x << " " << p.z;
    }
}

TEST_F(SpiritHordeTest, SpecificPointsMapThroughTheAreaAndAMissingOneDrawsAtRandom)
{
    SPIRITHORDE* h = Horde(1, 1, HORDE_SPECIFICPOINT);
    h->SetPos(VECTOR3(10, 0, 0));
    // A right triangle with its corners at (0, 0), (2, 0) and (0, 2), relative to the horde's
    // position.
    for (int32_t i = 0; i < 3; ++i)
        h->SetSpawnAreaPos(i, i == 0 ? VECTOR2(0, 0) : i == 1 ? VECTOR2(2, 0) : VECTOR2(0, 2));
    h->SetSpawnPointsPos(0, VECTOR2(1, 0.5f));
    // The point (1, 0.5) is moved by the horde's position (10, 0, 0), and its second coordinate
    // becomes z.
    EXPECT_EQ(h->PlaceEntry(0), VECTOR3(11, 0, 0.5f));
    h->SetSpawnStrategy(3, HORDE_SPECIFICPOINT); // entry 3 has no point of its own
    for (int i = 0; i < 20; ++i) {
        const VECTOR3 p = h->PlaceEntry(3) - VECTOR3(10, 0, 0);
        // Inside the triangle both coordinates are at least 0 and their sum is at most 2.
        EXPECT_TRUE(p.x >= 0 && p.z >= 0 && p.x + p.z <= 2.0f) << p.x << " " << p.z;
    }
}

TEST_F(SpiritHordeTest, APolygonOnOneLineGivesItsOriginWithAReport)
{
    SPIRITHORDE* h = Horde(1);
    h->SetPos(VECTOR3(3, 0, 4));
    // The points (0, 0), (2, 0) and (4, 0) enclose no surface to draw from, so the answer is the
    // polygon's origin, which is the horde's position.
    for (int32_t i = 0; i < 3; ++i)
        h->SetSpawnAreaPos(i, VECTOR2(2.0f * float(i), 0.0f));
    world.errors.Take();
    EXPECT_EQ(h->PlaceEntry(0), VECTOR3(3, 0, 4));
    const auto errors = world.errors.Take();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("AREA::RandomPoint"), std::string::npos);
}

TEST_F(SpiritHordeTest, OnlyTheDecidingPeerSchedules)
{
    CLIENTNETMAN client;
    INETMAN* saved = g_NetMan;
    g_NetMan = &client;
    SPIRITHORDE* h = Horde(3);
    Activate(h);
    EXPECT_TRUE(h->schedule.empty());
    // The fake is a local object, so the pointer has to be put back before the test ends. Only
    // EXPECT checks come before this line, and they do not return early.
    g_NetMan = saved;
    Activate(h);
    // Switching off and activating again builds the schedule anew: three items are left, not three
    // more on top of the old ones.
    h->SetActive(false);
    Activate(h);
    EXPECT_EQ(h->schedule.size(), 3u);
}

TEST_F(SpiritHordeTest, CopyCarriesEntriesPointsAndValues)
{
    SPIRITHORDE* a = Horde(3, 2, HORDE_NEARPLAYERS);
    a->SetSpawnObjectName(5, LITESTRING("other"));
    a->SetMaxTimeSpawn(5, 9.0f);
    a->SetTimeBetween(7.0f);
    a->SetSpawnAreaPos(3, VECTOR2(1, 2));
    a->SetSpawnPointsPos(1, VECTOR2(3, 4));
    SPIRITHORDE* b = world.Make<SPIRITHORDE>("copy");
    // Gives the target entries of its own. Afterwards entry 7 reads 0, so the copy replaces the
    // list and does not merge into it. The count of 8 comes from the source, which grew when index
    // 5 was written.
    b->SetHordeSize(7, 4); // dropped by the copy
    ASSERT_TRUE(b->CopyFrom(a));
    EXPECT_EQ(b->EntryCount(), 8);
    EXPECT_EQ(b->GetHordeSize(0), 3);
    EXPECT_EQ(b->GetHordeSize(7), 0);
    EXPECT_EQ(b->GetSpawnStrategy(0), HORDE_NEARPLAYERS);
    EXPECT_STREQ(b->GetSpawnObjectName(5).CStr(), "other");
    EXPECT_EQ(b->GetMaxTimeSpawn(5), 9.0f);
    EXPECT_EQ(b->GetRepetitions(), 2);
    EXPECT_EQ(b->GetTimeBetween(), 7.0f);
    EXPECT_EQ(b->GetSpawnAreaPos(3), VECTOR2(1, 2));
    EXPECT_EQ(b->GetSpawnPointsPos(1), VECTOR2(3, 4));
}

TEST_F(SpiritHordeTest, StrategiesReadByNameAndAnUnknownNameReadsNoneOfThem)
{
    SPIRITHORDE* h = world.Make<SPIRITHORDE>("horde");
    const ATTINFO* row = nullptr;
    // The attribute table ends with a row of type ATT_END, so the search needs no count.
    for (const ATTINFO* r = SPIRITHORDE::s_attributes; r->type != ATT_END; ++r)
        if (std::string(r->name) == "SpawnStrategy")
            row = r;
    ASSERT_NE(row, nullptr);
    const struct {
        const char* text;
        int32_t index;
    } cases[] = {{"Near Players", 1}, {"Specific Point", 2}, {"Random", 0}, {"Nezr Players", -1}};
    for (const auto& c : cases) {
        // Starts from a value that is no strategy, so a name that fails to be written cannot pass
        // as one that was read.
        h->SetSpawnStrategy(3, 7);
        CMDBASE::SetAttributeFromText(h, *row, 3, 0, c.text);
        // The index -1 only marks the unknown name in the table. Any result outside 0 to 2 is
        // accepted for it, because the test does not fix which one it is.
        if (c.index >= 0)
            EXPECT_EQ(h->GetSpawnStrategy(3), c.index) << c.text;
        else
            EXPECT_TRUE(h->GetSpawnStrategy(3) < 0 || h->GetSpawnStrategy(3) > 2) << c.text;
    }
}

} // namespace
} // namespace vossik_test
