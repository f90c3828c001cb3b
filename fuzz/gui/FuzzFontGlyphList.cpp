// UTF-16LE glyph lists: odd lengths, no byte-order mark, no separators, duplicated codes.
#include "FontFuzzWorld.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static guifuzz::FONTWORLD world;
    world.font->ClearGlyphs();
    world.font->ParseGlyphList(data, size);
    // One glyph a line at most: a list of n bytes has fewer than n / 2 lines.
    if (world.font->ListGlyphs().size() * 2 > size)
        __builtin_trap();
    for (uint32_t c : {0x41u, 0x09u, 0x4E00u, 0xFFC3u})
        world.font->GetGlyph(c);
    return 0;
}
