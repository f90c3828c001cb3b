#pragma once
// The base of every damageable actor: life and death, damage factors by damage type, the hit
// pipeline behind a block cone, scripted reactions, score for the killing player, revive and life
// recovery; its settings come from a "DSTR" template. Platforms, carried objects, shakes and
// moves live here too. Main thread.
#include "Scene/Actor.h"
#include "Scene/net/NetActor.h"
#include "ai/AIGame.h"
#include "collision/QuadTreeEntry.h"
#include "core/objects/CmdInfo.h"
#include "core/base/Rgb.h"
#include "game/common/GameClassType.h"
#include "game/common/GameTemplates.h"
#include "game/destructibles/DestructibleMaster.h"
#include "game/destructibles/GameNetVar.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vossik {

class DEBUFFMASTER;
class FIGHTER;
class GUICONTROL;
class INTERACTIONMASTER;
class SHOOTER;
class IGAMEPLAY;
class WORKTASKMASTER;
class WEAPONMASTER;

inline constexpr int32_t kDamageTypeNone = 5;

// The arguments of a hit.
struct HITINFO {
    int32_t attackerSlot = -1; // player slot 0..3, -1 when no player attacks
    VECTOR3 point;
    VECTOR3 direction; // from the attacker towards the target
    VECTOR3 normal;
    float power = 1.0f;
    float push = 0.0f;
    float damages[kDamageTypes] = {};
    DEBUFFMASTER* debuff = nullptr; // applied by characters
};

// One contact that game actors collect in their collision handlers.
struct COLLISIONCONTACT {
    SAFEID other;
    VECTOR3 normal;
    float depth = 0.0f;
    VECTOR3 point;
    bool dynamic = false;
    ACTOR* link = nullptr;
    int32_t value = 0;
};

// What the hit passes to OnHitReceived; nothing in the game fills or reads it.
struct HITRECEIVEDINFO {};

// A drop the host made at a kill: DIE carries them so that every peer makes the same ones.
struct DROPRECORD {
    uint8_t index = 0; // by the drop-index rule; DESTRUCTIBLE::kOwnDrop marks an own-list entry
    VECTOR3 position;
};

// Where a destructible offers its interactions, made once from its template. The centre lies in
// the actor's frame; a cylinder's radius is size.x, a box's half extents are size.
struct INTERACTIONAREA {
    int32_t shape = 0; // ACTIONTYPE
    VECTOR3 centre;
    VECTOR3 size;
};

struct SHAKEENTRY {
    int32_t slot = 0;
    float phase = 0.0f; // degrees
    VECTOR3 base;
    VECTOR3 amplitude;
    float speed = 0.0f; // degrees per second
};

class DESTRUCTIBLE : public ACTOR, public NETACTOR {
public:
    static constexpr int32_t kInteractions = 8;
    static constexpr int32_t kDrops = 8;
    static constexpr int32_t kReregisterSteps = 10;

    DESTRUCTIBLE();
    // Undoes every registration that may still name this actor: the user it holds, its colliders as
    // navmesh obstacles, the moved-obstacle list, its health bar and its quadtree entry.
    ~DESTRUCTIBLE() override;
    VSK_GAME_RUNNER_TYPE(s_runner, ACTOR)
    VSK_ACTOR_TYPE(ACTOR)
    static RUNNERCLASS s_runner;
    static ATTINFO s_attributes[];
    static CMDINFO s_commands[];
    const char* GetNetName() override { return "DESTRUCTIBLE"; }

    // ACTOR operations.
    // Scripts name "avatar" for the fighter using this actor and "killer" for the last player to
    // hit it; other names are the actor's.
    CMDBASE* FindObjectInMyContext(const char* name) override;
    bool CopyFrom(CMDBASE* source) override;
    void OnCreate() override;
    void SetPos(const VECTOR3& p) override;
    void SetResources(int32_t slot, const LITESTRING& text) override;
    void OnStep() override;
    void OnActivate() override;
    void OnDeactivate() override;
    void OnCollision(COLLISIONPAIR* pair) override;
    // A contact with another actor while carried: a hide actor lends its opacity; platforms,
    // destructibles, doors and fighters give the carrying fighter a contact.
    void OnCarriedContact(ACTOR* other, const VECTOR3& point);
    bool IsAlive() const override { return alive; }

    // Attribute setters, in table order.
    virtual void SetDestructibleTemplate(const LITESTRING& name);
    virtual void SetOnActivateVariationIndex(int32_t v) { onActivateVariationIndex = v; }
    virtual void SetMyOnDeath(const SCRIPTVALUE& s) { myOnDeath.Assign(s); }
    virtual void SetMass(float v) { mass = v; }
    virtual void SetEnableInteraction(bool on) { enableInteraction = on; }
    virtual void SetIndestructible(bool on) { indestructible = on; }
    virtual void SetImmortal(bool on) { immortal = on; }
    virtual void SetCanBePlatform(bool on) { canBePlatform = on; }
    virtual void SetBlockHitConeAngle(float v) { blockHitConeAngle = v; }
    virtual void SetInteraction(int32_t i, const LITESTRING& name);
    virtual void SetDropTemplatePowerups(bool on) { dropTemplatePowerups = on; }
    virtual void SetDropPos(const VECTOR3& v) { dropPos = v; }
    virtual void SetDropSelection(int32_t v) { dropSelection = v; }
    virtual void SetDropRadius(float v) { dropRadius = v; }
    virtual void SetDropPowerup(int32_t i, const LITESTRING& name);
    virtual void SetDropCount(int32_t i, int32_t v);
    virtual void SetDropSelectProbability(int32_t i, int32_t v);
    virtual void SetDropRelicId(int32_t i, int32_t v);

    const LITESTRING& GetDestructibleTemplate() const { return destructibleTemplateName; }
    int32_t GetOnActivateVariationIndex() const { return onActivateVariationIndex; }
    const SCRIPTVALUE& GetMyOnDeath() const { return myOnDeath; }
    float GetMass() const { return mass; }
    bool GetEnableInteraction() const { return enableInteraction; }
    bool GetIndestructible() const { return indestructible; }
    bool GetImmortal() const { return immortal; }
    bool GetCanBePlatform() const { return canBePlatform; }
    float GetBlockHitConeAngle() const { return blockHitConeAngle; }
    const LITESTRING& GetInteraction(int32_t i) const { return m_interactions.At(i).name; }
    bool GetDropTemplatePowerups() const { return dropTemplatePowerups; }
    const VECTOR3& GetDropPos() const { return dropPos; }
    int32_t GetDropSelection() const { return dropSelection; }
    float GetDropRadius() const { return dropRadius; }
    const LITESTRING& GetDropPowerup(int32_t i) const { return m_drops.At(i).powerup; }
    int32_t GetDropCount(int32_t i) const { return m_drops.At(i).count; }
    int32_t GetDropSelectProbability(int32_t i) const { return m_drops.At(i).probability; }
    int32_t GetDropRelicId(int32_t i) const { return m_drops.At(i).relicId; }
    uint32_t InteractionCount() const { return m_interactions.Count(); }
    uint32_t DropEntryCount() const { return m_drops.Count(); }

    // Operations the characters override.
    // This peer owns the actor; offline every actor is its own owner.
    virtual bool IsOwner() const;
    virtual bool RequestNavmeshUpdate() { return RegisterNavmeshObstacles(); }
    virtual void ReleasePhysics() {}
    virtual void ReapplyTemplate() {}
    virtual bool CanBeDamaged() { return true; }
    virtual void Die() {}
    virtual void StepWhileDead() {}
    virtual void OnHitReceived(const VECTOR3& point, const VECTOR3& direction, const VECTOR3& normal, float push,
                               float scale, HITRECEIVEDINFO& out)
    {
    }
    virtual bool SetLife(float value);
    virtual void ReceiveDamage(float amount, int32_t attackerSlot);
    virtual bool Kill();
    virtual void OnRevive() {}
    virtual bool KillEx(int32_t damageType);
    virtual bool HitMe(float amount);
    virtual const char* GetDamageType() const;
    virtual bool KilledByShooter() const;
    virtual float GetLifePercentage() const;
    virtual bool Revive();
    virtual bool OverrideDamageFactors(const char* name);
    virtual void Hit(const HITINFO& hit);
    virtual bool NeedsNetworkSync() const { return true; }
    // Sent relative to player 0 while the players ride a vehicle; spirits ask their template.
    virtual bool IsVehicleEnemy() const { return false; }
    // Whether damage a peer's player does here counts for that player (not so on a fighter:
    // players do not score on each other).
    virtual bool CreditsPlayerDamage() const { return true; }
    virtual float GetTimeBeforeRecovery() const { return master ? master->GetTimeBeforeRecovery() : 0.0f; }
    virtual float GetLifeRecoveredPerSecond() const { return master ? master->GetLifeRecoveredPerSecond() : 0.0f; }
    // The drops of a death (CreatePowerUpDrops).
    virtual void DropPowerups();
    // The deciding peer's DIE, which every copy replays: the drop records, the attacker, the
    // hit-by-player flags and its spree. The host sends it to every peer; another peer to the
    // host, which passes it on.
    void SendDie(int32_t attackerSlot);

    void Damage(float amount, int32_t attackerSlot);
    void SetLifeValue(float value);
    void StartDeath(int32_t attackerSlot);
    void RecoverLife(float dt);
    float GetLifeFraction() const;
    // Applies the template's values to the actor (life, factors, platform state, physics,
    // default interactions).
    void SetDestructibleAttributesFromTemplate();
    DESTRUCTIBLEMASTER* GetMaster() const { return master; }
    void ReviveAndBroadcast(bool broadcast);

    // Platforms and navigation obstacles.
    // A platform's colliders as obstacles where it stands now, from where moves are measured;
    // false for an actor that cannot be a platform.
    bool RegisterNavmeshObstacles();
    void CheckObstacleMoved();
    void StepShakes(float dt);
    void StepMoveTo(float dt);
    bool ShakeResource(int32_t slot, float speed, const VECTOR3& amplitude);
    bool MoveTo(const VECTOR3& localTarget, float duration);
    bool RemoveColliderResources();
    // An effect of that template played once, placed in the actor's frame and turned by angle
    // after the actor's turn (z-order 10, the actor's light mask); false when no effect has that
    // name.
    bool CreateMyFX(const char* name, const VECTOR3& localPosition, const QUATERNION& angle);
    // A weapon actor of that template placed in this actor's frame (turned by angle after the
    // actor's own turn) and activated; its handle,
    // null when the scene cannot make one. It and the weapon and ammo commands live beside the
    // weapons (weapons/DestructibleArms.cpp).
    SAFEID CreateWeaponActor(WEAPONMASTER* templ, const VECTOR3& localPosition, const QUATERNION& angle);
    // The name counter of those weapons, apart from the shooters' slots; back to 0 after 10000.
    static int32_t s_weaponActorCounter;
    // Where something attached to a slot sits: at a named bone of a skinned slot, at the slot's
    // resource, or, with no resource, at the actor itself; offset is in the frame found.
    void GetAttachPointTransform(int32_t slot, const char* bone, const VECTOR3& offset, VECTOR3& position,
                                 QUATERNION& rotation) const;
    // The platforms that moved since their obstacles were registered, oldest first.
    static const std::vector<DESTRUCTIBLE*>& MovedObstacles();
    static void ClearMovedObstacles();

    // Script commands, in table order.
    // CreateWeapon(template, local position, angle) gives the new weapon actor's id, or the null id
    // when the template is not found.
    virtual void CmdCreateWeapon(SRESULT& result, const CMDARGS& args);
    virtual void CmdShakeResource(SRESULT& result, const CMDARGS& args);
    virtual void CmdCreateMyFX(SRESULT& result, const CMDARGS& args);
    virtual void CmdKill(SRESULT& result, const CMDARGS& args);
    virtual void CmdKillEx(SRESULT& result, const CMDARGS& args);
    virtual void CmdHitMe(SRESULT& result, const CMDARGS& args);
    virtual void CmdKilledByShooter(SRESULT& result, const CMDARGS& args);
    virtual void CmdCreatePowerUp(SRESULT& result, const CMDARGS& args);
    virtual void CmdMoveTo(SRESULT& result, const CMDARGS& args);
    // CreateAmmo(template, local position) fires one shot of the ammo from that point straight
    // ahead (aimed 10 units out), as the actor's own shot when it is a shooter.
    virtual void CmdCreateAmmo(SRESULT& result, const CMDARGS& args);
    virtual void CmdClearColliders(SRESULT& result, const CMDARGS& args);
    virtual void CmdGetDamageType(SRESULT& result, const CMDARGS& args);
    // BlockInteractions(seconds) offers nothing for that long.
    virtual void CmdBlockInteractions(SRESULT& result, const CMDARGS& args);
    virtual void CmdStartWork(SRESULT& result, const CMDARGS& args);
    virtual void CmdSetDefaultInteractive(SRESULT& result, const CMDARGS& args);
    virtual void CmdIsAlive(SRESULT& result, const CMDARGS& args);
    virtual void CmdSetLife(SRESULT& result, const CMDARGS& args);
    virtual void CmdGetLifePercentage(SRESULT& result, const CMDARGS& args);
    virtual void CmdRevive(SRESULT& result, const CMDARGS& args);
    virtual void CmdRequestNavmeshUpdate(SRESULT& result, const CMDARGS& args);
    virtual void CmdDestroy(SRESULT& result, const CMDARGS& args);
    virtual void CmdOverrideDamageFactors(SRESULT& result, const CMDARGS& args);
    virtual void CmdIsOwner(SRESULT& result, const CMDARGS& args);

    // ---- Replication (DestructibleReplication.cpp). Online means a connected session.
    static constexpr float kDamageBatchTime = 0.5f;
    // DIE, DESTROY, DESTRUCTIBLEDAMAGE, On33SCRIPT, On66SCRIPT, REVIVEDESTRUCTIBLE and KILL; a
    // message cut short applies nothing, other kinds are ignored.
    void OnInternalMsg(int32_t peer, NETMSG& message) override;
    // DESTRUCTIBLEDAMAGE and KILL are copies' reports to the host: any peer of the session.
    bool AcceptsInternalFrom(int32_t peer, uint8_t kind) override;
    // DESTRUCTIBLEDAMAGE to the host when this peer does not own the actor; the batch empties.
    void SendDamage();
    // A copy that does not own the actor: its local players' damage joins the batch for the host.
    void BatchDamage(float amount, int32_t attackerSlot);
    // The batch timer runs down and sends at 0.
    void StepDamageBatch(float dt);
    // Script: the actor removed without a death, on every peer. Not the host of a connected
    // session: false, nothing changes. Else DESTROY (online), then the removal; the actor is
    // deleted unless the scene is locked.
    bool Destroy();
    void RemoveFromScene();
    // In a drop index, marks an entry of the actor's own list while plain indices name the
    // template's (DropTemplatePowerups on, with a template): the own pass would otherwise make
    // the template's entry of the same index, or nothing.
    static constexpr int32_t kOwnDrop = 0x80;
    // One drop of the index's entry (drop-index rule) at p, made the same on every peer; null
    // when the index names no entry or the scene cannot make one.
    virtual ACTOR* CreatePowerUpActor(int32_t index, const VECTOR3& p, int32_t relicId);
    // The power-up name and the drop origin (world) of a drop index, an entry of the template's
    // list, or of the actor's own with kOwnDrop set (or the template's list not in use); false
    // when it names no entry.
    bool ResolveDrop(int32_t index, const LITESTRING*& name, VECTOR3& origin) const;
    // A message kind without payload to every peer, when registered.
    void SendKindToAll(uint8_t kind);
    void SendKindToHost(uint8_t kind);
    // The player slot is played on this machine (it has a profile and the profile is local).
    static bool IsLocalPlayerSlot(int32_t slot);
    // The first player slot whose profile plays on that peer, whom the host credits for damage
    // the peer reports; -1 for none.
    static int32_t PlayerSlotOfPeer(int32_t peer);
    static bool IsOnline();
    // The host, which decides deaths and removals: this peer offline, the host of the session,
    // or a machine creating one.
    static bool IsHostPeer();
    // A peer's message the game's rules do not let it send for this actor: dropped, and logged
    // the first time for each sender and kind of refusal (NETMAN::FirstRefusal).
    enum REFUSAL : uint8_t {
        REFUSE_NONE = 0,
        REFUSE_DAMAGE,      // a damage amount that is not finite or out of range
        REFUSE_KILL,        // a kill of an actor the peer does not own, whose life the host has not seen run out
        REFUSE_REVIVE,      // a revive with no fighter of the sender's beside the fallen
        REFUSE_NO_FIGHTER,  // damage from a peer that has no fighter to deal it
        REFUSE_OWN_TEAM,    // damage to the sender's team mate, which its weapons pass through
        REFUSE_OUT_OF_REACH, // damage to an actor farther than the sender's weapons reach
        REFUSE_OUT_OF_LINE, // damage to an actor that level geometry hides from the sender's fighter
        REFUSE_OVER_BUDGET, // more damage than the sender's weapons deal in the time since its last report
        REFUSE_DEATH_CREDIT, // a death from a non-host crediting another peer's player, or a spree past the limit
        REFUSE_DEBUFF,      // a debuff from a member for another peer's player or for none
        REFUSE_NO_FIRE,     // damage while the host saw the sender's fighter deal none since its last report
        REFUSE_DIE_NOT_HOST, // at a client, a death from a peer other than the host
    };
    // The slot's profile plays on that peer.
    static bool PlaysOnPeer(int32_t slot, int32_t peer);
    // A DIE's credits: from the host any; from another peer only its own players; a spree
    // within the game's limit.
    static bool CreditsOfDeathAllowed(int32_t peer, int32_t attacker, const bool (&hit)[kPlayers],
                                      int32_t spree);
    static const char* RefusalText(REFUSAL refusal);
    void RefuseFromPeer(int32_t peer, REFUSAL refusal);
    // At the host, a peer's damage report held against that peer's fighters: REFUSE_NONE when one
    // of them could have dealt it (and it is charged to that fighter), else why not.
    REFUSAL ChargeToSender(int32_t peer, float amount);
    // At the host: could this fighter, the reporting peer's, have dealt `amount` to the target?
    // REFUSE_NONE charges it to the fighter's budget. Only fighters deal reported hits.
    virtual REFUSAL ChargeReportedHit(const DESTRUCTIBLE& target, float amount);
    // The most a point of raw weapon damage becomes on this actor: its largest factor, its
    // received-damage multiplier and its template's player factor.
    float MostDamageTaken() const;
    // At the host: whether a peer may end this actor by KILL, though it neither owns it nor has the
    // host seen its life run out (the capturable spirit its trap holds).
    virtual bool KilledByPeersTrap(int32_t) const { return false; }

    LIFESPEEDNETVAR* lifeVar = nullptr; // owned by the variable list
    float batchTimer = 0.0f;
    float batchTotal = 0.0f;
    int32_t batchDamageType = kDamageTypeNone;
    bool killSent = false; // once set, lethal batches wait for their timer
    std::vector<DROPRECORD> dropRecords; // the host's drops of the last kill

    // Template.
    LITESTRING destructibleTemplateName;
    DESTRUCTIBLEMASTER* master = nullptr; // not owned; null until applied

    // Attributes.
    int32_t onActivateVariationIndex = 0;
    SCRIPTVALUE myOnDeath;
    float mass = 10.0f;
    bool enableInteraction = true;
    bool indestructible = false;
    bool immortal = false;
    bool canBePlatform = false;
    float blockHitConeAngle = 0.0f;
    bool dropTemplatePowerups = true;
    VECTOR3 dropPos{0.0f, 1.0f, 0.0f};
    int32_t dropSelection = DROP_ALL;
    float dropRadius = 1.0f;

    // Life and damage.
    bool alive = true;
    float life = 1.0f;
    float maxLife = 1.0f;
    DAMAGEFACTORS damageFactors{{1.0f, 1.0f, 1.0f, 1.0f, 1.0f}};
    float receivedDamageMultiplier = 1.0f;
    float minDamage = 0.0f;
    float invulnerabilityTimer = 0.0f;
    int32_t lastDamageType = kDamageTypeNone;
    int32_t lastAttackerSlot = -1;
    bool hitByPlayer[kPlayers] = {};
    float lastHitTime = 0.0f;
    float lastHitDamage = 0.0f;
    bool wasHit = false;
    float lastOnHitTime = 0.0f;
    float speedFactor = 1.0f;
    float weakPointHeight = 1.6f;
    bool frozen = false;
    bool unregisterAtDeath = false;

    // Platforms, carried objects, shakes and moves.
    QUADTREEENTRY quadEntry;
    bool navRegistered = true;
    VECTOR3 navReferencePos;
    int32_t stillSteps = 0;
    bool inMovedList = false;
    SAFEID carrier;
    std::vector<SHAKEENTRY> shakes;
    VECTOR3 moveStart;
    VECTOR3 moveTarget;
    float moveElapsed = -1.0f;
    float moveDuration = 0.0f;

    // ---- Drops, health bar and score popup (characters/DestructibleDrops.cpp).
    static constexpr float kHealthBarTime = 3.0f;
    static constexpr int32_t kHudZSort = 20;
    static constexpr int32_t kPowerUpNameLimit = 10000;
    // Empties the drop records; then, unless a client of a session, one pass over the template's
    // list (no relic tests) and one over the actor's own (with them).
    void CreatePowerUpDrops();
    // The drop when its relic is not held by every player (AI ones too), its template exists and
    // is below its instance limit.
    void CreateDropIfAllowed(int32_t index, const VECTOR3& p, int32_t relicId);
    // False for relic 0; else whether every human-driven player slot with a profile and a
    // shooter holds one of the relic's bits in its profile flags, so a drop of it would be wasted;
    // true without a game or profiles.
    static bool IsRelicOwnedByAll(int32_t relicId);
    // "_pwups/%d" from the counter every destructible shares; 10000 is used, then 0 again.
    static std::string NextPowerUpName();
    static int32_t s_powerUpCounter;
    // The power-up named so in this actor's frame, active; the null handle without that template.
    SAFEID CreatePowerUp(const char* name, const VECTOR3& localPosition);
    void ShowHealthBar();
    void UpdateHealthBar(float dt);
    void CloseHealthBar();
    bool RemoveHealthBar();
    // The killer's popup of S points in its colour, over the actor, when the template shows
    // scores; a player's kill shows the multiplier (spree times the shooter's own) beside it when
    // above 1.
    void ShowScorePopup(ACTOR* shooter, float score, const RGB& colour);
    // The configuration's colour of the character a player slot has chosen; white without one.
    static RGB KillerColour(int32_t slot);
    // Gives the player in that slot a kill's score (the caller has checked the slot holds one):
    // the popup (a person's only) and the stat, times the killer's own multiplier and, for a
    // score, its spree.
    void CreditKiller(IGAMEPLAY& game, int32_t attackerSlot, float score, STATSTYPE type);
    SAFEID healthBar;          // the progress bar in the HUD; null when none
    float healthBarTimer = 0.0f;
    // ---- Interactions and work tasks (characters/DestructibleInteraction.cpp).
    // Bits of an interaction's InteractionOptions: each adds a condition on the target.
    enum INTERACTIONOPTION : int32_t {
        IO_FRONT = 0x01,          // the shooter stands in front of the target
        IO_BEHIND = 0x02,         // the shooter stands behind the target
        IO_TARGETALIVE = 0x04,    // the target lives
        IO_TARGETDEAD = 0x08,     // the target is dead
        IO_TARGETFIGHTER8 = 0x10, // the target is a fighter with ability bit 8
        IO_NOPILOT = 0x20,        // a vehicle target has no pilot
        IO_FREECOPILOT = 0x40,    // a vehicle target has a free copilot seat
        IO_NOTABOARD = 0x80,      // the shooter is not aboard a vehicle target
    };
    static constexpr float kNoFocus = 3.4028235e38f;
    static constexpr int32_t kHintZSort = 20;
    // The first entry whose template the shooter may use; none while disabled, blocked or working.
    virtual INTERACTIONMASTER* GetInteractionFor(SHOOTER* shooter);
    // No class gives a second interaction.
    virtual INTERACTIONMASTER* GetExtraInteractionFor(SHOOTER* shooter) { return nullptr; }
    static bool CanUseInteraction(INTERACTIONMASTER* templ, DESTRUCTIBLE* target, SHOOTER* shooter);
    // The seat conditions among those options (IO_NOPILOT, IO_FREECOPILOT, IO_NOTABOARD) for that
    // user; only vehicles have seats, so anything else meets them all.
    virtual bool MeetsSeatOptions(int32_t options, const SHOOTER* user) const { return true; }
    // measure: the squared horizontal distance (cylinder) or the penetration depth (box); the two
    // are compared as they are. Outside, measure 0, without an area.
    bool IsInInteractionArea(SHOOTER* shooter, float& measure) const;
    bool OfferInteraction(FIGHTER* fighter);
    // Ends a running work (the user back to IDLE), forgets user and interactions, closes the hint.
    void ReleaseInteractionUser();
    void ShowInteractionHint(INTERACTIONMASTER* primary, INTERACTIONMASTER* secondary);
    void PlaceInteractionHint();
    void CloseInteractionHint();
    // The area where a fighter is offered the interactions: made once from the template's
    // ActionType, ActionPos and ActionScale; kept after that.
    void CreateInteractionArea();
    // Script: the user works for the task's time, its bar over the actor. False when no work task
    // has that name; true otherwise, also when no fighter focuses this.
    bool StartWork(const char* name);
    void StepWork(float dt);
    // The block timer, the AI-user release, the offers to the players and the hint's place.
    void StepInteraction(float dt);
    bool IsWorking() const { return workRemaining > 0.0f; }
    FIGHTER* GetInteractionUser() const;
    // The same, as a script sees it ("avatar").
    CMDBASE* InteractionUserObject() const;
    // The resolved template of entry i; null outside the list, or when the entry is empty or
    // names none.
    INTERACTIONMASTER* GetInteractionTemplate(int32_t i) const;
    // The hint text for that pair: the primary's use text, and the secondary's on a second line
    // (by the four rows of present and absent texts).
    static std::u16string InteractionHintText(INTERACTIONMASTER* primary, INTERACTIONMASTER* secondary);
    void CreateWorkingGroup();
    void CloseWorkingGroup();
    // The user's focus is let go and forgotten.
    void ReleaseUserFocus();

    std::unique_ptr<INTERACTIONAREA> interactionArea; // none until first needed
    float interactionBlockTimer = 0.0f;
    SAFEID interactionUser; // the fighter focusing this
    INTERACTIONMASTER* primaryInteraction = nullptr;   // not owned
    INTERACTIONMASTER* secondaryInteraction = nullptr; // not owned
    SAFEID hintGroup;
    SAFEID hintLabel;
    float workRemaining = 0.0f;
    float workTotal = 0.0f;
    SAFEID workTask;
    SAFEID workGroup;
    SAFEID workBar;

protected:
    // The area test of a point against the area centred at c (the area exists).
    bool TestInteractionArea(const VECTOR3& c, const VECTOR3& position, float& measure) const;
    // The hint group and its label; null (both forgotten) when either cannot be had.
    GUICONTROL* GetInteractiveItems(GUICONTROL** label);
    void RunActorScript(const SCRIPTVALUE& script);
    void JoinQuadTree(bool collect);
    void LeaveQuadTree();
    void LeaveMovedList();

private:
    TEMPLATELIST<NAMEENTRY, kInteractions> m_interactions;
    INTERACTIONMASTER* m_interactionTemplates[kInteractions] = {}; // not owned
    TEMPLATELIST<DROPENTRY, kDrops> m_drops;
};

} // namespace vossik
