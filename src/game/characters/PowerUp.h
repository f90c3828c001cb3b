#pragma once
// The pickable power-up ("Powerup"): dropped by destructibles or placed in a map, it glides to
// ground the first player can reach (optionally spinning) or, as an orb, flocks with the other
// orbs toward the nearest human player; it lives for its template's LifeTime, blinks for 6 s and
// goes. Fighters collect it by touch. On the authority (alone, or the host of a session) it
// decides its expiry and its owner; the copies follow KILLPOWERUP and POWERUPTARGET. Main thread.
#include "Scene/Actor.h"
#include "Scene/net/NetActor.h"
#include "core/objects/CmdInfo.h"
#include "core/text/LiteString.h"
#include "game/common/GameClassType.h"
#include "game/characters/PowerUpMaster.h"
#include "game/common/CubicSegment.h"

#include <boost/intrusive/list.hpp>

#include <cstdint>

namespace vossik {

class SHOOTER;

using POWERUPLISTHOOK = boost::intrusive::list_base_hook<boost::intrusive::link_mode<boost::intrusive::safe_link>>;

class POWERUP : public ACTOR, public NETACTOR, public POWERUPLISTHOOK {
public:
    using ACTIVELIST = boost::intrusive::list<POWERUP, boost::intrusive::base_hook<POWERUPLISTHOOK>>;

    static constexpr float kBlinkTime = 6.0f;
    static constexpr float kGlideRate = 0.2f;          // of the glide per second: 5 s in all
    static constexpr float kOwnerHeight = 1.5f;        // an orb flies to this point above its owner
    static constexpr float kGroundPush = 20.0f;        // upward force of an orb below its ground
    static constexpr uint16_t kPlacementExclude = 2;   // the blocked flag: no resting under props
    static constexpr int32_t kPlacementSearches = 5;
    static constexpr int32_t kPlacementPathPolys = 64;

    POWERUP();
    // Leaves the list of active power-ups.
    ~POWERUP() override;
    VSK_GAME_RUNNER_TYPE(s_runner, ACTOR)
    VSK_ACTOR_TYPE(ACTOR)
    static RUNNERCLASS s_runner;
    static ATTINFO s_attributes[];
    static CMDINFO s_commands[];
    const char* GetNetName() override { return "POWERUP"; }

    // ---- ACTOR operations.
    // The actor's copy, then the template name and the relic id.
    bool CopyFrom(CMDBASE* source) override;
    // Registers the net id; a template named before creation is applied. Every power-up has a net
    // id, so the host's removal and owner reach its copies.
    void OnCreate() override;
    void OnStep() override;
    void OnActivate() override;
    void OnDeactivate() override;
    // KILLPOWERUP and POWERUPTARGET from the host; from another peer they are reported and
    // dropped; other kinds and cut messages are ignored.
    void OnInternalMsg(int32_t peer, NETMSG& message) override;

    // ---- Attributes. Once created, an unknown name is reported and leaves no template.
    // As for destructibles: before creation only the name is kept; the lookup happens once created.
    virtual void SetPowerUpTemplate(const LITESTRING& name);
    virtual void SetDropRelicId(int32_t v) { dropRelicId = v; }
    const LITESTRING& GetPowerUpTemplate() const { return templateName; }
    int32_t GetDropRelicId() const { return dropRelicId; }
    POWERUPMASTER* GetMaster() const { return master; }

    // What drives an orb this step: the owner's pull, or the flock's rules with the origin pull
    // and the ground push; the counts say which orbs took part in each average.
    struct ORBSTEERING {
        VECTOR3 force;
        bool attracted = false; // an owner was found or kept
        int32_t cohesion = 0;
        int32_t alignment = 0;
        int32_t separation = 0;
    };
    // Steps 1 to 4 of the flocking: the owner (kept, or chosen on the authority) and the force.
    ORBSTEERING Steering(float dt);
    // One step of the orb's flocking (the step calls it for ORB power-ups): the steering, then the
    // heading turned toward its force at the template's turn rate and the speed along it, within
    // the template's top speed.
    void UpdateOrb(float dt);
    // Where a resting power-up settles: the reachable navigation point nearest its position, at
    // its own height. False when the level has no navigation, and (reported) when no polygon
    // lies within the five searches.
    bool FindPlacement(VECTOR3& target);
    // The removal of a picked or expired power-up on this peer (each peer removes its own copy):
    // flagged, then out of the scene.
    void Remove();
    // The authority, which decides a power-up's life and its owner: the only copy outside a
    // session, else the host (or a peer creating one).
    static bool IsAuthority();
    // Seconds of the session clock (the game clock outside a session).
    static double SessionTime();

    // The game-wide list of active power-ups, newest first, which the orbs flock over.
    static ACTIVELIST& ActivePowerUps();

    LITESTRING templateName;
    int32_t dropRelicId = 0;
    bool launched = false;
    float lifeLeft = 0.0f;
    float blinkLeft = -1.0f;
    POWERUPMASTER* master = nullptr; // not owned
    CUBICSEGMENT glide;
    float glideProgress = 1.0f;
    VECTOR3 origin;
    float groundHeight = 0.0f;
    SAFEID owner; // the shooter it flies to and that may take it; a stale handle counts as none
    float attractionTime = 0.0f;

private:
    void ApplyTemplate();
    void Launch();
    void StepLife(float dt);
    // The owner while it exists, is alive and human-driven; else null.
    SHOOTER* LiveOwner() const;
public:
    SHOOTER* Owner() const;
private:
    void SendTarget(SHOOTER* target);
    void LeaveActiveList();
};

} // namespace vossik
