#pragma once
// The base of every character (fighters, spirits, vehicles): team lists, AI control through a
// behaviour tree and blackboard, the health indicator, power-up multipliers, and the movement
// machinery (velocity planning, collision response, ground following, keep-in-view) with the
// navigation-mesh operations. Its template is a SHOOTERMASTER, applied by the subclasses. Main
// thread, except OnCollision, which the collision pass calls while the main thread renders; the
// contact lists it fills are read by the next frame's step, so they take no lock.
#include "Scene/net/NetActor.h"
#include "ai/bt/AICharacter.h"
#include "core/objects/CmdInfo.h"
#include "core/text/LiteString.h"
#include "game/common/GameClassType.h"
#include "game/common/Teams.h"
#include "game/characters/ShooterMaster.h"
#include "game/destructibles/Destructible.h"
#include "game/weapons/WeaponOwner.h"

#include <cstdint>
#include <map>
#include <vector>

class dtNavMeshQuery;
class dtQueryFilter;

namespace vossik {

class AMMO;
class AMMOMASTER;
class ATTACKMASTER;
class CAMERA;
class COMBOMASTER;
class BEHAVIORTREEMASTER;
class BONEDMODELRESOURCE;
class DEBUFFMASTER;
class WEAPON;
class WEAPONMASTER;
class BLACKBOARD;
class BTRUNNER;
class PHYSICLINK;
class SHOOTERCAMERA;

inline constexpr uint8_t kMsgBlackboardUpdate = 64;
inline constexpr uint8_t kMsgBehaviorTreeUpdate = 65;
// 66, a spawn of the behaviour tree: kMsgSpawnSpirit (ai/bt/SpiritLeaves.h).

// Actor flag bit set while the AI drives the character.
inline constexpr uint32_t kActorFlagAIControlled = 0x40000;

enum AISTRATEGY : int32_t { AI_DUMB = 0, AI_BEHAVIOR_TREE = 1, AI_FOLLOWSQUAD = 2 };

enum SHOOTERFLAGS : uint32_t {
    SF_INVISIBLE = 1u << 0,             // aim assistance ignores the shooter
    SF_SHOWBEHAVIORTREELOGS = 1u << 1,  // diagnostics only
    SF_SHOWSTEERINGHELPERS = 1u << 2,   // diagnostics only
    SF_SHOWAVOIDANCEHELPER = 1u << 3,   // diagnostics only
    SF_OVERRIDEMOVEMENT = 1u << 4,      // keeps its own height when snapped to the mesh
    SF_IGNOREINACCESSIBILITY = 1u << 5, // snaps without asking whether player 0 can walk there
};

// Exclude flags of the navigation queries: the hit-props switch keeps a character off polygons
// blocked by props, the area-4 switch off restricted ones (the mesh's polygon flags 2 and 4).
inline constexpr uint16_t kNavAvoidBlocked = 2;
inline constexpr uint16_t kNavAvoidRestricted = 4;
// Growths of a nearest-polygon search box before the operation gives up.
inline constexpr int32_t kNavMaxSearchGrowths = 32;

inline constexpr int32_t kShooterWeapons = 8;
// Seconds between two debuff updates.
inline constexpr float kDebuffPeriod = 0.2f;
// A debuff without a hit for this long starts to decay.
inline constexpr float kDebuffDecayDelay = 0.1f;

// A debuff on a shooter: how much of it there is, when it was last hit, and by whom.
struct DEBUFFENTRY {
    float amount = 0.0f;
    float startTime = 0.0f; // the game clock of the frame it was last hit in
    int32_t attacker = -1;  // player slot; -1: none
};
using DEBUFFMAP = std::map<DEBUFFMASTER*, DEBUFFENTRY>;

extern const char kShooterTeamNames[4][kEnumNameField];

// What shows a character's life by colour (a subclass's shader or light).
class IHEALTHINDICATOR {
public:
    virtual ~IHEALTHINDICATOR() = default;
    virtual void SetHealthColour(uint8_t r, uint8_t g, uint8_t b) = 0;
};

// The obstacle-avoidance query a character's velocity planning fills and samples. The default
// stands on the template's Detour query; tests record.
class SHOOTERAVOIDANCE {
public:
    virtual ~SHOOTERAVOIDANCE() = default;
    virtual void Reset() = 0;
    // distSq: the squared distance from the planning shooter (nearer obstacles weigh first).
    virtual void AddCircle(const VECTOR3& pos, float radius, const VECTOR3& vel, const VECTOR3& desiredVel,
                           float distSq) = 0;
    virtual void AddSegment(const VECTOR3& start, const VECTOR3& end, float distSq) = 0;
    virtual VECTOR3 Sample(const VECTOR3& pos, float radius, float maxSpeed, const VECTOR3& vel,
                           const VECTOR3& desiredVel) = 0;
};

class SHOOTER : public DESTRUCTIBLE, public IAICHARACTER, public IWEAPONOWNER {
public:
    using SAFEPLACEFINDER = void (*)(SHOOTER& shooter);

    SHOOTER();
    // Gives up everything that may still name this shooter: its AI objects, team list, camera and
    // combat target, and the player slot that points at it.
    ~SHOOTER() override;
    VSK_GAME_RUNNER_TYPE(s_runner, DESTRUCTIBLE)
    VSK_ACTOR_TYPE(DESTRUCTIBLE)
    static RUNNERCLASS s_runner;
    static ATTINFO s_attributes[];
    static CMDINFO s_commands[];
    // Kept for the callers that still register the type by hand.
    static void SetRegisteredTypeIndex(int32_t index) { s_actorTypeIndex = index; }
    const char* GetNetName() override { return "SHOOTER"; }

    // ---- ACTOR and DESTRUCTIBLE operations.
    void OnCreate() override;
    void OnStep() override;
    void OnActivate() override;
    void OnDeactivate() override;
    // Sorts the contact into the level, destructible or character list (collision pass) for the
    // movement to resolve, while playing: normal (reversed), depth and point from a fresh test of
    // the two shapes. A frozen shooter takes none.
    void OnCollision(COLLISIONPAIR* pair) override;
    // "weap0".."weap7", "cam", "blackboard"; everything else the destructible's.
    CMDBASE* FindObjectInMyContext(const char* name) override;
    // The destructible part, then the shooter's keys from another shooter; false otherwise.
    bool CopyFrom(CMDBASE* source) override;
    void ReleasePhysics() override;
    bool CanBeDamaged() override { return !invulnerable; }
    void StepWhileDead() override;
    void OnRevive() override { ClearContacts(); }
    // 64 to the blackboard, 65 to the runner, 66 to the spawn action, 68 snaps, 69 applies a
    // forwarded debuff, 70 and 71 run its scripts; every other kind is the destructible's. A
    // message cut short, or naming no debuff, changes nothing (ShooterReplication.cpp).
    void OnInternalMsg(int32_t peer, NETMSG& message) override;
    // A DEBUFF is forwarded to the owner by the peer whose attack caused it.
    bool AcceptsInternalFrom(int32_t peer, uint8_t kind) override;
    // SAFE_POS_SNAP with the position, relative to player 0 in vehicle mode.
    void SendSafePosSnap();
    // The sent position (player 0's added in vehicle mode) onto the navigation mesh; nothing
    // without one.
    void ReceiveSafePosSnap(const VECTOR3& sent);
    // Onto the nearest polygon of the navigation mesh near the point, the path agent with it;
    // false (nothing moved) without a mesh or a polygon near enough.
    bool SnapOntoNavMesh(const VECTOR3& point);
    // The debuffs this peer put on another peer's shooter go to that owner, which applies them:
    // one DEBUFF per pending entry (its index in the manager, one byte, and the attacker's slot),
    // in map order; the pending map empties.
    void ForwardDebuffsToOwner();
    // On the owner of a connected session: the debuff's index in that kind to every peer.
    void SendDebuffScript(uint8_t kind, DEBUFFMASTER* debuff);
    // The connected session's owner of this shooter is another peer.
    bool OwnedElsewhere() const;
    // The debuff template at that position of the manager's list; null beyond it.
    static DEBUFFMASTER* DebuffByIndex(int32_t index);
    bool IsAlive() const override { return alive; }
    // The handle of the projectile the camera follows; unset when none.
    const SAFEID& GetFollowedAmmo() const { return followedAmmo; }

    // ---- Attribute setters, in table order.
    // Changes the team, moving an active character from one team list to the other.
    virtual void SetTeam(int32_t team);
    virtual void SetInvisible(bool on) { SetShooterFlag(SF_INVISIBLE, on); }
    // Also takes the template's RunSpeed as the AI run speed (0 without template).
    void SetAIStrategy(int32_t strategy) override;
    virtual void SetVelocityPlanning(int32_t v) { velocityPlanning = v; }
    virtual void SetShowBehaviorTreeLogs(bool on) { SetShooterFlag(SF_SHOWBEHAVIORTREELOGS, on); }
    virtual void SetShowSteeringHelpers(bool on) { SetShooterFlag(SF_SHOWSTEERINGHELPERS, on); }
    virtual void SetShowAvoidanceHelper(bool on) { SetShooterFlag(SF_SHOWAVOIDANCEHELPER, on); }
    // Turning it off on a created shooter first teleports it onto the mesh where it stands.
    virtual void SetOverrideMovement(bool on);
    virtual void SetIgnoreInaccessibility(bool on) { SetShooterFlag(SF_IGNOREINACCESSIBILITY, on); }
    int32_t GetTeam() const { return team; }
    bool GetInvisible() const { return ShooterFlag(SF_INVISIBLE); }
    int32_t GetAIStrategy() const override { return aiStrategy; }
    int32_t GetVelocityPlanning() const { return velocityPlanning; }
    bool GetShowBehaviorTreeLogs() const { return ShooterFlag(SF_SHOWBEHAVIORTREELOGS); }
    bool GetShowSteeringHelpers() const { return ShooterFlag(SF_SHOWSTEERINGHELPERS); }
    bool GetShowAvoidanceHelper() const { return ShooterFlag(SF_SHOWAVOIDANCEHELPER); }
    bool GetOverrideMovement() const { return ShooterFlag(SF_OVERRIDEMOVEMENT); }
    bool GetIgnoreInaccessibility() const { return ShooterFlag(SF_IGNOREINACCESSIBILITY); }

    // ---- Script commands whose work lives here.
    // BlockMovement(seconds).
    virtual void CmdBlockMovement(SRESULT& result, const CMDARGS& args);
    virtual void CmdIsAIControlled(SRESULT& result, const CMDARGS& args);
    // TeleportTo(point) puts the character on the mesh at the nearest place to the point.
    virtual void CmdTeleportTo(SRESULT& result, const CMDARGS& args);

    // ---- The player camera (cameras/ShooterCameraControl.cpp).
    // The player camera the camera handle names; null without one or once it has gone.
    SHOOTERCAMERA* GetCamera() const;
    // The projectile the camera follows; null when none is followed or it has gone.
    AMMO* GetFollowedProjectile() const;
    // Each step: the follow of a projectile ends once it no longer closes on its locked target
    // (at once without one), the camera going back over the shoulder.
    void UpdateProjectileCamera();
    // Leaves its camera's targets; the destructor calls it.
    void LeaveCamera();
    // What the control and the weapons ask of its player camera, so they need not know it: its
    // angle (false without a camera), whether it has one, whether an override volume holds it.
    bool PlayerCameraAngle(QUATERNION& angle) const;
    bool HasPlayerCamera() const;
    bool PlayerCameraOverridden() const;
    // A melee hit's camera animation ("CAMERAANIMATION" template) in the slot, unless one plays.
    void PlayAttackCameraAnimation(const char* name, int32_t slot) override;
    virtual void CmdMyKillerCopyMyCamera(SRESULT& result, const CMDARGS& args);
    // The killer's camera stops mirroring this shooter's.
    virtual void CmdReleaseCopyCamera(SRESULT& result, const CMDARGS& args);
    // UseCameraAnimationMaster(name, [slot]).
    virtual void CmdUseCameraAnimationMaster(SRESULT& result, const CMDARGS& args);
    virtual void CmdSpecialKill(SRESULT& result, const CMDARGS& args);
    // The name of the camera's behaviour; empty without a camera.
    virtual void CmdGetCameraBehaviorName(SRESULT& result, const CMDARGS& args);

    // ---- Team lists. Walk order: the head, then the latest joined, then older ones.
    void JoinTeamList(int32_t team);
    void LeaveTeamList();
    static SHOOTER* TeamHead(int32_t team);
    SHOOTER* NextInTeam() const { return m_teamNext; }
    int32_t TeamList() const { return m_teamList; }
    // Every team list walked: back links, each member marked with its list, no circle. Checked
    // after each join and leave in the test build; *why names a fault.
    static bool ValidateTeamLists(const char** why = nullptr);
    // The game's pre-update: PlanVelocity for the AI-driven shooters of the three lists, then
    // StepMovement for those with the movement-step flag; finally the moved-obstacle list is
    // emptied. Nothing while not playing or with dt 0.
    static void PreUpdateShooters(float dt);

    // ---- AI.
    // Stores the template (borrowed; it outlives the shooter); with one: a fresh blackboard with
    // "target" and "marker", the template's tree and movement values. Takes the shooter template's
    // movement, steering and AI values.
    void ApplyShooterTemplate(SHOOTERMASTER* templ);
    SHOOTERMASTER* GetShooterMaster() const { return shooterMaster; }
    // Frees the current runner, then instantiates the tree (null: no tree).
    void SetBehaviorTree(BEHAVIORTREEMASTER* tree);
    // The behaviour tree's step to the end of its pass; the owner of a networked shooter then
    // sends the blackboard's changes and the action starts and ends.
    void StepAI(float dt);
    // After a peer left: the tree starts afresh and the blackboard re-reads who owns it.
    void OnPeerLeft();
    void SetAIControlled(bool on) { SetFlag(kActorFlagAIControlled, on); }

    // ---- Health, multipliers, score.
    void UpdateHealthIndicator();
    float GetScoreMultiplier(float points) const;

    // ---- Movement.
    // Clears the desired velocity; the subclasses do their locomotion and call the two below.
    virtual void StepMovement(float dt) { desiredVelocity = VECTOR3(); }
    bool IsMovementBlocked() const;
    void PlanVelocity(float dt);
    void ResolveCollisions(float dt, float maxPushForce);
    void IntegrateMovement(float dt, float stepHeight, bool keepInView);
    // Files a contact by the other actor's type: platforms (valid depth above 0) to the level
    // list, destructibles and doors to theirs, characters to theirs unless this shooter is
    // younger than its template's NoCollisionTime.
    void AddContact(ACTOR* other, const char* type, COLLISIONCONTACT contact, bool depthValid);
    // Empties the contact lists and zeroes planned, fall and correction velocities.
    void ClearContacts();
    void SetFeetCollider(const char* templateName, const VECTOR3& offset, const VECTOR3& scale);

    // ---- Navigation (nothing without a built navigation mesh).
    // A new corridor from the agent's current polygon to the one nearest the destination; the
    // agent keeps its old path when no path is found (false), as for a non-finite destination.
    bool PlanPathTo(const VECTOR3& destination) override;
    bool TeleportToNavmesh(const VECTOR3& position) override;
    void FollowPath() override;
    void SnapToNavmesh();
    void SyncAgentToNavmesh();
    // Safe-place finders, run after the mesh rebuilt tiles. ResetAgentToNavmesh puts the agent
    // on the polygon nearest the shooter, which does not move (blocked polygons left out with
    // avoidBlocked on).
    static void ResetAgentToNavmesh(SHOOTER& shooter);
    static void ReplanFromHere(SHOOTER& shooter);
    static void RaycastToTarget(SHOOTER& shooter);
    // The exclude flags of a path plan, which leaves out blocked polygons (avoidBlocked) and
    // restricted ones (avoidRestricted), and of following a path, which heeds only the first.
    uint16_t PlanExcludeFlags() const;
    uint16_t FollowExcludeFlags() const;

    // ---- Facing.
    virtual void SetFacing(const QUATERNION& orientation);

    // ---- IAICHARACTER.
    CMDBASE* AsObject() override { return this; }
    uint8_t GetOwnerPeer() const override { return ownerPeer; }
    const char* FindBehaviorTreeValue(const char* key) override;
    BLACKBOARD* GetBlackboard() override { return m_blackboard; }
    BTRUNNER* GetRunner() override { return m_runner; }
    // After rebuilt navigation tiles are swapped in: the re-plan of a running Follow leaf, else
    // the safe-place finder.
    void OnNavigationChanged() override;
    VECTOR3 GetPosition() const override { return position; }
    void SetPosition(const VECTOR3& p) override { SetPos(p); }
    const QUATERNION& GetRotation() const override { return rotation; }
    void SetRotation(const QUATERNION& q) override { SetAng(q); }
    VECTOR3 GetVelocity() const override { return GetVel(); }
    void SetVelocity(const VECTOR3& v) override { SetVel(v); }
    bool IsAIControlled() const override { return Flag(kActorFlagAIControlled); }
    SAFEID GetNetId() const override { return netId; }
    // desired velocity := direction x AI run speed x debuff speed factor; zero while blocked.
    void SetMoveDirection(const VECTOR3& direction) override;
    float CharacterLife() const override { return life; }
    float CharacterMaxLife() const override { return maxLife; }
    void SetCharacterLife(float v) override { life = v; }
    void KillCharacter() override { Kill(); }
    bool IsCharacterIndestructible() const override { return indestructible; }
    void SetCharacterIndestructible(bool on) override { SetIndestructible(on); }
    bool WasJustHit() const override { return wasHit; }
    bool IsCharacterActive() const override { return active; }
    bool IsInvisible() const override { return GetInvisible(); }
    VECTOR3 GetCharacterScale() const override { return scale; }
    // The template's scripts as the template was when it was applied; null without one.
    const AISCRIPTS* GetAIScripts() const override { return shooterMaster ? &m_aiScripts : nullptr; }

    // ---- IWEAPONOWNER (what its weapons and projectiles ask; the rest is declared below).
    DESTRUCTIBLE& OwnerActor() override { return *this; }
    const DESTRUCTIBLE& OwnerActor() const override { return *this; }
    int32_t OwnerTeam() const override { return team; }
    int32_t OwnerPlayerSlot() const override { return playerSlot; }
    bool OwnerInvisible() const override { return GetInvisible(); }
    float OwnerDamageMultiplier() const override { return damageMultiplier; }
    VECTOR3 OwnerEyePosition() const override;
    void LetGoOfWeapon(const SAFEID& weapon) override;
    SHOOTER* NextOwnerInTeam() const override { return m_teamNext; }

    // ---- Weapons, projectiles and debuffs.
    // Records the hit's debuff (alive, and this machine decides for the hit), then the
    // destructible's hit.
    void Hit(const HITINFO& hit) override;
    // Each hit a projectile of this shooter deals.
    void OnAmmoHit(DESTRUCTIBLE* target) override {}
    // Creates or re-equips the slot's weapon actor (named "_wp/<n>"); slot + 1, or 0 when no
    // actor could be had or the slot is outside 0..7.
    int32_t CreateWeaponInSlot(int32_t slot, WEAPONMASTER* templ, const VECTOR3& position, const QUATERNION& rotation,
                               const VECTOR3& scale, float opacity, int32_t zSort, int32_t resourceIndex,
                               const char* bone);
    // The slot's weapon from the template's weapon keys; nothing when its name finds no template.
    void CreateWeaponFromTemplateSlot(int32_t slot, SHOOTERMASTER* templ);
    // Forgets the slot's weapon actor (it stays in the scene); a slot outside 0..7 changes nothing.
    virtual void DetachWeapon(int32_t slot);
    // Removes the eight weapon actors from the scene; the templates and the count stay.
    void DestroyAllWeapons();
    // Slot -1: every weapon; 0..7 that slot; false (nothing set) for any other slot.
    bool BlockWeapon(int32_t slot, float seconds);
    bool CanFireWeapon(int32_t slot) const;
    WEAPON* GetWeapon(int32_t slot) const;
    WEAPONMASTER* GetWeaponTemplate(int32_t slot) const
    {
        return slot >= 0 && slot < kShooterWeapons ? weaponTemplates[slot] : nullptr;
    }
    int32_t GetWeaponCount() const { return weaponCount; }
    // One projectile of that template from the bone of the resource at resourceIndex toward 10
    // ahead along the bone's forward
    // axis; false when no template has that name.
    bool FireAmmoFromBone(const char* templateName, int32_t resourceIndex, const char* bone);
    // Counter of the weapon actors' names, shared by every shooter; wraps after 10000.
    static int32_t s_weaponCounter;

    // A projectile that asks to be followed: remembered when the shooter has a camera.
    void FollowProjectileWithCamera(AMMO* ammo) override;

    void ApplyDebuff(DEBUFFMASTER* debuff, int32_t attacker, float amount);
    void UpdateDebuffs(float dt);
    void ApplyDebuffEffects(float dt);
    void StartDebuff(DEBUFFMASTER* debuff);
    void EndDebuff(DEBUFFMASTER* debuff);
    void ClearDebuffs();
    const DEBUFFMAP& ActiveDebuffs() const { return m_activeDebuffs; }
    const DEBUFFMAP& PendingDebuffs() const { return m_pendingDebuffs; }

    // Vehicle seats: entering answers false while a vehicle is held, leaving while none is.
    virtual bool EnterVehicleAsPilot(ACTOR* vehicleActor);
    virtual bool EnterVehicleAsCopilot(ACTOR* vehicleActor, bool onChassis);
    virtual bool ExitVehicleAsPilot();
    virtual bool ExitVehicleAsCopilot();

    // What weapons and vehicles ask of a character beyond the shooter's part; the fighter
    // answers them, a plain shooter keeps these defaults.
    void ConsumeBullet() override {}
    // A laser sight on one of its weapons fades in while it aims in place.
    bool ShowsLaserSight() const override { return false; }
    bool IsAimingInPlace() const override { return false; }
    // Sent to a vehicle by its pilot: true when the character walks there and boards on its own
    // (its AI mode becomes 4); false: it boards at once.
    virtual bool GoToVehicle(ACTOR* vehicleActor) { return false; }
    // A character on its way to a vehicle stops; true when it was on its way.
    virtual bool StopGoingToVehicle() { return false; }
    virtual void BlendTurretAim(float angle) {}
    virtual void FireMainWeaponAlong(const VECTOR3& direction) {}
    // Cleared while the get-in action plays, set when it ends.
    bool seated = true;
    SAFEID heldVehicle; // the vehicle it was sent to, apart from its seat

    // RemoveWeapon(slot) detaches the slot's weapon, which stays in the scene.
    virtual void CmdRemoveWeapon(SRESULT& result, const CMDARGS& args);
    virtual void CmdDestroyAllWeapons(SRESULT& result, const CMDARGS& args);
    // BlockWeapon(slot, seconds); slot -1 blocks them all.
    virtual void CmdBlockWeapon(SRESULT& result, const CMDARGS& args);
    // FireAmmoFromBone(template, resource slot, bone).
    virtual void CmdFireAmmoFromBone(SRESULT& result, const CMDARGS& args);

    WEAPONMASTER* weaponTemplates[kShooterWeapons] = {}; // not owned
    float weaponBlockTimes[kShooterWeapons] = {};
    float allWeaponsBlockTime = 0.0f;
    int32_t weaponCount = 0; // one past the highest slot that ever received a weapon
    uint8_t weaponsDisabled = 0;
    float debuffTimer = 0.0f;
    SAFEID vehicle; // empty when not in a vehicle
    // ---- End of weapons, projectiles and debuffs.

    // ---- Animation and input. The calls act on the first resource when it is a boned model;
    // without one they do nothing.
    // One-shot; blended when blend > 0 and no blend block runs; actionTimeLeft counts its length
    // down. The pending cycle is cleared.
    void PlayActionAnimation(const char* name, float blend, int32_t flags);
    void PlayAction(const char* name, float blend) { PlayActionAnimation(name, blend, 0); }
    // Looping, on the whole body; without blending the current name is not restarted.
    void PlayCycleAnimation(const char* name, float blend);
    void PlayCycle(const char* name, float blend) { PlayCycleAnimation(name, blend); }
    // The action now, the cycle once the action's time left falls below 0.
    void PlayActionThenCycle(const char* action, const char* cycle, float blend, float cycleBlend);
    // Animations start unblended until the time falls below 0.
    void BlockBlends(float seconds) { blendBlockTime = seconds; }
    void PlayUpperBodyCycle(const char* name, float blend);
    void StopUpperBodyCycle(float blend);
    void PlayUpperBodyAction(const char* name, float blend);
    // The paralysed spirit's shaking: the model and its offset as found, then random offsets.
    void FindBonedModel();
    void JitterModel();
    // Player input, each value 0..1000: movement from the first set of keys, or the second
    // when the first gives 0; aim from the aim keys, or from the mouse for the keyboard-and-mouse
    // player (zero while mouse aiming is off).
    // Puts the shooter into a player slot and binds the slot's input device (none for the
    // computer's players and other machines' players).
    void BindPlayerSlot(int32_t slot);
    void ReadMoveInput(int32_t player, VECTOR3& out) const;
    void ReadAimInput(int32_t player, VECTOR3& out) const;

    virtual void CmdPlayActionThenCycle(SRESULT& result, const CMDARGS& args);
    // BlockBlends(seconds) plays the next animations without blending.
    virtual void CmdBlockBlends(SRESULT& result, const CMDARGS& args);
    // PlayAction(name, blend).
    virtual void CmdPlayAction(SRESULT& result, const CMDARGS& args);
    virtual void CmdPlayCycle(SRESULT& result, const CMDARGS& args);

    static constexpr const char* kUpperBodyMask = "UPPER";
    LITESTRING currentAnimation;
    float actionTimeLeft = 0.0f;
    float animationStartTime = 0.0f;
    LITESTRING pendingCycle;
    float pendingCycleBlend = 0.0f;
    float blendBlockTime = 0.0f;
    int32_t upperBodyId = -1;
    SAFEID jitterModel;
    VECTOR3 jitterOffset;
    // ---- End of animation and input.

    // ---- Targeting (ShooterTargeting.cpp).
    // The game's segment test (true: blocked) that line of sight asks; tests install their own.
    using SEGMENTTEST = bool (*)(const VECTOR3& from, const VECTOR3& to, uint32_t flags);
    static SEGMENTTEST s_segmentTest;
    // A stale handle is cleared (with its marker) and answers null.
    ACTOR* GetLockedTarget();
    void ClearLockedTarget();
    // The best living enemy within the distances and the angle, near ones before far ones; locks
    // it (with its marker for a human player) or clears the lock. The first call's distances hold
    // for every later call of this shooter.
    SHOOTER* AcquireNearestTarget(float nearDistance, float farDistance, float maxAngle);
    void ShowTargetLockMarker(ACTOR* target);
    bool HasLineOfSight(const VECTOR3& point, uint32_t flags);
    // The enemy whose weak point lies nearest the aim line on screen, ahead of the origin; ties
    // go to the later one.
    SHOOTER* PickTargetAtScreenPoint(const VECTOR3& origin, CAMERA& camera, float aimX, float aimY,
                                     VECTOR3& aimPoint) override;
    // The visible enemy nearest the aim direction within 5 degrees; moves `to` onto it.
    SHOOTER* FindAimAssistTarget(const VECTOR3& from, VECTOR3& to, bool useWeakPoint) override;
    VECTOR3 GetTargetPosition() const;
    // Reports and creates nothing when the render-primitive template is missing.
    void CreateTargetingHelper(const char* markerTemplate, const VECTOR3& offset, float scaleZ);
    void RemoveTargetingHelper();
    virtual void CmdGetTargetPosition(SRESULT& result, const CMDARGS& args);
    virtual void CmdCreateTargetingHelper(SRESULT& result, const CMDARGS& args);
    virtual void CmdRemoveTargetingHelper(SRESULT& result, const CMDARGS& args);

    SAFEID lockMarker;         // the marker instance on the locked target
    SAFEID lockMarkerTemplate; // empty: no marker is shown
    VECTOR3 lockMarkerPosition;
    QUATERNION lockMarkerRotation;
    VECTOR3 lockMarkerScale{1.0f, 1.0f, 1.0f};
    SAFEID targetingMarker;
    SAFEID targetingHolder;
    float targetNearDistance = -1.0f; // below 0 until the first search
    float targetFarDistance = -1.0f;

    // ---- Snares (ShooterSnares.cpp). A plain character is never held; the kinds that can be
    // (spirits count holds) override all five.
    void AddSnare() override;
    void RemoveSnare() override;
    int32_t GetSnareCount() const override;
    bool CanBeSnared() const override;
    // Maps the unit sphere the snare wraps around; a plain character leaves out unchanged.
    void GetSnareMatrix(MATRIX4& out) const override;
    // A trap's capture has opened on it (only spirits are captured); the beam may lock it then.
    bool IsBeingCaptured() const override { return false; }

    // ---- Attacks (ShooterAttacks.cpp). Kinds: 0 strong, 1 quick, 2 block.
    enum ATTACKKIND : int32_t { ATTACK_STRONG = 0, ATTACK_QUICK = 1, ATTACK_BLOCK = 2 };
    // An attack of the kind (strong, weak, block ...): the next of the pending chain, else slot 0
    // of the start combo; reports a kind outside them or a null attack.
    void StartAttack(COMBOMASTER* startCombo, WEAPON* weapon, int32_t kind);
    void StepAttack(float dt);
    void EndAttack();
    // As EndAttack without OnAttackEnded.
    void ResetAttack();
    void RepelAttack() override;
    bool CanStartAttack() const;
    bool IsAttacking() const override { return attackPhase >= 0 && currentAttack; }
    ATTACKMASTER* CurrentAttack() const override { return currentAttack; }
    int32_t CurrentAttackPhase() const override { return attackPhase; }
    bool CanRepelAttacks() const override;
    bool CanBeRepelled() const override;
    bool WasHitByCurrentAttack(const SAFEID& actor) const override;
    void AddAttackHit(const SAFEID& actor) override { attackHits.push_back(actor); }
    virtual void OnAttackStarted(bool continuingCombo, ATTACKMASTER* attack) {}
    virtual void OnAttackEnded() {}
    virtual void OnAttackRepelled() {}
    void ApplyHitBehavior() override {}
    // CancelAttack() drops the attack under way.
    virtual void CmdCancelAttack(SRESULT& result, const CMDARGS& args);

    COMBOMASTER* nextCombo = nullptr;   // not owned
    int32_t nextComboSlot = -1;
    ATTACKMASTER* currentAttack = nullptr; // not owned
    WEAPON* attackWeapon = nullptr;        // not owned
    int32_t attackPhase = -1;              // -1: no attack
    float attackClock = 0.0f;              // since the attack started; never reset between phases
    float attackPhaseEnd = 0.0f;
    std::vector<SAFEID> attackHits;

    // ---- State.
    SHOOTERMASTER* shooterMaster = nullptr; // not owned; null until a subclass applies one
    int32_t aiStrategy = AI_DUMB;
    uint32_t shooterFlags = 0;
    int32_t playerSlot = -1;  // -1: none
    int32_t inputDevice = -1; // -1: none; stays -1 while AI-controlled
    SAFEID camera;            // the player's SHOOTERCAMERA
    SAFEID followedAmmo;      // the projectile the camera follows
    SAFEID lockedTarget;      // what the shooter aims at; the camera looks there
    VECTOR3 cameraLookOffset; // added to its look point when the camera frames several players
    SAFEID followedProjectile;
    VECTOR3 eyeOffset{0.0f, 1.8f, 0.0f};
    SAFEID weapons[kShooterWeapons];
    VECTOR3 forward{0.0f, 0.0f, 1.0f};
    float heading = 0.0f; // degrees
    int32_t attackLocks = 0;
    int32_t repelLocks = 0;
    int32_t collisionLocks = 0;
    uint8_t movementStep = 0; // the pre-update steps the movement; the subclasses set it
    PHYSICLINK* bodyLink = nullptr; // owned by the physics manager
    IHEALTHINDICATOR* healthIndicator = nullptr; // not owned; set by the subclasses
    float blinkTimer = 0.0f;
    bool invulnerable = false;
    float damageMultiplier = 1.0f;
    float damageMultiplierTime = 0.0f; // below 0: no timer runs
    float scoreMultiplier = 1.0f;
    float scoreMultiplierTime = 0.0f;
    float shooterAge = 0.0f; // seconds stepped

    // Movement.
    VECTOR3 plannedVelocity;
    VECTOR3 fallVelocity;
    VECTOR3 correction;
    bool grounded = false;
    VECTOR3 groundNormal{0.0f, 1.0f, 0.0f};
    bool stuck = false;
    float stuckTimer = 0.0f;
    float steeringRadius = 0.0f;
    float steeringRamp = 0.0f;
    float movementBlockTimer = 0.0f;
    bool destructiblePushed = false;
    float pushCooldown = 0.0f;
    std::vector<COLLISIONCONTACT> levelContacts;        // level geometry and platforms
    std::vector<COLLISIONCONTACT> destructibleContacts; // destructibles and doors
    std::vector<COLLISIONCONTACT> characterContacts;    // other characters
    SAFEID feetTemplate;
    SAFEID feetInstance;
    VECTOR3 feetOffset;
    VECTOR3 feetScale{1.0f, 1.0f, 1.0f};
    int32_t feetKind = -1; // primitive kind of the feet template; 5 is a capsule
    SAFEPLACEFINDER safePlaceFinder = &ResetAgentToNavmesh;
    uint8_t healthColour[3] = {0, 0, 0}; // the colour last sent to the indicator

    SAFEID carriedTrap;

private:
    bool ShooterFlag(uint32_t bit) const { return (shooterFlags & bit) != 0; }
    void SetShooterFlag(uint32_t bit, bool on) { shooterFlags = on ? (shooterFlags | bit) : (shooterFlags & ~bit); }
    void StepBodyLink();
    void AttachFeetCollider();
    void ReleaseFeetCollider();
    void GatherFeetContacts();
    void KeepInView(float dt);
    // The nearest polygon with a growing box: (start, hy, start), +grow in x and z after each
    // miss, at most kNavMaxSearchGrowths growths. 0 (reported, naming the operation) when none.
    uint32_t NearestGrowing(dtNavMeshQuery* query, const VECTOR3& point, float start, float hy, float grow,
                            uint16_t exclude, const char* operation, VECTOR3& nearest);

    friend struct SHOOTERTEAMTESTLINKS; // breaks links by hand to show ValidateTeamLists sees it
    static SHOOTER* s_teamHeads[kShooterTeams];
    SHOOTER* m_teamPrev = nullptr;
    SHOOTER* m_teamNext = nullptr;
    int32_t m_teamList = TEAM_NONE;
    BTRUNNER* m_runner = nullptr;       // owned
    BLACKBOARD* m_blackboard = nullptr; // owned
    AISCRIPTS m_aiScripts;
    // Once a step: the weapon block timers run down and the weapons take the holder's opacity.
    void StepWeaponsAndDebuffs(float dt);
    // Animation: the first resource (slot 0) as a boned model, or null (before it is loaded).
    BONEDMODELRESOURCE* BonedModel() const;
    bool DecidesHit(int32_t attackerSlot) const;
    // The debuff, or this template for the debuff's type, has a script for its start (or end).
    bool HasDebuffScript(DEBUFFMASTER* debuff, bool start) const;
    float DebuffCap(DEBUFFMASTER* debuff) const;
    DEBUFFMAP m_activeDebuffs;
    DEBUFFMAP m_pendingDebuffs;
};

// The Detour query of the level's navigation mesh when it is built (or the one a test
// installed); null otherwise.
dtNavMeshQuery* ShooterNavQuery();
void SetShooterNavQuery(dtNavMeshQuery* query);
// The one filter the shooters' navigation queries share, as the last query left it.
const dtQueryFilter& ShooterQueryFilter();
// The avoidance query velocity planning uses for a template's obstacle-avoidance template: the
// one a test installed, else the template's Detour query; null without either.
SHOOTERAVOIDANCE* ShooterAvoidance(SHOOTERMASTER* templ);
void SetShooterAvoidance(SHOOTERAVOIDANCE* avoidance);

} // namespace vossik
