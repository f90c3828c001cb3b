// A 32-bit pixel buffer on its way to a device texture: built from decoded images or a colour under
// the program's size rules, then written level by level.
#include "render/dx9/VossikImage32.h"

#include "core/kernel/App.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IRenderer.h"
#include "platform/gfx/D3DXTextures.h"
#include "render/formats/ImageLoader.h"
#include "render/dx9/RendererDX9.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace vossik {

namespace {

// The smallest power of two not below v (1 for 0).
uint32_t NextPowerOf2(uint32_t v)
{
    uint32_t p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

// The device's largest texture sides: the renderer's capabilities, else the device's own.
void TextureLimits(uint32_t* width, uint32_t* height)
{
    *width = *height = 0;
    if (auto* r = dynamic_cast<RENDERERDX9*>(g_Renderer)) {
        *width = uint32_t(std::max(0, r->GetCapValue(CAP_TEXTUREWIDTH)));
        *height = uint32_t(std::max(0, r->GetCapValue(CAP_TEXTUREHEIGHT)));
    }
    D3DCAPS9 caps;
    if ((!*width || !*height) && g_D3DDevice && SUCCEEDED(g_D3DDevice->GetDeviceCaps(&caps)))
        *width = caps.MaxTextureWidth, *height = caps.MaxTextureHeight;
}

// A new image decoder of the render plug-in.
IMAGELOADER* NewImage() { return RENDERPLUGINS.IMAGELOADER(); }

// The next level of a 32-bit buffer: halved by Downsample2X where both sides halve, else filtered.
void NextLevel(const uint8_t* src, uint32_t w, uint32_t h, std::vector<uint8_t>* dst, uint32_t nw, uint32_t nh)
{
    dst->resize(size_t(nw) * nh * 4);
    if (w >= 2 && h >= 2 && nw == w / 2 && nh == h / 2)
        IMAGELOADER::Downsample2XBuffer(w, h, w * 4, 4, src, nw * 4, IMAGEFORMAT_ARGB, dst->data());
    else
        IMAGELOADER::ResizeFilterBuffer(IMAGEFORMAT_ARGB, 4, w, h, src, nw, nh, dst->data());
}

// Copies one level's texels (or blocks) into a locked rectangle.
void CopyRows(const D3DLOCKED_RECT& r, const uint8_t* src, size_t rowBytes, uint32_t rows)
{
    for (uint32_t y = 0; y < rows; ++y)
        std::memcpy(static_cast<uint8_t*>(r.pBits) + size_t(y) * r.Pitch, src + y * rowBytes, rowBytes);
}

// Writes one level into a locked rectangle: DXT blocks compressed straight into it when its rows
// are packed (through a scratch buffer otherwise), else the texels as they are.
void WriteLevel(const D3DLOCKED_RECT& r, const uint8_t* texels, uint32_t w, uint32_t h, D3DFORMAT format)
{
    if (format != D3DFMT_DXT1 && format != D3DFMT_DXT5) {
        CopyRows(r, texels, size_t(w) * 4, h);
        return;
    }
    const size_t block = format == D3DFMT_DXT1 ? 8 : 16;
    const size_t rowBytes = std::max(1u, (w + 3) / 4) * block;
    const uint32_t rows = std::max(1u, (h + 3) / 4);
    std::vector<uint8_t> scratch;
    uint8_t* out = static_cast<uint8_t*>(r.pBits);
    if (size_t(r.Pitch) != rowBytes) {
        scratch.resize(rowBytes * rows);
        out = scratch.data();
    }
    if (format == D3DFMT_DXT1)
        IMAGELOADER::CompressDxtBlocks8(w, h, texels, out);
    else
        IMAGELOADER::CompressDxtBlocks16(w, h, texels, out);
    if (!scratch.empty())
        CopyRows(r, scratch.data(), rowBytes, rows);
}

// DXT5 or DXT1 when compressing (with or without alpha), else 32 or 24-bit texels.
D3DFORMAT ChooseFormat(bool alpha, bool compress) { return compress ? (alpha ? D3DFMT_DXT5 : D3DFMT_DXT1) : (alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8); }

// The alpha byte of every texel from an alpha image of the buffer's size; depths other than
// 8, 24 and 32 bits leave it alone.
void TakeAlpha(const IMAGELOADER& alpha, uint8_t* pixels, uint32_t width, uint32_t height)
{
    const uint32_t bits = alpha.GetBitsPerPixel();
    const uint8_t* palette = alpha.GetPalette();
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = alpha.GetScanline(y);
        uint8_t* out = pixels + size_t(y) * width * 4;
        for (uint32_t x = 0; x < width; ++x) {
            if (bits == 8)
                out[x * 4 + 3] = palette ? palette[row[x] * 4 + 2] : row[x];
            else if (bits == 24)
                out[x * 4 + 3] = row[x * 3];
            else if (bits == 32)
                out[x * 4 + 3] = row[x * 4 + 2];
        }
    }
}

} // namespace

VOSSIKIMAGE32::VOSSIKIMAGE32() = default;
VOSSIKIMAGE32::~VOSSIKIMAGE32() = default;

// The texels: a borrowed image's, the decoded image's, or the buffer's own.
const uint8_t* VOSSIKIMAGE32::Pixels() const
{
    if (m_borrowed)
        return m_borrowed;
    return m_decoded ? m_decoded->GetScanline(0) : m_pixels.data();
}

// The texels this buffer may write: the decoded image's or its own.
uint8_t* VOSSIKIMAGE32::OwnPixels() { return m_decoded ? m_decoded->GetScanline(0) : m_pixels.data(); }

bool VOSSIKIMAGE32::Create(const char* diffuse, const char* alpha, uint8_t red, uint8_t green, uint8_t blue,
                           int32_t w, int32_t h, bool allowResize)
{
    static const char* const kOp = "VOSSIKIMAGE32::Create";
    if (HasPixels()) {
        ERRORLOG::LogError("VOSSIKIMAGE32::Create - Already got a texture");
        return false;
    }
    width = w, height = h, hasAlpha = false;
    // Steps:
    //   1. the names ("diffuse;alpha" splits);
    //   2. both images decoded;
    //   3. the size rules;
    //   4. the pixels from the diffuse image or the colour;
    //   5. the alpha from the alpha image.
    std::string diffuseName = diffuse ? diffuse : "", alphaName;
    // "name;alpha" names an alpha image beside the diffuse one, in the same folder.
    if (const size_t semi = diffuseName.find(';'); semi != std::string::npos) {
        const size_t slash = diffuseName.find_last_of("\\/", semi);
        alphaName = (slash == std::string::npos ? "" : diffuseName.substr(0, slash + 1)) + diffuseName.substr(semi + 1);
        diffuseName.resize(semi);
    }
    // An alpha file given apart wins.
    if (alpha)
        alphaName = alpha;

    std::unique_ptr<IMAGELOADER> diffuseImage, alphaImage;
    if (!diffuseName.empty()) {
        diffuseImage.reset(NewImage());
        if (!diffuseImage->Load(diffuseName.c_str())) {
            ERRORLOG::LogError("%s> Could not load diffuse texture:%s", kOp, diffuseName.c_str());
            return false;
        }
        width = int32_t(diffuseImage->GetWidth()), height = int32_t(diffuseImage->GetHeight());
        hasAlpha = diffuseImage->HasAlpha();
    }
    if (!alphaName.empty()) {
        alphaImage.reset(NewImage());
        if (!alphaImage->Load(alphaName.c_str())) {
            ERRORLOG::LogError("%s> Could not load diffuse texture:%s", kOp, alphaName.c_str());
            return false;
        }
        hasAlpha = true;
        if (!diffuseImage) {
            width = int32_t(alphaImage->GetWidth()), height = int32_t(alphaImage->GetHeight());
        } else if (alphaImage->GetWidth() != uint32_t(width) || alphaImage->GetHeight() != uint32_t(height)) {
            ERRORLOG::LogError("%s> Alpha image:%s has different size than diffuse image:%s", kOp, alphaName.c_str(),
                               diffuseName.c_str());
        }
    }
    if (width <= 0 || height <= 0)
        return false;

    // 3. Size rules: the device's largest sides, then powers of two.
    uint32_t maxW = 0, maxH = 0;
    TextureLimits(&maxW, &maxH);
    uint32_t fw = maxW ? std::min(uint32_t(width), maxW) : uint32_t(width);
    uint32_t fh = maxH ? std::min(uint32_t(height), maxH) : uint32_t(height);
    if (NextPowerOf2(fw) != fw || NextPowerOf2(fh) != fh)
        ERRORLOG::LogError("%s> Texture is not power of 2: %s-%s will have to be resized", kOp,
                           diffuseName.empty() ? "<No diffuse>" : diffuseName.c_str(),
                           alphaName.empty() ? "<No alpha>" : alphaName.c_str());
    fw = NextPowerOf2(fw), fh = NextPowerOf2(fh);
    if (diffuseImage && (diffuseImage->GetWidth() != fw || diffuseImage->GetHeight() != fh) &&
        !diffuseImage->ResizeFilter(fw, fh, 1))
        return false;
    // The alpha image goes to the final size whenever it differs, so that its rows cover the buffer.
    if (alphaImage && (alphaImage->GetWidth() != fw || alphaImage->GetHeight() != fh) &&
        !alphaImage->ResizeFilter(fw, fh, 1))
        return false;
    width = int32_t(fw), height = int32_t(fh);

    // The diffuse image as 32-bit texels, or the colour over the whole buffer.
    if (diffuseImage) {
        if (!diffuseImage->ConvertFormat(IMAGEFORMAT_ARGB))
            return false;
        // 32-bit rows are packed: the decoded image is the buffer (a copy of a large image costs
        // as much again as its decoding, mostly in first touches of fresh pages).
        m_decoded = std::move(diffuseImage);
    } else {
        m_pixels.resize(size_t(fw) * fh * 4);
        for (size_t i = 0; i < m_pixels.size(); i += 4)
            m_pixels[i] = blue, m_pixels[i + 1] = green, m_pixels[i + 2] = red, m_pixels[i + 3] = 255;
    }
    if (alphaImage)
        TakeAlpha(*alphaImage, OwnPixels(), fw, fh);
    return true;
}

// Loads a cube map (six faces in one file) as 32-bit texels.
bool VOSSIKIMAGE32::CreateCube(const char* file, bool)
{
    if (HasPixels() || m_image) {
        ERRORLOG::LogError("VOSSIKIMAGE32::Create - Already got a texture");
        return false;
    }
    if (!file) {
        ERRORLOG::LogError("VOSSIKIMAGE32::CreateCube - empty fileName");
        return false;
    }
    m_image.reset(NewImage());
    if (!m_image->LoadCubemap(file)) {
        ERRORLOG::LogError("%s> Could not load cube texture:%s", "VOSSIKIMAGE32::CreateCube", file);
        m_image.reset();
        return false;
    }
    if (m_image->GetFormat() != IMAGEFORMAT_ARGB && !m_image->ConvertFormat(IMAGEFORMAT_ARGB)) {
        m_image.reset();
        return false;
    }
    width = height = int32_t(m_image->GetWidth());
    depth = 1;
    hasAlpha = m_image->HasAlpha();
    return true;
}

// Loads a picture cut into slicesX x slicesY tiles as the slices of a volume.
bool VOSSIKIMAGE32::CreateVolume(const char* file, int32_t slicesX, int32_t slicesY)
{
    if (HasPixels() || m_image) {
        ERRORLOG::LogError("VOSSIKIMAGE32::CreateVolume> Already got a texture");
        return false;
    }
    if (!file) {
        ERRORLOG::LogError("VOSSIKIMAGE32::CreateVolume> Empty fileName");
        return false;
    }
    m_image.reset(NewImage());
    if (slicesX <= 0 || slicesY <= 0 || !m_image->Load3D(file, uint32_t(slicesX), uint32_t(slicesY))) {
        ERRORLOG::LogError("%s> Could not load volume texture: %s", "VOSSIKIMAGE32::CreateVolume", file);
        m_image.reset();
        return false;
    }
    if (m_image->GetFormat() != IMAGEFORMAT_ARGB && !m_image->ConvertFormat(IMAGEFORMAT_ARGB)) {
        m_image.reset();
        return false;
    }
    width = int32_t(m_image->GetWidth()), height = int32_t(m_image->GetHeight()), depth = int32_t(m_image->GetDepth());
    hasAlpha = m_image->HasAlpha();
    return true;
}

bool VOSSIKIMAGE32::CreateFromImage(IMAGELOADER* image)
{
    if (HasPixels()) {
        ERRORLOG::LogError("VOSSIKIMAGE32::Create - Already got a texture");
        return false;
    }
    if (!image || image->GetLayout() != IMAGELAYOUT_2D || !image->ConvertFormat(IMAGEFORMAT_ARGB))
        return false;
    hasAlpha = image->HasAlpha();
    width = int32_t(image->GetWidth()), height = int32_t(image->GetHeight()), depth = 1;
    m_borrowed = image->GetData();
    return m_borrowed != nullptr;
}

// Compressed textures get every level written here; others get level 0 and a box filter.
IDirect3DTexture9* VOSSIKIMAGE32::CreateD3DTexture(bool allowCompress, int32_t levels, D3DFORMAT* format)
{
    if (!HasPixels() || !g_D3DDevice)
        return nullptr;
    D3DFORMAT f = ChooseFormat(hasAlpha, width > 16 && height > 16 && allowCompress);
    uint32_t w = uint32_t(width), h = uint32_t(height), count = uint32_t(std::max(levels, 0));
    D3DXCheckTextureRequirements(g_D3DDevice, &w, &h, &count, 0, &f, D3DPOOL_MANAGED);
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(g_D3DDevice->CreateTexture(w, h, count, 0, f, D3DPOOL_MANAGED, &texture, nullptr))) {
        ERRORLOG::LogError("VOSSIKIMAGE32::CreateD3DTexture - Could no create texture");
        return nullptr;
    }
    // The buffer first goes to the size the device settled on, so no copy reads past it; at the
    // size it has, level 0 is read in place.
    std::vector<uint8_t> level, next;
    const uint8_t* texels = Pixels();
    if (w != uint32_t(width) || h != uint32_t(height)) {
        level.resize(size_t(w) * h * 4);
        IMAGELOADER::ResizeFilterBuffer(IMAGEFORMAT_ARGB, 4, uint32_t(width), uint32_t(height), texels, w, h,
                                        level.data());
        texels = level.data();
    }
    const bool blocks = f == D3DFMT_DXT1 || f == D3DFMT_DXT5;
    const uint32_t filled = blocks ? texture->GetLevelCount() : 1; // the box filter makes the others
    for (uint32_t l = 0; l < filled; ++l) {
        const uint32_t lw = std::max(1u, w >> l), lh = std::max(1u, h >> l);
        if (l > 0) {
            NextLevel(texels, std::max(1u, w >> (l - 1)), std::max(1u, h >> (l - 1)), &next, lw, lh);
            level.swap(next);
            texels = level.data();
        }
        D3DLOCKED_RECT r;
        if (FAILED(texture->LockRect(l, &r, nullptr, 0))) {
            ERRORLOG::LogError("VOSSIKIMAGE32::CreateD3DTexture - Could get surface to copy texture");
            texture->Release();
            return nullptr;
        }
        WriteLevel(r, texels, lw, lh, f);
        texture->UnlockRect(l);
    }
    if (!blocks && texture->GetLevelCount() > 1)
        D3DXFilterTextureBox(texture);
    width = int32_t(w), height = int32_t(h);
    if (format)
        *format = f;
    return texture;
}

// Makes a managed cube texture, each face resized to the edge the device allows and every level
// written.
IDirect3DCubeTexture9* VOSSIKIMAGE32::CreateD3DCubeTexture(bool allowCompress, int32_t levels, D3DFORMAT* format)
{
    if (!m_image || m_image->GetLayout() != IMAGELAYOUT_CUBEMAP || !g_D3DDevice) {
        ERRORLOG::LogError("VOSSIKIMAGE32::CreateD3DCubeTexture> No cubemap loaded");
        return nullptr;
    }
    D3DFORMAT f = ChooseFormat(hasAlpha, width > 16 && allowCompress);
    uint32_t edge = uint32_t(width), count = uint32_t(std::max(levels, 0));
    D3DXCheckCubeTextureRequirements(g_D3DDevice, &edge, &count, 0, &f, D3DPOOL_MANAGED);
    IDirect3DCubeTexture9* cube = nullptr;
    if (FAILED(g_D3DDevice->CreateCubeTexture(edge, count, 0, f, D3DPOOL_MANAGED, &cube, nullptr))) {
        ERRORLOG::LogError("VOSSIKIMAGE32::CreateD3DCubeTexture - Could no create texture");
        return nullptr;
    }
    for (uint32_t face = 0; face < kCubeFaces; ++face) {
        std::vector<uint8_t> level(m_image->GetCubemapFace(face), m_image->GetCubemapFace(face) + size_t(width) * width * 4);
        if (edge != uint32_t(width)) {
            std::vector<uint8_t> resized(size_t(edge) * edge * 4);
            IMAGELOADER::ResizeFilterBuffer(IMAGEFORMAT_ARGB, 4, uint32_t(width), uint32_t(width), level.data(), edge,
                                            edge, resized.data());
            level.swap(resized);
        }
        for (uint32_t l = 0; l < cube->GetLevelCount(); ++l) {
            const uint32_t le = std::max(1u, edge >> l);
            if (l > 0) {
                std::vector<uint8_t> next;
                NextLevel(level.data(), le * 2, le * 2, &next, le, le);
                level.swap(next);
            }
            D3DLOCKED_RECT r;
            if (FAILED(cube->LockRect(D3DCUBEMAP_FACES(face), l, &r, nullptr, 0))) {
                ERRORLOG::LogError("VOSSIKIMAGE32::CreateD3DCubeTexture - Could get surface to copy texture");
                cube->Release();
                return nullptr;
            }
            WriteLevel(r, level.data(), le, le, f);
            cube->UnlockRect(D3DCUBEMAP_FACES(face), l);
        }
    }
    width = height = int32_t(edge);
    if (format)
        *format = f;
    return cube;
}

// Makes a single-level volume texture of the slices; a size the device would change is refused.
IDirect3DVolumeTexture9* VOSSIKIMAGE32::CreateD3DVolumeTexture(bool allowCompress, int32_t levels, D3DFORMAT* format)
{
    if (!m_image || m_image->GetLayout() != IMAGELAYOUT_VOLUME || !g_D3DDevice) {
        ERRORLOG::LogError("VOSSIKIMAGE32::CreateD3DVolumeTexture> No volume loaded");
        return nullptr;
    }
    // Slices go up as 32-bit texels: the volume keeps A8R8G8B8 whatever compression allows.
    (void)allowCompress;
    D3DFORMAT f = D3DFMT_A8R8G8B8;
    uint32_t w = uint32_t(width), h = uint32_t(height), d = uint32_t(depth), count = 1;
    D3DXCheckVolumeTextureRequirements(g_D3DDevice, &w, &h, &d, &count, 0, &f, D3DPOOL_MANAGED);
    IDirect3DVolumeTexture9* volume = nullptr;
    if (w != uint32_t(width) || h != uint32_t(height) || d != uint32_t(depth) ||
        FAILED(g_D3DDevice->CreateVolumeTexture(w, h, d, 1, 0, f, D3DPOOL_MANAGED, &volume, nullptr))) {
        ERRORLOG::LogError("VOSSIKIMAGE32::CreateD3DVolumeTexture> Could not create volume texture");
        return nullptr;
    }
    D3DLOCKED_BOX box;
    if (FAILED(volume->LockBox(0, &box, nullptr, 0))) {
        ERRORLOG::LogError("VOSSIKIMAGE32::CreateD3DVolumeTexture> Could not lock volume texture");
        volume->Release();
        return nullptr;
    }
    for (uint32_t z = 0; z < d; ++z)
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(static_cast<uint8_t*>(box.pBits) + size_t(z) * box.SlicePitch + size_t(y) * box.RowPitch,
                        m_image->GetSlice(z) + size_t(y) * w * 4, size_t(w) * 4);
    volume->UnlockBox(0);
    if (format)
        *format = f;
    return volume;
}

} // namespace vossik
