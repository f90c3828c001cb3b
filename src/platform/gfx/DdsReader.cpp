// Reader of DDS files (2D, cube and volume textures with their mip chains), every size and offset
// checked before a part is read.
#include "platform/gfx/DdsReader.h"

#include <algorithm>
#include <cstring>

namespace vossik {

namespace {

// Header flags and capability bits of the file format.
constexpr uint32_t kDdsdMipMapCount = 0x20000;
constexpr uint32_t kDdsdDepth = 0x800000;
constexpr uint32_t kDdpfAlphaPixels = 0x1;
constexpr uint32_t kDdpfAlpha = 0x2; // alpha only
constexpr uint32_t kDdpfFourCC = 0x4;
constexpr uint32_t kDdpfRgb = 0x40;
constexpr uint32_t kDdpfLuminance = 0x20000;
constexpr uint32_t kCaps2Cubemap = 0x200;
constexpr uint32_t kCaps2AllFaces = 0xFC00; // +X, -X, +Y, -Y, +Z, -Z
constexpr uint32_t kCaps2Volume = 0x200000;

constexpr size_t kHeaderEnd = 128; // magic and the 124-byte header

// Little-endian, as every field of the format is.
uint32_t Read32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

bool IsBlock(D3DFORMAT f) { return f == D3DFMT_DXT1 || f == D3DFMT_DXT3 || f == D3DFMT_DXT5; }

// Bytes of one texel (block formats: one block) in the texture.
uint32_t UnitBytes(D3DFORMAT f)
{
    switch (f) {
    case D3DFMT_DXT1: return 8;
    case D3DFMT_DXT3:
    case D3DFMT_DXT5: return 16;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8B8G8R8:
    case D3DFMT_R32F:
    case D3DFMT_G16R16F: return 4;
    case D3DFMT_R16F:
    case D3DFMT_R5G6B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_A8L8: return 2;
    case D3DFMT_L8:
    case D3DFMT_A8: return 1;
    case D3DFMT_A16B16G16R16F:
    case D3DFMT_G32R32F: return 8;
    case D3DFMT_A32B32G32R32F: return 16;
    default: return 0;
    }
}

// The 32-byte pixel format block at header offset 72: size, flags, four-character code, bits per
// pixel and the four channel masks.
struct PIXELFORMAT {
    uint32_t size, flags, fourCC, bits, red, green, blue, alpha;
};

// An uncompressed layout the textures keep as the file has it: the flags it needs (alpha pixels
// among them only where an alpha mask is given), its bits and channel masks.
struct MASKEDFORMAT {
    D3DFORMAT format;
    uint32_t flags, bits, red, green, blue, alpha;
};

const MASKEDFORMAT kMaskedFormats[] = {
    {D3DFMT_A8R8G8B8, kDdpfRgb | kDdpfAlphaPixels, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u},
    {D3DFMT_X8R8G8B8, kDdpfRgb, 32, 0xFF0000, 0xFF00, 0xFF, 0},
    {D3DFMT_A8B8G8R8, kDdpfRgb | kDdpfAlphaPixels, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u},
    {D3DFMT_R5G6B5, kDdpfRgb, 16, 0xF800, 0x7E0, 0x1F, 0},
    {D3DFMT_A1R5G5B5, kDdpfRgb | kDdpfAlphaPixels, 16, 0x7C00, 0x3E0, 0x1F, 0x8000},
    {D3DFMT_A4R4G4B4, kDdpfRgb | kDdpfAlphaPixels, 16, 0xF00, 0xF0, 0xF, 0xF000},
    {D3DFMT_L8, kDdpfLuminance, 8, 0xFF, 0, 0, 0},
    {D3DFMT_A8L8, kDdpfLuminance | kDdpfAlphaPixels, 16, 0xFF, 0, 0, 0xFF00},
    {D3DFMT_A8, kDdpfAlpha, 8, 0, 0, 0, 0xFF},
};

// The texture format of a file's pixel format; widen set for 24-bit files.
D3DFORMAT FormatOf(const PIXELFORMAT& pf, bool* widen, std::string* error)
{
    *widen = false;
    // A four-character code names a compressed or float format; the float formats' codes are their
    // D3D format numbers, so they pass through as they are.
    if (pf.flags & kDdpfFourCC) {
        switch (pf.fourCC) {
        case D3DFMT_DXT1:
        case D3DFMT_DXT3:
        case D3DFMT_DXT5:
        case D3DFMT_R16F:
        case D3DFMT_G16R16F:
        case D3DFMT_A16B16G16R16F:
        case D3DFMT_R32F:
        case D3DFMT_G32R32F:
        case D3DFMT_A32B32G32R32F: return D3DFORMAT(pf.fourCC);
        default: break;
        }
        if (pf.fourCC == MakeFourCC('D', 'X', '1', '0'))
            *error = "DDS: extended (DX10) header not supported";
        else
            *error = "DDS: unsupported compressed format";
        return D3DFMT_UNKNOWN;
    }
    // Masks a layout does not use are not looked at (writers leave what they like there), nor is
    // the alpha mask of a layout without alpha pixels.
    const uint32_t kinds = kDdpfRgb | kDdpfLuminance | kDdpfAlpha;
    for (const MASKEDFORMAT& m : kMaskedFormats) {
        const bool alpha = (m.flags & (kDdpfAlphaPixels | kDdpfAlpha)) != 0;
        if ((pf.flags & kinds) != (m.flags & kinds) || pf.bits != m.bits ||
            ((pf.flags & kDdpfAlphaPixels) != 0) != ((m.flags & kDdpfAlphaPixels) != 0) ||
            (m.red && pf.red != m.red) || (m.green && pf.green != m.green) || (m.blue && pf.blue != m.blue) ||
            (alpha && pf.alpha != m.alpha))
            continue;
        return m.format;
    }
    // A 32-bit file that names alpha pixels without the usual alpha mask is shown opaque.
    // BGR masks in 32 or 24 bits; a 24-bit file is widened to four bytes per texel when copied.
    const bool bgr = pf.red == 0xFF0000 && pf.green == 0xFF00 && pf.blue == 0xFF;
    if ((pf.flags & kDdpfRgb) && bgr && pf.bits == 32)
        return D3DFMT_X8R8G8B8;
    if ((pf.flags & kDdpfRgb) && bgr && pf.bits == 24) {
        *widen = true;
        return D3DFMT_X8R8G8B8;
    }
    *error = "DDS: unsupported pixel format";
    return D3DFMT_UNKNOWN;
}

uint32_t FullChain(uint32_t w, uint32_t h, uint32_t d)
{
    uint32_t n = 1;
    while (w > 1 || h > 1 || d > 1) {
        w = std::max(1u, w / 2), h = std::max(1u, h / 2), d = std::max(1u, d / 2);
        ++n;
    }
    return n;
}

bool Fail(std::string* error, const char* text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

uint32_t DdsRowBytes(D3DFORMAT format, uint32_t width)
{
    const uint32_t unit = UnitBytes(format);
    return IsBlock(format) ? std::max(1u, (width + 3) / 4) * unit : width * unit;
}

// Steps:
//   1. the magic and the header's sizes, the pixel format's size, the image's sides;
//   2. the pixel format;
//   3. the kind (volume, cube with all six faces, or 2D) and the mip levels, at most the chain;
//   4. every part laid out in 64-bit sizes and checked against the file's size.
bool ReadDdsInfo(const uint8_t* data, size_t size, DDSINFO* info, std::string* error)
{
    std::string local;
    if (!error)
        error = &local;
    *info = DDSINFO();
    // Header fields, offsets from after the magic: 0 size, 4 flags, 8 height, 12 width, 20 depth,
    // 24 mip count, 72 pixel format, 108 caps2.
    if (!data || size < 4 || std::memcmp(data, "DDS ", 4) != 0)
        return Fail(error, "DDS: not a DDS file (magic)");
    if (size < kHeaderEnd)
        return Fail(error, "DDS: file shorter than its header");
    const uint8_t* h = data + 4;
    if (Read32(h) != 124)
        return Fail(error, "DDS: header size is not 124");
    const uint32_t flags = Read32(h + 4);
    const uint32_t height = Read32(h + 8), width = Read32(h + 12);
    uint32_t depth = Read32(h + 20);
    const uint32_t mipCount = Read32(h + 24);
    const uint8_t* p = h + 72;
    const PIXELFORMAT pf{Read32(p), Read32(p + 4), Read32(p + 8), Read32(p + 12),
                         Read32(p + 16), Read32(p + 20), Read32(p + 24), Read32(p + 28)};
    const uint32_t caps2 = Read32(h + 108);
    if (pf.size != 32)
        return Fail(error, "DDS: pixel format size is not 32");
    if (width == 0 || height == 0 || width > kDdsMaxSide || height > kDdsMaxSide)
        return Fail(error, "DDS: width or height outside 1..16384");
    bool widen = false;
    const D3DFORMAT format = FormatOf(pf, &widen, error);
    if (format == D3DFMT_UNKNOWN)
        return false;

    info->format = format;
    info->widen24 = widen;
    info->width = width;
    info->height = height;
    if (caps2 & kCaps2Volume) {
        if (!(flags & kDdsdDepth) || depth == 0 || depth > kDdsMaxSide)
            return Fail(error, "DDS: volume depth outside 1..16384");
        info->type = D3DRTYPE_VOLUMETEXTURE;
        info->depth = depth;
    } else if (caps2 & kCaps2Cubemap) {
        if ((caps2 & kCaps2AllFaces) != kCaps2AllFaces)
            return Fail(error, "DDS: cube map without all six faces");
        if (width != height)
            return Fail(error, "DDS: cube map faces are not square");
        info->type = D3DRTYPE_CUBETEXTURE;
        info->faces = 6;
    }
    // A 2D or cube texture keeps the depth of 1 that DDSINFO starts with, whatever the file says.
    depth = info->depth;
    const uint32_t full = FullChain(width, height, depth);
    info->levels = (flags & kDdsdMipMapCount) && mipCount > 0 ? mipCount : 1;
    if (info->levels > full)
        return Fail(error, "DDS: mip count longer than the chain");

    // Lay out every part; sizes in 64 bits so that no product wraps.
    const uint32_t fileUnit = widen ? 3 : UnitBytes(format);
    uint64_t offset = kHeaderEnd;
    for (uint32_t f = 0; f < info->faces; ++f)
        for (uint32_t l = 0; l < info->levels; ++l) {
            DDSPART part;
            part.width = std::max(1u, width >> l);
            part.height = std::max(1u, height >> l);
            part.depth = std::max(1u, depth >> l);
            const bool block = IsBlock(format);
            const uint64_t pitch =
                block ? uint64_t(std::max(1u, (part.width + 3) / 4)) * fileUnit : uint64_t(part.width) * fileUnit;
            part.rows = block ? std::max(1u, (part.height + 3) / 4) : part.height;
            const uint64_t bytes = pitch * part.rows * part.depth;
            if (offset > size || bytes > size - offset)
                return Fail(error, "DDS: file ends inside a level");
            part.offset = size_t(offset);
            part.size = size_t(bytes);
            part.rowPitch = uint32_t(pitch);
            info->parts.push_back(part);
            offset += bytes;
        }
    return true;
}

void CopyDdsPart(const uint8_t* file, const DDSINFO& info, const DDSPART& part, uint8_t* dest, size_t destPitch,
                 size_t destSlicePitch)
{
    const uint8_t* src = file + part.offset;
    for (uint32_t z = 0; z < part.depth; ++z)
        for (uint32_t y = 0; y < part.rows; ++y) {
            const uint8_t* row = src + (size_t(z) * part.rows + y) * part.rowPitch;
            uint8_t* out = dest + z * destSlicePitch + y * destPitch;
            if (!info.widen24) {
                std::memcpy(out, row, part.rowPitch);
                continue;
            }
            for (uint32_t x = 0; x < part.width; ++x) {
                out[x * 4 + 0] = row[x * 3 + 0];
                out[x * 4 + 1] = row[x * 3 + 1];
                out[x * 4 + 2] = row[x * 3 + 2];
                out[x * 4 + 3] = 0xFF;
            }
        }
}

} // namespace vossik
