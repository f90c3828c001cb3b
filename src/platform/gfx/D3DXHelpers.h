#pragma once
// Helpers that sit beside the device interface, in the shape of the extension library's calls.
#include "platform/gfx/Direct3D9.h"

namespace vossik {

// The device's best pixel-shader profile name; "" without a device.
const char* D3DXGetPixelShaderProfile(IDirect3DDevice9* device);

// The fixed-function vertex code of an element list ending with D3DDECL_END: FLOAT3 position,
// FLOAT3 normal, colour 0 and colour 1 as D3DCOLOR, then two-float texture sets 0, 1, ...,
// packed in that order from offset 0. Anything the code cannot hold (a tangent, blend data, a
// gap, another type or order) answers 0, as does a null list or one with no end in 64 elements.
uint32_t D3DXFVFFromDeclarator(const D3DVERTEXELEMENT9* elements);

} // namespace vossik
