#pragma once
#include "core/objects/ScriptValue.h"
#include "gui/base/GuiControl.h"

#include <cstddef>
#include <cstdint>
#include <map>

namespace vossik {

class CURSORMASTER;

// Key codes of the key-binding lines that the router also produces.
inline constexpr int32_t kKeyShift = 0x10000;
inline constexpr int32_t kKeyCtrl = 0x20000;
inline constexpr int32_t kKeyAlt = 0x40000;
inline constexpr int32_t kKeyRelease = 0x800; // "-name": the key or button going up
inline constexpr int32_t kPadButtonA = 1024;  // 1025 b, 1026 x, 1027 y
inline constexpr int32_t kPadButtonStart = 1028;
inline constexpr int32_t kPadButtonBack = 1029;

// The code of a key name of a binding line (any case): a single character is its upper-case
// letter or digit, "-name" the key's release; 0 for a name that names no key. The a and b
// buttons swap without the standard button layout.
int32_t KeyBindingCode(const char* name, size_t length, bool standardLayout);

// The template base of every control that can take focus and pointer, key and pad input:
// its scripts, mouse area, sounds and the two key-binding texts. The values are stored here;
// the input router gives them their meaning.
class GUICLICKABLEMASTER : public GUICONTROLMASTER {
public:
    enum : uint32_t {
        FLAG_TABNAVIGATION = 1u << 0,
        FLAG_PASSMOUSEOVERTOFATHER = 1u << 1,
        FLAG_REPLICATEDEFAULTBUTTONS = 1u << 2,
    };

    using GUICONTROLMASTER::GUICONTROLMASTER;
    VSK_RUNNER_TYPE(runner::GUICLICKABLEMASTER)
    GUICLICKABLEMASTER* AsClickableMaster() final { return this; }
    // The control-template part, then the thirteen values in table order through their setters.
    bool CopyFrom(CMDBASE* other) override;

    virtual void SetTabNavigation(bool on) { SetFlag(FLAG_TABNAVIGATION, on); }
    virtual void SetOnClick(const SCRIPTVALUE& s) { onClick.Assign(s); }
    virtual void SetOnDblClick(const SCRIPTVALUE& s) { onDblClick.Assign(s); }
    virtual void SetOnMouseOver(const SCRIPTVALUE& s) { onMouseOver.Assign(s); }
    virtual void SetOnMouseOut(const SCRIPTVALUE& s) { onMouseOut.Assign(s); }
    virtual void SetMouseAreaOffset(const VECTOR2& v) { mouseAreaOffset = v; }
    virtual void SetMouseAreaSize(const VECTOR2& v) { mouseAreaSize = v; }
    virtual void SetPassMouseOverToFather(bool on) { SetFlag(FLAG_PASSMOUSEOVERTOFATHER, on); }
    virtual void SetReplicateDefaultButtons(bool on) { SetFlag(FLAG_REPLICATEDEFAULTBUTTONS, on); }
    // Store the text and parse it into the active (0) or on-focus (1) bindings.
    virtual void SetKeyBindingsActive(const LITESTRING& text) { SetKeyBindings(0, text.CStr()); }
    virtual void SetKeyBindingsOnFocus(const LITESTRING& text) { SetKeyBindings(1, text.CStr()); }
    virtual void SetOnMouseOverSound(const LITESTRING& text) { onMouseOverSound.Assign(text.CStr()); }
    virtual void SetOnMouseClickSound(const LITESTRING& text) { onMouseClickSound.Assign(text.CStr()); }

    bool GetTabNavigation() const { return (clickFlags & FLAG_TABNAVIGATION) != 0; }
    const SCRIPTVALUE& GetOnClick() const { return onClick; }
    const SCRIPTVALUE& GetOnDblClick() const { return onDblClick; }
    const SCRIPTVALUE& GetOnMouseOver() const { return onMouseOver; }
    const SCRIPTVALUE& GetOnMouseOut() const { return onMouseOut; }
    const VECTOR2& GetMouseAreaOffset() const { return mouseAreaOffset; }
    const VECTOR2& GetMouseAreaSize() const { return mouseAreaSize; }
    bool GetPassMouseOverToFather() const { return (clickFlags & FLAG_PASSMOUSEOVERTOFATHER) != 0; }
    bool GetReplicateDefaultButtons() const { return (clickFlags & FLAG_REPLICATEDEFAULTBUTTONS) != 0; }
    const LITESTRING& GetKeyBindingsActive() const { return keyBindingsText[0]; }
    const LITESTRING& GetKeyBindingsOnFocus() const { return keyBindingsText[1]; }
    const LITESTRING& GetOnMouseOverSound() const { return onMouseOverSound; }
    const LITESTRING& GetOnMouseClickSound() const { return onMouseClickSound; }

    // Runs whenever a key-binding text is parsed, after its map was emptied.
    virtual void OnKeyBindingsParsed() {}
    // Lines "name=script" into the bindings of the index: 0 those active whenever the control is
    // clickable, 1 those active only while it is hovered. A line without "=" or with an unknown
    // name is reported and skipped; a later line for a code replaces the earlier one; the scripts
    // are in the default language.
    void SetKeyBindings(int index, const char* text);
    bool HasKeyBindings() const { return !keyBindings[0].empty() || !keyBindings[1].empty(); }

    static ATTINFO s_attributes[];

    std::map<int32_t, SCRIPTVALUE> keyBindings[2]; // 0: active, 1: on focus
    SCRIPTVALUE onClick, onDblClick, onMouseOver, onMouseOut;
    VECTOR2 mouseAreaOffset{0.0f, 0.0f};
    VECTOR2 mouseAreaSize{0.0f, 0.0f};
    LITESTRING keyBindingsText[2];
    LITESTRING onMouseOverSound;
    LITESTRING onMouseClickSound;
    uint32_t clickFlags = 0;

private:
    void SetFlag(uint32_t bit, bool on) { clickFlags = on ? (clickFlags | bit) : (clickFlags & ~bit); }
};

// A control that may take focus and input; the router hovers, focuses and clicks it. While it is
// open, visible, enabled and has a mouse area or key bindings it is registered: counted in its
// layer's ClickableCount and listed by its cursor. Main thread only.
class GUICLICKABLE : public GUICONTROL {
public:
    // The cursor is the parent's, else the default cursor.
    GUICLICKABLE(GUICONTROLMASTER* master, const SAFEID& templateId, GUICONTROL* parent, GUILAYER* layer);
    ~GUICLICKABLE() override;
    VSK_RUNNER_TYPE(runner::GUICLICKABLE)

    int32_t GetControlType() const override { return 1; }
    int32_t IsClickable() const override { return 0; }
    GUICLICKABLE* AsClickable() final { return this; }
    void SetVisible(bool on) override;
    void SetEnabled(bool on) override;
    void Init() override;
    // Leaves the clickable state first (through SetEnabled), so it leaves its cursor's lists before
    // it closes.
    void CloseControl() override;
    // A control with a mouse area gets its cursor put onto it by the input router; without one,
    // the system cursor goes to it as for any control.
    void ForceMouseOver() override;
    // The router puts the control's cursor onto it.
    bool ForceCursorOver() override;

    // The devices the control's cursor owns; 0 without cursor.
    virtual int32_t GetCursorMask();
    // False for a name that names no cursor; else this control (and a group's clickable
    // descendants) move to that cursor.
    virtual bool OverrideCursor(const char* cursorName);
    virtual bool HasFocus() { return hasFocus != 0; }
    // A click from a script, as if the device had made it: with a device other than -1, scripts
    // asking the router for the input device hear it meanwhile.
    virtual void Click(int32_t device);
    virtual void RunOnClick();
    virtual void RunOnDblClick();
    virtual void DClick(int32_t device);
    virtual void RunOnMouseOver();
    virtual void RunOnMouseOut();
    virtual bool HasMouseArea();
    // Key operations of the hovered control: true when it used the key.
    virtual bool OnKeyDown(int32_t code) { return false; }
    virtual bool OnChar(int32_t code) { return false; }
    virtual bool OnKeyUp(int32_t code) { return false; }

    // A control is registered with its cursor while it is open, visible, enabled and has a mouse
    // area or key bindings. Every change counts it in or out of its layer's clickables (which may
    // change the layer input goes to) and marks the cursor for rebuild.
    void UpdateClickableState();
    // The absolute point in the mouse area, edges included: the point in the control's units,
    // scaled by the template's control size, within the area's box around its offset. A zero
    // CtrlSize component has no area: the point is outside.
    bool IsInMouseArea(const VECTOR2& point);
    // Where focus navigation puts the cursor: the centre of the mouse area on the screen.
    VECTOR2 AnchorPoint();
    // Moves the control (and a group's clickable descendants) to the cursor, leaving and
    // entering the registered state around it.
    void SetCursor(CURSORMASTER* newCursor);
    GUICLICKABLEMASTER* ClickTemplate() const { return m_clickTemplate; }
    // The binding of the code in map index (0 active, 1 on focus) runs with the context; with
    // ReplicateDefaultButtons start and back also run the a and b bindings. False when the code has
    // no binding.
    static bool RunKeyBinding(GUICLICKABLEMASTER* master, int index, int32_t code, const SAFEID& context);

    // ---- script commands ----
    // Click([device]) and DClick([device]): a click from a script.
    void CmdClick(SRESULT& result, const CMDARGS& args);
    void CmdDClick(SRESULT& result, const CMDARGS& args);
    void CmdGetCursorMask(SRESULT& result, const CMDARGS& args);
    void CmdHasFocus(SRESULT& result, const CMDARGS& args);
    void CmdOverrideCursor(SRESULT& result, const CMDARGS& args);
    static CMDINFO s_commands[];

    CURSORMASTER* cursor = nullptr; // the cursor it belongs to; not owned (templates live in the registry)
    uint8_t hasFocus = 0;        // hovered by its cursor
    uint8_t registered = 0;      // counted as clickable in its layer
    uint8_t everRegistered = 0;  // registered at some time: only then can a cursor list hold it
    uint8_t pressed = 0;         // left button went down inside the mouse area
    uint8_t doubleClickPending = 0;

private:
    GUICLICKABLEMASTER* m_clickTemplate; // not owned; null when the template is of another kind
};

} // namespace vossik
