#pragma once
#include <cstdint>
#include "audio/core/base/LinkedListNode.h"
#include "audio/api/SonoResult.h"

namespace SONO {

class DSPI;
class SystemI;

// 124-byte reverb property record.
struct ReverbProperties {
    int instance;
    int environment;
    float envSize, envDiffusion;
    int room, roomHF, roomLF;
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

// A reverb with four instances. No software reverb units exist yet, so only the
// properties are kept.
class ReverbI : public LinkedListNode {
public:
    Result init(SystemI* system);
    Result setProperties(const ReverbProperties& p);
    Result release();

    SystemI* system = nullptr;
    DSPI* instanceUnits[4] = {};
    ReverbProperties properties[4] = {};
    int setCount = 0;
};

} // namespace SONO
