#pragma once
#include "core/base/Rgb.h"

#include <cstdint>

namespace vossik {

// One channel as a byte: value x 255 truncated toward zero, held to 0..255 first (NaN gives 0)
// so that a channel outside 0..1 cannot wrap round or overflow the conversion.
inline uint32_t ColorChannelByte(float product)
{
    // Written as selects so that the compiler makes them min and max, without branches.
    const float low = product > 0.0f ? product : 0.0f;
    const float held = low < 255.0f ? low : 255.0f;
    return uint32_t(int32_t(held));
}

// A float colour as one 32-bit word: alpha x factor in bits 24 to 31, then red, green, blue.
inline uint32_t PackColorArgb(float red, float green, float blue, float alpha, float factor)
{
    return ColorChannelByte(alpha * factor * 255.0f) << 24 | ColorChannelByte(red * 255.0f) << 16 |
           ColorChannelByte(green * 255.0f) << 8 | ColorChannelByte(blue * 255.0f);
}

// True when any of the four pairs differs (a NaN differs from everything).
inline bool ColorDiffers(const float* a, const float* b)
{
    return a[0] != b[0] || a[1] != b[1] || a[2] != b[2] || a[3] != b[3];
}

// Each byte times factor, held to 0..255 and truncated toward zero (NaN gives 0).
inline RGB ScaleRgbSaturated(RGB c, float factor)
{
    return RGB(uint8_t(ColorChannelByte(float(c.r) * factor)), uint8_t(ColorChannelByte(float(c.g) * factor)),
               uint8_t(ColorChannelByte(float(c.b) * factor)));
}

// Byte-wise sum held at 255.
inline RGB AddRgbSaturated(RGB a, RGB b)
{
    auto add = [](uint8_t x, uint8_t y) { return uint8_t(int(x) + int(y) > 255 ? 255 : int(x) + int(y)); };
    return RGB(add(a.r, b.r), add(a.g, b.g), add(a.b, b.b));
}

} // namespace vossik
