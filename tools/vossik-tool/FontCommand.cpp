// vossik-tool font: a font file or glyph list read as a font reads its characters data file.
#include "ToolCommand.h"

#include "core/interfaces/IResources.h"
#include "Resources/files/MemoryFileLoader.h"
#include "Resources/system/Resources.h"
#include "core/base/ErrorLog.h"
#include "core/text/LiteString.h"
#include "gui/text/TextManager.h"
#include "gui/text/TextMaster.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace vossik;

namespace {

// Reads a font description through the engine's own TEXTMASTER and prints one line per glyph:
// code, page, cell, then the measures and texture edges. The bytes go into MEMORYFILES under a
// "fonts/" path, and a short-lived RESOURCES registry with a TEXTMANAGER stands in as g_Resources
// while the font loads. Errors arrive through the log hook, so a single logged message makes the
// dump fail, and the first one is printed.
int Dump(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read the file\n", file.c_str());
        return 1;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::string> messages;
    ERRORLOG::SetTestHook([&](const char* m) { messages.emplace_back(m); });
    // Served under its own name: the ".fnt" in it chooses the format.
    const size_t slash = file.find_last_of('/');
    const std::string path = "fonts/" + (slash == std::string::npos ? file : file.substr(slash + 1));
    MEMORYFILES files;
    files.Put(path, std::move(bytes));
    // Declared outside the block so that the glyph list outlives the registry and its font.
    std::vector<std::pair<uint16_t, FONTGLYPH>> glyphs;
    {
        RESOURCES registry;
        g_Resources = &registry;
        auto* fonts = new TEXTMANAGER();
        registry.AddManager(fonts, "TEXT", 0x02);
        auto* font = static_cast<TEXTMASTER*>(fonts->CreateAndAddMaster("dump"));
        font->SetCharactersDataFile(LITESTRING(path.c_str()));
        font->LoadCharacters();
        glyphs = font->ListGlyphs();
        // Cleared before the block ends, so the global never points at a destroyed registry.
        g_Resources = nullptr;
    }
    // The hook holds a reference to the local message list and must be gone before this function
    // returns.
    ERRORLOG::SetTestHook(nullptr);
    if (!messages.empty()) {
        std::fprintf(stderr, "%s: %s\n", file.c_str(), messages[0].c_str());
        return 1;
    }
    for (const auto& [code, g] : glyphs)
        std::printf("%d %d %d %.6f %.6f %.6f %.6f %.6f %.6f %.6f %.6f %.6f\n", int(code), int(g.page), int(g.cell),
                    double(g.width), double(g.height), double(g.xOffset), double(g.yOffset), double(g.xAdvance),
                    double(g.left), double(g.top), double(g.right), double(g.bottom));
    return 0;
}

int Run(const std::vector<std::string>& args)
{
    if (args.size() == 2 && args[0] == "dump")
        return Dump(args[1]);
    std::fprintf(stderr, "usage: vossik-tool font dump FILE\n");
    return 1;
}

TOOLCOMMAND g_fontCommand("font", "dump FILE", Run);

} // namespace
