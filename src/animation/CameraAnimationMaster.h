#pragma once
#include "Resources/system/ResourceMaster.h"
#include "animation/TemplateList.h"
#include "core/objects/ScriptValue.h"
#include "math/Vector.h"

#include <cstdint>

namespace vossik {

// One camera move of a camera animation.
struct CAMERASLOT {
    enum TYPE : int32_t { kNone = 0, kSetPosition = 1, kRotateAround = 2, kPanToSlot = 3 };
    enum TIMESPACE : int32_t { kGameTime = 0, kRealTime = 1 };
    enum INTERPOLATE : int32_t { kNoInterpolation = 0, kSpring = 1, kKeepPrevious = 2 };

    SCRIPTVALUE onStart;
    VECTOR4 values;
    VECTOR3 lookAt;
    VECTOR3 pos;
    int32_t type = kNone;
    float life = 1.0f;
    int32_t jumpToSlot = -1; // -1: none follows
    int32_t timeSpace = kGameTime;
    int32_t secondSlot = 0;
    int32_t interpolate = kKeepPrevious;
    float blendIn = -1.0f;
    float blendOut = -1.0f;
};

// Up to 10 camera moves that a player's camera plays one slot at a time ("CAMA"). The player
// counts the defined slots from 0 up to the first of type NONE, which a slot past the list is.
// Main thread.
class CAMERAANIMATIONMASTER : public RESOURCEMASTER {
public:
    static constexpr int32_t kMaxSlots = 10;
    static constexpr const char* kTag = "CAMA";

    using RESOURCEMASTER::RESOURCEMASTER;
    ~CAMERAANIMATIONMASTER() override;

    VSK_RUNNER_TYPE(s_runner)
    // Sets every key of every slot of another camera animation in order; false (nothing
    // changed) for any other kind; true and nothing changed for itself.
    bool CopyFrom(CMDBASE* other) override;

    uint32_t SlotCount() const { return m_slots.Count(); }
    // A slot at or past the count reads as a new slot.
    const CAMERASLOT& GetSlot(int32_t slot) const { return m_slots.At(slot); }
    int32_t GetType(int32_t slot) const { return m_slots.At(slot).type; }
    void SetType(int32_t slot, int32_t type);
    float GetLife(int32_t slot) const { return m_slots.At(slot).life; }
    void SetLife(int32_t slot, float life);
    int32_t GetJumpToSlot(int32_t slot) const { return m_slots.At(slot).jumpToSlot; }
    void SetJumpToSlot(int32_t slot, int32_t next);
    int32_t GetTimeSpace(int32_t slot) const { return m_slots.At(slot).timeSpace; }
    void SetTimeSpace(int32_t slot, int32_t space);
    const SCRIPTVALUE& GetOnStart(int32_t slot) const { return m_slots.At(slot).onStart; }
    void SetOnStart(int32_t slot, const SCRIPTVALUE& script);
    const VECTOR3& GetLookAt(int32_t slot) const { return m_slots.At(slot).lookAt; }
    void SetLookAt(int32_t slot, const VECTOR3& v);
    const VECTOR3& GetPos(int32_t slot) const { return m_slots.At(slot).pos; }
    void SetPos(int32_t slot, const VECTOR3& v);
    const VECTOR4& GetValues(int32_t slot) const { return m_slots.At(slot).values; }
    void SetValues(int32_t slot, const VECTOR4& v);
    int32_t GetSecondSlot(int32_t slot) const { return m_slots.At(slot).secondSlot; }
    void SetSecondSlot(int32_t slot, int32_t other);
    int32_t GetInterpolate(int32_t slot) const { return m_slots.At(slot).interpolate; }
    void SetInterpolate(int32_t slot, int32_t mode);
    float GetBlendIn(int32_t slot) const { return m_slots.At(slot).blendIn; }
    void SetBlendIn(int32_t slot, float time);
    float GetBlendOut(int32_t slot) const { return m_slots.At(slot).blendOut; }
    void SetBlendOut(int32_t slot, float time);
    const CAMERASLOT* SlotData() const { return m_slots.Data(); }

    static const char kTypeNames[5][kEnumNameField];
    static const char kTimeSpaceNames[3][kEnumNameField];
    static const char kInterpolateNames[4][kEnumNameField];
    static ATTINFO s_attributes[];
    static CMDINFO s_commands[];
    static RUNNERCLASS s_runner;

private:
    CAMERASLOT* Slot(int32_t slot) { return m_slots.Grow(slot, "CAMERAANIMATIONMASTER::SetAttribute"); }

    TEMPLATELIST<CAMERASLOT, kMaxSlots> m_slots;
};

} // namespace vossik
