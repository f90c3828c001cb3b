// The uncompressed DDS layouts a texture keeps as the file has them: for each, its pixel-format
// fields, sixteen texels of a 4 x 4 file and the colour a program samples from each, worked out
// from the layout (5- and 6-bit channels widened by repeating their high bits, 4-bit ones times
// 17, luminance into all three colours, an alpha-only texel black).
#pragma once

#include "DdsTestUtil.h"

#include "platform/gfx/Direct3D9.h"

#include <cstdint>
#include <vector>

namespace ddstest {

struct FORMATCASE {
    const char* name;
    vossik::D3DFORMAT format;
    uint32_t flags, bits, red, green, blue, alpha;
    uint32_t bytes;                     // per texel
    uint32_t (*texel)(uint32_t i);      // the file's value of texel i (0..15), little-endian
    vossik::D3DCOLOR (*sampled)(uint32_t value); // A8R8G8B8 word a program reads
};

inline uint32_t Widen5(uint32_t v) { return v << 3 | v >> 2; }
inline uint32_t Widen6(uint32_t v) { return v << 2 | v >> 4; }
inline vossik::D3DCOLOR Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }

// Texel values spread over each channel's range, different in every channel.
inline const FORMATCASE kFormatCases[] = {
    {"R5G6B5", vossik::D3DFMT_R5G6B5, 0x40, 16, 0xF800, 0x7E0, 0x1F, 0, 2,
     [](uint32_t i) { return (i * 2 % 32) << 11 | (63 - i * 4) << 5 | (i * 7 % 32); },
     [](uint32_t v) { return Argb(255, Widen5(v >> 11), Widen6(v >> 5 & 63), Widen5(v & 31)); }},
    {"A1R5G5B5", vossik::D3DFMT_A1R5G5B5, 0x41, 16, 0x7C00, 0x3E0, 0x1F, 0x8000, 2,
     [](uint32_t i) { return (i & 1) << 15 | (i * 2 % 32) << 10 | (31 - i) << 5 | (i * 5 % 32); },
     [](uint32_t v) {
         return Argb(v >> 15 ? 255 : 0, Widen5(v >> 10 & 31), Widen5(v >> 5 & 31), Widen5(v & 31));
     }},
    {"A4R4G4B4", vossik::D3DFMT_A4R4G4B4, 0x41, 16, 0xF00, 0xF0, 0xF, 0xF000, 2,
     [](uint32_t i) { return (15 - i) << 12 | i << 8 | (i * 3 % 16) << 4 | (i * 5 % 16); },
     [](uint32_t v) { return Argb((v >> 12) * 17, (v >> 8 & 15) * 17, (v >> 4 & 15) * 17, (v & 15) * 17); }},
    {"L8", vossik::D3DFMT_L8, 0x20000, 8, 0xFF, 0, 0, 0, 1, [](uint32_t i) { return i * 16 + 7; },
     [](uint32_t v) { return Argb(255, v, v, v); }},
    {"A8L8", vossik::D3DFMT_A8L8, 0x20001, 16, 0xFF, 0, 0, 0xFF00, 2,
     [](uint32_t i) { return (255 - i * 13) << 8 | (i * 16 + 3); },
     [](uint32_t v) { return Argb(v >> 8, v & 255, v & 255, v & 255); }},
    {"A8", vossik::D3DFMT_A8, 0x2, 8, 0, 0, 0, 0xFF, 1, [](uint32_t i) { return i * 17; },
     [](uint32_t v) { return Argb(v, 0, 0, 0); }},
    {"A8B8G8R8", vossik::D3DFMT_A8B8G8R8, 0x41, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u, 4,
     [](uint32_t i) { return (255 - i * 16) << 24 | (i * 9) << 16 | (i * 16) << 8 | (250 - i * 3); },
     [](uint32_t v) { return Argb(v >> 24, v & 255, v >> 8 & 255, v >> 16 & 255); }},
};

// A 4 x 4 file of a case, one level.
inline Bytes FormatFile(const FORMATCASE& c)
{
    DDSHEADER h;
    h.pfFlags = c.flags;
    h.fourCC = 0;
    h.bits = c.bits;
    h.red = c.red, h.green = c.green, h.blue = c.blue, h.alpha = c.alpha;
    Bytes body;
    for (uint32_t i = 0; i < 16; ++i)
        for (uint32_t b = 0; b < c.bytes; ++b)
            body.push_back(uint8_t(c.texel(i) >> (8 * b)));
    return WriteDds(h, body);
}

} // namespace ddstest
