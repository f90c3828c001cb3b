#pragma once
// The player character: the actor in one of the four player slots, driven by a person or by the
// AI. Over the shooter it adds its template ("FIGH"), an action-state machine of 28 states
// (FighterActionState.h), the health ring, death with a knockdown penalty, and being revived by
// a mate (FighterRevive.cpp). Its control, weapons and vehicle seats, focus and carrying, pickups,
// trap and replication live in sources of their own (Fighter*.cpp). Main thread only.
#include "animation/RagdollFighter.h"
#include "game/characters/Shooter.h"
#include "game/characters/ShaderHealthIndicator.h"
#include "game/destructibles/GameNetVar.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vossik {

class ANIMATIONMASTER;
class AMMOMASTER;
class DESTRUCTIBLE;
class FIGHTERMASTER;
class GUICONTROL;
class INTERACTIONMASTER;
class POWERUP;
class POWERUPMASTER;
class RESOURCEMASTER;
class SHADERMASTER;
class SPIRITTRAP;
class WEAPON;
class WEAPONMASTER;
struct FLOATRANGE;

// The camera keys of a fighter's template, with their defaults.
struct FIGHTERLOOKKEYS {
    VECTOR3 lookPosition{2.0f, 1.5f, 0.0f};
    VECTOR2 lookHeadingRange{30.0f, 80.0f};
    VECTOR2 lookDistanceRange{2.0f, 10.0f};
    VECTOR2 cameraDistanceLimits{2.0f, 10.0f};
    float lookOverHeight = 2.0f;
};

// Action-state ids; kNoState means none.
enum FIGHTERSTATE : int32_t {
    FS_IDLE = 0,
    FS_RUN = 1,
    FS_RIGHTATTACK = 2,
    FS_LEFTATTACK = 3,
    FS_REACTION = 4,
    FS_WORKING = 5,
    FS_REVIVEMATE = 6,
    FS_BEINGREVIVED = 7,
    FS_ATTACKING = 8,
    FS_ATTACKREPELED = 9,
    FS_BLOCKANIMATION = 10,
    FS_LEAPOVER = 11,
    FS_FIREMAIN = 12,
    FS_GRAB = 13,
    FS_STARTINGGRAB = 14,
    FS_ENDINGGRAB = 15,
    FS_QUICKSTEP = 16,
    FS_RELOAD = 17,
    FS_ROLL = 18,
    FS_GRENADE = 19,
    FS_BLOCKACTION = 20,
    FS_DEATH = 21,
    FS_PILOT = 22,
    FS_COPILOT_TURRET = 23,
    FS_COPILOT_CHASIS = 24,
    FS_DUMMY = 25,
    FS_SPIRITTRAP = 26,
    FS_AICONTROLLED = 27,
    kNoState = 28,
};
inline constexpr int32_t kFighterStates = 28;

enum FIGHTERSTANCE : int32_t { STANCE_STAND = 0, STANCE_CROUCH = 1 };

// Bits of the fighter's flags word.
enum FIGHTERFLAGS : uint32_t {
    FF_CANMOVE = 1u << 0, // the player's movement input counts
};

// Actor flag bit of a player character; the destructible's message handling tests it.
inline constexpr uint32_t kActorFlagPlayerCharacter = 1u << 19;

// The bullets a fighter keeps for one carried weapon template, remembered across weapon
// changes. A template counts bullets when its MaximumBulletCount or ClipBulletCount is 0 or more.
struct BULLETENTRY {
    WEAPONMASTER* templ = nullptr; // not owned
    bool clipShown = false;        // ClipDisplayHud
    int32_t reserve = 0;           // bullets outside the clip
    int32_t clip = 0;
    float reloadTime = 0.0f;
    int32_t copies = 1;

    // A fresh entry, as first picked up: the reserve is MaximumBulletCount, the clip
    // ClipBulletCount (when that is negative, MaximumBulletCount, or 1 when both are).
    static BULLETENTRY From(WEAPONMASTER* weaponTemplate);
    bool CountsBullets() const;
    // Refills the clip by the template's counts; answers the reload time.
    float Reload();
};

// The player camera as the control reads it: its forward with y = 0, normalised, and its
// heading in degrees. valid is false without a camera; the frame is then the world's.
struct FIGHTERCAMERAFRAME {
    bool valid = false;
    VECTOR3 forward{0.0f, 0.0f, 1.0f};
    float heading = 0.0f;
};

// Orders the bullet table by the template's handle, so that its first entry is the same from run
// to run (pointer order is not).
struct BYTEMPLATEHANDLE {
    bool operator()(const WEAPONMASTER* a, const WEAPONMASTER* b) const;
};
using BULLETTABLE = std::map<WEAPONMASTER*, BULLETENTRY, BYTEMPLATEHANDLE>;

class FIGHTER : public SHOOTER, public RAGDOLLFIGHTER {
public:
    // Ids of the animation table; kNoAnimation plays nothing.
    static constexpr int32_t kNoAnimation = 54;
    static constexpr int32_t kCycleIdle = 41;
    static constexpr int32_t kCycleIdleAim = 43;
    static constexpr int32_t kCycleIdleAimLeft = 44;
    static constexpr int32_t kCycleIdleAimRight = 45;
    static constexpr int32_t kCycleGrabWalkBack = 38;
    static constexpr int32_t kCycleGrabWalkRight = 39;
    static constexpr int32_t kCycleGrabWalkLeft = 40;
    static constexpr float kShortBlend = 0.1f;
    static constexpr float kLongBlend = 0.3f;
    static constexpr float kDefaultBlend = 0.3f; // the animation runtime's default
    static constexpr float kDegreesPerRadian = 57.29578f;
    // Resource slots of the fighter's template effects.
    static constexpr int32_t kHealthRingSlot = 3;
    static constexpr int32_t kFeetEffectSlot = 10;
    static constexpr int32_t kTimedPowerupSlot = 21;
    static constexpr int32_t kFeetEffectZSort = 50;
    static constexpr float kBlinkPeriod = 0.2f;
    static constexpr float kBlinkOpacity = 0.1f;
    static constexpr float kHitPulse = 0.3f;
    static constexpr float kSpecialModeRecovery = 5.0f;
    static constexpr float kCrouchWeakPoint = 0.5f;
    // A run state from the speed: standing up to kStandSpeed, running from kRunSpeed.
    static constexpr float kStandSpeed = 0.001f;
    static constexpr float kRunSpeed = 0.8f;
    // ControlMode values the fighter tests.
    static constexpr int32_t kControlBrackenfell = 1;
    static constexpr int32_t kControlDuskwarden = 3;

    // The index fighters answer GetActorTypeIndex with; ragdolls take it as the fighters' index.
    // The fighter kind's index in the scene's type table, shared with the ragdoll controller.
    static void SetRegisteredTypeIndex(int32_t index);
    static int32_t RegisteredTypeIndex() { return s_typeIndex; }

    FIGHTER();
    // Leaves its squad, releases the beam, removes its trap actor; then the shooter's. A fighter
    // takes its squad place, beam and trap actor with it; the trap is removed from the scene.
    ~FIGHTER() override;
    VSK_GAME_RUNNER_TYPE(s_runner, SHOOTER)
    static RUNNERCLASS s_runner;
    static ATTINFO s_attributes[];
    static CMDINFO s_commands[];

    // The game's set-up of a player's fighter: team, position, rotation, facing, template, owner
    // peer (in a session), player slot, active, activation 0, deactivation 1.
    static void InitPlayer(FIGHTER* fighter, int32_t slot, const VECTOR3& position, const QUATERNION& rotation,
                           const char* templateName, int32_t team);

    // Stores the owner peer; the trap actor takes the same one.
    void SetOwnerPeer(uint8_t peer);
    // The effect of EnemySquad: the named squad, or the player squad for "player".
    void JoinSquad(const char* squadName);

    // ---- RAGDOLLFIGHTER.
    int32_t GetActorTypeIndex() const override { return s_typeIndex; }
    // Players do not score on each other.
    bool CreditsPlayerDamage() const override { return false; }
    void ReleasePhysics() override
    {
        ++physicsReleases;
        SHOOTER::ReleasePhysics();
    }
    void SetRagdoll(MCRAGDOLL* controller) override { ragdoll = controller; }
    const char* GetRagdollGrabBone() const override { return ragdollGrabBone.c_str(); }
    BONEDMODELBONES* GetFighterModel() const override { return model; }
    // The ragdoll's request: flag 0 is a local change.
    void SetFighterActionState(int state, int flag) override { SetFighterActionState(int32_t(state), flag != 0); }

    // ---- ACTOR, DESTRUCTIBLE and SHOOTER operations.
    // On creation: its yaw replica, draw order and facing; its motion is its own, not the physics
    // world's.
    void OnCreate() override;
    void OnStep() override;
    void OnActivate() override;
    void OnDeactivate() override;
    void OnCollision(COLLISIONPAIR* pair) override;
    // The carried trap fades with its carrier (spirits/FighterTrap.cpp).
    void SetOpacity(float v) override;
    // "workitem": the focus destructible; everything else the shooter's.
    CMDBASE* FindObjectInMyContext(const char* name) override;
    bool CopyFrom(CMDBASE* source) override;
    void Die() override;
    void StepWhileDead() override;
    void OnHitReceived(const VECTOR3& point, const VECTOR3& direction, const VECTOR3& normal, float push, float scale,
                       HITRECEIVEDINFO& out) override;
    void OnRevive() override;
    // Ignored in a vehicle; a copy that does not own the fighter deals no damage.
    void Hit(const HITINFO& hit) override;
    float GetTimeBeforeRecovery() const override;
    float GetLifeRecoveredPerSecond() const override;
    void OnAttackStarted(bool continuingCombo, ATTACKMASTER* attack) override;
    void OnAttackEnded() override;
    void OnAttackRepelled() override;
    void ApplyHitBehavior() override;
    void EnterAIControlledState() override;

    // ---- Attribute setters, in table order.
    virtual void SetFighterTemplate(const LITESTRING& name);
    virtual void SetAnimationsTemplate(const LITESTRING& name);
    virtual void SetAbilities(int32_t mask) { abilities = mask; }
    virtual void SetStance(int32_t value);
    virtual void SetCanMove(bool on) { fighterFlags = on ? (fighterFlags | FF_CANMOVE) : (fighterFlags & ~FF_CANMOVE); }
    virtual void SetEnemySquad(const LITESTRING& name);
    const LITESTRING& GetFighterTemplate() const { return fighterTemplateName; }
    const LITESTRING& GetAnimationsTemplate() const { return animationsTemplateName; }
    int32_t GetAbilities() const { return abilities; }
    int32_t GetStance() const { return stance; }
    bool GetCanMove() const { return (fighterFlags & FF_CANMOVE) != 0; }
    const LITESTRING& GetEnemySquad() const { return enemySquad; }

    // ---- Script commands, in table order.
    // EnableAbility(n) sets ability bit n.
    virtual void CmdEnableAbility(SRESULT& result, const CMDARGS& args);
    virtual void CmdDisableAbility(SRESULT& result, const CMDARGS& args);
    // Swaps the fighter's model (resource slot 0). A running animation carries on in the new model
    // from the same time, with root motion driving; otherwise the new model starts idle.
    virtual void CmdChangeBonedModel(SRESULT& result, const CMDARGS& args);
    // QueueActionState(delay, state name).
    virtual void CmdQueueActionState(SRESULT& result, const CMDARGS& args);
    // SetFighterActionState(state name) enters the state now.
    virtual void CmdSetFighterActionState(SRESULT& result, const CMDARGS& args);
    virtual void CmdGetFighterActionState(SRESULT& result, const CMDARGS& args);
    virtual void CmdPlayBlockAction(SRESULT& result, const CMDARGS& args);
    virtual void CmdPlayDeath(SRESULT& result, const CMDARGS& args);
    // SetVehicleModeOn() for the players' vehicle ride.
    virtual void CmdSetVehicleModeOn(SRESULT& result, const CMDARGS& args);
    virtual void CmdSetVehicleModeOff(SRESULT& result, const CMDARGS& args);
    virtual void CmdSoftHit(SRESULT& result, const CMDARGS& args);
    virtual void CmdSetOrientation(SRESULT& result, const CMDARGS& args);
    virtual void CmdGiveWeapon(SRESULT& result, const CMDARGS& args);
    virtual void CmdDiscountBullet(SRESULT& result, const CMDARGS& args);
    virtual void CmdGrab(SRESULT& result, const CMDARGS& args);
    virtual void CmdPickupDestructible(SRESULT& result, const CMDARGS& args);
    virtual void CmdReleasePickup(SRESULT& result, const CMDARGS& args);
    // Places the fighter at an offset in the frame of the object it interacts with; false without
    // one.
    virtual void CmdAttachToDestructible(SRESULT& result, const CMDARGS& args);
    // The same, relative to an actor named in the scene.
    virtual void CmdSetRelativeToActor(SRESULT& result, const CMDARGS& args);
    // CopyActorPosition(name) puts the fighter at the named actor's place and facing.
    virtual void CmdCopyActorPosition(SRESULT& result, const CMDARGS& args);
    virtual void CmdGetBulletPercentage(SRESULT& result, const CMDARGS& args);
    virtual void CmdAddVibration(SRESULT& result, const CMDARGS& args);

    // ---- Action states.
    // The id of a state name (case-insensitive, at most 30 characters); -1 when none.
    static int32_t FindStateId(const char* name);
    // End of the current state, the new one current, its Start, the queue delay 0. An id without
    // a state object is reported and changes nothing. replicated: the change came from another
    // peer or the fighter's late queue.
    void SetFighterActionState(int32_t state, bool replicated);
    int32_t GetFighterActionState() const { return currentState; }
    // Enters the state after delay seconds, as the step counts it down; a queued IDLE never fires.
    void QueueActionState(float delay, int32_t state);
    bool IsBusy() const;
    bool IsAimingInPlace() const override;
    // The movement setup of the action states (MoveMode, RootMotionMode); both flags cleared. How
    // the fighter moves in the state now: its move mode and whether the animation drives it.
    void SetMovement(int32_t moveMode, int32_t rootMotionMode);
    // Locks nest: each raise has its lower (LowerLocks, with the same all). all: InputLocks,
    // AttackLocks, RepelLocks and CollisionLocks; else the attack and repel ones.
    void RaiseLocks(bool all);
    void LowerLocks(bool all);

    // ---- Animation table.
    // The animation master's name for the id; empty for ids without animation or no master.
    const char* GetAnimationById(int32_t id) const;
    void PlayCycleById(int32_t id, float blend);
    void PlayUpperCycleById(int32_t id, float blend);
    int32_t GetAimAnimationId() const;
    int32_t GetSoftHitAnimationId() const;
    ANIMATIONMASTER* GetAnimationMaster() const { return animationMaster; }
    // The length in seconds of that animation on the boned model; 0 when the model or the clip is
    // missing.
    float AnimationLength(const char* name);
    // The boned model of slot 0; null before it is loaded.
    BONEDMODELRESOURCE* FighterBonedModel() const;

    // ---- Health ring and life bar.
    // The ring under a human player's fighter shows its health: it pulses faster and deeper as life
    // falls (at full life it stands still at full size), swells briefly after a hit, and greys with
    // the same value. Hidden for AI fighters, the dead and drivers.
    void UpdateHealthRing(float dt);

    // ---- Revive (FighterRevive.cpp).
    bool FindSavior();
    void DisplayReviveUI();
    void OnChangeReviveTime();
    void UpdateReviveUI();
    void OnCancelRevive(bool replicated);
    // The revive progress of BEINGREVIVED, one frame.
    void StepBeingRevived(float dt);
    FIGHTER* GetMate() const;
    // Closes the revive display when one is open and forgets its handles.
    void CloseReviveDisplay();
    // trunc(time left / total x 255), the value the revive-time message carries.
    uint8_t ReviveTimeByte() const;
    // Runs a script with this fighter as its context.
    void RunFighterScript(const SCRIPTVALUE& script);
    // The press of the use command that drives a human saviour's revive (the clock of the frame).
    void NoteUsePress() { lastUsePress = FrameClock(); }

    // ---- The fighter's parts, each in its own source.

    // Weapons, bullets, grenades and vehicle seats (FighterWeapons.cpp, vehicles/FighterVehicles.cpp).
    // Stops firing the beam: its resource is released.
    virtual void ReleaseBeam();
    // The GRENADE state's throw of the fighter's grenade from GrenadeLaunch's point; reported
    // without a grenade template.
    virtual void FireGrenade();
    // The previewed arc, each frame while a grenade is aimed; nothing without a grenade template.
    virtual void UpdateGrenadePreview();
    virtual void ClearGrenadePreview();
    // The aim ran out: the current carried weapon stops its firing effects (a beam mode has
    // none).
    virtual void ClearWeaponFiringEffects();
    virtual void ApplyCurrentWeaponEffects();
    // The RELOAD state's start: the selected carried weapon's ClipOnReload with the weapon as
    // context.
    virtual void RunWeaponReloadScript();
    // A pickup or GiveWeapon: false when the template is held already and may not be doubled.
    virtual bool AddWeapon(WEAPONMASTER* weaponTemplate);
    // False when the fighter may not fire now; an empty clip starts a reload instead.
    virtual bool FireWeapon(int32_t slot, const VECTOR3& direction);
    // Nothing in vehicle mode or for the current index.
    virtual void SelectWeapon(int32_t index);
    virtual void NextWeapon();
    virtual void PrevWeapon();
    // Once the reload timer ran out: the slot-0 entry refilled, the reloading flag cleared.
    virtual void FinishReload();
    // Turns the fighter toward the last aim (720 degrees per second at most) and aims the beam.
    virtual void AimBeam(float dt);
    virtual void ReleaseBeamResource();
    // The weapon of that template into the slot, its bullets from the table (reported for slot 0
    // without an entry), its clip refilled when the HUD shows it.
    void ChangeWeapon(int32_t slot, WEAPONMASTER* weaponTemplate);
    // The slot's template leaves the bullet table; slot 0 takes the first remaining entry's weapon.
    void DetachWeapon(int32_t slot) override;
    // The HUD shows the index; in a session the owner tells the other peers.
    void OnWeaponChange();
    // One bullet off the slot-0 weapon's clip (when its template counts bullets).
    void ConsumeBullet() override;
    // A vehicle gunner's shot: the slot-0 weapon aims 100 units along the direction and fires.
    void FireMainWeaponAlong(const VECTOR3& direction) override;
    bool ShowsLaserSight() const override { return true; }
    // The bullet entry of the slot-0 weapon's template; null without a weapon or an entry.
    BULLETENTRY* MainBulletEntry();
    // The grenade's start point and unit direction: GrenadeFiringPos in the fighter's frame, the
    // forward vector turned about the right vector by GrenadeFiringPitch degrees.
    void GrenadeLaunch(VECTOR3& start, VECTOR3& direction) const;
    // Seats: entering stores the vehicle (a copilot keeps one it holds; a pilot refuses while it
    // holds one) and takes the seat's state, the pilot's after the template's boarding script;
    // leaving looks for free room at BoardingDistance around the vehicle, every 15 degrees.
    bool EnterVehicleAsPilot(ACTOR* vehicleActor) override;
    bool EnterVehicleAsCopilot(ACTOR* vehicleActor, bool onChassis) override;
    bool ExitVehicleAsPilot() override;
    bool ExitVehicleAsCopilot() override;
    // Sent to a vehicle: AI mode 4 walks there and boards, the mode before it kept.
    bool GoToVehicle(ACTOR* vehicleActor) override;
    bool StopGoingToVehicle() override;
    // The turret gunner's two aim tracks blend the five directional animations by the angle.
    void BlendTurretAim(float angle) override;
    void SetVehicleModeOn();
    void SetVehicleModeOff();
    // The free spot beside the vehicle (ground + 1.5) for a leaving crew member; false when all
    // 24 candidates are blocked or without ground.
    bool FindExitSpot(ACTOR* vehicleActor, int32_t mask, VECTOR3& spot) const;
    // Leaves the held vehicle by the free spot for that mask (in place when the vehicle is gone);
    // false while the fighter holds none or no spot is free.
    bool LeaveSeat(int32_t mask);
    // Control: player input, squad AI and locomotion (FighterControl.cpp, FighterAI.cpp).
    // The player input step with the fighter's camera.
    virtual void RunPlayerInput(float dt);
    // The AI step: the agent, the AI mode's step and the firing.
    virtual void RunAIMovement(float dt);
    // The octant of the movement relative to the facing, every frame: 0 ahead, then clockwise
    // through 2 to the right, 4 behind and 6 to the left.
    virtual void UpdateMoveOctant();
    // The aim-and-fire routine with the fighter's camera and the frame's step.
    virtual void AimAndFire(const VECTOR3& aim, const VECTOR3& fallback);
    // The root motion the boned model made since the last call (zero without one); the scene
    // steps the model.
    virtual VECTOR3 StepRootMotion(float dt);
    // Nothing while locked, busy, paused (after the aim), before the level's start wait or
    // without a camera; the move input is in stick units (full deflection 1000).
    void StepPlayerInput(float dt);
    // aim: in the camera's frame (stick units / 1000, or a unit direction); fallback: likewise.
    void AimAndFireWith(const FIGHTERCAMERAFRAME& frame, float dt, VECTOR3 aim, const VECTOR3& fallback);
    void StepAIMovement(float dt);
    void StepAIFire(float dt, bool inView);
    // Melee: the weapon in hand when its template names a start combo, else the first carried
    // weapon whose template does; null when none has attacks.
    WEAPON* MeleeWeapon() const;
    // Starts the next attack of that kind (ATTACK_QUICK, ...) of the melee weapon's combo chain
    // when an attack may start now; true when an attack runs after it.
    virtual bool StartMelee(int32_t kind);
    // The squad's use of the trap: throws at a boss ready to be captured when it is this
    // fighter's turn, or fetches its trap from the ground (spirits/FighterTrap.cpp); true when it did
    // either.
    bool StepAITrap(float dt);
    // A fetch goal this near what the fighter walks to (its trap, a power-up) is kept.
    static constexpr float kFetchSlackSq = 0.25f;
    // Sent to a vehicle by its pilot: walks up to it, then boards within its boarding distance
    // (vehicles/FighterVehicles.cpp).
    void StepAIBoarding();
    // A fighter below kWoundedFraction of its life walks over the nearest healing power-up that
    // has come to rest within kPickupReach; true when it is on its way.
    bool StepAIPickup();
    // The squad's new target. An AI-driven fighter sometimes (kChooseByDamageType in the 15-bit
    // draw) takes the weapon of the colour the target is weak to, when it has one, with fresh
    // fire timings, else the first weapon.
    void OnCombatTargetChanged(const SAFEID& target) override;
    // The fighter's safe-place finder, installed on the shooter part at construction.
    static void FindSafePlace(SHOOTER& shooter);
    // The range the AI fires from: the smaller of the navigation's tactical range and the
    // current weapon's MaxRange.
    float GetFireRange() const;
    // The AI may shoot its locked target: the point aimed at (the model in the target's resource
    // slot 1, else its origin) is inside the template's view cone on the ground plane, within fire
    // range and in clear line of sight.
    bool TargetInView();
    // The player camera's look-ahead offset, and the camera target offset from it.
    void UpdateLookAhead(float dt);
    // The regroup teleport onto the visible polygon of largest reach cost within kTeleportDistance
    // (15) of the player; nothing when none is in view.
    void TeleportNear(SHOOTER& player);
    // The AI's firing delay and burst duration ranges of the weapon at that index (beam modes
    // first, then the carried weapons); zero ranges for an index with no template.
    void CurrentFireRanges(int32_t weaponIndex, FLOATRANGE& delay, FLOATRANGE& duration) const;
    void StepMovement(float dt) override;
    // The squad AI's view of the AI mode and the revive target.
    int32_t GetAIState() const override { return aiMode; }
    void SetAIState(int32_t mode) override { aiMode = mode; }
    int32_t GetSavedAIState() const override { return previousAiMode; }
    void SetSavedAIState(int32_t mode) override { previousAiMode = mode; }
    SAFEID GetReviveTarget() const override { return aiReviveTarget; }
    void SetReviveTarget(const SAFEID& target) override { aiReviveTarget = target; }
    // Bit 3 of the abilities: the fighter revives mates and may be revived (the squad's rule).
    static constexpr int32_t kAbilityRevive = 1 << 3;
    bool CanRevive() const override { return (abilities & kAbilityRevive) != 0; }
    float GetWeaponRange() const override { return GetFireRange(); }
    // The squad's target is the one the AI step aims and fires at: the locked target.
    SAFEID GetAITarget() const override { return lockedTarget; }
    void SetAITarget(const SAFEID& target) override;

    // Replication (FighterReplication.cpp). The senders send only in a session; each message
    // goes to the peers its kind names.
    // At most one due entry of each late queue, in the order yaw, heading and run, action state.
    virtual void ApplyLateValues();
    // The owner's CHANGEACTIONSTATE.
    virtual void SendActionState(int32_t state);
    // The owner's STARTFIRE or STOPFIRE.
    virtual void SendFireState(bool firing);
    virtual void SendReviveTime(uint8_t value);
    virtual void SendCancelRevive();
    // CHANGETOSAVIORSTATE to the clients.
    virtual void SendSaviourState(FIGHTER* saviour);
    // CHANGETOREVIVESTATE to the fighter's owner peer.
    virtual void SendToReviveState();
    // The owner's CHANGEWEAPON; the weapons' OnWeaponChange calls it.
    virtual void SendWeaponChange(int32_t index);
    // TELEPORT_BLINK to every peer; the control's teleport of an AI fighter calls it.
    virtual void SendTeleportBlink();
    // The game message SAVIOR_BONUS with the saviour's slot, outside local sessions.
    virtual void SendSaviourBonus(int32_t saviourSlot);
    // A received PICKUPPOWERUP whose power-up resolved: applied when it is a live power-up with a
    // template (FighterPickups.cpp).
    virtual void ReceivePowerupPickup(ACTOR* powerup);
    // The owner's variables pack the control's octant and run state: copied in before each round.
    bool ShouldSendNetVars() override;
    // The fighter's messages; the rest go to the shooter's handler. A message cut short applies
    // nothing.
    void OnInternalMsg(int32_t peer, NETMSG& message) override;
    // After a host migration: the late queues emptied, the last value the old owner sent applied
    // and put on the navigation mesh, and the state DEATH when down, else IDLE (nothing sent).
    void ResetFromNetwork();
    // A revive is driven by the saviour's peer, whoever owns this fighter: its kinds (the
    // saviour, the time, a cancel, the state, the revival) come from any peer of the session.
    bool AcceptsInternalFrom(int32_t peer, uint8_t kind) override;
    // A fighter the peer owns stands alive within revive reach of this one.
    bool HasSaviourOf(int32_t peer) const;
    // That actor is a living fighter of the peer within revive reach of this one.
    bool IsSaviourBeside(const ACTOR* actor, int32_t peer) const;
    // At a revive the peer sent: each of its fighters beside this one is owed one saviour bonus.
    void CreditSaviours(int32_t peer) const;

    // What the host holds its peer's damage reports against (FighterWeapons.cpp): how far its
    // hits land, the most raw damage (before the target's factors) its weapons deal per second,
    // how long its shots fly, and whether a projectile of its hurts team mates. From its
    // templates, on each report.
    struct HITENVELOPE {
        float reach = 0.0f;
        float rate = 0.0f;
        float flight = 0.0f;
        bool friendlyFire = false;
    };
    HITENVELOPE HitEnvelope() const;
    // A report of this fighter's peer: the target exists (the caller found it), is no team mate
    // its projectiles pass through, lies within reach and in line of its eyes, and the amount
    // fits the budget its fire earned: its weapons' rate over the time the host saw this copy
    // fire or attack (and its shots fly after), with a lead at each start of fire; a report
    // that comes after that fire and its flight finds no budget.
    REFUSAL ChargeReportedHit(const DESTRUCTIBLE& target, float amount) override;
    // Whether the copy shows the owner dealing damage: firing, or in a state that attacks, throws,
    // traps or drives.
    bool ShowsFire() const;
    // Counts the fire seen up to `now` (frame clock) and notes whether it goes on: called on a
    // copy at each fire message and each step, and before a report is charged.
    void CountFireSeen(double now);
    float reportBudget = 0.0f; // raw damage its peer may still report, at the host
    double fireSeenSeconds = 0.0; // time seen firing, and its shots' flight after each stop
    int32_t fireStarts = 0;       // starts of fire seen
    double fireCountedTo = -1.0;  // frame clock up to which fireSeenSeconds is counted; below 0 before any
    double fireEndsAt = -1.0;     // the count runs to here: infinity while it fires
    double fireTrail = 3.0;       // the flight counted after a stop: the envelope's at the last report
    double fireChargedSeconds = 0.0; // fireSeenSeconds and fireStarts at the last report
    int32_t fireChargedStarts = 0;
    // The position and heading-and-run variables (construction) and the yaw (creation in the
    // scene, unless the template's DontSyncOrientation is set).
    void CreateNetVariables();
    void CreateYawNetVariable();

    // Focus, use, grab and carry (FighterInteraction.cpp).
    // Alive and in range: the focus's interactions asked again; none releases it. Else released.
    virtual void CheckFocus();
    // The focus lets this fighter go; no focus, the largest distance.
    virtual void ReleaseFocus();
    // A previous, other focus is released first.
    virtual void SetFocus(DESTRUCTIBLE* destructible, float distanceSq);
    virtual void UseFocus(bool primary);
    // Detaches the carried object; with a physics template it falls, and with throwIt it is
    // pushed along the fighter's forward one frame later.
    virtual void DropCarried(bool throwIt);
    virtual void ReleaseGrab();
    virtual void PushGrabbed(float maximumPush, float dt);

    // Weapon and power-up pickups (FighterPickups.cpp).
    // A contact's weapon or power-up taken, on the host (or alone) only; true when a weapon was
    // taken (the shooter's contact handling is then skipped).
    virtual bool CheckPickups(COLLISIONPAIR* pair);
    // The weapon's OnPickUp with this fighter as context and its removal, once AddWeapon takes
    // its template.
    virtual void PickupWeapon(WEAPON* weapon);
    // The template's OnPickup, each stat entry in order, the timed resource; the power-up is
    // flagged and removed.
    virtual void PickupPowerup(POWERUP* powerUp, POWERUPMASTER* templ);
    // PICKUPPOWERUP with the power-up's net id to the clients.
    virtual void SendPickupPowerup(POWERUP* powerUp);
    // The relic bits in the profile of the fighter's player slot, once.
    void RecordRelic(int32_t relicId);

    // The spirit trap (spirits/FighterTrap.cpp).
    // The throw of the trap-throwing state: the owner (or offline) throws and, in a session,
    // tells the copies; a copy waits for THROWTRAP.
    virtual void ThrowTrap();
    // The trap back on its carry bone (a throw pose left before the throw).
    virtual void ReturnTrapToCarrier();
    virtual void PrepareBossForTrap();
    virtual void AttachTrapForThrow();
    // The carried trap exists and is in its throw position.
    virtual bool TrapInThrowPosition() const;
    // The fighter's trap actor exists, wherever it is now.
    virtual bool HasCarriedTrap() const;
    // The trap exists and hangs on this fighter (not thrown, not lying on the ground).
    virtual bool TrapCarried() const;

    // ---- Per-frame step items, in the step's order (virtual so their order can be observed).
    // The player's HUD life bar shows the fighter's life.
    virtual void StepLifeBar();
    virtual void StepRumbler();
    virtual void StepScorePopup(float dt);
    virtual void StepBlink(float dt);
    virtual void StepTimedPowerup(float dt);
    virtual void StepPilot();
    virtual void StepShooter() { SHOOTER::OnStep(); }
    virtual void StepOwner(float dt);
    virtual void StepCopy(float dt);
    // The run state by the speed (and the DUSKWARDEN rule).
    void UpdateRunState();
    // Opens the blink after a teleport.
    void StartBlink(float seconds) { fighterBlinkTimer = seconds; }

    // In a connected session.
    static bool InSession();
    static double FrameClock();

    // ---- Ragdoll face (kept from the ragdolls' needs).
    MCRAGDOLL* ragdoll = nullptr;
    BONEDMODELBONES* model = nullptr;
    std::string ragdollGrabBone;
    int32_t physicsReleases = 0;
    int32_t colorIndex = 0; // 0 white, 1 red, 2 blue, 3 yellow: the player's HUD base
    // The template's camera keys; read only while it has a template.
    bool hasLookKeys = false;
    FIGHTERLOOKKEYS lookKeys;

    // ---- Attributes and template links.
    LITESTRING fighterTemplateName;
    LITESTRING animationsTemplateName;
    int32_t abilities = 0;
    int32_t stance = STANCE_STAND;
    LITESTRING enemySquad;
    uint32_t fighterFlags = FF_CANMOVE;
    FIGHTERMASTER* fighterMaster = nullptr;      // not owned; null without template
    ANIMATIONMASTER* animationMaster = nullptr;  // not owned
    ANIMATIONMASTER* altAnimationMaster = nullptr; // not owned; the set used while carrying

    // ---- Action states.
    int32_t currentState = kNoState;
    int32_t previousState = kNoState;
    int32_t queuedState = kNoState;
    float queueDelay = 0.0f;
    int32_t currentCycleId = kNoAnimation;
    int32_t currentUpperId = kNoAnimation;
    int32_t moveMode = 0;
    int32_t rootMotionMode = 0;
    bool speedScaling = false;
    bool strafeClear = false;
    int32_t inputLocks = 0;
    float grabCheckTimer = 0.0f;
    float grenadeTimer = -1.0f;

    // ---- Timers and counters.
    float aimTimer = -1.0f;
    float firePoseTimer = 0.0f;
    float scorePopupSum = 0.0f;
    float scorePopupDelay = 0.0f;
    float fighterBlinkTimer = 0.0f;
    float blinkAccumulator = 0.0f;
    float ringPhase = 0.0f;
    float ringPulse = 0.0f;
    SHADERMASTER* ringShader = nullptr; // not owned; found on first use
    bool ringShaderMissing = false;     // reported once
    float ringValue = 0.0f;             // v of the last update
    float ringScale = 0.0f;
    uint8_t ringGrey = 0;
    float hitFlashTimer = 0.0f;
    float timedPowerupTimer = -1.0f;
    VECTOR3 timedPowerupAngVel; // yaw, pitch, roll in degrees per second

    // ---- Control.
    // The movement demand the action states read: what the stick or the AI asks for.
    VECTOR3 moveDirection;
    float moveSpeed = 0.0f;
    uint8_t moveOctant = 0;
    // How the fighter moves, as the replicas carry it in two bits.
    enum RUNSTATE : int32_t { RUN_STANDING = 0, RUN_WALKING = 1, RUN_RUNNING = 2 };
    int32_t runState = RUN_WALKING;
    bool vehicleMode = false;
    SAFEID rumbler;
    int32_t aiMode = AISTATE_IDLE;
    int32_t previousAiMode = AISTATE_IDLE;
    SAFEID aiReviveTarget;
    VECTOR3 attackFacing;
    VECTOR3 aimDirection; // set by the control; the fighter faces it
    bool aimWasPositive = false; // the aim timer before this frame's countdown
    double lastUsePress = -1000.0;

    // ---- Weapons.
    int32_t currentWeapon = 0;
    int32_t weaponPositions[kShooterWeapons] = {-1, -1, -1, -1, -1, -1, -1, -1};
    static constexpr int32_t kBeamModeSlots = 4; // the template's beam modes (FIGHTERMASTER::kBeamModes)
    RESOURCEMASTER* beamModes[kBeamModeSlots] = {}; // not owned
    int32_t beamModeCount = 0;
    BULLETTABLE bullets;
    AMMOMASTER* grenadeTemplate = nullptr; // not owned
    bool grenadeAiming = false;

    // ---- Pickups and interaction.
    SAFEID focus;
    float focusDistanceSq = 3.4028235e38f;
    SAFEID grabTarget;
    SAFEID carried;
    bool carrying = false;
    SAFEID grabStartTarget;
    bool grabHolds = false;

    // ---- Revive.
    SAFEID mate; // a downed fighter's saviour
    bool isSaviour = false;
    SAFEID reviveGroup;
    SAFEID reviveBar;
    float reviveTimeLeft = 0.0f;
    float reviveTotal = 0.0f;
    double lastReviveSendTime = 0.0;
    float lastReviveSendValue = 1000.0f;

    // ---- Trap and replication.
    SAFEID trapActor;
    bool firedThisFrame = false;
    bool firingFlag = false;

    // ---- Weapons, bullets, grenades and vehicle seats.
    static constexpr int32_t kBeamFxSlotA = 22;
    static constexpr int32_t kBeamFxSlotB = 23;
    static constexpr int32_t kGrenadeMarkers = 16;
    static constexpr float kBeamTurnRate = 720.0f; // degrees per second
    static constexpr float kNoTurretAngle = 400.0f;
    bool reloading = false;
    float reloadTimer = 0.0f;
    float reloadDuration = 0.0f;
    SAFEID beamResource;              // the live instance of the current beam mode
    std::vector<SAFEID> grenadeMarkers; // at least kGrenadeMarkers once used
    VECTOR3 grenadeLanding;
    VECTOR3 lastAimDirection;         // in the camera's frame; the control writes it
    int32_t turretTracks[2] = {-1, -1};
    float turretAimAngle = kNoTurretAngle;
    SHADERHEALTHINDICATOR healthShader; // the template's HealthShader
    // ---- Control: player input, squad AI and locomotion.
    float speedClassTimer = 0.0f; // a new AI speed class waits for it to run out
    float offScreenTimer = 0.0f;
    float fireDelayTimer = 0.0f;
    float trapWaitTimer = 0.0f; // how long a capture has been allowed, for the AI's throw
    float fireDuration = 0.0f;
    bool aiFiring = false;
    SAFEID combatTarget;      // the squad's last target, stored by OnCombatTargetChanged
    VECTOR3 lookAheadOffset;  // the player camera looks this far ahead of the fighter
    VECTOR3 cameraTargetOffset;

    // ---- The spirit trap (spirits/FighterTrap.cpp).
    // Template step 8: the trap of TrapTemplate made (or the existing one reused), given its
    // template, carried by this fighter, owned by its peer. Nothing for an unknown template.
    void ApplyTrapTemplate();
    // OnTrapThrowOut, then the trap's throw; replicated: the throw came from the owner.
    virtual void ThrowTrapAs(bool replicated);
    // The game's call: the trap, when it exists, returns to this fighter.
    void ReturnTrap();
    SPIRITTRAP* Trap() const;

    // ---- Replication (FighterReplication.cpp).
    LATENETSTATE lateNet;        // the packed octant and run state, the yaw and heading queues
    LATEBYTEQUEUE lateStates;    // received IDLE and RUN changes, 0.3 s late
    CHARACTERNETVARS netVariables; // owned by the network part's list
    FIGHTERANGOWNER yawOwner;

    // ---- Focus, use, grab and carry.
    static constexpr float kThrowForce = 2000.0f;
    // Where a carried object sits without template values.
    static constexpr float kCarryHeight = 1.0f;
    static constexpr float kCarryReach = 0.8f;
    // The push of a grab: planned velocity x mass / dt, no longer than maximumPush.
    static VECTOR3 GrabPushForce(const VECTOR3& planned, float mass, float dt, float maximumPush);
    // The one-line script that throws: "WaitFrames(1) me.ApplyForce(CreateV3(x,y,z))", its numbers
    // written with a decimal point whatever the locale.
    static std::string ThrowScript(const VECTOR3& force);
    // UseScript with the object as context, then UseScriptPlayer with this fighter.
    void RunInteraction(DESTRUCTIBLE* target, INTERACTIONMASTER* interaction);
    bool PickupDestructible();
    // Places this fighter in the frame of another actor: position transformed, rotation after.
    void PlaceRelativeTo(const ACTOR& other, const VECTOR3& position, const QUATERNION& angle);
    DESTRUCTIBLE* GetFocus() const;

private:
    void ApplyFeetEffect();
    GUICONTROL* ReviveControl(const SAFEID& handle) const;
    static int32_t s_typeIndex;
};

} // namespace vossik
