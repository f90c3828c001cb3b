// The OpenGL 3.3 core back end of the device interface on an SDL2 context: state translation,
// targets in framebuffer objects, draws, presents and saved frames.
// The device keeps the caller's state in the D3D9 codes it was given and sends GL only what changed,
// at the next draw (the dirty flags below); everything runs on the thread that made the context.
#include "platform/gfx/GlDevice.h"

#include "platform/gfx/GlFixedFunction.h"
#include "platform/gfx/GlResources.h"
#include "platform/gfx/RecordingDevice.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <thread>

namespace vossik {

namespace {

// The numbers are the D3D9 enumeration values, kept here because the shared header names only those
// the engine itself sets.
// Render-state and sampler-state codes the back end acts on.
constexpr uint32_t kRsStencilFail = 53, kRsStencilZFail = 54, kRsStencilPass = 55, kRsStencilMask = 58,
                   kRsStencilWriteMask = 59, kRsColorWrite1 = 190,
                   kRsSrcBlendAlpha = 207, kRsDestBlendAlpha = 208, kRsBlendOpAlpha = 209;
constexpr uint32_t kSampAddressU = 1, kSampAddressV = 2, kSampAddressW = 3, kSampBorderColor = 4,
                   kSampMagFilter = 5, kSampMinFilter = 6, kSampMipFilter = 7, kSampMipLodBias = 8,
                   kSampMaxMipLevel = 9, kSampMaxAnisotropy = 10, kSampStates = 14;
constexpr uint32_t kRsDiffuseMaterialSource = 145;
constexpr uint32_t kFilterNone = 0, kFilterPoint = 1, kFilterLinear = 2, kFilterAnisotropic = 3;
constexpr uint32_t kFillPoint = 1, kFillWireframe = 2;
constexpr uint32_t kCullNone = 1, kCullCW = 2;
constexpr uint32_t kCmpAlways = 8;
constexpr uint32_t kStages = 16, kMaxTargets = 4, kConstantRegisters = 256;
constexpr uint8_t kDeclUnused = 17;
constexpr GLuint kUnknownName = ~0u; // a unit whose binding the device no longer knows

// D3D9 comparison codes run 1 (never) to 8 (always) in GL's order; anything else passes.
GLenum CompareFunc(uint32_t d3d)
{
    static const GLenum table[] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return d3d >= 1 && d3d <= 8 ? table[d3d - 1] : GL_ALWAYS;
}

// D3D9 blend factor codes to GL; 2 (one) and any unknown code fall to GL_ONE.
GLenum BlendFactor(uint32_t d3d)
{
    switch (d3d) {
    case 1: return GL_ZERO;
    case 3: return GL_SRC_COLOR;
    case 4: return GL_ONE_MINUS_SRC_COLOR;
    case 5: return GL_SRC_ALPHA;
    case 6: return GL_ONE_MINUS_SRC_ALPHA;
    case 7: return GL_DST_ALPHA;
    case 8: return GL_ONE_MINUS_DST_ALPHA;
    case 9: return GL_DST_COLOR;
    case 10: return GL_ONE_MINUS_DST_COLOR;
    case 11: return GL_SRC_ALPHA_SATURATE;
    case 14: return GL_CONSTANT_COLOR;
    case 15: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
    }
}

// A Direct3D blend operation (1..5) as the GL equation; anything else adds.
GLenum BlendOp(uint32_t d3d)
{
    static const GLenum table[] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
    return d3d >= 1 && d3d <= 5 ? table[d3d - 1] : GL_FUNC_ADD;
}

// D3D9 stencil operations 1 (keep) to 8 (decrement and wrap), in GL's order.
GLenum StencilOp(uint32_t d3d)
{
    static const GLenum table[] = {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    return d3d >= 1 && d3d <= 8 ? table[d3d - 1] : GL_KEEP;
}

// Texture address modes: 1 wrap, 2 mirror, 3 clamp, 4 border, 5 mirror once.
GLenum AddressMode(uint32_t d3d)
{
    switch (d3d) {
    case 2: return GL_MIRRORED_REPEAT;
    case 3: return GL_CLAMP_TO_EDGE;
    case 4: return GL_CLAMP_TO_BORDER;
    case 5: return GL_MIRRORED_REPEAT; // mirror once: the nearest GL has
    default: return GL_REPEAT;
    }
}

// How a declaration type reaches a GL attribute.
struct ATTRIBFORMAT {
    GLint size;
    GLenum type;
    GLboolean normalised;
    uint32_t bytes;
};

// Indexed by the declaration type code (0 float1 ... 16 float16x4); sizes in components, bytes per
// element last. An unknown type is refused so the caller can reject the declaration.
bool AttribFormat(uint8_t declType, ATTRIBFORMAT* f)
{
    static const ATTRIBFORMAT table[] = {
        {1, GL_FLOAT, GL_FALSE, 4},          {2, GL_FLOAT, GL_FALSE, 8},
        {3, GL_FLOAT, GL_FALSE, 12},         {4, GL_FLOAT, GL_FALSE, 16},
        {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4}, // D3DCOLOR: bytes blue, green, red, alpha
        {4, GL_UNSIGNED_BYTE, GL_FALSE, 4},  {2, GL_SHORT, GL_FALSE, 4},
        {4, GL_SHORT, GL_FALSE, 8},          {4, GL_UNSIGNED_BYTE, GL_TRUE, 4},
        {2, GL_SHORT, GL_TRUE, 4},           {4, GL_SHORT, GL_TRUE, 8},
        {2, GL_UNSIGNED_SHORT, GL_TRUE, 4},  {4, GL_UNSIGNED_SHORT, GL_TRUE, 8},
        {4, GL_UNSIGNED_INT_2_10_10_10_REV, GL_FALSE, 4}, {4, GL_INT_2_10_10_10_REV, GL_TRUE, 4},
        {2, GL_HALF_FLOAT, GL_FALSE, 4},     {4, GL_HALF_FLOAT, GL_FALSE, 8},
    };
    if (declType >= sizeof table / sizeof table[0])
        return false;
    *f = table[declType];
    return true;
}

// False for an unknown type. (GL_POINTS is 0, so the mode cannot double as the answer.)
bool PrimitiveMode(D3DPRIMITIVETYPE type, uint32_t count, GLenum* mode, GLsizei* vertices)
{
    switch (type) {
    case D3DPT_POINTLIST: *mode = GL_POINTS, *vertices = GLsizei(count); return true;
    case D3DPT_LINELIST: *mode = GL_LINES, *vertices = GLsizei(count * 2); return true;
    case D3DPT_LINESTRIP: *mode = GL_LINE_STRIP, *vertices = GLsizei(count + 1); return true;
    case D3DPT_TRIANGLELIST: *mode = GL_TRIANGLES, *vertices = GLsizei(count * 3); return true;
    case D3DPT_TRIANGLESTRIP: *mode = GL_TRIANGLE_STRIP, *vertices = GLsizei(count + 2); return true;
    case D3DPT_TRIANGLEFAN: *mode = GL_TRIANGLE_FAN, *vertices = GLsizei(count + 2); return true;
    default: *vertices = 0; return false;
    }
}

// Sides in texels; the chain halves each side, never below 1, as D3D9 counts its levels.
// Level count of a chain from these sides down to 1 (levels 0 or too many: the whole chain).
uint32_t FullChain(uint32_t levels, uint32_t width, uint32_t height, uint32_t depth)
{
    uint32_t full = 1;
    for (; width > 1 || height > 1 || depth > 1;
         width = std::max(1u, width / 2), height = std::max(1u, height / 2), depth = std::max(1u, depth / 2))
        ++full;
    return levels == 0 || levels > full ? full : levels;
}

// Swaps a reference-counted binding: the new value is taken before the old is let go, so setting
// the object already bound cannot free it on the way.
template <class T>
void Hold(T*& slot, T* value)
{
    if (value)
        value->AddRef();
    if (slot)
        slot->Release();
    slot = value;
}

// Blending as last sent to GL.
struct GLBLEND {
    bool on;
    GLenum src, dst, srcAlpha, dstAlpha, op, opAlpha;
};

// A linked pair of stages and where their register constants go.
struct UNIFORMSLOT {
    GLint location;
    uint32_t registerIndex;
    GLsizei elements;
    uint32_t columns;
    bool matrix;
};

struct GLPROGRAM {
    GLuint name = 0;
    std::vector<UNIFORMSLOT> vertex, pixel;
    GLint alphaFunc = -1, alphaRef = -1, clipPlanes = -1;
    uint32_t compareUnits = 0; // bit u: the program reads unit u through a shadow sampler
};

// What the Direct3D object learnt from its probe context.
struct GLADAPTER {
    D3DADAPTER_IDENTIFIER9 identifier;
    D3DCAPS9 caps;
    bool s3tc = false;
    float maxAnisotropy = 1;
};

// The present pass: one triangle that covers the screen (vertices at -1 and 3) and a fragment stage
// that looks each channel up in the gamma ramp.
const char kPresentVertex[] = "#version 330 core\n"
                              "void main()\n"
                              "{\n"
                              "    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);\n"
                              "    gl_Position = vec4(p, 0.0, 1.0);\n"
                              "}\n";
// The ramp is 256 x 3 16-bit texels: row 0 red, 1 green, 2 blue.
const char kPresentPixel[] = "#version 330 core\n"
                             "uniform sampler2D vk_Frame;\n"
                             "uniform sampler2D vk_Ramp;\n"
                             "out vec4 vk_Colour;\n"
                             "void main()\n"
                             "{\n"
                             "    vec4 c = texelFetch(vk_Frame, ivec2(gl_FragCoord.xy), 0);\n"
                             "    ivec3 i = ivec3(floor(clamp(c.rgb, 0.0, 1.0) * 255.0 + 0.5));\n"
                             "    vk_Colour = vec4(texelFetch(vk_Ramp, ivec2(i.r, 0), 0).r,\n"
                             "                     texelFetch(vk_Ramp, ivec2(i.g, 1), 0).r,\n"
                             "                     texelFetch(vk_Ramp, ivec2(i.b, 2), 0).r, 1.0);\n"
                             "}\n";

// A dummy or offscreen video driver has no real window: the device then draws into a hidden one.
bool HeadlessDriver()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    return !driver || std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0;
}

// Asks SDL for a GL 3.3 core context.
void SetContextAttributes()
{
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
}

// Walks the extension list one name at a time, as a core profile has no single extension string.
bool HasExtension(const char* name)
{
    GLint count = 0;
    g_GL.GetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const auto* e = reinterpret_cast<const char*>(g_GL.GetStringi(GL_EXTENSIONS, GLuint(i)));
        if (e && std::strcmp(e, name) == 0)
            return true;
    }
    return false;
}

// One integer state of the current context.
GLint GetInt(GLenum what)
{
    GLint v = 0;
    g_GL.GetIntegerv(what, &v);
    return v;
}

// Reads the limits of the current context.
void ReadAdapter(GLADAPTER* a)
{
    const auto* renderer = reinterpret_cast<const char*>(g_GL.GetString(GL_RENDERER));
    const auto* version = reinterpret_cast<const char*>(g_GL.GetString(GL_VERSION));
    std::snprintf(a->identifier.Description, sizeof a->identifier.Description, "%s", renderer ? renderer : "");
    std::snprintf(a->identifier.Driver, sizeof a->identifier.Driver, "%s", version ? version : "");
    std::snprintf(a->identifier.DeviceName, sizeof a->identifier.DeviceName, "%s", "OpenGL");
    a->s3tc = HasExtension("GL_EXT_texture_compression_s3tc");
    if (HasExtension("GL_EXT_texture_filter_anisotropic") || HasExtension("GL_ARB_texture_filter_anisotropic"))
        g_GL.GetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &a->maxAnisotropy);
    D3DCAPS9& c = a->caps;
    // The caps a caller may rely on: sizes from GL, shader model 3 claimed since every program is
    // generated from the byte code, and at most kStages units and kMaxTargets targets.
    c.MaxTextureWidth = c.MaxTextureHeight = uint32_t(GetInt(GL_MAX_TEXTURE_SIZE));
    c.MaxVolumeExtent = uint32_t(GetInt(GL_MAX_3D_TEXTURE_SIZE));
    c.MaxAnisotropy = uint32_t(std::max(1.0f, a->maxAnisotropy));
    c.MaxTextureBlendStages = 8;
    c.MaxSimultaneousTextures = uint32_t(std::min<GLint>(kStages, GetInt(GL_MAX_TEXTURE_IMAGE_UNITS)));
    c.MaxStreams = uint32_t(std::min<GLint>(16, GetInt(GL_MAX_VERTEX_ATTRIBS)));
    c.MaxPrimitiveCount = 0xFFFFFF;
    c.MaxVertexIndex = 0xFFFFFF;
    c.VertexShaderVersion = D3DVS_VERSION(3, 0);
    c.PixelShaderVersion = D3DPS_VERSION(3, 0);
    c.MaxVertexShaderConst = std::min<uint32_t>(kConstantRegisters, uint32_t(GetInt(GL_MAX_VERTEX_UNIFORM_COMPONENTS)) / 4);
    c.NumSimultaneousRTs = uint32_t(std::min<GLint>(kMaxTargets, GetInt(GL_MAX_DRAW_BUFFERS)));
}

// ---- the device ----

class GLDEVICE final : public IDirect3DDevice9 {
public:
    GLDEVICE(const GLADAPTER& adapter, SDL_Window* window, bool ownWindow, SDL_GLContext context);
    ~GLDEVICE() override;
    bool Start(const D3DPRESENT_PARAMETERS& pp);

    HRESULT TestCooperativeLevel() override { return D3D_OK; }
    HRESULT Reset(D3DPRESENT_PARAMETERS* pp) override;
    HRESULT Present(const RECT* source, const RECT* dest, HWND window, const void* dirtyRegion) override;
    HRESULT GetBackBuffer(uint32_t swapChain, uint32_t index, D3DBACKBUFFER_TYPE type,
                          IDirect3DSurface9** surface) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) override;
    HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
    void SetGammaRamp(uint32_t swapChain, uint32_t flags, const D3DGAMMARAMP* ramp) override;
    void GetGammaRamp(uint32_t swapChain, D3DGAMMARAMP* ramp) override;

    HRESULT CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, D3DFORMAT format,
                          D3DPOOL pool, IDirect3DTexture9** texture, void* shared) override;
    HRESULT CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture9** texture, void* shared) override;
    HRESULT CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t usage,
                                D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** texture,
                                void* shared) override;
    HRESULT CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer9** buffer, void* shared) override;
    HRESULT CreateIndexBuffer(uint32_t length, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9** buffer, void* shared) override;
    HRESULT CreateRenderTarget(uint32_t width, uint32_t height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                               uint32_t quality, int32_t lockable, IDirect3DSurface9** surface, void* shared) override;
    HRESULT CreateDepthStencilSurface(uint32_t width, uint32_t height, D3DFORMAT format,
                                      D3DMULTISAMPLE_TYPE multiSample, uint32_t quality, int32_t discard,
                                      IDirect3DSurface9** surface, void* shared) override;
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** decl) override;
    HRESULT CreateVertexShader(const uint32_t* function, IDirect3DVertexShader9** shader) override;
    HRESULT CreatePixelShader(const uint32_t* function, IDirect3DPixelShader9** shader) override;

    HRESULT SetRenderState(D3DRENDERSTATETYPE state, uint32_t value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, uint32_t* value) override;
    HRESULT SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) override;
    HRESULT SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) override;
    HRESULT SetMaterial(const D3DMATERIAL9* material) override;
    HRESULT SetTexture(uint32_t stage, IDirect3DBaseTexture9* texture) override;
    HRESULT SetStreamSource(uint32_t stream, IDirect3DVertexBuffer9* buffer, uint32_t offset,
                            uint32_t stride) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9* indices) override;
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* decl) override;
    HRESULT SetFVF(uint32_t fvf) override;
    HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override;
    HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override;
    HRESULT SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count4) override;
    HRESULT SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count4) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const float* matrix16) override;
    HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
    HRESULT SetRenderTarget(uint32_t index, IDirect3DSurface9* surface) override;
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) override;

    HRESULT Clear(uint32_t count, const RECT* rects, uint32_t flags, D3DCOLOR color, float z,
                  uint32_t stencil) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, uint32_t startVertex, uint32_t primitiveCount) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t baseVertex, uint32_t minIndex, uint32_t vertexCount,
                                 uint32_t startIndex, uint32_t primitiveCount) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, uint32_t primitiveCount, const void* vertices,
                            uint32_t stride) override;
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, uint32_t minIndex, uint32_t vertexCount,
                                   uint32_t primitiveCount, const void* indices, D3DFORMAT indexFormat,
                                   const void* vertices, uint32_t stride) override;
    HRESULT SetLight(uint32_t index, const D3DLIGHT9* light) override;
    HRESULT LightEnable(uint32_t index, int32_t enable) override;
    HRESULT CompileShader(const char* source, size_t length, const char* entry, const char* profile,
                          ID3DXBuffer** code, ID3DXBuffer** messages) override
    {
        return Compile(source, length, nullptr, {}, entry, profile, code, messages);
    }
    const char* GetPixelShaderProfile() override { return "ps_3_0"; }
    HRESULT SetClipPlane(uint32_t index, const float* plane) override;
    HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                        const RECT* destRect, uint32_t filter) override;

    HRESULT Compile(const char* source, size_t length, const GLSLMACRO* macros, const GLSLINCLUDE& include,
                    const char* entry, const char* profile, ID3DXBuffer** code, ID3DXBuffer** messages);
    HRESULT ReadSurface(IDirect3DSurface9* surface, std::vector<uint8_t>* bgra, uint32_t* width, uint32_t* height);
    HRESULT CapturePresented(std::vector<uint8_t>* bgra, uint32_t* width, uint32_t* height);
    uint32_t TakeError() { return OnOwnThread() ? g_GL.GetError() : 0; }

private:
    bool OnOwnThread() const { return std::this_thread::get_id() == m_thread; }
    void SetDefaultStates(bool autoDepth);
    bool MakeFrame(const D3DPRESENT_PARAMETERS& pp);
    void DropFrame();
    void MakeGammaTexture();
    void Housekeep();
    void BindTarget(uint32_t index, GLSURFACE* surface);
    void BindDepth(GLSURFACE* surface);
    // Attaches the depth-stencil surface to the frame buffer while it covers the first target.
    void AttachDepth();
    void ApplyStates();
    void ApplyBlend();
    void ApplyDepthStencil();
    void ApplyRaster();
    void ApplySampler(uint32_t stage);
    GLPROGRAM* CurrentProgram();
    GLPROGRAM* FixedProgram();
    void UseProgram(GLPROGRAM* program, const std::pair<uint64_t, uint64_t>& key);
    GLPROGRAM* Link(GLSHADERSTAGE* vs, GLSHADERSTAGE* ps);
    void ReadSlots(GLuint program, const GLSHADERSTAGE& stage, std::vector<UNIFORMSLOT>* slots);
    void UploadConstants(const std::vector<UNIFORMSLOT>& slots, const float* registers);
    HRESULT BindAttributes(GLuint upBuffer, uint32_t upStride, uint32_t firstVertex, uint32_t vertexCount);
    HRESULT PrepareDraw();
    HRESULT RunDraw(D3DPRIMITIVETYPE type, uint32_t count, bool indexed, int32_t baseVertex, uint32_t start);
    void ForgetGlState();

    GLADAPTER m_adapter;
    SDL_Window* m_window;
    bool m_ownWindow;
    SDL_GLContext m_context;
    std::thread::id m_thread;
    std::shared_ptr<GLGRAVEYARD> m_graveyard = std::make_shared<GLGRAVEYARD>();

    // The frame: back buffer, its depth surface and the presented image.
    GLSURFACE* m_backBuffer = nullptr;
    GLSURFACE* m_autoDepth = nullptr;
    GLuint m_drawFbo = 0, m_readFbo = 0, m_presentFbo = 0, m_copyFbo = 0, m_presentTexture = 0;
    uint32_t m_presentWidth = 0, m_presentHeight = 0;
    bool m_presented = false;
    D3DGAMMARAMP m_ramp;
    GLuint m_rampTexture = 0;
    GLuint m_presentProgram = 0;

    // Bound objects, one reference each.
    GLSURFACE* m_targets[kMaxTargets] = {};
    GLSURFACE* m_depth = nullptr;
    IDirect3DBaseTexture9* m_textures[kStages] = {}; // a texture of this back end, or null
    GLIMAGE* m_textureImages[kStages] = {};           // the image of each, found when set
    GLVERTEXBUFFER* m_streams[kStages] = {};
    uint32_t m_streamOffset[kStages] = {}, m_streamStride[kStages] = {};
    GLINDEXBUFFER* m_indices = nullptr;
    GLDECLARATION* m_declaration = nullptr;
    GLVERTEXSHADER* m_vertexShader = nullptr;
    GLPIXELSHADER* m_pixelShader = nullptr;

    // State as the caller set it and what of it GL has not seen yet.
    uint32_t m_rs[kMaxRenderStates] = {};
    uint32_t m_samp[kStages][kSampStates] = {};
    GLBLEND m_glBlend{};
    bool m_glBlendKnown = false; // m_glBlend holds what GL has
    bool m_blendDirty = true, m_depthDirty = true, m_rasterDirty = true, m_alphaTestDirty = true;
    uint32_t m_samplerDirty = ~0u;
    uint32_t m_compareUnits = 0; // bit u: unit u's sampler object compares (the program in use asks it)
    D3DVIEWPORT9 m_viewport;
    float m_vsRegisters[kConstantRegisters * 4] = {};
    float m_psRegisters[kConstantRegisters * 4] = {};
    float m_clipPlanes[6 * 4] = {};
    bool m_clipPlanesDirty = true;
    bool m_vsConstantsDirty = true, m_psConstantsDirty = true, m_attributesDirty = true;
    bool m_inScene = false;

    GLuint m_vao = 0, m_upBuffer = 0, m_upIndices = 0;
    GLuint m_samplers[kStages] = {};
    GLuint m_unitTexture[kStages] = {}; // what each unit has bound, or kUnknownName
    uint32_t m_enabledAttributes = 0;
    std::map<std::pair<uint64_t, uint64_t>, GLPROGRAM> m_programs;
    GLPROGRAM* m_program = nullptr; // the one in use
    std::pair<uint64_t, uint64_t> m_programKey{0, 0};
    std::vector<uint64_t> m_deadShaders;

    // The fixed pipeline, drawn by generated programs when neither program is set.
    struct FIXEDPROGRAM {
        std::unique_ptr<GLSHADERSTAGE> vertex, pixel;
        GLPROGRAM* program = nullptr; // in m_programs
        GLFIXEDUNIFORMS uniforms;
    };
    GLFIXEDSTATE m_fixed;
    GLFIXEDDRAW m_fixedDraw;
    FIXEDPROGRAM* m_fixedProgram = nullptr; // of the draw being prepared, when fixed
    std::map<std::string, FIXEDPROGRAM> m_fixedPrograms;
    std::map<uint32_t, GLDECLARATION*> m_codeDeclarations; // by vertex code, one reference each

public:
    std::string linkLog; // the driver's log of the last failed link
};

} // namespace

// The ramp starts as identity: entry i holds i in both bytes, so 255 maps to 65535.
GLDEVICE::GLDEVICE(const GLADAPTER& adapter, SDL_Window* window, bool ownWindow, SDL_GLContext context)
    : m_adapter(adapter), m_window(window), m_ownWindow(ownWindow), m_context(context),
      m_thread(std::this_thread::get_id())
{
    for (uint32_t i = 0; i < 256; ++i)
        m_ramp.red[i] = m_ramp.green[i] = m_ramp.blue[i] = uint16_t(i << 8 | i);
}

// Bindings are let go first, while the context still lives, and the GL objects are deleted with the
// context current; the graveyard is drained and closed so late releases from other threads only free
// memory.
GLDEVICE::~GLDEVICE()
{
    for (auto& t : m_targets)
        Hold<GLSURFACE>(t, nullptr);
    Hold<GLSURFACE>(m_depth, nullptr);
    for (auto& t : m_textures)
        Hold<IDirect3DBaseTexture9>(t, nullptr);
    for (auto& s : m_streams)
        Hold<GLVERTEXBUFFER>(s, nullptr);
    Hold<GLINDEXBUFFER>(m_indices, nullptr);
    Hold<GLDECLARATION>(m_declaration, nullptr);
    Hold<GLVERTEXSHADER>(m_vertexShader, nullptr);
    Hold<GLPIXELSHADER>(m_pixelShader, nullptr);
    DropFrame();
    for (auto& [code, declaration] : m_codeDeclarations)
        declaration->Release();
    SDL_GL_MakeCurrent(m_window, m_context);
    m_fixedPrograms.clear();
    m_graveyard->Drain(&m_deadShaders);
    m_graveyard->Close();
    for (auto& [key, program] : m_programs)
        g_GL.DeleteProgram(program.name);
    g_GL.DeleteProgram(m_presentProgram);
    g_GL.DeleteTextures(1, &m_rampTexture);
    g_GL.DeleteTextures(1, &m_presentTexture);
    g_GL.DeleteSamplers(GLsizei(kStages), m_samplers);
    g_GL.DeleteBuffers(1, &m_upBuffer);
    g_GL.DeleteBuffers(1, &m_upIndices);
    g_GL.DeleteVertexArrays(1, &m_vao);
    const GLuint fbos[] = {m_drawFbo, m_readFbo, m_presentFbo, m_copyFbo};
    g_GL.DeleteFramebuffers(4, fbos);
    SDL_GL_MakeCurrent(m_window, nullptr);
    SDL_GL_DeleteContext(m_context);
    if (m_ownWindow)
        SDL_DestroyWindow(m_window);
}

// ---- start, frame and present ----

// Fixed GL state the device never changes again: tight pixel rows, counter-clockwise front faces
// and one sampler object per unit.
bool GLDEVICE::Start(const D3DPRESENT_PARAMETERS& pp)
{
    SDL_GL_SetSwapInterval(0);
    g_GL.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    g_GL.PixelStorei(GL_PACK_ALIGNMENT, 1);
    g_GL.FrontFace(GL_CCW);
    // Sprite coordinate v = 0 on the top row, which is GL's lowest.
    g_GL.PointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT);
    // One vertex array object for all draws; attributes are re-pointed per draw.
    g_GL.GenVertexArrays(1, &m_vao);
    g_GL.BindVertexArray(m_vao);
    g_GL.GenBuffers(1, &m_upBuffer);
    g_GL.GenBuffers(1, &m_upIndices);
    g_GL.GenSamplers(GLsizei(kStages), m_samplers);
    for (uint32_t s = 0; s < kStages; ++s)
        g_GL.BindSampler(s, m_samplers[s]);
    // Four framebuffers: draw (targets), read (copies from), present (ramp output) and copy (blits).
    GLuint fbos[4];
    g_GL.GenFramebuffers(4, fbos);
    m_drawFbo = fbos[0];
    m_readFbo = fbos[1];
    m_presentFbo = fbos[2];
    m_copyFbo = fbos[3];
    // The present program is the only one not generated from byte code; without it there is no frame.
    std::string log;
    const GLuint vs = CompileGlShader(GL_VERTEX_SHADER, kPresentVertex, &log);
    const GLuint ps = CompileGlShader(GL_FRAGMENT_SHADER, kPresentPixel, &log);
    m_presentProgram = g_GL.CreateProgram();
    g_GL.AttachShader(m_presentProgram, vs);
    g_GL.AttachShader(m_presentProgram, ps);
    g_GL.LinkProgram(m_presentProgram);
    g_GL.DeleteShader(vs);
    g_GL.DeleteShader(ps);
    GLint linked = 0;
    g_GL.GetProgramiv(m_presentProgram, GL_LINK_STATUS, &linked);
    if (!vs || !ps || !linked)
        return false;
    g_GL.UseProgram(m_presentProgram);
    g_GL.Uniform1i(g_GL.GetUniformLocation(m_presentProgram, "vk_Frame"), 0);
    g_GL.Uniform1i(g_GL.GetUniformLocation(m_presentProgram, "vk_Ramp"), 1);
    g_GL.UseProgram(0);
    MakeGammaTexture();
    SetDefaultStates(pp.EnableAutoDepthStencil != 0);
    return MakeFrame(pp);
}

// The D3D9 defaults, as a fresh or reset device has them. Values are the D3D9 codes: fill 3 solid,
// shade 2 Gouraud, blend 2 one and 1 zero, cull 3 counter-clockwise, z function 4 less-or-equal.
void GLDEVICE::SetDefaultStates(bool autoDepth)
{
    std::fill(std::begin(m_rs), std::end(m_rs), 0u);
    m_rs[D3DRS_ZENABLE] = autoDepth ? 1 : 0;
    m_rs[D3DRS_FILLMODE] = 3;
    m_rs[D3DRS_SHADEMODE] = 2;
    m_rs[D3DRS_ZWRITEENABLE] = 1;
    m_rs[D3DRS_SRCBLEND] = 2;
    m_rs[D3DRS_DESTBLEND] = 1;
    m_rs[D3DRS_CULLMODE] = 3;
    m_rs[D3DRS_ZFUNC] = 4;
    m_rs[D3DRS_ALPHAFUNC] = kCmpAlways;
    m_rs[D3DRS_STENCILFUNC] = kCmpAlways;
    m_rs[kRsStencilFail] = m_rs[kRsStencilZFail] = m_rs[kRsStencilPass] = 1;
    m_rs[kRsStencilMask] = m_rs[kRsStencilWriteMask] = 0xFFFFFFFFu;
    m_rs[D3DRS_COLORWRITEENABLE] = 0xF;
    m_rs[kRsColorWrite1] = m_rs[kRsColorWrite1 + 1] = m_rs[kRsColorWrite1 + 2] = 0xF;
    m_rs[D3DRS_BLENDOP] = m_rs[kRsBlendOpAlpha] = 1;
    // The fixed pipeline's: lighting on, vertex colours as diffuse, a white texture factor.
    m_rs[D3DRS_LIGHTING] = 1;
    m_rs[D3DRS_COLORVERTEX] = 1;
    m_rs[kRsDiffuseMaterialSource] = 1;
    m_rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
    m_rs[kRsSrcBlendAlpha] = 2;
    m_rs[kRsDestBlendAlpha] = 1;
    // Float states are stored by their bit pattern, as D3D9 passes them through the same integer.
    const float one = 1.0f;
    std::memcpy(&m_rs[D3DRS_POINTSIZE], &one, 4);
    std::memcpy(&m_rs[D3DRS_FOGEND], &one, 4);
    for (auto& s : m_samp) {
        std::fill(std::begin(s), std::end(s), 0u);
        s[kSampAddressU] = s[kSampAddressV] = s[kSampAddressW] = 1;
        s[kSampMagFilter] = s[kSampMinFilter] = kFilterPoint;
        s[kSampMaxAnisotropy] = 1;
    }
    m_blendDirty = m_depthDirty = m_rasterDirty = m_alphaTestDirty = true;
    m_samplerDirty = ~0u;
}

// The ramp as a 256 x 3 texture of 16-bit texels; made once, later ramps replace its contents.
void GLDEVICE::MakeGammaTexture()
{
    uint16_t texels[3 * 256];
    std::memcpy(texels, m_ramp.red, 512);
    std::memcpy(texels + 256, m_ramp.green, 512);
    std::memcpy(texels + 512, m_ramp.blue, 512);
    g_GL.ActiveTexture(GL_TEXTURE0 + kScratchUnit);
    if (!m_rampTexture) {
        g_GL.GenTextures(1, &m_rampTexture);
        g_GL.BindTexture(GL_TEXTURE_2D, m_rampTexture);
        g_GL.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        g_GL.TexImage2D(GL_TEXTURE_2D, 0, GL_R16, 256, 3, 0, GL_RED, GL_UNSIGNED_SHORT, texels);
    } else {
        g_GL.BindTexture(GL_TEXTURE_2D, m_rampTexture);
        g_GL.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 256, 3, GL_RED, GL_UNSIGNED_SHORT, texels);
    }
}

// Sides of 0 take the drawable size of the window. A back buffer without alpha stays X8R8G8B8;
// every other format becomes A8R8G8B8.
bool GLDEVICE::MakeFrame(const D3DPRESENT_PARAMETERS& pp)
{
    uint32_t width = pp.BackBufferWidth, height = pp.BackBufferHeight;
    if (width == 0 || height == 0) {
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(m_window, &w, &h);
        width = uint32_t(std::max(w, 1));
        height = uint32_t(std::max(h, 1));
    }
    const D3DFORMAT format = pp.BackBufferFormat == D3DFMT_X8R8G8B8 ? D3DFMT_X8R8G8B8 : D3DFMT_A8R8G8B8;
    auto colour = std::make_shared<GLIMAGE>(m_graveyard, FindGlFormat(format, false), width, height, 1,
                                            D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
    m_backBuffer = new GLSURFACE(colour, 0);
    // The automatic depth surface must be a depth format; anything else fails the start.
    if (pp.EnableAutoDepthStencil) {
        const GLFORMAT* f = FindGlFormat(pp.AutoDepthStencilFormat, false);
        if (!f || f->kind != GLFORMATKIND::Depth)
            return false;
        auto depth = std::make_shared<GLIMAGE>(m_graveyard, f, width, height, 1, D3DUSAGE_DEPTHSTENCIL,
                                               D3DPOOL_DEFAULT);
        m_autoDepth = new GLSURFACE(depth, 0);
    }
    // The new surfaces are bound as target 0 and depth; the frame is usable only when GL calls the
    // framebuffer complete.
    g_GL.BindFramebuffer(GL_FRAMEBUFFER, m_drawFbo);
    BindTarget(0, m_backBuffer);
    for (uint32_t i = 1; i < kMaxTargets; ++i)
        BindTarget(i, nullptr);
    BindDepth(m_autoDepth);
    return g_GL.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

// Gives back the device's own back buffer and depth surface.
void GLDEVICE::DropFrame()
{
    if (m_backBuffer)
        m_backBuffer->Release();
    if (m_autoDepth)
        m_autoDepth->Release();
    m_backBuffer = m_autoDepth = nullptr;
}

// Multisampling is not offered, so a reset that asks for it is refused before anything is dropped.
HRESULT GLDEVICE::Reset(D3DPRESENT_PARAMETERS* pp)
{
    if (!pp || !OnOwnThread() || pp->MultiSampleType != D3DMULTISAMPLE_NONE)
        return D3DERR_INVALIDCALL;
    // Bound targets go first, as they may be the old frame's surfaces.
    for (auto& t : m_targets)
        Hold<GLSURFACE>(t, nullptr);
    Hold<GLSURFACE>(m_depth, nullptr);
    DropFrame();
    SetDefaultStates(pp->EnableAutoDepthStencil != 0);
    m_fixed = GLFIXEDSTATE();
    return MakeFrame(*pp) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

// Deletes what other threads released and drops programs of dead shaders.
// A drained graveyard means some texture names were deleted and may be reused, so what each unit
// holds is forgotten.
void GLDEVICE::Housekeep()
{
    if (m_graveyard->Drain(&m_deadShaders))
        std::fill(std::begin(m_unitTexture), std::end(m_unitTexture), kUnknownName);
    if (m_deadShaders.empty())
        return;
    // A program dies with either of its stages: the key is the pair of shader ids.
    for (auto it = m_programs.begin(); it != m_programs.end();) {
        const bool dead = std::find_if(m_deadShaders.begin(), m_deadShaders.end(), [&](uint64_t s) {
                              return s == it->first.first || s == it->first.second;
                          }) != m_deadShaders.end();
        if (!dead) {
            ++it;
            continue;
        }
        if (m_program == &it->second) {
            g_GL.UseProgram(0);
            m_program = nullptr;
        }
        g_GL.DeleteProgram(it->second.name);
        it = m_programs.erase(it);
    }
    m_deadShaders.clear();
}

// GL state the present pass changed, taken again at the next draw.
void GLDEVICE::ForgetGlState()
{
    m_blendDirty = m_depthDirty = m_rasterDirty = m_alphaTestDirty = true;
    m_glBlendKnown = false;
    m_vsConstantsDirty = m_psConstantsDirty = m_clipPlanesDirty = true;
    std::fill(std::begin(m_unitTexture), std::end(m_unitTexture), kUnknownName);
    if (m_program) {
        g_GL.UseProgram(m_program->name);
    }
    g_GL.BindSampler(0, m_samplers[0]);
    g_GL.BindSampler(1, m_samplers[1]);
    g_GL.BindFramebuffer(GL_FRAMEBUFFER, m_drawFbo);
    g_GL.Viewport(GLint(m_viewport.X), GLint(m_viewport.Y), GLsizei(m_viewport.Width), GLsizei(m_viewport.Height));
}

// Present: pass the back buffer through the gamma ramp into a second image, then show or keep that.
HRESULT GLDEVICE::Present(const RECT*, const RECT*, HWND, const void*)
{
    if (!OnOwnThread() || !m_backBuffer)
        return D3DERR_INVALIDCALL;
    Housekeep();
    GLIMAGE* frame = m_backBuffer->Image();
    const uint32_t w = frame->Width(), h = frame->Height();
    g_GL.ActiveTexture(GL_TEXTURE0 + kScratchUnit);
    // The presented image follows the back buffer's size; it is remade only when that changes.
    if (!m_presentTexture || m_presentWidth != w || m_presentHeight != h) {
        if (!m_presentTexture)
            g_GL.GenTextures(1, &m_presentTexture);
        g_GL.BindTexture(GL_TEXTURE_2D, m_presentTexture);
        g_GL.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        g_GL.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(w), GLsizei(h), 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        g_GL.BindFramebuffer(GL_FRAMEBUFFER, m_presentFbo);
        g_GL.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_presentTexture, 0);
        m_presentWidth = w;
        m_presentHeight = h;
    }
    // The back buffer through the ramp into the presented image, same rows.
    // Every state that could hide pixels is switched off for this one triangle; ForgetGlState below
    // marks it all to be sent again at the next draw.
    g_GL.BindFramebuffer(GL_FRAMEBUFFER, m_presentFbo);
    g_GL.Disable(GL_BLEND);
    g_GL.Disable(GL_DEPTH_TEST);
    g_GL.Disable(GL_CULL_FACE);
    g_GL.Disable(GL_STENCIL_TEST);
    g_GL.Disable(GL_SCISSOR_TEST);
    g_GL.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    g_GL.PolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    for (uint32_t i = 0; i < 6; ++i)
        g_GL.Disable(GL_CLIP_DISTANCE0 + i);
    g_GL.Viewport(0, 0, GLsizei(w), GLsizei(h));
    // Unit 0 holds the frame and unit 1 the ramp, both without sampler objects (texelFetch needs none).
    g_GL.UseProgram(m_presentProgram);
    g_GL.ActiveTexture(GL_TEXTURE0);
    g_GL.BindTexture(GL_TEXTURE_2D, frame->Realise());
    g_GL.BindSampler(0, 0);
    g_GL.ActiveTexture(GL_TEXTURE1);
    g_GL.BindTexture(GL_TEXTURE_2D, m_rampTexture);
    g_GL.BindSampler(1, 0);
    g_GL.DrawArrays(GL_TRIANGLES, 0, 3);
    // To the window, whose rows run bottom-up.
    // The blit flips the image: rows of the device's targets run from the top, the window's from the bottom.
    int ww = 0, wh = 0;
    SDL_GL_GetDrawableSize(m_window, &ww, &wh);
    g_GL.BindFramebuffer(GL_READ_FRAMEBUFFER, m_presentFbo);
    g_GL.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    g_GL.BlitFramebuffer(0, 0, GLint(w), GLint(h), 0, wh, ww, 0, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    SDL_GL_SwapWindow(m_window);
    m_presented = true;
    ForgetGlState();
    return D3D_OK;
}

// One swap chain with one back buffer: any other index is refused. The caller gets a reference.
HRESULT GLDEVICE::GetBackBuffer(uint32_t swapChain, uint32_t index, D3DBACKBUFFER_TYPE, IDirect3DSurface9** surface)
{
    if (!surface || swapChain != 0 || index != 0 || !m_backBuffer)
        return D3DERR_INVALIDCALL;
    m_backBuffer->AddRef();
    *surface = m_backBuffer;
    return D3D_OK;
}

// No depth surface bound is reported as not found, with a null answer.
HRESULT GLDEVICE::GetDepthStencilSurface(IDirect3DSurface9** surface)
{
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = m_depth;
    if (!m_depth)
        return D3DERR_NOTFOUND;
    m_depth->AddRef();
    return D3D_OK;
}

// The adapter's capabilities.
HRESULT GLDEVICE::GetDeviceCaps(D3DCAPS9* caps)
{
    if (!caps)
        return D3DERR_INVALIDCALL;
    *caps = m_adapter.caps;
    return D3D_OK;
}

// Takes effect at the next present; the ramp texture is updated now, on the device's thread only.
void GLDEVICE::SetGammaRamp(uint32_t, uint32_t, const D3DGAMMARAMP* ramp)
{
    if (!ramp || !OnOwnThread())
        return;
    m_ramp = *ramp;
    MakeGammaTexture();
}

// The ramp set last.
void GLDEVICE::GetGammaRamp(uint32_t, D3DGAMMARAMP* ramp)
{
    if (ramp)
        *ramp = m_ramp;
}

// ---- resources ----

// Checks in order: a known format, sides within the caps, targets only in the default pool, a
// render target only in a format GL can draw into, depth usage if and only if a depth format.
HRESULT GLDEVICE::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, D3DFORMAT format,
                                D3DPOOL pool, IDirect3DTexture9** texture, void*)
{
    if (!texture)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    const GLFORMAT* f = FindGlFormat(format, m_adapter.s3tc);
    const bool target = usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL);
    if (!f || width == 0 || height == 0 || width > m_adapter.caps.MaxTextureWidth ||
        height > m_adapter.caps.MaxTextureHeight || (target && pool != D3DPOOL_DEFAULT) ||
        ((usage & D3DUSAGE_RENDERTARGET) && !f->target) ||
        ((usage & D3DUSAGE_DEPTHSTENCIL) && f->kind != GLFORMATKIND::Depth) ||
        (!(usage & D3DUSAGE_DEPTHSTENCIL) && f->kind == GLFORMATKIND::Depth))
        return D3DERR_INVALIDCALL;
    // Target textures get one level: the device never draws into or generates lower levels.
    uint32_t full = 1;
    for (uint32_t w = width, h = height; w > 1 || h > 1; w = std::max(1u, w / 2), h = std::max(1u, h / 2))
        ++full;
    if (levels == 0 || levels > full)
        levels = full;
    if (target)
        levels = 1;
    *texture = new GLTEXTURE(std::make_shared<GLIMAGE>(m_graveyard, f, width, height, levels, usage, pool));
    return D3D_OK;
}

HRESULT GLDEVICE::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                                    IDirect3DCubeTexture9** texture, void*)
{
    if (!texture)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    const GLFORMAT* f = FindGlFormat(format, m_adapter.s3tc);
    const bool target = usage & D3DUSAGE_RENDERTARGET;
    // Cube faces are colour only: GL 3.3 has no depth cube attachments the engine uses.
    if (!f || f->kind == GLFORMATKIND::Depth || (usage & D3DUSAGE_DEPTHSTENCIL) || edge == 0 ||
        edge > m_adapter.caps.MaxTextureWidth || (target && (pool != D3DPOOL_DEFAULT || !f->target)))
        return D3DERR_INVALIDCALL;
    levels = target ? 1 : FullChain(levels, edge, edge, 1);
    *texture = new GLCUBETEXTURE(
        std::make_shared<GLIMAGE>(m_graveyard, f, edge, edge, levels, usage, pool, GL_TEXTURE_CUBE_MAP));
    return D3D_OK;
}

HRESULT GLDEVICE::CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                                      uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DVolumeTexture9** texture, void*)
{
    if (!texture)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    const GLFORMAT* f = FindGlFormat(format, m_adapter.s3tc);
    // The extent cap may be 0 on a driver that does not report it; 256 is then assumed.
    const uint32_t extent = m_adapter.caps.MaxVolumeExtent ? m_adapter.caps.MaxVolumeExtent : 256;
    if (!f || f->kind == GLFORMATKIND::Depth || (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) ||
        width == 0 || height == 0 || depth == 0 || width > extent || height > extent || depth > extent)
        return D3DERR_INVALIDCALL;
    *texture = new GLVOLUMETEXTURE(std::make_shared<GLIMAGE>(m_graveyard, f, width, height,
                                                             FullChain(levels, width, height, depth), usage, pool,
                                                             GL_TEXTURE_3D, depth));
    return D3D_OK;
}

// The buffer keeps a copy of its bytes in memory and sends them to GL when drawn.
HRESULT GLDEVICE::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, D3DPOOL pool,
                                     IDirect3DVertexBuffer9** buffer, void*)
{
    if (!buffer || length == 0)
        return D3DERR_INVALIDCALL;
    D3DVERTEXBUFFER_DESC d;
    d.Usage = usage;
    d.Pool = pool;
    d.Size = length;
    d.FVF = fvf;
    *buffer = new GLVERTEXBUFFER(m_graveyard, d);
    return D3D_OK;
}

HRESULT GLDEVICE::CreateIndexBuffer(uint32_t length, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                                    IDirect3DIndexBuffer9** buffer, void*)
{
    if (!buffer || length == 0 || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    D3DVERTEXBUFFER_DESC d;
    d.Format = format;
    d.Type = D3DRTYPE_INDEXBUFFER;
    d.Usage = usage;
    d.Pool = pool;
    d.Size = length;
    *buffer = new GLINDEXBUFFER(m_graveyard, d);
    return D3D_OK;
}

HRESULT GLDEVICE::CreateRenderTarget(uint32_t width, uint32_t height, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                                     uint32_t, int32_t, IDirect3DSurface9** surface, void*)
{
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    const GLFORMAT* f = FindGlFormat(format, false);
    if (!f || !f->target || ms != D3DMULTISAMPLE_NONE || width == 0 || height == 0 ||
        width > m_adapter.caps.MaxTextureWidth || height > m_adapter.caps.MaxTextureHeight)
        return D3DERR_INVALIDCALL;
    *surface = new GLSURFACE(
        std::make_shared<GLIMAGE>(m_graveyard, f, width, height, 1, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT), 0);
    return D3D_OK;
}

HRESULT GLDEVICE::CreateDepthStencilSurface(uint32_t width, uint32_t height, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                                            uint32_t, int32_t, IDirect3DSurface9** surface, void*)
{
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    const GLFORMAT* f = FindGlFormat(format, false);
    if (!f || f->kind != GLFORMATKIND::Depth || ms != D3DMULTISAMPLE_NONE || width == 0 || height == 0 ||
        width > m_adapter.caps.MaxTextureWidth || height > m_adapter.caps.MaxTextureHeight)
        return D3DERR_INVALIDCALL;
    *surface = new GLSURFACE(
        std::make_shared<GLIMAGE>(m_graveyard, f, width, height, 1, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT), 0);
    return D3D_OK;
}

// The list ends at the element whose stream is 0xFF (D3D's end marker). At most 64 elements, and every
// type must map to a GL attribute, so a later draw can trust the declaration.
HRESULT GLDEVICE::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** decl)
{
    if (!elements || !decl)
        return D3DERR_INVALIDCALL;
    *decl = nullptr;
    auto d = std::make_unique<GLDECLARATION>();
    for (int i = 0; elements[i].Stream != 0xFF; ++i) {
        ATTRIBFORMAT f;
        if (i >= 64 || elements[i].Stream >= kStages ||
            (elements[i].Type != kDeclUnused && !AttribFormat(elements[i].Type, &f)))
            return D3DERR_INVALIDCALL;
        d->elements.push_back(elements[i]);
    }
    *decl = d.release();
    return D3D_OK;
}

// The code must be a blob made by Compile below, of the matching stage; GL compiles it at first use.
HRESULT GLDEVICE::CreateVertexShader(const uint32_t* function, IDirect3DVertexShader9** shader)
{
    GLSLSTAGE stage;
    std::string text;
    if (!shader || !ReadGlCode(function, 0, &stage, &text) || stage != GLSLSTAGE::Vertex)
        return D3DERR_INVALIDCALL;
    *shader = new GLVERTEXSHADER(m_graveyard, stage, std::move(text));
    return D3D_OK;
}

// A pixel program from GL code made by the compiler; other code is refused.
HRESULT GLDEVICE::CreatePixelShader(const uint32_t* function, IDirect3DPixelShader9** shader)
{
    GLSLSTAGE stage;
    std::string text;
    if (!shader || !ReadGlCode(function, 0, &stage, &text) || stage != GLSLSTAGE::Pixel)
        return D3DERR_INVALIDCALL;
    *shader = new GLPIXELSHADER(m_graveyard, stage, std::move(text));
    return D3D_OK;
}

// Compiles effect source into a blob: the profile's first two letters pick the stage ("vs" or "ps"),
// the text is prepared to GLSL, and the blob carries a tag, the stage and the text.
HRESULT GLDEVICE::Compile(const char* source, size_t length, const GLSLMACRO* macros, const GLSLINCLUDE& include,
                          const char* entry, const char* profile, ID3DXBuffer** code, ID3DXBuffer** messages)
{
    if (code)
        *code = nullptr;
    if (messages)
        *messages = nullptr;
    auto fail = [&](const std::string& why) {
        if (messages)
            *messages = new GLBLOB(why);
        return D3DERR_INVALIDCALL;
    };
    if (!source || !entry || !profile || !code)
        return fail("missing source, entry, profile or output");
    GLSLSTAGE stage;
    if (profile[0] == 'v' && profile[1] == 's')
        stage = GLSLSTAGE::Vertex;
    else if (profile[0] == 'p' && profile[1] == 's')
        stage = GLSLSTAGE::Pixel;
    else
        return fail(std::string("unknown profile: ") + profile);
    std::string text, error;
    if (!PrepareGlsl(std::string_view(source, length), macros, include, entry, stage, &text, &error))
        return fail(error);
    // A driver compile on the own thread gives the caller its error message now, not at the first draw.
    // Off the device's thread the text is only prepared; the driver sees it at first use.
    if (OnOwnThread()) {
        const GLuint s = CompileGlShader(stage == GLSLSTAGE::Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER, text,
                                         &error);
        if (!s)
            return fail(error);
        g_GL.DeleteShader(s);
    }
    // Blob layout: bytes 0-3 tag, byte 4 stage, bytes 8-11 text length, then the text and a zero byte.
    std::vector<uint8_t> bytes(12 + text.size() + 1, 0);
    std::memcpy(bytes.data(), kGlCodeTag, 4);
    bytes[4] = uint8_t(stage);
    const uint32_t size = uint32_t(text.size());
    std::memcpy(bytes.data() + 8, &size, 4);
    std::memcpy(bytes.data() + 12, text.data(), text.size());
    *code = new GLBLOB(std::move(bytes));
    return D3D_OK;
}

// ---- state ----

// An unchanged value costs nothing; a changed one marks the group of GL state it belongs to.
HRESULT GLDEVICE::SetRenderState(D3DRENDERSTATETYPE state, uint32_t value)
{
    if (state >= kMaxRenderStates)
        return D3DERR_INVALIDCALL;
    if (m_rs[state] == value)
        return D3D_OK;
    m_rs[state] = value;
    switch (uint32_t(state)) {
    case D3DRS_ALPHABLENDENABLE:
    case D3DRS_SRCBLEND:
    case D3DRS_DESTBLEND:
    case D3DRS_BLENDOP:
    case D3DRS_SEPARATEALPHABLENDENABLE:
    case kRsSrcBlendAlpha:
    case kRsDestBlendAlpha:
    case kRsBlendOpAlpha: m_blendDirty = true; break;
    case D3DRS_ZENABLE:
    case D3DRS_ZWRITEENABLE:
    case D3DRS_ZFUNC:
    case D3DRS_STENCILENABLE:
    case kRsStencilFail:
    case kRsStencilZFail:
    case kRsStencilPass:
    case D3DRS_STENCILFUNC:
    case D3DRS_STENCILREF:
    case kRsStencilMask:
    case kRsStencilWriteMask: m_depthDirty = true; break;
    case D3DRS_ALPHATESTENABLE:
    case D3DRS_ALPHAREF:
    case D3DRS_ALPHAFUNC: m_alphaTestDirty = true; break;
    case D3DRS_CLIPPLANEENABLE: m_clipPlanesDirty = true; break;
    default: m_rasterDirty = true; break;
    }
    return D3D_OK;
}

// A render state as last set.
HRESULT GLDEVICE::GetRenderState(D3DRENDERSTATETYPE state, uint32_t* value)
{
    if (!value || state >= kMaxRenderStates)
        return D3DERR_INVALIDCALL;
    *value = m_rs[state];
    return D3D_OK;
}

// Type 0 is no state. Each changed sampler sets its bit in m_samplerDirty, sent at the next draw.
HRESULT GLDEVICE::SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value)
{
    if (sampler >= kStages || type >= kSampStates || type == 0)
        return D3DERR_INVALIDCALL;
    if (m_samp[sampler][type] != value) {
        m_samp[sampler][type] = value;
        m_samplerDirty |= 1u << sampler;
    }
    return D3D_OK;
}

// Sends one unit's sampler states to its sampler object. The border colour is ARGB in a D3DCOLOR.
void GLDEVICE::ApplySampler(uint32_t stage)
{
    const uint32_t* s = m_samp[stage];
    const GLuint o = m_samplers[stage];
    g_GL.SamplerParameteri(o, GL_TEXTURE_WRAP_S, GLint(AddressMode(s[kSampAddressU])));
    g_GL.SamplerParameteri(o, GL_TEXTURE_WRAP_T, GLint(AddressMode(s[kSampAddressV])));
    g_GL.SamplerParameteri(o, GL_TEXTURE_WRAP_R, GLint(AddressMode(s[kSampAddressW])));
    const D3DCOLOR b = s[kSampBorderColor];
    const float border[4] = {float(b >> 16 & 0xFF) / 255.0f, float(b >> 8 & 0xFF) / 255.0f, float(b & 0xFF) / 255.0f,
                             float(b >> 24) / 255.0f};
    g_GL.SamplerParameterfv(o, GL_TEXTURE_BORDER_COLOR, border);
    // The minifying filter folds in the mip filter: none keeps GL_NEAREST or GL_LINEAR (no levels read).
    const bool linearMin = s[kSampMinFilter] >= kFilterLinear;
    const bool linearMag = s[kSampMagFilter] >= kFilterLinear;
    GLenum min = linearMin ? GL_LINEAR : GL_NEAREST;
    if (s[kSampMipFilter] == kFilterPoint)
        min = linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    else if (s[kSampMipFilter] >= kFilterLinear)
        min = linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    g_GL.SamplerParameteri(o, GL_TEXTURE_MIN_FILTER, GLint(min));
    g_GL.SamplerParameteri(o, GL_TEXTURE_MAG_FILTER, linearMag ? GL_LINEAR : GL_NEAREST);
    // A shadow sampler compares each texel with the lookup's reference before filtering (lit where
    // the reference is not beyond the stored depth), as a depth map's hardware test does.
    g_GL.SamplerParameteri(o, GL_TEXTURE_COMPARE_MODE, GLint(m_compareUnits >> stage & 1 ? GL_COMPARE_REF_TO_TEXTURE : GL_NONE));
    g_GL.SamplerParameteri(o, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    // The bias is a float stored by its bits; the largest mip level is the finest one the unit may use.
    float lodBias;
    std::memcpy(&lodBias, &s[kSampMipLodBias], 4);
    g_GL.SamplerParameterf(o, GL_TEXTURE_LOD_BIAS, lodBias);
    g_GL.SamplerParameterf(o, GL_TEXTURE_MIN_LOD, float(s[kSampMaxMipLevel]));
    // Anisotropy only where the driver has it, and only when a filter asks for it.
    const bool anisotropic = s[kSampMinFilter] == kFilterAnisotropic || s[kSampMagFilter] == kFilterAnisotropic;
    if (m_adapter.maxAnisotropy > 1)
        g_GL.SamplerParameterf(o, GL_TEXTURE_MAX_ANISOTROPY,
                               anisotropic ? std::clamp(float(s[kSampMaxAnisotropy]), 1.0f, m_adapter.maxAnisotropy)
                                           : 1.0f);
}

// Only textures of this back end are taken; the image is looked up once here, not at every draw.
HRESULT GLDEVICE::SetTexture(uint32_t stage, IDirect3DBaseTexture9* texture)
{
    if (stage >= kStages)
        return D3DERR_INVALIDCALL;
    GLIMAGE* image = texture ? GlTextureImage(texture) : nullptr;
    if (texture && !image)
        return D3DERR_INVALIDCALL;
    Hold(m_textures[stage], texture);
    m_textureImages[stage] = image;
    return D3D_OK;
}

// A buffer from another device is refused. Offset and stride are in bytes.
HRESULT GLDEVICE::SetStreamSource(uint32_t stream, IDirect3DVertexBuffer9* buffer, uint32_t offset, uint32_t stride)
{
    auto* b = dynamic_cast<GLVERTEXBUFFER*>(buffer);
    if (stream >= kStages || (buffer && !b))
        return D3DERR_INVALIDCALL;
    Hold(m_streams[stream], b);
    m_streamOffset[stream] = offset;
    m_streamStride[stream] = stride;
    m_attributesDirty = true;
    return D3D_OK;
}

// Binds the index buffer; objects of another device are refused.
HRESULT GLDEVICE::SetIndices(IDirect3DIndexBuffer9* indices)
{
    auto* b = dynamic_cast<GLINDEXBUFFER*>(indices);
    if (indices && !b)
        return D3DERR_INVALIDCALL;
    Hold(m_indices, b);
    return D3D_OK;
}

// Binds the vertex declaration; a new one rebuilds the attribute bindings at the next draw.
HRESULT GLDEVICE::SetVertexDeclaration(IDirect3DVertexDeclaration9* decl)
{
    auto* d = dynamic_cast<GLDECLARATION*>(decl);
    if (decl && !d)
        return D3DERR_INVALIDCALL;
    if (d != m_declaration)
        m_attributesDirty = true;
    Hold(m_declaration, d);
    return D3D_OK;
}

// A vertex code stands for the declaration of its parts in their fixed order: position (or
// screen position with 1 / w), normal, the two colours and two-float coordinate sets.
// The screen-position flag of the vertex code: four floats, drawn without transforms.
HRESULT GLDEVICE::SetFVF(uint32_t fvf)
{
    constexpr uint32_t kXyzRhw = 0x004;
    // One declaration per vertex code, made at first use and kept by m_codeDeclarations.
    GLDECLARATION*& made = m_codeDeclarations[fvf];
    if (!made) {
        made = new GLDECLARATION();
        uint16_t offset = 0;
        auto add = [&](uint8_t type, uint8_t usage, uint8_t index, uint16_t bytes) {
            made->elements.push_back({0, offset, type, D3DDECLMETHOD_DEFAULT, usage, index});
            offset = uint16_t(offset + bytes);
        };
        if (fvf & kXyzRhw) {
            add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION, 0, 16);
            made->transformed = true;
        } else if (fvf & D3DFVF_XYZ) {
            add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, 12);
        }
        if (fvf & D3DFVF_NORMAL)
            add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0, 12);
        if (fvf & D3DFVF_DIFFUSE)
            add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0, 4);
        if (fvf & D3DFVF_SPECULAR)
            add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1, 4);
        const uint32_t sets = std::min(fvf >> D3DFVF_TEXCOUNT_SHIFT & 0xF, 8u);
        for (uint32_t i = 0; i < sets; ++i)
            add(D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, uint8_t(i), 8);
    }
    if (made != m_declaration)
        m_attributesDirty = true;
    Hold(m_declaration, made);
    return D3D_OK;
}

// Fixed-function transforms, lights and material are kept for the fixed pipeline's program.
HRESULT GLDEVICE::SetTransform(D3DTRANSFORMSTATETYPE state, const float* matrix16)
{
    const int slot = GLFIXEDSTATE::TransformSlot(state);
    if (!matrix16 || slot < 0)
        return D3DERR_INVALIDCALL;
    std::memcpy(m_fixed.transforms[slot], matrix16, 16 * sizeof(float));
    return D3D_OK;
}

HRESULT GLDEVICE::SetLight(uint32_t index, const D3DLIGHT9* light)
{
    if (index >= kFixedLights || !light)
        return D3DERR_INVALIDCALL;
    m_fixed.lights[index] = *light;
    return D3D_OK;
}

HRESULT GLDEVICE::LightEnable(uint32_t index, int32_t enable)
{
    if (index >= kFixedLights)
        return D3DERR_INVALIDCALL;
    m_fixed.lightOn[index] = enable != 0;
    return D3D_OK;
}

HRESULT GLDEVICE::SetMaterial(const D3DMATERIAL9* material)
{
    if (!material)
        return D3DERR_INVALIDCALL;
    m_fixed.material = *material;
    return D3D_OK;
}

// Stages past the pipeline's eight take their states and keep none.
HRESULT GLDEVICE::SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value)
{
    if (stage >= kStages || type == 0 || type >= kFixedStageStates)
        return D3DERR_INVALIDCALL;
    if (stage < kFixedStages)
        m_fixed.stages[stage][type] = value;
    return D3D_OK;
}

// Binds the programs; objects of another device are refused.
HRESULT GLDEVICE::SetVertexShader(IDirect3DVertexShader9* shader)
{
    auto* s = dynamic_cast<GLVERTEXSHADER*>(shader);
    if (shader && !s)
        return D3DERR_INVALIDCALL;
    Hold(m_vertexShader, s);
    return D3D_OK;
}

HRESULT GLDEVICE::SetPixelShader(IDirect3DPixelShader9* shader)
{
    auto* s = dynamic_cast<GLPIXELSHADER*>(shader);
    if (shader && !s)
        return D3DERR_INVALIDCALL;
    Hold(m_pixelShader, s);
    return D3D_OK;
}

// Registers hold four floats each; start plus count must stay within the 256 registers.
HRESULT GLDEVICE::SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count4)
{
    if (!data || start > kConstantRegisters || count4 > kConstantRegisters - start)
        return D3DERR_INVALIDCALL;
    std::memcpy(m_vsRegisters + start * 4, data, size_t(count4) * 16);
    m_vsConstantsDirty = true;
    return D3D_OK;
}

// The pixel registers, within the same limits.
HRESULT GLDEVICE::SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count4)
{
    if (!data || start > kConstantRegisters || count4 > kConstantRegisters - start)
        return D3DERR_INVALIDCALL;
    std::memcpy(m_psRegisters + start * 4, data, size_t(count4) * 16);
    m_psConstantsDirty = true;
    return D3D_OK;
}

// Six user clip planes, applied at the next draw.
HRESULT GLDEVICE::SetClipPlane(uint32_t index, const float* plane)
{
    if (index >= 6 || !plane)
        return D3DERR_INVALIDCALL;
    std::memcpy(m_clipPlanes + index * 4, plane, 4 * sizeof(float));
    m_clipPlanesDirty = true;
    return D3D_OK;
}

// The viewport must lie inside target 0 at its bound level, with 0 <= MinZ <= MaxZ <= 1.
HRESULT GLDEVICE::SetViewport(const D3DVIEWPORT9* v)
{
    if (!v || !OnOwnThread() || !m_targets[0])
        return D3DERR_INVALIDCALL;
    const GLIMAGE* t = m_targets[0]->Image();
    const uint32_t level = m_targets[0]->Level();
    if (v->Width == 0 || v->Height == 0 || uint64_t(v->X) + v->Width > t->Width(level) ||
        uint64_t(v->Y) + v->Height > t->Height(level) || !(v->MinZ >= 0 && v->MinZ <= v->MaxZ && v->MaxZ <= 1))
        return D3DERR_INVALIDCALL;
    m_viewport = *v;
    // Rows of every target run from the top, so the Direct3D rectangle is the GL one.
    g_GL.Viewport(GLint(v->X), GLint(v->Y), GLsizei(v->Width), GLsizei(v->Height));
    g_GL.DepthRange(v->MinZ, v->MaxZ);
    return D3D_OK;
}

// Attaches the surface (or nothing) as colour attachment index of the draw framebuffer, which must be
// bound. The draw buffers list follows which targets are set.
void GLDEVICE::BindTarget(uint32_t index, GLSURFACE* surface)
{
    Hold(m_targets[index], surface);
    const GLuint name = surface ? surface->Image()->Realise() : 0;
    g_GL.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + index,
                              surface ? surface->AttachTarget() : GL_TEXTURE_2D, name,
                              surface ? GLint(surface->Level()) : 0);
    GLenum buffers[kMaxTargets];
    for (uint32_t i = 0; i < kMaxTargets; ++i)
        buffers[i] = m_targets[i] ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
    g_GL.DrawBuffers(GLsizei(kMaxTargets), buffers);
    if (index == 0 && surface) {
        // Setting the first target resets the viewport to the whole of it.
        m_viewport = {0, 0, surface->Image()->Width(surface->Level()), surface->Image()->Height(surface->Level()), 0, 1};
        g_GL.Viewport(0, 0, GLsizei(m_viewport.Width), GLsizei(m_viewport.Height));
        g_GL.DepthRange(0, 1);
    }
    // A new target 0 may make the depth surface fit or no longer fit: see AttachDepth.
    if (index == 0)
        AttachDepth();
}

// Holds the depth surface and attaches it to the draw framebuffer.
void GLDEVICE::BindDepth(GLSURFACE* surface)
{
    Hold(m_depth, surface);
    AttachDepth();
}

// Direct3D keeps the depth-stencil surface when the target changes, so a pass back to the back
// buffer may still name a smaller target's depth. GL would then draw only where all attachments
// overlap, losing the rest of the frame; such a depth surface is left out until a large enough
// target or depth surface comes (drawing goes on without depth and stencil, as a target without
// depth-stencil does).
void GLDEVICE::AttachDepth()
{
    GLSURFACE* depth = m_depth;
    if (depth && m_targets[0]) {
        const GLIMAGE* t = m_targets[0]->Image();
        const uint32_t level = m_targets[0]->Level();
        if (depth->Image()->Width() < t->Width(level) || depth->Image()->Height() < t->Height(level))
            depth = nullptr;
    }
    const GLuint name = depth ? depth->Image()->Realise() : 0;
    // The combined attachment point is cleared first, so a stencil-less depth surface does not leave
    // an old stencil attachment behind.
    const bool stencil = depth && depth->Image()->Format()->stencil;
    g_GL.FramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    g_GL.FramebufferTexture2D(GL_FRAMEBUFFER, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                              GL_TEXTURE_2D, name, 0);
}

HRESULT GLDEVICE::SetRenderTarget(uint32_t index, IDirect3DSurface9* surface)
{
    auto* s = dynamic_cast<GLSURFACE*>(surface);
    // Target 0 may never be unset, and only surfaces made with render-target usage are taken.
    if (!OnOwnThread() || index >= m_adapter.caps.NumSimultaneousRTs || (index == 0 && !s) || (surface && !s) ||
        (s && !(s->Image()->Usage() & D3DUSAGE_RENDERTARGET)))
        return D3DERR_INVALIDCALL;
    g_GL.BindFramebuffer(GL_FRAMEBUFFER, m_drawFbo);
    BindTarget(index, s);
    return D3D_OK;
}

// Binds the depth surface; only surfaces made with depth-stencil usage are taken.
HRESULT GLDEVICE::SetDepthStencilSurface(IDirect3DSurface9* surface)
{
    auto* s = dynamic_cast<GLSURFACE*>(surface);
    if (!OnOwnThread() || (surface && !s) || (s && !(s->Image()->Usage() & D3DUSAGE_DEPTHSTENCIL)))
        return D3DERR_INVALIDCALL;
    g_GL.BindFramebuffer(GL_FRAMEBUFFER, m_drawFbo);
    BindDepth(s);
    return D3D_OK;
}

// ---- clearing and drawing ----

// Clear needs a depth surface for depth or stencil, and one with stencil bits for stencil.
HRESULT GLDEVICE::Clear(uint32_t count, const RECT* rects, uint32_t flags, D3DCOLOR color, float z, uint32_t stencil)
{
    const bool depthParts = flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL);
    if (!OnOwnThread() || (count > 0 && !rects) || (depthParts && !m_depth) ||
        ((flags & D3DCLEAR_STENCIL) && !m_depth->Image()->Format()->stencil))
        return D3DERR_INVALIDCALL;
    Housekeep();
    // Write masks are opened for the clear; the draw state they came from is sent again at the next draw.
    GLbitfield mask = 0;
    if (flags & D3DCLEAR_TARGET) {
        mask |= GL_COLOR_BUFFER_BIT;
        g_GL.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // D3DCOLOR is ARGB, one byte each.
        g_GL.ClearColor(float(color >> 16 & 0xFF) / 255.0f, float(color >> 8 & 0xFF) / 255.0f,
                        float(color & 0xFF) / 255.0f, float(color >> 24) / 255.0f);
    }
    if (flags & D3DCLEAR_ZBUFFER) {
        mask |= GL_DEPTH_BUFFER_BIT;
        g_GL.DepthMask(GL_TRUE);
        g_GL.ClearDepth(std::clamp(z, 0.0f, 1.0f));
    }
    if (flags & D3DCLEAR_STENCIL) {
        mask |= GL_STENCIL_BUFFER_BIT;
        g_GL.StencilMask(0xFF);
        g_GL.ClearStencil(GLint(stencil & 0xFF));
    }
    // Clears stay inside the viewport, and inside each rectangle when there are any.
    const RECT whole{int32_t(m_viewport.X), int32_t(m_viewport.Y), int32_t(m_viewport.X + m_viewport.Width),
                     int32_t(m_viewport.Y + m_viewport.Height)};
    g_GL.Enable(GL_SCISSOR_TEST);
    // With no rectangles the loop runs once over the whole viewport.
    for (uint32_t i = 0; i < std::max(count, 1u); ++i) {
        RECT r = count ? rects[i] : whole;
        r.left = std::max(r.left, whole.left);
        r.top = std::max(r.top, whole.top);
        r.right = std::min(r.right, whole.right);
        r.bottom = std::min(r.bottom, whole.bottom);
        if (r.right <= r.left || r.bottom <= r.top)
            continue;
        g_GL.Scissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
        if (mask)
            g_GL.Clear(mask);
    }
    g_GL.Disable(GL_SCISSOR_TEST);
    // The masks changed above are the draw state's: they are sent again at the next draw.
    m_rasterDirty = m_depthDirty = true;
    return D3D_OK;
}

// Scenes only pair up: a second begin or an unmatched end is refused, as on any device of this
// interface. Drawing does not check for a scene.
HRESULT GLDEVICE::BeginScene()
{
    if (m_inScene)
        return D3DERR_INVALIDCALL;
    m_inScene = true;
    return D3D_OK;
}

// EndScene outside a scene is refused.
HRESULT GLDEVICE::EndScene()
{
    if (!m_inScene)
        return D3DERR_INVALIDCALL;
    m_inScene = false;
    return D3D_OK;
}

// Only what differs from the blend GL has reaches it: a renderer changes blending per draw.
void GLDEVICE::ApplyBlend()
{
    // Without separate alpha blending the alpha channel uses the colour factors and operation.
    const bool separate = m_rs[D3DRS_SEPARATEALPHABLENDENABLE] != 0;
    const GLBLEND b{m_rs[D3DRS_ALPHABLENDENABLE] != 0,
                    BlendFactor(m_rs[D3DRS_SRCBLEND]),
                    BlendFactor(m_rs[D3DRS_DESTBLEND]),
                    BlendFactor(m_rs[separate ? kRsSrcBlendAlpha : D3DRS_SRCBLEND]),
                    BlendFactor(m_rs[separate ? kRsDestBlendAlpha : D3DRS_DESTBLEND]),
                    BlendOp(m_rs[D3DRS_BLENDOP]),
                    BlendOp(m_rs[separate ? kRsBlendOpAlpha : D3DRS_BLENDOP])};
    const bool known = m_glBlendKnown;
    if (!known || b.on != m_glBlend.on) {
        if (b.on)
            g_GL.Enable(GL_BLEND);
        else
            g_GL.Disable(GL_BLEND);
    }
    if (b.on && (!known || b.src != m_glBlend.src || b.dst != m_glBlend.dst || b.srcAlpha != m_glBlend.srcAlpha ||
                 b.dstAlpha != m_glBlend.dstAlpha))
        g_GL.BlendFuncSeparate(b.src, b.dst, b.srcAlpha, b.dstAlpha);
    if (b.on && (!known || b.op != m_glBlend.op || b.opAlpha != m_glBlend.opAlpha))
        g_GL.BlendEquationSeparate(b.op, b.opAlpha);
    // GL keeps its factors while blending is off: with it off, only the switch was sent.
    m_glBlend.on = b.on;
    if (b.on) {
        m_glBlend = b;
        m_glBlendKnown = true;
    }
}

// Depth and stencil are sent whole whenever any of their states changed; they change rarely.
void GLDEVICE::ApplyDepthStencil()
{
    if (m_rs[D3DRS_ZENABLE])
        g_GL.Enable(GL_DEPTH_TEST);
    else
        g_GL.Disable(GL_DEPTH_TEST);
    g_GL.DepthFunc(CompareFunc(m_rs[D3DRS_ZFUNC]));
    g_GL.DepthMask(m_rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
    if (m_rs[D3DRS_STENCILENABLE])
        g_GL.Enable(GL_STENCIL_TEST);
    else
        g_GL.Disable(GL_STENCIL_TEST);
    // The stencil reference is masked by GL to the stencil bits, as D3D does.
    g_GL.StencilFunc(CompareFunc(m_rs[D3DRS_STENCILFUNC]), GLint(m_rs[D3DRS_STENCILREF]), m_rs[kRsStencilMask]);
    g_GL.StencilOp(StencilOp(m_rs[kRsStencilFail]), StencilOp(m_rs[kRsStencilZFail]), StencilOp(m_rs[kRsStencilPass]));
    g_GL.StencilMask(m_rs[kRsStencilWriteMask]);
}

void GLDEVICE::ApplyRaster()
{
    // Rows run from the top, which mirrors the picture GL sees: a triangle Direct3D calls
    // clockwise is counter-clockwise here, so GL's front faces are Direct3D's clockwise ones.
    const uint32_t cull = m_rs[D3DRS_CULLMODE];
    if (cull == kCullNone) {
        g_GL.Disable(GL_CULL_FACE);
    } else {
        g_GL.Enable(GL_CULL_FACE);
        g_GL.CullFace(cull == kCullCW ? GL_FRONT : GL_BACK);
    }
    const uint32_t fill = m_rs[D3DRS_FILLMODE];
    g_GL.PolygonMode(GL_FRONT_AND_BACK, fill == kFillPoint ? GL_POINT : fill == kFillWireframe ? GL_LINE : GL_FILL);
    // The colour write mask bits are red 1, green 2, blue 4, alpha 8.
    const uint32_t w = m_rs[D3DRS_COLORWRITEENABLE];
    g_GL.ColorMask(w & 1 ? GL_TRUE : GL_FALSE, w & 2 ? GL_TRUE : GL_FALSE, w & 4 ? GL_TRUE : GL_FALSE,
                   w & 8 ? GL_TRUE : GL_FALSE);
    // Always on: a plane that is not enabled reaches the program as (0, 0, 0, 0), which cuts nothing.
    for (uint32_t i = 0; i < 6; ++i)
        g_GL.Enable(GL_CLIP_DISTANCE0 + i);
    // Point sprites take their size from the program (gl_PointSize); other points from the state.
    if (m_rs[D3DRS_POINTSPRITEENABLE])
        g_GL.Enable(GL_PROGRAM_POINT_SIZE);
    else
        g_GL.Disable(GL_PROGRAM_POINT_SIZE);
    // Points smaller than one pixel are drawn as one pixel.
    float size;
    std::memcpy(&size, &m_rs[D3DRS_POINTSIZE], 4);
    g_GL.PointSize(std::max(size, 1.0f));
}

// Sends every group of state marked dirty since the last draw; samplers one unit at a time.
void GLDEVICE::ApplyStates()
{
    if (m_blendDirty)
        ApplyBlend();
    if (m_depthDirty)
        ApplyDepthStencil();
    if (m_rasterDirty)
        ApplyRaster();
    m_blendDirty = m_depthDirty = m_rasterDirty = false;
    for (uint32_t s = 0; m_samplerDirty && s < kStages; ++s)
        if (m_samplerDirty >> s & 1)
            ApplySampler(s);
    m_samplerDirty = 0;
}

// Finds each register constant of a stage in the linked program. Samplers get their unit once, here;
// the rest become slots that UploadConstants fills from the register file at draws.
void GLDEVICE::ReadSlots(GLuint program, const GLSHADERSTAGE& stage, std::vector<UNIFORMSLOT>* slots)
{
    for (const GLSLCONSTANT& c : stage.Constants()) {
        const GLint location = g_GL.GetUniformLocation(program, c.name.c_str());
        if (location < 0)
            continue; // not active
        if (c.sampler) {
            g_GL.Uniform1i(location, GLint(c.unit));
            continue;
        }
        // A matrix spans four registers per element, so its element count is registers / 4.
        const uint32_t perElement = c.matrix ? 4 : 1;
        slots->push_back({location, c.registerIndex, GLsizei(c.registerCount / perElement), c.columns, c.matrix});
    }
}

// Links a vertex and a pixel stage. Attribute locations and fragment outputs are bound by name before
// linking, so every program reads the same attribute slots and writes targets 0 to 3 in order.
// On failure linkLog holds the driver's words and the caller draws nothing.
GLPROGRAM* GLDEVICE::Link(GLSHADERSTAGE* vs, GLSHADERSTAGE* ps)
{
    std::string log;
    const GLuint v = vs->Shader(&log), p = v ? ps->Shader(&log) : 0;
    if (!v || !p) {
        linkLog = log;
        return nullptr;
    }
    GLPROGRAM program;
    program.name = g_GL.CreateProgram();
    g_GL.AttachShader(program.name, v);
    g_GL.AttachShader(program.name, p);
    for (GLuint i = 0; i < 16; ++i)
        g_GL.BindAttribLocation(program.name, i, kGlslAttributeNames[i]);
    const char* outputs[kMaxTargets] = {"oC0", "oC1", "oC2", "oC3"};
    for (GLuint i = 0; i < kMaxTargets; ++i)
        g_GL.BindFragDataLocation(program.name, i, outputs[i]);
    g_GL.LinkProgram(program.name);
    GLint ok = 0;
    g_GL.GetProgramiv(program.name, GL_LINK_STATUS, &ok);
    if (!ok) {
        char text[4096] = {};
        g_GL.GetProgramInfoLog(program.name, sizeof text, nullptr, text);
        linkLog = text;
        g_GL.DeleteProgram(program.name);
        return nullptr;
    }
    // Slots are read with the program in use, as setting sampler units needs it current.
    g_GL.UseProgram(program.name);
    ReadSlots(program.name, *vs, &program.vertex);
    ReadSlots(program.name, *ps, &program.pixel);
    program.alphaFunc = g_GL.GetUniformLocation(program.name, "vk_AlphaFunc");
    program.alphaRef = g_GL.GetUniformLocation(program.name, "vk_AlphaRef");
    program.clipPlanes = g_GL.GetUniformLocation(program.name, "vk_ClipPlane");
    for (const GLSHADERSTAGE* stage : {vs, ps})
        for (const GLSLCONSTANT& c : stage->Constants())
            if (c.compare)
                program.compareUnits |= 1u << c.unit;
    // The program is kept under the serials of its two stages, which Housekeep uses to drop it later.
    return &(m_programs[{vs->Serial(), ps->Serial()}] = program);
}

// The program of the bound shader pair: the one in use if unchanged, else a known one, else linked now.
GLPROGRAM* GLDEVICE::CurrentProgram()
{
    GLSHADERSTAGE* vs = &m_vertexShader->stage;
    GLSHADERSTAGE* ps = &m_pixelShader->stage;
    const std::pair<uint64_t, uint64_t> key{vs->Serial(), ps->Serial()};
    if (m_program && key == m_programKey)
        return m_program;
    auto it = m_programs.find({vs->Serial(), ps->Serial()});
    GLPROGRAM* program = it != m_programs.end() ? &it->second : Link(vs, ps);
    if (!program)
        return nullptr;
    UseProgram(program, key);
    return program;
}

// A newly used program holds none of the current constants, so all are sent again.
void GLDEVICE::UseProgram(GLPROGRAM* program, const std::pair<uint64_t, uint64_t>& key)
{
    g_GL.UseProgram(program->name);
    m_program = program;
    m_programKey = key;
    m_vsConstantsDirty = m_psConstantsDirty = m_alphaTestDirty = m_clipPlanesDirty = true;
}

// The generated program of the fixed pipeline's state, made at the first draw that needs it.
GLPROGRAM* GLDEVICE::FixedProgram()
{
    // The key of a fixed program: the pipeline's state, the inputs the declaration holds and the kind of
    // texture on each stage (2D, cube or volume change the sampling code).
    GLFIXEDDRAW& d = m_fixedDraw;
    d.state = &m_fixed;
    d.renderStates = m_rs;
    d.inputs = GLFIXEDINPUTS();
    d.inputs.transformed = m_declaration->transformed;
    for (const D3DVERTEXELEMENT9& e : m_declaration->elements) {
        if (e.Usage == D3DDECLUSAGE_NORMAL && e.UsageIndex == 0)
            d.inputs.normal = true;
        else if (e.Usage == D3DDECLUSAGE_COLOR && e.UsageIndex < 2)
            (e.UsageIndex == 0 ? d.inputs.colour0 : d.inputs.colour1) = true;
        else if (e.Usage == D3DDECLUSAGE_TEXCOORD && e.UsageIndex < 8)
            // Coordinate sets of float1 to float4 give 1 to 4 components; other types are read as two.
            d.inputs.texCoordSize[e.UsageIndex] = uint8_t(e.Type <= D3DDECLTYPE_FLOAT4 ? e.Type + 1 : 2);
    }
    for (uint32_t s = 0; s < kFixedStages; ++s)
        d.targets[s] = m_textureImages[s] ? m_textureImages[s]->Target() : 0;
    FIXEDPROGRAM& f = m_fixedPrograms[FixedFunctionKey(d)];
    // A key not seen before gets its texts generated, prepared and linked once; the stages outlive a
    // failed link so a retry does not make new serials.
    if (!f.program) {
        std::string vertex, pixel, vertexText, pixelText, error;
        FixedFunctionTexts(d, &vertex, &pixel);
        if (!PrepareGlsl(vertex, nullptr, {}, "FixedVS", GLSLSTAGE::Vertex, &vertexText, &error) ||
            !PrepareGlsl(pixel, nullptr, {}, "FixedPS", GLSLSTAGE::Pixel, &pixelText, &error)) {
            linkLog = error;
            return nullptr;
        }
        if (!f.vertex) {
            f.vertex = std::make_unique<GLSHADERSTAGE>(m_graveyard, GLSLSTAGE::Vertex, std::move(vertexText));
            f.pixel = std::make_unique<GLSHADERSTAGE>(m_graveyard, GLSLSTAGE::Pixel, std::move(pixelText));
        }
        f.program = Link(f.vertex.get(), f.pixel.get());
        if (!f.program)
            return nullptr;
        f.uniforms.Find(f.program->name);
    }
    m_fixedProgram = &f;
    const std::pair<uint64_t, uint64_t> key{f.vertex->Serial(), f.pixel->Serial()};
    if (m_program != f.program || m_programKey != key)
        UseProgram(f.program, key);
    return f.program;
}

// Copies register ranges into the program's uniforms. Vectors of fewer than four columns are packed,
// since GL wants tight arrays where the registers have four floats each.
void GLDEVICE::UploadConstants(const std::vector<UNIFORMSLOT>& slots, const float* registers)
{
    for (const UNIFORMSLOT& s : slots) {
        const float* r = registers + s.registerIndex * 4;
        if (s.matrix) {
            // Four registers are the four rows of the matrix, so that v * M reads like mul(v, M).
            g_GL.UniformMatrix4fv(s.location, s.elements, GL_TRUE, r);
            continue;
        }
        if (s.columns == 4) {
            g_GL.Uniform4fv(s.location, s.elements, r);
            continue;
        }
        float packed[kConstantRegisters * 4];
        for (GLsizei e = 0; e < s.elements; ++e)
            std::memcpy(packed + e * s.columns, r + e * 4, s.columns * sizeof(float));
        if (s.columns == 1)
            g_GL.Uniform1fv(s.location, s.elements, packed);
        else if (s.columns == 2)
            g_GL.Uniform2fv(s.location, s.elements, packed);
        else
            g_GL.Uniform3fv(s.location, s.elements, packed);
    }
}

// Points every attribute of the declaration at its stream. upBuffer replaces stream 0 (with
// upStride) for a draw from user memory. Checks that the vertices drawn lie inside each stream.
// While declaration and streams stay as they were, the pointers stay and only changed buffer
// bytes go up.
HRESULT GLDEVICE::BindAttributes(GLuint upBuffer, uint32_t upStride, uint32_t firstVertex, uint32_t vertexCount)
{
    // First pass: every stream the declaration reads must be set and long enough for the vertices drawn;
    // the error comes before any GL state changes.
    for (const D3DVERTEXELEMENT9& e : m_declaration->elements) {
        ATTRIBFORMAT f;
        if (e.Type == kDeclUnused || GlslAttributeLocation(e.Usage, e.UsageIndex) < 0 || !AttribFormat(e.Type, &f) ||
            (upBuffer && e.Stream == 0))
            continue;
        GLVERTEXBUFFER* stream = m_streams[e.Stream];
        if (!stream)
            return D3DERR_INVALIDCALL;
        const uint64_t end = m_streamOffset[e.Stream] +
                             uint64_t(firstVertex + vertexCount - 1) * m_streamStride[e.Stream] + e.Offset + f.bytes;
        if (vertexCount > 0 && end > stream->Store().Desc().Size)
            return D3DERR_INVALIDCALL;
    }
    // Same declaration and streams: only buffers whose bytes changed are sent up again.
    if (!m_attributesDirty && !upBuffer) {
        for (const D3DVERTEXELEMENT9& e : m_declaration->elements)
            if (e.Type != kDeclUnused && m_streams[e.Stream])
                m_streams[e.Stream]->Store().Realise(GL_ARRAY_BUFFER, false);
        return D3D_OK;
    }
    // Second pass: point each attribute at its stream; location comes from usage and usage index.
    uint32_t enabled = 0;
    for (const D3DVERTEXELEMENT9& e : m_declaration->elements) {
        ATTRIBFORMAT f;
        const int location = GlslAttributeLocation(e.Usage, e.UsageIndex);
        if (e.Type == kDeclUnused || location < 0 || !AttribFormat(e.Type, &f))
            continue;
        const bool up = upBuffer && e.Stream == 0;
        if (up)
            g_GL.BindBuffer(GL_ARRAY_BUFFER, upBuffer);
        else
            m_streams[e.Stream]->Store().Realise(GL_ARRAY_BUFFER);
        const uint32_t stride = up ? upStride : m_streamStride[e.Stream];
        const uint32_t offset = up ? 0 : m_streamOffset[e.Stream];
        const auto* pointer = reinterpret_cast<const void*>(uintptr_t(offset + e.Offset));
        g_GL.VertexAttribPointer(GLuint(location), f.size, f.type, f.normalised, GLsizei(stride), pointer);
        enabled |= 1u << location;
    }
    // Attribute arrays switch on and off only where the enabled set changed.
    for (uint32_t l = 0; l < 16; ++l) {
        const uint32_t bit = 1u << l;
        if ((enabled & bit) && !(m_enabledAttributes & bit))
            g_GL.EnableVertexAttribArray(l);
        else if (!(enabled & bit) && (m_enabledAttributes & bit))
            g_GL.DisableVertexAttribArray(l);
    }
    m_enabledAttributes = enabled;
    // Pointers into the buffer of a draw from user memory do not last past it.
    m_attributesDirty = upBuffer != 0;
    return D3D_OK;
}

// Everything but the attributes: program, states, textures, constants.
HRESULT GLDEVICE::PrepareDraw()
{
    // Both programs, or neither (the fixed pipeline); one alone draws nothing.
    const bool fixed = !m_vertexShader && !m_pixelShader;
    if (!OnOwnThread() || (!fixed && (!m_vertexShader || !m_pixelShader)) || !m_declaration)
        return D3DERR_INVALIDCALL;
    Housekeep();
    m_fixedProgram = nullptr;
    GLPROGRAM* program = fixed ? FixedProgram() : CurrentProgram();
    if (!program)
        return D3DERR_INVALIDCALL;
    // Units whose sampler type changed with the program take their sampler states again.
    m_samplerDirty |= program->compareUnits ^ m_compareUnits;
    m_compareUnits = program->compareUnits;
    ApplyStates();
    for (uint32_t u = 0; u < kStages; ++u) {
        GLIMAGE* image = m_textureImages[u];
        const GLuint name = image ? image->Realise() : 0;
        if (name != m_unitTexture[u]) {
            // A unit keeps one binding per target; the program's sampler type picks which it reads.
            g_GL.ActiveTexture(GL_TEXTURE0 + u);
            g_GL.BindTexture(image ? image->Target() : GL_TEXTURE_2D, name);
            m_unitTexture[u] = name;
        }
    }
    // Register constants go up only after a Set*ShaderConstantF or a program change.
    if (m_vsConstantsDirty)
        UploadConstants(program->vertex, m_vsRegisters);
    if (m_psConstantsDirty)
        UploadConstants(program->pixel, m_psRegisters);
    m_vsConstantsDirty = m_psConstantsDirty = false;
    // The alpha test runs in the program's epilogue: with the test off it is told to always pass.
    // The reference is the 8-bit value D3D compares against.
    if (m_alphaTestDirty && program->alphaFunc >= 0) {
        g_GL.Uniform1i(program->alphaFunc, GLint(m_rs[D3DRS_ALPHATESTENABLE] ? m_rs[D3DRS_ALPHAFUNC] : kCmpAlways));
        g_GL.Uniform1f(program->alphaRef, float(m_rs[D3DRS_ALPHAREF] & 0xFF));
    }
    m_alphaTestDirty = false;
    // Disabled planes go up as zeros, which cut nothing (see ApplyRaster).
    if (m_clipPlanesDirty && program->clipPlanes >= 0) {
        float planes[6 * 4] = {};
        for (uint32_t i = 0; i < 6; ++i)
            if (m_rs[D3DRS_CLIPPLANEENABLE] >> i & 1)
                std::memcpy(planes + i * 4, m_clipPlanes + i * 4, 4 * sizeof(float));
        g_GL.Uniform4fv(program->clipPlanes, 6, planes);
    }
    m_clipPlanesDirty = false;
    // A fixed program also takes the pipeline's transforms, lights and material at every draw.
    if (m_fixedProgram) {
        const float viewport[4] = {float(m_viewport.X), float(m_viewport.Y), float(m_viewport.Width),
                                   float(m_viewport.Height)};
        m_fixedProgram->uniforms.Upload(m_fixedDraw, viewport);
    }
    return D3D_OK;
}

// Issues the draw itself, after PrepareDraw and BindAttributes. An indexed draw checks that the
// indices it reads lie inside the index buffer; start counts indices, not bytes.
HRESULT GLDEVICE::RunDraw(D3DPRIMITIVETYPE type, uint32_t count, bool indexed, int32_t baseVertex, uint32_t start)
{
    GLenum mode;
    GLsizei vertices = 0;
    if (!PrimitiveMode(type, count, &mode, &vertices))
        return D3DERR_INVALIDCALL;
    // A draw of no primitives is a success that sends nothing.
    if (count == 0)
        return D3D_OK;
    if (!indexed) {
        g_GL.DrawArrays(mode, GLint(start), vertices);
        return D3D_OK;
    }
    const bool wide = m_indices->Store().Desc().Format == D3DFMT_INDEX32;
    const uint64_t bytes = uint64_t(start + uint64_t(vertices)) * (wide ? 4 : 2);
    if (bytes > m_indices->Store().Desc().Size)
        return D3DERR_INVALIDCALL;
    m_indices->Store().Realise(GL_ELEMENT_ARRAY_BUFFER);
    const auto* offset = reinterpret_cast<const void*>(uintptr_t(start) * (wide ? 4 : 2));
    g_GL.DrawElementsBaseVertex(mode, vertices, wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, offset, baseVertex);
    return D3D_OK;
}

// The vertex count is worked out before the prepare so the stream bounds can be checked.
HRESULT GLDEVICE::DrawPrimitive(D3DPRIMITIVETYPE type, uint32_t startVertex, uint32_t primitiveCount)
{
    HRESULT hr = PrepareDraw();
    GLenum mode;
    GLsizei vertices = 0;
    PrimitiveMode(type, primitiveCount, &mode, &vertices);
    if (SUCCEEDED(hr))
        hr = BindAttributes(0, 0, startVertex, uint32_t(vertices));
    return SUCCEEDED(hr) ? RunDraw(type, primitiveCount, false, 0, startVertex) : hr;
}

// A negative base vertex cannot be checked against the streams and is refused.
HRESULT GLDEVICE::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t baseVertex, uint32_t minIndex,
                                       uint32_t vertexCount, uint32_t startIndex, uint32_t primitiveCount)
{
    if (!m_indices || baseVertex < 0)
        return D3DERR_INVALIDCALL;
    HRESULT hr = PrepareDraw();
    if (SUCCEEDED(hr))
        hr = BindAttributes(0, 0, uint32_t(baseVertex) + minIndex, vertexCount);
    return SUCCEEDED(hr) ? RunDraw(type, primitiveCount, true, baseVertex, startIndex) : hr;
}

// Vertices from memory go through the scratch buffer m_upBuffer, replaced whole for each draw.
HRESULT GLDEVICE::DrawPrimitiveUP(D3DPRIMITIVETYPE type, uint32_t primitiveCount, const void* vertices,
                                  uint32_t stride)
{
    GLenum mode;
    GLsizei count = 0;
    if (!vertices || stride == 0 || !PrimitiveMode(type, primitiveCount, &mode, &count))
        return D3DERR_INVALIDCALL;
    HRESULT hr = PrepareDraw();
    if (FAILED(hr))
        return hr;
    g_GL.BindBuffer(GL_ARRAY_BUFFER, m_upBuffer);
    g_GL.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(uint64_t(count) * stride), vertices, GL_STREAM_DRAW);
    hr = BindAttributes(m_upBuffer, stride, 0, uint32_t(count));
    if (SUCCEEDED(hr))
        hr = RunDraw(type, primitiveCount, false, 0, 0);
    // As on the original device, stream 0 is unset afterwards.
    Hold<GLVERTEXBUFFER>(m_streams[0], nullptr);
    m_streamOffset[0] = m_streamStride[0] = 0;
    return hr;
}

// Indices and vertices from memory: both go to the device's scratch buffers for this draw. The
// index buffer then bound to the vertex array is forgotten with the indices (Direct3D unsets them),
// so the next indexed draw binds its own again.
HRESULT GLDEVICE::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, uint32_t minIndex, uint32_t vertexCount,
                                         uint32_t primitiveCount, const void* indices, D3DFORMAT indexFormat,
                                         const void* vertices, uint32_t stride)
{
    GLenum mode;
    GLsizei count = 0;
    const bool wide = indexFormat == D3DFMT_INDEX32;
    if (!indices || !vertices || stride == 0 || (!wide && indexFormat != D3DFMT_INDEX16) ||
        !PrimitiveMode(type, primitiveCount, &mode, &count) || uint64_t(minIndex) + vertexCount > 0xFFFFFFFFu)
        return D3DERR_INVALIDCALL;
    // An index past the vertices given would make GL read past the copy.
    const uint32_t vertexEnd = minIndex + vertexCount;
    for (GLsizei i = 0; i < count; ++i) {
        const uint32_t index = wide ? static_cast<const uint32_t*>(indices)[i] : static_cast<const uint16_t*>(indices)[i];
        if (index >= vertexEnd)
            return D3DERR_INVALIDCALL;
    }
    HRESULT hr = PrepareDraw();
    if (FAILED(hr))
        return hr;
    g_GL.BindBuffer(GL_ARRAY_BUFFER, m_upBuffer);
    g_GL.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(uint64_t(vertexEnd) * stride), vertices, GL_STREAM_DRAW);
    hr = BindAttributes(m_upBuffer, stride, 0, vertexEnd);
    if (SUCCEEDED(hr) && count > 0) {
        g_GL.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_upIndices);
        g_GL.BufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(uint64_t(count) * (wide ? 4 : 2)), indices, GL_STREAM_DRAW);
        g_GL.DrawElementsBaseVertex(mode, count, wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, nullptr, 0);
    }
    Hold<GLVERTEXBUFFER>(m_streams[0], nullptr);
    m_streamOffset[0] = m_streamStride[0] = 0;
    Hold<GLINDEXBUFFER>(m_indices, nullptr);
    return hr;
}

// ---- copies and reading pixels back ----

namespace {

// The rectangle, or the whole level when null; false when it leaves the level or is empty.
bool SurfaceRect(const GLSURFACE* s, const RECT* rect, RECT* out)
{
    const RECT whole{0, 0, int32_t(s->Image()->Width(s->Level())), int32_t(s->Image()->Height(s->Level()))};
    *out = rect ? *rect : whole;
    return out->left >= 0 && out->top >= 0 && out->right <= whole.right && out->bottom <= whole.bottom &&
           out->left < out->right && out->top < out->bottom;
}

} // namespace

// A blit between colour surfaces; the destination must be a render target. Filters: none, point
// and linear only. The draw framebuffer is bound again afterwards, as every other method expects.
HRESULT GLDEVICE::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                              const RECT* destRect, uint32_t filter)
{
    auto* s = dynamic_cast<GLSURFACE*>(source);
    auto* d = dynamic_cast<GLSURFACE*>(dest);
    RECT sr, dr;
    if (!OnOwnThread() || !s || !d || s == d || s->Image()->Format()->kind != GLFORMATKIND::Colour ||
        d->Image()->Format()->kind != GLFORMATKIND::Colour || !(d->Image()->Usage() & D3DUSAGE_RENDERTARGET) ||
        !SurfaceRect(s, sourceRect, &sr) || !SurfaceRect(d, destRect, &dr) ||
        (filter != kFilterNone && filter != kFilterPoint && filter != kFilterLinear))
        return D3DERR_INVALIDCALL;
    Housekeep();
    // Both surfaces keep row 0 at GL's y = 0, so the rectangles go over unchanged.
    g_GL.BindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
    g_GL.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, s->AttachTarget(), s->Image()->Realise(),
                              GLint(s->Level()));
    g_GL.ReadBuffer(GL_COLOR_ATTACHMENT0);
    g_GL.BindFramebuffer(GL_DRAW_FRAMEBUFFER, m_copyFbo);
    g_GL.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, d->AttachTarget(), d->Image()->Realise(),
                              GLint(d->Level()));
    const GLenum drawTo = GL_COLOR_ATTACHMENT0;
    g_GL.DrawBuffers(1, &drawTo);
    g_GL.BlitFramebuffer(sr.left, sr.top, sr.right, sr.bottom, dr.left, dr.top, dr.right, dr.bottom,
                         GL_COLOR_BUFFER_BIT, filter == kFilterLinear ? GL_LINEAR : GL_NEAREST);
    // The copy framebuffers let go of the surfaces so a later deletion does not leave them dangling.
    g_GL.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    g_GL.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    g_GL.BindFramebuffer(GL_FRAMEBUFFER, m_drawFbo);
    return D3D_OK;
}

// Reads a colour surface level into tight BGRA rows, top row first (rows are stored from the top).
HRESULT GLDEVICE::ReadSurface(IDirect3DSurface9* surface, std::vector<uint8_t>* bgra, uint32_t* width,
                              uint32_t* height)
{
    auto* s = dynamic_cast<GLSURFACE*>(surface);
    if (!s || !bgra || !OnOwnThread() || s->Image()->Format()->kind != GLFORMATKIND::Colour)
        return D3DERR_INVALIDCALL;
    GLIMAGE* image = s->Image();
    const uint32_t w = image->Width(s->Level()), h = image->Height(s->Level());
    const GLuint name = image->Realise();
    g_GL.BindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
    g_GL.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, s->AttachTarget(), name, GLint(s->Level()));
    g_GL.ReadBuffer(GL_COLOR_ATTACHMENT0);
    bgra->assign(size_t(w) * h * 4, 0);
    g_GL.ReadPixels(0, 0, GLsizei(w), GLsizei(h), GL_BGRA, GL_UNSIGNED_BYTE, bgra->data());
    g_GL.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    g_GL.BindFramebuffer(GL_FRAMEBUFFER, m_drawFbo);
    // A format without alpha (the usual back buffer) keeps whatever a shader wrote in the GL
    // image's alpha byte; its pixels are opaque, and a saved frame must not turn them clear.
    if (image->Format()->swizzle == GLSWIZZLE::AlphaOne)
        for (size_t i = 3; i < bgra->size(); i += 4)
            (*bgra)[i] = 0xFF;
    if (width)
        *width = w;
    if (height)
        *height = h;
    return D3D_OK;
}

// The last presented image, after the gamma ramp: what the player saw. Fails before any present.
HRESULT GLDEVICE::CapturePresented(std::vector<uint8_t>* bgra, uint32_t* width, uint32_t* height)
{
    if (!bgra || !OnOwnThread() || !m_presented)
        return D3DERR_INVALIDCALL;
    g_GL.BindFramebuffer(GL_READ_FRAMEBUFFER, m_presentFbo);
    g_GL.ReadBuffer(GL_COLOR_ATTACHMENT0);
    bgra->assign(size_t(m_presentWidth) * m_presentHeight * 4, 0);
    g_GL.ReadPixels(0, 0, GLsizei(m_presentWidth), GLsizei(m_presentHeight), GL_BGRA, GL_UNSIGNED_BYTE, bgra->data());
    g_GL.BindFramebuffer(GL_FRAMEBUFFER, m_drawFbo);
    if (width)
        *width = m_presentWidth;
    if (height)
        *height = m_presentHeight;
    return D3D_OK;
}

// ---- the Direct3D object ----

namespace {

class GLDIRECT3D final : public IDirect3D9 {
public:
    GLDIRECT3D(const GLADAPTER& adapter, std::vector<D3DDISPLAYMODE> modes, int32_t depth)
        : m_adapter(adapter), m_modes(std::move(modes)), m_depth(depth)
    {
    }
    uint32_t GetAdapterCount() override { return 1; }
    HRESULT GetAdapterIdentifier(uint32_t adapter, uint32_t, D3DADAPTER_IDENTIFIER9* identifier) override
    {
        if (adapter != 0 || !identifier)
            return D3DERR_INVALIDCALL;
        *identifier = m_adapter.identifier;
        return D3D_OK;
    }
    // Modes are those of the display found at start; only the two back buffer formats have any.
    uint32_t GetAdapterModeCount(uint32_t adapter, D3DFORMAT format) override
    {
        return adapter == 0 && BackBufferFormat(format) ? uint32_t(m_modes.size()) : 0;
    }
    HRESULT EnumAdapterModes(uint32_t adapter, D3DFORMAT format, uint32_t mode, D3DDISPLAYMODE* out) override
    {
        if (!out || mode >= GetAdapterModeCount(adapter, format))
            return D3DERR_INVALIDCALL;
        *out = m_modes[mode];
        out->Format = format;
        return D3D_OK;
    }
    HRESULT CheckDeviceType(uint32_t adapter, D3DDEVTYPE, D3DFORMAT, D3DFORMAT backBuffer, int32_t) override
    {
        return adapter == 0 && BackBufferFormat(backBuffer) ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    // Textures and surfaces only; render-target, depth and vertex-texture uses are checked against the
    // format table.
    HRESULT CheckDeviceFormat(uint32_t adapter, D3DDEVTYPE, D3DFORMAT, uint32_t usage, D3DRESOURCETYPE type,
                              D3DFORMAT format) override
    {
        const GLFORMAT* f = FindGlFormat(format, m_adapter.s3tc);
        if (adapter != 0 || !f || (type != D3DRTYPE_TEXTURE && type != D3DRTYPE_SURFACE))
            return D3DERR_NOTAVAILABLE;
        if (((usage & D3DUSAGE_RENDERTARGET) && !f->target) ||
            ((usage & D3DUSAGE_DEPTHSTENCIL) && f->kind != GLFORMATKIND::Depth) ||
            ((usage & D3DUSAGE_QUERY_VERTEXTEXTURE) && !f->vertexTexture))
            return D3DERR_NOTAVAILABLE;
        return D3D_OK;
    }
    HRESULT CheckDepthStencilMatch(uint32_t adapter, D3DDEVTYPE, D3DFORMAT, D3DFORMAT target, D3DFORMAT depth) override
    {
        const GLFORMAT* t = FindGlFormat(target, false);
        const GLFORMAT* d = FindGlFormat(depth, false);
        return adapter == 0 && t && d && t->target && d->kind == GLFORMATKIND::Depth
                   ? D3D_OK
                   : D3DERR_NOTAVAILABLE;
    }
    HRESULT CheckDeviceMultiSampleType(uint32_t adapter, D3DDEVTYPE, D3DFORMAT, int32_t, D3DMULTISAMPLE_TYPE samples,
                                       uint32_t* qualityLevels) override
    {
        if (qualityLevels)
            *qualityLevels = 1;
        return adapter == 0 && samples == D3DMULTISAMPLE_NONE ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    HRESULT GetDeviceCaps(uint32_t adapter, D3DDEVTYPE, D3DCAPS9* caps) override
    {
        if (adapter != 0 || !caps)
            return D3DERR_INVALIDCALL;
        *caps = m_adapter.caps;
        return D3D_OK;
    }
    HRESULT CreateDevice(uint32_t adapter, D3DDEVTYPE type, HWND focusWindow, uint32_t behaviorFlags,
                         D3DPRESENT_PARAMETERS* pp, IDirect3DDevice9** device) override;
    int32_t GetDesktopColorDepth() override { return m_depth; }
    uint32_t GetRuntimeVersion() override { return kRuntimeVersion90c; }

private:
    static bool BackBufferFormat(D3DFORMAT f) { return f == D3DFMT_X8R8G8B8 || f == D3DFMT_A8R8G8B8; }

    GLADAPTER m_adapter;
    std::vector<D3DDISPLAYMODE> m_modes;
    int32_t m_depth;
};

// Makes the context on the caller's window when it is an OpenGL window, or else on a hidden window of
// the back buffer's size that the device owns and destroys.
HRESULT GLDIRECT3D::CreateDevice(uint32_t adapter, D3DDEVTYPE, HWND focusWindow, uint32_t, D3DPRESENT_PARAMETERS* pp,
                                 IDirect3DDevice9** device)
{
    if (!device || !pp || adapter != 0)
        return D3DERR_INVALIDCALL;
    *device = nullptr;
    if (pp->MultiSampleType != D3DMULTISAMPLE_NONE)
        return D3DERR_NOTAVAILABLE;
    auto* window = static_cast<SDL_Window*>(pp->hDeviceWindow ? pp->hDeviceWindow : focusWindow);
    const bool own = !window || !(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL);
    SetContextAttributes();
    if (own)
        window = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                  int(std::max(pp->BackBufferWidth, 1u)), int(std::max(pp->BackBufferHeight, 1u)),
                                  SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    // Any failure here undoes what was made, so a refused device leaves no window or context behind.
    if (!context || SDL_GL_MakeCurrent(window, context) != 0 || !g_GL.Load()) {
        if (context)
            SDL_GL_DeleteContext(context);
        if (own && window)
            SDL_DestroyWindow(window);
        return D3DERR_NOTAVAILABLE;
    }
    auto* d = new GLDEVICE(m_adapter, window, own, context);
    if (!d->Start(*pp)) {
        d->Release();
        return D3DERR_NOTAVAILABLE;
    }
    *device = d;
    return D3D_OK;
}

GLDEVICE* AsGl(IDirect3DDevice9* device) { return dynamic_cast<GLDEVICE*>(device); }

} // namespace

namespace {

std::string g_videoFallback; // why the display's driver gave way to the dummy one
std::string g_glUnavailable; // why the last probe found no GL

// Remembers the failed step with SDL's words for it.
void NoteGlFailure(const char* step)
{
    const char* why = SDL_GetError();
    g_glUnavailable = std::string(step) + " failed: " + (why && *why ? why : "no reason given");
}

} // namespace

const std::string& GlUnavailableReason() { return g_glUnavailable; }

void NoteVideoFallback(const std::string& reason) { g_videoFallback = reason; }

IDirect3D9* MakeGlDirect3D()
{
    g_glUnavailable.clear();
    if (!SDL_WasInit(SDL_INIT_VIDEO) || HeadlessDriver()) {
        g_glUnavailable = g_videoFallback;
        return nullptr;
    }
    SetContextAttributes();
    SDL_ClearError();
    SDL_Window* window = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 16, 16,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window) {
        NoteGlFailure("SDL_CreateWindow");
        return nullptr;
    }
    SDL_GLContext context = SDL_GL_CreateContext(window);
    GLADAPTER adapter;
    bool ok = false;
    if (!context)
        NoteGlFailure("SDL_GL_CreateContext");
    else if (SDL_GL_MakeCurrent(window, context) != 0)
        NoteGlFailure("SDL_GL_MakeCurrent");
    else if (!g_GL.Load())
        NoteGlFailure("loading the GL 3.3 functions");
    else
        ok = true;
    if (ok)
        ReadAdapter(&adapter);
    if (context) {
        SDL_GL_MakeCurrent(window, nullptr);
        SDL_GL_DeleteContext(context);
    }
    SDL_DestroyWindow(window);
    if (!ok)
        return nullptr;
    return new GLDIRECT3D(adapter, SdlDisplayModes(), SdlDesktopColorDepth());
}

HRESULT GlCompileShader(IDirect3DDevice9* device, const char* source, size_t length, const GLSLMACRO* macros,
                        const GLSLINCLUDE& include, const char* entry, const char* profile, ID3DXBuffer** code,
                        ID3DXBuffer** messages)
{
    GLDEVICE* d = AsGl(device);
    if (!d) {
        if (code)
            *code = nullptr;
        if (messages)
            *messages = nullptr;
        return D3DERR_INVALIDCALL;
    }
    return d->Compile(source, length, macros, include, entry, profile, code, messages);
}

std::vector<GLSLCONSTANT> GlConstantTable(ID3DXBuffer* code)
{
    GLSLSTAGE stage;
    std::string text;
    if (!code || !ReadGlCode(code->GetBufferPointer(), code->GetBufferSize(), &stage, &text))
        return {};
    return ListGlslConstants(text);
}

bool GlCodeIsSafe(const void* code, size_t size)
{
    if (!code || size < sizeof kGlCodeTag || std::memcmp(code, kGlCodeTag, sizeof kGlCodeTag) != 0)
        return true;
    GLSLSTAGE stage;
    std::string text;
    return ReadGlCode(code, size, &stage, &text);
}

HRESULT GlReadSurface(IDirect3DDevice9* device, IDirect3DSurface9* surface, std::vector<uint8_t>* bgra,
                      uint32_t* width, uint32_t* height)
{
    GLDEVICE* d = AsGl(device);
    return d ? d->ReadSurface(surface, bgra, width, height) : D3DERR_INVALIDCALL;
}

HRESULT GlCapturePresented(IDirect3DDevice9* device, std::vector<uint8_t>* bgra, uint32_t* width, uint32_t* height)
{
    GLDEVICE* d = AsGl(device);
    return d ? d->CapturePresented(bgra, width, height) : D3DERR_INVALIDCALL;
}

uint32_t GlTakeError(IDirect3DDevice9* device)
{
    GLDEVICE* d = AsGl(device);
    return d ? d->TakeError() : 0;
}

std::string GlLinkLog(IDirect3DDevice9* device)
{
    GLDEVICE* d = AsGl(device);
    return d ? d->linkLog : std::string();
}

} // namespace vossik
