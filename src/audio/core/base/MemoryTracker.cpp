// Per-memory-type byte counters behind the memory-information queries.
#include "audio/core/base/MemoryTracker.h"

namespace SONO {

namespace {
// The index of the only set bit; -1 for none or more than one.
int singleBit(uint32_t v) { return (v && !(v & (v - 1))) ? __builtin_ctz(v) : -1; }
} // namespace

void MemoryTracker::clear()
{
    for (uint32_t& c : ordinary)
        c = 0;
    for (uint32_t& c : event)
        c = 0;
    total = 0;
}

// Counts bytes under one memory type (a single bit); unknown types are ignored.
void MemoryTracker::add(bool isEvent, uint32_t typeBit, uint32_t bytes)
{
    int bit = singleBit(typeBit);
    if (bit < 0 || bit >= (isEvent ? 26 : 22))
        return;
    (isEvent ? event : ordinary)[bit] += bytes;
    total += bytes;
}

// The bytes under every type a mask names.
uint32_t MemoryTracker::sum(uint32_t ordinaryMask, uint32_t eventMask) const
{
    uint32_t s = 0;
    for (int i = 0; i < 22; ++i)
        if (ordinaryMask & (1u << i))
            s += ordinary[i];
    for (int i = 0; i < 25; ++i) // the 0x2000000 counter is kept but not summed
        if (eventMask & (1u << i))
            s += event[i];
    return s;
}

} // namespace SONO
