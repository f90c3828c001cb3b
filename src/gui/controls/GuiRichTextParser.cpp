// The rich text's tag parser: tagged UTF-16 text into the character list and the maps of values by
// character index. Localised parts and script values are read in place, as if they stood in the
// text, within a nesting and an expansion bound.
#include "gui/controls/GuiRichTextParser.h"

#include "Resources/system/ResourceManager.h"
#include "Resources/system/Resources.h"
#include "Resources/kinds/UniStringsManager.h"
#include "Resources/kinds/UniStringsMaster.h"
#include "core/objects/CmdMgr.h"
#include "core/base/ErrorLog.h"
#include "core/objects/SResult.h"
#include "core/objects/ScriptValue.h"
#include "gui/controls/GuiRichText.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vossik {

namespace {

// Expansions of str and eval in one text; a text whose parts refer to each other several times
// would otherwise grow exponentially within the nesting bound.
constexpr int kMaxExpansions = 4096;
// Characters of one text; the rest of a longer one is dropped.
constexpr size_t kMaxNodes = 1u << 18;

enum TAGKIND { TAG_BR, TAG_STR, TAG_EVAL, TAG_RUNO, TAG_RUNC, TAG_RUN, TAG_DECAL, TAG_COLOR, TAG_OP, TAG_ALIGN,
               TAG_SCALE, TAG_FONT };

struct TAGNAME {
    std::u16string_view name;
    TAGKIND kind;
};

// Compared on their own length in this order, so "runo" and "runc" come before "run".
constexpr TAGNAME kTags[] = {
    {u"br", TAG_BR},       {u"str", TAG_STR},     {u"eval", TAG_EVAL}, {u"runo", TAG_RUNO},
    {u"runc", TAG_RUNC},   {u"run", TAG_RUN},     {u"decal", TAG_DECAL}, {u"color", TAG_COLOR},
    {u"op", TAG_OP},       {u"align", TAG_ALIGN}, {u"scale", TAG_SCALE}, {u"font", TAG_FONT},
};

// Splits a tag's arguments on spaces; runs of spaces give no empty fields.
std::vector<std::string> Fields(const std::string& args)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < args.size()) {
        while (i < args.size() && args[i] == ' ')
            ++i;
        const size_t start = i;
        while (i < args.size() && args[i] != ' ')
            ++i;
        if (i > start)
            out.push_back(args.substr(start, i - start));
    }
    return out;
}

// A colour channel from a decimal field, clamped to 0-255 (a bad field reads as 0).
uint8_t Channel(const std::string& field)
{
    const long v = std::strtol(field.c_str(), nullptr, 10);
    return uint8_t(std::clamp(v, 0L, 255L));
}

// The resource manager with the four-letter tag, or null before the registry exists.
RESOURCEMANAGER* ManagerByTag(const char* tag)
{
    RESOURCES* registry = RESOURCES::Instance();
    return registry ? registry->FindManager(tag) : nullptr;
}

} // namespace

void RICHTEXTCONTENT::Clear()
{
    nodes.clear();
    pictures.clear();
    opacityMap.clear();
    scaleMap.clear();
    colorMap.clear();
    alignMap.clear();
    fontMap.clear();
    pictureMap.clear();
    runMap.clear();
    runoMap.clear();
    runcMap.clear();
    breaks.clear();
}

// Every map starts with the template's value at index 0, and index 0 starts a paragraph.
void RICHTEXTPARSER::Parse(std::u16string_view text, TEXTMASTER* firstFont, RICHTEXTCONTENT& out)
{
    out.Clear();
    m_out = &out;
    out.alignMap[0] = m_template.alignment;
    out.colorMap[0] = m_template.color;
    out.opacityMap[0] = 1.0f;
    out.scaleMap[0] = 1.0f;
    out.fontMap[0] = 0;
    out.breaks.insert(0);
    m_currentFont = firstFont;
    m_parseFont = 0;
    m_parseIndex = 0;
    m_expansions = 0;
    ParseText(text, 0, false);
    if (out.nodes.empty())
        out.breaks.clear();
    else
        out.breaks.erase(out.breaks.lower_bound(out.nodes.back().index), out.breaks.end());
    m_out = nullptr;
}

// Reads characters and tags; depth counts the str and eval expansions this text is inside, and
// fromEval marks text that came out of a script value (which may not run scripts). A carriage
// return is ignored, and a line feed at the very start of the text adds no empty first line.
void RICHTEXTPARSER::ParseText(std::u16string_view source, int depth, bool fromEval)
{
    size_t i = 0;
    while (i < source.size() && m_out->nodes.size() < kMaxNodes) {
        const char16_t c = source[i];
        if (c == u'<' && i + 1 < source.size() && source[i + 1] == u':') {
            // An unknown tag loses its "<" and shows the rest.
            if (!Tag(source, i, depth, fromEval))
                ++i;
            continue;
        }
        ++i;
        if (c == u'\r')
            continue;
        if (c == u'\n') {
            if (m_template.ignoreBreakLine || m_out->breaks.count(m_parseIndex))
                continue;
            RICHTEXTCONTENT::NODE n;
            n.code = u'\n';
            n.pool = RICHTEXTCONTENT::kPoolBreak;
            n.index = m_parseIndex;
            n.font = uint8_t(m_parseFont);
            m_out->nodes.push_back(n);
            m_out->breaks.insert(m_parseIndex++);
            continue;
        }
        AppendCharacter(c);
    }
}

// A character the current font has no glyph for is dropped. The pool is one list per font page
// (font * 10 + page), so a decal is reused only for the same texture.
void RICHTEXTPARSER::AppendCharacter(char16_t c)
{
    const FONTGLYPH* g = m_currentFont ? m_currentFont->GetGlyph(c) : nullptr;
    if (!g)
        return;
    RICHTEXTCONTENT::NODE n;
    n.glyph = *g;
    n.hasGlyph = true;
    n.code = c;
    n.pool = g->page < TEXTMASTER::kMaxPages ? uint16_t(m_parseFont * 10 + g->page) : RICHTEXTCONTENT::kPoolNone;
    n.index = m_parseIndex++;
    n.font = uint8_t(m_parseFont);
    m_out->nodes.push_back(n);
}

// Reads the tag "<:name,args>" at 'at' and moves 'at' past it; false leaves 'at' where it was,
// and the caller then shows the text as it stands. Arguments are narrowed to bytes: a character
// past Latin-1 becomes '?', which no name or number holds.
bool RICHTEXTPARSER::Tag(std::u16string_view source, size_t& at, int depth, bool fromEval)
{
    const size_t nameAt = at + 2;
    const TAGNAME* found = nullptr;
    for (const TAGNAME& t : kTags)
        if (source.substr(nameAt, t.name.size()) == t.name) {
            found = &t;
            break;
        }
    if (!found)
        return false;
    // A script value never runs scripts or evaluates further values.
    if (fromEval && (found->kind == TAG_EVAL || found->kind == TAG_RUN || found->kind == TAG_RUNO ||
                     found->kind == TAG_RUNC))
        return false;
    const size_t comma = source.find(u',', nameAt + found->name.size());
    if (comma == std::u16string_view::npos)
        return false;
    const size_t close = source.find(u'>', comma + 1);
    if (close == std::u16string_view::npos)
        return false;
    std::string args;
    args.reserve(close - comma - 1);
    for (size_t k = comma + 1; k < close; ++k)
        args.push_back(source[k] < 0x100 ? char(source[k]) : '?');
    at = close + 1;
    // Most tags record a value at the index of the next character; br only consumes its tag.
    switch (found->kind) {
    case TAG_BR: break;
    case TAG_STR: StrTag(args, depth, fromEval); break;
    case TAG_EVAL: EvalTag(args, depth); break;
    case TAG_RUNO:
    case TAG_RUNC:
    case TAG_RUN: ScriptTag(found->kind, args); break;
    case TAG_DECAL: DecalTag(args); break;
    case TAG_COLOR: {
        const std::vector<std::string> f = Fields(args);
        if (f.size() >= 3)
            m_out->colorMap[m_parseIndex] = RGB(Channel(f[0]), Channel(f[1]), Channel(f[2]));
        break;
    }
    case TAG_OP: m_out->opacityMap[m_parseIndex] = std::strtof(args.c_str(), nullptr); break;
    case TAG_ALIGN:
        if (args.find("center") != std::string::npos)
            m_out->alignMap[m_parseIndex] = 1;
        else if (args.find("left") != std::string::npos)
            m_out->alignMap[m_parseIndex] = 0;
        else if (args.find("right") != std::string::npos)
            m_out->alignMap[m_parseIndex] = 2;
        break;
    case TAG_SCALE: m_out->scaleMap[m_parseIndex] = std::strtof(args.c_str(), nullptr); break;
    case TAG_FONT: {
        const long index = std::strtol(args.c_str(), nullptr, 10);
        if (index >= 0 && index < GUIRICHTEXTMASTER::kFonts) {
            m_parseFont = int32_t(index);
            m_currentFont = m_template.Font(m_parseFont);
            m_out->fontMap[m_parseIndex] = m_parseFont;
        }
        break;
    }
    }
    return true;
}

// Inserts a localised string, parsed as if it stood in the text; a missing name shows
// "[Not Found]" so the gap is visible on the screen.
void RICHTEXTPARSER::StrTag(const std::string& args, int depth, bool fromEval)
{
    if (depth + 1 > kMaxNesting || ++m_expansions > kMaxExpansions) {
        ERRORLOG::LogError("GUIRICHTEXT: Tag error, '<:str,': nesting too deep '%s'", args.c_str());
        return;
    }
    UNISTRINGSMANAGER* strings = UNISTRINGSMANAGER::Instance();
    auto* found = strings ? dynamic_cast<UNISTRINGSMASTER*>(strings->FindMaster(args.c_str())) : nullptr;
    // The template's text is copied: a script run later may change it, not this parse.
    const std::u16string inserted = found && found->GetText().CStr() ? found->GetText().CStr() : u"[Not Found]";
    ParseText(inserted, depth + 1, fromEval);
}

// Evaluates a script expression and inserts its value as text; the inserted text may hold tags,
// but none that run scripts or evaluate again (fromEval). Other result kinds are logged and show
// nothing.
void RICHTEXTPARSER::EvalTag(const std::string& args, int depth)
{
    if (depth + 1 > kMaxNesting || ++m_expansions > kMaxExpansions) {
        ERRORLOG::LogError("GUIRICHTEXT: Tag error, '<:eval,': nesting too deep '%s'", args.c_str());
        return;
    }
    SRESULT result;
    if (g_CmdMgr)
        g_CmdMgr->EvalScriptString(result, GetDefaultScriptType(), args.c_str(), m_context);
    std::u16string shown;
    char number[64];
    switch (result.Kind()) {
    case SRKIND::INT:
        std::snprintf(number, sizeof number, "%d", int(result.GetInt()));
        shown.assign(number, number + std::strlen(number));
        break;
    case SRKIND::FLOAT:
        std::snprintf(number, sizeof number, "%f", double(result.GetFloat()));
        shown.assign(number, number + std::strlen(number));
        break;
    case SRKIND::UNICODESTRING:
        if (const char16_t* s = result.GetUnicodeString())
            shown = s;
        break;
    default:
        ERRORLOG::LogError("GUIRICHTEXT: The script value can't be displayed: (type:%s)",
                           SRKindName(result.KindCode()));
        return;
    }
    ParseText(shown, depth + 1, true);
}

// Records a script for a character index: run (every reveal), runo (only a reveal character by
// character) or runc (run on each revealed character's decal from that index on; an empty name
// ends it).
void RICHTEXTPARSER::ScriptTag(int kind, const std::string& args)
{
    RESOURCEMANAGER* scripts = ManagerByTag("SCRI");
    RESOURCEMASTER* found = scripts && !args.empty() ? scripts->FindMaster(args.c_str()) : nullptr;
    if (kind == TAG_RUNC) {
        if (args.empty())
            m_out->runcMap[m_parseIndex] = SAFEID();
        else if (found)
            m_out->runcMap[m_parseIndex] = found->id;
        else
            ERRORLOG::LogError("GUIRICHTEXT: Tag error, '<:runc,': SCRIPTMASTER:'%s' Not found", args.c_str());
        return;
    }
    if (!found) {
        if (kind == TAG_RUNO)
            ERRORLOG::LogError("GUIRICHTEXT:  Tag error, '<:runo,': SCRIPTMASTER:'%s' Not found", args.c_str());
        else
            ERRORLOG::LogError("GUIRICHTEXT:  Tag error, '<:run,': SCRIPTMASTER:'%s' Not found", args.c_str());
        return;
    }
    (kind == TAG_RUNO ? m_out->runoMap : m_out->runMap).emplace(m_parseIndex, found->id);
}

// A picture: "<:decal,name frame size margin anchor [tinted]>". It takes a node of its own, so
// it is laid out, revealed and clipped like a character; size is in font units, margin a share
// of the size on each side, anchor how far below the baseline it reaches.
void RICHTEXTPARSER::DecalTag(const std::string& args)
{
    const std::vector<std::string> f = Fields(args);
    if (f.size() < 5)
        return;
    RESOURCEMASTER* t = FindMasterInManager(f[0].c_str(), ManagerByTag("DECL"));
    if (!t) {
        ERRORLOG::LogError("GUIRICHTEXT: Tag error, '<:decal,': decal resource '%s' not found", f[0].c_str());
        return;
    }
    RICHTEXTCONTENT::PICTUREDESC p;
    p.decal = t->id;
    p.frame = int16_t(std::clamp(std::strtol(f[1].c_str(), nullptr, 10), -32768L, 32767L));
    p.size = std::strtof(f[2].c_str(), nullptr);
    p.margin = std::strtof(f[3].c_str(), nullptr);
    p.anchor = std::strtof(f[4].c_str(), nullptr);
    if (f.size() > 5)
        p.tinted = int16_t(std::strtol(f[5].c_str(), nullptr, 10) != 0);
    m_out->pictures.push_back(p);
    RICHTEXTCONTENT::NODE n;
    n.code = RICHTEXTCONTENT::kPictureCode;
    n.pool = RICHTEXTCONTENT::kPoolPicture;
    n.picture = int32_t(m_out->pictures.size() - 1);
    n.index = m_parseIndex;
    n.font = uint8_t(m_parseFont);
    m_out->nodes.push_back(n);
    m_out->pictureMap[m_parseIndex++] = n.picture;
}

} // namespace vossik
