// A named list of resource slots that actor templates share (kind ACTORRESOURCES, tag "ACRS").
// Every setter takes the slot index first and grows the list to hold it.
#include "Resources/kinds/ActorResourcesMaster.h"

#include "core/objects/EngineRunners.h"
#include "core/base/ErrorLog.h"

namespace vossik {

// Keeps per-slot data in m_slots and exposes it to the attribute system through the table below,
// which pairs each attribute name with a getter and a setter. Writes go through Grown, either
// directly or by way of SetField, and an index it refuses leaves the list as it was. Reads go
// through SlotOrDefault and never grow the list. Order matters when filling a slot: SetResources
// with an empty name wipes the other fields too, so the name has to be written before them.
// CopyFrom rebuilds the list through these same setters.
ATTINFO ACTORRESOURCESMASTER::s_attributes[] = {
    VSK_ATT(ACTORRESOURCESMASTER, "Resources", ATT_STRING, GetResources, SetResources, kMaxResourceSlots),
    VSK_ATT(ACTORRESOURCESMASTER, "ResourcesPos", ATT_V3, GetResourcesPos, SetResourcesPos, kMaxResourceSlots),
    VSK_ATT(ACTORRESOURCESMASTER, "ResourcesAng", ATT_ANG, GetResourcesAng, SetResourcesAng, kMaxResourceSlots),
    VSK_ATT(ACTORRESOURCESMASTER, "ResourcesScale", ATT_V3, GetResourcesScale, SetResourcesScale, kMaxResourceSlots),
    VSK_ATT(ACTORRESOURCESMASTER, "ResourcesOpacity", ATT_FLOAT, GetResourcesOpacity, SetResourcesOpacity,
            kMaxResourceSlots),
    VSK_ATT(ACTORRESOURCESMASTER, "ResourcesZSort", ATT_INT, GetResourcesZSort, SetResourcesZSort, kMaxResourceSlots),
    VSK_ATT(ACTORRESOURCESMASTER, "ResourcesSpecific", ATT_INT, GetResourcesSpecific, SetResourcesSpecific,
            kMaxResourceSlots),
    VSK_ATT(ACTORRESOURCESMASTER, "ResourcesBoneAttach", ATT_STRING, GetResourcesBoneAttach, SetResourcesBoneAttach,
            kMaxResourceSlots),
    VSK_ATT(ACTORRESOURCESMASTER, "ResourcesTrack", ATT_STRING, GetResourcesTrack, SetResourcesTrack,
            kMaxResourceSlots),
    ATTINFO{},
};

// Hooks the attribute table into the runner class.
void ACTORRESOURCESMASTER::InstallClassTables()
{
    runner::ACTORRESOURCESMASTER.attributes = s_attributes;
}

// The slot at index, the list grown to hold it; null when the index is out of range.
RESOURCESLOT* ACTORRESOURCESMASTER::Grown(int32_t index)
{
    // Growth comes first because Slot only looks up; callers must test the result for null before
    // writing.
    return m_slots.Grow(index) ? m_slots.Slot(index) : nullptr;
}

// Slots past the list read as a default slot.
const RESOURCESLOT& ACTORRESOURCESMASTER::SlotOrDefault(int32_t index) const
{
    // Static, so the reference handed back stays valid after the call returns.
    static const RESOURCESLOT defaults;
    const RESOURCESLOT* slot = m_slots.Slot(index);
    return slot ? *slot : defaults;
}

// Shared body of the setters that store a value unchanged. The member pointer picks the field, and
// a refused index drops the value without a report.
template <class T, class V>
void ACTORRESOURCESMASTER::SetField(int32_t index, T RESOURCESLOT::*field, const V& value)
{
    if (RESOURCESLOT* slot = Grown(index))
        slot->*field = value;
}

void ACTORRESOURCESMASTER::SetResources(int32_t index, const LITESTRING& name)
{
    RESOURCESLOT* slot = Grown(index);
    if (!slot)
        return;
    // Assigning a fresh slot clears position, scale, bone name and the rest along with the name. A
    // non-empty name replaces only the name, so renaming a slot keeps its placement.
    if (name.Empty())
        *slot = RESOURCESLOT();
    else
        slot->templateName = name;
}

void ACTORRESOURCESMASTER::SetResourcesPos(int32_t index, const VECTOR3& position)
{
    SetField(index, &RESOURCESLOT::position, position);
}

void ACTORRESOURCESMASTER::SetResourcesAng(int32_t index, const QUATERNION& rotation)
{
    SetField(index, &RESOURCESLOT::rotation, rotation);
}

void ACTORRESOURCESMASTER::SetResourcesScale(int32_t index, const VECTOR3& scale)
{
    RESOURCESLOT* slot = Grown(index);
    if (!slot)
        return;
    slot->scale = scale;
    // The check covers all three axes but the repair is per axis: (2, 0, -1) logs one error and is
    // stored as (2, 1, 1). The loop works on the slot's copy, as the argument is const.
    if (scale.x <= 0 || scale.y <= 0 || scale.z <= 0) {
        ERRORLOG::LogError("setting a scale with value<=0 in template %s", FullName());
        for (float* c : {&slot->scale.x, &slot->scale.y, &slot->scale.z})
            if (*c <= 0)
                *c = 1.0f;
    }
}

void ACTORRESOURCESMASTER::SetResourcesOpacity(int32_t index, float opacity)
{
    // No clamping here, unlike the scale: the value is stored as given.
    SetField(index, &RESOURCESLOT::opacity, opacity);
}

void ACTORRESOURCESMASTER::SetResourcesZSort(int32_t index, int32_t zSort)
{
    SetField(index, &RESOURCESLOT::zSort, zSort);
}

void ACTORRESOURCESMASTER::SetResourcesSpecific(int32_t index, int32_t specific)
{
    SetField(index, &RESOURCESLOT::specific, specific);
}

void ACTORRESOURCESMASTER::SetResourcesBoneAttach(int32_t index, const LITESTRING& name)
{
    SetField(index, &RESOURCESLOT::boneName, name);
}

void ACTORRESOURCESMASTER::SetResourcesTrack(int32_t index, const LITESTRING& name)
{
    SetField(index, &RESOURCESLOT::trackName, name);
}

// The getters return references into the slot, or into the shared default slot when the lookup
// finds none, so reading an unused index is harmless and adds nothing.
const LITESTRING& ACTORRESOURCESMASTER::GetResources(int32_t index) const { return SlotOrDefault(index).templateName; }
const VECTOR3& ACTORRESOURCESMASTER::GetResourcesPos(int32_t index) const { return SlotOrDefault(index).position; }
const QUATERNION& ACTORRESOURCESMASTER::GetResourcesAng(int32_t index) const { return SlotOrDefault(index).rotation; }
const VECTOR3& ACTORRESOURCESMASTER::GetResourcesScale(int32_t index) const { return SlotOrDefault(index).scale; }
float ACTORRESOURCESMASTER::GetResourcesOpacity(int32_t index) const { return SlotOrDefault(index).opacity; }
int32_t ACTORRESOURCESMASTER::GetResourcesZSort(int32_t index) const { return SlotOrDefault(index).zSort; }
int32_t ACTORRESOURCESMASTER::GetResourcesSpecific(int32_t index) const { return SlotOrDefault(index).specific; }
const LITESTRING& ACTORRESOURCESMASTER::GetResourcesBoneAttach(int32_t index) const
{
    return SlotOrDefault(index).boneName;
}
const LITESTRING& ACTORRESOURCESMASTER::GetResourcesTrack(int32_t index) const
{
    return SlotOrDefault(index).trackName;
}

bool ACTORRESOURCESMASTER::CopyFrom(CMDBASE* other)
{
    if (!ATTACHABLEMASTER::CopyFrom(other))
        return false;
    auto* source = dynamic_cast<ACTORRESOURCESMASTER*>(other);
    if (!source)
        return false;
    // Copying onto itself must stop here, since the Free below would empty the very list about to
    // be read.
    if (source == this)
        return true;
    // Old slots go first; otherwise a longer list would keep its extra entries after taking over a
    // shorter one.
    m_slots.Free();
    WriteSlotsThroughSetters(*this, source->m_slots);
    return true;
}

} // namespace vossik
