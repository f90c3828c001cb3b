#pragma once
#include <cstdint>

namespace vossik {

// The used list of a handle table: its occupied slots in the order they were taken in, linked
// through the entries' nextUsed and prevUsed fields (-1 at the ends).
struct SAFEUSEDLIST {
    int16_t first = -1;
    int16_t last = -1;

    template <class ENTRY>
    void Append(ENTRY* entries, int16_t slot)
    {
        ENTRY& e = entries[slot];
        e.nextUsed = -1;
        e.prevUsed = last;
        if (last >= 0)
            entries[last].nextUsed = slot;
        else
            first = slot;
        last = slot;
    }

    template <class ENTRY>
    void Unlink(ENTRY* entries, int16_t slot)
    {
        ENTRY& e = entries[slot];
        if (e.prevUsed >= 0)
            entries[e.prevUsed].nextUsed = e.nextUsed;
        else
            first = e.nextUsed;
        if (e.nextUsed >= 0)
            entries[e.nextUsed].prevUsed = e.prevUsed;
        else
            last = e.prevUsed;
        e.nextUsed = e.prevUsed = -1;
    }
};

} // namespace vossik
