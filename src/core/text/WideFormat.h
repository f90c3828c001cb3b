#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace vossik {

// The one value a wide format is given, with its type.
struct WIDEFORMATVALUE {
    enum TYPE { INTEGER, FLOATING, TEXT };
    TYPE type = INTEGER;
    int32_t integer = 0;
    double floating = 0;
    const char* text = ""; // narrow text, each byte one unit
};

// printf-style formatting of a wide format with exactly one typed value. The first conversion
// takes the value when its letter fits the value's type (d i u o x X c for an integer, f F e E
// g G a A for a floating value, s S for a text); every other conversion, %n, a '*' width, a
// width or precision of more than three digits and anything after the first conversion is
// written out as it stands, so the format can never reach past the one value. "%%" writes '%'.
// The result holds at most maxUnits units.
std::u16string FormatWideOne(const char16_t* format, const WIDEFORMATVALUE& value, size_t maxUnits = 511);

} // namespace vossik
