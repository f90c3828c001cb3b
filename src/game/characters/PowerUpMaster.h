#pragma once
// The power-up template ("POWERUP", tag "PWUP"): life time, instance limit, the stats a pickup
// applies, the resource the picking fighter shows while they last, and how the actor moves
// (resting, spinning or flocking as an orb). Counts its active instances. Main thread.
#include "Resources/kinds/ActorResourcesMaster.h"
#include "animation/AnimationTemplates.h"
#include "core/objects/AttInfo.h"
#include "core/objects/CmdInfo.h"
#include "core/text/LiteString.h"
#include "core/objects/ScriptValue.h"
#include "game/common/GamePlay.h"
#include "math/Quaternion.h"
#include "math/Vector.h"

#include <cstdint>
#include <vector>

namespace vossik {

enum POWERUPBEHAVIOR : int32_t {
    PWBEHAVIOR_NONE = 0,
    PWBEHAVIOR_ORB = 1, // flocks with the other orbs toward the nearest human player
    PWBEHAVIOR_SPIN = 2,
};
extern const char kPowerUpBehaviorNames[4][kEnumNameField];

struct POWERUPSTAT {
    int32_t type = STATS_NONE; // what it does to the fighter that picks it up: a STATSTYPE
    float value = 0.0f;
    float time = 0.0f;
};

// The ORB parameters, in the order of their block.
struct POWERUPORB {
    VECTOR2 startVelRange{0.1f, 1.0f};
    float flockPlayerRadius = 3.0f;
    float flockPlayerForce = 25.0f;
    float flockAiPlayerForce = 20.0f; // stored and copied; nothing reads it
    float maxVel = 20.0f;
    float flockOrientationSpeed = 360.0f;
    float flockDump = 0.1f;
    float flockRadius = 10.0f;
    float flockViewCone = 60.0f;
    float flockOriginRadius = 2.0f;
    float flockOriginForce = 5.0f;
    float flockSeparation = 4.0f;
    float flockAlignment = 4.0f;
    float flockCohesion = 2.0f;
};
struct POWERUPSPIN {
    VECTOR3 spinAxis{0.0f, 1.0f, 0.0f};
    float spinSpeed = 360.0f;
};

class POWERUPMASTER : public ACTORRESOURCESMASTER {
public:
    static constexpr const char* kTag = "PWUP";
    static constexpr int32_t kStats = 4;

    using ACTORRESOURCESMASTER::ACTORRESOURCESMASTER;
    ~POWERUPMASTER() override;
    VSK_RUNNER_TYPE(s_runner)
    // The resource list first; from another power-up template its keys, the stat list replaced,
    // then the behaviour and that behaviour's parameters.
    bool CopyFrom(CMDBASE* other) override;

    const SCRIPTVALUE& GetOnActivateScript() const { return m_onActivateScript; }
    virtual void SetOnActivateScript(const SCRIPTVALUE& v) { m_onActivateScript.Assign(v); }
    const SCRIPTVALUE& GetOnPickup() const { return m_onPickup; }
    virtual void SetOnPickup(const SCRIPTVALUE& v) { m_onPickup.Assign(v); }
    float GetLifeTime() const { return m_lifeTime; }
    virtual void SetLifeTime(float v) { m_lifeTime = v; }
    int32_t GetMaximumInstances() const { return m_maximumInstances; }
    virtual void SetMaximumInstances(int32_t v) { m_maximumInstances = v; }
    const LITESTRING& GetTimedResource() const { return m_timedResource; }
    virtual void SetTimedResource(const LITESTRING& v) { m_timedResource.Assign(v.CStr()); }
    const VECTOR3& GetTimedResourcePos() const { return m_timedResourcePos; }
    virtual void SetTimedResourcePos(const VECTOR3& v) { m_timedResourcePos = v; }
    const VECTOR3& GetTimedResourceScale() const { return m_timedResourceScale; }
    virtual void SetTimedResourceScale(const VECTOR3& v) { m_timedResourceScale = v; }
    const QUATERNION& GetTimedAngularVelocity() const { return m_timedAngularVelocity; }
    virtual void SetTimedAngularVelocity(const QUATERNION& v) { m_timedAngularVelocity = v; }

    // The stat list grows in blocks of four on a write (all new entries NONE, 0, 0); a read past
    // its end answers the default entry.
    int32_t GetStatType(int32_t i) const { return Stat(i).type; }
    virtual void SetStatType(int32_t i, int32_t v);
    float GetStatValue(int32_t i) const { return Stat(i).value; }
    virtual void SetStatValue(int32_t i, float v);
    float GetStatTime(int32_t i) const { return Stat(i).time; }
    virtual void SetStatTime(int32_t i, float v);
    const std::vector<POWERUPSTAT>& Stats() const { return m_stats; }

    // A change gives the new behaviour's parameters at their defaults.
    int32_t GetPowerupBehavior() const { return m_behavior; }
    virtual void SetPowerupBehavior(int32_t v);

    // Each applies only while the behaviour it belongs to is chosen; otherwise the write is
    // ignored and the read answers the default.
    float GetSpinSpeed() const { return Spin().spinSpeed; }
    virtual void SetSpinSpeed(float v);
    const VECTOR3& GetSpinAxis() const { return Spin().spinAxis; }
    virtual void SetSpinAxis(const VECTOR3& v);
#define VSK_PWUP_ORB(Type, Name, Member)                                                                               \
    Type Get##Name() const { return Orb().Member; }                                                                    \
    virtual void Set##Name(Type v)                                                                                     \
    {                                                                                                                  \
        if (m_behavior == PWBEHAVIOR_ORB)                                                                              \
            m_orb.Member = v;                                                                                          \
    }
    VSK_PWUP_ORB(float, FlockPlayerRadius, flockPlayerRadius)
    VSK_PWUP_ORB(float, FlockPlayerForce, flockPlayerForce)
    VSK_PWUP_ORB(float, FlockAiPlayerForce, flockAiPlayerForce)
    VSK_PWUP_ORB(float, MaxVel, maxVel)
    VSK_PWUP_ORB(float, FlockOrientationSpeed, flockOrientationSpeed)
    VSK_PWUP_ORB(float, FlockDump, flockDump)
    VSK_PWUP_ORB(float, FlockRadius, flockRadius)
    VSK_PWUP_ORB(float, FlockViewCone, flockViewCone)
    VSK_PWUP_ORB(float, FlockOriginRadius, flockOriginRadius)
    VSK_PWUP_ORB(float, FlockOriginForce, flockOriginForce)
    VSK_PWUP_ORB(float, FlockSeparation, flockSeparation)
    VSK_PWUP_ORB(float, FlockAlignment, flockAlignment)
    VSK_PWUP_ORB(float, FlockCohesion, flockCohesion)
#undef VSK_PWUP_ORB
    const VECTOR2& GetStartVelRange() const { return Orb().startVelRange; }
    virtual void SetStartVelRange(const VECTOR2& v)
    {
        if (m_behavior == PWBEHAVIOR_ORB)
            m_orb.startVelRange = v;
    }
    const POWERUPORB& Orb() const;
    const POWERUPSPIN& Spin() const;

    // True while MaximumInstances is 0 or less or the active instances are below it.
    bool CanCreateNewPowerupInstance() const;
    int32_t ActiveInstances() const { return m_activeInstances; }
    void AddActiveInstance(int32_t delta) { m_activeInstances += delta; }
    // A new level starts with no instance alive.
    void ResetActiveInstances() { m_activeInstances = 0; }

    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    const POWERUPSTAT& Stat(int32_t i) const;
    POWERUPSTAT* GrowStats(int32_t i);

    SCRIPTVALUE m_onActivateScript;
    SCRIPTVALUE m_onPickup;
    float m_lifeTime = 10.0f;
    int32_t m_maximumInstances = -1;
    LITESTRING m_timedResource;
    VECTOR3 m_timedResourcePos;
    VECTOR3 m_timedResourceScale{1.0f, 1.0f, 1.0f};
    QUATERNION m_timedAngularVelocity;
    std::vector<POWERUPSTAT> m_stats;
    int32_t m_behavior = PWBEHAVIOR_NONE;
    POWERUPORB m_orb;   // meaningful while the behaviour is ORB
    POWERUPSPIN m_spin; // meaningful while the behaviour is SPIN
    int32_t m_activeInstances = 0;
};

using POWERUPMANAGER = TEMPLATEKINDMANAGER<POWERUPMASTER>;

} // namespace vossik
