// The recording back end of the device interface: resources in memory, scripted answers per
// adapter, and a log of every call with its state.
// Tests drive the renderer against this device: every call is logged with its arguments and the
// state it was made in, answers come from the adapter's script, and locks hand out real memory so
// loaders can fill resources as they would on a real device.
#include "platform/gfx/RecordingDevice.h"

#include "platform/gfx/GlDevice.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace vossik {

namespace {

// Pointers and floats go into the log as integers, so a test compares them exactly.
int64_t Ptr(const void* p) { return int64_t(reinterpret_cast<uintptr_t>(p)); }

// The bits of a float, as a log argument.
int64_t FloatBits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// The compressed formats are stored as 4 x 4 texel blocks: pitches and offsets count blocks.
bool IsBlockFormat(D3DFORMAT f) { return f == D3DFMT_DXT1 || f == D3DFMT_DXT3 || f == D3DFMT_DXT5; }

// Memory behind a surface or buffer, with its own lock so that loader threads can fill it.
struct MEMORYBLOCK {
    std::mutex mutex;
    std::vector<uint8_t> bytes;
    bool locked = false;
};

// A surface: its texels in memory, one lock at a time, every lock and release logged.
class RECSURFACE final : public IDirect3DSurface9 {
public:
    RECSURFACE(std::shared_ptr<RECORDINGLOG> log, const D3DSURFACE_DESC& desc) : m_log(std::move(log)), m_desc(desc)
    {
        // Pitch is in bytes per row (per block row for block formats); the memory is pitch times rows.
        m_pitch = Pitch(desc.Width);
        m_memory.bytes.resize(size_t(m_pitch) * Rows(desc.Height));
    }
    uint32_t Release() override
    {
        if (m_log->Logging())
            m_log->Add({"Surface::Release", {}, this, nullptr});
        return IUnknown9::Release();
    }
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override
    {
        if (!desc)
            return D3DERR_INVALIDCALL;
        *desc = m_desc;
        return D3D_OK;
    }
    // A rectangle must lie inside the surface and be non-empty; null locks the whole surface.
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags) override
    {
        if (!locked)
            return D3DERR_INVALIDCALL;
        RECT r{0, 0, int32_t(m_desc.Width), int32_t(m_desc.Height)};
        if (rect) {
            if (rect->left < 0 || rect->top < 0 || rect->right > r.right || rect->bottom > r.bottom ||
                rect->left >= rect->right || rect->top >= rect->bottom)
                return D3DERR_INVALIDCALL;
            r = *rect;
        }
        // The lock flag is checked under the mutex, so a loader thread and the main thread cannot both
        // hold the surface.
        std::lock_guard<std::mutex> lock(m_memory.mutex);
        if (m_memory.locked)
            return D3DERR_INVALIDCALL;
        m_memory.locked = true;
        // The answer points at the rectangle's first texel (or block) inside the whole surface's rows.
        const uint32_t bpp = FormatBytesPerPixel(m_desc.Format);
        size_t offset = size_t(Rows(uint32_t(r.top))) * m_pitch;
        offset += IsBlockFormat(m_desc.Format) ? size_t(r.left / 4) * bpp : size_t(r.left) * bpp;
        locked->Pitch = int32_t(m_pitch);
        locked->pBits = m_memory.bytes.data() + offset;
        if (m_log->Logging())
            m_log->Add({"Surface::LockRect", {r.left, r.top, r.right, r.bottom, flags}, this, nullptr});
        return D3D_OK;
    }
    HRESULT UnlockRect() override
    {
        std::lock_guard<std::mutex> lock(m_memory.mutex);
        if (!m_memory.locked)
            return D3DERR_INVALIDCALL;
        m_memory.locked = false;
        if (m_log->Logging())
            m_log->Add({"Surface::UnlockRect", {}, this, nullptr});
        return D3D_OK;
    }

private:
    // Bytes per row at a width: whole 4 x 4 blocks for compressed formats.
    uint32_t Pitch(uint32_t width) const
    {
        const uint32_t bpp = std::max(FormatBytesPerPixel(m_desc.Format), 1u);
        return IsBlockFormat(m_desc.Format) ? std::max(1u, (width + 3) / 4) * bpp : width * bpp;
    }
    uint32_t Rows(uint32_t height) const { return IsBlockFormat(m_desc.Format) ? (height + 3) / 4 : height; }

    std::shared_ptr<RECORDINGLOG> m_log;
    D3DSURFACE_DESC m_desc;
    uint32_t m_pitch = 0;
    MEMORYBLOCK m_memory;
};

// A mip chain of surfaces; level i has sides halved i times, never below 1.
class RECTEXTURE final : public IDirect3DTexture9 {
public:
    RECTEXTURE(std::shared_ptr<RECORDINGLOG> log, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
               D3DFORMAT format, D3DPOOL pool)
        : m_log(std::move(log))
    {
        // Levels 0 (or more than the chain holds) mean the whole chain down to 1 x 1.
        uint32_t full = 1;
        for (uint32_t w = width, h = height; w > 1 || h > 1; w = std::max(1u, w / 2), h = std::max(1u, h / 2))
            ++full;
        if (levels == 0 || levels > full)
            levels = full;
        for (uint32_t i = 0; i < levels; ++i) {
            D3DSURFACE_DESC d;
            d.Format = format;
            d.Usage = usage;
            d.Pool = pool;
            d.Width = std::max(1u, width >> i);
            d.Height = std::max(1u, height >> i);
            m_levels.push_back(new RECSURFACE(m_log, d));
        }
    }
    // The levels are released without logging, as the texture's own release was logged.
    ~RECTEXTURE() override
    {
        for (RECSURFACE* s : m_levels)
            s->IUnknown9::Release();
    }
    uint32_t Release() override
    {
        if (m_log->Logging())
            m_log->Add({"Texture::Release", {}, this, nullptr});
        return IUnknown9::Release();
    }
    uint32_t GetLevelCount() override { return uint32_t(m_levels.size()); }
    HRESULT GetLevelDesc(uint32_t level, D3DSURFACE_DESC* desc) override
    {
        return level < m_levels.size() ? m_levels[level]->GetDesc(desc) : D3DERR_INVALIDCALL;
    }
    HRESULT GetSurfaceLevel(uint32_t level, IDirect3DSurface9** surface) override
    {
        if (!surface || level >= m_levels.size())
            return D3DERR_INVALIDCALL;
        m_levels[level]->AddRef();
        *surface = m_levels[level];
        return D3D_OK;
    }
    HRESULT LockRect(uint32_t level, D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags) override
    {
        return level < m_levels.size() ? m_levels[level]->LockRect(locked, rect, flags) : D3DERR_INVALIDCALL;
    }
    HRESULT UnlockRect(uint32_t level) override
    {
        return level < m_levels.size() ? m_levels[level]->UnlockRect() : D3DERR_INVALIDCALL;
    }

private:
    std::shared_ptr<RECORDINGLOG> m_log;
    std::vector<RECSURFACE*> m_levels; // one reference each
};

// Level count of a chain from these sides down to 1 (levels 0 or too many: the whole chain).
uint32_t ChainLevels(uint32_t levels, uint32_t width, uint32_t height, uint32_t depth = 1)
{
    uint32_t full = 1;
    for (; width > 1 || height > 1 || depth > 1; width = std::max(1u, width / 2), height = std::max(1u, height / 2),
                                                 depth = std::max(1u, depth / 2))
        ++full;
    return levels == 0 || levels > full ? full : levels;
}

// Six faces of one chain each, stored face by face.
class RECCUBETEXTURE final : public IDirect3DCubeTexture9 {
public:
    RECCUBETEXTURE(std::shared_ptr<RECORDINGLOG> log, uint32_t edge, uint32_t levels, uint32_t usage,
                   D3DFORMAT format, D3DPOOL pool)
        : m_log(std::move(log)), m_levels(ChainLevels(levels, edge, edge))
    {
        for (uint32_t face = 0; face < kCubeFaces; ++face)
            for (uint32_t i = 0; i < m_levels; ++i) {
                D3DSURFACE_DESC d;
                d.Format = format;
                d.Usage = usage;
                d.Pool = pool;
                d.Width = d.Height = std::max(1u, edge >> i);
                m_surfaces.push_back(new RECSURFACE(m_log, d));
            }
    }
    ~RECCUBETEXTURE() override
    {
        for (RECSURFACE* s : m_surfaces)
            s->IUnknown9::Release();
    }
    uint32_t Release() override
    {
        if (m_log->Logging())
            m_log->Add({"CubeTexture::Release", {}, this, nullptr});
        return IUnknown9::Release();
    }
    uint32_t GetLevelCount() override { return m_levels; }
    HRESULT GetLevelDesc(uint32_t level, D3DSURFACE_DESC* desc) override
    {
        RECSURFACE* s = At(D3DCUBEMAP_FACE_POSITIVE_X, level);
        return s ? s->GetDesc(desc) : D3DERR_INVALIDCALL;
    }
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, uint32_t level, IDirect3DSurface9** surface) override
    {
        RECSURFACE* s = At(face, level);
        if (!surface || !s)
            return D3DERR_INVALIDCALL;
        s->AddRef();
        *surface = s;
        return D3D_OK;
    }
    HRESULT LockRect(D3DCUBEMAP_FACES face, uint32_t level, D3DLOCKED_RECT* locked, const RECT* rect,
                     uint32_t flags) override
    {
        RECSURFACE* s = At(face, level);
        return s ? s->LockRect(locked, rect, flags) : D3DERR_INVALIDCALL;
    }
    HRESULT UnlockRect(D3DCUBEMAP_FACES face, uint32_t level) override
    {
        RECSURFACE* s = At(face, level);
        return s ? s->UnlockRect() : D3DERR_INVALIDCALL;
    }

private:
    // The surface of a face and level, or null.
    RECSURFACE* At(uint32_t face, uint32_t level) const
    {
        return face < kCubeFaces && level < m_levels ? m_surfaces[size_t(face) * m_levels + level] : nullptr;
    }

    std::shared_ptr<RECORDINGLOG> m_log;
    uint32_t m_levels;
    std::vector<RECSURFACE*> m_surfaces; // face by face, levels within; one reference each
};

// One level of a volume texture: slices of rows, with row and slice pitches in bytes.
class RECVOLUME final : public IDirect3DVolume9 {
public:
    RECVOLUME(std::shared_ptr<RECORDINGLOG> log, const D3DVOLUME_DESC& desc) : m_log(std::move(log)), m_desc(desc)
    {
        const bool blocks = IsBlockFormat(desc.Format);
        const uint32_t unit = std::max(FormatBytesPerPixel(desc.Format), 1u);
        m_rowPitch = blocks ? (desc.Width + 3) / 4 * unit : desc.Width * unit;
        m_slicePitch = m_rowPitch * (blocks ? (desc.Height + 3) / 4 : desc.Height);
        m_memory.bytes.resize(size_t(m_slicePitch) * desc.Depth);
    }
    HRESULT GetDesc(D3DVOLUME_DESC* desc) override
    {
        if (!desc)
            return D3DERR_INVALIDCALL;
        *desc = m_desc;
        return D3D_OK;
    }
    // A box must lie inside the volume; block formats also need left and top on block edges.
    HRESULT LockBox(D3DLOCKED_BOX* locked, const D3DBOX* box, uint32_t flags) override
    {
        D3DBOX b{0, 0, m_desc.Width, m_desc.Height, 0, m_desc.Depth};
        const bool blocks = IsBlockFormat(m_desc.Format);
        if (!locked)
            return D3DERR_INVALIDCALL;
        if (box) {
            if (box->Right > b.Right || box->Bottom > b.Bottom || box->Back > b.Back || box->Left >= box->Right ||
                box->Top >= box->Bottom || box->Front >= box->Back || (blocks && (box->Left % 4 || box->Top % 4)))
                return D3DERR_INVALIDCALL;
            b = *box;
        }
        std::lock_guard<std::mutex> lock(m_memory.mutex);
        if (m_memory.locked)
            return D3DERR_INVALIDCALL;
        m_memory.locked = true;
        const uint32_t unit = FormatBytesPerPixel(m_desc.Format);
        // Offset of the box corner: whole slices, then whole rows (block rows), then texels (blocks).
        const size_t offset = size_t(b.Front) * m_slicePitch + size_t(blocks ? b.Top / 4 : b.Top) * m_rowPitch +
                              size_t(blocks ? b.Left / 4 : b.Left) * unit;
        locked->RowPitch = int32_t(m_rowPitch);
        locked->SlicePitch = int32_t(m_slicePitch);
        locked->pBits = m_memory.bytes.data() + offset;
        if (m_log->Logging())
            m_log->Add({"Volume::LockBox", {b.Left, b.Top, b.Right, b.Bottom, b.Front, b.Back, flags}, this, nullptr});
        return D3D_OK;
    }
    HRESULT UnlockBox() override
    {
        std::lock_guard<std::mutex> lock(m_memory.mutex);
        if (!m_memory.locked)
            return D3DERR_INVALIDCALL;
        m_memory.locked = false;
        if (m_log->Logging())
            m_log->Add({"Volume::UnlockBox", {}, this, nullptr});
        return D3D_OK;
    }

private:
    std::shared_ptr<RECORDINGLOG> m_log;
    D3DVOLUME_DESC m_desc;
    uint32_t m_rowPitch = 0, m_slicePitch = 0;
    MEMORYBLOCK m_memory;
};

// A chain of volume levels, each side halved per level down to 1.
class RECVOLUMETEXTURE final : public IDirect3DVolumeTexture9 {
public:
    RECVOLUMETEXTURE(std::shared_ptr<RECORDINGLOG> log, uint32_t width, uint32_t height, uint32_t depth,
                     uint32_t levels, uint32_t usage, D3DFORMAT format, D3DPOOL pool)
        : m_log(std::move(log))
    {
        levels = ChainLevels(levels, width, height, depth);
        for (uint32_t i = 0; i < levels; ++i) {
            D3DVOLUME_DESC d;
            d.Format = format;
            d.Usage = usage;
            d.Pool = pool;
            d.Width = std::max(1u, width >> i);
            d.Height = std::max(1u, height >> i);
            d.Depth = std::max(1u, depth >> i);
            m_levels.push_back(new RECVOLUME(m_log, d));
        }
    }
    ~RECVOLUMETEXTURE() override
    {
        for (RECVOLUME* v : m_levels)
            v->Release();
    }
    uint32_t Release() override
    {
        if (m_log->Logging())
            m_log->Add({"VolumeTexture::Release", {}, this, nullptr});
        return IUnknown9::Release();
    }
    uint32_t GetLevelCount() override { return uint32_t(m_levels.size()); }
    HRESULT GetLevelDesc(uint32_t level, D3DVOLUME_DESC* desc) override
    {
        return level < m_levels.size() ? m_levels[level]->GetDesc(desc) : D3DERR_INVALIDCALL;
    }
    HRESULT GetVolumeLevel(uint32_t level, IDirect3DVolume9** volume) override
    {
        if (!volume || level >= m_levels.size())
            return D3DERR_INVALIDCALL;
        m_levels[level]->AddRef();
        *volume = m_levels[level];
        return D3D_OK;
    }
    HRESULT LockBox(uint32_t level, D3DLOCKED_BOX* locked, const D3DBOX* box, uint32_t flags) override
    {
        return level < m_levels.size() ? m_levels[level]->LockBox(locked, box, flags) : D3DERR_INVALIDCALL;
    }
    HRESULT UnlockBox(uint32_t level) override
    {
        return level < m_levels.size() ? m_levels[level]->UnlockBox() : D3DERR_INVALIDCALL;
    }

private:
    std::shared_ptr<RECORDINGLOG> m_log;
    std::vector<RECVOLUME*> m_levels; // one reference each
};

// The buffer holds its bytes so a test can read what the renderer wrote.
// Vertex and index buffers share this body.
template <class BASE>
class RECBUFFER final : public BASE {
public:
    RECBUFFER(std::shared_ptr<RECORDINGLOG> log, const char* kind, const D3DVERTEXBUFFER_DESC& desc)
        : m_log(std::move(log)), m_kind(kind), m_desc(desc)
    {
        m_memory.bytes.resize(desc.Size);
    }
    uint32_t Release() override
    {
        if (m_log->Logging())
            m_log->Add({m_kind + "::Release", {}, this, nullptr});
        return IUnknown9::Release();
    }
    // A size of 0 locks from the offset to the end; a range past the end is refused.
    HRESULT Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) override
    {
        if (!data)
            return D3DERR_INVALIDCALL;
        if (size == 0 && offset <= m_desc.Size)
            size = m_desc.Size - offset;
        if (offset > m_desc.Size || size > m_desc.Size - offset)
            return D3DERR_INVALIDCALL;
        std::lock_guard<std::mutex> lock(m_memory.mutex);
        if (m_memory.locked)
            return D3DERR_INVALIDCALL;
        m_memory.locked = true;
        *data = m_memory.bytes.data() + offset;
        if (m_log->Logging())
            m_log->Add({m_kind + "::Lock", {offset, size, flags}, this, nullptr});
        return D3D_OK;
    }
    HRESULT Unlock() override
    {
        std::lock_guard<std::mutex> lock(m_memory.mutex);
        if (!m_memory.locked)
            return D3DERR_INVALIDCALL;
        m_memory.locked = false;
        if (m_log->Logging())
            m_log->Add({m_kind + "::Unlock", {}, this, nullptr});
        return D3D_OK;
    }
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override
    {
        if (!desc)
            return D3DERR_INVALIDCALL;
        *desc = m_desc;
        return D3D_OK;
    }

private:
    std::shared_ptr<RECORDINGLOG> m_log;
    std::string m_kind;
    D3DVERTEXBUFFER_DESC m_desc;
    MEMORYBLOCK m_memory;
};

// Declarations and shaders keep the bytes they were made from, so a test can look at them.
// Declarations, shaders and blobs: only their bytes.
template <class BASE>
class RECOBJECT final : public BASE {
public:
    RECOBJECT(std::shared_ptr<RECORDINGLOG> log, const char* kind) : m_log(std::move(log)), m_kind(kind) {}
    uint32_t Release() override
    {
        if (m_log->Logging())
            m_log->Add({m_kind + "::Release", {}, this, nullptr});
        return IUnknown9::Release();
    }
    std::vector<uint8_t> bytes;

private:
    std::shared_ptr<RECORDINGLOG> m_log;
    std::string m_kind;
};

class RECBLOB final : public ID3DXBuffer {
public:
    explicit RECBLOB(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    void* GetBufferPointer() override { return m_bytes.data(); }
    uint32_t GetBufferSize() override { return uint32_t(m_bytes.size()); }

private:
    std::vector<uint8_t> m_bytes;
};

// The device: state a test can read back, surfaces of the frame, and the log.
class RECDEVICE final : public IDirect3DDevice9 {
public:
    RECDEVICE(std::shared_ptr<RECORDINGLOG> log, const RECORDINGADAPTER& adapter, const D3DPRESENT_PARAMETERS& pp)
        : m_log(std::move(log)), m_caps(adapter.caps), m_profile(adapter.pixelShaderProfile)
    {
        MakeSurfaces(pp);
    }
    ~RECDEVICE() override { DropSurfaces(); }

    uint32_t Release() override
    {
        if (m_log->Logging())
            m_log->Add({"Device::Release", {}, this, nullptr});
        return IUnknown9::Release();
    }

    // Call (below) logs the method with its arguments and answers what the script holds for it, D3D_OK
    // when nothing is scripted.
    HRESULT TestCooperativeLevel() override { return Call("TestCooperativeLevel", {}); }
    // A reset that the script lets succeed makes the frame's surfaces again at the new size.
    HRESULT Reset(D3DPRESENT_PARAMETERS* pp) override
    {
        if (!pp)
            return D3DERR_INVALIDCALL;
        const HRESULT hr = Call("Reset", {pp->BackBufferWidth, pp->BackBufferHeight, pp->BackBufferFormat,
                                          pp->Windowed, pp->AutoDepthStencilFormat, pp->MultiSampleType});
        if (SUCCEEDED(hr)) {
            DropSurfaces();
            MakeSurfaces(*pp);
        }
        return hr;
    }
    // Present is only logged; its answer is the scripted one.
    HRESULT Present(const RECT* source, const RECT* dest, HWND window, const void* region) override
    {
        return Call("Present", {Ptr(source), Ptr(dest), Ptr(window), Ptr(region)});
    }
    // The caller gets a new reference to the device's own back buffer or depth surface.
    HRESULT GetBackBuffer(uint32_t swapChain, uint32_t index, D3DBACKBUFFER_TYPE type,
                          IDirect3DSurface9** surface) override
    {
        return Hand(Call("GetBackBuffer", {swapChain, index, type}), m_backBuffer, surface);
    }
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) override
    {
        return Hand(Call("GetDepthStencilSurface", {}), m_depth, surface);
    }
    // Caps come from the adapter, even when the scripted answer is a failure.
    HRESULT GetDeviceCaps(D3DCAPS9* caps) override
    {
        if (!caps)
            return D3DERR_INVALIDCALL;
        *caps = m_caps;
        return Call("GetDeviceCaps", {});
    }
    // The ramp is kept, so a later read returns it.
    void SetGammaRamp(uint32_t swapChain, uint32_t flags, const D3DGAMMARAMP* ramp) override
    {
        if (ramp)
            m_ramp = *ramp;
        Call("SetGammaRamp", {swapChain, flags, Ptr(ramp)});
    }
    // The ramp set last.
    void GetGammaRamp(uint32_t, D3DGAMMARAMP* ramp) override
    {
        if (ramp)
            *ramp = m_ramp;
    }

    // The texture is made only when the scripted answer succeeds; the answer is the caller's result.
    HRESULT CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, D3DFORMAT format,
                          D3DPOOL pool, IDirect3DTexture9** texture, void*) override
    {
        if (!texture || width == 0 || height == 0)
            return D3DERR_INVALIDCALL;
        const HRESULT hr = Call("CreateTexture", {width, height, levels, usage, format, pool});
        *texture = SUCCEEDED(hr) ? new RECTEXTURE(m_log, width, height, levels, usage, format, pool) : nullptr;
        return hr;
    }
    HRESULT CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer9** buffer, void*) override
    {
        if (!buffer || length == 0)
            return D3DERR_INVALIDCALL;
        D3DVERTEXBUFFER_DESC d = BufferDesc(length, usage, pool);
        d.FVF = fvf;
        return NewBuffer("CreateVertexBuffer", "VertexBuffer", {length, usage, fvf, pool}, d, buffer);
    }
    HRESULT CreateIndexBuffer(uint32_t length, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9** buffer, void*) override
    {
        if (!buffer || length == 0 || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
            return D3DERR_INVALIDCALL;
        D3DVERTEXBUFFER_DESC d = BufferDesc(length, usage, pool);
        d.Format = format;
        d.Type = D3DRTYPE_INDEXBUFFER;
        return NewBuffer("CreateIndexBuffer", "IndexBuffer", {length, usage, format, pool}, d, buffer);
    }
    HRESULT CreateRenderTarget(uint32_t width, uint32_t height, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                               uint32_t quality, int32_t lockable, IDirect3DSurface9** surface, void*) override
    {
        return CreateSurface("CreateRenderTarget", D3DUSAGE_RENDERTARGET, width, height, format, ms, quality, lockable,
                             surface);
    }
    HRESULT CreateDepthStencilSurface(uint32_t width, uint32_t height, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                                      uint32_t quality, int32_t discard, IDirect3DSurface9** surface, void*) override
    {
        return CreateSurface("CreateDepthStencilSurface", D3DUSAGE_DEPTHSTENCIL, width, height, format, ms, quality,
                             discard, surface);
    }
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** decl) override
    {
        if (!elements || !decl)
            return D3DERR_INVALIDCALL;
        // The element list ends at stream 0xFF; at most 64 elements are read. The copy keeps the end marker.
        int count = 0;
        while (elements[count].Stream != 0xFF && count < 64)
            ++count;
        const HRESULT hr = Call("CreateVertexDeclaration", {count});
        if (FAILED(hr)) {
            *decl = nullptr;
            return hr;
        }
        auto* d = new RECOBJECT<IDirect3DVertexDeclaration9>(m_log, "VertexDeclaration");
        const auto* b = reinterpret_cast<const uint8_t*>(elements);
        d->bytes.assign(b, b + sizeof(D3DVERTEXELEMENT9) * size_t(count + 1));
        *decl = d;
        return hr;
    }
    HRESULT CreateVertexShader(const uint32_t* function, IDirect3DVertexShader9** shader) override
    {
        return CreateShader("CreateVertexShader", "VertexShader", function, shader);
    }
    HRESULT CreatePixelShader(const uint32_t* function, IDirect3DPixelShader9** shader) override
    {
        return CreateShader("CreatePixelShader", "PixelShader", function, shader);
    }

    // Render states are stored so GetRenderState and a test see the last value; unset states read 0.
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, uint32_t value) override
    {
        if (state >= kMaxRenderStates)
            return D3DERR_INVALIDCALL;
        m_state.renderStates[state] = value;
        return Call("SetRenderState", {state, value});
    }
    // Reads a render state back from the recorded state; 0 for one never set.
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, uint32_t* value) override
    {
        if (!value || state >= kMaxRenderStates)
            return D3DERR_INVALIDCALL;
        auto it = m_state.renderStates.find(state);
        *value = it == m_state.renderStates.end() ? 0 : it->second;
        return D3D_OK;
    }
    // Sampler and stage states are logged only.
    HRESULT SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) override
    {
        return Call("SetSamplerState", {sampler, type, value});
    }
    HRESULT SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) override
    {
        return Call("SetTextureStageState", {stage, type, value});
    }
    HRESULT SetMaterial(const D3DMATERIAL9* material) override
    {
        if (!material)
            return D3DERR_INVALIDCALL;
        // The material goes into the log as its 17 floats: diffuse, ambient, specular, emissive, power.
        if (!m_log->Logging())
            return m_log->NextResult("SetMaterial");
        const float* parts[4] = {material->diffuse, material->ambient, material->specular, material->emissive};
        std::vector<int64_t> args;
        for (const float* part : parts)
            for (int i = 0; i < 4; ++i)
                args.push_back(FloatBits(part[i]));
        args.push_back(FloatBits(material->power));
        return Call("SetMaterial", std::move(args));
    }
    // Only the 16 pixel stages are kept in the recorded state.
    HRESULT SetTexture(uint32_t stage, IDirect3DBaseTexture9* texture) override
    {
        // 16 pixel stages, then the displacement-map and four vertex samplers.
        if (stage >= 16 && (stage < D3DDMAPSAMPLER || stage > D3DVERTEXTEXTURESAMPLER0 + 3))
            return D3DERR_INVALIDCALL;
        if (stage < 16)
            m_state.textures[stage] = texture;
        return Call("SetTexture", {stage, Ptr(texture)});
    }
    // Stream 0's binding is kept in the recorded state.
    HRESULT SetStreamSource(uint32_t stream, IDirect3DVertexBuffer9* buffer, uint32_t offset,
                            uint32_t stride) override
    {
        if (stream == 0) {
            m_state.streamSource = buffer;
            m_state.streamOffset = offset;
            m_state.streamStride = stride;
        }
        return Call("SetStreamSource", {stream, Ptr(buffer), offset, stride});
    }
    HRESULT SetIndices(IDirect3DIndexBuffer9* indices) override
    {
        // Bindings are stored as given, without a reference: the recorded state only names objects.
        m_state.indices = indices;
        return Call("SetIndices", {Ptr(indices)});
    }
    // The declaration and the programs are kept in the recorded state.
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* decl) override
    {
        m_state.declaration = decl;
        return Call("SetVertexDeclaration", {Ptr(decl)});
    }
    HRESULT SetFVF(uint32_t fvf) override { return Call("SetFVF", {fvf}); }
    HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override
    {
        m_state.vertexShader = shader;
        return Call("SetVertexShader", {Ptr(shader)});
    }
    HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override
    {
        m_state.pixelShader = shader;
        return Call("SetPixelShader", {Ptr(shader)});
    }
    // Constants are logged by start register and float bits.
    HRESULT SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count4) override
    {
        return Constants("SetVertexShaderConstantF", start, data, count4);
    }
    HRESULT SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count4) override
    {
        return Constants("SetPixelShaderConstantF", start, data, count4);
    }
    // The matrix goes into the log as 16 float bit patterns after the transform state.
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const float* matrix16) override
    {
        if (!matrix16)
            return D3DERR_INVALIDCALL;
        if (!m_log->Logging())
            return m_log->NextResult("SetTransform");
        std::vector<int64_t> args{state};
        for (int i = 0; i < 16; ++i)
            args.push_back(FloatBits(matrix16[i]));
        return Call("SetTransform", std::move(args));
    }
    // The viewport is kept and logged by its fields.
    HRESULT SetViewport(const D3DVIEWPORT9* v) override
    {
        if (!v)
            return D3DERR_INVALIDCALL;
        m_state.viewport = *v;
        return Call("SetViewport", {v->X, v->Y, v->Width, v->Height, FloatBits(v->MinZ), FloatBits(v->MaxZ)});
    }
    // Target 0 may never be unset; only target 0 is kept in the recorded state.
    HRESULT SetRenderTarget(uint32_t index, IDirect3DSurface9* surface) override
    {
        if (index == 0 && !surface)
            return D3DERR_INVALIDCALL;
        if (index == 0)
            m_state.renderTarget = surface;
        return Call("SetRenderTarget", {index, Ptr(surface)});
    }
    // The depth surface is logged only.
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) override
    {
        return Call("SetDepthStencilSurface", {Ptr(surface)});
    }
    HRESULT Clear(uint32_t count, const RECT* rects, uint32_t flags, D3DCOLOR color, float z, uint32_t stencil) override
    {
        if (!m_log->Logging())
            return m_log->NextResult("Clear");
        // The rectangles follow the arguments, four numbers each.
        std::vector<int64_t> args{count, Ptr(rects), flags, color, FloatBits(z), stencil};
        for (uint32_t i = 0; rects && i < count; ++i)
            args.insert(args.end(), {rects[i].left, rects[i].top, rects[i].right, rects[i].bottom});
        return Call("Clear", std::move(args));
    }
    // A begin the script fails leaves the device out of a scene.
    HRESULT BeginScene() override
    {
        if (m_inScene)
            return D3DERR_INVALIDCALL;
        const HRESULT hr = Call("BeginScene", {});
        m_inScene = SUCCEEDED(hr);
        return hr;
    }
    // EndScene outside a scene is refused.
    HRESULT EndScene() override
    {
        if (!m_inScene)
            return D3DERR_INVALIDCALL;
        m_inScene = false;
        return Call("EndScene", {});
    }
    // Draws log a copy of the state they were made in, so a test can check what each one used.
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, uint32_t start, uint32_t count) override
    {
        return Draw("DrawPrimitive", {type, start, count});
    }
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t base, uint32_t minIndex, uint32_t vertexCount,
                                 uint32_t startIndex, uint32_t count) override
    {
        return Draw("DrawIndexedPrimitive", {type, base, minIndex, vertexCount, startIndex, count});
    }
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, uint32_t count, const void* vertices, uint32_t stride) override
    {
        if (!vertices)
            return D3DERR_INVALIDCALL;
        return Draw("DrawPrimitiveUP", {type, count, Ptr(vertices), stride});
    }

    // No compiler stands behind the recording device: it accepts any non-empty source and hands
    // back the source bytes as the "code", so callers can be tested end to end.
    HRESULT CompileShader(const char* source, size_t length, const char* entry, const char* profile,
                          ID3DXBuffer** code, ID3DXBuffer** messages) override
    {
        if (code)
            *code = nullptr;
        if (messages)
            *messages = nullptr;
        if (!source || length == 0 || !entry || !profile || !code) {
            if (messages) {
                const char text[] = "empty shader source";
                *messages = new RECBLOB(std::vector<uint8_t>(text, text + sizeof text));
            }
            return D3DERR_INVALIDCALL;
        }
        const HRESULT hr = Call("CompileShader", {int64_t(length)});
        if (SUCCEEDED(hr))
            *code = new RECBLOB(std::vector<uint8_t>(source, source + length));
        return hr;
    }
    const char* GetPixelShaderProfile() override { return m_profile.c_str(); }
    void SetCursorPosition(int32_t x, int32_t y, uint32_t flags) override { Call("SetCursorPosition", {x, y, flags}); }
    HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                        const RECT* destRect, uint32_t filter) override
    {
        if (!source || !dest)
            return D3DERR_INVALIDCALL;
        return Call("StretchRect", {Ptr(source), Ptr(sourceRect), Ptr(dest), Ptr(destRect), filter});
    }
    HRESULT CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture9** texture, void*) override
    {
        if (!texture || edge == 0)
            return D3DERR_INVALIDCALL;
        const HRESULT hr = Call("CreateCubeTexture", {edge, levels, usage, format, pool});
        *texture = SUCCEEDED(hr) ? new RECCUBETEXTURE(m_log, edge, levels, usage, format, pool) : nullptr;
        return hr;
    }
    HRESULT CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t usage,
                                D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** texture, void*) override
    {
        // Volumes cannot be drawn into.
        // The answer and the made texture follow the scripted result, as for 2D textures.
        if (!texture || width == 0 || height == 0 || depth == 0 ||
            (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)))
            return D3DERR_INVALIDCALL;
        const HRESULT hr = Call("CreateVolumeTexture", {width, height, depth, levels, usage, format, pool});
        *texture =
            SUCCEEDED(hr) ? new RECVOLUMETEXTURE(m_log, width, height, depth, levels, usage, format, pool) : nullptr;
        return hr;
    }
    // Six clip planes; each is logged as its four float bits.
    HRESULT SetClipPlane(uint32_t index, const float* plane) override
    {
        if (index >= 6 || !plane)
            return D3DERR_INVALIDCALL;
        return Call("SetClipPlane", {index, FloatBits(plane[0]), FloatBits(plane[1]), FloatBits(plane[2]),
                                     FloatBits(plane[3])});
    }
    // Arguments: index, type, diffuse, specular, ambient (r, g, b, a each), position, direction,
    // range, falloff, the three attenuations, theta, phi; floats by bits.
    HRESULT SetLight(uint32_t index, const D3DLIGHT9* light) override
    {
        // Eight lights, as the adapter's caps report.
        if (index >= 8 || !light)
            return D3DERR_INVALIDCALL;
        if (!m_log->Logging())
            return m_log->NextResult("SetLight");
        std::vector<int64_t> args{index, light->Type};
        for (const D3DCOLORVALUE& c : {light->Diffuse, light->Specular, light->Ambient})
            args.insert(args.end(), {FloatBits(c.r), FloatBits(c.g), FloatBits(c.b), FloatBits(c.a)});
        for (const D3DVECTOR& v : {light->Position, light->Direction})
            args.insert(args.end(), {FloatBits(v.x), FloatBits(v.y), FloatBits(v.z)});
        for (float f : {light->Range, light->Falloff, light->Attenuation0, light->Attenuation1, light->Attenuation2,
                        light->Theta, light->Phi})
            args.push_back(FloatBits(f));
        return Call("SetLight", std::move(args));
    }
    // Eight lights can be switched.
    HRESULT LightEnable(uint32_t index, int32_t enable) override
    {
        if (index >= 8)
            return D3DERR_INVALIDCALL;
        return Call("LightEnable", {index, enable});
    }
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, uint32_t minIndex, uint32_t vertexCount, uint32_t count,
                                   const void* indices, D3DFORMAT indexFormat, const void* vertices,
                                   uint32_t stride) override
    {
        // After a draw from memory the stream and index bindings are unset, as on a real device.
        if (!indices || !vertices || stride == 0 || (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32))
            return D3DERR_INVALIDCALL;
        const HRESULT hr = Draw("DrawIndexedPrimitiveUP",
                                {type, minIndex, vertexCount, count, Ptr(indices), indexFormat, Ptr(vertices), stride});
        m_state.streamSource = nullptr;
        m_state.streamOffset = m_state.streamStride = 0;
        m_state.indices = nullptr;
        return hr;
    }

private:
    // Every call that reaches the script goes through here: the record first, then the scripted
    // result for that call name, D3D_OK when none is queued.
    HRESULT Call(const char* name, std::vector<int64_t> args)
    {
        if (m_log->Logging())
            m_log->Add({name, std::move(args), this, nullptr});
        return m_log->NextResult(name);
    }
    // A call without a log (the null device) allocates nothing.
    HRESULT Call(const char* name, std::initializer_list<int64_t> args)
    {
        if (m_log->Logging())
            m_log->Add({name, std::vector<int64_t>(args), this, nullptr});
        return m_log->NextResult(name);
    }
    // Logs a draw with a copy of the state, and answers the scripted result.
    HRESULT Draw(const char* name, std::vector<int64_t> args)
    {
        if (m_log->Logging())
            m_log->Add({name, std::move(args), this, std::make_shared<RECORDEDSTATE>(m_state)});
        return m_log->NextResult(name);
    }
    // The constants are logged as float bits only when logging; a null device records nothing.
    HRESULT Constants(const char* name, uint32_t start, const float* data, uint32_t count4)
    {
        if (!data)
            return D3DERR_INVALIDCALL;
        if (!m_log->Logging())
            return m_log->NextResult(name);
        std::vector<int64_t> args{start, count4};
        for (uint32_t i = 0; i < count4 * 4; ++i)
            args.push_back(FloatBits(data[i]));
        return Call(name, std::move(args));
    }
    // Hands out one more reference to a device surface when the call succeeded.
    static HRESULT Hand(HRESULT hr, RECSURFACE* s, IDirect3DSurface9** out)
    {
        if (!out)
            return D3DERR_INVALIDCALL;
        *out = nullptr;
        if (FAILED(hr))
            return hr;
        if (!s)
            return D3DERR_NOTFOUND;
        s->AddRef();
        *out = s;
        return hr;
    }
    // A buffer description of the given size, usage and pool.
    static D3DVERTEXBUFFER_DESC BufferDesc(uint32_t length, uint32_t usage, D3DPOOL pool)
    {
        D3DVERTEXBUFFER_DESC d;
        d.Usage = usage;
        d.Pool = pool;
        d.Size = length;
        return d;
    }
    // Records a buffer creation; a buffer of the description only when the call succeeds.
    template <class I>
    HRESULT NewBuffer(const char* name, const char* kind, std::vector<int64_t> args, const D3DVERTEXBUFFER_DESC& d,
                      I** buffer)
    {
        const HRESULT hr = Call(name, std::move(args));
        *buffer = SUCCEEDED(hr) ? new RECBUFFER<I>(m_log, kind, d) : nullptr;
        return hr;
    }
    // A render target or a depth-stencil surface, as usage says; flag is lockable or discard.
    HRESULT CreateSurface(const char* name, uint32_t usage, uint32_t width, uint32_t height, D3DFORMAT format,
                          D3DMULTISAMPLE_TYPE ms, uint32_t quality, int32_t flag, IDirect3DSurface9** surface)
    {
        if (!surface || width == 0 || height == 0)
            return D3DERR_INVALIDCALL;
        const HRESULT hr = Call(name, {width, height, format, ms, quality, flag});
        *surface = SUCCEEDED(hr) ? NewSurface(width, height, format, usage, ms) : nullptr;
        return hr;
    }
    // A program object of the given kind, when the scripted answer is a success.
    template <class I>
    HRESULT CreateShader(const char* name, const char* kind, const uint32_t* function, I** shader)
    {
        if (!function || !shader)
            return D3DERR_INVALIDCALL;
        const HRESULT hr = Call(name, {});
        *shader = SUCCEEDED(hr) ? new RECOBJECT<I>(m_log, kind) : nullptr;
        return hr;
    }
    // A surface object of the given size, format, usage and multisampling.
    RECSURFACE* NewSurface(uint32_t w, uint32_t h, D3DFORMAT f, uint32_t usage, D3DMULTISAMPLE_TYPE ms)
    {
        D3DSURFACE_DESC d;
        d.Format = f;
        d.Usage = usage;
        d.MultiSampleType = ms;
        d.Width = w;
        d.Height = h;
        return new RECSURFACE(m_log, d);
    }
    // The frame's surfaces: sides of 0 become 1; the depth surface only when asked for.
    void MakeSurfaces(const D3DPRESENT_PARAMETERS& pp)
    {
        const uint32_t w = std::max(1u, pp.BackBufferWidth), h = std::max(1u, pp.BackBufferHeight);
        m_backBuffer = NewSurface(w, h, pp.BackBufferFormat, D3DUSAGE_RENDERTARGET, pp.MultiSampleType);
        if (pp.EnableAutoDepthStencil)
            m_depth = NewSurface(w, h, pp.AutoDepthStencilFormat, D3DUSAGE_DEPTHSTENCIL, pp.MultiSampleType);
    }
    void DropSurfaces()
    {
        // The device's own references; a surface the renderer still holds lives on with it.
        if (m_backBuffer)
            m_backBuffer->IUnknown9::Release();
        if (m_depth)
            m_depth->IUnknown9::Release();
        m_backBuffer = m_depth = nullptr;
    }

    std::shared_ptr<RECORDINGLOG> m_log;
    D3DCAPS9 m_caps;
    std::string m_profile;
    RECSURFACE* m_backBuffer = nullptr;
    RECSURFACE* m_depth = nullptr;
    RECORDEDSTATE m_state;
    D3DGAMMARAMP m_ramp;
    bool m_inScene = false;
};

} // namespace

// ---- log ----

// Most devices never have a result queued: those answer without the lock.
HRESULT RECORDINGLOG::NextResult(const char* call)
{
    if (m_queued.load(std::memory_order_acquire) == 0)
        return D3D_OK;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_results.find(call);
    if (it == m_results.end() || it->second.empty())
        return D3D_OK;
    const HRESULT hr = it->second.front();
    it->second.pop_front();
    m_queued.fetch_sub(1, std::memory_order_release);
    return hr;
}

// Queues a result for the next call of that name; calls without one answer success.
void RECORDINGLOG::QueueResult(const char* call, HRESULT result)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_results[call].push_back(result);
    m_queued.fetch_add(1, std::memory_order_release);
}

// A log made without logging (the null device) keeps no records at all; the flag never changes,
// so it is read without the lock.
void RECORDINGLOG::Add(D3DRECORD record)
{
    if (!m_logging)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records.push_back(std::move(record));
}

void RECORDINGLOG::Note(const char* text) { Add({text, {}, nullptr, nullptr}); }

// A copy of the records, taken under the lock.
std::vector<D3DRECORD> RECORDINGLOG::Records() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_records;
}

// The call names of the records, in order.
std::vector<std::string> RECORDINGLOG::Calls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> out;
    for (const D3DRECORD& r : m_records)
        out.push_back(r.call);
    return out;
}

void RECORDINGLOG::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records.clear();
}

// ---- adapters and the Direct3D object ----

// The default adapter: shader model 3, 4096 texels, eight stages and lights, four targets.
RECORDINGADAPTER::RECORDINGADAPTER()
{
    SetDescription("RECORDING DEVICE");
    caps.MaxTextureWidth = caps.MaxTextureHeight = 4096;
    caps.MaxTextureBlendStages = 8;
    caps.MaxSimultaneousTextures = 8;
    caps.MaxActiveLights = 8;
    caps.MaxStreams = 16;
    caps.VertexShaderVersion = D3DVS_VERSION(3, 0);
    caps.PixelShaderVersion = D3DPS_VERSION(3, 0);
    caps.NumSimultaneousRTs = 4;
    pixelShaderProfile = "ps_3_0";
}

// Sets the adapter's description, cut to the field's size.
void RECORDINGADAPTER::SetDescription(const char* text)
{
    std::snprintf(identifier.Description, sizeof identifier.Description, "%s", text ? text : "");
}

RECORDINGDIRECT3D::RECORDINGDIRECT3D(bool logging) : log(std::make_shared<RECORDINGLOG>(logging)) {}

// Logs a call on the Direct3D object.
void RECORDINGDIRECT3D::Record(const char* call, std::vector<int64_t> args)
{
    if (log->Logging())
        log->Add({call, std::move(args), this, nullptr});
}

// An adapter without an answer function accepts every format question.
bool RECORDINGDIRECT3D::Answer(const FORMATQUERY& query)
{
    if (query.adapter >= adapters.size())
        return false;
    const auto& answer = adapters[query.adapter].formatAnswer;
    return !answer || answer(query);
}

// One answer per scripted adapter.
uint32_t RECORDINGDIRECT3D::GetAdapterCount() { return uint32_t(adapters.size()); }

// The scripted adapter's identifier.
HRESULT RECORDINGDIRECT3D::GetAdapterIdentifier(uint32_t adapter, uint32_t flags, D3DADAPTER_IDENTIFIER9* identifier)
{
    Record("GetAdapterIdentifier", {adapter, flags});
    if (adapter >= adapters.size() || !identifier)
        return D3DERR_INVALIDCALL;
    *identifier = adapters[adapter].identifier;
    return D3D_OK;
}

// The number of scripted modes of a format on an adapter.
uint32_t RECORDINGDIRECT3D::GetAdapterModeCount(uint32_t adapter, D3DFORMAT format)
{
    if (adapter >= adapters.size())
        return 0;
    auto it = adapters[adapter].modes.find(format);
    return it == adapters[adapter].modes.end() ? 0 : uint32_t(it->second.size());
}

// The mode is copied before the script is asked, so a scripted failure still fills it.
HRESULT RECORDINGDIRECT3D::EnumAdapterModes(uint32_t adapter, D3DFORMAT format, uint32_t mode, D3DDISPLAYMODE* out)
{
    if (!out || mode >= GetAdapterModeCount(adapter, format))
        return D3DERR_INVALIDCALL;
    *out = adapters[adapter].modes[format][mode];
    return log->NextResult("EnumAdapterModes");
}

HRESULT RECORDINGDIRECT3D::CheckDeviceType(uint32_t adapter, D3DDEVTYPE, D3DFORMAT displayFormat,
                                           D3DFORMAT backBufferFormat, int32_t windowed)
{
    FORMATQUERY q{FORMATCHECK::DeviceType, adapter, displayFormat, backBufferFormat, D3DFMT_UNKNOWN, 0,
                  D3DRTYPE_SURFACE, windowed, D3DMULTISAMPLE_NONE};
    return Answer(q) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT RECORDINGDIRECT3D::CheckDeviceFormat(uint32_t adapter, D3DDEVTYPE, D3DFORMAT adapterFormat, uint32_t usage,
                                             D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat)
{
    Record("CheckDeviceFormat", {adapter, adapterFormat, usage, resourceType, checkFormat});
    FORMATQUERY q{FORMATCHECK::DeviceFormat, adapter, adapterFormat, checkFormat, D3DFMT_UNKNOWN, usage,
                  resourceType, 0, D3DMULTISAMPLE_NONE};
    return Answer(q) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT RECORDINGDIRECT3D::CheckDepthStencilMatch(uint32_t adapter, D3DDEVTYPE, D3DFORMAT adapterFormat,
                                                  D3DFORMAT renderTargetFormat, D3DFORMAT depthFormat)
{
    FORMATQUERY q{FORMATCHECK::DepthStencilMatch, adapter, adapterFormat, depthFormat, renderTargetFormat, 0,
                  D3DRTYPE_SURFACE, 0, D3DMULTISAMPLE_NONE};
    return Answer(q) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT RECORDINGDIRECT3D::CheckDeviceMultiSampleType(uint32_t adapter, D3DDEVTYPE, D3DFORMAT surfaceFormat,
                                                      int32_t windowed, D3DMULTISAMPLE_TYPE samples,
                                                      uint32_t* qualityLevels)
{
    if (qualityLevels)
        *qualityLevels = 1;
    FORMATQUERY q{FORMATCHECK::MultiSample, adapter, surfaceFormat, surfaceFormat, D3DFMT_UNKNOWN, 0,
                  D3DRTYPE_SURFACE, windowed, samples};
    return Answer(q) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

// The scripted adapter's capabilities.
HRESULT RECORDINGDIRECT3D::GetDeviceCaps(uint32_t adapter, D3DDEVTYPE, D3DCAPS9* caps)
{
    if (adapter >= adapters.size() || !caps)
        return D3DERR_INVALIDCALL;
    *caps = adapters[adapter].caps;
    return D3D_OK;
}

// The device is made only when the script lets CreateDevice succeed; it shares the log.
HRESULT RECORDINGDIRECT3D::CreateDevice(uint32_t adapter, D3DDEVTYPE type, HWND focusWindow, uint32_t behaviorFlags,
                                        D3DPRESENT_PARAMETERS* pp, IDirect3DDevice9** device)
{
    if (!device || !pp || adapter >= adapters.size())
        return D3DERR_INVALIDCALL;
    *device = nullptr;
    Record("CreateDevice", {adapter, type, Ptr(focusWindow), behaviorFlags, pp->BackBufferWidth,
                            pp->BackBufferHeight, pp->BackBufferFormat, pp->Windowed, pp->AutoDepthStencilFormat,
                            pp->MultiSampleType});
    const HRESULT hr = log->NextResult("CreateDevice");
    if (FAILED(hr))
        return hr;
    *device = new RECDEVICE(log, adapters[adapter], *pp);
    return hr;
}

// ---- the null device and the default maker ----

namespace {

const D3DFORMAT kListedFormats[] = {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_A1R5G5B5, D3DFMT_X1R5G5B5,
                                    D3DFMT_R5G6B5};

} // namespace

std::vector<D3DDISPLAYMODE> SdlDisplayModes()
{
    std::vector<D3DDISPLAYMODE> modes;
    if (SDL_WasInit(SDL_INIT_VIDEO)) {
        const int n = SDL_GetNumDisplayModes(0);
        for (int i = 0; i < n; ++i) {
            SDL_DisplayMode m;
            if (SDL_GetDisplayMode(0, i, &m) == 0)
                modes.push_back({uint32_t(m.w), uint32_t(m.h), uint32_t(m.refresh_rate), D3DFMT_UNKNOWN});
        }
    }
    if (modes.empty()) {
        const uint32_t sizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1280, 1024}, {1920, 1080}};
        for (const auto& s : sizes)
            modes.push_back({s[0], s[1], 60, D3DFMT_UNKNOWN});
    }
    return modes;
}

int32_t SdlDesktopColorDepth()
{
    SDL_DisplayMode m;
    if (!SDL_WasInit(SDL_INIT_VIDEO) || SDL_GetDesktopDisplayMode(0, &m) != 0)
        return 16;
    // Bytes, not SDL's bits-per-pixel: X's 24-bit depth is stored in 32 bits per pixel.
    return 8 * int32_t(SDL_BYTESPERPIXEL(m.format));
}

namespace {

// A display with GL gets the GL back end; a headless run, or one whose GL fails, the null device.
IDirect3D9* DefaultMaker()
{
    if (IDirect3D9* gl = MakeGlDirect3D())
        return gl;
    return MakeNullDirect3D();
}

DIRECT3DMAKER g_direct3DMaker = &DefaultMaker;

} // namespace

RECORDINGDIRECT3D* MakeNullDirect3D()
{
    auto* d3d = new RECORDINGDIRECT3D(false);
    RECORDINGADAPTER adapter;
    const std::vector<D3DDISPLAYMODE> modes = SdlDisplayModes();
    for (D3DFORMAT f : kListedFormats) {
        std::vector<D3DDISPLAYMODE>& list = adapter.modes[f];
        for (D3DDISPLAYMODE m : modes) {
            m.Format = f;
            list.push_back(m);
        }
    }
    d3d->adapters.push_back(adapter);
    d3d->desktopDepth = SdlDesktopColorDepth();
    return d3d;
}

// Only the one SDK version is accepted, as the renderer asks for no other.
IDirect3D9* Direct3DCreate9(uint32_t sdkVersion)
{
    if (sdkVersion != D3D_SDK_VERSION)
        return nullptr;
    return g_direct3DMaker();
}

void SetDirect3DMaker(DIRECT3DMAKER maker) { g_direct3DMaker = maker ? maker : &DefaultMaker; }

int32_t GetFormatBitsPerPixel(D3DFORMAT format)
{
    // Only the display formats have a colour depth here; anything else is 0.
    switch (format) {
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8R8G8B8: return 32;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: return 16;
    default: return 0;
    }
}

uint32_t FormatBytesPerPixel(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8:
    case D3DFMT_L8: return 1;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_A8L8:
    case D3DFMT_V8U8:
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D15S1:
    case D3DFMT_R16F:
    case D3DFMT_INDEX16: return 2;
    case D3DFMT_R8G8B8: return 3;
    case D3DFMT_DXT1: return 8;
    case D3DFMT_DXT3:
    case D3DFMT_DXT5:
    case D3DFMT_A16B16G16R16:
    case D3DFMT_A16B16G16R16F:
    case D3DFMT_G32R32F: return D3DFMT_DXT3 == format || D3DFMT_DXT5 == format ? 16 : 8;
    case D3DFMT_A32B32G32R32F: return 16;
    default: return 4;
    }
}

} // namespace vossik
