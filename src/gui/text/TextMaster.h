#pragma once
#include "Resources/system/AttachableMaster.h"
#include "core/objects/AttInfo.h"
#include "core/objects/EngineRunners.h"
#include "core/text/LiteString.h"
#include "core/objects/SafeId.h"

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace vossik {

// One glyph of a bitmap font; lengths in line-height units (1.0 is one line). A grid glyph
// (cell >= 0) shows that frame of its page's material; cell -1 carries its own texture rectangle.
struct FONTGLYPH {
    float width = 0.0f; // 0: the entry is empty
    float height = 0.0f;
    float xOffset = 0.0f;
    float yOffset = 0.0f;
    float xAdvance = 0.0f;
    uint8_t page = 0;
    int32_t cell = -1;
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
};

// A bitmap font template ("TEXT"): the glyph table read from its characters data file (a ".fnt"
// text file or a UTF-16LE glyph list), spacing and scale values, and the decal templates that
// draw its pages. Its copies are text resources. Main thread only.
class TEXTMASTER : public ATTACHABLEMASTER {
public:
    static constexpr int kDirectGlyphs = 592; // code points found by indexing
    static constexpr int kMaxPages = 10;
    static constexpr int kMaxGlyphListLines = 4096;

    TEXTMASTER(const char* shortName, RESOURCEMANAGER* manager);
    ~TEXTMASTER() override;
    VSK_RUNNER_TYPE(runner::TEXTMASTER)

    RESOURCE* CreateNewCopy() override;
    // The attachable part, then the seven values and the shader names through their setters. The
    // page names are set again one by one, so each looks its decal up.
    bool CopyFrom(CMDBASE* other) override;
    void OnCreate() override;

    virtual void SetSpacingHorizontal(float v) { m_spacingHorizontal = v; }
    virtual void SetSpacingVertical(float v) { m_spacingVertical = v; }
    virtual void SetBaseLine(float v) { m_baseLine = v; }
    virtual void SetVerticalOffset(float v) { m_verticalOffset = v; }
    virtual void SetDefaultHeight(float v) { m_defaultHeight = v; }
    virtual void SetGlobalScaleFactor(float v) { m_globalScaleFactor = v; }
    // Reads the new file at once when the font is already created.
    virtual void SetCharactersDataFile(const LITESTRING& path);
    // Also resolves page index's decal template and the material of that name (both made on
    // demand where their kinds allow). An index outside 0-9 is reported and ignored.
    virtual void SetShaderNames(int32_t index, const LITESTRING& name);

    float GetSpacingHorizontal() const { return m_spacingHorizontal; }
    float GetSpacingVertical() const { return m_spacingVertical; }
    float GetBaseLine() const { return m_baseLine; }
    float GetVerticalOffset() const { return m_verticalOffset; }
    float GetDefaultHeight() const { return m_defaultHeight; }
    float GetGlobalScaleFactor() const { return m_globalScaleFactor; }
    const LITESTRING& GetCharactersDataFile() const { return m_charactersDataFile; }
    // Empty past the names set.
    const LITESTRING& GetShaderNames(int32_t index) const;
    int32_t ShaderNameCount() const { return int32_t(m_shaderNames.size()); }
    // The decal template of a page; none for pages without one (10 and above included).
    SAFEID PageDecal(int32_t page) const;

    // The glyph of a code point: a tab without an entry takes a copy of the space; a missing
    // character shows "_" when that glyph has a height, else it is reported. Null for line ends and
    // U+FFC0 and above (the texts' run markers and pictures), silently.
    const FONTGLYPH* GetGlyph(uint32_t code);
    // Clears the glyphs and reads the characters data file: ".fnt" files as text, anything else as
    // a UTF-16 glyph list. A missing file is reported and leaves the font without glyphs.
    void LoadCharacters();
    // The glyphs of a ".fnt" text (terminated): the header's padding, line height, base, texture
    // size and character count, then one "char" line per glyph. Sizes become fractions of the line
    // height, texture coordinates fractions of the texture's side. A bad first token, a zero line
    // height or texture side, or a value missing before the end is reported; glyphs read before it
    // stay.
    bool ParseFntText(const char* text);
    // The glyphs of a UTF-16LE glyph list (byte-order mark first), one "C page,cell,width,yOffset"
    // line per character; duplicated characters and malformed lines are reported and skipped; at
    // most kMaxGlyphListLines lines are read.
    void ParseGlyphList(const uint8_t* bytes, size_t size);
    void ClearGlyphs();
    // The entry of a code point, empty or not.
    FONTGLYPH& GlyphSlot(uint16_t code);
    // Every glyph with a width, in code order.
    std::vector<std::pair<uint16_t, FONTGLYPH>> ListGlyphs() const;

    const float* Padding() const { return m_padding; }
    float Base() const { return m_base; }

    static ATTINFO s_attributes[];
    static void InstallClassTables();

private:
    float m_padding[4] = {};
    float m_base = 0.0f;
    float m_spacingHorizontal = 0.0f;
    float m_spacingVertical = 0.0f;
    float m_baseLine = 0.5f;
    float m_verticalOffset = 0.0f;
    float m_defaultHeight = 1.0f;
    float m_globalScaleFactor = 1.0f;
    LITESTRING m_charactersDataFile;
    std::vector<LITESTRING> m_shaderNames;
    SAFEID m_pageDecals[kMaxPages];
    std::array<FONTGLYPH, kDirectGlyphs> m_glyphs{};
    std::map<uint16_t, FONTGLYPH> m_highGlyphs;
};

} // namespace vossik
