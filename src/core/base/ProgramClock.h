#pragma once
#include <cstdint>

namespace vossik {

// The program clock: seconds since InitClock from a monotonic 1 ns tick source. A reading
// never runs backwards: a tick count below the previous one reads as the previous one plus one.
class PROGRAMCLOCK {
public:
    using TickSource = int64_t (*)();

    // Restarts the clock: the current reading of the tick source becomes zero.
    static void Init();
    // Replaces the tick source (null: the monotonic clock); for tests.
    static void SetTickSource(TickSource source);
    // Ticks since Init, never less than the last reading plus one. Main thread only: the last
    // reading is not guarded.
    static int64_t ReadTicks();
    static double GetTime();
    static constexpr double kSecondsPerTick = 1e-9;
};

inline void InitClock() { PROGRAMCLOCK::Init(); }
inline double GetClockTime() { return PROGRAMCLOCK::GetTime(); }

} // namespace vossik
