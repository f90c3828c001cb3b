// The spirit template's keys.
#include "game/spirits/SpiritMaster.h"

#include "game/common/TemplateKeys.h"

#include <cstring>

namespace vossik {

// Each row takes its text key and both accessors from one name: IsBoss gives "IsBoss", GetIsBoss
// and SetIsBoss. Renaming an accessor therefore also renames the key that data must use.
#define VSK_SPRT_ATT(Name, Code, ...) VSK_ATT(SPIRITMASTER, #Name, Code, Get##Name, Set##Name __VA_OPT__(, ) __VA_ARGS__)
// The spirit keys: boss and snare flags, the capture's time, height and camera, the scripts of
// the trap and the beams, and the blinking of a spirit low on life.
ATTINFO SPIRITMASTER::s_attributes[] = {
    VSK_SPRT_ATT(IsBoss, ATT_BOOL),
    VSK_SPRT_ATT(CanBeSnared, ATT_BOOL),
    VSK_SPRT_ATT(CaptureTime, ATT_FLOAT),
    VSK_SPRT_ATT(CaptureHeight, ATT_FLOAT),
    VSK_SPRT_ATT(CaptureCameraInitialPos, ATT_V3),
    VSK_SPRT_ATT(CaptureCameraFinalPos, ATT_V3),
    VSK_SPRT_ATT(OnTrapComing, ATT_SCRIPT),
    VSK_SPRT_ATT(OnCapture, ATT_SCRIPT),
    VSK_SPRT_ATT(OnReleased, ATT_SCRIPT),
    VSK_SPRT_ATT(OnSnareAcquired, ATT_SCRIPT),
    VSK_SPRT_ATT(OnSnareReleased, ATT_SCRIPT),
    VSK_SPRT_ATT(SnareScale, ATT_V3),
    VSK_SPRT_ATT(CaptureDifficulty, ATT_INT),
    VSK_SPRT_ATT(StartBlinkingAt, ATT_FLOAT),
    VSK_SPRT_ATT(BlinkFrequency, ATT_FLOAT),
    VSK_SPRT_ATT(DisplayOnHitEffect, ATT_BOOL),
    VSK_SPRT_ATT(DeleteFailSafeTime, ATT_FLOAT),
    VSK_SPRT_ATT(ShowPosNetvarInfo, ATT_BOOL),
    ATTINFO{},
};
#undef VSK_SPRT_ATT
CMDINFO SPIRITMASTER::s_commands[] = {CMDINFO{}};
RUNNERCLASS SPIRITMASTER::s_runner{"SPIRITMASTER", "Spirit Template", &SHOOTERMASTER::s_runner,
                                   SPIRITMASTER::s_commands, SPIRITMASTER::s_attributes};

SPIRITMASTER::~SPIRITMASTER() = default;

void SPIRITMASTER::OnCreate()
{
    SHOOTERMASTER::OnCreate();
    const char* name = ShortName();
    // Written both ways, so it replaces whatever the flag held before. The comparison covers the
    // prefix's 18 characters; a shorter name mismatches at its terminator, and a null name gives
    // false.
    SetWrongColorFlag(name && std::strncmp(name, kWrongColourPrefix, std::strlen(kWrongColourPrefix)) == 0);
}

bool SPIRITMASTER::CopyFrom(CMDBASE* other)
{
    // If the shooter part refuses the source, the spirit keys stay untouched.
    if (!SHOOTERMASTER::CopyFrom(other))
        return false;
    // A source that passes the shooter copy but is no spirit template still returns false, with
    // the shooter part already copied.
    auto* source = dynamic_cast<SPIRITMASTER*>(other);
    if (!source)
        return false;
    // Copying onto itself skips the rows yet reports success.
    if (source != this)
        CopySingleRows(this, source, s_attributes);
    return true;
}

} // namespace vossik
