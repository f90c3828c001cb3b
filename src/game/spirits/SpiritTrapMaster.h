#pragma once
// The trap template ("SPIRITTRAP", tag "SPTP"): where the trap hangs on its carrier while
// carried and while thrown, its slide and capture tuning, its scripts, its three ground probes
// and its taper curve. The trap actor (SpiritTrap.h) reads it. Main thread.
#include "Resources/system/ResourceMaster.h"
#include "animation/AnimationTemplates.h"
#include "core/objects/AttInfo.h"
#include "core/objects/CmdInfo.h"
#include "core/text/LiteString.h"
#include "core/objects/ScriptValue.h"
#include "math/Quaternion.h"
#include "math/Vector.h"

#include <cstdint>

namespace vossik {

class SPIRITTRAPMASTER : public RESOURCEMASTER {
public:
    static constexpr const char* kTag = "SPTP";
    static constexpr int32_t kProbes = 3; // rear, middle, front

    using RESOURCEMASTER::RESOURCEMASTER;
    ~SPIRITTRAPMASTER() override;
    VSK_RUNNER_TYPE(s_runner)
    // Only from another trap template, its own keys through the setters in table order; the
    // template base copies nothing. Any other source copies nothing and answers false.
    bool CopyFrom(CMDBASE* other) override;

#define VSK_SPTP_VALUE(Type, Name, Member)                                                                             \
    Type Get##Name() const { return Member; }                                                                          \
    virtual void Set##Name(Type v) { Member = v; }
#define VSK_SPTP_REF(Type, Name, Member)                                                                               \
    const Type& Get##Name() const { return Member; }                                                                   \
    virtual void Set##Name(const Type& v) { Member = v; }
#define VSK_SPTP_TEXT(Name, Member)                                                                                    \
    const LITESTRING& Get##Name() const { return Member; }                                                             \
    virtual void Set##Name(const LITESTRING& v) { Member.Assign(v.CStr()); }
#define VSK_SPTP_SCRIPT(Name, Member)                                                                                  \
    const SCRIPTVALUE& Get##Name() const { return Member; }                                                            \
    virtual void Set##Name(const SCRIPTVALUE& v) { Member.Assign(v); }
    VSK_SPTP_TEXT(Resources, m_resources)
    VSK_SPTP_TEXT(CarryAttachBone, m_carryAttachBone)
    VSK_SPTP_REF(VECTOR3, CarryAttachOffset, m_carryAttachOffset)
    VSK_SPTP_REF(QUATERNION, CarryAttachAng, m_carryAttachAng)
    VSK_SPTP_TEXT(ThrowAttachBone, m_throwAttachBone)
    VSK_SPTP_REF(VECTOR3, ThrowAttachOffset, m_throwAttachOffset)
    VSK_SPTP_REF(QUATERNION, ThrowAttachAng, m_throwAttachAng)
    VSK_SPTP_VALUE(float, MaxSlideDist, m_maxSlideDist)     // stored and copied; nothing reads it
    VSK_SPTP_VALUE(float, TrapThrowSpeed, m_trapThrowSpeed) // likewise
    VSK_SPTP_VALUE(float, SlideTime, m_slideTime)
    VSK_SPTP_VALUE(float, MaxClimb, m_maxClimb)
    VSK_SPTP_VALUE(float, OpenProximity, m_openProximity)
    VSK_SPTP_VALUE(float, InitSpeedRatio, m_initSpeedRatio)
    VSK_SPTP_SCRIPT(OnThrow, m_onThrow)
    VSK_SPTP_SCRIPT(OnOpen, m_onOpen)
    VSK_SPTP_SCRIPT(OnOpenCam, m_onOpenCam)
    VSK_SPTP_SCRIPT(OnOpenNotLocal, m_onOpenNotLocal)
    VSK_SPTP_SCRIPT(OnCloseEmpty, m_onCloseEmpty)
    VSK_SPTP_SCRIPT(OnCloseFull, m_onCloseFull)
    VSK_SPTP_SCRIPT(OnCloseNotLocal, m_onCloseNotLocal)
    VSK_SPTP_SCRIPT(OnPickup, m_onPickup)
    VSK_SPTP_REF(VECTOR4, TaperFactors, m_taperFactors)
#undef VSK_SPTP_VALUE
#undef VSK_SPTP_REF
#undef VSK_SPTP_TEXT
#undef VSK_SPTP_SCRIPT
    // Row i (0..2) in the trap's own frame; a row outside answers the origin and takes no write.
    const VECTOR3& GetProbePos(int32_t i) const;
    virtual void SetProbePos(int32_t i, const VECTOR3& v);

    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    LITESTRING m_resources;
    LITESTRING m_carryAttachBone;
    VECTOR3 m_carryAttachOffset;
    QUATERNION m_carryAttachAng;
    LITESTRING m_throwAttachBone;
    VECTOR3 m_throwAttachOffset;
    QUATERNION m_throwAttachAng;
    float m_maxSlideDist = 10.0f;
    float m_trapThrowSpeed = 5.0f;
    float m_slideTime = 1.0f;
    float m_maxClimb = 0.1f;
    float m_openProximity = 1.0f;
    float m_initSpeedRatio = 1.0f;
    SCRIPTVALUE m_onThrow;
    SCRIPTVALUE m_onOpen;
    SCRIPTVALUE m_onOpenCam;
    SCRIPTVALUE m_onOpenNotLocal;
    SCRIPTVALUE m_onCloseEmpty;
    SCRIPTVALUE m_onCloseFull;
    SCRIPTVALUE m_onCloseNotLocal;
    SCRIPTVALUE m_onPickup;
    VECTOR3 m_probePos[kProbes] = {VECTOR3(0.0f, 0.0f, -0.1f), VECTOR3(0.0f, 0.0f, 0.1f), VECTOR3(0.0f, 0.0f, 0.3f)};
    VECTOR4 m_taperFactors{0.0f, 0.05f, 0.1f, 0.12f};
};

using SPIRITTRAPMANAGER = TEMPLATEKINDMANAGER<SPIRITTRAPMASTER>;

} // namespace vossik
