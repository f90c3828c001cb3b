#pragma once
#include "Resources/system/AttachableMaster.h"
#include "Resources/system/ResourceSlots.h"
#include "core/objects/AttInfo.h"

#include <cstdint>

namespace vossik {

// A named list of resource slots that actor templates share (kind ACTORRESOURCES, tag "ACRS").
// Every setter takes the slot index first and grows the list to hold it.
class ACTORRESOURCESMASTER : public ATTACHABLEMASTER {
public:
    using ATTACHABLEMASTER::ATTACHABLEMASTER;
    ~ACTORRESOURCESMASTER() override { m_slots.Free(); }

    VSK_RUNNER_TYPE(runner::ACTORRESOURCESMASTER)

    // An empty name also resets the slot to its defaults.
    virtual void SetResources(int32_t index, const LITESTRING& name);
    virtual void SetResourcesPos(int32_t index, const VECTOR3& position);
    virtual void SetResourcesAng(int32_t index, const QUATERNION& rotation);
    // Components at or below 0 are reported and become 1.
    virtual void SetResourcesScale(int32_t index, const VECTOR3& scale);
    virtual void SetResourcesOpacity(int32_t index, float opacity);
    virtual void SetResourcesZSort(int32_t index, int32_t zSort);
    virtual void SetResourcesSpecific(int32_t index, int32_t specific);
    virtual void SetResourcesBoneAttach(int32_t index, const LITESTRING& name);
    virtual void SetResourcesTrack(int32_t index, const LITESTRING& name);

    // Past the slot count the getters give the slot defaults (an empty text, opacity 1).
    const LITESTRING& GetResources(int32_t index) const;
    const VECTOR3& GetResourcesPos(int32_t index) const;
    const QUATERNION& GetResourcesAng(int32_t index) const;
    const VECTOR3& GetResourcesScale(int32_t index) const;
    float GetResourcesOpacity(int32_t index) const;
    int32_t GetResourcesZSort(int32_t index) const;
    int32_t GetResourcesSpecific(int32_t index) const;
    const LITESTRING& GetResourcesBoneAttach(int32_t index) const;
    const LITESTRING& GetResourcesTrack(int32_t index) const;

    // The attachable part first, then the other list's slots through the setters, name first.
    bool CopyFrom(CMDBASE* other) override;

    const RESOURCESLOTS& Slots() const { return m_slots; }

    static ATTINFO s_attributes[];
    static void InstallClassTables();

private:
    RESOURCESLOT* Grown(int32_t index);
    template <class T, class V> void SetField(int32_t index, T RESOURCESLOT::*field, const V& value);
    const RESOURCESLOT& SlotOrDefault(int32_t index) const;

    RESOURCESLOTS m_slots;
};

} // namespace vossik
