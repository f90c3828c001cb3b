// The weapon's firing: burst timelines, delayed shots whose target went away, the forward vector
// a shot falls back on, bullets discounted per order or per projectile, lost projectiles, dead
// owners; aiming along a direction and the laser sight's pose (SciPy rotations as the oracle);
// melee hits during the owner's attack and weapon clashes; refused commands.
#include "../ShellCommand.h"
#include "DestructibleWorld.h"
#include "core/interfaces/IResources.h"
#include "core/interfaces/IScene.h"
#include "Resources/system/AttachableMaster.h"
#include "Resources/system/AttachableResource.h"
#include "animation/AnimationTemplates.h"
#include "animation/AttackMaster.h"
#include "collision/CPrimitive3Manager.h"
#include "collision/CPrimitive3Master.h"
#include "collision/CPrimitive3Resource.h"
#include "core/objects/CmdArgs.h"
#include "core/objects/EngineRunners.h"
#include "core/objects/SResult.h"
#include "game/common/GameConfig.h"
#include "game/destructibles/Destructible.h"
#include "game/characters/Shooter.h"
#include "game/weapons/Ammo.h"
#include "game/weapons/Weapon.h"
#include "game/weapons/WeaponMaster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace vossik_test;

namespace {

// A shooter that counts the bullets its weapons discount and says whether it aims in place.
class CREW : public SHOOTER {
public:
    // Replaces the base behaviour instead of extending it, so a test reads how many bullets the
    // discount rule asked for and nothing else changes.
    void ConsumeBullet() override { ++bullets; }
    bool ShowsLaserSight() const override { return true; }
    // The laser test flips the field behind this to turn the owner's aim on and off between
    // updates.
    bool IsAimingInPlace() const override { return aiming; }
    int bullets = 0;
    bool aiming = false;
};

// Tests build weapons either without an owner through MakeWeapon or in a shooter's slot through
// Arm, give the order themselves and then advance one actor at a time with Step. Projectiles are
// never stepped here, so they stay in the scene and later counts in the same test include them.
struct WeaponFiring : ::testing::Test, DESTRUCTIBLEWORLD {
    WeaponFiring()
    {
        // The kinds have to be in the registry before Load can fill them.
        for (const RESOURCEKIND& kind :
             {RESOURCEKIND{"AMMO", "AMMO", 0x10, true}, RESOURCEKIND{"WEAPON", "WEAP", 0x10, true}})
            registry->CreateKind(kind, GameTemplateKindFactory(kind.typeName));
        // No attack is loaded here; the melee fixture further down creates its own in this kind.
        registry->CreateKind(RESOURCEKIND{"ATTACK", "ATCK", 0x10, true}, AnimationTemplateKindFactory("ATTACK"));
        Load("AMMO", Object("AMMOMASTER", "bullet", P("TimeLife", "5")));
        // Each template isolates one rule. "burst" fires three shots 0.1 s apart, "delayed" holds
        // its shot for 0.5 s and does not take the weapon's direction, "pair" has two ammo slots,
        // "empty" names ammo that does not exist, and "blade" has no ammo at all but runs a script
        // on a hit.
        Load("WEAPON",
             Object("WEAPONMASTER", "burst",
                    P("AmmoTemplate", "bullet", 0) + P("AmmoCount", "3", 0) + P("AmmoFireReFireTime", "0.1", 0) +
                        P("AmmoFireReload", "1", 0)) +
                 Object("WEAPONMASTER", "single", P("AmmoTemplate", "bullet", 0) + P("AmmoFireReload", "0.5", 0)) +
                 Object("WEAPONMASTER", "delayed",
                        P("AmmoTemplate", "bullet", 0) + P("AmmoFireDelay", "0.5", 0) +
                            P("AmmoFireDirWeapon", "0", 0)) +
                 Object("WEAPONMASTER", "pair", P("AmmoTemplate", "bullet", 0) + P("AmmoTemplate", "bullet", 1)) +
                 Object("WEAPONMASTER", "empty", P("AmmoTemplate", "missing", 0)) +
                 Object("WEAPONMASTER", "blade", P("MaxRange", "1") + P("OnHit", "clash")));
        scene.Lock();
        // Shooters of this scene are crews.
        g_ActorTypes.factories[SHOOTER::s_actorTypeIndex] = []() -> ACTOR* { return new CREW(); };
        // Drops whatever loading reported, such as anything about the missing ammo of "empty", so
        // a test that reads the errors sees only its own.
        errors.Take();
    }
    // Pairs with the lock taken in the constructor. A test that unlocks in between has to lock
    // again before it ends.
    ~WeaponFiring() override { scene.Unlock(); }

    // Hands out the shared template, not a copy: a setter called on it affects each weapon that
    // uses the template for the rest of the test.
    WEAPONMASTER* W(const char* name)
    {
        return dynamic_cast<WEAPONMASTER*>(registry->FindManager("WEAPON")->FindMaster(name));
    }
    // The weapon has no owner, so directions and positions come from the weapon alone. The running
    // number keeps the names apart, and OnCreate is called by hand before the template is set.
    WEAPON* MakeWeapon(const char* templ, const VECTOR3& at = VECTOR3())
    {
        auto* w = dynamic_cast<WEAPON*>(scene.CreateActor(WEAPON::s_actorTypeIndex));
        w->SetName(("w" + std::to_string(n++)).c_str());
        w->OnCreate();
        w->SetPos(at);
        w->SetWeaponMaster(W(templ));
        return w;
    }
    // With manual activation and deactivation the shooter is active because the test says so, and
    // stays that way until told otherwise.
    CREW* MakeCrew(const char* name)
    {
        auto* s = MakeActor<CREW>(name, "");
        s->SetActivation(ACTIVATION_MANUALLY);
        s->SetDeactivation(DEACTIVATION_MANUALLY);
        s->SetActive(true);
        return s;
    }
    // Goes through the shooter's own slot code, so the weapon comes back owned and attached, with
    // a zero offset and no rotation. Tests that need another pose set it after this call.
    WEAPON* Arm(CREW* s, const char* templ, int32_t slot = 0)
    {
        s->CreateWeaponInSlot(slot, W(templ), VECTOR3(), QUATERNION(), VECTOR3(1, 1, 1), 1.0f, 1, 0, "");
        return s->GetWeapon(slot);
    }
    // The stamp rises by one on each call whatever dt is, so no two ticks share a stamp. It is not
    // a clock; only dt carries time.
    void Step(ACTOR* a, float dt)
    {
        stamp += 1.0f;
        a->Tick(dt, stamp);
    }
    // Projectiles flagged as removed may still sit in the table while the scene is locked, so they
    // are skipped. Callers take the last entry for the newest shot and therefore rely on the order
    // of the actor table.
    std::vector<AMMO*> Shots()
    {
        std::vector<AMMO*> out;
        ACTORTABLE& actors = scene.Actors();
        for (ACTOR* a = actors.First(); a; a = actors.Next(a))
            if (auto* ammo = dynamic_cast<AMMO*>(a); ammo && !ammo->removed)
                out.push_back(ammo);
        return out;
    }
    // Both sides are normalized first, so only the direction is compared and the projectile's
    // speed plays no part.
    static void ExpectDirection(const VECTOR3& got, const VECTOR3& want)
    {
        const VECTOR3 g = got.GetNormalized(), w = want.GetNormalized();
        EXPECT_NEAR(g.x, w.x, 1e-4f);
        EXPECT_NEAR(g.y, w.y, 1e-4f);
        EXPECT_NEAR(g.z, w.z, 1e-4f);
    }
    float stamp = 0.0f;
    int n = 0;
};

// Records when each new projectile shows up and since when the weapon has been ready without a
// break, then compares both with the template's times.
TEST_F(WeaponFiring, BurstTimelineShotsAndReadiness)
{
    struct CASE {
        const char* templ;
        std::vector<float> shots; // seconds after the order
        float readyAt;            // seconds after the last shot
    };
    const CASE cases[] = {
        {"burst", {0.0f, 0.1f, 0.2f}, 1.0f},
        {"single", {0.0f}, 0.5f},
    };
    // Each re-fire timer starts afresh when it fires, so shot k may lag by up to k steps.
    const float dt = 1.0f / 128.0f;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.templ);
        WEAPON* w = MakeWeapon(c.templ);
        // Shots of the previous case are still in the scene, so new ones are found by growth of
        // the count and not by its value.
        const size_t before = Shots().size();
        ASSERT_TRUE(w->Fire(VECTOR3(), false));
        std::vector<float> times;
        // Without a delay the first shot leaves inside Fire itself, before any step, and is booked
        // at time 0.
        if (Shots().size() > before)
            times.push_back(0.0f);
        float readySince = -1.0f;
        size_t seen = Shots().size();
        // 200 steps of 1/128 s are about 1.56 s. The longer case needs roughly 1.22 s: two re-fire
        // waits of 0.1 s, one second of reload and a few steps of lag.
        for (int i = 1; i <= 200; ++i) {
            Step(w, dt);
            // The step is a power of two, so this product is exact and the clock adds no rounding
            // error of its own.
            const float t = i * dt;
            if (Shots().size() > seen) {
                for (size_t k = seen; k < Shots().size(); ++k)
                    times.push_back(t);
                seen = Shots().size();
            }
            // Holds the start of the current ready stretch. Any step that is not ready resets it,
            // so a short ready moment between two shots of a burst would not count as the end of
            // the reload.
            if (w->ready && readySince < 0.0f)
                readySince = t;
            if (!w->ready)
                readySince = -1.0f;
        }
        ASSERT_EQ(times.size(), c.shots.size());
        // The window for shot k runs from its nominal time to k steps later. For k = 1 a wait of
        // 0.1 s is 12.8 steps, so the shot comes at step 13, at 0.1016 s, inside 0.1 to 0.1078.
        // For k = 0 only the 1e-5 margin is left.
        for (size_t k = 0; k < times.size(); ++k)
            EXPECT_NEAR(times[k], c.shots[k] + k * dt * 0.5f, k * dt * 0.5f + 1e-5f);
        // Readiness is seen only at the end of a step, hence the tolerance of one step plus a
        // little for rounding.
        EXPECT_NEAR(readySince - times.back(), c.readyAt, dt * 1.01f);
    }
    // One shot: the cool-down is the reload and the next-shot timer is off at once.
    WEAPON* w = MakeWeapon("single");
    w->Fire(VECTOR3(), false);
    // Here the cool-down is the bare reload. While a burst still has shots to come, the re-fire
    // time is added, which gives 1.1 for "burst" in the lost projectile test. A next-shot time of
    // -1 means no shot is pending.
    EXPECT_FLOAT_EQ(w->slots[0].coolDown, 0.5f);
    EXPECT_EQ(w->slots[0].nextShot, -1.0f);
    EXPECT_EQ(w->slots[0].burstLeft, 0);
}

TEST_F(WeaponFiring, DelayedShotWhoseTargetWentAwayAndTheForwardFallback)
{
    // The target goes before the delay runs out: the shot still leaves, along the weapon's
    // forward vector (the pending direction of a targeted order is zero).
    WEAPON* w = MakeWeapon("delayed");
    w->SetAng(QUATERNION::FromAngles(90.0f, 0.0f, 0.0f));
    DESTRUCTIBLE* target = MakeActor("target", "");
    target->SetPos(VECTOR3(0, 0, 20));
    ASSERT_TRUE(w->FireToTarget(target->id));
    EXPECT_TRUE(Shots().empty());
    scene.RemoveActor(target);
    // Unlocking lets the removal go through, so by the time the delay ends the target id held by
    // the order leads to no actor.
    scene.Unlock();
    scene.Lock();
    // Six steps make 0.6 s, enough to pass the 0.5 s delay even if the summed steps fall slightly
    // short of their nominal value.
    for (int i = 0; i < 6; ++i)
        Step(w, 0.1f);
    ASSERT_EQ(Shots().size(), 1u);
    // The expected value is read from the turned weapon and not from the old target position on
    // +z.
    ExpectDirection(Shots()[0]->GetVel(), w->GetForwardVector());

    // A delayed order with a direction keeps that direction.
    WEAPON* v = MakeWeapon("delayed");
    v->Fire(VECTOR3(1, 0, 1), false);
    for (int i = 0; i < 6; ++i)
        Step(v, 0.1f);
    // The first weapon's projectile is still there, so the total is two and the new one is at
    // index 1.
    ASSERT_EQ(Shots().size(), 2u);
    ExpectDirection(Shots()[1]->GetVel(), VECTOR3(1, 0, 1));

    // A zero order without aim record: the weapon's forward with AmmoFireDirWeapon, else the
    // owner's.
    for (bool weaponDir : {true, false}) {
        SCOPED_TRACE(weaponDir);
        CREW* s = MakeCrew(weaponDir ? "a" : "b");
        // Owner and weapon are turned by different angles, so the two possible fallback directions
        // cannot be mistaken for each other.
        s->SetAng(QUATERNION::FromAngles(-90.0f, 0.0f, 0.0f));
        WEAPON* g = Arm(s, "single");
        // The flag is changed after the weapon was equipped, so the expectation holds only if the
        // weapon reads it from the template when it fires. It stays false on "single" after the
        // loop.
        W("single")->SetAmmoFireDirWeapon(0, weaponDir);
        g->SetAng(QUATERNION::FromAngles(30.0f, 0.0f, 0.0f));
        const size_t before = Shots().size();
        g->Fire(VECTOR3(), false);
        ASSERT_EQ(Shots().size(), before + 1);
        ExpectDirection(Shots().back()->GetVel(), weaponDir ? g->GetForwardVector() : s->GetForwardVector());
    }
    // With an aim record its direction wins over the given one.
    WEAPON* a = MakeWeapon("single");
    // The length of the vector does not matter: (0, 0, -2) is kept as the direction (0, 0, -1),
    // and the +x passed to Fire is ignored.
    a->AimAlong(VECTOR3(0, 0, -2));
    a->Fire(VECTOR3(1, 0, 0), false);
    ExpectDirection(Shots().back()->GetVel(), VECTOR3(0, 0, -1));
}

// The rule matters most for targeted orders: the once-per-order rule discounts nothing there,
// while the per-bullet rule counts both slots either way.
TEST_F(WeaponFiring, BulletsDiscountedByTheTemplatesRule)
{
    struct CASE {
        int32_t rule;
        bool targeted;
        int bullets;
    };
    // Two slots of one shot each.
    const CASE cases[] = {
        {DISCOUNT_NONE, false, 0},           {DISCOUNT_NONE, true, 0},
        {DISCOUNT_ONCE_PER_FIRE_ORDER, false, 1}, {DISCOUNT_ONCE_PER_FIRE_ORDER, true, 0},
        {DISCOUNT_ONCE_PER_BULLET, false, 2}, {DISCOUNT_ONCE_PER_BULLET, true, 2},
    };
    int k = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rule << " " << c.targeted);
        // The rule lives in the shared template and is set anew for each case. A new crew per case
        // starts its count at 0.
        W("pair")->SetDiscountBullets(c.rule);
        CREW* s = MakeCrew(("c" + std::to_string(k++)).c_str());
        WEAPON* w = Arm(s, "pair");
        ASSERT_EQ(w->ammoSlotCount, 2);
        // The targeted order gets an empty id. That is still a targeted order for the discount,
        // although there is no actor to shoot at.
        ASSERT_TRUE(c.targeted ? w->FireToTarget(SAFEID()) : w->Fire(VECTOR3(), false));
        EXPECT_EQ(s->bullets, c.bullets);
    }
}

TEST_F(WeaponFiring, LostProjectilesEmptySlotsAndDeadOwners)
{
    // No scene to make the projectile in: the burst still advances.
    WEAPON* w = MakeWeapon("burst");
    ISCENE* saved = g_Scene;
    // The global is null only during Fire and comes back before anything else needs a scene. Shots
    // reads the fixture's own scene, so it could not be fooled by the swap.
    g_Scene = nullptr;
    w->Fire(VECTOR3(), false);
    g_Scene = saved;
    EXPECT_TRUE(Shots().empty());
    // One of three shots is spent although no projectile was made: two are left, the next is due
    // in 0.1 s, and the cool-down is 0.1 + 1 = 1.1 s.
    EXPECT_EQ(w->slots[0].burstLeft, 2);
    EXPECT_FLOAT_EQ(w->slots[0].nextShot, 0.1f);
    EXPECT_FLOAT_EQ(w->slots[0].coolDown, 1.1f);

    // A template whose only ammo does not resolve: slot count 0, never ready.
    WEAPON* e = MakeWeapon("empty");
    EXPECT_EQ(e->ammoSlotCount, 0);
    // Time alone must not make it ready: 1.5 s pass here, longer than the reload of any template
    // that sets one in this fixture.
    for (int i = 0; i < 3; ++i) {
        Step(e, 0.5f);
        EXPECT_FALSE(e->ready);
    }

    // A dead owner fires no delayed shot.
    CREW* s = MakeCrew("dead");
    WEAPON* d = Arm(s, "delayed");
    // The order is accepted while the owner lives and waits for its 0.5 s delay. The owner dies
    // before the first step.
    d->Fire(VECTOR3(0, 0, 1), false);
    s->alive = false;
    for (int i = 0; i < 10; ++i)
        Step(d, 0.1f);
    // One second, twice the delay, has gone by without a shot. The order is not dropped, though:
    // once the owner is alive again the single shot leaves within the next 0.6 s.
    EXPECT_TRUE(Shots().empty());
    s->alive = true;
    for (int i = 0; i < 6; ++i)
        Step(d, 0.1f);
    EXPECT_EQ(Shots().size(), 1u);
}

TEST_F(WeaponFiring, CommandsRefuseBadSlotsAndMissingTemplates)
{
    WEAPON* w = MakeWeapon("single");
    WEAPON* bare = MakeWeapon("single");
    // The weapon is made in the normal way and then loses its template, which gives a live actor
    // that has nothing to fire with.
    bare->weaponMaster = nullptr;
    struct CASE {
        WEAPON* weapon;
        int32_t slot;
        bool answer;
        size_t shots;
    };
    const CASE cases[] = {{w, 0, true, 1}, {w, 4, false, 0}, {w, -1, false, 0}, {w, 1000, false, 0},
                          {bare, 0, false, 0}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.slot);
        const size_t before = Shots().size();
        // Cleared per case so that the check below ties each report to its own command.
        errors.Take();
        SRESULT args[2];
        // The command's own arguments begin at index 1; entry 0 is left unset.
        args[1].SetInt(c.slot);
        SRESULT result;
        c.weapon->CmdFireAmmo(result, CMDARGS(args, 2, 1, SAFEID()));
        EXPECT_EQ(result.GetBool(), c.answer);
        EXPECT_EQ(Shots().size() - before, c.shots);
        // Refusals must leave a report and the accepted order must leave none, so an empty list
        // has to agree with the answer.
        EXPECT_EQ(errors.Take().empty(), c.answer);
    }
    EXPECT_FALSE(w->FireAmmoSlot(7, VECTOR3()));
    errors.Take();
    EXPECT_FALSE(bare->Fire(VECTOR3(), true));
    const std::vector<std::string> reports = errors.Take();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("Can't fire weapon without template"), std::string::npos);
    // A position that is not a number: the shot leaves with a finite velocity or not at all.
    SRESULT args[2];
    // The loop below accepts no new projectile at all, and the weapon may still be cooling down
    // from the first case. What it rules out is a projectile whose velocity is not a number.
    args[1].SetV3(VECTOR3(NAN, 0, NAN));
    SRESULT result;
    const size_t before = Shots().size();
    w->CmdFireToPosition(result, CMDARGS(args, 2, 1, SAFEID()));
    for (size_t i = before; i < Shots().size(); ++i)
        EXPECT_TRUE(std::isfinite(Shots()[i]->GetVel().x));
}

TEST_F(WeaponFiring, AimAlongAndTheLaserSightPose)
{
    // The weapon is both moved and turned, so the muzzle comes out right only if the offset goes
    // through the full local-to-world transform.
    WEAPON* w = MakeWeapon("blade", VECTOR3(1, 2, 3));
    w->SetAng(QUATERNION::FromAngles(90.0f, 0.0f, 0.0f));
    w->AimAlong(VECTOR3(0, 0, 4));
    const AIMRECORD* aim = w->GetAimRecord();
    ASSERT_NE(aim, nullptr);
    // No laser sight and no ammo slot: the muzzle is (0, 0.3, 0.7) in the weapon's frame.
    const VECTOR3 muzzle = w->LocalToWorld(VECTOR3(0.0f, 0.3f, 0.7f));
    EXPECT_NEAR(aim->origin.x, muzzle.x, 1e-5f);
    EXPECT_NEAR(aim->origin.y, muzzle.y, 1e-5f);
    EXPECT_NEAR(aim->origin.z, muzzle.z, 1e-5f);
    // The aim point lies 100 units from the muzzle along the normalized direction: (0, 0, 4)
    // becomes (0, 0, 1), so the given length is lost.
    EXPECT_NEAR(aim->aimPoint.z, muzzle.z + 100.0f, 1e-3f);
    EXPECT_EQ(w->GetAimDirection(), VECTOR3(0, 0, 1));

    // The pose against SciPy: the beam's +z and the marker's +y along the beam.
    const VECTOR3 cases[][2] = {
        {VECTOR3(0, 0, 0), VECTOR3(3, 1, 4)},
        {VECTOR3(1, 2, 3), VECTOR3(-2, 2.5f, -7)},
        {VECTOR3(0, 1, 0), VECTOR3(0.5f, -3, 0.25f)},
    };
    std::ostringstream in;
    std::vector<LASERSIGHTPOSE> poses;
    for (const auto& c : cases) {
        // The z of the passed scale, 9, is replaced by the beam's length, while x and y are kept.
        // From (0, 0, 0) to (3, 1, 4) the length is the root of 26, about 5.099, and the middle is
        // (1.5, 0.5, 2).
        poses.push_back(ComputeLaserSightPose(c[0], c[1], VECTOR3(0.2f, 0.3f, 9.0f)));
        in << c[0].x << ' ' << c[0].y << ' ' << c[0].z << ' ' << c[1].x << ' ' << c[1].y << ' ' << c[1].z << '\n';
    }
    const std::string path = dir + "laser.txt";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the script opens it. The coordinates above all print exactly with the default six
    // digits.
    std::ofstream(path) << in.str();
    const testshell::SHELLRESULT r =
        testshell::Run("/usr/bin/python3 " VOSSIK_SOURCE_DIR "/tests/game/vehicle_oracle.py laser " + path);
    ASSERT_EQ(r.code, 0) << r.out;
    std::istringstream out(r.out);
    for (const LASERSIGHTPOSE& p : poses) {
        // Midpoint, length, beam +z and marker +y as SciPy turns them.
        double mx, my, mz, len, bx, by, bz, ux, uy, uz;
        // The script answers with ten numbers per pose in the order of the input. Missing output
        // fails here instead of comparing leftovers.
        ASSERT_TRUE(out >> mx >> my >> mz >> len >> bx >> by >> bz >> ux >> uy >> uz);
        EXPECT_NEAR(p.beamPosition.x, mx, 1e-5);
        EXPECT_NEAR(p.beamPosition.y, my, 1e-5);
        EXPECT_NEAR(p.beamPosition.z, mz, 1e-5);
        EXPECT_NEAR(p.beamScale.z, len, 1e-5);
        EXPECT_EQ(p.beamScale.x, 0.2f);
        EXPECT_EQ(p.beamScale.y, 0.3f);
        // Our rotations act on row vectors: the forward row is where +z goes.
        const VECTOR3 beamZ = p.beamRotation.GetForward();
        const VECTOR3 markerY = p.markerRotation.GetUp();
        EXPECT_NEAR(beamZ.x, bx, 1e-5);
        EXPECT_NEAR(beamZ.y, by, 1e-5);
        EXPECT_NEAR(beamZ.z, bz, 1e-5);
        EXPECT_NEAR(markerY.x, ux, 1e-5);
        EXPECT_NEAR(markerY.y, uy, 1e-5);
        EXPECT_NEAR(markerY.z, uz, 1e-5);
    }
}

TEST_F(WeaponFiring, AimAtPointTakesTheNearestOtherColliderInRange)
{
    auto* colliders = new CPRIMITIVE3MANAGER();
    registry->AddManager(colliders, "CPRIMITIVE3", 0x02);
    auto* ball = static_cast<CPRIMITIVE3MASTER*>(colliders->CreateAndAddMaster("ball"));
    ball->SetPrimitiveType(CPRIMITIVE3::kSphere);
    ball->SetCollisionGroup(4);
    // The mask shares a bit with the balls' collision group, 4 and 4, so the aiming ray can see
    // them.
    W("blade")->SetLaserSightMask(4);
    CREW* s = MakeCrew("aimer");
    WEAPON* w = Arm(s, "blade");
    // At the origin and without rotation the muzzle of a weapon without ammo or laser is (0, 0.3,
    // 0.7), so the balls at height 0.3 lie on the ray along +z.
    w->SetPos(VECTOR3());
    w->SetAng(QUATERNION());
    ACTOR* wall = static_cast<ACTOR*>(scene.CreateActor(0));
    // The owner id decides whether a ball may stop the ray; position and size are otherwise the
    // same kind for the shooter, the weapon and the wall.
    auto Ball = [&](const VECTOR3& at, const SAFEID& owner) {
        auto* c = static_cast<CPRIMITIVE3RESOURCE*>(ball->AcquireCopy());
        c->SetPosition(at);
        c->SetScale(VECTOR3(1, 1, 1));
        c->SetActive(true);
        c->ownerActor = owner;
        return c;
    };
    // On the line to the point: the owner's own collider nearest, the weapon's, then a wall at 20.
    Ball(VECTOR3(0, 0.3f, 3), s->id);
    Ball(VECTOR3(0, 0.3f, 5), w->id);
    Ball(VECTOR3(0, 0.3f, 20), wall->id);
    Ball(VECTOR3(0, 0.3f, 40), wall->id);
    // Repeated after each batch of new balls and before the next aim, so that the ray works on an
    // array that includes them.
    colliders->RebuildColliderArray();
    const VECTOR3 muzzle = w->GetMuzzlePosition();
    w->AimAtPoint(s, VECTOR3(0, 0.3f, 60));
    const AIMRECORD* aim = w->GetAimRecord();
    ASSERT_NE(aim, nullptr);
    // The window takes in the near side of the ball at 20 and its centre. Stopping at 3 or 5 would
    // mean the shooter's or the weapon's own collider was hit, and 40 would mean the nearest was
    // not taken.
    EXPECT_GE(aim->aimPoint.z, 19.4f);
    EXPECT_LE(aim->aimPoint.z, 20.1f);
    EXPECT_NEAR(aim->direction.z, 1.0f, 1e-4f);
    EXPECT_EQ(aim->origin, muzzle);
    // Beyond squared distance 10000 from the muzzle a hit does not count.
    Ball(VECTOR3(150, muzzle.y, muzzle.z), wall->id);
    colliders->RebuildColliderArray();
    // The ball at 150 gives 22500 squared, over the limit of 10000, so the aim stays on the
    // requested point at 160. The point itself is not cut to that range. The next ball, at 80,
    // gives 6400 and stops the ray.
    w->AimAtPoint(s, VECTOR3(160, muzzle.y, muzzle.z));
    EXPECT_NEAR(aim->aimPoint.x, 160.0f, 1e-3f);
    Ball(VECTOR3(80, muzzle.y, muzzle.z), wall->id);
    colliders->RebuildColliderArray();
    w->AimAtPoint(s, VECTOR3(160, muzzle.y, muzzle.z));
    EXPECT_GE(aim->aimPoint.x, 79.4f);
    EXPECT_LE(aim->aimPoint.x, 80.1f);
    // Without the mask's bit nothing is hit.
    w->aimRecord->rayMask = 2;
    w->AimAtPoint(s, VECTOR3(0, 0.3f, 60));
    EXPECT_NEAR(aim->aimPoint.z, 60.0f, 1e-3f);

    // Picked up: its colliders flagged 0x100 leave its slots, the others stay.
    WEAPON* dropped = MakeWeapon("blade");
    CPRIMITIVE3RESOURCE* pickup = Ball(VECTOR3(), dropped->id);
    CPRIMITIVE3RESOURCE* hitbox = Ball(VECTOR3(), dropped->id);
    pickup->collisionGroup = WEAPON::kDropColliderFlag;
    // The order fixes the slots: the flagged collider gets slot 0 and the other slot 1. After the
    // pick-up slot 0 is empty and the other one has not moved down.
    ASSERT_TRUE(dropped->AddResource(pickup->id));
    ASSERT_TRUE(dropped->AddResource(hitbox->id));
    dropped->AttachToShooter(s, VECTOR3(), QUATERNION(), VECTOR3(1, 1, 1), 1.0f, 1, 0, "");
    EXPECT_EQ(dropped->GetSlotResource(0), nullptr);
    EXPECT_EQ(dropped->GetSlotResource(1), hitbox);
    EXPECT_EQ(dropped->GetWeaponOwner(), s);
}

// The laser beam and marker are plain attachable copies.
class LASERCOPY : public ATTACHABLERESOURCE {
public:
    using ATTACHABLERESOURCE::ATTACHABLERESOURCE;
};
class LASERMASTER : public ATTACHABLEMASTER {
public:
    using ATTACHABLEMASTER::ATTACHABLEMASTER;
    // The base needs a concrete copy type to hand out, and the laser sight only uses what the
    // attachable base offers.
    RESOURCE* CreateNewCopy() override { return new LASERCOPY(this); }
};
class LASERMANAGER : public RESOURCEMANAGER {
public:
    RESOURCEMASTER* CreateMaster(const char* name) override { return new LASERMASTER(name, this); }
    // The same code stands before the colon in the template's resource names, as in "LASR:beam".
    const char* GetTypeCode() const override { return "LASR"; }
    int32_t GetTypeId() const override { return runner::ATTACHABLEMASTER.id; }
};

TEST_F(WeaponFiring, LaserSightFadesWithTheOwnersAimAndFollowsTheAimRecord)
{
    auto* lasers = new LASERMANAGER();
    registry->AddManager(lasers, "LASER", 0x10);
    registry->FindManager("LASER")->CreateAndAddMaster("beam");
    registry->FindManager("LASER")->CreateAndAddMaster("dot");
    // All three settings are made before Arm, because the weapon is expected to have its sight as
    // soon as it is equipped.
    W("single")->SetLaserSight(LITESTRING("LASR:beam"));
    W("single")->SetLaserSightTarget(LITESTRING("LASR:dot"));
    W("single")->SetLaserSightPos(VECTOR3(0, 0, 1));
    CREW* s = MakeCrew("aimer");
    WEAPON* w = Arm(s, "single");
    ASSERT_NE(w->GetLaserSight(), nullptr);
    // The sight keeps ids and not pointers, so both copies are looked up through the resources.
    auto* beam = dynamic_cast<ATTACHABLERESOURCE*>(g_Resources->GetResourceById(w->GetLaserSight()->beam));
    auto* dot = dynamic_cast<ATTACHABLERESOURCE*>(g_Resources->GetResourceById(w->GetLaserSight()->marker));
    ASSERT_NE(beam, nullptr);
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(beam->zSort, WEAPON::kLaserBeamZSort);
    EXPECT_EQ(dot->zSort, WEAPON::kLaserMarkerZSort);

    // Not aiming: opacity 0 and both off; aiming: it rises by dt up to 1.
    w->UpdateLaserSight(0.25f);
    EXPECT_EQ(beam->opacity, 0.0f);
    EXPECT_FALSE(beam->Active());
    EXPECT_FALSE(dot->Active());
    s->aiming = true;
    const float expected[] = {0.25f, 0.5f, 0.75f, 1.0f, 1.0f};
    // Four updates of 0.25 s reach full opacity and the fifth shows the cap at 1.
    for (float e : expected) {
        w->UpdateLaserSight(0.25f);
        EXPECT_FLOAT_EQ(beam->opacity, e);
        EXPECT_FLOAT_EQ(dot->opacity, e);
        EXPECT_TRUE(beam->Active());
        EXPECT_TRUE(dot->Active());
    }
    s->aiming = false;
    // Fading works one way only: a single update without aiming takes the opacity from 1 to 0 at
    // once.
    w->UpdateLaserSight(0.25f);
    EXPECT_EQ(beam->opacity, 0.0f);
    EXPECT_FALSE(dot->Active());

    // The muzzle is the laser's position; the beam spans muzzle to aim point.
    w->AimAlong(VECTOR3(1, 0, 0));
    // The owner is not aiming and dt is 0, yet the pose must still follow the aim record. With 100
    // units to the aim point the beam is centred at 50, stretched to 100, and the marker sits at
    // the end.
    w->UpdateLaserSight(0.0f);
    const VECTOR3 muzzle = w->LocalToWorld(VECTOR3(0, 0, 1));
    EXPECT_NEAR(beam->position.x, muzzle.x + 50.0f, 1e-3f);
    EXPECT_NEAR(beam->scale.z, 100.0f, 1e-3f);
    EXPECT_NEAR(dot->position.x, muzzle.x + 100.0f, 1e-3f);

    // Deactivation removes the sight and releases both copies.
    w->SetActive(false);
    EXPECT_EQ(w->GetLaserSight(), nullptr);
}

// Melee -------------------------------------------------------------------------------------------

struct WeaponMelee : WeaponFiring {
    WeaponMelee()
    {
        game.playing = true;
        attack = dynamic_cast<ATTACKMASTER*>(registry->FindManager("ATTACK")->CreateAndAddMaster("swing"));
        // The phase index picks the behaviour under test: 0 lands once, 1 lands on each contact, 2
        // does no damage. Only phase 1 can both repel and be repelled, so the clash tests put both
        // owners there.
        attack->SetDamageBehavior(0, ATTACKPHASE::kFirstStrike);
        attack->SetDamageBehavior(1, ATTACKPHASE::kContactTime);
        attack->SetDamageBehavior(2, ATTACKPHASE::kNoDamage);
        attack->SetPhaseFlag<ATTACKPHASE::kCanRepelAttack>(1, true);
        attack->SetPhaseFlag<ATTACKPHASE::kCanBeRepel>(1, true);
    }
    // Writes the attack state directly, without playing an animation, so the phase stays as set
    // until the code under test changes it.
    void Attack(CREW* s, int32_t phase)
    {
        s->currentAttack = attack;
        s->attackPhase = phase;
    }
    ATTACKMASTER* attack = nullptr;
};

TEST_F(WeaponMelee, DamageBehaviourDecidesHowOftenAnAttackLands)
{
    struct CASE {
        int32_t phase;
        int hits; // over three contact steps of one attack
    };
    const CASE cases[] = {{0, 1}, {1, 3}, {2, 0}};
    int k = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.phase);
        CREW* s = MakeCrew(("m" + std::to_string(k++)).c_str());
        WEAPON* w = Arm(s, "blade");
        DESTRUCTIBLE* crate = MakeActor(("crate" + std::to_string(k)).c_str(), "");
        crate->SetLifeValue(1000.0f);
        int hits = 0;
        Attack(s, c.phase);
        // Queue and apply alternate, which gives 1, 0, 0 new hits for phase 0, then 1, 1, 1 for
        // phase 1 and 0, 0, 0 for phase 2. Phase 0 shows that a struck target is remembered after
        // the queue has been emptied.
        for (int step = 0; step < 3; ++step) {
            w->OnMeleeContact(crate);
            const size_t queued = w->pendingHits.size();
            hits += int(queued);
            w->ApplyPendingHits();
            EXPECT_TRUE(w->pendingHits.empty());
        }
        EXPECT_EQ(hits, c.hits);
        // Its own owner is never queued.
        w->OnMeleeContact(s);
        EXPECT_TRUE(w->pendingHits.empty());
    }
}

TEST_F(WeaponMelee, PendingHitsCarryTheAIPowerAndStopWithADeadOwner)
{
    registry->FindManager("GAMECONFIG")->CreateAndAddMaster("default");
    // The factor scales only an AI on a player team: 8 * 0.25 = 2. A human player, or an AI on an
    // AI team, deals the full 8.
    GetGameConfig()->SetAiDamageFactor(0.25f);
    auto* damage = dynamic_cast<DAMAGEMASTER*>(registry->FindManager("DAMAGE")->CreateAndAddMaster("cut"));
    damage->SetDamage(0, 8.0f);
    attack->SetDamageTemplate(1, LITESTRING("cut"));
    struct CASE {
        bool ai;
        int32_t team;
        float lifeLost;
    };
    const CASE cases[] = {{false, TEAM_PLAYER0, 8.0f}, {true, TEAM_PLAYER0, 2.0f}, {true, TEAM_AI0, 8.0f}};
    int k = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(k);
        CREW* s = MakeCrew(("p" + std::to_string(k++)).c_str());
        s->SetTeam(c.team);
        s->SetAIControlled(c.ai);
        WEAPON* w = Arm(s, "blade");
        DESTRUCTIBLE* crate = MakeActor(("box" + std::to_string(k)).c_str(), "");
        crate->maxLife = 100.0f;
        crate->SetLifeValue(100.0f);
        Attack(s, 1);
        w->OnMeleeContact(crate);
        // Here the weapon's own tick applies the queue, where the previous test called
        // ApplyPendingHits itself.
        Step(w, 0.1f);
        EXPECT_FLOAT_EQ(100.0f - crate->life, c.lifeLost);
    }
    // A dead owner applies nothing and keeps the queue.
    CREW* s = MakeCrew("gone");
    WEAPON* w = Arm(s, "blade");
    DESTRUCTIBLE* crate = MakeActor("last", "");
    crate->maxLife = 100.0f;
    crate->SetLifeValue(100.0f);
    Attack(s, 1);
    w->OnMeleeContact(crate);
    s->alive = false;
    Step(w, 0.1f);
    EXPECT_EQ(crate->life, 100.0f);
    // The hit was queued while the owner lived. The tick after his death leaves it waiting instead
    // of dropping it.
    EXPECT_EQ(w->pendingHits.size(), 1u);
}

TEST_F(WeaponMelee, ClashesRepelAndOtherActorsGoOnToTheDestructible)
{
    CREW* a = MakeCrew("a");
    CREW* b = MakeCrew("b");
    WEAPON* wa = Arm(a, "blade");
    WEAPON* wa2 = Arm(a, "blade", 1);
    WEAPON* wb = Arm(b, "blade");
    // Two weapons of one owner never clash.
    Attack(a, 1);
    // The answer is false and the phase stays at 1, so the contact neither repels the owner nor
    // goes on to the destructible's handling.
    EXPECT_FALSE(wa->OnMeleeContact(wa2));
    EXPECT_EQ(a->attackPhase, 1);

    // B attacks: A is repelled, then B; the other weapon's OnHit waits for 0.25 s since its
    // last hit.
    struct CASE {
        float sinceHit;
        bool onHit;
    };
    // The wait must be exceeded, not just reached: 10 - 0.25 = 9.75 is exact in a float, and that
    // case still runs nothing.
    for (const CASE& c : {CASE{0.1f, false}, CASE{0.25f, false}, CASE{0.3f, true}}) {
        SCOPED_TRACE(c.sinceHit);
        Attack(a, 1);
        Attack(b, 1);
        kernel.gameTime = 10.0f;
        wb->lastHitTime = 10.0f - c.sinceHit;
        recorder->runs.clear();
        EXPECT_FALSE(wa->OnMeleeContact(wb));
        // Both owners fall out of their attack, and -1 stands for no phase. Attack has to be
        // called again for the next case.
        EXPECT_EQ(a->attackPhase, -1);
        EXPECT_EQ(b->attackPhase, -1);
        // The recorder notes the script together with the actor it ran on, so this finds a run on
        // the struck weapon only.
        const bool ran = std::find(recorder->runs.begin(), recorder->runs.end(),
                                   std::string("clash@") + wb->GetName()) != recorder->runs.end();
        EXPECT_EQ(ran, c.onHit);
    }
    // A not attacking cannot be repelled: nothing happens.
    Attack(b, 1);
    recorder->runs.clear();
    wa->OnMeleeContact(wb);
    EXPECT_EQ(b->attackPhase, 1);
    EXPECT_TRUE(recorder->runs.empty());

    // Every other actor type goes on to the destructible's handling; paused games hit nothing.
    ACTOR* plain = static_cast<ACTOR*>(scene.CreateActor(0));
    EXPECT_TRUE(wa->OnMeleeContact(plain));
    game.paused = true;
    EXPECT_FALSE(wa->OnMeleeContact(plain));
}

} // namespace
