// What the behaviour-tree leaves reach of the game: the character's actor state behind its AI
// interface, the game object's team lists, player slots, markers and network-id lookups, the
// room's areas, and a target picked on one peer taken by the other through the blackboard.
#include "../ai/BTFixture.h"
#include "../net/Loopback.h"
#include "ai/bt/TargetLeaves.h"
#include "game/play/Game.h"
#include "game/destructibles/Marker.h"
#include "game/play/Room.h"
#include "game/characters/Shooter.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace vossik_test;

namespace {

// Runs shooters on a two-peer loopback session and checks what the AI interface, the game object,
// the room and the behaviour tree see of them. A factory registered by the fixture builds each
// shooter and notes it in this list, so a test can count the replicas made on the other peer as
// well as its own actors. Session calls and network-id lookups act on the peer chosen last with
// session.Use, so tests select a side before touching its actors. Areas are tested without a
// session, as they need only a polygon and an optional pivot.
std::vector<SHOOTER*> g_made;

struct GameLeafServices : ::testing::Test {
    GameLeafServices()
    {
        // The index set on the type, the factory slot and the number given to CreateActor must
        // agree; all three are 11.
        SHOOTER::SetRegisteredTypeIndex(11);
        g_ActorTypes.factories[11] = [] {
            auto* s = new SHOOTER();
            g_made.push_back(s);
            return static_cast<ACTOR*>(s);
        };
        g_made.clear();
        // Drops what was reported during setup, so that a test reading the errors at its end sees
        // its own.
        world.errors.Take();
    }
    ~GameLeafServices() override { g_made.clear(); }
    // Creates the shooter in the scene of peer 0 whichever peer is selected, so callers select
    // peer 0 first. The scene makes the actor through the factory above, which is why the cast to
    // SHOOTER holds.
    SHOOTER* Make(const char* name, const VECTOR3& p)
    {
        auto* s = static_cast<SHOOTER*>(session.side[0].scene.CreateActor(11));
        s->SetName(name);
        s->SetPos(p);
        s->SetActive(true);
        return s;
    }

    LOOPSESSION session;
    BTWORLD world;
};

TEST_F(GameLeafServices, ShooterActorStateBehindItsAIInterface)
{
    session.Use(0);
    SHOOTER* s = Make("s", VECTOR3(1, 2, 3));
    IAICHARACTER& ai = *s;
    EXPECT_EQ(ai.GetPosition(), VECTOR3(1, 2, 3));
    ai.SetPosition(VECTOR3(4, 5, 6));
    EXPECT_EQ(s->GetPos(), VECTOR3(4, 5, 6));
    // A step of 360 degrees cannot limit the turn, so the forward vector must land on the
    // direction at once.
    ai.TurnTowards(VECTOR3(1, 0, 0), 360);
    EXPECT_TRUE(NearlyEquals(s->GetForwardVector(), VECTOR3(1, 0, 0)));
    EXPECT_EQ(&ai.GetRotation(), &s->GetRotation());
    ai.SetVelocity(VECTOR3(0, 0, 2));
    EXPECT_EQ(s->GetVel(), VECTOR3(0, 0, 2));
    EXPECT_FALSE(ai.IsAIControlled());
    s->SetAIControlled(true);
    EXPECT_TRUE(ai.IsAIControlled());
    s->alive = false;
    EXPECT_FALSE(ai.IsAlive());
    SHOOTERMASTER templ("shooter", nullptr);
    templ.SetRunSpeed(5.0f);
    templ.SetVelocityPlanning(VP_AVOID_TEAM);
    templ.SetSteeringRadius(2.0f);
    // The template's movement values are expected in the shooter's own moveTemplate after this
    // call.
    s->ApplyShooterTemplate(&templ);
    EXPECT_FLOAT_EQ(s->moveTemplate.runSpeed, 5.0f);
    EXPECT_EQ(s->moveTemplate.velocityPlanning, VP_AVOID_TEAM);
    EXPECT_FLOAT_EQ(s->moveTemplate.steeringRadius, 2.0f);
}

// The three-dimensional turn: the forward vector swings toward the direction by at most the step
// and the frame stays square with an up vector across it; nothing turns for no direction or no step.
TEST_F(GameLeafServices, ShooterTurnsAndPitchesTowardADirection)
{
    session.Use(0);
    const float k = std::sqrt(0.5f);
    struct CASE {
        const char* what;
        VECTOR3 direction;
        float step;
        VECTOR3 forward;
    };
    // Each shooter starts facing (0, 0, 1). In the 30 degree case the target lies 45 degrees up,
    // so the turn stops short at sin 30 = 0.5 for y and cos 30 = sqrt(0.75) for z. The last three
    // cases must leave the start direction untouched, the NaN step included.
    const CASE cases[] = {
        {"whole turn, up and right", {1, 1, 0}, 360.0f, {k, k, 0}},
        {"one step of 30 degrees, straight up the slope", {0, 1, 1}, 30.0f, {0, 0.5f, std::sqrt(0.75f)}},
        {"within the step", {0, 0, 5}, 10.0f, {0, 0, 1}},
        {"no direction", {0, 0, 0}, 90.0f, {0, 0, 1}},
        {"no step", {1, 0, 0}, 0.0f, {0, 0, 1}},
        {"a step that is no number", {1, 0, 0}, std::nanf(""), {0, 0, 1}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        SHOOTER* s = Make(c.what, VECTOR3());
        s->TurnAndPitchTowards(c.direction, c.step);
        VECTOR3 forward, up;
        s->GetRotation().GetForwardAndUp(&forward, &up);
        EXPECT_TRUE(NearlyEquals(forward, c.forward))
            << forward.x << " " << forward.y << " " << forward.z;
        // Forward and up are checked apart from the direction itself, since a turn could reach the
        // right forward vector and still leave a skewed or scaled frame.
        EXPECT_NEAR(VECTOR3::Dot(forward, up), 0.0f, 1e-4f);
        EXPECT_NEAR(up.Length(), 1.0f, 1e-4f);
        EXPECT_GT(up.y, 0.0f) << "the frame stays upright";
    }
}

TEST_F(GameLeafServices, GameListsSlotsMarkersAndNetworkIds)
{
    session.Connect();
    session.Use(0);
    GAME game;
    SHOOTER* a = Make("a", VECTOR3());
    SHOOTER* b = Make("b", VECTOR3());
    // b joins before a although it was made later, so the expected order shows that the list
    // follows joining and not creation.
    game.JoinTeamList(1, b);
    game.JoinTeamList(1, a);
    std::vector<IAICHARACTER*> seen;
    game.ForEachTeamMember(1, [&](IAICHARACTER& c) { seen.push_back(&c); });
    // Team 3 has no members. If the callback ran, the null it pushes would break the comparison
    // below.
    game.ForEachTeamMember(3, [&](IAICHARACTER& c) { seen.push_back(nullptr); });
    EXPECT_EQ(seen, (std::vector<IAICHARACTER*>{b, a}));

    ASSERT_TRUE(a->IsRegistered());
    EXPECT_EQ(game.FindCharacterByNetId(a->netId), a);
    // Same index and type but another serial: an id whose serial does not match must find nothing,
    // even though the index is in use.
    EXPECT_EQ(game.FindCharacterByNetId(SAFEID(a->netId.serial + 100, a->netId.index, a->netId.type)), nullptr);
    EXPECT_EQ(game.FindMarkerByNetId(a->netId), nullptr); // a character, not a marker

    // Slots hold ids and the game resolves them on request. Slot 0 was left unset and index 4 is
    // asked for as well; both answer null.
    game.playerSlots[2] = b->id;
    EXPECT_EQ(game.GetPlayerCharacter(2), b);
    EXPECT_EQ(game.GetPlayerCharacter(0), nullptr);
    EXPECT_EQ(game.GetPlayerCharacter(4), nullptr);

    MARKERMASTER group("group", nullptr);
    group.SetMarkerGroup(6);
    MARKER m1, m2;
    m1.master = &group;
    // m2 is activated first and once more after m1. The list keeps the order of first activation,
    // and the repeated call adds no second entry.
    m2.SetActive(true);
    m1.SetActive(true);
    m2.SetActive(true);
    std::vector<IAIMARKER*> markers;
    game.ForEachActiveMarker([&](IAIMARKER& m) { markers.push_back(&m); });
    EXPECT_EQ(markers, (std::vector<IAIMARKER*>{&m2, &m1}));
    EXPECT_EQ(m1.GetMarkerGroup(), 6);
    EXPECT_EQ(m2.GetMarkerGroup(), 0); // no template: no group
    m2.SetActive(false);
    EXPECT_EQ(game.activeMarkers, (std::vector<IAIMARKER*>{&m1}));
    // A marker gets its network id by this call here. The two lookups must then tell types apart:
    // the marker's id finds a marker and no character.
    m1.RegisterNetId();
    ASSERT_TRUE(m1.IsRegistered());
    EXPECT_EQ(game.FindMarkerByNetId(m1.netId), &m1);
    EXPECT_EQ(game.FindCharacterByNetId(m1.netId), nullptr);
}

// A frame moved 10 along x.
struct SHIFTEDPIVOT : POINTSLIST3DVIEWPIVOT {
    VECTOR3 LocalToWorld(const VECTOR3& p) const override { return p + VECTOR3(10, 0, 0); }
    VECTOR3 WorldToLocal(const VECTOR3& p) const override { return p - VECTOR3(10, 0, 0); }
};

TEST(GameRoom, AreasThroughTheirPivot)
{
    AREA area;
    area.polygon = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
    // The polygon's pairs are x and z, so a height of 7 does not matter.
    EXPECT_TRUE(area.ContainsPoint(VECTOR3(1, 7, 1)));
    SHIFTEDPIVOT shifted;
    area.pivot = &shifted;
    // The pivot takes 10 off x before the test: world x 1 becomes -9, outside the square, while
    // world x 11 becomes 1, inside it.
    EXPECT_FALSE(area.ContainsPoint(VECTOR3(1, 0, 1)));
    EXPECT_TRUE(area.ContainsPoint(VECTOR3(11, 0, 1)));
    // A fixed seed makes the twenty draws repeatable.
    SeedRandom(1);
    for (int i = 0; i < 20; ++i) {
        VECTOR3 p;
        ASSERT_TRUE(area.TryRandomPoint(p));
        EXPECT_TRUE(area.ContainsPoint(p)) << p.x << " " << p.z;
        // The square spans x from 0 to 2 in its own frame, so a point returned in world space
        // starts at 10. A lower x would mean the pivot was not applied.
        EXPECT_GE(p.x, 10.0f);
    }
    // Two corners enclose no surface: no random point can be drawn and no point is contained.
    AREA line;
    line.polygon = {{0, 0}, {1, 0}};
    VECTOR3 none;
    EXPECT_FALSE(line.TryRandomPoint(none));
    EXPECT_EQ(line.RandomPoint(), VECTOR3()); // the origin of its frame
    EXPECT_FALSE(line.ContainsPoint(VECTOR3()));
}

TEST_F(GameLeafServices, RoomFindsAHumanPlayerInItsArea)
{
    session.Use(0);
    GAME game;
    ROOM room;
    room.areas[ROOM::AREA_ROOM].polygon = {{0, 0}, {5, 0}, {5, 5}, {0, 5}};
    SHOOTER* outside = Make("out", VECTOR3(8, 0, 1));
    SHOOTER* inside = Make("in", VECTOR3(1, 0, 1));
    // The player in the earlier slot stands at x 8, beyond the room's edge at 5. The search has to
    // go on past that slot to reach the one inside.
    game.playerSlots[0] = outside->id;
    game.playerSlots[3] = inside->id;
    EXPECT_EQ(room.FindPlayerInside(), inside);
    inside->SetAIControlled(true); // AI-driven players never count
    EXPECT_EQ(room.FindPlayerInside(), nullptr);
}

// The owner picks on peer 0 and sends "target"; the replica's leaf, started by the owner's action
// entry, takes the same character's replica on peer 1 without searching.
TEST_F(GameLeafServices, PickedTargetIsTakenFromTheBlackboardOnTheOtherPeer)
{
    session.Connect();
    session.Use(0);
    GAME game;
    // The prey stands 10 units away, well within the limit of 50, so distance does not stop the
    // pick.
    const std::string leaf = Obj("BTACTION_PICK_TARGETMASTER", "pick", Prop("MaxDistance", "50"));
    ASSERT_TRUE(world.Load(Tree("picker", leaf)));
    SHOOTERMASTER templ("picker", nullptr);
    templ.SetBehaviorTree(LITESTRING("picker"));
    SHOOTER* hunter = Make("hunter", VECTOR3());
    hunter->team = 2;
    SHOOTER* prey = Make("prey", VECTOR3(0, 0, 10));
    prey->team = 0;
    // The prey enters the game's team list by hand; the hunter is on another team and is not
    // listed.
    game.JoinTeamList(0, prey);
    session.Frame();
    // Two shooters on each of two peers give four. The frame before this must have carried both
    // actors across, or there are no replicas to look up.
    ASSERT_EQ(g_made.size(), 4u);
    session.Use(1);
    IAICHARACTER* preyReplica = game.FindCharacterByNetId(prey->netId);
    auto* hunterReplica = dynamic_cast<SHOOTER*>(game.FindCharacterByNetId(hunter->netId));
    ASSERT_NE(preyReplica, nullptr);
    ASSERT_NE(hunterReplica, nullptr);
    // The same network id must resolve to another object on peer 1; getting the owner's own prey
    // back would make the later checks meaningless.
    ASSERT_NE(preyReplica, static_cast<IAICHARACTER*>(prey));
    // Strategy and template are set on both copies, because each peer runs its own tree and the
    // template names which one.
    hunterReplica->SetAIStrategy(AI_BEHAVIOR_TREE);
    hunterReplica->ApplyShooterTemplate(&templ);
    session.Use(0);
    hunter->SetAIStrategy(AI_BEHAVIOR_TREE);
    hunter->ApplyShooterTemplate(&templ);

    // Each peer receives, steps its character's AI and then sends, with peer 0 first. Several
    // rounds leave time for the picked target to cross and be taken by the replica's leaf.
    for (int frame = 0; frame < 3; ++frame) {
        for (int i = 0; i < 2; ++i) {
            session.Use(i);
            session.Net(i).ReceiveStep();
            (i == 0 ? hunter : hunterReplica)->StepAI(0.1f);
            session.Net(i).SendStep();
        }
    }
    session.Use(0);
    EXPECT_EQ(hunter->GetCombatTarget(), prey);
    // A taken target also counts as a threat on the target itself, and each peer keeps that count
    // on its own copy.
    EXPECT_EQ(prey->GetThreatCount(), 1);
    EXPECT_EQ(hunterReplica->GetCombatTarget(), preyReplica);
    EXPECT_EQ(preyReplica->GetThreatCount(), 1);
    // The only report is the replication layer's about two replicas taking the one net name.
    for (const std::string& m : world.errors.Take())
        EXPECT_NE(m.find("SAFEINDEX::ChangeName"), std::string::npos) << m;
}

} // namespace
