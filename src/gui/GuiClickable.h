#pragma once
#include "core/script/ScriptValue.h"
#include "gui/GuiControl.h"

#include <cstdint>
#include <map>

namespace vossik {

class CURSORMASTER;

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
    virtual void SetKeyBindingsActive(const LITESTRING& text) { keyBindingsText[0].Assign(text.CStr()); }
    virtual void SetKeyBindingsOnFocus(const LITESTRING& text) { keyBindingsText[1].Assign(text.CStr()); }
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

    static ATTINFO s_attributes[];

    std::map<int32_t, SCRIPTVALUE> keyBindings[2]; // 0: active, 1: on focus; filled by the router's parser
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

// A control that may take focus and input; the router hovers, focuses and clicks it.
class GUICLICKABLE : public GUICONTROL {
public:
    GUICLICKABLE(GUICONTROLMASTER* master, const SAFEID& templateId, GUICONTROL* parent, GUILAYER* layer);
    VSK_RUNNER_TYPE(runner::GUICLICKABLE)

    int32_t GetControlType() const override { return 1; }
    int32_t IsClickable() const override { return 0; }

    CURSORMASTER* cursor = nullptr; // the cursor it belongs to; not owned (set by the cursors)
    uint8_t hasFocus = 0;        // hovered by its cursor
    uint8_t registered = 0;      // counted as clickable in its layer
    uint8_t pressed = 0;         // left button went down inside the mouse area
    uint8_t doubleClickPending = 0;
};

} // namespace vossik
