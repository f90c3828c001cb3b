// The fighter template's keys, with the beam mode.
#include "game/characters/FighterMaster.h"

#include <cstring>

namespace vossik {

// The key's text, its getter and its setter come from the one Name token, so renaming a row also
// changes the key. __VA_OPT__ adds the comma only when an extra argument, such as a count,
// follows.
#define VSK_FIGH_ATT(Name, Code, ...) VSK_ATT(FIGHTERMASTER, #Name, Code, Get##Name, Set##Name __VA_OPT__(, ) __VA_ARGS__)
// Row order matters to CopyFrom, which walks to the closing ATTINFO{} and writes the beam modes on
// reaching HRMinColor. A single-value row added here is copied without further code; a list row is
// not.
ATTINFO FIGHTERMASTER::s_attributes[] = {
    VSK_FIGH_ATT(Abilities, ATT_INT),
    VSK_FIGH_ATT(Portrait, ATT_TEXTURE),
    VSK_FIGH_ATT(HealthShader, ATT_STRING),
    VSK_FIGH_ATT(LookAtDistance, ATT_FLOAT),
    VSK_FIGH_ATT(LookPosition, ATT_V3),
    VSK_FIGH_ATT(LookHeadingRange, ATT_V2),
    VSK_FIGH_ATT(LookDistanceRange, ATT_V2),
    VSK_FIGH_ATT(LookOverHeight, ATT_FLOAT),
    VSK_FIGH_ATT(CameraDistanceLimits, ATT_V2),
    VSK_FIGH_ATT(DefaultAnimations, ATT_STRING),
    VSK_FIGH_ATT(FusionBeamMode, ATT_STRING, FIGHTERMASTER::kBeamModes),
    VSK_FIGH_ATT(LockRes, ATT_STRING),
    VSK_FIGH_ATT(LockResPos, ATT_V3),
    VSK_FIGH_ATT(LockResScale, ATT_V3),
    VSK_FIGH_ATT(LockResAng, ATT_ANG),
    VSK_FIGH_ATT(RagdollGrabBone, ATT_STRING),
    VSK_FIGH_ATT(Grenade, ATT_STRING),
    VSK_FIGH_ATT(GrenadeFiringPos, ATT_V3),
    VSK_FIGH_ATT(GrenadeFiringPitch, ATT_FLOAT),
    VSK_FIGH_ATT(GrenadeFiringTimer, ATT_FLOAT),
    VSK_FIGH_ATT(GrenadeHelper, ATT_STRING),
    VSK_FIGH_ATT(GrenadeHelperScale, ATT_V3),
    VSK_FIGH_ATT(AnimationFront, ATT_STRING),
    VSK_FIGH_ATT(AnimationLeft, ATT_STRING),
    VSK_FIGH_ATT(AnimationRight, ATT_STRING),
    VSK_FIGH_ATT(AnimationRightBack, ATT_STRING),
    VSK_FIGH_ATT(AnimationLeftBack, ATT_STRING),
    VSK_FIGH_ATT(TrapTemplate, ATT_STRING),
    VSK_FIGH_ATT(TrapThrowTime, ATT_FLOAT),
    VSK_FIGH_ATT(OnTrapThrowIn, ATT_SCRIPT),
    VSK_FIGH_ATT(OnTrapThrowOut, ATT_SCRIPT),
    VSK_FIGH_ATT(OnRevive, ATT_SCRIPT),
    VSK_FIGH_ATT(MinFiringTime, ATT_FLOAT),
    VSK_FIGH_ATT(HRMinColor, ATT_INT),
    VSK_FIGH_ATT(HRMinScale, ATT_FLOAT),
    VSK_FIGH_ATT(HRMaxScale, ATT_FLOAT),
    VSK_FIGH_ATT(HRHitScaleFactor, ATT_FLOAT),
    VSK_FIGH_ATT(HRFreqFactor, ATT_FLOAT),
    ATTINFO{},
};
#undef VSK_FIGH_ATT
CMDINFO FIGHTERMASTER::s_commands[] = {CMDINFO{}};
RUNNERCLASS FIGHTERMASTER::s_runner{"FIGHTERMASTER", "Fighter Template", &SHOOTERMASTER::s_runner,
                                    FIGHTERMASTER::s_commands, FIGHTERMASTER::s_attributes};

FIGHTERMASTER::~FIGHTERMASTER() = default;

const LITESTRING& FIGHTERMASTER::GetFusionBeamMode(int32_t i) const
{
    // Returned by reference, so the empty name must outlive the call.
    static const LITESTRING s_empty;
    return i >= 0 && size_t(i) < m_fusionBeamModes.size() ? m_fusionBeamModes[size_t(i)] : s_empty;
}

// The beam mode list grows in fours to the index a file names, at most kBeamModes.
void FIGHTERMASTER::SetFusionBeamMode(int32_t i, const LITESTRING& v)
{
    if (i < 0)
        return;
    if (size_t(i) >= m_fusionBeamModes.size()) {
        // Index 0 gives (0 + 4) & ~3 = 4 and index 3 gives 7 & ~3 = 4, so the first valid write
        // makes all four slots. Index 4 gives 8, cut to 4 below: an empty list still grows to
        // four, but nothing is stored.
        size_t grown = (size_t(i) + 4) & ~size_t(3);
        if (grown > size_t(kBeamModes))
            grown = size_t(kBeamModes);
        if (grown > m_fusionBeamModes.size())
            m_fusionBeamModes.resize(grown);
    }
    if (size_t(i) < m_fusionBeamModes.size())
        m_fusionBeamModes[size_t(i)].Assign(v.CStr());
}

bool FIGHTERMASTER::CopyFrom(CMDBASE* other)
{
    if (!SHOOTERMASTER::CopyFrom(other))
        return false;
    auto* source = dynamic_cast<FIGHTERMASTER*>(other);
    // The shooter part has already been copied by now, though the answer is false.
    if (!source)
        return false;
    if (source == this)
        return true;
    // Copy first, then empty: a copy from itself would otherwise lose its list.
    const std::vector<LITESTRING> modes(source->m_fusionBeamModes.begin(), source->m_fusionBeamModes.end());
    // The setter only grows the list, so without this a source with no modes would leave this
    // template's old four in place.
    m_fusionBeamModes.clear();
    // Setter order: the single keys up to MinFiringTime, the beam modes, then the ring keys.
    for (const ATTINFO* row = s_attributes; row->type != ATT_END; ++row) {
        // List rows are skipped because the copy below asks for index 0 alone.
        if (row->count > 1)
            continue;
        // Matched by name, just before the ring key itself is copied; were this row renamed or
        // removed, the cleared list would stay empty.
        if (std::strcmp(row->name, "HRMinColor") == 0)
            for (size_t k = 0; k < modes.size(); ++k)
                SetFusionBeamMode(int32_t(k), modes[k]);
        SRESULT value;
        source->GetAttribute(value, *row, 0);
        SetAttribute(*row, value, 0);
    }
    return true;
}

} // namespace vossik
