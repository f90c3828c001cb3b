#pragma once
// A 32-bit pixel buffer on its way to a device texture: built from one or two decoded images or a
// colour with the program's size rules (device limits, powers of two, alpha from a second image),
// then block-compressed when asked and copied into a managed texture with its lower levels. Lives
// inside one Load or Create call; any thread.
#include "platform/gfx/Direct3D9.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vossik {

class IMAGELOADER;

class VOSSIKIMAGE32 {
public:
    VOSSIKIMAGE32();
    ~VOSSIKIMAGE32();
    VOSSIKIMAGE32(const VOSSIKIMAGE32&) = delete;
    VOSSIKIMAGE32& operator=(const VOSSIKIMAGE32&) = delete;

    // diffuse or alpha may be null; a diffuse "dir\a.png;a_alpha.png" takes its alpha from the
    // same folder unless alpha is given.
    bool Create(const char* diffuse, const char* alpha, uint8_t red, uint8_t green, uint8_t blue, int32_t width,
                int32_t height, bool allowResize);
    bool CreateCube(const char* file, bool allowResize);
    bool CreateVolume(const char* file, int32_t slicesX, int32_t slicesY);
    // Borrows the caller's pixels after converting them to 32 bits; the image outlives this.
    bool CreateFromImage(IMAGELOADER* image);

    // A managed texture, compressed when asked and both sides exceed 16, sized as the device allows.
    // Null on failure (reported). width, height and *format take the texture's.
    IDirect3DTexture9* CreateD3DTexture(bool allowCompress, int32_t levels, D3DFORMAT* format);
    IDirect3DCubeTexture9* CreateD3DCubeTexture(bool allowCompress, int32_t levels, D3DFORMAT* format);
    IDirect3DVolumeTexture9* CreateD3DVolumeTexture(bool allowCompress, int32_t levels, D3DFORMAT* format);

    int32_t width = 0, height = 0, depth = 0;
    bool hasAlpha = false;

private:
    const uint8_t* Pixels() const;
    uint8_t* OwnPixels();
    bool HasPixels() const { return m_borrowed || m_decoded || !m_pixels.empty(); }

    std::vector<uint8_t> m_pixels;          // blue, green, red, alpha; rows top to bottom
    const uint8_t* m_borrowed = nullptr;    // a caller's image's pixels instead
    std::unique_ptr<IMAGELOADER> m_decoded; // or the decoded file's own 32-bit rows, kept (no copy)
    std::unique_ptr<IMAGELOADER> m_image;   // the cube or volume image
};

} // namespace vossik
