#pragma once
#include "audio/core/SonoResult.h"

namespace SONO {

class SystemI;

// The software mixer's voices. Until the mixer exists it keeps only its voice count.
class OutputSoftware {
public:
    static Result create(SystemI* system, OutputSoftware** out);
    Result init(int channels);
    Result release();

    SystemI* system = nullptr;
    int channels = 0;
    int channelsInUse = 0;
};

// Virtual voices for channels that have no real voice.
class OutputEmulated {
public:
    static Result create(SystemI* system, OutputEmulated** out);
    Result init(int maxChannels);
    Result release();

    SystemI* system = nullptr;
    int channels = 0;
    int channelsInUse = 0;
};

} // namespace SONO
