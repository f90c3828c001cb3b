#pragma once
#include "audio/api/SonoResult.h"

namespace SONO {

// Surround downmixer; until its processing exists it only records its set-up.
class DownmixSurround {
public:
    Result init(int bufferLength, int rate, int speakerMode);
    Result shutdown();
    int encoderSettings[4] = {256, 4, 44100, 1};
    int bufferLength = 0;
    int rate = 0;
    int speakerMode = 0;
    bool initialised = false;
};

} // namespace SONO
