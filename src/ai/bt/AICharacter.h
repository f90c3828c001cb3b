#pragma once
// What behaviour trees, their leaves and the blackboard reach of the character they run on. The
// game's character implements it; this area sits below the game and knows it only through here.
// Besides the actor state it reads through virtual calls, the interface carries the state the
// leaves change (combat target, run speed, velocity planning, the picked marker, the
// path-following agent): one bookkeeping for the game's character and the tests' stand-ins.
#include "core/objects/SafeId.h"
#include "core/objects/ScriptValue.h"
#include "math/Quaternion.h"
#include "math/Vector.h"

#include <cstdint>
#include <memory>

class dtQueryFilter;

namespace vossik {

class BITSTREAM;
class BLACKBOARD;
class BTACTION_SPAWN_SPIRIT;
class BTRUNNER;
class NETMSG;
class SQUAD;
class CMDBASE;
class IAICHARACTER;
class IAIMARKER;
struct NAVAGENT;

// How the character's movement step steers around the others.
enum VELOCITYPLANNING : int32_t { VP_NONE = 0, VP_AVOID_TEAM = 1, VP_AVOID_ALL = 2 };

// The character template's movement values the leaves read.
struct AIMOVETEMPLATE {
    float runSpeed = 3.0f;
    int32_t velocityPlanning = VP_NONE;
    float steeringRadius = 1.0f;
};

// How the character is driven: not at all, by its behaviour tree, or by its squad.
inline constexpr int32_t kStrategyDumb = 0;
inline constexpr int32_t kStrategyBehaviorTree = 1;
inline constexpr int32_t kStrategyFollowSquad = 2;

// The numbers of the fighter's AI states (the squads and the vehicles set or test them); any
// other number: the fighter does nothing of its own.
enum AISTATE : int32_t {
    AISTATE_IDLE = 1,
    AISTATE_FOLLOW = 2,          // keeping near the first player
    AISTATE_BOARD = 4,           // walking to the vehicle it holds, to board it
    AISTATE_ENTER_ROOM = 5,      // walking into the players' room
    AISTATE_HOLD_TARGET = 6,
    AISTATE_REVIVE = 7,
    AISTATE_LEAVE_FORBIDDEN = 8, // walking off ground it may not stand on
};

// The character template's scripts and values the combat and spirit leaves use.
struct AISCRIPTS {
    static constexpr int kAttackScripts = 10;
    SCRIPTVALUE onAttack[kAttackScripts];
    int32_t onAttackCount = 0;
    SCRIPTVALUE onBuff, onDebuff, onTrailTick, onStartAbsorb, onEndAbsorb, onAbsorption;
    bool canBeAbsorbed = false;
    float energyTransfered = 0.0f;
};

// Called with the character after the navigation mesh swapped rebuilt tiles in.
using NAVHANDLER = void (*)(IAICHARACTER& character);

class IAICHARACTER {
public:
    IAICHARACTER();
    // Leaves its combat target's threat count as it found it; the active characters that
    // target it drop it.
    virtual ~IAICHARACTER();
    IAICHARACTER(const IAICHARACTER&) = delete;
    IAICHARACTER& operator=(const IAICHARACTER&) = delete;

    // The character as a scriptable object (its name and handle).
    virtual CMDBASE* AsObject() = 0;
    // The peer that owns the character and drives its tree.
    virtual uint8_t GetOwnerPeer() const = 0;
    // The value paired with key among the template's behaviour-tree key/value pairs (exact
    // match, first one wins); null when the template has none.
    virtual const char* FindBehaviorTreeValue(const char* key) = 0;
    // Null while no template was applied.
    virtual BLACKBOARD* GetBlackboard() = 0;
    // Null when the character runs no tree.
    virtual BTRUNNER* GetRunner() = 0;
    // The navigation mesh swapped tiles in: runs the navigation-changed handler.
    virtual void OnNavigationChanged() { navigationHandler(*this); }

    // ---- Actor state.
    virtual VECTOR3 GetPosition() const { return VECTOR3(); }
    virtual void SetPosition(const VECTOR3&) {}
    // By reference, as the actor's own: the game's character overrides both with one function.
    // Characters without a rotation of their own face the default direction.
    virtual const QUATERNION& GetRotation() const;
    virtual void SetRotation(const QUATERNION&) {}
    VECTOR3 GetForward() const { return GetRotation().GetForward(); }
    virtual VECTOR3 GetVelocity() const { return VECTOR3(); }
    virtual void SetVelocity(const VECTOR3&) {}
    virtual bool IsAlive() const { return true; }
    // Driven by the AI rather than by a player's input.
    virtual bool IsAIControlled() const { return true; }
    // The network id of its replicated part; unset when not registered.
    virtual SAFEID GetNetId() const { return SAFEID(); }
    // Circle and Follow call it at their start: the player character enters its AI-driven state.
    virtual void EnterAIControlledState() {}
    // Desired velocity = direction x run speed.
    virtual void SetMoveDirection(const VECTOR3& direction) { desiredVelocity = direction * runSpeed; }

    // ---- Life and combat (the destructible part; the defaults are an indestructible dummy).
    virtual float CharacterLife() const { return 1.0f; }
    virtual float CharacterMaxLife() const { return 1.0f; }
    // Stores the life as given; no clamp.
    virtual void SetCharacterLife(float) {}
    virtual void KillCharacter() {}
    // The health bar for a few seconds.
    virtual void ShowCharacterHealthBar() {}
    virtual bool IsCharacterIndestructible() const { return false; }
    virtual void SetCharacterIndestructible(bool) {}
    // Set by every accepted hit; cleared by a spirit's movement step.
    virtual bool WasJustHit() const { return false; }
    virtual int32_t GetCharacterVariationIndex() const { return -1; }
    virtual void SetCharacterVariationIndex(int32_t) {}
    // The template's scripts; null when the character has no template.
    virtual const AISCRIPTS* GetAIScripts() const { return nullptr; }
    virtual void SetAIStrategy(int32_t) {}
    virtual int32_t GetAIStrategy() const { return kStrategyBehaviorTree; }
    // Active in the scene.
    virtual bool IsCharacterActive() const { return true; }
    virtual bool IsInvisible() const { return false; }

    // ---- Spirits.
    virtual bool IsSpirit() const { return false; }
    // Its shot hit a character of another team this step.
    virtual bool IsAttackConnected() const { return false; }
    // Applies the spirit template; an empty name applies none.
    virtual void SetSpiritTemplate(const char*) {}
    // Leaves the Spawn Spirit node that made it (the spirit calls it when it is deactivated,
    // dies or goes); the link is cleared, so a second call does nothing.
    void LeaveSpawnLeaf();

    // ---- Fighters (AI state machine and squad targets).
    virtual int32_t GetAIState() const { return AISTATE_IDLE; }
    virtual void SetAIState(int32_t) {}
    virtual int32_t GetSavedAIState() const { return AISTATE_IDLE; }
    virtual void SetSavedAIState(int32_t) {}
    virtual SAFEID GetAITarget() const { return SAFEID(); }
    virtual void SetAITarget(const SAFEID&) {}
    // The player squad gave the character its target (at every update, changed or not).
    virtual void OnCombatTargetChanged(const SAFEID&) {}
    virtual SAFEID GetReviveTarget() const { return SAFEID(); }
    virtual void SetReviveTarget(const SAFEID&) {}
    // Ability bit 3.
    virtual bool CanRevive() const { return false; }
    virtual float GetWeaponRange() const { return 10.0f; }
    // Where squads measure from: the vehicle it rides, else itself.
    virtual VECTOR3 GetRidePosition() const { return GetPosition(); }
    // The character's handle in the scene's table (its object's handle).
    SAFEID GetSafeId();

    // ---- Actor services (defaults through the scene's actor when the object is one).
    virtual VECTOR3 GetCharacterScale() const;
    virtual VECTOR3 GetUp() const { return GetRotation().GetUp(); }
    virtual VECTOR3 GetRight() const { return GetRotation().GetRight(); }
    // A behaviour of the actor's queue by name with its argument text; every queued one deleted.
    virtual void QueueCharacterBehavior(const char* name, const char* text);
    virtual void DeleteCharacterBehaviors();
    // Activation and deactivation by hand, and active now.
    virtual void ActivateCharacter();
    // The owner's spawner (an id whose index is above 0 that resolves to one) adopts the actor.
    virtual void AddToOwnSpawner(CMDBASE* spawned);
    // To every other peer as an internal message of the character's replicated part.
    virtual void SendInternalMsg(NETMSG& message);

    // ---- Targeting.
    // Moves one threat from the old target's count to the new one's (either may be null).
    void SetCombatTarget(IAICHARACTER* target);
    IAICHARACTER* GetCombatTarget() const { return m_combatTarget; }
    int32_t GetThreatCount() const { return m_threatCount; }
    // The local peer drives this character.
    bool IsLocallyOwned() const;

    // ---- Turning. Steps are in degrees.
    // Turns the heading toward the horizontal part of direction; opposite headings turn one way.
    void TurnTowards(const VECTOR3& direction, float step);
    // Turns the forward vector toward the 3D direction and rebuilds an upright orientation.
    void TurnAndPitchTowards(const VECTOR3& direction, float step);

    // ---- Navigation (the current navigation mesh; nothing happens without one).
    // The one shared filter with the character's two switches applied.
    dtQueryFilter* QueryFilter() const;
    // The agent's polygon again (blocked ones unless avoided), the agent reset at the position.
    void RefreshNavigation();
    // Nearest polygon to the point (1, 10, 1, grown by 5 in x and z up to 10 tries), then a
    // corridor of at most 64 polygons from the agent's polygon; the point becomes the target.
    // On failure the corridor is cut to the agent's own polygon.
    virtual bool PlanPathTo(const VECTOR3& point);
    // Onto the nearest polygon to the point (same growing search); agent reset, position set.
    virtual bool TeleportToNavmesh(const VECTOR3& point);
    // Corners within SteeringRadius x 30 of the agent, then the smooth steering as move direction.
    virtual void FollowPath();
    NAVAGENT& Agent() { return *m_agent; }
    const NAVAGENT& Agent() const { return *m_agent; }

    int32_t team = 0;                       // 0 "Player0", 1 "Player1", 2 "Ai0"
    float runSpeed = 0.0f;                  // the factor of SetMoveDirection
    int32_t velocityPlanning = VP_NONE;
    uint8_t faceMovement = 0;               // the movement step turns the heading toward the velocity
    uint8_t avoidBlocked = 0;               // queries exclude blocked polygons
    uint8_t avoidRestricted = 0;            // ... and restricted ones
    VECTOR3 desiredVelocity;                // what SetMoveDirection asked for
    IAIMARKER* pickedMarker = nullptr;      // not owned; set by Pick Marker, cleared by Release Marker
    AIMOVETEMPLATE moveTemplate;
    NAVHANDLER navigationHandler;           // default: RefreshNavigation
    bool buffed = false;                    // written by Buff and Debuff only
    int32_t generation = 0;                 // split copies count up from 0
    bool beingAbsorbed = false;
    BTACTION_SPAWN_SPIRIT* spawnLeaf = nullptr; // the node that spawned it, not owned
    SQUAD* squad = nullptr;                 // the squad it is a member of, not owned

private:
    IAICHARACTER* m_combatTarget = nullptr; // not owned
    int32_t m_threatCount = 0;              // characters whose combat target this is
    std::unique_ptr<NAVAGENT> m_agent;
};

// The default navigation-changed handler, run after the character is moved by anything else:
// RefreshNavigation puts the agent back under it.
void DefaultNavigationHandler(IAICHARACTER& character);

// The network game is active (a connected session).
bool IsNetworkGameActive();
// The local peer index (0 without a network manager).
int32_t LocalPeerIndex();

} // namespace vossik
