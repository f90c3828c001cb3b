#pragma once
// Helpers that sit beside the device interface, in the shape of the extension library's calls.
#include "platform/gfx/Direct3D9.h"

namespace vossik {

// The device's best pixel-shader profile name; "" without a device.
const char* D3DXGetPixelShaderProfile(IDirect3DDevice9* device);

} // namespace vossik
