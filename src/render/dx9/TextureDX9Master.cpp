// The Direct3D 9 texture templates and their registry.
#include "render/dx9/TextureDX9Master.h"

#include "core/kernel/App.h"
#include "core/interfaces/IRenderer.h"
#include "render/dx9/RendererDX9.h"
#include "render/dx9/TextureBaseDX9.h"
#include "platform/Assert.h"
#include "platform/MainThread.h"

namespace vossik {

// Released here because once the base destructor runs, a virtual call no longer reaches this
// class's UnbindFromStages.
TEXTUREDX9MASTER::~TEXTUREDX9MASTER() { ReleaseTexture(); }

IDirect3DBaseTexture9* TEXTUREDX9MASTER::GetD3DTexture()
{
    // The cast gives null both for no current texture and for one of another type, so one test
    // covers the two.
    auto* base = dynamic_cast<TEXTUREBASEDX9*>(GetCurrentTexture());
    return base ? base->GetD3DTexture() : nullptr;
}

// A texture about to go is unbound from every stage first.
void TEXTUREDX9MASTER::UnbindFromStages(TEXTUREBASE* texture)
{
    VSK_ASSERT(OnMainThread(), "texture stages emptied off the main thread");
    if (auto* renderer = dynamic_cast<RENDERERDX9*>(g_Renderer))
        renderer->UnbindTexture(texture);
}

TEXTUREDX9MANAGER::~TEXTUREDX9MANAGER()
{
    // Called by its qualified name, so this exact version runs without virtual dispatch.
    TEXTUREMANAGER::OnDeviceLost();
    // Each pass starts again at the head, so UnloadMaster has to move firstMaster on or the loop
    // would not end.
    while (firstMaster)
        UnloadMaster(firstMaster);
}

TEXTUREDX9MASTER* TEXTUREDX9MANAGER::GetTexture(const char* name)
{
    return dynamic_cast<TEXTUREDX9MASTER*>(FindMaster(name));
}

IDirect3DSurface9* TEXTUREDX9MANAGER::GetTextureSurface(TEXTUREMASTER* texture, uint32_t level)
{
    // Looks at the 2D field alone: a texture with just a cube or volume gives null.
    auto* base = texture ? dynamic_cast<TEXTUREBASEDX9*>(texture->GetCurrentTexture()) : nullptr;
    IDirect3DTexture9* t = base ? base->texture : nullptr;
    IDirect3DSurface9* surface = nullptr;
    if (!t || FAILED(t->GetSurfaceLevel(level, &surface)))
        return nullptr;
    return surface;
}

} // namespace vossik
