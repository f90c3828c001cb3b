#pragma once
#include "Resources/system/ResourceManager.h"
#include "core/objects/ScriptValue.h"
#include "gui/base/GuiControl.h"

#include <cstdint>
#include <map>
#include <vector>

namespace vossik {

class GUIGROUP;
struct GUILAYER;

// A pop-up message: the group template shown for it, the localised strings of its title, main
// text and buttons, the scripts of its buttons, its priority and whether a running game owns it.
class GUIMESSAGEMASTER : public GUICONTROLMASTER {
public:
    static constexpr int kButtons = 4;
    enum BUTTONTYPE : int32_t {
        BUTTON_OK = 0,
        BUTTON_BACK = 1,
        BUTTON_AUX1 = 2,
        BUTTON_AUX2 = 3,
        BUTTON_NONE = 4, // a record no button type was given to
    };
    enum : int32_t {
        FLAG_INGAME = 1 << 0, // dropped when the game ends
    };
    struct BUTTON {
        SCRIPTVALUE action;
        int32_t type = BUTTON_NONE;
        LITESTRING text;
    };
    static const char kButtonTypeNames[5][kEnumNameField];

    using GUICONTROLMASTER::GUICONTROLMASTER;
    VSK_RUNNER_TYPE(runner::GUIMESSAGEMASTER)
    // The control part, the buttons emptied, the plain attributes, then button by button.
    bool CopyFrom(CMDBASE* other) override;

    virtual void SetPriority(int32_t v) { priority = v; }
    virtual void SetBase(const LITESTRING& s) { base.Assign(s.CStr()); }
    virtual void SetTitle(const LITESTRING& s) { title.Assign(s.CStr()); }
    virtual void SetMainText(const LITESTRING& s) { mainText.Assign(s.CStr()); }
    virtual void SetInGame(bool on);
    virtual void SetActivateScript(const SCRIPTVALUE& s) { activateScript.Assign(s); }
    virtual void SetDeactivateScript(const SCRIPTVALUE& s) { deactivateScript.Assign(s); }
    virtual void SetStepScript(const SCRIPTVALUE& s) { stepScript.Assign(s); }
    // Button setters: the first one makes the four records; an index outside 0..3 is ignored.
    // A type another record already has is reported and not set; BUTTON_NONE repeats freely.
    virtual void SetButtonType(int32_t i, int32_t type);
    virtual void SetButtonText(int32_t i, const LITESTRING& s);
    virtual void SetButtonAction(int32_t i, const SCRIPTVALUE& s);

    int32_t GetPriority() const { return priority; }
    const LITESTRING& GetBase() const { return base; }
    const LITESTRING& GetTitle() const { return title; }
    const LITESTRING& GetMainText() const { return mainText; }
    bool GetInGame() const { return (flags & FLAG_INGAME) != 0; }
    const SCRIPTVALUE& GetActivateScript() const { return activateScript; }
    const SCRIPTVALUE& GetDeactivateScript() const { return deactivateScript; }
    const SCRIPTVALUE& GetStepScript() const { return stepScript; }
    // Beyond the records: BUTTON_NONE, an empty text, an empty script.
    int32_t GetButtonType(int32_t i) const;
    const LITESTRING& GetButtonText(int32_t i) const;
    const SCRIPTVALUE& GetButtonAction(int32_t i) const;
    int32_t ButtonCount() const { return int32_t(m_buttons.size()); }
    // The first record of that type; null when none has it.
    BUTTON* FindButton(int32_t type);

    static ATTINFO s_attributes[];

    SCRIPTVALUE activateScript, deactivateScript, stepScript;
    int32_t priority = 0;
    LITESTRING base, title, mainText;
    int32_t flags = 0;

private:
    BUTTON* Record(int32_t i);

    std::vector<BUTTON> m_buttons; // none or four
};

// The message template kind ("GMSG").
class GUIMESSAGEMANAGER : public RESOURCEMANAGER {
public:
    const char* GetTypeCode() const override { return "GMSG"; }
    int32_t GetTypeId() const override { return runner::GUIMESSAGEMASTER.id; }
    RESOURCEMASTER* CreateMaster(const char* name) override { return new GUIMESSAGEMASTER(name, this); }
    // Tells the message system first, so that it never shows or waits on a deleted template.
    void UnloadMaster(RESOURCEMASTER* master) override;

    // The registry's message manager; null when the kind is not installed as this class.
    static GUIMESSAGEMANAGER* Find();
};

// Shows one message at a time on the layer "message" and keeps the others waiting by priority;
// a higher priority pushes the shown one back into the queue. Templates are held by id, never by
// pointer: a template unloaded while it waits is dropped when the queue meets it. Created by
// GUI::Init, deleted by GUI::Shutdown. Main thread only.
class GUIMESSAGESYSTEM : public CMDBASE {
public:
    static constexpr const char* kCursorName = "_guimessage_custom_cursor";
    static constexpr int kTextSize = 512;

    // Makes the layer and the custom cursor template; registers the root-namespace name. The system
    // is the scripts' "guimessage" when that name is registered. It owns a layer of its own, not
    // scriptable, and a cursor of its own for the devices a message is shown to.
    GUIMESSAGESYSTEM();
    ~GUIMESSAGESYSTEM() override;
    VSK_RUNNER_TYPE(runner::GUIMESSAGESYSTEM)
    // The factory GUI::Init calls.
    static CMDBASE* Create() { return new GUIMESSAGESYSTEM(); }

    // ---- operations for the game ----
    // Shows a message now when nothing is shown or it outranks the shown one (which then waits,
    // and the shown one leaves the queue if it waited), else queues it. A message already shown
    // is not queued again.
    void DisplayMessage(const char* name, int32_t deviceMask);
    void RemoveMessage(const char* name);
    bool IsDisplayed(const char* name);
    // The best waiting message (highest priority, larger serial among equals, negative ones too)
    // replaces the shown one. With none the layer empties.
    void DisplayNextMessage();
    void RemoveMessagesWithLowPrio();
    void RemoveAllMessages();
    void RemoveInGameMessages();
    // The template is about to be deleted: its waiting entries go, and when it is shown the next
    // message takes its place.
    void OnTemplateUnloaded(const SAFEID& id);

    // The shown message's template; null when none is shown or it was unloaded.
    GUIMESSAGEMASTER* CurrentTemplate() const;
    bool IsAnyMessageDisplayed() const { return m_currentId.type > 0; }
    const SAFEID& CurrentId() const { return m_currentId; }
    int32_t CurrentPriority() const { return m_currentPriority; }
    int32_t CurrentDeviceMask() const { return m_currentMask; }
    size_t QueueSize() const { return m_queue.size(); }
    GUILAYER* Layer() const { return m_layer; }
    const SAFEID& CustomCursorId() const { return m_cursorId; }

    // ---- script commands ----
    // DisplayMessage(name [, deviceMask]): mask 0 shows it to no device.
    void CmdDisplayMessage(SRESULT& result, const CMDARGS& args);
    void CmdRemoveMessage(SRESULT& result, const CMDARGS& args);
    void CmdRemoveMessagesWithLowPrio(SRESULT& result, const CMDARGS& args);
    void CmdRemoveAllMessages(SRESULT& result, const CMDARGS& args);
    void CmdIsAnyMessageDisplayed(SRESULT& result, const CMDARGS& args);
    void CmdIsMessageDisplayed(SRESULT& result, const CMDARGS& args);
    void CmdCloseMessage(SRESULT& result, const CMDARGS& args);
    void GetMessageTitle(SRESULT& result, const CMDARGS& args);
    void GetMessageTitleRes(SRESULT& result, const CMDARGS& args);
    void GetMessageMainText(SRESULT& result, const CMDARGS& args);
    void GetMessageMainTextRes(SRESULT& result, const CMDARGS& args);
    void GetButtonText(SRESULT& result, const CMDARGS& args);
    void GetButtonTextRes(SRESULT& result, const CMDARGS& args);
    void DoButtonAction(SRESULT& result, const CMDARGS& args);
    void ExcecuteActivateScript(SRESULT& result, const CMDARGS& args);
    void ExcecuteDeactivateScript(SRESULT& result, const CMDARGS& args);
    void ExcecuteStepScript(SRESULT& result, const CMDARGS& args);
    void ExistAction(SRESULT& result, const CMDARGS& args);
    static CMDINFO s_commands[];

private:
    struct ENTRY {
        int16_t index = -1;
        int16_t type = 0;
        int32_t priority = 0;
        int32_t deviceMask = 0;
    };
    using QUEUE = std::multimap<int32_t, ENTRY>; // keyed by the template id's serial

    GUIMESSAGEMASTER* Lookup(const char* name, const char* caller) const;
    static GUIMESSAGEMASTER* Resolve(const SAFEID& id);
    void Show(GUIMESSAGEMASTER* message, int32_t deviceMask);
    void Enqueue(const SAFEID& id, int32_t priority, int32_t deviceMask);
    void EraseKey(const SAFEID& id);
    bool Waiting(const SAFEID& id) const;
    // The shown message's open group; null when the layer shows none.
    GUIGROUP* OpenGroup() const;
    // The button type a command names; reports and gives -1 for a bad name or no message.
    int32_t ButtonTypeArg(const CMDARGS& args);
    // Runs one of the shown template's scripts with the message group as context; an empty script
    // succeeds.
    bool RunScriptOfMessage(SCRIPTVALUE& script);
    void RunTemplateScript(SRESULT& result, SCRIPTVALUE GUIMESSAGEMASTER::* member);

    QUEUE m_queue;
    SAFEID m_currentId;
    int32_t m_currentPriority = 0;
    int32_t m_currentMask = 0;
    SAFEID m_cursorId;
    GUILAYER* m_layer = nullptr; // owned by the GUI
    char16_t m_mainTextRes[kTextSize] = {};
    char16_t m_titleRes[kTextSize] = {};
};

} // namespace vossik
