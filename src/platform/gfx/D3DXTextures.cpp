// Texture helpers in the shape of the extension library's calls: image facts and device textures
// from DDS files in memory, and box-filtered mip levels.
#include "platform/gfx/D3DXTextures.h"

#include "platform/gfx/DdsReader.h"

#include <algorithm>
#include <vector>

namespace vossik {

namespace {

// Levels from the given sides down to 1 x 1 x 1.
uint32_t ChainLength(uint32_t w, uint32_t h, uint32_t d)
{
    uint32_t n = 1;
    while (w > 1 || h > 1 || d > 1) {
        w = std::max(1u, w / 2), h = std::max(1u, h / 2), d = std::max(1u, d / 2);
        ++n;
    }
    return n;
}

// Only 32-bit colour levels can be box-filtered here.
bool IsColour32(D3DFORMAT f) { return f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8; }

// Halves one 32-bit level into the next: each texel the rounded mean of the (up to) 2 x 2 it covers.
void HalveLevel(const D3DLOCKED_RECT& above, uint32_t aw, uint32_t ah, const D3DLOCKED_RECT& below, uint32_t bw,
                uint32_t bh)
{
    for (uint32_t y = 0; y < bh; ++y)
        for (uint32_t x = 0; x < bw; ++x) {
            // An odd side repeats its last texel, so a 1-wide level still averages two rows.
            const uint32_t x0 = std::min(2 * x, aw - 1), x1 = std::min(2 * x + 1, aw - 1);
            const uint32_t y0 = std::min(2 * y, ah - 1), y1 = std::min(2 * y + 1, ah - 1);
            const auto* r0 = static_cast<const uint8_t*>(above.pBits) + size_t(y0) * above.Pitch;
            const auto* r1 = static_cast<const uint8_t*>(above.pBits) + size_t(y1) * above.Pitch;
            uint8_t* out = static_cast<uint8_t*>(below.pBits) + size_t(y) * below.Pitch + x * 4;
            for (int c = 0; c < 4; ++c)
                out[c] = uint8_t((r0[x0 * 4 + c] + r0[x1 * 4 + c] + r1[x0 * 4 + c] + r1[x1 * 4 + c] + 2) / 4);
        }
}

// Copies the file's parts of one face into the levels of a texture through its lock calls.
template <class LOCK, class UNLOCK>
HRESULT FillLevels(const uint8_t* file, const DDSINFO& info, uint32_t face, uint32_t levels, LOCK lock, UNLOCK unlock)
{
    // The face's parts are stored level by level after the faces before it, as ReadDdsInfo lays them out.
    for (uint32_t l = 0; l < levels && l < info.levels; ++l) {
        const DDSPART& part = info.parts[size_t(face) * info.levels + l];
        D3DLOCKED_RECT r;
        const HRESULT hr = lock(l, &r);
        if (FAILED(hr))
            return hr;
        CopyDdsPart(file, info, part, static_cast<uint8_t*>(r.pBits), size_t(r.Pitch), 0);
        unlock(l);
    }
    return D3D_OK;
}

// Reads the header of a DDS file that must hold a resource of the given type.
bool ReadDdsOfType(const void* data, size_t size, D3DRESOURCETYPE type, const char* wrongType, DDSINFO* info,
                   std::string* error)
{
    if (!ReadDdsInfo(static_cast<const uint8_t*>(data), size, info, error))
        return false;
    if (info->type == type)
        return true;
    if (error)
        *error = wrongType;
    return false;
}

} // namespace

HRESULT D3DXGetImageInfoFromFileInMemory(const void* data, size_t size, D3DXIMAGE_INFO* info, std::string* error)
{
    DDSINFO dds;
    if (!info || !ReadDdsInfo(static_cast<const uint8_t*>(data), size, &dds, error))
        return D3DERR_INVALIDCALL;
    info->Width = dds.width;
    info->Height = dds.height;
    info->Depth = dds.depth;
    info->MipLevels = dds.levels;
    info->Format = dds.format;
    info->ResourceType = dds.type;
    return D3D_OK;
}

HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, size_t size,
                                            uint32_t levels, uint32_t usage, D3DPOOL pool,
                                            IDirect3DTexture9** texture, std::string* error)
{
    if (!device || !texture)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    DDSINFO info;
    const auto* file = static_cast<const uint8_t*>(data);
    if (!ReadDdsOfType(data, size, D3DRTYPE_TEXTURE, "DDS: not a 2D texture", &info, error))
        return D3DERR_INVALIDCALL;
    // A 32-bit file may ask for more levels than it holds: the missing ones are box-filtered from the
    // first. Other formats get at most the levels the file has.
    const uint32_t full = ChainLength(info.width, info.height, 1);
    uint32_t count = levels == 0 || levels > full ? full : levels;
    if (!IsColour32(info.format))
        count = std::min(count, info.levels);
    IDirect3DTexture9* t = nullptr;
    HRESULT hr = device->CreateTexture(info.width, info.height, count, usage, info.format, pool, &t, nullptr);
    if (FAILED(hr))
        return hr;
    // A failed lock or filter releases the half-filled texture; the caller gets nothing.
    hr = FillLevels(
        file, info, 0, count, [&](uint32_t l, D3DLOCKED_RECT* r) { return t->LockRect(l, r, nullptr, 0); },
        [&](uint32_t l) { t->UnlockRect(l); });
    if (SUCCEEDED(hr) && count > info.levels)
        hr = D3DXFilterTextureBox(t);
    if (FAILED(hr)) {
        t->Release();
        return hr;
    }
    *texture = t;
    return D3D_OK;
}

HRESULT D3DXCreateCubeTextureFromFileInMemory(IDirect3DDevice9* device, const void* data, size_t size,
                                              IDirect3DCubeTexture9** texture, std::string* error)
{
    if (!device || !texture)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    DDSINFO info;
    const auto* file = static_cast<const uint8_t*>(data);
    if (!ReadDdsOfType(data, size, D3DRTYPE_CUBETEXTURE, "DDS: not a cube texture", &info, error))
        return D3DERR_INVALIDCALL;
    IDirect3DCubeTexture9* t = nullptr;
    HRESULT hr = device->CreateCubeTexture(info.width, info.levels, 0, info.format, D3DPOOL_MANAGED, &t, nullptr);
    if (FAILED(hr))
        return hr;
    // Each face is filled through its own lock calls, stopping at the first failure.
    for (uint32_t f = 0; f < kCubeFaces && SUCCEEDED(hr); ++f) {
        const auto face = D3DCUBEMAP_FACES(f);
        hr = FillLevels(
            file, info, f, info.levels,
            [&](uint32_t l, D3DLOCKED_RECT* r) { return t->LockRect(face, l, r, nullptr, 0); },
            [&](uint32_t l) { t->UnlockRect(face, l); });
    }
    if (FAILED(hr)) {
        t->Release();
        return hr;
    }
    *texture = t;
    return D3D_OK;
}

namespace {

// Clamps each given side to 1..its limit (the caps' largest texture side when none is given) and
// the level count to the full chain of the clamped sides; 0 levels means the full chain.
HRESULT CheckSides(IDirect3DDevice9* device, uint32_t* sides[3], uint32_t limits[3], uint32_t* levels)
{
    if (!device)
        return D3DERR_INVALIDCALL;
    D3DCAPS9 caps;
    if (FAILED(device->GetDeviceCaps(&caps)))
        return D3DERR_INVALIDCALL;
    uint32_t v[3] = {1, 1, 1};
    for (int i = 0; i < 3; ++i) {
        const uint32_t limit = limits[i] ? limits[i] : caps.MaxTextureWidth;
        if (sides[i]) {
            *sides[i] = std::clamp(*sides[i], 1u, limit ? limit : *sides[i]);
            v[i] = *sides[i];
        }
    }
    if (levels) {
        const uint32_t full = ChainLength(v[0], v[1], v[2]);
        if (*levels == 0 || *levels > full)
            *levels = full;
    }
    return D3D_OK;
}

// A caps field of the device, or 0 when the device cannot say.
uint32_t Limit(IDirect3DDevice9* device, uint32_t D3DCAPS9::*field)
{
    D3DCAPS9 caps;
    return device && SUCCEEDED(device->GetDeviceCaps(&caps)) ? caps.*field : 0;
}

} // namespace

HRESULT D3DXCheckTextureRequirements(IDirect3DDevice9* device, uint32_t* width, uint32_t* height, uint32_t* levels,
                                     uint32_t, D3DFORMAT*, D3DPOOL)
{
    uint32_t* sides[3] = {width, height, nullptr};
    uint32_t limits[3] = {Limit(device, &D3DCAPS9::MaxTextureWidth), Limit(device, &D3DCAPS9::MaxTextureHeight), 0};
    return CheckSides(device, sides, limits, levels);
}

HRESULT D3DXCheckCubeTextureRequirements(IDirect3DDevice9* device, uint32_t* edge, uint32_t* levels, uint32_t,
                                         D3DFORMAT*, D3DPOOL)
{
    uint32_t* sides[3] = {edge, nullptr, nullptr};
    uint32_t limits[3] = {Limit(device, &D3DCAPS9::MaxTextureWidth), 0, 0};
    return CheckSides(device, sides, limits, levels);
}

HRESULT D3DXCheckVolumeTextureRequirements(IDirect3DDevice9* device, uint32_t* width, uint32_t* height,
                                           uint32_t* depth, uint32_t* levels, uint32_t, D3DFORMAT*, D3DPOOL)
{
    const uint32_t extent = Limit(device, &D3DCAPS9::MaxVolumeExtent);
    uint32_t* sides[3] = {width, height, depth};
    uint32_t limits[3] = {extent, extent, extent};
    return CheckSides(device, sides, limits, levels);
}

HRESULT D3DXFilterTextureBox(IDirect3DTexture9* texture)
{
    if (!texture)
        return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC above;
    if (FAILED(texture->GetLevelDesc(0, &above)) || !IsColour32(above.Format))
        return D3DERR_INVALIDCALL;
    for (uint32_t l = 1; l < texture->GetLevelCount(); ++l) {
        D3DSURFACE_DESC below;
        texture->GetLevelDesc(l, &below);
        D3DLOCKED_RECT a, b;
        if (FAILED(texture->LockRect(l - 1, &a, nullptr, D3DLOCK_READONLY)))
            return D3DERR_INVALIDCALL;
        if (FAILED(texture->LockRect(l, &b, nullptr, 0))) {
            texture->UnlockRect(l - 1);
            return D3DERR_INVALIDCALL;
        }
        HalveLevel(a, above.Width, above.Height, b, below.Width, below.Height);
        texture->UnlockRect(l);
        texture->UnlockRect(l - 1);
        above = below;
    }
    return D3D_OK;
}

} // namespace vossik
