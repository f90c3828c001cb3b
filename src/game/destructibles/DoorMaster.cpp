// The door template's keys.
#include "game/destructibles/DoorMaster.h"

#include "core/objects/EngineRunners.h"

// The four interaction names a door offers, then its scripts for each state it enters.
namespace vossik {

// Exposes the door template's ten keys to the engine by name and copies them from one template to
// another. The macro builds each entry from one name: OnOpen becomes the key "OnOpen", read
// through GetOnOpen and written through SetOnOpen.
#define VSK_DOOR_ATT(Name, Code) VSK_ATT(DOORMASTER, #Name, Code, Get##Name, Set##Name)
ATTINFO DOORMASTER::s_attributes[] = {
    VSK_DOOR_ATT(InteractiveOpen, ATT_STRING),
    VSK_DOOR_ATT(InteractiveClose, ATT_STRING),
    VSK_DOOR_ATT(InteractiveLocked, ATT_STRING),
    VSK_DOOR_ATT(InteractiveLocked2, ATT_STRING),
    VSK_DOOR_ATT(OnStartOpen, ATT_SCRIPT),
    VSK_DOOR_ATT(OnOpen, ATT_SCRIPT),
    VSK_DOOR_ATT(OnStartClose, ATT_SCRIPT),
    VSK_DOOR_ATT(OnClose, ATT_SCRIPT),
    VSK_DOOR_ATT(OnLock, ATT_SCRIPT),
    VSK_DOOR_ATT(OnUnLock, ATT_SCRIPT),
    ATTINFO{},
};
#undef VSK_DOOR_ATT

// The table is handed on as a bare pointer without a count, so the empty entry marks its end; here
// it is the only one.
CMDINFO DOORMASTER::s_commands[] = {CMDINFO{}};
RUNNERCLASS DOORMASTER::s_runner{"DOORMASTER", "Door Template", &DESTRUCTIBLEMASTER::s_runner, DOORMASTER::s_commands,
                                 DOORMASTER::s_attributes};
// Copies the door's own keys after the destructible template's.

bool DOORMASTER::CopyFrom(CMDBASE* other)
{
    const bool copied = DESTRUCTIBLEMASTER::CopyFrom(other);
    auto* source = dynamic_cast<DOORMASTER*>(other);
    // A null source or one of another type fails the cast, and only the base's result is returned.
    if (!source || source == this)
        return copied;
    // Copying goes through the virtual setters, so an override sees each value; a new key needs
    // its line here too.
    SetInteractiveOpen(source->GetInteractiveOpen());
    SetInteractiveClose(source->GetInteractiveClose());
    SetInteractiveLocked(source->GetInteractiveLocked());
    SetInteractiveLocked2(source->GetInteractiveLocked2());
    SetOnStartOpen(source->GetOnStartOpen());
    SetOnOpen(source->GetOnOpen());
    SetOnStartClose(source->GetOnStartClose());
    SetOnClose(source->GetOnClose());
    SetOnLock(source->GetOnLock());
    SetOnUnLock(source->GetOnUnLock());
    return true;
}

} // namespace vossik
