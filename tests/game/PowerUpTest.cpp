// Power-ups: their template's keys and behaviour blocks, life time and blinking, the instance
// count, the load end's reset, and the flocking of orbs (owner choice, attraction, the
// neighbour cone).
#include "PowerUpWorld.h"

#include "game/characters/Shooter.h"

#include <cmath>

#include <gtest/gtest.h>

using namespace vossik_test;

namespace {

struct PowerUps : ::testing::Test, POWERUPWORLD {
    FIGHTER* Player(const char* name, const VECTOR3& p, bool ai)
    {
        FIGHTER* f = Fighter(name);
        f->SetTeam(TEAM_PLAYER0);
        f->SetPos(p);
        f->SetAIControlled(ai);
        return f;
    }
    // An orb with no drift: origin at its position, ground below it, at rest.
    POWERUP* Orb(const char* name, const VECTOR3& p, const char* templ = "orb")
    {
        POWERUP* o = PowerUp(name, templ, p);
        o->origin = p;
        o->groundHeight = p.y - 10.0f;
        o->SetVel(VECTOR3());
        return o;
    }
};

TEST_F(PowerUps, TemplateKeysKeepTheirBehaviourBlock)
{
    POWERUPMASTER* none = PowerUpTemplate("none", P("FlockRadius", "50") + P("SpinSpeed", "90") +
                                                      P("StatType", "HEALTH", 1) + P("StatValue", "25", 1));
    ASSERT_NE(none, nullptr);
    // ORB and SPIN keys on a NONE template change nothing.
    EXPECT_EQ(none->GetFlockRadius(), 10.0f);
    EXPECT_EQ(none->GetSpinSpeed(), 360.0f);
    // The stat list grew in a block of four.
    ASSERT_EQ(none->Stats().size(), 4u);
    EXPECT_EQ(none->GetStatType(1), STATS_HEALTH);
    EXPECT_EQ(none->GetStatValue(1), 25.0f);
    EXPECT_EQ(none->GetStatType(3), STATS_NONE);
    EXPECT_EQ(none->GetStatType(7), STATS_NONE);

    POWERUPMASTER* orb = PowerUpTemplate("orb", P("PowerupBehavior", "ORB") + P("FlockRadius", "50") +
                                                    P("StartVelRange", "2 3") + P("SpinSpeed", "90"));
    EXPECT_EQ(orb->GetFlockRadius(), 50.0f);
    EXPECT_EQ(orb->GetStartVelRange().y, 3.0f);
    EXPECT_EQ(orb->GetSpinSpeed(), 360.0f);
    // A change of behaviour starts from the defaults.
    orb->SetPowerupBehavior(PWBEHAVIOR_SPIN);
    orb->SetPowerupBehavior(PWBEHAVIOR_ORB);
    EXPECT_EQ(orb->GetFlockRadius(), 10.0f);

    POWERUPMASTER* spin = PowerUpTemplate("spin", P("PowerupBehavior", "SPIN") + P("SpinSpeed", "90") +
                                                      P("LifeTime", "4") + P("StatType", "SCORE", 0));
    POWERUPMASTER* copy = PowerUpTemplate("copy", P("FlockRadius", "3"));
    ASSERT_TRUE(copy->CopyFrom(spin));
    EXPECT_EQ(copy->GetPowerupBehavior(), PWBEHAVIOR_SPIN);
    EXPECT_EQ(copy->GetSpinSpeed(), 90.0f);
    EXPECT_EQ(copy->GetLifeTime(), 4.0f);
    EXPECT_EQ(copy->Stats().size(), 4u);
    EXPECT_EQ(copy->GetStatType(0), STATS_SCORE);
    EXPECT_TRUE(errors.Take().empty());
}

TEST_F(PowerUps, AnUnknownTemplateIsReportedAndTheActorStaysPlain)
{
    POWERUP* p = PowerUp("p", "nothing");
    EXPECT_EQ(p->GetMaster(), nullptr);
    // Once when set, once more when its activation applies the name again.
    const std::string report = "POWERUP::SetPowerUpTemplate> 'p' COULD NOT SET POWERUP TEMPLATE:nothing ";
    EXPECT_EQ(errors.Take(), (std::vector<std::string>{report, report}));
    Tick({p}, 20.0f);
    EXPECT_EQ(scene.FindActor("p"), p);
}

// LifeTime 10 in frames of 1/16 s: the blinking starts after 10 s, its period follows the time
// left (0.5, then 0.25 under 4 s, 0.1 under 2 s) against the clock, and the power-up is gone
// after 6 s more: the frame that finds the life spent starts the blinking (10.0625), the frame
// that finds 6 s of blinking spent (16.125) removes it.
TEST_F(PowerUps, LifeTimeBlinksFasterAndEnds)
{
    PowerUpTemplate("short", P("LifeTime", "10"));
    PowerUp("p", "short");
    const float dt = 0.0625f;
    struct CASE {
        float time;
        float opacity; // -1: gone
    };
    // 11.3125 (5.25 s left): 11.3125 mod 0.5 = 0.3125, off; 12.3125 (3.75 s): mod 0.25 = 0.0625,
    // on; 14.5625 (1.5 s): mod 0.1 = 0.0625, off.
    const CASE cases[] = {{10.0f, 1.0f},    {11.3125f, 0.0f}, {11.5f, 1.0f},    {12.3125f, 1.0f},
                          {12.4375f, 0.0f}, {14.5625f, 0.0f}, {14.625f, 1.0f},  {16.0625f, -2.0f},
                          {16.125f, -1.0f}};
    for (const CASE& c : cases) {
        while (kernel.gameTime < c.time) {
            auto* p = dynamic_cast<POWERUP*>(scene.FindActor("p"));
            ASSERT_NE(p, nullptr) << kernel.gameTime;
            Tick({p}, dt);
        }
        ACTOR* p = scene.FindActor("p");
        if (c.opacity == -1.0f) {
            EXPECT_EQ(p, nullptr) << c.time;
        } else {
            ASSERT_NE(p, nullptr) << c.time;
            if (c.opacity >= 0.0f) {
                EXPECT_EQ(p->GetOpacity(), c.opacity) << c.time;
            }
        }
    }
}

TEST_F(PowerUps, ActiveInstancesFollowActivationAndTheLoadEndResetsThem)
{
    POWERUPMASTER* t = PowerUpTemplate("capped", P("MaximumInstances", "2"));
    POWERUP* a = PowerUp("a", "capped");
    EXPECT_TRUE(t->CanCreateNewPowerupInstance());
    POWERUP* b = PowerUp("b", "capped");
    EXPECT_EQ(t->ActiveInstances(), 2);
    EXPECT_FALSE(t->CanCreateNewPowerupInstance());
    b->SetActive(false);
    EXPECT_EQ(t->ActiveInstances(), 1);
    EXPECT_TRUE(t->CanCreateNewPowerupInstance());
    EXPECT_EQ(POWERUP::ActivePowerUps().size(), 1u);
    EXPECT_EQ(&POWERUP::ActivePowerUps().front(), a);
    game.ResetPowerUpInstances();
    EXPECT_EQ(t->ActiveInstances(), 0);
    POWERUPMASTER* open = PowerUpTemplate("open", P("MaximumInstances", "0"));
    open->AddActiveInstance(100);
    EXPECT_TRUE(open->CanCreateNewPowerupInstance());
}

// A glide without navigation rests where it is; a SPIN power-up turns about its axis.
TEST_F(PowerUps, SpinTurnsAboutTheAxisAtItsSpeed)
{
    PowerUpTemplate("spin", P("PowerupBehavior", "SPIN") + P("SpinSpeed", "90") + P("LifeTime", "0"));
    POWERUP* p = PowerUp("p", "spin", VECTOR3(1, 2, 3));
    Tick({p}, 0.5f);
    EXPECT_NEAR(p->GetAng().GetYaw(), 45.0f, 1e-3f);
    EXPECT_EQ(p->GetPos(), VECTOR3(1, 2, 3));
    EXPECT_EQ(p->glideProgress, 1.0f);
    EXPECT_TRUE(errors.Take().empty());
}

TEST_F(PowerUps, AnOrbTakesTheNearestHumanWithinItsRadiusOnly)
{
    PowerUpTemplate("orb", P("PowerupBehavior", "ORB") + P("FlockPlayerRadius", "3"));
    // The orb aims at (position + (0, 1.5, 0)) of a player.
    struct CASE {
        const char* name;
        VECTOR3 at;
        bool ai;
        bool taken;
    };
    const CASE cases[] = {
        {"human 2.9 away", VECTOR3(2.9f, -1.5f, 0.0f), false, true},
        {"human 3.0 away", VECTOR3(3.0f, -1.5f, 0.0f), false, false},
        {"AI 1.0 away", VECTOR3(1.0f, -1.5f, 0.0f), true, false},
    };
    int n = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "f" + std::to_string(n++);
        FIGHTER* f = Player(name.c_str(), c.at, c.ai);
        POWERUP* o = Orb(("o" + name).c_str(), VECTOR3());
        const POWERUP::ORBSTEERING s = o->Steering(0.1f);
        EXPECT_EQ(s.attracted, c.taken);
        EXPECT_EQ(o->owner == f->id, c.taken);
        if (c.taken) {
            EXPECT_EQ(o->attractionTime, 0.0f);
            const VECTOR3 d = (c.at + VECTOR3(0.0f, 1.5f, 0.0f)).GetNormalized() * 25.0f;
            EXPECT_NEAR(s.force.x, d.x, 1e-4f);
            EXPECT_NEAR(s.force.y, d.y, 1e-4f);
        }
        f->SetActive(false);
        o->SetActive(false);
    }

    // An owner that turns AI-controlled is dropped.
    FIGHTER* f = Player("turning", VECTOR3(1.0f, -1.5f, 0.0f), false);
    POWERUP* o = Orb("o", VECTOR3());
    o->Steering(0.1f);
    ASSERT_EQ(o->owner, f->id);
    f->SetAIControlled(true);
    EXPECT_FALSE(o->Steering(0.1f).attracted);
    EXPECT_FALSE(o->owner.IsSet());
}

TEST_F(PowerUps, AnAttachedOrbMovesUpToTwiceItsVelocity)
{
    PowerUpTemplate("orb", P("PowerupBehavior", "ORB") + P("FlockPlayerRadius", "3") + P("MaxVel", "100"));
    Player("f", VECTOR3(0.0f, -1.5f, 2.0f), false);
    const float dt = 0.1f;
    struct CASE {
        float attraction; // before the step
        float factor;
    };
    for (const CASE c : {CASE{-1.0f, 1.0f}, CASE{0.45f, 1.45f}, CASE{5.0f, 2.0f}}) {
        POWERUP* o = Orb(("o" + std::to_string(c.attraction)).c_str(), VECTOR3());
        if (c.attraction >= 0.0f) {
            o->Steering(0.0f); // attach first
            o->attractionTime = c.attraction - dt;
        }
        const VECTOR3 before = o->GetPos();
        o->UpdateOrb(dt);
        const VECTOR3 moved = o->GetPos() - before;
        const VECTOR3 expected = o->GetVel() * (dt * c.factor);
        EXPECT_NEAR(moved.z, expected.z, 1e-5f) << c.attraction;
        EXPECT_GT(moved.z, 0.0f);
        o->SetActive(false);
    }
}

// The neighbour test counts directions between FlockViewCone and 90 degrees off the heading.
TEST_F(PowerUps, NeighboursCountByTheirDirection)
{
    PowerUpTemplate("orb", P("PowerupBehavior", "ORB") + P("FlockViewCone", "60"));
    const float r = 75.0f * 3.14159265f / 180.0f;
    struct CASE {
        const char* name;
        VECTOR3 at; // of the neighbour, one unit away
        int32_t cohesion, alignment, separation;
    };
    const CASE cases[] = {
        {"alone", VECTOR3(0.0f, 0.0f, 50.0f), 1, 1, 0},
        {"straight ahead", VECTOR3(0.0f, 0.0f, 1.0f), 2, 1, 0},
        {"75 degrees off", VECTOR3(std::sin(r), 0.0f, std::cos(r)), 2, 2, 1},
        {"behind", VECTOR3(0.0f, 0.0f, -1.0f), 2, 1, 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        POWERUP* me = Orb("me", VECTOR3());
        POWERUP* other = Orb("other", c.at);
        const POWERUP::ORBSTEERING s = me->Steering(0.1f);
        EXPECT_FALSE(s.attracted);
        EXPECT_EQ(s.cohesion, c.cohesion);
        EXPECT_EQ(s.alignment, c.alignment);
        EXPECT_EQ(s.separation, c.separation);
        if (c.cohesion == 1) {
            // Alone at its origin above the ground: only its own heading drives it.
            EXPECT_EQ(s.force, me->GetForwardVector() * 4.0f);
        }
        me->SetActive(false);
        other->SetActive(false);
        scene.RemoveActor(me);
        scene.RemoveActor(other);
    }
}

TEST_F(PowerUps, OriginPullAndGroundPushJoinTheFlock)
{
    PowerUpTemplate("orb", P("PowerupBehavior", "ORB") + P("FlockAlignment", "0") + P("FlockOriginForce", "5") +
                               P("FlockOriginRadius", "2"));
    POWERUP* o = Orb("o", VECTOR3(0, 0, 0));
    o->origin = VECTOR3(4, 0, 0); // 4 away: 5 x 4 / 2 = 10 toward it
    o->groundHeight = 1.0f;       // below its ground: pushed up by 20
    const POWERUP::ORBSTEERING s = o->Steering(0.1f);
    EXPECT_NEAR(s.force.x, 10.0f, 1e-5f);
    EXPECT_NEAR(s.force.y, 20.0f, 1e-5f);
    EXPECT_NEAR(s.force.z, 0.0f, 1e-5f);
}

} // namespace
