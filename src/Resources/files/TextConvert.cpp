// Text conversions of the XML-based loaders: narrow and "WC"-encoded text to wide, wide to narrow,
// lower case; each bounded to 511 characters.
#include "Resources/files/TextConvert.h"

#include "core/text/LiteString.h"

#include <cctype>
#include <cstring>

namespace vossik {

namespace {
// One less than the 512-unit buffers, so the terminator still fits at index 511.
constexpr size_t kMaxUnits = 511;
}

char16_t* TextToWide(const char* text, char16_t* out512)
{
    const size_t length = text ? std::strlen(text) : 0;
    // Whole groups of three keep p[1] and p[2] inside the text and land the loop exactly on the
    // terminator; null counts as length 0 and goes to NarrowToWide.
    if (length < 2 || text[0] != 'W' || text[1] != 'C' || (length - 2) % 3 != 0)
        return NarrowToWide(text, out512);
    size_t n = 0;
    // Lowest digit first: digit values 1, 1, 0 give 1 + 64 = 65, 'A'.
    for (const char* p = text + 2; *p && n < kMaxUnits; p += 3)
        out512[n++] = char16_t(WCDigit(p[0]) + 64 * WCDigit(p[1]) + 4096 * WCDigit(p[2]));
    out512[n] = 0;
    return out512;
}

char16_t* NarrowToWide(const char* text, char16_t* out512)
{
    size_t n = 0;
    // Without the unsigned cast, byte 0xE9 would widen to 0xFFE9 where char is signed.
    for (; text && text[n] && n < kMaxUnits; ++n)
        out512[n] = char16_t(static_cast<unsigned char>(text[n]));
    out512[n] = 0;
    return out512;
}

char* WideToNarrowLossy(const char16_t* text, char* out512)
{
    size_t n = 0;
    for (; text && text[n] && n < kMaxUnits; ++n)
        out512[n] = text[n] < 256 ? char(text[n]) : '?';
    out512[n] = 0;
    return out512;
}

char* WideToNarrow(const char16_t* text, char* out512)
{
    size_t n = 0;
    // Unlike WideToNarrowLossy, 0x0141 becomes 0x41, 'A', not '?'.
    for (; text && text[n] && n < kMaxUnits; ++n)
        out512[n] = char(text[n] & 0xFF);
    out512[n] = 0;
    return out512;
}

char* ToLowerInPlace(char* text)
{
    // std::tolower is undefined for negative values other than EOF, hence the cast.
    for (char* p = text; p && *p; ++p)
        *p = char(std::tolower(static_cast<unsigned char>(*p)));
    return text;
}

} // namespace vossik
