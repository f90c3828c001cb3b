#pragma once
#include "Resources/system/ResourceManager.h"
#include "core/base/Rgb.h"
#include "gui/base/GuiControl.h"
#include "gui/controls/GuiRichTextParser.h"
#include "gui/text/TextMaster.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vossik {

class DECALRESOURCE;

// A rich text's template: box, glyph size, alignment, colour, layout format, reveal and scroll
// speeds and up to 16 fonts, resolved by name as they are set. Every setter only stores.
class GUIRICHTEXTMASTER : public GUICONTROLMASTER {
public:
    static constexpr int kFonts = 16;
    enum FORMAT : int32_t { FORMAT_NORMAL = 0, FORMAT_WORDWRAP = 1, FORMAT_PAGEWRAP = 2, FORMAT_SCROLL = 3 };

    using GUICONTROLMASTER::GUICONTROLMASTER;
    VSK_RUNNER_TYPE(runner::GUIRICHTEXTMASTER)
    bool CopyFrom(CMDBASE* other) override;

    virtual void SetUnistring(const LITESTRING& s) { unistring.Assign(s.CStr()); }
    virtual void SetScale(const VECTOR2& v) { scale = v; }
    virtual void SetSpacingVertical(float v) { spacingVertical = v; }
    virtual void SetAlignment(int32_t v) { alignment = v; }
    virtual void SetAlignmentV(int32_t v) { alignmentV = v; }
    virtual void SetColor(RGB c) { color = c; }
    virtual void SetTextFormat(int32_t v) { textFormat = v; }
    virtual void SetFadeSpeed(float v) { fadeSpeed = v; }
    virtual void SetDisplaySpeed(float v) { displaySpeed = v; }
    virtual void SetScrollSpeed(float speed) { scrollSpeed = speed; }
    virtual void SetLoopScroll(bool on) { loopScroll = on; }
    virtual void SetIgnoreBreakLine(bool on) { ignoreBreakLine = on; }
    virtual void SetText(const LITESTRINGW& s) { text.Assign(s.CStr()); }
    virtual void SetLocalize(bool on) { localize = on; }
    virtual void SetIgnoreEndBlankSpace(bool on) { ignoreEndBlankSpace = on; }
    // Stores the name (index 0-15, others ignored; the list grows in fours) and resolves that font;
    // the id stays unset when the font is not loaded yet, and Font() looks it up by name later.
    virtual void SetFont(int32_t index, const LITESTRING& name);
    virtual void ResolveFonts();

    const LITESTRING& GetUnistring() const { return unistring; }
    const VECTOR2& GetScale() const { return scale; }
    float GetSpacingVertical() const { return spacingVertical; }
    int32_t GetAlignment() const { return alignment; }
    int32_t GetAlignmentV() const { return alignmentV; }
    RGB GetColor() const { return color; }
    int32_t GetTextFormat() const { return textFormat; }
    float GetFadeSpeed() const { return fadeSpeed; }
    float GetDisplaySpeed() const { return displaySpeed; }
    float GetScrollSpeed() const { return scrollSpeed; }
    bool GetLoopScroll() const { return loopScroll; }
    bool GetIgnoreBreakLine() const { return ignoreBreakLine; }
    const LITESTRINGW& GetText() const { return text; }
    bool GetLocalize() const { return localize; }
    bool GetIgnoreEndBlankSpace() const { return ignoreEndBlankSpace; }
    // Empty past the names set.
    const LITESTRING& GetFont(int32_t index) const;
    // The font of a slot by its handle, or by name for a font loaded since; null where the name has
    // no font.
    TEXTMASTER* Font(int32_t index) const;

    static ATTINFO s_attributes[];
    static const char kAlignNames[4][kEnumNameField];
    static const char kAlignVNames[4][kEnumNameField];
    static const char kFormatNames[5][kEnumNameField];

    LITESTRING unistring;
    VECTOR2 scale{0.05f, 0.05f};
    float spacingVertical = 0.0f;
    int32_t alignment = 0;
    int32_t alignmentV = 0;
    RGB color{255, 255, 255};
    int32_t textFormat = FORMAT_NORMAL;
    float fadeSpeed = 0.0f;
    float displaySpeed = -1.0f;
    float scrollSpeed = 0.5f;
    bool loopScroll = true;
    bool ignoreBreakLine = false;
    LITESTRINGW text;
    bool localize = true;
    bool ignoreEndBlankSpace = false;

private:
    std::vector<LITESTRING> m_fontNames; // grows in steps of four
    SAFEID m_fonts[kFonts];
};

// The rich text kind ("GRTX").
class GUIRICHTEXTMANAGER : public RESOURCEMANAGER {
public:
    const char* GetTypeCode() const override { return "GRTX"; }
    int32_t GetTypeId() const override { return runner::GUIRICHTEXTMASTER.id; }
    RESOURCEMASTER* CreateMaster(const char* name) override { return new GUIRICHTEXTMASTER(name, this); }
};

// Longer texts: tagged text (colour, opacity, size, font, alignment, pictures, localised parts,
// script values, scripts at positions) laid out as lines, wrapped lines, pages or a scrolling
// column, revealed character by character with a fade. One decal per visible character, taken
// from per-font-page lists and given back there, so paging and scrolling create no decals.
// Main thread only.
class GUIRICHTEXT : public GUICONTROL {
public:
    static constexpr int kPoolLists = 160;     // font x 10 + page
    static constexpr int32_t kPoolBound = 1024; // the recorded longest list never passes it
    static constexpr int kMaxNesting = RICHTEXTPARSER::kMaxNesting;
    static constexpr uint16_t kPoolBreak = RICHTEXTCONTENT::kPoolBreak;
    static constexpr uint16_t kPoolPicture = RICHTEXTCONTENT::kPoolPicture;
    static constexpr uint16_t kPoolNone = RICHTEXTCONTENT::kPoolNone;
    static constexpr char16_t kPictureCode = RICHTEXTCONTENT::kPictureCode;
    enum : uint32_t {
        PENDING_TEXT = 0x1,
        PENDING_PAGE = 0x2,
        PENDING_LINE = 0x4,
        PENDING_PERCENTAGE = 0x8,
        PENDING_DISPLAY = 0x10,
        PENDING_RESET = 0x20,
    };
    enum : uint32_t { FLAG_PAUSE = 0x1, FLAG_LOOPSCROLL = 0x2 };

    using PICTUREDESC = RICHTEXTCONTENT::PICTUREDESC;
    using NODE = RICHTEXTCONTENT::NODE;
    struct LINE {
        int32_t first = 0; // node (= character) index
        float height = 0.0f, width = 0.0f, descent = 0.0f, ascent = 0.0f;
        float top = 0.0f; // sum of the heights before it
    };
    struct PAGE {
        int32_t firstLine = 0;
        float height = 0.0f, widest = 0.0f;
    };
    struct FADE {
        float elapsed = 0.0f, duration = 0.0f;
        bool on = false; // the character is fading
    };

    GUIRICHTEXT(GUICONTROLMASTER* master, const SAFEID& templateId, GUICONTROL* parent, GUILAYER* layer);
    ~GUIRICHTEXT() override;
    VSK_RUNNER_TYPE(runner::GUIRICHTEXT)
    static GUICONTROL* Create(GUICONTROLMASTER* master, const SAFEID& templateId, GUICONTROL* parent,
                              GUILAYER* layer);

    int32_t GetControlType() const override { return 11; }
    bool CopyFrom(CMDBASE* other) override;
    void Init() override;
    void CloseControl() override;
    // Behaviours, then the rich text update.
    void Update() override;
    // The rich text update carries the changed bits, so a forced actualization runs it.
    void Actualize() override;

    // ---- attributes ----
    virtual void SetText(const LITESTRINGW& text);
    virtual void SetPage(int32_t page);
    virtual void SetPause(bool on);
    virtual void SetLine(int32_t line);
    virtual void SetPercentage(float share);
    virtual void SetScrollSpeed(float speed);
    virtual void SetDisplaySpeed(float v) { displaySpeed = v; }
    virtual void SetFadeSpeed(float v) { fadeSpeed = v; }
    virtual void SetLoopScroll(bool on);
    const LITESTRINGW& GetText() const { return m_textAttr; }
    int32_t GetPage() const { return page; }
    bool GetPause() const { return (flags & FLAG_PAUSE) != 0; }
    int32_t GetLine() const { return line; }
    float GetPercentage() const { return percentage; }
    float GetScrollSpeed() const { return scrollSpeed; }
    float GetDisplaySpeed() const { return displaySpeed; }
    float GetFadeSpeed() const { return fadeSpeed; }
    bool GetLoopScroll() const { return (flags & FLAG_LOOPSCROLL) != 0; }

    // ---- commands ----
    // The page turners stay on the first or last page instead of wrapping, and return the page shown.
    int32_t NextPage();
    int32_t PrevPage();
    int32_t NumPages() const { return int32_t(m_pages.size()); }
    int32_t NumLines() const { return int32_t(m_lines.size()); }
    bool TextIsDisplayed() const;
    void DisplayFullText() { m_showAll = true; }
    void ResetTextDisplayed() { pending |= PENDING_RESET; }
    void NewCtrlSize(const VECTOR2& size);
    void CmdNextPage(SRESULT& result, const CMDARGS& args);
    void CmdPrevPage(SRESULT& result, const CMDARGS& args);
    void CmdNumPages(SRESULT& result, const CMDARGS& args);
    void CmdNumLines(SRESULT& result, const CMDARGS& args);
    void CmdTextIsDisplayed(SRESULT& result, const CMDARGS& args);
    void CmdDisplayFullText(SRESULT& result, const CMDARGS& args);
    void CmdResetTextDisplayed(SRESULT& result, const CMDARGS& args);
    void CmdNewCtrlSize(SRESULT& result, const CMDARGS& args);
    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];

    // ---- the steps of the update ----
    void UpdateRichText();
    void RebuildText();
    void BuildLines();
    void SelectVisible();
    void PlaceCharacters();
    void RevealCharacters();
    void Scroll(float seconds);

    // ---- read-outs ----
    GUIRICHTEXTMASTER* RichTemplate() const { return m_richTemplate; }
    const std::vector<NODE>& Nodes() const { return m_parsed.nodes; }
    const std::vector<LINE>& Lines() const { return m_lines; }
    const std::vector<PAGE>& Pages() const { return m_pages; }
    const std::vector<PICTUREDESC>& Pictures() const { return m_parsed.pictures; }
    const std::set<int32_t>& Breaks() const { return m_parsed.breaks; }
    const std::map<int32_t, float>& OpacityMap() const { return m_parsed.opacityMap; }
    const std::map<int32_t, RGB>& ColorMap() const { return m_parsed.colorMap; }
    const std::map<int32_t, float>& ScaleMap() const { return m_parsed.scaleMap; }
    const std::map<int32_t, int32_t>& AlignMap() const { return m_parsed.alignMap; }
    const std::map<int32_t, int32_t>& FontMap() const { return m_parsed.fontMap; }
    const std::map<int32_t, int32_t>& PictureMap() const { return m_parsed.pictureMap; }
    const std::multimap<int32_t, SAFEID>& RunMap() const { return m_parsed.runMap; }
    const std::multimap<int32_t, SAFEID>& RunoMap() const { return m_parsed.runoMap; }
    const std::map<int32_t, SAFEID>& RuncMap() const { return m_parsed.runcMap; }
    // The visible nodes, [first, end).
    int32_t VisibleFirst() const { return m_visFirst; }
    int32_t VisibleEnd() const { return m_visEnd; }
    DECALRESOURCE* NodeDecal(int32_t node) const;
    // Decal copies this control made (taken from templates) over its life.
    int64_t DecalsCreated() const { return m_decalsCreated; }
    int32_t PooledCount() const;
    int32_t RecordedList() const { return m_recordIndex; }
    int32_t RecordedCount() const { return m_recordCount; }
    size_t PoolListSize(int index) const { return index >= 0 && index < kPoolLists ? m_pool[index].size() : 0; }
    float ScrollPosition() const { return m_scrollPos; }
    float TotalHeight() const { return m_totalHeight; }
    int32_t FirstVisibleLine() const { return m_firstLine; }
    int32_t LinePastWindow() const { return m_lineEnd; }
    int32_t NextToReveal() const { return m_nextReveal; }
    int32_t LastRevealed() const { return m_lastRevealed; }
    const VECTOR2& LayoutSize() const { return layoutSize; }
    // Whether the layout's indices hold: each node's index its position and a picture node's
    // picture listed; the lines starting at node 0 and each past the last one, the pages at line
    // 0 and each past the last one; the visible nodes, the next to reveal and the scroll window
    // within them; the fading count the fades that are on, all of them within their range; the
    // pool's record within its lists and bound. Checked after each update in the test build;
    // *why names a fault.
    bool Validate(const char** why = nullptr) const;
    // The advance of a node in glyph units, as the wrap sums it: with the font's horizontal spacing,
    // a picture by its size and both margins; breaks take no room.
    float CharWidth(int32_t node) const;
    // The values in force at a character index.
    float ScaleAt(int32_t index) const;
    float OpacityAt(int32_t index) const;
    RGB ColorAt(int32_t index) const;
    int32_t AlignAt(int32_t index) const;

    std::u16string text;
    int32_t page = 0;
    int32_t line = 0;
    float percentage = 0.0f;
    float scrollSpeed = 0.5f, displaySpeed = -1.0f, fadeSpeed = 0.0f;
    uint32_t flags = FLAG_LOOPSCROLL;
    uint32_t pending = 0;
    VECTOR2 layoutSize{1.0f, 1.0f};

private:
    struct PLACED {
        VECTOR2 centre;
        VECTOR2 scale;
        float down = 0.0f; // centre along the down direction from the origin
        float uv[4] = {0.0f, 0.0f, 1.0f, 1.0f}; // uA, vA, uB, vB
    };

    TEXTMASTER* NodeFont(const NODE& character) const;
    void LineMetrics(LINE& textLine, int32_t end) const;
    int32_t WrapLine(int32_t from, int32_t end, float limit) const;
    int32_t NodeEnd() const { return int32_t(m_parsed.nodes.size()); }
    int32_t LineEndNode(int32_t lineIndex) const;
    int32_t LineOfNode(int32_t node) const;
    // The height of a page in squeezed glyph units; unbounded without a vertical scale.
    float PageHeight() const;
    int32_t Format() const;
    // Pool.
    // Gives a node a decal: the last one pooled for its font page when its copy is still alive,
    // else a new copy of the glyph page's decal or of the picture's decal. A failure is logged and
    // leaves the node without a decal; it is then neither placed nor shown.
    void TakeDecal(NODE& character);
    void ReturnDecal(NODE& character);
    void ReturnAll();
    void EmptyDecal(DECALRESOURCE* decal);
    void ReleaseToTemplate(const SAFEID& decal);
    void ShowDecal(NODE& character, DECALRESOURCE* decal);
    // False when the character lies wholly outside the box.
    bool ClipToBox(int32_t node, DECALRESOURCE* decal);
    void RunScripts(const std::multimap<int32_t, SAFEID>& map, int32_t after, int32_t upTo);
    // The decal of a visible node, as the selection of this update found it while no script has
    // run since; else looked up.
    DECALRESOURCE* ShownDecal(int32_t node) const { return m_shownValid ? m_shown[size_t(node)] : NodeDecal(node); }
    // Looks up the visible nodes' decals once for the rest of the update (nothing outside one).
    void RecordShown();
    void RestartReveal();
    void StartFade(int32_t node, const FADE& fade);
    void EndFade(int32_t node);
    void ClearFades();
    void RefreshFonts();
    int32_t LineAt(float position) const;

    GUIRICHTEXTMASTER* m_richTemplate; // not owned; null for a template of another kind
    LITESTRINGW m_textAttr;            // the text as the attribute reads it
    RICHTEXTCONTENT m_parsed; // the text's characters and tag values, as the parser read them
    bool m_inUpdate = false;
    bool m_textDuringUpdate = false;
    bool m_scrollMoved = false, m_scrollLines = false;
    bool m_lastVisible = true;
    TEXTMASTER* m_fontCache[GUIRICHTEXTMASTER::kFonts] = {};
    // Pool: decal copies by list; the record of the longest list.
    std::vector<std::vector<SAFEID>> m_pool;
    int32_t m_recordIndex = 0;
    int32_t m_recordCount = 0;
    int64_t m_decalsCreated = 0;
    int32_t m_visFirst = 0, m_visEnd = 0;
    std::vector<PLACED> m_placed; // by node, for the visible ones
    // By node, for the visible ones: their decals, valid while m_shownValid. Set only within an
    // update and dropped before a script runs or a decal is given back, since a script may
    // release a decal.
    std::vector<DECALRESOURCE*> m_shown;
    bool m_shownValid = false;
    std::vector<LINE> m_lines;
    std::vector<PAGE> m_pages;
    float m_totalHeight = 0.0f;
    // Scroll.
    float m_scrollPos = 0.0f;
    float m_placedScroll = 0.0f; // the position the decals were placed for
    int32_t m_firstLine = 0, m_lineEnd = 0;
    VECTOR2 m_down{0.0f, 1.0f}; // the down direction of the last placement
    float m_boxHalf = 0.0f;     // half the box height along it
    // Reveal.
    int32_t m_nextReveal = -1; // none
    float m_timer = 0.0f;
    int32_t m_lastRevealed = -1;
    bool m_showAll = false;
    // The fading characters by node (a node's index is its position in the list). The reveal
    // starts fades in node order, so the ones on lie within [m_fadeLow, m_fadeHigh) and the first
    // one only moves forward; a table by node takes no allocation per revealed character.
    std::vector<FADE> m_fades;
    int32_t m_fadingCount = 0;
    int32_t m_fadeLow = 0, m_fadeHigh = 0;
    int32_t m_firstFading = -1;
};

} // namespace vossik
