#pragma once
#include "Resources/system/ResourceManager.h"
#include "core/base/Rgb.h"
#include "core/objects/SResult.h"
#include "core/objects/ScriptValue.h"
#include "gui/controls/GuiClickable.h"

#include <cstdint>
#include <string>

namespace vossik {

// The edit box's template: skins, font, colours, caret, length and character limits, the Enter
// script and three flags. Every setter only stores.
class GUIEDITBOXMASTER : public GUICLICKABLEMASTER {
public:
    static constexpr int32_t kVersion = 2;
    enum : uint32_t {
        FLAG_CARETBLINK = 1u << 0,
        FLAG_DONTALLOWSTARTSPACES = 1u << 1, // a space is refused while the value is empty
        FLAG_ISPASSWORD = 1u << 2,           // shown as asterisks; no copy or cut
    };

    using GUICLICKABLEMASTER::GUICLICKABLEMASTER;
    VSK_RUNNER_TYPE(runner::GUIEDITBOXMASTER)
    int32_t GetVersion() const override { return kVersion; }
    // The clickable part, then the fifteen values through their setters.
    bool CopyFrom(CMDBASE* other) override;

    virtual void SetTexture(const TEXTUREVALUE& v) { texture = v; }
    virtual void SetRolloverTexture(const TEXTUREVALUE& v) { rolloverTexture = v; }
    virtual void SetFont(const LITESTRING& s) { font.Assign(s.CStr()); }
    virtual void SetTextColor(RGB c) { textColor = c; }
    virtual void SetSelTextColor(RGB c) { selTextColor = c; }
    virtual void SetTextSize(const VECTOR2& v) { textSize = v; }
    virtual void SetCaretChar(const LITESTRINGW& s) { caretChar.Assign(s.CStr()); }
    virtual void SetCaretBlink(bool on) { SetFlag(FLAG_CARETBLINK, on); }
    virtual void SetMaxLen(int32_t n) { maxLen = n; }
    virtual void SetLimitChars(const LITESTRINGW& s) { limitChars.Assign(s.CStr()); }
    virtual void SetOnEnterKey(const SCRIPTVALUE& s) { onEnterKey.Assign(s); }
    virtual void SetDontAllowStartSpaces(bool on) { SetFlag(FLAG_DONTALLOWSTARTSPACES, on); }
    virtual void SetIsPassword(bool on) { SetFlag(FLAG_ISPASSWORD, on); }
    virtual void SetTextAlignment(int32_t v) { textAlignment = v; }
    virtual void SetTextAlignmentV(int32_t v) { textAlignmentV = v; }

    const TEXTUREVALUE& GetTexture() const { return texture; }
    const TEXTUREVALUE& GetRolloverTexture() const { return rolloverTexture; }
    const LITESTRING& GetFont() const { return font; }
    RGB GetTextColor() const { return textColor; }
    RGB GetSelTextColor() const { return selTextColor; }
    const VECTOR2& GetTextSize() const { return textSize; }
    const LITESTRINGW& GetCaretChar() const { return caretChar; }
    bool GetCaretBlink() const { return (editFlags & FLAG_CARETBLINK) != 0; }
    int32_t GetMaxLen() const { return maxLen; }
    const LITESTRINGW& GetLimitChars() const { return limitChars; }
    const SCRIPTVALUE& GetOnEnterKey() const { return onEnterKey; }
    bool GetDontAllowStartSpaces() const { return (editFlags & FLAG_DONTALLOWSTARTSPACES) != 0; }
    bool GetIsPassword() const { return (editFlags & FLAG_ISPASSWORD) != 0; }
    int32_t GetTextAlignment() const { return textAlignment; }
    int32_t GetTextAlignmentV() const { return textAlignmentV; }

    static ATTINFO s_attributes[];

    TEXTUREVALUE texture;
    TEXTUREVALUE rolloverTexture;
    LITESTRING font;
    RGB textColor{255, 255, 255};
    RGB selTextColor{0, 255, 255};
    VECTOR2 textSize{0.05f, 0.05f};
    LITESTRINGW caretChar;  // "|" when empty
    int32_t maxLen = 30;    // most units typing and pasting produce (never above 511)
    LITESTRINGW limitChars; // when not empty, the only characters typing accepts
    SCRIPTVALUE onEnterKey;
    int32_t textAlignment = 0;  // LEFT
    int32_t textAlignmentV = 1; // CENTER
    uint32_t editFlags = FLAG_CARETBLINK;

private:
    void SetFlag(uint32_t bit, bool on) { editFlags = on ? (editFlags | bit) : (editFlags & ~bit); }
};

// The edit box kind ("GEBX").
class GUIEDITBOXMANAGER : public RESOURCEMANAGER {
public:
    const char* GetTypeCode() const override { return "GEBX"; }
    int32_t GetTypeId() const override { return runner::GUIEDITBOXMASTER.id; }
    RESOURCEMASTER* CreateMaster(const char* name) override { return new GUIEDITBOXMASTER(name, this); }
};

// The clipboard as the edit box exchanges text with it. A read that fails (or finds no text)
// leaves the buffer as it was; otherwise it takes at most 511 units, terminated. A write sends
// the units up to the terminator (at most 511) and empties the buffer when it succeeds; a failed
// write leaves both the buffer and the clipboard as they were.
void GetClipboardText(char16_t* buffer);
bool SetClipboardText(char16_t* buffer);

// A single-line text entry. The text is kept in three parts, Left + Selected + Right: the caret
// stands at one end of the selection (CaretAfterSelection) or, without one, between Left and
// Right. Keys, characters and releases are taken from a click on the box until the pointer
// leaves it, while it is enabled and visible. Backspace, Left and Right repeat after 0.5 s, then
// every 0.05 s; Control+C, X and V go through the clipboard. Every part and the value hold at
// most 511 units. Main thread only.
class GUIEDITBOX : public GUICLICKABLE {
public:
    static constexpr int kMaxUnits = 511;
    // Windows virtual-key codes the box handles.
    enum KEY : int32_t {
        KEY_BACK = 8,
        KEY_TAB = 9, // never used: the router moves the focus
        KEY_RETURN = 13,
        KEY_SHIFT = 16,
        KEY_CONTROL = 17,
        KEY_LEFT = 37,
        KEY_RIGHT = 39,
        KEY_DELETE = 46,
    };
    static constexpr float kRepeatDelay = 0.5f;  // first repeat of a held key
    static constexpr float kRepeatPeriod = 0.05f; // the later ones

    GUIEDITBOX(GUICONTROLMASTER* master, const SAFEID& templateId, GUICONTROL* parent, GUILAYER* layer);
    ~GUIEDITBOX() override;
    VSK_RUNNER_TYPE(runner::GUIEDITBOX)
    static GUICONTROL* Create(GUICONTROLMASTER* master, const SAFEID& templateId, GUICONTROL* parent,
                              GUILAYER* layer);

    int32_t GetControlType() const override { return 7; }
    int32_t IsClickable() const override { return 1; }
    bool HasMouseArea() override { return true; }
    // The control part, then Value, Text, TextColor, TextScale and Background of another box.
    bool CopyFrom(CMDBASE* other) override;
    void Init() override;
    void CloseControl() override;
    // Repeats a held Backspace or arrow every kRepeatPeriod seconds of real time after the first
    // wait of kRepeatDelay, rebuilds Value, refreshes the caption, then the base update.
    void Update() override;
    void Actualize() override;
    // The base click, then editing starts.
    void RunOnClick() override;
    void RunOnMouseOver() override;
    // The skins swap back and editing ends.
    void RunOnMouseOut() override;
    bool OnKeyDown(int32_t code) override;
    bool OnChar(int32_t code) override;
    bool OnKeyUp(int32_t code) override;

    // The caret goes to the end of the new value; no selection.
    virtual void SetValue(const char16_t* value);
    // Shown until the next update puts the edited text back.
    virtual void SetText(const char16_t* text);
    virtual void SetTextColor(RGB color);
    virtual void SetTextScale(float scale);
    virtual void SetBackground(const TEXTUREVALUE& value);
    virtual void SetBackgroundVertices(const VECTOR3* corners);
    virtual void SetBackgroundVerticesScreenPos(const VECTOR2* points);
    virtual void SetRolloverVertices(const VECTOR3* corners);
    // Runs OnEnterKey with the box as context: its result, true without a script.
    virtual bool DoneInput();
    virtual int32_t Length();
    virtual bool IsEmpty();

    const char16_t* GetValue() const { return value; }
    const char16_t* GetText() const { return text; }
    RGB GetTextColor() const { return textColor; }
    float GetTextScale() const { return textScale; }
    const TEXTUREVALUE& GetBackground() const { return background; }
    GUIEDITBOXMASTER* EditTemplate() const { return m_editTemplate; }
    // The caret string of this instant: empty while not editing; else blinking twice a second (a
    // space every other half second) when the template asks for it, else its own character or "|".
    std::u16string CaretString() const;

    // ---- script commands ----
    void CmdDoneInput(SRESULT& result, const CMDARGS& args);
    void CmdLength(SRESULT& result, const CMDARGS& args);
    void CmdIsEmpty(SRESULT& result, const CMDARGS& args);
    void CmdSetBackgroundVertices(SRESULT& result, const CMDARGS& args);
    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];

    char16_t value[512] = {};
    char16_t text[512] = {};
    TEXTUREVALUE background;
    float textScale = 1.0f;
    RGB textColor{255, 255, 255};
    uint8_t editing = 0;
    SAFEID caption, backgroundPiece, rolloverPiece;
    std::u16string leftText, rightText, selectedText; // each at most 511 units
    uint8_t caretAfterSelection = 1;
    char16_t clipboardBuffer[512] = {};
    uint8_t backspaceHeld = 0, leftHeld = 0, rightHeld = 0, shiftHeld = 0, controlHeld = 0, deleteHeld = 0;
    float repeatTimer = kRepeatDelay;
    float lastTextScale = 1.0f;
    VECTOR3 backgroundCorners[4];
    VECTOR3 rolloverCorners[4];

private:
    bool TakesInput();
    bool IsPassword() const { return m_editTemplate && m_editTemplate->GetIsPassword(); }
    int32_t MaxLen() const;
    void RebuildValue();
    void RefreshCaption();
    void MoveLeft();
    void MoveRight();
    void Paste();
    void Copy();
    void Cut();
    void Insert(char16_t c);

    GUIEDITBOXMASTER* m_editTemplate; // not owned; null for a template of another kind
    std::u16string m_shown;           // the caption being built, kept so a frame allocates nothing
};

} // namespace vossik
