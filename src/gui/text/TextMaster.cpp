// A bitmap font template ("TEXT"): the glyph table read from its characters data file (a ".fnt"
// text file or a UTF-16LE glyph list), spacing and scale values, and the decal templates that draw
// its pages.
#include "gui/text/TextMaster.h"

#include "core/interfaces/IResources.h"
#include "Resources/files/FileLoader.h"
#include "Resources/files/FileSystem.h"
#include "Resources/system/Resources.h"
#include "core/base/ErrorLog.h"
#include "gui/text/TextResource.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace vossik {

// Reads a font's glyphs from its characters data file and looks them up by character code.
// LoadCharacters picks one of two parsers, and both store through GlyphSlot: codes below
// kDirectGlyphs go in an array, higher ones in a map. GetGlyph later searches the same two tables
// and supplies substitutes. A path set before creation is only stored, and OnCreate loads it;
// after creation the setter loads at once. Shader names take a separate path: each is resolved to
// a decal id when set, and PageDecal hands that id out for a glyph's page.
ATTINFO TEXTMASTER::s_attributes[] = {
    VSK_ATT(TEXTMASTER, "ShaderNames", ATT_STRING, GetShaderNames, SetShaderNames, kMaxPages),
    VSK_ATT(TEXTMASTER, "SpacingHorizontal", ATT_FLOAT, GetSpacingHorizontal, SetSpacingHorizontal),
    VSK_ATT(TEXTMASTER, "SpacingVertical", ATT_FLOAT, GetSpacingVertical, SetSpacingVertical),
    VSK_ATT(TEXTMASTER, "BaseLine", ATT_FLOAT, GetBaseLine, SetBaseLine),
    VSK_ATT(TEXTMASTER, "VerticalOffset", ATT_FLOAT, GetVerticalOffset, SetVerticalOffset),
    VSK_ATT(TEXTMASTER, "DefaultHeight", ATT_FLOAT, GetDefaultHeight, SetDefaultHeight),
    VSK_ATT(TEXTMASTER, "GlobalScaleFactor", ATT_FLOAT, GetGlobalScaleFactor, SetGlobalScaleFactor),
    VSK_ATT(TEXTMASTER, "CharactersDataFile", ATT_STRING, GetCharactersDataFile, SetCharactersDataFile),
    ATTINFO{},
};

void TEXTMASTER::InstallClassTables() { runner::TEXTMASTER.attributes = s_attributes; }

namespace {

const char* const kBadFontFile = "TEXTMASTER::ParseFntText - bad font file";

bool IsFntSeparator(char c) { return c == '\n' || c == ',' || c == '=' || c == ' '; }

// The tokens of a ".fnt" text: a token runs to the next line feed, comma, equals sign or space;
// runs of those are skipped after it. Carriage returns are ordinary characters.
class FNTREADER {
public:
    // Only the pointer is kept, so the text must be zero-terminated and outlive the reader.
    explicit FNTREADER(const char* text) : m_pos(text) {}

    // The first word runs to any blank, so the header's "info" is found whatever follows it.
    void FirstWord(std::string& out)
    {
        // The end test must come first: strchr also matches the terminating zero, so without it
        // the loop would run past the end of the text.
        while (*m_pos && std::strchr(" \t\r\n\v\f", *m_pos))
            ++m_pos;
        const char* start = m_pos;
        while (*m_pos && !std::strchr(" \t\r\n\v\f", *m_pos))
            ++m_pos;
        out.assign(start, m_pos);
        SkipSeparators();
    }
    // False at the end of the text (no token left).
    bool Next(std::string& out)
    {
        if (!*m_pos)
            return false;
        const char* start = m_pos;
        // "padding=1,2,3,4" comes out as five tokens: the key, then its four values.
        while (*m_pos && !IsFntSeparator(*m_pos))
            ++m_pos;
        out.assign(start, m_pos);
        SkipSeparators();
        return true;
    }
    // Skips tokens up to and past the one equal to key; false at the end of the text.
    bool Find(const char* key)
    {
        // Whole tokens are compared, so looking for "char" passes over "chars". The search only
        // moves forward, so callers must ask for keys in file order.
        std::string token;
        while (Next(token))
            if (token == key)
                return true;
        return false;
    }
    // Skips one token (a key before its value).
    bool Skip()
    {
        std::string token;
        return Next(token);
    }
    // A number with nothing after it but a carriage return.
    bool Float(float& out)
    {
        std::string token;
        if (!Next(token) || token.empty())
            return false;
        char* end = nullptr;
        out = std::strtof(token.c_str(), &end);
        // An end pointer still at the start means no number was read. "32\r", the last value of a
        // line ending in CR LF, passes; "32px" does not.
        return end != token.c_str() && (!*end || (end[0] == '\r' && !end[1]));
    }
    bool Integer(long long& out)
    {
        std::string token;
        if (!Next(token) || token.empty())
            return false;
        char* end = nullptr;
        out = std::strtoll(token.c_str(), &end, 10);
        return end != token.c_str() && (!*end || (end[0] == '\r' && !end[1]));
    }

private:
    void SkipSeparators()
    {
        // A run of separators counts as one, so an empty value yields no token: "a= b=3" reads as
        // a, b, 3.
        while (*m_pos && IsFntSeparator(*m_pos))
            ++m_pos;
    }
    const char* m_pos;
};

// A value the glyph sizes may be divided by.
bool Divisor(float v) { return v != 0.0f && std::isfinite(v); }

// The character as UTF-8, for reports.
std::string Utf8(uint32_t c)
{
    std::string s;
    if (c < 0x80) {
        s += char(c);
    } else if (c < 0x800) {
        s += char(0xC0 | (c >> 6));
        s += char(0x80 | (c & 0x3F));
    } else {
        // Three bytes carry 4 + 6 + 6 bits: 0x20AC becomes E2 82 AC.
        s += char(0xE0 | (c >> 12));
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    }
    return s;
}

} // namespace

TEXTMASTER::TEXTMASTER(const char* shortName, RESOURCEMANAGER* manager) : ATTACHABLEMASTER(shortName, manager) {}

TEXTMASTER::~TEXTMASTER() = default;

// A copy of a font is a text drawn in it.
RESOURCE* TEXTMASTER::CreateNewCopy() { return new TEXTRESOURCE(this); }

bool TEXTMASTER::CopyFrom(CMDBASE* other)
{
    auto* source = dynamic_cast<TEXTMASTER*>(other);
    if (!source || !ATTACHABLEMASTER::CopyFrom(other))
        return false;
    // SetShaderNames only ever grows the list, so without this clearing a source with fewer pages
    // would leave old names and decals behind its own.
    m_shaderNames.clear();
    for (SAFEID& id : m_pageDecals)
        id.Reset();
    SetSpacingHorizontal(source->m_spacingHorizontal);
    SetSpacingVertical(source->m_spacingVertical);
    SetBaseLine(source->m_baseLine);
    SetVerticalOffset(source->m_verticalOffset);
    SetDefaultHeight(source->m_defaultHeight);
    SetGlobalScaleFactor(source->m_globalScaleFactor);
    // The glyphs are not copied: a template already created reads the source's file again here,
    // any other when it is created.
    SetCharactersDataFile(source->m_charactersDataFile);
    for (int32_t i = 0; i < source->ShaderNameCount(); ++i)
        SetShaderNames(i, source->m_shaderNames[size_t(i)]);
    return true;
}

// The glyphs load once the template's attributes are all read.
void TEXTMASTER::OnCreate()
{
    ATTACHABLEMASTER::OnCreate();
    LoadCharacters();
}

void TEXTMASTER::SetCharactersDataFile(const LITESTRING& path)
{
    // Stored before the load, because LoadCharacters takes the path from the member.
    m_charactersDataFile = path;
    if (flags & kCmdBaseCreated)
        LoadCharacters();
}

const LITESTRING& TEXTMASTER::GetShaderNames(int32_t index) const
{
    // The return is a reference, so the empty name has to outlive the call.
    static const LITESTRING kEmpty;
    return index >= 0 && index < ShaderNameCount() ? m_shaderNames[size_t(index)] : kEmpty;
}

void TEXTMASTER::SetShaderNames(int32_t index, const LITESTRING& shaderName)
{
    if (index < 0 || index >= kMaxPages) {
        ERRORLOG::LogError("%s> page %d of font %s is out of range", "TEXTMASTER::SetShaderNames", index, ShortName());
        return;
    }
    // Pages skipped over get empty names: setting page 3 on an empty list makes four entries, the
    // first three empty.
    if (ShaderNameCount() <= index)
        m_shaderNames.resize(size_t(index) + 1);
    m_shaderNames[size_t(index)] = shaderName;
    // Reset before the lookup, so an empty name or one without a decal leaves the page with none
    // instead of the previous one.
    m_pageDecals[index].Reset();
    if (!g_Resources || !*shaderName.CStr())
        return;
    auto* registry = static_cast<RESOURCES*>(g_Resources);
    if (RESOURCEMASTER* decal = FindMasterInManager(shaderName.CStr(), registry->FindManager("DECL")))
        m_pageDecals[index] = decal->id;
    // The result is dropped; the call is made only so that the material gets resolved too.
    FindMasterInManager(shaderName.CStr(), registry->FindManager("SHDR"));
}

SAFEID TEXTMASTER::PageDecal(int32_t page) const
{
    // Glyphs keep their page as a byte, 0 to 255, so a data file can name pages beyond the array.
    return page >= 0 && page < kMaxPages ? m_pageDecals[page] : SAFEID();
}

const FONTGLYPH* TEXTMASTER::GetGlyph(uint32_t code)
{
    if (code < uint32_t(kDirectGlyphs)) {
        FONTGLYPH& g = m_glyphs[code];
        // Width 0 marks an unused entry of the array; the map below goes by presence instead.
        if (g.width != 0.0f)
            return &g;
        if (code == '\t') {
            // The copy stays in the tab's slot, so later lookups find it directly and ListGlyphs
            // lists it if the space has a width. It does not follow later changes to the space.
            g = m_glyphs[' '];
            return &g;
        }
    } else if (code <= 0xFFFF) {
        auto it = m_highGlyphs.find(uint16_t(code));
        if (it != m_highGlyphs.end())
            return &it->second;
    }
    // Tested after the tables, so an entry the font does hold for one of these codes is returned.
    if (code == '\n' || code == '\r' || (code >= 0xFFC0 && code <= 0xFFFF))
        return nullptr;
    if (m_glyphs['_'].height != 0.0f)
        return &m_glyphs['_'];
    ERRORLOG::LogError("Unknown character: %s (unicode: 0x%X)", Utf8(code).c_str(), unsigned(code));
    return nullptr;
}

// Pointers from GetGlyph into the map dangle after this; those into the array stay valid but show
// empty entries.
void TEXTMASTER::ClearGlyphs()
{
    m_glyphs.fill(FONTGLYPH{});
    m_highGlyphs.clear();
}

FONTGLYPH& TEXTMASTER::GlyphSlot(uint16_t code)
{
    // Asking for a high code that is not in the map inserts an empty entry, which GetGlyph then
    // returns as found. Use this to fill a glyph, not to test for one.
    return code < kDirectGlyphs ? m_glyphs[code] : m_highGlyphs[code];
}

std::vector<std::pair<uint16_t, FONTGLYPH>> TEXTMASTER::ListGlyphs() const
{
    std::vector<std::pair<uint16_t, FONTGLYPH>> out;
    for (int c = 0; c < kDirectGlyphs; ++c)
        if (m_glyphs[size_t(c)].width != 0.0f)
            out.emplace_back(uint16_t(c), m_glyphs[size_t(c)]);
    // The map is sorted and holds only codes from kDirectGlyphs up, so appending it keeps the
    // whole list in code order.
    for (const auto& [code, g] : m_highGlyphs)
        out.emplace_back(code, g);
    return out;
}

void TEXTMASTER::LoadCharacters()
{
    const char* path = m_charactersDataFile.CStr();
    // Without a path the table is left alone, so glyphs filled in by code, as for the default
    // font, survive.
    if (!*path)
        return;
    ClearGlyphs();
    std::unique_ptr<FILELOADER> loader(DataFileExists(path) ? RESOURCEPLUGINS.FILELOADER() : nullptr);
    if (!loader || !loader->Open(path)) {
        ERRORLOG::LogError("could not open font data file '%s' for font '%s'", path, ShortName());
        return;
    }
    const int size = loader->GetSize();
    // An empty file gives null here: as ".fnt" text it is then reported as bad, as a glyph list it
    // yields no glyphs and no report.
    const uint8_t* data = size > 0 ? loader->GetFileInBuffer() : nullptr;
    if (std::strstr(path, ".fnt")) {
        // The buffer ends with two zero bytes.
        ParseFntText(data ? reinterpret_cast<const char*>(data) : "");
    } else {
        ParseGlyphList(data, data ? size_t(size) : 0);
    }
}

bool TEXTMASTER::ParseFntText(const char* text)
{
    FNTREADER in(text);
    std::string word;
    in.FirstWord(word);
    if (word != "info") {
        ERRORLOG::LogError("%s", kBadFontFile);
        return false;
    }
    float pad[4] = {};
    float lineHeight = 0.0f, base = 0.0f, scaleW = 0.0f, scaleH = 0.0f;
    long long count = 0;
    // The order is part of the format, since Find never goes back. For "chars count=95", Find
    // passes "chars", Skip passes "count" and Integer reads 95.
    const bool header = in.Find("padding") && in.Float(pad[0]) && in.Float(pad[1]) && in.Float(pad[2]) &&
                        in.Float(pad[3]) && in.Find("lineHeight") && in.Float(lineHeight) && in.Find("base") &&
                        in.Float(base) && in.Find("scaleW") && in.Float(scaleW) && in.Find("scaleH") &&
                        in.Float(scaleH) && in.Find("chars") && in.Skip() && in.Integer(count);
    // A zero line height or texture side would divide every glyph by zero.
    if (!header || !Divisor(lineHeight) || !Divisor(scaleW) || !Divisor(scaleH)) {
        ERRORLOG::LogError("%s", kBadFontFile);
        return false;
    }
    // With a line height of 32, a padding of 8 is kept as 0.25.
    for (int i = 0; i < 4; ++i)
        m_padding[i] = pad[i] / lineHeight;
    m_base = base / lineHeight;
    // A count larger than the file's glyphs ends in the failure below; zero or less reads none and
    // still succeeds.
    for (long long n = 0; n < count; ++n) {
        long long id = 0, page = 0;
        // Fields after the page need no reading: the next Find("char") passes over them.
        float x = 0, y = 0, w = 0, h = 0, xo = 0, yo = 0, xa = 0;
        // Key and value pairs in a fixed order; the keys are not checked.
        const bool ok = in.Find("char") && in.Skip() && in.Integer(id) && in.Skip() && in.Float(x) && in.Skip() &&
                        in.Float(y) && in.Skip() && in.Float(w) && in.Skip() && in.Float(h) && in.Skip() &&
                        in.Float(xo) && in.Skip() && in.Float(yo) && in.Skip() && in.Float(xa) && in.Skip() &&
                        in.Integer(page);
        if (!ok) {
            ERRORLOG::LogError("%s", kBadFontFile);
            return false;
        }
        FONTGLYPH g;
        g.width = w / lineHeight;
        g.height = h / lineHeight;
        g.xOffset = xo / lineHeight;
        g.yOffset = yo / lineHeight;
        g.xAdvance = xa / lineHeight;
        g.page = uint8_t(page & 0xFF);
        g.cell = -1;
        // On a texture 256 wide, x = 64 and w = 32 give left 0.25 and right 0.375.
        g.left = x / scaleW;
        g.top = y / scaleH;
        g.right = (x + w) / scaleW;
        g.bottom = (y + h) / scaleH;
        // A repeated id overwrites the earlier glyph, whereas the glyph list keeps the first.
        GlyphSlot(uint16_t(id & 0xFFFF)) = g;
    }
    return true;
}

void TEXTMASTER::ParseGlyphList(const uint8_t* bytes, size_t size)
{
    // The byte-order mark is skipped; an odd last byte is not a character.
    std::u16string text;
    // Low byte first: 41 00 is 0x0041. Seven bytes give two characters, from bytes 2 to 5.
    for (size_t i = 2; bytes && i + 1 < size; i += 2)
        text += char16_t(bytes[i] | (bytes[i + 1] << 8));
    std::vector<bool> seen(0x10000, false);
    int line = 0;
    size_t start = 0;
    while (start < text.size() && line < kMaxGlyphListLines) {
        size_t end = text.find(u'\n', start);
        if (end == std::u16string::npos)
            end = text.size();
        const std::u16string row = text.substr(start, end - start);
        // After a last line without a line feed this is one past the size, which ends the loop.
        start = end + 1;
        if (row.empty())
            continue;
        // Empty rows are not counted but rejected ones are, so a reported number can be lower than
        // the line's place in the file.
        ++line;
        const char16_t code = row[0];
        if (seen[code]) {
            ERRORLOG::LogError("TEXTMASTER %s Char 0x%04X has duplicated information! (line %d)", ShortName(),
                               unsigned(code), line);
            continue;
        }
        std::vector<std::string> fields(1);
        // Starts past the character and the one after it, so the comma's own line is not split at
        // its first character.
        for (size_t i = 2; i < row.size(); ++i) {
            if (row[i] == u',')
                fields.emplace_back();
            else
                fields.back() += char(row[i] < 0x80 ? row[i] : '?');
        }
        if (row.size() < 2 || fields.size() != 4) {
            ERRORLOG::LogError("TEXTMASTER %s Char 0x%04X has incorrect format!", ShortName(), unsigned(code));
            continue;
        }
        // Marked only once the line is accepted, so a malformed line does not block a later good
        // one for the same character.
        seen[code] = true;
        FONTGLYPH g;
        g.page = uint8_t(std::strtol(fields[0].c_str(), nullptr, 10) & 0xFF);
        g.cell = int32_t(std::strtol(fields[1].c_str(), nullptr, 10));
        g.width = std::strtof(fields[2].c_str(), nullptr);
        // Conversion stops at a trailing carriage return. "A 0,33,0.5,0" gives page 0, cell 33,
        // width 0.5 and offset 0; a field without a number reads as 0.
        g.yOffset = std::strtof(fields[3].c_str(), nullptr);
        // Grid glyphs: one line high, drawn from the pen, advancing by their width.
        g.height = 1.0f;
        g.xAdvance = g.width;
        GlyphSlot(code) = g;
    }
}

} // namespace vossik
