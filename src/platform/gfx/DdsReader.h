#pragma once
// Reader of DDS files (2D, cube and volume textures with their mip chains) into the parts a device
// texture is filled from. It checks everything before any part is read: the magic "DDS ", header
// size 124, pixel-format size 32, sides from 1 to 16,384, a mip count no longer than the chain, all
// six faces of a cube, and every level of every face inside the file (sizes in 64 bits). Files
// with the extended header ("DX10") are refused. Keeps no state; any thread.
#include "platform/gfx/Direct3D9.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vossik {

inline constexpr uint32_t kDdsMaxSide = 16384;

// Where one level of one face lies in the file. Rows are packed (block formats: rows of 4 x 4
// blocks); 24-bit files are widened to X8R8G8B8 when copied.
struct DDSPART {
    size_t offset = 0; // from the start of the file
    size_t size = 0;   // bytes in the file: rowPitch x rows x depth
    uint32_t width = 0, height = 0, depth = 0;
    uint32_t rowPitch = 0; // in the file
    uint32_t rows = 0;     // rows per slice (block rows for block formats)
};

struct DDSINFO {
    D3DRESOURCETYPE type = D3DRTYPE_TEXTURE; // TEXTURE, CUBETEXTURE or VOLUMETEXTURE
    D3DFORMAT format = D3DFMT_UNKNOWN;       // as a device texture holds it
    uint32_t width = 0, height = 0, depth = 1;
    uint32_t levels = 0; // in the file, 1 or more
    uint32_t faces = 1;  // 6 for a cube
    bool widen24 = false; // texels are 3 bytes in the file, 4 in the texture
    std::vector<DDSPART> parts; // face by face, levels within
};

// Reads the header and lays out the parts. False with *error set ("DDS: ..." in words) when the
// file is not one this reader takes.
bool ReadDdsInfo(const uint8_t* data, size_t size, DDSINFO* info, std::string* error);

// Copies one part to dest, rows destPitch apart and slices destSlicePitch apart (24-bit files get
// an alpha byte of 255). The part must come from ReadDdsInfo over the same bytes.
void CopyDdsPart(const uint8_t* file, const DDSINFO& info, const DDSPART& part, uint8_t* dest, size_t destPitch,
                 size_t destSlicePitch);

// Bytes of one row of texels (block formats: of 4 x 4 blocks) of a width in a texture's format;
// 0 for formats the reader does not know.
uint32_t DdsRowBytes(D3DFORMAT format, uint32_t width);

} // namespace vossik
