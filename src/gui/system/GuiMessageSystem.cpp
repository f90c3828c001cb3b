// Shows one message at a time on the layer "message" and keeps the others waiting by priority; a
// higher priority pushes the shown one back into the queue.
#include "gui/system/GuiMessageSystem.h"

#include "Resources/system/Resources.h"
#include "Resources/kinds/UniStringsManager.h"
#include "core/objects/CmdArgs.h"
#include "core/objects/CmdMgr.h"
#include "core/base/ErrorLog.h"
#include "core/objects/RootNamespace.h"
#include "core/objects/RunnerRegistry.h"
#include "core/objects/SResult.h"
#include "platform/Assert.h"
#include "gui/system/Gui.h"
#include "gui/system/GuiCursor.h"
#include "gui/controls/GuiGroup.h"
#include "gui/system/GuiLayer.h"

#include <cstring>
#include <limits>

namespace vossik {

namespace {

// The message layer draws above the game's interface layers.
constexpr int32_t kMessageLayerZSort = 235;
// Answers to a script that asks about a message when none is shown.
const char16_t kPlaceholderTitle[] = u"Placeholder Title";
const char16_t kPlaceholderMainText[] = u"Placeholder Main Text";
const char16_t kPlaceholderButton[] = u"Placeholder Button Text";
constexpr const char* kNoMessage = "There is no message being displayed";

const SCRIPTVALUE& EmptyScript()
{
    static const SCRIPTVALUE empty;
    return empty;
}

const LITESTRING& EmptyText()
{
    static const LITESTRING empty;
    return empty;
}

// Each byte widened to one unit, at most 511, terminated.
void WidenInto(char16_t* out, const char* text)
{
    size_t n = 0;
    for (; text && text[n] && n + 1 < size_t(GUIMESSAGESYSTEM::kTextSize); ++n)
        out[n] = char16_t(static_cast<unsigned char>(text[n]));
    out[n] = 0;
}

} // namespace

// ---- template ----

// A message's buttons by the pad button that answers them; the last name closes the list.
const char GUIMESSAGEMASTER::kButtonTypeNames[5][kEnumNameField] = {"OK", "BACK", "AUX1", "AUX2", ""};

ATTINFO GUIMESSAGEMASTER::s_attributes[] = {
    VSK_ATT(GUIMESSAGEMASTER, "Priority", ATT_INT, GetPriority, SetPriority),
    VSK_ATT(GUIMESSAGEMASTER, "Base", ATT_STRING, GetBase, SetBase),
    VSK_ATT(GUIMESSAGEMASTER, "Title", ATT_STRING, GetTitle, SetTitle),
    VSK_ATT(GUIMESSAGEMASTER, "MainText", ATT_STRING, GetMainText, SetMainText),
    VSK_ATT(GUIMESSAGEMASTER, "InGame", ATT_BOOL, GetInGame, SetInGame),
    VSK_ATT(GUIMESSAGEMASTER, "ActivateScript", ATT_SCRIPT, GetActivateScript, SetActivateScript),
    VSK_ATT(GUIMESSAGEMASTER, "DeactivateScript", ATT_SCRIPT, GetDeactivateScript, SetDeactivateScript),
    VSK_ATT(GUIMESSAGEMASTER, "StepScript", ATT_SCRIPT, GetStepScript, SetStepScript),
    VSK_ATT(GUIMESSAGEMASTER, "ButtonType", ATT_ENUM, GetButtonType, SetButtonType, GUIMESSAGEMASTER::kButtons,
            GUIMESSAGEMASTER::kButtonTypeNames[0]),
    VSK_ATT(GUIMESSAGEMASTER, "ButtonText", ATT_STRING, GetButtonText, SetButtonText, GUIMESSAGEMASTER::kButtons),
    VSK_ATT(GUIMESSAGEMASTER, "ButtonAction", ATT_SCRIPT, GetButtonAction, SetButtonAction,
            GUIMESSAGEMASTER::kButtons),
    ATTINFO{},
};

// The buttons are copied record by record, so the uniqueness of their types is checked again.
bool GUIMESSAGEMASTER::CopyFrom(CMDBASE* other)
{
    auto* source = dynamic_cast<GUIMESSAGEMASTER*>(other);
    if (!source || !GUICONTROLMASTER::CopyFrom(other))
        return false;
    m_buttons.clear();
    SetPriority(source->priority);
    SetBase(source->base);
    SetTitle(source->title);
    SetMainText(source->mainText);
    SetInGame(source->GetInGame());
    SetActivateScript(source->activateScript);
    SetDeactivateScript(source->deactivateScript);
    SetStepScript(source->stepScript);
    for (int32_t i = 0; i < source->ButtonCount(); ++i) {
        SetButtonType(i, source->m_buttons[size_t(i)].type);
        SetButtonText(i, source->m_buttons[size_t(i)].text);
        SetButtonAction(i, source->m_buttons[size_t(i)].action);
    }
    return true;
}

void GUIMESSAGEMASTER::SetInGame(bool on)
{
    if (on)
        flags |= FLAG_INGAME;
    else
        flags &= ~FLAG_INGAME;
}

// A message has at most kButtons button records, made all at once on the first write.
GUIMESSAGEMASTER::BUTTON* GUIMESSAGEMASTER::Record(int32_t i)
{
    if (i < 0 || i >= kButtons)
        return nullptr;
    if (m_buttons.empty())
        m_buttons.resize(kButtons);
    return &m_buttons[size_t(i)];
}

void GUIMESSAGEMASTER::SetButtonType(int32_t i, int32_t type)
{
    BUTTON* record = Record(i);
    if (!record)
        return;
    // Only real types are unique: records without a button all share BUTTON_NONE.
    for (int32_t k = 0; k < kButtons && type != BUTTON_NONE; ++k)
        if (k != i && m_buttons[size_t(k)].type == type) {
            ERRORLOG::LogError("The button %s was already selected", GetEnumName(kButtonTypeNames[0], type));
            return;
        }
    record->type = type;
}

void GUIMESSAGEMASTER::SetButtonText(int32_t i, const LITESTRING& s)
{
    if (BUTTON* record = Record(i))
        record->text.Assign(s.CStr());
}

void GUIMESSAGEMASTER::SetButtonAction(int32_t i, const SCRIPTVALUE& s)
{
    if (BUTTON* record = Record(i))
        record->action.Assign(s);
}

int32_t GUIMESSAGEMASTER::GetButtonType(int32_t i) const
{
    return i >= 0 && i < ButtonCount() ? m_buttons[size_t(i)].type : int32_t(BUTTON_NONE);
}

const LITESTRING& GUIMESSAGEMASTER::GetButtonText(int32_t i) const
{
    return i >= 0 && i < ButtonCount() ? m_buttons[size_t(i)].text : EmptyText();
}

const SCRIPTVALUE& GUIMESSAGEMASTER::GetButtonAction(int32_t i) const
{
    return i >= 0 && i < ButtonCount() ? m_buttons[size_t(i)].action : EmptyScript();
}

GUIMESSAGEMASTER::BUTTON* GUIMESSAGEMASTER::FindButton(int32_t type)
{
    for (BUTTON& b : m_buttons)
        if (b.type == type)
            return &b;
    return nullptr;
}

GUIMESSAGEMANAGER* GUIMESSAGEMANAGER::Find()
{
    RESOURCES* registry = RESOURCES::Instance();
    return registry ? dynamic_cast<GUIMESSAGEMANAGER*>(registry->FindManager("GMSG")) : nullptr;
}

void GUIMESSAGEMANAGER::UnloadMaster(RESOURCEMASTER* master)
{
    GUI* gui = GUI::Instance();
    if (auto* system = gui && master ? dynamic_cast<GUIMESSAGESYSTEM*>(gui->GetMessageSystem()) : nullptr)
        system->OnTemplateUnloaded(master->id);
    RESOURCEMANAGER::UnloadMaster(master);
}

// ---- system ----

#define VSK_MSGCMD(Name, Method, Min, Max)                                                                             \
    CMDINFO { Name, 0, (Min), (Max), &CmdThunk<GUIMESSAGESYSTEM, &GUIMESSAGESYSTEM::Method> }

CMDINFO GUIMESSAGESYSTEM::s_commands[] = {
    VSK_MSGCMD("DisplayMessage", CmdDisplayMessage, 1, 2),
    VSK_MSGCMD("CloseMessage", CmdCloseMessage, 0, 0),
    VSK_MSGCMD("RemoveMessage", CmdRemoveMessage, 1, 1),
    VSK_MSGCMD("RemoveMessagesWithLowPrio", CmdRemoveMessagesWithLowPrio, 0, 0),
    VSK_MSGCMD("IsMessageDisplayed", CmdIsMessageDisplayed, 1, 1),
    VSK_MSGCMD("RemoveAllMessages", CmdRemoveAllMessages, 0, 0),
    VSK_MSGCMD("IsAnyMessageDisplayed", CmdIsAnyMessageDisplayed, 0, 0),
    VSK_MSGCMD("GetMessageTitle", GetMessageTitle, 0, 0),
    VSK_MSGCMD("GetMessageTitleRes", GetMessageTitleRes, 0, 0),
    VSK_MSGCMD("GetMessageMainText", GetMessageMainText, 0, 0),
    VSK_MSGCMD("GetMessageMainTextRes", GetMessageMainTextRes, 0, 0),
    VSK_MSGCMD("GetButtonText", GetButtonText, 1, 1),
    VSK_MSGCMD("GetButtonTextRes", GetButtonTextRes, 1, 1),
    VSK_MSGCMD("DoButtonAction", DoButtonAction, 1, 1),
    VSK_MSGCMD("ExcecuteActivateScript", ExcecuteActivateScript, 0, 0),
    VSK_MSGCMD("ExcecuteDeactivateScript", ExcecuteDeactivateScript, 0, 0),
    VSK_MSGCMD("ExcecuteStepScript", ExcecuteStepScript, 0, 0),
    VSK_MSGCMD("ExistAction", ExistAction, 1, 1),
    CMDINFO{},
};

#undef VSK_MSGCMD

GUIMESSAGESYSTEM::GUIMESSAGESYSTEM()
{
    if (IsRootNamespaceObjectRegistered("guimessage"))
        InitRootNamespaceObject(this, "guimessage");
    if (GUI* gui = GUI::Instance())
        m_layer = gui->CreateLayer("message", kMessageLayerZSort, false, gui->mainRenderMask);
    CURSORMASTER* cursor = CURSORMANAGER::FindCursor(kCursorName);
    if (!cursor)
        if (CURSORMANAGER* cursors = CURSORMANAGER::Find())
            cursor = dynamic_cast<CURSORMASTER*>(cursors->CreateAndAddMaster(kCursorName));
    if (cursor)
        m_cursorId = cursor->id;
    else
        ERRORLOG::LogError("could not create cursor master %s", kCursorName);
}

GUIMESSAGESYSTEM::~GUIMESSAGESYSTEM() = default;

// The message template of a handle, or null once it was unloaded.
GUIMESSAGEMASTER* GUIMESSAGESYSTEM::Resolve(const SAFEID& id)
{
    RESOURCES* registry = RESOURCES::Instance();
    if (!registry || id.type != SAFEID_RESOURCEMASTER)
        return nullptr;
    return dynamic_cast<GUIMESSAGEMASTER*>(registry->GetMasterById(id));
}

// A message template by name; a missing one is logged under the caller's name.
GUIMESSAGEMASTER* GUIMESSAGESYSTEM::Lookup(const char* name, const char* caller) const
{
    GUIMESSAGEMANAGER* manager = GUIMESSAGEMANAGER::Find();
    auto* message = manager && name ? dynamic_cast<GUIMESSAGEMASTER*>(manager->FindMaster(name)) : nullptr;
    if (!message)
        ERRORLOG::LogError("%s> GUIMESSAGEMASTER %s does not exist", caller, name ? name : "");
    return message;
}

GUIMESSAGEMASTER* GUIMESSAGESYSTEM::CurrentTemplate() const
{
    return IsAnyMessageDisplayed() ? Resolve(m_currentId) : nullptr;
}

GUIGROUP* GUIMESSAGESYSTEM::OpenGroup() const
{
    if (!m_layer || !m_layer->group)
        return nullptr;
    GUIGROUP* group = m_layer->group;
    return static_cast<GUICONTROL*>(group)->Closed() ? nullptr : group;
}

// The queue is keyed by the template's serial, each entry with the device mask it was asked for;
// erasing a key drops every entry of that template.
void GUIMESSAGESYSTEM::Enqueue(const SAFEID& id, int32_t priority, int32_t deviceMask)
{
    m_queue.emplace(id.serial, ENTRY{id.index, id.type, priority, deviceMask});
}

void GUIMESSAGESYSTEM::EraseKey(const SAFEID& id) { m_queue.erase(id.serial); }

bool GUIMESSAGESYSTEM::Waiting(const SAFEID& id) const
{
    const auto range = m_queue.equal_range(id.serial);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second.index == id.index && it->second.type == id.type)
            return true;
    return false;
}

void GUIMESSAGESYSTEM::DisplayMessage(const char* name, int32_t deviceMask)
{
    GUIMESSAGEMASTER* message = Lookup(name, "GUIMESSAGESYSTEM::DisplayMessage");
    if (!message)
        return;
    if (!IsAnyMessageDisplayed()) {
        Show(message, deviceMask);
    } else if (message->id == m_currentId) {
        return;
    } else if (message->priority > m_currentPriority) {
        // The preempted message waits with the devices it was shown for, not the newcomer's. The
        // newcomer may wait already (its priority raised since): shown, it waits no more.
        Enqueue(m_currentId, m_currentPriority, m_currentMask);
        EraseKey(message->id);
        Show(message, deviceMask);
    } else {
        Enqueue(message->id, message->priority, deviceMask);
    }
}

// Shows a message's base group on the message layer and hands the message cursor to the devices
// that may answer it; null shows nothing and clears the current message.
void GUIMESSAGESYSTEM::Show(GUIMESSAGEMASTER* message, int32_t deviceMask)
{
    // Messages wait only behind a shown one, and never behind themselves.
    VSK_ASSERT(message ? !Waiting(message->id) : m_queue.empty(),
               "a message shown while it waits, or none shown while some wait");
    if (!message) {
        m_currentId.Reset();
        m_currentPriority = 0;
        m_currentMask = 0;
        if (m_layer)
            m_layer->DisplayGroup("");
        return;
    }
    m_currentId = message->id;
    m_currentPriority = message->priority;
    m_currentMask = deviceMask;
    if (m_layer)
        m_layer->DisplayGroup(message->base.CStr());
    // Shown for no device: no cursor is handed out to answer it.
    if (deviceMask == 0)
        return;
    GUI* gui = GUI::Instance();
    if (gui)
        gui->SetCursorMask(kCursorName, deviceMask);
    CURSORMASTER* cursor = CURSORMANAGER::FindCursor(kCursorName);
    if (GUIGROUP* group = OpenGroup(); group && cursor)
        group->SetCursor(cursor);
}

void GUIMESSAGESYSTEM::DisplayNextMessage()
{
    // Entries whose template is gone are dropped as they are met, so that a stale entry can
    // never keep the shown message from closing.
    // The highest priority wins; of equals, the last in key order.
    QUEUE::iterator best = m_queue.end();
    int32_t bestPriority = std::numeric_limits<int32_t>::min();
    for (auto it = m_queue.begin(); it != m_queue.end();) {
        const SAFEID id(it->first, it->second.index, it->second.type);
        if (!Resolve(id)) {
            it = m_queue.erase(it);
            continue;
        }
        if (it->second.priority >= bestPriority) {
            bestPriority = it->second.priority;
            best = it;
        }
        ++it;
    }
    if (best == m_queue.end()) {
        Show(nullptr, 0);
        return;
    }
    const SAFEID id(best->first, best->second.index, best->second.type);
    const int32_t mask = best->second.deviceMask;
    EraseKey(id);
    Show(Resolve(id), mask);
}

// Takes a message away whether shown (the next waiting one replaces it) or waiting.
void GUIMESSAGESYSTEM::RemoveMessage(const char* name)
{
    GUIMESSAGEMASTER* message = Lookup(name, "GUIMESSAGESYSTEM::RemoveMessage");
    if (!message)
        return;
    if (IsAnyMessageDisplayed() && message->id == m_currentId)
        DisplayNextMessage();
    else
        EraseKey(message->id);
}

// Whether a message is shown or waiting.
bool GUIMESSAGESYSTEM::IsDisplayed(const char* name)
{
    GUIMESSAGEMANAGER* manager = GUIMESSAGEMANAGER::Find();
    RESOURCEMASTER* message = manager && name ? manager->FindMaster(name) : nullptr;
    if (!message)
        return false;
    return (IsAnyMessageDisplayed() && message->id == m_currentId) || Waiting(message->id);
}

// RemoveMessagesWithLowPrio(): drops every message ranked below the shown one.
void GUIMESSAGESYSTEM::RemoveMessagesWithLowPrio()
{
    GUIMESSAGEMASTER* shown = CurrentTemplate();
    GUIMESSAGEMANAGER* manager = GUIMESSAGEMANAGER::Find();
    if (!shown || !manager) {
        ERRORLOG::LogError("%s> GUIMESSAGEMASTER does not exist", "GUIMESSAGESYSTEM::RemoveMessagesWithLowPrio");
        return;
    }
    // Every template of the kind below the shown one's priority, waiting or not, is dropped.
    const int32_t limit = shown->priority;
    for (RESOURCEMASTER* m = manager->firstMaster; m; m = m->nextMaster)
        if (auto* message = dynamic_cast<GUIMESSAGEMASTER*>(m); message && message->priority < limit) {
            if (IsAnyMessageDisplayed() && message->id == m_currentId)
                DisplayNextMessage();
            else
                EraseKey(message->id);
        }
}

// Empties the queue and the layer.
void GUIMESSAGESYSTEM::RemoveAllMessages()
{
    m_queue.clear();
    Show(nullptr, 0);
}

// Drops the messages marked as in-game, waiting or shown.
void GUIMESSAGESYSTEM::RemoveInGameMessages()
{
    for (auto it = m_queue.begin(); it != m_queue.end();) {
        GUIMESSAGEMASTER* message = Resolve(SAFEID(it->first, it->second.index, it->second.type));
        if (message && message->GetInGame())
            it = m_queue.erase(it);
        else
            ++it;
    }
    if (GUIMESSAGEMASTER* shown = CurrentTemplate(); shown && shown->GetInGame())
        DisplayNextMessage();
}

void GUIMESSAGESYSTEM::OnTemplateUnloaded(const SAFEID& id)
{
    EraseKey(id);
    if (IsAnyMessageDisplayed() && id == m_currentId)
        DisplayNextMessage();
}

// ---- commands ----

void GUIMESSAGESYSTEM::CmdDisplayMessage(SRESULT& result, const CMDARGS& args)
{
    const char* name = "";
    int32_t mask = 0;
    args.GetStringArg(1, name);
    if (args.count > 2)
        args.GetArg(2, mask);
    DisplayMessage(name, mask);
    result.SetBool(true);
}

void GUIMESSAGESYSTEM::CmdRemoveMessage(SRESULT& result, const CMDARGS& args)
{
    const char* name = "";
    args.GetStringArg(1, name);
    RemoveMessage(name);
    result.SetBool(true);
}

void GUIMESSAGESYSTEM::CmdRemoveMessagesWithLowPrio(SRESULT& result, const CMDARGS&)
{
    RemoveMessagesWithLowPrio();
    result.SetBool(true);
}

void GUIMESSAGESYSTEM::CmdRemoveAllMessages(SRESULT& result, const CMDARGS&)
{
    RemoveAllMessages();
    result.SetBool(true);
}

void GUIMESSAGESYSTEM::CmdIsAnyMessageDisplayed(SRESULT& result, const CMDARGS&)
{
    result.SetBool(IsAnyMessageDisplayed());
}

void GUIMESSAGESYSTEM::CmdIsMessageDisplayed(SRESULT& result, const CMDARGS& args)
{
    const char* name = "";
    args.GetStringArg(1, name);
    result.SetBool(IsDisplayed(name));
}

// CloseMessage(): the shown message goes and the next waiting one is shown.
void GUIMESSAGESYSTEM::CmdCloseMessage(SRESULT& result, const CMDARGS&)
{
    DisplayNextMessage();
    result.SetBool(true);
}

namespace {
// The shown message's template; without one the report, and the placeholder as the answer.
GUIMESSAGEMASTER* ShownOrPlaceholder(GUIMESSAGEMASTER* shown, SRESULT& result, const char16_t* placeholder)
{
    if (!shown) {
        ERRORLOG::LogError("%s", kNoMessage);
        result.SetUnicodeString(placeholder);
    }
    return shown;
}
} // namespace

// The title and main text come localised; the "Res" variants give the string names themselves.
void GUIMESSAGESYSTEM::GetMessageTitle(SRESULT& result, const CMDARGS&)
{
    if (GUIMESSAGEMASTER* shown = ShownOrPlaceholder(CurrentTemplate(), result, kPlaceholderTitle))
        result.SetUnicodeString(UNISTRINGSMANAGER::GetUnistring(shown->title.CStr(), kPlaceholderTitle));
}

void GUIMESSAGESYSTEM::GetMessageTitleRes(SRESULT& result, const CMDARGS&)
{
    if (GUIMESSAGEMASTER* shown = ShownOrPlaceholder(CurrentTemplate(), result, kPlaceholderTitle)) {
        WidenInto(m_titleRes, shown->title.CStr());
        result.SetUnicodeString(m_titleRes);
    }
}

void GUIMESSAGESYSTEM::GetMessageMainText(SRESULT& result, const CMDARGS&)
{
    if (GUIMESSAGEMASTER* shown = ShownOrPlaceholder(CurrentTemplate(), result, kPlaceholderMainText))
        result.SetUnicodeString(UNISTRINGSMANAGER::GetUnistring(shown->mainText.CStr(), kPlaceholderMainText));
}

void GUIMESSAGESYSTEM::GetMessageMainTextRes(SRESULT& result, const CMDARGS&)
{
    if (GUIMESSAGEMASTER* shown = ShownOrPlaceholder(CurrentTemplate(), result, kPlaceholderMainText)) {
        WidenInto(m_mainTextRes, shown->mainText.CStr());
        result.SetUnicodeString(m_mainTextRes);
    }
}

int32_t GUIMESSAGESYSTEM::ButtonTypeArg(const CMDARGS& args)
{
    const char* name = "";
    args.GetStringArg(1, name);
    const int32_t type = GetEnumIndex(GUIMESSAGEMASTER::kButtonTypeNames[0], name);
    if (type < 0) {
        ERRORLOG::LogError("Invalid code %s in enum", name);
        return -1;
    }
    if (type > GUIMESSAGEMASTER::BUTTON_AUX2) {
        ERRORLOG::LogError("Button type %d is not defined, check enum BUTTONTYPE definition", type);
        return -1;
    }
    return type;
}

// GetButtonText(type): the localised text of the shown message's button for a pad button; the
// placeholder when the message has no such button.
void GUIMESSAGESYSTEM::GetButtonText(SRESULT& result, const CMDARGS& args)
{
    const int32_t type = ButtonTypeArg(args);
    if (type < 0) {
        result.SetBool(false);
        return;
    }
    GUIMESSAGEMASTER* shown = CurrentTemplate();
    if (!shown) {
        ERRORLOG::LogError("%s", kNoMessage);
        result.SetUnicodeString(kPlaceholderButton);
        return;
    }
    GUIMESSAGEMASTER::BUTTON* button = shown->FindButton(type);
    result.SetUnicodeString(button ? UNISTRINGSMANAGER::GetUnistring(button->text.CStr(), kPlaceholderButton)
                                   : kPlaceholderButton);
}

void GUIMESSAGESYSTEM::GetButtonTextRes(SRESULT& result, const CMDARGS& args)
{
    const int32_t type = ButtonTypeArg(args);
    if (type < 0) {
        result.SetBool(false);
        return;
    }
    GUIMESSAGEMASTER* shown = CurrentTemplate();
    if (!shown) {
        ERRORLOG::LogError("%s", kNoMessage);
        result.SetString("");
        return;
    }
    GUIMESSAGEMASTER::BUTTON* button = shown->FindButton(type);
    result.SetString(button ? button->text.CStr() : "");
}

bool GUIMESSAGESYSTEM::RunScriptOfMessage(SCRIPTVALUE& script)
{
    if (script.IsEmpty())
        return true;
    if (!g_CmdMgr)
        return false;
    GUIGROUP* group = OpenGroup();
    return g_CmdMgr->RunScript(script, group ? static_cast<GUICONTROL*>(group)->id : SAFEID());
}

// DoButtonAction(type): runs the shown message's action for the button; false without one.
void GUIMESSAGESYSTEM::DoButtonAction(SRESULT& result, const CMDARGS& args)
{
    const int32_t type = ButtonTypeArg(args);
    GUIMESSAGEMASTER* shown = type < 0 ? nullptr : CurrentTemplate();
    if (type >= 0 && !shown)
        ERRORLOG::LogError("%s", kNoMessage);
    GUIMESSAGEMASTER::BUTTON* button = shown ? shown->FindButton(type) : nullptr;
    result.SetBool(button ? RunScriptOfMessage(button->action) : false);
}

// ExistAction(type): whether the shown message has a button for a pad button.
void GUIMESSAGESYSTEM::ExistAction(SRESULT& result, const CMDARGS& args)
{
    const int32_t type = ButtonTypeArg(args);
    GUIMESSAGEMASTER* shown = type < 0 ? nullptr : CurrentTemplate();
    if (type >= 0 && !shown)
        ERRORLOG::LogError("%s", kNoMessage);
    result.SetBool(shown && shown->FindButton(type));
}

// Runs one of the shown template's scripts, chosen by member.
void GUIMESSAGESYSTEM::RunTemplateScript(SRESULT& result, SCRIPTVALUE GUIMESSAGEMASTER::* member)
{
    GUIMESSAGEMASTER* shown = CurrentTemplate();
    if (!shown) {
        ERRORLOG::LogError("%s", kNoMessage);
        result.SetBool(false);
        return;
    }
    result.SetBool(RunScriptOfMessage(shown->*member));
}

void GUIMESSAGESYSTEM::ExcecuteActivateScript(SRESULT& result, const CMDARGS&)
{
    RunTemplateScript(result, &GUIMESSAGEMASTER::activateScript);
}

void GUIMESSAGESYSTEM::ExcecuteDeactivateScript(SRESULT& result, const CMDARGS&)
{
    RunTemplateScript(result, &GUIMESSAGEMASTER::deactivateScript);
}

void GUIMESSAGESYSTEM::ExcecuteStepScript(SRESULT& result, const CMDARGS&)
{
    RunTemplateScript(result, &GUIMESSAGEMASTER::stepScript);
}

} // namespace vossik
