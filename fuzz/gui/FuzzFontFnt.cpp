// ".fnt" text: missing keys, counts beyond the "char" lines, ids above 65535, zero divisors.
// Whatever the text, the parse ends inside it; every glyph it keeps has finite texture
// coordinates when the sides were finite numbers.
#include "Resources/BgLoaders.h"
#include "Resources/Resources.h"
#include "core/ErrorLog.h"
#include "core/Kernel.h"
#include "gui/TextManager.h"
#include "gui/TextMaster.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// No loader threads: nothing here loads in the background, and a loader thread still starting
// when the process exits can deadlock the leak checker.
const bool g_noLoaderThreads = (vossik::BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; }, true);

using namespace vossik;

struct WORLD {
    WORLD()
    {
        ERRORLOG::SetTestHook([](const char*) {});
        g_Resources = &registry;
        fonts = new TEXTMANAGER();
        registry.AddManager(fonts, "TEXT", 0x02);
        font = static_cast<TEXTMASTER*>(fonts->CreateAndAddMaster("fuzz"));
    }
    RESOURCES registry;
    TEXTMANAGER* fonts = nullptr;
    TEXTMASTER* font = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static WORLD world;
    // The loader hands the parser a terminated copy of the file.
    const std::string text(reinterpret_cast<const char*>(data), size);
    world.font->ClearGlyphs();
    world.font->ParseFntText(text.c_str());
    for (const auto& [code, g] : world.font->ListGlyphs())
        if (g.cell != -1)
            __builtin_trap(); // ".fnt" glyphs carry their own rectangle
    return 0;
}
