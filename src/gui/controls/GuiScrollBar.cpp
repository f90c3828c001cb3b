// A horizontal slider: an arrow at each end, a thumb between them and the track under all, each
// drawn by a piece that a rollover piece replaces while the pointer is over that part.
#include "gui/controls/GuiScrollBar.h"

#include "core/objects/CmdArgs.h"
#include "core/base/ErrorLog.h"
#include "gui/system/Gui.h"
#include "gui/system/GuiCursor.h"
#include "render/formats/ImageLoader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

namespace vossik {

// ---- template ----

ATTINFO GUISCROLLBARMASTER::s_attributes[] = {
    VSK_ATT(GUISCROLLBARMASTER, "MinArrow", ATT_TEXTURE, GetMinArrow, SetMinArrow),
    VSK_ATT(GUISCROLLBARMASTER, "MaxArrow", ATT_TEXTURE, GetMaxArrow, SetMaxArrow),
    VSK_ATT(GUISCROLLBARMASTER, "Background", ATT_TEXTURE, GetBackground, SetBackground),
    VSK_ATT(GUISCROLLBARMASTER, "Scroller", ATT_TEXTURE, GetScroller, SetScroller),
    VSK_ATT(GUISCROLLBARMASTER, "RollMinArrow", ATT_TEXTURE, GetRollMinArrow, SetRollMinArrow),
    VSK_ATT(GUISCROLLBARMASTER, "RollMaxArrow", ATT_TEXTURE, GetRollMaxArrow, SetRollMaxArrow),
    VSK_ATT(GUISCROLLBARMASTER, "RollBackground", ATT_TEXTURE, GetRollBackground, SetRollBackground),
    VSK_ATT(GUISCROLLBARMASTER, "RollScroller", ATT_TEXTURE, GetRollScroller, SetRollScroller),
    VSK_ATT(GUISCROLLBARMASTER, "MinArrowScale", ATT_V2, GetMinArrowScale, SetMinArrowScale),
    VSK_ATT(GUISCROLLBARMASTER, "MaxArrowScale", ATT_V2, GetMaxArrowScale, SetMaxArrowScale),
    VSK_ATT(GUISCROLLBARMASTER, "ScrollerScale", ATT_V2, GetScrollerScale, SetScrollerScale),
    VSK_ATT(GUISCROLLBARMASTER, "Range", ATT_V2, GetRange, SetRange),
    VSK_ATT(GUISCROLLBARMASTER, "ChangeDelta", ATT_FLOAT, GetChangeDelta, SetChangeDelta),
    VSK_ATT(GUISCROLLBARMASTER, "Discrete", ATT_BOOL, GetDiscrete, SetDiscrete),
    VSK_ATT(GUISCROLLBARMASTER, "PathTexture", ATT_STRING, GetPathTexture, SetPathTexture),
    VSK_ATT(GUISCROLLBARMASTER, "PathStartOffset", ATT_FLOAT, GetPathStartOffset, SetPathStartOffset),
    VSK_ATT(GUISCROLLBARMASTER, "PathEndOffset", ATT_FLOAT, GetPathEndOffset, SetPathEndOffset),
    ATTINFO{},
};

GUISCROLLBARMASTER::~GUISCROLLBARMASTER() = default;

bool GUISCROLLBARMASTER::CopyFrom(CMDBASE* other)
{
    auto* source = dynamic_cast<GUISCROLLBARMASTER*>(other);
    if (!source || !GUICLICKABLEMASTER::CopyFrom(other))
        return false;
    SetMinArrow(source->GetMinArrow());
    SetMaxArrow(source->GetMaxArrow());
    SetBackground(source->GetBackground());
    SetScroller(source->GetScroller());
    SetRollMinArrow(source->GetRollMinArrow());
    SetRollMaxArrow(source->GetRollMaxArrow());
    SetRollBackground(source->GetRollBackground());
    SetRollScroller(source->GetRollScroller());
    SetMinArrowScale(source->minArrowScale);
    SetMaxArrowScale(source->maxArrowScale);
    SetScrollerScale(source->scrollerScale);
    SetRange(source->range);
    SetChangeDelta(source->changeDelta);
    SetDiscrete(source->GetDiscrete());
    SetPathTexture(source->pathTexture);
    SetPathStartOffset(source->pathStartOffset);
    SetPathEndOffset(source->pathEndOffset);
    return true;
}

// The path texture is an image whose shape the thumb follows up and down as it slides; any of
// its settings measures the image again.
void GUISCROLLBARMASTER::SetPathTexture(const LITESTRING& s)
{
    pathTexture.Assign(s.CStr());
    RebuildProfile();
}

void GUISCROLLBARMASTER::SetPathStartOffset(float v)
{
    pathStartOffset = v;
    RebuildProfile();
}

void GUISCROLLBARMASTER::SetPathEndOffset(float v)
{
    pathEndOffset = v;
    RebuildProfile();
}

// Steps: load the image, skip the offset columns, then per column the first row that differs
// from the top-left pixel by more than the threshold, as a fraction of the height. A column
// without one repeats the previous entry; the extra last entry repeats the one before it.
void GUISCROLLBARMASTER::RebuildProfile()
{
    profile.clear();
    profile.shrink_to_fit();
    if (pathTexture.Empty())
        return;
    // The art folder with the data files' separators; the loader maps them to the system's.
    std::string path = std::string("data\\art\\") + pathTexture.CStr();
    std::replace(path.begin(), path.end(), '/', '\\');
    std::unique_ptr<IMAGELOADER> image(RENDERPLUGINS.IMAGELOADER ? RENDERPLUGINS.IMAGELOADER() : nullptr);
    if (!image || !image->Load(path.c_str()))
        return; // the loader has reported it
    const uint32_t width = image->GetWidth(), height = image->GetHeight();
    if (image->GetLayout() != IMAGELAYOUT_2D || image->GetFormat() == IMAGEFORMAT_DXT1 ||
        image->GetFormat() == IMAGEFORMAT_DXT5 || width == 0 || height == 0) {
        ERRORLOG::LogError("GUISCROLLBARMASTER::SetPathTexture %s is not a plain 2D image", path.c_str());
        return;
    }
    // Checked before any conversion to an integer: NaN and infinite offsets fail here too.
    const double start = std::floor(double(width) * double(pathStartOffset));
    const double end = std::floor(double(width) * double(pathEndOffset));
    if (!(pathStartOffset >= 0.0f) || !(pathEndOffset >= 0.0f) || !std::isfinite(start) || !std::isfinite(end) ||
        !(double(width) > start + end)) {
        ERRORLOG::LogError("GUISCROLLBARMASTER::SetPathTexture incorrect offset definition");
        return;
    }
    const uint32_t skip = uint32_t(start);
    const uint32_t columns = width - skip - uint32_t(end);

    // The top-left pixel is the background; per column the first pixel that differs from it by more
    // than kPathThreshold (summed over red, green and blue) marks the path's height there.
    uint8_t reference[4] = {};
    image->GetPixelColor(reference, 0, 0);
    profile.resize(size_t(columns) + 1);
    float previous = 1.0f;
    for (uint32_t c = 0; c < columns; ++c) {
        for (uint32_t row = 0; row < height; ++row) {
            uint8_t pixel[4] = {};
            image->GetPixelColor(pixel, skip + c, row);
            int difference = 0;
            for (int k = 0; k < 3; ++k)
                difference += std::abs(int(pixel[k]) - int(reference[k]));
            if (difference > kPathThreshold) {
                previous = float(row) / float(height);
                break;
            }
        }
        profile[c] = previous;
    }
    profile[columns] = profile[columns - 1];
}

// ---- tables ----

ATTINFO GUISCROLLBAR::s_attributes[] = {
    VSK_ATT(GUISCROLLBAR, "Value", ATT_FLOAT, GetValue, SetValue),
    VSK_ATT(GUISCROLLBAR, "Range", ATT_V2, GetRange, SetRange),
    VSK_ATT(GUISCROLLBAR, "Background", ATT_TEXTURE, GetBackground, SetBackground),
    ATTINFO{},
};

#define VSK_BARCMD(Name, Method)                                                                                       \
    CMDINFO { Name, 0, 0, 0, &CmdThunk<GUISCROLLBAR, &GUISCROLLBAR::Method> }

CMDINFO GUISCROLLBAR::s_commands[] = {
    VSK_BARCMD("StepDown", CmdStepDown),
    VSK_BARCMD("StepUp", CmdStepUp),
    CMDINFO{},
};

#undef VSK_BARCMD

// ---- life ----

GUISCROLLBAR::GUISCROLLBAR(GUICONTROLMASTER* master, const SAFEID& templateId, GUICONTROL* parent,
                           GUILAYER* layer)
    : GUICLICKABLE(master, templateId, parent, layer), m_barTemplate(dynamic_cast<GUISCROLLBARMASTER*>(master))
{
    CreateControlDecal(nullptr, pieces[PART_TRACK], DECALDESC{}, false, trackCorners);
}

GUISCROLLBAR::~GUISCROLLBAR() = default;

// Made only from a scroll bar template.
GUICONTROL* GUISCROLLBAR::Create(GUICONTROLMASTER* master, const SAFEID& templateId, GUICONTROL* parent,
                                 GUILAYER* layer)
{
    return dynamic_cast<GUISCROLLBARMASTER*>(master) ? new GUISCROLLBAR(master, templateId, parent, layer) : nullptr;
}

bool GUISCROLLBAR::CopyFrom(CMDBASE* other)
{
    if (!GUICONTROL::CopyFrom(other))
        return false;
    if (auto* source = dynamic_cast<GUISCROLLBAR*>(other)) {
        SetValue(source->value);
        SetRange(source->range);
        SetBackground(source->background);
    }
    return true;
}

// The eight pieces: the four parts, then their four rollovers, made hidden.
void GUISCROLLBAR::Init()
{
    GUICLICKABLE::Init();
    GUISCROLLBARMASTER* t = m_barTemplate;
    if (!t)
        return;
    for (int i = 0; i < 8; ++i) {
        ReleasePiece(pieces[i]);
        CreateControlDecal(this, pieces[i], DECALDESC{t->textures[i].name.CStr(), t->textures[i].frame},
                           i < kRollover);
    }
    SetRange(t->range);
    InvalidateAll();
}

// Releases the eight pieces before the control closes.
void GUISCROLLBAR::CloseControl()
{
    if (Closed())
        return;
    for (SAFEID& piece : pieces)
        ReleasePiece(piece);
    GUICLICKABLE::CloseControl();
}

// ---- value ----

void GUISCROLLBAR::SetValue(float v)
{
    const float lo = range.x, hi = range.y;
    float result = v;
    if (std::isnan(v) || lo > v) {
        result = lo;
    } else if (v > hi) {
        result = hi;
    } else if (m_barTemplate && m_barTemplate->GetDiscrete()) {
        // A step that is no positive number cannot be snapped to: the value is only clamped.
        const float d = m_barTemplate->changeDelta;
        if (std::isfinite(d) && d > 0.0f) {
            const float r = std::fmod(v - lo, d);
            result = r < 0.05f * d ? std::max(v - r, lo) : std::min(v + (d - r), hi);
        }
    }
    value = result;
    InvalidateScreenPos();
    Actualize();
}

void GUISCROLLBAR::SetRange(const VECTOR2& v)
{
    range = v;
    SetValue(value);
}

// The Background attribute replaces the track's texture.
void GUISCROLLBAR::SetBackground(const TEXTUREVALUE& v)
{
    background = v;
    ReplacePiece(this, pieces[PART_TRACK], v, trackCorners);
}

// One ChangeDelta down or up (1 without a template).
void GUISCROLLBAR::StepDown()
{
    SetValue(value - (m_barTemplate ? m_barTemplate->changeDelta : 1.0f));
}

void GUISCROLLBAR::StepUp()
{
    SetValue(value + (m_barTemplate ? m_barTemplate->changeDelta : 1.0f));
}

// ---- layout ----

// Arrow and thumb sizes are in units of the bar's height, their widths scaled by 0.75.
void GUISCROLLBAR::Layout()
{
    const VECTOR2 c = Template() ? Template()->ctrlSize : VECTOR2(1.0f, 1.0f);
    const GUISCROLLBARMASTER* t = m_barTemplate;
    const VECTOR2 minScale = t ? t->minArrowScale : VECTOR2(1.0f, 1.0f);
    const VECTOR2 maxScale = t ? t->maxArrowScale : VECTOR2(1.0f, 1.0f);
    const VECTOR2 thumbScale = t ? t->scrollerScale : VECTOR2(1.0f, 1.0f);
    minArrowSize = VECTOR2(minScale.x * c.y * 0.75f, minScale.y * c.y);
    maxArrowSize = VECTOR2(maxScale.x * c.y * 0.75f, maxScale.y * c.y);
    thumbSize = VECTOR2(thumbScale.x * c.y * 0.75f, thumbScale.y * c.y);
    minArrowX = (minArrowSize.x - c.x) * 0.5f;
    maxArrowX = (c.x - maxArrowSize.x) * 0.5f;
    // An empty range puts the thumb at its start.
    const float span = range.y - range.x;
    float f = span != 0.0f ? (value - range.x) / span : 0.0f;
    if (!(f >= 0.0f))
        f = 0.0f;
    f = std::min(f, 1.0f);
    thumbX = ThumbStart() + (ThumbEnd() - ThumbStart()) * f;
    thumbY = 0.0f;
    if (t && !t->profile.empty()) {
        const size_t n = t->profile.size() - 1;
        const size_t index = std::min(size_t(f * float(n)), n);
        thumbY = (t->profile[index] - 0.5f) * c.y;
    }
}

float GUISCROLLBAR::ThumbStart() const
{
    return minArrowX + (minArrowSize.x + thumbSize.x) * 0.5f;
}

float GUISCROLLBAR::ThumbEnd() const
{
    return maxArrowX - (maxArrowSize.x + thumbSize.x) * 0.5f;
}

// Lays the parts out and pushes each part and its rollover (one z-sort above it) to its decal:
// arrows at the ends, the thumb at its place, the track over the whole control.
void GUISCROLLBAR::Actualize()
{
    Layout();
    if (dirty & (CHANGED_SIZE | CHANGED_ORIENTATION))
        dirty |= CHANGED_SCREENPOS;
    const VECTOR2 c = Template() ? Template()->ctrlSize : VECTOR2(1.0f, 1.0f);
    struct PLACE {
        VECTOR2 offset, size;
        int32_t zSort;
    };
    const PLACE places[4] = {
        {VECTOR2(minArrowX, 0.0f), minArrowSize, 2},
        {VECTOR2(maxArrowX, 0.0f), maxArrowSize, 2},
        {VECTOR2(thumbX, thumbY), thumbSize, 2},
        {VECTOR2(0.0f, 0.0f), c, 0},
    };
    for (int i = 0; i < 4; ++i) {
        ApplyToDecal(this, pieces[i], places[i].offset, places[i].size, 0.0f, 1.0f, places[i].zSort);
        ApplyToDecal(this, pieces[i + kRollover], places[i].offset, places[i].size, 0.0f, 1.0f, places[i].zSort + 1);
    }
    dirty &= ~CHANGED_ALL;
}

int32_t GUISCROLLBAR::HitTest(const VECTOR2& p) const
{
    auto inside = [&](float centre, const VECTOR2& size) {
        return std::fabs(p.x - centre) <= size.x * 0.5f && std::fabs(p.y) <= size.y * 0.5f;
    };
    if (inside(minArrowX, minArrowSize))
        return PART_MINARROW;
    if (inside(maxArrowX, maxArrowSize))
        return PART_MAXARROW;
    if (inside(thumbX, thumbSize))
        return PART_THUMB;
    return PART_TRACK;
}

float GUISCROLLBAR::ValueAt(float x) const
{
    const float travel = ThumbEnd() - ThumbStart();
    if (travel == 0.0f || !std::isfinite(travel))
        return range.x;
    return range.x + (range.y - range.x) * (x - ThumbStart()) / travel;
}

// ---- pointer ----

// Swaps a part's piece for its rollover.
void GUISCROLLBAR::RollOver(int32_t part, bool on)
{
    if (part < 0 || part >= kRollover)
        return;
    ShowPiece(pieces[part + kRollover], on);
    ShowPiece(pieces[part], !on);
}

bool GUISCROLLBAR::CursorLocal(VECTOR2& local)
{
    if (!cursor)
        return false;
    local = AbsToRelScreenPos(cursor->position);
    return true;
}

void GUISCROLLBAR::RunOnClick()
{
    if (!GetAbsEnabled() || !GetAbsVisible())
        return;
    VECTOR2 local;
    if (CursorLocal(local)) {
        Layout();
        switch (HitTest(local)) {
        case PART_MINARROW: StepDown(); break;
        case PART_MAXARROW: StepUp(); break;
        default: SetValue(ValueAt(local.x)); break;
        }
    }
    GUICLICKABLE::RunOnClick();
}

// The track and the part under the cursor show their rollovers.
void GUISCROLLBAR::RunOnMouseOver()
{
    GUICLICKABLE::RunOnMouseOver();
    RollOver(hoveredPart, false);
    VECTOR2 local;
    if (CursorLocal(local)) {
        Layout();
        hoveredPart = HitTest(local);
    }
    if (hoveredPart != PART_TRACK)
        RollOver(hoveredPart, true);
    RollOver(PART_TRACK, true);
}

// Leaving the bar runs the template's mouse-out script and drops every rollover.
void GUISCROLLBAR::RunOnMouseOut()
{
    if (GUICLICKABLEMASTER* t = ClickTemplate())
        RunControlScript(t->onMouseOut, id);
    if (hoveredPart != PART_TRACK)
        RollOver(hoveredPart, false);
    RollOver(PART_TRACK, false);
}

void GUISCROLLBAR::Update()
{
    GUICLICKABLE::Update();
    if (!cursor || !IsInMouseArea(cursor->position))
        return;
    VECTOR2 local;
    CursorLocal(local);
    const int32_t part = HitTest(local);
    if (part == hoveredPart)
        return;
    if (hoveredPart != PART_TRACK)
        RollOver(hoveredPart, false);
    hoveredPart = part;
    RollOver(part, true);
}

// ---- commands ----

void GUISCROLLBAR::CmdStepDown(SRESULT& result, const CMDARGS&)
{
    StepDown();
    result.SetBool(true);
}

void GUISCROLLBAR::CmdStepUp(SRESULT& result, const CMDARGS&)
{
    StepUp();
    result.SetBool(true);
}

} // namespace vossik
