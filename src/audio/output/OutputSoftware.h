#pragma once
#include "audio/core/channels/ChannelPool.h"
#include "audio/core/channels/ChannelReal.h"
#include "audio/api/SonoResult.h"
#include "audio/output/ChannelSoftware.h"

namespace SONO {

class MemoryTracker;

class SystemI;

// The software mixer's voices.
class OutputSoftware {
public:
    static Result create(SystemI* system, OutputSoftware** out);
    Result init(int channels);
    Result release();
    Result getFreeChannel(ChannelReal** voices, int count, int* found);
    // The output, its voices and their own units; null clears the units' marks.
    Result getMemoryUsed(MemoryTracker* tracker);

    SystemI* system = nullptr;
    int channels = 0;
    ChannelPool pool;
};

// Virtual voices for channels that have no real voice.
class OutputEmulated {
public:
    static Result create(SystemI* system, OutputEmulated** out);
    Result init(int maxChannels);
    Result release();
    Result getFreeChannel(ChannelReal** voices, int count, int* found);
    Result getMemoryUsed(MemoryTracker* tracker); // the output and its voices

    SystemI* system = nullptr;
    int channels = 0;
    ChannelPool pool;
};

} // namespace SONO
