#include "gui/Gui.h"

#include "core/PluginFactoryTable.h"
#include "gui/GuiDebugMessage.h"
#include "gui/Input.h"

namespace vossik {

void InstallGuiDefaults()
{
    PLUGINFACTORYTABLE.GUI = []() -> IGUI* { return new GUI(); };
    PLUGINFACTORYTABLE.INPUT = []() -> IINPUT* { return new INPUT(); };
    PLUGINFACTORYTABLE.GUIDEBUGMESSAGE = []() -> IDEBUGCONSOLE* { return new GUIDEBUGMESSAGE(); };
}

} // namespace vossik
