#include "audio/dsp/ReverbI.h"

namespace SONO {

ReverbProperties ReverbProperties::off()
{
    ReverbProperties p{};
    p.instance = 0;
    p.environment = -1;
    p.envSize = 7.5f;
    p.envDiffusion = 1.0f;
    p.room = -10000;
    p.roomHF = -10000;
    p.roomLF = 0;
    p.decayTime = 1.0f;
    p.decayHFRatio = 1.0f;
    p.decayLFRatio = 1.0f;
    p.reflections = -2602;
    p.reflectionsDelay = 0.007f;
    p.reverb = 200;
    p.reverbDelay = 0.011f;
    p.echoTime = 0.25f;
    p.echoDepth = 0.0f;
    p.modulationTime = 0.25f;
    p.modulationDepth = 0.0f;
    p.airAbsorptionHF = -5.0f;
    p.hfReference = 5000.0f;
    p.lfReference = 250.0f;
    p.flags = 0x33F;
    return p;
}

Result ReverbI::init(SystemI* s)
{
    system = s;
    return RESULT_OK;
}

Result ReverbI::setProperties(const ReverbProperties& p)
{
    if (p.instance < 0 || p.instance > 3)
        return 73;
    properties[p.instance] = p;
    ++setCount;
    return RESULT_OK;
}

Result ReverbI::release()
{
    for (DSPI*& u : instanceUnits)
        u = nullptr;
    setCount = 0;
    return RESULT_OK;
}

} // namespace SONO
