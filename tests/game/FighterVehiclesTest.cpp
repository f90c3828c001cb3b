// The fighter in vehicles: seats taken and left through the free-room search around the vehicle
// (blocked spots, masks by seat and hit props, no room, no ground), a copilot that keeps its
// first vehicle, the turret aim blend's tracks and weights, vehicle mode on and off, teammates
// sent to the pilot's vehicle and called back, and the HealthShader of vehicle and fighter.
#include "FighterWeaponWorld.h"

#include "game/level/Level.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vossik_test {
namespace {

struct FighterVehicles : ::testing::Test, FIGHTERWEAPONWORLD {
    FighterVehicles()
    {
        car->SetOnBoardingPilot(Script("board"));
        // The ground: a slab whose top is y = 0.
        Slab(VECTOR3(0.0f, -0.5f, 0.0f), VECTOR3(200.0f, 1.0f, 200.0f));
    }
    // A fighter beside the car (+x), seated as pilot or copilot.
    FIGHTER* Seated(const char* name, VEHICLE* v, bool pilot)
    {
        FIGHTER* f = Fighter(name);
        f->SetPos(v->position + VECTOR3(5.0f, 0.0f, 0.0f));
        recorder->runs.clear();
        EXPECT_TRUE(pilot ? f->EnterVehicleAsPilot(v) : f->EnterVehicleAsCopilot(v, false));
        return f;
    }
    // The horizontal angle in degrees between the way out (+x) and where the fighter stands.
    static float AngleOut(const FIGHTER* f, const VEHICLE* v)
    {
        const VECTOR3 d = f->position - v->position;
        return std::atan2(std::fabs(d.z), d.x) * FIGHTER::kDegreesPerRadian;
    }
};

TEST_F(FighterVehicles, EnteringTakesTheSeatAndRunsTheBoardingScript)
{
    VEHICLE* v = Car("car1", VECTOR3(0.0f, 0.5f, 0.0f));
    VEHICLE* other = Car("car2", VECTOR3(20.0f, 0.5f, 0.0f));
    FIGHTER* f = Seated("f", v, true);
    EXPECT_EQ(f->vehicle, v->id);
    EXPECT_EQ(f->GetFighterActionState(), FS_PILOT);
    EXPECT_EQ(recorder->runs, std::vector<std::string>{"board@f"});
    // Already aboard: a second pilot seat is refused.
    EXPECT_FALSE(f->EnterVehicleAsPilot(other));
    // A copilot seat keeps the first vehicle but takes the seat's state.
    struct CASE {
        bool chassis;
        int32_t state;
    };
    for (const CASE& c : {CASE{true, FS_COPILOT_CHASIS}, CASE{false, FS_COPILOT_TURRET}}) {
        EXPECT_TRUE(f->EnterVehicleAsCopilot(other, c.chassis));
        EXPECT_EQ(f->vehicle, v->id);
        EXPECT_EQ(f->GetFighterActionState(), c.state);
    }
    // A vehicle without template takes nobody.
    FIGHTER* g = Fighter("g");
    VEHICLE* bare = Car("bare", VECTOR3(-20.0f, 0.5f, 0.0f));
    bare->vehicleMaster = nullptr;
    EXPECT_FALSE(g->EnterVehicleAsPilot(bare));
    EXPECT_FALSE(g->EnterVehicleAsCopilot(bare, true));
    EXPECT_FALSE(g->vehicle.IsSet());
}

TEST_F(FighterVehicles, LeavingTakesTheFirstFreeSpotAroundTheVehicle)
{
    // Straight out is blocked, the spot 15 degrees on is free.
    VEHICLE* v = Car("car", VECTOR3(0.0f, 0.5f, 0.0f));
    FIGHTER* f = Seated("f", v, true);
    f->aiMode = 4;
    f->previousAiMode = 1;
    f->SetVel(VECTOR3(1.0f, 0.0f, 0.0f));
    Ball(VECTOR3(3.0f, 1.5f, 0.0f));
    EXPECT_TRUE(f->ExitVehicleAsPilot());
    EXPECT_FALSE(f->vehicle.IsSet());
    EXPECT_EQ(f->GetFighterActionState(), FS_IDLE);
    EXPECT_NEAR(AngleOut(f, v), 15.0f, 1e-3f);
    EXPECT_NEAR(std::hypot(f->position.x, f->position.z), 3.0f, 1e-4f);
    EXPECT_NEAR(f->position.y, 1.65f, 1e-5f);
    EXPECT_EQ(f->aiMode, 1);
    EXPECT_EQ(f->previousAiMode, 4);
    EXPECT_EQ(f->GetVel(), VECTOR3());
    // Out already: a second exit is refused.
    EXPECT_FALSE(f->ExitVehicleAsPilot());
}

TEST_F(FighterVehicles, TheExitMaskDependsOnTheSeatAndHitProps)
{
    // A collider in group 128 only: the plain pilot's mask 64 ignores it, mask 192 does not.
    ball->SetCollisionGroup(128);
    struct CASE {
        const char* name;
        bool pilot;
        bool hitProps;
        float angle; // where it lands
    };
    const CASE cases[] = {{"pilot", true, false, 0.0f}, {"props", true, true, 15.0f}, {"copilot", false, false, 15.0f}};
    float x = 0.0f;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        x += 40.0f;
        VEHICLE* v = Car(c.name, VECTOR3(x - 60.0f, 0.5f, 0.0f));
        FIGHTER* f = Seated(c.name, v, c.pilot);
        f->avoidBlocked = c.hitProps ? 1 : 0;
        Ball(v->position + VECTOR3(3.0f, 1.0f, 0.0f));
        EXPECT_TRUE(c.pilot ? f->ExitVehicleAsPilot() : f->ExitVehicleAsCopilot());
        EXPECT_NEAR(AngleOut(f, v), c.angle, 1e-3f);
    }
}

TEST_F(FighterVehicles, NoRoomOrNoGroundKeepsTheFighterIn)
{
    // Every one of the 24 spots blocked.
    VEHICLE* v = Car("car", VECTOR3(0.0f, 0.5f, 0.0f));
    FIGHTER* f = Seated("f", v, true);
    Ball(VECTOR3(0.0f, 1.5f, 0.0f), 8.0f);
    const VECTOR3 before = f->position;
    EXPECT_FALSE(f->ExitVehicleAsPilot());
    EXPECT_EQ(f->vehicle, v->id);
    EXPECT_EQ(f->GetFighterActionState(), FS_PILOT);
    EXPECT_EQ(f->position, before);
    // A vehicle that is gone: the fighter gets up where it is.
    VEHICLE* doomed = Car("doomed", VECTOR3(30.0f, 0.5f, 0.0f));
    FIGHTER* h = Seated("h", doomed, true);
    h->SetPos(VECTOR3(31.0f, 2.0f, 0.0f));
    scene.RemoveActor(doomed);
    scene.Update(0.0f, 1.0f);
    ASSERT_EQ(scene.GetActorBySafeId(h->vehicle), nullptr);
    EXPECT_TRUE(h->ExitVehicleAsPilot());
    EXPECT_FALSE(h->vehicle.IsSet());
    EXPECT_EQ(h->GetFighterActionState(), FS_IDLE);
    EXPECT_EQ(h->position, VECTOR3(31.0f, 2.0f, 0.0f));
    // Beyond the ground's edge no spot has ground.
    VEHICLE* off = Car("off", VECTOR3(500.0f, 0.5f, 0.0f));
    FIGHTER* g = Seated("g", off, false);
    EXPECT_FALSE(g->ExitVehicleAsCopilot());
    EXPECT_EQ(g->vehicle, off->id);
}

TEST_F(FighterVehicles, TurretAimBlendsTheDirectionalAnimations)
{
    templ->SetAnimationFront(LITESTRING("front"));
    templ->SetAnimationRight(LITESTRING("right"));
    templ->SetAnimationRightBack(LITESTRING("rightback"));
    templ->SetAnimationLeftBack(LITESTRING("leftback"));
    templ->SetAnimationLeft(LITESTRING("left"));
    FIGHTER* f = Fighter("f");
    Model(f)->scriptedPlayId = 7;
    Plays(f);
    using CALLS = std::vector<std::string>;
    struct CASE {
        float angle;
        CALLS calls;
    };
    const CASE cases[] = {
        {112.5f, {"add(right,0,1,1,0,1,0.5,0,)", "add(rightback,0,1,1,0,1,0.5,0,)", "weight(7,0.5,0)", "weight(7,0.5,0)"}},
        // The same sector: weights only, the tracks keep playing.
        {120.0f, {"weight(7,0.333333,0)", "weight(7,0.666667,0)"}},
        {200.0f, {"stopplay(7,0)", "stopplay(7,0)", "add(leftback,0,1,1,0,1,1,0,)", "weight(7,1,0)"}},
        {210.0f, {"weight(7,1,0)"}},
        {300.0f, {"stopplay(7,0)", "add(left,0,1,1,0,1,0.666667,0,)", "add(front,0,1,1,0,1,0.333333,0,)",
                  "weight(7,0.666667,0)", "weight(7,0.333333,0)"}},
        {45.0f, {"stopplay(7,0)", "stopplay(7,0)", "add(front,0,1,1,0,1,0.5,0,)", "add(right,0,1,1,0,1,0.5,0,)",
                 "weight(7,0.5,0)", "weight(7,0.5,0)"}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.angle);
        f->BlendTurretAim(c.angle);
        EXPECT_EQ(Plays(f), c.calls);
        EXPECT_EQ(f->turretAimAngle, c.angle);
    }
    // Without a boned model nothing happens.
    FIGHTER* bare = Fighter("bare", "hero", false);
    bare->BlendTurretAim(100.0f);
    EXPECT_EQ(bare->turretAimAngle, FIGHTER::kNoTurretAngle);
}

TEST_F(FighterVehicles, VehicleModeOnAndOff)
{
    RESOURCEMANAGER* beams = registry->FindManager("FUSIONBEAM");
    for (const char* b : {"zap", "zap2", "wide", "wide2", "noattackplayers"})
        beams->CreateAndAddMaster(b);
    templ->SetFusionBeamMode(0, LITESTRING("zap"));
    templ->SetFusionBeamMode(1, LITESTRING("wide"));
    templ->SetFusionBeamMode(2, LITESTRING("unknown"));
    auto* level = Make<LEVEL>("level");
    level->SetFusionBeamLevel(2);
    DESTRUCTIBLE* rumbler = MakeActor("vehicle/rumbler", "");
    FIGHTER* f = Fighter("f");
    ASSERT_EQ(f->rumbler, rumbler->id);
    ASSERT_EQ(f->beamModeCount, 2);
    EXPECT_STREQ(f->beamModes[0]->GetName(), "zap2");
    ACTOR* trap = MakeActor("f_trap", "");
    f->trapActor = trap->id;
    auto* position = new POSITIONNETVAR(f, f); // owned by the fighter's variable list
    f->SelectWeapon(1);
    ASSERT_EQ(f->currentWeapon, 1);

    EXPECT_TRUE(Command(f, "SetVehicleModeOn").GetBool());
    EXPECT_TRUE(f->vehicleMode);
    EXPECT_EQ(f->currentWeapon, 0);
    EXPECT_STREQ(f->beamModes[0]->GetName(), "noattackplayers");
    EXPECT_FALSE(f->beamResource.IsSet());
    EXPECT_EQ(trap->opacity, 0.0f);
    EXPECT_EQ(game.playersVehicle, rumbler->id);
    EXPECT_EQ(position->enabled, 0);
    // No weapon changes meanwhile.
    f->SelectWeapon(1);
    EXPECT_EQ(f->currentWeapon, 0);

    EXPECT_TRUE(Command(f, "SetVehicleModeOff").GetBool());
    EXPECT_FALSE(f->vehicleMode);
    ASSERT_EQ(f->beamModeCount, 2);
    EXPECT_STREQ(f->beamModes[0]->GetName(), "zap");
    EXPECT_STREQ(f->beamModes[1]->GetName(), "wide");
    EXPECT_EQ(trap->opacity, 1.0f);
    EXPECT_FALSE(game.playersVehicle.IsSet());
    EXPECT_EQ(position->enabled, 1);
}

TEST_F(FighterVehicles, TeammatesAreSentToThePilotsVehicleAndCalledBack)
{
    car->SetCopilot(0, true);
    car->SetCopilot(1, true);
    VEHICLE* v = Car("car", VECTOR3(0.0f, 0.5f, 0.0f));
    v->SetActivation(ACTIVATION_MANUALLY);
    v->SetDeactivation(DEACTIVATION_MANUALLY);
    v->SetActive(true);
    FIGHTER* pilot = Fighter("pilot");
    FIGHTER* mate = Fighter("mate");
    for (FIGHTER* f : {pilot, mate})
        f->SetTeam(TEAM_PLAYER0);
    pilot->SetPos(VECTOR3(5.0f, 0.0f, 0.0f));
    mate->SetAIControlled(true);
    mate->aiMode = 2;
    mate->previousAiMode = 1;
    ASSERT_TRUE(v->BoardAsPilot(pilot));
    EXPECT_EQ(pilot->GetFighterActionState(), FS_PILOT);
    // The mate walks there: AI mode 4, its mode kept as the previous one.
    EXPECT_EQ(mate->aiMode, 4);
    EXPECT_EQ(mate->previousAiMode, 2);
    EXPECT_EQ(mate->heldVehicle, v->id);
    EXPECT_FALSE(mate->vehicle.IsSet());

    // The pilot leaves: the mate on its way is called back to its mode.
    v->EjectPilot();
    EXPECT_FALSE(pilot->vehicle.IsSet());
    EXPECT_EQ(mate->aiMode, 2);
    EXPECT_EQ(mate->previousAiMode, 4);
    EXPECT_EQ(mate->GetFighterActionState(), FS_IDLE);
    EXPECT_FALSE(mate->heldVehicle.IsSet());
    // A fighter not on its way is left alone.
    EXPECT_FALSE(mate->StopGoingToVehicle());
}

TEST_F(FighterVehicles, HealthShaderShowsTheLifeOnVehicleAndFighter)
{
    auto* red = dynamic_cast<SHADERMASTER*>(shaders->CreateAndAddMaster("red"));
    auto* blue = dynamic_cast<SHADERMASTER*>(shaders->CreateAndAddMaster("blue"));
    ASSERT_NE(red, nullptr);
    ASSERT_NE(blue, nullptr);
    car->SetHealthShader(LITESTRING("red"));
    VEHICLE* v = Car("car", VECTOR3());
    ASSERT_EQ(v->healthIndicator, &v->healthShader);
    templ->SetHealthShader(LITESTRING("blue"));
    FIGHTER* f = Fighter("f");
    ASSERT_EQ(f->healthIndicator, &f->healthShader);
    struct CASE {
        SHOOTER* s;
        SHADERMASTER* shader;
        float life;
        RGB colour;
    };
    for (const CASE& c : {CASE{v, red, 1.0f, RGB(0, 255, 255)}, CASE{f, blue, 1.0f, RGB(0, 255, 255)},
                          CASE{f, blue, 0.0f, RGB(255, 0, 0)}}) {
        c.s->maxLife = 100.0f;
        c.s->life = 100.0f * c.life;
        c.s->UpdateHealthIndicator();
        EXPECT_EQ(c.shader->GetDiffuseColor(), c.colour);
    }
    // An unknown name is reported and shows nothing; an empty one shows nothing quietly.
    car->SetHealthShader(LITESTRING("missing"));
    VEHICLE* w = Car("w", VECTOR3());
    EXPECT_EQ(w->healthIndicator, nullptr);
    bool reported = false;
    for (const std::string& m : errors.Take())
        reported = reported || m.find("could not find the health shader:missing") != std::string::npos;
    EXPECT_TRUE(reported);
    car->SetHealthShader(LITESTRING(""));
    EXPECT_EQ(Car("x", VECTOR3())->healthIndicator, nullptr);
    EXPECT_TRUE(errors.Take().empty());
}

} // namespace
} // namespace vossik_test
