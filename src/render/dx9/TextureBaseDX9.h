#pragma once
// A texture's device objects: at most one of cube, volume and 2D is bound, in that order.
#include "platform/gfx/Direct3D9.h"
#include "render/TextureBase.h"

namespace vossik {

class TEXTUREBASEDX9 : public TEXTUREBASE {
public:
    IDirect3DBaseTexture9* cubeTexture = nullptr;   // not owned here
    IDirect3DBaseTexture9* volumeTexture = nullptr; // not owned here
    IDirect3DTexture9* texture = nullptr;           // not owned here

    // Cube, else volume, else 2D; null when it has none.
    IDirect3DBaseTexture9* GetD3DTexture() const
    {
        if (cubeTexture)
            return cubeTexture;
        if (volumeTexture)
            return volumeTexture;
        return texture;
    }
};

} // namespace vossik
