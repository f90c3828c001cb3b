// The fighter's pickups by touch: weapons its abilities admit, power-ups owned by nobody or by it,
// their stats in order with the timed resource, and relics recorded in the player's profile.
#include "PowerUpWorld.h"

#include "collision/CPrimitive3Manager.h"
#include "collision/CPrimitive3Master.h"
#include "collision/CPrimitive3Resource.h"
#include "collision/CollisionResult.h"
#include "game/weapons/Weapon.h"
#include "game/weapons/WeaponMaster.h"
#include "game/common/ProfileRecord.h"
#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>
#include <string>

using namespace vossik_test;

namespace {

// A fighter whose weapons' work is recorded.
struct TAKINGFIGHTER : FIGHTER {
    bool AddWeapon(WEAPONMASTER* weaponTemplate) override
    {
        added.push_back(weaponTemplate);
        return true;
    }
    std::vector<WEAPONMASTER*> added;
};

struct Pickups : ::testing::Test, POWERUPWORLD {
    Pickups()
    {
        colliders = new CPRIMITIVE3MANAGER();
        registry->AddManager(colliders, "CPRIMITIVE3", 0x02);
        sphere = static_cast<CPRIMITIVE3MASTER*>(colliders->CreateAndAddMaster("ball"));
        sphere->SetPrimitiveType(CPRIMITIVE3::kSphere);
        SetGameProfiles(&profiles);
        f = Fighter("f");
        Seat(f, 0);
        game.slots[0].profile = 0;
        f->maxLife = 100.0f;
        f->life = 100.0f;
        errors.Take();
    }
    ~Pickups() override { SetGameProfiles(nullptr); }
    std::vector<std::string> Runs()
    {
        std::vector<std::string> out = recorder->runs;
        recorder->runs.clear();
        return out;
    }
    CPRIMITIVE3RESOURCE* Collider(ACTOR* owner)
    {
        auto* c = static_cast<CPRIMITIVE3RESOURCE*>(sphere->AcquireCopy());
        c->SetActive(true);
        c->AttachToActor(owner->id);
        return c;
    }
    // The fighter touches the actor; whether the shooter's contact handling was skipped.
    bool Touch(FIGHTER* who, ACTOR* what)
    {
        COLLISIONPAIR pair{Collider(who), Collider(what)};
        return who->CheckPickups(&pair);
    }

    CPRIMITIVE3MANAGER* colliders = nullptr; // owned by the registry
    CPRIMITIVE3MASTER* sphere = nullptr;
    RECORDPROFILES profiles;
    FIGHTER* f = nullptr;
};

TEST_F(Pickups, DamageBoostsKeepTheStrongerMultiplierAndTheLongerTime)
{
    struct CASE {
        float multiplier, left;  // the boost before
        float value, time;       // the power-up's
        float outMultiplier, outLeft;
    };
    const CASE cases[] = {
        {3.0f, 5.0f, 2.0f, 10.0f, 3.0f, 10.0f},
        {3.0f, 5.0f, 4.0f, 3.0f, 4.0f, 5.0f},
        {3.0f, -1.0f, 2.0f, 1.0f, 2.0f, 1.0f}, // no boost running: any value takes over
    };
    int n = 0;
    for (const CASE& c : cases) {
        const std::string name = "boost" + std::to_string(n++);
        PowerUpTemplate(name.c_str(), P("StatType", "DAMAGEMULTIPLIER", 0) + P("StatValue", std::to_string(c.value), 0) +
                                          P("StatTime", std::to_string(c.time), 0));
        f->damageMultiplier = c.multiplier;
        f->damageMultiplierTime = c.left;
        POWERUP* p = PowerUp(("p" + name).c_str(), name.c_str());
        EXPECT_FALSE(Touch(f, p));
        EXPECT_EQ(f->damageMultiplier, c.outMultiplier) << name;
        EXPECT_EQ(f->damageMultiplierTime, c.outLeft) << name;
        EXPECT_EQ(f->timedPowerupTimer, c.outLeft) << name;
    }
}

TEST_F(Pickups, StatsApplyInOrderWithTheTimedResourceAndTheScorePopup)
{
    PowerUpTemplate("shield", P("StatType", "INVULNERABILITY", 0) + P("StatTime", "8", 0) +
                                  P("StatType", "SCORE", 1) + P("StatValue", "50", 1) +
                                  P("StatType", "LEVELTIME", 2) + P("StatValue", "30", 2) +
                                  P("TimedResource", "BNMD:other") + P("TimedResourcePos", "0 2 0") +
                                  P("TimedAngularVelocity", "90 0 0") + P("OnPickup", "picked"));
    POWERUP* p = PowerUp("p", "shield");
    f->scorePopupDelay = -1.0f;
    Runs();
    Touch(f, p);
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"FIGHTER::PickupPowerup> This type of powerup stat has not been "
                                                      "implemented:LEVELTIME"});
    EXPECT_EQ(Runs(), std::vector<std::string>{"picked@f"});
    EXPECT_EQ(game.pickupText, "shield");
    EXPECT_EQ(f->invulnerabilityTimer, 8.0f);
    EXPECT_EQ(game.slots[0].stats[STATS_SCORE], 50.0f);
    EXPECT_STREQ(f->GetResources(FIGHTER::kTimedPowerupSlot).CStr(), "BNMD:other");
    EXPECT_EQ(f->GetResourcesPosAt(FIGHTER::kTimedPowerupSlot), VECTOR3(0, 2, 0));
    EXPECT_EQ(f->timedPowerupTimer, 8.0f);
    EXPECT_NEAR(f->timedPowerupAngVel.x, 90.0f, 1e-3f);
    // Picked: flagged and out of the scene.
    EXPECT_EQ(scene.FindActor("p"), nullptr);
    // The popup waits 0.2 s.
    EXPECT_EQ(f->scorePopupSum, 50.0f);
    f->StepScorePopup(0.15f);
    EXPECT_EQ(f->scorePopupSum, 50.0f);
    f->StepScorePopup(0.1f);
    f->StepScorePopup(0.0f);
    EXPECT_EQ(f->scorePopupSum, 0.0f);
}

TEST_F(Pickups, HealthIsCappedAtTheMaximumAndNeedsALivingFighter)
{
    PowerUpTemplate("heal", P("StatType", "HEALTH", 0) + P("StatValue", "25", 0));
    const struct {
        float life, after;
    } cases[] = {{90.0f, 100.0f}, {50.0f, 75.0f}, {0.0f, 0.0f}};
    int n = 0;
    for (const auto& c : cases) {
        f->life = c.life;
        f->PickupPowerup(PowerUp(("h" + std::to_string(n++)).c_str(), "heal"),
                         dynamic_cast<POWERUPMASTER*>(registry->FindManager("POWERUP")->GetMaster("heal")));
        EXPECT_EQ(f->life, c.after) << c.life;
    }
}

TEST_F(Pickups, WeaponsNeedAFreeOwnerAndAMatchingAbility)
{
    EXPECT_TRUE(Load("WEAPON", Object("WEAPONMASTER", "gun", P("PlayerWeapon", "1") + P("PlayerAbilities", "4"))));
    TAKINGFIGHTER taker;
    taker.SetName("taker");
    taker.OnCreate();
    taker.SetFighterTemplate(LITESTRING("hero"));
    taker.playerSlot = 1;
    struct CASE {
        int32_t abilities;
        bool taken;
    };
    int n = 0;
    for (const CASE c : {CASE{3, false}, CASE{5, true}}) {
        const std::string name = "w" + std::to_string(n++);
        auto* w = Make<WEAPON>(name.c_str());
        w->SetWeaponTemplate(LITESTRING("gun"));
        w->SetOnPickUp(Script("pickup"));
        taker.abilities = c.abilities;
        Runs();
        EXPECT_EQ(Touch(&taker, w), c.taken) << c.abilities;
        EXPECT_EQ(taker.added.size(), c.taken ? 1u : 0u);
        EXPECT_EQ(scene.FindActor(name.c_str()) == nullptr, c.taken);
        // The weapon's OnPickUp ran (its context, a fighter outside the scene, names no actor).
        const std::vector<std::string> runs = Runs();
        ASSERT_EQ(runs.size(), c.taken ? 1u : 0u);
        if (c.taken) {
            EXPECT_EQ(runs[0].rfind("pickup@", 0), 0u);
        }
    }
}

TEST_F(Pickups, OwnersRelicsAndTheGameStateDecide)
{
    PowerUpTemplate("coin", P("StatType", "SCORE", 0) + P("StatValue", "5", 0));
    FIGHTER* other = Fighter("other");
    Seat(other, 1);

    // Owned by another fighter: stays.
    POWERUP* taken = PowerUp("taken", "coin");
    taken->owner = other->id;
    Touch(f, taken);
    EXPECT_EQ(scene.FindActor("taken"), taken);
    EXPECT_EQ(game.slots[0].stats[STATS_SCORE], 0.0f);

    // Not in play: nothing.
    POWERUP* idle = PowerUp("idle", "coin");
    game.playing = false;
    Touch(f, idle);
    game.playing = true;
    EXPECT_FALSE(idle->owner.IsSet());

    // A relic: recorded once, neither applied nor removed; it keeps its new owner.
    POWERUP* relic = PowerUp("relic", "coin");
    relic->SetDropRelicId(0x5);
    Touch(f, relic);
    Touch(f, relic);
    EXPECT_EQ(scene.FindActor("relic"), relic);
    EXPECT_EQ(relic->owner, f->id);
    EXPECT_EQ(game.slots[0].stats[STATS_SCORE], 0.0f);
    EXPECT_EQ(profiles.record.profileFlags, 0x5u);
    EXPECT_EQ(profiles.writes, 1);
    // The idols the level's interactions record are another list.
    for (uint8_t idol : profiles.record.relicsFound)
        EXPECT_EQ(idol, 0);

    // Marked removed however that came (here a behaviour's end; it stays in the scene): nothing.
    POWERUP* dying = PowerUp("dying", "coin");
    dying->BehaviorDie();
    Touch(f, dying);
    f->ReceivePowerupPickup(dying);
    EXPECT_FALSE(dying->owner.IsSet());
    EXPECT_EQ(game.slots[0].stats[STATS_SCORE], 0.0f);

    // Its own: applied.
    POWERUP* mine = PowerUp("mine", "coin");
    mine->owner = f->id;
    Touch(f, mine);
    EXPECT_EQ(scene.FindActor("mine"), nullptr);
    EXPECT_EQ(game.slots[0].stats[STATS_SCORE], 5.0f);
}

} // namespace

namespace {

// The profiles as a file holds them: each save keeps the record's bytes, each read takes them back.
struct DISKPROFILES : RECORDPROFILES {
    bool Write(int32_t slot) override
    {
        disk = record.ToBytes();
        return RECORDPROFILES::Write(slot);
    }
    bool Read(int32_t) override
    {
        record = PROFILERECORD::FromBytes(disk.data());
        return true;
    }
    std::array<uint8_t, PROFILERECORD::kSize> disk = PROFILERECORD().ToBytes();
};

// A relic a player picked up is kept in the saved profile: the next level, or the next start
// that reads the profile again, drops it no more, while another player who lacks it still gets it.
TEST_F(Pickups, ARelicPickedUpDropsNoMoreOnceTheProfileHoldsIt)
{
    DISKPROFILES disk;
    SetGameProfiles(&disk);
    EXPECT_TRUE(Load("DESTRUCTIBLE", Object("DESTRUCTIBLEMASTER", "crate", P("Life", "10"))));
    PowerUpTemplate("gem", P("LifeTime", "0"));
    PowerUpTemplate("coin", P("LifeTime", "0"));
    int crates = 0;
    // The drops of a crate holding the relic 0x4 and a coin, by relic id.
    const auto burst = [&]() {
        auto* crate = MakeActor(("crate" + std::to_string(crates++)).c_str(), "crate");
        crate->SetDropTemplatePowerups(false);
        crate->SetDropSelection(DROP_ALL);
        crate->SetDropPowerup(0, LITESTRING("gem"));
        crate->SetDropRelicId(0, 0x4);
        crate->SetDropPowerup(1, LITESTRING("coin"));
        std::set<POWERUP*> before;
        for (POWERUP& p : POWERUP::ActivePowerUps())
            before.insert(&p);
        crate->Kill();
        std::map<int32_t, POWERUP*> made;
        for (POWERUP& p : POWERUP::ActivePowerUps())
            if (!before.count(&p))
                made[p.GetDropRelicId()] = &p;
        return made;
    };

    // The first level: the relic drops; picked up, it is saved once.
    std::map<int32_t, POWERUP*> first = burst();
    ASSERT_EQ(first.count(0x4), 1u);
    ASSERT_EQ(first.count(0), 1u);
    Touch(f, first[0x4]);
    Touch(f, first[0x4]);
    EXPECT_EQ(disk.writes, 1);
    EXPECT_EQ(LoadLE32(&disk.disk[532]), 0x4u);

    // The next start: the profile read from its bytes, a new level with a new fighter.
    scene.DeleteAllActors();
    disk.record = PROFILERECORD();
    ASSERT_TRUE(disk.Read(0));
    FIGHTER* again = Fighter("again");
    Seat(again, 0);
    std::map<int32_t, POWERUP*> second = burst();
    EXPECT_EQ(second.count(0x4), 0u) << "the profile holds the relic";
    EXPECT_EQ(second.count(0), 0u) << "the crate's own list ends at a relic all hold";
    EXPECT_EQ(disk.writes, 1);

    // A second player whose profile lacks it: the relic drops for everyone again.
    struct TWOPROFILES : DISKPROFILES {
        bool Exists(int32_t slot) const override { return slot == 0 || slot == 1; }
        PROFILERECORD* Record(int32_t slot) override { return slot == 1 ? &other : DISKPROFILES::Record(slot); }
        PROFILERECORD other;
    } two;
    two.record = disk.record;
    SetGameProfiles(&two);
    FIGHTER* mate = Fighter("mate");
    Seat(mate, 1);
    game.slots[1].profile = 1;
    EXPECT_FALSE(game.AllProfilesHaveFlags(0x4));
    EXPECT_TRUE(game.AllProfilesHaveFlags(0));
    EXPECT_EQ(burst().count(0x4), 1u);
    EXPECT_TRUE(errors.Take().empty());
    SetGameProfiles(&profiles);
}

// Setting flags: only a slot with a profile and a character, only new bits saved; a slot outside
// the four is reported.
TEST_F(Pickups, ProfileFlagsNeedAProfileAndACharacter)
{
    struct CASE {
        const char* what;
        int32_t slot;
        uint32_t held, bits;
        bool seated;
        uint32_t after;
        int32_t writes;
        const char* report;
    };
    const CASE cases[] = {
        {"new bits", 0, 0x1, 0x6, true, 0x7, 1, nullptr},
        {"bits held already", 0, 0x7, 0x5, true, 0x7, 0, nullptr},
        {"no bits", 0, 0x1, 0x0, true, 0x1, 0, nullptr},
        {"every bit", 0, 0x0, 0xFFFFFFFFu, true, 0xFFFFFFFFu, 1, nullptr},
        {"no character", 0, 0x0, 0x2, false, 0x0, 0, nullptr},
        {"no profile", 2, 0x0, 0x2, true, 0x0, 0, nullptr},
        {"slot below", -1, 0x0, 0x2, true, 0x0, 0, "VERURE::SetProfileFlag> invalid player -1"},
        {"slot past", 4, 0x0, 0x2, true, 0x0, 0, "VERURE::SetProfileFlag> invalid player 4"},
    };
    FIGHTER* third = Fighter("third");
    Seat(third, 2); // its slot has no profile
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        profiles.record.profileFlags = c.held;
        profiles.writes = 0;
        game.playerSlots[0] = c.seated ? f->id : SAFEID();
        game.SetProfileFlag(c.slot, c.bits);
        EXPECT_EQ(profiles.record.profileFlags, c.after);
        EXPECT_EQ(profiles.writes, c.writes);
        EXPECT_EQ(errors.Take(), c.report ? std::vector<std::string>{c.report} : std::vector<std::string>{});
    }
}

} // namespace
