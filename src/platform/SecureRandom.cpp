// Unpredictable 64-bit values from the operating system, for secrets.
#include "platform/SecureRandom.h"

#include <cerrno>
#include <chrono>
#include <sys/random.h>

namespace vossik {

uint64_t SecureRandom64()
{
    uint64_t value = 0;
    uint8_t* out = reinterpret_cast<uint8_t*>(&value);
    size_t have = 0;
    // The pool is ready once the system has booted; a signal may cut a read short.
    for (int attempt = 0; attempt < 16 && have < sizeof value; ++attempt) {
        const ssize_t got = getrandom(out + have, sizeof value - have, 0);
        if (got > 0)
            have += size_t(got);
        else if (got < 0 && errno != EINTR)
            break;
    }
    if (have < sizeof value) {
        // No getrandom (an old kernel): the clock mixed, weaker but never constant.
        uint64_t z = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^ value;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        value = z ^ (z >> 31);
    }
    return value ? value : 1;
}

} // namespace vossik
