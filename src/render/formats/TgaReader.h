#pragma once
#include <cstddef>
#include <cstdint>

namespace vossik {

// What ReadImage is asked for and what it hands back. The buffers belong to the caller
// afterwards (FreeBuffers releases them).
struct TGAIMAGEREQUEST {
    uint8_t* imageId = nullptr;
    uint8_t* colorMap = nullptr;
    uint8_t* pixels = nullptr;
    int flags = 0;

    void FreeBuffers();
};

// Truevision TGA decoder over a block in memory. Every step sets the last-error code
// (0 on success); the owner tests it and closes the reader.
class TGAREADER {
public:
    enum Option : int {
        kReadImageId = 0x01,
        kReadImageData = 0x04,
        kColorMapRead = 0x08,
        kRgbOrder = 0x20,
    };
    enum Error : int {
        kSuccess = 0,
        kError = 1,
        kOutOfMemory = 2,
        kOpenFailed = 3,
        kSeekFailed = 4,
        kReadFailed = 5,
        kWriteFailed = 6,
        kUnknownFormat = 7,
    };
    enum Origin { kFromStart, kFromCurrent, kFromEnd };

    static TGAREADER* OpenMemory(const uint8_t* data, uint32_t size);
    static void Close(TGAREADER* reader);

    void ReadHeader();
    void ReadImageId(TGAIMAGEREQUEST& request);
    int ReadColorMap(uint8_t*& map, int options);
    int ReadScanlines(uint8_t* buffer, int first, int count, int options);
    int ReadImage(TGAIMAGEREQUEST& request);
    static const char* ErrorText(int code);

    // Bytes of one pixel or colour-map entry of the given bit depth (15 bits take two bytes).
    static uint32_t BytesOf(uint32_t bits) { return (bits + 7) / 8; }
    uint32_t ColorMapBytes() const { return uint32_t(colorMapLength) * BytesOf(colorMapEntrySize); }
    uint32_t RowBytes() const { return uint32_t(width) * BytesOf(pixelDepth); }

    int lastError = kSuccess;
    uint8_t idLength = 0;
    uint8_t colorMapType = 0;
    uint8_t imageType = 0;
    uint16_t colorMapFirst = 0;
    uint16_t colorMapLength = 0;
    uint8_t colorMapEntrySize = 0;
    uint16_t xOrigin = 0;
    uint16_t yOrigin = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t pixelDepth = 0;
    uint8_t alphaBits = 0;
    uint8_t rightToLeft = 0;
    uint8_t topToBottom = 0;

private:
    TGAREADER(const uint8_t* data, uint32_t size) : m_data(data), m_size(size) {}

    size_t Read(void* out, size_t itemSize, size_t count);
    int ReadByte();
    bool Seek(int64_t position, Origin origin);
    bool DecodeRleRow(uint8_t* row);
    bool PixelsFitTheBlock() const;
    static void SwapRedBlue(uint8_t* buffer, uint32_t pixels, uint32_t pixelBytes);

    const uint8_t* m_data;
    uint32_t m_size;
    int32_t m_offset = 0;
};

} // namespace vossik
