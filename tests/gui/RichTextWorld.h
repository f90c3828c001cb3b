#pragma once
// Rich texts on a screen of the user interface over a renderer without device: the rich text
// kind, fonts written as ".fnt" texts in the test (known base, offsets and advances), localised
// strings and script templates beside the interface's own kinds. Scripts and expressions go to
// the recording interpreter; an expression given a value answers it.
#include "GuiWorld.h"

#include "Resources/kinds/ScriptsManager.h"
#include "Resources/kinds/ScriptsMaster.h"
#include "Resources/kinds/UniStringsManager.h"
#include "Resources/kinds/UniStringsMaster.h"
#include "gui/controls/GuiRichText.h"
#include "gui/text/TextManager.h"
#include "gui/text/TextMaster.h"

#include <cmath>
#include <string>
#include <vector>

namespace guitest {

// One glyph of a ".fnt" text, in pixels of a 10-pixel line.
struct FNTGLYPH {
    uint32_t id;
    int x, y, width, height, xOffset, yOffset, xAdvance;
};

// A ".fnt" text: line height 10, the given base, texture 100 x 100.
inline std::string FntText(int base, const std::vector<FNTGLYPH>& glyphs)
{
    std::string s = "info face=\"t\" size=10 padding=0,0,0,0 spacing=0,0\ncommon lineHeight=10 base=" +
                    std::to_string(base) + " scaleW=100 scaleH=100 pages=1\npage id=0 file=\"t.png\"\nchars count=" +
                    std::to_string(glyphs.size()) + "\n";
    for (const FNTGLYPH& g : glyphs)
        s += "char id=" + std::to_string(g.id) + " x=" + std::to_string(g.x) + " y=" + std::to_string(g.y) +
             " width=" + std::to_string(g.width) + " height=" + std::to_string(g.height) + " xoffset=" +
             std::to_string(g.xOffset) + " yoffset=" + std::to_string(g.yOffset) + " xadvance=" +
             std::to_string(g.xAdvance) + " page=0\n";
    return s;
}

// Printable ASCII, a few ideographs and the ideographic full stop: 8 x 8 pixels at (1, 2),
// advancing 10 (one glyph unit); the space is 1 pixel wide.
inline std::vector<FNTGLYPH> BlockGlyphs()
{
    std::vector<FNTGLYPH> out;
    for (uint32_t c = 32; c < 127; ++c)
        out.push_back({c, int(c % 10) * 10, int(c / 10) * 10, c == 32 ? 1 : 8, 8, 1, 2, 10});
    for (uint32_t c : {0x4E00u, 0x4E01u, 0x4E03u, 0x3002u})
        out.push_back({c, 0, 90, 8, 8, 1, 2, 10});
    return out;
}

// Script templates get their attribute table before the class registry is loaded.
struct SCRIPTTABLESFIRST {
    SCRIPTTABLESFIRST() { SCRIPTSMANAGER::Install(); }
};

struct RICHWORLD : SCRIPTTABLESFIRST, GUIWORLD {
    RICHWORLD()
    {
        fonts = new TEXTMANAGER();
        registry->AddManager(fonts, "TEXT", 0x02);
        strings = new UNISTRINGSMANAGER();
        registry->AddManager(strings, "UNISTRINGS", 0x02);
        scripts = new SCRIPTSMANAGER();
        registry->AddManager(scripts, "SCRIPTS", 0x10);
        rich = new GUIRICHTEXTMANAGER();
        registry->AddManager(rich, "GUIRICHTEXT", 0x19);
        kernel.realStep = 0.05f;
        kernel.gameStep = 0.05f;
        errors.Take();
    }

    // A font named name from a ".fnt" text, its page drawn by the decal "page_<name>".
    TEXTMASTER* Font(const char* name, int base, const std::vector<FNTGLYPH>& glyphs)
    {
        auto* f = static_cast<TEXTMASTER*>(fonts->CreateAndAddMaster(name));
        EXPECT_TRUE(f->ParseFntText(FntText(base, glyphs).c_str()));
        f->SetShaderNames(0, Text((std::string("page_") + name).c_str()));
        return f;
    }
    // The block font "f0" (base 8) as font 0 of a new template.
    GUIRICHTEXTMASTER* Template(const char* name)
    {
        if (!fonts->FindMaster("f0"))
            Font("f0", 8, BlockGlyphs());
        auto* t = static_cast<GUIRICHTEXTMASTER*>(rich->CreateAndAddMaster(name));
        t->SetFont(0, Text("f0"));
        t->SetScale(VECTOR2(0.1f, 0.1f));
        return t;
    }
    void Localised(const char* name, const char16_t* text)
    {
        auto* s = static_cast<UNISTRINGSMASTER*>(strings->CreateAndAddMaster(name));
        s->SetText(LITESTRINGW(text));
    }
    // A script template whose text is its own name.
    void ScriptTemplate(const char* name)
    {
        static_cast<SCRIPTSMASTER*>(scripts->CreateAndAddMaster(name))->SetScript(Script(name));
    }
    // The control of a template, alone on a new screen at its centre, size (1, 1).
    GUIRICHTEXT* Show(const char* templateName)
    {
        const std::string name = "screen" + std::to_string(++screens);
        GUIGROUPMASTER* screen = Group(name.c_str());
        screen->SetControl(0, Text((std::string("GRTX:") + templateName).c_str()));
        screen->SetControlName(0, Text("rt"));
        screen->SetControlPos(0, VECTOR2(0.0f, 0.0f));
        screen->SetControlSize(0, VECTOR2(1.0f, 1.0f));
        gui->SetScreen(name.c_str());
        auto* c = dynamic_cast<GUIRICHTEXT*>(Screen()->FindControlRecursive("rt"));
        EXPECT_NE(c, nullptr);
        return c;
    }
    GUIRICHTEXT* ShowText(const char* templateName, const char16_t* text)
    {
        GUIRICHTEXT* c = Show(templateName);
        if (c)
            c->SetText(LITESTRINGW(text));
        return c;
    }
    // The characters of the list: line breaks as '\n', pictures as '#'.
    static std::u16string Shown(const GUIRICHTEXT& c)
    {
        std::u16string out;
        for (const GUIRICHTEXT::NODE& n : c.Nodes())
            out += n.pool == GUIRICHTEXT::kPoolPicture ? u'#' : n.code;
        return out;
    }
    // Nodes with a decal at an opacity above 0.
    static int Revealed(const GUIRICHTEXT& c)
    {
        int n = 0;
        for (int32_t i = c.VisibleFirst(); i < c.VisibleEnd(); ++i)
            if (DECALRESOURCE* d = c.NodeDecal(i))
                n += d->opacity > 0.0f;
        return n;
    }
    // Script templates run since the last call, by name.
    std::vector<std::string> Ran()
    {
        std::vector<std::string> out;
        for (const auto& r : interpreter->runs)
            out.push_back(r.text);
        interpreter->runs.clear();
        return out;
    }

    TEXTMANAGER* fonts = nullptr; // managers: owned by the registry
    UNISTRINGSMANAGER* strings = nullptr;
    SCRIPTSMANAGER* scripts = nullptr;
    GUIRICHTEXTMANAGER* rich = nullptr;
    int screens = 0;
};

} // namespace guitest
