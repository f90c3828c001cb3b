// A melee clash between two owners' weapons: once 0.25 s have passed since the other weapon's last
// hit, its template's ReceiveHitFx appears at its ReceiveHitFxPos in that weapon's frame, z-order
// the weapon's + 10, unturned; sooner, or without the key, no effect.
#include "DestructibleWorld.h"
#include "animation/AnimationTemplates.h"
#include "animation/AttackMaster.h"
#include "fx/effects/FxManager.h"
#include "game/characters/Shooter.h"
#include "game/weapons/Weapon.h"
#include "game/weapons/WeaponMaster.h"
#include "Resources/system/AttachableResource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace vossik_test;

namespace {

struct WeaponClashFx : ::testing::Test, DESTRUCTIBLEWORLD {
    WeaponClashFx()
    {
        // The kinds must exist before Load() and the FindManager() calls below ask for them by
        // name.
        registry->CreateKind(RESOURCEKIND{"AMMO", "AMMO", 0x10, true}, GameTemplateKindFactory("AMMO"));
        registry->CreateKind(RESOURCEKIND{"WEAPON", "WEAP", 0x10, true}, GameTemplateKindFactory("WEAPON"));
        registry->CreateKind(RESOURCEKIND{"ATTACK", "ATCK", 0x10, true}, AnimationTemplateKindFactory("ATTACK"));
        effects = new FXMANAGER();
        registry->AddManager(effects, "FX", 0x02);
        // Created before the weapon templates are loaded, since "blade" refers to it by name.
        effects->CreateAndAddMaster("sparks");
        // Both templates run the same OnHit script; only "blade" has the effect keys, which
        // separates the script from the effect in the cases.
        Load("WEAPON", Object("WEAPONMASTER", "blade",
                              P("OnHit", "clash") + P("ReceiveHitFx", "sparks") + P("ReceiveHitFxPos", "0 0 1")) +
                           Object("WEAPONMASTER", "stick", P("OnHit", "clash")));
        attack = dynamic_cast<ATTACKMASTER*>(registry->FindManager("ATTACK")->CreateAndAddMaster("swing"));
        // Phase 0 is the phase Fighter() puts each shooter in, and both shooters share this
        // attack, so either side can repel and be repelled.
        attack->SetPhaseFlag<ATTACKPHASE::kCanRepelAttack>(0, true);
        attack->SetPhaseFlag<ATTACKPHASE::kCanBeRepel>(0, true);
        game.playing = true;
        scene.Lock();
        errors.Take();
    }
    ~WeaponClashFx() override { scene.Unlock(); }

    // Makes an active shooter holding the named weapon in slot 0, where the test fetches it. The
    // attack and phase are written straight into the fields, so no animation has to be played to
    // reach them.
    SHOOTER* Fighter(const char* name, const char* weaponTemplate)
    {
        auto* s = MakeActor<SHOOTER>(name, "");
        s->SetActivation(ACTIVATION_MANUALLY);
        s->SetDeactivation(DEACTIVATION_MANUALLY);
        s->SetActive(true);
        auto* w = dynamic_cast<WEAPONMASTER*>(registry->FindManager("WEAPON")->FindMaster(weaponTemplate));
        s->CreateWeaponInSlot(0, w, VECTOR3(), QUATERNION(), VECTOR3(1, 1, 1), 1.0f, 3, 0, "");
        s->currentAttack = attack;
        s->attackPhase = 0;
        return s;
    }
    // Collects the effects still active, skipping list entries that are not. An effect of another
    // type would appear as null, which the test checks before use.
    std::vector<ATTACHABLERESOURCE*> Effects()
    {
        std::vector<ATTACHABLERESOURCE*> out;
        for (RESOURCE* r = effects->firstActive; r; r = r->nextActive)
            if (r->Active())
                out.push_back(dynamic_cast<ATTACHABLERESOURCE*>(r));
        return out;
    }
    FXMANAGER* effects = nullptr; // owned by the registry
    ATTACKMASTER* attack = nullptr;
};

TEST_F(WeaponClashFx, TheOtherWeaponsHitEffectAppearsInItsFrame)
{
    // `otherTemplate` is the weapon being touched, `sinceHit` the seconds since its last hit, and
    // the two flags say whether its script and its effect are expected.
    struct CASE {
        const char* otherTemplate;
        float sinceHit;
        bool onHit;
        bool effect;
    };
    const CASE cases[] = {
        {"blade", 0.3f, true, true},
        {"blade", 0.1f, false, false},
        {"stick", 0.3f, true, false}, // no ReceiveHitFx: the script alone
    };
    // Shooters of earlier cases stay in the scene, so the counter gives each pair its own names:
    // a0 and b0, then a1 and b1.
    int k = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(k);
        SHOOTER* a = Fighter(("a" + std::to_string(k)).c_str(), "blade");
        SHOOTER* b = Fighter(("b" + std::to_string(k)).c_str(), c.otherTemplate);
        ++k;
        WEAPON* wa = a->GetWeapon(0);
        WEAPON* wb = b->GetWeapon(0);
        ASSERT_NE(wa, nullptr);
        ASSERT_NE(wb, nullptr);
        // The other weapon stands at (2, 0, 0) turned a quarter to +x: its (0, 0, 1) is (3, 0, 0).
        wb->SetPos(VECTOR3(2.0f, 0.0f, 0.0f));
        wb->SetAng(QUATERNION::FromAngles(90.0f, 0.0f, 0.0f));
        wb->SetZSort(3);
        kernel.gameTime = 10.0f;
        // For the first case this is 10 - 0.3 = 9.7, past the 0.25 s limit; for the second it is
        // 9.9, which is too recent.
        wb->lastHitTime = 10.0f - c.sinceHit;
        // Effects from an earlier case may still be active, so the test compares against this
        // count instead of expecting zero or one.
        const size_t before = Effects().size();
        recorder->runs.clear();
        // The contact is reported to the first weapon, yet the script and effect looked for belong
        // to the one passed in. The result is false in all three cases, whether or not anything
        // was triggered.
        EXPECT_FALSE(wa->OnMeleeContact(wb));
        // The recorded run names the weapon as well as the script, so a run on the first weapon
        // would not match.
        const bool ran = std::find(recorder->runs.begin(), recorder->runs.end(),
                                   std::string("clash@") + wb->GetName()) != recorder->runs.end();
        EXPECT_EQ(ran, c.onHit);
        std::vector<ATTACHABLERESOURCE*> made = Effects();
        ASSERT_EQ(made.size(), before + (c.effect ? 1u : 0u));
        if (!c.effect)
            continue;
        // Only the first case gets this far; a further case expecting an effect would depend on
        // new effects joining the end of the list.
        ATTACHABLERESOURCE* fx = made.back();
        ASSERT_NE(fx, nullptr);
        EXPECT_NEAR(fx->GetPosition().x, 3.0f, 1e-5f);
        EXPECT_NEAR(fx->GetPosition().y, 0.0f, 1e-5f);
        EXPECT_NEAR(fx->GetPosition().z, 0.0f, 1e-5f);
        // The weapon's 3 plus 10.
        EXPECT_EQ(fx->zSort, 13);
        // The weapon's quarter turn moves the effect's position but must not show in its own
        // rotation.
        EXPECT_TRUE(fx->GetRotation().Equals(QUATERNION()));
    }
}

} // namespace
