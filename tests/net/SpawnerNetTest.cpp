// Spawners on a loopback session: the host's spawn message against the Python packer, the
// client replaying it in lockstep, the script messages, and what a peer that is not the host or a
// cut message can do (nothing).
#include "../Scene/ScriptRunRecorder.h"
#include "Loopback.h"
#include "NetTestHelpers.h"
#include "Scene/Spawner.h"
#include "core/objects/CmdMgr.h"
#include "core/objects/ScriptInterpreter.h"
#include "core/objects/ScriptValue.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace vossik_test {
namespace {

// Scripts made with this type go to the recorder, which SetUp registers as the interpreter for it.
constexpr int32_t kType = kScriptTypeCount - 1;

std::string Hex32(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    char b[16];
    std::snprintf(b, sizeof b, "%x", u);
    return b;
}

// A spawner "sp" and a replicated template "tpl" on both peers, made as a map loads them.
class SpawnerNet : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = g_CmdMgr;
        recorder = new SCRIPTRUNRECORDER();
        ASSERT_TRUE(commands.RegisterInterpreter(kType, recorder));
        g_CmdMgr = &commands;
        s.Connect();
        for (int i = 0; i < 2; ++i) {
            spawner[i] = static_cast<SPAWNERSINGLE*>(s.MakeLockstep(i, SPAWNERSINGLE::s_actorTypeIndex, "sp"));
            ASSERT_NE(spawner[i], nullptr);
            spawner[i]->SetOnStartSpawn(MakeScriptValue("start", kType));
            spawner[i]->SetOnEndSpawn(MakeScriptValue("end", kType));
            spawner[i]->SetOnAllKilled(MakeScriptValue("killed", kType));
            spawner[i]->SetSpawnObjectName(0, LITESTRING("tpl"));
            spawner[i]->SetWaitTime(VECTOR2(100, 100));
            templ[i] = s.MakeLockstep(i, REPACTOR::s_typeIndex, "tpl");
            templ[i]->SetIsTemplate(true);
        }
        ASSERT_TRUE(spawner[0]->IsRegistered());
        // Messages name the spawner and the template by net id alone, so a replay finds the
        // client's own pair only if both peers gave out the same ids.
        ASSERT_EQ(spawner[0]->netId, spawner[1]->netId);
        ASSERT_EQ(templ[0]->netPart->netId, templ[1]->netPart->netId);
        s.Use(0);
        // Drops what set-up reported, so that a later Reported check cannot match it.
        s.errors.Take();
    }
    // Members are destroyed in reverse order, so commands goes before the session s. The global
    // has to stop pointing at commands before that.
    void TearDown() override { g_CmdMgr = saved; }
    std::vector<std::vector<uint8_t>> Sent(int i, uint8_t type) { return MessagesOfType(s.side[i].link->sent, type); }

    LOOPSESSION s;
    CMDMGR commands;
    CMDMGR* saved = nullptr;
    SCRIPTRUNRECORDER* recorder = nullptr;
    // Index 0 is the host's copy and index 1 the client's, as for the sides of the session.
    SPAWNERSINGLE* spawner[2] = {};
    ACTOR* templ[2] = {};
};

TEST_F(SpawnerNet, TheHostsSpawnIsReplayedOnTheClient)
{
    const VECTOR3 at(1.5f, -2.0f, 8.25f);
    const QUATERNION facing = QUATERNION::FromAngles(40.0f, 10.0f, 0.0f);
    ACTOR* hostSpawn = spawner[0]->Spawn("tpl", "hostname", at, facing, 2.5f);
    ASSERT_NE(hostSpawn, nullptr);
    EXPECT_STREQ(hostSpawn->GetName(), "hostname");
    s.Frame();
    s.Frame();

    // The 52 rotation bits as the stream writes them, the last four right-aligned for the packer.
    BITSTREAM q;
    q.WriteCompressedQuaternion(facing.x, facing.y, facing.z, facing.w);
    char rotation[32];
    // 52 bits fill six bytes and the high half of a seventh. The shift moves that half down, so a
    // last byte of a0 prints as 0a.
    std::snprintf(rotation, sizeof rotation, "%02x%02x%02x%02x%02x%02x%02x", q.Data()[0], q.Data()[1], q.Data()[2],
                  q.Data()[3], q.Data()[4], q.Data()[5], q.Data()[6] >> 4);
    // The fields are the spawner's id, the template's id, position, rotation and scale. Neither
    // the new actor's name nor its net id is sent, so the client has to arrive at both by itself.
    const std::string sequence = "u8 5;" + Sid(spawner[0]->netId) + ";u8 16;" + Sid(templ[0]->netPart->netId) +
                                 ";v3 " + Hex32(at.x) + " " + Hex32(at.y) + " " + Hex32(at.z) + ";bits 52 " +
                                 rotation + ";f " + Hex32(2.5f);
    const auto internal = Sent(0, NMT_ACTOR_INTERNAL);
    ASSERT_EQ(internal.size(), 1u);
    EXPECT_EQ(internal[0], PythonPack(sequence));
    EXPECT_TRUE(Sent(0, NMT_ACTOR_CREATE).empty()) << "spawns are made in lockstep, never announced";

    s.Use(1);
    ACTOR* clientSpawn = s.side[1].scene.FindActor("sp_spw_00");
    ASSERT_NE(clientSpawn, nullptr) << "the client names the spawn itself";
    EXPECT_EQ(s.side[1].scene.FindActor("hostname"), nullptr);
    ASSERT_NE(clientSpawn->netPart, nullptr);
    // Equal although the id was not in the message: both peers number their spawns in lockstep.
    EXPECT_EQ(clientSpawn->netPart->netId, hostSpawn->netPart->netId);
    EXPECT_EQ(clientSpawn->GetPos(), at);
    EXPECT_EQ(clientSpawn->GetScale(), VECTOR3(2.5f, 2.5f, 2.5f));
    // Position and scale travel as whole floats and compare exactly; the rotation is squeezed into
    // 52 bits and needs a tolerance.
    EXPECT_NEAR(clientSpawn->GetRotation().y, facing.y, 1e-4f);
    EXPECT_EQ(spawner[1]->GetLiveSpawnCount(), 1);
    EXPECT_EQ(clientSpawn->spawner, spawner[1]->id);

    // The client decides nothing: its Spawn of a replicated template gives none.
    EXPECT_EQ(spawner[1]->Spawn("tpl", nullptr, VECTOR3(), QUATERNION(), 1.0f), nullptr);
    EXPECT_EQ(spawner[1]->GetLiveSpawnCount(), 1);
}

// Both peers run in one process and share g_CmdMgr, so one recorder hears the scripts of both. The
// host's runs are checked and cleared before any frame passes; what is recorded after that comes
// from the messages.
TEST_F(SpawnerNet, ScriptMessagesRunTheScriptsOnTheClient)
{
    spawner[0]->Tick(0.1f, 1.0f); // start, and a first spawn
    ASSERT_EQ(spawner[0]->GetLiveSpawnCount(), 1);
    // Finishing first and then removing the only live spawn gives the order end, killed.
    spawner[0]->FinishSpawning();
    s.side[0].scene.RemoveActor(s.side[0].scene.GetActor(spawner[0]->liveSpawns[0]));
    EXPECT_EQ(recorder->runs, (std::vector<std::string>{"start@sp", "end@sp", "killed@sp"}));
    recorder->runs.clear();
    s.Frame();
    s.Frame();
    EXPECT_EQ(recorder->runs, (std::vector<std::string>{"start@sp", "end@sp", "killed@sp"}));
    s.Use(1);
    EXPECT_FALSE(spawner[1]->IsFinished()) << "the messages run scripts only";
    EXPECT_EQ(s.side[1].scene.FindActor("sp_spw_00"), nullptr) << "the host's removal reached the client";

    // The client's own step neither starts nor spawns.
    recorder->runs.clear();
    // The same step made the host's spawner start and spawn above.
    spawner[1]->Tick(0.1f, 1.0f);
    EXPECT_TRUE(recorder->runs.empty());
    EXPECT_FALSE(spawner[1]->HasStarted());
}

TEST_F(SpawnerNet, OnlyTheHostsMessagesAreTaken)
{
    for (const uint8_t kind : {uint8_t(SPAWNERMSG_SPAWN), uint8_t(SPAWNERMSG_START), uint8_t(SPAWNERMSG_END),
                               uint8_t(SPAWNERMSG_ALLKILLED)}) {
        // A uint8_t would be printed as a character; the cast shows the number.
        SCOPED_TRACE(int(kind));
        s.Use(1);
        NETMSG payload(kind);
        // The spawn payload is complete, so a refusal cannot be put down to a cut message.
        if (kind == SPAWNERMSG_SPAWN) {
            payload.WriteSafeIdRef(templ[1]->netPart->netId);
            payload.WriteVector3(VECTOR3());
            payload.WriteCompressedQuaternion(0, 0, 0, 1);
            payload.WriteFloat(1.0f);
        }
        // Sending succeeds on the client; the refusal happens when the host receives it.
        EXPECT_EQ(spawner[1]->SendInternalMsgToHost(payload), NR_OK);
        recorder->runs.clear();
        s.Frame();
        s.Frame();
        s.Use(0);
        EXPECT_TRUE(recorder->runs.empty());
        EXPECT_EQ(spawner[0]->GetLiveSpawnCount(), 0);
        // The manager refuses it: only the spawner's owner, the host, speaks for it.
        EXPECT_TRUE(s.Reported("internal message " + std::to_string(kind) + " for "));
        EXPECT_TRUE(s.Reported("which it does not own, from peer 1 refused"));
    }
}

// Calls OnInternalMsg directly, with peer 0 as the sender, so the damaged payloads reach the
// spawner's own parsing without passing through the manager's ownership check.
TEST_F(SpawnerNet, UnknownTemplatesAndCutMessagesSpawnNothing)
{
    s.Use(1);
    NETMSG whole(SPAWNERMSG_SPAWN);
    whole.WriteSafeIdRef(templ[1]->netPart->netId);
    whole.WriteVector3(VECTOR3(1, 2, 3));
    whole.WriteCompressedQuaternion(0, 0, 0, 1);
    whole.WriteFloat(1.0f);
    // Cut after the type and after every field (and inside the last one).
    for (const uint32_t bytes : {1u, 5u, 9u, 13u, 17u, 21u, 27u, 28u, 31u}) {
        SCOPED_TRACE(bytes);
        NETMSG source(whole.Data(), bytes, 0.0f);
        NETMSG view;
        view.InitReadView(source);
        // Emptied on each pass, or the report from the previous cut would satisfy this one's
        // check.
        s.errors.Take();
        spawner[1]->OnInternalMsg(0, view);
        EXPECT_EQ(spawner[1]->GetLiveSpawnCount(), 0);
        EXPECT_TRUE(s.Reported("spawn message cut short, nothing spawned"));
    }
    // The control case: the same bytes at full length do spawn, so the cuts alone stopped the
    // earlier ones.
    NETMSG source(whole.Data(), whole.ByteCount(), 0.0f);
    NETMSG view;
    view.InitReadView(source);
    spawner[1]->OnInternalMsg(0, view);
    EXPECT_EQ(spawner[1]->GetLiveSpawnCount(), 1) << "the whole message spawns";

    NETMSG unknown(SPAWNERMSG_SPAWN);
    // No actor in this test has this id. The message is otherwise complete, so it gets as far as
    // the template lookup and fails there.
    unknown.WriteSafeIdRef(SAFEID(77, 77, SAFEID_NETACTOR));
    unknown.WriteVector3(VECTOR3());
    unknown.WriteCompressedQuaternion(0, 0, 0, 1);
    unknown.WriteFloat(1.0f);
    NETMSG unknownSource(unknown.Data(), unknown.ByteCount(), 0.0f);
    NETMSG unknownView;
    unknownView.InitReadView(unknownSource);
    spawner[1]->OnInternalMsg(0, unknownView);
    EXPECT_TRUE(s.Reported("The actor template netid doesn't exist"));
    // Still the one spawn from the whole message above.
    EXPECT_EQ(spawner[1]->GetLiveSpawnCount(), 1);
}

} // namespace
} // namespace vossik_test
