#pragma once
#include <cstdint>

// The program's one pseudo-random generator: 15-bit results from a linear congruential
// step, seeded like the C library's srand. State is per thread; a thread that never
// seeds behaves as if seeded with 1.
namespace vossik {

inline constexpr int kRandomMax = 0x7FFF;

void SeedRandom(uint32_t seed);
int Random15();
// The next count results, as count calls of Random15 give them, for a caller that draws
// hundreds at a time: the thread's state is read and written once.
void Random15Many(int* out, int count);

// Seed made from a calendar time: its 8 bytes, least significant first, folded as
// h = h * 257 + byte in 32-bit arithmetic.
uint32_t TimeSeed(int64_t calendarTime);

} // namespace vossik
