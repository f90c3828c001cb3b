#pragma once
// Modal messages over the widget world: the message kind, the message system made by GUI::Init
// and helpers that build message templates and run the system's commands.
#include "WidgetWorld.h"

#include "gui/system/GuiMessageSystem.h"

#include <string>
#include <vector>

namespace guitest {

// Installs the message system's factory before the interface runs its Init.
struct MESSAGEFACTORYFIRST {
    MESSAGEFACTORYFIRST()
    {
        saved = GUI::s_createMessageSystem;
        GUI::s_createMessageSystem = &GUIMESSAGESYSTEM::Create;
    }
    ~MESSAGEFACTORYFIRST() { GUI::s_createMessageSystem = saved; }
    CMDBASE* (*saved)() = nullptr;
};

struct MESSAGEWORLD : MESSAGEFACTORYFIRST, WIDGETWORLD {
    MESSAGEWORLD()
    {
        messages = new GUIMESSAGEMANAGER();
        registry->AddManager(messages, "GUIMESSAGE", 0x18);
        system = dynamic_cast<GUIMESSAGESYSTEM*>(gui->GetMessageSystem());
        errors.Take();
    }
    // A message template with a group template of its own ("<name>_grp").
    GUIMESSAGEMASTER* Message(const char* name, int32_t priority = 0, bool inGame = false)
    {
        auto* m = static_cast<GUIMESSAGEMASTER*>(messages->CreateAndAddMaster(name));
        const std::string group = std::string(name) + "_grp";
        Group(group.c_str());
        m->SetBase(Text(group.c_str()));
        m->SetPriority(priority);
        m->SetInGame(inGame);
        return m;
    }
    SRESULT Run(const char* command, std::vector<SRESULT> args = {})
    {
        return Command(*system, GUIMESSAGESYSTEM::s_commands, command, std::move(args));
    }
    // The shown template's name; "-" when none is shown.
    std::string Shown() const
    {
        GUIMESSAGEMASTER* t = system->CurrentTemplate();
        return t ? t->ShortName() : "-";
    }
    // The template of the group the message layer shows; "-" for none.
    std::string LayerGroup() const
    {
        GUIGROUP* g = system->Layer() ? system->Layer()->group : nullptr;
        return g && !static_cast<GUICONTROL*>(g)->Closed() ? g->Template()->ShortName() : "-";
    }

    GUIMESSAGEMANAGER* messages = nullptr; // owned by the registry
    GUIMESSAGESYSTEM* system = nullptr;    // owned by the interface
};

} // namespace guitest
