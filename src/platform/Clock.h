#pragma once
#include <cstdint>

// Monotonic tick source, 1 tick = 1 ns. Tests swap in their own source.
namespace vossik {

inline constexpr int64_t kTicksPerSecond = 1000000000;

int64_t ReadMonotonicTicks();

// Replaces the tick source; null restores the monotonic clock.
void SetTickSourceForTests(int64_t (*fn)());

} // namespace vossik
