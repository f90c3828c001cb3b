// An actor's slot list: at most 24 slots, the room grown in steps of 4.
#include "Resources/system/ResourceSlots.h"

namespace vossik {

bool RESOURCESLOTS::Grow(int32_t index)
{
    if (index < 0 || index >= kMaxResourceSlots)
        return false;
    // An index already covered leaves the list as it is, so Grow never shrinks it.
    if (index < count)
        return true;
    // Index 5 gives (5 + 4) / 4 * 4 = 8, room for slots 0 to 7.
    const size_t room = (size_t(index) + 4) / 4 * 4;
    if (slots.capacity() < room)
        slots.reserve(room < size_t(kMaxResourceSlots) ? room : size_t(kMaxResourceSlots));
    // Growth past the capacity moves the slots, leaving pointers from Slot() dangling.
    slots.resize(size_t(index) + 1);
    count = index + 1;
    return true;
}

bool RESOURCESLOTS::GrowInFours(int32_t index)
{
    if (index < 0 || index >= kMaxResourceSlots)
        return false;
    // Index 5 gives last slot 7, so the count becomes 8.
    const int32_t last = (index + 4) / 4 * 4 - 1;
    return Grow(last < kMaxResourceSlots ? last : kMaxResourceSlots - 1);
}

void RESOURCESLOTS::Free()
{
    slots.clear();
    // clear() alone would keep the capacity.
    slots.shrink_to_fit();
    count = 0;
}

} // namespace vossik
