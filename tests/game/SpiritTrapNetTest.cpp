// The trap on a loopback session: the owner's throw reaches the copies (THROWTRAP), a client
// owner's slide end goes to the host (SETIDLETRAP), the host opens every copy on the same spirit
// (OPENTRAP), the owner's outcome closes the copies (CLOSETRAPFULL, CLOSETRAPEMPTY), and a copy
// that sees the carrier take the trap back tells the others (RETRIEVETRAP). Every payload is
// checked against the Python packer.
#include "ActorNetWorld.h"
#include "TrapWorld.h"

#include "game/characters/Fighter.h"
#include "game/characters/FighterMaster.h"
#include "game/common/ActorMessages.h"

#include <gtest/gtest.h>

using namespace vossik_test;

namespace {

constexpr float kDt = 1.0f / 60.0f;

struct TrapNet : ::testing::Test, ACTORNETWORLD {
    void SetUp() override
    {
        for (const RESOURCEKIND& kind : {RESOURCEKIND{"FIGHTER", "FIGH", 0x10, true},
                                         RESOURCEKIND{"SPIRIT", "SPRT", 0x10, true},
                                         RESOURCEKIND{"SPIRITTRAP", "SPTP", 0x10, true}})
            w.registry->CreateKind(kind, GameTemplateKindFactory(kind.typeName));
        auto* hero = dynamic_cast<FIGHTERMASTER*>(w.registry->FindManager("FIGHTER")->CreateAndAddMaster("hero"));
        hero->SetLife(100.0f);
        hero->SetTrapTemplate(LITESTRING("basic"));
        hero->SetOnTrapThrowOut(LEVELACTORWORLD::Script("out"));
        trapTemplate =
            dynamic_cast<SPIRITTRAPMASTER*>(w.registry->FindManager("SPIRITTRAP")->CreateAndAddMaster("basic"));
        trapTemplate->SetOnCloseFull(LEVELACTORWORLD::Script("full"));
        trapTemplate->SetOnCloseEmpty(LEVELACTORWORLD::Script("empty"));
        auto* gloop = dynamic_cast<SPIRITMASTER*>(w.registry->FindManager("SPIRIT")->CreateAndAddMaster("gloop"));
        gloop->SetLife(100.0f);
        gloop->SetCaptureTime(1.0f);
        w.errors.Take();
    }
    // The carrier (owned by the peer) and its trap on both sides; the boss and a capturable
    // spirit too, of which only the host's copy is in the spirits' team list.
    void Make(uint8_t owner)
    {
        for (int i = 0; i < 2; ++i) {
            Use(i);
            s.Net(i).lockstepCreation = 1;
            SCENE& scene = s.side[i].scene;
            auto* f = dynamic_cast<FIGHTER*>(scene.CreateActor(FIGHTER::RegisteredTypeIndex()));
            f->SetName("hero1");
            f->ownerPeer = owner;
            f->OnCreate();
            f->SetFighterTemplate(LITESTRING("hero"));
            f->SetActive(true);
            f->SetPos(VECTOR3(2.0f, 0.0f, 10.0f));
            fighter[size_t(i)] = f;
            trap[size_t(i)] = f->Trap();
            for (const char* name : {"boss", "prey"}) {
                auto* sp = dynamic_cast<SPIRIT*>(scene.CreateActor(SPIRIT::s_actorTypeIndex));
                sp->SetName(name);
                sp->SetSpiritTemplate(LITESTRING("gloop"));
                sp->OnCreate();
                sp->SetPos(name[0] == 'b' ? VECTOR3(8.0f, 0.0f, 10.0f) : VECTOR3(50.0f, 0.0f, 50.0f));
                (name[0] == 'b' ? boss : prey)[size_t(i)] = sp;
            }
            prey[size_t(i)]->SetCanBeCaptured(true);
            if (i == 0)
                prey[0]->JoinTeamList(TEAM_AI0);
            s.Net(i).lockstepCreation = 0;
        }
        Use(0);
        w.game.boss = boss[0]->id;
        ClearSent();
        Runs();
        w.errors.Take();
    }
    void StepTrap(int side, int frames = 1)
    {
        Use(side);
        for (int f = 0; f < frames; ++f) {
            stamp += 1.0f;
            trap[size_t(side)]->Tick(kDt, stamp);
        }
        Use(0);
    }
    // Both sides' state.
    std::array<int32_t, 2> States() const { return {trap[0]->GetState(), trap[1]->GetState()}; }

    TRAPNAV nav;
    SPIRITTRAPMASTER* trapTemplate = nullptr;
    std::array<FIGHTER*, 2> fighter{};
    std::array<SPIRITTRAP*, 2> trap{};
    std::array<SPIRIT*, 2> boss{};
    std::array<SPIRIT*, 2> prey{};
    float stamp = 0.0f;
};

using STATES = std::array<int32_t, 2>;

TEST_F(TrapNet, TheOwnersThrowReachesTheCopiesAndAClientsSlideEndGoesToTheHost)
{
    Make(1);
    ASSERT_NE(trap[0], nullptr);
    ASSERT_NE(trap[1], nullptr);
    ASSERT_TRUE(trap[0]->IsRegistered());
    ASSERT_EQ(trap[0]->netId, trap[1]->netId);
    ASSERT_EQ(boss[0]->id, boss[1]->id) << "one boss handle serves both sides";
    // The host's copy waits for the owner: its throw hook throws nothing.
    fighter[0]->AttachTrapForThrow();
    fighter[0]->ThrowTrap();
    EXPECT_EQ(trap[0]->GetState(), TRAP_THROWPOSE);
    // The client owns the fighter: it throws and tells the host.
    Use(1);
    fighter[1]->AttachTrapForThrow();
    trap[1]->SetPos(VECTOR3(2.0f, 0.0f, 10.0f));
    fighter[1]->ThrowTrap();
    Frames(2);
    std::vector<std::vector<uint8_t>> sent = Internal(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], PythonPack("u8 58"));
    EXPECT_EQ(STATES(States()), (STATES{TRAP_FLYING, TRAP_FLYING}));
    EXPECT_EQ(trap[0]->GetVel(), VECTOR3()) << "a remote throw moves by the owner's variables";
    EXPECT_EQ(Runs(), (std::vector<std::string>{"out@hero1", "out@hero1"}));

    // The host's copy does not slide; the owner slides to rest and asks the host to search.
    ClearSent();
    const VECTOR3 before = trap[0]->GetPos();
    StepTrap(0, 5);
    EXPECT_EQ(trap[0]->GetPos(), before);
    for (int f = 0; f < 300 && trap[1]->GetState() != TRAP_FOLLOWING; ++f) {
        StepTrap(1);
        Frames(1);
    }
    Frames(1);
    EXPECT_EQ(STATES(States()), (STATES{TRAP_RESTING, TRAP_FOLLOWING}));
    sent = Internal(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], PythonPack("u8 60"));
    EXPECT_TRUE(Internal(0).empty());
    Frames(30);
    EXPECT_NEAR(trap[0]->GetPos().x, trap[1]->GetPos().x, 1e-6f) << "the position variable";
}

TEST_F(TrapNet, AThrownTrapsVariablesArePositionRotationAndProgressAsThePackerWrites)
{
    Make(0);
    auto packed = [&] {
        NETMSG m;
        trap[0]->PackNetVars(m);
        // Behind the message's type byte.
        return std::vector<uint8_t>(m.Data() + 1, m.Data() + m.ByteCount());
    };
    EXPECT_EQ(packed(), PythonPack("b 0;b 0;b 0")) << "disabled while carried";
    trap[0]->SetPos(VECTOR3(2.0f, 0.0f, 10.0f));
    fighter[0]->ThrowTrap();
    trap[0]->SetState(TRAP_CLOSED); // holds still while the carrier is far
    trap[0]->SetPos(VECTOR3(3.5f, 0.25f, -2.0f));
    trap[0]->SetAng(QUATERNION(0.0f, -0.6f, 0.0f, 0.8f));
    trap[0]->captureProgress = 1.25f;
    StepTrap(0);
    // Magnitudes of the second to fourth components times 65535, truncated.
    EXPECT_EQ(packed(), PythonPack("b 1;v3 40600000 3e800000 c0000000;b 1;b 0;b 1;b 0;b 0;u16 39321;u16 0;u16 52428;"
                                   "b 1;f 3fa00000"));
    // Sent, nothing is dirty until something moves.
    EXPECT_EQ(packed(), PythonPack("b 0;b 0;b 0"));
}

TEST_F(TrapNet, TheHostOpensEveryCopyAndTheOwnerClosesThemFull)
{
    Make(1);
    // The carrier plays in slot 1: remote for the host, local for the client.
    for (FIGHTER* f : fighter)
        f->playerSlot = 1;
    trapTemplate->SetOnOpen(LEVELACTORWORLD::Script("open"));
    trapTemplate->SetOnOpenCam(LEVELACTORWORLD::Script("cam"));
    trapTemplate->SetOnOpenNotLocal(LEVELACTORWORLD::Script("notlocal"));
    trapTemplate->SetOnCloseNotLocal(LEVELACTORWORLD::Script("closenotlocal"));
    Use(1);
    trap[1]->SetPos(VECTOR3(2.0f, 0.0f, 10.0f));
    fighter[1]->ThrowTrap();
    for (int f = 0; f < 300 && trap[1]->GetState() != TRAP_FOLLOWING; ++f) {
        StepTrap(1);
        Frames(1);
    }
    Frames(1);
    ASSERT_EQ(trap[0]->GetState(), TRAP_RESTING);
    // The spirit comes within reach on both sides; the carriers are far.
    const VECTOR3 at = trap[1]->GetPos() + VECTOR3(0.0f, 0.5f, 0.3f);
    for (int i = 0; i < 2; ++i) {
        prey[size_t(i)]->SetPos(at);
        fighter[size_t(i)]->SetPos(VECTOR3(15.0f, 0.0f, 15.0f));
    }
    ClearSent();
    Runs();
    StepTrap(0);
    Frames(2);
    std::vector<std::vector<uint8_t>> sent = Internal(0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], PythonPack("u8 61;" + Sid(prey[0]->netId)));
    EXPECT_EQ(STATES(States()), (STATES{TRAP_CAPTURING, TRAP_CAPTURING}));
    EXPECT_EQ(Runs(), (std::vector<std::string>{"notlocal@hero1_trap", "open@hero1_trap", "cam@hero1_trap",
                                                "open@hero1_trap"}));
    EXPECT_TRUE(trap[0]->remoteOpen);
    EXPECT_FALSE(trap[1]->remoteOpen);
    Use(1);
    EXPECT_EQ(trap[1]->CapturedSpirit(), prey[1]) << "the client's own copy of the spirit";
    Use(0);
    EXPECT_TRUE(prey[1]->beingCaptured);
    // In a session a snared spirit counts raises 1.5 times; lowering counts once.
    Use(1);
    prey[1]->AddSnare();
    trap[1]->AddTrapSpeed(2.0f);
    EXPECT_FLOAT_EQ(trap[1]->trapSpeed, 4.0f);
    trap[1]->AddTrapSpeed(-1.0f);
    EXPECT_FLOAT_EQ(trap[1]->trapSpeed, 3.0f);
    Use(0);

    // The owner decides: full after the capture time; the host follows.
    ClearSent();
    Runs();
    for (int f = 0; f < 120 && trap[1]->GetState() == TRAP_CAPTURING; ++f)
        StepTrap(1);
    Frames(2);
    EXPECT_EQ(STATES(States()), (STATES{TRAP_CLOSED, TRAP_CLOSED}));
    sent = Internal(1);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0], PythonPack("u8 63"));
    // The host, which opened for a remote player, ends with OnCloseNotLocal and no bonus.
    EXPECT_EQ(Runs(), (std::vector<std::string>{"full@hero1_trap", "full@hero1_trap", "closenotlocal@hero1_trap"}));
    // The owner's kill of the spirit its trap took reaches the host, which takes it though the
    // client's player never hit the spirit.
    EXPECT_FALSE(prey[0]->IsAlive());
    for (const std::string& m : w.errors.Take())
        EXPECT_EQ(m.find("refused"), std::string::npos) << m;

    // The host sees the carrier walk over the closed trap: both copies go home.
    ClearSent();
    fighter[0]->SetPos(trap[0]->GetPos());
    StepTrap(0);
    Frames(2);
    sent = Internal(0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], PythonPack("u8 59"));
    EXPECT_EQ(STATES(States()), (STATES{TRAP_CARRIED, TRAP_CARRIED}));
}

// A closed trap goes home when its carrier walks over it, as the host or the owner sees it; a
// copy that is neither waits for their word (the host would refuse its own).
TEST_F(TrapNet, OnlyTheHostOrTheOwnerSendsAClosedTrapHome)
{
    Make(0);
    for (int i = 0; i < 2; ++i) {
        Use(i);
        trap[size_t(i)]->SetPos(VECTOR3(5.0f, 0.0f, 5.0f));
        trap[size_t(i)]->SetState(TRAP_CLOSED);
        fighter[size_t(i)]->SetPos(trap[size_t(i)]->GetPos());
    }
    ClearSent();
    StepTrap(1);
    Frames(2);
    EXPECT_TRUE(Internal(1).empty());
    EXPECT_EQ(trap[1]->GetState(), TRAP_CLOSED);
    StepTrap(0);
    Frames(2);
    const std::vector<std::vector<uint8_t>> sent = Internal(0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], PythonPack("u8 59"));
    EXPECT_EQ(STATES(States()), (STATES{TRAP_CARRIED, TRAP_CARRIED}));
}

TEST_F(TrapNet, AVanishedSpiritClosesEmptyAndBadOpenMessagesChangeNothing)
{
    Make(0);
    for (int i = 0; i < 2; ++i) {
        Use(i);
        prey[size_t(i)]->SetPos(VECTOR3(5.0f, 0.5f, 5.0f));
        trap[size_t(i)]->SetPos(VECTOR3(5.0f, 0.0f, 5.0f));
    }
    // A cut OPENTRAP, one naming no actor, one naming a fighter: ignored.
    Use(1);
    for (const std::string& bytes :
         std::vector<std::string>{"u8 61", "u8 61;sid 999 7 3", "u8 61;" + Sid(fighter[1]->netId)}) {
        const std::vector<uint8_t> packed = PythonPack(bytes);
        NETMSG source(packed.data(), uint32_t(packed.size()), 1.0f);
        NETMSG view;
        view.InitReadView(source);
        trap[1]->OnInternalMsg(0, view);
        EXPECT_EQ(trap[1]->GetState(), TRAP_CARRIED) << bytes;
    }
    EXPECT_EQ(w.errors.Take(), std::vector<std::string>{"SPIRITTRAP::OnInternalMsg> OPENTRAP cut short for hero1_trap"});
    Use(0);
    trap[0]->Open(prey[0]);
    NETMSG open(kMsgOpenTrap);
    open.WriteSafeIdRef(prey[0]->netId);
    trap[0]->SendInternalMsgToAll(open, kNetReliable);
    Frames(1);
    ASSERT_EQ(STATES(States()), (STATES{TRAP_CAPTURING, TRAP_CAPTURING}));
    // The client's copy of the spirit goes; the client does not own the trap: it waits.
    Use(1);
    s.side[1].scene.RemoveActor(prey[1]);
    s.side[1].scene.Update(0.0f, 1.0f);
    StepTrap(1);
    EXPECT_EQ(trap[1]->GetState(), TRAP_FOLLOWING);
    // The host owns it: its spirit gone, it closes empty and tells the client.
    ClearSent();
    Runs();
    Use(0);
    s.side[0].scene.RemoveActor(prey[0]);
    s.side[0].scene.Update(0.0f, 1.0f);
    StepTrap(0);
    Frames(1);
    const std::vector<std::vector<uint8_t>> sent = Internal(0);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0], PythonPack("u8 62"));
    EXPECT_EQ(STATES(States()), (STATES{TRAP_CLOSED, TRAP_CLOSED}));
    EXPECT_EQ(Runs(), (std::vector<std::string>{"empty@hero1_trap", "empty@hero1_trap"}));
}

} // namespace
