#pragma once
#include <cstdint>

namespace SONO {

// Per-memory-type byte counters behind the memory-information queries.
class MemoryTracker {
public:
    MemoryTracker() { clear(); }
    void clear();
    void add(bool event, uint32_t typeBit, uint32_t bytes);
    uint32_t sum(uint32_t ordinaryMask, uint32_t eventMask) const;

    uint32_t ordinary[22];
    uint32_t event[26];
    uint32_t total;
};

} // namespace SONO
