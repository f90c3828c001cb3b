// Checkpoints, rooms and start positions of the game object: the area test (a table and a
// shapely oracle through a turned, scaled room), the rooms' restore lists, the banked statistics
// and traps, the players' start positions, revival, the cameras' start area, the leftovers, the
// restart and the jump, and the rooms' destructible commands.
#include "../ShellCommand.h"
#include "QuadNav.h"
#include "VerureWorld.h"

#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IResources.h"
#include "Scene/SceneTypes.h"
#include "core/interfaces/ISoundManager.h"
#include "game/level/Area.h"
#include "game/destructibles/Destructible.h"
#include "game/destructibles/Door.h"
#include "game/level/Level.h"
#include "game/characters/PowerUp.h"
#include "game/spirits/SpiritTrap.h"
#include "game/characters/Shooter.h"
#include "game/play/Room.h"
#include "game/weapons/Ammo.h"
#include "game/cameras/ShooterCamera.h"
#include "game/spirits/Spirit.h"
#include "math/ScalarRoutines.h"
#include "platform/Random.h"
#include "render/device/Renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <unistd.h>

using namespace veruretest;

namespace {

// A shooter whose revivals note the moving-players flag they saw.
class PROBESHOOTER : public SHOOTER {
public:
    // The base revival runs first, then the flag is noted, so one entry stands for one revival.
    // Without a game the entry is false.
    void OnRevive() override
    {
        SHOOTER::OnRevive();
        VERURE* game = VERURE::Instance();
        revivals.push_back(game && game->movingPlayers);
    }
    std::vector<bool> revivals;
};

RUNNERCLASS g_probeClass{"PROBESHOOTER", "Probe shooter", nullptr, nullptr, nullptr};

// The sound side as the restart reaches it: the music asked for.
struct MUSICLOG : IRESOURCES, ISOUNDMANAGER {
    // The log is both the resources and the sound manager, so pointing g_Resources at it is enough
    // to catch the music calls.
    ISOUNDMANAGER* GetSoundManager() override { return this; }
    CMDBASE* FindSound(const char*) override { return nullptr; }
    bool IsLoopingSound(CMDBASE*) override { return false; }
    CMDBASE* GetSoundInstance(const char*) override { return nullptr; }
    bool IsInstanceActive(CMDBASE*) override { return false; }
    void ActivateInstance(CMDBASE*) override {}
    // A null name is kept as an empty string, because std::string cannot be built from a null
    // pointer.
    void PlayMusic(const char* name, float value) override { music.emplace_back(name ? name : "", value); }
    void StopMusic(float) override {}
    std::vector<std::pair<std::string, float>> music;
};

// Corners on the ground plane: the second component is z, not height. The tests use the array both
// as a range of four points and, scaled, as a room's corners.
const VECTOR2 kSquare[] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};

// A new fixture, and with it a new world, is built for each test. The helpers below place actors
// and wire up the player slots by hand, so a test controls just the state that the method under
// test reads.
struct Checkpoints : ::testing::Test, VERUREWORLD {
    Checkpoints()
    {
        // The type has to be registered before Player can create a probe; the index returned here
        // is what the scene's CreateActor takes.
        probeType = g_ActorTypes.Register(g_probeClass, [] { return static_cast<ACTOR*>(new PROBESHOOTER()); }, false,
                                          nullptr);
        g = Start();
        // Set directly, without running a load, so tests start in play with no map actors from
        // one. The setup's reports are then drained so that later checks see just their own.
        g->SetState(GS_PLAYING);
        errors.Take();
    }
    ~Checkpoints() override
    {
        // The team lists hang on SHOOTER itself, not on the scene, so they would outlast it with
        // dangling heads. This body runs before the world base is destroyed, while the shooters
        // still exist; taking off the head repeatedly empties each list.
        for (int32_t team = 0; team < kShooterTeams; ++team)
            while (SHOOTER* s = SHOOTER::TeamHead(team))
                s->LeaveTeamList();
    }
    // A room whose room area is the square scaled by `size`, at `at`.
    ROOM* Room(const char* name, VECTOR3 at = VECTOR3(), float size = 1.0f)
    {
        // The corners are in the room's own frame and `at` moves them: size 2 at (4, 0, 4) covers
        // (4, 4) to (12, 12).
        ROOM* r = Make<ROOM>(name, at);
        for (int32_t i = 0; i < 4; ++i)
            r->SetRoomAreaPos(i, VECTOR2(kSquare[i].x * size, kSquare[i].y * size));
        return r;
    }
    // Player `slot`'s shooter (a probe) at `at`, with a camera of its own.
    PROBESHOOTER* Player(int32_t slot, VECTOR3 at = VECTOR3(), bool camera = false)
    {
        auto* s = dynamic_cast<PROBESHOOTER*>(scene.CreateActor(probeType));
        s->SetName(("player" + std::to_string(slot)).c_str());
        s->SetPos(at);
        g->playerSlots[slot] = s->id;
        // The count covers the highest slot used, so a player in slot 2 alone gives 3 and the
        // empty slots below it are counted too.
        g->playerCount = std::max(g->playerCount, slot + 1);
        if (camera) {
            auto* c = dynamic_cast<SHOOTERCAMERA*>(scene.CreateActor(SHOOTERCAMERA::s_actorTypeIndex));
            c->SetName(("cam" + std::to_string(slot)).c_str());
            // The link is by id, which CameraOf follows back to the camera.
            s->camera = c->id;
        }
        return s;
    }
    // The yaw is in degrees about the vertical axis. This overload would hide the world's own
    // Start, which launches the game, hence the using declaration after it.
    STARTPOS* Start(const char* name, int32_t index, VECTOR3 at, float yaw = 0.0f)
    {
        auto* s = Make<STARTPOS>(name, at);
        s->SetIndex(index);
        s->SetAng(QUATERNION::FromAxisAngle(yaw, VECTOR3(0, 1, 0)));
        return s;
    }
    using VERUREWORLD::Start;
    DESTRUCTIBLE* Crate(const char* name, VECTOR3 at)
    {
        auto* d = dynamic_cast<DESTRUCTIBLE*>(scene.CreateActor(DESTRUCTIBLE::s_actorTypeIndex));
        d->SetName(name);
        d->SetPos(at);
        return d;
    }
    SHOOTERCAMERA* CameraOf(ACTOR* shooter)
    {
        // The shooter must be non-null and really a SHOOTER, as the static cast does not check.
        // The result is null when the id leads to no shooter camera.
        return dynamic_cast<SHOOTERCAMERA*>(scene.GetActor(static_cast<SHOOTER*>(shooter)->camera));
    }
    SRESULT Game(const char* name) { return Command(*g, VERURE::s_commands, name, {}); }
    // Taking the reports also empties the list, so a call returns what was reported since the last
    // one. Tests call it once before an action to discard older reports.
    std::vector<std::string> Reports() { return errors.Take(); }

    int32_t probeType = -1;
    TESTVERURE* g = nullptr;
};

// Matches a part of a report, so text around the expected message does not matter.
bool Contains(const std::vector<std::string>& all, const std::string& text)
{
    for (const std::string& s : all)
        if (s.find(text) != std::string::npos)
            return true;
    return false;
}

} // namespace

// The two edge rows pin down a half-open test: z = 4 is inside and z = 0 outside, so of two areas
// that share such an edge just one claims a point on it. Height plays no part, and a polygon with
// fewer than three corners or a non-finite number contains nothing.
TEST_F(Checkpoints, AreaContainsTable)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct CASE {
        const char* what;
        std::vector<VECTOR2> polygon;
        VECTOR3 point;
        bool inside;
    } cases[] = {
        {"middle of the top edge", {kSquare, kSquare + 4}, {2, 7, 4}, true},
        {"middle of the bottom edge", {kSquare, kSquare + 4}, {2, -3, 0}, false},
        {"centre, any height", {kSquare, kSquare + 4}, {2, 100, 2}, true},
        {"outside", {kSquare, kSquare + 4}, {5, 0, 2}, false},
        {"two points", {{0, 0}, {4, 4}}, {2, 0, 2}, false},
        {"a NaN corner", {{0, 0}, {4, 0}, {nan, 4}, {0, 4}}, {2, 0, 2}, false},
        {"an infinite corner", {{0, 0}, {inf, 0}, {4, 4}, {0, 4}}, {2, 0, 2}, false},
        {"a NaN point", {kSquare, kSquare + 4}, {nan, 0, 2}, false},
        {"an infinite point", {kSquare, kSquare + 4}, {2, 0, -inf}, false},
    };
    for (const CASE& c : cases) {
        // The test gives this area no pivot, so its corners are compared with the world x and z
        // directly.
        AREA area;
        area.polygon = c.polygon;
        EXPECT_EQ(area.ContainsPoint(c.point), c.inside) << c.what;
    }
    // A room of scale 0 squeezes every point out of reach.
    ROOM* flat = Room("flat", VECTOR3(1, 0, 1));
    // With no extent there is no way back into the room's frame. Even (1, 0, 1), the room's own
    // position, has to come out as outside and not as a match on a bad division.
    flat->SetScale(VECTOR3(0, 0, 0));
    for (const VECTOR3& p : {VECTOR3(1, 0, 1), VECTOR3(2, 0, 2), VECTOR3(-5, 0, 3)})
        EXPECT_FALSE(flat->Area(ROOM::AREA_ROOM).ContainsPoint(p));
}

// Checks the inside test against an independent implementation. The polygon is concave and the
// room is moved, turned and scaled at once, so a wrong order of those steps or a wrong turning
// direction shows up as disagreement on many points.
TEST_F(Checkpoints, RoomAreaAgreesWithShapelyThroughTheRoomsTransform)
{
    // A notched polygon in the room's frame; the room at (10, 0, 5), turned 90 degrees, scale 2.
    const std::vector<VECTOR2> polygon = {{-3, -2}, {4, -3}, {5, 2}, {1, 0.5f}, {0, 4}, {-4, 3}};
    ROOM* room = Make<ROOM>("turned", VECTOR3(10, 0, 5));
    for (size_t i = 0; i < polygon.size(); ++i)
        room->SetRoomAreaPos(int32_t(i), polygon[i]);
    room->SetAng(QUATERNION::FromAxisAngle(90.0f, VECTOR3(0, 1, 0)));
    room->SetScale(VECTOR3(2, 2, 2));
    // A fixed seed keeps the points the same from run to run, so a failure can be repeated.
    SeedRandom(7);
    const std::string path = folder.string() + "/room_points.txt";
    std::vector<VECTOR3> points;
    {
        std::ofstream out(path);
        // Nine significant digits bring a float back unchanged from text, so the oracle judges the
        // same points as the game.
        out.precision(9);
        // Position, yaw and scale are repeated here for the oracle and must match the values set
        // on the room above.
        out << "room 10 0 5 90 2\npolygon";
        for (const VECTOR2& p : polygon)
            out << ' ' << p.x << ' ' << p.y;
        out << '\n';
        for (int i = 0; i < 1000; ++i) {
            // Random15 / 32767 runs from 0 to 1, so x spans -2 to 22 and z spans -7 to 17: 12
            // units either way of the room at (10, 5). The scaled polygon reaches at most 10 units
            // along an axis, so it fits with a margin. The height varies from 0 to 4 to show that
            // it has no effect.
            const VECTOR3 p(float(Random15()) / 32767.0f * 24.0f - 2.0f, float(Random15() % 5),
                            float(Random15()) / 32767.0f * 24.0f - 7.0f);
            points.push_back(p);
            out << "point " << p.x << ' ' << p.y << ' ' << p.z << '\n';
        }
    }
    const testshell::SHELLRESULT r = testshell::Run("/usr/bin/python3 " + std::string(VOSSIK_SOURCE_DIR) +
                                                    "/tests/game/room_area_oracle.py " + path);
    // Without a clean exit there are no answers to compare, so the test stops here.
    ASSERT_EQ(r.code, 0);
    std::istringstream in(r.out);
    int inside = 0, compared = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        int expected = -1;
        // The oracle prints one number per point in the order written; a missing answer ends the
        // test instead of shifting the rest.
        ASSERT_TRUE(in >> expected) << i;
        // An answer of 2 is left out of the comparison. The check on `compared` below allows at
        // most 9 of the 1000 points to drop out this way, so skipping cannot hollow out the test.
        if (expected == 2)
            continue;
        ++compared;
        // The answer is 0 or 1 here, so the sum counts the points inside.
        inside += expected;
        EXPECT_EQ(room->Area(ROOM::AREA_ROOM).ContainsPoint(points[i]), expected == 1)
            << points[i].x << ' ' << points[i].z;
    }
    EXPECT_GT(compared, 990);
    EXPECT_GT(inside, 100); // both answers are well represented
    EXPECT_LT(inside, compared - 100);
}

TEST_F(Checkpoints, RestoreListsAndRemovedRooms)
{
    ROOM* a = Room("A", VECTOR3(0, 0, 0), 2.0f);  // (0, 0) to (8, 8)
    ROOM* b = Room("B", VECTOR3(4, 0, 4), 2.0f);  // (4, 4) to (12, 12)
    // (6, 6) lies in both rooms, but the first room in the list takes the crate: it shows up in
    // A's list and not in B's.
    DESTRUCTIBLE* shared = Crate("shared", VECTOR3(6, 1, 6));
    // A turn other than the identity, so that a rotation left at its default would be noticed in
    // the list entry.
    shared->SetAng(QUATERNION::FromAxisAngle(30.0f, VECTOR3(0, 1, 0)));
    DESTRUCTIBLE* onlyB = Crate("onlyB", VECTOR3(11, 0, 11));
    Crate("nowhere", VECTOR3(20, 0, 20));
    // The door stands inside A, yet A's list is expected to hold one entry, the shared crate:
    // doors are not listed.
    auto* door = dynamic_cast<DOOR*>(scene.CreateActor(DOOR::s_actorTypeIndex));
    door->SetPos(VECTOR3(1, 0, 1));
    g->RegisterDestructiblesInRooms();
    ASSERT_EQ(a->restoreList.size(), 1u);
    EXPECT_EQ(a->restoreList[0].id, shared->id);
    EXPECT_EQ(a->restoreList[0].position, VECTOR3(6, 1, 6));
    // A turn about the vertical axis leaves x and z at 0, so y and w describe it fully.
    EXPECT_EQ(a->restoreList[0].rotation.y, shared->GetAng().y);
    EXPECT_EQ(a->restoreList[0].rotation.w, shared->GetAng().w);
    ASSERT_EQ(b->restoreList.size(), 1u);
    EXPECT_EQ(b->restoreList[0].id, onlyB->id);

    // Deleting the active room, then the last one: neither is left pointing at a deleted room.
    g->currentRoom = b;
    g->lastRoom = a;
    // No lock is held, so the room goes at once. Just the pointer to B is cleared; lastRoom still
    // names A, which is alive until the next removal.
    scene.RemoveActor(b);
    EXPECT_EQ(g->rooms, std::vector<ROOM*>{a});
    EXPECT_EQ(g->currentRoom, nullptr);
    EXPECT_EQ(g->lastRoom, a);
    scene.RemoveActor(a);
    EXPECT_TRUE(g->rooms.empty());
    EXPECT_EQ(g->lastRoom, nullptr);
}

TEST_F(Checkpoints, StatisticsAndTrapsAtACheckpoint)
{
    // The value tells player and statistic apart: player 1's statistic 3 is 13. A copy that mixes
    // up rows or columns therefore fails the comparison below.
    for (int32_t p = 0; p < kPlayers; ++p)
        for (int32_t s = 0; s < STATS_COUNT; ++s)
            g->slots[p].stats[s] = float(p * 10 + s);
    g->slots[2].stats[STATS_SCORE] = 120.0f;
    // Carriers of team 0 get their trap back; team 2's keeps it.
    auto* own = dynamic_cast<SPIRITTRAP*>(scene.CreateActor(SPIRITTRAP::s_actorTypeIndex));
    auto* foreign = dynamic_cast<SPIRITTRAP*>(scene.CreateActor(SPIRITTRAP::s_actorTypeIndex));
    // Both traps start closed, so the one that changes to carried can only have been changed by
    // the checkpoint.
    own->state = TRAP_CLOSED;
    foreign->state = TRAP_CLOSED;
    PROBESHOOTER* carrier = Player(0);
    carrier->carriedTrap = own->id;
    carrier->JoinTeamList(0);
    auto* enemy = dynamic_cast<SHOOTER*>(scene.CreateActor(SHOOTER::s_actorTypeIndex));
    enemy->carriedTrap = foreign->id;
    enemy->JoinTeamList(2);
    Player(1)->JoinTeamList(0); // carries nothing
    // Banks the statistics and hands the trap back in one call; the second member of team 0, who
    // carries no trap, must not upset it.
    g->OnCheckpointReached();
    EXPECT_EQ(own->state, TRAP_CARRIED);
    EXPECT_EQ(foreign->state, TRAP_CLOSED);

    // Later the score grows; a restart gives every statistic of every player back.
    for (int32_t p = 0; p < kPlayers; ++p)
        for (float& s : g->slots[p].stats)
            s += 1000.0f;
    g->slots[2].stats[STATS_SCORE] = 300.0f;
    // There is no active room and the checkpoint index is 0, which restarts in place instead of
    // replaying the level; the state check that follows relies on this.
    g->StartFromLastRoom(false);
    ASSERT_EQ(g->State(), GS_PLAYING);
    for (int32_t p = 0; p < kPlayers; ++p)
        for (int32_t s = 0; s < STATS_COUNT; ++s)
            EXPECT_EQ(g->slots[p].stats[s], p == 2 && s == STATS_SCORE ? 120.0f : float(p * 10 + s)) << p << s;

    // A level change forgets the copies and the checkpoint.
    g->checkpointIndex = 3;
    // The banked copies have to go as well, or a restart early in the next level would bring back
    // this level's score.
    g->Reset();
    EXPECT_EQ(g->checkpointIndex, 0);
    for (int32_t p = 0; p < kPlayers; ++p)
        for (float s : g->checkpointStats[p])
            EXPECT_EQ(s, 0.0f);
}

// Start positions with the checkpoint's index are handed out in scene order, one per slot that has
// a shooter. When they run out, the remaining players stay where they are and a report is made.
TEST_F(Checkpoints, PlayersOnTheStartPositionsOfTheCheckpoint)
{
    // Compared letter by letter with the game's report, so its spelling has to stay as it is in
    // both places.
    const char* kReport = "VERURE::MovePlayersToCheckpoint> Don't have enought start pos for all the players in this checkpoint";
    struct CASE {
        const char* what;
        std::vector<int32_t> indices;     // start positions in scene order
        std::vector<int32_t> shooters;    // slots with a shooter of their own
        bool loneHero;                    // slots 1-3 share slot 0's shooter
        int32_t checkpoint;
        std::vector<int32_t> expected;    // per slot: the start position it ends on, -1 where it stays
        bool reported;
    };
    // In the first row positions 1 to 4 match and go to slots 0 to 3. The lone hero is moved once
    // per slot and so ends on the last one, 3. An empty slot uses up no position: with slot 1
    // empty, slot 2 gets position 1. Index -1 is an ordinary value that matches checkpoint -1 and
    // nothing else.
    const CASE cases[] = {
        {"four players, index 1", {0, 1, 1, 1, 1, 2}, {0, 1, 2, 3}, false, 1, {1, 2, 3, 4}, false},
        {"three positions for four", {0, 1, 1, 1, 2}, {0, 1, 2, 3}, false, 1, {1, 2, 3, -1}, true},
        {"lone hero moves four times", {1, 1, 1, 1}, {0}, true, 1, {3, 3, 3, 3}, false},
        {"slot 1 without a shooter", {1, 1, 1, 1}, {0, 2, 3}, false, 1, {0, -1, 1, 2}, false},
        {"index -1 only at checkpoint -1", {-1, 0}, {0}, false, -1, {0, -1, -1, -1}, false},
        {"index -1 not at checkpoint 0", {-1, 5}, {0}, false, 0, {-1, -1, -1, -1}, true},
        {"the largest index", {2147483647, 0}, {0}, false, 2147483647, {0, -1, -1, -1}, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        scene.DeleteAllActors();
        // Deleting the actors leaves their ids in the slots, so these are cleared by hand before
        // the next case.
        for (SAFEID& slot : g->playerSlots)
            slot = SAFEID();
        std::vector<STARTPOS*> starts;
        // Place and yaw both depend on i: start 2 is at x = 6 with a yaw of 25. Position and angle
        // together thus show which start a player ended on.
        for (size_t i = 0; i < c.indices.size(); ++i)
            starts.push_back(Start(("start" + std::to_string(i)).c_str(), c.indices[i],
                                   VECTOR3(float(i) * 3.0f, 0, 1), float(i) * 10.0f + 5.0f));
        std::vector<PROBESHOOTER*> shooters(kPlayers, nullptr);
        // No start position lies at (-50, 0, -50), so a player still found there was not moved.
        for (int32_t slot : c.shooters)
            shooters[size_t(slot)] = Player(slot, VECTOR3(-50, 0, -50));
        if (c.loneHero)
            for (int32_t slot = 1; slot < kPlayers; ++slot) {
                // The slots share the id, and the local list shares the pointer, so the hero's
                // final place is checked once per slot.
                g->playerSlots[slot] = g->playerSlots[0];
                shooters[size_t(slot)] = shooters[0];
            }
        g->checkpointIndex = c.checkpoint;
        // Drops reports left over from the setup, so that the check at the end of the case sees
        // just those of the move.
        Reports();
        g->MovePlayersToCheckpoint();
        for (int32_t slot = 0; slot < kPlayers; ++slot) {
            PROBESHOOTER* s = shooters[size_t(slot)];
            if (!s)
                continue;
            const int32_t at = c.expected[size_t(slot)];
            const VECTOR3 pos = at < 0 ? VECTOR3(-50, 0, -50) : starts[size_t(at)]->GetPos();
            EXPECT_EQ(s->GetPos(), pos) << "slot " << slot;
            if (at >= 0) {
                EXPECT_FLOAT_EQ(s->GetAng().y, starts[size_t(at)]->GetAng().y) << "slot " << slot;
                EXPECT_FLOAT_EQ(s->GetAng().w, starts[size_t(at)]->GetAng().w) << "slot " << slot;
            }
        }
        EXPECT_EQ(Contains(Reports(), kReport), c.reported);
    }
}

// One flat square polygon, (0, 0, 0) to (10, 0, 10), as the shooters' navigation query.
struct FLOORNAV : vossik_test::QUADNAV {
    // The corners are x, y, z triples counted in cells: 20 cells of 0.5 make the 10 units of the
    // floor's side.
    FLOORNAV() : QUADNAV({0, 0, 0, 0, 0, 20, 20, 0, 20, 20, 0, 0}, 10.0f, 1.0f, 10.0f, 0.5f) {} // cells of 0.5
};

// The start position hovers 0.8 above the floor. The player has to end at its x and z but at the
// floor's height, and the snap must not disturb the yaw.
TEST_F(Checkpoints, MovedPlayersAreSnappedOntoTheNavigationMesh)
{
    // Declared before the move and alive until the test ends, so the query is there when the
    // player is placed.
    FLOORNAV floor;
    ASSERT_TRUE(floor.built);
    Start("raised", 0, VECTOR3(3, 0.8f, 4), 40.0f);
    PROBESHOOTER* p = Player(0, VECTOR3(-20, 5, -20));
    g->MovePlayersToCheckpoint();
    EXPECT_NEAR(p->GetPos().x, 3.0f, 1e-4f);
    EXPECT_NEAR(p->GetPos().y, 0.0f, 1e-4f); // down on the floor
    EXPECT_NEAR(p->GetPos().z, 4.0f, 1e-4f);
    EXPECT_FLOAT_EQ(p->GetAng().y, QUATERNION::FromAxisAngle(40.0f, VECTOR3(0, 1, 0)).y);
}

TEST_F(Checkpoints, TheEndOfALoadListsDestructiblesAndFramesTheStartRoom)
{
    TESTVERURE* fresh = Start();
    // The fixture's pointer must follow the new game, because the helpers write the player slots
    // through it.
    g = fresh;
    // The frame limit turns a load that never gets this far into a failed check below instead of
    // an endless loop.
    for (int frame = 0; frame < 40 && fresh->loadingStep != LOADING_SET_UP_LEVEL; ++frame)
        fresh->Update();
    ASSERT_EQ(fresh->loadingStep, LOADING_SET_UP_LEVEL);
    // The map's actors, as the load brought them in.
    ROOM* room = Room("room", VECTOR3(-50, 0, -50), 100.0f);
    // The room spans -50 to 350 on both axes (100 * 4 = 400), so it holds this crate with plenty
    // of space around it.
    DESTRUCTIBLE* crate = Crate("crate", VECTOR3(5, 0, 5));
    // Set so that the last load step has something to clear; the flag is checked after the single
    // Update.
    fresh->restarting = true;
    fresh->Update();
    EXPECT_EQ(fresh->State(), GS_PLAYING);
    EXPECT_FALSE(fresh->restarting);
    ASSERT_EQ(room->restoreList.size(), 1u);
    EXPECT_EQ(room->restoreList[0].id, crate->id);
    ACTOR* first = fresh->GetPlayerShooter(0);
    ASSERT_NE(first, nullptr);
    SHOOTERCAMERA* camera = CameraOf(first);
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(camera->area, nullptr);
    // The room is not finished, so the camera gets the room area and not the transition area.
    EXPECT_EQ(camera->area->name, "RoomArea");
}

// The limit counts the start positions looked at, not the matching ones. The first
// kMaxStartPositions all have index 9, so the one that would fit checkpoint 0 comes too late: the
// player stays put and one report about missing positions is made.
TEST_F(Checkpoints, AMatchingFiftyFirstStartPositionIsNeverUsed)
{
    for (int i = 0; i < VERURE::kMaxStartPositions; ++i)
        Start(("other" + std::to_string(i)).c_str(), 9, VECTOR3(float(i), 0, 0));
    Start("late", 0, VECTOR3(7, 7, 7));
    PROBESHOOTER* p = Player(0, VECTOR3(1, 2, 3));
    g->MovePlayersToCheckpoint();
    EXPECT_EQ(p->GetPos(), VECTOR3(1, 2, 3));
    EXPECT_EQ(Reports().size(), 1u);
}

// Compares a dead and a living player: both lose the debuff, but just the dead one is revived and
// filled up to its maximum life. The probe's list shows how often OnRevive ran and whether the
// moving-players flag was up at that moment.
TEST_F(Checkpoints, RevivalRestoresTheDeadAndClearsTheFlagAfter)
{
    PROBESHOOTER* dead = Player(0);
    dead->maxLife = 80.0f;
    dead->life = 0.0f;
    dead->alive = false;
    PROBESHOOTER* living = Player(1);
    living->maxLife = 80.0f;
    living->life = 30.0f;
    g->playerSlots[2] = g->playerSlots[0]; // a shared slot revives nobody twice
    // A slowing debuff on each: every shooter comes back to its normal state.
    for (PROBESHOOTER* p : {dead, living}) {
        // A quarter of the normal speed with time left on the timer, so both fields have to change
        // to reach 1 and 0.
        p->speedFactor = 0.25f;
        p->debuffTimer = 0.1f;
    }
    EXPECT_TRUE(Game("ReviveAllPlayers").GetBool());
    for (PROBESHOOTER* p : {dead, living}) {
        EXPECT_EQ(p->speedFactor, 1.0f);
        EXPECT_EQ(p->debuffTimer, 0.0f);
    }
    EXPECT_TRUE(dead->alive);
    EXPECT_EQ(dead->life, 80.0f);
    EXPECT_EQ(dead->revivals, std::vector<bool>{true}); // OnRevive saw the moving-players flag
    EXPECT_TRUE(living->revivals.empty());
    // Still 30 of 80: a player who is alive is not healed by the command.
    EXPECT_EQ(living->life, 30.0f);
    EXPECT_FALSE(g->movingPlayers);
    // Bare RevivePlayers leaves the flag alone.
    dead->alive = false;
    // The life is still 80 here, so it is the alive flag and not the life that decides who is
    // revived. The second entry is false because nobody raised the flag this time.
    g->RevivePlayers();
    EXPECT_EQ(dead->revivals, (std::vector<bool>{true, false}));
}

// The first slot that has a shooter decides which room counts. A finished room offers its
// transition area if that has at least three points; otherwise its room area is used. Outside
// every room the camera ends with no area and zero borders.
TEST_F(Checkpoints, StartCameraAreaTable)
{
    struct CASE {
        const char* what;
        bool slot0;         // else slot 0 is empty and slot 1 decides
        VECTOR3 at;         // the deciding player
        bool cleared;
        int32_t transitionPoints;
        const char* area;   // expected area's name; null for none
    };
    const CASE cases[] = {
        {"inside an uncleared room", true, {2, 0, 2}, false, 3, "RoomArea"},
        {"cleared, 3-point transition", true, {2, 0, 2}, true, 3, "TransitionArea"},
        {"cleared, 2-point transition", true, {2, 0, 2}, true, 2, "RoomArea"},
        {"inside no room", true, {50, 0, 2}, false, 3, nullptr},
        {"slot 0 empty, slot 1 inside", false, {2, 0, 2}, false, 0, "RoomArea"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        scene.DeleteAllActors();
        for (SAFEID& slot : g->playerSlots)
            slot = SAFEID();
        // Player just raises this count, so it has to be put back before each case.
        g->playerCount = 0;
        Room("decoy", VECTOR3(100, 0, 100)); // first in the list, holds nobody
        // Covers (0, 0) to (8, 8): the point (2, 2) is inside and x = 50 is not.
        ROOM* room = Room("room", VECTOR3(0, 0, 0), 2.0f);
        // Four different numbers, so that two borders passed in the wrong order would be noticed
        // below.
        room->SetTopBorder(1);
        room->SetBottomBorder(2);
        room->SetRightBorder(3);
        room->SetLeftBorder(4);
        room->finished = c.cleared;
        // Three points give (0, 0), (1, 1) and (2, 4), which do not lie on one line and so form a
        // real triangle. Two points enclose nothing, hence the fall back to the room area.
        for (int32_t i = 0; i < c.transitionPoints; ++i)
            room->SetTransitionAreaPos(i, VECTOR2(float(i), float(i * i)));
        PROBESHOOTER* decider = c.slot0 ? Player(0, c.at, true) : Player(1, c.at, true);
        if (!c.slot0)
            Player(2, VECTOR3(50, 0, 50), true); // later slots do not decide
        SHOOTERCAMERA* camera = CameraOf(decider);
        // The camera starts with a different area and borders of 9, so both setting and clearing
        // leave a visible change.
        camera->SetCameraArea(&room->Area(ROOM::AREA_SPAWN), 9, 9, 9, 9);
        g->SetStartCameraArea();
        if (!c.area) {
            EXPECT_EQ(camera->area, nullptr);
            EXPECT_EQ(camera->areaTop, 0.0f);
            EXPECT_EQ(camera->areaBottom, 0.0f);
            EXPECT_EQ(camera->areaRight, 0.0f);
            EXPECT_EQ(camera->areaLeft, 0.0f);
            continue;
        }
        ASSERT_NE(camera->area, nullptr);
        EXPECT_EQ(camera->area->name, c.area);
        // The area's corners are in the room's frame, so the camera needs the room as pivot to
        // place them in the world.
        EXPECT_EQ(camera->area->pivot, room);
        EXPECT_EQ(camera->areaTop, 1.0f);
        EXPECT_EQ(camera->areaBottom, 2.0f);
        EXPECT_EQ(camera->areaRight, 3.0f);
        EXPECT_EQ(camera->areaLeft, 4.0f);
    }
}

TEST_F(Checkpoints, LeftoversGoInsideOneLock)
{
    // Both helpers return ids and not pointers, because the actors may be deleted before they are
    // checked; an id can still be looked up and then gives null.
    auto spirit = [&](const char* name, bool tmpl) {
        auto* s = dynamic_cast<SPIRIT*>(scene.CreateActor(SPIRIT::s_actorTypeIndex));
        s->SetName(name);
        s->SetIsTemplate(tmpl);
        s->SetActive(true);
        return s->id;
    };
    auto actor = [&](int32_t type, const char* name) {
        auto* a = static_cast<ACTOR*>(scene.CreateActor(type));
        a->SetName(name);
        a->SetActive(true);
        return a->id;
    };
    // Ordinary spirits, power-ups and ammo are leftovers. A template spirit stays although it has
    // the same type as two of those that go, and so does a crate.
    const SAFEID goes[] = {spirit("s1", false), spirit("s2", false), actor(POWERUP::s_actorTypeIndex, "power"),
                           actor(AMMO::s_actorTypeIndex, "bolt")};
    const SAFEID stays[] = {spirit("template", true), actor(DESTRUCTIBLE::s_actorTypeIndex, "crate")};
    // The boss is one of the leftovers, so the game must also drop its id and not keep one that
    // leads nowhere.
    g->boss = goes[0];
    scene.Lock(); // as inside a frame: the deletions wait for the outermost unlock
    EXPECT_TRUE(Game("ClearLeftoverElements").GetBool());
    // The command has to release just the lock it took itself; the one taken here is still held.
    EXPECT_TRUE(scene.IsLocked());
    for (const SAFEID& id : goes) {
        // While the outer lock holds, the actors can still be found and are merely flagged as
        // removed. The unlock after this loop is what deletes them.
        ASSERT_NE(scene.GetActor(id), nullptr);
        EXPECT_TRUE(scene.GetActor(id)->IsRemoved());
    }
    scene.Unlock();
    EXPECT_FALSE(scene.IsLocked());
    for (const SAFEID& id : goes)
        EXPECT_EQ(scene.GetActor(id), nullptr);
    for (const SAFEID& id : stays) {
        ASSERT_NE(scene.GetActor(id), nullptr);
        EXPECT_FALSE(scene.GetActor(id)->IsRemoved());
    }
    EXPECT_EQ(g->boss, SAFEID());
    // Without an outer lock they go at once and the scene ends unlocked.
    const SAFEID again = spirit("s3", false);
    // Here the method's own lock is the outermost one, so its release deletes the spirit before
    // the call returns.
    g->ClearLeftoverElements();
    EXPECT_FALSE(scene.IsLocked());
    EXPECT_EQ(scene.GetActor(again), nullptr);
}

TEST_F(Checkpoints, StartFromLastRoomRestartsOrReplays)
{
    struct CASE {
        const char* what;
        bool hardReplay;
        bool activeRoom;
        int32_t index;
        bool restarts;
    };
    // A hard replay always reloads the level, even at checkpoint 3. Otherwise the level is
    // replayed only when a room is active and the index is 0; the first row has no active room and
    // the second has index 2, so both restart in place.
    const CASE cases[] = {
        {"no room, checkpoint 0", false, false, 0, true},
        {"in a room, checkpoint 2", false, true, 2, true},
        {"first room, checkpoint 0", false, true, 0, false},
        {"hard replay", true, false, 3, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        scene.DeleteAllActors();
        // A state that is neither of the two outcomes, so the check after the call cannot pass by
        // leaving things alone.
        g->SetState(GS_GAMEOVER);
        g->replay = false;
        g->restarting = false;
        // Created anew for each case, as the hard replay setting lives in this actor and the
        // previous one was just deleted.
        auto* level = Make<LEVEL>("level");
        level->SetHardReplay(c.hardReplay);
        ROOM* room = Room("room");
        g->currentRoom = c.activeRoom ? room : nullptr;
        g->checkpointIndex = c.index;
        g->StartFromLastRoom(false);
        EXPECT_EQ(g->State(), c.restarts ? GS_PLAYING : GS_CHANGELEVEL);
        EXPECT_EQ(g->replay, !c.restarts);
        // The flag stays up after a restart; the next load takes it down.
        EXPECT_EQ(g->restarting, c.restarts);
        Reports();
    }
}

// Each piece of state is set to a value the restart must change, and the room's script is used as
// a checkpoint in the middle. What has to come before it is checked inside the hook, and the rest
// after the call.
TEST_F(Checkpoints, ARestartRunsItsStepsInOrder)
{
    // Category 0 is the one the restart looks for. The fitting song stands second, so taking
    // simply the first song would be noticed.
    Config()->SetSong(0, LITESTRING("battle"));
    Config()->SetMusicCategory(0, 1);
    Config()->SetSong(1, LITESTRING("searching"));
    Config()->SetMusicCategory(1, 0);
    ROOM* room = Room("room", VECTOR3(0, 0, 0), 5.0f);
    room->SetCheckPointIndex(2);
    room->SetOnRestartCheckPoint(MakeScriptValue("restart", kRecordingScript));
    // Set so that the room's own reset, which must come after its script, can be seen in both
    // places.
    room->started = true;
    g->currentRoom = room;
    g->checkpointIndex = 2;
    Start("here", 2, VECTOR3(3, 0, 3));
    // Inside the room, which reaches to 20 on both axes, but away from the start position at (3,
    // 0, 3), so the move is visible.
    PROBESHOOTER* p = Player(0, VECTOR3(15, 0, 15), true);
    p->maxLife = 80.0f;
    p->alive = false;
    // Filled in directly instead of passing a checkpoint: the restart has to turn the 300 set on
    // the next line back into 120.
    g->checkpointStats[0][STATS_SCORE] = 120.0f;
    g->slots[0].stats[STATS_SCORE] = 300.0f;
    auto* leftover = static_cast<ACTOR*>(scene.CreateActor(SPIRIT::s_actorTypeIndex));
    leftover->SetActive(true);
    const SAFEID leftoverId = leftover->id;
    auto* renderer = RENDERER::Current();
    ASSERT_NE(renderer, nullptr);
    // One group is made grey and half transparent; all eight have to be white afterwards.
    renderer->SetLightmapGroupColor(5, VECTOR4(0.5f, 0.5f, 0.5f, 0.5f));
    // What the room's script sees: everything before it done, the room not yet reset.
    bool checked = false;
    // The hook captures this test's locals by reference, so it is taken off again after the call,
    // before they go out of scope.
    interpreter->onRun = [&](const RECORDINGINTERPRETER::RUN& run) {
        if (run.text != "restart")
            return;
        // Noted because a script that never ran would skip all the checks in here without a
        // failure.
        checked = true;
        EXPECT_EQ(run.context, SAFEID()); // the global context
        EXPECT_TRUE(g->movingPlayers);
        EXPECT_TRUE(g->restarting);
        EXPECT_EQ(g->slots[0].stats[STATS_SCORE], 120.0f);
        EXPECT_EQ(scene.GetActor(leftoverId), nullptr);
        EXPECT_EQ(p->GetPos(), VECTOR3(3, 0, 3));
        EXPECT_TRUE(p->alive);
        // In a lambda this assertion leaves just the lambda; it guards the read of the name on the
        // next line.
        ASSERT_NE(CameraOf(p)->area, nullptr);
        EXPECT_EQ(CameraOf(p)->area->name, "RoomArea");
        EXPECT_TRUE(room->started);
        // The switch to playing comes last, after the script has run with the players already
        // placed.
        EXPECT_NE(g->State(), GS_PLAYING);
    };
    MUSICLOG sound;
    IRESOURCES* saved = g_Resources;
    // Swapped in just around the call and put back straight after, since the log is a local of
    // this test.
    g_Resources = &sound;
    g->SetState(GS_GAMEOVER);
    EXPECT_TRUE(Game("StartFromLastRoom").GetBool());
    g_Resources = saved;
    interpreter->onRun = nullptr;
    EXPECT_TRUE(checked);
    EXPECT_FALSE(room->started); // the room was restarted after its script
    EXPECT_EQ(g->State(), GS_PLAYING);
    EXPECT_FALSE(g->movingPlayers);
    EXPECT_TRUE(g->restarting);
    EXPECT_EQ(p->life, 80.0f);
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(renderer->GetLightmapGroupColor(i).x, 1.0f) << i;
    EXPECT_EQ(renderer->GetLightmapGroupColor(5).w, 1.0f);
    ASSERT_EQ(sound.music.size(), 1u);
    EXPECT_EQ(sound.music[0].first, "searching");
    EXPECT_EQ(sound.music[0].second, 0.0f) << "at full volume at once";

    // The next load clears the restarting flag.
    g->loadingStep = LOADING_SET_UP_LEVEL;
    // The step is set by hand so that a single Update finishes the load without going through the
    // earlier steps.
    g->SetState(GS_LOADING);
    g->Update();
    EXPECT_FALSE(g->restarting);

    // Without a SEARCHING song nothing plays, after the report.
    Config()->SetMusicCategory(1, 2);
    // Song 1 has left category 0 and song 0 was never in it, so the search finds nothing.
    g_Resources = &sound;
    g->StartFromLastRoom(false);
    g_Resources = saved;
    // Still the one entry from the first restart.
    EXPECT_EQ(sound.music.size(), 1u);
    EXPECT_TRUE(Contains(Reports(), "There are no songs defined of category: \"SEARCHING\""));
}

// A jump moves on to the next checkpoint, places the players there and restarts the active room,
// but it does not run that room's restart script. With three rooms the index stops at 3.
TEST_F(Checkpoints, JumpToNextRoomAdvancesUpToTheRoomCount)
{
    ROOM* rooms[3] = {Room("r1", VECTOR3(0, 0, 0), 5.0f), Room("r2", VECTOR3(100, 0, 0)), Room("r3", VECTOR3(200, 0, 0))};
    rooms[0]->SetOnRestartCheckPoint(MakeScriptValue("restart", kRecordingScript));
    rooms[0]->started = true;
    // Two positions per checkpoint, one for each player: index 2 gives x = 20 and x = 21.
    for (int32_t index = 1; index <= 3; ++index)
        for (int32_t k = 0; k < 2; ++k)
            Start(("s" + std::to_string(index) + std::to_string(k)).c_str(), index,
                  VECTOR3(float(index) * 10.0f + float(k), 0, 1));
    PROBESHOOTER* a = Player(0);
    PROBESHOOTER* b = Player(1);
    g->checkpointIndex = 1;
    g->currentRoom = rooms[0];
    EXPECT_TRUE(Game("JumpToNextRoom").GetBool());
    EXPECT_EQ(g->checkpointIndex, 2);
    EXPECT_EQ(a->GetPos(), VECTOR3(20, 0, 1));
    EXPECT_EQ(b->GetPos(), VECTOR3(21, 0, 1));
    EXPECT_FALSE(rooms[0]->started); // the active room restarted
    EXPECT_EQ(g->State(), GS_PLAYING);
    EXPECT_FALSE(g->movingPlayers);
    // The first room has such a script, so its absence from the recorded runs shows that the jump
    // left it out.
    for (const RECORDINGINTERPRETER::RUN& run : interpreter->runs)
        EXPECT_NE(run.text, "restart");
    // At the last checkpoint it stays there and places the players again.
    g->checkpointIndex = 3;
    // Moved away first, so that arriving at x = 30 proves the players were placed again although
    // the index did not change.
    a->SetPos(VECTOR3());
    g->JumpToNextRoom(false);
    EXPECT_EQ(g->checkpointIndex, 3);
    EXPECT_EQ(a->GetPos(), VECTOR3(30, 0, 1));
}

// Opacity 1 is visible and 0 hidden. Where no room is active, the last room takes its place; with
// neither, no crate counts as belonging to the current room.
TEST_F(Checkpoints, RoomDestructibleCommandsTable)
{
    struct CASE {
        const char* command;
        int32_t current; // 0-2: active room A, B or C; 10 + n: no active room, last room n; -1 neither
        float expected[3];
    };
    // With B active, "hd" ends at 0, 1, 0 and so spares B's crate, while "hmd" ends at 1, 0, 1 and
    // so touches just that one. "sd" and "smd" split the crates the same way but set 1. With no
    // room at all, "hd" reaches all three and "hmd" none.
    const CASE cases[] = {
        {"hd", 1, {0, 1, 0}},   {"sd", 1, {1, 0, 1}},   {"hmd", 1, {1, 0, 1}},  {"smd", 1, {0, 1, 0}},
        {"hd", 10, {1, 0, 0}},  {"hmd", 10, {0, 1, 1}}, {"smd", 10, {1, 0, 0}}, {"hd", -1, {0, 0, 0}},
        {"sd", -1, {1, 1, 1}},  {"hmd", -1, {1, 1, 1}}, {"smd", -1, {0, 0, 0}},
    };
    ROOM* rooms[3];
    DESTRUCTIBLE* crates[3];
    // The rooms are 100 apart and 4 wide, so crate i lies in room i and in no other.
    for (int i = 0; i < 3; ++i) {
        const std::string name(1, char('A' + i));
        rooms[i] = Room(name.c_str(), VECTOR3(float(i) * 100.0f, 0, 0));
        crates[i] = Crate(("crate" + name).c_str(), VECTOR3(float(i) * 100.0f + 1.0f, 0, 1));
    }
    // Needed before the commands run: it ties each crate to its room by entering it in the restore
    // list.
    g->RegisterDestructiblesInRooms();
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + std::to_string(c.current));
        // The opposite of what the command asks: every crate starts at the value it would not set.
        const float start = c.command[0] == 'h' ? 1.0f : 0.0f;
        // Reset for each row, since the crates are shared by all of them and would carry over the
        // previous result.
        for (DESTRUCTIBLE* crate : crates)
            crate->SetOpacity(start);
        // One number encodes both pointers: 1 makes B active with no last room, 10 leaves no
        // active room and makes A the last one, and -1 clears both.
        g->currentRoom = c.current >= 0 && c.current < 3 ? rooms[c.current] : nullptr;
        g->lastRoom = c.current >= 10 ? rooms[c.current - 10] : nullptr;
        EXPECT_TRUE(Game(c.command).GetBool());
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(crates[i]->GetOpacity(), c.expected[i]) << i;
    }
}
