#pragma once
// The door template ("DOOR", tag "DOOR"): a destructible template with the four interactions a
// door offers by its state and the scripts each state change runs. Main thread.
#include "game/destructibles/DestructibleMaster.h"

namespace vossik {

class DOORMASTER : public DESTRUCTIBLEMASTER {
public:
    static constexpr const char* kTag = "DOOR";

    using DESTRUCTIBLEMASTER::DESTRUCTIBLEMASTER;
    VSK_RUNNER_TYPE(s_runner)
    // The destructible template's copy, then the door's ten keys.
    bool CopyFrom(CMDBASE* other) override;

#define VSK_DOOR_TEXT(Name, Member)                                                                                    \
    const LITESTRING& Get##Name() const { return Member; }                                                             \
    virtual void Set##Name(const LITESTRING& v) { Member.Assign(v.CStr()); }
#define VSK_DOOR_SCRIPT(Name, Member)                                                                                  \
    const SCRIPTVALUE& Get##Name() const { return Member; }                                                            \
    virtual void Set##Name(const SCRIPTVALUE& v) { Member.Assign(v); }
    VSK_DOOR_TEXT(InteractiveOpen, m_interactiveOpen)
    VSK_DOOR_TEXT(InteractiveClose, m_interactiveClose)
    VSK_DOOR_TEXT(InteractiveLocked, m_interactiveLocked)
    VSK_DOOR_TEXT(InteractiveLocked2, m_interactiveLocked2)
    VSK_DOOR_SCRIPT(OnStartOpen, m_onStartOpen)
    VSK_DOOR_SCRIPT(OnOpen, m_onOpen)
    VSK_DOOR_SCRIPT(OnStartClose, m_onStartClose)
    VSK_DOOR_SCRIPT(OnClose, m_onClose)
    VSK_DOOR_SCRIPT(OnLock, m_onLock)
    VSK_DOOR_SCRIPT(OnUnLock, m_onUnLock)
#undef VSK_DOOR_TEXT
#undef VSK_DOOR_SCRIPT

    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    LITESTRING m_interactiveOpen;
    LITESTRING m_interactiveClose;
    LITESTRING m_interactiveLocked;
    LITESTRING m_interactiveLocked2;
    SCRIPTVALUE m_onStartOpen;
    SCRIPTVALUE m_onOpen;
    SCRIPTVALUE m_onStartClose;
    SCRIPTVALUE m_onClose;
    SCRIPTVALUE m_onLock;
    SCRIPTVALUE m_onUnLock;
};

using DOORMANAGER = TEMPLATEKINDMANAGER<DOORMASTER>;

} // namespace vossik
