// The fighter's weapons: clip and reserve runs over reloads for the four kinds of counting, picking
// weapons up (copies, priority, pickup script), detaching the hand's weapon, the bullet
// percentage, refusals while grabbing or reloading, the weapon list's wrap, the beam's turn
// rate, and the grenade: its arc against NumPy and SciPy, clipped by a wall, thrown once.
#include "../ShellCommand.h"
#include "FighterWeaponWorld.h"

#include "animation/AttackMaster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace vossik_test {
namespace {

struct FighterWeapons : ::testing::Test, FIGHTERWEAPONWORLD {
    static SRESULT Text(const char* text)
    {
        SRESULT r;
        r.SetString(text);
        return r;
    }
    // Whether a message holding the text was reported since the last look.
    bool Reported(const std::string& text)
    {
        bool found = false;
        for (const std::string& m : errors.Take())
            found = found || m.find(text) != std::string::npos;
        return found;
    }
    FIGHTER* Armed(const char* name, WEAPONMASTER* w)
    {
        FIGHTER* f = Fighter(name);
        EXPECT_TRUE(f->AddWeapon(w));
        errors.Take();
        return f;
    }
    // Empties the clip through DiscountBullet.
    void EmptyClip(FIGHTER* f)
    {
        BULLETENTRY* e = f->MainBulletEntry();
        ASSERT_NE(e, nullptr);
        for (int32_t n = e->clip; n > 0; --n)
            EXPECT_TRUE(Command(f, "DiscountBullet").GetBool());
        EXPECT_EQ(e->clip, 0);
    }
    size_t Shots()
    {
        size_t n = 0;
        ACTORTABLE& actors = scene.Actors();
        for (ACTOR* a = actors.First(); a; a = actors.Next(a))
            if (dynamic_cast<AMMO*>(a) && !a->removed)
                ++n;
        return n;
    }
};

TEST_F(FighterWeapons, ClipsAndReservesOverReloads)
{
    struct CASE {
        const char* name;
        int32_t clip, maximum;
        int32_t startClip, startReserve;
        std::vector<std::pair<int32_t, int32_t>> reloads; // clip, reserve after each
        bool outOfBullets;                                 // the last empty clip is refused
    };
    const CASE cases[] = {
        {"c10m25", 10, 25, 10, 25, {{10, 15}, {10, 5}, {5, 0}}, true},
        {"cm30", -1, 30, 30, 30, {{30, 0}}, true},
        {"c5", 5, -1, 5, -1, {{5, -1}, {5, -1}, {5, -1}}, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        FIGHTER* f = Armed(c.name, Weapon(c.name, c.clip, c.maximum));
        BULLETENTRY* e = f->MainBulletEntry();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->clip, c.startClip);
        EXPECT_EQ(e->reserve, c.startReserve);
        for (const auto& [clip, reserve] : c.reloads) {
            EmptyClip(f);
            const size_t shots = Shots();
            // Firing on an empty clip starts a reload instead.
            EXPECT_FALSE(f->FireWeapon(0, VECTOR3(0, 0, 1)));
            EXPECT_EQ(Shots(), shots);
            EXPECT_EQ(f->GetFighterActionState(), FS_RELOAD);
            EXPECT_TRUE(f->reloading);
            EXPECT_FLOAT_EQ(f->reloadTimer, 0.5f);
            // Nothing before the timer ran out; then the clip fills from the reserve.
            f->FinishReload();
            EXPECT_TRUE(f->reloading);
            EXPECT_EQ(e->clip, 0);
            f->reloadTimer = 0.0f;
            f->FinishReload();
            EXPECT_FALSE(f->reloading);
            EXPECT_EQ(e->clip, clip);
            EXPECT_EQ(e->reserve, reserve);
            f->SetFighterActionState(FS_IDLE, false);
        }
        if (c.outOfBullets) {
            EmptyClip(f);
            EXPECT_FALSE(f->FireWeapon(0, VECTOR3(0, 0, 1)));
            EXPECT_NE(f->GetFighterActionState(), FS_RELOAD);
            EXPECT_FALSE(f->reloading);
        }
        // With bullets in the clip the weapon fires.
        if (e->clip > 0) {
            const size_t shots = Shots();
            EXPECT_TRUE(f->FireWeapon(0, VECTOR3(0, 0, 1)));
            EXPECT_EQ(Shots(), shots + 1);
        }
    }
}

TEST_F(FighterWeapons, AWeaponWithoutCountsNeverCountsAndShotsDiscountByTheTemplate)
{
    WEAPONMASTER* free = Weapon("free", -1, -1);
    FIGHTER* f = Armed("f", free);
    BULLETENTRY* e = f->MainBulletEntry();
    ASSERT_NE(e, nullptr);
    EXPECT_FALSE(e->CountsBullets());
    EXPECT_EQ(e->clip, 1);
    for (int i = 0; i < 3; ++i)
        Command(f, "DiscountBullet");
    EXPECT_EQ(e->clip, 1);
    EXPECT_TRUE(f->FireWeapon(0, VECTOR3(0, 0, 1)));
    EXPECT_FALSE(f->reloading);

    // A weapon that discounts per order takes one bullet from the fighter's clip per shot.
    WEAPONMASTER* counted = Weapon("counted", 10, 25);
    counted->SetDiscountBullets(DISCOUNT_ONCE_PER_FIRE_ORDER);
    FIGHTER* g = Armed("g", counted);
    EXPECT_TRUE(g->FireWeapon(0, VECTOR3(0, 0, 1)));
    EXPECT_EQ(g->MainBulletEntry()->clip, 9);
}

TEST_F(FighterWeapons, GrabbingOrReloadingRefusesToFire)
{
    FIGHTER* f = Armed("f", Weapon("gun", 10, 25));
    for (int32_t state : {FS_GRAB, FS_STARTINGGRAB, FS_RELOAD}) {
        SCOPED_TRACE(state);
        f->currentState = state;
        EXPECT_FALSE(f->FireWeapon(0, VECTOR3(0, 0, 1)));
    }
    f->currentState = FS_IDLE;
    f->reloading = true;
    EXPECT_FALSE(f->FireWeapon(0, VECTOR3(0, 0, 1)));
    EXPECT_EQ(Shots(), 0u);
    EXPECT_EQ(f->MainBulletEntry()->clip, 10);
    // An empty slot is reported.
    f->reloading = false;
    EXPECT_FALSE(f->FireWeapon(5, VECTOR3(0, 0, 1)));
    EXPECT_TRUE(Reported("Can't fire weapon 5 for f, no weapon in that slot"));
}

TEST_F(FighterWeapons, GivingWeaponsCopiesPriorityAndPickupScript)
{
    WEAPONMASTER* single = Weapon("single", 10, 25);
    single->SetOnPickup(Script("pickup"));
    WEAPONMASTER* multi = Weapon("multi", 10, 25);
    multi->SetPlayerMultipleCount(true);
    multi->SetOnPickup(Script("pickup"));
    FIGHTER* f = Fighter("f");
    auto pickups = [&] {
        int n = 0;
        for (const std::string& r : recorder->runs)
            n += r == "pickup@f";
        recorder->runs.clear();
        return n;
    };
    struct CASE {
        WEAPONMASTER* w;
        bool answer;
        int32_t copies;
        int pickups;
    };
    for (const CASE& c : {CASE{single, true, 1, 1}, CASE{single, false, 1, 0}, CASE{multi, true, 1, 1},
                          CASE{multi, true, 2, 1}}) {
        SCOPED_TRACE(c.w->GetName());
        EXPECT_EQ(f->AddWeapon(c.w), c.answer);
        EXPECT_EQ(f->bullets.at(c.w).copies, c.copies);
        EXPECT_EQ(pickups(), c.pickups);
    }
    // GiveWeapon answers true, also for a name nobody knows.
    EXPECT_TRUE(Command(f, "GiveWeapon", {Text("single")}).GetBool());
    EXPECT_TRUE(Command(f, "GiveWeapon", {Text("nothing")}).GetBool());
    EXPECT_EQ(f->bullets.size(), 2u);

    // Equal or higher priority takes the hand; lower is only added.
    FIGHTER* g = Fighter("g");
    WEAPONMASTER* low = Weapon("low", 5, 5);
    low->SetPriority(1.0f);
    WEAPONMASTER* high = Weapon("high", 5, 5);
    high->SetPriority(2.0f);
    WEAPONMASTER* equal = Weapon("equal", 5, 5);
    equal->SetPriority(2.0f);
    WEAPONMASTER* lower = Weapon("lower", 5, 5);
    lower->SetPriority(0.0f);
    const std::pair<WEAPONMASTER*, WEAPONMASTER*> steps[] = {{low, low}, {high, high}, {equal, equal}, {lower, equal}};
    for (const auto& [given, held] : steps) {
        SCOPED_TRACE(given->GetName());
        ASSERT_TRUE(g->AddWeapon(given));
        ASSERT_NE(g->GetWeapon(0), nullptr);
        EXPECT_EQ(g->GetWeapon(0)->GetWeaponMaster(), held);
    }
    EXPECT_EQ(g->bullets.size(), 4u);
}

// Melee starts the attacks of the combo the carried weapon's template names (the weapon in hand
// first, else the first carried one that has attacks); a second start while the first attack lets
// attacks start chains to the combo's next step; a fighter whose weapons name no combo starts
// nothing.
TEST_F(FighterWeapons, MeleeStartsTheWeaponsComboChain)
{
    for (const char* kind : {"ATTACK", "COMBO"})
        registry->CreateKind(RESOURCEKIND{kind, kind[0] == 'A' ? "ATCK" : "COMB", 0x10, true},
                             AnimationTemplateKindFactory(kind));
    ASSERT_TRUE(Load("ATTACK", Object("ATTACKMASTER", "jab",
                                      P("TimeLimit", "0.2", 0) + P("TimeLimit", "0.4", 1) + P("BlockAttacks", "0", 1)) +
                                   Object("ATTACKMASTER", "swipe", P("TimeLimit", "0.3", 0))));
    ASSERT_TRUE(Load("COMBO", Object("COMBOMASTER", "baton",
                                     P("QuickAttack", "jab", 0) + P("QuickSlot", "1", 0) + P("QuickAttack", "swipe", 1))));
    WEAPONMASTER* gun = Weapon("gun", 5, 5);
    WEAPONMASTER* baton = Weapon("baton", 0, 0);
    baton->SetStartCombo(LITESTRING("baton"));
    FIGHTER* f = Fighter("f");
    ASSERT_TRUE(f->AddWeapon(gun));
    EXPECT_EQ(f->MeleeWeapon(), nullptr);
    EXPECT_FALSE(f->StartMelee(SHOOTER::ATTACK_QUICK)) << "no weapon names a combo";
    ASSERT_TRUE(f->AddWeapon(baton));
    WEAPON* stick = f->MeleeWeapon();
    ASSERT_NE(stick, nullptr);
    EXPECT_EQ(stick->GetWeaponMaster(), baton);
    ASSERT_NE(stick->GetStartCombo(), nullptr);
    EXPECT_STREQ(stick->GetStartCombo()->ShortName(), "baton");

    // The first step's attack, with the baton as the attack's weapon.
    ASSERT_TRUE(f->StartMelee(SHOOTER::ATTACK_QUICK));
    ASSERT_TRUE(f->IsAttacking());
    EXPECT_STREQ(f->currentAttack->ShortName(), "jab");
    EXPECT_EQ(f->attackWeapon, stick);
    EXPECT_EQ(f->GetFighterActionState(), FS_ATTACKING);
    // Phase 0 blocks attacks; phase 1 lets the chain go on to the second step.
    EXPECT_FALSE(f->StartMelee(SHOOTER::ATTACK_QUICK));
    f->StepAttack(0.25f);
    ASSERT_TRUE(f->StartMelee(SHOOTER::ATTACK_QUICK));
    EXPECT_STREQ(f->currentAttack->ShortName(), "swipe");
    f->ResetAttack();
    errors.Take();
}

// A fighter felled while its melee attack runs stays down until a mate revives it: the attack
// ends with the fall, so neither its end (IDLE) nor a hit it had landed in that frame (the
// attack's cancel, RUN) stands the body up, out of the DEATH state that alone looks for a saviour.
TEST_F(FighterWeapons, AFighterFelledMidAttackStaysDownForItsSaviour)
{
    for (const char* kind : {"ATTACK", "COMBO"})
        registry->CreateKind(RESOURCEKIND{kind, kind[0] == 'A' ? "ATCK" : "COMB", 0x10, true},
                             AnimationTemplateKindFactory(kind));
    ASSERT_TRUE(Load("ATTACK", Object("ATTACKMASTER", "jab",
                                      P("TimeLimit", "0.2", 0) + P("TimeLimit", "0.4", 1) + P("HitBehavior", "CANCELATTACK"))));
    ASSERT_TRUE(Load("COMBO", Object("COMBOMASTER", "baton", P("QuickAttack", "jab", 0))));
    WEAPONMASTER* baton = Weapon("baton", 0, 0);
    baton->SetStartCombo(LITESTRING("baton"));
    config->SetReviveDistance(2.0f);
    FIGHTER* mate = Fighter("mate");
    FIGHTER* f = Fighter("f");
    for (auto [fighter, slot, x] : {std::tuple{mate, 0, 10.0f}, std::tuple{f, 1, 0.0f}}) {
        fighter->SetTeam(TEAM_PLAYER0);
        fighter->SetPos(VECTOR3(x, 0.0f, 0.0f));
        fighter->SetFighterActionState(FS_IDLE, false);
        fighter->playerSlot = slot;
        game.playerSlots[slot] = fighter->id;
    }
    ASSERT_TRUE(f->AddWeapon(baton));
    ASSERT_TRUE(f->StartMelee(SHOOTER::ATTACK_QUICK));
    ASSERT_EQ(f->GetFighterActionState(), FS_ATTACKING);

    f->Kill();
    ASSERT_FALSE(f->alive);
    EXPECT_FALSE(f->IsAttacking());
    f->ApplyHitBehavior();
    EXPECT_EQ(f->GetFighterActionState(), FS_DEATH);
    // Well past the attack's length, the mate still out of reach.
    for (int n = 0; n < 20; ++n)
        Frame(f, 0.05f);
    EXPECT_EQ(f->GetFighterActionState(), FS_DEATH);
    // The mate comes within reach: the next frame makes it the saviour.
    mate->SetPos(VECTOR3(1.0f, 0.0f, 0.0f));
    Frame(f, 0.05f);
    EXPECT_EQ(f->GetFighterActionState(), FS_BEINGREVIVED);
    EXPECT_EQ(f->GetMate(), mate);
    EXPECT_EQ(mate->GetFighterActionState(), FS_REVIVEMATE);
    errors.Take();
}

TEST_F(FighterWeapons, DetachingTheHandsWeaponBringsTheFirstEntryInHandleOrder)
{
    FIGHTER* f = Fighter("f");
    WEAPONMASTER* made[3] = {Weapon("a", 5, 5), Weapon("b", 5, 5), Weapon("c", 5, 5)};
    // Given in reverse; each takes the hand (equal priority).
    for (int i = 2; i >= 0; --i)
        ASSERT_TRUE(f->AddWeapon(made[i]));
    ASSERT_EQ(f->GetWeapon(0)->GetWeaponMaster(), made[0]);
    // The table runs in handle order whatever the order of giving.
    std::vector<WEAPONMASTER*> order;
    for (const auto& entry : f->bullets)
        order.push_back(entry.first);
    std::vector<WEAPONMASTER*> byHandle(made, made + 3);
    std::sort(byHandle.begin(), byHandle.end(), BYTEMPLATEHANDLE());
    EXPECT_EQ(order, byHandle);

    f->DetachWeapon(0);
    EXPECT_EQ(f->bullets.count(made[0]), 0u);
    ASSERT_NE(f->GetWeapon(0), nullptr);
    EXPECT_EQ(f->GetWeapon(0)->GetWeaponMaster(), f->bullets.begin()->first);
    f->DetachWeapon(0);
    f->DetachWeapon(0);
    // The last one gone, the hand is empty.
    EXPECT_TRUE(f->bullets.empty());
    EXPECT_EQ(f->GetWeapon(0), nullptr);

    // Changing to a template without entry in the hand is reported and changes nothing.
    f->ChangeWeapon(0, made[1]);
    EXPECT_EQ(f->GetWeapon(0), nullptr);
    EXPECT_TRUE(Reported("FIGHTER::ChangeWeapon > Could not set find the weapon:b"));
}

TEST_F(FighterWeapons, BulletPercentageAndTheHudClipRefill)
{
    struct CASE {
        int32_t clip, maximum, spent;
        float percentage;
    };
    int k = 0;
    for (const CASE& c : {CASE{20, 20, 15, 0.25f}, CASE{5, -1, 0, 0.0f}, CASE{-1, 0, 0, 0.0f}}) {
        SCOPED_TRACE(k);
        const std::string name = "p" + std::to_string(k++);
        FIGHTER* f = Armed(name.c_str(), Weapon(name.c_str(), c.clip, c.maximum));
        for (int i = 0; i < c.spent; ++i)
            Command(f, "DiscountBullet");
        EXPECT_FLOAT_EQ(Command(f, "GetBulletPercentage").GetFloat(), c.percentage);
    }
    EXPECT_FLOAT_EQ(Command(Fighter("empty"), "GetBulletPercentage").GetFloat(), 0.0f);

    // A weapon whose clip the HUD shows refills when it takes the hand, and ends a reload.
    WEAPONMASTER* hud = Weapon("hud", 10, 25);
    hud->SetClipDisplayHud(true);
    FIGHTER* f = Armed("h", hud);
    EmptyClip(f);
    f->reloading = true;
    f->ChangeWeapon(0, hud);
    EXPECT_EQ(f->MainBulletEntry()->clip, 10);
    EXPECT_EQ(f->MainBulletEntry()->reserve, 15);
    EXPECT_FALSE(f->reloading);
    EXPECT_FLOAT_EQ(f->reloadTimer, 0.5f);
}

TEST_F(FighterWeapons, WeaponListWrapsAndSkipsVehicleMode)
{
    RESOURCEMANAGER* beams = registry->FindManager("FUSIONBEAM");
    beams->CreateAndAddMaster("zap");
    beams->CreateAndAddMaster("wide");
    templ->SetFusionBeamMode(0, LITESTRING("zap"));
    templ->SetFusionBeamMode(1, LITESTRING("wide"));
    WEAPONMASTER* gun = Weapon("gun", 5, 5);
    gun->SetOnCancelFire(Script("cancel"));
    FIGHTER* f = Armed("f", gun);
    ASSERT_EQ(f->beamModeCount, 2);
    ASSERT_EQ(f->GetWeaponCount(), 1);
    Seat(f, 1);
    // Beam modes, then the carried weapon; both ways round; the HUD shows each index.
    const int32_t forward[] = {1, 2, 0, 1};
    for (int32_t want : forward) {
        f->NextWeapon();
        EXPECT_EQ(f->currentWeapon, want);
        EXPECT_EQ(game.hudWeaponIndex[1], want);
    }
    const int32_t back[] = {0, 2, 1};
    for (int32_t want : back) {
        f->PrevWeapon();
        EXPECT_EQ(f->currentWeapon, want);
        EXPECT_EQ(game.hudWeaponIndex[1], want);
    }
    // Leaving the carried weapon clears its effect slots and cancels its fire.
    f->SelectWeapon(2);
    WEAPON* w = f->GetWeapon(0);
    w->SetResources(WEAPON::kFiringFxSlot, LITESTRING("FXFX:marker"));
    recorder->runs.clear();
    f->SelectWeapon(0);
    EXPECT_TRUE(w->GetResources(WEAPON::kFiringFxSlot).Empty());
    EXPECT_EQ(recorder->runs, std::vector<std::string>{"cancel@" + std::string(w->GetName())});
    // Vehicle mode keeps the weapon.
    f->vehicleMode = true;
    f->SelectWeapon(1);
    EXPECT_EQ(f->currentWeapon, 0);
    // A negative index selects nothing.
    f->vehicleMode = false;
    f->SelectWeapon(-3);
    EXPECT_EQ(f->currentWeapon, 0);
}

TEST_F(FighterWeapons, TheBeamTurnsTheFighterAtMost720DegreesASecond)
{
    registry->FindManager("FUSIONBEAM")->CreateAndAddMaster("zap");
    templ->SetFusionBeamMode(0, LITESTRING("zap"));
    struct CASE {
        float goalHeading; // of the last aim, no camera
        float dt;
        float heading; // after one step; straight behind turns toward goal x up first
    };
    const CASE cases[] = {{90.0f, 0.05f, 36.0f}, {90.0f, 0.25f, 90.0f}, {-45.0f, 0.05f, -36.0f},
                          {30.0f, 0.0f, 0.0f}, {180.0f, 0.05f, 36.0f}};
    int k = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(k);
        FIGHTER* f = Fighter(("b" + std::to_string(k++)).c_str());
        f->forward = VECTOR3(0, 0, 1);
        const float r = c.goalHeading / FIGHTER::kDegreesPerRadian;
        f->lastAimDirection = VECTOR3(std::sin(r), 0.0f, std::cos(r));
        f->AimBeam(c.dt);
        EXPECT_NEAR(f->heading, c.heading, 1e-3f);
        EXPECT_NEAR(f->forward.Length(), 1.0f, 1e-5f);
    }
}

// A fighter beaming at something to its right turns its body with the beam: its yaw follows the
// beam's forward at 720 degrees a second, and the next turn starts from where the body faces.
TEST_F(FighterWeapons, TheFightersYawFollowsTheBeam)
{
    registry->FindManager("FUSIONBEAM")->CreateAndAddMaster("zap");
    templ->SetFusionBeamMode(0, LITESTRING("zap"));
    FIGHTER* f = Fighter("beamer");
    f->SetAIControlled(true);
    f->SetAIStrategy(0); // no AI of its own: only the aim given here
    const float dt = 0.05f;
    Frame(f, dt); // the aim below turns by the last frame's time
    std::vector<float> yaws;
    for (int i = 0; i < 4; ++i) {
        f->AimAndFire(VECTOR3(1.0f, 0.0f, 0.0f), VECTOR3()); // strong, to the right (no camera)
        Frame(f, dt);
        yaws.push_back(f->GetAng().GetForward().GetHeading());
    }
    const float expected[] = {36.0f, 72.0f, 90.0f, 90.0f};
    for (size_t i = 0; i < yaws.size(); ++i)
        EXPECT_NEAR(yaws[i], expected[i], 0.05f) << "frame " << i;
    // Turned by other means (a script), the next beam turns from the new facing.
    f->SetFacing(QUATERNION::FromAngles(180.0f, 0.0f, 0.0f));
    f->AimAndFire(VECTOR3(-1.0f, 0.0f, 0.0f), VECTOR3()); // to the left: -90
    Frame(f, dt);
    EXPECT_NEAR(f->GetAng().GetForward().GetHeading(), -144.0f, 0.05f);
}

TEST_F(FighterWeapons, TheBeamInstanceLivesFromTheFirstBeamFrameToTheRelease)
{
    FIGHTER* f = Fighter("f");
    // Any placeable template stands in for a beam mode here.
    f->beamModes[0] = effects->FindMaster("marker");
    f->beamModeCount = 1;
    f->AimBeam(0.05f);
    auto* beam = dynamic_cast<ATTACHABLERESOURCE*>(registry->GetResourceById(f->beamResource));
    ASSERT_NE(beam, nullptr);
    EXPECT_TRUE(beam->Active());
    EXPECT_EQ(beam->ownerActor, f->id);
    // Later frames keep the instance.
    const SAFEID first = f->beamResource;
    f->AimBeam(0.05f);
    EXPECT_EQ(f->beamResource, first);
    // Released: the handle is cleared and the next frame makes a new one.
    f->ReleaseBeam();
    EXPECT_FALSE(f->beamResource.IsSet());
    EXPECT_FALSE(beam->Active());
    f->AimBeam(0.05f);
    EXPECT_TRUE(f->beamResource.IsSet());
    // A carried weapon selected: no beam work.
    f->ReleaseBeamResource();
    f->currentWeapon = 1;
    f->AimBeam(0.05f);
    EXPECT_FALSE(f->beamResource.IsSet());
}

TEST_F(FighterWeapons, AVehicleGunnerFiresTheHandsWeaponAlongTheChassisAim)
{
    FIGHTER* f = Armed("f", Weapon("gun", 10, 25));
    f->SetPos(VECTOR3(1.0f, 0.0f, 2.0f));
    WEAPON* w = f->GetWeapon(0);
    // Never aimed: no shot.
    f->FireMainWeaponAlong(VECTOR3(1, 0, 0));
    EXPECT_EQ(Shots(), 0u);
    w->AimAlong(VECTOR3(0, 0, 1));
    struct CASE {
        const char* name;
        float block, blockAll;
        bool reloading;
        bool fires;
    };
    const CASE cases[] = {{"blocked", 1.0f, 0.0f, false, false}, {"all blocked", 0.0f, 1.0f, false, false},
                          {"reloading", 0.0f, 0.0f, true, false}, {"free", 0.0f, 0.0f, false, true}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        f->weaponBlockTimes[0] = c.block;
        f->allWeaponsBlockTime = c.blockAll;
        f->reloading = c.reloading;
        const size_t before = Shots();
        f->FireMainWeaponAlong(VECTOR3(1, 0, 0));
        EXPECT_EQ(Shots(), before + (c.fires ? 1u : 0u));
    }
    // It aimed at the point 100 units along the direction from the fighter.
    const AIMRECORD* aim = w->GetAimRecord();
    ASSERT_NE(aim, nullptr);
    EXPECT_NEAR(aim->aimPoint.x, 101.0f, 1e-3f);
    EXPECT_NEAR(aim->aimPoint.z, 2.0f, 1e-3f);
}

TEST_F(FighterWeapons, TheLaserSightShowsWhileTheFighterAimsInPlace)
{
    WEAPONMASTER* laser = Weapon("laser", 10, 25);
    laser->SetLaserSight(LITESTRING("FXFX:marker"));
    FIGHTER* f = Armed("f", laser);
    WEAPON* w = f->GetWeapon(0);
    ASSERT_NE(w->GetLaserSight(), nullptr);
    auto* beam = dynamic_cast<ATTACHABLERESOURCE*>(registry->GetResourceById(w->GetLaserSight()->beam));
    ASSERT_NE(beam, nullptr);
    EXPECT_TRUE(f->ShowsLaserSight());
    struct CASE {
        const char* name;
        float aimTimer;
        int32_t state;
        float opacity; // after two steps of 0.25 s
    };
    const CASE cases[] = {{"aiming idle", 1.0f, FS_IDLE, 0.5f},
                          {"aiming running", 1.0f, FS_RUN, 0.5f},
                          {"aim ran out", 0.0f, FS_IDLE, 0.0f},
                          {"reloading", 1.0f, FS_RELOAD, 0.0f}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        beam->SetOpacity(0.0f);
        f->aimTimer = c.aimTimer;
        f->currentState = c.state;
        EXPECT_EQ(f->IsAimingInPlace(), c.opacity > 0.0f);
        w->UpdateLaserSight(0.25f);
        w->UpdateLaserSight(0.25f);
        EXPECT_FLOAT_EQ(beam->opacity, c.opacity);
    }
}

TEST_F(FighterWeapons, ExtremeTemplatesStepCleanly)
{
    auto* bad = dynamic_cast<AMMOMASTER*>(registry->FindManager("AMMO")->CreateAndAddMaster("bad"));
    bad->SetTimeLife(1e30f);
    bad->SetStartSpeed(std::nanf(""));
    bad->SetGravity(VECTOR3(0.0f, 1e30f, 0.0f));
    templ->SetGrenade(LITESTRING("bad"));
    templ->SetGrenadeHelper(LITESTRING("FXFX:marker"));
    templ->SetGrenadeFiringPitch(std::nanf(""));
    templ->SetGrenadeFiringPos(VECTOR3(std::nanf(""), 0.0f, 0.0f));
    registry->FindManager("FUSIONBEAM")->CreateAndAddMaster("zap");
    templ->SetFusionBeamMode(0, LITESTRING("zap"));
    FIGHTER* f = Armed("f", Weapon("gun", 0, -1));
    f->grenadeAiming = true;
    f->lastAimDirection = VECTOR3(std::nanf(""), 0.0f, 1.0f);
    for (int i = 0; i < 100; ++i) {
        Frame(f, 0.05f);
        f->AimBeam(0.05f);
        f->BlendTurretAim(i % 2 ? std::nanf("") : 1e30f);
        f->FireWeapon(0, VECTOR3(std::nanf(""), 0, 0));
        if (i % 10 == 0)
            f->FireGrenade();
    }
    EXPECT_TRUE(std::isfinite(f->heading));
    // A clip of size 0 without reserve is out of bullets, never reloading.
    EXPECT_FALSE(f->reloading);
}

// Grenades -------------------------------------------------------------------------------------------

struct Grenades : FighterWeapons {
    Grenades()
    {
        templ->SetGrenade(LITESTRING("grenade"));
        templ->SetGrenadeHelper(LITESTRING("FXFX:marker"));
        templ->SetGrenadeFiringPitch(60.0f);
        templ->SetGrenadeFiringPos(VECTOR3(0.0f, 1.0f, 0.5f));
        grenade = dynamic_cast<AMMOMASTER*>(registry->FindManager("AMMO")->FindMaster("grenade"));
    }
    FIGHTER* Thrower(const char* name)
    {
        FIGHTER* f = Fighter(name);
        f->SetPos(VECTOR3(1.0f, 0.0f, 2.0f));
        f->SetAng(QUATERNION());
        return f;
    }
    struct ARC {
        VECTOR3 direction;
        std::vector<VECTOR3> points;
    };
    // The oracle's arc for this fighter's launch.
    ARC Oracle(FIGHTER* f)
    {
        const VECTOR3 fw = f->GetForwardVector(), rt = f->GetRightVector();
        const VECTOR3 s = f->LocalToWorld(templ->GetGrenadeFiringPos());
        const VECTOR3 g = grenade->GetGravity();
        const std::string in = VOSSIK_BINARY_DIR "/tests/grenade_oracle_in.txt";
        std::ofstream(in) << fw.x << ' ' << fw.y << ' ' << fw.z << ' ' << rt.x << ' ' << rt.y << ' ' << rt.z << ' '
                          << templ->GetGrenadeFiringPitch() << ' ' << s.x << ' ' << s.y << ' ' << s.z << ' '
                          << grenade->GetStartSpeed() << ' ' << g.x << ' ' << g.y << ' ' << g.z << ' '
                          << grenade->GetTimeLife() << '\n';
        const testshell::SHELLRESULT r =
            testshell::Run("/usr/bin/python3 " VOSSIK_SOURCE_DIR "/tests/game/grenade_oracle.py " + in);
        EXPECT_EQ(r.code, 0);
        ARC arc;
        std::istringstream lines(r.out);
        std::string tag;
        while (lines >> tag && tag != "end") {
            VECTOR3 v;
            lines >> v.x >> v.y >> v.z;
            if (tag == "dir")
                arc.direction = v;
            else
                arc.points.push_back(v);
        }
        return arc;
    }
    static void ExpectNear(const VECTOR3& a, const VECTOR3& b, float tolerance = 1e-5f)
    {
        EXPECT_NEAR(a.x, b.x, tolerance);
        EXPECT_NEAR(a.y, b.y, tolerance);
        EXPECT_NEAR(a.z, b.z, tolerance);
    }
    ATTACHABLERESOURCE* Marker(FIGHTER* f, size_t i)
    {
        return i < f->grenadeMarkers.size()
                   ? dynamic_cast<ATTACHABLERESOURCE*>(registry->GetResourceById(f->grenadeMarkers[i]))
                   : nullptr;
    }
    AMMOMASTER* grenade = nullptr;
};

TEST_F(Grenades, PreviewMarkersFollowTheArc)
{
    FIGHTER* f = Thrower("f");
    const ARC arc = Oracle(f);
    ASSERT_EQ(arc.points.size(), 15u);
    VECTOR3 start, direction;
    f->GrenadeLaunch(start, direction);
    ExpectNear(direction, arc.direction);
    f->UpdateGrenadePreview();
    ASSERT_GE(f->grenadeMarkers.size(), 16u);
    for (size_t i = 0; i < 15; ++i) {
        SCOPED_TRACE(i);
        ATTACHABLERESOURCE* m = Marker(f, i);
        ASSERT_NE(m, nullptr);
        ExpectNear(m->GetPosition(), arc.points[i]);
        EXPECT_EQ(m->zSort, 100);
        EXPECT_TRUE(m->Active());
    }
    EXPECT_EQ(Marker(f, 15), nullptr);
    ExpectNear(f->grenadeLanding, arc.points.back());
    // The same markers are used again the next frame.
    const SAFEID first = f->grenadeMarkers[0];
    f->UpdateGrenadePreview();
    EXPECT_EQ(f->grenadeMarkers[0], first);
    f->grenadeAiming = true;
    f->ClearGrenadePreview();
    EXPECT_FALSE(f->grenadeAiming);
    for (const SAFEID& id : f->grenadeMarkers)
        EXPECT_FALSE(id.IsSet());

    // No lifetime: no marker, the landing point is the start point.
    for (float life : {0.0f, -1.0f, std::nanf("")}) {
        SCOPED_TRACE(life);
        grenade->SetTimeLife(life);
        f->UpdateGrenadePreview();
        EXPECT_EQ(Marker(f, 0), nullptr);
        ExpectNear(f->grenadeLanding, start);
    }
    // A huge one ends once the arc leaves the numbers, every marker and the landing finite.
    grenade->SetTimeLife(1e30f);
    f->UpdateGrenadePreview();
    for (size_t i = 0; i < f->grenadeMarkers.size(); ++i)
        if (ATTACHABLERESOURCE* m = Marker(f, i)) {
            EXPECT_TRUE(std::isfinite(m->GetPosition().y)) << i;
        }
    EXPECT_TRUE(std::isfinite(f->grenadeLanding.y));
}

TEST_F(Grenades, AWallFromTheThirdPointOnClipsTheArc)
{
    FIGHTER* f = Thrower("f");
    const ARC arc = Oracle(f);
    ASSERT_EQ(arc.points.size(), 15u);
    // A wall across the arc between points 5 and 6: the segment test finds it.
    const float z5 = arc.points[5].z, z6 = arc.points[6].z;
    const float wallZ = 0.5f * (z5 + z6);
    DESTRUCTIBLE* wall = Slab(VECTOR3(1.0f, 0.0f, wallZ), VECTOR3(10.0f, 100.0f, 0.02f));
    f->UpdateGrenadePreview();
    EXPECT_NEAR(f->grenadeLanding.z, wallZ - 0.01f, 0.02f);
    ATTACHABLERESOURCE* clipped = Marker(f, 6);
    ASSERT_NE(clipped, nullptr);
    ExpectNear(clipped->GetPosition(), f->grenadeLanding);
    // Later points are drawn on the arc, untested.
    for (size_t i : {0, 5, 7, 14})
        ExpectNear(Marker(f, i)->GetPosition(), arc.points[i]);
    game.RemoveFromQuadTree(wall->quadEntry);
    slabs.clear();

    // Between the first two points a wall is not looked for.
    const float z01 = 0.5f * (arc.points[0].z + arc.points[1].z);
    Slab(VECTOR3(1.0f, 0.0f, z01), VECTOR3(10.0f, 100.0f, 0.02f));
    f->UpdateGrenadePreview();
    ExpectNear(f->grenadeLanding, arc.points.back());
}

TEST_F(Grenades, TheGrenadeStateThrowsOnceAlongTheLaunch)
{
    templ->SetGrenadeFiringTimer(0.1f);
    FIGHTER* f = Thrower("f");
    // The animation outlasts the timer by far.
    Model(f)->scriptedLength = 5.0f;
    f->SetFighterActionState(FS_GRENADE, false);
    for (int i = 0; i < 20; ++i)
        Frame(f, 0.05f);
    // Still throwing a second after the timer ran out.
    EXPECT_EQ(f->GetFighterActionState(), FS_GRENADE);
    std::vector<AMMO*> thrown;
    ACTORTABLE& actors = scene.Actors();
    for (ACTOR* a = actors.First(); a; a = actors.Next(a))
        if (auto* ammo = dynamic_cast<AMMO*>(a); ammo && !a->removed)
            thrown.push_back(ammo);
    ASSERT_EQ(thrown.size(), 1u);
    EXPECT_EQ(thrown[0]->GetMaster(), grenade);

    // Without a grenade template the throw is reported.
    FIGHTER* g = Thrower("g");
    g->grenadeTemplate = nullptr;
    g->FireGrenade();
    EXPECT_TRUE(Reported("FIGHTER::FireGrenade> Null greande template"));
}

} // namespace
} // namespace vossik_test
