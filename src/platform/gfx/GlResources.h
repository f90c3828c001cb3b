#pragma once
// Resources of the OpenGL back end: the format table, texture storage shared by a texture and its
// level surfaces, buffers, declarations, programs and the list of GL names waiting for the main
// thread. Internal to src/platform/gfx.
#include "platform/gfx/Direct3D9.h"
#include "platform/gfx/GlFunctions.h"
#include "platform/gfx/GlslSource.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vossik {

enum class GLFORMATKIND : uint8_t { Colour, Compressed, Depth };

// What a texture of a format shows a program, where GL keeps fewer or other channels.
enum class GLSWIZZLE : uint8_t {
    None,
    AlphaOne,       // X8R8G8B8: alpha samples as 1 whatever the byte
    RedOnly,        // R32F, R16F: green, blue and alpha sample as 1
    Luminance,      // L8 in red: (l, l, l, 1)
    LuminanceAlpha, // A8L8 in red and green: (l, l, l, a)
    AlphaOnly,      // A8 in red: (0, 0, 0, a)
};

// How one Direct3D format lives in GL.
struct GLFORMAT {
    D3DFORMAT format;
    GLint internal;
    GLenum external;
    GLenum type;
    GLFORMATKIND kind;
    GLSWIZZLE swizzle;
    bool stencil;    // depth formats with a stencil part
    bool vertexTexture;
    bool target;     // colour formats a render target may have
    uint8_t bytes;   // per texel (block formats: per 4 x 4 block)
};

// The entry for a format GL takes here; null for any other (and for DXT without S3TC).
const GLFORMAT* FindGlFormat(D3DFORMAT format, bool s3tc);

// GL names released on any thread, deleted by the device on its own thread. After the device is
// gone (closed) names are dropped: their context went with it.
class GLGRAVEYARD {
public:
    void BuryTexture(GLuint name);
    void BuryBuffer(GLuint name);
    void BuryShader(GLuint name, uint64_t serial);
    // Main thread, with the context current: deletes what was buried; serials of dead shaders go to
    // *shaders. True when textures went: GL unbinds them and may hand their names out again.
    bool Drain(std::vector<uint64_t>* shaders);
    void Close();

private:
    std::mutex m_mutex; // guards the buried names and m_closed: any thread buries, the main thread drains
    bool m_closed = false;
    std::vector<GLuint> m_textures, m_buffers, m_shaders;
    std::vector<uint64_t> m_serials;
};

// Storage of a texture, render target or depth surface: a memory copy per part for lockable
// images (filled on any thread), the GL texture made and refreshed on the main thread. A part is
// one level of one face (2D: one face; cube: six) or one level of a volume with all its slices.
class GLIMAGE {
public:
    // target GL_TEXTURE_2D, GL_TEXTURE_CUBE_MAP (width = height) or GL_TEXTURE_3D (depth slices).
    GLIMAGE(std::shared_ptr<GLGRAVEYARD> graveyard, const GLFORMAT* format, uint32_t width, uint32_t height,
            uint32_t levels, uint32_t usage, D3DPOOL pool, GLenum target = GL_TEXTURE_2D, uint32_t depth = 1);
    ~GLIMAGE();

    const GLFORMAT* Format() const { return m_format; }
    GLenum Target() const { return m_target; }
    uint32_t Width(uint32_t level = 0) const { return std::max(1u, m_width >> level); }
    uint32_t Height(uint32_t level = 0) const { return std::max(1u, m_height >> level); }
    uint32_t Depth(uint32_t level = 0) const { return std::max(1u, m_depth >> level); }
    uint32_t Faces() const { return m_target == GL_TEXTURE_CUBE_MAP ? 6 : 1; }
    uint32_t Levels() const { return m_levels; }
    uint32_t Usage() const { return m_usage; }
    D3DPOOL Pool() const { return m_pool; }
    D3DSURFACE_DESC Desc(uint32_t level) const;
    D3DVOLUME_DESC VolumeDesc(uint32_t level) const;
    // The GL target one face is attached or uploaded through.
    GLenum FaceTarget(uint32_t face) const
    {
        return m_target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : m_target;
    }

    // A part's memory copy, locked once at a time. D3DERR_INVALIDCALL for render targets and depth
    // surfaces (they have no copy), a part already locked, or a box outside the level (block formats:
    // off a block corner). Lock is a one-slice box lock, refused for a volume; LockBox's pointer is to
    // the box's first texel within the level's whole copy.
    HRESULT Lock(uint32_t level, D3DLOCKED_RECT* locked, const RECT* rect, uint32_t face = 0);
    HRESULT Unlock(uint32_t level, uint32_t face = 0);
    HRESULT LockBox(uint32_t level, D3DLOCKED_BOX* locked, const D3DBOX* box, uint32_t face = 0);

    // Main thread: makes the GL texture and uploads changed parts that are not locked. Binds it on
    // the scratch unit. Returns the name (0 when GL refused it).
    GLuint Realise();
    GLuint Name() const { return m_name; }

private:
    uint32_t Pitch(uint32_t level) const;
    uint32_t Rows(uint32_t level) const;
    uint32_t Part(uint32_t face, uint32_t level) const { return face * m_levels + level; }
    void Upload(uint32_t face, uint32_t level, bool first, bool withData = true);
    void SetParameters();

    std::shared_ptr<GLGRAVEYARD> m_graveyard;
    const GLFORMAT* m_format;
    uint32_t m_width, m_height, m_levels, m_usage;
    D3DPOOL m_pool;
    GLenum m_target;
    uint32_t m_depth;
    std::mutex m_mutex;                         // guards m_memory, m_locked and m_dirtyParts
    std::vector<std::vector<uint8_t>> m_memory; // by part; empty for render targets and depth surfaces
    std::vector<uint8_t> m_locked, m_dirtyParts; // by part
    std::atomic<bool> m_dirty{false};            // some part waits for an upload
    GLuint m_name = 0;                           // main thread
};

// The unit textures are made and filled on, so that the units the device binds stay as it left them.
inline constexpr GLenum kScratchUnit = 31;

class GLSURFACE final : public IDirect3DSurface9 {
public:
    GLSURFACE(std::shared_ptr<GLIMAGE> image, uint32_t level, uint32_t face = 0)
        : m_image(std::move(image)), m_level(level), m_face(face)
    {
    }
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags) override;
    HRESULT UnlockRect() override { return m_image->Unlock(m_level, m_face); }
    GLIMAGE* Image() const { return m_image.get(); }
    uint32_t Level() const { return m_level; }
    // The GL target this surface attaches through (a cube face, else the image's target).
    GLenum AttachTarget() const { return m_image->FaceTarget(m_face); }

private:
    std::shared_ptr<GLIMAGE> m_image;
    uint32_t m_level;
    uint32_t m_face;
};

// What the device binds: any texture kind of this back end shows its image; null for a texture made
// elsewhere.
GLIMAGE* GlTextureImage(IDirect3DBaseTexture9* texture);

class GLTEXTURE final : public IDirect3DTexture9 {
public:
    explicit GLTEXTURE(std::shared_ptr<GLIMAGE> image);
    ~GLTEXTURE() override;
    uint32_t GetLevelCount() override { return m_image->Levels(); }
    HRESULT GetLevelDesc(uint32_t level, D3DSURFACE_DESC* desc) override;
    HRESULT GetSurfaceLevel(uint32_t level, IDirect3DSurface9** surface) override;
    HRESULT LockRect(uint32_t level, D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags) override;
    HRESULT UnlockRect(uint32_t level) override;
    GLIMAGE* Image() const { return m_image.get(); }

private:
    std::shared_ptr<GLIMAGE> m_image;
    std::vector<GLSURFACE*> m_surfaces; // one reference each
};

class GLCUBETEXTURE final : public IDirect3DCubeTexture9 {
public:
    explicit GLCUBETEXTURE(std::shared_ptr<GLIMAGE> image);
    ~GLCUBETEXTURE() override;
    uint32_t GetLevelCount() override { return m_image->Levels(); }
    HRESULT GetLevelDesc(uint32_t level, D3DSURFACE_DESC* desc) override;
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, uint32_t level, IDirect3DSurface9** surface) override;
    HRESULT LockRect(D3DCUBEMAP_FACES face, uint32_t level, D3DLOCKED_RECT* locked, const RECT* rect,
                     uint32_t flags) override;
    HRESULT UnlockRect(D3DCUBEMAP_FACES face, uint32_t level) override;
    GLIMAGE* Image() const { return m_image.get(); }

private:
    std::shared_ptr<GLIMAGE> m_image;
    std::vector<GLSURFACE*> m_surfaces; // face by face, levels within; one reference each
};

class GLVOLUME final : public IDirect3DVolume9 {
public:
    GLVOLUME(std::shared_ptr<GLIMAGE> image, uint32_t level) : m_image(std::move(image)), m_level(level) {}
    HRESULT GetDesc(D3DVOLUME_DESC* desc) override;
    HRESULT LockBox(D3DLOCKED_BOX* locked, const D3DBOX* box, uint32_t) override
    {
        return m_image->LockBox(m_level, locked, box);
    }
    HRESULT UnlockBox() override { return m_image->Unlock(m_level); }

private:
    std::shared_ptr<GLIMAGE> m_image;
    uint32_t m_level;
};

class GLVOLUMETEXTURE final : public IDirect3DVolumeTexture9 {
public:
    explicit GLVOLUMETEXTURE(std::shared_ptr<GLIMAGE> image);
    ~GLVOLUMETEXTURE() override;
    uint32_t GetLevelCount() override { return m_image->Levels(); }
    HRESULT GetLevelDesc(uint32_t level, D3DVOLUME_DESC* desc) override;
    HRESULT GetVolumeLevel(uint32_t level, IDirect3DVolume9** volume) override;
    HRESULT LockBox(uint32_t level, D3DLOCKED_BOX* locked, const D3DBOX* box, uint32_t) override
    {
        return m_image->LockBox(level, locked, box);
    }
    HRESULT UnlockBox(uint32_t level) override { return m_image->Unlock(level); }
    GLIMAGE* Image() const { return m_image.get(); }

private:
    std::shared_ptr<GLIMAGE> m_image;
    std::vector<GLVOLUME*> m_volumes; // one reference each
};

// Memory copy plus GL buffer; vertex and index buffers share it.
class GLBUFFERSTORE {
public:
    GLBUFFERSTORE(std::shared_ptr<GLGRAVEYARD> graveyard, const D3DVERTEXBUFFER_DESC& desc);
    ~GLBUFFERSTORE();
    HRESULT Lock(uint32_t offset, uint32_t size, void** data);
    HRESULT Unlock();
    const D3DVERTEXBUFFER_DESC& Desc() const { return m_desc; }
    // Main thread: makes or refreshes the GL buffer, left bound to target when it did either or
    // when bind is set.
    GLuint Realise(GLenum target, bool bind = true);

private:
    std::shared_ptr<GLGRAVEYARD> m_graveyard;
    D3DVERTEXBUFFER_DESC m_desc;
    std::mutex m_mutex; // guards the memory copy, the lock state and the dirty range
    std::vector<uint8_t> m_memory;
    bool m_locked = false;
    uint32_t m_dirtyFrom = 0, m_dirtyTo = 0; // byte range changed since the last upload
    std::atomic<bool> m_dirty{true};
    GLuint m_name = 0;
};

template <class BASE>
class GLBUFFER final : public BASE {
public:
    GLBUFFER(std::shared_ptr<GLGRAVEYARD> graveyard, const D3DVERTEXBUFFER_DESC& desc)
        : m_store(std::move(graveyard), desc)
    {
    }
    HRESULT Lock(uint32_t offset, uint32_t size, void** data, uint32_t) override
    {
        return m_store.Lock(offset, size, data);
    }
    HRESULT Unlock() override { return m_store.Unlock(); }
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override
    {
        if (!desc)
            return D3DERR_INVALIDCALL;
        *desc = m_store.Desc();
        return D3D_OK;
    }
    GLBUFFERSTORE& Store() { return m_store; }

private:
    GLBUFFERSTORE m_store;
};
using GLVERTEXBUFFER = GLBUFFER<IDirect3DVertexBuffer9>;
using GLINDEXBUFFER = GLBUFFER<IDirect3DIndexBuffer9>;

class GLDECLARATION final : public IDirect3DVertexDeclaration9 {
public:
    std::vector<D3DVERTEXELEMENT9> elements; // without the end marker
    bool transformed = false;                // a vertex code's screen positions (x, y, z, 1 / w)
};

// A compiled stage: prepared text, its constant table, the GL shader made at first use.
class GLSHADERSTAGE {
public:
    GLSHADERSTAGE(std::shared_ptr<GLGRAVEYARD> graveyard, GLSLSTAGE stage, std::string text);
    ~GLSHADERSTAGE();
    // Main thread: compiles at first call; 0 with *log set when the driver refuses it.
    GLuint Shader(std::string* log);
    GLSLSTAGE Stage() const { return m_stage; }
    uint64_t Serial() const { return m_serial; }
    const std::vector<GLSLCONSTANT>& Constants() const { return m_constants; }

private:
    std::shared_ptr<GLGRAVEYARD> m_graveyard;
    GLSLSTAGE m_stage;
    std::string m_text;
    std::vector<GLSLCONSTANT> m_constants;
    uint64_t m_serial;
    GLuint m_shader = 0;
};

template <class BASE>
class GLSHADER final : public BASE {
public:
    GLSHADER(std::shared_ptr<GLGRAVEYARD> graveyard, GLSLSTAGE stage, std::string text)
        : stage(std::move(graveyard), stage, std::move(text))
    {
    }
    GLSHADERSTAGE stage;
};
using GLVERTEXSHADER = GLSHADER<IDirect3DVertexShader9>;
using GLPIXELSHADER = GLSHADER<IDirect3DPixelShader9>;

class GLBLOB final : public ID3DXBuffer {
public:
    explicit GLBLOB(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    explicit GLBLOB(const std::string& text) : m_bytes(text.begin(), text.end()) { m_bytes.push_back(0); }
    void* GetBufferPointer() override { return m_bytes.data(); }
    uint32_t GetBufferSize() override { return uint32_t(m_bytes.size()); }

private:
    std::vector<uint8_t> m_bytes;
};

// Code blobs: this tag, the stage letter, then the prepared text and its terminating zero.
inline constexpr char kGlCodeTag[4] = {'V', 'K', 'G', 'L'};
// The prepared text and stage of code made by the GL compile; false for anything else. size 0: the
// caller does not know it, and the length the code gives is trusted.
bool ReadGlCode(const void* code, size_t size, GLSLSTAGE* stage, std::string* text);

// Compiles one GL shader; 0 with the driver's log (or a line of ours when it gives none) on failure.
GLuint CompileGlShader(GLenum type, const std::string& text, std::string* log);

} // namespace vossik
