#pragma once
// Edit boxes and scroll bars on a screen of the user interface over a renderer without device,
// beside the widgets of WIDGETWORLD, with an in-memory clipboard installed for the test.
#include "WidgetWorld.h"

#include "gui/controls/GuiEditBox.h"
#include "gui/controls/GuiScrollBar.h"
#include "platform/Clipboard.h"

#include <string>

namespace guitest {

struct EDITWORLD : WIDGETWORLD {
    EDITWORLD()
    {
        edits = new GUIEDITBOXMANAGER();
        registry->AddManager(edits, "GUIEDITBOX", 0x19);
        scrollBars = new GUISCROLLBARMANAGER();
        registry->AddManager(scrollBars, "GUISCROLLBAR", 0x19);
        for (const char* skin : {"min", "max", "thumb", "track", "rmin", "rmax", "rthumb", "rtrack"}) {
            shaders->CreateAndAddMaster(skin);
            decals->CreateAndAddMaster(skin);
        }
        SetClipboard(&clipboard);
        errors.Take();
    }
    ~EDITWORLD() { SetClipboard(nullptr); }

    GUIEDITBOXMASTER* EditTemplate(const char* name)
    {
        return static_cast<GUIEDITBOXMASTER*>(edits->CreateAndAddMaster(name));
    }
    GUISCROLLBARMASTER* ScrollTemplate(const char* name)
    {
        return static_cast<GUISCROLLBARMASTER*>(scrollBars->CreateAndAddMaster(name));
    }

    GUIEDITBOXMANAGER* edits = nullptr; // managers: owned by the registry
    GUISCROLLBARMANAGER* scrollBars = nullptr;
    MEMORYCLIPBOARD clipboard;
};

} // namespace guitest
