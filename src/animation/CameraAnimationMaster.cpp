// Up to 10 camera moves that a player's camera plays one slot at a time ("CAMA"). The player counts
// the defined slots from 0 up to the first of type NONE, which a slot past the list is.
#include "animation/CameraAnimationMaster.h"

#include "core/objects/EngineRunners.h"

namespace vossik {

// Names of the slot kinds, time spaces and interpolations as the template files spell them.
const char CAMERAANIMATIONMASTER::kTypeNames[5][kEnumNameField] = {"NONE", "SETPOSITION", "ROTATEAROUND", "PANTOSLOT",
                                                                   ""};
const char CAMERAANIMATIONMASTER::kTimeSpaceNames[3][kEnumNameField] = {"Game", "Real", ""};
// "SRING" is the name the data files use.
const char CAMERAANIMATIONMASTER::kInterpolateNames[4][kEnumNameField] = {"NONE", "SRING", "KEEPPREVIOUS", ""};

ATTINFO CAMERAANIMATIONMASTER::s_attributes[] = {
    VSK_ATT(CAMERAANIMATIONMASTER, "Type", ATT_ENUM, GetType, SetType, kMaxSlots, kTypeNames[0]),
    VSK_ATT(CAMERAANIMATIONMASTER, "Life", ATT_FLOAT, GetLife, SetLife, kMaxSlots),
    VSK_ATT(CAMERAANIMATIONMASTER, "JumpToSlot", ATT_INT, GetJumpToSlot, SetJumpToSlot, kMaxSlots),
    VSK_ATT(CAMERAANIMATIONMASTER, "TimeSpace", ATT_ENUM, GetTimeSpace, SetTimeSpace, kMaxSlots, kTimeSpaceNames[0]),
    VSK_ATT(CAMERAANIMATIONMASTER, "OnStart", ATT_SCRIPT, GetOnStart, SetOnStart, kMaxSlots),
    VSK_ATT(CAMERAANIMATIONMASTER, "LookAt", ATT_V3, GetLookAt, SetLookAt, kMaxSlots),
    VSK_ATT(CAMERAANIMATIONMASTER, "Pos", ATT_V3, GetPos, SetPos, kMaxSlots),
    VSK_ATT(CAMERAANIMATIONMASTER, "Values", ATT_V4, GetValues, SetValues, kMaxSlots),
    VSK_ATT(CAMERAANIMATIONMASTER, "SecondSlot", ATT_INT, GetSecondSlot, SetSecondSlot, kMaxSlots),
    VSK_ATT(CAMERAANIMATIONMASTER, "Interpolate", ATT_ENUM, GetInterpolate, SetInterpolate, kMaxSlots,
            kInterpolateNames[0]),
    VSK_ATT(CAMERAANIMATIONMASTER, "BlendIn", ATT_FLOAT, GetBlendIn, SetBlendIn, kMaxSlots),
    VSK_ATT(CAMERAANIMATIONMASTER, "BlendOut", ATT_FLOAT, GetBlendOut, SetBlendOut, kMaxSlots),
    ATTINFO{},
};

// No script commands; the template is read through its attributes.
CMDINFO CAMERAANIMATIONMASTER::s_commands[] = {CMDINFO{}};
RUNNERCLASS CAMERAANIMATIONMASTER::s_runner{"CAMERAANIMATIONMASTER", "Camera Animation", &runner::RESOURCEMASTER,
                                            CAMERAANIMATIONMASTER::s_commands, CAMERAANIMATIONMASTER::s_attributes};

CAMERAANIMATIONMASTER::~CAMERAANIMATIONMASTER() = default;

// One setter per slot field: a slot outside the list is ignored.
#define VSK_SLOT_SETTER(Name, Type, Field)                                                                             \
    void CAMERAANIMATIONMASTER::Set##Name(int32_t slot, Type value)                                                   \
    {                                                                                                                  \
        if (CAMERASLOT* s = Slot(slot))                                                                                \
            s->Field = value;                                                                                          \
    }
VSK_SLOT_SETTER(Type, int32_t, type)
VSK_SLOT_SETTER(Life, float, life)
VSK_SLOT_SETTER(JumpToSlot, int32_t, jumpToSlot)
VSK_SLOT_SETTER(TimeSpace, int32_t, timeSpace)
VSK_SLOT_SETTER(LookAt, const VECTOR3&, lookAt)
VSK_SLOT_SETTER(Pos, const VECTOR3&, pos)
VSK_SLOT_SETTER(Values, const VECTOR4&, values)
VSK_SLOT_SETTER(SecondSlot, int32_t, secondSlot)
VSK_SLOT_SETTER(Interpolate, int32_t, interpolate)
VSK_SLOT_SETTER(BlendIn, float, blendIn)
VSK_SLOT_SETTER(BlendOut, float, blendOut)
#undef VSK_SLOT_SETTER

// The script run when the slot starts.
void CAMERAANIMATIONMASTER::SetOnStart(int32_t slot, const SCRIPTVALUE& script)
{
    if (CAMERASLOT* s = Slot(slot))
        s->onStart.Assign(script);
}

// A copy onto itself would empty the list it reads from: it changes nothing instead.
bool CAMERAANIMATIONMASTER::CopyFrom(CMDBASE* other)
{
    auto* source = dynamic_cast<CAMERAANIMATIONMASTER*>(other);
    if (!source)
        return false;
    if (source == this)
        return true;
    // Every row is a slot row: copy each of them for each source slot.
    m_slots.Clear();
    const ATTINFO* end = s_attributes + sizeof(s_attributes) / sizeof(s_attributes[0]) - 1;
    CopyElementRows(this, source, s_attributes, end, source->SlotCount());
    return true;
}

} // namespace vossik
