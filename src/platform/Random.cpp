// The program's one 15-bit pseudo-random generator, per thread, and its time seed.
#include "platform/Random.h"

namespace vossik {

namespace {
thread_local uint32_t t_state = 1;
}

void SeedRandom(uint32_t seed) { t_state = seed; }

int Random15()
{
    t_state = t_state * 214013u + 2531011u;
    return static_cast<int>((t_state >> 16) & 0x7FFFu);
}

void Random15Many(int* out, int count)
{
    uint32_t state = t_state;
    for (int i = 0; i < count; ++i) {
        state = state * 214013u + 2531011u;
        out[i] = static_cast<int>((state >> 16) & 0x7FFFu);
    }
    t_state = state;
}

uint32_t TimeSeed(int64_t calendarTime)
{
    uint64_t v = static_cast<uint64_t>(calendarTime);
    uint32_t h = 0;
    for (int i = 0; i < 8; ++i)
        h = h * 257u + static_cast<uint8_t>(v >> (8 * i));
    return h;
}

} // namespace vossik
