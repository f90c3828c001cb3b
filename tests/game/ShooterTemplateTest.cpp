// The shooter template and the vehicle and spirit templates on it: list growth and defaults past
// the end, copies that leave exactly the source's lists, the obstacle-avoidance name resolved at
// creation and after loading, the wrong-colour flag from the name, and registration reports.
#include "DestructibleWorld.h"
#include "core/objects/RunnerRegistry.h"
#include "game/common/AITemplates.h"
#include "game/characters/Shooter.h"
#include "game/spirits/SpiritMaster.h"
#include "game/vehicles/VehicleMaster.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vossik_test;

namespace {

// Registers the three template kinds these tests create and load. Fresh and Load go through the
// manager of a kind, so the kind has to exist before either is used.
struct ShooterTemplate : ::testing::Test, DESTRUCTIBLEWORLD {
    ShooterTemplate()
    {
        for (const RESOURCEKIND& kind : {RESOURCEKIND{"OBSTACLEAVOIDANCEQUERY", "OBSQ", 0x10, true},
                                         RESOURCEKIND{"VEHICLE", "VEHI", 0x10, true},
                                         RESOURCEKIND{"SPIRIT", "SPRT", 0x10, true}})
            registry->CreateKind(kind, GameTemplateKindFactory(kind.typeName));
        errors.Take();
    }
    // Makes an empty template through the manager of its kind. The result is null if that manager
    // creates another class than T; the manager itself is not checked, so `kind` must be one of
    // those registered above.
    template <class T> T* Fresh(const char* kind, const char* name)
    {
        return dynamic_cast<T*>(registry->FindManager(kind)->CreateAndAddMaster(name));
    }
};

TEST_F(ShooterTemplate, WeaponEntriesGrowByFourUpToEight)
{
    auto* t = Fresh<VEHICLEMASTER>("VEHICLE", "a");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->WeaponCount(), 0u);
    // The list grows to the next multiple of four that holds the index: index 2 gives 4 entries
    // and index 5 gives 8. Only setters grow it; reading entry 6 below returns the default and
    // leaves the count at 4.
    t->SetWeaponTemplate(2, LITESTRING("gun"));
    EXPECT_EQ(t->WeaponCount(), 4u);
    EXPECT_EQ(t->GetWeaponScale(6), VECTOR3(1, 1, 1)); // past the entries: the default
    EXPECT_EQ(t->GetWeaponZSort(6), 1);
    EXPECT_EQ(t->GetWeaponOpacity(3), 1.0f);
    t->SetWeaponTemplate(5, LITESTRING("cannon"));
    EXPECT_EQ(t->WeaponCount(), 8u);
    // Growing from 4 to 8 entries must keep those already set.
    EXPECT_STREQ(t->GetWeaponTemplate(2).CStr(), "gun");
    EXPECT_STREQ(t->GetWeaponTemplate(5).CStr(), "cannon");
    EXPECT_TRUE(t->GetWeaponTemplate(4).Empty());
    EXPECT_EQ(t->GetWeaponRes(7), 0);
    // An index of 8 or more given by code is reported and ignored.
    t->SetWeaponBone(8, LITESTRING("hand"));
    EXPECT_EQ(t->WeaponCount(), 8u);
    EXPECT_EQ(errors.Take().size(), 1u);
    auto* fresh = Fresh<VEHICLEMASTER>("VEHICLE", "b");
    // A first write at index 5 goes straight to 8 entries, without stopping at 4.
    fresh->SetWeaponScale(5, VECTOR3(2, 2, 2));
    EXPECT_EQ(fresh->WeaponCount(), 8u);
}

TEST_F(ShooterTemplate, CopyLeavesExactlyTheSourceListsAndValues)
{
    auto* source = Fresh<VEHICLEMASTER>("VEHICLE", "source");
    source->SetRunSpeed(7.0f);
    source->SetHitProps(false);
    source->SetVelocityPlanning(2);
    source->SetEyePosition(VECTOR3(0, 2, 0));
    source->SetWeaponTemplate(1, LITESTRING("gun"));
    source->SetWeaponPos(1, VECTOR3(1, 2, 3));
    source->SetBTKey(0, LITESTRING("range"));
    source->SetBTVal(0, LITESTRING("12"));
    source->SetIsVehicleEnemy(true);
    auto* target = Fresh<VEHICLEMASTER>("VEHICLE", "target");
    // The target starts with longer lists than the source: 8 weapon entries against 4, and seven
    // key/value pairs against one. A copy that only overwrote matching entries would leave "old"
    // at index 6 and the "k" pairs behind.
    target->SetWeaponTemplate(6, LITESTRING("old"));
    for (int i = 0; i < 7; ++i) {
        target->SetBTKey(i, LITESTRING("k"));
        target->SetBTVal(i, LITESTRING("v"));
    }
    ASSERT_TRUE(target->CopyFrom(source));
    EXPECT_EQ(target->WeaponCount(), source->WeaponCount());
    EXPECT_EQ(target->BTPairCount(), source->BTPairCount());
    EXPECT_STREQ(target->GetWeaponTemplate(1).CStr(), "gun");
    EXPECT_EQ(target->GetWeaponPos(1), VECTOR3(1, 2, 3));
    EXPECT_TRUE(target->GetWeaponTemplate(6).Empty());
    EXPECT_STREQ(target->FindBTValue("range"), "12");
    EXPECT_EQ(target->FindBTValue("k"), nullptr);
    EXPECT_EQ(target->GetRunSpeed(), 7.0f);
    EXPECT_FALSE(target->GetHitProps());
    EXPECT_EQ(target->GetVelocityPlanning(), 2);
    EXPECT_EQ(target->GetEyePosition(), VECTOR3(0, 2, 0));
    EXPECT_TRUE(target->GetIsVehicleEnemy());
    // Neither template sets this value, so it shows that the default survives the copy.
    EXPECT_TRUE(target->GetUseMovementEncoding());

    // From a plain destructible template: that part only, and false.
    DESTRUCTIBLEMASTER plain("plain", nullptr);
    plain.SetLife(33.0f);
    // A false result does not mean that nothing happened: the life has been copied, while the run
    // speed keeps the 7 from the earlier copy.
    EXPECT_FALSE(target->CopyFrom(&plain));
    EXPECT_EQ(target->GetLife(), 33.0f);
    EXPECT_EQ(target->GetRunSpeed(), 7.0f);
}

TEST_F(ShooterTemplate, ObstacleAvoidanceNameResolvedAtCreationAndAfterLoading)
{
    // Made before "default" exists: no reference yet; the load's creation step resolves it.
    auto* early = Fresh<VEHICLEMASTER>("VEHICLE", "early");
    EXPECT_STREQ(early->GetObstacleAvoidanceQuery().CStr(), "default");
    EXPECT_EQ(early->GetObstacleAvoidanceTemplate(), nullptr);
    auto* avoidance = Fresh<OBSTACLEAVOIDANCEQUERYMASTER>("OBSTACLEAVOIDANCEQUERY", "default");
    ASSERT_NE(avoidance, nullptr);
    // Called by hand here to repeat the creation step, now that the named template exists.
    early->OnCreate();
    EXPECT_EQ(early->GetObstacleAvoidanceTemplate(), avoidance);
    auto* late = Fresh<VEHICLEMASTER>("VEHICLE", "late");
    EXPECT_EQ(late->GetObstacleAvoidanceTemplate(), avoidance);
    // An unknown name leaves no reference; the copy takes the name and resolves it.
    late->SetObstacleAvoidanceQuery(LITESTRING("missing"));
    // The setter resolves the name at once and drops the reference to "default" that this template
    // held since its creation.
    EXPECT_EQ(late->GetObstacleAvoidanceTemplate(), nullptr);
    early->CopyFrom(late);
    // Before the copy this one referred to "default". Keeping that reference beside the copied
    // name "missing" would leave name and reference in disagreement.
    EXPECT_EQ(early->GetObstacleAvoidanceTemplate(), nullptr);
    // Loaded from a file that never names one: the default.
    ASSERT_TRUE(Load("VEHICLE", Object("VEHICLEMASTER", "loaded", P("RunSpeed", "4"))));
    auto* loaded = dynamic_cast<VEHICLEMASTER*>(registry->FindManager("VEHICLE")->FindMaster("loaded"));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetRunSpeed(), 4.0f);
    EXPECT_EQ(loaded->GetObstacleAvoidanceTemplate(), avoidance);
}

// Wheels, seats and turrets are separate lists, each grown by its own setters. One write is enough
// to bring them to 6, 3 and 4 entries, and the entries not written hold defaults, such as a wheel
// radius of 0.75.
TEST_F(ShooterTemplate, VehicleListsGrowToTheirMaxima)
{
    auto* v = Fresh<VEHICLEMASTER>("VEHICLE", "tank");
    EXPECT_STREQ(registry->FindManager("VEHICLE")->GetTypeCode(), "VEHI");
    v->SetWheelPos(4, VECTOR3(1, 0, 2));
    EXPECT_EQ(v->WheelCount(), 6u);
    EXPECT_EQ(v->GetWheelPos(4), VECTOR3(1, 0, 2));
    EXPECT_EQ(v->GetWheelPos(5), VECTOR3());
    EXPECT_EQ(v->GetWheelRadius(5), 0.75f);
    // Index 7 lies past the six wheels and reads the same default as an unset wheel within them.
    EXPECT_EQ(v->GetWheelRadius(7), 0.75f);
    EXPECT_EQ(v->GetWheelTurningLimits(0), VECTOR2(-60, 60));
    v->SetCopilot(0, true);
    EXPECT_EQ(v->SeatCount(), 3u);
    EXPECT_TRUE(v->GetCopilot(0));
    EXPECT_FALSE(v->GetCopilot(1));
    EXPECT_FALSE(v->GetCopilot(2));
    EXPECT_EQ(v->GetWeaponIdx(1), -1);
    EXPECT_EQ(v->GetWeaponIdx(5), -1);
    v->SetWeaponYawLimit(2, 90.0f);
    EXPECT_EQ(v->TurretCount(), 4u);
    // Turret 2 is left out because its yaw limit was set to 90 above; its neighbours must not be
    // affected.
    for (int i : {0, 1, 3}) {
        EXPECT_EQ(v->GetWeaponYawLimit(i), 180.0f);
        EXPECT_EQ(v->GetWeaponYawSpeed(i), 180.0f);
    }
    EXPECT_TRUE(v->GetCanMoveBackwards());
    EXPECT_FALSE(v->GetUseChassisReaction());
    EXPECT_EQ(v->GetFlyerOrientation(), 2);
    EXPECT_EQ(v->GetBoardingDistance(), 2.85f);

    auto* copy = Fresh<VEHICLEMASTER>("VEHICLE", "copy");
    // These two values differ from those of the source, so the copy has to reset them and not just
    // add what the source has set.
    copy->SetWheelResource(5, LITESTRING("old"));
    copy->SetCopilot(2, true);
    v->SetChasisMass(3000.0f);
    v->SetUseChassisReaction(true);
    ASSERT_TRUE(copy->CopyFrom(v));
    EXPECT_EQ(copy->WheelCount(), 6u);
    EXPECT_TRUE(copy->GetWheelResource(5).Empty());
    EXPECT_EQ(copy->GetWheelPos(4), VECTOR3(1, 0, 2));
    EXPECT_FALSE(copy->GetCopilot(2));
    EXPECT_TRUE(copy->GetCopilot(0));
    EXPECT_EQ(copy->TurretCount(), 4u);
    EXPECT_EQ(copy->GetWeaponYawLimit(2), 90.0f);
    EXPECT_EQ(copy->GetChasisMass(), 3000.0f);
    EXPECT_TRUE(copy->GetUseChassisReaction());
}

TEST_F(ShooterTemplate, SpiritWrongColourFlagFollowsTheName)
{
    struct CASE {
        const char* name;
        bool flag;
    };
    // The name has to begin with "wraith/gloop_abom/", including the last slash. Ending before the
    // slash, continuing with other letters, or having the same text further inside does not count.
    const CASE cases[] = {{"wraith/gloop_abom/x", true},
                          {"wraith/gloop_abom", false},
                          {"wraith/gloop_abomx", false},
                          {"spirit/wraith/gloop_abom/x", false}};
    std::string objects;
    for (const CASE& c : cases)
        objects += Object("SPIRITMASTER", c.name, P("CaptureTime", "2"));
    ASSERT_TRUE(Load("SPIRIT", objects));
    RESOURCEMANAGER* manager = registry->FindManager("SPIRIT");
    EXPECT_STREQ(manager->GetTypeCode(), "SPRT");
    for (const CASE& c : cases) {
        auto* s = dynamic_cast<SPIRITMASTER*>(manager->FindMaster(c.name));
        ASSERT_NE(s, nullptr) << c.name;
        EXPECT_EQ(s->HasWrongColorFlag(), c.flag) << c.name;
        EXPECT_EQ(s->GetCaptureTime(), 2.0f);
    }
    // Template names are found in any case; the flag compares the stored name case-sensitively.
    SPIRITMASTER capital("Wraith/gloop_abom/x", nullptr);
    ASSERT_STREQ(capital.ShortName(), "Wraith/gloop_abom/x");
    capital.OnCreate();
    EXPECT_FALSE(capital.HasWrongColorFlag());
    SPIRITMASTER lower("wraith/gloop_abom/y", nullptr);
    lower.OnCreate();
    EXPECT_TRUE(lower.HasWrongColorFlag());
    // A value set by hand lasts only until the next OnCreate, which works the flag out again from
    // the name.
    lower.SetWrongColorFlag(false);
    lower.OnCreate(); // set again from the name, and cleared for other names
    EXPECT_TRUE(lower.HasWrongColorFlag());
}

TEST_F(ShooterTemplate, SpiritCopyTakesShooterPartThenItsOwn)
{
    auto* source = Fresh<SPIRITMASTER>("SPIRIT", "source");
    source->SetRunSpeed(9.0f);
    source->SetLife(40.0f);
    source->SetIsBoss(true);
    source->SetCanBeSnared(false);
    source->SetCaptureTime(3.0f);
    source->SetSnareScale(VECTOR3(2, 2, 2));
    source->SetDisplayOnHitEffect(false);
    source->SetShowPosNetvarInfo(true);
    source->SetDeleteFailSafeTime(4.0f);
    auto* target = Fresh<SPIRITMASTER>("SPIRIT", "target");
    // Both flags are true by default, so finding them false after the copy shows that they came
    // from the source.
    EXPECT_TRUE(target->GetCanBeSnared());
    EXPECT_TRUE(target->GetDisplayOnHitEffect());
    ASSERT_TRUE(target->CopyFrom(source));
    EXPECT_EQ(target->GetRunSpeed(), 9.0f);
    EXPECT_EQ(target->GetLife(), 40.0f);
    EXPECT_TRUE(target->GetIsBoss());
    EXPECT_FALSE(target->GetCanBeSnared());
    EXPECT_EQ(target->GetCaptureTime(), 3.0f);
    EXPECT_EQ(target->GetSnareScale(), VECTOR3(2, 2, 2));
    EXPECT_FALSE(target->GetDisplayOnHitEffect());
    EXPECT_TRUE(target->GetShowPosNetvarInfo());
    EXPECT_EQ(target->GetDeleteFailSafeTime(), 4.0f);
    // From a vehicle template: the shooter part, and false.
    auto* vehicle = Fresh<VEHICLEMASTER>("VEHICLE", "v");
    vehicle->SetRunSpeed(1.5f);
    // Vehicle and spirit templates have only the shooter part and what lies beneath it in common.
    // The run speed is therefore taken, the spirit's own boss flag stays, and the result is false.
    EXPECT_FALSE(target->CopyFrom(vehicle));
    EXPECT_EQ(target->GetRunSpeed(), 1.5f);
    EXPECT_TRUE(target->GetIsBoss());
}

TEST_F(ShooterTemplate, ClassesRegisteredBeforeTheirParentReport)
{
    for (RUNNERCLASS* cls : {&SHOOTER::s_runner, &SHOOTERMASTER::s_runner, &SPIRITMASTER::s_runner,
                             &VEHICLEMASTER::s_runner}) {
        // This parent is never registered, which is what provokes the report. The class record is
        // copied first, so the real one keeps its parent.
        RUNNERCLASS parent{"SCRATCHPARENT", "SCRATCHPARENT", nullptr, nullptr, nullptr};
        RUNNERCLASS copy = *cls;
        copy.parent = &parent;
        const int32_t count = g_RunnerRegistry.count;
        RegisterRunner(copy);
        // Putting the count back removes any entry the call made. Both records are local to the
        // loop and gone after each turn, so the registry must not keep one of them.
        g_RunnerRegistry.count = count;
        EXPECT_EQ(errors.Take(), std::vector<std::string>{std::string(cls->typeName) + "::CMD_init> father type of " +
                                                          cls->typeName +
                                                          " should be defined before (or is incorrectly defined)!"});
    }
    // In the game's order each comes after its parent.
    EXPECT_EQ(RunnerParentId(SHOOTERMASTER::s_runner.id), DESTRUCTIBLEMASTER::s_runner.id);
    EXPECT_EQ(RunnerParentId(VEHICLEMASTER::s_runner.id), SHOOTERMASTER::s_runner.id);
    EXPECT_EQ(RunnerParentId(SPIRITMASTER::s_runner.id), SHOOTERMASTER::s_runner.id);
    EXPECT_EQ(RunnerParentId(SHOOTER::s_runner.id), DESTRUCTIBLE::s_runner.id);
}

} // namespace
