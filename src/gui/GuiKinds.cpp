#include "gui/GuiKinds.h"

#include "Resources/PlaceholderManager.h"
#include "Resources/ResourceKinds.h"
#include "gui/GuiCursor.h"
#include "gui/GuiGroup.h"
#include "gui/TextManager.h"
#include "gui/TextMaster.h"

namespace vossik {

void InstallGuiKinds()
{
    // Their own managers replace these when the kinds are built.
    static const char* const kKinds[] = {
        "FLASH", "GUIPROGRESSBAR", "GUIACTOR", "GUIRESOURCE", "GUIBUTTON",
        "GUIEDITBOX", "GUISCROLLBAR", "GUILABEL", "GUIPICTURE", "GUIRICHTEXT", "GUIMESSAGE"
    };
    PLACEHOLDERMANAGER::InstallFor(kKinds, int(sizeof(kKinds) / sizeof(kKinds[0])));
    BindGuiControlTables();
    SetEngineKindFactory("GUIGROUP", &MakeKindManager<GUIGROUPMANAGER>);
    SetEngineKindFactory("CURSOR", &MakeKindManager<CURSORMANAGER>);
    TEXTMASTER::InstallClassTables();
    SetEngineKindFactory("TEXT", &MakeKindManager<TEXTMANAGER>);
}

} // namespace vossik
