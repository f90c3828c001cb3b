// The fighter's player input, its aim-and-fire routine, its locomotion and the player camera's
// look-ahead. Input and AI both end in AimAndFireWith, which works in the camera's frame: the aim
// and the fallback are turned into the world by the camera's heading (none without a camera).
// Locomotion takes a local velocity from the template speed or the model's root motion
// (RootMotionMode), turns it by the direction source (MoveMode), scales it by the speed when
// asked and hands it to the shooter's collision response and integration.
#include "game/characters/Fighter.h"

#include "Scene/Scene.h"
#include "core/interfaces/IScene.h"
#include "ai/NavAgent.h"
#include "animation/BonedModel.h"
#include "game/common/GameConfig.h"
#include "game/characters/ShooterInput.h"
#include "game/characters/ShooterWorld.h"
#include "game/destructibles/DestructibleMaster.h"
#include "game/characters/FighterControlWorld.h"
#include "game/characters/FighterMaster.h"
#include "game/level/Level.h"
#include "game/weapons/Weapon.h"

#include <DetourNavMeshQuery.h>

#include <algorithm>
#include <cmath>

namespace vossik {

namespace {

constexpr float kStickRange = 1000.0f;   // a full stick deflection
constexpr float kStrongAimSq = 0.1f;     // weaker aim input counts as none
constexpr float kAimHold = 0.1f;         // the last aim is kept this long after release
constexpr float kFirePose = 0.5f;
constexpr float kAimTurnRate = 720.0f;   // degrees per second
constexpr float kAITurnRate = 360.0f;    // degrees per second
constexpr float kSpeedClassHold = 0.5f;
constexpr float kStepHeight = 0.5f;
constexpr float kDegreesPerRad = 57.29578f;

// Input commands with their fixed ids in the input table.
constexpr const char* kUse = "input/use";                       // 2
constexpr const char* kUse2 = "input/use2";                     // 48
constexpr const char* kUseSecondary = "input/useSecondary";     // 3
constexpr const char* kNextWeapon = "input/nextweapon";         // 25
constexpr const char* kScrollDown = "input/mousescrolldown";    // 47
constexpr const char* kPrevWeapon = "input/prevweapon";         // 26
constexpr const char* kScrollUp = "input/mousescrollup";        // 46
constexpr const char* kFusion = "input/fusion";                 // 42
constexpr const char* kQuantum = "input/quantum";               // 43
constexpr const char* kPlasma = "input/plasma";                 // 44
constexpr const char* kTrap = "input/trap";                     // 41
constexpr const char* kMelee = "input/melee";                   // 22

// The vector turned about the up axis by degrees (a positive turn takes +z toward +x).
VECTOR3 TurnY(const VECTOR3& v, float degrees)
{
    const double r = double(degrees) / double(kDegreesPerRad);
    const float c = float(std::cos(r)), s = float(std::sin(r));
    return VECTOR3(v.x * c + v.z * s, v.y, -v.x * s + v.z * c);
}

float WrapDegrees(float a)
{
    a = std::fmod(a, 360.0f);
    if (a > 180.0f)
        a -= 360.0f;
    else if (a < -180.0f)
        a += 360.0f;
    return a;
}

// The horizontal unit direction from turned toward to by at most maxDegrees.
VECTOR3 TurnToward(const VECTOR3& from, const VECTOR3& to, float maxDegrees)
{
    const float start = from.GetHeading();
    const float delta = WrapDegrees(to.GetHeading() - start);
    const float limit = maxDegrees > 0.0f ? maxDegrees : 0.0f;
    const float step = std::isfinite(delta) ? std::max(-limit, std::min(delta, limit)) : 0.0f;
    return TurnY(VECTOR3(0.0f, 0.0f, 1.0f), start + step);
}

// lo when the limits are reversed or not numbers.
float ClampToLimits(float v, float lo, float hi)
{
    return std::max(lo, std::min(v, hi));
}

int32_t SpeedClass(float speed)
{
    return speed < 0.1f ? 0 : (speed < 0.8f ? 1 : 2);
}

bool Pressed(int32_t slot, const char* name)
{
    return ShooterInput().CommandJustPressed(slot, name);
}

} // namespace

// Player input ---------------------------------------------------------------------------------------

void FIGHTER::RunPlayerInput(float dt) { StepPlayerInput(dt); }

void FIGHTER::StepPlayerInput(float dt)
{
    FIGHTERCONTROLWORLD& world = FighterControlWorld();
    // 1. Locked, busy or waiting.
    const int32_t cameraMode = ShooterWorld().CameraMode(*this);
    FIGHTERCAMERAFRAME frame;
    if (inputLocks >= 1 || currentState == FS_WORKING || currentState == FS_BLOCKANIMATION ||
        (cameraMode != 0 && cameraMode != 2) || !LEVEL::Current() || world.WaitingForStart() ||
        !world.CameraFrame(*this, frame))
        return;
    const bool paused = world.PauseMenuShown();
    // 2-3. Movement relative to the camera.
    VECTOR3 m;
    if (currentState != FS_STARTINGGRAB && GetCanMove() && !paused) {
        ReadMoveInput(playerSlot, m);
        m = VECTOR3(m.x / kStickRange, 0.0f, m.z / kStickRange);
    }
    // An input or a camera that is not a number moves nothing.
    if (!std::isfinite(m.Length()) || !std::isfinite(frame.heading))
        m = VECTOR3();
    float amount = 0.0f;
    if (m.x != 0.0f || m.z != 0.0f) {
        amount = m.Length();
        const float h = frame.heading + float(std::atan2(double(m.x), double(m.z))) * kDegreesPerRad;
        moveDirection = TurnY(VECTOR3(0.0f, 0.0f, 1.0f), h) * amount;
    } else {
        m = VECTOR3();
    }
    if (amount > 0.001f)
        moveDirection = moveDirection * (1.0f / amount);
    // Two keys at once give more than a full deflection; the speed stays within 0..1.
    moveSpeed = std::min(amount, 1.0f);
    // 4. Aim and fire.
    VECTOR3 a;
    if (!paused) {
        ReadAimInput(playerSlot, a);
        a = VECTOR3(a.x / kStickRange, 0.0f, a.z / kStickRange);
        if (!std::isfinite(a.Length()))
            a = VECTOR3();
    }
    AimAndFireWith(frame, dt, a, m);
    // 5. While the pause menu shows, the aim above is all a player's input does.
    if (paused)
        return;
    // 6. Weapon keys; the carried weapons' positions count after the beam modes.
    const int32_t slot = playerSlot;
    if (Pressed(slot, kNextWeapon) || Pressed(slot, kScrollDown))
        NextWeapon();
    if (Pressed(slot, kPrevWeapon) || Pressed(slot, kScrollUp))
        PrevWeapon();
    if (Pressed(slot, kFusion))
        SelectWeapon(0);
    if (Pressed(slot, kPlasma) && weaponPositions[1] >= 0)
        SelectWeapon(beamModeCount + weaponPositions[1]);
    if (Pressed(slot, kQuantum) && weaponPositions[0] >= 0)
        SelectWeapon(beamModeCount + weaponPositions[0]);
    // Melee: a quick attack of the weapon that has attacks (the chain of its start combo).
    if (Pressed(slot, kMelee))
        StartMelee(ATTACK_QUICK);
    // 7. The trap goes only for a boss that may be captured now, and only while it is carried.
    if (Pressed(slot, kTrap) && world.CaptureAllowed() && TrapCarried())
        SetFighterActionState(FS_DUMMY, false);
    // 8. Use.
    const bool use = Pressed(slot, kUse) || Pressed(slot, kUse2);
    const bool secondary = Pressed(slot, kUseSecondary);
    if (use)
        NoteUsePress();
    // 9. Drop what is carried, or use the focus.
    auto* held = dynamic_cast<DESTRUCTIBLE*>(g_Scene ? g_Scene->GetActorBySafeId(carried) : nullptr);
    auto* focused = dynamic_cast<DESTRUCTIBLE*>(g_Scene ? g_Scene->GetActorBySafeId(focus) : nullptr);
    if (held && carrying && use) {
        DropCarried(false);
        if (altAnimationMaster)
            animationMaster = altAnimationMaster;
    } else if (focused) {
        const bool automatic = focused->master && focused->master->GetActivationType() == 2;
        if ((use && !carrying) || automatic)
            UseFocus(true);
        if (secondary && !focused->GetInteraction(1).Empty())
            UseFocus(false);
    }
    // 10. Grab and a plain carry last only while their button is pressed.
    if (grabTarget.IsSet() && !secondary)
        ReleaseGrab();
    if (carried.IsSet() && !carrying && !use) {
        DropCarried(false);
        if (altAnimationMaster)
            animationMaster = altAnimationMaster;
    }
    // 11. A blocked fighter keeps the direction read above but does not move.
    if (IsMovementBlocked())
        moveSpeed = 0.0f;
}

// Melee --------------------------------------------------------------------------------------------------

WEAPON* FIGHTER::MeleeWeapon() const
{
    // The weapon in hand when it has attacks, else the first carried weapon that has.
    const int32_t inHand = currentWeapon - beamModeCount;
    if (WEAPON* weapon = inHand >= 0 ? GetWeapon(inHand) : nullptr; weapon && weapon->GetStartCombo())
        return weapon;
    for (int32_t slot = 0; slot < GetWeaponCount(); ++slot)
        if (WEAPON* weapon = GetWeapon(slot); weapon && weapon->GetStartCombo())
            return weapon;
    return nullptr;
}

bool FIGHTER::StartMelee(int32_t kind)
{
    WEAPON* weapon = MeleeWeapon();
    if (!weapon || !CanStartAttack())
        return false;
    StartAttack(weapon->GetStartCombo(), weapon, kind);
    return IsAttacking();
}

// Aim and fire -----------------------------------------------------------------------------------------

void FIGHTER::AimAndFire(const VECTOR3& aim, const VECTOR3& fallback)
{
    FIGHTERCAMERAFRAME frame;
    FighterControlWorld().CameraFrame(*this, frame);
    AimAndFireWith(frame, lastStep, aim, fallback);
}

void FIGHTER::AimAndFireWith(const FIGHTERCAMERAFRAME& frame, float dt, VECTOR3 a, const VECTOR3& fallback)
{
    const float aimTimerAtStart = aimTimer;
    // 1. A weak input keeps the last aim for a moment, then follows the fallback. Only the input
    // itself can fire the beam: a fallback (the walking direction) only turns the fighter.
    const float inputSq = a.LengthSquared();
    const bool strong = inputSq >= kStrongAimSq;
    if (!strong) {
        a = aimTimer > 0.0f ? lastAimDirection : fallback;
    } else {
        aimTimer = kAimHold;
        lastAimDirection = a;
    }
    const bool aiming = aimTimer > 0.0f;
    // 2. An attack faces its own way.
    if (IsAttacking()) {
        heading = attackFacing.GetHeading();
        aimDirection = attackFacing;
        return;
    }
    // 3. The beam.
    const bool coolingDown = allWeaponsBlockTime > 0.0f || weaponBlockTimes[0] > 0.0f;
    const bool beamSelected = beamModeCount > 0 && currentWeapon < beamModeCount;
    if (!coolingDown && inputSq > kStrongAimSq && beamSelected) {
        AimBeam(dt);
        // The beam turned the fighter's forward: the step's facing keeps it, so the body turns
        // with the beam.
        aimDirection = forward;
        firedThisFrame = true;
        firePoseTimer = kFirePose;
        return;
    }
    // 4. No beam this frame: its resource goes, and a carried weapon stops once the aim has lapsed.
    ReleaseBeamResource();
    const int32_t carriedSlot = currentWeapon - beamModeCount;
    WEAPON* weapon = carriedSlot >= 0 ? GetWeapon(carriedSlot) : nullptr;
    if (weapon && !aiming)
        weapon->CancelFire();
    // 5. Facing turns toward the aim at a bounded rate.
    VECTOR3 d = GetForwardVector();
    d.y = 0.0f;
    d = d.GetNormalized();
    if (d.IsZero())
        d = VECTOR3(0.0f, 0.0f, 1.0f);
    if (a.x != 0.0f || a.z != 0.0f) {
        VECTOR3 target = TurnY(VECTOR3(a.x, 0.0f, a.z).GetNormalized(), frame.valid ? frame.heading : 0.0f);
        if ((d + target).LengthSquared() < 0.001f)
            target = VECTOR3::Cross(d, VECTOR3(0.0f, 1.0f, 0.0f));
        const float rate = kAimTurnRate * (std::isfinite(dt) ? std::max(dt, 0.0f) : 0.0f);
        d = TurnToward(d, target, rate);
    }
    aimDirection = d;
    heading = d.GetHeading();
    // 6. A carried weapon fires along the facing while aiming.
    if (aiming && carriedSlot >= 0) {
        firedThisFrame = true;
        if (aimTimerAtStart <= 0.0f && weapon)
            weapon->ApplyTemplateFx();
        FireWeapon(carriedSlot, d);
        firePoseTimer = kFirePose;
    }
}

// Move octant ---------------------------------------------------------------------------------------------

// The sideways share picks the band (above 0.8 fully sideways, above 0.4 diagonal); ahead or
// behind settles the rest.
void FIGHTER::UpdateMoveOctant()
{
    const VECTOR3 v = moveDirection * moveSpeed;
    const float p = VECTOR3::Dot(v, GetForwardVector());
    const float q = VECTOR3::Dot(v, rotation.GetRight());
    if (q > 0.8f)
        moveOctant = 2;
    else if (q > 0.4f)
        moveOctant = p > 0.0f ? 1 : 3;
    else if (q < -0.8f)
        moveOctant = 6;
    else if (q < -0.4f)
        moveOctant = p > 0.0f ? 7 : 5;
    else
        moveOctant = p > 0.0f ? 0 : 4;
}

// Locomotion ------------------------------------------------------------------------------------------------

VECTOR3 FIGHTER::StepRootMotion(float)
{
    BONEDMODELRESOURCE* boned = FighterBonedModel();
    return boned ? boned->TakeRootMotion() : VECTOR3();
}

void FIGHTER::StepMovement(float dt)
{
    // 1. Last frame's desired velocity is cleared.
    desiredVelocity = VECTOR3();
    // 2. The AI's speed changes class only after the last change held for a while.
    if (IsAIControlled()) {
        speedClassTimer -= dt;
        const float f = aiMode == AISTATE_IDLE && GetThreatCount() == 0 ? 0.16f : 1.0f;
        const float s = plannedVelocity.Length() * f;
        const NAVAGENT& agent = Agent();
        const bool arrived = VECTOR3::DistanceSquared(agent.pos, agent.target) < 1.0f;
        float candidate = 0.0f;
        if (!(arrived && s < 0.1f)) {
            if (plannedVelocity.x != 0.0f || plannedVelocity.z != 0.0f) {
                const VECTOR3 from = moveDirection.IsZero() ? GetForwardVector() : moveDirection;
                moveDirection = TurnToward(from, plannedVelocity, kAITurnRate * std::max(dt, 0.0f));
            }
            candidate = std::isfinite(s) ? s : 0.0f;
        }
        if (SpeedClass(candidate) != SpeedClass(moveSpeed) && speedClassTimer < 0.0f) {
            moveSpeed = candidate;
            speedClassTimer = kSpeedClassHold;
        }
    }
    // 3. The local velocity from the template speed or the root motion.
    if (BONEDMODELRESOURCE* boned = FighterBonedModel())
        boned->SetAnimationSpeed(speedFactor);
    VECTOR3 local(0.0f, 0.0f, runSpeed * speedFactor);
    const VECTOR3 offset = StepRootMotion(dt);
    if (dt > 0.0f) {
        if (rootMotionMode == 1)
            local = offset * (1.0f / dt);
        else if (rootMotionMode == 2)
            local = VECTOR3(0.0f, 0.0f, offset.Length() / dt);
    }
    // 4. The fighter keeps no keep-aim flag of its own for strafe clear to clear.
    // 5. The direction source.
    if (moveMode == 0) {
        local = VECTOR3();
    } else if (moveMode == 1) {
        local = TurnY(local, moveDirection.IsZero() ? 0.0f : moveDirection.GetHeading());
    } else if (moveMode == 2) {
        local = TurnY(local, heading);
    } else if (moveMode == 3) {
        local = rotation.GetRight() * local.x + rotation.GetUp() * local.y + rotation.GetForward() * local.z;
    }
    // 6. With speed scaling the stick's deflection (or the AI's speed) scales the velocity.
    if (speedScaling)
        local = local * moveSpeed;
    plannedVelocity = local;
    // 7. What the fighter holds.
    const float maxPush = shooterMaster ? shooterMaster->GetMaxPushForce() : 0.0f;
    if (grabTarget.IsSet())
        PushGrabbed(maxPush, dt);
    if (carried.IsSet()) {
        auto* held = dynamic_cast<DESTRUCTIBLE*>(g_Scene ? g_Scene->GetActorBySafeId(carried) : nullptr);
        if (!held || !held->IsAlive())
            DropCarried(false);
    }
    // 8. The player camera's look-ahead (players only).
    UpdateLookAhead(dt);
    // 9. Collisions and integration.
    ResolveCollisions(dt, maxPush);
    if (!vehicleMode && !GetOverrideMovement() && LEVEL::Current()) {
        const bool keepInView = !IsAIControlled() && FighterControlWorld().KeepInView(*this);
        IntegrateMovement(dt, kStepHeight, keepInView);
    }
    // 10. ResolveCollisions emptied the contact lists it processed.
    // 11. Onto the navigation mesh.
    if (vehicleMode) {
        dtNavMeshQuery* query = ShooterNavQuery();
        if (query) {
            const float ext[3] = {5.0f, 20.0f, 5.0f};
            dtQueryFilter filter = ShooterQueryFilter();
            filter.setExcludeFlags(FollowExcludeFlags());
            dtPolyRef ref = 0;
            float found[3] = {};
            if (dtStatusSucceed(query->findNearestPoly(&position.x, ext, &filter, &ref, found)) && ref) {
                const VECTOR3 onMesh(found[0], found[1], found[2]);
                SetPos(onMesh);
                Agent().Reset(onMesh, ref);
            }
        }
    } else {
        SyncAgentToNavmesh();
    }
    // 12. A reload counts down and ends when its time is up.
    if (reloading) {
        reloadTimer -= dt;
        FinishReload();
    }
}

// Camera look-ahead -------------------------------------------------------------------------------------------

void FIGHTER::UpdateLookAhead(float dt)
{
    FIGHTERCAMERAFRAME frame;
    if (IsAIControlled() || !FighterControlWorld().CameraFrame(*this, frame))
        return;
    VECTOR2 xLimits(-6.0f, 6.0f), zLimits(-2.0f, 4.0f);
    float speed = 2.0f;
    if (GAMECONFIGMASTER* config = GetGameConfig()) {
        xLimits = config->GetLookForwardXLimits();
        zLimits = config->GetLookForwardZLimits();
        speed = config->GetLookForwardSpeed();
    }
    const VECTOR3 f = frame.forward;
    const VECTOR3 r = TurnY(f, 90.0f);
    VECTOR3 d = velocity;
    if (d.Length() < 0.001f && aimTimer >= 0.9f)
        d = GetForwardVector();
    lookAheadOffset += d * (speed * dt);
    // Along forward, then along right: each clamp moves the offset along its own axis only.
    const float along = VECTOR3::Dot(lookAheadOffset, f);
    const float clampedAlong = ClampToLimits(along, zLimits.x, zLimits.y);
    lookAheadOffset += f * (clampedAlong - along);
    const float side = VECTOR3::Dot(lookAheadOffset, r);
    const float clampedSide = ClampToLimits(side, xLimits.x, xLimits.y);
    lookAheadOffset += r * (clampedSide - side);
    if (!std::isfinite(lookAheadOffset.x) || !std::isfinite(lookAheadOffset.y) || !std::isfinite(lookAheadOffset.z))
        lookAheadOffset = VECTOR3();
    cameraTargetOffset = grenadeAiming ? grenadeLanding - position : lookAheadOffset;
}

} // namespace vossik
