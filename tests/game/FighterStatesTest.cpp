// The fighter's action states: the RUN cycle table, the timed states and where they end, the
// hit flash, firing with fire held, quick steps, grabbing cycles, seats, the trap states without
// a trap, the AI state, and every state on a fighter without model or animations.
#include "FighterWorld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vossik_test {
namespace {

constexpr float kDt = 0.05f;

struct FighterStates : ::testing::Test, FIGHTERWORLD {
    void StepState(FIGHTER* f, float dt = kDt) { FighterActionState(f->GetFighterActionState())->Step(*f, dt); }
    static bool Played(const std::vector<std::string>& plays, const char* name)
    {
        const std::string key = std::string("(") + name + ",";
        for (const std::string& p : plays)
            if (p.find(key) != std::string::npos)
                return true;
        return false;
    }
};

TEST_F(FighterStates, RunChoosesItsCycleByDirectionPaceAndAim)
{
    FIGHTER* f = Fighter("f");
    f->SetFighterActionState(FS_RUN, false);
    struct CELL {
        int32_t direction;
        bool running, aiming;
        int32_t cycle;
        const char* name;
    };
    std::vector<CELL> cells;
    const int32_t walk[8] = {0, 4, 6, 5, 5, 5, 7, 4};
    const int32_t walkAim[8] = {4, 4, 6, 5, 5, 5, 7, 4};
    const int32_t run[8] = {8, 14, 14, 13, 13, 13, 15, 15};
    const int32_t runAim[8] = {12, 14, 14, 13, 13, 13, 15, 15};
    const char* names[16] = {"WalkFront", "", "", "", "WalkAimFront", "WalkAimBack", "WalkAimLeft", "WalkAimRight",
                             "Run", "", "", "", "RunAimFront", "RunAimBack", "RunAimRight", "RunAimLeft"};
    for (int32_t d = 0; d < 8; ++d) {
        cells.push_back({d, false, false, walk[d], names[walk[d]]});
        cells.push_back({d, false, true, walkAim[d], names[walkAim[d]]});
        cells.push_back({d, true, false, run[d], names[run[d]]});
        cells.push_back({d, true, true, runAim[d], names[runAim[d]]});
    }
    for (const CELL& c : cells) {
        SCOPED_TRACE(testing::Message() << c.direction << ' ' << c.running << ' ' << c.aiming);
        // A new choice each time; the shooter does not restart the cycle already playing.
        f->currentCycleId = -1;
        f->currentAnimation.Assign("");
        f->runState = c.running ? 2 : 1;
        f->firingFlag = true;
        f->moveOctant = uint8_t(c.direction);
        f->firePoseTimer = c.aiming ? 1.0f : -1.0f;
        Plays(f);
        StepState(f);
        EXPECT_EQ(f->GetFighterActionState(), FS_RUN);
        EXPECT_EQ(f->currentCycleId, c.cycle);
        EXPECT_TRUE(Played(Plays(f), c.name));
        // An unchanged choice plays nothing.
        StepState(f);
        EXPECT_TRUE(Plays(f).empty());
    }
    // Without the firing flag the direction counts as front.
    f->firingFlag = false;
    f->moveOctant = 2;
    f->runState = 1;
    f->firePoseTimer = -1.0f;
    StepState(f);
    EXPECT_EQ(f->currentCycleId, 0);

    // The upper body aims while the aiming pose holds.
    const struct {
        int32_t direction, upper;
        const char* name;
    } uppers[] = {{0, 43, "IdleAim"}, {1, 44, "IdleAimLeft"}, {2, 44, "IdleAimLeft"}, {4, 43, "IdleAim"},
                  {6, 45, "IdleAimRight"}, {7, 45, "IdleAimRight"}};
    f->firingFlag = true;
    f->aimTimer = 1.0f;
    for (const auto& u : uppers) {
        f->currentUpperId = -1;
        f->moveOctant = uint8_t(u.direction);
        Plays(f);
        StepState(f);
        EXPECT_EQ(f->currentUpperId, u.upper) << u.direction;
        EXPECT_TRUE(Played(Plays(f), u.name)) << u.direction;
    }
    f->aimTimer = -1.0f;
    StepState(f);
    EXPECT_EQ(f->currentUpperId, FIGHTER::kNoAnimation);

    // A direction past 7 is reported and plays nothing.
    errors.Take();
    f->moveOctant = 9;
    StepState(f);
    EXPECT_EQ(f->currentCycleId, FIGHTER::kNoAnimation);
    EXPECT_EQ(errors.Take().size(), 1u);

    // Standing still returns to IDLE.
    f->runState = 0;
    StepState(f);
    EXPECT_EQ(f->GetFighterActionState(), FS_IDLE);
}

TEST_F(FighterStates, ReactionFlashesOnceAndBlocksMovement)
{
    FIGHTER* f = Fighter("f");
    Model(f)->scriptedLength = 2.0f;
    f->SetFighterActionState(FS_REACTION, false);
    EXPECT_EQ(f->movementBlockTimer, 1.5f);
    EXPECT_EQ(f->hitFlashTimer, 0.3f);
    EXPECT_EQ(Model(f)->materialCalls, std::vector<std::string>{"variation(0)"});
    // Again while the flash runs: no second switch.
    f->SetFighterActionState(FS_REACTION, false);
    EXPECT_EQ(Model(f)->materialCalls.size(), 1u);
    // The step brings the own materials back once the flash ran out.
    for (int n = 0; n < 7; ++n)
        Frame(f, kDt);
    EXPECT_EQ(f->hitFlashTimer, 0.0f);
    ASSERT_EQ(Model(f)->materialCalls.size(), 2u);
    EXPECT_EQ(Model(f)->materialCalls[1], "variation(-1)");
}

TEST_F(FighterStates, FireMainStaysWhileFireIsHeld)
{
    FIGHTER* f = Fighter("f");
    Seat(f, 0);
    f->SetFighterActionState(FS_FIREMAIN, false);
    f->actionTimeLeft = 0.0f;
    f->firePoseTimer = -2.0f;
    input.held["0input/fire"] = 1.0f;
    StepState(f);
    EXPECT_EQ(f->GetFighterActionState(), FS_FIREMAIN);
    EXPECT_EQ(f->firePoseTimer, -2.0f);
    // While the animation runs the pose is refreshed.
    f->actionTimeLeft = 1.0f;
    StepState(f);
    EXPECT_EQ(f->firePoseTimer, 0.5f);
    input.held.clear();
    f->actionTimeLeft = 0.0f;
    f->firePoseTimer = -2.0f;
    StepState(f);
    EXPECT_EQ(f->GetFighterActionState(), FS_IDLE);
    EXPECT_EQ(f->firePoseTimer, 0.5f);
    // A movement demand runs.
    f->SetFighterActionState(FS_FIREMAIN, false);
    f->moveSpeed = 0.5f;
    StepState(f);
    EXPECT_EQ(f->GetFighterActionState(), FS_RUN);
}

TEST_F(FighterStates, TimedStatesEndWhereTheyShould)
{
    FIGHTER* f = Fighter("f");
    Model(f)->scriptedLength = 0.0f;
    // BLOCKANIMATION: the blend block afterwards.
    f->SetFighterActionState(FS_BLOCKANIMATION, false);
    f->blendBlockTime = -1.0f;
    StepState(f);
    EXPECT_EQ(f->GetFighterActionState(), FS_IDLE);
    EXPECT_EQ(f->blendBlockTime, 0.1f);
    // ROLL ends crouched.
    f->SetFighterActionState(FS_ROLL, false);
    StepState(f);
    EXPECT_EQ(f->GetFighterActionState(), FS_IDLE);
    EXPECT_EQ(f->GetStance(), STANCE_CROUCH);
    EXPECT_EQ(f->attackLocks, 0);
    // Seats: seated once the animation is over.
    for (int32_t seat : {FS_PILOT, FS_COPILOT_TURRET, FS_COPILOT_CHASIS}) {
        Model(f)->scriptedLength = 1.0f;
        f->SetFighterActionState(seat, false);
        EXPECT_FALSE(f->seated);
        EXPECT_EQ(f->inputLocks, 1);
        StepState(f);
        EXPECT_FALSE(f->seated);
        f->actionTimeLeft = 0.0f;
        StepState(f);
        EXPECT_TRUE(f->seated) << seat;
    }
    f->SetFighterActionState(FS_IDLE, false);
    EXPECT_EQ(f->inputLocks, 0);
    // GRENADE fires exactly once, even when its animation outlasts the timer; a timer of 0 fires
    // on the first step.
    struct COUNTING : FIGHTER {
        void FireGrenade() override { ++fired; }
        int fired = 0;
    };
    for (float timer : {0.0f, 0.12f}) {
        templ->SetGrenadeFiringTimer(timer);
        COUNTING c;
        c.SetFighterTemplate(LITESTRING("hero"));
        c.SetActivation(ACTIVATION_MANUALLY);
        c.SetActive(true);
        c.SetResources(0, LITESTRING("BNMD:body"));
        ASSERT_NE(c.FighterBonedModel(), nullptr);
        Model(&c)->scriptedLength = 1.0f;
        c.SetFighterActionState(FS_GRENADE, false);
        StepState(&c);
        EXPECT_EQ(c.fired, timer == 0.0f ? 1 : 0);
        for (int n = 0; n < 10; ++n)
            StepState(&c);
        EXPECT_EQ(c.fired, 1) << timer;
        EXPECT_EQ(c.GetFighterActionState(), FS_GRENADE);
        c.actionTimeLeft = 0.0f;
        StepState(&c);
        EXPECT_EQ(c.GetFighterActionState(), FS_IDLE);
        EXPECT_EQ(c.inputLocks, 0);
    }
}

TEST_F(FighterStates, QuickStepPicksTheLargerAxis)
{
    FIGHTER* f = Fighter("f");
    f->SetAng(QUATERNION());
    const struct {
        VECTOR3 demand;
        const char* clip;
    } cases[] = {{VECTOR3(1.0f, 0.0f, 0.5f), "QuickStepRight"},
                 {VECTOR3(-0.9f, 0.0f, 0.3f), "QuickStepLeft"},
                 {VECTOR3(0.2f, 0.0f, 0.8f), "QuickStepFront"},
                 {VECTOR3(0.3f, 0.0f, -0.9f), "QuickStepBack"}};
    for (const auto& c : cases) {
        f->moveDirection = c.demand;
        Plays(f);
        f->SetFighterActionState(FS_QUICKSTEP, false);
        EXPECT_TRUE(Played(Plays(f), c.clip)) << c.clip;
        EXPECT_EQ(f->moveMode, 2);
        EXPECT_EQ(f->rootMotionMode, 1);
    }
}

TEST_F(FighterStates, GrabbingRefusesLateralCyclesWithoutTargetUnderThatControl)
{
    FIGHTER* f = Fighter("f");
    f->SetAng(QUATERNION());
    f->SetFighterActionState(FS_GRAB, false);
    f->grabHolds = true;
    f->runState = 1;
    f->moveDirection = VECTOR3(1.0f, 0.0f, 0.1f);
    game.SetControlMode(FIGHTER::kControlBrackenfell);
    StepState(f);
    EXPECT_EQ(f->currentCycleId, FIGHTER::kCycleGrabWalkBack);
    game.SetControlMode(0);
    StepState(f);
    EXPECT_EQ(f->currentCycleId, FIGHTER::kCycleGrabWalkRight);
    f->moveDirection = VECTOR3(-1.0f, 0.0f, 0.0f);
    StepState(f);
    EXPECT_EQ(f->currentCycleId, FIGHTER::kCycleGrabWalkLeft);
    // Standing: the grab idle, no movement.
    f->runState = 0;
    Plays(f);
    StepState(f);
    EXPECT_TRUE(Played(Plays(f), "GrabIdle"));
    EXPECT_EQ(f->moveMode, 0);
}

TEST_F(FighterStates, TrapStatesWithoutTrapAndTheAIStateLeaveAtOnce)
{
    FIGHTER* f = Fighter("f");
    for (int32_t s : {FS_DUMMY, FS_SPIRITTRAP}) {
        f->SetFighterActionState(s, false);
        StepState(f);
        EXPECT_EQ(f->GetFighterActionState(), FS_IDLE) << s;
    }
    // State 27 is entered once.
    f->EnterAIControlledState();
    EXPECT_EQ(f->GetFighterActionState(), FS_AICONTROLLED);
    EXPECT_EQ(f->moveMode, 1);
    f->moveMode = 7;
    f->EnterAIControlledState();
    EXPECT_EQ(f->moveMode, 7);
    EXPECT_EQ(f->previousState, FS_IDLE);
}

// Every animation id names its clip of the set (here each clip is named after its key); the four
// non-aiming ids fall back when the set leaves them empty, the crouching pair across pace.
TEST_F(FighterStates, AnimationIdsNameTheirClipsAndTheNonAimingOnesFallBack)
{
    FIGHTER* f = Fighter("f");
    ASSERT_EQ(f->animationMaster, animations);
    const struct {
        int32_t id;
        const char* name;
    } table[] = {
        {0, "WalkFront"},     {3, "WalkLeft"},     {4, "WalkAimFront"},   {7, "WalkAimRight"},
        {8, "Run"},           {11, "RunLeft"},     {12, "RunAimFront"},   {15, "RunAimLeft"},
        {16, "RunRightFront"}, {19, "RunLeftBack"}, {20, "RunPush"},      {21, "CrouchWalkFront"},
        {23, "CrouchWalkRight"}, {24, ""},         {26, "CrouchWalkLeft"}, {28, ""},
        {29, "CrouchRunFront"}, {33, "CrouchRunRightBack"}, {36, "CrouchRunLeftBack"}, {37, ""},
        {38, "GrabWalkBack"}, {40, "GrabWalkLeft"}, {41, "Idle"},        {42, ""},
        {43, "IdleAim"},      {45, "IdleAimRight"}, {46, ""},            {47, "NoAimWalk"},
        {48, "NoAimRun"},     {49, "NoAimCrouchWalk"}, {50, "NoAimCrouchRun"}, {51, "SoftHitFront"},
        {52, "SoftHitRight"}, {53, "SoftHitLeft"},  {54, ""},            {-1, ""},
    };
    for (const auto& row : table)
        EXPECT_STREQ(f->GetAnimationById(row.id), row.name) << row.id;
    // A set without the non-aiming clips.
    for (const char* key : {"NoAimWalk", "NoAimRun", "NoAimCrouchWalk", "NoAimCrouchRun"})
        for (const ATTINFO* row = ANIMATIONMASTER::s_attributes; row->type != ATT_END; ++row)
            if (std::string(row->name) == key) {
                SRESULT empty;
                empty.SetString("");
                animations->SetAttribute(*row, empty, 0);
            }
    const struct {
        int32_t id;
        const char* name;
    } fallbacks[] = {{47, "WalkFront"}, {48, "Run"}, {49, "CrouchRunFront"}, {50, "CrouchWalkFront"}};
    for (const auto& row : fallbacks)
        EXPECT_STREQ(f->GetAnimationById(row.id), row.name) << row.id;
}

// Without model and animations every state starts and steps; the timed ones that play end at
// once (the two block states wait for the time left of the animation that sent them there).
TEST_F(FighterStates, EveryStateWorksWithoutModelOrAnimations)
{
    FIGHTER* f = Fighter("bare", "hero", false);
    f->animationMaster = nullptr;
    const struct {
        int32_t state, after;
    } cases[] = {
        {FS_IDLE, FS_IDLE},         {FS_RUN, FS_RUN},           {FS_RIGHTATTACK, FS_RIGHTATTACK},
        {FS_LEFTATTACK, FS_LEFTATTACK}, {FS_REACTION, FS_IDLE}, {FS_WORKING, FS_WORKING},
        {FS_REVIVEMATE, FS_REVIVEMATE}, {FS_BEINGREVIVED, FS_DEATH}, {FS_ATTACKING, FS_ATTACKING},
        {FS_ATTACKREPELED, FS_IDLE}, {FS_BLOCKANIMATION, FS_BLOCKANIMATION}, {FS_LEAPOVER, FS_IDLE},
        {FS_FIREMAIN, FS_IDLE},     {FS_GRAB, FS_GRAB},         {FS_STARTINGGRAB, FS_GRAB},
        {FS_ENDINGGRAB, FS_IDLE},   {FS_QUICKSTEP, FS_IDLE},    {FS_RELOAD, FS_IDLE},
        {FS_ROLL, FS_IDLE},         {FS_GRENADE, FS_IDLE},      {FS_BLOCKACTION, FS_BLOCKACTION},
        {FS_DEATH, FS_DEATH},       {FS_PILOT, FS_PILOT},       {FS_COPILOT_TURRET, FS_COPILOT_TURRET},
        {FS_COPILOT_CHASIS, FS_COPILOT_CHASIS}, {FS_DUMMY, FS_IDLE}, {FS_SPIRITTRAP, FS_IDLE},
        {FS_AICONTROLLED, FS_AICONTROLLED},
    };
    for (const auto& c : cases) {
        f->actionTimeLeft = 5.0f;
        f->movementBlockTimer = 5.0f;
        f->SetFighterActionState(FS_IDLE, false);
        f->SetFighterActionState(c.state, false);
        StepState(f);
        EXPECT_EQ(f->GetFighterActionState(), c.after) << c.state;
    }
    f->SetFighterActionState(FS_IDLE, false);
    EXPECT_EQ(f->inputLocks, 0);
    EXPECT_EQ(f->attackLocks, 0);
}

} // namespace
} // namespace vossik_test
