#pragma once
// What the ZIDER source files (Zider*.cpp) share: the enum names of the interface's attribute
// files and a few look-ups. Included by those files only.
#include "core/objects/AttInfo.h"
#include "core/objects/CmdArgs.h"
#include "core/interfaces/IResources.h"
#include "core/text/LiteString.h"
#include "Resources/kinds/UniStringsMaster.h"
#include "game/play/Verure.h"
#include "gui/system/Gui.h"
#include "gui/controls/GuiGroup.h"
#include "gui/system/GuiLayer.h"
#include "gui/system/GuiMessageSystem.h"
#include "render/device/RenderView.h"

#include <cstddef>
#include <cstdint>

namespace vossik::zider {

// Enum names as the interface's attribute files spell them; the empty name ends each list.
inline const char kTeamNames[][kEnumNameField] = {"Player0", "Player1", "Ai0", ""};
inline const char kDialogStatusNames[][kEnumNameField] = {"NONE", "WaitingConfirmationTime", "WaitingConfirmation", ""};
inline const char kLayoutNames[][kEnumNameField] = {"SHARED", "SPLIT", "NONE", ""};
inline const char16_t kBuildVersion[] = u"1.0.0.1 (vossik)";
inline const LITESTRING kNoText;

// The engine's game and message system seen as the game's own types; each may be null before the
// kernel has made it or after it is gone.
inline VERURE* Game() { return dynamic_cast<VERURE*>(g_Game); }

inline GUIMESSAGESYSTEM* Messages()
{
    GUI* gui = GUI::Instance();
    return gui ? dynamic_cast<GUIMESSAGESYSTEM*>(gui->GetMessageSystem()) : nullptr;
}

inline bool Displayed(GUIMESSAGESYSTEM* messages, const char* name) { return messages && messages->IsDisplayed(name); }

// The text of a localised string master; null when the master does not exist.
inline const char16_t* LocalisedText(const char* key)
{
    IRESOURCEMANAGER* strings = g_Resources ? g_Resources->FindManager("UNISTRINGS") : nullptr;
    auto* master = strings ? dynamic_cast<UNISTRINGSMASTER*>(strings->FindMaster(key)) : nullptr;
    if (!master)
        return nullptr;
    const char16_t* text = master->GetText().CStr();
    return text ? text : u"";
}

// Copies at most units - 1 UTF-16 units and always ends with a terminator; a null source copies nothing.
inline void CopyUnits(char16_t* to, const char16_t* from, size_t units)
{
    size_t n = 0;
    if (from)
        for (; n + 1 < units && from[n]; ++n)
            to[n] = from[n];
    to[n] = 0;
}

// An integer script argument, or fallback when the script gave none.
inline int32_t IntArg(const CMDARGS& args, uint32_t n, int32_t fallback = 0)
{
    int32_t v = fallback;
    args.GetIntArg(n, v);
    return v;
}

// The label or control of that name in the layer's group and its sub-groups.
inline GUICONTROL* FindInLayer(GUILAYER* layer, const char* name)
{
    return layer && layer->group ? layer->group->FindControlRecursive(name) : nullptr;
}

} // namespace vossik::zider
