// Installs the factories of the user interface's resource kinds.
#include "gui/GuiKinds.h"

#include "Resources/system/ResourceKinds.h"
#include "gui/GuiActor.h"
#include "gui/GuiButton.h"
#include "gui/GuiCursor.h"
#include "gui/GuiEditBox.h"
#include "gui/GuiGroup.h"
#include "gui/GuiLabel.h"
#include "gui/GuiMessageSystem.h"
#include "gui/GuiPicture.h"
#include "gui/GuiProgressBar.h"
#include "gui/GuiRichText.h"
#include "gui/GuiResource.h"
#include "gui/GuiScrollBar.h"
#include "gui/TextManager.h"
#include "gui/TextMaster.h"
#include "gui/media/MediaKinds.h"

namespace vossik {

// Called at start-up before the registry makes its managers: each interface kind's manager factory
// by the kind's type name, after the media kinds and the control tables.
void InstallGuiKinds()
{
    InstallMediaKinds();
    BindGuiControlTables();
    SetEngineKindFactory("GUIGROUP", &MakeKindManager<GUIGROUPMANAGER>);
    SetEngineKindFactory("CURSOR", &MakeKindManager<CURSORMANAGER>);
    TEXTMASTER::InstallClassTables();
    SetEngineKindFactory("TEXT", &MakeKindManager<TEXTMANAGER>);
    SetEngineKindFactory("GUIBUTTON", &MakeKindManager<GUIBUTTONMANAGER>);
    SetEngineKindFactory("GUILABEL", &MakeKindManager<GUILABELMANAGER>);
    SetEngineKindFactory("GUIPICTURE", &MakeKindManager<GUIPICTUREMANAGER>);
    SetEngineKindFactory("GUIPROGRESSBAR", &MakeKindManager<GUIPROGRESSBARMANAGER>);
    SetEngineKindFactory("GUIRICHTEXT", &MakeKindManager<GUIRICHTEXTMANAGER>);
    SetEngineKindFactory("GUIMESSAGE", &MakeKindManager<GUIMESSAGEMANAGER>);
    SetEngineKindFactory("GUIACTOR", &MakeKindManager<GUIACTORMANAGER>);
    SetEngineKindFactory("GUIRESOURCE", &MakeKindManager<GUIRESOURCEMANAGER>);
    SetEngineKindFactory("GUIEDITBOX", &MakeKindManager<GUIEDITBOXMANAGER>);
    SetEngineKindFactory("GUISCROLLBAR", &MakeKindManager<GUISCROLLBARMANAGER>);
}

} // namespace vossik
