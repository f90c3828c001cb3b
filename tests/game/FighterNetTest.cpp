// Fighters on a loopback session: the fighter's own variables against the Python packer, the
// late queues of the copy (yaw, heading and run, IDLE and RUN), the owner's say over action
// states, firing, weapons, the revive messages, the teleport blink, and the calls into the work
// of other groups (weapon choice, aiming, power-up pickup, trap throw) seen through a recording
// fighter.
#include "ActorNetWorld.h"
#include "QuadNav.h"

#include "game/common/GameConfig.h"
#include "game/characters/Fighter.h"
#include "game/characters/FighterActionState.h"
#include "game/characters/FighterMaster.h"
#include "game/common/ActorMessages.h"
#include "game/common/GameMessages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vossik_test;

namespace {

// Records the calls the replication makes into other groups' hooks.
struct RECFIGHTER : FIGHTER {
    void SelectWeapon(int32_t index) override { calls.push_back("select " + std::to_string(index)); }
    void AimAndFire(const VECTOR3& aim, const VECTOR3&) override
    {
        calls.push_back("aim");
        aims.push_back(aim);
    }
    void ReleaseBeam() override { calls.push_back("release"); }
    void ThrowTrapAs(bool replicated) override { calls.push_back(replicated ? "throw replicated" : "throw"); }
    void ReceivePowerupPickup(ACTOR* powerup) override { calls.push_back(std::string("pickup ") + powerup->GetName()); }
    void SendActionState(int32_t state) override
    {
        // The state still current when the message goes: the send comes before End and Start.
        sendsAt.push_back(currentState);
        FIGHTER::SendActionState(state);
    }
    std::vector<std::string> Take()
    {
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
    std::vector<std::string> calls;
    std::vector<VECTOR3> aims;
    std::vector<int32_t> sendsAt;
};

std::string Head(uint8_t kind) { return "u8 " + std::to_string(kind); }

struct FighterNet : ::testing::Test, ACTORNETWORLD {
    FighterNet()
    {
        w.registry->CreateKind(RESOURCEKIND{"FIGHTER", "FIGH", 0x10, true}, GameTemplateKindFactory("FIGHTER"));
        w.Load("GAMECONFIG", DESTRUCTIBLEWORLD::Object("GAMECONFIGMASTER", "default", ""));
        w.Load("DESTRUCTIBLE", DESTRUCTIBLEWORLD::Object("DESTRUCTIBLEMASTER", "body", DESTRUCTIBLEWORLD::P("Life", "80")));
        auto* manager = w.registry->FindManager("FIGHTER");
        hero = dynamic_cast<FIGHTERMASTER*>(manager->CreateAndAddMaster("hero"));
        hero->SetLife(100.0f);
        still = dynamic_cast<FIGHTERMASTER*>(manager->CreateAndAddMaster("still"));
        still->SetLife(100.0f);
        still->SetDontSyncOrientation(true);
        w.game.playing = true;
        type = FIGHTER::RegisteredTypeIndex();
        savedFactory = g_ActorTypes.factories[type];
        g_ActorTypes.factories[type] = [] { return static_cast<ACTOR*>(new RECFIGHTER()); };
        f = MakeFighters("hero", "hero");
        ClearSent();
        w.errors.Take();
    }
    ~FighterNet() override
    {
        for (int i = 0; i < 2; ++i) {
            s.Use(i);
            s.side[i].scene.DeleteAllActors();
        }
        g_ActorTypes.factories[type] = savedFactory;
    }
    // The fighter on both sides under one net id, owned by the host; templated after creation
    // as the game does.
    std::array<RECFIGHTER*, 2> MakeFighters(const char* name, const char* templ)
    {
        std::array<RECFIGHTER*, 2> out{};
        for (int i = 0; i < 2; ++i) {
            Use(i);
            s.Net(i).lockstepCreation = 1;
            auto* a = dynamic_cast<RECFIGHTER*>(s.side[i].scene.CreateActor(type));
            if (a) {
                a->SetFighterTemplate(LITESTRING(templ));
                a->SetName(name);
                a->OnCreate();
                a->SetActive(true);
                a->SetFighterActionState(FS_IDLE, true);
            }
            s.Net(i).lockstepCreation = 0;
            out[size_t(i)] = a;
        }
        Use(0);
        return out;
    }
    // An actor message as the network hands it over: the kind read off, stamped.
    void Deliver(int side, FIGHTER* to, const std::vector<uint8_t>& bytes, float stamp = 0.0f, size_t count = SIZE_MAX)
    {
        Use(side);
        NETMSG source(bytes.data(), uint32_t(std::min(count, bytes.size())), stamp);
        NETMSG view;
        view.InitReadView(source);
        to->OnInternalMsg(1 - side, view);
    }
    // One step of the copy at a frame time: its late values are applied at the step's start.
    void LateAt(float t)
    {
        Use(1);
        s.kernel.gameTime = t;
        stamp += 1.0f;
        f[1]->Tick(1.0f / 60.0f, stamp);
        Use(0);
    }

    FIGHTERMASTER* hero = nullptr;
    FIGHTERMASTER* still = nullptr;
    int32_t type = -1;
    ACTOR* (*savedFactory)() = nullptr;
    std::array<RECFIGHTER*, 2> f{};
    float stamp = 0.0f;
};

// ---- Variables ---------------------------------------------------------------------------------

TEST_F(FighterNet, VariablesRunYawHeadingPositionLifeIn84BitsAsThePythonPacker)
{
    RECFIGHTER* host = f[0];
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(host->IsRegistered());
    EXPECT_EQ(host->netVars, static_cast<NETVARBASE*>(host->netVariables.yaw));
    ASSERT_NE(host->netVars, nullptr);
    EXPECT_EQ(host->netVars->next, static_cast<NETVARBASE*>(host->netVariables.headingRun));
    EXPECT_EQ(host->netVars->next->next, static_cast<NETVARBASE*>(host->netVariables.position));
    EXPECT_EQ(host->netVars->next->next->next, static_cast<NETVARBASE*>(host->lifeVar));
    EXPECT_EQ(host->netVars->next->next->next->next, nullptr);

    host->SetPos(VECTOR3(1.239f, 2.0f, -1.239f));
    host->SetAng(QUATERNION::FromAngles(-90.0f, 0.0f, 0.0f));
    host->moveOctant = 5; // the control's values; the round copies them in
    host->runState = 2;
    host->life = 50.0f;
    host->speedFactor = 0.0f;
    // Vehicle mode changes nothing for a fighter: it is no vehicle enemy.
    w.game.playersVehicle = host->id;
    host->ShouldSendNetVars();
    EXPECT_TRUE(host->netVariables.position->IsDirty()); // the first always sends
    NETMSG m(NMT_ACTOR_NOTIFY);
    const uint32_t head = m.bitsUsed;
    ASSERT_TRUE(host->PackNetVars(m));
    EXPECT_EQ(m.bitsUsed - head, 84u);
    const std::vector<uint8_t> bytes(m.Data(), m.Data() + m.ByteCount());
    EXPECT_EQ(bytes, PythonPack("u8 4;b 1;u8 191;b 1;u8 22;b 1;bits 48 3d00c3ff6400;b 1;u8 127;u8 0"));
    w.game.playersVehicle = SAFEID();
    // Nothing changed: four zero presence bits.
    host->ShouldSendNetVars();
    NETMSG again(NMT_ACTOR_NOTIFY);
    EXPECT_FALSE(host->PackNetVars(again));
    EXPECT_EQ(again.bitsUsed - head, 4u);

    // A template that keeps its orientation to itself has no yaw variable.
    std::array<RECFIGHTER*, 2> s2 = MakeFighters("still", "still");
    EXPECT_EQ(s2[0]->netVariables.yaw, nullptr);
    EXPECT_EQ(s2[0]->netVars, static_cast<NETVARBASE*>(s2[0]->netVariables.headingRun));
}

TEST_F(FighterNet, HeadingRunAndYawReachTheCopyThreeTenthsLate)
{
    // Over the session: the position jumps at once, heading and yaw wait in their queues.
    f[0]->moveOctant = 3;
    f[0]->runState = 2;
    f[0]->SetAng(QUATERNION::FromAngles(90.0f, 0.0f, 0.0f));
    f[0]->SetPos(VECTOR3(4.0f, 0.0f, 5.0f));
    Frames(4);
    EXPECT_EQ(PackPosition(f[1]->GetPos()), PackPosition(VECTOR3(4.0f, 0.0f, 5.0f)));
    EXPECT_EQ(f[1]->lateNet.headingRun.Size(), 1u);
    EXPECT_EQ(f[1]->lateNet.yaw.Size(), 1u);
    LateAt(s.kernel.gameTime + 0.31f);
    EXPECT_EQ(f[1]->moveOctant, 3);
    EXPECT_EQ(f[1]->runState, 2);
    EXPECT_NEAR(f[1]->GetRotation().GetYaw(), UnpackYaw(PackYaw(90.0f)), 1e-3f);

    // A heading-and-run value (octant 5, walking) received at frame time 10.0.
    Use(1);
    s.kernel.gameTime = 10.0f;
    const std::vector<uint8_t> bytes = PythonPack("b 0;b 1;u8 21;b 0;b 0");
    NETMSG m(bytes.data(), uint32_t(bytes.size()), 50.0f);
    f[1]->UnpackNetVars(m);
    struct CASE {
        float t;
        uint8_t octant;
        int32_t run;
    };
    for (const CASE& c : {CASE{10.1f, 3, 2}, CASE{10.29f, 3, 2}, CASE{10.3f, 5, 1}, CASE{11.0f, 5, 1}}) {
        LateAt(c.t);
        EXPECT_EQ(f[1]->moveOctant, c.octant) << c.t;
        EXPECT_EQ(f[1]->runState, c.run) << c.t;
    }
    // The bare fixture's physics and decal notes aside, nothing is reported.
    for (const std::string& e : w.errors.Take())
        EXPECT_TRUE(e.find("PHYSICMANAGER") != std::string::npos || e.find("UpdateHealthRing") != std::string::npos) << e;
}

TEST_F(FighterNet, TwoDueYawEntriesApplyOnTwoFrames)
{
    Use(1);
    s.kernel.gameTime = 10.0f;
    fighter_ang_Wrapper::ApplyToOwner(PackYaw(90.0f), f[1]->yawOwner);
    fighter_ang_Wrapper::ApplyToOwner(PackYaw(-90.0f), f[1]->yawOwner);
    LateAt(11.0f);
    EXPECT_NEAR(f[1]->GetRotation().GetYaw(), UnpackYaw(PackYaw(90.0f)), 1e-3f);
    LateAt(11.0f);
    EXPECT_NEAR(f[1]->GetRotation().GetYaw(), UnpackYaw(PackYaw(-90.0f)) - 360.0f, 1e-3f);
    EXPECT_EQ(f[1]->lateNet.yaw.Size(), 0u);
}

// ---- Action states -----------------------------------------------------------------------------

TEST_F(FighterNet, RunEntersAtTheFirstStepThreeTenthsAfterReceipt)
{
    s.kernel.gameTime = 5.0f;
    Deliver(1, f[1], PythonPack(Head(kMsgChangeActionState) + ";u8 1"));
    EXPECT_EQ(f[1]->GetFighterActionState(), FS_IDLE);
    for (float t : {5.1f, 5.2f, 5.29f}) {
        LateAt(t);
        EXPECT_EQ(f[1]->GetFighterActionState(), FS_IDLE) << t;
    }
    LateAt(5.3f);
    EXPECT_EQ(f[1]->GetFighterActionState(), FS_RUN);
}

TEST_F(FighterNet, AOneShotStateFlushesThePendingRunFirst)
{
    s.kernel.gameTime = 5.0f;
    Deliver(1, f[1], PythonPack(Head(kMsgChangeActionState) + ";u8 1"));
    s.kernel.gameTime = 5.1f;
    Deliver(1, f[1], PythonPack(Head(kMsgChangeActionState) + ";u8 17"));
    EXPECT_EQ(f[1]->GetFighterActionState(), FS_RELOAD);
    EXPECT_EQ(f[1]->previousState, FS_RUN);
    EXPECT_EQ(f[1]->lateStates.Size(), 0u);
    LateAt(5.35f);
    EXPECT_EQ(f[1]->GetFighterActionState(), FS_RELOAD);
    // A cut message or an unknown state changes nothing it should not.
    Deliver(1, f[1], PythonPack(Head(kMsgChangeActionState)));
    EXPECT_EQ(f[1]->GetFighterActionState(), FS_RELOAD);
    EXPECT_FALSE(w.errors.Take().empty());
}

TEST_F(FighterNet, OnlyTheOwnerSwitchesAndItSendsBeforeEndAndStart)
{
    // A copy ignores a scripted change and sends nothing.
    Use(1);
    f[1]->SetFighterActionState(FS_RELOAD, false);
    EXPECT_EQ(f[1]->GetFighterActionState(), FS_IDLE);
    EXPECT_TRUE(f[1]->sendsAt.empty());
    Use(0);
    f[0]->SetFighterActionState(FS_RELOAD, false);
    EXPECT_EQ(f[0]->GetFighterActionState(), FS_RELOAD);
    EXPECT_EQ(f[0]->sendsAt, std::vector<int32_t>{FS_IDLE});
    Frames(1);
    EXPECT_TRUE(Internal(1).empty());
    const auto sent = Internal(0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], PythonPack(Head(kMsgChangeActionState) + ";u8 17"));
    // The copy switches directly on a one-shot state; RUN waits in its queue.
    Frames(1);
    EXPECT_EQ(f[1]->GetFighterActionState(), FS_RELOAD);
    f[0]->SetFighterActionState(FS_RUN, false);
    Frames(2);
    EXPECT_EQ(f[1]->GetFighterActionState(), FS_RELOAD);
    EXPECT_EQ(f[1]->lateStates.Size(), 1u);
}

// A host migration starts every fighter again, on every peer alike, from what its old owner last
// sent: the late queues go, the last position received is put back onto the navigation mesh, and
// the action state is IDLE, or DEATH for a fighter that is down.
TEST_F(FighterNet, AMigrationRestartsEachFighterOnTheMeshFromItsLastValues)
{
    // One square polygon from (0, 0, 0) to (20, 0, 20).
    QUADNAV nav({0, 0, 0, 0, 0, 80, 80, 0, 80, 80, 0, 0}, 20.0f, 1.0f, 20.0f, 0.25f);
    ASSERT_TRUE(nav.built);
    std::array<RECFIGHTER*, 2> down = MakeFighters("down", "hero");
    ASSERT_NE(down[1], nullptr);
    f[0]->moveOctant = 3;
    f[0]->runState = 2;
    f[0]->SetAng(QUATERNION::FromAngles(90.0f, 0.0f, 0.0f));
    f[0]->SetPos(VECTOR3(22.0f, 0.0f, 5.0f)); // beside the mesh
    Frames(4);
    s.kernel.gameTime = 5.0f;
    Deliver(1, f[1], PythonPack(Head(kMsgChangeActionState) + ";u8 17"));
    Deliver(1, f[1], PythonPack(Head(kMsgChangeActionState) + ";u8 1"));
    ASSERT_EQ(f[1]->GetFighterActionState(), FS_RELOAD);
    ASSERT_EQ(f[1]->lateStates.Size(), 1u);
    ASSERT_EQ(f[1]->lateNet.headingRun.Size(), 1u);
    ASSERT_EQ(f[1]->lateNet.yaw.Size(), 1u);
    f[1]->SetPos(VECTOR3(10.0f, 0.0f, 10.0f)); // where the copy's interpolation had got to
    down[1]->alive = false;

    Use(1);
    w.game.ResetFightersFromNetwork();
    EXPECT_EQ(f[1]->GetFighterActionState(), FS_IDLE);
    EXPECT_EQ(down[1]->GetFighterActionState(), FS_DEATH);
    EXPECT_EQ(f[1]->lateStates.Size(), 0u);
    EXPECT_EQ(f[1]->lateNet.headingRun.Size(), 0u);
    EXPECT_EQ(f[1]->lateNet.yaw.Size(), 0u);
    const VECTOR3 p = f[1]->GetPos();
    EXPECT_NEAR(p.x, 20.0f, 0.05f);
    EXPECT_NEAR(p.y, 0.0f, 0.05f);
    EXPECT_NEAR(p.z, 5.0f, 0.05f);
    // Nothing left in the queues to move it on later.
    LateAt(s.kernel.gameTime + 1.0f);
    EXPECT_EQ(f[1]->GetFighterActionState(), FS_IDLE);
    EXPECT_NEAR(f[1]->GetPos().x, 20.0f, 0.05f);
    Use(0);
}

// A fighter whose position no one has sent yet (a host lost while the level still loads) starts
// again where it stands on each peer, not at the origin, which lies on the mesh's edge here.
TEST_F(FighterNet, AMigrationLeavesAFighterNoPositionWasHeardForWhereItStands)
{
    QUADNAV nav({0, 0, 0, 0, 0, 80, 80, 0, 80, 80, 0, 0}, 20.0f, 1.0f, 20.0f, 0.25f);
    ASSERT_TRUE(nav.built);
    std::array<RECFIGHTER*, 2> fresh = MakeFighters("fresh", "hero");
    ASSERT_NE(fresh[0], nullptr);
    ASSERT_NE(fresh[1], nullptr);
    const VECTOR3 start(12.0f, 0.0f, 8.0f); // where the level placed it on both peers
    for (int side : {0, 1}) {
        Use(side);
        fresh[size_t(side)]->SetPos(start);
    }
    for (int side : {0, 1}) {
        SCOPED_TRACE(side == 0 ? "the owner" : "the copy");
        Use(side);
        w.game.ResetFightersFromNetwork();
        const VECTOR3 p = fresh[size_t(side)]->GetPos();
        EXPECT_NEAR(p.x, start.x, 0.05f);
        EXPECT_NEAR(p.y, start.y, 0.05f);
        EXPECT_NEAR(p.z, start.z, 0.05f);
        EXPECT_EQ(fresh[size_t(side)]->GetFighterActionState(), FS_IDLE);
    }
    // Its first value after the migration goes out all the same.
    Use(0);
    EXPECT_TRUE(fresh[0]->netVariables.position->IsDirty());
}

// ---- Firing and weapons ------------------------------------------------------------------------

TEST_F(FighterNet, FireMessagesOnTheTransitionsAndAFiringCopyAimsAlongItsForward)
{
    const float dt = 1.0f / 60.0f;
    for (bool fired : {true, true, false, false, true}) {
        f[0]->firedThisFrame = fired;
        f[0]->StepOwner(dt);
    }
    Frames(1);
    const auto sent = Internal(0);
    std::vector<std::vector<uint8_t>> fire;
    for (const auto& m : sent)
        if (m[0] == kMsgStartFire || m[0] == kMsgStopFire)
            fire.push_back(m);
    ASSERT_EQ(fire.size(), 3u);
    EXPECT_EQ(fire[0], PythonPack(Head(kMsgStartFire)));
    EXPECT_EQ(fire[1], PythonPack(Head(kMsgStopFire)));
    EXPECT_EQ(fire[2], PythonPack(Head(kMsgStartFire)));
    Frames(1);
    EXPECT_TRUE(f[1]->firingFlag);
    Use(1);
    f[1]->SetAng(QUATERNION::FromAngles(90.0f, 0.0f, 0.0f));
    f[1]->Take();
    f[1]->StepCopy(dt);
    ASSERT_EQ(f[1]->Take(), std::vector<std::string>{"aim"});
    const VECTOR3 fwd = f[1]->GetForwardVector();
    EXPECT_NEAR(f[1]->aims.back().x, fwd.x, 1e-6f);
    EXPECT_NEAR(f[1]->aims.back().z, fwd.z, 1e-6f);
    Deliver(1, f[1], PythonPack(Head(kMsgStopFire)));
    f[1]->StepCopy(dt);
    EXPECT_EQ(f[1]->Take(), std::vector<std::string>{"release"});
}

TEST_F(FighterNet, ChangeWeaponSelectsOnlyWeaponsOnTheList)
{
    // Two beam modes and one carried weapon: three entries.
    f[1]->beamModeCount = 2;
    f[1]->weaponCount = 1;
    struct CASE {
        const char* payload;
        const char* call; // empty: ignored
        bool error;
    };
    for (const CASE& c : {CASE{";u8 2", "select 2", false}, CASE{";u8 0", "select 0", false},
                          CASE{";u8 3", "", true}, CASE{";u8 255", "", true}, CASE{"", "", true}}) {
        Deliver(1, f[1], PythonPack(Head(kMsgChangeWeapon) + c.payload));
        const auto calls = f[1]->Take();
        if (*c.call)
            EXPECT_EQ(calls, std::vector<std::string>{c.call}) << c.payload;
        else
            EXPECT_TRUE(calls.empty()) << c.payload;
        EXPECT_EQ(!w.errors.Take().empty(), c.error) << c.payload;
    }
    // The owner's change reaches every peer; a copy that follows does not echo it.
    Use(0);
    f[0]->beamModeCount = 2;
    f[0]->FIGHTER::SelectWeapon(1);
    Use(1);
    f[1]->FIGHTER::SelectWeapon(1);
    Frames(1);
    EXPECT_TRUE(Internal(1).empty());
    ASSERT_EQ(Internal(0).size(), 1u);
    EXPECT_EQ(Internal(0)[0], PythonPack(Head(kMsgChangeWeapon) + ";u8 1"));
}

TEST_F(FighterNet, HitsOnACopyCarryNoDamage)
{
    HITINFO hit;
    hit.damages[0] = 30.0f;
    Use(1);
    f[1]->Hit(hit);
    EXPECT_EQ(f[1]->life, 100.0f);
    Use(0);
    f[0]->Hit(hit);
    EXPECT_EQ(f[0]->life, 70.0f);
}

// ---- Revive, blink, pickups and the trap --------------------------------------------------------

TEST_F(FighterNet, ReviveTimeByteScalesTheTotal)
{
    struct CASE {
        uint8_t byte;
        float left;
    };
    f[1]->reviveTotal = 3.0f;
    for (const CASE& c : {CASE{128, 1.5058824f}, CASE{255, 3.0f}, CASE{0, 0.0f}}) {
        Deliver(1, f[1], PythonPack(Head(kMsgChangeReviveTime) + ";u8 " + std::to_string(c.byte)));
        EXPECT_FLOAT_EQ(f[1]->reviveTimeLeft, c.left) << int(c.byte);
    }
    Deliver(1, f[1], PythonPack(Head(kMsgChangeReviveTime)));
    EXPECT_FLOAT_EQ(f[1]->reviveTimeLeft, 0.0f);
    EXPECT_FALSE(w.errors.Take().empty());
    // The sender's byte goes to every peer.
    Use(0);
    f[0]->SendReviveTime(128);
    Frames(1);
    ASSERT_EQ(Internal(0).size(), 1u);
    EXPECT_EQ(Internal(0)[0], PythonPack(Head(kMsgChangeReviveTime) + ";u8 128"));
}

TEST_F(FighterNet, TeleportBlinkLastsThreeSecondsLessItsAge)
{
    struct CASE {
        float stamp;
        float blink;
    };
    for (const CASE& c : {CASE{19.5f, 2.5f}, CASE{21.0f, 3.0f}, CASE{20.0f, 3.0f}}) {
        s.Net(1).sessionTime = 20.0f;
        Deliver(1, f[1], PythonPack(Head(kMsgTeleportBlink)), c.stamp);
        EXPECT_FLOAT_EQ(f[1]->fighterBlinkTimer, c.blink) << c.stamp;
    }
    Use(0);
    f[0]->SendTeleportBlink();
    Frames(1);
    ASSERT_EQ(Internal(0).size(), 1u);
    EXPECT_EQ(Internal(0)[0], PythonPack(Head(kMsgTeleportBlink)));
}

TEST_F(FighterNet, SaviourReviveAndCancelMessages)
{
    // Slot 1's fighter plays on the client.
    std::array<RECFIGHTER*, 2> mate = MakeFighters("mate", "hero");
    for (int i = 0; i < 2; ++i) {
        Use(i);
        mate[size_t(i)]->SetOwnerPeer(1);
    }
    ClearSent();
    // The host found the client's fighter as saviour of its own downed one.
    Use(0);
    f[0]->SendSaviourState(mate[0]);
    Frames(1);
    auto sent = Internal(0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], PythonPack(Head(kMsgChangeToSaviorState) + ";sid " + std::to_string(mate[0]->netId.serial) +
                                  " " + std::to_string(mate[0]->netId.index) + " " +
                                  std::to_string(mate[0]->netId.type)));
    // The client owns the saviour: it switches and tells the others.
    EXPECT_EQ(f[1]->mate, mate[1]->id);
    EXPECT_EQ(mate[1]->GetFighterActionState(), FS_REVIVEMATE);
    EXPECT_TRUE(mate[1]->isSaviour);
    EXPECT_EQ(mate[1]->sendsAt.size(), 1u);
    // An id that resolves to nothing is ignored; a cut one reported.
    Deliver(1, f[1], PythonPack(Head(kMsgChangeToSaviorState) + ";sid 999 5 1"));
    EXPECT_EQ(f[1]->mate, mate[1]->id);
    Deliver(1, f[1], PythonPack(Head(kMsgChangeToSaviorState) + ";u8 1"));
    EXPECT_FALSE(w.errors.Take().empty());

    // CHANGETOREVIVESTATE goes to the owner peer only, and only the owner switches.
    Deliver(1, f[1], PythonPack(Head(kMsgChangeToReviveState)));
    EXPECT_EQ(f[1]->GetFighterActionState(), FS_IDLE);
    ClearSent();
    Use(1);
    f[1]->SendToReviveState();
    Frames(2);
    ASSERT_EQ(Internal(1).size(), 1u);
    EXPECT_EQ(Internal(1)[0], PythonPack(Head(kMsgChangeToReviveState)));
    EXPECT_EQ(f[0]->GetFighterActionState(), FS_BEINGREVIVED);

    // CANCELREVIVE: the owner drops back to DEATH; every copy forgets the mate.
    ClearSent();
    Use(1);
    f[1]->SendCancelRevive();
    Frames(2);
    ASSERT_EQ(Internal(1).size(), 1u);
    EXPECT_EQ(Internal(1)[0], PythonPack(Head(kMsgCancelRevive)));
    EXPECT_EQ(f[0]->GetFighterActionState(), FS_DEATH);
    EXPECT_FALSE(f[0]->mate.IsSet());
    Deliver(1, f[1], PythonPack(Head(kMsgCancelRevive)));
    EXPECT_FALSE(f[1]->mate.IsSet());
}

// The audit's revive case: any member could stand any fallen fighter up. A revive counts only
// from a peer whose own fighter stands alive beside the fallen one (the saviour's machine
// decides it); any other is refused and logged once.
TEST_F(FighterNet, ARevivesSenderMustHaveItsOwnLiveFighterBesideTheFallen)
{
    std::array<RECFIGHTER*, 2> mate = MakeFighters("mate", "hero");
    Use(0);
    mate[0]->SetOwnerPeer(1);
    w.game.playerSlots[0] = f[0]->id;
    w.game.playerSlots[1] = mate[0]->id;
    const float reach = GetGameConfig()->GetReviveDistance();
    struct CASE {
        const char* what;
        float distance;
        bool mateAlive;
        int32_t mateOwner;
        bool revived;
    } cases[] = {
        {"the sender's fighter far away", reach + 5.0f, true, 1, false},
        {"the sender's fighter beside it but down too", 0.5f * reach, false, 1, false},
        {"a fighter beside it, but another peer's", 0.5f * reach, true, 0, false},
        {"the sender's fighter beside it", 0.5f * reach, true, 1, true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        Use(0);
        f[0]->alive = false;
        f[0]->life = 0.0f;
        f[0]->SetPos(VECTOR3(0.0f, 0.0f, 0.0f));
        mate[0]->SetPos(VECTOR3(c.distance, 0.0f, 0.0f));
        mate[0]->alive = c.mateAlive;
        mate[0]->ownerPeer = c.mateOwner;
        Deliver(0, f[0], PythonPack(Head(kMsgReviveDestructible)));
        EXPECT_EQ(f[0]->alive, c.revived);
        // The revive this peer saw is owed to the saviour's slot: its bonus may claim it once.
        EXPECT_EQ(w.game.slots[1].revivesUnclaimed, c.revived ? 1 : 0);
    }
    // Three refusals, one report.
    size_t reports = 0;
    for (const std::string& m : w.errors.Take())
        reports += m.find("a revive with none of its fighters beside the fallen from peer 1") != std::string::npos;
    EXPECT_EQ(reports, 1u);
}

TEST_F(FighterNet, PowerupPickupAndTrapThrowReachTheirHooksWhenTheyResolve)
{
    std::array<DESTRUCTIBLE*, 2> gem = MakePair("gem", "body");
    ASSERT_NE(gem[1], nullptr);
    ASSERT_TRUE(gem[1]->IsRegistered());
    const SAFEID id = gem[1]->netId;
    const std::string sid = ";sid " + std::to_string(id.serial) + " " + std::to_string(id.index) + " " +
                            std::to_string(id.type);
    Deliver(1, f[1], PythonPack(Head(kMsgPickupPowerup) + sid));
    EXPECT_EQ(f[1]->Take(), std::vector<std::string>{"pickup gem"});
    Deliver(1, f[1], PythonPack(Head(kMsgPickupPowerup) + ";sid 999 5 1"));
    EXPECT_TRUE(f[1]->Take().empty());
    // THROWTRAP: only with a trap to throw.
    Deliver(1, f[1], PythonPack(Head(kMsgThrowTrap)));
    EXPECT_TRUE(f[1]->Take().empty());
    f[1]->trapActor = gem[1]->id;
    Deliver(1, f[1], PythonPack(Head(kMsgThrowTrap)));
    EXPECT_EQ(f[1]->Take(), std::vector<std::string>{"throw replicated"});
}

TEST_F(FighterNet, SaviourBonusGoesOutOnlyInANonLocalSession)
{
    for (int type : {int(INETMAN::LOCAL), int(INETMAN::LAN)}) {
        ClearSent();
        s.Net(0).sessionType = type;
        f[0]->SendSaviourBonus(2);
        Frames(1);
        const auto bonus = MessagesOfType(s.side[0].link->sent, GMT_SAVIOR_BONUS);
        if (type == INETMAN::LOCAL) {
            EXPECT_TRUE(bonus.empty());
        } else {
            ASSERT_EQ(bonus.size(), 1u);
            EXPECT_EQ(bonus[0], PythonPack(Head(GMT_SAVIOR_BONUS) + ";u8 2"));
        }
    }
}

TEST_F(FighterNet, ARevivedFightersSaviourEarnsTheBonusOnEveryPeer)
{
    auto* config = dynamic_cast<GAMECONFIGMASTER*>(w.registry->FindManager("GAMECONFIG")->FindMaster("default"));
    ASSERT_NE(config, nullptr);
    config->SetReviveDistance(3.0f);
    s.Net(0).sessionType = INETMAN::LAN;
    std::array<RECFIGHTER*, 2> saviour = MakeFighters("saviour", "hero");
    saviour[0]->playerSlot = 1;
    saviour[0]->SetAIControlled(true); // the AI needs no presses
    saviour[0]->SetFighterActionState(FS_REVIVEMATE, false);
    f[0]->Kill();
    f[0]->mate = saviour[0]->id;
    f[0]->reviveTotal = 3.0f;
    f[0]->reviveTimeLeft = 0.5f;
    ClearSent();
    f[0]->StepBeingRevived(1.0f);
    EXPECT_TRUE(f[0]->alive);
    Frames(1);
    const auto bonus = MessagesOfType(s.side[0].link->sent, GMT_SAVIOR_BONUS);
    ASSERT_EQ(bonus.size(), 1u);
    EXPECT_EQ(bonus[0], PythonPack(Head(GMT_SAVIOR_BONUS) + ";u8 1"));
    // The revive goes first on the reliable stream: a peer takes the bonus only for a revive it saw.
    std::vector<uint8_t> order;
    for (const auto& packet : s.side[0].link->sent)
        for (const auto& m : MessagesOf(packet))
            if (m.size() > 9 && m[0] == NMT_ACTOR_INTERNAL && m[9] == kMsgReviveDestructible)
                order.push_back(kMsgReviveDestructible);
            else if (!m.empty() && m[0] == GMT_SAVIOR_BONUS)
                order.push_back(GMT_SAVIOR_BONUS);
    EXPECT_EQ(order, (std::vector<uint8_t>{kMsgReviveDestructible, GMT_SAVIOR_BONUS}));
}

} // namespace
