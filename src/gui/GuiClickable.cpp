// A control that may take focus and input; the router hovers, focuses and clicks it.
#include "gui/GuiClickable.h"

#include "core/CmdArgs.h"
#include "core/ErrorLog.h"
#include "core/SResult.h"
#include "gui/Gui.h"
#include "gui/GuiCursor.h"
#include "gui/GuiGroup.h"
#include "gui/GuiInput.h"
#include "gui/GuiLayer.h"
#include "gui/Input.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <strings.h>

namespace vossik {

namespace {

// A key name of the bindings and its code: window key codes for the keyboard, 1024 up for pad
// buttons.
struct NAMEDKEY {
    std::string_view name;
    int32_t code;
};

// Names compared ignoring case; "but" + a and b depend on the layout and are handled apart. The
// table is in order of length, so a lookup compares only the names of the asked length: it runs
// for every binding line and every key name asked for.
constexpr NAMEDKEY kNamedKeys[] = {
    {"up", 38},
    {"alt", kKeyAlt},     {"esc", 27},          {"tab", 9},
    {"down", 40},         {"left", 37},         {"ctrl", kKeyCtrl},  {"home", 1034},
    {"butx", 1026},       {"buty", 1027},       {"but1", 1035},      {"but2", 1036},
    {"right", 39},        {"shift", kKeyShift}, {"enter", 13},       {"space", 32},
    {"butlt", 1030},      {"butrt", 1031},      {"butlb", 1032},     {"butls", 1032},
    {"butrb", 1033},      {"butrs", 1033},
    {"butback", kPadButtonBack},
    {"butstart", kPadButtonStart},
};
constexpr size_t kLongestName = 8;

constexpr bool InOrderOfLength()
{
    for (size_t i = 1; i < std::size(kNamedKeys); ++i)
        if (kNamedKeys[i - 1].name.size() > kNamedKeys[i].name.size())
            return false;
    return kNamedKeys[std::size(kNamedKeys) - 1].name.size() == kLongestName;
}
static_assert(InOrderOfLength(), "the key names are looked up by length");

// Where the names of each length start in the table (the next entry is where they end).
struct NAMESBYLENGTH {
    uint8_t start[kLongestName + 2] = {};
    constexpr NAMESBYLENGTH()
    {
        for (size_t length = 0; length <= kLongestName + 1; ++length) {
            size_t i = 0;
            while (i < std::size(kNamedKeys) && kNamedKeys[i].name.size() < length)
                ++i;
            start[length] = uint8_t(i);
        }
    }
};
constexpr NAMESBYLENGTH kNamesByLength;

// True when the length bytes at name spell word, ignoring case.
bool SameName(const char* name, size_t length, std::string_view word)
{
    return word.size() == length && strncasecmp(name, word.data(), length) == 0;
}

int32_t NamedKeyCode(const char* name, size_t length, bool standardLayout)
{
    if (length == 1)
        return std::toupper(static_cast<unsigned char>(name[0]));
    if (length > kLongestName)
        return 0;
    for (size_t i = kNamesByLength.start[length]; i < kNamesByLength.start[length + 1]; ++i)
        if (strncasecmp(name, kNamedKeys[i].name.data(), length) == 0)
            return kNamedKeys[i].code;
    if (SameName(name, length, "buta"))
        return standardLayout ? kPadButtonA : kPadButtonA + 1;
    if (SameName(name, length, "butb"))
        return standardLayout ? kPadButtonA + 1 : kPadButtonA;
    // "f1" .. "f12", no leading zero.
    if ((length == 2 || length == 3) && (name[0] == 'f' || name[0] == 'F') && name[1] >= '1' && name[1] <= '9') {
        if (length == 2)
            return 111 + (name[1] - '0');
        if (name[1] == '1' && name[2] >= '0' && name[2] <= '2')
            return 111 + 10 + (name[2] - '0');
    }
    return 0;
}

// Whether the pad's A and B sit in their usual places; the bindings swap them otherwise.
bool StandardLayout()
{
    INPUT* input = GetInput();
    return !input || input->IsStandardButtonLayout();
}

} // namespace

// The code of a key name as bindings write it: a single character is its upper-case letter or
// digit; "-name" is the key's release. 0 for a name that is no key.
int32_t KeyBindingCode(const char* name, size_t length, bool standardLayout)
{
    if (!name || length == 0)
        return 0;
    // Only a longer name may carry the release mark: "-" alone is the minus key.
    if (length > 1 && name[0] == '-') {
        const int32_t code = NamedKeyCode(name + 1, length - 1, standardLayout);
        return code ? code + kKeyRelease : 0;
    }
    return NamedKeyCode(name, length, standardLayout);
}

// Parses a bindings text, one "key=script" per line: index 0 holds the bindings active whenever the
// control is clickable, index 1 those active only while it is hovered. Bad lines are logged and
// skipped; the scripts are in the default language.
void GUICLICKABLEMASTER::SetKeyBindings(int index, const char* text)
{
    keyBindingsText[index].Assign(text ? text : "");
    std::map<int32_t, SCRIPTVALUE>& map = keyBindings[index];
    map.clear();
    OnKeyBindingsParsed();
    const bool standard = StandardLayout();
    const std::string all = keyBindingsText[index].CStr();
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find('\n', start);
        if (end == std::string::npos)
            end = all.size();
        const std::string line = all.substr(start, end - start);
        start = end + 1;
        if (line.empty())
            continue;
        const size_t equals = line.find('=');
        if (equals == std::string::npos) {
            ERRORLOG::LogError("Master:%s - invalid format in key bindings! '%s'", GetName(), line.c_str());
            continue;
        }
        const int32_t code = KeyBindingCode(line.c_str(), equals, standard);
        if (code == 0) {
            ERRORLOG::LogError("invalid key name in key bindings line! %s %s", keyName.CStr(), line.c_str());
            continue;
        }
        map[code] = MakeScriptValue(line.c_str() + equals + 1, GetDefaultScriptType());
    }
}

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

#define VSK_CLICKCMD(Name, Method, Min, Max)                                                                           \
    CMDINFO { Name, 0, (Min), (Max), &CmdThunk<GUICLICKABLE, &GUICLICKABLE::Method> }

CMDINFO GUICLICKABLE::s_commands[] = {
    VSK_CLICKCMD("Click", CmdClick, 0, 1),
    VSK_CLICKCMD("DClick", CmdDClick, 0, 1),
    VSK_CLICKCMD("GetCursorMask", CmdGetCursorMask, 0, 0),
    VSK_CLICKCMD("HasFocus", CmdHasFocus, 0, 0),
    VSK_CLICKCMD("OverrideCursor", CmdOverrideCursor, 1, 1),
    CMDINFO{},
};

#undef VSK_CLICKCMD

// A clickable answers to its parent's cursor, or to the default cursor at the top of a tree.
GUICLICKABLE::GUICLICKABLE(GUICONTROLMASTER* master, const SAFEID& templateId, GUICONTROL* parent, GUILAYER* layer)
    : GUICONTROL(master, templateId, parent, layer), m_clickTemplate(dynamic_cast<GUICLICKABLEMASTER*>(master))
{
    if (auto* clickableParent = dynamic_cast<GUICLICKABLE*>(parent))
        cursor = clickableParent->cursor;
    else
        cursor = CURSORMANAGER::GetDefaultCursor();
}

GUICLICKABLE::~GUICLICKABLE()
{
    // Cursors keep plain pointers: a control deleted without a rebuild in between leaves them here.
    // Their lists take only registered controls, so one never registered is in none of them (most
    // controls take no input: this spares their deletion a search of the registry).
    if (!everRegistered)
        return;
    if (CURSORMANAGER* cursors = CURSORMANAGER::Find())
        for (RESOURCEMASTER* m = cursors->firstMaster; m; m = m->nextMaster)
            static_cast<CURSORMASTER*>(m)->Forget(this);
}

// Visibility and enablement decide whether the control takes input, so each change is checked.
void GUICLICKABLE::SetVisible(bool on)
{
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
    UpdateClickableState();
}

// Disabled first, so it leaves its cursor's lists before it closes.
void GUICLICKABLE::CloseControl()
{
    if (Closed())
        return;
    SetEnabled(false);
    GUICONTROL::CloseControl();
}

// A control is registered with its cursor while it is open, visible, enabled and has a mouse area
// or key bindings. A change counts it in or out of its layer's clickables (which may change the
// layer input goes to) and marks the cursor for a rebuild.
void GUICLICKABLE::UpdateClickableState()
{
    const bool wanted = !Closed() && GetAbsVisible() && GetAbsEnabled() &&
                        (HasMouseArea() || (m_clickTemplate && m_clickTemplate->HasKeyBindings()));
    if (wanted == (registered != 0))
        return;
    registered = wanted ? 1 : 0;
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

// Whether a point lies in the mouse area: the point in the control's units, scaled by the
// template's control size, within the area's box around its offset. A zero control size has no
// area.
bool GUICLICKABLE::IsInMouseArea(const VECTOR2& point)
{
    if (!m_clickTemplate)
        return false;
    const VECTOR2& ctrl = Template()->ctrlSize;
    if (ctrl.x == 0.0f || ctrl.y == 0.0f)
        return false;
    VECTOR2 q = AbsToRelScreenPos(point);
    q.x /= ctrl.x;
    q.y /= ctrl.y;
    const VECTOR2& o = m_clickTemplate->mouseAreaOffset;
    const VECTOR2 half(m_clickTemplate->mouseAreaSize.x / 2.0f, m_clickTemplate->mouseAreaSize.y / 2.0f);
    return o.x - half.x <= q.x && q.x <= o.x + half.x && o.y - half.y <= q.y && q.y <= o.y + half.y;
}

// Where focus navigation puts the cursor: the centre of the mouse area, on the screen.
VECTOR2 GUICLICKABLE::AnchorPoint()
{
    return ChildScreenPos(m_clickTemplate ? m_clickTemplate->mouseAreaOffset : VECTOR2(0.0f, 0.0f));
}

int32_t GUICLICKABLE::GetCursorMask() { return cursor ? cursor->ownedDevices : 0; }

// Moves the control, and a group's whole subtree, to another cursor; false for an unknown name.
bool GUICLICKABLE::OverrideCursor(const char* cursorName)
{
    CURSORMASTER* named = CURSORMANAGER::FindCursor(cursorName);
    if (!named)
        return false;
    SetCursor(named);
    return true;
}

// A registered control leaves the old cursor and joins the new one through a disable and enable.
void GUICLICKABLE::SetCursor(CURSORMASTER* newCursor)
{
    if (newCursor == cursor)
        return;
    const bool wasRegistered = registered != 0;
    if (wasRegistered)
        SetEnabled(false);
    cursor = newCursor;
    if (auto* group = dynamic_cast<GUIGROUP*>(this))
        for (GUICONTROL* child : group->UsedSlots())
            if (auto* clickable = dynamic_cast<GUICLICKABLE*>(child))
                clickable->SetCursor(newCursor);
    if (wasRegistered)
        SetEnabled(true);
}

// A click from a script, as if the device had made it (the device is what a script asks the
// router for during the click).
void GUICLICKABLE::Click(int32_t device)
{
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
    if (m_clickTemplate)
        RunControlScript(m_clickTemplate->onMouseOut, id);
}

// Runs the binding of a code from one of the template's two sets; a template that replicates the
// default buttons reads start as A and back as B. False when the code has no binding.
bool GUICLICKABLE::RunKeyBinding(GUICLICKABLEMASTER* master, int index, int32_t code, const SAFEID& context)
{
    if (!master || index < 0 || index > 1)
        return false;
    if (master->GetReplicateDefaultButtons()) {
        if (code == kPadButtonStart)
            code = kPadButtonA;
        else if (code == kPadButtonBack)
            code = kPadButtonA + 1;
    }
    auto found = master->keyBindings[index].find(code);
    if (found == master->keyBindings[index].end())
        return false;
    // The script may parse the bindings again: run a copy.
    SCRIPTVALUE script;
    script.Assign(found->second);
    RunControlScript(script, context);
    return true;
}

// ---- commands ----

namespace {

int32_t DeviceArg(const CMDARGS& args)
{
    // An absent argument reads as 0 (a pad): only a given one counts.
    int32_t device = GUIINPUT::kNoDevice;
    if (args.Arg(1).Kind() == SRKIND::NOTSET || !args.GetIntArg(1, device))
        return GUIINPUT::kNoDevice;
    return device;
}

} // namespace

// Click([device]) and DClick([device]): a click from a script.
void GUICLICKABLE::CmdClick(SRESULT& result, const CMDARGS& args)
{
    Click(DeviceArg(args));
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
    const char* name = "";
    args.GetStringArg(1, name);
    result.SetBool(OverrideCursor(name));
}

} // namespace vossik
