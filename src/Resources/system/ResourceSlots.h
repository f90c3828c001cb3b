#pragma once
#include "core/text/LiteString.h"
#include "math/Quaternion.h"
#include "math/Vector.h"

#include <cstdint>
#include <vector>

namespace vossik {

inline constexpr int32_t kMaxResourceSlots = 24;

// One resource an actor carries: the full name of the template of its copy and its placement
// on the actor.
struct RESOURCESLOT {
    QUATERNION rotation;
    VECTOR3 position;
    VECTOR3 scale{1.0f, 1.0f, 1.0f};
    LITESTRING templateName;
    float opacity = 1.0f;
    int32_t zSort = 0;
    int32_t specific = 0;
    LITESTRING boneName;
    LITESTRING trackName;
};

// An actor's slot list: at most 24 slots, the room grown in steps of 4.
struct RESOURCESLOTS {
    // Makes the index a slot, new slots with their defaults; false past the last slot.
    bool Grow(int32_t index);
    // As Grow, but the count rises in steps of 4 (4, 8, ... 24), as an actor's own list does.
    bool GrowInFours(int32_t index);
    // Frees every slot and the room.
    void Free();
    int32_t Count() const { return count; }
    RESOURCESLOT* Slot(int32_t index) { return index >= 0 && index < count ? &slots[size_t(index)] : nullptr; }
    const RESOURCESLOT* Slot(int32_t index) const
    {
        return index >= 0 && index < count ? &slots[size_t(index)] : nullptr;
    }

    int32_t count = 0;
    std::vector<RESOURCESLOT> slots;
};

// Writes every slot of SOURCE into TARGET through TARGET's nine slot setters, so that what the
// setters do beyond storing (resolving templates, creating instances) happens for each. Each slot
// is copied first: a setter may reallocate the list it came from.
template <class TARGET> void WriteSlotsThroughSetters(TARGET& target, const RESOURCESLOTS& source)
{
    for (int32_t i = 0; i < source.Count(); ++i) {
        const RESOURCESLOT s = *source.Slot(i);
        target.SetResources(i, s.templateName);
        target.SetResourcesPos(i, s.position);
        target.SetResourcesAng(i, s.rotation);
        target.SetResourcesScale(i, s.scale);
        target.SetResourcesOpacity(i, s.opacity);
        target.SetResourcesZSort(i, s.zSort);
        target.SetResourcesSpecific(i, s.specific);
        target.SetResourcesBoneAttach(i, s.boneName);
        target.SetResourcesTrack(i, s.trackName);
    }
}

} // namespace vossik
