// Installs the factories of the user interface's resource kinds.
#include "gui/system/GuiKinds.h"

#include "Resources/system/ResourceKinds.h"
#include "gui/controls/GuiActor.h"
#include "gui/controls/GuiButton.h"
#include "gui/system/GuiCursor.h"
#include "gui/controls/GuiEditBox.h"
#include "gui/controls/GuiGroup.h"
#include "gui/controls/GuiLabel.h"
#include "gui/system/GuiMessageSystem.h"
#include "gui/controls/GuiPicture.h"
#include "gui/controls/GuiProgressBar.h"
#include "gui/controls/GuiRichText.h"
#include "gui/controls/GuiResource.h"
#include "gui/controls/GuiScrollBar.h"
#include "gui/text/TextManager.h"
#include "gui/text/TextMaster.h"
#include "gui/media/MediaKinds.h"

namespace vossik {

// Fills a table from kind name to factory function: each registration pairs a type name with an
// instantiation of MakeKindManager for one manager class. These registrations pass only function
// addresses, so they construct no manager themselves. The string alone ties a name to its class,
// so the compiler can't notice a wrong pairing.
void InstallGuiKinds()
{
    InstallMediaKinds();
    BindGuiControlTables();
    SetEngineKindFactory("GUIGROUP", &MakeKindManager<GUIGROUPMANAGER>);
    SetEngineKindFactory("CURSOR", &MakeKindManager<CURSORMANAGER>);
    // The text class tables go in before the TEXT factory, so a TEXT manager made through that
    // factory finds them installed.
    TEXTMASTER::InstallClassTables();
    SetEngineKindFactory("TEXT", &MakeKindManager<TEXTMANAGER>);
    SetEngineKindFactory("GUIBUTTON", &MakeKindManager<GUIBUTTONMANAGER>);
    SetEngineKindFactory("GUILABEL", &MakeKindManager<GUILABELMANAGER>);
    SetEngineKindFactory("GUIPICTURE", &MakeKindManager<GUIPICTUREMANAGER>);
    SetEngineKindFactory("GUIPROGRESSBAR", &MakeKindManager<GUIPROGRESSBARMANAGER>);
    SetEngineKindFactory("GUIRICHTEXT", &MakeKindManager<GUIRICHTEXTMANAGER>);
    // This type name is not the key for finding the manager later: GUIMESSAGEMANAGER::Find asks
    // the registry for "GMSG".
    SetEngineKindFactory("GUIMESSAGE", &MakeKindManager<GUIMESSAGEMANAGER>);
    SetEngineKindFactory("GUIACTOR", &MakeKindManager<GUIACTORMANAGER>);
    SetEngineKindFactory("GUIRESOURCE", &MakeKindManager<GUIRESOURCEMANAGER>);
    SetEngineKindFactory("GUIEDITBOX", &MakeKindManager<GUIEDITBOXMANAGER>);
    SetEngineKindFactory("GUISCROLLBAR", &MakeKindManager<GUISCROLLBARMANAGER>);
}

} // namespace vossik
