// A control that may take focus and input; the router hovers, focuses and clicks it.
#include "gui/controls/GuiClickable.h"

#include "core/objects/CmdArgs.h"
#include "core/base/ErrorLog.h"
#include "core/objects/SResult.h"
#include "gui/system/Gui.h"
#include "gui/system/GuiCursor.h"
#include "gui/controls/GuiGroup.h"
#include "gui/system/GuiInput.h"
#include "gui/system/GuiLayer.h"
#include "gui/input/Input.h"
#include "platform/Assert.h"

#include <algorithm>
#include <cstdint>

namespace vossik {

// Decides when a control counts as clickable and what happens when it is hovered or clicked, using
// the scripts, mouse area, sounds and key bindings stored in its template. Changes of visibility
// or enablement, Init and closing lead to one check; when its answer changes, that check adjusts
// the layer's count and marks the cursor for rebuild. Moving to another cursor goes through the
// same check, once for the old cursor and once for the new. A scripted click passes from the
// command through an optional device push to the sound request, then to the template's script.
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
    // The cast comes before the base copy, so a source of another kind is refused before anything
    // here has changed.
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
    // Only the texts are handed over: the setters parse them again, so this template builds its
    // own binding maps instead of copying the source's.
    SetKeyBindingsActive(source->keyBindingsText[0]);
    SetKeyBindingsOnFocus(source->keyBindingsText[1]);
    SetOnMouseOverSound(source->onMouseOverSound);
    SetOnMouseClickSound(source->onMouseClickSound);
    return true;
}

#define VSK_CLICKCMD(Name, Method, Min, Max)                                                                           \
    CMDINFO { Name, 0, (Min), (Max), &CmdThunk<GUICLICKABLE, &GUICLICKABLE::Method> }

// The two numbers are the fewest and the most arguments a command takes; the blank entry closes
// the table.
CMDINFO GUICLICKABLE::s_commands[] = {
    VSK_CLICKCMD("Click", CmdClick, 0, 1),
    VSK_CLICKCMD("DClick", CmdDClick, 0, 1),
    VSK_CLICKCMD("GetCursorMask", CmdGetCursorMask, 0, 0),
    VSK_CLICKCMD("HasFocus", CmdHasFocus, 0, 0),
    VSK_CLICKCMD("OverrideCursor", CmdOverrideCursor, 1, 1),
    CMDINFO{},
};

#undef VSK_CLICKCMD

namespace {

// Whether a cursor lists or hovers the control (asserts only: unused when they are off).
[[maybe_unused]] bool ListedByACursor(const GUICLICKABLE* control)
{
    CURSORMANAGER* cursors = CURSORMANAGER::Find();
    for (RESOURCEMASTER* m = cursors ? cursors->firstMaster : nullptr; m; m = m->nextMaster) {
        const auto* cursor = static_cast<const CURSORMASTER*>(m);
        // Both places are searched, because a cursor can hold the control as its hovered one as
        // well as in its list.
        if (std::find(cursor->clickables.begin(), cursor->clickables.end(), control) != cursor->clickables.end() ||
            cursor->IsHovered(control))
            return true;
    }
    return false;
}

} // namespace

GUICLICKABLE::GUICLICKABLE(GUICONTROLMASTER* master, const SAFEID& templateId, GUICONTROL* parent, GUILAYER* layer)
    : GUICONTROL(master, templateId, parent, layer), m_clickTemplate(master ? master->AsClickableMaster() : nullptr)
{
    // The cursor is picked up once, here. If the parent moves to another cursor later, the child
    // follows only through the group walk in SetCursor.
    if (GUICLICKABLE* clickableParent = parent ? parent->AsClickable() : nullptr)
        cursor = clickableParent->cursor;
    else
        cursor = CURSORMANAGER::GetDefaultCursor();
}

GUICLICKABLE::~GUICLICKABLE()
{
    // Cursors keep plain pointers: a control deleted without a rebuild in between leaves them here.
    // Their lists take only registered controls, so one never registered is in none of them (most
    // controls take no input: this spares their deletion a search of the registry).
    if (!everRegistered) {
        VSK_ASSERT(!ListedByACursor(this), "a control never registered is on a cursor's list");
        return;
    }
    // Each cursor is asked, not just the current one: after SetCursor the former cursor is only
    // marked for rebuild and may still list this control.
    if (CURSORMANAGER* cursors = CURSORMANAGER::Find())
        for (RESOURCEMASTER* m = cursors->firstMaster; m; m = m->nextMaster)
            static_cast<CURSORMASTER*>(m)->Forget(this);
}

// Visibility and enablement decide whether the control takes input, so each change is checked.
void GUICLICKABLE::SetVisible(bool on)
{
    // The base call goes first, since the check reads the resulting visibility.
    GUICONTROL::SetVisible(on);
    UpdateClickableState();
}

void GUICLICKABLE::SetEnabled(bool on)
{
    GUICONTROL::SetEnabled(on);
    UpdateClickableState();
}

void GUICLICKABLE::Init()
{
    GUICONTROL::Init();
    // The first check made by Init comes when the object is fully built. In the constructor,
    // HasMouseArea would not yet reach an override such as GUIBUTTON's.
    UpdateClickableState();
}

void GUICLICKABLE::CloseControl()
{
    if (Closed())
        return;
    SetEnabled(false);
    GUICONTROL::CloseControl();
}

void GUICLICKABLE::ForceMouseOver()
{
    if (!HasMouseArea()) {
        GUICONTROL::ForceMouseOver();
        return;
    }
    if (g_GuiInput)
        g_GuiInput->ForceCursorOnClickable(this);
}

bool GUICLICKABLE::ForceCursorOver()
{
    if (g_GuiInput)
        g_GuiInput->ForceCursorOnClickable(this);
    // True is returned even when there is no router and nothing was moved.
    return true;
}

void GUICLICKABLE::UpdateClickableState()
{
    // Key bindings alone are enough: a control without a mouse area still registers when either of
    // its binding maps has an entry.
    const bool wanted = !Closed() && GetAbsVisible() && GetAbsEnabled() &&
                        (HasMouseArea() || (m_clickTemplate && m_clickTemplate->HasKeyBindings()));
    // Only a change goes further, so hiding a control and then disabling it lowers the layer's
    // count by one, not two.
    if (wanted == (registered != 0))
        return;
    // The flag is stored before the GUI is told, so a nested check with the same answer finds
    // nothing to do.
    registered = wanted ? 1 : 0;
    // This flag is never cleared here; the destructor relies on it to know whether a cursor may
    // still hold the control.
    everRegistered |= registered;
    if (layer) {
        layer->clickableCount += wanted ? 1 : -1;
        if (GUI* gui = GUI::Instance())
            gui->OnClickableCountChanged(layer);
    }
    if (cursor)
        cursor->MarkForRebuild();
}

// A mouse area of positive size in both directions.
bool GUICLICKABLE::HasMouseArea()
{
    return m_clickTemplate && m_clickTemplate->mouseAreaSize.x > 0.0f && m_clickTemplate->mouseAreaSize.y > 0.0f;
}

bool GUICLICKABLE::IsInMouseArea(const VECTOR2& point)
{
    if (!m_clickTemplate)
        return false;
    const VECTOR2& ctrl = Template()->ctrlSize;
    if (ctrl.x == 0.0f || ctrl.y == 0.0f)
        return false;
    // With a control size of (2, 4), a relative point (0.8, 2) becomes (0.4, 0.5). An area of size
    // (1, 1) at offset (0, 0) reaches from -0.5 to 0.5, so that point lies inside, just on the
    // edge in y; a relative x of 1.2 becomes 0.6 and falls outside.
    VECTOR2 q = AbsToRelScreenPos(point);
    q.x /= ctrl.x;
    q.y /= ctrl.y;
    const VECTOR2& o = m_clickTemplate->mouseAreaOffset;
    const VECTOR2 half(m_clickTemplate->mouseAreaSize.x / 2.0f, m_clickTemplate->mouseAreaSize.y / 2.0f);
    return o.x - half.x <= q.x && q.x <= o.x + half.x && o.y - half.y <= q.y && q.y <= o.y + half.y;
}

VECTOR2 GUICLICKABLE::AnchorPoint()
{
    // The area extends half its size to each side of the offset, so the offset itself is the
    // centre.
    return ChildScreenPos(m_clickTemplate ? m_clickTemplate->mouseAreaOffset : VECTOR2(0.0f, 0.0f));
}

int32_t GUICLICKABLE::GetCursorMask() { return cursor ? cursor->ownedDevices : 0; }

bool GUICLICKABLE::OverrideCursor(const char* cursorName)
{
    CURSORMASTER* named = CURSORMANAGER::FindCursor(cursorName);
    if (!named)
        return false;
    SetCursor(named);
    return true;
}

void GUICLICKABLE::SetCursor(CURSORMASTER* newCursor)
{
    // A control already on this cursor stops here, and a group's children are then not visited.
    if (newCursor == cursor)
        return;
    // Disabling while the old cursor is still set marks that one for rebuild; enabling after the
    // switch marks the new one. A control that was not registered keeps its enabled state
    // untouched.
    const bool wasRegistered = registered != 0;
    if (wasRegistered)
        SetEnabled(false);
    cursor = newCursor;
    // Nested groups are reached by recursion, and each child leaves and enters its own
    // registration. Empty slots and children that are not clickable are skipped.
    if (GUIGROUP* group = AsGroup())
        for (GUICONTROL* child : group->UsedSlots())
            if (GUICLICKABLE* clickable = child ? child->AsClickable() : nullptr)
                clickable->SetCursor(newCursor);
    if (wasRegistered)
        SetEnabled(true);
}

void GUICLICKABLE::Click(int32_t device)
{
    // The decision is kept for the whole call, so the pop matches the push. After the script
    // returns, no member of the control is read.
    const bool push = device != GUIINPUT::kNoDevice && g_GuiInput;
    if (push)
        g_GuiInput->PushDevice(device);
    RunOnClick();
    if (push)
        g_GuiInput->PopDevice();
}

void GUICLICKABLE::DClick(int32_t device)
{
    const bool push = device != GUIINPUT::kNoDevice && g_GuiInput;
    if (push)
        g_GuiInput->PushDevice(device);
    // Only the double-click script runs; OnClick is not run as well.
    RunOnDblClick();
    if (push)
        g_GuiInput->PopDevice();
}

namespace {

// The click or mouse-over sound of this frame, with the control's own sound when it has one.
void RequestSound(bool click, const LITESTRING* own)
{
    GUI* gui = GUI::Instance();
    if (!gui)
        return;
    if (click)
        gui->RequestClickSound();
    else
        gui->RequestMouseOverSound();
    // The name is passed on with each request, also when the control has none of its own.
    gui->SetSoundOverride(own ? own->CStr() : "");
}

} // namespace

// The click's sound (the control's own when it names one) plays at the end of the frame; then the
// click script runs.
void GUICLICKABLE::RunOnClick()
{
    if (!m_clickTemplate)
        return;
    RequestSound(true, &m_clickTemplate->onMouseClickSound);
    RunControlScript(m_clickTemplate->onClick, id);
}

void GUICLICKABLE::RunOnDblClick()
{
    if (!m_clickTemplate)
        return;
    // A double click shares the single click's sound; the template has no separate one.
    RequestSound(true, &m_clickTemplate->onMouseClickSound);
    RunControlScript(m_clickTemplate->onDblClick, id);
}

void GUICLICKABLE::RunOnMouseOver()
{
    if (!m_clickTemplate)
        return;
    RequestSound(false, &m_clickTemplate->onMouseOverSound);
    RunControlScript(m_clickTemplate->onMouseOver, id);
}

void GUICLICKABLE::RunOnMouseOut()
{
    // Leaving makes no sound request. GUIBUTTON's override runs the script itself without calling
    // this method, so a change here does not reach buttons.
    if (m_clickTemplate)
        RunControlScript(m_clickTemplate->onMouseOut, id);
}

// ---- commands ----

namespace {

int32_t DeviceArg(const CMDARGS& args)
{
    // An absent argument reads as 0 (a pad): only a given one counts.
    int32_t device = GUIINPUT::kNoDevice;
    // Click() therefore pushes no device, while Click(0) pushes device 0. On a failed read the
    // constant is returned, not whatever is left in the variable.
    if (args.Arg(1).Kind() == SRKIND::NOTSET || !args.GetIntArg(1, device))
        return GUIINPUT::kNoDevice;
    return device;
}

} // namespace

void GUICLICKABLE::CmdClick(SRESULT& result, const CMDARGS& args)
{
    Click(DeviceArg(args));
    // True says that the command was carried out, not that a script ran: a control without a
    // clickable template gives true too.
    result.SetBool(true);
}

void GUICLICKABLE::CmdDClick(SRESULT& result, const CMDARGS& args)
{
    DClick(DeviceArg(args));
    result.SetBool(true);
}

void GUICLICKABLE::CmdGetCursorMask(SRESULT& result, const CMDARGS&) { result.SetInt(GetCursorMask()); }

void GUICLICKABLE::CmdHasFocus(SRESULT& result, const CMDARGS&) { result.SetBool(HasFocus()); }

void GUICLICKABLE::CmdOverrideCursor(SRESULT& result, const CMDARGS& args)
{
    // The starting value gives the lookup a valid string even if the argument read stores nothing.
    // The result is false when no cursor has the name, and the control then keeps its cursor.
    const char* name = "";
    args.GetStringArg(1, name);
    result.SetBool(OverrideCursor(name));
}

} // namespace vossik
