#pragma once
#include "Resources/system/AttachableResource.h"
#include "Resources/kinds/StringTagsParser.h"
#include "core/objects/EngineRunners.h"
#include "core/base/Rgb.h"
#include "core/objects/SafeId.h"
#include "math/Vector.h"

#include <cstdint>

namespace vossik {

class DECALRESOURCE;
class TEXTMASTER;
struct FONTGLYPH;

// One text of up to 511 characters drawn in a bitmap font, each visible character its own decal
// of the glyph's page; on the screen or in the world facing the camera. Tags give localised
// texts, script values, pictures, colours, opacity and size. The step rebuilds lazily: a new text
// is parsed, broken, given decals and laid out; a move only lays out; a colour only recolours.
// Main thread only.
class TEXTRESOURCE : public ATTACHABLERESOURCE, public STRINGTAGSPARSER {
public:
    static constexpr int kMaxChars = 511;
    static constexpr int kSlots = 513;
    static constexpr int kMaxPictures = 16;
    // Reserved characters of a parsed text.
    static constexpr char16_t kColorRun = 0xFFB9;   // the next colour run starts here
    static constexpr char16_t kOpacityRun = 0xFFB8; // the next opacity run starts here
    static constexpr char16_t kPictureBase = 0xFFC0; // + n: picture entry n

    enum HALIGN : int32_t { HALIGN_LEFT = 0, HALIGN_CENTER = 1, HALIGN_RIGHT = 2 };
    enum VALIGN : int32_t { VALIGN_TOP = 0, VALIGN_CENTER = 1, VALIGN_BOTTOM = 2 };

    struct PICTURE {
        SAFEID decal;       // decal template
        int32_t frame = 0;
        float scale = 1.0f;
        float width = 0.0f;   // glyph units
        float yOffset = 0.0f; // glyph units
        bool tinted = true;
    };
    // Values of one tag kind in text order; the open depth counts the prefix's run.
    template <class T> struct RUNLIST {
        T values[kSlots];
        uint32_t count = 0;
        uint32_t depth = 0;
        bool overflowReported = false;
    };

    explicit TEXTRESOURCE(TEXTMASTER* font);
    ~TEXTRESOURCE() override;

    void OnAcquire() override;
    void Release() override;
    void OnActivate() override;
    void Deactivate() override;
    void Step() override;
    void SetPosition(const VECTOR3& p) override;
    using ATTACHABLERESOURCE::SetPosition;

    // At most kMaxChars characters (the rest of a longer text is dropped), stored now; the tags are
    // read by the next step.
    void SetText(const char16_t* text);
    // Shows a text from outside the packs (player names and the like) untagged, whatever the flag.
    void SetLiteralText(const char16_t* text);
    void SetBaseColor(const RGB& color) { m_baseColor = color; }
    void SetAlignment(int32_t horizontal, int32_t vertical);
    void SetLineSpacingFactor(float f) { m_lineSpacing = f; }
    // Takes effect at the next text change.
    void SetParseTags(bool on) { m_parseTags = on; }
    // Kept for the character decals' batching; the decals here draw one quad mesh each.
    void SetRenderGroup(void* group) { m_renderGroup = group; }
    // The render mask of the group's layer, given to every character decal so that the text is
    // drawn by the passes its layer is drawn by; 0 leaves each decal its template's mask.
    void SetRenderMask(uint32_t mask);
    uint32_t GetRenderMask() const { return m_renderMask; }
    void SetScreenPosition(float x, float y);
    // The box in screen units. A new size marks the scale changed (new line breaks at the next step);
    // an equal one changes nothing.
    void SetTextBox(float width, float height);
    void SetHighlight(uint32_t first, uint32_t count, const RGB& color);

    // Layout and line-breaker queries.
    // The width a character takes in glyph units: a picture its stated width, a run marker nothing,
    // a glyph outside the cell grid its advance, a cell glyph its cell width.
    float GetCharHorizontalSize(char16_t code);
    int32_t GetBreakWidth(char16_t code);

    const char16_t* Text() const { return m_text; }
    uint32_t CharacterCount() const { return m_charCount; }
    // The decal of a character position, or null.
    DECALRESOURCE* CharacterDecal(uint32_t position) const;
    int32_t CharacterCell(uint32_t position) const { return position < kSlots ? m_cells[position] : -1; }
    float CharacterSize(uint32_t position) const { return position < kSlots - 1 ? m_sizes[position] : 0.0f; }
    bool IsLineEnd(uint32_t position) const { return position < kSlots && m_lineEnds[position]; }
    uint32_t PictureCount() const { return m_pictureCount; }
    TEXTMASTER* Font() const { return m_font; }
    const RGB& BaseColor() const { return m_baseColor; }
    float LineSpacingFactor() const { return m_lineSpacing; }
    bool ParseTags() const { return m_parseTags; }
    bool Literal() const { return m_literal; }
    const VECTOR2& TextBox() const { return m_boxSize; }
    int32_t HAlign() const { return m_hAlign; }
    int32_t VAlign() const { return m_vAlign; }
    void* RenderGroup() const { return m_renderGroup; }
    uint32_t HighlightFirst() const { return m_highlightFirst; }
    uint32_t HighlightCount() const { return m_highlightCount; }
    const RGB& HighlightColor() const { return m_highlightColor; }

    // Tag handlers and the prefix of every parsed text.
    // The body is rewritten in place to what stays in the text: a marker character, a picture code,
    // or nothing.
    bool OnTag(int32_t kind, char16_t* body512, uint32_t position) override;
    void GetPrefixText(char16_t* prefix512, char16_t* scratch512) override;
    const char16_t* GetOpenTagChars() override { return u"{&!%"; }
    const char16_t* GetCloseTagChars() override { return u"};;;"; }

private:
    struct LAYOUTAXES;

    void PrepareText();
    void ComputeLineBreaks();
    void BuildCharacterDecals();
    void LayoutCharacters();
    void Recolor();
    bool TakeLayoutChanges();
    bool TakeColorChanges();
    void ReleaseDecal(uint32_t position);
    DECALRESOURCE* PictureDecal(uint32_t n);
    void GlyphDecal(uint32_t position, const FONTGLYPH& g, const RGB& color, float alpha);
    void StyleNewDecal(DECALRESOURCE* d, const RGB* color, float alpha, int32_t frame);
    float TextHeight() const;
    float LineWidth(uint32_t from);
    float CharWidth(char16_t c);
    float CharYOffset(char16_t c);
    LAYOUTAXES Axes() const;
    void PlaceCharacter(uint32_t i, const VECTOR3& pen, const LAYOUTAXES& axes);

    bool PictureTag(char16_t* body);
    bool ColorTag(char16_t* body);
    bool OpacityTag(char16_t* body);
    bool SizeTag(char16_t* body, uint32_t position);
    template <class T> bool AppendRun(RUNLIST<T>& list, const T& value, const char* what);
    template <class T> bool CloseRun(RUNLIST<T>& list, const char* what);

    TEXTMASTER* m_font;
    char16_t m_text[kTextCapacity] = {};
    bool m_textChanged = true;
    bool m_parseTags = true;
    bool m_literal = false; // the current text shows untagged
    uint32_t m_charCount = 0;
    DECALRESOURCE* m_decals[kSlots] = {}; // acquired from the page or picture templates
    int32_t m_cells[kSlots];
    int32_t m_pages[kSlots];
    float m_sizes[kSlots - 1] = {};
    uint8_t m_lineEnds[kSlots] = {};
    PICTURE m_pictures[kMaxPictures];
    uint32_t m_pictureCount = 0;
    RUNLIST<RGB> m_colors;
    RUNLIST<float> m_opacities;
    RUNLIST<float> m_runSizes;
    RGB m_baseColor{255, 255, 255};
    uint32_t m_highlightFirst = 0;
    uint32_t m_highlightCount = 0;
    RGB m_highlightColor;
    int32_t m_hAlign = HALIGN_CENTER;
    int32_t m_vAlign = VALIGN_CENTER;
    float m_lineSpacing = 1.0f;
    bool m_screen = true;
    VECTOR2 m_screenPos;
    VECTOR2 m_boxSize;
    bool m_boxOn = false;
    bool m_boxChanged = false;
    void* m_renderGroup = nullptr; // not owned
    uint32_t m_renderMask = 0;
    // The values the current layout and colours were made with.
    bool m_lastScreen = true;
    VECTOR2 m_lastScreenPos;
    int32_t m_lastHAlign = 3; // no alignment: the first step lays out
    int32_t m_lastVAlign = VALIGN_CENTER;
    float m_lastLineSpacing = 1.0f;
    RGB m_lastBaseColor{255, 255, 255};
};

} // namespace vossik
