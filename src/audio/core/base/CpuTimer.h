#pragma once
#include <atomic>
#include <cstdint>
#include "audio/api/SonoResult.h"

namespace SONO {

// Processor-use meter: share of wall time spent between start and stop, smoothed.
class CpuTimer {
public:
    void start();
    void stop(float smoothingPercent);
    void exclude(bool begin);
    Result getUsage(float* percent) const;

    uint32_t startUs = 0;
    uint32_t stopStamp = 0;
    uint32_t excludeStart = 0, excludeEnd = 0;
    uint32_t lastStop = 0;
    uint32_t stopCopy = 0;
    float usageSum = 0.0f;
    float periodSum = 0.0f;
    std::atomic<float> usage{0.0f}; // read by other threads
    bool excluding = false;
    uint32_t excludedUs = 0;
    uint32_t excludeDepth = 0;
    bool active = false;
};

} // namespace SONO
