// A random value inside a float range.
#include "math/FloatRange.h"

#include "platform/Random.h"

namespace vossik {

float FLOATRANGE::GetRandom() const
{
    const float span = max - min;
    if (span == 0.0f || !(max > min)) return min;
    return min + float(Random15()) / 32767.0f * span;
}

} // namespace vossik
