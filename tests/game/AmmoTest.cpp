// Projectiles and their template: defaults and limits, the launch basis and spread (SciPy), the
// flight steps (NumPy float32), contacts, hits, bounces (NumPy), the force field, the enemy list,
// beam passages, child projectiles, and extreme templates.
#include "../ShellCommand.h"
#include "../collision/QcoWriter.h"
#include "DestructibleWorld.h"
#include "Scene/PhysicWorld.h"
#include "collision/CPrimitive3Manager.h"
#include "collision/CPrimitive3Master.h"
#include "collision/CPrimitive3Resource.h"
#include "collision/CollisionMeshMaster.h"
#include "collision/CollisionMeshResource.h"
#include "collision/NavObstacleSink.h"
#include "collision/physics/PhysicBulletManager.h"
#include "collision/physics/PhysicBulletMaster.h"
#include "collision/physics/PhysicLink.h"
#include "collision/physics/PhysicManager.h"
#include "game/destructibles/Destructible.h"
#include "game/destructibles/Door.h"
#include "game/cameras/ShooterCamera.h"
#include "game/characters/Shooter.h"
#include "game/weapons/Ammo.h"
#include "game/level/Platform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

using namespace vossik_test;

namespace {

// Drives projectiles by hand, without the game loop. Template loads a template from property text,
// Fired makes a projectile from it and launches it, Touch queues a contact, and Step ticks the
// projectile, which examines the queued contacts and moves it. Step does not advance
// kernel.gameTime, yet repeated contacts and bounces are spaced by that clock, so tests move it
// themselves where the spacing matters. Expected values are worked out in the test or come from a
// Python script run by Oracle.
struct Ammo : ::testing::Test, DESTRUCTIBLEWORLD {
    Ammo()
    {
        // Both kinds are registered before any template is loaded; Template relies on finding the
        // AMMO manager.
        for (const RESOURCEKIND& kind : {RESOURCEKIND{"AMMO", "AMMO", 0x10, true},
                                         RESOURCEKIND{"DEBUFF", "DEBF", 0x10, true}})
            registry->CreateKind(kind, GameTemplateKindFactory(kind.typeName));
        // The two damages add up to 6 on the targets used here, so one full hit takes a life of
        // 1000 to 994.
        Load("DAMAGE", Object("DAMAGEMASTER", "shot", E("Damage", "4", "DEFAULT") + E("Damage", "2", "RED")));
        Load("DESTRUCTIBLE", Object("DESTRUCTIBLEMASTER", "crate", P("Life", "1000")));
        kernel.gameTime = 10.0f;
        // As during the scene's update: removed projectiles stay readable until the end.
        scene.Lock();
        // Drops whatever the setup reported, so that Reported sees the test's own messages.
        errors.Take();
    }
    // Loads one template and looks it up again by name. Null means it was not found or is of
    // another type. Loops number their names so that each round gets a template of its own.
    AMMOMASTER* Template(const char* name, const std::string& properties = "")
    {
        Load("AMMO", Object("AMMOMASTER", name, properties));
        return dynamic_cast<AMMOMASTER*>(registry->FindManager("AMMO")->FindMaster(name));
    }
    // Makes and launches a projectile with both spread angles at 0 and nothing to attach to. With
    // the default start and target it flies along +z. The shooter goes to both calls; leaving it
    // null gives a projectile without an owner.
    AMMO* Fired(AMMOMASTER* t, ACTOR* shooter = nullptr, VECTOR3 start = VECTOR3(),
                VECTOR3 target = VECTOR3(0, 0, 10))
    {
        AMMO* a = AMMO::SetAmmoMaster(t, shooter);
        AMMO::Fire(start, a, nullptr, shooter, target, 0.0f, 0.0f, nullptr);
        return a;
    }
    // Each tick gets a stamp of its own, one higher than the last, whichever actor is stepped. The
    // game clock stays where it is.
    void Step(ACTOR* a, float dt)
    {
        stamp += 1.0f;
        a->Tick(dt, stamp);
    }
    // Queues a contact directly, past OnCollision and its filtering, and raises the flag
    // OnCollision would raise. Nothing happens until the next Step. A resting contact is played by
    // calling this before every Step.
    void Touch(AMMO* a, ACTOR* other, VECTOR3 normal = VECTOR3(0, 1, 0))
    {
        COLLISIONCONTACT c;
        c.other = other->id;
        c.normal = normal;
        a->pendingContacts.push_back(c);
        a->contactsSeen = true;
    }
    // A shooter without a template, so its life is set by hand, to the same 1000 as the crate.
    // Both activation modes are manual, which leaves the active state to SetActive.
    SHOOTER* Shooter(const char* name, int32_t team)
    {
        auto* s = MakeActor<SHOOTER>(name, "");
        s->SetActivation(ACTIVATION_MANUALLY);
        s->SetDeactivation(DEACTIVATION_MANUALLY);
        s->SetTeam(team);
        s->life = s->maxLife = 1000.0f;
        s->SetActive(true);
        return s;
    }
    // Writes the input to a file, runs the script on it in the given mode and returns its output
    // by lines. The counter in the file name keeps several calls within one test apart. A failing
    // script is recorded but does not stop the test, so callers assert the number of lines before
    // indexing them.
    std::vector<std::string> Oracle(const char* mode, const std::string& input)
    {
        const std::string path = dir + mode + std::to_string(files++) + ".txt";
        std::ofstream(path) << input;
        const testshell::SHELLRESULT r = testshell::Run("/usr/bin/python3 " VOSSIK_SOURCE_DIR
                                                        "/tests/game/ammo_oracle.py " +
                                                        std::string(mode) + " " + path);
        EXPECT_EQ(r.code, 0) << r.out;
        std::vector<std::string> lines;
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // Hands over the scripts run so far and clears the record. Calling it and ignoring the answer
    // is how tests discard earlier runs.
    std::vector<std::string> Runs()
    {
        std::vector<std::string> r = recorder->runs;
        recorder->runs.clear();
        return r;
    }
    // Take() empties the list whether or not the text is found, so two messages raised by one
    // action cannot be checked with two calls.
    bool Reported(const char* text)
    {
        for (const std::string& e : errors.Take())
            if (e.find(text) != std::string::npos)
                return true;
        return false;
    }
    float stamp = 0.0f;
};

// The tolerance is absolute and applies to each component. A NaN fails, since it is not within any
// distance of a number.
void ExpectNear(const VECTOR3& a, const VECTOR3& b, float tolerance)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST_F(Ammo, DefaultTemplateFliesStraightAndDiesAfterOneSecond)
{
    AMMOMASTER* t = Template("plain");
    ASSERT_NE(t, nullptr);
    AMMO* a = Fired(t, nullptr, VECTOR3(1, 2, 3), VECTOR3(1, 2, 13));
    // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
    // running number open.
    EXPECT_EQ(std::string(a->GetName()).rfind("_ammo/plain_", 0), 0u);
    EXPECT_EQ(a->GetZSort(), 100);
    EXPECT_TRUE(a->active);
    ExpectNear(a->GetVel(), VECTOR3(0, 0, 10), 1e-5f);
    // Nine steps of 0.1 s at speed 10 cover 9 units, from z 3 to z 12, with the age at 0.9 s.
    for (int i = 0; i < 9; ++i)
        Step(a, 0.1f);
    EXPECT_FALSE(a->removed);
    ExpectNear(a->GetPos(), VECTOR3(1, 2, 12), 1e-4f);
    // The age becomes 1.0001 s. The small excess keeps rounding in the summed steps from leaving
    // it just short of the limit.
    Step(a, 0.1001f);
    EXPECT_TRUE(a->removed);

    // TimeLife 0 (or below) and HitLife 0 take the limits away.
    AMMOMASTER* endless = Template("endless", P("TimeLife", "0") + P("HitLife", "0"));
    AMMO* b = Fired(endless);
    // Five seconds in all, five times the default life.
    for (int i = 0; i < 50; ++i)
        Step(b, 0.1f);
    EXPECT_FALSE(b->removed);
}

TEST_F(Ammo, NamesCountUpAndAnUnknownTemplateIsReported)
{
    AMMOMASTER* t = Template("named");
    AMMO* a = AMMO::SetAmmoMaster(t, nullptr);
    AMMO* b = AMMO::SetAmmoMaster(t, nullptr);
    int na = -1, nb = -1;
    ASSERT_EQ(std::sscanf(a->GetName(), "_ammo/named_%d", &na), 1);
    ASSERT_EQ(std::sscanf(b->GetName(), "_ammo/named_%d", &nb), 1);
    // The first number is not assumed, as other projectiles may have been named before; the test
    // needs just the step of one.
    EXPECT_EQ(nb, na + 1);

    a->SetAmmoTemplate(LITESTRING("nothing"));
    // A failed change does not keep the old template: the projectile was made from "named" and now
    // has none.
    EXPECT_EQ(a->GetMaster(), nullptr);
    EXPECT_TRUE(Reported("COULD NOT SET AMMO TEMPLATE:nothing"));
    // Without a template Fire refuses and removes the projectile.
    AMMO::Fire(VECTOR3(), a, nullptr, nullptr, VECTOR3(0, 0, 1), 0, 0, nullptr);
    EXPECT_TRUE(a->removed);
    EXPECT_TRUE(Reported("Can't fire an ammo with out template!"));
}

TEST_F(Ammo, LaunchBasisAndSpreadMatchSciPy)
{
    AMMOMASTER* t = Template("b");
    struct CASE {
        VECTOR3 start, target;
        float a, b;
    };
    // The third target lies almost straight up, close to the up axis, where building a basis is
    // delicate. The later cases turn by one angle, then by the other, then by both, with either
    // sign.
    const CASE cases[] = {
        {{0, 0, 0}, {0, 0, 10}, 0, 0},      {{1, 2, 3}, {4, -1, 9}, 0, 0},   {{0, 0, 0}, {0, 10, 0.5f}, 0, 0},
        {{0, 0, 0}, {3, 0.2f, -7}, 12, 0},  {{0, 0, 0}, {0, 0, 10}, 0, -30}, {{5, 1, -2}, {-3, 4, 8}, 7.5f, 4},
        {{0, 0, 0}, {-1, -8, 2}, -45, 60},
    };
    std::ostringstream in;
    std::vector<QUATERNION> got;
    for (const CASE& c : cases) {
        AMMO* a = AMMO::SetAmmoMaster(t, nullptr);
        AMMO::Fire(c.start, a, nullptr, nullptr, c.target, c.a, c.b, nullptr);
        // The orientation and the input line are added in the same round, so line i of the output
        // belongs to got[i].
        got.push_back(a->GetAng());
        in << c.start.x << ' ' << c.start.y << ' ' << c.start.z << ' ' << c.target.x << ' ' << c.target.y << ' '
           << c.target.z << ' ' << c.a << ' ' << c.b << '\n';
        // The speed goes along the turned forward axis.
        ExpectNear(a->GetVel(), a->GetAng().GetForward() * 10.0f, 1e-4f);
    }
    const std::vector<std::string> lines = Oracle("fire", in.str());
    ASSERT_EQ(lines.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i) {
        std::istringstream out(lines[i]);
        VECTOR3 fw, up;
        out >> fw.x >> fw.y >> fw.z >> up.x >> up.y >> up.z;
        SCOPED_TRACE(i);
        ExpectNear(got[i].GetForward(), fw, 1e-5f);
        // The forward axis alone would leave the roll about it unchecked; forward and up together
        // fix the whole rotation.
        ExpectNear(got[i].GetUp(), up, 1e-5f);
    }

    // UseStartAng takes the template's orientation whatever the target.
    AMMOMASTER* fixed = Template("fixed", P("UseStartAng", "1") + "<p n=\"StartAng\">0 90 0</p>");
    // The target lies straight along z, which without the key would give no turn at all, so a
    // match with StartAng shows that the target was ignored.
    AMMO* f = Fired(fixed, nullptr, VECTOR3(), VECTOR3(0, 0, 10));
    EXPECT_EQ(f->GetAng(), fixed->GetStartAng());
}

TEST_F(Ammo, AttachedProjectileAttachesWithoutMoving)
{
    AMMOMASTER* t = Template("att", P("AmmoBehavior", "ATTACHED"));
    DESTRUCTIBLE* host = MakeActor("host", "crate");
    AMMO* a = AMMO::SetAmmoMaster(t, nullptr);
    // Deliberately different from the start given to Fire below: had the launch moved the
    // projectile, it would stand at (1, 1, 1).
    a->SetPos(VECTOR3(7, 7, 7));
    AMMOATTACH attach;
    attach.target = host->id;
    attach.offset = VECTOR3(0, 1, 0);
    attach.slot = 2;
    attach.bone = "hand";
    AMMO::Fire(VECTOR3(1, 1, 1), a, nullptr, nullptr, VECTOR3(0, 0, 9), 0, 0, &attach);
    EXPECT_EQ(a->attachTarget, host->id);
    EXPECT_EQ(a->attachPos, VECTOR3(0, 1, 0));
    // The slot of the attachment ends up in attachBoneResId, next to the bone name.
    EXPECT_EQ(a->attachBoneResId, 2);
    EXPECT_STREQ(a->attachBone.CStr(), "hand");
    EXPECT_EQ(a->GetPos(), VECTOR3(7, 7, 7));
    // An ordinary launch would have given it the default speed of 10.
    EXPECT_EQ(a->GetVel(), VECTOR3());
}

TEST_F(Ammo, FlightStepsMatchAFloat32Replica)
{
    // The numbers repeat what props says, because the replica gets these and never sees the
    // template. An edit to one must be made to the other; for keys left out, the fields hold the
    // defaults: no acceleration or gravity, speed 0 to 50.
    struct CASE {
        const char* props;
        float acc;
        VECTOR3 g;
        float mn, mx;
    };
    // The runs last 0.5 s, long enough to reach the limits. From speed 10, an acceleration of 40
    // meets MaxSpeed 20 after 0.25 s, and -30 meets MinSpeed 4 after 0.2 s. The last case starts
    // below its MinSpeed of 11.
    const CASE cases[] = {
        {"", 0, {}, 0, 50},
        {"<p n=\"Aceleration\">7</p>", 7, {}, 0, 50},
        {"<p n=\"Aceleration\">40</p><p n=\"MaxSpeed\">20</p>", 40, {}, 0, 20},
        {"<p n=\"Aceleration\">-30</p><p n=\"MinSpeed\">4</p>", -30, {}, 4, 50},
        {"<p n=\"Gravity\">0 -9.8 0</p><p n=\"Aceleration\">1.5</p>", 1.5f, {0, -9.8f, 0}, 0, 50},
        {"<p n=\"Gravity\">0.3 -20 1</p><p n=\"MaxSpeed\">12</p><p n=\"MinSpeed\">11</p>", 0, {0.3f, -20, 1}, 11, 12},
    };
    std::ostringstream in;
    // Nine significant digits carry a float32 through text and back without loss.
    in.precision(9);
    std::vector<AMMO*> shots;
    int n = 0;
    for (const CASE& c : cases) {
        AMMOMASTER* t = Template(("speed" + std::to_string(n++)).c_str(), std::string(c.props) + P("TimeLife", "0"));
        AMMO* a = Fired(t, nullptr, VECTOR3(0.5f, 1, -2), VECTOR3(3, 2, 8));
        // Read after the launch, so the replica starts from the projectile's own state and errors
        // of the launch basis stay out of the comparison.
        const VECTOR3 p = a->GetPos(), v = a->GetVel();
        in << p.x << ' ' << p.y << ' ' << p.z << ' ' << v.x << ' ' << v.y << ' ' << v.z << ' ' << c.acc << ' '
           << c.g.x << ' ' << c.g.y << ' ' << c.g.z << ' ' << c.mn << ' ' << c.mx << ' ' << 0.05f << " 10\n";
        // The count and the step must match the 0.05 and 10 written at the end of the input line.
        for (int i = 0; i < 10; ++i)
            Step(a, 0.05f);
        shots.push_back(a);
    }
    const std::vector<std::string> lines = Oracle("speed", in.str());
    ASSERT_EQ(lines.size(), shots.size());
    for (size_t i = 0; i < shots.size(); ++i) {
        std::istringstream out(lines[i]);
        VECTOR3 p, v;
        out >> p.x >> p.y >> p.z >> v.x >> v.y >> v.z;
        SCOPED_TRACE(i);
        // The tolerance is absolute up to a length of 1 and relative beyond it: a position 10
        // units out may differ by 1e-5.
        ExpectNear(shots[i]->GetPos(), p, 1e-6f * std::fmax(1.0f, p.Length()));
        ExpectNear(shots[i]->GetVel(), v, 1e-6f * std::fmax(1.0f, v.Length()));
    }
}

TEST_F(Ammo, ZeroMaxSpeedStopsAndScaleStaysUnderItsBound)
{
    // Zero is a real limit here, unlike TimeLife and HitLife, where it means no limit.
    AMMO* stopped = Fired(Template("stop", P("MaxSpeed", "0")));
    Step(stopped, 0.1f);
    EXPECT_EQ(stopped->GetVel(), VECTOR3());

    // ScaleMax is an upper bound only: 0 with a growing scale gives 0 on the first step.
    AMMO* flat = Fired(Template("flat", P("ScaleSpeed", "2")));
    Step(flat, 0.1f);
    EXPECT_EQ(flat->currentScale, 0.0f);
    EXPECT_EQ(flat->scale, VECTOR3());
    AMMO* grow = Fired(Template("grow", P("ScaleSpeed", "2") + P("ScaleMax", "1.5") + P("StartScale", "0.5")));
    EXPECT_EQ(grow->scale, VECTOR3(0.5f, 0.5f, 0.5f));
    // 0.5 plus 2 x 0.25 gives 1.0, still under the bound.
    Step(grow, 0.25f);
    EXPECT_FLOAT_EQ(grow->currentScale, 1.0f);
    // 1.0 plus 2 x 0.5 would give 2.0, and ScaleMax cuts it to 1.5.
    Step(grow, 0.5f);
    EXPECT_FLOAT_EQ(grow->currentScale, 1.5f);
}

TEST_F(Ammo, HitLifeAndDamageByContact)
{
    // The default template survives its first hit (1 is not above 1) and dies after the second;
    // with no damage template it deals nothing.
    AMMO* a = Fired(Template("plain"));
    DESTRUCTIBLE* c1 = MakeActor("c1", "crate");
    DESTRUCTIBLE* c2 = MakeActor("c2", "crate");
    // The default reaction to a destructible is to kill the projectile. Without this the first
    // contact would remove it and HitLife would not be tested.
    a->master->SetDestructibleCollision(AMMOCOLLISION_NOTHING);
    Touch(a, c1);
    Step(a, 0.01f);
    EXPECT_FALSE(a->removed);
    EXPECT_EQ(c1->life, 1000.0f);
    // A second crate, because touching c1 again in the next step would be the same contact going
    // on and not a new hit.
    Touch(a, c2);
    Step(a, 0.01f);
    EXPECT_TRUE(a->removed);

    // A damage template: damages x 1 once per new contact with DamageByHit...
    AMMOMASTER* shot = Template("shot", P("DamageTemplate", "shot") + P("HitLife", "0") +
                                            P("DestructibleCollision", "NOTHING"));
    DESTRUCTIBLE* c3 = MakeActor("c3", "crate");
    AMMO* b = Fired(shot);
    // Three touches of one crate in successive steps are one contact, so the crate pays 6 once and
    // not 18.
    for (int i = 0; i < 3; ++i) {
        Touch(b, c3);
        Step(b, 0.1f);
    }
    EXPECT_FLOAT_EQ(c3->life, 994.0f);
    // ...and damages x dt every step of a resting contact without it.
    AMMOMASTER* burn = Template("burn", P("DamageTemplate", "shot") + P("HitLife", "0") + P("DamageByHit", "false") +
                                            P("DestructibleCollision", "NOTHING"));
    DESTRUCTIBLE* c4 = MakeActor("c4", "crate");
    AMMO* d = Fired(burn);
    // Four steps of 0.25 s at 6 per second take 6 in all, spread over the contact.
    for (int i = 0; i < 4; ++i) {
        Touch(d, c4);
        Step(d, 0.25f);
    }
    EXPECT_NEAR(c4->life, 1000.0f - 4 * 6 * 0.25f, 1e-3f);
}

TEST_F(Ammo, ContactsByKindAndTeam)
{
    AMMOMASTER* t = Template("k", P("DamageTemplate", "shot") + P("HitLife", "0"));
    struct CASE {
        const char* name;
        bool hitFriends, friendlyFire;
        int32_t targetTeam;
        bool dies;
        float life;
    };
    // The two flags are independent. HitFriends decides whether a teammate stops the projectile,
    // FriendlyFire whether it is hurt. An enemy loses 6 life either way, and with HitLife 0 the
    // projectile outlives that hit.
    const CASE cases[] = {
        {"enemy", false, false, TEAM_AI0, false, 994.0f},
        {"friend kept", false, false, TEAM_PLAYER0, false, 1000.0f},
        {"friend kills shot", true, false, TEAM_PLAYER0, true, 1000.0f},
        {"friendly fire", false, true, TEAM_PLAYER0, false, 994.0f},
    };
    SHOOTER* owner = Shooter("owner", TEAM_PLAYER0);
    int n = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one template and the flags live in it, so they are set anew before each
        // shot and cleared after the loop.
        t->SetHitFriends(c.hitFriends);
        t->SetFriendlyFire(c.friendlyFire);
        // A fresh target each round starts with full life and no earlier contact.
        SHOOTER* target = Shooter(("t" + std::to_string(n++)).c_str(), c.targetTeam);
        AMMO* a = Fired(t, owner);
        Touch(a, target);
        Step(a, 0.1f);
        EXPECT_EQ(a->removed, c.dies);
        EXPECT_FLOAT_EQ(target->life, c.life);
    }
    t->SetHitFriends(false);
    t->SetFriendlyFire(false);

    // Fired from inside its shooter with DamageByHit: no hit while they keep touching.
    t->SetFriendlyFire(true);
    // Friendly fire is on at this point, so the untouched life comes from the rule about starting
    // inside the shooter and not from the team check.
    AMMO* inside = Fired(t, owner);
    for (int i = 0; i < 3; ++i) {
        Touch(inside, owner);
        Step(inside, 0.1f);
    }
    EXPECT_FLOAT_EQ(owner->life, 1000.0f);

    // Doors take nothing; the projectile still reacts as to a destructible.
    auto* door = dynamic_cast<DOOR*>(scene.CreateActor(DOOR::s_actorTypeIndex));
    door->SetName("door");
    door->SetDestructibleTemplate(LITESTRING("crate"));
    door->OnCreate();
    AMMO* d = Fired(t);
    Touch(d, door);
    Step(d, 0.1f);
    // The door uses the crate template and its life of 1000, so a destructible treated the
    // ordinary way would be at 994 here.
    EXPECT_FLOAT_EQ(door->life, 1000.0f);
    EXPECT_TRUE(d->removed); // DestructibleCollision KILL
}

TEST_F(Ammo, PlatformsCountAgainAndProjectilesEndTheExamination)
{
    AMMOMASTER* t = Template("p", P("DamageTemplate", "shot") + P("HitLife", "0") + P("TimeLife", "0") +
                                      P("PlatformCollision", "BOUNCE") + P("BounceRatio", "1"));
    auto* platform = dynamic_cast<PLATFORM*>(scene.CreateActor(PLATFORM::s_actorTypeIndex));
    platform->OnCreate();
    AMMO* a = Fired(t);
    // The normal points against the flight along +z, as for a wall met head on.
    Touch(a, platform, VECTOR3(0, 0, -1));
    Step(a, 0.01f);
    EXPECT_EQ(a->bounces, 1);
    // Still touching 0.03 s later: not new; 0.2 s later it counts again.
    kernel.gameTime += 0.03f;
    Touch(a, platform, VECTOR3(0, 0, -1));
    Step(a, 0.01f);
    EXPECT_EQ(a->bounces, 1);
    // The game clock does the spacing: 0.23 s have passed since the first contact, while the steps
    // themselves add up to just 0.03 s.
    kernel.gameTime += 0.2f;
    Touch(a, platform, VECTOR3(0, 0, -1));
    Step(a, 0.01f);
    EXPECT_EQ(a->bounces, 2);

    // Another projectile: PlatformCollision, and the contacts after it are not examined.
    AMMO* other = Fired(Template("other", P("TimeLife", "0")));
    DESTRUCTIBLE* crate = MakeActor("crate1", "crate");
    AMMO* b = Fired(t);
    // Moves the clock well past the interval, so spacing cannot be what holds a contact back
    // below.
    kernel.gameTime += 1.0f;
    // The order matters. The projectile is queued first and ends the examination, so the crate
    // behind it is never reached and keeps its 1000.
    Touch(b, other, VECTOR3(0, 0, -1));
    Touch(b, crate);
    Step(b, 0.01f);
    EXPECT_EQ(b->bounces, 1);
    EXPECT_FLOAT_EQ(crate->life, 1000.0f);
}

TEST_F(Ammo, BouncesMatchNumPyAndCountOncePerInterval)
{
    AMMOMASTER* t = Template("bb", P("TimeLife", "0") + P("HitLife", "0") + P("DestructibleCollision", "BOUNCE") +
                                       P("BounceRatio", "0.6") + P("MaxBounces", "2") +
                                       P("BounceDamageRatio", "0.5") + P("DamageTemplate", "shot") +
                                       P("OnBounce", "bounce"));
    DESTRUCTIBLE* wall = MakeActor("wall", "crate");
    AMMO* a = Fired(t, nullptr, VECTOR3(), VECTOR3(3, -1, 10));
    // Brought to unit length because both the projectile and the script mirror the velocity about
    // it.
    const VECTOR3 n = VECTOR3(0.2f, 0.3f, -1.0f).GetNormalized();
    // Saved before the step, which replaces the velocity with the mirrored one.
    const VECTOR3 v0 = a->GetVel();
    // Clears the record so that the list below holds this bounce's script alone.
    Runs();
    Touch(a, wall, n);
    Step(a, 0.01f);
    EXPECT_EQ(Runs(), (std::vector<std::string>{"bounce@" + std::string(a->GetName())}));
    std::ostringstream in;
    in.precision(9);
    in << n.x << ' ' << n.y << ' ' << n.z << ' ' << v0.x << ' ' << v0.y << ' ' << v0.z << " 0.6\n";
    const std::vector<std::string> lines = Oracle("bounce", in.str());
    ASSERT_EQ(lines.size(), 1u);
    std::istringstream out(lines[0]);
    VECTOR3 expected;
    out >> expected.x >> expected.y >> expected.z;
    ExpectNear(a->GetVel(), expected, 1e-5f);
    // The first contact deals the full 6, as no bounce has yet reduced the damage.
    EXPECT_FLOAT_EQ(wall->life, 994.0f);

    // A second bounce 0.05 s later counts as the same one.
    kernel.gameTime += 0.05f;
    // A new crate makes this a new contact, so it is the interval between bounces that keeps the
    // count at 1.
    Touch(a, MakeActor("wall2", "crate"), n);
    Step(a, 0.01f);
    EXPECT_EQ(a->bounces, 1);
    // After 0.1 s: damages x 0.5^1 and a second bounce; the third passes MaxBounces.
    kernel.gameTime += 0.2f;
    DESTRUCTIBLE* wall3 = MakeActor("wall3", "crate");
    Touch(a, wall3, n);
    Step(a, 0.01f);
    EXPECT_EQ(a->bounces, 2);
    // One bounce lies behind it, so the damage is 6 x 0.5 = 3.
    EXPECT_FLOAT_EQ(wall3->life, 997.0f);
    EXPECT_FALSE(a->removed);
    kernel.gameTime += 0.2f;
    Touch(a, MakeActor("wall4", "crate"), n);
    Step(a, 0.01f);
    // MaxBounces 2 allows two bounces; the third contact removes the projectile instead of
    // mirroring it again.
    EXPECT_TRUE(a->removed);
}

TEST_F(Ammo, BounceAtRestStaysFinite)
{
    // MaxSpeed 0 stops the projectile; its bounce has no direction to mirror.
    AMMOMASTER* t = Template("rest", P("TimeLife", "0") + P("HitLife", "0") + P("MaxSpeed", "0") +
                                         P("DestructibleCollision", "BOUNCE") + P("OnBounce", "bounce"));
    AMMO* a = Fired(t);
    // This step applies MaxSpeed 0, so the contact below meets a projectile with no velocity at
    // all.
    Step(a, 0.1f);
    Runs();
    Touch(a, MakeActor("w", "crate"), VECTOR3(0, 0, -1));
    Step(a, 0.1f);
    // The bounce still counts and its script still runs, although there is nothing to mirror.
    EXPECT_EQ(a->bounces, 1);
    EXPECT_EQ(a->GetVel(), VECTOR3());
    // Normalising a zero velocity would give NaN, which the next move would carry into the
    // position.
    EXPECT_TRUE(std::isfinite(a->GetPos().z));
    EXPECT_EQ(Runs().size(), 1u);
}

TEST_F(Ammo, ExplosionIsAForceFieldWhileActive)
{
    // Made before the shot, since the projectile enters itself in the manager's field list when it
    // becomes active.
    PHYSICMANAGER physics;
    AMMOMASTER* t = Template("boom", P("AmmoBehavior", "EXPLOSION") + P("StartScale", "2") +
                                         P("ScaleExplosionFactor", "3") + P("PhsyicForce", "50") +
                                         "<p n=\"PhysicCenter\">0 1 0</p>" + P("TimeLife", "0"));
    AMMO* a = Fired(t, nullptr, VECTOR3(1, 0, 0), VECTOR3(1, 0, 5));
    ASSERT_EQ(physics.FieldObjects().size(), 1u);
    EXPECT_EQ(physics.FieldObjects()[0], static_cast<PHYSICFIELDOBJECT*>(a));
    Step(a, 0.1f);
    // The outer radius is StartScale 2 x ScaleExplosionFactor 3, and the inner one is 95% of that.
    // The strength is the template's force with its sign turned, which makes the field push and
    // not pull.
    EXPECT_FLOAT_EQ(a->outerRadius, 6.0f);
    EXPECT_FLOAT_EQ(a->innerRadius, 6.0f * 0.95f);
    EXPECT_FLOAT_EQ(a->strength, -50.0f);
    ExpectNear(a->centre, a->GetPos() + VECTOR3(0, 1, 0), 1e-6f);
    // A body inside is pushed away from the centre, with its mass; one outside feels nothing.
    const VECTOR3 inside = a->ForceAt(a->centre + VECTOR3(0, 0, 2), 3.0f);
    // The force is 50 x mass 3. The point is 2 units from the centre, within the inner radius of
    // 5.7, and gets the full strength. The next point, 7 units away, lies beyond the outer radius
    // of 6.
    EXPECT_FLOAT_EQ(inside.z, 150.0f);
    EXPECT_FLOAT_EQ(inside.x, 0.0f);
    EXPECT_EQ(a->ForceAt(a->centre + VECTOR3(0, 0, 7), 3.0f), VECTOR3());
    a->SetActive(false);
    EXPECT_TRUE(physics.FieldObjects().empty());
    a->SetActive(true);
    EXPECT_EQ(physics.FieldObjects().size(), 1u);
    // The actors are deleted here, while the local physics manager still exists, so the projectile
    // can leave the list; the fixture's scene outlives that manager.
    scene.DeleteAllActors();
    EXPECT_TRUE(physics.FieldObjects().empty());
}

// The explosion's field reaches a Bullet body through the physics step: the body inside the radius
// gains the field's force over one step beyond what an equal body outside it gains (gravity).
TEST_F(Ammo, AnExplosionPushesABulletBody)
{
    RegisterPhysicBulletMaster();
    InstallPhysicsActors();
    // A static hook, set before any body is made so that the links created below are Bullet ones.
    PHYSICMANAGER::s_createLink = &PHYSICBULLETMANAGER::CreateLink;
    auto* physics = new PHYSICBULLETMANAGER();
    physics->hasTemplateFile = true;
    registry->AddManager(physics, "PHYSIC", 0x10);
    physics->CreateWorld();
    physics->SetPhysicsEnabled(true);
    auto* body = static_cast<PHYSICBULLETMASTER*>(physics->CreateAndAddMaster("crate_body"));
    body->SetType(kPhysicDynamic);
    // The same mass of 2 is repeated in ForceAt and in the division at the end; the three must
    // change together.
    body->SetMass(2.0f);
    auto* colliders = new CPRIMITIVE3MANAGER();
    registry->AddManager(colliders, "CPRIMITIVE3", 0x02);
    static_cast<CPRIMITIVE3MASTER*>(colliders->CreateAndAddMaster("hull"))->SetPrimitiveType(CPRIMITIVE3::kSphere);
    // The length of the physics step, and so the time over which the expected gain is worked out.
    kernel.gameStep = 1.0f / 60.0f;

    DESTRUCTIBLE* bodies[2] = {};
    // The first place is within the field's radius of 6, the second about 39 units from the
    // explosion. Both bodies are otherwise set up alike.
    const VECTOR3 places[2] = {VECTOR3(1.0f, 0.5f, 7.0f), VECTOR3(40.0f, 0.5f, 0.0f)};
    for (int i = 0; i < 2; ++i) {
        DESTRUCTIBLE* d = bodies[i] = MakeActor(i ? "far" : "near", "crate");
        d->SetActivation(ACTIVATION_MANUALLY);
        d->SetDeactivation(DEACTIVATION_MANUALLY);
        d->SetPos(places[i]);
        d->SetActive(true);
        // The collider and the physics template go in before SyncPhysics. The assertion after it
        // makes sure that a dynamic link came of it, since the velocities are read through that
        // link.
        d->SetResources(0, LITESTRING("CLP3:hull"));
        d->SetPhysicMaster(LITESTRING("crate_body"));
        d->SetPhysic(true);
        d->SyncPhysics();
        ASSERT_TRUE(d->physicLink && d->HasDynamicPhysics());
    }
    AMMOMASTER* t = Template("boom", P("AmmoBehavior", "EXPLOSION") + P("StartScale", "2") +
                                         P("ScaleExplosionFactor", "3") + P("PhsyicForce", "50") +
                                         P("TimeLife", "0"));
    AMMO* a = Fired(t, nullptr, VECTOR3(1, 0, 5), VECTOR3(1, 0, 6));
    // The radius and strength are worked out during a tick, so the projectile is stepped once
    // before the physics runs.
    Step(a, 0.1f);
    ASSERT_GT(a->outerRadius, 3.0f);

    VECTOR3 before[2], after[2];
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(bodies[i]->physicLink->GetLinearVelocity(before[i]));
    physics->PrePhysicUpdate();
    physics->PhysicStep();
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(bodies[i]->physicLink->GetLinearVelocity(after[i]));
    // Taking away what the far body gained removes gravity and anything else that acts on both
    // alike, leaving the field's share.
    const VECTOR3 gained = (after[0] - before[0]) - (after[1] - before[1]);
    const VECTOR3 force = a->ForceAt(places[0], 2.0f);
    ASSERT_GT(force.z, 0.0f) << "away from the centre";
    // The gain is force x time / mass. With strength 50 and mass 2 the force is 100, so one step
    // of 1/60 s adds about 0.83 units per second.
    ExpectNear(gained, force * (kernel.gameStep / 2.0f), 1e-4f);
}

TEST_F(Ammo, EnemyProjectilesAreListedWhileActive)
{
    AMMOMASTER* t = Template("spit", P("TimeLife", "0"));
    t->SetBoundingBox(VECTOR3(-0.5f, -1, -0.25f), VECTOR3(0.5f, 1, 0.25f));
    SHOOTER* spirit = Shooter("spirit", TEAM_AI0);
    SHOOTER* player = Shooter("player", TEAM_PLAYER0);
    AMMO* enemy = Fired(t, spirit);
    AMMO* friendly = Fired(t, player);
    // Two projectiles are in flight and one is listed: the list takes the AI team's and leaves out
    // the player's.
    ASSERT_EQ(AMMO::EnemyProjectiles().size(), 1u);
    EXPECT_EQ(&AMMO::EnemyProjectiles().front(), enemy);
    // The radius is the largest half extent of the box, here 1 along y, and not the half diagonal,
    // which would be about 1.15.
    EXPECT_FLOAT_EQ(enemy->BoundingRadius(), 1.0f);
    // The link is part of the projectile itself, so it can tell directly whether it is listed.
    EXPECT_FALSE(friendly->is_linked());
    enemy->SetActive(false);
    EXPECT_TRUE(AMMO::EnemyProjectiles().empty());
    // Activating again must list it once more, and just once.
    enemy->SetActive(true);
    EXPECT_EQ(AMMO::EnemyProjectiles().size(), 1u);
    scene.DeleteAllActors();
    EXPECT_TRUE(AMMO::EnemyProjectiles().empty());
}

TEST_F(Ammo, CollisionPairsFileContactsOfDamageableKinds)
{
    auto* colliders = new CPRIMITIVE3MANAGER();
    registry->AddManager(colliders, "CPRIMITIVE3", 0x02);
    auto* sphere = static_cast<CPRIMITIVE3MASTER*>(colliders->CreateAndAddMaster("ball"));
    sphere->SetPrimitiveType(CPRIMITIVE3::kSphere);
    // Makes an active sphere at p in the given group and attaches it to the owner. A null owner
    // leaves it unattached, which is the "no owner" case.
    const auto place = [&](ACTOR* owner, const VECTOR3& p, int32_t group) {
        auto* c = static_cast<CPRIMITIVE3RESOURCE*>(sphere->AcquireCopy());
        c->SetPosition(p);
        c->SetActive(true);
        c->collisionGroup = group;
        if (owner)
            c->AttachToActor(owner->id);
        return c;
    };
    // OnCollision files contacts only while the game is in play; the end of the test switches this
    // off again.
    game.playing = true;
    AMMO* a = Fired(Template("c", P("TimeLife", "0")));
    CPRIMITIVE3RESOURCE* self = place(a, VECTOR3(0, 0, 0), 1);
    DESTRUCTIBLE* crate = MakeActor("crate", "crate");
    SHOOTER* enemy = Shooter("enemy", TEAM_AI0);
    ACTOR* plain = static_cast<ACTOR*>(scene.CreateActor(0));
    struct CASE {
        const char* name;
        ACTOR* owner;
        int32_t group;
        bool filed;
    };
    // The first and last cases use the same crate, so the group 0x4000 alone makes the difference
    // between them.
    const CASE cases[] = {
        {"destructible", crate, 1, true},  {"shooter", enemy, 1, true},   {"plain actor", plain, 1, false},
        {"no owner", nullptr, 1, false},   {"skippable", crate, 0x4000, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared by hand each round: no Step runs here to consume the contacts, and they would
        // pile up over the cases.
        a->pendingContacts.clear();
        a->contactsSeen = false;
        COLLISIONPAIR pair{self, place(c.owner, VECTOR3(0, 0, 0.5f), c.group)};
        a->OnCollision(&pair);
        // The flag goes up for a contact that is not filed too, so it cannot stand for a non-empty
        // list.
        EXPECT_TRUE(a->contactsSeen);
        ASSERT_EQ(a->pendingContacts.size(), c.filed ? 1u : 0u);
        if (c.filed) {
            EXPECT_EQ(a->pendingContacts[0].other, c.owner->id);
            // The contact point is the projectile's own position, not a point between the two
            // spheres, which lie 0.5 apart.
            EXPECT_EQ(a->pendingContacts[0].point, a->GetPos());
        }
    }
    // Nothing while the game is not in play.
    game.playing = false;
    a->pendingContacts.clear();
    a->contactsSeen = false;
    // The same crate and group as the case that was filed above, so the missing contact is due to
    // the game not being in play.
    COLLISIONPAIR pair{self, place(crate, VECTOR3(0, 0, 0.5f), 1)};
    a->OnCollision(&pair);
    EXPECT_FALSE(a->contactsSeen);
    EXPECT_TRUE(a->pendingContacts.empty());
}

// Stands in for the navigation mesh: it installs itself as the one sink while it lives and clears
// the pointer when it goes, so nothing calls a dead object. It notes which actor registered and
// ignores the boxes, capsules and flag.
struct OBSTACLERECORDER : NAVOBSTACLESINK {
    OBSTACLERECORDER() { s_instance = this; }
    ~OBSTACLERECORDER() override { s_instance = nullptr; }
    void RegisterActorColliders(QUADTREEACTOR* actor, const std::vector<NAVOBSTACLEBOX>&,
                                const std::vector<NAVOBSTACLECAPSULE>&, bool) override
    {
        calls.push_back(actor);
    }
    std::vector<QUADTREEACTOR*> calls;
};

TEST_F(Ammo, NavmeshProjectilesAreObstaclesInsteadOfListed)
{
    OBSTACLERECORDER navmesh;
    AMMOMASTER* t = Template("wall", P("TimeLife", "0") + P("RegisterInNavmesh", "1"));
    SHOOTER* spirit = Shooter("spirit", TEAM_AI0);
    AMMO* a = Fired(t, spirit);
    // The shooter is on an AI team, so without RegisterInNavmesh this projectile would be listed.
    EXPECT_TRUE(AMMO::EnemyProjectiles().empty());
    ASSERT_EQ(navmesh.calls.size(), 1u);
    EXPECT_EQ(navmesh.calls[0], static_cast<QUADTREEACTOR*>(a));
    a->SetActive(false);
    // Deactivating calls the sink a second time, for the same projectile.
    EXPECT_EQ(navmesh.calls.size(), 2u);
    a->SetActive(false);
    // Deactivating what is already inactive changes nothing, so the sink is not called again.
    EXPECT_EQ(navmesh.calls.size(), 2u);
}

TEST_F(Ammo, BeamPassagesRunTheirScriptOnceEach)
{
    AMMOMASTER* child = Template("child", P("TimeLife", "0"));
    ASSERT_NE(child, nullptr);
    AMMOMASTER* t = Template("merge", P("TimeLife", "0") + P("OnHitFusionBeam", "beam"));
    AMMO* a = Fired(t);
    // Passages are stored and wait for the next Step, which runs the script for each and then
    // empties the list.
    a->AddBeamHit(VECTOR3(0, 0, 4), VECTOR3(1, 0, 0), SAFEID());
    a->AddBeamHit(VECTOR3(4, 0, 0), VECTOR3(2, 0, 0), SAFEID());
    Runs();
    Step(a, 0.01f);
    const std::string self = "beam@" + std::string(a->GetName());
    // Both entries read the same, because the record holds the script and the projectile's name
    // and not the passage.
    EXPECT_EQ(Runs(), (std::vector<std::string>{self, self}));
    EXPECT_TRUE(a->beamHits.empty());
    Step(a, 0.01f);
    EXPECT_TRUE(Runs().empty());

    // Outside the script the command reports and answers false.
    EXPECT_FALSE(a->CreateAmmoOnFusionBeam("child"));
    EXPECT_TRUE(Reported("cannot use if no merging weapons"));
    // Inside it fires along the passage.
    const BEAMHIT hit{SAFEID(), VECTOR3(1, 0, 0), VECTOR3(0, 0, 4)};
    // Puts a passage in place by hand, as it would be while the script runs. The pointer refers to
    // a local, so it is cleared again right after the call.
    a->currentBeamHit = &hit;
    EXPECT_TRUE(a->CreateAmmoOnFusionBeam("child"));
    a->currentBeamHit = nullptr;
}

TEST_F(Ammo, ChildProjectilesTakeTheCreatorsShooter)
{
    AMMOMASTER* t = Template("parent", P("TimeLife", "0"));
    Template("kid", P("TimeLife", "0"));
    SHOOTER* spirit = Shooter("spirit", TEAM_AI0);
    AMMO* a = Fired(t, spirit);
    EXPECT_FALSE(AMMO::CreateAmmo(VECTOR3(), VECTOR3(0, 0, 1), a, "missing"));
    EXPECT_TRUE(Reported("Ammo master:missing not found"));
    // No scene to make the projectile in: reported, and the answer says nothing was launched.
    ISCENE* const saved = g_Scene;
    // The scene is a global the whole fixture uses, so it is put back straight after the one call
    // that must fail.
    g_Scene = nullptr;
    EXPECT_FALSE(AMMO::CreateAmmo(VECTOR3(), VECTOR3(0, 0, 1), a, "kid"));
    g_Scene = saved;
    EXPECT_TRUE(Reported("Could not create ammo!"));
    // The second vector is a direction and not a target: taken as a target it would equal the
    // start and give no direction to fly in.
    ASSERT_TRUE(AMMO::CreateAmmo(VECTOR3(1, 0, 0), VECTOR3(1, 0, 0), a, "kid"));
    AMMO* kid = nullptr;
    // CreateAmmo answers only whether it launched, so the child is found through the list. Parent
    // and child are both there, as both belong to the AI team.
    for (AMMO& e : AMMO::EnemyProjectiles())
        if (&e != a)
            kid = &e;
    ASSERT_NE(kid, nullptr);
    // The child answers to the parent's shooter and not to the parent itself, so later team checks
    // treat it like any other shot of that shooter.
    EXPECT_EQ(kid->shooter, spirit->id);
    EXPECT_EQ(kid->team, TEAM_AI0);
    ExpectNear(kid->GetVel(), VECTOR3(10, 0, 0), 1e-5f);
}

TEST_F(Ammo, ExtremeTemplatesStepCleanly)
{
    // Seven values for ten keys make 70 templates, each with one extreme key and the rest left at
    // their usual values.
    const char* values[] = {"0", "-1", "1e30", "-1e30", "nan", "inf", "-inf"};
    const char* keys[] = {"StartSpeed", "Aceleration", "MaxSpeed", "MinSpeed", "StartScale",
                          "ScaleSpeed", "ScaleMax",    "TimeLife", "HitLife",  "ScaleExplosionFactor"};
    int n = 0;
    DESTRUCTIBLE* wall = MakeActor("wall", "crate");
    for (const char* key : keys)
        for (const char* value : values) {
            AMMOMASTER* t = Template(("x" + std::to_string(n++)).c_str(),
                                     P(key, value) + P("DestructibleCollision", "BOUNCE") +
                                         P("AmmoBehavior", "EXPLOSION"));
            AMMO* a = Fired(t, nullptr, VECTOR3(), VECTOR3(0, 0.5f, 1));
            // For nan and the infinities the flight may itself go non-finite, so those runs ask
            // only that stepping gets through.
            const bool finite = std::isfinite(std::strtof(value, nullptr));
            for (int i = 0; i < 100 && !a->removed; ++i) {
                if (i % 10 == 0)
                    Touch(a, wall, VECTOR3(0, 0, -1));
                // Longer than the 0.1 s between bounces, so the touches, ten steps apart, count as
                // separate ones.
                kernel.gameTime += 0.2f;
                Step(a, 0.016f);
                // Finite tuning keeps the flight finite, a bounce at rest included.
                if (finite) {
                    const VECTOR3 v = a->GetVel(), p = a->GetPos();
                    ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) << key << "=" << value;
                    ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << key << "=" << value;
                }
            }
        }
    scene.DeleteAllActors();
    EXPECT_TRUE(AMMO::EnemyProjectiles().empty());
}

TEST_F(Ammo, SweepFindsThinWallsCrossedWithinAStep)
{
    // One triangle across z = 1, crossed by a projectile going from z 0 to z 2 in one step.
    COLLISIONMESHMASTER wallMaster("wall");
    vossik::test::QCOMESH tri;
    tri.vertices = {{-10, -10, 1}, {10, -10, 1}, {0, 10, 1}};
    tri.faces = {{{0, 1, 2}, 0}};
    const std::vector<uint8_t> bytes = vossik::test::QCOWRITER::Write(tri);
    ASSERT_TRUE(wallMaster.ReadCollisionMesh(bytes.data(), bytes.size(), "wall"));
    COLLISIONMESHRESOURCE wall(&wallMaster);
    auto* platform = dynamic_cast<PLATFORM*>(scene.CreateActor(PLATFORM::s_actorTypeIndex));
    platform->OnCreate();
    // With a manual box the bounds are the ones given here, z 0 to 2, around a triangle that has
    // no thickness of its own. They are set before the entry goes into the quadtree.
    platform->SetBoundingBoxMode(BOXMODE_MANUALLY);
    platform->SetBoundingBoxMin(VECTOR3(-10, -10, 0));
    platform->SetBoundingBoxMax(VECTOR3(10, 10, 2));
    game.quadTree.SetLevel(VECTOR3(), VECTOR3(64, 0, 64), 3);
    game.quadTree.AddToQuadTree(platform->quadEntry);
    platform->quadEntry.mesh = &wall;

    struct CASE {
        const char* name;
        int32_t category;
        const char* mask;
        bool bounces;
    };
    // A mask of 0 accepts any category; otherwise one shared bit is enough, as with 3 and 2. The
    // 0x4000 bit rules the mesh out even for mask 0.
    const CASE cases[] = {
        {"any mask", 1, "0", true},
        {"shared bit", 3, "2", true},
        {"other bits", 1, "2", false},
        {"skipped category", 0x4000 | 1, "0", false},
    };
    int n = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        platform->quadEntry.meshCategory = c.category;
        AMMOMASTER* t = Template(("sweep" + std::to_string(n++)).c_str(),
                                 P("TimeLife", "0") + P("PlatformCollision", "BOUNCE") + P("BounceRatio", "1") +
                                     P("MeshCollisionMask", c.mask));
        // No contact is queued by hand in this test, so a bounce can come from the sweep alone.
        AMMO* a = Fired(t, nullptr, VECTOR3(0, 0, 0), VECTOR3(0, 0, 10));
        kernel.gameTime += 1.0f;
        // Speed 10 for 0.2 s covers 2 units. The triangle at z 1 touches neither end of the move,
        // only the path between them.
        Step(a, 0.2f);
        EXPECT_EQ(a->bounces, c.bounces ? 1 : 0);
        // BounceRatio 1 keeps the speed, so a bounce turns 10 into -10 and a miss leaves it as it
        // was.
        EXPECT_NEAR(a->GetVel().z, c.bounces ? -10.0f : 10.0f, 1e-4f);
    }
}

// KeepOverGround: a falling projectile is held OverGroundDistance over the floor actor under it
// (the game's ground query through its quadtree) and flies on level; past the floor's edge it
// falls again. Without the key it falls through. The floor's mesh is of the group the sweep
// passes over, so only the ground rule meets it.
TEST_F(Ammo, KeepOverGroundHoldsAFallingProjectileOverTheFloor)
{
    COLLISIONMESHMASTER floorMaster("floor");
    vossik::test::QCOMESH quad;
    quad.vertices = {{-10, 0, -10}, {10, 0, -10}, {10, 0, 10}, {-10, 0, 10}};
    quad.faces = {{{0, 1, 2}, 0}, {{0, 2, 3}, 0}, {{0, 2, 1}, 0}, {{0, 3, 2}, 0}}; // both sides
    const std::vector<uint8_t> bytes = vossik::test::QCOWRITER::Write(quad);
    ASSERT_TRUE(floorMaster.ReadCollisionMesh(bytes.data(), bytes.size(), "floor"));
    COLLISIONMESHRESOURCE mesh(&floorMaster);
    auto* platform = dynamic_cast<PLATFORM*>(scene.CreateActor(PLATFORM::s_actorTypeIndex));
    platform->OnCreate();
    // Marks the platform as floor, which is what the ground query looks for.
    platform->actorFlags |= kActorFloor;
    platform->SetBoundingBoxMode(BOXMODE_MANUALLY);
    // The mesh is flat at y 0; the box gives the entry one unit of height above and below it.
    platform->SetBoundingBoxMin(VECTOR3(-10, -1, -10));
    platform->SetBoundingBoxMax(VECTOR3(10, 1, 10));
    game.quadTree.SetLevel(VECTOR3(), VECTOR3(64, 0, 64), 3);
    game.quadTree.AddToQuadTree(platform->quadEntry);
    platform->quadEntry.mesh = &mesh;
    platform->quadEntry.meshCategory = 0x4000 | 1;

    int n = 0;
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "kept over the ground" : "plain");
        AMMOMASTER* t = Template(("ground" + std::to_string(n++)).c_str(),
                                 P("TimeLife", "0") + P("StartSpeed", "8") + "<p n=\"Gravity\">0 -10 0</p>" +
                                     P("KeepOverGround", keep ? "1" : "0") + P("OverGroundDistance", "1"));
        // It starts at 1.5, half a unit above the height it is to be held at, so it first falls
        // freely and is then caught.
        AMMO* a = Fired(t, nullptr, VECTOR3(0, 1.5f, -8), VECTOR3(0, 1.5f, 8));
        for (int i = 0; i < 40; ++i)
            Step(a, 0.05f);
        // 40 steps of 0.05 s at speed 8 cover 16 units, from z -8 to z 8, two units short of the
        // floor's edge.
        ASSERT_NEAR(a->GetPos().z, 8.0f, 1e-3f) << "still over the floor";
        if (!keep) {
            // Two seconds of gravity 10 take it about 20 units down, straight through the floor.
            EXPECT_LT(a->GetPos().y, 0.0f);
            continue;
        }
        EXPECT_NEAR(a->GetPos().y, 1.0f, 1e-4f);
        // The falling speed is taken away as well as the height corrected; otherwise gravity would
        // build up while it is held and it would drop fast at the edge.
        EXPECT_FLOAT_EQ(a->GetVel().y, 0.0f);
        EXPECT_NEAR(a->GetVel().z, 8.0f, 1e-3f);
        // Another second carries it to about z 16. It passes the edge at z 10 after 0.25 s and
        // falls for the rest.
        for (int i = 0; i < 20; ++i)
            Step(a, 0.05f);
        EXPECT_GT(a->GetPos().z, 10.0f);
        EXPECT_LT(a->GetPos().y, 0.5f) << "past the edge it falls";
    }
    // The entry leaves the tree while the mesh it points to, a local of this test, still exists.
    game.quadTree.RemoveFromQuadTree(platform->quadEntry);
}

TEST_F(Ammo, FollowedProjectilesNeedTheShootersCamera)
{
    AMMOMASTER* t = Template("cam", P("TimeLife", "0") + P("Follow", "1"));
    SHOOTER* player = Shooter("player", TEAM_PLAYER0);
    // The shooter has no camera yet, so Follow finds nothing to steer and the handle stays unset.
    AMMO* unseen = Fired(t, player);
    EXPECT_FALSE(player->GetFollowedAmmo().IsSet());
    EXPECT_EQ(player->GetCamera(), nullptr);
    EXPECT_EQ(player->GetFollowedProjectile(), nullptr);
    auto* camera = dynamic_cast<SHOOTERCAMERA*>(scene.CreateActor(SHOOTERCAMERA::s_actorTypeIndex));
    ASSERT_NE(camera, nullptr);
    // The camera handle is set directly; it must be there before the next shot, as the launch is
    // when it is looked up.
    player->camera = camera->id;
    EXPECT_EQ(player->GetCamera(), camera);
    AMMO* followed = Fired(t, player);
    EXPECT_EQ(player->GetFollowedAmmo(), followed->id);
    EXPECT_EQ(player->GetFollowedProjectile(), followed);
    EXPECT_NE(unseen, followed);
    // The launch also switches the camera to the behaviour that follows the projectile.
    EXPECT_STREQ(camera->GetCameraBehavior()->GetName(), "FOLLOWBULLET");
    // Without Follow the handle stays.
    Fired(Template("plain2", P("TimeLife", "0")), player);
    EXPECT_EQ(player->GetFollowedAmmo(), followed->id);

    // Handles that name nothing of the kind answer null: another kind of actor, one that has gone,
    // none at all.
    auto* plain = static_cast<ACTOR*>(scene.CreateActor(0));
    auto* gone = static_cast<ACTOR*>(scene.CreateActor(0));
    // The id is copied first, since the actor should not be read for it after its removal.
    const SAFEID goneId = gone->id;
    scene.RemoveActor(gone);
    // The removed actor is still in memory while the scene is locked, yet its handle must already
    // answer null.
    for (const SAFEID& handle : {plain->id, goneId, SAFEID()}) {
        player->camera = handle;
        player->followedAmmo = handle;
        EXPECT_EQ(player->GetCamera(), nullptr);
        EXPECT_EQ(player->GetFollowedProjectile(), nullptr);
    }
    player->camera = followed->id;
    EXPECT_EQ(player->GetCamera(), nullptr) << "a projectile is no camera";
    player->followedAmmo = camera->id;
    EXPECT_EQ(player->GetFollowedProjectile(), nullptr) << "a camera is no projectile";
}

} // namespace
