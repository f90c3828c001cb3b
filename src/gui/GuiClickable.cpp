#include "gui/GuiClickable.h"

namespace vossik {

ATTINFO GUICLICKABLEMASTER::s_attributes[] = {
    VSK_ATT(GUICLICKABLEMASTER, "TabNavigation", ATT_BOOL, GetTabNavigation, SetTabNavigation),
    VSK_ATT(GUICLICKABLEMASTER, "OnClick", ATT_SCRIPT, GetOnClick, SetOnClick),
    VSK_ATT(GUICLICKABLEMASTER, "OnDblClick", ATT_SCRIPT, GetOnDblClick, SetOnDblClick),
    VSK_ATT(GUICLICKABLEMASTER, "OnMouseOver", ATT_SCRIPT, GetOnMouseOver, SetOnMouseOver),
    VSK_ATT(GUICLICKABLEMASTER, "OnMouseOut", ATT_SCRIPT, GetOnMouseOut, SetOnMouseOut),
    VSK_ATT(GUICLICKABLEMASTER, "MouseAreaOffset", ATT_V2, GetMouseAreaOffset, SetMouseAreaOffset),
    VSK_ATT(GUICLICKABLEMASTER, "MouseAreaSize", ATT_V2, GetMouseAreaSize, SetMouseAreaSize),
    VSK_ATT(GUICLICKABLEMASTER, "PassMouseOverToFather", ATT_BOOL, GetPassMouseOverToFather, SetPassMouseOverToFather),
    VSK_ATT(GUICLICKABLEMASTER, "ReplicateDefaultButtons", ATT_BOOL, GetReplicateDefaultButtons,
            SetReplicateDefaultButtons),
    VSK_ATT(GUICLICKABLEMASTER, "KeyBindingsActive", ATT_STRING, GetKeyBindingsActive, SetKeyBindingsActive),
    VSK_ATT(GUICLICKABLEMASTER, "KeyBindingsOnFocus", ATT_STRING, GetKeyBindingsOnFocus, SetKeyBindingsOnFocus),
    VSK_ATT(GUICLICKABLEMASTER, "OnMouseOverSound", ATT_STRING, GetOnMouseOverSound, SetOnMouseOverSound),
    VSK_ATT(GUICLICKABLEMASTER, "OnMouseClickSound", ATT_STRING, GetOnMouseClickSound, SetOnMouseClickSound),
    ATTINFO{},
};

bool GUICLICKABLEMASTER::CopyFrom(CMDBASE* other)
{
    auto* source = dynamic_cast<GUICLICKABLEMASTER*>(other);
    if (!source || !GUICONTROLMASTER::CopyFrom(other))
        return false;
    SetTabNavigation(source->GetTabNavigation());
    SetOnClick(source->onClick);
    SetOnDblClick(source->onDblClick);
    SetOnMouseOver(source->onMouseOver);
    SetOnMouseOut(source->onMouseOut);
    SetMouseAreaOffset(source->mouseAreaOffset);
    SetMouseAreaSize(source->mouseAreaSize);
    SetPassMouseOverToFather(source->GetPassMouseOverToFather());
    SetReplicateDefaultButtons(source->GetReplicateDefaultButtons());
    SetKeyBindingsActive(source->keyBindingsText[0]);
    SetKeyBindingsOnFocus(source->keyBindingsText[1]);
    SetOnMouseOverSound(source->onMouseOverSound);
    SetOnMouseClickSound(source->onMouseClickSound);
    return true;
}

GUICLICKABLE::GUICLICKABLE(GUICONTROLMASTER* master, const SAFEID& templateId, GUICONTROL* parent, GUILAYER* layer)
    : GUICONTROL(master, templateId, parent, layer)
{
}

} // namespace vossik
