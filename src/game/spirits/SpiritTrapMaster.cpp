// The spirit trap template: carrying, throwing and sliding, the scripts of its opening and
// closing, and the probes it feels the floor with.
#include "game/spirits/SpiritTrapMaster.h"

#include "animation/TemplateList.h"
#include "core/objects/EngineRunners.h"

namespace vossik {

#define VSK_SPTP_ATT(Name, Code, ...)                                                                                  \
    VSK_ATT(SPIRITTRAPMASTER, #Name, Code, Get##Name, Set##Name __VA_OPT__(, ) __VA_ARGS__)
ATTINFO SPIRITTRAPMASTER::s_attributes[] = {
    // How the trap is carried and thrown, how it slides, when it opens.
    VSK_SPTP_ATT(Resources, ATT_STRING),
    VSK_SPTP_ATT(CarryAttachBone, ATT_STRING),
    VSK_SPTP_ATT(CarryAttachOffset, ATT_V3),
    VSK_SPTP_ATT(CarryAttachAng, ATT_ANG),
    VSK_SPTP_ATT(ThrowAttachBone, ATT_STRING),
    VSK_SPTP_ATT(ThrowAttachOffset, ATT_V3),
    VSK_SPTP_ATT(ThrowAttachAng, ATT_ANG),
    VSK_SPTP_ATT(MaxSlideDist, ATT_FLOAT),
    VSK_SPTP_ATT(TrapThrowSpeed, ATT_FLOAT),
    VSK_SPTP_ATT(SlideTime, ATT_FLOAT),
    VSK_SPTP_ATT(MaxClimb, ATT_FLOAT),
    VSK_SPTP_ATT(OpenProximity, ATT_FLOAT),
    VSK_SPTP_ATT(InitSpeedRatio, ATT_FLOAT),
    // Scripts of the throw, the opening and the closing (empty or with a spirit); the NotLocal ones
    // run on the peers that did not throw it.
    VSK_SPTP_ATT(OnThrow, ATT_SCRIPT),
    VSK_SPTP_ATT(OnOpen, ATT_SCRIPT),
    VSK_SPTP_ATT(OnOpenCam, ATT_SCRIPT),
    VSK_SPTP_ATT(OnOpenNotLocal, ATT_SCRIPT),
    VSK_SPTP_ATT(OnCloseEmpty, ATT_SCRIPT),
    VSK_SPTP_ATT(OnCloseFull, ATT_SCRIPT),
    VSK_SPTP_ATT(OnCloseNotLocal, ATT_SCRIPT),
    VSK_SPTP_ATT(OnPickup, ATT_SCRIPT),
    // Where the trap probes the floor while it slides; the captured spirit's taper.
    VSK_SPTP_ATT(ProbePos, ATT_V3, SPIRITTRAPMASTER::kProbes),
    VSK_SPTP_ATT(TaperFactors, ATT_V4),
    ATTINFO{},
};
#undef VSK_SPTP_ATT
CMDINFO SPIRITTRAPMASTER::s_commands[] = {CMDINFO{}};
RUNNERCLASS SPIRITTRAPMASTER::s_runner{"SPIRITTRAPMASTER", "Spirit Trap Template", &runner::RESOURCEMASTER,
                                       SPIRITTRAPMASTER::s_commands, SPIRITTRAPMASTER::s_attributes};

SPIRITTRAPMASTER::~SPIRITTRAPMASTER() = default;

const VECTOR3& SPIRITTRAPMASTER::GetProbePos(int32_t i) const
{
    static const VECTOR3 s_origin;
    return i >= 0 && i < kProbes ? m_probePos[i] : s_origin;
}

void SPIRITTRAPMASTER::SetProbePos(int32_t i, const VECTOR3& v)
{
    if (i >= 0 && i < kProbes)
        m_probePos[i] = v;
}

bool SPIRITTRAPMASTER::CopyFrom(CMDBASE* other)
{
    auto* source = dynamic_cast<SPIRITTRAPMASTER*>(other);
    if (!source)
        return false;
    if (source == this)
        return true;
    for (const ATTINFO* row = s_attributes; row->type != ATT_END; ++row)
        for (int32_t i = 0; i < row->count; ++i)
            CopyAttributeElement(this, source, *row, i);
    return true;
}

} // namespace vossik
