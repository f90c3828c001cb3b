// A background piece and a fill piece whose width and texture are cut, not squeezed, in proportion
// to a value within the template's range; the fill grows from its left edge. Takes no input.
#include "gui/controls/GuiProgressBar.h"

#include "core/objects/CmdArgs.h"
#include "core/base/ErrorLog.h"
#include "render/meshes/DecalMaster.h"
#include "render/meshes/DecalResource.h"
#include "render/shaders/ShaderMaster.h"

#include <algorithm>
#include <cmath>

namespace vossik {

ATTINFO GUIPROGRESSBARMASTER::s_attributes[] = {
    VSK_ATT(GUIPROGRESSBARMASTER, "ProgressTexture", ATT_TEXTURE, GetProgressTexture, SetProgressTexture),
    VSK_ATT(GUIPROGRESSBARMASTER, "BackgroundTexture", ATT_TEXTURE, GetBackgroundTexture, SetBackgroundTexture),
    VSK_ATT(GUIPROGRESSBARMASTER, "Range", ATT_V2, GetRange, SetRange),
    VSK_ATT(GUIPROGRESSBARMASTER, "Increment", ATT_FLOAT, GetIncrement, SetIncrement),
    VSK_ATT(GUIPROGRESSBARMASTER, "Pos", ATT_V2, GetPos, SetPos),
    VSK_ATT(GUIPROGRESSBARMASTER, "BarStartOffset", ATT_FLOAT, GetBarStartOffset, SetBarStartOffset),
    VSK_ATT(GUIPROGRESSBARMASTER, "BarEndOffset", ATT_FLOAT, GetBarEndOffset, SetBarEndOffset),
    ATTINFO{},
};

// Copies the textures, the value range and the increment.
bool GUIPROGRESSBARMASTER::CopyFrom(CMDBASE* other)
{
    auto* source = dynamic_cast<GUIPROGRESSBARMASTER*>(other);
    if (!source || !GUICONTROLMASTER::CopyFrom(other))
        return false;
    SetProgressTexture(source->progressTexture);
    SetBackgroundTexture(source->backgroundTexture);
    SetRange(source->range);
    SetIncrement(source->increment);
    SetPos(source->pos);
    SetBarStartOffset(source->barStartOffset);
    SetBarEndOffset(source->barEndOffset);
    return true;
}

ATTINFO GUIPROGRESSBAR::s_attributes[] = {
    VSK_ATT(GUIPROGRESSBAR, "Value", ATT_FLOAT, GetValue, SetValue),
    VSK_ATT(GUIPROGRESSBAR, "Background", ATT_TEXTURE, GetBackground, SetBackground),
    ATTINFO{},
};

CMDINFO GUIPROGRESSBAR::s_commands[] = {
    CMDINFO{"Increment", 0, 0, 0, &CmdThunk<GUIPROGRESSBAR, &GUIPROGRESSBAR::CmdIncrement>},
    CMDINFO{"IncrementByValue", 0, 1, 1, &CmdThunk<GUIPROGRESSBAR, &GUIPROGRESSBAR::CmdIncrementByValue>},
    CMDINFO{},
};

// The value starts at the range's first end; the pieces are made by Init.
GUIPROGRESSBAR::GUIPROGRESSBAR(GUICONTROLMASTER* master, const SAFEID& templateId, GUICONTROL* parent,
                               GUILAYER* layer)
    : GUICONTROL(master, templateId, parent, layer), m_barTemplate(dynamic_cast<GUIPROGRESSBARMASTER*>(master))
{
    if (m_barTemplate)
        value = m_barTemplate->range.x;
    CreateControlDecal(nullptr, fillPiece, DECALDESC{}, false, fillCorners);
}

GUIPROGRESSBAR::~GUIPROGRESSBAR() = default;

// Made only from a progress bar template.
GUICONTROL* GUIPROGRESSBAR::Create(GUICONTROLMASTER* master, const SAFEID& templateId, GUICONTROL* parent,
                                   GUILAYER* layer)
{
    return dynamic_cast<GUIPROGRESSBARMASTER*>(master) ? new GUIPROGRESSBAR(master, templateId, parent, layer)
                                                         : nullptr;
}

bool GUIPROGRESSBAR::CopyFrom(CMDBASE* other)
{
    if (!GUICONTROL::CopyFrom(other))
        return false;
    if (auto* source = dynamic_cast<GUIPROGRESSBAR*>(other)) {
        SetValue(source->value);
        SetBackground(source->background);
    }
    return true;
}

// The background and fill pieces from the template's textures; the fill's texture rectangle is the
// flip-book frame of its shader, so it can be cut in proportion.
void GUIPROGRESSBAR::Init()
{
    GUICONTROL::Init();
    GUIPROGRESSBARMASTER* t = m_barTemplate;
    if (!t)
        return;
    ReleasePiece(backgroundPiece);
    ReleasePiece(fillPiece);
    CreateControlDecal(this, backgroundPiece, DECALDESC{t->backgroundTexture.name.CStr(), t->backgroundTexture.frame},
                       true);
    CreateControlDecal(this, fillPiece, DECALDESC{t->progressTexture.name.CStr(), t->progressTexture.frame}, true);
    if (DECALRESOURCE* fill = Piece(fillPiece))
        if (DECALMASTER* decal = fill->Template())
            if (SHADERMASTER* material = decal->GetShaderMaster())
                material->GetFlipBookFrameUV(t->progressTexture.frame, fillRect);
    InvalidateAll();
}

// Releases both pieces before the control closes.
void GUIPROGRESSBAR::CloseControl()
{
    if (Closed())
        return;
    ReleasePiece(fillPiece);
    ReleasePiece(backgroundPiece);
    GUICONTROL::CloseControl();
}

void GUIPROGRESSBAR::Actualize()
{
    GUIPROGRESSBARMASTER* t = m_barTemplate;
    if (!t) {
        dirty &= ~CHANGED_ALL;
        return;
    }
    const float min = t->range.x, max = t->range.y;
    const float lo = std::min(min, max), hi = std::max(min, max);
    if (!(value >= lo && value <= hi)) {
        ERRORLOG::LogError("Value for progress bar out of range");
        return;
    }
    // An empty range has no fraction: the fill stays at its zero point.
    const float span = std::fabs(max - min);
    const float f = span > 0.0f ? std::fabs(value - min) / span : 0.0f;
    if (dirty & (CHANGED_SIZE | CHANGED_ORIENTATION))
        dirty |= CHANGED_SCREENPOS;
    const float s = t->barStartOffset, e = t->barEndOffset;
    float u = s + (1.0f - s - e) * f;
    u = std::isnan(u) ? 0.0f : std::clamp(u, 0.0f, 1.0f);
    fillFraction = u;
    const VECTOR2& c = t->ctrlSize;
    ApplyToDecal(this, fillPiece, VECTOR2(t->pos.x - (1.0f - u) * 0.5f * c.x, t->pos.y), VECTOR2(c.x * u, c.y), 0.0f,
                 1.0f, 1);
    ApplyToDecal(this, backgroundPiece, VECTOR2(0.0f, 0.0f), c, 0.0f, 1.0f, 0);
    if (DECALRESOURCE* fill = Piece(fillPiece)) {
        const float right = fillRect[1] - (fillRect[1] - fillRect[0]) * (1.0f - u);
        fill->SetTextureCoords(fillRect[0], fillRect[2], right, fillRect[3]);
    }
    dirty &= ~CHANGED_ALL;
}

void GUIPROGRESSBAR::SetValue(float v)
{
    if (m_barTemplate) {
        // Either order of the range bounds the value; a NaN is stored and reported at Actualize.
        const float lo = std::min(m_barTemplate->range.x, m_barTemplate->range.y);
        const float hi = std::max(m_barTemplate->range.x, m_barTemplate->range.y);
        if (v > hi)
            v = hi;
        else if (v < lo)
            v = lo;
    }
    value = v;
    InvalidateScreenPos();
    InvalidateSize();
    Actualize();
}

void GUIPROGRESSBAR::SetBackground(const TEXTUREVALUE& v)
{
    background = v;
    ReplacePiece(this, fillPiece, v, fillCorners);
}

// Increment() adds the template's increment; IncrementByValue(step) adds a given step.
void GUIPROGRESSBAR::Increment()
{
    SetValue(value + (m_barTemplate ? m_barTemplate->increment : 0.0f));
}

void GUIPROGRESSBAR::IncrementByValue(float step)
{
    SetValue(value + step);
}

void GUIPROGRESSBAR::CmdIncrement(SRESULT& result, const CMDARGS&)
{
    Increment();
    result.SetBool(true);
}

void GUIPROGRESSBAR::CmdIncrementByValue(SRESULT& result, const CMDARGS& args)
{
    float step = 0.0f;
    args.GetFloatArg(1, step);
    IncrementByValue(step);
    result.SetBool(true);
}

} // namespace vossik
