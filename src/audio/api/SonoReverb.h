#pragma once
#include <cstdint>

// The reverb property record callers hand to the system's ambient reverb and to reverb zones
// (System::setReverbAmbientProperties, Reverb::setProperties). Millibel levels run from
// -10000 (silent) up; the limits applied on set are in dsp/ReverbI.cpp.
namespace SONO {

// 124 bytes; off() is the preset every reverb starts from (environment -1, room -10000).
struct ReverbProperties {
    int instance;
    int environment; // -1: off
    float envSize, envDiffusion;
    int room, roomHF, roomLF; // mB
    float decayTime, decayHFRatio, decayLFRatio;
    int reflections;
    float reflectionsDelay;
    float reflectionsPan[3];
    int reverb;
    float reverbDelay;
    float reverbPan[3];
    float echoTime, echoDepth, modulationTime, modulationDepth;
    float airAbsorptionHF, hfReference, lfReference, roomRolloffFactor, diffusion, density;
    uint32_t flags;

    static ReverbProperties off();
};

} // namespace SONO
