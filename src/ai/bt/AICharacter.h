#pragma once
// What behaviour trees, their leaves and the blackboard reach of the character they run on. The
// game's character implements it; this area sits below the game and knows it only through here.
// Besides the actor state it reads through virtual calls, the interface carries the state the
// leaves change (combat target, run speed, velocity planning, the picked marker, the
// path-following agent): one bookkeeping for the game's character and the tests' stand-ins.
#include "core/SafeId.h"
#include "math/Quaternion.h"
#include "math/Vector.h"

#include <cstdint>
#include <memory>

class dtQueryFilter;

namespace vossik {

class BLACKBOARD;
class BTRUNNER;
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
    bool PlanPathTo(const VECTOR3& point);
    // Onto the nearest polygon to the point (same growing search); agent reset, position set.
    bool TeleportToNavmesh(const VECTOR3& point);
    // Corners within SteeringRadius x 30 of the agent, then the smooth steering as move direction.
    void FollowPath();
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

private:
    IAICHARACTER* m_combatTarget = nullptr; // not owned
    int32_t m_threatCount = 0;              // characters whose combat target this is
    std::unique_ptr<NAVAGENT> m_agent;
};

// The default navigation-changed handler: RefreshNavigation.
void DefaultNavigationHandler(IAICHARACTER& character);

// The network game is active (a connected session).
bool IsNetworkGameActive();
// The local peer index (0 without a network manager).
int32_t LocalPeerIndex();

} // namespace vossik
