// One text of up to 511 characters drawn in a bitmap font, each visible character its own decal of
// the glyph's page; on the screen or in the world facing the camera.
#include "gui/text/TextResource.h"

#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IResources.h"
#include "Resources/system/Resources.h"
#include "Resources/files/TextConvert.h"
#include "Scene/Camera.h"
#include "core/kernel/App.h"
#include "core/base/ErrorLog.h"
#include "gui/text/TextLineBreak.h"
#include "gui/text/TextMaster.h"
#include "math/Matrix4.h"
#include "platform/Assert.h"
#include "render/meshes/DecalResource.h"
#include "render/device/RenderView.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

namespace vossik {

namespace {

// The tag kinds this text adds after the parser's own two (localised text, script value), in the
// order of GetOpenTagChars: "{" picture, "&" colour, "!" opacity, "%" size.
enum TEXTTAG : int32_t { TEXTTAG_PICTURE = 2, TEXTTAG_COLOR = 3, TEXTTAG_OPACITY = 4, TEXTTAG_SIZE = 5 };

// Height over width of the screen: screen units are 4:3, so a glyph's height is divided by this
// to stay square on a 4:3 screen.
constexpr float kScreenAspect = 0.75f;

// Narrowed to bytes first; the tag bodies hold names and decimal numbers only.
RESOURCES* Registry() { return static_cast<RESOURCES*>(g_Resources); }

// Tag bodies split at spaces.
std::vector<std::string> Fields(const char16_t* body)
{
    char narrow[STRINGTAGSPARSER::kTextCapacity];
    WideToNarrow(body, narrow);
    std::vector<std::string> out;
    for (const char* p = narrow; *p;) {
        while (*p == ' ')
            ++p;
        const char* start = p;
        while (*p && *p != ' ')
            ++p;
        if (p > start)
            out.emplace_back(start, p);
    }
    return out;
}

// A double to int without the undefined conversion: NaN reads as 0, the rest saturates.
int32_t ClampToInt(double v)
{
    if (!(v > double(INT_MIN)))
        return v != v ? 0 : INT_MIN;
    return v < double(INT_MAX) ? int32_t(v) : INT_MAX;
}

// The line breaker's callback: the width of a character in thousandths of a glyph unit.
int32_t BreakWidthOf(const void* context, char16_t c)
{
    return static_cast<TEXTRESOURCE*>(const_cast<void*>(context))->GetBreakWidth(c);
}

// Pictures are stored in the text as codes from kPictureBase up, one per picture tag.
bool IsPicture(char16_t c) { return c >= TEXTRESOURCE::kPictureBase; }

VECTOR3 Turn(const VECTOR3& v, const MATRIX4& m)
{
    VECTOR3 out;
    MATRIX4::TransformPoint(out, v, m);
    return out;
}

// A screen direction turned by degrees, in 4:3 units.
VECTOR3 TurnOnScreen(const VECTOR3& v, float degrees)
{
    const float a = degrees * std::numbers::pi_v<float> / 180.0f;
    const float y = v.y * kScreenAspect;
    return VECTOR3(v.x * std::cos(a) - y * std::sin(a), (v.x * std::sin(a) + y * std::cos(a)) / kScreenAspect, 0.0f);
}

} // namespace

// The four directions of a layout: one glyph unit along the line and down the lines, and the
// unit screen directions the box is measured in.
struct TEXTRESOURCE::LAYOUTAXES {
    VECTOR3 origin, along, down, right{1, 0, 0}, below{0, 1, 0};
    float cw = 0, ch = 0, angle = 0;
};

// Every slot starts without a decal (page and cell -1), so the first build takes new ones.
TEXTRESOURCE::TEXTRESOURCE(TEXTMASTER* font) : ATTACHABLERESOURCE(font), m_font(font)
{
    for (int i = 0; i < kSlots; ++i) {
        m_cells[i] = -1;
        m_pages[i] = -1;
    }
    SetTextResourceBreakRules(true);
}

// The decals belong to their templates: a text deleted with the registry may outlive them, so
// it gives nothing back here (Release does).
TEXTRESOURCE::~TEXTRESOURCE() = default;

// A text taken from the pool starts empty, white, opaque and centred, with no box or runs.
void TEXTRESOURCE::OnAcquire()
{
    ATTACHABLERESOURCE::OnAcquire();
    m_text[0] = 0;
    m_textChanged = true;
    m_literal = false;
    m_baseColor = m_lastBaseColor = RGB(255, 255, 255);
    m_highlightCount = 0;
    opacity = 1.0f;
    m_hAlign = m_vAlign = 1;
    m_lastHAlign = 3;
    m_lineSpacing = 1.0f;
    m_boxOn = false;
    m_boxSize = VECTOR2(0.0f, 0.0f);
    m_colors.count = m_colors.depth = 0;
    m_opacities.count = m_opacities.depth = 0;
    m_parseTags = true;
}

// Gives every character's decal back to its template before the text itself goes back.
void TEXTRESOURCE::Release()
{
    for (uint32_t i = 0; i < kSlots; ++i)
        ReleaseDecal(i);
    m_charCount = 0;
    m_renderGroup = nullptr;
    m_renderMask = 0;
    ATTACHABLERESOURCE::Release();
}

// The character decals follow the text's activity.
void TEXTRESOURCE::OnActivate()
{
    ATTACHABLERESOURCE::OnActivate();
    for (uint32_t i = 0; i < m_charCount; ++i)
        if (m_decals[i])
            m_decals[i]->SetActive(true);
}

void TEXTRESOURCE::Deactivate()
{
    for (uint32_t i = 0; i < m_charCount; ++i)
        if (m_decals[i])
            m_decals[i]->SetActive(false);
    ATTACHABLERESOURCE::Deactivate();
}

// A world position: the text faces the camera from now on, until a screen position is set.
void TEXTRESOURCE::SetPosition(const VECTOR3& p)
{
    ATTACHABLERESOURCE::SetPosition(p);
    m_screen = false;
}

void TEXTRESOURCE::SetText(const char16_t* text)
{
    uint32_t n = 0;
    for (; text && text[n] && n < kMaxChars; ++n)
        m_text[n] = text[n];
    m_text[n] = 0;
    m_textChanged = true;
    m_literal = false;
}

void TEXTRESOURCE::SetLiteralText(const char16_t* text)
{
    SetText(text);
    m_literal = true;
}

// Alignment is read at the next step, which lays the text out again.
void TEXTRESOURCE::SetAlignment(int32_t horizontal, int32_t vertical)
{
    m_hAlign = horizontal;
    m_vAlign = vertical;
}

// A screen position: the text is drawn flat on the screen from now on.
void TEXTRESOURCE::SetScreenPosition(float x, float y)
{
    m_screenPos = VECTOR2(x, y);
    m_screen = true;
}

void TEXTRESOURCE::SetTextBox(float width, float height)
{
    if (!(m_boxSize == VECTOR2(width, height)))
        dirty |= DIRTY_SCALE;
    m_boxSize = VECTOR2(width, height);
    m_boxOn = true;
}

// Colours the characters first to first + count, in the base colour only (a colour tag wins).
void TEXTRESOURCE::SetHighlight(uint32_t first, uint32_t count, const RGB& color)
{
    m_highlightFirst = first;
    m_highlightCount = count;
    m_highlightColor = color;
}

// Tests read the layout through it.
DECALRESOURCE* TEXTRESOURCE::CharacterDecal(uint32_t position) const
{
    return position < kSlots ? m_decals[position] : nullptr;
}

// ---- queries ----

float TEXTRESOURCE::GetCharHorizontalSize(char16_t code)
{
    if (IsPicture(code)) {
        const uint32_t n = code - kPictureBase;
        if (n >= kMaxPictures) {
            ERRORLOG::LogError("TEXTRESOURCE::GetCharHorizontalSize - Invalid code for extra decal");
            return 0.0f;
        }
        return n < m_pictureCount ? m_pictures[n].width : 0.0f;
    }
    if (code == kColorRun || code == kOpacityRun)
        return 0.0f;
    const FONTGLYPH* g = m_font->GetGlyph(code);
    return !g ? 0.0f : (g->cell == -1 ? g->xAdvance : g->width);
}

int32_t TEXTRESOURCE::GetBreakWidth(char16_t code)
{
    // In float, as the widths are: 0.9 x 1000 is 900.
    const float width = (m_font->GetSpacingHorizontal() + GetCharHorizontalSize(code)) * 1000.0f;
    return ClampToInt(double(std::trunc(width)));
}

float TEXTRESOURCE::CharWidth(char16_t c)
{
    if (IsPicture(c))
        return uint32_t(c - kPictureBase) < m_pictureCount ? m_pictures[c - kPictureBase].width : 0.0f;
    const FONTGLYPH* g = m_font->GetGlyph(c);
    return g ? g->width : 0.0f;
}

float TEXTRESOURCE::CharYOffset(char16_t c)
{
    if (IsPicture(c))
        return uint32_t(c - kPictureBase) < m_pictureCount ? m_pictures[c - kPictureBase].yOffset : 0.0f;
    const FONTGLYPH* g = m_font->GetGlyph(c);
    return g ? g->yOffset : 0.0f;
}

// ---- tags ----

// Opens every text with a colour and an opacity run in the base values, so the runs a tag
// closes fall back to them.
void TEXTRESOURCE::GetPrefixText(char16_t* prefix, char16_t*)
{
    prefix[0] = kColorRun;
    prefix[1] = kOpacityRun;
    prefix[2] = 0;
    AppendRun(m_colors, m_baseColor, "colour");
    AppendRun(m_opacities, opacity, "opacity");
    AppendRun(m_runSizes, 1.0f, "size");
    m_sizes[0] = 1.0f;
}

// Runs are bounded by the decal slots; the first overflow of a list is logged, the rest silent.
template <class T> bool TEXTRESOURCE::AppendRun(RUNLIST<T>& list, const T& value, const char* what)
{
    if (list.count >= uint32_t(kSlots)) {
        if (!list.overflowReported)
            ERRORLOG::LogError("%s> too many %s runs in text %s", "TEXTRESOURCE::OnTag", what, m_font->ShortName());
        list.overflowReported = true;
        return false;
    }
    list.values[list.count++] = value;
    ++list.depth;
    // A close reopens an entry already listed, so the open runs never outnumber the listed ones.
    VSK_ASSERT(list.depth <= list.count, "a run list open deeper than it holds");
    return true;
}

// Falls back to the enclosing run; with only the prefix's run open, to entry 0, depth kept.
template <class T> bool TEXTRESOURCE::CloseRun(RUNLIST<T>& list, const char* what)
{
    if (list.count == 0)
        return false;
    const uint32_t depth = list.depth;
    const T value = list.values[depth >= 2 ? depth - 2 : 0];
    if (!AppendRun(list, value, what))
        return false;
    list.depth = depth >= 2 ? depth - 1 : 1;
    return true;
}

bool TEXTRESOURCE::OnTag(int32_t kind, char16_t* body, uint32_t position)
{
    switch (kind) {
    case TEXTTAG_PICTURE: return PictureTag(body);
    case TEXTTAG_COLOR: return ColorTag(body);
    case TEXTTAG_OPACITY: return OpacityTag(body);
    case TEXTTAG_SIZE: return SizeTag(body, position);
    default: return false;
    }
}

// "picture frame scale width yOffset [tinted]": the body becomes one picture code. A missing
// decal leaves the picture without one (it takes its width but shows nothing).
bool TEXTRESOURCE::PictureTag(char16_t* body)
{
    if (!body[0])
        return true;
    const std::vector<std::string> f = Fields(body);
    body[0] = 0;
    if (f.size() != 5 && f.size() != 6) {
        ERRORLOG::LogError("  Error at scanning decal in text %s - incorrect params", m_font->ShortName());
        return true;
    }
    if (m_pictureCount >= kMaxPictures) {
        ERRORLOG::LogError("  Error at decal in text %s - max decal reached ", m_font->ShortName());
        return true;
    }
    PICTURE& p = m_pictures[m_pictureCount];
    p = PICTURE{};
    RESOURCES* registry = Registry();
    if (RESOURCEMASTER* t = registry ? FindMasterInManager(f[0].c_str(), registry->FindManager("DECL")) : nullptr)
        p.decal = t->id;
    p.frame = int32_t(std::strtol(f[1].c_str(), nullptr, 10));
    p.scale = std::strtof(f[2].c_str(), nullptr);
    p.width = std::strtof(f[3].c_str(), nullptr);
    p.yOffset = std::strtof(f[4].c_str(), nullptr);
    p.tinted = f.size() < 6 || std::strtol(f[5].c_str(), nullptr, 10) != 0;
    body[0] = char16_t(kPictureBase + m_pictureCount++);
    body[1] = 0;
    return true;
}

// "r g b" opens a colour run, an empty body closes one; the body becomes a run marker only when
// a run was added, so markers and run entries stay in step.
bool TEXTRESOURCE::ColorTag(char16_t* body)
{
    bool added = false;
    if (!body[0]) {
        added = CloseRun(m_colors, "colour");
    } else {
        const std::vector<std::string> f = Fields(body);
        if (f.size() != 3) {
            ERRORLOG::LogError("Error at scanning values for color in text %s - incorrect params", m_font->ShortName());
            return true; // the body stays in the text
        }
        const RGB c(uint8_t(std::atoi(f[0].c_str())), uint8_t(std::atoi(f[1].c_str())), uint8_t(std::atoi(f[2].c_str())));
        added = AppendRun(m_colors, c, "colour");
    }
    body[0] = added ? kColorRun : 0;
    body[1] = 0;
    return true;
}

// One number opens an opacity run, an empty body closes one, as the colour tag does.
bool TEXTRESOURCE::OpacityTag(char16_t* body)
{
    bool added = false;
    if (!body[0]) {
        added = CloseRun(m_opacities, "opacity");
    } else {
        const std::vector<std::string> f = Fields(body);
        if (f.size() != 1) {
            ERRORLOG::LogError("Error at scanning values for opacity in text %s - incorrect params",
                               m_font->ShortName());
            return true; // the body stays in the text
        }
        added = AppendRun(m_opacities, std::strtof(f[0].c_str(), nullptr), "opacity");
    }
    body[0] = added ? kOpacityRun : 0;
    body[1] = 0;
    return true;
}

// A size applies from the character at position on; sizes take no marker in the text.
bool TEXTRESOURCE::SizeTag(char16_t* body, uint32_t position)
{
    bool added = false;
    if (!body[0]) {
        added = CloseRun(m_runSizes, "size");
    } else {
        const std::vector<std::string> f = Fields(body);
        if (f.size() == 1)
            added = AppendRun(m_runSizes, std::strtof(f[0].c_str(), nullptr), "size");
        else
            ERRORLOG::LogError("Error at scanning values for size in text %s - incorrect params", m_font->ShortName());
    }
    if (added && position < uint32_t(kMaxChars))
        m_sizes[position] = m_runSizes.values[m_runSizes.count - 1];
    body[0] = 0;
    return true;
}

// ---- rebuild ----

// Reads the tags and gives every character its size: a character without a size tag takes its
// predecessor's. A text whose tags fail to parse gets size 0 everywhere and shows nothing.
void TEXTRESOURCE::PrepareText()
{
    std::memset(m_sizes, 0, sizeof(m_sizes));
    m_pictureCount = 0;
    for (auto* list : {&m_opacities, &m_runSizes}) {
        list->count = list->depth = 0;
        list->overflowReported = false;
    }
    m_colors.count = m_colors.depth = 0;
    m_colors.overflowReported = false;
    if (m_parseTags && !m_literal && !ParseStringTags(m_text, id)) {
        std::memset(m_sizes, 0, sizeof(m_sizes)); // size 0 everywhere: the text shows nothing
        return;
    }
    float size = 1.0f;
    for (uint32_t i = 0; m_text[i]; ++i) {
        if (m_sizes[i] == 0.0f)
            m_sizes[i] = size;
        size = m_sizes[i];
    }
}

// Marks the last character of each line the box's width breaks at. The limit is in the same
// thousandths of a glyph unit as GetBreakWidth, from the box width over the text's scale.
void TEXTRESOURCE::ComputeLineBreaks()
{
    std::memset(m_lineEnds, 0, sizeof(m_lineEnds));
    if (!m_boxOn)
        return;
    const int32_t limit = ClampToInt(std::trunc(double(m_boxSize.x) / double(scale.x) * 1000.0));
    const char16_t* end = nullptr;
    bool forced = false;
    for (const char16_t* p = m_text; (p = FindNextLine(p, limit, &end, &BreakWidthOf, this, &forced));)
        m_lineEnds[p - m_text - 1] = 1;
}

// Gives a slot's decal back and marks the slot empty.
void TEXTRESOURCE::ReleaseDecal(uint32_t position)
{
    if (m_decals[position])
        m_decals[position]->Release();
    m_decals[position] = nullptr;
    m_cells[position] = -1;
    m_pages[position] = -1;
}

void TEXTRESOURCE::SetRenderMask(uint32_t mask)
{
    m_renderMask = mask;
    if (mask == 0)
        return;
    for (uint32_t i = 0; i < kSlots; ++i)
        if (m_decals[i])
            m_decals[i]->SetLayerMask(mask);
}

// Gives a new decal the text's mask, z-sort, opacity and frame (its cell or picture frame), and
// switches it on when the text is shown.
void TEXTRESOURCE::StyleNewDecal(DECALRESOURCE* d, const RGB* color, float alpha, int32_t frame)
{
    if (m_renderMask != 0)
        d->SetLayerMask(m_renderMask);
    if (color)
        d->SetColor(*color);
    d->SetZSort(zSort);
    d->SetOpacity(alpha);
    d->SetSpecific(frame);
    if (Active())
        d->SetActive(true);
}

// A new copy of a picture's decal, or null (logged) when the decal is missing.
DECALRESOURCE* TEXTRESOURCE::PictureDecal(uint32_t n)
{
    RESOURCES* registry = Registry();
    RESOURCE* copy = registry && m_pictures[n].decal.IsSet() ? registry->GetResourceById(m_pictures[n].decal) : nullptr;
    auto* d = dynamic_cast<DECALRESOURCE*>(copy);
    if (!d) {
        if (copy)
            copy->Release();
        ERRORLOG::LogError("Can't use extra decal %d of text %s", int(n), m_font->ShortName());
    }
    return d;
}

// Keeps the slot's decal when the glyph is on the same page and only changes the cell; a glyph
// on another page needs a copy of that page's decal. Cell -1 means a glyph placed by texture
// coordinates rather than a grid cell.
void TEXTRESOURCE::GlyphDecal(uint32_t i, const FONTGLYPH& g, const RGB& color, float alpha)
{
    DECALRESOURCE* d = m_decals[i];
    if (d && m_pages[i] == g.page) {
        // Same page: the decal only changes its cell.
        if (m_cells[i] != g.cell || g.cell == -1) {
            d->SetSpecific(g.cell);
            if (g.cell == -1)
                d->SetTextureCoords(g.left, g.top, g.right, g.bottom);
        }
        d->SetColor(color);
        d->SetOpacity(alpha);
    } else {
        ReleaseDecal(i);
        RESOURCES* registry = Registry();
        const SAFEID page = m_font->PageDecal(g.page);
        RESOURCE* copy = registry && page.IsSet() ? registry->GetResourceById(page) : nullptr;
        d = dynamic_cast<DECALRESOURCE*>(copy);
        if (!d) {
            if (copy)
                copy->Release();
            ERRORLOG::LogError("Can't use decal %d of text %s", int(g.page), m_font->ShortName());
            return;
        }
        StyleNewDecal(d, &color, alpha, g.cell);
        if (g.cell == -1)
            d->SetTextureCoords(g.left, g.top, g.right, g.bottom);
        m_decals[i] = d;
    }
    m_cells[i] = g.cell;
    m_pages[i] = g.page;
}

// Gives every character the decal it needs: glyphs and pictures one each, line feeds and run
// markers none. The colour and opacity runs are followed in order so a new decal starts in the
// right colour. Slots past the new length give their decals back.
void TEXTRESOURCE::BuildCharacterDecals()
{
    RGB color = m_baseColor;
    float alpha = opacity;
    uint32_t colorRun = 0, opacityRun = 0;
    uint32_t length = 0;
    for (; m_text[length]; ++length) {
        const char16_t c = m_text[length];
        const uint32_t i = length;
        if (c == u'\n' || c == u'\r' || c == kColorRun || c == kOpacityRun || IsPicture(c))
            ReleaseDecal(i);
        // A run or picture character past those recorded (typed or shown untagged) changes nothing.
        if (c == kColorRun && colorRun < m_colors.count)
            color = m_colors.values[colorRun++];
        else if (c == kOpacityRun && opacityRun < m_opacities.count)
            alpha = m_opacities.values[opacityRun++];
        else if (IsPicture(c) && uint32_t(c - kPictureBase) < m_pictureCount) {
            const PICTURE& p = m_pictures[c - kPictureBase];
            if (DECALRESOURCE* d = PictureDecal(c - kPictureBase)) {
                StyleNewDecal(d, p.tinted ? &color : nullptr, alpha, p.frame);
                m_decals[i] = d;
            }
        } else if (c != u'\n' && c != u'\r' && c != kColorRun && c != kOpacityRun && !IsPicture(c)) {
            if (const FONTGLYPH* g = m_font->GetGlyph(c))
                GlyphDecal(i, *g, color, alpha);
            else
                ReleaseDecal(i);
        }
    }
    // The text was cut to kMaxChars when it was set and parsed, so every character had a slot.
    VSK_ASSERT(length <= uint32_t(kMaxChars), "a text longer than its character slots");
    for (uint32_t i = length; i < m_charCount; ++i)
        ReleaseDecal(i);
    m_charCount = length;
}

// ---- layout ----

// The text's height in glyph units: one line, plus a line (scaled by its size and the line
// spacing) at every line feed or box break.
float TEXTRESOURCE::TextHeight() const
{
    const float line = (m_font->GetDefaultHeight() + m_font->GetSpacingVertical()) * m_lineSpacing;
    float h = m_font->GetDefaultHeight();
    for (uint32_t i = 0; m_text[i]; ++i)
        if (m_text[i] == u'\n' || m_lineEnds[i])
            h += line * m_sizes[i];
    return h;
}

// The width of the line from 'from' to its end, without the spacing after its last character.
float TEXTRESOURCE::LineWidth(uint32_t from)
{
    const float spacing = m_font->GetSpacingHorizontal();
    float w = 0.0f, lastSpacing = 0.0f;
    for (uint32_t i = from; m_text[i]; ++i) {
        const char16_t c = m_text[i];
        if (c == u'\n' || c == u'\r' || m_lineEnds[i])
            return w - lastSpacing;
        if (c == kColorRun || c == kOpacityRun || IsPicture(c))
            continue;
        const FONTGLYPH* g = m_font->GetGlyph(c);
        const float advance = !g ? 0.0f : (g->cell == -1 ? g->xAdvance : g->width);
        lastSpacing = spacing * m_sizes[i];
        w += advance * m_sizes[i] + lastSpacing;
    }
    return w;
}

// The axes of the layout. On the screen: the text's yaw turns the axes, with the 4:3 stretch.
// In the world: the axes are the camera's, so the text faces it, and down is flipped because
// world y points up.
TEXTRESOURCE::LAYOUTAXES TEXTRESOURCE::Axes() const
{
    LAYOUTAXES a;
    a.cw = m_font->GetGlobalScaleFactor() * scale.x;
    a.ch = m_font->GetGlobalScaleFactor() * scale.y / kScreenAspect;
    a.along = VECTOR3(a.cw, 0.0f, 0.0f);
    a.down = VECTOR3(0.0f, a.ch, 0.0f);
    if (m_screen) {
        a.origin = VECTOR3(m_screenPos.x, m_screenPos.y, 0.0f);
        a.angle = rotation.GetYaw();
        if (a.angle != 0.0f) {
            a.along = TurnOnScreen(a.along, a.angle);
            a.down = TurnOnScreen(a.down, a.angle);
            a.right = TurnOnScreen(a.right, a.angle);
            a.below = TurnOnScreen(a.below, a.angle);
        }
        return a;
    }
    a.origin = position;
    IRENDERVIEW* renderer = RenderView();
    CAMERA* camera = renderer ? renderer->DrawingCamera() : nullptr;
    if (camera) {
        MATRIX4 m;
        m.FromQuaternion(camera->GetRotation());
        a.along = Turn(a.along, m);
        a.down = Turn(a.down, m);
    }
    a.down = -a.down;
    return a;
}

// Places one character's decal with its left edge at the pen: centred on its glyph box (grid-free
// glyphs by their offsets, pictures raised by their y offset), scaled by its size.
void TEXTRESOURCE::PlaceCharacter(uint32_t i, const VECTOR3& pen, const LAYOUTAXES& a)
{
    DECALRESOURCE* d = m_decals[i];
    if (!d)
        return;
    const char16_t c = m_text[i];
    const float s = m_sizes[i];
    const float half = m_font->GetDefaultHeight() / 2.0f;
    VECTOR3 centre;
    float sx = a.cw * s, sy = a.ch * s;
    if (IsPicture(c)) {
        const PICTURE& p = m_pictures[c - kPictureBase];
        centre = pen + a.along * (s * p.width / 2.0f) + a.down * (half - p.yOffset);
        sx *= p.scale;
        sy *= p.scale;
    } else if (const FONTGLYPH* g = m_font->GetGlyph(c); g && g->cell == -1) {
        centre = pen + a.along * (s * (g->xOffset + g->width / 2.0f)) + a.down * (g->yOffset + g->height / 2.0f);
        sx *= g->width;
        sy *= g->height;
    } else {
        centre = pen + a.along * (s * CharWidth(c) / 2.0f) + a.down * (half - CharYOffset(c));
    }
    if (m_screen)
        d->SetScreenPos(VECTOR2(centre.x, centre.y));
    else
        d->SetPosition(centre);
    d->SetScale2D(sx, sy);
    d->SetRotation2D(a.angle);
}

// Lays the text out from its origin: first the vertical alignment (in the box when there is one),
// then each line's start by the horizontal alignment, then the pen runs along the line.
void TEXTRESOURCE::LayoutCharacters()
{
    LAYOUTAXES a = Axes();
    const float h = TextHeight();
    a.origin += a.down * m_font->GetVerticalOffset();
    if (m_vAlign == VALIGN_CENTER)
        a.origin -= a.down * (h / 2.0f);
    else if (m_vAlign == VALIGN_TOP && m_boxOn)
        a.origin -= a.below * (m_boxSize.y / 2.0f);
    else if (m_vAlign == VALIGN_BOTTOM)
        a.origin += m_boxOn ? a.below * (m_boxSize.y / 2.0f - h * a.ch) : a.down * -h;
    const float spacing = m_font->GetSpacingHorizontal();
    const VECTOR3 lineStep = a.down * ((m_font->GetSpacingVertical() + m_font->GetDefaultHeight()) * m_lineSpacing);
    VECTOR3 lineStart = a.origin, pen;
    bool newLine = true;
    for (uint32_t i = 0; m_text[i]; ++i) {
        const char16_t c = m_text[i];
        if (newLine) {
            pen = lineStart;
            const float w = LineWidth(i);
            if (m_hAlign == HALIGN_CENTER)
                pen -= a.along * (w / 2.0f);
            else if (m_hAlign == HALIGN_LEFT && m_boxOn)
                pen -= a.right * (m_boxSize.x / 2.0f);
            else if (m_hAlign == HALIGN_RIGHT)
                pen += m_boxOn ? a.right * (m_boxSize.x / 2.0f - w * a.cw) : a.along * -w;
            newLine = false;
        }
        if (c == u'\n') {
            lineStart += lineStep;
            newLine = true;
            continue;
        }
        if (c == u'\r')
            continue;
        if (m_lineEnds[i]) {
            lineStart += lineStep;
            newLine = true;
        }
        if (c == kColorRun || c == kOpacityRun)
            continue;
        PlaceCharacter(i, pen, a);
        const FONTGLYPH* g = IsPicture(c) ? nullptr : m_font->GetGlyph(c);
        const float advance = g && g->cell == -1 ? g->xAdvance : CharWidth(c);
        pen += a.along * (m_sizes[i] * (spacing + advance));
    }
}

// ---- step ----

// Takes the changes that move the characters: screen or world, position, scale (which also breaks
// the lines again when there is a box), rotation and alignment. Clears the bits it read.
bool TEXTRESOURCE::TakeLayoutChanges()
{
    bool layout = false;
    if (m_screen != m_lastScreen) {
        m_lastScreen = m_screen;
        layout = true;
    }
    if (m_screen && !(m_screenPos == m_lastScreenPos)) {
        m_lastScreenPos = m_screenPos;
        layout = true;
    }
    if (!m_screen && (dirty & DIRTY_POSITION))
        layout = true;
    if (dirty & DIRTY_SCALE) {
        layout = true;
        m_boxChanged = m_boxOn;
    }
    if (dirty & DIRTY_ROTATION)
        layout = true;
    dirty &= uint8_t(~(DIRTY_POSITION | DIRTY_SCALE | DIRTY_ROTATION));
    if (m_hAlign != m_lastHAlign || m_vAlign != m_lastVAlign || m_lineSpacing != m_lastLineSpacing) {
        m_lastHAlign = m_hAlign;
        m_lastVAlign = m_vAlign;
        m_lastLineSpacing = m_lineSpacing;
        layout = true;
    }
    return layout;
}

// Opacity, z-sort and base colour only recolour; they do not move anything.
bool TEXTRESOURCE::TakeColorChanges()
{
    bool recolor = (dirty & (DIRTY_OPACITY | DIRTY_ZSORT)) != 0;
    if (!(m_baseColor == m_lastBaseColor)) {
        m_lastBaseColor = m_baseColor;
        recolor = true;
    }
    dirty &= uint8_t(~(DIRTY_OPACITY | DIRTY_ZSORT));
    return recolor;
}

// Colours and fades the decals by the runs again. The first runs hold the base values, and a text
// whose runs are all closed again takes the new base too. Characters before the first run marker
// (a literal text has none) show the highlight within its range, else the base colour.
void TEXTRESOURCE::Recolor()
{
    RGB color = m_baseColor;
    float alpha = opacity;
    uint32_t colorRun = 0, opacityRun = 0;
    for (uint32_t i = 0; m_text[i]; ++i) {
        const char16_t c = m_text[i];
        if (c == kColorRun) {
            if (colorRun == 0 && m_colors.count > 0) {
                m_colors.values[0] = m_baseColor;
                if (m_colors.depth == 1)
                    m_colors.values[m_colors.count - 1] = m_baseColor;
            }
            if (colorRun < m_colors.count)
                color = m_colors.values[colorRun++];
            continue;
        }
        if (c == kOpacityRun) {
            if (opacityRun == 0 && m_opacities.count > 0) {
                m_opacities.values[0] = opacity;
                if (m_opacities.depth == 1)
                    m_opacities.values[m_opacities.count - 1] = opacity;
            }
            if (opacityRun < m_opacities.count)
                alpha = m_opacities.values[opacityRun++];
            continue;
        }
        DECALRESOURCE* d = m_decals[i];
        if (!d)
            continue;
        RGB shown = color;
        if (colorRun == 0)
            shown = m_highlightCount > 0 && i >= m_highlightFirst && i - m_highlightFirst < m_highlightCount
                        ? m_highlightColor
                        : m_baseColor;
        d->SetZSort(zSort);
        d->SetOpacity(alpha);
        const bool untinted = IsPicture(c) && uint32_t(c - kPictureBase) < m_pictureCount &&
                              !m_pictures[c - kPictureBase].tinted;
        if (!untinted)
            d->SetColor(shown);
    }
}

// Does the least the changes ask for: a new text is parsed, broken, given decals and laid out; else
// a new box breaks the lines and a move lays them out again; a colour change recolours.
void TEXTRESOURCE::Step()
{
    if (!Active())
        return;
    ATTACHABLERESOURCE::Step();
    const bool layout = TakeLayoutChanges();
    const bool recolor = TakeColorChanges();
    const bool breaks = m_boxChanged;
    m_boxChanged = false;
    if (m_textChanged) {
        m_textChanged = false;
        PrepareText();
        ComputeLineBreaks();
        BuildCharacterDecals();
        LayoutCharacters();
    } else {
        if (breaks)
            ComputeLineBreaks();
        if (layout)
            LayoutCharacters();
    }
    if (recolor)
        Recolor();
}

} // namespace vossik
