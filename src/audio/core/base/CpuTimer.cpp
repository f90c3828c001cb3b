// Processor-use meter: share of wall time spent between start and stop, smoothed.
#include "audio/core/base/CpuTimer.h"
#include "audio/core/base/OsMisc.h"

namespace SONO {

// Marks the start of a measured stretch, in microseconds.
void CpuTimer::start()
{
    osGetTimeUs(&startUs);
    active = true;
}

// Time between exclude(true) and exclude(false) is not counted (nested calls count once), so a
// meter can leave out work another meter measures.
void CpuTimer::exclude(bool begin)
{
    if (!active)
        return;
    if (begin) {
        if (excludeDepth == 0)
            osGetTimeUs(&excludeStart);
        ++excludeDepth;
        excluding = true;
    } else if (excludeDepth > 0) {
        if (--excludeDepth == 0) {
            osGetTimeUs(&excludeEnd);
            if (int32_t(excludeEnd - excludeStart) > 0)
                excludedUs += excludeEnd - excludeStart;
            excluding = false;
        }
    }
}

// Ends the stretch. usage is the share of wall time between stops spent measured, in percent, as
// an exponential average: smoothingPercent of the old value is kept each stop.
void CpuTimer::stop(float smoothingPercent)
{
    float g = smoothingPercent / 100.0f;
    uint32_t now;
    osGetTimeUs(&now);
    stopStamp = stopCopy = now;
    uint32_t period = now >= lastStop ? now - lastStop : 0;
    periodSum = periodSum * g + float(period);
    usageSum *= g;
    if (startUs < now && periodSum > 0.0f && g < 1.0f)
        usageSum += float(now - excludedUs - startUs) * 100.0f / ((1.0f - g) * periodSum);
    lastStop = now;
    excludedUs = 0;
    excludeDepth = 0;
    excluding = false;
    active = false;
    usage = (1.0f - g) * usageSum;
}

Result CpuTimer::getUsage(float* percent) const
{
    if (!percent)
        return ERR_INVALID_PARAM;
    *percent = usage;
    return RESULT_OK;
}

} // namespace SONO
