#pragma once
#include "core/interfaces/IGui.h"
#include "gui/base/TypeCast.h"

namespace vossik {

class GUICONTROL;

// The table of live controls, as a control sees it: it takes a handle at Init and gives it back
// at CloseControl. The interface keeps the table; through this a control needs nothing of the
// interface above it. Main thread only.
class GUICONTROLTABLE {
public:
    // Gives the control a handle {serial, slot, 2}; nothing when it has one or the table is full,
    // and then scripts cannot name it.
    virtual void RegisterControl(GUICONTROL* control) = 0;
    // Frees the handle's slot and queues the control for deletion at the end of the frame.
    virtual void UnregisterControl(GUICONTROL* control) = 0;

    // The table of the installed interface; null when none, or one without a table, is installed.
    static GUICONTROLTABLE* Live() { return CastByType<GUICONTROLTABLE>(g_Gui); }

protected:
    ~GUICONTROLTABLE() = default;
};

} // namespace vossik
