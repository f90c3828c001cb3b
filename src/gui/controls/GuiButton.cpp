// A push button: a background skin piece, a rollover piece shown in its place while the pointer is
// over it, and a caption.
#include "gui/controls/GuiButton.h"

#include "core/objects/CmdArgs.h"
#include "core/objects/CmdMgr.h"
#include "gui/text/TextResource.h"
#include "render/meshes/DecalResource.h"

namespace vossik {

// The caption alignments every control with a caption names, closed by an empty name.
const char kCaptionAlignNames[4][kEnumNameField] = {"LEFT", "CENTER", "RIGHT", ""};
const char kCaptionAlignVNames[4][kEnumNameField] = {"TOP", "CENTER", "BOTTOM", ""};

// ---- template ----

ATTINFO GUIBUTTONMASTER::s_attributes[] = {
    VSK_ATT(GUIBUTTONMASTER, "Texture", ATT_TEXTURE, GetTexture, SetTexture),
    VSK_ATT(GUIBUTTONMASTER, "RolloverTexture", ATT_TEXTURE, GetRolloverTexture, SetRolloverTexture),
    VSK_ATT(GUIBUTTONMASTER, "Unistring", ATT_STRING, GetUnistring, SetUnistring),
    VSK_ATT(GUIBUTTONMASTER, "Font", ATT_STRING, GetFont, SetFont),
    VSK_ATT(GUIBUTTONMASTER, "TextSize", ATT_V2, GetTextSize, SetTextSize),
    VSK_ATT(GUIBUTTONMASTER, "TextAlignment", ATT_ENUM, GetTextAlignment, SetTextAlignment, 1, kCaptionAlignNames[0]),
    VSK_ATT(GUIBUTTONMASTER, "TextAlignmentV", ATT_ENUM, GetTextAlignmentV, SetTextAlignmentV, 1,
            kCaptionAlignVNames[0]),
    VSK_ATT(GUIBUTTONMASTER, "TextColor", ATT_RGB, GetTextColor, SetTextColor),
    ATTINFO{},
};

bool GUIBUTTONMASTER::CopyFrom(CMDBASE* other)
{
    auto* source = dynamic_cast<GUIBUTTONMASTER*>(other);
    if (!source || !GUICLICKABLEMASTER::CopyFrom(other))
        return false;
    SetTexture(source->texture);
    SetRolloverTexture(source->rolloverTexture);
    SetUnistring(source->unistring);
    SetFont(source->font);
    SetTextSize(source->textSize);
    SetTextAlignment(source->textAlignment);
    SetTextAlignmentV(source->textAlignmentV);
    SetTextColor(source->textColor);
    return true;
}

// ---- tables ----

ATTINFO GUIBUTTON::s_attributes[] = {
    VSK_ATT(GUIBUTTON, "Text", ATT_WBUFFER, GetText, SetText),
    VSK_ATT(GUIBUTTON, "TextColor", ATT_RGB, GetTextColor, SetTextColor),
    VSK_ATT(GUIBUTTON, "TextScale", ATT_FLOAT, GetTextScale, SetTextScale),
    VSK_ATT(GUIBUTTON, "Background", ATT_TEXTURE, GetBackground, SetBackground),
    ATTINFO{},
};

#define VSK_BUTTONCMD(Name, Method, Args)                                                                              \
    CMDINFO { Name, 0, (Args), (Args), &CmdThunk<GUIBUTTON, &GUIBUTTON::Method> }

CMDINFO GUIBUTTON::s_commands[] = {
    VSK_BUTTONCMD("SetBackgroundVertices", CmdSetBackgroundVertices, 4),
    VSK_BUTTONCMD("SetBackgroundVerticesScreenPos", CmdSetBackgroundVerticesScreenPos, 4),
    VSK_BUTTONCMD("SetRolloverVertices", CmdSetRolloverVertices, 4),
    CMDINFO{},
};

#undef VSK_BUTTONCMD

// ---- life ----

// Only the default corners of the two pieces are set here; Init makes the pieces.
GUIBUTTON::GUIBUTTON(GUICONTROLMASTER* master, const SAFEID& templateId, GUICONTROL* parent, GUILAYER* layer)
    : GUICLICKABLE(master, templateId, parent, layer), m_buttonTemplate(dynamic_cast<GUIBUTTONMASTER*>(master))
{
    CreateControlDecal(nullptr, backgroundPiece, DECALDESC{}, false, backgroundCorners);
    CreateControlDecal(nullptr, rolloverPiece, DECALDESC{}, false, rolloverCorners);
}

GUIBUTTON::~GUIBUTTON() = default;

GUICONTROL* GUIBUTTON::Create(GUICONTROLMASTER* master, const SAFEID& templateId, GUICONTROL* parent, GUILAYER* layer)
{
    return dynamic_cast<GUIBUTTONMASTER*>(master) ? new GUIBUTTON(master, templateId, parent, layer) : nullptr;
}

bool GUIBUTTON::CopyFrom(CMDBASE* other)
{
    if (!GUICONTROL::CopyFrom(other))
        return false;
    if (auto* source = dynamic_cast<GUIBUTTON*>(other)) {
        SetText(source->text);
        SetTextColor(source->textColor);
        SetTextScale(source->textScale);
        SetBackground(source->background);
    }
    return true;
}

// Skins the button from its template's textures and gives it a caption in the template's font,
// with the localised text of its string name.
void GUIBUTTON::Init()
{
    GUICLICKABLE::Init();
    GUIBUTTONMASTER* t = m_buttonTemplate;
    if (!t)
        return;
    MakeSkins(t->texture, t->rolloverTexture, backgroundPiece, backgroundCorners, rolloverPiece, rolloverCorners);

    TEXTRESOURCE* c = NewCaption(t->font);
    if (!c)
        return;
    HoldCaption(c, caption);
    CopyLocalisedText(text, t->unistring);
    // Without a localised text, a text stored before Init is the caption's.
    SetText(text);
    c->SetAlignment(t->textAlignment, t->textAlignmentV);
    SetTextColor(t->textColor);
    StartCaption(c);
    // The caption was made after the placement: it takes all of it at the next update.
    InvalidateAll();
}

// Gives back the two pieces and the caption.
void GUIBUTTON::CloseControl()
{
    if (Closed())
        return;
    ReleasePiece(backgroundPiece);
    ReleasePiece(rolloverPiece);
    ReleaseCaption(caption);
    GUICLICKABLE::CloseControl();
}

// The pieces and the caption follow the button's placement.
void GUIBUTTON::Actualize()
{
    ActualizeSkins(backgroundPiece, rolloverPiece, caption, m_buttonTemplate ? &m_buttonTemplate->textSize : nullptr, textScale);
}

// The rollover piece shows while the cursor is over the button.
void GUIBUTTON::RunOnMouseOver()
{
    GUICLICKABLE::RunOnMouseOver();
    ShowRollover(backgroundPiece, rolloverPiece, true);
}

void GUIBUTTON::RunOnMouseOut()
{
    if (GUICLICKABLEMASTER* t = ClickTemplate())
        if (!t->onMouseOut.IsEmpty() && g_CmdMgr)
            g_CmdMgr->RunScript(t->onMouseOut, id);
    ShowRollover(backgroundPiece, rolloverPiece, false);
}

// ---- setters ----

void GUIBUTTON::SetText(const char16_t* value)
{
    SetCaptionText(text, caption, value, false);
}

void GUIBUTTON::SetLiteralText(const char16_t* value)
{
    SetCaptionText(text, caption, value, true);
}

void GUIBUTTON::SetTextColor(RGB color)
{
    SetCaptionColor(textColor, caption, color);
}

void GUIBUTTON::SetTextScale(float scale)
{
    SetCaptionScale(textScale, lastTextScale, scale);
}

void GUIBUTTON::SetBackground(const TEXTUREVALUE& value)
{
    background = value;
    ReplacePiece(this, backgroundPiece, value, backgroundCorners);
}

void GUIBUTTON::SetBackgroundVertices(const VECTOR3* corners)
{
    StorePieceCorners(backgroundCorners, backgroundPiece, corners);
}

void GUIBUTTON::SetRolloverVertices(const VECTOR3* corners)
{
    StorePieceCorners(rolloverCorners, rolloverPiece, corners);
}

// The background's corners from four screen points.
void GUIBUTTON::SetBackgroundVerticesScreenPos(const VECTOR2* points)
{
    VECTOR3 corners[4];
    ScreenPointsToCorners(points, corners);
    SetBackgroundVertices(corners);
}

// ---- commands ----

void GUIBUTTON::CmdSetBackgroundVertices(SRESULT& result, const CMDARGS& args)
{
    VECTOR3 c[4];
    CornerArgs(args, c);
    SetBackgroundVertices(c);
    result.SetBool(true);
}

void GUIBUTTON::CmdSetBackgroundVerticesScreenPos(SRESULT& result, const CMDARGS& args)
{
    VECTOR2 p[4];
    for (uint32_t i = 0; i < 4; ++i)
        args.GetV2Arg(i + 1, p[i]);
    SetBackgroundVerticesScreenPos(p);
    result.SetBool(true);
}

void GUIBUTTON::CmdSetRolloverVertices(SRESULT& result, const CMDARGS& args)
{
    VECTOR3 c[4];
    CornerArgs(args, c);
    SetRolloverVertices(c);
    result.SetBool(true);
}

} // namespace vossik
