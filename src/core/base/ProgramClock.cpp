// The program clock: seconds since InitClock from a monotonic 1 ns tick source. A reading never
// runs backwards: a tick count below the previous one reads as the previous one plus one.
#include "core/base/ProgramClock.h"

#include "platform/Assert.h"
#include "platform/MainThread.h"

#include <chrono>

namespace vossik {

namespace {
// The default tick source: the steady clock in nanoseconds.
int64_t SteadyTicks()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

PROGRAMCLOCK::TickSource g_source = &SteadyTicks;
int64_t g_start = 0;
int64_t g_last = 0;
} // namespace

void PROGRAMCLOCK::SetTickSource(TickSource source) { g_source = source ? source : &SteadyTicks; }

void PROGRAMCLOCK::Init()
{
    g_start = g_source();
    g_last = 0;
}

int64_t PROGRAMCLOCK::ReadTicks()
{
    // The last reading is not guarded: a second thread could make the clock step back.
    VSK_ASSERT(OnMainThread(), "the program clock was read off the main thread");
    int64_t ticks = g_source() - g_start;
    if (g_last > ticks)
        ticks = g_last + 1;
    g_last = ticks;
    return ticks;
}

double PROGRAMCLOCK::GetTime() { return double(ReadTicks()) * kSecondsPerTick; }

} // namespace vossik
