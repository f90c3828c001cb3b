#pragma once
#include <cstdint>

namespace vossik {

// The default font's glyphs for the code points 32 to 126: 16 bytes each, one byte a pixel row
// of 8 pixels, most significant bit leftmost.
inline constexpr int kFontBitmapFirst = 32;
inline constexpr int kFontBitmapCount = 95;
void FontBitmapGlyph(int index, uint8_t rows16[16]);

} // namespace vossik
