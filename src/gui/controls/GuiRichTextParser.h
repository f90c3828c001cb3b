#pragma once
#include "core/base/Rgb.h"
#include "core/objects/SafeId.h"
#include "gui/text/TextMaster.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vossik {

class GUIRICHTEXTMASTER;

// A rich text as its tags read: the characters in order (glyphs, line breaks, pictures), the
// pictures' descriptions, and for each tag kind the value set at a character index. The layout,
// placement and reveal of the rich text control walk it; the parser below fills it.
struct RICHTEXTCONTENT {
    static constexpr uint16_t kPoolBreak = 0xFFFE;   // a line feed: no decal
    static constexpr uint16_t kPoolPicture = 0xFFFF; // a picture: a decal of its own template
    static constexpr uint16_t kPoolNone = 0xFFFD;    // a glyph page without a list of its own
    static constexpr char16_t kPictureCode = 0xFFFF;

    struct PICTUREDESC {
        SAFEID decal; // decal template
        float margin = 0.0f;
        float anchor = 0.0f;
        float size = 1.0f;
        int16_t frame = 0;
        int16_t tinted = 1;
    };
    struct NODE {
        SAFEID decal;          // the decal shown for it; set by the control, never by the parser
        FONTGLYPH glyph;       // a copy: a font reloading its table leaves shown texts intact
        bool hasGlyph = false; // none for a picture or a line break
        int32_t picture = -1;  // index into the pictures
        char16_t code = 0;
        uint16_t pool = kPoolNone; // decal pool list: font x 10 + glyph page, or one of the marks above
        int32_t index = 0;         // character index, equal to the node's position in the list
        uint8_t font = 0;
    };

    std::vector<NODE> nodes;
    std::vector<PICTUREDESC> pictures;
    std::map<int32_t, float> opacityMap, scaleMap;
    std::map<int32_t, RGB> colorMap;
    std::map<int32_t, int32_t> alignMap, fontMap, pictureMap;
    std::multimap<int32_t, SAFEID> runMap, runoMap; // scripts run as the reveal passes an index
    std::map<int32_t, SAFEID> runcMap;              // a script in force from an index on (unset: none)
    std::set<int32_t> breaks;                       // the indices that start a paragraph

    void Clear();
};

// Reads tagged UTF-16 text ("<:name,args>": br, str, eval, runo, runc, run, decal, color, op,
// align, scale, font) into a content. Localised parts (str) and script values (eval) are read
// in place, up to eight deep and 4096 expansions a text; a script value may not run scripts or
// evaluate further values; a text stops at 2^18 characters. An unknown or unclosed tag shows as
// text without its "<". Bad tags are logged and the parse goes on. Main thread only.
class RICHTEXTPARSER {
public:
    static constexpr int kMaxNesting = 8; // str and eval inside each other

    // The template gives the values at index 0, the fonts and the line-feed switch; the context
    // is the control that script values are evaluated for.
    RICHTEXTPARSER(const GUIRICHTEXTMASTER& t, const SAFEID& context) : m_template(t), m_context(context) {}

    // Empties 'out' and reads 'text' into it, in the first font (which may be null: its
    // characters are then dropped). A break at or after the last node is dropped so it adds no
    // empty line at the end.
    void Parse(std::u16string_view text, TEXTMASTER* firstFont, RICHTEXTCONTENT& out);

private:
    void ParseText(std::u16string_view source, int depth, bool fromEval);
    bool Tag(std::u16string_view source, size_t& at, int depth, bool fromEval);
    void AppendCharacter(char16_t c);
    void StrTag(const std::string& args, int depth, bool fromEval);
    void EvalTag(const std::string& args, int depth);
    void ScriptTag(int kind, const std::string& args);
    void DecalTag(const std::string& args);

    const GUIRICHTEXTMASTER& m_template;
    SAFEID m_context;
    RICHTEXTCONTENT* m_out = nullptr; // during Parse only
    int32_t m_parseIndex = 0;
    int32_t m_parseFont = 0;
    int32_t m_expansions = 0;
    TEXTMASTER* m_currentFont = nullptr;
};

} // namespace vossik
