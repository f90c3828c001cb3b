// A texture's device objects (2D, cube, volume, render targets with their surfaces): creation,
// loading from images and DDS files, and release.
#include "render/dx9/TextureBaseDX9.h"

#include "core/interfaces/IRenderer.h"
#include "Resources/files/FileLoader.h"
#include "Resources/files/FileSystem.h"
#include "core/kernel/App.h"
#include "core/base/ErrorLog.h"
#include "platform/gfx/D3DXTextures.h"
#include "render/dx9/RendererDX9.h"
#include "render/dx9/VossikImage32.h"

#include <cstring>
#include <memory>
#include <string>

namespace vossik {

namespace {

constexpr uint32_t kUsageDmap = 0x4000; // the vertex-texture (displacement map) usage

// The running renderer as the device renderer, or null.
RENDERERDX9* Renderer() { return dynamic_cast<RENDERERDX9*>(g_Renderer); }

// True for a name ending in "dds", in any case.
bool EndsWithDds(const char* name)
{
    const size_t n = std::strlen(name);
    if (n < 3)
        return false;
    const char* e = name + n - 3;
    return (e[0] | 0x20) == 'd' && (e[1] | 0x20) == 'd' && (e[2] | 0x20) == 's';
}

// The name checks every file load starts with.
bool NameUsable(const char* file)
{
    // A name must exist and be longer than four characters.
    if (!file) {
        ERRORLOG::LogError("TEXTUREBASE::Load - null filename");
        return false;
    }
    const size_t n = std::strlen(file);
    if (n <= 3) {
        ERRORLOG::LogError("TEXTUREBASE::Load - filename to short");
        return false;
    }
    if (n == 4) {
        ERRORLOG::LogError("TEXTUREBASE::Load - diffuse filename length too short:%d", int(n));
        return false;
    }
    return true;
}

// Releases a surface through the renderer (which may defer it past the frame), or directly when no
// renderer runs; the pointer is cleared.
void ReleaseSurface(IDirect3DSurface9*& s, bool now)
{
    if (!s)
        return;
    if (RENDERERDX9* r = Renderer())
        r->ReleaseSurface(s, now);
    else
        s->Release();
    s = nullptr;
}

// The same for a base texture.
void ReleaseBase(IDirect3DBaseTexture9*& t, bool now)
{
    if (!t)
        return;
    if (RENDERERDX9* r = Renderer())
        r->ReleaseBaseTexture(t, now);
    else
        t->Release();
    t = nullptr;
}

// New textures of the device kind.
TEXTUREBASE* MakeTextureDX9() { return new TEXTUREBASEDX9(); }

} // namespace

void TEXTUREBASEDX9::InstallFactory() { TEXTUREBASEFACTORY = &MakeTextureDX9; }

// A texture with target surfaces releases them at once; others may wait for the frame's end.
TEXTUREBASEDX9::~TEXTUREBASEDX9()
{
    if (m_owned)
        ReleaseObjects(depthSurface || colorSurface || faceSurfaces[0]);
}

void TEXTUREBASEDX9::ReleaseObjects(bool now)
{
    if (!m_owned)
        return;
    ReleaseSurface(depthSurface, now);
    ReleaseSurface(colorSurface, now);
    ReleaseBase(cubeTexture, now);
    for (IDirect3DSurface9*& s : faceSurfaces)
        ReleaseSurface(s, now);
    // A shared target belongs to the renderer's table: pointer and kind stay.
    if (kind != KIND_SHARED && texture) {
        if (RENDERERDX9* r = Renderer())
            r->ReleaseTexture(texture, now);
        else
            texture->Release();
        texture = nullptr;
        kind = KIND_NOTARGET;
    }
    ReleaseBase(volumeTexture, now);
    for (IDirect3DSurface9*& s : extraSurfaces)
        ReleaseSurface(s, now);
}

// Sets the alpha flag from the pixel format: only formats with an alpha channel set it.
void TEXTUREBASEDX9::UpdateAlphaFlag(uint32_t f)
{
    switch (f) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case 29: // A8R3G3B2
    case 31: // A2B10G10R10
    case D3DFMT_A8B8G8R8:
    case D3DFMT_A2R10G10B10:
    case D3DFMT_A16B16G16R16:
    case 40: // A8P8
    case MakeFourCC('D', 'X', 'T', '2'):
    case D3DFMT_DXT3:
    case MakeFourCC('D', 'X', 'T', '4'):
    case D3DFMT_DXT5:
    // Textures of these carry nothing but alpha beside a grey or none: their alpha is real.
    case D3DFMT_A8L8:
    case D3DFMT_A8: flags |= FLAG_ALPHA; break;
    default: flags &= ~FLAG_ALPHA; break;
    }
}

// Loads a DDS file: a cube map or a 2D texture (with levelCount mip levels) straight from the
// file's bytes; a volume file is refused without an error.
bool TEXTUREBASEDX9::LoadDds(const char* file, int32_t levelCount)
{
    if (!DataFileExists(file)) {
        ERRORLOG::LogError("TEXTUREBASE::Load - Could not open:%s", file);
        return false;
    }
    std::unique_ptr<FILELOADER> loader(RESOURCEPLUGINS.FILELOADER());
    const uint8_t* bytes = loader->Open(file) ? loader->GetFileInBuffer() : nullptr;
    if (!bytes) {
        ERRORLOG::LogError("TEXTUREBASE::Load - Could not open:%s", file);
        return false;
    }
    const size_t size = size_t(std::max(loader->GetSize(), 0));
    D3DXIMAGE_INFO info;
    std::string why;
    if (FAILED(D3DXGetImageInfoFromFileInMemory(bytes, size, &info, &why))) {
        ERRORLOG::LogError("TEXTUREBASE::Load - D3DXGetImageInfoFromFileInMemory failed (%s)", why.c_str());
        return false;
    }
    // A cube map takes the file's size and format.
    if (info.ResourceType == D3DRTYPE_CUBETEXTURE) {
        IDirect3DCubeTexture9* cube = nullptr;
        if (FAILED(D3DXCreateCubeTextureFromFileInMemory(g_D3DDevice, bytes, size, &cube, &why))) {
            ERRORLOG::LogError("D3DXCreateCubeTextureFromFileInMemory Failed");
            return false;
        }
        cubeTexture = cube;
        m_owned = true;
        flags |= FLAG_CUBE;
        width = height = info.Width;
        format = info.Format;
        UpdateAlphaFlag(format);
        return true;
    }
    if (info.ResourceType != D3DRTYPE_TEXTURE)
        return false; // a volume file: not taken here, and not an error to report
    // A 2D texture in the managed pool; its size and format come from its top level.
    IDirect3DTexture9* t = nullptr;
    if (FAILED(D3DXCreateTextureFromFileInMemoryEx(g_D3DDevice, bytes, size, uint32_t(std::max(levelCount, 0)), 0,
                                                   D3DPOOL_MANAGED, &t, &why))) {
        ERRORLOG::LogError("TEXTUREBASE::_LoadWidthD3DX - D3DXCreateTextureFromFileInMemory Failed");
        return false;
    }
    texture = t;
    m_owned = true;
    D3DSURFACE_DESC desc;
    if (FAILED(t->GetLevelDesc(0, &desc))) {
        ERRORLOG::LogError("TEXTUREBASE::_LoadWidthD3DX - failed getdesc");
        ReleaseObjects(false);
        return false;
    }
    width = desc.Width, height = desc.Height, format = desc.Format;
    UpdateAlphaFlag(format);
    return true;
}

// Loads a texture file: DDS straight to the device, a ".cube" strip as a cube map, or an image with
// an optional separate alpha image. Earlier objects are released first.
bool TEXTUREBASEDX9::Load(const char* file, const char* alphaFile, int32_t levelCount, bool allowResize,
                          bool allowCompress)
{
    ReleaseObjects(false);
    if (!NameUsable(file))
        return false;
    // Steps: DDS straight to the device, ".cube" strips, else one or two images.
    if (EndsWithDds(file))
        return LoadDds(file, levelCount);
    // Images are loaded through the 32-bit image buffer, which also resizes and compresses them.
    VOSSIKIMAGE32 image;
    if (std::strstr(file, ".cube")) {
        if (!image.CreateCube(file, allowResize)) {
            ERRORLOG::LogError("TEXTUREBASE::Load - Could not load cubemap image from: %s", file);
            return false;
        }
        IDirect3DCubeTexture9* cube = image.CreateD3DCubeTexture(allowCompress, levelCount, &format);
        if (!cube) {
            ERRORLOG::LogError("TEXTUREBASE::Load - Could not create d3d cube texture from: %s", file);
            return false;
        }
        cubeTexture = cube;
        width = height = uint32_t(image.width);
        flags |= FLAG_CUBE;
    } else {
        if (!image.Create(file, alphaFile, 255, 255, 255, 32, 32, allowResize)) {
            ERRORLOG::LogError("%s> TEXTUREBASE::Load - Could not load images from:%s - %s", "TEXTUREBASEDX9::Load",
                               file, alphaFile ? alphaFile : "<no alpha>");
            return false;
        }
        IDirect3DTexture9* t = image.CreateD3DTexture(allowCompress, levelCount, &format);
        if (!t) {
            ERRORLOG::LogError("TEXTUREBASE::Load - Could not create d3d texture from:%s - %s", file,
                               alphaFile ? alphaFile : "<no alpha>");
            return false;
        }
        texture = t;
        width = uint32_t(image.width), height = uint32_t(image.height);
    }
    // The alpha flag follows the loaded image.
    m_owned = true;
    flags = image.hasAlpha ? flags | FLAG_ALPHA : flags & ~FLAG_ALPHA;
    levels = levelCount;
    return true;
}

// Loads a picture cut into slicesX x slicesY tiles as a volume texture; DDS files are refused.
bool TEXTUREBASEDX9::Load3D(const char* file, int32_t levelCount, bool allowCompress, int32_t slicesX,
                            int32_t slicesY)
{
    ReleaseObjects(false);
    if (!NameUsable(file))
        return false;
    if (EndsWithDds(file)) {
        ERRORLOG::LogError("TEXTUREBASEDX9::Load3D> Cannot load a 2D DDS as 3D texture, save the DDS as 3D or "
                           "convert it to JPG: %s",
                           file);
        return false;
    }
    VOSSIKIMAGE32 image;
    if (!image.CreateVolume(file, slicesX, slicesY)) {
        ERRORLOG::LogError("TEXTUREBASE::Load3D - Could not load images from: %s", file);
        return false;
    }
    IDirect3DVolumeTexture9* volume = image.CreateD3DVolumeTexture(allowCompress, levelCount, &format);
    if (!volume) {
        ERRORLOG::LogError("TEXTUREBASE::Load - Could not create d3d texture from: %s", file);
        return false;
    }
    volumeTexture = volume;
    m_owned = true;
    width = uint32_t(image.width), height = uint32_t(image.height), depth = uint32_t(image.depth);
    flags = image.hasAlpha ? flags | FLAG_ALPHA : flags & ~FLAG_ALPHA;
    levels = levelCount;
    return true;
}

// A texture of one colour (or an alpha file over it), w x h pixels.
bool TEXTUREBASEDX9::CreateColor(int32_t w, int32_t h, uint8_t red, uint8_t green, uint8_t blue, uint8_t,
                                 int32_t levelCount, bool allowResize, bool allowCompress, const char* alphaFile)
{
    ReleaseObjects(false);
    VOSSIKIMAGE32 image;
    if (!image.Create(nullptr, alphaFile, red, green, blue, w, h, allowResize)) {
        ERRORLOG::LogError("TEXTUREBASE::CreateColor - could not create the color image");
        return false;
    }
    IDirect3DTexture9* t = image.CreateD3DTexture(allowCompress, levelCount, &format);
    if (!t) {
        ERRORLOG::LogError("TEXTUREBASE::CreateColor - could not convert to d3d texture");
        return false;
    }
    texture = t;
    m_owned = true;
    width = uint32_t(image.width), height = uint32_t(image.height);
    flags = image.hasAlpha ? flags | FLAG_ALPHA : flags & ~FLAG_ALPHA;
    levels = levelCount;
    return true;
}

// An empty texture of the given format in the managed pool, for the caller to fill.
bool TEXTUREBASEDX9::CreateEmpty(int32_t w, int32_t h, uint32_t f, int32_t levelCount, int32_t)
{
    ReleaseObjects(false);
    IDirect3DTexture9* t = nullptr;
    if (!g_D3DDevice || w <= 0 || h <= 0 ||
        FAILED(g_D3DDevice->CreateTexture(uint32_t(w), uint32_t(h), uint32_t(std::max(levelCount, 0)), 0,
                                          D3DFORMAT(f), D3DPOOL_MANAGED, &t, nullptr))) {
        ERRORLOG::LogError("TEXTUREBASE::CreateEmpty - Invalid create texture");
        return false;
    }
    texture = t;
    m_owned = true;
    width = uint32_t(w), height = uint32_t(h), levels = levelCount, format = D3DFORMAT(f);
    UpdateAlphaFlag(f);
    return true;
}

// A texture from an image already in memory.
bool TEXTUREBASEDX9::LoadFromImage(IMAGELOADER* image, int32_t levelCount, bool allowCompress)
{
    ReleaseObjects(false);
    if (!image) {
        ERRORLOG::LogError("TEXTUREBASE::LoadFromImage - Invalid image");
        return false;
    }
    VOSSIKIMAGE32 buffer;
    if (!buffer.CreateFromImage(image)) {
        ERRORLOG::LogError("TEXTUREBASE::Load - Could not load images from code created buffer");
        return false;
    }
    IDirect3DTexture9* t = buffer.CreateD3DTexture(allowCompress, levelCount, &format);
    if (!t) {
        ERRORLOG::LogError("TEXTUREBASE::Load - Could not create d3d texture from code created buffer");
        return false;
    }
    texture = t;
    m_owned = true;
    width = uint32_t(buffer.width), height = uint32_t(buffer.height);
    flags = buffer.hasAlpha ? flags | FLAG_ALPHA : flags & ~FLAG_ALPHA;
    return true;
}

// ---- render targets ----

// Steps:
//   1. the target's sizes, formats and depth kind by its kind (never multisampled);
//   2. the device texture: a cube, the shared target, or a plain render-target texture;
//   3. its colour, face and depth surfaces.
bool TEXTUREBASEDX9::CreateRenderToTexture(int32_t w, int32_t h, int32_t targetKind, int32_t, bool noMultisample,
                                           const char* name)
{
    static const char* const kOp = "TEXTUREBASEDX9::CreateRenderToTexture";
    ReleaseObjects(true);
    m_owned = true;
    // Every target starts with no alpha and no float flag; the kind decides below.
    width = uint32_t(std::max(w, 0)), height = uint32_t(std::max(h, 0)), kind = targetKind;
    flags &= ~(FLAG_ALPHA | FLAG_FLOAT);
    RENDERERDX9* r = Renderer();
    const D3DFORMAT backFormat = r ? r->GetBackBufferFormat() : D3DFMT_X8R8G8B8;
    // The renderer's render-target multisample word is never set: no target is multisampled.
    (void)noMultisample;
    multiSample = D3DMULTISAMPLE_NONE;
    D3DFORMAT f = backFormat;
    uint32_t usage = D3DUSAGE_RENDERTARGET;
    D3DPOOL pool = D3DPOOL_DEFAULT;
    bool cube = false, depthKind = false;
    // The kind sets the format: shadow maps use the depth format (as a depth-stencil unless the card
    // renders shadows to colour), HDR and float kinds use float formats, cube kinds make cube maps.
    switch (targetKind) {
    case KIND_SHADOWMAP:
        f = r ? r->GetShadowMapFormat() : D3DFMT_D24S8;
        depthKind = !r || r->GetCapValue(CAP_SHADOWMAPS) != 2;
        usage = depthKind ? D3DUSAGE_DEPTHSTENCIL : D3DUSAGE_RENDERTARGET;
        break;
    case KIND_HDR: f = D3DFMT_A16B16G16R16F, flags |= FLAG_FLOAT; break;
    case KIND_CUBEMAP: f = D3DFMT_A8R8G8B8, cube = true, flags |= FLAG_CUBE; break;
    case KIND_VERTEXONE:
        f = D3DFMT_R32F, flags |= FLAG_FLOAT;
        if (r && r->GetCapValue(CAP_VERTEXTEXTURE) == 2)
            usage |= kUsageDmap;
        break;
    case KIND_LINEALTEXTURE: f = D3DFMT_X8R8G8B8; break;
    case KIND_LINEALTEXTUREALPHA:
    case KIND_LEA8R8G8B8: f = D3DFMT_A8R8G8B8; break;
    case KIND_SINGLEFLOAT: f = D3DFMT_R32F, flags |= FLAG_FLOAT; break;
    case KIND_CUBEMAPSINGLEFLOAT: f = D3DFMT_R32F, cube = true, flags |= FLAG_CUBE | FLAG_FLOAT; break;
    case KIND_SHARED: usage = 0, pool = D3DPOOL_MANAGED; break;
    default: break;
    }
    // The device may round the size and adjust the format.
    uint32_t tw = width, th = height, count = 1;
    D3DXCheckTextureRequirements(g_D3DDevice, &tw, &th, &count, usage, &f, pool);
    format = f;
    HRESULT hr = D3DERR_INVALIDCALL;
    if (g_D3DDevice && cube) {
        IDirect3DCubeTexture9* c = nullptr;
        hr = g_D3DDevice->CreateCubeTexture(tw, 1, usage, f, pool, &c, nullptr);
        cubeTexture = c;
    // A shared target is looked up by name and made (and registered) only when missing.
    } else if (g_D3DDevice && targetKind == KIND_SHARED) {
        texture = r ? r->FindSharedRenderTarget(name) : nullptr;
        hr = D3D_OK;
        if (!texture) {
            hr = g_D3DDevice->CreateTexture(tw, th, 1, usage, f, pool, &texture, nullptr);
            if (SUCCEEDED(hr) && r)
                r->AddSharedRenderTarget(name, texture);
        }
    } else if (g_D3DDevice) {
        hr = g_D3DDevice->CreateTexture(tw, th, 1, usage, f, pool, &texture, nullptr);
    }
    if (FAILED(hr)) {
        ERRORLOG::LogError("%s> Could not create texture for rendering", kOp);
        ReleaseObjects(true);
        return false;
    }
    if (!RenderTargetSurfaces(depthKind, cube, backFormat)) {
        ReleaseObjects(true);
        return false;
    }
    return true;
}

// The surfaces a target draws through; reports its failure, leaving the release to the caller.
bool TEXTUREBASEDX9::RenderTargetSurfaces(bool depthKind, bool cube, D3DFORMAT colourFormat)
{
    static const char* const kOp = "TEXTUREBASEDX9::CreateRenderToTexture";
    RENDERERDX9* r = Renderer();
    const D3DFORMAT depthFormat = r ? r->GetDepthStencilFormat() : D3DFMT_D24S8;
    // A depth-kind shadow map draws through a colour surface of the back-buffer format, with the
    // texture itself as the depth surface.
    if (depthKind) {
        if (FAILED(g_D3DDevice->CreateRenderTarget(width, height, colourFormat, multiSample, 0, 0, &colorSurface,
                                                   nullptr))) {
            ERRORLOG::LogError("%s> Could not create render target for depth stencil render to texture", kOp);
            return false;
        }
        if (FAILED(texture->GetSurfaceLevel(0, &depthSurface))) {
            ERRORLOG::LogError("%s> Could not get primary surface from depth stencil render to texture", kOp);
            return false;
        }
        return true;
    }
    // Cube maps draw through each face's surface, others through the texture's top level.
    if (cube) {
        auto* c = static_cast<IDirect3DCubeTexture9*>(cubeTexture);
        for (uint32_t face = 0; face < kCubeFaces; ++face)
            if (FAILED(c->GetCubeMapSurface(D3DCUBEMAP_FACES(face), 0, &faceSurfaces[face]))) {
                ERRORLOG::LogError("%s> Could not get primary surface from render to texture", kOp);
                return false;
            }
    } else if (texture && FAILED(texture->GetSurfaceLevel(0, &colorSurface))) {
        ERRORLOG::LogError("%s> Could not get primary surface from render to texture", kOp);
        return false;
    }
    // Each target has its own depth buffer; a cube's is square.
    const uint32_t dw = width, dh = cube ? width : height;
    if (FAILED(g_D3DDevice->CreateDepthStencilSurface(dw, dh, depthFormat, multiSample, 0, cube ? 0 : 1,
                                                      &depthSurface, nullptr))) {
        ERRORLOG::LogError("%s> Could not create depth buffer for render to target(%d %d)", kOp, int(dw), int(dh));
        return false;
    }
    return true;
}

namespace {

// The viewport over the whole target, through the renderer when one runs.
void TargetViewport(uint32_t w, uint32_t h)
{
    if (RENDERERDX9* r = Renderer()) {
        r->SetViewport(w, h, 0, 0, 0.0f, 1.0f);
    } else if (g_D3DDevice) {
        D3DVIEWPORT9 vp{0, 0, w, h, 0.0f, 1.0f};
        g_D3DDevice->SetViewport(&vp);
    }
}

} // namespace

// Draws into the target from here on: its viewport, colour and depth surfaces, and a new scene.
bool TEXTUREBASEDX9::StartRenderToTexture(int32_t)
{
    if (!g_D3DDevice)
        return false;
    TargetViewport(width, height);
    if (colorSurface && FAILED(g_D3DDevice->SetRenderTarget(0, colorSurface))) {
        ERRORLOG::LogError("TEXTUREBASE::StartRenderToTexture - Could not start render to texture");
        return false;
    }
    if (FAILED(g_D3DDevice->SetDepthStencilSurface(depthSurface))) {
        ERRORLOG::LogError("TEXTUREBASE::StartRenderToTexture - Could not set the depth stencil buffer");
        return false;
    }
    g_D3DDevice->BeginScene();
    return true;
}

// Ends the target's scene; the caller sets the back buffer again.
bool TEXTUREBASEDX9::EndRenderToTexture()
{
    if (g_D3DDevice)
        g_D3DDevice->EndScene();
    return true;
}

// Draws into one face of a cube target.
bool TEXTUREBASEDX9::StartRenderToCubeTexture(int32_t face)
{
    static const char* const kOp = "TEXTUREBASEDX9::StartRenderToCubeTexture";
    if (!g_D3DDevice)
        return false;
    TargetViewport(width, width);
    IDirect3DSurface9* surface = face >= 0 && face < int32_t(kCubeFaces) ? faceSurfaces[face] : nullptr;
    if (!surface) {
        ERRORLOG::LogError("%s> texture isn't a cubemap", kOp);
        return false;
    }
    if (FAILED(g_D3DDevice->SetRenderTarget(0, surface))) {
        ERRORLOG::LogError("%s> Could not start render to cube texture for face %d", kOp, int(face));
        return false;
    }
    if (depthSurface && FAILED(g_D3DDevice->SetDepthStencilSurface(depthSurface))) {
        ERRORLOG::LogError("TEXTUREBASE::StartRenderToTexture - Could not set the depth stencil buffer");
        return false;
    }
    g_D3DDevice->BeginScene();
    return true;
}

// Ends the face's scene.
bool TEXTUREBASEDX9::EndRenderToCubeTexture()
{
    if (g_D3DDevice)
        g_D3DDevice->EndScene();
    return true;
}

} // namespace vossik
