// Cached render and sampler states of the Direct3D 9 renderer, the viewport and the clears.
#include "render/dx9/RendererDX9.h"

#include "core/base/ErrorLog.h"

#include <cstring>

namespace vossik {

namespace {

// Samplers 0..kStageCount-1 exist.
bool ValidSampler(int32_t sampler) { return sampler >= 0 && sampler < RENDERERDX9::kStageCount; }

// Engine colour word (red in the low byte) to a device colour with full alpha.
D3DCOLOR BorderColor(uint32_t engine)
{
    // The top byte of the engine word is dropped. For example 0x00FF8040 splits into r 0x40, g
    // 0x80 and b 0xFF and comes back as 0xFF4080FF.
    const uint32_t r = engine & 0xFF, g = engine >> 8 & 0xFF, b = engine >> 16 & 0xFF;
    return 0xFF000000u | r << 16 | g << 8 | b;
}

} // namespace

void RENDERERDX9::SetVertexFormat(int32_t code)
{
    if (code == m_vertexFormat || !g_D3DDevice)
        return;
    // The range check stands before the cache write, so a rejected code leaves both the cache and
    // the device as they were.
    if (code < 0 || code >= VF_COUNT) {
        ERRORLOG::LogError("%s> Invalid vertex format %d", "RENDERERDX9::SetVertexFormat", code);
        return;
    }
    m_vertexFormat = code;
    // Shader cards take a vertex declaration, fixed-function cards a vertex format code.
    if (caps[CAP_SHADERVERSION] > 0)
        g_D3DDevice->SetVertexDeclaration(m_declarations.GetDeclaration(code));
    else
        g_D3DDevice->SetFVF(VERTEXDECLARATIONSDX9::GetFVF(code));
}

void RENDERERDX9::SetBlendMode(int32_t mode)
{
    if (mode == m_blendMode || !g_D3DDevice)
        return;
    // The mode is cached even when it is one that sends nothing. After BLEND_NONE the device keeps
    // its old blend, and the next real mode differs from the cache and is sent in full.
    m_blendMode = mode;
    struct BLEND {
        uint32_t enable, source, destination;
    };
    // Rows are picked by the mode's value, so their order has to follow the BLEND_ constants. With
    // a source alpha of 0.25, alpha gives 0.25 source + 0.75 destination, while weighted add gives
    // 0.25 source + the whole destination.
    static const BLEND kModes[] = {
        {0, 0, 0},                                   // none: not sent
        {0, D3DBLEND_ONE, D3DBLEND_ZERO},            // opaque
        {1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA}, // alpha
        {0, D3DBLEND_ONE, D3DBLEND_ZERO},            // replace
        {1, D3DBLEND_DESTCOLOR, D3DBLEND_ZERO},      // multiply
        {1, D3DBLEND_ONE, D3DBLEND_ONE},             // add
        {1, D3DBLEND_SRCALPHA, D3DBLEND_ONE},        // weighted add
    };
    if (mode < BLEND_OPAQUE || mode > BLEND_WEIGHTEDADD)
        return;
    const BLEND& b = kModes[mode];
    g_D3DDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, b.enable);
    g_D3DDevice->SetRenderState(D3DRS_SRCBLEND, b.source);
    g_D3DDevice->SetRenderState(D3DRS_DESTBLEND, b.destination);
}

// Depth test on or off.
void RENDERERDX9::SetZTest(bool on)
{
    // The cache holds 0, 1 or, after ResetStateCache, -1. Since -1 equals neither setting, the
    // first call after a reset reaches the device.
    if (m_zTest == int8_t(on) || !g_D3DDevice)
        return;
    m_zTest = int8_t(on);
    g_D3DDevice->SetRenderState(D3DRS_ZENABLE, on ? 1 : 0);
}

// Depth writes on or off.
void RENDERERDX9::SetZWrite(bool on)
{
    if (m_zWrite == int8_t(on) || !g_D3DDevice)
        return;
    m_zWrite = int8_t(on);
    g_D3DDevice->SetRenderState(D3DRS_ZWRITEENABLE, on ? 1 : 0);
}

void RENDERERDX9::SetDepthFunc(int32_t index)
{
    // Index 0 to 7 maps onto the Direct3D comparisons, which start at D3DCMP_NEVER = 1: index 3
    // becomes 4, D3DCMP_LESSEQUAL. An index outside that range changes nothing.
    if (index == m_depthFunc || !g_D3DDevice || index < 0 || index > 7)
        return;
    m_depthFunc = index;
    g_D3DDevice->SetRenderState(D3DRS_ZFUNC, uint32_t(index) + D3DCMP_NEVER);
}

void RENDERERDX9::SetCullMode(int32_t mode)
{
    // Mirroring reverses the winding of triangles, so a reflection pass swaps the two culled
    // sides. The swap comes before the cache test because the cache holds the mode the device has:
    // a clockwise request in a reflection pass is stored and sent as counterclockwise.
    if (passMode == RENDERPASS::MODE_REFLECTION && (mode == CULL_CLOCKWISE || mode == CULL_COUNTERCLOCKWISE))
        mode = mode == CULL_CLOCKWISE ? CULL_COUNTERCLOCKWISE : CULL_CLOCKWISE;
    if (mode == m_cullMode || !g_D3DDevice || mode < CULL_NONE || mode > CULL_COUNTERCLOCKWISE)
        return;
    m_cullMode = mode;
    static const uint32_t kCull[] = {D3DCULL_NONE, D3DCULL_CW, D3DCULL_CCW};
    g_D3DDevice->SetRenderState(D3DRS_CULLMODE, kCull[mode]);
}

void RENDERERDX9::SetAlphaTest(int32_t reference)
{
    // Clamping first makes 300 and 255 the same request, so the second of them is caught by the
    // cache.
    if (reference > 255)
        reference = 255;
    // Every negative value means off: one of them in the cache is enough.
    if (reference < 0 && m_alphaRef < 0)
        return;
    if (reference == m_alphaRef || !g_D3DDevice)
        return;
    m_alphaRef = reference;
    if (reference < 0) {
        g_D3DDevice->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
        return;
    }
    // The test passes alpha strictly greater than the reference: 0 rejects just the fully
    // transparent pixels, 127 keeps 128 and up, and 255 rejects everything.
    g_D3DDevice->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    g_D3DDevice->SetRenderState(D3DRS_ALPHAREF, uint32_t(reference));
    g_D3DDevice->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
}

void RENDERERDX9::SetSpecular(bool on)
{
    if (m_specular == int8_t(on) || !g_D3DDevice)
        return;
    m_specular = int8_t(on);
    // The material source makes the highlight take its colour from the device material instead of
    // a vertex colour. It matters just while specular is on, so switching off does not send it.
    g_D3DDevice->SetRenderState(D3DRS_SPECULARENABLE, on ? 1 : 0);
    if (on)
        g_D3DDevice->SetRenderState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL);
}

void RENDERERDX9::SetWireframe(bool on)
{
    // The flag is kept even without a device. RenderFixedComposite reads it after its line pass to
    // decide whether solid fill has to come back.
    wireframe = on;
    if (g_D3DDevice)
        g_D3DDevice->SetRenderState(D3DRS_FILLMODE, on ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
}

void RENDERERDX9::SetColorWrite(bool on)
{
    // The mask has one bit per colour channel. With 0 no colour is written, but depth testing and
    // depth writes go on as set.
    if (g_D3DDevice)
        g_D3DDevice->SetRenderState(D3DRS_COLORWRITEENABLE, on ? 0xFFFFFFFFu : 0u);
}

void RENDERERDX9::SetLighting(bool on)
{
    if (g_D3DDevice && caps[CAP_SHADERVERSION] <= 2)
        g_D3DDevice->SetRenderState(D3DRS_LIGHTING, on ? 1 : 0);
}

void RENDERERDX9::DisableTweening()
{
    if (g_D3DDevice)
        g_D3DDevice->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_DISABLE);
}

// The factor is sent as its bits.
void RENDERERDX9::SetTweenFactor(float factor)
{
    if (!g_D3DDevice)
        return;
    // SetRenderState takes an integer, and a plain conversion would turn 0.5 into 0. Copying the
    // bits sends 0.5 as 0x3F000000.
    uint32_t bits;
    static_assert(sizeof bits == sizeof factor);
    std::memcpy(&bits, &factor, sizeof bits);
    g_D3DDevice->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_TWEENING);
    g_D3DDevice->SetRenderState(D3DRS_TWEENFACTOR, bits);
}

void RENDERERDX9::SetTextureFilter(int32_t sampler, TEXTUREFILTER mode)
{
    if (!g_D3DDevice || !ValidSampler(sampler) || mode < FILTER_NONE || mode > FILTER_ANISOTROPIC)
        return;
    struct FILTER {
        uint32_t minification, magnification, mip;
    };
    // Indexed by the mode, so the rows must keep the order of the FILTER_ constants. The first row
    // has no mip filter and therefore samples the top level alone.
    static const FILTER kFilters[] = {
        {D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE},
        {D3DTEXF_POINT, D3DTEXF_LINEAR, D3DTEXF_POINT},
        {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_POINT},
        {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR},
        {D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR, D3DTEXF_LINEAR},
    };
    const FILTER& f = kFilters[mode];
    const uint32_t s = uint32_t(sampler);
    g_D3DDevice->SetSamplerState(s, D3DSAMP_MINFILTER, f.minification);
    g_D3DDevice->SetSamplerState(s, D3DSAMP_MAGFILTER, f.magnification);
    g_D3DDevice->SetSamplerState(s, D3DSAMP_MIPFILTER, f.mip);
    // The anisotropy limit has no effect on the other filters, so it is sent just for this one.
    if (mode == FILTER_ANISOTROPIC)
        g_D3DDevice->SetSamplerState(s, D3DSAMP_MAXANISOTROPY, 8);
}

void RENDERERDX9::SetTextureAddress(int32_t sampler, int32_t modeU, int32_t modeV, uint32_t border)
{
    auto valid = [](int32_t m) { return m >= ADDRESS_WRAP && m <= ADDRESS_BORDER; };
    // Both modes are checked before either is sent, so a bad one cannot leave the sampler with one
    // axis changed.
    if (!g_D3DDevice || !ValidSampler(sampler) || !valid(modeU) || !valid(modeV))
        return;
    static const uint32_t kAddress[] = {D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR, D3DTADDRESS_CLAMP, D3DTADDRESS_BORDER};
    const uint32_t s = uint32_t(sampler);
    g_D3DDevice->SetSamplerState(s, D3DSAMP_ADDRESSU, kAddress[modeU]);
    g_D3DDevice->SetSamplerState(s, D3DSAMP_ADDRESSV, kAddress[modeV]);
    if (modeU == ADDRESS_BORDER || modeV == ADDRESS_BORDER)
        g_D3DDevice->SetSamplerState(s, D3DSAMP_BORDERCOLOR, BorderColor(border));
}

void RENDERERDX9::SetViewport(uint32_t w, uint32_t h, uint32_t x, uint32_t y, float minZ, float maxZ)
{
    // Setting a viewport also puts the depth function back to less-equal (index 4 - 1 = 3), so a
    // caller that wants another one must set it afterwards.
    SetDepthFunc(int32_t(D3DCMP_LESSEQUAL - D3DCMP_NEVER));
    if (!g_D3DDevice)
        return;
    D3DVIEWPORT9 viewport;
    viewport.X = x;
    viewport.Y = y;
    viewport.Width = w;
    viewport.Height = h;
    viewport.MinZ = minZ;
    viewport.MaxZ = maxZ;
    g_D3DDevice->SetViewport(&viewport);
}

void RENDERERDX9::SetFullViewport()
{
    // The picture is centred in the back buffer: a 1280x720 display in 1280x1024 starts at x 0, y
    // (1024 - 720) / 2 = 152.
    SetViewport(displayWidth, displayHeight, uint32_t((width - displayWidth) / 2), uint32_t((height - displayHeight) / 2),
                0.0f, 1.0f);
}

void RENDERERDX9::ClearLetterbox()
{
    if (!g_D3DDevice)
        return;
    const int32_t sw = width, sh = height, dw = displayWidth, dh = displayHeight;
    if (dw != sw) {
        // With 1280 and 960 the side is 160, and the bars run from 0 to 160 and from 1120 to 1280.
        // An odd difference leaves its extra pixel to the second bar. Direct3D clips these
        // rectangles to the current viewport, so bars outside it stay uncleared.
        const int32_t side = (sw - dw) / 2;
        const RECT bars[2] = {{0, 0, side, sh}, {dw + side, 0, sw, sh}};
        g_D3DDevice->Clear(2, bars, D3DCLEAR_TARGET, 0, 0.0f, 0);
    }
    if (dh != sh) {
        const int32_t band = (sh - dh) / 2;
        const RECT bars[2] = {{0, 0, sw, band}, {0, dh + band, sw, sh}};
        g_D3DDevice->Clear(2, bars, D3DCLEAR_TARGET, 0, 0.0f, 0);
    }
}

void RENDERERDX9::ClearTarget(uint32_t flags)
{
    uint32_t device = 0;
    if (flags & kClearTarget)
        device |= D3DCLEAR_TARGET;
    if (flags & kClearZBuffer)
        device |= D3DCLEAR_ZBUFFER;
    if (flags == 0 || !g_D3DDevice)
        return;
    // No rectangles means the whole viewport. Colour goes to opaque white and depth to 1.0, the
    // far end, so that the first surface drawn passes a less-equal test.
    g_D3DDevice->Clear(0, nullptr, device, 0xFFFFFFFFu, 1.0f, 0);
}

void RENDERERDX9::ResetStateCache()
{
    if (g_D3DDevice) {
        // The device holds references to bound buffers and textures; unbinding them lets those go.
        g_D3DDevice->SetIndices(nullptr);
        g_D3DDevice->SetStreamSource(0, nullptr, 0, 0);
        g_D3DDevice->SetStreamSource(1, nullptr, 0, 0);
        for (int32_t stage = 0; stage < caps[CAP_MAXTEXTURES] && stage < kStageCount; ++stage)
            g_D3DDevice->SetTexture(uint32_t(stage), nullptr);
    }
    for (int32_t stage = 0; stage < caps[CAP_MAXTEXTURES] && stage < kStageCount; ++stage)
        m_stageTextures[stage] = nullptr;
    m_currentVertexBuffer = SAFEID();
    m_currentFaceBuffer = SAFEID();
    m_baseVertex = -1;
    m_vertexProgram = m_pixelProgram = nullptr; // the device keeps its shaders
    m_vertexProgramKey.Clear();
    m_pixelProgramKey.Clear();
    m_vertexFormat = 0;
    // One past the three entries of the cull table, so the next valid mode counts as a change.
    m_cullMode = 3;
    // A cached reference of 128 switches the test off on the device here; an already negative one
    // sends nothing.
    SetAlphaTest(-2);
    // SetAlphaTest returns early without a device or with a negative reference, so the cached
    // value is written here as well.
    m_alphaRef = -2;
    m_blendMode = BLEND_NONE;
    m_zTest = m_zWrite = -1;
    SetLightingCached(false);
}

void RENDERERDX9::UnSetShaders()
{
    if (!g_D3DDevice)
        return;
    // Null shaders put the device back on fixed-function processing. The cached programs and keys
    // are cleared with them, so the cache does not name a program that is no longer bound.
    g_D3DDevice->SetPixelShader(nullptr);
    g_D3DDevice->SetVertexShader(nullptr);
    m_vertexProgram = m_pixelProgram = nullptr;
    m_vertexProgramKey.Clear();
    m_pixelProgramKey.Clear();
}

void RENDERERDX9::SetDefaultStates()
{
    UnSetShaders();
    // This also sets the depth function to less-equal, through SetViewport. Blending, depth test
    // and depth writes keep their current settings.
    SetFullViewport();
    SetCullMode(CULL_NONE);
    SetVertexFormat(VF_SCREEN);
}

} // namespace vossik
