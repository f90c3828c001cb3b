#pragma once
// A texture's device objects: at most one of cube, volume and 2D is bound, in that order; render
// targets add their colour, face and depth surfaces. Objects made by this object's Create and
// Load calls are released through the renderer (queued when asked from a loader thread); objects
// a caller set in the fields directly stay the caller's.
#include "platform/gfx/Direct3D9.h"
#include "render/textures/TextureBase.h"

namespace vossik {

class TEXTUREBASEDX9 : public TEXTUREBASE {
public:
    TEXTUREBASEDX9() = default;
    ~TEXTUREBASEDX9() override;
    TEXTUREBASEDX9(const TEXTUREBASEDX9&) = delete;
    TEXTUREBASEDX9& operator=(const TEXTUREBASEDX9&) = delete;

    IDirect3DBaseTexture9* cubeTexture = nullptr;   // an IDirect3DCubeTexture9 when made here
    IDirect3DBaseTexture9* volumeTexture = nullptr; // an IDirect3DVolumeTexture9 when made here
    IDirect3DTexture9* texture = nullptr;           // kind 13: the renderer's shared texture
    IDirect3DSurface9* colorSurface = nullptr;      // level 0, or a depth target's colour target
    IDirect3DSurface9* faceSurfaces[6] = {};
    IDirect3DSurface9* depthSurface = nullptr;
    IDirect3DSurface9* extraSurfaces[2] = {};
    D3DMULTISAMPLE_TYPE multiSample = D3DMULTISAMPLE_NONE;
    D3DFORMAT format = D3DFMT_UNKNOWN;

    // Cube, else volume, else 2D; null when it has none.
    IDirect3DBaseTexture9* GetD3DTexture() const
    {
        if (cubeTexture)
            return cubeTexture;
        if (volumeTexture)
            return volumeTexture;
        return texture;
    }

    bool CreateRenderToTexture(int32_t width, int32_t height, int32_t kind, int32_t levels, bool noMultisample,
                               const char* name) override;
    bool StartRenderToTexture(int32_t unused) override;
    bool EndRenderToTexture() override;
    bool StartRenderToCubeTexture(int32_t face) override;
    bool EndRenderToCubeTexture() override;
    void UpdateAlphaFlag(uint32_t format) override;
    bool Load(const char* file, const char* alphaFile, int32_t levels, bool allowResize, bool allowCompress) override;
    bool Load3D(const char* file, int32_t levels, bool allowCompress, int32_t slicesX, int32_t slicesY) override;
    bool CreateColor(int32_t width, int32_t height, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha,
                     int32_t levels, bool allowResize, bool allowCompress, const char* alphaFile) override;
    bool CreateEmpty(int32_t width, int32_t height, uint32_t format, int32_t levels, int32_t unused) override;
    bool LoadFromImage(IMAGELOADER* image, int32_t levels, bool allowCompress) override;
    // Releases every device object the texture owns (a borrowed texture releases nothing); now
    // false queues the releases for the main thread.
    void ReleaseObjects(bool now);

    // Installs the maker of these in TEXTUREBASEFACTORY.
    static void InstallFactory();

private:
    bool LoadDds(const char* file, int32_t levels);
    bool RenderTargetSurfaces(bool depthKind, bool cube, D3DFORMAT colourFormat);

    bool m_owned = false; // the device objects came from this object's own calls
};

} // namespace vossik
