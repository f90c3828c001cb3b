// The video graph's last filter: copies each decoded frame into a managed texture under the
// texture's lock.
#include "gui/media/TextureRenderer.h"

#include "core/base/ErrorLog.h"

#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vossik {

namespace {

// Unaligned 32-bit loads and stores of the row copies.
uint32_t Load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// The smallest power of two (2 or more) that holds size.
int32_t PowerOfTwoAtLeast(int32_t size)
{
    int32_t p = 2;
    while (p < size)
        p *= 2;
    return p;
}

#if defined(__x86_64__)
// Sixteen source bytes give four texels by one byte shuffle; a load reads four bytes past the four
// pixels, so the caller keeps two more pixels of the row after them.
__attribute__((target("ssse3"))) int32_t CopyGroupsSsse3(const uint8_t* source, uint8_t* target, int32_t width)
{
    const __m128i shuffle = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i alpha = _mm_set1_epi32(int32_t(0xFF000000u));
    int32_t x = 0;
    for (; x + 6 <= width; x += 4, source += 12, target += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target), _mm_or_si128(_mm_shuffle_epi8(bytes, shuffle), alpha));
    }
    return x;
}

// The processor's support is read once at start-up.
const bool g_hasSsse3 = __builtin_cpu_supports("ssse3");
#endif

} // namespace

// The renderer writes into a texture of the given device (not owned).
CTextureRenderer::CTextureRenderer(IDirect3DDevice9* device) : m_device(device) {}

CTextureRenderer::~CTextureRenderer()
{
    if (m_texture)
        m_texture->Release();
}

// Only 24-bit RGB video is accepted.
HRESULT CTextureRenderer::CheckMediaType(const MEDIAFORMAT* format)
{
    if (!format)
        return E_POINTER;
    if (format->formatType != MEDIAFORMAT::FORMAT_VIDEOINFO)
        return E_INVALIDARG;
    if (format->majorType != MEDIAFORMAT::MAJOR_VIDEO || format->subType != MEDIAFORMAT::SUBTYPE_RGB24)
        return E_FAIL;
    return S_OK;
}

// Makes the texture for a stream's frame size: the frame's size, or the next powers of two on a
// device that needs them, in 32-bit XRGB (or the 16-bit format the device gives instead).
// Source rows are padded to 4 bytes, as the graph delivers them.
HRESULT CTextureRenderer::SetMediaType(const MEDIAFORMAT* format)
{
    if (!format)
        return E_POINTER;
    if (!m_device)
        return E_UNEXPECTED;
    videoWidth = format->width;
    videoHeight = std::abs(format->height);
    sourcePitch = (videoWidth * 3 + 3) & ~3;
    frameTime = format->avgTimePerFrame;

    int32_t width = videoWidth;
    int32_t height = videoHeight;
    D3DCAPS9 caps;
    if (SUCCEEDED(m_device->GetDeviceCaps(&caps)) && (caps.TextureCaps & D3DPTEXTURECAPS_POW2)) {
        width = PowerOfTwoAtLeast(width);
        height = PowerOfTwoAtLeast(height);
    }
    if (m_texture) {
        m_texture->Release();
        m_texture = nullptr;
    }
    HRESULT hr = m_device->CreateTexture(uint32_t(width), uint32_t(height), 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED,
                                         &m_texture, nullptr);
    if (FAILED(hr) || !m_texture) {
        m_texture = nullptr;
        ERRORLOG::LogError("Could not create the D3DX texture!  hr=0x%x", unsigned(hr));
        return FAILED(hr) ? hr : E_FAIL;
    }
    D3DSURFACE_DESC desc;
    hr = m_texture->GetLevelDesc(0, &desc);
    if (FAILED(hr)) {
        ERRORLOG::LogError("Could not get level Description of D3DX texture! hr = 0x%x", unsigned(hr));
        return hr;
    }
    IDirect3DSurface9* surface = nullptr;
    if (SUCCEEDED(m_texture->GetSurfaceLevel(0, &surface)) && surface) {
        surface->GetDesc(&desc);
        surface->Release();
    }
    textureFormat = desc.Format;
    if (textureFormat != D3DFMT_X8R8G8B8 && textureFormat != D3DFMT_A1R5G5B5) {
        ERRORLOG::LogError("Texture is format we can't handle! Format = 0x%x", unsigned(textureFormat));
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Black where no frame is written: a letterbox bar drawn from a power-of-two texture may
    // sample past the frame's corner.
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(m_texture->LockRect(0, &locked, nullptr, 0))) {
        std::memset(locked.pBits, 0, size_t(locked.Pitch) * size_t(height));
        m_texture->UnlockRect(0);
    }
    return S_OK;
}

// One row of BGR bytes into XRGB texels (alpha set): four pixels at a time by shuffle when the
// processor has SSSE3, then four at a time from three 32-bit loads, then one by one.
void CTextureRenderer::CopyRowX8R8G8B8(const uint8_t* source, uint8_t* target, int32_t width)
{
    int32_t x = 0;
#if defined(__x86_64__)
    if (g_hasSsse3) {
        x = CopyGroupsSsse3(source, target, width);
        source += size_t(x) * 3;
        target += size_t(x) * 4;
    }
#endif
    for (; x + 4 <= width; x += 4, source += 12, target += 16) {
        const uint32_t a = Load32(source);     // B0 G0 R0 B1
        const uint32_t b = Load32(source + 4); // G1 R1 B2 G2
        const uint32_t c = Load32(source + 8); // R2 B3 G3 R3
        Store32(target, 0xFF000000u | (a & 0x00FFFFFFu));
        Store32(target + 4, 0xFF000000u | (a >> 24) | (b & 0xFFFFu) << 8);
        Store32(target + 8, 0xFF000000u | (b >> 16) | (c & 0xFFu) << 16);
        Store32(target + 12, 0xFF000000u | (c >> 8));
    }
    for (; x < width; ++x, source += 3, target += 4)
        Store32(target, 0xFF000000u | uint32_t(source[2]) << 16 | uint32_t(source[1]) << 8 | source[0]);
}

// One row into 16-bit texels, five bits a channel, the alpha bit set.
void CTextureRenderer::CopyRowA1R5G5B5(const uint8_t* source, uint8_t* target, int32_t width)
{
    for (int32_t x = 0; x < width; ++x, source += 3, target += 2) {
        const uint16_t texel = uint16_t(0x8000u | (source[2] >> 3) << 10 | (source[1] >> 3) << 5 | (source[0] >> 3));
        std::memcpy(target, &texel, 2);
    }
}

// Called on the graph's thread: copies a whole frame into the locked texture, row by row. A sample
// smaller than a frame is refused.
HRESULT CTextureRenderer::DoRenderSample(const MEDIASAMPLE* sample)
{
    if (!sample)
        return E_POINTER;
    if (!m_texture)
        return E_UNEXPECTED;
    if (!sample->data || int64_t(sample->size) < int64_t(sourcePitch) * videoHeight)
        return E_INVALIDARG;
    D3DLOCKED_RECT locked;
    if (FAILED(m_texture->LockRect(0, &locked, nullptr, 0)))
        return E_FAIL;
    const uint8_t* source = sample->data;
    uint8_t* target = static_cast<uint8_t*>(locked.pBits);
    const bool wide = textureFormat == D3DFMT_X8R8G8B8;
    for (int32_t row = 0; row < videoHeight; ++row, source += sourcePitch, target += locked.Pitch) {
        if (wide)
            CopyRowX8R8G8B8(source, target, videoWidth);
        else
            CopyRowA1R5G5B5(source, target, videoWidth);
    }
    if (FAILED(m_texture->UnlockRect(0)))
        return E_FAIL;
    return S_OK;
}

} // namespace vossik
