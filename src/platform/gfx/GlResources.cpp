// Resources of the OpenGL back end: the format table, image storage, buffers, declarations,
// programs and the GL names waiting for the main thread to delete them.
// Images and buffers keep a copy of their bytes in memory: loader threads lock and fill that copy
// under the object's mutex, and only the main thread, at first use, sends the dirty parts to GL.
// GL names die the same way: a release on any thread buries the name, the main thread deletes it.
#include "platform/gfx/GlResources.h"

#include "platform/Assert.h"
#include "platform/MainThread.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace vossik {

GLFUNCS g_GL;

bool GLFUNCS::Load()
{
    bool all = true;
#define VOSSIK_GL_LOAD(type, name)                                                                               \
    name = reinterpret_cast<type>(SDL_GL_GetProcAddress("gl" #name));                                           \
    all = all && name != nullptr;
    VOSSIK_GL_FUNCTIONS(VOSSIK_GL_LOAD)
#undef VOSSIK_GL_LOAD
    return all;
}

namespace {

// EXT_texture_compression_s3tc; not in the core header.
constexpr GLint kGlDxt1 = 0x83F1;
constexpr GLint kGlDxt3 = 0x83F2;
constexpr GLint kGlDxt5 = 0x83F3;

using K = GLFORMATKIND;
using S = GLSWIZZLE;
// The 16-bit, luminance and alpha formats keep their own texel layout in memory and GL turns them
// into its own at upload (R5G6B5 into 8-bit RGB); they are sampled only, never drawn into.
// Columns: D3D format, GL internal format, pixel format, pixel type, kind, swizzle, stencil bits,
// can be drawn into, can be read by the vertex stage, bytes per texel (per 4 x 4 block if compressed).
const GLFORMAT kGlFormats[] = {
    {D3DFMT_A8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, K::Colour, S::None, false, true, true, 4},
    {D3DFMT_X8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, K::Colour, S::AlphaOne, false, true, true, 4},
    {D3DFMT_A8B8G8R8, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, K::Colour, S::None, false, true, true, 4},
    {D3DFMT_R5G6B5, GL_RGB8, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, K::Colour, S::None, false, false, false, 2},
    {D3DFMT_A1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, K::Colour, S::None, false, false, false, 2},
    {D3DFMT_A4R4G4B4, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, K::Colour, S::None, false, false, false, 2},
    {D3DFMT_L8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, K::Colour, S::Luminance, false, false, false, 1},
    {D3DFMT_A8L8, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, K::Colour, S::LuminanceAlpha, false, false, false, 2},
    {D3DFMT_A8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, K::Colour, S::AlphaOnly, false, false, false, 1},
    {D3DFMT_DXT1, kGlDxt1, 0, 0, K::Compressed, S::None, false, false, false, 8},
    {D3DFMT_DXT3, kGlDxt3, 0, 0, K::Compressed, S::None, false, false, false, 16},
    {D3DFMT_DXT5, kGlDxt5, 0, 0, K::Compressed, S::None, false, false, false, 16},
    {D3DFMT_R32F, GL_R32F, GL_RED, GL_FLOAT, K::Colour, S::RedOnly, false, true, true, 4},
    {D3DFMT_R16F, GL_R16F, GL_RED, GL_HALF_FLOAT, K::Colour, S::RedOnly, false, true, true, 2},
    {D3DFMT_A16B16G16R16F, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, K::Colour, S::None, false, true, true, 8},
    {D3DFMT_D16, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, K::Depth, S::None, false, false, false, 2},
    {D3DFMT_D24S8, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, K::Depth, S::None, true, false, false, 4},
    {D3DFMT_D24X8, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, K::Depth, S::None, false, false, false, 4},
    {D3DFMT_D32, GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, K::Depth, S::None, false, false, false, 4},
};

bool IsBlock(const GLFORMAT* f) { return f->kind == GLFORMATKIND::Compressed; }

// Serials of shader stages: never reused, so a program key names one pair of stages for ever.
std::atomic<uint64_t> g_shaderSerial{0};

} // namespace

const GLFORMAT* FindGlFormat(D3DFORMAT format, bool s3tc)
{
    for (const GLFORMAT& f : kGlFormats)
        if (f.format == format)
            return IsBlock(&f) && !s3tc ? nullptr : &f;
    return nullptr;
}

// ---- graveyard ----

// A graveyard closed by the device's destructor takes no more names: the context is gone, and the
// names with it.
void GLGRAVEYARD::BuryTexture(GLuint name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_closed && name)
        m_textures.push_back(name);
}

// Queues a buffer name for deletion on the GL thread; after Close nothing more is queued.
void GLGRAVEYARD::BuryBuffer(GLuint name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_closed && name)
        m_buffers.push_back(name);
}

// The serial is kept even for a stage that was never compiled, so programs linked from it
// still get dropped.
void GLGRAVEYARD::BuryShader(GLuint name, uint64_t serial)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closed)
        return;
    if (name)
        m_shaders.push_back(name);
    m_serials.push_back(serial);
}

bool GLGRAVEYARD::Drain(std::vector<uint64_t>* shaders)
{
    VSK_ASSERT(OnMainThread(), "buried GL names were deleted off the main thread");
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool textures = !m_textures.empty();
    if (!m_textures.empty())
        g_GL.DeleteTextures(GLsizei(m_textures.size()), m_textures.data());
    if (!m_buffers.empty())
        g_GL.DeleteBuffers(GLsizei(m_buffers.size()), m_buffers.data());
    for (GLuint s : m_shaders)
        g_GL.DeleteShader(s);
    shaders->insert(shaders->end(), m_serials.begin(), m_serials.end());
    m_textures.clear();
    m_buffers.clear();
    m_shaders.clear();
    m_serials.clear();
    return textures;
}

// After Close, later burials are dropped instead of queued.
void GLGRAVEYARD::Close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closed = true;
}

// ---- images ----

// Render and depth targets live in GL only; every other image keeps one memory block per face and
// level, all dirty at first so the first use sends them up.
GLIMAGE::GLIMAGE(std::shared_ptr<GLGRAVEYARD> graveyard, const GLFORMAT* format, uint32_t width, uint32_t height,
                 uint32_t levels, uint32_t usage, D3DPOOL pool, GLenum target, uint32_t depth)
    : m_graveyard(std::move(graveyard)), m_format(format), m_width(width), m_height(height), m_levels(levels),
      m_usage(usage), m_pool(pool), m_target(target), m_depth(target == GL_TEXTURE_3D ? std::max(1u, depth) : 1)
{
    const uint32_t parts = Faces() * levels;
    m_locked.assign(parts, 0);
    m_dirtyParts.assign(parts, 0);
    if (!(usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL))) {
        m_memory.resize(parts);
        for (uint32_t f = 0; f < Faces(); ++f)
            for (uint32_t l = 0; l < levels; ++l)
                m_memory[Part(f, l)].resize(size_t(Pitch(l)) * Rows(l) * Depth(l));
        m_dirtyParts.assign(parts, 1);
        m_dirty = true;
    }
}

GLIMAGE::~GLIMAGE() { m_graveyard->BuryTexture(m_name); }

// Bytes per row of texels, or per row of 4 x 4 blocks for compressed formats.
uint32_t GLIMAGE::Pitch(uint32_t level) const
{
    const uint32_t unit = m_format->bytes;
    return IsBlock(m_format) ? (Width(level) + 3) / 4 * unit : Width(level) * unit;
}

uint32_t GLIMAGE::Rows(uint32_t level) const { return IsBlock(m_format) ? (Height(level) + 3) / 4 : Height(level); }

// The description of a level: size, format, usage and pool as the image was made.
D3DSURFACE_DESC GLIMAGE::Desc(uint32_t level) const
{
    D3DSURFACE_DESC d;
    d.Format = m_format->format;
    d.Usage = m_usage;
    d.Pool = m_pool;
    d.Width = Width(level);
    d.Height = Height(level);
    return d;
}

// The same for a level of a volume.
D3DVOLUME_DESC GLIMAGE::VolumeDesc(uint32_t level) const
{
    D3DVOLUME_DESC d;
    d.Format = m_format->format;
    d.Usage = m_usage;
    d.Pool = m_pool;
    d.Width = Width(level);
    d.Height = Height(level);
    d.Depth = Depth(level);
    return d;
}

// Negative rectangle sides are refused before the conversion to unsigned could turn them into large
// ones.
HRESULT GLIMAGE::Lock(uint32_t level, D3DLOCKED_RECT* locked, const RECT* rect, uint32_t face)
{
    D3DBOX box{0, 0, Width(level), Height(level), 0, 1};
    if (rect) {
        if (rect->left < 0 || rect->top < 0 || rect->right < 0 || rect->bottom < 0)
            return D3DERR_INVALIDCALL;
        box = {uint32_t(rect->left), uint32_t(rect->top), uint32_t(rect->right), uint32_t(rect->bottom), 0, 1};
    }
    // A volume locks as boxes only; a 2D lock of one would leave its other slices out.
    if (m_target == GL_TEXTURE_3D || face >= Faces())
        return D3DERR_INVALIDCALL;
    D3DLOCKED_BOX b;
    const HRESULT hr = LockBox(level, &b, &box, face);
    if (locked && SUCCEEDED(hr)) {
        locked->Pitch = b.RowPitch;
        locked->pBits = b.pBits;
    }
    return hr;
}

HRESULT GLIMAGE::LockBox(uint32_t level, D3DLOCKED_BOX* locked, const D3DBOX* box, uint32_t face)
{
    if (!locked || level >= m_levels || face >= Faces() || m_memory.empty())
        return D3DERR_INVALIDCALL;
    D3DBOX b{0, 0, Width(level), Height(level), 0, Depth(level)};
    if (box) {
        if (box->Right > b.Right || box->Bottom > b.Bottom || box->Back > b.Back || box->Left >= box->Right ||
            box->Top >= box->Bottom || box->Front >= box->Back)
            return D3DERR_INVALIDCALL;
        // Block formats lock whole blocks.
        if (IsBlock(m_format) && (box->Left % 4 || box->Top % 4))
            return D3DERR_INVALIDCALL;
        b = *box;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    const uint32_t part = Part(face, level);
    if (m_locked[part])
        return D3DERR_INVALIDCALL;
    m_locked[part] = 1;
    const uint32_t unit = m_format->bytes;
    const size_t row = IsBlock(m_format) ? size_t(b.Top / 4) : size_t(b.Top);
    const size_t column = IsBlock(m_format) ? size_t(b.Left / 4) * unit : size_t(b.Left) * unit;
    const size_t slice = size_t(Pitch(level)) * Rows(level);
    locked->RowPitch = int32_t(Pitch(level));
    locked->SlicePitch = int32_t(slice);
    locked->pBits = m_memory[part].data() + b.Front * slice + row * Pitch(level) + column;
    return D3D_OK;
}

// The part goes up at the next Realise; the release store pairs with Realise's acquire load, so the
// main thread sees the texels written before the unlock.
HRESULT GLIMAGE::Unlock(uint32_t level, uint32_t face)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (level >= m_levels || face >= Faces() || !m_locked[Part(face, level)])
        return D3DERR_INVALIDCALL;
    m_locked[Part(face, level)] = 0;
    m_dirtyParts[Part(face, level)] = 1;
    m_dirty.store(true, std::memory_order_release);
    return D3D_OK;
}

// Sends one face and level. The first upload allocates the level (with or without texels); later
// ones replace the texels in place. Compressed data is always sent whole.
void GLIMAGE::Upload(uint32_t face, uint32_t level, bool first, bool withData)
{
    const void* data = m_memory.empty() || !withData ? nullptr : m_memory[Part(face, level)].data();
    const GLenum target = FaceTarget(face);
    const GLsizei w = GLsizei(Width(level)), h = GLsizei(Height(level)), d = GLsizei(Depth(level));
    const bool volume = m_target == GL_TEXTURE_3D;
    if (IsBlock(m_format)) {
        const GLsizei size = GLsizei(Pitch(level) * Rows(level) * Depth(level));
        if (volume)
            g_GL.CompressedTexImage3D(target, GLint(level), GLenum(m_format->internal), w, h, d, 0, size, data);
        else
            g_GL.CompressedTexImage2D(target, GLint(level), GLenum(m_format->internal), w, h, 0, size, data);
    } else if (first) {
        if (volume)
            g_GL.TexImage3D(target, GLint(level), m_format->internal, w, h, d, 0, m_format->external, m_format->type,
                            data);
        else
            g_GL.TexImage2D(target, GLint(level), m_format->internal, w, h, 0, m_format->external, m_format->type,
                            data);
    } else if (volume) {
        g_GL.TexSubImage3D(target, GLint(level), 0, 0, 0, w, h, d, m_format->external, m_format->type, data);
    } else {
        g_GL.TexSubImage2D(target, GLint(level), 0, 0, w, h, m_format->external, m_format->type, data);
    }
}

// The swizzle entries, in GLSWIZZLE order: none, alpha one (X formats), red only, luminance,
// luminance with alpha, alpha only.
void GLIMAGE::SetParameters()
{
    g_GL.TexParameteri(m_target, GL_TEXTURE_MAX_LEVEL, GLint(m_levels - 1));
    // Red, green, blue, alpha as the program sees them.
    static const GLint kSwizzles[][4] = {
        {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}, {GL_RED, GL_ONE, GL_ONE, GL_ONE},
        {GL_RED, GL_RED, GL_RED, GL_ONE},      {GL_RED, GL_RED, GL_RED, GL_GREEN},  {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED},
    };
    if (m_format->swizzle != GLSWIZZLE::None)
        g_GL.TexParameteriv(m_target, GL_TEXTURE_SWIZZLE_RGBA, kSwizzles[size_t(m_format->swizzle)]);
}

// The fast path reads the flag without the lock, as most images stay clean after their first use.
GLuint GLIMAGE::Realise()
{
    if (m_name && !m_dirty.load(std::memory_order_acquire))
        return m_name;
    VSK_ASSERT(OnMainThread(), "a texture was sent to GL off the main thread");
    g_GL.ActiveTexture(GL_TEXTURE0 + kScratchUnit);
    const bool first = m_name == 0;
    if (first) {
        g_GL.GenTextures(1, &m_name);
        g_GL.BindTexture(m_target, m_name);
        SetParameters();
    } else {
        g_GL.BindTexture(m_target, m_name);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // Parts still locked keep their dirty mark and go up at a later use.
    bool waiting = false;
    for (uint32_t f = 0; f < Faces(); ++f)
        for (uint32_t l = 0; l < m_levels; ++l) {
            const uint32_t part = Part(f, l);
            if (m_locked[part]) {
                waiting = waiting || m_dirtyParts[part];
                if (first)
                    Upload(f, l, true, false); // storage now, texels at a later use
                continue;
            }
            if (first || m_dirtyParts[part])
                Upload(f, l, first);
            m_dirtyParts[part] = 0;
        }
    m_dirty.store(waiting, std::memory_order_release);
    return m_name;
}

// The description of the surface's level.
HRESULT GLSURFACE::GetDesc(D3DSURFACE_DESC* desc)
{
    if (!desc)
        return D3DERR_INVALIDCALL;
    *desc = m_image->Desc(m_level);
    return D3D_OK;
}

// Locks the surface's level (and face) of the shared image.
HRESULT GLSURFACE::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, uint32_t)
{
    return m_image->Lock(m_level, locked, rect, m_face);
}

// One surface per level, each holding the shared image; the texture holds one reference each.
GLTEXTURE::GLTEXTURE(std::shared_ptr<GLIMAGE> image) : m_image(std::move(image))
{
    for (uint32_t l = 0; l < m_image->Levels(); ++l)
        m_surfaces.push_back(new GLSURFACE(m_image, l));
}

// Gives back the texture's reference on each surface.
GLTEXTURE::~GLTEXTURE()
{
    for (GLSURFACE* s : m_surfaces)
        s->Release();
}

HRESULT GLTEXTURE::GetLevelDesc(uint32_t level, D3DSURFACE_DESC* desc)
{
    if (!desc || level >= m_image->Levels())
        return D3DERR_INVALIDCALL;
    *desc = m_image->Desc(level);
    return D3D_OK;
}

HRESULT GLTEXTURE::GetSurfaceLevel(uint32_t level, IDirect3DSurface9** surface)
{
    if (!surface || level >= m_surfaces.size())
        return D3DERR_INVALIDCALL;
    m_surfaces[level]->AddRef();
    *surface = m_surfaces[level];
    return D3D_OK;
}

HRESULT GLTEXTURE::LockRect(uint32_t level, D3DLOCKED_RECT* locked, const RECT* rect, uint32_t)
{
    return m_image->Lock(level, locked, rect);
}

HRESULT GLTEXTURE::UnlockRect(uint32_t level) { return m_image->Unlock(level); }

// Surfaces face by face, each face's levels in order, as GetCubeMapSurface indexes them.
GLCUBETEXTURE::GLCUBETEXTURE(std::shared_ptr<GLIMAGE> image) : m_image(std::move(image))
{
    for (uint32_t f = 0; f < kCubeFaces; ++f)
        for (uint32_t l = 0; l < m_image->Levels(); ++l)
            m_surfaces.push_back(new GLSURFACE(m_image, l, f));
}

GLCUBETEXTURE::~GLCUBETEXTURE()
{
    for (GLSURFACE* s : m_surfaces)
        s->Release();
}

HRESULT GLCUBETEXTURE::GetLevelDesc(uint32_t level, D3DSURFACE_DESC* desc)
{
    if (!desc || level >= m_image->Levels())
        return D3DERR_INVALIDCALL;
    *desc = m_image->Desc(level);
    return D3D_OK;
}

HRESULT GLCUBETEXTURE::GetCubeMapSurface(D3DCUBEMAP_FACES face, uint32_t level, IDirect3DSurface9** surface)
{
    if (!surface || face >= kCubeFaces || level >= m_image->Levels())
        return D3DERR_INVALIDCALL;
    GLSURFACE* s = m_surfaces[size_t(face) * m_image->Levels() + level];
    s->AddRef();
    *surface = s;
    return D3D_OK;
}

HRESULT GLCUBETEXTURE::LockRect(D3DCUBEMAP_FACES face, uint32_t level, D3DLOCKED_RECT* locked, const RECT* rect,
                                uint32_t)
{
    return m_image->Lock(level, locked, rect, face);
}

HRESULT GLCUBETEXTURE::UnlockRect(D3DCUBEMAP_FACES face, uint32_t level) { return m_image->Unlock(level, face); }

HRESULT GLVOLUME::GetDesc(D3DVOLUME_DESC* desc)
{
    if (!desc)
        return D3DERR_INVALIDCALL;
    *desc = m_image->VolumeDesc(m_level);
    return D3D_OK;
}

GLVOLUMETEXTURE::GLVOLUMETEXTURE(std::shared_ptr<GLIMAGE> image) : m_image(std::move(image))
{
    for (uint32_t l = 0; l < m_image->Levels(); ++l)
        m_volumes.push_back(new GLVOLUME(m_image, l));
}

GLVOLUMETEXTURE::~GLVOLUMETEXTURE()
{
    for (GLVOLUME* v : m_volumes)
        v->Release();
}

HRESULT GLVOLUMETEXTURE::GetLevelDesc(uint32_t level, D3DVOLUME_DESC* desc)
{
    if (!desc || level >= m_image->Levels())
        return D3DERR_INVALIDCALL;
    *desc = m_image->VolumeDesc(level);
    return D3D_OK;
}

HRESULT GLVOLUMETEXTURE::GetVolumeLevel(uint32_t level, IDirect3DVolume9** volume)
{
    if (!volume || level >= m_volumes.size())
        return D3DERR_INVALIDCALL;
    m_volumes[level]->AddRef();
    *volume = m_volumes[level];
    return D3D_OK;
}

GLIMAGE* GlTextureImage(IDirect3DBaseTexture9* texture)
{
    if (auto* t = dynamic_cast<GLTEXTURE*>(texture))
        return t->Image();
    if (auto* c = dynamic_cast<GLCUBETEXTURE*>(texture))
        return c->Image();
    if (auto* v = dynamic_cast<GLVOLUMETEXTURE*>(texture))
        return v->Image();
    return nullptr;
}

// ---- buffers ----

// A new buffer is dirty over its whole length, so the first Realise sends it all.
GLBUFFERSTORE::GLBUFFERSTORE(std::shared_ptr<GLGRAVEYARD> graveyard, const D3DVERTEXBUFFER_DESC& desc)
    : m_graveyard(std::move(graveyard)), m_desc(desc), m_memory(desc.Size), m_dirtyTo(desc.Size)
{
}

GLBUFFERSTORE::~GLBUFFERSTORE() { m_graveyard->BuryBuffer(m_name); }

// A size of 0 locks to the end. The dirty range grows to cover every locked range until it is sent.
HRESULT GLBUFFERSTORE::Lock(uint32_t offset, uint32_t size, void** data)
{
    if (!data)
        return D3DERR_INVALIDCALL;
    if (size == 0 && offset <= m_desc.Size)
        size = m_desc.Size - offset;
    if (offset > m_desc.Size || size > m_desc.Size - offset)
        return D3DERR_INVALIDCALL;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_locked)
        return D3DERR_INVALIDCALL;
    m_locked = true;
    if (m_dirtyFrom == m_dirtyTo) {
        m_dirtyFrom = offset;
        m_dirtyTo = offset + size;
    } else {
        m_dirtyFrom = std::min(m_dirtyFrom, offset);
        m_dirtyTo = std::max(m_dirtyTo, offset + size);
    }
    *data = m_memory.data() + offset;
    return D3D_OK;
}

HRESULT GLBUFFERSTORE::Unlock()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_locked)
        return D3DERR_INVALIDCALL;
    m_locked = false;
    m_dirty = true;
    return D3D_OK;
}

// Made at first use, with a hint from the usage; later uses send only the dirty range. While the
// buffer is locked the range stays dirty, as the caller is still writing into it.
GLuint GLBUFFERSTORE::Realise(GLenum target, bool bind)
{
    if (m_name && !m_dirty.load(std::memory_order_acquire)) {
        if (bind)
            g_GL.BindBuffer(target, m_name);
        return m_name;
    }
    VSK_ASSERT(OnMainThread(), "a buffer was sent to GL off the main thread");
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_name) {
        g_GL.GenBuffers(1, &m_name);
        g_GL.BindBuffer(target, m_name);
        g_GL.BufferData(target, GLsizeiptr(m_memory.size()), m_memory.data(),
                        m_desc.Usage & D3DUSAGE_DYNAMIC ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    } else {
        g_GL.BindBuffer(target, m_name);
        if (!m_locked && m_dirtyTo > m_dirtyFrom)
            g_GL.BufferSubData(target, GLintptr(m_dirtyFrom), GLsizeiptr(m_dirtyTo - m_dirtyFrom),
                               m_memory.data() + m_dirtyFrom);
    }
    if (!m_locked) {
        m_dirtyFrom = m_dirtyTo = 0;
        m_dirty = false;
    }
    return m_name;
}

// ---- programs ----

GLuint CompileGlShader(GLenum type, const std::string& text, std::string* log)
{
    const GLuint shader = g_GL.CreateShader(type);
    const char* source = text.c_str();
    g_GL.ShaderSource(shader, 1, &source, nullptr);
    g_GL.CompileShader(shader);
    GLint ok = 0;
    g_GL.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok)
        return shader;
    GLint length = 0;
    g_GL.GetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string text2(size_t(std::max(length, 1)), '\0');
    g_GL.GetShaderInfoLog(shader, GLsizei(text2.size()), nullptr, text2.data());
    text2.resize(std::strlen(text2.c_str()));
    *log = text2.empty() ? "the driver refused the program" : text2;
    g_GL.DeleteShader(shader);
    return 0;
}

GLSHADERSTAGE::GLSHADERSTAGE(std::shared_ptr<GLGRAVEYARD> graveyard, GLSLSTAGE stage, std::string text)
    : m_graveyard(std::move(graveyard)), m_stage(stage), m_text(std::move(text)),
      m_constants(ListGlslConstants(m_text)), m_serial(++g_shaderSerial)
{
}

GLSHADERSTAGE::~GLSHADERSTAGE() { m_graveyard->BuryShader(m_shader, m_serial); }

// A stage the driver refused stays 0 and is compiled again at each call, so every caller gets the log.
GLuint GLSHADERSTAGE::Shader(std::string* log)
{
    VSK_ASSERT(m_shader || OnMainThread(), "a shader stage was compiled off the main thread");
    if (!m_shader)
        m_shader = CompileGlShader(m_stage == GLSLSTAGE::Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER, m_text, log);
    return m_shader;
}

// The code blob: bytes 0-3 the tag, byte 4 the stage, bytes 8-11 the text length, then the text
// and a zero byte.
bool ReadGlCode(const void* code, size_t size, GLSLSTAGE* stage, std::string* text)
{
    if (!code)
        return false;
    const auto* b = static_cast<const uint8_t*>(code);
    constexpr size_t kHeader = 12;
    if (size != 0 && size < kHeader)
        return false;
    if (std::memcmp(b, kGlCodeTag, 4) != 0 || (b[4] != uint8_t(GLSLSTAGE::Vertex) && b[4] != uint8_t(GLSLSTAGE::Pixel)))
        return false;
    uint32_t length;
    std::memcpy(&length, b + 8, 4);
    // In size_t: a length of 0xFFFFFFFF must not wrap to a fitting 0.
    if (size != 0 && (size - kHeader <= size_t(length) || b[kHeader + length] != 0))
        return false;
    *stage = GLSLSTAGE(b[4]);
    text->assign(reinterpret_cast<const char*>(b + kHeader), length);
    return true;
}

} // namespace vossik
