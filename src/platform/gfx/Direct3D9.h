#pragma once
// Our own Direct3D 9-shaped device interface: the numeric values, records and calls the renderer
// needs, written from the documented behaviour. Two back ends stand behind it: the recording one
// (RecordingDevice.h: memory resources, scripted answers, a call log) and OpenGL (GlDevice.h).
//
// Threads: AddRef/Release are atomic on every object. Creating, locking and loading managed
// resources may happen on any thread (each resource locks its own memory); every other call is
// for the main thread.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace vossik {

using HRESULT = int32_t;
using D3DCOLOR = uint32_t;

inline constexpr HRESULT D3D_OK = 0;
inline constexpr HRESULT D3DERR_WRONGTEXTUREFORMAT = HRESULT(0x88760818u);
inline constexpr HRESULT D3DERR_NOTFOUND = HRESULT(0x88760866u);
inline constexpr HRESULT D3DERR_MOREDATA = HRESULT(0x88760867u);
inline constexpr HRESULT D3DERR_DEVICELOST = HRESULT(0x88760868u);
inline constexpr HRESULT D3DERR_DEVICENOTRESET = HRESULT(0x88760869u);
inline constexpr HRESULT D3DERR_NOTAVAILABLE = HRESULT(0x8876086Au);
inline constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = HRESULT(0x8876017Cu);
inline constexpr HRESULT D3DERR_INVALIDDEVICE = HRESULT(0x8876086Bu);
inline constexpr HRESULT D3DERR_INVALIDCALL = HRESULT(0x8876086Cu);
inline constexpr HRESULT D3DERR_DRIVERINTERNALERROR = HRESULT(0x88760827u);
inline constexpr HRESULT E_OUTOFMEMORY = HRESULT(0x8007000Eu);
inline constexpr HRESULT E_FAIL = HRESULT(0x80004005u);

inline bool FAILED(HRESULT hr) { return hr < 0; }
inline bool SUCCEEDED(HRESULT hr) { return hr >= 0; }

inline constexpr uint32_t D3D_SDK_VERSION = 32;
inline constexpr uint32_t D3DADAPTER_DEFAULT = 0;

constexpr uint32_t MakeFourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

enum D3DFORMAT : uint32_t {
    D3DFMT_UNKNOWN = 0,
    D3DFMT_R8G8B8 = 20,
    D3DFMT_A8R8G8B8 = 21,
    D3DFMT_X8R8G8B8 = 22,
    D3DFMT_R5G6B5 = 23,
    D3DFMT_X1R5G5B5 = 24,
    D3DFMT_A1R5G5B5 = 25,
    D3DFMT_A4R4G4B4 = 26,
    D3DFMT_A8 = 28,
    D3DFMT_A8B8G8R8 = 32,
    D3DFMT_X8B8G8R8 = 33,
    D3DFMT_G16R16 = 34,
    D3DFMT_A2R10G10B10 = 35,
    D3DFMT_A16B16G16R16 = 36,
    D3DFMT_L8 = 50,
    D3DFMT_A8L8 = 51,
    D3DFMT_V8U8 = 60,
    D3DFMT_Q8W8V8U8 = 63,
    D3DFMT_D16_LOCKABLE = 70,
    D3DFMT_D32 = 71,
    D3DFMT_D15S1 = 73,
    D3DFMT_D24S8 = 75,
    D3DFMT_D24X8 = 77,
    D3DFMT_D24X4S4 = 79,
    D3DFMT_D16 = 80,
    D3DFMT_D32F_LOCKABLE = 82,
    D3DFMT_D24FS8 = 83,
    D3DFMT_INDEX16 = 101,
    D3DFMT_INDEX32 = 102,
    D3DFMT_R16F = 111,
    D3DFMT_G16R16F = 112,
    D3DFMT_A16B16G16R16F = 113,
    D3DFMT_R32F = 114,
    D3DFMT_G32R32F = 115,
    D3DFMT_A32B32G32R32F = 116,
    D3DFMT_DXT1 = MakeFourCC('D', 'X', 'T', '1'),
    D3DFMT_DXT3 = MakeFourCC('D', 'X', 'T', '3'),
    D3DFMT_DXT5 = MakeFourCC('D', 'X', 'T', '5'),
    D3DFMT_R2VB = MakeFourCC('R', '2', 'V', 'B'), // render-to-vertex-buffer extension of some drivers
};

enum D3DDEVTYPE : uint32_t { D3DDEVTYPE_HAL = 1, D3DDEVTYPE_REF = 2, D3DDEVTYPE_SW = 3 };

enum D3DRESOURCETYPE : uint32_t {
    D3DRTYPE_SURFACE = 1,
    D3DRTYPE_VOLUME = 2,
    D3DRTYPE_TEXTURE = 3,
    D3DRTYPE_VOLUMETEXTURE = 4,
    D3DRTYPE_CUBETEXTURE = 5,
    D3DRTYPE_VERTEXBUFFER = 6,
    D3DRTYPE_INDEXBUFFER = 7,
};

enum D3DPOOL : uint32_t { D3DPOOL_DEFAULT = 0, D3DPOOL_MANAGED = 1, D3DPOOL_SYSTEMMEM = 2, D3DPOOL_SCRATCH = 3 };

enum D3DMULTISAMPLE_TYPE : uint32_t { D3DMULTISAMPLE_NONE = 0, D3DMULTISAMPLE_2_SAMPLES = 2, D3DMULTISAMPLE_4_SAMPLES = 4 };

enum D3DSWAPEFFECT : uint32_t { D3DSWAPEFFECT_DISCARD = 1, D3DSWAPEFFECT_FLIP = 2, D3DSWAPEFFECT_COPY = 3 };

enum D3DBACKBUFFER_TYPE : uint32_t { D3DBACKBUFFER_TYPE_MONO = 0 };

enum D3DPRIMITIVETYPE : uint32_t {
    D3DPT_POINTLIST = 1,
    D3DPT_LINELIST = 2,
    D3DPT_LINESTRIP = 3,
    D3DPT_TRIANGLELIST = 4,
    D3DPT_TRIANGLESTRIP = 5,
    D3DPT_TRIANGLEFAN = 6,
};

enum D3DTRANSFORMSTATETYPE : uint32_t {
    D3DTS_VIEW = 2,
    D3DTS_PROJECTION = 3,
    D3DTS_TEXTURE0 = 16,
    D3DTS_TEXTURE1 = 17,
    D3DTS_TEXTURE3 = 19,
    D3DTS_WORLD = 256,
};

// Texture-stage states of the fixed pipeline and their values.
inline constexpr uint32_t D3DTSS_TEXCOORDINDEX = 11;
inline constexpr uint32_t D3DTSS_TEXTURETRANSFORMFLAGS = 24;
inline constexpr uint32_t D3DTSS_TCI_CAMERASPACENORMAL = 0x00010000;
inline constexpr uint32_t D3DTSS_TCI_CAMERASPACEPOSITION = 0x00020000;
inline constexpr uint32_t D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR = 0x00030000;
inline constexpr uint32_t D3DTTFF_COUNT2 = 2;
inline constexpr uint32_t D3DTTFF_COUNT3 = 3;
inline constexpr uint32_t D3DTTFF_PROJECTED = 256;
inline constexpr uint32_t D3DTSS_COLOROP = 1;
inline constexpr uint32_t D3DTSS_COLORARG1 = 2;
inline constexpr uint32_t D3DTSS_COLORARG2 = 3;
inline constexpr uint32_t D3DTSS_ALPHAOP = 4;
inline constexpr uint32_t D3DTSS_ALPHAARG1 = 5;
inline constexpr uint32_t D3DTSS_ALPHAARG2 = 6;
// Stage operations.
inline constexpr uint32_t D3DTOP_DISABLE = 1;
inline constexpr uint32_t D3DTOP_SELECTARG1 = 2;
inline constexpr uint32_t D3DTOP_SELECTARG2 = 3;
inline constexpr uint32_t D3DTOP_MODULATE = 4;
inline constexpr uint32_t D3DTOP_MODULATE2X = 5;
inline constexpr uint32_t D3DTOP_ADD = 7;
// Stage arguments.
inline constexpr uint32_t D3DTA_DIFFUSE = 0;
inline constexpr uint32_t D3DTA_CURRENT = 1;
inline constexpr uint32_t D3DTA_TEXTURE = 2;
inline constexpr uint32_t D3DTA_TFACTOR = 3;

// The fixed pipeline's material: colours (r, g, b, a each) and the specular power.
struct D3DMATERIAL9 {
    float diffuse[4];
    float ambient[4];
    float specular[4];
    float emissive[4];
    float power;
};

enum D3DLIGHTTYPE : uint32_t { D3DLIGHT_POINT = 1, D3DLIGHT_SPOT = 2, D3DLIGHT_DIRECTIONAL = 3 };

struct D3DCOLORVALUE {
    float r = 0, g = 0, b = 0, a = 0;
};

struct D3DVECTOR {
    float x = 0, y = 0, z = 0;
};

// One light of the fixed pipeline; angles in radians.
struct D3DLIGHT9 {
    D3DLIGHTTYPE Type = D3DLIGHT_DIRECTIONAL;
    D3DCOLORVALUE Diffuse;
    D3DCOLORVALUE Specular;
    D3DCOLORVALUE Ambient;
    D3DVECTOR Position;
    D3DVECTOR Direction;
    float Range = 0;
    float Falloff = 0;
    float Attenuation0 = 0;
    float Attenuation1 = 0;
    float Attenuation2 = 0;
    float Theta = 0;
    float Phi = 0;
};

// Render states; the renderer's cached setters use these.
enum D3DRENDERSTATETYPE : uint32_t {
    D3DRS_ZENABLE = 7,
    D3DRS_FILLMODE = 8,
    D3DRS_SHADEMODE = 9,
    D3DRS_ZWRITEENABLE = 14,
    D3DRS_ALPHATESTENABLE = 15,
    D3DRS_SRCBLEND = 19,
    D3DRS_DESTBLEND = 20,
    D3DRS_CULLMODE = 22,
    D3DRS_ZFUNC = 23,
    D3DRS_ALPHAREF = 24,
    D3DRS_ALPHAFUNC = 25,
    D3DRS_DITHERENABLE = 26,
    D3DRS_ALPHABLENDENABLE = 27,
    D3DRS_FOGENABLE = 28,
    D3DRS_SPECULARENABLE = 29,
    D3DRS_FOGCOLOR = 34,
    D3DRS_FOGTABLEMODE = 35,
    D3DRS_FOGSTART = 36,
    D3DRS_FOGEND = 37,
    D3DRS_FOGDENSITY = 38,
    D3DRS_STENCILENABLE = 52,
    D3DRS_STENCILFUNC = 56,
    D3DRS_STENCILREF = 57,
    D3DRS_TEXTUREFACTOR = 60,
    D3DRS_LIGHTING = 137,
    D3DRS_AMBIENT = 139,
    D3DRS_FOGVERTEXMODE = 140,
    D3DRS_COLORVERTEX = 141,
    D3DRS_NORMALIZENORMALS = 143,
    D3DRS_CLIPPLANEENABLE = 152, // bit i enables user clip plane i
    D3DRS_POINTSIZE = 154,
    D3DRS_COLORWRITEENABLE = 168,
    D3DRS_BLENDOP = 171,
    D3DRS_SCISSORTESTENABLE = 174,
    D3DRS_SRGBWRITEENABLE = 194,
    D3DRS_SEPARATEALPHABLENDENABLE = 206,
};

inline constexpr uint32_t kMaxRenderStates = 256;

// Usage bits.
inline constexpr uint32_t D3DUSAGE_RENDERTARGET = 0x00000001;
inline constexpr uint32_t D3DUSAGE_DEPTHSTENCIL = 0x00000002;
inline constexpr uint32_t D3DUSAGE_WRITEONLY = 0x00000008;
inline constexpr uint32_t D3DUSAGE_SOFTWAREPROCESSING = 0x00000010;
inline constexpr uint32_t D3DUSAGE_DYNAMIC = 0x00000200;
inline constexpr uint32_t D3DUSAGE_AUTOGENMIPMAP = 0x00000400;
inline constexpr uint32_t D3DUSAGE_QUERY_VERTEXTEXTURE = 0x00100000;

// Device creation flags.
inline constexpr uint32_t D3DCREATE_MULTITHREADED = 0x00000004;
inline constexpr uint32_t D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x00000020;
inline constexpr uint32_t D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x00000040;

// Clear flags.
inline constexpr uint32_t D3DCLEAR_TARGET = 0x1;
inline constexpr uint32_t D3DCLEAR_ZBUFFER = 0x2;
inline constexpr uint32_t D3DCLEAR_STENCIL = 0x4;

// Lock flags.
inline constexpr uint32_t D3DLOCK_READONLY = 0x00000010;
inline constexpr uint32_t D3DLOCK_NOOVERWRITE = 0x00001000;
inline constexpr uint32_t D3DLOCK_DISCARD = 0x00002000;

inline constexpr uint32_t D3DPRESENT_INTERVAL_DEFAULT = 0;
inline constexpr uint32_t D3DSGR_NO_CALIBRATION = 0;

struct RECT {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct D3DDISPLAYMODE {
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t RefreshRate = 0;
    D3DFORMAT Format = D3DFMT_UNKNOWN;
};

struct D3DADAPTER_IDENTIFIER9 {
    char Driver[512] = {};
    char Description[512] = {};
    char DeviceName[32] = {};
    int64_t DriverVersion = 0;
    uint32_t VendorId = 0;
    uint32_t DeviceId = 0;
    uint32_t SubSysId = 0;
    uint32_t Revision = 0;
    uint32_t WHQLLevel = 0;
};

// The capability fields the engine reads; a shader version word is 0xFFFE0000 (vertex) or
// 0xFFFF0000 (pixel) with the major version in bits 8 to 15 and the minor in bits 0 to 7.
struct D3DCAPS9 {
    D3DDEVTYPE DeviceType = D3DDEVTYPE_HAL;
    uint32_t AdapterOrdinal = 0;
    uint32_t Caps = 0;
    uint32_t Caps2 = 0;
    uint32_t DevCaps = 0;
    uint32_t PrimitiveMiscCaps = 0;
    uint32_t RasterCaps = 0;
    uint32_t TextureCaps = 0;
    uint32_t MaxTextureWidth = 0;
    uint32_t MaxTextureHeight = 0;
    uint32_t MaxVolumeExtent = 0;
    uint32_t MaxAnisotropy = 0;
    uint32_t MaxTextureBlendStages = 0;
    uint32_t MaxSimultaneousTextures = 0;
    uint32_t MaxActiveLights = 0;
    uint32_t MaxStreams = 0;
    uint32_t MaxPrimitiveCount = 0;
    uint32_t MaxVertexIndex = 0;
    uint32_t VertexShaderVersion = 0;
    uint32_t MaxVertexShaderConst = 0;
    uint32_t PixelShaderVersion = 0;
    uint32_t NumSimultaneousRTs = 0;
};

constexpr uint32_t D3DVS_VERSION(uint32_t major, uint32_t minor) { return 0xFFFE0000u | major << 8 | minor; }
constexpr uint32_t D3DPS_VERSION(uint32_t major, uint32_t minor) { return 0xFFFF0000u | major << 8 | minor; }

// Opaque window handle: the SDL window, or null when headless.
using HWND = void*;

struct D3DPRESENT_PARAMETERS {
    uint32_t BackBufferWidth = 0;
    uint32_t BackBufferHeight = 0;
    D3DFORMAT BackBufferFormat = D3DFMT_UNKNOWN;
    uint32_t BackBufferCount = 0;
    D3DMULTISAMPLE_TYPE MultiSampleType = D3DMULTISAMPLE_NONE;
    uint32_t MultiSampleQuality = 0;
    D3DSWAPEFFECT SwapEffect = D3DSWAPEFFECT(0);
    HWND hDeviceWindow = nullptr;
    int32_t Windowed = 0;
    int32_t EnableAutoDepthStencil = 0;
    D3DFORMAT AutoDepthStencilFormat = D3DFMT_UNKNOWN;
    uint32_t Flags = 0;
    uint32_t FullScreen_RefreshRateInHz = 0;
    uint32_t PresentationInterval = 0;
};

struct D3DGAMMARAMP {
    uint16_t red[256] = {};
    uint16_t green[256] = {};
    uint16_t blue[256] = {};
};

struct D3DVIEWPORT9 {
    uint32_t X = 0, Y = 0, Width = 0, Height = 0;
    float MinZ = 0, MaxZ = 1;
};

struct D3DLOCKED_RECT {
    int32_t Pitch = 0;
    void* pBits = nullptr;
};

struct D3DSURFACE_DESC {
    D3DFORMAT Format = D3DFMT_UNKNOWN;
    D3DRESOURCETYPE Type = D3DRTYPE_SURFACE;
    uint32_t Usage = 0;
    D3DPOOL Pool = D3DPOOL_DEFAULT;
    D3DMULTISAMPLE_TYPE MultiSampleType = D3DMULTISAMPLE_NONE;
    uint32_t MultiSampleQuality = 0;
    uint32_t Width = 0;
    uint32_t Height = 0;
};

struct D3DVERTEXBUFFER_DESC {
    D3DFORMAT Format = D3DFMT_UNKNOWN;
    D3DRESOURCETYPE Type = D3DRTYPE_VERTEXBUFFER;
    uint32_t Usage = 0;
    D3DPOOL Pool = D3DPOOL_DEFAULT;
    uint32_t Size = 0;
    uint32_t FVF = 0;
};

struct D3DVERTEXELEMENT9 {
    uint16_t Stream = 0;
    uint16_t Offset = 0;
    uint8_t Type = 0;
    uint8_t Method = 0;
    uint8_t Usage = 0;
    uint8_t UsageIndex = 0;
};
inline constexpr D3DVERTEXELEMENT9 D3DDECL_END{0xFF, 0, 17, 0, 0, 0};

// Base of every interface object: an atomic reference count; the last Release deletes.
class IUnknown9 {
public:
    IUnknown9(const IUnknown9&) = delete;
    IUnknown9& operator=(const IUnknown9&) = delete;
    virtual uint32_t AddRef() { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    // Back ends may override to observe the call; they end in IUnknown9::Release.
    virtual uint32_t Release()
    {
        const uint32_t left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    IUnknown9() = default;
    virtual ~IUnknown9() = default;

private:
    std::atomic<uint32_t> m_refs{1};
};

class IDirect3DResource9 : public IUnknown9 {
public:
    virtual D3DRESOURCETYPE GetType() const = 0;
};

class IDirect3DSurface9 : public IDirect3DResource9 {
public:
    D3DRESOURCETYPE GetType() const override { return D3DRTYPE_SURFACE; }
    virtual HRESULT GetDesc(D3DSURFACE_DESC* desc) = 0;
    // rect null: the whole surface; a rectangle outside the surface gives D3DERR_INVALIDCALL.
    virtual HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags) = 0;
    virtual HRESULT UnlockRect() = 0;
};

class IDirect3DBaseTexture9 : public IDirect3DResource9 {
public:
    virtual uint32_t GetLevelCount() = 0;
};

class IDirect3DTexture9 : public IDirect3DBaseTexture9 {
public:
    D3DRESOURCETYPE GetType() const override { return D3DRTYPE_TEXTURE; }
    virtual HRESULT GetLevelDesc(uint32_t level, D3DSURFACE_DESC* desc) = 0;
    // The caller owns one reference to the surface it receives.
    virtual HRESULT GetSurfaceLevel(uint32_t level, IDirect3DSurface9** surface) = 0;
    virtual HRESULT LockRect(uint32_t level, D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags) = 0;
    virtual HRESULT UnlockRect(uint32_t level) = 0;
};

// Faces of a cube texture, in the order the device keeps them. Seen from the centre along the
// face's axis, a face's row 0 lies towards +Y on the four side faces, towards -Z on +Y and towards
// +Z on -Y.
enum D3DCUBEMAP_FACES : uint32_t {
    D3DCUBEMAP_FACE_POSITIVE_X = 0,
    D3DCUBEMAP_FACE_NEGATIVE_X = 1,
    D3DCUBEMAP_FACE_POSITIVE_Y = 2,
    D3DCUBEMAP_FACE_NEGATIVE_Y = 3,
    D3DCUBEMAP_FACE_POSITIVE_Z = 4,
    D3DCUBEMAP_FACE_NEGATIVE_Z = 5,
};
inline constexpr uint32_t kCubeFaces = 6;

// A box of texels: Left..Right, Top..Bottom, Front..Back, each end exclusive.
struct D3DBOX {
    uint32_t Left = 0, Top = 0, Right = 0, Bottom = 0, Front = 0, Back = 0;
};

struct D3DLOCKED_BOX {
    int32_t RowPitch = 0;
    int32_t SlicePitch = 0;
    void* pBits = nullptr;
};

struct D3DVOLUME_DESC {
    D3DFORMAT Format = D3DFMT_UNKNOWN;
    D3DRESOURCETYPE Type = D3DRTYPE_VOLUME;
    uint32_t Usage = 0;
    D3DPOOL Pool = D3DPOOL_DEFAULT;
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t Depth = 0;
};

// One level of a volume texture: slices of rows (block formats: rows of 4 x 4 blocks per slice).
class IDirect3DVolume9 : public IDirect3DResource9 {
public:
    D3DRESOURCETYPE GetType() const override { return D3DRTYPE_VOLUME; }
    virtual HRESULT GetDesc(D3DVOLUME_DESC* desc) = 0;
    // box null: the whole level; a box outside it, empty, or (block formats) not on block edges
    // gives D3DERR_INVALIDCALL, as does a second lock before the unlock.
    virtual HRESULT LockBox(D3DLOCKED_BOX* locked, const D3DBOX* box, uint32_t flags) = 0;
    virtual HRESULT UnlockBox() = 0;
};

// Six square faces with the same level chain. A face surface of a render-target cube texture can
// be set as a render target.
class IDirect3DCubeTexture9 : public IDirect3DBaseTexture9 {
public:
    D3DRESOURCETYPE GetType() const override { return D3DRTYPE_CUBETEXTURE; }
    virtual HRESULT GetLevelDesc(uint32_t level, D3DSURFACE_DESC* desc) = 0;
    // The caller owns one reference to the surface it receives.
    virtual HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, uint32_t level, IDirect3DSurface9** surface) = 0;
    virtual HRESULT LockRect(D3DCUBEMAP_FACES face, uint32_t level, D3DLOCKED_RECT* locked, const RECT* rect,
                             uint32_t flags) = 0;
    virtual HRESULT UnlockRect(D3DCUBEMAP_FACES face, uint32_t level) = 0;
};

class IDirect3DVolumeTexture9 : public IDirect3DBaseTexture9 {
public:
    D3DRESOURCETYPE GetType() const override { return D3DRTYPE_VOLUMETEXTURE; }
    virtual HRESULT GetLevelDesc(uint32_t level, D3DVOLUME_DESC* desc) = 0;
    // The caller owns one reference to the volume it receives.
    virtual HRESULT GetVolumeLevel(uint32_t level, IDirect3DVolume9** volume) = 0;
    virtual HRESULT LockBox(uint32_t level, D3DLOCKED_BOX* locked, const D3DBOX* box, uint32_t flags) = 0;
    virtual HRESULT UnlockBox(uint32_t level) = 0;
};

class IDirect3DVertexBuffer9 : public IDirect3DResource9 {
public:
    D3DRESOURCETYPE GetType() const override { return D3DRTYPE_VERTEXBUFFER; }
    // size 0 locks from offset to the end; a range outside the buffer gives D3DERR_INVALIDCALL.
    virtual HRESULT Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) = 0;
    virtual HRESULT Unlock() = 0;
    virtual HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) = 0;
};

class IDirect3DIndexBuffer9 : public IDirect3DResource9 {
public:
    D3DRESOURCETYPE GetType() const override { return D3DRTYPE_INDEXBUFFER; }
    virtual HRESULT Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) = 0;
    virtual HRESULT Unlock() = 0;
    virtual HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) = 0;
};

class IDirect3DVertexDeclaration9 : public IUnknown9 {};
class IDirect3DVertexShader9 : public IUnknown9 {};
class IDirect3DPixelShader9 : public IUnknown9 {};

// A byte blob: compiled shader code or compiler messages.
class ID3DXBuffer : public IUnknown9 {
public:
    virtual void* GetBufferPointer() = 0;
    virtual uint32_t GetBufferSize() = 0;
};

class IDirect3DDevice9 : public IUnknown9 {
public:
    virtual HRESULT TestCooperativeLevel() = 0;
    virtual HRESULT Reset(D3DPRESENT_PARAMETERS* parameters) = 0;
    virtual HRESULT Present(const RECT* source, const RECT* dest, HWND window, const void* dirtyRegion) = 0;
    virtual HRESULT GetBackBuffer(uint32_t swapChain, uint32_t index, D3DBACKBUFFER_TYPE type,
                                  IDirect3DSurface9** surface) = 0;
    virtual HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) = 0;
    virtual HRESULT GetDeviceCaps(D3DCAPS9* caps) = 0;
    virtual void SetGammaRamp(uint32_t swapChain, uint32_t flags, const D3DGAMMARAMP* ramp) = 0;
    virtual void GetGammaRamp(uint32_t swapChain, D3DGAMMARAMP* ramp) = 0;

    virtual HRESULT CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, D3DFORMAT format,
                                  D3DPOOL pool, IDirect3DTexture9** texture, void* shared) = 0;
    virtual HRESULT CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, D3DPOOL pool,
                                       IDirect3DVertexBuffer9** buffer, void* shared) = 0;
    virtual HRESULT CreateIndexBuffer(uint32_t length, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DIndexBuffer9** buffer, void* shared) = 0;
    virtual HRESULT CreateRenderTarget(uint32_t width, uint32_t height, D3DFORMAT format,
                                       D3DMULTISAMPLE_TYPE multiSample, uint32_t quality, int32_t lockable,
                                       IDirect3DSurface9** surface, void* shared) = 0;
    virtual HRESULT CreateDepthStencilSurface(uint32_t width, uint32_t height, D3DFORMAT format,
                                              D3DMULTISAMPLE_TYPE multiSample, uint32_t quality, int32_t discard,
                                              IDirect3DSurface9** surface, void* shared) = 0;
    virtual HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** decl) = 0;
    virtual HRESULT CreateVertexShader(const uint32_t* function, IDirect3DVertexShader9** shader) = 0;
    virtual HRESULT CreatePixelShader(const uint32_t* function, IDirect3DPixelShader9** shader) = 0;

    virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, uint32_t value) = 0;
    virtual HRESULT GetRenderState(D3DRENDERSTATETYPE state, uint32_t* value) = 0;
    virtual HRESULT SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) = 0;
    virtual HRESULT SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) = 0;
    // The fixed pipeline's material; a back end without that pipeline takes it and does nothing.
    virtual HRESULT SetMaterial(const D3DMATERIAL9* material) { return material ? D3D_OK : D3DERR_INVALIDCALL; }
    virtual HRESULT SetTexture(uint32_t stage, IDirect3DBaseTexture9* texture) = 0;
    virtual HRESULT SetStreamSource(uint32_t stream, IDirect3DVertexBuffer9* buffer, uint32_t offset,
                                    uint32_t stride) = 0;
    virtual HRESULT SetIndices(IDirect3DIndexBuffer9* indices) = 0;
    virtual HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* decl) = 0;
    virtual HRESULT SetFVF(uint32_t fvf) = 0;
    virtual HRESULT SetVertexShader(IDirect3DVertexShader9* shader) = 0;
    virtual HRESULT SetPixelShader(IDirect3DPixelShader9* shader) = 0;
    virtual HRESULT SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count4) = 0;
    virtual HRESULT SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count4) = 0;
    virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const float* matrix16) = 0;
    virtual HRESULT SetViewport(const D3DVIEWPORT9* viewport) = 0;
    virtual HRESULT SetRenderTarget(uint32_t index, IDirect3DSurface9* surface) = 0;
    virtual HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) = 0;

    virtual HRESULT Clear(uint32_t count, const RECT* rects, uint32_t flags, D3DCOLOR color, float z,
                          uint32_t stencil) = 0;
    virtual HRESULT BeginScene() = 0;
    virtual HRESULT EndScene() = 0;
    virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, uint32_t startVertex, uint32_t primitiveCount) = 0;
    virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t baseVertex, uint32_t minIndex,
                                         uint32_t vertexCount, uint32_t startIndex, uint32_t primitiveCount) = 0;
    virtual HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, uint32_t primitiveCount, const void* vertices,
                                    uint32_t stride) = 0;

    // Shader-compile entry point (behind the compile helper): code on success, messages on failure.
    virtual HRESULT CompileShader(const char* source, size_t length, const char* entry, const char* profile,
                                  ID3DXBuffer** code, ID3DXBuffer** messages) = 0;
    // The best pixel-shader profile name of the device ("ps_2_0", "ps_2_a", "ps_2_b", "ps_3_0").
    virtual const char* GetPixelShaderProfile() = 0;
    // Places the device's own cursor at client pixels; a back end without one ignores it.
    virtual void SetCursorPosition(int32_t x, int32_t y, uint32_t flags) {}
    // Copies a rectangle of one surface into a rectangle of a render target, scaled with filter
    // D3DTEXF_POINT (1) or D3DTEXF_LINEAR (2); null rectangles mean whole surfaces.
    virtual HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                const RECT* destRect, uint32_t filter)
    {
        return D3DERR_INVALIDCALL;
    }
    // User clip plane 0..5 (a, b, c, d) in clip space: points with a x + b y + c z + d w < 0 are
    // cut while its D3DRS_CLIPPLANEENABLE bit is set. A back end without clipping ignores it.
    virtual HRESULT SetClipPlane(uint32_t index, const float* plane) { return index < 6 && plane ? D3D_OK : D3DERR_INVALIDCALL; }
    // Fixed-pipeline light index (0..7) and its switch; a back end that draws with programs only
    // accepts and ignores them.
    virtual HRESULT SetLight(uint32_t index, const D3DLIGHT9* light) { return index < 8 && light ? D3D_OK : D3DERR_INVALIDCALL; }
    virtual HRESULT LightEnable(uint32_t index, int32_t enable) { return index < 8 ? D3D_OK : D3DERR_INVALIDCALL; }
    // Indexed primitives from memory (index format D3DFMT_INDEX16 or D3DFMT_INDEX32). Like the
    // other memory draw, it leaves stream 0 and the indices unset.
    virtual HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, uint32_t minIndex, uint32_t vertexCount,
                                           uint32_t primitiveCount, const void* indices, D3DFORMAT indexFormat,
                                           const void* vertices, uint32_t stride)
    {
        return D3DERR_INVALIDCALL;
    }
    // A cube texture of edge x edge faces and a volume texture of width x height x depth; levels 0
    // means the whole chain down to 1 x 1 (x 1). A back end without them answers
    // D3DERR_NOTAVAILABLE.
    virtual HRESULT CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DCubeTexture9** texture, void* shared)
    {
        return D3DERR_NOTAVAILABLE;
    }
    virtual HRESULT CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                                        uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DVolumeTexture9** texture, void* shared)
    {
        return D3DERR_NOTAVAILABLE;
    }
};

class IDirect3D9 : public IUnknown9 {
public:
    virtual uint32_t GetAdapterCount() = 0;
    virtual HRESULT GetAdapterIdentifier(uint32_t adapter, uint32_t flags, D3DADAPTER_IDENTIFIER9* identifier) = 0;
    virtual uint32_t GetAdapterModeCount(uint32_t adapter, D3DFORMAT format) = 0;
    virtual HRESULT EnumAdapterModes(uint32_t adapter, D3DFORMAT format, uint32_t mode, D3DDISPLAYMODE* out) = 0;
    virtual HRESULT CheckDeviceType(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT displayFormat,
                                    D3DFORMAT backBufferFormat, int32_t windowed) = 0;
    virtual HRESULT CheckDeviceFormat(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, uint32_t usage,
                                      D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) = 0;
    virtual HRESULT CheckDepthStencilMatch(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                           D3DFORMAT renderTargetFormat, D3DFORMAT depthFormat) = 0;
    virtual HRESULT CheckDeviceMultiSampleType(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT surfaceFormat,
                                               int32_t windowed, D3DMULTISAMPLE_TYPE samples,
                                               uint32_t* qualityLevels) = 0;
    virtual HRESULT GetDeviceCaps(uint32_t adapter, D3DDEVTYPE type, D3DCAPS9* caps) = 0;
    virtual HRESULT CreateDevice(uint32_t adapter, D3DDEVTYPE type, HWND focusWindow, uint32_t behaviorFlags,
                                 D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device) = 0;

    // Display facts that Windows gives through other services, kept beside the adapters so that
    // one back end answers all of them: the desktop colour depth in bits (16 without a display)
    // and the installed runtime version as (major << 16 | minor << 8 | revision letter - 'a' + 1),
    // 0 when unknown.
    virtual int32_t GetDesktopColorDepth() = 0;
    virtual uint32_t GetRuntimeVersion() = 0;
};

// Version word of runtime 9.0c.
inline constexpr uint32_t kRuntimeVersion90c = 9u << 16 | 0u << 8 | 3u;

// Makes the process's Direct3D object: the OpenGL back end (GlDevice.h) when SDL's video runs on
// a display that gives a 3.3 core context; otherwise the recording back end with logging off (a
// null device), listing SDL's display modes (a fixed list without a display) and accepting every
// format.
// Tests may replace the maker; null restores the default.
using DIRECT3DMAKER = IDirect3D9* (*)();
IDirect3D9* Direct3DCreate9(uint32_t sdkVersion);
void SetDirect3DMaker(DIRECT3DMAKER maker);

// ---- Vertex declarations, fixed-function vertex codes and the cached states of the renderer ----

enum D3DDECLTYPE : uint8_t {
    D3DDECLTYPE_FLOAT1 = 0,
    D3DDECLTYPE_FLOAT2 = 1,
    D3DDECLTYPE_FLOAT3 = 2,
    D3DDECLTYPE_FLOAT4 = 3,
    D3DDECLTYPE_D3DCOLOR = 4,
    D3DDECLTYPE_UBYTE4 = 5,
    D3DDECLTYPE_UNUSED = 17,
};

enum D3DDECLUSAGE : uint8_t {
    D3DDECLUSAGE_POSITION = 0,
    D3DDECLUSAGE_BLENDWEIGHT = 1,
    D3DDECLUSAGE_BLENDINDICES = 2,
    D3DDECLUSAGE_NORMAL = 3,
    D3DDECLUSAGE_PSIZE = 4,
    D3DDECLUSAGE_TEXCOORD = 5,
    D3DDECLUSAGE_TANGENT = 6,
    D3DDECLUSAGE_BINORMAL = 7,
    D3DDECLUSAGE_POSITIONT = 9,
    D3DDECLUSAGE_COLOR = 10,
};

inline constexpr uint8_t D3DDECLMETHOD_DEFAULT = 0;

// Fixed-function vertex code bits.
inline constexpr uint32_t D3DFVF_XYZ = 0x002;
inline constexpr uint32_t D3DFVF_NORMAL = 0x010;
inline constexpr uint32_t D3DFVF_DIFFUSE = 0x040;  // colour 0
inline constexpr uint32_t D3DFVF_SPECULAR = 0x080; // colour 1
inline constexpr uint32_t D3DFVF_TEXCOUNT_SHIFT = 8; // number of two-float coordinate sets

// Render states beyond the first list.
inline constexpr D3DRENDERSTATETYPE D3DRS_SPECULARMATERIALSOURCE = D3DRENDERSTATETYPE(148);
inline constexpr D3DRENDERSTATETYPE D3DRS_VERTEXBLEND = D3DRENDERSTATETYPE(151);
inline constexpr D3DRENDERSTATETYPE D3DRS_POINTSPRITEENABLE = D3DRENDERSTATETYPE(156);
inline constexpr D3DRENDERSTATETYPE D3DRS_TWEENFACTOR = D3DRENDERSTATETYPE(170);

// Sampler state types.
inline constexpr uint32_t D3DSAMP_ADDRESSU = 1;
inline constexpr uint32_t D3DSAMP_ADDRESSV = 2;
inline constexpr uint32_t D3DSAMP_BORDERCOLOR = 4;
inline constexpr uint32_t D3DSAMP_MAGFILTER = 5;
inline constexpr uint32_t D3DSAMP_MINFILTER = 6;
inline constexpr uint32_t D3DSAMP_MIPFILTER = 7;
inline constexpr uint32_t D3DSAMP_MAXANISOTROPY = 10;

// Sampler values.
inline constexpr uint32_t D3DTEXF_NONE = 0;
inline constexpr uint32_t D3DTEXF_POINT = 1;
inline constexpr uint32_t D3DTEXF_LINEAR = 2;
inline constexpr uint32_t D3DTEXF_ANISOTROPIC = 3;
inline constexpr uint32_t D3DTADDRESS_WRAP = 1;
inline constexpr uint32_t D3DTADDRESS_MIRROR = 2;
inline constexpr uint32_t D3DTADDRESS_CLAMP = 3;
inline constexpr uint32_t D3DTADDRESS_BORDER = 4;

// Render-state values.
inline constexpr uint32_t D3DBLEND_ZERO = 1;
inline constexpr uint32_t D3DBLEND_ONE = 2;
inline constexpr uint32_t D3DBLEND_SRCALPHA = 5;
inline constexpr uint32_t D3DBLEND_INVSRCALPHA = 6;
inline constexpr uint32_t D3DBLEND_DESTCOLOR = 9;
inline constexpr uint32_t D3DCULL_NONE = 1;
inline constexpr uint32_t D3DCULL_CW = 2;
inline constexpr uint32_t D3DCULL_CCW = 3;
inline constexpr uint32_t D3DCMP_NEVER = 1;
inline constexpr uint32_t D3DCMP_LESSEQUAL = 4;
inline constexpr uint32_t D3DCMP_GREATER = 5;
inline constexpr uint32_t D3DFILL_WIREFRAME = 2;
inline constexpr uint32_t D3DFILL_SOLID = 3;
inline constexpr uint32_t D3DMCS_MATERIAL = 0;
inline constexpr uint32_t D3DVBF_DISABLE = 0;
inline constexpr uint32_t D3DVBF_TWEENING = 255;
inline constexpr uint32_t D3DFOG_LINEAR = 3;

// Samplers beyond the 16 pixel stages: the displacement map and the vertex samplers.
inline constexpr uint32_t D3DDMAPSAMPLER = 256;
inline constexpr uint32_t D3DVERTEXTEXTURESAMPLER0 = 257; // to 260

// Raster capability bits (D3DCAPS9::RasterCaps).
inline constexpr uint32_t D3DPRASTERCAPS_FOGTABLE = 0x00000100;
inline constexpr uint32_t D3DPRASTERCAPS_ZFOG = 0x00200000;

} // namespace vossik
