#pragma once
// The Direct3D 9 texture templates and their registry: the templates reach their device objects
// and leave the renderer's texture stages before their textures go. Main thread.
#include "platform/gfx/Direct3D9.h"
#include "render/textures/TextureManager.h"

namespace vossik {

class TEXTUREDX9MASTER : public TEXTUREMASTER {
public:
    using TEXTUREMASTER::TEXTUREMASTER;
    // Releases the texture while the stages can still be cleared of it.
    ~TEXTUREDX9MASTER() override;

    // The current texture's cube, else volume, else 2D texture; null without one.
    IDirect3DBaseTexture9* GetD3DTexture();

protected:
    void UnbindFromStages(TEXTUREBASE* texture) override;
};

class TEXTUREDX9MANAGER : public TEXTUREMANAGER {
public:
    // Releases the render targets in use before the templates go.
    ~TEXTUREDX9MANAGER() override;
    RESOURCEMASTER* CreateMaster(const char* name) override { return new TEXTUREDX9MASTER(name, this); }
    // The template of that name; null when none bears it.
    TEXTUREDX9MASTER* GetTexture(const char* name);
    // GetSurfaceLevel of the template's 2D texture (a reference the caller releases); null when none.
    static IDirect3DSurface9* GetTextureSurface(TEXTUREMASTER* texture, uint32_t level);
};

} // namespace vossik
