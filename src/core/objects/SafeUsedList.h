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

    // Whether the list is whole: it runs from first to last with links that agree both ways,
    // passes only used entries, each once, and holds count of them. *why names the first fault.
    template <class ENTRY>
    bool Check(const ENTRY* entries, int capacity, int count, const char** why) const
    {
        int seen = 0;
        int16_t before = -1;
        for (int16_t s = first; s >= 0; before = s, s = entries[s].nextUsed) {
            if (s >= capacity || seen >= count)
                return Fail(why, "the used list runs past its count");
            if (!entries[s].used)
                return Fail(why, "the used list holds a free slot");
            if (entries[s].prevUsed != before)
                return Fail(why, "a used entry's back link disagrees");
            ++seen;
        }
        if (before != last)
            return Fail(why, "the used list does not end at its last");
        if (seen != count)
            return Fail(why, "the used list is shorter than the count");
        return true;
    }

    static bool Fail(const char** why, const char* text)
    {
        if (why)
            *why = text;
        return false;
    }
};

} // namespace vossik
