// The Direct3D 9 renderer: the device's creation and reset, display modes, capabilities and the
// graphics-card exceptions file, gamma, and the layer's script commands.
#include "render/dx9/RendererDX9.h"
#include "platform/Assert.h"
#include "platform/MainThread.h"

#include "Resources/files/FileLoader.h"
#include "Resources/files/FileSystem.h"
#include "Resources/system/ResourceKinds.h"
#include "Resources/system/Resources.h"
#include "Resources/files/XmlNode.h"
#include "core/kernel/App.h"
#include "core/base/CallbackList.h"
#include "core/objects/CmdArgs.h"
#include "core/base/ErrorLog.h"
#include "core/kernel/PluginFactoryTable.h"
#include "core/objects/SResult.h"
#include "platform/PlatformWindow.h"
#include "platform/gfx/D3DXHelpers.h"
#include "platform/gfx/GlDevice.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/textures/TextureManager.h"
#include "render/dx9/DirectXShader.h"
#include "render/dx9/PassCallbacksDX9.h"
#include "render/dx9/RenderPassDX9.h"
#include "render/dx9/TextureBaseDX9.h"
#include "render/dx9/ShaderDX9Master.h"
#include "render/dx9/TextureDX9Master.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace vossik {

IDirect3D9* g_D3D = nullptr;
IDirect3DDevice9* g_D3DDevice = nullptr;

namespace {

// Back-buffer formats tried when listing display modes, and the depth formats listed with them.
const D3DFORMAT kBackBufferFormats[] = {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_A1R5G5B5, D3DFMT_X1R5G5B5,
                                        D3DFMT_R5G6B5};
const D3DFORMAT kEnumDepthFormats[] = {D3DFMT_D16, D3DFMT_D24FS8, D3DFMT_D24S8, D3DFMT_D32};
// Device creation prefers a stencil-capable depth buffer.
const D3DFORMAT kCreateDepthFormats[] = {D3DFMT_D24S8, D3DFMT_D16, D3DFMT_D24FS8, D3DFMT_D32};
// Depth formats tried for shadow maps, best first.
const D3DFORMAT kShadowDepthFormats[] = {D3DFMT_D16, D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D24X4S4, D3DFMT_D15S1,
                                         D3DFMT_D32};
// Cards whose full-screen mode is unusable.
const char* const kWindowOnlyCards[] = {"MATROX MILLENNIUM G400", "DIAMOND VIPER II Z200", "3DFX VOODOO", "VOODOO3"};

constexpr size_t kMaxNameLength = 511;
constexpr uint32_t kR2VBDummySize = 256000;

// Upper-case copy of an ASCII text.
std::string UpperCase(const char* text)
{
    std::string s = text ? text : "";
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return s;
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Case folding of ASCII letters in 16-bit text.
char16_t FoldCase(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c; }

// True when two 16-bit texts match, ignoring case.
bool EqualNoCase(const std::u16string& a, const std::u16string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldCase(a[i]) != FoldCase(b[i]))
            return false;
    return true;
}

// True when part occurs in text, ignoring case.
bool ContainsNoCase(const std::u16string& text, const std::u16string& part)
{
    if (part.size() > text.size())
        return false;
    for (size_t i = 0; i + part.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < part.size() && FoldCase(text[i + k]) == FoldCase(part[k]))
            ++k;
        if (k == part.size())
            return true;
    }
    return false;
}

// Bytes widened one by one: the file is single-byte text.
std::u16string Widen(const uint8_t* bytes, size_t count)
{
    std::u16string out(count, u'\0');
    for (size_t i = 0; i < count; ++i)
        out[i] = char16_t(bytes[i]);
    return out;
}

// A decimal integer after leading blanks and a sign; no number gives 0; values beyond 32 bits
// are held at the int32 limits.
int32_t ParseCapValue(const char16_t* text)
{
    if (!text)
        return 0;
    while (*text == u' ' || *text == u'\t' || *text == u'\n' || *text == u'\r' || *text == u'\v' || *text == u'\f')
        ++text;
    bool negative = false;
    if (*text == u'+' || *text == u'-')
        negative = *text++ == u'-';
    int64_t value = 0;
    for (; *text >= u'0' && *text <= u'9'; ++text) {
        value = value * 10 + (*text - u'0');
        if (value > int64_t(INT32_MAX) + 1)
            value = int64_t(INT32_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        value = INT32_MAX;
    return int32_t(value);
}

// True when the node's name matches, ignoring case.
bool NameIs(const XMLNODE& node, const char16_t* name)
{
    const char16_t* n = node.GetName();
    if (!n)
        return false;
    return EqualNoCase(n, name);
}

// The application window's handle, or null.
HWND AppWindowHandle()
{
    PLATFORMWINDOW* window = GetAppWindow();
    return window ? static_cast<HWND>(window->SdlWindow()) : nullptr;
}

// Releases a COM object and clears the pointer.
template <class T>
void SafeRelease(T*& p)
{
    if (p)
        p->Release();
    p = nullptr;
}

} // namespace

// ---- script vocabulary ----

// Script commands of the renderer; the last three answer true and do nothing here.
CMDINFO RENDERERDX9::s_commands[] = {
    {"IsShader3", 0, 0, 0, &CmdThunk<RENDERERDX9, &RENDERERDX9::CmdIsShader3>},
    {"IsShader2", 0, 0, 0, &CmdThunk<RENDERERDX9, &RENDERERDX9::CmdIsShader2>},
    {"ReloadTextures", 0, 0, 0, &CmdThunk<RENDERERDX9, &RENDERERDX9::CmdReloadTextures>},
    {"SetGamma", 0, 3, 3, &CmdThunk<RENDERERDX9, &RENDERERDX9::CmdSetGamma>},
    {"ResetGamma", 0, 0, 0, &CmdThunk<RENDERERDX9, &RENDERERDX9::CmdResetGamma>},
    {"LoadShaders", 0, 1, 1, &CmdThunk<RENDERERDX9, &RENDERERDX9::CmdTrue>},
    {"Resolve", 0, 0, 0, &CmdThunk<RENDERERDX9, &RENDERERDX9::CmdTrue>},
    {"SetPresentationThreshold", 0, 1, 1, &CmdThunk<RENDERERDX9, &RENDERERDX9::CmdTrue>},
    CMDINFO{},
};

ATTINFO RENDERERDX9::s_attributes[] = {
    VSK_ATT(RENDERERDX9, "UseCG", ATT_BOOL, GetUseCG, SetUseCG),
    VSK_ATT(RENDERERDX9, "PixelGPR", ATT_INT, GetPixelGPR, SetPixelGPR),
    ATTINFO{},
};

RUNNERCLASS RENDERERDX9::s_runner{"RENDERERDX9", "RENDERERDX9", &runner::RENDERER, RENDERERDX9::s_commands,
                                  RENDERERDX9::s_attributes};

void RENDERERDX9::CmdIsShader3(SRESULT& result, const CMDARGS&) { result.SetBool(IsShader3()); }
void RENDERERDX9::CmdIsShader2(SRESULT& result, const CMDARGS&) { result.SetBool(IsShader2()); }
// Every texture in use is released and built again from its source (files read anew).
void RENDERERDX9::CmdReloadTextures(SRESULT& result, const CMDARGS&)
{
    RESOURCES* registry = RESOURCES::Instance();
    if (auto* textures = registry ? dynamic_cast<TEXTUREMANAGER*>(registry->FindManager("TEXTURE")) : nullptr)
        textures->RebuildAllTextures();
    result.SetBool(true);
}
void RENDERERDX9::CmdTrue(SRESULT& result, const CMDARGS&) { result.SetBool(true); }

// Sets the gamma of red, green and blue from the three arguments.
void RENDERERDX9::CmdSetGamma(SRESULT& result, const CMDARGS& args)
{
    for (uint32_t c = 0; c < 3; ++c) {
        int32_t v = 0;
        args.GetIntArg(c + 1, v);
        SetGamma(uint8_t(c), uint8_t(v & 0xFF));
    }
    rampChanged = true;
    result.SetBool(true);
}

// Puts the straight ramp back.
void RENDERERDX9::CmdResetGamma(SRESULT& result, const CMDARGS&)
{
    ResetGamma();
    result.SetBool(true);
}

// Copies the base renderer's settings, then the two device switches.
bool RENDERERDX9::CopyFrom(CMDBASE* source)
{
    if (!RENDERER::CopyFrom(source))
        return false;
    auto* other = dynamic_cast<RENDERERDX9*>(source);
    if (!other)
        return false;
    SetUseCG(other->GetUseCG());
    SetPixelGPR(other->GetPixelGPR());
    return true;
}

// ---- construction and start-up ----

RENDERERDX9::RENDERERDX9()
{
    g_D3D = nullptr;
    g_D3DDevice = nullptr;
    RCBDEBUGSHADOWMAP::s_selectedLight = &RCBDEBUGSHADOWMAP::FirstSelectedLight;
}

// The containers only: the tear-down released the Direct3D objects.
// The buffers still held reach back here when they go.
RENDERERDX9::~RENDERERDX9() { DestroyAllBuffers(); }

int RENDERERDX9::OnInit()
{
    g_D3D = Direct3DCreate9(D3D_SDK_VERSION);
    if (!GlUnavailableReason().empty())
        ERRORLOG::LogError("RENDERERDX9::OnInit - no OpenGL back end, drawing nothing: %s",
                           GlUnavailableReason().c_str());
    if (!g_D3D) {
        ERRORLOG::LogError("RENDERERDX9::OnInit - Could not create d3d9");
        return 2;
    }
    EnumerateDisplayModes();
    return 0;
}

// Lists every usable mode: per adapter, back-buffer format and mode, windowed and full screen, each
// depth format the card matches with it, with its 2x and 4x multisampling support.
void RENDERERDX9::EnumerateDisplayModes()
{
    m_modes.clear();
    const uint32_t adapters = g_D3D->GetAdapterCount();
    for (uint32_t a = 0; a < adapters; ++a)
        for (D3DFORMAT f : kBackBufferFormats) {
            const uint32_t count = g_D3D->GetAdapterModeCount(a, f);
            for (uint32_t m = 0; m < count; ++m) {
                D3DDISPLAYMODE mode;
                if (FAILED(g_D3D->EnumAdapterModes(a, f, m, &mode)))
                    continue;
                for (int32_t windowed = 0; windowed <= 1; ++windowed) {
                    if (FAILED(g_D3D->CheckDeviceType(a, D3DDEVTYPE_HAL, mode.Format, f, windowed)))
                        continue;
                    for (D3DFORMAT d : kEnumDepthFormats) {
                        if (FAILED(g_D3D->CheckDeviceFormat(a, D3DDEVTYPE_HAL, mode.Format, D3DUSAGE_DEPTHSTENCIL,
                                                            D3DRTYPE_SURFACE, d)) ||
                            FAILED(g_D3D->CheckDepthStencilMatch(a, D3DDEVTYPE_HAL, mode.Format, f, d)))
                            continue;
                        auto samples = [&](D3DMULTISAMPLE_TYPE n) -> uint8_t {
                            return SUCCEEDED(g_D3D->CheckDeviceMultiSampleType(a, D3DDEVTYPE_HAL, f, windowed, n,
                                                                               nullptr)) &&
                                   SUCCEEDED(g_D3D->CheckDeviceMultiSampleType(a, D3DDEVTYPE_HAL, d, windowed, n,
                                                                               nullptr));
                        };
                        DISPLAYMODEDX9 e;
                        e.adapter = a;
                        e.modeIndex = m;
                        e.width = mode.Width;
                        e.height = mode.Height;
                        e.refreshRate = mode.RefreshRate;
                        e.bitsPerPixel = GetFormatBitsPerPixel(f);
                        e.displayFormat = mode.Format;
                        e.backBufferFormat = f;
                        e.depthStencilFormat = d;
                        e.windowed = uint8_t(windowed);
                        e.multisample2 = samples(D3DMULTISAMPLE_2_SAMPLES);
                        e.multisample4 = samples(D3DMULTISAMPLE_4_SAMPLES);
                        m_modes.push_back(e);
                    }
                }
            }
        }
}

// The listed mode of an index, or null.
const DISPLAYMODEDX9* RENDERERDX9::GetDisplayMode(int32_t index) const
{
    return index >= 0 && index < int32_t(m_modes.size()) ? &m_modes[size_t(index)] : nullptr;
}

bool RENDERERDX9::DisplayModeSize(int32_t index, int& w, int& h) const
{
    const DISPLAYMODEDX9* mode = GetDisplayMode(index);
    if (!mode)
        return false;
    w = int(mode->width);
    h = int(mode->height);
    return true;
}

RENDERERDX9* RENDERERDX9::Current() { return dynamic_cast<RENDERERDX9*>(g_Renderer); }

// True when any listed mode has this size.
bool RENDERERDX9::IsDisplayModeAvailable(int w, int h)
{
    for (const DISPLAYMODEDX9& e : m_modes)
        if (e.width == uint32_t(w) && e.height == uint32_t(h))
            return true;
    return false;
}

// Depth formats by preference, then list order; full screen at exactly the screen size, a window
// in any mode at least as large.
const DISPLAYMODEDX9* RENDERERDX9::FindCreationMode(int32_t depth, bool full) const
{
    for (D3DFORMAT d : kCreateDepthFormats)
        for (const DISPLAYMODEDX9& e : m_modes) {
            if (e.depthStencilFormat != d || e.bitsPerPixel != depth || e.windowed != uint8_t(!full))
                continue;
            if (full ? e.width == width && e.height == height : e.width >= width && e.height >= height)
                return &e;
        }
    return nullptr;
}

// The full-screen mode of the most pixels at this depth, or null when there is none.
const DISPLAYMODEDX9* RENDERERDX9::LargestFullScreenMode(int32_t depth) const
{
    const DISPLAYMODEDX9* largest = nullptr;
    for (const DISPLAYMODEDX9& e : m_modes)
        if (!e.windowed && e.bitsPerPixel == depth &&
            (!largest || uint64_t(e.width) * e.height > uint64_t(largest->width) * largest->height))
            largest = &e;
    return largest;
}

int RENDERERDX9::Win32CreateDevice()
{
    // 1. The desktop must be at 16 or 32 bits.
    const int32_t depth = g_D3D->GetDesktopColorDepth();
    if (depth < 16 || depth == 24) {
        ERRORLOG::LogError("Display is not at a 32 or 16 bit color mode");
        return kCreateBadDesktop;
    }
    // 2. An old runtime on an old system runs windowed.
    const uint32_t runtime = g_D3D->GetRuntimeVersion();
    if (runtime < (9u << 16) && g_Shell.windowsVersion < 6)
        fullscreen = false;
    // 3. So do cards whose full-screen mode is unusable.
    D3DADAPTER_IDENTIFIER9 id;
    if (SUCCEEDED(g_D3D->GetAdapterIdentifier(0, 0, &id))) {
        const std::string card = UpperCase(id.Description);
        for (const char* bad : kWindowOnlyCards)
            if (Contains(card, bad))
                fullscreen = false;
    }
    // 4. The mode. Full screen needs the exact size; without it (a saved size this adapter
    // lacks, a headless display) the program still starts, in a window.
    const DISPLAYMODEDX9* chosen = FindCreationMode(depth, fullscreen);
    if (!chosen && fullscreen) {
        chosen = FindCreationMode(depth, false);
        if (chosen) {
            windowFallbackWidth = width;
            windowFallbackHeight = height;
            fullscreen = false;
        }
    }
    // A display smaller than the asked size (a small screen or virtual display) takes the program
    // full screen in its largest mode, where everything fits, instead of refusing to start.
    if (!chosen) {
        if (const DISPLAYMODEDX9* largest = LargestFullScreenMode(depth)) {
            ERRORLOG::LogError("%s> The display is smaller than %dx%d, running full screen at %ux%u",
                               "RENDERERDX9::Win32CreateDevice", int(width), int(height), largest->width,
                               largest->height);
            width = uint16_t(largest->width);
            height = uint16_t(largest->height);
            fullscreen = true;
            UpdateDisplayArea();
            ResizeAppWindow(width, height);
            chosen = FindCreationMode(depth, true);
        }
    }
    if (!chosen) {
        ERRORLOG::LogError("%s> Could not find a valid device", "RENDERERDX9::Win32CreateDevice");
        return kCreateNoDevice;
    }
    // 5. Multisampling.
    const int32_t aa = GetAntialiasingLevel();
    m_multiSample = D3DMULTISAMPLE_NONE;
    if (aa > 2 && chosen->multisample4)
        m_multiSample = D3DMULTISAMPLE_4_SAMPLES;
    else if (aa != 0 && chosen->multisample2)
        m_multiSample = D3DMULTISAMPLE_2_SAMPLES;
    // 6. Present parameters.
    m_present = D3DPRESENT_PARAMETERS{};
    m_present.BackBufferWidth = width;
    m_present.BackBufferHeight = height;
    m_present.BackBufferFormat = chosen->backBufferFormat;
    m_present.BackBufferCount = 1;
    m_present.MultiSampleType = m_multiSample;
    m_present.SwapEffect = D3DSWAPEFFECT_DISCARD;
    m_present.hDeviceWindow = AppWindowHandle();
    m_present.Windowed = chosen->windowed;
    m_present.EnableAutoDepthStencil = 1;
    m_present.AutoDepthStencilFormat = chosen->depthStencilFormat;
    m_present.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
    // 7. Hardware vertex processing, else software.
    HRESULT hr = g_D3D->CreateDevice(chosen->adapter, D3DDEVTYPE_HAL, m_present.hDeviceWindow,
                                     D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &m_present,
                                     &g_D3DDevice);
    if (FAILED(hr))
        hr = g_D3D->CreateDevice(chosen->adapter, D3DDEVTYPE_HAL, m_present.hDeviceWindow,
                                 D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &m_present,
                                 &g_D3DDevice);
    if (FAILED(hr) || !g_D3DDevice) {
        ERRORLOG::LogError("%s> Could not create device!", "RENDERERDX9::Win32CreateDevice");
        DestroyDevice();
        return kCreateNoDevice;
    }
    // 8. What the rest of the layer reads.
    m_adapterOrdinal = chosen->adapter;
    m_backBufferFormat = chosen->backBufferFormat;
    m_depthFormat = chosen->depthStencilFormat;
    viewportWidth = displayWidth;
    viewportHeight = displayHeight;
    const float w = float(displayWidth), h = float(displayHeight);
    screenSize = VECTOR4(w, h, 1.0f / w, 1.0f / h);
    return kCreateOk;
}

// Creates the device, then its surfaces, vertex declarations and gamma ramp.
int RENDERERDX9::CreateDevice()
{
    if (!g_D3D) {
        ERRORLOG::LogError("%s> null d3d object", "RENDERER::CreateDevice");
        return kCreateNoD3D;
    }
    if (int r = Win32CreateDevice())
        return r;
    FetchSurfaces();
    m_declarations.Build(g_D3DDevice);
    BuildGammaRamp();
    RestoreGammaRamp();
    m_deviceLost = false;
    return 0;
}

// Holds the device's depth buffer and back buffer.
void RENDERERDX9::FetchSurfaces()
{
    g_D3DDevice->GetDepthStencilSurface(&m_depthStencil);
    g_D3DDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &m_backBuffer);
}

// Gives the held surfaces back.
void RENDERERDX9::ReleaseSurfaces()
{
    SafeRelease(m_depthStencil);
    SafeRelease(m_backBuffer);
}

// ---- frames, loss and reset ----

// Shows the frame; a lost device is marked for the reset loop.
void RENDERERDX9::PresentBackBuffer()
{
    if (!g_D3DDevice)
        return;
    const HRESULT hr = g_D3DDevice->Present(nullptr, nullptr, nullptr, nullptr);
    if (hr == D3DERR_DEVICELOST)
        MarkDeviceAsLost();
    else if (FAILED(hr))
        ERRORLOG::LogError("Error - Renderer error when presenting device:%d", hr);
}

// Asks for a reset with the current window mode and size; the reset itself runs in IsDeviceLost.
bool RENDERERDX9::ResetDevice()
{
    if (!g_D3DDevice) {
        ERRORLOG::LogError("Could not reset device as device is null");
        return false;
    }
    m_present.Windowed = !fullscreen;
    m_present.hDeviceWindow = AppWindowHandle();
    m_present.BackBufferWidth = width;
    m_present.BackBufferHeight = height;
    m_deviceLost = true;
    m_resetRequested = true;
    m_vertexFormat = 0;
    return true;
}

// True while the device cannot draw. When the device can be reset (or a reset was asked for), the
// device objects are released, the device is reset and the resources rebuild theirs.
bool RENDERERDX9::IsDeviceLost()
{
    if (!g_D3DDevice)
        return true;
    if (!m_deviceLost)
        return false;
    HRESULT hr = g_D3DDevice->TestCooperativeLevel();
    if (SUCCEEDED(hr))
        m_deviceLost = false;
    if (!m_deviceLost && m_resetRequested) {
        m_deviceLost = true;
        hr = D3DERR_DEVICENOTRESET;
    }
    if (!m_deviceLost)
        return false;
    if (hr != D3DERR_DEVICENOTRESET)
        return true;
    ReleaseSurfaces();
    NotifyDeviceLost();
    {
        std::lock_guard<std::recursive_mutex> lock(releaseLock);
        ReleaseDeviceObjects();
    }
    OnDeviceLost();
    if (FAILED(g_D3DDevice->Reset(&m_present)))
        return true; // tried again next frame
    FetchSurfaces();
    m_deviceLost = false;
    m_resetRequested = false;
    NotifyDeviceReset();
    ResizeWindow(int(m_present.BackBufferWidth), int(m_present.BackBufferHeight));
    return false;
}

void RENDERERDX9::NotifyDeviceLost()
{
    if (RESOURCES* registry = RESOURCES::Instance())
        registry->OnDeviceLost();
}

void RENDERERDX9::NotifyDeviceReset()
{
    if (RESOURCES* registry = RESOURCES::Instance())
        registry->OnDeviceReset();
}

void RENDERERDX9::ResizeWindow(int w, int h) { ResizeAppWindow(w, h); }

// ---- releases ----

template <class OBJECT>
void RENDERERDX9::ReleaseOrQueue(OBJECT* object, bool now, std::vector<OBJECT*>& queue)
{
    if (!object)
        return;
    std::lock_guard<std::recursive_mutex> lock(releaseLock);
    if (now)
        object->Release();
    else
        queue.push_back(object);
}

void RENDERERDX9::ReleaseSurface(IDirect3DSurface9* surface, bool now) { ReleaseOrQueue(surface, now, m_surfaceReleases); }

void RENDERERDX9::ReleaseTexture(IDirect3DTexture9* texture, bool now) { ReleaseOrQueue(texture, now, m_textureReleases); }

void RENDERERDX9::ReleaseBaseTexture(IDirect3DBaseTexture9* texture, bool now)
{
    ReleaseOrQueue(texture, now, m_baseTextureReleases);
}

// Releases every queued device object.
void RENDERERDX9::ReleaseDeviceObjects()
{
    VSK_ASSERT(OnMainThread(), "queued device objects released off the main thread");
    std::lock_guard<std::recursive_mutex> lock(releaseLock);
    for (IDirect3DBaseTexture9* t : m_baseTextureReleases)
        t->Release();
    m_baseTextureReleases.clear();
    for (IDirect3DSurface9* s : m_surfaceReleases)
        s->Release();
    m_surfaceReleases.clear();
    for (IDirect3DTexture9* t : m_textureReleases)
        t->Release();
    m_textureReleases.clear();
}

// The number of queued releases.
size_t RENDERERDX9::QueuedReleaseCount()
{
    std::lock_guard<std::recursive_mutex> lock(releaseLock);
    return m_surfaceReleases.size() + m_textureReleases.size() + m_baseTextureReleases.size();
}

void RENDERERDX9::AddSharedRenderTarget(const char* name, IDirect3DTexture9* texture)
{
    m_sharedTargets.emplace(name ? name : "", texture);
}

// The shared target of a name, or null.
IDirect3DTexture9* RENDERERDX9::FindSharedRenderTarget(const char* name) const
{
    auto it = m_sharedTargets.find(name ? name : "");
    return it == m_sharedTargets.end() ? nullptr : it->second;
}

// Every shared target is queued for release.
void RENDERERDX9::ReleaseSharedRenderTargets()
{
    for (auto& [name, texture] : m_sharedTargets)
        ReleaseTexture(texture, false);
    m_sharedTargets.clear();
}

// Unbinds everything from the device and drops the layer's device-bound objects.
void RENDERERDX9::ReleaseDevice()
{
    if (g_D3DDevice) {
        ReleaseSharedRenderTargets();
        g_D3DDevice->SetVertexShader(nullptr);
        g_D3DDevice->SetPixelShader(nullptr);
        g_D3DDevice->SetIndices(nullptr);
        g_D3DDevice->SetStreamSource(0, nullptr, 0, 0);
        g_D3DDevice->SetVertexDeclaration(nullptr);
        for (int32_t stage = 0; stage < caps[CAP_MAXTEXTURES]; ++stage)
            g_D3DDevice->SetTexture(uint32_t(stage), nullptr);
    }
    m_declarations.Release();
    m_vertexFormat = 0;
    ReleaseScreenQuad();
}

// Releases the device and everything made on it.
void RENDERERDX9::DestroyDevice()
{
    m_declarations.Release();
    ReleaseScreenQuad();
    SafeRelease(m_r2vbDummy);
    SafeRelease(m_whiteTexture);
    SafeRelease(m_depthStencil);
    SafeRelease(m_backBuffer);
    SafeRelease(g_D3DDevice);
    m_deviceLost = true;
}

// Releases the Direct3D object.
void RENDERERDX9::ReleaseApi() { SafeRelease(g_D3D); }

// ---- capabilities ----

// Fills the capability table from the device. Steps:
//   1. the adapter's name and the device's capabilities;
//   2. texture sizes, render to texture, fixed-function lights;
//   3. the shader version from both program versions (an adapter exception may lower it);
//   4. texture, blend-stage and target counts, tangents, hardware skinning and its matrices;
//   5. shadow maps and vertex textures by the formats the device takes;
//   6. the graphics-card exceptions file, which may change any of these.
int RENDERERDX9::DetectDeviceCapabilities()
{
    if (!g_D3D || !g_D3DDevice)
        return 0;
    g_D3D->GetAdapterIdentifier(m_adapterOrdinal, 0, &m_identifier);
    m_adapterName = UpperCase(m_identifier.Description);
    if (m_adapterName.size() > kMaxNameLength)
        m_adapterName.resize(kMaxNameLength);
    g_D3DDevice->GetDeviceCaps(&m_deviceCaps);
    const D3DCAPS9& dc = m_deviceCaps;

    // 2. Sizes and the fixed pipeline.
    caps[CAP_TEXTUREWIDTH] = int32_t(dc.MaxTextureWidth);
    caps[CAP_TEXTUREHEIGHT] = int32_t(dc.MaxTextureHeight);
    caps[CAP_CANRENDERTOTEXTURE] = CanRenderToTexture() ? 1 : 0;
    caps[CAP_MAXLIGHTS] = int32_t(std::min<uint32_t>(dc.MaxActiveLights, 8));

    // 3. Programs.
    const uint32_t ps = (dc.PixelShaderVersion >> 8) & 0xFF, vs = (dc.VertexShaderVersion >> 8) & 0xFF;
    int32_t shader = ps >= 3 && vs >= 3 ? 3 : ps >= 2 && vs >= 2 ? 2 : 0;
    shader = PassThroughValue(shader);
    if (Contains(m_adapterName, "GEFORCE")) {
        if (Contains(m_adapterName, "8400") || Contains(m_adapterName, "8500"))
            shader = 2;
        for (const char* weak : {"5200", "5300", "5500", "5700", "6500", "7100", "7200", "7300"})
            if (Contains(m_adapterName, weak))
                shader = 0;
        if (Contains(m_adapterName, "4800") || Contains(m_adapterName, "4400"))
            shader = 0;
    }
    caps[CAP_SHADERVERSION] = shader;

    caps[CAP_SHADERVERSIONEX] = 0;
    if (shader == 2) {
        const char* profile = D3DXGetPixelShaderProfile(g_D3DDevice);
        caps[CAP_SHADERVERSIONEX] = std::strcmp(profile, "ps_2_a") == 0 ? 1 : std::strcmp(profile, "ps_2_b") == 0 ? 2 : 0;
    } else if (shader == 3) {
        caps[CAP_SHADERVERSIONEX] = 1;
    }

    // 4. Counts and skinning.
    caps[CAP_MAXTEXTURES] = int32_t(std::min<uint32_t>(dc.MaxSimultaneousTextures, 32));
    caps[CAP_MAXBLENDS] = int32_t(dc.MaxTextureBlendStages);
    caps[CAP_RENDERTARGETS] = int32_t(std::min<uint32_t>(dc.NumSimultaneousRTs, 4));
    if (shader == 2 || shader == 3)
        caps[CAP_MAXTEXTURES] = 16;
    caps[CAP_CANHANDLETANGENTS] = shader >= 2 ? 1 : 0;
    if (shader == 2)
        caps[CAP_MAXLIGHTS] = 8;
    else if (shader == 3)
        caps[CAP_MAXLIGHTS] = 12;
    caps[CAP_CANDOHARDWARESKIN] = shader == 2 || shader == 3 ? 1 : 0;
    caps[CAP_MAXSKINMATRIX] = shader == 2 ? 32 : shader == 3 ? 48 : 0;
    std::snprintf(m_maxSkinMatrixText, sizeof m_maxSkinMatrixText, "%d", caps[CAP_MAXSKINMATRIX]);

    // 5. Shadow maps and vertex textures.
    caps[CAP_SHADOWMAPS] = 0;
    if (shader > 0) {
        for (D3DFORMAT f : kShadowDepthFormats)
            if (CheckFormatForShadowMap(f, true)) {
                m_shadowMapFormat = f;
                caps[CAP_SHADOWMAPS] = 1;
                break;
            }
        if (caps[CAP_SHADOWMAPS] == 0)
            for (D3DFORMAT f : {D3DFMT_R32F, D3DFMT_R16F})
                if (CheckFormatForShadowMap(f, false)) {
                    m_shadowMapFormat = f;
                    caps[CAP_SHADOWMAPS] = 2;
                    break;
                }
    }

    caps[CAP_VERTEXTEXTURE] = 0;
    if (shader > 0 && SUCCEEDED(g_D3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, m_backBufferFormat, 0, D3DRTYPE_SURFACE,
                                                         D3DFMT_R2VB))) {
        if (SUCCEEDED(g_D3DDevice->CreateVertexBuffer(kR2VBDummySize, 0, 0, D3DPOOL_MANAGED, &m_r2vbDummy, nullptr)) &&
            m_r2vbDummy)
            caps[CAP_VERTEXTEXTURE] = 2;
        else
            ERRORLOG::LogError("Support for r2vb founded but could not create the dummy vertex buffer");
    }
    if (caps[CAP_VERTEXTEXTURE] != 2 && shader == 3)
        for (D3DFORMAT f : {D3DFMT_R16F, D3DFMT_R32F})
            if (SUCCEEDED(g_D3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, m_backBufferFormat, D3DUSAGE_QUERY_VERTEXTEXTURE,
                                                   D3DRTYPE_TEXTURE, f)))
                caps[CAP_VERTEXTEXTURE] = 1;

    // 6. Exceptions.
    LoadGraphicsCardExceptions(m_adapterName.c_str());
    return 0;
}

// True when the card can draw into a 512 x 512 texture of the back-buffer format.
bool RENDERERDX9::CanRenderToTexture()
{
    if (FAILED(g_D3D->CheckDeviceFormat(m_adapterOrdinal, D3DDEVTYPE_HAL, m_backBufferFormat, D3DUSAGE_RENDERTARGET,
                                        D3DRTYPE_TEXTURE, m_backBufferFormat))) {
        ERRORLOG::LogError("%s> CheckDeviceFormat failed", "RENDERERDX9::CanRenderToTexture");
        return false;
    }
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(g_D3DDevice->CreateTexture(512, 512, 1, D3DUSAGE_RENDERTARGET, m_backBufferFormat, D3DPOOL_DEFAULT,
                                          &texture, nullptr)) ||
        !texture) {
        ERRORLOG::LogError("%s> Device cant create shadowmap with that format", "RENDERERDX9::CanRenderToTexture");
        return false;
    }
    texture->Release();
    return true;
}

// True when the card can make and draw into a 512 x 512 shadow map of the format, as a depth
// buffer or as a colour target.
bool RENDERERDX9::CheckFormatForShadowMap(D3DFORMAT format, bool isDepth)
{
    const uint32_t usage = isDepth ? D3DUSAGE_DEPTHSTENCIL : D3DUSAGE_RENDERTARGET;
    if (FAILED(g_D3D->CheckDeviceFormat(m_adapterOrdinal, D3DDEVTYPE_HAL, m_backBufferFormat, usage, D3DRTYPE_TEXTURE,
                                        format)))
        return false;
    IDirect3DTexture9* texture = nullptr;
    IDirect3DSurface9* level = nullptr;
    IDirect3DSurface9* target = nullptr;
    bool ok = SUCCEEDED(g_D3DDevice->CreateTexture(512, 512, 1, usage, format, D3DPOOL_DEFAULT, &texture, nullptr)) &&
              texture;
    ok = ok && SUCCEEDED(texture->GetSurfaceLevel(0, &level)) && level;
    ok = ok && SUCCEEDED(g_D3DDevice->CreateRenderTarget(512, 512, m_backBufferFormat, D3DMULTISAMPLE_NONE, 0, 0,
                                                         &target, nullptr)) &&
         target;
    SafeRelease(target);
    SafeRelease(level);
    SafeRelease(texture);
    return ok;
}

bool RENDERERDX9::LoadGraphicsCardExceptions(const char* cardName)
{
    static const char kPath[] = "data/dx9_caps_exceptions.xml";
    static const char kWhere[] = "RENDERERDX9::LoadGraphicsCardExceptions";
    if (!DataFileExists(kPath))
        return false;
    std::unique_ptr<FILELOADER> loader(RESOURCEPLUGINS.FILELOADER());
    if (!loader || !loader->Open(kPath)) {
        ERRORLOG::LogError("%s> could not load exceptions file", kWhere);
        return false;
    }
    const int size = loader->GetSize();
    const uint8_t* bytes = size > 0 ? loader->GetFileInBuffer() : nullptr;
    if (!bytes) {
        ERRORLOG::LogError("%s> could not load empty exceptions file", kWhere);
        return false;
    }
    std::string card = cardName ? cardName : "";
    if (card.size() > kMaxNameLength)
        card.resize(kMaxNameLength);
    const std::u16string wideCard = Widen(reinterpret_cast<const uint8_t*>(card.data()), card.size());
    // The buffer may hold zero bytes of its own: the text ends at the first.
    const std::u16string text = Widen(bytes, ::strnlen(reinterpret_cast<const char*>(bytes), size_t(size)));
    const XMLNODE root = XMLNODE::Parse(text, u"exceptions");
    if (root.IsEmpty())
        return true;

    // Each exception whose card list names this card sets its caps: a name is compared without
    // regard to case, and one starting with '*' matches anywhere in the card's name.
    for (int i = 0; i < root.ChildCount(); ++i) {
        const XMLNODE exception = root.GetChild(i);
        if (!NameIs(exception, u"exception"))
            continue;
        const XMLNODE cards = exception.FindChild(u"cards");
        const XMLNODE capList = exception.FindChild(u"caps");
        if (cards.IsEmpty() || capList.IsEmpty()) {
            ERRORLOG::LogError("%s> malformed XML!", kWhere);
            loader->Close();
            return false;
        }
        bool matched = false;
        for (int c = 0; c < cards.ChildCount() && !matched; ++c) {
            const XMLNODE cardNode = cards.GetChild(c);
            if (!NameIs(cardNode, u"cardname"))
                continue;
            const char16_t* t = cardNode.GetText(0);
            const std::u16string pattern = t ? t : u"";
            if (!pattern.empty() && pattern[0] == u'*')
                matched = ContainsNoCase(wideCard, pattern.substr(1));
            else
                matched = EqualNoCase(wideCard, pattern);
        }
        if (!matched)
            continue;
        for (int c = 0; c < capList.ChildCount(); ++c) {
            const XMLNODE cap = capList.GetChild(c);
            if (!NameIs(cap, u"cap"))
                continue;
            const char16_t* wideName = cap.GetAttribute(u"name");
            std::string name;
            for (const char16_t* p = wideName; p && *p && name.size() < kMaxNameLength; ++p)
                name.push_back(char(uint8_t(*p)));
            const int32_t entry = FindCap(name.c_str());
            if (entry < 0) {
                ERRORLOG::LogError("%s> unknown cap %s in exception definition", kWhere, name.c_str());
                continue;
            }
            caps[entry] = ParseCapValue(cap.GetText(0));
        }
    }
    loader->Close();
    return true;
}

// ---- gamma ----

void RENDERERDX9::SetGamma(uint8_t channel, uint8_t value)
{
    if (channel >= 3) {
        ERRORLOG::LogError("RENDERERDX9::SetGamma - Invalid color index");
        return;
    }
    if (value == 0)
        value = 1;
    else if (value == 255)
        value = 254;
    m_gamma[channel] = value;
    BuildGammaRamp();
}

// A value v is the ramp's output at mid-grey: exponent e = ln(v / 255) / ln(0.5), all in single
// precision, entries truncated.
void RENDERERDX9::BuildGammaRamp()
{
    uint16_t* channels[3] = {m_ramp.red, m_ramp.green, m_ramp.blue};
    for (int c = 0; c < 3; ++c) {
        const float x = float(m_gamma[c]) / 255.0f;
        const float e = std::log(x) / std::log(0.5f);
        for (int i = 0; i < 256; ++i) {
            const float v = std::pow(float(i) / 255.0f, e);
            channels[c][i] = uint16_t(v * 65535.0f);
        }
    }
    rampChanged = true;
}

void RENDERERDX9::ResetGamma()
{
    for (int i = 0; i < 256; ++i)
        m_ramp.red[i] = m_ramp.green[i] = m_ramp.blue[i] = uint16_t(i * 65535 / 255);
    rampChanged = true;
}

// Sends the ramp to the device.
void RENDERERDX9::RestoreGammaRamp()
{
    if (g_D3DDevice)
        g_D3DDevice->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &m_ramp);
    rampChanged = false;
}

// ---- installation ----

// Registers the layer's classes once each.
void RegisterDirect3D9Runners()
{
    // Table order: the ids other code and saved data see follow it.
    RUNNERCLASS* const classes[] = {&RENDERERDX9::s_runner, &RENDERPASSDX9::s_runner, &DIRECTXSHADERMASTER::s_runner,
                                    &SHADERDX9MASTER::s_runner};
    for (RUNNERCLASS* cls : classes)
        if (FindRunnerByTypeName(cls->typeName) < 0)
            RegisterRunner(*cls);
    CheckRunnerCount();
}

void RENDERERDX9::CreateBuiltInShaders()
{
    RESOURCES* registry = RESOURCES::Instance();
    auto* programs = registry ? dynamic_cast<APISHADERMANAGER*>(registry->FindManager("APISHADER")) : nullptr;
    SuspendRendering();
    if (programs)
        programs->CreateBuiltInPrograms();
    ResumeRendering();
}

// "Reflection" after the engine's "Main"; the game's names follow.
void RegisterDirect3D9PassMasks()
{
    if (RESOURCES* registry = RESOURCES::Instance())
        registry->AddRenderLayer("Reflection");
}

void InstallDirect3D9Platform()
{
    ClassRegistrationCallbacks.Append(&RegisterDirect3D9Runners);
    ResourceSetupCallbacks.Append(&RegisterDirect3D9PassMasks);
    PLUGINFACTORYTABLE.RENDERER = []() -> IRENDERER* { return new RENDERERDX9(); };
    RENDERER::s_makePass = &RENDERPASSDX9::Make;
    SetEngineKindFactory("APISHADER", &DIRECTXSHADERMANAGER::Create);
    TEXTUREBASEDX9::InstallFactory();
    SetEngineKindFactory("TEXTURE", &MakeKindManager<TEXTUREDX9MANAGER>);
    SetEngineKindFactory("SHADER", &MakeKindManager<SHADERDX9MANAGER>);
}

void ShutdownDirect3D9Platform() {}

} // namespace vossik
