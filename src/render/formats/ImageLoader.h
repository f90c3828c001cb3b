#pragma once
#include <cstddef>
#include <cstdint>

namespace vossik {

enum IMAGEFORMAT : uint32_t {
    IMAGEFORMAT_NONE = 0,
    IMAGEFORMAT_PAL4 = 1,
    IMAGEFORMAT_PAL8 = 2,
    IMAGEFORMAT_L8 = 3,
    IMAGEFORMAT_A8L8 = 4,
    IMAGEFORMAT_RGB = 5,
    IMAGEFORMAT_ARGB = 6,
    IMAGEFORMAT_DXT1 = 7,
    IMAGEFORMAT_DXT5 = 8,
};

enum IMAGELAYOUT : uint32_t {
    IMAGELAYOUT_EMPTY = 0,
    IMAGELAYOUT_2D = 1,
    IMAGELAYOUT_VOLUME = 2,
    IMAGELAYOUT_CUBEMAP = 3,
};

enum IMAGEFILETYPE : int32_t {
    IMAGEFILE_NONE = 0,
    IMAGEFILE_JPEG = 1,
    IMAGEFILE_PNG = 2,
    IMAGEFILE_TGA = 3,
};

// One image in main memory: a 2D picture, a cube map (six faces one after the other) or a
// volume (slices one after the other). Colour bytes are always blue, green, red, alpha.
// Failures go to the error reporter and answer false or null.
class IMAGELOADER {
public:
    static constexpr uint32_t kMaxSide = 16384;
    static constexpr uint32_t kPaletteEntries = 256;

    IMAGELOADER() = default;
    IMAGELOADER(const IMAGELOADER&) = delete;
    IMAGELOADER& operator=(const IMAGELOADER&) = delete;
    virtual ~IMAGELOADER();

    virtual bool Load(const char* path);
    virtual bool LoadFromMemory(int type, const uint8_t* data, uint32_t size);
    virtual bool LoadCubemap(const char* path);
    virtual bool LoadInCubemapFace(const char* path, uint32_t face);
    virtual bool Load3D(const char* path, uint32_t slicesX, uint32_t slicesY);
    virtual bool LoadInSlice(const char* path, uint32_t slice);
    virtual bool Save(int type, const char* path);
    virtual bool Resize(uint32_t width, uint32_t height, uint32_t depth);
    virtual bool ResizeFilter(uint32_t width, uint32_t height, uint32_t depth);
    virtual bool ConvertFormat(uint32_t format);
    virtual bool Downsample2X();
    virtual bool LoadJPG(const uint8_t* data, uint32_t size);
    virtual bool LoadPNG(const uint8_t* data, uint32_t size);
    virtual bool SaveJPG(const char* path);

    bool Create2D(uint32_t format, uint32_t width, uint32_t height);
    bool Create3D(uint32_t format, uint32_t depth, uint32_t width, uint32_t height);
    bool CreateCubemap(uint32_t format, uint32_t size);
    void Clear();

    void GetPixelColor(uint8_t* out, uint32_t x, uint32_t y) const;
    uint8_t* GetScanline(uint32_t y) const;
    uint8_t* GetCubemapFace(uint32_t face) const;
    uint8_t* GetSlice(uint32_t slice) const;
    bool HasAlpha() const;
    void SwapColors();

    uint32_t GetWidth() const { return m_width; }
    uint32_t GetHeight() const { return m_height; }
    uint32_t GetDepth() const { return m_depth; }
    uint32_t GetBitsPerPixel() const { return m_bitsPerPixel; }
    uint32_t GetFormat() const { return m_format; }
    uint8_t* GetData() const { return m_data; }
    const uint8_t* GetPalette() const { return m_palette; }
    uint32_t GetLayout() const { return m_layout; }
    int32_t GetFileType() const { return m_fileType; }
    uint32_t GetFileSize() const { return m_fileSize; }
    int32_t GetPitch() const { return m_pitch; }
    // Bytes the pixel data holds (six faces for a cube map).
    uint32_t GetDataSize() const;

    static const char* FormatName(uint32_t format);
    static uint32_t BitsPerPixelOf(uint32_t format);
    static uint32_t BytesPerPixelOf(uint32_t format);
    static uint32_t PitchOf(uint32_t format, uint32_t width);
    static uint32_t GetBufferSize(uint32_t format, uint32_t width, uint32_t height, uint32_t depth);
    static bool IsPowerOf2(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

    // Buffer-level operations on one plane; destination rows are packed. Failures are reported.
    // The resizes: nearest texel, or bilinear (the 2 x 2 source texels around the scaled position,
    // clamped at the right and bottom edges). False for a compressed format, and for equal sizes
    // after copying the source.
    static bool ResizeBuffer(const uint8_t* src, uint32_t bytesPerPixel, uint32_t srcWidth, uint32_t srcHeight,
                             uint32_t format, uint32_t width, uint32_t height, uint8_t* dst);
    static bool ResizeFilterBuffer(uint32_t format, uint32_t bytesPerPixel, uint32_t srcWidth, uint32_t srcHeight,
                                   const uint8_t* src, uint32_t width, uint32_t height, uint8_t* dst);
    // To an RGB, ARGB or DXT format. Equal formats: the source copied, true. False for any other
    // target, a compressed or unknown source, a palette format without palette, or a DXT target of a
    // side that is no power of two.
    static bool ConvertFormatBuffer(uint32_t width, uint32_t height, uint32_t srcPitch, uint32_t srcBytesPerPixel,
                                    uint32_t srcFormat, const uint8_t* src, uint32_t dstFormat, uint8_t* dst,
                                    const uint8_t* palette);
    // Halves a plane: each target texel the mean of a 2 x 2 block, rounded down; odd last rows and
    // columns are dropped. dstPitch 0: half the source pitch. False below 2 x 2 or for a compressed
    // format.
    static bool Downsample2XBuffer(uint32_t width, uint32_t height, uint32_t srcPitch, uint32_t bytesPerPixel,
                                   const uint8_t* src, uint32_t dstPitch, uint32_t format, uint8_t* dst);
    // DXT1 blocks (8 bytes each), or DXT5 (16 bytes each, with alpha), from 32-bit texels.
    static void CompressDxtBlocks8(uint32_t width, uint32_t height, const uint8_t* src, uint8_t* dst);
    static void CompressDxtBlocks16(uint32_t width, uint32_t height, const uint8_t* src, uint8_t* dst);

private:
    bool LoadTGA(const uint8_t* data, uint32_t size);
    // Clear, but the pixel buffer is kept aside for the next allocation of a similar size, so
    // that loading image after image into one object does not fault in fresh pages each time.
    void ClearKeepingBuffer();
    void AdoptData(uint8_t* data, size_t size);
    bool Allocate(uint32_t format, uint32_t width, uint32_t height, uint32_t depth, uint32_t layout, uint32_t bytes);
    void SetFormat(uint32_t format);
    bool AllocatePalette();
    void CopyPaletteFrom(const IMAGELOADER& other);
    bool FitsLimits(const char* operation, uint32_t width, uint32_t height) const;
    // Count of separate 2D planes, one after the other in the one buffer: six faces, the slices, or
    // one.
    uint32_t PlaneCount() const;
    bool ResizeImpl(const char* operation, uint32_t width, uint32_t height, uint32_t depth, bool filter);
    // Loads a file into a fresh image from the factory, owned by the caller; null after a reported
    // failure.
    static IMAGELOADER* LoadTemporary(const char* path);
    // Brings a loaded tile to this image's side and format for copying into a face or slice.
    bool MatchTile(const char* operation, IMAGELOADER& tile) const;

    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_depth = 0;
    uint32_t m_bitsPerPixel = 0;
    int32_t m_bytesPerPixel = 0;
    int32_t m_pitch = 0;
    uint32_t m_fileSize = 0;
    uint8_t* m_data = nullptr;
    size_t m_dataBytes = 0;
    uint8_t* m_spare = nullptr;
    size_t m_spareBytes = 0;
    int32_t m_fileType = IMAGEFILE_NONE;
    uint32_t m_layout = IMAGELAYOUT_EMPTY;
    uint8_t* m_palette = nullptr; // kPaletteEntries entries of blue, green, red, alpha
    bool m_paletteTransparency = false;
    uint32_t m_format = IMAGEFORMAT_NONE;
};

// Replaceable factories of the renderer's object kinds.
struct RENDERPLUGINSLOTS {
    class IMAGELOADER* (*IMAGELOADER)();
    RENDERPLUGINSLOTS();
};
extern RENDERPLUGINSLOTS RENDERPLUGINS;

} // namespace vossik
