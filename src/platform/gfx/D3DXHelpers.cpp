#include "platform/gfx/D3DXHelpers.h"

namespace vossik {

const char* D3DXGetPixelShaderProfile(IDirect3DDevice9* device)
{
    return device ? device->GetPixelShaderProfile() : "";
}

} // namespace vossik
