// One skin piece scaled by the control's size; takes no input. Main thread only.
#include "gui/controls/GuiPicture.h"

#include "core/objects/CmdArgs.h"

namespace vossik {

ATTINFO GUIPICTUREMASTER::s_attributes[] = {
    VSK_ATT(GUIPICTUREMASTER, "Texture", ATT_TEXTURE, GetTexture, SetTexture),
    ATTINFO{},
};

bool GUIPICTUREMASTER::CopyFrom(CMDBASE* other)
{
    auto* source = dynamic_cast<GUIPICTUREMASTER*>(other);
    if (!source || !GUICONTROLMASTER::CopyFrom(other))
        return false;
    SetTexture(source->texture);
    return true;
}

ATTINFO GUIPICTURE::s_attributes[] = {
    VSK_ATT(GUIPICTURE, "Background", ATT_TEXTURE, GetBackground, SetBackground),
    ATTINFO{},
};

CMDINFO GUIPICTURE::s_commands[] = {
    CMDINFO{"SetBackgroundVertices", 0, 4, 4, &CmdThunk<GUIPICTURE, &GUIPICTURE::CmdSetBackgroundVertices>},
    CMDINFO{},
};

// Only the default corners are set here; Init makes the piece.
GUIPICTURE::GUIPICTURE(GUICONTROLMASTER* master, const SAFEID& templateId, GUICONTROL* parent, GUILAYER* layer)
    : GUICONTROL(master, templateId, parent, layer)
{
    CreateControlDecal(nullptr, piece, DECALDESC{}, false, corners);
}

GUIPICTURE::~GUIPICTURE() = default;

GUICONTROL* GUIPICTURE::Create(GUICONTROLMASTER* master, const SAFEID& templateId, GUICONTROL* parent,
                               GUILAYER* layer)
{
    return dynamic_cast<GUIPICTUREMASTER*>(master) ? new GUIPICTURE(master, templateId, parent, layer) : nullptr;
}

bool GUIPICTURE::CopyFrom(CMDBASE* other)
{
    if (!GUICONTROL::CopyFrom(other))
        return false;
    if (auto* source = dynamic_cast<GUIPICTURE*>(other))
        SetBackground(source->background);
    return true;
}

// The piece from the template's texture, at its corners.
void GUIPICTURE::Init()
{
    GUICONTROL::Init();
    auto* t = dynamic_cast<GUIPICTUREMASTER*>(Template());
    if (!t)
        return;
    background = t->texture;
    ReleasePiece(piece);
    CreateControlDecal(this, piece, DECALDESC{background.name.CStr(), background.frame}, true, corners);
    SetPieceCorners(piece, corners);
    InvalidateAll();
}

void GUIPICTURE::CloseControl()
{
    if (Closed())
        return;
    ReleasePiece(piece);
    GUICONTROL::CloseControl();
}

// The piece covers the control's size times the template's control size.
void GUIPICTURE::Actualize()
{
    const VECTOR2 size = Template() ? Template()->ctrlSize : VECTOR2(1.0f, 1.0f);
    ApplyToDecal(this, piece, VECTOR2(0.0f, 0.0f), size, 0.0f, 1.0f, 0);
    dirty &= ~CHANGED_ALL;
}

// A new texture replaces the piece (only once the control lives).
void GUIPICTURE::SetBackground(const TEXTUREVALUE& value)
{
    background = value;
    ReplacePiece(this, piece, value, corners);
}

// The quad's corners, kept for a later piece too.
void GUIPICTURE::SetBackgroundVertices(const VECTOR3* c)
{
    for (int i = 0; i < 4; ++i)
        corners[i] = c[i];
    SetPieceCorners(piece, corners);
}

// Corners from four screen points.
void GUIPICTURE::SetBackgroundVerticesScreenPos(const VECTOR2* points)
{
    VECTOR3 out[4];
    ScreenPointsToCorners(points, out);
    SetBackgroundVertices(out);
}

void GUIPICTURE::CmdSetBackgroundVertices(SRESULT& result, const CMDARGS& args)
{
    VECTOR3 c[4];
    CornerArgs(args, c);
    SetBackgroundVertices(c);
    result.SetBool(true);
}

} // namespace vossik
