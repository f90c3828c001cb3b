// One text, localised or set by script, aligned and wrapped inside a box the size of the control.
// Takes no input. Main thread only.
#include "gui/controls/GuiLabel.h"

#include "gui/controls/GuiButton.h"
#include "gui/text/TextResource.h"

namespace vossik {

// ---- template ----

ATTINFO GUILABELMASTER::s_attributes[] = {
    VSK_ATT(GUILABELMASTER, "Unistring", ATT_STRING, GetUnistring, SetUnistring),
    VSK_ATT(GUILABELMASTER, "Font", ATT_STRING, GetFont, SetFont),
    VSK_ATT(GUILABELMASTER, "TextSize", ATT_V2, GetTextSize, SetTextSize),
    VSK_ATT(GUILABELMASTER, "LineSpacingFactor", ATT_FLOAT, GetLineSpacingFactor, SetLineSpacingFactor),
    VSK_ATT(GUILABELMASTER, "TextAlignment", ATT_ENUM, GetTextAlignment, SetTextAlignment, 1, kCaptionAlignNames[0]),
    VSK_ATT(GUILABELMASTER, "TextAlignmentV", ATT_ENUM, GetTextAlignmentV, SetTextAlignmentV, 1,
            kCaptionAlignVNames[0]),
    VSK_ATT(GUILABELMASTER, "TextColor", ATT_RGB, GetTextColor, SetTextColor),
    VSK_ATT(GUILABELMASTER, "ParseTags", ATT_BOOL, GetParseTags, SetParseTags),
    ATTINFO{},
};

bool GUILABELMASTER::CopyFrom(CMDBASE* other)
{
    auto* source = dynamic_cast<GUILABELMASTER*>(other);
    if (!source || !GUICONTROLMASTER::CopyFrom(other))
        return false;
    SetUnistring(source->unistring);
    SetFont(source->font);
    SetTextSize(source->textSize);
    SetLineSpacingFactor(source->lineSpacingFactor);
    SetTextAlignment(source->textAlignment);
    SetTextAlignmentV(source->textAlignmentV);
    SetTextColor(source->textColor);
    SetParseTags(source->GetParseTags());
    return true;
}

// ---- control ----

ATTINFO GUILABEL::s_attributes[] = {
    VSK_ATT(GUILABEL, "Text", ATT_WBUFFER, GetText, SetText),
    VSK_ATT(GUILABEL, "TextColor", ATT_RGB, GetTextColor, SetTextColor),
    VSK_ATT(GUILABEL, "TextScale", ATT_FLOAT, GetTextScale, SetTextScale),
    ATTINFO{},
};

GUILABEL::GUILABEL(GUICONTROLMASTER* master, const SAFEID& templateId, GUICONTROL* parent, GUILAYER* layer)
    : GUICONTROL(master, templateId, parent, layer), m_labelTemplate(dynamic_cast<GUILABELMASTER*>(master))
{
}

GUILABEL::~GUILABEL() = default;

GUICONTROL* GUILABEL::Create(GUICONTROLMASTER* master, const SAFEID& templateId, GUICONTROL* parent, GUILAYER* layer)
{
    return dynamic_cast<GUILABELMASTER*>(master) ? new GUILABEL(master, templateId, parent, layer) : nullptr;
}

bool GUILABEL::CopyFrom(CMDBASE* other)
{
    if (!GUICONTROL::CopyFrom(other))
        return false;
    if (auto* source = dynamic_cast<GUILABEL*>(other)) {
        SetText(source->text);
        SetTextColor(source->textColor);
        SetTextScale(source->textScale);
    }
    return true;
}

// Makes the label's caption once, in the template's font, with the tag setting, the localised
// text and the template's alignment and colour.
void GUILABEL::Init()
{
    GUICONTROL::Init();
    GUILABELMASTER* t = m_labelTemplate;
    if (!t || caption.IsSet())
        return;
    TEXTRESOURCE* c = NewCaption(t->font);
    if (!c)
        return;
    HoldCaption(c, caption);
    // The tag setting applies to the next text, so it goes in before the first one.
    c->SetParseTags(t->GetParseTags());
    CopyLocalisedText(text, t->unistring);
    // The text stored before Init (or just found) goes to the new caption.
    c->SetText(text);
    c->SetAlignment(t->textAlignment, t->textAlignmentV);
    SetTextColor(t->textColor);
    StartCaption(c);
    InvalidateAll();
}

// Gives back the caption.
void GUILABEL::CloseControl()
{
    if (Closed())
        return;
    ReleaseCaption(caption);
    GUICONTROL::CloseControl();
}

// The caption follows the control: its glyph size scaled by the text scale, its box the control's
// size, its line spacing and tag setting the template's.
void GUILABEL::Actualize()
{
    if (m_labelTemplate) {
        const VECTOR2& size = m_labelTemplate->textSize;
        ApplyToCaption(this, caption, VECTOR2(size.x * textScale, size.y * textScale), m_labelTemplate->ctrlSize, 0.0f,
                       1.0f, 0);
        if (TEXTRESOURCE* c = CaptionOf(caption)) {
            c->SetLineSpacingFactor(m_labelTemplate->lineSpacingFactor);
            c->SetParseTags(m_labelTemplate->GetParseTags());
        }
    }
    dirty &= ~CHANGED_ALL;
}

void GUILABEL::SetText(const char16_t* value)
{
    SetCaptionText(text, caption, value, false);
}

void GUILABEL::SetLiteralText(const char16_t* value)
{
    SetCaptionText(text, caption, value, true);
}

void GUILABEL::SetTextColor(RGB color)
{
    SetCaptionColor(textColor, caption, color);
}

void GUILABEL::SetTextScale(float scale)
{
    SetCaptionScale(textScale, lastTextScale, scale);
}

} // namespace vossik
