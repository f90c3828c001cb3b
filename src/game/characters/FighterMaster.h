/*
 * Holds a fighter template's settings as members with defaults and gives the keys getters and
 * virtual setters. Four macros write most of these pairs; the portrait and the beam modes have
 * theirs by hand. The rows of s_attributes tie a key's name to its pair, so a value set by name
 * passes through the setter into the member, and readers get it back through the getter. CopyFrom
 * uses the same rows to carry values from one template to another. A key that is not set keeps its
 * member's initial value.
 */
#pragma once
// The player character's template ("FIGHTER", tag "FIGH"): abilities, portrait, health-ring
// tuning, camera keys, animations, the fusion-beam modes, the target-lock marker, grenade, turret
// animations and trap settings, over the shooter template. Main thread.
#include "game/characters/ShooterMaster.h"

#include "core/objects/SResult.h"

#include <cstdint>
#include <vector>

namespace vossik {

// A new key needs a member with its default, an accessor pair and a row in s_attributes. Without
// the row, CopyFrom leaves the member behind.
class FIGHTERMASTER : public SHOOTERMASTER {
public:
    static constexpr const char* kTag = "FIGH";
    // Serves both as the count of the FusionBeamMode row and as the cap in SetFusionBeamMode. Were
    // it 6, index 5 would round up to 8 and be cut to 6. At 1, CopyFrom's loop would no longer
    // skip the row as a list.
    static constexpr int32_t kBeamModes = 4;

    using SHOOTERMASTER::SHOOTERMASTER;
    ~FIGHTERMASTER() override;
    VSK_RUNNER_TYPE(s_runner)
    // The shooter part first; from another fighter template the beam-mode list is emptied and
    // every key copied through its setter, the beam modes after MinFiringTime.
    bool CopyFrom(CMDBASE* other) override;

// The getter returns a copy. The setter stores what it is given, with no range check, and is
// virtual so that a derived template can override it.
#define VSK_FIGH_VALUE(Type, Name, Member)                                                                             \
    Type Get##Name() const { return Member; }                                                                          \
    virtual void Set##Name(Type v) { Member = v; }
// The getter hands out a reference into the template, so it is valid only while the template lives
// and it shows later writes.
#define VSK_FIGH_REF(Type, Name, Member)                                                                               \
    const Type& Get##Name() const { return Member; }                                                                   \
    virtual void Set##Name(const Type& v) { Member = v; }
#define VSK_FIGH_TEXT(Name, Member)                                                                                    \
    const LITESTRING& Get##Name() const { return Member; }                                                             \
    virtual void Set##Name(const LITESTRING& v) { Member.Assign(v.CStr()); }
#define VSK_FIGH_SCRIPT(Name, Member)                                                                                  \
    const SCRIPTVALUE& Get##Name() const { return Member; }                                                            \
    virtual void Set##Name(const SCRIPTVALUE& v) { Member.Assign(v); }
    VSK_FIGH_VALUE(int32_t, Abilities, m_abilities)
    const TEXTUREVALUE& GetPortrait() const { return m_portrait; }
    // Carries name and frame one by one, the name through Assign as the text keys do. Another
    // field of TEXTUREVALUE would have to be added here.
    virtual void SetPortrait(const TEXTUREVALUE& v)
    {
        m_portrait.name.Assign(v.name.CStr());
        m_portrait.frame = v.frame;
    }
    VSK_FIGH_TEXT(HealthShader, m_healthShader)
    VSK_FIGH_VALUE(float, LookAtDistance, m_lookAtDistance)
    VSK_FIGH_REF(VECTOR3, LookPosition, m_lookPosition)
    VSK_FIGH_REF(VECTOR2, LookHeadingRange, m_lookHeadingRange)
    VSK_FIGH_REF(VECTOR2, LookDistanceRange, m_lookDistanceRange)
    VSK_FIGH_VALUE(float, LookOverHeight, m_lookOverHeight)
    VSK_FIGH_REF(VECTOR2, CameraDistanceLimits, m_cameraDistanceLimits)
    VSK_FIGH_TEXT(DefaultAnimations, m_defaultAnimations)
    VSK_FIGH_TEXT(LockRes, m_lockRes)
    VSK_FIGH_REF(VECTOR3, LockResPos, m_lockResPos)
    VSK_FIGH_REF(VECTOR3, LockResScale, m_lockResScale)
    VSK_FIGH_REF(QUATERNION, LockResAng, m_lockResAng)
    VSK_FIGH_TEXT(RagdollGrabBone, m_ragdollGrabBone)
    VSK_FIGH_TEXT(Grenade, m_grenade)
    VSK_FIGH_REF(VECTOR3, GrenadeFiringPos, m_grenadeFiringPos)
    VSK_FIGH_VALUE(float, GrenadeFiringPitch, m_grenadeFiringPitch)
    VSK_FIGH_VALUE(float, GrenadeFiringTimer, m_grenadeFiringTimer)
    VSK_FIGH_TEXT(GrenadeHelper, m_grenadeHelper)
    VSK_FIGH_REF(VECTOR3, GrenadeHelperScale, m_grenadeHelperScale)
    VSK_FIGH_TEXT(AnimationFront, m_animationFront)
    VSK_FIGH_TEXT(AnimationLeft, m_animationLeft)
    VSK_FIGH_TEXT(AnimationRight, m_animationRight)
    VSK_FIGH_TEXT(AnimationRightBack, m_animationRightBack)
    VSK_FIGH_TEXT(AnimationLeftBack, m_animationLeftBack)
    VSK_FIGH_TEXT(TrapTemplate, m_trapTemplate)
    VSK_FIGH_VALUE(float, TrapThrowTime, m_trapThrowTime)
    VSK_FIGH_SCRIPT(OnTrapThrowIn, m_onTrapThrowIn)
    VSK_FIGH_SCRIPT(OnTrapThrowOut, m_onTrapThrowOut)
    VSK_FIGH_SCRIPT(OnRevive, m_onRevive)
    VSK_FIGH_VALUE(float, MinFiringTime, m_minFiringTime)
    VSK_FIGH_VALUE(int32_t, HRMinColor, m_hrMinColor)
    VSK_FIGH_VALUE(float, HRMinScale, m_hrMinScale)
    VSK_FIGH_VALUE(float, HRMaxScale, m_hrMaxScale)
    VSK_FIGH_VALUE(float, HRHitScaleFactor, m_hrHitScaleFactor)
    VSK_FIGH_VALUE(float, HRFreqFactor, m_hrFreqFactor)
#undef VSK_FIGH_VALUE
#undef VSK_FIGH_REF
#undef VSK_FIGH_TEXT
#undef VSK_FIGH_SCRIPT

    // Beam modes: a write at or past the length grows the list to (index + 1) rounded up to 4,
    // never past kBeamModes; an index at or past kBeamModes stores nothing. A read past the end
    // answers the empty name.
    const LITESTRING& GetFusionBeamMode(int32_t i) const;
    virtual void SetFusionBeamMode(int32_t i, const LITESTRING& v);
    // The length of the list, not the number of names set: after one write to index 0 it is 4,
    // three of them empty.
    uint32_t FusionBeamModeCount() const { return uint32_t(m_fusionBeamModes.size()); }

    static CMDINFO s_commands[];
    // Declared without a length, so code that walks it must stop at the closing row, as CopyFrom
    // does.
    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    int32_t m_abilities = 0;
    TEXTUREVALUE m_portrait;
    LITESTRING m_healthShader;
    float m_lookAtDistance = 4.0f;
    VECTOR3 m_lookPosition{2.0f, 1.5f, 0.0f};
    VECTOR2 m_lookHeadingRange{30.0f, 80.0f};
    VECTOR2 m_lookDistanceRange{2.0f, 10.0f};
    float m_lookOverHeight = 2.0f;
    VECTOR2 m_cameraDistanceLimits{2.0f, 10.0f};
    LITESTRING m_defaultAnimations{"ANIM:basic"};
    // Empty until the first write. CopyFrom clears and refills it, so a reference from
    // GetFusionBeamMode must not be held across a copy.
    std::vector<LITESTRING> m_fusionBeamModes;
    LITESTRING m_lockRes{"DECL:hud/targetlock"};
    VECTOR3 m_lockResPos;
    VECTOR3 m_lockResScale{1.0f, 1.0f, 1.0f};
    // The row's type is ATT_ANG while the member is a quaternion, so the row and the accessor's
    // type must change together.
    QUATERNION m_lockResAng;
    LITESTRING m_ragdollGrabBone;
    LITESTRING m_grenade;
    VECTOR3 m_grenadeFiringPos;
    float m_grenadeFiringPitch = 60.0f;
    float m_grenadeFiringTimer = 1.0f;
    LITESTRING m_grenadeHelper;
    VECTOR3 m_grenadeHelperScale{1.0f, 1.0f, 1.0f};
    LITESTRING m_animationFront;
    LITESTRING m_animationLeft;
    LITESTRING m_animationRight;
    LITESTRING m_animationRightBack;
    LITESTRING m_animationLeftBack;
    LITESTRING m_trapTemplate;
    float m_trapThrowTime = 0.5f;
    SCRIPTVALUE m_onTrapThrowIn;
    SCRIPTVALUE m_onTrapThrowOut;
    SCRIPTVALUE m_onRevive;
    float m_minFiringTime = 1.0f;
    // The first of the ring keys. CopyFrom writes the beam modes just before it, so the list is in
    // place when the ring setters run.
    int32_t m_hrMinColor = 100;
    float m_hrMinScale = 1.0f;
    float m_hrMaxScale = 1.5f;
    float m_hrHitScaleFactor = 4.0f;
    float m_hrFreqFactor = 20.0f;
};

using FIGHTERMANAGER = TEMPLATEKINDMANAGER<FIGHTERMASTER>;

} // namespace vossik
