// The weapon template and the shooter's weapon slots: slot growth, flag defaults and copies;
// slot counts, block times, the fire conditions, destruction, bone fire, context names,
// re-equipping an edited template, and the destructible's weapon and projectile commands.
#include "DestructibleWorld.h"
#include "core/objects/SResult.h"
#include "game/destructibles/Destructible.h"
#include "game/characters/Shooter.h"
#include "game/weapons/Ammo.h"
#include "game/weapons/Weapon.h"
#include "game/weapons/WeaponMaster.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace vossik_test;

namespace {

// Shooters here are the real type, and weapons reach them through the slot calls. Several tests
// write block times, readiness or counters directly, so that each rule can be checked without
// playing out the events that lead to it.
struct Weapon : ::testing::Test, DESTRUCTIBLEWORLD {
    Weapon()
    {
        for (const RESOURCEKIND& kind : {RESOURCEKIND{"AMMO", "AMMO", 0x10, true},
                                         RESOURCEKIND{"WEAPON", "WEAP", 0x10, true}})
            registry->CreateKind(kind, GameTemplateKindFactory(kind.typeName));
        Load("AMMO", Object("AMMOMASTER", "bullet", P("TimeLife", "0")));
        // Each template leaves a different gap: "gun" has its ammo in slot 0, "second" only in
        // slot 1, and "burst" sets just a count in slot 2 and names no ammo.
        Load("WEAPON", Object("WEAPONMASTER", "gun", P("AmmoTemplate", "bullet", 0)) +
                           Object("WEAPONMASTER", "second", P("AmmoTemplate", "bullet", 1)) +
                           Object("WEAPONMASTER", "burst", P("AmmoCount", "3", 2)));
        scene.Lock();
        errors.Take();
    }
    WEAPONMASTER* W(const char* name)
    {
        return dynamic_cast<WEAPONMASTER*>(registry->FindManager("WEAPON")->FindMaster(name));
    }
    SHOOTER* Make(const char* name)
    {
        auto* s = MakeActor<SHOOTER>(name, "");
        s->SetActivation(ACTIVATION_MANUALLY);
        s->SetDeactivation(DEACTIVATION_MANUALLY);
        s->SetActive(true);
        return s;
    }
    // The answer is the slot plus one and not the number of weapons: slot 5 gives 6, and slot 0
    // gives 1 even when six slots are already in use.
    int32_t Equip(SHOOTER* s, int32_t slot, const char* templ = "gun")
    {
        return s->CreateWeaponInSlot(slot, W(templ), VECTOR3(0, 1, 0), QUATERNION(), VECTOR3(1, 1, 1), 1.0f, 1, 0,
                                     "");
    }
    void Step(ACTOR* a, float dt)
    {
        // Each tick gets a stamp of its own, whatever dt is.
        stamp += 1.0f;
        a->Tick(dt, stamp);
    }
    float stamp = 0.0f;
};

TEST_F(Weapon, TemplateSlotsGrowByFourAndCopyEverySlot)
{
    WEAPONMASTER* burst = W("burst");
    ASSERT_NE(burst, nullptr);
    EXPECT_EQ(burst->AmmoSlotCount(), 4u);
    EXPECT_EQ(burst->GetAmmoCount(2), 3);
    // Slots 0, 1 and 3 exist but were never set, while 7 lies past the four slots held. The
    // getters answer with the same defaults for both.
    for (int32_t i : {0, 1, 3, 7}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(burst->GetAmmoCount(i), 1);
        EXPECT_TRUE(burst->GetAmmoTemplate(i).Empty());
        EXPECT_FLOAT_EQ(burst->GetAmmoFireReload(i), 0.1f);
        EXPECT_TRUE(burst->GetAmmoFireFromWeapon(i));
    }
    EXPECT_EQ(burst->Flags(), 23u);
    EXPECT_EQ(burst->GetDiscountBullets(), DISCOUNT_ONCE_PER_BULLET);
    EXPECT_EQ(burst->GetLaserSightScale(), VECTOR3(0.1f, 0.1f, 10.0f));

    // This is the "gun" template itself, about to be overwritten. The edits go to slots 3 and 1
    // and to a field outside the slots, so a copy that stopped early would show.
    WEAPONMASTER* copy = W("gun");
    burst->SetAmmoTemplate(3, LITESTRING("bullet"));
    burst->SetAmmoFireDirWeapon(1, false);
    burst->SetMaxRange(9.0f);
    ASSERT_TRUE(copy->CopyFrom(burst));
    EXPECT_EQ(copy->GetAmmoCount(2), 3);
    EXPECT_STREQ(copy->GetAmmoTemplate(3).CStr(), "bullet");
    EXPECT_FALSE(copy->GetAmmoFireDirWeapon(1));
    EXPECT_EQ(copy->GetMaxRange(), 9.0f);
}

TEST_F(Weapon, SlotCountFollowsTheResolvedAmmo)
{
    SHOOTER* s = Make("s");
    Equip(s, 0, "second");
    // The count reaches up to the last slot whose ammo resolved, so the empty slot 0 is included
    // and has to be expected as null by whoever walks the slots.
    EXPECT_EQ(s->GetWeapon(0)->ammoSlotCount, 2);
    EXPECT_EQ(s->GetWeapon(0)->GetAmmoMaster(0), nullptr);
    EXPECT_NE(s->GetWeapon(0)->GetAmmoMaster(1), nullptr);
}

TEST_F(Weapon, SlotsCountBlockAndStep)
{
    SHOOTER* s = Make("s");
    EXPECT_EQ(Equip(s, 0), 1);
    // Skipping ahead to slot 5 raises the count to 6, although slots 1 to 4 hold no weapon.
    EXPECT_EQ(Equip(s, 5), 6);
    EXPECT_EQ(s->GetWeaponCount(), 6);
    WEAPON* w0 = s->GetWeapon(0);
    ASSERT_NE(w0, nullptr);
    EXPECT_EQ(w0->owner, s->id);
    EXPECT_EQ(w0->attachTarget, s->id);
    EXPECT_TRUE(w0->active);
    int n = -1;
    EXPECT_EQ(std::sscanf(w0->GetName(), "_wp/%d", &n), 1);
    // Re-equipping keeps the actor.
    EXPECT_EQ(Equip(s, 0, "second"), 1);
    EXPECT_EQ(s->GetWeapon(0), w0);
    EXPECT_EQ(s->GetWeaponTemplate(0), W("second"));

    // Valid slots are 0 to 7, and -1 stands for all weapons, as used further down. Other values
    // are refused without touching any block time.
    EXPECT_FALSE(s->BlockWeapon(8, 1.0f));
    EXPECT_FALSE(s->BlockWeapon(-2, 1.0f));
    for (float t : s->weaponBlockTimes)
        EXPECT_EQ(t, 0.0f);
    // Slots below the count step: their block time runs down and they take the opacity.
    s->weaponBlockTimes[5] = 1.0f;
    s->weaponBlockTimes[6] = 1.0f;
    s->SetOpacity(0.25f);
    Step(s, 0.25f);
    EXPECT_FLOAT_EQ(s->weaponBlockTimes[5], 0.75f);
    EXPECT_FLOAT_EQ(s->weaponBlockTimes[6], 1.0f);
    EXPECT_EQ(s->GetWeapon(5)->GetOpacity(), 0.25f);

    ASSERT_TRUE(s->BlockWeapon(-1, 2.0f));
    EXPECT_FALSE(s->CanFireWeapon(0));
    // 1.9 s of the 2 s block have passed, so it still holds; the next step brings the total to 2.1
    // s and frees the slot.
    Step(s, 1.9f);
    EXPECT_FALSE(s->CanFireWeapon(0));
    Step(s, 0.2f);
    EXPECT_TRUE(s->CanFireWeapon(0));
}

TEST_F(Weapon, FireNeedsAllFiveConditions)
{
    struct CASE {
        const char* name;
        float all;
        bool weapon;
        float slot;
        bool ready;
        bool disabled;
        bool fires;
    };
    // The first row meets every condition and each later row breaks exactly one, so a failing row
    // points at its condition.
    const CASE cases[] = {
        {"free", 0, true, 0, true, false, true},       {"all blocked", 0.5f, true, 0, true, false, false},
        {"no weapon", 0, false, 0, true, false, false}, {"slot blocked", 0, true, 0.5f, true, false, false},
        {"not ready", 0, true, 0, false, false, false}, {"disabled", 0, true, 0, true, true, false},
    };
    int n = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        SHOOTER* s = Make(("s" + std::to_string(n++)).c_str());
        if (c.weapon) {
            Equip(s, 2);
            // Readiness is set by hand, so neither the template's timing nor a weapon tick decides
            // the result.
            s->GetWeapon(2)->ready = c.ready;
        }
        s->allWeaponsBlockTime = c.all;
        s->weaponBlockTimes[2] = c.slot;
        s->weaponsDisabled = c.disabled;
        EXPECT_EQ(s->CanFireWeapon(2), c.fires);
    }
}

TEST_F(Weapon, DetachDestroyAndContextNames)
{
    SHOOTER* s = Make("s");
    Equip(s, 3);
    WEAPON* w = s->GetWeapon(3);
    EXPECT_EQ(s->FindObjectInMyContext("weap3"), w);
    // A slot outside 0..7 changes nothing.
    s->DetachWeapon(9);
    s->DetachWeapon(-1);
    EXPECT_EQ(s->GetWeapon(3), w);
    SRESULT args[2];
    args[1].SetInt(12);
    SRESULT result;
    s->CmdRemoveWeapon(result, CMDARGS(args, 2, 1, SAFEID()));
    // The command answers true although slot 12 does not exist and nothing was removed. A caller
    // cannot take the answer as proof that a weapon is gone.
    EXPECT_TRUE(result.GetBool());
    EXPECT_EQ(s->GetWeapon(3), w);
    s->DetachWeapon(3);
    // Detaching empties the slot and clears the owner but leaves the actor in the scene, unlike
    // the destruction below, which flags it as removed.
    EXPECT_EQ(s->GetWeapon(3), nullptr);
    EXPECT_EQ(w->owner, SAFEID());
    EXPECT_FALSE(w->removed);

    Equip(s, 1);
    WEAPON* w1 = s->GetWeapon(1);
    s->DestroyAllWeapons();
    EXPECT_TRUE(w1->removed);
    EXPECT_EQ(s->GetWeapon(1), nullptr);
    // Destruction keeps the slot's template. The count also stays at 4, set by slot 3 earlier, so
    // it does not shrink when slots are emptied.
    EXPECT_EQ(s->GetWeaponTemplate(1), W("gun"));
    EXPECT_EQ(s->GetWeaponCount(), 4);
}

TEST_F(Weapon, FireAmmoFromBoneGoesTenAlongTheForwardAxis)
{
    SHOOTER* s = Make("s");
    s->SetPos(VECTOR3(1, 0, 2));
    s->SetAng(QUATERNION::FromAngles(90.0f, 0.0f, 0.0f));
    // An unknown ammo name is refused and must create nothing, which is why the search below can
    // take any projectile it finds.
    EXPECT_FALSE(s->FireAmmoFromBone("missing", 0, "hand"));
    ASSERT_TRUE(s->FireAmmoFromBone("bullet", 0, "hand"));
    AMMO* shot = nullptr;
    ACTORTABLE& actors = scene.Actors();
    for (ACTOR* a = actors.First(); a; a = actors.Next(a))
        if (auto* ammo = dynamic_cast<AMMO*>(a))
            shot = ammo;
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->shooter, s->id);
    // The velocity is the turned shooter's forward axis times 10, not merely its direction.
    const VECTOR3 expected = s->GetForwardVector() * 10.0f;
    EXPECT_NEAR(shot->GetVel().x, expected.x, 1e-4f);
    EXPECT_NEAR(shot->GetVel().z, expected.z, 1e-4f);
}

TEST_F(Weapon, EditedTemplateReequipsItsShooters)
{
    SHOOTERMASTER templ("t", nullptr);
    templ.SetWeaponTemplate(1, LITESTRING("gun"));
    SHOOTER* a = Make("a");
    SHOOTER* b = Make("b");
    SHOOTER* other = Make("other");
    // This ties the shooter to the template. The third shooter never gets the call and so must
    // stay without a weapon after the edits.
    a->ApplyShooterTemplate(&templ);
    b->ApplyShooterTemplate(&templ);
    a->CreateWeaponFromTemplateSlot(1, &templ);
    b->CreateWeaponFromTemplateSlot(1, &templ);
    // Changing the bone is enough: the setter itself brings the shooters of this template up to
    // date, with no further call from the test.
    templ.SetWeaponBone(1, LITESTRING("hand_r"));
    EXPECT_STREQ(a->GetWeapon(1)->attachBoneName.CStr(), "hand_r");
    EXPECT_STREQ(b->GetWeapon(1)->attachBoneName.CStr(), "hand_r");
    EXPECT_EQ(other->GetWeapon(1), nullptr);
    // A name without template equips nothing.
    templ.SetWeaponTemplate(2, LITESTRING("nothing"));
    EXPECT_EQ(a->GetWeapon(2), nullptr);
}

TEST_F(Weapon, DestructibleCommandsCreateWeaponsAndProjectiles)
{
    DESTRUCTIBLE* d = MakeActor("crate", "");
    d->SetPos(VECTOR3(0, 0, 5));
    SRESULT args[4];
    args[1].SetString("gun");
    args[2].SetV3(VECTOR3(1, 0, 0));
    args[3].SetANG(QUATERNION());
    SRESULT result;
    d->CmdCreateWeapon(result, CMDARGS(args, 4, 1, SAFEID()));
    auto* made = dynamic_cast<WEAPON*>(scene.GetActor(result.GetId()));
    ASSERT_NE(made, nullptr);
    int first = -1;
    ASSERT_EQ(std::sscanf(made->GetName(), "_wps/%d", &first), 1);
    // The position passed in is an offset from the destructible: (0, 0, 5) plus (1, 0, 0).
    EXPECT_EQ(made->GetPos(), VECTOR3(1, 0, 5));
    EXPECT_EQ(made->GetWeaponMaster(), W("gun"));
    // The name counter goes back to 0 once it has passed 10000.
    // (The scene keeps names unique: the first weapon, "_wps/0", goes first.)
    scene.Unlock();
    scene.RemoveActor(made);
    scene.Lock();
    // The counter is static and outlives a single test, so it is set here instead of relying on
    // its start value. Three weapons then get 9999, 10000 and 0.
    DESTRUCTIBLE::s_weaponActorCounter = 9999;
    std::vector<int> names;
    for (int i = 0; i < 3; ++i) {
        d->CmdCreateWeapon(result, CMDARGS(args, 4, 1, SAFEID()));
        ACTOR* w = scene.GetActor(result.GetId());
        ASSERT_NE(w, nullptr);
        int n = -1;
        std::sscanf(w->GetName(), "_wps/%d", &n);
        names.push_back(n);
    }
    EXPECT_EQ(names, (std::vector<int>{9999, 10000, 0}));
    // The shooters' slots count on their own, in the same way.
    SHOOTER::s_weaponCounter = 10000;
    SHOOTER* s = Make("s");
    s->CreateWeaponInSlot(0, W("gun"), VECTOR3(), QUATERNION(), VECTOR3(1, 1, 1), 1.0f, 1, 0, "");
    s->CreateWeaponInSlot(1, W("gun"), VECTOR3(), QUATERNION(), VECTOR3(1, 1, 1), 1.0f, 1, 0, "");
    EXPECT_STREQ(s->GetWeapon(0)->GetName(), "_wp/10000");
    EXPECT_STREQ(s->GetWeapon(1)->GetName(), "_wp/0");
    args[1].SetString("none");
    d->CmdCreateWeapon(result, CMDARGS(args, 4, 1, SAFEID()));
    // The result still held the id of an earlier weapon, so a failed command has to overwrite it
    // with an empty id.
    EXPECT_EQ(result.GetId(), SAFEID());

    // CreateAmmo with only a name: from the origin toward 10 ahead.
    SRESULT ammoArgs[2];
    ammoArgs[1].SetString("bullet");
    d->CmdCreateAmmo(result, CMDARGS(ammoArgs, 2, 1, SAFEID()));
    EXPECT_TRUE(result.GetBool());
    AMMO* shot = nullptr;
    ACTORTABLE& actors = scene.Actors();
    for (ACTOR* a = actors.First(); a; a = actors.Next(a))
        if (auto* ammo = dynamic_cast<AMMO*>(a))
            shot = ammo;
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->GetPos(), VECTOR3(0, 0, 5));
    // The destructible is not turned, so 10 ahead is simply +z, and the shot starts at the
    // destructible's own position.
    EXPECT_EQ(shot->GetVel(), VECTOR3(0, 0, 10));
    ammoArgs[1].SetString("nothing");
    d->CmdCreateAmmo(result, CMDARGS(ammoArgs, 2, 1, SAFEID()));
    EXPECT_FALSE(result.GetBool());
}

// Both seats share one vehicle field. It blocks entering a second vehicle in either role, and
// either exit call clears it: the shooter enters as copilot and leaves as pilot, then the other
// way round.
TEST_F(Weapon, VehicleSeatsHoldOneVehicle)
{
    SHOOTER* s = Make("s");
    DESTRUCTIBLE* car = MakeActor("car", "");
    DESTRUCTIBLE* other = MakeActor("other", "");
    // With no vehicle held there is nothing to leave, and both calls say so.
    EXPECT_FALSE(s->ExitVehicleAsPilot());
    EXPECT_FALSE(s->ExitVehicleAsCopilot());
    EXPECT_TRUE(s->EnterVehicleAsCopilot(car, true));
    EXPECT_EQ(s->vehicle, car->id);
    EXPECT_FALSE(s->EnterVehicleAsPilot(other));
    EXPECT_EQ(s->vehicle, car->id);
    EXPECT_TRUE(s->ExitVehicleAsPilot());
    EXPECT_EQ(s->vehicle, SAFEID());
    EXPECT_TRUE(s->EnterVehicleAsPilot(other));
    EXPECT_TRUE(s->ExitVehicleAsCopilot());
}

} // namespace
