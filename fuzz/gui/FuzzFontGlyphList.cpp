// UTF-16LE glyph lists: odd lengths, no byte-order mark, no separators, duplicated codes.
#include "Resources/BgLoaders.h"
#include "Resources/Resources.h"
#include "core/ErrorLog.h"
#include "core/Kernel.h"
#include "gui/TextManager.h"
#include "gui/TextMaster.h"

#include <cstddef>
#include <cstdint>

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
    world.font->ClearGlyphs();
    world.font->ParseGlyphList(data, size);
    // One glyph a line at most: a list of n bytes has fewer than n / 2 lines.
    if (world.font->ListGlyphs().size() * 2 > size)
        __builtin_trap();
    for (uint32_t c : {0x41u, 0x09u, 0x4E00u, 0xFFC3u})
        world.font->GetGlyph(c);
    return 0;
}
