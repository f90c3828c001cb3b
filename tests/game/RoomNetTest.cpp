// Rooms on a loopback session: the owner's lock, unlock and horde start reach the client as
// messages 51, 52 and 53 (bytes against the Python packer); the client's room moves only on them,
// and an unlock there sets started but not finished. A spirit's position travels in 48 bits with
// every update round and the client's copy converges on it, or snaps when it is far.
#include "../Scene/ScriptRunRecorder.h"
#include "../net/Loopback.h"
#include "../net/NetTestHelpers.h"
#include "Scene/Spawner.h"
#include "core/objects/CmdMgr.h"
#include "core/objects/ScriptInterpreter.h"
#include "game/play/Room.h"
#include "game/spirits/Spirit.h"
#include "game/spirits/SpiritPosition.h"
#include "game/play/Verure.h"

#include <cmath>

#include <gtest/gtest.h>

namespace vossik_test {
namespace {

constexpr int32_t kType = kScriptTypeCount - 1;
constexpr int32_t kRoomType = 10; // a factory slot of the loopback scenes

class RoomNet : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = g_CmdMgr;
        recorder = new SCRIPTRUNRECORDER();
        ASSERT_TRUE(commands.RegisterInterpreter(kType, recorder));
        g_CmdMgr = &commands;
        savedIndex = ROOM::s_actorTypeIndex;
        savedFactory = g_ActorTypes.factories[kRoomType];
        ROOM::s_actorTypeIndex = kRoomType;
        g_ActorTypes.factories[kRoomType] = [] { return static_cast<ACTOR*>(new ROOM()); };
        s.Connect();
        for (int i = 0; i < 2; ++i) {
            room[i] = static_cast<ROOM*>(s.MakeLockstep(i, kRoomType, "room"));
            ASSERT_NE(room[i], nullptr);
            room[i]->SetHorde(0, LITESTRING("wave"));
            room[i]->SetHorde(1, LITESTRING("wave"));
            room[i]->SetOnLocked(MakeScriptValue("locked", kType));
            room[i]->SetOnUnlocked(MakeScriptValue("unlocked", kType));
            s.MakeLockstep(i, SPAWNERSINGLE::s_actorTypeIndex, "wave");
        }
        ASSERT_EQ(room[0]->netId, room[1]->netId);
        s.Use(0);
        s.errors.Take();
    }
    void TearDown() override
    {
        g_CmdMgr = saved;
        ROOM::s_actorTypeIndex = savedIndex;
        g_ActorTypes.factories[kRoomType] = savedFactory;
    }
    std::vector<std::vector<uint8_t>> Internal() { return MessagesOfType(s.side[0].link->sent, NMT_ACTOR_INTERNAL); }
    std::vector<std::string> Runs()
    {
        std::vector<std::string> out = recorder->runs;
        recorder->runs.clear();
        return out;
    }
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            s.Frame();
        s.Use(0);
    }

    LOOPSESSION s;
    CMDMGR commands;
    CMDMGR* saved = nullptr;
    SCRIPTRUNRECORDER* recorder = nullptr;
    int32_t savedIndex = -1;
    ACTOR* (*savedFactory)() = nullptr;
    ROOM* room[2] = {};
};

TEST_F(RoomNet, TheClientFollowsTheOwnersLockHordeAndUnlock)
{
    room[0]->LockRoom(false);
    EXPECT_TRUE(room[0]->started);
    EXPECT_FALSE(room[1]->started);
    EXPECT_EQ(Runs(), std::vector<std::string>{"locked@room"});
    Frames(2);
    EXPECT_TRUE(room[1]->started);
    EXPECT_EQ(Runs(), std::vector<std::string>{"locked@room"});

    room[0]->ActivateNextHorde();
    EXPECT_EQ(room[0]->nextHorde, 1);
    room[0]->Tick(0.1f, 100.0f); // the wait of 0 runs out
    EXPECT_FALSE(room[0]->waiting);
    Frames(2);
    EXPECT_EQ(room[1]->nextHorde, 1);
    EXPECT_FALSE(room[1]->CurrentHorde()); // only the index travels

    room[0]->finished = true;
    room[0]->UnlockRoom(false);
    Frames(2);
    EXPECT_TRUE(room[1]->started);
    EXPECT_FALSE(room[1]->finished);
    EXPECT_EQ(Runs(), (std::vector<std::string>{"unlocked@room", "unlocked@room"}));

    const auto sent = Internal();
    ASSERT_EQ(sent.size(), 3u);
    const std::string head = "u8 5;" + Sid(room[0]->netId) + ";";
    EXPECT_EQ(sent[0], PythonPack(head + "u8 51"));
    EXPECT_EQ(sent[1], PythonPack(head + "u8 53;u8 1"));
    EXPECT_EQ(sent[2], PythonPack(head + "u8 52"));
    EXPECT_TRUE(s.errors.Take().empty());
}

TEST_F(RoomNet, TheClientsOwnStepNeverMovesIt)
{
    s.Use(1);
    // A horde selected and waiting, as on the authority: the client's step leaves it waiting.
    ACTOR* wave = s.side[1].scene.FindActor("wave");
    ASSERT_NE(wave, nullptr);
    room[1]->started = true;
    room[1]->currentHorde = wave->id;
    room[1]->waiting = true;
    for (int i = 0; i < 5; ++i)
        room[1]->Tick(0.1f, 200.0f + float(i));
    EXPECT_TRUE(room[1]->waiting);
    EXPECT_EQ(room[1]->waitTimer, 0.0f);
    EXPECT_FALSE(wave->IsActive());
    room[1]->ActivateNextHorde(); // not the authority
    EXPECT_EQ(room[1]->nextHorde, 0);
    s.Use(0);
    EXPECT_TRUE(Internal().empty());
}

class SpiritNet : public ::testing::Test {
protected:
    static constexpr int32_t kSpiritType = 12;
    void SetUp() override
    {
        savedIndex = SPIRIT::s_actorTypeIndex;
        savedFactory = g_ActorTypes.factories[kSpiritType];
        SPIRIT::s_actorTypeIndex = kSpiritType;
        g_ActorTypes.factories[kSpiritType] = [] { return static_cast<ACTOR*>(new SPIRIT()); };
        s.Connect();
        for (int i = 0; i < 2; ++i) {
            spirit[i] = static_cast<SPIRIT*>(s.MakeLockstep(i, kSpiritType, "spirit"));
            ASSERT_NE(spirit[i], nullptr);
        }
        ASSERT_EQ(spirit[0]->netId, spirit[1]->netId);
        s.Use(0);
        spirit[0]->SetActive(true);
        s.errors.Take();
    }
    void TearDown() override
    {
        SPIRIT::s_actorTypeIndex = savedIndex;
        g_ActorTypes.factories[kSpiritType] = savedFactory;
    }
    LOOPSESSION s;
    int32_t savedIndex = -1;
    ACTOR* (*savedFactory)() = nullptr;
    SPIRIT* spirit[2] = {};
};

float Distance(const VECTOR3& a, const VECTOR3& b)
{
    const VECTOR3 d = a - b;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

TEST_F(SpiritNet, PositionConvergesOrSnapsOnTheClient)
{
    spirit[0]->SetPos(VECTOR3(2.0f, 0.0f, 1.0f));
    spirit[1]->SetPos(VECTOR3(0.0f, 0.0f, 0.0f));
    s.side[0].link->sent.clear();
    for (int i = 0; i < 10; ++i)
        s.Frame();
    ASSERT_TRUE(spirit[0]->IsActive());
    // Each notify: type, net id, then presence bits for yaw, position and life; the position's
    // 48 bits always, the yaw's 8 and the life's 16 only in the first, when they changed.
    const auto notes = MessagesOfType(s.side[0].link->sent, NMT_ACTOR_NOTIFY);
    ASSERT_GE(notes.size(), 2u);
    EXPECT_EQ(notes[0].size(), 1u + 8u + 9u); // 3 + 48 + 16 bits (the yaw is 0)
    for (size_t i = 1; i < notes.size(); ++i)
        EXPECT_EQ(notes[i].size(), 1u + 8u + 7u) << i; // 3 + 48 bits
    float last = Distance(spirit[1]->GetPos(), spirit[0]->GetPos());
    for (int i = 0; i < 30; ++i) {
        s.Frame();
        const float d = Distance(spirit[1]->GetPos(), spirit[0]->GetPos());
        EXPECT_LE(d, last + 1e-5f) << i;
        last = d;
    }
    EXPECT_LT(last, 1.0f); // well on its way, not snapped
    EXPECT_TRUE(spirit[1]->positionVar->converging);
    EXPECT_LE(spirit[1]->positionVar->history.size(), SPIRITPOSITIONVAR::kHistory);
    // Far away: the copy jumps there.
    spirit[0]->SetPos(VECTOR3(30.0f, 1.0f, -12.0f));
    for (int i = 0; i < 3; ++i)
        s.Frame();
    EXPECT_EQ(spirit[1]->GetPos(), UnpackPosition(PackPosition(spirit[0]->GetPos())));
    EXPECT_FALSE(spirit[1]->positionVar->converging);
}

// A hosted game clears its leftover spirits: each leaves the session with one destroy message
// and the client's copies go with them.
TEST_F(SpiritNet, LeftoverSpiritsLeaveTheSessionOnce)
{
    SPIRIT* second[2] = {};
    for (int i = 0; i < 2; ++i)
        second[i] = static_cast<SPIRIT*>(s.MakeLockstep(i, kSpiritType, "second"));
    s.Use(0);
    second[0]->SetActive(true);
    const SAFEID ids[2] = {spirit[0]->netId, second[0]->netId};
    const SAFEID copies[2] = {spirit[1]->id, second[1]->id};
    VERURE game;
    game.networkGame = true;
    s.Frame();
    s.side[0].link->sent.clear();
    s.Use(0);
    // The peers know both (their creation went out): removing them is due to be told.
    spirit[0]->announced = second[0]->announced = 1;
    game.ClearLeftoverElements();
    EXPECT_EQ(s.side[0].scene.FindActor("spirit"), nullptr);
    EXPECT_EQ(s.side[0].scene.FindActor("second"), nullptr);
    s.Frame();
    const auto destroys = MessagesOfType(s.side[0].link->sent, NMT_ACTOR_DESTROY);
    ASSERT_EQ(destroys.size(), 2u);
    for (int k = 0; k < 2; ++k) {
        NETMSG source(destroys[size_t(k)].data(), uint32_t(destroys[size_t(k)].size()), 0.0f);
        NETMSG view;
        view.InitReadView(source);
        SAFEID id;
        ASSERT_TRUE(view.ReadSafeId(id));
        EXPECT_EQ(id, ids[k]);
        EXPECT_EQ(s.side[1].scene.GetActor(copies[k]), nullptr) << k;
    }
    s.Use(0);
}

} // namespace
} // namespace vossik_test
