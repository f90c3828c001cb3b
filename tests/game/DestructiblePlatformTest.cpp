// Platforms as navigation obstacles, shakes, moves and the contacts of carried destructibles.
#include "DestructibleWorld.h"

#include "collision/NavObstacleSink.h"
#include "game/characters/Fighter.h"
#include "game/destructibles/Destructible.h"
#include "game/level/HideObject.h"
#include "game/level/Platform.h"
#include "game/spirits/Spirit.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vossik_test;

namespace {

// Records "reg <name>" and "unreg <name>" (a call with no obstacles) in order.
struct SINKRECORDER : NAVOBSTACLESINK {
    void RegisterActorColliders(QUADTREEACTOR* actor, const std::vector<NAVOBSTACLEBOX>& boxes,
                                const std::vector<NAVOBSTACLECAPSULE>& capsules, bool floor) override
    {
        // The sink is handed the quadtree base, so the name needs a cross-check to ACTOR. Another
        // kind of object, or an actor without a name, is recorded with an empty name instead of
        // crashing the test.
        auto* a = dynamic_cast<ACTOR*>(actor);
        calls.push_back(std::string(boxes.empty() && capsules.empty() ? "unreg " : "reg ") +
                        (a && a->GetName() ? a->GetName() : ""));
    }
    std::vector<std::string> calls;
};

// Puts a recorder in the process-wide sink pointer for the length of one test, so what a platform
// tells the navigation side can be read back as a list of strings.
struct DestructiblePlatform : ::testing::Test, DESTRUCTIBLEWORLD {
    DestructiblePlatform()
    {
        // Both templates have the same life and differ only in CanBePlatform, so the box serves as
        // the control for the deck.
        Load("DESTRUCTIBLE", Object("DESTRUCTIBLEMASTER", "deck", P("Life", "10") + P("CanBePlatform", "1")) +
                                 Object("DESTRUCTIBLEMASTER", "box", P("Life", "10")));
        saved = NAVOBSTACLESINK::s_instance;
        NAVOBSTACLESINK::s_instance = &sink;
    }
    // The pointer goes back before the sink member dies. The DESTRUCTIBLEWORLD base is torn down
    // after both, so nothing it does then can reach a dead recorder.
    ~DestructiblePlatform() override { NAVOBSTACLESINK::s_instance = saved; }
    void Step(DESTRUCTIBLE* d, float dt)
    {
        // OnStep takes no argument, so the step's time has to be in place before the call.
        d->lastStep = dt;
        d->OnStep();
    }
    SINKRECORDER sink;
    NAVOBSTACLESINK* saved = nullptr;
};

// Distance counts from the position last registered, not from the previous step. Moves to 0.2 and
// 0.4 are 0.2 each, yet the second leaves the mesh because it is 0.4 from the start. Three moves
// of 0.1 end at 0.3 and stay, so the limit lies between 0.3 and 0.32.
TEST_F(DestructiblePlatform, MovesPastTheThresholdLeaveTheNavigationMesh)
{
    struct CASE {
        std::vector<float> moves; // x positions, one per step
        int unregisteredAt;       // index of the move that unregisters; -1 none
    } cases[] = {
        {{0.3f}, -1},
        {{0.32f}, 0},
        {{0.2f, 0.4f}, 1},
        {{0.1f, 0.2f, 0.3f}, -1},
    };
    for (const CASE& c : cases) {
        DESTRUCTIBLE* d = MakeActor("deck", "deck");
        ASSERT_TRUE(d->GetCanBePlatform());
        // Drops whatever creating the actor recorded, so only the moves are counted below.
        sink.calls.clear();
        int unregistered = -1;
        for (size_t i = 0; i < c.moves.size(); ++i) {
            d->SetPos(VECTOR3(c.moves[i], 0, 0));
            if (!d->navRegistered && unregistered < 0)
                unregistered = int(i);
        }
        EXPECT_EQ(unregistered, c.unregisteredAt) << c.moves.size();
        const bool moved = c.unregisteredAt >= 0;
        EXPECT_EQ(sink.calls, moved ? std::vector<std::string>{"unreg deck"} : std::vector<std::string>{});
        EXPECT_EQ(DESTRUCTIBLE::MovedObstacles().size(), moved ? 1u : 0u);
        // The list of moved obstacles is shared by all destructibles and holds raw pointers.
        // Removal has to take the actor out, or the next case would start with a stale entry.
        scene.RemoveActor(d);
        EXPECT_TRUE(DESTRUCTIBLE::MovedObstacles().empty());
    }
}

// The second deck is moved but never stepped, so it must stay in the list while the first one
// leaves it.
TEST_F(DestructiblePlatform, ReturnsTenStillStepsAfterItsLastMove)
{
    DESTRUCTIBLE* d = MakeActor("deck", "deck");
    DESTRUCTIBLE* other = MakeActor("deck2", "deck");
    d->SetPos(VECTOR3(1, 0, 0));
    other->SetPos(VECTOR3(0, 0, 1));
    ASSERT_EQ(DESTRUCTIBLE::MovedObstacles(), (std::vector<DESTRUCTIBLE*>{d, other}));
    for (int i = 0; i < 5; ++i)
        Step(d, 0.1f);
    d->SetPos(VECTOR3(2, 0, 0)); // moves again: the count starts afresh
    EXPECT_EQ(d->stillSteps, 0);
    // Nine steps after the second move make fourteen in all. Without the reset the deck would have
    // returned on the fifth of them.
    for (int i = 0; i < 9; ++i)
        Step(d, 0.1f);
    EXPECT_FALSE(d->navRegistered);
    sink.calls.clear();
    Step(d, 0.1f);
    EXPECT_TRUE(d->navRegistered);
    EXPECT_EQ(DESTRUCTIBLE::MovedObstacles(), (std::vector<DESTRUCTIBLE*>{other}));
    // The place of return becomes the new reference, so the next move is measured from x = 2.
    EXPECT_EQ(d->navReferencePos.x, 2.0f);
    ASSERT_EQ(sink.calls.size(), 1u);
    // The registration hands its (here no) colliders over.
    EXPECT_EQ(sink.calls[0], "unreg deck");
}

TEST_F(DestructiblePlatform, NonPlatformsNeverRegister)
{
    DESTRUCTIBLE* d = MakeActor("box", "box");
    d->SetPos(VECTOR3(5, 0, 0));
    EXPECT_TRUE(sink.calls.empty());
    EXPECT_FALSE(d->RequestNavmeshUpdate());
    DESTRUCTIBLE* deck = MakeActor("deck", "deck");
    EXPECT_TRUE(deck->RequestNavmeshUpdate());
}

// At 180 degrees a second a step of 0.1 s adds 18 degrees, so the period of 360 takes 20 steps.
// The offset is the amplitude times the sine: y is 1.25 after step 5 (90 degrees) and 0.75 after
// step 15 (270 degrees).
TEST_F(DestructiblePlatform, ShakeIsOneSinePeriod)
{
    DESTRUCTIBLE* d = MakeActor("box", "box");
    const VECTOR3 base(0.5f, 1.0f, -2.0f);
    d->SetResourcesPos(0, base);
    ASSERT_EQ(d->GetResourcesPosAt(0).y, 1.0f);
    ASSERT_TRUE(d->ShakeResource(0, 180.0f, VECTOR3(0, 0.25f, 0)));
    float phase = 0.0f;
    int steps = 0;
    // The cap of 100 makes a shake that never ends fail the checks below instead of hanging the
    // test.
    while (!d->shakes.empty() && steps < 100) {
        d->StepShakes(0.1f);
        phase += 180.0f * 0.1f;
        ++steps;
        // The step that ends the shake also removes it, so the sine no longer applies and the
        // resting position is checked after the loop.
        if (!d->shakes.empty()) {
            const double expected = 1.0 + 0.25 * std::sin(double(phase) * 3.14159265358979 / 180.0);
            EXPECT_NEAR(d->GetResourcesPosAt(0).y, expected, 1e-6) << steps;
            EXPECT_EQ(d->GetResourcesPosAt(0).x, 0.5f);
        }
    }
    EXPECT_GE(steps, 20); // 2 s
    // One step more is allowed because the summed float phase may fall just short of 360 after 20.
    EXPECT_LE(steps, 21);
    EXPECT_EQ(d->GetResourcesPosAt(0).x, base.x);
    EXPECT_EQ(d->GetResourcesPosAt(0).y, base.y);
    EXPECT_EQ(d->GetResourcesPosAt(0).z, base.z);
}

// Neither speed gives a usable phase. One step must drop both shakes and leave the resource at its
// resting place, with no NaN in the position.
TEST_F(DestructiblePlatform, ShakeWithEndlessSpeedEnds)
{
    DESTRUCTIBLE* d = MakeActor("box", "box");
    d->ShakeResource(0, NAN, VECTOR3(1, 1, 1));
    d->ShakeResource(0, INFINITY, VECTOR3(1, 1, 1));
    d->StepShakes(0.1f);
    EXPECT_TRUE(d->shakes.empty());
    EXPECT_EQ(d->GetResourcesPosAt(0).x, 0.0f);
}

TEST_F(DestructiblePlatform, MoveToStopsShortOnCoarseSteps)
{
    DESTRUCTIBLE* d = MakeActor("box", "box");
    ASSERT_TRUE(d->MoveTo(VECTOR3(10, 0, 0), 1.0f));
    // Each step places the actor by the time elapsed before it: 0, 0.3, 0.6 and 0.9 s of 1 s give
    // 0, 3, 6 and 9. The fifth finds the time used up and ends the move without a jump to 10.
    const float expected[] = {0.0f, 3.0f, 6.0f, 9.0f, 9.0f, 9.0f};
    for (float x : expected) {
        d->StepMoveTo(0.3f);
        EXPECT_NEAR(d->GetPos().x, x, 1e-5f);
    }
    // An elapsed time of -1 marks that no move is running.
    EXPECT_EQ(d->moveElapsed, -1.0f);
}

TEST_F(DestructiblePlatform, MoveToWithoutDurationLandsOnTheTarget)
{
    for (float duration : {0.0f, -1.0f, NAN}) {
        DESTRUCTIBLE* d = MakeActor("box", "box");
        // The quarter turn tells the actor's frame from the world's: 4 along its own z comes out
        // as 4 along the world's x.
        d->SetAng(QUATERNION::FromAngles(90, 0, 0));
        d->MoveTo(VECTOR3(0, 0, 4), duration);
        d->StepMoveTo(0.1f);
        EXPECT_FALSE(std::isnan(d->GetPos().x));
        EXPECT_NEAR(d->GetPos().x, 4.0f, 1e-5f); // the target in the actor's frame
        EXPECT_NEAR(d->GetPos().z, 0.0f, 1e-5f);
        EXPECT_EQ(d->moveElapsed, -1.0f);
    }
}

TEST_F(DestructiblePlatform, CarriedContactsByTheOtherActorsType)
{
    auto* fighter = static_cast<FIGHTER*>(scene.CreateActor(FIGHTER::RegisteredTypeIndex()));
    ASSERT_NE(fighter, nullptr);
    DESTRUCTIBLE* carried = MakeActor("carried", "box");
    DESTRUCTIBLE* crate = MakeActor("crate", "box");
    crate->SetPos(VECTOR3(0, 0, -2));
    auto* spirit = static_cast<ACTOR*>(scene.CreateActor(SPIRIT::s_actorTypeIndex));
    auto* platform = static_cast<ACTOR*>(scene.CreateActor(PLATFORM::s_actorTypeIndex));
    platform->SetPos(VECTOR3(-2, 0, -1));
    auto* hide = static_cast<ACTOR*>(scene.CreateActor(HIDE::s_actorTypeIndex));
    hide->SetOpacity(0.3f);

    // With no carrier set there is no fighter to pass the contact to, so it leaves no trace.
    carried->OnCarriedContact(crate, VECTOR3(0, 0, -1));
    EXPECT_TRUE(fighter->destructibleContacts.empty()); // not carried yet
    carried->carrier = fighter->id;
    // The spirit adds to none of the fighter's three lists, as the counts below show.
    carried->OnCarriedContact(spirit, VECTOR3());
    carried->OnCarriedContact(crate, VECTOR3(0, 0, -1));
    carried->OnCarriedContact(platform, VECTOR3());
    // A HIDE object gives no contact either. Instead the carried actor takes over its opacity of
    // 0.3, checked at the end.
    carried->OnCarriedContact(hide, VECTOR3());
    EXPECT_TRUE(fighter->characterContacts.empty());
    ASSERT_EQ(fighter->destructibleContacts.size(), 1u);
    const COLLISIONCONTACT& c = fighter->destructibleContacts[0];
    EXPECT_EQ(c.other, crate->id);
    EXPECT_EQ(c.depth, 1.0f);
    // The normal points from the crate at z = -2 towards the carried actor at the origin.
    EXPECT_EQ(c.normal.z, 1.0f);
    EXPECT_EQ(c.point.z, -1.0f);
    ASSERT_EQ(fighter->levelContacts.size(), 1u);
    // dir (2, 0, 1)/sqrt(5): more along the right axis, so the normal is the forward axis.
    EXPECT_EQ(fighter->levelContacts[0].normal.z, 1.0f);
    EXPECT_EQ(fighter->levelContacts[0].normal.x, 0.0f);
    EXPECT_EQ(fighter->levelContacts[0].depth, 0.5f);
    EXPECT_FLOAT_EQ(carried->GetOpacity(), 0.3f);
}

} // namespace
