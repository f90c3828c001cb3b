// The fighter's action states, one class template instantiated per id; every Start, Step and End
// that does something is an explicit specialisation below, the others keep the empty default.
// Timed states read the shooter's action time left: without a model or animation it is 0, so
// they end on their next Step.
#include "game/characters/FighterActionState.h"

#include "animation/AnimationMaster.h"
#include "animation/AttackMaster.h"
#include "animation/BonedModel.h"
#include "animation/McRagdoll.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IScene.h"
#include "game/common/GamePlay.h"
#include "game/characters/Fighter.h"
#include "game/characters/FighterMaster.h"
#include "game/characters/ShooterInput.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace vossik {

const char ActionStateNames[28][kActionStateNameLength] = {
    "IDLE",          "RUN",          "RIGHTATTACK",    "LEFTATTACK",     "REACTION", "WORKING",
    "REVIVEMATE",    "BEINGREVIVED", "Attacking",      "AttackRepeled",  "BLOCKANIMATION",
    "LEAPOVER",      "FIREMAIN",     "GRAB",           "STARTINGGRAB",   "ENDINGGRAB", "QUICKSTEP",
    "RELOAD",        "ROLL",         "GRENADE",        "BLOCKACTION",    "DEATH",    "PILOT",
    "COPILOT_TURRET", "COPILOT_CHASIS", "DUMMY",       "SPIRITTRAP",     "",
};

namespace {

using C = ANIMATIONMASTER;

constexpr float kDemandThreshold = 0.001f;
constexpr float kWeaponsBlockWhileThrowing = 0.5f;
constexpr float kGrabCheckPart = 0.6f;
constexpr float kReactionBlockPart = 0.75f;
constexpr float kHitFlashTime = 0.3f;
constexpr float kLateralGrabDot = 0.8f;
constexpr float kBlendBlockAfterAnimation = 0.1f;
constexpr float kReloadEndsAt = 0.1f;
constexpr float kFirePose = 0.5f;

IFighterActionState* g_table[kFighterStates] = {};

// The clip name the fighter's animation set gives a clip; empty without a set.
const char* Clip(const FIGHTER& f, C::CLIP clip)
{
    return f.animationMaster ? f.animationMaster->GetClip(clip).CStr() : "";
}

// A one-shot; without model or name the action time left is 0.
void PlayOnce(FIGHTER& f, const char* name, float blend, int32_t flags = 0)
{
    if (!f.FighterBonedModel() || !name || !*name) {
        f.actionTimeLeft = 0.0f;
        return;
    }
    f.PlayActionAnimation(name, blend, flags);
}

bool Done(const FIGHTER& f) { return f.actionTimeLeft <= 0.0f; }

// The interruption test of REVIVEMATE and Attacking: true while the attack holds the state.
bool AttackHolds(const FIGHTER& f)
{
    if (f.attackPhase < 0)
        return false;
    if (f.attackPhase == 0)
        return true;
    if (!f.currentAttack)
        return true;
    if (uint32_t(f.attackPhase) >= f.currentAttack->PhaseCount())
        return true;
    return f.currentAttack->GetPhaseFlag<ATTACKPHASE::kBlockMove>(f.attackPhase);
}

float Dot(const VECTOR3& a, const VECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The RUN cycle by direction (rows) and walking/running x aiming (columns).
int32_t RunCycle(int32_t direction, bool running, bool aiming)
{
    static const int32_t kWalk[8] = {0, 4, 6, 5, 5, 5, 7, 4};
    static const int32_t kWalkAim[8] = {4, 4, 6, 5, 5, 5, 7, 4};
    static const int32_t kRun[8] = {8, 14, 14, 13, 13, 13, 15, 15};
    static const int32_t kRunAim[8] = {12, 14, 14, 13, 13, 13, 15, 15};
    if (running)
        return aiming ? kRunAim[direction] : kRun[direction];
    return aiming ? kWalkAim[direction] : kWalk[direction];
}

// The legs' cycle from the move direction (an octant, only while firing, else straight ahead),
// walk or run and whether the fighter aims; the upper body holds an aim pose turned left or right
// with the octant while aiming in place. A cycle is started only when it changes.
void ChooseRunCycle(FIGHTER& f)
{
    const bool running = f.runState == FIGHTER::RUN_RUNNING;
    const bool pose = f.IsAimingInPlace();
    const bool aiming = f.firePoseTimer > 0.0f || pose;
    const int32_t direction = f.firingFlag ? int32_t(f.moveOctant) : 0;
    int32_t cycle = FIGHTER::kNoAnimation;
    if (direction > 7)
        ERRORLOG::LogError("%s> no correct direction selected", "ActionState<RUN>::Step");
    else
        cycle = RunCycle(direction, running, aiming);
    int32_t upper = FIGHTER::kNoAnimation;
    if (pose)
        upper = direction == 1 || direction == 2   ? FIGHTER::kCycleIdleAimLeft
                : direction == 6 || direction == 7 ? FIGHTER::kCycleIdleAimRight
                                                   : FIGHTER::kCycleIdleAim;
    if (upper != f.currentUpperId)
        f.PlayUpperCycleById(upper, FIGHTER::kShortBlend);
    if (cycle != f.currentCycleId)
        f.PlayCycleById(cycle, FIGHTER::kShortBlend);
}

// The fighter a grab started on, by handle; null once it has gone.
FIGHTER* GrabTarget(const FIGHTER& f)
{
    return dynamic_cast<FIGHTER*>(g_Scene ? g_Scene->GetActorBySafeId(f.grabStartTarget) : nullptr);
}

// The level's boss, by the game's handle; null when there is none.
ACTOR* Boss()
{
    IGAMEPLAY* game = GamePlay();
    return game && g_Scene ? dynamic_cast<ACTOR*>(g_Scene->GetActorBySafeId(game->Boss())) : nullptr;
}

// Turns the fighter's heading (degrees) toward the target; a null target leaves it.
void FaceTowards(FIGHTER& f, const ACTOR* target)
{
    if (!target)
        return;
    const VECTOR3 d = target->GetPos() - f.GetPos();
    f.heading = std::atan2(d.x, d.z) * FIGHTER::kDegreesPerRadian;
}

// True while the fighter's human player holds fire.
bool HoldsFire(const FIGHTER& f)
{
    return !f.IsAIControlled() && f.playerSlot >= 0 && ShooterInput().CommandValue(f.playerSlot, "input/fire") > 0.0f;
}

template <int32_t kId> class ActionState final : public IFighterActionState {
public:
    void Start(FIGHTER& f) override;
    void Step(FIGHTER& f, float dt) override;
    void End(FIGHTER& f) override;
    const char* Name() const override { return ActionStateNames[kId]; }
    static ActionState& Instance()
    {
        static ActionState s_instance;
        return s_instance;
    }
};

template <int32_t kId> void ActionState<kId>::Start(FIGHTER&) {}
template <int32_t kId> void ActionState<kId>::Step(FIGHTER&, float) {}
template <int32_t kId> void ActionState<kId>::End(FIGHTER&) {}

// SetMovement(move, root) picks how a state moves the fighter. move: 0 not at all, 1 along the
// move direction, 2 along its heading, 3 in its own frame. root: 0 the template's run speed, 1 the
// animation's root motion, 2 the root motion's length, forward.
// 0 IDLE ----------------------------------------------------------------------------------------
template <> void ActionState<FS_IDLE>::Start(FIGHTER& f)
{
    if (f.animationMaster)
        f.SetMovement(0, 0);
}
// IDLE: a move demand starts the run; otherwise the idle or aiming cycle plays.
template <> void ActionState<FS_IDLE>::Step(FIGHTER& f, float)
{
    if (f.moveSpeed > kDemandThreshold && !f.vehicleMode) {
        f.SetFighterActionState(FS_RUN, false);
        return;
    }
    const int32_t cycle = f.IsAimingInPlace() ? FIGHTER::kCycleIdleAim : FIGHTER::kCycleIdle;
    if (cycle != f.currentCycleId && f.animationMaster)
        f.PlayCycleById(cycle, FIGHTER::kShortBlend);
}

// 1 RUN -----------------------------------------------------------------------------------------
template <> void ActionState<FS_RUN>::Start(FIGHTER& f)
{
    if (!f.animationMaster)
        return;
    f.currentCycleId = FIGHTER::kNoAnimation;
    f.currentUpperId = FIGHTER::kNoAnimation;
    f.SetMovement(1, f.shooterMaster && f.shooterMaster->GetUseMovementEncoding() ? 2 : 0);
}
// RUN: standing still (or on the vehicle) returns to IDLE.
template <> void ActionState<FS_RUN>::Step(FIGHTER& f, float)
{
    if (!f.animationMaster)
        return;
    if (f.runState == FIGHTER::RUN_STANDING || f.vehicleMode) {
        f.SetFighterActionState(FS_IDLE, false);
        return;
    }
    ChooseRunCycle(f);
}
template <> void ActionState<FS_RUN>::End(FIGHTER& f)
{
    if (!f.animationMaster) {
        f.currentCycleId = FIGHTER::kNoAnimation;
        return;
    }
    f.PlayUpperCycleById(FIGHTER::kNoAnimation, FIGHTER::kShortBlend);
    f.currentCycleId = FIGHTER::kNoAnimation;
    f.currentUpperId = FIGHTER::kNoAnimation;
}

// 2, 3 RIGHTATTACK, LEFTATTACK -------------------------------------------------------------------
template <> void ActionState<FS_RIGHTATTACK>::Start(FIGHTER& f) { f.SetMovement(1, 1); }
template <> void ActionState<FS_LEFTATTACK>::Start(FIGHTER& f) { f.SetMovement(2, 1); }

// 4 REACTION ------------------------------------------------------------------------------------
template <> void ActionState<FS_REACTION>::Start(FIGHTER& f)
{
    // The hit reaction holds the fighter for most of its length and flashes the model once.
    const char* name = Clip(f, C::kReactionHitHigh);
    PlayOnce(f, name, FIGHTER::kLongBlend, 1);
    if (*name)
        f.movementBlockTimer = kReactionBlockPart * f.AnimationLength(name);
    BONEDMODELRESOURCE* boned = f.FighterBonedModel();
    if (f.hitFlashTimer <= 0.0f && boned) {
        boned->UseShaderVariation(0);
        f.hitFlashTimer = kHitFlashTime;
    }
    f.SetMovement(2, 1);
}
// REACTION: back to IDLE once the reaction's animation is done.
template <> void ActionState<FS_REACTION>::Step(FIGHTER& f, float)
{
    if (Done(f))
        f.SetFighterActionState(FS_IDLE, false);
}

// 5 WORKING -------------------------------------------------------------------------------------
template <> void ActionState<FS_WORKING>::Start(FIGHTER& f)
{
    // Working stands still, with every velocity cleared.
    f.SetMovement(2, 1);
    f.moveDirection = VECTOR3();
    f.moveSpeed = 0.0f;
    f.SetVel(VECTOR3());
    f.plannedVelocity = VECTOR3();
    f.correction = VECTOR3();
}

// 6 REVIVEMATE ----------------------------------------------------------------------------------
template <> void ActionState<FS_REVIVEMATE>::Start(FIGHTER& f) { PlayOnce(f, Clip(f, C::kReviveMate), 0.0f); }
template <> void ActionState<FS_REVIVEMATE>::Step(FIGHTER& f, float)
{
    if (!AttackHolds(f) && f.moveSpeed > kDemandThreshold)
        f.SetFighterActionState(FS_RUN, false);
}
template <> void ActionState<FS_REVIVEMATE>::End(FIGHTER& f) { f.isSaviour = false; }

// 7 BEINGREVIVED --------------------------------------------------------------------------------
template <> void ActionState<FS_BEINGREVIVED>::Start(FIGHTER& f)
{
    f.DisplayReviveUI();
    f.SetMovement(1, 1);
}
template <> void ActionState<FS_BEINGREVIVED>::Step(FIGHTER& f, float dt) { f.StepBeingRevived(dt); }
template <> void ActionState<FS_BEINGREVIVED>::End(FIGHTER& f) { f.CloseReviveDisplay(); }

// 8 Attacking -----------------------------------------------------------------------------------
template <> void ActionState<FS_ATTACKING>::Start(FIGHTER& f) { f.SetMovement(2, 1); }
// ATTACKING: a move demand ends the attack, unless the attack's phase holds the fighter.
template <> void ActionState<FS_ATTACKING>::Step(FIGHTER& f, float)
{
    if (AttackHolds(f) || !(f.moveSpeed > kDemandThreshold))
        return;
    f.ResetAttack();
    f.SetFighterActionState(FS_RUN, false);
}

// 9 AttackRepeled -------------------------------------------------------------------------------
template <> void ActionState<FS_ATTACKREPELED>::Start(FIGHTER& f)
{
    // Repelled: no attacking until the repel animation is over.
    f.SetMovement(2, 1);
    f.RaiseLocks(false);
    if (!f.IsAttacking())
        PlayOnce(f, Clip(f, C::kRepel), FIGHTER::kShortBlend);
}
template <> void ActionState<FS_ATTACKREPELED>::Step(FIGHTER& f, float)
{
    if (Done(f))
        f.SetFighterActionState(FS_IDLE, false);
}
template <> void ActionState<FS_ATTACKREPELED>::End(FIGHTER& f) { f.LowerLocks(false); }

// 10 BLOCKANIMATION -----------------------------------------------------------------------------
// A scripted animation that nothing interrupts; blends wait a moment after it.
template <> void ActionState<FS_BLOCKANIMATION>::Start(FIGHTER& f)
{
    f.SetMovement(0, 0);
    f.RaiseLocks(false);
}
// BLOCKANIMATION: when done, a short blend before anything else may play.
template <> void ActionState<FS_BLOCKANIMATION>::Step(FIGHTER& f, float)
{
    if (!Done(f))
        return;
    f.blendBlockTime = kBlendBlockAfterAnimation;
    f.SetFighterActionState(FS_IDLE, false);
}
template <> void ActionState<FS_BLOCKANIMATION>::End(FIGHTER& f) { f.LowerLocks(false); }

// 11 LEAPOVER -----------------------------------------------------------------------------------
template <> void ActionState<FS_LEAPOVER>::Start(FIGHTER& f)
{
    // Leaping over locks input and collisions too, for the jump's length.
    PlayOnce(f, "JUMPOVER", FIGHTER::kShortBlend);
    f.SetMovement(1, 1);
    f.RaiseLocks(true);
}
template <> void ActionState<FS_LEAPOVER>::Step(FIGHTER& f, float)
{
    if (Done(f))
        f.SetFighterActionState(FS_IDLE, false);
}
template <> void ActionState<FS_LEAPOVER>::End(FIGHTER& f) { f.LowerLocks(true); }

// 12 FIREMAIN -----------------------------------------------------------------------------------
template <> void ActionState<FS_FIREMAIN>::Start(FIGHTER& f)
{
    const char* name = Clip(f, C::kMainAttack);
    if (*name && f.FighterBonedModel())
        f.PlayCycleAnimation(name, FIGHTER::kShortBlend);
    else
        f.actionTimeLeft = 0.0f;
    f.SetMovement(1, 2);
}
// FIREMAIN: a move runs; with the shot's animation done the state holds while fire is held.
template <> void ActionState<FS_FIREMAIN>::Step(FIGHTER& f, float)
{
    if (f.moveSpeed > kDemandThreshold) {
        f.SetFighterActionState(FS_RUN, false);
    } else if (Done(f)) {
        // Fire held with the animation over: stay, the pose timer left alone.
        if (HoldsFire(f))
            return;
        f.SetFighterActionState(FS_IDLE, false);
    }
    f.firePoseTimer = kFirePose;
}

// 13 GRAB ---------------------------------------------------------------------------------------
template <> void ActionState<FS_GRAB>::Step(FIGHTER& f, float)
{
    if (!f.animationMaster)
        return;
    // 1. Face the grabbed mate.
    if (FIGHTER* target = GrabTarget(f)) {
        VECTOR3 d = target->GetPos() - f.GetPos();
        const float l = std::sqrt(Dot(d, d));
        if (l > 0.0f) {
            d = d * (1.0f / l);
            f.heading = std::atan2(d.x, d.z) * FIGHTER::kDegreesPerRadian;
        }
    }
    // 2. Lateral cycles need a locked target under that control mode.
    const float r = Dot(f.moveDirection, f.GetRightVector());
    const float fw = Dot(f.moveDirection, f.GetForwardVector());
    IGAMEPLAY* game = GamePlay();
    const bool lateral =
        !(game && game->GetControlMode() == FIGHTER::kControlBrackenfell && !f.GetLockedTarget());
    // 3. Standing.
    if (f.runState == FIGHTER::RUN_STANDING) {
        f.PlayCycleAnimation(Clip(f, C::kGrabIdle), FIGHTER::kLongBlend);
        f.SetMovement(0, 0);
        return;
    }
    // 4. Walking with the grab.
    f.SetMovement(1, 2);
    if (!f.grabHolds)
        return;
    int32_t cycle = -1;
    if (r > kLateralGrabDot && lateral)
        cycle = FIGHTER::kCycleGrabWalkRight;
    else if (r < -kLateralGrabDot && lateral)
        cycle = FIGHTER::kCycleGrabWalkLeft;
    else if (std::fabs(fw) > 0.0f)
        cycle = FIGHTER::kCycleGrabWalkBack;
    if (cycle >= 0 && cycle != f.currentCycleId)
        f.PlayCycleById(cycle, FIGHTER::kShortBlend);
}

// 14 STARTINGGRAB -------------------------------------------------------------------------------
template <> void ActionState<FS_STARTINGGRAB>::Start(FIGHTER& f)
{
    const char* name = Clip(f, C::kGrabStart);
    PlayOnce(f, name, FIGHTER::kShortBlend);
    const float length = f.AnimationLength(name);
    // The grab takes hold (or not) part way through the reach.
    f.movementBlockTimer = length;
    f.grabCheckTimer = kGrabCheckPart * length;
}
template <> void ActionState<FS_STARTINGGRAB>::Step(FIGHTER& f, float dt)
{
    if (f.grabCheckTimer >= 0.0f) {
        f.grabCheckTimer -= dt;
        if (f.grabCheckTimer < 0.0f)
            if (FIGHTER* target = GrabTarget(f); target && target->ragdoll)
                f.grabHolds = target->ragdoll->CheckForGrab(&f);
    }
    if (f.movementBlockTimer <= 0.0f)
        f.SetFighterActionState(FS_GRAB, false);
}

// 15 ENDINGGRAB ---------------------------------------------------------------------------------
template <> void ActionState<FS_ENDINGGRAB>::Start(FIGHTER& f)
{
    const char* name = Clip(f, C::kGrabEnd);
    PlayOnce(f, name, FIGHTER::kShortBlend);
    f.movementBlockTimer = f.AnimationLength(name);
    if (FIGHTER* target = GrabTarget(f); target && target->ragdoll)
        target->ragdoll->ReleaseGrab();
    f.grabStartTarget = SAFEID();
}
template <> void ActionState<FS_ENDINGGRAB>::Step(FIGHTER& f, float)
{
    if (f.movementBlockTimer <= 0.0f)
        f.SetFighterActionState(FS_IDLE, false);
}
template <> void ActionState<FS_ENDINGGRAB>::End(FIGHTER& f) { f.grabHolds = false; }

// 16 QUICKSTEP ----------------------------------------------------------------------------------
template <> void ActionState<FS_QUICKSTEP>::Start(FIGHTER& f)
{
    f.SetMovement(2, 1);
    if (!f.animationMaster) {
        f.actionTimeLeft = 0.0f;
        return;
    }
    const float r = Dot(f.moveDirection, f.GetRightVector());
    const float fw = Dot(f.moveDirection, f.GetForwardVector());
    C::CLIP clip;
    if (std::fabs(r) > std::fabs(fw))
        clip = r > 0.0f ? C::kQuickStepRight : C::kQuickStepLeft;
    else
        clip = fw > 0.0f ? C::kQuickStepFront : C::kQuickStepBack;
    PlayOnce(f, Clip(f, clip), 0.0f);
}
template <> void ActionState<FS_QUICKSTEP>::Step(FIGHTER& f, float)
{
    if (Done(f))
        f.SetFighterActionState(FS_IDLE, false);
}

// 17 RELOAD -------------------------------------------------------------------------------------
template <> void ActionState<FS_RELOAD>::Start(FIGHTER& f)
{
    f.RunWeaponReloadScript();
    PlayOnce(f, Clip(f, f.stance == STANCE_CROUCH ? C::kReloadCrouch : C::kReload), 0.0f);
    f.SetMovement(0, 0);
    f.RaiseLocks(false);
}
// RELOAD: ends a little before the animation does, at kReloadEndsAt seconds left.
template <> void ActionState<FS_RELOAD>::Step(FIGHTER& f, float)
{
    if (f.actionTimeLeft <= kReloadEndsAt)
        f.SetFighterActionState(FS_IDLE, false);
}
template <> void ActionState<FS_RELOAD>::End(FIGHTER& f) { f.LowerLocks(false); }

// 18 ROLL ---------------------------------------------------------------------------------------
template <> void ActionState<FS_ROLL>::Start(FIGHTER& f)
{
    PlayOnce(f, Clip(f, C::kRoll), FIGHTER::kShortBlend);
    f.SetMovement(1, 2);
    f.RaiseLocks(false);
}
// ROLL: the fighter comes out of it crouching.
template <> void ActionState<FS_ROLL>::Step(FIGHTER& f, float)
{
    if (!Done(f))
        return;
    f.SetStance(STANCE_CROUCH);
    f.SetFighterActionState(FS_IDLE, false);
}
template <> void ActionState<FS_ROLL>::End(FIGHTER& f) { f.LowerLocks(false); }

// 19 GRENADE ------------------------------------------------------------------------------------
template <> void ActionState<FS_GRENADE>::Start(FIGHTER& f)
{
    PlayOnce(f, "GRENADE", FIGHTER::kShortBlend);
    f.SetMovement(1, 2);
    f.RaiseLocks(true);
    f.grenadeTimer = f.fighterMaster ? f.fighterMaster->GetGrenadeFiringTimer() : 0.0f;
}
template <> void ActionState<FS_GRENADE>::Step(FIGHTER& f, float dt)
{
    if (f.grenadeTimer >= 0.0f) {
        f.grenadeTimer -= dt;
        if (f.grenadeTimer < 0.0f)
            f.FireGrenade();
    }
    if (Done(f))
        f.SetFighterActionState(FS_IDLE, false);
}
template <> void ActionState<FS_GRENADE>::End(FIGHTER& f) { f.LowerLocks(true); }

// 20 BLOCKACTION --------------------------------------------------------------------------------
template <> void ActionState<FS_BLOCKACTION>::Start(FIGHTER& f)
{
    f.SetMovement(1, 1);
    f.RaiseLocks(true);
}
template <> void ActionState<FS_BLOCKACTION>::Step(FIGHTER& f, float)
{
    if (Done(f))
        f.SetFighterActionState(FS_IDLE, false);
}
template <> void ActionState<FS_BLOCKACTION>::End(FIGHTER& f)
{
    f.LowerLocks(true);
    f.currentCycleId = FIGHTER::kNoAnimation;
}

// 21 DEATH --------------------------------------------------------------------------------------
template <> void ActionState<FS_DEATH>::Start(FIGHTER& f)
{
    const char* name = Clip(f, C::kDeath);
    const bool alreadyFalling = f.actionTimeLeft > 0.0f && *name && std::strcmp(f.currentAnimation.CStr(), name) == 0;
    if (!alreadyFalling)
        PlayOnce(f, name, FIGHTER::kLongBlend);
    f.SetMovement(1, 1);
    f.RaiseLocks(true);
}
template <> void ActionState<FS_DEATH>::Step(FIGHTER& f, float)
{
    if (!f.FindSavior())
        return;
    f.SetFighterActionState(FS_BEINGREVIVED, false);
    if (FIGHTER::InSession() && !f.IsOwner())
        f.SendToReviveState();
}
template <> void ActionState<FS_DEATH>::End(FIGHTER& f) { f.LowerLocks(true); }

// 22-24 PILOT, COPILOT_TURRET, COPILOT_CHASIS ---------------------------------------------------
void StartSeat(FIGHTER& f, const char* animation)
{
    f.SetMovement(3, 1);
    f.RaiseLocks(true);
    f.seated = false;
    PlayOnce(f, animation, 0.0f);
}
void StepSeat(FIGHTER& f)
{
    if (Done(f))
        f.seated = true;
}
template <> void ActionState<FS_PILOT>::Start(FIGHTER& f) { StartSeat(f, "GETIN_DRIVER"); }
template <> void ActionState<FS_PILOT>::Step(FIGHTER& f, float) { StepSeat(f); }
template <> void ActionState<FS_PILOT>::End(FIGHTER& f) { f.LowerLocks(true); }
template <> void ActionState<FS_COPILOT_TURRET>::Start(FIGHTER& f) { StartSeat(f, "GETON_TURRET"); }
template <> void ActionState<FS_COPILOT_TURRET>::Step(FIGHTER& f, float) { StepSeat(f); }
template <> void ActionState<FS_COPILOT_TURRET>::End(FIGHTER& f) { f.LowerLocks(true); }
template <> void ActionState<FS_COPILOT_CHASIS>::Start(FIGHTER& f) { StartSeat(f, "GETIN_COPILOT"); }
template <> void ActionState<FS_COPILOT_CHASIS>::Step(FIGHTER& f, float) { StepSeat(f); }
template <> void ActionState<FS_COPILOT_CHASIS>::End(FIGHTER& f) { f.LowerLocks(true); }

// 25 DUMMY, 26 SPIRITTRAP -----------------------------------------------------------------------
void HandTrapBack(FIGHTER& f)
{
    if (f.HasCarriedTrap() && f.TrapInThrowPosition())
        f.ReturnTrapToCarrier();
}
template <> void ActionState<FS_DUMMY>::Start(FIGHTER& f)
{
    if (f.fighterMaster)
        f.RunFighterScript(f.fighterMaster->GetOnTrapThrowIn());
    f.PrepareBossForTrap();
    PlayOnce(f, "THROW_TRAP_IN", FIGHTER::kShortBlend);
    f.SetMovement(1, 2);
    if (f.HasCarriedTrap())
        f.AttachTrapForThrow();
}
template <> void ActionState<FS_DUMMY>::Step(FIGHTER& f, float)
{
    FaceTowards(f, Boss());
    if (!f.HasCarriedTrap()) {
        f.SetFighterActionState(FS_IDLE, false);
        return;
    }
    if (!Done(f))
        return;
    f.SetFighterActionState(FS_SPIRITTRAP, false);
    f.allWeaponsBlockTime = kWeaponsBlockWhileThrowing;
}
template <> void ActionState<FS_DUMMY>::End(FIGHTER& f) { HandTrapBack(f); }
template <> void ActionState<FS_SPIRITTRAP>::Start(FIGHTER& f)
{
    PlayOnce(f, "THROW_TRAP_OUT", FIGHTER::kShortBlend);
    f.SetMovement(1, 2);
    if (f.HasCarriedTrap())
        f.AttachTrapForThrow();
}
template <> void ActionState<FS_SPIRITTRAP>::Step(FIGHTER& f, float)
{
    if (!f.HasCarriedTrap()) {
        f.SetFighterActionState(FS_IDLE, false);
        return;
    }
    // The throw comes before the end test: an animation that ends within one step (or a fighter
    // with no throw animation at all) still lets the trap go.
    const float throwTime = f.fighterMaster ? f.fighterMaster->GetTrapThrowTime() : 0.0f;
    if (throwTime > f.actionTimeLeft && f.TrapInThrowPosition())
        f.ThrowTrap();
    if (Done(f)) {
        f.SetFighterActionState(FS_IDLE, false);
        return;
    }
    f.allWeaponsBlockTime = kWeaponsBlockWhileThrowing;
}
template <> void ActionState<FS_SPIRITTRAP>::End(FIGHTER& f) { HandTrapBack(f); }

// 27 (no name): the AI drives -------------------------------------------------------------------
template <> void ActionState<FS_AICONTROLLED>::Start(FIGHTER& f) { f.SetMovement(1, 0); }

template <int32_t... kIds> void FillTable(std::integer_sequence<int32_t, kIds...>)
{
    ((g_table[kIds] = &ActionState<kIds>::Instance()), ...);
}

} // namespace

void InitializeFighterStates()
{
    if (g_table[0])
        return;
    FillTable(std::make_integer_sequence<int32_t, kFighterStates>());
}

IFighterActionState* FighterActionState(int32_t id)
{
    return id >= 0 && id < kFighterStates ? g_table[id] : nullptr;
}

} // namespace vossik
