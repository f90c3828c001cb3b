// Rooms: when they lock (one table of the players-inside cases), the horde sequence with its
// waits and gaps, unlocking with revival and camera areas, game over, the door commands and the
// game object's rooms, checkpoint restarts with the restore lists, the three messages and the
// spirits joining the current horde.
#include "LevelActorWorld.h"
#include "core/interfaces/INetMan.h"
#include "Scene/net/NetMan.h"
#include "game/destructibles/Destructible.h"
#include "game/destructibles/Door.h"
#include "game/play/Room.h"
#include "game/characters/Shooter.h"
#include "game/play/Verure.h"
#include "game/spirits/Spirit.h"
#include "game/spirits/SpiritHorde.h"
#include "core/interfaces/IResources.h"
#include "core/interfaces/ISoundManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace vossik_test {
namespace {

// The waits in the horde tests are counted in these steps, so 0.5 s is 30 of them. A change here
// moves the step counts written into those tests.
constexpr float kDt = 1.0f / 60.0f;

// Stands in for a connected session in which the local peer has index 1, so a room stepped under
// it is a copy and not the authority. Tests put its address into g_NetMan and must restore the old
// pointer before the local object goes out of scope.
struct CLIENTNETMAN : NETMANEMPTY {
    bool IsConnected() const override { return true; }
    int32_t GetLocalPeerIdx() const override { return 1; }
};

// Builds small rooms, hordes, players and doors in one test world and moves time by hand. Nothing
// advances unless a test calls Step or KillCurrent, so the number of calls in a test is part of
// what it checks.
struct RoomTest : ::testing::Test {
    RoomTest()
    {
        // The template that Horde names as its spawn object. It has to exist before a horde
        // spawns, which is why the constructor makes it for all tests.
        auto* t = static_cast<ACTOR*>(world.scene.CreateActor(0));
        t->SetName("ghost");
        t->SetIsTemplate(true);
        // Drops whatever the setup reported, so a test that counts errors starts from none.
        world.errors.Take();
    }
    ~RoomTest() override
    {
        // The team lists are reached through static heads and so outlast the fixture. This body
        // runs before the world member is destroyed, while the shooters still exist. The inner
        // loop ends because leaving the list moves the head on to the next shooter.
        for (int32_t team = 0; team < kShooterTeams; ++team)
            while (SHOOTER* s = SHOOTER::TeamHead(team))
                s->LeaveTeamList();
    }
    // A 10 x 10 room area at the room's origin; the given horde names in order.
    ROOM* Room(std::vector<const char*> hordes, const char* name = "room")
    {
        ROOM* r = world.Make<ROOM>(name);
        const VECTOR2 corners[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
        // The corners go in ring order around the square. They are relative to the room, so moving
        // the room moves its area.
        for (int32_t i = 0; i < 4; ++i)
            r->SetRoomAreaPos(i, corners[i]);
        // An empty name still uses up its index, which is how the tests place a gap: {"a", "",
        // "b"} puts b at index 2.
        for (size_t i = 0; i < hordes.size(); ++i)
            r->SetHorde(int32_t(i), LITESTRING(hordes[i]));
        // The two recording scripts leave entries such as "locked@room" in the recorder, so tests
        // can check that a script ran, in which order and for which room.
        r->SetOnLocked(world.Script("locked"));
        r->SetOnUnlocked(world.Script("unlocked"));
        return r;
    }
    // A horde of one spirit that comes at once.
    SPIRITHORDE* Horde(const char* name)
    {
        SPIRITHORDE* h = world.Make<SPIRITHORDE>(name);
        // Only spawn entry 0 is filled, with a size of one and no spawn delay. Removing that
        // single spirit therefore finishes the horde, which KillCurrent relies on.
        h->SetSpawnObjectName(0, LITESTRING("ghost"));
        h->SetHordeSize(0, 1);
        h->SetMaxTimeSpawn(0, 0.0f);
        return h;
    }
    SHOOTER* Player(int32_t slot, VECTOR3 at, bool ai = false)
    {
        auto* s = dynamic_cast<SHOOTER*>(world.scene.CreateActor(SHOOTER::s_actorTypeIndex));
        s->SetName(("player" + std::to_string(slot)).c_str());
        s->SetPos(at);
        s->SetAIControlled(ai);
        // The id in the slot is what makes the shooter a player for the game object. Using the
        // same slot again would replace the earlier player.
        world.game.playerSlots[slot] = s->id;
        return s;
    }
    DOOR* Door(const char* name, int32_t state)
    {
        auto* d = dynamic_cast<DOOR*>(world.scene.CreateActor(DOOR::s_actorTypeIndex));
        d->SetName(name);
        // Puts the door straight into the state. Step does not tick doors, so a door in a moving
        // state such as DOOR_CLOSING stays there until a command changes it.
        d->SetDoorState(state);
        return d;
    }
    // One frame of the room and every horde it names.
    void Step(ROOM* room, float dt = kDt)
    {
        // The list is gathered before the first tick and the room comes first, so a horde that the
        // room starts is ticked in the same step. Names without an actor are left out, so a room
        // may name hordes that a test never creates.
        std::vector<ACTOR*> list{room};
        for (int32_t i = 0; i < ROOM::kSlots; ++i)
            if (ACTOR* h = world.scene.FindActor(room->GetHorde(i).CStr()))
                list.push_back(h);
        // Gives the room and its hordes one common stamp that is higher than in the step before.
        // KillCurrent raises the same counter for its scene update.
        world.stamp += 1.0f;
        for (ACTOR* a : list)
            a->Tick(dt, world.stamp);
    }
    // Removes the current horde's spawns as if killed, then steps.
    void KillCurrent(ROOM* room)
    {
        SPAWNERBASE* h = room->CurrentHorde();
        // A fatal assertion in a helper leaves the helper and not the calling test, so the test
        // goes on with its own checks after a failure here.
        ASSERT_NE(h, nullptr);
        // Works on a copy of the ids, because removing an actor may change the horde's own list
        // during the loop.
        const std::vector<SAFEID> spawns = h->liveSpawns;
        for (const SAFEID& id : spawns)
            world.scene.RemoveActor(world.scene.GetActor(id));
        world.scene.Update(0.0f, world.stamp += 1.0f); // deletes them
        // In this one step the room notices that the horde is done and already selects the next
        // one or unlocks. Callers check the result directly after the call.
        Step(room);
    }
    bool Started(ROOM* room) { return room->started; }

    LEVELACTORWORLD world;
};

TEST_F(RoomTest, WhenTheRoomLocks)
{
    // Each row holds a builder and not a finished room, so its actors are made only when the row
    // is reached and cannot affect the others. No row creates an actor called "h": a non-empty
    // first name is enough for the lock.
    const struct CASE {
        const char* what;
        std::function<ROOM*(RoomTest&)> build;
        bool locks;
    } cases[] = {
        {"all players inside", [](RoomTest& t) { t.Player(0, {5, 0, 5}); t.Player(1, {1, 0, 9}); return t.Room({"h"}); }, true},
        {"one player outside", [](RoomTest& t) { t.Player(0, {5, 0, 5}); t.Player(2, {15, 0, 5}); return t.Room({"h"}); }, false},
        {"empty first horde", [](RoomTest& t) { t.Player(0, {5, 0, 5}); return t.Room({"", "h"}); }, false},
        {"no players", [](RoomTest& t) { return t.Room({"h"}); }, false},
        {"only AI players, LockWithoutAis",
         [](RoomTest& t) {
             // The only player is under AI control and is left out by the flag. That leaves nobody
             // to count, and a room with no counted players stays open even though a shooter
             // stands inside.
             t.Player(0, {5, 0, 5}, true);
             ROOM* r = t.Room({"h"});
             r->SetLockWithoutAis(true);
             return r;
         },
         false},
        {"AI player outside, LockWithoutAis",
         [](RoomTest& t) {
             t.Player(0, {5, 0, 5});
             // At x = 50 this shooter is far outside the 10 x 10 area, but the flag leaves it out,
             // so player 0 alone decides and the room locks.
             t.Player(1, {50, 0, 5}, true);
             ROOM* r = t.Room({"h"});
             r->SetLockWithoutAis(true);
             return r;
         },
         true},
        {"2-point trigger area falls back to the room area",
         [](RoomTest& t) {
             t.Player(0, {5, 0, 5});
             ROOM* r = t.Room({"h"});
             // Setting index 1 makes an area of two points, which encloses nothing. The room then
             // tests the players against its own area, where (5, 5) is inside.
             r->SetTriggerAreaPos(1, VECTOR2(1, 1));
             return r;
         },
         true},
        {"trigger area elsewhere",
         [](RoomTest& t) {
             t.Player(0, {5, 0, 5});
             ROOM* r = t.Room({"h"});
             // Gives the points (20, 20), (21, 20) and (20, 21). Three points are a usable area,
             // so it replaces the room area for the test, and the player at (5, 5) is outside it.
             for (int32_t i = 0; i < 3; ++i)
                 r->SetTriggerAreaPos(i, VECTOR2(20.0f + float(i % 2), 20.0f + float(i / 2)));
             return r;
         },
         false},
        {"room area of 2 points",
         [](RoomTest& t) {
             t.Player(0, {0, 0, 0});
             // Made without the Room helper, which would set all four corners. Here the area has
             // two points and the player stands on the first of them, yet the room does not lock.
             ROOM* r = t.world.Make<ROOM>("room");
             r->SetRoomAreaPos(1, VECTOR2(1, 1));
             r->SetHorde(0, LITESTRING("h"));
             return r;
         },
         false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        ROOM* room = c.build(*this);
        Step(room);
        EXPECT_EQ(Started(room), c.locks);
        // One run means that the lock script ran once and nothing else did; a room that stays open
        // must not run any script.
        EXPECT_EQ(world.recorder->runs.size(), c.locks ? 1u : 0u);
        if (c.locks) {
            EXPECT_EQ(world.recorder->runs[0], "locked@room");
            ASSERT_EQ(world.game.cameraAreas.size(), 1u);
            EXPECT_EQ(world.game.cameraAreas[0].area, "RoomArea");
            // Locking also reaches the checkpoint and saves it, once each.
            EXPECT_EQ(world.game.checkpointsReached, 1);
            EXPECT_EQ(world.game.checkpointSaves, 1);
        }
        // All rows share one fixture, so the recordings and counters have to go back to zero or
        // the next row would count this one's lock.
        world.recorder->runs.clear();
        world.game.cameraAreas.clear();
        world.game.checkpointsReached = world.game.checkpointSaves = 0;
        // This deletes the ghost template as well, so it is made again below. The player slots
        // still hold ids of deleted actors and are reset, which the row without players depends
        // on.
        world.scene.DeleteAllActors();
        for (SAFEID& slot : world.game.playerSlots)
            slot = SAFEID();
        auto* t = static_cast<ACTOR*>(world.scene.CreateActor(0));
        t->SetName("ghost");
        t->SetIsTemplate(true);
    }
}

TEST_F(RoomTest, ActivateHordesAnswersOnlyBetweenLockAndTheLastHorde)
{
    Player(0, {5, 0, 5});
    Horde("a");
    ROOM* room = Room({"a"});
    // Before the lock the command answers false and selects nothing.
    EXPECT_FALSE(world.Run(room, "ActivateHordes").GetBool());
    EXPECT_EQ(room->nextHorde, 0);
    Step(room);
    ASSERT_TRUE(Started(room));
    EXPECT_TRUE(world.Run(room, "ActivateHordes").GetBool());
    // nextHorde is the index of the horde still to come, so it is 1 once horde 0 has been
    // selected.
    EXPECT_EQ(room->nextHorde, 1);
    // Index 1 has no name, so there is nothing left to select: the answer is false and the index
    // stays.
    EXPECT_FALSE(world.Run(room, "ActivateHordes").GetBool());
    EXPECT_EQ(room->nextHorde, 1);
}

TEST_F(RoomTest, AZeroWaitStartsOnTheFirstPositiveStepAndALongerOneAfterIt)
{
    Player(0, {5, 0, 5});
    SPIRITHORDE* a = Horde("a");
    SPIRITHORDE* b = Horde("b");
    ROOM* room = Room({"a", "b"});
    // A wait belongs to the horde with the same index, so b waits 0.5 s and a keeps the default of
    // zero.
    room->SetWaitTime(1, 0.5f);
    Step(room);
    world.Run(room, "ActivateHordes");
    EXPECT_TRUE(room->waiting);
    // Selecting a horde hands it the room's name as its area, before the horde is active.
    EXPECT_STREQ(a->GetArea().CStr(), "room");
    // A step of zero length does not start the horde even though its wait is already zero. The
    // next step with a positive length does.
    Step(room, 0.0f);
    EXPECT_FALSE(a->IsActive());
    Step(room);
    EXPECT_TRUE(a->IsActive());
    EXPECT_FALSE(room->waiting);
    Step(room); // the spirit comes
    ASSERT_EQ(a->liveSpawns.size(), 1u);
    // The hordes run one after the other: b waits as long as a's spirit lives.
    for (int i = 0; i < 120; ++i)
        Step(room);
    // The 120 steps make 2 s, four times the wait of b. That b is still not selected shows that
    // its wait begins when a is finished and not when a starts.
    EXPECT_EQ(room->currentHorde, a->id);
    EXPECT_EQ(room->nextHorde, 1);
    KillCurrent(room); // selects b and counts its first frame of the 0.5 s
    EXPECT_EQ(room->currentHorde, b->id);
    // The step inside KillCurrent and these 28 make 29/60 s, about 0.483 s, which is just under
    // the wait. The step of 0.1 s brings it to about 0.583 s and b starts.
    for (int i = 0; i < 28; ++i)
        Step(room);
    EXPECT_FALSE(b->IsActive());
    Step(room, 0.1f);
    EXPECT_TRUE(b->IsActive());
}

TEST_F(RoomTest, AGapEndsTheSequenceAndTheRoomUnlocks)
{
    Player(0, {5, 0, 5});
    SHOOTER* fallen = Player(1, {6, 0, 6});
    // A fallen player still stands inside the area and does not stop the lock. The unlock is
    // expected to bring this player back to life.
    fallen->alive = false;
    SPIRITHORDE* a = Horde("a");
    SPIRITHORDE* b = Horde("b");
    ROOM* room = Room({"a", "", "b"});
    Step(room);
    world.Run(room, "ActivateHordes");
    // The first step starts the horde and the second brings its spirit. Without both, KillCurrent
    // would find no spawn to remove.
    Step(room);
    Step(room);
    // Drops the entry of the lock script, so the comparison further down sees only what the unlock
    // adds.
    world.recorder->runs.clear();
    KillCurrent(room);
    EXPECT_TRUE(room->finished);
    // The sequence stops at the empty name on index 1, so b on index 2 is never reached, although
    // it exists and has a name.
    EXPECT_FALSE(b->IsActive());
    EXPECT_FALSE(room->CurrentHorde());
    ASSERT_EQ(world.game.revives.size(), 1u);
    EXPECT_TRUE(world.game.revives[0]); // the action states were kept local meanwhile
    EXPECT_FALSE(world.game.movingPlayers);
    EXPECT_TRUE(fallen->alive);
    EXPECT_EQ(world.game.checkpointSaves, 2); // at the lock and at the unlock
    EXPECT_EQ(world.recorder->runs, std::vector<std::string>{"unlocked@room"});
    // Only the lock gave the cameras an area: a 0-point transition area keeps the room's.
    EXPECT_EQ(world.game.cameraAreas.size(), 1u);
    (void)a;
}

TEST_F(RoomTest, SixteenHordesUnlockAfterTheLast)
{
    Player(0, {5, 0, 5});
    std::vector<std::string> names;
    // All names are stored before the second loop takes pointers to them. Adding to the vector
    // afterwards could move the strings and leave those pointers dangling.
    for (int i = 0; i < 16; ++i)
        names.push_back("h" + std::to_string(i));
    std::vector<const char*> list;
    for (const std::string& n : names) {
        Horde(n.c_str());
        list.push_back(n.c_str());
    }
    ROOM* room = Room(list);
    // Gives (0, 0), (1, 1) and (2, 4), which are not on one line, so the transition area is a real
    // triangle and the cameras are given it at the unlock.
    for (int i = 0; i < 3; ++i)
        room->SetTransitionAreaPos(i, VECTOR2(float(i), float(i * i)));
    Step(room);
    world.Run(room, "ActivateHordes");
    // Each round starts the selected horde, lets its spirit come and removes it. The removal
    // selects the horde of the next round, so the loop needs no further ActivateHordes.
    for (int i = 0; i < 16; ++i) {
        ASSERT_FALSE(room->finished) << i;
        Step(room);
        Step(room);
        KillCurrent(room);
    }
    EXPECT_TRUE(room->finished);
    // One past the last index, 15. With all slots used there is no empty name to end the sequence,
    // so the end of the list has to do it.
    EXPECT_EQ(room->nextHorde, 16);
    ASSERT_EQ(world.game.cameraAreas.size(), 2u);
    EXPECT_EQ(world.game.cameraAreas[1].area, "TransitionArea");
    EXPECT_EQ(world.game.cameraAreas[1].points, 3);
}

TEST_F(RoomTest, GameOverHoldsTheUnlock)
{
    Player(0, {5, 0, 5});
    Horde("a");
    ROOM* room = Room({"a"});
    Step(room);
    world.Run(room, "ActivateHordes");
    Step(room);
    Step(room);
    // Set before the kill, so the room first sees its finished horde while the game is over. The
    // extra step shows that the unlock stays held for longer than one frame.
    world.game.levelFlowState = GS_GAMEOVER;
    KillCurrent(room);
    Step(room);
    EXPECT_FALSE(room->finished);
    world.game.levelFlowState = GS_PLAYING;
    // The held unlock is not lost: the first step after play resumes carries it out, with no new
    // event from the horde.
    Step(room);
    EXPECT_TRUE(room->finished);
}

TEST_F(RoomTest, DoorCommandsTouchOnlyTheirStatesAndTheGamesRooms)
{
    ROOM* room = Room({"a"});
    room->SetCheckPointIndex(4);
    // One door of each state for both lists. The index in this array is also the door's number in
    // the checks below: 0 is open and 3 is closed.
    const int32_t states[] = {DOOR_OPEN, DOOR_OPENNING, DOOR_CLOSING, DOOR_CLOSED, DOOR_LOCK, DOOR_UNLOCK};
    std::vector<DOOR*> doors, backs;
    for (int32_t i = 0; i < 6; ++i) {
        doors.push_back(Door(("d" + std::to_string(i)).c_str(), states[i]));
        backs.push_back(Door(("b" + std::to_string(i)).c_str(), states[i]));
        // The front doors use slots 10 to 15 and leave 0 to 9 empty, so the commands must pass
        // over empty names and go on to the last slot. The back doors use 0 to 5.
        room->SetDoor(i + 10, LITESTRING(doors.back()->GetName())); // to index 15
        room->SetBackDoor(i, LITESTRING(backs.back()->GetName()));
    }
    EXPECT_TRUE(world.Run(room, "LockDoors").GetBool());
    for (int32_t i = 0; i < 6; ++i) {
        // Only the open door reacts to locking. Doors that are moving, closed, or in DOOR_LOCK or
        // DOOR_UNLOCK keep their state.
        EXPECT_EQ(doors[size_t(i)]->GetDoorState(), i == 0 ? DOOR_CLOSING : states[i]) << i;
        EXPECT_EQ(backs[size_t(i)]->GetDoorState(), i == 0 ? DOOR_CLOSING : states[i]) << i;
    }
    // Locking the doors also copies the room's checkpoint index into the game object and makes the
    // room the current one.
    EXPECT_EQ(world.game.checkpointIndex, 4);
    EXPECT_EQ(world.game.CurrentRoom(), room);
    EXPECT_EQ(world.game.GetLockedRoom(), room);
    EXPECT_TRUE(world.Run(room, "UnlockDoors").GetBool());
    for (int32_t i = 0; i < 6; ++i) {
        // Door 0 is still closing from the lock, because doors are not ticked here, and the unlock
        // does not turn it round. Of the others only the closed one begins to open.
        EXPECT_EQ(doors[size_t(i)]->GetDoorState(), i == 0 ? DOOR_CLOSING : i == 3 ? DOOR_OPENNING : states[i]) << i;
        EXPECT_EQ(backs[size_t(i)]->GetDoorState(), i == 0 ? DOOR_CLOSING : states[i]) << i; // never opened
    }
    // Unlocking moves the room from the current place to the last one.
    EXPECT_EQ(world.game.CurrentRoom(), nullptr);
    EXPECT_EQ(world.game.lastRoom, room);
    // Not the current room: the game's rooms stay.
    ROOM* other = Room({}, "other");
    world.Run(other, "UnlockDoors");
    EXPECT_EQ(world.game.lastRoom, room);
    world.scene.RemoveActor(room);
    // The removal takes effect in this update. The game object must then have let go of the room
    // in both places, the last room and the list, or it would keep a pointer to a deleted actor.
    world.scene.Update(0.0f, world.stamp += 1.0f);
    EXPECT_EQ(world.game.lastRoom, nullptr);
    EXPECT_EQ(world.game.rooms, std::vector<ROOM*>{other});
}

TEST_F(RoomTest, ListsGrowInFoursUpToSixteen)
{
    ROOM* room = Room({});
    // Index 5 needs six entries, which rounds up to 8, the next multiple of four.
    room->SetDoor(5, LITESTRING("x"));
    EXPECT_EQ(room->doors.size(), 8u);
    // Wait times and horde names share one list, so setting only a wait grows it too: index 13
    // needs 14 entries and gets 16, with an empty name at 13.
    room->SetWaitTime(13, 2.0f);
    EXPECT_EQ(room->hordes.size(), 16u);
    EXPECT_TRUE(room->GetHorde(13).Empty());
    EXPECT_EQ(room->GetWaitTime(13), 2.0f);
    // Reading past the end gives the default and does not grow the list.
    EXPECT_EQ(room->GetWaitTime(40), 0.0f);
    world.errors.Take();
    // Indices 16 and -1 lie on either side of the valid range 0 to 15. Each is refused with one
    // error and leaves its list as it was.
    room->SetBackDoor(16, LITESTRING("y"));
    room->SetHorde(-1, LITESTRING("y"));
    EXPECT_EQ(world.errors.Take().size(), 2u);
    EXPECT_TRUE(room->backDoors.empty());
}

TEST_F(RoomTest, RestartWhileWaitingResetsEverythingAndLocksAgain)
{
    Player(0, {5, 0, 5});
    SPIRITHORDE* a = Horde("a");
    SPIRITHORDE* b = Horde("b");
    ROOM* room = Room({"a", "b"});
    // Long enough that b cannot start by itself during the test, so the restart is sure to find
    // the room waiting.
    room->SetWaitTime(1, 100.0f);
    auto* crate = dynamic_cast<DESTRUCTIBLE*>(world.scene.CreateActor(DESTRUCTIBLE::s_actorTypeIndex));
    crate->SetName("crate");
    crate->SetPos(VECTOR3(3, 0, 3));
    room->SetActiveDestructiblesOnRestart(true);
    // Records the crate in the room's restore list together with its position at this moment,
    // which is what the restart puts back. It therefore has to come after SetPos.
    world.game.RegisterDestructiblesInRooms();
    ASSERT_EQ(room->restoreList.size(), 1u);
    Step(room);
    world.Run(room, "ActivateHordes");
    Step(room);
    Step(room);
    const SAFEID spawnOfA = a->liveSpawns.at(0);
    // b selected and waiting; a's spirit is forced into b to show which spawns go.
    world.scene.RemoveActor(world.scene.GetActor(spawnOfA));
    world.scene.Update(0.0f, world.stamp += 1.0f);
    // The room notices that a is finished, selects b and begins the long wait.
    Step(room);
    ASSERT_TRUE(room->waiting);
    b->SetActive(true);
    Step(room);
    // Moves the crate and switches it off, so both the restored position and the restored active
    // state can be seen.
    crate->SetPos(VECTOR3(9, 9, 9));
    crate->SetActive(false);
    room->RestartCheckPoint();
    EXPECT_FALSE(room->started);
    EXPECT_FALSE(room->waiting);
    EXPECT_EQ(room->waitTimer, 0.0f);
    EXPECT_EQ(room->nextHorde, 0);
    EXPECT_FALSE(room->CurrentHorde());
    EXPECT_FALSE(a->IsActive());
    EXPECT_FALSE(b->IsActive());
    EXPECT_EQ(crate->GetPos(), VECTOR3(3, 0, 3));
    EXPECT_TRUE(crate->IsActive());
    // The player is still inside, so a single step is enough to lock the room again after the
    // reset.
    Step(room);
    EXPECT_TRUE(room->started);
}

TEST_F(RoomTest, RestartOfAnUnlockedRoomOnlyMovesDoors)
{
    ROOM* room = Room({"a"});
    room->SetCheckPointIndex(2);
    DOOR* closed = Door("closed", DOOR_CLOSED);
    DOOR* open = Door("open", DOOR_OPEN);
    room->SetDoor(0, LITESTRING("closed"));
    room->SetDoor(1, LITESTRING("open"));
    // The state of a room already played through is written directly, because this test is about
    // the restart alone and needs neither players nor spirits.
    room->started = room->finished = true;
    room->nextHorde = 1;
    // The game is at this room's own checkpoint, so the restart opens the closed door and leaves
    // the open one. The horde index and the started flag also stay, unlike in a room restarted
    // before its unlock.
    world.game.checkpointIndex = 2;
    room->RestartCheckPoint();
    EXPECT_EQ(closed->GetDoorState(), DOOR_OPENNING);
    EXPECT_EQ(open->GetDoorState(), DOOR_OPEN);
    EXPECT_EQ(room->nextHorde, 1);
    EXPECT_TRUE(room->started);
    // At another checkpoint and not the last room: the doors close.
    world.game.checkpointIndex = 3;
    room->RestartCheckPoint();
    EXPECT_EQ(open->GetDoorState(), DOOR_CLOSING);
    // A room that has not started does nothing.
    ROOM* idle = Room({"a"}, "idle");
    // A reset would bring this index back to 0, so finding 1 afterwards shows that the restart
    // left the room alone.
    idle->nextHorde = 1;
    idle->RestartCheckPoint();
    EXPECT_EQ(idle->nextHorde, 1);
}

TEST_F(RoomTest, RestoreListsTakeExactlyDestructiblesAndTheFirstRoom)
{
    ROOM* first = Room({}, "first");
    ROOM* second = Room({}, "second"); // the same area
    auto* crate = dynamic_cast<DESTRUCTIBLE*>(world.scene.CreateActor(DESTRUCTIBLE::s_actorTypeIndex));
    crate->SetPos(VECTOR3(2, 0, 2));
    // The door and the shooter share the crate's point, so only their type can keep them off the
    // list. The destructible at x = 20 is of the right type but lies outside the area.
    Door("door", DOOR_OPEN)->SetPos(VECTOR3(2, 0, 2));
    auto* shooter = dynamic_cast<SHOOTER*>(world.scene.CreateActor(SHOOTER::s_actorTypeIndex));
    shooter->SetPos(VECTOR3(2, 0, 2));
    auto* outside = dynamic_cast<DESTRUCTIBLE*>(world.scene.CreateActor(DESTRUCTIBLE::s_actorTypeIndex));
    outside->SetPos(VECTOR3(20, 0, 2));
    world.game.RegisterDestructiblesInRooms();
    ASSERT_EQ(first->restoreList.size(), 1u);
    EXPECT_EQ(first->restoreList[0].id, crate->id);
    // Both rooms cover the crate, but it goes to the first one only, so two rooms never restore
    // the same object.
    EXPECT_TRUE(second->restoreList.empty());
    first->HideDestructibles();
    EXPECT_EQ(crate->GetOpacity(), 0.0f);
    world.scene.RemoveActor(crate);
    world.scene.Update(0.0f, world.stamp += 1.0f);
    first->ShowDestructibles(); // a gone entry is skipped
    // The restart has to get past the entry of the deleted crate as well. No check follows, since
    // coming through the call is the test.
    first->started = true;
    first->RestartCheckPoint();
}

TEST_F(RoomTest, MessagesDriveACopyThatIsNotTheAuthority)
{
    CLIENTNETMAN client;
    INETMAN* saved = g_NetMan;
    g_NetMan = &client;
    Player(0, {5, 0, 5});
    ROOM* room = Room({"a"});
    Step(room);
    EXPECT_FALSE(room->started); // only messages move a copy
    const struct {
        // The first byte is the message type; for the horde change a second byte carries the new
        // index. The rows build on each other's state, so their order matters.
        std::vector<uint8_t> bytes;
        bool started, finished;
        int32_t next;
    } steps[] = {
        {{kMsgCloseRoom}, true, false, 0},
        {{kMsgChangeHordeRoom, 3}, true, false, 3},
        {{kMsgChangeHordeRoom}, true, false, 3}, // cut short: nothing changes
        {{77, 9}, true, false, 3},               // not a room message
        {{kMsgOpenRoom}, true, false, 3},        // started, not finished
    };
    for (const auto& s : steps) {
        NETMSG source(s.bytes.data(), uint32_t(s.bytes.size()), 0.0f);
        NETMSG view;
        // A fresh view for each row starts reading at the first byte.
        view.InitReadView(source);
        room->OnInternalMsg(0, view);
        EXPECT_EQ(room->started, s.started);
        EXPECT_EQ(room->finished, s.finished);
        EXPECT_EQ(room->nextHorde, s.next);
    }
    // The copy runs its own lock and unlock scripts, once each. The other three messages add no
    // run.
    EXPECT_EQ(world.recorder->runs, (std::vector<std::string>{"locked@room", "unlocked@room"}));
    // The client is a local object, so the old pointer must be back before it goes out of scope.
    g_NetMan = saved;
}

TEST_F(RoomTest, SpiritsJoinTheCurrentHorde)
{
    Player(0, {5, 0, 5});
    SPIRITHORDE* a = Horde("a");
    ROOM* room = Room({"a"});
    // Created before the room locks, so it takes part in no horde until the command is run on it.
    auto* loose = dynamic_cast<SPIRIT*>(world.scene.CreateActor(SPIRIT::s_actorTypeIndex));
    loose->SetName("loose");
    // No locked room: the command answers true and does nothing.
    EXPECT_TRUE(world.Run(loose, "AddToCurrentHorde").GetBool());
    EXPECT_TRUE(a->liveSpawns.empty());
    Step(room);
    // The step locked the room, but it is this command that makes it the game object's locked
    // room, through which a spirit finds the horde to join.
    world.Run(room, "LockDoors");
    world.Run(room, "ActivateHordes");
    Step(room);
    Step(room);
    ASSERT_EQ(a->liveSpawns.size(), 1u);
    EXPECT_TRUE(world.Run(loose, "AddToCurrentHorde").GetBool());
    // The horde's own ghost and the spirit that joined. Added spirits go to the end of the list.
    EXPECT_EQ(a->liveSpawns.size(), 2u);
    EXPECT_EQ(a->liveSpawns[1], loose->id);
    // A spirit activated without a spawner joins on its own.
    auto* late = dynamic_cast<SPIRIT*>(world.scene.CreateActor(SPIRIT::s_actorTypeIndex));
    late->SetName("late");
    late->SetActive(true);
    EXPECT_EQ(a->liveSpawns.size(), 3u);
}

TEST_F(RoomTest, ANewAuthorityTakesOverTheRunningHorde)
{
    SPIRITHORDE* a = Horde("a");
    // More than the single living spirit below, so a horde that spawned afresh after the takeover
    // would show.
    a->SetHordeSize(0, 5);
    ROOM* room = Room({"a", "b"});
    room->started = true;
    room->nextHorde = 1; // horde a was selected on the old authority
    auto* alive = dynamic_cast<SPIRIT*>(world.scene.CreateActor(SPIRIT::s_actorTypeIndex));
    alive->SetName("alive");
    alive->SetActive(true);
    auto* dead = dynamic_cast<SPIRIT*>(world.scene.CreateActor(SPIRIT::s_actorTypeIndex));
    dead->SetName("dead");
    dead->SetActive(true);
    // The three spirits are all active. One is dead and one is a template, so just the first may
    // be counted as a live spawn.
    dead->alive = false;
    auto* templ = dynamic_cast<SPIRIT*>(world.scene.CreateActor(SPIRIT::s_actorTypeIndex));
    templ->SetName("templ");
    templ->SetActive(true);
    templ->SetIsTemplate(true);
    // Set only after the spirits were activated. With a locked room in place they would have
    // joined its horde on their own, and the test would not show what the takeover collects.
    world.game.currentRoom = room;
    world.game.TakeOverHordes();
    EXPECT_EQ(world.game.hordeTakeOvers, 1);
    EXPECT_EQ(room->CurrentHorde(), a);
    EXPECT_STREQ(a->GetArea().CStr(), "room");
    // The taken-over horde counts its spawning as done although its size is 5. What remains is to
    // wait for the spirits that are still alive.
    EXPECT_TRUE(a->IsFinished());
    EXPECT_EQ(a->liveSpawns, std::vector<SAFEID>{alive->id});
    // Before any selection the first horde is selected instead.
    ROOM* fresh = Room({"a"}, "fresh");
    fresh->started = true;
    fresh->TakeOverHordes();
    // With nextHorde at 0 nothing had been selected, so the takeover selects the first horde as
    // ActivateHordes would and begins its wait.
    EXPECT_EQ(fresh->nextHorde, 1);
    EXPECT_TRUE(fresh->waiting);
}

TEST_F(RoomTest, CopyTakesEveryListAndArea)
{
    ROOM* a = Room({"x", "", "y"});
    a->SetWaitTime(2, 3.5f);
    a->SetDoor(6, LITESTRING("door"));
    a->SetBackDoor(1, LITESTRING("back"));
    a->SetStartPos(3, LITESTRING("start"));
    a->SetTriggerAreaPos(4, VECTOR2(1, 2));
    a->SetLeftBorder(-7.0f);
    a->SetCheckPointIndex(9);
    // Six names make a list of eight slots, longer than the source's four. Copying entry by entry
    // without emptying the list first would leave old names at the end.
    ROOM* b = Room({"old", "old", "old", "old", "old", "old"}, "b");
    ASSERT_TRUE(b->CopyFrom(a));
    EXPECT_EQ(b->hordes.size(), 4u); // emptied first, then the source's length
    EXPECT_STREQ(b->GetHorde(2).CStr(), "y");
    EXPECT_TRUE(b->GetHorde(5).Empty());
    EXPECT_EQ(b->GetWaitTime(2), 3.5f);
    EXPECT_STREQ(b->GetDoor(6).CStr(), "door");
    EXPECT_STREQ(b->GetBackDoor(1).CStr(), "back");
    EXPECT_STREQ(b->GetStartPos(3).CStr(), "start");
    // Index 4 was the highest point set, so the area has five points. The copy keeps that count
    // along with the positions.
    EXPECT_EQ(b->Area(ROOM::AREA_TRIGGER).PointCount(), 5);
    EXPECT_EQ(b->GetTriggerAreaPos(4), VECTOR2(1, 2));
    EXPECT_EQ(b->GetLeftBorder(), -7.0f);
    EXPECT_EQ(b->GetCheckPointIndex(), 9);
}

// The sound layer as the room sees it: the zones asked for.
struct ZONELOG : IRESOURCES, ISOUNDMANAGER {
    // One object plays both parts, so putting it into g_Resources is enough for the room to reach
    // the zone log.
    ISOUNDMANAGER* GetSoundManager() override { return this; }
    CMDBASE* FindSound(const char*) override { return nullptr; }
    bool IsLoopingSound(CMDBASE*) override { return false; }
    CMDBASE* GetSoundInstance(const char*) override { return nullptr; }
    bool IsInstanceActive(CMDBASE*) override { return false; }
    void ActivateInstance(CMDBASE*) override {}
    void PlayMusic(const char*, float) override {}
    void StopMusic(float) override {}
    bool SetReverbZone(const SAFEID& owner, float inner, float outer, float decayTime, int32_t room) override
    {
        // Records the request before answering, so refused requests are counted too.
        zones.push_back({owner, inner, outer, decayTime, room});
        return accept;
    }
    struct ZONE {
        SAFEID owner;
        float inner, outer, decayTime;
        int32_t room;
    };
    std::vector<ZONE> zones;
    bool accept = true;
};

// On its first step every copy of a room, authority or not, asks for a reverb zone that follows
// it, full out to the room area's farthest corner and fading over as much again; it asks again
// while the sound layer has none, and only once when it has.
TEST_F(RoomTest, EveryCopyOfARoomAsksOnceForAReverbZoneOverItsArea)
{
    ZONELOG sound;
    IRESOURCES* saved = g_Resources;
    g_Resources = &sound;
    CLIENTNETMAN client;
    ROOM* room = Room({}); // corners (0, 0) to (10, 10) around its origin
    // Away from the world origin, so that radii measured from there and not from the room's own
    // position would come out wrong.
    room->SetPos(VECTOR3(3, 0, 4));
    INETMAN* savedNet = g_NetMan;
    g_NetMan = &client; // not the authority
    // The first request is refused and the second accepted, and the third step must not ask again.
    // That gives the two recorded zones.
    sound.accept = false;
    Step(room);
    sound.accept = true;
    Step(room);
    Step(room);
    // Both globals go back before the first ASSERT, which could leave the test while they still
    // point at local objects.
    g_NetMan = savedNet;
    g_Resources = saved;
    ASSERT_EQ(sound.zones.size(), 2u);
    const ZONELOG::ZONE& z = sound.zones.back();
    EXPECT_EQ(z.owner, room->id);
    // The farthest corner is (10, 10), at a distance of sqrt(200), about 14.14. The outer radius
    // is twice that, about 28.28.
    EXPECT_NEAR(z.inner, std::sqrt(200.0f), 1e-4f);
    EXPECT_NEAR(z.outer, 2.0f * std::sqrt(200.0f), 1e-4f);
    EXPECT_GT(z.decayTime, 0.5f);
    EXPECT_LE(z.room, 0);
}

TEST_F(RoomTest, ARemovedCurrentHordeCountsAsNone)
{
    Player(0, {5, 0, 5});
    SPIRITHORDE* a = Horde("a");
    ROOM* room = Room({"a"});
    Step(room);
    world.Run(room, "ActivateHordes");
    Step(room);
    ASSERT_EQ(room->CurrentHorde(), a);
    world.scene.RemoveActor(a);
    world.scene.Update(0.0f, world.stamp += 1.0f);
    // The room keeps the horde by id, so a deleted horde is looked up as null and not as a
    // dangling pointer.
    EXPECT_EQ(room->CurrentHorde(), nullptr);
    // A missing horde is not taken for a finished one, so none of these steps selects a next horde
    // or unlocks the room.
    for (int i = 0; i < 5; ++i)
        Step(room);
    EXPECT_TRUE(room->started); // stays locked until a script or a restart moves it
    EXPECT_FALSE(room->finished);
    room->AddToCurrentHorde(world.scene.FindActor("ghost")); // nothing to join
}

} // namespace
} // namespace vossik_test
