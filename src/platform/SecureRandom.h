#pragma once
// Unpredictable bytes from the operating system, for values a stranger must not guess (a
// session's secret, a join's nonce). Not the game's generator: that one is seeded and repeats.
#include <cstdint>

namespace vossik {

// A 64-bit value from getrandom(2); never 0, so 0 can mean "none". Any thread.
uint64_t SecureRandom64();

} // namespace vossik
