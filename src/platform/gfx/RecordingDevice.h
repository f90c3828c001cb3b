#pragma once
// The recording back end of the device interface. Resources live in memory; every answer can be
// scripted per adapter (modes, format checks, description, capabilities, desktop depth, runtime
// version) and per call (a queue of results); every call appends one record with its arguments,
// draws with a snapshot of the bound state. With logging off it is the program's null device.
#include "platform/gfx/Direct3D9.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vossik {

// The state a draw ran with, copied at the draw.
struct RECORDEDSTATE {
    std::map<uint32_t, uint32_t> renderStates; // only states that were set
    const void* textures[16] = {};
    const void* streamSource = nullptr;
    uint32_t streamOffset = 0, streamStride = 0;
    const void* indices = nullptr;
    const void* declaration = nullptr;
    const void* vertexShader = nullptr;
    const void* pixelShader = nullptr;
    const void* renderTarget = nullptr;
    D3DVIEWPORT9 viewport;
};

// One call: its name, its arguments as numbers (pointers as their address, floats by bits; a
// Clear's rectangles after its arguments, four numbers each), the
// object it was made on (device, texture, buffer...) and, for draws, the bound state.
struct D3DRECORD {
    std::string call;
    std::vector<int64_t> args;
    const void* object = nullptr;
    std::shared_ptr<const RECORDEDSTATE> state;
};

// Which check an answer is for.
enum class FORMATCHECK { DeviceType, DeviceFormat, DepthStencilMatch, MultiSample };

struct FORMATQUERY {
    FORMATCHECK check;
    uint32_t adapter;
    D3DFORMAT adapterFormat;   // display format, or the surface format of a multisample check
    D3DFORMAT format;          // back-buffer, checked or depth format
    D3DFORMAT renderTarget;    // depth-stencil match: the render-target format
    uint32_t usage;
    D3DRESOURCETYPE resourceType;
    int32_t windowed;
    D3DMULTISAMPLE_TYPE samples;
};

// What one scripted adapter answers.
struct RECORDINGADAPTER {
    D3DADAPTER_IDENTIFIER9 identifier;
    std::map<uint32_t, std::vector<D3DDISPLAYMODE>> modes; // by the format asked for
    D3DCAPS9 caps;
    std::string pixelShaderProfile = "ps_2_0";
    // Null answers yes to everything.
    std::function<bool(const FORMATQUERY&)> formatAnswer;

    RECORDINGADAPTER();
    void SetDescription(const char* text);
};

// Shared by the Direct3D object, its devices and their resources.
class RECORDINGLOG {
public:
    explicit RECORDINGLOG(bool logging) : m_logging(logging) {}

    // The next queued result of that call (first queued, first answered), else D3D_OK.
    HRESULT NextResult(const char* call);
    void QueueResult(const char* call, HRESULT result);
    void Add(D3DRECORD record);
    void Note(const char* text); // a marker record, for tests that interleave their own steps
    std::vector<D3DRECORD> Records() const;
    std::vector<std::string> Calls() const;
    void Clear();
    bool Logging() const { return m_logging; }
    // Off: calls keep no record (as the null device's).
    void SetLogging(bool on) { m_logging = on; }

private:
    mutable std::mutex m_mutex; // guards the records and the queued results
    bool m_logging;
    std::vector<D3DRECORD> m_records;
    std::map<std::string, std::deque<HRESULT>> m_results;
    std::atomic<size_t> m_queued{0}; // results waiting in m_results
};

class RECORDINGDIRECT3D : public IDirect3D9 {
public:
    // logging false: no record is kept (the null device).
    explicit RECORDINGDIRECT3D(bool logging = true);

    std::vector<RECORDINGADAPTER> adapters;
    int32_t desktopDepth = 32;
    uint32_t runtimeVersion = kRuntimeVersion90c;
    // Shared with every device made from this object, so it outlives them all.
    std::shared_ptr<RECORDINGLOG> log;

    uint32_t GetAdapterCount() override;
    HRESULT GetAdapterIdentifier(uint32_t adapter, uint32_t flags, D3DADAPTER_IDENTIFIER9* identifier) override;
    uint32_t GetAdapterModeCount(uint32_t adapter, D3DFORMAT format) override;
    HRESULT EnumAdapterModes(uint32_t adapter, D3DFORMAT format, uint32_t mode, D3DDISPLAYMODE* out) override;
    HRESULT CheckDeviceType(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT displayFormat, D3DFORMAT backBufferFormat,
                            int32_t windowed) override;
    HRESULT CheckDeviceFormat(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, uint32_t usage,
                              D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) override;
    HRESULT CheckDepthStencilMatch(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                   D3DFORMAT renderTargetFormat, D3DFORMAT depthFormat) override;
    HRESULT CheckDeviceMultiSampleType(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT surfaceFormat, int32_t windowed,
                                       D3DMULTISAMPLE_TYPE samples, uint32_t* qualityLevels) override;
    HRESULT GetDeviceCaps(uint32_t adapter, D3DDEVTYPE type, D3DCAPS9* caps) override;
    HRESULT CreateDevice(uint32_t adapter, D3DDEVTYPE type, HWND focusWindow, uint32_t behaviorFlags,
                         D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device) override;
    int32_t GetDesktopColorDepth() override { return desktopDepth; }
    uint32_t GetRuntimeVersion() override { return runtimeVersion; }

private:
    bool Answer(const FORMATQUERY& query);
    void Record(const char* call, std::vector<int64_t> args);
};

// The null device, the default maker's object without GL: every call succeeds and nothing is
// logged, so the game runs without drawing. SDL's modes (or 640 x 480 to 1920 x 1080 without a
// display) for every back-buffer format, every format accepted, depth 8 x bytes per pixel of
// SDL's desktop format (16 without a display).
RECORDINGDIRECT3D* MakeNullDirect3D();

// SDL's modes of display 0 (format unknown), or 640 x 480 to 1920 x 1080 at 60 Hz without a display
// or when SDL lists none.
std::vector<D3DDISPLAYMODE> SdlDisplayModes();
// 8 x bytes per pixel of SDL's desktop format; 16 without a display.
int32_t SdlDesktopColorDepth();

// Bits per pixel of a colour format as the mode list counts them: 32 or 16, else 0.
int32_t GetFormatBitsPerPixel(D3DFORMAT format);
// Bytes per texel (block formats: bytes per 4 x 4 block: 8 for DXT1, 16 for DXT3 and DXT5); 4, the
// size of the common colour formats, for a format not listed.
uint32_t FormatBytesPerPixel(D3DFORMAT format);

} // namespace vossik
