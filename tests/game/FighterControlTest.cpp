// The fighter's player input, aim and fire, move octant, locomotion and camera look-ahead. The
// weapons', focus' and trap's operations are recorded by a fighter subclass; the camera, the
// pause menu and the capture rule come from a test control world.
#include "FighterControlFixture.h"

#include "game/play/Room.h"
#include "game/front/Zider.h"
#include "game/cameras/ShooterCamera.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vossik_test;

namespace {

constexpr float kDt = 0.05f;

struct FighterControl : ::testing::Test, CONTROLFIXTURE {};

void ExpectVector(const VECTOR3& got, const VECTOR3& want, float tolerance, const std::string& what)
{
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

// ---- Input ---------------------------------------------------------------------------------------

// The stick moves along the camera's frame; half a deflection is half speed and a walk.
TEST_F(FighterControl, StickMovesRelativeToTheCameraAtItsDeflection)
{
    struct ROW {
        float x, z, cameraHeading;
        VECTOR3 direction;
        float speed;
        int32_t runState;
    } rows[] = {
        {0.0f, 500.0f, 0.0f, VECTOR3(0, 0, 1), 0.5f, 1},
        {0.0f, 1000.0f, 0.0f, VECTOR3(0, 0, 1), 1.0f, 2},
        {0.0f, 500.0f, 90.0f, VECTOR3(1, 0, 0), 0.5f, 1},
        {1000.0f, 0.0f, 90.0f, VECTOR3(0, 0, -1), 1.0f, 2},
        {-300.0f, -400.0f, 0.0f, VECTOR3(-0.6f, 0, -0.8f), 0.5f, 1},
        // Two keys at once stay at full speed.
        {1000.0f, 1000.0f, 0.0f, VECTOR3(0.70710677f, 0, 0.70710677f), 1.0f, 2},
        {0.0f, 0.0f, 0.0f, VECTOR3(), 0.0f, 0},
    };
    for (const ROW& row : rows) {
        const std::string what = std::to_string(row.x) + "," + std::to_string(row.z) + " @" +
                                 std::to_string(row.cameraHeading);
        world.cameraHeading = row.cameraHeading;
        Stick("input/right", "input/left", row.x);
        Stick("input/up", "input/down", row.z);
        f.moveDirection = VECTOR3();
        Frame(&f, kDt);
        EXPECT_NEAR(f.moveSpeed, row.speed, 1e-6f) << what;
        if (row.speed > 0.0f)
            ExpectVector(f.moveDirection, row.direction, 1e-5f, what);
        ExpectVector(f.desiredVelocity, row.direction * row.speed, 1e-5f, what);
        EXPECT_EQ(f.runState, row.runState) << what;
        // The speed asked for is the action states' demand: it runs, and stops at zero.
        EXPECT_EQ(f.GetFighterActionState(), row.speed > 0.0f ? FS_RUN : FS_IDLE) << what;
        EXPECT_EQ(f.moveMode, row.speed > 0.0f ? 1 : 0) << what;
    }
}

// Every blocker stops the step before movement, aim and use.
TEST_F(FighterControl, NothingMovesWhileLockedBusyWaitingOrWithoutCamera)
{
    struct ROW {
        const char* what;
        void (*apply)(FighterControl&);
    } rows[] = {
        {"input locks", [](FighterControl& t) { t.f.inputLocks = 1; }},
        {"working", [](FighterControl& t) { t.f.currentState = FS_WORKING; }},
        {"block animation", [](FighterControl& t) { t.f.currentState = FS_BLOCKANIMATION; }},
        {"camera mode 1", [](FighterControl& t) { t.shooterWorld.mode = 1; }},
        {"no camera", [](FighterControl& t) { t.world.hasCamera = false; }},
        {"before the start wait", [](FighterControl& t) { t.kernel.gameTime = 0.5f; }},
        {"no level", [](FighterControl& t) { t.scene.RemoveActor(t.level), t.level = nullptr; }},
    };
    for (const ROW& row : rows) {
        Reset();
        Stick("input/up", "input/down", 1000.0f);
        input.held["0input/aimright"] = 1000.0f;
        input.pressed.insert("0input/use");
        row.apply(*this);
        const double usedBefore = f.lastUsePress;
        f.StepPlayerInput(kDt);
        EXPECT_EQ(f.moveSpeed, 0.0f) << row.what;
        EXPECT_EQ(f.calls, std::vector<std::string>{}) << row.what;
        EXPECT_EQ(f.lastUsePress, usedBefore) << row.what;
    }
    // With the wait over, the same input moves, aims and uses.
    Reset();
    kernel.gameTime = 1.5f;
    Stick("input/up", "input/down", 1000.0f);
    input.pressed.insert("0input/use");
    f.StepPlayerInput(kDt);
    EXPECT_EQ(f.moveSpeed, 1.0f);
    EXPECT_EQ(f.lastUsePress, 1.5);
}

// The last strong aim holds for 0.1 s; then the fighter turns toward its movement at 720 degrees
// per second.
TEST_F(FighterControl, ReleasedAimHoldsThenFacesTheMovement)
{
    Stick("input/up", "input/down", 1000.0f);
    input.held["0input/aimright"] = 1000.0f;
    std::vector<float> headings;
    for (int i = 0; i < 3; ++i) {
        Frame(&f, kDt);
        headings.push_back(f.heading);
    }
    input.held.erase("0input/aimright");
    for (int i = 0; i < 3; ++i) {
        Frame(&f, kDt);
        headings.push_back(f.heading);
    }
    // 36 degrees a frame toward 90; held at 90 while the aim timer (0.1) lasts two frames; then
    // back toward the movement at 0.
    const float expected[] = {36.0f, 72.0f, 90.0f, 90.0f, 54.0f, 18.0f};
    for (size_t i = 0; i < headings.size(); ++i)
        EXPECT_NEAR(headings[i], expected[i], 1e-3f) << "frame " << i;
}

// A beam fires only past the squared threshold and without cool-down; otherwise its resource goes.
TEST_F(FighterControl, BeamFiresPastTheThresholdWithoutCoolDown)
{
    f.beamModeCount = 1;
    struct ROW {
        float aim;
        float block;
        float fallback; // the walking direction's length, which never fires
        bool fires;
    } rows[] = {
        {300.0f, 0.0f, 0.0f, false}, // 0.09
        {320.0f, 0.0f, 0.0f, true},  // 0.1024
        {1000.0f, 0.0f, 0.0f, true},
        {1000.0f, 0.5f, 0.0f, false},
        {0.0f, 0.0f, 1.0f, false},   // walking with the beam selected and no aim
        {300.0f, 0.0f, 1.0f, false}, // a weak aim while walking
    };
    for (const ROW& row : rows) {
        f.calls.clear();
        f.firedThisFrame = false;
        f.allWeaponsBlockTime = row.block;
        f.aimTimer = 0.0f;
        FIGHTERCAMERAFRAME frame;
        f.AimAndFireWith(frame, kDt, VECTOR3(0.0f, 0.0f, row.aim / 1000.0f), VECTOR3(row.fallback, 0.0f, 0.0f));
        EXPECT_EQ(f.calls, std::vector<std::string>{row.fires ? "beam" : "release"})
            << row.aim << " " << row.block << " " << row.fallback;
        EXPECT_EQ(f.firedThisFrame, row.fires);
        EXPECT_EQ(f.firePoseTimer, row.fires ? 0.5f : 0.0f);
        f.firePoseTimer = 0.0f;
    }
    // A carried weapon fires along the facing while aiming, into its own slot.
    f.currentWeapon = 2;
    f.beamModeCount = 2;
    f.calls.clear();
    f.allWeaponsBlockTime = 0.0f;
    FIGHTERCAMERAFRAME frame;
    f.AimAndFireWith(frame, kDt, VECTOR3(0.0f, 0.0f, 1.0f), VECTOR3());
    EXPECT_EQ(f.calls, (std::vector<std::string>{"release", "fire 0"}));
}

// Weapon keys: next and previous, the beam, and the template slots' positions after the beam modes.
TEST_F(FighterControl, WeaponKeysReachTemplateSlotsAfterTheBeamModes)
{
    f.beamModeCount = 2;
    f.weaponPositions[0] = 0;
    f.weaponPositions[1] = 1;
    struct ROW {
        const char* key;
        const char* call;
    } rows[] = {
        {"input/nextweapon", "next"},   {"input/mousescrolldown", "next"}, {"input/prevweapon", "prev"},
        {"input/mousescrollup", "prev"}, {"input/fusion", "select 0"},      {"input/quantum", "select 2"},
        {"input/plasma", "select 3"},
    };
    for (const ROW& row : rows) {
        Reset();
        f.beamModeCount = 2;
        f.weaponPositions[0] = 0;
        f.weaponPositions[1] = 1;
        input.pressed.insert(std::string("0") + row.key);
        f.StepPlayerInput(kDt);
        EXPECT_EQ(Calls(), std::vector<std::string>{row.call}) << row.key;
    }
    // A template slot without a weapon selects nothing; another player's key is not ours.
    Reset();
    f.weaponPositions[1] = -1;
    input.pressed.insert("0input/plasma");
    input.pressed.insert("1input/fusion");
    f.StepPlayerInput(kDt);
    EXPECT_TRUE(Calls().empty());
}

// The melee command starts a quick attack of the melee weapon's chain.
TEST_F(FighterControl, MeleeKeyStartsAQuickAttack)
{
    f.StepPlayerInput(kDt);
    EXPECT_TRUE(Calls().empty());
    input.pressed.insert("0input/melee");
    f.StepPlayerInput(kDt);
    EXPECT_EQ(Calls(), std::vector<std::string>{"melee 1"});
}

// The trap key enters DUMMY only with a capture allowed and the trap carried.
TEST_F(FighterControl, TrapKeyNeedsACaptureAndTheCarriedTrap)
{
    for (int allowed = 0; allowed < 2; ++allowed)
        for (int trap = 0; trap < 2; ++trap) {
            Reset();
            world.capture = allowed != 0;
            f.trap = trap != 0;
            input.pressed.insert("0input/trap");
            f.StepPlayerInput(kDt);
            EXPECT_EQ(f.GetFighterActionState() == FS_DUMMY, allowed && trap) << allowed << trap;
        }
}

// Use drops what is carried with the carrying flag, or uses the focus; grab and a plain carry end
// without their button; the pause menu stops everything after the aim.
TEST_F(FighterControl, UseDropsUsesFocusAndReleasesWithoutTheButton)
{
    auto* crate = Make<DESTRUCTIBLE>("crate");
    struct ROW {
        const char* what;
        bool carry, carryingFlag, focus, grab, use, secondary, paused;
        std::vector<std::string> calls;
    } rows[] = {
        {"drop with use", true, true, true, false, true, false, false, {"drop"}},
        {"carry held", true, true, false, false, false, false, false, {}},
        {"plain carry ends", true, false, false, false, false, false, false, {"drop"}},
        {"use the focus", false, false, true, false, true, false, false, {"use"}},
        {"no press, no use", false, false, true, false, false, false, false, {}},
        {"grab held", false, false, false, true, false, true, false, {}},
        {"grab ends", false, false, false, true, false, false, false, {"ungrab"}},
        {"paused", true, false, true, true, true, false, true, {}},
    };
    for (const ROW& row : rows) {
        Reset();
        f.carried = row.carry ? crate->id : SAFEID();
        f.carrying = row.carryingFlag;
        f.focus = row.focus ? crate->id : SAFEID();
        f.grabTarget = row.grab ? crate->id : SAFEID();
        world.paused = row.paused;
        if (row.use)
            input.pressed.insert("0input/use2");
        if (row.secondary)
            input.pressed.insert("0input/useSecondary");
        f.StepPlayerInput(kDt);
        EXPECT_EQ(Calls(), row.calls) << row.what;
        EXPECT_EQ(f.lastUsePress >= 0.0, row.use && !row.paused) << row.what;
    }
}

// The octant of the movement against the facing, at the boundaries 0.4 and 0.8 on both sides.
TEST_F(FighterControl, MoveOctantAtTheBoundariesInAllSectors)
{
    struct ROW {
        float right, forward;
        uint8_t octant;
    } rows[] = {
        {0.0f, 1.0f, 0},    {0.4f, 0.9f, 0},   {0.41f, 0.9f, 1},   {0.8f, 0.6f, 1},   {0.81f, 0.5f, 2},
        {0.81f, -0.5f, 2},  {0.8f, -0.6f, 3},  {0.41f, -0.9f, 3},  {0.4f, -0.9f, 4},  {0.0f, -1.0f, 4},
        {-0.4f, -0.9f, 4},  {-0.41f, -0.9f, 5}, {-0.8f, -0.6f, 5}, {-0.81f, -0.5f, 6}, {-0.81f, 0.5f, 6},
        {-0.8f, 0.6f, 7},   {-0.41f, 0.9f, 7}, {-0.4f, 0.9f, 0},   {0.0f, 0.0f, 4},
    };
    f.SetAng(QUATERNION());
    const VECTOR3 fwd = f.GetForwardVector(), right = f.GetAng().GetRight();
    for (const ROW& row : rows) {
        f.moveDirection = right * row.right + fwd * row.forward;
        f.moveSpeed = 1.0f;
        f.UpdateMoveOctant();
        EXPECT_EQ(int(f.moveOctant), int(row.octant)) << row.right << "," << row.forward;
    }
    // The speed counts: a half-speed full-right movement is a diagonal octant.
    f.moveDirection = right;
    f.moveSpeed = 0.5f;
    f.UpdateMoveOctant();
    EXPECT_EQ(int(f.moveOctant), 3);
}

// ---- Locomotion ---------------------------------------------------------------------------------

// MoveMode turns the local velocity that RootMotionMode takes from the run speed or the root
// motion; speed scaling multiplies it by the speed.
TEST_F(FighterControl, MoveAndRootMotionModesOverARecordedOffset)
{
    f.runSpeed = 3.0f;
    f.rootMotion = VECTOR3(0.3f, 0.0f, 0.4f); // per 0.1 s: (3, 0, 4) per second, length 5
    f.moveDirection = VECTOR3(1, 0, 0);     // heading 90
    f.heading = 180.0f;
    f.SetAng(QUATERNION::FromAngles(-90.0f, 0.0f, 0.0f));
    const VECTOR3 local[3] = {VECTOR3(0, 0, 3), VECTOR3(3, 0, 4), VECTOR3(0, 0, 5)};
    for (int32_t root = 0; root < 3; ++root)
        for (int32_t move = 0; move < 4; ++move)
            for (bool scaling : {false, true}) {
                const VECTOR3 l = local[root];
                VECTOR3 want;
                if (move == 1)
                    want = VECTOR3(l.z, 0, -l.x); // turned by 90
                else if (move == 2)
                    want = VECTOR3(-l.x, 0, -l.z); // by 180
                else if (move == 3)
                    want = VECTOR3(-l.z, 0, l.x); // by -90
                if (scaling)
                    want = want * 0.5f;
                f.moveMode = move;
                f.rootMotionMode = root;
                f.speedScaling = scaling;
                f.moveSpeed = 0.5f;
                f.StepMovement(0.1f);
                ExpectVector(f.plannedVelocity, want, 1e-5f,
                             "root " + std::to_string(root) + " move " + std::to_string(move) +
                                 (scaling ? " scaled" : ""));
            }
    // The speed factor slows the run speed and the animation alike.
    f.speedFactor = 0.5f;
    f.moveMode = 1;
    f.rootMotionMode = 0;
    f.speedScaling = false;
    f.StepMovement(0.1f);
    ExpectVector(f.plannedVelocity, VECTOR3(1.5f, 0, 0), 1e-5f, "speed factor");
}

// An AI fighter's speed changes class only after the last change held for 0.5 s; within a class
// it stays.
TEST_F(FighterControl, AISpeedClassHeldHalfASecond)
{
    f.SetAIControlled(true);
    f.aiMode = 2;
    f.Agent().target = VECTOR3(50, 0, 0);
    const float dt = 0.125f;
    struct STEP {
        float planned, speed;
    } steps[] = {
        {5.0f, 5.0f}, // class 0 to 2 at once
        {0.5f, 5.0f}, {0.5f, 5.0f}, {0.5f, 5.0f}, {0.5f, 5.0f}, // the hold runs out
        {0.5f, 0.5f},                                           // class 1 now
        {0.6f, 0.5f},                                           // same class: unchanged
        {0.05f, 0.5f}, {0.05f, 0.5f}, {0.05f, 0.5f}, {0.05f, 0.05f},
    };
    int i = 0;
    for (const STEP& s : steps) {
        f.plannedVelocity = VECTOR3(0, 0, s.planned);
        f.StepMovement(dt);
        EXPECT_FLOAT_EQ(f.moveSpeed, s.speed) << "step " << i++;
    }
    // Mode 1 without enemies counts 0.16 of the planned speed.
    f.aiMode = 1;
    f.moveSpeed = 0.0f;
    f.speedClassTimer = -1.0f;
    f.plannedVelocity = VECTOR3(0, 0, 5.0f);
    f.StepMovement(dt);
    EXPECT_FLOAT_EQ(f.moveSpeed, 0.8f);
    // Within a unit of its goal a slow AI fighter stops.
    f.Agent().pos = f.Agent().target;
    f.speedClassTimer = -1.0f;
    f.plannedVelocity = VECTOR3(0, 0, 0.5f); // 0.08 in mode 1
    f.StepMovement(dt);
    EXPECT_FLOAT_EQ(f.moveSpeed, 0.0f);
}

// The look-ahead grows with the velocity and is clamped along the camera's forward, then its right.
TEST_F(FighterControl, LookAheadClampedAlongForwardThenRight)
{
    struct ROW {
        float cameraHeading;
        VECTOR3 velocity;
        VECTOR3 offset;
    } rows[] = {
        {0.0f, VECTOR3(100, 0, 100), VECTOR3(6, 0, 4)},
        {0.0f, VECTOR3(-100, 0, -100), VECTOR3(-6, 0, -2)},
        {0.0f, VECTOR3(1, 0, 0.5f), VECTOR3(2, 0, 1)},
        // Forward is +x, right is -z.
        {90.0f, VECTOR3(100, 0, 100), VECTOR3(4, 0, 6)},
    };
    for (const ROW& row : rows) {
        world.cameraHeading = row.cameraHeading;
        f.lookAheadOffset = VECTOR3();
        f.SetVel(row.velocity);
        f.UpdateLookAhead(1.0f);
        ExpectVector(f.lookAheadOffset, row.offset, 1e-4f, std::to_string(row.cameraHeading));
        ExpectVector(f.cameraTargetOffset, row.offset, 1e-4f, "target");
    }
    // Standing while aiming looks along the facing; the configuration's limits and speed count.
    config->SetLookForwardZLimits(VECTOR2(-1.0f, 1.0f));
    config->SetLookForwardSpeed(3.0f);
    world.cameraHeading = 0.0f;
    f.SetVel(VECTOR3());
    f.aimTimer = 0.95f;
    f.lookAheadOffset = VECTOR3();
    f.UpdateLookAhead(0.25f);
    ExpectVector(f.lookAheadOffset, VECTOR3(0, 0, 0.75f), 1e-5f, "aiming");
    f.UpdateLookAhead(0.25f);
    ExpectVector(f.lookAheadOffset, VECTOR3(0, 0, 1.0f), 1e-5f, "aiming, clamped");
    // Not aiming and standing: nothing grows.
    f.aimTimer = 0.5f;
    f.UpdateLookAhead(1.0f);
    ExpectVector(f.lookAheadOffset, VECTOR3(0, 0, 1.0f), 1e-5f, "standing");
    // An aimed grenade: the camera looks at its landing point instead.
    f.grenadeAiming = true;
    f.grenadeLanding = f.GetPos() + VECTOR3(3.0f, 0.0f, 7.0f);
    f.UpdateLookAhead(0.1f);
    ExpectVector(f.cameraTargetOffset, VECTOR3(3.0f, 0.0f, 7.0f), 1e-5f, "grenade");
    ExpectVector(f.lookAheadOffset, VECTOR3(0, 0, 1.0f), 1e-5f, "grenade keeps the offset");
}

// The movement step counts the reload down and finishes it once the timer runs out.
TEST_F(FighterControl, MovementStepFinishesTheReloadWhenItsTimerRunsOut)
{
    f.reloading = true;
    f.reloadTimer = 0.12f;
    f.StepMovement(kDt);
    f.StepMovement(kDt);
    EXPECT_TRUE(f.reloading);
    EXPECT_NEAR(f.reloadTimer, 0.02f, 1e-5f);
    f.StepMovement(kDt);
    EXPECT_FALSE(f.reloading);
}

// ---- The default control world ---------------------------------------------------------------

// The first human player inside an active room, the room the players left last skipped; the start
// wait by the level and the play clock; the camera's frame from the player camera's turn.
TEST_F(FighterControl, DefaultWorldAnswersFromTheGameRoomsLevelAndCamera)
{
    FIGHTERCONTROLWORLD plain;
    FIGHTER* a = Fighter("a");
    FIGHTER* b = Fighter("b");
    Seat(a, 1);
    Seat(b, 2);
    a->SetPos(VECTOR3(1, 0, 1));
    b->SetPos(VECTOR3(11, 0, 1));
    ROOM left, other;
    left.areas[ROOM::AREA_ROOM].polygon = {{0, 0}, {5, 0}, {5, 5}, {0, 5}};
    other.areas[ROOM::AREA_ROOM].polygon = {{10, 0}, {15, 0}, {15, 5}, {10, 5}};
    left.active = other.active = true;
    game.lastRoom = &left;
    EXPECT_EQ(plain.FirstPlayerInRoom(), b);
    game.lastRoom = nullptr;
    EXPECT_EQ(plain.FirstPlayerInRoom(), a);
    left.active = false;
    EXPECT_EQ(plain.FirstPlayerInRoom(), b);
    b->SetAIControlled(true);
    EXPECT_EQ(plain.FirstPlayerInRoom(), nullptr);

    // The pause menu as the interface shows it; no interface, no menu.
    IGUI* savedGui = g_Gui;
    g_Gui = nullptr;
    EXPECT_FALSE(plain.PauseMenuShown());
    ZIDER gui;
    g_Gui = &gui;
    gui.pauseMenuShown = true;
    EXPECT_TRUE(plain.PauseMenuShown());
    gui.pauseMenuShown = false;
    EXPECT_FALSE(plain.PauseMenuShown());
    g_Gui = savedGui;

    level->SetWaitTimeOnStartGame(2.0f);
    kernel.gameTime = 1.5f;
    EXPECT_TRUE(plain.WaitingForStart());
    kernel.gameTime = 2.0f;
    EXPECT_FALSE(plain.WaitingForStart());

    FIGHTERCAMERAFRAME frame;
    EXPECT_FALSE(plain.CameraFrame(f, frame));
    EXPECT_FALSE(frame.valid);
    auto* camera = Make<SHOOTERCAMERA>("camera");
    ASSERT_NE(camera, nullptr);
    camera->SetAng(QUATERNION::FromAngles(30.0f, 0.0f, 0.0f));
    f.camera = camera->id;
    ASSERT_TRUE(plain.CameraFrame(f, frame));
    EXPECT_TRUE(frame.valid);
    EXPECT_NEAR(frame.heading, 30.0f, 1e-3f);
    EXPECT_NEAR(frame.forward.x, 0.5f, 1e-5f);
    EXPECT_NEAR(frame.forward.z, 0.8660254f, 1e-5f);
    // A camera looking down: its forward flattened and normalised, the heading its own.
    camera->SetAng(QUATERNION::FromAngles(30.0f, -40.0f, 0.0f));
    ASSERT_TRUE(plain.CameraFrame(f, frame));
    EXPECT_EQ(frame.forward.y, 0.0f);
    EXPECT_NEAR(frame.forward.Length(), 1.0f, 1e-5f);
    EXPECT_NEAR(frame.heading, frame.forward.GetHeading(), 1e-4f);
    EXPECT_EQ(plain.ClassifyBox(VECTOR3(), VECTOR3(1, 1, 1)), -1); // no game or scene camera
    f.camera = SAFEID();
}

} // namespace
