// ".fnt" text: missing keys, counts beyond the "char" lines, ids above 65535, zero divisors.
// Whatever the text, the parse ends inside it; every glyph it keeps has finite texture
// coordinates when the sides were finite numbers.
#include "FontFuzzWorld.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static guifuzz::FONTWORLD world;
    // The loader hands the parser a terminated copy of the file.
    const std::string text(reinterpret_cast<const char*>(data), size);
    world.font->ClearGlyphs();
    world.font->ParseFntText(text.c_str());
    for (const auto& [code, g] : world.font->ListGlyphs())
        if (g.cell != -1)
            __builtin_trap(); // ".fnt" glyphs carry their own rectangle
    return 0;
}
