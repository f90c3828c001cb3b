#pragma once
// Texture helpers beside the device interface, in the shape of the extension library's calls:
// image facts and device textures from DDS files in memory (through DdsReader.h), the size checks
// a device applies before it makes a texture, and the box filter of lower mip levels.
#include "platform/gfx/Direct3D9.h"

#include <cstdint>
#include <string>

namespace vossik {

struct D3DXIMAGE_INFO {
    uint32_t Width = 0, Height = 0, Depth = 0;
    uint32_t MipLevels = 0;
    D3DFORMAT Format = D3DFMT_UNKNOWN;
    D3DRESOURCETYPE ResourceType = D3DRTYPE_TEXTURE;
};

// The facts of a DDS file, from its header alone (nothing is made on the device);
// D3DERR_INVALIDCALL with *error set (when given) for any other bytes.
HRESULT D3DXGetImageInfoFromFileInMemory(const void* data, size_t size, D3DXIMAGE_INFO* info,
                                         std::string* error = nullptr);

// A 2D texture of a 2D DDS file in the file's format and size. levels 0 (or more than the chain)
// asks for the whole chain; levels the file lacks are box-filtered from the level above for A8R8G8B8
// and X8R8G8B8, while other formats keep only the file's levels. D3DERR_INVALIDCALL for a cube or
// volume file; on any failure *texture is null.
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, size_t size,
                                            uint32_t levels, uint32_t usage, D3DPOOL pool,
                                            IDirect3DTexture9** texture, std::string* error = nullptr);
// The managed cube texture of a cube DDS file, every level of the file on every face.
HRESULT D3DXCreateCubeTextureFromFileInMemory(IDirect3DDevice9* device, const void* data, size_t size,
                                              IDirect3DCubeTexture9** texture, std::string* error = nullptr);

// Size checks before a texture is made: sides above the device's limits come down to them, levels
// 0 or more than the chain become the whole chain. Null arguments are left alone. Cube edges and
// volume sides likewise (volumes against MaxVolumeExtent).
HRESULT D3DXCheckTextureRequirements(IDirect3DDevice9* device, uint32_t* width, uint32_t* height, uint32_t* levels,
                                     uint32_t usage, D3DFORMAT* format, D3DPOOL pool);
HRESULT D3DXCheckCubeTextureRequirements(IDirect3DDevice9* device, uint32_t* edge, uint32_t* levels, uint32_t usage,
                                         D3DFORMAT* format, D3DPOOL pool);
HRESULT D3DXCheckVolumeTextureRequirements(IDirect3DDevice9* device, uint32_t* width, uint32_t* height,
                                           uint32_t* depth, uint32_t* levels, uint32_t usage, D3DFORMAT* format,
                                           D3DPOOL pool);

// Fills levels 1.. of a texture from level 0 with a 2 x 2 box (A8R8G8B8 and X8R8G8B8 only: other
// formats answer D3DERR_INVALIDCALL). Each texel of a level is the rounded mean of the texels of the
// level above it covers.
HRESULT D3DXFilterTextureBox(IDirect3DTexture9* texture);

} // namespace vossik
