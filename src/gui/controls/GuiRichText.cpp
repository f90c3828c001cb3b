// Longer texts: tagged text (colour, opacity, size, font, alignment, pictures, localised parts,
// script values, scripts at positions) laid out as lines, wrapped lines, pages or a scrolling
// column, revealed character by character with a fade. The tags are read by RICHTEXTPARSER
// (GuiRichTextParser.cpp); this file holds the template, the control, its decal pool, layout,
// placement, reveal and scroll.
#include "gui/controls/GuiRichText.h"

#include "Resources/system/Resources.h"
#include "Resources/kinds/UniStringsManager.h"
#include "Resources/kinds/UniStringsMaster.h"
#include "core/objects/CmdArgs.h"
#include "core/objects/CmdMgr.h"
#include "core/base/ErrorLog.h"
#include "core/objects/SResult.h"
#include "core/objects/ScriptValue.h"
#include "gui/system/GuiLayer.h"
#include "gui/text/TextLineBreak.h"
#include "gui/text/TextMaster.h"
#include "gui/text/TextResource.h"
#include "render/meshes/DecalResource.h"
#include "platform/Assert.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vossik {

namespace {

// Lines are laid out in squeezed units (GUICONTROL::kSqueeze): a page holds 1/0.75 of the
// control's height in font units, and the placement stretches them back by the same factor.
constexpr float kInfinity = std::numeric_limits<float>::infinity();

bool IsBreakNode(const GUIRICHTEXT::NODE& character) { return character.pool == GUIRICHTEXT::kPoolBreak; }
bool IsPictureNode(const GUIRICHTEXT::NODE& character) { return character.pool == GUIRICHTEXT::kPoolPicture; }
bool IsSpaceNode(const GUIRICHTEXT::NODE& character) { return character.hasGlyph && IsBreakSpace(character.code); }

// The value in force at a character index: the entry set at or before it, or the fallback when
// the text sets none before it (the maps hold one entry per tag position).
template <class T> const T& InForce(const std::map<int32_t, T>& map, int32_t index, const T& fallback)
{
    auto it = map.upper_bound(index);
    if (it == map.begin())
        return fallback;
    return std::prev(it)->second;
}

// The values of a map in force along a walk of rising character indices: each change is taken
// as the walk reaches it, instead of a search of the map per character.
template <class T> class INFORCEWALK {
public:
    INFORCEWALK(const std::map<int32_t, T>& map, const T& fallback)
        : m_map(map), m_next(map.begin()), m_value(&fallback)
    {
    }
    const T& At(int32_t index)
    {
        while (m_next != m_map.end() && m_next->first <= index)
            m_value = &(m_next++)->second;
        return *m_value;
    }

private:
    const std::map<int32_t, T>& m_map;
    typename std::map<int32_t, T>::const_iterator m_next;
    const T* m_value;
};

// The resource manager with the four-letter tag, or null before the registry exists.
RESOURCEMANAGER* Manager(const char* tag)
{
    RESOURCES* registry = RESOURCES::Instance();
    return registry ? registry->FindManager(tag) : nullptr;
}

} // namespace

// ---- template ----

const char GUIRICHTEXTMASTER::kAlignNames[4][kEnumNameField] = {"LEFT", "CENTER", "RIGHT", ""};
const char GUIRICHTEXTMASTER::kAlignVNames[4][kEnumNameField] = {"TOP", "CENTER", "BOTTOM", ""};
const char GUIRICHTEXTMASTER::kFormatNames[5][kEnumNameField] = {"NORMAL", "WORDWRAP", "PAGEWRAP", "SCROLL", ""};

ATTINFO GUIRICHTEXTMASTER::s_attributes[] = {
    VSK_ATT(GUIRICHTEXTMASTER, "Unistring", ATT_STRING, GetUnistring, SetUnistring),
    VSK_ATT(GUIRICHTEXTMASTER, "Scale", ATT_V2, GetScale, SetScale),
    VSK_ATT(GUIRICHTEXTMASTER, "SpacingVertical", ATT_FLOAT, GetSpacingVertical, SetSpacingVertical),
    VSK_ATT(GUIRICHTEXTMASTER, "Alignment", ATT_ENUM, GetAlignment, SetAlignment, 1, kAlignNames[0]),
    VSK_ATT(GUIRICHTEXTMASTER, "AlignmentV", ATT_ENUM, GetAlignmentV, SetAlignmentV, 1, kAlignVNames[0]),
    VSK_ATT(GUIRICHTEXTMASTER, "Color", ATT_RGB, GetColor, SetColor),
    VSK_ATT(GUIRICHTEXTMASTER, "TextFormat", ATT_ENUM, GetTextFormat, SetTextFormat, 1, kFormatNames[0]),
    VSK_ATT(GUIRICHTEXTMASTER, "FadeSpeed", ATT_FLOAT, GetFadeSpeed, SetFadeSpeed),
    VSK_ATT(GUIRICHTEXTMASTER, "DisplaySpeed", ATT_FLOAT, GetDisplaySpeed, SetDisplaySpeed),
    VSK_ATT(GUIRICHTEXTMASTER, "ScrollSpeed", ATT_FLOAT, GetScrollSpeed, SetScrollSpeed),
    VSK_ATT(GUIRICHTEXTMASTER, "LoopScroll", ATT_BOOL, GetLoopScroll, SetLoopScroll),
    VSK_ATT(GUIRICHTEXTMASTER, "IgnoreBreakLine", ATT_BOOL, GetIgnoreBreakLine, SetIgnoreBreakLine),
    VSK_ATT(GUIRICHTEXTMASTER, "Font", ATT_STRING, GetFont, SetFont, kFonts),
    VSK_ATT(GUIRICHTEXTMASTER, "Text", ATT_WSTRING, GetText, SetText),
    VSK_ATT(GUIRICHTEXTMASTER, "Localize", ATT_BOOL, GetLocalize, SetLocalize),
    VSK_ATT(GUIRICHTEXTMASTER, "IgnoreEndBlankSpace", ATT_BOOL, GetIgnoreEndBlankSpace, SetIgnoreEndBlankSpace),
    ATTINFO{},
};

// Copies every attribute through its setter, so the fonts are looked up again by name.
bool GUIRICHTEXTMASTER::CopyFrom(CMDBASE* other)
{
    auto* source = dynamic_cast<GUIRICHTEXTMASTER*>(other);
    if (!source || !GUICONTROLMASTER::CopyFrom(other))
        return false;
    SetUnistring(source->unistring);
    SetScale(source->scale);
    SetSpacingVertical(source->spacingVertical);
    SetAlignment(source->alignment);
    SetAlignmentV(source->alignmentV);
    SetColor(source->color);
    SetTextFormat(source->textFormat);
    SetFadeSpeed(source->fadeSpeed);
    SetDisplaySpeed(source->displaySpeed);
    SetScrollSpeed(source->scrollSpeed);
    SetLoopScroll(source->loopScroll);
    SetIgnoreBreakLine(source->ignoreBreakLine);
    SetText(source->text);
    SetLocalize(source->localize);
    SetIgnoreEndBlankSpace(source->ignoreEndBlankSpace);
    for (int i = 0; i < kFonts; ++i)
        SetFont(i, source->GetFont(i));
    ResolveFonts();
    return true;
}

const LITESTRING& GUIRICHTEXTMASTER::GetFont(int32_t index) const
{
    static const LITESTRING empty;
    return index >= 0 && size_t(index) < m_fontNames.size() ? m_fontNames[size_t(index)] : empty;
}

void GUIRICHTEXTMASTER::SetFont(int32_t index, const LITESTRING& name)
{
    if (index < 0 || index >= kFonts)
        return;
    if (size_t(index) >= m_fontNames.size())
        m_fontNames.resize(std::min<size_t>(kFonts, (size_t(index) / 4 + 1) * 4));
    m_fontNames[size_t(index)].Assign(name.CStr());
    m_fonts[index].Reset();
    RESOURCEMANAGER* fonts = Manager("TEXT");
    if (RESOURCEMASTER* master = fonts && !name.Empty() ? fonts->FindMaster(name.CStr()) : nullptr)
        m_fonts[index] = master->id;
}

// Looks up every font again (after a load, or a copy of the names).
void GUIRICHTEXTMASTER::ResolveFonts()
{
    for (int i = 0; i < kFonts; ++i) {
        const LITESTRING name(GetFont(i).CStr());
        SetFont(i, name);
    }
}

TEXTMASTER* GUIRICHTEXTMASTER::Font(int32_t index) const
{
    RESOURCES* registry = RESOURCES::Instance();
    if (index < 0 || index >= kFonts || !registry)
        return nullptr;
    if (m_fonts[index].IsSet())
        if (auto* font = dynamic_cast<TEXTMASTER*>(registry->GetMasterById(m_fonts[index])))
            return font;
    // Fonts loaded after the template resolve on first use; an unnamed slot needs no search of the
    // managers (the layout asks for all sixteen slots each pass).
    const LITESTRING& name = GetFont(index);
    if (name.Empty())
        return nullptr;
    RESOURCEMANAGER* fonts = Manager("TEXT");
    return fonts ? dynamic_cast<TEXTMASTER*>(fonts->FindMaster(name.CStr())) : nullptr;
}

// ---- control: vocabulary ----

ATTINFO GUIRICHTEXT::s_attributes[] = {
    VSK_ATT(GUIRICHTEXT, "Text", ATT_WSTRING, GetText, SetText),
    VSK_ATT(GUIRICHTEXT, "Page", ATT_INT, GetPage, SetPage),
    VSK_ATT(GUIRICHTEXT, "Pause", ATT_BOOL, GetPause, SetPause),
    VSK_ATT(GUIRICHTEXT, "Line", ATT_INT, GetLine, SetLine),
    VSK_ATT(GUIRICHTEXT, "Percentage", ATT_FLOAT, GetPercentage, SetPercentage),
    VSK_ATT(GUIRICHTEXT, "ScrollSpeed", ATT_FLOAT, GetScrollSpeed, SetScrollSpeed),
    VSK_ATT(GUIRICHTEXT, "DisplaySpeed", ATT_FLOAT, GetDisplaySpeed, SetDisplaySpeed),
    VSK_ATT(GUIRICHTEXT, "FadeSpeed", ATT_FLOAT, GetFadeSpeed, SetFadeSpeed),
    VSK_ATT(GUIRICHTEXT, "LoopScroll", ATT_BOOL, GetLoopScroll, SetLoopScroll),
    ATTINFO{},
};

CMDINFO GUIRICHTEXT::s_commands[] = {
    CMDINFO{"NextPage", 0, 0, 0, &CmdThunk<GUIRICHTEXT, &GUIRICHTEXT::CmdNextPage>},
    CMDINFO{"PrevPage", 0, 0, 0, &CmdThunk<GUIRICHTEXT, &GUIRICHTEXT::CmdPrevPage>},
    CMDINFO{"NumPages", 0, 0, 0, &CmdThunk<GUIRICHTEXT, &GUIRICHTEXT::CmdNumPages>},
    CMDINFO{"NumLines", 0, 0, 0, &CmdThunk<GUIRICHTEXT, &GUIRICHTEXT::CmdNumLines>},
    CMDINFO{"TextIsDisplayed", 0, 0, 0, &CmdThunk<GUIRICHTEXT, &GUIRICHTEXT::CmdTextIsDisplayed>},
    CMDINFO{"DisplayFullText", 0, 0, 0, &CmdThunk<GUIRICHTEXT, &GUIRICHTEXT::CmdDisplayFullText>},
    CMDINFO{"ResetTextDisplayed", 0, 0, 0, &CmdThunk<GUIRICHTEXT, &GUIRICHTEXT::CmdResetTextDisplayed>},
    CMDINFO{"NewCtrlSize", 0, 2, 2, &CmdThunk<GUIRICHTEXT, &GUIRICHTEXT::CmdNewCtrlSize>},
    CMDINFO{},
};

GUIRICHTEXT::GUIRICHTEXT(GUICONTROLMASTER* master, const SAFEID& templateId, GUICONTROL* parent, GUILAYER* layer)
    : GUICONTROL(master, templateId, parent, layer), m_richTemplate(dynamic_cast<GUIRICHTEXTMASTER*>(master))
{
}

GUIRICHTEXT::~GUIRICHTEXT()
{
    // A control deleted without closing still gives its decals back.
    ReturnAll();
    for (std::vector<SAFEID>& list : m_pool)
        for (const SAFEID& id : list)
            ReleaseToTemplate(id);
}

GUICONTROL* GUIRICHTEXT::Create(GUICONTROLMASTER* master, const SAFEID& templateId, GUICONTROL* parent,
                                GUILAYER* layer)
{
    return dynamic_cast<GUIRICHTEXTMASTER*>(master) ? new GUIRICHTEXT(master, templateId, parent, layer) : nullptr;
}

// The text is set last of the display values, so the parse sees the copied page and line.
bool GUIRICHTEXT::CopyFrom(CMDBASE* other)
{
    if (!GUICONTROL::CopyFrom(other))
        return false;
    if (auto* source = dynamic_cast<GUIRICHTEXT*>(other)) {
        SetText(source->m_textAttr);
        SetPage(source->page);
        SetPause(source->GetPause());
        SetLine(source->line);
        SetPercentage(source->percentage);
        SetScrollSpeed(source->scrollSpeed);
        SetDisplaySpeed(source->displaySpeed);
        SetFadeSpeed(source->fadeSpeed);
        SetLoopScroll(source->GetLoopScroll());
    }
    return true;
}

// Starts the control from its template: an empty decal pool, the first page and line, no pause, and
// the speeds of the template. The text comes from the named unicode string when there is one,
// else from the Text attribute.
void GUIRICHTEXT::Init()
{
    GUICONTROL::Init();
    GUIRICHTEXTMASTER* richTemplate = m_richTemplate;
    if (!richTemplate)
        return;
    if (m_pool.empty())
        m_pool.resize(kPoolLists);
    pending = 0;
    ReturnAll();
    m_parsed.nodes.clear();
    // The layout goes with the nodes it indexes.
    m_lines.clear();
    m_pages.clear();
    m_firstLine = m_lineEnd = 0;
    m_visFirst = m_visEnd = 0;
    SetPage(0);
    SetLine(0);
    SetPause(false);
    SetPercentage(0.0f);
    scrollSpeed = richTemplate->scrollSpeed;
    displaySpeed = richTemplate->displaySpeed;
    fadeSpeed = richTemplate->fadeSpeed;
    SetLoopScroll(richTemplate->loopScroll);
    layoutSize = richTemplate->ctrlSize;
    UNISTRINGSMANAGER* strings = richTemplate->unistring.Empty() ? nullptr : UNISTRINGSMANAGER::Instance();
    if (auto* found = strings ? dynamic_cast<UNISTRINGSMASTER*>(strings->FindMaster(richTemplate->unistring.CStr())) : nullptr)
        SetText(found->GetText());
    else if (!text.empty())
        SetText(LITESTRINGW(m_textAttr));
}

// Gives every decal back: the shown ones to the pool, then the pool to the templates.
void GUIRICHTEXT::CloseControl()
{
    if (Closed())
        return;
    ReturnAll();
    m_shownValid = false;
    m_parsed.nodes.clear();
    m_placed.clear();
    m_visFirst = m_visEnd = 0;
    m_nextReveal = -1;
    ClearFades();
    for (std::vector<SAFEID>& list : m_pool)
        for (const SAFEID& id : list)
            ReleaseToTemplate(id);
    m_pool.clear();
    m_recordIndex = m_recordCount = 0;
    GUICONTROL::CloseControl();
}

// Behaviours first, so a behaviour that moves or resizes the control is laid out this frame.
void GUIRICHTEXT::Update()
{
    UpdateBehaviors(this, TimeStep());
    UpdateRichText();
}

void GUIRICHTEXT::Actualize()
{
    // The changed bits stay for the next update, which lays out what they ask for.
}

void GUIRICHTEXT::SetText(const LITESTRINGW& value)
{
    m_textAttr.Assign(value.CStr());
    text.assign(value.CStr() ? value.CStr() : u"");
    if (m_inUpdate) {
        // A script of the reveal: the nodes it walks stay until the update is over.
        m_textDuringUpdate = true;
        return;
    }
    pending |= PENDING_TEXT;
    UpdateRichText();
}

// Pages, lines and the percentage are clamped to what the current layout holds; the update lays
// out what the pending bits ask for.
void GUIRICHTEXT::SetPage(int32_t value)
{
    page = std::clamp(value, 0, std::max(0, NumPages() - 1));
    pending |= PENDING_PAGE;
}

// A paused reveal holds at the next character; the fades already started finish.
void GUIRICHTEXT::SetPause(bool on)
{
    flags = on ? (flags | FLAG_PAUSE) : (flags & ~FLAG_PAUSE);
    pending |= PENDING_DISPLAY;
}

void GUIRICHTEXT::SetLine(int32_t value)
{
    line = std::clamp(value, 0, std::max(0, NumLines() - 1));
    pending |= PENDING_LINE;
}

// The scroll position as a share of the text's height (NaN reads as the end).
void GUIRICHTEXT::SetPercentage(float share)
{
    percentage = std::isnan(share) ? 1.0f : std::clamp(share, 0.0f, 1.0f);
    pending |= PENDING_PERCENTAGE;
}

void GUIRICHTEXT::SetScrollSpeed(float speed)
{
    scrollSpeed = speed;
    pending |= PENDING_PERCENTAGE;
}

void GUIRICHTEXT::SetLoopScroll(bool on)
{
    flags = on ? (flags | FLAG_LOOPSCROLL) : (flags & ~FLAG_LOOPSCROLL);
}

int32_t GUIRICHTEXT::NextPage()
{
    if (page + 1 < NumPages())
        SetPage(page + 1);
    return page;
}

int32_t GUIRICHTEXT::PrevPage()
{
    if (page - 1 >= 0)
        SetPage(page - 1);
    return page;
}

bool GUIRICHTEXT::TextIsDisplayed() const { return m_nextReveal < 0 && m_fadingCount == 0; }

// Lays the text out for another box size (in control units) at the next update.
void GUIRICHTEXT::NewCtrlSize(const VECTOR2& size)
{
    layoutSize = size;
    InvalidateSize();
}

void GUIRICHTEXT::CmdNextPage(SRESULT& result, const CMDARGS&) { result.SetInt(NextPage()); }
void GUIRICHTEXT::CmdPrevPage(SRESULT& result, const CMDARGS&) { result.SetInt(PrevPage()); }
void GUIRICHTEXT::CmdNumPages(SRESULT& result, const CMDARGS&) { result.SetInt(NumPages()); }
void GUIRICHTEXT::CmdNumLines(SRESULT& result, const CMDARGS&) { result.SetInt(NumLines()); }
void GUIRICHTEXT::CmdTextIsDisplayed(SRESULT& result, const CMDARGS&) { result.SetBool(TextIsDisplayed()); }

// Shows every visible character at once, fades included.
void GUIRICHTEXT::CmdDisplayFullText(SRESULT& result, const CMDARGS&)
{
    DisplayFullText();
    pending |= PENDING_DISPLAY;
    result.SetBool(true);
}

void GUIRICHTEXT::CmdResetTextDisplayed(SRESULT& result, const CMDARGS&)
{
    ResetTextDisplayed();
    result.SetBool(true);
}

// Missing arguments keep the current layout size in that axis.
void GUIRICHTEXT::CmdNewCtrlSize(SRESULT& result, const CMDARGS& args)
{
    VECTOR2 size = layoutSize;
    args.GetFloatArg(1, size.x);
    args.GetFloatArg(2, size.y);
    NewCtrlSize(size);
    result.SetBool(true);
}

// ---- read-outs ----

// The decal shown for a node, or null when it has none or the copy has been deleted meanwhile.
DECALRESOURCE* GUIRICHTEXT::NodeDecal(int32_t node) const
{
    RESOURCES* registry = RESOURCES::Instance();
    if (!registry || node < 0 || node >= NodeEnd() || !m_parsed.nodes[size_t(node)].decal.IsSet())
        return nullptr;
    return dynamic_cast<DECALRESOURCE*>(registry->GetCopyById(m_parsed.nodes[size_t(node)].decal));
}

void GUIRICHTEXT::RecordShown()
{
    if (!m_inUpdate || m_visEnd > NodeEnd())
        return;
    if (m_shown.size() < m_parsed.nodes.size())
        m_shown.resize(m_parsed.nodes.size());
    for (int32_t i = m_visFirst; i < m_visEnd; ++i)
        m_shown[size_t(i)] = NodeDecal(i);
    m_shownValid = true;
}

// Decals waiting in the pool, over every page (for tests).
int32_t GUIRICHTEXT::PooledCount() const
{
    size_t total = 0;
    for (const std::vector<SAFEID>& list : m_pool)
        total += list.size();
    return int32_t(total);
}

float GUIRICHTEXT::ScaleAt(int32_t index) const { return InForce(m_parsed.scaleMap, index, 1.0f); }
float GUIRICHTEXT::OpacityAt(int32_t index) const { return InForce(m_parsed.opacityMap, index, 1.0f); }
RGB GUIRICHTEXT::ColorAt(int32_t index) const { return InForce(m_parsed.colorMap, index, RGB(255, 255, 255)); }
int32_t GUIRICHTEXT::AlignAt(int32_t index) const { return InForce(m_parsed.alignMap, index, int32_t(TEXTRESOURCE::HALIGN_LEFT)); }

int32_t GUIRICHTEXT::Format() const { return m_richTemplate ? m_richTemplate->textFormat : 0; }

TEXTMASTER* GUIRICHTEXT::NodeFont(const NODE& character) const
{
    return character.font < GUIRICHTEXTMASTER::kFonts ? m_fontCache[character.font] : nullptr;
}

// ---- tags ----

// Parses the text into nodes with the first font (every decal is given back first); a text
// without a template reads as empty.
void GUIRICHTEXT::RebuildText()
{
    m_shownValid = false;
    ReturnAll();
    m_parsed.Clear();
    m_visFirst = m_visEnd = 0;
    m_nextReveal = -1;
    ClearFades();
    GUIRICHTEXTMASTER* richTemplate = m_richTemplate;
    if (!richTemplate)
        return;
    RefreshFonts();
    RICHTEXTPARSER(*richTemplate, id).Parse(text, m_fontCache[0], m_parsed);
    m_placed.assign(m_parsed.nodes.size(), PLACED{});
    m_fades.assign(m_parsed.nodes.size(), FADE{});
}

// ---- decal pool ----

// Releases a pooled decal copy that the control no longer keeps.
void GUIRICHTEXT::ReleaseToTemplate(const SAFEID& decal)
{
    RESOURCES* registry = RESOURCES::Instance();
    if (RESOURCE* copy = registry && decal.IsSet() ? registry->GetCopyById(decal) : nullptr)
        copy->Release();
}

// Hides a decal and clears what a script may have put on it, before it goes back to the pool;
// its colour is forgotten, so a character that takes it starts as with a new copy.
void GUIRICHTEXT::EmptyDecal(DECALRESOURCE* decal)
{
    decal->SetActive(false);
    decal->ClearColor();
    decal->ClearBehaviors();
    if (g_CmdMgr)
        g_CmdMgr->CleanOwnerDelayedScripts(decal->id);
}

void GUIRICHTEXT::TakeDecal(NODE& character)
{
    RESOURCES* registry = RESOURCES::Instance();
    if (!registry || IsBreakNode(character))
        return;
    if (character.pool < kPoolLists && !m_pool.empty()) {
        std::vector<SAFEID>& list = m_pool[character.pool];
        while (!list.empty()) {
            const SAFEID id = list.back();
            list.pop_back();
            if (character.pool == m_recordIndex && m_recordCount > 0)
                --m_recordCount;
            if (dynamic_cast<DECALRESOURCE*>(registry->GetCopyById(id))) {
                character.decal = id;
                return;
            }
        }
    }
    SAFEID from;
    TEXTMASTER* font = NodeFont(character);
    if (IsPictureNode(character) && character.picture >= 0 && size_t(character.picture) < m_parsed.pictures.size())
        from = m_parsed.pictures[size_t(character.picture)].decal;
    else if (font && character.hasGlyph)
        from = font->PageDecal(character.glyph.page);
    RESOURCE* copy = from.IsSet() ? registry->GetResourceById(from) : nullptr;
    auto* decal = dynamic_cast<DECALRESOURCE*>(copy);
    if (!decal) {
        if (copy)
            copy->Release();
        ERRORLOG::LogError("Character decal cant be created, font id: (%d) shader id: (%d)", int(character.font),
                           character.hasGlyph ? int(character.glyph.page) : -1);
        return;
    }
    ++m_decalsCreated;
    character.decal = decal->id;
}

// Takes the decal from a node into the pool of its page. The pool is bounded: the longest list
// (the record, m_recordIndex with m_recordCount entries beyond the first) gives up a decal once
// the total bound is reached, so a text in many fonts does not keep a pool per page of each.
void GUIRICHTEXT::ReturnDecal(NODE& character)
{
    if (!character.decal.IsSet())
        return;
    const SAFEID id = character.decal;
    character.decal.Reset();
    m_shownValid = false;
    RESOURCES* registry = RESOURCES::Instance();
    auto* decal = registry ? dynamic_cast<DECALRESOURCE*>(registry->GetCopyById(id)) : nullptr;
    if (!decal)
        return;
    EmptyDecal(decal);
    if (character.pool >= kPoolLists || m_pool.empty()) {
        decal->Release();
        return;
    }
    if (m_recordCount >= kPoolBound) {
        if (character.pool == m_recordIndex) {
            decal->Release();
            return;
        }
        std::vector<SAFEID>& recorded = m_pool[size_t(m_recordIndex)];
        if (!recorded.empty()) {
            ReleaseToTemplate(recorded.back());
            recorded.pop_back();
        }
        --m_recordCount;
    }
    std::vector<SAFEID>& list = m_pool[character.pool];
    list.push_back(id);
    const int32_t depth = int32_t(list.size()) - 1;
    if (character.pool != m_recordIndex && depth > m_recordCount) {
        m_recordIndex = character.pool;
        m_recordCount = depth;
    }
    VSK_ASSERT(m_recordCount >= 0 && m_recordCount <= kPoolBound, "the decal pool passed its bound");
}

// Every node's decal back to the pool.
void GUIRICHTEXT::ReturnAll()
{
    for (NODE& character : m_parsed.nodes)
        ReturnDecal(character);
}

// Shows a node's decal at zero opacity (the reveal fades it in), at the depth of its index and in
// the control's draw order, with the texture cell of its glyph or picture; the cell's texture coordinates are kept for the clip
// of the scroll box.
void GUIRICHTEXT::ShowDecal(NODE& character, DECALRESOURCE* decal)
{
    if (layer)
        decal->SetLayerMask(uint32_t(layer->renderMask));
    // The control's depth in the draw order, before the decal takes its mesh part: a pooled decal
    // would otherwise keep the order of its last use (and the shared mesh of that order) until
    // its character is revealed, and a new one that of its template's last copy.
    decal->SetZSort(GetAbsZSort());
    decal->SetActive(true);
    decal->SetOpacity(0.0f);
    decal->SetDepth(character.index);
    if (IsPictureNode(character) && character.picture >= 0) {
        decal->SetSpecific(m_parsed.pictures[size_t(character.picture)].frame);
        decal->UpdateTextureCoords();
    } else if (character.hasGlyph && character.glyph.cell >= 0) {
        decal->SetSpecific(character.glyph.cell);
        decal->UpdateTextureCoords();
    } else if (character.hasGlyph) {
        decal->SetSpecific(-1);
        decal->SetTextureCoords(character.glyph.left, character.glyph.top, character.glyph.right, character.glyph.bottom);
    }
    PLACED& placed = m_placed[size_t(character.index)];
    placed.uv[0] = decal->uvState.uA;
    placed.uv[1] = decal->uvState.vA;
    placed.uv[2] = decal->uvState.uB;
    placed.uv[3] = decal->uvState.vB;
}

// ---- the update ----

// Runs once per frame and after a setter: does the least work the pending and changed bits ask for,
// from a full parse down to an opacity pass. The order of the branches matters: a new text implies
// a layout, a layout a placement, a placement a reveal. Reentry (a revealed script that sets
// something) is refused, and a text set meanwhile is laid out right after.
void GUIRICHTEXT::UpdateRichText()
{
    if (!m_richTemplate || m_pool.empty() || Closed() || m_inUpdate)
        return;
    m_inUpdate = true;
    const uint32_t changed = dirty & CHANGED_ALL;
    m_scrollMoved = m_scrollLines = false;
    // Scroll by the real frame time; a new text scrolls from its top below.
    if (!(pending & PENDING_TEXT))
        Scroll(CMDMGR::KernelClocks().realStep);
    if (pending & PENDING_RESET) {
        RestartReveal();
        pending |= PENDING_DISPLAY;
    }
    const bool visibility = GetAbsVisible() != m_lastVisible;
    m_lastVisible = GetAbsVisible();
    if (pending & PENDING_TEXT) {
        RebuildText();
        BuildLines();
        Scroll(0.0f);
        SelectVisible();
        PlaceCharacters();
        RevealCharacters();
    } else if (changed & CHANGED_SIZE) {
        if (Format() != GUIRICHTEXTMASTER::FORMAT_NORMAL) {
            BuildLines();
            Scroll(0.0f);
            SelectVisible();
        }
        PlaceCharacters();
        RevealCharacters();
    } else if ((pending & (PENDING_PAGE | PENDING_LINE | PENDING_PERCENTAGE)) || m_scrollLines) {
        SelectVisible();
        PlaceCharacters();
        RevealCharacters();
    } else if ((changed & (CHANGED_SCREENPOS | CHANGED_ORIENTATION)) || m_scrollMoved) {
        PlaceCharacters();
        RevealCharacters();
    } else if ((changed & (CHANGED_ZSORT | CHANGED_OPACITY)) || visibility || (pending & PENDING_DISPLAY)) {
        if (visibility)
            dirty |= CHANGED_OPACITY;
        RevealCharacters();
    }
    dirty &= ~CHANGED_ALL;
    // The display bit stays while characters are still revealed or fading.
    pending &= PENDING_DISPLAY;
    m_inUpdate = false;
    m_shownValid = false;
    VSK_ASSERT(Closed() || Validate(), "a rich text's layout is broken after its update");
    // A script run by the reveal may have set a new text meanwhile.
    if (m_textDuringUpdate) {
        m_textDuringUpdate = false;
        pending |= PENDING_TEXT;
        UpdateRichText();
    }
}

// ---- layout ----

// The fonts are looked up each layout, so a font loaded after the text is used at once.
void GUIRICHTEXT::RefreshFonts()
{
    for (int i = 0; i < GUIRICHTEXTMASTER::kFonts; ++i)
        m_fontCache[i] = m_richTemplate ? m_richTemplate->Font(i) : nullptr;
}

float GUIRICHTEXT::PageHeight() const
{
    const GUIRICHTEXTMASTER* richTemplate = m_richTemplate;
    return richTemplate && richTemplate->scale.y > 0.0f ? layoutSize.y / richTemplate->scale.y * kSqueeze : kInfinity;
}

float GUIRICHTEXT::CharWidth(int32_t node) const
{
    if (node < 0 || node >= NodeEnd())
        return 0.0f;
    const NODE& character = m_parsed.nodes[size_t(node)];
    const TEXTMASTER* font = NodeFont(character);
    const float sh = font ? font->GetSpacingHorizontal() : 0.0f;
    const float glyphScale = ScaleAt(character.index) * (font ? font->GetGlobalScaleFactor() : 1.0f);
    if (character.hasGlyph)
        return (character.glyph.xAdvance + sh) * glyphScale;
    if (IsPictureNode(character)) {
        const PICTUREDESC& picture = m_parsed.pictures[size_t(character.picture)];
        return picture.size * glyphScale * (2.0f * picture.margin + 1.0f) + glyphScale * sh;
    }
    return 0.0f;
}

// Measures a line from its first node to end: the highest ascent and lowest descent of its glyphs and
// pictures (each scaled by its scale tag and its font's global scale), and its width up to its last
// drawn character, so trailing spaces and the break do not push an aligned line.
void GUIRICHTEXT::LineMetrics(LINE& textLine, int32_t end) const
{
    const float templateSpacing = m_richTemplate ? m_richTemplate->spacingVertical : 0.0f;
    int32_t lastDrawn = -1;
    for (int32_t i = end - 1; i >= textLine.first; --i)
        if (!IsBreakNode(m_parsed.nodes[size_t(i)]) && !IsSpaceNode(m_parsed.nodes[size_t(i)])) {
            lastDrawn = i;
            break;
        }
    float ascent = std::numeric_limits<float>::lowest(), descent = ascent;
    bool any = false;
    float width = 0.0f;
    auto glyphMetrics = [&](const TEXTMASTER* font, float glyphScale) {
        const float offset = font->GetVerticalOffset();
        const float above = (font->Base() + (offset < 0.0f ? -offset : 0.0f)) * glyphScale;
        const float below =
            glyphScale * (std::fabs(offset) + font->GetSpacingVertical() + templateSpacing + font->GetDefaultHeight()) - above;
        ascent = std::max(ascent, above);
        descent = std::max(descent, below);
        any = true;
    };
    for (int32_t i = textLine.first; i < end; ++i) {
        const NODE& character = m_parsed.nodes[size_t(i)];
        const TEXTMASTER* font = NodeFont(character);
        const float glyphScale = ScaleAt(character.index) * (font ? font->GetGlobalScaleFactor() : 1.0f);
        const float sh = font ? font->GetSpacingHorizontal() : 0.0f;
        float advance = 0.0f;
        if (character.hasGlyph && font) {
            glyphMetrics(font, glyphScale);
            advance = character.glyph.xAdvance * glyphScale;
        } else if (IsPictureNode(character)) {
            const PICTUREDESC& picture = m_parsed.pictures[size_t(character.picture)];
            const float pictureSize = picture.size * glyphScale;
            ascent = std::max(ascent, pictureSize * (1.0f - picture.anchor));
            if (picture.anchor > 0.0f)
                descent = std::max(descent,
                                   pictureSize * (picture.anchor + (font ? font->GetSpacingVertical() : 0.0f) + templateSpacing));
            any = true;
            advance = (2.0f * picture.margin + 1.0f) * pictureSize;
        } else {
            continue;
        }
        if (i <= lastDrawn)
            width += advance + (i < lastDrawn ? sh * glyphScale : 0.0f);
    }
    // An empty line keeps the height of its font.
    if (!any && textLine.first < end)
        if (const TEXTMASTER* font = NodeFont(m_parsed.nodes[size_t(textLine.first)]))
            glyphMetrics(font, ScaleAt(textLine.first) * font->GetGlobalScaleFactor());
    if (!any && ascent == std::numeric_limits<float>::lowest())
        ascent = 0.0f;
    if (descent == std::numeric_limits<float>::lowest())
        descent = 0.0f;
    textLine.ascent = ascent;
    textLine.descent = descent;
    textLine.height = ascent + descent;
    textLine.width = width;
}

// Where the line that starts at 'from' ends, within a width limit: at the first character that
// crosses the limit, moved back to a break opportunity after the last space when there is one.
// Spaces at a wrap are skipped (they belong to neither line), and a single character wider than
// the limit still takes a line of its own so the wrap always advances.
int32_t GUIRICHTEXT::WrapLine(int32_t from, int32_t end, float limit) const
{
    auto skipSpaces = [&](int32_t at) {
        while (at < end && IsSpaceNode(m_parsed.nodes[size_t(at)]))
            ++at;
        if (at < end && IsBreakNode(m_parsed.nodes[size_t(at)]))
            ++at;
        return at;
    };
    int32_t i = from;
    float sum = 0.0f;
    if (i < end && IsBreakNode(m_parsed.nodes[size_t(i)]))
        ++i;
    for (; i < end && IsSpaceNode(m_parsed.nodes[size_t(i)]); ++i)
        sum += CharWidth(i);
    const int32_t firstDrawn = i;
    int32_t lastSpace = -1;
    for (; i < end; ++i) {
        sum += CharWidth(i);
        if (sum > limit) {
            const int32_t crossing = i;
            if (crossing == firstDrawn)
                return skipSpaces(crossing + 1);
            if (IsSpaceNode(m_parsed.nodes[size_t(crossing)]))
                return skipSpaces(crossing);
            if (lastSpace >= 0) {
                for (int32_t at = crossing; at > lastSpace; --at)
                    if (CanBreakBetween(m_parsed.nodes[size_t(at - 1)].code, m_parsed.nodes[size_t(at)].code, BREAKVARIANT::RICHTEXT))
                        return at;
                return lastSpace + 1;
            }
            return crossing;
        }
        if (IsSpaceNode(m_parsed.nodes[size_t(i)]))
            lastSpace = i;
    }
    return end;
}

// Lays the nodes out as lines and pages. Line feeds start paragraphs; the wrapping
// formats split a paragraph into lines at the width limit; NORMAL keeps one line per paragraph.
void GUIRICHTEXT::BuildLines()
{
    RefreshFonts();
    m_lines.clear();
    m_pages.clear();
    m_totalHeight = 0.0f;
    m_scrollPos = m_placedScroll = 0.0f;
    m_firstLine = m_lineEnd = 0;
    const int32_t count = NodeEnd();
    if (count > 0 && m_richTemplate) {
        // 1. Lines: each paragraph (from a line feed) starts one; the wrapping formats cut it at
        // the width limit, in font units before the template's scale.
        const int32_t format = Format();
        const float scaleX = m_richTemplate->scale.x;
        const float limit = scaleX > 0.0f ? layoutSize.x / scaleX : kInfinity;
        std::vector<int32_t> starts{0};
        for (int32_t breakAt : m_parsed.breaks)
            if (breakAt > 0 && breakAt < count)
                starts.push_back(breakAt);
        for (size_t j = 0; j < starts.size(); ++j) {
            const int32_t end = j + 1 < starts.size() ? starts[j + 1] : count;
            int32_t from = starts[j];
            for (;;) {
                LINE textLine;
                textLine.first = from;
                m_lines.push_back(textLine);
                if (format == GUIRICHTEXTMASTER::FORMAT_NORMAL)
                    break;
                from = WrapLine(from, end, limit);
                if (from >= end)
                    break;
            }
        }
        // LineOfNode searches the lines by their first node.
        VSK_ASSERT(std::is_sorted(m_lines.begin(), m_lines.end(),
                                  [](const LINE& a, const LINE& b) { return a.first < b.first; }),
                   "the lines are out of node order");
        // 2. Each line's metrics and its top, in squeezed font units from the text's top.
        float top = 0.0f;
        for (size_t li = 0; li < m_lines.size(); ++li) {
            LINE& textLine = m_lines[li];
            LineMetrics(textLine, li + 1 < m_lines.size() ? m_lines[li + 1].first : count);
            textLine.top = top;
            top += textLine.height;
        }
        // 3. Pages: PAGEWRAP starts a new page when the next line does not fit; other formats have
        // one page.
        const float pageHeight = PageHeight();
        PAGE current;
        for (size_t li = 0; li < m_lines.size(); ++li) {
            const LINE& textLine = m_lines[li];
            if (format == GUIRICHTEXTMASTER::FORMAT_PAGEWRAP && int32_t(li) > current.firstLine &&
                current.height + textLine.height > pageHeight) {
                m_pages.push_back(current);
                current = PAGE{};
                current.firstLine = int32_t(li);
            }
            current.height += textLine.height;
            current.widest = std::max(current.widest, textLine.width);
        }
        m_pages.push_back(current);
        for (const PAGE& pageEntry : m_pages)
            m_totalHeight += pageEntry.height;
        // 4. The height to scroll: it may stop with the last page filled instead of scrolling the
        // text out of sight.
        if (m_richTemplate->ignoreEndBlankSpace)
            m_totalHeight = std::max(0.0f, m_totalHeight - pageHeight);
        m_lineEnd = int32_t(m_lines.size());
    }
    SetPage(0);
    SetLine(0);
    SetPercentage(0.0f);
}

bool GUIRICHTEXT::Validate(const char** why) const
{
    const char* fault = nullptr;
    const int32_t count = NodeEnd();
    const int32_t lineCount = NumLines();
    for (int32_t i = 0; i < count && !fault; ++i) {
        const NODE& character = m_parsed.nodes[size_t(i)];
        if (character.index != i)
            fault = "a node's index is not its position";
        else if (IsPictureNode(character) && (character.picture < 0 || size_t(character.picture) >= m_parsed.pictures.size()))
            fault = "a picture node names no picture";
    }
    for (int32_t li = 0; li < lineCount && !fault; ++li) {
        const int32_t first = m_lines[size_t(li)].first;
        if (first >= count || (li == 0 ? first != 0 : first <= m_lines[size_t(li) - 1].first))
            fault = "the lines do not start at node 0 and move forward within the nodes";
    }
    if (!fault && m_pages.empty() != m_lines.empty())
        fault = "pages without lines or lines without pages";
    for (size_t pi = 0; pi < m_pages.size() && !fault; ++pi) {
        const int32_t firstLine = m_pages[pi].firstLine;
        if (firstLine >= lineCount || (pi == 0 ? firstLine != 0 : firstLine <= m_pages[pi - 1].firstLine))
            fault = "the pages do not start at line 0 and move forward within the lines";
    }
    if (!fault && !(0 <= m_visFirst && m_visFirst <= m_visEnd && m_visEnd <= count))
        fault = "the visible nodes run outside the text";
    if (!fault && m_nextReveal != -1 && !(m_visFirst <= m_nextReveal && m_nextReveal < m_visEnd))
        fault = "the next node to reveal is not visible";
    if (!fault && (lineCount == 0 ? m_firstLine != 0 || m_lineEnd != 0
                                  : !(0 <= m_firstLine && m_firstLine < m_lineEnd && m_lineEnd <= lineCount)))
        fault = "the scroll window runs outside the lines";
    int32_t fading = 0;
    for (size_t i = 0; i < m_fades.size() && !fault; ++i)
        if (m_fades[i].on) {
            ++fading;
            if (int32_t(i) < m_fadeLow || int32_t(i) >= m_fadeHigh)
                fault = "a fading node lies outside the fading range";
        }
    if (!fault && fading != m_fadingCount)
        fault = "the fading count is not the number of fades on";
    if (!fault && !m_pool.empty() &&
        !(0 <= m_recordIndex && m_recordIndex < kPoolLists && 0 <= m_recordCount && m_recordCount <= kPoolBound))
        fault = "the pool's record lies outside its lists or bound";
    if (why)
        *why = fault;
    return !fault;
}

// The line holding a node (lines are sorted by their first node).
int32_t GUIRICHTEXT::LineOfNode(int32_t node) const
{
    auto it = std::upper_bound(m_lines.begin(), m_lines.end(), node,
                               [](int32_t wanted, const LINE& textLine) { return wanted < textLine.first; });
    return it == m_lines.begin() ? 0 : int32_t(std::prev(it) - m_lines.begin());
}

// The line at a height in squeezed font units (lines are sorted by their top).
int32_t GUIRICHTEXT::LineAt(float position) const
{
    auto it = std::upper_bound(m_lines.begin(), m_lines.end(), position,
                               [](float height, const LINE& textLine) { return height < textLine.top; });
    return it == m_lines.begin() ? 0 : int32_t(std::prev(it) - m_lines.begin());
}

// The first node of a line, or the end of the nodes past the last line.
int32_t GUIRICHTEXT::LineEndNode(int32_t lineIndex) const
{
    return lineIndex >= 0 && size_t(lineIndex) < m_lines.size() ? m_lines[size_t(lineIndex)].first : NodeEnd();
}

// Chooses the nodes that show: the current page's lines, the scroll window's lines, or every node.
// Nodes that leave give their decals back; nodes that stay keep theirs (cleared of what a script
// put on them); new ones take decals. Every shown node starts hidden and the reveal starts over.
void GUIRICHTEXT::SelectVisible()
{
    RefreshFonts();
    const int32_t count = NodeEnd();
    int32_t first = 0, end = count;
    const int32_t format = Format();
    if (format == GUIRICHTEXTMASTER::FORMAT_PAGEWRAP && !m_pages.empty()) {
        const int32_t pageIndex = std::clamp(page, 0, NumPages() - 1);
        first = LineEndNode(m_pages[size_t(pageIndex)].firstLine);
        end = pageIndex + 1 < NumPages() ? LineEndNode(m_pages[size_t(pageIndex) + 1].firstLine) : count;
    } else if (format == GUIRICHTEXTMASTER::FORMAT_SCROLL && !m_lines.empty()) {
        const int32_t fl = std::clamp(m_firstLine, 0, NumLines() - 1);
        first = LineEndNode(fl);
        end = m_lineEnd > fl ? LineEndNode(m_lineEnd) : first;
    }
    for (int32_t i = m_visFirst; i < std::min(m_visEnd, count); ++i)
        if (i < first || i >= end)
            ReturnDecal(m_parsed.nodes[size_t(i)]);
    // Each visible node's decal is looked up once here; the placement and reveal of this update
    // use what was found.
    if (m_shown.size() < m_parsed.nodes.size())
        m_shown.resize(m_parsed.nodes.size());
    for (int32_t i = first; i < end; ++i) {
        NODE& character = m_parsed.nodes[size_t(i)];
        m_shown[size_t(i)] = nullptr;
        if (IsBreakNode(character))
            continue;
        DECALRESOURCE* decal = nullptr;
        if (character.decal.IsSet()) {
            if ((decal = NodeDecal(i)) != nullptr) {
                decal->ClearBehaviors();
                if (g_CmdMgr)
                    g_CmdMgr->CleanOwnerDelayedScripts(decal->id);
            } else {
                character.decal.Reset();
            }
        }
        if (!character.decal.IsSet()) {
            TakeDecal(character);
            decal = NodeDecal(i);
        }
        if (decal)
            ShowDecal(character, decal);
        m_shown[size_t(i)] = decal;
    }
    m_visFirst = first;
    m_visEnd = end;
    m_shownValid = m_inUpdate;
    RestartReveal();
}

// The reveal starts again from the first visible node, every decal hidden.
void GUIRICHTEXT::RestartReveal()
{
    m_nextReveal = m_visFirst < m_visEnd ? m_visFirst : -1;
    m_lastRevealed = m_nextReveal >= 0 ? m_parsed.nodes[size_t(m_nextReveal)].index - 1 : -1;
    m_showAll = false;
    ClearFades();
    m_timer = 0.0f;
    for (int32_t i = m_visFirst; i < m_visEnd; ++i)
        if (DECALRESOURCE* decal = ShownDecal(i))
            decal->SetOpacity(0.0f);
    pending |= PENDING_DISPLAY;
}

// A revealed node starts fading; nodes start in order, so the range of those on only grows
// forward (the first may be earlier only after a clear).
void GUIRICHTEXT::StartFade(int32_t node, const FADE& fade)
{
    if (node < 0)
        return;
    if (size_t(node) >= m_fades.size())
        m_fades.resize(size_t(node) + 1);
    FADE& fading = m_fades[size_t(node)];
    if (!fading.on) {
        if (m_fadingCount++ == 0) {
            m_fadeLow = node;
            m_fadeHigh = node + 1;
        } else {
            m_fadeLow = std::min(m_fadeLow, node);
            m_fadeHigh = std::max(m_fadeHigh, node + 1);
        }
    }
    fading = fade;
    fading.on = true;
}

void GUIRICHTEXT::EndFade(int32_t node)
{
    FADE& fading = m_fades[size_t(node)];
    if (!fading.on)
        return;
    fading.on = false;
    if (--m_fadingCount == 0)
        m_fadeLow = m_fadeHigh = 0;
}

// Every fade ends; only the range that held some is visited.
void GUIRICHTEXT::ClearFades()
{
    const int32_t high = std::min(m_fadeHigh, int32_t(m_fades.size()));
    for (int32_t i = std::max(m_fadeLow, 0); i < high; ++i)
        m_fades[size_t(i)].on = false;
    m_fadingCount = 0;
    m_fadeLow = m_fadeHigh = 0;
    m_firstFading = -1;
}

// Puts every visible node's decal on the screen. Steps:
//   1. the control's frame: origin, size, turn, the character cell and the layout box;
//   2. the first line's top by the vertical alignment (or the scroll position);
//   3. per node: a new line resets the pen by the line's alignment;
//   4. a glyph or a picture is measured at the pen, which then advances;
//   5. the node's centre turned into the screen, and its decal placed, scaled and tinted.
void GUIRICHTEXT::PlaceCharacters()
{
    if (!m_richTemplate || m_visFirst >= m_visEnd || m_lines.empty())
        return;
    RefreshFonts();
    if (!m_shownValid)
        RecordShown();
    // 1. The frame; the height is in squeezed units.
    const GUIRICHTEXTMASTER& richTemplate = *m_richTemplate;
    const VECTOR2 origin = GetAbsScreenPos();
    const VECTOR2 size = GetAbsSize();
    const float angle = GetAbsOrientation();
    const float cw = size.x * richTemplate.scale.x;
    const float ch = size.y * richTemplate.scale.y / kSqueeze;
    const float boxW = size.x * layoutSize.x;
    const float boxH = size.y * layoutSize.y;
    VECTOR2 right(1.0f, 0.0f), down(0.0f, 1.0f);
    if (angle != 0.0f) {
        RotateScreenOffset(right, angle);
        RotateScreenOffset(down, angle);
    }
    m_down = down;
    m_boxHalf = boxH / 2.0f;
    // 2. Where the first line starts: top, centre or bottom of the page's text.
    const int32_t format = Format();
    const int32_t alignV = format == GUIRICHTEXTMASTER::FORMAT_SCROLL ? TEXTRESOURCE::VALIGN_TOP : richTemplate.alignmentV;
    float pageText = 0.0f;
    if (!m_pages.empty())
        pageText = m_pages[size_t(format == GUIRICHTEXTMASTER::FORMAT_PAGEWRAP ? std::clamp(page, 0, NumPages() - 1)
                                                                                : 0)]
                       .height;
    float vertical = alignV == TEXTRESOURCE::VALIGN_CENTER   ? -ch * pageText / 2.0f
                     : alignV == TEXTRESOURCE::VALIGN_BOTTOM ? boxH / 2.0f - ch * pageText
                                                             : -boxH / 2.0f;
    int32_t li = LineOfNode(m_visFirst);
    if (format == GUIRICHTEXTMASTER::FORMAT_SCROLL) {
        vertical -= ch * (m_scrollPos - m_lines[size_t(li)].top);
        m_placedScroll = m_scrollPos;
    }
    float lineOffset = 0.0f, pen = 0.0f, ascent = 0.0f;
    bool lineStart = true;
    const float unscaled = 1.0f;
    const RGB white(255, 255, 255);
    INFORCEWALK<float> scaleAt(m_parsed.scaleMap, unscaled);
    INFORCEWALK<RGB> colorAt(m_parsed.colorMap, white);
    for (int32_t i = m_visFirst; i < m_visEnd; ++i) {
        // 3. A new line.
        if (size_t(li) + 1 < m_lines.size() && i == m_lines[size_t(li) + 1].first) {
            lineOffset += ch * m_lines[size_t(li)].height;
            ++li;
            lineStart = true;
        }
        const LINE& textLine = m_lines[size_t(li)];
        if (lineStart) {
            lineStart = false;
            ascent = textLine.ascent;
            const int32_t align = AlignAt(textLine.first);
            pen = align == TEXTRESOURCE::HALIGN_CENTER  ? -cw * textLine.width / 2.0f
                  : align == TEXTRESOURCE::HALIGN_RIGHT ? boxW / 2.0f - cw * textLine.width
                                                        : -boxW / 2.0f;
        }
        // 4. The node at the pen.
        const NODE& character = m_parsed.nodes[size_t(i)];
        const TEXTMASTER* font = NodeFont(character);
        const float glyphScale = scaleAt.At(character.index) * (font ? font->GetGlobalScaleFactor() : 1.0f);
        const float sh = font ? font->GetSpacingHorizontal() : 0.0f;
        const float base = font ? font->Base() : 0.0f;
        float along = 0.0f, downAt = 0.0f;
        VECTOR2 scale;
        bool tinted = true;
        if (character.hasGlyph && font) {
            const FONTGLYPH& glyph = character.glyph;
            along = pen + glyphScale * cw * (glyph.xOffset + glyph.width / 2.0f);
            downAt = vertical + lineOffset + ch * (ascent - glyphScale * base) +
                     glyphScale * ch * (glyph.yOffset + glyph.height / 2.0f + font->GetVerticalOffset());
            scale = VECTOR2(glyphScale * glyph.width * cw, glyphScale * glyph.height * ch);
            pen += cw * glyphScale * (glyph.xAdvance + sh);
        } else if (IsPictureNode(character)) {
            const PICTUREDESC& picture = m_parsed.pictures[size_t(character.picture)];
            const float pictureSize = picture.size * glyphScale;
            along = pen + pictureSize * cw * (picture.margin + 0.5f);
            downAt = vertical + lineOffset + ch * (ascent - pictureSize * base) + pictureSize * ch * (picture.anchor + 0.5f);
            scale = VECTOR2(pictureSize * cw, pictureSize * ch);
            pen += cw * pictureSize * (2.0f * picture.margin + 1.0f + sh);
            tinted = picture.tinted != 0;
        } else {
            continue;
        }
        // 5. Into the screen.
        PLACED& placed = m_placed[size_t(i)];
        placed.centre = VECTOR2(origin.x + right.x * along + down.x * downAt, origin.y + right.y * along + down.y * downAt);
        placed.scale = scale;
        placed.down = downAt;
        if (DECALRESOURCE* decal = ShownDecal(i)) {
            decal->SetScreenPos(placed.centre);
            decal->SetScale2D(scale.x, scale.y);
            decal->SetRotation2D(angle);
            if (tinted)
                decal->SetColor(colorAt.At(character.index));
        }
    }
}

// Clips a scrolled node's decal to the layout box: cut above and below, moved by half the cut so the
// rest stays in place, and its texture coordinates cut by the same shares. A node fully outside
// gets zero height; false then tells the caller to hide it.
bool GUIRICHTEXT::ClipToBox(int32_t node, DECALRESOURCE* decal)
{
    const PLACED& placed = m_placed[size_t(node)];
    const float height = placed.scale.y;
    const float top = placed.down - height / 2.0f, bottom = placed.down + height / 2.0f;
    if (bottom <= -m_boxHalf || top >= m_boxHalf || !(height > 0.0f)) {
        decal->SetScale2D(placed.scale.x, 0.0f);
        return false;
    }
    const float cutTop = std::max(0.0f, -m_boxHalf - top);
    const float cutBottom = std::max(0.0f, bottom - m_boxHalf);
    const float shift = (cutTop - cutBottom) / 2.0f;
    decal->SetScreenPos(VECTOR2(placed.centre.x + m_down.x * shift, placed.centre.y + m_down.y * shift));
    decal->SetScale2D(placed.scale.x, height - cutTop - cutBottom);
    const float uvHeight = placed.uv[3] - placed.uv[1];
    decal->SetTextureCoords(placed.uv[0], placed.uv[1] + cutTop / height * uvHeight, placed.uv[2], placed.uv[3] - cutBottom / height * uvHeight);
    return true;
}

// Runs the scripts recorded after 'after' up to 'upTo' in index order. They are collected first,
// since a script may set a new text and change the map; a script that closes the control stops
// the rest.
void GUIRICHTEXT::RunScripts(const std::multimap<int32_t, SAFEID>& map, int32_t after, int32_t upTo)
{
    if (!g_CmdMgr)
        return;
    std::vector<SAFEID> due;
    for (auto it = map.upper_bound(after); it != map.end() && it->first <= upTo; ++it)
        due.push_back(it->second);
    if (!due.empty())
        m_shownValid = false;
    for (const SAFEID& script : due)
        if (!Closed())
            g_CmdMgr->RunScriptMasterById(script, id);
}

// Steps each frame:
//   1. the reveal: at the display speed (or all at once) the next characters appear, their
//      scripts run, their fades start;
//   2. the opacity pass over the characters still fading (all of them after a change of
//      z-sort or opacity, or in a scroll), each decal's alpha from its fade;
//   3. the bookkeeping of the first fading character and the end of the reveal.
void GUIRICHTEXT::RevealCharacters()
{
    if (!m_richTemplate)
        return;
    // Scrolling shows its lines at once; a negative display speed shows the whole text at once.
    const float dt = TimeStep();
    const bool scroll = Format() == GUIRICHTEXTMASTER::FORMAT_SCROLL;
    if (displaySpeed < 0.0f || scroll)
        m_showAll = true;
    float speed = GetPause() ? 0.0f : displaySpeed;
    // A lowered speed does not keep a long wait from the old one.
    if (speed > 0.0f && m_timer > 1.0f / speed)
        m_timer = 1.0f / speed;
    if (m_nextReveal >= 0 && (speed > 0.0f || m_showAll)) {
        m_timer -= dt;
        while (m_nextReveal >= 0 && (m_timer < 0.0f || m_showAll)) {
            const int32_t at = m_nextReveal;
            const int32_t index = m_parsed.nodes[size_t(at)].index;
            if (!m_showAll)
                RunScripts(m_parsed.runoMap, m_lastRevealed, index);
            RunScripts(m_parsed.runMap, m_lastRevealed, index);
            if (!m_parsed.nodes.empty() && m_parsed.nodes[size_t(at)].decal.IsSet()) {
                auto it = m_parsed.runcMap.upper_bound(index);
                if (it != m_parsed.runcMap.begin() && std::prev(it)->second.IsSet() && g_CmdMgr && !Closed()) {
                    m_shownValid = false;
                    g_CmdMgr->RunScriptMasterById(std::prev(it)->second, m_parsed.nodes[size_t(at)].decal);
                }
            }
            // A script may have closed the control.
            if (Closed() || m_parsed.nodes.empty())
                return;
            // The fade starts from the time the character was due, so a slow frame does not delay the fades
            // of the characters it reveals.
            StartFade(at, FADE{0.00001f - (m_timer + dt), fadeSpeed});
            m_lastRevealed = index;
            if (m_firstFading < 0)
                m_firstFading = at;
            m_nextReveal = at + 1 < m_visEnd ? at + 1 : -1;
            if (GetPause()) {
                m_timer = 0.0f;
                break;
            }
            if (!m_showAll) {
                speed = std::min(speed, displaySpeed);
                if (!(speed > 0.0f))
                    break;
                m_timer += 1.0f / speed;
            }
        }
    }
    // 2. Opacity pass.
    // A new z-sort runs to the end of the visible nodes, even past the next reveal.
    const bool zSort = (dirty & CHANGED_ZSORT) != 0;
    const bool opacityChanged = (dirty & CHANGED_OPACITY) != 0;
    int32_t start = zSort || opacityChanged || scroll ? m_visFirst : m_firstFading;
    const int32_t end = m_nextReveal >= 0 && !zSort ? m_nextReveal : m_visEnd;
    if (start >= 0) {
        const float absOpacity = GetAbsVisible() ? GetAbsOpacity() : 0.0f;
        const int32_t depth = GetAbsZSort();
        const float opaque = 1.0f;
        INFORCEWALK<float> opacityAt(m_parsed.opacityMap, opaque);
        for (int32_t i = std::max(start, m_visFirst); i < end; ++i) {
            const NODE& character = m_parsed.nodes[size_t(i)];
            FADE* fade = size_t(i) < m_fades.size() && m_fades[size_t(i)].on ? &m_fades[size_t(i)] : nullptr;
            DECALRESOURCE* decal = ShownDecal(i);
            if (!decal) {
                if (fade)
                    EndFade(i);
                continue;
            }
            decal->SetZSort(depth);
            const float target = absOpacity * opacityAt.At(character.index);
            float opacity = decal->opacity;
            if (fade) {
                FADE& fading = *fade;
                fading.elapsed += dt;
                if (!(fading.duration > 0.0f) || fading.elapsed >= fading.duration) {
                    opacity = target;
                    EndFade(i);
                } else {
                    opacity = std::clamp(fading.elapsed / fading.duration, 0.0f, 1.0f) * target;
                }
            } else if ((opacityChanged || m_showAll) && (m_nextReveal < 0 || i < m_nextReveal)) {
                opacity = target;
            }
            if (scroll && !ClipToBox(i, decal))
                opacity = 0.0f;
            decal->SetOpacity(opacity);
        }
    }
    // The first node still fading: none, or the first one on from the last first.
    if (m_fadingCount == 0) {
        m_firstFading = -1;
    } else {
        int32_t first = std::max(m_firstFading, m_fadeLow);
        while (first < m_fadeHigh && !m_fades[size_t(first)].on)
            ++first;
        m_firstFading = m_fadeLow = first;
    }
    m_showAll = false;
    if (m_nextReveal < 0 && m_fadingCount == 0)
        pending &= ~PENDING_DISPLAY;
}

// Moves the scroll position (in squeezed font units) by the scroll speed over the seconds given, or to the
// line or percentage a setter asked for. At an end, a looping scroll jumps to the other end once
// it has stopped there. The first line and the end line of the window follow, and the flags say
// whether the window's lines changed or only moved.
void GUIRICHTEXT::Scroll(float seconds)
{
    if (Format() != GUIRICHTEXTMASTER::FORMAT_SCROLL || m_parsed.nodes.empty() || m_lines.empty())
        return;
    const int32_t oldFirst = m_firstLine, oldEnd = m_lineEnd;
    const float oldPosition = m_scrollPos;
    const float total = m_totalHeight;
    const int32_t last = NumLines() - 1;
    if (pending & PENDING_PERCENTAGE) {
        m_scrollPos = total * percentage;
        m_firstLine = LineAt(m_scrollPos);
    } else if (pending & PENDING_LINE) {
        m_firstLine = std::clamp(line, 0, last);
        m_scrollPos = std::min(m_lines[size_t(m_firstLine)].top, total);
    } else if (scrollSpeed != 0.0f && seconds > 0.0f) {
        const float speed = scrollSpeed;
        const float wanted = m_scrollPos + speed * seconds;
        const float clamped = std::clamp(wanted, 0.0f, total);
        if (clamped != wanted && std::fabs(clamped - m_scrollPos) < 0.001f && GetLoopScroll()) {
            m_scrollPos = speed > 0.0f ? 0.0f : total;
            m_firstLine = speed > 0.0f ? 0 : LineAt(total);
        } else {
            m_scrollPos = clamped;
            if (speed > 0.0f)
                while (m_firstLine < last &&
                       m_scrollPos >= m_lines[size_t(m_firstLine)].top + m_lines[size_t(m_firstLine)].height)
                    ++m_firstLine;
            else
                while (m_firstLine > 0 && m_scrollPos < m_lines[size_t(m_firstLine)].top)
                    --m_firstLine;
        }
    }
    line = m_firstLine;
    const float window = PageHeight();
    int32_t end = m_firstLine;
    while (end <= last && m_lines[size_t(end)].top < m_scrollPos + window)
        ++end;
    m_lineEnd = std::max(end, m_firstLine + 1);
    percentage = total > 0.0f ? m_scrollPos / total : 1.0f;
    m_scrollLines = m_scrollLines || m_firstLine != oldFirst || m_lineEnd != oldEnd;
    m_scrollMoved = m_scrollMoved || m_scrollPos != oldPosition;
    pending |= PENDING_DISPLAY;
}

} // namespace vossik
