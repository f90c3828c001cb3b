#pragma once
// The device texture a texture template currently shows (2D, cube, volume or render target).
// This base fails every operation; the graphics layer derives the real one and installs its
// maker in TEXTUREBASEFACTORY at start-up. Owned by its template.
#include <cstdint>

namespace vossik {

class IMAGELOADER;

class TEXTUREBASE {
public:
    // Render-target kinds (the kind argument of CreateRenderToTexture).
    enum KIND : int32_t {
        KIND_COLOR = 0,
        KIND_SHADOWMAP = 1,
        KIND_HDR = 2,
        KIND_SHADOWMAPGAUS = 3,
        KIND_CUBEMAP = 4,
        KIND_SHADOWMAPCUBE = 5,
        KIND_VERTEXONE = 6,
        KIND_LINEALTEXTURE = 7,
        KIND_LINEALTEXTUREALPHA = 8,
        KIND_LEA8R8G8B8 = 9, // video, webcam and flash textures
        KIND_SINGLEFLOAT = 10,
        KIND_CUBEMAPSINGLEFLOAT = 11,
        KIND_WEBCAMTEXTURE = 12,
        KIND_SHARED = 13,         // one texture per name, kept by the renderer
        KIND_NOTARGET = 14,       // not a render target
    };
    // flags bits.
    static constexpr uint32_t FLAG_ALPHA = 0x1;
    static constexpr uint32_t FLAG_CUBE = 0x2;
    static constexpr uint32_t FLAG_FLOAT = 0x4;

    virtual ~TEXTUREBASE() = default;

    virtual bool CreateRenderToTexture(int32_t width, int32_t height, int32_t kind, int32_t levels,
                                       bool noMultisample, const char* name)
    {
        return false;
    }
    virtual bool StartRenderToTexture(int32_t unused) { return false; }
    virtual bool EndRenderToTexture() { return false; }
    // face 0 to 5; the caller keeps it in range.
    virtual bool StartRenderToCubeTexture(int32_t face) { return false; }
    virtual bool EndRenderToCubeTexture() { return false; }
    virtual void UpdateAlphaFlag(uint32_t format) {}
    // alphaFile may be null.
    virtual bool Load(const char* file, const char* alphaFile, int32_t levels, bool allowResize, bool allowCompress)
    {
        return false;
    }
    virtual bool Load3D(const char* file, int32_t levels, bool allowCompress, int32_t slicesX, int32_t slicesY)
    {
        return false;
    }
    // alpha is not used: 255, or from the alpha file (may be null).
    virtual bool CreateColor(int32_t width, int32_t height, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha,
                             int32_t levels, bool allowResize, bool allowCompress, const char* alphaFile)
    {
        return false;
    }
    virtual bool CreateEmpty(int32_t width, int32_t height, uint32_t format, int32_t levels, int32_t unused)
    {
        return false;
    }
    virtual bool LoadFromImage(IMAGELOADER* image, int32_t levels, bool allowCompress) { return false; }

    bool HasAlpha() const { return flags & FLAG_ALPHA; }

    int32_t kind = KIND_NOTARGET;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;  // volume textures only
    int32_t levels = 0;  // the requested count; 0 after DDS loads, images from code and render targets
    uint32_t flags = 0;
};

// Makes the texture a template builds into; the default makes a bare TEXTUREBASE.
using TEXTUREBASEMAKER = TEXTUREBASE* (*)();
extern TEXTUREBASEMAKER TEXTUREBASEFACTORY;

} // namespace vossik
