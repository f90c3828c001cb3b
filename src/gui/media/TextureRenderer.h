#pragma once
// The video graph's last filter: copies every decoded 24-bit BGR frame into a managed texture that
// the main thread draws. The texture's lock is the only synchronisation: the decoder thread
// writes under it while the main thread uploads and draws.
#include "gui/media/MediaGraph.h"

namespace vossik {

// TextureCaps bit of devices that need power-of-two texture sizes.
inline constexpr uint32_t D3DPTEXTURECAPS_POW2 = 0x00000002;

class CTextureRenderer final : public MEDIARENDERER {
public:
    // The device is not owned and must outlive the renderer.
    explicit CTextureRenderer(IDirect3DDevice9* device);
    ~CTextureRenderer() override;
    CTextureRenderer(const CTextureRenderer&) = delete;
    CTextureRenderer& operator=(const CTextureRenderer&) = delete;

    // RGB24 video in VIDEOINFO format only.
    HRESULT CheckMediaType(const MEDIAFORMAT* format) override;
    // Makes the frame texture: the video's size, or the powers of two above it on devices that
    // need them.
    HRESULT SetMediaType(const MEDIAFORMAT* format) override;
    // Copies the sample into the top-left video-size area; a sample shorter than a whole frame is
    // refused and the texture keeps its content.
    HRESULT DoRenderSample(const MEDIASAMPLE* sample) override;

    IDirect3DTexture9* Texture() const { return m_texture; }

    // One row: blue, green, red bytes into texels 0xFFRRGGBB, four pixels from three 32-bit reads,
    // then the rest one at a time.
    static void CopyRowX8R8G8B8(const uint8_t* source, uint8_t* target, int32_t width);
    static void CopyRowA1R5G5B5(const uint8_t* source, uint8_t* target, int32_t width);

    int32_t videoWidth = 0;
    int32_t videoHeight = 0;
    int32_t sourcePitch = 0;
    int64_t frameTime = 0; // 100 ns
    int32_t textureFormat = D3DFMT_UNKNOWN;

private:
    IDirect3DDevice9* m_device;
    IDirect3DTexture9* m_texture = nullptr;
};

} // namespace vossik
