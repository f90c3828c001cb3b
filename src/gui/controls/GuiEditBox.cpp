// A single-line text entry.
// The text is kept as three parts around the caret: what lies left of it, the selection, and what
// lies right of it. The caret stands before or after the selection (caretAfterSelection), and the
// value the scripts read is the three joined, at most kMaxUnits UTF-16 units.
#include "gui/controls/GuiEditBox.h"

#include "core/objects/CmdArgs.h"
#include "core/kernel/FrameClock.h"
#include "core/interfaces/IInput.h"
#include "gui/system/Gui.h"
#include "gui/controls/GuiButton.h"
#include "gui/controls/GuiEditBoxText.h"
#include "gui/system/GuiLayer.h"
#include "gui/text/TextResource.h"
#include "platform/Clipboard.h"

#include <algorithm>
#include <cstring>

namespace vossik {

namespace {

static_assert(GUIEDITBOX::kMaxUnits == kEditMaxUnits);

// A UTF-16 high surrogate half: a pasted pair is not split.
bool IsHighSurrogate(char16_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

// Puts a unit at the front of a part, dropping its last unit when the part would grow too long.
void PushUnitFront(std::u16string& part, char16_t c)
{
    part.insert(part.begin(), c);
    if (part.size() > size_t(GUIEDITBOX::kMaxUnits))
        part.resize(GUIEDITBOX::kMaxUnits);
}

// Control is read from the input's key table, so a paste works whichever listener saw the press.
bool ControlKeyDown()
{
    return g_Input && g_Input->keyDown[GUIEDITBOX::KEY_CONTROL];
}

} // namespace

// ---- clipboard ----

void GetClipboardText(char16_t* buffer)
{
    std::u16string text;
    if (!GetClipboard()->GetText(text) || text.empty())
        return;
    GUICONTROL::CopyText512(buffer, text.c_str());
}

// Writes the buffer to the clipboard and empties it; false (buffer kept) when the clipboard
// refused it.
bool SetClipboardText(char16_t* buffer)
{
    if (!GetClipboard()->SetText(std::u16string_view(buffer, EditUnitCount(buffer))))
        return false;
    buffer[0] = 0;
    return true;
}

// ---- template ----

ATTINFO GUIEDITBOXMASTER::s_attributes[] = {
    VSK_ATT(GUIEDITBOXMASTER, "Texture", ATT_TEXTURE, GetTexture, SetTexture),
    VSK_ATT(GUIEDITBOXMASTER, "RolloverTexture", ATT_TEXTURE, GetRolloverTexture, SetRolloverTexture),
    VSK_ATT(GUIEDITBOXMASTER, "Font", ATT_STRING, GetFont, SetFont),
    VSK_ATT(GUIEDITBOXMASTER, "TextColor", ATT_RGB, GetTextColor, SetTextColor),
    VSK_ATT(GUIEDITBOXMASTER, "SelTextColor", ATT_RGB, GetSelTextColor, SetSelTextColor),
    VSK_ATT(GUIEDITBOXMASTER, "TextSize", ATT_V2, GetTextSize, SetTextSize),
    VSK_ATT(GUIEDITBOXMASTER, "CaretChar", ATT_WSTRING, GetCaretChar, SetCaretChar),
    VSK_ATT(GUIEDITBOXMASTER, "CaretBlink", ATT_BOOL, GetCaretBlink, SetCaretBlink),
    VSK_ATT(GUIEDITBOXMASTER, "MaxLen", ATT_INT, GetMaxLen, SetMaxLen),
    VSK_ATT(GUIEDITBOXMASTER, "LimitChars", ATT_WSTRING, GetLimitChars, SetLimitChars),
    VSK_ATT(GUIEDITBOXMASTER, "OnEnterKey", ATT_SCRIPT, GetOnEnterKey, SetOnEnterKey),
    VSK_ATT(GUIEDITBOXMASTER, "DontAllowStartSpaces", ATT_BOOL, GetDontAllowStartSpaces, SetDontAllowStartSpaces),
    VSK_ATT(GUIEDITBOXMASTER, "IsPassword", ATT_BOOL, GetIsPassword, SetIsPassword),
    VSK_ATT(GUIEDITBOXMASTER, "TextAlignment", ATT_ENUM, GetTextAlignment, SetTextAlignment, 0,
            kCaptionAlignNames[0]),
    VSK_ATT(GUIEDITBOXMASTER, "TextAlignmentV", ATT_ENUM, GetTextAlignmentV, SetTextAlignmentV, 1,
            kCaptionAlignVNames[0]),
    ATTINFO{},
};

bool GUIEDITBOXMASTER::CopyFrom(CMDBASE* other)
{
    auto* source = dynamic_cast<GUIEDITBOXMASTER*>(other);
    if (!source || !GUICLICKABLEMASTER::CopyFrom(other))
        return false;
    SetTexture(source->texture);
    SetRolloverTexture(source->rolloverTexture);
    SetFont(source->font);
    SetTextColor(source->textColor);
    SetSelTextColor(source->selTextColor);
    SetTextSize(source->textSize);
    SetCaretChar(source->caretChar);
    SetCaretBlink(source->GetCaretBlink());
    SetMaxLen(source->maxLen);
    SetLimitChars(source->limitChars);
    SetOnEnterKey(source->onEnterKey);
    SetDontAllowStartSpaces(source->GetDontAllowStartSpaces());
    SetIsPassword(source->GetIsPassword());
    SetTextAlignment(source->textAlignment);
    SetTextAlignmentV(source->textAlignmentV);
    return true;
}

// ---- tables ----

ATTINFO GUIEDITBOX::s_attributes[] = {
    VSK_ATT(GUIEDITBOX, "Value", ATT_WBUFFER, GetValue, SetValue),
    VSK_ATT(GUIEDITBOX, "Text", ATT_WBUFFER, GetText, SetText),
    VSK_ATT(GUIEDITBOX, "TextColor", ATT_RGB, GetTextColor, SetTextColor),
    VSK_ATT(GUIEDITBOX, "TextScale", ATT_FLOAT, GetTextScale, SetTextScale),
    VSK_ATT(GUIEDITBOX, "Background", ATT_TEXTURE, GetBackground, SetBackground),
    ATTINFO{},
};

#define VSK_EDITCMD(Name, Method, Args)                                                                                \
    CMDINFO { Name, 0, (Args), (Args), &CmdThunk<GUIEDITBOX, &GUIEDITBOX::Method> }

CMDINFO GUIEDITBOX::s_commands[] = {
    VSK_EDITCMD("DoneInput", CmdDoneInput, 0),
    VSK_EDITCMD("Length", CmdLength, 1),
    VSK_EDITCMD("IsEmpty", CmdIsEmpty, 1),
    VSK_EDITCMD("SetBackgroundVertices", CmdSetBackgroundVertices, 4),
    CMDINFO{},
};

#undef VSK_EDITCMD

// ---- life ----

// The two pieces are made empty here and skinned by Init from the template.
GUIEDITBOX::GUIEDITBOX(GUICONTROLMASTER* master, const SAFEID& templateId, GUICONTROL* parent, GUILAYER* layer)
    : GUICLICKABLE(master, templateId, parent, layer), m_editTemplate(dynamic_cast<GUIEDITBOXMASTER*>(master))
{
    CreateControlDecal(nullptr, backgroundPiece, DECALDESC{}, false, backgroundCorners);
    CreateControlDecal(nullptr, rolloverPiece, DECALDESC{}, false, rolloverCorners);
}

GUIEDITBOX::~GUIEDITBOX() = default;

GUICONTROL* GUIEDITBOX::Create(GUICONTROLMASTER* master, const SAFEID& templateId, GUICONTROL* parent,
                               GUILAYER* layer)
{
    return dynamic_cast<GUIEDITBOXMASTER*>(master) ? new GUIEDITBOX(master, templateId, parent, layer) : nullptr;
}

bool GUIEDITBOX::CopyFrom(CMDBASE* other)
{
    if (!GUICONTROL::CopyFrom(other))
        return false;
    if (auto* source = dynamic_cast<GUIEDITBOX*>(other)) {
        SetValue(source->value);
        SetText(source->text);
        SetTextColor(source->textColor);
        SetTextScale(source->textScale);
        SetBackground(source->background);
    }
    return true;
}

// The caption takes the template's font, alignment and colour; the skins are made from its
// textures.
void GUIEDITBOX::Init()
{
    GUICLICKABLE::Init();
    GUIEDITBOXMASTER* t = m_editTemplate;
    if (!t)
        return;
    if (TEXTRESOURCE* c = NewCaption(t->font)) {
        ReleaseCaption(caption);
        HoldCaption(c, caption);
        c->SetAlignment(t->textAlignment, t->textAlignmentV);
        SetTextColor(t->textColor);
        StartCaption(c);
        // Typed text is shown as it stands: its tag characters never run.
        c->SetParseTags(false);
    }
    background = t->texture;
    MakeSkins(t->texture, t->rolloverTexture, backgroundPiece, backgroundCorners, rolloverPiece, rolloverCorners);
    InvalidateAll();
}

// Gives back the caption and the two skin pieces.
void GUIEDITBOX::CloseControl()
{
    if (Closed())
        return;
    ReleaseCaption(caption);
    ReleasePiece(backgroundPiece);
    ReleasePiece(rolloverPiece);
    GUICLICKABLE::CloseControl();
}

// The skins and the caption follow the box's placement.
void GUIEDITBOX::Actualize()
{
    ActualizeSkins(backgroundPiece, rolloverPiece, caption, m_editTemplate ? &m_editTemplate->textSize : nullptr, textScale);
}

void GUIEDITBOX::Update()
{
    // Only one held key repeats, in this order of precedence.
    if (GetAbsEnabled() && (backspaceHeld || leftHeld || rightHeld)) {
        repeatTimer -= KernelClock().realStep;
        if (repeatTimer <= 0.0f) {
            repeatTimer = kRepeatPeriod;
            if (backspaceHeld) {
                if (!leftText.empty())
                    leftText.pop_back();
            } else if (leftHeld) {
                MoveLeft();
            } else {
                MoveRight();
            }
        }
    }
    RebuildValue();
    RefreshCaption();
    GUICLICKABLE::Update();
}

// ---- pointer ----

void GUIEDITBOX::RunOnClick()
{
    GUICLICKABLE::RunOnClick();
    editing = 1;
}

void GUIEDITBOX::RunOnMouseOver()
{
    GUICLICKABLE::RunOnMouseOver();
    ShowRollover(backgroundPiece, rolloverPiece, true);
}

void GUIEDITBOX::RunOnMouseOut()
{
    if (GUICLICKABLEMASTER* t = ClickTemplate())
        RunControlScript(t->onMouseOut, id);
    ShowRollover(backgroundPiece, rolloverPiece, false);
    editing = 0;
}

// ---- keys ----

// Keys reach the box only while it is being edited, enabled and visible.
bool GUIEDITBOX::TakesInput()
{
    return editing && GetAbsEnabled() && GetAbsVisible();
}

// MaxLen in UTF-16 units, bounded by the buffer (30 without a template).
int32_t GUIEDITBOX::MaxLen() const
{
    const int32_t n = m_editTemplate ? m_editTemplate->maxLen : 30;
    return std::clamp(n, 0, int32_t(kMaxUnits));
}

// Editing keys. Control with V, C or X (or their control codes 22, 3, 24) pastes, copies or cuts;
// a password box never gives its text away. Backspace and Delete remove the selection or one unit
// beside the caret; Return runs the template's enter script; Shift with the arrows selects. Tab is
// left to the focus navigation.
bool GUIEDITBOX::OnKeyDown(int32_t code)
{
    if (!TakesInput() || code == KEY_TAB)
        return false;
    if (code == KEY_CONTROL)
        controlHeld = 1;
    const bool control = ControlKeyDown();
    if (control && (code == 'V' || code == 'v' || code == 22))
        Paste();
    if (control && !IsPassword() && (code == 'C' || code == 'c' || code == 3))
        Copy();
    if (control && !IsPassword() && (code == 'X' || code == 'x' || code == 24))
        Cut();
    switch (code) {
    case KEY_BACK:
        if (!selectedText.empty()) {
            selectedText.clear();
        } else if (!leftText.empty()) {
            leftText.pop_back();
            backspaceHeld = 1;
        }
        break;
    case KEY_RETURN:
        if (m_editTemplate)
            RunControlScript(m_editTemplate->onEnterKey, id);
        break;
    case KEY_SHIFT: shiftHeld = 1; break;
    case KEY_LEFT:
        MoveLeft();
        leftHeld = 1;
        break;
    case KEY_RIGHT:
        MoveRight();
        rightHeld = 1;
        break;
    case KEY_DELETE:
        if (!selectedText.empty()) {
            selectedText.clear();
        } else if (!rightText.empty()) {
            rightText.erase(rightText.begin());
            deleteHeld = 1; // noted only: Delete does not repeat
        }
        break;
    default: break;
    }
    return true;
}

// Printable ASCII only, typed over the selection; nothing while Control is held.
bool GUIEDITBOX::OnChar(int32_t code)
{
    if (!TakesInput())
        return false;
    if (code >= 32 && code <= 127 && !controlHeld) {
        selectedText.clear();
        Insert(char16_t(code));
    }
    return true;
}

// Releasing a repeating key arms the first wait again for its next press.
bool GUIEDITBOX::OnKeyUp(int32_t code)
{
    if (!TakesInput())
        return false;
    switch (code) {
    case KEY_BACK:
        backspaceHeld = 0;
        repeatTimer = kRepeatDelay;
        break;
    case KEY_LEFT:
        leftHeld = 0;
        repeatTimer = kRepeatDelay;
        break;
    case KEY_RIGHT:
        rightHeld = 0;
        repeatTimer = kRepeatDelay;
        break;
    case KEY_SHIFT: shiftHeld = 0; break;
    case KEY_CONTROL: controlHeld = 0; break;
    case KEY_DELETE: deleteHeld = 0; break;
    default: break;
    }
    return true;
}

// Types one unit left of the caret: refused when it is a leading space the template forbids, not
// among the allowed characters, or past MaxLen.
void GUIEDITBOX::Insert(char16_t c)
{
    GUIEDITBOXMASTER* t = m_editTemplate;
    const bool empty = leftText.empty() && selectedText.empty() && rightText.empty();
    bool refused = t && t->GetDontAllowStartSpaces() && c == u' ' && empty;
    if (t && !t->limitChars.Empty()) {
        const char16_t* allowed = t->limitChars.CStr();
        refused = refused || std::char_traits<char16_t>::find(allowed, t->limitChars.Length(), c) == nullptr;
    }
    if (!refused && leftText.size() + rightText.size() + selectedText.size() < size_t(MaxLen()))
        leftText.push_back(c);
    RebuildValue();
}

// With Shift the selection grows or shrinks by one unit on the caret's side; without it any
// selection collapses to the right of the caret and the caret steps one unit left.
void GUIEDITBOX::MoveLeft()
{
    if (shiftHeld) {
        if (selectedText.empty())
            caretAfterSelection = 0;
        if (caretAfterSelection) {
            if (!selectedText.empty()) {
                PushUnitFront(rightText, selectedText.back());
                selectedText.pop_back();
            }
        } else if (!leftText.empty()) {
            PushUnitFront(selectedText, leftText.back());
            leftText.pop_back();
        }
        return;
    }
    if (!selectedText.empty()) {
        rightText = (selectedText + rightText).substr(0, kMaxUnits);
        selectedText.clear();
    }
    if (!leftText.empty()) {
        PushUnitFront(rightText, leftText.back());
        leftText.pop_back();
    }
}

// The mirror of MoveLeft.
void GUIEDITBOX::MoveRight()
{
    if (shiftHeld) {
        if (selectedText.empty())
            caretAfterSelection = 1;
        if (caretAfterSelection) {
            if (!rightText.empty()) {
                selectedText.push_back(rightText.front());
                rightText.erase(rightText.begin());
            }
        } else if (!selectedText.empty()) {
            leftText.push_back(selectedText.front());
            selectedText.erase(selectedText.begin());
        }
        return;
    }
    if (!selectedText.empty()) {
        leftText = (leftText + selectedText).substr(0, kMaxUnits);
        selectedText.clear();
    }
    if (!rightText.empty()) {
        leftText.push_back(rightText.front());
        rightText.erase(rightText.begin());
    }
}

// Pasted text skips the typing rules but not the length limit; a surrogate pair is not split.
void GUIEDITBOX::Paste()
{
    GetClipboardText(clipboardBuffer);
    const size_t n = EditUnitCount(clipboardBuffer);
    if (n == 0)
        return;
    selectedText.clear();
    const size_t used = leftText.size() + rightText.size();
    const size_t room = used < size_t(MaxLen()) ? size_t(MaxLen()) - used : 0;
    size_t take = std::min(n, room);
    if (take > 0 && take < n && IsHighSurrogate(clipboardBuffer[take - 1]))
        --take;
    leftText.append(clipboardBuffer, take);
}

// Copies the selection to the clipboard; refused for a password box by the caller.
void GUIEDITBOX::Copy()
{
    CopyText512(clipboardBuffer, selectedText.c_str());
    SetClipboardText(clipboardBuffer);
}

// The clipboard is written first: the selection goes only once it is safely there.
void GUIEDITBOX::Cut()
{
    CopyText512(clipboardBuffer, selectedText.c_str());
    if (SetClipboardText(clipboardBuffer))
        selectedText.clear();
}

// ---- display ----

// The value the scripts read: the three parts joined, up to 511 units or an end mark.
void GUIEDITBOX::RebuildValue()
{
    EditJoinParts(value, leftText, selectedText, rightText);
}

std::u16string GUIEDITBOX::CaretString() const
{
    if (!editing)
        return u"";
    const int64_t n = int64_t(double(KernelClock().realTime) * 2.0);
    if (n % 2 == 0 && m_editTemplate && m_editTemplate->GetCaretBlink())
        return u" ";
    if (m_editTemplate && !m_editTemplate->caretChar.Empty())
        return m_editTemplate->caretChar.CStr();
    return u"|";
}

// The caption shows the three parts with the caret on its side of the selection (each masked by
// asterisks in a password box); the caret and the selection are highlighted in the selection
// colour.
void GUIEDITBOX::RefreshCaption()
{
    TEXTRESOURCE* c = CaptionOf(caption);
    if (!c)
        return;
    const bool masked = IsPassword();
    const std::u16string caret = CaretString();
    // The sizes as shown, before the caption's cut to 511 units.
    const size_t left = masked ? EditMaskedLength(leftText) : leftText.size();
    const size_t selected = masked ? EditMaskedLength(selectedText) : selectedText.size();
    // Built in one string: the caption shows the parts up to 511 units or an end mark.
    std::u16string& shown = m_shown;
    shown.clear();
    bool more = true;
    auto add = [&](const std::u16string& part, bool hide, size_t hiddenLength) {
        if (more)
            more = hide ? EditAppendStars(shown, hiddenLength) : EditAppendCapped(shown, part);
    };
    add(leftText, masked, left);
    if (caretAfterSelection) {
        add(selectedText, masked, selected);
        add(caret, false, 0);
    } else {
        add(caret, false, 0);
        add(selectedText, masked, selected);
    }
    add(rightText, masked, masked ? EditMaskedLength(rightText) : 0);
    // An unchanged text is not passed again: that would lay the caption out anew every frame.
    // The caption holds up to 511 units and an end mark, and the shown text has no end mark.
    static_assert(kMaxUnits <= TEXTRESOURCE::kMaxChars);
    const char16_t* current = c->Text();
    if (std::memcmp(current, shown.data(), shown.size() * sizeof(char16_t)) != 0 || current[shown.size()] != 0)
        c->SetText(shown.c_str());
    c->SetBaseColor(m_editTemplate ? m_editTemplate->textColor : textColor);
    c->SetHighlight(uint32_t(left), uint32_t(caret.size() + selected),
                    m_editTemplate ? m_editTemplate->selTextColor : RGB(0, 255, 255));
}

// ---- setters ----

void GUIEDITBOX::SetValue(const char16_t* v)
{
    CopyText512(value, v);
    leftText = value;
    selectedText.clear();
    rightText.clear();
}

void GUIEDITBOX::SetText(const char16_t* v)
{
    SetCaptionText(text, caption, v, false);
}

void GUIEDITBOX::SetTextColor(RGB color)
{
    SetCaptionColor(textColor, caption, color);
}

void GUIEDITBOX::SetTextScale(float scale)
{
    SetCaptionScale(textScale, lastTextScale, scale);
}

void GUIEDITBOX::SetBackground(const TEXTUREVALUE& v)
{
    background = v;
    ReplacePiece(this, backgroundPiece, v, backgroundCorners);
}

void GUIEDITBOX::SetBackgroundVertices(const VECTOR3* corners)
{
    StorePieceCorners(backgroundCorners, backgroundPiece, corners);
}

void GUIEDITBOX::SetRolloverVertices(const VECTOR3* corners)
{
    StorePieceCorners(rolloverCorners, rolloverPiece, corners);
}

void GUIEDITBOX::SetBackgroundVerticesScreenPos(const VECTOR2* points)
{
    VECTOR3 corners[4];
    ScreenPointsToCorners(points, corners);
    SetBackgroundVertices(corners);
}

bool GUIEDITBOX::DoneInput()
{
    if (!m_editTemplate || m_editTemplate->onEnterKey.IsEmpty())
        return true;
    return RunControlScript(m_editTemplate->onEnterKey, id);
}

// Length() in UTF-16 units and IsEmpty() of the value.
int32_t GUIEDITBOX::Length()
{
    return int32_t(EditUnitCount(value));
}

bool GUIEDITBOX::IsEmpty()
{
    return value[0] == 0;
}

// ---- commands ----

void GUIEDITBOX::CmdDoneInput(SRESULT& result, const CMDARGS&)
{
    result.SetBool(DoneInput());
}

void GUIEDITBOX::CmdLength(SRESULT& result, const CMDARGS&)
{
    result.SetInt(Length());
}

void GUIEDITBOX::CmdIsEmpty(SRESULT& result, const CMDARGS&)
{
    result.SetBool(IsEmpty());
}

void GUIEDITBOX::CmdSetBackgroundVertices(SRESULT& result, const CMDARGS& args)
{
    VECTOR3 c[4];
    CornerArgs(args, c);
    SetBackgroundVertices(c);
    result.SetBool(true);
}

} // namespace vossik
