#pragma once
// A small DDS writer for fixtures: header fields as the format lays them out, then the caller's
// level bytes.
#include <cstdint>
#include <cstring>
#include <vector>

namespace ddstest {

using Bytes = std::vector<uint8_t>;

struct DDSHEADER {
    uint32_t flags = 0x1007; // caps, height, width, pixel format
    uint32_t width = 4, height = 4, depth = 0, mipCount = 0;
    uint32_t pfSize = 32, pfFlags = 0x4, fourCC = 0x31545844; // "DXT1"
    uint32_t bits = 0, red = 0, green = 0, blue = 0, alpha = 0;
    uint32_t caps = 0x1000, caps2 = 0;
    uint32_t headerSize = 124;
    const char* magic = "DDS ";
};

inline void Put32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

inline Bytes WriteDds(const DDSHEADER& h, const Bytes& body)
{
    Bytes b(128, 0);
    std::memcpy(b.data(), h.magic, 4);
    Put32(b, 4, h.headerSize);
    Put32(b, 8, h.flags);
    Put32(b, 12, h.height);
    Put32(b, 16, h.width);
    Put32(b, 24, h.depth);
    Put32(b, 28, h.mipCount);
    Put32(b, 76, h.pfSize);
    Put32(b, 80, h.pfFlags);
    Put32(b, 84, h.fourCC);
    Put32(b, 88, h.bits);
    Put32(b, 92, h.red);
    Put32(b, 96, h.green);
    Put32(b, 100, h.blue);
    Put32(b, 104, h.alpha);
    Put32(b, 108, h.caps);
    Put32(b, 112, h.caps2);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// A header of 32-bit texels with alpha (A8R8G8B8).
inline DDSHEADER Argb32(uint32_t width, uint32_t height)
{
    DDSHEADER h;
    h.width = width;
    h.height = height;
    h.pfFlags = 0x41; // RGB with alpha
    h.fourCC = 0;
    h.bits = 32;
    h.red = 0xFF0000, h.green = 0xFF00, h.blue = 0xFF, h.alpha = 0xFF000000u;
    return h;
}

} // namespace ddstest
